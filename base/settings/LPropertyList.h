// Property lists: a tree of values (texts, numbers, booleans, dates, data, arrays, dictionaries)
// read from and written to the XML property-list format, with the small helpers the rest of
// the system uses on them. Values made by a New/Make/Load/Copy call belong to the caller (held
// in an LPlistHolder); values found by a lookup belong to their container.
#pragma once

#include <cstdint>

#include "base/strings/LPtr.h"
#include "base/strings/LString.h"
#include "base/strings/LVector.h"

enum LPlistKind : uint8_t {
  kPlistString,
  kPlistInteger,
  kPlistReal,
  kPlistBoolean,
  kPlistDate,  // kept as its ISO 8601 text
  kPlistData,
  kPlistArray,
  kPlistDictionary,
};

class LPlistValue;

struct LPlistEntry {
  LStringLongTemplate<char> key;
  LPlistValue* value = nullptr;  // owned by the dictionary
};

class LPlistValue {
 public:
  explicit LPlistValue(LPlistKind valueKind) : kind(valueKind) {}
  ~LPlistValue();
  LPlistValue(const LPlistValue&) = delete;
  LPlistValue& operator=(const LPlistValue&) = delete;

  // A deep copy; null when memory ran out.
  LPlistValue* Copy() const;

  // Dictionaries keep their keys in ascending byte order.
  LPlistValue* Get(const char* key) const;
  // Takes the value (freed when it cannot be stored); replaces an equal key's value.
  bool Set(const char* key, LPlistValue* value);
  bool SetString(const char* key, const char* value);
  // True when the key was there.
  bool Remove(const char* key);
  // Arrays: takes the value (freed when it cannot be stored).
  bool Add(LPlistValue* value);
  // Entries of a dictionary or items of an array.
  uint64_t Count() const { return kind == kPlistArray ? items.size : entries.size; }

  LPlistKind kind;
  LStringLongTemplate<char> text;  // string, date text, data bytes
  int64_t integer = 0;
  double real = 0;
  bool boolean = false;
  LVector<LPlistEntry> entries;  // dictionaries
  LVector<LPlistValue*> items;   // arrays

 private:
  // The first index whose key is not below the key.
  uint64_t LowerBound(const char* key) const;
};

using LPlistHolder = LPtr<LPlistValue>;

// Null when memory ran out.
LPlistValue* NewPlistString(const char* text);
LPlistValue* NewPlistInteger(int64_t value);
LPlistValue* NewPlistReal(double value);
LPlistValue* NewPlistBoolean(bool value);
LPlistValue* NewPlistContainer(LPlistKind kind);

// Numbers as property lists and settings hold them: '.' as the decimal separator in every
// locale. A real is written in the fewest digits (15 to 17) that read back the same number.
void FormatPlistReal(double value, char* out, uint64_t size);
double ParseDecimalDouble(const char* text, char** end);

// The XML property-list text of the value, appended to out (numbers with '.' in every locale).
void WritePropertyListXml(const LPlistValue& root, LStringLongTemplate<char>& out);
// The value of an XML property list; null for a text that is not one (syntax errors, unknown
// elements, a key without value, nesting deeper than the XML reader allows).
LPlistValue* ParsePropertyListXml(const char* text);
// What a damaged XML property list (cut short, or with something unreadable in it) still holds:
// the dictionary of every key of its top-level dictionary whose value was read whole and
// parses; null when it holds no such dictionary at all.
LPlistValue* SalvagePropertyListXml(const char* text);

// Serialises the list and replaces the file with it in one step; true when written.
bool WritePropertyListFile(const LPlistValue* list, const char* path);
// Releases what the holder held, then loads the file; false when it cannot be read or parsed.
bool LoadPropertyListFile(LPlistHolder& holder, const char* path);
// On success (the file holds a dictionary) the holder gets a copy it may change; otherwise
// false with the holder unchanged.
bool LoadPropertyListMutable(LPlistHolder& holder, const char* path);
bool DictionaryContainsKey(const LPlistValue* dictionary, const char* key);
// False when the key is absent; otherwise the value (still the dictionary's).
bool DictionaryGetValue(const LPlistValue* dictionary, const char* key, const LPlistValue** value);
bool MakeCFNumber(int32_t value, LPlistHolder& number);
// False when the text cannot be converted (null); ill-formed UTF-8 keeps its well-formed start.
bool MakeCFString(const char* text, LPlistHolder& string);
bool MakeCFString(const LStringLongTemplate<char>& text, LPlistHolder& string);
bool MakeMutableDictionaryCopy(const LPlistValue* dictionary, LPlistHolder& copy);
// A string value's text into out; another kind gives false with out unchanged; a failed copy
// empties out and gives false.
bool CFValueToLongString(LStringLongTemplate<char>& out, const LPlistValue* value);
// The same into 260 bytes, cut at 259.
bool CFValueToShortString(char* out, const LPlistValue* value);
