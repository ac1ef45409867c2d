/*
 * Carries effect options over to a vector page in two ways. ApplyEffectsToDrawingPage keeps the
 * page as vectors: resize, rotation and flip are folded into the page transform, the view box is
 * fitted to the cropped and transformed area, and the watermarks are added as items that carry the
 * inverse of that transform. ApplyPixelEffectsToDrawingPage instead renders a page through a
 * registered route, runs the pixel effects and appends the outcome as one picture. The routes are
 * shared state behind a mutex and must be registered before a page can be rendered. Points are row
 * vectors (X = x m[0] + y m[4] + m[12]), which fixes the order in which scaling and rotation
 * combine.
 */
#include "effects/DrawingPageEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "effects/EffectsPipeline.h"
#include "effects/Watermarks.h"
#include "graphics/desktop/LGuiFont.h"
#include "graphics/paint/LDrawTextFormat.h"
#include "graphics/paint/LImageBufferPaintContext.h"
#include "graphics/paint/LPaintContext.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsOptions.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"

namespace {

constexpr int kPngMemoryType = 7;
// These conversion statuses belong to ApplyEffectsToDrawingPage alone; the other functions here
// answer 0, 1 or 2, so a result must be translated before it crosses over.
constexpr int32_t kStatusDone = 10;
constexpr int32_t kStatusFailed = 9;
constexpr int32_t kStatusCancelled = 14;

// A local static is built on first use, so a registration made while other globals are still being
// constructed finds a working mutex.
std::mutex& RoutesMutex() {
  static std::mutex mutex;
  return mutex;
}
// Read and written under RoutesMutex only. Both pointers are null until a registration.
QVEffectsDrawingRoutes gRoutes;

// An absolute tolerance, so a tiny negative size also counts as zero, while NaN does not.
bool IsZero(float v) { return std::fabs(v) <= 1.1920929e-07f; }

// A view box size of zero means that the view is as large as the page, so the page size is
// answered instead.
float ViewWidth(const LDrawingPage& page) {
  return IsZero(page.viewBoxWidth) ? page.width : page.viewBoxWidth;
}
float ViewHeight(const LDrawingPage& page) {
  return IsZero(page.viewBoxHeight) ? page.height : page.viewBoxHeight;
}

// The view's share of the page: 1 when the view size stands for the page size.
float ViewShareX(const LDrawingPage& page) {
  // The zero test on the page width keeps the division defined. A view 50 wide on a page 100 wide
  // gives 0.5, the factor that turns page units into view units.
  return IsZero(page.viewBoxWidth) || page.width == 0 ? 1.0f : page.viewBoxWidth / page.width;
}
float ViewShareY(const LDrawingPage& page) {
  return IsZero(page.viewBoxHeight) || page.height == 0 ? 1.0f : page.viewBoxHeight / page.height;
}

// Scaling a row multiplies the matrix from the left: with row vectors the factor acts on the
// incoming x (row 0) or y (row 1), before what the matrix already does. The translation in row 3
// stays as it is.
void ScaleRow(float m[16], int row, float factor) {
  for (int j = 0; j < 4; ++j) m[row * 4 + j] *= factor;
}

// Colour channels widen from 8 to 16 bits by a factor of 256, so 0xFF becomes 0xFF00 and not
// 0xFFFF. Alpha remains an 8-bit value.
LGuiColorAlpha ColourOf(int32_t rrggbb, int alpha) {
  LGuiColorAlpha c;
  c.red = uint16_t((rrggbb >> 16 & 0xFF) * 256);
  c.green = uint16_t((rrggbb >> 8 & 0xFF) * 256);
  c.blue = uint16_t((rrggbb & 0xFF) * 256);
  c.alpha = uint8_t(alpha);
  return c;
}

// The range 0 to 8 lets callers split the value into column (% 3) and row (/ 3), both 0 to 2. An
// input of 12 becomes 8, the last column of the last row.
int ClampAlignment(int alignment) { return std::clamp(alignment, 0, 8); }

}  // namespace

// Replaces the whole set at once: a pointer left null in the argument also clears the route
// registered before.
void RegisterEffectsDrawingRoutes(const QVEffectsDrawingRoutes& routes) {
  std::lock_guard<std::mutex> hold(RoutesMutex());
  gRoutes = routes;
}

// Hands out a copy, so the lock is released before a route runs and a long rendering does not
// block a registration.
QVEffectsDrawingRoutes GetEffectsDrawingRoutes() {
  std::lock_guard<std::mutex> hold(RoutesMutex());
  return gRoutes;
}

// Mixes rows 0 and 1, so the rotation acts before the existing transform. At 90 degrees row 0
// takes the old row 1, and row 1 takes the old row 0 negated. Both old values are read before
// either is overwritten.
void PreRotateMatrix(float m[16], float angle) {
  const float c = float(std::cos(double(angle))), s = float(std::sin(double(angle)));
  for (int j = 0; j < 4; ++j) {
    const float r0 = m[j], r1 = m[4 + j];
    m[j] = c * r0 + s * r1;
    m[4 + j] = -s * r0 + c * r1;
  }
}

// Builds the matrix of cofactors in a separate array, because each entry needs original values of
// m that writing in place would destroy.
bool InvertMatrix(float m[16]) {
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
           m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
           m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
           m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
           m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
            m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
           m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
           m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
            m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
            m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
           m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
           m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
            m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
            m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands the determinant along the first row of m, reusing the cofactors already found. The
  // comparison is exact, so a nearly singular matrix still counts as invertible and yields very
  // large entries.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0) return false;
  for (int i = 0; i < 16; ++i) m[i] = inv[i] / det;
  return true;
}

// Converts units to millimetres, then to pixels, and rounds to nearest: 210 mm is 793.7 pixels and
// gives 794. A negative, NaN or too large size gives 0, since converting such a value to int would
// be undefined; callers have to expect 0.
void GetDrawingPagePixelSize(const LDrawingPage& page, int* width, int* height) {
  const auto pixels = [](float size, float scale) {
    const double v = double(size) * double(scale) / 25.4 * 96.0 + 0.5;
    return v > 0 && v < 2147483647.0 ? int(v) : 0;
  };
  *width = pixels(page.width, page.mmPerUnitX);
  *height = pixels(page.height, page.mmPerUnitY);
}

int ApplyPixelEffectsToDrawingPage(LProgressHandler& progress, const LDrawingPage& source,
                                   LDrawingPage& destination, const EffectsOptions& options) {
  const QVEffectsDrawingRoutes routes = GetEffectsDrawingRoutes();
  progress.SetProgress(0.0);
  LImageBuffer image;
  if (routes.renderPage == nullptr) return 2;
  // A non-zero result is passed on unchanged, so cancellation (1) and failure (2) stay distinct
  // and the destination is still untouched.
  if (const int r = routes.renderPage(&progress, &image, &source, 96)) return r;
  progress.SetProgress(0.4);
  if (const int r = ApplyPixelEffects(progress, image, options)) return r;
  progress.SetProgress(0.8);
  auto* item = new (std::nothrow) LDrawingImage;
  if (item == nullptr) return 2;
  // The picture is stretched over the source's view in view units, so its size on the page does
  // not depend on the pixel size of the rendering.
  item->x.value = source.viewBoxX;
  item->y.value = source.viewBoxY;
  item->width.value = ViewWidth(source);
  item->height.value = ViewHeight(source);
  // Nothing is appended unless the picture was encoded.
  if (EncodeImageToMemory(&image, &item->data, kPngMemoryType) != 0) {
    delete item;
    return 2;
  }
  // Up to this call the function owns the item, which is why the failed encoding above deletes it;
  // afterwards it belongs to the page.
  destination.AppendItem(item);
  progress.SetProgress(1.0);
  return 0;
}

// Prepares and places the mark in pixels of a width by height page, then converts to view units. A
// watermark that is switched off or invalid counts as done, not as a failure.
int ApplyImageWatermarkToDrawingPage(LProgressHandler& progress, LDrawingPage& page, int width,
                                     int height, const EffectsOptions& options,
                                     const LImageBuffer& watermark, const float* transform) {
  if (!options.showImage || !watermark.IsValid()) {
    progress.SetProgress(1.0);
    return 0;
  }
  LImageBuffer mark;
  // Vector pages do not turn the watermark.
  if (const int r = PrepareImageWatermark(progress, width, height, options, watermark, mark, false))
    return r;
  int column = 0, row = 0;
  PlaceOnAlignmentGrid(options.imageAlignment, width, height, mark.GetWidth(), mark.GetHeight(),
                       options.watermarkImageX, options.watermarkImageY, &column, &row);
  const float fx = ViewShareX(page), fy = ViewShareY(page);
  // Pixels per page unit. At 1 mm per unit this is about 3.78, so column 378 lies about 100 units
  // in, or 50 when the view is half as wide as the page (fx = 0.5).
  const float kx = page.mmPerUnitX * kPixelsPerMillimetre96;
  const float ky = page.mmPerUnitY * kPixelsPerMillimetre96;
  auto* item = new (std::nothrow) LDrawingImage;
  if (item == nullptr) return 2;
  item->x.value = fx * float(column) / kx;
  item->y.value = fy * float(row) / ky;
  item->width.value = fx * float(mark.GetWidth()) / kx;
  item->height.value = fy * float(mark.GetHeight()) / ky;
  if (EncodeImageToMemory(&mark, &item->data, kPngMemoryType) != 0) {
    delete item;
    return 2;
  }
  // The caller passes the inverse of the page transform, which cancels the page's rotation and
  // flip for this item. The array must be as large as the item's own matrix; null keeps the matrix
  // the item was created with.
  if (transform != nullptr) std::memcpy(item->transform, transform, sizeof item->transform);
  page.AppendItem(item);
  progress.SetProgress(1.0);
  return 0;
}

// Measures the text with a trial font, derives a scale factor from the wanted size, and converts
// the layout from pixels to view units. There is no result to check: when something cannot be
// made, the function returns without adding the text.
void ApplyTextWatermarkToDrawingPage(LDrawingPage& page, int width, int height,
                                     const EffectsOptions& options, const float* transform) {
  const char* text = options.watermarkText.CStr();
  if (!options.textEnabled || !*text || width < 1 || height < 1) return;
  const float W = float(width), H = float(height);
  const float fx = ViewShareX(page), fy = ViewShareY(page);
  const float kx = page.mmPerUnitX * kPixelsPerMillimetre96;
  const float ky = page.mmPerUnitY * kPixelsPerMillimetre96;
  float tw = 0, th = 0;
  {
    LImageBuffer probe;
    // One pixel is enough, because the context serves only to measure and nothing is drawn into
    // it.
    if (!probe.Create(1, 1, PixelFormatBGRA32)) return;
    probe.ZeroPixels();
    LImageBufferPaintContext context(&probe);
    if (!context.IsReady()) return;
    LPaintContext& pc = *context.GetPaintContext();
    pc.font = LGuiFont(int(std::min(H, 4096.0f)), options.bold, options.underline, options.italic,
                       options.font.CStr(), false);
    const LDrawTextFormat format;
    pc.MeasureText(&tw, nullptr, text, &format, LTextBox{});
    tw = std::ceil(tw);
    // The height depends on the width available, so it is measured second, in a box of the
    // rounded-up width and practically unlimited height.
    pc.MeasureText(nullptr, &th, text, &format, LTextBox{0, 0, float(int(tw)), 1e9f});
    th = std::ceil(th);
  }
  const float d = float(int(tw)), b = float(int(th));
  // Both sizes are divisors further down, so text that measures zero in either direction ends
  // here.
  if (!(d > 0) || !(b > 0)) return;
  float factor = 1, boxWidth = d, boxHeight = b;
  // Mode 1 takes a percentage of the page and mode 0 a size in pixels; other modes keep the
  // measured size. With mode 1, 25 percent and a page 800 wide the target is 200; text measured at
  // 400 x 50 gets factor 0.5 and a box of 200 x 25. The second side is derived from the rounded
  // first one, to keep the proportions.
  if (options.textSizeMode == 0 || options.textSizeMode == 1) {
    const bool byHeight = options.textSizeDimension == 1;
    const float target = options.textSizeMode == 1
                             ? float(options.textSize) * 0.01f * (byHeight ? H : W)
                             : float(options.textSizeAbsolute);
    if (byHeight) {
      factor = target / b;
      boxHeight = float(int(b * factor + 0.5f));
      boxWidth = float(int(d / b * boxHeight + 0.5f));
    } else {
      factor = target / d;
      boxWidth = float(int(d * factor + 0.5f));
      boxHeight = float(int(boxWidth / (d / b) + 0.5f));
    }
  }
  // Factor times H is the size in pixels and fy / ky turns it into view units: 0.1 x 1000 at 1 mm
  // per unit and a full view is about 26.5. A target of zero or less stops at the next line.
  const float fontSize = factor * H * fy / ky;
  if (!std::isfinite(fontSize) || !(fontSize > 0)) return;
  LGuiFont face;
  face.CreateFont(options.font.CStr(), options.bold, options.italic, options.bold ? 700 : 400,
                  fontSize);
  const float ascent = face.GetAscender();
  const int alignment = ClampAlignment(options.textAlignment);
  const int column = alignment % 3, row = alignment / 3;
  // The text is placed by its anchor and the background by its left edge, so both are needed. For
  // W 800 and a box 200 wide, the centre column has ax 400 and left 300, the right column ax 800
  // and left 600.
  const float ax = column == 0 ? 0 : column == 1 ? W / 2 : W;
  const float left = column == 0 ? 0 : column == 1 ? W / 2 - boxWidth / 2 : W - boxWidth;
  float ay = row == 0 ? ascent : row == 1 ? H / 2 : ascent - boxHeight + H;
  // Offsets are ten-thousandths of the page: 500 on a width of 800 is 40 pixels. In the right
  // column and the bottom row the sign turns, so that a positive offset still moves the text
  // inwards.
  float ox = float(options.watermarkTextX) / 10000.0f * W;
  if (column == 2) ox = -ox;
  float oy = float(options.watermarkTextY) / 10000.0f * H;
  if (alignment >= 6) oy = -oy;
  ay += oy;
  // The opacity is a percentage and the fraction is cut off, so 50 gives 127. Text and background
  // share this value.
  const int alpha = int(double(options.textOpacity) * 0.01 * 255.0) & 0xFF;
  if (options.showTextBackground) {
    auto* box = new (std::nothrow) LDrawingRectangle;
    if (box == nullptr) return;
    box->x.value = (left + ox) * fx / kx;
    box->y.value = fy * ay / ky - ascent;
    box->width.value = fx * boxWidth / kx;
    box->height.value = fy * boxHeight / ky;
    box->stroke.kind = LDrawingPaint::kNone;
    box->fill.kind = LDrawingPaint::kSolid;
    box->fill.colour = ColourOf(options.textBackground, alpha);
    if (transform != nullptr) std::memcpy(box->transform, transform, sizeof box->transform);
    page.AppendItem(box);
  }
  auto* item = new (std::nothrow) LDrawingText;
  if (item == nullptr) return;
  item->SetFontFamily(options.font.CStr());
  item->font.size = fontSize;
  item->font.styleFlags = (options.bold ? 1u : 0u) | (options.italic ? 2u : 0u) |
                          (options.underline ? 4u : 0u);
  // Matches the choice of ax above: 0, 1 and 2 mean that the x position is the left end, the
  // middle or the right end of the text.
  item->anchor = column;
  item->stroke.kind = LDrawingPaint::kNone;
  item->fill.kind = LDrawingPaint::kSolid;
  item->fill.colour = ColourOf(options.textColor, alpha);
  // The item is not yet part of the page here, so a refused span must be followed by deleting it.
  if (!item->AppendSpan(text, (ax + ox) * fx / kx, ay * fy / ky)) {
    delete item;
    return;
  }
  if (transform != nullptr) std::memcpy(item->transform, transform, sizeof item->transform);
  page.AppendItem(item);
}

// Works on the page in place and in a fixed order: transform, view box, watermarks, page size. A
// cancellation between steps leaves the page with the steps done so far, so such a page is not a
// usable result.
int ApplyEffectsToDrawingPage(LProgressHandler& progress, LDrawingPage& page,
                              const EffectsOptions& options, const LImageBuffer& watermark) {
  const auto check = [&](double fraction) {
    progress.SetProgress(fraction);
    return progress.IsCancelled();
  };
  if (check(0.0)) return kStatusCancelled;
  float* m = page.pageTransform;
  float sx = 1, sy = 1;
  if (options.resize.enabled) {
    int w = 0, h = 0;
    GetDrawingPagePixelSize(page, &w, &h);
    // A page without a pixel size keeps the factors at 1, which makes the scaling below and the
    // size change at the end do nothing.
    if (w > 0 && h > 0) options.GetResizeScale(w, h, sx, sy, 96);
    ScaleRow(m, 0, sx);
    ScaleRow(m, 1, sy);
  }
  if (check(0.25)) return kStatusCancelled;
  // The option counts steps of 45 degrees: 2 is a quarter turn and 4 a half turn. Values outside 1
  // to 6 do not rotate.
  if (options.rotation >= 1 && options.rotation <= 6) {
    PreRotateMatrix(m, float(double(float(options.rotation * 45)) * 3.14159265358979323846 / 180.0));
  }
  if (check(0.5)) return kStatusCancelled;
  // Option 1 mirrors x, 2 mirrors y and 3 both. The mirrored content may land at negative
  // coordinates, which the shift by minX and minY below puts right.
  if (options.flip == 1 || options.flip == 3) ScaleRow(m, 0, -1);
  if (options.flip == 2 || options.flip == 3) ScaleRow(m, 1, -1);

  float x0, y0, x1, y1;
  // Exactly -1 stands for no crop, and then the current view is the area to keep.
  if (options.cropAspectRatio != -1.0f) {
    if (IsCropWidgetShown()) {
      x0 = 0, y0 = 0, x1 = page.width, y1 = page.height;
    } else {
      // The crop size comes in pixels at 96 dpi: 96 pixels are 25.4 mm, hence 25.4 units at 1 mm
      // per unit.
      const float cw = (float(options.cropWidth) / 96.0f * 25.4f) / page.mmPerUnitX;
      const float ch = (float(options.cropHeight) / 96.0f * 25.4f) / page.mmPerUnitY;
      // The room left beside the crop area. Holding it at 0 or more places an oversized crop at
      // the origin and keeps the bounds of std::clamp below in order.
      const float freeX = std::max(0.0f, page.width - cw), freeY = std::max(0.0f, page.height - ch);
      const int anchor = options.cropAnchorPoint;
      if (anchor >= 0 && anchor <= 8) {
        const int column = anchor % 3, row = anchor / 3;
        x0 = column == 0 ? 0 : column == 1 ? freeX / 2 : freeX;
        y0 = row == 0 ? 0 : row == 1 ? freeY / 2 : freeY;
      } else if (anchor == 9) {
        x0 = std::clamp(float(options.cropX1), 0.0f, freeX);
        y0 = std::clamp(float(options.cropY1), 0.0f, freeY);
      } else {
        // An anchor outside 0 to 9 is treated like anchor 6: left column, bottom row.
        x0 = 0, y0 = freeY;
      }
      x1 = x0 + cw, y1 = y0 + ch;
    }
  } else {
    x0 = page.viewBoxX, y0 = page.viewBoxY;
    x1 = x0 + ViewWidth(page), y1 = y0 + ViewHeight(page);
  }
  // All four corners are needed, since after a turn any of them can be the outermost. A 100 x 100
  // area turned by 45 degrees spans x from about -70.7 to 70.7, so its view becomes about 141.4
  // wide.
  const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    const float X = corners[i][0] * m[0] + corners[i][1] * m[4] + m[12];
    const float Y = corners[i][0] * m[1] + corners[i][1] * m[5] + m[13];
    if (i == 0 || X < minX) minX = X;
    if (i == 0 || X > maxX) maxX = X;
    if (i == 0 || Y < minY) minY = Y;
    if (i == 0 || Y > maxY) maxY = Y;
  }
  page.viewBoxWidth = maxX - minX;
  page.viewBoxHeight = maxY - minY;
  // Moves the transformed area to the origin, where the view box now starts. Without it, turned or
  // mirrored content would lie partly outside the view.
  m[12] -= minX;
  m[13] -= minY;
  page.viewBoxX = 0;
  page.viewBoxY = 0;
  const bool sideways = options.rotation == 2 || options.rotation == 6;
  // After a quarter turn either way the horizontal and vertical axes change places, and their unit
  // sizes with them.
  if (sideways) std::swap(page.mmPerUnitX, page.mmPerUnitY);
  if (check(0.75)) return kStatusCancelled;

  if (options.showImage || options.textEnabled) {
    // Inverted in a copy, because the page itself must keep the forward transform. This has to
    // follow the shift above, or the marks would be off by that shift.
    float inverse[16];
    std::memcpy(inverse, m, sizeof inverse);
    InvertMatrix(inverse);
    int w = 0, h = 0;
    GetDrawingPagePixelSize(page, &w, &h);
    LProgressRange range(&progress, 0.75, 0.2);
    const int r = ApplyImageWatermarkToDrawingPage(range, page, w, h, options, watermark, inverse);
    if (r == 1) return kStatusCancelled;
    if (r == 2) return kStatusFailed;
    ApplyTextWatermarkToDrawingPage(page, w, h, options, inverse);
  }
  // The page size changes last: the watermark code took its pixel size and its view share from the
  // size before the resize.
  page.width *= sx;
  page.height *= sy;
  if (sideways) std::swap(page.width, page.height);
  progress.SetProgress(1.0);
  return kStatusDone;
}
