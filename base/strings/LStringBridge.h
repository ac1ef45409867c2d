// Bridges between the system's UTF-8 texts and the strings handed to platform interfaces. Here
// a platform string is an owned, well-formed UTF-8 text; a holder is a slot that holds one such
// string or nothing.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

class LPlatformString {
 public:
  LPlatformString() = default;

  // False for an empty holder.
  bool IsHeld() const { return held_; }
  // The text; "" for an empty holder.
  const char* Utf8() const { return text_.CStr(); }
  uint64_t Length() const { return text_.length; }

  // Empties the holder.
  void Release();
  // Holds a copy of count bytes of well-formed UTF-8; false (holder empty) when memory ran out.
  bool Hold(const char* utf8, uint64_t count);
  // Holds the text of a string that is already well-formed UTF-8, taking its buffer.
  void Take(LStringLongTemplate<char>&& utf8);

 private:
  bool held_ = false;
  LStringLongTemplate<char> text_;
};

// A platform string of UTF-8 text, never null: the text when it is well-formed; else its first
// 259 bytes without a trailing unfinished character; else the text read as Mac OS Roman.
LPlatformString NSStringFromUtf8(const char* text);
// The 16-bit units up to the first 0; the empty string for a null text.
LPlatformString NSStringFromUtf16(const uint16_t* text);

// Replaces what the holder held with the text: as UTF-8 when well-formed, else the part before
// the first ill-formed sequence. A null text leaves the holder empty. True when it holds a string.
bool SetCFStringFromUTF8(LPlatformString& holder, const char* text);
// The holder's text cut at the last whole character within size - 1 bytes; empty for an empty
// holder.
void CFStringToCString(const LPlatformString& holder, char* destination, uint64_t size);
// The holder's text into a growable string (emptied first).
bool CFStringToLongString(const LPlatformString& holder, LStringLongTemplate<char>& out);
