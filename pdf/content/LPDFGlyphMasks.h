// Coverage masks of rasterised glyphs, by font, code, device scale and quarter-pixel phase: a
// page of text repeats a few dozen glyphs thousands of times, and the pages of a document
// repeat them again, so the fonts of a document keep them for all its pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

class LPDFGlyphMasks {
 public:
  struct Key {
    const void* font;
    uint32_t code;
    double xScale, yScale, phase;
    bool operator==(const Key& o) const {
      return font == o.font && code == o.code && xScale == o.xScale && yScale == o.yScale &&
             phase == o.phase;
    }
  };
  // An A8 coverage mask placed at (left, top) from the glyph's whole-pixel origin; no
  // coverage for a glyph without ink.
  struct Mask {
    std::unique_ptr<uint8_t[]> coverage;
    int width = 0, height = 0, stride = 0;
    int left = 0, top = 0;
  };
  // Past this many masks (or this size of one) glyphs are drawn as paths.
  static constexpr size_t kMaxMasks = 8192;
  static constexpr int kMaxSide = 512;

  const Mask* Find(const Key& key) const {
    const auto found = masks.find(key);
    return found == masks.end() ? nullptr : &found->second;
  }
  bool IsFull() const { return masks.size() >= kMaxMasks; }
  const Mask* Add(const Key& key, Mask mask) {
    if (IsFull()) return nullptr;
    return &masks.emplace(key, std::move(mask)).first->second;
  }

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const {
      size_t h = std::hash<const void*>()(k.font) ^ (size_t{k.code} * 0x9E3779B97F4A7C15ull);
      for (double v : {k.xScale, k.yScale, k.phase}) h = h * 31 + std::hash<double>()(v);
      return h;
    }
  };
  std::unordered_map<Key, Mask, KeyHash> masks;
};
