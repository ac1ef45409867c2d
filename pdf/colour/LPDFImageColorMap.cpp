/*
 * Turns image samples of 1 to 16 bits into RGB through tables worked out when the map is
 * constructed. Build applies the Decode range to each possible sample value and fills either a
 * palette of finished RGB bytes or one table of colour values per component, and sets valid only
 * when it has run to its end. The lookups test valid first, then prefer the palette; without one
 * they pass table values to the colour space. The map holds a reference to its space, and to an
 * Indexed space's base, until it is destroyed.
 */
#include "pdf/colour/LPDFImageColorMap.h"

#include <cmath>
#include <cstring>

#include "base/threads/LMemory.h"
#include "pdf/colour/LPDFFunction.h"
#include "pdf/core/LPDFValues.h"

namespace {

// The range test comes before the cast because converting a NaN or an out-of-range double to an
// integer is undefined in C++.
int16_t ClampToInt16(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

int16_t ClampToLevel(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void StorePixel(uint8_t* rgb, const LRGBColor& c) {
  rgb[0] = static_cast<uint8_t>(c.red >> 8);
  rgb[1] = static_cast<uint8_t>(c.green >> 8);
  rgb[2] = static_cast<uint8_t>(c.blue >> 8);
}

}  // namespace

// A null space or an unsupported bit depth returns before Build, so no tables are made. maxValue
// is the largest sample: 15 for 4 bits, 65535 for 16.
LPDFImageColorMap::LPDFImageColorMap(int bitsPerComponent, LPDFObject* decode,
                                     LPDFColorSpace* colourSpace) {
  if (!colourSpace || bitsPerComponent < 1 || bitsPerComponent > 16) return;
  AddRef(colourSpace);
  space = colourSpace;
  bits = bitsPerComponent;
  maxValue = (1u << bits) - 1;
  Build(decode);
}

LPDFImageColorMap::~LPDFImageColorMap() {
  for (int16_t*& t : tables) delete[] t;
  delete[] palette;
  ReleaseRef(&base);
  ReleaseRef(&space);
}

void LPDFImageColorMap::Build(LPDFObject* decode) {
  const int count = space->GetComponentCount();
  if (count < 1 || count > LPDFColor::kMaxComponents) return;
  components = count;
  LPDFHolder<LPDFObject> keep;
  if (decode) {
    LPDFArray* array = AsPDFArray(ResolvePDFValue(decode, keep));
    // Decode needs one low and high pair per component, so an RGB image must have 6 numbers;
    // another length leaves the map invalid.
    if (!array || array->GetCount() != 2 * static_cast<uint64_t>(count)) return;
    for (int i = 0; i < count; ++i) {
      double lo = 0, hi = 0;
      ReadPDFNumber(array->GetAtNoRef(2 * i), &lo);
      ReadPDFNumber(array->GetAtNoRef(2 * i + 1), &hi);
      lows[i] = lo;
      widths[i] = hi - lo;
    }
  } else {
    space->GetDefaultDecode(lows, widths, static_cast<int>(maxValue));
  }
  const uint64_t entries = uint64_t{maxValue} + 1;
  // Linear mapping of sample j into the Decode range. With 4 bits and Decode [1 0], low is 1 and
  // width -1, so sample 0 gives 1, sample 3 gives 0.8 and sample 15 gives 0.
  auto valueAt = [&](int i, uint32_t j) {
    return maxValue ? lows[i] + j * widths[i] / maxValue : lows[i];
  };
  const int32_t family = space->GetFamily();

  if (family == kPDFFamilyIndexed) {
    auto* indexed = static_cast<LPDFIndexedColorSpace*>(space);
    LPDFColorSpace* b = indexed->GetBase();
    const uint8_t* lookup = indexed->GetLookup();
    if (!b || !lookup) return;
    baseComponents = b->GetComponentCount();
    if (baseComponents < 1 || baseComponents > LPDFColor::kMaxComponents) return;
    AddRef(b);
    base = b;
    palette = NewArrayChecked<uint8_t>(entries * 3);
    if (!palette) return;
    const int hival = indexed->GetHival();
    LPDFColor colour;
    LRGBColor rgb;
    for (uint32_t j = 0; j < entries; ++j) {
      // Adding 0.5 before truncating rounds to the nearest entry: 2.6 gives 3. The negated test
      // below also sends NaN to 0, and the upper clamp keeps the index within hival.
      double index = std::trunc(valueAt(0, j) + 0.5);
      if (!(index >= 0)) index = 0;
      if (index > hival) index = hival;
      indexed->GetEntry(static_cast<int>(index), colour);
      b->GetRGB(rgb, colour);
      StorePixel(palette + 3 * j, rgb);
    }
    valid = true;
    return;
  }

  if (family == kPDFFamilySeparation) {
    auto* separation = static_cast<LPDFSeparationColorSpace*>(space);
    palette = NewArrayChecked<uint8_t>(entries * 3);
    if (!palette) return;
    const LPDFFunction* tint = separation->GetTintTransform();
    LPDFColorSpace* alternate = separation->GetAlternate();
    LRGBColor rgb;
    for (uint32_t j = 0; j < entries; ++j) {
      if (tint && alternate) {
        // The tint transform runs at the sample's own value, once per possible sample.
        double inputs[LPDFFunction::kMaxInputs] = {valueAt(0, j)};
        ConvertThroughTint(tint, alternate, inputs, rgb);
      } else {
        // Without both a tint function and an alternate space, the colour space converts the tint
        // itself, given as a level from 0 to 255.
        LPDFColor colour;
        colour.components[0] = ClampToLevel(valueAt(0, j) * 255);
        space->GetRGB(rgb, colour);
      }
      StorePixel(palette + 3 * j, rgb);
    }
    valid = true;
    return;
  }

  // Lab takes its L*, a*, b* numbers; every other space takes levels 0..255.
  const bool lab = family == kPDFFamilyLab;
  for (int i = 0; i < count; ++i) {
    tables[i] = NewArrayChecked<int16_t>(entries);
    if (!tables[i]) return;
    for (uint32_t j = 0; j < entries; ++j) {
      const double v = valueAt(i, j);
      // Levels are truncated, not rounded: a decoded 0.5 becomes 127.5 and is stored as 127.
      tables[i][j] = lab ? ClampToInt16(v) : ClampToLevel(std::trunc(v * 255));
    }
  }
  // With a single component each sample value has one colour, so the conversions are done here and
  // rows need only a palette copy.
  if (count == 1) {
    palette = NewArrayChecked<uint8_t>(entries * 3);
    if (!palette) return;
    LPDFColor colour;
    LRGBColor rgb;
    for (uint32_t j = 0; j < entries; ++j) {
      colour.components[0] = tables[0][j];
      space->GetRGB(rgb, colour);
      StorePixel(palette + 3 * j, rgb);
    }
  }
  // Row conversion takes byte levels, which cannot hold Lab's negative a* and b* values, so Lab
  // goes pixel by pixel.
  levelRows = !lab;
  valid = true;
}

// Reads the per-component tables, which the Indexed and Separation branches never fill, so callers
// must deal with the palette first.
void LPDFImageColorMap::ToColour(const uint16_t* samples, LPDFColor& colour) const {
  for (int i = 0; i < components; ++i) {
    const uint32_t s = samples[i] > maxValue ? maxValue : samples[i];
    colour.components[i] = tables[i][s];
  }
}

// An invalid map or a sample above maxValue leaves out untouched, whereas ConvertRow clamps such
// samples.
void LPDFImageColorMap::GetRGB16(const uint16_t* samples, LRGBColor& out) const {
  if (!valid) return;
  if (palette) {
    if (samples[0] > maxValue) return;
    const uint8_t* p = palette + 3 * static_cast<uint64_t>(samples[0]);
    // Palette bytes become the high byte of each 16-bit channel, so 255 gives 65280 rather than
    // 65535; StorePixel's shift recovers the same byte.
    out.red = static_cast<uint16_t>(p[0] << 8);
    out.green = static_cast<uint16_t>(p[1] << 8);
    out.blue = static_cast<uint16_t>(p[2] << 8);
    return;
  }
  for (int i = 0; i < components; ++i) {
    if (samples[i] > maxValue) return;
  }
  LPDFColor colour;
  ToColour(samples, colour);
  space->GetRGB(out, colour);
}

// Samples are widened without scaling, so they must already be in the map's own range of 0 to
// maxValue.
void LPDFImageColorMap::GetRGB8(const uint8_t* samples, LRGBColor& out) const {
  uint16_t wide[LPDFColor::kMaxComponents];
  for (int i = 0; i < components; ++i) wide[i] = samples[i];
  GetRGB16(wide, out);
}

// Samples are interleaved, one per component, and rgb must have room for three bytes per pixel in
// R, G, B order. An invalid map writes black.
void LPDFImageColorMap::ConvertRow(const uint16_t* samples, uint64_t pixels, uint8_t* rgb) const {
  if (!valid) {
    memset(rgb, 0, pixels * 3);
    return;
  }
  if (palette) {
    for (uint64_t p = 0; p < pixels; ++p) {
      const uint32_t s = samples[p] > maxValue ? maxValue : samples[p];
      memcpy(rgb + 3 * p, palette + 3 * s, 3);
    }
    return;
  }
  if (levelRows) {
    // Chunks of levels through the space's own row conversion.
    constexpr uint64_t kChunk = 256;
    uint8_t levels[kChunk * LPDFColor::kMaxComponents];
    // Chunking keeps the level buffer at a fixed size on the stack whatever the row width: 600
    // pixels go through as 256, 256 and 88.
    for (uint64_t start = 0; start < pixels; start += kChunk) {
      const uint64_t n = pixels - start < kChunk ? pixels - start : kChunk;
      const uint16_t* in = samples + start * components;
      uint8_t* out = levels;
      for (uint64_t p = 0; p < n; ++p) {
        for (int i = 0; i < components; ++i, ++in, ++out) {
          const uint32_t s = *in > maxValue ? maxValue : *in;
          *out = static_cast<uint8_t>(tables[i][s]);
        }
      }
      space->ConvertLevels(levels, n, rgb + 3 * start);
    }
    return;
  }
  LPDFColor colour;
  LRGBColor out;
  for (uint64_t p = 0; p < pixels; ++p) {
    ToColour(samples + p * components, colour);
    space->GetRGB(out, colour);
    StorePixel(rgb + 3 * p, out);
  }
}
