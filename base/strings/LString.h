// The string types of the base library: a fixed 260-byte string, growable 8-bit and 16-bit
// strings, a NULL-terminated list of owned strings and the node of a linked list of fixed strings.
// They are plain value structures with explicit owners; none is thread-safe on its own.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/strings/LFormat.h"

template <typename T>
class LStringShortTemplate;
template <typename T>
class LStringListTemplate;
template <typename T>
class LStringListableTemplate;

// A fixed string: at most 259 bytes of text and a NUL. Every copy into it is a plain byte cut at
// 259 bytes.
template <>
class LStringShortTemplate<char> {
 public:
  LStringShortTemplate() { text[0] = 0; }
  LStringShortTemplate(const char* source) { Assign(source); }
  LStringShortTemplate(const LStringShortTemplate& other) { Assign(other.text); }
  LStringShortTemplate& operator=(const LStringShortTemplate& other) {
    if (this != &other) Assign(other.text);
    return *this;
  }
  LStringShortTemplate& operator=(const char* source) {
    Assign(source);
    return *this;
  }

  // Copies source (null reads as empty text), cut at 259 bytes. Returns the new length.
  uint64_t Assign(const char* source);
  // Appends source, keeping at most 259 bytes in all. Returns the new length.
  uint64_t Append(const char* source);
  uint64_t AppendChar(char c);

  // printf-style text written from the start or appended at the current length; at most 259
  // bytes are kept and the text is always terminated. Both return the resulting length.
  uint64_t Format(const char* format, ...) QV_PRINTF_FORMAT(2, 3);
  uint64_t FormatV(const char* format, va_list args);
  uint64_t AppendFormat(const char* format, ...) QV_PRINTF_FORMAT(2, 3);
  uint64_t AppendFormatV(const char* format, va_list args);

  uint64_t Length() const;
  bool IsEmpty() const { return text[0] == 0; }
  void Clear() { text[0] = 0; }
  int Compare(const char* other) const;
  bool Equals(const char* other) const { return Compare(other) == 0; }
  // Text comparison, never the pointers the conversion below would compare.
  bool operator==(const char* other) const { return Compare(other) == 0; }

  const char* CStr() const { return text; }
  char* Data() { return text; }
  operator const char*() const { return text; }

  static constexpr uint64_t kSize = kShortStringSize;
  static constexpr uint64_t kMaxLength = kShortStringLimit;

  char text[kShortStringSize];
};

// A growable 8-bit string. data is null only while nothing is allocated (length and capacity are
// then 0, and the string reads as empty text everywhere); otherwise data[length] is NUL and
// length < capacity. A new buffer is always made before the old one is freed, so a string may be
// assigned or appended from its own text. Allocation failures leave the string as it was and are
// reported by a false result.
template <>
class LStringLongTemplate<char> {
 public:
  LStringLongTemplate() = default;
  // A copy of the text in a buffer of exactly its length + 1 bytes (null reads as empty text).
  LStringLongTemplate(const char* source);
  LStringLongTemplate(const LStringLongTemplate& other);
  LStringLongTemplate(LStringLongTemplate&& other) noexcept;
  ~LStringLongTemplate();
  LStringLongTemplate& operator=(const LStringLongTemplate& other);
  LStringLongTemplate& operator=(LStringLongTemplate&& other) noexcept;
  LStringLongTemplate& operator=(const char* source);

  // An empty string with room for capacity bytes (0: no buffer).
  static LStringLongTemplate LStringLongTemplateWithCapacity(uint64_t capacity);
  // count bytes of text from position, cut at the end of the text; no buffer when position is
  // at or past the end or count is 0.
  static LStringLongTemplate LStringLongTemplateSubstring(const char* source, uint64_t position,
                                                          uint64_t count);
  static LStringLongTemplate LStringLongTemplateCopy(const LStringLongTemplate& other) {
    return LStringLongTemplate(other);
  }

  // Replace the contents by a copy in a new buffer of exactly length + 1 bytes.
  bool AssignCString(const char* source);
  LStringLongTemplate& AssignText(const char* source) {
    AssignCString(source);
    return *this;
  }
  // source[start, start + count) cut at sourceLength; no buffer when start >= sourceLength or
  // count is 0.
  bool AssignSubstring(const char* source, uint64_t sourceLength, uint64_t start, uint64_t count);
  // Copies length bytes and a NUL into a buffer of length + 1; a source without buffer leaves
  // this string without buffer.
  bool CopyFrom(const LStringLongTemplate& other);
  // UTF-16 text ended by a 0 unit, converted to UTF-8 (defined with the Unicode converters).
  bool AssignWide(const uint16_t* source);

  // Grows the buffer to n bytes when it is smaller, keeping the text; the length is unchanged.
  bool Reserve(uint64_t n);

  // Appends and keeps the NUL. When length + n + 1 exceeds the capacity the buffer grows to
  // max(260, capacity + length + n + 1) bytes.
  bool Append(const char* source);
  bool AppendChars(const char* bytes, uint64_t count);
  bool AppendString(const LStringLongTemplate& other);
  bool AppendChar(char c) {
    if (length + 2 > capacity) return AppendChars(&c, 1);
    data[length++] = c;
    data[length] = 0;
    return true;
  }

  // Byte comparison (strcmp) with the text; a string without buffer compares as empty text.
  int Compare(const char* other) const;
  bool Equals(const char* other) const { return Compare(other) == 0; }
  bool operator==(const char* other) const { return Compare(other) == 0; }

  // Replaces every occurrence of pattern, left to right; the text put in is never searched
  // again. Nothing happens without a buffer or with an empty pattern. False when memory ran out
  // (the string is then unchanged).
  bool ReplaceAll(const char* pattern, const char* replacement);

  // printf-style text with the formatting engine; at least 260 bytes are reserved. Format starts
  // at length 0, AppendFormat at the current length. Both return the resulting length.
  uint64_t Format(const char* format, ...) QV_PRINTF_FORMAT(2, 3);
  uint64_t FormatV(const char* format, va_list args);
  uint64_t AppendFormat(const char* format, ...) QV_PRINTF_FORMAT(2, 3);
  uint64_t AppendFormatV(const char* format, va_list args);

  // Empties the text and keeps the buffer.
  void Clear();
  // Releases the buffer: no buffer, length 0, capacity 0.
  void Free();
  // Ends the text at newLength when that is below the current length.
  void Truncate(uint64_t newLength);

  bool IsEmpty() const { return length == 0; }
  uint64_t Length() const { return length; }
  const char* CStr() const { return data ? data : ""; }

  char* data = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;
};

// A growable UTF-16 string with the fields of the 8-bit one, counted in 16-bit units; the unit at
// position length is 0 whenever data is set.
template <>
class LStringLongTemplate<uint16_t> {
 public:
  LStringLongTemplate() = default;
  LStringLongTemplate(const LStringLongTemplate& other);
  LStringLongTemplate(LStringLongTemplate&& other) noexcept;
  ~LStringLongTemplate();
  LStringLongTemplate& operator=(const LStringLongTemplate& other);
  LStringLongTemplate& operator=(LStringLongTemplate&& other) noexcept;

  // An empty string with room for capacity units (0: no buffer).
  static LStringLongTemplate LStringLongTemplateWithCapacity(uint64_t capacity);

  // Grows the buffer to n units when it is smaller, keeping and terminating the text.
  bool Reserve(uint64_t n);
  // Appends another string; when length + other length + 1 exceeds the capacity the buffer
  // grows to that need plus the old capacity, at least 260 units.
  bool Append(const LStringLongTemplate& other);
  bool AppendUnits(const uint16_t* units, uint64_t count);
  bool AssignUnits(const uint16_t* units, uint64_t count);
  bool CopyFrom(const LStringLongTemplate& other);

  // UTF-8 text converted to UTF-16 (defined with the Unicode converters).
  bool AssignUtf8(const char* source);
  bool AssignUtf8String(const LStringLongTemplate<char>& source);

  void Clear();
  void Free();
  bool IsEmpty() const { return length == 0; }
  uint64_t Length() const { return length; }
  // The units, ending with a 0 unit (a static empty text without buffer).
  const uint16_t* Units() const;

  uint16_t* data = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;
};

using LWideStringLong = LStringLongTemplate<uint16_t>;

// A list of owned strings. items holds count strings followed by a null pointer; capacity counts
// the strings the array can hold while keeping that slot. A new list already owns 256 slots.
template <>
class LStringListTemplate<char> {
 public:
  LStringListTemplate();
  ~LStringListTemplate();
  LStringListTemplate(const LStringListTemplate&) = delete;
  LStringListTemplate& operator=(const LStringListTemplate&) = delete;

  // Appends a copy of the text (null reads as empty) and returns the stored copy; null when
  // memory ran out (the list is then unchanged).
  char* Add(const char* source);
  // Appends a new owned buffer of size bytes whose first byte is 0 and returns it for the caller
  // to fill; null when memory ran out. The pointer array grows to 8 x count + 8 slots when full.
  char* AddBuffer(uint64_t size);
  // The index of the first string equal to the text (strcmp), or -1.
  int64_t IndexOf(const char* source) const;
  // Frees every string; the array stays, its first slot null.
  void Clear();

  uint64_t Count() const { return count; }
  const char* Get(uint64_t index) const { return index < count ? items[index] : nullptr; }
  const char* operator[](uint64_t index) const { return Get(index); }

  char** items = nullptr;
  uint64_t count = 0;
  uint64_t capacity = 0;
};

// The node of LList<LStringListableTemplate<char> >.
template <>
class LStringListableTemplate<char> {
 public:
  // Copies the text into the fixed field, cut at 259 bytes.
  explicit LStringListableTemplate(const char* source = nullptr);

  LStringListableTemplate* next = nullptr;
  char text[kShortStringSize];
};

// Copies source into a buffer of size bytes, cut at size - 1 bytes (a plain byte cut), and
// terminates it; a size of 0 writes nothing. Returns the bytes copied.
uint64_t CopyStringBounded(char* destination, uint64_t size, const char* source);
