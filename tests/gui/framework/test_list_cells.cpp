// The list view's cell controls and handlers, headless: the check-box column, drop-down cells
// filled and chosen through their real menu, in-place label editing (Return confirms, Escape
// cancels), reordering rows by dragging them, and hover reports in window pixels.
#include <cairo.h>
#include <sys/stat.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/settings/LSettings.h"
#include "gui/framework/LListViewHandlers.h"
#include "gui/cocoa/LCocoaControls.h"
#include "platform/appkit/AKImage.h"
#include "platform/appkit/AKEvent.h"
#include "tests/gui/framework/WindowTestSupport.h"

using wintest::Host;
using wintest::RecordingDialog;

namespace {

constexpr int kList = 50;

// Records every call of the handlers as a line of text.
class Recorder : public LListViewDragHandler,
                 public LListViewDropDownHandler,
                 public LListViewLabelEditHandler,
                 public LListviewMouseHoverHandler {
 public:
  void OnDropRow(int id, int row) override {
    Log("drop " + std::to_string(id) + " " + std::to_string(row));
    if (onDrop) onDrop(row);
  }
  void OnDragStart(int id) override {
    Log("start " + std::to_string(id));
    selectedAtStart = window ? window->GetListViewSelectedCount(id) : -1;
  }
  void OnDragEnd(int id, int x, int y) override {
    Log("end " + std::to_string(id));
    endPoint = {x, y};
  }
  void OnDragMove(int id, int, int) override { Log("move " + std::to_string(id)); }
  void FillDropDown(int id, int column, int row) override {
    Log("fill " + std::to_string(id) + " " + std::to_string(column) + " " + std::to_string(row));
    for (const char* t : {"PNG", "JPEG", "WebP \xC3\xBC"}) list->AddDropDownItem(t);
  }
  void OnDropDownSelect(int id, int row, int column, int item, const char* title) override {
    Log("select " + std::to_string(id) + " " + std::to_string(row) + " " + std::to_string(column) +
        " " + std::to_string(item) + " " + title);
  }
  void OnBeginLabelEdit(int id) override { Log("begin " + std::to_string(id)); }
  void OnEndLabelEdit(int id, const char* text) override {
    Log("edited " + std::to_string(id) + " " + text);
  }
  void OnHoverNone() override { Log("none"); }
  void OnHoverLeave() override { Log("leave"); }
  void OnHoverItem(int row, int column, const LPoint* p) override {
    Log("item " + std::to_string(row) + " " + std::to_string(column) + " " + std::to_string(p->x) +
        "," + std::to_string(p->y));
  }

  void Log(const std::string& line) { calls.push_back(line); }
  // The calls without repeats of the same line in a row (a pointer entering and moving over one
  // cell reports it twice).
  std::vector<std::string> Distinct() const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      if (out.empty() || out.back() != c) out.push_back(c);
    }
    return out;
  }

  std::vector<std::string> calls;
  std::function<void(int)> onDrop;
  LCocoaListViewImpl* list = nullptr;
  int selectedAtStart = -2;
  LPoint endPoint;
};

class ListCells : public wintest::SettingsWindowTest {
 protected:
  // A list of rows "r0".."rN-1" with a second column, filling most of a 480 x 360 window.
  LCocoaListViewImpl* Build(int rows, double scale = 1.0, LListFlags flags = LListFlags()) {
    UseScreen(scale);
    SetDarkThemeEnabled(true);
    EXPECT_TRUE(dialog.CreateDialogWindow(int(480 * scale), int(360 * scale), nullptr));
    dialog.CreateListView(kList, flags);
    dialog.MoveControl(kList, int(10 * scale), int(10 * scale), int(400 * scale), int(300 * scale));
    dialog.InitListView(kList, "Name,150;Format,120");
    for (int i = 0; i < rows; ++i) {
      std::string row = "r" + std::to_string(i) + "\t" + (i % 2 ? "JPEG" : "PNG");
      dialog.AddListViewRow(kList, row.c_str(), 0, i);
    }
    dialog.ShowWindow(true);
    dialog.ready = true;
    LRunLoop::RunPending();
    list = dialog.GetListView(kList);
    recorder.list = list;
    recorder.window = &dialog;
    return list;
  }
  void TearDown() override {
    dialog.Destroy();
    wintest::SettingsWindowTest::TearDown();
  }
  AKWindow* Native() { return dialog.nsWindow.Get(); }
  // The centre of a cell (view column, row) in client points of the window.
  AKPoint CellCentre(int column, int row) {
    list->TileRows();
    AKRect r = list->ConvertRectToView(list->FrameOfCell(column, row), nullptr);
    return {r.MidX(), Native()->GetClientHeight() - r.MidY()};
  }
  int Count(int command) const {
    int n = 0;
    for (int c : dialog.commands) n += c == command;
    return n;
  }
  // The colour (0xRRGGBB) of a pixel of the window drawn now.
  uint32_t PixelAt(int x, int y) {
    cairo_surface_t* s = Host()->RenderWindow(Native());
    cairo_surface_flush(s);
    const uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                         y * cairo_image_surface_get_stride(s))[x];
    cairo_surface_destroy(s);
    return p & 0xFFFFFF;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    char text[260];
    for (int r = 0; r < dialog.GetListViewRowCount(kList); ++r) {
      out.push_back(dialog.GetListViewItemText(kList, r, 0, text));
    }
    return out;
  }

  RecordingDialog dialog;
  LCocoaListViewImpl* list = nullptr;
  Recorder recorder;
};

TEST_F(ListCells, ACheckBoxClickTogglesItsRowAndReportsOnce) {
  ASSERT_NE(Build(4), nullptr);
  // A dark list once drawn asks for no further display by itself.
  const int displays = Host()->GetDisplayCount(Native());
  for (int i = 0; i < 3; ++i) LRunLoop::RunPending();
  EXPECT_EQ(Host()->GetDisplayCount(Native()), displays);
  list->SetHasCheckboxColumn(true);
  list->SetCheckStateChangeCommand(777);
  // The boxes take view position 0; the data columns follow.
  ASSERT_EQ(list->GetNumberOfColumns(), 3);
  EXPECT_EQ(list->DataColumnForView(list->ViewAtColumnRow(0, 1, true)), -1);
  EXPECT_EQ(list->DataColumnForView(list->ViewAtColumnRow(2, 1, true)), 1);

  Host()->Click(Native(), CellCentre(0, 1));
  LRunLoop::RunPending();
  EXPECT_EQ(Count(777), 1);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(list->IsRowChecked(r), r == 1) << r;
  Host()->Click(Native(), CellCentre(0, 1));
  LRunLoop::RunPending();
  EXPECT_EQ(Count(777), 2);
  EXPECT_FALSE(list->IsRowChecked(1));

  // A state set by the program stays with its row when the cells are rebuilt.
  list->ChangeCheckState(3, true);
  list->ReloadData();
  list->TileRows();
  EXPECT_TRUE(list->IsRowChecked(3));
  auto* box = dynamic_cast<AKButton*>(list->ViewAtColumnRow(0, 3, true));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetState(), kAKOnState);
  list->ShowCheck(3, false);
  EXPECT_TRUE(list->ViewAtColumnRow(0, 3, true)->IsHidden());
  EXPECT_EQ(Count(777), 2);  // the program's own changes report nothing

  // Without the column nothing is checked and clicks land in the data.
  list->SetHasCheckboxColumn(false);
  EXPECT_EQ(list->GetNumberOfColumns(), 2);
  EXPECT_FALSE(list->IsRowChecked(3));
  list->ChangeCheckState(0, true);
  EXPECT_FALSE(list->IsRowChecked(0));
}

TEST_F(ListCells, DropDownCellsAreFilledWhenOpenedAndReportTheChoice) {
  ASSERT_NE(Build(3), nullptr);
  const LVDropDownCol columns[] = {{1, false}, {-1, false}};
  list->SetDropDownColumns(columns);
  list->SetDropDownColumnsHandler(&recorder);
  // Before its menu opens the cell shows the row's text.
  auto* cell = dynamic_cast<LCocoaPullDownListImpl*>(list->ViewAtColumnRow(1, 1, true));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->GetTitleOfSelectedItem(), "JPEG");
  EXPECT_EQ(list->DataColumnForView(cell), 1);

  // A press opens the menu over the row's choice; a key moves on to the third item.
  Host()->PostMouse(Native(), kAKEventLeftMouseDown, CellCentre(1, 1));
  Host()->PressKey(Native(), kAKKeyDownArrow);
  Host()->PressKey(Native(), kAKKeyReturn);
  LRunLoop::RunPending();
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"fill 50 1 1", "select 50 1 1 2 WebP \xC3\xBC"}));
  EXPECT_EQ(list->GetOpenedPDL(), nullptr);
  EXPECT_EQ(list->AddDropDownItem("late"), -1);

  // Without a handler the cell keeps its one item and nobody is asked.
  list->SetDropDownColumnsHandler(nullptr);
  recorder.calls.clear();
  Host()->PostMouse(Native(), kAKEventLeftMouseDown, CellCentre(1, 0));
  Host()->PressKey(Native(), kAKKeyEscape);
  LRunLoop::RunPending();
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(ListCells, LabelEditsReportTheNewTextAndEscapeCancels) {
  LListFlags flags;
  flags.editable = true;
  ASSERT_NE(Build(3, 1.0, flags), nullptr);
  list->SetEditHandler(&recorder);
  // Only the first column is edited in place.
  auto* second = dynamic_cast<AKTextField*>(list->ViewAtColumnRow(1, 0, true));
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->IsEditable());

  dialog.SelectListViewRow(kList, 0);
  list->EditItem(0, 0);
  Host()->TypeText(Native(), "new \xC3\xA9.png");
  Host()->PressKey(Native(), kAKKeyReturn);
  LRunLoop::RunPending();
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"begin 50", "edited 50 new \xC3\xA9.png"}));
  EXPECT_EQ(Native()->GetFirstResponder(), list);

  recorder.calls.clear();
  dialog.SelectListViewRow(kList, 1);
  list->EditItem(1, 0);
  Host()->TypeText(Native(), "zzz");
  Host()->PressKey(Native(), kAKKeyEscape);
  LRunLoop::RunPending();
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"begin 50"}));
  auto* field = dynamic_cast<AKTextField*>(list->ViewAtColumnRow(0, 1, true));
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(field->IsEditing());
  EXPECT_EQ(field->GetStringValue(), "r1");

  // A click on an editable cell starts editing it.
  Host()->Click(Native(), CellCentre(0, 2));
  LRunLoop::RunPending();
  auto* third = dynamic_cast<AKTextField*>(list->ViewAtColumnRow(0, 2, true));
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(third->IsEditing());
  EXPECT_EQ(dialog.GetListViewFirstSelectedRow(kList), 2);
}

TEST_F(ListCells, DraggingARowReordersTheListAndKeepsTheSelection) {
  ASSERT_NE(Build(4), nullptr);
  recorder.LListViewDragHandler::Attach(&dialog, kList);
  ASSERT_EQ(recorder.manager, list);
  LDragSource source;
  recorder.dragSource = &source;
  recorder.onDrop = [&](int row) {
    const int from = dialog.GetListViewFirstSelectedRow(kList);
    dialog.MoveListViewRow(kList, from, row);
  };
  dialog.SelectListViewRow(kList, 0);

  const AKPoint from = CellCentre(1, 2), over = CellCentre(1, 1), to = CellCentre(1, 0);
  Host()->PostMouse(Native(), kAKEventLeftMouseDown, from);
  Host()->PostMouse(Native(), kAKEventLeftMouseDragged, over);
  Host()->PostMouse(Native(), kAKEventLeftMouseDragged, to);
  Host()->PostMouse(Native(), kAKEventLeftMouseUp, to);
  LRunLoop::RunPending();
  EXPECT_EQ(recorder.Distinct(), (std::vector<std::string>{"start 50", "move 50", "drop 50 0", "end 50"}));
  // The handler heard of the drag before the dragged row became the only selection.
  EXPECT_EQ(recorder.selectedAtStart, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"r2", "r0", "r1", "r3"}));
  EXPECT_EQ(dialog.GetListViewSelectedCount(kList), 1);
  EXPECT_EQ(dialog.GetListViewFirstSelectedRow(kList), 0);
  EXPECT_EQ(recorder.endPoint.x, int(to.x + 0.5));
  EXPECT_EQ(recorder.endPoint.y, int(to.y + 0.5));
  EXPECT_FALSE(source.session);

  // Released below the last row the drop row is the row count.
  recorder.calls.clear();
  recorder.onDrop = nullptr;
  const AKPoint below{to.x, CellCentre(1, 3).y + 60};
  Host()->PostMouse(Native(), kAKEventLeftMouseDown, CellCentre(1, 1));
  Host()->PostMouse(Native(), kAKEventLeftMouseDragged, below);
  Host()->PostMouse(Native(), kAKEventLeftMouseUp, below);
  LRunLoop::RunPending();
  ASSERT_GE(recorder.calls.size(), 3u);
  EXPECT_EQ(recorder.calls[recorder.calls.size() - 2], "drop 50 4");

  // Detached, a press that moves selects rows instead of dragging them.
  recorder.LListViewDragHandler::Detach();
  EXPECT_EQ(list->GetLvDragHandler(), nullptr);
  recorder.calls.clear();
  Host()->PostMouse(Native(), kAKEventLeftMouseDown, CellCentre(1, 0));
  Host()->PostMouse(Native(), kAKEventLeftMouseDragged, CellCentre(1, 2));
  Host()->PostMouse(Native(), kAKEventLeftMouseUp, CellCentre(1, 2));
  LRunLoop::RunPending();
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(dialog.GetListViewSelectedCount(kList), 3);
}

TEST_F(ListCells, HoverReportsCellsInWindowPixelsAndLeaving) {
  ASSERT_NE(Build(3, 2.0), nullptr);
  ASSERT_TRUE(Native()->IsKeyWindow());
  recorder.LListviewMouseHoverHandler::Attach(&dialog, kList);
  ASSERT_EQ(list->GetMouseHoverHandler(), &recorder);
  const AKPoint cell = CellCentre(1, 2);
  Host()->PostMouse(Native(), kAKEventMouseMoved, cell);
  Host()->PostMouse(Native(), kAKEventMouseMoved, {cell.x, cell.y + 100});  // below the rows
  Host()->PostMouse(Native(), kAKEventMouseMoved, {450, 100});              // off the list
  LRunLoop::RunPending();
  const std::string item = "item 2 1 " + std::to_string(int(cell.x * 2)) + "," + std::to_string(int(cell.y * 2));
  EXPECT_EQ(recorder.Distinct(), (std::vector<std::string>{item, "none", "leave"}));

  // A handler that goes away first leaves the list without it.
  {
    Recorder brief;
    brief.LListviewMouseHoverHandler::Attach(&dialog, kList);
    EXPECT_EQ(list->GetMouseHoverHandler(), &brief);
  }
  EXPECT_EQ(list->GetMouseHoverHandler(), nullptr);
  Host()->PostMouse(Native(), kAKEventMouseMoved, cell);
  LRunLoop::RunPending();
}

}  // namespace

namespace {

// Orders rows by their data values.
class DataSorter : public LListViewSorter {
 public:
  int Compare(int, const char*, const char*) override {
    const int r = dataA < dataB ? -1 : dataA > dataB ? 1 : 0;
    return IsSortAscending() ? r : -r;
  }
  void OnBeforeSort(int column, bool ascending) override {
    before.push_back(std::to_string(column) + (ascending ? "+" : "-"));
  }
  std::vector<std::string> before;
};

TEST_F(ListCells, SortersIteratorsAndRowOperations) {
  ASSERT_NE(Build(0), nullptr);
  dialog.SetListViewSelectionChangeCommand(kList, 900);
  dialog.SetListViewClickCommand(kList, 901);
  // The empty-list text shows below the first row's place (right of the names) until a row comes.
  dialog.SetListViewEmptyText(kList, "Drop images here");
  int x, y, w, h;
  dialog.GetControlRect(kList, &x, &y, &w, &h);
  auto lightPixels = [&] {
    cairo_surface_t* s = Host()->RenderWindow(Native());
    cairo_surface_flush(s);
    int n = 0;
    for (int yy = y + 23 + 22; yy < y + 23 + 36; ++yy) {  // below the 23-pixel header
      const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                          yy * cairo_image_surface_get_stride(s));
      for (int xx = x + 160; xx < x + w - 20; ++xx) n += ((row[xx] >> 8) & 0xFF) > 150;
    }
    cairo_surface_destroy(s);
    return n;
  };
  EXPECT_GT(lightPixels(), 20);
  for (const char* row : {"file10\t", "file2\t", "File1\t"}) {
    dialog.AddListViewRow(kList, row, 0, row[4] == '1' && row[5] == '0' ? 10 : row[4] - '0');
  }
  EXPECT_EQ(lightPixels(), 0);

  DataSorter sorter;
  sorter.Attach(&dialog, kList);
  sorter.SortByColumn(0, false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"file10", "file2", "File1"}));
  sorter.SortByColumn(0, true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"File1", "file2", "file10"}));
  EXPECT_EQ(sorter.before, (std::vector<std::string>{"0-", "0+"}));
  EXPECT_EQ(sorter.GetSortColumn(), 0);
  EXPECT_TRUE(sorter.IsSortAscending());
  {
    // The plain sorter: natural order, reversed when descending.
    LListViewSorter natural;
    natural.Attach(&dialog, kList);
    natural.SortByColumn(0, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"file10", "file2", "File1"}));
  }
  EXPECT_EQ(list->GetLvSorter(), nullptr);

  // Rows by text and data; inserting keeps the selection on its row.
  EXPECT_EQ(dialog.FindListViewRowByText(kList, 0, "file2", -1), 1);
  EXPECT_EQ(dialog.FindListViewRowByText(kList, 0, "file2", 2), -1);
  EXPECT_EQ(dialog.FindListViewRowByText(kList, 0, "file2", -2), -1);
  EXPECT_EQ(dialog.FindListViewRowByData(kList, 1), 2);
  dialog.SelectListViewRow(kList, 1);
  EXPECT_EQ(dialog.InsertListViewRow(kList, 0, "first\t", 0, 7), 0);
  EXPECT_EQ(dialog.InsertListViewRow(kList, 99, "last\t", 0, 8), 4);
  EXPECT_EQ(dialog.GetListViewFirstSelectedRow(kList), 2);
  dialog.SetListViewRowData(kList, 4, 80);
  EXPECT_EQ(dialog.GetListViewRowData(kList, 4), 80);

  int all = 0;
  for (LVIterator it(&dialog, kList); it.IsValid(); it.Next()) ++all;
  EXPECT_EQ(all, 5);
  // Deleting the selected rows while iterating them reports the new selection once.
  dialog.SelectListViewRow(kList, 0);
  dialog.SetListViewRowSelected(kList, 4, true);
  dialog.commands.clear();
  {
    LVSelectionIterator it(&dialog, kList);
    for (; it.IsValid(); it.Next()) dialog.DeleteListViewRow(kList, it.GetIndex());
  }
  EXPECT_EQ(Count(900), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"file10", "file2", "File1"}));
  EXPECT_EQ(dialog.GetListViewSelectedCount(kList), 0);

  // A click on a row sends the click command once.
  dialog.commands.clear();
  Host()->Click(Native(), CellCentre(1, 1));
  LRunLoop::RunPending();
  EXPECT_EQ(Count(901), 1);
  dialog.ShowListViewColumn(kList, 1, false);
  EXPECT_TRUE(list->GetTableColumns()[1]->IsHidden());
  dialog.ShutdownListView(kList);
}

}  // namespace

namespace {

TEST_F(ListCells, ColumnsFromADescriptionKeepTheirSavedWidths) {
  UseScreen(1.0);
  ASSERT_TRUE(dialog.CreateDialogWindow(700, 400, nullptr));
  SetSettingString("ListTest", "ColumnWidth2", "100.0");
  const LVColDynamicGlobal columns[] = {
      {"Name", 10, 0, true}, {"Size", 5, 1, false}, {"Type", 10, 0, false}, {"Path", 10, 0, true}, {}};
  dialog.CreateListView(60, LListFlags());
  dialog.MoveControl(60, 10, 10, 640, 300);
  dialog.InitListViewWithSettings(60, columns, "ListTest");
  LCocoaListViewImpl* names = dialog.GetListView(60);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->GetColumnCount(), 4);
  const auto& c = names->GetTableColumns();
  // The fixed columns: the saved width, and the minimum without one; the stretching ones share
  // what is left beside them (20 + 112 + 92 points used).
  EXPECT_EQ(c[1]->GetWidth(), 100);
  EXPECT_EQ(c[2]->GetWidth(), 80);
  EXPECT_EQ(c[0]->GetMinWidth(), 68);
  const double width = names->GetEnclosingScrollView()->GetContentSize().width;
  EXPECT_DOUBLE_EQ(c[0]->GetWidth(), std::max(68.0, (width - 224) / 2 - 12));
  EXPECT_DOUBLE_EQ(c[3]->GetWidth(), c[0]->GetWidth());
  EXPECT_EQ(c[1]->GetHeaderCell()->GetAlignment(), kAKTextAlignmentRight);

  // Saved widths come back in a list made later, numbered as at creation even with check boxes.
  names->SetHasCheckboxColumn(true);
  c[2]->SetWidth(140.25);
  dialog.SaveListViewColumnWidths(60, "Saved");
  char text[260];
  GetSettingString("Saved", "ColumnWidth2", "", text);
  EXPECT_STREQ(text, "140.2500000000000000");
  dialog.CreateListView(61, LListFlags());
  dialog.MoveControl(61, 10, 10, 640, 300);
  dialog.InitListViewWithSettings(61, columns, "Saved");
  EXPECT_EQ(dialog.GetListView(61)->GetTableColumns()[1]->GetWidth(), 140.25);
}

}  // namespace

namespace {

TEST_F(ListCells, IconsBeforeTheTextsOfCells) {
  ASSERT_NE(Build(0), nullptr);
  ASSERT_EQ(list->AddImage(wintest::SolidIcon(16, 1, 0, 0)), 0);
  ASSERT_EQ(list->AddImage(wintest::SolidIcon(16, 0, 0, 1)), 1);
  dialog.SetListViewDoubleClickCommand(kList, 902);
  dialog.AddListViewRow(kList, "red\tPNG", 0, 1);
  dialog.AddListViewRow(kList, "none\tJPEG", -1, 2);
  dialog.AddListViewRow(kList, "late\tBMP", 7, 3);  // no such image: none
  dialog.SetListViewRowImage(kList, 2, 1);
  dialog.SetListViewItemImage(kList, 0, 1, 1);
  EXPECT_EQ(list->GetCellImage(0, 0), 0);
  EXPECT_EQ(list->GetCellImage(1, 0), -1);
  EXPECT_EQ(list->GetCellImage(2, 0), 1);
  auto colourAt = [&](int column, int row) {
    list->TileRows();
    const AKRect cell = list->ConvertRectToView(list->FrameOfCell(column, row), nullptr);
    return PixelAt(int(cell.MinX() + 18), int(Native()->GetClientHeight() - cell.MidY()));
  };
  EXPECT_EQ(colourAt(0, 0), 0xFF0000u);
  EXPECT_EQ(colourAt(1, 0), 0x0000FFu);
  EXPECT_EQ(colourAt(0, 2), 0x0000FFu);
  const uint32_t none = colourAt(0, 1);
  EXPECT_NE(none, 0xFF0000u);
  EXPECT_NE(none, 0x0000FFu);
  // The icon takes no clicks of its own: a double click on it reaches the list.
  AKPoint icon = CellCentre(0, 2);
  icon.x = list->ConvertRectToView(list->FrameOfCell(0, 2), nullptr).MinX() + 18;
  Host()->Click(Native(), icon);
  Host()->Click(Native(), icon, 0, 2);
  LRunLoop::RunPending();
  EXPECT_EQ(dialog.GetListViewFirstSelectedRow(kList), 2);
  EXPECT_EQ(Count(902), 1);
}

// A list in a window that is not on screen makes no row views (nor the pictures they show):
// they are made when the window is drawn, with what the rows hold by then, also after rows
// changed while the window was hidden again.
TEST_F(ListCells, AListOffScreenMakesItsRowViewsWhenTheWindowIsDrawn) {
  UseScreen(1.0);
  ASSERT_TRUE(dialog.CreateDialogWindow(480, 360, nullptr));
  dialog.CreateListView(kList, LListFlags());
  dialog.MoveControl(kList, 10, 10, 400, 300);
  dialog.InitListView(kList, "Name,150;Format,120");
  for (const char* row : {"r0\tPNG", "r1\tJPEG"}) dialog.AddListViewRow(kList, row, 0, 0);
  dialog.SetListViewItemText(kList, 1, 1, "TIFF");
  dialog.ready = true;
  LRunLoop::RunPending();
  list = dialog.GetListView(kList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->RowViewAtRow(0, false), nullptr);
  EXPECT_EQ(list->RowViewAtRow(1, false), nullptr);
  auto shownText = [&](int column, int row) {
    AKView* cell = list->ViewAtColumnRow(list->ColumnWithIdentifier(std::to_string(column)), row, false);
    if (auto* view = dynamic_cast<AKTableCellView*>(cell); view && view->GetTextField())
      return view->GetTextField()->GetStringValue();
    auto* field = dynamic_cast<AKTextField*>(cell);
    return field ? field->GetStringValue() : std::string("(none)");
  };
  dialog.ShowWindow(true);
  cairo_surface_destroy(Host()->RenderWindow(Native()));
  EXPECT_EQ(shownText(0, 0), "r0");
  EXPECT_EQ(shownText(1, 1), "TIFF");

  Native()->OrderOut();
  dialog.SetListViewItemText(kList, 0, 0, "renamed");
  dialog.AddListViewRow(kList, "r2\tBMP", 0, 0);
  EXPECT_EQ(list->RowViewAtRow(2, false), nullptr);
  dialog.ShowWindow(true);
  cairo_surface_destroy(Host()->RenderWindow(Native()));
  EXPECT_EQ(shownText(0, 0), "renamed");
  EXPECT_EQ(shownText(1, 2), "BMP");
}

TEST_F(ListCells, ImagesByResourceLoadWhenACellFirstShowsThemAndAMissingOneKeepsItsPlace) {
  ASSERT_NE(Build(0), nullptr);
  qvtest::TempDir resources;
  ASSERT_EQ(mkdir(resources.file("png").c_str(), 0700), 0);
  const std::string before = GetInterfaceResourcesFolder();
  SetInterfaceResourcesFolder(resources.path().c_str());
  const int ids[] = {7001, 7002, 7003, 0};
  dialog.SetListViewImages(kList, ids);
  EXPECT_EQ(list->GetImageCount(), 3);
  // The pictures are written after the list was given them: only a load at first show finds them.
  for (auto [id, r, b] : {std::tuple{7001, 1.0, 0.0}, std::tuple{7003, 0.0, 1.0}}) {
    const LGuiCocoaImage image = wintest::SolidIcon(16, r, 0, b);
    cairo_surface_write_to_png(image.GetSurface(),
                               resources.file("png/" + std::to_string(id) + ".png").c_str());
  }
  dialog.AddListViewRow(kList, "red\tPNG", 0, 1);
  dialog.AddListViewRow(kList, "missing\tJPEG", 1, 2);
  dialog.AddListViewRow(kList, "blue\tBMP", 2, 3);
  auto colourAt = [&](int row) {
    list->TileRows();
    const AKRect cell = list->ConvertRectToView(list->FrameOfCell(0, row), nullptr);
    return PixelAt(int(cell.MinX() + 18), int(Native()->GetClientHeight() - cell.MidY()));
  };
  EXPECT_EQ(colourAt(0), 0xFF0000u);
  const uint32_t missing = colourAt(1);
  EXPECT_NE(missing, 0xFF0000u);
  EXPECT_NE(missing, 0x0000FFu);
  // The third image stays third although the second did not load.
  EXPECT_EQ(colourAt(2), 0x0000FFu);
  SetInterfaceResourcesFolder(before.c_str());
}

}  // namespace

namespace {

TEST_F(ListCells, ABackgroundPictureStaysAtTheBottomRightAndRowBoundsInPixels) {
  ASSERT_NE(Build(40, 2.0), nullptr);
  const LGuiCocoaImage red = wintest::SolidIcon(40, 1, 0, 0);
  auto picture = AKMake<AKImage>(red.GetSurface(), AKSize{40, 40});
  list->SetBackgroundImage(picture.Get());
  AKScrollView* scroll = list->GetEnclosingScrollView();
  ASSERT_NE(scroll, nullptr);
  auto cornerColour = [&] {
    LRunLoop::RunPending();
    const AKRect clip = scroll->GetContentView()->ConvertRectToView(scroll->GetContentView()->GetBounds(), nullptr);
    const double s = 2.0;
    return PixelAt(int((clip.MaxX() - 20) * s), int((Native()->GetClientHeight() - clip.MinY() - 20) * s));
  };
  // Red at 60 % over the dark rows.
  auto reddish = [](uint32_t p) { return int((p >> 16) & 0xFF) > 150 && int((p >> 8) & 0xFF) < 60; };
  EXPECT_TRUE(reddish(cornerColour())) << std::hex << cornerColour();
  dialog.EnsureListViewRowVisible(kList, 39);
  EXPECT_GT(scroll->GetDocumentVisibleRect().MinY(), 0);
  EXPECT_TRUE(reddish(cornerColour())) << std::hex << cornerColour();
  const int displays = Host()->GetDisplayCount(Native());
  LRunLoop::RunPending();
  EXPECT_EQ(Host()->GetDisplayCount(Native()), displays);

  const LRectangle row = list->GetRowBounds(1);
  const double stride = list->GetRowHeight() + list->GetIntercellSpacing().height;
  EXPECT_EQ(row.top, int(stride * 2));
  EXPECT_EQ(row.bottom, int(stride * 2) * 2);
  EXPECT_EQ(list->GetRowBounds(40).right, 0);
  EXPECT_EQ(list->GetRowBounds(-1).bottom, 0);
  list->SetBackgroundImage(nullptr);
  LRunLoop::RunPending();
  EXPECT_FALSE(reddish(cornerColour()));
}

}  // namespace

namespace {

TEST_F(ListCells, ColumnsAndPartialFinds) {
  ASSERT_NE(Build(0), nullptr);
  for (const char* row : {"notes.txt\tTXT", "photo1.jpg\tJPEG", "Photo2.png\tPNG"}) dialog.AddListViewRow(kList, row, 0, 0);
  EXPECT_EQ(list->FindRowWithTextPartialMatch("PHO", 0, 0, true), 1);
  EXPECT_EQ(list->FindRowWithTextPartialMatch("PHO", 0, 0, false), -1);
  EXPECT_EQ(list->FindRowWithTextPartialMatch("Pho", 0, 0, false), 2);
  EXPECT_EQ(list->FindRowWithTextPartialMatch("photo1.jpg and more", 0, 0, true), -1);
  EXPECT_EQ(list->FindRowWithTextPartialMatch("pho", 0, -1, true), -1);

  list->SetColumnWidth(90, 1);
  EXPECT_EQ(list->GetColumnWidth(1), 90);
  EXPECT_EQ(list->GetColumnWidth(5), 0);
  list->SetColumnHeaderTitle("Kind", 1);
  EXPECT_EQ(list->GetTableColumns()[1]->GetHeaderCell()->GetTitle(), "Kind");
  // Reordering moves data columns; the check-box column stays first.
  list->SetHasCheckboxColumn(true);
  const int order[] = {1, 0};
  list->RearrangeColumns(2, order);
  EXPECT_EQ(list->DataColumnForView(list->ViewAtColumnRow(1, 0, true)), 1);
  EXPECT_EQ(list->DataColumnForView(list->ViewAtColumnRow(2, 0, true)), 0);
  EXPECT_EQ(list->DataColumnForView(list->ViewAtColumnRow(0, 0, true)), -1);
  dialog.ShowListViewColumn(kList, 1, false);
  EXPECT_TRUE(list->IsColumnHidden(1));
  EXPECT_FALSE(list->IsColumnHidden(0));
  list->ShowHeader(false);
  EXPECT_EQ(list->GetEnclosingScrollView()->GetHeaderView(), nullptr);
  list->ShowHeader(true);
  EXPECT_EQ(list->GetEnclosingScrollView()->GetHeaderView(), list->GetHeaderView());
  list->DeleteRowWithText("photo1.jpg");
  EXPECT_EQ(Names(), (std::vector<std::string>{"notes.txt", "Photo2.png"}));

  // A list made at a rectangle has both scrollers, whatever the flags say.
  LListFlags flags;
  flags.noHorizontalScroller = true;
  auto* placed = dynamic_cast<AKScrollView*>(dialog.CreateListViewAt(62, flags, 20, 30, 200, 100));
  ASSERT_NE(placed, nullptr);
  EXPECT_TRUE(placed->HasHorizontalScroller());
  EXPECT_TRUE(dialog.IsListView(62));
  EXPECT_EQ(placed->GetFrame().Width(), 200);
}

}  // namespace

namespace {

TEST_F(ListCells, AClickableButtonInACellLeavesModifierClicksToTheList) {
  ASSERT_NE(Build(3), nullptr);
  list->TileRows();
  AKView* cell = list->ViewAtColumnRow(1, 1, true);
  ASSERT_NE(cell, nullptr);
  auto button = AKMake<LCocoaListViewClickableButton>(AKRect(0, 0, 40, cell->GetFrame().Height()));
  int pressed = 0;
  button->SetAction([&](AKControl*) { ++pressed; });
  cell->GetSuperview()->AddSubview(button.Get());
  button->SetFrame(cell->GetFrame());
  const AKPoint at = CellCentre(1, 1);
  dialog.SelectListViewRow(kList, 0);

  // A plain click presses the button once (and selects its row).
  Host()->Click(Native(), at);
  LRunLoop::RunPending();
  EXPECT_EQ(pressed, 1);
  // Shift extends the list's selection instead.
  dialog.SelectListViewRow(kList, 0);
  Host()->Click(Native(), at, kAKEventModifierShift);
  LRunLoop::RunPending();
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(dialog.GetListViewSelectedCount(kList), 2);
  // A press that leaves the button goes to the rows: no press, the rows under it selected.
  dialog.SelectListViewRow(kList, 0);
  Host()->PostMouse(Native(), kAKEventLeftMouseDown, at);
  Host()->PostMouse(Native(), kAKEventLeftMouseDragged, CellCentre(1, 2));  // leaves the button
  Host()->PostMouse(Native(), kAKEventLeftMouseDragged, CellCentre(1, 2));  // the rows' own
  Host()->PostMouse(Native(), kAKEventLeftMouseUp, CellCentre(1, 2));
  LRunLoop::RunPending();
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(dialog.IsListViewRowSelected(kList, 0));
  EXPECT_TRUE(dialog.IsListViewRowSelected(kList, 1));
  EXPECT_TRUE(dialog.IsListViewRowSelected(kList, 2));
}

}  // namespace
