// Markers: the content of a marker element drawn at the vertices of a path, line, polyline or
// polygon (arrow heads, dots on a chart's line), turned along the shape where it asks to be.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "vector/render/LDrawingGeometry.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/SvgReaderInternal.h"
#include "vector/svg/SvgSyntax.h"

namespace {

constexpr double kDegrees = 57.29577951308232;

// A vertex and the directions (degrees) of the segments that arrive at and leave it.
struct Vertex {
  float x, y;
  double in = NAN, out = NAN;
};

double Direction(double dx, double dy) { return std::atan2(dy, dx) * kDegrees; }

// The vertices in path order. Curves count at their ends, with their tangents there.
class VertexList {
 public:
  std::vector<Vertex> vertices;

  void Move(float x, float y) {
    vertices.push_back({x, y});
    figureStart_ = vertices.size() - 1;
  }
  // A segment from the last vertex to (x, y), leaving along (ox, oy) and arriving along
  // (ix, iy).
  void Segment(float x, float y, double ox, double oy, double ix, double iy) {
    if (vertices.empty()) Move(x, y);
    Vertex& from = vertices.back();
    if (std::isnan(from.out) && (ox != 0 || oy != 0)) from.out = Direction(ox, oy);
    Vertex to = {x, y};
    if (ix != 0 || iy != 0) to.in = Direction(ix, iy);
    vertices.push_back(to);
  }
  void Line(float x, float y) {
    if (vertices.empty()) return Move(x, y);
    const Vertex& from = vertices.back();
    Segment(x, y, x - from.x, y - from.y, x - from.x, y - from.y);
  }
  // Back to the figure's start: the start then also has the closing segment arriving.
  void Close() {
    if (figureStart_ >= vertices.size()) return;
    const Vertex start = vertices[figureStart_];
    const Vertex& last = vertices.back();
    if (last.x != start.x || last.y != start.y) Line(start.x, start.y);
    vertices.back().out = vertices[figureStart_].out;
    if (std::isnan(vertices[figureStart_].in)) vertices[figureStart_].in = vertices.back().in;
    closed_ = true;
  }
  bool JustClosed() const { return closed_; }
  void ClearClosed() { closed_ = false; }

 private:
  size_t figureStart_ = 0;
  bool closed_ = false;
};

// Takes the path's outline as the renderer walks it. The curves an arc becomes make one segment:
// its inner joins are no vertices.
class VertexSink {
 public:
  explicit VertexSink(VertexList* vertices) : list(vertices) {}

  void MoveTo(double x, double y) {
    // A figure that starts again where a closed one began is no vertex of its own.
    if (list->JustClosed() && !list->vertices.empty() && list->vertices.back().x == float(x) &&
        list->vertices.back().y == float(y)) {
      list->ClearClosed();
      return;
    }
    list->ClearClosed();
    list->Move(float(x), float(y));
  }
  void LineTo(double x, double y) {
    list->ClearClosed();
    if (list->vertices.empty()) return;
    if (pieces) {
      const double dx = x - pieceX, dy = y - pieceY;
      Piece(x, y, dx, dy, dx, dy);
      return;
    }
    list->Line(float(x), float(y));
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    list->ClearClosed();
    if (list->vertices.empty()) return;
    const double x0 = pieces ? pieceX : list->vertices.back().x;
    const double y0 = pieces ? pieceY : list->vertices.back().y;
    // A control point on its end point leaves the tangent to the next one.
    double ox = x1 - x0, oy = y1 - y0, ix = x3 - x2, iy = y3 - y2;
    if (ox == 0 && oy == 0) ox = x2 - x0, oy = y2 - y0;
    if (ox == 0 && oy == 0) ox = x3 - x0, oy = y3 - y0;
    if (ix == 0 && iy == 0) ix = x3 - x1, iy = y3 - y1;
    if (ix == 0 && iy == 0) ix = x3 - x0, iy = y3 - y0;
    if (pieces) {
      Piece(x3, y3, ox, oy, ix, iy);
      return;
    }
    list->Segment(float(x3), float(y3), ox, oy, ix, iy);
  }
  void Close() { list->Close(); }

  void BeginPieces() {
    if (list->vertices.empty()) return;
    pieces = true;
    started = false;
    pieceX = list->vertices.back().x, pieceY = list->vertices.back().y;
  }
  void EndPieces() {
    if (pieces && started) list->Segment(float(pieceX), float(pieceY), outX, outY, inX, inY);
    pieces = false;
  }

 private:
  void Piece(double x, double y, double ox, double oy, double ix, double iy) {
    if (!started && (ox != 0 || oy != 0)) outX = ox, outY = oy, started = true;
    if (ix != 0 || iy != 0) inX = ix, inY = iy;
    pieceX = x, pieceY = y;
  }

  VertexList* list;
  bool pieces = false, started = false;
  double pieceX = 0, pieceY = 0, outX = 0, outY = 0, inX = 0, inY = 0;
};

void CollectPathVertices(const LDrawingPath& path, VertexList* list) {
  VertexSink sink(list);
  drawing_geometry::WalkPathCommands(path, sink);
}

void CollectShapeVertices(const LDrawingShape& shape, VertexList* list) {
  switch (shape.kind) {
    case LDrawingItem::kLine: {
      const auto& line = static_cast<const LDrawingLine&>(shape);
      list->Move(line.x1.value, line.y1.value);
      list->Line(line.x2.value, line.y2.value);
      break;
    }
    case LDrawingItem::kPolyline:
    case LDrawingItem::kPolygon: {
      const auto& points = static_cast<const LDrawingPointShape&>(shape).points;
      bool first = true;
      for (const auto* p = points.First(); p; p = p->next) {
        if (first) {
          list->Move(p->x, p->y);
        } else {
          list->Line(p->x, p->y);
        }
        first = false;
      }
      if (shape.kind == LDrawingItem::kPolygon) list->Close();
      break;
    }
    case LDrawingItem::kPath:
      CollectPathVertices(static_cast<const LDrawingPath&>(shape), list);
      break;
    default:
      break;
  }
}

// The direction a marker at the vertex turns to: halfway between the arriving and leaving
// segments, or the one of them there is.
double Bisector(const Vertex& v) {
  if (std::isnan(v.in)) return std::isnan(v.out) ? 0 : v.out;
  if (std::isnan(v.out)) return v.in;
  double a = v.in, b = v.out;
  if (std::fabs(b - a) > 180) b += b < a ? 360 : -360;
  return (a + b) / 2;
}

// An orient angle: degrees, or a number with deg, rad, grad or turn; 0 when it is none.
double MarkerAngle(const char* text) {
  double value;
  const char* end = ParseSvgNumber(text, &value);
  if (!end || !std::isfinite(value)) return 0;
  const std::string unit = svg::Trimmed(end);
  if (unit.empty() || unit == "deg") return value;
  if (unit == "rad") return value * kDegrees;
  if (unit == "grad") return value * 0.9;
  if (unit == "turn") return value * 360;
  return 0;
}

}  // namespace

void LSVGReader::DrawMarkers(const LDrawingShape& shape) {
  const LSVGStyleState& s = Top();
  if (s.mode != 2) return;
  VertexList list;
  CollectShapeVertices(shape, &list);
  std::vector<Vertex>& vertices = list.vertices;
  if (vertices.empty()) return;
  const float strokeWidth = ResolveDiagonal(s.strokeWidth);
  float shapeTransform[16];
  memcpy(shapeTransform, s.transform, sizeof shapeTransform);
  const std::string ids[3] = {s.markerStart, s.markerMid, s.markerEnd};
  for (size_t i = 0; i < vertices.size(); ++i) {
    const int which = i == 0 ? 0 : (i + 1 == vertices.size() ? 2 : 1);
    if (ids[which].empty()) continue;
    const LXmlNode* marker = FindId(ids[which]);
    if (!marker || strcmp(marker->name, "marker") != 0) continue;
    // A marker whose content carries the marker again would never end; markers nested past
    // their bound refuse the document rather than draw a part of it.
    if (std::find(active_.begin(), active_.end(), marker) != active_.end()) continue;
    if (active_.size() >= 64 || depth_ >= kSvgMaxNesting) {
      failed_ = true;
      return;
    }
    if (++visits_ > visitLimit_) {
      failed_ = true;
      return;
    }
    const std::string orient = svg::Trimmed(marker->GetAttribute("orient", ""));
    double angle = 0;
    if (orient == "auto" || orient == "auto-start-reverse") {
      angle = Bisector(vertices[i]);
      if (which == 0 && orient == "auto-start-reverse") angle += 180;
    } else {
      angle = MarkerAngle(orient.c_str());
    }
    // The marker's own properties come from where it stands, not from the shape: a state
    // from the document's defaults. Its content's context paints are the shape's.
    paintContexts_.push_back(&s);
    Push();
    LSVGStyleState& m = Top();
    m = *stack_.front();
    m.mode = 2;
    ApplyAttributes(*marker);
    if (m.overflowInherit) m.overflowVisible = InheritedOverflowVisible(*marker);
    // Sizes and the reference point may be lengths with units, percentages taking the
    // viewport the shape stands in.
    const auto length = [&](const char* name, float fallback, float viewport) {
      bool present, percent;
      float value;
      ParseLength(marker->GetAttribute(name, ""), &value, &present, &percent, 0.01f);
      if (!present) return fallback;
      return percent ? value * viewport : value;
    };
    const float markerWidth = length("markerWidth", 3, s.viewportWidth);
    const float markerHeight = length("markerHeight", 3, s.viewportHeight);
    const bool userUnits =
        svg::Trimmed(marker->GetAttribute("markerUnits", "")) == "userSpaceOnUse";
    const float refX = length("refX", 0, s.viewportWidth);
    const float refY = length("refY", 0, s.viewportHeight);
    // From the marker's content to the page: the vertex, the turn, the stroke width, the view
    // box's scale, and the reference point onto the vertex.
    float t[16];
    memcpy(m.transform, shapeTransform, sizeof t);
    svg::SetTranslation(t, vertices[i].x, vertices[i].y);
    ConcatDrawingMatrix(m.transform, t);
    SetDrawingMatrixIdentity(t);
    const double radians = angle / kDegrees;
    t[0] = float(std::cos(radians)), t[1] = float(std::sin(radians));
    t[4] = -t[1], t[5] = t[0];
    ConcatDrawingMatrix(m.transform, t);
    if (!userUnits && std::isfinite(strokeWidth)) {
      svg::SetScale(t, strokeWidth, strokeWidth);
      ConcatDrawingMatrix(m.transform, t);
    }
    float viewScaleX = 1, viewScaleY = 1;
    if (m.hasViewBox) {
      float mapping[16];
      if (!MapViewBox(m.viewBox, markerWidth, markerHeight, m.aspectAlign, m.aspectMeet, mapping)) {
        Pop();
        paintContexts_.pop_back();
        continue;
      }
      viewScaleX = mapping[0], viewScaleY = mapping[5];
      m.viewportWidth = m.viewBox[2];
      m.viewportHeight = m.viewBox[3];
    } else {
      m.viewportWidth = markerWidth;
      m.viewportHeight = markerHeight;
    }
    svg::SetScale(t, viewScaleX, viewScaleY);
    ConcatDrawingMatrix(m.transform, t);
    svg::SetTranslation(t, -refX, -refY);
    ConcatDrawingMatrix(m.transform, t);
    // Content outside the marker's box (its view box, in content units) is cut away.
    if (!m.overflowVisible) {
      const float* box = m.viewBox;
      const float x0 = m.hasViewBox ? box[0] : 0, y0 = m.hasViewBox ? box[1] : 0;
      const float x1 = x0 + (m.hasViewBox ? box[2] : markerWidth);
      const float y1 = y0 + (m.hasViewBox ? box[3] : markerHeight);
      m.clipIndex = AddRectangleClip(x0, y0, x1, y1, m.transform);
    }
    if (m.display) {
      active_.push_back(marker);
      WalkChildren(*marker);
      active_.pop_back();
    }
    Pop();
    paintContexts_.pop_back();
    if (failed_) return;
  }
}

int LSVGReader::AddRectangleClip(float x0, float y0, float x1, float y1, const float transform[16]) {
  const float corners[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  Clip clip;
  clip.path.AddLines(corners, 4);
  clip.path.CloseFigure();
  clip.path.winding = true;
  clip.path.Transform(transform);
  clips_.push_back(std::move(clip));
  return int(clips_.size() - 1);
}

bool LSVGReader::InheritedOverflowVisible(const LXmlNode& element) {
  auto known = inheritedOverflow_.find(&element);
  if (known != inheritedOverflow_.end()) return known->second;
  ParentOf(element);  // makes the map of parents
  // Elements that establish a viewport hide their overflow unless told otherwise; the root
  // and every other element show it.
  static const char* const kHiding[] = {"svg", "symbol", "image", "marker", "pattern",
                                        "foreignObject"};
  bool visible = true;
  for (auto it = parents_.find(&element); it != parents_.end(); it = parents_.find(it->second)) {
    const LXmlNode& parent = *it->second;
    if (!parent.name) break;  // the document: the root's parent
    const auto up = parents_.find(&parent);
    const bool root = up == parents_.end() || !up->second->name;
    bool hiding = false;
    for (const char* name : kHiding) hiding = hiding || strcmp(parent.name, name) == 0;
    Push();
    LSVGStyleState& s = Top();
    s.mode = 2;
    s.overflowVisible = !hiding || root;
    s.overflowInherit = false;
    ApplyAttributes(parent);
    const bool inherit = s.overflowInherit;
    visible = s.overflowVisible;
    Pop();
    if (!inherit) break;
    visible = true;  // an "inherit" at the root takes the initial value
  }
  inheritedOverflow_.emplace(&element, visible);
  return visible;
}
