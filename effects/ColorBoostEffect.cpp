/*
 * Boosts colour by blending the picture with a blurred, inverted grey copy of itself. The
 * brightness tone is applied to the image first, and the mask is copied from that toned result,
 * reduced to luma, inverted and blurred. The last pass reads image and mask in step and writes the
 * image. A cancellation or failure after the tone step therefore leaves the image toned but not
 * boosted.
 */
#include "effects/ColorBoostEffect.h"

#include <unistd.h>

#include <cmath>

#include "base/threads/LProcessorCount.h"
#include "effects/ColourFilterWalk.h"
#include "effects/LevelsTables.h"
#include "image/colour/BlendModes.h"
#include "image/filters/BoxBlur.h"
#include "image/model/LImageRowIterator.h"

namespace {

constexpr uint64_t kBlurRadius = 20;
constexpr uint64_t kBlurPasses = 3;

int Luma(int red, int green, int blue) {
  // The result is truncated: pure red 255 gives 54.213, hence 54, and pure green gives 182.
  return int(blue * 0.0722 + (green * 0.7152 + red * 0.2126));
}

void LumaRow(int format, uint8_t* row, int width) {
  switch (format) {
    case PixelFormatBGRA32:
    case PixelFormatBGR24:
    case PixelFormatRGBA32:
    case PixelFormatRGB24: {
      const int size = (format == PixelFormatBGRA32 || format == PixelFormatRGBA32) ? 4 : 3;
      const bool bgr = format == PixelFormatBGRA32 || format == PixelFormatBGR24;
      for (int x = 0; x < width; ++x, row += size) {
        const int red = bgr ? row[2] : row[0];
        const int blue = bgr ? row[0] : row[2];
        const uint8_t grey = uint8_t(Luma(red, row[1], blue));
        row[0] = row[1] = row[2] = grey;
      }
      break;
    }
    case PixelFormatRGB565:
    case PixelFormatARGB1555:
    case PixelFormatXRGB1555: {
      // The 16-bit formats are widened to 8-bit channels for the weighting and narrowed again, so
      // the grey is limited to the precision of the format.
      auto* word = reinterpret_cast<uint16_t*>(row);
      for (int x = 0; x < width; ++x) {
        const uint16_t v = word[x];
        if (format == PixelFormatRGB565) {
          const LEffectChannels c = WidenRGB565(v);
          const int grey = Luma(c.red, c.green, c.blue);
          word[x] = NarrowRGB565(grey, grey, grey);
        } else {
          const LEffectChannels c = WidenRGB555(v);
          const int grey = Luma(c.red, c.green, c.blue);
          word[x] = NarrowRGB555(grey, grey, grey, v);
        }
      }
      break;
    }
    default:
      break;
  }
}

void InvertRow(int format, uint8_t* row, int width) {
  switch (format) {
    case PixelFormatBGRA32:
    case PixelFormatRGBA32:
      for (int x = 0; x < width; ++x, row += 4) {
        row[0] = uint8_t(~row[0]);
        row[1] = uint8_t(~row[1]);
        row[2] = uint8_t(~row[2]);
      }
      break;
    case PixelFormatBGR24:
    case PixelFormatRGB24:
      for (int i = 0; i < width * 3; ++i) row[i] = uint8_t(~row[i]);
      break;
    case PixelFormatRGB565:
    case PixelFormatARGB1555:
    case PixelFormatXRGB1555: {
      // Flipping all bits of a field equals subtracting it from its maximum, so one XOR inverts
      // the three packed channels together. The 15-bit formats use 0x7FFF to keep their top bit.
      const uint16_t flip = format == PixelFormatRGB565 ? 0xFFFF : 0x7FFF;
      auto* word = reinterpret_cast<uint16_t*>(row);
      for (int x = 0; x < width; ++x) word[x] = uint16_t(word[x] ^ flip);
      break;
    }
    default:
      break;
  }
}

// strength x 255 rounded half away from zero, within 0..255 (NaN gives 0).
int BoostOpacity(double strength) {
  // A strength of 0.5 gives 127.5 and rounds to 128. The upper limit is tested on the double,
  // because converting a value too large for an int would be undefined.
  const double v = std::round(strength * 255.0);
  if (!(v > 0)) return 0;
  return v >= 256 ? 255 : int(v);
}

}  // namespace

int DesaturateToLuma(LImageBuffer& image, LProgressHandler& progress) {
  progress.SetProgress(0.0);
  const int format = image.GetPixelFormat();
  if (!image.IsValid() || !IsKernelPixelFormat(format)) return EffectFailed;
  const int width = image.GetWidth();
  const int height = image.GetHeight();
  int done = 0;
  for (LImageRowIterator rows(image); rows.IsValid() && done < height; rows.Next()) {
    LumaRow(format, rows.GetRow(), width);
    ++done;
    // Cancellation is asked after each row, so the rows already done stay grey; the boost runs
    // this on its mask, not on the picture.
    if (progress.IsCancelled()) return EffectCancelled;
    progress.SetProgress(double(done) / double(height));
  }
  return EffectDone;
}

int InvertColorChannels(LImageBuffer& image) {
  const int format = image.GetPixelFormat();
  if (!image.IsValid() || !IsKernelPixelFormat(format)) return EffectFailed;
  LImageRowIterator rows(image);
  if (!rows.IsValid()) return EffectFailed;
  const int width = image.GetWidth();
  for (int y = 0; y < image.GetHeight() && rows.IsValid(); ++y, rows.Next()) {
    InvertRow(format, rows.GetRow(), width);
  }
  return EffectDone;
}

int ColorBoostKernel(const QVEffectsColorBoostProperties& settings, LProgressHandler& progress,
                     LImageBuffer& image) {
  if (!image.IsValid()) return EffectFailed;
  const LLevelsSettings tone(0, 255, 1.0f - float(settings.brightness), 0, 255);
  // An identity curve would change nothing, so the table and the walk over the pixels are skipped.
  if (!tone.IsIdentity()) {
    uint8_t table[256];
    ComputeBrightnessToneTable(settings.brightness, table);
    const int r = colourfilter::MapImagePixels(progress, image, [&](uint32_t c) {
      return colourfilter::MakeColour(int(c >> 24), table[(c >> 16) & 0xFF], table[(c >> 8) & 0xFF],
                                      table[c & 0xFF]);
    });
    if (r != EffectDone) return r;
  }
  if (progress.IsCancelled()) return EffectCancelled;

  LImageBuffer mask;
  // The mask shares the image's size and format so that the final pass can walk both with the same
  // coordinates.
  if (!mask.Create(image.GetWidth(), image.GetHeight(), image.GetPixelFormat()) ||
      !mask.CopyPixelsFrom(image)) {
    progress.ShowMessage("Out of memory");
    return EffectFailed;
  }
  if (const int r = DesaturateToLuma(mask, progress); r != EffectDone) return r;
  if (progress.IsCancelled()) return EffectCancelled;
  // After the inversion, bright places have a dark mask and dark places a light one: luma 200
  // becomes 55.
  if (const int r = InvertColorChannels(mask); r != EffectDone) return r;
  progress.SetProgress(1.0);
  if (progress.IsCancelled()) return EffectCancelled;

  BoxBlurJob job;
  // The job holds only a pointer, and the blur works on the mask in place, so the mask has to
  // outlive the call.
  job.image = &mask;
  job.radius = kBlurRadius;
  job.bands = uint64_t(LUsableProcessorCount());
  job.passes = kBlurPasses;
  if (const int r = RunBoxBlurPasses(&progress, job); r != EffectDone) return r;

  const int opacity = BoostOpacity(settings.strength);
  const int width = image.GetWidth();
  return colourfilter::RunRowBlocks(
      progress, width, image.GetHeight(), [&](int firstRow, int endRow) {
        // Writer and reader cover the same block of rows and advance together, which keeps each
        // pixel paired with its own mask value. Blocks write separate rows and only read the mask.
        LImagePixelWriter out(image, 0, firstRow, width, endRow - firstRow, 0);
        LImagePixelReader shade(mask, 0, firstRow, width, endRow - firstRow, 0);
        for (; out.HasMore() && shade.HasMore(); out.Next(), shade.Next()) {
          const colourfilter::LPixelBytes base(out.GetPixel());
          const colourfilter::LPixelBytes m(shade.GetPixel());
          // The overlay is computed at full opacity; the strength enters only in the linear light
          // step, which blends that overlay onto the same unmodified base pixel.
          const colourfilter::LPixelBytes overlaid(BlendOverlay(base.b, m.b, 255));
          const uint32_t result = BlendLinearLight(base.b, overlaid.b, opacity);
          out.SetPixel(&result);
        }
      });
}
