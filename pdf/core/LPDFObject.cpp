/*
 * Holds PDF objects in memory as reference-counted strings, numbers, references, arrays,
 * dictionaries and streams. Containers own one reference to each non-null element or value and
 * drop it in Clear; GetNoRef, GetAtNoRef and GetArrayNoRef lend a pointer, while GetAt, Get and
 * GetParent add a reference for the caller to release. A dictionary look-up tries its own entries
 * first and then climbs the parent chain. Typed getters work on what that look-up finds, and some
 * of them also follow a reference through its file. Strings keep plain bytes or undecoded hex
 * digits, and the hex flag tells which.
 */
#include "pdf/core/LPDFObject.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/strings/LClassicLocale.h"
#include "base/strings/LUnicode.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFMatrixValues.h"
#include "pdf/core/LPDFTokenReader.h"

// ---------------------------------------------------------------------------------------------
// Reference counting

LPDFObject::~LPDFObject() = default;

void AddRef(LPDFObject* object) {
  if (object) object->refCount.fetch_add(1, std::memory_order_acq_rel);
}

// The caller's pointer is cleared before the count drops, so it no longer names the object while a
// destructor runs.
void ReleaseRef(LPDFObject** ref) {
  if (!ref) return;
  LPDFObject* object = *ref;
  *ref = nullptr;
  if (!object) return;
  // Only the release that itself brought the count to 0 destroys, so two threads dropping the
  // last two references destroy once. A fresh object (count 0) released by a holder that never
  // took a reference is destroyed as well.
  const int32_t before = object->refCount.fetch_sub(1, std::memory_order_acq_rel);
  if (before <= 1) delete object;
}

// The incoming object is counted before the old one is released. Assigning a slot to itself would
// otherwise destroy an object whose last reference is that slot.
LPDFObject** AssignRef(LPDFObject** dst, LPDFObject** src) {
  LPDFObject* incoming = src ? *src : nullptr;
  if (incoming) AddRef(incoming);
  ReleaseRef(dst);
  *dst = incoming;
  return dst;
}

// Turns a count of 0 or less into exactly 1, and adds one to a count that is already positive.
void TakeFirstRef(LPDFObject* object) {
  if (!object) return;
  int32_t seen = object->refCount.load(std::memory_order_acquire);
  if (seen < 1) {
    // The exchange fails if another thread changed the count since the load; that thread's
    // reference then stands and this one is added below.
    if (object->refCount.compare_exchange_strong(seen, 1, std::memory_order_acq_rel)) return;
  }
  object->refCount.fetch_add(1, std::memory_order_acq_rel);
}

bool LPDFObject::Parse(const uint8_t* text, uint64_t length) {
  ParseHeader(text, length);
  return valid != 0;
}

// Returns the bytes the header took, or 0 when there is none, in which case the object keeps its
// number and generation.
uint64_t LPDFObject::ParseHeader(const uint8_t* text, uint64_t length) {
  int number = 0, gen = 0;
  const uint64_t used = ScanObjectHeader(text, length, &number, &gen);
  if (used == 0) return 0;
  objectNumber = number;
  generation = gen;
  return used;
}

// The header is optional: without one, used is 0 and Parse gets the whole text.
bool LPDFObject::ParseIndirect(const uint8_t* text, uint64_t length) {
  if (!text) return false;
  const uint64_t used = ParseHeader(text, length);
  return Parse(text + used, length - used);
}

// ---------------------------------------------------------------------------------------------
// Strings and names

namespace {

int HexDigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte that is no hex digit counts as 0, so the pair "4G" gives 0x40.
uint8_t HexPairValue(uint8_t hi, uint8_t lo) {
  const int h = HexDigitValue(hi), l = HexDigitValue(lo);
  return static_cast<uint8_t>(((h < 0 ? 0 : h) << 4) | (l < 0 ? 0 : l));
}

}  // namespace

LPDFString::LPDFString() {
  buffer = NewArrayChecked<uint8_t>(520);
  if (buffer) {
    capacity = 520;
    buffer[0] = 0;
  }
}

// Null or empty text allocates nothing, so buffer may be null in a constructed string and the
// methods below have to allow for it.
LPDFString::LPDFString(const char* text) {
  if (!text || !*text) return;
  const uint64_t n = strlen(text);
  buffer = NewArrayChecked<uint8_t>(n + 1);
  if (!buffer) return;
  memcpy(buffer, text, n + 1);
  capacity = n + 1;
  length = n;
  valid = 1;
}

LPDFString::~LPDFString() { delete[] buffer; }

// Makes room for needed bytes, terminator included. It doesn't round up, so callers that append
// bit by bit must ask for spare room themselves.
bool LPDFString::Grow(uint64_t needed) {
  if (needed <= capacity) return true;
  uint8_t* block = NewArrayChecked<uint8_t>(needed);
  if (!block) return false;
  // The terminator is copied along when the old block has room for it.
  if (buffer) memcpy(block, buffer, length + 1 <= capacity ? length + 1 : length);
  delete[] buffer;
  buffer = block;
  capacity = needed;
  return true;
}

bool LPDFString::Reserve(uint64_t newCapacity) {
  // One byte beyond length is needed for the terminator: a length of 9 takes a capacity of 10 or
  // more. A capacity below the present one is accepted and shrinks the block.
  if (newCapacity <= length) return false;
  uint8_t* block = NewArrayChecked<uint8_t>(newCapacity);
  if (!block) return false;
  if (buffer) memcpy(block, buffer, length);
  block[length] = 0;
  delete[] buffer;
  buffer = block;
  capacity = newCapacity;
  return true;
}

// Reads one word after leading blanks, without its first slash, and appends it to what the string
// already holds. At most 259 bytes are kept; the rest of a longer word is dropped.
bool LPDFString::Parse(const uint8_t* text, uint64_t count) {
  if (!text) return false;
  uint64_t i = 0;
  while (i < count && text[i] <= 0x20) ++i;
  if (i < count && text[i] == '/') ++i;
  uint64_t start = i, kept = 0;
  while (i < count && text[i] > 0x20) {
    ++i;
    if (kept < 259) ++kept;
  }
  if (kept) AppendBytes(text + start, kept);
  return valid != 0;
}

void LPDFString::GetBytes(LByteBuffer& out) const {
  if (!buffer) return;
  // An odd last hex digit is left out: five digits give two bytes. The block is one byte longer
  // than out.length, for the terminator.
  const uint64_t n = hex ? length / 2 : length;
  uint8_t* block = out.data.Allocate(n + 1);
  if (!block) {
    out.length = 0;
    return;
  }
  if (hex) {
    for (uint64_t i = 0; i < n; ++i) block[i] = HexPairValue(buffer[2 * i], buffer[2 * i + 1]);
  } else if (n) {
    memcpy(block, buffer, n);
  }
  block[n] = 0;
  out.length = n;
}

// Turns the digits into bytes in place and clears the flag. An odd number of digits is left as it
// is, and callers see that by hex still being set.
void LPDFString::DecodeHex() {
  if (!hex || !buffer || (length & 1)) return;
  const uint64_t n = length / 2;
  // Byte i is written after digits 2i and 2i + 1 are read, so writing can't overtake reading.
  for (uint64_t i = 0; i < n; ++i) buffer[i] = HexPairValue(buffer[2 * i], buffer[2 * i + 1]);
  buffer[n] = 0;
  length = n;
  hex = 0;
}

bool LPDFString::EqualsText(const char* text) const {
  if (!text) return false;
  const uint64_t n = strlen(text);
  // The length test comes first, so an empty string without a buffer equals "" and memcmp isn't
  // given a null pointer.
  if (!hex) return length == n && (n == 0 || (buffer && memcmp(buffer, text, n) == 0));
  if (length / 2 != n) return false;
  // Digits are compared pair by pair without a decoded copy: the stored digits 4142 equal the text
  // "AB".
  for (uint64_t i = 0; i < n; ++i) {
    if (HexPairValue(buffer[2 * i], buffer[2 * i + 1]) != static_cast<uint8_t>(text[i]))
      return false;
  }
  return true;
}

bool LPDFString::Equals(const LPDFString& other) const {
  if (hex == other.hex) {
    return length == other.length &&
           (length == 0 || (buffer && other.buffer && memcmp(buffer, other.buffer, length) == 0));
  }
  // One side is hex and the other is not, so both are brought to plain bytes before they are
  // compared.
  LByteBuffer a, b;
  GetBytes(a);
  other.GetBytes(b);
  if (a.length != b.length) return false;
  return a.length == 0 || memcmp(a.data.Get(), b.data.Get(), a.length) == 0;
}

// Orders by the stored bytes, without decoding hex. A string without a buffer comes before one
// that has one, and a prefix comes before the longer string.
bool LPDFString::Less(const LPDFString& other) const {
  if (!buffer) return other.buffer != nullptr;
  if (!other.buffer) return false;
  const uint64_t n = length < other.length ? length : other.length;
  const int c = n ? memcmp(buffer, other.buffer, n) : 0;
  if (c != 0) return c < 0;
  return length < other.length;
}

// Replaces the contents and the hex flag but leaves valid alone; callers that need it set it
// themselves. Null bytes are accepted with a count of 0, which makes an empty string.
bool LPDFString::SetBytes(const void* bytes, uint64_t count, bool hexFlag) {
  if (count > 0 && !bytes) return false;
  if (count + 1 > capacity || bytes == buffer) {
    // A fresh block also serves a copy from our own buffer.
    uint8_t* block = NewArrayChecked<uint8_t>(count + 1);
    if (!block) return false;
    if (count) memcpy(block, bytes, count);
    delete[] buffer;
    buffer = block;
    capacity = count + 1;
  } else if (count) {
    // The source may lie further inside this same buffer, so the ranges can overlap.
    memmove(buffer, bytes, count);
  }
  buffer[count] = 0;
  length = count;
  hex = hexFlag ? 1 : 0;
  return true;
}

bool LPDFString::CopyFrom(const LPDFString& other) {
  if (this == &other) return true;
  return SetBytes(other.buffer, other.length, other.hex != 0);
}

bool LPDFString::AppendChar(uint8_t byte) {
  if (hex) {
    // A plain byte can't follow hex digits, so they are decoded first. With an odd number of
    // digits that doesn't happen and the append is refused.
    DecodeHex();
    if (hex) return false;
  }
  if (length + 1 >= capacity) {
    // Geometric growth: a long literal string must not cost a copy per 520 bytes.
    uint64_t grown = length + 520;
    // Half the length outweighs 520 once the string is long enough: at 2000 bytes the new capacity
    // is 3000, not 2520.
    if (grown < length + length / 2) grown = length + length / 2;
    if (!Grow(grown)) return false;
  }
  buffer[length++] = byte;
  buffer[length] = 0;
  valid = 1;
  return true;
}

bool LPDFString::AppendBytes(const void* bytes, uint64_t count) {
  if (hex) {
    DecodeHex();
    if (hex) return false;
  }
  if (count == 0) {
    valid = 1;
    return true;
  }
  if (!bytes) return false;
  if (length + count + 1 > capacity) {
    // Grow frees the old block, so bytes that lie inside it are copied out first. The nested call
    // then sees a source outside the buffer and doesn't come back here.
    if (bytes >= buffer && bytes < buffer + capacity) {
      LPDFString copy;
      if (!copy.SetBytes(bytes, count, false)) return false;
      return AppendBytes(copy.buffer, count);
    }
    if (!Grow(length + count + 1)) return false;
  }
  memmove(buffer + length, bytes, count);
  length += count;
  buffer[length] = 0;
  valid = 1;
  return true;
}

bool LPDFString::AppendBytes(const char* text) {
  return text ? AppendBytes(text, strlen(text)) : false;
}

// Plain to plain and hex to hex are joined as stored. In the mixed cases other is turned into
// bytes, and AppendBytes decodes this string if it is the hex one.
bool LPDFString::Append(const LPDFString& other) {
  if (hex == other.hex && !hex) return AppendBytes(other.buffer, other.length);
  if (hex == other.hex) {
    // Hex digits to hex digits.
    if (!other.buffer) return true;
    // other.buffer is read again after the growth, so appending a hex string to itself copies from
    // the new block.
    if (!Grow(length + other.length + 1)) return false;
    memmove(buffer + length, other.buffer, other.length);
    length += other.length;
    buffer[length] = 0;
    valid = 1;
    return true;
  }
  LByteBuffer bytes;
  other.GetBytes(bytes);
  return AppendBytes(bytes.data.Get(), bytes.length);
}

void LPDFString::GetTextString(LStringLongTemplate<char>& out) const {
  if (!buffer) {
    out.Free();
    return;
  }
  LByteBuffer bytes;
  GetBytes(bytes);
  const char* text = reinterpret_cast<const char*>(bytes.data.Get());
  // The text ends at the first NUL byte, even if the string goes on after it.
  const uint64_t n = text ? strnlen(text, bytes.length) : 0;
  if (n == 0) {
    out.Clear();
    return;
  }
  out.AssignSubstring(text, n, 0, n);
}

// Chooses the encoding by the leading byte order mark: UTF-16 in either byte order is converted, a
// UTF-8 mark is skipped, and bytes without a mark are passed on as they stand.
void LPDFString::GetUnicodeText(LStringLongTemplate<char>& out) const {
  if (!buffer || length == 0) {
    out.Clear();
    return;
  }
  LByteBuffer bytes;
  GetBytes(bytes);
  const uint8_t* b = bytes.data.Get();
  const uint64_t n = bytes.length;
  auto plain = [&](uint64_t from) {
    const char* text = reinterpret_cast<const char*>(b + from);
    const uint64_t len = strnlen(text, n - from);
    out.Clear();
    if (len) out.AssignSubstring(text, len, 0, len);
  };
  if (!b || n < 2) {
    if (b)
      plain(0);
    else
      out.Clear();
    return;
  }
  const bool big = b[0] == 0xFE && b[1] == 0xFF;
  const bool little = b[0] == 0xFF && b[1] == 0xFE;
  if (big || little) {
    // The mark takes up one unit. The bytes FE FF 00 41 give 4 / 2 - 1 = 1 unit, and an odd last
    // byte is dropped.
    const uint64_t units = n / 2 - 1;
    uint16_t* wide = NewArrayChecked<uint16_t>(units + 1);
    if (!wide) {
      out.Clear();
      return;
    }
    for (uint64_t i = 0; i < units; ++i) {
      const uint8_t lo = b[2 + 2 * i], hi = b[3 + 2 * i];
      // lo is the byte that comes first, so in big-endian text it is the upper half: 00 41 gives
      // 0x0041.
      wide[i] = big ? static_cast<uint16_t>((lo << 8) | hi) : static_cast<uint16_t>((hi << 8) | lo);
    }
    wide[units] = 0;
    out.AssignWide(wide);
    delete[] wide;
    return;
  }
  if (n > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    plain(3);
    return;
  }
  plain(0);
}

// out must have room for 128 bytes: up to 127 of the string and the terminator. Hex digits are
// copied undecoded.
void LPDFString::CopyText(char* out) const {
  if (!buffer) {
    out[0] = 0;
    return;
  }
  const uint64_t n = length < 127 ? length : 127;
  memcpy(out, buffer, n);
  out[n] = 0;
}

// ---------------------------------------------------------------------------------------------
// Numbers and references

namespace {

// The text after leading blanks and control bytes, at most 259 bytes, NUL-terminated; returns
// its length.
uint64_t CopyNumberText(const uint8_t* text, uint64_t count, char word[260]) {
  uint64_t i = 0;
  while (i < count && text[i] < 0x21) ++i;
  uint64_t n = 0;
  while (i < count && n < 259) word[n++] = static_cast<char>(text[i++]);
  word[n] = 0;
  return n;
}

}  // namespace

// Keeps the full number in wide and the nearest 32-bit number in value: 3000000000 is stored as
// 2147483647 in value. Returns null when memory runs out.
LPDFInteger* LPDFInteger::MakeWide(int64_t written) {
  LPDFInteger* integer = new (std::nothrow) LPDFInteger(
      written > INT32_MAX ? INT32_MAX : written < INT32_MIN ? INT32_MIN : static_cast<int32_t>(written));
  if (integer) integer->wide = written;
  return integer;
}

bool LPDFInteger::Parse(const uint8_t* text, uint64_t count) {
  if (!text) return false;
  char word[260];
  const uint64_t n = CopyNumberText(text, count, word);
  if (n && word[0] >= '0' && word[0] <= '9') {
    const long long v = strtoll(word, nullptr, 10);
    // The word starts with a digit, so v can't be negative and the upper bound is the one that
    // needs checking.
    value = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
    wide = v;
    valid = 1;
  } else {
    value = 0;
    wide = 0;
    valid = 0;
  }
  return valid != 0;
}

bool LPDFReal::Parse(const uint8_t* text, uint64_t count) {
  if (!text) return false;
  char word[260];
  CopyNumberText(text, count, word);
  value = ParseClassicDouble(word);
  return valid != 0;
}

// The fields are written after the whole text has parsed, so a failure leaves the reference as it
// was.
bool LPDFReference::Parse(const uint8_t* text, uint64_t count) {
  int number = 0, gen = 0;
  if (!ParseReferenceText(text, count, &number, &gen)) return false;
  objectNumber = number;
  generation = gen;
  valid = 1;
  return true;
}

// These resolvers give null when the reference belongs to no file. Otherwise the file does the
// loading, and each asks it for one type of object.
LPDFObject* LPDFReference::Resolve() const { return file ? file->LoadObject(*this) : nullptr; }
LPDFDictionary* LPDFReference::ResolveDictionary() const {
  return file ? file->LoadDictionary(*this) : nullptr;
}
LPDFArray* LPDFReference::ResolveArray() const { return file ? file->LoadArray(*this) : nullptr; }
LPDFString* LPDFReference::ResolveWord() const { return file ? file->LoadWord(*this) : nullptr; }
LPDFInteger* LPDFReference::ResolveInteger() const {
  return file ? file->LoadInteger(*this) : nullptr;
}
LPDFReal* LPDFReference::ResolveReal() const { return file ? file->LoadReal(*this) : nullptr; }
LPDFStream* LPDFReference::LoadStream() const {
  return file ? file->LoadStreamObject(*this) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Arrays

LPDFArray::~LPDFArray() { Clear(); }

void LPDFArray::Clear() {
  for (LPDFObject*& element : elements) ReleaseRef(&element);
  elements.Free();
}

LPDFObject* LPDFArray::GetAt(int64_t index) const {
  LPDFObject* element = GetAtNoRef(index);
  AddRef(element);
  return element;
}

LPDFObject* LPDFArray::GetAtNoRef(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= elements.size) return nullptr;
  return elements.data[index];
}

// Takes direct integers and reals. A reference in the array isn't followed here, unlike in the
// dictionary's GetNumber. out is untouched on failure.
bool LPDFArray::GetNumberAt(int64_t index, double* out) const {
  LPDFObject* e = GetAtNoRef(index);
  if (!e) return false;
  if (e->GetKind() == kPDFKindInteger) {
    *out = static_cast<LPDFInteger*>(e)->value;
    return true;
  }
  if (e->GetKind() == kPDFKindReal) {
    *out = static_cast<LPDFReal*>(e)->value;
    return true;
  }
  return false;
}

bool LPDFArray::GetIntAt(int64_t index, int* out) const {
  LPDFObject* e = GetAtNoRef(index);
  if (!e || e->GetKind() != kPDFKindInteger) return false;
  *out = static_cast<LPDFInteger*>(e)->value;
  return true;
}

bool LPDFArray::GetBoolAt(int64_t index, bool* out) const {
  LPDFObject* e = GetAtNoRef(index);
  if (!e || e->GetKind() != kPDFKindBoolean) return false;
  *out = static_cast<LPDFBoolean*>(e)->GetValue();
  return true;
}

// The array adds its own reference and the caller keeps theirs. A null object is stored as a null
// element.
bool LPDFArray::Append(LPDFObject** object) {
  LPDFObject* element = object ? *object : nullptr;
  // The reference is added after the slot exists, so a failed append leaves the count alone.
  if (!elements.Add(element)) return false;
  AddRef(element);
  return true;
}

// Moves the references over without changing their counts. A moved slot is set to null so that
// other.Clear passes over it; an element that couldn't be added stays in other and is released
// there.
void LPDFArray::TakeElementsFrom(LPDFArray& other) {
  if (&other == this) return;
  for (uint64_t i = 0; i < other.elements.size; ++i) {
    LPDFObject* element = other.elements.data[i];
    if (elements.Add(element)) {
      other.elements.data[i] = nullptr;
    }
  }
  other.Clear();
}

bool LPDFArray::Parse(const uint8_t* text, uint64_t count) {
  if (!file || !text) return false;
  LPDFTokenReader reader(text, count);
  LPDFArray* parsed = ParseArray(reader, file, false);
  if (!parsed) return false;
  LPDFHolder<LPDFArray> hold(parsed);
  // The parsed elements go after those already held; the array isn't cleared first.
  TakeElementsFrom(*parsed);
  valid = 1;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Dictionaries

namespace {

// A parent chain longer than this is taken as broken; parents are never cyclic (SetParent refuses
// a cycle), so the bound only protects against absurd depth.
constexpr int kMaxParentChain = 4096;

void FreeHolder(LPDFValueHolder* holder) {
  if (!holder) return;
  ReleaseRef(&holder->value);
  delete holder;
}

}  // namespace

LPDFDictionary::~LPDFDictionary() {
  Clear();
  // Each dictionary of a long parent chain (a page tree thousands of levels deep) would otherwise
  // be destroyed inside its child's destructor, one stack frame per level.
  LPDFDictionary* up = parent;
  parent = nullptr;
  // This does by loop what the nested destructors would do. It stops at the first parent that
  // someone else still holds, and a parent is cut from its own parent before deletion so that no
  // reference is dropped twice.
  while (up && up->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
    LPDFDictionary* next = up->parent;
    up->parent = nullptr;
    delete up;
    up = next;
  }
}

void LPDFDictionary::Clear() {
  // The hash slots point at the entries deleted below, so they go first.
  FreeHash();
  while (entries) {
    LPDFDictionaryEntry* e = entries;
    entries = e->next;
    FreeHolder(e->holder);
    delete e;
  }
  entryCount = 0;
}

uint64_t LPDFDictionary::GetEntryCount() const { return entryCount; }

namespace {

// Smaller dictionaries have no hash table; FindLocal walks their list.
constexpr uint64_t kHashFrom = 24;

uint64_t HashKey(const uint8_t* key, uint64_t length) {
  uint64_t h = 1469598103934665603ull;
  for (uint64_t i = 0; i < length; ++i) h = (h ^ key[i]) * 1099511628211ull;
  return h;
}

bool KeyEquals(const LPDFDictionaryEntry* e, const char* key, uint64_t keyLength) {
  return e->key.length == keyLength &&
         (keyLength == 0 || memcmp(e->key.buffer, key, keyLength) == 0);
}

}  // namespace

void LPDFDictionary::FreeHash() {
  delete[] hashSlots;
  hashSlots = nullptr;
  hashCapacity = 0;
}

// capacity must be a power of two, because the probes wrap with a mask. It is passed by value,
// which RemoveKey relies on: it hands in hashCapacity, and FreeHash sets that to 0.
void LPDFDictionary::RebuildHash(uint64_t capacity) {
  FreeHash();
  LPDFDictionaryEntry** slots = NewArrayChecked<LPDFDictionaryEntry*>(capacity);
  if (!slots) return;  // look-ups walk the list instead
  for (uint64_t i = 0; i < capacity; ++i) slots[i] = nullptr;
  hashSlots = slots;
  hashCapacity = capacity;
  for (LPDFDictionaryEntry* e = entries; e; e = e->next) HashEntry(e);
}

// Makes no check for an equal key, since SetEntry has already looked for one. The loop needs a
// free slot, which the half-full limit in SetEntry provides.
void LPDFDictionary::HashEntry(LPDFDictionaryEntry* entry) {
  uint64_t i = HashKey(entry->key.buffer, entry->key.length) & (hashCapacity - 1);
  while (hashSlots[i]) i = (i + 1) & (hashCapacity - 1);
  hashSlots[i] = entry;
}

LPDFDictionaryEntry* LPDFDictionary::FindLocal(const char* key, uint64_t keyLength) const {
  if (hashSlots) {
    uint64_t i = HashKey(reinterpret_cast<const uint8_t*>(key), keyLength) & (hashCapacity - 1);
    for (LPDFDictionaryEntry* e; (e = hashSlots[i]) != nullptr; i = (i + 1) & (hashCapacity - 1)) {
      if (KeyEquals(e, key, keyLength)) return e;
    }
    // A free slot ends the search, so a removed entry must not leave a gap in a run of occupied
    // slots.
    return nullptr;
  }
  for (LPDFDictionaryEntry* e = entries; e; e = e->next) {
    if (KeyEquals(e, key, keyLength)) return e;
  }
  return nullptr;
}

// The nearest dictionary wins: an entry here hides the parent's entry of the same key, even when
// its value is null.
const LPDFDictionaryEntry* LPDFDictionary::FindInChain(const char* key) const {
  if (!key) return nullptr;
  const uint64_t n = strlen(key);
  const LPDFDictionary* d = this;
  for (int hops = 0; d && hops < kMaxParentChain; ++hops, d = d->parent) {
    if (const LPDFDictionaryEntry* e = d->FindLocal(key, n)) return e;
  }
  return nullptr;
}

// out is written in both cases, with null when the key is missing or has no value. A value that is
// found carries a new reference for the caller.
bool LPDFDictionary::Get(LPDFObject** out, const char* key) const {
  const LPDFDictionaryEntry* e = FindInChain(key);
  LPDFObject* value = e && e->holder ? e->holder->value : nullptr;
  AddRef(value);
  *out = value;
  return value != nullptr;
}

LPDFObject* LPDFDictionary::GetNoRef(const char* key) const {
  const LPDFDictionaryEntry* e = FindInChain(key);
  return e && e->holder ? e->holder->value : nullptr;
}

// Succeeds for a key whose value is null too, where Get would return false. The holder still
// belongs to the dictionary.
bool LPDFDictionary::FindEntry(const char* key, LPDFValueHolder** out) const {
  const LPDFDictionaryEntry* e = FindInChain(key);
  if (!e) return false;
  if (out) *out = e->holder;
  return true;
}

bool LPDFDictionary::HasKey(const char* key) const { return FindInChain(key) != nullptr; }

bool LPDFDictionary::ContainsLocal(const char* key) const {
  return key && FindLocal(key, strlen(key)) != nullptr;
}

LPDFArray* LPDFDictionary::GetArrayNoRef(const char* key) const {
  const LPDFDictionaryEntry* e = FindInChain(key);
  // The kind noted in the holder is tested, so a reference to an array gives null here.
  if (!e || !e->holder || e->holder->kind != kPDFKindArray) return nullptr;
  return static_cast<LPDFArray*>(e->holder->value);
}

bool LPDFDictionary::SetEntry(const char* key, LPDFValueHolder* holder) {
  if (!key) {
    FreeHolder(holder);
    return false;
  }
  return SetEntry(key, strlen(key), holder);
}

// Takes over the holder whatever the outcome: it is stored, or freed on failure. An equal key in
// this dictionary gets the new holder in place; a parent's entry isn't touched.
bool LPDFDictionary::SetEntry(const char* key, uint64_t keyLength, LPDFValueHolder* holder) {
  if (LPDFDictionaryEntry* e = FindLocal(key, keyLength)) {
    FreeHolder(e->holder);
    e->holder = holder;
    return true;
  }
  LPDFDictionaryEntry* e = new (std::nothrow) LPDFDictionaryEntry;
  if (!e || !e->key.SetBytes(key, keyLength, false)) {
    delete e;
    FreeHolder(holder);
    return false;
  }
  e->key.valid = 1;
  e->holder = holder;
  // New entries go to the front, so a walk of the list meets the latest key first.
  e->next = entries;
  entries = e;
  ++entryCount;
  // The 24th entry builds a table of 128 slots (24 * 4 = 96, rounded up). That serves up to 64
  // entries; the 65th asks for 260 and gets 512. After a failed build the next new key tries
  // again.
  if (hashSlots && entryCount * 2 <= hashCapacity) {
    HashEntry(e);
  } else if (entryCount >= kHashFrom) {
    uint64_t capacity = 64;
    while (capacity < entryCount * 4) capacity *= 2;
    RebuildHash(capacity);
  }
  return true;
}

// The holder gets its own reference to value, and SetEntry gives it back if the entry can't be
// made. A null value is stored with kind 0.
bool LPDFDictionary::SetValue(const char* key, LPDFObject* value) {
  LPDFValueHolder* holder = new (std::nothrow) LPDFValueHolder;
  if (!holder) return false;
  holder->kind = value ? value->GetKind() : 0;
  holder->value = value;
  AddRef(value);
  return SetEntry(key, holder);
}

void LPDFDictionary::RemoveKey(const char* key) {
  if (!key) return;
  const uint64_t n = strlen(key);
  // slot points at the link that leads to the entry, so the first entry is unlinked like the
  // others. Parents aren't searched.
  for (LPDFDictionaryEntry** slot = &entries; *slot; slot = &(*slot)->next) {
    LPDFDictionaryEntry* e = *slot;
    if (KeyEquals(e, key, n)) {
      *slot = e->next;
      FreeHolder(e->holder);
      delete e;
      --entryCount;
      // Rare enough to rebuild rather than keep deletion marks.
      if (hashSlots) RebuildHash(hashCapacity);
      return;
    }
  }
}

LPDFDictionary* LPDFDictionary::GetParent() const {
  AddRef(parent);
  return parent;
}

bool LPDFDictionary::SetParent(LPDFDictionary** newParent) {
  LPDFDictionary* p = newParent ? *newParent : nullptr;
  if (p == parent) return true;
  // A cycle would make every look-up of a missing key walk for ever (and leak the chain).
  int hops = 0;
  // The walk starts at the new parent: meeting this dictionary means a cycle. On refusal the old
  // parent stays.
  for (const LPDFDictionary* d = p; d; d = d->parent) {
    if (d == this || ++hops > kMaxParentChain) return false;
  }
  // AssignRef works on LPDFObject pointers, so parent passes through a slot of that type and is
  // cast back.
  LPDFObject* slot = parent;
  LPDFObject* incoming = p;
  AssignRef(&slot, &incoming);
  parent = static_cast<LPDFDictionary*>(slot);
  return true;
}

namespace {

// The value of key as a number: integer, real, or a reference resolved as a real.
bool ObjectAsNumber(LPDFObject* v, double* out) {
  if (!v) return false;
  switch (v->GetKind()) {
    case kPDFKindInteger:
      *out = static_cast<LPDFInteger*>(v)->value;
      return true;
    case kPDFKindReal:
      *out = static_cast<LPDFReal*>(v)->value;
      return true;
    case kPDFKindReference: {
      LPDFHolder<LPDFReal> real(static_cast<LPDFReference*>(v)->ResolveReal());
      if (!real) return false;
      *out = real->value;
      return true;
    }
    default:
      return false;
  }
}

// A direct array, or a reference resolved as one (kept alive by keep).
LPDFArray* ArrayValue(LPDFObject* v, LPDFHolder<LPDFArray>& keep) {
  // A direct array is borrowed from its container and leaves keep empty.
  if (v->GetKind() == kPDFKindArray) return static_cast<LPDFArray*>(v);
  if (v->GetKind() != kPDFKindReference) return nullptr;
  keep = LPDFHolder<LPDFArray>(static_cast<LPDFReference*>(v)->ResolveArray());
  return keep.Get();
}

}  // namespace

bool LPDFDictionary::GetNumber(const char* key, double* out) const {
  // The number goes through a local, so out keeps its old contents on failure.
  double v;
  if (!ObjectAsNumber(GetNoRef(key), &v)) return false;
  *out = v;
  return true;
}

// A real number is refused rather than rounded. A reference is resolved as an integer.
bool LPDFDictionary::GetInt(const char* key, int* out) const {
  LPDFObject* v = GetNoRef(key);
  if (!v) return false;
  if (v->GetKind() == kPDFKindInteger) {
    *out = static_cast<LPDFInteger*>(v)->value;
    return true;
  }
  if (v->GetKind() == kPDFKindReference) {
    LPDFHolder<LPDFInteger> integer(static_cast<LPDFReference*>(v)->ResolveInteger());
    if (!integer) return false;
    *out = integer->value;
    return true;
  }
  return false;
}

bool LPDFDictionary::GetBool(const char* key, bool* out) const {
  LPDFObject* v = GetNoRef(key);
  if (!v || v->GetKind() != kPDFKindBoolean) return false;
  *out = static_cast<LPDFBoolean*>(v)->GetValue();
  return true;
}

// The array may be longer than n, and the rest is ignored. When a later element isn't a number,
// out already holds those before it, so callers must not use it after false.
bool LPDFDictionary::GetNumberArray(double* out, uint64_t n, const char* key) const {
  if (!out || n == 0 || !key || !*key) return false;
  LPDFObject* v = GetNoRef(key);
  if (!v) return false;
  LPDFHolder<LPDFArray> resolved;
  LPDFArray* array = ArrayValue(v, resolved);
  if (!array || array->GetCount() < n) return false;
  for (uint64_t i = 0; i < n; ++i) {
    if (!ObjectAsNumber(array->GetAtNoRef(static_cast<int64_t>(i)), &out[i])) return false;
  }
  return true;
}

// Copies the name, so the result doesn't depend on the dictionary living on. A reference to a name
// isn't followed.
bool LPDFDictionary::GetName(const char* key, LPDFString& out) const {
  if (!key || !*key) return false;
  LPDFObject* v = GetNoRef(key);
  if (!v || v->GetKind() != kPDFKindName) return false;
  return out.CopyFrom(*static_cast<LPDFName*>(v));
}

bool LPDFDictionary::GetRect(double out[4], const char* key) const {
  if (!key || !*key) return false;
  LPDFObject* v = GetNoRef(key);
  if (!v) return false;
  LPDFHolder<LPDFArray> resolved;
  LPDFArray* array = ArrayValue(v, resolved);
  if (!array || array->GetCount() != 4) return false;
  // Its numbers may be objects of their own, as other readers take them.
  double r[4];
  for (int i = 0; i < 4; ++i) {
    if (!ObjectAsNumber(array->GetAtNoRef(i), &r[i])) return false;
  }
  // The corners may come in either order. out gets the smaller x, larger y, larger x and smaller
  // y: [100 200 0 50] becomes 0, 200, 100, 50.
  out[0] = r[0] < r[2] ? r[0] : r[2];
  out[1] = r[1] > r[3] ? r[1] : r[3];
  out[2] = r[0] > r[2] ? r[0] : r[2];
  out[3] = r[1] < r[3] ? r[1] : r[3];
  return true;
}

bool LPDFDictionary::GetRectAsWritten(double out[4], const char* key) const {
  if (!key || !*key) return false;
  LPDFObject* v = GetNoRef(key);
  if (!v) return false;
  LPDFHolder<LPDFArray> resolved;
  LPDFArray* array = ArrayValue(v, resolved);
  if (!array || array->GetCount() != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!ObjectAsNumber(array->GetAtNoRef(i), &out[i]) || !std::isfinite(out[i])) out[i] = 0;
  return true;
}

bool LPDFDictionary::GetMatrix(double out[16], const char* key) const {
  // The identity is set first, so out is a usable matrix even when false is returned.
  SetPDFMatrixIdentity(out);
  double m[6];
  if (!GetNumberArray(m, 6, key)) return false;
  // [2 0 0 3 10 20] puts 2 in out[0], 3 in out[5], 10 in out[12] and 20 in out[13].
  SetPDFMatrix(out, m);
  return true;
}

bool LPDFDictionary::Parse(const uint8_t* text, uint64_t count) {
  return ParseDictionary(*this, text, count);
}

// ---------------------------------------------------------------------------------------------
// Streams (data reading and decoding live with the file)

LPDFStream::LPDFStream(LPDFFile* owner, LPDFDictionary* dict, LByteBuffer& rawBytes) : file(owner) {
  // The stream holds a reference to the dictionary until its destructor. TakeFirstRef makes a
  // fresh dictionary's count exactly 1.
  dictionary = dict;
  TakeFirstRef(dictionary);
  // The block changes owner without being copied, and rawBytes is left empty.
  raw.data.Attach(rawBytes.data.Release());
  raw.length = rawBytes.length;
  rawBytes.length = 0;
  loaded = 1;
}

LPDFStream::~LPDFStream() { ReleaseRef(&dictionary); }

// Frees the decoded copy and its flag together; the raw bytes stay.
void LPDFStream::ReleaseDecodedData() {
  decoded.data.Free();
  decoded.length = 0;
  decodedFlag = 0;
}

bool LPDFStream::SetRawData(LByteBuffer& rawBytes) {
  // Empty input is refused, and the stream then keeps its present data.
  if (rawBytes.length == 0 || rawBytes.data.IsNull()) return false;
  raw.data.Attach(rawBytes.data.Release());
  raw.length = rawBytes.length;
  rawBytes.length = 0;
  return true;
}

namespace {
// out needs the 128 bytes CopyText may fill. It becomes an empty string when the key is missing or
// its value isn't a name.
void CopyNameValue(const LPDFDictionary* dict, const char* key, char* out) {
  out[0] = 0;
  if (!dict) return;
  LPDFObject* v = dict->GetNoRef(key);
  if (v && v->GetKind() == kPDFKindName) static_cast<LPDFName*>(v)->CopyText(out);
}
}  // namespace

void LPDFStream::GetType(char* out) const { CopyNameValue(dictionary, "Type", out); }
void LPDFStream::GetSubtype(char* out) const { CopyNameValue(dictionary, "Subtype", out); }

bool LPDFStream::IsStandardFilter() const {
  if (!dictionary) return false;
  LPDFObject* v = dictionary->GetNoRef("Filter");
  // The filter must be a single name; an array of filters gives false, even if it contains this
  // one.
  return v && v->GetKind() == kPDFKindName && static_cast<LPDFName*>(v)->EqualsText("Standard");
}
