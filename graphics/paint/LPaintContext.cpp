/*
 * Draws shapes, paths, text outlines and images through a cairo context. Beside cairo's own state
 * it keeps state_, with the full transformation and the last fill and stroke colours, and
 * savedStates_ mirrors cairo's save stack. Drawing methods ask DrawableContext first, then build a
 * path and paint it themselves or through a helper that uses it up. Clip levels are saved states
 * counted by clipDepth. User transformations are relative to baseTransform, which AttachContext
 * reads from the context, so it has to run before drawing.
 */
#include "graphics/paint/LPaintContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "graphics/LCairoPixels.h"
#include "graphics/LGuiLineStyle.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiPath.h"
#include "graphics/paint/LBrushPattern.h"
#include "image/model/LImageBuffer.h"

namespace {

void SetSource(cairo_t* cr, const LGuiColorAlpha& c) { LSetThemedSource(cr, c); }

LGuiColorAlpha Opaque(const LGuiColor* color) {
  return color ? WithAlpha(*color, 255) : LGuiColorAlpha();
}

// The ellipse inscribed in (x, y, w, h) as four cubic arcs, without touching the transformation.
void AddEllipse(cairo_t* cr, double x, double y, double w, double h) {
  // This is 4/3 * (sqrt(2) - 1), the handle length that puts the middle of a quarter arc exactly
  // on a unit circle. For w = 100, rx is 50 and the handles are about 27.6 long.
  const double k = 0.5522847498;
  double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
  cairo_move_to(cr, cx + rx, cy);
  cairo_curve_to(cr, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  cairo_curve_to(cr, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  cairo_curve_to(cr, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  cairo_curve_to(cr, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  cairo_close_path(cr);
}

}  // namespace

LPaintContext::LPaintContext() = default;

LPaintContext::~LPaintContext() {
  // States saved for clip levels or left open by painting code go back to the creator's.
  if (context) {
    for (size_t i = 0; i < savedStates_.size(); ++i) cairo_restore(context);
  }
}

void LPaintContext::AttachContext(cairo_t* cr) {
  context = cr;
  LAffineTransform ctm;
  if (cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // cairo's xx, yx, xy, yy are a, b, c, d here, the same order SetCTM uses on the way back.
    ctm = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  }
  baseTransform = ctm;
  state_.ctm = ctm;
}

// Null when drawing would be pointless: no context, a context already in error, or a
// transformation that cannot be inverted. Callers then skip their work, while state_ still tracks
// transformations.
cairo_t* LPaintContext::DrawableContext() const {
  if (!context || cairo_status(context) != CAIRO_STATUS_SUCCESS) return nullptr;
  return state_.ctm.IsUsable() ? context : nullptr;
}

// state_ records each transformation, but cairo gets only usable ones, because a singular matrix
// would put the cairo context into a lasting error. Until a usable one arrives cairo keeps the
// previous matrix, which is why drawing has to go through DrawableContext.
void LPaintContext::SetCTM(const LAffineTransform& ctm) {
  state_.ctm = ctm;
  if (!context || !ctm.IsUsable()) return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, ctm.a, ctm.b, ctm.c, ctm.d, ctm.tx, ctm.ty);
  cairo_set_matrix(context, &m);
}

void LPaintContext::GetBounds(int* width, int* height) {
  double w = paintRect.width, h = paintRect.height;
  if (view) {
    view->GetBoundsSize(&w, &h);
    // Truncation comes before scaling: a view 100.7 wide at factor 2 gives 200, not 201.
    w = TruncateToInt(w);
    h = TruncateToInt(h);
    double factor = view->GetBackingScaleFactor();
    if (factor > 1) {
      w *= factor;
      h *= factor;
    }
  }
  if (width) *width = TruncateToInt(w);
  if (height) *height = TruncateToInt(h);
}

LRectangle LPaintContext::GetPaintRect() const {
  // The corners are truncated, not the size: x = 0.6 with width 10.6 gives the edges 0 and 11.
  return {TruncateToInt(paintRect.x), TruncateToInt(paintRect.y),
          TruncateToInt(paintRect.x + paintRect.width),
          TruncateToInt(paintRect.y + paintRect.height)};
}

// ---- Transformations ------------------------------------------------------------------------

void LPaintContext::Translate(float dx, float dy) {
  // The new step is applied before the transformation in force, so its offsets are in current user
  // units: after a scale of 2, dx = 10 shifts the drawing by 20.
  SetCTM(LAffineTransform::Translation(dx, dy).Then(state_.ctm));
}

void LPaintContext::Concat(const float m[16]) {
  SetCTM(LAffineTransform::FromMatrix16(m).Then(state_.ctm));
}

// Back to the creator's transformation, not to the identity, which would lose a scale or offset it
// had set.
void LPaintContext::ResetTransform() { SetCTM(baseTransform); }

void LPaintContext::SetTransform(const float m[16]) {
  ResetTransform();
  Concat(m);
}

LAffineTransform LPaintContext::GetUserTransform() const {
  LAffineTransform inverse;
  // The current transformation is the user's followed by the base, so the base's inverse takes the
  // base off again. A base that cannot be inverted leaves the whole transformation as the answer.
  if (!baseTransform.Invert(&inverse)) return state_.ctm;
  return state_.ctm.Then(inverse);
}

void LPaintContext::GetTransform(float m[16]) const { GetUserTransform().ToMatrix16(m); }

void LPaintContext::PushTransform() {
  // This stack is separate from savedStates_: restoring a graphics state does not pop it. A
  // flattened transformation is not pushed.
  LAffineTransform user = GetUserTransform();
  if (user.Determinant() == 0) return;
  // Kept in double precision, so that popping gives back exactly what was in force.
  transformStack_.push_back(user);
}

void LPaintContext::PopTransform() {
  if (transformStack_.empty()) return;
  LAffineTransform user = transformStack_.back();
  transformStack_.pop_back();
  SetCTM(user.Then(baseTransform));
}

// ---- Graphics state and clipping ------------------------------------------------------------

void LPaintContext::SaveGState() {
  if (!context) return;
  // cairo_save knows nothing of state_, so both stacks are pushed together and must stay equally
  // deep.
  cairo_save(context);
  savedStates_.push_back(state_);
}

void LPaintContext::RestoreGState() {
  // A cairo_restore without a matching cairo_save would put the context into an error state, so a
  // surplus call is ignored.
  if (!context || savedStates_.empty()) return;
  cairo_restore(context);
  state_ = savedStates_.back();
  savedStates_.pop_back();
  // cairo kept the last usable matrix while the saved one could not be inverted.
  SetCTM(state_.ctm);
}

void LPaintContext::PushClip() {
  if (!context) return;
  // The saved state holds the clip in force before this level; clips set afterwards only narrow it
  // until PopClip.
  SaveGState();
  ++clipDepth;
}

void LPaintContext::PopClip() {
  if (clipDepth == 0 || !context) return;
  // A clip level must not undo transformations made inside it: after PushClip, Translate(5, 0) and
  // PopClip the shift still applies. Colours and line settings do go back to those of PushClip.
  LAffineTransform user = GetUserTransform();
  RestoreGState();
  --clipDepth;
  SetCTM(user.Then(baseTransform));
}

void LPaintContext::ResetClip() {
  while (clipDepth > 0 && context) PopClip();
  // The path is not part of cairo's saved state, so restoring leaves an unfinished one behind.
  if (context) cairo_new_path(context);
}

void LPaintContext::ClipEvenOdd(const LPlatformPath* path, bool outside) {
  if (!context) return;
  // With no level open, one is opened here, so that PopClip or ResetClip can lift this clip again.
  if (clipDepth == 0) {
    SaveGState();
    clipDepth = 1;
  }
  cairo_t* cr = DrawableContext();
  if (!cr) {
    // Under a flattened transformation the path covers nothing: clipping to it leaves nothing,
    // clipping it out leaves everything.
    if (!outside && cairo_status(context) == CAIRO_STATUS_SUCCESS) {
      cairo_new_path(context);
      cairo_clip(context);
    }
    return;
  }
  cairo_new_path(cr);
  if (path) path->AppendTo(cr);
  if (outside) {
    // Adding a rectangle around the current clip flips the even-odd count: points in the path are
    // covered twice and drop out, the rest stay. Extents 0 to 100 give -1 to 101, so the
    // rectangle's own edge lies outside the clip. cairo_clip intersects with the clip in force, so
    // path parts beyond the rectangle add nothing.
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_rectangle(cr, x1 - 1, y1 - 1, x2 - x1 + 2, y2 - y1 + 2);
  }
  cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, rule);
}

void LPaintContext::ClipToCGPath(const LPlatformPath* path) { ClipEvenOdd(path, false); }

void LPaintContext::ClipToPath(const LGuiPath& path) {
  std::unique_ptr<LPlatformPath> copy = path.GetCGPath();
  ClipEvenOdd(copy.get(), false);
}

void LPaintContext::ClipOutPath(const LGuiPath& path) {
  std::unique_ptr<LPlatformPath> copy = path.GetCGPath();
  ClipEvenOdd(copy.get(), true);
}

void LPaintContext::SetLineWidth(double width) {
  // cairo strokes nothing at width 0, so unusable widths make the stroke vanish; in
  // ApplyLineStyle, width 0 means a hairline instead.
  if (context) cairo_set_line_width(context, std::isfinite(width) && width > 0 ? width : 0);
}

void LPaintContext::SetShouldAntialias(bool on) {
  antialias = on;
  if (context) cairo_set_antialias(context, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// ---- Fonts and line styles ------------------------------------------------------------------

void LPaintContext::SetFont(const LFontDescription& d) {
  float points = kSystemFontSize;
  switch (d.sizeUnit) {
    case LFontDescription::kUnitSystemMultiple:
      points = d.size * kSystemFontSize;
      break;
    case LFontDescription::kUnitPoints:
    case 4:
      points = d.size;
      break;
    case LFontDescription::kUnitPixelHeight:
      points = FontHeightToPointSize(TruncateToInt(d.size));
      break;
    case LFontDescription::kUnitMillimetres:
      // An inch is 25.4 mm or 72 points, so 12.7 mm give 36 points.
      points = d.size / 25.4f * 72.0f;
      break;
    default:
      break;
  }
  LGuiFont created;
  created.CreateFont(d.faceName, (d.styleFlags & LFontDescription::kBold) != 0,
                     (d.styleFlags & LFontDescription::kItalic) != 0, 0, points);
  created.SetUnderline((d.styleFlags & LFontDescription::kUnderline) != 0);
  created.SetStrikeOut((d.styleFlags & LFontDescription::kStrikeOut) != 0);
  savedFont = font;
  font = created;
}

// Sets width, caps, dashes and joins on the cairo context and leaves them there, so StrokeStyled
// and StrokePath save and restore around it. Without a style only the width changes.
void LPaintContext::ApplyLineStyle(const LGuiLineStyle* style, float width) {
  if (!context) return;
  double w = width;
  if (width == 0) {
    // One device pixel under the user transformation.
    LAffineTransform user = GetUserTransform();
    // The lengths are those of the mapped unit vectors. The smaller one is used, so under a scale
    // of 2 by 4 the width is 0.5 and the line is at least one pixel thick in either direction, the
    // base's own scale left aside.
    double scale = std::min(std::hypot(user.a, user.b), std::hypot(user.c, user.d));
    w = scale > 0 && std::isfinite(scale) ? 1 / scale : 1;
  }
  if (!std::isfinite(w) || w < 0) w = 0;
  cairo_set_line_width(context, w);
  if (!style) return;

  bool dashed = style->dashStyle != LGuiLineStyle::kSolid;
  cairo_line_cap_t cap = style->lineCap == 1   ? CAIRO_LINE_CAP_SQUARE
                         : style->lineCap == 2 ? CAIRO_LINE_CAP_ROUND
                                               : CAIRO_LINE_CAP_BUTT;
  // cairo has one cap setting for line ends and dashes alike, so a round dash cap replaces lineCap
  // altogether.
  if (dashed && style->dashCap == 1) cap = CAIRO_LINE_CAP_ROUND;
  cairo_set_line_cap(context, cap);

  bool capped = cap != CAIRO_LINE_CAP_BUTT;
  // Caps lengthen a dash by half the width at both ends, so capped patterns use shorter dashes and
  // longer gaps. For kDash with w = 4 and no phase of its own, {8, 8} from -2 draws 2 to 10, with
  // caps 0 to 12, then a gap of 4, which matches the uncapped {12, 4}.
  double phase = capped ? style->dashPhase - 0.5 * w : style->dashPhase;
  std::vector<double> dashes;
  switch (style->dashStyle) {
    case LGuiLineStyle::kDash:
      dashes = capped ? std::vector<double>{2 * w, 2 * w} : std::vector<double>{3 * w, w};
      break;
    case LGuiLineStyle::kDot:
      dashes = capped ? std::vector<double>{0, 2 * w} : std::vector<double>{w, w};
      // Starting w into the pattern skips the first dot: at w = 4 the line opens with a gap of 4
      // and the first dot covers 4 to 8.
      if (!capped) phase = w;
      break;
    case LGuiLineStyle::kDashDot:
      dashes = capped ? std::vector<double>{2 * w, 2 * w, 0, 2 * w}
                      : std::vector<double>{3 * w, w, w, w};
      break;
    case LGuiLineStyle::kDashDotDot:
      dashes = capped ? std::vector<double>{2 * w, 2 * w, 0, 2 * w, 0, 2 * w}
                      : std::vector<double>{3 * w, w, w, w, w, w};
      break;
    case LGuiLineStyle::kCustom: {
      // Lengths are multiples of the line width. At most 20 are read, and a null array gives no
      // pattern, hence a solid line.
      uint64_t n = style->dashes ? std::min<uint64_t>(style->dashCount, 20) : 0;
      for (uint64_t i = 0; i < n; ++i) {
        double length = style->dashes[i] * w;
        // Even entries are dashes, odd ones gaps. With caps at w = 2, {3, 1} becomes 6 and 2, then
        // 4 and 4, which the caps turn back into a visible 6 and 2.
        if (capped) length = (i % 2 == 0) ? std::max(0.0, length - w) : length + w;
        dashes.push_back(length);
      }
      phase = style->dashPhase;
      break;
    }
    default:
      break;
  }
  // cairo folds a zero-length dash into the gaps around it, which would lose the dot that the
  // caps draw there: such dashes get a length too small to see.
  if (capped) {
    for (size_t i = 0; i < dashes.size(); i += 2) {
      if (dashes[i] == 0) dashes[i] = w * 1e-3;
    }
  }
  // A pattern cairo would refuse (negative, not finite or all zero) strokes solid.
  bool valid = !dashes.empty() && std::isfinite(phase);
  bool anyLength = false;
  for (double d : dashes) {
    valid = valid && std::isfinite(d) && d >= 0;
    anyLength = anyLength || d > 0;
  }
  if (valid && anyLength) {
    cairo_set_dash(context, dashes.data(), int(dashes.size()), phase);
  } else {
    // Also clears a dash pattern left from an earlier stroke. Passing a bad one on would put the
    // context into an error state and stop all later drawing.
    cairo_set_dash(context, nullptr, 0, 0);
  }

  if (style->lineJoin == 1) {
    cairo_set_line_join(context, CAIRO_LINE_JOIN_BEVEL);
  } else if (style->lineJoin == 2) {
    cairo_set_line_join(context, CAIRO_LINE_JOIN_ROUND);
  } else {
    cairo_set_line_join(context, CAIRO_LINE_JOIN_MITER);
    if (std::isfinite(style->miterLimit)) cairo_set_miter_limit(context, style->miterLimit);
  }
}

// ---- Brushes --------------------------------------------------------------------------------

void LPaintContext::PaintCurrentPath(const LGuiSolidBrush* brush, bool stroke, bool evenOdd) {
  cairo_t* cr = context;
  // The caller has built the path; each exit consumes or drops it, so that it cannot leak into the
  // next shape.
  if (!brush || !DrawableContext()) {
    if (cr) cairo_new_path(cr);
    return;
  }
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  if (brush->kind == LGuiSolidBrush::kSolid) {
    if (stroke) {
      state_.strokeColor = brush->color;
    } else {
      state_.fillColor = brush->color;
    }
    SetSource(cr, brush->color);
  } else {
    cairo_pattern_t* pattern = CreateBrushPattern(*brush, state_.ctm, baseTransform);
    if (!pattern) {
      cairo_new_path(cr);
      return;
    }
    cairo_set_source(cr, pattern);
    // cairo_set_source took its own reference, so this one is given up.
    cairo_pattern_destroy(pattern);
  }
  if (stroke) {
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
}

void LPaintContext::StrokeCurrentPath(const LGuiColorAlpha& color) {
  // Recorded even when nothing can be drawn, so a later DrawLine uses this colour unless a restore
  // brings back an earlier one.
  state_.strokeColor = color;
  if (cairo_t* cr = DrawableContext()) {
    SetSource(cr, color);
    cairo_stroke(cr);
  } else if (context) {
    cairo_new_path(context);
  }
}

// ---- Fills ----------------------------------------------------------------------------------

void LPaintContext::FillRect(const LGuiSolidBrush* brush, float x, float y, float w, float h) {
  cairo_t* cr = DrawableContext();
  if (!cr || !brush) return;
  // A pattern source must not outlast the call, so the state is saved around it; a solid colour
  // stays set, as does state_.fillColor.
  bool saved = brush->kind != LGuiSolidBrush::kSolid;
  if (saved) SaveGState();
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  PaintCurrentPath(brush, false, false);
  if (saved) RestoreGState();
}

void LPaintContext::FillGradientRect(const LGuiColorAlpha* from, const LGuiColorAlpha* to,
                                     int vertical, int x, int y, int w, int h) {
  cairo_t* cr = DrawableContext();
  if (!cr || !from || !to) return;
  SaveGState();
  // Antialiasing is off so that the clip has hard edges; the final restore takes back the clip,
  // this setting and the source.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_pattern_t* pattern = vertical ? cairo_pattern_create_linear(x, y, x, y + h)
                                      : cairo_pattern_create_linear(x, y, x + w, y);
  cairo_pattern_add_color_stop_rgba(pattern, 0, from->RedComponent(), from->GreenComponent(),
                                    from->BlueComponent(), from->AlphaComponent());
  cairo_pattern_add_color_stop_rgba(pattern, 1, to->RedComponent(), to->GreenComponent(),
                                    to->BlueComponent(), to->AlphaComponent());
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_pattern_destroy(pattern);
  RestoreGState();
}

void LPaintContext::FillCheckerboard(int x, int y, int w, int h, int cellSize,
                                     const LGuiColor* background, const LGuiColor* squares,
                                     int phaseX, int phaseY) {
  cairo_t* cr = DrawableContext();
  if (!cr || w <= 0 || h <= 0) return;
  // 64 bits keep twice the cell size and the sums below from overflowing int; a size of 0 or less
  // gives 16.
  int64_t cell = cellSize > 0 ? cellSize : 16;
  // Adding a whole period of two cells keeps the colours in step: with cell 16, phase -5 becomes
  // 27, which is one cell and 11 units.
  auto normalise = [cell](int64_t p) { return p < 0 ? p % (2 * cell) + 2 * cell : p; };
  int64_t px = normalise(phaseX), py = normalise(phaseY);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  SetSource(cr, Opaque(background));
  cairo_fill(cr);

  int64_t qx = px / cell, ox = px % cell, qy = py / cell, oy = py % cell;
  // Indices of the last cells, not counts. When the area ends on a cell edge the last one has no
  // width and is skipped: 64 / 16 gives 4, cells 0 to 3 being visible.
  int64_t columns = (ox + w) / cell, rows = (oy + h) / cell;
  // 1 when the phase starts in a cell whose column plus row is odd. Squares fall where parity0 + i
  // + j is even, so with no phase cell (0, 0) is a square.
  int64_t parity0 = ((qx & 1) != 0) != ((qy & 1) != 0) ? 1 : 0;
  // Only the cells that meet the clip are painted, so a huge area with tiny cells stays cheap.
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  auto firstIndex = [cell](double clipStart, int64_t origin, int64_t offset) {
    // With origin 0, offset 11, cell 16 and a clip from 40, 51 / 16 rounds down to 3, the cell
    // covering 37 to 53. The cap stays below the int64 limit, so the conversion cannot overflow.
    double i = std::floor((clipStart - double(origin - offset)) / double(cell));
    return i < 0 ? int64_t(0) : int64_t(std::min(i, 9.0e18));
  };
  auto lastIndex = [cell](double clipEnd, int64_t origin, int64_t offset, int64_t count) {
    double i = std::ceil((clipEnd - double(origin - offset)) / double(cell));
    return i > double(count) ? count : int64_t(std::max(i, -1.0));
  };
  // A cell's span along one axis, clipped to the area; the first one starts at the area's edge
  // when the phase cuts it.
  auto span = [cell](int64_t origin, int64_t offset, int64_t extent, int64_t index, int64_t* start,
                     int64_t* length) {
    // With origin 10, offset 4 and cell 16 the first cell covers 10 to 22, and index 1 starts at
    // 10 - 4 + 16 = 22.
    if (index == 0 && offset != 0) {
      *start = origin;
      *length = std::min(cell - offset, extent);
      return;
    }
    *start = origin - offset + index * cell;
    *length = std::min(cell, origin + extent - *start);
  };
  cairo_new_path(cr);
  int64_t j1 = lastIndex(cy2, y, oy, rows), i1 = lastIndex(cx2, x, ox, columns);
  for (int64_t j = firstIndex(cy1, y, oy); j <= j1; ++j) {
    int64_t top, height;
    span(y, oy, h, j, &top, &height);
    if (height <= 0) continue;
    for (int64_t i = firstIndex(cx1, x, ox); i <= i1; ++i) {
      if ((parity0 + i + j) % 2 != 0) continue;
      int64_t left, width;
      span(x, ox, w, i, &left, &width);
      if (width > 0) cairo_rectangle(cr, double(left), double(top), double(width), double(height));
    }
  }
  SetSource(cr, Opaque(squares));
  cairo_fill(cr);
}

void LPaintContext::FillTriangle(const LGuiSolidBrush* brush, int x0, int y0, int x1, int y1,
                                 int x2, int y2) {
  const int points[3][2] = {{x0, y0}, {x1, y1}, {x2, y2}};
  FillPolygon(brush, points, 3);
}

void LPaintContext::FillPolygon(const LGuiSolidBrush* brush, const int points[][2],
                                uint64_t count) {
  cairo_t* cr = DrawableContext();
  if (!cr || !brush || count == 0) return;
  double o = Offset();
  cairo_new_path(cr);
  cairo_move_to(cr, points[0][0] + o, points[0][1] + o);
  for (uint64_t i = 1; i < count; ++i) cairo_line_to(cr, points[i][0] + o, points[i][1] + o);
  cairo_close_path(cr);
  // Every kind of brush paints its base colour here.
  brush->ApplyFill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  brush->AfterFill(cr);
  state_.fillColor = brush->color;
}

void LPaintContext::FillPolygonWithColor(const LGuiColor* color, const float points[][2],
                                         uint64_t count) {
  if (count == 0) return;
  // Pairs are stored back to back, the layout of int[2] rows that FillPolygon reads.
  std::vector<int> truncated(2 * count);
  for (uint64_t i = 0; i < count; ++i) {
    truncated[2 * i] = TruncateToInt(points[i][0]);
    truncated[2 * i + 1] = TruncateToInt(points[i][1]);
  }
  LGuiSolidBrush brush(Opaque(color));
  FillPolygon(&brush, reinterpret_cast<const int(*)[2]>(truncated.data()), count);
}

void LPaintContext::FillEllipse(const LGuiSolidBrush* brush, float x, float y, float w, float h) {
  cairo_t* cr = DrawableContext();
  if (!cr || !brush) return;
  cairo_new_path(cr);
  AddEllipse(cr, x, y, w, h);
  if (brush->kind == LGuiSolidBrush::kSolid) {
    brush->ApplyFill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    brush->AfterFill(cr);
    state_.fillColor = brush->color;
    return;
  }
  SaveGState();
  PaintCurrentPath(brush, false, false);
  RestoreGState();
}

void LPaintContext::FillEllipseWithColor(const LGuiColor* color, float left, float top, float right,
                                         float bottom) {
  LGuiSolidBrush brush(Opaque(color));
  FillEllipse(&brush, left, top, right - left, bottom - top);
}

void LPaintContext::FillRoundRect(const LGuiColor* color, bool topLeft, bool topRight,
                                  bool bottomLeft, bool bottomRight, float x, float y, float w,
                                  float h, float radius) {
  LGuiPath path;
  AddRoundRectToPath(&path, topLeft, topRight, bottomLeft, bottomRight, x, y, w, h, radius);
  LGuiSolidBrush brush(Opaque(color));
  FillPath(&brush, path);
}

void AddRoundRectToPath(LGuiPath* path, bool topLeft, bool topRight, bool bottomLeft,
                        bool bottomRight, float x, float y, float w, float h, float r) {
  // The arcs sit in squares of side 2 * r at the corners, and the outline runs clockwise from the
  // top left. With x = 0, w = 100 and r = 10 the top edge goes from 10 to 90 and the next arc's
  // square from 80 to 100. A corner switched off lets both edges run to the corner point. r is not
  // limited here, so 2 * r should fit into w and h.
  float d = 2 * r;
  path->AddLine(topLeft ? x + r : x, y, topRight ? x + w - r : x + w, y);
  if (topRight) path->AddArc(x + w - d, y, d, d, -90, 90);
  path->AddLine(x + w, topRight ? y + r : y, x + w, bottomRight ? y + h - r : y + h);
  if (bottomRight) path->AddArc(x + w - d, y + h - d, d, d, 0, 90);
  path->AddLine(bottomRight ? x + w - r : x + w, y + h, bottomLeft ? x + r : x, y + h);
  if (bottomLeft) path->AddArc(x, y + h - d, d, d, 90, 90);
  path->AddLine(x, bottomLeft ? y + h - r : y + h, x, topLeft ? y + r : y);
  if (topLeft) path->AddArc(x, y, d, d, 180, 90);
}

void LPaintContext::FillPath(const LGuiSolidBrush* brush, const LGuiPath& path) {
  cairo_t* cr = DrawableContext();
  if (!cr || !brush) return;
  std::unique_ptr<LPlatformPath> copy = path.GetCGPath();
  bool evenOdd = !path.winding;
  switch (brush->kind) {
    case LGuiSolidBrush::kSolid:
      cairo_new_path(cr);
      copy->AppendTo(cr);
      PaintCurrentPath(brush, false, evenOdd);
      // DrawPathTexts paints with the source that PaintCurrentPath has just set, so it has to
      // follow it.
      DrawPathTexts(path, false);
      break;
    case LGuiSolidBrush::kLinearGradient:
    case LGuiSolidBrush::kRadialGradient:
      // The path's own fill rule holds for every brush, so an even-odd hole stays a hole.
      SaveGState();
      cairo_new_path(cr);
      copy->AppendTo(cr);
      PaintCurrentPath(brush, false, evenOdd);
      RestoreGState();
      break;
    case LGuiSolidBrush::kImagePattern:
      SaveGState();
      cairo_new_path(cr);
      copy->AppendTo(cr);
      PaintCurrentPath(brush, false, evenOdd);
      DrawPathTexts(path, false);
      RestoreGState();
      break;
    default:
      break;
  }
}

void LPaintContext::FillPathWithColor(const LGuiColor* color, const LGuiPath& path) {
  LGuiSolidBrush brush(Opaque(color));
  FillPath(&brush, path);
}

void LPaintContext::DrawPathTexts(const LGuiPath& path, bool stroke) {
  if (!path.HasTextSegments() || !DrawableContext()) return;
  cairo_t* cr = context;
  for (size_t i = 0; i < path.GetSegmentCount(); ++i) {
    const LGuiPathSegment& segment = path.GetSegment(i);
    if (segment.type != LGuiPathSegment::kText || segment.text.empty()) continue;
    // The transformation comes back exactly, also under a transformation the stack would not
    // save.
    LAffineTransform saved = state_.ctm;
    // A pattern source stays put under this change, as cairo fixed its place when the source was
    // set; line widths do follow the matrix in cairo_stroke.
    Concat(path.matrix);
    std::unique_ptr<LPlatformPath> outlines[2];
    segment.GetTextOutlines(&outlines[0], &outlines[1]);
    bool previous = antialias;
    SetShouldAntialias(textAntialias);
    if (DrawableContext()) {
      for (const auto& outline : outlines) {
        if (!outline) continue;
        cairo_new_path(cr);
        outline->AppendTo(cr);
        // Glyph outlines are drawn for the nonzero rule: the path's even-odd rule would cut
        // holes where a glyph's contours overlap.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        if (stroke) {
          cairo_stroke(cr);
        } else {
          cairo_fill(cr);
        }
      }
    }
    SetCTM(saved);
    SetShouldAntialias(previous);
  }
}

// ---- Strokes --------------------------------------------------------------------------------

void LPaintContext::DrawLine(int x0, int y0, int x1, int y1) {
  cairo_t* cr = DrawableContext();
  if (!cr) return;
  double o = Offset();
  cairo_new_path(cr);
  cairo_move_to(cr, x0 + o, y0 + o);
  cairo_line_to(cr, x1 + o, y1 + o);
  // The colour is the one last recorded in state_, and width, caps and dashes are those in force
  // on the context.
  StrokeCurrentPath(state_.strokeColor);
}

void LPaintContext::DrawPolyline(const int points[][2], uint64_t count) {
  cairo_t* cr = DrawableContext();
  if (!cr || count == 0) return;
  double o = Offset();
  cairo_new_path(cr);
  cairo_move_to(cr, points[0][0] + o, points[0][1] + o);
  for (uint64_t i = 1; i < count; ++i) cairo_line_to(cr, points[i][0] + o, points[i][1] + o);
  StrokeCurrentPath(state_.strokeColor);
}

// geometry appends the shape to cairo's path and reads values during the call only, so callers can
// pass local arrays. Settings and colour go back at the end. Only brush->color is used, whatever
// the brush's kind.
void LPaintContext::StrokeStyled(const LGuiSolidBrush* brush, const LGuiLineStyle* style,
                                 float width, AddGeometry geometry, const float* values) {
  cairo_t* cr = DrawableContext();
  if (!cr || !brush) return;
  SaveGState();
  ApplyLineStyle(style, width);
  cairo_new_path(cr);
  geometry(cr, values);
  StrokeCurrentPath(brush->color);
  RestoreGState();
}

// No save around it: the width and stroke colour stay set for later calls, and the caps and dashes
// in force are used.
void LPaintContext::StrokeWithColor(const LGuiColor* color, float width, AddGeometry geometry,
                                    const float* values) {
  cairo_t* cr = DrawableContext();
  if (!cr) return;
  SetLineWidth(width);
  cairo_new_path(cr);
  geometry(cr, values);
  StrokeCurrentPath(Opaque(color));
}

namespace {

void AddLineGeometry(cairo_t* cr, const float* v) {
  cairo_move_to(cr, v[0], v[1]);
  cairo_line_to(cr, v[2], v[3]);
}

void AddRectGeometry(cairo_t* cr, const float* v) { cairo_rectangle(cr, v[0], v[1], v[2], v[3]); }

}  // namespace

void LPaintContext::DrawStyledLine(const LGuiSolidBrush* brush, const LGuiLineStyle* style,
                                   float x0, float y0, float x1, float y1, float width) {
  float o = float(Offset());
  const float line[4] = {x0 + o, y0 + o, x1 + o, y1 + o};
  StrokeStyled(brush, style, width, AddLineGeometry, line);
}

void LPaintContext::DrawLineWithColor(const LGuiColor* color, float x0, float y0, float x1,
                                      float y1, float width) {
  const float line[4] = {x0, y0, x1, y1};
  StrokeWithColor(color, width, AddLineGeometry, line);
}

void LPaintContext::DrawLineSegments(const LGuiColor* color, const float points[][2],
                                     uint64_t count, float width) {
  cairo_t* cr = DrawableContext();
  if (!cr || count < 2) return;
  SetLineWidth(width);
  cairo_new_path(cr);
  for (uint64_t i = 1; i < count; ++i) {
    // A move before each segment makes it a subpath of its own, with caps at both ends and no
    // joins to its neighbours.
    cairo_move_to(cr, points[i - 1][0], points[i - 1][1]);
    cairo_line_to(cr, points[i][0], points[i][1]);
  }
  StrokeCurrentPath(Opaque(color));
}

void LPaintContext::StrokeRect(const LTextBox& box, const LGuiSolidBrush* brush,
                               const LGuiLineStyle* style, float width) {
  // The box holds edges while cairo wants a size: left 10 and right 30 give a width of 20.
  const float rect[4] = {box.left, box.top, box.right - box.left, box.bottom - box.top};
  StrokeStyled(brush, style, width, AddRectGeometry, rect);
}

void LPaintContext::StrokeRectWithColor(const LGuiColor* color, float x, float y, float w, float h,
                                        float width) {
  const float rect[4] = {x, y, w, h};
  StrokeWithColor(color, width, AddRectGeometry, rect);
}

void LPaintContext::StrokePath(const LGuiSolidBrush* brush, const LGuiPath& path,
                               const LGuiLineStyle* style, float width) {
  cairo_t* cr = DrawableContext();
  if (!cr || !brush) return;
  SaveGState();
  ApplyLineStyle(style, width);
  std::unique_ptr<LPlatformPath> copy = path.GetCGPath();
  cairo_new_path(cr);
  copy->AppendTo(cr);
  PaintCurrentPath(brush, true, !path.winding);
  // Needs the source and line style set above, so it comes before the restore.
  if (brush->kind == LGuiSolidBrush::kSolid) DrawPathTexts(path, true);
  RestoreGState();
}

void LPaintContext::StrokePath(const LGuiColor* color, const LGuiPath& path,
                               const LGuiLineStyle* style, float width) {
  LGuiSolidBrush brush(Opaque(color));
  StrokePath(&brush, path, style, width);
}

void LPaintContext::StrokePathWithBrush(const LGuiSolidBrush* brush, const LGuiPath& path,
                                        float width) {
  cairo_t* cr = DrawableContext();
  if (!cr || !brush) return;
  // A solid brush leaves its colour and the width set on the context; for other kinds both are
  // undone at the end.
  bool solid = brush->kind == LGuiSolidBrush::kSolid;
  if (!solid) SaveGState();
  SetLineWidth(width);
  std::unique_ptr<LPlatformPath> copy = path.GetCGPath();
  cairo_new_path(cr);
  copy->AppendTo(cr);
  PaintCurrentPath(brush, true, !path.winding);
  if (solid) DrawPathTexts(path, true);
  if (!solid) RestoreGState();
}

void LPaintContext::StrokePathWithColor(const LGuiColor* color, const LGuiPath& path, float width) {
  cairo_t* cr = DrawableContext();
  if (!cr) return;
  SetLineWidth(width);
  std::unique_ptr<LPlatformPath> copy = path.GetCGPath();
  cairo_new_path(cr);
  copy->AppendTo(cr);
  StrokeCurrentPath(Opaque(color));
}

// ---- Images ---------------------------------------------------------------------------------

void LPaintContext::DrawIcon(const LGuiIcon* icon, int x, int y) {
  cairo_t* cr = DrawableContext();
  int w = 0, h = 0;
  if (!cr || !icon || !icon->GetSize(&w, &h)) return;
  double factor = view ? view->GetBackingScaleFactor() : 1;
  if (factor > 1) {
    // The factor is cut to a whole number: at 2.5 an icon 16 wide is drawn 32 wide, with x and y
    // unscaled.
    int f = int(factor);
    icon->image.DrawStretched(cr, x, y, w * f, h * f);
  } else {
    icon->image.Draw(cr, x, y);
  }
}

void LPaintContext::DrawImageBuffer(const LImageBuffer* buffer, float x, float y, float w, float h,
                                    float alpha) {
  cairo_surface_t* surface = DrawableContext() && buffer ? CreateSurfaceFromImageBuffer(*buffer, false) : nullptr;
  if (!surface) return;
  DrawImageSurface(surface, buffer->GetWidth(), buffer->GetHeight(), x, y, w, h, alpha);
  cairo_surface_destroy(surface);
}

void LPaintContext::DrawImageSurface(cairo_surface_t* surface, int sourceW, int sourceH, float x, float y,
                                     float w, float h, float alpha) {
  // opacity holds the raw alpha only while drawing; the paint call gets it limited to 0 to 1, so
  // 1.5 draws like 1.
  float previousOpacity = opacity;
  opacity = alpha;
  cairo_t* cr = DrawableContext();
  if (cr && surface) {
    const double source[4] = {0, 0, double(sourceW), double(sourceH)};
    const double dest[4] = {x, y, w, h};
    // Edge pixels stretch to the rectangle's edges instead of fading out.
    PaintSurfaceInRect(cr, surface, source, dest, std::clamp(double(alpha), 0.0, 1.0), true);
  }
  opacity = previousOpacity;
}

void LPaintContext::DrawImageStretched(const LGuiCocoaImage* image, float x, float y, float w,
                                       float h, float alpha) {
  float previousOpacity = opacity;
  opacity = alpha;
  if (cairo_t* cr = DrawableContext(); cr && image) {
    // This rectangle is cut to whole units, x = 2.7 and w = 10.9 becoming 2 and 10, while
    // DrawImageSurface keeps the fractions.
    image->DrawStretchedAlpha(cr, TruncateToInt(x), TruncateToInt(y), TruncateToInt(w),
                              TruncateToInt(h), std::clamp(double(alpha), 0.0, 1.0));
  }
  opacity = previousOpacity;
}
