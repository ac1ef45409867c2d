/*
 * Draws a drawing page with cairo, onto an image or onto whatever context the painter is given. A
 * page render computes one scale from page size, view box and resolution, sets up the page frame,
 * and lets the painter walk the item list. Each item brings its own transform and clip inside a
 * save and restore; groups recurse through a temporary layer, which a mask may then cut. Paints
 * become cairo sources in item space, so they must be set while the item's transform is in force.
 * Pattern cells are pages themselves and come back through the same page drawing. Results are 0
 * done, 1 cancelled, 2 failed.
 */
#include "vector/render/LDrawingRenderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "graphics/LCairoPixels.h"
#include "graphics/desktop/LGuiPath.h"
#include "image/conversions/PremultipliedAlpha.h"
#include "image/model/LImageBuffer.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingGeometry.h"
#include "vector/render/LDrawingOps.h"
#include "vector/render/LDrawingPicture.h"
#include "vector/render/LDrawingTextLayout.h"

namespace {

using drawing_geometry::AllFinite;
using drawing_geometry::kEpsilon;

bool IsNearZero(double v) { return std::fabs(v) <= kEpsilon; }

// The six values go over in cairo's own order: a and b say where the x axis goes, c and d where
// the y axis goes.
void ToCairoMatrix(const LAffineTransform& t, cairo_matrix_t* m) {
  cairo_matrix_init(m, t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// Receives an outline from the geometry walkers and appends it to a GUI path, narrowing the
// coordinates to float.
struct GuiPathSink {
  LGuiPath* path;
  void MoveTo(double x, double y) { path->MoveTo(float(x), float(y)); }
  void LineTo(double x, double y) { path->LineTo(float(x), float(y)); }
  void CurveTo(double x1, double y1, double x2, double y2, double x, double y) {
    const float c1[2] = {float(x1), float(y1)}, c2[2] = {float(x2), float(y2)},
                e[2] = {float(x), float(y)};
    path->AddBezier(c1, c2, e);
  }
  void Close() { path->CloseFigure(); }
};

// Receives an outline from the geometry walkers and keeps values that are not finite away from
// cairo. A bad start drops the figure up to the next good MoveTo; a bad later point loses only its
// own segment.
struct CairoPathSink {
  cairo_t* cr;
  bool open = false;
  void MoveTo(double x, double y) {
    const double v[2] = {x, y};
    open = AllFinite(v, 2);
    if (open) cairo_move_to(cr, x, y);
  }
  void LineTo(double x, double y) {
    const double v[2] = {x, y};
    if (open && AllFinite(v, 2)) cairo_line_to(cr, x, y);
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x, double y) {
    const double v[6] = {x1, y1, x2, y2, x, y};
    if (open && AllFinite(v, 6)) cairo_curve_to(cr, x1, y1, x2, y2, x, y);
  }
  void Close() {
    // The figure stays open afterwards: cairo's current point is then the figure's start, so a
    // line that follows without a MoveTo begins there.
    if (open) cairo_close_path(cr);
  }
};

// The item's outline as the context's path; false when there is nothing to draw.
bool AppendShapeGeometry(cairo_t* cr, const LDrawingItem& item) {
  cairo_new_path(cr);
  CairoPathSink sink{cr};
  return drawing_geometry::ItemOutline(item, sink);
}

// The path with the glyph outlines of its text segments as the context's path.
void AppendGuiPath(cairo_t* cr, const LGuiPath& path) {
  cairo_new_path(cr);
  path.GetCGPathWithText()->AppendTo(cr);
}

// Sets width, caps, joins and dashes for the next stroke. The width is in user space at the time
// of stroking, so the item's transform scales it too.
void ApplyStrokeStyle(cairo_t* cr, const LDrawingShape& shape) {
  cairo_set_line_width(cr, shape.strokeWidth);
  cairo_set_line_cap(cr, shape.lineCap == LDrawingShape::kSquareCap  ? CAIRO_LINE_CAP_SQUARE
                         : shape.lineCap == LDrawingShape::kRoundCap ? CAIRO_LINE_CAP_ROUND
                                                                     : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, shape.lineJoin == LDrawingShape::kBevelJoin   ? CAIRO_LINE_JOIN_BEVEL
                          : shape.lineJoin == LDrawingShape::kRoundJoin ? CAIRO_LINE_JOIN_ROUND
                                                                        : CAIRO_LINE_JOIN_MITER);
  // A limit below 1 has no meaning for a miter, so it becomes 1, as does one that is not finite.
  cairo_set_miter_limit(
      cr, std::isfinite(shape.miterLimit) && shape.miterLimit >= 1 ? shape.miterLimit : 1.0);
  // Presets are counted in line widths, custom patterns in drawing units.
  static const double kPresets[4][6] = {{18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
  static const int kPresetCounts[4] = {2, 2, 4, 6};
  double dashes[200];
  int count = 0;
  if (shape.dashStyle >= 1 && shape.dashStyle <= 4) {
    count = kPresetCounts[shape.dashStyle - 1];
    for (int i = 0; i < count; ++i)
      dashes[i] = kPresets[shape.dashStyle - 1][i] * shape.strokeWidth;
  } else if (shape.dashStyle == LDrawingShape::kCustomDashes && shape.dashes.Get()) {
    // The cap is the size of the dashes array; entries beyond 200 are ignored.
    count = int(std::min<uint64_t>(shape.dashCount, 200));
    for (int i = 0; i < count; ++i) dashes[i] = shape.dashes.Get()[i];
  }
  // Setting count to 0 also ends this loop, so a bad entry stops the check at once.
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    // A negative or unreadable length makes the whole pattern invalid: the line stays solid.
    if (!std::isfinite(dashes[i]) || dashes[i] < 0) count = 0;
    if (count) sum += dashes[i];
  }
  // Cairo puts the context into a lasting error state for a pattern of zeros only, so a zero sum
  // must go to the solid branch.
  if (count > 0 && sum > 0 && std::isfinite(sum)) {
    cairo_set_dash(cr, dashes, count,
                   std::isfinite(shape.dashOffset) ? double(shape.dashOffset) : 0.0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

// Intersects the clip with the item's region, in the space current at the call. Cairo can only
// narrow a clip, so the caller needs a save before and a restore after. An empty region means no
// clipping, not that nothing shows.
bool ApplyItemClip(cairo_t* cr, const LDrawingItem& item) {
  if (item.clip.IsEmpty()) return false;
  AppendGuiPath(cr, item.clip);
  cairo_set_fill_rule(cr, item.clipRule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  return true;
}

void SetColour(cairo_t* cr, const LGuiColorAlpha& c) {
  cairo_set_source_rgba(cr, c.RedComponent(), c.GreenComponent(), c.BlueComponent(),
                        c.AlphaComponent());
}

// Makes the pattern, mapped from item space by the matrix, the context's source; consumes it.
bool SetPatternSource(cairo_t* cr, cairo_pattern_t* pattern,
                      const LAffineTransform& itemToPattern) {
  // Cairo's pattern matrix leads from user space to pattern space. That is why callers pass the
  // inverse of the paint's transform.
  cairo_matrix_t m;
  ToCairoMatrix(itemToPattern, &m);
  cairo_pattern_set_matrix(pattern, &m);
  // A pattern in error would pass its error on to the context, so it is dropped instead.
  const bool ok = cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS;
  if (ok) cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
  return ok;
}

// Declared ahead because the two call each other: a paint may draw its cell as a page, and a page
// draws its items' paints.
int DrawPageOnSurface(LProgressHandler* progress, cairo_surface_t* surface,
                      const LDrawingPage& page, double scaleX, double scaleY);

// The pattern's cell drawn again where the device's pixels are not the tile's (a page rendered
// larger or smaller than its natural size): a tile stretched by the filter has soft cell edges
// and light seams where tiles meet. The tile is sized as the reader sized it, from the scale of
// each device axis in pattern units, in whole pixels rounded down. Null where the tile's pixels
// serve: on a device of their size, on devices that are not pixels, beyond the pixel budget.
cairo_surface_t* DrawPatternCellAtDeviceScale(cairo_t* cr, const LDrawingPaint& paint,
                                              LAffineTransform* cellToItem) {
  // 4194304 pixels, such as a cell of 2048 by 2048.
  constexpr double kMostCellPixels = double(1 << 22);
  const double tileW = paint.patternCellSize[0], tileH = paint.patternCellSize[1];
  if (!paint.patternCell || !(tileW > 0) || !(tileH > 0)) return nullptr;
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  const LAffineTransform itemToDevice = {ctm.xx, ctm.yx, ctm.xy, ctm.yy, ctm.x0, ctm.y0};
  // The size of the existing tile in pixels, while tileW and tileH measure the same cell in
  // pattern units.
  const double cellW = paint.patternImage.GetWidth(), cellH = paint.patternImage.GetHeight();
  // The incoming matrix starts from tile pixels. Scaling units to pixels first makes it start from
  // pattern units, whatever resolution the tile has.
  const LAffineTransform patternToItem =
      LAffineTransform::Scaling(cellW / tileW, cellH / tileH).Then(*cellToItem);
  const LAffineTransform patternToDevice = patternToItem.Then(itemToDevice);
  // How far device x moves per pattern unit, taken over both pattern axes so that rotation does
  // not change it. A 90 degree turn at scale 2 has a = 0 and c = -2 or 2, which still gives 2.
  const double scaleX = std::hypot(patternToDevice.a, patternToDevice.c);
  const double scaleY = std::hypot(patternToDevice.b, patternToDevice.d);
  if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || !(scaleX > 0) || !(scaleY > 0))
    return nullptr;
  // The small addition keeps a product like 19.9999 at 20 instead of 19. A tiny cell still gets
  // one pixel.
  const double w = std::max(1.0, std::floor(tileW * scaleX + 1e-3));
  const double h = std::max(1.0, std::floor(tileH * scaleY + 1e-3));
  if ((w == cellW && h == cellH) || w * h > kMostCellPixels || w > kDrawingRenderMaxSide ||
      h > kDrawingRenderMaxSide) {
    return nullptr;
  }
  cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
  if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(cell);
    return nullptr;
  }
  // A tile of 10 pixels redrawn at 20 is drawn at scale 2. Without a progress handler the drawing
  // cannot be cancelled, so the result carries nothing.
  DrawPageOnSurface(nullptr, cell, *paint.patternCell, w / cellW, h / cellH);
  if (paint.patternCellAlpha < 1) {
    // Keeps what is drawn, its coverage scaled as the tile's pixels were.
    cairo_t* fade = cairo_create(cell);
    // DEST_IN multiplies the pixels already there by the alpha painted, colour and coverage
    // together.
    cairo_set_operator(fade, CAIRO_OPERATOR_DEST_IN);
    cairo_paint_with_alpha(fade, std::max(0.0, double(paint.patternCellAlpha)));
    cairo_destroy(fade);
  }
  *cellToItem = LAffineTransform::Scaling(tileW / w, tileH / h).Then(patternToItem);
  // The matrix handed back now starts from the new cell's pixels: 20 pixels over a tile of 10
  // units brings in a factor of 0.5. Callers have to invert it again. On the null returns it is
  // left as it came.
  return cell;
}

}  // namespace

// ---- Paints ----------------------------------------------------------------------------------

bool SetCairoSourceFromPaint(cairo_t* cr, const LDrawingPaint& paint, int spreadMethod) {
  // False from this function means that no source was set, so the caller must skip the painting or
  // it would use the previous colour.
  if (paint.kind == LDrawingPaint::kSolid) {
    SetColour(cr, paint.colour);
    return true;
  }
  const LAffineTransform gradientToItem = LAffineTransform::FromMatrix16(paint.gradientTransform);
  LAffineTransform itemToGradient;
  if (paint.kind == LDrawingPaint::kLinearGradient ||
      paint.kind == LDrawingPaint::kRadialGradient) {
    const uint64_t n = std::min<uint64_t>(paint.stops.stopCount, LDrawingPaint::kMaxStops);
    if (n == 0) {
      SetColour(cr, MakeGuiColorAlpha(0, 0, 0));
      return true;
    }
    const float* g = paint.geometry;
    const double geometry[4] = {g[0], g[1], g[2], g[3]};
    const bool linear = paint.kind == LDrawingPaint::kLinearGradient;
    // The geometry holds two end points for a linear gradient, and centre and radius for a radial
    // one. Coinciding end points or a radius that is not positive leave no extent.
    const bool degenerate =
        !AllFinite(geometry, 4) ||
        (linear ? (geometry[0] == geometry[2] && geometry[1] == geometry[3]) : !(geometry[2] > 0));
    // A gradient without extent, or with a single stop, paints its last stop.
    if (n == 1 || degenerate || !gradientToItem.Invert(&itemToGradient)) {
      // A matrix that is finite but cannot be inverted still paints the last stop; one with
      // unreadable values paints nothing.
      if (!gradientToItem.IsFinite()) return false;
      SetColour(cr, paint.stops.colors[n - 1]);
      return true;
    }
    float fx, fy;
    paint.RadialStart(&fx, &fy);
    cairo_pattern_t* pattern =
        linear ? cairo_pattern_create_linear(geometry[0], geometry[1], geometry[2], geometry[3])
               : cairo_pattern_create_radial(fx, fy, paint.focalRadius, geometry[0], geometry[1],
                                             geometry[2]);
    // Offsets may not go back: 0.5, 0.2, 0.8 becomes 0.5, 0.5, 0.8. One that is not finite takes
    // the offset before it, or 0 if it is the first.
    double previous = 0;
    for (uint64_t i = 0; i < n; ++i) {
      double offset = paint.stops.positions[i];
      if (!std::isfinite(offset)) offset = previous;
      offset = std::clamp(offset, previous, 1.0);
      previous = offset;
      const LGuiColorAlpha& c = paint.stops.colors[i];
      cairo_pattern_add_color_stop_rgba(pattern, offset, c.RedComponent(), c.GreenComponent(),
                                        c.BlueComponent(), c.AlphaComponent());
    }
    // Beyond the gradient's ends, spread 1 mirrors it, 2 repeats it, and other values continue the
    // end colours.
    cairo_pattern_set_extend(pattern, spreadMethod == 1   ? CAIRO_EXTEND_REFLECT
                                      : spreadMethod == 2 ? CAIRO_EXTEND_REPEAT
                                                          : CAIRO_EXTEND_PAD);
    return SetPatternSource(cr, pattern, itemToGradient);
  }
  if (paint.kind == LDrawingPaint::kImagePattern && paint.patternImage.IsValid() &&
      gradientToItem.Invert(&itemToGradient) && itemToGradient.IsUsable()) {
    LAffineTransform cellToItem = gradientToItem;
    cairo_surface_t* tile = DrawPatternCellAtDeviceScale(cr, paint, &cellToItem);
    if (tile) {
      // The redrawn cell has its own matrix, so the inverse taken above no longer fits it. The
      // cell is released here because no pattern holds it yet.
      if (!cellToItem.Invert(&itemToGradient) || !itemToGradient.IsUsable()) {
        cairo_surface_destroy(tile);
        return false;
      }
    } else {
      // The tile's own pixels go with the inverse already computed from the paint's transform.
      tile = CreateSurfaceFromImageBuffer(paint.patternImage, false);
    }
    if (!tile) return false;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    // The pattern holds its own reference, which keeps the surface alive until the source is
    // replaced.
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // Tiles a fraction of a pixel away from the page's pixels, or scaled back from whole
    // pixels, keep their edges sharp.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BEST);
    return SetPatternSource(cr, pattern, itemToGradient);
  }
  // Reached for no paint, for unknown kinds, and for patterns without a valid image or an
  // invertible transform.
  return false;
}

// Replaces what the path held. The matrix, winding and open flag are reset even when there is no
// item, so the result is then a well formed empty path.
void BuildPathFromCommands(const LDrawingPath* item, LGuiPath* out) {
  if (!out) return;
  out->Clear();
  float identity[16];
  // Entries 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix.
  for (int i = 0; i < 16; ++i) identity[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  memcpy(out->matrix, identity, sizeof identity);
  out->winding = false;
  out->figureOpen = false;
  if (!item) return;
  GuiPathSink sink{out};
  drawing_geometry::WalkPathCommands(*item, sink);
}

// Adds to what the path already holds, in contrast to the function above, which clears it first.
bool AppendItemOutline(const LDrawingItem& item, LGuiPath* out) {
  GuiPathSink sink{out};
  return drawing_geometry::ItemOutline(item, sink);
}

// ---- Painter ---------------------------------------------------------------------------------

int LDrawingCairoPainter::DrawItems(LProgressHandler* progress, const LDrawingPage& page,
                                    double progressStart, double progressScale) {
  // The count only divides inside the loop, so an empty list never divides by zero.
  const uint64_t count = page.items.Count();
  double position = progressStart;
  for (const LDrawingItem* item = page.items.First(); item; item = item->next) {
    // The item is drawn before cancelling is looked at, so what was finished stays on the surface.
    // With four items, a start of 0 and a scale of 1, the progress goes 0.25, 0.5, 0.75, 1.
    DrawItem(*item);
    if (progress) {
      if (progress->IsCancelled()) return 1;
      position += progressScale / double(count);
      progress->SetProgress(position);
    }
  }
  return 0;
}

// Draws one item and leaves the context's state as it was. The transform comes before the clip, so
// the clip region is read in the item's own space. Groups call this again for their members, whose
// transforms add to the group's.
void LDrawingCairoPainter::DrawItem(const LDrawingItem& item) {
  const LAffineTransform transform = LAffineTransform::FromMatrix16(item.transform);
  // A transform that flattens the item draws nothing, and would break the context for good.
  if (!transform.IsUsable() || cairo_status(cr_) != CAIRO_STATUS_SUCCESS) return;
  cairo_save(cr_);
  cairo_matrix_t m;
  ToCairoMatrix(transform, &m);
  cairo_transform(cr_, &m);
  ApplyItemClip(cr_, item);
  switch (item.kind) {
    case LDrawingItem::kImage:
      DrawImage(item);
      break;
    case LDrawingItem::kText:
      DrawText(item);
      break;
    case LDrawingItem::kGroup: {
      const auto& group = static_cast<const LDrawingGroup&>(item);
      // An opacity that is not a number counts as 1, since clamping would not remove it.
      const double opacity =
          std::isfinite(group.opacity) ? std::clamp(group.opacity, 0.0f, 1.0f) : 1;
      // Leaves the switch, not the function: the restore below must still run.
      if (opacity <= 0) break;
      // Members go to a layer of their own so that opacity applies to the group as one picture.
      // Two overlapping members at 0.5 would otherwise show through each other.
      cairo_push_group(cr_);
      for (const LDrawingItem* member = group.items.First(); member; member = member->next)
        DrawItem(*member);
      // Must come after the last member and before the layer is popped: it cuts what the layer
      // holds, not what lies beneath the group.
      if (group.mask) ApplyMask(*group.mask, group.maskByAlpha);
      cairo_pop_group_to_source(cr_);
      cairo_paint_with_alpha(cr_, opacity);
      break;
    }
    default:
      // The kinds from circle to path are handled as shapes; a kind outside the known ones draws
      // nothing.
      if (item.kind >= LDrawingItem::kCircle && item.kind <= LDrawingItem::kPath) DrawShape(item);
      break;
  }
  cairo_restore(cr_);
}

namespace {

// Mask pixels per device unit: a picture's device is its pixels; a document's (points) gets four.
double MaskPixelsPerDeviceUnit(cairo_t* cr) {
  // Four per point make 288 pixels to the inch.
  return cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE ? 1.0 : 4.0;
}

// Premultiplied ARGB32 into A8: the luminance of each pixel (sRGB's weights, as the colours stand,
// alpha already in them), or its alpha.
void MaskValuesFromPixels(cairo_surface_t* drawn, cairo_surface_t* mask, bool byAlpha) {
  // Cairo may hold back drawing; the pixels can only be read directly after a flush.
  cairo_surface_flush(drawn);
  const int width = cairo_image_surface_get_width(drawn);
  const int height = cairo_image_surface_get_height(drawn);
  const unsigned char* from = cairo_image_surface_get_data(drawn);
  unsigned char* to = cairo_image_surface_get_data(mask);
  const int fromStride = cairo_image_surface_get_stride(drawn);
  const int toStride = cairo_image_surface_get_stride(mask);
  // Each band writes its own rows of the mask and only reads the drawn picture, so the bands need
  // no lock.
  LParallelBands::Run(
      height, LParallelBands::MinRowsForBytes(uint64_t(width) * 4), 1, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
          // ARGB32 is a 32 bit word in the machine's byte order with alpha in the top byte, so the
          // shifts below hold on either order.
          const uint32_t* row = reinterpret_cast<const uint32_t*>(from + size_t(y) * fromStride);
          unsigned char* out = to + size_t(y) * toStride;
          for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            if (byAlpha) {
              out[x] = uint8_t(p >> 24);
              continue;
            }
            // The weights add up to 1, so opaque white gives 255. Opaque red gives 54.19, which
            // rounds to 54. White at half coverage is stored as 128 and lets 128 through.
            const double l = 0.2125 * double((p >> 16) & 0xFF) + 0.7154 * double((p >> 8) & 0xFF) +
                             0.0721 * double(p & 0xFF);
            out[x] = uint8_t(std::min(255.0, l + 0.5));
          }
        }
      });
  // Tells cairo that the pixels were changed behind its back, before the mask is used as a source.
  cairo_surface_mark_dirty(mask);
}

}  // namespace

// Cuts the current target by the mask, so it must be called while the group's layer is the target.
// The mask is drawn into a picture of its own, reduced to one value per pixel, and then multiplied
// into the layer.
void LDrawingCairoPainter::ApplyMask(const LDrawingGroup& mask, bool byAlpha) {
  // The mask is drawn on a grid of the device's pixels over what may still show (the clip), so
  // that its edges fall where the content's do; nothing shows outside it.
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  if (!mask.clip.IsEmpty()) {
    // Beyond its region the mask lets nothing through.
    const LBoundingBox2T<float> region = mask.clip.GetBoundsWithText();
    x0 = std::max(x0, double(region.left)), y0 = std::max(y0, double(region.top));
    x1 = std::min(x1, double(region.right)), y1 = std::min(y1, double(region.bottom));
  }
  // All four corners are mapped, because under a rotation any of them can be the outermost. The
  // results are in mask pixels.
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  const double k = MaskPixelsPerDeviceUnit(cr_);
  const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (const auto& corner : corners) {
    double dx = corner[0], dy = corner[1];
    cairo_user_to_device(cr_, &dx, &dy);
    minX = std::min(minX, dx * k), maxX = std::max(maxX, dx * k);
    minY = std::min(minY, dy * k), maxY = std::max(maxY, dy * k);
  }
  // Rounded outwards to whole pixels: from 10.3 to 20.2 gives left 10 and width 11.
  const double left = std::floor(minX), top = std::floor(minY);
  const double w = std::ceil(maxX) - left, h = std::ceil(maxY) - top;
  // An empty region fails here as well. The five bytes per pixel are four for the drawn picture
  // and one for the mask values.
  const bool usable = x1 > x0 && y1 > y0 && std::isfinite(w) && std::isfinite(h) && w >= 1 &&
                      h >= 1 && w <= kDrawingRenderMaxSide && h <= kDrawingRenderMaxSide &&
                      w * h <= double(kDrawingRenderMaxPixels) &&
                      IsCheckedAllocationAllowed(uint64_t(w) * uint64_t(h) * 5);
  // Without a drawn mask the layer is cleared: a mask that is empty or cannot be made hides the
  // group instead of showing it uncut.
  cairo_operator_t keep = CAIRO_OPERATOR_CLEAR;
  cairo_surface_t* drawn = nullptr;
  cairo_surface_t* values = nullptr;
  if (usable) {
    drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    values = cairo_image_surface_create(CAIRO_FORMAT_A8, int(w), int(h));
  }
  // Leads from user space through the device to the mask's pixels. At four pixels per unit, device
  // 10.3 is 41.2; with left at 41 it lands on 0.2 in the mask.
  cairo_matrix_t userToMask;
  cairo_get_matrix(cr_, &userToMask);
  cairo_matrix_t deviceToMask;
  cairo_matrix_init_scale(&deviceToMask, k, k);
  deviceToMask.x0 = -left;
  deviceToMask.y0 = -top;
  cairo_matrix_multiply(&userToMask, &userToMask, &deviceToMask);
  if (drawn && values && cairo_surface_status(drawn) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_status(values) == CAIRO_STATUS_SUCCESS) {
    // The new surface is transparent, which counts as 0 by luminance and by alpha, so places the
    // mask does not paint hide the content. The mask is drawn as an ordinary group, with its own
    // transform, clip and even a mask of its own.
    cairo_t* cr = cairo_create(drawn);
    cairo_set_matrix(cr, &userToMask);
    LDrawingCairoPainter(cr).DrawItem(mask);
    cairo_destroy(cr);
    MaskValuesFromPixels(drawn, values, byAlpha);
    keep = CAIRO_OPERATOR_DEST_IN;
  }
  // The layer keeps what the mask lets through: all of it where the mask is opaque white.
  cairo_save(cr_);
  cairo_set_operator(cr_, keep);
  if (keep == CAIRO_OPERATOR_DEST_IN) {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(values);
    // This is already the direction cairo wants, user space to pattern, so no inverse is needed.
    cairo_pattern_set_matrix(pattern, &userToMask);
    // On a picture the mask's grid is the device's, so each pixel takes exactly its own value,
    // without blending in its neighbours.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
  }
  // The operator would otherwise stop at the clip. The restore below brings the clip back.
  cairo_reset_clip(cr_);
  cairo_paint(cr_);
  cairo_restore(cr_);
  if (drawn) cairo_surface_destroy(drawn);
  if (values) cairo_surface_destroy(values);
}

// Paints fill and stroke from one outline. A line has no inside, so its fill is ignored.
void LDrawingCairoPainter::DrawShape(const LDrawingItem& item) {
  const auto& shape = static_cast<const LDrawingShape&>(item);
  const bool fill = shape.fill.kind != LDrawingPaint::kNone && item.kind != LDrawingItem::kLine;
  const bool stroke = shape.stroke.kind != LDrawingPaint::kNone && shape.strokeWidth > 0 &&
                      std::isfinite(shape.strokeWidth);
  if (!fill && !stroke) return;
  // The path is built once, under the item's transform. Setting a source does not touch it, so
  // both paints below can use it.
  if (!AppendShapeGeometry(cr_, item)) return;
  auto paintFill = [&]() {
    // A paint that cannot be set skips only its own part. The path is preserved here and in the
    // stroke, so the two may run in either order.
    if (fill && SetCairoSourceFromPaint(cr_, shape.fill, shape.spreadMethod)) {
      cairo_set_fill_rule(cr_, shape.fillRule == LDrawingShape::kEvenOddRule
                                   ? CAIRO_FILL_RULE_EVEN_ODD
                                   : CAIRO_FILL_RULE_WINDING);
      cairo_fill_preserve(cr_);
    }
  };
  auto paintStroke = [&]() {
    if (stroke && SetCairoSourceFromPaint(cr_, shape.stroke, shape.spreadMethod)) {
      ApplyStrokeStyle(cr_, shape);
      cairo_stroke_preserve(cr_);
    }
  };
  PaintInShapeOrder(shape, paintFill, paintStroke);
  // The path is not part of what a restore brings back, so it is removed here.
  cairo_new_path(cr_);
}

// Draws each span with one shared layout, in its own save and restore. Spans that are empty or
// have an unreadable position are passed over without affecting the others.
void LDrawingCairoPainter::DrawText(const LDrawingItem& item) {
  const auto& text = static_cast<const LDrawingText&>(item);
  const bool fill = text.fill.kind != LDrawingPaint::kNone;
  const bool stroke = text.stroke.kind != LDrawingPaint::kNone && text.strokeWidth > 0 &&
                      std::isfinite(text.strokeWidth);
  if ((!fill && !stroke) || text.spans.IsEmpty()) return;
  LDrawingTextLayout layout(text.font, 0, text.extras);
  if (!layout.IsUsable()) return;
  for (const LDrawingTextSpan* span = text.spans.First(); span; span = span->next) {
    if (!span->text[0] || !std::isfinite(span->x) || !std::isfinite(span->y)) continue;
    layout.SetText(span->text, strlen(span->text));
    // Moves the start so that the anchor falls on the span's x. A text 80 wide at x 100 starts at
    // 60 when centred and at 20 when anchored at its end.
    double width = 0;
    layout.Measure(&width, nullptr);
    double x = span->x;
    if (text.anchor == LDrawingText::kAnchorMiddle) x -= width / 2;
    if (text.anchor == LDrawingText::kAnchorEnd) x -= width;
    cairo_save(cr_);
    // Paints are set in item space, before the span's own placement.
    const bool filled = fill && SetCairoSourceFromPaint(cr_, text.fill, text.spreadMethod);
    // The reference keeps the fill alive, because setting the stroke's source next makes the
    // context let go of it.
    cairo_pattern_t* fillSource = filled ? cairo_pattern_reference(cairo_get_source(cr_)) : nullptr;
    const bool stroked = stroke && SetCairoSourceFromPaint(cr_, text.stroke, text.spreadMethod);
    cairo_pattern_t* strokeSource =
        stroked ? cairo_pattern_reference(cairo_get_source(cr_)) : nullptr;
    // Cairo applies the step added last first: glyphs are stretched, then turned, then moved to
    // the span's position. The factor turns degrees into radians, 90 into about 1.5708.
    cairo_matrix_t place;
    cairo_matrix_init_translate(&place, x, span->y);
    if (span->rotate != 0 && std::isfinite(span->rotate))
      cairo_matrix_rotate(&place, double(span->rotate) * 0.017453292);
    if (span->scaleX != 1 && std::isfinite(span->scaleX) && span->scaleX > 0)
      cairo_matrix_scale(&place, double(span->scaleX), 1);
    cairo_transform(cr_, &place);
    // A source keeps the space it was set in: set again in the span's space, it is mapped
    // there, so that gradients and pattern tiles stay where the item's space has them.
    for (cairo_pattern_t* source : {fillSource, strokeSource}) {
      if (!source) continue;
      // The product goes from the span to the item and on to the pattern. With a span moved by 30,
      // its origin looks up the paint at item position 30.
      cairo_matrix_t toPattern, fromSpan;
      cairo_pattern_get_matrix(source, &toPattern);
      cairo_matrix_multiply(&fromSpan, &place, &toPattern);
      cairo_pattern_set_matrix(source, &fromSpan);
    }
    cairo_new_path(cr_);
    // Pango places a layout by its top left corner. Starting one baseline higher puts the text's
    // baseline on the span's y.
    cairo_move_to(cr_, 0, -layout.Baseline());
    // Without a stroke the glyphs are shown as text, not as outlines, so a PDF surface can keep
    // them as text.
    if (!stroked) {
      if (fillSource) {
        cairo_set_source(cr_, fillSource);
        pango_cairo_show_layout(cr_, layout.Get());
      }
    } else {
      // One glyph path serves both paints, so fill and stroke each preserve it.
      pango_cairo_layout_path(cr_, layout.Get());
      // Of this fill and the one after the stroke at most one runs; strokeBeforeFill decides
      // which.
      if (fillSource && !text.strokeBeforeFill) {
        cairo_set_source(cr_, fillSource);
        cairo_fill_preserve(cr_);
      }
      ApplyStrokeStyle(cr_, text);
      cairo_set_source(cr_, strokeSource);
      cairo_stroke_preserve(cr_);
      if (fillSource && text.strokeBeforeFill) {
        cairo_set_source(cr_, fillSource);
        cairo_fill_preserve(cr_);
      }
      cairo_new_path(cr_);
    }
    if (fillSource) cairo_pattern_destroy(fillSource);
    if (strokeSource) cairo_pattern_destroy(strokeSource);
    cairo_restore(cr_);
  }
}

// Tries cairo's PNG reader first, since it gives the premultiplied surface needed here directly.
// Only if that fails are the bytes decoded into a buffer and converted.
void LDrawingCairoPainter::DrawImage(const LDrawingItem& item) {
  const auto& image = static_cast<const LDrawingImage&>(item);
  if (image.data.GetSize() == 0) return;
  cairo_surface_t* surface = CreateSurfaceFromPngData(image.data.GetData(), image.data.GetSize());
  if (!surface) {
    LImageBuffer decoded;
    if (DecodeDrawingPicture(image.data.GetData(), image.data.GetSize(), 7, &decoded))
      surface = CreateSurfaceFromImageBuffer(decoded, false);
  }
  if (!surface) return;
  // The whole picture is stretched into the item's rectangle; its pixel size has no influence on
  // the size drawn.
  const double source[4] = {0, 0, double(cairo_image_surface_get_width(surface)),
                            double(cairo_image_surface_get_height(surface))};
  const double dest[4] = {image.x.value, image.y.value, image.width.value, image.height.value};
  PaintSurfaceInRect(cr_, surface, source, dest, 1.0, true);
  cairo_surface_destroy(surface);
}

// ---- Pages to images -------------------------------------------------------------------------

bool ComputeDrawingRenderSize(const LDrawingPage& page, const LDrawingRenderOptions& options,
                              int* width, int* height, double* scaleX, double* scaleY) {
  // Works out the pixel size and the scale from view box units to pixels. One factor serves both
  // axes, so the drawing is never distorted, though the picture may be narrower or lower than the
  // size asked for.
  const double dpi = options.dpi > 0 ? options.dpi : 96;
  const double sizeW = page.width, sizeH = page.height;
  const double unitX = page.mmPerUnitX, unitY = page.mmPerUnitY;
  // A view box side of zero stands for none, and the page's own side takes its place.
  const double viewW = IsNearZero(page.viewBoxWidth) ? sizeW : page.viewBoxWidth;
  const double viewH = IsNearZero(page.viewBoxHeight) ? sizeH : page.viewBoxHeight;
  const double values[6] = {sizeW, sizeH, unitX, unitY, viewW, viewH};
  // Everything that divides below must be finite and positive.
  if (!AllFinite(values, 6) || !(viewW > 0) || !(viewH > 0) || !(sizeW > 0) || !(sizeH > 0) ||
      !(unitX > 0) || !(unitY > 0)) {
    return false;
  }
  const double m = std::min(unitX, unitY);
  // Pixels per view box unit. A page of 200 by 200 units of 0.254 mm with a view box of 100 by 100
  // at 100 dpi gives 2 times 1, so 200 pixels a side.
  double k = std::min(sizeW / viewW, sizeH / viewH) * (dpi / 25.4 * m);
  if (options.width > 0 && options.height > 0) {
    // Compares the wanted size with the page's natural pixels. Asking for 100 by 100 in that
    // example halves k to 1. Both sides must be given, or neither counts.
    k *= std::min(options.width / (sizeW * m / 25.4 * dpi),
                  options.height / (sizeH * m / 25.4 * dpi));
  }
  double w = viewW * k, h = viewH * k;
  // The pixel cap and the drawing surface's largest side shrink both sides by one factor.
  double f = 1;
  // The area shrinks by the square of the factor, hence the root: four times too many pixels gives
  // 0.5.
  if (w * h > double(kDrawingRenderMaxPixels))
    f = std::sqrt(double(kDrawingRenderMaxPixels) / (w * h));
  // Tested with the factor found so far, so a side is only cut further if the pixel cap did not
  // already bring it under the limit.
  if (w * f > kDrawingRenderMaxSide) f = std::min(f, kDrawingRenderMaxSide / w);
  if (h * f > kDrawingRenderMaxSide) f = std::min(f, kDrawingRenderMaxSide / h);
  k *= f;
  // Sizes are truncated; a hair of rounding below a whole number (millimetres per unit are
  // single-precision) does not cost a pixel.
  const int W = std::max(1, int(std::min(viewW * k + 1e-4, double(kDrawingRenderMaxSide))));
  // A height of 99.99995 becomes 100 here, one of 99.9 becomes 99, and a very flat drawing still
  // gets one row.
  const int H = std::max(1, int(std::min(viewH * k + 1e-4, double(kDrawingRenderMaxSide))));
  if (width) *width = W;
  if (height) *height = H;
  if (scaleX) *scaleX = k;
  if (scaleY) *scaleY = k;
  return true;
}

namespace {

// The page frame (scale, view box origin, page transform) and every item, on a surface.
int DrawPageOnSurface(LProgressHandler* progress, cairo_surface_t* surface,
                      const LDrawingPage& page, double scaleX, double scaleY) {
  cairo_t* cr = cairo_create(surface);
  // Points pass these steps in reverse: first the page transform, then the view box origin is
  // taken away, then the scale to pixels is applied.
  cairo_scale(cr, scaleX, scaleY);
  if (!IsNearZero(page.viewBoxX) || !IsNearZero(page.viewBoxY))
    cairo_translate(cr, -double(page.viewBoxX), -double(page.viewBoxY));
  const LAffineTransform pageTransform = LAffineTransform::FromMatrix16(page.pageTransform);
  int result = 0;
  // A page transform that cannot be used leaves the surface as it was, and the result is still 0.
  if (pageTransform.IsUsable()) {
    cairo_matrix_t m;
    ToCairoMatrix(pageTransform, &m);
    cairo_transform(cr, &m);
    LDrawingCairoPainter painter(cr);
    result = painter.DrawItems(progress, page, 0, 1);
  }
  // The context goes first, then pending drawing is flushed, because callers read the pixels
  // directly.
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return result;
}

}  // namespace

// Renders into a new premultiplied surface that the caller destroys. On 2 the result is null; on 1
// it is the picture as far as it was drawn, which has to be destroyed as well.
int RenderDrawingPageToSurface(LProgressHandler* progress, const LDrawingPage* page,
                               const LDrawingRenderOptions* options, cairo_surface_t** out) {
  if (!out) return 2;
  *out = nullptr;
  if (!page) return 2;
  const LDrawingRenderOptions defaults;
  int width, height;
  double scaleX, scaleY;
  if (!ComputeDrawingRenderSize(*page, options ? *options : defaults, &width, &height, &scaleX,
                                &scaleY) ||
      !IsCheckedAllocationAllowed(uint64_t(width) * uint64_t(height) * 4)) {
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return 2;
  }
  // A new surface is transparent, and only pages of 32 bits keep it so. Others begin on white
  // paper.
  if (page->bitDepth != 32) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  const int result = DrawPageOnSurface(progress, surface, *page, scaleX, scaleY);
  *out = surface;
  return result;
}

// Renders into an image buffer: BGRA with straight alpha for pages of 32 bits, BGR on white for
// others. After a cancel the buffer is still converted and holds what was drawn up to then.
int RenderDrawingPage(LProgressHandler* progress, LImageBuffer* out, const LDrawingPage* page,
                      const LDrawingRenderOptions* options) {
  if (!out || !page) return 2;
  const LDrawingRenderOptions defaults;
  int width, height;
  double scaleX, scaleY;
  if (!ComputeDrawingRenderSize(*page, options ? *options : defaults, &width, &height, &scaleX,
                                &scaleY)) {
    return 2;
  }
  const bool keepAlpha = page->bitDepth == 32;
  LImageBuffer opaque;
  // A page with alpha is drawn straight into the caller's buffer; an opaque one needs a 32 bit
  // canvas first, as its result has 24 bits.
  LImageBuffer* canvas = keepAlpha ? out : &opaque;
  if (!canvas->Create(width, height, PixelFormatBGRA32) || !canvas->GetWritablePixels()) {
    out->Clear();
    return 2;
  }
  uint8_t* pixels = canvas->GetWritablePixels();
  const uint64_t stride = canvas->GetStride();
  // Premultiplied transparent is all zeros; opaque white is all ones.
  memset(pixels, keepAlpha ? 0 : 0xFF, stride * uint64_t(height));
  // The surface borrows the buffer's memory, so the buffer must not be created anew or freed until
  // the surface is destroyed below.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, int(stride));
  const int result = DrawPageOnSurface(progress, surface, *page, scaleX, scaleY);
  cairo_surface_destroy(surface);

  if (keepAlpha) {
    LParallelBands::Run(height, LParallelBands::MinRowsForBytes(uint64_t(width) * 4), 1,
                        [&](int first, int end) {
                          for (int y = first; y < end; ++y) {
                            uint8_t* row = pixels + stride * uint64_t(y);
                            UnpremultiplyAlphaRow(row, width);
                            // Untouched pixels are transparent white, as the page started.
                            uint32_t* words = reinterpret_cast<uint32_t*>(row);
                            for (int x = 0; x < width; ++x) {
                              // Runs after the alpha step, so only pixels whose four bytes are
                              // zero are changed; their alpha stays 0.
                              if (words[x] == 0) words[x] = 0x00FFFFFF;
                            }
                          }
                        });
    return result;
  }
  // The canvas began as opaque white, so the alpha dropped in the conversion carries nothing.
  if (!out->Create(width, height, PixelFormatBGR24) || !out->ConvertFrom(opaque)) {
    out->Clear();
    return 2;
  }
  return result;
}
