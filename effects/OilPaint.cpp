#include "effects/OilPaint.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/PixelFormats.h"

namespace {

struct OilPaintHistogram {
  // The mode as far as it is known: adding can only make the added level the new mode, and
  // removing changes it only when it removes from the mode itself, which calls for a rescan.
  int mode;
  bool rescan;
  int32_t count[256];
  int32_t red[256];
  int32_t green[256];
  int32_t blue[256];
};

// What the window walk reads: the intensity map and the source rows.
struct OilPaintSource {
  const uint8_t* map;
  ImagePlanes planes;
  int step;
  LImagePixelReader::UnpackFunction unpack;

  const uint8_t* Pixel(int x, int y) const { return planes.Row(0, y) + int64_t(x) * step; }
  LEffectChannels Channels(int x, int y) const {
    return ReadKernelChannels(planes.format, Pixel(x, y));
  }
  uint32_t Alpha(int x, int y) const { return unpack(Pixel(x, y)) & 0xFF000000; }
};

// Adds (sign 1) or removes (sign -1) every pixel of the inclusive rectangle.
void OilPaintHistogramChange(const OilPaintSource& source, int x0, int y0, int x1, int y1, int sign,
                             OilPaintHistogram& histogram) {
  const int64_t width = source.planes.width;
  for (int y = y0; y <= y1; ++y) {
    const uint8_t* intensities = source.map + int64_t(y) * width;
    for (int x = x0; x <= x1; ++x) {
      const int level = intensities[x];
      const LEffectChannels c = source.Channels(x, y);
      histogram.count[level] += sign;
      if (sign > 0) {
        const int best = histogram.mode;
        if (histogram.count[level] > histogram.count[best] ||
            (histogram.count[level] == histogram.count[best] && level < best)) {
          histogram.mode = level;
        }
      } else if (level == histogram.mode) {
        histogram.rescan = true;
      }
      histogram.red[level] += sign * c.red;
      histogram.green[level] += sign * c.green;
      histogram.blue[level] += sign * c.blue;
    }
  }
}

// The first level whose count beats every earlier one, so ties go to the darker level.
int ModeLevel(OilPaintHistogram& histogram) {
  if (histogram.rescan) {
    int best = 0;
    for (int level = 1; level < 256; ++level) {
      if (histogram.count[level] > histogram.count[best]) best = level;
    }
    histogram.mode = best;
    histogram.rescan = false;
  }
  return histogram.mode;
}

// Rows [first, end) in serpentine order with a window of their own: every window equals the
// clipped square of its pixel, so bands give the same picture as one walk over all rows.
void PaintRows(const OilPaintSource& source, const ImagePlanes& out, int radius, int first,
               int end) {
  const int width = source.planes.width, height = source.planes.height;
  const int format = source.planes.format;
  const int step = source.step;
  const ColourWordPack pack = GetColourWordPack(format);
  const int r = radius;
  OilPaintHistogram histogram;
  std::memset(&histogram, 0, sizeof histogram);
  OilPaintHistogramChange(source, 0, std::max(0, first - r), std::min(r, width - 1),
                          std::min(height - 1, first + r), 1, histogram);
  bool forward = true;
  for (int y = first; y < end; ++y) {
    const int top = std::max(0, y - r), bottom = std::min(height - 1, y + r);
    uint8_t* row = out.Row(0, y);
    for (int i = 0; i < width; ++i) {
      const int x = forward ? i : width - 1 - i;
      if (i > 0) {
        if (forward) {
          if (x + r < width)
            OilPaintHistogramChange(source, x + r, top, x + r, bottom, 1, histogram);
          if (x - r - 1 >= 0) {
            OilPaintHistogramChange(source, x - r - 1, top, x - r - 1, bottom, -1, histogram);
          }
        } else {
          if (x - r >= 0) OilPaintHistogramChange(source, x - r, top, x - r, bottom, 1, histogram);
          if (x + r + 1 < width) {
            OilPaintHistogramChange(source, x + r + 1, top, x + r + 1, bottom, -1, histogram);
          }
        }
      }
      const int level = ModeLevel(histogram);
      const int32_t n = histogram.count[level];
      const uint32_t colour = source.Alpha(x, y) | uint32_t(histogram.red[level] / n) << 16 |
                              uint32_t(histogram.green[level] / n) << 8 |
                              uint32_t(histogram.blue[level] / n);
      pack(row + int64_t(x) * step, colour);
    }
    if (y + 1 >= end) break;
    // Down one row, over the columns of the window where the row ended.
    const int x0 = forward ? std::max(0, width - 1 - r) : 0;
    const int x1 = forward ? width - 1 : std::min(r, width - 1);
    if (y + r + 1 < height)
      OilPaintHistogramChange(source, x0, y + r + 1, x1, y + r + 1, 1, histogram);
    if (y - r >= 0) OilPaintHistogramChange(source, x0, y - r, x1, y - r, -1, histogram);
    forward = !forward;
  }
}

}  // namespace

int OilPaintKernel(const QVOilPaintSettings& settings, LProgressHandler& progress,
                   LImageBuffer& destination, const LImageBuffer& source) {
  if (source.GetWidth() != destination.GetWidth() ||
      source.GetHeight() != destination.GetHeight()) {
    return EffectFailed;
  }
  if (progress.IsCancelled()) return EffectCancelled;
  const int format = source.GetPixelFormat();
  ImagePlanes out, in;
  if (!IsKernelPixelFormat(format) || destination.GetPixelFormat() != format ||
      !GetImagePlanesOfPair(destination, source, out, in) || in.width < 1 || in.height < 1) {
    return EffectFailed;
  }
  const int width = in.width, height = in.height;
  // The pixel packing of format 4 keeps the spare bit the destination holds: a fresh destination
  // takes it from the source first.
  if (format == PixelFormatXRGB1555) {
    for (int y = 0; y < height; ++y) std::memcpy(out.Row(0, y), in.Row(0, y), size_t(width) * 2);
  }
  std::unique_ptr<uint8_t[]> map(NewArrayChecked<uint8_t>(CheckedByteCount(width, height)));
  if (!map) return EffectFailed;
  const OilPaintSource reader{map.get(), in, GetPixelFormatStep(format),
                              GetPixelUnpackFunction(format)};
  LParallelBands::Run(height, LParallelBands::MinRowsForBytes(uint64_t(width) * 4), 1,
                      [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                          uint8_t* intensities = map.get() + int64_t(y) * width;
                          for (int x = 0; x < width; ++x) {
                            const LEffectChannels c = reader.Channels(x, y);
                            intensities[x] = uint8_t(OilPaintIntensity(c.red, c.green, c.blue));
                          }
                        }
                      });
  const int radius = std::clamp(settings.brushRadius, 3, 21);
  // Progress is reported at rows that are multiples of a tenth of the height; the rows between
  // two reports are shared among the cores.
  const int group = height > 10 ? height / 10 : height;
  for (int y = 0; y < height; y += group) {
    if (height > 10) progress.SetProgress(double(y) / double(height));
    const int end = std::min(height, y + group);
    // A band carries its own window, whose set-up costs about one row of a small image.
    const int minRows = std::max(2, LParallelBands::MinRowsForBytes(uint64_t(width) * 64));
    LParallelBands::Run(end - y, minRows, 1, [&](int first, int last) {
      PaintRows(reader, out, radius, y + first, y + last);
    });
  }
  return EffectDone;
}
