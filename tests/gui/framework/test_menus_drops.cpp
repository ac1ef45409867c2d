// Menus from templates, key equivalents of framework keys, drops of files on framework views, the
// native toolbar made from item definitions, and open menus in the look of their window.
#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gui/framework/LDragDrop.h"
#include "gui/framework/LMenu.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaToolbar.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKScreen.h"
#include "platform/appkit/AKWindow.h"
#include "tests/gui/framework/WindowTestSupport.h"

using wintest::Host;
using wintest::RecordingDialog;

namespace {

constexpr int kOpen = 1001, kSave = 1002, kQuit = 1003, kZoomIn = 1004, kRecent = 1005;

const MenuTemplateEntry kTemplate[] = {
    {-1, "&File", 0},      {kOpen, "&Open...", 0}, {kSave, "&Save", 0}, {-1, "Open &Recent", 0},
    {kRecent, "a.png", 0}, {-1, nullptr, 0},       {0, nullptr, 0},     {kQuit, "&Quit", 0},
    {-1, nullptr, 0},      {-1, "&View", 0},       {-kZoomIn, "Zoom &In", 0}, {-1, nullptr, 0},
};

class MenusAndDrops : public wintest::WindowTest {
 protected:
  void SetUp() override {
    wintest::WindowTest::SetUp();
    ASSERT_TRUE(dialog.CreateDialogWindow(400, 300, nullptr));
    dialog.ShowWindow(true);
    dialog.ready = true;
    LRunLoop::RunPending();
  }
  void TearDown() override {
    SetMainMenu(nullptr, nullptr);
    dialog.Destroy();
    wintest::WindowTest::TearDown();
  }
  RecordingDialog dialog;
};

TEST_F(MenusAndDrops, ATemplateBuiltTwiceGivesOneMenuOfEachTitle) {
  auto bar = AKMake<AKMenu>("bar");
  SetMainMenu(bar.Get(), &dialog);
  const MenuAcceleratorEntry accelerators[] = {{LKey('O' | kLKeyCommand, false), kOpen},
                                               {LKey('=' | kLKeyCommand | kLKeyShift, false), kZoomIn}};
  BuildMainMenu(kTemplate, int(std::size(kTemplate)), accelerators, std::size(accelerators));
  BuildMainMenu(kTemplate, int(std::size(kTemplate)), accelerators, std::size(accelerators));
  std::vector<std::string> titles;
  for (const AKRef<AKMenuItem>& item : bar->GetItems()) titles.push_back(item->GetTitle());
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "View"}));
  AKMenu* file = bar->GetItemAtIndex(0)->GetSubmenu();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->GetNumberOfItems(), 5);  // Open, Save, Open Recent, separator, Quit
  EXPECT_EQ(file->GetItemAtIndex(0)->GetTitle(), "Open...");
  EXPECT_EQ(file->GetItemAtIndex(0)->GetKeyEquivalent(), "o");
  EXPECT_TRUE(file->GetItemAtIndex(3)->IsSeparator());
  ASSERT_TRUE(file->GetItemAtIndex(2)->HasSubmenu());
  EXPECT_EQ(file->GetItemAtIndex(2)->GetSubmenu()->GetItemAtIndex(0)->GetTag(), kRecent);
  // A negated command is the item's command.
  AKMenuItem* zoom = FindMainMenuItem(kZoomIn);
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->GetKeyEquivalent(), "+");
  EXPECT_EQ(zoom->GetKeyEquivalentModifierMask(), uint64_t(kAKEventModifierCommand));

  // A menu's key equivalent sends its command to the window, once.
  Host()->PressKey(dialog.nsWindow.Get(), kAKKeyO, kAKEventModifierCommand);
  LRunLoop::RunPending();
  EXPECT_EQ(std::count(dialog.commands.begin(), dialog.commands.end(), kOpen), 1);
  EnableMainMenuItem(kOpen, false);
  Host()->PressKey(dialog.nsWindow.Get(), kAKKeyO, kAKEventModifierCommand);
  LRunLoop::RunPending();
  EXPECT_EQ(std::count(dialog.commands.begin(), dialog.commands.end(), kOpen), 1);
  EXPECT_FALSE(IsMainMenuItemEnabled(kOpen));

  CheckMainMenuRadioRange(kOpen, kQuit, kSave);
  EXPECT_TRUE(IsMainMenuItemChecked(kSave));
  EXPECT_FALSE(IsMainMenuItemChecked(kOpen));
  EXPECT_TRUE(RemoveMainMenuItem(kQuit));
  EXPECT_FALSE(RemoveMainMenuItem(kQuit));
  EXPECT_TRUE(InsertMainMenuItemBefore(kQuit, kSave, "Save &As..."));
  EXPECT_EQ(file->GetItemAtIndex(1)->GetTitle(), "Save As...");
}

TEST(MenuKeyEquivalents, FrameworkKeysBecomeMenuKeys) {
  struct Case {
    uint32_t code;
    const char* text;
    uint64_t mask;
  } cases[] = {
      {'S' | kLKeyCommand | kLKeyShift, "s", kAKEventModifierCommand | kAKEventModifierShift},
      {'=' | kLKeyCommand | kLKeyShift, "+", kAKEventModifierCommand},
      {'H' | kLKeyCommand | kLKeyOption, "h", kAKEventModifierCommand | kAKEventModifierOption},
      {LKeyVirtual(0x60, kLKeyCommand), "\xEF\x9C\x88", kAKEventModifierCommand},  // F5
      {LKeyVirtual(0x24), "\r", 0},
  };
  for (const Case& c : cases) {
    std::string text;
    uint64_t mask = 0;
    ASSERT_TRUE(GetKeyEquivalentForLKey(LKey(c.code, false), &text, &mask)) << std::hex << c.code;
    EXPECT_EQ(text, c.text) << std::hex << c.code;
    EXPECT_EQ(mask, c.mask) << std::hex << c.code;
  }
  std::string text;
  uint64_t mask;
  EXPECT_FALSE(GetKeyEquivalentForLKey(LKey(), &text, &mask));
  EXPECT_EQ(StripMnemonics("Save && &Close"), "Save & Close");
}

// ---- drops

class RecordingTarget : public LDropTarget {
 public:
  bool IsFlavorSupported(uint32_t flavor) override { return flavor == kFlavorFileList; }
  void OnDrop(uint32_t, const std::vector<std::string>* list, const std::string*, const LPoint* p) override {
    if (list) dropped = *list;
    point = *p;
    ++drops;
  }
  std::vector<std::string> dropped;
  LPoint point;
  int drops = 0;
};

class RecordingHandler : public LDragDropHandler {
 public:
  void OnDrop(const LDragInfo* info) override {
    LDragFileList list;
    for (list.Begin(info); list.HasPath(); list.Next()) paths.push_back(list.path);
    ++drops;
  }
  std::vector<std::string> paths;
  int drops = 0;
};

AKRef<AKDraggingInfo> FileDrag(AKWindow* w, const std::vector<std::string>& paths, AKPoint at) {
  auto info = AKMake<AKDraggingInfo>();
  info->pasteboard = AKMake<AKDraggingPasteboard>();
  for (const std::string& p : paths) info->pasteboard->items.push_back(AKPasteboardItem::ForFile(p));
  info->locationInWindow = AKHeadlessHost::ClientToBase(w, at);
  return info;
}

TEST_F(MenusAndDrops, DroppedFilesArriveInNameOrderWithoutCase) {
  RecordingTarget target;
  target.Attach(&dialog, dialog.view, kFlavorFileList);
  AKWindow* w = dialog.nsWindow.Get();
  auto info = FileDrag(w, {"/tmp/b", "/tmp/A", "/tmp/c"}, {30, 40});
  EXPECT_EQ(AKWindowDraggingUpdated(w, info.Get(), true), unsigned(kAKDragOperationCopy));
  EXPECT_TRUE(AKWindowPerformDrop(w, info.Get()));
  EXPECT_EQ(target.drops, 1);
  EXPECT_EQ(target.dropped, (std::vector<std::string>{"/tmp/A", "/tmp/b", "/tmp/c"}));
  EXPECT_EQ(target.point.x, 30);
  EXPECT_EQ(target.point.y, 40);
  EXPECT_EQ(target.flavor, 0u);  // idle again after the drop
  target.Detach();

  // The handler form: one call per drop, each path once; long paths are kept whole.
  RecordingHandler handler;
  handler.Attach(&dialog);
  std::string deep = "/tmp/" + std::string(400, 'd') + "/file";
  auto second = FileDrag(w, {"/tmp/x y", deep}, {10, 10});
  AKWindowDraggingUpdated(w, second.Get(), true);
  EXPECT_TRUE(AKWindowPerformDrop(w, second.Get()));
  EXPECT_EQ(handler.drops, 1);
  EXPECT_EQ(handler.paths, (std::vector<std::string>{"/tmp/x y", deep}));
  handler.Detach(&dialog);
}

}  // namespace

// ---- toolbar


namespace {

TEST(ToolbarItemRecords, StylesFromKindsAndBoundedTexts) {
  const int styles[][2] = {{0, 1},  {3, 8},   {5, 64},  {6, 32}, {7, 6},  {8, 14},  {9, 22},
                           {10, 2}, {11, 8},  {14, 6},  {15, 2}, {16, 16}, {17, 10}, {18, 18}};
  for (const auto& s : styles) EXPECT_EQ(ToolbarItemStyleFromKind(uint8_t(s[0])), s[1]) << s[0];
  ToolbarItem item;
  std::string label(300, 'x');
  item.Set(7, 2, label.c_str(), nullptr, 1, true, false);
  EXPECT_EQ(std::string(item.label).size(), 259u);
  EXPECT_STREQ(item.description, "");
  EXPECT_EQ(item.commandId, 7);
}

TEST_F(MenusAndDrops, ToolbarItemsFromDefinitionsSendTheirCommands) {
  LToolBar::ToolBarItem open{0, 3001, 0, nullptr, "Open", "Open files"};
  LToolBar::ToolBarItem separator{6, 0, 0, nullptr, nullptr, nullptr};
  LToolBar::ToolBarItem convert{0, 3002, 0, nullptr, "A rather long label for an item", nullptr};
  LToolBar::ToolBarItem split{3, 3003, 0, nullptr, "Split", nullptr};
  LToolBar::ToolBarItem whole{9, 3004, 0, nullptr, "Whole", nullptr};
  std::vector<const LToolBar::ToolBarItem*> items = {&open, &separator, &convert, nullptr, &split, &whole};
  auto toolbar = AKMake<LCocoaToolbarImpl>(&dialog, "main");
  toolbar->SetItems(&items);
  toolbar->CreateItems();
  ASSERT_EQ(toolbar->GetToolbar()->GetItems().size(), 4u);  // no separator item, no gap
  const auto& made = toolbar->GetToolbar()->GetItems();
  EXPECT_EQ(made[0]->GetMaxSize().width, 48);
  EXPECT_GT(made[1]->GetMaxSize().width, 65);
  EXPECT_EQ(made[2]->GetMaxSize().width, 65);
  EXPECT_EQ(made[3]->GetMaxSize().width, 58);
  EXPECT_EQ(made[0]->GetIdentifier(), "main_Open_3001");
  toolbar->SetDropDownCommand(3003, 4003);
  toolbar->SetDropDownCommand(3004, 4004);
  LRunLoop::RunPending();
  AKWindow* w = dialog.nsWindow.Get();
  auto clickItem = [&](int index, double dx) {
    AKView* button = static_cast<LCocoaToolbarItemImpl*>(made[size_t(index)].Get())->GetButton();
    AKPoint p = button->ConvertPointToView({dx, 20}, nullptr);
    AKPoint client{p.x, w->GetClientHeight() - p.y};
    Host()->Click(w, client);
    LRunLoop::RunPending();
  };
  clickItem(0, 20);
  clickItem(2, 5);   // the icon part of the split button
  clickItem(2, 60);  // its arrow part
  clickItem(3, 5);   // a whole drop-down always drops down
  EXPECT_EQ(dialog.commands, (std::vector<int>{3001, 3003, 4003, 4004}));

  toolbar->EnableItem(3001, false);
  EXPECT_FALSE(toolbar->IsItemEnabled(3001));
  clickItem(0, 20);
  EXPECT_EQ(dialog.commands.size(), 4u);
  toolbar->SelectItem(3002, false);
  EXPECT_TRUE(toolbar->IsItemSelected(3002));
  toolbar->ShowItem(3002, false);
  EXPECT_FALSE(toolbar->IsItemVisible(3002));
  toolbar->ShowItem(3002, true);
  ASSERT_TRUE(toolbar->IsItemVisible(3002));
  EXPECT_EQ(toolbar->GetToolbar()->GetItems()[1]->GetIdentifier(), "main_A rather long label for an item_3002");
  toolbar->DestroyToolbar();
}

// ---- the look of open menus

// The greys of the open menu windows, innermost last, sampled inside their border.
std::vector<int> OpenMenuGreys() {
  std::vector<int> greys;
  for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) {
    if (!w->IsPanel() || !w->IsVisible() || w->GetLevel() != AKWindowLevelForKey(kAKPopUpMenuWindowLevelKey))
      continue;
    cairo_surface_t* s = Host()->RenderWindow(w);
    cairo_surface_flush(s);
    const int x = cairo_image_surface_get_width(s) - 3, y = cairo_image_surface_get_height(s) - 3;
    uint32_t p;
    memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    greys.insert(greys.begin(), int((p >> 8) & 0xFF));
    cairo_surface_destroy(s);
  }
  return greys;
}

void PostKey(AKWindow* w, uint16_t key) {
  AKApplication::GetShared()->PostEvent(AKMakeKeyEvent(kAKEventKeyDown, w, key, "", "", 0, false).Get());
}

// Runs while the menu tracks: opens the first item's submenu with the keys, then a moment later
// notes the greys of what is open and dismisses it all.
struct MenuLookProbe {
  AKWindow* window;
  std::vector<int> greys;
  static gboolean Look(gpointer data) {
    auto* probe = static_cast<MenuLookProbe*>(data);
    if (!AKMenu::GetTrackedMenu()) return G_SOURCE_CONTINUE;
    probe->greys = OpenMenuGreys();
    AKMenu::CancelTracking();
    PostKey(probe->window, kAKKeyEscape);
    return G_SOURCE_REMOVE;
  }
  static gboolean Open(gpointer data) {
    auto* probe = static_cast<MenuLookProbe*>(data);
    if (!AKMenu::GetTrackedMenu()) return G_SOURCE_CONTINUE;
    PostKey(probe->window, kAKKeyDownArrow);
    PostKey(probe->window, kAKKeyRightArrow);
    g_timeout_add(30, Look, data);
    return G_SOURCE_REMOVE;
  }
};

// Runs while a menu tracks: notes that the menu is still open after the release of the click
// that opened it, then clicks an item of it.
struct ClickProbe {
  double itemY;
  bool stayedOpen = false;
  static gboolean Run(gpointer data) {
    auto* probe = static_cast<ClickProbe*>(data);
    if (!AKMenu::GetTrackedMenu()) return G_SOURCE_CONTINUE;
    probe->stayedOpen = true;
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) {
      if (w->IsPanel() && w->IsVisible() && w->GetLevel() == AKWindowLevelForKey(kAKPopUpMenuWindowLevelKey))
        Host()->Click(w, {20, probe->itemY});
    }
    return G_SOURCE_REMOVE;
  }
};

TEST_F(MenusAndDrops, APullDownOpenedByAClickStaysOpenUntilAnItemIsClicked) {
  dialog.CreatePullDownAt(5, 10, 10, 150);
  for (const char* item : {"One", "Two", "Three"}) dialog.AddPullDownItem(5, item);
  dialog.commands.clear();
  ClickProbe probe{4 + 2 * 22 + 11};  // the middle of the third item
  const guint source = g_timeout_add(10, ClickProbe::Run, &probe);
  int x, y, w, h;
  dialog.GetControlRect(5, &x, &y, &w, &h);
  Host()->Click(dialog.nsWindow.Get(), {x + w / 2.0, y + h / 2.0});
  LRunLoop::RunPending();
  if (!probe.stayedOpen) g_source_remove(source);
  // The release of the opening click fell on the first item, placed under the pointer: it did
  // not choose it.
  EXPECT_TRUE(probe.stayedOpen) << "the menu closed with the release of the click that opened it";
  EXPECT_EQ(AKMenu::GetTrackedMenu(), nullptr);
  EXPECT_EQ(dialog.GetPullDownSelection(5), probe.stayedOpen ? 2 : 0);
  EXPECT_EQ(std::count(dialog.commands.begin(), dialog.commands.end(), 5), probe.stayedOpen ? 1 : 0);
}

// Notes where the open pop-up menu's window stands, then dismisses it.
struct PlacementProbe {
  AKWindow* window;
  AKRect menu;
  bool seen = false;
  static gboolean Run(gpointer data) {
    auto* probe = static_cast<PlacementProbe*>(data);
    if (!AKMenu::GetTrackedMenu()) return G_SOURCE_CONTINUE;
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) {
      if (w->IsPanel() && w->IsVisible() && w->GetLevel() == AKWindowLevelForKey(kAKPopUpMenuWindowLevelKey)) {
        probe->menu = w->GetFrame();
        probe->seen = true;
      }
    }
    AKMenu::CancelTracking();
    PostKey(probe->window, kAKKeyEscape);
    return G_SOURCE_REMOVE;
  }
};

// A pop-up list's menu opens over the button as the toolkit's combo box menu does: the chosen
// item's middle on the button's middle (no strip of the button left showing under the menu), its
// title where the button shows its own, the menu reaching at least to the button's end.
TEST_F(MenusAndDrops, APopUpListsMenuOpensOverItsButton) {
  dialog.CreatePullDownAt(5, 10, 10, 150, 34);
  for (const char* item : {"One", "Two", "Three"}) dialog.AddPullDownItem(5, item);
  auto* list = dynamic_cast<LCocoaPullDownListImpl*>(dialog.FindControl(5));
  ASSERT_NE(list, nullptr);
  const AKRect button = dialog.nsWindow->ConvertRectToScreen(list->ConvertRectToView(list->GetBounds(), nullptr));
  const double titleLeft = button.MinX() + list->TitleRect().MinX();
  for (int chosen : {0, 2}) {
    SCOPED_TRACE(chosen);
    dialog.SelectPullDownItem(5, chosen);
    PlacementProbe probe{dialog.nsWindow.Get(), {}};
    const guint source = g_timeout_add(10, PlacementProbe::Run, &probe);
    list->Open();
    LRunLoop::RunPending();
    if (!probe.seen) g_source_remove(source);
    ASSERT_TRUE(probe.seen) << "no menu was open";
    // Screen coordinates rise upwards: the items hang from the menu's top, after its margin.
    const AKMenu& menu = *list->GetMenu();
    const double itemMiddle = probe.menu.MaxY() - menu.TopInset() - chosen * menu.ItemHeight() - menu.ItemHeight() / 2;
    EXPECT_NEAR(itemMiddle, button.MidY(), 0.5);
    EXPECT_NEAR(probe.menu.MinX() + menu.TitleInset(), titleLeft, 0.5);
    EXPECT_GE(probe.menu.MaxX(), button.MaxX() - 0.5);
  }
}

// Runs while a menu tracks: notes how its window fits the screen and which items show, moves
// to its last item with Up (from the first, round the end) and notes whether that one shows,
// then scrolls back with the wheel and dismisses it.
struct ScrollProbe {
  AKWindow* window;
  AKRect menu, screen;
  int shownBefore = 0, shownAtEnd = 0;
  bool lastShown = false, firstShownAfterWheel = false, seen = false;
  int step = 0;
  static AKWindow* MenuWindow() {
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows())
      if (w->IsPanel() && w->IsVisible() && w->GetLevel() == AKWindowLevelForKey(kAKPopUpMenuWindowLevelKey)) return w;
    return nullptr;
  }
  // The parts of the open menu whose frames lie wholly inside it; the highlighted one's index.
  static int Shown(AKWindow* w, int* highlighted, std::vector<int>* inside) {
    auto* parts = dynamic_cast<AKAccessibleParts*>(w->GetContentView());
    if (!parts) return 0;
    const AKRect bounds = w->GetContentView()->GetBounds();
    int count = 0;
    for (int i = 0; i < parts->GetAccessiblePartCount(); ++i) {
      AKAccessibleInfo info;
      if (!parts->DescribeAccessiblePart(i, &info)) continue;
      const bool in = info.frame.MinY() >= bounds.MinY() && info.frame.MaxY() <= bounds.MaxY();
      if (in) ++count, inside->push_back(i);
      if (info.states & kAKAccessibleSelected) *highlighted = in ? i : -2;
    }
    return count;
  }
  static gboolean Run(gpointer data) {
    auto* probe = static_cast<ScrollProbe*>(data);
    AKWindow* w = MenuWindow();
    if (!AKMenu::GetTrackedMenu() || !w) return G_SOURCE_CONTINUE;
    int highlighted = -1;
    std::vector<int> inside;
    switch (probe->step++) {
      case 0:
        probe->seen = true;
        probe->menu = w->GetFrame();
        probe->shownBefore = Shown(w, &highlighted, &inside);
        PostKey(probe->window, kAKKeyUpArrow);
        return G_SOURCE_CONTINUE;
      case 1: {
        const int count = dynamic_cast<AKAccessibleParts*>(w->GetContentView())->GetAccessiblePartCount();
        probe->shownAtEnd = Shown(w, &highlighted, &inside);
        probe->lastShown = highlighted == count - 1;
        const AKRect f = w->GetFrame();
        AKApplication::GetShared()->PostEvent(
            AKMakeScrollEvent(w, {f.Width() / 2, f.Height() / 2}, 0, 1000, false, 0).Get());
        return G_SOURCE_CONTINUE;
      }
      default:
        Shown(w, &highlighted, &inside);
        probe->firstShownAfterWheel = !inside.empty() && inside.front() == 0;
        AKMenu::CancelTracking();
        PostKey(probe->window, kAKKeyEscape);
        return G_SOURCE_REMOVE;
    }
  }
};

// A menu taller than its screen (a long list at scale 2) shows what fits and scrolls, as the
// desktop's menus do: the keys bring the item they reach into view, the wheel scrolls it.
TEST_F(MenusAndDrops, AMenuTallerThanItsScreenScrolls) {
  UseScreen(2.0, 1600, 1200);
  dialog.CreatePullDownAt(5, 10, 10, 150);
  for (int i = 0; i < 120; ++i) dialog.AddPullDownItem(5, ("Format " + std::to_string(i)).c_str());
  auto* list = dynamic_cast<LCocoaPullDownListImpl*>(dialog.FindControl(5));
  ASSERT_NE(list, nullptr);
  ScrollProbe probe{dialog.nsWindow.Get(), {}, AKScreen::GetMainScreen()->GetVisibleFrame()};
  const guint source = g_timeout_add(20, ScrollProbe::Run, &probe);
  list->Open();
  LRunLoop::RunPending();
  if (!probe.seen || probe.step < 3) g_source_remove(source);
  ASSERT_TRUE(probe.seen) << "no menu was open";
  EXPECT_LE(probe.menu.Height(), probe.screen.Height() + 0.5);
  EXPECT_GE(probe.menu.MinY(), probe.screen.MinY() - 0.5);
  EXPECT_LE(probe.menu.MaxY(), probe.screen.MaxY() + 0.5);
  EXPECT_GT(probe.shownBefore, 10);
  EXPECT_LT(probe.shownBefore, 120);
  EXPECT_TRUE(probe.lastShown) << "the last item, reached with the keys, is out of view";
  EXPECT_TRUE(probe.firstShownAfterWheel) << "the wheel did not scroll back to the first item";
}

TEST_F(MenusAndDrops, OpenMenusTakeTheLookOfTheirWindow) {
  SetDarkThemeEnabled(true);
  struct Case {
    bool dark;
    bool pullDown;
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dark ? "dark " : "light ") + (c.pullDown ? "pull-down" : "context menu"));
    RecordingDialog window;
    ASSERT_TRUE(window.CreateDialogWindow(400, 300, nullptr));
    if (c.dark) window.EnableDarkTheme();
    else window.DisableDarkTheme();
    window.ShowWindow(true);
    window.ready = true;
    MenuLookProbe probe{window.nsWindow.Get(), {}};
    g_timeout_add(10, MenuLookProbe::Open, &probe);
    LMenu menu, more;
    if (c.pullDown) {
      window.CreatePullDownAt(5, 10, 10, 150);
      window.AddPullDownItem(5, "One");
      window.AddPullDownItem(5, "Two");
      auto* list = dynamic_cast<LCocoaPullDownListImpl*>(window.FindControl(5));
      ASSERT_NE(list, nullptr);
      list->Open();
    } else {
      more.Create(&window, "More");
      more.AddItem(kRecent, "a.png");
      menu.Create(&window, "Context");
      menu.AddSubmenu(&more, "More");
      menu.AddItem(kOpen, "Open");
      EXPECT_EQ(menu.Popup(&window, nullptr, false, 40, 40), 0);
    }
    ASSERT_FALSE(probe.greys.empty()) << "no menu was open";
    // Dark menus are near the dark inputs' grey 48, light ones near white; a submenu looks
    // like the menu it came from.
    if (!c.pullDown) {
      EXPECT_EQ(probe.greys.size(), 2u);
    }
    for (int grey : probe.greys) {
      if (c.dark) EXPECT_LT(grey, 70);
      else EXPECT_GT(grey, 230);
    }
    window.Destroy();
  }
}

}  // namespace
