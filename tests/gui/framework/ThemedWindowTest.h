// The window tests' dialog drawn by the desktop's GTK theme (its painter installed on the headless
// host), left in the default theme's light variant afterwards.
#pragma once

#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace wintest {

class ThemedWindowTest : public ControlsWindowTest {
 protected:
  void SetUp() override {
    unsetenv("GTK_THEME");
    if (!xdisplay::EnsureDisplay() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display for GTK";
    ASSERT_NE(AKInstallGtkTheme(), nullptr);
    ControlsWindowTest::SetUp();
  }
  void TearDown() override {
    ControlsWindowTest::TearDown();
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
    AKGtkThemeSetPreferDark(false);
  }
};

}  // namespace wintest
