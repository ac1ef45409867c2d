// The main window made in this process on a real X display through the GTK host, with fresh
// settings and folders, and journeys through it as a user takes them: steps run from a GLib
// timeout (so also inside the window's modal loops), each waiting until it is ready, then acting
// with xdotool (clicks, keys, menus, the questions' buttons).
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowTables.h"
#include "base/settings/LSettings.h"
#include "conversion/job/FileListSupport.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/windows/LTabbedToolBar.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/FreshHome.h"
#include "tests/support/MadeOnce.h"
#include "tests/support/TestSupport.h"

extern char** environ;

inline constexpr const char* kFlags =
    "QUORVANTARecentfilesonRfleFHoeHtppQUORVANTAOutputfolderpdloffQUORVANTAOutputformattopoff"
    "EwdjIc2rZTUvJ9soSJkqQUORVANTAOilpaintfilteronQUORVANTARemovedropdownoffPb4xDFWwINdwIwlp"
    "QUORVANTARemovebgtboffOqwwNFyqQUORVANTAShowoutfilesize2offQUORVANTANewoutdirlabeloffXpar"
    "QUORVANTASetoutfolderoffUTfgPz6rOVJrOElvBISrDfsvUyza";

// The shown window of this process with the title, null when there is none.
inline AKWindow* ShownWindow(const std::string& title) {
  for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) {
    if (w->IsVisible() && w->GetTitle() == title && AKGtkHost::GetNativeWindowId(w)) return w;
  }
  return nullptr;
}

// The message box this process shows over its windows, null when there is none: found as what it
// is (an alert, for assistive tools too) with a title of its own, which names the box's subject.
inline AKWindow* ShownAlert() {
  for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) {
    if (w->IsVisible() && w->IsAlert() && !w->GetTitle().empty() && AKGtkHost::GetNativeWindowId(w))
      return w;
  }
  return nullptr;
}

// Every text a window shows in its fields, in view order, joined by new lines.
inline void CollectTexts(const AKView* view, std::string& out) {
  if (const auto* field = dynamic_cast<const AKTextField*>(view)) {
    if (!field->IsHiddenOrHasHiddenAncestor() && !field->GetStringValue().empty())
      out += field->GetStringValue() + "\n";
  }
  for (const AKRef<AKView>& child : view->GetSubviews()) CollectTexts(child.Get(), out);
}
inline std::string WindowTexts(AKWindow* w) {
  std::string out;
  if (w && w->GetContentView()) CollectTexts(w->GetContentView(), out);
  return out;
}

// The centre of a rectangle of the view (its bounds when none is given) in its X window's pixels.
inline std::pair<int, int> WindowPixelCentre(AKView* v, const AKRect* part = nullptr) {
  AKWindow* w = v->GetWindow();
  const AKRect r = v->ConvertRectToView(part ? *part : v->GetBounds(), nullptr);
  const double s = w->GetBackingScaleFactor();
  return {int(r.MidX() * s), int((w->GetClientHeight() - r.MidY()) * s)};
}
// The steps of a journey, run one after another from a GLib timeout, so also inside the
// window's modal loops (a conversion, a question): each waits until it is ready, then acts.
// The first view under the view (itself included) with the tag; null when none.
inline AKView* TaggedView(AKView* view, int64_t tag) {
  if (!view) return nullptr;
  if (view->GetTag() == tag) return view;
  for (const AKRef<AKView>& child : view->GetSubviews()) {
    if (AKView* found = TaggedView(child.Get(), tag)) return found;
  }
  return nullptr;
}

// The keys that take an open menu's highlight down to the item with the title ('&' marks left
// out) and choose it; empty when the menu has no such item.
inline std::vector<std::string> KeysToChoose(AKMenu* menu, const std::string& title) {
  std::vector<std::string> keys;
  for (int i = 0; menu && i < menu->GetNumberOfItems(); ++i) {
    AKMenuItem* it = menu->GetItemAtIndex(i);
    if (it->IsSeparator() || it->IsHidden()) continue;
    keys.push_back("Down");
    std::string text = it->GetTitle();
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    if (text == title) {
      keys.push_back("Return");
      return keys;
    }
  }
  return {};
}

class Journey {
 public:
  explicit Journey(std::string xdotool) : xdotool_(std::move(xdotool)) {}
  ~Journey() {
    if (source_) g_source_remove(source_);
    for (pid_t pid : typists_) waitpid(pid, nullptr, 0);
  }

  void Then(std::string what, std::function<bool()> ready, std::function<void()> act = {}, int ms = 120000) {
    steps_.push_back({std::move(what), std::move(ready), std::move(act), ms});
  }
  // Runs the steps; false (with the step in stuck) when one never became ready.
  bool Run(int ms = 400000) {
    started_ = std::chrono::steady_clock::now();
    source_ = g_timeout_add(50, &Journey::Tick, this);
    xdisplay::PumpUntil([&] { return next_ >= steps_.size() || !stuck.empty(); }, ms);
    if (source_) g_source_remove(source_);
    source_ = 0;
    if (stuck.empty() && next_ < steps_.size()) stuck = steps_[next_].what + " (the journey ran out of time)";
    return stuck.empty();
  }

  // xdotool started now and not waited for: what it does may open a modal loop here.
  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) typists_.push_back(pid);
  }
  // settle: seconds to wait first, for a window that has just come up and takes keys later.
  void Keys(AKWindow* w, std::vector<std::string> keys, const char* settle = "0") {
    std::vector<std::string> args = {"sleep", settle, "windowfocus", "--sync", std::to_string(AKGtkHost::GetNativeWindowId(w)),
                                     "key", "--delay", "150"};
    args.insert(args.end(), keys.begin(), keys.end());
    Xdo(args);
  }
  // The window takes the keyboard first: a menu that the click opens reads the keys from there.
  void Click(AKView* v, const AKRect* part = nullptr) {
    const auto [x, y] = WindowPixelCentre(v, part);
    const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(v->GetWindow()));
    Xdo({"windowfocus", "--sync", xid, "mousemove", "--window", xid, std::to_string(x), std::to_string(y), "click", "1"});
  }
  void Hover(AKView* v, const AKRect* part) {
    const auto [x, y] = WindowPixelCentre(v, part);
    Xdo({"mousemove", "--window", std::to_string(AKGtkHost::GetNativeWindowId(v->GetWindow())),
         std::to_string(x - 3), std::to_string(y), "sleep", "0.3", "mousemove_relative", "--", "3", "0"});
  }

  // An xdotool of an earlier step still runs: its click may be half sent (pressed, not released).
  bool Typing() const { return !typists_.empty(); }

  std::string stuck;

 private:
  struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
    int ms;
  };
  static gboolean Tick(gpointer data) {
    auto* self = static_cast<Journey*>(data);
    for (auto it = self->typists_.begin(); it != self->typists_.end();) {
      it = waitpid(*it, nullptr, WNOHANG) == *it ? self->typists_.erase(it) : it + 1;
    }
    if (self->next_ >= self->steps_.size() || !self->stuck.empty()) return G_SOURCE_CONTINUE;
    Step& step = self->steps_[self->next_];
    const auto now = std::chrono::steady_clock::now();
    if (!step.ready()) {
      if (now - self->started_ > std::chrono::milliseconds(step.ms)) self->GiveUp(step.what);
      return G_SOURCE_CONTINUE;
    }
    ++self->next_;
    self->started_ = now;
    if (step.act) step.act();
    return G_SOURCE_CONTINUE;
  }

  // Says what was on the screen, then ends every menu and window that a modal loop may hold
  // open, so that a failure never hangs the test.
  void GiveUp(const std::string& what) {
    stuck = what;
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) {
      if (w->IsVisible()) stuck += "\n[" + w->GetTitle() + "] " + WindowTexts(w);
    }
    AKMenu::CancelTracking();
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) {
      if (w->IsVisible() && w->GetTitle().rfind("Quorvanta by", 0) != 0 && AKGtkHost::GetNativeWindowId(w))
        Keys(w, {"Escape"});
    }
  }

  std::string xdotool_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::chrono::steady_clock::time_point started_;
  guint source_ = 0;
  std::vector<pid_t> typists_;
};

class MainWindowJourneys : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFolders();
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    xdotool = qvtest::FindTool("xdotool");
    convert = qvtest::FindTool("convert");
    identify = qvtest::FindTool("identify");
    if (xdotool.empty() || convert.empty() || identify.empty()) GTEST_SKIP() << "xdotool or ImageMagick is missing";
    qvtest::PrepareMainWindowSettings(kFlags);
    setenv("XDG_CACHE_HOME", dir.file("XDG_CACHE_HOME").c_str(), 1);
    // A settled installation: no first-run pages, no reuse question, no rating question.
    SetSettingString("Settings", "CurrentVersion", "12.49");
    SetSettingString("Settings", "InstallDate", "9999999999");
    SetSettingString("Settings", "Thanks", "1");
    SetSettingString("Options", "HideReuseEfxPrmpt", "1");
    in = dir.file("in");
    out = dir.file("out");
    mkdir(in.c_str(), 0755);
    mkdir(out.c_str(), 0755);
    SetSettingString("Options", "Output folder", out.c_str());
  }
  // The home is fresh (dir) before the toolkit starts, which reads it once; GLib reads the data
  // folder (and so the Trash's place) once a process: every test of a run shares the first one's,
  // removed when the process ends.
  void SetFolders() {
    static qvtest::TempDir sharedData;
    dataHome = sharedData.file("XDG_DATA_HOME");
    mkdir(dataHome.c_str(), 0700);
    sharedDataHome = std::make_unique<qvtest::ScopedEnvironment>("XDG_DATA_HOME", dataHome);
  }
  void TearDown() override {
    qvtest::CloseMainWindow(window);
    xdisplay::Pump(50);
    SetFreeSpaceQuery(nullptr);
    for (const std::string& folder : immutable) qvtest::RunTool({qvtest::FindTool("chattr"), "-i", folder});
    for (const std::string& mount : mounts) umount2(mount.c_str(), MNT_DETACH);
  }

  // The program's window, as a start makes it, once the X server shows it.
  MainDialog* Open() {
    window = qvtest::OpenMainWindow();
    EXPECT_TRUE(xdisplay::PumpUntil([&] { return AKGtkHost::GetNativeWindowId(window->nsWindow.Get()) != 0; }, 30000));
    xdisplay::Pump(300);
    return window;
  }
  // Files as "Add File(s)" lists them: the rows end selected.
  void Add(const std::vector<std::string>& paths) {
    QVFileCommands::AddFiles(window->Parts(), paths);
    window->Files().ShowChanges();
    xdisplay::Pump(100);
  }
  std::string Picture(const std::string& name, const std::string& size, const std::string& kind = "plasma:fractal") {
    const std::string path = in + "/" + name;
    EXPECT_TRUE(qvtest::RunToolOnce({convert, "-size", size, kind, path})) << name;
    return path;
  }
  // Steps that open the bar's menu with a click on its title and choose the item with the keys.
  void ThenMenuItem(Journey& journey, const std::string& menu, const std::string& item) {
    auto plain = [](std::string text) {
      text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
      return text;
    };
    journey.Then("the " + menu + " menu is clicked", [] { return AKMenu::GetTrackedMenu() == nullptr; }, [=, this, &journey] {
      AKMenu* bar = window->menuBar->GetMenu();
      for (int i = 0; i < bar->GetNumberOfItems(); ++i) {
        if (plain(bar->GetItemAtIndex(i)->GetTitle()) != menu) continue;
        const AKRect title = window->menuBar->TitleRect(i);
        journey.Click(window->menuBar.Get(), &title);
        return;
      }
      ADD_FAILURE() << "no menu " << menu;
    });
    journey.Then(menu + " opens to choose " + item, [] { return AKMenu::GetTrackedMenu() != nullptr; }, [=, this, &journey] {
      const std::vector<std::string> keys = KeysToChoose(AKMenu::GetTrackedMenu(), item);
      if (keys.empty()) ADD_FAILURE() << "no item " << item << " in " << menu;
      journey.Keys(Main(), keys.empty() ? std::vector<std::string>{"Escape"} : keys);
    });
  }
  // Steps that click the "Convert to File" pop-up and choose the format with the keys, going from
  // the shown choice (item *at) to the format's (item *to) as the keys step over separators. The
  // format may be listed before the shown choice (among the popular ones) and after it.
  void ThenChooseFormat(Journey& journey, int64_t format, int* at, int* to) {
    journey.Then("the pop-up is clicked", [] { return true; },
                 [=, this, &journey] { journey.Click(window->FindControl(kMainOutputFormatBox)); });
    journey.Then("its menu opens", [] { return AKMenu::GetTrackedMenu() != nullptr; }, [=, this, &journey] {
      AKMenu* menu = AKMenu::GetTrackedMenu();
      *at = window->GetPullDownSelection(kMainOutputFormatBox);
      *to = -1;
      for (int i = 0; i < menu->GetNumberOfItems(); ++i) {
        if (window->GetPullDownItemData(kMainOutputFormatBox, i) == format && (*to < 0 || *to < *at)) *to = i;
      }
      std::vector<std::string> keys;
      for (int i = std::min(*at, *to) + 1; i <= std::max(*at, *to); ++i) {
        AKMenuItem* item = menu->GetItemAtIndex(i);
        if (item && !item->IsSeparator() && !item->IsHidden()) keys.push_back(*to > *at ? "Down" : "Up");
      }
      keys.push_back("Return");
      journey.Keys(Main(), keys);
    });
  }
  // A step that presses Escape in the window every few seconds until it has gone: a window that
  // has only just come up on a loaded machine may not take the first key yet.
  void ThenEscapeCloses(Journey& journey, const std::string& title) {
    auto last = std::make_shared<std::chrono::steady_clock::time_point>();
    journey.Then(title + " closes with Escape", [=, &journey] {
      AKWindow* w = ShownWindow(title);
      if (!w) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now - *last > std::chrono::seconds(4)) {
        *last = now;
        journey.Keys(w, {"Escape"}, "1");
      }
      return false;
    });
  }
  // Flags that decide before the fixture's own (the first token that names a flag decides).
  void UseFlags(const std::string& first) { SetSettingString("Software", "SVar", (first + kFlags).c_str()); }
  // A button of the toolbar's shown tab, as a part of the toolbar's view for Journey::Click.
  AKView* ToolBarView() { return window->FindControl(kMainToolBar); }
  AKRect ToolBarPart(int32_t x, int32_t width, int32_t top, int32_t height) {
    AKView* bar = ToolBarView();
    const double s = window->GetBackingScaleFactor();
    const double y = bar->IsFlipped() ? top / s : bar->GetBounds().Height() - (top + height) / s;
    return AKRect(x / s, y, width / s, height / s);
  }
  AKRect ToolBarButton(int command) {
    LTabbedToolBarPrivate* bar = window->ToolBar().p;
    for (const LTabbedToolBarItem& item : bar->CurrentTab()->items) {
      if (item.command == command && !item.hidden)
        return ToolBarPart(item.x, item.width, bar->tabRowHeight, bar->buttonRowHeight);
    }
    ADD_FAILURE() << "no button " << command << " on the shown tab";
    return {};
  }
  AKRect ToolBarTab(const std::string& name) {
    LTabbedToolBarPrivate* bar = window->ToolBar().p;
    for (const LTabbedToolBarTab& tab : bar->tabs) {
      if (tab.named && tab.name == name) return ToolBarPart(tab.x, tab.width, bar->tabTopMargin, bar->tabHeight);
    }
    ADD_FAILURE() << "no tab " << name;
    return {};
  }
  std::string Setting(const char* section, const char* key) {
    char value[4096];
    GetSettingString(section, key, "", value);
    return value;
  }
  std::string Identify(const std::string& path) {
    return qvtest::RunTool({identify, "-format", "%m %w %h", path}).output;
  }
  AKWindow* Main() { return window->nsWindow.Get(); }
  LCocoaListViewImpl* List() { return window->GetListView(kMainFileList); }
  int RowOf(const std::string& path) {
    for (size_t i = 0; i < window->Files().Paths().size(); ++i) {
      if (window->Files().Paths()[i] == path) return int(i);
    }
    return -1;
  }
  // The Status cell of the file's row as the list shows it.
  std::string StatusCell(const std::string& path) {
    const int row = RowOf(path);
    return row < 0 ? "(no row)" : List()->GetCellText(row, kColumnStatus);
  }
  // Whether the whole Status column lies within the list's visible width.
  bool StatusColumnShows() {
    LCocoaListViewImpl* list = List();
    AKScrollView* scroll = list->GetEnclosingScrollView();
    double right = 0;
    for (int c = 0; c <= kColumnStatus; ++c) right += list->GetColumnWidth(c) + list->GetIntercellSpacing().width;
    return scroll && right <= scroll->GetContentSize().width + 1;
  }
  bool AlertShown() { return ShownAlert() != nullptr; }
  // Keeps a folder from taking new files; false when the file system cannot.
  bool MakeImmutable(const std::string& folder) {
    const std::string chattr = qvtest::FindTool("chattr");
    if (chattr.empty() || qvtest::RunTool({chattr, "+i", folder}).exitCode != 0) return false;
    immutable.push_back(folder);
    return true;
  }

  qvtest::FreshHome dir;
  std::unique_ptr<qvtest::ScopedEnvironment> sharedDataHome;
  std::string xdotool, convert, identify, in, out, dataHome;
  MainDialog* window = nullptr;
  std::vector<std::string> immutable, mounts;
};
