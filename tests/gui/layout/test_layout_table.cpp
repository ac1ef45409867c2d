// Layout tables: building rows and cells, measuring the grid at a width class (weights, maxima,
// spans, columns shown from a class up, the stacked form), fitting and placing, and a dialog's
// root table moving the controls of a real (headless) window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/layout/LGUILayout.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

// A cell that records where it was placed and whether it was shown.
class Probe : public LGUILayoutElement {
 public:
  Probe(int minWidth, int minHeight, int hWeight = 0, int vWeight = 0) {
    size.minWidth = minWidth;
    size.minHeight = minHeight;
    size.hWeight = hWeight;
    size.vWeight = vWeight;
  }
  void Place(LWindow*, int x, int y, int w, int h) override {
    placed = {x, y, w, h};
    ++places;
  }
  void Show(LWindow*, bool show) override { shown.push_back(show); }
  LGUILayoutElement* Clone() const override { return new Probe(*this); }

  std::vector<int> placed;
  int places = 0;
  std::vector<bool> shown;
};

Probe* AddProbe(LGUILayoutTable& t, int minWidth, int minHeight, int hWeight = 0, int vWeight = 0) {
  return static_cast<Probe*>(t.AddCell(new Probe(minWidth, minHeight, hWeight, vWeight)));
}

// ---- building

TEST(LayoutTableRows, RowsOpenCloseAndCellsJoinTheOpenRow) {
  LGUILayoutRootTable root(nullptr);
  EXPECT_EQ(root.EndRow(), nullptr);  // nothing open: nothing changes
  EXPECT_EQ(root.RowListLength(), 0);
  LGUILayoutElement* spacer = root.AddCell(nullptr);  // opens a row
  ASSERT_NE(root.currentRow, nullptr);
  EXPECT_FALSE(spacer->isTopLevel);
  const LGUILayoutSize& s = spacer->size;
  EXPECT_EQ(std::vector<int>({s.minWidth, s.minHeight, s.hWeight, s.vWeight, s.hAlign, s.vAlign,
                              s.colSpan, s.rowSpan, s.maxWidth, s.maxHeight}),
            std::vector<int>({0, 0, 0, 0, 0, 0, 1, 1, INT_MAX, INT_MAX}));
  EXPECT_EQ(spacer->nextWidthClass, 2.0);
  root.BeginRow();  // ends the first row
  root.BeginRow();  // ends the empty second row
  EXPECT_EQ(root.RowListLength(), 2);
  root.End(nullptr);
  EXPECT_EQ(root.RowListLength(), 3);
  EXPECT_EQ(root.currentRow, nullptr);
  EXPECT_TRUE(root.HasRows());
  root.DeleteRows();
  EXPECT_FALSE(root.HasRows());

  // A horizontal box keeps one row open for good; a vertical box gives each cell its own row.
  LGUILayoutTable table(nullptr);
  LGUILayoutTable* hbox = table.AddHorizontalBox(nullptr);
  hbox->AddCell(nullptr);
  hbox->NewRow();
  hbox->AddCell(nullptr);
  hbox->End(nullptr);
  EXPECT_EQ(hbox->RowListLength(), 1);
  EXPECT_NE(hbox->currentRow, nullptr);
  LGUILayoutTable* vbox = table.AddVerticalBox(nullptr);
  vbox->NewRow();  // ended, empty, by the first cell
  vbox->AddCell(nullptr);
  vbox->AddCell(nullptr);
  EXPECT_EQ(vbox->RowListLength(), 3);
  EXPECT_EQ(vbox->currentRow, nullptr);
  EXPECT_FALSE(hbox->isTopLevel);
}

TEST(LayoutTableRows, SearchesCollectsAndClonesDeeply) {
  LGUILayoutTable table(nullptr);
  LGUILayoutTable* nested = table.AddNestedTable(nullptr);
  nested->AddCell(new LGUILayoutControlCell(7, 10, 10));
  nested->AddCell(new LGUILayoutControlCell(8, 10, 10));
  nested->End(nullptr);
  table.NewRow();
  auto* direct = static_cast<LGUILayoutControlCell*>(table.AddCell(new LGUILayoutControlCell(7, 20, 20)));
  table.AddCell(new LGUILayoutControlCell(9, 20, 20));
  table.End(nullptr);
  // A nested match in an earlier row wins over a direct match in a later one.
  LGUILayoutElement* found = table.FindCell(7);
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found, direct);
  EXPECT_EQ(found->size.minWidth, 10);
  EXPECT_EQ(table.FindById(42), nullptr);
  std::vector<uint32_t> ids;
  table.CollectIds(ids);
  EXPECT_EQ(ids, (std::vector<uint32_t>{7, 8, 7, 9}));
  std::vector<LGUILayoutElement*> sevens;
  table.CollectById(7, sevens);
  EXPECT_EQ(sevens.size(), 2u);
  EXPECT_EQ(table.LayoutSlot11(), -1);

  std::unique_ptr<LGUILayoutElement> copy(table.LayoutSlot14());
  auto* clone = dynamic_cast<LGUILayoutTable*>(copy.get());
  ASSERT_NE(clone, nullptr);
  clone->FindById(8)->size.minWidth = 99;
  EXPECT_EQ(table.FindById(8)->size.minWidth, 10);
  EXPECT_EQ(clone->FindById(8)->size.minWidth, 99);
  EXPECT_EQ(clone->RowListLength(), 2);
  // Boxes clone as boxes.
  LGUILayoutTable* box = table.AddHorizontalBox(nullptr);
  box->AddCell(nullptr);
  std::unique_ptr<LGUILayoutElement> boxCopy(box->Clone());
  auto* boxClone = dynamic_cast<LGUILayoutHorizontalBox<LWindow>*>(boxCopy.get());
  ASSERT_NE(boxClone, nullptr);
  EXPECT_NE(boxClone->currentRow, nullptr);
  boxClone->AddCell(nullptr);
  EXPECT_EQ(boxClone->RowListLength(), 1);
}

// ---- measuring

TEST(LayoutTableGrid, WeightsMaximaSpansAndEdges) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::vector<int>>> rows;  // per cell: minW, minH, hWeight, vWeight, colSpan
    int width;
    int minWidth, hWeight;
    std::vector<int> lefts, widths;
  } cases[] = {
      {"fixed cells keep their widths and leave the rest empty",
       {{{50, 10, 0, 0, 1}, {70, 10, 0, 0, 1}}}, 200, 120, 0, {0, 50}, {50, 70}},
      {"extra width shared by weight, truncated, the last edge on the width",
       {{{40, 10, 100, 0, 1}, {60, 10, 100, 0, 1}}}, 201, 100, 200, {0, 90}, {90, 111}},
      {"a spanning cell widens only the last column it covers",
       {{{30, 10, 0, 0, 1}, {30, 10, 0, 0, 1}, {10, 10, 0, 0, 1}}, {{100, 10, 0, 0, 2}, {10, 10, 0, 0, 1}}},
       0, 110, 0, {0, 30, 100, 0, 100}, {30, 30, 10, 100, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LGUILayoutTable table(nullptr);
    std::vector<Probe*> probes;
    for (const auto& row : c.rows) {
      table.NewRow();
      for (const auto& cell : row) {
        Probe* p = AddProbe(table, cell[0], cell[1], cell[2], cell[3]);
        p->size.colSpan = cell[4];
        probes.push_back(p);
      }
    }
    table.End(nullptr);
    EXPECT_EQ(table.LayoutSlot3(2.0), 2.0);
    EXPECT_EQ(table.size.minWidth, c.minWidth);
    EXPECT_EQ(table.size.hWeight, c.hWeight);
    table.isTopLevel = false;  // placed by a parent: no width-class search
    table.Layout(nullptr, 0, 0, c.width ? c.width : c.minWidth, 100);
    for (size_t i = 0; i < probes.size(); ++i) {
      ASSERT_EQ(probes[i]->placed.size(), 4u) << i;
      EXPECT_EQ(probes[i]->placed[0], c.lefts[i]) << i;
      EXPECT_EQ(probes[i]->placed[2], c.widths[i]) << i;
    }
  }
}

TEST(LayoutTableGrid, RowsColumnsAndTheirCounts) {
  // A row holds the smallest weight of its cells: one fixed cell keeps it from growing.
  LGUILayoutTable table(nullptr);
  Probe* tall = AddProbe(table, 10, 20, 0, 100);
  AddProbe(table, 10, 20, 0, 0);
  table.NewRow();
  Probe* stretchy = AddProbe(table, 10, 20, 0, 100);
  AddProbe(table, 10, 20, 0, 100);
  table.NewRow();  // an empty row still counts
  table.End(nullptr);
  table.ComputeGrid(2.0);
  EXPECT_EQ(table.rowCount, 3);
  EXPECT_EQ(table.columnCount, 2);
  EXPECT_EQ(table.size.vWeight, 100);
  EXPECT_EQ(table.size.minHeight, 40);
  table.isTopLevel = false;
  table.Layout(nullptr, 5, 7, 100, 140);
  EXPECT_EQ(tall->placed, (std::vector<int>{5, 7, 10, 20}));          // fixed row
  EXPECT_EQ(stretchy->placed, (std::vector<int>{5, 27, 10, 120}));    // takes all the extra height

  // Hidden cells take no room but keep the counts; a table without rows is empty.
  LGUILayoutTable hidden(nullptr);
  AddProbe(hidden, 30, 30)->isVisible = false;
  AddProbe(hidden, 30, 30)->isVisible = false;
  hidden.End(nullptr);
  hidden.ComputeGrid(2.0);
  EXPECT_EQ(hidden.size.minWidth, 0);
  EXPECT_EQ(hidden.size.minHeight, 0);
  EXPECT_EQ(hidden.columnCount, 2);
  EXPECT_EQ(hidden.size.hWeight, 0);
  EXPECT_EQ(hidden.size.maxWidth, 0);
  LGUILayoutTable empty(nullptr);
  empty.ComputeGrid(2.0);
  EXPECT_EQ(std::vector<int>({empty.size.minWidth, empty.size.minHeight, empty.size.maxWidth,
                              empty.size.maxHeight, empty.rowCount, empty.columnCount}),
            std::vector<int>({0, 0, 0, 0, 0, 0}));
}

TEST(LayoutTableGrid, AlignmentInsideTheArea) {
  struct Case {
    int hWeight, maxWidth, hAlign, left, width;
  } cases[] = {{0, INT_MAX, 0, 0, 40},   {0, INT_MAX, 1, 30, 40}, {0, INT_MAX, 2, 60, 40},
               {100, 61, 1, 19, 61},     {100, INT_MAX, 1, 0, 100}};
  for (const Case& c : cases) {
    LGUILayoutTable table(nullptr);
    AddProbe(table, 100, 10);  // the column is 100 wide
    table.NewRow();
    Probe* p = AddProbe(table, 40, 10, c.hWeight);
    p->size.maxWidth = c.maxWidth;
    p->size.hAlign = c.hAlign;
    table.End(nullptr);
    table.ComputeGrid(2.0);
    table.isTopLevel = false;
    table.Layout(nullptr, 0, 0, 100, 20);
    EXPECT_EQ(p->placed[0], c.left) << c.hAlign << " " << c.hWeight;
    EXPECT_EQ(p->placed[2], c.width) << c.hAlign << " " << c.hWeight;
  }
}

TEST(LayoutTableGrid, WidthClassesColumnsShownFromAClassAndTheStackedForm) {
  EXPECT_EQ(LayoutWidthClass(8, 300), 0.6);
  EXPECT_EQ(LayoutWidthClass(8, 240), 0.3);
  EXPECT_EQ(LayoutWidthClass(0, 5000), 0.3);
  EXPECT_EQ(LayoutWidthClass(8, 808), 1.25);
  LGUILayoutRootTable root(nullptr);
  root.mode = 0;
  EXPECT_EQ(root.GetWidthClass(nullptr, 100), 2.0);
  root.mode = 1;
  EXPECT_EQ(root.GetWidthClass(nullptr, 100), 0.3);  // no owner: no character width

  // Default cells with a collapse width of 1.0: stacked at 1.0, a grid at 1.25 that breaks at 1.0.
  LGUILayoutTable collapsing(nullptr);
  collapsing.hasCollapseWidth = true;
  collapsing.collapseWidth = 1.0;
  collapsing.AddCell(nullptr);
  collapsing.AddCell(nullptr);
  collapsing.End(nullptr);
  collapsing.LayoutSlot3(1.0);
  EXPECT_TRUE(collapsing.isCollapsed);
  EXPECT_EQ(collapsing.LayoutSlot3(1.25), 1.0);
  EXPECT_FALSE(collapsing.isCollapsed);

  // A column with threshold 1.25: hidden at 1.0, shown at 1.25, and from 1.5 the next break is
  // just below the threshold.
  LGUILayoutTable columns(nullptr);
  columns.AddCell(nullptr);
  columns.AddCell(nullptr);
  columns.End(nullptr);
  columns.ComputeGrid(2.0);
  columns.columnAttributes[1].hasMinWidthClass = true;
  columns.columnAttributes[1].minWidthClass = 1.25;
  columns.ComputeGrid(1.0);
  EXPECT_FALSE(columns.columnAttributes[1].isVisible);
  columns.ComputeGrid(1.25);
  EXPECT_TRUE(columns.columnAttributes[1].isVisible);
  EXPECT_DOUBLE_EQ(columns.LayoutSlot3(1.5), 1.2499);
  // The attributes never shrink.
  columns.Begin(nullptr);
  columns.AddCell(nullptr);
  columns.End(nullptr);
  columns.ComputeGrid(2.0);
  EXPECT_EQ(columns.columnAttributes.size(), 2u);
}

// A window with 8-pixel characters: 300 pixels are class 0.6, 1000 pixels class 1.25.
class LayoutTableWindow : public wintest::WindowTest {
 protected:
  void SetUp() override {
    wintest::WindowTest::SetUp();
    ASSERT_TRUE(dialog.CreateDialogWindow(1000, 400, nullptr));
    dialog.charWidthPixels = 8;
  }
  void TearDown() override {
    dialog.Destroy();
    wintest::WindowTest::TearDown();
  }
  wintest::RecordingDialog dialog;
};

TEST_F(LayoutTableWindow, TheSearchStepsDownThroughBreaksUntilTheTableFits) {
  // Column 1 shows only from class 1.0 up; the wide layout needs 900 pixels.
  LGUILayoutTable table(&dialog);
  Probe* left = AddProbe(table, 200, 20);
  Probe* right = AddProbe(table, 700, 20);
  table.End(&dialog);
  table.ComputeGrid(2.0);
  table.columnAttributes[1].hasMinWidthClass = true;
  table.columnAttributes[1].minWidthClass = 1.0;
  table.Layout(&dialog, 0, 0, 1000, 100);  // class 1.25 fits
  EXPECT_TRUE(table.columnAttributes[1].isVisible);
  EXPECT_EQ(right->shown, std::vector<bool>{true});
  table.Layout(&dialog, 0, 0, 808, 100);  // class 1.25 does not fit: 0.9999 hides the column
  EXPECT_FALSE(table.columnAttributes[1].isVisible);
  EXPECT_EQ(right->shown.back(), false);
  EXPECT_EQ(table.size.minWidth, 200);
  EXPECT_EQ(left->placed[2], 200);

  // A table collapsing at 0.6 stacks its cells at their minimum heights.
  LGUILayoutTable stacked(&dialog);
  stacked.hasCollapseWidth = true;
  stacked.collapseWidth = 0.6;
  Probe* a = AddProbe(stacked, 100, 20);
  Probe* b = AddProbe(stacked, 150, 30, 100);
  b->size.maxWidth = 200;
  b->size.hAlign = 2;
  stacked.End(&dialog);
  stacked.Layout(&dialog, 10, 5, 300, 100);
  EXPECT_TRUE(stacked.isCollapsed);
  EXPECT_EQ(stacked.size.minWidth, 150);
  EXPECT_EQ(a->placed, (std::vector<int>{10, 5, 100, 20}));
  EXPECT_EQ(b->placed, (std::vector<int>{110, 25, 200, 30}));
  stacked.Layout(&dialog, 10, 5, 1000, 100);
  EXPECT_FALSE(stacked.isCollapsed);
  EXPECT_EQ(b->placed[1], 5);
}

TEST_F(LayoutTableWindow, ADialogsRootTablePlacesAndShowsItsControls) {
  dialog.CreatePaintControlAt(11, 0, 0, 10, 10, LPaintControlFlags());
  dialog.CreatePaintControlAt(12, 0, 0, 10, 10, LPaintControlFlags());
  auto* root = new LGUILayoutRootTable(&dialog);
  dialog.SetLayoutTable(root);
  LGUILayoutTable* inner = root->BeginFramed(&dialog, 16, 8, 16, 8);
  inner->AddCell(new LGUILayoutControlCell(11, 120, 30));
  auto* wide = static_cast<LGUILayoutControlCell*>(inner->AddCell(new LGUILayoutControlCell(12, 80, 30)));
  wide->size.hWeight = 100;
  inner->AddCell(new LGUILayoutControlCell(99, 10, 10));  // names no control
  inner->End(&dialog);
  root->Measure(&dialog, 2.0f);
  root->ComputeHeightForWidth(&dialog, root->computedWidth);
  EXPECT_EQ(root->computedWidth, 16 + 120 + 80 + 10 + 16);
  EXPECT_EQ(root->computedHeight, 8 + 30 + 8);
  dialog.OnSize(0, 0, 600, 200);
  int x, y, w, h;
  dialog.GetControlRect(11, &x, &y, &w, &h);
  EXPECT_EQ(std::vector<int>({x, w, h}), std::vector<int>({16, 120, 30}));
  dialog.GetControlRect(12, &x, &y, &w, &h);
  EXPECT_EQ(x, 16 + 120);
  EXPECT_EQ(w, 600 - 16 - 16 - 120 - 10);  // the stretching control takes the extra width
  EXPECT_TRUE(wide->IsControlVisible(&dialog));
  EXPECT_FALSE(root->FindCell(99)->IsControlVisible(&dialog));
  root->ShowAll(&dialog, false);
  EXPECT_FALSE(wide->IsControlVisible(&dialog));
  EXPECT_FALSE(root->IsAnyControlVisible(&dialog));
  root->ShowAll(&dialog, true);
  EXPECT_TRUE(root->IsAnyControlVisible(&dialog));
  // A control taken out of its window is not visible.
  dialog.GetControlView(12)->RemoveFromSuperview();
  EXPECT_FALSE(wide->IsControlVisible(&dialog));
}

}  // namespace
