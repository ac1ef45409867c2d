// Transform lists, the basic shapes and path data, as drawing items or as geometry collected
// for a clip path.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vector/render/LDrawingOps.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/SvgReaderInternal.h"
#include "vector/svg/SvgSyntax.h"

namespace {

// strchr also finds the terminating zero, so without the first test the end of the text would
// count as a command.
bool IsPathCommand(char c) { return c && strchr("MmZzLlHhVvCcSsQqTtAa", c) != nullptr; }

// The bounding box of a path item's drawn geometry (curve extremes, not control points).
bool PathItemBounds(const LDrawingPath& path, float box[4]) {
  LGuiPath geometry;
  BuildPathFromCommands(&path, &geometry);
  auto platform = geometry.GetCGPath();
  LBoundingBox2T<double> b;
  // On failure box is left as it was, which for ShapeElement means all zeros.
  if (!platform || !platform->GetTightBoundingBox(&b)) return false;
  box[0] = float(b.left);
  box[1] = float(b.top);
  box[2] = float(b.right - b.left);
  box[3] = float(b.bottom - b.top);
  return true;
}

}  // namespace

// Builds a 4x4 matrix in which x' = x*m[0] + y*m[4] + m[12] and y' = x*m[1] + y*m[5] + m[13].
// Functions are concatenated onto target in reading order. A list that breaks off keeps what came
// before; false means nothing was applied and target is the identity.
bool LSVGReader::ParseTransformList(const char* text, float target[16]) const {
  SetDrawingMatrixIdentity(target);
  const char* p = text;
  bool any = false;
  while (*p) {
    if (!(*p >= 'a' && *p <= 'z')) {
      ++p;
      continue;
    }
    struct Function {
      const char* name;
      int maxCount;
    };
    static const Function kFunctions[] = {{"matrix", 6}, {"translate", 2}, {"rotate", 3},
                                          {"scale", 2},  {"skewX", 1},     {"skewY", 1}};
    const Function* function = nullptr;
    for (const Function& f : kFunctions) {
      const size_t n = strlen(f.name);
      if (strncmp(p, f.name, n) == 0) {
        function = &f;
        p += n;
        break;
      }
    }
    if (!function) {
      // An unknown word is passed letter by letter; its brackets and numbers are then skipped
      // above.
      ++p;
      continue;
    }
    float v[6] = {};
    int count = 0;
    const char* end = nullptr;
    // A function without its parentheses, or with too many numbers, ends the list.
    if (!ParseSvgNumberList(p, v, function->maxCount, &count, &end)) break;
    p = end;
    float m[16];
    SetDrawingMatrixIdentity(m);
    const char* name = function->name;
    if (strcmp(name, "matrix") == 0) {
      m[0] = v[0], m[1] = v[1], m[4] = v[2], m[5] = v[3], m[12] = v[4], m[13] = v[5];
    } else if (strcmp(name, "translate") == 0) {
      m[12] = v[0];
      m[13] = count >= 2 ? v[1] : 0;
    } else if (strcmp(name, "scale") == 0) {
      m[0] = v[0];
      // One number scales both axes: scale(2) sets m[0] and m[5] to 2. The count is needed because
      // a missing v[1] is 0 and would flatten the drawing.
      m[5] = count >= 2 ? v[1] : v[0];
    } else if (strcmp(name, "rotate") == 0) {
      // An angle with only half a centre is left out whole, while the rest of the list still
      // counts.
      if (count == 2) continue;
      const double a = double(v[0]) * 0.017453292;
      const float c = float(std::cos(a)), s = float(std::sin(a));
      m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
      // rotate(90, 10, 0), with c = 0 and s = 1, gives a shift of (10, -10), so the centre (10, 0)
      // maps to itself.
      if (count == 3) {
        // About (cx, cy): there and back again.
        m[12] = v[1] - c * v[1] + s * v[2];
        m[13] = v[2] - s * v[1] - c * v[2];
      }
    } else if (strcmp(name, "skewX") == 0) {
      m[4] = float(std::tan(double(v[0]) * 0.017453292));
    } else {
      m[1] = float(std::tan(double(v[0]) * 0.017453292));
    }
    ConcatDrawingMatrix(target, m);
    any = true;
  }
  return any;
}

void LSVGReader::AddCollected(const LGuiPath& geometry) {
  if (!collected_) return;
  // Works on a copy, so the caller's geometry stays in its own coordinates while the collected one
  // takes the current transform.
  LGuiPath placed(geometry);
  placed.Transform(Top().transform);
  collected_->Append(placed, false);
}

// Turns path data into absolute commands, one loop turn for a command and its numbers. On the
// first error it stops and returns false, but the commands already appended stay in path, and
// ShapeElement uses them.
bool LSVGReader::ParsePathData(const char* text, LDrawingPath* path, LGuiPath* collected) {
  (void)collected;
  const char* p = text;
  char command = 0;
  float cx = 0, cy = 0, startX = 0, startY = 0;
  float controlX = 0, controlY = 0;
  char lastCommand = 0;
  bool complete = true;
  auto add = [&](int type, const float* values, int count) {
    // Values come in as absolute x, y pairs. Control points widen the bounds too, so these may be
    // larger than the curve.
    for (int i = 0; i + 1 < count; i += 2) ExtendBounds(values[i], values[i + 1]);
    path->AppendCommand(type, values, uint64_t(count));
  };
  for (;;) {
    while (IsSvgBlank(*p)) ++p;
    if (!*p) break;
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
      if (!IsPathCommand(*p)) {
        complete = false;  // F, P or an unknown letter ends the data
        break;
      }
      command = *p++;
      while (IsSvgSeparator(*p)) ++p;
    } else if (!command || command == 'Z' || command == 'z') {
      // Data begins with a command; after a close only a command may follow.
      complete = false;
      break;
    } else if (command == 'M') {
      // More pairs after a move are lines: M 1 1 2 2 moves to (1, 1), then draws to (2, 2).
      command = 'L';
    } else if (command == 'm') {
      command = 'l';
    }
    const bool relative = command >= 'a';
    // The offset is the point before this command, so all pairs in one relative curve count from
    // the same place. It is zero for capital letters.
    const float ox = relative ? cx : 0, oy = relative ? cy : 0;
    const char upper = char(relative ? command - 32 : command);
    float v[7];
    bool ok = true;
    switch (upper) {
      case 'M':
        ok = ReadSvgNumbers(p, v, 2);
        if (!ok) break;
        cx = v[0] + ox, cy = v[1] + oy;
        startX = cx, startY = cy;
        v[0] = cx, v[1] = cy;
        add(LDrawingPathCommand::kMoveTo, v, 2);
        break;
      case 'L':
      case 'H':
      case 'V':
        if (upper == 'L') {
          ok = ReadSvgNumbers(p, v, 2);
          if (ok) cx = v[0] + ox, cy = v[1] + oy;
        } else {
          ok = ReadSvgNumbers(p, v, 1);
          if (ok && upper == 'H') cx = v[0] + ox;
          if (ok && upper == 'V') cy = v[0] + oy;
        }
        if (!ok) break;
        v[0] = cx, v[1] = cy;
        add(LDrawingPathCommand::kLineTo, v, 2);
        break;
      case 'C':
      case 'S': {
        float c[6];
        if (upper == 'C') {
          ok = ReadSvgNumbers(p, v, 6);
          if (!ok) break;
          c[0] = v[0] + ox, c[1] = v[1] + oy, c[2] = v[2] + ox, c[3] = v[3] + oy;
          c[4] = v[4] + ox, c[5] = v[5] + oy;
        } else {
          ok = ReadSvgNumbers(p, v, 4);
          if (!ok) break;
          // The first control point is the last one mirrored about the current point: with cx 10
          // and controlX 7 it is 13. After anything but a cubic it is the current point itself.
          // The blank replaces a zero lastCommand, which strchr would find at the end of the
          // string.
          const bool mirror = strchr("CcSs", lastCommand ? lastCommand : ' ') != nullptr;
          c[0] = mirror ? 2 * cx - controlX : cx;
          c[1] = mirror ? 2 * cy - controlY : cy;
          c[2] = v[0] + ox, c[3] = v[1] + oy, c[4] = v[2] + ox, c[5] = v[3] + oy;
        }
        controlX = c[2], controlY = c[3];
        cx = c[4], cy = c[5];
        add(LDrawingPathCommand::kCubicTo, c, 6);
        break;
      }
      case 'Q':
      case 'T': {
        float c[4];
        if (upper == 'Q') {
          ok = ReadSvgNumbers(p, v, 4);
          if (!ok) break;
          c[0] = v[0] + ox, c[1] = v[1] + oy, c[2] = v[2] + ox, c[3] = v[3] + oy;
        } else {
          ok = ReadSvgNumbers(p, v, 2);
          if (!ok) break;
          const bool mirror = strchr("QqTt", lastCommand ? lastCommand : ' ') != nullptr;
          c[0] = mirror ? 2 * cx - controlX : cx;
          c[1] = mirror ? 2 * cy - controlY : cy;
          c[2] = v[0] + ox, c[3] = v[1] + oy;
        }
        // The mirrored control point is kept as well, so in a run of T commands each one mirrors
        // that of the one before.
        controlX = c[0], controlY = c[1];
        cx = c[2], cy = c[3];
        add(LDrawingPathCommand::kQuadraticTo, c, 4);
        break;
      }
      case 'A': {
        // Flags are single digits that may touch the next number.
        ok = ReadSvgNumbers(p, v, 3) && ReadSvgFlag(p, &v[3]) && ReadSvgFlag(p, &v[4]) &&
             ReadSvgNumbers(p, &v[5], 2);
        if (!ok) break;
        // Only the end point is relative; radii, rotation and flags stay as read. The seven values
        // are appended directly, as add would take them for coordinate pairs.
        v[5] += ox, v[6] += oy;
        ExtendBounds(v[5], v[6]);
        path->AppendCommand(LDrawingPathCommand::kArcTo, v, 7);
        cx = v[5], cy = v[6];
        break;
      }
      case 'Z':
        path->AppendCommand(LDrawingPathCommand::kClose, nullptr, 0);
        // A close goes back to the last move's point, and a relative command after it starts
        // there: after m 5 5 l 3 0 z the offset is (5, 5) again.
        cx = startX, cy = startY;
        break;
      default:
        ok = false;
        break;
    }
    if (!ok) {
      complete = false;
      break;
    }
    lastCommand = command;
  }
  return complete;
}

// Resolves one basic shape or path, then either collects its outline for a clip path or adds it as
// a drawing item. It returns 0 on each way out, so a shape that is empty, hidden or invalid is
// left out without reporting an error.
int LSVGReader::ShapeElement(const LXmlNode& node) {
  LSVGStyleState& s = Top();
  ApplyAttributes(node);
  if (!s.display || s.mode == 0) return 0;
  const char* name = node.name;
  std::unique_ptr<LDrawingShape> shape;
  // Holds x, y, width and height in the shape's own coordinates, before its transform.
  float box[4] = {};
  auto corner = [&](float x, float y) { ExtendBounds(x, y); };
  if (strcmp(name, "rect") == 0) {
    const float x = ResolveX(s.x), y = ResolveY(s.y);
    const float w = ResolveX(s.width), h = ResolveY(s.height);
    // Written as a negation so that NaN is turned away along with zero and negative sizes.
    if (!(w > 0) || !(h > 0)) return 0;
    LSVGLength rxLength = s.rx, ryLength = s.ry;
    // A missing radius takes over the other's length before resolving, so each is still resolved
    // along its own axis.
    if (!rxLength.present) rxLength = ryLength;
    if (!ryLength.present) ryLength = rxLength;
    float rx = std::max(0.0f, ResolveX(rxLength)), ry = std::max(0.0f, ResolveY(ryLength));
    // Half the side is the limit: a width of 10 turns an rx of 8 into 5.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    auto rect = std::make_unique<LDrawingRectangle>();
    rect->x.value = x, rect->y.value = y, rect->width.value = w, rect->height.value = h;
    rect->rx.value = rx, rect->ry.value = ry;
    box[0] = x, box[1] = y, box[2] = w, box[3] = h;
    corner(x, y), corner(x + w, y), corner(x + w, y + h), corner(x, y + h);
    shape = std::move(rect);
  } else if (strcmp(name, "circle") == 0 || strcmp(name, "ellipse") == 0) {
    const float cx = ResolveX(s.cx), cy = ResolveY(s.cy);
    float rx, ry;
    if (name[0] == 'c') {
      rx = ry = ResolveDiagonal(s.r);
      if (!(rx > 0)) return 0;
      auto circle = std::make_unique<LDrawingCircle>();
      circle->cx.value = cx, circle->cy.value = cy, circle->r.value = rx;
      shape = std::move(circle);
    } else {
      rx = ResolveX(s.rx.present ? s.rx : s.ry);
      ry = ResolveY(s.ry.present ? s.ry : s.rx);
      if (!(rx > 0) || !(ry > 0)) return 0;
      auto ellipse = std::make_unique<LDrawingEllipse>();
      ellipse->cx.value = cx, ellipse->cy.value = cy;
      ellipse->rx.value = rx, ellipse->ry.value = ry;
      shape = std::move(ellipse);
    }
    box[0] = cx - rx, box[1] = cy - ry, box[2] = 2 * rx, box[3] = 2 * ry;
    corner(cx - rx, cy - ry), corner(cx + rx, cy - ry), corner(cx + rx, cy + ry);
    corner(cx - rx, cy + ry);
  } else if (strcmp(name, "line") == 0) {
    auto line = std::make_unique<LDrawingLine>();
    line->x1.value = ResolveX(s.x1), line->y1.value = ResolveY(s.y1);
    line->x2.value = ResolveX(s.x2), line->y2.value = ResolveY(s.y2);
    box[0] = std::min(line->x1.value, line->x2.value);
    box[1] = std::min(line->y1.value, line->y2.value);
    box[2] = std::fabs(line->x2.value - line->x1.value);
    box[3] = std::fabs(line->y2.value - line->y1.value);
    corner(line->x1.value, line->y1.value), corner(line->x2.value, line->y2.value);
    shape = std::move(line);
  } else if (strcmp(name, "polyline") == 0 || strcmp(name, "polygon") == 0) {
    std::unique_ptr<LDrawingPointShape> points;
    if (strcmp(name, "polygon") == 0) {
      points = std::make_unique<LDrawingPolygon>();
    } else {
      points = std::make_unique<LDrawingPolyline>();
    }
    const char* p = node.GetAttribute("points", "");
    float pair[2];
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    while (*p) {
      // A missing number makes the whole list invalid.
      if (!ReadSvgNumbers(p, pair, 2)) {
        // The read also fails at the end of the list, so trailing separators alone count as a
        // proper end; other text left over drops the shape.
        const char* rest = p;
        while (IsSvgSeparator(*rest)) ++rest;
        if (*rest) return 0;
        break;
      }
      if (!points->AppendPoint(pair[0], pair[1])) return 0;
      // The first point seeds the limits; starting from 0 would give points between 5 and 9 a box
      // from 0 to 9.
      if (first) {
        minX = maxX = pair[0];
        minY = maxY = pair[1];
        first = false;
      }
      minX = std::min(minX, pair[0]), maxX = std::max(maxX, pair[0]);
      minY = std::min(minY, pair[1]), maxY = std::max(maxY, pair[1]);
      corner(pair[0], pair[1]);
    }
    if (points->points.Count() < 1) return 0;
    box[0] = minX, box[1] = minY, box[2] = maxX - minX, box[3] = maxY - minY;
    shape = std::move(points);
  } else {
    auto path = std::make_unique<LDrawingPath>();
    ParsePathData(node.GetAttribute("d", ""), path.get(), nullptr);
    // Measuring a path means building its whole geometry, so it is done only when a fill or stroke
    // reference, a clip or a mask is set; otherwise the box stays zero.
    if (s.fillIsReference || s.strokeIsReference || !s.clipReference.empty() ||
        !s.maskReference.empty())
      PathItemBounds(*path, box);
    shape = std::move(path);
  }
  memcpy(s.bbox, box, sizeof box);

  if (s.mode == 1) {
    // Collected for a clip path: the outline only, in the clip's space.
    LGuiPath geometry;
    switch (shape->kind) {
      case LDrawingItem::kRectangle: {
        const auto& r = static_cast<const LDrawingRectangle&>(*shape);
        // Rounded corners clip as they draw.
        if (r.rx.value > 0 && r.ry.value > 0) {
          AppendItemOutline(r, &geometry);
          break;
        }
        const float pts[8] = {r.x.value,
                              r.y.value,
                              r.x.value + r.width.value,
                              r.y.value,
                              r.x.value + r.width.value,
                              r.y.value + r.height.value,
                              r.x.value,
                              r.y.value + r.height.value};
        geometry.AddLines(pts, 4);
        geometry.CloseFigure();
        break;
      }
      case LDrawingItem::kCircle: {
        const auto& c = static_cast<const LDrawingCircle&>(*shape);
        geometry.AddCircle(c.cx.value, c.cy.value, c.r.value);
        break;
      }
      case LDrawingItem::kEllipse: {
        const auto& e = static_cast<const LDrawingEllipse&>(*shape);
        geometry.AddEllipse(e.cx.value, e.cy.value, e.rx.value, e.ry.value);
        break;
      }
      case LDrawingItem::kLine:
        break;  // a line encloses nothing
      case LDrawingItem::kPolygon:
      case LDrawingItem::kPolyline: {
        LArray<float> pairs;
        uint64_t count = 0;
        PointListToArray(static_cast<LDrawingPointShape&>(*shape).points, &pairs, &count);
        geometry.AddLines(pairs.Get(), count);
        // Open polylines are closed too, since a clip needs an enclosed area.
        geometry.CloseFigure();
        break;
      }
      default:
        BuildPathFromCommands(static_cast<LDrawingPath*>(shape.get()), &geometry);
        break;
    }
    if (!geometry.IsEmpty()) {
      AddCollected(geometry);
      if (s.clipRule == 1) collected_->winding = false;
    }
    return 0;
  }
  // Takes the box, so it comes after the shape is measured. A clip that cannot be applied drops
  // the shape instead of drawing it unclipped.
  if (!s.clipReference.empty() && ApplyClipPath(s.clipReference.c_str(), box) != 0) return 0;
  if (!s.visible) return 0;
  CopyStyleToItem(shape.get(), box);
  if (!AttachClip(shape.get())) return 0;
  // The bare pointer is kept because the markers still need the shape once AddItem has it, so
  // AddItem must keep it alive when it succeeds.
  LDrawingShape* added = shape.release();
  if (!AddItem(added)) return 0;
  if (!s.markerStart.empty() || !s.markerMid.empty() || !s.markerEnd.empty()) {
    // Rectangles, circles and ellipses get no markers, even when a marker is set in their style.
    const int kind = added->kind;
    if (kind == LDrawingItem::kPath || kind == LDrawingItem::kLine ||
        kind == LDrawingItem::kPolyline || kind == LDrawingItem::kPolygon) {
      DrawMarkers(*added);
    }
  }
  return 0;
}

// The transform is copied into the item, so later changes to the style state do not move it.
void LSVGReader::BeginItem(LDrawingItem* item) {
  const LSVGStyleState& s = Top();
  memcpy(item->transform, s.transform, sizeof item->transform);
  item->SetId(s.id.c_str());
}
