/*
 * Gives each pixel two looks and mixes them by its position. OrchidKernel builds a QVOrchidFilter,
 * whose constructor fills the levels tables; RunOrchidLight darkens two white images with the
 * vignette to get masks, then walks the picture and both masks in step, and OrchidPixel computes
 * the colour written back in place. The masks are finished before the first picture pixel is
 * written, and the row blocks share the filter read-only.
 */
#include "effects/OrchidLightEffect.h"

#include <cmath>

#include "base/system/VignetteParams.h"
#include "effects/ColourFilterWalk.h"
#include "effects/EffectDispatchers.h"
#include "effects/LevelsTables.h"
#include "image/colour/BlendModes.h"

namespace {

constexpr float kEpsilon = 1.1920928955078125e-07f;

struct LevelsPoints {
  uint8_t inputBlack, inputWhite;
  double exponent;
  uint8_t outputBlack, outputWhite;
};

// OrchidPixel fixes the order: indexes 1 to 3 serve red, green and blue of the light look, and
// index 0 is then applied to each of the three; 5 to 7 and then 4 do the same for the dark look.
constexpr LevelsPoints kOrchidLevels[8] = {
    {0, 255, 0.81980299949646, 0, 255},     {0, 232, 0.5641584992408752, 31, 255},
    {0, 255, 1.0, 0, 255},                  {0, 255, 1.0095062255859375, 0, 200},
    {49, 255, 1.1912909746170044, 0, 230},  {29, 219, 0.5804012417793274, 92, 255},
    {0, 190, 1.028791069984436, 0, 255},    {0, 233, 1.4259036779403687, 120, 248},
};

// The channels compared are multiples of 1/255, about 0.0039, so this tolerance amounts to
// equality of the 8-bit values.
bool Near(float a, float b) { return std::fabs(a - b) <= kEpsilon; }

uint32_t Blend(uint32_t base, uint32_t blend, int opacity) {
  const colourfilter::LPixelBytes b(base), o(blend);
  return BlendNormal(b.b, o.b, opacity);
}

VignetteParams Mask(double size, double strength) {
  VignetteParams params;
  params.Init(LRGBColor{0, 0, 0}, size, strength);
  return params;
}

}  // namespace

QVOrchidFilter::QVOrchidFilter() {
  properties.enabled = false;
  properties.strength = 1.0;
  for (int i = 0; i < 8; ++i) {
    const LevelsPoints& p = kOrchidLevels[i];
    ComputeLevelsTable(p.inputBlack, p.inputWhite, p.exponent, p.outputBlack, p.outputWhite,
                       tables[i]);
  }
}

QVOrchidFilter::QVOrchidFilter(const QVEffectsOrchidProperties& settings) : QVOrchidFilter() {
  properties.enabled = settings.enabled;
  properties.strength = settings.strength;
}

void RGBToHSV(int red, int green, int blue, float* hue, float* saturation, float* value) {
  const float r = float(red) / 255.0f, g = float(green) / 255.0f, b = float(blue) / 255.0f;
  const float max = std::fmax(r, std::fmax(g, b)), min = std::fmin(r, std::fmin(g, b));
  const float delta = max - min;
  *value = max;
  *saturation = max > 0 ? delta / max : 0.0f;
  *hue = 0;
  // Equal channels skip this, which keeps hue 0 and avoids a division by zero.
  if (delta > 0) {
    // The second test of each branch settles ties: yellow (255, 255, 0) falls to the green branch
    // and gives 60, cyan to the blue one and gives 180, while magenta stays here with -60, which
    // HSVToRGB wraps to 300.
    if (Near(max, r) && !Near(max, g)) {
      *hue = ((g - b) / delta) * 60.0f;
    } else if (Near(max, g) && !Near(max, b)) {
      *hue = ((b - r) / delta + 2.0f) * 60.0f;
    } else if (Near(max, b) && !Near(max, r)) {
      *hue = ((r - g) / delta + 4.0f) * 60.0f;
    }
  }
}

void HSVToRGB(uint8_t* red, uint8_t* green, uint8_t* blue, float hue, float saturation,
              float value) {
  // A hue of no number or beyond any real angle would never leave these loops.
  if (!std::isfinite(hue)) hue = 0;
  // fmod keeps the sign and leaves less than a full turn, so a single addition below is enough.
  hue = std::fmod(hue, 360.0f);
  while (hue < 0) hue += 360.0f;
  while (hue > 360.0f) hue -= 360.0f;
  float wr, wg, wb;
  if (hue < 120.0f) {
    wr = (120.0f - hue) / 60.0f, wg = hue / 60.0f, wb = 0;
  } else if (hue < 240.0f) {
    wr = 0, wg = (240.0f - hue) / 60.0f, wb = (hue - 120.0f) / 60.0f;
  } else {
    wr = (hue - 240.0f) / 60.0f, wg = 0, wb = (360.0f - hue) / 60.0f;
  }
  const auto channel = [&](float w) {
    // Weights reach 2 at the primaries, hence the cap: hue 30 at full saturation and value has
    // weights 1.5, 0.5 and 0 and gives 255, 127 and 0.
    w = std::fmin(w, 1.0f);
    const float v = (w * saturation + (1.0f - saturation)) * value * 255.0f;
    return uint8_t(int(v) & 0xFF);
  };
  *red = channel(wr);
  *green = channel(wg);
  *blue = channel(wb);
}

int RoundedStrengthByte(double strength) {
  const float s = float(strength);
  // The negated test sends NaN to 0 along with zero and negative strengths. A strength of 0.5
  // gives 128.
  if (!(s > 0)) return 0;
  return int(std::floor(std::fmin(s, 1.0f) * 255.0f + 0.5f));
}

uint32_t OrchidPixel(const QVOrchidFilter& filter, uint32_t src, int a, int k, int s) {
  const uint8_t(*t)[256] = filter.tables;
  // The mask is inverted into the opacity of black: 255 gives 0, 200 gives 55.
  const uint32_t d = Blend(src, 0xFF000000u, 255 - a);
  const int dr = d >> 16 & 0xFF, dg = d >> 8 & 0xFF, db = d & 0xFF;
  const uint32_t light =
      colourfilter::MakeColour(int(d >> 24), t[0][t[1][dr]], t[0][t[2][dg]], t[0][t[3][db]]);
  const uint32_t dark =
      colourfilter::MakeColour(int(d >> 24), t[4][t[5][dr]], t[4][t[6][dg]], t[4][t[7][db]]);
  uint32_t m = Blend(dark, light, k);
  float h, sat, v;
  RGBToHSV(int(m >> 16 & 0xFF), int(m >> 8 & 0xFF), int(m & 0xFF), &h, &sat, &v);
  // The lift starts above the middle of the mask: k of 127 adds nothing, 255 adds 0.5 x 0.08 =
  // 0.04.
  float lift = float(k) / 255.0f - 0.5f;
  if (lift < 0) lift = 0;
  v = lift * 0.07999999821186066f + v;
  // Without the cap a lifted value of 1.04 would reach 265 in HSVToRGB, whose low byte is 9,
  // turning a bright channel nearly black.
  v = v > 0 ? std::fmin(v, 1.0f) : 0.0f;
  uint8_t r, g, b;
  HSVToRGB(&r, &g, &b, h, sat, v);
  m = colourfilter::MakeColour(int(src >> 24), r, g, b);
  // Mixed last, so the strength scales darkening, looks and lift together.
  return Blend(src, m, s);
}

int RunOrchidLight(const QVOrchidFilter& filter, LProgressHandler& progress, LImageBuffer& image) {
  if (!image.IsValid()) return EffectFailed;
  const int width = image.GetWidth(), height = image.GetHeight();
  LImageBuffer edges, looks;
  if (!edges.Create(width, height, PixelFormatBGR24) ||
      !looks.Create(width, height, PixelFormatBGR24)) {
    progress.ShowMessage("Out of memory");
    return EffectFailed;
  }
  const uint32_t white = 0xFFFFFFFF;
  edges.Fill(&white);
  if (const int r = ApplyVignetteEffect(progress, edges, Mask(0.25, 0.25))) return r;
  progress.SetProgress(0.25);
  looks.Fill(&white);
  if (const int r = ApplyVignetteEffect(progress, looks,
                                        Mask(0.23999999463558197, 0.20000000298023224))) {
    return r;
  }
  const int s = RoundedStrengthByte(filter.properties.strength);
  const int result =
      colourfilter::RunRowBlocks(progress, width, height, [&](int firstRow, int endRow) {
        // Each block opens its own writer and readers over the same rows. The masks have the
        // picture's size, so the three run out together.
        LImagePixelWriter out(image, 0, firstRow, width, endRow - firstRow, 0);
        LImagePixelReader edge(edges, 0, firstRow, width, endRow - firstRow, 0);
        LImagePixelReader look(looks, 0, firstRow, width, endRow - firstRow, 0);
        for (; out.HasMore() && edge.HasMore() && look.HasMore();
             out.Next(), edge.Next(), look.Next()) {
          const uint32_t colour = OrchidPixel(filter, out.GetPixel(), int(edge.GetPixel() >> 16 & 0xFF),
                                              int(look.GetPixel() >> 8 & 0xFF), s);
          out.SetPixel(&colour);
        }
      });
  if (result != EffectDone) return result;
  // A cancel arriving during the last rows is still reported, although the picture is by then
  // fully changed.
  return progress.IsCancelled() ? EffectCancelled : EffectDone;
}

int OrchidKernel(const QVEffectsOrchidProperties& settings, LProgressHandler& progress,
                 LImageBuffer& image) {
  const QVOrchidFilter filter(settings);
  return RunOrchidLight(filter, progress, image);
}
