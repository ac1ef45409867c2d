// Under the desktop's GTK theme a disabled text field shows the theme's insensitive entry, not the
// face of one that takes typing: light and dark, at scale 1 and 2.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"

namespace {

using gtktheme::Near;

std::string Hex(uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06x", c);
  return text;
}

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

}  // namespace
