// The controls in real windows on an X display through the GTK host, driven by xdotool and by a
// second X client: a long list scrolled by the wheel and by keys, text typed into a field
// (characters outside the keyboard layout and a dead-key composition through the input method),
// menus of a menu bar opened by their keys, and files dragged in from another program (XDND).
// What reaches the screen is checked in `import -window` screenshots by pixel probes.
#include <cairo.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gui/framework/LDialog.h"
#include "gui/framework/LDragDrop.h"
#include "gui/framework/LListViewHandlers.h"
#include "gui/cocoa/LCocoaControls.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

class CommandDialog : public LDialog {
 public:
  void OnCommand(int command, int extra) override {
    commands.push_back(command);
    LDialog::OnCommand(command, extra);
  }
  std::vector<int> commands;
};

class RealControls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    xdotool = qvtest::FindTool("xdotool");
    import = qvtest::FindTool("import");
    if (xdotool.empty() || import.empty()) GTEST_SKIP() << "xdotool or import is missing";
  }
  void TearDown() override {
    if (dialog.IsValid()) dialog.Destroy();
    xdisplay::Pump(50);
  }

  // Shows the dialog, focuses it and answers its X window id.
  std::string ShowAndFocus() {
    dialog.ShowWindow(true);
    EXPECT_TRUE(xdisplay::PumpUntil([&] {
      return AKGtkHost::GetFirstFrameTime() != 0 &&
             AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()) != 0;
    }, 15000));
    xid = std::to_string(AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()));
    EXPECT_EQ(xdisplay::RunPumping({xdotool, "windowfocus", "--sync", xid}).exitCode, 0);
    EXPECT_TRUE(xdisplay::PumpUntil([&] { return dialog.nsWindow->IsKeyWindow(); }, 10000));
    return xid;
  }

  // Runs xdotool with the arguments while the loop keeps serving the display.
  int Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    return xdisplay::RunPumping(args).exitCode;
  }

  // A screenshot of an X window; null when it could not be taken.
  cairo_surface_t* Shot(const std::string& window) {
    const std::string file = dir.file("shot-" + std::to_string(++shots) + ".png");
    if (xdisplay::RunPumping({import, "-window", window, file}).exitCode != 0) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    return s;
  }

  // A view rectangle in the window's top-left client pixels (the tests of this program may run
  // at a scale factor of 2).
  AKRect ClientRect(AKView* view, const AKRect& r) {
    const double k = dialog.GetBackingScaleFactor();
    AKRect base = view->ConvertRectToView(r, nullptr);
    return AKRect(base.MinX() * k, (dialog.nsWindow->GetClientHeight() - base.MaxY()) * k,
                  base.Width() * k, base.Height() * k);
  }

  CommandDialog dialog;
  std::string xdotool, import, xid;
  qvtest::TempDir dir;
  int shots = 0;
};

uint32_t Pixel(cairo_surface_t* s, int x, int y) {
  uint32_t p;
  memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
  return p & 0xFFFFFF;
}
int Red(uint32_t p) { return int((p >> 16) & 0xFF); }
int Blue(uint32_t p) { return int(p & 0xFF); }

// ---- a list of 10,000 rows

TEST_F(RealControls, ALongListScrollsWithTheWheelAndWithKeys) {
  ASSERT_TRUE(dialog.CreateDialogWindow(640, 480, nullptr));
  dialog.CreateListView(50, LListFlags());
  dialog.MoveControl(50, 10, 10, 600, 400);
  dialog.InitListView(50, "Name,300;Size,-120");
  dialog.BeginListViewUpdate(50);
  char row[64];
  for (int i = 0; i < 10000; ++i) {
    snprintf(row, sizeof row, "file%d\t%d", i, i * 7);
    dialog.AddListViewRow(50, row, 0, i);
  }
  dialog.EndListViewUpdate(50);
  auto* list = dynamic_cast<LCocoaListViewImpl*>(dialog.GetControlView(50));
  ASSERT_NE(list, nullptr);
  AKScrollView* scroll = list->GetEnclosingScrollView();
  ASSERT_NE(scroll, nullptr);
  ShowAndFocus();
  auto top = [&] { return scroll->GetDocumentVisibleRect().MinY(); };
  ASSERT_EQ(top(), 0);

  // The wheel (buttons 4 and 5) moves the rows, not the selection.
  int x, y, w, h;
  dialog.GetControlRect(50, &x, &y, &w, &h);
  const std::string cx = std::to_string(x + 150), cy = std::to_string(y + 120);
  ASSERT_EQ(Xdo({"mousemove", "--window", xid, cx, cy, "click", "--repeat", "6", "5"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return top() >= 6 * 10; })) << "scrolled to " << top();
  EXPECT_EQ(dialog.GetListViewFirstSelectedRow(50), -1);
  const double afterDown = top();
  ASSERT_EQ(Xdo({"click", "--repeat", "2", "4"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return top() < afterDown; }));

  // A click selects the row under the pointer; on the screen that row is highlighted and the
  // rows around it are not.
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return dialog.GetListViewFirstSelectedRow(50) > 0; }));
  const int clicked = dialog.GetListViewFirstSelectedRow(50);
  const double k = dialog.GetBackingScaleFactor();
  EXPECT_TRUE(list->RectOfRow(clicked).ContainsPoint(list->ConvertPointFromView(
      AKPoint{(x + 150) / k, dialog.nsWindow->GetClientHeight() - (y + 120) / k}, nullptr)));
  xdisplay::Pump(200);
  const AKRect picked = ClientRect(list, list->RectOfRow(clicked));
  const AKRect below = ClientRect(list, list->RectOfRow(clicked + 2));
  cairo_surface_t* shot = Shot(xid);
  ASSERT_NE(shot, nullptr);
  const uint32_t selected = Pixel(shot, int(picked.MinX() + 250 * k), int(picked.MidY()));
  const uint32_t other = Pixel(shot, int(below.MinX() + 250 * k), int(below.MidY()));
  cairo_surface_destroy(shot);
  EXPECT_GT(Blue(selected), Red(selected) + 80) << std::hex << selected;
  EXPECT_LT(Blue(other), Red(other) + 40) << std::hex << other;

  // End takes the selection to the last row and shows it, Home back to the first, as the
  // desktop's lists do; an arrow key moves the selection on; Page Down moves it by a page and
  // keeps it in sight.
  ASSERT_EQ(Xdo({"key", "End"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return dialog.GetListViewFirstSelectedRow(50) == 9999; }));
  EXPECT_EQ(dialog.GetListViewSelectedCount(50), 1);
  EXPECT_TRUE(scroll->GetDocumentVisibleRect().Intersects(list->RectOfRow(9999)));
  ASSERT_EQ(Xdo({"key", "Home"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return dialog.GetListViewFirstSelectedRow(50) == 0; }));
  EXPECT_EQ(top(), 0);
  ASSERT_EQ(Xdo({"key", "Down"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return dialog.GetListViewFirstSelectedRow(50) == 1; }));
  EXPECT_FALSE(scroll->GetDocumentVisibleRect().Intersects(list->RectOfRow(9999)));
  ASSERT_EQ(Xdo({"key", "Next", "Next"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return dialog.GetListViewFirstSelectedRow(50) > 10; }));
  xdisplay::Pump(100);
  const int paged = dialog.GetListViewFirstSelectedRow(50);
  EXPECT_TRUE(scroll->GetDocumentVisibleRect().Intersects(list->RectOfRow(paged)));
}

// ---- typing

TEST_F(RealControls, TypedTextReachesAFieldThroughTheInputMethod) {
  ASSERT_TRUE(dialog.CreateDialogWindow(480, 160, nullptr));
  dialog.CreateEditAt(60, LTextInputFlags(), 20, 20, 400);
  ShowAndFocus();
  int x, y, w, h;
  dialog.GetControlRect(60, &x, &y, &w, &h);
  ASSERT_EQ(Xdo({"mousemove", "--window", xid, std::to_string(x + 20), std::to_string(y + h / 2),
                 "click", "1"}),
            0);
  // Letters outside the keyboard layout, then a dead key that the input method composes with
  // the next letter.
  const std::string typed = "Gr\u00fc\u00dfe \u00e0 \u4e2d\u6587 \u2713";
  std::string text;
  ASSERT_TRUE(xdisplay::TypeEachLetter(xdotool, typed, [&] {
    dialog.GetControlTextLong(60, &text);
    return text;
  }));
  std::string expected = typed;
  ASSERT_EQ(Xdo({"key", "--delay", "100", "space", "dead_acute", "e"}), 0);
  expected += " \u00e9";
  EXPECT_TRUE(xdisplay::PumpUntil([&] {
    dialog.GetControlTextLong(60, &text);
    return text == expected;
  }, 15000)) << "the field holds \"" << text << "\"";

  // Shortcuts stay shortcuts: Ctrl+A (Command-A) selects all, and the next letter replaces it.
  ASSERT_EQ(Xdo({"key", "--delay", "100", "ctrl+a", "x"}), 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] {
    dialog.GetControlTextLong(60, &text);
    return text == "x";
  }, 15000)) << "the field holds \"" << text << "\"";
}

// ---- menus opened by their keys

struct MenuRun {
  AKRef<AKMenu> expected;
  std::string xdotool, import, shot, keys;
  std::thread driver;
  bool seen = false;
  unsigned long menuWindow = 0;
};

// Watches from inside the menu's own loop: once the expected menu is open, a thread takes a
// screenshot of its window and then sends the keys that choose an item.
gboolean WatchMenu(gpointer data) {
  auto* run = static_cast<MenuRun*>(data);
  if (AKMenu::GetTrackedMenu() != run->expected.Get()) return G_SOURCE_CONTINUE;
  run->seen = true;
  for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) {
    if (w->IsPanel() && w->IsVisible()) {
      run->menuWindow = AKGtkHost::GetNativeWindowId(w);
      break;
    }
  }
  run->driver = std::thread([run] {
    if (run->menuWindow) qvtest::RunTool({run->import, "-window", std::to_string(run->menuWindow), run->shot});
    std::vector<std::string> args = {run->xdotool, "key", "--delay", "50"};
    std::string k;
    for (char c : run->keys + " ") {
      if (c == ' ') {
        if (!k.empty()) args.push_back(k);
        k.clear();
      } else {
        k += c;
      }
    }
    qvtest::RunTool(args);
  });
  return G_SOURCE_REMOVE;
}

TEST_F(RealControls, MenusOfAMenuBarOpenWithTheirKeys) {
  ASSERT_TRUE(dialog.CreateDialogWindow(480, 200, nullptr));
  auto bar = AKMake<AKMenuBarView>(AKRect(0, 0, 480, 24));
  auto top = AKMake<AKMenu>();
  std::vector<int64_t> chosen;
  auto addMenu = [&](const char* title, std::vector<std::pair<const char*, int>> items) {
    auto menu = AKMake<AKMenu>(title);
    for (auto& [name, tag] : items) {
      auto item = AKMake<AKMenuItem>(name);
      item->SetTag(tag);
      item->SetAction([&chosen](AKMenuItem* it) { chosen.push_back(it->GetTag()); });
      menu->AddItem(item.Get());
    }
    auto holder = AKMake<AKMenuItem>(title);
    holder->SetSubmenu(menu.Get());
    top->AddItem(holder.Get());
    return menu;
  };
  AKRef<AKMenu> file = addMenu("File", {{"Open", 101}, {"Save", 102}});
  AKRef<AKMenu> edit = addMenu("Edit", {{"Copy", 201}, {"Paste", 202}});
  bar->SetAppearanceName("NSAppearanceNameDarkAqua");  // as the dark windows show it
  bar->SetMenu(top.Get());
  dialog.view->AddSubview(bar.Get());
  ShowAndFocus();

  struct Case {
    const char* keys;
    AKMenu* menu;
    const char* choose;
    int64_t tag;
  } cases[] = {
      {"alt+e", edit.Get(), "Down Down Return", 202},
      {"F10", file.Get(), "Down Return", 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    MenuRun run;
    run.expected = c.menu;
    run.xdotool = xdotool;
    run.import = import;
    run.shot = dir.file(std::string("menu-") + c.keys + ".png");
    run.keys = c.choose;
    chosen.clear();
    guint watch = g_timeout_add(20, WatchMenu, &run);
    ASSERT_EQ(Xdo({"key", c.keys}), 0);
    const bool done = xdisplay::PumpUntil([&] { return !chosen.empty(); }, 20000);
    if (!run.seen) g_source_remove(watch);
    if (run.driver.joinable()) run.driver.join();
    ASSERT_TRUE(run.seen) << "the menu never opened";
    ASSERT_TRUE(done);
    EXPECT_EQ(chosen, std::vector<int64_t>{c.tag});
    EXPECT_EQ(AKMenu::GetTrackedMenu(), nullptr);
    // The open menu was on the screen: its dark background, and light text in its first item.
    cairo_surface_t* s = cairo_image_surface_create_from_png(run.shot.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    const int mw = cairo_image_surface_get_width(s), mh = cairo_image_surface_get_height(s);
    EXPECT_GE(mw, 40);
    EXPECT_GE(mh, 40);
    int light = 0;
    for (int yy = 4; yy < std::min(mh, 26); ++yy)
      for (int xx = 0; xx < mw; ++xx) light += Red(Pixel(s, xx, yy)) > 180;
    EXPECT_GT(light, 10) << "no text in the first item";
    // The menu in the desktop theme's light or dark.
    if (AKGetThemeColors().dark)
      EXPECT_LT(Red(Pixel(s, mw - 3, mh - 3)), 100) << std::hex << Pixel(s, mw - 3, mh - 3);
    else
      EXPECT_GT(Red(Pixel(s, mw - 3, mh - 3)), 150) << std::hex << Pixel(s, mw - 3, mh - 3);
    cairo_surface_destroy(s);
  }
  // A letter that starts no title opens nothing and reaches the window as a key.
  ASSERT_EQ(Xdo({"key", "alt+z"}), 0);
  xdisplay::Pump(300);
  EXPECT_EQ(AKMenu::GetTrackedMenu(), nullptr);
}

// ---- files dragged from another program

class RecordingDropTarget : public LDropTarget {
 public:
  bool IsFlavorSupported(uint32_t flavor) override { return flavor == kFlavorFileList; }
  void OnDragOver(const LPoint*) override { ++overs; }
  void OnDrop(uint32_t, const std::vector<std::string>* files, const std::string*, const LPoint* p) override {
    if (files) dropped = *files;
    point = *p;
    ++drops;
  }
  std::vector<std::string> dropped;
  LPoint point;
  int overs = 0;
  int drops = 0;
};

// The second client, with its standard output on a pipe that the test reads.
class DragSource {
 public:
  bool Start(const std::vector<std::string>& files) {
    std::vector<std::string> args = {qvtest::DragSourcePath(), "20", "20"};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The helper is not ours to check for leaks: GTK keeps much until exit.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      pid_ = 0;
      return false;
    }
    fd_ = out[0];
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    return true;
  }
  // Everything the helper printed so far.
  const std::string& Output() {
    char buffer[256];
    ssize_t n;
    while (fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0) output_.append(buffer, size_t(n));
    return output_;
  }
  ~DragSource() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = 0;
  int fd_ = -1;
  std::string output_;
};

TEST_F(RealControls, FilesDraggedFromAnotherProgramArriveInNameOrder) {
  ASSERT_TRUE(dialog.CreateDialogWindow(400, 300, nullptr));
  RecordingDropTarget target;
  target.Attach(&dialog, dialog.view, kFlavorFileList);
  std::vector<std::string> files = {dir.file("b.png"), dir.file("A.png"), dir.file("c d\u00e9.png")};
  for (const std::string& f : files) ASSERT_TRUE(qvtest::WriteFile(f, "x"));
  ShowAndFocus();

  DragSource source;
  ASSERT_TRUE(source.Start(files));
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return source.Output().find("ready") != std::string::npos; }, 20000));
  // Press in the source, move past the drag threshold, then over our window; the drop happens
  // only once our side has seen the drag, however slow the machine is.
  ASSERT_EQ(Xdo({"search", "--sync", "--onlyvisible", "--name", "qv drag source", "mousemove", "--window", "%1",
                 "100", "60", "mousedown", "1", "sleep", "0.2", "mousemove_relative", "12", "0",
                 "sleep", "0.2", "mousemove_relative", "12", "0", "sleep", "0.2"}),
            0);
  bool over = false;
  for (int step = 0; step < 40 && !over; ++step) {
    ASSERT_EQ(Xdo({"mousemove", "--window", xid, std::to_string(150 + step % 5),
                   std::to_string(120 + step % 3)}),
              0);
    over = xdisplay::PumpUntil([&] { return target.overs > 0; }, 500);
  }
  if (!over) Xdo({"mouseup", "1"});
  ASSERT_TRUE(over) << "the drag never reached the window; the source said: " << source.Output();
  ASSERT_EQ(Xdo({"mousemove", "--window", xid, "160", "130", "sleep", "0.2", "mouseup", "1"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return target.drops == 1; }, 15000))
      << "the source said: " << source.Output();
  EXPECT_EQ(target.dropped, (std::vector<std::string>{files[1], files[0], files[2]}));
  EXPECT_EQ(target.point.x, 160);
  EXPECT_EQ(target.point.y, 130);
  // The source learns that the drop was taken.
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return source.Output().find("ended") != std::string::npos; }, 10000));
  EXPECT_NE(source.Output().find("ended 1"), std::string::npos) << source.Output();
  target.Detach();
}

// ---- a list's check boxes and row drags

class ReorderingHandler : public LListViewDragHandler {
 public:
  void OnDragStart(int) override { calls.push_back("start"); }
  void OnDragMove(int, int, int) override {
    if (calls.back() != "move") calls.push_back("move");
  }
  void OnDropRow(int id, int row) override {
    calls.push_back("drop " + std::to_string(row));
    window->MoveListViewRow(id, window->GetListViewFirstSelectedRow(id), row);
  }
  void OnDragEnd(int, int, int) override { calls.push_back("end"); }
  LWindow* window = nullptr;
  std::vector<std::string> calls;
};

TEST_F(RealControls, ACheckBoxCellClickAndARowDragInARealWindow) {
  ASSERT_TRUE(dialog.CreateDialogWindow(640, 400, nullptr));
  dialog.CreateListView(50, LListFlags());
  dialog.MoveControl(50, 10, 10, 600, 360);
  dialog.InitListView(50, "Name,120;Size,-60");
  for (int i = 0; i < 6; ++i) {
    const std::string row = "row" + std::to_string(i) + "\t" + std::to_string(i * 10);
    dialog.AddListViewRow(50, row.c_str(), 0, i);
  }
  LCocoaListViewImpl* list = dialog.GetListView(50);
  ASSERT_NE(list, nullptr);
  list->SetHasCheckboxColumn(true);
  list->SetCheckStateChangeCommand(777);
  ReorderingHandler handler;
  handler.window = &dialog;
  handler.Attach(&dialog, 50);
  ShowAndFocus();
  xdisplay::Pump(100);
  auto centre = [&](int column, int row) {
    list->TileRows();
    const AKRect r = ClientRect(list, list->FrameOfCell(column, row));
    return std::pair<std::string, std::string>{std::to_string(int(r.MidX())), std::to_string(int(r.MidY()))};
  };

  // The box of row 2: checked by the click, reported once, drawn with its mark.
  auto [bx, by] = centre(0, 2);
  ASSERT_EQ(Xdo({"mousemove", "--window", xid, bx, by, "click", "1"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return list->IsRowChecked(2); }));
  xdisplay::Pump(200);
  int reports = 0;
  for (int c : dialog.commands) reports += c == 777;
  EXPECT_EQ(reports, 1);
  for (int r : {0, 1, 3}) EXPECT_FALSE(list->IsRowChecked(r)) << r;
  auto whiteIn = [&](cairo_surface_t* shot, int row) {
    const AKRect box = ClientRect(list, list->FrameOfCell(0, row));
    int n = 0;
    for (int yy = int(box.MinY()); yy < int(box.MaxY()); ++yy)
      for (int xx = int(box.MinX()); xx < int(box.MaxX()); ++xx) n += Red(Pixel(shot, xx, yy)) < 120 && Blue(Pixel(shot, xx, yy)) > Red(Pixel(shot, xx, yy)) + 60;
    return n;
  };
  cairo_surface_t* shot = Shot(xid);
  ASSERT_NE(shot, nullptr);
  // The theme fills a checked box with its accent blue.
  EXPECT_GT(whiteIn(shot, 2), 4) << "no check mark in the clicked box";
  EXPECT_EQ(whiteIn(shot, 3), 0) << "a mark in a box nobody clicked";
  cairo_surface_destroy(shot);

  // Row 4 dragged by its size cell onto row 0: the handler moves it there and it stays selected.
  auto [fx, fy] = centre(2, 4);
  auto [tx, ty] = centre(2, 0);
  auto [mx, my] = centre(2, 2);
  // The press starts the list's own tracking loop, so the steps that follow come from a thread
  // while this one serves the display. (The points are captured by name: clang 14 captures no
  // structured binding.)
  std::thread driver([&, fx = fx, fy = fy, tx = tx, ty = ty, mx = mx, my = my] {
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), xdotool);
      qvtest::RunTool(args);
      usleep(150000);
    };
    run({"mousemove", "--window", xid, fx, fy});
    run({"mousedown", "1"});
    run({"mousemove", "--window", xid, fx, std::to_string(std::stoi(fy) - 6)});
    run({"mousemove", "--window", xid, mx, my});
    run({"mousemove", "--window", xid, tx, ty});
    run({"mouseup", "1"});
  });
  const bool ended = xdisplay::PumpUntil([&] { return !handler.calls.empty() && handler.calls.back() == "end"; }, 15000);
  driver.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"start", "move", "drop 0", "end"}));
  char text[260];
  EXPECT_STREQ(dialog.GetListViewItemText(50, 0, 0, text), "row4");
  EXPECT_STREQ(dialog.GetListViewItemText(50, 1, 0, text), "row0");
  EXPECT_EQ(dialog.GetListViewFirstSelectedRow(50), 0);
  EXPECT_EQ(dialog.GetListViewSelectedCount(50), 1);
  // The checked box moved with nothing: row 2's box is row 3's now.
  EXPECT_TRUE(list->IsRowChecked(3));
  xdisplay::Pump(200);
  shot = Shot(xid);
  ASSERT_NE(shot, nullptr);
  const double k = dialog.GetBackingScaleFactor();
  const AKRect top = ClientRect(list, list->RectOfRow(0));
  const AKRect next = ClientRect(list, list->RectOfRow(1));
  const uint32_t selected = Pixel(shot, int(top.MinX() + 250 * k), int(top.MidY()));
  const uint32_t plain = Pixel(shot, int(next.MinX() + 250 * k), int(next.MidY()));
  EXPECT_GT(Blue(selected), Red(selected) + 80) << std::hex << selected;
  EXPECT_LT(Blue(plain), Red(plain) + 40) << std::hex << plain;
  EXPECT_GT(whiteIn(shot, 3), 4) << "the checked box did not move with its row";
  cairo_surface_destroy(shot);
  handler.Detach();
}

// ---- the date picker

TEST_F(RealControls, DatePickerStepperClicksAndTypedDaysChangeTheDate) {
  ASSERT_TRUE(dialog.CreateDialogWindow(480, 160, nullptr));
  auto picker = AKMake<LCocoaDateTimeImpl>(AKRect(20, 20, 220, 24), &dialog);
  picker->SetID(80);
  SetViewCommandId(picker.Get(), 9300, &LCommandKeys::kDateChanged);
  dialog.view->AddSubview(picker.Get());
  AKDate start = 0;
  ASSERT_TRUE(AKDateFromLocalComponents({2024, 2, 10, 12, 0, 0}, &start));
  picker->SetDateTime(start);
  ShowAndFocus();
  auto sent = [&] { return int(std::count(dialog.commands.begin(), dialog.commands.end(), 9300)); };
  auto day = [&] { return AKLocalComponents(picker->GetDateValue()).day; };
  auto at = [](double v) { return std::to_string(int(v)); };
  ASSERT_EQ(sent(), 0);

  // The stepper's upper arrow steps the day (each step that a slow release lets the arrow repeat
  // is one more command).
  const AKRect stepper = ClientRect(picker.Get(), picker->StepperFrame());
  ASSERT_EQ(Xdo({"mousemove", "--window", xid, at(stepper.MidX()), at(stepper.MinY() + stepper.Height() / 4),
                 "click", "1"}),
            0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return sent() >= 1; }));
  xdisplay::Pump(100);
  EXPECT_EQ(day(), 10 + sent());

  // A click on the day and "25" typed: "2" makes the 2nd, "5" the 25th.
  const int before = sent();
  const AKRect dayRect = ClientRect(picker.Get(), picker->RectOfElement(AKDatePicker::kDay));
  ASSERT_EQ(Xdo({"mousemove", "--window", xid, at(dayRect.MidX()), at(dayRect.MidY()), "click", "1"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return picker->GetSelectedElement() == AKDatePicker::kDay; }));
  ASSERT_EQ(Xdo({"type", "--delay", "100", "25"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return day() == 25; })) << "day " << day();
  EXPECT_EQ(sent(), before + 2);
  EXPECT_EQ(AKLocalComponents(picker->GetDateValue()).month, 2);

  // On screen: the selected day in the selection colour, the month beside it not.
  xdisplay::Pump(100);
  cairo_surface_t* shot = Shot(xid);
  ASSERT_NE(shot, nullptr);
  const AKRect monthRect = ClientRect(picker.Get(), picker->RectOfElement(AKDatePicker::kMonth));
  const uint32_t selected = Pixel(shot, int(dayRect.MidX()), int(dayRect.MinY() + 1));
  const uint32_t month = Pixel(shot, int(monthRect.MidX()), int(monthRect.MinY() + 1));
  cairo_surface_destroy(shot);
  EXPECT_GT(Blue(selected), 0xC0) << std::hex << selected;
  EXPECT_LT(Red(selected), 0x20) << std::hex << selected;
  EXPECT_FALSE(Blue(month) > 0xC0 && Red(month) < 0x20) << std::hex << month;
}

}  // namespace
