/*
 * Stacks collapsible panels from top to bottom in an embedded window, and optionally puts a
 * painted title bar above such a stack. The order of panels_ is the order on screen, and the stack
 * owns the panels in it. Changes to the list or to a panel's collapsed state are followed by
 * UpdateHeight, which sums the shown panels, and a relayout; OnSize then assigns the positions.
 * Messages travel upwards through OnWindowMessage, from the stack to its parent view and from the
 * titled stack to its own parent.
 */
#include "gui/windows/LPanelStack.h"

#include <algorithm>

#include "graphics/desktop/LGuiBrush.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindow.h"
#include "gui/windows/LThemedHeader.h"
#include "platform/appkit/AKFont.h"

namespace {

bool Relayouts(int message) {
  return (message >= 100 && message <= 102) || (message >= 110 && message <= 113);
}

AKView* ParentView(const LEmbeddedWindow& w) {
  return w.parent ? static_cast<AKView*>(w.parent->view) : nullptr;
}

}  // namespace

// ---- stack

LPanelStack::LPanelStack(bool single, bool noLook)
    : LEmbeddedWindow(false, false), singleOpen(single), noSelectionLook(noLook) {}

// Deletes the panels still in the list. Those taken out by RemovePanel are no longer here, so none
// is deleted twice.
LPanelStack::~LPanelStack() {
  for (QVEffectPanel* panel : panels_) delete panel;
  panels_.clear();
  Unregister();
}

void LPanelStack::OnInitDialog() { Register(this, 0); }

// Ends only the panels' windows; the objects stay in panels_ until the destructor.
void LPanelStack::OnDestroy() {
  for (QVEffectPanel* panel : panels_) panel->Destroy();
  Unregister();
}

// The panel must already be in panels_, because UpdateHeight adds up that list.
void LPanelStack::Place(QVEffectPanel* panel) {
  panel->Create(this);
  UpdateHeight();
  Relayout();
}

// Takes ownership of the panel, so it must come from new and be added only once. Without atEnd it
// goes to the top.
bool LPanelStack::AddPanel(QVEffectPanel* panel, bool atEnd) {
  if (!panel) return false;
  if (atEnd) panels_.push_back(panel);
  else panels_.insert(panels_.begin(), panel);
  Place(panel);
  return true;
}

void LPanelStack::InsertPanel(QVEffectPanel* panel, int index) {
  if (!panel) return;
  // An index past the end appends: no position outside the list is ever read.
  if (index < 0) index = 0;
  if (index >= int(panels_.size())) panels_.push_back(panel);
  else panels_.insert(panels_.begin() + index, panel);
  Place(panel);
}

QVEffectPanel* LPanelStack::GetPanel(int index) const {
  return index >= 0 && index < int(panels_.size()) ? panels_[size_t(index)] : nullptr;
}

int LPanelStack::IndexOfPanel(int panelId) const {
  for (size_t i = 0; i < panels_.size(); ++i) {
    if (panels_[i]->panelId == panelId) return int(i);
  }
  return -1;
}

// Looks at the collapsed flag only, so a hidden panel that is not collapsed counts as expanded.
int LPanelStack::GetFirstExpandedIndex() const {
  for (size_t i = 0; i < panels_.size(); ++i) {
    if (!panels_[i]->collapsed) return int(i);
  }
  return -1;
}

int LPanelStack::GetFirstExpandedId() const {
  const int i = GetFirstExpandedIndex();
  return i < 0 ? -1 : panels_[size_t(i)]->panelId;
}

// Places the panels at once with the scroll view's present size; does nothing before the stack is
// created.
void LPanelStack::RelayoutNow() {
  if (scroll.scrollView && created) OnSize(0, 0, scroll.GetViewWidth(), scroll.GetViewHeight());
}

void LPanelStack::RemovePanel(int panelId) {
  const int index = IndexOfPanel(panelId);
  if (index < 0) return;
  QVEffectPanel* panel = panels_[size_t(index)];
  panel->Destroy();
  // Out of the list before the height is computed, so the removed panel no longer takes up space.
  panels_.erase(panels_.begin() + index);
  // The panel's own code may be running (a click in its header): it is deleted with the window.
  AddDeleteWithWindow(new LWindowDeleteChildSafeListItem<QVEffectPanel>(panel));
  UpdateHeight();
  RelayoutNow();
  Relayout();
}

// Reaches only the panels now in the stack; one added later keeps its own setting.
void LPanelStack::SetEndButtons(bool on) {
  for (QVEffectPanel* panel : panels_) panel->endButtonShown = on;
}

// Must skip the same panels as OnSize, or the height and the positions disagree. With heights 30,
// 200 (hidden) and 50 the total is 80 and the last panel starts at 30.
int LPanelStack::TotalHeight() const {
  int total = 0;
  for (const QVEffectPanel* panel : panels_) {
    if (panel->shown) total += panel->Height();
  }
  return total;
}

void LPanelStack::UpdateHeight() {
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  SetSize(w, TotalHeight());
}

// The height passed in is ignored: each panel keeps its own height, and only the width is shared.
void LPanelStack::OnSize(int x, int y, int w, int) {
  for (QVEffectPanel* panel : panels_) {
    if (!panel->shown) continue;
    panel->Move(x, y, w, panel->Height());
    y += panel->Height();
  }
}

// With singleOpen, opening one panel closes the others. The chosen one loses its ability to
// collapse, so the user cannot close the last open panel, and the others get theirs back. Without
// singleOpen the other panels change at most their selection.
void LPanelStack::Expand(QVEffectPanel* chosen, bool collapsed, bool selectionLook) {
  if (!chosen) return;
  for (QVEffectPanel* panel : panels_) {
    if (selectionLook) panel->SetSelected(panel == chosen);
    if (panel == chosen) {
      panel->SetCollapsed(collapsed);
      panel->ShowContent(!collapsed);
      if (singleOpen) {
        panel->header.SetHighlighted(true);
        panel->SetCollapsible(false);
      }
    } else if (singleOpen) {
      panel->SetCollapsed(true);
      panel->ShowContent(false);
      panel->header.SetHighlighted(false);
      panel->SetCollapsible(true);
    }
  }
  // Only after the loop, when every panel has its new state; a sum taken earlier would mix old and
  // new heights.
  UpdateHeight();
  Relayout();
}

// Never changes the selection look, unlike ExpandById. An index out of range gives a null panel,
// which Expand ignores.
void LPanelStack::ExpandAt(int index, bool collapsed) {
  if (singleOpen && GetFirstExpandedIndex() == index) return;
  Expand(GetPanel(index), collapsed, false);
}

void LPanelStack::ExpandById(int panelId, bool collapsed) {
  // The panel is already the open one, so its selection look is left alone too.
  if (singleOpen && GetFirstExpandedId() == panelId) return;
  const int index = IndexOfPanel(panelId);
  if (index < 0) return;
  Expand(panels_[size_t(index)], collapsed, !noSelectionLook);
}

void LPanelStack::OnWindowMessage(int id, uint64_t data1, uint64_t data2) {
  if (AKView* parentView = ParentView(*this)) SendWindowMessage(parentView, id, data1, data2);
  // The parent has handled the message by now, so the view is tested after sending and not before.
  if (!Relayouts(id) || !view) return;
  UpdateHeight();
  Relayout();
  static_cast<AKView*>(view)->SetNeedsDisplay(true);
}

// ---- title bar

LChildPanelControl::LChildPanelControl(const char* text, bool b) : bold(b) {
  CopyUtf8Bounded(text ? text : "", title, sizeof title);
}

void LChildPanelControl::Attach(LWindow* w, int controlId) {
  LPaintControl::Attach(w, controlId);
  font = LFontDescription();
  // Sized in device pixels, hence the backing scale, which is read after the base class has
  // attached.
  font.size = float(kAKSystemFontSize * backingScale + 1);
  if (bold) font.styleFlags = LFontDescription::kBold;
  hasFont = true;
}

// Under the desktop's theme the title bar heads the column below it as a list's column header does.
bool LChildPanelControl::PaintThemed(LPaintContext* pc) {
  return DrawThemedColumnHeader(pc, LRectangle{0, 0, width, height}, backingScale, title, hasFont ? &font : nullptr,
                                false);
}

void LChildPanelControl::Paint(LPaintContext* pc) {
  // True means the themed header has been drawn; the gradient below is only the fallback.
  if (PaintThemed(pc)) return;
  const bool dark = window && window->UsesDarkTheme();
  const int c = dark ? 75 : 255;  // the control background
  // The light background would give 331 and is capped at 255, with 204 at the bottom. The dark one
  // runs from 97 to 60.
  const int top = std::min(255, int(c * 1.3)), bottom = int(c * 0.8);
  const LGuiColorAlpha a = MakeGuiColorAlpha(top, top, top), b = MakeGuiColorAlpha(bottom, bottom, bottom);
  pc->FillGradientRect(&a, &b, 1, 0, 0, width, height);
  if (hasFont) pc->SetFont(font);
  pc->textColor = dark ? MakeGuiColorAlpha(235, 235, 235) : MakeGuiColorAlpha(0, 0, 0);
  LDrawTextFormat format;
  float tw = 0, th = 0;
  pc->MeasureText(&tw, &th, title, &format, LTextBox{});
  // Integer division keeps the text on a whole pixel: a height of 26 gives 5.
  const float y = float((height - 15) / 2);
  pc->DrawTextInBox(title, LTextBox{8, y, 8 + tw + 1, y + th + 1}, &format, nullptr);
  const LGuiColor frame = dark ? MakeGuiColor(32, 32, 32) : MakeGuiColor(160, 160, 160);
  pc->StrokeRectWithColor(&frame, 0.5f, 0.5f, float(width - 1), float(height - 1), 1.0f);
}

// ---- titled stack

LTitledPanelStack::LTitledPanelStack(const char* text, bool singleOpen, bool boldTitle)
    : LEmbeddedWindow(false, false), stack(singleOpen, false), titleBar(text, boldTitle) {
  CopyUtf8Bounded(text ? text : "", title, sizeof title);
}

LTitledPanelStack::~LTitledPanelStack() {
  titleBar.Detach();
  Unregister();
}

void LTitledPanelStack::OnInitDialog() {
  Register(this, 0);
  stack.Create(this);
  // An empty title means no bar at all. OnSize makes the same test, so the title must not change
  // between empty and filled once the window exists.
  if (title[0]) {
    CreatePaintControlWithFlags(kTitleBarId, LPaintControlFlags());
    titleBar.Attach(this, kTitleBarId);
  }
}

void LTitledPanelStack::OnDestroy() {
  stack.Destroy();
  titleBar.Detach();
  Unregister();
}

void LTitledPanelStack::OnSize(int x, int y, int w, int h) {
  if (title[0]) {
    // Computed once, at the first layout, while the height is still negative: a character height
    // of 16 gives 20 + 8 = 28.
    if (titleBarHeight < 0) titleBarHeight = int(1.23f * charHeightPixels + 0.5f) + 8;
    MoveControl(kTitleBarId, x, y, w, titleBarHeight);
    y += titleBarHeight;
    h -= titleBarHeight;
  }
  stack.Move(x, y, w, std::max(0, h));
  // Follows Move because it reads the client width that Move has just changed.
  stack.UpdateHeight();
  if (stack.scroll.scrollView && stack.created) {
    stack.OnSize(0, 0, stack.scroll.GetViewWidth(), stack.scroll.GetViewHeight());
  }
}

void LTitledPanelStack::OnWindowMessage(int id, uint64_t data1, uint64_t data2) {
  AKView* parentView = ParentView(*this);
  if (!parentView) return;
  // Id -1 carries a command in its two data values. It goes to the window that owns the parent
  // view, and is dropped if there is none.
  if (id == -1) {
    if (LWindow* owner = GetLWindowForView(parentView)) SendCommandToWindow(int(data1), int(data2), owner);
    return;
  }
  SendWindowMessage(parentView, id, data1, data2);
}

// Reports the bar as a plain label named by its title, since the text is painted and not a native
// control.
bool LChildPanelControl::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  info->role = AKAccessibleRole::kLabel;
  info->name = title;
  return true;
}
