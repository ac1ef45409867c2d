// The reader's two phases, the element walk with its dispatch, use references, groups and the
// page's size and view box.
#include "vector/svg/LSVGReader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/files/LBufferedFileReader.h"
#include "base/strings/LUnicode.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "graphics/LAffineTransform.h"
#include "vector/svg/SvgReaderInternal.h"
#include "vector/svg/SvgSource.h"
#include "vector/svg/SvgSyntax.h"

namespace {

// Element kinds of the dispatch.
enum ElementKind : int {
  kUnknownElement,
  kSvgElement,
  kGroupElement,
  kSwitchElement,
  kUseElement,
  kShapeElement,
  kTextElement,
  kImageElement,
  kSymbolElement,
  kNeverDrawnElement,  // defs, style, gradients, patterns, clip paths, masks, markers, ...
};

ElementKind KindOf(const char* name) {
  static const std::unordered_map<std::string, ElementKind> kKinds = {
      {"svg", kSvgElement},
      {"g", kGroupElement},
      {"a", kGroupElement},
      {"switch", kSwitchElement},
      {"use", kUseElement},
      {"path", kShapeElement},
      {"line", kShapeElement},
      {"rect", kShapeElement},
      {"circle", kShapeElement},
      {"ellipse", kShapeElement},
      {"polyline", kShapeElement},
      {"polygon", kShapeElement},
      {"text", kTextElement},
      {"image", kImageElement},
      {"symbol", kSymbolElement},
      {"defs", kNeverDrawnElement},
      {"style", kNeverDrawnElement},
      {"title", kNeverDrawnElement},
      {"desc", kNeverDrawnElement},
      {"metadata", kNeverDrawnElement},
      {"linearGradient", kNeverDrawnElement},
      {"radialGradient", kNeverDrawnElement},
      {"pattern", kNeverDrawnElement},
      {"clipPath", kNeverDrawnElement},
      {"mask", kNeverDrawnElement},
      {"marker", kNeverDrawnElement},
      {"filter", kNeverDrawnElement},
      {"script", kNeverDrawnElement},
  };
  auto it = kKinds.find(name);
  return it == kKinds.end() ? kUnknownElement : it->second;
}

}  // namespace

namespace {

// Elements named with a prefix bound to the SVG namespace ("svg:rect" under
// xmlns:svg="http://www.w3.org/2000/svg") are SVG's own: their names lose the prefix.
void DropSvgNamespacePrefixes(LXmlNode& document) {
  static const char kSvgNamespace[] = "http://www.w3.org/2000/svg";
  struct Scope {
    LXmlNode* node;
    std::vector<std::string> prefixes;
  };
  std::vector<Scope> pending{{&document, {}}};
  while (!pending.empty()) {
    Scope scope = std::move(pending.back());
    pending.pop_back();
    for (LXmlNode* child = scope.node->children; child; child = child->next) {
      if (!child->name || child->name[0] == '!' || child->name[0] == '?') continue;
      std::vector<std::string> prefixes = scope.prefixes;
      for (const LStringMapNode* a = child->attributes.First(); a; a = LStringMap::Next(a)) {
        if (strncmp(a->key.CStr(), "xmlns:", 6) == 0 && a->value &&
            strcmp(a->value->CStr(), kSvgNamespace) == 0) {
          prefixes.emplace_back(a->key.CStr() + 6);
        }
      }
      if (const char* colon = strchr(child->name, ':')) {
        const std::string prefix(child->name, size_t(colon - child->name));
        if (std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end()) {
          const std::string local = colon + 1;
          child->SetName(local.c_str());
        }
      }
      if (child->children) pending.push_back({child, std::move(prefixes)});
    }
  }
}

}  // namespace

std::string svg::ParseUrlReference(const char* text, const char** rest) {
  if (rest) *rest = text;
  const char* p = text;
  while (IsSvgBlank(*p)) ++p;
  if (strncmp(p, "url(", 4) != 0) return {};
  p += 4;
  const char* close = strchr(p, ')');
  if (!close) return {};
  if (rest) *rest = close + 1;
  std::string inner(p, size_t(close - p));
  inner = Trimmed(inner.c_str());
  if (!inner.empty() && (inner[0] == '"' || inner[0] == '\'')) {
    const char quote = inner[0];
    inner.erase(0, 1);
    if (!inner.empty() && inner.back() == quote) inner.pop_back();
  }
  // A reference into another document is not followed.
  const size_t hash = inner.find('#');
  if (hash != 0) return {};
  return Trimmed(inner.c_str() + 1);
}

namespace svg {

bool LanguageMatches(const char* systemLanguage) {
  if (!systemLanguage) return true;
  // The first language of LANGUAGE, LC_ALL, LC_MESSAGES or LANG, as gettext looks them up.
  static const std::string user = [] {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = getenv(name);
      if (!value || !*value) continue;
      std::string language;
      for (const char* p = value;
           *p && *p != ':' && *p != '_' && *p != '.' && *p != '@' && *p != '-'; ++p) {
        language += char(tolower(static_cast<unsigned char>(*p)));
      }
      // The C locale names no language: no value matches it.
      if (language == "c" || language == "posix") break;
      if (!language.empty()) return language;
    }
    return std::string();
  }();
  for (const char* p = systemLanguage; *p;) {
    while (*p == ',' || static_cast<unsigned char>(*p) <= ' ') {
      if (!*p) return false;
      ++p;
    }
    std::string primary;
    while (*p && *p != ',' && *p != '-' && static_cast<unsigned char>(*p) > ' ')
      primary += char(tolower(static_cast<unsigned char>(*p++)));
    while (*p && *p != ',') ++p;
    if (!user.empty() && primary == user) return true;
  }
  return false;
}

}  // namespace svg

// ---- Construction and parsing ----------------------------------------------------------------

LSVGReader::LSVGReader(const uint8_t* data, uint64_t size, int dpi)
    : memory_(data), memorySize_(size), dpi_(dpi > 0 ? dpi : 96) {}

LSVGReader::LSVGReader(LBufferedFileReader* file, int dpi)
    : file_(file), dpi_(dpi > 0 ? dpi : 96) {}

LSVGReader::~LSVGReader() = default;

int LSVGReader::ParseSource(LProgressHandler* progress) {
  std::string text;
  if (memory_) {
    if (memorySize_ > kSvgMaxSourceBytes) return 2;
    text.assign(reinterpret_cast<const char*>(memory_), memorySize_);
  } else if (file_) {
    char chunk[1 << 16];
    for (;;) {
      const uint64_t got = file_->Read(chunk, sizeof chunk);
      if (got == 0) break;
      if (text.size() + got > kSvgMaxSourceBytes || !IsCheckedAllocationAllowed(text.size() + got))
        return 2;
      text.append(chunk, got);
    }
  }
  if (IsGzipData(text)) {
    std::string unpacked;
    if (!GunzipSvgText(text, &unpacked)) return 2;
    text.swap(unpacked);
  }
  if (progress && progress->IsCancelled()) return 1;
  NormalizeSvgEncoding(&text);
  if (!ExpandSvgMarkupEntities(text, kSvgEntityBudget)) return 2;
  char error[260];
  const int result =
      ParseXmlTextWithEntities(document_, text.c_str(), progress, error, kSvgEntityBudget, true);
  if (result == 0 && text.find("xmlns:") != std::string::npos) DropSvgNamespacePrefixes(document_);
  return result;
}


// ---- Building --------------------------------------------------------------------------------

bool LSVGReader::Push() {
  auto state = std::make_unique<LSVGStyleState>();
  if (stack_.empty()) {
    SetDrawingMatrixIdentity(state->transform);
  } else {
    const LSVGStyleState& parent = *stack_.back();
    *state = parent;
    // Geometry belongs to one element; what follows is inherited.
    state->width = state->height = state->x = state->y = state->cx = state->cy = LSVGLength();
    state->r = state->rx = state->ry = state->x1 = state->y1 = state->x2 = state->y2 = LSVGLength();
    state->fx = state->fy = LSVGLength();
    state->hasViewBox = false;
    state->aspectAlign = 5;
    state->aspectMeet = true;
    state->href.clear();
    state->hrefIsLocal = state->hrefIsData = false;
    state->id.clear();
    state->display = true;
    state->overflowVisible = state->overflowInherit = false;
    state->clipReference.clear();
    state->maskReference.clear();
    state->offset = LSVGLength();
    state->stopColour = LGuiColorAlpha();
    state->stopOpacity = 1;
    state->opacity = 1;
    state->layerOpacity = 1;
    state->rotate = 0;
    state->baselineShift = state->baselineShiftEm = 0;
    state->alignmentBaseline = kBaselineAuto;
    state->textLength = -1;
    state->lengthAdjustGlyphs = false;
    state->decorationDeclared = false;
    state->listX.clear();
    state->listY.clear();
    state->listDx.clear();
    state->listDy.clear();
    state->listRotate.clear();
  }
  stack_.push_back(std::move(state));
  return true;
}

void LSVGReader::Pop() {
  if (!stack_.empty()) stack_.pop_back();
}

const LXmlNode* LSVGReader::FindId(const std::string& id) const {
  auto it = ids_.find(id);
  return it == ids_.end() ? nullptr : it->second;
}

void LSVGReader::ExtendBounds(float x, float y) {
  const LSVGStyleState& s = Top();
  const float h = s.strokeOn ? ResolveDiagonal(s.strokeWidth) / 2 : 0;
  float points[2][2] = {{x - h, y - h}, {x + h, y + h}};
  for (auto& p : points) {
    float px, py;
    svg::MapPoint(s.transform, p[0], p[1], &px, &py);
    if (!std::isfinite(px) || !std::isfinite(py)) continue;
    bounds_[0] = std::min(bounds_[0], px);
    bounds_[1] = std::min(bounds_[1], py);
    bounds_[2] = std::max(bounds_[2], px);
    bounds_[3] = std::max(bounds_[3], py);
  }
}

bool LSVGReader::AddItem(LDrawingItem* item) {
  if (++itemCount_ > itemLimit_) {
    delete item;
    failed_ = true;
    return false;
  }
  page_->AppendItem(item);
  return true;
}

bool LSVGReader::MapViewBox(const float viewBox[4], float width, float height, int align, bool meet,
                            float out[16]) const {
  SetDrawingMatrixIdentity(out);
  if (!(viewBox[2] > 0) || !(viewBox[3] > 0) || !(width > 0) || !(height > 0)) return false;
  double sx = double(width) / viewBox[2], sy = double(height) / viewBox[3];
  double tx = 0, ty = 0;
  if (align != 0) {
    const double s = meet ? std::min(sx, sy) : std::max(sx, sy);
    sx = sy = s;
    const double freeX = width - viewBox[2] * s, freeY = height - viewBox[3] * s;
    const int column = (align - 1) % 3, row = (align - 1) / 3;
    tx = freeX * 0.5 * column;
    ty = freeY * 0.5 * row;
  }
  out[0] = float(sx);
  out[5] = float(sy);
  out[12] = float(tx - viewBox[0] * sx);
  out[13] = float(ty - viewBox[1] * sy);
  return true;
}

void LSVGReader::ReadDocumentInfo() {
  if (info_.sizeKnown) return;
  for (const LXmlNode* node = document_.children; node; node = node->next) {
    if (!node->name || strcmp(node->name, "svg") != 0) continue;
    Push();
    LSVGStyleState& s = Top();
    ApplyAttributes(*node);
    if (s.hasViewBox) {
      memcpy(info_.viewBox, s.viewBox, sizeof info_.viewBox);
      info_.hasViewBox = s.viewBox[2] > 0 && s.viewBox[3] > 0;
      s.viewportWidth = s.viewBox[2];
      s.viewportHeight = s.viewBox[3];
    }
    info_.aspectAlign = s.aspectAlign;
    info_.aspectMeet = s.aspectMeet;
    float width = s.width.present ? ResolveX(s.width) : 0;
    float height = s.height.present ? ResolveY(s.height) : 0;
    // A percentage without a view box refers to nothing yet: the content decides.
    if (s.width.percent && !info_.hasViewBox) width = 0;
    if (s.height.percent && !info_.hasViewBox) height = 0;
    const bool noWidth = std::fabs(width) <= svg::kEpsilon || !std::isfinite(width);
    const bool noHeight = std::fabs(height) <= svg::kEpsilon || !std::isfinite(height);
    if (info_.hasViewBox && noWidth != noHeight) {
      // One side given: the other follows the view box's proportions, as every viewer draws
      // it, rather than the view box's own length beside a scaled one.
      if (noWidth) width = float(double(height) * s.viewBox[2] / s.viewBox[3]);
      if (noHeight) height = float(double(width) * s.viewBox[3] / s.viewBox[2]);
    } else {
      if (noWidth) width = s.hasViewBox ? s.viewBox[2] : 0;
      if (noHeight) height = s.hasViewBox ? s.viewBox[3] : 0;
    }
    if (width > 0 && height > 0) {
      info_.width = width;
      info_.height = height;
      info_.sizeKnown = true;
    }
    for (const LXmlNode* child = node->children; child; child = child->next) {
      if (child->name && strcmp(child->name, "title") == 0) {
        Utf8CopyTruncated(info_.title, child->GetText(), sizeof info_.title);
        break;
      }
    }
    Pop();
    break;
  }
}

void LSVGReader::ScanDocument(const LXmlNode& root, uint32_t) {
  // Ids and style sheets belong to the whole document, wherever they stand: a reference may
  // name an element defined after it. Walked without recursion.
  std::vector<const LXmlNode*> pending;
  for (const LXmlNode* n = root.children; n; n = n->next) pending.push_back(n);
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    const LXmlNode* node = pending.back();
    pending.pop_back();
    if (!node->name || node->name[0] == '!' || node->name[0] == '?') continue;
    const char* id = node->GetAttribute("id", nullptr);
    if (id && *id) ids_.emplace(id, node);
    if (strcmp(node->name, "style") == 0) {
      const char* type = node->GetAttribute("type", "");
      if (!*type || strcasecmp(type, "text/css") == 0) {
        for (const LXmlNode* child = node->children; child; child = child->next) {
          if (!child->name || strcmp(child->name, "![CDATA[") == 0)
            ParseStyleSheet(child->GetText());
        }
      }
      continue;
    }
    const size_t mark = pending.size();
    for (const LXmlNode* child = node->children; child; child = child->next)
      pending.push_back(child);
    std::reverse(pending.begin() + long(mark), pending.end());
  }
}

int LSVGReader::BuildPage(LProgressHandler* progress, LDrawingPage* page) {
  if (!page) return 2;
  page_ = page;
  ScanDocument(document_, 0);
  ReadDocumentInfo();
  const LXmlNode* root = nullptr;
  for (const LXmlNode* node = document_.children; node && !root; node = node->next)
    if (node->name && strcmp(node->name, "svg") == 0) root = node;
  // Text that holds no svg element is not an SVG document.
  if (!root) return 2;
  stack_.clear();
  Push();
  LSVGStyleState& base = Top();
  base.viewportWidth = info_.hasViewBox ? info_.viewBox[2] : info_.width;
  base.viewportHeight = info_.hasViewBox ? info_.viewBox[3] : info_.height;
  // Patterns are drawn at about the resolution the page will have at its natural size.
  float mapping[16];
  if (info_.sizeKnown && info_.hasViewBox &&
      MapViewBox(info_.viewBox, info_.width, info_.height, info_.aspectAlign, info_.aspectMeet,
                 mapping)) {
    patternScale_ = std::max(std::fabs(mapping[0]), std::fabs(mapping[5]));
  }
  progress_ = progress;
  const int result = WalkChildren(document_);
  progress_ = nullptr;
  text_.reset();
  stack_.clear();
  if (result == 1) return 1;
  if (failed_) return 2;
  if (result != 0) return result;
  FinishPage();
  return 0;
}

void LSVGReader::FinishPage() {
  if (!info_.sizeKnown) {
    info_.width = std::floor(bounds_[2] + 0.5f);
    info_.height = std::floor(bounds_[3] + 0.5f);
    info_.sizeKnown = true;
  }
  page_->width = info_.width;
  page_->height = info_.height;
  // The view box maps onto the page through the page transform, with its aspect ratio rule;
  // the page's own view box is then the page itself.
  float mapping[16];
  if (info_.hasViewBox && MapViewBox(info_.viewBox, info_.width, info_.height, info_.aspectAlign,
                                     info_.aspectMeet, mapping)) {
    memcpy(page_->pageTransform, mapping, sizeof mapping);
  } else {
    SetDrawingMatrixIdentity(page_->pageTransform);
  }
  page_->viewBoxX = 0;
  page_->viewBoxY = 0;
  page_->viewBoxWidth = info_.width;
  page_->viewBoxHeight = info_.height;
  page_->mmPerUnitX = page_->mmPerUnitY = 25.4f / 96.0f;
}

// ---- The walk --------------------------------------------------------------------------------

int LSVGReader::WalkChildren(const LXmlNode& parent) {
  if (progress_ && progress_->IsCancelled()) return 1;
  if (failed_) return 2;
  ++depth_;
  int result = 0;
  for (const LXmlNode* child = parent.children; child; child = child->next) {
    if (!child->name || child->name[0] == '!' || child->name[0] == '?') continue;
    // An element nested past the bound refuses the document; an empty one at the bound is none.
    if (depth_ > kSvgMaxNesting || ++visits_ > visitLimit_) {
      failed_ = true;
      result = 2;
      break;
    }
    Push();
    const int r = DispatchElement(*child, false);
    Pop();
    if (r == 1 || failed_) {
      result = r == 1 ? 1 : 2;
      break;
    }
    // A failed reference sets the result; a later group that succeeds sets it back.
    if (r != 0 || KindOf(child->name) == kGroupElement || KindOf(child->name) == kUseElement)
      result = r;
  }
  --depth_;
  return result;
}

int LSVGReader::DispatchElement(const LXmlNode& node, bool viaUse) {
  const ElementKind kind = KindOf(node.name);
  LDrawingItem* before = page_ ? page_->items.Last() : nullptr;
  layerCandidate_ = kind != kNeverDrawnElement && kind != kUnknownElement ? &node : nullptr;
  const int result = DispatchKind(node, kind, viaUse);
  layerCandidate_ = nullptr;
  const float layer = Top().layerOpacity;
  if (!Top().maskReference.empty() && Top().mode == 2 && page_ && result != 1 && !failed_) {
    float box[4];
    const bool drawsShape = kind == kShapeElement || kind == kTextElement || kind == kImageElement;
    if (drawsShape) {
      memcpy(box, Top().bbox, sizeof box);
    } else if (kind == kUseElement) {
      // A use's x and y move its user space, the mask's with it.
      MeasureBox([&] { WalkPlacedUse(node); }, box);
      box[0] -= ResolveX(Top().x), box[1] -= ResolveY(Top().y);
    } else {
      MeasureBox([&] { WalkChildren(node); }, box);
    }
    MaskLayer(before, box, Top().transform, layer);
    return result;
  }
  if (layer < 1 && page_) MakeLayer(before, layer);
  return result;
}

int LSVGReader::DispatchKind(const LXmlNode& node, int kind, bool viaUse) {
  switch (kind) {
    case kSvgElement: {
      const bool root = !rootSeen_;
      rootSeen_ = true;
      return SvgElement(node, root);
    }
    case kGroupElement:
      return GroupElement(node);
    case kSwitchElement:
      return SwitchElement(node);
    case kUseElement:
      return UseElement(node);
    case kShapeElement:
      return ShapeElement(node);
    case kTextElement:
      return TextElement(node);
    case kImageElement:
      return ImageElement(node);
    case kSymbolElement:
      // A symbol is drawn only where a use places it.
      return viaUse ? SvgElement(node, false) : 0;
    default:
      return 0;
  }
}

namespace {

// Layers within layers, at most: each is a surface of the page's size while it is drawn.
constexpr int kMaxLayerDepth = 8;

// A mask is drawn while its layer stands, on surfaces of its own.
int LayerDepth(const LDrawingItem& item, int limit) {
  if (item.kind != LDrawingItem::kGroup || limit <= 0) return 0;
  const auto& group = static_cast<const LDrawingGroup&>(item);
  int deepest = group.mask ? 1 + LayerDepth(*group.mask, limit - 2) : 0;
  for (const LDrawingItem* m = group.items.First(); m; m = m->next)
    deepest = std::max(deepest, LayerDepth(*m, limit - 1));
  return 1 + deepest;
}

int ListLayerDepth(const LDrawingList<LDrawingItem>& items) {
  int depth = 0;
  for (const LDrawingItem* m = items.First(); m; m = m->next)
    depth = std::max(depth, LayerDepth(*m, kMaxLayerDepth));
  return depth;
}

}  // namespace

void LSVGReader::MakeLayer(LDrawingItem* before, float opacity) {
  LDrawingList<LDrawingItem> items = page_->items.TakeAfter(before);
  if (items.IsEmpty() || !(opacity > 0)) return;  // nothing shows
  LDrawingItem* first = items.First();
  const int depth = ListLayerDepth(items);
  const bool single = first->next == nullptr;
  if ((single && FoldOpacity(first, opacity, false)) || depth >= kMaxLayerDepth) {
    // Past the depth bound each member takes the opacity alone.
    for (LDrawingItem* m = first; m && !single; m = m->next) FoldOpacity(m, opacity, true);
    page_->items.AppendAll(items);
    return;
  }
  auto group = std::make_unique<LDrawingGroup>();
  group->opacity = opacity;
  group->items = std::move(items);
  AddItem(group.release());
}

int LSVGReader::SvgElement(const LXmlNode& node, bool root) {
  LSVGStyleState& s = Top();
  // A use that places a symbol or an svg already set the viewport size.
  const LSVGLength useWidth = s.width, useHeight = s.height;
  ApplyAttributes(node);
  if (!s.display || s.mode == 0) return 0;
  if (!s.width.present && useWidth.present) s.width = useWidth;
  if (!s.height.present && useHeight.present) s.height = useHeight;
  if (root) {
    if (info_.hasViewBox) {
      s.viewportWidth = info_.viewBox[2];
      s.viewportHeight = info_.viewBox[3];
    }
    return WalkChildren(node);
  }
  // A nested viewport: placed at x, y and sized by width and height (100% when absent), with
  // its view box mapped into it.
  const float x = ResolveX(s.x), y = ResolveY(s.y);
  float width = s.width.present ? ResolveX(s.width) : s.viewportWidth;
  float height = s.height.present ? ResolveY(s.height) : s.viewportHeight;
  if (s.width.present && !(width > 0)) return 0;
  if (s.height.present && !(height > 0)) return 0;
  // What lies outside the viewport is cut away unless its overflow is shown. An element already
  // clipped keeps its clip: clips are not intersected here.
  if (!s.overflowVisible && s.mode == 2 && s.clipIndex < 0 && width > 0 && height > 0) {
    s.clipIndex = AddRectangleClip(x, y, x + width, y + height, s.transform);
  }
  float translate[16];
  svg::SetTranslation(translate, x, y);
  ConcatDrawingMatrix(s.transform, translate);
  if (s.hasViewBox) {
    float mapping[16];
    if (!MapViewBox(s.viewBox, width, height, s.aspectAlign, s.aspectMeet, mapping)) return 0;
    // The view box maps first, then the placement.
    ConcatDrawingMatrix(s.transform, mapping);
    s.viewportWidth = s.viewBox[2];
    s.viewportHeight = s.viewBox[3];
  } else {
    s.viewportWidth = width;
    s.viewportHeight = height;
  }
  return WalkChildren(node);
}

void LSVGReader::ClipBox(const char* clip, const std::function<void()>& walk, float box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0;
  const std::string id = svg::ParseUrlReference(clip, nullptr);
  const LXmlNode* clipPath = id.empty() || Top().mode != 2 ? nullptr : FindId(id);
  if (!clipPath || strcmp(clipPath->name, "clipPath") != 0 ||
      svg::Trimmed(clipPath->GetAttribute("clipPathUnits", "")) != "objectBoundingBox") {
    return;
  }
  MeasureBox(walk, box);
}

void LSVGReader::MeasureBox(const std::function<void()>& walk, float box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0;
  // The content's fill outlines in the element's own user space; the page's bounds stay as
  // the drawing leaves them.
  LGuiPath outlines;
  LGuiPath* savedCollected = collected_;
  float savedBounds[4];
  memcpy(savedBounds, bounds_, sizeof savedBounds);
  collected_ = &outlines;
  // The element's whole state (a text's position lists too), placed at its own origin.
  Push();
  LSVGStyleState& s = Top();
  s = *stack_[stack_.size() - 2];
  SetDrawingMatrixIdentity(s.transform);
  s.mode = 1;
  s.clipIndex = -1;
  s.clipReference.clear();
  s.maskReference.clear();
  const bool savedCells = cellBoxes_;
  cellBoxes_ = true;
  walk();
  cellBoxes_ = savedCells;
  Pop();
  collected_ = savedCollected;
  memcpy(bounds_, savedBounds, sizeof savedBounds);
  if (outlines.IsEmpty()) return;
  const LBoundingBox2T<float> b = outlines.GetBoundsWithText();
  if (!std::isfinite(b.Width()) || !std::isfinite(b.Height())) return;
  box[0] = b.left, box[1] = b.top, box[2] = b.Width(), box[3] = b.Height();
}

void LSVGReader::WalkPlacedUse(const LXmlNode& node) {
  const LSVGStyleState& s = Top();
  const LXmlNode* target = s.hrefIsLocal ? FindId(s.href) : nullptr;
  if (!target || &node == target ||
      std::find(active_.begin(), active_.end(), target) != active_.end() || active_.size() >= 64 ||
      depth_ >= kSvgMaxNesting)
    return;
  const LSVGLength width = s.width, height = s.height;
  svg::SetTranslation(Top().transform, ResolveX(s.x), ResolveY(s.y));
  ++depth_;
  active_.push_back(target);
  Push();
  Top().width = width;
  Top().height = height;
  DispatchElement(*target, true);
  Pop();
  active_.pop_back();
  --depth_;
}

namespace {

// A mask's x, y, width or height: the first the element gives, else the default (a fraction).
LSVGLength MaskLength(const LSVGReader& reader, const LXmlNode& mask, const char* name,
                      float fraction) {
  LSVGLength length;
  if (const char* text = mask.GetAttribute(name, nullptr))
    reader.ParseLength(text, &length.value, &length.present, &length.percent, 0.01f);
  if (!length.present) length = {fraction, true, true};
  return length;
}

}  // namespace

void LSVGReader::MaskLayer(LDrawingItem* before, const float bbox[4], const float space[16],
                           float opacity) {
  LDrawingList<LDrawingItem> content = page_->items.TakeAfter(before);
  const LXmlNode* node = FindId(Top().maskReference);
  // A reference to no mask draws the element as it is; one to a mask being drawn (a cycle) or a
  // mask in box units around nothing draws nothing.
  if (!node || strcmp(node->name, "mask") != 0) {
    page_->items.AppendAll(content);
    if (opacity < 1) MakeLayer(before, opacity);
    return;
  }
  if (content.IsEmpty() || !(opacity > 0)) return;
  if (std::find(active_.begin(), active_.end(), node) != active_.end()) return;
  if (active_.size() >= 64 || depth_ >= kSvgMaxNesting) {
    failed_ = true;
    return;
  }
  const bool boxUnits = svg::Trimmed(node->GetAttribute("maskUnits", "")) != "userSpaceOnUse";
  const bool boxContent =
      svg::Trimmed(node->GetAttribute("maskContentUnits", "")) == "objectBoundingBox";
  if ((boxUnits || boxContent) && (!(bbox[2] > 0) || !(bbox[3] > 0))) return;
  const LSVGLength x = MaskLength(*this, *node, "x", -0.1f);
  const LSVGLength y = MaskLength(*this, *node, "y", -0.1f);
  const LSVGLength w = MaskLength(*this, *node, "width", 1.2f);
  const LSVGLength h = MaskLength(*this, *node, "height", 1.2f);
  float region[4];
  if (boxUnits) {
    region[0] = bbox[0] + x.value * bbox[2], region[1] = bbox[1] + y.value * bbox[3];
    region[2] = w.value * bbox[2], region[3] = h.value * bbox[3];
  } else {
    region[0] = ResolveX(x), region[1] = ResolveY(y);
    region[2] = ResolveX(w), region[3] = ResolveY(h);
  }
  if (!(region[2] > 0) || !(region[3] > 0) || !std::isfinite(region[2] * region[3])) return;

  auto mask = std::make_unique<LDrawingGroup>();
  // The region, mapped to page space, is the mask's clip.
  const LAffineTransform toPage = LAffineTransform::FromMatrix16(space);
  const float corners[4][2] = {{region[0], region[1]},
                               {region[0] + region[2], region[1]},
                               {region[0] + region[2], region[1] + region[3]},
                               {region[0], region[1] + region[3]}};
  for (int i = 0; i < 4; ++i) {
    double px = corners[i][0], py = corners[i][1];
    toPage.Apply(px, py);
    if (i == 0)
      mask->clip.MoveTo(float(px), float(py));
    else
      mask->clip.LineTo(float(px), float(py));
  }
  mask->clip.CloseFigure();

  // The content is drawn in the element's user space (or its box), styled from the mask alone.
  LDrawingItem* last = page_->items.Last();
  float savedBounds[4];
  memcpy(savedBounds, bounds_, sizeof savedBounds);
  const LSVGStyleState& element = Top();
  const float viewportWidth = element.viewportWidth, viewportHeight = element.viewportHeight;
  active_.push_back(node);
  ++depth_;
  Push();
  {
    LSVGStyleState& s = Top();
    s = LSVGStyleState();
    memcpy(s.transform, space, sizeof s.transform);
    s.viewportWidth = viewportWidth;
    s.viewportHeight = viewportHeight;
    if (boxContent) {
      float boxToUser[16];
      SetDrawingMatrixIdentity(boxToUser);
      boxToUser[0] = bbox[2], boxToUser[5] = bbox[3], boxToUser[12] = bbox[0];
      boxToUser[13] = bbox[1];
      ConcatDrawingMatrix(s.transform, boxToUser);
      s.viewportWidth = s.viewportHeight = 1;
    }
    ApplyAttributes(*node);
    s.mode = 2;
    s.display = true;
    s.clipIndex = -1;
    s.layerOpacity = 1;
    s.maskReference.clear();
  }
  const int walked = WalkChildren(*node);
  Pop();
  --depth_;
  active_.pop_back();
  memcpy(bounds_, savedBounds, sizeof savedBounds);
  mask->items = page_->items.TakeAfter(last);
  if (walked == 1 || failed_) return;
  if (std::max(ListLayerDepth(content), 2 + ListLayerDepth(mask->items)) + 1 >= kMaxLayerDepth) {
    // Past the depth bound the content is drawn unmasked.
    page_->items.AppendAll(content);
    if (opacity < 1) MakeLayer(before, opacity);
    return;
  }
  const char* type = node->GetAttribute("mask-type", nullptr);

  auto group = std::make_unique<LDrawingGroup>();
  group->opacity = opacity;
  group->items = std::move(content);
  group->maskByAlpha = type && svg::Trimmed(type) == "alpha";
  group->mask = std::move(mask);
  AddItem(group.release());
}

bool LSVGReader::MayUsePaintServer(const LXmlNode& node) const {
  const LSVGStyleState& s = Top();
  if (s.fillIsReference || s.strokeIsReference) return true;
  for (const CssRule& rule : rules_) {
    if (rule.declarations.find("url(") != std::string::npos) return true;
  }
  std::vector<const LXmlNode*> pending = {&node};
  while (!pending.empty()) {
    const LXmlNode* n = pending.back();
    pending.pop_back();
    for (const LStringMapNode* a = n->attributes.First(); a; a = LStringMap::Next(a)) {
      if (a->value && strstr(a->value->CStr(), "url(")) return true;
    }
    for (const LXmlNode* child = n->children; child; child = child->next) {
      if (child->name) pending.push_back(child);
    }
  }
  return false;
}

int LSVGReader::GroupElement(const LXmlNode& node) {
  LSVGStyleState& s = Top();
  ApplyAttributes(node);
  if (!s.display || s.mode == 0) return 0;
  if (const char* clip = node.GetAttribute("clip-path", nullptr)) {
    float box[4];
    ClipBox(clip, [&] { WalkChildren(node); }, box);
    if (ApplyClipPath(clip, box) != 0) return 0;
  }
  return WalkChildren(node);
}

int LSVGReader::SwitchElement(const LXmlNode& node) {
  LSVGStyleState& s = Top();
  ApplyAttributes(node);
  if (!s.display || s.mode == 0) return 0;
  // The first direct child that is drawn and passes its conditions; extensions are never
  // supported, and languages are those of the user's locale. Foreign (HTML) content cannot be drawn
  // here: the fallback after it, which producers write for viewers like this one, stands in.
  for (const LXmlNode* child = node.children; child; child = child->next) {
    if (!child->name || child->name[0] == '!' || child->name[0] == '?') continue;
    const ElementKind kind = KindOf(child->name);
    const bool graphic = kind == kSvgElement || kind == kGroupElement || kind == kSwitchElement ||
                         kind == kUseElement || kind == kShapeElement || kind == kTextElement ||
                         kind == kImageElement || strcmp(child->name, "foreignObject") == 0;
    if (!graphic) continue;
    const char* extensions = child->GetAttribute("requiredExtensions", nullptr);
    if (extensions) continue;
    if (!svg::LanguageMatches(child->GetAttribute("systemLanguage", nullptr))) continue;
    if (strcmp(child->name, "foreignObject") == 0) continue;
    Push();
    const int r = DispatchElement(*child, false);
    Pop();
    return r;
  }
  return 0;
}

int LSVGReader::UseElement(const LXmlNode& node) {
  LSVGStyleState& s = Top();
  ApplyAttributes(node);
  if (!s.display || s.mode == 0) return 0;
  const LXmlNode* target = s.hrefIsLocal ? FindId(s.href) : nullptr;
  if (!target) return 2;
  // A reference to itself or to an element being drawn would never end.
  // A reference back into what is being drawn would never end: like a reference to nothing, it
  // draws nothing and sets the walk's result.
  if (&node == target || std::find(active_.begin(), active_.end(), target) != active_.end() ||
      active_.size() >= 64) {
    return 2;
  }
  if (const char* clip = node.GetAttribute("clip-path", nullptr)) {
    float box[4];
    // The box is that of the placed element, where x and y put it.
    ClipBox(
        clip, [&] { WalkPlacedUse(node); }, box);
    if (ApplyClipPath(clip, box) != 0) return 0;
  }
  float translate[16];
  svg::SetTranslation(translate, ResolveX(s.x), ResolveY(s.y));
  ConcatDrawingMatrix(s.transform, translate);
  // The placed element sees the use's width and height as its viewport size, and nothing else
  // of the use's geometry.
  const LSVGLength width = s.width, height = s.height;
  if (depth_ >= kSvgMaxNesting) {
    failed_ = true;
    return 2;
  }
  ++depth_;
  active_.push_back(target);
  paintContexts_.push_back(&s);
  Push();
  Top().width = width;
  Top().height = height;
  int result = DispatchElement(*target, true);
  Pop();
  paintContexts_.pop_back();
  active_.pop_back();
  --depth_;
  if (++visits_ > visitLimit_) failed_ = true;
  // Only a group's outcome counts: a use of anything else draws or draws nothing.
  const ElementKind kind = KindOf(target->name);
  if (failed_) return 2;
  if (result == 1) return 1;
  return (kind == kGroupElement || kind == kUseElement || kind == kSymbolElement ||
          kind == kSvgElement)
             ? result
             : 0;
}

// ---- Decoding entry point --------------------------------------------------------------------

int DecodeSvgToPage(LProgressHandler* progress, const uint8_t* data, uint64_t size,
                    const std::string& baseFolder, LDrawingPage* page) {
  if (!page) return 2;
  LSVGReader reader(data, size, 96);
  reader.SetBaseFolder(baseFolder);
  int result;
  {
    LProgressRange range(progress, 0, 0.2);
    result = reader.ParseSource(progress ? &range : nullptr);
  }
  if (result != 0) return result;
  LProgressRange range(progress, 0.2, 0.8);
  result = reader.BuildPage(progress ? &range : nullptr, page);
  if (result == 0) page->bitDepth = 32;
  return result;
}
