// The tabbed toolbar's metrics, layout and painting. Layout happens inside every paint: the
// rectangles stored here are the ones the mouse handling hits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/settings/QVFeatures.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "gui/framework/LWindow.h"
#include "gui/windows/LTabbedToolBar.h"
#include "platform/appkit/AKTheme.h"

namespace {

LGuiColorAlpha Rgb(int r, int g, int b) { return MakeGuiColorAlpha(r, g, b); }

struct TabStyle {
  LGuiColorAlpha border, fill;
};

struct Gradient {
  LGuiColorAlpha top, bottom;
};

// The bar's colours: its own dark look, or the desktop theme's colours where there is one.
struct Palette {
  LGuiColorAlpha tabRow, stripPen, buttonPen, label, greyedLabel, arrow, edge, pressedEdge;
  TabStyle selectedTab, hotTab;
  Gradient buttonRow, hot, pressed, pressedDrop;
};

const Palette kDarkPalette{Rgb(48, 48, 48),    Rgb(92, 92, 92),    Rgb(160, 160, 160),
                           Rgb(255, 255, 255), Rgb(160, 160, 160), Rgb(205, 205, 205),
                           Rgb(0, 0, 0),       Rgb(51, 51, 51),
                           {Rgb(92, 92, 92), Rgb(75, 75, 75)},
                           {Rgb(0, 137, 255), Rgb(85, 170, 255)},
                           {Rgb(75, 75, 75), Rgb(48, 48, 48)},
                           {Rgb(75, 75, 75), Rgb(57, 57, 57)},
                           {Rgb(75, 75, 75), Rgb(51, 51, 51)},
                           {Rgb(100, 100, 100), Rgb(51, 51, 51)}};

LGuiColorAlpha FromTheme(const AKColor& c) { return GuiColorFromTheme(c.WithAlpha(1)); }

// Towards black on a light theme, towards white on a dark one.
AKColor Shade(const AKColor& c, bool dark, double amount) {
  // Each channel moves the given share of the way to its target: 0.8 with amount 0.25 becomes 0.6
  // towards black and 0.85 towards white.
  const double to = dark ? 1.0 : 0.0;
  return {c.red + (to - c.red) * amount, c.green + (to - c.green) * amount,
          c.blue + (to - c.blue) * amount, 1};
}

// The reference is to static storage, so callers can pass pointers to its gradients straight into
// drawing calls. Under a theme every call refills that one palette from the current theme colours,
// so a new theme shows at the next paint.
const Palette& Colours() {
  static Palette themed;
  if (!AKGetThemePainter()) return kDarkPalette;
  const AKThemeColors& c = AKGetThemeColors();
  const AKColor& bg = c.windowBackground;
  const bool d = c.dark;
  // FromTheme drops alpha, so the disabled text is first mixed over the window background: black
  // at alpha 0.3 on white gives 0.7 in each channel.
  const AKColor disabled{c.disabledText.red * c.disabledText.alpha + bg.red * (1 - c.disabledText.alpha),
                         c.disabledText.green * c.disabledText.alpha + bg.green * (1 - c.disabledText.alpha),
                         c.disabledText.blue * c.disabledText.alpha + bg.blue * (1 - c.disabledText.alpha), 1};
  // Values match the fields by position, so a change to the order in Palette is needed here and in
  // kDarkPalette too. The tab row passes !d and so goes the other way from the button shades:
  // lighter on a light theme, darker on a dark one.
  themed = Palette{FromTheme(Shade(bg, !d, 0.04)), FromTheme(c.border), FromTheme(c.border),
                   FromTheme(c.windowText), FromTheme(disabled), FromTheme(c.windowText),
                   FromTheme(c.border), FromTheme(Shade(bg, d, 0.2)),
                   {FromTheme(c.border), FromTheme(bg)},
                   {FromTheme(c.selectedBackground), FromTheme(Shade(c.selectedBackground, true, 0.3))},
                   {FromTheme(bg), FromTheme(bg)},
                   {FromTheme(Shade(bg, d, 0.06)), FromTheme(Shade(bg, d, 0.1))},
                   {FromTheme(Shade(bg, d, 0.14)), FromTheme(Shade(bg, d, 0.18))},
                   {FromTheme(Shade(bg, d, 0.14)), FromTheme(Shade(bg, d, 0.18))}};
  return themed;
}

enum { kBackgroundHot, kBackgroundPressed, kBackgroundSplitPressed };

void Line(LPaintContext* pc, const LGuiColorAlpha& colour, int x0, int y0, int x1, int y1) {
  pc->SetStrokeColor(colour);
  pc->SetLineWidth(1);
  pc->DrawLine(x0, y0, x1, y1);
}

void Fill(LPaintContext* pc, const LGuiColorAlpha& colour, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  LGuiSolidBrush brush(colour);
  pc->FillRect(&brush, float(x), float(y), float(w), float(h));
}

// The pressed look of the rectangle (left, top)-(right, bottom): a gradient, the top three rows
// in reverse and a darker left column.
void PressedLook(LPaintContext* pc, const Gradient& g, int left, int top, int right, int bottom) {
  pc->FillGradientRect(&g.top, &g.bottom, 1, left, top, right - left, bottom - top);
  pc->FillGradientRect(&g.bottom, &g.top, 1, left, top, right - left, std::min(3, bottom - top));
  Fill(pc, Colours().pressedEdge, left, top, 1, bottom - top);
}

// Plain truncation of v + 0.5 would turn -2.5 into -2; this gives -3. PaintItem can need the
// negative side, when its arrow is wider than the column it is centred in.
int RoundHalfAway(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

}  // namespace

// Zero for null or empty text. The text is the only key within a font's cache, so a stored width
// holds just for the font as it was when measured. A miss leaves pc on the measured font and a hit
// does not, so callers that draw afterwards must select their font themselves.
int LTabbedToolBarPrivate::LabelWidth(LPaintContext* pc, const char* text, bool inButtonFont) const {
  if (!text || !*text) return 0;
  // Layout runs in every paint: each label is measured once per font.
  auto& cache = labelWidths_[inButtonFont ? 1 : 0];
  if (auto found = cache.find(text); found != cache.end()) return found->second;
  // Emptied whole past 512 entries, so changing labels cannot make it grow without end; labels
  // still in use are measured again.
  if (cache.size() > 512) cache.clear();
  float w = 0, h = 0;
  LDrawTextFormat format;
  pc->SetFont(inButtonFont ? buttonFont : tabFont);
  pc->MeasureText(&w, &h, text, &format, LTextBox{});
  return cache[text] = int(std::ceil(w));
}

// ---- tabs

int LTabbedToolBarPrivate::GetTabWidth(LPaintContext* pc, const LTabbedToolBarTab& tab) const {
  // The squeeze comes off after the minimum, so a squeezed tab may be narrower than minTabWidth.
  // At scale 1 a 50 pixel label, a minimum of 40 and a padding of 4 per side give 58 + 8 = 66.
  const double s = Scale();
  return std::max(minTabWidth, LabelWidth(pc, tab.name.c_str(), false) + int(8 * s)) +
         2 * CharWidthsToPixels(0.4f) - tab.squeeze;
}

// Sums the widths as squeezed at the moment, so the answer differs before and after FitTabs. The
// last entry of tabs is left out; writing the condition as i + 1 < size also covers an empty list,
// where size - 1 would wrap around.
int LTabbedToolBarPrivate::MeasureTabs(LPaintContext* pc) const {
  int total = 0;
  for (size_t i = 0; i + 1 < tabs.size(); ++i) {
    const LTabbedToolBarTab& tab = tabs[i];
    if (tab.flags & LTabbedToolBarTab::kPlaceholder) continue;
    total += GetTabWidth(pc, tab);
    if (tabs[i + 1].named) total += tabGap;
  }
  return total;
}

// Takes the excess out of the named tabs from right to left and expects every squeeze to be zero
// on entry. A tab keeps its label plus 8 pixels: one 66 wide with a 50 pixel label yields 8, so of
// an excess of 12 the next tab to the left has to find 4. What no tab can give stays as excess.
void LTabbedToolBarPrivate::FitTabs(LPaintContext* pc) {
  int excess = MeasureTabs(pc) - rightLimit;
  if (excess <= 0) return;
  for (size_t i = tabs.size() - 1; i-- > 0 && excess >= 1;) {
    LTabbedToolBarTab& tab = tabs[i];
    if (!tab.named || (tab.flags & LTabbedToolBarTab::kPlaceholder)) continue;
    tab.squeeze = std::min(GetTabWidth(pc, tab) - 8 - LabelWidth(pc, tab.name.c_str(), false), excess);
    excess -= tab.squeeze;
  }
}

// Builds on the stored position of the nearest earlier tab that is no placeholder, so tabs must be
// placed from left to right. With a gap of 4, the tab after one at 4 with width 66 starts at 74.
void LTabbedToolBarPrivate::PlaceTab(LPaintContext* pc, int index) {
  LTabbedToolBarTab& tab = tabs[size_t(index)];
  tab.x = tabGap;
  for (int i = index - 1; i >= 0; --i) {
    const LTabbedToolBarTab& before = tabs[size_t(i)];
    if (before.flags & LTabbedToolBarTab::kPlaceholder) continue;
    tab.x = tabGap + before.x + before.width;
    break;
  }
  tab.width = GetTabWidth(pc, tab);
}

void LTabbedToolBarPrivate::DrawPlainTab(LPaintContext* pc, int index) {
  PlaceTab(pc, index);
  const LTabbedToolBarTab& tab = tabs[size_t(index)];
  const int p = CharWidthsToPixels(0.4f);
  LDrawTextFormat format;
  format.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  format.verticalAlignment = LDrawTextFormat::kAlignMiddle;
  format.trimming = LDrawTextFormat::kTrimCharacter;
  const LGuiSolidBrush white(Colours().label);
  const int top = tabRowHeight - tabHeight + p;
  pc->DrawTextInBox(tab.name.c_str(),
                    LTextBox{float(tab.x + p), float(top), float(tab.x + tab.width - p),
                             float(top + tabHeight - 2 * p)},
                    &format, &white);
}

void LTabbedToolBarPrivate::DrawTab(LPaintContext* pc, int index, bool hot) {
  PlaceTab(pc, index);
  const LTabbedToolBarTab& tab = tabs[size_t(index)];
  const TabStyle& style = hot ? Colours().hotTab : Colours().selectedTab;
  const int k = int(Scale());
  // The fill leaves the left border free and runs k rows below the tab row, covering the strip
  // line OnPaint drew earlier, so the tab looks joined to the row beneath. PaintItemRow then
  // paints over the surplus rows.
  Fill(pc, style.fill, tab.x + k, tabRowHeight + k - tabHeight, tab.width - k, tabHeight);
  const int outline[4][2] = {{tab.x, tabHeight},
                             {tab.x, tabTopMargin},
                             {tab.x + tab.width, tabTopMargin},
                             {tab.x + tab.width, tabHeight + k}};
  pc->SetStrokeColor(style.border);
  pc->SetLineWidth(1);
  pc->DrawPolyline(outline, 4);
  DrawPlainTab(pc, index);
}

// ---- buttons

bool LTabbedToolBarPrivate::LoadItemImage(LTabbedToolBarItem& item) {
  if (item.imagesTried) return item.images.IsLoaded();
  // Set before loading, so an image that fails is not looked up again in every paint.
  item.imagesTried = true;
  const int id = std::abs(int(item.iconId));
  LGuiCocoaImage image;
  if (image.LoadResourceId(id) && item.images.SetImage(image.GetSurface())) return true;
  return item.images.LoadResource(id);
}

// Sets the item's rectangle and moves the cursor past it. From the right the cursor drops by the
// width before it gives x; from the left x is taken first. A hidden item keeps its former
// rectangle and takes no room.
void LTabbedToolBarPrivate::LayoutItem(LPaintContext* pc, LTabbedToolBarItem& item, bool rightToLeft,
                                       int* cursor, int y, int height) {
  if (item.hidden || !owner) return;
  item.y = y;
  item.height = height;
  const double s = Scale();
  if (item.IsDivider()) {
    item.width = int(10 * s);
  } else if (item.overflow) {
    item.width = int(22 * s);
    rightToLeft = true;
  } else {
    const int t = LabelWidth(pc, item.label, true);
    // The label with its padding, but not less than a floor with room for the icon. With 8 pixel
    // characters at scale 1 the floor is 32 + 32 = 64 and a 30 pixel label needs 46, so w is 64.
    const int w = std::max(int(4 * owner->charWidthPixels + 0.5f) + int(32 * s),
                           CharWidthsToPixels(2.0f) + t);
    const int a = CharWidthsToPixels(1.875f);
    if (item.IsSplit()) {
      // A split button's arrow column uses up the slack beside a short label, to at most 2.5
      // characters. In the same example the slack is 64 - 46 = 18 and the width 64 + 15 - 18 = 61,
      // while a plain drop-down takes 79.
      const int d = std::max(0, std::min(w - (CharWidthsToPixels(2.0f) + t), CharWidthsToPixels(2.5f)));
      item.width = w + a - d;
    } else if (item.IsDropDown()) {
      item.width = w + a;
    } else {
      item.width = w;
    }
  }
  if (rightToLeft) {
    *cursor -= item.width;
    item.x = *cursor;
  } else {
    item.x = *cursor;
    *cursor += item.width;
  }
}

// Decides which dividers show, places the items up to the flexible space from the left and those
// after it from the right, then paints what does not collide. Without a flexible space the second
// pass places the whole row again, which leaves it right-aligned.
void LTabbedToolBarPrivate::PaintItemRow(LPaintContext* pc, LTabbedToolBarTab& tab) {
  pc->FillGradientRect(&Colours().buttonRow.top, &Colours().buttonRow.bottom, 1, 0, tabRowHeight, width, buttonRowHeight);
  Line(pc, Colours().edge, 0, tabRowHeight + buttonRowHeight - 1, width, tabRowHeight + buttonRowHeight - 1);
  std::vector<LTabbedToolBarItem>& items = tab.items;
  if (items.empty()) return;
  const int n = int(items.size());
  // The last item has to be the overflow button. It is hidden while the others are arranged, so
  // that it neither counts as a button beside a divider nor takes room.
  LTabbedToolBarItem& overflow = items.back();
  overflow.hidden = true;
  pc->SetFont(buttonFont);

  // Dividers with no shown button on one side vanish.
  bool buttonFollows = false;
  int firstButton = -1, firstDivider = -1;
  // Going from the right, a divider is shown if a shown button was met since the previous divider.
  // In button, separator, separator, button the right separator shows and the left one is hidden.
  for (int i = n - 1; i >= 0; --i) {
    LTabbedToolBarItem& item = items[size_t(i)];
    if (!item.IsDivider()) {
      if (!item.hidden) {
        buttonFollows = true;
        firstButton = i;
      }
    } else if (buttonFollows) {
      item.hidden = false;
      buttonFollows = false;
      firstDivider = i;
    } else if (item.style & kToolItemSeparator) {
      item.hidden = true;
    }
  }
  // The scan looks only to the right of a divider, so one ahead of the first button is caught
  // here.
  if (firstDivider != -1 && firstDivider < firstButton) items[size_t(firstDivider)].hidden = true;

  int flexible = -1;
  int cursor = 0;
  for (int i = 0; i < n; ++i) {
    LayoutItem(pc, items[size_t(i)], false, &cursor, tabRowHeight, buttonRowHeight - 2);
    if (items[size_t(i)].style & kToolItemFlexibleSpace) {
      flexible = i;
      break;
    }
  }
  cursor = width - 1;
  for (int i = n - 1; i > flexible; --i) {
    LayoutItem(pc, items[size_t(i)], true, &cursor, tabRowHeight, buttonRowHeight);
  }
  // Placed even while unseen, so that its x is current: the checks below fall back on it when
  // every item after the flexible space is hidden.
  overflow.hidden = false;
  LayoutItem(pc, overflow, true, &cursor, tabRowHeight, buttonRowHeight);
  overflow.hidden = true;

  if (flexible != -1) {
    int after = n - 1;
    for (int i = flexible + 1; i < n; ++i) {
      if (!items[size_t(i)].hidden) {
        after = i;
        break;
      }
    }
    // The right group has run into the flexible space, so the overflow button appears and the
    // group is placed again beside it. In a width of 300 with the flexible space at 200, 120
    // pixels of buttons begin at 299 - 120 = 179; a 22 pixel overflow button moves that to 157.
    if (items[size_t(after)].x <= items[size_t(flexible)].x) {
      overflow.hidden = false;
      cursor = width - 1;
      for (int i = n - 1; i > flexible; --i) {
        LayoutItem(pc, items[size_t(i)], true, &cursor, tabRowHeight, buttonRowHeight);
      }
    }
  }
  int limit = 0;
  for (int i = flexible + 1; i < n; ++i) {
    const LTabbedToolBarItem& item = items[size_t(i)];
    if (!item.hidden || item.overflow) {
      limit = item.x;
      break;
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    LTabbedToolBarItem& item = items[size_t(i)];
    // Left items must end before the right group begins: with a limit of 157, one ending at 157 is
    // already left out.
    if (flexible == -1 || i > flexible || flexible == n - 1 || item.x + item.width < limit) {
      PaintItem(pc, item);
    } else {
      // The states are cleared too, so a left-out item does not come back lit or pressed when the
      // bar grows again.
      item.painted = item.hot = item.pressed = item.tooltipShown = false;
    }
  }
}

void LTabbedToolBarPrivate::PaintBackground(LPaintContext* pc, const LTabbedToolBarItem& b, int kind) {
  const int x = b.x, y = b.y, w = b.width, h = b.height;
  const int outline[9][2] = {{x + 3, y + 3},         {x + w - 3, y + 3},     {x + w - 1, y + 5},
                             {x + w - 1, y + h - 6}, {x + w - 3, y + h - 4}, {x + 3, y + h - 4},
                             {x + 1, y + h - 6},     {x + 1, y + 5},         {x + 3, y + 3}};
  pc->SetLineWidth(1);
  if (kind == kBackgroundPressed) {
    PressedLook(pc, Colours().pressed, x + 2, y + 4, x + w - 1, y + h - 4);
    pc->SetStrokeColor(Colours().edge);
    pc->DrawPolyline(outline, 9);
    return;
  }
  pc->FillGradientRect(&Colours().hot.top, &Colours().hot.bottom, 1, x + 2, y + 4, w - 3, h - 8);
  pc->SetStrokeColor(Colours().buttonPen);
  pc->DrawPolyline(outline, 9);
  if (kind == kBackgroundSplitPressed) {
    const float cw = owner ? owner->charWidthPixels : 8.0f;
    // The drop part is 1.375 characters plus a gap of half a character: at 8 pixels 11 + 4 = 15,
    // so the dividing line stands at x + w - 16 and the pressed area starts one pixel after it.
    const int hw = int(1.375f * cw + 0.5f), l = int(0.5f * cw + 0.5f);
    Line(pc, Colours().buttonPen, x + w - 1 - hw - l, y + 3, x + w - 1 - hw - l, y + h - 5);
    PressedLook(pc, Colours().pressedDrop, x + w - hw - l, y + 4, x + w - 1, y + h - 4);
  }
}

int LTabbedToolBarPrivate::GetArrowSize() const {
  static const bool characterSized = IsFeatureOn(Features::kCharacterSizedToolbar);
  if (characterSized) {
    const int n = CharWidthsToPixels(1.0f);
    // An odd size makes DrawArrow's last row span one pixel, where an even one would end in a line
    // of no length. A width of 0 becomes -1, which DrawArrow refuses.
    return n % 2 == 0 ? n - 1 : n;
  }
  return int(7 * Scale());
}

void LTabbedToolBarPrivate::DrawArrow(LPaintContext* pc, int x, int y, int n) {
  if (n < 0) return;
  static const bool chevron = IsFeatureOn(Features::kToolbarChevron);
  pc->SetStrokeColor(Colours().arrow);
  pc->SetLineWidth(1);
  const int f = std::max(2, (n + 2) / 4);
  // Each row loses one pixel at both ends: size 7 gives the spans 0-7, 1-6, 2-5 and 3-4. The
  // chevron draws only a piece of length f at each end, cut where the row is shorter.
  for (int a = x, b = x + n; a <= b; ++a, --b, ++y) {
    if (chevron) {
      pc->DrawLine(a, y, std::min(b, a + f), y);
      pc->DrawLine(std::max(a, b - f), y, b, y);
    } else {
      pc->DrawLine(a, y, b, y);
    }
  }
}

void LTabbedToolBarPrivate::DrawOverflowGlyph(LPaintContext* pc, const LTabbedToolBarItem& b) {
  const float cw = owner ? owner->charWidthPixels : 8.0f;
  const int cx = b.x + b.width / 2, cy = b.y + b.height / 2;
  const int e = int(0.4f * cw + 0.5f), f = int(0.5f * cw + 0.5f);
  const struct {
    LGuiColorAlpha colour;
    int shift;
  } passes[] = {{Colours().label, 0}, {Rgb(0, 0, 0), 1}, {Rgb(96, 96, 128), 2}};
  // Two arrowheads pointing right, drawn once per colour with the tip moved right and the arm ends
  // spread by the shift. Later passes lie on top, so their order matters.
  for (const auto& pass : passes) {
    for (int apex : {cx, cx + f}) {
      const int ax = apex + pass.shift, armX = apex - e;
      Line(pc, pass.colour, ax, cy, armX, cy - e - pass.shift);
      Line(pc, pass.colour, ax, cy, armX, cy + e + pass.shift);
    }
  }
}

// Uses the rectangle LayoutItem left in the item and records in painted whether a button was
// drawn; a separator is drawn yet stays unpainted. The label is measured and drawn in the font pc
// holds, so PaintItemRow selects buttonFont beforehand.
void LTabbedToolBarPrivate::PaintItem(LPaintContext* pc, LTabbedToolBarItem& item) {
  if (!owner || item.hidden || (item.style & kToolItemFlexibleSpace)) {
    item.painted = false;
    return;
  }
  const double s = Scale();
  const int k = int(s);
  if (item.style & kToolItemSeparator) {
    const int mid = item.x + item.width / 2;
    Line(pc, Colours().buttonPen, mid, item.y + int(4 * s), mid, item.y + item.height - int(4 * s));
    item.painted = false;
    return;
  }
  if (item.overflow) {
    if (item.pressed) PaintBackground(pc, item, kBackgroundPressed);
    else if (item.hot) PaintBackground(pc, item, kBackgroundHot);
    DrawOverflowGlyph(pc, item);
    item.painted = true;
    return;
  }
  const bool hasImage = item.iconId != 0 && LoadItemImage(item);
  if (item.iconId != 0 && !hasImage && !item.label[0]) {
    item.painted = false;
    return;
  }
  const int size = int(32 * s);
  const int iconTop = item.y + int(8 * s);
  const bool arrowed = item.IsSplit() || item.IsDropDown();
  const int a = arrowed ? CharWidthsToPixels(1.875f) : 0;
  const int iconX = item.x - size / 2 + (item.width - a) / 2;
  const bool down = item.pressed || item.checked;

  const int c1375 = CharWidthsToPixels(1.375f);
  int dx = 0, labelW = item.width;
  if (item.IsSplit()) {
    dx = down ? 5 : 4;
    // Keeps a split button's label out of the drop part: a width of 61 with 8 pixel characters
    // leaves 61 - 4 - 4 - 11 = 42. An even c1375 costs one pixel more, the same correction as in
    // the arrow's x.
    labelW = item.width - 4 - CharWidthsToPixels(0.5f) - c1375 - (c1375 % 2 == 0 ? 1 : 0);
  } else {
    dx = down ? 1 : 0;
  }
  LDrawTextFormat format;
  format.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  format.verticalAlignment = LDrawTextFormat::kAlignTop;
  format.wordWrap = 1;
  float measuredW = 0, measuredH = 0;
  // The wrapped height is needed because the label stands on the bottom margin, so extra lines
  // grow upwards. A narrow split button could make labelW zero or negative, hence the floor of 1.
  pc->MeasureText(&measuredW, &measuredH, item.label, &format, LTextBox{0, 0, float(std::max(1, labelW)), 0});
  const int labelH = int(std::ceil(measuredH));
  const int labelTop = item.y + item.height - int(0.25f * owner->charHeightPixels + 0.5f) - labelH;

  const int d = GetArrowSize();
  auto drawArrow = [&] {
    if (item.IsDropDown() && !item.IsSplit()) {
      const int shift = item.pressed ? k : 0;
      DrawArrow(pc, item.x + item.width / 2 + int(19 * s) + shift,
                item.y + (item.height - (d + k) / 2) / 2 + shift, d);
    } else if (item.IsSplit()) {
      const int r = RoundHalfAway((CharWidthsToPixels(1.875f) - d) / 2.0);
      DrawArrow(pc, item.x + item.width + r - c1375 - (c1375 % 2 == 0 ? 1 : 0) - CharWidthsToPixels(0.5f),
                item.y + (item.height - int(d + s) / 2) / 2, d);
    }
  };
  LGuiSolidBrush label(Colours().label);
  // A greyed item gets no hover or pressed background. For the others the background comes first,
  // since picture, arrow and label lie on it; hot is tested before dropPressed, so the split look
  // appears only while hot is clear.
  if (item.greyed) {
    if (hasImage) {
      pc->DrawImageStretched(&item.images.greyed, float(iconX), float(iconTop), float(size), float(size), 1.0f);
    }
    drawArrow();
    label = LGuiSolidBrush(Colours().greyedLabel);
  } else {
    if (down) {
      PaintBackground(pc, item, kBackgroundPressed);
      if (hasImage) {
        pc->DrawImageStretched(&item.images.normal, float(iconX + k), float(iconTop + k), float(size), float(size), 1.0f);
      }
    } else {
      if (item.hot) PaintBackground(pc, item, kBackgroundHot);
      else if (item.dropPressed) PaintBackground(pc, item, kBackgroundSplitPressed);
      if (hasImage) {
        pc->DrawImageStretched(&item.images.normal, float(iconX), float(iconTop), float(size), float(size), 1.0f);
      }
    }
    drawArrow();
  }
  if (item.label[0]) {
    pc->DrawTextInBox(item.label,
                      LTextBox{float(item.x + dx), float(labelTop), float(item.x + dx + labelW),
                               float(labelTop + labelH)},
                      &format, &label);
  }
  item.painted = true;
}

// ---- the whole control

void LTabbedToolBarPrivate::OnPaint(LPaintContext* pc) {
  if (!owner) return;
  Fill(pc, Colours().tabRow, 0, 0, width, tabRowHeight);
  helpSize = CharHeightsToPixels(16.0f / 17.0f);
  const int m = CharWidthsToPixels(0.5f);
  // With a width of 400, a help size of 16 and m of 4 the limit is 376, the help button runs from
  // 380 to 396 and the share strip ends at 372.
  rightLimit = width - helpSize - 2 * m;
  // The last paint's squeeze would otherwise still be subtracted in GetTabWidth, and tabs would
  // stay narrow after the bar has been widened.
  for (LTabbedToolBarTab& tab : tabs) tab.squeeze = 0;
  Line(pc, Colours().stripPen, 0, tabRowHeight - 1, width, tabRowHeight - 1);
  FitTabs(pc);

  pc->SetFont(tabFont);
  // The first and last entries of tabs are not painted here. The current tab is tested first, so
  // hovering over it does not change its look.
  for (int i = 1; i + 1 < int(tabs.size()); ++i) {
    if (tabs[size_t(i)].flags & LTabbedToolBarTab::kPlaceholder) continue;
    if (i == currentTab) DrawTab(pc, i, false);
    else if (i == hoveredTab) DrawTab(pc, i, true);
    else DrawPlainTab(pc, i);
  }

  helpY = (tabRowHeight - helpSize) / 2;
  shareStrip->right = rightLimit - m;
  shareStrip->top = helpY;
  // Measured after FitTabs, so squeezed tabs count with their reduced width. The menu is updated
  // only when the strip changes state, not in each paint, and only lack of room folds it here.
  const int need = MeasureTabs(pc) + tabGap;
  const int room = shareStrip->right - shareStrip->GetWidth();
  if (!shareStrip->expanded && shareStripWanted && need <= room) {
    shareStrip->expanded = true;
    UpdateShareStripMenu();
  } else if (shareStrip->expanded && room < need) {
    shareStrip->expanded = false;
    UpdateShareStripMenu();
  }
  menuAnchor = {width, tabRowHeight, width, tabRowHeight + buttonRowHeight};

  helpX = rightLimit + m;
  if (helpImages.IsLoaded()) {
    const LGuiCocoaImage& image = helpPressed && helpMouseInside ? helpImages.dimmed : helpImages.source;
    pc->DrawImageStretched(&image, float(helpX), float(helpY), float(helpSize), float(helpSize), 1.0f);
  } else {
    // Without the interface image: a round badge with a question mark.
    const bool dim = helpPressed && helpMouseInside;
    const int grey = dim ? 110 : helpHover ? 170 : 140;
    LGuiSolidBrush badge(Rgb(grey, grey, grey));
    pc->FillEllipse(&badge, float(helpX), float(helpY), float(helpSize), float(helpSize));
    LDrawTextFormat format;
    format.horizontalAlignment = LDrawTextFormat::kAlignCentre;
    format.verticalAlignment = LDrawTextFormat::kAlignMiddle;
    LFontDescription bold = tabFont;
    bold.styleFlags = LFontDescription::kBold;
    bold.size = tabFont.size * 0.85f;
    pc->SetFont(bold);
    const LGuiSolidBrush mark(Rgb(48, 48, 48));
    pc->DrawTextInBox("?", LTextBox{float(helpX), float(helpY), float(helpX + helpSize), float(helpY + helpSize)},
                      &format, &mark);
  }
  // Comes after the tabs, whose fill reaches into this row. Without a current tab the row is not
  // painted at all.
  if (LTabbedToolBarTab* current = CurrentTab()) PaintItemRow(pc, *current);
  shareStrip->Paint(pc);
}
