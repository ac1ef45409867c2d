// The outline view: rows of items in columns, a data source that hands out the items (a tree:
// children of an item, null for the top) and a view per visible cell, a header row with sort
// indicators, item-based selection, expanding and collapsing, keyboard and mouse selection, row
// drags, and column sizing. Flat lists are outlines whose items have no children. Only the rows
// in sight have views; their cell views are handed back for reuse when they scroll away.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKDragging.h"

class AKOutlineView;
class AKTextField;
class AKImageView;

// A sort order: a key (the column's identifier) and a direction, with a comparator of the
// represented objects of two rows (negative, 0, positive in ascending order).
struct AKSortDescriptor {
  std::string key;
  bool ascending = true;
  std::function<int(AKObject* a, AKObject* b)> compare;

  AKSortDescriptor Reversed() const {
    AKSortDescriptor d = *this;
    d.ascending = !ascending;
    return d;
  }
};

// A node of a tree of represented objects.
class AKTreeNode : public AKObject {
 public:
  explicit AKTreeNode(AKObject* represented = nullptr) : represented_(represented) {}

  AKObject* GetRepresentedObject() const { return represented_.Get(); }
  AKTreeNode* GetParent() const { return parent_; }
  const std::vector<AKRef<AKTreeNode>>& GetChildren() const { return children_; }
  // Inserts at the index (appends when it is past the end or negative).
  void InsertChild(AKTreeNode* child, ptrdiff_t index = -1);
  void RemoveChild(AKTreeNode* child);
  void RemoveAllChildren();
  ptrdiff_t IndexOfChild(const AKTreeNode* child) const;
  // The child indexes from the root down to this node.
  std::vector<size_t> GetIndexPath() const;
  // Sorts the children by the descriptors (stable), and theirs when recursive.
  void SortWithSortDescriptors(const std::vector<AKSortDescriptor>& descriptors, bool recursive);

 private:
  AKRef<AKObject> represented_;
  AKTreeNode* parent_ = nullptr;
  std::vector<AKRef<AKTreeNode>> children_;
};

// Draws one column header; the outline view's header row holds one per column.
class AKTableHeaderCell : public AKObject {
 public:
  explicit AKTableHeaderCell(const std::string& title = std::string()) : title_(title) {}
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  int GetAlignment() const { return alignment_; }
  void SetAlignment(int alignment) { alignment_ = alignment; }
  const AKFont& GetFont() const { return font_; }
  void SetFont(const AKFont& font) { font_ = font; }
  // Draws the header in the frame; sortIndicator 0 none, 1 ascending, 2 descending.
  virtual void Draw(cairo_t* cr, const AKRect& frame, AKView* headerView, int sortIndicator);
  // The rectangle of the title in a frame.
  virtual AKRect TitleRectForBounds(const AKRect& frame) const;

 protected:
  std::string title_;
  AKFont font_ = AKFont::SystemFont(kAKSystemFontSize - 2);
  int alignment_ = 0;
};

enum : unsigned { kAKTableColumnAutoresizingMask = 1, kAKTableColumnUserResizingMask = 2 };

class AKTableColumn : public AKObject {
 public:
  explicit AKTableColumn(const std::string& identifier);

  const std::string& GetIdentifier() const { return identifier_; }
  double GetWidth() const { return width_; }
  void SetWidth(double width);
  double GetMinWidth() const { return minWidth_; }
  void SetMinWidth(double width);
  void SetMaxWidth(double width);
  unsigned GetResizingMask() const { return resizingMask_; }
  void SetResizingMask(unsigned mask) { resizingMask_ = mask; }
  bool IsHidden() const { return hidden_; }
  void SetHidden(bool on);
  bool IsEditable() const { return editable_; }
  void SetEditable(bool on) { editable_ = on; }
  AKTableHeaderCell* GetHeaderCell() const { return header_.Get(); }
  const AKSortDescriptor* GetSortDescriptorPrototype() const { return hasPrototype_ ? &prototype_ : nullptr; }
  void SetSortDescriptorPrototype(const AKSortDescriptor& descriptor) {
    prototype_ = descriptor;
    hasPrototype_ = true;
  }

 private:
  friend class AKOutlineView;
  std::string identifier_;
  AKRef<AKTableHeaderCell> header_;
  AKSortDescriptor prototype_;
  AKOutlineView* table_ = nullptr;
  double width_ = 100, minWidth_ = 10, maxWidth_ = 1e6;
  unsigned resizingMask_ = kAKTableColumnAutoresizingMask | kAKTableColumnUserResizingMask;
  bool hidden_ = false;
  bool editable_ = true;
  bool hasPrototype_ = false;
};

// The view behind one row: it draws the row's background and selection and holds the cells.
class AKTableRowView : public AKView {
 public:
  explicit AKTableRowView(const AKRect& frame = AKRect()) : AKView(frame) {}
  bool IsFlipped() const override { return true; }
  bool IsSelected() const { return selected_; }
  void SetSelected(bool on);
  bool IsEmphasized() const { return emphasized_; }
  void SetEmphasized(bool on);
  void SetBackgroundColor(const AKColor* color);
  AKOutlineView* GetOutlineView() const { return outline_; }
  void SetOutlineView(AKOutlineView* view) { outline_ = view; }

  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  // The selection's look; subclasses draw their own.
  virtual void DrawSelection(cairo_t* cr, const AKRect& rect);

 protected:
  AKOutlineView* outline_ = nullptr;
  AKColor background_;
  bool hasBackground_ = false;
  bool selected_ = false;
  bool emphasized_ = false;
};

// A cell of an image and a text field.
class AKTableCellView : public AKView {
 public:
  explicit AKTableCellView(const AKRect& frame = AKRect()) : AKView(frame) {}
  bool IsFlipped() const override { return true; }
  AKTextField* GetTextField() const { return textField_; }
  void SetTextField(AKTextField* field) { textField_ = field; }
  AKImageView* GetImageView() const { return imageView_; }
  void SetImageView(AKImageView* view) { imageView_ = view; }

 private:
  AKTextField* textField_ = nullptr;  // subviews, held by the subview list
  AKImageView* imageView_ = nullptr;
};

// The view identifier of the disclosure triangles of expandable rows.
extern const char* const kAKOutlineViewDisclosureButtonKey;

class AKOutlineViewDataSource {
 public:
  virtual ~AKOutlineViewDataSource() = default;
  virtual int NumberOfChildrenOfItem(AKOutlineView*, AKObject* item) = 0;
  virtual AKObject* ChildOfItem(AKOutlineView*, int index, AKObject* item) = 0;
  virtual bool IsItemExpandable(AKOutlineView*, AKObject* item) = 0;
  // The view of a cell (a recycled one from MakeViewWithIdentifier or a new one).
  virtual AKRef<AKView> ViewForItem(AKOutlineView*, AKTableColumn* column, AKObject* item) = 0;
  virtual AKRef<AKTableRowView> RowViewForItem(AKOutlineView*, AKObject*) { return AKRef<AKTableRowView>(); }
  virtual void DidAddRowView(AKOutlineView*, AKTableRowView*, int /*row*/) {}
  virtual void SelectionDidChange(AKOutlineView*) {}
  virtual void SortDescriptorsDidChange(AKOutlineView*, const std::vector<AKSortDescriptor>& /*old*/) {}
  virtual void ItemDidExpand(AKOutlineView*, AKObject*) {}
  virtual void ItemDidCollapse(AKOutlineView*, AKObject*) {}
  // Dragging rows: the item's pasteboard item (null: the row cannot be dragged).
  virtual AKRef<AKPasteboardItem> PasteboardWriterForItem(AKOutlineView*, AKObject*) {
    return AKRef<AKPasteboardItem>();
  }
  virtual void DraggingSessionWillBegin(AKOutlineView*, AKDraggingSession*, AKPoint /*screen*/,
                                        const std::vector<AKObject*>& /*items*/) {}
  virtual void DraggingSessionMoved(AKOutlineView*, AKDraggingSession*, AKPoint /*screen*/) {}
  virtual void DraggingSessionEnded(AKOutlineView*, AKDraggingSession*, AKPoint /*screen*/,
                                    unsigned /*operation*/) {}
};

class AKTableHeaderView;

class AKOutlineView : public AKControl, public AKDraggingSource {
 public:
  explicit AKOutlineView(const AKRect& frame);
  ~AKOutlineView() override;

  void SetDataSource(AKOutlineViewDataSource* source) { source_ = source; }

  // ---- columns
  void AddTableColumn(AKTableColumn* column);
  void RemoveTableColumn(AKTableColumn* column);
  void MoveColumn(int from, int to);
  const std::vector<AKRef<AKTableColumn>>& GetTableColumns() const { return columns_; }
  int GetNumberOfColumns() const { return int(columns_.size()); }
  int ColumnWithIdentifier(const std::string& identifier) const;
  AKTableColumn* TableColumnWithIdentifier(const std::string& identifier) const;
  AKTableColumn* GetOutlineTableColumn() const { return outlineColumn_; }
  void SetOutlineTableColumn(AKTableColumn* column) { outlineColumn_ = column; }
  void SetColumnAutoresizingStyle(int style) { autoresizingStyle_ = style; }
  void SetAllowsColumnResizing(bool on) { columnResizing_ = on; }
  void SetAllowsColumnSelection(bool on) { columnSelection_ = on; }
  AKTableHeaderView* GetHeaderView() const { return header_.Get(); }

  // ---- rows
  double GetRowHeight() const { return rowHeight_; }
  AKSize GetIntercellSpacing() const { return spacing_; }
  // Whether the outline column makes room for levels and disclosure triangles (a tree), or
  // shows a flat list edge to edge.
  void SetIndentsOutlineColumn(bool on) { indentsOutline_ = on; }
  int GetNumberOfRows() const { return int(rows_.size()); }
  void ReloadData();
  // Rebuilds the views of the given cells (rows and column positions).
  void ReloadDataForRows(const std::vector<int>& rows, const std::vector<int>& columns);
  void ReloadItem(AKObject* item);
  AKObject* ItemAtRow(int row) const;
  int RowForItem(const AKObject* item) const;
  void ExpandItem(AKObject* item, bool children = false);
  void CollapseItem(AKObject* item, bool children = false);
  bool IsItemExpanded(const AKObject* item) const;
  // Grouped changes draw once; the views follow at the end.
  void BeginUpdates() { ++updates_; }
  void EndUpdates();

  // ---- selection
  bool AllowsMultipleSelection() const { return multiple_; }
  void SetAllowsMultipleSelection(bool on) { multiple_ = on; }
  void SetAllowsEmptySelection(bool on) { emptySelection_ = on; }
  void SelectRows(const std::vector<int>& rows, bool extend);
  void DeselectRow(int row);
  void DeselectAll();
  void SelectAll();
  bool IsRowSelected(int row) const;
  int GetSelectedRow() const;  // the last row selected, -1 when none
  int GetNumberOfSelectedRows() const { return selectedCount_; }
  std::vector<int> GetSelectedRows() const;
  int GetClickedRow() const { return clickedRow_; }

  // ---- sorting
  const std::vector<AKSortDescriptor>& GetSortDescriptors() const { return sort_; }
  void SetSortDescriptors(const std::vector<AKSortDescriptor>& descriptors);
  // A click on a column header: the column's order, reversed when it is the order in force.
  void ClickedHeaderOfColumn(int column);

  // ---- geometry
  AKRect RectOfRow(int row) const;
  AKRect RectOfColumn(int column) const;
  AKRect FrameOfCell(int column, int row) const;
  int RowAtPoint(const AKPoint& p) const;
  int ColumnAtPoint(const AKPoint& p) const;
  void ScrollRowToVisible(int row);
  // The range of rows in the visible rectangle.
  void GetVisibleRows(int* first, int* last) const;

  // ---- views
  virtual AKRef<AKView> MakeViewWithIdentifier(const std::string& identifier);
  AKView* ViewAtColumnRow(int column, int row, bool makeIfNecessary);
  AKTableRowView* RowViewAtRow(int row, bool makeIfNecessary);
  int RowForView(const AKView* view) const;
  int ColumnForView(const AKView* view) const;
  // Starts editing the text field of a cell.
  void EditColumnRow(int column, int row, bool select);
  // The text a cell shows (its field's, its button's, or its first text inside); a row scrolled
  // out of sight has its cell made by the data source to be read. Empty when none.
  std::string TextOfCell(int column, int row) const;

  // ---- behaviour
  void SetDoubleAction(Action action) { doubleAction_ = std::move(action); }
  bool IsEmphasized() const;
  void SetBackgroundColor(const AKColor& color);
  const AKColor& GetBackgroundColor() const { return background_; }
  // Whether a key at that time would go on with a name being typed (a space is then part of it).
  bool IsTypingToSelect(double timestamp) const;
  // Rows are moved by the user with the mouse only when the data source gives writers.
  bool CanDragRows(const std::vector<int>& rows, const AKPoint& p);

  // ---- AKView
  bool AcceptsFirstResponder() const override { return true; }
  bool BecomeFirstResponder() override;
  bool ResignFirstResponder() override;
  void MouseDown(AKEvent* e) override;
  void KeyDown(AKEvent* e) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  AKView* HitTest(const AKPoint& pointInSuperview) override;
  void ViewDidMoveToSuperview() override;
  void FrameDidChange(const AKRect& old) override;
  // Fills its clip view as that changes size, never narrower than its columns.
  void ResizeWithOldSuperviewSize(const AKSize& oldSize) override;
  bool IsOpaque() const override { return true; }
  // A press handled by the rows alone (selection, drags), as when it missed every control in a
  // cell: what a control in a cell hands back.
  void RowMouseDown(AKEvent* e);

  // ---- dragging source
  unsigned DraggingSourceOperationMask(bool) override { return kAKDragOperationCopy | kAKDragOperationGeneric; }
  void DraggingSessionMovedToPoint(AKObject* session, AKPoint screen) override;
  void DraggingSessionEndedAtPoint(AKObject* session, AKPoint screen, unsigned op) override;

  // Lays the rows in sight out (views made, moved, reused); drawing and hit testing do it.
  void TileRows();
  // TileRows() now for a view in a window on screen; one off screen makes its row views when it
  // is first drawn (a window that is never shown makes none).
  void TileRowsIfShown();

 protected:
  struct Row {
    AKObject* item;
    int level;
  };
  void Rebuild();
  void AppendChildren(AKObject* parent, int level);
  void UpdateFrame();
  void RecycleRow(int row);
  void MakeRow(int row);
  void NotifySelection();
  void SelectionChanged(bool notify);
  int Anchor() const { return anchor_; }
  double RowStride() const { return rowHeight_ + spacing_.height; }
  double ColumnsWidth() const;
  void MoveSelection(int row, bool extend);
  // Typing selects the first row whose text begins with what was typed; false when the key is
  // no such character.
  bool TypeSelect(AKEvent* e);

  AKOutlineViewDataSource* source_ = nullptr;
  std::vector<AKRef<AKTableColumn>> columns_;
  AKTableColumn* outlineColumn_ = nullptr;
  AKRef<AKTableHeaderView> header_;
  std::vector<Row> rows_;
  std::unordered_map<const AKObject*, int> rowOfItem_;
  std::unordered_map<const AKObject*, bool> expanded_;
  std::vector<uint8_t> selected_;
  std::unordered_map<int, AKRef<AKTableRowView>> rowViews_;
  std::unordered_map<std::string, std::vector<AKRef<AKView>>> reuse_;
  std::vector<AKSortDescriptor> sort_;
  Action doubleAction_;
  AKColor background_ = AKColor::ControlBackground();
  AKSize spacing_{3, 2};
  double rowHeight_ = 17;
  double indentation_ = 16;
  int selectedCount_ = 0;
  int lastSelected_ = -1;
  int anchor_ = -1;
  int clickedRow_ = -1;
  int clickedColumn_ = -1;
  int autoresizingStyle_ = 1;
  int updates_ = 0;
  bool multiple_ = true;
  bool emptySelection_ = true;
  bool columnResizing_ = true;
  bool columnSelection_ = false;
  bool typeSelect_ = true;
  std::string typed_;  // what type-select matches rows against
  double typedAt_ = -1;
  bool tiling_ = false;
  bool dirtyRows_ = false;
  bool indentsOutline_ = false;
  bool ignoreCellControls_ = false;
};

class AKTableHeaderView : public AKView {
 public:
  AKTableHeaderView(const AKRect& frame, AKOutlineView* table) : AKView(frame), table_(table) {}
  bool IsFlipped() const override { return true; }
  void DetachTable() { table_ = nullptr; }
  int ColumnAtPoint(const AKPoint& p) const;
  void MouseDown(AKEvent* e) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 private:
  AKOutlineView* table_;  // not retained: the table owns its header
};
