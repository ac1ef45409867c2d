/*
 * Decides whether marked content shows, from the group lists read once when the object is built.
 * The constructor fills two sorted lists of object numbers, GroupOn looks a number up in one of
 * them, and IsVisible combines those answers through a visibility expression or a counting policy.
 * Missing or unreadable input generally leads to visible, so malformed optional content does not
 * hide a page's content.
 */
#include "pdf/content/LPDFOptionalContent.h"

#include <algorithm>

#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/core/LPDFValues.h"

namespace {

// Expressions nest no deeper than this; deeper ones read as visible.
constexpr int kDeepestExpression = 16;
// Groups read from one ON or OFF array at most.
constexpr uint64_t kMostListed = 1 << 16;

// A dictionary entry or array element as a dictionary or array (held), whether written in place
// or referred to.
template <class T>
LPDFHolder<T> Held(LPDFObject* value, int kind, T* (LPDFReference::*resolve)() const) {
  if (value && value->GetKind() == kPDFKindReference)
    return LPDFHolder<T>((static_cast<LPDFReference*>(value)->*resolve)());
  if (value && value->GetKind() == kind) {
    // An object written in place belongs to its container, so a reference is added for the holder
    // to take over.
    AddRef(value);
    return LPDFHolder<T>::Adopt(static_cast<T*>(value));
  }
  return LPDFHolder<T>();
}
LPDFHolder<LPDFDictionary> DictionaryOf(LPDFObject* value) {
  return Held<LPDFDictionary>(value, kPDFKindDictionary, &LPDFReference::ResolveDictionary);
}
LPDFHolder<LPDFArray> ArrayOf(LPDFObject* value) {
  return Held<LPDFArray>(value, kPDFKindArray, &LPDFReference::ResolveArray);
}

// Groups are named by reference; a group written in place has no number and matches none.
int32_t GroupNumber(LPDFObject* value) {
  return value && value->GetKind() == kPDFKindReference ? value->objectNumber : -1;
}

// Sorting is required by the binary searches in GroupOn. Duplicates stay in the list; IsVisible
// counts them on both sides of its comparisons, so they change no result.
void ReadGroupList(LPDFObject* value, std::vector<int32_t>& out) {
  LPDFHolder<LPDFArray> list = ArrayOf(value);
  if (!list) return;
  for (uint64_t i = 0; i < list->GetCount() && i < kMostListed; ++i) {
    const int32_t number = GroupNumber(list->GetAtNoRef(static_cast<int64_t>(i)));
    if (number > 0) out.push_back(number);
  }
  std::sort(out.begin(), out.end());
}

}  // namespace

LPDFOptionalContent::LPDFOptionalContent(LPDFFile* file) {
  LPDFDictionary* loaded = nullptr;
  const bool found = file && file->LoadCatalog(&loaded);
  LPDFHolder<LPDFDictionary> catalog(loaded);
  if (!found || !catalog) return;
  LPDFHolder<LPDFDictionary> properties = DictionaryOf(catalog->GetNoRef("OCProperties"));
  if (!properties) return;
  // Set before the default configuration is read: without one, the lists stay empty and baseOff
  // false, which leaves the groups on.
  present = true;
  LPDFHolder<LPDFDictionary> defaults = DictionaryOf(properties->GetNoRef("D"));
  if (!defaults) return;
  baseOff = IsPDFName(defaults->GetNoRef("BaseState"), "OFF");
  ReadGroupList(defaults->GetNoRef("ON"), on);
  ReadGroupList(defaults->GetNoRef("OFF"), off);
}

// Only the list that departs from the base state is consulted. With the base on and OFF naming
// group 7, group 7 is hidden and 8 visible; an ON entry matters only when the base is off.
bool LPDFOptionalContent::GroupOn(int32_t number) const {
  if (number <= 0) return true;
  if (baseOff) return std::binary_search(on.begin(), on.end(), number);
  return !std::binary_search(off.begin(), off.end(), number);
}

bool LPDFOptionalContent::Expression(LPDFObject* expression, int depth) const {
  if (!expression || depth > kDeepestExpression) return true;
  // A reference may lead to a nested array or name a group, and only resolving it tells which. The
  // depth count also ends an array that refers to itself.
  if (expression->GetKind() == kPDFKindReference) {
    LPDFHolder<LPDFArray> nested(static_cast<LPDFReference*>(expression)->ResolveArray());
    if (!nested) return GroupOn(expression->objectNumber);
    return Expression(nested.Get(), depth + 1);
  }
  if (expression->GetKind() != kPDFKindArray) return true;
  auto* array = static_cast<LPDFArray*>(expression);
  if (array->GetCount() < 2) return true;
  LPDFObject* op = array->GetAtNoRef(0);
  const bool isAnd = IsPDFName(op, "And"), isOr = IsPDFName(op, "Or"), isNot = IsPDFName(op, "Not");
  if (isNot) return !Expression(array->GetAtNoRef(1), depth + 1);
  if (!isAnd && !isOr) return true;
  for (uint64_t i = 1; i < array->GetCount() && i < kMostListed; ++i) {
    const bool value = Expression(array->GetAtNoRef(static_cast<int64_t>(i)), depth + 1);
    if (isAnd && !value) return false;
    if (isOr && value) return true;
  }
  // Reached when no operand settled the result early: And has met no false, Or no true. With group
  // 7 on and 8 off, [/And 7 [/Not 8]] sees true twice and returns true.
  return isAnd;
}

bool LPDFOptionalContent::IsVisible(LPDFObject* marker) const {
  if (!present || !marker) return true;
  LPDFHolder<LPDFDictionary> dictionary = DictionaryOf(marker);
  if (!dictionary) return true;
  // The number comes from the marker itself, not the resolved dictionary, so a group written in
  // place gives -1 and is visible.
  if (!IsPDFName(dictionary->GetNoRef("Type"), "OCMD")) return GroupOn(GroupNumber(marker));
  // An expression takes precedence: OCGs and P are not looked at when VE is there.
  if (LPDFObject* expression = dictionary->GetNoRef("VE")) return Expression(expression, 0);
  LPDFObject* groups = dictionary->GetNoRef("OCGs");
  std::vector<int32_t> numbers;
  if (groups && groups->GetKind() == kPDFKindReference) {
    LPDFHolder<LPDFArray> list(static_cast<LPDFReference*>(groups)->ResolveArray());
    if (list)
      ReadGroupList(list.Get(), numbers);
    else
      numbers.push_back(groups->objectNumber);
  } else {
    ReadGroupList(groups, numbers);
  }
  // A membership dictionary of no groups leaves its content alone.
  if (numbers.empty()) return true;
  // With one group on out of two, AllOn and AllOff fail while AnyOff and the default AnyOn hold.
  uint64_t onCount = 0;
  for (int32_t number : numbers) onCount += GroupOn(number) ? 1 : 0;
  LPDFObject* p = dictionary->GetNoRef("P");
  if (IsPDFName(p, "AllOn")) return onCount == numbers.size();
  if (IsPDFName(p, "AnyOff")) return onCount < numbers.size();
  if (IsPDFName(p, "AllOff")) return onCount == 0;
  return onCount > 0;  // AnyOn, the default
}
