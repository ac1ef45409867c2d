// The photo-filter presets offered in the effects dialog's preset lists, in list order: a
// preset's place in the list is its id.
#pragma once

#include <cstdint>

struct PhotoFilterPreset {
  int32_t id;
  char name[260];
};

constexpr int kPhotoFilterPresetCount = 9;

// Stores the id and the name, cut to 259 bytes and always terminated; a null name is empty.
void SetIdAndName(PhotoFilterPreset* record, int32_t id, const char* name);

// The nine presets, ids 0 to 8, filled while the program loads.
extern const PhotoFilterPreset PhotoFilterPresets[kPhotoFilterPresetCount];
