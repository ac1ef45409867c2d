// The crop tracker and the crop sizes: corner and edge drags with a locked ratio, moves clamped to
// the picture, drags beyond the window, the 1233-1235 messages, the rectangle turned into crop
// settings and placed from them, and the sizes in inches, centimetres and millimetres at 300 dpi.
#include <gtest/gtest.h>

#include <vector>

#include "app/effects_dialog/QVCropTracker.h"
#include "app/effects_dialog/QVEffectSettingsPanel.h"
#include "app/effects_dialog/QVEffectsResizePanel.h"
#include "options/EffectsOptions.h"

namespace {

class RecordingTracker : public QVCropTracker {
 public:
  RecordingTracker() {
    boundsLeft = 0;
    boundsTop = 0;
    boundsRight = 400;
    boundsBottom = 300;
  }
  void Set(int a, int b, int c, int d) {
    x1 = a;
    y1 = b;
    x2 = c;
    y2 = d;
  }
  void Drag(int fromX, int fromY, int toX, int toY) {
    OnLButtonDown(fromX, fromY);
    OnMouseMove(toX, toY);
    OnLButtonUp();
  }
  std::vector<int> messages;

 protected:
  void Send(int message) override { messages.push_back(message); }
};

TEST(CropTracker, CornerDragWithLockedRatioFollowsTheLargerMovement) {
  RecordingTracker t;
  t.aspectRatio = 2.0f;
  t.Set(100, 100, 200, 150);
  // Corner 7 (bottom right) dragged mostly to the right: the width leads, height = width / 2.
  t.Drag(198, 148, 260, 152);
  EXPECT_EQ(t.x2, 260);
  EXPECT_EQ(t.y2, 100 + (260 - 100) / 2);
  // Dragged mostly downwards: the height leads and the width follows.
  t.Set(100, 100, 200, 150);
  t.Drag(198, 148, 200, 190);
  EXPECT_EQ(t.y2, 190);
  EXPECT_EQ(t.x2, 100 + 2 * 90);
  // Each drag step sends 1235 then 1234; the release sends 1233.
  EXPECT_EQ(t.messages, (std::vector<int>{1235, 1234, 1233, 1235, 1234, 1233}));
}

TEST(CropTracker, CornerDragThatWouldLeaveThePictureTurnsHeightDriven) {
  RecordingTracker t;
  t.aspectRatio = 0.5f;  // tall
  t.Set(100, 100, 150, 200);
  // Mostly right: width-driven would give y2 = 100 + 200 / 0.5 = 500, below the picture.
  t.Drag(148, 198, 300, 210);
  EXPECT_EQ(t.y2, 210);
  EXPECT_EQ(t.x2, 100 + int(0.5f * 110));
}

TEST(CropTracker, TopEdgeWithLockedRatioMovesTheLeftEdgeToo) {
  RecordingTracker t;
  t.aspectRatio = 1.0f;
  t.Set(100, 100, 200, 200);
  t.LayoutAreas();
  const int mx = t.areas[1][0] + 1, my = t.areas[1][1] + 1;
  t.Drag(mx, my, mx, 60);
  EXPECT_EQ(t.y1, 60);
  EXPECT_EQ(t.x1, 200 - 140);
  EXPECT_EQ(t.x2, 200);
  EXPECT_EQ(t.y2, 200);
}

TEST(CropTracker, MovesAndFreeDragsStayInsideThePicture) {
  RecordingTracker t;
  t.Set(100, 100, 200, 180);
  // Moving far right and down (beyond the window) stops at the picture's edges.
  t.Drag(150, 140, 5000, 5000);
  EXPECT_EQ(t.x2, 400);
  EXPECT_EQ(t.x1, 300);
  EXPECT_EQ(t.y2, 300);
  EXPECT_EQ(t.y1, 220);
  // Far left and up, negative coordinates included.
  t.Drag(350, 260, -900, -900);
  EXPECT_EQ(t.x1, 0);
  EXPECT_EQ(t.y1, 0);
  EXPECT_EQ(t.x2 - t.x1, 100);
  // A free corner drag beyond the window is clamped in both directions.
  t.Set(100, 100, 200, 200);
  t.Drag(199, 199, 10000, -50);
  EXPECT_EQ(t.x2, 400);
  EXPECT_EQ(t.y1, 100);
  EXPECT_EQ(t.y2, 0);
  // Dragged past its opposite corner it keeps working: handle 0 still names (x1, y1).
  t.Set(100, 100, 200, 200);
  t.Drag(101, 101, 250, 250);
  EXPECT_EQ(t.x1, 250);
  EXPECT_EQ(t.y1, 250);
  t.LayoutAreas();
  EXPECT_EQ(t.HitTest(t.areas[0][0] + 1, t.areas[0][1] + 1), 0);
}

TEST(CropTracker, ReleaseOrLeaveEndsADragAndAnEmptyRectangleOffersNoHandle) {
  RecordingTracker t;
  t.Set(10, 10, 60, 60);
  t.OnLButtonDown(30, 30);
  ASSERT_EQ(t.activeHandle, 8);
  t.OnMouseLeave();
  EXPECT_EQ(t.messages.back(), kCropMessageEnded);
  EXPECT_EQ(t.activeHandle, -1);
  t.messages.clear();
  t.OnMouseLeave();
  EXPECT_TRUE(t.messages.empty()) << "no drag, no message";
  t.Set(20, 20, 20, 80);
  EXPECT_EQ(t.HitTest(20, 50), -1);
  t.OnLButtonDown(20, 50);
  t.OnMouseMove(90, 90);
  EXPECT_TRUE(t.messages.empty());
}

TEST(CropTracker, RectangleBecomesCropSizeInPicturePixelsAndComesBack) {
  RecordingTracker t;
  EffectsOptions o;
  o.SetDefaults();
  o.cropAspectRatio = 0;
  t.Set(100, 75, 300, 225);  // half of a 400 x 300 view in each direction
  EXPECT_TRUE(t.ApplyToSettings(o, 3000, 2000));
  EXPECT_EQ(o.cropAnchorPoint, 9);
  EXPECT_EQ(o.cropWidth, 1500);
  EXPECT_EQ(o.cropHeight, 1000);
  EXPECT_FALSE(t.ApplyToSettings(o, 3000, 2000)) << "unchanged sizes report no change";
  // Painting writes the origin; a new painting at another size rescales the rectangle.
  t.Synchronise(o, 0, 0, 400, 300, 400, 300, 400, 300, 3000, 2000);
  EXPECT_EQ(o.cropX1, 750);
  EXPECT_EQ(o.cropY1, 500);
  t.Synchronise(o, 0, 0, 200, 150, 200, 150, 400, 300, 3000, 2000);
  EXPECT_EQ(t.x1, 50);
  EXPECT_EQ(t.x2, 150);
  // After a settings change the rectangle is placed from the settings again.
  o.cropAnchorPoint = 4;
  t.ResetFromSettings(o);
  t.Synchronise(o, 0, 0, 400, 300, 400, 300, 400, 300, 3000, 2000);
  EXPECT_EQ(t.x2 - t.x1, 200);
  EXPECT_EQ(t.x1, 100);
  EXPECT_EQ(t.y1, 75);
  // Without cropping the tracker covers the whole picture.
  o.cropAspectRatio = -1;
  t.Synchronise(o, 10, 20, 410, 320, 420, 340, 400, 300, 3000, 2000);
  EXPECT_EQ(t.x1, 10);
  EXPECT_EQ(t.y2, 320);
}

TEST(CropUnits, SizesAtThreeHundredDotsPerInch) {
  EXPECT_NEAR(CropPixelsToUnits(100, SizeUnitMillimetres), 100.0 / 300 * 25.4, 1e-9);
  EXPECT_DOUBLE_EQ(CropPixelsToUnits(600, SizeUnitInches), 2.0);
  EXPECT_DOUBLE_EQ(CropPixelsToUnits(300, SizeUnitCentimetres), 2.54);
  EXPECT_DOUBLE_EQ(CropPixelsToUnits(0, SizeUnitPixels), 1.0);
  EXPECT_DOUBLE_EQ(CropPixelsToUnits(1, SizeUnitInches), 0.01);
  EXPECT_EQ(CropUnitsToPixels(2.0, SizeUnitInches), 600);
  EXPECT_EQ(CropUnitsToPixels(2.54, SizeUnitCentimetres), 300);
  EXPECT_EQ(CropUnitsToPixels(25.4, SizeUnitMillimetres), 300);
  EXPECT_EQ(CropUnitsToPixels(0.001, SizeUnitInches), 1);
  EXPECT_EQ(CropUnitsToPixels(0, SizeUnitPixels), 0);
  EXPECT_EQ(CropUnitsToPixels(-5, SizeUnitPixels), 0);
  EXPECT_EQ(CropUnitsToPixels(1e300, SizeUnitInches), 300000000) << "huge entries are cut, not overflowed";
  // The Resize panel's units follow the picture's own resolution.
  EXPECT_EQ(ResizeUnitsToPixels(2.0, SizeUnitInches, 300), 600);
  EXPECT_EQ(ResizeUnitsToPixels(2.54, SizeUnitCentimetres, 300), 300);
  EXPECT_EQ(ResizeUnitsToPixels(1.99, SizeUnitInches, 301), 598);
  EXPECT_DOUBLE_EQ(ResizePixelsToUnits(600, SizeUnitInches, 0), 0);
}

}  // namespace
