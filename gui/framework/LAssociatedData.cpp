/*
 * Null-tolerant access to the values an AKObject holds under a key: writing to a null object does
 * nothing, and reading from one gives 0 or nullptr.
 */
#include "gui/framework/LAssociatedData.h"

// Keys are passed by address, so each must stay a separate variable; two uses of one key share an
// entry.
const char kLWindowKey = 0;
const char kLParentWindowKey = 0;
const char kLParentViewKey = 0;

namespace {
const char kDefaultKey = 0;
}

void LAssociatedData::SetData(uint64_t value, AKObject* object, const void* key) {
  if (object) object->SetAssociatedValue(key, value);
}

uint64_t LAssociatedData::GetData(const AKObject* object, const void* key) {
  return object ? object->GetAssociatedValue(key) : 0;
}

void LAssociatedData::SetDataDirect(AKObject* value, AKObject* object, const void* key) {
  if (object) object->SetAssociatedObject(key, value);
}

AKObject* LAssociatedData::GetDataDirect(const AKObject* object, const void* key) {
  return object ? object->GetAssociatedObject(key) : nullptr;
}

void LAssociatedData::SetData(uint64_t value, AKObject* object) {
  SetData(value, object, &kDefaultKey);
}

uint64_t LAssociatedData::GetData(const AKObject* object) { return GetData(object, &kDefaultKey); }
