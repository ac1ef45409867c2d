/*
 * Lays out one text with pango, trims it to a rectangle, and measures it or draws it through
 * cairo. An operation sets the paint data, text and rectangle first and the format last, because
 * SetFormat already trims and measures with them. Pango only breaks and ellipsizes the lines;
 * their alignment and the choice of lines that fit are worked out here from the list CollectLines
 * makes. Text, rectangle, format and layout stay in the engine between calls, so one operation has
 * to end before the next one starts.
 */
#include "graphics/paint/LCocoaTextManagerImpl.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/appkit/AKTextEngine.h"
#include "graphics/paint/LPaintContext.h"

namespace {

// Widths and heights from here on are "no limit"; pango counts in 1/1024 units within an int.
constexpr double kUnlimited = 1.0e6;

// Marks count as letters, so a combining accent does not split a word when TrimText looks for its
// start.
bool IsLetter(gunichar c) { return g_unichar_isalpha(c) || g_unichar_ismark(c); }

}  // namespace

LCocoaTextManagerImpl::LCocoaTextManagerImpl(LPaintContext* paintData)
    : layout_(CreateThreadLayout()), ppd_(paintData) {
  pango_layout_set_auto_dir(layout_, FALSE);
  // Pango keeps its lines at the left because AlignmentOffset adds the shift; aligning in both
  // places would move a line twice.
  pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
}

LCocoaTextManagerImpl::~LCocoaTextManagerImpl() { g_object_unref(layout_); }

LCocoaTextManagerImpl* LCocoaTextManagerImpl::SharedTextManager() {
  // Lives for the whole process.
  static LCocoaTextManagerImpl* shared = new LCocoaTextManagerImpl();
  // All callers get the same object and overwrite each other's text and format. It is not theirs
  // to delete.
  return shared;
}

// Null counts as empty text. Bytes that are not UTF-8 are replaced, so text_ can differ from the
// input in content and length.
void LCocoaTextManagerImpl::SetText(const char* text) {
  text_ = text ? text : "";
  if (!g_utf8_validate(text_.data(), gssize(text_.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(text_.data(), gssize(text_.size()));
    text_ = valid;
    g_free(valid);
  }
  // The layout must hold exactly the bytes of text_, since the line indices pango reports are used
  // as offsets into text_.
  pango_layout_set_text(layout_, text_.data(), int(text_.size()));
}

void LCocoaTextManagerImpl::SetBoundingRect(double x, double y, double width, double height) {
  originX_ = x;
  originY_ = y;
  containerWidth_ = width;
  containerHeight_ = height;
}

// Brings the layout's font and decorations in line with the paint context; without a context the
// layout keeps what it has.
void LCocoaTextManagerImpl::UpdateFont() {
  if (!ppd_) return;
  if (const PangoFontDescription* d = ppd_->font.GetDescription()) {
    pango_layout_set_font_description(layout_, d);  // a no-op for an equal description
  }
  // Bit 0 is underline and bit 1 strike-out, so both together give 3. The field starts at -1,
  // which no combination equals, so the first call always sets the list, including the hyphen
  // rule.
  int decorations = (ppd_->font.IsUnderline() ? 1 : 0) | (ppd_->font.IsStrikeOut() ? 2 : 0);
  // Setting attributes always lays the text out again, so only changes are applied.
  if (decorations == appliedDecorations_) return;
  appliedDecorations_ = decorations;
  PangoAttrList* attrs = pango_attr_list_new();
  // Words broken for want of room are not hyphenated.
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  if (decorations & 1)
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (decorations & 2) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout_, attrs);
  // The layout holds its own reference to the list, so the one from the creation is given up here.
  pango_attr_list_unref(attrs);
}

void LCocoaTextManagerImpl::ApplyParagraph() {
  bool limited = containerWidth_ > 0 && containerWidth_ < kUnlimited;
  // Pango reads -1 as no width limit. A width just under 1.0e6 becomes about 1.024e9 units, which
  // still fits an int; a tiny one such as 0.0005 would truncate to 0 and is raised to 1.
  int width = limited ? std::max(1, int(containerWidth_ * PANGO_SCALE)) : -1;
  switch (lineBreak_) {
    case kWordWrap:
    case kCharWrap:
      pango_layout_set_width(layout_, width);
      // Word wrapping still breaks inside a word that is wider than the whole line.
      pango_layout_set_wrap(layout_,
                            lineBreak_ == kWordWrap ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_CHAR);
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
      break;
    case kClip:
      // Without a width each paragraph stays on one line; Draw cuts off the excess with a clip.
      pango_layout_set_width(layout_, -1);
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
      break;
    case kTruncateTail:
      pango_layout_set_width(layout_, width);
      // Ellipsizing needs a width to work against, so it is switched off when there is no limit.
      pango_layout_set_ellipsize(layout_, limited ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
      break;
  }
}

// Converts pango's lines to plain units. The line pointers belong to the layout and hold only
// until its text, font or width changes, so collect again after any such change. Even an empty
// text gives one line.
void LCocoaTextManagerImpl::CollectLines(std::vector<Line>* lines) const {
  lines->clear();
  PangoLayoutIter* iter = pango_layout_get_iter(layout_);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle rect, logical;
    // These extents are relative to the whole layout and give the vertical position; the ones
    // below are relative to the line itself and give its width.
    pango_layout_iter_get_line_extents(iter, nullptr, &rect);
    pango_layout_line_get_extents(line, nullptr, &logical);
    Line info;
    info.line = line;
    info.top = double(rect.y) / PANGO_SCALE;
    info.bottom = double(rect.y + rect.height) / PANGO_SCALE;
    info.baseline = double(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    info.x = double(logical.x) / PANGO_SCALE;
    info.width = double(logical.width) / PANGO_SCALE;
    info.startIndex = line->start_index;
    info.length = line->length;
    lines->push_back(info);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

// Only lines that fit entirely into the rectangle's height are laid out there.
bool LCocoaTextManagerImpl::Fits(const Line& line) const {
  // The small tolerance keeps rounding from dropping a line that just fits: a bottom of 30.0005
  // passes in a height of 30.
  return containerHeight_ >= kUnlimited || line.bottom <= containerHeight_ + 1e-3;
}

// Gives the shift of a line from the left edge. In a width of 200 a line of 120 moves by 40 when
// centred and by 80 at the right; a line wider than the room gets a negative shift. Without a
// width limit the block's width serves as the room.
double LCocoaTextManagerImpl::AlignmentOffset(double lineWidth, double blockWidth) const {
  double room =
      (containerWidth_ > 0 && containerWidth_ < kUnlimited ? containerWidth_ : blockWidth);
  if (alignment_ == LDrawTextFormat::kAlignCentre) return (room - lineWidth) * 0.5;
  if (alignment_ == LDrawTextFormat::kAlignRight) return room - lineWidth;
  return 0;
}

double LCocoaTextManagerImpl::DefaultLineHeight() const {
  const PangoFontDescription* d = pango_layout_get_font_description(layout_);
  PangoFontMetrics* metrics =
      pango_context_get_metrics(pango_layout_get_context(layout_), d, nullptr);
  double height = double(pango_font_metrics_get_height(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  return height;
}

// Applies font and paragraph settings first, so it measures the current state. The height is the
// bottom of the last line that fits, and both sizes are 0 when not even the first does. Either
// pointer may be null.
void LCocoaTextManagerImpl::Measure(double* width, double* height) {
  UpdateFont();
  ApplyParagraph();
  std::vector<Line> lines;
  CollectLines(&lines);
  double w = 0, h = 0;
  int fitting = 0;
  for (const Line& line : lines) {
    if (!Fits(line)) break;
    w = std::max(w, line.width);
    h = line.bottom;
    ++fitting;
  }
  const PangoFontDescription* d = pango_layout_get_font_description(layout_);
  double points = d ? double(pango_font_description_get_size(d)) / PANGO_SCALE : 0;
  // Fonts below one point get a height computed from the size: three lines at 0.5 points give 3 *
  // 0.5 + 4 * 0 = 1.5.
  if (h < 1 && points < 1 && !text_.empty() && fitting > 0) {
    h = fitting * points + (fitting + 1) * std::floor(points / 3);
  }
  if (width) *width = w;
  if (height) *height = h;
}

// Needs text, rectangle and paint data in place, as it may shorten the text and computes the
// vertical offset from the resulting height. A null format means the defaults.
void LCocoaTextManagerImpl::SetFormat(const LDrawTextFormat* format) {
  LDrawTextFormat f = format ? *format : LDrawTextFormat();
  alignment_ = f.horizontalAlignment;
  if (f.wordWrap) {
    // The layout has no line-break mode of its own for the last line that fits, so trimming is
    // done on the text itself.
    lineBreak_ = kWordWrap;
    // TrimText reads the lines of the layout, so font and width have to be applied before it runs.
    UpdateFont();
    ApplyParagraph();
    TrimText(f.trimming);
  } else if (f.trimming == LDrawTextFormat::kTrimCharacter ||
             f.trimming == LDrawTextFormat::kTrimWord) {
    lineBreak_ = kClip;
  } else if (f.trimming == LDrawTextFormat::kTrimEllipsis) {
    lineBreak_ = kTruncateTail;
  }
  // No trimming on one line keeps the line breaking the previous text left.
  double h = 0;
  // Measured after trimming, so that the vertical alignment works with the lines that remain.
  Measure(nullptr, &h);
  // Only tiny fonts have lines under one unit; the metrics are not asked for otherwise.
  const PangoFontDescription* d = pango_layout_get_font_description(layout_);
  bool tiny = d && pango_font_description_get_size(d) < 4 * PANGO_SCALE;
  originOffset_ = tiny && DefaultLineHeight() < 1 ? h : 0;
  // A box without a height limit has no bottom or middle to align to. In a height of 100, a text
  // of 40 starts at 60 for bottom and at 30 for middle.
  if (containerHeight_ < kUnlimited) {
    if (f.verticalAlignment == LDrawTextFormat::kAlignBottom) originOffset_ += containerHeight_ - h;
    if (f.verticalAlignment == LDrawTextFormat::kAlignMiddle) {
      originOffset_ += (containerHeight_ - h) * 0.5;
    }
  }
}

// Finds the last character inside the rectangle and shortens the text behind it according to the
// mode; other modes leave the text alone.
void LCocoaTextManagerImpl::TrimText(int mode) {
  if (mode < LDrawTextFormat::kTrimCharacter || mode > LDrawTextFormat::kTrimEllipsis) return;
  std::vector<Line> lines;
  CollectLines(&lines);
  // Character starts, and for each whether it lies inside the rectangle.
  std::vector<int> starts;
  // Runs parallel to starts: entry i of both describes character i, whatever its length in bytes.
  std::vector<bool> inside;
  size_t lineIndex = 0;
  for (const char* p = text_.c_str(); *p; p = g_utf8_next_char(p)) {
    int index = int(p - text_.c_str());
    while (lineIndex + 1 < lines.size() && index >= lines[lineIndex + 1].startIndex) ++lineIndex;
    const Line& line = lines[lineIndex];
    int x = 0;
    // A line break lies beyond the length of its line, so its index is pulled back to the line's
    // end.
    int at = std::min(index, line.startIndex + line.length);
    pango_layout_line_index_to_x(line.line, at, FALSE, &x);
    double left = double(x) / PANGO_SCALE + AlignmentOffset(line.width, line.width);
    // The left edge decides, so a character that is only partly inside still counts as visible.
    bool visible = Fits(line) && (containerWidth_ >= kUnlimited || left < containerWidth_);
    starts.push_back(index);
    inside.push_back(visible);
  }
  int last = -1;
  for (int i = int(inside.size()) - 1; i >= 0; --i) {
    if (inside[i]) {
      last = i;
      break;
    }
  }
  // Empty text also returns here, with -1 on both sides. Past this point character last + 1
  // exists, which the word mode relies on.
  if (last == int(inside.size()) - 1) return;  // nothing overflows

  auto charAt = [&](int i) { return g_utf8_get_char(text_.c_str() + starts[i]); };
  auto prefix = [&](int chars) {
    return chars <= 0                    ? std::string()
           : chars >= int(starts.size()) ? text_
                                         : text_.substr(0, starts[chars]);
  };
  std::string trimmed;
  if (mode == LDrawTextFormat::kTrimEllipsis) {
    // With character 9 the last visible one, six characters and the dots remain; with character 2
    // only the dots do.
    int cut = last;  // one character to spare for the wider dots
    trimmed = cut < 3 ? std::string("...") : prefix(cut - 3) + "...";
  } else {
    // The last visible character stays.
    int keep = last + 1;
    // In "Hello world" cut after "wo", the next character is a letter, so keep goes back from 8 to
    // 6 and leaves "Hello " with its space. If the first word is cut, nothing stays.
    if (mode == LDrawTextFormat::kTrimWord && IsLetter(charAt(last + 1))) {
      // The overflow cuts a word: it goes as a whole.
      while (keep > 0 && IsLetter(charAt(keep - 1))) --keep;
    }
    trimmed = prefix(keep);
  }
  // This lays the text out anew, so the lines collected above must not be used afterwards.
  SetText(trimmed.c_str());
}

void LCocoaTextManagerImpl::Draw() {
  if (!ppd_) return;
  UpdateFont();
  ApplyParagraph();
  cairo_t* cr = ppd_->DrawableContext();
  if (!cr || text_.empty()) return;
  std::vector<Line> lines;
  CollectLines(&lines);
  // The width of all lines, including those that do not fit, is the room for alignment when the
  // rectangle has no width limit.
  double blockWidth = 0;
  for (const Line& line : lines) blockWidth = std::max(blockWidth, line.width);

  cairo_save(cr);
  // The current path is not part of what cairo_save keeps, so one left by earlier drawing would
  // otherwise join the clip or the text outline.
  cairo_new_path(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);  // text is always smooth
  if (lineBreak_ == kClip && containerWidth_ < kUnlimited) {
    double h = containerHeight_ < kUnlimited ? containerHeight_ : kUnlimited;
    cairo_rectangle(cr, originX_, originY_, containerWidth_, h);
    cairo_clip(cr);
  }
  const LGuiColorAlpha& color = ppd_->textColor;
  const LGuiColorAlpha& outline = ppd_->outlineColor;
  // A width of 5 at 20 points gives a stroke of 1 unit; the sign does not matter.
  double strokeWidth = std::fabs(ppd_->outlineWidth) * ppd_->font.GetPointSize() / 100.0;
  for (const Line& line : lines) {
    if (!Fits(line)) break;
    double x = originX_ + AlignmentOffset(line.width, blockWidth);
    double y = originY_ + originOffset_ + line.baseline;
    cairo_move_to(cr, x, y);
    if (ppd_->textOutline) {
      // Filled, then outlined: the outline width is a percentage of the font size.
      pango_cairo_layout_line_path(cr, line.line);
      // Overlapping contours of a glyph stay filled whatever rule earlier drawing left.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_set_source_rgba(cr, color.RedComponent(), color.GreenComponent(), color.BlueComponent(),
                            color.AlphaComponent());
      // The path is kept for the stroke that follows; cairo_stroke then clears it, so the next
      // line starts with an empty one.
      cairo_fill_preserve(cr);
      cairo_set_source_rgba(cr, outline.RedComponent(), outline.GreenComponent(),
                            outline.BlueComponent(), outline.AlphaComponent());
      cairo_set_line_width(cr, strokeWidth);
      // Dashes left by earlier drawing would break up the outline.
      cairo_set_dash(cr, nullptr, 0, 0);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      cairo_stroke(cr);
    } else {
      cairo_set_source_rgba(cr, color.RedComponent(), color.GreenComponent(), color.BlueComponent(),
                            color.AlphaComponent());
      pango_cairo_show_layout_line(cr, line.line);
    }
  }
  cairo_restore(cr);
}

void LCocoaTextManagerImpl::MeasureText(const char* text, LPaintContext* paintData,
                                        const LDrawTextFormat* format, double left, double top,
                                        double right, double bottom, double* width,
                                        double* height) {
  SetPaintData(paintData);
  SetText(text);
  double w = right - left, h = bottom - top;
  // Written as a negation so that a NaN size also counts as empty. An empty box is measured
  // without limits, since its numbers are far above kUnlimited.
  if (!(w > 0) || !(h > 0)) {
    SetBoundingRect(0, 0, 1.7976931348623157e308, 1.7976931348623157e308);
  } else {
    SetBoundingRect(left, top, w, h);
  }
  SetFormat(format);
  Measure(width, height);
}

double LCocoaTextManagerImpl::DrawText(const char* text, LPaintContext* paintData,
                                       const LDrawTextFormat* format, double left, double top,
                                       double right, double bottom, bool transparent) {
  SetPaintData(paintData);
  SetText(text);
  // The box is taken as it is, unlike in MeasureText: with a height of 0 no line of ordinary
  // height fits, so nothing is drawn and 0 is returned.
  SetBoundingRect(left, top, right - left, bottom - top);
  SetFormat(format);
  SetTransparentBackground(transparent);
  Draw();
  double height = 0;
  // The height is that of the text alone, without the offset from vertical alignment.
  Measure(nullptr, &height);
  return height;
}
