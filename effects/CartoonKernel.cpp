/*
 * Turns a picture into flat colour areas with dark outlines. The image is first replaced by a
 * filtered base, an edge map is computed from that base, and then each pixel is matched to a
 * palette colour, darkened by its edge value and adjusted in saturation. The edge buffer first
 * serves as the filter's destination and is created anew for the map, so these steps cannot be
 * swapped. The final walk writes into the image itself, row by row, and only reads the finished
 * map.
 */
#include "effects/CartoonKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "effects/AutoLevels.h"
#include "effects/EffectKernelFrame.h"
#include "effects/SharedPixelRoutines.h"
#include "effects/SoftenSharpenFilter.h"
#include "image/colour/ColorPalette.h"
#include "image/colour/ColourModels.h"
#include "image/colour/GenerateColorPalette.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/filters/GaussianBoxPlan.h"
#include "image/model/PixelFormats.h"

namespace {

constexpr const char* kOutOfMemory = "Out of memory";

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
inline int Round(double x) { return int(x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5)); }

// The colour words of a whole row.
void ReadRow(const ImagePlanes& p, int y, uint32_t* words) {
  UnpackColourWords(p.format, p.Row(0, y), words, p.width);
}

// The 8-bit Sobel magnitude of one channel from the 3 x 3 neighbourhood's channel values.
inline int Sobel(int tl, int t, int tr, int l, int r, int bl, int b, int br) {
  const int gy = (tl + 2 * t + tr) - (bl + 2 * b + br);
  const int gx = (tr + 2 * r + br) - (tl + 2 * l + bl);
  // The sum of absolute gradients stands in for the square root. A left column of 10 and a right
  // column of 30, with equal middle values above and below, give gx = 80 and gy = 0, hence 80;
  // larger sums stop at 255.
  return std::min(255, std::abs(gx) + std::abs(gy));
}

// Runs fn(y) for every row on all cores, asking for cancellation between blocks; false when
// cancelled.
template <class F>
bool ForRows(LProgressHandler& progress, int width, int height, const F& fn) {
  constexpr int kRowsPerBlock = 64;
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t(std::max(width, 1)) * 64);
  // 150 rows run as blocks of 64, 64 and 22. Cancellation is asked before each block, so a request
  // that arrives during the last one still returns true.
  for (int first = 0; first < height; first += kRowsPerBlock) {
    if (progress.IsCancelled()) return false;
    const int rows = std::min(kRowsPerBlock, height - first);
    LParallelBands::Run(rows, minRows, 1, [&](int from, int to) {
      for (int y = first + from; y < first + to; ++y) fn(y);
    });
  }
  return true;
}

}  // namespace

int DetectEdges(LProgressHandler& progress, const LImageBuffer& image, LImageBuffer& edges) {
  const int w = image.GetWidth(), h = image.GetHeight(), format = image.GetPixelFormat();
  if (!edges.Create(w, h, format)) return EffectFailed;
  ImagePlanes in, out;
  if (!GetImagePlanes(image, in) || !GetImagePlanes(edges, out) || !IsKernelPixelFormat(format)) {
    return progress.IsCancelled() ? EffectCancelled : edges.IsValid() ? EffectDone : EffectFailed;
  }
  // The fresh buffer is not initialised: a map too small for the operator holds no edges.
  const int64_t rowBytes = int64_t(w) * GetPixelFormatStep(format);
  if (w <= 2 || h <= 2) {
    for (int y = 0; y < h; ++y) std::memset(out.Row(0, y), 0, size_t(rowBytes));
    return progress.IsCancelled() ? EffectCancelled : EffectDone;
  }
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t(w) * 48);
  // The bands count the h - 2 inner rows from 0, so each index is shifted by one below. Bands may
  // read each other's neighbouring rows because the input is never written here.
  LParallelBands::Run(h - 2, minRows, 1, [&](int first, int end) {
    std::unique_ptr<uint32_t[]> rows(NewArrayChecked<uint32_t>(uint64_t(w) * 4));
    if (!rows) return;
    uint32_t* above = rows.get();
    uint32_t* middle = above + w;
    uint32_t* below = middle + w;
    uint32_t* result = below + w;
    for (int y = first + 1; y < end + 1; ++y) {
      ReadRow(in, y - 1, above);
      ReadRow(in, y, middle);
      ReadRow(in, y + 1, below);
      for (int x = 1; x < w - 1; ++x) {
        uint32_t c = middle[x] & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const auto v = [&](const uint32_t* row, int at) { return int(row[at] >> shift & 0xFF); };
          const int e = Sobel(v(above, x - 1), v(above, x), v(above, x + 1), v(middle, x - 1),
                              v(middle, x + 1), v(below, x - 1), v(below, x), v(below, x + 1));
          c |= uint32_t(e) << shift;
        }
        result[x] = c;
      }
      // The outer columns have no full neighbourhood and repeat the next inner value. The early
      // return for w <= 2 guarantees that this value exists.
      result[0] = result[1];
      result[w - 1] = result[w - 2];
      PackColourWords(format, result, out.Row(0, y), w);
    }
  });
  // The first and last rows repeat their inner neighbours, so this has to wait until the bands
  // have finished.
  std::memcpy(out.Row(0, 0), out.Row(0, 1), size_t(rowBytes));
  std::memcpy(out.Row(0, h - 1), out.Row(0, h - 2), size_t(rowBytes));
  if (progress.IsCancelled()) return EffectCancelled;
  return edges.IsValid() ? EffectDone : EffectFailed;
}

int ApplyCartoon(const QVCartoonSettings& settings, LProgressHandler& progress,
                 LImageBuffer& image) {
  const int w = image.GetWidth(), h = image.GetHeight(), format = image.GetPixelFormat();
  if (settings.usePalette) {
    LImageBuffer levelled;
    if (!levelled.CopyFrom(image) || !levelled.IsValid()) {
      progress.ShowMessage(kOutOfMemory);
      return EffectFailed;
    }
    // The levels run on a copy, so cancelling here leaves the image unchanged. After the move
    // below, a later cancellation or failure leaves it altered.
    ApplyAutoLevelsToImage(progress, levelled);
    if (progress.IsCancelled()) return EffectCancelled;
    image.MoveFrom(levelled);
    if (!image.IsValid()) {
      progress.ShowMessage(kOutOfMemory);
      return EffectFailed;
    }
  }
  LImageBuffer edges;
  if (!edges.Create(w, h, format)) return EffectFailed;
  // The base: sharpened from the levelled picture for a named palette, smoothed for a poster.
  const double detail = (100.0 - settings.detail) / 100.0;
  // The amount scales with the shorter side, so the look follows the picture size: 1000 pixels and
  // detail 60 give 1000 / -50 x 0.4 = -8.
  const double side = double(std::min(w, h));
  GaussianBoxStack plan;
  PlanGaussianBoxStack(plan, true,
                       settings.usePalette ? (side / -50.0) * detail : (side / -50.0) * detail);
  if (const int r = ApplySoftenSharpenFilter(progress, image, edges, plan)) return r;
  image.MoveFrom(edges);
  if (!image.IsValid()) {
    progress.ShowMessage(kOutOfMemory);
    return EffectFailed;
  }
  if (const int r = DetectEdges(progress, image, edges)) return r;
  if (progress.IsCancelled()) return EffectCancelled;

  ImagePlanes base, edge;
  if (!GetImagePlanes(image, base) || !GetImagePlanes(edges, edge)) return EffectFailed;
  // A higher strength lowers the bar for an edge: 80 gives 0.2 x 255 = 51, so map values below 51
  // are dropped, while 100 gives 0 and keeps every value.
  const int threshold = Round(float((100.0f - float(settings.edgeStrength)) / 100.0f) * 255.0f);

  ColorPalette poster;
  CartoonPalette named;
  if (!settings.usePalette) {
    // The poster palette is drawn from the filtered base, which is why it is generated after the
    // move; at least one colour is requested.
    const PaletteRequest request(&image, uint64_t(std::max(settings.posterColours, 1)), &poster,
                                 PaletteRequest::MethodBoxSplitting, true);
    if (const int r = GenerateColorPalette(&progress, request)) return r;
    if (progress.IsCancelled()) return EffectCancelled;
  } else {
    named.Init("Cartoon", settings.paletteIndex);
  }
  const double p = settings.saturation / 100.0;
  const auto nearest = [&](uint32_t c) -> uint32_t {
    if (settings.usePalette) {
      // Bytes are shifted up to 16-bit channels for the lookup and shifted down again afterwards.
      const LRGBColor m = named.Nearest(
          LRGBColor{uint16_t((c >> 16 & 0xFF) << 8), uint16_t((c >> 8 & 0xFF) << 8),
                    uint16_t((c & 0xFF) << 8)});
      return uint32_t(m.red >> 8) << 16 | uint32_t(m.green >> 8) << 8 | (m.blue >> 8);
    }
    // An empty palette leaves the colour as it is, and the search below would have no entry to
    // return.
    if (poster.count == 0) return c & 0xFFFFFF;
    const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    uint64_t best = 0;
    int bestDistance = 0;
    for (uint64_t i = 0; i < poster.count; ++i) {
      const uint32_t q = poster.GetColour(i);
      const int dr = r - int(q >> 16 & 0xFF), dg = g - int(q >> 8 & 0xFF), db = b - int(q & 0xFF);
      const int d = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the first of equally near entries. The largest squared
      // distance, 3 x 255 x 255 = 195075, fits an int.
      if (i == 0 || d < bestDistance) best = i, bestDistance = d;
    }
    return poster.GetColour(best) & 0xFFFFFF;
  };
  const int step = GetPixelFormatStep(format);
  const bool done = ForRows(progress, w, h, [&](int y) {
    constexpr int kChunk = 256;
    uint32_t words[kChunk], e[kChunk];
    // Flat areas repeat colours, so the last lookup of the row is reused. The flag is needed
    // because a first black pixel would otherwise match the initial 0 without a lookup. Being
    // local to the row, the cache is not shared between threads.
    uint32_t lastIn = 0, lastOut = 0;
    bool haveLast = false;
    for (int at = 0; at < w; at += kChunk) {
      const int n = std::min(kChunk, w - at);
      uint8_t* row = base.Row(0, y) + int64_t(at) * step;
      UnpackColourWords(format, row, words, n);
      UnpackColourWords(format, edge.Row(0, y) + int64_t(at) * step, e, n);
      for (int i = 0; i < n; ++i) {
        const uint32_t c = words[i];
        int ev = int(e[i] >> 16 & 0xFF);
        // The edge map in grey (formats 0 to 5); its red channel below the threshold is no edge.
        if (format != PixelFormatRGB24) {
          // The weights add up to 256, so the shift by 8 maps white to exactly 255.
          ev = (76 * int(e[i] >> 16 & 0xFF) + 155 * int(e[i] >> 8 & 0xFF) + 25 * int(e[i] & 0xFF)) >> 8;
        }
        if (ev < threshold) ev = 0;
        uint32_t mapped;
        if (haveLast && (c & 0xFFFFFF) == lastIn) {
          mapped = lastOut;
        } else {
          mapped = nearest(c);
          lastIn = c & 0xFFFFFF, lastOut = mapped, haveLast = true;
        }
        // The edge value is subtracted from each channel and stops at 0: a channel of 200 with
        // edge 60 becomes 140.
        uint8_t rgb[3] = {uint8_t(std::max(0, int(mapped >> 16 & 0xFF) - ev)),
                          uint8_t(std::max(0, int(mapped >> 8 & 0xFF) - ev)),
                          uint8_t(std::max(0, int(mapped & 0xFF) - ev))};
        double hsl[3];
        RGBToHSL(hsl, rgb);
        double s = hsl[1];
        // The named palette adds p directly, while the poster formulas weaken the change near the
        // ends of the range. For s = 0.4, p = 0.5 gives 0.9 with a named palette and 0.4 + 0.6 x
        // 0.4 x 0.5 = 0.52 for a poster; p = -0.5 gives the poster 0.32. A poster saturation of 0
        // stays 0.
        if (settings.usePalette) {
          s = s + p;
        } else if (p > 0) {
          s = s + (1 - s) * s * p;
        } else {
          s = s + s * s * p;
        }
        hsl[1] = s > 0 ? std::min(s, 1.0) : 0.0;
        HSLToRGB(rgb, hsl);
        // The top byte comes from the unpacked source word, so the palette, edge and saturation
        // steps do not touch it.
        words[i] = (c & 0xFF000000u) | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
      }
      PackColourWords(format, words, row, n);
    }
  });
  return done ? EffectDone : EffectCancelled;
}
