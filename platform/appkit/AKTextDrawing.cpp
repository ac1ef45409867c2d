/*
 * Turns a text and a style into a pango layout, finds its place in a rectangle and paints it with
 * cairo. AKTextLayoutCache::Get is the centre: it compares the request with the inputs it
 * remembers and runs Configure only when they differ. GetSize, Draw and CharacterRect all go
 * through it, and the one-off functions do the same with a temporary cache. Draw and CharacterRect
 * choose the width and origin by the same rules, which keeps reported character positions in line
 * with what is painted.
 */
#include "platform/appkit/AKTextDrawing.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/appkit/AKTextEngine.h"

namespace {

// The layout is reused for different texts, so each property is set on every call, defaults
// included; one left out would carry over from the previous text.
void Configure(PangoLayout* layout, const std::string& text, const AKTextStyle& style,
               double width) {
  pango_layout_set_font_description(layout, style.font.GetDescription());
  // An offset outside the text, -1 included, means no mnemonic.
  const bool mnemonic = style.underlinedByte >= 0 && size_t(style.underlinedByte) < text.size();
  if (style.underline || style.strikethrough || mnemonic) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (style.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (mnemonic) {
      PangoAttribute* line = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
      const char* start = text.c_str() + style.underlinedByte;
      line->start_index = guint(style.underlinedByte);
      // Pango ranges are in bytes, so the end is where the next UTF-8 character starts: a two-byte
      // character at byte 3 gives the range 3 to 5.
      line->end_index = guint(g_utf8_next_char(start) - text.c_str());
      pango_attr_list_insert(attrs, line);
    }
    if (style.strikethrough) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list, so the one from creation is given back.
    pango_attr_list_unref(attrs);
  } else {
    pango_layout_set_attributes(layout, nullptr);
  }
  PangoAlignment align = PANGO_ALIGN_LEFT;
  if (style.alignment == kAKTextAlignmentRight) align = PANGO_ALIGN_RIGHT;
  if (style.alignment == kAKTextAlignmentCenter) align = PANGO_ALIGN_CENTER;
  pango_layout_set_alignment(layout, align);
  pango_layout_set_justify(layout, style.alignment == kAKTextAlignmentJustified);
  // Pango counts in units of 1/1024: a width of 100 becomes 102400, and -1 stands for no limit.
  pango_layout_set_width(layout, width > 0 ? int(width * PANGO_SCALE) : -1);
  PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
  if (width > 0) {
    switch (style.lineBreakMode) {
      case kAKLineBreakByTruncatingHead: ellipsize = PANGO_ELLIPSIZE_START; break;
      case kAKLineBreakByTruncatingTail: ellipsize = PANGO_ELLIPSIZE_END; break;
      case kAKLineBreakByTruncatingMiddle: ellipsize = PANGO_ELLIPSIZE_MIDDLE; break;
      default: break;
    }
  }
  pango_layout_set_ellipsize(layout, ellipsize);
  // Truncation wins over wrapping: a style asking for both, with a width above 0, takes the other
  // branch and keeps its ellipsis.
  if (style.wraps && ellipsize == PANGO_ELLIPSIZE_NONE) {
    pango_layout_set_wrap(layout, style.lineBreakMode == kAKLineBreakByCharWrapping
                                      ? PANGO_WRAP_CHAR
                                      : PANGO_WRAP_WORD_CHAR);
    pango_layout_set_single_paragraph_mode(layout, FALSE);
  } else {
    // One line: without truncation a width would wrap it, so the line stays unlimited and is
    // aligned by hand when drawn.
    if (ellipsize == PANGO_ELLIPSIZE_NONE && !style.wraps) pango_layout_set_width(layout, -1);
    // In single paragraph mode line breaks in the text do not start new lines, so an unwrapped
    // text stays on one line.
    pango_layout_set_single_paragraph_mode(layout, !style.wraps);
  }
  pango_layout_set_text(layout, text.data(), int(text.size()));
}

// Where a layout's top-left corner goes in the rectangle.
AKPoint LayoutOrigin(PangoLayout* layout, const AKTextStyle& style, const AKRect& rect, double layoutWidth) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double h = logical.height / double(PANGO_SCALE);
  double y = rect.MinY();
  // Text taller than the rectangle gets a negative offset: 20 high in 16 moves up by 2, and
  // Paint's clip then cuts both ends equally.
  if (style.verticalAlignment == kAKVerticalCenter) y += (rect.Height() - h) / 2;
  if (style.verticalAlignment == kAKVerticalBottom) y += rect.Height() - h;
  double x = rect.MinX();
  // A layout with a width was already aligned by pango inside it, so x stays at the left edge;
  // shifting it here would align it twice.
  if (layoutWidth <= 0) {
    // Unlimited layouts align by hand inside the rectangle.
    double w = (logical.x + logical.width) / double(PANGO_SCALE);
    if (style.alignment == kAKTextAlignmentRight) x += rect.Width() - w;
    if (style.alignment == kAKTextAlignmentCenter) x += (rect.Width() - w) / 2;
  }
  return {x, y};
}

void Paint(cairo_t* cr, PangoLayout* layout, const AKTextStyle& style, const AKRect& rect,
           double layoutWidth) {
  const AKPoint origin = LayoutOrigin(layout, style, rect, layoutWidth);
  const double x = origin.x, y = origin.y;
  // The clip and the colour are confined to this save and restore, so the caller's drawing state
  // comes back unchanged.
  cairo_save(cr);
  cairo_rectangle(cr, rect.MinX(), rect.MinY(), rect.Width(), rect.Height());
  cairo_clip(cr);
  AKSetSourceColor(cr, style.color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

}  // namespace

AKTextLayoutCache::~AKTextLayoutCache() { Clear(); }

// The null layout_ makes the next Get configure a new one whatever the remembered inputs say, so
// the cache can be used again afterwards.
void AKTextLayoutCache::Clear() {
  if (layout_) g_object_unref(layout_);
  layout_ = nullptr;
  width_ = -2;
}

PangoLayout* AKTextLayoutCache::Get(const std::string& text, const AKTextStyle& style,
                                    double width) {
  // Colour and vertical alignment are left out of the comparison because they act only at painting
  // time; changing them needs no new shaping. Any new style field that Configure reads has to be
  // compared here and stored below, or a stale layout would be returned.
  if (layout_ && text == text_ && style.font == font_ && width == width_ &&
      style.alignment == alignment_ && style.lineBreakMode == lineBreak_ && style.wraps == wraps_ &&
      style.underline == underline_ && style.strikethrough == strike_ &&
      style.underlinedByte == underlinedByte_) {
    // The cache keeps ownership: callers must not unref the layout, and a later Get with other
    // inputs changes this same object.
    return layout_;
  }
  if (!layout_) layout_ = CreateThreadLayout();
  Configure(layout_, text, style, width);
  text_ = text;
  font_ = style.font;
  width_ = width;
  alignment_ = style.alignment;
  lineBreak_ = style.lineBreakMode;
  wraps_ = style.wraps;
  underline_ = style.underline;
  strike_ = style.strikethrough;
  underlinedByte_ = style.underlinedByte;
  return layout_;
}

AKSize AKTextLayoutCache::GetSize(const std::string& text, const AKTextStyle& style,
                                  double width) {
  // Empty text measures 0 x 0, whereas pango would report the height of a line.
  if (text.empty()) return {};
  PangoRectangle logical;
  pango_layout_get_extents(Get(text, style, width), nullptr, &logical);
  return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

void AKTextLayoutCache::Draw(cairo_t* cr, const std::string& text, const AKTextStyle& style,
                             const AKRect& rect) {
  if (text.empty() || rect.IsEmpty()) return;
  // A plain left-aligned, clipped line is laid out without a width, so resizing its rectangle does
  // not change the cache's inputs and costs no shaping.
  bool limited = style.wraps || style.lineBreakMode >= kAKLineBreakByTruncatingHead ||
                 style.alignment != kAKTextAlignmentLeft;
  double width = limited ? rect.Width() : 0;
  PangoLayout* layout = Get(text, style, width);
  // The layout itself is asked because Configure may have dropped the width: a centred clipped
  // line passes 100 to Get but ends up unlimited, and then needs the alignment by hand that 0
  // selects.
  Paint(cr, layout, style, rect, pango_layout_get_width(layout) > 0 ? width : 0);
}

// The same layout as Draw's, asked where a character lies.
AKRect AKTextLayoutCache::CharacterRect(const std::string& text, const AKTextStyle& style, const AKRect& rect,
                                        size_t byte) {
  if (text.empty() || byte >= text.size()) return {};
  // This choice has to stay the same as in Draw, or the rectangle would describe another layout
  // than the painted one.
  bool limited = style.wraps || style.lineBreakMode >= kAKLineBreakByTruncatingHead ||
                 style.alignment != kAKTextAlignmentLeft;
  double width = limited ? rect.Width() : 0;
  PangoLayout* layout = Get(text, style, width);
  const AKPoint origin = LayoutOrigin(layout, style, rect, pango_layout_get_width(layout) > 0 ? width : 0);
  PangoRectangle r;
  pango_layout_index_to_pos(layout, int(byte), &r);
  // Right-to-left characters extend leftwards.
  const double x = std::min(r.x, r.x + r.width) / double(PANGO_SCALE);
  // Pango's units are turned into points and moved to the layout's origin. An x of 51200 with a
  // width of -8192 gives a left edge of 42 and a width of 8.
  return AKRect(origin.x + x, origin.y + r.y / double(PANGO_SCALE), std::abs(r.width) / double(PANGO_SCALE),
                r.height / double(PANGO_SCALE));
}

AKSize AKMeasureText(const std::string& text, const AKFont& font, double maxWidth, bool wraps) {
  if (text.empty()) return {};
  AKTextStyle style;
  style.font = font;
  // The line break mode stays at clipping, so maxWidth has an effect only when wraps is true;
  // otherwise Configure removes the limit.
  style.wraps = wraps;
  AKTextLayoutCache cache;
  return cache.GetSize(text, style, maxWidth);
}

double AKCentredLineOffset(double boxHeight, const AKFont& font, double scale) {
  const double line = std::ceil(font.GetLineHeight());
  const double s = std::max(1.0, scale);
  // Rounds down to a device pixel: a box of 24 and a line of 17 give 3 at scale 1 and 3.5 at scale
  // 2. A line taller than the box gives 0.
  return std::max(0.0, std::floor((boxHeight - line) * s / 2) / s);
}

AKRect AKCentredLine(const AKRect& box, const AKFont& font, double scale) {
  const double line = std::ceil(font.GetLineHeight());
  if (box.Height() <= line) return box;
  return AKRect(box.MinX(), box.MinY() + AKCentredLineOffset(box.Height(), font, scale), box.Width(), line);
}

void AKDrawText(cairo_t* cr, const std::string& text, const AKTextStyle& style, const AKRect& rect) {
  AKTextLayoutCache cache;
  cache.Draw(cr, text, style, rect);
}

void AKSetSourceColor(cairo_t* cr, const AKColor& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void AKAddRoundedRect(cairo_t* cr, const AKRect& r, double radius) {
  // The radius is held to half the shorter side so that opposite corners cannot overlap: 8 in a
  // box 10 high becomes 5. With nothing left to round, a plain rectangle is added.
  double rad = std::min(radius, std::min(r.Width(), r.Height()) / 2);
  if (rad <= 0) {
    cairo_rectangle(cr, r.MinX(), r.MinY(), r.Width(), r.Height());
    return;
  }
  // Without a new sub-path, cairo would draw a line from the current point to the first arc. The
  // arcs then run clockwise from the top right, and cairo joins them with the straight edges.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.MaxX() - rad, r.MinY() + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, r.MaxX() - rad, r.MaxY() - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, r.MinX() + rad, r.MaxY() - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, r.MinX() + rad, r.MinY() + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}
