// The layout engine's tables: a dialog's code builds a table of rows, each row a list of cells
// (a control, a spacer or a nested table); the table then measures the grid at a width class,
// fits row heights to a width and places every control, stepping down through narrower variants
// (hidden columns, a stacked form) while the widest one does not fit.
//
// Every class is a template over the owner whose controls are placed; the engine is built for
// framework windows (`LWindow`). All lengths are whole pixels; INT_MAX means unbounded.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "gui/framework/LDialog.h"

class LWindow;

// The size description of every cell and table.
struct LGUILayoutSize {
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  int32_t hWeight = 0;  // share of extra width; 0 = fixed
  int32_t vWeight = 0;
  int32_t hAlign = 0;  // 0 left, 1 centre, 2 right (others act as 0)
  int32_t vAlign = 0;  // 0 top, 1 middle, 2 bottom
  int32_t colSpan = 1;
  int32_t rowSpan = 1;
  int32_t maxWidth = INT_MAX;  // used when hWeight is not 0
  // The width the cell gives up when its row is placed narrower than its cells: cells further
  // right give first.
  int32_t giveWidth = 0;
  int32_t maxHeight = INT_MAX;

  void SetMaxWidth(int32_t w) { maxWidth = w; }
  void SetMaxWidthUnbounded() { maxWidth = INT_MAX; }
  void SetMaxHeight(int32_t h) { maxHeight = h; }
  void SetMaxHeightUnbounded() { maxHeight = INT_MAX; }
  // What the cell can use: its maximum when it stretches, else its minimum.
  int32_t WidthLimit() const { return hWeight ? maxWidth : minWidth; }
  int32_t HeightLimit() const { return vWeight ? maxHeight : minHeight; }
};

// The base of every cell, nested tables included.
template <class TOwner>
class LGUILayoutCellTemplate {
 public:
  LGUILayoutCellTemplate() = default;
  LGUILayoutCellTemplate(const LGUILayoutCellTemplate&) = default;
  LGUILayoutCellTemplate& operator=(const LGUILayoutCellTemplate&) = delete;
  virtual ~LGUILayoutCellTemplate() = default;

  virtual void ComputeWidestGrid() {}
  virtual void ComputeGrid(double /*widthClass*/) { ComputeWidestGrid(); }
  virtual void FitHeightToWidth(int /*width*/) {}
  virtual void Place(TOwner*, int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}
  virtual void Show(TOwner*, bool /*show*/) {}
  virtual bool IsControlVisible(TOwner*) { return false; }
  virtual int GetPlacedWidth() const { return 0; }
  virtual int GetPlacedHeight() const { return 0; }
  virtual LGUILayoutCellTemplate* FindById(int /*id*/) { return nullptr; }
  virtual int GetId() const { return -1; }
  virtual void CollectById(int /*id*/, std::vector<LGUILayoutCellTemplate*>& /*out*/) {}
  virtual void CollectIds(std::vector<uint32_t>& /*out*/) {}
  // A copy with its next link cleared (a table copies its rows deeply).
  virtual LGUILayoutCellTemplate* Clone() const = 0;
  // The width class of a width for this cell's owner.
  virtual double GetWidthClass(TOwner* owner, int width) const;

  int LayoutSlot11() const { return GetId(); }

  LGUILayoutSize size;
  LGUILayoutCellTemplate* next = nullptr;  // the following cell of the row
  double nextWidthClass = 2.0;             // the next smaller class at which the layout changes
  bool isTopLevel = true;                  // cleared when a table takes the cell
  bool isVisible = true;                   // a hidden cell takes no space and is never placed
};

// An empty cell: a gap, a margin, or stretch that pushes its neighbours apart.
template <class TOwner>
class LGUILayoutSpacerCellTemplate : public LGUILayoutCellTemplate<TOwner> {
 public:
  LGUILayoutCellTemplate<TOwner>* Clone() const override;
};

// A cell that places one control of the owner, named by its identifier.
template <class TOwner>
class LGUILayoutControlCellTemplate : public LGUILayoutCellTemplate<TOwner> {
 public:
  LGUILayoutControlCellTemplate() = default;
  // A fixed cell of the control's measured size, centred in its area.
  LGUILayoutControlCellTemplate(int id, int width, int height);

  void Place(TOwner* owner, int x, int y, int width, int height) override;
  void Show(TOwner* owner, bool show) override;
  bool IsControlVisible(TOwner* owner) override;
  LGUILayoutCellTemplate<TOwner>* FindById(int id) override { return id == controlId ? this : nullptr; }
  int GetId() const override { return controlId; }
  void CollectById(int id, std::vector<LGUILayoutCellTemplate<TOwner>*>& out) override;
  void CollectIds(std::vector<uint32_t>& out) override { out.push_back(uint32_t(controlId)); }
  LGUILayoutCellTemplate<TOwner>* Clone() const override;
  void SetRect(TOwner* owner, int x, int y, int width, int height) { Place(owner, x, y, width, height); }

  int controlId = -1;
};

// One row of a table: its cells, linked through their next links.
template <class TOwner>
class LGUILayoutHorizontalTemplate {
 public:
  using Cell = LGUILayoutCellTemplate<TOwner>;
  explicit LGUILayoutHorizontalTemplate(TOwner* owner) : owner(owner) {}
  LGUILayoutHorizontalTemplate(const LGUILayoutHorizontalTemplate&) = delete;
  LGUILayoutHorizontalTemplate& operator=(const LGUILayoutHorizontalTemplate&) = delete;
  virtual ~LGUILayoutHorizontalTemplate();

  virtual void ShowCells(TOwner* owner, bool show);
  virtual bool IsAnyControlVisible(TOwner* owner);
  virtual void ComputeWidestGrids();
  virtual void ComputeGrids(double widthClass);
  virtual LGUILayoutHorizontalTemplate* Clone() const;
  // Measuring a row measures its visible cells.
  void Measure(double widthClass) { ComputeGrids(widthClass); }

  void Append(Cell* cell);

  LGUILayoutHorizontalTemplate* next = nullptr;
  Cell* firstCell = nullptr;
  Cell* lastCell = nullptr;
  TOwner* owner;  // recorded for reference
};

struct LGUILayoutTableColumnAttributes {
  bool isVisible = true;
  bool hasMinWidthClass = false;    // shown only from minWidthClass up
  double minWidthClass = 2.0;
  bool visibilityChanged = false;   // asks the next placement to show or hide the column's cells
};

template <class TOwner>
class LGUILayoutTableTemplate : public LGUILayoutCellTemplate<TOwner> {
 public:
  using Cell = LGUILayoutCellTemplate<TOwner>;
  using Row = LGUILayoutHorizontalTemplate<TOwner>;

  explicit LGUILayoutTableTemplate(TOwner* owner = nullptr);
  LGUILayoutTableTemplate(const LGUILayoutTableTemplate& other);  // a deep copy
  ~LGUILayoutTableTemplate() override;

  // ---- the cell interface
  void ComputeWidestGrid() override { ComputeGrid(2.0); }
  void ComputeGrid(double widthClass) override;
  void FitHeightToWidth(int width) override;
  void Place(TOwner* owner, int x, int y, int width, int height) override { Layout(owner, x, y, width, height); }
  void Show(TOwner* owner, bool show) override { ShowAll(owner, show); }
  bool IsControlVisible(TOwner* owner) override { return IsAnyControlVisible(owner); }
  int GetPlacedWidth() const override { return lastCellWidth; }
  int GetPlacedHeight() const override { return lastCellHeight; }
  Cell* FindById(int id) override;
  void CollectById(int id, std::vector<Cell*>& out) override;
  void CollectIds(std::vector<uint32_t>& out) override;
  Cell* Clone() const override { return new LGUILayoutTableTemplate(*this); }

  // ---- building
  virtual void Begin(TOwner* owner);
  virtual void End(TOwner* owner);
  virtual void DeleteRows();
  virtual void NewRow();
  // Ends the open row: it joins the rows; answers it (null when none was open).
  virtual Row* EndRow();
  // Appends the cell (a new spacer when null) to the open row, opening one when none is; the
  // table owns the cell from then on.
  virtual Cell* AddCell(Cell* cell);

  virtual void Layout(TOwner* owner, int x, int y, int width, int height);
  void ShowAll(TOwner* owner, bool show);
  bool IsAnyControlVisible(TOwner* owner);

  LGUILayoutTableTemplate* AddHorizontalBox(TOwner* owner);
  LGUILayoutTableTemplate* AddVerticalBox(TOwner* owner);
  LGUILayoutTableTemplate* AddNestedTable(TOwner* owner);
  void AddVerticalSpace(int height, int vWeight);
  void AddHorizontalSpace(int width, int vWeight);
  Cell* AddGapRow();
  LGUILayoutTableTemplate* BeginFramed(TOwner* owner, int left, int top, int right, int bottom);
  LGUILayoutTableTemplate* AddFramedTable(int left, int top, int right, int bottom);
  // Every cell of every row, in order (nested tables are one cell).
  void ForEachCell(const std::function<void(Cell*)>& call);

  // Measures at a width class; answers the next smaller class at which the result changes.
  double LayoutSlot3(double widthClass) {
    ComputeGrid(widthClass);
    return this->nextWidthClass;
  }
  Cell* LayoutSlot21(Cell* cell) { return AddCell(cell); }
  Cell* LayoutSlot14() const { return Clone(); }
  int LayoutSlot9() const { return lastCellHeight; }
  Cell* FindCell(int id) { return FindById(id); }
  int GetPlacement() const { return lastCellHeight; }
  int RowListLength() const;

  Row* currentRow = nullptr;
  bool gridValid = false;
  TOwner* owner;
  int rowCount = 0;
  int columnCount = 0;
  std::vector<int> columnStart, columnWeightSum, columnStartStretched;
  std::vector<int> columnLeastStart;  // the columns' edges with every cell given way
  std::vector<int> rowStart, rowWeightSum, rowStartStretched;
  Row* firstRow = nullptr;
  Row* lastRow = nullptr;
  int lastCellWidth = 0;
  int lastCellHeight = 0;
  std::vector<LGUILayoutTableColumnAttributes> columnAttributes;  // only grows
  bool hasCollapseWidth = false;
  double collapseWidth = 2.0;
  bool isCollapsed = false;

 protected:
  void AppendRow(Row* row);
  void DeleteRowList();
  // Column (row) edges for a length, stretched by the weights when there is room.
  std::vector<int> Edges(bool columns, int length);
  // Visits every cell with its row index and first column.
  void ForEachPlacedCell(const std::function<void(Cell*, int row, int column)>& visit);
  bool ColumnShown(int c) const {
    return c >= int(columnAttributes.size()) || columnAttributes[size_t(c)].isVisible;
  }
};

// A table whose cells all go into one row, which stays open.
template <class TOwner>
class LGUILayoutHorizontalBox : public LGUILayoutTableTemplate<TOwner> {
 public:
  using LGUILayoutTableTemplate<TOwner>::LGUILayoutTableTemplate;
  void NewRow() override;
  typename LGUILayoutTableTemplate<TOwner>::Row* EndRow() override { return nullptr; }
  typename LGUILayoutTableTemplate<TOwner>::Cell* Clone() const override;
};

// A table in which every cell gets a row of its own.
template <class TOwner>
class LGUILayoutVerticalBox : public LGUILayoutTableTemplate<TOwner> {
 public:
  using LGUILayoutTableTemplate<TOwner>::LGUILayoutTableTemplate;
  typename LGUILayoutTableTemplate<TOwner>::Cell* AddCell(
      typename LGUILayoutTableTemplate<TOwner>::Cell* cell) override;
  typename LGUILayoutTableTemplate<TOwner>::Cell* Clone() const override;
};

// The table a dialog holds: the dialog drives it through LDialogLayoutTable; its mode (1 for
// dialogs) makes the width class follow the pixel width, any other value answers 2.0.
template <class TOwner>
class LGUILayoutRootTableTemplate : public LGUILayoutTableTemplate<TOwner>, public LDialogLayoutTable {
 public:
  explicit LGUILayoutRootTableTemplate(TOwner* owner) : LGUILayoutTableTemplate<TOwner>(owner) {}

  double GetWidthClass(TOwner* owner, int width) const override;
  int widthClassMode() const { return mode; }

  // The dialog's side.
  bool HasRows() const override { return this->firstRow != nullptr || this->currentRow != nullptr; }
  void Measure(LWindow*, float widthClass) override;
  void ComputeHeightForWidth(LWindow*, int width) override;
  void Layout(TOwner* owner, int x, int y, int width, int height) override {
    LGUILayoutTableTemplate<TOwner>::Layout(owner, x, y, width, height);
  }
  void DeleteRows() override { LGUILayoutTableTemplate<TOwner>::DeleteRows(); }
  int MinimumWidth() const override { return this->size.minWidth; }
  int MinimumHeight() const override { return this->size.minHeight; }

  void BeginRow() { this->NewRow(); }
};

using LGUILayoutElement = LGUILayoutCellTemplate<LWindow>;
using LGUILayoutSpacerCell = LGUILayoutSpacerCellTemplate<LWindow>;
using LGUILayoutControlCell = LGUILayoutControlCellTemplate<LWindow>;
using LGUILayoutRow = LGUILayoutHorizontalTemplate<LWindow>;
using LGUILayoutTable = LGUILayoutTableTemplate<LWindow>;
using LGUILayoutRootTable = LGUILayoutRootTableTemplate<LWindow>;

extern template class LGUILayoutCellTemplate<LWindow>;
extern template class LGUILayoutSpacerCellTemplate<LWindow>;
extern template class LGUILayoutControlCellTemplate<LWindow>;
extern template class LGUILayoutHorizontalTemplate<LWindow>;
extern template class LGUILayoutTableTemplate<LWindow>;
extern template class LGUILayoutHorizontalBox<LWindow>;
extern template class LGUILayoutVerticalBox<LWindow>;
extern template class LGUILayoutRootTableTemplate<LWindow>;
