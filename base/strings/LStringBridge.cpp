/*
 * Converts C strings and UTF-16 texts into owned UTF-8 strings and copies them back out into
 * bounded or growable buffers. A holder keeps a flag beside its text, so a held empty string and
 * an empty holder both read as "" but differ in IsHeld. Text that is not well-formed UTF-8 is
 * tried again as a shortened copy, then as Mac OS Roman. Hold copies bytes, while Take moves a
 * finished buffer in without checking it.
 */
#include "base/strings/LStringBridge.h"

#include <cstring>

#include "base/strings/LUnicode.h"

namespace {

// Mac OS Roman bytes 0x80-0xFF as code points.
constexpr uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

bool IsWellFormed(const char* text) {
  bool whole = false;
  Utf8WellFormedLength(text, &whole);
  return whole;
}

LPlatformString FromMacRoman(const char* text) {
  LStringLongTemplate<char> utf8;
  // A code point from the table needs at most three UTF-8 bytes: byte 0xDE is U+FB01 and takes
  // three, 0x80 is U+00C4 and takes two. The extra byte is for the terminator.
  if (!utf8.Reserve(3 * strlen(text) + 1)) return LPlatformString();
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    char bytes[4];
    const uint32_t cp = *p < 0x80 ? *p : kMacRoman[*p - 0x80];
    utf8.AppendChars(bytes, Utf8EncodeCodePoint(cp, bytes));
  }
  LPlatformString result;
  result.Take(static_cast<LStringLongTemplate<char>&&>(utf8));
  return result;
}

}  // namespace

void LPlatformString::Release() {
  text_.Free();
  held_ = false;
}

bool LPlatformString::Hold(const char* utf8, uint64_t count) {
  LStringLongTemplate<char> copy;
  // The copy is finished before text_ changes. A count of 0 skips it, so holding an empty text
  // cannot fail.
  if (count > 0 && !copy.AssignSubstring(utf8, count, 0, count)) {
    Release();
    return false;
  }
  text_ = static_cast<LStringLongTemplate<char>&&>(copy);
  held_ = true;
  return true;
}

void LPlatformString::Take(LStringLongTemplate<char>&& utf8) {
  text_ = static_cast<LStringLongTemplate<char>&&>(utf8);
  held_ = true;
}

LPlatformString NSStringFromUtf8(const char* text) {
  LPlatformString result;
  if (text == nullptr) {
    result.Hold("", 0);
    return result;
  }
  if (IsWellFormed(text)) {
    result.Hold(text, strlen(text));
    return result;
  }
  // An unfinished character at the end, often left by an earlier cut at 259 bytes.
  char cut[kShortStringSize];
  // Dropping the whole trailing run of bytes from 0x80 up leaves an ASCII byte last: 61 62 E2 82
  // becomes 61 62. If nothing is left, or an ill-formed byte stands earlier, the text falls
  // through to Mac OS Roman.
  uint64_t length = CopyStringBounded(cut, sizeof(cut), text);
  while (length > 0 && static_cast<unsigned char>(cut[length - 1]) >= 0x80) --length;
  cut[length] = 0;
  if (length > 0 && IsWellFormed(cut)) {
    result.Hold(cut, length);
    return result;
  }
  // Every byte has a Mac OS Roman reading, so this is the last step that can be needed.
  result = FromMacRoman(text);
  if (!result.IsHeld()) result.Hold("", 0);
  return result;
}

LPlatformString NSStringFromUtf16(const uint16_t* text) {
  LStringLongTemplate<char> utf8;
  LPlatformString result;
  // A failed conversion ends like a null text: Take still marks the freed string as held.
  if (text == nullptr || !utf8.AssignWide(text)) utf8.Free();
  result.Take(static_cast<LStringLongTemplate<char>&&>(utf8));
  return result;
}

bool SetCFStringFromUTF8(LPlatformString& holder, const char* text) {
  // The text must not point into this holder, whose buffer is given up before the text is read.
  holder.Release();
  if (text == nullptr) return false;
  return holder.Hold(text, Utf8WellFormedLength(text));
}

void CFStringToCString(const LPlatformString& holder, char* destination, uint64_t size) {
  if (destination == nullptr || size == 0) return;
  Utf8CopyTruncated(destination, holder.Utf8(), size);
}

bool CFStringToLongString(const LPlatformString& holder, LStringLongTemplate<char>& out) {
  out.Clear();
  // An empty holder counts as success, so false means that the copy failed.
  if (!holder.IsHeld() || holder.Length() == 0) return true;
  return out.AssignSubstring(holder.Utf8(), holder.Length(), 0, holder.Length());
}
