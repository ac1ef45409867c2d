/*
 * Corrects a picture in a fixed sequence: AutoFixKernel stretches the channels into a work buffer,
 * blends that over the image, evens out the lightness, sharpens into the same work buffer and
 * finally mixes with a saved copy. Each step reads what the one before left in the image, so their
 * order matters. The pixel loops here unpack short chunks of a row into 32-bit colour words,
 * change those and pack them again, which lets one loop serve formats of different layouts. Rows
 * are divided into bands, so totals shared between bands are added up under a mutex.
 */
#include "effects/AutoFix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "effects/ColourFilterWalk.h"
#include "effects/EffectKernelFrame.h"
#include "effects/SoftenSharpenFilter.h"
#include "image/colour/BlendModes.h"
#include "image/colour/LExposureCurve.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/filters/GaussianBoxPlan.h"
#include "image/model/PixelFormats.h"

namespace {

// Runs body(words, y) over the colour words of rows [first, end) of every band, in chunks, and
// writes the words back when write is set.
template <class Body>
void ForEachWordRow(const ImagePlanes& planes, int format, bool write, const Body& body) {
  const int width = planes.width;
  const int step = GetPixelFormatStep(format);
  // The width is raised to at least 1 so that the byte count passed on is never zero.
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t(std::max(width, 1)) * 16);
  LParallelBands::Run(planes.height, minRows, 1, [&](int first, int end) {
    constexpr int kChunk = 512;
    uint32_t words[kChunk];
    for (int y = first; y < end; ++y) {
      uint8_t* row = planes.Row(0, y);
      for (int at = 0; at < width; at += kChunk) {
        const int n = std::min(kChunk, width - at);
        UnpackColourWords(format, row + int64_t(at) * step, words, n);
        // Bands may run at the same time, so a body that changes anything besides its own words
        // must lock it. The last argument is the column at which the chunk starts.
        body(words, n, y, at);
        if (write) PackColourWords(format, words, row + int64_t(at) * step, n);
      }
    }
  });
}

inline int StretchLevel(int v, int low, int high) {
  // With low 10 and high 245, level 128 becomes 118 * 256 / 236 = 128 and level 244 becomes 234 *
  // 256 / 236 = 253. Cut-offs 0 and 255 leave each level as it is.
  if (high - low + 1 >= 2) {
    if (v <= low) return 0;
    if (v >= high) return 255;
    return ((v - low) * 256) / (high - low + 1);
  }
  // Reached when the cut-offs meet or cross. There is no span left to divide by, so the channel
  // splits around low: 0 below it, 128 on it, 255 above it.
  if (v == low) return 128;
  return v > low ? 255 : 0;
}

}  // namespace

int StretchChannelLevels(LProgressHandler& progress, const LImageBuffer& source,
                         LImageBuffer& destination) {
  const int format = source.GetPixelFormat();
  const int width = source.GetWidth(), height = source.GetHeight();
  // A destination that already matches is reused, which spares AutoFixKernel a second allocation
  // for its work buffer.
  if (!destination.IsValid() || destination.GetWidth() != width ||
      destination.GetHeight() != height || destination.GetPixelFormat() != format) {
    destination.Create(width, height, format);
  }
  ImagePlanes in, out;
  if (IsKernelPixelFormat(format) && GetImagePlanes(source, in) &&
      GetImagePlanes(destination, out) && in.width == out.width && in.height == out.height) {
    progress.SetProgress(0.0);
    uint32_t histogram[3][256] = {};
    std::mutex lock;
    ForEachWordRow(in, format, false, [&](uint32_t* words, int n, int, int) {
      // Counting into a local table keeps the lock out of the pixel loop; it is taken once per
      // chunk of up to 512 pixels.
      uint32_t local[3][256] = {};
      for (int i = 0; i < n; ++i) {
        ++local[0][words[i] >> 16 & 0xFF];
        ++local[1][words[i] >> 8 & 0xFF];
        ++local[2][words[i] & 0xFF];
      }
      std::lock_guard<std::mutex> hold(lock);
      for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) histogram[c][v] += local[c][v];
      }
    });
    progress.SetProgress(0.2);
    if (!progress.IsCancelled()) {
      // The product is formed in 64 bits because width times height can exceed int32. An image of
      // 1000 x 800 gives 800000 / 99 = 8080 pixels.
      const int32_t threshold = int32_t(int64_t(width) * int64_t(height) / 99);
      uint8_t map[3][256];
      for (int c = 0; c < 3; ++c) {
        const int low = FindHistogramLowCutoff(histogram[c], uint32_t(threshold));
        const int high = FindHistogramHighCutoff(histogram[c], uint32_t(threshold));
        for (int v = 0; v < 256; ++v) map[c][v] = uint8_t(StretchLevel(v, low, high));
      }
      // The three channel passes read only the source, so they run as one.
      const int step = GetPixelFormatStep(format);
      const int minRows = LParallelBands::MinRowsForBytes(uint64_t(std::max(width, 1)) * 16);
      LParallelBands::Run(height, minRows, 1, [&](int first, int end) {
        constexpr int kChunk = 512;
        uint32_t words[kChunk], result[kChunk];
        for (int y = first; y < end; ++y) {
          for (int at = 0; at < width; at += kChunk) {
            const int n = std::min(kChunk, width - at);
            UnpackColourWords(format, in.Row(0, y) + int64_t(at) * step, words, n);
            uint8_t* target = out.Row(0, y) + int64_t(at) * step;
            // Format 4 keeps the destination's spare bit, which the packing reads from there.
            for (int i = 0; i < n; ++i) {
              const uint32_t w = words[i];
              result[i] = (w & 0xFF000000u) | uint32_t(map[0][w >> 16 & 0xFF]) << 16 |
                          uint32_t(map[1][w >> 8 & 0xFF]) << 8 | map[2][w & 0xFF];
            }
            PackColourWords(format, result, target, n);
          }
        }
      });
      // The channels were mapped together, so the steps of the separate passes are reported one
      // after another here.
      progress.SetProgress(0.4);
      progress.SetProgress(0.6);
      progress.SetProgress(0.8);
      progress.SetProgress(1.0);
    }
  }
  if (progress.IsCancelled()) return EffectCancelled;
  return destination.IsValid() ? EffectDone : EffectFailed;
}

int BlendImages(const LImageBuffer& base, const LImageBuffer& overlay, LImageBuffer& destination,
                uint8_t opacity) {
  ImagePlanes b, o, d;
  if (!GetImagePlanes(base, b) || !GetImagePlanes(overlay, o) || !GetImagePlanes(destination, d) ||
      !IsKernelPixelFormat(b.format) || !IsKernelPixelFormat(o.format) ||
      !IsKernelPixelFormat(d.format)) {
    return 0;
  }
  // Images of different sizes are blended over their common top left area; the rest of the
  // destination is not touched.
  const int width = std::min({b.width, o.width, d.width});
  const int height = std::min({b.height, o.height, d.height});
  const int bs = GetPixelFormatStep(b.format), os = GetPixelFormatStep(o.format),
            ds = GetPixelFormatStep(d.format);
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t(std::max(width, 1)) * 16);
  LParallelBands::Run(height, minRows, 1, [&](int first, int end) {
    constexpr int kChunk = 512;
    uint32_t bw[kChunk], ow[kChunk];
    for (int y = first; y < end; ++y) {
      for (int at = 0; at < width; at += kChunk) {
        const int n = std::min(kChunk, width - at);
        // Both chunks are unpacked before anything is packed, so the destination may be the same
        // image as the base or the overlay. AutoFixKernel relies on this in both of its calls.
        UnpackColourWords(b.format, b.Row(0, y) + int64_t(at) * bs, bw, n);
        UnpackColourWords(o.format, o.Row(0, y) + int64_t(at) * os, ow, n);
        for (int i = 0; i < n; ++i) {
          const colourfilter::LPixelBytes x(bw[i]), z(ow[i]);
          bw[i] = BlendNormal(x.b, z.b, opacity);
        }
        PackColourWords(d.format, bw, d.Row(0, y) + int64_t(at) * ds, n);
      }
    }
  });
  return 0;
}

void RGBToHSLFloat(uint8_t R, uint8_t G, uint8_t B, float& hue, float& lightness,
                   float& saturation) {
  const int max = std::max({R, G, B}), min = std::min({R, G, B});
  lightness = float(max + min) / 510.0f;
  // Greys leave early, since the divisions below would otherwise be by a zero difference, and for
  // black and white by a zero saturation divisor as well.
  if (max == min) {
    hue = 0;
    saturation = 0;
    return;
  }
  const float d = float(max - min);
  // The divisor is max + min in the dark half and 510 minus that sum in the light half. For (200,
  // 100, 50) lightness is 250 / 510 = 0.49, so saturation is 150 / 250 = 0.6.
  saturation = lightness < 0.5f ? d / (lightness * 510.0f) : d / (510.0f - lightness * 510.0f);
  // Hue is a fraction of a full turn and can be slightly negative here: (255, 0, 128) gives -128 /
  // 1530 = -0.084. Where red and green tie for the maximum, the green branch takes over, and
  // yellow comes out as 1/6.
  if (R == max && G < max) {
    hue = float(int(G) - int(B)) / (6.0f * d);
  } else if (G == max && B < max) {
    hue = float(int(B) - int(R)) / (6.0f * d) + 0.33333334f;
  } else {
    hue = float(int(R) - int(G)) / (6.0f * d) + 0.6666667f;
  }
}

void HSLToRGBFloat(uint8_t& R, uint8_t& G, uint8_t& B, float hue, float lightness,
                   float saturation) {
  const double h = double(hue);
  // Subtracting the floor wraps negative hues from RGBToHSLFloat back into one turn, which is then
  // measured in sixths.
  const float t = float(h - std::floor(h)) * 6.0f;
  float wr, wg, wb;
  if (t < 2.0f) {
    wr = std::min(2.0f - t, 1.0f), wg = std::min(t, 1.0f), wb = 0;
  } else if (t < 4.0f) {
    wr = 0, wg = std::min(4.0f - t, 1.0f), wb = std::min(t - 2.0f, 1.0f);
  } else {
    wr = std::min(t - 4.0f, 1.0f), wg = 0, wb = std::min(6.0f - t, 1.0f);
  }
  const auto channel = [&](float w) {
    // The weight w moves the factor from 1 - saturation up to 1 + saturation. For lightness 0.5
    // and saturation 1, weight 1 gives 255 and weight 0 gives 0.
    const float c = w * 2.0f * saturation + 1.0f - saturation;
    const float value = lightness < 0.5f ? c * lightness : c * (1.0f - lightness) + 2.0f * lightness - 1.0f;
    return uint8_t(int(value * 255.0f + 0.5f) & 0xFF);
  };
  R = channel(wr);
  G = channel(wg);
  B = channel(wb);
}

int ApplyLightnessCurve(LImageBuffer& image, int firstRow, int endRow, LLightnessTable table,
                        float amount) {
  if (table.count == 0 || table.values == nullptr) return 2;
  ImagePlanes planes;
  const int format = image.GetPixelFormat();
  if (!IsKernelPixelFormat(format) || !GetImagePlanes(image, planes)) return 0;
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, planes.height);
  if (endRow <= firstRow) return 0;
  ImagePlanes band = planes;
  band.height = endRow - firstRow;
  // The copied plane description is moved down to start at firstRow, so the row walk can count
  // from 0. Planes that are null stay null rather than having an offset added.
  for (int p = 0; p < 3; ++p) band.first[p] = planes.first[p] ? planes.Row(p, firstRow) : nullptr;
  ForEachWordRow(band, format, true, [&](uint32_t* words, int n, int, int) {
    for (int i = 0; i < n; ++i) {
      const uint32_t w = words[i];
      float h, l, s;
      RGBToHSLFloat(uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), h, l, s);
      // Truncates like the histogram in AutoFixKernel: max + min = 255 gives 127.5 and so entry
      // 127. The limit below keeps short tables from being read past their end.
      uint64_t index = uint64_t(l * 255.0f);
      if (index >= table.count) index = table.count - 1;
      // With l = 0.5, a table value of 200 and amount 0.4 this is 0.3 + 0.784 * 0.4 = 0.614. Hue
      // and saturation are carried over unchanged.
      const float lightness = l * (1.0f - amount) + (float(table.values[index]) / 255.0f) * amount;
      uint8_t r, g, b;
      HSLToRGBFloat(r, g, b, h, lightness, s);
      words[i] = (w & 0xFF000000u) | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
  });
  return 0;
}

int AutoFixKernel(const float& strength, LProgressHandler& progress, LImageBuffer& image) {
  const float s = strength;
  LImageBuffer saved, work;
  // The untouched copy is needed just for the final mix, so full strength saves a buffer.
  if (s < 1.0f) {
    if (!saved.CopyFrom(image) || !saved.IsValid()) return EffectFailed;
  }
  if (!work.CopyFrom(image) || !work.IsValid()) {
    progress.ShowMessage("Out of memory");
    return EffectFailed;
  }
  StretchChannelLevels(progress, image, work);
  if (progress.IsCancelled()) return EffectCancelled;
  // An opacity of 170 out of 255 is two thirds. From here on the image itself is changed, and a
  // later cancellation does not put the saved copy back.
  BlendImages(image, work, image, 170);

  ImagePlanes planes;
  const int format = image.GetPixelFormat();
  if (!IsKernelPixelFormat(format) || !GetImagePlanes(image, planes)) return EffectFailed;
  uint32_t histogram[256] = {};
  std::mutex lock;
  ForEachWordRow(planes, format, false, [&](uint32_t* words, int n, int, int) {
    uint32_t local[256] = {};
    for (int i = 0; i < n; ++i) {
      const uint32_t w = words[i];
      const int r = w >> 16 & 0xFF, g = w >> 8 & 0xFF, b = w & 0xFF;
      // Half of max + min is the lightness on a 0 to 255 scale, matching the index that
      // ApplyLightnessCurve computes from its float lightness.
      ++local[(std::max({r, g, b}) + std::min({r, g, b})) >> 1];
    }
    std::lock_guard<std::mutex> hold(lock);
    for (int v = 0; v < 256; ++v) histogram[v] += local[v];
  });
  int32_t table[256];
  const float N = float(image.GetWidth()) * float(image.GetHeight());
  float S = 0;
  for (int i = 0; i < 256; ++i) {
    // Stored before bin i is added, so an entry reflects the share of strictly darker pixels and
    // table[0] is 0. If a quarter of the pixels are darker than level 100, table[100] is
    // floor(63.75) = 63.
    table[i] = int32_t(std::floor(S * 255.0f));
    S = S + float(histogram[i]) / N;
  }
  if (progress.IsCancelled()) return EffectCancelled;
  ApplyLightnessCurve(image, 0, image.GetHeight(), LLightnessTable{table, 256}, 0.4f);

  GaussianBoxStack plan;
  PlanGaussianBoxStack(plan, false, 1.0);
  // The filter reads the image and writes into work, whose stretched pixels are no longer needed;
  // the result then moves into the image.
  ApplySoftenSharpenFilter(progress, image, work, plan);
  if (work.IsValid()) image.MoveFrom(work);
  if (progress.IsCancelled()) return EffectCancelled;
  // Strength 0.5 gives opacity 127, laying the corrected image at about half over the saved one.
  if (s < 1.0f) BlendImages(saved, image, image, uint8_t(int(s * 255.0f) & 0xFF));
  return EffectDone;
}
