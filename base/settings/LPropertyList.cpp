/*
 * Converts trees of property-list values to XML text and back, and loads, saves, copies and edits
 * them. Reading goes from text through XML nodes to ConvertNode, which builds the tree
 * recursively; writing walks the tree in WriteValue. The strict parser gives up at the first thing
 * it cannot convert, while the salvaging one keeps the top-level pairs that were read whole.
 * Containers own their values, and Set and Add take over the value they are given even when they
 * fail. Dictionary entries stay sorted by key, which the binary search in LowerBound depends on.
 */
#include "base/settings/LPropertyList.h"

#include <errno.h>
#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "base/files/LTextFile.h"
#include "base/settings/LBase64.h"
#include "base/settings/LXmlNode.h"
#include "base/strings/LClassicLocale.h"
#include "base/strings/LStringBridge.h"
#include "base/strings/LUnicode.h"

namespace {

const char kPlistHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

inline void Put(LStringLongTemplate<char>& out, const char* text) {
  AppendToLongStringSink(out, text, strlen(text));
}

void PutTabs(LStringLongTemplate<char>& out, int count) {
  for (int i = 0; i < count; ++i) AppendToLongStringSink(out, "\t", 1);
}

// Control characters are written as references, so that CR and the like read back unchanged.
void PutEscaped(LStringLongTemplate<char>& out, const char* text, uint64_t length) {
  AppendXmlEscaped(out, text, length, true);
}

}  // namespace

// Writes the shortest of 15, 16 or 17 significant digits that reads back as the same double; 17
// are enough for a finite one. 0.1 stops at 15 digits, while 0.1 + 0.2 needs 17 and becomes
// 0.30000000000000004. The size must not be 0, since size - 1 would wrap.
void FormatPlistReal(double value, char* out, uint64_t size) {
  // NaN compares unequal even to itself, so the read-back test below could not accept it.
  if (std::isnan(value)) {
    CopyStringBounded(out, size, "nan");
    return;
  }
  if (std::isinf(value)) {
    CopyStringBounded(out, size, value > 0 ? "+infinity" : "-infinity");
    return;
  }
  for (int precision = 15; precision <= 17; ++precision) {
    FormatIntoBuffer(out, 0, size - 1, "%.*g", precision, value);
    if (strtod_l(out, nullptr, ClassicLocale()) == value) return;
  }
}

double ParseDecimalDouble(const char* text, char** end) { return ParseClassicDouble(text, end); }

namespace {

// Appends one value and, by recursion, what it contains; depth is the number of tabs before it. A
// dictionary's keys come out in sorted order, so the order in which they were set leaves no trace
// in the text.
void WriteValue(const LPlistValue& value, LStringLongTemplate<char>& out, int depth) {
  PutTabs(out, depth);
  // Roomy enough for the longest integer line: 20 characters of number, 19 of tags and the newline
  // make 40.
  char number[64];
  switch (value.kind) {
    case kPlistString:
    case kPlistDate: {
      const char* tag = value.kind == kPlistString ? "string" : "date";
      FormatIntoBuffer(number, 0, sizeof number - 1, "<%s>", tag);
      Put(out, number);
      PutEscaped(out, value.text.CStr(), value.text.Length());
      FormatIntoBuffer(number, 0, sizeof number - 1, "</%s>\n", tag);
      Put(out, number);
      return;
    }
    case kPlistInteger:
      FormatIntoBuffer(number, 0, sizeof number - 1, "<integer>%lld</integer>\n",
                       static_cast<long long>(value.integer));
      Put(out, number);
      return;
    case kPlistReal:
      Put(out, "<real>");
      FormatPlistReal(value.real, number, sizeof number);
      Put(out, number);
      Put(out, "</real>\n");
      return;
    case kPlistBoolean:
      Put(out, value.boolean ? "<true/>\n" : "<false/>\n");
      return;
    case kPlistData: {
      LStringLongTemplate<char> encoded;
      // The text member holds raw bytes here, which may include NULs, so its stored length is
      // passed on. Base64 digits need no XML escaping.
      EncodeBase64(value.text.CStr(), value.text.Length(), encoded, kBase64NoLineBreaks);
      Put(out, "<data>");
      Put(out, encoded.CStr());
      Put(out, "</data>\n");
      return;
    }
    case kPlistArray:
      // ConvertNode reads this short form as a container without children.
      if (value.items.size == 0) {
        Put(out, "<array/>\n");
        return;
      }
      Put(out, "<array>\n");
      for (const LPlistValue* item : value.items) WriteValue(*item, out, depth + 1);
      PutTabs(out, depth);
      Put(out, "</array>\n");
      return;
    case kPlistDictionary:
      if (value.entries.size == 0) {
        Put(out, "<dict/>\n");
        return;
      }
      Put(out, "<dict>\n");
      for (const LPlistEntry& entry : value.entries) {
        PutTabs(out, depth + 1);
        Put(out, "<key>");
        PutEscaped(out, entry.key.CStr(), entry.key.Length());
        Put(out, "</key>\n");
        WriteValue(*entry.value, out, depth + 1);
      }
      PutTabs(out, depth);
      Put(out, "</dict>\n");
      return;
  }
}

// The character data of an element: its text children and CDATA sections, comments skipped;
// false when it holds an element.
bool ElementText(const LXmlNode& node, LStringLongTemplate<char>& out) {
  out.Clear();
  for (const LXmlNode* child = node.children; child; child = child->next) {
    // A node without a name is plain text. Pieces on both sides of a comment are joined, so "a", a
    // comment and "b" give "ab".
    if (!child->name) {
      out.Append(child->text);
    } else if (strcmp(child->name, "![CDATA[") == 0) {
      out.Append(child->GetText());
    } else if (strcmp(child->name, "!--") != 0) {
      return false;
    }
  }
  return true;
}

bool IsBlank(const char* text) {
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  return true;
}

// The next element child from *cursor on, skipping blank text and comments; false at the end,
// and *bad set when something else stood in the way.
const LXmlNode* NextElement(const LXmlNode*& cursor, bool& bad) {
  // The cursor is left after the element returned, so repeated calls walk the siblings. Bad is
  // only ever set here, not cleared: callers start it at false and test it once the walk has
  // ended, because null alone does not tell the end from stray text.
  for (; cursor; cursor = cursor->next) {
    const LXmlNode* node = cursor;
    if (!node->name) {
      if (!IsBlank(node->text)) bad = true;
      if (bad) return nullptr;
      continue;
    }
    if (node->name[0] == '!' || node->name[0] == '?') continue;
    cursor = cursor->next;
    return node;
  }
  return nullptr;
}

// Builds a new tree that the caller owns, or returns null. A single unreadable value makes its
// container null as well, and so on up to the root. The nodes are only read, and the recursion
// goes as deep as the elements nest.
LPlistValue* ConvertNode(const LXmlNode& node) {
  const char* tag = node.name;
  LStringLongTemplate<char> text;
  if (strcmp(tag, "dict") == 0 || strcmp(tag, "array") == 0) {
    const bool dictionary = tag[0] == 'd';
    // The holder frees the half-built container on the early returns below.
    LPlistHolder container(NewPlistContainer(dictionary ? kPlistDictionary : kPlistArray));
    if (!container) return nullptr;
    bool bad = false;
    const LXmlNode* cursor = node.children;
    while (const LXmlNode* child = NextElement(cursor, bad)) {
      if (dictionary) {
        // Children must alternate between key and value. The recursive call has its own text, so
        // the key is still intact when Set copies it; a repeated key replaces the earlier value.
        if (strcmp(child->name, "key") != 0 || !ElementText(*child, text)) return nullptr;
        const LXmlNode* valueNode = NextElement(cursor, bad);
        if (!valueNode) return nullptr;
        LPlistValue* value = ConvertNode(*valueNode);
        // No delete is needed on failure: Set has already freed the value.
        if (!value || !container->Set(text.CStr(), value)) return nullptr;
      } else {
        LPlistValue* value = ConvertNode(*child);
        if (!value || !container->Add(value)) return nullptr;
      }
    }
    // The loop also ends at stray text between elements, which makes the whole container
    // unreadable.
    return bad ? nullptr : container.Release();
  }
  // Answered before the text is looked at, so content inside these elements is ignored.
  if (strcmp(tag, "true") == 0 || strcmp(tag, "false") == 0) return NewPlistBoolean(tag[0] == 't');
  if (!ElementText(node, text)) return nullptr;
  if (strcmp(tag, "string") == 0 || strcmp(tag, "date") == 0) {
    LPlistValue* value = new (std::nothrow) LPlistValue(tag[0] == 's' ? kPlistString : kPlistDate);
    // An element without text leaves the new value's text as constructed.
    if (value && text.data) value->text = std::move(text);
    return value;
  }
  if (strcmp(tag, "integer") == 0) {
    const char* start = text.CStr();
    // Decimal, leading zeros included ("010" is ten); "0x" marks hexadecimal.
    const char* digits = start;
    while (*digits == ' ' || *digits == '\t' || *digits == '\n') ++digits;
    // The sign is stepped over only to look for the prefix; the conversion starts from the
    // beginning again. "-0x10" is therefore seen as hexadecimal and gives -16.
    if (*digits == '+' || *digits == '-') ++digits;
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long long number = strtoll(start, &end, hex ? 16 : 10);
    // Refuses text without digits, with something other than blanks after the number ("12a"), or
    // outside 64 bits, where strtoll would return the nearest limit.
    if (end == start || !IsBlank(end) || errno == ERANGE) return nullptr;
    return NewPlistInteger(number);
  }
  if (strcmp(tag, "real") == 0) {
    const char* start = text.CStr();
    while (*start == ' ' || *start == '\t' || *start == '\n') ++start;
    double number;
    // Covers the spellings FormatPlistReal writes, and the one without a sign.
    if (strcmp(start, "+infinity") == 0 || strcmp(start, "infinity") == 0) {
      number = HUGE_VAL;
    } else if (strcmp(start, "-infinity") == 0) {
      number = -HUGE_VAL;
    } else {
      char* end = nullptr;
      number = ParseDecimalDouble(start, &end);
      if (end == start || !IsBlank(end)) return nullptr;
    }
    return NewPlistReal(number);
  }
  if (strcmp(tag, "data") == 0) {
    LByteBuffer bytes;
    if (!DecodeBase64(text.CStr(), text.Length(), bytes)) return nullptr;
    LPlistValue* value = new (std::nothrow) LPlistValue(kPlistData);
    // Empty data is valid and stays an empty text; only a failed copy of actual bytes gives null.
    if (value && bytes.length &&
        !value->text.AssignSubstring(reinterpret_cast<const char*>(bytes.data.Get()), bytes.length,
                                     0, bytes.length)) {
      delete value;
      return nullptr;
    }
    return value;
  }
  // An unknown element name is an error, not something to skip.
  return nullptr;
}

}  // namespace

// ---- Values ----------------------------------------------------------------------------------

LPlistValue::~LPlistValue() {
  // Deleting the root frees the whole tree, so pointers obtained from Get die with it.
  for (LPlistEntry& entry : entries) delete entry.value;
  for (LPlistValue* item : items) delete item;
}

// Makes a deep copy that shares nothing with this tree. If memory runs out at some level the
// result is null, and the holders free what was built so far.
LPlistValue* LPlistValue::Copy() const {
  LPlistHolder copy(new (std::nothrow) LPlistValue(kind));
  if (!copy) return nullptr;
  copy->integer = integer;
  copy->real = real;
  copy->boolean = boolean;
  if (text.data && !copy->text.CopyFrom(text)) return nullptr;
  // Room for both lists is reserved first, which is why the results of the Adds below are not
  // checked.
  if (!copy->entries.SetCapacity(entries.size) || !copy->items.SetCapacity(items.size))
    return nullptr;
  for (const LPlistEntry& entry : entries) {
    LPlistEntry added;
    if (!added.key.CopyFrom(entry.key) || !(added.value = entry.value->Copy())) return nullptr;
    // Appending in the source's order keeps the copy sorted without searching for each key's
    // place.
    copy->entries.Add(LPlistEntry());
    copy->entries[copy->entries.size - 1] = std::move(added);
  }
  for (const LPlistValue* item : items) {
    LPlistValue* added = item->Copy();
    if (!added) return nullptr;
    copy->items.Add(added);
  }
  return copy.Release();
}

// Returns the index of the first entry whose key is not less than the given one, or the entry
// count when there is none. With keys a, c, e, looking for "d" tests c, then e, and gives 2, the
// place where d belongs. The order is strcmp's, so case matters: "B" comes before "a".
uint64_t LPlistValue::LowerBound(const char* key) const {
  uint64_t low = 0, high = entries.size;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    if (strcmp(entries[middle].key.CStr(), key) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// The value found still belongs to the dictionary; the pointer is good until that key is set again
// or removed, or the dictionary is destroyed.
LPlistValue* LPlistValue::Get(const char* key) const {
  if (kind != kPlistDictionary || !key) return nullptr;
  const uint64_t at = LowerBound(key);
  return at < entries.size && strcmp(entries[at].key.CStr(), key) == 0 ? entries[at].value
                                                                       : nullptr;
}

// Owns the value from the call on, whether it returns true or false, so callers must not free it
// or pass one that already sits in a tree. The key is copied.
bool LPlistValue::Set(const char* key, LPlistValue* value) {
  if (kind != kPlistDictionary || !key || !value) {
    delete value;
    return false;
  }
  const uint64_t at = LowerBound(key);
  if (at < entries.size && strcmp(entries[at].key.CStr(), key) == 0) {
    // Pointers to the old value that Get handed out become invalid here.
    delete entries[at].value;
    entries[at].value = value;
    return true;
  }
  LPlistEntry added;
  // The key is copied before the list grows, so if that copy fails the dictionary is unchanged.
  if (!added.key.AssignCString(key) || !entries.SetSize(entries.size + 1)) {
    delete value;
    return false;
  }
  // Moves from the end downwards so that no entry is overwritten before it has been moved. Putting
  // d into a, c, e moves e from slot 2 to slot 3, and d takes slot 2.
  for (uint64_t i = entries.size - 1; i > at; --i) entries[i] = std::move(entries[i - 1]);
  added.value = value;
  entries[at] = std::move(added);
  return true;
}

// A null value is stored as an empty string; it does not remove the key.
bool LPlistValue::SetString(const char* key, const char* value) {
  LPlistValue* text = NewPlistString(value);
  return text && Set(key, text);
}

// Returns true only if the key was there. The order of the remaining entries is kept, as
// LowerBound needs.
bool LPlistValue::Remove(const char* key) {
  if (kind != kPlistDictionary || !key) return false;
  const uint64_t at = LowerBound(key);
  if (at >= entries.size || strcmp(entries[at].key.CStr(), key) != 0) return false;
  delete entries[at].value;
  entries.RemoveAt(at);
  // The slot past the end keeps a stale copy; clear it so nothing can reach it.
  entries.data[entries.size] = LPlistEntry();
  return true;
}

// Takes ownership in the same way as Set: a value that cannot be added is freed.
bool LPlistValue::Add(LPlistValue* value) {
  if (kind != kPlistArray || !value || !items.Add(value)) {
    delete value;
    return false;
  }
  return true;
}

// Null and empty text both give an empty string value, so a null result means failure, not missing
// text.
LPlistValue* NewPlistString(const char* text) {
  LPlistValue* value = new (std::nothrow) LPlistValue(kPlistString);
  if (value && text && text[0] && !value->text.AssignCString(text)) {
    delete value;
    return nullptr;
  }
  return value;
}

LPlistValue* NewPlistInteger(int64_t number) {
  LPlistValue* value = new (std::nothrow) LPlistValue(kPlistInteger);
  if (value) value->integer = number;
  return value;
}

LPlistValue* NewPlistReal(double number) {
  LPlistValue* value = new (std::nothrow) LPlistValue(kPlistReal);
  if (value) value->real = number;
  return value;
}

LPlistValue* NewPlistBoolean(bool flag) {
  LPlistValue* value = new (std::nothrow) LPlistValue(kPlistBoolean);
  if (value) value->boolean = flag;
  return value;
}

LPlistValue* NewPlistContainer(LPlistKind kind) { return new (std::nothrow) LPlistValue(kind); }

// ---- XML form --------------------------------------------------------------------------------

void WritePropertyListXml(const LPlistValue& root, LStringLongTemplate<char>& out) {
  // The text is appended: what out already holds stays in front of the header.
  Put(out, kPlistHeader);
  WriteValue(root, out, 0);
  Put(out, "</plist>\n");
}

// Accepts exactly one root value, inside a plist element or bare, and returns a tree the caller
// owns. Null covers malformed XML as well as values that do not convert.
LPlistValue* ParsePropertyListXml(const char* text) {
  LXmlNode document;
  char error[kShortStringSize];
  // Both signals must be clean: a zero result with a message in error is refused too.
  if (ParseXmlText(document, text, nullptr, error) != 0 || error[0]) return nullptr;
  bool bad = false;
  const LXmlNode* cursor = document.children;
  const LXmlNode* root = NextElement(cursor, bad);
  // The second call must find nothing: another element, or stray text that sets bad, makes the
  // document invalid.
  if (!root || NextElement(cursor, bad) || bad) return nullptr;
  if (strcmp(root->name, "plist") == 0) {
    cursor = root->children;
    root = NextElement(cursor, bad);
    if (!root || NextElement(cursor, bad) || bad) return nullptr;
  }
  return ConvertNode(*root);
}

namespace {

// An element read to its end, and so every element within it: one broken off inside would have
// left its container open too, but an input cut short leaves open every level it was in.
bool ReadWhole(const LXmlNode& node) {
  if (!node.closed) return false;
  for (const LXmlNode* child = node.children; child; child = child->next) {
    if (child->name && child->name[0] != '!' && child->name[0] != '?' && !ReadWhole(*child))
      return false;
  }
  return true;
}

}  // namespace

// Rescues what it can from damaged text. Only pairs directly in the top-level dictionary are
// judged one by one: a nested container that was cut off is dropped entirely, not kept in part.
// Null means that no dictionary was found, the parser reported failure, or memory ran out; a
// dictionary without usable pairs comes back empty.
LPlistValue* SalvagePropertyListXml(const char* text) {
  LXmlNode document;
  if (ParseXmlText(document, text, nullptr, nullptr) != 0) return nullptr;
  // The top-level dictionary, in <plist> or bare, whether or not its end was read.
  const LXmlNode* root = nullptr;
  for (const LXmlNode* node = document.children; node && !root; node = node->next) {
    if (!node->name) continue;
    if (strcmp(node->name, "dict") == 0) root = node;
    if (strcmp(node->name, "plist") == 0) root = node->FindChildElement("dict");
  }
  if (!root) return nullptr;
  LPlistHolder dictionary(NewPlistContainer(kPlistDictionary));
  if (!dictionary) return nullptr;
  LStringLongTemplate<char> key;
  bool keyRead = false;
  // A key goes with the element after it; anything unreadable between pairs is passed over.
  for (const LXmlNode* node = root->children; node; node = node->next) {
    if (!node->name || node->name[0] == '!' || node->name[0] == '?') continue;
    if (strcmp(node->name, "key") == 0) {
      // If the input ends inside the second value, after a first complete pair, the first pair is
      // kept and the second key is dropped with its value. Of two keys in a row, the later one
      // counts.
      keyRead = ReadWhole(*node) && ElementText(*node, key);
      continue;
    }
    if (!keyRead) continue;
    // Used up even if the value turns out to be unreadable, so that a later element is not stored
    // under this key.
    keyRead = false;
    LPlistValue* value = ReadWhole(*node) ? ConvertNode(*node) : nullptr;
    // The container is a dictionary and neither argument is null, so Set can fail here only for
    // want of memory.
    if (value && !dictionary->Set(key.CStr(), value)) return nullptr;
  }
  return dictionary.Release();
}

// ---- Helpers ---------------------------------------------------------------------------------

bool WritePropertyListFile(const LPlistValue* list, const char* path) {
  if (!list || !path || !path[0]) return false;
  LStringLongTemplate<char> text;
  WritePropertyListXml(*list, text);
  return WriteTextFileLocked(path, text);
}

// The holder is emptied first, so after a failure it does not keep its earlier tree. The root may
// be of a kind other than a dictionary; callers that need one must check.
bool LoadPropertyListFile(LPlistHolder& holder, const char* path) {
  holder.Reset();
  LStringLongTemplate<char> text;
  if (!path || !path[0] || !ReadTextFile(path, text)) return false;
  holder.Reset(ParsePropertyListXml(text.CStr()));
  return !holder.IsNull();
}

// Loads into a local holder, so on failure, or when the root is not a dictionary, the caller's
// holder keeps what it had.
bool LoadPropertyListMutable(LPlistHolder& holder, const char* path) {
  LPlistHolder loaded;
  if (!LoadPropertyListFile(loaded, path) || loaded->kind != kPlistDictionary) return false;
  // What was loaded is already this caller's own tree: it serves as the copy.
  holder = std::move(loaded);
  return true;
}

bool DictionaryContainsKey(const LPlistValue* dictionary, const char* key) {
  return dictionary && dictionary->Get(key) != nullptr;
}

// The value returned is borrowed from the dictionary. A null value pointer just asks whether the
// key exists, and when the key is missing *value is not written.
bool DictionaryGetValue(const LPlistValue* dictionary, const char* key, const LPlistValue** value) {
  const LPlistValue* found = dictionary ? dictionary->Get(key) : nullptr;
  if (!found) return false;
  if (value) *value = found;
  return true;
}

bool MakeCFNumber(int32_t value, LPlistHolder& number) {
  number.Reset(NewPlistInteger(value));
  return !number.IsNull();
}

// The text passes through the platform string first; if that conversion fails, the holder is left
// alone.
bool MakeCFString(const char* text, LPlistHolder& string) {
  LPlatformString platform;
  if (!SetCFStringFromUTF8(platform, text)) return false;
  string.Reset(NewPlistString(platform.Utf8()));
  return !string.IsNull();
}

bool MakeCFString(const LStringLongTemplate<char>& text, LPlistHolder& string) {
  return MakeCFString(text.CStr(), string);
}

bool MakeMutableDictionaryCopy(const LPlistValue* dictionary, LPlistHolder& copy) {
  if (!dictionary || dictionary->kind != kPlistDictionary) return false;
  // The copy is complete before the holder lets go of its old tree, so a failure leaves that tree
  // in place.
  LPlistValue* made = dictionary->Copy();
  if (!made) return false;
  copy.Reset(made);
  return true;
}

// Dates and data are refused although they also use the text member. A refusal leaves out
// untouched, while a failed copy clears it.
bool CFValueToLongString(LStringLongTemplate<char>& out, const LPlistValue* value) {
  if (!value || value->kind != kPlistString) return false;
  if (!out.AssignCString(value->text.CStr())) {
    out.Clear();
    return false;
  }
  return true;
}

// The buffer must have room for kShortStringSize characters. It is left untouched if the value is
// not a string, and becomes empty if the intermediate copy fails.
bool CFValueToShortString(char* out, const LPlistValue* value) {
  if (!out || !value || value->kind != kPlistString) return false;
  LStringLongTemplate<char> text;
  const bool ok = CFValueToLongString(text, value);
  CopyStringBounded(out, kShortStringSize, ok ? text.CStr() : "");
  return ok;
}
