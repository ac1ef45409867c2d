#include "effects/OilPaintPastel.h"

#include <algorithm>
#include <cstring>

#include "base/threads/LParallelBands.h"
#include "effects/OilPaint.h"
#include "image/colour/BlendModes.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/PixelFormats.h"

namespace {

constexpr int kRowChunk = 512;

// The grey image in the image's own format, so that the 16-bit layouts quantise the luma to
// their fields before it is complemented. Cancellation is asked after every row but the last;
// false when it stopped the step.
bool MakeLumaImage(LProgressHandler& progress, const ImagePlanes& source, const ImagePlanes& grey) {
  progress.SetProgress(0.0);
  const int step = GetPixelFormatStep(source.format);
  uint32_t words[kRowChunk];
  for (int y = 0; y < source.height; ++y) {
    for (int at = 0; at < source.width; at += kRowChunk) {
      const int n = std::min(kRowChunk, source.width - at);
      const uint8_t* pixels = source.Row(0, y) + int64_t(at) * step;
      UnpackColourWords(source.format, pixels, words, n);
      for (int i = 0; i < n; ++i) {
        const LEffectChannels c = ReadKernelChannels(source.format, pixels + int64_t(i) * step);
        const uint32_t luma = uint32_t(PastelLuma(c.red, c.green, c.blue));
        words[i] = (words[i] & 0xFF000000) | luma << 16 | luma << 8 | luma;
      }
      PackColourWords(source.format, words, grey.Row(0, y) + int64_t(at) * step, n);
    }
    if (y + 1 < source.height) {
      if (progress.IsCancelled()) return false;
      progress.SetProgress(double(y + 1) / double(source.height));
    }
  }
  return true;
}

// Overlays the complemented grey on the image through the pixel cursors. Their widening of a 5-
// or 6-bit field rounds symmetrically, so 255 - v of the grey's colour word is exactly what
// flipping the field's bits and widening gives.
void OverlayInvertedGrey(const ImagePlanes& image, const ImagePlanes& grey) {
  const int format = image.format;
  const int step = GetPixelFormatStep(format);
  LParallelBands::Run(image.height, LParallelBands::MinRowsForBytes(uint64_t(image.width) * 16), 1,
                      [&](int first, int end) {
                        uint32_t words[kRowChunk], blends[kRowChunk];
                        for (int y = first; y < end; ++y) {
                          for (int at = 0; at < image.width; at += kRowChunk) {
                            const int n = std::min(kRowChunk, image.width - at);
                            uint8_t* row = image.Row(0, y) + int64_t(at) * step;
                            UnpackColourWords(format, row, words, n);
                            UnpackColourWords(format, grey.Row(0, y) + int64_t(at) * step, blends,
                                              n);
                            for (int i = 0; i < n; ++i) {
                              const uint32_t inverted = blends[i] ^ 0x00FFFFFF;
                              uint8_t base[4], blend[4];
                              std::memcpy(base, &words[i], 4);
                              std::memcpy(blend, &inverted, 4);
                              words[i] = BlendOverlay(base, blend, 255);
                            }
                            PackColourWords(format, words, row, n);
                          }
                        }
                      });
}

}  // namespace

int OilPaintPastelKernel(const QVOilPaintSettings&, LProgressHandler& progress,
                         LImageBuffer& image) {
  const int format = image.GetPixelFormat();
  LImageBuffer grey;
  ImagePlanes greyPlanes, planes;
  if (!IsKernelPixelFormat(format) || !grey.Create(image.GetWidth(), image.GetHeight(), format) ||
      !GetImagePlanesOfPair(grey, image, greyPlanes, planes) || planes.width < 1 ||
      planes.height < 1) {
    return EffectFailed;
  }
  if (progress.IsCancelled()) return EffectCancelled;
  if (!MakeLumaImage(progress, planes, greyPlanes)) return EffectCancelled;
  if (progress.IsCancelled()) return EffectCancelled;
  progress.SetProgress(1.0);
  OverlayInvertedGrey(planes, greyPlanes);
  if (progress.IsCancelled()) return EffectCancelled;
  return image.IsValid() ? EffectDone : EffectFailed;
}
