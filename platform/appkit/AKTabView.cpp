/*
 * Keeps an ordered list of tabs with at most one selected, and keeps the selected tab's page in
 * the view tree, fitted to the content area. Clicks and keys both end in SelectTabViewItem, which
 * asks the delegate, takes the old page out and lets PlaceSelectedView put the new one in. Tab
 * rectangles are not stored: TabRect works them out from the labels, so drawing, hit testing and
 * the focus ring agree. items_ holds references to the items, while an item's tabView_ is a plain
 * back pointer, set on insertion and cleared on removal or when the tab view dies.
 */
#include "platform/appkit/AKTabView.h"

#include <cairo.h>

#include <algorithm>

#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKTheme.h"

namespace {
const double kTabHeight = 24;
}

void AKTabViewItem::SetLabel(const std::string& label) {
  label_ = label;
  // Tab widths follow from the labels whenever TabRect runs, so a repaint is enough to lay the row
  // out again. An item outside a tab view just stores the text.
  if (tabView_) tabView_->SetNeedsDisplay(true);
}

// Only the selected item's page sits in the view tree, so a background item merely swaps its
// reference. The old page has to leave before view_ is overwritten, since afterwards nothing here
// could reach it. A null view leaves the page area empty.
void AKTabViewItem::SetView(AKView* view) {
  bool shown = tabView_ && tabView_->GetSelectedTabViewItem() == this;
  if (shown && view_) view_->RemoveFromSuperview();
  view_ = view;
  if (shown && view_) {
    tabView_->AddSubview(view_.Get());
    view_->SetFrame(tabView_->GetContentRect());
  }
}

// Pressed wins over selected: a selected tab held down reports kAKPressedTab, and DrawLabel then
// colours its text as for an unselected one.
int AKTabViewItem::GetTabState() const {
  if (pressed_) return kAKPressedTab;
  return tabView_ && tabView_->GetSelectedTabViewItem() == this ? kAKSelectedTab : kAKBackgroundTab;
}

AKSize AKTabViewItem::SizeOfLabel() const {
  return AKMeasureText(label_, tabView_ ? tabView_->GetFont() : AKFont());
}

void AKTabViewItem::DrawLabel(cairo_t* cr, bool, const AKRect& rect) {
  AKTextStyle style;
  style.font = tabView_ ? tabView_->GetFont() : AKFont();
  bool dark = tabView_ && tabView_->EffectiveAppearanceIsDark();
  bool selected = GetTabState() == kAKSelectedTab;
  style.color = selected ? AKColor::White() : dark ? AKColor::White() : AKColor::Black();
  // A theme painter's text colour replaces the one chosen above, which serves only the hand-drawn
  // look.
  if (AKThemePainter* painter = AKGetThemePainter())
    style.color = painter->GetTextColor(AKThemePart::kTab, selected ? kAKThemeChecked : 0);
  style.alignment = kAKTextAlignmentCenter;
  style.verticalAlignment = kAKVerticalCenter;
  style.lineBreakMode = kAKLineBreakByTruncatingTail;
  AKDrawText(cr, label_, style, rect);
}

AKTabView::AKTabView(const AKRect& frame) : AKView(frame) {}

AKTabView::~AKTabView() {
  // Items can outlive the tab view through references held elsewhere, and would otherwise keep a
  // dangling back pointer.
  for (AKRef<AKTabViewItem>& item : items_) item->tabView_ = nullptr;
}

void AKTabView::SetTabViewType(int type) {
  type_ = type;
  // The content area depends on the type, so a page already showing has to be fitted again.
  PlaceSelectedView();
  SetNeedsDisplay(true);
}

AKTabViewItem* AKTabView::GetTabViewItemAtIndex(int index) const {
  return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].Get() : nullptr;
}

int AKTabView::IndexOfTabViewItem(const AKTabViewItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].Get() == item) return int(i);
  }
  return -1;
}

void AKTabView::AddTabViewItem(AKTabViewItem* item) { InsertTabViewItem(item, int(items_.size())); }

void AKTabView::InsertTabViewItem(AKTabViewItem* item, int index) {
  if (!item) return;
  // Out-of-range positions are pulled to the nearest end: with three tabs, -2 becomes 0 and 9
  // becomes 3.
  index = std::clamp(index, 0, int(items_.size()));
  items_.insert(items_.begin() + index, AKRef<AKTabViewItem>(item));
  item->tabView_ = this;
  // The first tab added becomes the selection.
  if (!selected_) SelectTabViewItem(item);
  SetNeedsDisplay(true);
}

void AKTabView::RemoveTabViewItem(AKTabViewItem* item) {
  int i = IndexOfTabViewItem(item);
  if (i < 0) return;
  // The erase below may drop the last reference from the list, yet the item's back pointer is
  // still written after it.
  AKRef<AKTabViewItem> keep(item);
  if (selected_ == item) {
    if (item->view_) item->view_->RemoveFromSuperview();
    selected_ = nullptr;
  }
  items_.erase(items_.begin() + i);
  item->tabView_ = nullptr;
  // The tab that moved into the gap is selected, or the new last one: removing index 2 of three
  // leaves two, and min(2, 1) picks index 1. The delegate is asked here too, so a refusal leaves
  // nothing selected.
  if (!selected_ && !items_.empty()) SelectTabViewItem(items_[size_t(std::min(i, int(items_.size()) - 1))].Get());
  SetNeedsDisplay(true);
}

bool AKTabView::SelectTabViewItem(AKTabViewItem* item) {
  if (!item || IndexOfTabViewItem(item) < 0) return false;
  // Selecting the current tab again succeeds without any delegate call.
  if (item == selected_) return true;
  // Both references last through the delegate calls, whose handlers may release this view or the
  // item.
  AKRef<AKView> keep(this);
  AKRef<AKTabViewItem> hold(item);
  if (delegate_ && !delegate_->TabViewShouldSelect(this, item)) return false;
  if (delegate_) delegate_->TabViewWillSelect(this, item);
  // The old page goes while selected_ still names its item; PlaceSelectedView knows only the new
  // one.
  if (selected_ && selected_->view_) selected_->view_->RemoveFromSuperview();
  selected_ = item;
  PlaceSelectedView();
  SetNeedsDisplay(true);
  if (delegate_) delegate_->TabViewDidSelect(this, item);
  return true;
}

// With top tabs, bounds of 200 x 100 at the origin give (1, 25, 198, 74): the tab row is taken off
// the top and a border of 1 off each side. Sizes stop at 0 when the view is too small.
AKRect AKTabView::GetContentRect() const {
  const AKRect b = GetBounds();
  switch (type_) {
    case kAKNoTabsNoBorder: return b;
    case kAKNoTabsLineBorder:
    case kAKNoTabsBezelBorder: return b.Inset(1, 1);
    default: return AKRect(b.MinX() + 1, b.MinY() + kTabHeight + 1, std::max(0.0, b.Width() - 2),
                           std::max(0.0, b.Height() - kTabHeight - 2));
  }
}

// Centres the row: labels 40 and 60 wide make tabs of 64 and 84, so in a width of 300 the first
// starts at 76 and the second at 140. A row wider than the view starts at 0 and runs past the
// right edge. Without tabs, or for a bad index, the result is empty.
AKRect AKTabView::TabRect(int index) const {
  if (!HasTabs() || index < 0 || index >= int(items_.size())) return AKRect();
  std::vector<double> widths;
  double total = 0;
  for (const AKRef<AKTabViewItem>& item : items_) {
    widths.push_back(item->SizeOfLabel().width + 24);
    total += widths.back();
  }
  double x = std::max(0.0, (GetBounds().Width() - total) / 2);
  for (int i = 0; i < index; ++i) x += widths[size_t(i)];
  return AKRect(x, 0, widths[size_t(index)], kTabHeight);
}

void AKTabView::PlaceSelectedView() {
  if (!selected_ || !selected_->view_) return;
  if (selected_->view_->GetSuperview() != this) AddSubview(selected_->view_.Get());
  selected_->view_->SetFrame(GetContentRect());
}

void AKTabView::FrameDidChange(const AKRect&) { PlaceSelectedView(); }

void AKTabView::KeyDown(AKEvent* e) {
  // With no selection the keys count from index 0. In an empty list last is -1, so Right and End
  // fall through to the base class below.
  const int at = selected_ ? IndexOfTabViewItem(selected_) : 0, last = int(items_.size()) - 1;
  const bool plain = !(e->modifierFlags & (kAKEventModifierCommand | kAKEventModifierControl |
                                           kAKEventModifierOption | kAKEventModifierShift));
  int to = -1;
  if (plain && e->keyCode == kAKKeyLeftArrow) to = std::max(at - 1, 0);
  else if (plain && e->keyCode == kAKKeyRightArrow) to = std::min(at + 1, last);
  else if (plain && e->keyCode == kAKKeyHome) to = 0;
  else if (plain && e->keyCode == kAKKeyEnd) to = last;
  if (to < 0 || !HasTabs()) {
    AKView::KeyDown(e);
    return;
  }
  SelectTabViewItemAtIndex(to);
  SetNeedsDisplayAroundFocusRing();
}

AKRect AKTabView::GetFocusRingRect() const {
  return selected_ && HasTabs() ? TabRect(IndexOfTabViewItem(selected_)) : AKRect();
}

AKThemePart AKTabView::GetFocusRingPart() const { return AKThemePart::kTab; }

AKRect AKTabView::GetReadingRect() const {
  if (!HasTabs() || items_.empty()) return GetBounds();
  AKRect row = TabRect(0);
  for (int i = 1; i < int(items_.size()); ++i) row = row.Union(TabRect(i));
  return row;
}

void AKTabView::MouseDown(AKEvent* e) {
  AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  for (int i = 0; i < int(items_.size()); ++i) {
    // TabRect is in this view's coordinates, hence the conversion of the window point first.
    if (!TabRect(i).ContainsPoint(p)) continue;
    AKRef<AKTabViewItem> item = items_[size_t(i)];
    item->pressed_ = true;
    SetNeedsDisplay(true);
    bool inside = true;
    // The last event tracked decides: letting go outside the tab clears the pressed look and keeps
    // the old selection.
    AKControl::TrackMouse(e, [&](AKEvent* ev) {
      inside = TabRect(i).ContainsPoint(ConvertPointFromView(ev->locationInWindow, nullptr));
    });
    item->pressed_ = false;
    SetNeedsDisplay(true);
    if (inside) SelectTabViewItem(item.Get());
    return;
  }
}

void AKTabView::DrawRect(AKGraphicsContext& context, const AKRect&) {
  cairo_t* cr = context.GetCairo();
  const bool dark = EffectiveAppearanceIsDark();
  if (type_ == kAKNoTabsNoBorder) return;
  AKRect content = GetContentRect();
  if (AKThemePainter* painter = AKGetThemePainter()) {
    // The outset of 1 undoes the border taken off by GetContentRect, so the frame surrounds the
    // page.
    painter->DrawPart(cr, AKThemePart::kNotebook, content.Inset(-1, -1), 0);
    for (int i = 0; i < int(items_.size()); ++i) {
      const AKRect r = TabRect(i);
      // Types without tabs get an empty rectangle for every index, so this skips their items.
      if (r.IsEmpty()) continue;
      AKTabViewItem* item = items_[size_t(i)].Get();
      unsigned state = item == selected_ ? kAKThemeChecked : 0;
      if (item->pressed_) state |= kAKThemePressed;
      painter->DrawPart(cr, AKThemePart::kTab, r, state);
      item->DrawLabel(cr, true, r.Inset(6, 2));
    }
    return;
  }
  cairo_save(cr);
  AKSetSourceColor(cr, dark ? AKColor::Grey(0.25) : AKColor::Grey(0.9));
  if (drawsBackground_) {
    // The half-unit outset centres the 1-wide stroke on the border: with content starting at 1,
    // the line covers 0 to 1.
    AKAddRoundedRect(cr, content.Inset(-0.5, -0.5), 4);
    cairo_fill_preserve(cr);
  } else {
    AKAddRoundedRect(cr, content.Inset(-0.5, -0.5), 4);
  }
  AKSetSourceColor(cr, AKColor::Grey(dark ? 0.4 : 0.72));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  for (int i = 0; i < int(items_.size()); ++i) {
    AKRect r = TabRect(i);
    if (r.IsEmpty()) continue;
    AKTabViewItem* item = items_[size_t(i)].Get();
    AKAddRoundedRect(cr, r.Inset(0.5, 2.5), 4);
    AKColor fill = item == selected_ ? AKColor::SelectedContent()
                                     : dark ? AKColor::Grey(0.35) : AKColor::White();
    if (item->pressed_) fill = AKColor::Grey(dark ? 0.3 : 0.8);
    AKSetSourceColor(cr, fill);
    cairo_fill_preserve(cr);
    AKSetSourceColor(cr, AKColor::Grey(dark ? 0.4 : 0.72));
    cairo_stroke(cr);
    item->DrawLabel(cr, true, r.Inset(6, 2));
  }
  cairo_restore(cr);
}
