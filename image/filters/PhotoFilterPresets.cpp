/*
 * Fills the preset table by passing each id and name through one bounded copy into a fixed-size
 * record, so no entry points at outside text.
 */
#include "image/filters/PhotoFilterPresets.h"

#include <cstring>

void SetIdAndName(PhotoFilterPreset* record, int32_t id, const char* name) {
  if (!record) return;
  record->id = id;
  // At most 259 bytes are examined, which leaves room for the terminator written below.
  const size_t length = name ? strnlen(name, sizeof(record->name) - 1) : 0;
  if (length) memcpy(record->name, name, length);
  record->name[length] = '\0';
}

namespace {

PhotoFilterPreset MakePreset(int32_t id, const char* name) {
  PhotoFilterPreset preset;
  SetIdAndName(&preset, id, name);
  return preset;
}

}  // namespace

const PhotoFilterPreset PhotoFilterPresets[kPhotoFilterPresetCount] = {
    MakePreset(0, "Default"),     MakePreset(1, "Red Filter"), MakePreset(2, "Green Filter"),
    MakePreset(3, "Blue Filter"), MakePreset(4, "Panda"),      MakePreset(5, "Santorini"),
    MakePreset(6, "Smokestack"),  MakePreset(7, "Steam"),      MakePreset(8, "Tornado")};
