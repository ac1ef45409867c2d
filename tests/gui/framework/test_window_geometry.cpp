// The global pixel space on one and two screens, conversions at scale 1 and 2, placement stored
// in the settings, dialogs made from templates, and the standard button row.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "base/settings/LSettings.h"
#include "graphics/desktop/LGuiFont.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKTextEngine.h"
#include "platform/appkit/AKTheme.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using wintest::Host;
using wintest::RecordingDialog;

class WindowGeometry : public wintest::SettingsWindowTest {
 protected:
  // A second screen right of (or below) a 1440 x 900 primary.
  void UseTwoScreens(double secondScale, bool below) {
    AKScreenInfo primary;
    primary.frame = AKRect(0, 0, 1440, 900);
    primary.visibleFrame = AKRect(0, 0, 1440, 875);
    primary.displayId = 1;
    AKScreenInfo second;
    second.frame = below ? AKRect(0, -1000, 1600, 1000) : AKRect(1440, 0, 1600, 1000);
    second.visibleFrame = second.frame;
    second.backingScaleFactor = secondScale;
    second.displayId = 2;
    Host()->SetScreens({primary, second});
  }
};

TEST_F(WindowGeometry, OneScreenConversionsFlipAndScale) {
  for (double scale : {1.0, 2.0}) {
    UseScreen(scale);
    AKRect px = ScreenRectToGlobalPixels(AKRect(100, 200, 50, 40), nullptr);
    EXPECT_EQ(px, AKRect(100 * scale, (900 - 240) * scale, 50 * scale, 40 * scale));
    AKScreen* screen = nullptr;
    EXPECT_EQ(GlobalPixelsToScreenRect(px, &screen), AKRect(100, 200, 50, 40));
    EXPECT_EQ(screen, AKScreen::GetScreens()[0].Get());
  }
}

TEST_F(WindowGeometry, ClientPointsMapToScreenPixelsAtScaleOneAndTwo) {
  for (double scale : {1.0, 2.0}) {
    UseScreen(scale);
    RecordingDialog d;
    ASSERT_TRUE(d.CreateDialogWindow(400, 300, nullptr));
    d.ShowWindow(true);
    int x = 0, y = 0;
    d.GetWindowPosition(&x, &y);
    int point[2] = {10, 20};
    d.ClientToScreenPoint(point);
    const int titleBar = int(kAKTitleBarHeight * scale);
    EXPECT_EQ(point[0], x + 10) << "scale " << scale;
    EXPECT_EQ(point[1], y + titleBar + 20) << "scale " << scale;
    d.ScreenToClientPoint(point);
    EXPECT_EQ(point[0], 10);
    EXPECT_EQ(point[1], 20);
    int w = 0, h = 0;
    d.GetClientSize(&w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    d.GetWindowSize(&w, &h);
    EXPECT_EQ(h, 300 + titleBar);
    // Moving keeps the top-left corner where it was asked to go.
    d.MoveWindowTo(100, 150);
    d.GetWindowPosition(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 150);
    d.Destroy();
  }
}

TEST_F(WindowGeometry, SecondScreensRightAndBelowRoundTrip) {
  for (bool below : {false, true}) {
    UseTwoScreens(2.0, below);
    AKScreen* second = AKScreen::GetScreens()[1].Get();
    AKRect onSecond = below ? AKRect(10, -500, 100, 50) : AKRect(1500, 300, 100, 50);
    AKRect px = ScreenRectToGlobalPixels(onSecond, nullptr);
    if (below)
      EXPECT_GE(px.MinY(), 900);
    else
      EXPECT_GE(px.MinX(), 1440);
    EXPECT_EQ(px.Width(), 200);  // the second screen's own scale
    AKScreen* found = nullptr;
    AKRect back = GlobalPixelsToScreenRect(px, &found);
    EXPECT_EQ(found, second);
    EXPECT_EQ(back, onSecond);
  }
  UseTwoScreens(1.0, false);
  LRectangle all;
  GetMonitorRect(0, &all);
  EXPECT_EQ(all.left, 0);
  EXPECT_EQ(all.right, 1440 + 1600);
  LRectangle first;
  GetMonitorRect(1, &first);
  EXPECT_EQ(first.right, 1440);
  EXPECT_EQ(first.bottom, 900);
}

TEST_F(WindowGeometry, RestorePlacementDefaultsAndClamps) {
  RecordingDialog d;
  ASSERT_TRUE(d.CreateSizableWindow(300, 200, nullptr));
  d.ShowWindow(true);
  d.RestorePlacement("Placement", 640, 480, 100, 100, false);
  int x, y, w, h;
  d.GetWindowPosition(&x, &y);
  d.GetWindowSize(&w, &h);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 200);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // Too wide, left of the work area: cut to the work area's width and moved to its left edge.
  SetSettingString("Placement", "Width", "5000");
  SetSettingString("Placement", "X", "-300");
  d.RestorePlacement("Placement", 640, 480, 100, 100, false);
  d.GetWindowPosition(&x, &y);
  d.GetWindowSize(&w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 1440);
  // "Maximized" of 0 restores the stored rectangle whatever the default; absent, it zooms.
  SetSettingString("Placement", "Maximized", "0");
  d.RestorePlacement("Placement", 640, 480, 100, 100, true);
  EXPECT_FALSE(d.nsWindow->IsZoomed());
  DeleteSetting("Placement", "Maximized");
  d.RestorePlacement("Placement", 640, 480, 100, 100, true);
  EXPECT_TRUE(d.nsWindow->IsZoomed());
  // Saving writes what restoring reads.
  d.nsWindow->Zoom();
  d.SetWindowRect(300, 250, 700, 500, false);
  d.SavePlacement("Saved");
  EXPECT_EQ(GetSettingInt("Saved", "X", 0), 300);
  EXPECT_EQ(GetSettingInt("Saved", "Y", 0), 250);
  EXPECT_EQ(GetSettingInt("Saved", "Width", 0), 700);
  EXPECT_EQ(GetSettingInt("Saved", "Height", 0), 500);
  EXPECT_EQ(GetSettingInt("Saved", "Maximized", 9), 0);
}

TEST_F(WindowGeometry, DialogTemplateAtScaleTwo) {
  UseScreen(2.0);
  LDialog d;
  LDialogGenData data("Template", 300, 200, nullptr, true);
  ASSERT_TRUE(d.CreateFromTemplate(data));
  int w = 0, h = 0;
  d.GetClientSize(&w, &h);
  EXPECT_EQ(w, 600);
  EXPECT_GE(h, 400);
  EXPECT_EQ(d.nsWindow->GetTitle(), "Template");
  EXPECT_TRUE(d.nsWindow->GetStyleMask() & kAKWindowStyleClosable);
  // A second creation of an open dialog only shows it again.
  ASSERT_TRUE(d.CreateFromTemplate(data));
  EXPECT_TRUE(d.IsVisible());
  d.Destroy();
}

TEST_F(WindowGeometry, LayoutWidthFactorsByCharacters) {
  LWindow w;
  w.charWidthPixels = 8;
  EXPECT_FLOAT_EQ(LayoutElementWidthFactor(&w, 240), 0.3f);
  EXPECT_FLOAT_EQ(LayoutElementWidthFactor(&w, 480), 0.6f);
  EXPECT_FLOAT_EQ(LayoutElementWidthFactor(&w, 800), 1.0f);
  EXPECT_FLOAT_EQ(LayoutElementWidthFactor(&w, 808), 1.25f);
  EXPECT_FLOAT_EQ(LayoutElementWidthFactor(&w, 1008), 1.5f);
  w.charWidthPixels = 0.2f;  // rounds to 0: no division
  EXPECT_FLOAT_EQ(LayoutElementWidthFactor(&w, 1000), 0.3f);
}

// A stand-in button: a view of the button kind with an intrinsic width.
class FakeButton : public LCocoaViewBase {
 public:
  FakeButton(LWindow* w, int id, double width) : LCocoaViewBase(AKRect(), w), width(width) {
    SetTag(id);
  }
  Kind GetKind() const override { return kButton; }
  AKSize GetIntrinsicContentSize() const override { return {width, 21}; }
  double width;
};

TEST_F(WindowGeometry, StandardButtonRowPlacement) {
  RecordingDialog d;
  ASSERT_TRUE(d.CreateDialogWindow(400, 300, nullptr));
  d.charWidthPixels = 8;
  d.charHeightPixels = 17;
  auto ok = AKMake<FakeButton>(&d, kCommandOK, 50.0);
  auto cancel = AKMake<FakeButton>(&d, kCommandCancel, 120.0);
  d.view->AddSubview(ok.Get());
  d.view->AddSubview(cancel.Get());
  d.LayoutStandardButtons(0, 0, 400, 300);
  int x, y, w, h;
  d.GetControlRect(kCommandOK, &x, &y, &w, &h);
  EXPECT_EQ(y, 263);
  EXPECT_EQ(w, 96);  // at least 96 points
  EXPECT_EQ(x, 400 - 16 - 96);
  EXPECT_EQ(h, 21);
  int cx, cy, cw, ch;
  d.GetControlRect(kCommandCancel, &cx, &cy, &cw, &ch);
  EXPECT_EQ(cw, 124);  // intrinsic width + 4
  EXPECT_EQ(cx + cw, x - 10);
  // Without OK, Cancel ends at the right edge less the margin.
  ok->RemoveFromSuperview();
  d.LayoutStandardButtons(0, 0, 400, 300);
  d.GetControlRect(kCommandCancel, &cx, &cy, &cw, &ch);
  EXPECT_EQ(cx, 400 - 16 - 124);
  LRectangle size;
  d.GetControlSize(12345, &size);
  EXPECT_EQ(size.right, 0);
  EXPECT_EQ(size.bottom, 0);
}

TEST_F(WindowGeometry, WrappedTextHeightOfOneLine) {
  for (double scale : {1.0, 2.0}) {
    UseScreen(scale);
    LWindow w;
    LGuiFont font;  // 13 points
    EXPECT_EQ(MeasureWrappedTextHeight(&w, &font, "One line", 2000), int(std::ceil(scale * 21)));
    EXPECT_EQ(MeasureWrappedTextHeight(&w, &font, "", 2000), 0);
  }
}

// A desktop font larger than the system size draws labels larger: their measured height must
// hold every line as that font lays them out, or a message's last lines are cut off.
TEST_F(WindowGeometry, WrappedTextHeightHoldsTheDesktopsLargerFont) {
  UseScreen(1.0);
  LWindow w;
  LGuiFont font;
  const char* text = "Effects were applied to the images last time. Do you want to load those effects "
                     "again for the files you add now, or start without any effects?";
  AKSetThemeFont("Sans", 19.5);
  const int measured = MeasureWrappedTextHeight(&w, &font, text, 300);
  const int oneLine = MeasureWrappedTextHeight(&w, &font, "One line", 2000);
  AKSetThemeFont(nullptr, kSystemFontSize);
  PangoLayout* layout = CreateThreadLayout();
  PangoFontDescription* drawn = pango_font_description_from_string("Sans 19.5");
  pango_layout_set_font_description(layout, drawn);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_width(layout, 300 * PANGO_SCALE);
  pango_layout_set_text(layout, text, -1);
  int laidOutHeight = 0;
  pango_layout_get_pixel_size(layout, nullptr, &laidOutHeight);
  pango_font_description_free(drawn);
  g_object_unref(layout);
  EXPECT_EQ(oneLine, 32);  // 19.5 + 2 * 6
  EXPECT_GE(measured, laidOutHeight);
}

// A run whose windows nobody sees measures every window text on the main thread by the nominal
// size (a character 0.6 of the font's 13 points wide, a line 17/13 of them high), whatever asks:
// the window, a wrapped label, a font's metrics, the system font's sample. Another thread measures
// for real, and a font measured nominally measures for real once the nominal size ends.
TEST_F(WindowGeometry, NominalWindowTextTakesEveryWindowMeasure) {
  LWindow w;
  LGuiFont font;
  const char* wrapped = "iiii iiii iiii";  // 14 characters of 7.8: two lines in 60 pixels
  const struct {
    const char* name;
    std::function<double()> measure;
    double nominal;
  } measures[] = {
      {"window text width", [&] { return double(w.MeasureTextWidth("Format")); }, 47},
      {"control font width", [&] { return double(w.MeasureTextWidthInControlFont(0, "Format")); },
       47},
      {"wrapped height", [&] { return double(MeasureWrappedTextHeight(&w, &font, wrapped, 60)); },
       2 * 13 + 3 * 4},
      {"font ascender", [&] { return double(LGuiFont().GetAscender()); }, 13},
      {"view font ascender", [&] { return AKFont().GetAscender(); }, 13},
      {"view font descender", [&] { return AKFont().GetDescender(); }, 4},
      {"sample width",
       [&] {
         float width = 0;
         MeasureSystemFontSample(&width, nullptr);
         return double(width);
       },
       7.8},
      {"sample height",
       [&] {
         float height = 0;
         MeasureSystemFontSample(nullptr, &height);
         return double(height);
       },
       17},
  };
  const AKFont kept;
  for (const auto& m : measures) {
    SCOPED_TRACE(m.name);
    const double real = m.measure();
    ASSERT_GT(std::abs(real - m.nominal), 0.01) << "the real measure cannot tell the two apart";
    SetNominalWindowText(true);
    const double nominal = m.measure();
    double onThread = 0;
    std::thread([&] { onThread = m.measure(); }).join();
    SetNominalWindowText(false);
    EXPECT_NEAR(nominal, m.nominal, 1e-4);
    EXPECT_EQ(onThread, real);
    EXPECT_EQ(m.measure(), real);
  }
  SetNominalWindowText(true);
  const double nominalAscent = kept.GetAscender();
  SetNominalWindowText(false);
  EXPECT_EQ(nominalAscent, 13);
  EXPECT_EQ(kept.GetAscender(), AKFont().GetAscender());
}

}  // namespace
