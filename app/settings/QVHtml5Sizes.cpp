/*
 * Fits fixed presets to an aspect ratio, picks the one that matches a proposed size and turns item
 * texts back into numbers. ItemText and ParseHtml5SizeText share the "%d x %d" form, so a change
 * to one needs the same change in the other.
 */
#include "app/settings/QVHtml5Sizes.h"

#include <cmath>
#include <cstdio>

namespace {

struct Preset {
  int width, height;
  const char* name;
};
constexpr Preset kPresets[] = {{320, 240, "Very Low"},
                               {640, 480, "Low"},
                               {1024, 768, "Normal"},
                               {1280, 720, "High"},
                               {1920, 1080, "Very High"}};

std::string ItemText(int w, int h, const char* name) {
  char text[96];
  std::snprintf(text, sizeof text, "%d x %d - %s", w, h, name);
  return text;
}

}  // namespace

QVHtml5SizeList BuildHtml5SizeList(int width, int height, double aspect) {
  QVHtml5SizeList list;
  int match = -1;
  const bool usable = std::isfinite(aspect) && aspect > 0;
  for (const Preset& p : kPresets) {
    int w = p.width, h = p.height;
    // A wide or square ratio keeps the preset's width, a tall one its height. With 1.5, 640 x 480
    // becomes 640 x 427; with 0.75, 1024 x 768 becomes 576 x 768. Without a usable ratio the
    // preset keeps both sides.
    if (usable && aspect >= 1) {
      h = int(std::lround(p.width / aspect));
    } else if (usable) {
      w = int(std::lround(aspect * p.height));
    }
    // One equal side is enough, and a later match replaces an earlier one.
    if (w == width || h == height) match = int(list.items.size());
    list.items.push_back({w, h, ItemText(w, h, p.name)});
  }
  // For 800 x 600 no preset fitted to 4:3 has either side, so the size is appended at index 5 and
  // selected.
  if (match < 0) {
    list.items.push_back({width, height, ItemText(width, height, "Custom")});
    match = int(list.items.size()) - 1;
  }
  list.selected = match;
  return list;
}

void ParseHtml5SizeText(const char* text, int* width, int* height) {
  // The name after the numbers is ignored. Both outputs are zeroed even when only the first number
  // could be read.
  if (!text || std::sscanf(text, "%d x %d", width, height) != 2) *width = *height = 0;
}
