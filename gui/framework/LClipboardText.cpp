/*
 * Moves text between the general pasteboard and the program's strings. The Set functions clear the
 * board once and then call the Put functions, which add flavours without clearing, so RTF and
 * plain text can sit side by side. The readers try the flavours in a fixed order, take the first
 * one that yields data and end its text at the first zero.
 */
#include "gui/framework/LClipboardText.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/threads/LMemory.h"
#include "platform/appkit/AKPasteboard.h"

namespace {

AKPasteboard& Board() { return AKPasteboard::GetGeneral(); }

// Adds the bytes of a flavour through a checked buffer, as every put does.
void PutFlavour(const char* type, const void* bytes, uint64_t length) {
  // A length of 0 still allocates one byte, so a null buffer means the allocation failed, and that
  // flavour is then left out.
  unsigned char* buffer = NewArrayChecked<unsigned char>(length ? length : 1);
  if (!buffer) return;
  memcpy(buffer, bytes, length);
  Board().SetData(type, buffer, length);
  delete[] buffer;
}

}  // namespace

bool OpenClipboard() { return true; }

void ClearClipboardOnce(bool* cleared) {
  if (!cleared || *cleared || !OpenClipboard()) return;
  Board().ClearContents();
  *cleared = true;
}

bool ClipboardHasText() {
  if (!OpenClipboard()) return false;
  return Board().HasType(kAKPasteboardTypeTraditionalText) ||
         Board().HasType(kAKPasteboardTypeUTF8PlainText) ||
         Board().HasType(kAKPasteboardTypeUTF16PlainText);
}

bool GetClipboardText(LStringLongTemplate<char>& text) {
  text.Clear();
  if (!OpenClipboard()) return false;
  std::string bytes;
  if (Board().GetData(kAKPasteboardTypeUTF8PlainText, &bytes) ||
      Board().GetData(kAKPasteboardTypeTraditionalText, &bytes)) {
    // Stored text may include its terminator or lack one; strnlen handles both without reading
    // past the data.
    text.AppendChars(bytes.data(), strnlen(bytes.data(), bytes.size()));
  } else if (Board().GetData(kAKPasteboardTypeUTF16PlainText, &bytes)) {
    // The extra zero unit ends the text for AssignWide. An odd last byte is dropped: 7 bytes give
    // 3 units plus the zero.
    std::vector<uint16_t> units(bytes.size() / 2 + 1, 0);
    memcpy(units.data(), bytes.data(), (bytes.size() / 2) * 2);
    text.AssignWide(units.data());
  }
  text.Truncate(strlen(text.CStr()));
  return !text.IsEmpty();
}

bool GetClipboardTextUtf16(LWideStringLong& text) {
  text.Clear();
  if (!OpenClipboard()) return false;
  std::string bytes;
  if (Board().GetData(kAKPasteboardTypeUTF16PlainText, &bytes)) {
    std::vector<uint16_t> units(bytes.size() / 2);
    memcpy(units.data(), bytes.data(), units.size() * 2);
    size_t n = 0;
    while (n < units.size() && units[n] != 0) ++n;
    text.AssignUnits(units.data(), n);
  } else if (Board().GetData(kAKPasteboardTypeUTF8PlainText, &bytes)) {
    bytes.resize(strnlen(bytes.data(), bytes.size()));
    text.AssignUtf8(bytes.c_str());
  } else if (Board().GetData(kAKPasteboardTypeTraditionalText, &bytes)) {
    std::vector<uint16_t> units;
    // Each byte becomes the unit of the same value, so 0xE9 turns into U+00E9; the unsigned type
    // prevents sign extension.
    for (unsigned char c : bytes) {
      if (c == 0) break;
      units.push_back(c);
    }
    text.AssignUnits(units.data(), units.size());
  }
  return !text.IsEmpty();
}

void PutClipboardText(const char* text) {
  if (!text || !OpenClipboard()) return;
  const uint64_t length = strlen(text);
  PutFlavour(kAKPasteboardTypeUTF8PlainText, text, length + 1);
  LWideStringLong wide;
  // When the conversion fails, only the UTF-16 flavour is skipped. Its size is in bytes and
  // includes the zero unit: "abc" takes (3 + 1) * 2 = 8.
  if (wide.AssignUtf8(text)) {
    PutFlavour(kAKPasteboardTypeUTF16PlainText, wide.Units(), (wide.Length() + 1) * 2);
  }
  PutFlavour(kAKPasteboardTypeTraditionalText, text, length + 1);
}

void PutClipboardRtf(const char* rtf) {
  if (!rtf || !OpenClipboard()) return;
  PutFlavour(kAKPasteboardTypeRTF, rtf, strlen(rtf) + 1);
}

// A null text still clears the clipboard and leaves it empty.
void SetClipboardText(const char* text) {
  bool cleared = false;
  ClearClipboardOnce(&cleared);
  PutClipboardText(text);
}

void SetClipboardRtfAndText(const char* rtf, const char* text) {
  bool cleared = false;
  ClearClipboardOnce(&cleared);
  PutClipboardRtf(rtf);
  PutClipboardText(text);
}
