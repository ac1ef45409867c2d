// The icon list through the window's operations, headless: items in keyed groups, selection by
// the program, by clicks, by arrow keys and by typing, the command it sends, what it paints, and
// the list going away with its window.
#include <cairo.h>

#include <string>
#include <vector>

#include "gui/framework/LIconList.h"
#include "gui/framework/LListViewHandlers.h"
#include "gui/framework/native/LCocoaViews.h"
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

}  // namespace
