#include "platform/appkit/AKChoiceControls.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

namespace {

const double kArrowWidth = 20;

void DrawArrows(cairo_t* cr, const AKRect& r, bool pullDown, const AKColor& color) {
  AKSetSourceColor(cr, color);
  double cx = r.MidX(), cy = r.MidY();
  if (pullDown) {
    cairo_move_to(cr, cx - 4, cy - 2);
    cairo_line_to(cr, cx + 4, cy - 2);
    cairo_line_to(cr, cx, cy + 3);
    cairo_close_path(cr);
  } else {
    cairo_move_to(cr, cx - 3.5, cy - 1.5);
    cairo_line_to(cr, cx + 3.5, cy - 1.5);
    cairo_line_to(cr, cx, cy - 6);
    cairo_close_path(cr);
    cairo_move_to(cr, cx - 3.5, cy + 1.5);
    cairo_line_to(cr, cx + 3.5, cy + 1.5);
    cairo_line_to(cr, cx, cy + 6);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- pop-up button

AKPopUpButton::AKPopUpButton(const AKRect& frame, bool pullsDown)
    : AKButton(frame), menu_(AKMake<AKMenu>()), pullsDown_(pullsDown) {
  alignment_ = kAKTextAlignmentLeft;
}

void AKPopUpButton::SetMenu(AKMenu* menu) {
  menu_ = menu ? AKRef<AKMenu>(menu) : AKMake<AKMenu>();
  selected_.Reset();
  SetNeedsDisplay(true);
}

void AKPopUpButton::AddItemWithTitle(const std::string& title) {
  InsertItemWithTitle(title, menu_->GetNumberOfItems());
}

void AKPopUpButton::InsertItemWithTitle(const std::string& title, int index) {
  menu_->InsertItem(AKMake<AKMenuItem>(title).Get(), index);
  if (!pullsDown_ && !selected_) selected_ = menu_->GetItemAtIndex(0);
  SetNeedsDisplay(true);
}

void AKPopUpButton::RemoveItemAtIndex(int index) {
  if (menu_->GetItemAtIndex(index) == selected_.Get()) selected_.Reset();
  menu_->RemoveItemAtIndex(index);
  SetNeedsDisplay(true);
}

void AKPopUpButton::RemoveAllItems() {
  menu_->RemoveAllItems();
  selected_.Reset();
  SetNeedsDisplay(true);
}

AKMenuItem* AKPopUpButton::GetSelectedItem() const {
  // An item that left the menu is no selection.
  if (selected_ && selected_->GetMenu() != menu_.Get()) return nullptr;
  return selected_.Get();
}

int AKPopUpButton::GetIndexOfSelectedItem() const { return menu_->IndexOfItem(GetSelectedItem()); }

void AKPopUpButton::SelectItem(AKMenuItem* item) {
  selected_ = item && item->GetMenu() == menu_.Get() ? item : nullptr;
  SetNeedsDisplay(true);
}

std::string AKPopUpButton::GetTitleOfSelectedItem() const {
  AKMenuItem* item = GetSelectedItem();
  return item ? item->GetTitle() : std::string();
}

std::string AKPopUpButton::GetDisplayedTitle() const {
  if (pullsDown_) {
    AKMenuItem* first = menu_->GetItemAtIndex(0);
    return first ? first->GetTitle() : title_;
  }
  AKMenuItem* item = GetSelectedItem();
  return item ? item->GetTitle() : title_;
}

void AKPopUpButton::SetTitle(const std::string& title) {
  if (pullsDown_) {
    if (AKMenuItem* first = menu_->GetItemAtIndex(0)) first->SetTitle(title);
  }
  AKButton::SetTitle(title);
  SetNeedsDisplay(true);
}

void AKPopUpButton::ItemChosen(AKMenuItem* item) {
  SelectItem(item);
  if (!item->HasAction()) SendAction();
}

void AKPopUpButton::ChooseItemAtIndex(int index) {
  AKMenuItem* item = menu_->GetItemAtIndex(index);
  if (!item || !item->IsEnabled() || item->IsSeparator()) return;
  AKRef<AKMenuItem> keep(item);
  ItemChosen(item);
  if (item->HasAction()) item->PerformAction();
}

void AKPopUpButton::PopUpMenu() {
  if (!enabled_ || !GetWindow()) return;
  AKRef<AKView> keep(this);
  WillPopUpMenu();
  AKRef<AKMenu> menu = menu_;
  SetHighlighted(true);
  AKMenuItem* chosen;
  if (pullsDown_) {
    // The first item is the title: the menu shows the rest below the button.
    AKRef<AKMenu> shown = AKMake<AKMenu>();
    shown->SetDelegate(menu->GetDelegate());
    shown->SetAppearanceName(menu->GetAppearanceName());
    std::vector<AKRef<AKMenuItem>> originals(menu->GetItems().begin(), menu->GetItems().end());
    for (size_t i = 1; i < originals.size(); ++i) {
      AKRef<AKMenuItem> proxy = originals[i]->IsSeparator() ? AKMenuItem::Separator()
                                                             : AKMake<AKMenuItem>(originals[i]->GetTitle());
      if (!originals[i]->IsSeparator()) {
        proxy->SetTag(int64_t(i));
        proxy->SetEnabled(originals[i]->IsEnabled());
        proxy->SetState(originals[i]->GetState());
        proxy->SetImage(originals[i]->GetImage());
        proxy->SetHidden(originals[i]->IsHidden());
        proxy->SetKeyEquivalent(originals[i]->GetKeyEquivalent());
        proxy->SetKeyEquivalentModifierMask(originals[i]->GetKeyEquivalentModifierMask());
        proxy->SetTitleFont(originals[i]->GetTitleFont(), originals[i]->GetBaselineOffset());
      }
      shown->AddItem(proxy.Get());
    }
    // The delegate hears of the real menu.
    shown->SetDelegate(nullptr);
    if (AKMenuDelegate* d = menu->GetDelegate()) d->MenuWillOpen(menu.Get());
    chosen = shown->PopUp(nullptr, {0, GetBounds().Height()}, this);
    AKMenuItem* original = chosen ? menu->GetItemAtIndex(int(chosen->GetTag())) : nullptr;
    SetHighlighted(false);
    if (original) {
      ItemChosen(original);
      original->PerformAction();
    }
    if (AKMenuDelegate* d = menu->GetDelegate()) d->MenuDidClose(menu.Get());
    return;
  }
  // A delegate that fills the menu does so before the menu is placed over the selection.
  AKMenuDelegate* delegate = menu->GetDelegate();
  if (delegate) {
    menu->SetDelegate(nullptr);
    delegate->MenuWillOpen(menu.Get());
  }
  AKRef<AKMenuItem> at(GetSelectedItem());
  // Over the button as the toolkit's combo box menu is: the chosen item on the button's middle
  // with its title where the button shows it, the menu reaching at least to the button's end.
  menu->SetRowPadding(kAKListCellPadding);  // the list's rows
  AKPoint where{0, GetBounds().Height()};
  if (at) where = {TitleRect().MinX() - menu->TitleInset(), (GetBounds().Height() - menu->ItemHeight()) / 2};
  const double least = menu->GetMinimumWidth();
  menu->SetMinimumWidth(std::max(least, GetBounds().MaxX() - where.x));
  AKRef<AKMenuItem> picked(menu->PopUp(at.Get(), where, this));
  menu->SetMinimumWidth(least);
  SetHighlighted(false);
  if (delegate) {
    menu->SetDelegate(delegate);
    delegate->MenuDidClose(menu.Get());
  }
  if (picked) ItemChosen(picked.Get());
}

void AKPopUpButton::MouseDown(AKEvent*) { PopUpMenu(); }

void AKPopUpButton::KeyDown(AKEvent* e) {
  const bool plain = !(e->modifierFlags & (kAKEventModifierCommand | kAKEventModifierControl | kAKEventModifierOption));
  switch (plain && enabled_ ? e->keyCode : uint16_t{kAKKeyNone}) {
    case kAKKeySpace:
    case kAKKeyReturn:
    case kAKKeyKeypadEnter:
    case kAKKeyUpArrow:
    case kAKKeyDownArrow: PopUpMenu(); return;
    default: AKControl::KeyDown(e); return;
  }
}

AKThemePart AKPopUpButton::GetFocusRingPart() const { return AKThemePart::kPopUp; }

AKSize AKPopUpButton::GetIntrinsicContentSize() const {
  double w = 0;
  for (const AKRef<AKMenuItem>& item : menu_->GetItems()) {
    w = std::max(w, AKMeasureText(item->GetTitle(), font_).width);
  }
  return {w + kArrowWidth + 24, 21};
}

AKRect AKPopUpButton::TitleRect() const {
  const AKRect b = GetBounds();
  if (AKThemePainter* painter = AKGetThemePainter()) {
    const AKRect label = painter->GetLabelRect(AKThemePart::kPopUp, b);
    return AKRect(label.MinX(), b.MinY(), label.Width(), b.Height());
  }
  return AKRect(b.MinX() + 8, b.MinY(), std::max(0.0, b.Width() - 8 - kArrowWidth), b.Height());
}

double AKPopUpButton::WidthForTitle(const std::string& title) const {
  const double text = std::ceil(AKMeasureText(title, font_).width);
  const AKRect probe(0, 0, 1000, 40);
  if (AKThemePainter* painter = AKGetThemePainter())
    return text + probe.Width() - painter->GetLabelRect(AKThemePart::kPopUp, probe).Width();
  return text + 8 + kArrowWidth;
}

double AKPopUpButton::WidthForItems() const {
  double width = 0;
  for (int i = 0; i < GetNumberOfItems(); ++i) {
    if (const AKMenuItem* item = GetItemAtIndex(i)) width = std::max(width, WidthForTitle(item->GetTitle()));
  }
  return width;
}

void AKPopUpButton::DrawNativePopUp(AKGraphicsContext& context) {
  cairo_t* cr = context.GetCairo();
  if (AKThemePainter* painter = AKGetThemePainter()) {
    const unsigned state = GetThemeState();
    const AKRect b = GetBounds();
    painter->DrawPart(cr, AKThemePart::kPopUp, b, state);
    AKTextStyle style;
    style.font = font_;
    style.color = painter->GetTextColor(AKThemePart::kPopUp, state);
    style.lineBreakMode = kAKLineBreakByTruncatingTail;
    titleLayout_.Draw(cr, GetDisplayedTitle(), style, AKCentredLine(TitleRect(), font_, GetBackingScaleFactor()));
    return;
  }
  const bool dark = DrawsDark();
  const AKRect b = GetBounds();
  const double dim = enabled_ ? 1.0 : 0.45;
  AKAddRoundedRect(cr, b.Inset(1.5, 1.5), 4);
  AKSetSourceColor(cr, (highlighted_ ? AKColor::Grey(dark ? 0.3 : 0.82)
                                     : dark ? AKColor::Grey(0.4) : AKColor::White())
                           .WithAlpha(dim));
  cairo_fill_preserve(cr);
  AKSetSourceColor(cr, AKColor::Grey(dark ? 0.25 : 0.7).WithAlpha(dim));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  AKTextStyle style;
  style.font = font_;
  style.color = (dark ? AKColor::White() : AKColor::Black()).WithAlpha(dim);
  style.lineBreakMode = kAKLineBreakByTruncatingTail;
  titleLayout_.Draw(cr, GetDisplayedTitle(), style, AKCentredLine(TitleRect(), font_, GetBackingScaleFactor()));
  DrawArrows(cr, AKRect(b.MaxX() - kArrowWidth, b.MinY(), kArrowWidth - 2, b.Height()), pullsDown_,
             style.color);
}

void AKPopUpButton::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (GetVisibleRect().IsEmpty()) return;
  DrawNativePopUp(context);
}

// ---- combo box

AKComboBox::AKComboBox(const AKRect& frame) : AKTextField(frame) {
  bezeled_ = true;
  drawsBackground_ = true;
  singleLine_ = true;
  lineBreakMode_ = kAKLineBreakByClipping;
}

void AKComboBox::AddItem(const std::string& text) {
  items_.push_back(text);
  SetNeedsDisplay(true);
}

void AKComboBox::RemoveAllItems() {
  items_.clear();
  selected_ = -1;
}

int AKComboBox::GetNumberOfItems() const {
  if (usesDataSource_) return dataSource_ ? dataSource_->NumberOfItemsInComboBox(const_cast<AKComboBox*>(this)) : 0;
  return int(items_.size());
}

std::string AKComboBox::GetItemAtIndex(int index) const {
  if (index < 0 || index >= GetNumberOfItems()) return {};
  if (usesDataSource_) {
    return dataSource_ ? dataSource_->ComboBoxObjectValueForItem(const_cast<AKComboBox*>(this), index)
                       : std::string();
  }
  return items_[size_t(index)];
}

void AKComboBox::ReloadData() {
  if (selected_ >= GetNumberOfItems()) selected_ = -1;
  SetNeedsDisplay(true);
}

void AKComboBox::SelectItemAtIndex(int index) {
  if (index >= GetNumberOfItems()) index = -1;
  if (index < -1) index = -1;
  if (index == selected_) return;
  selected_ = index;
  SelectionDidChange();
}

AKRect AKComboBox::ButtonRect() const {
  const AKRect b = GetBounds();
  return AKRect(b.MaxX() - kArrowWidth, b.MinY(), kArrowWidth, b.Height());
}

AKRect AKComboBox::DrawingRectForBounds(const AKRect& bounds) const {
  AKRect r = AKTextField::DrawingRectForBounds(bounds);
  return AKRect(r.MinX(), r.MinY(), std::max(0.0, r.Width() - kArrowWidth), r.Height());
}

void AKComboBox::PopUpList() {
  if (!enabled_ || !GetWindow() || listOpen_) return;
  AKRef<AKView> keep(this);
  AKRef<AKMenu> list = AKMake<AKMenu>();
  int n = GetNumberOfItems();
  for (int i = 0; i < n; ++i) {
    auto item = AKMake<AKMenuItem>(GetItemAtIndex(i));
    item->SetTag(i);
    item->SetState(i == selected_ ? 1 : 0);
    list->AddItem(item.Get());
  }
  WillPopUp();
  listOpen_ = true;
  AKMenuItem* chosen = list->PopUp(nullptr, {0, GetBounds().Height()}, this);
  listOpen_ = false;
  WillDismiss();
  if (!chosen) return;
  int index = int(chosen->GetTag());
  SetStringValue(GetItemAtIndex(index));
  selected_ = -2;  // report the change even when the row stays the same
  SelectItemAtIndex(index);
}

void AKComboBox::MouseDown(AKEvent* e) {
  if (!enabled_) return;
  AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  if (p.x >= GetBounds().Width() - kArrowWidth) {
    PopUpList();
    return;
  }
  if (editable_) AKTextField::MouseDown(e);
}

void AKComboBox::TextDidChange() {
  if (!completes_ || completing_ || !editor_) return;
  // Completes a text typed at its end with the first item that begins with it.
  AKRange sel = editor_->GetSelectedRange();
  std::u16string text = editor_->GetString16();
  if (sel.length != 0 || sel.location != text.size() || text.empty()) return;
  std::string typed = AKUtf8FromUtf16(text);
  int n = GetNumberOfItems();
  for (int i = 0; i < n; ++i) {
    std::string item = GetItemAtIndex(i);
    if (item.size() > typed.size() && StartsWithNoCase(item, typed)) {
      completing_ = true;
      std::u16string full = AKUtf16FromUtf8(item);
      editor_->ReplaceCharacters({0, text.size()}, text + full.substr(text.size()));
      editor_->SetSelectedRange({text.size(), full.size() - text.size()});
      completing_ = false;
      return;
    }
  }
}

bool AKComboBox::DoCommandBySelector(const std::string& selector) {
  int n = GetNumberOfItems();
  if (n == 0) return false;
  int step = selector == "moveDown:" ? 1 : selector == "moveUp:" ? -1 : 0;
  if (step == 0) return false;
  int index = std::clamp(selected_ + step, 0, n - 1);
  SetStringValue(GetItemAtIndex(index));
  if (editor_) editor_->SelectAll();
  SelectItemAtIndex(index);
  return true;
}

void AKComboBox::DrawButton(AKGraphicsContext& context) {
  cairo_t* cr = context.GetCairo();
  AKRect r = ButtonRect();
  if (AKThemePainter* painter = AKGetThemePainter()) {
    painter->DrawPart(cr, AKThemePart::kComboButton, r, GetThemeState());
    return;
  }
  const bool dark = DrawsDark();
  AKSetSourceColor(cr, dark ? AKColor::Grey(0.35) : AKColor::Grey(0.93));
  cairo_rectangle(cr, r.MinX(), r.MinY() + 1, r.Width() - 1, r.Height() - 2);
  cairo_fill(cr);
  DrawArrows(cr, r, true, (dark ? AKColor::White() : AKColor::Black()).WithAlpha(enabled_ ? 1 : 0.4));
}

void AKComboBox::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (GetVisibleRect().IsEmpty()) return;
  DrawBezel(context);
  // A text longer than the box ends at its button, as a GTK combo box's entry clips it, instead
  // of running under the arrow.
  cairo_t* cr = context.GetCairo();
  const AKRect b = GetBounds();
  cairo_save(cr);
  cairo_rectangle(cr, b.MinX(), b.MinY(), std::max(0.0, ButtonRect().MinX() - b.MinX()), b.Height());
  cairo_clip(cr);
  DrawInterior(context, b);
  cairo_restore(cr);
  DrawButton(context);
}
