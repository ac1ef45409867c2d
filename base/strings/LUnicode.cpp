/*
 * Converts text between UTF-8, UTF-16 and UTF-32, and measures or cuts UTF-8 by characters. Two
 * views of UTF-8 coexist: DecodeUtf8 is strict and drives the converters and Utf8WellFormedLength,
 * while WalkChar goes by the lead byte and drives the counting walkers, which therefore also get
 * through malformed bytes. The converters keep one output place free for the terminator and write
 * it after the loop, whether the text ended, the output filled or a bad sequence came up. The
 * string members at the end size their buffer first, convert into it, then measure what was
 * written.
 */
#include "base/strings/LUnicode.h"

#include <cstring>

#include "base/strings/LString.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
inline bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// One well-formed UTF-8 sequence (Unicode Table 3-7); returns its length, or 0 when ill-formed
// (a NUL inside the sequence is ill-formed, so nothing past the terminator is read).
inline int DecodeUtf8(const unsigned char* s, uint32_t& cp) {
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // Bytes 0x80-0xBF cannot start a sequence, and 0xC0 and 0xC1 could only start two-byte forms of
  // values below 0x80.
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) {
    if (!IsContinuation(s[1])) return 0;
    cp = (uint32_t(b0 & 0x1F) << 6) | (s[1] & 0x3F);
    return 2;
  }
  if (b0 < 0xF0) {
    // After 0xE0 a second byte below 0xA0 would spell a value below 0x800 in too many bytes; after
    // 0xED one above 0x9F would give a surrogate, as ED A0 80 would give 0xD800.
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    // The order of the tests matters: s[2] is read only once s[1] has passed its range, which
    // excludes 0.
    if (!InRange(s[1], low, high) || !IsContinuation(s[2])) return 0;
    cp = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    return 3;
  }
  if (b0 < 0xF5) {
    // The same two bounds for four bytes: a second byte below 0x90 after 0xF0 would spell a value
    // below 0x10000, and F4 90 80 80 would be 0x110000, above the last code point.
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!InRange(s[1], low, high) || !IsContinuation(s[2]) || !IsContinuation(s[3])) return 0;
    // For F0 9F 98 80 the parts are 0, 0x1F000, 0x600 and 0, which join to 0x1F600.
    cp = (uint32_t(b0 & 0x07) << 18) | (uint32_t(s[1] & 0x3F) << 12) |
         (uint32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    return 4;
  }
  return 0;
}

// Values above U+10FFFF report 3, the size of the U+FFFD that Utf8EncodeCodePoint writes for them;
// surrogates report 3 as well.
inline size_t Utf8Length(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp >= 0x10000 && cp <= kMaxCodePoint) return 4;
  return 3;
}

// One code point from UTF-16 text; returns the units consumed, or 0 at the end of the text
// (the terminator, or a high surrogate whose partner would be the terminator).
inline int DecodeUtf16(const uint16_t* t, uint32_t& cp) {
  const uint32_t first = t[0];
  if (first == 0) return 0;
  if (first < 0xD800 || first > 0xDFFF) {
    cp = first;
    return 1;
  }
  if (first <= 0xDBFF) {
    const uint32_t second = t[1];
    if (second == 0) return 0;
    if (second >= 0xDC00 && second <= 0xDFFF) {
      // 0xD83D 0xDE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
      cp = ((first - 0xD800) << 10) + (second - 0xDC00) + 0x10000;
      return 2;
    }
  }
  // A lone half would otherwise swallow the unit after it.
  cp = kReplacement;
  return 1;
}

// Writes the code point as one unit or a surrogate pair when that fits within limit units.
inline bool PutUtf16(uint16_t* out, uint64_t& written, uint64_t limit, uint32_t cp) {
  if (cp <= 0xFFFF) {
    if (written + 1 > limit) return false;
    out[written++] = static_cast<uint16_t>(cp);
    return true;
  }
  // Room for both units is checked before either is written, so a cut never leaves half a pair and
  // written stays unchanged on failure.
  if (written + 2 > limit) return false;
  out[written++] = static_cast<uint16_t>(((cp - 0x10000) >> 10) + 0xD800);
  out[written++] = static_cast<uint16_t>(((cp - 0x10000) & 0x3FF) + 0xDC00);
  return true;
}

// Length of the character at p by its lead byte, stopping at a NUL inside it.
inline uint64_t WalkChar(const unsigned char* p) {
  // The caller must have checked that *p is not 0: the result is at least 1, so a walk from the
  // terminator would step past it.
  const int length = Utf8SequenceLength(*p);
  uint64_t i = 1;
  while (i < static_cast<uint64_t>(length) && p[i] != 0) ++i;
  return i;
}

}  // namespace

int Utf8SequenceLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

uint64_t Utf8CharCount(const char* text) {
  if (text == nullptr) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  uint64_t count = 0;
  while (*p != 0) {
    p += WalkChar(p);
    ++count;
  }
  return count;
}

uint64_t Utf8CharsToBytes(const char* text, uint64_t n) {
  if (text == nullptr) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  uint64_t bytes = 0;
  // An n beyond the text's character count stops at the terminator and gives the whole byte
  // length.
  for (; n > 0 && p[bytes] != 0; --n) bytes += WalkChar(p + bytes);
  return bytes;
}

uint64_t Utf8CharsInBytes(const char* text, uint64_t byteCount) {
  if (text == nullptr) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  uint64_t bytes = 0;
  uint64_t count = 0;
  // A character that starts before byteCount counts even when it ends after it: for C3 A9 and
  // byteCount 1 the result is 1.
  while (bytes < byteCount && p[bytes] != 0) {
    bytes += WalkChar(p + bytes);
    ++count;
  }
  return count;
}

uint64_t Utf8CharStartOffset(const char* p, const char* textStart) {
  if (p == nullptr) return 0;
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  const auto* start = reinterpret_cast<const unsigned char*>(textStart);
  uint64_t count = 0;
  // With p at the last byte of E2 82 AC, AC and 82 are counted and the walk stops at E2, giving 2.
  while (IsContinuation(*q)) {
    ++count;
    if (start != nullptr ? q <= start : count >= 5) break;
    --q;
  }
  return count;
}

uint64_t Utf8CopyTruncated(char* out, const char* text, uint64_t size) {
  if (out == nullptr || size == 0) return 0;
  if (text == nullptr) {
    out[0] = 0;
    return 0;
  }
  // strnlen reads at most size bytes, so a long text is not scanned to its end; a result equal to
  // size means the text and its terminator do not fit.
  const uint64_t length = strnlen(text, size);
  if (length < size) {
    memcpy(out, text, length + 1);
    return length;
  }
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  const uint64_t fitted = size - 1;
  uint64_t keep = 0;
  // Back over continuation bytes to the last character's lead byte.
  for (uint64_t i = fitted; i > 0; --i) {
    if (!IsContinuation(t[i - 1])) {
      const uint64_t lead = i - 1;
      // The last character stays when its announced length ends within the fitted bytes. For 61 E2
      // 82 AC and size 4, fitted is 3 and the lead is at 1; 1 + 3 exceeds 3, so keep becomes 1 and
      // just the 61 is copied. When the fitted bytes are all continuation bytes, keep stays 0.
      keep = lead + static_cast<uint64_t>(Utf8SequenceLength(t[lead])) <= fitted ? fitted : lead;
      break;
    }
  }
  memcpy(out, text, keep);
  out[keep] = 0;
  return keep;
}

uint64_t Utf8WellFormedLength(const char* text, bool* wholeText) {
  const auto* s = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  const auto* p = s;
  uint32_t cp;
  int length = 1;
  while (*p != 0 && (length = *p < 0x80 ? 1 : DecodeUtf8(p, cp)) != 0) p += length;
  // The loop ends at the terminator or at an ill-formed sequence, so the byte under p tells which;
  // a null text counts as whole with length 0.
  if (wholeText != nullptr) *wholeText = *p == 0;
  return static_cast<uint64_t>(p - s);
}

// Writes no terminator: ConvertUtf32ToUtf8 and Utf16ToUtf8 add it after their loops.
size_t Utf8EncodeCodePoint(uint32_t cp, char* out) {
  if (cp > kMaxCodePoint) cp = kReplacement;
  auto* o = reinterpret_cast<unsigned char*>(out);
  switch (Utf8Length(cp)) {
    case 1:
      o[0] = static_cast<unsigned char>(cp);
      return 1;
    case 2:
      o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      return 2;
    case 3:
      // 0x20AC comes out as E2 82 AC.
      o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      return 3;
    default:
      o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      return 4;
  }
}

int ConvertUtf8ToUtf32(uint32_t* out, const char* text, uint64_t count) {
  if (out == nullptr || count == 0) return kUnicodeOutputFull;
  const auto* s = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  uint64_t written = 0;
  int status = kUnicodeDone;
  while (*s != 0) {
    // Tested before decoding, so a full output reports 1 even when the next sequence is
    // ill-formed; Utf8ToUtf16 decodes first and reports 2 there.
    if (written == count - 1) {
      status = kUnicodeOutputFull;
      break;
    }
    uint32_t cp;
    const int length = DecodeUtf8(s, cp);
    if (length == 0) {
      status = kUnicodeIllFormed;
      break;
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > kMaxCodePoint) cp = kReplacement;
    out[written++] = cp;
    s += length;
  }
  out[written] = 0;
  return status;
}

int ConvertUtf32ToUtf8(char* out, const uint32_t* text, uint64_t size) {
  if (out == nullptr || size == 0) return kUnicodeDone;
  int status = kUnicodeDone;
  uint64_t written = 0;
  for (const uint32_t* t = text; t != nullptr && *t != 0; ++t) {
    // Set before the fit test, so a value out of range is reported even when its replacement no
    // longer fits.
    if (*t > kMaxCodePoint) status = kUnicodeIllFormed;
    // The added 1 is the terminator's byte. Stopping here leaves status as it is, so the result
    // does not tell a cut text from a complete one.
    if (written + Utf8Length(*t > kMaxCodePoint ? kReplacement : *t) + 1 > size) break;
    written += Utf8EncodeCodePoint(*t, out + written);
  }
  out[written] = 0;
  return status;
}

int ConvertUtf16ToUtf32(uint32_t* out, const uint16_t* text, uint64_t count) {
  if (out == nullptr || count == 0) return kUnicodeOutputFull;
  uint64_t written = 0;
  int status = kUnicodeDone;
  const uint16_t* t = text;
  uint32_t cp;
  int units;
  while (t != nullptr && (units = DecodeUtf16(t, cp)) != 0) {
    // Reached only with another code point in hand, so a text that fills exactly count - 1 places
    // still ends as done.
    if (written == count - 1) {
      status = kUnicodeOutputFull;
      break;
    }
    out[written++] = cp;
    t += units;
  }
  out[written] = 0;
  return status;
}

int ConvertUtf32ToUtf16(uint16_t* out, const uint32_t* text, uint64_t count) {
  if (out == nullptr || count == 0) return kUnicodeOutputFull;
  uint64_t written = 0;
  int status = kUnicodeDone;
  for (const uint32_t* t = text; t != nullptr && *t != 0; ++t) {
    uint32_t cp = *t;
    if (cp > kMaxCodePoint) {
      cp = kReplacement;
      status = kUnicodeIllFormed;
    }
    if (!PutUtf16(out, written, count - 1, cp)) {
      // An ill-formed value met earlier keeps its status over a full output.
      if (status == kUnicodeDone) status = kUnicodeOutputFull;
      break;
    }
  }
  out[written] = 0;
  return status;
}

// Both mixed converters run in one pass: the result equals going through a UTF-32 buffer of
// the output's size, because every code point takes at least one output unit.
int Utf8ToUtf16(uint16_t* out, const char* text, uint64_t count) {
  if (out == nullptr || count == 0) return kUnicodeOutputFull;
  const auto* s = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  uint64_t written = 0;
  int status = kUnicodeDone;
  while (*s != 0) {
    uint32_t cp;
    int length;
    if (*s < 0x80) {
      cp = *s;
      length = 1;
    } else if ((length = DecodeUtf8(s, cp)) == 0) {
      status = kUnicodeIllFormed;
      break;
    }
    // The limit leaves the last unit for the terminator. With count 2 a four-byte sequence needs
    // two units where one is free, so it is left out and the status is 1.
    if (!PutUtf16(out, written, count - 1, cp)) {
      status = kUnicodeOutputFull;
      break;
    }
    s += length;
  }
  out[written] = 0;
  return status;
}

int Utf16ToUtf8(char* out, const uint16_t* text, uint64_t size) {
  if (out == nullptr || size == 0) return kUnicodeDone;
  uint64_t written = 0;
  const uint16_t* t = text;
  uint32_t cp;
  int units;
  while (t != nullptr && (units = DecodeUtf16(t, cp)) != 0) {
    if (cp < 0x80) {
      if (written + 2 > size) break;
      out[written++] = static_cast<char>(cp);
    } else {
      // A character is written whole or not at all, and the function returns kUnicodeDone also
      // when the text is cut here.
      if (written + Utf8Length(cp) + 1 > size) break;
      written += Utf8EncodeCodePoint(cp, out + written);
    }
    t += units;
  }
  out[written] = 0;
  // The loop keeps written at size - 1 or less, so this never overwrites text; bytes between the
  // terminator and the last one stay as they were.
  out[size - 1] = 0;
  return kUnicodeDone;
}

int Utf16ToUtf8Short(char* out, const uint16_t* text) {
  return Utf16ToUtf8(out, text, kShortStringSize);
}

int Utf16CharToUtf8(char* out, uint16_t unit) {
  // The added 0 ends the one-unit text. A unit of 0 or a high surrogate gives empty text, a low
  // surrogate gives U+FFFD.
  const uint16_t text[2] = {unit, 0};
  return Utf16ToUtf8(out, text, kShortStringSize);
}

// The Unicode members of the string types.

bool LStringLongTemplate<char>::AssignWide(const uint16_t* source) {
  Clear();
  if (source == nullptr) return true;
  uint64_t units = 0;
  while (source[units] != 0) ++units;
  if (units == 0) return true;
  // Three bytes per unit is the most UTF-16 can take in UTF-8.
  const uint64_t size = 3 * units + 1;
  if (!Reserve(size)) return false;
  Utf16ToUtf8(data, source, size);
  length = strlen(data);
  return true;
}

namespace {

// Units the text takes in UTF-16: one per character, two for a four-byte sequence.
uint64_t Utf16UnitsOf(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  uint64_t units = 0;
  while (*p != 0) {
    // 61 F0 9F 98 80 counts 1 + 2 = 3 units. Utf8ToUtf16 stops at the first ill-formed sequence,
    // and up to there this count is exact, so the buffer is never too small.
    units += *p >= 0xF0 && *p < 0xF8 ? 2 : 1;
    p += WalkChar(p);
  }
  return units;
}

bool AssignUtf8Text(LWideStringLong& out, const char* text) {
  out.Clear();
  if (text == nullptr || *text == 0) return true;
  const uint64_t count = Utf16UnitsOf(text) + 1;
  if (!out.Reserve(count)) return false;
  Utf8ToUtf16(out.data, text, count);
  // Counted afresh because the conversion may end early at an ill-formed sequence; such a text
  // still returns true, holding its well-formed beginning.
  uint64_t units = 0;
  while (out.data[units] != 0) ++units;
  out.length = units;
  return true;
}

}  // namespace

bool LStringLongTemplate<uint16_t>::AssignUtf8(const char* source) {
  return AssignUtf8Text(*this, source);
}

// source.length is not consulted, so the text ends at its first 0 byte.
bool LStringLongTemplate<uint16_t>::AssignUtf8String(const LStringLongTemplate<char>& source) {
  return AssignUtf8Text(*this, source.data);
}
