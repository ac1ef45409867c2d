/*
 * Stores a drawing as a list of typed segments and turns it into platform paths, bounds and stroke
 * outlines. The building calls end in AppendSegment, which drops the cached platform path; bounds
 * with text, copies and strokes rebuild it through BuildCGPath when it is missing. The figureOpen
 * flag links the calls: it decides whether a line continues the current figure or starts a new
 * one. Text segments stay out of the cached path, and the path's matrix places their outlines, so
 * moving or scaling a path treats them apart from the other points.
 */
#include "graphics/desktop/LGuiPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/LGuiLineStyle.h"

namespace {

// Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix.
void SetIdentity(float m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

// Old points and cached outlines go first, so a failed call leaves the segment empty or cut down,
// not as it was. The points must not lie in this segment's own storage, which is cleared before
// they are read.
bool LGuiPathSegment::SetPoints(const float* points, uint64_t count) {
  points_.clear();
  // Text outlines sit at the anchor point.
  glyphOutlines_.reset();
  decorationOutlines_.reset();
  // A close segment (128) leaves here: it has no points, and false is its normal result.
  if (!points || count == 0 || type > kText) return false;
  uint64_t keep = 0;
  bool fits = false;
  switch (type) {
    case kStart:
    case kLine:
    case kText:
      keep = 1;
      fits = count == 1;
      break;
    case kBezier:
    case kPolyBezier:
      // Whole triples only: 7 points keep 6 and return false, 2 points keep none.
      keep = count / 3 * 3;
      fits = count % 3 == 0;
      break;
    case kPolyline:
      keep = count;
      fits = true;
      break;
    default:
      return false;
  }
  points_.assign(points, points + 2 * keep);
  return fits;
}

LGuiPath::LGuiPath() { SetIdentity(matrix); }

LGuiPath::LGuiPath(const LGuiPath& other) : LGuiPath() { CopyFrom(other); }

LGuiPath& LGuiPath::operator=(const LGuiPath& other) {
  CopyFrom(other);
  return *this;
}

LGuiPath::~LGuiPath() = default;

// The segment is added even when the count does not fit its type; it then holds whatever SetPoints
// kept. The path owns the returned segment, whose address survives growth of the list because the
// list holds pointers.
LGuiPathSegment* LGuiPath::AppendSegment(int type, const float* points, uint64_t count) {
  auto segment = std::make_unique<LGuiPathSegment>(type);
  segment->SetPoints(points, count);
  segments_.push_back(std::move(segment));
  InvalidateCache();
  return segments_.back().get();
}

// An earlier open figure is left without a close segment; its end simply stays open.
void LGuiPath::MoveTo(const float p[2]) {
  figureOpen = false;
  AppendSegment(LGuiPathSegment::kStart, p, 1);
  figureOpen = true;
}

void LGuiPath::MoveTo(float x, float y) {
  const float p[2] = {x, y};
  MoveTo(p);
}

// Without an open figure there is no point to draw from, so the target becomes the start of a new
// figure and no line appears.
void LGuiPath::LineTo(const float p[2]) {
  if (!figureOpen) {
    MoveTo(p);
    return;
  }
  AppendSegment(LGuiPathSegment::kLine, p, 1);
}

void LGuiPath::LineTo(float x, float y) {
  const float p[2] = {x, y};
  LineTo(p);
}

// In an open figure both points go into a polyline, which also draws a joining line from the
// current point to (x1, y1).
void LGuiPath::AddLine(float x1, float y1, float x2, float y2) {
  const float points[4] = {x1, y1, x2, y2};
  if (figureOpen) {
    AppendSegment(LGuiPathSegment::kPolyline, points, 2);
    return;
  }
  MoveTo(points);
  AppendSegment(LGuiPathSegment::kLine, points + 2, 1);
}

void LGuiPath::AddLineBetween(const float p1[2], const float p2[2]) {
  AddLine(p1[0], p1[1], p2[0], p2[1]);
}

void LGuiPath::AddLines(const float* points, uint64_t count) {
  if (!points || count < 2) return;
  if (figureOpen) {
    AppendSegment(LGuiPathSegment::kPolyline, points, count);
    return;
  }
  // The first point becomes the figure's start, so the polyline takes the rest: two floats further
  // on, one point fewer.
  MoveTo(points);
  AppendSegment(LGuiPathSegment::kPolyline, points + 2, count - 1);
}

// Neither checks nor opens a figure: the curve runs from wherever the previous segment ended. Use
// StartAndBezierTo when the start may differ.
void LGuiPath::AddBezier(const float c1[2], const float c2[2], const float end[2]) {
  const float points[6] = {c1[0], c1[1], c2[0], c2[1], end[0], end[1]};
  AppendSegment(LGuiPathSegment::kBezier, points, 3);
}

void LGuiPath::StartAndBezierTo(const float start[2], const float c1[2], const float c2[2],
                                const float end[2]) {
  if (figureOpen) {
    AppendSegment(LGuiPathSegment::kLine, start, 1);
  } else {
    MoveTo(start);
  }
  AddBezier(c1, c2, end);
}

// Raises the quadratic to an equal cubic: each control point lies two thirds of the way from its
// end point to c. With x values 0, 3 and 6 for start, c and end, the controls are 2 and 4.
void LGuiPath::AddQuadraticFrom(const float start[2], const float c[2], const float end[2]) {
  const float c1[2] = {(start[0] + 2 * c[0]) / 3, (start[1] + 2 * c[1]) / 3};
  const float c2[2] = {(2 * c[0] + end[0]) / 3, (2 * c[1] + end[1]) / 3};
  StartAndBezierTo(start, c1, c2, end);
}

// The curve starts at the last stored point. After a close segment, which stores none, nothing is
// added.
void LGuiPath::AddQuadratic(const float c[2], const float end[2]) {
  if (segments_.empty()) return;
  const LGuiPathSegment& last = *segments_.back();
  uint64_t n = last.GetPointCount();
  if (n == 0) return;
  const float start[2] = {last.points_[2 * n - 2], last.points_[2 * n - 1]};
  AddQuadraticFrom(start, c, end);
}

void LGuiPath::AddEllipse(float cx, float cy, float rx, float ry) {
  // Handle length for a quarter circle as a share of the radius, 4/3 * (sqrt(2) - 1); a radius of
  // 100 gives handles of about 55.2.
  const float k = 0.5522848f;
  float kx = k * rx, ky = k * ry;
  // Makes StartAndBezierTo move to the top point instead of drawing a line to it from an earlier
  // figure.
  figureOpen = false;
  const float start[2] = {cx, cy - ry};
  const float p[][2] = {{cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy},
                        {cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry},
                        {cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy},
                        {cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry}};
  // Four quarter curves run from the top through right, bottom and left, with y growing downwards.
  StartAndBezierTo(start, p[0], p[1], p[2]);
  AddBezier(p[3], p[4], p[5]);
  AddBezier(p[6], p[7], p[8]);
  AddBezier(p[9], p[10], p[11]);
  EndFigure(true);
}

double LGuiPath::AddArcRotated(float x, float y, float width, float height, float startAngle,
                               float sweepAngle, float rotation) {
  return AddArcPieces(x, y, width, height, startAngle, sweepAngle, rotation, true);
}

double LGuiPath::AddArcSegments(float x, float y, float width, float height, float startAngle,
                                float sweepAngle, float rotation) {
  return AddArcPieces(x, y, width, height, startAngle, sweepAngle, rotation, false);
}

// Cuts the sweep into pieces of at most 45 degrees and adds one cubic for each. A sweep of 100
// gives ceil(100 / 45) = 3 pieces ending at 45, 90 and 100; -100 gives the same in the other
// direction. The result is the signed sweep after clamping, or 0 when nothing was added.
double LGuiPath::AddArcPieces(float x, float y, float width, float height, float startAngle,
                              float sweepAngle, float rotation, bool guardZeroRadius) {
  const double kRad = 0.01745329251;
  const double kPi = 3.14159265358979323846;
  double sweep = std::clamp<double>(sweepAngle, -360, 360);
  double rot = std::clamp<double>(rotation, -360, 360);
  double sr = std::sin(rot * kRad), cr = std::cos(rot * kRad);
  double step = sweep >= 0 ? 45 : -45;
  double pieces = std::ceil(sweep / step);
  if (!(pieces >= 1)) return 0;  // also a sweep that is not a number
  // A small negative start wraps, -90 to 270, while values still out of range are clamped: 400
  // becomes 360.
  double start = startAngle;
  if (start < 0) start += 360;
  start = std::clamp(start, 0.0, 360.0);
  // Negative sizes count as positive, and the centre still lies to the right of and below (x, y).
  double a = std::fabs(width / 2.0), b = std::fabs(height / 2.0);
  double ox = x + a, oy = y + b;
  // With the guard, both parameters stay 0 and every piece shrinks to the point at angle 0;
  // otherwise a zero radius could bring 0 / 0 into the atan2 calls below.
  bool degenerate = guardZeroRadius && (a <= 2.220446049250313e-16 || b <= 2.220446049250313e-16);
  auto point = [&](double t, float out[2]) {
    double px = a * std::cos(t), py = b * std::sin(t);
    out[0] = float(ox + px * cr - py * sr);
    out[1] = float(oy + px * sr + py * cr);
  };
  // Derivative of point by t, turned by the same rotation; its length matters, since alpha scales
  // it.
  auto tangent = [&](double t, double* dx, double* dy) {
    double px = -a * std::sin(t), py = b * std::cos(t);
    *dx = px * cr - py * sr;
    *dy = px * sr + py * cr;
  };
  double s = 0;
  for (int i = 0; i < int(pieces); ++i) {
    double e = s + step;
    // Shortens the last piece so that it ends exactly at the sweep.
    if (std::fabs(sweep) < std::fabs(e)) e = sweep;
    double t1 = 0, t2 = 0;
    if (!degenerate) {
      double th1 = (start + s) * kRad, th2 = (start + e) * kRad;
      // Angles are those of the ray from the centre, but the curve needs the ellipse parameter.
      // With radii 2 and 1, 45 degrees becomes atan2(0.707, 0.354), about 63.4 degrees, whose
      // point (0.894, 0.894) does lie on the 45 degree ray.
      t1 = std::atan2(std::sin(th1) / b, std::cos(th1) / a);
      t2 = std::atan2(std::sin(th2) / b, std::cos(th2) / a);
      // atan2 wraps at 180 degrees; a piece never turns by more than half a turn.
      if (t2 - t1 > kPi) t2 -= 2 * kPi;
      // On a circle, a piece from 170 to 215 gives 170 and -145; the difference of -315 becomes
      // 45.
      if (t2 - t1 < -kPi) t2 += 2 * kPi;
    }
    double delta = t2 - t1;
    double tanHalf = std::tan(delta / 2);
    // Handle length as a share of the tangent: about 0.265 for a 45 degree piece. It takes the
    // sign of delta, so a negative sweep turns the handles round.
    double alpha = std::sin(delta) * (std::sqrt(4 + 3 * tanHalf * tanHalf) - 1) / 3;
    float p1[2], p2[2], c1[2], c2[2];
    point(t1, p1);
    point(t2, p2);
    double d1x, d1y, d2x, d2y;
    tangent(t1, &d1x, &d1y);
    tangent(t2, &d2x, &d2y);
    c1[0] = float(p1[0] + alpha * d1x);
    c1[1] = float(p1[1] + alpha * d1y);
    c2[0] = float(p2[0] - alpha * d2x);
    c2[1] = float(p2[1] - alpha * d2y);
    // Only the first piece may have to open or join a figure; the others continue from the end of
    // the one before.
    if (i == 0) {
      StartAndBezierTo(p1, c1, c2, p2);
    } else {
      AddBezier(c1, c2, p2);
    }
    s = e;
  }
  return s;
}

// Does nothing without an open figure, so a second call adds no second close segment.
void LGuiPath::CloseFigure() {
  if (!figureOpen) return;
  AppendSegment(LGuiPathSegment::kClose, nullptr, 0);
  figureOpen = false;
}

// Without close, the figure just ends, and the next LineTo starts a new one.
void LGuiPath::EndFigure(bool close) {
  if (!figureOpen) return;
  if (close) AppendSegment(LGuiPathSegment::kClose, nullptr, 0);
  figureOpen = false;
}

// Leaves figureOpen alone. A null text is stored as empty and yields no outlines; these are built
// on request, after the fields below are set.
void LGuiPath::AddText(const char* text, const LFontDescription& font, int alignment,
                       const float p[2]) {
  LGuiPathSegment* segment = AppendSegment(LGuiPathSegment::kText, p, 1);
  segment->text = text ? text : "";
  segment->font = font;
  segment->alignment = alignment;
}

// Replays the source through the building calls, so the figureOpen rules apply to its segments
// too. The source's fill rule and matrix are not taken over.
void LGuiPath::Append(const LGuiPath& source, bool connect) {
  if (&source == this) {
    // Replaying adds to segments_, which would invalidate the loop's iterators if the source were
    // this path.
    LGuiPath copy(source);
    Append(copy, connect);
    return;
  }
  // Must be read before the loop, which fills segments_.
  bool skipLeadingStart = connect && !segments_.empty();
  bool first = true;
  for (const auto& segment : source.segments_) {
    const float* p = segment->GetPoints();
    uint64_t n = segment->GetPointCount();
    bool leading = first;
    first = false;
    // Comes before the test for points, because a close segment has none and would be skipped.
    if (segment->type == LGuiPathSegment::kClose) {
      EndFigure(true);
      continue;
    }
    if (!p) continue;
    switch (segment->type) {
      case LGuiPathSegment::kStart:
        if (!(skipLeadingStart && leading)) MoveTo(p);
        break;
      case LGuiPathSegment::kLine:
        LineTo(p);
        break;
      case LGuiPathSegment::kBezier:
      case LGuiPathSegment::kPolyBezier:
        for (uint64_t i = 0; i + 3 <= n; i += 3) AddBezier(p + 2 * i, p + 2 * i + 2, p + 2 * i + 4);
        break;
      case LGuiPathSegment::kPolyline:
        AddLines(p, n);
        break;
      case LGuiPathSegment::kText:
        AddText(segment->text.c_str(), segment->font, segment->alignment, p);
        break;
      default:
        break;
    }
  }
}

void LGuiPath::CopyFrom(const LGuiPath& other) {
  // Clearing below would destroy the source.
  if (&other == this) return;
  segments_.clear();
  SetIdentity(matrix);
  InvalidateCache();
  winding = other.winding;
  figureOpen = other.figureOpen;
  memcpy(matrix, other.matrix, sizeof(matrix));
  for (const auto& segment : other.segments_) {
    auto copy = std::make_unique<LGuiPathSegment>(segment->type);
    // Cached text outlines are not copied; the new segment builds its own when asked.
    copy->SetPoints(segment->GetPoints(), segment->GetPointCount());
    if (segment->type == LGuiPathSegment::kText) {
      copy->text = segment->text;
      copy->font = segment->font;
      copy->alignment = segment->alignment;
    }
    segments_.push_back(std::move(copy));
  }
}

void LGuiPath::Clear() {
  segments_.clear();
  figureOpen = false;
  InvalidateCache();
}

void LGuiPath::MapPoints(const float m[16], bool textAnchors) {
  for (auto& segment : segments_) {
    bool text = segment->type == LGuiPathSegment::kText;
    if (text && !textAnchors) continue;
    std::vector<float>& p = segment->points_;
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      // Both values are read first, since p[i] is overwritten before y is computed.
      float x = p[i], y = p[i + 1];
      p[i] = m[0] * x + m[4] * y + m[12];
      p[i + 1] = m[1] * x + m[5] * y + m[13];
    }
    // The outlines of a text segment sit at its anchor, which has just moved.
    if (text) {
      segment->glyphOutlines_.reset();
      segment->decorationOutlines_.reset();
    }
  }
  InvalidateCache();
}

// Moves text anchors but not the matrix, so glyphs shift with their anchor and keep their size.
void LGuiPath::Transform(const float m[16]) { MapPoints(m, true); }

// Text anchors stay, and the matrix moves instead; doing both would shift text twice. An anchor at
// x = 10 moved by 5 stays 10, and matrix[12] grows by 5.
void LGuiPath::Translate(float dx, float dy) {
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, dy, 0, 1};
  MapPoints(m, false);
  // The matrix places every text segment, so it moves once, however many texts there are.
  if (HasTextSegments()) {
    matrix[12] += dx;
    matrix[13] += dy;
  }
}

void LGuiPath::Scale(float sx, float sy) {
  const float m[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  MapPoints(m, false);
  if (HasTextSegments()) {
    // The whole x row is scaled, offset included, so glyphs grow and their position scales with
    // the other points.
    for (int i : {0, 4, 8, 12}) matrix[i] *= sx;
    for (int i : {1, 5, 9, 13}) matrix[i] *= sy;
  }
}

bool LGuiPath::HasTextSegments() const {
  for (const auto& segment : segments_) {
    if (segment->type == LGuiPathSegment::kText) return true;
  }
  return false;
}

LBoundingBox2T<float> LGuiPath::GetBounds() const {
  if (HasTextSegments()) return GetBoundsWithText();
  LBoundingBox2T<float> box;
  bool any = false;
  for (const auto& segment : segments_) {
    const std::vector<float>& p = segment->points_;
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      // The first point seeds the box; starting from zeros would pull in the origin.
      if (!any) {
        box = {p[i], p[i + 1], p[i], p[i + 1]};
        any = true;
        continue;
      }
      box.left = std::min(box.left, p[i]);
      box.top = std::min(box.top, p[i + 1]);
      box.right = std::max(box.right, p[i]);
      box.bottom = std::max(box.bottom, p[i + 1]);
    }
  }
  return box;
}

namespace {

// A rectangle {x, y, w, h} that may be null, united as the platform unites rectangles.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  // Tells "nothing yet" from an empty size: a horizontal line has h = 0 and still counts.
  bool null = true;

  void Unite(double rx, double ry, double rw, double rh) {
    if (null) {
      *this = {rx, ry, rw, rh, false};
      return;
    }
    double l = std::min(x, rx), t = std::min(y, ry);
    double r = std::max(x + w, rx + rw), b = std::max(y + h, ry + rh);
    *this = {l, t, r - l, b - t, false};
  }
};

}  // namespace

LBoundingBox2T<float> LGuiPath::GetBoundsWithText() const {
  Rect result;
  LBoundingBox2T<double> box;
  if (!cachedPath_) BuildCGPath();
  if (cachedPath_->GetTightBoundingBox(&box)) {
    result.Unite(box.left, box.top, box.Width(), box.Height());
  }
  auto mapOrigin = [&](double& x, double& y) {
    double nx = matrix[0] * x + matrix[4] * y + matrix[12];
    y = matrix[1] * x + matrix[5] * y + matrix[13];
    x = nx;
  };
  for (const auto& segment : segments_) {
    if (segment->type != LGuiPathSegment::kText || segment->text.empty()) continue;
    std::unique_ptr<LPlatformPath> glyphs, decorations;
    segment->GetTextOutlines(&glyphs, &decorations);
    if (glyphs && glyphs->GetBoundingBox(&box)) {
      double x = box.left, y = box.top;
      mapOrigin(x, y);
      result.Unite(x, y, box.Width(), box.Height());
      const float* anchor = segment->GetPoints();
      // When the mapped glyph top lies below an anchor whose y is not near zero, the height grows
      // by the gap: anchor 20 and top 24 add 4.
      if (anchor && std::fabs(anchor[1]) > 1.1920928955078125e-07 && y - anchor[1] > 0) {
        result.h += y - anchor[1];
      }
    }
    if (decorations && decorations->GetBoundingBox(&box)) {
      double x = box.left, y = box.top;
      mapOrigin(x, y);
      result.Unite(x, y, box.Width(), box.Height());
    }
  }
  if (result.null) return {};
  return {float(result.x), float(result.y), float(result.x + result.w), float(result.y + result.h)};
}

// Const, yet it writes the mutable cache, so threads sharing one path need a lock of their own.
// The size tests skip segments that hold too few points.
void LGuiPath::BuildCGPath() const {
  auto path = std::make_unique<LPlatformPath>();
  for (const auto& segment : segments_) {
    const std::vector<float>& p = segment->points_;
    switch (segment->type) {
      case LGuiPathSegment::kStart:
        if (p.size() >= 2) path->MoveTo(p[0], p[1]);
        break;
      case LGuiPathSegment::kLine:
      case LGuiPathSegment::kPolyline:
        for (size_t i = 0; i + 1 < p.size(); i += 2) path->LineTo(p[i], p[i + 1]);
        break;
      case LGuiPathSegment::kBezier:
      case LGuiPathSegment::kPolyBezier:
        for (size_t i = 0; i + 5 < p.size(); i += 6) {
          path->CurveTo(p[i], p[i + 1], p[i + 2], p[i + 3], p[i + 4], p[i + 5]);
        }
        break;
      case LGuiPathSegment::kClose:
        path->Close();
        break;
      default:
        break;
    }
  }
  cachedPath_ = std::move(path);
}

// The caller owns the copy and can change it without touching the cache.
std::unique_ptr<LPlatformPath> LGuiPath::GetCGPath() const {
  if (!cachedPath_) BuildCGPath();
  return cachedPath_->Copy();
}

std::unique_ptr<LPlatformPath> LGuiPath::CreateStrokedOutline(const LGuiLineStyle* style,
                                                              float width) const {
  LStrokeOutlineParams params;
  params.width = width;
  params.miterLimit = 0;
  if (style) {
    params.cap = style->lineCap == 1   ? LStrokeOutlineParams::kSquareCap
                 : style->lineCap == 2 ? LStrokeOutlineParams::kRoundCap
                                       : LStrokeOutlineParams::kButtCap;
    // On a dashed line this overrides the line cap chosen above. Only the cap follows from the
    // dash fields; no dash pattern goes into params.
    if (style->dashStyle != 0 && style->dashCap == 1) params.cap = LStrokeOutlineParams::kRoundCap;
    params.join = style->lineJoin == 1   ? LStrokeOutlineParams::kBevelJoin
                  : style->lineJoin == 2 ? LStrokeOutlineParams::kRoundJoin
                                         : LStrokeOutlineParams::kMiterJoin;
    params.miterLimit = style->miterLimit;
  }
  if (!cachedPath_) BuildCGPath();
  return CreateStrokeOutline(*cachedPath_, params);
}
