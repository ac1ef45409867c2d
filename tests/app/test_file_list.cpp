// The main window's file list alone, over a plain dialog holding its list view: what adding
// folders and duplicates lists, removal leaving the view and the selection in line with the model,
// sorting, a status record's cut path finding its row, and the refresh that follows a change of
// the selection coming once for a burst of requests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <cairo.h>

#include "app/main_window/MainWindowTables.h"
#include "app/main_window/QVFileList.h"
#include "app/shell/MainWindowCommands.h"
#include "base/threads/LProgressHandler.h"
#include "conversion/job/FileStatus.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LListViewHandlers.h"
#include "gui/framework/LTimerHandler.h"
#include "options/ConversionOptions.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

class FileListPartTest : public wintest::ControlsWindowTest {
 protected:
  void BuildList() {
    Build();
    dialog.CreateListViewAt(kMainFileList, LListFlags(), 0, 0, 480, 360);
    dialog.InitListView(kMainFileList, MainFileListColumns());
  }
  // A PNG of width x 8 pixels (its size in bytes grows with the width).
  std::string Picture(const std::string& name, int width = 8) {
    const std::string path = dir.file(name);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, 8);
    cairo_t* cr = cairo_create(s);
    // Noise the encoder cannot squeeze: a wider picture makes a larger file.
    for (int x = 0; x < width; ++x) {
      cairo_set_source_rgb(cr, (x * 37 % 255) / 255.0, (x * 91 % 255) / 255.0, (x * 13 % 255) / 255.0);
      cairo_rectangle(cr, x, 0, 1, 8);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    return path;
  }
  std::string Folder(const std::string& name) {
    const std::string path = dir.file(name);
    mkdir(path.c_str(), 0755);
    return path;
  }
  void Text(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("not a picture", f);
    fclose(f);
  }
  LCocoaListViewImpl* View() { return dialog.GetListView(kMainFileList); }
  // The view's Image column and selection must say what the model says.
  void ExpectViewFollows(const QVFileList& list) {
    LCocoaListViewImpl* view = View();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetRowCount(), int(list.Paths().size()));
    std::vector<int> selected;
    for (size_t i = 0; i < list.Paths().size(); ++i) {
      const std::string& path = list.Paths()[i];
      const std::string name = path.substr(path.rfind('/') + 1);
      EXPECT_EQ(view->GetCellText(int(i), kColumnImage), name.substr(0, name.rfind('.'))) << i;
      if (list.Rows()[i].selected) selected.push_back(int(i));
    }
    EXPECT_EQ(view->GetSelection(), selected);
  }
  ConversionOptions options;
  LDefaultProgressHandler progress;
};

TEST_F(FileListPartTest, AddingListsEachImageOnceAndWalksFolders) {
  BuildList();
  const std::string a = Picture("a.png"), b = Picture("b.png");
  const std::string album = Folder("album");
  Folder("album/deeper");
  const std::string c = Picture("album/c.png"), d = Picture("album/deeper/d.png");
  Text(dir.file("album/notes.txt"));
  QVFileList list(dialog, options);

  struct Case {
    const char* what;
    std::vector<std::string> added;     // as the window hands them: last chosen first
    std::vector<std::string> expected;  // the whole list afterwards
    uint64_t newlyListed;
    bool duplicate;
    uint64_t leftOut;  // paths not listed for their kind
  };
  const Case cases[] = {
      {"two files, in the order chosen", {b, a}, {a, b}, 2, false, 0},
      {"a folder: every image below it", {album}, {a, b, c, d}, 2, false, 1},
      {"listed again", {a}, {a, b, c, d}, 0, true, 0},
      {"the same path twice in one add", {b, b}, {a, b, c, d}, 0, true, 0},
      {"a missing path", {dir.file("gone.png")}, {a, b, c, d}, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list.SelectAll(false);
    const QVAddFilesResult result = list.AddPaths(c.added, progress, nullptr);
    EXPECT_EQ(result.added, c.newlyListed);
    EXPECT_EQ(result.duplicate, c.duplicate);
    uint64_t leftOut = 0;
    for (uint64_t n : result.leftOut) leftOut += n;
    EXPECT_EQ(leftOut, c.leftOut);
    std::vector<std::string> listed = list.Paths(), expected = c.expected;
    // A folder's files come in the order the folder lists them.
    std::sort(listed.begin() + 2, listed.end());
    std::sort(expected.begin() + std::min<long>(2, long(expected.size())), expected.end());
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(list.Rows().size(), list.Paths().size());
    // What this add named ends selected, whether new or listed before.
    for (size_t i = 0; i < list.Paths().size(); ++i) {
      const std::string& path = list.Paths()[i];
      bool named = std::find(c.added.begin(), c.added.end(), path) != c.added.end() ||
                   (path.rfind(album + "/", 0) == 0 && c.added == std::vector<std::string>{album});
      EXPECT_EQ(list.Rows()[i].selected, named) << path;
    }
    list.Sync();
    ExpectViewFollows(list);
  }
}

// A folder's files come in the order a file manager lists them, whatever order the directory
// holds them in: by name without regard to case, numbers by their value, depth first.
TEST_F(FileListPartTest, AFoldersFilesComeInNameOrder) {
  BuildList();
  const std::string shots = Folder("shots");
  Folder("shots/Holiday 2");
  Folder("shots/holiday 10");
  // Made in an order of their own, so that the directory's order is not the names'.
  const std::vector<std::string> made = {"photo10.png", "holiday 10/b.png", "Photo1.png",
                                         "photo2.png",  "holiday 10/A.png", "IMG_0003.png",
                                         "img_20.png",  "Holiday 2/z.png",  "photo2 copy.png"};
  for (const std::string& name : made) Picture("shots/" + name);
  QVFileList list(dialog, options);
  list.AddPaths({shots}, progress, nullptr);
  std::vector<std::string> listed;
  for (const std::string& path : list.Paths()) listed.push_back(path.substr(shots.size() + 1));
  EXPECT_EQ(listed,
            (std::vector<std::string>{"Holiday 2/z.png", "holiday 10/A.png", "holiday 10/b.png",
                                      "IMG_0003.png", "img_20.png", "Photo1.png", "photo2 copy.png",
                                      "photo2.png", "photo10.png"}));
}

// Counts the waits of the thread that adds: the walk runs elsewhere while it waits.
class WaitCountingProgress : public LDefaultProgressHandler {
 public:
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override {
    ++waits;
    return LDefaultProgressHandler::WaitForSignal(signal, ms);
  }
  int waits = 0;
};

// A folder of thousands of files is walked and screened by a thread of its own while the adding
// thread waits, its rows come with the sizes the walk read, and the view takes them in steps
// that end in the same view as one whole Sync.
TEST_F(FileListPartTest, ALargeFolderIsWalkedElsewhereAndShownInSteps) {
  BuildList();
  const std::string folder = Folder("many");
  const int count = int(QVFileList::kRowsPerRefresh * 5 / 2);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/p%05d.png", i);
    Text(folder + name);
  }
  QVFileList list(dialog, options);
  WaitCountingProgress waiting;
  const QVAddFilesResult result = list.AddPaths({folder}, waiting, nullptr);
  EXPECT_EQ(result.added, uint64_t(count));
  EXPECT_GE(waiting.waits, 1);
  ASSERT_EQ(list.Rows().size(), size_t(count));
  for (const QVFileRow& row : list.Rows()) ASSERT_FALSE(row.size.empty());

  list.Sync(QVFileList::kRowsPerRefresh);
  EXPECT_EQ(View()->GetRowCount(), int(QVFileList::kRowsPerRefresh));
  EXPECT_FALSE(list.ViewComplete());
  int steps = 1;
  while (!list.ViewComplete() && steps < 10) {
    list.Sync(QVFileList::kRowsPerRefresh);
    ++steps;
  }
  EXPECT_EQ(steps, 3);
  ExpectViewFollows(list);
}

TEST_F(FileListPartTest, RemovalKeepsTheViewAndTheSelectionInLineWithTheModel) {
  BuildList();
  std::vector<std::string> pictures;
  for (int i = 0; i < 14; ++i) pictures.push_back(Picture("p" + std::to_string(i) + ".png"));
  struct Case {
    const char* what;
    std::vector<int> selected;  // rows selected before the removal
  };
  // A few rows leave the view one by one; many make it show the list again from the start.
  const Case cases[] = {
      {"one row in the middle", {5}},
      {"the first and the last", {0, 12}},
      {"nine rows, kept ones between", {0, 1, 2, 3, 5, 6, 7, 8, 10}},
      {"nothing selected", {}},
      {"every row left", {0, 1}},
  };
  QVFileList list(dialog, options);
  list.AddPaths(std::vector<std::string>(pictures.rbegin(), pictures.rend()), progress, nullptr);
  list.Sync();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list.SelectAll(false);
    for (int row : c.selected) {
      ASSERT_LT(size_t(row), list.Rows().size());
      list.SetSelected(size_t(row), true);
    }
    list.Sync();
    std::vector<std::string> kept;
    for (size_t i = 0; i < list.Paths().size(); ++i)
      if (!list.Rows()[i].selected) kept.push_back(list.Paths()[i]);
    EXPECT_EQ(list.RemoveSelected(), c.selected.size());
    EXPECT_EQ(list.Paths(), kept);
    EXPECT_EQ(list.SelectedCount(), 0u);
    list.Sync();
    ExpectViewFollows(list);
    // The view's own selection read back selects nothing that left.
    list.TakeSelection();
    EXPECT_EQ(list.SelectedCount(), 0u);
  }
  EXPECT_TRUE(list.Paths().empty());
}

TEST_F(FileListPartTest, SortingFlipsEachUseAndComparesSizesAsBytes) {
  BuildList();
  // Names in natural order (2 before 10); sizes by bytes, which their texts ("98 Bytes",
  // "1.5 KB") would put in another order.
  const std::string small = Picture("img10.png", 4), large = Picture("img2.png", 400),
                    middle = Picture("img9.png", 60);
  QVFileList list(dialog, options);
  list.AddPaths({middle, large, small}, progress, nullptr);
  list.Sync();
  struct Case {
    int column;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {kColumnImage, {large, middle, small}},  // ascending
      {kColumnImage, {small, middle, large}},  // the next use descends
      {kColumnSize, {small, middle, large}},   // and the next ascends again
      {kColumnSize, {large, middle, small}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    list.SelectAll(false);
    list.SetSelected(0, true);
    const std::string selectedPath = list.Paths()[0];
    list.Sort(c.column);
    EXPECT_EQ(list.Paths(), c.expected);
    // Each row keeps its own state through the sort.
    for (size_t i = 0; i < list.Paths().size(); ++i)
      EXPECT_EQ(list.Rows()[i].selected, list.Paths()[i] == selectedPath) << list.Paths()[i];
    list.Sync();
    ExpectViewFollows(list);
  }
}

TEST_F(FileListPartTest, AStatusRecordsCutPathFindsItsOnlyRow) {
  Build();
  QVFileList list(dialog, options);
  const size_t cut = sizeof(FileStatusRecord::sourcePath) - 1;
  const std::string longA = "/tmp/" + std::string(cut, 'a') + "/one.png";
  const std::string longB = "/tmp/" + std::string(cut, 'b') + "/one.png";
  const std::string longB2 = "/tmp/" + std::string(cut, 'b') + "/two.png";
  for (const std::string& path : {std::string("/tmp/short.png"), longA, longB, longB2}) {
    list.AppendRow(path, QVFileRow());
  }
  struct Case {
    std::string recorded;
    size_t row;
  };
  const Case cases[] = {
      {"/tmp/short.png", 0},
      {"/tmp/short", 4},                // a short path is never a cut one
      {longA.substr(0, cut - 1), 1},    // one listed path begins so
      {longB.substr(0, cut - 1), 4},    // two do: neither is guessed
      {"/tmp/elsewhere.png", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(list.FindStatusRow(c.recorded.c_str()), c.row) << c.recorded;
}

// The window's side of the refresh: it refreshes when its timer fires, as the main window does.
struct RefreshingWindow final : LTimerHandler {
  explicit RefreshingWindow(QVFileList& list) : list(list) {}
  void OnTimer(int32_t id) override {
    KillTimer(id);
    list.EndRefreshRequest();
    ++refreshes;
  }
  QVFileList& list;
  int refreshes = 0;
};

TEST_F(FileListPartTest, ABurstOfRefreshRequestsRefreshesOnceAndRefreshNowAtOnce) {
  Build();
  QVFileList list(dialog, options);
  // No timer attached yet (a list on its own): a request is nobody's and nothing fires.
  list.RequestRefresh();
  RefreshingWindow window(list);
  list.AttachRefreshTimer(window, kMainRefreshTimer);
  for (int i = 0; i < 5; ++i) list.RequestRefresh();
  ASSERT_TRUE(wintest::RunUntil([&] { return window.refreshes > 0; }));
  EXPECT_EQ(window.refreshes, 1);
  // A request after the refresh is a new one.
  list.RequestRefresh();
  ASSERT_TRUE(wintest::RunUntil([&] { return window.refreshes > 1; }));
  EXPECT_EQ(window.refreshes, 2);
  // Now, in place of the pending request; that ends the request, so the next one arms the timer.
  list.RequestRefresh();
  list.RefreshNow();
  EXPECT_EQ(window.refreshes, 3);
  list.RequestRefresh();
  ASSERT_TRUE(wintest::RunUntil([&] { return window.refreshes > 3; }));
  EXPECT_EQ(window.refreshes, 4);
}

}  // namespace
