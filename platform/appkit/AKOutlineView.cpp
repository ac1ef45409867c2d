/*
 * Shows a source's tree as a flat list of rows with columns, a header, selection, type-to-select
 * and row dragging. ReloadData walks the expanded items into rows_ and carries the selection over
 * by item. TileRows, run from drawing, hit testing and presses, recycles row views out of sight
 * into reuse_ and has MakeRow build the missing ones from the source's views. Selection flags,
 * anchor_ and rowViews_ go by row number, so a changed tree needs ReloadData before those numbers
 * mean anything again. Presses reach the list itself, which forwards them to a cell's control
 * where one applies.
 */
#include "platform/appkit/AKOutlineView.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cmath>

#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

const char* const kAKOutlineViewDisclosureButtonKey = "NSOutlineViewDisclosureButtonKey";

namespace {

// The address is the key under which MakeRow stores the position; the byte's own value is not
// read.
const char kColumnKey = 0;  // a cell view's column position
const double kHeaderHeight = 23;
const double kDisclosureWidth = 16;
// The most views kept per identifier; further ones are let go instead of pooled.
const size_t kReuseLimit = 512;

}  // namespace

// ---- tree nodes

void AKTreeNode::InsertChild(AKTreeNode* child, ptrdiff_t index) {
  if (!child) return;
  // Leaving the old parent may drop the last other reference to the child, so one is held here
  // until it is inserted.
  AKRef<AKTreeNode> keep(child);
  if (child->parent_) child->parent_->RemoveChild(child);
  // The index counts after the removal above. With children A, B, C, inserting A at 2 first leaves
  // B, C and then gives B, C, A. A negative or too large index appends.
  if (index < 0 || size_t(index) > children_.size()) index = ptrdiff_t(children_.size());
  children_.insert(children_.begin() + index, keep);
  child->parent_ = this;
}

void AKTreeNode::RemoveChild(AKTreeNode* child) {
  ptrdiff_t i = IndexOfChild(child);
  if (i < 0) return;
  // The parent link is cleared before the erase, which may destroy the child.
  children_[size_t(i)]->parent_ = nullptr;
  children_.erase(children_.begin() + i);
}

void AKTreeNode::RemoveAllChildren() {
  // Children may outlive this node through other references, so none may keep pointing to it as
  // parent.
  for (AKRef<AKTreeNode>& c : children_) c->parent_ = nullptr;
  children_.clear();
}

ptrdiff_t AKTreeNode::IndexOfChild(const AKTreeNode* child) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].Get() == child) return ptrdiff_t(i);
  }
  return -1;
}

// Climbs to the root and puts each position in front, so the path reads from the top down. The
// second child of the root's first child gives 0, 1; the root itself gives an empty path.
std::vector<size_t> AKTreeNode::GetIndexPath() const {
  std::vector<size_t> path;
  for (const AKTreeNode* n = this; n->parent_; n = n->parent_) {
    path.insert(path.begin(), size_t(n->parent_->IndexOfChild(n)));
  }
  return path;
}

// Compares by the first descriptor and goes to the next one on a tie. Descriptors without a
// compare function are passed over, and nodes equal under all of them keep their present order
// because the sort is stable.
void AKTreeNode::SortWithSortDescriptors(const std::vector<AKSortDescriptor>& descriptors,
                                         bool recursive) {
  if (descriptors.empty()) return;
  std::stable_sort(children_.begin(), children_.end(),
                   [&](const AKRef<AKTreeNode>& a, const AKRef<AKTreeNode>& b) {
                     for (const AKSortDescriptor& d : descriptors) {
                       if (!d.compare) continue;
                       int r = d.compare(a->GetRepresentedObject(), b->GetRepresentedObject());
                       if (!d.ascending) r = -r;
                       if (r != 0) return r < 0;
                     }
                     return false;
                   });
  if (!recursive) return;
  for (AKRef<AKTreeNode>& c : children_) c->SortWithSortDescriptors(descriptors, true);
}

// ---- header cells and columns

AKRect AKTableHeaderCell::TitleRectForBounds(const AKRect& frame) const {
  return frame.Inset(4, 0);
}

// The sort argument is 0 for no arrow, 1 for ascending and 2 for descending. The painter's font
// weight and text colour replace the cell's own when a theme is present; family, size and slant
// stay.
void AKTableHeaderCell::Draw(cairo_t* cr, const AKRect& frame, AKView* headerView, int sort) {
  const bool dark = headerView && headerView->EffectiveAppearanceIsDark();
  AKThemePainter* painter = AKGetThemePainter();
  if (painter) {
    painter->DrawPart(cr, AKThemePart::kHeader, frame, 0);
  } else {
  AKSetSourceColor(cr, dark ? AKColor::Grey(0.19) : AKColor::Grey(0.96));
  cairo_rectangle(cr, frame.MinX(), frame.MinY(), frame.Width(), frame.Height());
  cairo_fill(cr);
  AKSetSourceColor(cr, AKColor::Grey(dark ? 0.4 : 0.8));
  cairo_rectangle(cr, frame.MaxX() - 1, frame.MinY() + 3, 1, frame.Height() - 6);
  cairo_rectangle(cr, frame.MinX(), frame.MaxY() - 1, frame.Width(), 1);
  cairo_fill(cr);
  }
  AKTextStyle style;
  style.font = painter ? AKFont(font_.GetFamily(), font_.GetPointSize(), painter->GetFontWeight(AKThemePart::kHeader),
                                font_.IsItalic())
                       : font_;
  style.color = painter ? painter->GetTextColor(AKThemePart::kHeader, 0)
                        : dark ? AKColor::White() : AKColor::Grey(0.2);
  style.alignment = alignment_;
  style.verticalAlignment = kAKVerticalCenter;
  style.lineBreakMode = kAKLineBreakByTruncatingTail;
  AKRect title = TitleRectForBounds(frame);
  // Gives up 14 points on the right so that a long title is truncated before it reaches the arrow,
  // which runs from 15 to 8 points left of the frame's right edge.
  if (sort) title = AKRect(title.MinX(), title.MinY(), title.Width() - 14, title.Height());
  AKDrawText(cr, title_, style, title);
  if (sort) {
    double x = frame.MaxX() - 15, y = frame.MidY();
    AKSetSourceColor(cr, style.color);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, x, sort == 1 ? y + 2 : y - 2);
    cairo_line_to(cr, x + 3.5, sort == 1 ? y - 1.5 : y + 1.5);
    cairo_line_to(cr, x + 7, sort == 1 ? y + 2 : y - 2);
    cairo_stroke(cr);
  }
}

AKTableColumn::AKTableColumn(const std::string& identifier)
    : identifier_(identifier), header_(AKMake<AKTableHeaderCell>()) {}

void AKTableColumn::SetWidth(double width) {
  // The upper bound is raised to the minimum because std::clamp needs ordered bounds. With a
  // minimum of 50 and a maximum of 20, the width becomes 50.
  width = std::clamp(width, minWidth_, std::max(minWidth_, maxWidth_));
  if (width == width_) return;
  width_ = width;
  // Only a redraw is requested here; cells already made keep their frames until the rows are made
  // again, which is why the header's resize drag calls ReloadData after each change.
  if (table_) {
    table_->SetNeedsDisplay(true);
    if (table_->GetHeaderView()) table_->GetHeaderView()->SetNeedsDisplay(true);
  }
}

void AKTableColumn::SetMinWidth(double width) {
  minWidth_ = std::max(0.0, width);
  if (width_ < minWidth_) SetWidth(minWidth_);
}

void AKTableColumn::SetMaxWidth(double width) {
  maxWidth_ = width;
  if (width_ > maxWidth_) SetWidth(maxWidth_);
}

void AKTableColumn::SetHidden(bool on) {
  if (on == hidden_) return;
  hidden_ = on;
  // MakeRow leaves hidden columns out, so the existing rows have to be made again to gain or lose
  // the cells.
  if (table_) table_->ReloadData();
}

// ---- row views

void AKTableRowView::SetSelected(bool on) {
  if (on == selected_) return;
  selected_ = on;
  SetNeedsDisplay(true);
}

void AKTableRowView::SetEmphasized(bool on) {
  if (on == emphasized_) return;
  emphasized_ = on;
  // The emphasis affects just the selection's colour, so an unselected row has nothing to redraw.
  if (selected_) SetNeedsDisplay(true);
}

// Null removes the background, and the list's own shows through.
void AKTableRowView::SetBackgroundColor(const AKColor* color) {
  hasBackground_ = color != nullptr;
  if (color) background_ = *color;
  SetNeedsDisplay(true);
}

void AKTableRowView::DrawSelection(cairo_t* cr, const AKRect& rect) {
  if (AKThemePainter* painter = AKGetThemePainter()) {
    painter->DrawPart(cr, AKThemePart::kSelectedRow, rect, emphasized_ ? 0 : kAKThemeBackdrop);
    return;
  }
  // A dark list keeps its light text readable on an inactive selection.
  AKSetSourceColor(cr, emphasized_ ? AKColor::SelectedContent()
                   : EffectiveAppearanceIsDark() ? AKColor::Grey(0.27)
                                                 : AKColor::UnemphasizedSelectedContent());
  cairo_rectangle(cr, rect.MinX(), rect.MinY(), rect.Width(), rect.Height());
  cairo_fill(cr);
}

void AKTableRowView::DrawRect(AKGraphicsContext& context, const AKRect&) {
  cairo_t* cr = context.GetCairo();
  if (hasBackground_) {
    AKSetSourceColor(cr, background_);
    cairo_rectangle(cr, 0, 0, GetBounds().Width(), GetBounds().Height());
    cairo_fill(cr);
  }
  // Drawn after the background, so the selection covers a coloured row.
  if (selected_) DrawSelection(cr, GetBounds());
}

// ---- outline view

AKOutlineView::AKOutlineView(const AKRect& frame) : AKControl(frame) {
  header_ = AKMake<AKTableHeaderView>(AKRect(0, 0, frame.Width(), kHeaderHeight), this);
}

AKOutlineView::~AKOutlineView() {
  // Columns and the header are counted objects that may outlive the list. Their back pointers are
  // cleared so that a later SetWidth or header click does not reach a destroyed table.
  for (AKRef<AKTableColumn>& c : columns_) c->table_ = nullptr;
  if (header_) header_->DetachTable();
}

void AKOutlineView::AddTableColumn(AKTableColumn* column) {
  if (!column) return;
  column->table_ = this;
  columns_.push_back(column);
  // The first column added carries the indentation and the disclosure buttons.
  if (!outlineColumn_) outlineColumn_ = column;
  UpdateFrame();
  // Existing row views lack a cell for the new column; the next TileRows recycles them all and
  // makes them again.
  dirtyRows_ = true;
  SetNeedsDisplay(true);
  if (header_) header_->SetNeedsDisplay(true);
}

void AKOutlineView::RemoveTableColumn(AKTableColumn* column) {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].Get() != column) continue;
    if (outlineColumn_ == column) outlineColumn_ = nullptr;
    // Cleared before the erase, which may release the last reference to the column.
    column->table_ = nullptr;
    columns_.erase(columns_.begin() + ptrdiff_t(i));
    // Cells remember their column by position, and the positions after the removed column have
    // shifted.
    ReloadData();
    return;
  }
}

// The target index is the column's final position, since the insertion follows the removal: moving
// 0 to 2 in A, B, C gives B, C, A. An index out of range is ignored.
void AKOutlineView::MoveColumn(int from, int to) {
  int n = int(columns_.size());
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
  AKRef<AKTableColumn> c = columns_[size_t(from)];
  columns_.erase(columns_.begin() + from);
  columns_.insert(columns_.begin() + to, c);
  ReloadData();
}

int AKOutlineView::ColumnWithIdentifier(const std::string& identifier) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i]->identifier_ == identifier) return int(i);
  }
  return -1;
}

AKTableColumn* AKOutlineView::TableColumnWithIdentifier(const std::string& identifier) const {
  int i = ColumnWithIdentifier(identifier);
  return i >= 0 ? columns_[size_t(i)].Get() : nullptr;
}

double AKOutlineView::ColumnsWidth() const {
  double w = 0;
  for (const AKRef<AKTableColumn>& c : columns_) {
    // Each visible column takes its width plus one spacing, the same step RectOfColumn uses; the
    // two must agree or the frame would not fit the columns.
    if (!c->hidden_) w += c->width_ + spacing_.width;
  }
  return w;
}

// ---- rows

void AKOutlineView::AppendChildren(AKObject* parent, int level) {
  // The depth limit ends the recursion if a source reports an item as its own descendant.
  if (!source_ || level > 64) return;
  int n = source_->NumberOfChildrenOfItem(this, parent);
  rows_.reserve(rows_.size() + size_t(std::max(0, n)));
  for (int i = 0; i < n; ++i) {
    AKObject* item = source_->ChildOfItem(this, i, parent);
    if (!item) continue;
    // Taken before the push, so the size is the index the item is about to get.
    rowOfItem_[item] = int(rows_.size());
    rows_.push_back({item, level});
    auto it = expanded_.find(item);
    // A child follows its parent directly and brings its own expanded subtree before the next
    // sibling, so rows_ is the tree in display order. An item marked expanded that is no longer
    // expandable shows as a plain row.
    if (it != expanded_.end() && it->second && source_->IsItemExpandable(this, item)) {
      AppendChildren(item, level + 1);
    }
  }
}

void AKOutlineView::Rebuild() {
  rows_.clear();
  rowOfItem_.clear();
  AppendChildren(nullptr, 0);
}

void AKOutlineView::UpdateFrame() {
  auto* clip = dynamic_cast<AKClipView*>(GetSuperview());
  double h = double(rows_.size()) * RowStride();
  double w = ColumnsWidth();
  if (clip) {
    // The list fills at least the clip view, so the area below the last row still paints the
    // background and receives clicks.
    h = std::max(h, clip->GetBounds().Height());
    w = std::max(w, clip->GetBounds().Width());
  }
  AKSize size{w, h};
  // Setting the size and tiling the scroll view may lead back here through
  // ResizeWithOldSuperviewSize; an unchanged size ends that round.
  if (size != GetFrame().size) {
    SetFrameSize(size);
    if (AKScrollView* scroll = GetEnclosingScrollView()) scroll->Tile();
  }
  if (header_) {
    header_->SetFrameSize({std::max(w, header_->GetFrame().Width()), kHeaderHeight});
    header_->SetNeedsDisplay(true);
  }
}

void AKOutlineView::RecycleRow(int row) {
  auto it = rowViews_.find(row);
  if (it == rowViews_.end()) return;
  // Held locally because the map entry goes first; the view has to survive until its cells are
  // taken out and it is pooled itself.
  AKRef<AKTableRowView> rv = it->second;
  rowViews_.erase(it);
  // A copy of the list, since removing a cell changes the row's subviews during the loop.
  std::vector<AKRef<AKView>> cells = rv->GetSubviews();
  for (AKRef<AKView>& cell : cells) {
    cell->RemoveFromSuperview();
    auto& pool = reuse_[cell->GetIdentifier()];
    // A view without an identifier could not be asked for again, so it is not pooled.
    if (!cell->GetIdentifier().empty() && pool.size() < kReuseLimit) pool.push_back(cell);
  }
  rv->RemoveFromSuperview();
  auto& pool = reuse_[rv->GetIdentifier()];
  if (!rv->GetIdentifier().empty() && pool.size() < kReuseLimit) pool.push_back(rv);
}

// Hands out the view pooled last, or null when none is left. It leaves the pool and still shows
// its previous row's content, so whoever asks for it has to fill it anew.
AKRef<AKView> AKOutlineView::MakeViewWithIdentifier(const std::string& identifier) {
  auto it = reuse_.find(identifier);
  if (it == reuse_.end() || it->second.empty()) return AKRef<AKView>();
  AKRef<AKView> v = it->second.back();
  it->second.pop_back();
  return v;
}

// Builds the row view and its cells from the source and places them in row coordinates. The caller
// checks that the row has no view yet, as a second one would replace the map entry while the first
// stayed a subview.
void AKOutlineView::MakeRow(int row) {
  if (!source_ || row < 0 || row >= int(rows_.size())) return;
  AKObject* item = rows_[size_t(row)].item;
  AKRef<AKTableRowView> rv = source_->RowViewForItem(this, item);
  if (!rv) rv = AKMake<AKTableRowView>();
  rv->SetOutlineView(this);
  AKRect r = RectOfRow(row);
  rv->SetFrame(r);
  rv->SetSelected(IsRowSelected(row));
  rv->SetEmphasized(IsEmphasized());
  // Recorded before the source is asked for cells, so that a lookup of this row from inside the
  // source finds the view instead of making another.
  rowViews_[row] = rv;
  AddSubview(rv.Get());
  const int level = rows_[size_t(row)].level;
  for (size_t c = 0; c < columns_.size(); ++c) {
    AKTableColumn* column = columns_[c].Get();
    if (column->hidden_) continue;
    // FrameOfCell answers in the list's coordinates; cells are subviews of the row, so the row's
    // origin is taken off.
    AKRect cell = FrameOfCell(int(c), row).Offset(-r.MinX(), -r.MinY());
    if (column == outlineColumn_ && indentsOutline_) {
      double indent = level * indentation_;
      if (source_->IsItemExpandable(this, item)) {
        AKRef<AKView> button = MakeViewWithIdentifier(kAKOutlineViewDisclosureButtonKey);
        if (!button) {
          auto b = AKMake<AKButton>(AKRect(0, 0, kDisclosureWidth, kDisclosureWidth));
          b->SetButtonType(kAKButtonTypeOnOff);
          b->SetBezelStyle(kAKBezelStyleDisclosure);
          b->SetIdentifier(kAKOutlineViewDisclosureButtonKey);
          button = b;
        }
        // A pooled button still has the state and action of its previous item, so both are set on
        // each use. The action holds a reference to the item, not a row number, and stays right
        // when rows shift.
        if (auto* b = dynamic_cast<AKButton*>(button.Get())) {
          b->SetState(IsItemExpanded(item) ? kAKOnState : kAKOffState);
          AKRef<AKObject> held(item);
          b->SetAction([this, held](AKControl*) {
            if (IsItemExpanded(held.Get())) CollapseItem(held.Get());
            else ExpandItem(held.Get());
          });
        }
        button->SetFrame(AKRect(cell.MinX() + indent, cell.MidY() - kDisclosureWidth / 2,
                                kDisclosureWidth, kDisclosureWidth));
        rv->AddSubview(button.Get());
      }
      // The button's room is reserved even for items that have none, so titles of one level line
      // up. At level 2 with an indentation of 10, the button starts at 20 and the cell at 36.
      indent += kDisclosureWidth;
      cell = AKRect(cell.MinX() + indent, cell.MinY(), std::max(0.0, cell.Width() - indent), cell.Height());
    }
    AKRef<AKView> view = source_->ViewForItem(this, column, item);
    if (!view) continue;
    // Stored for ViewAtColumnRow and ColumnForView, which identify a cell by this number.
    view->SetAssociatedValue(&kColumnKey, uint64_t(c));
    view->SetFrame(cell);
    rv->AddSubview(view.Get());
  }
  source_->DidAddRowView(this, rv.Get(), row);
}

// Both ends are inclusive. With no rows or nothing visible the answer is 0 and -1, a range that
// loops from first to last skip. The 0.001 keeps a row that merely touches the lower edge out:
// with a stride of 20 and an edge at 100, the last row is 4, not 5.
void AKOutlineView::GetVisibleRows(int* first, int* last) const {
  AKRect visible = GetVisibleRect();
  double stride = RowStride();
  int n = int(rows_.size());
  if (n == 0 || visible.IsEmpty()) {
    *first = 0;
    *last = -1;
    return;
  }
  *first = std::clamp(int(std::floor(visible.MinY() / stride)), 0, n - 1);
  *last = std::clamp(int(std::floor((visible.MaxY() - 0.001) / stride)), 0, n - 1);
}

void AKOutlineView::TileRows() {
  // Making rows calls the source and adds subviews, which may come back here; the flag turns that
  // inner call into nothing. While a batch of updates is open the rows stay as they are.
  if (tiling_ || updates_ > 0) return;
  tiling_ = true;
  AKRef<AKView> keep(this);
  int first, last;
  GetVisibleRows(&first, &last);
  if (dirtyRows_) {
    std::vector<int> all;
    // The row numbers are collected first because RecycleRow erases from the map being walked.
    for (auto& [row, view] : rowViews_) all.push_back(row);
    for (int row : all) RecycleRow(row);
    dirtyRows_ = false;
  }
  std::vector<int> gone;
  for (auto& [row, view] : rowViews_) {
    if (row < first || row > last) gone.push_back(row);
  }
  // Recycling comes before making, so rows scrolled out supply the views for those scrolled in.
  for (int row : gone) RecycleRow(row);
  for (int row = first; row <= last; ++row) {
    if (rowViews_.find(row) == rowViews_.end()) MakeRow(row);
  }
  tiling_ = false;
}

void AKOutlineView::TileRowsIfShown() {
  if (AKWindow* w = GetWindow(); w && w->IsVisible()) TileRows();
}

void AKOutlineView::ReloadData() {
  // Selection follows the items, not the row numbers.
  std::vector<AKRef<AKObject>> selectedItems;
  // The selected items are held by reference while the source is asked for the tree again, and
  // then looked up in the new rows. If C was selected in A, B, C and A has gone, the selection
  // moves from row 2 to row 1. Items no longer shown lose their selection, without a
  // SelectionDidChange call.
  for (size_t i = 0; i < rows_.size() && i < selected_.size(); ++i) {
    if (selected_[i]) selectedItems.emplace_back(rows_[i].item);
  }
  AKRef<AKObject> anchorItem(anchor_ >= 0 && anchor_ < int(rows_.size()) ? rows_[size_t(anchor_)].item : nullptr);
  AKRef<AKObject> lastItem(lastSelected_ >= 0 && lastSelected_ < int(rows_.size()) ? rows_[size_t(lastSelected_)].item : nullptr);
  std::vector<int> all;
  for (auto& [row, view] : rowViews_) all.push_back(row);
  // Done before Rebuild, since the map's row numbers belong to the old rows. New views come with
  // the next TileRows.
  for (int row : all) RecycleRow(row);
  Rebuild();
  selected_.assign(rows_.size(), 0);
  selectedCount_ = 0;
  for (AKRef<AKObject>& item : selectedItems) {
    auto it = rowOfItem_.find(item.Get());
    if (it == rowOfItem_.end()) continue;
    selected_[size_t(it->second)] = 1;
    ++selectedCount_;
  }
  auto rowOf = [&](const AKRef<AKObject>& item) {
    auto it = item ? rowOfItem_.find(item.Get()) : rowOfItem_.end();
    return it == rowOfItem_.end() ? -1 : it->second;
  };
  anchor_ = rowOf(anchorItem);
  lastSelected_ = rowOf(lastItem);
  if (lastSelected_ >= 0 && !selected_[size_t(lastSelected_)]) lastSelected_ = -1;
  UpdateFrame();
  SetNeedsDisplay(true);
}

void AKOutlineView::ReloadDataForRows(const std::vector<int>& rows, const std::vector<int>&) {
  // Only those rows: a batch changes one row's status many times a second, and redrawing the
  // whole list each time holds up the main loop.
  for (int row : rows) {
    // The row is made again when the list next tiles. The tree is not read here, so children added
    // or removed need ReloadData; a row without a view is left alone.
    RecycleRow(row);
    SetNeedsDisplayInRect(RectOfRow(row));
  }
}

void AKOutlineView::ReloadItem(AKObject* item) {
  int row = RowForItem(item);
  if (row >= 0) ReloadDataForRows({row}, {});
}

void AKOutlineView::EndUpdates() {
  if (updates_ > 0) --updates_;
  // The redraw tiles the rows that were held back while updates were open; nested batches wait for
  // the outermost end.
  if (updates_ == 0) SetNeedsDisplay(true);
}

AKObject* AKOutlineView::ItemAtRow(int row) const {
  return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].item : nullptr;
}

int AKOutlineView::RowForItem(const AKObject* item) const {
  auto it = item ? rowOfItem_.find(item) : rowOfItem_.end();
  return it == rowOfItem_.end() ? -1 : it->second;
}

bool AKOutlineView::IsItemExpanded(const AKObject* item) const {
  auto it = expanded_.find(item);
  return it != expanded_.end() && it->second;
}

// Marks the item first, then the children if asked. A newly expanded item reloads the list before
// ItemDidExpand, so the source already sees the new rows in that call; an item that was expanded
// before gets neither.
void AKOutlineView::ExpandItem(AKObject* item, bool children) {
  if (!item || !source_ || !source_->IsItemExpandable(this, item)) return;
  bool was = IsItemExpanded(item);
  expanded_[item] = true;
  if (children) {
    int n = source_->NumberOfChildrenOfItem(this, item);
    for (int i = 0; i < n; ++i) ExpandItem(source_->ChildOfItem(this, i, item), true);
  }
  if (!was) {
    ReloadData();
    source_->ItemDidExpand(this, item);
  }
}

void AKOutlineView::CollapseItem(AKObject* item, bool children) {
  if (!item || !IsItemExpanded(item)) return;
  // The mark is set to false for this item alone unless children is set. Expanded descendants keep
  // theirs, so expanding the item again shows them open as they were.
  expanded_[item] = false;
  if (children && source_) {
    int n = source_->NumberOfChildrenOfItem(this, item);
    for (int i = 0; i < n; ++i) CollapseItem(source_->ChildOfItem(this, i, item), true);
  }
  ReloadData();
  if (source_) source_->ItemDidCollapse(this, item);
}

// ---- selection

bool AKOutlineView::IsRowSelected(int row) const {
  return row >= 0 && size_t(row) < selected_.size() && selected_[size_t(row)];
}

std::vector<int> AKOutlineView::GetSelectedRows() const {
  std::vector<int> out;
  for (size_t i = 0; i < selected_.size(); ++i) {
    if (selected_[i]) out.push_back(int(i));
  }
  return out;
}

int AKOutlineView::GetSelectedRow() const {
  if (selectedCount_ == 0) return -1;
  // The row selected last wins while it is still selected; otherwise the topmost selected row
  // stands in.
  if (lastSelected_ >= 0 && IsRowSelected(lastSelected_)) return lastSelected_;
  for (size_t i = 0; i < selected_.size(); ++i) {
    if (selected_[i]) return int(i);
  }
  return -1;
}

void AKOutlineView::SelectionChanged(bool notify) {
  // Rows without a view need nothing here, as MakeRow reads the selection when it makes them.
  for (auto& [row, view] : rowViews_) view->SetSelected(IsRowSelected(row));
  SetNeedsDisplay(true);
  if (notify && source_) source_->SelectionDidChange(this);
}

// Rows out of range are skipped. Without multiple selection each valid row clears the one before,
// so passing 1 and 4 leaves just 4 selected. The source is told only if the flags differ from the
// state before the call.
void AKOutlineView::SelectRows(const std::vector<int>& rows, bool extend) {
  std::vector<uint8_t> before = selected_;
  selected_.resize(rows_.size(), 0);
  if (!extend) std::fill(selected_.begin(), selected_.end(), 0);
  for (int row : rows) {
    if (row < 0 || row >= int(rows_.size())) continue;
    if (!multiple_) std::fill(selected_.begin(), selected_.end(), 0);
    selected_[size_t(row)] = 1;
    lastSelected_ = row;
  }
  selectedCount_ = int(std::count(selected_.begin(), selected_.end(), uint8_t(1)));
  if (!rows.empty()) anchor_ = rows.back();
  if (selected_ != before) SelectionChanged(true);
}

void AKOutlineView::DeselectRow(int row) {
  if (!IsRowSelected(row)) return;
  selected_[size_t(row)] = 0;
  --selectedCount_;
  SelectionChanged(true);
}

void AKOutlineView::DeselectAll() {
  if (selectedCount_ == 0) return;
  std::fill(selected_.begin(), selected_.end(), 0);
  selectedCount_ = 0;
  lastSelected_ = -1;
  SelectionChanged(true);
}

void AKOutlineView::SelectAll() {
  if (!multiple_ || rows_.empty()) return;
  if (selectedCount_ == int(rows_.size())) return;
  selected_.assign(rows_.size(), 1);
  selectedCount_ = int(rows_.size());
  SelectionChanged(true);
}

void AKOutlineView::SetSortDescriptors(const std::vector<AKSortDescriptor>& descriptors) {
  std::vector<AKSortDescriptor> old = sort_;
  sort_ = descriptors;
  if (header_) header_->SetNeedsDisplay(true);
  // The list does not reorder rows itself: the source gets the previous descriptors and has to
  // sort its items and reload.
  if (source_) source_->SortDescriptorsDidChange(this, old);
}

void AKOutlineView::ClickedHeaderOfColumn(int column) {
  if (column < 0 || column >= int(columns_.size())) return;
  const AKSortDescriptor* proto = columns_[size_t(column)]->GetSortDescriptorPrototype();
  if (!proto) return;
  AKSortDescriptor first = *proto;
  // A click on the column that already sorts first turns its direction; another column starts with
  // its prototype. The old descriptors follow as tie breakers, without a second one of the same
  // key: from name, size a click on size gives size, name, and another click gives size reversed,
  // name.
  if (!sort_.empty() && sort_[0].key == proto->key) first = sort_[0].Reversed();
  std::vector<AKSortDescriptor> next{first};
  for (const AKSortDescriptor& d : sort_) {
    if (d.key != first.key) next.push_back(d);
  }
  SetSortDescriptors(next);
}

// ---- geometry

AKRect AKOutlineView::RectOfRow(int row) const {
  if (row < 0 || row >= int(rows_.size())) return AKRect();
  return AKRect(0, row * RowStride(), std::max(GetBounds().Width(), ColumnsWidth()), RowStride());
}

// Hidden columns take no room and have an empty rectangle, which is also the answer for an index
// out of range. The rectangle includes the spacing; FrameOfCell takes it off again.
AKRect AKOutlineView::RectOfColumn(int column) const {
  double x = 0;
  for (int i = 0; i < int(columns_.size()); ++i) {
    const AKTableColumn& c = *columns_[size_t(i)];
    if (c.hidden_) continue;
    if (i == column) return AKRect(x, 0, c.width_ + spacing_.width, GetBounds().Height());
    x += c.width_ + spacing_.width;
  }
  return AKRect();
}

AKRect AKOutlineView::FrameOfCell(int column, int row) const {
  AKRect c = RectOfColumn(column), r = RectOfRow(row);
  if (c.IsEmpty() || r.IsEmpty()) return AKRect();
  // Half the spacing lies on each side: a column 100 wide with a spacing of 4 occupies 104, and
  // its cell starts 2 points in and is 100 wide.
  return AKRect(c.MinX() + spacing_.width / 2, r.MinY() + spacing_.height / 2,
                c.Width() - spacing_.width, rowHeight_);
}

int AKOutlineView::RowAtPoint(const AKPoint& p) const {
  if (p.y < 0 || p.x < 0) return -1;
  int row = int(std::floor(p.y / RowStride()));
  return row < int(rows_.size()) ? row : -1;
}

int AKOutlineView::ColumnAtPoint(const AKPoint& p) const {
  for (int i = 0; i < int(columns_.size()); ++i) {
    // The fixed y lies just inside the column's top, so only x decides.
    if (!columns_[size_t(i)]->hidden_ && RectOfColumn(i).ContainsPoint({p.x, 0.5})) return i;
  }
  return -1;
}

void AKOutlineView::ScrollRowToVisible(int row) {
  if (row < 0 || row >= int(rows_.size())) return;
  AKRect r = RectOfRow(row);
  // A strip one point wide at the present left edge, so that scrolling to the row does not move
  // the list sideways.
  ScrollRectToVisible(AKRect(GetVisibleRect().MinX(), r.MinY(), 1, r.Height()));
}

// ---- views

AKTableRowView* AKOutlineView::RowViewAtRow(int row, bool make) {
  auto it = rowViews_.find(row);
  if (it != rowViews_.end()) return it->second.Get();
  if (!make || row < 0 || row >= int(rows_.size())) return nullptr;
  MakeRow(row);
  it = rowViews_.find(row);
  return it != rowViews_.end() ? it->second.Get() : nullptr;
}

AKView* AKOutlineView::ViewAtColumnRow(int column, int row, bool make) {
  AKTableRowView* rv = RowViewAtRow(row, make);
  if (!rv) return nullptr;
  for (const AKRef<AKView>& cell : rv->GetSubviews()) {
    // The button carries no column number and would read as 0, the first column.
    if (cell->GetIdentifier() == kAKOutlineViewDisclosureButtonKey) continue;
    if (int(cell->GetAssociatedValue(&kColumnKey)) == column) return cell.Get();
  }
  return nullptr;
}

// Climbs from the view to the direct subview of the list and finds that row view in the map; a
// view outside the list gives -1.
int AKOutlineView::RowForView(const AKView* view) const {
  for (const AKView* v = view; v && v != this; v = v->GetSuperview()) {
    if (v->GetSuperview() != this) continue;
    for (const auto& [row, rv] : rowViews_) {
      if (rv.Get() == v) return row;
    }
  }
  return -1;
}

int AKOutlineView::ColumnForView(const AKView* view) const {
  for (const AKView* v = view; v && v != this; v = v->GetSuperview()) {
    // Stops at the ancestor that sits directly in a row view. The disclosure button belongs to no
    // column, so it and views inside it end with -1.
    if (dynamic_cast<const AKTableRowView*>(v->GetSuperview()) &&
        v->GetIdentifier() != kAKOutlineViewDisclosureButtonKey) {
      return int(v->GetAssociatedValue(&kColumnKey));
    }
  }
  return -1;
}

void AKOutlineView::EditColumnRow(int column, int row, bool select) {
  AKView* cell = ViewAtColumnRow(column, row, true);
  AKTextField* field = dynamic_cast<AKTextField*>(cell);
  if (!field) {
    // The cell may be a text field itself or a cell view that holds one; any other cell is not
    // edited.
    if (auto* cv = dynamic_cast<AKTableCellView*>(cell)) field = cv->GetTextField();
  }
  if (!field || !GetWindow()) return;
  field->SetEditable(true);
  GetWindow()->MakeFirstResponder(field);
  // The current editor is asked for after the field became first responder, and may be null.
  if (select && field->GetCurrentEditor()) field->GetCurrentEditor()->SelectAll();
}

// ---- behaviour

bool AKOutlineView::IsEmphasized() const {
  AKWindow* w = GetWindow();
  if (!w || !w->IsKeyWindow()) return false;
  auto* first = dynamic_cast<AKView*>(w->GetFirstResponder());
  return first && (first == this || first->IsDescendantOf(this));
}

void AKOutlineView::SetBackgroundColor(const AKColor& color) {
  background_ = color;
  SetNeedsDisplay(true);
}

bool AKOutlineView::BecomeFirstResponder() {
  for (auto& [row, view] : rowViews_) view->SetEmphasized(true);
  return true;
}

bool AKOutlineView::ResignFirstResponder() {
  for (auto& [row, view] : rowViews_) view->SetEmphasized(false);
  return true;
}

// A drag needs a pasteboard writer for each of the rows; one row without a writer stops the whole
// drag. The writers are requested again when the drag starts.
bool AKOutlineView::CanDragRows(const std::vector<int>& rows, const AKPoint&) {
  if (!source_ || rows.empty()) return false;
  for (int row : rows) {
    if (!source_->PasteboardWriterForItem(this, ItemAtRow(row))) return false;
  }
  return true;
}

void AKOutlineView::MoveSelection(int row, bool extend) {
  int n = int(rows_.size());
  if (n == 0) return;
  row = std::clamp(row, 0, n - 1);
  if (extend && multiple_ && anchor_ >= 0) {
    int a = std::min(anchor_, row), b = std::max(anchor_, row);
    std::vector<int> range;
    for (int r = a; r <= b; ++r) range.push_back(r);
    // SelectRows sets anchor_ and lastSelected_ to the range's lower end, so both are put right
    // afterwards. Extending from anchor 5 up to row 2 selects 2 to 5, keeps the anchor at 5 and
    // leaves 2 as the row the next arrow key moves from.
    int keep = anchor_;
    SelectRows(range, false);
    anchor_ = keep;
    lastSelected_ = row;
  } else {
    SelectRows({row}, false);
  }
  ScrollRowToVisible(row);
}

void AKOutlineView::MouseDown(AKEvent* e) {
  if (!enabled_) return;
  AKRef<AKView> keep(this);
  // Takes the focus unless the list or a view inside it already has it.
  if (AKWindow* w = GetWindow(); w && w->GetFirstResponder() != this &&
                                  !(dynamic_cast<AKView*>(w->GetFirstResponder()) &&
                                    static_cast<AKView*>(w->GetFirstResponder())->IsDescendantOf(this))) {
    w->MakeFirstResponder(this);
  }
  // The rows must match the present scroll position before the hit test below looks for a control.
  TileRows();
  AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  int row = RowAtPoint(p);
  clickedRow_ = row;
  clickedColumn_ = ColumnAtPoint(p);
  const uint64_t m = e->modifierFlags;
  const bool command = m & kAKEventModifierCommand;
  const bool shift = m & kAKEventModifierShift;
  if (row < 0) {
    if (emptySelection_ && !command && !shift) DeselectAll();
    return;
  }
  const bool wasSelected = IsRowSelected(row);
  // A control in the cell (a check box, a pop-up, a field being edited) takes the click.
  AKView* hit = nullptr;
  // The base class's hit test is called by name because this class's own answers the list itself
  // for most points. It takes the point in the superview's coordinates.
  if (AKView* sub = AKView::HitTest(GetSuperview() ? GetSuperview()->ConvertPointFromView(e->locationInWindow, nullptr)
                                                   : e->locationInWindow)) {
    if (sub != this) hit = sub;
  }
  auto* control = dynamic_cast<AKControl*>(hit);
  auto* field = dynamic_cast<AKTextField*>(hit);
  // A text field that is not editable is mere label text, so a press on it counts as a press on
  // the row.
  bool forwards = !ignoreCellControls_ && control && control->IsEnabled() && (!field || field->IsEditable());
  if (command && multiple_) {
    if (wasSelected) DeselectRow(row);
    else SelectRows({row}, true);
  } else if (shift && multiple_ && anchor_ >= 0) {
    MoveSelection(row, true);
  } else if (!wasSelected || selectedCount_ > 1 || !forwards) {
    // A single press on a selected row that can be dragged leaves the selection alone for now, so
    // that several rows can be dragged together. If the button comes up without a drag, the loop
    // below narrows the selection to this row.
    if (!(wasSelected && e->clickCount == 1 && CanDragRows(GetSelectedRows(), p))) SelectRows({row}, false);
  }
  if (forwards && !command && !shift) {
    control->MouseDown(e);
    return;
  }
  if (e->clickCount == 2 && doubleAction_) {
    doubleAction_(this);
    return;
  }
  // A press that moves becomes a drag of the selected rows; else a click selects the row.
  AKApplication* app = AKApplication::GetShared();
  const uint64_t mask = AKEventMaskFromType(kAKEventLeftMouseDragged) | AKEventMaskFromType(kAKEventLeftMouseUp);
  bool extended = false;
  for (;;) {
    AKRef<AKEvent> next = app->NextEventMatchingMask(mask, AKApplication::kForever, kAKRunLoopEventTrackingMode, true);
    if (!next || next->type == kAKEventLeftMouseUp) {
      // A click on a row of a larger selection keeps only that row; a press dragged over more
      // rows keeps the rows it went over.
      if (wasSelected && selectedCount_ > 1 && !command && !shift && !extended) SelectRows({row}, false);
      return;
    }
    AKPoint q = ConvertPointFromView(next->locationInWindow, nullptr);
    // Movement under 4 points, horizontal and vertical added, is still a click: 2 and 1 is not
    // enough, 2 and 2 is.
    if (std::fabs(q.x - p.x) + std::fabs(q.y - p.y) < 4) continue;
    std::vector<int> rows = GetSelectedRows();
    // A command click may just have deselected the pressed row; then that row is dragged alone.
    if (!IsRowSelected(row)) rows = {row};
    if (!CanDragRows(rows, p)) {
      // No drag: the press extends the selection as it moves.
      if (multiple_ && !command) {
        int r = RowAtPoint(q);
        if (r >= 0) {
          int a = std::min(row, r), b = std::max(row, r);
          std::vector<int> range;
          for (int k = a; k <= b; ++k) range.push_back(k);
          SelectRows(range, false);
          // SelectRows put the anchor at the range's lower end; the range has to keep growing from
          // the pressed row.
          anchor_ = row;
          extended = true;
        }
      }
      continue;
    }
    auto pasteboard = AKMake<AKDraggingPasteboard>();
    std::vector<AKObject*> items;
    for (int r : rows) {
      items.push_back(ItemAtRow(r));
      pasteboard->items.push_back(source_->PasteboardWriterForItem(this, ItemAtRow(r)));
    }
    AKPoint screen = next->LocationOnScreen();
    AKRef<AKDraggingSession> session = AKMakeDraggingSession(this, pasteboard.Get(), this);
    source_->DraggingSessionWillBegin(this, session.Get(), screen, items);
    AKRunDraggingSession(session.Get(), next.Get());
    return;
  }
}

// Handles the press as one on the row even over a control in a cell. The former flag is put back,
// not cleared, so that nested calls keep the outer setting.
void AKOutlineView::RowMouseDown(AKEvent* e) {
  AKRef<AKView> keep(this);
  const bool was = ignoreCellControls_;
  ignoreCellControls_ = true;
  MouseDown(e);
  ignoreCellControls_ = was;
}

void AKOutlineView::DraggingSessionMovedToPoint(AKObject* session, AKPoint screen) {
  if (source_) source_->DraggingSessionMoved(this, static_cast<AKDraggingSession*>(session), screen);
}

void AKOutlineView::DraggingSessionEndedAtPoint(AKObject* session, AKPoint screen, unsigned op) {
  if (source_) source_->DraggingSessionEnded(this, static_cast<AKDraggingSession*>(session), screen, op);
}

void AKOutlineView::KeyDown(AKEvent* e) {
  const bool shift = e->modifierFlags & kAKEventModifierShift;
  const bool command = e->modifierFlags & kAKEventModifierCommand;
  int n = int(rows_.size());
  // The arrows continue from the row selected last, which after a shift move is the moving end of
  // the range and not the anchor.
  int current = anchor_ >= 0 && lastSelected_ >= 0 ? lastSelected_ : GetSelectedRow();
  double stride = RowStride();
  // One row fewer than fit, so a row of the old page stays in view, and at least 1: a height of
  // 200 with a stride of 20 moves by 9.
  int page = std::max(1, int(GetVisibleRect().Height() / stride) - 1);
  if (TypeSelect(e)) return;
  // Any other key ends what was typed: the next character starts a search of its own.
  typed_.clear();
  // The keys move the selection as the desktop's lists move theirs: Home, End and the page keys
  // take it along, not only the view.
  switch (e->keyCode) {
    // With nothing selected, Down starts at the first row and Up at the last. MoveSelection clamps
    // the row, so the ends need no check here, and does nothing in an empty list.
    case kAKKeyDownArrow: MoveSelection(current < 0 ? 0 : current + 1, shift); return;
    case kAKKeyUpArrow: MoveSelection(current < 0 ? n - 1 : current - 1, shift); return;
    case kAKKeyPageDown: MoveSelection(std::max(current, 0) + page, shift); return;
    case kAKKeyPageUp: MoveSelection(std::max(current, 0) - page, shift); return;
    case kAKKeyHome: MoveSelection(0, shift); return;
    case kAKKeyEnd: MoveSelection(n - 1, shift); return;
    case kAKKeyRightArrow:
      if (current >= 0) ExpandItem(ItemAtRow(current));
      return;
    case kAKKeyLeftArrow:
      if (current >= 0) CollapseItem(ItemAtRow(current));
      return;
    default: break;
  }
  if (command && e->charactersIgnoringModifiers == "a") {
    SelectAll();
    return;
  }
  AKControl::KeyDown(e);
}

namespace {

// How long after the last character typed the next one still extends the text searched.
constexpr double kTypeSelectPause = 1.0;

// Folded text compares without regard to case. The input has to be valid UTF-8, and GLib's buffer
// is freed after the copy.
std::string Folded(const std::string& text) {
  gchar* folded = g_utf8_casefold(text.c_str(), -1);
  std::string out = folded ? folded : "";
  g_free(folded);
  return out;
}

}  // namespace

bool AKOutlineView::IsTypingToSelect(double timestamp) const {
  // A timestamp earlier than the last typed character does not continue the search; exactly one
  // second after it still does.
  return typeSelect_ && !typed_.empty() && timestamp >= typedAt_ &&
         timestamp - typedAt_ <= kTypeSelectPause;
}

// Returns true when the key was taken as typed text, even if no row matches, and false when
// KeyDown should go on with it. Keys with command, control or option are left to others.
bool AKOutlineView::TypeSelect(AKEvent* e) {
  if (!typeSelect_ || rows_.empty() || e->characters.empty()) return false;
  if (e->modifierFlags &
      (kAKEventModifierCommand | kAKEventModifierControl | kAKEventModifierOption))
    return false;
  if (!g_utf8_validate(e->characters.data(), gssize(e->characters.size()), nullptr)) return false;
  const gunichar c = g_utf8_get_char(e->characters.c_str());
  // Function keys carry characters of the private-use area; control characters are no text.
  if (!g_unichar_isprint(c) || (c >= 0xF700 && c <= 0xF8FF)) return false;
  if (!IsTypingToSelect(e->timestamp)) typed_.clear();
  // A space starts no search (it is the key of the selected row), but it is part of a name typed.
  if (typed_.empty() && c == ' ') return false;
  typed_ += e->characters;
  typedAt_ = e->timestamp;
  // The whole typed text is searched from the first row each time: "d" and then "o" within the
  // pause looks for "do". Typing one letter twice therefore looks for the doubled letter, not for
  // the next match.
  const std::string wanted = Folded(typed_);
  for (int row = 0; row < int(rows_.size()); ++row) {
    for (int column = 0; column < GetNumberOfColumns(); ++column) {
      const std::string text = TextOfCell(column, row);
      if (text.empty()) continue;
      if (Folded(text).compare(0, wanted.size(), wanted) == 0) {
        MoveSelection(row, false);
        return true;
      }
      // A row is judged by its first column that has text; later columns are not tried.
      break;
    }
  }
  // Nothing begins so: the selection stays, and the key was still taken as typed.
  return true;
}

namespace {

// Looks for the cell's text in order: a cell view's text field, a text field, a button's title,
// and then the subviews, depth first, until one has text.
std::string CellText(const AKView* cell) {
  if (!cell) return {};
  if (auto* c = dynamic_cast<const AKTableCellView*>(cell); c && c->GetTextField())
    return c->GetTextField()->GetStringValue();
  if (auto* f = dynamic_cast<const AKTextField*>(cell)) return f->GetStringValue();
  if (auto* b = dynamic_cast<const AKButton*>(cell)) return b->GetTitle();
  for (const AKRef<AKView>& sub : cell->GetSubviews()) {
    std::string text = CellText(sub.Get());
    if (!text.empty()) return text;
  }
  return {};
}

}  // namespace

std::string AKOutlineView::TextOfCell(int column, int row) const {
  if (row < 0 || row >= GetNumberOfRows() || column < 0 || column >= GetNumberOfColumns())
    return {};
  auto* self = const_cast<AKOutlineView*>(this);
  if (AKView* shown = self->ViewAtColumnRow(column, row, false)) return CellText(shown);
  if (!source_) return {};
  // A row without a view has no cell to read, so the source makes one just for its text. It is
  // added neither to a row nor to the pool, and a search through a long list makes many of these.
  AKRef<AKView> made = source_->ViewForItem(self, columns_[size_t(column)].Get(), ItemAtRow(row));
  return CellText(made.Get());
}

// ---- drawing and hit testing

void AKOutlineView::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  cairo_t* cr = context.GetCairo();
  AKSetSourceColor(cr, AKThemeBackgroundColor(background_, true));
  cairo_rectangle(cr, dirty.MinX(), dirty.MinY(), dirty.Width(), dirty.Height());
  cairo_fill(cr);
  // Rows are made as part of drawing, so methods such as ReloadData need only ask for a redraw to
  // get them back.
  TileRows();
}

// Answers the list for points over its rows, so that MouseDown decides between selection, drag and
// the cell's control. The exception is a text field being edited, or a view inside it, which gets
// the press directly to place the caret or select text.
AKView* AKOutlineView::HitTest(const AKPoint& pointInSuperview) {
  TileRows();
  AKView* hit = AKControl::HitTest(pointInSuperview);
  if (!hit) return nullptr;
  // Cells take their own clicks only when they are controls that act on them.
  if (hit == this) return this;
  if (auto* control = dynamic_cast<AKControl*>(hit); control && control->AcceptsFirstResponder() &&
      dynamic_cast<AKTextField*>(hit) && static_cast<AKTextField*>(hit)->IsEditing()) {
    return hit;
  }
  for (AKView* v = hit; v && v != this; v = v->GetSuperview()) {
    if (auto* f = dynamic_cast<AKTextField*>(v); f && f->IsEditing()) return hit;
  }
  return this;
}

void AKOutlineView::ViewDidMoveToSuperview() {
  if (AKScrollView* scroll = GetEnclosingScrollView()) {
    // A list that merely lies somewhere inside a scroll view, and is not its document, does not
    // put its header there.
    if (scroll->GetDocumentView() == this) scroll->SetHeaderView(header_.Get());
  }
  UpdateFrame();
}

void AKOutlineView::ResizeWithOldSuperviewSize(const AKSize&) { UpdateFrame(); }

void AKOutlineView::FrameDidChange(const AKRect& old) {
  // Row and cell frames are set when a row is made, so a new width means making the rows again; a
  // change of height alone does not.
  if (old.Width() != GetFrame().Width()) dirtyRows_ = true;
  if (header_) header_->SetFrameSize({GetFrame().Width(), kHeaderHeight});
}

// ---- header view

int AKTableHeaderView::ColumnAtPoint(const AKPoint& p) const {
  if (!table_) return -1;
  for (int i = 0; i < table_->GetNumberOfColumns(); ++i) {
    if (table_->GetTableColumns()[size_t(i)]->IsHidden()) continue;
    AKRect r = table_->RectOfColumn(i);
    // The right edge is excluded, so a point on the border of two columns belongs to the right
    // one.
    if (p.x >= r.MinX() && p.x < r.MaxX()) return i;
  }
  return -1;
}

void AKTableHeaderView::MouseDown(AKEvent* e) {
  if (!table_) return;
  AKRef<AKView> keep(this);
  AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  // Near a column's right edge the press resizes the column.
  for (int i = 0; i < table_->GetNumberOfColumns(); ++i) {
    AKTableColumn* c = table_->GetTableColumns()[size_t(i)].Get();
    if (c->IsHidden() || !(c->GetResizingMask() & kAKTableColumnUserResizingMask)) continue;
    AKRect r = table_->RectOfColumn(i);
    // The press may be up to 3 points to either side of the edge. The first column that fits wins,
    // so at a border the left one is resized.
    if (std::fabs(p.x - r.MaxX()) <= 3) {
      double start = c->GetWidth();
      AKControl::TrackMouse(e, [&](AKEvent* ev) {
        AKPoint q = ConvertPointFromView(ev->locationInWindow, nullptr);
        if (!table_) return;
        // Computed from the width at the press and the whole distance moved, so clamping leaves no
        // error behind: from 100 with a minimum of 90, moving 20 left gives 90, and coming back to
        // 5 left gives 95.
        c->SetWidth(start + q.x - p.x);
        table_->ReloadData();
        SetNeedsDisplay(true);
      });
      return;
    }
  }
  int column = ColumnAtPoint(p);
  AKRef<AKEvent> up = AKControl::TrackMouse(e, [](AKEvent*) {});
  // The tracking runs events, during which the table may have gone and cleared table_.
  if (!up || !table_) return;
  AKPoint q = ConvertPointFromView(up->locationInWindow, nullptr);
  // The button has to come up over the column it was pressed on. Outside the columns both answers
  // are -1, which ClickedHeaderOfColumn ignores.
  if (ColumnAtPoint(q) == column) table_->ClickedHeaderOfColumn(column);
}

void AKTableHeaderView::DrawRect(AKGraphicsContext& context, const AKRect&) {
  cairo_t* cr = context.GetCairo();
  const bool dark = EffectiveAppearanceIsDark();
  if (AKThemePainter* painter = AKGetThemePainter()) {
    // Painted across the full width first, so the part right of the last column looks like header
    // too.
    painter->DrawPart(cr, AKThemePart::kHeader, GetBounds(), 0);
  } else {
    AKSetSourceColor(cr, dark ? AKColor::Grey(0.19) : AKColor::Grey(0.96));
    cairo_rectangle(cr, 0, 0, GetBounds().Width(), GetBounds().Height());
    cairo_fill(cr);
  }
  if (!table_) return;
  const std::vector<AKSortDescriptor>& sort = table_->GetSortDescriptors();
  for (int i = 0; i < table_->GetNumberOfColumns(); ++i) {
    AKTableColumn* c = table_->GetTableColumns()[size_t(i)].Get();
    if (c->IsHidden()) continue;
    AKRect r = table_->RectOfColumn(i);
    r = AKRect(r.MinX(), 0, r.Width(), GetBounds().Height());
    int indicator = 0;
    // The arrow shows for the first descriptor only, and only if its key equals the column's
    // identifier.
    if (!sort.empty() && sort[0].key == c->GetIdentifier()) indicator = sort[0].ascending ? 1 : 2;
    c->GetHeaderCell()->Draw(cr, r, this, indicator);
  }
}
