/*
 * Applies three colour adjustments to a whole image: temperature mixes the channels through a 3 x
 * 3 byte matrix, saturation goes through HSL pixel by pixel, and exposure is handed to a tone
 * curve. Temperature and saturation cut the image into blocks of rows, share each block among
 * parallel bands and ask about cancellation between blocks. Temperature works on a copy and swaps
 * it in at the end, while saturation writes straight into the image. The results are 0 done, 1
 * cancelled and 2 failed.
 */
#include "effects/ExposureSaturationTemperature.h"

#include <algorithm>
#include <cmath>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/colour/ColourModels.h"
#include "image/colour/LExposureCurve.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/filters/OldPhoto.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

constexpr const char* kOutOfMemory = "Out of memory";

// Saturation asks whether to stop after about this many pixels.
constexpr int64_t kSaturationPollPixels = 500000;
// Temperature reports and asks after blocks of about this many bytes.
constexpr uint64_t kTemperatureBlockBytes = 4 << 20;

// Runs fn(words, count) over every pixel of rows [first, end) as colour words 0xAARRGGBB, in
// chunks, writing the words back afterwards.
template <class F>
void ForColourWords(const ImagePlanes& planes, int format, int first, int end, const F& fn) {
  // A local buffer, so each parallel band has its own. A row of 600 pixels goes through it as 256,
  // 256 and 88.
  uint32_t words[256];
  for (int y = first; y < end; ++y) {
    uint8_t* row = planes.Row(0, y);
    const int step = GetPixelFormatStep(format);
    for (int at = 0; at < planes.width; at += 256) {
      const int n = std::min(256, planes.width - at);
      uint8_t* pixels = row + int64_t(at) * step;
      UnpackColourWords(format, pixels, words, n);
      fn(words, n);
      PackColourWords(format, words, pixels, n);
    }
  }
}

// The matrix is stored by source channel: m[0..2] is what red gives to red, green and blue,
// m[3..5] green's share and m[6..8] blue's. Dividing by 256 makes 255 slightly less than one, so a
// lone 255 comes out as 254.
inline void TransformRGB(const uint8_t* m, uint8_t& r, uint8_t& g, uint8_t& b) {
  // All three are read before the first write, since each output needs the old values of the
  // others.
  const uint32_t R = r, G = g, B = b;
  r = uint8_t(std::min<uint32_t>(255, (m[0] * R + m[3] * G + m[6] * B) >> 8));
  g = uint8_t(std::min<uint32_t>(255, (m[1] * R + m[4] * G + m[7] * B) >> 8));
  b = uint8_t(std::min<uint32_t>(255, (m[2] * R + m[5] * G + m[8] * B) >> 8));
}

void TemperatureRow(const uint8_t* m, int format, uint8_t* p, int width) {
  switch (format) {
    case PixelFormatBGRA32:
    case PixelFormatBGR24: {
      const int step = GetPixelFormatStep(format);
      for (int x = 0; x < width; ++x, p += step) TransformRGB(m, p[2], p[1], p[0]);
      return;
    }
    case PixelFormatRGBA32:
    case PixelFormatRGB24: {
      const int step = GetPixelFormatStep(format);
      for (int x = 0; x < width; ++x, p += step) TransformRGB(m, p[0], p[1], p[2]);
      return;
    }
    default: {
      uint32_t words[256];
      for (int at = 0; at < width; at += 256) {
        const int n = std::min(256, width - at);
        // Formats that reach this branch must have two bytes per pixel; a kernel format of another
        // size needs a case of its own.
        uint8_t* pixels = p + int64_t(at) * 2;
        UnpackColourWords(format, pixels, words, n);
        for (int i = 0; i < n; ++i) {
          uint8_t r = uint8_t(words[i] >> 16), g = uint8_t(words[i] >> 8), b = uint8_t(words[i]);
          TransformRGB(m, r, g, b);
          // The top byte, alpha, passes through unchanged.
          words[i] = (words[i] & 0xFF000000) | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
        }
        PackColourWords(format, words, pixels, n);
      }
    }
  }
}

// Takes a saturation from 0 to 1 and returns one in the same range. With s 0.4 and p 0.5 the plain
// sum gives 0.9, the gentle form 0.4 + 0.6 * 0.4 * 0.5 = 0.52.
double SaturatedHSL(double s, double p, bool preventOversaturation) {
  double out;
  if (!preventOversaturation) {
    out = s + p;
  } else if (p > 0) {
    // The factor (1 - s) * s is 0 at both ends, so greys stay grey and full colours gain nothing.
    out = s + (1 - s) * s * p;
  } else {
    out = s + s * s * p;
  }
  // No number (from a value of no number) counts as 0 like any value not above it.
  return out > 0 ? std::min(out, 1.0) : 0.0;
}

}  // namespace

QVTemperatureMatrix MakeTemperatureMatrix(double value) {
  QVTemperatureMatrix matrix;
  // Beyond +-128 the coefficients no longer fit their bytes and would wrap into other colours.
  matrix.shift = std::isnan(value) ? 0 : int(std::clamp(std::trunc(value * 128), -128.0, 128.0));
  uint8_t* m = matrix.m;
  if (matrix.shift > 0) {
    // Positive values move light out of blue into red and green, and some of green into red. For
    // 0.5 the shift is 64: m[3] is 25, m[4] 230, m[6] and m[7] 38, m[8] 178.
    const int s = matrix.shift;
    m[0] = 255;
    m[3] = uint8_t((50 * s) >> 7);
    m[4] = uint8_t(255 - ((50 * s) >> 7));
    m[6] = m[7] = uint8_t((77 * s) >> 7);
    m[8] = uint8_t(255 - ((155 * s) >> 7));
  } else if (matrix.shift < 0) {
    // The opposite direction, from red towards green and blue. Adding 127 rounds the losses up:
    // for n = 64 the 77.5 taken from red becomes 78, leaving 177, while the gains are rounded down
    // to 38.
    const int n = -matrix.shift;
    m[0] = uint8_t(255 - (155 * n + 127) / 128);
    m[1] = m[2] = uint8_t((77 * n) >> 7);
    m[4] = uint8_t(255 - (50 * n + 127) / 128);
    m[5] = uint8_t((50 * n) >> 7);
    m[8] = 255;
  } else {
    m[0] = m[4] = m[8] = 255;
  }
  return matrix;
}

// Changes the rows in place. After a cancellation the upper blocks are already altered, so the
// caller passes a buffer it can throw away.
int ApplyTemperatureToRows(const QVTemperatureMatrix& matrix, LProgressHandler& progress,
                           LImageBuffer& image) {
  const int format = image.GetPixelFormat();
  ImagePlanes planes;
  if (!IsKernelPixelFormat(format) || !GetImagePlanes(image, planes)) return 2;
  progress.SetProgress(0);
  const int width = planes.width, height = planes.height;
  // At least one row per block, even when a single row exceeds the block size. A row of 16000
  // bytes gives blocks of 262 rows.
  const uint64_t rowBytes = std::max<uint64_t>(image.GetMinimumRowBytes(), 1);
  const int blockRows = int(
      std::clamp<uint64_t>(kTemperatureBlockBytes / rowBytes, 1, uint64_t(std::max(height, 1))));
  const int minRows = LParallelBands::MinRowsForBytes(rowBytes);
  for (int first = 0; first < height; first += blockRows) {
    const int end = std::min(height, first + blockRows);
    // Bands count from the start of the block, so first is added to reach the image row.
    LParallelBands::Run(end - first, minRows, 1, [&](int bandFirst, int bandEnd) {
      for (int y = first + bandFirst; y < first + bandEnd; ++y) {
        TemperatureRow(matrix.m, format, planes.Row(0, y), width);
      }
    });
    if (progress.IsCancelled()) return 1;
    progress.SetProgress(double(end) / height);
  }
  return 0;
}

int ApplyExposure(const QVEffectsExposureProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image) {
  // Past +-8 every level is already black or white; the bound keeps the power finite.
  const double value = std::isnan(settings.value) ? 0.0 : std::clamp(settings.value, -8.0, 8.0);
  LExposureCurve curve;
  // The value is a power of ten: 0 gives the factor 1, and 1 gives 10. A value that is not a
  // number counts as 0.
  curve.Recompute(std::pow(10.0, value));
  return ApplyExposureCurveOnCopy(curve, &progress, image);
}

int ApplySaturation(const QVEffectsSaturationProperties& settings, LProgressHandler& progress,
                    LImageBuffer& image) {
  const int format = image.GetPixelFormat();
  ImagePlanes planes;
  if (!image.IsValid() || !IsKernelPixelFormat(format) || !GetImagePlanes(image, planes)) {
    progress.ShowMessage(kOutOfMemory);
    return 2;
  }
  // Added to a saturation between 0 and 1, so 1 or more without the prevention saturates every
  // pixel fully.
  const double p = settings.value;
  const bool prevent = settings.preventOversaturation;
  const int width = planes.width, height = planes.height;
  // A width of 4000 gives 125 rows between two questions; the lower bound of 1 keeps the loop
  // moving for very wide images.
  const int blockRows =
      int(std::clamp<int64_t>(kSaturationPollPixels / std::max(width, 1), 1, std::max(height, 1)));
  const int minRows =
      LParallelBands::MinRowsForBytes(std::max<uint64_t>(image.GetMinimumRowBytes(), 1));
  for (int first = 0; first < height; first += blockRows) {
    // Asked before the first block too: a run cancelled before it starts leaves the picture.
    if (progress.IsCancelled()) return 1;
    const int end = std::min(height, first + blockRows);
    LParallelBands::Run(end - first, minRows, 1, [&](int bandFirst, int bandEnd) {
      ForColourWords(
          planes, format, first + bandFirst, first + bandEnd, [&](uint32_t* words, int n) {
            for (int i = 0; i < n; ++i) {
              const uint32_t w = words[i];
              uint8_t rgb[3] = {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
              double hsl[3];
              RGBToHSL(hsl, rgb);
              // Only the saturation changes; hue and lightness go back as they came.
              hsl[1] = SaturatedHSL(hsl[1], p, prevent);
              HSLToRGB(rgb, hsl);
              words[i] = (w & 0xFF000000) | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
            }
          });
    });
  }
  return 0;
}

int ApplyTemperature(const QVEffectsTemperatureProperties& settings, LProgressHandler& progress,
                     LImageBuffer& image) {
  const QVTemperatureMatrix matrix = MakeTemperatureMatrix(settings.value);
  // Values closer to 0 than 1/128 give no shift. The neutral matrix is not run, because its 255
  // coefficients would still darken bright levels by one.
  if (matrix.shift == 0) {
    if (image.IsValid()) return 0;
    progress.ShowMessage(kOutOfMemory);
    return 2;
  }
  LImageBuffer copy;
  if (!copy.CopyFrom(image) || !copy.IsValid()) {
    progress.ShowMessage(kOutOfMemory);
    return 2;
  }
  // Only the failure is taken from the result; a cancellation is asked for next, and the copy is
  // then dropped with the image untouched.
  if (ApplyTemperatureToRows(matrix, progress, copy) == 2) return 2;
  if (progress.IsCancelled()) return 1;
  image.MoveFrom(copy);
  // The move is judged by whether the image is valid afterwards.
  if (!image.IsValid()) {
    progress.ShowMessage(kOutOfMemory);
    return 2;
  }
  return 0;
}
