// PDF values: the reference-counted object base and its kinds (strings, names, numbers, booleans,
// null, arrays, dictionaries with parent chains, indirect references, streams and object streams),
// with the typed look-ups the readers use.
//
// Ownership: objects are made with count 0. Every holder takes one reference (AddRef or
// TakeFirstRef) and gives it back with ReleaseRef; the last release destroys the object. Getters
// named "NoRef" or documented as borrowing hand out a pointer without a reference; every other
// getter that returns an object hands out one added reference.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/settings/LBase64.h"
#include "base/strings/LString.h"
#include "base/strings/LVector.h"

class LPDFFile;

enum : int {
  kPDFKindColorSpace = 1,
  kPDFKindDictionary = 2,
  kPDFKindString = 3,
  kPDFKindArray = 4,
  kPDFKindReference = 5,
  kPDFKindReal = 6,
  kPDFKindInteger = 7,
  kPDFKindNull = 8,
  kPDFKindBoolean = 9,
  kPDFKindStream = 10,
  kPDFKindFont = 11,
  kPDFKindName = 13,
  kPDFKindKeyword = 14,
  kPDFKindProcedure = 15,
  kPDFKindPattern = 16,
};

class LPDFObject {
 public:
  LPDFObject() = default;
  LPDFObject(const LPDFObject&) = delete;
  LPDFObject& operator=(const LPDFObject&) = delete;
  virtual ~LPDFObject();

  virtual int GetKind() const = 0;
  // Sets the value from the text of the object's body; the valid flag tells whether it worked.
  // The base reads an indirect-object header and takes its numbers.
  virtual bool Parse(const uint8_t* text, uint64_t length);

  // The header (when there is one), then Parse on the body.
  bool ParseIndirect(const uint8_t* text, uint64_t length);
  // "n g obj" at the start: the numbers are taken and the header length returned; 0 otherwise.
  uint64_t ParseHeader(const uint8_t* text, uint64_t length);

  const char* GetError() const { return error.CStr(); }
  void SetError(const char* text) {
    if (text) error.AssignCString(text);
  }
  bool IsValid() const { return valid != 0; }
  int32_t GetRefCount() const { return refCount.load(); }

  LPDFObject* link = nullptr;
  std::atomic<int32_t> refCount{0};
  uint8_t valid = 0;
  int32_t objectNumber = -1;
  int32_t generation = 0;
  LStringLongTemplate<char> error;
};

// Reference counting. ReleaseRef destroys the object on the last release and always clears the
// slot; AssignRef stores src in dst with the references moved accordingly.
void AddRef(LPDFObject* object);
void ReleaseRef(LPDFObject** ref);
LPDFObject** AssignRef(LPDFObject** dst, LPDFObject** src);
void TakeFirstRef(LPDFObject* object);
template <class T>
void ReleaseRef(T** ref) {
  LPDFObject* object = *ref;
  ReleaseRef(&object);
  *ref = nullptr;
}

// One reference held for the lifetime of the holder.
template <class T>
class LPDFHolder {
 public:
  LPDFHolder() = default;
  // Takes a reference of its own (the first one for a fresh object).
  explicit LPDFHolder(T* object) : p(object) {
    if (p) TakeFirstRef(p);
  }
  // Takes over a reference the caller already holds (a getter's added reference).
  static LPDFHolder Adopt(T* object) {
    LPDFHolder h;
    h.p = object;
    return h;
  }
  LPDFHolder(const LPDFHolder&) = delete;
  LPDFHolder& operator=(const LPDFHolder&) = delete;
  LPDFHolder(LPDFHolder&& other) noexcept : p(other.p) { other.p = nullptr; }
  LPDFHolder& operator=(LPDFHolder&& other) noexcept {
    if (this != &other) {
      Reset();
      p = other.p;
      other.p = nullptr;
    }
    return *this;
  }
  ~LPDFHolder() { Reset(); }
  void Reset() { ReleaseRef(&p); }
  // Hands the reference to the caller.
  T* Release() {
    T* object = p;
    p = nullptr;
    return object;
  }
  T* Get() const { return p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
  // For the out parameters of getters; the held reference is dropped first.
  T** Out() {
    Reset();
    return &p;
  }

 private:
  T* p = nullptr;
};

class LPDFString : public LPDFObject {
 public:
  // An empty text in a 520-byte buffer.
  LPDFString();
  // A copy of a NUL-terminated text (valid); null or empty text: no buffer, not valid.
  explicit LPDFString(const char* text);
  ~LPDFString() override;

  int GetKind() const override { return kPDFKindString; }
  // A word: leading bytes up to 0x20 and one "/" skipped, then a run of bytes above 0x20.
  bool Parse(const uint8_t* text, uint64_t length) override;

  const char* GetText() const { return reinterpret_cast<const char*>(buffer); }
  const uint8_t* GetData() const { return buffer; }
  uint64_t GetLength() const { return length; }
  bool IsHex() const { return hex != 0; }

  // The bytes (hex digits decoded); nothing happens without a buffer.
  void GetBytes(LByteBuffer& out) const;
  // Hex digits decoded in place when their count is even.
  void DecodeHex();
  bool EqualsText(const char* text) const;
  bool Equals(const LPDFString& other) const;
  bool Less(const LPDFString& other) const;
  bool SetBytes(const void* bytes, uint64_t count, bool hexFlag);
  bool CopyFrom(const LPDFString& other);
  bool AppendChar(uint8_t byte);
  bool AppendBytes(const void* bytes, uint64_t count);
  bool AppendBytes(const char* text);
  bool Append(const LPDFString& other);
  bool Reserve(uint64_t newCapacity);
  // The bytes as text, cut at the first NUL byte.
  void GetTextString(LStringLongTemplate<char>& out) const;
  // A PDF text string (UTF-16 with a byte-order mark, UTF-8 with its mark, or plain bytes) as
  // UTF-8.
  void GetUnicodeText(LStringLongTemplate<char>& out) const;
  // At most 127 bytes and a NUL into out (128 bytes).
  void CopyText(char* out) const;

  uint8_t* buffer = nullptr;
  uint64_t capacity = 0;
  uint64_t length = 0;
  uint8_t hex = 0;

 private:
  bool Grow(uint64_t needed);
};

class LPDFName : public LPDFString {
 public:
  // Names are short and many (every dictionary key is one): no buffer until bytes arrive.
  LPDFName() : LPDFString(nullptr) {}
  explicit LPDFName(const char* text) : LPDFString(text) {}
  int GetKind() const override { return kPDFKindName; }
};

class LPDFInteger : public LPDFObject {
 public:
  LPDFInteger() = default;
  explicit LPDFInteger(int32_t v) : value(v), wide(v) { valid = 1; }
  // A number as written, which may lie outside 32 bits; value holds it clamped.
  static LPDFInteger* MakeWide(int64_t written);
  int GetKind() const override { return kPDFKindInteger; }
  // Decimal digits after leading blanks (no sign).
  bool Parse(const uint8_t* text, uint64_t length) override;
  int32_t value = 0;
  // The value as written (clamped to 64 bits): permission flags written as unsigned 32-bit
  // numbers, offsets beyond 2 GiB.
  int64_t wide = 0;
};

class LPDFReal : public LPDFObject {
 public:
  LPDFReal() = default;
  explicit LPDFReal(double v) : value(v) { valid = 1; }
  int GetKind() const override { return kPDFKindReal; }
  bool Parse(const uint8_t* text, uint64_t length) override;
  double value = 0;
};

class LPDFBoolean : public LPDFObject {
 public:
  explicit LPDFBoolean(bool v = false) : value(v ? 1 : 0) { valid = 1; }
  int GetKind() const override { return kPDFKindBoolean; }
  bool Parse(const uint8_t*, uint64_t) override { return valid != 0; }
  bool GetValue() const { return value != 0; }
  uint8_t value = 0;
};

class LPDFNull : public LPDFObject {
 public:
  int GetKind() const override { return kPDFKindNull; }
};

class LPDFArray : public LPDFObject {
 public:
  explicit LPDFArray(LPDFFile* owner = nullptr) : file(owner) {}
  ~LPDFArray() override;
  int GetKind() const override { return kPDFKindArray; }
  // A bracketed array; nothing without an owning file.
  bool Parse(const uint8_t* text, uint64_t length) override;

  uint64_t GetCount() const { return elements.size; }
  // Added reference, null outside the range.
  LPDFObject* GetAt(int64_t index) const;
  // Borrowed.
  LPDFObject* GetAtNoRef(int64_t index) const;
  bool GetNumberAt(int64_t index, double* out) const;
  bool GetIntAt(int64_t index, int* out) const;
  bool GetBoolAt(int64_t index, bool* out) const;
  // Appends *object with an added reference; false when memory ran out (nothing appended).
  bool Append(LPDFObject** object);
  bool Append(LPDFObject* object) { return Append(&object); }
  void TakeElementsFrom(LPDFArray& other);
  void Clear();

  LVector<LPDFObject*> elements;
  LPDFFile* file = nullptr;
};

struct LPDFValueHolder {
  uint64_t zero = 0;
  int32_t kind = 0;
  LPDFObject* value = nullptr;  // one reference
};

struct LPDFDictionaryEntry {
  LPDFDictionaryEntry* next = nullptr;
  LPDFName key;
  LPDFValueHolder* holder = nullptr;
};

class LPDFStream;

class LPDFDictionary : public LPDFObject {
 public:
  explicit LPDFDictionary(LPDFFile* owner = nullptr) : file(owner) {}
  ~LPDFDictionary() override;
  int GetKind() const override { return kPDFKindDictionary; }
  // Replaces the entries by a "<<" ... ">>" dictionary; nothing without an owning file.
  bool Parse(const uint8_t* text, uint64_t length) override;

  // Added reference to the value, looked up here and then along the parent chain.
  bool Get(LPDFObject** out, const char* key) const;
  // Borrowed value (null for a missing key or a null value).
  LPDFObject* GetNoRef(const char* key) const;
  bool FindEntry(const char* key, LPDFValueHolder** out) const;
  bool HasKey(const char* key) const;
  bool ContainsLocal(const char* key) const;
  LPDFArray* GetArrayNoRef(const char* key) const;
  // Takes ownership of the holder (freed at once when memory for the entry ran out).
  bool SetEntry(const char* key, LPDFValueHolder* holder);
  bool SetEntry(const char* key, uint64_t keyLength, LPDFValueHolder* holder);
  bool SetValue(const char* key, LPDFObject* value);
  void RemoveKey(const char* key);
  void Clear();
  uint64_t GetEntryCount() const;
  // Added reference or null.
  LPDFDictionary* GetParent() const;
  // Refused (false) when the new parent's chain leads back to this dictionary.
  bool SetParent(LPDFDictionary** parent);

  bool GetNumber(const char* key, double* out) const;
  bool GetInt(const char* key, int* out) const;
  bool GetBool(const char* key, bool* out) const;
  bool GetNumberArray(double* out, uint64_t n, const char* key) const;
  bool GetName(const char* key, LPDFString& out) const;
  bool GetRect(double out[4], const char* key) const;
  // The four numbers of a rectangle array as written (not normalised); an entry that is not a
  // finite number reads as 0. False when the entry is not an array of four.
  bool GetRectAsWritten(double out[4], const char* key) const;
  bool GetMatrix(double out[16], const char* key) const;

  LPDFDictionaryEntry* entries = nullptr;
  LPDFDictionary* parent = nullptr;
  LPDFFile* file = nullptr;

 private:
  LPDFDictionaryEntry* FindLocal(const char* key, uint64_t keyLength) const;
  // Past a few dozen keys a hash of the entries keeps look-ups (and so parsing a dictionary with
  // a huge number of keys) from turning quadratic; small dictionaries keep the plain list.
  void HashEntry(LPDFDictionaryEntry* entry);
  void RebuildHash(uint64_t capacity);
  void FreeHash();
  LPDFDictionaryEntry** hashSlots = nullptr;
  uint64_t hashCapacity = 0;
  uint64_t entryCount = 0;
  const LPDFDictionaryEntry* FindInChain(const char* key) const;
};

struct LPDFObjectId {
  LPDFObjectId* next = nullptr;
  int32_t number = 0;
  int32_t generation = 0;
  LPDFObjectId() = default;
  LPDFObjectId(int32_t n, int32_t g) : number(n), generation(g) {}
  explicit LPDFObjectId(const LPDFObject& object)
      : number(object.objectNumber), generation(object.generation) {}
  bool operator==(const LPDFObjectId& other) const {
    return number == other.number && generation == other.generation;
  }
  bool IsUsableForDecryption() const { return number >= 1 && generation >= 0; }
};

class LPDFReference : public LPDFObject {
 public:
  explicit LPDFReference(LPDFFile* owner = nullptr) : file(owner) {}
  explicit LPDFReference(const LPDFObjectId& id) {
    objectNumber = id.number;
    generation = id.generation;
    valid = 1;
  }
  LPDFReference(const LPDFReference& other) : LPDFObject(), file(other.file) {
    objectNumber = other.objectNumber;
    generation = other.generation;
    valid = other.valid;
  }
  LPDFReference(LPDFFile* owner, int32_t number, int32_t gen) : file(owner) {
    objectNumber = number;
    generation = gen;
    valid = 1;
  }
  int GetKind() const override { return kPDFKindReference; }
  // "n g R".
  bool Parse(const uint8_t* text, uint64_t length) override;

  // New objects with count 0 (or null).
  LPDFObject* Resolve() const;
  LPDFDictionary* ResolveDictionary() const;
  LPDFArray* ResolveArray() const;
  LPDFString* ResolveWord() const;
  LPDFInteger* ResolveInteger() const;
  LPDFReal* ResolveReal() const;
  LPDFStream* LoadStream() const;

  LPDFFile* file = nullptr;
};

class LPDFStream : public LPDFObject {
 public:
  explicit LPDFStream(LPDFFile* owner = nullptr) : file(owner) {}
  // Holding the dictionary, with the raw bytes moved in and the loaded flag set.
  LPDFStream(LPDFFile* owner, LPDFDictionary* dictionary, LByteBuffer& raw);
  ~LPDFStream() override;
  int GetKind() const override { return kPDFKindStream; }
  // The dictionary, then the data after it, decoded unless the stream is an image.
  bool Parse(const uint8_t* text, uint64_t length) override { return LoadFromBytes(text, length); }

  bool LoadFromBytes(const uint8_t* text, uint64_t length);
  // Copies the bytes between "stream" and "endstream" of the text that follows the dictionary.
  bool ReadStreamBytes(const uint8_t* text, uint64_t length);
  bool SetData(LPDFDictionary* dictionary, const uint8_t* bytes, uint64_t count);
  bool DecodeFilters();
  void ReleaseDecodedData();
  bool SetRawData(LByteBuffer& raw);
  LPDFDictionary** GetDictionary() { return &dictionary; }
  void GetType(char* out) const;
  void GetSubtype(char* out) const;
  bool IsStandardFilter() const;

  const uint8_t* GetDecodedData() const { return decoded.data.Get(); }
  uint64_t GetDecodedLength() const { return decoded.length; }
  const uint8_t* GetRawData() const { return raw.data.Get(); }
  uint64_t GetRawLength() const { return raw.length; }
  bool IsLoaded() const { return loaded != 0; }

  LByteBuffer decoded;
  uint8_t loaded = 0;
  LPDFDictionary* dictionary = nullptr;
  LByteBuffer raw;
  LPDFFile* file = nullptr;
  uint8_t decodedFlag = 0;
};

class LPDFObjectStream : public LPDFStream {
 public:
  explicit LPDFObjectStream(LPDFFile* owner = nullptr) : LPDFStream(owner) {}
  // The stream, then its table of object offsets.
  bool Parse(const uint8_t* text, uint64_t length) override;
  void BuildObjectTable();
  int32_t GetObjectCount() const { return objectCount < 0 ? 0 : objectCount; }
  // The bytes of object index, or null.
  const uint8_t* GetObjectData(uint64_t index, uint64_t* length) const;
  // The bytes of the object the stream's own table lists under number: at index hint when the
  // table agrees, else wherever the table has it; null when it does not list the number.
  const uint8_t* GetObjectDataFor(int32_t number, int64_t hint, uint64_t* length);

  int32_t objectCount = 0;
  int32_t first = 0;
  LVector<uint32_t> offsets;
  LVector<int32_t> numbers;  // the object number of each table entry

 private:
  // (number, index) pairs sorted by number, made when a look-up by number first needs it.
  LVector<uint64_t> byNumber;
};
