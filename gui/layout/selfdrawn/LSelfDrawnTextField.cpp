/*
 * Holds a piece of text as UTF-8, lays it out in lines, edits it with undo and paints it inside a
 * container drawn by the program itself. Positions are byte offsets into the text, kept at the
 * start of a character. LayoutText turns the text into runs and then into pieces on lines, and
 * PositionX and HitTest translate between offsets and coordinates by that layout. Edits run
 * through undo records that report the new caret position to CaretMover, which lays the text out
 * again before SetCaret updates selection, scrolling and blinking. Lines, caret and highlight are
 * stored unscrolled, and the scroll offset is applied only when painting, invalidating or
 * answering callers.
 */
#include "gui/layout/selfdrawn/LSelfDrawnTextField.h"

#include <cairo.h>
#include <glib.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/strings/LUnicode.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "graphics/paint/LPaintContext.h"
#include "graphics/paint/LTextMeasureContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LClipboardText.h"
#include "gui/framework/LKey.h"
#include "gui/framework/LPaintControl.h"
#include "platform/appkit/AKTextField.h"

namespace {

constexpr int32_t kCaretTimer = 1002;
// OnTimer arms the timer again after each toggle, so one full on and off cycle takes about 1060
// ms.
constexpr uint32_t kCaretBlinkMs = 530;

// The choice is made at the moment of the call and yields a plain colour, so a stored result does
// not follow a later theme switch by itself.
LGuiColor Theme(uint8_t lr, uint8_t lg, uint8_t lb, uint8_t dr, uint8_t dg, uint8_t db) {
  return IsDarkThemeEnabled() ? MakeGuiColor(dr, dg, db) : MakeGuiColor(lr, lg, lb);
}

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF. Text must not be cut, nor the
// caret placed, in front of one.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int64_t MonotonicMilliseconds() { return g_get_monotonic_time() / 1000; }

// Decodes the character at p (valid UTF-8 within end); *length gets its byte count.
uint32_t DecodeAt(const char* p, const char* end, size_t* length) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const size_t avail = size_t(end - p);
  uint32_t c = u[0];
  // The lead byte tells the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4.
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // ASCII, a stray continuation byte and a sequence cut off by end all come back as the raw byte
  // with length 1, so a caller's loop moves on in each case.
  if (c < 0xC0 || n > avail) {
    *length = 1;
    return c;
  }
  // Strip the length bits from the lead byte. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29
  // gives 0xE9.
  c &= n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07;
  for (size_t i = 1; i < n; ++i) {
    // A broken sequence uses up only the bytes before the bad one, which is then decoded as a
    // character of its own. Since i starts at 1, the length is never 0.
    if (!IsContinuation(u[i])) {
      *length = i;
      return 0xFFFD;
    }
    c = (c << 6) | (u[i] & 0x3F);
  }
  *length = n;
  return c;
}

}  // namespace

// ---- static text

LSelfDrawnStaticText::LSelfDrawnStaticText(LSelfDrawnContainer* parent, int id) : LSelfDrawnContainer(parent, id) {
  // Colours come in two sets: the first three are for an active, enabled field, the alt ones are
  // what the text field's Paint uses otherwise.
  backColor = Theme(255, 255, 255, 48, 48, 48);
  borderColor = Theme(173, 173, 173, 32, 32, 32);
  textColor = Theme(0, 0, 0, 255, 255, 255);
  altTextColor = Theme(128, 128, 128, 160, 160, 160);
  altBackColor = Theme(200, 200, 200, 64, 64, 64);
  altBorderColor = Theme(212, 208, 200, 48, 48, 48);
}

// Falls back to the unscaled value when scaling gives zero or less, so that margins and the caret
// keep a size.
float LSelfDrawnStaticText::SizeMetric(float points) const {
  const float scaled = ScaleSize(points);
  return scaled > 0 ? scaled : points;
}

LFontDescription LSelfDrawnStaticText::EffectiveFont() const { return SelfDrawnFont(font, this); }

// At a scale of 1 this is 12 by 4. ComputeContentSize uses it as the lower bound of its result.
void LSelfDrawnStaticText::GetMinimumSize(float* width, float* height) {
  *width = 4 * SizeMetric(3.0f);
  *height = 2 * SizeMetric(2.0f);
}

float LSelfDrawnStaticText::HeightForWidth(float) { return Height(); }

int LSelfDrawnStaticText::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_SetFont: {
      bool applied = false;
      // The handler reports through applied whether the font really changed; without a change no
      // repaint is asked for.
      const int r = ApplySelfDrawnFontMessage(m, &font, &applied);
      if (applied) Invalidate();
      return r;
    }
    case SDM_SetTextColor: textColor = m.GetColor(); return 1;
    case SDM_CanFocus: m.SetBoolResult(enabled && visible); return 1;
    case SDM_Enable: {
      const bool on = m.GetBool();
      // Repeating the current state costs no repaint.
      if (on != enabled) {
        enabled = on;
        Invalidate();
      }
      return 1;
    }
    default: return LSelfDrawnContainer::HandleMessage(m);
  }
}

// ---- text field: construction and messages

LSelfDrawnTextField::LSelfDrawnTextField(LSelfDrawnContainer* parent, int id, bool singleLine)
    : LSelfDrawnStaticText(parent, id), singleLine(singleLine) {
  // Grey is the highlight colour without focus; StartCaret switches it to blue.
  highlightColor = MakeGuiColor(143, 143, 143);
  // -1 marks an advance that has not been measured, because 0 is a valid width.
  for (float& a : asciiAdvance_) a = -1;
}

// The undo records were built with a pointer to text, so they are dropped here while text still
// exists. The timer goes too, so that it cannot fire for a field that is gone.
LSelfDrawnTextField::~LSelfDrawnTextField() {
  ClearUndo();
  KillTimer(kCaretTimer);
}

void LSelfDrawnTextField::OnCreate() { allowIBeam = true; }

// Returns 1 for a handled message and 6 when the caller's structure cannot be had. Cases that
// break out of the switch go on to the static text's handler.
int LSelfDrawnTextField::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_UpdateCursor:
      if (!allowIBeam) break;
      // The message counts as handled even if the ancestors' answer leaves the cursor unchanged.
      if (QuerySelfDrawnAncestors(this)) LPaintControl::SetIBeamCursor();
      return 1;
    case SDM_KillFocus:
    case SDM_SetFocus: {
      // Set before the caret starts or stops; the message then still reaches the base class, so
      // the focus change is handled there as well.
      focused = m.code == SDM_SetFocus;
      if (focused) {
        StartCaret();
      } else {
        StopCaret();
      }
      if (parent && parent->focusRing) {
        // The ring lies outside the bounds.
        const float g = 3 * std::max(1.0f, ScaleSize(1.0));
        // Three units on each side at a scale of 1, and never less, so that an old ring is erased
        // and a new one drawn in full.
        const float ring[4] = {bounds[0] - g, bounds[1] - g, bounds[2] + g, bounds[3] + g};
        InvalidateRect(ring);
      }
      break;
    }
    case SDM_Cut: Cut(); return 1;
    case SDM_Copy: Copy(); return 1;
    case SDM_Paste: Paste(); return 1;
    case SDM_Undo: Undo(); return 1;
    case SDM_Redo: Redo(); return 1;
    case SDM_SetPageHeight: pageHeight = m.GetInt(); return 1;
    case SDM_SetMaxLength: {
      const int32_t v = m.GetInt();
      // The limit counts bytes, not characters. Zero or a negative value selects 16 << 20, which
      // is 16,777,216 bytes.
      maxLength = v > 0 ? uint64_t(v) : (16u << 20);
      return 1;
    }
    case SDM_GetTextBounds: {
      void* p = m.GetStruct(sizeof extent, false);
      if (!p) return 6;
      memcpy(p, extent, sizeof extent);
      return 1;
    }
    case SDM_GetCaretRect: {
      void* p = m.GetStruct(sizeof caretRect, false);
      if (!p) return 6;
      // The caret is stored in content coordinates; the caller gets it relative to the visible
      // field. A caret at x 150 with a scroll of 54 is reported at 96.
      const float r[4] = {caretRect[0] - scrollPos[0], caretRect[1] - scrollPos[1], caretRect[2] - scrollPos[0],
                          caretRect[3] - scrollPos[1]};
      memcpy(p, r, sizeof r);
      return 1;
    }
    case 0x18000105:
    case 0x18000106:
    case 0x18000107: m.SetBoolResult(true); return 1;
    case SDM_GetLongText: m.SetLongStringResult(text); return 1;
    case SDM_SetLongText: {
      std::string s;
      m.GetLongString(&s);
      SetText(s);
      return 1;
    }
    default: break;
  }
  return LSelfDrawnStaticText::HandleMessage(m);
}

// A new font changes the widths but not the field's size, and Paint keeps existing lines while the
// size is the same. The layout is therefore rebuilt here at once.
int LSelfDrawnFontTextField::HandleMessage(LSelfDrawnMessage& m) {
  if (m.code != SDM_SetFont) return LSelfDrawnTextField::HandleMessage(m);
  LSelfDrawnStaticText::HandleMessage(m);
  layoutWidth_ = -1;
  Relayout();
  return 1;
}

// A font message goes straight to the static text's handler and always reports 1, whatever that
// handler returned. The focus query is also true when secondFlag alone is set.
int LSelfDrawnFocusTextField::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_SetFont: LSelfDrawnStaticText::HandleMessage(m); return 1;
    case SDM_IsFocused: m.SetBoolResult(focused || secondFlag); return 1;
    default: return LSelfDrawnTextField::HandleMessage(m);
  }
}

// ---- measuring

void LSelfDrawnTextField::UpdateFontMetrics() {
  const LFontDescription f = EffectiveFont();
  // The descriptions are compared byte by byte, so a difference in any byte counts as a new font
  // and throws the caches away.
  if (measure_ && memcmp(&f, &measuredFont_, sizeof f) == 0) return;
  measure_ = std::make_unique<LTextMeasureContext>(f, LTextRenderFlags{});
  measuredFont_ = f;
  // Cached advances belong to the old font and must go together with its measuring context.
  for (float& a : asciiAdvance_) a = -1;
  otherAdvances_.clear();
  float w = 0, h = 0;
  measure_->MeasureTextSize(&w, &h, "", 0);
  // The height of an empty text serves every line. Rounding it up keeps the distance between lines
  // a whole number.
  lineHeight_ = std::ceil(h);
  // No real width equals -1, so the next Paint lays the text out again unless LayoutText has run
  // first.
  layoutWidth_ = -1;
}

float LSelfDrawnTextField::LineHeight() {
  UpdateFontMetrics();
  return lineHeight_;
}

// Returns the width of one character, measuring it at most once per font. Codes below 256 are
// cached in a flat array, others in a vector sorted by code and searched by halves. Control
// characters have no width here; LayoutText gives tabs and breaks their room. The measuring
// context must exist before an uncached character is asked for.
float LSelfDrawnTextField::Advance(uint32_t c) {
  if (c < 32) return 0;
  if (c < 256 && asciiAdvance_[c] >= 0) return asciiAdvance_[c];
  auto it = std::lower_bound(otherAdvances_.begin(), otherAdvances_.end(), c,
                             [](const std::pair<uint32_t, float>& e, uint32_t v) { return e.first < v; });
  if (c >= 256 && it != otherAdvances_.end() && it->first == c) return it->second;
  char buf[8] = {};
  Utf8EncodeCodePoint(c, buf);
  const float w = measure_->MeasureTextWidth(buf, 1);
  if (c < 256) {
    asciiAdvance_[c] = w;
  } else {
    // Inserting at the place the search found keeps the vector sorted: with 0x2013 and 0x4E2D
    // present, 0x20AC goes between them.
    otherAdvances_.insert(it, {c, w});
  }
  return w;
}

float LSelfDrawnTextField::MeasureBytes(uint64_t start, uint64_t end) {
  // The font was settled by the layout these positions come from.
  if (!measure_) UpdateFontMetrics();
  // Only end is clamped; start must already lie within the text. The result is a plain sum of the
  // advances that HitTest and Paint also use, so the three agree on where a character stands.
  end = std::min<uint64_t>(end, text.size());
  const char* p = text.data() + start;
  const char* e = text.data() + end;
  float w = 0;
  while (p < e) {
    const auto b = static_cast<unsigned char>(*p);
    if (b >= 32 && b < 0x80 && asciiAdvance_[b] >= 0) {  // the common case, without decoding
      w += asciiAdvance_[b];
      ++p;
      continue;
    }
    size_t n;
    w += Advance(DecodeAt(p, e, &n));
    p += n;
  }
  return w;
}

// ---- layout

void LSelfDrawnTextField::LayoutText(float width) {
  // This comes first because a font change resets layoutWidth_ to -1, which would undo the
  // assignment further down, and because the advances below need the current font.
  UpdateFontMetrics();
  const float m = TextInset();
  const float lh = lineHeight_;
  // A single line is centred in the height: 30 high with lines of 17 gives floor(6.5) = 6. A field
  // lower than its line starts at 0.
  const float y0 = singleLine ? std::max(0.0f, std::floor((Height() - lh) / 2)) : SizeMetric(2.0f);
  // This is the x coordinate of the right limit, not a width: 200 wide with an inset of 4 wraps at
  // 196. The lower bound of m + 1 leaves some room in very narrow fields, and a single line never
  // wraps.
  const float wrap = singleLine ? std::numeric_limits<float>::max() : std::max(width - m, m + 1);
  const float space = Advance(' ');
  // The step divides in fmod below, so it must not be 0 even if a space has no width.
  const float tabStep = std::max(1.0f, 5 * space);
  layoutWidth_ = width;
  layoutHeight_ = Height();
  SplitTextRuns(text, &runs);
  lines.clear();
  lineStarts.clear();
  // There is always a first line starting at 0, even for empty text. Lookups rely on that and on
  // lines and lineStarts having the same length.
  lines.emplace_back(m, y0, this);
  lineStarts.push_back(0);
  if (singleLine) lines.back().pieces.reserve(runs.size());
  // The only place that adds further lines. It is called with rising offsets, which keeps
  // lineStarts sorted for the search in PositionX.
  auto newLine = [&](uint64_t start) {
    const float top = lines.back().top + lh;
    lines.emplace_back(m, top, this);
    lineStarts.push_back(start);
  };
  // Each piece begins at the current right edge of the last line, so pieces have to be placed in
  // text order.
  auto place = [&](uint64_t start, uint64_t length, float w) {
    Line& l = lines.back();
    LinePiece p{start, length, l.right, l.top, l.right + w, l.top + lh};
    AppendPieceToLine(&l, &p);
  };
  for (LTextRun& r : runs) {
    r.height = lh;
    // A break stays on the line it ends, as a piece one space wide, and opens the next line at
    // once. "a\n" therefore yields two lines, starting at 0 and 2, and the caret can stand on the
    // empty second one.
    if (r.lineBreak) {
      r.width = space;
      place(r.start, r.length, r.width);
      newLine(r.start + r.length);
      continue;
    }
    const float x = lines.back().right;
    if (r.tab) {
      // Tab stops are counted from the inset. With m 4, a step of 20 and x 10, this is 30 -
      // fmod(26, 20) = 24, the first stop after the inset.
      float n = (x + tabStep) - std::fmod(x + tabStep - m, tabStep);
      // A tab must be at least as wide as a space. With a space of 4 and x at 22, the stop at 24
      // is too near, so the tab runs on to 44.
      if (n - x < space) n += tabStep;
      // The tab ends at the wrap limit at the latest; if x is already there or beyond, the piece
      // gets width 0 below.
      r.width = std::min(n, wrap) - x;
      place(r.start, r.length, std::max(0.0f, r.width));
      continue;
    }
    r.width = MeasureBytes(r.start, r.start + r.length);
    if (x + r.width <= wrap) {
      place(r.start, r.length, r.width);
      continue;
    }
    // A run that does not fit here but fits on an empty line moves down whole. wrap - m is the
    // room an empty line has.
    if (!lines.back().pieces.empty() && r.width < wrap - m) {
      newLine(r.start);
      place(r.start, r.length, r.width);
      continue;
    }
    // Longer than a line: split by whole characters, at least one on each line.
    const char* base = text.data();
    // c is the start of the part not placed yet, p the character being looked at and run the width
    // between them. With characters 10 wide, an inset of 4 and the limit at 54, a run of 12 is
    // split into 5, 5 and 2.
    uint64_t c = r.start, p = r.start;
    float run = 0;
    while (p < r.start + r.length) {
      size_t n;
      const float a = Advance(DecodeAt(base + p, base + r.start + r.length, &n));
      // The condition p > c puts at least one character on a line, so a character wider than the
      // field cannot loop or leave an empty line.
      if (lines.back().right + run + a > wrap && p > c) {
        // A full line of the split word ends exactly at the wrap width.
        place(c, p - c, std::max(run, wrap - lines.back().right));
        newLine(p);
        c = p;
        // The line's right edge moved when the part was placed, so run restarts at 0 for the new
        // line.
        run = 0;
      } else if (lines.back().right + run + a > wrap && !lines.back().pieces.empty()) {
        // Not even the first character fits behind the pieces already there, so the run begins on
        // a fresh line.
        newLine(p);
      }
      run += a;
      p += n;
    }
    if (p > c) place(c, p - c, run);
  }
  // Extent: the union of the lines that have an area, or the first line's origin.
  bool any = false;
  for (const Line& l : lines) {
    if (!(l.right > l.left) || !(l.bottom > l.top)) continue;
    if (!any) {
      extent[0] = l.left;
      extent[1] = l.top;
      extent[2] = l.right;
      extent[3] = l.bottom;
      any = true;
      continue;
    }
    extent[0] = std::min(extent[0], l.left);
    extent[1] = std::min(extent[1], l.top);
    extent[2] = std::max(extent[2], l.right);
    extent[3] = std::max(extent[3], l.bottom);
  }
  if (!any) {
    // With nothing to show, the extent has no width but keeps the height of one line.
    extent[0] = extent[2] = m;
    extent[1] = y0;
    extent[3] = y0 + lh;
  }
}

// Returns the x of a byte offset in content coordinates and, on request, its line. Positions past
// the end are clamped. With lines starting at 0, 5 and 9, position 5 belongs to the second line,
// because the search takes the last start not above it.
float LSelfDrawnTextField::PositionX(uint64_t position, size_t* lineIndex) {
  if (lines.empty()) LayoutText(LayoutWidth());
  position = std::min<uint64_t>(position, text.size());
  // The last line that starts at or before the position: a wrapped line's end is the next line's
  // start, and the byte after a line break starts the next line.
  const size_t li = size_t(std::upper_bound(lineStarts.begin(), lineStarts.end(), position) - lineStarts.begin()) - 1;
  if (lineIndex) *lineIndex = li;
  const Line& l = lines[li];
  for (const LinePiece& p : l.pieces) {
    // The last piece is not skipped, so a position at or past its end gets the piece's right edge.
    if (position >= p.start + p.length && &p != &l.pieces.back()) continue;
    if (position <= p.start) return p.left;
    if (position >= p.start + p.length) return p.right;
    // A tab's width comes from the layout, while MeasureBytes would count it as 0.
    if (text[p.start] == '\t') return p.left;
    return p.left + MeasureBytes(p.start, position);
  }
  return l.left;
}

// Takes a point in the visible field, adds the scroll offset and returns the nearest character
// boundary. A point above the text falls on the first line, one below it on the last.
uint64_t LSelfDrawnTextField::HitTest(int x, int y) {
  if (lines.empty()) LayoutText(LayoutWidth());
  const float cx = float(x + scrollPos[0]), cy = float(y + scrollPos[1]);
  size_t li = lines.size() - 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (cy < lines[i].top + lineHeight_) {
      li = i;
      break;
    }
  }
  const Line& l = lines[li];
  // An empty line has just one position, its start.
  if (l.pieces.empty()) return lineStarts[li];
  for (const LinePiece& p : l.pieces) {
    const bool isBreak = text[p.start] == '\n' || text[p.start] == '\r';
    if (isBreak) return p.start;  // right of a line: before its break
    if (cx >= p.right && &p != &l.pieces.back()) continue;
    if (cx < p.left) return p.start;
    // A tab is split at its middle like a character: the left half gives the position before it,
    // the right half the one after.
    if (text[p.start] == '\t') return cx >= (p.left + p.right) / 2 ? p.start + p.length : p.start;
    const char* base = text.data();
    float px = p.left;
    uint64_t pos = p.start;
    while (pos < p.start + p.length) {
      size_t n;
      const float a = Advance(DecodeAt(base + pos, base + p.start + p.length, &n));
      // The boundary is the middle of the character. For one that starts at 20 and is 10 wide, x
      // 24 gives the position before it and x 25 moves on.
      if (cx < px + a / 2) return pos;
      px += a;
      pos += n;
    }
    return pos;
  }
  return l.pieces.back().start + l.pieces.back().length;
}

// Derives the caret's rectangle from the offset and then scrolls it into view. The layout must
// match the text by now; only a missing layout is made on the way.
void LSelfDrawnTextField::PlaceCaret() {
  size_t li = 0;
  const float x = std::round(PositionX(caret, &li));
  const float top = lines.empty() ? 0 : lines[li].top;
  // A small scale must not round the caret away, so it is at least one unit wide.
  const float w = std::max(1.0f, std::floor(SizeMetric(1.0f)));
  caretRect[0] = x;
  caretRect[1] = std::round(top);
  caretRect[2] = x + w;
  caretRect[3] = std::round(top + lineHeight_);
  EnsureCaretVisible();
}

void LSelfDrawnTextField::EnsureCaretVisible() {
  const float m = TextInset();
  int sx = scrollPos[0], sy = scrollPos[1];
  if (caretRect[0] < sx + m) sx = int(std::max(0.0f, caretRect[0] - m));
  // Scroll just far enough for the caret's right edge to meet the inset. With a width of 100, an
  // inset of 4 and the edge at 150, the offset becomes 150 - 96 = 54.
  if (caretRect[2] > sx + Width() - m) sx = int(std::ceil(caretRect[2] - (Width() - m)));
  if (!singleLine) {
    if (caretRect[1] < sy) sy = int(std::max(0.0f, caretRect[1]));
    if (caretRect[3] > sy + Height()) sy = int(std::ceil(caretRect[3] - Height()));
  } else {
    // Never scrolled past the text's end: a field laid out wider than it was when its text was
    // set (a value given before the first layout) shows its whole text again.
    const float end = std::round(PositionX(text.size())) + (caretRect[2] - caretRect[0]);
    sx = std::min(sx, int(std::ceil(std::max(0.0f, end - (Width() - m)))));
  }
  sx = std::max(0, sx);
  sy = std::max(0, sy);
  // Only a real change repaints the field, while OnScrolled runs after each call.
  if (sx != scrollPos[0] || sy != scrollPos[1]) {
    scrollPos[0] = sx;
    scrollPos[1] = sy;
    Invalidate();
  }
  OnScrolled();
}

void LSelfDrawnTextField::InvalidateContentRect(const float r[4]) {
  // Converts from content to field coordinates and adds one unit on each side, so that edges at
  // fractional positions are covered.
  const float e[4] = {r[0] - scrollPos[0] - 1, r[1] - scrollPos[1] - 1, r[2] - scrollPos[0] + 1,
                      r[3] - scrollPos[1] + 1};
  InvalidateChildRect(e);
}

void LSelfDrawnTextField::UpdateHighlight() {
  // The old rectangles must be repainted before they are cleared, or a shrinking selection would
  // leave its colour behind. Each one takes four floats: left, top, right, bottom.
  for (size_t i = 0; i + 3 < highlight.size(); i += 4) InvalidateContentRect(&highlight[i]);
  highlight.clear();
  if (!HasSelection()) return;
  const uint64_t s = SelectionMin(), e = SelectionMax();
  size_t first = 0, last = 0;
  const float xs = PositionX(s, &first);
  const float xe = PositionX(e, &last);
  for (size_t i = first; i <= last && i < lines.size(); ++i) {
    const Line& l = lines[i];
    const float left = i == first ? xs : l.left;
    // A line selected to its end shows at least the width of a space, which makes a selected empty
    // line visible.
    const float right = i == last ? xe : std::max(l.right, l.left + Advance(' '));
    // A selection that ends exactly at the start of a line adds nothing on that line.
    if (!(right > left)) continue;
    highlight.insert(highlight.end(), {left, l.top, right, l.top + lineHeight_});
  }
  for (size_t i = 0; i + 3 < highlight.size(); i += 4) InvalidateContentRect(&highlight[i]);
}

// The lines come first, because both highlight and caret are computed from them.
void LSelfDrawnTextField::Relayout() {
  LayoutText(LayoutWidth());
  UpdateHighlight();
  PlaceCaret();
  Invalidate();
}

void LSelfDrawnTextField::RequestLayout() { Relayout(); }

// Receives the caret position when an edit changes the text. The lines still describe the old text
// at that point, so they are rebuilt before SetCaret uses them. While StepUndo works, the position
// is only remembered, and a step of many edits is laid out once.
void LSelfDrawnTextField::CaretMover::SetCaretPosition(uint64_t position) {
  if (field->deferCaret) {
    field->deferredCaret = position;
    return;
  }
  field->LayoutText(field->LayoutWidth());
  field->selStart = field->selEnd = position;
  field->SetCaret(position, false);
  field->Invalidate();
}

// ---- caret and selection

void LSelfDrawnTextField::ArmCaretTimer() {
  // Moving the caret also comes through here, so the interval starts over and the caret stays lit
  // while it moves.
  SetTimer(kCaretTimer, kCaretBlinkMs);
  caretTimerArmed = true;
}

// Moves the caret and either extends the selection to it or collapses the selection there.
// Afterwards selEnd equals caret, which SelectAll and the next extension rely on. The text's
// layout must be current.
void LSelfDrawnTextField::SetCaret(uint64_t position, bool extend) {
  if (lines.empty()) LayoutText(LayoutWidth());
  position = std::min<uint64_t>(position, text.size());
  // Step back to the start of the character: in a text that begins with a two-byte character,
  // position 1 becomes 0.
  while (position > 0 && position < text.size() && IsContinuation(static_cast<unsigned char>(text[position]))) {
    --position;
  }
  if (extend) {
    // A new selection is anchored where the caret stood, so this must read caret before it is
    // overwritten.
    if (!HasSelection()) selStart = caret;
    selEnd = position;
  } else {
    selStart = selEnd = position;
  }
  // Erase the caret at its old place while caretRect and the scroll offset still describe it.
  if (caretVisible) InvalidateContentRect(caretRect);
  caret = position;
  PlaceCaret();
  // Remembered as the column for moving up and down. The vertical moves in OnKeyEvent restore
  // their own value after calling this.
  desiredX = caretRect[0];
  UpdateHighlight();
  if (focused) {
    caretVisible = true;
    InvalidateContentRect(caretRect);
    ArmCaretTimer();
  }
}

// Sets the anchor at start and then extends, so the caret ends up at end, which may also lie
// before start.
void LSelfDrawnTextField::Select(uint64_t start, uint64_t end) {
  typingRun = false;
  SetCaret(start, false);
  if (end != caret) SetCaret(end, true);
}

// Replaces a range as if the user had typed it, notification included. Returns false, with nothing
// changed, if the field is read-only or disabled or if AcceptsText refuses the result.
bool LSelfDrawnTextField::ReplaceAsTyped(uint64_t start, uint64_t end, const std::string& utf8) {
  if (readOnly || !enabled) return false;
  start = std::min<uint64_t>(start, text.size());
  end = std::clamp<uint64_t>(end, start, text.size());
  // The room is what the limit leaves once the range is gone: with a limit of 10, 8 bytes of text
  // and 3 replaced, 5 remain and 5 may come in. The inner minimum keeps the unsigned subtraction
  // from wrapping when the text is already over the limit.
  const std::string clean = CleanInput(utf8, maxLength - std::min<uint64_t>(maxLength, text.size() - (end - start)));
  if (!AcceptsText(text.substr(0, size_t(start)) + clean + text.substr(size_t(end)))) return false;
  if (!focused) SetFocus(handle, true);
  // InsertText replaces the selection, so selecting the range first makes it the part that is
  // replaced.
  Select(start, end);
  if (clean.empty()) {
    RemoveRange(start, end - start);
  } else {
    InsertText(clean);
  }
  Notify();
  return true;
}

// Gives a character's box in field coordinates, or false at or past the end. The position must be
// the first byte of a character, since the next one is found from its lead byte.
bool LSelfDrawnTextField::CharacterBox(uint64_t position, float out[4]) {
  if (position >= text.size()) return false;
  if (lines.empty()) LayoutText(LayoutWidth());
  const char* at = text.c_str() + position;
  const uint64_t next = uint64_t(g_utf8_next_char(at) - text.c_str());
  size_t line = 0, nextLine = 0;
  const float left = PositionX(position, &line);
  float right = PositionX(next, &nextLine);
  // The last character of a wrapped line reaches the line's end; a line break takes no room.
  if (nextLine != line || right < left) right = std::max(left, lines[line].right);
  const float top = lines[line].top;
  out[0] = left - float(scrollPos[0]);
  out[1] = top - float(scrollPos[1]);
  out[2] = right - float(scrollPos[0]);
  out[3] = top + LineHeight() - float(scrollPos[1]);
  return true;
}

void LSelfDrawnTextField::SelectAll() {
  // selEnd equals caret, so SetCaret either sees a selection and keeps this anchor, or finds the
  // caret at 0 and anchors there, which is the same place.
  selStart = 0;
  SetCaret(text.size(), true);
  if (text.empty()) selStart = selEnd = 0;
}

// Shows the caret at once instead of after the first tick and turns the highlight blue. A field
// focused before its first layout gets one here, as the caret has no rectangle until then.
void LSelfDrawnTextField::StartCaret() {
  if (lines.empty()) Relayout();
  caretVisible = true;
  InvalidateContentRect(caretRect);
  ArmCaretTimer();
  highlightColor = MakeGuiColor(30, 144, 255);
  for (size_t i = 0; i + 3 < highlight.size(); i += 4) InvalidateContentRect(&highlight[i]);
}

void LSelfDrawnTextField::StopCaret() {
  KillTimer(kCaretTimer);
  caretTimerArmed = false;
  if (caretVisible) {
    caretVisible = false;
    InvalidateContentRect(caretRect);
  }
  // Channels have 16 bits, so their high bytes are averaged: 30, 144 and 255 give 143, the grey
  // level of an unfocused field. Doing it again on grey changes nothing.
  const uint16_t grey = uint16_t(((highlightColor.red >> 8) + (highlightColor.green >> 8) + (highlightColor.blue >> 8)) / 3 * 256);
  highlightColor.red = highlightColor.green = highlightColor.blue = grey;
  for (size_t i = 0; i + 3 < highlight.size(); i += 4) InvalidateContentRect(&highlight[i]);
}

void LSelfDrawnTextField::OnTimer(int32_t timerId) {
  if (timerId != kCaretTimer) {
    LSelfDrawnContainer::OnTimer(timerId);
    return;
  }
  // Each tick flips the caret and arms the timer for the next one.
  caretVisible = !caretVisible;
  InvalidateContentRect(caretRect);
  ArmCaretTimer();
}

// ---- editing

std::string LSelfDrawnTextField::CleanInput(const std::string& utf8, uint64_t room) const {
  // Cut first, so that a huge paste is never copied whole; the character cut in two at the end is
  // repaired below and cut again.
  std::string s = utf8.substr(0, size_t(std::min<uint64_t>(utf8.size(), room + 4)));
  // Zero bytes go first: they fail the validation below, and the cleaned text is later passed on
  // as a C string, which would end at one.
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  // Each invalid part is replaced by U+FFFD, which takes three bytes, so the text can grow here.
  // That is why the length is checked again at the end.
  if (!g_utf8_validate(s.data(), gssize(s.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(s.data(), gssize(s.size()));
    s = valid;
    g_free(valid);
  }
  if (singleLine) {
    std::string joined;
    joined.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      // Skipping the CR leaves the LF to become the space, so "a\r\nb" turns into "a b". A lone CR
      // or LF gives one space as well.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;  // CR LF: one space
      joined.push_back(s[i] == '\r' || s[i] == '\n' ? ' ' : s[i]);
    }
    s.swap(joined);
  }
  if (s.size() > room) {
    // Cut at a character's start: with room for 4 bytes, three letters followed by a three-byte
    // character shrink to the three letters.
    size_t cut = size_t(room);
    while (cut > 0 && IsContinuation(static_cast<unsigned char>(s[cut]))) --cut;
    s.resize(cut);
  }
  return s;
}

// Takes over an edit already carried out and makes it the newest undo step. With a grouping
// window, edits that follow each other closely share one step.
void LSelfDrawnTextField::PushAction(std::unique_ptr<LTextUndoAction> action) {
  if (undoGroupWindowMs > 0) {
    const int64_t now = undoClock ? undoClock() : MonotonicMilliseconds();
    // The window runs from the last edit, not from the group's start. With 500 ms, edits at 0, 400
    // and 800 form one step and an edit at 1400 opens another. After an undo no edit joins,
    // because StepUndo closes the group.
    const bool joins = undoGroupOpen && now - lastEditMs <= undoGroupWindowMs && undoPosition == undoActions.size() &&
                       undoPosition > 0;
    lastEditMs = now;
    undoGroupOpen = true;
    if (joins) {
      // The cast rests on the newest action being a group, as it is when it was pushed with
      // grouping on.
      static_cast<LTextUndoGroup*>(undoActions.back().get())->Add(std::move(action));
      return;
    }
    auto group = std::make_unique<LTextUndoGroup>();
    group->Add(std::move(action));
    action = std::move(group);
  }
  // undoPosition counts the actions in effect, so those behind it are the undone ones. A new edit
  // drops them, as they no longer fit the text.
  undoActions.resize(undoPosition);
  undoActions.push_back(std::move(action));
  undoPosition = undoActions.size();
}

void LSelfDrawnTextField::ClearUndo() {
  while (!undoActions.empty()) undoActions.pop_back();
  undoPosition = 0;
}

void LSelfDrawnTextField::RemoveRange(uint64_t start, uint64_t length) {
  typingRun = false;
  if (length == 0 || readOnly) return;
  // Drop the selection while its offsets still lie in the text; afterwards they could point past
  // the end.
  if (HasSelection()) {
    selStart = selEnd = caret;
    UpdateHighlight();
  }
  auto record = std::make_unique<RemoveRecord>(&text, start, length);
  // The callback has to be in place before the removal runs, since the caret and the layout follow
  // the text through it.
  SetCaretCallback(record.get(), &caretMover);
  Remove(record.get());
  PushAction(std::make_unique<LRemoveTextAction>(&record));
}

void LSelfDrawnTextField::InsertText(const std::string& utf8, bool typed) {
  const uint64_t selected = SelectionMax() - SelectionMin();
  // Selected bytes are about to be replaced, so they do not count against the limit.
  const uint64_t used = text.size() - selected;
  if (readOnly) return;
  const std::string clean = CleanInput(utf8, maxLength > used ? maxLength - used : 0);
  // Input that cleans to nothing leaves the selection alone instead of deleting it.
  if (clean.empty()) return;
  uint64_t at = caret;
  if (HasSelection()) {
    // Read the start before RemoveRange collapses the selection. The removal is recorded as an
    // action of its own, ahead of the insertion.
    at = SelectionMin();
    RemoveRange(at, selected);
  }
  // Typed characters extend the newest insertion only while nothing else happened in between;
  // removals, pastes and caret keys clear typingRun. With a grouping window, PushAction does the
  // joining instead. If ContinueTyping declines, a new record follows.
  if (typed && typingRun && undoGroupWindowMs == 0 && undoPosition == undoActions.size() && undoPosition > 0) {
    auto* last = dynamic_cast<LInsertTextAction*>(undoActions.back().get());
    if (last && last->ContinueTyping(at, clean)) return;
  }
  auto record = std::make_unique<InsertRecord>(&text, at, clean.c_str());
  SetCaretCallback(record.get(), &caretMover);
  Insert(record.get());
  PushAction(std::make_unique<LInsertTextAction>(&record));
}

void LSelfDrawnTextField::SetText(const std::string& utf8) {
  // Collapse first, so that the old highlight is repainted with the lines it was computed from.
  selStart = selEnd = caret;
  UpdateHighlight();
  text = CleanInput(utf8, maxLength);
  // Edits recorded against the old text would land in the wrong place of the new one.
  ClearUndo();
  typingRun = false;
  // The caret keeps its offset where the new text allows it, and otherwise goes to the end or back
  // to the start of a character. Read-only does not matter here and no notification is sent.
  caret = std::min<uint64_t>(caret, text.size());
  while (caret > 0 && caret < text.size() && IsContinuation(static_cast<unsigned char>(text[caret]))) --caret;
  selStart = selEnd = caret;
  Relayout();
}

void LSelfDrawnTextField::Copy() {
  if (!HasSelection()) return;
  SetClipboardText(text.substr(size_t(SelectionMin()), size_t(SelectionMax() - SelectionMin())).c_str());
}

void LSelfDrawnTextField::Cut() {
  // The read-only test comes before Copy, so a refused cut leaves the clipboard as it was.
  if (!HasSelection() || readOnly) return;
  Copy();
  RemoveRange(SelectionMin(), SelectionMax() - SelectionMin());
}

void LSelfDrawnTextField::Paste() {
  LStringLongTemplate<char> clip;
  // Ends the typing step even if the clipboard turns out to have no text.
  typingRun = false;
  if (!GetClipboardText(clip)) return;
  InsertText(std::string(clip.CStr(), size_t(clip.Length())));
}

bool LSelfDrawnTextField::Undo() { return StepUndo(false); }

bool LSelfDrawnTextField::Redo() { return StepUndo(true); }

bool LSelfDrawnTextField::StepUndo(bool redo) {
  // Both flags fall even when there is nothing to undo, so the next edit starts a step of its own.
  typingRun = false;
  undoGroupOpen = false;
  if (readOnly) return false;
  if (redo ? undoPosition >= undoActions.size() : undoPosition == 0) return false;
  // An action may move the caret several times; only the last position counts. Starting from the
  // current caret covers an action that reports none.
  deferCaret = true;
  deferredCaret = caret;
  // undoPosition points just behind the last action in effect. With 3 actions and position 2, undo
  // reverts index 1, while redo runs index 2.
  if (redo)
    undoActions[undoPosition++]->Redo();
  else
    undoActions[--undoPosition]->Undo();
  deferCaret = false;
  selStart = selEnd = deferredCaret;
  LayoutText(LayoutWidth());
  SetCaret(deferredCaret, false);
  Invalidate();
  return true;
}

// ---- input

uint64_t LSelfDrawnTextField::TokenStart(uint64_t position, bool previousWhenAtStart) {
  // Runs are in text order, so the search from the back finds the nearest start. With runs at 0, 5
  // and 6, position 6 gives 5 if the previous one is wanted and 6 otherwise.
  for (size_t i = runs.size(); i-- > 0;) {
    const LTextRun& r = runs[i];
    if (r.start < position || (r.start == position && !previousWhenAtStart)) return r.start;
  }
  return 0;
}

uint64_t LSelfDrawnTextField::TokenEnd(uint64_t position) {
  for (const LTextRun& r : runs) {
    // The comparison is strict, so from the end of one run the answer is the end of the next and
    // repeated calls move forward.
    if (r.start + r.length > position) return r.start + r.length;
  }
  return text.size();
}

// Returns 1 for a key that was used and 0 for one left to others. The value holds the virtual key
// in the top byte, the character in the low 16 bits and the modifiers as flags. The editing
// methods check read-only themselves; whether the field is enabled is checked by the caller.
int LSelfDrawnTextField::OnKeyEvent(LSelfDrawnMessage& event) {
  const uint32_t key = uint32_t(event.value);
  const bool command = key & (kLKeyCommand | kLKeyControl);
  const bool shift = key & kLKeyShift;
  const uint32_t vk = key >> 24;
  const uint32_t ch = key & 0xFFFF;
  if (command && vk == 0) {
    switch (ch) {
      case 'A': SelectAll(); return 1;
      case 'C': Copy(); return 1;
      case 'X': Cut(); Notify(); return 1;
      case 'V': Paste(); Notify(); return 1;
      case 'Z':
        shift ? Redo() : Undo();
        Notify();
        return 1;
      case 'Y': Redo(); Notify(); return 1;
      default: return 0;
    }
  }
  const uint64_t len = text.size();
  // Step over whole characters, so that one key press never splits a multi-byte one. At either end
  // of the text the position stays put.
  auto prevChar = [&](uint64_t p) {
    if (p == 0) return p;
    --p;
    while (p > 0 && IsContinuation(static_cast<unsigned char>(text[p]))) --p;
    return p;
  };
  auto nextChar = [&](uint64_t p) {
    if (p >= len) return len;
    ++p;
    while (p < len && IsContinuation(static_cast<unsigned char>(text[p]))) ++p;
    return p;
  };
  // A selection takes precedence over the given range. At an end of the text the range is empty
  // and nothing is removed, yet the notification is still sent.
  auto removeSelectionOr = [&](uint64_t from, uint64_t to) {
    if (HasSelection()) {
      RemoveRange(SelectionMin(), SelectionMax() - SelectionMin());
    } else if (to > from) {
      RemoveRange(from, to - from);
    }
    Notify();
    return 1;
  };
  auto move = [&](uint64_t to) {
    typingRun = false;
    SetCaret(to, shift);
    return 1;
  };
  size_t li = 0;
  // Finds the caret's line for the cases below and makes sure that there are lines to index.
  PositionX(caret, &li);
  switch (vk) {
    case 0x24:  // Return
    case 0x4C:  // Enter
      if (singleLine) return 0;
      typingRun = false;
      InsertText("\n");
      Notify();
      return 1;
    case 0x30:  // Tab
      if (singleLine || command) return 0;
      typingRun = false;
      InsertText("\t");
      Notify();
      return 1;
    case 0x33:  // Delete (backwards)
      return removeSelectionOr(command ? TokenStart(caret, true) : prevChar(caret), caret);
    case 0x75:  // Forward delete
      return removeSelectionOr(caret, command ? TokenEnd(caret) : nextChar(caret));
    case 0x73:  // Home
      return move(lineStarts[li]);
    case 0x77: {  // End: before the line's break
      const Line& l = lines[li];
      if (l.pieces.empty()) return move(caret);
      const LinePiece& last = l.pieces.back();
      uint64_t end = last.start + last.length;
      if (text[last.start] == '\n' || text[last.start] == '\r') end = last.start;
      return move(end);
    }
    case 0x7B:  // Left
      // Without Shift an arrow first collapses the selection to its edge on that side, and only
      // the next press moves on.
      if (HasSelection() && !shift) return move(SelectionMin());
      return move(command ? TokenStart(caret, true) : prevChar(caret));
    case 0x7C:  // Right
      if (HasSelection() && !shift) return move(SelectionMax());
      return move(command ? TokenEnd(caret) : nextChar(caret));
    case 0x7E:  // Up
    case 0x7D: {  // Down
      const bool up = vk == 0x7E;
      // Past the first or last line the caret goes to the start or end of the text; a single line
      // does so at once.
      if (singleLine || (up && li == 0) || (!up && li + 1 >= lines.size())) return move(up ? 0 : len);
      const Line& target = lines[up ? li - 1 : li + 1];
      // SetCaret replaces desiredX by the column it lands on. Restoring it lets the caret pass a
      // short line and return to its old column.
      const float column = desiredX;
      // HitTest adds the scroll offset, so it is subtracted here from the content coordinates.
      move(HitTest(int(column) - scrollPos[0], int(target.top) - scrollPos[1]));
      desiredX = column;
      return 1;
    }
    case 0x74:  // Page Up
    case 0x79: {  // Page Down
      // Without a set page height, a page is the field less one line, so one line stays in view:
      // 100 high with lines of 17 moves by 83. It is never less than a line.
      const float page = pageHeight > 0 ? float(pageHeight) : std::max(lineHeight_, Height() - lineHeight_);
      const float y = caretRect[1] + (vk == 0x74 ? -page : page);
      const float column = desiredX;
      move(HitTest(int(column) - scrollPos[0], int(y) - scrollPos[1]));
      desiredX = column;
      return 1;
    }
    default: return 0;
  }
}

int LSelfDrawnTextField::DispatchInputEvent(LSelfDrawnMessage& event) {
  switch (event.code) {
    case SDE_KeyDown:
    case SDE_KeyRepeat: return enabled ? OnKeyEvent(event) : 0;
    case SDE_Char: {
      const uint32_t c = uint32_t(event.value) & 0x1FFFFF;
      // Control characters, DEL and codes outside Unicode are not text. Neither is 0xF700 to
      // 0xF8FF, where AppKit reports arrow and function keys as characters.
      if (!enabled || c < 32 || c == 127 || (c >= 0xF700 && c <= 0xF8FF) || c > 0x10FFFF) return 0;
      char buf[8] = {};
      const size_t n = Utf8EncodeCodePoint(c, buf);
      // Typing continues the undo step of the characters typed just before.
      InsertText(std::string(buf, n), true);
      // Set after the insertion, because replacing a selection clears it on the way and the first
      // character typed must open its own step.
      typingRun = true;
      Notify();
      return 1;
    }
    case SDE_LButtonDown:
    case SDE_LButtonDblClk: {
      if (!enabled) return 0;
      int x, y;
      event.GetPoint(&x, &y);
      if (!focused) SetFocus(handle, true);
      typingRun = false;
      const uint64_t at = HitTest(x, y);
      if (event.code == SDE_LButtonDblClk) {
        // Selects the run under the pointer. Behind the last run nothing matches, and caret and
        // selection stay as they are.
        for (const LTextRun& r : runs) {
          if (at >= r.start && at < r.start + r.length) {
            SetCaret(r.start, false);
            SetCaret(r.start + r.length, true);
            break;
          }
        }
      } else {
        SetCaret(at, IsModifierKeyDown(kLKeyShift));
      }
      pressed = true;
      // Captured so that a drag leaving the field keeps extending the selection until the button
      // is released.
      SetMouseCapture(handle);
      return 1;
    }
    case SDE_MouseMove: {
      if (!pressed) return 0;
      int x, y;
      event.GetPoint(&x, &y);
      // The anchor set by the press stays, and the caret follows the pointer. SetCaret scrolls, so
      // dragging past an edge moves the text.
      SetCaret(HitTest(x, y), true);
      return 1;
    }
    case SDE_LButtonUp:
      if (!pressed) return 0;
      pressed = false;
      if (HasMouseCapture(handle)) ReleaseMouseCapture();
      Notify();
      return 1;
    default: return 0;
  }
}

// ---- sizes and painting

void LSelfDrawnTextField::MeasureText(float* width, float* height) {
  *width = *height = 0;
  // A field without an area measures as 0 by 0 and keeps its present layout. Written as a
  // negation, the test also catches NaN.
  if (!(Width() > 0) || !(Height() > 0)) return;
  LayoutText(LayoutWidth());
  *width = extent[2] - extent[0];
  *height = extent[3] - extent[1] + 2 * SizeMetric(1.0f);
}

void LSelfDrawnTextField::ComputeContentSize(float out[4]) {
  float minW = 0, minH = 0, textW = 0, textH = 0;
  GetMinimumSize(&minW, &minH);
  MeasureText(&textW, &textH);
  float w;
  // If the text is taller than the field, the width is held to the present one less a margin;
  // otherwise it may take all the text needs. The minimum wins in both cases.
  if (std::max(minH, textH) > Height()) {
    w = std::max(std::min(textW, Width() - SizeMetric(3.0f)), minW);
  } else {
    w = std::max(minW, textW);
  }
  const float h = std::max(HeightForWidth(w), minH);
  out[0] = out[1] = 0;
  out[2] = w;
  out[3] = h;
}

void LSelfDrawnTextField::Paint(LPaintContext* pc) {
  // Catches any size change since the last layout. The caret and the highlight are recomputed as
  // well, because both were derived from the old lines.
  if (lines.empty() || layoutWidth_ != LayoutWidth() || layoutHeight_ != Height()) {
    LayoutText(LayoutWidth());
    PlaceCaret();
    UpdateHighlight();
  }
  const bool live = active && enabled;
  LGuiColor themedText;
  const bool themedBox = PaintThemedBox(pc, &themedText);
  pc->SaveGState();
  pc->Translate(bounds[0], bounds[1]);
  pc->SetShouldAntialias(false);
  // Under the desktop's theme a text view is the theme's view: its standard ground (white or dark
  // grey) and text (black or white) take the theme's; colours of its own stay.
  const bool themedView = live && drawsBox && !singleLine && !themedBox && AKGetThemePainter();
  auto ak = [](const LGuiColor& c) { return AKColor::FromBytes(uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8)); };
  const LGuiColor ground = themedView ? GuiColorFromTheme(AKThemeBackgroundColor(ak(backColor), true)) : live ? backColor : altBackColor;
  const LGuiColor ink = themedView ? GuiColorFromTheme(AKThemeTextColor(ak(textColor), true)) : textColor;
  LGuiSolidBrush back(WithAlpha(ground, 255));
  if (drawsBox && !themedBox) pc->FillRect(&back, 0, 0, Width(), Height());
  pc->SetShouldAntialias(true);
  // What to draw, in content coordinates.
  const LRectangle area = pc->GetPaintRect();
  // Moves the dirty area from the parent's coordinates into content coordinates: a left edge of
  // 110 with the field at 100 and a scroll of 54 becomes 64.
  const float dirty[4] = {float(area.left) - bounds[0] + scrollPos[0], float(area.top) - bounds[1] + scrollPos[1],
                          float(area.right) - bounds[0] + scrollPos[0], float(area.bottom) - bounds[1] + scrollPos[1]};
  pc->PushClip();
  if (cairo_t* cr = pc->DrawableContext()) {
    // One unit is left free on each side, so that scrolled text does not run over the outline.
    cairo_rectangle(cr, 1, 1, std::max(0.0f, Width() - 2), std::max(0.0f, Height() - 2));
    cairo_clip(cr);
  }
  pc->Translate(float(-scrollPos[0]), float(-scrollPos[1]));
  pc->SetShouldAntialias(false);
  LGuiSolidBrush selection(WithAlpha(highlightColor, 255));
  // Filled before the text, which is then drawn over it.
  for (size_t i = 0; i + 3 < highlight.size(); i += 4) {
    pc->FillRect(&selection, highlight[i], highlight[i + 1], highlight[i + 2] - highlight[i], highlight[i + 3] - highlight[i + 1]);
  }
  pc->SetShouldAntialias(true);
  // Draw with the font the advances were measured in, so the glyphs match caret and highlight.
  pc->SetFont(measuredFont_);
  const LGuiColorAlpha normal = WithAlpha(themedBox ? themedText : live ? ink : altTextColor, 255);
  const LGuiColorAlpha selected = MakeGuiColorAlpha(255, 255, 255);
  const uint64_t s = SelectionMin(), e = SelectionMax();
  const char* base = text.data();
  std::string part;
  auto breaksRun = [&](const LinePiece& p) {
    const char c = base[p.start];
    return p.start >= text.size() || c == '\t' || c == '\n' || c == '\r';
  };
  // Lines lie top to bottom: start at the first one that reaches the dirty area.
  auto firstLine = std::lower_bound(lines.begin(), lines.end(), dirty[1] - lineHeight_,
                                    [](const Line& l, float y) { return l.top < y; });
  for (auto li = firstLine; li != lines.end() && li->top <= dirty[3]; ++li) {
    const Line& l = *li;
    const size_t count = l.pieces.size();
    for (size_t i = 0; i < count;) {
      if (breaksRun(l.pieces[i])) {
        ++i;
        continue;
      }
      // Words and the blanks between them go out as one text: one drawing call per stretch.
      size_t j = i;
      while (j + 1 < count && !breaksRun(l.pieces[j + 1])) ++j;
      // Pieces wholly left of the dirty area are passed over by their stored edges, without
      // measuring their characters.
      size_t k = i;
      while (k < j && l.pieces[k].right < dirty[0]) ++k;  // pieces left of the area
      const LinePiece& p = l.pieces[k];
      const LinePiece& q = l.pieces[j];
      i = j + 1;
      if (q.right < dirty[0] || p.left > dirty[2]) continue;
      // Only the characters that show; a long line may be far wider than the field.
      float x = p.left;
      uint64_t pos = p.start;
      const uint64_t end = q.start + q.length;
      while (pos < end) {
        uint64_t from = pos;
        float fromX = x;
        // With no selection s equals e, so this is false throughout and the stretch is not split.
        bool inSelection = pos >= s && pos < e;
        // A stretch of characters with one colour that meets the dirty area.
        while (pos < end && (pos >= s && pos < e) == inSelection) {
          size_t n;
          const float a = Advance(DecodeAt(base + pos, base + end, &n));
          // Characters that end left of the dirty area push the start along. With the area at 64
          // and characters 10 wide from x 4, five are skipped and drawing starts at 54.
          if (x + a < dirty[0]) {
            from = pos + n;
            fromX = x + a;
          }
          x += a;
          pos += n;
          if (x > dirty[2]) break;
        }
        // Nothing is left to draw when the whole stretch lies left of the dirty area.
        if (pos > from) {
          part.assign(base + from, size_t(pos - from));
          const float point[2] = {fromX, l.top};
          pc->DrawTextAt(part.c_str(), point, inSelection && e > s ? &selected : &normal);
        }
        if (x > dirty[2]) break;
      }
    }
  }
  if (caretVisible && focused) {
    LGuiSolidBrush caretBrush(normal);
    pc->SetShouldAntialias(false);
    pc->FillRect(&caretBrush, caretRect[0], caretRect[1], caretRect[2] - caretRect[0], caretRect[3] - caretRect[1]);
    pc->SetShouldAntialias(true);
  }
  // Takes back the scroll translation before the clip is popped and the saved state restored.
  pc->Translate(float(scrollPos[0]), float(scrollPos[1]));
  pc->PopClip();
  pc->RestoreGState();
  // The outline on pixel centres, in the parent's coordinates.
  if (drawsBox && !themedBox) StrokeSelfDrawnFrame(pc, bounds, SelfDrawnFrameColor(live ? borderColor : altBorderColor));
}

bool LSelfDrawnTextField::HasThemedBox() const {
  return themed && drawsBox && singleLine && AKGetThemePainter();
}

float LSelfDrawnTextField::TextInset() const {
  // A margin set explicitly, 0 included, takes precedence over the theme's.
  if (textMargin >= 0 || !HasThemedBox()) return TextMargin();
  const float s = std::max(1.0f, ScaleSize(1.0));
  // The theme is asked in unscaled units and its answer scaled back: at a scale of 2, a field 200
  // wide is asked about as 100, and an inset of 6 becomes 12.
  return std::round(float(AKThemeEntryTextInset(AKRect(0, 0, Width() / s, Height() / s))) * s);
}

bool LSelfDrawnTextField::PaintThemedBox(LPaintContext* pc, LGuiColor* textColour) {
  if (!HasThemedBox()) return false;
  // Focused while typed in, as the theme's entry is only in the active window.
  const unsigned state = !enabled ? kAKThemeDisabled : focused && !AKIsThemeBackdrop() ? kAKThemeFocused : 0u;
  // If this returns false, Paint fills the ground and draws the outline itself, in the field's own
  // colours.
  return DrawSelfDrawnThemePart(pc, AKThemePart::kEntry, bounds, state, std::max(1.0f, ScaleSize(1.0)), textColour,
                                nullptr);
}

void LSelfDrawnTextField::PaintFocus(LPaintContext* pc) {
  // The theme's entry shows its focus in its own frame; the theme's text views by the caret alone.
  if (HasThemedBox() || (!singleLine && AKGetThemePainter())) return;
  // The ring needs the parent's consent through focusRing, the same condition under which a focus
  // change repaints the area around the field.
  if (focused && parent && parent->focusRing) DrawSelfDrawnFocusRing(pc, bounds, std::max(1.0f, ScaleSize(1.0)));
}

// ---- factories

namespace {

// Builds a field and hands it to the parent, which then owns it; the pointer returned is only for
// use. Without a parent nothing is created, and without bounds the field keeps those it was
// constructed with.
template <class T>
LSelfDrawnTextField* Create(LSelfDrawnContainer* parent, int id, const float bounds[4], bool singleLine) {
  if (!parent) return nullptr;
  auto field = std::make_unique<T>(parent, id, singleLine);
  if (bounds) memcpy(field->bounds, bounds, sizeof field->bounds);
  return static_cast<LSelfDrawnTextField*>(parent->AddChild(std::move(field)));
}

}  // namespace

LSelfDrawnTextField* CreateSelfDrawnTextField(LSelfDrawnContainer* parent, int id, const float bounds[4],
                                              bool singleLine) {
  return Create<LSelfDrawnTextField>(parent, id, bounds, singleLine);
}
