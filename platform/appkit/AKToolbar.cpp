/*
 * Lays out a window's toolbar items in a row on a strip view, which paints the background and
 * bottom line and holds the items' own views. Items come from the delegate by identifier, and each
 * change to the row runs the layout again. The strip, the items and the window are linked to the
 * toolbar by plain pointers, which are set and cleared as they join and leave.
 */
#include "platform/appkit/AKToolbar.h"

#include <cairo.h>

#include <algorithm>

#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKWindow.h"

const char* const kAKToolbarFlexibleSpaceItemIdentifier = "NSToolbarFlexibleSpaceItem";
const char* const kAKToolbarSeparatorItemIdentifier = "NSToolbarSeparatorItem";

namespace {

const double kStripPadding = 4;

class ToolbarStrip : public AKView {
 public:
  explicit ToolbarStrip(AKToolbar* toolbar) : AKView(AKRect()), toolbar(toolbar) {}
  bool IsFlipped() const override { return true; }
  void DrawRect(AKGraphicsContext& context, const AKRect&) override {
    cairo_t* cr = context.GetCairo();
    const bool dark = EffectiveAppearanceIsDark();
    const AKRect b = GetBounds();
    AKSetSourceColor(cr, dark ? AKColor::Grey(0.2) : AKColor::Grey(0.9));
    cairo_rectangle(cr, b.MinX(), b.MinY(), b.Width(), b.Height());
    cairo_fill(cr);
    AKSetSourceColor(cr, AKColor::Grey(dark ? 0.12 : 0.7));
    cairo_rectangle(cr, b.MinX(), b.MaxY() - 1, b.Width(), 1);
    cairo_fill(cr);
  }
  void FrameDidChange(const AKRect& old) override {
    // Only the width changes the flexible spaces' share, so a change of height alone does not lay
    // out the row.
    if (old.Width() != GetFrame().Width() && toolbar) toolbar->Layout();
  }
  AKToolbar* toolbar;
};

}  // namespace

void AKToolbarItem::SetToolTip(const std::string& text) {
  toolTip_ = text;
  if (view_) view_->SetToolTip(text);
}

void AKToolbarItem::Validate() {
  if (toolbar_ && toolbar_->GetDelegate()) SetEnabled(toolbar_->GetDelegate()->ValidateToolbarItem(toolbar_, this));
}

AKToolbar::AKToolbar(const std::string& identifier)
    : identifier_(identifier), strip_(AKMake<ToolbarStrip>(this)) {}

AKToolbar::~AKToolbar() {
  // The strip and the items are reference counted and can outlive the toolbar, so their pointers
  // back to it are cleared here.
  static_cast<ToolbarStrip*>(strip_.Get())->toolbar = nullptr;
  for (AKRef<AKToolbarItem>& item : items_) item->toolbar_ = nullptr;
}

void AKToolbar::InsertItemWithItemIdentifier(const std::string& identifier, int index) {
  if (!delegate_) return;
  AKRef<AKToolbarItem> item = delegate_->ToolbarItemForIdentifier(this, identifier, true);
  if (!item) return;
  // Out-of-range positions go to the nearest end: with three items, -1 becomes 0 and 9 becomes 3.
  index = std::clamp(index, 0, int(items_.size()));
  item->toolbar_ = this;
  items_.insert(items_.begin() + index, item);
  if (item->view_) strip_->AddSubview(item->view_.Get());
  Layout();
}

void AKToolbar::RemoveItemAtIndex(int index) {
  if (index < 0 || index >= int(items_.size())) return;
  // This reference keeps the item alive after it is erased, up to the delegate call at the end,
  // which sees the row already closed up.
  AKRef<AKToolbarItem> item = items_[size_t(index)];
  items_.erase(items_.begin() + index);
  if (item->view_) item->view_->RemoveFromSuperview();
  item->toolbar_ = nullptr;
  Layout();
  if (delegate_) delegate_->ToolbarDidRemoveItem(this, item.Get());
}

void AKToolbar::SetSelectedItemIdentifier(const std::string& identifier) {
  selected_ = identifier;
  strip_->SetNeedsDisplay(true);
}

void AKToolbar::ValidateVisibleItems() {
  // Iterates over a copy, since validation calls the delegate, which may insert or remove items
  // meanwhile.
  std::vector<AKRef<AKToolbarItem>> items = items_;
  for (AKRef<AKToolbarItem>& item : items) item->Validate();
}

double AKToolbar::GetHeight() const {
  double h = 0;
  // The tallest item sets the height, so 32 points give 40 with the padding and an empty toolbar
  // has 8.
  for (const AKRef<AKToolbarItem>& item : items_) h = std::max(h, item->maxSize_.height);
  return h + 2 * kStripPadding;
}

void AKToolbar::SetVisible(bool on) {
  // Kept even without a window, as attaching to one later passes it on.
  visible_ = on;
  if (window_) window_->SetToolbar(GetHeight(), on);
  strip_->SetHidden(!on);
}

void AKToolbar::AttachToWindow(AKWindow* window) {
  // The former window gives up the strip before the new one takes it. A null window only detaches,
  // and attaching to the same window again skips this step.
  if (window_ && window_ != window) {
    window_->SetToolbarView(nullptr);
    window_->SetToolbar(0, false);
  }
  window_ = window;
  if (!window) return;
  window->SetToolbarView(strip_.Get());
  window->SetToolbar(GetHeight(), visible_);
  Layout();
}

void AKToolbar::Layout() {
  double width = strip_->GetFrame().Width();
  double fixed = kStripPadding;
  int flexible = 0;
  for (AKRef<AKToolbarItem>& item : items_) {
    if (item->IsFlexibleSpace()) {
      ++flexible;
      continue;
    }
    fixed += item->maxSize_.width + kStripPadding;
  }
  // Flexible spaces split what the fixed items leave, never less than zero, so a crowded row runs
  // past the right edge. With width 400 and a space between two 60 point items, fixed is 4 + 64 +
  // 64 = 132 and the share 268. The items then start at 4 and 336, and the last ends 4 points
  // before the edge.
  double share = flexible > 0 ? std::max(0.0, (width - fixed) / flexible) : 0;
  double x = kStripPadding;
  double h = GetHeight();
  for (AKRef<AKToolbarItem>& item : items_) {
    if (item->IsFlexibleSpace()) {
      x += share;
      continue;
    }
    AKSize s = item->maxSize_;
    if (item->view_) item->view_->SetFrame(AKRect(x, (h - s.height) / 2, s.width, s.height));
    x += s.width + kStripPadding;
  }
  strip_->SetNeedsDisplay(true);
}
