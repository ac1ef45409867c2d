// The notification bar of self-drawn windows: filling it, and reserving its room at the bottom of
// a window's area only while it is shown.
#include <gtest/gtest.h>

#include "gui/layout/LNotificationBar.h"

namespace {

class FixedScale : public LSelfDrawnContainer {
 public:
  FixedScale() : LSelfDrawnContainer(1) {}
  int ScaleY(float) const override { return 30; }
};

TEST(NotificationBar, ReservesItsRoomOnlyWhileShown) {
  FixedScale container;
  float area[4] = {0, 0, 400, 300};
  LayoutNotificationBar(&container, 7, area);  // no bar at all
  EXPECT_EQ(area[3], 300);
  auto* bar = static_cast<LNotificationBarControl*>(
      container.AddChild(std::make_unique<LNotificationBarControl>(7)));
  LayoutNotificationBar(&container, 7, area);  // hidden
  EXPECT_EQ(area[3], 300);
  ShowNotificationBar(&container, 7, "Save Successful", "Open RTF", 501, "", -1, -1, 1);
  EXPECT_TRUE(bar->shown);
  EXPECT_EQ(bar->title, "Save Successful");
  EXPECT_EQ(bar->firstButtonCommand, 501);
  EXPECT_TRUE(bar->secondButtonText.empty());
  EXPECT_EQ(bar->secondButtonCommand, -1);
  EXPECT_EQ(bar->style, 1);
  LayoutNotificationBar(&container, 7, area);
  EXPECT_EQ(area[3], 270);
  EXPECT_EQ(bar->bounds[1], 270);
  EXPECT_EQ(bar->bounds[3], 300);
  EXPECT_EQ(bar->bounds[2], 400);
}

TEST(NotificationBar, MessagesOfTheWrongSizeAreRefused) {
  LNotificationBarControl bar(3);
  int tooSmall = 0;
  LSelfDrawnMessage m(kSelfDrawnSetNotification, reinterpret_cast<uint64_t>(&tooSmall), 4);
  EXPECT_EQ(bar.HandleMessage(m), 4);
  EXPECT_FALSE(bar.shown);
  LSelfDrawnMessage other(0x0E000123, 0, 0);
  EXPECT_EQ(bar.HandleMessage(other), 0);
  EXPECT_EQ(other.status, 2);
}

}  // namespace
