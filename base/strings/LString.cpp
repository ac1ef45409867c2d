/*
 * Holds the buffer handling behind the fixed, growable and listed strings. The 8-bit and 16-bit
 * growable strings share the templates at the top, which work in units and allocate a new block
 * before they delete the old one, so a failed allocation returns false with the text intact. Fixed
 * strings and list nodes copy through one bounded copy that cuts and terminates. Formatting
 * prepares a terminated text first and then hands over to the formatting engine, which appends at
 * the current length. The string list owns its separately allocated buffers and keeps a null
 * pointer after the last.
 */
#include "base/strings/LString.h"

#include <cstring>
#include <new>

namespace {

// Counted in units, not bytes: a 16-bit string that grows to this minimum takes 520 bytes.
constexpr uint64_t kMinGrowth = 260;

char* NewChars(uint64_t count) { return new (std::nothrow) char[count]; }

// a + b, or false when it overflows.
bool AddSizes(uint64_t a, uint64_t b, uint64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }

// The buffer steps shared by the 8-bit and the 16-bit growable strings; S has data, length and
// capacity counted in units of C.
template <typename S, typename C>
bool ReserveUnits(S& s, uint64_t n) {
  // Also covers n of 0 on a string without buffer, so success does not prove that data is set.
  if (s.capacity >= n) return true;
  if (n > UINT64_MAX / sizeof(C)) return false;
  C* block = new (std::nothrow) C[n];
  if (!block) return false;
  if (s.data) {
    // The extra unit carries the terminator along; length itself does not change.
    memcpy(block, s.data, (s.length + 1) * sizeof(C));
  } else {
    // A first buffer starts as empty text, so callers may append to it or read it at once.
    block[0] = 0;
  }
  delete[] s.data;
  s.data = block;
  s.capacity = n;
  return true;
}

// Replaces the contents by count units in a buffer of exactly count + 1 units.
template <typename S, typename C>
bool AssignUnitsExact(S& s, const C* units, uint64_t count) {
  // Refusing equality as well keeps count + 1 from wrapping and its size in bytes within 64 bits.
  if (count >= UINT64_MAX / sizeof(C)) return false;
  C* block = new (std::nothrow) C[count + 1];
  if (!block) return false;
  // units may point into s.data, because the old buffer is deleted only after this copy.
  if (count) memcpy(block, units, count * sizeof(C));
  block[count] = 0;
  delete[] s.data;
  s.data = block;
  s.length = count;
  s.capacity = count + 1;
  return true;
}

// Appends count units; when length + count + 1 exceeds the capacity the buffer grows to
// max(260, capacity + length + count + 1).
template <typename S, typename C>
bool AppendUnitsGrowing(S& s, const C* units, uint64_t count) {
  if (count == 0) return true;
  uint64_t need;
  if (!AddSizes(s.length, count, need) || !AddSizes(need, 1, need)) return false;
  // Growth adds the old capacity to the need, which keeps repeated small appends from reallocating
  // each time. With capacity 260 and length 255, appending 10 units needs 266 and asks for 526; a
  // first append of 5 needs 6 and gets the minimum of 260.
  if (need > s.capacity) {
    uint64_t grown;
    // When the generous size overflows, the exact need is still tried.
    if (!AddSizes(s.capacity, need, grown)) grown = need;
    // Appending from our own text must survive the move to the new buffer.
    const bool own = s.data && units >= s.data && units < s.data + s.capacity;
    // The offset has to be taken before the reserve, which deletes the buffer that units points
    // into.
    const uint64_t offset = own ? units - s.data : 0;
    if (!ReserveUnits<S, C>(s, grown > kMinGrowth ? grown : kMinGrowth)) return false;
    if (own) units = s.data + offset;
  }
  // The source can be this same buffer and reach up to the terminator, so the copy has to allow
  // overlap.
  memmove(s.data + s.length, units, count * sizeof(C));
  s.length += count;
  s.data[s.length] = 0;
  return true;
}

template <typename S>
void MoveUnits(S& target, S& source) {
  // Without this test a move onto itself would delete the text and leave the string empty.
  if (&target == &source) return;
  delete[] target.data;
  target.data = source.data;
  target.length = source.length;
  target.capacity = source.capacity;
  source.data = nullptr;
  source.length = source.capacity = 0;
}

template <typename S>
void FreeUnits(S& s) {
  delete[] s.data;
  s.data = nullptr;
  s.length = s.capacity = 0;
}

}  // namespace

uint64_t CopyStringBounded(char* destination, uint64_t size, const char* source) {
  if (size == 0) return 0;
  // The scan stops after size - 1 bytes, so a longer source is not read to its end. With size 4,
  // "hello" is stored as "hel" and 3 is returned.
  const uint64_t n = source ? strnlen(source, size - 1) : 0;
  // Allows source and destination to overlap, as when a fixed string is appended to itself.
  if (n) memmove(destination, source, n);
  destination[n] = 0;
  return n;
}

// ---------------------------------------------------------------------------------------------
// LStringShortTemplate<char>

uint64_t LStringShortTemplate<char>::Assign(const char* source) {
  return CopyStringBounded(text, kSize, source);
}

uint64_t LStringShortTemplate<char>::Append(const char* source) {
  const uint64_t length = Length();
  // Length() is at most 259, so at least one byte remains and the bounded copy can still write its
  // terminator. At 259 nothing is added and 259 is returned.
  return length + CopyStringBounded(text + length, kSize - length, source);
}

// A c of 0 makes an empty source, so the length stays the same.
uint64_t LStringShortTemplate<char>::AppendChar(char c) {
  const char one[2] = {c, 0};
  return Append(one);
}

// The bound caps the result at kMaxLength even if no NUL was found before it; the appending
// methods rely on this when they index the array.
uint64_t LStringShortTemplate<char>::Length() const { return strnlen(text, kMaxLength); }

int LStringShortTemplate<char>::Compare(const char* other) const {
  return strcmp(text, other ? other : "");
}

uint64_t LStringShortTemplate<char>::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint64_t length = FormatV(format, args);
  va_end(args);
  return length;
}

uint64_t LStringShortTemplate<char>::FormatV(const char* format, va_list args) {
  // The old text is gone before the arguments are read, so no argument may point into this string.
  text[0] = 0;
  return AppendFormatV(format, args);
}

uint64_t LStringShortTemplate<char>::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint64_t length = AppendFormatV(format, args);
  va_end(args);
  return length;
}

uint64_t LStringShortTemplate<char>::AppendFormatV(const char* format, va_list args) {
  // A text already at the limit stays as it is, terminated.
  LFormatSink sink{text, Length(), kMaxLength};
  text[sink.position] = 0;
  FormatIntoSinkV(sink, format, args);
  // The formatter advances sink.position, and the terminator goes where it stopped. This index
  // stays inside the array as long as position does not pass kMaxLength.
  text[sink.position] = 0;
  return sink.position;
}

// ---------------------------------------------------------------------------------------------
// LStringLongTemplate<char>

LStringLongTemplate<char>::LStringLongTemplate(const char* source) { AssignCString(source); }

// A constructor has no result to return: if the allocation fails, the new string is simply left
// without buffer.
LStringLongTemplate<char>::LStringLongTemplate(const LStringLongTemplate& other) {
  CopyFrom(other);
}

// The members start out null and zero, so the shared move has nothing to delete in the target.
LStringLongTemplate<char>::LStringLongTemplate(LStringLongTemplate&& other) noexcept {
  MoveUnits(*this, other);
}

LStringLongTemplate<char>::~LStringLongTemplate() { delete[] data; }

// The result of the copy is dropped, and on failure the old text remains. Code that must notice
// this calls CopyFrom directly.
LStringLongTemplate<char>& LStringLongTemplate<char>::operator=(const LStringLongTemplate& other) {
  CopyFrom(other);
  return *this;
}

LStringLongTemplate<char>& LStringLongTemplate<char>::operator=(
    LStringLongTemplate&& other) noexcept {
  MoveUnits(*this, other);
  return *this;
}

LStringLongTemplate<char>& LStringLongTemplate<char>::operator=(const char* source) {
  AssignCString(source);
  return *this;
}

LStringLongTemplate<char> LStringLongTemplate<char>::LStringLongTemplateWithCapacity(
    uint64_t capacity) {
  LStringLongTemplate result;
  if (capacity && result.Reserve(capacity)) result.data[0] = 0;
  return result;
}

LStringLongTemplate<char> LStringLongTemplate<char>::LStringLongTemplateSubstring(
    const char* source, uint64_t position, uint64_t count) {
  LStringLongTemplate result;
  if (!source || count == 0) return result;
  // Bounded scans: neither the text before position nor the text after the count is read.
  if (strnlen(source, position) < position || source[position] == 0) return result;
  const uint64_t n = strnlen(source + position, count);
  result.AssignSubstring(source + position, n, 0, n);
  return result;
}

bool LStringLongTemplate<char>::AssignSubstring(const char* source, uint64_t sourceLength,
                                                uint64_t start, uint64_t count) {
  // An empty range releases the buffer instead of storing an empty text, so data is null
  // afterwards.
  if (!source || start >= sourceLength || count == 0) {
    Free();
    return true;
  }
  // Comparing with the remainder avoids computing start + count, which could overflow. A
  // sourceLength of 10, start 7 and count 5 give 3 bytes.
  const uint64_t n = count < sourceLength - start ? count : sourceLength - start;
  return AssignUnitsExact(*this, source + start, n);
}

// Unlike an empty substring, a null or empty source still allocates a one-byte buffer holding the
// NUL.
bool LStringLongTemplate<char>::AssignCString(const char* source) {
  return AssignUnitsExact(*this, source ? source : "", source ? strlen(source) : 0);
}

bool LStringLongTemplate<char>::CopyFrom(const LStringLongTemplate& other) {
  if (!other.data) {
    Free();
    return true;
  }
  // A source that has a buffer but length 0 takes the empty-range path, so this string ends
  // without buffer. Copying a string onto itself trims its capacity to length + 1.
  return AssignSubstring(other.data, other.length, 0, other.length);
}

bool LStringLongTemplate<char>::Reserve(uint64_t n) {
  return ReserveUnits<LStringLongTemplate, char>(*this, n);
}

bool LStringLongTemplate<char>::AppendChars(const char* bytes, uint64_t count) {
  return AppendUnitsGrowing(*this, bytes, count);
}

bool LStringLongTemplate<char>::Append(const char* source) {
  return source ? AppendChars(source, strlen(source)) : true;
}

bool LStringLongTemplate<char>::AppendString(const LStringLongTemplate& other) {
  return other.data ? AppendChars(other.data, other.length) : true;
}

int LStringLongTemplate<char>::Compare(const char* other) const {
  return strcmp(CStr(), other ? other : "");
}

bool LStringLongTemplate<char>::ReplaceAll(const char* pattern, const char* replacement) {
  if (!data || !pattern || !*pattern) return true;
  if (!replacement) replacement = "";
  const uint64_t patternLength = strlen(pattern);
  const uint64_t replacementLength = strlen(replacement);
  // One pass to size the result, one to build it: the same text as replacing occurrence by
  // occurrence and searching on after each replacement, without a buffer per occurrence.
  uint64_t occurrences = 0;
  const char* end = data + length;
  // memmem searches by length and so passes over NUL bytes inside the text. Stepping by the whole
  // pattern keeps hits from overlapping: "aaa" holds "aa" once.
  for (const char* p = data;
       (p = static_cast<const char*>(memmem(p, end - p, pattern, patternLength)));
       p += patternLength) {
    ++occurrences;
  }
  if (occurrences == 0) return true;
  // Hits do not overlap, so the subtraction cannot go below zero. Replacing "X" by "--" in "aXbXc"
  // gives 5 - 2 + 4 = 7, in a block of 8 bytes.
  uint64_t newLength = length - occurrences * patternLength;
  uint64_t added;
  if (__builtin_mul_overflow(occurrences, replacementLength, &added) ||
      !AddSizes(newLength, added, newLength) || newLength == UINT64_MAX) {
    return false;
  }
  char* block = NewChars(newLength + 1);
  if (!block) return false;
  char* out = block;
  const char* p = data;
  // This search must step exactly as the counting loop does, since the block is sized for that
  // number of hits.
  for (const char* hit;
       (hit = static_cast<const char*>(memmem(p, end - p, pattern, patternLength)));
       p = hit + patternLength) {
    memcpy(out, p, hit - p);
    out += hit - p;
    memcpy(out, replacement, replacementLength);
    out += replacementLength;
  }
  // Copies what follows the last hit; p stands just behind that hit.
  memcpy(out, p, end - p);
  out += end - p;
  *out = 0;
  // Deleted only now because the old text is read until here, and pattern or replacement may point
  // into it.
  delete[] data;
  data = block;
  length = newLength;
  capacity = newLength + 1;
  return true;
}

uint64_t LStringLongTemplate<char>::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint64_t result = FormatV(format, args);
  va_end(args);
  return result;
}

uint64_t LStringLongTemplate<char>::FormatV(const char* format, va_list args) {
  // On failure the old text and its length are kept, so the returned length alone does not tell
  // that formatting took place.
  if (!Reserve(kMinGrowth)) return length;
  length = 0;
  data[0] = 0;
  return FormatIntoLongStringV(*this, format, args);
}

uint64_t LStringLongTemplate<char>::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint64_t result = AppendFormatV(format, args);
  va_end(args);
  return result;
}

uint64_t LStringLongTemplate<char>::AppendFormatV(const char* format, va_list args) {
  // Reserving first also gives a string without buffer a terminated empty text to append to.
  if (!Reserve(kMinGrowth)) return length;
  return FormatIntoLongStringV(*this, format, args);
}

void LStringLongTemplate<char>::Clear() {
  length = 0;
  if (data) data[0] = 0;
}

void LStringLongTemplate<char>::Free() { FreeUnits(*this); }

void LStringLongTemplate<char>::Truncate(uint64_t newLength) {
  // This covers a string without buffer too: its length is 0, so data is not touched below.
  if (newLength >= length) return;
  length = newLength;
  data[length] = 0;
}

// ---------------------------------------------------------------------------------------------
// LWideStringLong

LStringLongTemplate<uint16_t>::LStringLongTemplate(const LStringLongTemplate& other) {
  CopyFrom(other);
}

LStringLongTemplate<uint16_t>::LStringLongTemplate(LStringLongTemplate&& other) noexcept {
  MoveUnits(*this, other);
}

LStringLongTemplate<uint16_t>::~LStringLongTemplate() { delete[] data; }

LWideStringLong& LStringLongTemplate<uint16_t>::operator=(const LStringLongTemplate& other) {
  CopyFrom(other);
  return *this;
}

LWideStringLong& LStringLongTemplate<uint16_t>::operator=(LStringLongTemplate&& other) noexcept {
  MoveUnits(*this, other);
  return *this;
}

// A capacity of 0 allocates nothing; otherwise Reserve has already terminated the empty text.
LWideStringLong LStringLongTemplate<uint16_t>::LStringLongTemplateWithCapacity(uint64_t capacity) {
  LWideStringLong result;
  result.Reserve(capacity);
  return result;
}

bool LStringLongTemplate<uint16_t>::Reserve(uint64_t n) {
  return ReserveUnits<LStringLongTemplate, uint16_t>(*this, n);
}

bool LStringLongTemplate<uint16_t>::AppendUnits(const uint16_t* units, uint64_t count) {
  return AppendUnitsGrowing(*this, units, count);
}

bool LStringLongTemplate<uint16_t>::Append(const LStringLongTemplate& other) {
  return other.data ? AppendUnits(other.data, other.length) : true;
}

bool LStringLongTemplate<uint16_t>::AssignUnits(const uint16_t* units, uint64_t count) {
  return AssignUnitsExact(*this, units, count);
}

bool LStringLongTemplate<uint16_t>::CopyFrom(const LStringLongTemplate& other) {
  if (!other.data) {
    Free();
    return true;
  }
  // Here a source with a buffer but no text still yields a one-unit buffer, unlike the 8-bit copy.
  return AssignUnits(other.data, other.length);
}

void LStringLongTemplate<uint16_t>::Clear() {
  length = 0;
  if (data) data[0] = 0;
}

void LStringLongTemplate<uint16_t>::Free() { FreeUnits(*this); }

const uint16_t* LStringLongTemplate<uint16_t>::Units() const {
  static const uint16_t kEmpty[1] = {0};
  return data ? data : kEmpty;
}

// ---------------------------------------------------------------------------------------------
// LStringListTemplate<char>

LStringListTemplate<char>::LStringListTemplate() {
  // If this fails, capacity stays 0 and the first AddBuffer call tries to allocate an array of its
  // own.
  items = new (std::nothrow) char*[256];
  if (items) {
    items[0] = nullptr;
    capacity = 255;
  }
}

LStringListTemplate<char>::~LStringListTemplate() {
  // The strings have to go first, since Clear finds them through the pointer array.
  Clear();
  delete[] items;
}

char* LStringListTemplate<char>::AddBuffer(uint64_t size) {
  char* buffer = NewChars(size ? size : 1);
  if (!buffer) return nullptr;
  buffer[0] = 0;
  // capacity leaves out the slot for the closing null. A full new list has count 255 and grows to
  // 8 x 255 + 8 = 2048 slots, capacity 2047; a list without array gets 8 slots.
  if (count >= capacity) {
    // 8 x count + 8 slots; a size that overflows is refused.
    uint64_t slots;
    char** grown = nullptr;
    if (!__builtin_mul_overflow(count, 8, &slots) && AddSizes(slots, 8, slots) &&
        slots <= UINT64_MAX / sizeof(char*)) {
      grown = new (std::nothrow) char*[slots];
    }
    if (!grown) {
      // The new buffer is not in the list yet, so it has to be freed here or it would leak.
      delete[] buffer;
      return nullptr;
    }
    if (count) memcpy(grown, items, count * sizeof(char*));
    delete[] items;
    items = grown;
    capacity = slots - 1;
  }
  items[count] = buffer;
  ++count;
  items[count] = nullptr;
  return buffer;
}

char* LStringListTemplate<char>::Add(const char* source) {
  const uint64_t n = source ? strlen(source) : 0;
  // Keeps n + 1 from wrapping to 0.
  if (n == UINT64_MAX) return nullptr;
  char* buffer = AddBuffer(n + 1);
  // For empty text nothing is left to do, because AddBuffer has already stored the NUL.
  if (buffer && n) {
    memcpy(buffer, source, n);
    buffer[n] = 0;
  }
  return buffer;
}

int64_t LStringListTemplate<char>::IndexOf(const char* source) const {
  if (!source) source = "";
  for (uint64_t i = 0; i < count; ++i) {
    if (strcmp(items[i], source) == 0) return static_cast<int64_t>(i);
  }
  return -1;
}

void LStringListTemplate<char>::Clear() {
  // Pointers handed out by Add, AddBuffer or Get become invalid here.
  for (uint64_t i = 0; i < count; ++i) delete[] items[i];
  count = 0;
  if (items) items[0] = nullptr;
}

// ---------------------------------------------------------------------------------------------
// LStringListableTemplate<char>

LStringListableTemplate<char>::LStringListableTemplate(const char* source) {
  // The text field has no initializer, so this call is what terminates it, also for a null source.
  CopyStringBounded(text, kShortStringSize, source);
}
