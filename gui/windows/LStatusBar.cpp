/*
 * Draws a window's status bar, divided into parts that can hold an icon, text, a command and a
 * zoom group of pop-up, two buttons and slider. The bar hangs on its content view as associated
 * data, which is how the control hooks find it again. Its painter passes mouse, key, size and
 * paint events on to the bar. Part widths come first and the zoom layout second, since the group
 * is placed inside its part. The slider holds the current zoom; buttons, menu and slider change it
 * and then send the zoom command to the window.
 */
#include "gui/windows/LStatusBar.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings/LUnicode.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKChoiceControls.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKView.h"

namespace {

// The address of this constant is the key under which the bar is associated with its view; the
// value is never read.
const char kStatusBarKey = 0;
const char kFitToView[] = "Fit to View";
const char kFitToPage[] = "Fit to Page";

// Cut to 259 bytes on a character boundary; a null text is empty.
void CopyText(char* out, const char* text) { CopyUtf8Bounded(text ? text : "", out, 260); }

// A plain function, since the hook carries no bar of its own: the bar is found from the content
// view. False tells the caller that this view has no status bar.
bool TakeSlider(AKView* contentView, AKView* control) {
  LStatusBar* bar = LStatusBar::FromView(contentView);
  if (!bar) return false;
  bar->OnZoomSliderChanged(control);
  return true;
}

bool TakeZoomMenu(AKView* contentView, AKView* control) {
  LStatusBar* bar = LStatusBar::FromView(contentView);
  if (!bar) return false;
  bar->OnZoomMenuSelected(control);
  return true;
}

LGuiCocoaImage LoadImage(int id) {
  LGuiCocoaImage image;
  // Id 0 means no picture and gives an empty image.
  if (id) image.LoadResourceId(id);
  return image;
}

// The stand-in when the interface images are missing: a square with a minus or a plus.
void PaintZoomGlyph(LPaintContext* pc, const LStatusBarZoomButton& b, bool dark) {
  const float d = float(std::min(b.w, b.h));
  // The line width grows with the button: 1 pixel up to a side of 16, 2 pixels at 32. A 16 pixel
  // button gets r = 7, a square of 13 pixels about its centre and arms of 3.5.
  const float k = std::max(1.0f, d / 16.0f);
  // Disabled wins over pressed and pressed over hovered, the order Paint uses to choose a picture.
  int grey = !b.enabled ? 128 : b.isPressed ? (dark ? 255 : 0) : b.hovered ? (dark ? 240 : 40)
                                                                           : (dark ? 205 : 70);
  LGuiColor colour = MakeGuiColor(grey, grey, grey);
  const float cx = float(b.x) + float(b.w) / 2, cy = float(b.y) + float(b.h) / 2;
  const float r = d / 2 - k;
  pc->StrokeRectWithColor(&colour, cx - r + k / 2, cy - r + k / 2, 2 * r - k, 2 * r - k, k);
  const float arm = r * 0.5f;
  pc->DrawLineWithColor(&colour, cx - arm, cy, cx + arm, cy, k);
  if (b.zoomIn) pc->DrawLineWithColor(&colour, cx, cy - arm, cx, cy + arm, k);
}

}  // namespace

// ---- zoom button

LStatusBarZoomButton::LStatusBarZoomButton(int normalId, int hoverId, int pressedId, bool in)
    : zoomIn(in) {
  normal = LoadImage(normalId);
  hover = hoverId ? LoadImage(hoverId) : normal;
  pressed = pressedId ? LoadImage(pressedId) : normal;
  // A hover or pressed picture that fails to load falls back to the normal one, so the states look
  // alike but something is drawn.
  if (hover.IsEmpty()) hover = normal;
  if (pressed.IsEmpty()) pressed = normal;
  if (cairo_surface_t* grey = normal.GetSurface()
                                  ? MakeGreyscaleImage(normal.GetSurface(), 0.5, 0.3, 0.59, 0.11)
                                  : nullptr) {
    disabled.SetSurface(grey);
    // Gives up the reference made here; the disabled image keeps its own.
    cairo_surface_destroy(grey);
  }
  normal.GetSize(&w, &h);
}

void LStatusBarZoomButton::Paint(LPaintContext* pc, bool dark, double scale, bool live) const {
  if (hidden || w <= 0 || h <= 0) return;
  AKThemePainter* theme = AKGetThemePainter();
  if (cairo_t* cr = theme ? pc->DrawableContext() : nullptr) {
    // A disabled button, or one in a bar that takes no clicks, shows neither press nor hover. A
    // pressed one also counts as hovered.
    const unsigned state = !enabled || !live ? kAKThemeDisabled
                           : isPressed       ? kAKThemePressed | kAKThemeHover
                           : hovered         ? kAKThemeHover
                                             : 0;
    const LRectangle box{x, y, x + w, y + h};
    DrawThemePartInPixels(theme, cr, AKThemePart::kButton, box, scale, state);
    // If the theme lacks the icon, painting goes on to the picture below, over the themed button
    // already drawn.
    if (DrawThemeIconInPixels(theme, cr, zoomIn ? "zoom-in-symbolic" : "zoom-out-symbolic", box, scale, state)) return;
  }
  const LGuiCocoaImage& image =
      !enabled ? disabled : isPressed ? pressed : hovered ? hover : normal;
  if (image.IsEmpty()) {
    PaintZoomGlyph(pc, *this, dark);
    return;
  }
  pc->DrawImageStretched(&image, float(x), float(y), float(w), float(h), 1.0f);
}

// ---- painter

void LStatusBarPainter::OnMouseLeave() { bar->OnMouseLeave(); }
void LStatusBarPainter::OnMouseMove(int x, int y) { bar->OnMouseMove(x, y); }
void LStatusBarPainter::OnLButtonDown(int x, int y) { bar->OnLButtonDown(x, y); }
void LStatusBarPainter::OnLButtonUp(int x, int y) { bar->OnLButtonUp(x, y); }
void LStatusBarPainter::OnSize() { bar->OnParentSized(); }

void LStatusBarPainter::OnBackingScaleChanged(double scale) {
  font = LFontDescription();
  // The font grows with the backing scale, twice as large at 2; scales under 1 count as 1. Gaps
  // and text offsets are measured in characters, so the scale has to be set before any layout.
  font.size = float(kAKSystemFontSize * std::max(1.0, scale));
  font.sizeUnit = LFontDescription::kUnitPoints;
}

void LStatusBarPainter::OnPaint(LPaintContext* context) { bar->Paint(context); }

AKView* LStatusBarPainter::GetParentView() const { return window ? static_cast<AKView*>(window->view) : nullptr; }

// ---- bar

LStatusBar::LStatusBar() : painter(this) {}

LStatusBar::~LStatusBar() {
  // Cleared only while the view still points at this bar, so that a newer bar on the same view
  // keeps its entry. parentView holds a reference, so the view can still be reached here.
  if (parentView && FromView(parentView.Get()) == this) {
    LAssociatedData::SetData(0, parentView.Get(), &kStatusBarKey);
  }
  for (int i = kMaxParts - 1; i >= 0; --i) {
    parts[i].zoomOut.reset();
    parts[i].zoomIn.reset();
    parts[i].icon.Free();
  }
  painter.Detach();
}

LStatusBar* LStatusBar::FromView(const AKView* contentView) {
  if (!contentView) return nullptr;
  return reinterpret_cast<LStatusBar*>(LAssociatedData::GetData(contentView, &kStatusBarKey));
}

// The control must exist before the painter attaches to it, and the scale must be known before the
// layout. Without a window nothing is set up and parentView stays null, which makes LayoutInWindow
// return at once.
void LStatusBar::Create(AKView* view) {
  LWindow* owner = GetLWindowForView(view);
  if (!owner) return;
  owner->CreatePaintControl(kControlIdStatusBar);
  painter.Attach(owner, kControlIdStatusBar);
  painter.OnBackingScaleChanged(owner->GetBackingScaleFactor());
  parentView = AKRef<AKView>(view);
  int w = 0, h = 0;
  owner->GetClientSizeWithoutStatusBar(&w, &h);
  partCount = 1;
  // One part over the whole width, until SetParts stores edges.
  parts[0].width = unsigned(std::max(0, w));
  // The view keeps a bare pointer that owns nothing; the destructor removes it.
  LAssociatedData::SetData(reinterpret_cast<uint64_t>(this), view, &kStatusBarKey);
  SetStatusBarZoomSliderHook(&TakeSlider);
  SetStatusBarZoomMenuHook(&TakeZoomMenu);
  int clientW = 0, clientH = 0;
  owner->GetClientSize(&clientW, &clientH);
  LayoutInWindow(clientW, &clientH);
}

void LStatusBar::LayoutInWindow(int clientWidth, int* clientHeight) {
  if (!parentView) return;
  LayoutWindowStatusBar(parentView.Get(), clientWidth, clientHeight);
  // The order matters: the view is moved, the painter then reads its new size, and the part widths
  // are worked out from that size.
  painter.UpdateSizeFromView();
  OnParentSized();
}

int LStatusBar::Gap() const { return painter.CharWidthsToPixels(1.25f); }

// Sums the widths of the parts before index, so it holds only after ApplyEdges has run for the
// current width.
int LStatusBar::PartLeft(int index) const {
  int left = 0;
  for (int i = 0; i < index && i < kMaxParts; ++i) left += int(parts[i].width);
  return left;
}

LRectangle LStatusBar::TextBox(int index) const {
  const int x = PartLeft(index), right = x + int(parts[index].width);
  int left = x + Gap();
  // An icon takes 16 points and a space of 0.7 character before the text.
  if (!parts[index].icon.IsEmpty()) left += int(16 * painter.backingScale) + painter.CharWidthsToPixels(0.7f);
  // In a bar grown for a taller control the text moves down by half the growth, level with it.
  const int grown = std::max(0, painter.height - int(30 * painter.backingScale));
  // At scale 1 a bar 36 pixels high has grown by 6, so its text sits 3 lower. A part too narrow
  // for its gap and icon gets right equal to left; callers test for that empty box.
  return {left, painter.CharHeightsToPixels(0.42f) + grown / 2, std::max(left, right),
          painter.height};
}

// A part's right edge belongs to the next part. With widths 100 and 50, x = 99 is part 0, 100 is
// part 1 and 150 is past the last, -1.
int LStatusBar::PartAt(int x) const {
  int right = 0;
  for (int i = 0; i < partCount; ++i) {
    right += int(parts[i].width);
    if (right > x) return i;
  }
  return -1;
}

// The edges are kept as well as applied, because OnParentSized works the widths out again at each
// new bar width. Null edges leave the bar with no parts.
void LStatusBar::SetParts(int count, const int* rightEdges) {
  partCount = std::clamp(count, 0, kMaxParts);
  if (!rightEdges) partCount = 0;
  edgeCount_ = partCount;
  // With null edges the count is already 0, so nothing is copied onto itself.
  std::copy_n(rightEdges ? rightEdges : edges_, edgeCount_, edges_);
  ApplyEdges();
  if (zoomPartIndex > 0) LayoutZoom();
  painter.Invalidate();
}

void LStatusBar::ApplyEdges() {
  const int total = painter.width;
  int used = 0;
  for (int i = 0; i < edgeCount_; ++i) {
    // Edges are right-hand positions, and -1 means the rest of the bar. In a bar of 500, edges
    // 100, 300, -1 give widths 100, 200, 200. An edge left of the previous one gives width 0, not
    // a negative width.
    const int w = edges_[i] == -1 ? total - used : edges_[i] - used;
    parts[i].width = unsigned(std::max(0, w));
    used += int(parts[i].width);
  }
}

void LStatusBar::SetPartText(const char* text, int index) {
  // A null text leaves the old one in place; an empty string clears it.
  if (!text || index < 0 || index >= kMaxParts) return;
  CopyText(parts[index].text, text);
  // Naming a part past the last one makes it count, but its width stays what it was until edges
  // cover it.
  partCount = std::max(partCount, index + 1);
  painter.Invalidate();
}

void LStatusBar::Show(bool show) {
  if (LWindow* owner = Owner()) owner->ShowControl(kControlIdStatusBar, show);
  visible = show;
}

// Makes the slider, the pop-up and the two buttons of the zoom group in one part. Levels are
// percentages in any order; a null list takes the defaults, while a list with a count of zero or
// less gives an empty range.
void LStatusBar::SetupZoom(LWindow* window, int partIndex, int command, const int* levels,
                           int levelCount, int fitCommand, uint32_t fitKey) {
  static_cast<void>(fitKey);  // pop-up items carry no key equivalents here
  if (!window || partIndex < 0 || partIndex >= kMaxParts) return;
  static const int kDefaultLevels[] = {100, 75, 50, 25, 5};
  std::vector<int> list = levels ? std::vector<int>(levels, levels + std::max(0, levelCount))
                                 : std::vector<int>(std::begin(kDefaultLevels), std::end(kDefaultLevels));
  // Largest first gives the menu its order and puts the slider's limits at the ends of the list:
  // 100 and 5 for the default levels.
  std::sort(list.begin(), list.end(), std::greater<int>());
  // An empty list leaves the range empty: SetZoom then changes nothing.
  zoomMax = list.empty() ? 0 : list.front();
  zoomMin = list.empty() ? 0 : list.back();

  zoomPartIndex = partIndex;
  partCount = std::max(partCount, partIndex + 1);
  window->CreateTrackBar(kControlIdZoomSlider);
  window->SetTrackBarRange(kControlIdZoomSlider, zoomMin, zoomMax);
  zoomCommand = command;
  window->CreatePullDown(kControlIdZoomMenu);
  // No item shows the current zoom yet; SetZoomText adds one the first time it runs.
  zoomTextItem = -1;
  // The bar holds the zoom pop-up at the theme's height.
  window->statusBarControlHeight = ThemePopUpHeightInPoints(window, 0);

  LStatusBarPart& part = parts[partIndex];
  part.zoomOut = std::make_unique<LStatusBarZoomButton>(370, 371, 372, false);
  part.zoomIn = std::make_unique<LStatusBarZoomButton>(367, 368, 369, true);
  CopyText(part.zoomOut->tip, "Zoom out");
  CopyText(part.zoomIn->tip, "Zoom in");

  for (int level : list) {
    char text[32];
    snprintf(text, sizeof text, "%d%%", level);
    int item = window->AddPullDownItem(kControlIdZoomMenu, text);
    // The level travels as the item's data, so OnZoomMenuSelected need not parse the title.
    window->SetPullDownItemData(kControlIdZoomMenu, item, level);
  }
  int hundred = window->FindPullDownItem(kControlIdZoomMenu, "100%");
  if (hundred >= 0) window->SelectPullDownItem(kControlIdZoomMenu, hundred);
  // A fit command of -1 leaves the fit item out. Otherwise the item's data is a command, not a
  // percentage, and OnZoomMenuSelected tells the two apart by title.
  if (fitCommand != -1) {
    window->AddPullDownSeparator(kControlIdZoomMenu);
    int item = window->AddPullDownItem(kControlIdZoomMenu, kFitToView);
    window->SetPullDownItemData(kControlIdZoomMenu, item, fitCommand);
  }
  window->SetControlToolTip(kControlIdZoomMenu, "Set zooming scale", nullptr, 0);
  window->SetControlToolTip(kControlIdZoomSlider, "Set zooming scale", nullptr, 0);
  LayoutZoom();
}

int LStatusBar::ZoomMenuWidth() const {
  LWindow* owner = Owner();
  if (!owner) return 0;
  LPaintContext measure;
  measure.SetFont(painter.font);
  float textW = 0, textH = 0;
  LDrawTextFormat format;
  measure.MeasureText(&textW, &textH, "100% ()Auto", &format, LTextBox{});
  // The sample text plus 4 characters of room, capped at 15 characters. With 14 pixel characters
  // and a text of 160, that is 216 capped to 210.
  int width = std::min(painter.CharWidthsToPixels(15.0f), int(std::ceil(textW)) + painter.CharWidthsToPixels(4.0f));
  // At least what its longest item needs in the pop-up's own font and frame, the automatic zoom at
  // the largest level included.
  const auto* popUp = dynamic_cast<const AKPopUpButton*>(owner->FindControl(kControlIdZoomMenu));
  if (!popUp) return width;
  char automatic[32];
  snprintf(automatic, sizeof automatic, "%d%% (Auto)", zoomMax);
  const double points = std::max(popUp->WidthForTitle(automatic), popUp->WidthForItems());
  // The pop-up answers in points. At scale 2 a need of 110 points is 220 pixels and overrides a
  // capped width of 210.
  return std::max(width, int(std::ceil(points * owner->GetBackingScaleFactor())));
}

// 0 without a theme; LayoutZoom then keeps its size in characters.
int LStatusBar::ThemeZoomButtonSide() const {
  AKThemePainter* theme = AKGetThemePainter();
  if (!theme) return 0;
  // The theme's image button: square, its smallest size.
  const AKSize least = theme->GetMinimumSize(AKThemePart::kImageButton);
  return int(std::lround(std::max(least.width, least.height) * painter.backingScale));
}

// Lays the group out from left to right: pop-up, zoom out, slider, zoom in. It needs the part's
// final width and both native controls, and does nothing until they exist. The slider takes what
// the fixed pieces leave.
void LStatusBar::LayoutZoom() {
  LWindow* owner = Owner();
  if (!owner || zoomPartIndex < 0 || zoomPartIndex >= partCount) return;
  if (!owner->FindControl(kControlIdZoomSlider) || !owner->FindControl(kControlIdZoomMenu)) return;
  const int gap = Gap();
  const int partLeft = PartLeft(zoomPartIndex);
  const int partW = int(parts[zoomPartIndex].width);
  const int x0 = partLeft + gap;
  zoomX = x0;

  const int popupW = ZoomMenuWidth();
  LStatusBarPart& part = parts[zoomPartIndex];
  int bw = painter.CharWidthsToPixels(2.25f), bh = painter.CharHeightsToPixels(1.06f);
  if (const int side = ThemeZoomButtonSide()) bw = bh = side;
  // The pop-up at the theme's height; it, the slider (as tall as its knob) and the zoom buttons on
  // the bar's centre line.
  const int controlH = ThemePopUpHeight(owner, painter.CharHeightsToPixels(1.23f));
  const int sliderH = SliderHeightForKnob(owner, controlH);

  int barX = 0, barY = 0, barW = 0, barH = 0;
  // The pop-up and slider are placed in the window, so the bar's origin is added to them. The two
  // buttons are painted by the bar and keep positions relative to it.
  owner->GetControlRect(kControlIdStatusBar, &barX, &barY, &barW, &barH);
  // A theme button taller than the bar is cut to the bar's height.
  bh = std::min(bh, barH);
  const int by = std::max(0, (barH - bh) / 2);
  owner->MoveControl(kControlIdZoomMenu, barX + x0, barY + std::max(0, (barH - controlH) / 2),
                     popupW, controlH);
  for (LStatusBarZoomButton* b : {part.zoomOut.get(), part.zoomIn.get()}) {
    if (!b) continue;
    int iw = 0, ih = 0;
    b->normal.GetSize(&iw, &ih);
    b->w = bw ? bw : iw;
    b->h = bh ? bh : ih;
    b->y = by;
  }
  if (part.zoomOut) part.zoomOut->x = x0 + popupW + gap;
  if (part.zoomIn) part.zoomIn->x = partLeft + gap + partW - 7 - gap - bw;
  // Four gaps and 7 spare pixels at the right come off. For a part at 200 of width 400, with gap
  // 10, pop-up 100 and buttons 16: pop-up at 210, zoom out at 320, slider from 346 to 567, zoom in
  // from 577 to 593.
  const int sliderW = (partW - 7) - popupW - 4 * gap - 2 * bw;
  const int sliderY = std::max(0, (barH - sliderH) / 2);
  // In a part too narrow for the group the slider shrinks to nothing instead of getting a negative
  // width.
  owner->MoveControl(kControlIdZoomSlider, barX + x0 + popupW + 2 * gap + bw, barY + sliderY,
                     std::max(0, sliderW), sliderH);
}

void LStatusBar::OnParentSized() {
  // A window sets its parts when it is resized, often before the bar itself has its new width.
  ApplyEdges();
  // After ApplyEdges, since the group's place and width come from its part.
  if (zoomPartIndex > 0) LayoutZoom();
  painter.Invalidate();
}

// Moves the slider and renews the menu text but sends no command, so a window can call it to show
// a zoom it has already applied. The answer is the value after limiting: 250 in a range of 5 to
// 100 gives 100. With an empty range nothing changes.
int LStatusBar::SetZoom(int percent, bool automatic) {
  LWindow* owner = Owner();
  if (zoomMin <= 0 || zoomMax <= 0 || !owner) return zoomMin;
  const int value = std::clamp(percent, zoomMin, zoomMax);
  owner->SetTrackBarPos(kControlIdZoomSlider, value);
  SetZoomText(value, automatic);
  return value;
}

int LStatusBar::GetZoom() const {
  LWindow* owner = Owner();
  return owner ? owner->GetTrackBarPos(kControlIdZoomSlider) : 0;
}

// One item at the end of the menu shows the current zoom. It is removed and added again for each
// change, and the separator above it is added only once. Selecting it makes the closed pop-up show
// the text.
void LStatusBar::SetZoomText(int percent, bool automatic) {
  LWindow* owner = Owner();
  if (!owner) return;
  snprintf(zoomText, sizeof zoomText, automatic ? "%d%% (Auto)" : "%d%%", percent);
  if (zoomTextItem < 0) {
    owner->AddPullDownSeparator(kControlIdZoomMenu);
  } else {
    owner->DeletePullDownItem(kControlIdZoomMenu, zoomTextItem);
  }
  zoomTextItem = owner->AddPullDownItem(kControlIdZoomMenu, zoomText);
  owner->SetPullDownItemData(kControlIdZoomMenu, zoomTextItem, percent);
  owner->SelectPullDownItem(kControlIdZoomMenu, zoomTextItem);
}

void LStatusBar::ZoomIn() {
  // Goes to the next multiple of ten: 47 gives 50, and 50 gives 60. SetZoom limits the result, and
  // the command is sent even when the limit left the value as it was.
  SetZoom(GetZoom() / 10 * 10 + 10, false);
  if (LWindow* owner = Owner()) owner->OnCommand(zoomCommand, 0);
}

void LStatusBar::ZoomOut() {
  const int zoom = GetZoom(), r = zoom % 10;
  // Goes to the multiple of ten below: 47 gives 40, and 50 gives 40. With a lowest level of 5, a
  // zoom of 5 asks for 0 and stays at 5.
  SetZoom(r ? zoom - r : zoom - 10, false);
  if (LWindow* owner = Owner()) owner->OnCommand(zoomCommand, 0);
}

void LStatusBar::OnZoomSliderChanged(AKView* control) {
  LWindow* owner = Owner();
  // The hook can bring other sliders of the same view; the tag picks out the zoom slider.
  if (!owner || !control || control->GetTag() != kControlIdZoomSlider) return;
  // The slider already stands at the new value, so only the text has to follow. A zoom set by hand
  // is never marked as automatic.
  SetZoomText(owner->GetTrackBarPos(kControlIdZoomSlider), false);
  owner->OnCommand(zoomCommand, 0);
}

void LStatusBar::OnZoomMenuSelected(AKView* control) {
  LWindow* owner = Owner();
  if (!owner || !control || control->GetTag() != kControlIdZoomMenu) return;
  const int item = owner->GetPullDownSelection(kControlIdZoomMenu);
  if (item < 0) return;
  char title[260];
  owner->GetPullDownItemText(kControlIdZoomMenu, item, title);
  const int64_t data = owner->GetPullDownItemData(kControlIdZoomMenu, item);
  // Any other title is a percentage, including the current zoom item: choosing one that reads "80%
  // (Auto)" sets a fixed 80.
  if (strcmp(title, kFitToView) != 0 && strcmp(title, kFitToPage) != 0) {
    SetZoom(int(data), false);
    if (owner->FindControl(kControlIdZoomSlider)) owner->OnCommand(zoomCommand, 0);
  } else if (data != -1) {
    owner->OnCommand(int(data), 0);
  }
}

// ---- mouse

void LStatusBar::SetToolTip(const char* text) {
  if (LWindow* owner = Owner()) owner->SetControlToolTip(kControlIdStatusBar, text, nullptr, 0);
}

void LStatusBar::OnMouseMove(int x, int y) {
  const int index = PartAt(x);
  // Right of the last part; the tip is cleared once and not again on further moves.
  if (index < 0) {
    if (tooltipShown) SetToolTip("");
    tooltipShown = false;
    return;
  }
  LStatusBarPart& part = parts[index];
  if (part.tip[0]) {
    SetToolTip(part.tip);
    tooltipShown = true;
  }
  for (LStatusBarZoomButton* b : {part.zoomOut.get(), part.zoomIn.get()}) {
    if (!b) continue;
    const bool inside = b->Contains(x, y);
    // Acts only when the pointer crosses a button's edge, so moving about inside it neither
    // redraws nor sets the tip again.
    if (inside == b->hovered) continue;
    b->hovered = inside;
    painter.Redraw();
    SetToolTip(inside ? b->tip : "");
  }
}

void LStatusBar::OnMouseLeave() {
  if (tooltipShown) SetToolTip("");
  tooltipShown = false;
  bool changed = false;
  // Looks through the whole array, since the leave event does not say which button was hovered;
  // one repaint then serves them together.
  for (LStatusBarPart& part : parts) {
    for (LStatusBarZoomButton* b : {part.zoomOut.get(), part.zoomIn.get()}) {
      if (b && b->hovered) {
        b->hovered = false;
        changed = true;
      }
    }
  }
  if (changed) painter.Invalidate();
}

// Without a window the bar is not live; a window that has no zoom slider counts as live.
bool LStatusBar::Live() const {
  LWindow* owner = Owner();
  if (!owner) return false;
  // A disabled zoom slider means the window is busy: the bar takes no clicks then.
  AKView* slider = owner->FindControl(kControlIdZoomSlider);
  return !slider || IsViewEnabled(slider);
}

// Answers -1 while the bar is not live, so both click handlers stop at their index test. A result
// of 0 or more therefore also means that the bar has a window.
int LStatusBar::ClickedPart(int x) const { return Live() ? PartAt(x) : -1; }

// The order, part by part with zoom out before zoom in, is shared by the key stops and the
// accessible parts, which both refer to buttons by position in this list. Changing it moves the
// focus and the spoken names.
std::vector<LStatusBarZoomButton*> LStatusBar::ShownZoomButtons() const {
  std::vector<LStatusBarZoomButton*> buttons;
  for (int i = 0; i < partCount; ++i) {
    for (LStatusBarZoomButton* b : {parts[i].zoomOut.get(), parts[i].zoomIn.get()}) {
      if (b && !b->hidden && b->w > 0) buttons.push_back(b);
    }
  }
  return buttons;
}

// ---- keyboard

bool LStatusBarPainter::IsKeyboardStop() const { return HasKeyStops() && bar->Live(); }

bool LStatusBarPainter::HasKeyStops() const { return !bar->ShownZoomButtons().empty(); }

// False at either end leaves keyStop where it was and tells the caller that there is no further
// stop in that direction.
bool LStatusBarPainter::MoveKeyStop(int direction) {
  const int next = keyStop + direction;
  if (next < 0 || next >= int(bar->ShownZoomButtons().size())) return false;
  keyStop = next;
  Invalidate();
  return true;
}

void LStatusBarPainter::EnterKeyStops(int direction) {
  // Going backwards enters at the last button, going forwards at the first.
  keyStop = direction < 0 ? std::max(0, int(bar->ShownZoomButtons().size()) - 1) : 0;
  Invalidate();
}

bool LStatusBarPainter::GetFocusRect(LRectangle* r) const {
  const std::vector<LStatusBarZoomButton*> buttons = bar->ShownZoomButtons();
  if (buttons.empty()) return false;
  // Fewer buttons may be shown now than when keyStop was set: a stop of 1 with one button left is
  // taken as 0.
  const LStatusBarZoomButton& b = *buttons[size_t(std::clamp(keyStop, 0, int(buttons.size()) - 1))];
  *r = {b.x, b.y, b.x + b.w, b.y + b.h};
  return true;
}

bool LStatusBarPainter::OnKeyDown(LKey key) {
  if (key.code & kLKeyModifierMask) return false;
  // The key's code carries the virtual key in its top 8 bits and the character in its low 16.
  // Space is matched by character, the two Enter keys by virtual key.
  const uint32_t vk = key.code >> 24;
  if ((key.code & 0xFFFF) != ' ' && vk != kAKKeyReturn && vk != kAKKeyKeypadEnter) return false;
  const std::vector<LStatusBarZoomButton*> buttons = bar->ShownZoomButtons();
  if (buttons.empty() || !bar->Live()) return false;
  const LStatusBarZoomButton* b = buttons[size_t(std::clamp(keyStop, 0, int(buttons.size()) - 1))];
  // A disabled button still takes the key, so that it does not go on to another handler.
  if (!b->enabled) return true;
  if (b->zoomIn)
    bar->ZoomIn();
  else
    bar->ZoomOut();
  return true;
}

// Zooming happens on the press, not on the release. The pressed look is drawn first, because
// ZoomOut and ZoomIn send the command to the window before they return.
void LStatusBar::OnLButtonDown(int x, int y) {
  const int index = ClickedPart(x);
  if (index < 0) return;
  LStatusBarPart& part = parts[index];
  if (part.zoomOut && part.zoomOut->Contains(x, y)) {
    part.zoomOut->isPressed = true;
    painter.Redraw();
    ZoomOut();
  } else if (part.zoomIn && part.zoomIn->Contains(x, y)) {
    part.zoomIn->isPressed = true;
    painter.Redraw();
    ZoomIn();
  }
}

void LStatusBar::OnLButtonUp(int x, int y) {
  const int index = ClickedPart(x);
  if (index < 0) return;
  LWindow* owner = Owner();
  LStatusBarPart& part = parts[index];
  // A part's own command is sent on the release, with the part's index as its argument; -1 means
  // the part has none.
  if (part.command != -1) owner->OnCommand(part.command, index);
  for (LStatusBarZoomButton* b : {part.zoomOut.get(), part.zoomIn.get()}) {
    if (b && b->isPressed && b->Contains(x, y)) {
      b->isPressed = false;
      painter.Invalidate();
    }
  }
}

// ---- painting

void LStatusBar::Paint(LPaintContext* pc) {
  LWindow* owner = Owner();
  // A hidden bar paints nothing.
  if (!owner || !IsViewInVisibleHierarchy(owner->FindControl(kControlIdStatusBar))) return;
  const bool active = owner->IsWindowEnabled();
  const LRectangle area = pc->GetPaintRect();
  // A paint that starts right of the left edge asks for another one. A paint from 0 does not,
  // which ends the chain.
  if (active && area.left > 0) painter.Invalidate();
  const bool dark = owner->UsesDarkTheme();
  const bool live = Live();
  const int w = painter.width, h = painter.height;

  // Under the desktop's theme the bar is part of the window, as the toolkit's status bar is: its
  // background and text, no line of its own.
  const bool themed = AKGetThemePainter() != nullptr;
  LGuiSolidBrush background(themed ? GuiColorFromTheme(AKGetThemeColors().windowBackground)
                            : dark ? MakeGuiColorAlpha(48, 48, 48) : MakeGuiColorAlpha(236, 236, 236));
  pc->FillRect(&background, 0, 0, float(w), float(h));
  // The top line is drawn only when the paint reaches the first row. Centred on 0.5 with width 1,
  // it fills exactly that row.
  if (area.top <= 0 && !themed) {
    int line = dark ? (active ? 32 : 64) : (active ? 190 : 210);
    LGuiColor colour = MakeGuiColor(line, line, line);
    pc->DrawLineWithColor(&colour, 0, 0.5f, float(w), 0.5f, 1.0f);
  }
  const LGuiSolidBrush text(themed ? GuiColorFromTheme(AKGetThemeColors().windowText)
                            : dark ? MakeGuiColorAlpha(205, 205, 205) : MakeGuiColorAlpha(46, 52, 54));
  pc->SetFont(painter.font);
  const int iconY = painter.CharHeightsToPixels(0.42f);
  const int iconSize = int(16 * painter.backingScale);
  LDrawTextFormat format;
  format.trimming = LDrawTextFormat::kTrimEllipsis;
  format.wordWrap = 0;
  for (int i = 0; i < partCount; ++i) {
    LStatusBarPart& part = parts[i];
    const int left = PartLeft(i) + Gap();
    // Parts run from left to right, so the first one past the painted area ends the loop.
    if (left > area.right) break;
    if (!part.icon.IsEmpty())
      pc->DrawImageStretched(&part.icon, float(left), float(iconY), float(iconSize), float(iconSize), 1.0f);
    if (part.zoomOut) part.zoomOut->Paint(pc, dark, painter.backingScale, live);
    if (part.zoomIn) part.zoomIn->Paint(pc, dark, painter.backingScale, live);
    const LRectangle box = TextBox(i);
    // A part squeezed narrower than its gap and icon has an empty box and shows no text.
    if (box.right > box.left && part.text[0]) {
      pc->DrawTextInBox(part.text, LTextBox{float(box.left), float(box.top), float(box.right), float(box.bottom)},
                        &format, &text);
    }
  }
}

// ---- what assistive tools are told: parts first, then the shown zoom buttons

bool LStatusBarPainter::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  info->role = AKAccessibleRole::kStatusBar;
  return true;
}

int LStatusBarPainter::GetAccessiblePartCount() const {
  // Parts take the first indexes and zoom buttons the rest: with 3 parts and 2 buttons, index 3 is
  // zoom out and 4 is zoom in.
  return bar->partCount + int(bar->ShownZoomButtons().size());
}

bool LStatusBarPainter::DescribeAccessiblePart(int index, AKAccessibleInfo* info, LRectangle* pixels) const {
  const uint32_t enabled = IsEnabled() ? uint32_t(kAKAccessibleEnabled) : 0u;
  if (index >= 0 && index < bar->partCount) {
    const LStatusBarPart& part = bar->parts[index];
    // A part with a command acts like a button when clicked and is announced as one; the others
    // are labels.
    info->role = part.command >= 0 ? AKAccessibleRole::kPushButton : AKAccessibleRole::kLabel;
    info->name = part.text;
    info->description = part.tip;
    info->states = enabled;
    const int left = bar->PartLeft(index);
    *pixels = {left, 0, left + int(part.width), height};
    return true;
  }
  const std::vector<LStatusBarZoomButton*> buttons = bar->ShownZoomButtons();
  const int i = index - bar->partCount;
  // Buttons can disappear between the count and this call, so an index past the present list is
  // refused.
  if (i < 0 || i >= int(buttons.size())) return false;
  const LStatusBarZoomButton& b = *buttons[size_t(i)];
  info->role = AKAccessibleRole::kPushButton;
  info->name = b.tip[0] ? b.tip : (b.zoomIn ? "Zoom In" : "Zoom Out");
  // A button is told as enabled only if the painter, the button and the bar are all able to act.
  info->states = b.enabled && bar->Live() ? enabled : 0u;
  *pixels = {b.x, b.y, b.x + b.w, b.y + b.h};
  return true;
}

namespace {

// The text of a part that shows text and gives no command.
const char* PartText(const LStatusBar* bar, int index) {
  // Null also for zoom buttons, whose indexes begin at partCount. The two text queries below then
  // answer false.
  if (index < 0 || index >= bar->partCount || bar->parts[index].command >= 0) return nullptr;
  return bar->parts[index].text;
}

}  // namespace

bool LStatusBarPainter::GetAccessiblePartText(int index, AKAccessibleTextState* state) const {
  const char* text = PartText(bar, index);
  if (!text) return false;
  state->text = text;
  return true;
}

bool LStatusBarPainter::GetAccessiblePartCharacterRect(int index, int offset, LRectangle* rect) const {
  const char* text = PartText(bar, index);
  // Offsets count characters, not bytes, and the last valid one is the count less one.
  if (!text || offset < 0 || uint64_t(offset) >= Utf8CharCount(text)) return false;
  const LRectangle box = bar->TextBox(index);
  if (box.right <= box.left) return false;
  LPaintContext measure;
  measure.SetFont(font);
  LDrawTextFormat format;
  format.wordWrap = 0;
  const std::string shown(text);
  float lineHeight = 0;
  auto widthOf = [&](uint64_t characters) {
    float w = 0, h = 0;
    // Measures the text from its start up to a character, with Paint's font and no wrapping, so
    // that the positions match the drawn line. The cut is made in whole characters: the first one
    // of "Öl" is 2 bytes.
    measure.MeasureText(&w, &h, shown.substr(0, Utf8CharsToBytes(text, characters)).c_str(), &format, LTextBox{});
    lineHeight = std::max(lineHeight, h);
    return int(std::lround(w));
  };
  // Characters past an ellipsis end at the box's right edge, where the text is cut.
  const int left = std::min(box.right, box.left + widthOf(uint64_t(offset)));
  // The character lies between two such widths: for offset 1 of "Öl", from the width of "Ö" to
  // that of "Öl". Both calls also raise lineHeight, so the rectangle's bottom has to be worked out
  // after them.
  const int right = std::min(box.right, box.left + widthOf(uint64_t(offset) + 1));
  *rect = {left, box.top, right, std::min(box.bottom, box.top + int(std::ceil(lineHeight)))};
  return true;
}
