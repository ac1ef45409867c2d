/*
 * Tints and shades a picture in place in two stages. A white mask of the image's size first gets a
 * grey vignette; then each pixel is walked together with its mask pixel through HSL changes,
 * levels tables and blends, and mixed back into its original value. The tables come ready from the
 * filter object, which SunglowKernel builds for each call.
 */
#include "effects/SunglowEffect.h"

#include <algorithm>

#include "base/system/VignetteParams.h"
#include "effects/ColourFilterWalk.h"
#include "effects/EffectDispatchers.h"
#include "image/colour/BlendModes.h"
#include "image/colour/ColourModels.h"

namespace {

constexpr uint32_t kWarmColour = 0xFFFCF3D6;  // R 252, G 243, B 214

// Grey 184 toward the edges.
VignetteParams MaskVignette() {
  VignetteParams params;
  // Widening the float literal keeps its float rounding, so the value differs slightly from the
  // double 1.6.
  params.Init(LRGBColor{0xB800, 0xB800, 0xB800}, 0.25, double(1.6f));
  return params;
}

}  // namespace

int RunSunglow(const QVSunglowFilter& filter, LProgressHandler& progress, LImageBuffer& image) {
  if (!image.IsValid()) return EffectFailed;
  const int width = image.GetWidth();
  const int height = image.GetHeight();
  LImageBuffer mask;
  if (!mask.Create(width, height, PixelFormatBGR24)) {
    progress.ShowMessage("Out of memory");
    return EffectFailed;
  }
  const uint32_t white = 0xFFFFFFFF;
  mask.Fill(&white);
  if (const int r = ApplyVignetteEffect(progress, mask, MaskVignette()); r != EffectDone) {
    return r;
  }
  progress.SetProgress(0.5);

  const uint8_t* t1 = filter.levels[0].table;
  const uint8_t* t2 = filter.levels[1].table;
  const uint8_t* t3 = filter.levels[2].table;
  const uint8_t* t4 = filter.levels[3].table;
  uint8_t mapR[256], mapGB[256];
  for (int i = 0; i < 256; ++i) {
    // Three lookups folded into one a pixel. Only red goes through the second table, and it does
    // so first; the fourth waits until after the second HSL step.
    mapR[i] = t3[t1[t2[i]]];
    mapGB[i] = t3[t1[i]];
  }
  const int opacity = colourfilter::StrengthOpacity(filter.strength, true);
  const colourfilter::LPixelBytes warm(kWarmColour);

  return colourfilter::RunRowBlocks(progress, width, height, [&](int firstRow, int endRow) {
    LImagePixelWriter out(image, 0, firstRow, width, endRow - firstRow, 0);
    LImagePixelReader shade(mask, 0, firstRow, width, endRow - firstRow, 0);
    for (; out.HasMore() && shade.HasMore(); out.Next(), shade.Next()) {
      const uint32_t p = out.GetPixel();
      uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      double hsl[3];
      RGBToHSL(hsl, rgb);
      // The floor keeps saturation from going negative: 0.50 becomes 0.38, 0.10 becomes 0.
      hsl[1] = hsl[1] - 0.12 > 0 ? hsl[1] - 0.12 : 0;
      hsl[2] = hsl[2] + 0.005 < 1 ? hsl[2] + 0.005 : 1;
      HSLToRGB(rgb, hsl);
      rgb[0] = mapR[rgb[0]];
      rgb[1] = mapGB[rgb[1]];
      rgb[2] = mapGB[rgb[2]];
      RGBToHSL(hsl, rgb);
      hsl[1] = std::max(hsl[1] - 0.05, 0.0);
      HSLToRGB(rgb, hsl);
      // p is still the unprocessed pixel, kept as the base of the final mix.
      const colourfilter::LPixelBytes base(p);
      const colourfilter::LPixelBytes m(shade.GetPixel());
      colourfilter::LPixelBytes x(
          colourfilter::MakeColour(p >> 24, t4[rgb[0]], t4[rgb[1]], t4[rgb[2]]));
      x = colourfilter::LPixelBytes(BlendColorBurn(x.b, m.b, 255));
      x = colourfilter::LPixelBytes(BlendMultiply(x.b, m.b, 255));
      // Multiplying by the warm colour takes a white pixel to 252, 243, 214, so blue drops most.
      x = colourfilter::LPixelBytes(BlendMultiply(x.b, warm.b, 255));
      const uint32_t result = BlendNormal(base.b, x.b, opacity);
      out.SetPixel(&result);
    }
  });
}

// Neither function tests the enabled flag, so calling this runs the effect whatever it says.
int SunglowKernel(const QVEffectsSunglowProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image) {
  const QVSunglowFilter filter(settings);
  return RunSunglow(filter, progress, image);
}
