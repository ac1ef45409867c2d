// Text: content in document order with white space collapsed as SVG does by default, the
// x, y, dx, dy and rotate lists that place single characters, anchors applied per chunk, and
// items of one style per element. Inside a clip path, text adds its glyph outlines.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/appkit/AKTextEngine.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/SvgReaderInternal.h"

namespace {

LDrawingTextExtras ExtrasOf(const LSVGStyleState& s) {
  LDrawingTextExtras extras;
  extras.letterSpacing = s.letterSpacing;
  extras.overline = s.overline;
  // Faces lighter and heavier than regular and bold (a light 300, a semibold 600) where the
  // family has them.
  extras.weight = s.fontWeight;
  // A run painted otherwise than the element that declared its decorations draws them in that
  // element's colour; an opaque colour only, which is all the text engine takes for them.
  const LGuiColorAlpha& own = s.fillIsCurrentColour ? s.colour : s.fillColour;
  const LGuiColorAlpha& wanted = s.decorationColour;
  const bool sameColour = s.fillOn && !s.fillIsReference && own.red == wanted.red &&
                          own.green == wanted.green && own.blue == wanted.blue;
  if (s.hasDecorationColour && wanted.alpha == 255 && !sameColour) {
    extras.hasDecorationColour = true;
    extras.decorationColour[0] = uint8_t(s.decorationColour.red >> 8);
    extras.decorationColour[1] = uint8_t(s.decorationColour.green >> 8);
    extras.decorationColour[2] = uint8_t(s.decorationColour.blue >> 8);
  }
  return extras;
}

// Records the element's fill as the colour of the decorations it declares; a paint that is no
// colour leaves them to each run's paint.
void TakeDecorationColour(LSVGStyleState& s) {
  if (!s.decorationDeclared) return;
  s.hasDecorationColour = s.fillOn && !s.fillIsReference;
  if (!s.hasDecorationColour) return;
  s.decorationColour = s.fillIsCurrentColour ? s.colour : s.fillColour;
  const float alpha = float(s.decorationColour.alpha) * s.fillOpacity * s.inheritedOpacity;
  s.decorationColour.alpha = uint8_t(std::lround(std::clamp(alpha, 0.0f, 255.0f)));
}

LFontDescription FontOf(const LSVGStyleState& s) {
  LFontDescription font;
  font.SetFaceName(s.fontFamily.c_str());
  font.size = s.fontSize;
  font.sizeUnit = LFontDescription::kUnitPixelHeight;
  font.styleFlags = (s.fontWeight > 500 ? LFontDescription::kBold : 0u) |
                    (s.italic ? LFontDescription::kItalic : 0u) |
                    (s.underline ? LFontDescription::kUnderline : 0u) |
                    (s.lineThrough ? LFontDescription::kStrikeOut : 0u);
  return font;
}

// The glyph outlines of the layout, its baseline start at (x, y), appended to the path.
void AppendLayoutOutlines(PangoLayout* layout, double x, double y, double baseline, LGuiPath* out) {
  cairo_t* cr = GetThreadScratchContext();
  cairo_move_to(cr, x, y - baseline);
  pango_cairo_layout_path(cr, layout);
  LPlatformPath outlines;
  outlines.AddCairoPath(cr);
  cairo_new_path(cr);
  out->AppendPlatformPath(outlines);
}

// How far the baseline the element's text sits on lies above the alphabetic one, by its font's
// ascent and descent.
float BaselineOffset(const LSVGStyleState& owner) {
  const int baseline =
      owner.alignmentBaseline != kBaselineAuto ? owner.alignmentBaseline : owner.dominantBaseline;
  if (baseline == kBaselineAuto) return 0;
  double ascent = owner.fontSize * 0.8, descent = owner.fontSize * 0.2;
  LDrawingTextLayout layout(FontOf(owner), 0, ExtrasOf(owner));
  if (layout.IsUsable()) layout.GetFontExtents(&ascent, &descent);
  double offset = 0;
  switch (baseline) {
    case kBaselineBottom:
      offset = -descent;
      break;
    case kBaselineTop:
      offset = ascent;
      break;
    case kBaselineMiddle:
      offset = owner.fontSize * 0.25;  // half an ex, the x height taken as half an em
      break;
    case kBaselineCentral:
      offset = (ascent - descent) / 2;
      break;
    case kBaselineMathematical:
      offset = ascent / 2;
      break;
    case kBaselineHanging:
      offset = ascent * 0.8;
      break;
    default:
      break;
  }
  return std::isfinite(offset) ? float(offset) : 0;
}

}  // namespace

int LSVGReader::TextElement(const LXmlNode& node) {
  LSVGStyleState& s = Top();
  ApplyAttributes(node);
  TakeDecorationColour(s);
  if (!s.display || s.mode == 0) return 0;
  // The text laid out from the state on top: drawn, or collected as outlines.
  float box[4] = {};
  const auto layOut = [&]() {
    LSVGStyleState& top = Top();
    text_ = std::make_unique<TextState>();
    memcpy(text_->box, box, sizeof box);
    text_->penX = top.listX.empty() ? 0 : top.listX.front();
    text_->penY = top.listY.empty() ? 0 : top.listY.front();
    text_->chunkStartX = text_->penX;
    text_->chunkAnchor = top.textAnchor;
    text_->levels.push_back({&top, {}});
    top.inText = true;
    const int walked = WalkTextChildren(node);
    SpreadToTextLength(top, 0);
    EndTextChunk();
    text_.reset();
    return walked;
  };
  if (s.mode == 2 &&
      (!s.clipReference.empty() || !s.maskReference.empty() || MayUsePaintServer(node)))
    MeasureBox([&] { layOut(); }, box);
  memcpy(s.bbox, box, sizeof box);
  if (!s.clipReference.empty() && ApplyClipPath(s.clipReference.c_str(), box) != 0) return 0;
  return layOut();
}

int LSVGReader::WalkTextChildren(const LXmlNode& parent) {
  ++depth_;
  int result = 0;
  for (const LXmlNode* child = parent.children; child && !failed_; child = child->next) {
    if (!child->name) {
      EmitTextContent(child->GetText());
      continue;
    }
    if (strcmp(child->name, "![CDATA[") == 0) {
      EmitTextContent(child->GetText());
      continue;
    }
    const bool span = strcmp(child->name, "tspan") == 0 || strcmp(child->name, "a") == 0 ||
                      strcmp(child->name, "textPath") == 0;
    const bool reference = strcmp(child->name, "tref") == 0;
    if (!span && !reference) continue;
    if (depth_ > kSvgMaxNesting || ++visits_ > visitLimit_) {
      failed_ = true;
      break;
    }
    Push();
    LSVGStyleState& s = Top();
    ApplyAttributes(*child);
    TakeDecorationColour(s);
    if (s.display) {
      text_->levels.push_back({&s, {}});
      const bool onPath = strcmp(child->name, "textPath") == 0 && text_->pathLevel == SIZE_MAX;
      if (onPath) {
        EmitTextContent(nullptr);
        EndTextChunk();
        FollowPath(*child);
      }
      if (span) {
        const size_t firstSpan = text_->chunkSpans.size();
        result = WalkTextChildren(*child);
        if (text_->spanOpen) EmitTextContent(nullptr);
        SpreadToTextLength(s, firstSpan);
      } else if (s.hrefIsLocal) {
        if (const LXmlNode* target = FindId(s.href)) EmitTextContent(target->GetText());
      }
      // The element's spans end with it; its lists stop placing characters.
      if (text_->spanOpen && text_->spanLevel >= text_->levels.size() - 1) EmitTextContent(nullptr);
      if (onPath) {
        text_->pathLevel = SIZE_MAX;
        text_->pathPoints.clear();
        text_->pathLengths.clear();
      }
      text_->levels.pop_back();
      text_->pendingSpaceLevel = std::min(text_->pendingSpaceLevel, text_->levels.size() - 1);
      if (text_->itemLevel >= text_->levels.size()) {
        text_->item = nullptr;
        text_->itemLevel = SIZE_MAX;
      }
      if (text_->layoutLevel >= text_->levels.size()) {
        text_->layout.reset();
        text_->layoutLevel = SIZE_MAX;
      }
    }
    Pop();
    if (result == 1) break;
  }
  --depth_;
  return result;
}

void LSVGReader::EmitTextContent(const char* raw) {
  TextState& t = *text_;
  const LSVGStyleState& inner = *t.levels.back().state;

  // Closes the span being gathered: measures it, places it and moves the pen past it.
  auto closeSpan = [&]() {
    if (!t.spanOpen) return;
    t.spanOpen = false;
    const LSVGStyleState& owner = *t.levels[std::min(t.spanLevel, t.levels.size() - 1)].state;
    if (t.layoutLevel != t.spanLevel || !t.layout) {
      t.layout = std::make_unique<LDrawingTextLayout>(FontOf(owner), 0, ExtrasOf(owner));
      t.layoutLevel = t.spanLevel;
    }
    double width = 0, height = 0;
    if (t.layout->IsUsable()) {
      t.layout->SetText(t.spanText.data(), t.spanText.size());
      t.layout->Measure(&width, &height);
    }
    double ascent = height * 0.8, descent = height * 0.2;
    if (t.layout->IsUsable()) t.layout->GetFontExtents(&ascent, &descent);
    if (owner.mode == 1 && cellBoxes_) {
      // A box is measured by the glyphs' cells: the advance by the font's height.
      if (std::isfinite(width) && width > 0) {
        const float cell[8] = {t.spanX, t.spanY - float(ascent), t.spanX + float(width),
                               t.spanY - float(ascent), t.spanX + float(width),
                               t.spanY + float(descent), t.spanX, t.spanY + float(descent)};
        t.chunkOutlines.AddLines(cell, 4);
        t.chunkOutlines.CloseFigure();
      }
    } else if (owner.mode == 1) {
      if (t.layout->IsUsable())
        AppendLayoutOutlines(t.layout->Get(), t.spanX, t.spanY, t.layout->Baseline(),
                             &t.chunkOutlines);
    } else if (owner.visible && t.layout->IsUsable()) {
      if (t.itemLevel != t.spanLevel || !t.item) {
        auto item = std::make_unique<LDrawingText>();
        item->font = FontOf(owner);
        item->extras = ExtrasOf(owner);
        item->anchor = LDrawingText::kAnchorStart;
        // The style is the owner's: make it the top for the copy.
        Push();
        LSVGStyleState& top = Top();
        top = owner;
        // Paints in box units take the box of the whole text, spans having none of their own.
        CopyStyleToItem(item.get(), t.box);
        const bool attached = AttachClip(item.get());
        Pop();
        if (attached) {
          LDrawingText* added = item.get();
          t.item = AddItem(item.release()) ? added : nullptr;
        } else {
          t.item = nullptr;
        }
        t.itemLevel = t.spanLevel;
      }
      if (t.item) {
        t.item->AppendSpan(t.spanText.c_str(), t.spanX, t.spanY, t.spanRotate);
        t.chunkSpans.push_back(t.item->spans.Last());
      }
    }
    ExtendBounds(t.spanX, t.spanY - float(ascent));
    ExtendBounds(t.spanX + float(width), t.spanY + float(descent));
    t.penX = t.spanX + (std::isfinite(width) ? float(width) : 0);
    t.penY = t.spanY + t.spanShift;
    t.spanText.clear();
  };
  if (!raw) {
    closeSpan();
    return;
  }

  // White space as SVG treats it by default: line breaks go, tabs become blanks, runs of blanks
  // become one, and leading and trailing blanks of the whole text go. A blank held back belongs
  // to the element it stood in: it ends that element's chunk and takes that element's position.
  std::string content;
  const bool preserve = inner.preserveSpace;
  const size_t level = t.levels.size() - 1;
  for (const char* p = raw; *p; ++p) {
    char c = *p;
    if (preserve) {
      // Kept as they are, each line break and tab a blank.
      if (c == '\r' && p[1] == '\n') continue;
      content += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
      t.atStart = false;
      continue;
    }
    if (c == '\n' || c == '\r') continue;
    if (c == ' ' || c == '\t') {
      if (!t.atStart && !t.pendingSpace) {
        t.pendingSpace = true;
        t.pendingSpaceLevel = level;
      }
      continue;
    }
    if (t.pendingSpace) {
      t.pendingSpace = false;
      if (t.pendingSpaceLevel < level && !(t.pathLevel != SIZE_MAX && level >= t.pathLevel)) {
        if (!content.empty()) PlaceTextContent(content, level);
        content.clear();
        PlaceTextContent(" ", t.pendingSpaceLevel);
      } else {
        content += ' ';
      }
    }
    content += c;
    t.atStart = false;
  }
  if (content.empty()) return;

  if (t.pathLevel != SIZE_MAX && level >= t.pathLevel) {
    PlaceOnPath(content);
    return;
  }
  PlaceTextContent(content, level);
}

namespace {

// Bytes of the UTF-8 character that starts at text[i].
size_t CharacterLength(const std::string& text, size_t i) {
  size_t length = 1;
  while (i + length < text.size() &&
         (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

}  // namespace

void LSVGReader::PlaceTextContent(const std::string& content, size_t level) {
  TextState& t = *text_;
  const LSVGStyleState& inner = *t.levels[level].state;
  // Position lists count characters: the n-th value of an element's list places the n-th
  // character inside it, whichever element the character stands in. The innermost element with
  // a value for a character places it. A run of at most 259 bytes goes on from there up to the
  // next character that a value places; a rotation turns each character alone.
  static std::vector<float> LSVGStyleState::* const kLists[4] = {
      &LSVGStyleState::listX, &LSVGStyleState::listY, &LSVGStyleState::listDx,
      &LSVGStyleState::listDy};
  auto placesNext = [&]() {
    for (size_t k = 0; k <= level; ++k) {
      const LSVGStyleState& ls = *t.levels[k].state;
      for (int list = 0; list < 4; ++list) {
        if ((ls.*kLists[list]).size() > t.levels[k].consumed[list]) return true;
      }
    }
    return false;
  };
  // Characters turned, or spread to a text length, stand alone.
  bool turned = false;
  for (size_t k = 0; k <= level; ++k) {
    const LSVGStyleState& ls = *t.levels[k].state;
    turned = turned || !ls.listRotate.empty() || ls.textLength >= 0;
  }
  auto consume = [&](size_t from, size_t to) {
    uint64_t characters = 0;
    for (size_t k = from; k < to; ++k)
      characters += (static_cast<unsigned char>(content[k]) & 0xC0) != 0x80;
    for (size_t k = 0; k <= level; ++k) {
      for (uint64_t& consumed : t.levels[k].consumed) consumed += characters;
    }
  };
  for (size_t i = 0; i < content.size();) {
    float values[4] = {};
    bool has[4] = {};
    for (int list = 0; list < 4; ++list) {
      for (size_t k = level + 1; k-- > 0;) {
        const std::vector<float>& v = t.levels[k].state->*kLists[list];
        if (v.size() > t.levels[k].consumed[list]) {
          values[list] = v[t.levels[k].consumed[list]];
          has[list] = true;
          break;
        }
      }
    }
    // A rotation list's last value turns the characters after it too.
    float rotate = 0;
    for (size_t k = level + 1; k-- > 0;) {
      const std::vector<float>& v = t.levels[k].state->listRotate;
      if (!v.empty()) {
        rotate = v[std::min<uint64_t>(t.levels[k].consumed[4], v.size() - 1)];
        break;
      }
    }
    size_t length = CharacterLength(content, i);
    consume(i, i + length);
    if (!turned && !placesNext()) {
      size_t end = i + std::min<size_t>(259, content.size() - i);
      while (end > i + length && end < content.size() &&
             (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80) {
        --end;
      }
      consume(i + length, end);
      length = end - i;
    }
    EmitTextContent(nullptr);
    if (has[0] || has[1]) {
      // A new chunk begins: the last one takes its anchor.
      EndTextChunk();
      if (has[0]) t.penX = values[0];
      if (has[1]) t.penY = values[1];
      t.chunkStartX = t.penX;
      t.chunkAnchor = inner.textAnchor;
    }
    t.spanOpen = true;
    t.spanLevel = level;
    // Spans are raised by their own shifts and those of the spans around them; the text
    // element's own is none, being no span.
    float shift = 0;
    for (size_t k = 1; k <= level; ++k) {
      const LSVGStyleState& ls = *t.levels[k].state;
      shift += ls.baselineShift + ls.baselineShiftEm * ls.fontSize;
    }
    shift -= BaselineOffset(*t.levels[level].state);
    if (!std::isfinite(shift)) shift = 0;
    t.spanX = t.penX + values[2];
    t.spanShift = shift;
    t.spanY = t.penY + values[3] - shift;
    t.spanRotate = std::isfinite(rotate) ? rotate : 0;
    t.spanText.assign(content, i, length);
    EmitTextContent(nullptr);
    i += length;
  }
}

void LSVGReader::EndTextChunk() {
  if (!text_) return;
  TextState& t = *text_;
  EmitTextContent(nullptr);
  const float advance = t.penX - t.chunkStartX;
  float shift = 0;
  if (t.chunkAnchor == 1) shift = -advance / 2;
  if (t.chunkAnchor == 2) shift = -advance;
  if (shift != 0 && std::isfinite(shift)) {
    for (LDrawingTextSpan* span : t.chunkSpans) span->x += shift;
    t.chunkOutlines.Translate(shift, 0);
  }
  if (!t.chunkOutlines.IsEmpty()) {
    AddCollected(t.chunkOutlines);
    t.chunkOutlines.Clear();
  }
  t.chunkSpans.clear();
  t.chunkStartX = t.penX;
}

void LSVGReader::SpreadToTextLength(const LSVGStyleState& s, size_t firstSpan) {
  TextState& t = *text_;
  // The element's characters are moved apart (or together) by equal steps so that its text
  // advances by the length asked; its characters stand alone for this. Where a new chunk began
  // inside the element the chunk's own placement stands.
  if (s.textLength < 0 || firstSpan >= t.chunkSpans.size()) return;
  const size_t n = t.chunkSpans.size() - firstSpan;
  const float start = t.chunkSpans[firstSpan]->x;
  const float advance = t.penX - start;
  if (!(advance > 0) || !std::isfinite(advance)) return;
  if (s.lengthAdjustGlyphs) {
    // Places and glyphs alike are stretched along the line from the text's start.
    const float factor = s.textLength / advance;
    if (!std::isfinite(factor) || !(factor > 0)) return;
    for (size_t k = 0; k < n; ++k) {
      LDrawingTextSpan* span = t.chunkSpans[firstSpan + k];
      span->x = start + (span->x - start) * factor;
      span->scaleX *= factor;
    }
    t.penX = start + s.textLength;
    return;
  }
  if (n < 2) return;
  const float step = (s.textLength - advance) / float(n - 1);
  if (!std::isfinite(step)) return;
  for (size_t k = 1; k < n; ++k) t.chunkSpans[firstSpan + k]->x += step * float(k);
  t.penX = start + s.textLength;
}

void LSVGReader::FollowPath(const LXmlNode& textPath) {
  TextState& t = *text_;
  // The content belongs to the path even when there is none: without one it is not drawn.
  t.pathLevel = t.levels.size() - 1;
  t.pathPoints.clear();
  t.pathLengths.clear();
  const LSVGStyleState& s = Top();
  // The path's own data comes before a reference to a path element; the element's transform
  // acts on its outline within the text's space.
  // A path attribute in error gives way to the reference.
  LDrawingPath own, referenced;
  LDrawingPath* path = &own;
  float savedBounds[4];
  memcpy(savedBounds, bounds_, sizeof savedBounds);
  const char* data = textPath.GetAttribute("path", nullptr);
  const LXmlNode* target = nullptr;
  if (!data || !ParsePathData(data, &own, nullptr) || own.commands.IsEmpty()) {
    target = s.hrefIsLocal ? FindId(s.href) : nullptr;
    if (target && strcmp(target->name, "path") == 0) {
      ParsePathData(target->GetAttribute("d", ""), &referenced, nullptr);
      path = &referenced;
    } else {
      target = nullptr;
      path = nullptr;
    }
  }
  memcpy(bounds_, savedBounds, sizeof savedBounds);
  if (!path) return;
  // The path's outline in the text's space, flattened into a polyline.
  LGuiPath outline;
  BuildPathFromCommands(path, &outline);
  float pathTransform[16];
  const char* transform = target ? target->GetAttribute("transform", nullptr) : nullptr;
  if (transform && ParseTransformList(transform, pathTransform)) outline.Transform(pathTransform);
  auto platform = outline.GetCGPath();
  if (!platform) return;
  cairo_t* cr = GetThreadScratchContext();
  platform->AppendTo(cr);
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  cairo_new_path(cr);
  double length = 0;
  if (flat->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
      const cairo_path_data_t* d = &flat->data[i];
      if (d->header.type != CAIRO_PATH_MOVE_TO && d->header.type != CAIRO_PATH_LINE_TO) continue;
      const float x = float(d[1].point.x), y = float(d[1].point.y);
      // A move starts no new stretch here: text runs along the figures one after the other.
      if (!t.pathPoints.empty() && d->header.type == CAIRO_PATH_LINE_TO) {
        const float px = t.pathPoints[t.pathPoints.size() - 2], py = t.pathPoints.back();
        length += std::hypot(double(x - px), double(y - py));
      }
      t.pathPoints.push_back(x);
      t.pathPoints.push_back(y);
      t.pathLengths.push_back(length);
    }
  }
  cairo_path_destroy(flat);
  if (t.pathLengths.size() < 2) {
    t.pathPoints.clear();
    t.pathLengths.clear();
    return;
  }
  float offset = 0;
  if (const char* start = textPath.GetAttribute("startOffset", nullptr)) {
    bool present, percent;
    ParseLength(start, &offset, &present, &percent, 0.01f);
    if (!present) offset = 0;
    if (percent) offset = float(offset * length);
  }
  t.pathDistance = std::isfinite(offset) ? offset : 0;
}

void LSVGReader::PlaceOnPath(const std::string& content) {
  TextState& t = *text_;
  if (t.pathLengths.size() < 2) return;
  const size_t level = t.levels.size() - 1;
  const LSVGStyleState& owner = *t.levels[level].state;
  LDrawingTextLayout layout(FontOf(owner), 0, ExtrasOf(owner));
  if (!layout.IsUsable()) return;
  const double total = t.pathLengths.back();
  size_t segment = 1;
  for (size_t i = 0; i < content.size();) {
    size_t length = 1;
    while (i + length < content.size() &&
           (static_cast<unsigned char>(content[i + length]) & 0xC0) == 0x80) {
      ++length;
    }
    layout.SetText(content.data() + i, length);
    double width = 0;
    layout.Measure(&width, nullptr);
    // Each character stands at the point of the path under its middle, turned along it.
    const double middle = t.pathDistance + width / 2;
    t.pathDistance += width;
    if (middle >= 0 && middle <= total) {
      while (segment + 1 < t.pathLengths.size() && t.pathLengths[segment] < middle) ++segment;
      while (segment > 1 && t.pathLengths[segment - 1] > middle) --segment;
      const double from = t.pathLengths[segment - 1], to = t.pathLengths[segment];
      const float* a = &t.pathPoints[2 * (segment - 1)];
      const float* b = &t.pathPoints[2 * segment];
      const double run = to - from;
      const double f = run > 0 ? (middle - from) / run : 0;
      const double ux = run > 0 ? (b[0] - a[0]) / run : 1, uy = run > 0 ? (b[1] - a[1]) / run : 0;
      const double px = a[0] + (b[0] - a[0]) * f, py = a[1] + (b[1] - a[1]) * f;
      t.spanOpen = true;
      t.spanLevel = level;
      t.spanX = float(px - ux * width / 2);
      t.spanY = float(py - uy * width / 2);
      t.spanRotate = float(std::atan2(uy, ux) * 57.2957795131);
      t.spanText.assign(content, i, length);
      const float penX = t.penX, penY = t.penY;
      EmitTextContent(nullptr);
      t.penX = penX, t.penY = penY;
    }
    i += length;
  }
}
