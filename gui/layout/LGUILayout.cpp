/*
 * Arranges a window's controls in nested tables of rows and cells, and moves them to the places
 * worked out. Rows own their cells and a table owns its rows; a nested table is itself a cell.
 * ComputeGrid turns the cells' minimum sizes, weights and spans into cumulative column and row
 * edges for one width class, nested grids first. FitHeightToWidth then redoes the row edges for a
 * real width, and Layout hands the resulting rectangles to the cells. Edges is the shared step
 * that spreads spare room or takes back a shortfall, so it relies on the minimum size and the edge
 * vectors agreeing.
 */
#include "gui/layout/LGUILayout.h"

#include <algorithm>
#include <cmath>

#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKView.h"

namespace {

// What a cell asks of its owner. A control id that names no control makes placing and showing
// do nothing and the visibility query answer false.
struct WindowOwner {
  static void Place(LWindow* w, int id, int x, int y, int width, int height) {
    if (w) w->MoveControl(id, x, y, width, height);
  }
  static void Show(LWindow* w, int id, bool show) {
    if (w) w->ShowControl(id, show);
  }
  static bool IsVisible(LWindow* w, int id) {
    if (!w || !w->view) return false;
    AKView* control = FindControlViewByID(w->view, id);
    // Being found is not enough: the view must also sit in a superview and have no hidden
    // ancestor, so a control inside a hidden container answers false.
    return control && control->GetSuperview() && !control->IsHiddenOrHasHiddenAncestor();
  }
  // Rounds to the nearest whole pixel, so 6.4 gives 6 and 6.5 gives 7. Without a window the width
  // is 0.
  static int CharWidth(const LWindow* w) { return w ? int(w->charWidthPixels + 0.5f) : 0; }
};

// Declared without a body, so a table over an owner type that has no specialization fails to
// compile instead of silently doing nothing.
template <class TOwner>
struct OwnerOps;
template <>
struct OwnerOps<LWindow> : WindowOwner {};

// Adds d to every entry from `from` to the end.
void Push(std::vector<int>& edges, size_t from, int d) {
  // The edges are cumulative, so widening one column must move each edge after it too. With edges
  // 0, 10, 30, pushing 5 from index 1 gives 0, 15, 35: the first column grows to 15 and the second
  // stays 20 wide.
  for (size_t k = from; k < edges.size(); ++k) edges[k] += d;
}

// Spans are at least 1; a span larger than any table could hold is cut so that counts and
// indexes stay in range.
constexpr int kMaxSpan = 1 << 16;
int Span(int32_t span) { return std::clamp(int(span), 1, kMaxSpan); }

// A sum of maxima that stays unbounded once one of them is.
int AddLimit(int sum, int value) {
  // INT_MAX stands for "no limit" here, not for a length. A finite sum that reaches it becomes
  // unlimited as well, and the addition is done in 64 bits so that it cannot wrap on the way.
  if (sum == INT_MAX || value == INT_MAX) return INT_MAX;
  const int64_t s = int64_t(sum) + value;
  return s >= INT_MAX ? INT_MAX : int(s);
}

}  // namespace

// ---- cells

template <class TOwner>
double LGUILayoutCellTemplate<TOwner>::GetWidthClass(TOwner* owner, int width) const {
  return LayoutWidthClass(OwnerOps<TOwner>::CharWidth(owner), width);
}

template <class TOwner>
LGUILayoutCellTemplate<TOwner>* LGUILayoutSpacerCellTemplate<TOwner>::Clone() const {
  auto* copy = new LGUILayoutSpacerCellTemplate(*this);
  // The copy constructor brings along the original's link; left in place, it would tie the clone
  // to the cells that follow the original in its row.
  copy->next = nullptr;
  return copy;
}

template <class TOwner>
LGUILayoutControlCellTemplate<TOwner>::LGUILayoutControlCellTemplate(int id, int width, int height)
    : controlId(id) {
  this->size.minWidth = width;
  this->size.minHeight = height;
  // Alignment 1 centres the cell in whatever room it has beyond its size limit; Layout reads 2 as
  // the far edge and other values as the near one.
  this->size.hAlign = 1;
  this->size.vAlign = 1;
}

template <class TOwner>
void LGUILayoutControlCellTemplate<TOwner>::Place(TOwner* owner, int x, int y, int width, int height) {
  OwnerOps<TOwner>::Place(owner, controlId, x, y, width, height);
}

template <class TOwner>
void LGUILayoutControlCellTemplate<TOwner>::Show(TOwner* owner, bool show) {
  OwnerOps<TOwner>::Show(owner, controlId, show);
}

template <class TOwner>
bool LGUILayoutControlCellTemplate<TOwner>::IsControlVisible(TOwner* owner) {
  return OwnerOps<TOwner>::IsVisible(owner, controlId);
}

template <class TOwner>
void LGUILayoutControlCellTemplate<TOwner>::CollectById(int id,
                                                        std::vector<LGUILayoutCellTemplate<TOwner>*>& out) {
  if (id == controlId) out.push_back(this);
}

template <class TOwner>
LGUILayoutCellTemplate<TOwner>* LGUILayoutControlCellTemplate<TOwner>::Clone() const {
  auto* copy = new LGUILayoutControlCellTemplate(*this);
  copy->next = nullptr;
  return copy;
}

// ---- rows

template <class TOwner>
LGUILayoutHorizontalTemplate<TOwner>::~LGUILayoutHorizontalTemplate() {
  // The row owns its cells. The link is read before the delete, because the cell that holds it is
  // gone afterwards.
  while (Cell* cell = firstCell) {
    firstCell = cell->next;
    delete cell;
  }
}

template <class TOwner>
void LGUILayoutHorizontalTemplate<TOwner>::Append(Cell* cell) {
  // The row takes ownership, so a cell must not already stand in another row: clearing its link
  // would cut that row short and both would delete it.
  cell->next = nullptr;
  if (lastCell)
    lastCell->next = cell;
  else
    firstCell = cell;
  lastCell = cell;
}

template <class TOwner>
void LGUILayoutHorizontalTemplate<TOwner>::ShowCells(TOwner* o, bool show) {
  for (Cell* c = firstCell; c; c = c->next) c->Show(o, show);
}

template <class TOwner>
bool LGUILayoutHorizontalTemplate<TOwner>::IsAnyControlVisible(TOwner* o) {
  for (Cell* c = firstCell; c; c = c->next)
    if (c->IsControlVisible(o)) return true;
  return false;
}

template <class TOwner>
void LGUILayoutHorizontalTemplate<TOwner>::ComputeWidestGrids() {
  // Hidden cells are skipped here and in ComputeGrids, so a nested table that is hidden keeps the
  // grid it had before.
  for (Cell* c = firstCell; c; c = c->next)
    if (c->isVisible) c->ComputeWidestGrid();
}

template <class TOwner>
void LGUILayoutHorizontalTemplate<TOwner>::ComputeGrids(double widthClass) {
  for (Cell* c = firstCell; c; c = c->next)
    if (c->isVisible) c->ComputeGrid(widthClass);
}

template <class TOwner>
LGUILayoutHorizontalTemplate<TOwner>* LGUILayoutHorizontalTemplate<TOwner>::Clone() const {
  // A deep copy: each cell clones itself, and the new row shares nothing with this one but the
  // owner pointer.
  auto* copy = new LGUILayoutHorizontalTemplate(owner);
  for (const Cell* c = firstCell; c; c = c->next) copy->Append(c->Clone());
  return copy;
}

// ---- tables: building

template <class TOwner>
LGUILayoutTableTemplate<TOwner>::LGUILayoutTableTemplate(TOwner* owner) : owner(owner) {
  this->size.hWeight = 100;
  this->size.vWeight = 100;
  this->size.hAlign = 1;
  this->size.vAlign = 1;
}

template <class TOwner>
LGUILayoutTableTemplate<TOwner>::LGUILayoutTableTemplate(const LGUILayoutTableTemplate& other)
    : LGUILayoutCellTemplate<TOwner>(other), owner(other.owner),
      columnAttributes(other.columnAttributes), hasCollapseWidth(other.hasCollapseWidth),
      collapseWidth(other.collapseWidth) {
  // The edge vectors and counts are not copied, so the clone needs its own ComputeGrid before it
  // can be placed. An open row that has not yet joined the original's list is left out of the
  // copy.
  this->next = nullptr;
  for (const Row* r = other.firstRow; r; r = r->next) {
    Row* copy = r->Clone();
    AppendRow(copy);
    // A box's open row lives in its rows: the copy's open row is the copy of it.
    if (r == other.currentRow) currentRow = copy;
  }
}

template <class TOwner>
LGUILayoutTableTemplate<TOwner>::~LGUILayoutTableTemplate() {
  // An open row that never joined the rows is the table's too.
  bool inList = false;
  // The open row may or may not be in the list, depending on who opened it. It is deleted here
  // only when it is not, since DeleteRowList would otherwise delete it a second time.
  for (Row* r = firstRow; r && !inList; r = r->next) inList = r == currentRow;
  if (currentRow && !inList) delete currentRow;
  currentRow = nullptr;
  DeleteRowList();
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::AppendRow(Row* row) {
  row->next = nullptr;
  if (lastRow)
    lastRow->next = row;
  else
    firstRow = row;
  lastRow = row;
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::DeleteRowList() {
  while (Row* r = firstRow) {
    firstRow = r->next;
    // Clears the open row when it is one of those being deleted, so that no dangling pointer is
    // left. An open row outside the list is not touched and stays open.
    if (r == currentRow) currentRow = nullptr;
    delete r;
  }
  lastRow = nullptr;
}

template <class TOwner>
int LGUILayoutTableTemplate<TOwner>::RowListLength() const {
  int n = 0;
  for (const Row* r = firstRow; r; r = r->next) ++n;
  return n;
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::Begin(TOwner* o) {
  owner = o;
  // This has to come before the delete of the open row: it nulls currentRow if that row was in the
  // list, which makes the delete that follows harmless in that case.
  DeleteRowList();
  // An open row that never joined the rows goes too: the table starts with no rows.
  delete currentRow;
  currentRow = nullptr;
  rowCount = 0;
  columnCount = 0;
  // Marks the old edges as stale; Layout and FitHeightToWidth do nothing until ComputeGrid has run
  // again.
  gridValid = false;
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::End(TOwner*) {
  EndRow();
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::DeleteRows() {
  DeleteRowList();
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::NewRow() {
  // A row still open is finished first, so calling NewRow twice in succession leaves an empty row
  // in the table, which ComputeGrid counts as a row of no height.
  EndRow();
  currentRow = new Row(owner);
}

template <class TOwner>
typename LGUILayoutTableTemplate<TOwner>::Row* LGUILayoutTableTemplate<TOwner>::EndRow() {
  Row* row = currentRow;
  // With no open row this returns null and changes nothing, so closing twice is harmless and
  // ComputeGrid can call it each time.
  if (!row) return nullptr;
  AppendRow(row);
  currentRow = nullptr;
  return row;
}

template <class TOwner>
typename LGUILayoutTableTemplate<TOwner>::Cell* LGUILayoutTableTemplate<TOwner>::AddCell(Cell* cell) {
  if (!currentRow) NewRow();
  // A null cell becomes an empty spacer, which still takes up a column and so keeps the cells
  // after it in their places.
  if (!cell) cell = new LGUILayoutSpacerCellTemplate<TOwner>();
  currentRow->Append(cell);
  // A cell in a row is no longer the outermost one. Layout picks a width class only for a top
  // level table; a nested one uses the grid its parent computed with its own class.
  cell->isTopLevel = false;
  return cell;
}

template <class TOwner>
void LGUILayoutHorizontalBox<TOwner>::NewRow() {
  // A horizontal box has a single running row: while one is open, further calls change nothing and
  // the cells keep joining it from the left. The row enters the list at once rather than when it
  // is closed.
  if (this->currentRow) return;
  this->currentRow = new typename LGUILayoutTableTemplate<TOwner>::Row(this->owner);
  this->AppendRow(this->currentRow);
}

template <class TOwner>
typename LGUILayoutTableTemplate<TOwner>::Cell* LGUILayoutHorizontalBox<TOwner>::Clone() const {
  return new LGUILayoutHorizontalBox(*this);
}

template <class TOwner>
typename LGUILayoutTableTemplate<TOwner>::Cell* LGUILayoutVerticalBox<TOwner>::AddCell(
    typename LGUILayoutTableTemplate<TOwner>::Cell* cell) {
  // Each cell gets a row of its own, opened and closed around it, which is what stacks the cells
  // downwards.
  this->NewRow();
  cell = LGUILayoutTableTemplate<TOwner>::AddCell(cell);
  this->EndRow();
  return cell;
}

template <class TOwner>
typename LGUILayoutTableTemplate<TOwner>::Cell* LGUILayoutVerticalBox<TOwner>::Clone() const {
  return new LGUILayoutVerticalBox(*this);
}

template <class TOwner>
LGUILayoutTableTemplate<TOwner>* LGUILayoutTableTemplate<TOwner>::AddHorizontalBox(TOwner* o) {
  auto* box = new LGUILayoutHorizontalBox<TOwner>(o);
  box->Begin(o);
  // The open row now owns the box; the pointer returned is for filling it and must not be deleted
  // by the caller.
  AddCell(box);
  return box;
}

template <class TOwner>
LGUILayoutTableTemplate<TOwner>* LGUILayoutTableTemplate<TOwner>::AddVerticalBox(TOwner* o) {
  auto* box = new LGUILayoutVerticalBox<TOwner>(o);
  box->Begin(o);
  AddCell(box);
  return box;
}

template <class TOwner>
LGUILayoutTableTemplate<TOwner>* LGUILayoutTableTemplate<TOwner>::AddNestedTable(TOwner* o) {
  auto* table = new LGUILayoutTableTemplate(o);
  AddCell(table);
  return table;
}

namespace {
template <class TOwner>
LGUILayoutSpacerCellTemplate<TOwner>* Spacer(int minWidth, int minHeight, int hWeight, int vWeight) {
  auto* s = new LGUILayoutSpacerCellTemplate<TOwner>();
  s->size.minWidth = minWidth;
  s->size.minHeight = minHeight;
  s->size.hWeight = hWeight;
  s->size.vWeight = vWeight;
  return s;
}
}  // namespace

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::AddVerticalSpace(int height, int vWeight) {
  // The width weight is 100 rather than 0 because a column stretches by the least weight among its
  // cells: a spacer of weight 0 would stop its whole column from stretching.
  AddCell(Spacer<TOwner>(0, height, 100, vWeight));
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::AddHorizontalSpace(int width, int vWeight) {
  // The width weight of 0 pins the column to its minimum, so a margin keeps its width while its
  // neighbours stretch.
  AddCell(Spacer<TOwner>(width, 0, 0, vWeight));
}

template <class TOwner>
typename LGUILayoutTableTemplate<TOwner>::Cell* LGUILayoutTableTemplate<TOwner>::AddGapRow() {
  NewRow();
  // The gap is 0.59 of a character's height, rounded: a height of 16 gives 9.44, so 9 pixels. A
  // table without an owner has no font to measure by and gets a row of no height.
  const int gap = owner ? int(std::lround(0.59 * owner->charHeightPixels)) : 0;
  Cell* spacer = AddCell(Spacer<TOwner>(0, gap, 100, 0));
  EndRow();
  return spacer;
}

template <class TOwner>
LGUILayoutTableTemplate<TOwner>* LGUILayoutTableTemplate<TOwner>::AddFramedTable(int left, int top,
                                                                                 int right, int bottom) {
  // The frame is three rows: the top margin, then left margin, inner table and right margin, then
  // the bottom margin. Margins of 8 left and right, 20 above and 6 below round an inner table of
  // 100 by 50 give column edges 0, 8, 108, 116 and row edges 0, 20, 70, 76. The margins have no
  // weight along their own direction, so spare room goes to the inner table.
  NewRow();
  AddCell(Spacer<TOwner>(0, top, 100, 0));
  EndRow();
  NewRow();
  AddHorizontalSpace(left, 100);
  // The inner table starts without an owner, so a gap row added to it has no height until Begin
  // gives it one.
  auto* inner = new LGUILayoutTableTemplate(nullptr);
  AddCell(inner);
  AddHorizontalSpace(right, 100);
  EndRow();
  NewRow();
  AddCell(Spacer<TOwner>(0, bottom, 100, 0));
  EndRow();
  return inner;
}

template <class TOwner>
LGUILayoutTableTemplate<TOwner>* LGUILayoutTableTemplate<TOwner>::BeginFramed(TOwner* o, int left,
                                                                              int top, int right,
                                                                              int bottom) {
  // Unlike AddFramedTable, this discards whatever rows the table had before building the frame.
  Begin(o);
  NewRow();
  AddCell(Spacer<TOwner>(0, top, 100, 0));
  EndRow();
  NewRow();
  AddHorizontalSpace(left, 100);
  auto* inner = new LGUILayoutTableTemplate(owner);
  AddCell(inner);
  inner->Begin(o);
  AddHorizontalSpace(right, 100);
  EndRow();
  NewRow();
  AddCell(Spacer<TOwner>(0, bottom, 100, 0));
  EndRow();
  // The inner table is still empty here, so this closes nothing. Rows the caller adds afterwards
  // are picked up by ComputeGrid, which closes the last open one itself.
  inner->End(o);
  End(o);
  return inner;
}

// ---- tables: queries

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::ForEachCell(const std::function<void(Cell*)>& call) {
  for (Row* r = firstRow; r; r = r->next)
    for (Cell* c = r->firstCell; c; c = c->next) call(c);
}

template <class TOwner>
typename LGUILayoutTableTemplate<TOwner>::Cell* LGUILayoutTableTemplate<TOwner>::FindById(int id) {
  for (Row* r = firstRow; r; r = r->next) {
    for (Cell* c = r->firstCell; c; c = c->next) {
      // Depth first in declaration order: a cell is tested before what it holds, and the first
      // match wins. CollectById is the call for an id that occurs more than once.
      if (c->GetId() == id) return c;
      if (Cell* found = c->FindById(id)) return found;
    }
  }
  return nullptr;
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::CollectById(int id, std::vector<Cell*>& out) {
  ForEachCell([&](Cell* c) { c->CollectById(id, out); });
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::CollectIds(std::vector<uint32_t>& out) {
  ForEachCell([&](Cell* c) { c->CollectIds(out); });
}

template <class TOwner>
bool LGUILayoutTableTemplate<TOwner>::IsAnyControlVisible(TOwner* o) {
  for (Row* r = firstRow; r; r = r->next)
    if (r->IsAnyControlVisible(o)) return true;
  return false;
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::ForEachPlacedCell(
    const std::function<void(Cell*, int, int)>& visit) {
  int r = 0;
  for (Row* row = firstRow; row; row = row->next, ++r) {
    int c = 0;
    for (Cell* cell = row->firstCell; cell; cell = cell->next) {
      visit(cell, r, c);
      // The column index advances by the span, so cells spanning 2 and 1 stand at columns 0 and 2.
      // Each row starts again at column 0: a cell that spans down from the row above does not
      // shift the cells below it.
      c += Span(cell->size.colSpan);
    }
  }
}

// ---- tables: the grid

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::ComputeGrid(double w) {
  // A row still open would otherwise be missing from the counts and edges below.
  EndRow();
  LGUILayoutSize& sz = this->size;
  if (hasCollapseWidth) isCollapsed = w <= collapseWidth;

  // Nested grids first, then the next break below w.
  double next = w;
  // Keeps the largest break below w; next still equal to w means none has been found yet. For w of
  // 80 with breaks at 40 and 60, next ends at 60.
  auto lower = [&next, w](double candidate) { next = next == w ? candidate : std::max(next, candidate); };
  for (Row* row = firstRow; row; row = row->next) {
    // Nested tables must be computed first, because their minimum sizes, weights and next breaks
    // are read as plain cell values from here on.
    row->ComputeGrids(w);
    for (Cell* c = row->firstCell; c; c = c->next)
      if (c->nextWidthClass < w) lower(c->nextWidthClass);
  }
  if (hasCollapseWidth && !isCollapsed) lower(collapseWidth);

  // Counting: every cell counts, visible or not; a row without cells is one row.
  rowCount = 0;
  columnCount = 0;
  int r = 0;
  for (Row* row = firstRow; row; row = row->next, ++r) {
    int span = 0, deepest = 0;
    for (Cell* c = row->firstCell; c; c = c->next) {
      span += Span(c->size.colSpan);
      deepest = std::max(deepest, Span(c->size.rowSpan));
    }
    columnCount = std::max(columnCount, span);
    // A cell that spans below the last declared row adds rows: a span of 3 in the first of two
    // rows gives a count of 3.
    rowCount = deepest <= 0 ? rowCount + 1 : std::max(rowCount, r + deepest);
  }

  // Columns shown from a width class up.
  if (int(columnAttributes.size()) < columnCount) columnAttributes.resize(size_t(columnCount));
  // The highest threshold among the columns now shown, which is where the layout would next lose a
  // column as the width class falls.
  double shownFrom = 0;
  for (int c = 0; c < columnCount; ++c) {
    LGUILayoutTableColumnAttributes& a = columnAttributes[size_t(c)];
    if (!a.hasMinWidthClass) continue;
    a.isVisible = a.minWidthClass <= w;
    if (a.isVisible) shownFrom = std::max(shownFrom, a.minWidthClass);
  }
  // Steps just under the threshold, since a column is still shown at exactly its own class. A
  // column shown from 60, with w at 80 and no nearer break, gives 59.9999, and the next pass hides
  // it.
  if (shownFrom > 0 && (next == w || next < shownFrom)) next = shownFrom - 0.0001;

  auto colSpan = [](const Cell* c) { return Span(c->size.colSpan); };
  auto rowSpan = [](const Cell* c) { return Span(c->size.rowSpan); };

  // Collapsed, the cells stand one under another whatever their row and column: the table is as
  // wide as the widest and as tall as their sum. There are no edges to keep, so Layout places this
  // form by itself without calling Edges.
  if (isCollapsed) {
    columnStart.clear();
    columnWeightSum.clear();
    columnStartStretched.clear();
    rowStart.clear();
    rowWeightSum.clear();
    rowStartStretched.clear();
    sz.minWidth = 0;
    sz.minHeight = 0;
    sz.hWeight = 100;
    sz.vWeight = 0;
    int widest = 0;
    ForEachPlacedCell([&](Cell* cell, int, int c) {
      if (!ColumnShown(c) || !cell->isVisible) return;
      sz.minWidth = std::max(sz.minWidth, cell->size.minWidth);
      sz.minHeight = AddLimit(sz.minHeight, cell->size.minHeight);
      widest = std::max(widest, cell->size.WidthLimit());
    });
    sz.maxWidth = widest;
  } else {
    // INT_MAX as a weight marks a row or column in which no visible cell starts; it is left out of
    // the totals and counts as 0 in the running sums.
    std::vector<int> rowWeight(size_t(rowCount), INT_MAX), rowMax(size_t(rowCount), 0);
    std::vector<int> colWeight(size_t(columnCount), INT_MAX), colMax(size_t(columnCount), 0);
    ForEachPlacedCell([&](Cell* cell, int r, int c) {
      if (!ColumnShown(c)) {
        colWeight[size_t(c)] = 0;
        return;
      }
      if (!cell->isVisible) return;
      // The least weight decides, so one cell of weight 0 keeps its whole row or column at the
      // minimum. The limit goes the other way, to the largest. A spanning cell has its say only in
      // the first row and column it covers.
      rowWeight[size_t(r)] = std::min(rowWeight[size_t(r)], cell->size.vWeight);
      colWeight[size_t(c)] = std::min(colWeight[size_t(c)], cell->size.hWeight);
      rowMax[size_t(r)] = std::max(rowMax[size_t(r)], cell->size.HeightLimit());
      colMax[size_t(c)] = std::max(colMax[size_t(c)], cell->size.WidthLimit());
    });
    auto totals = [](const std::vector<int>& weights, const std::vector<int>& maxima, int32_t* weight,
                     int32_t* maximum) {
      int64_t sum = 0;
      int limit = 0;
      for (size_t i = 0; i < weights.size(); ++i) {
        if (weights[i] == INT_MAX) continue;
        sum += weights[i];
        limit = AddLimit(limit, maxima[i]);
      }
      *weight = int32_t(std::min<int64_t>(sum, INT_MAX));
      *maximum = limit;
    };
    totals(rowWeight, rowMax, &sz.vWeight, &sz.maxHeight);
    totals(colWeight, colMax, &sz.hWeight, &sz.maxWidth);

    // One entry more than there are columns: entry k is the left edge of column k and the last
    // entry is the total width. The row vectors follow the same scheme.
    columnStart.assign(size_t(columnCount) + 1, 0);
    columnWeightSum.assign(size_t(columnCount) + 1, 0);
    columnStartStretched.assign(size_t(columnCount) + 1, 0);
    rowStart.assign(size_t(rowCount) + 1, 0);
    rowWeightSum.assign(size_t(rowCount) + 1, 0);
    rowStartStretched.assign(size_t(rowCount) + 1, 0);
    // Single-span cells size the columns and rows first; then a spanning cell that still does
    // not fit widens only the last column (row) it covers.
    for (int pass = 0; pass < 2; ++pass) {
      ForEachPlacedCell([&](Cell* cell, int r, int c) {
        if (!ColumnShown(c) || !cell->isVisible) return;
        const int e = c + colSpan(cell), f = r + rowSpan(cell);
        if (e <= columnCount && (pass == 1 || colSpan(cell) == 1)) {
          // The amount by which the cell is wider than the columns it covers. Columns of 10 and 20
          // have edges 0, 10, 30; a cell of 50 across both lacks 20, and the edges become 0, 10,
          // 50.
          const int64_t d = int64_t(columnStart[size_t(c)]) + cell->size.minWidth - columnStart[size_t(e)];
          if (d > 0) Push(columnStart, size_t(e), int(std::min<int64_t>(d, INT_MAX)));
        }
        if (f <= rowCount && (pass == 1 || rowSpan(cell) == 1)) {
          const int64_t d = int64_t(rowStart[size_t(r)]) + cell->size.minHeight - rowStart[size_t(f)];
          if (d > 0) Push(rowStart, size_t(f), int(std::min<int64_t>(d, INT_MAX)));
        }
      });
    }
    for (int k = 0; k < columnCount; ++k)
      columnWeightSum[size_t(k) + 1] = columnWeightSum[size_t(k)] + (colWeight[size_t(k)] == INT_MAX ? 0 : colWeight[size_t(k)]);
    for (int k = 0; k < rowCount; ++k)
      rowWeightSum[size_t(k) + 1] = rowWeightSum[size_t(k)] + (rowWeight[size_t(k)] == INT_MAX ? 0 : rowWeight[size_t(k)]);
    sz.minWidth = columnStart[size_t(columnCount)];
    sz.minHeight = rowStart[size_t(rowCount)];
    // The same columns with what gives way at its least.
    columnLeastStart.assign(size_t(columnCount) + 1, 0);
    bool gives = false;
    for (int pass = 0; pass < 2; ++pass) {
      ForEachPlacedCell([&](Cell* cell, int, int c) {
        if (!ColumnShown(c) || !cell->isVisible) return;
        const int e = c + colSpan(cell);
        // A nested table reports its own giveWidth, so the ability to shrink passes up through the
        // levels.
        gives = gives || cell->size.giveWidth > 0;
        if (e > columnCount || (pass == 0 && colSpan(cell) != 1)) return;
        // The clamp keeps the least width between 0 and the minimum: a cell of 100 that gives 30
        // can shrink to 70, and one that gives 150 to 0.
        const int least = cell->size.minWidth - std::clamp(cell->size.giveWidth, 0, cell->size.minWidth);
        const int64_t d = int64_t(columnLeastStart[size_t(c)]) + least - columnLeastStart[size_t(e)];
        if (d > 0) Push(columnLeastStart, size_t(e), int(std::min<int64_t>(d, INT_MAX)));
      });
    }
    // An empty vector is the sign that nothing can shrink: its size no longer matches the column
    // edges, and Edges then skips the narrowing step.
    if (!gives) columnLeastStart.clear();
    sz.giveWidth = gives ? std::max(0, sz.minWidth - columnLeastStart.back()) : 0;
  }
  // Equal to w when there is no lower break, which is how Layout's loop knows to stop.
  this->nextWidthClass = next;
  gridValid = true;
}

template <class TOwner>
std::vector<int> LGUILayoutTableTemplate<TOwner>::Edges(bool columns, int length) {
  const std::vector<int>& start = columns ? columnStart : rowStart;
  const std::vector<int>& sums = columns ? columnWeightSum : rowWeightSum;
  std::vector<int>& stretched = columns ? columnStartStretched : rowStartStretched;
  const int minimum = columns ? this->size.minWidth : this->size.minHeight;
  const int weight = columns ? this->size.hWeight : this->size.vWeight;
  // Each edge moves by the share of the spare room that belongs to the weights before it. Columns
  // of 100 and 50 with weights 1 and 3, in a length of 190, have 40 to spare: the edges 0, 100,
  // 150 become 0, 110, 190. A total weight of 0 leaves the edges alone and also avoids dividing by
  // zero.
  if (minimum < length && weight > 0 && stretched.size() == start.size()) {
    // The product before the division, in 64 bits: the last edge lands exactly on the length.
    for (size_t i = 0; i < start.size(); ++i)
      stretched[i] = int(int64_t(sums[i]) * (int64_t(length) - minimum) / weight + start[i]);
    return stretched;
  }
  if (columns && length > 0 && minimum > length && columnLeastStart.size() == start.size()) {
    // Narrower than its cells: the columns that give way do, the rightmost first (a box of no
    // width is the table's own).
    std::vector<int> widths(start.size() - 1);
    for (size_t i = 0; i + 1 < start.size(); ++i) widths[i] = start[i + 1] - start[i];
    int shortfall = minimum - length;
    // Works from the right until the shortfall is met. Columns of 100 and 80 that can shrink to 70
    // and 50, in a length of 130, are 50 too wide: the right one gives 30 and the left one 20, for
    // edges 0, 80, 130. If they cannot give enough, the table stays wider than its box.
    for (size_t i = widths.size(); i-- > 0 && shortfall > 0;) {
      const int least = columnLeastStart[i + 1] - columnLeastStart[i];
      const int take = std::clamp(widths[i] - least, 0, shortfall);
      widths[i] -= take;
      shortfall -= take;
    }
    stretched.assign(start.size(), 0);
    for (size_t i = 0; i < widths.size(); ++i) stretched[i + 1] = stretched[i] + widths[i];
    return stretched;
  }
  return start;
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::FitHeightToWidth(int width) {
  // Needs the column edges from ComputeGrid. A collapsed table has none and keeps the heights it
  // was computed with.
  if (!gridValid || isCollapsed) return;
  const std::vector<int> x = Edges(true, width);
  // Starting from zero lets rows become shorter as well as taller than ComputeGrid made them.
  std::fill(rowStart.begin(), rowStart.end(), 0);
  ForEachPlacedCell([&](Cell* cell, int r, int c) {
    if (c < int(columnAttributes.size()) && !columnAttributes[size_t(c)].isVisible) return;
    if (!cell->isVisible) return;
    const int e = std::min(c + Span(cell->size.colSpan), columnCount);
    // The cell learns its real width before its minimum height is read below, so content whose
    // height depends on its width is measured for the room it will have.
    if (c < columnCount) cell->FitHeightToWidth(x[size_t(e)] - x[size_t(c)]);
    const int f = r + Span(cell->size.rowSpan);
    if (f > rowCount) return;
    const int64_t d = int64_t(rowStart[size_t(r)]) + cell->size.minHeight - rowStart[size_t(f)];
    if (d > 0) Push(rowStart, size_t(f), int(std::min<int64_t>(d, INT_MAX)));
  });
  // The minimum height must stay equal to the last row edge, because Edges measures the spare
  // height from it.
  this->size.minHeight = rowCount >= 0 && !rowStart.empty() ? rowStart[size_t(rowCount)] : 0;
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::Layout(TOwner* o, int x, int y, int width, int height) {
  if (this->isTopLevel) {
    // The widest variant that fits, stepping down through the breaks; the narrowest reached
    // when none fits.
    double d = this->GetWidthClass(o, width);
    for (;;) {
      ComputeGrid(d);
      // Stops when the table fits or no lower break remains. The class falls strictly at each
      // step, so the loop ends.
      if (this->size.minWidth <= width || !(this->nextWidthClass < d)) break;
      d = this->nextWidthClass;
    }
    // Has to follow the loop, since each ComputeGrid resets the row edges to the heights that hold
    // before the width is known.
    FitHeightToWidth(width);
  }
  if (!gridValid) return;
  if (!isCollapsed) {
    const std::vector<int> X = Edges(true, width);
    const std::vector<int> Y = Edges(false, height);
    ForEachPlacedCell([&](Cell* cell, int r, int c) {
      if (!cell->isVisible) return;
      const int e = std::min(c + Span(cell->size.colSpan), columnCount);
      const int f = std::min(r + Span(cell->size.rowSpan), rowCount);
      if (c > columnCount || r > rowCount) return;
      int left = X[size_t(c)] + x, aw = X[size_t(e)] - X[size_t(c)];
      int top = Y[size_t(r)] + y, ah = Y[size_t(f)] - Y[size_t(r)];
      const int lw = cell->size.WidthLimit();
      // A cell whose limit is below its room keeps to the limit and is aligned in the rest: 60 in
      // a room of 100 starts 20 in when centred and 40 in when set to the right.
      if (lw < aw) {
        if (cell->size.hAlign == 1) left += (aw - lw) >> 1;
        else if (cell->size.hAlign == 2) left += aw - lw;
        aw = lw;
      }
      const int lh = cell->size.HeightLimit();
      if (lh < ah) {
        if (cell->size.vAlign == 1) top += (ah - lh) >> 1;
        else if (cell->size.vAlign == 2) top += ah - lh;
        ah = lh;
      }
      lastCellWidth = aw;
      lastCellHeight = ah;
      cell->Place(o, left, top, aw, ah);
    });
  } else {
    // The cells are stacked from the top at their minimum heights; the height given to the table
    // is not used. Across, each takes the full width up to its limit.
    int t = y;
    ForEachPlacedCell([&](Cell* cell, int, int c) {
      if (!ColumnShown(c) || !cell->isVisible) return;
      const int lw = cell->size.WidthLimit();
      int left = x, cw = width;
      if (lw < width) {
        cw = lw;
        if (cell->size.hAlign == 1) left = x + ((width - lw) >> 1);
        else if (cell->size.hAlign == 2) left = x + width - lw;
      }
      cell->Place(o, left, t, cw, cell->size.minHeight);
      t += cell->size.minHeight;
    });
  }
  // Cells of columns shown only from a width class up follow their column.
  ForEachPlacedCell([&](Cell* cell, int, int c) {
    if (!cell->isVisible || c >= int(columnAttributes.size())) return;
    LGUILayoutTableColumnAttributes& a = columnAttributes[size_t(c)];
    if (!a.hasMinWidthClass && !a.visibilityChanged) return;
    cell->Show(o, a.isVisible);
    a.visibilityChanged = false;
  });
}

template <class TOwner>
void LGUILayoutTableTemplate<TOwner>::ShowAll(TOwner* o, bool show) {
  ForEachPlacedCell([&](Cell* cell, int, int c) {
    if (!cell->isVisible) return;
    // Showing the table does not bring back cells in a column that is hidden at present; they are
    // told to hide instead.
    cell->Show(o, ColumnShown(c) ? show : false);
  });
}

// ---- the dialog's table

template <class TOwner>
double LGUILayoutRootTableTemplate<TOwner>::GetWidthClass(TOwner* o, int width) const {
  // In modes other than 1 the class is 2.0 whatever the width, so Layout starts there and goes
  // lower only through breaks when the table is too wide.
  return mode == 1 ? LGUILayoutTableTemplate<TOwner>::GetWidthClass(o, width) : 2.0;
}

template <class TOwner>
void LGUILayoutRootTableTemplate<TOwner>::Measure(LWindow*, float widthClass) {
  // Measures at exactly the class given, without stepping down through the breaks as Layout does.
  this->ComputeGrid(double(widthClass));
  computedWidth = this->size.minWidth;
  computedHeight = this->size.minHeight;
}

template <class TOwner>
void LGUILayoutRootTableTemplate<TOwner>::ComputeHeightForWidth(LWindow*, int width) {
  // Measure has to come first: without a valid grid the fit does nothing and the height recorded
  // is the one already there. The computed width is left as it was.
  this->FitHeightToWidth(width);
  computedHeight = this->size.minHeight;
}

// The template bodies live in this source file, so the instantiations below are what other sources
// link against. Another owner type would need its own OwnerOps and its own set of these lines.
template class LGUILayoutCellTemplate<LWindow>;
template class LGUILayoutSpacerCellTemplate<LWindow>;
template class LGUILayoutControlCellTemplate<LWindow>;
template class LGUILayoutHorizontalTemplate<LWindow>;
template class LGUILayoutTableTemplate<LWindow>;
template class LGUILayoutHorizontalBox<LWindow>;
template class LGUILayoutVerticalBox<LWindow>;
template class LGUILayoutRootTableTemplate<LWindow>;
