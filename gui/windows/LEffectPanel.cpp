/*
 * Draws a panel's header band (title, disclosure arrow, end button) and reports its clicks as
 * messages. Mouse moves set the two hot flags that Paint reads; a release goes through
 * HandleRelease, which sends a message according to the area hit. The panel's OnWindowMessage
 * hands messages to NotifyParent, which adds the panel's id and sends them to the parent's view.
 * Header and panel point at each other, so the header is detached before the panel goes.
 */
#include "gui/windows/LEffectPanel.h"

#include <algorithm>
#include <cmath>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKView.h"

namespace {

// The resource name is the id in decimal; 16 bytes hold any 32-bit int with its sign and
// terminator.
LGuiCocoaImage NamedImage(int id) {
  char name[16];
  snprintf(name, sizeof name, "%d", id);
  LGuiCocoaImage image;
  image.LoadResource(name);
  return image;
}

LGuiIcon Icon(int id) {
  LGuiIcon icon;
  icon.LoadResource(id);
  return icon;
}

}  // namespace

// ---- fill control

void LHoverPaintControl::Paint(LPaintContext* pc) {
  const LRectangle r = pc->GetPaintRect();
  const LGuiSolidBrush fill(MakeGuiColorAlpha(200, 200, 200));
  pc->FillRect(&fill, float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top));
}

// ---- header

QVEffectsListControl::QVEffectsListControl(bool f) : flag(f) {
  // Images that fail to load are no error: Paint tests for empty ones and draws shapes instead.
  background = NamedImage(backgroundId);
  highlightedBackground = NamedImage(highlightedBackgroundId);
  arrowCollapsed = Icon(341);
  arrowExpanded = Icon(340);
  arrowCollapsedHot = Icon(344);
  arrowExpandedHot = Icon(343);
  endButton = Icon(342);
  endButtonHot = Icon(345);
}

QVEffectsListControl::~QVEffectsListControl() { Detach(); }

void QVEffectsListControl::SetHighlighted(bool on) {
  highlighted = on;
  Invalidate();
}

// With a character width of 8 and a band 300 wide, the title area runs from x = 9 to 277 and the
// end button starts at 279; 278 belongs to neither.
bool QVEffectsListControl::InTitleArea(int x) const {
  return panel && panel->collapsible && x > CharWidthsToPixels(1.0f) &&
         x < width - CharWidthsToPixels(2.75f);
}

bool QVEffectsListControl::InEndButtonArea(int x) const {
  return panel && panel->endButtonShown && x > width - CharWidthsToPixels(2.75f);
}

void QVEffectsListControl::SetToolTip(const char* text) {
  if (window) window->SetControlToolTip(tooltipControlId, text, nullptr, 0);
}

void QVEffectsListControl::OnMouseEnter() { SetArrowCursor(); }

void QVEffectsListControl::OnMouseLeave() {
  // A header with neither arrow nor end button never becomes hot, so there is nothing to reset.
  if (!panel || !(panel->collapsible || panel->endButtonShown)) return;
  SetArrowCursor();
  arrowHot = endButtonIsHot = false;
  Invalidate();
  SetToolTip("");
}

void QVEffectsListControl::OnMouseMove(int x, int) {
  if (!panel) return;
  const struct {
    bool inside;
    bool* hot;
    const char* tip;
  } areas[] = {{InTitleArea(x), &arrowHot, panel->arrowTooltip},
               {InEndButtonArea(x), &endButtonIsHot, panel->endButtonTooltip}};
  for (const auto& area : areas) {
    if (!area.inside) continue;
    SetPointingHandCursor();
    // Repaint and tooltip change only on entering an area, not on each move within it. Both flags
    // are cleared first, so at most one is set.
    if (!*area.hot) {
      arrowHot = endButtonIsHot = false;
      *area.hot = true;
      Invalidate();
      SetToolTip(area.tip);
    }
    return;
  }
  SetArrowCursor();
  // The flags must be tested before they are cleared, or the repaint that removes the highlight
  // would be lost.
  if (arrowHot || endButtonIsHot) Invalidate();
  arrowHot = endButtonIsHot = false;
  SetToolTip("");
}

void QVEffectsListControl::OnLButtonDown(int, int) {
  // Capture brings the release here even when the mouse has left the band by then.
  if (!HasCapture()) SetCapture();
}

void QVEffectsListControl::OnLButtonUp(int x, int) {
  if (!HasCapture()) return;
  // Capture is given up before the messages go out, so their receivers do not run with the mouse
  // held. The result is stored in this object afterwards, so a receiver must not delete the
  // header.
  ReleaseCapture();
  lastReleaseHandled = HandleRelease(x);
}

// Only the place of the release counts, not that of the press. An end-button click returns the
// receiver's answer and skips OnHeaderClick; other releases reach OnHeaderClick, even outside the
// title area.
bool QVEffectsListControl::HandleRelease(int x) {
  if (!panel || !window) return false;
  if (InEndButtonArea(x)) {
    return SendWindowMessage(window->view, kPanelMessageEndButton, 0, 0);
  }
  if (InTitleArea(x)) SendParentMessage(kPanelMessageCollapse, 0, 0);
  return panel->OnHeaderClick();
}

void QVEffectsListControl::Paint(LPaintContext* pc) {
  const int w = width, h = height;
  // Under the desktop's theme the band is a list's column header, the selected panel's a selected
  // row, with the theme's disclosure triangle and text colours: readable in every variant.
  AKThemePainter* painter = AKGetThemePainter();
  // From here a non-null cr also means "drawn by the theme"; each later choice of colour or icon
  // depends on it.
  cairo_t* cr = painter ? pc->DrawableContext() : nullptr;
  const AKThemePart band = solid ? AKThemePart::kSelectedRow : AKThemePart::kHeader;
  // A selected band shows no hover state.
  const unsigned bandState = highlighted && !solid ? kAKThemeHover : 0;
  if (cr) {
    DrawThemePartInPixels(painter, cr, band, LRectangle{0, 0, w, h}, backingScale, bandState);
  } else if (solid) {
    const LRectangle r = pc->GetPaintRect();
    const LGuiSolidBrush fill(MakeGuiColorAlpha(86, 116, 176));
    pc->FillRect(&fill, float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top));
  } else {
    const LGuiCocoaImage& image = highlighted ? highlightedBackground : background;
    if (!image.IsEmpty()) {
      pc->DrawImageStretched(&image, 0, 0, float(w), float(h), 1.0f);
    } else {
      // Without the interface images: a grey bar, lighter when highlighted.
      const int top = highlighted ? 110 : 92, bottom = highlighted ? 80 : 64;
      const LGuiColorAlpha a = MakeGuiColorAlpha(top, top, top), b = MakeGuiColorAlpha(bottom, bottom, bottom);
      pc->FillGradientRect(&a, &b, 1, 0, 0, w, h);
    }
  }
  if (!panel) return;
  // e and f are the width and height of the icon box, g the gap left of the arrow and again
  // between arrow and title.
  const int e = CharWidthsToPixels(1.75f), f = CharHeightsToPixels(0.82f), g = CharWidthsToPixels(1.0f);
  // The title in the list's own text colour, as an expander's label, not the column headers' dimmed
  // one: it names the panel below.
  const LGuiColorAlpha themedText =
      !cr ? MakeGuiColorAlpha(255, 255, 255)
          : GuiColorFromTheme(solid ? painter->GetTextColor(band, bandState)
                                    : AKGetThemeColors().viewText.WithAlpha(1));
  // Under the theme the normal and hot glyphs share one colour, so the hand-drawn cross shows hot
  // by a thicker line, 2 instead of 1.5.
  const LGuiColor glyph = cr ? LGuiColor(themedText) : MakeGuiColor(220, 220, 220);
  const LGuiColor glyphHot = cr ? LGuiColor(themedText) : MakeGuiColor(255, 255, 255);
  if (panel->endButtonShown) {
    const LGuiIcon& icon = endButtonIsHot ? endButtonHot : endButton;
    const int x = w - CharWidthsToPixels(2.75f), y = (h - f) / 2;
    // Under the desktop's theme its close icon, as a header bar's close button shows it, up to the
    // band's height.
    const unsigned closeState = (endButtonIsHot ? kAKThemeHover : 0) | (solid ? kAKThemeSelected : 0);
    // The theme icon gets a square as tall as the band, centred on the icon box: x = 278 and e =
    // 14 give cx = 285, and a band 24 high gives 273 to 297.
    const int cx = x + e / 2;
    if (cr && DrawThemeIconInPixels(painter, cr, "window-close-symbolic", LRectangle{cx - h / 2, 0, cx + h / 2, h},
                                    backingScale, closeState)) {
      // drawn by the theme
    } else if (!icon.image.IsEmpty() && !cr) {
      // With a theme the bitmap is passed over, so a missing theme icon falls to the cross below
      // in the theme's text colour.
      pc->DrawImageStretched(&icon.image, float(x), float(y), float(e), float(f), 1.0f);
    } else {
      const LGuiColor& c = endButtonIsHot ? glyphHot : glyph;
      // The cross is inset by a quarter of the shorter side, and its line width grows with the
      // backing scale but never shrinks below scale 1.
      const float m = float(std::min(e, f)) * 0.25f, k = float(std::max(1.0, backingScale));
      pc->DrawLineWithColor(&c, x + m, y + m, x + e - m, y + f - m,
                            (endButtonIsHot && cr ? 2.0f : 1.5f) * k);
      pc->DrawLineWithColor(&c, x + m, y + f - m, x + e - m, y + m,
                            (endButtonIsHot && cr ? 2.0f : 1.5f) * k);
    }
  }
  int titleX = g;
  if (panel->collapsible) {
    const LGuiIcon& icon = panel->collapsed ? (arrowHot ? arrowCollapsedHot : arrowCollapsed)
                                            : (arrowHot ? arrowExpandedHot : arrowExpanded);
    const int y = (h - f) / 2;
    if (cr) {
      const unsigned state = (panel->collapsed ? 0 : kAKThemeUp) | (arrowHot ? kAKThemeHover : 0) |
                             (solid ? kAKThemeSelected : 0);
      // The expander is kept square and centred in the icon box: a box of 14 by 12 gives a side of
      // 12, moved right by 1.
      const int side = std::min(e, f);
      DrawThemePartInPixels(painter, cr, AKThemePart::kExpander,
                            LRectangle{g + (e - side) / 2, y + (f - side) / 2,
                                       g + (e - side) / 2 + side, y + (f - side) / 2 + side},
                            backingScale, state);
    } else if (!icon.image.IsEmpty()) {
      pc->DrawImageStretched(&icon.image, float(g), float(y), float(e), float(f), 1.0f);
    } else {
      const LGuiColor& c = arrowHot ? glyphHot : glyph;
      const float cx = float(g) + float(e) / 2, cy = float(y) + float(f) / 2, r = float(std::min(e, f)) * 0.3f;
      // The collapsed triangle points right and the expanded one down, as y grows downwards. The
      // tip reaches 0.8 r and the base lies 0.6 r behind the centre.
      const float collapsedArrow[3][2] = {{cx - r * 0.6f, cy - r}, {cx + r * 0.8f, cy}, {cx - r * 0.6f, cy + r}};
      const float expandedArrow[3][2] = {{cx - r, cy - r * 0.6f}, {cx + r, cy - r * 0.6f}, {cx, cy + r * 0.8f}};
      pc->FillPolygonWithColor(&c, panel->collapsed ? collapsedArrow : expandedArrow, 3);
    }
    // The title moves past the arrow and a gap on each side: e = 14 and g = 8 put it at 30,
    // against 8 without an arrow.
    titleX = e + 2 * g;
  }
  if (hasTitleFont) pc->SetFont(titleFont);
  float tw = 0, th = 0;
  LDrawTextFormat format;
  pc->MeasureText(&tw, &th, panel->title, &format, LTextBox{});
  // The height is rounded up before centring: text 14.2 high in a band of 24 counts as 15 and
  // starts at y = 4.
  const int y = (h - int(std::ceil(th))) / 2;
  // Set before drawing because the call below passes no brush.
  pc->textColor = cr ? themedText : WithAlpha(titleColor, 255);
  pc->DrawTextInBox(panel->title, LTextBox{float(titleX), float(y), float(titleX) + tw + 1, float(y) + std::ceil(th)},
                    &format, nullptr);
}

// ---- panel

QVEffectPanel::QVEffectPanel(int id, const char* text, int header_, int content)
    : LEmbeddedWindow(false, false), headerHeight(header_), contentHeight(content), panelId(id) {
  CopyUtf8Bounded(text ? text : "", title, sizeof title);
  // The header's handlers do nothing useful until this is set, as they test panel first.
  header.panel = this;
  header.tooltipControlId = id;
}

// The header's own destructor detaches again, and OnDestroy may have done so before, so Detach has
// to bear repetition.
QVEffectPanel::~QVEffectPanel() { header.Detach(); }

void QVEffectPanel::OnInitDialog() {
  Register(this, 0);
  // The view must exist before the header can attach to it by id.
  CreatePaintControl(panelId);
  header.Attach(this, panelId);
  // The font size is fixed with the scale found here; a scale below 1 counts as 1.
  header.titleFont.size = float(kAKSystemFontSize * std::max(1.0, GetBackingScaleFactor()));
  header.titleFont.styleFlags = LFontDescription::kBold;
  header.hasTitleFont = true;
}

void QVEffectPanel::OnDestroy() {
  header.Detach();
  Unregister();
}

// Only the header is laid out here, over the full width at its fixed height; the content controls
// stay where they are.
void QVEffectPanel::OnSize(int x, int y, int w, int) { MoveControl(panelId, x, y, w, headerHeight); }

void QVEffectPanel::OnWindowMessage(int id, uint64_t, uint64_t data2) { NotifyParent(id, data2); }

void QVEffectPanel::SetCollapsible(bool on) {
  collapsible = on;
  // Without the arrow a collapsed panel would offer no way to open it, so it is expanded.
  if (!on && collapsed) SetCollapsed(false);
}

// Changes the flag and the arrow only. Hiding the content is left to ShowContent, and the parent
// is not notified.
void QVEffectPanel::SetCollapsed(bool on) {
  collapsed = on;
  header.Invalidate();
}

void QVEffectPanel::SetSelected(bool on) {
  header.SetSolidFill(on);
  header.Invalidate();
}

bool QVEffectPanel::NotifyParent(int message, uint64_t value) {
  uint64_t data2 = 0;
  // Carries the state asked for, not the current one: 1 asks an expanded panel to collapse, 0 asks
  // a collapsed one to expand.
  if (message == kPanelMessageCollapse) data2 = collapsed ? 0 : 1;
  else if (message == kPanelMessageNotify) data2 = value;
  else if (message != kPanelMessageEndButton) return false;
  AKView* parentView = parent ? static_cast<AKView*>(parent->view) : nullptr;
  // False when there is no parent view, and otherwise the parent's answer.
  return parentView && SendWindowMessage(parentView, message, uint64_t(panelId), data2);
}

void QVEffectPanel::ShowContent(bool show) {
  if (!view) return;
  for (const AKRef<AKView>& sub : static_cast<AKView*>(view)->GetSubviews()) {
    // The header's view has panelId as its tag and stays visible, so content controls need other
    // ids to be hidden.
    if (sub->GetTag() != panelId) sub->SetHidden(!show);
  }
}

bool QVEffectsListControl::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  if (!panel) return false;
  // Without collapsing there is nothing to toggle, so the header is presented as a plain label.
  info->role = panel->collapsible ? AKAccessibleRole::kToggleButton : AKAccessibleRole::kLabel;
  info->name = panel->title;
  if (panel->collapsible) {
    info->description = panel->arrowTooltip;
    info->states = kAKAccessibleExpandable | (panel->collapsed ? 0u : uint32_t(kAKAccessibleExpanded));
  }
  return true;
}

// The end button is the single part, and exists for accessibility only while it is shown.
int QVEffectsListControl::GetAccessiblePartCount() const { return panel && panel->endButtonShown ? 1 : 0; }

// Part 0 is the only valid index. The rectangle starts one pixel past the limit because
// InEndButtonArea tests with a strict "greater than": 279 for a band 300 wide with a limit of 278.
bool QVEffectsListControl::DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const {
  if (part != 0 || GetAccessiblePartCount() == 0) return false;
  info->role = AKAccessibleRole::kPushButton;
  info->name = panel->endButtonTooltip;
  info->states = IsEnabled() ? uint32_t(kAKAccessibleEnabled) : 0u;
  *pixels = {width - CharWidthsToPixels(2.75f) + 1, 0, width, height};
  return true;
}
