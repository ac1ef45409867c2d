/*
 * Shows captioned icons in a scrolling grid, split into groups, and lets mouse, keyboard and
 * assistive tools select them. An item is named by one running index that counts through the
 * groups in order, so adding an item shifts the indices after it. DrawGrid both measures and
 * paints, and leaves each item's rectangles in content pixels; hit testing, hover, the marquee and
 * scrolling read these, so they depend on a layout having run. Selection lives in a flag per item
 * plus current_, which stays at or below the lowest selected index. Changes are reported through
 * the owner's OnCommand, after which its controls are updated.
 */
#include "gui/framework/LIconList.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LKey.h"
#include "gui/framework/LListViewHandlers.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTheme.h"

namespace {

// Its address serves as the key, so the value has no meaning.
const char kIconListKey = 0;  // a painted view's icon list
constexpr int kMarqueeTimer = 1000;
// Gives about 25 scroll steps a second while the pointer is held outside.
constexpr uint32_t kMarqueeScrollMs = 40;
constexpr int kTypeAheadTimer = 1001;
constexpr int kMaxNavigationRows = 124;
// A box height that never limits a caption (a box without area would not wrap at all).
constexpr float kUnlimited = 1e6f;

// Right and bottom edges are excluded, so a point on the border of two neighbouring cells belongs
// to one of them.
bool Contains(const LRectangle& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The caption format: centred, from the top, wrapped, an ellipsis where it is cut.
LDrawTextFormat CaptionFormat() {
  LDrawTextFormat f;
  f.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  f.wordWrap = 1;
  f.trimming = LDrawTextFormat::kTrimEllipsis;
  return f;
}

}  // namespace

LIconList::LIconList(LWindow* owner, const LIconListParams& params)
    : owner_(owner), styleFlags_(params.styleFlags) {
  // This first group takes items that use the default key, so a list without headings needs no
  // AddGroup.
  groups_.push_back(Group());
  CreateFonts();
  if (owner_ && owner_->view) {
    // The callback holds a bare pointer to this list, so the observer must be removed before the
    // list goes; Detach does that.
    destroyObserver_ = AKNotificationCenter::GetDefault().AddObserver(
        kLMacWindowDestroyNotification, static_cast<AKObject*>(owner_->view),
        [this](const AKNotification&) { OnOwnerWindowDestroyed(); });
  }
}

LIconList::~LIconList() {
  // Clears the handler's pointer back to this list, which would otherwise outlive it.
  SetHoverHandler(nullptr);
  Detach();
}

void LIconList::OnOwnerWindowDestroyed() {
  // Detach still needs owner_ to release the timers, so the pointer is cleared only afterwards.
  Detach();
  owner_ = nullptr;
  // Must stay the last statement, since no member may be touched after it. The destructor calls
  // Detach again, by then with the observer and the bound view already cleared.
  if (deleteWithWindow) delete this;
}

// List and handler point at each other, and neither owns the other here. The hovered index is
// reset so that the new handler is told of an item the pointer already rests on.
void LIconList::SetHoverHandler(LListviewMouseHoverHandler* handler) {
  if (handler == hoverHandler_) return;
  if (hoverHandler_) hoverHandler_->attachedIconList = nullptr;
  hoverHandler_ = handler;
  hovered_ = -1;
  if (handler) handler->attachedIconList = this;
}

LIconList* LIconList::FromView(const AKView* view) {
  return view ? reinterpret_cast<LIconList*>(LAssociatedData::GetData(view, &kIconListKey)) : nullptr;
}

// A null list removes the association. Otherwise the view is remembered, so that Detach can clear
// the entry later.
void LIconList::Associate(LWindow* window, int controlId, LIconList* list) {
  AKView* v = window ? window->FindControl(controlId) : nullptr;
  if (!v) return;
  LAssociatedData::SetData(reinterpret_cast<uint64_t>(list), v, &kIconListKey);
  if (list) list->boundView_ = v;
}

void LIconList::Attach(LWindow* w, int controlId) {
  LScrollPaintControlPlain::Attach(w, controlId);
  dimWhenDisabled = false;
  LTimerHandler::Attach(w);
  CreateFonts();
}

void LIconList::Detach() {
  if (destroyObserver_) AKNotificationCenter::GetDefault().RemoveObserver(destroyObserver_);
  destroyObserver_ = 0;
  LTimerHandler::Detach(owner_);
  // The entry is removed only if it still names this list, as another one may have been associated
  // with the view since.
  if (boundView_ && FromView(boundView_.Get()) == this) LAssociatedData::SetData(0, boundView_.Get(), &kIconListKey);
  boundView_.Reset();
  LPaintControl::Detach();
}

// Never below 1, and 1 when there is no owner, so sizes multiplied by it cannot vanish.
double LIconList::Scale() const { return owner_ ? std::max(1.0, owner_->GetBackingScaleFactor()) : 1.0; }

// Font sizes are in pixels for the current scale, so this must run again whenever the scale
// changes.
void LIconList::CreateFonts() {
  const double s = Scale();
  captionFont_ = LFontDescription();
  captionFont_.size = float(kAKSystemFontSize * 0.9 * s);
  headerFont_ = LFontDescription();
  headerFont_.size = float(kAKSystemFontSize * 1.1 * s);
  headerFont_.styleFlags = LFontDescription::kBold;
  LPaintContext measure;
  measure.SetFont(captionFont_);
  float w = 0, h = 0;
  LDrawTextFormat format;
  format.wordWrap = 1;
  // The sample text has two lines, so captionHeight_ is the room for two caption lines. The box is
  // far wider than the sample, which leaves the explicit break as the only one.
  measure.MeasureText(&w, &h, "Y\ny", &format, LTextBox{0, 0, float(1000 * 8 * s), 0});
  captionHeight_ = int(std::ceil(h));
  // A fallback for when measuring yields nothing: 26 pixels at scale 1 and 51 at scale 2.
  if (captionHeight_ <= 0) captionHeight_ = int(std::lround(1.5 * 17 * s));
}

// Moves the control to the rectangle it already has, which takes it through the base class's
// sizing again after the items have changed.
void LIconList::Refresh() {
  if (!owner_ || !LScrollView::scrollView) return;
  int x, y, w, h;
  owner_->GetControlRect(int(LScrollView::scrollView->GetTag()), &x, &y, &w, &h);
  Move(x, y, w, h);
  Invalidate();
}

// ---- model

void LIconList::AddGroup(int key, const char* title) {
  Group g;
  g.key = key;
  g.title = CutUtf8(title ? title : "", 259);
  groups_.push_back(std::move(g));
}

int LIconList::AddImage(const LGuiCocoaImage& image) {
  images_.push_back(image);
  return int(images_.size()) - 1;
}

// An empty image holds the place, so the index can be given to items at once; the function runs
// when ImageAt first needs the picture.
int LIconList::AddDeferredImage(std::function<LGuiCocoaImage()> make) {
  const int index = AddImage(LGuiCocoaImage());
  deferredImages_[index] = std::move(make);
  return index;
}

const LGuiCocoaImage* LIconList::ImageAt(int index) {
  if (index < 0 || index >= int(images_.size())) return nullptr;
  if (auto it = deferredImages_.find(index); it != deferredImages_.end()) {
    // The function is taken out of the map before it runs, so it is called at most once, even if
    // it yields an empty image.
    const auto make = std::move(it->second);
    deferredImages_.erase(it);
    images_[size_t(index)] = make();
  }
  const LGuiCocoaImage& image = images_[size_t(index)];
  // An empty image is reported as null, and the painter then leaves the icon's place blank.
  return image.IsEmpty() ? nullptr : &image;
}

// Replaces all images but leaves the items alone, so their image numbers now refer to the new set.
// A null array gives an empty set.
void LIconList::SetImages(const int* resourceIds, int count) {
  images_.clear();
  deferredImages_.clear();
  const std::string folder = GetInterfaceResourcesFolder();
  for (int i = 0; resourceIds && i < count; ++i) {
    const std::string name = std::to_string(resourceIds[i]);
    LGuiCocoaImage image;
    // An icon file in the resources folder is preferred; otherwise the number is loaded as the
    // name of a plain image.
    if (access((folder + "/icns/" + name + ".icns").c_str(), F_OK) == 0) {
      LGuiIcon icon;
      icon.LoadResource(resourceIds[i]);
      image = icon.image;
    } else {
      image.LoadResource(name.c_str());
    }
    // A missing resource keeps its place as an empty entry, so later items keep their images.
    images_.push_back(image);
  }
  DeselectAll();
}

// Appends to the first group with this key and returns the running index, or -1 if no group has
// the key. With groups of 3 and 2 items, an item added to the first gets index 3, and the second
// group's items move from 3 and 4 to 4 and 5.
int LIconList::AddItem(int imageIndex, const char* caption, uint64_t data, int groupKey) {
  int index = 0;
  for (Group& g : groups_) {
    if (g.key != groupKey) {
      index += int(g.items.size());
      continue;
    }
    Item item;
    item.image = imageIndex;
    item.caption = CutUtf8(caption ? caption : "", 259);
    item.data = data;
    g.items.push_back(std::move(item));
    index += int(g.items.size()) - 1;
    ++itemCount_;
    // The current item keeps naming the same item.
    if (current_ >= index) ++current_;
    return index;
  }
  return -1;
}

// Groups and images stay. The selection command is not sent; the owner's controls are just
// updated.
void LIconList::Clear() {
  for (Group& g : groups_) g.items.clear();
  itemCount_ = 0;
  current_ = -1;
  hovered_ = -1;
  Refresh();
  if (owner_) owner_->UpdateControls();
}

void LIconList::SetIconWidth(int w) {
  iconWidth_ = w;
  // The cell grows with the icon but does not shrink: at scale 1 an icon of 48 needs at least 58.
  cellWidth_ = std::max(cellWidth_, int(w + 10 * Scale()));
}

void LIconList::SetIconHeight(int h) {
  iconHeight_ = h;
  cellHeight_ = std::max(cellHeight_, int(h + captionHeight_ + 16 * Scale()));
}

void LIconList::SetCellMinHeight(int h) {
  // Unlike SetIconHeight this replaces the old height, so a cell can become lower again, down to
  // what icon and caption need. With an icon of 48 and captions of 30 at scale 1 that is 94.
  cellHeight_ = std::max(h, int(iconHeight_ + captionHeight_ + 16 * Scale()));
}

void LIconList::SetItemAccessibleName(int index, const char* name) {
  if (Item* item = ItemAt(index)) item->accessibleName = name ? name : "";
}

// ---- queries

LIconList::Item* LIconList::ItemAt(int index) {
  // Casting const away is allowed because the caller's object is not const.
  return const_cast<Item*>(static_cast<const LIconList*>(this)->ItemAt(index));
}

const LIconList::Item* LIconList::ItemAt(int index) const {
  if (index < 0) return nullptr;
  // Each group passed takes its count off the index: with groups of 3 and 2 items, index 4 becomes
  // item 1 of the second group.
  for (const Group& g : groups_) {
    if (index < int(g.items.size())) return &g.items[size_t(index)];
    index -= int(g.items.size());
  }
  return nullptr;
}

// An index without an item gives 0, the same as an item whose data is 0.
uint64_t LIconList::GetItemData(int index) const {
  const Item* item = ItemAt(index);
  return item ? item->data : 0;
}

int LIconList::GetItemGroupKey(int index) const {
  if (index < 0) return 0;
  for (const Group& g : groups_) {
    if (index < int(g.items.size())) return g.key;
    index -= int(g.items.size());
  }
  return 0;
}

bool LIconList::IsItemSelected(int index) const {
  const Item* item = ItemAt(index);
  return item && item->selected;
}

int LIconList::GetSelectedCount() const {
  int n = 0;
  for (const Group& g : groups_) {
    for (const Item& item : g.items) n += item.selected;
  }
  return n;
}

// The flag comes from the last painting pass of DrawGrid; a measuring pass does not update it.
bool LIconList::IsCaptionCut(int index) const {
  const Item* item = ItemAt(index);
  return item && item->captionCut;
}

// The stored rectangle is in content pixels; taking off the scroll position gives view pixels. An
// unknown index gives a default rectangle.
LRectangle LIconList::GetItemRect(int index) const {
  const Item* item = ItemAt(index);
  if (!item) return LRectangle();
  LRectangle r = item->itemRect;
  const int sy = const_cast<LIconList*>(this)->GetScrollY();
  r.top -= sy;
  r.bottom -= sy;
  return r;
}

// Expects y in content pixels, so callers add the scroll position first. Space between and below
// the cells gives -1.
int LIconList::ItemFromPoint(int x, int y) const {
  int index = 0;
  for (const Group& g : groups_) {
    for (const Item& item : g.items) {
      if (Contains(item.itemRect, x, y)) return index;
      ++index;
    }
  }
  return -1;
}

int LIconList::ClientWidth() const {
  int w = width;
  if (LScrollView::window && IsVerticalScrollerVisible()) w -= int(AKScroller::ScrollerWidth(0, 1) * Scale());
  return w;
}

void LIconList::GetGridSize(int groupKey, int* columns, int* rows) const {
  *columns = *rows = 0;
  for (const Group& g : groups_) {
    if (g.key != groupKey) continue;
    // For 12 items in a width of 500 with cells of 100, this gives 5 columns and 3 rows, the last
    // one partly filled.
    const int count = int(g.items.size());
    const int w = ClientWidth(), c = cellWidth_;
    // A cell wider than the view still gets one column, and the test for zero protects the
    // divisions below. As for the cap on rows, 1000 items in 5 columns would need 200, so they are
    // walked as 124 rows of 9 columns.
    if (w < c || c == 0) {
      *columns = 1;
      *rows = count;
    } else if (w / c < count) {
      *columns = w / c;
      *rows = (count + *columns - 1) / *columns;
      // Very long groups are walked as if wider, so that a key moves a reasonable distance.
      if (*rows > kMaxNavigationRows) {
        *rows = kMaxNavigationRows;
        *columns = (count + kMaxNavigationRows - 1) / kMaxNavigationRows;
      }
    } else {
      *columns = count;
      *rows = 1;
    }
    return;
  }
}

// ---- selection

void LIconList::Notify(bool changed) {
  if (!owner_) return;
  if (changed && selectionCommand_ != -1) {
    owner_->OnCommand(selectionCommand_, 0);
    // The command's handler may have closed the window, and its controls are then left alone.
    if (!owner_->IsValid()) return;
  }
  owner_->UpdateControls();
}

void LIconList::SelectItem(int index) {
  if (itemCount_ == 0) return;
  if (index == -1) {
    DeselectAll();
    return;
  }
  // The current item is skipped even if others are selected with it. A caller that wants it to be
  // the sole selection must first set current_ to -1.
  if (index < 0 || index >= itemCount_ || index == current_) return;
  current_ = index;
  int i = 0;
  for (Group& g : groups_) {
    // The running count visits each item once, so selecting one also clears all the others.
    for (Item& item : g.items) item.selected = i++ == index;
  }
  Invalidate();
  Notify(true);
}

void LIconList::DeselectAll() {
  // Testing current_ is enough, because it is not -1 while any item is selected.
  if (itemCount_ == 0 || current_ == -1) return;
  current_ = -1;
  for (Group& g : groups_) {
    for (Item& item : g.items) item.selected = false;
  }
  Invalidate();
  Notify(true);
}

void LIconList::SetItemSelected(int index, bool toggle, bool state) {
  Item* item = ItemAt(index);
  if (!item) return;
  // With toggle the state argument is ignored and the flag flips. Without it, setting the state an
  // item already has ends here, with no command and no scrolling.
  const bool now = toggle ? !item->selected : state;
  if (now == item->selected && !toggle) return;
  const bool changed = now != item->selected;
  item->selected = now;
  if (now) {
    // Keeps current_ at the lowest selected index: with 5 current, adding 2 makes 2 current, while
    // adding 8 changes nothing.
    if (current_ == -1 || current_ > index) current_ = index;
    EnsureItemVisible(index);
  } else if (index == current_) {
    // The current item moves on to the next selected one.
    current_ = -1;
    // Nothing below the old current item can be selected, so the search starts just after it.
    for (int i = index + 1; i < itemCount_; ++i) {
      if (ItemAt(i)->selected) {
        current_ = i;
        break;
      }
    }
  }
  Invalidate();
  if (owner_ && (changed || toggle) && selectionCommand_ != -1) {
    owner_->OnCommand(selectionCommand_, 0);
    if (!owner_->IsValid()) return;
  }
  if (owner_) owner_->UpdateControls();
}

// Finding also selects: the first match in index order becomes the sole selection. Without a match
// the selection stays and the answer is -1. As a prefix, an empty text matches the first item.
int LIconList::FindItemByCaption(const char* text, bool exact) {
  if (!text) return -1;
  const size_t n = strlen(text);
  int index = 0;
  for (const Group& g : groups_) {
    for (const Item& item : g.items) {
      const bool match = exact ? strcasecmp(item.caption.c_str(), text) == 0
                               : strncasecmp(item.caption.c_str(), text, n) == 0;
      if (match) {
        SelectItem(index);
        return index;
      }
      ++index;
    }
  }
  return -1;
}

// ---- scrolling

void LIconList::ScrollToY(int y) {
  // Content shorter than the view gives a limit of 0, so such a list stays at the top.
  const int maxY = std::max(0, contentHeight - GetViewHeight());
  y = y < 1 ? 0 : std::min(y, maxY);
  // Both base classes hold a scroll position, so they are set together and with the same clamped
  // value.
  LPaintControl::scrollY = y;
  LScrollView::ScrollToY(y);
}

void LIconList::EnsureItemVisible(int index) {
  const Item* item = ItemAt(index);
  // Without a vertical scroller there is nothing to scroll.
  if (!item || !LScrollView::window || !IsVerticalScrollerVisible()) return;
  const int top = LScrollView::GetScrollPosY(), visible = GetViewHeight();
  // Scrolls by the least distance: an item from 300 to 400 in a view showing 0 to 350 moves the
  // top to 50, not to 300.
  if (item->itemRect.bottom > top + visible) ScrollToY(item->itemRect.bottom - visible);
  else if (item->itemRect.top < top) ScrollToY(item->itemRect.top);
}

// ---- layout and painting

int LIconList::DrawGrid(LPaintContext* pc, int available, bool measureOnly) {
  // Measuring and painting share this code so that the stored rectangles match what is drawn;
  // anything that moves t or y must therefore happen in both modes. The result is the content
  // height in pixels. While measuring, pc is not used.
  const double s = Scale();
  // G is the margin of the icon's highlight and Hp the side padding of the caption's, 4 and 2
  // pixels at scale 1.
  const int G = int(4 * s), Hp = int(2 * s);
  // At least one column, because the row and column of an item are found by dividing by it. A
  // width of 500 with cells of 120 gives 4 columns and leaves 20 pixels free on the right.
  const int cols = cellWidth_ <= 0 || available < cellWidth_ ? 1 : available / cellWidth_;
  const bool dark = owner_ && owner_->UsesDarkTheme();
  // The visible rows (content pixels), for culling and what stays fixed in the visible area.
  const int scroll = measureOnly ? 0 : GetScrollY();
  const int visibleHeight = measureOnly ? 0 : height;
  if (!measureOnly) {
    LGuiSolidBrush background(dark ? MakeGuiColorAlpha(48, 48, 48) : MakeGuiColorAlpha(255, 255, 255));
    // Drawn at the scroll position because the context is already shifted by it; at 0 the fill
    // would scroll away.
    pc->FillRect(&background, 0, float(scroll), float(width), float(height));
    if (itemCount_ == 0 && !emptyMessage_.empty()) {
      LFontDescription font;
      font.size = float(std::lround(1.1 * 17 * s));
      font.sizeUnit = LFontDescription::kUnitPixelHeight;
      pc->SetFont(font);
      LDrawTextFormat format;
      format.wordWrap = 1;
      // The message keeps a margin of 10 pixels on either side at scale 1, and the scroll position
      // added to its top holds it still in the view.
      const int w = ClientWidth() - int(20 * s);
      LGuiSolidBrush text(dark ? MakeGuiColorAlpha(205, 205, 205) : MakeGuiColorAlpha(128, 128, 128));
      pc->DrawTextInBox(emptyMessage_.c_str(), LTextBox{float(int(20 * s) / 2), float(30 + scroll), float(w), float(30 + scroll + 10000)},
                        &format, &text);
      return 0;
    }
  }
  LPaintContext measurer;
  LPaintContext* m = measureOnly ? &measurer : pc;
  m->SetFont(captionFont_);
  const LDrawTextFormat captionFormat = CaptionFormat();
  const LGuiColor highlight = IsEnabled() ? MakeGuiColor(56, 117, 215) : MakeGuiColor(200, 200, 200);
  int t = 0;
  for (Group& g : groups_) {
    // An empty group takes no room and shows no heading.
    if (g.items.empty()) continue;
    if (showHeaders_) {
      g.top = t;
      // The line separates groups, so there is none above the first.
      if (!measureOnly && t > 0) {
        LGuiSolidBrush line(dark ? MakeGuiColorAlpha(100, 100, 100) : MakeGuiColorAlpha(200, 200, 200));
        pc->FillRect(&line, 0, float(t), float(ClientWidth()), float(std::max(1, int(s))));
      }
      // Added in both modes, like the title's height below: at scale 1 a titled group starts its
      // icons 25 pixels further down, plus the gap.
      t += int(7 * s);
      if (!g.title.empty()) {
        if (!measureOnly) {
          pc->SetFont(headerFont_);
          LDrawTextFormat format;
          LGuiSolidBrush text(dark ? MakeGuiColorAlpha(255, 255, 255) : MakeGuiColorAlpha(128, 128, 128));
          const float x = float(int(7 * s));
          pc->DrawTextInBox(g.title.c_str(), LTextBox{x, float(t), float(ClientWidth()), float(t + int(18 * s))},
                            &format, &text);
          pc->SetFont(captionFont_);
        }
        t += int(18 * s);
      }
    }
    // What the cell has to spare over icon and caption goes above the row. A cell of 100 with an
    // icon of 48, captions of 30 and 6 between them leaves 16.
    const int gap = int(cellHeight_ - (iconHeight_ + 6 * s + captionHeight_));
    t += gap;
    int y = t, rowHeight = cellHeight_, lastRow = 0;
    for (size_t k = 0; k < g.items.size(); ++k) {
      Item& item = g.items[k];
      // Items fill a row from left to right: with 4 columns, item 7 is in row 1, column 3.
      const int row = int(k) / cols, column = int(k) % cols;
      if (row != lastRow) {
        // A finished row moves y by its tallest item, at least by the cell height, and the next
        // row starts from the cell height again.
        y += rowHeight;
        rowHeight = cellHeight_;
        lastRow = row;
      }
      const int x = column * cellWidth_;
      // Room for the text once margin and padding are taken off both sides: 88 in a cell of 100 at
      // scale 1. It stays at 1 or more so that the box has a width.
      const int limit = std::max(1, cellWidth_ - 2 * Hp - 2 * G);
      // Captions are measured once per width limit and font: a repaint lays out from the cache.
      if (item.measuredLimit != limit || item.measuredFont != captionFont_.size) {
        float cw = 0, ch = 0;
        m->MeasureText(&cw, &ch, item.caption.c_str(), &captionFormat, LTextBox{0, 0, float(limit), kUnlimited});
        item.captionWidth = int(std::ceil(cw));
        // The height is measured again in the width just found, since that is the width the text
        // is drawn in.
        m->MeasureText(&cw, &ch, item.caption.c_str(), &captionFormat,
                       LTextBox{0, 0, float(std::max(item.captionWidth, 1)), kUnlimited});
        item.captionFullHeight = int(std::ceil(ch));
        item.measuredLimit = limit;
        item.measuredFont = captionFont_.size;
      }
      const int N = item.captionWidth;
      const int Q = item.captionFullHeight;
      // A longer caption is drawn in two lines at most.
      const int Hc = std::min(Q, captionHeight_);
      if (!measureOnly) item.captionCut = Q >= captionHeight_;
      // The lit caption's box reaches Pv round its text, and the item Pv further: scrolled into
      // view at the list's bottom, the box is not cut at the descenders.
      const int Pv = int(std::lround(2 * s));
      const int V = int(Hc + iconHeight_ + 6 * s) + 2 * Pv;
      rowHeight = std::max(rowHeight, V);
      // Starts G above the icon, so that the highlight round the icon lies inside the item's own
      // rectangle.
      item.itemRect = {x, y - G, x + cellWidth_, y + V};
      item.iconRect = {x + (cellWidth_ - iconWidth_) / 2, y, x + (cellWidth_ - iconWidth_) / 2 + iconWidth_,
                       y + iconHeight_};
      const int Ty = int(y + iconHeight_ + 6 * s);
      item.captionRect = {x, Ty - Pv, x + N, Ty + Hc + Pv};
      if (measureOnly) continue;
      // Cells wholly outside the visible rows are not drawn.
      if (y + cellHeight_ < scroll || y > scroll + visibleHeight) continue;
      const int vy = y;
      // During a marquee the items under it show inverted, as they will be once FinishMarquee
      // flips them: a selected item inside the band is drawn unselected.
      const bool lit = marqueeActive_ ? item.selected != item.inMarquee : item.selected;
      if (lit) {
        pc->FillRoundRect(&highlight, true, true, true, true, float(item.iconRect.left - G), float(vy - G),
                          float(iconWidth_ + 2 * G), float(iconHeight_ + 2 * G), float(G));
      }
      // Asked for only when the cell is drawn, so a deferred image is not made before its item
      // comes into view.
      if (const LGuiCocoaImage* image = ImageAt(item.image)) {
        pc->DrawImageStretched(image, float(item.iconRect.left), float(vy), float(iconWidth_),
                               float(iconHeight_), 1.0f);
      }
      // Centres the caption: in a cell from 100 to 200 with a limit of 88, a text of 40 has its
      // box at 128 and its first letter at 130, and so runs from 130 to 170.
      const int X = x + G + (limit - N) / 2;
      const int cy = Ty;
      if (lit) {
        pc->FillRoundRect(&highlight, true, true, true, true, float(X), float(cy - Pv),
                          float(N + 2 * Hp), float(Hc + 2 * Pv), float(Hp));
      }
      LGuiSolidBrush text(lit || dark ? MakeGuiColorAlpha(255, 255, 255) : MakeGuiColorAlpha(0, 0, 0));
      pc->DrawTextInBox(item.caption.c_str(), LTextBox{float(X + Hp), float(cy), float(X + Hp + N), float(cy + Hc)},
                        &captionFormat, &text);
    }
    // The gap placed above the first row is taken off again, so one row with a cell of 100 adds
    // exactly 100.
    t = y + rowHeight - gap;
  }
  if (!measureOnly) PaintMarquee(pc, scroll, visibleHeight);
  return t;
}

void LIconList::PaintContent(LPaintContext* context, int* height, int* width, bool measureOnly) {
  if (measureOnly) {
    *height = DrawGrid(context, LPaintControl::width, true);
    *width = LPaintControl::width;
    return;
  }
  // The base moved the context by the scroll position: the grid is drawn in content pixels.
  *height = DrawGrid(context, ClientWidth(), false);
  *width = LPaintControl::width;
}

// ---- mouse and keys

void LIconList::OnLButtonDown(int x, int y) {
  clicked_ = -1;
  if (AKView* target = GetTargetView(); target && target->GetWindow()) {
    // Takes the keyboard focus, so that arrows and typed letters go to this list after a click.
    target->GetWindow()->MakeFirstResponder(target);
  }
  const int i = ItemFromPoint(x, y + GetScrollY());
  const bool multiple = styleFlags_ & kStyleMultipleSelection;
  const bool modifier = IsModifierKeyDown(0x20000) || IsModifierKeyDown(0x100000);
  // With a modifier each click flips one item and keeps the others. In empty space it keeps the
  // whole selection and just marks where a marquee may begin.
  if (multiple && modifier) {
    if (i < 0) {
      // Stored in content pixels, so the corner stays with the items while the list scrolls under
      // the pointer.
      anchorX_ = x;
      anchorY_ = y + GetScrollY();
    } else if (!IsItemSelected(i)) {
      clicked_ = i;
      SetItemSelected(i, true, true);
    } else if (i >= 0) {
      SetItemSelected(i, true, false);
    }
  } else if (i < 0) {
    if (current_ != -1) DeselectAll();
    if (multiple) {
      anchorX_ = x;
      anchorY_ = y + GetScrollY();
    }
  } else if (!IsItemSelected(i) || GetSelectedCount() > 1) {
    clicked_ = i;
    // SelectItem returns at once for the current item, so current_ is cleared to let it run.
    if (i == current_) {
      // Other items of a multiple selection go; the clicked one stays.
      current_ = -1;
    }
    SelectItem(i);
  }
  if (owner_) owner_->HideBubbleTip();
  if (hoverHandler_) hovered_ = -1;
}

void LIconList::OnRButtonDown(int x, int y) {
  const int i = ItemFromPoint(x, y + GetScrollY());
  // A click on an item that is already selected leaves a multiple selection as it is.
  if (i < 0) DeselectAll();
  else if (!IsItemSelected(i)) SelectItem(i);
}

void LIconList::OnMouseMove(int x, int y) {
  // The rectangle is kept in content pixels, so the scroll position is added here. Clearing the
  // index means that the handler is told once.
  if (hoverHandler_ && hovered_ >= 0 && !Contains(hoveredRect_, x, y + GetScrollY())) {
    hovered_ = -1;
    hoverHandler_->OnHoverNone();
  }
  // Kept in view pixels, because a still pointer lies over different content once the timer has
  // scrolled.
  pointerX_ = x;
  pointerY_ = y;
  // An anchor of -1 means that the press did not start in empty space, so a drag from an item
  // draws no marquee.
  if (IsMouseButtonDown(1) && anchorX_ != -1) {
    marqueeActive_ = true;
    UpdateMarquee();
    // Outside the visible rows the list scrolls towards the pointer while the button is held.
    const int visible = LScrollView::window ? GetViewHeight() : LPaintControl::height;
    if (y < 0 || y > visible) SetTimer(kMarqueeTimer, kMarqueeScrollMs);
  } else {
    anchorX_ = anchorY_ = -1;
    marqueeActive_ = false;
  }
}

void LIconList::OnLButtonUp(int, int) {
  // A plain click leaves this false, so it commits nothing.
  if (marqueeActive_) {
    KillTimer(kMarqueeTimer);
    FinishMarquee();
  }
  anchorX_ = anchorY_ = -1;
}

void LIconList::OnMouseLeave() {
  pointerOutside_ = true;
  // Leaving the view ends the marquee and commits what it covers.
  if (marqueeActive_) {
    KillTimer(kMarqueeTimer);
    FinishMarquee();
  }
  if (owner_) owner_->HideBubbleTip();
  if (!hoverHandler_) return;
  hovered_ = -1;
  hoverHandler_->OnHoverLeave();
}

void LIconList::UpdateMarquee() {
  const int cy = pointerY_ + GetScrollY();
  // The corners are sorted, so the drag may go any way: from (100, 200) to (40, 50) without
  // scrolling gives left 40, top 50, right 100, bottom 200.
  marquee_ = {std::min(anchorX_, pointerX_), std::min(anchorY_, cy), std::max(anchorX_, pointerX_),
              std::max(anchorY_, cy)};
  for (Group& g : groups_) {
    for (Item& item : g.items) {
      const LRectangle& r = item.itemRect;
      // Only a mark is set here, while selected stays untouched until the end, so items the band
      // leaves again return to their old state.
      item.inMarquee = r.left < marquee_.right && marquee_.left < r.right && r.top < marquee_.bottom &&
                       marquee_.top < r.bottom;
    }
  }
  Redraw();
}

// Flips each marked item and clears its mark. The command is sent once for the whole band, not
// once for each item.
void LIconList::FinishMarquee() {
  anchorX_ = anchorY_ = -1;
  marqueeActive_ = false;
  bool changed = false;
  int index = 0;
  for (Group& g : groups_) {
    for (Item& item : g.items) {
      if (item.inMarquee) {
        item.inMarquee = false;
        item.selected = !item.selected;
        changed = true;
        // Same rule as in SetItemSelected: the lowest selected index becomes current.
        if (item.selected && (current_ == -1 || current_ > index)) current_ = index;
      }
      ++index;
    }
  }
  if (changed && owner_ && selectionCommand_ != -1) owner_->OnCommand(selectionCommand_, 0);
  Refresh();
}

void LIconList::OnMarqueeTimer() {
  // With the button released the timer is not set again, so scrolling ends.
  if (!IsMouseButtonDown(1)) {
    if (pointerOutside_) {
      FinishMarquee();
      if (owner_) owner_->UpdateControls();
    }
    return;
  }
  const int top = GetScrollY();
  const int visible = LScrollView::window ? GetViewHeight() : LPaintControl::height;
  if (pointerY_ < -1) {
    // The further the pointer is outside, the faster the list scrolls: at -21 a step is 20 pixels
    // up, and 30 pixels below the lower edge it is 30 down.
    ScrollToY(top + pointerY_ + 1);
  } else if (pointerY_ > visible) {
    ScrollToY(top + pointerY_ - visible);
  } else {
    // Inside the view nothing scrolls, but the timer goes on in case the pointer leaves again.
    SetTimer(kMarqueeTimer, kMarqueeScrollMs);
    return;
  }
  // Scrolling has put other items under the pointer, so the band is worked out afresh.
  UpdateMarquee();
  SetTimer(kMarqueeTimer, kMarqueeScrollMs);
}

void LIconList::PaintMarquee(LPaintContext* pc, int scroll, int visibleHeight) const {
  if (!marqueeActive_) return;
  // At most one pixel of the band lies outside the visible rows.
  const int top = std::max(marquee_.top, scroll - 1);
  const int bottom = std::min(marquee_.bottom, scroll + visibleHeight + 1);
  if (bottom <= top || marquee_.right <= marquee_.left) return;
  const LGuiSolidBrush fill(MakeGuiColorAlpha(128, 128, 128, 80));
  // The fill stays one pixel inside, so the translucent edge does not darken over it.
  pc->FillRect(&fill, float(marquee_.left + 1), float(top + 1), float(marquee_.right - marquee_.left - 2),
               float(bottom - top - 2));
  const LGuiSolidBrush edge(MakeGuiColorAlpha(128, 128, 128, 120));
  pc->StrokeRect(float(marquee_.left) + 0.5f, float(top) + 0.5f, float(marquee_.right - marquee_.left - 1),
                 float(bottom - top - 1), &edge, nullptr, 1.0f);
}

void LIconList::OnMouseHover(int x, int y) {
  const int cy = y + GetScrollY();
  int index = 0;
  for (const Group& g : groups_) {
    for (const Item& item : g.items) {
      if (Contains(item.itemRect, x, cy)) {
        // An item is reported once, however often the hover repeats over it.
        if (hoverHandler_ && index != hovered_) {
          hovered_ = index;
          hoveredRect_ = item.itemRect;
          const LPoint point{x, cy};
          hoverHandler_->OnHoverItem(index, 0, &point);
        }
        // A caption shown cut gets its whole text in a tip below it.
        if (owner_ && item.captionCut && Contains(item.captionRect, x, cy)) {
          int sx = 0, sy = 0;
          owner_->GetViewScreenPosition(LScrollView::scrollView.Get(), &sx, &sy);
          // The tip is centred on the caption. Its rectangle is in content pixels, so the scroll
          // position comes off before the screen position is added.
          owner_->ShowWindowBubbleTip(item.caption.c_str(), sx + (item.captionRect.left + item.captionRect.right) / 2,
                                      sy + item.captionRect.bottom - GetScrollY());
        }
        return;
      }
      ++index;
    }
  }
  // Reached when no item lies under the pointer: the tip goes and the handler hears that nothing
  // is hovered.
  if (owner_) owner_->HideBubbleTip();
  if (!hoverHandler_) return;
  hovered_ = -1;
  hoverHandler_->OnHoverNone();
}

bool LIconList::GetFocusRect(LRectangle* r) const {
  const Item* item = ItemAt(current_);
  if (!item) return false;
  *r = item->itemRect;
  return true;
}

int LIconList::GetFocusRingPart() const { return int(AKThemePart::kSelectedRow); }

// Needs a current item; callers check that first. Rows are counted through all groups as one
// column of rows: after a group of 7 items in 5 columns, item 8 is in row 2, column 1.
void LIconList::GetCurrentCell(int* column, int* row) const {
  *column = *row = 0;
  int index = current_, rowsBefore = 0;
  for (const Group& g : groups_) {
    if (g.items.empty()) continue;
    int cols, rows;
    GetGridSize(g.key, &cols, &rows);
    cols = std::max(1, cols);
    if (index < int(g.items.size())) {
      *column = index % cols;
      *row = rowsBefore + index / cols;
      return;
    }
    index -= int(g.items.size());
    rowsBefore += rows;
  }
}

// The reverse of GetCurrentCell. A row below the last one gives -1 and leaves the selection alone.
int LIconList::SelectCell(int column, int row) {
  int first = 0;
  if (row < 0) row = 0;
  for (const Group& g : groups_) {
    if (g.items.empty()) continue;
    int cols, rows;
    GetGridSize(g.key, &cols, &rows);
    cols = std::max(1, cols);
    if (row >= rows) {
      row -= rows;
      first += int(g.items.size());
      continue;
    }
    // The column is held within the group, so left from the first column stays where it is.
    const int c = std::clamp(column, 0, cols - 1);
    // A short last row ends at its last item: with 7 items in 5 columns, column 4 of row 1 gives
    // item 6.
    const int k = std::min(row * cols + c, int(g.items.size()) - 1);
    if (first + k != current_) SelectItem(first + k);
    return first + k;
  }
  return -1;
}

bool LIconList::OnKeyDown(LKey key) {
  if (!IsVisible()) return false;
  // One code carries the key in its top byte, the modifiers in the middle and the character in the
  // low 16 bits.
  const uint32_t vk = key.code >> 24;
  const uint32_t modifiers = key.code & 0x1B0000;
  const uint32_t character = key.code & 0xFFFF;
  if (modifiers == 0) {
    const int visible = LScrollView::window ? GetViewHeight() : 0;
    // Home, End and the page keys move the selection with the view, as the desktop's lists do.
    switch (vk) {
      case kAKKeyHome:
      case kAKKeyEnd:
        if (itemCount_ > 0) {
          SelectItem(vk == kAKKeyHome ? 0 : itemCount_ - 1);
          EnsureItemVisible(current_);
        }
        return true;
      case kAKKeyPageUp:
      case kAKKeyPageDown: {
        if (itemCount_ == 0) return true;
        int column = 0, row = 0, rows = 0;
        if (current_ >= 0) GetCurrentCell(&column, &row);
        for (const Group& g : groups_) {
          int groupColumns = 0, groupRows = 0;
          if (!g.items.empty()) GetGridSize(g.key, &groupColumns, &groupRows);
          rows += groupRows;
        }
        // A page is as many whole rows as fit: 5 for a view of 500 with cells of 100, and never
        // fewer than one.
        const int page = std::max(1, cellHeight_ > 0 ? visible / cellHeight_ : 1);
        const int to =
            std::clamp(row + (vk == kAKKeyPageDown ? page : -page), 0, std::max(0, rows - 1));
        // On the first or last row already, the page keys go on to the first or last item.
        if (to == row && current_ >= 0)
          SelectItem(vk == kAKKeyPageDown ? itemCount_ - 1 : 0);
        else
          SelectCell(column, to);
        EnsureItemVisible(current_);
        return true;
      }
      case kAKKeyLeftArrow:
      case kAKKeyRightArrow:
      case kAKKeyDownArrow:
      case kAKKeyUpArrow: {
        int result;
        // Without a current item the first arrow key of any direction selects item 0.
        if (current_ < 0) {
          SelectItem(0);
          result = current_;
        } else {
          int column, row;
          GetCurrentCell(&column, &row);
          if (vk == kAKKeyLeftArrow) --column;
          if (vk == kAKKeyRightArrow) ++column;
          if (vk == kAKKeyDownArrow) ++row;
          if (vk == kAKKeyUpArrow) --row;
          result = SelectCell(column, row);
        }
        // At the bottom edge the result may be -1, which EnsureItemVisible ignores.
        EnsureItemVisible(result);
        return true;
      }
      default: break;
    }
  }
  // Control characters, delete and the range AppKit uses for function keys are not text; they are
  // left to the caller.
  if ((modifiers & ~0x20000u) != 0 || character < 0x20 || character == 0x7F || (character >= 0xF700 && character <= 0xF8FF)) {
    return false;
  }
  // Letters typed within a second extend the prefix searched.
  KillTimer(kTypeAheadTimer);
  char utf8[7];
  LKey::GetCharacterUtf8(key, utf8);
  // The prefix grows with each letter and the search starts from the first item every time: "b",
  // then "e", looks for "be". A prefix without a match stays until the timer clears it.
  typeAhead_ += utf8;
  EnsureItemVisible(FindItemByCaption(typeAhead_.c_str(), false));
  SetTimer(kTypeAheadTimer, 1000);
  return true;
}

// ---- what assistive tools are told

bool LIconList::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  info->role = AKAccessibleRole::kList;
  info->name = accessibleName_;
  return true;
}

// The part number is the same running index used everywhere else, and the rectangle is in content
// pixels.
bool LIconList::DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const {
  const Item* item = ItemAt(part);
  if (!item) return false;
  info->role = AKAccessibleRole::kListItem;
  // The caption stands in when no separate name has been set.
  info->name = item->accessibleName.empty() ? item->caption : item->accessibleName;
  info->states = kAKAccessibleSelectable;
  if (IsEnabled()) info->states |= kAKAccessibleEnabled;
  if (item->selected) info->states |= kAKAccessibleSelected;
  *pixels = item->itemRect;
  return true;
}

bool LIconList::SelectAccessiblePart(int part, bool selected) {
  // A disabled list refuses the change, as does an index without an item.
  if (!ItemAt(part) || !IsEnabled()) return false;
  // As a click: the item alone, or added to the others where several may be selected.
  if (selected && !(styleFlags_ & kStyleMultipleSelection))
    SelectItem(part);
  else
    SetItemSelected(part, false, selected);
  if (selected) EnsureItemVisible(part);
  return true;
}

void LIconList::OnBackingScaleChanged(double newScale) {
  // This is the scale the present sizes were made for, so it must still hold the old value when
  // this runs.
  const double old = backingScale > 0 ? backingScale : 1.0;
  // Rounds to the nearest pixel: 48 from scale 1 to 2 becomes 96, and 47 from 2 to 1 becomes 24.
  auto scaled = [&](int v) { return int(v * newScale / old + 0.5); };
  // The fields are set directly, because SetIconWidth and SetIconHeight would keep the larger old
  // cell when the scale goes down.
  iconWidth_ = scaled(iconWidth_);
  iconHeight_ = scaled(iconHeight_);
  cellWidth_ = scaled(cellWidth_);
  cellHeight_ = scaled(cellHeight_);
  // The new font size also makes the cached caption measurements stale, so the next layout
  // measures them again.
  CreateFonts();
  Refresh();
}

void LIconList::OnTimer(int32_t id) {
  // After a pause the next letter starts a new prefix.
  if (id == kTypeAheadTimer) typeAhead_.clear();
  else if (id == kMarqueeTimer) OnMarqueeTimer();
}
