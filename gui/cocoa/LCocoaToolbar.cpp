/*
 * Builds a window's toolbar from an array of item definitions and carries out later changes by
 * command number. A definition's numeric kind decides its button, its view and whether it can be
 * selected. Native insertion goes by identifier, so a new item is parked in pending_ and handed
 * over when the toolbar asks its delegate for it; created_ keeps the items that later calls look
 * up. Clicks on buttons and on menu forms meet in HandleItemClick, which sends the command to the
 * window. The toolbar is also associated with its native window, which is how the free functions
 * at the end find it.
 */
#include "gui/cocoa/LCocoaToolbar.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaControls.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKWindow.h"

namespace {

bool KindIn(const LToolBar::ToolBarItem* item, std::initializer_list<int> kinds) {
  return item && std::find(kinds.begin(), kinds.end(), int(item->kind)) != kinds.end();
}

// Only the address of this constant matters: it is the key under which a toolbar is associated
// with its window.
const char kWindowToolbarKey = 0;
const double kLabelHeight = 14;
const AKFont& LabelFont() {
  static const AKFont* font = new AKFont(AKFont::SystemFont(11));  // lives until exit
  return *font;
}

}  // namespace

// The kind sets overlap on purpose of combination: 8 is split and selectable, 9 whole and
// selectable, 17 split and check, 18 whole and check. A null item belongs to none of them.
bool IsToolBarItemSplitDropDown(const LToolBar::ToolBarItem* item) { return KindIn(item, {3, 8, 11, 17}); }
bool IsToolBarItemWholeDropDown(const LToolBar::ToolBarItem* item) { return KindIn(item, {9, 16, 18}); }
bool IsToolBarItemSelectable(const LToolBar::ToolBarItem* item) { return KindIn(item, {7, 8, 9, 14}); }
bool IsToolBarItemCheck(const LToolBar::ToolBarItem* item) { return KindIn(item, {10, 15, 17, 18}); }

// Kinds 5 and 6 have fixed styles; the others add up flags. Kind 8 is selectable (6) and split
// (8), giving 14; kind 18 is check (2) and whole (16), giving 18; a kind in no set gets 1. No kind
// is both check and selectable, so assigning 6 never overwrites a check flag.
int32_t ToolbarItemStyleFromKind(uint8_t kind) {
  if (kind == 5) return 64;
  if (kind == 6) return 32;
  LToolBar::ToolBarItem item;
  item.kind = kind;
  int32_t style = IsToolBarItemCheck(&item) ? 2 : 0;
  if (IsToolBarItemSelectable(&item)) style = 6;
  if (IsToolBarItemSplitDropDown(&item)) style += 8;
  if (IsToolBarItemWholeDropDown(&item)) return style + 16;
  return style == 0 ? 1 : style;
}

void ToolbarItem::Set(int command, int image, const char* text, const char* desc, int s, bool a, bool b) {
  commandId = command;
  imageIndex = image;
  style = s;
  flagA = a;
  flagB = b;
  // The sizeof bounds hold only while label and description are arrays; with pointers they would
  // give the pointer's size.
  CopyUtf8Bounded(text ? text : "", label, sizeof label);
  CopyUtf8Bounded(desc ? desc : "", description, sizeof description);
}

// ---- drop-down button

LCocoaDropDownButton::LCocoaDropDownButton(const AKRect& frame, bool wholeType)
    : AKButton(frame), whole_(wholeType) {
  SetBordered(false);
  SetImagePosition(kAKImageOnly);
}

// Follows the mouse from press to release and sends the action only if the release falls inside
// the button. The press point alone settles whether the arrow was hit, so dragging to the other
// part before releasing changes nothing.
void LCocoaDropDownButton::MouseDown(AKEvent* e) {
  if (!IsEnabled()) return;
  // Tracking and the action can run code that drops the button, so a reference is held until the
  // method returns.
  AKRef<AKView> keep(this);
  const AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  // Must agree with the separator drawn in DrawRect. At width 65 the left edge is trunc(16 / 2) =
  // 8, so presses from x = 44 on count as the arrow. A whole drop-down counts every press as the
  // arrow.
  arrowClicked_ = whole_ || p.x >= std::trunc((GetFrame().Width() - 49) / 2) + 36;
  pressed_ = true;
  SetNeedsDisplay(true);
  AKRef<AKEvent> up = TrackMouse(e, [this](AKEvent* ev) {
    AKPoint q = ConvertPointFromView(ev->locationInWindow, nullptr);
    pressed_ = GetBounds().ContainsPoint(q);
    SetNeedsDisplay(true);
  });
  // Tracking may end without a release event; a null result counts as a release outside.
  const bool inside = up && GetBounds().ContainsPoint(ConvertPointFromView(up->locationInWindow, nullptr));
  pressed_ = false;
  SetNeedsDisplay(true);
  if (inside) SendAction();
}

// Draws the icon and arrow centred in the current width, which a long label can stretch. A whole
// drop-down gets a box around both while pressed; a split one gets a box around the arrow only,
// and otherwise a separator line.
void LCocoaDropDownButton::DrawRect(AKGraphicsContext& context, const AKRect&) {
  cairo_t* cr = context.GetCairo();
  const double W = GetBounds().Width();
  const double start = dark_ ? 115 / 255.0 : 160 / 255.0, end = dark_ ? 115 / 255.0 : 210 / 255.0;
  const double border = dark_ ? 128 / 255.0 : 130 / 255.0, arrow = dark_ ? 225 / 255.0 : 25 / 255.0;
  const double alpha = IsEnabled() ? 1.0 : 0.55;
  auto gradientBox = [&](double x, double y, double w, double h) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgb(g, 0, start, start, start);
    cairo_pattern_add_color_stop_rgb(g, 1, end, end, end);
    cairo_set_source(cr, g);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, border, border, border);
    cairo_set_line_width(cr, 1);
    // The half-unit inset keeps the one-unit stroke inside the filled box instead of straddling
    // its edge.
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_stroke(cr);
  };
  double iconX, arrowX, arrowY;
  if (whole_) {
    // At width 58, left is 4, the icon starts at 7 and the arrow at 42.
    const double left = (W - 50) / 2;
    iconX = std::trunc(left + 3);
    if (IsEnabled() && pressed_) gradientBox(left, 0, 50, GetBounds().Height() - 3);
    arrowX = iconX + 35;
    arrowY = 11;
  } else {
    // At width 65, left is 8: the icon covers 8 to 40, the separator stands at 44.5 and the arrow
    // covers 48 to 56.
    const double left = std::trunc((W - 49) / 2);
    iconX = left;
    if (IsEnabled() && pressed_ && arrowClicked_) {
      gradientBox(left + 38, 4, 12, 30);
    } else {
      cairo_set_source_rgba(cr, border, border, border, alpha);
      cairo_set_line_width(cr, 1);
      cairo_move_to(cr, left + 36.5, 4);
      cairo_line_to(cr, left + 36.5, 33);
      cairo_stroke(cr);
    }
    arrowX = left + 40;
    arrowY = 27;
  }
  if (AKImage* image = GetImage()) image->DrawInRect(cr, AKRect(iconX, 3, 32, 32), IsEnabled() ? 1.0 : 0.45);
  cairo_set_source_rgba(cr, arrow, arrow, arrow, alpha);
  cairo_move_to(cr, arrowX, arrowY);
  cairo_line_to(cr, arrowX + 8, arrowY);
  cairo_line_to(cr, arrowX + 4, arrowY + 4);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// ---- item

namespace {

// The view of a check item: its background shows while its button is on.
class LCocoaToolbarCheckItem : public AKView {
 public:
  LCocoaToolbarCheckItem(const AKRect& frame, const AKColor& background)
      : AKView(frame), background_(background) {}
  bool IsFlipped() const override { return true; }
  void DrawRect(AKGraphicsContext& context, const AKRect&) override {
    // Only the first button among the subviews decides; the label is skipped.
    for (const AKRef<AKView>& sub : GetSubviews()) {
      auto* button = dynamic_cast<AKButton*>(sub.Get());
      if (!button) continue;
      if (button->GetState() == kAKOnState) context.FillRect(GetBounds(), background_.red, background_.green, background_.blue, background_.alpha);
      break;
    }
  }
  AKColor background_;
};

class FlippedView : public AKView {
 public:
  using AKView::AKView;
  bool IsFlipped() const override { return true; }
};

}  // namespace

// Wraps the button in a view with a label strip and fixes the item's size, so a 48 by 42 button
// gives a 48 by 56 item. The definition is kept by pointer and read again later, so it must
// outlive the item.
LCocoaToolbarItemImpl::LCocoaToolbarItemImpl(AKButton* button, const std::string& identifier,
                                             const LToolBar::ToolBarItem* definition, LWindow* window)
    : AKToolbarItem(identifier), definition_(definition), button_(button) {
  const AKSize b = button->GetFrame().size;
  // The button's original width stays the lower limit when the label changes.
  baseWidth_ = b.width;
  const AKSize size{b.width, b.height + kLabelHeight};
  SetMinSize(size);
  SetMaxSize(size);
  const bool dark = window && window->UsesDarkTheme();
  AKRef<AKView> view;
  if (IsToolBarItemCheck(definition)) {
    view = AKMake<LCocoaToolbarCheckItem>(AKRect(0, 0, size.width, size.height),
                                          dark ? AKColor::Grey(125 / 255.0) : AKColor::ControlHighlight());
  } else {
    view = AKMake<FlippedView>(AKRect(0, 0, size.width, size.height));
  }
  button->SetBordered(false);
  button->SetImagePosition(kAKImageOnly);
  // The view is flipped, so y grows downward: the label takes the top strip and the button sits
  // under it.
  button->SetFrameOrigin({0, kLabelHeight});
  view->AddSubview(button);
  auto label = AKMake<AKTextField>(AKRect(0, 0, size.width, kLabelHeight));
  label->SetFont(LabelFont());
  label->SetAlignment(kAKTextAlignmentCenter);
  label->SetBordered(false);
  label->SetBezeled(false);
  label->SetDrawsBackground(false);
  label->SetEditable(false);
  label->SetSelectable(false);
  label_ = label;
  view->AddSubview(label.Get());
  SetView(view.Get());
  // Must come after label_ is set, since it colours the label through that member.
  SetDarkMode(dark);
}

// Both flags have to move together: HandleItemClick checks the button's, while ValidateToolbarItem
// and IsItemEnabled read the item's.
void LCocoaToolbarItemImpl::SetEnabled(bool on) {
  AKToolbarItem::SetEnabled(on);
  button_->SetEnabled(on);
  button_->SetNeedsDisplay(true);
}

void LCocoaToolbarItemImpl::SetDarkMode(bool on) {
  static_cast<AKTextField*>(label_.Get())->SetTextColor(on ? AKColor::White() : AKColor::ControlText());
  if (auto* drop = dynamic_cast<LCocoaDropDownButton*>(button_.Get())) drop->SetDarkMode(on);
}

// Refits the item to its text. With a base width of 48, text 60 wide gives 68, and text 30 wide
// gives 38, which is raised to 48. Equal minimum and maximum sizes then hold the item at that
// width.
void LCocoaToolbarItemImpl::SetItemString(const char* text) {
  SetLabel(text ? text : "");
  static_cast<AKTextField*>(label_.Get())->SetStringValue(GetLabel());
  const double w = std::max(AKMeasureText(GetLabel(), LabelFont()).width + 8, baseWidth_);
  AKView* view = GetView();
  view->SetFrameSize({w, view->GetFrame().Height()});
  button_->SetFrameSize({w, button_->GetFrame().Height()});
  label_->SetFrameSize({w, kLabelHeight});
  SetMinSize(view->GetFrame().size);
  SetMaxSize(view->GetFrame().size);
}

// ---- toolbar

LCocoaToolbarImpl::LCocoaToolbarImpl(LWindow* window, const char* identifier)
    : toolbar_(AKMake<AKToolbar>(identifier ? identifier : "")), window_(window) {
  toolbar_->SetDelegate(this);
  toolbar_->SetAllowsUserCustomization(false);
  toolbar_->SetAutosavesConfiguration(false);
}

// The native toolbar is reference counted and may outlive this object, so it must not keep a
// delegate pointer to it.
LCocoaToolbarImpl::~LCocoaToolbarImpl() { toolbar_->SetDelegate(nullptr); }

// Joins the toolbar identifier, label and command: toolbar "main", label "Open" and command 101
// give "main_Open_101". The label comes from the definition, so SetItemLabel does not alter the
// identifier. Definitions with the same label and command share one, as do all flexible spaces. A
// bad index or null entry gives an empty string.
std::string LCocoaToolbarImpl::GetItemIdentifier(size_t index) const {
  if (!items_ || index >= items_->size() || !(*items_)[index]) return std::string();
  const LToolBar::ToolBarItem* d = (*items_)[index];
  if (d->kind == 5) return kAKToolbarFlexibleSpaceItemIdentifier;
  if (d->kind == 6) return kAKToolbarSeparatorItemIdentifier;
  return toolbar_->GetIdentifier() + "_" + (d->label ? d->label : "") + "_" + std::to_string(d->command);
}

// Makes the native item for one definition without inserting it. The result is null for a bad
// index, a null entry or a separator (kind 6), so callers must check it.
AKRef<LCocoaToolbarItemImpl> LCocoaToolbarImpl::CreateItem(size_t index) {
  if (!items_ || index >= items_->size() || !(*items_)[index]) return AKRef<LCocoaToolbarItemImpl>();
  const LToolBar::ToolBarItem* d = (*items_)[index];
  if (d->kind == 6) return AKRef<LCocoaToolbarItemImpl>();
  const std::string identifier = GetItemIdentifier(index);
  AKRef<AKButton> button;
  const bool whole = IsToolBarItemWholeDropDown(d), split = IsToolBarItemSplitDropDown(d);
  if (d->kind == 5) {
    // A flexible space still gets a button, of zero size, because the item class needs one. Its
    // label is not set below, as that would widen it.
    button = AKMake<AKButton>(AKRect(0, 0, 0, 0));
  } else if (whole || split) {
    auto drop = AKMake<LCocoaDropDownButton>(AKRect(0, 0, whole ? 58 : 65, 42), whole);
    drop->SetDarkMode(window_ && window_->UsesDarkTheme());
    button = drop;
  } else {
    button = AKMake<AKButton>(AKRect(0, 0, 48, 42));
  }
  button->SetButtonType(kAKButtonTypeMomentaryChange);
  auto item = AKMake<LCocoaToolbarItemImpl>(button.Get(), identifier, d, window_);
  if (d->kind != 5) item->SetItemString(d->label);
  item->SetToolTip(d->tooltip ? d->tooltip : "");
  item->SetCommandId(d->command);
  button->SetTag(d->command);
  AKButton* raw = button.Get();
  // The button stores this action, so capturing a counted reference to it would keep it alive
  // forever; hence the raw pointer.
  button->SetAction([this, raw](AKControl*) { HandleItemClick(raw); });
  auto menuForm = AKMake<AKMenuItem>(d->label ? d->label : "");
  menuForm->SetTag(d->command);
  menuForm->SetAction([this, raw](AKMenuItem*) { HandleItemClick(raw); });
  item->SetMenuFormRepresentation(menuForm.Get());
  return item;
}

// Attaches the toolbar to the native window, then creates and inserts an item for each usable
// definition. It does nothing without definitions or a valid window. Clearing created_ does not
// empty the native toolbar; ResetItems does that.
void LCocoaToolbarImpl::CreateItems() {
  if (!items_ || !window_ || !window_->IsValid()) return;
  AKWindow* native = window_->view->GetWindow();
  toolbar_->AttachToWindow(native);
  if (native) native->SetAssociatedObject(&kWindowToolbarKey, this);
  created_.clear();
  int position = 0;
  for (size_t i = 0; i < items_->size(); ++i) {
    AKRef<LCocoaToolbarItemImpl> item = CreateItem(i);
    if (!item) continue;
    created_.push_back(item);
    // Flexible spaces share an identifier, so the delegate could not tell from it alone which item
    // is meant; pending_ names the exact one during the insertion.
    pending_ = item;
    // The position advances only for items really made, so definitions of button, separator,
    // button land at 0 and 1.
    toolbar_->InsertItemWithItemIdentifier(item->GetIdentifier(), position++);
    pending_.Reset();
  }
  // A hidden toolbar is left hidden.
  if (toolbar_->IsVisible()) {
    toolbar_->SetVisible(false);
    toolbar_->SetVisible(true);
  }
}

void LCocoaToolbarImpl::ShowToolbar(bool show) {
  toolbar_->SetVisible(show);
  if (window_ && window_->windowManager) window_->windowManager->RelayoutControls();
}

// Removes from the end, so the indexes of the remaining items do not shift.
void LCocoaToolbarImpl::ResetItems() {
  while (!toolbar_->GetItems().empty()) toolbar_->RemoveItemAtIndex(int(toolbar_->GetItems().size()) - 1);
}

// The order matters: the items go while the delegate is still set, and the native window is
// fetched before the toolbar is detached from it.
void LCocoaToolbarImpl::DestroyToolbar() {
  ResetItems();
  AKWindow* native = toolbar_->GetWindow();
  // Another toolbar may have taken over the window since, and its association must stay.
  if (native && native->GetAssociatedObject(&kWindowToolbarKey) == this) {
    native->SetAssociatedObject(&kWindowToolbarKey, nullptr);
  }
  toolbar_->SetDelegate(nullptr);
  toolbar_->AttachToWindow(nullptr);
  created_.clear();
}

// Returns the first match among the created items, or null. Flexible spaces are passed over
// because their definitions carry a command too, which could equal a real one.
LCocoaToolbarItemImpl* LCocoaToolbarImpl::ItemOfCommand(int command) const {
  for (const AKRef<LCocoaToolbarItemImpl>& item : created_) {
    if (item->GetCommandId() == command && item->GetDefinition()->kind != 5) return item.Get();
  }
  return nullptr;
}

// Compares by address, because identifiers can repeat. Returns -1 when the item is not in the
// toolbar.
int LCocoaToolbarImpl::IndexInToolbar(const AKToolbarItem* item) const {
  const auto& items = toolbar_->GetItems();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Get() == item) return int(i);
  }
  return -1;
}

void LCocoaToolbarImpl::EnableItem(int command, bool enable) {
  if (LCocoaToolbarItemImpl* item = ItemOfCommand(command)) {
    item->SetEnabled(enable);
    item->Validate();
  }
}

bool LCocoaToolbarImpl::IsItemEnabled(int command) const {
  LCocoaToolbarItemImpl* item = ItemOfCommand(command);
  return item && item->IsEnabled();
}

// Hiding removes the native item, and showing an absent one builds it anew from its definition, so
// a label or tooltip set at run time is not carried over. Asking for the state an item already has
// changes nothing.
void LCocoaToolbarImpl::ShowItem(int command, bool visible) {
  LCocoaToolbarItemImpl* item = ItemOfCommand(command);
  const int at = item ? IndexInToolbar(item) : -1;
  if (at >= 0) {
    if (!visible) toolbar_->RemoveItemAtIndex(at);
    return;
  }
  if (!visible || !items_) return;
  int position = 0;
  for (size_t i = 0; i < items_->size(); ++i) {
    const LToolBar::ToolBarItem* d = (*items_)[i];
    if (!d) continue;
    if (d->command == command && d->kind != 5 && d->kind != 6) {
      AKRef<LCocoaToolbarItemImpl> made = CreateItem(i);
      if (!made) return;
      created_.push_back(made);
      pending_ = made;
      // Hidden items before it count as present: the position is clamped to what is there.
      toolbar_->InsertItemWithItemIdentifier(made->GetIdentifier(),
                                             std::min(position, int(toolbar_->GetItems().size())));
      pending_.Reset();
      return;
    }
    // Separators have no native item and must not count: with Open, a separator and Save, Save
    // goes to position 1.
    if (d->kind != 6) ++position;
  }
}

bool LCocoaToolbarImpl::IsItemVisible(int command) const {
  LCocoaToolbarItemImpl* item = ItemOfCommand(command);
  return item && IndexInToolbar(item) >= 0;
}

void LCocoaToolbarImpl::SetItemLabel(int command, const char* label) {
  if (LCocoaToolbarItemImpl* item = ItemOfCommand(command)) {
    item->SetItemString(label);
    // A new label can change the item's width, so the toolbar has to be laid out again.
    toolbar_->Layout();
  }
}

void LCocoaToolbarImpl::SetItemTooltip(int command, const char* text) {
  if (LCocoaToolbarItemImpl* item = ItemOfCommand(command)) item->SetToolTip(text ? text : "");
}

void LCocoaToolbarImpl::SelectItem(int command, bool selected) {
  LCocoaToolbarItemImpl* item = ItemOfCommand(command);
  if (!item) return;
  toolbar_->SetSelectedItemIdentifier(item->GetIdentifier());
  item->GetButton()->SetState(selected ? kAKOnState : kAKOffState);
  // A check item's background is painted by the view around the button, so that view needs its own
  // redraw when the state changes.
  if (item->GetView()) item->GetView()->SetNeedsDisplay(true);
}

bool LCocoaToolbarImpl::IsItemSelected(int command) const {
  LCocoaToolbarItemImpl* item = ItemOfCommand(command);
  return item && toolbar_->GetSelectedItemIdentifier() == item->GetIdentifier();
}

void LCocoaToolbarImpl::SetDropDownCommand(int command, int dropDownCommand) {
  LCocoaToolbarItemImpl* item = ItemOfCommand(command);
  // Commands whose button is not a drop-down are ignored.
  if (auto* drop = item ? dynamic_cast<LCocoaDropDownButton*>(item->GetButton()) : nullptr) {
    drop->SetDropDownCommand(dropDownCommand);
  }
}

// Common end point for button clicks and menu forms. It drops the click if the window is no longer
// valid or the button is disabled.
void LCocoaToolbarImpl::HandleItemClick(AKButton* sender) {
  if (!window_ || !window_->IsValid() || !sender || !sender->IsEnabled()) return;
  // The command may tear down or rebuild the toolbar, so the sender is kept alive until the call
  // returns.
  AKRef<AKView> keep(sender);
  window_->MakeFirstResponder(window_->view);
  int command = int(sender->GetTag());
  // The tag holds the item's main command; an arrow press replaces it with the drop-down command.
  // A whole drop-down marks every press as an arrow press, so clicking it sends the drop-down
  // command.
  if (auto* drop = dynamic_cast<LCocoaDropDownButton*>(sender); drop && drop->ArrowClicked()) {
    command = drop->GetDropDownCommand();
  }
  SendViewCommand(sender, command, 0, window_);
}

// Answers the toolbar's request for an item during insertion. The pending item wins; otherwise the
// first created item with that identifier that is not yet in the toolbar is given, so one item is
// not handed out twice. An unknown identifier gives null.
AKRef<AKToolbarItem> LCocoaToolbarImpl::ToolbarItemForIdentifier(AKToolbar*, const std::string& identifier, bool) {
  if (pending_ && pending_->GetIdentifier() == identifier) return pending_;
  for (const AKRef<LCocoaToolbarItemImpl>& item : created_) {
    if (item->GetIdentifier() == identifier && IndexInToolbar(item.Get()) < 0) return item;
  }
  return AKRef<AKToolbarItem>();
}

std::vector<std::string> LCocoaToolbarImpl::ToolbarAllowedItemIdentifiers(AKToolbar*) {
  std::vector<std::string> out;
  for (const AKRef<LCocoaToolbarItemImpl>& item : created_) out.push_back(item->GetIdentifier());
  return out;
}

std::vector<std::string> LCocoaToolbarImpl::ToolbarSelectableItemIdentifiers(AKToolbar*) {
  std::vector<std::string> out;
  for (const AKRef<LCocoaToolbarItemImpl>& item : created_) {
    if (IsToolBarItemSelectable(item->GetDefinition())) out.push_back(item->GetIdentifier());
  }
  return out;
}

// Drops the reference to a removed item, after which ItemOfCommand no longer finds it.
void LCocoaToolbarImpl::ToolbarDidRemoveItem(AKToolbar*, AKToolbarItem* item) {
  created_.erase(std::remove_if(created_.begin(), created_.end(),
                                [item](const AKRef<LCocoaToolbarItemImpl>& c) { return c.Get() == item; }),
                 created_.end());
}

// Returns the item's current flag, so validation keeps what EnableItem set. Items of another class
// are reported as disabled.
bool LCocoaToolbarImpl::ValidateToolbarItem(AKToolbar*, AKToolbarItem* item) {
  auto* own = dynamic_cast<LCocoaToolbarItemImpl*>(item);
  return own && own->IsEnabled();
}

// Gives null when there is no window, no associated object, or one of another type; the two
// functions below then do nothing.
LCocoaToolbarImpl* GetWindowToolbar(AKWindow* window) {
  return window ? dynamic_cast<LCocoaToolbarImpl*>(window->GetAssociatedObject(&kWindowToolbarKey)) : nullptr;
}

void ShowWindowToolbar(AKView* view, bool show) {
  if (LCocoaToolbarImpl* t = view ? GetWindowToolbar(view->GetWindow()) : nullptr) t->ShowToolbar(show);
}

void ValidateWindowToolbar(AKView* view) {
  if (LCocoaToolbarImpl* t = view ? GetWindowToolbar(view->GetWindow()) : nullptr) {
    t->GetToolbar()->ValidateVisibleItems();
  }
}
