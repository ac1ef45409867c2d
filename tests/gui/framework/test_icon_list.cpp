// The icon list through the window's operations, headless: items in keyed groups, selection by
// the program, by clicks, by arrow keys and by typing, the command it sends, what it paints, and
// the list going away with its window.
#include <cairo.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LIconList.h"
#include "gui/framework/LListViewHandlers.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKEvent.h"
#include "tests/gui/framework/WindowTestSupport.h"

using wintest::Host;
using wintest::RecordingDialog;
using wintest::SolidIcon;

namespace {

constexpr int kIcons = 70;
constexpr int kCommand = 5000;

class IconLists : public wintest::SettingsWindowTest {
 protected:
  void Build(double scale) {
    UseScreen(scale);
    ASSERT_TRUE(dialog.CreateDialogWindow(int(480 * scale), int(360 * scale), nullptr));
    dialog.DisableDarkTheme();
    ASSERT_NE(dialog.CreateIconList(kIcons, LIconListParams()), nullptr);
    dialog.MoveControl(kIcons, int(10 * scale), int(10 * scale), int(400 * scale), int(300 * scale));
    dialog.AttachIconList(kIcons);
    dialog.SetIconListCommand(kIcons, kCommand);
    const int icon = int(32 * scale);
    const LGuiCocoaImage red = SolidIcon(icon, 1, 0, 0);
    for (const char* caption : {"PNG", "JPEG", "BMP", "WebP", "TIFF"}) {
      dialog.AddIconListItem(kIcons, caption, &red, caption[0], icon, icon, LIconList::kDefaultGroup);
    }
    dialog.ShowWindow(true);
    dialog.ready = true;
    LRunLoop::RunPending();
  }
  void TearDown() override {
    if (dialog.IsValid()) dialog.Destroy();
    wintest::SettingsWindowTest::TearDown();
  }
  AKWindow* Native() { return dialog.nsWindow.Get(); }
  int Count() const {
    int n = 0;
    for (int c : dialog.commands) n += c == kCommand;
    return n;
  }
  // The centre of an item in client points.
  AKPoint ItemCentre(int index) {
    LRectangle r;
    dialog.GetIconListItemRect(kIcons, index, &r);
    int x, y, w, h;
    dialog.GetControlRect(kIcons, &x, &y, &w, &h);
    const double s = dialog.GetBackingScaleFactor();
    return {(x + (r.left + r.right) / 2) / s, (y + (r.top + r.bottom) / 2) / s};
  }
  uint32_t PixelAt(int x, int y) {
    cairo_surface_t* s = Host()->RenderWindow(Native());
    cairo_surface_flush(s);
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                       y * cairo_image_surface_get_stride(s)) + x;
    const uint32_t p = *px & 0xFFFFFF;
    cairo_surface_destroy(s);
    return p;
  }

  RecordingDialog dialog;
};

TEST_F(IconLists, ItemsGroupsAndSelectionThroughTheWindow) {
  Build(1.0);
  EXPECT_EQ(dialog.GetIconListItemCount(kIcons), 5);
  // A key no group has adds nothing; a new group takes items after the default group's.
  EXPECT_EQ(dialog.AddIconListItemWithImageIndex(kIcons, "none", 0, 9, 42), -1);
  dialog.AddIconListGroup(kIcons, 1, "ALL");
  dialog.ShowIconListGroups(kIcons, true);
  EXPECT_EQ(dialog.AddIconListItemWithImageIndex(kIcons, "GIF", 0, 'G', 1), 5);
  EXPECT_EQ(dialog.GetIconListItemGroup(kIcons, 5), 1);
  EXPECT_EQ(dialog.GetIconListItemGroup(kIcons, 0), LIconList::kDefaultGroup);
  EXPECT_EQ(dialog.GetIconListItemData(kIcons, 1), uint64_t('J'));
  EXPECT_EQ(dialog.GetIconListItemData(kIcons, 99), 0u);

  // Selecting sends the command once; selecting the current item again sends nothing.
  dialog.SelectIconListItem(kIcons, 1);
  dialog.SelectIconListItem(kIcons, 1);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(dialog.GetIconListFocusItem(kIcons), 1);
  EXPECT_EQ(dialog.GetIconListSelectedCount(kIcons), 1);
  // Items are laid out in cells, left to right; the group's items start below its title.
  LRectangle a, b, g;
  dialog.GetIconListItemRect(kIcons, 0, &a);
  dialog.GetIconListItemRect(kIcons, 1, &b);
  dialog.GetIconListItemRect(kIcons, 5, &g);
  EXPECT_EQ(b.left - a.left, a.right - a.left);
  EXPECT_EQ(a.top, b.top);
  EXPECT_GT(g.top, a.bottom);

  // A click selects the item under it, an arrow key moves to the next cell, typing finds by
  // caption (without case), and a click on empty space clears the selection.
  Host()->Click(Native(), ItemCentre(3));
  LRunLoop::RunPending();
  EXPECT_EQ(dialog.GetIconListFocusItem(kIcons), 3);
  Host()->PressKey(Native(), kAKKeyRightArrow);
  LRunLoop::RunPending();
  EXPECT_EQ(dialog.GetIconListFocusItem(kIcons), 4);
  Host()->TypeText(Native(), "jp");
  LRunLoop::RunPending();
  EXPECT_EQ(dialog.GetIconListFocusItem(kIcons), 1);
  EXPECT_TRUE(dialog.IsIconListItemSelected(kIcons, 1));
  EXPECT_FALSE(dialog.IsIconListItemSelected(kIcons, 4));
  Host()->Click(Native(), {400, 290});
  LRunLoop::RunPending();
  EXPECT_EQ(dialog.GetIconListFocusItem(kIcons), -1);
  EXPECT_EQ(dialog.GetIconListSelectedCount(kIcons), 0);

  dialog.SetIconListItemSelected(kIcons, 2, true);
  EXPECT_EQ(dialog.GetIconListFocusItem(kIcons), 2);
  dialog.SetIconListItemSelected(kIcons, 2, false);
  EXPECT_EQ(dialog.GetIconListFocusItem(kIcons), -1);
  dialog.DeleteAllIconListItems(kIcons);
  EXPECT_EQ(dialog.GetIconListItemCount(kIcons), 0);
  LRectangle none{1, 1, 1, 1};
  dialog.GetIconListItemRect(kIcons, 0, &none);
  EXPECT_EQ(none.right, 0);
}

// Assistive tools see a list of the items, named by their captions or as the program names
// them, where they are drawn; selecting one through them acts as a click. Home and End take the
// selection to the ends, as the desktop's lists do.
TEST_F(IconLists, ItemsArePublishedSelectedAndReachedWithTheEndKeys) {
  Build(1.0);
  LIconList* list = dialog.GetIconList(kIcons);
  ASSERT_NE(list, nullptr);
  list->SetAccessibleName("Formats");
  list->SetItemAccessibleName(1, "JPEG image");
  const AKAccessibleNode whole{list->GetTargetView(), kAKAccessibleWhole};
  AKAccessibleInfo info;
  ASSERT_TRUE(AKDescribeAccessible(whole, &info));
  EXPECT_EQ(info.role, AKAccessibleRole::kList);
  EXPECT_EQ(info.name, "Formats");
  const std::vector<AKAccessibleNode> items = AKAccessibleChildren(whole);
  std::vector<std::string> names;
  for (const AKAccessibleNode& item : items) {
    ASSERT_TRUE(AKDescribeAccessible(item, &info));
    EXPECT_EQ(info.role, AKAccessibleRole::kListItem);
    EXPECT_EQ(info.states & (kAKAccessibleSelectable | kAKAccessibleSelected),
              uint32_t(kAKAccessibleSelectable));
    names.push_back(info.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"PNG", "JPEG image", "BMP", "WebP", "TIFF"}));
  // The list is found among the window's elements, behind its scroll view.
  std::vector<AKAccessibleNode> pending = AKAccessibleWindowChildren(Native());
  bool found = false;
  while (!pending.empty() && !found) {
    const AKAccessibleNode node = pending.back();
    pending.pop_back();
    found = node == whole;
    for (const AKAccessibleNode& kid : AKAccessibleChildren(node)) pending.push_back(kid);
  }
  EXPECT_TRUE(found);

  ASSERT_TRUE(AKSelectAccessibleItem(items[3], true));
  EXPECT_EQ(dialog.GetIconListFocusItem(kIcons), 3);
  EXPECT_EQ(Count(), 1);
  ASSERT_TRUE(AKDescribeAccessible(items[3], &info));
  EXPECT_TRUE(info.states & kAKAccessibleSelected);
  const AKPoint centre = ItemCentre(3);
  EXPECT_TRUE(centre.x > info.frame.MinX() && centre.x < info.frame.MaxX() &&
              centre.y > info.frame.MinY() && centre.y < info.frame.MaxY());
  // Not an item: the list itself.
  EXPECT_FALSE(AKSelectAccessibleItem(whole, true));

  Host()->Click(Native(), ItemCentre(2));
  const struct {
    uint16_t key;
    int item;
  } keys[] = {{kAKKeyEnd, 4}, {kAKKeyHome, 0}, {kAKKeyPageDown, 4}, {kAKKeyPageUp, 0}};
  for (const auto& key : keys) {
    Host()->PressKey(Native(), key.key);
    LRunLoop::RunPending();
    EXPECT_EQ(dialog.GetIconListFocusItem(kIcons), key.item) << key.key;
    EXPECT_EQ(dialog.GetIconListSelectedCount(kIcons), 1);
  }
  // The keys' item is the focused one.
  ASSERT_TRUE(AKDescribeAccessible(items[0], &info));
  EXPECT_EQ(info.states & (kAKAccessibleFocused | kAKAccessibleSelected),
            uint32_t(kAKAccessibleFocused | kAKAccessibleSelected));
  EXPECT_FALSE(AKSelectAccessibleItem(items[0], false) && dialog.IsIconListItemSelected(kIcons, 0));
}

TEST_F(IconLists, SizesFollowTheWindowToAScreenOfAnotherScale) {
  Build(1.0);
  LIconList* list = dialog.GetIconList(kIcons);
  ASSERT_NE(list, nullptr);
  const int caption = list->GetCaptionHeight(), cell = list->GetCellWidth();
  Host()->SetSingleScreen(1440, 900, 2);
  LRunLoop::RunPending();
  ASSERT_EQ(dialog.GetBackingScaleFactor(), 2.0);
  EXPECT_EQ(list->GetIconWidth(), 64);
  EXPECT_EQ(list->GetCellWidth(), 2 * cell);
  EXPECT_GT(list->GetCaptionHeight(), caption);
}

TEST_F(IconLists, IconsAndTheSelectionArePaintedAtScaleTwo) {
  Build(2.0);
  dialog.SelectIconListItem(kIcons, 0);
  LRectangle r;
  dialog.GetIconListItemRect(kIcons, 1, &r);
  int x, y, w, h;
  dialog.GetControlRect(kIcons, &x, &y, &w, &h);
  LIconList* list = dialog.GetIconList(kIcons);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetIconWidth(), 64);
  // Icons are drawn (red) centred in their cells at the top of the item.
  const int iconX = x + (r.left + r.right) / 2, iconY = y + r.top + 4 * 2 + 32;
  const uint32_t icon = PixelAt(iconX, iconY);
  EXPECT_EQ(icon, 0xFF0000u) << std::hex << icon;
  // The selected item has the highlight around its icon; the others the white background.
  LRectangle first;
  dialog.GetIconListItemRect(kIcons, 0, &first);
  const int left0 = x + (first.left + first.right) / 2 - 32 - 4;  // inside the 4 px margin (scale 2: 8)
  const uint32_t lit = PixelAt(left0, y + first.top + 8 + 32);
  EXPECT_EQ(lit, 0x3875D7u) << std::hex << lit;
  const uint32_t plain = PixelAt(x + (r.left + r.right) / 2 - 32 - 4, y + r.top + 8 + 32);
  EXPECT_EQ(plain, 0xFFFFFFu) << std::hex << plain;
}

// The lit caption's box holds its text with room below the descenders: it does not end where they
// do, which looked cut.
TEST_F(IconLists, TheLitCaptionsBoxClearsItsDescenders) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Build(scale);
    const int icon = int(32 * scale);
    const LGuiCocoaImage red = SolidIcon(icon, 1, 0, 0);
    const int item =
        dialog.AddIconListItem(kIcons, ".jpg", &red, 0, icon, icon, LIconList::kDefaultGroup);
    dialog.SelectIconListItem(kIcons, item);
    LRunLoop::RunPending();
    LRectangle r;
    dialog.GetIconListItemRect(kIcons, item, &r);
    int x, y, w, h;
    dialog.GetControlRect(kIcons, &x, &y, &w, &h);
    cairo_surface_t* shot = Host()->RenderWindow(Native());
    cairo_surface_flush(shot);
    auto at = [&](int px, int py) {
      return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot) +
                                                py * cairo_image_surface_get_stride(shot) +
                                                4 * px) &
             0xFFFFFF;
    };
    // Below the icon's highlight: the lowest row of the caption's box and of its text's ink.
    int lowestLit = -1, lowestInk = -1;
    for (int py = y + r.top + icon + int(12 * scale); py < y + r.bottom + int(8 * scale); ++py) {
      // The row's lit span; text is what differs inside it, clear of its rounded ends.
      int first = -1, last = -1;
      for (int px = x + r.left; px < x + r.right; ++px) {
        if (at(px, py) != 0x3875D7u) continue;
        if (first < 0) first = px;
        last = px;
      }
      if (first < 0) continue;
      lowestLit = py;
      for (int px = first + int(3 * scale); px < last - int(3 * scale); ++px) {
        if (at(px, py) != 0x3875D7u) lowestInk = py;
      }
    }
    cairo_surface_destroy(shot);
    ASSERT_GE(lowestInk, 0) << "no caption drawn";
    EXPECT_GE(lowestLit - lowestInk, int(2 * scale));
    dialog.Destroy();
  }
}

TEST_F(IconLists, ADeferredImageIsMadeOnceWhenAnItemShowingItIsFirstPainted) {
  Build(1.0);
  LIconList* list = dialog.GetIconList(kIcons);
  ASSERT_NE(list, nullptr);
  int made = 0;
  const int image = list->AddDeferredImage([&made] {
    ++made;
    return SolidIcon(32, 0, 1, 0);
  });
  const int gif = list->AddItem(image, "GIF", 'G', LIconList::kDefaultGroup);
  const int ico = list->AddItem(image, "ICO", 'I', LIconList::kDefaultGroup);
  list->Refresh();
  // Adding and laying out measure the items without painting them.
  EXPECT_EQ(made, 0);
  int x, y, w, h;
  dialog.GetControlRect(kIcons, &x, &y, &w, &h);
  for (int item : {gif, ico}) {
    LRectangle r;
    dialog.GetIconListItemRect(kIcons, item, &r);
    const uint32_t pixel = PixelAt(x + (r.left + r.right) / 2, y + r.top + 4 + 16);
    EXPECT_EQ(pixel, 0x00FF00u) << "item " << item << " " << std::hex << pixel;
  }
  // Both items show the one image, made at the first paint and kept.
  EXPECT_EQ(made, 1);
  PixelAt(x, y);
  EXPECT_EQ(made, 1);
}

TEST_F(IconLists, HoverReportsItemsAndTheListGoesWithItsWindow) {
  Build(1.0);
  struct Hover : LListviewMouseHoverHandler {
    void OnHoverItem(int row, int, const LPoint*) override { items.push_back(row); }
    void OnHoverLeave() override { items.push_back(-2); }
    std::vector<int> items;
  } hover;
  hover.Attach(&dialog, kIcons);
  LIconList* list = dialog.GetIconList(kIcons);
  ASSERT_NE(list, nullptr);
  LRectangle r = list->GetItemRect(2);
  list->OnMouseHover((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  list->OnMouseHover((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  list->OnMouseLeave();
  EXPECT_EQ(hover.items, (std::vector<int>{2, -2}));
  hover.items.clear();
  // A cut caption shows its whole text in a tip while the pointer rests on it.
  const LGuiCocoaImage blue = SolidIcon(32, 0, 0, 1);
  const char* longCaption = "A caption far too long for two lines of a narrow cell";
  const int cut = dialog.AddIconListItem(kIcons, longCaption, &blue, 0, 32, 32, LIconList::kDefaultGroup);
  dialog.SetIconListCellSize(kIcons, 60, 0);
  LRunLoop::RunPending();  // painting finds which captions are cut
  ASSERT_TRUE(list->IsCaptionCut(cut));
  ASSERT_FALSE(list->IsCaptionCut(0));
  LRectangle c = list->GetItemRect(cut);
  list->OnMouseHover((c.left + c.right) / 2, c.bottom - 3);
  ASSERT_TRUE(dialog.bubbleTip.tipView);
  EXPECT_TRUE(dialog.bubbleTip.tipView->IsShown());
  EXPECT_EQ(dialog.bubbleTip.tipView->GetText(), longCaption);
  list->OnMouseLeave();
  EXPECT_FALSE(dialog.bubbleTip.tipView->IsShown());

  // The window destroyed first takes its list along (the sanitizers see what is left).
  dialog.Destroy();
  EXPECT_EQ(dialog.GetIconList(kIcons), nullptr);
  dialog.DestroyIconList(kIcons);
}

// A multiple-selection list of many items in cells of 120 pixels: 3 columns in 400 pixels leave
// empty space at the right edge where a marquee can start.
class IconListMarquee : public IconLists {
 protected:
  LIconList* BuildMany(int items) {
    UseScreen(1.0);
    EXPECT_TRUE(dialog.CreateDialogWindow(480, 360, nullptr));
    dialog.DisableDarkTheme();
    LIconListParams params;
    params.styleFlags = LIconList::kStyleMultipleSelection;
    dialog.CreateIconList(kIcons, params);
    dialog.MoveControl(kIcons, 10, 10, 400, 300);
    dialog.AttachIconList(kIcons);
    dialog.SetIconListCommand(kIcons, kCommand);
    dialog.SetIconListCellSize(kIcons, 120, 80);
    const LGuiCocoaImage red = SolidIcon(32, 1, 0, 0);
    for (int i = 0; i < items; ++i) {
      dialog.AddIconListItem(kIcons, ("Item " + std::to_string(i)).c_str(), &red, uint64_t(i), 32, 32,
                             LIconList::kDefaultGroup);
    }
    dialog.ShowWindow(true);
    dialog.ready = true;
    LRunLoop::RunPending();
    PixelAt(0, 0);  // one paint lays the grid out
    return dialog.GetIconList(kIcons);
  }
  void TearDown() override {
    Host()->SetPressedMouseButtons(0);
    IconLists::TearDown();
  }
};

TEST_F(IconListMarquee, DraggingOnEmptySpaceTogglesTheItemsUnderTheBand) {
  LIconList* list = BuildMany(9);
  ASSERT_NE(list, nullptr);
  dialog.SetIconListItemSelected(kIcons, 4, true);
  dialog.commands.clear();
  LRectangle first, fifth;
  dialog.GetIconListItemRect(kIcons, 0, &first);
  dialog.GetIconListItemRect(kIcons, 4, &fifth);
  Host()->SetPressedMouseButtons(1);
  list->OnLButtonDown(390, 5);  // right of the third column: empty
  list->OnMouseMove(first.left + 5, (fifth.top + fifth.bottom) / 2);
  ASSERT_TRUE(list->IsMarqueeActive());
  const LRectangle band = list->GetMarqueeRect();
  EXPECT_EQ(band.right, 390);
  // While dragging, the items under the band show highlighted through the band's grey; an item
  // below it stays white.
  int x, y, w, h;
  dialog.GetControlRect(kIcons, &x, &y, &w, &h);
  LRectangle second, last;
  dialog.GetIconListItemRect(kIcons, 1, &second);
  dialog.GetIconListItemRect(kIcons, 7, &last);
  const uint32_t lit = PixelAt(x + (second.left + second.right) / 2 - 16 - 2, y + second.top + 4 + 16);
  EXPECT_GT(int(lit & 0xFF), 150) << std::hex << lit;
  EXPECT_LT(int((lit >> 16) & 0xFF), 100) << std::hex << lit;
  EXPECT_EQ(PixelAt(x + (last.left + last.right) / 2 - 16 - 2, y + last.top + 4 + 16), 0xFFFFFFu);
  Host()->SetPressedMouseButtons(0);
  list->OnLButtonUp(first.left + 5, (fifth.top + fifth.bottom) / 2);
  EXPECT_FALSE(list->IsMarqueeActive());
  // The press on empty space cleared the selection; items 0 to 5 were under the band.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dialog.IsIconListItemSelected(kIcons, i), i <= 5) << i;
  EXPECT_EQ(Count(), 2);  // the clearing press and the band
  EXPECT_EQ(dialog.GetIconListFocusItem(kIcons), 0);
}

TEST_F(IconListMarquee, ThePointerBelowTheViewScrollsEveryFortyMilliseconds) {
  LIconList* list = BuildMany(60);
  ASSERT_NE(list, nullptr);
  Host()->SetPressedMouseButtons(1);
  list->OnLButtonDown(390, 5);
  list->OnMouseMove(200, 340);  // 40 pixels below the visible rows
  ASSERT_TRUE(list->IsMarqueeActive());
  ASSERT_NE(list->timers.FindNode(1000), nullptr);
  const int before = list->GetScrollY();
  list->OnTimer(1000);
  EXPECT_EQ(list->GetScrollY(), before + 40);
  EXPECT_EQ(list->GetMarqueeRect().bottom, 340 + list->GetScrollY());
  list->OnTimer(1000);
  EXPECT_EQ(list->GetScrollY(), before + 80);
  // The button went up outside the control: the next tick finishes the marquee.
  list->OnMouseLeave();
  EXPECT_FALSE(list->IsMarqueeActive());
  EXPECT_GT(dialog.GetIconListSelectedCount(kIcons), 0);
}

TEST_F(IconListMarquee, AMissingImageResourceKeepsItsPlace) {
  qvtest::TempDir resources;
  ASSERT_EQ(mkdir(resources.file("png").c_str(), 0700), 0);
  auto write = [&](int id, double r, double g, double b) {
    LGuiCocoaImage image = SolidIcon(32, r, g, b);
    cairo_surface_write_to_png(image.GetSurface(), resources.file("png/" + std::to_string(id) + ".png").c_str());
  };
  write(7001, 1, 0, 0);
  write(7003, 0, 0, 1);
  const std::string before = GetInterfaceResourcesFolder();
  SetInterfaceResourcesFolder(resources.path().c_str());
  BuildMany(0);
  const int ids[] = {7001, 7002, 7003};
  const LIconListIconEntry table[] = {{&ids[0], &ids[0]}, {&ids[1], &ids[1]}, {&ids[2], &ids[2]}, {nullptr, nullptr}};
  dialog.LoadIconListIcons(kIcons, table, 32, 32);
  for (int i = 0; i < 3; ++i) dialog.AddIconListItemWithImageIndex(kIcons, "x", i, 0, LIconList::kDefaultGroup);
  LRectangle third;
  dialog.GetIconListItemRect(kIcons, 2, &third);
  PixelAt(0, 0);
  dialog.GetIconListItemRect(kIcons, 2, &third);
  int x, y, w, h;
  dialog.GetControlRect(kIcons, &x, &y, &w, &h);
  // The third item shows the third image (blue), not the one after a gap.
  EXPECT_EQ(PixelAt(x + (third.left + third.right) / 2, y + third.top + 4 + 16), 0x0000FFu);
  SetInterfaceResourcesFolder(before.c_str());
}

}  // namespace
