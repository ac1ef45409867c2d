// Plain and rich text on the system clipboard, in the three plain-text flavours (UTF-8, UTF-16 in
// the machine's byte order, and 8-bit text kept as it is) and RTF. Every text written carries its
// terminating 0 within the flavour's data. Main thread only.
#pragma once

#include "base/strings/LString.h"

// The clipboard is there (always here: the pasteboard model exists in every host).
bool OpenClipboard();
// Clears the clipboard once per flag, so that several flavours land in one content.
void ClearClipboardOnce(bool* cleared);
bool ClipboardHasText();
// True when a non-empty text was read: UTF-8 first, then 8-bit text, then UTF-16 (converted).
bool GetClipboardText(LStringLongTemplate<char>& text);
// True when a non-empty text was read: UTF-16 first, then UTF-8 (converted), then 8-bit text.
bool GetClipboardTextUtf16(LWideStringLong& text);
void PutClipboardText(const char* text);
void PutClipboardRtf(const char* rtf);
void SetClipboardText(const char* text);
void SetClipboardRtfAndText(const char* rtf, const char* text);
