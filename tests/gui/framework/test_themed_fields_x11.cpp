// Under the desktop's GTK theme a disabled text field shows the theme's insensitive entry, not the
// face of one that takes typing: light and dark, at scale 1 and 2. A stepper is the theme's spin
// button: one box round the text and, after it, − and + buttons that step the value, each
// insensitive at its end of the range, the keys stepping it too. A push button's frame is drawn
// whole, as tall as GTK's button of the theme's height. A slider shows its knob and, below it, its
// tick marks whole.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gui/cocoa/LCocoaControls.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"

namespace {

using gtktheme::Hex;
using gtktheme::Near;

class ThemedFields : public wintest::ThemedWindowTest {};

TEST_F(ThemedFields, ADisabledFieldShowsTheThemesInsensitiveEntry) {
  enum { kEnabledId = 600, kDisabledId = 601 };
  for (bool dark : {false, true}) {
    for (double scale : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << (dark ? "dark" : "light") << " at scale " << scale);
      Build(scale, dark);
      AKGtkThemeSetPreferDark(dark);
      // Placed in the window's pixels; read back in points.
      const int s = int(scale);
      dialog.CreateEditAt(kEnabledId, LTextInputFlags(), 20 * s, 20 * s, 200 * s, 30 * s);
      dialog.CreateEditAt(kDisabledId, LTextInputFlags(), 20 * s, 80 * s, 200 * s, 30 * s);
      dialog.EnableControl(kDisabledId, false);
      Show();
      const uint32_t normal = gtktheme::Background({"window.background", "entry"});
      const uint32_t insensitive =
          gtktheme::Background({"window.background", "entry"}, nullptr, GTK_STATE_FLAG_INSENSITIVE);
      ASSERT_FALSE(Near(normal, insensitive, 2)) << "the theme draws both alike";
      // The middle of each empty field, away from its frame (the window's pixels in points).
      auto middle = [&](int id) {
        int x = 0, y = 0, w = 0, h = 0;
        dialog.GetControlRect(id, &x, &y, &w, &h);
        return PixelAt((x + w / 2) / scale, (y + h / 2) / scale);
      };
      const uint32_t enabled = middle(kEnabledId), disabled = middle(kDisabledId);
      EXPECT_TRUE(Near(enabled, normal, 2)) << Hex(enabled) << " against " << Hex(normal);
      EXPECT_TRUE(Near(disabled, insensitive, 2)) << Hex(disabled) << " against " << Hex(insensitive);
      dialog.Destroy();
    }
  }
}

// How far apart two 0xRRGGBB colours are: the largest difference of a channel.
int Distance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
  return most;
}

TEST_F(ThemedFields, AStepperIsTheThemesSpinButton) {
  enum { kStepperId = 500 };
  for (const char* theme : {"Adwaita", "HighContrast"}) {
    for (bool dark : {false, true}) {
      for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message()
                     << theme << (dark ? " dark" : " light") << " at scale " << scale);
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme, nullptr);
        Build(scale, dark);
        AKGtkThemeSetPreferDark(dark);
        const int s = int(scale);
        dialog.CreateUpDownAt(kStepperId, LTextInputFlags(), 20 * s, 40 * s, 160 * s, 34 * s);
        dialog.SetUpDownRange(kStepperId, 0, 2, 1);
        dialog.SetUpDownValue(kStepperId, 0);
        Show();
        auto* updown = dynamic_cast<LCocoaInputUpDownImpl*>(dialog.GetControlView(kStepperId));
        ASSERT_NE(updown, nullptr);
        // The buttons after the text, joined to it: one box, its top edge unbroken where they meet.
        const AKRect box = updown->ConvertRectToView(updown->GetBounds(), dialog.view);
        const AKRect text = updown->GetTextPart()->ConvertRectToView(
            updown->GetTextPart()->GetBounds(), dialog.view);
        const AKRect buttons =
            updown->GetStepper()->ConvertRectToView(updown->GetStepper()->GetBounds(), dialog.view);
        EXPECT_EQ(buttons.MaxX(), box.MaxX());
        EXPECT_EQ(text.MaxX(), buttons.MinX());
        EXPECT_EQ(buttons.Height(), box.Height());
        const double edge = box.MinY() + 0.5 / scale;
        EXPECT_EQ(PixelAt(buttons.MinX(), edge), PixelAt(text.MidX(), edge));
        EXPECT_EQ(PixelAt(buttons.MinX() + 2, edge), PixelAt(text.MidX(), edge));
        // − and + glyphs: ink at each button's middle, none just above the −'s bar; the − at the
        // bottom of the range paler (insensitive) than once the value can go down.
        const double minusX = buttons.MinX() + buttons.Width() / 4,
                     plusX = buttons.MaxX() - buttons.Width() / 4;
        const double midY = box.MidY() - 0.5 / scale;
        const uint32_t face = PixelAt(minusX, box.MinY() + 4);
        EXPECT_GT(Distance(PixelAt(plusX, midY), face), 80) << "no + drawn";
        EXPECT_EQ(PixelAt(minusX, midY - 4), face) << "the − is no bar";
        const int paleMinus = Distance(PixelAt(minusX, midY), face);
        EXPECT_GT(paleMinus, 0) << "no − drawn";
        // A click on + and on − steps the value; the keys step it while the text has them.
        wintest::Host()->Click(Native(), {plusX, midY});
        LRunLoop::RunPending();
        EXPECT_EQ(dialog.GetUpDownValue(kStepperId), 1);
        EXPECT_GT(Distance(PixelAt(minusX, midY), face), paleMinus + 30)
            << "the − stays insensitive";
        wintest::Host()->Click(Native(), {plusX, midY});
        wintest::Host()->Click(Native(), {minusX, midY});
        LRunLoop::RunPending();
        EXPECT_EQ(dialog.GetUpDownValue(kStepperId), 1);
        wintest::Host()->PressKey(Native(), kAKKeyUpArrow);
        LRunLoop::RunPending();
        EXPECT_EQ(dialog.GetUpDownValue(kStepperId), 2);
        dialog.Destroy();
      }
    }
  }
}

TEST_F(ThemedFields, APushButtonFillsItsFrameAsGtksButtonDoes) {
  enum { kButtonId = 510 };
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    Build(scale);
    const int s = int(scale);
    const int h = dialog.GetStandardButtonHeight();
    ASSERT_GT(h, 21 * s) << "the theme gives no button height";
    dialog.CreatePushButtonAt(kButtonId, "", 20 * s, 20 * s, 100 * s, h);
    Show();
    int x = 0, y = 0, w = 0, bh = 0;
    dialog.GetControlRect(kButtonId, &x, &y, &w, &bh);
    // Down the middle: the rows that differ from the window's background, within the frame.
    const DrawnWindow drawn = Draw();
    const uint32_t background = drawn.At(5, 5);
    int top = -1, bottom = -1;
    for (int py = y - 4 * s; py < y + bh; ++py) {
      if (Distance(drawn.At((x + w / 2) / scale, (py + 0.5) / scale), background) <= 12) continue;
      if (top < 0) top = py;
      bottom = py;
    }
    EXPECT_EQ(top, y);
    EXPECT_EQ(bottom, y + bh - 1);
    dialog.Destroy();
  }
}

// A framework slider (its ten tick marks) at either end of its range, light and dark, at scale 1
// and 2: the theme's knob lies whole inside the slider and the marks below the knob's box, inside
// the slider and drawn (the knob's lower edge and the marks were cut off by a slider of 19 points).
TEST_F(ThemedFields, ASliderShowsItsKnobAndTickMarksWhole) {
  enum { kSliderId = 700 };
  for (double scale : {1.0, 2.0}) {
    for (bool dark : {false, true}) {
      for (int value : {0, 100}) {
        SCOPED_TRACE(testing::Message() << (dark ? "dark" : "light") << " at scale " << scale << ", value " << value);
        Build(scale, dark);
        AKGtkThemeSetPreferDark(dark);
        const int s = int(scale);
        dialog.CreateTrackBarAt(kSliderId, LTrackBarFlags{true}, 20 * s, 20 * s, 200 * s, 0, 100);
        dialog.SetTrackBarPos(kSliderId, value);
        Show();
        auto* slider = dynamic_cast<AKSlider*>(dialog.FindControl(kSliderId));
        ASSERT_NE(slider, nullptr);
        const AKRect bounds = slider->GetBounds(), knob = slider->KnobRect();
        EXPECT_TRUE(bounds.ContainsRect(knob)) << "knob " << knob.MinY() << ".." << knob.MaxY() << " in " << bounds.Height();
        const uint32_t background = gtktheme::Background({"window.background"});
        // The slider's place in the window (pixels), read back in points.
        int x = 0, y = 0, w = 0, h = 0;
        dialog.GetControlRect(kSliderId, &x, &y, &w, &h);
        // The pixel most unlike the window's background near the middle of r (a mark is a line
        // one device pixel wide).
        const DrawnWindow drawn = Draw();
        auto shown = [&](const AKRect& r) {
          uint32_t most = background;
          int far = -1;
          for (double dx = -1; dx <= 1; dx += 0.5 / scale) {
            const uint32_t p = drawn.At(x / scale + r.MidX() + dx, y / scale + r.MidY());
            int d = 0;
            for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int(p >> shift & 255) - int(background >> shift & 255)));
            if (d > far) far = d, most = p;
          }
          return most;
        };
        // The knob's frame along its lower edge.
        EXPECT_FALSE(Near(shown(AKRect(knob.MidX(), knob.MaxY() - 1, 0, 1)), background, 20));
        for (int i : {0, 5, 9}) {
          const AKRect mark = slider->TickMarkRect(i);
          EXPECT_GE(mark.MinY(), knob.MaxY()) << "mark " << i;
          EXPECT_TRUE(bounds.ContainsRect(mark)) << "mark " << i << " " << mark.MinY() << ".." << mark.MaxY();
          EXPECT_FALSE(Near(shown(mark), background, 20)) << "mark " << i << " not drawn";
        }
        dialog.Destroy();
      }
    }
  }
}

}  // namespace
