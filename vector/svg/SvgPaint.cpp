// Paints of the items (solid colours, gradients with their templates, patterns drawn into
// tiles), the style copied into every item, and clip paths.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/threads/LMemory.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/SvgReaderInternal.h"
#include "vector/svg/SvgSyntax.h"

namespace {

// Templates a gradient or pattern may chain through: each is a level of nesting.
constexpr size_t kMaxTemplates = kSvgMaxNesting;
// Patterns drawn inside pattern tiles, at most.
constexpr uint32_t kMaxPatternDepth = 3;
// A bigger tile is drawn at a lower resolution, not refused: BuildPattern shrinks both sides by
// one factor until their product fits.
constexpr uint64_t kMaxTilePixels = 1u << 20;
// Tile pixels all pattern paints of a page may hold (each item keeps its own copy).
constexpr uint64_t kMaxPatternPixels = 64u << 20;

// Looks at direct children only. With a null name it counts child elements of any name; nodes
// without a name, and those whose name starts with '!' or '?', do not make an element's content.
bool HasElementChildren(const LXmlNode& node, const char* name) {
  for (const LXmlNode* child = node.children; child; child = child->next) {
    if (child->name &&
        (name ? strcmp(child->name, name) == 0 : child->name[0] != '!' && child->name[0] != '?')) {
      return true;
    }
  }
  return false;
}

// When both spellings are present xlink:href wins, even if it is empty. Null means the element
// names no template, which ends the chain in BuildGradient and BuildPattern.
const char* HrefOf(const LXmlNode& node) {
  const char* href = node.GetAttribute("xlink:href", nullptr);
  if (!href) href = node.GetAttribute("href", nullptr);
  return href;
}

// A length of a template chain: the first element of the chain that gives it decides.
struct ChainLength {
  LSVGLength length;
  // Stays false until an element gives a length that parses, so a malformed value leaves the place
  // open for the next template.
  bool set = false;
};

void ReadChainLength(const LSVGReader& reader, const LXmlNode& node, const char* name,
                     ChainLength* value) {
  const char* text = node.GetAttribute(name, nullptr);
  if (!text || value->set) return;
  // Parsed into a local first, so text that is no length leaves the caller's value as it was.
  // Percentages are scaled by 0.01: "50%" is kept as 0.5 with the percent flag set.
  LSVGLength l;
  reader.ParseLength(text, &l.value, &l.present, &l.percent, 0.01f);
  if (l.present) value->length = l, value->set = true;
}

// A focus outside the circle moves onto it, along the line from the centre.
void SetFocus(const float geometry[4], const float focus[2], LDrawingPaint* paint) {
  // geometry holds the centre and then the radius. With the centre at (0, 0), radius 10 and a
  // focus at (30, 40), the distance is 50, so the offset is multiplied by 0.2 and the focus lands
  // at (6, 8).
  double dx = double(focus[0]) - geometry[0], dy = double(focus[1]) - geometry[1];
  const double distance = std::hypot(dx, dy), r = geometry[2];
  // A focus on the centre is the same as none, so hasFocus is left alone.
  if (!std::isfinite(distance) || distance == 0) return;
  if (distance > r) dx *= r / distance, dy *= r / distance;
  paint->hasFocus = true;
  paint->focus[0] = float(geometry[0] + dx);
  paint->focus[1] = float(geometry[1] + dy);
}

// The factor is held to 0..1, so the result never exceeds the given alpha and fits a byte.
// Rounding is to the nearest value: 255 at 0.5 is 127.5 and becomes 128.
uint8_t ScaleAlpha(uint8_t alpha, float factor) {
  const float v = float(alpha) * std::clamp(factor, 0.0f, 1.0f);
  return uint8_t(std::lround(v));
}

// Multiplies the paint's alpha by factor: its colour, its stops or its tile's pixels.
void ScalePaintAlpha(LDrawingPaint* paint, float factor) {
  paint->colour.alpha = ScaleAlpha(paint->colour.alpha, factor);
  const uint64_t n = std::min<uint64_t>(paint->stops.stopCount, LDrawingPaint::kMaxStops);
  for (uint64_t i = 0; i < n; ++i)
    paint->stops.colors[i].alpha = ScaleAlpha(paint->stops.colors[i].alpha, factor);
  LImageBuffer& tile = paint->patternImage;
  if (paint->kind == LDrawingPaint::kImagePattern && tile.IsValid()) {
    // The cell is shared between paints and const, so its fading is kept as a factor beside it.
    // The tile's pixels are this paint's own copy and are changed in place below.
    paint->patternCellAlpha *= std::clamp(factor, 0.0f, 1.0f);
    for (int y = 0; y < tile.GetHeight(); ++y) {
      uint8_t* row = tile.GetWritablePixels() + uint64_t(y) * tile.GetStride();
      for (int x = 0; x < tile.GetWidth(); ++x) row[4 * x + 3] = ScaleAlpha(row[4 * x + 3], factor);
    }
  }
}

}  // namespace

// Tries to put an opacity into the item itself, and returns false when that would not look the
// same as fading the finished item. With force set, a shape takes the factor in any case.
bool LSVGReader::FoldOpacity(LDrawingItem* item, float factor, bool force) {
  if (item->kind == LDrawingItem::kGroup) {
    auto* group = static_cast<LDrawingGroup*>(item);
    group->opacity *= factor;
    return true;
  }
  if (item->kind == LDrawingItem::kImage) return force;
  // Everything that is neither a group nor an image is taken to be a shape here. A new kind of
  // item that is not one must be handled before this cast.
  auto* shape = static_cast<LDrawingShape*>(item);
  // A line has no inside, so its fill does not count as painted.
  const bool fill = shape->fill.kind != LDrawingPaint::kNone && item->kind != LDrawingItem::kLine;
  const bool stroke = shape->stroke.kind != LDrawingPaint::kNone && shape->strokeWidth > 0;
  const bool pattern = shape->fill.kind == LDrawingPaint::kImagePattern ||
                       shape->stroke.kind == LDrawingPaint::kImagePattern;
  // Half of a stroke lies over the fill. Fading the two separately would let the fill show through
  // the stroke, which fading the finished shape does not. Patterns are turned down too, as their
  // pixels would have to be rewritten.
  if (!force && ((fill && stroke) || pattern)) return false;
  ScalePaintAlpha(&shape->fill, factor);
  ScalePaintAlpha(&shape->stroke, factor);
  return true;
}

// Adds a node to the chain of templates being followed. False has two meanings: a node already in
// the chain only makes this paint unusable, while passing a bound also sets failed_ and so gives
// up the document.
bool LSVGReader::EnterTemplate(std::vector<const LXmlNode*>* chain, const LXmlNode* node) {
  if (std::find(chain->begin(), chain->end(), node) != chain->end()) return false;
  // Each template is a level of nesting, and a visit of an element.
  if (chain->size() >= kMaxTemplates || ++visits_ > visitLimit_) {
    failed_ = true;
    return false;
  }
  chain->push_back(node);
  return true;
}

// ---- Items -----------------------------------------------------------------------------------

void LSVGReader::CopyStyleToItem(LDrawingShape* shape, const float bbox[4]) {
  const LSVGStyleState& s = Top();
  BeginItem(shape);
  const float width = ResolveDiagonal(s.strokeWidth);
  // A width that is negative, infinite or not a number becomes 0, which FoldOpacity reads as no
  // stroke.
  shape->strokeWidth = std::isfinite(width) && width > 0 ? width : 0;
  shape->lineJoin = s.lineJoin;
  shape->miterLimit = s.miterLimit;
  shape->lineCap = s.lineCap;
  if (!s.dashes.empty()) {
    shape->SetDashes(s.dashes.data(), s.dashes.size());
    shape->dashStyle = LDrawingShape::kCustomDashes;
    const float offset = ResolveDiagonal(s.dashOffset);
    shape->dashOffset = std::isfinite(offset) ? offset : 0;
  }
  shape->strokeBeforeFill = s.strokeBeforeFill;
  int spread = 0;
  BuildPaint(true, bbox, &shape->stroke, &spread);
  shape->spreadMethod = spread;
  // The shape has one spread method for both paints. The -1 shows whether the fill wrote its own:
  // a solid fill leaves it, so a stroke gradient's repeat (2) stays, while a fill gradient with
  // pad (0) replaces it.
  spread = -1;
  BuildPaint(false, bbox, &shape->fill, &spread);
  if (spread >= 0) shape->spreadMethod = spread;
  shape->fillRule = s.fillRule;
  // Opacities are carried by the paints themselves.
  shape->strokeOpacity = 1;
  shape->fillOpacity = 1;
}

bool LSVGReader::AttachClip(LDrawingItem* item) {
  // Reads the item's transform, so that has to be set before this call. Without a clip in the
  // current state the item is left unclipped and the call succeeds.
  const int index = Top().clipIndex;
  if (index < 0 || size_t(index) >= clips_.size()) return true;
  // The clip is kept in page space; the item carries it in its own space.
  const LAffineTransform toPage = LAffineTransform::FromMatrix16(item->transform);
  LAffineTransform toItem;
  // A transform that flattens the item, such as a scale of 0, has no inverse, so the clip cannot
  // be brought into the item's space. False tells the caller to leave the item out, as
  // ImageElement does.
  if (!toPage.Invert(&toItem)) return false;
  float m[16];
  SetDrawingMatrix(m, toItem);
  // Works on a copy, because other items may use the same entry of clips_ under other transforms.
  item->clip.CopyFrom(clips_[size_t(index)].path);
  item->clip.Transform(m);
  item->clipRule = clips_[size_t(index)].rule;
  return true;
}

bool LSVGReader::BuildPaint(bool stroke, const float bbox[4], LDrawingPaint* paint, int* spread) {
  const LSVGStyleState& s = Top();
  const bool on = stroke ? s.strokeOn : s.fillOn;
  // The paint's own opacity and the inherited one multiply: 0.5 and 0.5 give 0.25, which takes an
  // opaque colour to alpha 64.
  const float alpha = (stroke ? s.strokeOpacity : s.fillOpacity) * s.inheritedOpacity;
  paint->kind = LDrawingPaint::kNone;
  if (!on) return true;
  if (stroke ? s.strokeIsReference : s.fillIsReference) {
    const LXmlNode* server = FindId(stroke ? s.strokeReference : s.fillReference);
    bool built = false;
    if (server && (strcmp(server->name, "linearGradient") == 0 ||
                   strcmp(server->name, "radialGradient") == 0)) {
      // A gradient works the alpha into its stops while it is built. It is also the only paint
      // that writes to spread.
      built = BuildGradient(*server, bbox, alpha, paint, spread);
    } else if (server && strcmp(server->name, "pattern") == 0) {
      // A pattern is built at full alpha and faded afterwards. Its cached tile has no alpha in its
      // key, so it must stay unfaded for other items.
      built = BuildPattern(*server, bbox, paint);
      if (built && alpha < 1) ScalePaintAlpha(paint, alpha);
    }
    if (built) return true;
    paint->kind = LDrawingPaint::kNone;
    // False means the reference gave no paint and the style has no fallback colour. The paint is
    // then kNone, so the item simply goes without it.
    if (!(stroke ? s.strokeFallback : s.fillFallback)) return false;
  }
  LGuiColorAlpha colour = (stroke ? s.strokeIsCurrentColour : s.fillIsCurrentColour)
                              ? s.colour
                              : (stroke ? s.strokeColour : s.fillColour);
  colour.alpha = ScaleAlpha(colour.alpha, alpha);
  paint->kind = LDrawingPaint::kSolid;
  paint->colour = colour;
  return true;
}

// ---- Gradients -------------------------------------------------------------------------------

bool LSVGReader::BuildGradient(const LXmlNode& start, const float bbox[4], float alpha,
                               LDrawingPaint* paint, int* spread) {
  const bool linear = strcmp(start.name, "linearGradient") == 0;
  using Value = ChainLength;
  Value x1, y1, x2, y2, cx, cy, r, fx, fy, fr;
  // -1 stands for not given yet. An unknown keyword leaves it at -1, so a later template can still
  // decide.
  int units = -1, spreadMethod = -1;
  float gradientTransform[16];
  bool hasTransform = false;
  const LXmlNode* originNode = nullptr;  // the template whose transform is taken
  const LXmlNode* stopsNode = nullptr;
  std::vector<const LXmlNode*> chain;
  // The referencing element's own attributes win; templates fill in what it lacks, and its
  // stops come from the first element of the chain that has any.
  for (const LXmlNode* node = &start; node;) {
    // A template chain that comes back to itself is no paint; one past the nesting bound
    // refuses the document.
    if (!EnterTemplate(&chain, node)) return false;
    const bool nodeLinear = strcmp(node->name, "linearGradient") == 0;
    auto read = [&](const char* name, Value* value) { ReadChainLength(*this, *node, name, value); };
    // Coordinates are taken only from elements of the same kind as the first one. A radial
    // template of a linear gradient still hands on its units, spread method, transform and stops.
    if (nodeLinear == linear) {
      if (linear) {
        read("x1", &x1), read("y1", &y1), read("x2", &x2), read("y2", &y2);
      } else {
        read("cx", &cx), read("cy", &cy), read("r", &r), read("fx", &fx), read("fy", &fy);
        read("fr", &fr);
      }
    }
    if (units < 0) {
      if (const char* u = node->GetAttribute("gradientUnits", nullptr)) {
        const std::string v = svg::Trimmed(u);
        if (v == "userSpaceOnUse") units = 0;
        if (v == "objectBoundingBox") units = 1;
      }
    }
    if (spreadMethod < 0) {
      if (const char* m = node->GetAttribute("spreadMethod", nullptr)) {
        const std::string v = svg::Trimmed(m);
        if (v == "pad") spreadMethod = 0;
        if (v == "reflect") spreadMethod = 1;
        if (v == "repeat") spreadMethod = 2;
      }
    }
    if (!hasTransform) {
      if (const char* t = node->GetAttribute("gradientTransform", nullptr)) {
        hasTransform = ParseTransformList(t, gradientTransform);
        // The origin belongs to the element that gave the transform, which may be a template and
        // not the gradient first referred to.
        if (hasTransform) originNode = node;
      }
    }
    if (!stopsNode && HasElementChildren(*node, "stop")) stopsNode = node;
    const char* href = HrefOf(*node);
    // Only references within the document ("#id") are followed. Anything else, or an element that
    // is no gradient, ends the chain without an error.
    const LXmlNode* next = href && href[0] == '#' ? FindId(href + 1) : nullptr;
    if (next && strcmp(next->name, "linearGradient") != 0 &&
        strcmp(next->name, "radialGradient") != 0)
      next = nullptr;
    node = next;
  }
  if (units < 0) units = 1;
  if (!hasTransform) SetDrawingMatrixIdentity(gradientTransform);
  // The transform acts about its origin: in fractions of the box, or in user space.
  if (originNode) {
    std::string storage;
    float ox, oy;
    const bool box = units == 1;
    if (const char* origin = TransformOriginOf(*originNode, &storage)) {
      if (ParseTransformOrigin(origin, box ? 1 : Top().viewportWidth,
                               box ? 1 : Top().viewportHeight, &ox, &oy)) {
        AboutOrigin(gradientTransform, ox, oy);
      }
    }
  }

  // Stops, with their opacity and the paint's.
  std::vector<LSVGStop> stops;
  if (stopsNode) {
    const int savedMode = Top().mode;
    for (const LXmlNode* child = stopsNode->children; child; child = child->next) {
      if (!child->name || strcmp(child->name, "stop") != 0) continue;
      Push();
      Top().mode = 2;
      ApplyAttributes(*child);
      const LSVGStyleState& st = Top();
      LSVGStop stop;
      float offset = st.offset.present ? st.offset.value : 0;
      if (!std::isfinite(offset)) offset = 0;
      stop.offset = std::clamp(offset, 0.0f, 1.0f);
      // Offsets never go back.
      if (!stops.empty()) stop.offset = std::max(stop.offset, stops.back().offset);
      stop.colour = st.stopColour;
      stop.colour.alpha = ScaleAlpha(stop.colour.alpha, st.stopOpacity * alpha);
      // st refers to the pushed state, so everything needed from it must be read before this.
      Pop();
      Top().mode = savedMode;
      stops.push_back(stop);
    }
  }
  if (stops.empty()) {
    paint->kind = LDrawingPaint::kNone;
    // True, unlike the failures above: BuildPaint then keeps the empty paint and does not turn to
    // the fallback colour.
    return true;  // no stops paints nothing
  }

  const float bx = bbox[0], by = bbox[1], bw = bbox[2], bh = bbox[3];
  float geometry[4], focus[2] = {}, focalRadius = 0;
  float toItem[16];
  if (units == 1) {
    // Fractions of the bounding box; a box without area cannot carry a gradient.
    if (!(bw > 0) || !(bh > 0)) return false;
    // The percent flag needs no check: "50%" was already read as 0.5, the same as the plain
    // number.
    auto fraction = [](const Value& v, float def) { return v.set ? v.length.value : def; };
    if (linear) {
      geometry[0] = fraction(x1, 0), geometry[1] = fraction(y1, 0);
      geometry[2] = fraction(x2, 1), geometry[3] = fraction(y2, 0);
    } else {
      geometry[0] = fraction(cx, 0.5f), geometry[1] = fraction(cy, 0.5f);
      geometry[2] = geometry[3] = fraction(r, 0.5f);
      focus[0] = fraction(fx, geometry[0]), focus[1] = fraction(fy, geometry[1]);
      focalRadius = fraction(fr, 0);
    }
    float box[16];
    SetDrawingMatrixIdentity(box);
    // Maps the unit square onto the box. For a box at (10, 20) of 200 by 100, the fraction (0.5,
    // 0.5) becomes (110, 70). The gradient's own transform acts before this, while coordinates are
    // still fractions.
    box[0] = bw, box[5] = bh, box[12] = bx, box[13] = by;
    memcpy(toItem, box, sizeof toItem);
    ConcatDrawingMatrix(toItem, gradientTransform);
  } else {
    // A percentage takes the viewport's width on axis 0, its height on axis 1 and its diagonal
    // measure otherwise. Plain lengths are already in user space.
    auto user = [&](const Value& v, float def, int axis) {
      if (!v.set) return def;
      if (!v.length.percent) return v.length.value;
      return axis == 0   ? ResolveX(v.length)
             : axis == 1 ? ResolveY(v.length)
                         : ResolveDiagonal(v.length);
    };
    const float w = Top().viewportWidth, h = Top().viewportHeight;
    if (linear) {
      geometry[0] = user(x1, 0, 0), geometry[1] = user(y1, 0, 1);
      geometry[2] = user(x2, w, 0), geometry[3] = user(y2, 0, 1);
    } else {
      geometry[0] = user(cx, w / 2, 0), geometry[1] = user(cy, h / 2, 1);
      // The default radius is 50% of the viewport's diagonal measure: 50 for a viewport of 100 by
      // 100, about 176.8 for one of 400 by 300.
      geometry[2] = geometry[3] = user(r, std::sqrt((w * w + h * h) / 2) / 2, 2);
      focus[0] = user(fx, geometry[0], 0), focus[1] = user(fy, geometry[1], 1);
      focalRadius = user(fr, 0, 2);
    }
    memcpy(toItem, gradientTransform, sizeof toItem);
  }
  paint->kind = linear ? LDrawingPaint::kLinearGradient : LDrawingPaint::kRadialGradient;
  memcpy(paint->geometry, geometry, sizeof geometry);
  memcpy(paint->gradientTransform, toItem, sizeof toItem);
  // With only one of fx and fy given, the other has already taken the centre's coordinate.
  if (!linear && (fx.set || fy.set)) SetFocus(geometry, focus, paint);
  // A focal circle larger than the end circle, or of no usable size, is left a point.
  const bool focalCircle =
      !linear && std::isfinite(focalRadius) && focalRadius > 0 && focalRadius < geometry[2];
  paint->focalRadius = focalCircle ? focalRadius : 0;
  const size_t n = std::min<size_t>(stops.size(), LDrawingPaint::kMaxStops);
  for (size_t i = 0; i < n; ++i) {
    paint->stops.positions[i] = stops[i].offset;
    paint->stops.colors[i] = stops[i].colour;
  }
  paint->stops.stopCount = n;
  // Comes from the full list, so it is the true last stop even when there were more than kMaxStops
  // and the rest were dropped.
  paint->colour = stops.back().colour;
  if (spread) *spread = spreadMethod < 0 ? 0 : spreadMethod;
  return true;
}

// ---- Patterns --------------------------------------------------------------------------------

bool LSVGReader::BuildPattern(const LXmlNode& start, const float bbox[4], LDrawingPaint* paint) {
  // active_ holds the elements whose content is being walked, so a pattern met again inside its
  // own tile is caught here. Both cases only make the paint fail; the document goes on.
  if (patternDepth_ >= kMaxPatternDepth ||
      std::find(active_.begin(), active_.end(), &start) != active_.end()) {
    return false;
  }
  using Value = ChainLength;
  Value x, y, width, height;
  int units = -1, contentUnits = -1;
  float patternTransform[16];
  bool hasTransform = false;
  float viewBox[4] = {};
  bool hasViewBox = false;
  // Alignments count from 1 in rows of three, so 5 is the middle column and middle row: centred
  // both ways.
  int align = 5;
  bool meet = true, hasAspect = false;
  const LXmlNode* content = nullptr;
  std::vector<const LXmlNode*> chain;
  for (const LXmlNode* node = &start; node;) {
    if (!EnterTemplate(&chain, node)) return false;
    auto read = [&](const char* name, Value* value) { ReadChainLength(*this, *node, name, value); };
    read("x", &x), read("y", &y), read("width", &width), read("height", &height);
    if (units < 0) {
      const std::string v = svg::Trimmed(node->GetAttribute("patternUnits", ""));
      if (v == "userSpaceOnUse") units = 0;
      if (v == "objectBoundingBox") units = 1;
    }
    if (contentUnits < 0) {
      const std::string v = svg::Trimmed(node->GetAttribute("patternContentUnits", ""));
      if (v == "userSpaceOnUse") contentUnits = 0;
      if (v == "objectBoundingBox") contentUnits = 1;
    }
    if (!hasTransform) {
      if (const char* t = node->GetAttribute("patternTransform", nullptr)) {
        hasTransform = ParseTransformList(t, patternTransform);
        // The transform acts about its origin, in the user space of what is painted.
        std::string storage;
        float ox, oy;
        const char* origin = hasTransform ? TransformOriginOf(*node, &storage) : nullptr;
        if (origin && ParseTransformOrigin(origin, Top().viewportWidth, Top().viewportHeight,
                                           &ox, &oy)) {
          AboutOrigin(patternTransform, ox, oy);
        }
      }
    }
    if (!hasViewBox) {
      if (const char* v = node->GetAttribute("viewBox", nullptr)) {
        const char* p = v;
        hasViewBox = ReadSvgNumbers(p, viewBox, 4);
      }
    }
    if (!hasAspect) {
      if (const char* a = node->GetAttribute("preserveAspectRatio", nullptr)) {
        ParseAspect(a, &align, &meet);
        hasAspect = true;
      }
    }
    if (!content && HasElementChildren(*node, nullptr)) content = node;
    const char* href = HrefOf(*node);
    const LXmlNode* next = href && href[0] == '#' ? FindId(href + 1) : nullptr;
    if (next && strcmp(next->name, "pattern") != 0) next = nullptr;
    node = next;
  }
  // The two defaults differ: the tile is measured in fractions of the box, its content in user
  // space.
  if (units < 0) units = 1;
  if (contentUnits < 0) contentUnits = 0;
  if (!hasTransform) SetDrawingMatrixIdentity(patternTransform);
  if (!content) return false;

  // The tile in the element's user space.
  float tileX, tileY, tileW, tileH;
  if (units == 1) {
    tileX = bbox[0] + (x.set ? x.length.value : 0) * bbox[2];
    tileY = bbox[1] + (y.set ? y.length.value : 0) * bbox[3];
    tileW = (width.set ? width.length.value : 0) * bbox[2];
    tileH = (height.set ? height.length.value : 0) * bbox[3];
  } else {
    tileX = x.set ? ResolveX(x.length) : 0;
    tileY = y.set ? ResolveY(y.length) : 0;
    tileW = width.set ? ResolveX(width.length) : 0;
    tileH = height.set ? ResolveY(height.length) : 0;
  }
  // A missing width or height counts as 0 and ends here, so a pattern without a size paints
  // nothing of its own.
  if (!(tileW > 0) || !(tileH > 0) || !std::isfinite(tileW * tileH)) return false;

  // Drawn at the scale of each page axis (the length of the matrix's rows), in whole pixels
  // rounded down as other renderers size their tiles: a tile as wide as a whole number of page
  // pixels puts its pixels on page pixels, and a turned or slanted one is sampled alike.
  const float* m = Top().transform;
  const LAffineTransform patternToPage =
      LAffineTransform::FromMatrix16(patternTransform).Then(LAffineTransform::FromMatrix16(m));
  // A pattern scaled by 2 and turned by 45 degrees has a and c of about 1.41 and -1.41, whose
  // length is 2 again, so turning does not cost resolution.
  double scaleX = std::hypot(patternToPage.a, patternToPage.c) * patternScale_;
  double scaleY = std::hypot(patternToPage.b, patternToPage.d) * patternScale_;
  if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || !(scaleX > 0) || !(scaleY > 0))
    return false;
  scaleX = std::clamp(scaleX, 0.01, 64.0);
  scaleY = std::clamp(scaleY, 0.01, 64.0);
  // The small addition makes up for rounding errors: 11.9999 counts as 12 pixels, while 11.9 still
  // goes down to 11.
  double pixelsW = std::clamp(std::floor(tileW * scaleX + 1e-3), 1.0, 4096.0);
  double pixelsH = std::clamp(std::floor(tileH * scaleY + 1e-3), 1.0, 4096.0);
  if (pixelsW * pixelsH > double(kMaxTilePixels)) {
    // For 4096 by 4096 pixels f is 0.25, which gives 1024 by 1024. The square root is there
    // because f applies to both sides.
    const double f = std::sqrt(double(kMaxTilePixels) / (pixelsW * pixelsH));
    pixelsW = std::max(1.0, std::floor(pixelsW * f));
    pixelsH = std::max(1.0, std::floor(pixelsH * f));
  }
  const int tileWidth = std::max(1, int(pixelsW)), tileHeight = std::max(1, int(pixelsH));

  // Content space to tile pixels.
  float contentToTile[16];
  SetDrawingMatrixIdentity(contentToTile);
  if (hasViewBox) {
    if (!MapViewBox(viewBox, tileW, tileH, align, meet, contentToTile)) return false;
  } else if (contentUnits == 1) {
    // Fractions of the box, from the tile's corner.
    contentToTile[0] = bbox[2], contentToTile[5] = bbox[3];
  }
  float toPixels[16];
  // Uses the whole pixel count, not scaleX: a tile 10.5 units wide drawn in 10 pixels is scaled by
  // 10 / 10.5, so its content ends exactly at the tile's edge.
  svg::SetScale(toPixels, float(tileWidth / double(tileW)), float(tileHeight / double(tileH)));
  ConcatDrawingMatrix(toPixels, contentToTile);

  // The budget is checked before any drawing. A paint that would pass it fails alone and leaves
  // failed_ unset.
  if (patternPixels_ + uint64_t(tileWidth) * uint64_t(tileHeight) > kMaxPatternPixels) return false;
  char key[256];
  // %a writes floating-point values exactly, so two boxes or scales that differ only slightly do
  // not share a tile.
  snprintf(key, sizeof key, "%p %a %a %a %a %a %a %d %d", static_cast<const void*>(&start),
           bbox[0], bbox[1], bbox[2], bbox[3], scaleX, scaleY, tileWidth, tileHeight);
  LImageBuffer tile;
  std::shared_ptr<const LDrawingPage> cell;
  auto cached = patternTiles_.find(key);
  if (cached != patternTiles_.end()) {
    // Each paint needs pixels of its own, since ScalePaintAlpha changes them. The cell is shared.
    if (!tile.CopyFrom(cached->second.image)) return false;
    cell = cached->second.cell;
  } else {
    auto made = std::make_shared<LDrawingPage>();
    LDrawingPage& tilePage = *made;
    tilePage.width = float(tileWidth);
    tilePage.height = float(tileHeight);
    tilePage.mmPerUnitX = tilePage.mmPerUnitY = 25.4f / 96.0f;
    tilePage.bitDepth = 32;
    // The walk below adds its items to page_, collects into collected_ and widens bounds_. All
    // three are pointed away or saved, so that the content reaches neither the page, an enclosing
    // clip path nor the painted element's bounds.
    LDrawingPage* savedPage = page_;
    LGuiPath* savedCollected = collected_;
    float savedBounds[4];
    memcpy(savedBounds, bounds_, sizeof savedBounds);
    page_ = &tilePage;
    collected_ = nullptr;
    active_.push_back(&start);
    ++patternDepth_;
    Push();
    {
      LSVGStyleState& s = Top();
      LSVGStyleState initial;
      // The content inherits from the pattern, not from the element it paints.
      s.fillOn = initial.fillOn, s.fillIsReference = false, s.fillIsCurrentColour = false;
      s.fillColour = initial.fillColour, s.strokeOn = false, s.strokeIsReference = false;
      s.strokeIsCurrentColour = false, s.fillOpacity = s.strokeOpacity = 1;
      // Clips are kept in page space and mean nothing in the tile's pixels, so the element's clip
      // is dropped.
      s.inheritedOpacity = 1, s.clipIndex = -1, s.mode = 2, s.dashes.clear();
      s.strokeWidth = initial.strokeWidth;
      memcpy(s.transform, toPixels, sizeof toPixels);
      // Percentages of the content refer to the view box, to the unit box of bounding-box
      // content, and otherwise to the viewport of the element painted.
      if (hasViewBox) {
        s.viewportWidth = viewBox[2], s.viewportHeight = viewBox[3];
      } else if (contentUnits == 1) {
        s.viewportWidth = s.viewportHeight = 1;
      }
      // Presentation attributes of the pattern element reach its content; not its geometry.
      for (const LStringMapNode* a = content->attributes.First(); a; a = LStringMap::Next(a)) {
        const char* name = a->key.CStr();
        if (a->value && strcmp(name, "x") && strcmp(name, "y") && strcmp(name, "width") &&
            strcmp(name, "height") && strcmp(name, "viewBox") && strcmp(name, "transform")) {
          SetAttribute(name, a->value->CStr(), content->name);
        }
      }
    }
    const int walked = WalkChildren(*content);
    Pop();
    --patternDepth_;
    active_.pop_back();
    page_ = savedPage;
    collected_ = savedCollected;
    memcpy(bounds_, savedBounds, sizeof bounds_);
    // Checked only after the reader's state is put back, so a failed tile leaves the caller's
    // page, bounds and stack as they were.
    if (walked != 0 || failed_) return false;
    if (RenderDrawingPage(nullptr, &tile, &tilePage, nullptr) != 0 || !tile.IsValid()) return false;
    cell = std::move(made);
    PatternTile kept;
    // If the copy fails, only the cache entry is lost; this paint still has its tile.
    if (kept.image.CopyFrom(tile)) {
      kept.cell = cell;
      patternTiles_.emplace(key, std::move(kept));
    }
  }
  // Counted for cached tiles as well, because every paint holds a full copy.
  patternPixels_ += uint64_t(tileWidth) * uint64_t(tileHeight);
  paint->kind = LDrawingPaint::kImagePattern;
  paint->patternImage.MoveFrom(tile);
  paint->patternCell = std::move(cell);
  paint->patternCellSize[0] = tileW;
  paint->patternCellSize[1] = tileH;
  // Tile pixels to the element's user space.
  float pixelsToItem[16];
  memcpy(pixelsToItem, patternTransform, sizeof pixelsToItem);
  float placement[16];
  svg::SetTranslation(placement, tileX, tileY);
  ConcatDrawingMatrix(pixelsToItem, placement);
  float pixelScale[16];
  // The reverse of the scale used for drawing. With 10.5 units in 10 pixels, a pixel is 1.05 units
  // wide; pixel 10 of a tile that starts at x = 5 lies at 15.5, before the pattern's transform.
  svg::SetScale(pixelScale, float(double(tileW) / tileWidth), float(double(tileH) / tileHeight));
  ConcatDrawingMatrix(pixelsToItem, pixelScale);
  memcpy(paint->gradientTransform, pixelsToItem, sizeof pixelsToItem);
  return true;
}

// ---- Clip paths ------------------------------------------------------------------------------

int LSVGReader::ApplyClipPath(const char* value, const float bbox[4]) {
  // Returns 0 when drawing goes on and 1 when nothing of the element is left to see. A value that
  // leads to no clipPath element gives 0: the element is drawn without this clip.
  const std::string id = svg::ParseUrlReference(value, nullptr);
  if (id.empty() || Top().mode != 2) return 0;
  const LXmlNode* node = FindId(id);
  if (!node || strcmp(node->name, "clipPath") != 0) return 0;
  // A clip path whose content refers back to itself clips everything away; references nested
  // past their bound refuse the document rather than draw a part of it.
  if (std::find(active_.begin(), active_.end(), node) != active_.end()) return 1;
  if (active_.size() >= 64 || depth_ >= kSvgMaxNesting) {
    failed_ = true;
    return 1;
  }
  const std::string units = svg::Trimmed(node->GetAttribute("clipPathUnits", ""));
  float clipToPage[16];
  memcpy(clipToPage, Top().transform, sizeof clipToPage);
  if (units == "objectBoundingBox") {
    // Fractions of a box without area describe no region, so everything is clipped away.
    if (!(bbox[2] > 0) || !(bbox[3] > 0)) return 1;
    float box[16];
    SetDrawingMatrixIdentity(box);
    box[0] = bbox[2], box[5] = bbox[3], box[12] = bbox[0], box[13] = bbox[1];
    ConcatDrawingMatrix(clipToPage, box);
  }
  LGuiPath collected;
  collected.winding = true;
  LGuiPath* savedCollected = collected_;
  // While this is set, the outlines found by WalkChildren are gathered here. The previous target
  // is restored afterwards, since a clip path can be met while another is being collected.
  collected_ = &collected;
  active_.push_back(node);
  ++depth_;
  Push();
  {
    LSVGStyleState& s = Top();
    memcpy(s.transform, clipToPage, sizeof clipToPage);
    s.mode = 1;
    s.clipIndex = -1;
    s.clipRule = 0;
    // In box units the box is the viewport: its percentages and its transform's origin are
    // fractions of it.
    if (units == "objectBoundingBox") s.viewportWidth = s.viewportHeight = 1;
    ApplyAttributes(*node);
    // Set again so that the children are walked in mode 1 whatever the attributes did to it.
    s.mode = 1;
  }
  const int walked = WalkChildren(*node);
  Pop();
  --depth_;
  active_.pop_back();
  collected_ = savedCollected;
  if (walked == 1) return 1;
  if (collected.IsEmpty()) return 1;  // nothing inside: everything is clipped away
  Clip clip;
  // Rule 0 is nonzero winding, 1 is even-odd. The path starts out as winding, so 1 means that flag
  // was cleared during the walk.
  clip.rule = collected.winding ? 0 : 1;
  clip.path.CopyFrom(collected);
  clips_.push_back(std::move(clip));
  // Comes after Pop, so the index goes to the element being clipped and not to the clip path's own
  // state. An index stays valid when clips_ grows; a pointer into it would not.
  Top().clipIndex = int(clips_.size() - 1);
  return 0;
}
