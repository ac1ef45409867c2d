// Values attached to view-model objects under private keys: a content view's framework window,
// a window's parent. Storing 0 keeps an entry that reads back as absent. Main thread only.
#pragma once

#include <cstdint>

#include "platform/appkit/AKObject.h"

class LAssociatedData {
 public:
  static void SetData(uint64_t value, AKObject* object, const void* key);
  static uint64_t GetData(const AKObject* object, const void* key);
  // An object itself (retained while attached); nothing is stored on a null object.
  static void SetDataDirect(AKObject* value, AKObject* object, const void* key);
  static AKObject* GetDataDirect(const AKObject* object, const void* key);
  // The keyed forms with one fixed default key.
  static void SetData(uint64_t value, AKObject* object);
  static uint64_t GetData(const AKObject* object);
};

// Keys: the window that owns a content view, a window's parent window and its content view.
extern const char kLWindowKey;
extern const char kLParentWindowKey;
extern const char kLParentViewKey;
