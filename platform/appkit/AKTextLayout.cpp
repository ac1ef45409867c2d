/*
 * Lays out a text storage with Pango by cutting it into segments, each with its own layout. With
 * wrapping on, a segment is a whole paragraph; otherwise long paragraphs become several segments
 * placed side by side. Edits reach TextStorageEdited, which replaces or marks only the segments
 * concerned, and EnsureLayout later shapes the dirty ones and positions them, so measuring, hit
 * testing and drawing call it first. Positions outside are UTF-16 indices while Pango counts UTF-8
 * bytes; ByteOffset and UnitOffset convert within a segment. The segments stay sorted and together
 * cover the text without gaps, which SegmentAt's search depends on.
 */
#include "platform/appkit/AKTextLayout.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKTextEngine.h"

namespace {

// Segments of lines that do not wrap: long enough that drawing a line takes few of them, short
// enough that shaping one again per key costs little.
const size_t kSegmentLength = 512;
// How many units back from the full length a blank is looked for before the cut is made in the
// middle of a word.
const size_t kBreakSearch = 64;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired
// half is returned as it is.
uint32_t CodePointAt(const std::u16string& s, size_t i) {
  char16_t c = s[i];
  if (IsHighSurrogate(c) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
    return 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  }
  return c;
}

size_t Utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Punctuation is no word character, so the apostrophe splits "don't" into two words.
bool IsWordChar(uint32_t cp) { return cp == '_' || g_unichar_isalnum(gunichar(cp)); }

// Maps 0..1 to Pango's 16-bit colour range with rounding: 0.5 becomes 32768 and 1 becomes 65535.
// Values outside the range are clamped first.
guint16 Channel(double v) { return guint16(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

}  // namespace

AKTextLayout::AKTextLayout(AKTextStorage* storage) : storage_(storage) {
  // The storage reports its edits to this object from now on, so the destructor has to withdraw it
  // again.
  storage_->SetObserver(this);
  Rebuild(0, 0, 0, storage_->GetLength(), true, true);
}

AKTextLayout::~AKTextLayout() {
  if (storage_) storage_->SetObserver(nullptr);
  Clear();
}

// Segments own one reference to their layout, released by hand wherever segments are dropped.
// Except in the destructor, a Rebuild must follow, because lookups such as CaretRect expect at
// least one segment.
void AKTextLayout::Clear() {
  for (Segment& s : segs_) {
    if (s.layout) g_object_unref(s.layout);
  }
  segs_.clear();
}

void AKTextLayout::SetContainerWidth(double width, bool wraps) {
  if (width == width_ && wraps == wraps_) return;
  // Only a change of wrapping moves the cuts between segments. A new width alone means shaping
  // again when wrapping; without wrapping it merely shifts aligned lines.
  bool structure = wraps != wraps_;
  width_ = width;
  wraps_ = wraps;
  if (structure) {
    Clear();
    Rebuild(0, 0, 0, storage_->GetLength(), true, true);
  } else if (wraps_) {
    for (Segment& s : segs_) s.dirty = true;
  }
  geometryDirty_ = true;
}

void AKTextLayout::SetDefaultFont(const AKFont& font) {
  if (font == font_) return;
  font_ = font;
  for (Segment& s : segs_) s.dirty = true;
  geometryDirty_ = true;
}

void AKTextLayout::SetDefaultAlignment(int alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  for (Segment& s : segs_) s.dirty = true;
  geometryDirty_ = true;
}

void AKTextLayout::SetSecure(bool on) {
  if (on == secure_) return;
  secure_ = on;
  Clear();
  Rebuild(0, 0, 0, storage_->GetLength(), true, true);
}

// ---- segments

void AKTextLayout::AppendParagraphSegments(size_t start, size_t end, std::vector<Segment>* out,
                                           bool firstStartsParagraph, bool lastEndsParagraph) {
  const std::u16string& t = storage_->GetString();
  // The paragraph's text and its terminator (CR LF counts as one).
  size_t textEnd = end;
  // textLength leaves the terminator out and length includes it: "ab\r\n" has a textLength of 2
  // and a length of 4.
  if (lastEndsParagraph && textEnd > start && AKIsLineBreak(t[textEnd - 1])) {
    --textEnd;
    if (t[textEnd] == '\n' && textEnd > start && t[textEnd - 1] == '\r') --textEnd;
  }
  size_t at = start;
  bool first = true;
  // Runs at least once, so an empty paragraph still gets a segment to hold a caret and a line
  // height.
  do {
    Segment s;
    s.start = at;
    size_t stop = textEnd;
    if (!wraps_ && textEnd - at > kSegmentLength) {
      stop = at + kSegmentLength;
      // Prefer a cut after a blank; never inside a surrogate pair or before a combining mark.
      for (size_t k = stop; k > stop - kBreakSearch; --k) {
        if (t[k - 1] == ' ') {
          stop = k;
          break;
        }
      }
      // Keeps at least one unit in the segment, so the outer loop advances even through a long run
      // of combining marks.
      while (stop > at + 1 && (IsLowSurrogate(t[stop]) || g_unichar_ismark(gunichar(t[stop])))) {
        --stop;
      }
    }
    s.textLength = stop - at;
    s.length = s.textLength;
    s.paragraphStart = first && firstStartsParagraph;
    s.endsParagraph = false;
    if (stop == textEnd) {
      // The paragraph's last segment takes in the terminator, so the next paragraph starts exactly
      // where this one ends.
      s.length = end - at;
      s.endsParagraph = lastEndsParagraph;
    }
    out->push_back(std::move(s));
    // s has been moved from, so the length is read from the stored segment.
    at = at + out->back().length;
    first = false;
  } while (at < end);
}

// Replaces the segments from..to-1 with new ones for the text textStart..textEnd. The segment
// numbers refer to the old list and the text positions to the new text, so the caller must already
// have shifted the starts of later segments. The two flags tell whether the region begins and ends
// at paragraph borders.
void AKTextLayout::Rebuild(size_t from, size_t to, size_t textStart, size_t textEnd,
                           bool firstStartsParagraph, bool lastEndsParagraph) {
  const std::u16string& t = storage_->GetString();
  std::vector<Segment> fresh;
  size_t p = textStart;
  bool startsParagraph = firstStartsParagraph;
  // The second condition lets an empty text through once, to make its single empty paragraph.
  while (p < textEnd || (fresh.empty() && p == textEnd && from == 0 && segs_.empty())) {
    size_t q = p;
    while (q < textEnd && !AKIsLineBreak(t[q])) ++q;
    bool hasBreak = q < textEnd;
    if (hasBreak) {
      // CR LF is one break; splitting it would add an empty paragraph between the two.
      if (t[q] == '\r' && q + 1 < textEnd && t[q + 1] == '\n') ++q;
      ++q;
    }
    // A last piece without a break ends its paragraph only if the caller says so; after an edit
    // inside a long line, more segments of that line may follow.
    AppendParagraphSegments(p, q, &fresh, startsParagraph, hasBreak || lastEndsParagraph);
    startsParagraph = hasBreak;
    p = q;
    if (p == textEnd) break;
  }
  // A text that ends with a line break has an empty last paragraph.
  if (lastEndsParagraph && textEnd == t.size() && textEnd > 0 && AKIsLineBreak(t[textEnd - 1]) &&
      to == segs_.size()) {
    // "a\n" thus yields a segment of length 2 and an empty one starting at 2, where the caret
    // stands after the break.
    Segment s;
    s.start = textEnd;
    fresh.push_back(std::move(s));
  }
  if (fresh.empty() && segs_.empty()) fresh.push_back(Segment());
  for (size_t i = from; i < to; ++i) {
    // Erasing a segment does not release its layout, so the reference is dropped first.
    if (segs_[i].layout) g_object_unref(segs_[i].layout);
  }
  segs_.erase(segs_.begin() + ptrdiff_t(from), segs_.begin() + ptrdiff_t(to));
  const bool none = fresh.empty();
  segs_.insert(segs_.begin() + ptrdiff_t(from), std::make_move_iterator(fresh.begin()),
               std::make_move_iterator(fresh.end()));
  // A region that lost all its text hands its paragraph start to the segment after it.
  if (none && from < segs_.size() && firstStartsParagraph) segs_[from].paragraphStart = true;
  geometryDirty_ = true;
}

// Binary search over the sorted starts: with starts 0, 512 and 900, index 511 gives segment 0 and
// 512 gives segment 1. An index past the end gives the last segment, and an empty list gives 0.
size_t AKTextLayout::SegmentAt(size_t index) const {
  // The last segment that starts at or before the index.
  size_t lo = 0, hi = segs_.size();
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (segs_[mid].start <= index)
      lo = mid;
    else
      hi = mid;
  }
  // An index at the end of a paragraph's text belongs to that paragraph, not to the empty one
  // that may follow.
  return lo;
}

// Brings the segments in line with a change already made in the storage. edited is the range in
// the new text and delta the change in length; shaping is left to EnsureLayout.
void AKTextLayout::TextStorageEdited(const AKRange& edited, ptrdiff_t delta, bool characters) {
  const std::u16string& t = storage_->GetString();
  if (!characters) {
    for (Segment& s : segs_) {
      // The range is widened by one unit on both sides, so segments that merely touch it are
      // shaped again too.
      if (s.start < edited.End() + 1 && s.start + s.length + 1 > edited.location) s.dirty = true;
    }
    geometryDirty_ = true;
    return;
  }
  if (segs_.empty() || t.empty()) {
    Clear();
    Rebuild(0, 0, 0, t.size(), true, true);
    return;
  }
  // The end of the replaced range in the old text. Two units at 1 replaced by five give edited {1,
  // 5} and delta 3, so the old end is 6 - 3 = 3. The segments still hold old positions and must be
  // searched with it.
  const size_t oldEnd = size_t(std::max<ptrdiff_t>(ptrdiff_t(edited.location),
                                                  ptrdiff_t(edited.End()) - delta));
  // Starts one unit early, because new text can join what precedes it: a line feed after a
  // carriage return, or a combining mark at the start of a segment.
  size_t lo = edited.location > 0 ? edited.location - 1 : 0;
  size_t a = SegmentAt(lo);
  size_t b = SegmentAt(oldEnd);
  // A change that touches a line break, or lies in wrapped text, redoes whole paragraphs.
  bool breaks = wraps_;
  // Looks for a break among the old segments, which the edit may have removed; the loop further
  // down looks for one in the new text.
  for (size_t i = a; i <= b && !breaks; ++i) breaks = segs_[i].endsParagraph && segs_[i].length > segs_[i].textLength;
  size_t newEnd = size_t(ptrdiff_t(segs_[b].start + segs_[b].length) + delta);
  newEnd = std::min(newEnd, t.size());
  for (size_t i = segs_[a].start; i < newEnd && !breaks; ++i) breaks = AKIsLineBreak(t[i]);
  if (breaks) {
    while (a > 0 && !segs_[a].paragraphStart) --a;
    while (b + 1 < segs_.size() && !segs_[b].endsParagraph) ++b;
    // The range of segments may have grown, so its end in the new text is worked out again.
    newEnd = size_t(ptrdiff_t(segs_[b].start + segs_[b].length) + delta);
    newEnd = std::min(newEnd, t.size());
  }
  size_t textStart = segs_[a].start;
  bool firstStarts = segs_[a].paragraphStart;
  bool lastEnds = segs_[b].endsParagraph;
  bool wasLast = b + 1 == segs_.size();
  // Done only after the searches above, which need the old starts, and before Rebuild, which
  // inserts segments with new starts. The signed sum allows for deletions.
  for (size_t i = b + 1; i < segs_.size(); ++i) segs_[i].start = size_t(ptrdiff_t(segs_[i].start) + delta);
  if (wasLast) newEnd = t.size();
  Rebuild(a, b + 1, textStart, newEnd, firstStarts, lastEnds || wasLast);
  // An empty paragraph after a final break: keep exactly one.
  if (!segs_.empty()) {
    // Rebuild adds the empty last paragraph only when it replaces the end of the list. Here it is
    // added if still lacking, or removed once the text no longer ends with a break.
    bool endsBreak = !t.empty() && AKIsLineBreak(t.back());
    Segment& last = segs_.back();
    if (endsBreak && last.start != t.size()) {
      Segment s;
      s.start = t.size();
      segs_.push_back(std::move(s));
    } else if (!endsBreak && segs_.size() > 1 && last.start == t.size() && last.length == 0 &&
               last.paragraphStart) {
      if (last.layout) g_object_unref(last.layout);
      segs_.pop_back();
    }
  }
}

// ---- shaping

size_t AKTextLayout::ByteOffset(const Segment& s, size_t local) const {
  // A bullet takes three bytes in UTF-8, and ShapeSegment writes one per UTF-16 unit.
  if (secure_) return std::min(local, s.textLength) * 3;
  const std::u16string& t = storage_->GetString();
  size_t bytes = 0;
  // Limiting to textLength maps positions within the terminator to the end of the shaped text. For
  // "aé😀b" a local offset of 4 gives 1 + 2 + 4 = 7 bytes.
  size_t end = s.start + std::min(local, s.textLength);
  for (size_t i = s.start; i < end; ++i) {
    uint32_t cp = CodePointAt(t, i);
    bytes += Utf8Length(cp);
    // Skips the second half of the pair just counted.
    if (cp >= 0x10000) ++i;
  }
  return bytes;
}

size_t AKTextLayout::UnitOffset(const Segment& s, size_t byte) const {
  if (secure_) return std::min(byte / 3, s.textLength);
  const std::u16string& t = storage_->GetString();
  size_t bytes = 0, i = s.start, end = s.start + s.textLength;
  // The reverse of ByteOffset; a byte in the middle of a character gives the position after that
  // character.
  while (i < end && bytes < byte) {
    uint32_t cp = CodePointAt(t, i);
    bytes += Utf8Length(cp);
    i += cp >= 0x10000 ? 2 : 1;
  }
  return i - s.start;
}

// Null means that the layout's defaults apply. The result points into the storage's attributes, so
// it must not be kept across an edit.
const AKParagraphStyle* AKTextLayout::StyleAt(size_t index) const {
  if (storage_->GetLength() == 0) return nullptr;
  const AKTextAttributesRef& a = storage_->AttributesAt(index);
  return a->paragraph ? &*a->paragraph : nullptr;
}

// Fills the segment's Pango layout and measures it. An existing layout is reused, so width,
// spacing, attributes and text are set again each time.
void AKTextLayout::ShapeSegment(Segment& s) {
  ++shapes_;
  if (!s.layout) s.layout = CreateThreadLayout();
  const std::u16string& t = storage_->GetString();
  if (secure_) {
    s.utf8.clear();
    for (size_t i = 0; i < s.textLength; ++i) s.utf8 += "\xE2\x80\xA2";
  } else {
    s.utf8 = AKUtf8FromUtf16(t.data() + s.start, s.textLength);
  }
  PangoLayout* layout = s.layout;
  pango_layout_set_font_description(layout, font_.GetDescription());
  // The terminator has been left out and the segment is at most one paragraph, so Pango must not
  // split it further.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  const AKParagraphStyle* style = StyleAt(s.start);
  int alignment = style ? style->alignment : alignment_;
  if (wraps_ && width_ > 0) {
    double indent = style ? style->headIndent + style->tailIndent : 0;
    // Both indents narrow the lines: a width of 300 with indents of 20 and 10 wraps at 270.
    // EnsureLayout then shifts the segment right by the head indent.
    pango_layout_set_width(layout, int(std::max(1.0, width_ - indent) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    PangoAlignment a = PANGO_ALIGN_LEFT;
    if (alignment == 1) a = PANGO_ALIGN_RIGHT;
    if (alignment == 2) a = PANGO_ALIGN_CENTER;
    pango_layout_set_alignment(layout, a);
    pango_layout_set_justify(layout, alignment == 3);
    if (style) {
      // Pango's indent is relative to the other lines: a first-line indent of 30 and a head indent
      // of 10 give 20. A negative result makes a hanging indent.
      pango_layout_set_indent(layout,
                              int((style->firstLineHeadIndent - style->headIndent) * PANGO_SCALE));
    }
  } else {
    // No width means no wrapping and also no alignment by Pango; EnsureLayout aligns the finished
    // line itself.
    pango_layout_set_width(layout, -1);
  }
  pango_layout_set_spacing(layout, style ? int(style->lineSpacing * PANGO_SCALE) : 0);
  PangoAttrList* attrs = pango_attr_list_new();
  if (!secure_) {
    size_t runStart = 0;
    const size_t segEnd = s.start + s.textLength;
    for (const AKTextStorage::Run& run : storage_->GetRuns()) {
      // Cuts the run to this segment. A run over 0..600 meets a segment starting at 512 in
      // 512..600, local units 0 to 88.
      size_t a = std::max(runStart, s.start), b = std::min(runStart + run.length, segEnd);
      runStart += run.length;
      if (a >= b) {
        if (runStart >= segEnd) break;
        continue;
      }
      const AKTextAttributes& r = *run.attributes;
      guint ba = guint(ByteOffset(s, a - s.start)), bb = guint(ByteOffset(s, b - s.start));
      auto add = [&](PangoAttribute* attr) {
        // Pango wants attribute ranges in bytes of the segment's own text, not in storage indices.
        // The list takes over the attribute, so it is not freed here.
        attr->start_index = ba;
        attr->end_index = bb;
        pango_attr_list_insert(attrs, attr);
      };
      if (r.font && *r.font != font_) add(pango_attr_font_desc_new(r.font->GetDescription()));
      if (r.foreground) {
        add(pango_attr_foreground_new(Channel(r.foreground->red), Channel(r.foreground->green),
                                      Channel(r.foreground->blue)));
      }
      if (r.background && r.background->alpha > 0) {
        add(pango_attr_background_new(Channel(r.background->red), Channel(r.background->green),
                                      Channel(r.background->blue)));
      }
      if (r.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      if (r.underlineColor) {
        add(pango_attr_underline_color_new(Channel(r.underlineColor->red),
                                           Channel(r.underlineColor->green),
                                           Channel(r.underlineColor->blue)));
      }
      if (r.strikethrough) add(pango_attr_strikethrough_new(TRUE));
      if (r.baselineOffset != 0) add(pango_attr_rise_new(int(r.baselineOffset * PANGO_SCALE)));
      if (runStart >= segEnd) break;
    }
  }
  pango_layout_set_attributes(layout, attrs);
  // The layout keeps its own reference to the list.
  pango_attr_list_unref(attrs);
  pango_layout_set_text(layout, s.utf8.data(), int(s.utf8.size()));
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  s.width = s.textLength ? logical.width / double(PANGO_SCALE) : 0;
  s.height = logical.height / double(PANGO_SCALE);
  if (s.height <= 0) s.height = font_.GetLineHeight();
  s.dirty = false;
}

// Shapes the dirty segments, then places every paragraph anew, since a change of height moves all
// that follow. Returns at once when nothing has changed.
void AKTextLayout::EnsureLayout() {
  bool any = geometryDirty_;
  for (Segment& s : segs_) {
    if (s.dirty) {
      ShapeSegment(s);
      any = true;
    }
  }
  if (!any) return;
  double y = 0, widest = 0;
  size_t i = 0;
  while (i < segs_.size()) {
    // One paragraph: its segments side by side (they are one segment when wrapping).
    size_t j = i;
    double x = 0, height = 0;
    // The style at the paragraph's first unit governs the whole paragraph.
    const AKParagraphStyle* style = StyleAt(segs_[i].start);
    double before = style ? style->paragraphSpacingBefore : 0;
    double after = style ? style->paragraphSpacing : 0;
    double head = style ? style->headIndent : 0;
    do {
      segs_[j].x = x;
      x += segs_[j].width;
      height = std::max(height, segs_[j].height);
      ++j;
    } while (j < segs_.size() && !segs_[j - 1].endsParagraph);
    if (height <= 0) height = font_.GetLineHeight();
    if (style && style->maximumLineHeight > 0 && !wraps_) height = std::min(height, style->maximumLineHeight);
    // The first paragraph gets no space before it. With a height of 15, 4 before and 6 after, the
    // first lies at 0 and the second at 15 + 6 + 4 = 25.
    y += (i > 0 ? before : 0);
    double offset = wraps_ ? head : 0;
    if (!wraps_ && width_ > 0) {
      int alignment = style ? style->alignment : alignment_;
      double free = width_ - x;
      if (free > 0 && alignment == 2) offset = free / 2;
      if (free > 0 && alignment == 1) offset = free;
      if (style) offset += style->firstLineHeadIndent;
    }
    for (size_t k = i; k < j; ++k) {
      segs_[k].x += offset;
      segs_[k].y = y;
    }
    widest = std::max(widest, x + offset);
    y += height + after;
    i = j;
  }
  // Even an empty text takes up one line.
  used_ = {widest, std::max(y, font_.GetLineHeight())};
  geometryDirty_ = false;
}

AKSize AKTextLayout::GetUsedSize() {
  EnsureLayout();
  return used_;
}

// ---- geometry

AKRect AKTextLayout::CaretRect(size_t index) {
  EnsureLayout();
  index = std::min(index, storage_->GetLength());
  size_t k = SegmentAt(index);
  // Inside a line break the caret stays at the end of the paragraph's text.
  Segment& s = segs_[k];
  // The inner minimum keeps the unsigned difference from wrapping below zero.
  size_t local = std::min(index - std::min(index, s.start), s.textLength);
  if (!s.layout) return AKRect(s.x, s.y, 1, font_.GetLineHeight());
  PangoRectangle strong;
  // Where text directions meet, a position can have two carets; the strong one is used.
  pango_layout_get_cursor_pos(s.layout, int(ByteOffset(s, local)), &strong, nullptr);
  double h = strong.height / double(PANGO_SCALE);
  if (h <= 0) h = font_.GetLineHeight();
  return AKRect(s.x + strong.x / double(PANGO_SCALE), s.y + strong.y / double(PANGO_SCALE), 1, h);
}

// Finds the paragraph by y, then the segment by x, then lets Pango find the character. A point
// above the text gives 0, and one left of the line falls to its first segment.
size_t AKTextLayout::IndexAtPoint(const AKPoint& p) {
  EnsureLayout();
  if (segs_.empty()) return 0;
  if (p.y < 0) return 0;
  // The paragraph whose line box holds y (the last one below it all).
  size_t first = 0;
  for (size_t i = 0; i < segs_.size(); ++i) {
    if (segs_[i].paragraphStart || i == 0) {
      if (segs_[i].y <= p.y) first = i;
      else break;
    }
  }
  size_t last = first;
  while (last + 1 < segs_.size() && !segs_[last].endsParagraph) ++last;
  size_t k = first;
  for (size_t i = first; i <= last; ++i) {
    if (p.x >= segs_[i].x) k = i;
  }
  Segment& s = segs_[k];
  if (!s.layout || s.textLength == 0) return s.start;
  int byte = 0, trailing = 0;
  double lx = p.x - s.x, ly = p.y - s.y;
  // A point in the space below an unwrapped line counts as on the line, so x still decides the
  // character.
  if (ly >= s.height && !wraps_) ly = s.height - 1;
  pango_layout_xy_to_index(s.layout, int(lx * PANGO_SCALE), int(ly * PANGO_SCALE), &byte,
                           &trailing);
  size_t unit = UnitOffset(s, size_t(byte));
  size_t index = s.start + unit;
  // trailing is above 0 when the point lies on the far half of a character; the index then moves
  // past it, as a caret would.
  for (int i = 0; i < trailing; ++i) index = NextCharacter(index);
  return std::min(index, s.start + s.textLength);
}

void AKTextLayout::SelectionRects(AKRange range, std::vector<AKRect>* out) {
  out->clear();
  EnsureLayout();
  if (range.length == 0) return;
  for (Segment& s : segs_) {
    // The segment's full length counts here, so a paragraph of which only the line break is
    // selected is not skipped.
    size_t a = std::max(range.location, s.start), b = std::min(range.End(), s.start + s.length);
    if (a >= b || !s.layout) continue;
    size_t la = a - s.start, lb = std::min(b - s.start, s.textLength);
    int ba = int(ByteOffset(s, la)), bb = int(ByteOffset(s, lb));
    PangoLayoutIter* iter = pango_layout_get_iter(s.layout);
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      PangoRectangle lineRect;
      pango_layout_iter_get_line_extents(iter, nullptr, &lineRect);
      int lineStart = line->start_index, lineEnd = line->start_index + line->length;
      // Both ranges are in bytes of the segment; the overlap is the part of the selection on this
      // wrapped line.
      int s0 = std::max(ba, lineStart), s1 = std::min(bb, lineEnd);
      double top = s.y + lineRect.y / double(PANGO_SCALE);
      double height = lineRect.height / double(PANGO_SCALE);
      if (s0 < s1) {
        // Where text directions mix, one stretch of text can cover several separate x ranges,
        // returned as pairs of start and end. The array belongs to the caller.
        int* ranges = nullptr;
        int n = 0;
        pango_layout_line_get_x_ranges(line, s0, s1, &ranges, &n);
        for (int i = 0; i < n; ++i) {
          double x0 = ranges[2 * i] / double(PANGO_SCALE), x1 = ranges[2 * i + 1] / double(PANGO_SCALE);
          out->push_back(AKRect(s.x + x0, top, x1 - x0, height));
        }
        g_free(ranges);
      }
      // A selected line break shows as a sliver at the end of the line.
      if (b > s.start + s.textLength && lineEnd == int(s.utf8.size())) {
        // Applies only on the segment's last line, and only when the selection extends past the
        // text into the terminator. For "ab\n" the range {0, 3} gets the sliver and {0, 2} does
        // not.
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        double x = s.x + (logical.x + logical.width) / double(PANGO_SCALE);
        out->push_back(AKRect(x, top, 4, height));
      }
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }
}

AKRange AKTextLayout::LineRangeAtIndex(size_t index) {
  EnsureLayout();
  index = std::min(index, storage_->GetLength());
  size_t k = SegmentAt(index);
  if (!wraps_) {
    size_t a = k, b = k;
    while (a > 0 && !segs_[a].paragraphStart) --a;
    while (b + 1 < segs_.size() && !segs_[b].endsParagraph) ++b;
    // Unwrapped, the line is the whole paragraph, joined from its segments and without the
    // terminator.
    return {segs_[a].start, segs_[b].start + segs_[b].textLength - segs_[a].start};
  }
  Segment& s = segs_[k];
  if (!s.layout) return {s.start, s.textLength};
  size_t local = std::min(index - std::min(index, s.start), s.textLength);
  int line = 0, x = 0;
  pango_layout_index_to_line_x(s.layout, int(ByteOffset(s, local)), FALSE, &line, &x);
  PangoLayoutLine* l = pango_layout_get_line_readonly(s.layout, line);
  if (!l) return {s.start, s.textLength};
  // Pango gives the line in bytes from the start of the segment; both ends are converted back to
  // storage indices.
  size_t a = UnitOffset(s, size_t(l->start_index));
  size_t b = UnitOffset(s, size_t(l->start_index + l->length));
  return {s.start + a, b - a};
}

size_t AKTextLayout::GetLineFragmentCount() {
  EnsureLayout();
  size_t n = 0;
  for (size_t i = 0; i < segs_.size(); ++i) {
    if (wraps_) {
      // A wrapped segment counts its Pango lines, at least one. Unwrapped, only the segment that
      // starts a paragraph counts, however many pieces follow it.
      n += segs_[i].layout ? size_t(std::max(1, pango_layout_get_line_count(segs_[i].layout))) : 1;
    } else if (segs_[i].paragraphStart || i == 0) {
      ++n;
    }
  }
  return n;
}

// ---- characters and words

size_t AKTextLayout::NextCharacter(size_t index) const {
  const std::u16string& t = storage_->GetString();
  if (index >= t.size()) return t.size();
  if (t[index] == '\r' && index + 1 < t.size() && t[index + 1] == '\n') return index + 2;
  index += IsHighSurrogate(t[index]) && index + 1 < t.size() && IsLowSurrogate(t[index + 1]) ? 2 : 1;
  while (index < t.size() && g_unichar_ismark(gunichar(CodePointAt(t, index)))) {
    index += CodePointAt(t, index) >= 0x10000 ? 2 : 1;
  }
  return std::min(index, t.size());
}

size_t AKTextLayout::PreviousCharacter(size_t index) const {
  const std::u16string& t = storage_->GetString();
  index = std::min(index, t.size());
  if (index == 0) return 0;
  for (;;) {
    --index;
    if (index > 0 && IsLowSurrogate(t[index]) && IsHighSurrogate(t[index - 1])) --index;
    if (index > 0 && t[index] == '\n' && t[index - 1] == '\r') --index;
    // Goes on back while it stands on a combining mark, so it stops at the base character, or at 0
    // if there is none.
    if (index == 0 || !g_unichar_ismark(gunichar(CodePointAt(t, index)))) return index;
  }
}

// Skips any blanks and punctuation first, then the word: in "foo, bar" index 3 leads to 8. Without
// a further word the result is the end of the text.
size_t AKTextLayout::NextWordEnd(size_t index) const {
  const std::u16string& t = storage_->GetString();
  size_t i = std::min(index, t.size());
  while (i < t.size() && !IsWordChar(CodePointAt(t, i))) i = NextCharacter(i);
  while (i < t.size() && IsWordChar(CodePointAt(t, i))) i = NextCharacter(i);
  return i;
}

// Tests the character before the position: in "foo, bar" index 8 leads to 5, and 5 leads over the
// blank and comma to 0.
size_t AKTextLayout::PreviousWordStart(size_t index) const {
  const std::u16string& t = storage_->GetString();
  size_t i = std::min(index, t.size());
  while (i > 0 && !IsWordChar(CodePointAt(t, PreviousCharacter(i)))) i = PreviousCharacter(i);
  while (i > 0 && IsWordChar(CodePointAt(t, PreviousCharacter(i)))) i = PreviousCharacter(i);
  return i;
}

// Takes the run of the same kind round the index, so blanks and punctuation form ranges too: index
// 3 in "foo, bar" gives {3, 2}. The end of the text counts as its last character, and growth on
// either side stops at a line break.
AKRange AKTextLayout::WordRangeAt(size_t index) const {
  const std::u16string& t = storage_->GetString();
  if (t.empty()) return {0, 0};
  index = std::min(index, t.size() - 1);
  bool word = IsWordChar(CodePointAt(t, index));
  size_t a = index, b = NextCharacter(index);
  while (a > 0) {
    size_t p = PreviousCharacter(a);
    if (IsWordChar(CodePointAt(t, p)) != word || AKIsLineBreak(t[p])) break;
    a = p;
  }
  while (b < t.size() && IsWordChar(CodePointAt(t, b)) == word && !AKIsLineBreak(t[b])) {
    b = NextCharacter(b);
  }
  return {a, b - a};
}

// ---- drawing

void AKTextLayout::Draw(cairo_t* cr, const AKPoint& origin, const AKRect& clip) {
  EnsureLayout();
  cairo_save(cr);
  // The colour for text without one of its own; foreground attributes set in ShapeSegment override
  // it.
  AKSetSourceColor(cr, color_);
  for (Segment& s : segs_) {
    if (!s.layout || s.textLength == 0) continue;
    // Segments are in order of y, so nothing further down can be visible. The clip is compared
    // without the origin and must be given in the layout's own coordinates.
    if (s.y > clip.MaxY()) break;
    // Centred or right-aligned lines can lie anywhere in the container, so a wrapped segment is
    // tested at full width.
    AKRect r(s.x, s.y, wraps_ ? std::max(width_, s.width) : s.width, s.height);
    if (r.MaxY() < clip.MinY() || r.MaxX() < clip.MinX() || r.MinX() > clip.MaxX()) continue;
    cairo_move_to(cr, origin.x + s.x, origin.y + s.y);
    pango_cairo_show_layout(cr, s.layout);
  }
  cairo_restore(cr);
}
