// The framework's list view: rows of cells in data columns over the view model's outline view,
// and its optional cell controls (a check-box column, drop-down cells, editable texts) with the
// handlers that hear of drags, hovering, drop-down choices and edits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/settings/LSettings.h"
#include "base/strings/LClassicLocale.h"
#include "gui/framework/LIconList.h"
#include "gui/framework/LListViewHandlers.h"
#include "gui/framework/LWindow.h"
#include "graphics/LGuiCocoaImage.h"
#include "platform/appkit/AKImage.h"
#include "platform/appkit/AKSimpleControls.h"
#include "gui/cocoa/LCocoaControls.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKWindow.h"
#include "base/settings/QVSettingKeys.h"

// Keeps the rows of a list as reference-counted objects and serves them to its outline view as a
// flat tree, building or refilling a cell view whenever one is asked for. A row's texts are
// indexed by data column, the number kept in a column's identifier, so moving columns on screen
// leaves the row data alone. Changes to the rows go to the row vector first and then reload the
// outline; adding and inserting inside a batch put that reload off. Clicks, choices, edits, drags
// and hovering come back from the cells and the outline view, and go on as window commands or
// calls to an attached handler. List and handlers point at each other with plain pointers, so
// whichever is destroyed first clears the other's side.
const char* const LCocoaListViewImpl::kCheckboxColumnID = "LV_CHECKBOX_COLUMN";
// Serves as both the type and the data of a dragged row's pasteboard item.
const char* const LCocoaListViewImpl::kRowPasteboardType = "com.ostrelsoftware.LCocoaListViewRowModel";

namespace {

// A list's pictures are drawn at 16 x 16 points; null for an image that did not load.
AKRef<AKImage> ListImage(const LGuiCocoaImage& image) {
  // The size is asked for only to learn whether the image loaded; the result is 16 x 16 whatever
  // the picture measures.
  int w = 0, h = 0;
  if (!image.GetSize(&w, &h)) return {};
  return AKMake<AKImage>(image.GetSurface(), AKSize{16, 16});
}

// "ColumnWidth<number>", the columns numbered from 1.
std::string ColumnWidthKey(int number) { return ListColumnKeys::kWidth.prefix + std::to_string(number); }

// Only the address of this byte matters, as the key under which ViewForItem stores the cell and
// MenuWillOpen finds it again.
const char kMenuCellKey = 0;  // a drop-down cell's menu → the cell (not retained)
// Cells are reused by these identifiers, so a bare text field and an icon-with-text cell need
// different ones.
const char* const kTextCellID = "cell";
const char* const kImageCellID = "imagecell";

// The icon of a cell: the row takes the clicks on it.
class CellImageView : public AKImageView {
 public:
  using AKImageView::AKImageView;
  // Returning null lets the hit fall through to what lies behind. The background picture is of
  // this class too, so rows under it can still be clicked.
  AKView* HitTest(const AKPoint&) override { return nullptr; }
};

// A cell of an icon and a text.
class ImageCell : public AKTableCellView {
 public:
  using AKTableCellView::AKTableCellView;
};

// The one row drag of the process: its handler, session and list.
struct ListDrag {
  // Compared with the list's present handler when the drag ends, before it is used, because the
  // handler may have gone in the meantime.
  LListViewDragHandler* handler = nullptr;
  AKRef<AKDraggingSession> session;
  // Not retained: the list's destructor resets the whole record if it still names that list.
  LCocoaListViewImpl* list = nullptr;
};
// Assigning an empty ListDrag to the result ends the record and lets go of the session.
ListDrag& CurrentListDrag() {
  static ListDrag drag;
  return drag;
}

// The text of a cell: begin and end of editing go to the list; Escape puts the text back
// without a report.
class ListCellField : public AKTextField {
 public:
  ListCellField() : AKTextField(AKRect()) {}
  LCocoaListViewImpl* list = nullptr;  // not retained: the list holds its cells

 protected:
  void TextDidBeginEditing() override {
    if (list) list->CellEditingBegan();
  }
  void TextDidEndEditing(int movement) override {
    // The list's edit handler may reload the list and so drop this cell while the method is still
    // running.
    AKRef<AKView> keep(this);
    // While an editor is attached the newest text is in it; otherwise the field's own value is the
    // text to report.
    const std::string text = IsEditing() ? GetCurrentEditor()->GetString() : GetStringValue();
    if (list) list->CellEditingEnded(text);
    // Return ends the editing of a cell (a plain field keeps its editor).
    if (movement == kAKTextMovementReturn && IsEditing() && list) {
      EndEditing(true);
      // The list takes the focus back, so that the keyboard works on the rows again.
      if (AKWindow* w = GetWindow()) w->MakeFirstResponder(list);
    }
  }
  bool DoCommandBySelector(const std::string& selector) override {
    // False hands the command back to the usual handling: only Escape during an edit is taken
    // here.
    if (selector != "cancelOperation:" || !IsEditing()) return false;
    AKRef<AKView> keep(this);
    AbortEditing();
    if (AKWindow* w = GetWindow(); w && list) w->MakeFirstResponder(list);
    return true;
  }
};

}  // namespace

// The menu of every drop-down cell of a list reports its opening and closing here.
class LCocoaListViewImpl::PullDownMenuDelegate : public AKMenuDelegate {
 public:
  explicit PullDownMenuDelegate(LCocoaListViewImpl* list) : list_(list) {}

  // Refills the menu each time it opens. The handler's items replace the old ones, and the text
  // shown before is then selected again, so that opening a menu does not by itself change the
  // cell.
  void MenuWillOpen(AKMenu* menu) override {
    // Null when no cell was stored with the menu; the check below then leaves the menu as it is.
    auto* cell = reinterpret_cast<LCocoaPullDownListImpl*>(menu->GetAssociatedValue(&kMenuCellKey));
    // Editing elsewhere in the window ends before the menu shows.
    if (AKWindow* w = list_->GetWindow(); w && dynamic_cast<AKTextView*>(w->GetFirstResponder())) {
      // Giving the list the focus makes the text view resign, which ends its edit.
      w->MakeFirstResponder(list_);
    }
    LListViewDropDownHandler* handler = list_->dropDownHandler_;
    if (!handler || !cell) return;
    // The handler may reload the list while it fills the menu, and the cell is still needed
    // afterwards.
    AKRef<AKView> keep(cell);
    // Must be set before FillDropDown: the handler adds its items through AddDropDownItem, which
    // works on this cell.
    list_->openedPDL_ = cell;
    const int row = list_->RowForView(cell);
    const int column = list_->DataColumnForView(cell);
    // Read before the items are removed, since the title goes with them.
    const std::string title = cell->GetTitleOfSelectedItem();
    cell->RemoveAllItems();
    handler->FillDropDown(int(list_->GetTag()), column, row);
    if (title.empty()) return;
    for (int i = 0; i < cell->GetNumberOfItems(); ++i) {
      if (cell->GetItemAtIndex(i)->GetTitle() == title) {
        cell->SelectItemAtIndex(i);
        return;
      }
    }
    // The handler did not offer the old text, so it is added at the end. A cell showing "Low"
    // whose handler adds "High" and "Mid" gets "Low" as its third item, selected.
    cell->SetCurSel(cell->AddItem(title.c_str()));
  }
  void MenuDidClose(AKMenu*) override {
    if (list_->dropDownHandler_) list_->openedPDL_ = nullptr;
  }

 private:
  // Not retained: the list owns this delegate and so outlives it.
  LCocoaListViewImpl* list_;
};

// ---- cell buttons

LCocoaListViewCheckButton::LCocoaListViewCheckButton(const AKRect& frame, LWindow* window)
    : LCocoaButtonImpl(frame, window) {
  SetTypeCheckBox();
  SetTitle("");
  // A click has to go through the list, which copies the new state into the row; the button's own
  // state is lost when the cell is reused.
  SetAction([this](AKControl*) { HandleCheckboxClick(); });
}

void LCocoaListViewCheckButton::HandleCheckboxClick() {
  if (listViewManager) listViewManager->CheckButtonClicked(this);
}

// Runs its own event loop from the press to the release, deciding whether the press belongs to the
// button or to the row. A release without leaving the button fires the action; leaving it hands
// the original press to the list.
void LCocoaListViewClickableButton::MouseDown(AKEvent* e) {
  AKOutlineView* list = nullptr;
  // Climbs to the nearest outline view around the button; with none, the presses meant for a row
  // are dropped.
  for (AKView* v = GetSuperview(); v && !list; v = v->GetSuperview()) list = dynamic_cast<AKOutlineView*>(v);
  // With Shift or Command the press is a selection gesture, so the row gets it and the action does
  // not fire.
  if (e->modifierFlags & (kAKEventModifierShift | kAKEventModifierCommand)) {
    if (list) list->RowMouseDown(e);
    return;
  }
  // The action may remove the cell that holds this button.
  AKRef<AKView> keep(this);
  // The press is kept because the loop takes further events, and the list must later start from
  // the point where the mouse went down.
  AKRef<AKEvent> down(e);
  const uint64_t mask = AKEventMaskFromType(kAKEventLeftMouseUp) | AKEventMaskFromType(kAKEventLeftMouseDragged);
  for (;;) {
    AKRef<AKEvent> next = AKApplication::GetShared()->NextEventMatchingMask(
        mask, AKApplication::kForever, kAKRunLoopEventTrackingMode, true);
    if (!next) return;
    if (next->type == kAKEventLeftMouseUp) {
      // No position check is needed here: a drag outside the button has already ended the loop.
      SendAction();
      return;
    }
    // A press that leaves the button is the list's: it selects or drags the row.
    if (!GetBounds().ContainsPoint(ConvertPointFromView(next->locationInWindow, nullptr))) {
      if (list) list->RowMouseDown(down.Get());
      return;
    }
  }
}

// ---- list view

LCocoaListViewImpl::LCocoaListViewImpl(const AKRect& frame, LWindow* window)
    : AKOutlineView(frame), LCocoaControlKind(window),
      menuDelegate_(std::make_unique<PullDownMenuDelegate>(this)) {
  // The list answers its own outline view's questions about rows, cells, selection, sorting and
  // drags.
  SetDataSource(this);
  SetAllowsMultipleSelection(true);
  SetIndentsOutlineColumn(false);
  SetDoubleAction([this](AKControl*) { SendViewCommandWithKey(this, &LCommandKeys::kDoubleClick, pWindow); });
}

// Cuts each pointer that leads back to this list from handlers, the drag record and the tracking
// area, before the outline view's part is torn down.
LCocoaListViewImpl::~LCocoaListViewImpl() {
  // The cells outlive nothing of ours: their backward links are plain pointers.
  for (LListViewHandlerLink* link : {dragLink_, dropDownLink_, editLink_, hoverLink_, sorterLink_}) {
    // Without this a handler that outlives the list would call ForgetHandler on a dead object from
    // its own destructor.
    if (link) link->attachedList = nullptr;
  }
  // The drag handler and the sorter hold a second pointer to the list besides the link, so it has
  // to be cleared separately.
  if (dragHandler_) dragHandler_->manager = nullptr;
  if (sorter_) sorter_->manager = nullptr;
  if (CurrentListDrag().list == this) CurrentListDrag() = ListDrag();
  if (hoverArea_) RemoveTrackingArea(hoverArea_.Get());
  // The data source is this very object, whose own part is gone by the time the base destructor
  // runs.
  SetDataSource(nullptr);
}

// The identifier is the data column's number as text, "0" for the first. It stays with the column
// when the user moves it, which is why columns are looked up by identifier and not by position.
void LCocoaListViewImpl::AddColumn(const char* title, int width, int alignment) {
  const int index = dataColumns_++;
  auto column = AKMake<AKTableColumn>(std::to_string(index));
  column->GetHeaderCell()->SetTitle(title ? title : "");
  column->GetHeaderCell()->SetAlignment(alignment);
  column->SetWidth(width);
  // Only the first column is edited in place (in an editable list).
  column->SetEditable(index == 0);
  AKSortDescriptor proto;
  // SortDescriptorsDidChange turns this key back into the data column number when a header is
  // clicked.
  proto.key = std::to_string(index);
  proto.ascending = true;
  column->SetSortDescriptorPrototype(proto);
  AddTableColumn(column.Get());
}

// Walks a table that ends at an entry without a title. Widths in the table count characters and
// become points here.
void LCocoaListViewImpl::AddColumns(const LVColDynamicGlobal* columns, const char* section) {
  // Without a window a character counts as 8 points.
  const double charWidth = pWindow ? pWindow->charWidthPoints : 8.0;
  for (const LVColDynamicGlobal* c = columns; c && c->pszTitle; ++c) {
    // Taken before AddColumn, which raises the count; it is the number the new column will get.
    const int index = dataColumns_;
    AddColumn(c->pszTitle, 0, int(c->nAlign));
    AKTableColumn* column = TableColumnWithIdentifier(std::to_string(index));
    // A width of 10 characters at 7.5 points each gives a minimum of 75 points.
    const double minimum = double(float(c->nWidth) * float(charWidth));
    column->SetMinWidth(minimum);
    double width = minimum;
    if (section && *section) {
      // The minimum is also the default, used when the section has no stored width. Data column 0
      // reads the key numbered 1.
      width = ReadSetting(LRealSetting{section, ColumnWidthKey(index + 1).c_str(), minimum});
    }
    column->SetWidth(width);
    column->SetResizingMask(kAKTableColumnUserResizingMask | (c->bAutoSize ? unsigned(kAKTableColumnAutoresizingMask) : 0u));
  }
}

// Gives the stretching columns an equal share of the width that the fixed ones leave over, and
// reloads in every case, even for an empty table.
void LCocoaListViewImpl::AdjustColumns(const LVColDynamicGlobal* columns) {
  if (!columns || !columns->pszTitle) {
    Reload();
    return;
  }
  // A column is found by its title (the first one of that title).
  auto find = [this](const char* title) -> AKTableColumn* {
    for (const AKRef<AKTableColumn>& c : GetTableColumns()) {
      // The check-box column is passed over, so that its empty title can never match.
      if (DataColumnOf(c.Get()) >= 0 && c->GetHeaderCell()->GetTitle() == title) return c.Get();
    }
    return nullptr;
  };
  double used = 20;
  int stretching = 0;
  for (const LVColDynamicGlobal* c = columns; c->pszTitle; ++c) {
    AKTableColumn* column = find(c->pszTitle);
    if (!column) continue;
    // 10 characters give a minimum of 68 points; the factor is a fixed 8 here, not the window's
    // character width.
    column->SetMinWidth(c->nWidth * 8.0 - 12);
    if (c->bAutoSize) ++stretching;
    else used += std::max(column->GetWidth(), column->GetMinWidth()) + 12;
  }
  if (stretching > 0) {
    AKScrollView* scroll = GetEnclosingScrollView();
    const double width = scroll ? scroll->GetContentSize().width : GetFrame().Width();
    // In 400 points with two fixed columns of 100, used is 20 + 112 + 112 = 244, so a single
    // stretching column gets 400 - 244 - 12 = 144.
    const double share = (width - used) / stretching - 12;
    for (const LVColDynamicGlobal* c = columns; c->pszTitle; ++c) {
      AKTableColumn* column = c->bAutoSize ? find(c->pszTitle) : nullptr;
      // In a narrow list the share can be small or even negative; the column's minimum width then
      // wins.
      if (column) column->SetWidth(std::max(column->GetMinWidth(), share));
    }
  }
  Reload();
}

// Writes the visible data columns in the order they stand on screen, numbered from 1.
// LoadColumnWidths walks them in the same order with the same exceptions, so the two must change
// together.
void LCocoaListViewImpl::SaveColumnWidths(const char* section) const {
  if (!section || !*section) return;
  // The check-box column is not counted, so that the numbers match those read at creation.
  int number = 0;
  for (const AKRef<AKTableColumn>& c : GetTableColumns()) {
    if (c->IsHidden() || DataColumnOf(c.Get()) < 0) continue;
    char value[64];
    // The number is written with a decimal point whatever the user's locale. uselocale affects
    // only the calling thread, and the previous locale is put back at once.
    const locale_t previous = uselocale(ClassicLocale());
    snprintf(value, sizeof value, "%.16f", c->GetWidth());
    uselocale(previous);
    WriteSettingText(section, ColumnWidthKey(++number).c_str(), value);
  }
}

void LCocoaListViewImpl::LoadColumnWidths(const char* section) {
  if (!section || !*section) return;
  int number = 0;
  for (const AKRef<AKTableColumn>& c : GetTableColumns()) {
    if (c->IsHidden() || DataColumnOf(c.Get()) < 0) continue;
    // A column without a stored width falls back to its minimum width.
    c->SetWidth(ReadSetting(LRealSetting{section, ColumnWidthKey(++number).c_str(), c->GetMinWidth()}));
  }
  Reload();
}

// Turns a table column into its index in the rows' cells. Gives -1 for null, for the check-box
// column and for an identifier that is not wholly a number in range: "3" gives 3 when there are at
// least four data columns, "3x" gives -1.
int LCocoaListViewImpl::DataColumnOf(const AKTableColumn* column) const {
  if (!column || column->GetIdentifier() == kCheckboxColumnID) return -1;
  char* end = nullptr;
  const long index = std::strtol(column->GetIdentifier().c_str(), &end, 10);
  return end && *end == 0 && index >= 0 && index < dataColumns_ ? int(index) : -1;
}

// A position on screen is not a data column: with the check-box column in front, position 1 is
// data column 0 until the user moves columns.
int LCocoaListViewImpl::DataColumnForView(const AKView* view) const {
  const int position = view ? ColumnForView(view) : -1;
  if (position < 0 || position >= GetNumberOfColumns()) return -1;
  return DataColumnOf(GetTableColumns()[size_t(position)].Get());
}

// Appends a row and returns its index. The image belongs to the first column, and an index without
// an image in the list is ignored.
int LCocoaListViewImpl::AddRow(const std::vector<std::string>& cells, int64_t data, int image) {
  auto row = AKMake<Row>();
  row->cells = cells;
  row->data = data;
  if (image >= 0 && image < int(images_.size())) row->images.assign(1, image);
  rows_.push_back(row);
  // In a batch the outline does not know the new row yet; EndBatch reloads once for the whole
  // stretch.
  if (batch_ > 0) pendingReload_ = true;
  else Reload();
  return int(rows_.size()) - 1;
}

// Batches nest: only the outermost end reloads, and only if a row was added in between. An end
// without a beginning leaves the count at 0.
void LCocoaListViewImpl::EndBatch() {
  if (batch_ > 0) --batch_;
  if (batch_ == 0 && pendingReload_) Reload();
}

void LCocoaListViewImpl::Reload() {
  // This reload covers whatever a batch had put off, so the outstanding one is cancelled.
  pendingReload_ = false;
  ++reloads_;
  ReloadData();
  TileRowsIfShown();
}

// Reloads at once, even inside a batch, unlike AddRow and InsertRow.
void LCocoaListViewImpl::DeleteRow(int row) {
  if (row < 0 || row >= int(rows_.size())) return;
  // Must be asked before the row goes; afterwards the index names its successor.
  const bool selected = IsRowSelected(row);
  // The outline still names the row while it reloads: it lives until then.
  AKRef<Row> keep = rows_[size_t(row)];
  rows_.erase(rows_.begin() + row);
  Reload();
  // A selected row that goes takes its part of the selection along: the window hears of it.
  if (selected) SelectionDidChange(this);
}

void LCocoaListViewImpl::DeleteAllRows() {
  const bool selected = GetNumberOfSelectedRows() > 0;
  std::vector<AKRef<Row>> keep;
  // The vector is empty for the reload, while the old rows live on in keep until the outline has
  // let go of them.
  keep.swap(rows_);
  Reload();
  if (selected) SelectionDidChange(this);
}

// The target counts in the list without the moved row. With rows A B C D, moving 0 to 2 gives B C
// A D.
void LCocoaListViewImpl::MoveRow(int from, int to) {
  const int n = int(rows_.size());
  if (from < 0 || from >= n || to < 0 || from == to) return;
  AKRef<Row> row = rows_[size_t(from)];
  rows_.erase(rows_.begin() + from);
  // After the erase n - 1 rows are left, so a target past the end puts the row last.
  rows_.insert(rows_.begin() + std::min(to, n - 1), row);
  Reload();
}

// A row may have fewer cells than the list has columns; a missing one reads as empty, just like an
// index out of range.
std::string LCocoaListViewImpl::GetCellText(int row, int column) const {
  if (row < 0 || row >= int(rows_.size()) || column < 0) return std::string();
  const auto& cells = rows_[size_t(row)]->cells;
  return size_t(column) < cells.size() ? cells[size_t(column)] : std::string();
}

void LCocoaListViewImpl::SetCellText(int row, int column, const char* text) {
  if (row < 0 || row >= int(rows_.size()) || column < 0 || column >= dataColumns_) return;
  auto& cells = rows_[size_t(row)]->cells;
  // A short row grows up to this column, with empty texts in between.
  if (size_t(column) >= cells.size()) cells.resize(size_t(column) + 1);
  cells[size_t(column)] = text ? text : "";
  // The outline view wants the column's position on screen, which is looked up from its
  // identifier.
  ReloadDataForRows({row}, {ColumnWithIdentifier(std::to_string(column))});
  TileRowsIfShown();
}

// 0 stands both for a row that does not exist and for one whose data is 0.
int64_t LCocoaListViewImpl::GetRowData(int row) const {
  return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)]->data : 0;
}

// Sorts the row objects themselves, so every row index held from before may now name another row.
// Equal rows keep their order in both directions.
void LCocoaListViewImpl::SortByColumn(int column, bool ascending) {
  if (column < 0 || column >= dataColumns_) return;
  // Column and direction are stored before the comparing starts, because an attached sorter asks
  // the list for the direction.
  sortColumn_ = column;
  ascending_ = ascending;
  const size_t c = size_t(column);
  // The text function returns a reference, so a row too short for this column needs an empty
  // string that outlives the call.
  static const std::string kNone;
  auto text = [c](const AKRef<Row>& r) -> const std::string& { return c < r->cells.size() ? r->cells[c] : kNone; };
  if (LListViewSorter* sorter = sorter_) {
    // The sorter answers in display order (it reads the direction from the list).
    std::stable_sort(rows_.begin(), rows_.end(), [&](const AKRef<Row>& a, const AKRef<Row>& b) {
      // The sorter gets the data of both rows in its fields beside their texts, so it can compare
      // by something that is not shown.
      sorter->dataA = uint64_t(a->data);
      sorter->dataB = uint64_t(b->data);
      return sorter->Compare(column, text(a).c_str(), text(b).c_str()) < 0;
    });
  } else {
    std::stable_sort(rows_.begin(), rows_.end(), [&](const AKRef<Row>& a, const AKRef<Row>& b) {
      const int r = CompareNatural(text(a), text(b));
      // The descending order swaps the test instead of reversing the result, which would turn
      // equal rows around.
      return ascending ? r < 0 : r > 0;
    });
  }
  // The outline view keeps the selection with the row objects across the reload.
  Reload();
}

void LCocoaListViewImpl::SelectRow(int row, bool extend) {
  if (row < 0 || row >= int(rows_.size())) return;
  SelectRows({row}, extend);
}

// Only the root, a null item, has children; a row has none.
int LCocoaListViewImpl::NumberOfChildrenOfItem(AKOutlineView*, AKObject* item) {
  return item ? 0 : int(rows_.size());
}

// The outline gets plain pointers to objects that rows_ owns, which is why the deleting methods
// keep rows alive until the reload is done.
AKObject* LCocoaListViewImpl::ChildOfItem(AKOutlineView*, int index, AKObject*) {
  return index >= 0 && index < int(rows_.size()) ? rows_[size_t(index)].Get() : nullptr;
}

// The column decides the kind of cell: drop-down, check box, icon with text, or text alone. A used
// view of that kind is taken if there is one, otherwise a new one is made. A used view still shows
// another row, so whatever depends on the row is set again each time.
AKRef<AKView> LCocoaListViewImpl::ViewForItem(AKOutlineView*, AKTableColumn* column, AKObject* item) {
  auto* row = static_cast<Row*>(item);
  const std::string& id = column->GetIdentifier();
  const int dataColumn = DataColumnOf(column);
  const std::string text = GetCellText(RowForItem(row), dataColumn);
  const bool dark = IsViewDarkThemed(this);
  AKRef<AKView> view;
  if (std::find(dropDownColumnIds_.begin(), dropDownColumnIds_.end(), id) != dropDownColumnIds_.end()) {
    // A drop-down cell shows the cell's text as its one item until its menu is filled.
    view = MakeViewWithIdentifier(id);
    auto* cell = dynamic_cast<LCocoaPullDownListImpl*>(view.Get());
    if (!cell) {
      auto made = AKMake<LCocoaPullDownListImpl>(AKRect(0, 0, GetBounds().Width(), 1), pWindow);
      made->SetIdentifier(id);
      made->SetBordered(false);
      made->listCell = this;
      // One delegate serves all drop-down cells of the list, so each menu must carry a pointer to
      // its own cell.
      made->GetMenu()->SetDelegate(menuDelegate_.get());
      made->GetMenu()->SetAssociatedValue(&kMenuCellKey, reinterpret_cast<uint64_t>(made.Get()));
      if (dark) EnableViewDarkTheme(made.Get(), true);
      view = made;
      cell = made.Get();
    }
    // A reused cell still holds the items of the row it showed last.
    cell->RemoveAllItems();
    if (!text.empty()) cell->AddItem(text.c_str());
  } else if (id == kCheckboxColumnID) {
    view = MakeViewWithIdentifier(id);
    auto* box = dynamic_cast<LCocoaListViewCheckButton*>(view.Get());
    if (!box) {
      auto made = AKMake<LCocoaListViewCheckButton>(AKRect(0, 0, 14, 1), pWindow);
      made->SetIdentifier(id);
      made->listViewManager = this;
      if (dark) EnableViewDarkTheme(made.Get(), true);
      view = made;
      box = made.Get();
    }
    // The box remembers the row object and not its index, so a click finds the right row even
    // after rows were moved or sorted.
    box->row = row;
    box->SetState(row->checked ? kAKOnState : kAKOffState);
    box->SetHidden(!row->showCheckBox);
  } else {
    auto makeField = [this] {
      auto made = AKMake<ListCellField>();
      made->list = this;
      made->SetBezeled(false);
      made->SetBordered(false);
      made->SetDrawsBackground(false);
      made->SetLineBreakMode(kAKLineBreakByTruncatingTail);
      return made;
    };
    const int rowIndex = RowForItem(row);
    const int image = GetCellImage(rowIndex, dataColumn);
    ListCellField* field = nullptr;
    // The first column of a list with images, and any cell given one, shows an icon before its text.
    if (!images_.empty() && (dataColumn == 0 || image >= 0)) {
      view = MakeViewWithIdentifier(kImageCellID);
      auto* cell = dynamic_cast<ImageCell*>(view.Get());
      const double h = GetRowHeight();
      if (!cell) {
        auto made = AKMake<ImageCell>(AKRect(0, 0, 200, h));
        made->SetIdentifier(kImageCellID);
        auto icon = AKMake<CellImageView>(AKRect(10, 0, 16, h));
        icon->SetImageScaling(kAKImageScaleProportionallyDown);
        icon->SetAutoresizingMask(kAKViewMaxXMargin);
        auto text = makeField();
        // The icon covers 10 to 26, the text starts at 31, and 31 + 169 fills the cell's first
        // width of 200; later only the text grows with the cell.
        text->SetFrame(AKRect(31, 0, 169, h));
        text->SetAutoresizingMask(kAKViewWidthSizable);
        made->AddSubview(icon.Get());
        made->AddSubview(text.Get());
        made->SetImageView(icon.Get());
        made->SetTextField(text.Get());
        view = made;
        cell = made.Get();
      }
      // A null image clears the icon that a reused cell had from another row.
      cell->GetImageView()->SetImage(ImageAt(image));
      // The cast holds because icon cells are built only above, with a field from makeField.
      field = static_cast<ListCellField*>(cell->GetTextField());
    } else {
      view = MakeViewWithIdentifier(kTextCellID);
      field = dynamic_cast<ListCellField*>(view.Get());
      if (!field) {
        auto made = makeField();
        made->SetIdentifier(kTextCellID);
        view = made;
        field = made.Get();
      }
    }
    // Both the list and the column must allow editing. Columns start with only the first one
    // editable.
    const bool editable = editable_ && column->IsEditable();
    field->SetEditable(editable);
    field->SetSelectable(editable);
    field->SetTextColor(dark ? AKColor::White() : AKColor::ControlText());
    field->SetAlignment(column->GetHeaderCell()->GetAlignment());
    field->SetStringValue(text);
  }
  if (auto* control = dynamic_cast<AKControl*>(view.Get())) control->SetEnabled(IsEnabled());
  return view;
}

// Reached from the outline view and also directly from the deleting methods. Inside a selection
// batch the change is only noted, and the command follows once from EndSelectionBatch.
void LCocoaListViewImpl::SelectionDidChange(AKOutlineView*) {
  LayoutBackgroundImage();
  if (selectionBatch_ > 0) {
    selectionChangedInBatch_ = true;
    return;
  }
  SendViewCommandWithKey(this, &LCommandKeys::kSelectionChanged, pWindow);
}

void LCocoaListViewImpl::BeginSelectionBatch() {
  // Batches nest; only the outermost one starts afresh and remembers the selection as it was.
  if (selectionBatch_++ > 0) return;
  selectionChangedInBatch_ = false;
  selectionBeforeBatch_ = GetSelectedRows();
}

void LCocoaListViewImpl::EndSelectionBatch() {
  // An end without a beginning is ignored, and an inner end only lowers the count.
  if (selectionBatch_ == 0 || --selectionBatch_ > 0) return;
  // Once for the whole stretch, also when the selection ended up empty.
  if (selectionChangedInBatch_) {
    selectionChangedInBatch_ = false;
    SendViewCommandWithKey(this, &LCommandKeys::kSelectionChanged, pWindow);
  }
}

void LCocoaListViewImpl::SortDescriptorsDidChange(AKOutlineView*, const std::vector<AKSortDescriptor>&) {
  const auto& sort = GetSortDescriptors();
  if (sort.empty()) return;
  // The first descriptor is the leading one; its key is the data column number set in AddColumn.
  SortByColumn(std::atoi(sort[0].key.c_str()), sort[0].ascending);
}

void LCocoaListViewImpl::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  // Setting the colour asks for another display: only a change may do so, or every display
  // would ask for the next.
  const AKColor dark = AKColor::FromBytes(48, 48, 48);
  if (IsViewDarkThemed(this) && !(GetBackgroundColor() == dark)) SetBackgroundColor(dark);
  AKOutlineView::DrawRect(context, dirty);
  // Rows made while drawing go above the picture: it is put back on top.
  if (backgroundImage_ && GetSubviews().back().Get() != backgroundImage_.Get()) {
    AKRef<AKImageView> keep = backgroundImage_;
    keep->RemoveFromSuperview();
    AddSubview(keep.Get());
  }
  LayoutBackgroundImage();
  if (!rows_.empty() || defaultText_.empty()) return;
  AKTextStyle style;
  style.font = AKFont::SystemFont(kAKSystemFontSize + 1);
  style.color = IsViewDarkThemed(this) ? AKColor::Grey(205.0 / 255) : AKColor::Grey(1.0 / 3);
  style.alignment = kAKTextAlignmentCenter;
  // Its lines are its own (and a narrow list breaks them further at words).
  style.wraps = true;
  // Laid out in the visible part, so the text stays in sight however the list is scrolled.
  const AKRect visible = GetVisibleRect();
  AKDrawText(context.GetCairo(), defaultText_, style,
             AKRect(visible.MinX(), visible.MinY() + 20, visible.Width(), visible.Height()));
}

void LCocoaListViewImpl::MouseDown(AKEvent* e) {
  // A command handler may close the window and with it this list.
  AKRef<AKView> keep(this);
  LoseEditControlFocusIn(GetWindow());
  AKOutlineView::MouseDown(e);
  // Sent after the outline view has handled the press. The second press of a double click has a
  // count of 2 and is left to the double action; a click on empty space sends nothing.
  if (e->clickCount == 1 && GetClickedRow() >= 0) SendViewCommandWithKey(this, &LCommandKeys::kClick, pWindow);
}

void LCocoaListViewImpl::RightMouseDown(AKEvent* e) {
  LoseEditControlFocusIn(GetWindow());
  // The outline view's own handling runs only when nobody took the command.
  if (!SendViewCommandWithKey(this, &LCommandKeys::kRightClick, pWindow)) AKOutlineView::RightMouseDown(e);
}

// ---- rows, data and columns

int LCocoaListViewImpl::InsertRow(int index, const std::vector<std::string>& cells, int64_t data, int image) {
  if (index < 0 || index >= int(rows_.size())) return AddRow(cells, data, image);
  auto row = AKMake<Row>();
  row->cells = cells;
  row->data = data;
  if (image >= 0 && image < int(images_.size())) row->images.assign(1, image);
  rows_.insert(rows_.begin() + index, row);
  if (batch_ > 0) pendingReload_ = true;
  else Reload();
  return index;
}

// Takes resource ids ending with 0 and only reserves a slot for each; the picture is loaded when a
// cell first needs it. images_ and imageResources_ must stay the same length, since one index
// serves both.
void LCocoaListViewImpl::SetImages(const int* resourceIds) {
  for (const int* id = resourceIds; id && *id; ++id) {
    images_.emplace_back();
    imageResources_.push_back(*id);
  }
  if (resourceIds && *resourceIds) {
    dirtyRows_ = true;
    SetNeedsDisplay(true);
  }
}

AKImage* LCocoaListViewImpl::ImageAt(int index) {
  if (index < 0 || index >= int(images_.size())) return nullptr;
  if (const int id = imageResources_[size_t(index)]) {
    // Cleared before loading, so a picture that fails is not tried again at each drawing; its slot
    // stays empty.
    imageResources_[size_t(index)] = 0;
    LGuiCocoaImage image;
    if (image.LoadResourceId(id)) images_[size_t(index)] = ListImage(image);
  }
  return images_[size_t(index)].Get();
}

int LCocoaListViewImpl::AddImage(const LGuiCocoaImage& image) {
  AKRef<AKImage> made = ListImage(image);
  if (!made) return -1;
  images_.push_back(std::move(made));
  // No resource id: the picture is already there, and ImageAt has nothing to load.
  imageResources_.push_back(0);
  dirtyRows_ = true;
  SetNeedsDisplay(true);
  return int(images_.size()) - 1;
}

void LCocoaListViewImpl::SetCellImage(int row, int column, int image) {
  if (row < 0 || row >= int(rows_.size()) || column < 0 || column >= dataColumns_) return;
  if (image < 0 || image >= int(images_.size())) return;
  auto& images = rows_[size_t(row)]->images;
  // Columns in between get -1 for no image: setting column 2 on a row without images gives -1, -1
  // and the image.
  if (size_t(column) >= images.size()) images.resize(size_t(column) + 1, -1);
  images[size_t(column)] = image;
  // An image can turn a plain text cell into an icon cell, so the views are asked for anew and not
  // just refilled.
  ReloadDataForRows({row}, {});
  TileRowsIfShown();
}

int LCocoaListViewImpl::GetCellImage(int row, int column) const {
  if (row < 0 || row >= int(rows_.size()) || column < 0) return -1;
  const auto& images = rows_[size_t(row)]->images;
  return size_t(column) < images.size() ? images[size_t(column)] : -1;
}

void LCocoaListViewImpl::SetRowData(int row, int64_t data) {
  if (row >= 0 && row < int(rows_.size())) rows_[size_t(row)]->data = data;
}

// Finds the first row with exactly this text, the start row included. A start of -1 or 0 searches
// from the top.
int LCocoaListViewImpl::FindRowWithText(const char* text, int column, int start) const {
  if (!text || start < -1 || column < 0 || column >= dataColumns_) return -1;
  for (int r = std::max(start, 0); r < int(rows_.size()); ++r) {
    if (GetCellText(r, column) == text) return r;
  }
  return -1;
}

// Where several rows carry the same data, the lowest index is returned.
int LCocoaListViewImpl::FindRowWithData(int64_t data) const {
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r]->data == data) return int(r);
  }
  return -1;
}

void LCocoaListViewImpl::ShowColumn(int column, bool show) {
  if (column < 0 || column >= dataColumns_) return;
  // Hiding leaves the column's number and the rows' cells as they are, so the data can still be
  // read and set.
  if (AKTableColumn* c = TableColumnWithIdentifier(std::to_string(column))) c->SetHidden(!show);
}

bool LCocoaListViewImpl::IsColumnHidden(int column) const {
  AKTableColumn* c = column >= 0 && column < dataColumns_ ? TableColumnWithIdentifier(std::to_string(column)) : nullptr;
  return c && c->IsHidden();
}

int LCocoaListViewImpl::GetColumnWidth(int column) const {
  AKTableColumn* c = column >= 0 && column < dataColumns_ ? TableColumnWithIdentifier(std::to_string(column)) : nullptr;
  // Part of a point is cut off: 99.7 is reported as 99, and an unknown column as 0.
  return c ? int(c->GetWidth()) : 0;
}

// The width comes before the column here, the other way round from the row and column order
// elsewhere.
void LCocoaListViewImpl::SetColumnWidth(int width, int column) {
  AKTableColumn* c = column >= 0 && column < dataColumns_ ? TableColumnWithIdentifier(std::to_string(column)) : nullptr;
  if (!c) return;
  c->SetWidth(width);
  Reload();
}

void LCocoaListViewImpl::SetColumnHeaderTitle(const char* title, int column) {
  AKTableColumn* c = column >= 0 && column < dataColumns_ ? TableColumnWithIdentifier(std::to_string(column)) : nullptr;
  if (!c) return;
  c->GetHeaderCell()->SetTitle(title ? title : "");
  if (GetHeaderView()) GetHeaderView()->SetNeedsDisplay(true);
}

void LCocoaListViewImpl::ShowHeader(bool show) {
  if (AKScrollView* scroll = GetEnclosingScrollView()) scroll->SetHeaderView(show ? GetHeaderView() : nullptr);
}

// order[i] names the data column for place i. The order 2, 0, 1 on three columns moves column 2 to
// the front, after which the others already stand right.
void LCocoaListViewImpl::RearrangeColumns(int count, const int* order) {
  if (!order || !GetWindow()) return;
  for (int i = 0; i < count && i < dataColumns_; ++i) {
    // Looked up again for each column, because each move shifts the ones behind it.
    const int from = ColumnWithIdentifier(std::to_string(order[i]));
    // Positions count after the check-box column.
    const int to = i + (hasCheckboxColumn_ ? 1 : 0);
    if (from >= 0 && from != to) MoveColumn(from, to);
  }
  Reload();
}

// Matches the beginning of a cell, not its middle: "Rep" finds "Report" but not "My Report". An
// empty text matches the start row.
int LCocoaListViewImpl::FindRowWithTextPartialMatch(const char* text, int column, int start, bool ignoreCase) const {
  if (!text || start < 0 || column < 0 || column >= dataColumns_) return -1;
  const size_t n = strlen(text);
  for (int r = start; r < int(rows_.size()); ++r) {
    const std::string cell = GetCellText(r, column);
    if (cell.size() < n) continue;
    if (ignoreCase ? strncasecmp(cell.c_str(), text, n) == 0 : cell.compare(0, n, text) == 0) return r;
  }
  return -1;
}

// Looks in the first data column only and deletes just the first match.
void LCocoaListViewImpl::DeleteRowWithText(const char* text) {
  const int row = FindRowWithText(text, 0, 0);
  if (row >= 0) DeleteRow(row);
}

void LCocoaListViewImpl::SetDefaultText(const char* text) {
  defaultText_ = text ? text : "";
  SetNeedsDisplay(true);
}

// Null takes the present picture away. The view is a subview of the list itself, so it has to be
// moved as the visible part changes.
void LCocoaListViewImpl::SetBackgroundImage(AKImage* image) {
  if (backgroundImage_) backgroundImage_->RemoveFromSuperview();
  backgroundImage_.Reset();
  if (!image) return;
  backgroundImage_ = AKMake<CellImageView>(AKRect(0, 0, image->GetSize().width, image->GetSize().height));
  backgroundImage_->SetImage(image);
  backgroundImage_->SetAlphaValue(0.6);
  AddSubview(backgroundImage_.Get());
  LayoutBackgroundImage();
}

void LCocoaListViewImpl::LayoutBackgroundImage() {
  if (!backgroundImage_ || !backgroundImage_->GetImage()) return;
  const AKRect visible = GetVisibleRect();
  const AKSize size = backgroundImage_->GetImage()->GetSize();
  // Sits in the bottom right corner of what is visible: a 100 x 50 picture in a visible area of
  // 300 x 200 from the origin goes to 200, 150.
  const AKRect frame(visible.MaxX() - size.width, visible.MaxY() - size.height, size.width, size.height);
  // Only a move asks for a display (drawing lays the picture out too).
  if (frame == backgroundImage_->GetFrame()) return;
  backgroundImage_->SetFrame(frame);
  backgroundImage_->SetNeedsDisplay(true);
}

LRectangle LCocoaListViewImpl::GetRowBounds(int row) {
  // A reload still outstanding would give bounds for old rows. Inside a batch it stays put off,
  // and the outline's present rows count.
  if (pendingReload_ && batch_ == 0) Reload();
  if (row < 0 || row >= GetNumberOfRows()) return LRectangle();
  // The bounds are in the pixels of the screen, cut to whole numbers.
  const AKRect r = ConvertRectToBacking(RectOfRow(row));
  const int x = int(r.MinX()), y = int(r.MinY()), w = int(r.Width()), h = int(r.Height());
  return LRectangle{x, y, x + w, y + h};
}

LRectangle LCocoaListViewImpl::GetCellBounds(int row, int column) {
  if (row < 0 || row >= GetNumberOfRows()) return LRectangle();
  const AKRect r = FrameOfCell(column, row);
  const int x = int(r.MinX()), y = int(r.MinY()), w = int(r.Width()), h = int(r.Height());
  return LRectangle{x, y, x + w, y + h};
}

// The object names a row even when sorting or deleting changes its index; the selection iterator
// relies on that.
AKObject* LCocoaListViewImpl::RowObject(int row) const {
  return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].Get() : nullptr;
}

void LCocoaListViewImpl::SetLvSorter(LListViewSorter* sorter) {
  // The replaced sorter must lose its way to the list, or it could still start sorts here. Setting
  // a sorter does not sort by itself.
  if (sorter_ && sorter_ != sorter) sorter_->manager = nullptr;
  SetLink(&sorterLink_, sorter);
  sorter_ = sorter;
  if (sorter) sorter->manager = this;
}

// ---- check-box column

void LCocoaListViewImpl::SetHasCheckboxColumn(bool on) {
  if (on == hasCheckboxColumn_) return;
  hasCheckboxColumn_ = on;
  if (!on) {
    // Without the flag the boxes go too: a column the list no longer answers for would keep
    // showing states nobody reads.
    RemoveTableColumn(TableColumnWithIdentifier(kCheckboxColumnID));
    return;
  }
  auto column = AKMake<AKTableColumn>(kCheckboxColumnID);
  column->GetHeaderCell()->SetTitle("");
  column->SetMinWidth(20);
  column->SetMaxWidth(20);
  column->SetWidth(20);
  column->SetResizingMask(0);
  column->SetEditable(false);
  AddTableColumn(column.Get());
  // A new column is added at the end and has to be moved to the front.
  MoveColumn(GetNumberOfColumns() - 1, 0);
  if (GetOutlineTableColumn() == column.Get() && GetNumberOfColumns() > 1) {
    // When the check-box column has become the outline column, that role passes to the column
    // after it.
    SetOutlineTableColumn(GetTableColumns()[1].Get());
  }
}

// Does nothing without a check-box column. No command is sent from here; that happens in
// CheckButtonClicked.
void LCocoaListViewImpl::ChangeCheckState(int row, bool checked) {
  if (ColumnWithIdentifier(kCheckboxColumnID) < 0 || row < 0 || row >= int(rows_.size())) return;
  // The row keeps the state: its cell is rebuilt whenever it scrolls back into sight.
  rows_[size_t(row)]->checked = checked;
  // Only a box in sight changes now; the others show the row's state when they are made.
  const int position = ColumnWithIdentifier(kCheckboxColumnID);
  if (auto* box = dynamic_cast<AKButton*>(ViewAtColumnRow(position, row, false))) {
    box->SetState(checked ? kAKOnState : kAKOffState);
  }
}

bool LCocoaListViewImpl::IsRowChecked(int row) {
  if (ColumnWithIdentifier(kCheckboxColumnID) < 0 || row < 0 || row >= int(rows_.size())) return false;
  return rows_[size_t(row)]->checked;
}

// Hiding a box leaves its row's check state alone, and IsRowChecked still reports it.
void LCocoaListViewImpl::ShowCheck(int row, bool show) {
  if (ColumnWithIdentifier(kCheckboxColumnID) < 0 || row < 0 || row >= int(rows_.size())) return;
  rows_[size_t(row)]->showCheckBox = show;
  const int position = ColumnWithIdentifier(kCheckboxColumnID);
  if (AKView* box = ViewAtColumnRow(position, row, false)) box->SetHidden(!show);
}

void LCocoaListViewImpl::CheckButtonClicked(LCocoaListViewCheckButton* button) {
  // The command may lead to the destruction of the list.
  AKRef<AKView> keep(this);
  const int row = RowForItem(button->row);
  // The row may have been deleted since the box was filled. Then no state is stored, but the
  // command still goes out.
  if (row >= 0) rows_[size_t(row)]->checked = button->GetState() == kAKOnState;
  SendViewCommand(this, checkCommand_, 0, pWindow);
}

// ---- drop-down columns

void LCocoaListViewImpl::SetDropDownColumns(const LVDropDownCol* columns) {
  const int n = GetNumberOfColumns();
  if (!columns || columns[0].column < 0 || columns[0].column >= n) return;
  for (const LVDropDownCol* c = columns; c->column >= 0 && c->column < n; ++c) {
    const std::string& id = GetTableColumns()[size_t(c->column)]->GetIdentifier();
    if (std::find(dropDownColumnIds_.begin(), dropDownColumnIds_.end(), id) == dropDownColumnIds_.end()) {
      dropDownColumnIds_.push_back(id);
    }
  }
  ReloadData();
  TileRowsIfShown();
}

void LCocoaListViewImpl::SetDropDownColumnsHandler(LListViewDropDownHandler* handler) {
  SetLink(&dropDownLink_, handler);
  dropDownHandler_ = handler;
}

// Works only between the opening and closing of a drop-down menu, normally from within
// FillDropDown; otherwise it returns -1.
int LCocoaListViewImpl::AddDropDownItem(const char* text) {
  return openedPDL_ ? openedPDL_->AddItem(text) : -1;
}

void LCocoaListViewImpl::HandlePDLItemSelection(LCocoaPullDownListImpl* cell) {
  if (!cell || !dropDownHandler_) return;
  // The handler may reload the list and so release the cell.
  AKRef<AKView> keep(cell);
  const int index = cell->GetIndexOfSelectedItem();
  AKMenuItem* item = cell->GetItemAtIndex(index);
  // Copied before the call, since the handler may refill the menu the title comes from.
  const std::string title = item ? item->GetTitle() : std::string();
  dropDownHandler_->OnDropDownSelect(int(GetTag()), RowForView(cell), DataColumnForView(cell), index,
                                     title.c_str());
}

// ---- editing

void LCocoaListViewImpl::SetListEditable(bool on) {
  if (on == editable_) return;
  editable_ = on;
  // The flag only reaches the fields when ViewForItem fills them.
  ReloadData();
  TileRowsIfShown();
}

void LCocoaListViewImpl::SetEditHandler(LListViewLabelEditHandler* handler) {
  SetLink(&editLink_, handler);
  editHandler_ = handler;
}

// The column is a position in the table, so the check-box column counts.
void LCocoaListViewImpl::EditItem(int row, int column) {
  if (row < 0 || row >= GetNumberOfRows() || column < 0 || column >= GetNumberOfColumns()) return;
  ScrollRowToVisible(row);
  // The row must have its cell view before an edit can start in it, and after scrolling it may not
  // have one yet.
  TileRows();
  EditColumnRow(column, row, true);
}

// Takes a position, not a data column, and has an effect only while the list itself is editable.
void LCocoaListViewImpl::SetColumnEditable(int column, bool editable) {
  if (column < 0 || column >= GetNumberOfColumns()) return;
  GetTableColumns()[size_t(column)]->SetEditable(editable);
  ReloadData();
  TileRowsIfShown();
}

void LCocoaListViewImpl::CellEditingBegan() {
  if (editHandler_) editHandler_->OnBeginLabelEdit(int(GetTag()));
}

void LCocoaListViewImpl::CellEditingEnded(const std::string& text) {
  if (!editHandler_) return;
  // The handler may destroy the list, whose window is still needed below.
  AKRef<AKView> keep(this);
  editHandler_->OnEndLabelEdit(int(GetTag()), text.c_str());
  if (pWindow) {
    if (LWindow* top = pWindow->GetTopLevelWindow()) top->Redraw();
  }
}

// ---- handlers

void LCocoaListViewImpl::SetLink(LListViewHandlerLink** slot, LListViewHandlerLink* link) {
  if (*slot == link) return;
  if (*slot) (*slot)->attachedList = nullptr;
  *slot = link;
  if (link) link->attachedList = this;
}

// Called from the link's destructor, so the handler is only forgotten here and not called. The
// tests are independent of each other: a link held in several slots is dropped from each.
void LCocoaListViewImpl::ForgetHandler(LListViewHandlerLink* link) {
  if (!link) return;
  if (link == dragLink_) {
    // A drag under way must not reach the dying handler at its end.
    if (CurrentListDrag().handler == dragHandler_) CurrentListDrag() = ListDrag();
    dragHandler_ = nullptr;
    dragLink_ = nullptr;
  }
  if (link == dropDownLink_) {
    dropDownHandler_ = nullptr;
    dropDownLink_ = nullptr;
  }
  if (link == editLink_) {
    editHandler_ = nullptr;
    editLink_ = nullptr;
  }
  // Goes through the setter because the tracking area has to go along with the handler.
  if (link == hoverLink_) SetMouseHoverHandler(nullptr);
  if (link == sorterLink_) {
    sorter_ = nullptr;
    sorterLink_ = nullptr;
  }
}

LPoint LCocoaListViewImpl::ScreenPointsToWindowPixels(AKPoint screen) const {
  AKWindow* w = GetWindow();
  AKView* content = pWindow ? reinterpret_cast<AKView*>(pWindow->view) : nullptr;
  // A zero point is the answer when the list is in no window or the window's content view belongs
  // to another.
  if (!w || !content || content->GetWindow() != w) return LPoint();
  const AKPoint p = content->ConvertPointFromView(w->ConvertPointFromScreen(screen), nullptr);
  const double scale = std::max(1.0, w->GetBackingScaleFactor());
  // Rounded to the nearest pixel: 10.3 points at scale 2 are 20.6, which gives 21.
  return LPoint{int32_t(p.x * scale + 0.5), int32_t(p.y * scale + 0.5)};
}

// ---- dragging rows

void LCocoaListViewImpl::SetLvDragHandler(LListViewDragHandler* handler) {
  if (dragHandler_ && dragHandler_ != handler) dragHandler_->manager = nullptr;
  SetLink(&dragLink_, handler);
  dragHandler_ = handler;
}

AKRef<AKPasteboardItem> LCocoaListViewImpl::PasteboardWriterForItem(AKOutlineView*, AKObject*) {
  // Without a handler there is nothing to put on the pasteboard, so the rows cannot be dragged.
  if (!dragHandler_) return AKRef<AKPasteboardItem>();
  // The row carries only its type: the list knows which rows it drags.
  auto item = AKMake<AKPasteboardItem>();
  item->SetData(kRowPasteboardType, kRowPasteboardType);
  return item;
}

void LCocoaListViewImpl::DraggingSessionWillBegin(AKOutlineView*, AKDraggingSession* session, AKPoint,
                                                  const std::vector<AKObject*>& items) {
  if (!dragHandler_) return;
  AKRef<AKView> keep(this);
  // Holds on to the row objects, so they survive even if the handler deletes the rows during the
  // drag.
  draggedRows_.assign(items.begin(), items.end());
  dragSession_ = session;
  if (session) CurrentListDrag() = ListDrag{dragHandler_, AKRef<AKDraggingSession>(session), this};
  dragHandler_->OnDragStart(int(GetTag()));
  // The handler hears of the drag before the dragged rows become the selection.
  std::vector<int> rows;
  for (const AKRef<AKObject>& item : draggedRows_) {
    // Looked up after OnDragStart, which may have changed the rows; one that is gone gives -1 and
    // is left out.
    if (int row = RowForItem(item.Get()); row >= 0) rows.push_back(row);
  }
  SelectRows(rows, false);
}

void LCocoaListViewImpl::DraggingSessionMoved(AKOutlineView*, AKDraggingSession* session, AKPoint screen) {
  // Reports only on the session this list began.
  if (!dragHandler_ || !session || session != dragSession_.Get()) return;
  const LPoint p = ScreenPointsToWindowPixels(screen);
  dragHandler_->OnDragMove(int(GetTag()), p.x, p.y);
}

void LCocoaListViewImpl::DraggingSessionEnded(AKOutlineView*, AKDraggingSession* session, AKPoint screen,
                                              unsigned) {
  if (!dragHandler_ || !session || session != dragSession_.Get()) return;
  AKRef<AKView> keep(this);
  AKRef<AKDraggingSession> ended(session);
  const int id = int(GetTag());
  // The drop row: the row under the release, the top above the rows, the end below them.
  int row = 0;
  if (AKWindow* w = GetWindow()) {
    const AKPoint local = ConvertPointFromView(w->ConvertPointFromScreen(screen), nullptr);
    // A release to the left of the list still counts for the row at that height, because x is
    // raised to 0.
    row = RowAtPoint({std::max(0.0, local.x), local.y});
    // With 5 rows, a release above them gives 0 and one below them gives 5, the place after the
    // last row.
    if (row < 0) row = local.y < 0 ? 0 : GetNumberOfRows();
  }
  const LPoint p = ScreenPointsToWindowPixels(screen);
  // Each call may take the handler away.
  if (LListViewDragHandler* h = dragHandler_) h->OnDropRow(id, row);
  if (LListViewDragHandler* h = dragHandler_) h->OnDragEnd(id, p.x, p.y);
  // Copied and then cleared before the source is told, so that the session stays alive for the
  // call and the record is already free for another drag.
  ListDrag drag = CurrentListDrag();
  CurrentListDrag() = ListDrag();
  // The recorded handler is used only if it is still the list's own; otherwise it may no longer
  // exist.
  if (drag.handler && drag.handler == dragHandler_ && drag.handler->dragSource) {
    drag.handler->dragSource->OnSessionEnded(drag.session.Get());
  }
  dragSession_.Reset();
  draggedRows_.clear();
}

// ---- hovering

void LCocoaListViewImpl::SetMouseHoverHandler(LListviewMouseHoverHandler* handler) {
  if (handler == hoverHandler_) return;
  SetLink(&hoverLink_, handler);
  hoverHandler_ = handler;
  if (hoverArea_) {
    // The old area goes on every change of handler, so there is at most one and none without a
    // handler.
    RemoveTrackingArea(hoverArea_.Get());
    hoverArea_.Reset();
  }
  if (!handler) return;
  // Asks for entering, leaving and moving while the window is the key window.
  const unsigned options = kAKTrackingMouseEnteredAndExited | kAKTrackingMouseMoved |
                           kAKTrackingActiveInKeyWindow | kAKTrackingAssumeInside |
                           kAKTrackingInVisibleRect;
  hoverArea_ = AKMake<AKTrackingArea>(GetBounds(), options, this);
  AddTrackingArea(hoverArea_.Get());
}

void LCocoaListViewImpl::ReportHover(AKEvent* e) {
  if (!hoverHandler_) return;
  const AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  const int row = RowAtPoint(p), column = ColumnAtPoint(p);
  AKWindow* w = GetWindow();
  AKView* content = pWindow ? reinterpret_cast<AKView*>(pWindow->view) : nullptr;
  if (row < 0 || column < 0 || !w || !content) {
    // The mouse is in the list but not over a cell; leaving the list altogether is OnHoverLeave
    // instead.
    hoverHandler_->OnHoverNone();
    return;
  }
  const AKPoint c = content->ConvertPointFromView(e->locationInWindow, nullptr);
  const double scale = std::max(1.0, w->GetBackingScaleFactor());
  const LPoint point{int32_t(c.x * scale), int32_t(c.y * scale)};
  // The point is in pixels of the window's content view and lives only for the length of the call.
  hoverHandler_->OnHoverItem(row, column, &point);
}

void LCocoaListViewImpl::MouseMoved(AKEvent* e) { ReportHover(e); }

void LCocoaListViewImpl::MouseEntered(AKEvent* e) { ReportHover(e); }

void LCocoaListViewImpl::MouseExited(AKEvent*) {
  if (hoverHandler_) hoverHandler_->OnHoverLeave();
}

// ---- the owner's handlers

LListViewHandlerLink::~LListViewHandlerLink() {
  // The list clears attachedList in its own destructor, so a pointer still set here leads to a
  // living list.
  if (attachedList) attachedList->ForgetHandler(this);
  if (attachedIconList) attachedIconList->SetHoverHandler(nullptr);
}

// A listId of -1 marks a failed attachment, when there is no window or no list of that id in it.
void LListViewDragHandler::Attach(LWindow* window, int id) {
  listId = id;
  LCocoaListViewImpl* list = window ? window->GetListView(id) : nullptr;
  if (!list) {
    listId = -1;
    return;
  }
  manager = list;
  list->SetLvDragHandler(this);
}

void LListViewDragHandler::Detach() {
  listId = -1;
  if (!manager) return;
  // Another handler may have taken this one's place; it must not be removed.
  if (manager->GetLvDragHandler() == this) manager->SetLvDragHandler(nullptr);
  manager = nullptr;
}

// Negative means that a is displayed first, so the direction is applied here: if a sorts before b,
// the result turns positive for a descending list and b comes first. A null text counts as empty.
int LListViewSorter::Compare(int, const char* a, const char* b) {
  const int r = CompareNatural(a ? a : "", b ? b : "");
  return IsSortAscending() ? r : -r;
}

void LListViewSorter::Attach(LWindow* window, int id) {
  LCocoaListViewImpl* list = window ? window->GetListView(id) : nullptr;
  // SetLvSorter also sets the manager.
  if (list) list->SetLvSorter(this);
  else manager = nullptr;
}

int LListViewSorter::GetSortColumn() const {
  if (!manager) return 0;
  // A list not sorted yet has a negative column, which is reported as column 0.
  return manager->GetSortColumn() < 0 ? 0 : manager->GetSortColumn();
}

bool LListViewSorter::IsSortAscending() const { return manager && manager->IsSortAscending(); }

// Sorts again by the list's last column and direction, for instance after rows were added.
// OnBeforeSort runs even when the list was never sorted and no sort follows.
void LListViewSorter::Sort() {
  OnBeforeSort(GetSortColumn(), IsSortAscending());
  if (manager && manager->GetSortColumn() >= 0) manager->SortByColumn(manager->GetSortColumn(), manager->IsSortAscending());
}

void LListViewSorter::SortByColumn(int column, bool ascending) {
  OnBeforeSort(column, ascending);
  // A column of -1 only runs OnBeforeSort and leaves the rows as they are.
  if (manager && column != -1) manager->SortByColumn(column, ascending);
}

LVIterator::LVIterator(const LWindow* window, int id) : list(window ? window->GetListView(id) : nullptr) {}

bool LVIterator::IsValid() const { return list && list->GetRowCount() > 0 && index >= 0; }

int LVIterator::Next() {
  // Returns -1 after the last row. A further call starts again at row 0, so a loop has to stop at
  // -1.
  index = list && index + 1 < list->GetRowCount() ? index + 1 : -1;
  return index;
}

// Takes the selected rows as objects and not as indexes, so the loop may delete or move rows. With
// rows 1 and 3 selected, deleting row 1 makes the other one row 2, and GetIndex still finds it.
// Selection changes during the loop are held back.
LVSelectionIterator::LVSelectionIterator(const LWindow* window, int id) : LVIterator(window, id) {
  if (!list) return;
  for (int row : list->GetSelectedRows()) rows.emplace_back(list->RowObject(row));
  list->BeginSelectionBatch();
}

// Ends the batch, so the window hears at most once of what the loop did to the selection.
LVSelectionIterator::~LVSelectionIterator() {
  if (list) list->EndSelectionBatch();
}

bool LVSelectionIterator::IsValid() const { return LVIterator::IsValid() && index < int(rows.size()) && !rows.empty(); }

// Counts through the rows remembered at the start, not through the list; GetIndex gives the
// present row.
int LVSelectionIterator::Next() {
  index = index + 1 < int(rows.size()) ? index + 1 : -1;
  return index;
}

int LVSelectionIterator::GetIndex() const {
  if (!list || index < 0 || index >= int(rows.size())) return -1;
  return list->RowOfObject(rows[size_t(index)].Get());
}

// An icon list with this id is tried first, then a list view. A handler once tied to a window
// refuses any other.
void LListviewMouseHoverHandler::Attach(LWindow* w, int id) {
  if (window && window != w) return;
  window = w;
  if (!w) return;
  if (LIconList* icons = w->GetIconList(id)) {
    controlId = id;
    icons->SetHoverHandler(this);
    return;
  }
  if (LCocoaListViewImpl* list = w->GetListView(id)) list->SetMouseHoverHandler(this);
}
