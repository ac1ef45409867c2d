/*
 * Lays an image or a text watermark over a picture. The image route fits, converts, fades and
 * turns a private copy, finds its place with PlaceOnAlignmentGrid and blends it. The text route
 * measures the text at a fixed font height, scales that box to the settings, draws the text on a
 * transparent layer and moves the layer from the centre to its place. On both routes the target is
 * first written by the closing blend, so an early return leaves it untouched.
 */
#include "effects/Watermarks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/threads/LProgressHandler.h"
#include "effects/AlphaScaling.h"
#include "effects/EffectRecords.h"
#include "graphics/LGeometry.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiFont.h"
#include "graphics/paint/LImageBufferPaintContext.h"
#include "image/geometry/CopyImageRect.h"
#include "image/geometry/ImageResize.h"
#include "image/geometry/ImageRotate.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsOptions.h"

namespace {

// The height at which the text is measured; the box scales from it to the image.
constexpr int kMeasureFontHeight = 20;
// Far beyond any picture, and small enough for the font machinery's fixed-point sizes.
constexpr float kMaxFontHeight = 1000000.0f;
// Serves as the box height when the text's height is measured, so that the box sets no practical
// limit to it.
constexpr float kUnbounded = 3.0e38f;

// Keeps column and row within 0..2 for settings out of range: -1 acts as 0 and 12 as 8.
int ClampAlignment(int alignment) { return std::clamp(alignment, 0, 8); }

// Positions are summed in 64 bits and cut to the int range here, so extreme sizes or offsets end
// at the limit instead of wrapping round.
int ClampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

LGuiColorAlpha GuiColour(int32_t rrggbb, uint8_t alpha) {
  return WithAlpha(RGBColourFromInt(rrggbb), alpha);
}

const char* FontFace(const EffectsOptions& options) { return options.font.CStr(); }

}  // namespace

// The result is not held inside the image: a box larger than the image, or a large offset, gives a
// place beyond its edges, even a negative one.
void PlaceOnAlignmentGrid(int alignment, int W, int H, int w, int h, int offsetX, int offsetY,
                          int* x, int* y) {
  alignment = ClampAlignment(alignment);
  const int column = alignment % 3, row = alignment / 3;
  const int64_t left = column == 0 ? 0 : column == 1 ? (int64_t{W} - w) / 2 : int64_t{W} - w;
  const int64_t top = row == 0 ? 0 : row == 1 ? (int64_t{H} - h) / 2 : int64_t{H} - h;
  // Offsets are scaled in 64 bits because a product such as 50000 * 50000 does not fit an int.
  // With W 1000, w 200, column 2 and offsetX 500, left is 800 and dx is 50, so x becomes 750.
  const int64_t dx = int64_t{W} * offsetX / 10000, dy = int64_t{H} * offsetY / 10000;
  *x = ClampToInt(left + (column == 2 ? -dx : dx));
  *y = ClampToInt(top + (row == 2 ? -dy : dy));
}

// The watermark itself is never written; the work happens in mark, which may hold a half-finished
// copy when the result is not 0.
int PrepareImageWatermark(LProgressHandler& progress, int width, int height,
                          const EffectsOptions& options, const LImageBuffer& watermark,
                          LImageBuffer& mark, bool rotate) {
  // A box under one pixel cannot be resampled into; it keeps one pixel of watermark.
  const int boxWidth = std::max(1, ClampToInt(int64_t{options.imageSize} * width / 100));
  const int boxHeight = std::max(1, ClampToInt(int64_t{height} * options.imageSize / 100));
  const int method = options.imageFilter == 0 ? ResampleMethodNearest : ResampleMethodSmooth;
  double base = 0;
  // Reports the share of the work in base and then asks for cancellation. It sees base by
  // reference, so each step raises base before calling it.
  const auto cancelled = [&] {
    progress.SetProgress(base);
    return progress.IsCancelled();
  };

  // Shrinking comes first, so that the colour and opacity passes run on the small copy.
  const bool shrunk = watermark.GetWidth() > boxWidth || watermark.GetHeight() > boxHeight;
  if (shrunk) {
    LProgressRange range(&progress, 0.0, 0.2);
    if (const int r =
            ResizeImageWithProgress(&range, watermark, mark, boxWidth, boxHeight, true, method)) {
      return r;
    }
    base = 0.2;
    if (cancelled()) return 1;
  }
  const LImageBuffer& source = shrunk ? mark : watermark;
  if (source.GetPixelFormat() != PixelFormatBGRA32) {
    // The source may be mark itself, so the conversion needs a buffer of its own, which replaces
    // mark once the copy has succeeded.
    LImageBuffer converted;
    if (!converted.Create(source.GetWidth(), source.GetHeight(), PixelFormatBGRA32)) return 2;
    LProgressRange range(&progress, base, 0.2);
    if (const int r = CopyImageRectWithProgress(&range, source, converted, 0, 0, 0, 0,
                                                source.GetWidth(), source.GetHeight())) {
      return r;
    }
    mark.MoveFrom(converted);
    base += 0.2;
  } else if (!shrunk) {
    // No earlier step has filled mark on this path, and the opacity pass below must not write to
    // the caller's watermark.
    if (!mark.CopyFrom(watermark)) return 2;
    base += 0.2;
  }
  if (cancelled()) return 1;

  // Fading comes after the conversion because it needs an alpha channel to write to. An opacity of
  // 40 scales alpha by 0.4; 100 or more skips the pass.
  if (options.imageOpacity < 100) {
    if (const int r = ScaleImageAlpha(mark, options.imageOpacity / 100.0)) return r;
    base += 0.2;
  }
  if (cancelled()) return 1;

  // Here the watermark is no larger than the box in either direction. Mark is both source and
  // destination of this resize.
  if (!shrunk) {
    LProgressRange range(&progress, base, 0.2);
    if (const int r =
            ResizeImageWithProgress(&range, mark, mark, boxWidth, boxHeight, true, method)) {
      return r;
    }
    base += 0.2;
    if (cancelled()) return 1;
  }

  // The turn comes last, so the size setting applies to the upright watermark. RotateImage takes
  // turns, not degrees: 90 becomes 0.25. If it yields no valid image, mark stays upright and the
  // result is still 0.
  if (rotate && std::fabs(options.imageRotate) > 2.220446049250313e-16) {
    LImageBuffer turned;
    RotateImage(mark, turned, options.imageRotate / 360.0);
    if (turned.IsValid()) mark.MoveFrom(turned);
  }
  return 0;
}

int ApplyImageWatermark(LProgressHandler& progress, LImageBuffer& image, int width, int height,
                        const EffectsOptions& options, const LImageBuffer& watermark) {
  if (!options.showImage || !watermark.IsValid()) {
    progress.SetProgress(1.0);
    return 0;
  }
  LImageBuffer mark;
  if (const int r = PrepareImageWatermark(progress, width, height, options, watermark, mark, true))
    return r;
  int x = 0, y = 0;
  // Placing uses mark's final size rather than the box, since turning can change its dimensions.
  PlaceOnAlignmentGrid(options.imageAlignment, width, height, mark.GetWidth(), mark.GetHeight(),
                       options.watermarkImageX, options.watermarkImageY, &x, &y);
  mark.AlphaBlendRectInto(image, x, y, 0, 0, mark.GetWidth(), mark.GetHeight());
  progress.SetProgress(1.0);
  return 0;
}

// Writes box only when it returns true. The one-pixel probe exists to provide a paint context for
// measuring; nothing is drawn on it.
bool MeasureTextWatermark(const EffectsOptions& options, int W, int H, QVTextWatermarkBox* box) {
  const char* text = options.watermarkText.CStr();
  LImageBuffer probe;
  if (!probe.Create(1, 1, PixelFormatBGRA32)) return false;
  probe.ZeroPixels();
  float textWidth = 0, textHeight = 0, spaceWidth = 0;
  {
    LImageBufferPaintContext context(&probe);
    if (!context.IsReady()) return false;
    LPaintContext& pc = *context.GetPaintContext();
    pc.font = LGuiFont(kMeasureFontHeight, options.bold, options.underline, options.italic,
                       FontFace(options), false);
    const LDrawTextFormat format;
    pc.MeasureText(&textWidth, nullptr, text, &format, LTextBox{});
    // The width is rounded up before it bounds the height measurement; a box narrower than the
    // text by a fraction of a pixel could make it wrap.
    textWidth = std::ceil(textWidth);
    pc.MeasureText(nullptr, &textHeight, text, &format, LTextBox{0, 0, textWidth, kUnbounded});
    pc.MeasureText(&spaceWidth, nullptr, " ", &format, LTextBox{});
  }
  const int tw = TruncateToInt(textWidth), th = TruncateToInt(std::ceil(textHeight));
  const int sw = TruncateToInt(std::ceil(spaceWidth));
  // Half a space is added to the width, then both sides are scaled from the measuring height to
  // the image's height. Text 100 wide and 24 high with a space of 6 gives, at H 600, a box of 103
  // * 30 = 3090 by 720.
  float bw = float(TruncateToInt(float(tw + sw / 2) * float(H) / float(kMeasureFontHeight)));
  float bh = float(TruncateToInt(float(th) * float(H) / float(kMeasureFontHeight)));
  // Both sides are divisors below, and the negated form also turns away NaN.
  if (!(bw > 0) || !(bh > 0)) return false;
  const float ratio = bw / bh;
  float factor = 1;
  const bool sizeHeight = options.textSizeDimension != 0;
  // Other modes keep factor 1, which makes the font as high as the image. For 50 percent of a
  // width of 800, target is 400: the box 3090 by 720 shrinks to 400 by about 93.2 and factor is
  // about 0.129.
  if (options.textSizeMode == 0 || options.textSizeMode == 1) {
    float target;
    if (options.textSizeMode == 1) {
      target = float(options.textSize) * 0.01f * float(sizeHeight ? H : W);
    } else {
      target = float(options.textSizeAbsolute);
    }
    // Factor has to be taken before the side it divides by is overwritten; the other side then
    // follows from ratio.
    if (sizeHeight) {
      factor = target / bh;
      bh = target;
      bw = bh * ratio;
    } else {
      factor = target / bw;
      bw = target;
      bh = bw / ratio;
    }
  }
  // A size setting of zero or less ends here, because it leaves a side that is not positive.
  if (!std::isfinite(bw) || !std::isfinite(bh) || !(bw > 0) || !(bh > 0) ||
      !std::isfinite(factor)) {
    return false;
  }
  box->width = bw;
  box->height = bh;
  box->factor = factor;
  return true;
}

void ApplyTextWatermark(LImageBuffer& image, int width, int height, const EffectsOptions& options) {
  const char* text = options.watermarkText.CStr();
  if (!options.textEnabled || !*text || width < 1 || height < 1) return;
  const int W = width, H = height;
  QVTextWatermarkBox box;
  if (!MeasureTextWatermark(options, W, H, &box)) return;
  // The cap is applied before the conversion to int, which a huge factor would otherwise overflow.
  // A factor of 0.1294 at H 600 gives a font height of 77.
  const int fontHeight = TruncateToInt(std::min(box.factor * float(H), kMaxFontHeight));
  if (fontHeight < 1) return;

  const int boxWidth = TruncateToInt(box.width), boxHeight = TruncateToInt(box.height);
  const int x0 = ClampToInt((int64_t{W} - boxWidth) / 2);
  const int y0 = ClampToInt((int64_t{H} - boxHeight) / 2);
  // The text is drawn on a W x H layer centred in its box; only the part of that layer around
  // the box (a font height more on each side, for overhangs and outlines) can hold drawn
  // pixels, so only that part is made, painted and blended.
  const int64_t margin = fontHeight;
  // For a 400 x 93 box centred in 800 x 600 with font height 77, the part runs from 123 to 677
  // across and from 176 to 423 down: 554 x 247 pixels.
  const int rx0 = int(std::clamp<int64_t>(int64_t{x0} - margin, 0, W));
  const int ry0 = int(std::clamp<int64_t>(int64_t{y0} - margin, 0, H));
  const int rx1 = int(std::clamp<int64_t>(int64_t{x0} + boxWidth + margin, 0, W));
  const int ry1 = int(std::clamp<int64_t>(int64_t{y0} + boxHeight + margin, 0, H));
  if (rx1 <= rx0 || ry1 <= ry0) return;
  LImageBuffer layer;
  if (!layer.Create(rx1 - rx0, ry1 - ry0, PixelFormatBGRA32) || !layer.HasPixelMemory()) return;
  layer.ZeroPixels();
  // The box's corner in the layer's own coordinates: 200 - 123 = 77 in that example.
  const int bx = x0 - rx0, by = y0 - ry0;
  const double opacity = std::clamp(options.textOpacity / 100.0, 0.0, 1.0);
  const uint8_t alpha = uint8_t(std::floor(opacity * 255.0 + 0.5));
  {
    LImageBufferPaintContext context(&layer);
    if (!context.IsReady()) return;
    LPaintContext& pc = *context.GetPaintContext();
    // The background is filled before the text is drawn, as it would cover the text otherwise.
    if (options.showTextBackground) {
      const LGuiSolidBrush brush(GuiColour(options.textBackground, alpha));
      pc.FillRect(&brush, float(bx), float(by), float(boxWidth), float(boxHeight));
    }
    pc.font = LGuiFont(fontHeight, options.bold, options.underline, options.italic,
                       FontFace(options), false);
    pc.textColor = GuiColour(options.textColor, alpha);
    if (options.textOutline) {
      pc.textOutline = true;
      pc.outlineColor = GuiColour(options.textOutlineColor, alpha);
    }
    pc.DrawText(text, bx, by, boxWidth, boxHeight, LDrawTextFormat::kAlignCentre,
                LDrawTextFormat::kAlignTop, 0, LDrawTextFormat::kTrimNone);
    // The drawing has to reach the layer's pixels before they are blended; if that fails, the
    // image gets no text.
    if (!context.Flush()) return;
  }

  const int alignment = ClampAlignment(options.textAlignment);
  const int column = alignment % 3, row = alignment / 3;
  const int ax0 = std::abs(x0), ay0 = std::abs(y0);
  // These are moves away from the centred place. For a box that fits, with x0 = 200, column 0
  // gives -200 and reaches the left edge, column 2 gives 200 and reaches the right one.
  int dx = column == 0 ? -ax0 : column == 1 ? 0 : ax0;
  int dy = row == 0 ? -ay0 : row == 1 ? 0 : ay0;
  const int offsetX = TruncateToInt(float(options.watermarkTextX) / 10000.0f * float(W));
  const int offsetY = TruncateToInt(float(options.watermarkTextY) / 10000.0f * float(H));
  dx = ClampToInt(int64_t{dx} + (column == 2 ? -int64_t{offsetX} : offsetX));
  dy = ClampToInt(int64_t{dy} + (row == 2 ? -int64_t{offsetY} : offsetY));
  // The box may not leave the image through the offset: it stops at the edge it would cross.
  const int halfWidth = TruncateToInt(box.width * 0.5f),
            halfHeight = TruncateToInt(box.height * 0.5f);
  // Take W 800, a box 400 wide, column 0 and an offset of 7500: dx is -200 + 600 = 400, and 400 +
  // 200 exceeds 400, so dx falls back to 200 and the box ends at the right edge.
  if (int64_t{dx} + halfWidth > W / 2) {
    dx = ax0;
  } else if (int64_t{W / 2} - halfWidth + dx < 0) {
    dx = -ax0;
  }
  if (int64_t{dy} + halfHeight > H / 2) {
    dy = ay0;
  } else if (int64_t{H / 2} - halfHeight + dy < 0) {
    dy = -ay0;
  }
  // The layer moves as a whole, so the box keeps its distance from the layer's corner: 123 + 200 =
  // 323 for the layer puts the box at 400.
  layer.AlphaBlendRectInto(image, ClampToInt(int64_t{rx0} + dx), ClampToInt(int64_t{ry0} + dy), 0, 0,
                           rx1 - rx0, ry1 - ry0);
}
