/*
 * Pins the built-in photo filter presets to their ids, names and list order, and checks how
 * SetIdAndName stores an id with a name cut to fit its buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/filters/PhotoFilterPresets.h"

namespace {

TEST(PhotoFilterPresets, IdsAndExactNamesInListOrder) {
  const char* const names[kPhotoFilterPresetCount] = {"Default",     "Red Filter", "Green Filter",
                                                      "Blue Filter", "Panda",      "Santorini",
                                                      "Smokestack",  "Steam",      "Tornado"};
  for (int i = 0; i < kPhotoFilterPresetCount; ++i) {
    EXPECT_EQ(PhotoFilterPresets[i].id, i);
    EXPECT_STREQ(PhotoFilterPresets[i].name, names[i]);
  }
}

TEST(PhotoFilterPresets, SetIdAndNameCutsAt259Bytes) {
  PhotoFilterPreset preset;
  // The fill leaves no zero byte, so the terminator after the 259th character has to come from
  // SetIdAndName itself.
  memset(&preset, 'x', sizeof(preset));
  const std::string longName(300, 'a');
  SetIdAndName(&preset, 42, longName.c_str());
  EXPECT_EQ(preset.id, 42);
  EXPECT_EQ(std::string(preset.name), std::string(259, 'a'));
  SetIdAndName(&preset, 3, "Steam");
  EXPECT_STREQ(preset.name, "Steam");
  SetIdAndName(&preset, 4, nullptr);
  EXPECT_STREQ(preset.name, "");
}

}  // namespace
