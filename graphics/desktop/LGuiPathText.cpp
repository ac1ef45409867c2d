// Glyph outlines of text segments, laid out by the thread's text engine: one line per
// paragraph, lines stacked top-down from the anchor, aligned within the widest line.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "graphics/desktop/LGuiFont.h"
#include "graphics/desktop/LGuiPath.h"
#include "platform/appkit/AKTextEngine.h"

// Lays the text out, then walks its lines twice: once to find the widest, once to add glyphs and
// bars at their aligned places. The results are in path coordinates; the callers apply the matrix.
void LGuiPathSegment::BuildTextOutlines() const {
  // Both exist from the start, so text that draws nothing still counts as built and is not laid
  // out again.
  glyphOutlines_ = std::make_unique<LPlatformPath>();
  decorationOutlines_ = std::make_unique<LPlatformPath>();
  const float* anchor = GetPoints();
  double x0 = anchor ? anchor[0] : 0, y0 = anchor ? anchor[1] : 0;

  // Weight 0 lets the bold flag decide. The font owns the description used below, so it has to
  // outlive those calls.
  LGuiFont guiFont;
  guiFont.CreateFont(font.faceName, (font.styleFlags & LFontDescription::kBold) != 0,
                     (font.styleFlags & LFontDescription::kItalic) != 0, 0,
                     FontHeightToPointSize(TruncateToInt(font.size)));
  PangoLayout* layout = CreateThreadLayout();
  pango_layout_set_font_description(layout, guiFont.GetDescription());
  pango_layout_set_text(layout, text.c_str(), -1);

  PangoFontMetrics* metrics = pango_context_get_metrics(pango_layout_get_context(layout),
                                                        guiFont.GetDescription(), nullptr);
  // Pango counts in units of 1/PANGO_SCALE (1/1024): 13312 becomes 13.
  double ascentMetric = double(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
  double thickness = double(pango_font_metrics_get_underline_thickness(metrics)) / PANGO_SCALE;
  double mainUnderline = double(pango_font_metrics_get_underline_position(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  // Pango gives positions below the baseline as negative. Any other value is replaced by an eighth
  // of the ascent below it: an ascent of 16 gives -2.
  if (mainUnderline >= 0) mainUnderline = ascentMetric * -0.125;
  bool underline = (font.styleFlags & LFontDescription::kUnderline) != 0;
  bool strikeOut = (font.styleFlags & LFontDescription::kStrikeOut) != 0;

  double blockWidth = 0;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    // Alignment needs the widest line before the first one is placed. An iterator only runs
    // forward, hence the second one below.
    blockWidth = std::max(blockWidth, double(logical.width) / PANGO_SCALE);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);

  cairo_t* cr = GetThreadScratchContext();
  iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle lineRect;
    pango_layout_iter_get_line_extents(iter, nullptr, &lineRect);
    // The anchor is the top left of the text block, not its baseline; y grows downwards.
    double top = y0 + double(lineRect.y) / PANGO_SCALE;
    double baseline = y0 + double(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    double width = double(lineRect.width) / PANGO_SCALE;
    double x = x0;
    // In a block 100 wide, a line of 60 moves right by 20 when centred and by 40 when
    // right-aligned.
    if (alignment == 1) x += (blockWidth - width) / 2;
    if (alignment == 2) x += blockWidth - width;

    // Starts afresh for each line; otherwise AddCairoPath would add the earlier lines again.
    cairo_new_path(cr);
    // Pango draws the line from the current point, taken as the left end of its baseline.
    cairo_move_to(cr, x, baseline);
    pango_cairo_layout_line_path(cr, line);
    glyphOutlines_->AddCairoPath(cr);

    // Ink extent of the line, and the lowest underline position among the fonts it uses.
    PangoRectangle ink;
    // Bars follow the ink, not the logical width, so spaces at the line's ends get none.
    pango_layout_line_get_extents(line, nullptr, &ink);
    double left = x + double(ink.x) / PANGO_SCALE, extent = double(ink.width) / PANGO_SCALE;
    double underlinePosition = mainUnderline;
    // Fallback fonts may want a lower underline, and one bar serves the whole line: -1.5 and -2
    // give -2.
    for (GSList* run = line->runs; run; run = run->next) {
      PangoGlyphItem* item = static_cast<PangoGlyphItem*>(run->data);
      if (!item->item->analysis.font) continue;
      PangoFontMetrics* m = pango_font_get_metrics(item->item->analysis.font, nullptr);
      double position = double(pango_font_metrics_get_underline_position(m)) / PANGO_SCALE;
      pango_font_metrics_unref(m);
      if (position < 0) underlinePosition = std::min(underlinePosition, position);
    }
    // A blank line has no ink and gets no bars.
    if (extent > 0) {
      double ascent = baseline - top;
      // Three quarters of the way from the line's top to its baseline: 9 below the top for an
      // ascent of 12.
      if (strikeOut) decorationOutlines_->AddRect(left, top + ascent * 0.75, extent, thickness);
      if (underline) {
        // Subtracting the negative position puts the bar below the baseline: ascent 12 and
        // position -2 give top + 14.
        decorationOutlines_->AddRect(left, top + ascent - underlinePosition, extent, thickness);
      }
    }
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  // The scratch context belongs to the thread, so it is left without a path for its next user.
  cairo_new_path(cr);
  g_object_unref(layout);
}

// Either output may be null. Set text, font and alignment before the first call: changing them
// does not drop the cached outlines, whereas SetPoints and a mapped anchor do.
void LGuiPathSegment::GetTextOutlines(std::unique_ptr<LPlatformPath>* glyphs,
                                      std::unique_ptr<LPlatformPath>* decorations) const {
  if (glyphs) glyphs->reset();
  if (decorations) decorations->reset();
  if (type != kText || text.empty()) return;
  if (!glyphOutlines_ || !decorationOutlines_) BuildTextOutlines();
  if (glyphs) *glyphs = glyphOutlines_->Copy();
  if (decorations) *decorations = decorationOutlines_->Copy();
}

std::unique_ptr<LPlatformPath> LGuiPath::GetCGPathWithText() const {
  // Works on a copy, so the cached path stays free of text.
  std::unique_ptr<LPlatformPath> out = GetCGPath();
  if (!out) out = std::make_unique<LPlatformPath>();
  if (!HasTextSegments()) return out;
  const LAffineTransform m = LAffineTransform::FromMatrix16(matrix);
  for (size_t i = 0; i < GetSegmentCount(); ++i) {
    const LGuiPathSegment& segment = GetSegment(i);
    if (segment.type != LGuiPathSegment::kText) continue;
    std::unique_ptr<LPlatformPath> glyphs, decorations;
    segment.GetTextOutlines(&glyphs, &decorations);
    // The matrix applies to the text outlines only; the figures already have their final points.
    if (glyphs) out->AddPath(*glyphs, m);
    if (decorations) out->AddPath(*decorations, m);
  }
  return out;
}

// The coordinates lie in one flat list, and k tracks the next unread one: a move or line takes 2,
// a curve 6, a close none. After a move, a line and a curve, k is 10.
void LGuiPath::AppendPlatformPath(const LPlatformPath& source) {
  const std::vector<double>& p = source.Points();
  size_t k = 0;
  for (uint8_t verb : source.Verbs()) {
    switch (verb) {
      case LPlatformPath::kMoveTo:
        MoveTo(float(p[k]), float(p[k + 1]));
        k += 2;
        break;
      case LPlatformPath::kLineTo:
        LineTo(float(p[k]), float(p[k + 1]));
        k += 2;
        break;
      case LPlatformPath::kCurveTo: {
        const float c1[2] = {float(p[k]), float(p[k + 1])},
                    c2[2] = {float(p[k + 2]), float(p[k + 3])};
        const float e[2] = {float(p[k + 4]), float(p[k + 5])};
        AddBezier(c1, c2, e);
        k += 6;
        break;
      }
      default:
        CloseFigure();
        break;
    }
  }
}
