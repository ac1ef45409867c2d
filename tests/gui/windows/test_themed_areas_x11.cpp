// Under the desktop's GTK theme, light and dark, the tab bar is the theme's notebook header: its
// strip shows the window's background, its selected tab the face and underline a GTK notebook
// gives its checked tab (read from a style context of the test's own), and its other tab not; a
// zoomed picture lies on the theme's view background.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gui/windows/LTabBar.h"
#include "gui/windows/LZoomScrollView.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

using wintest::Host;

constexpr int kBarId = 4300;

int Channel(uint32_t p, int shift) { return int(p >> shift & 255); }
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  }
  return true;
}

GtkStyleContext* Context(std::initializer_list<const char*> nodes) {
  GtkWidgetPath* path = gtk_widget_path_new();
  GtkStyleContext* parent = nullptr;
  GtkStyleContext* context = nullptr;
  for (const char* node : nodes) {
    std::string spec = node;
    const size_t dot = spec.find('.');
    gtk_widget_path_append_type(path, G_TYPE_NONE);
    gtk_widget_path_iter_set_object_name(path, -1, spec.substr(0, dot).c_str());
    for (size_t at = dot; at != std::string::npos;) {
      const size_t next = spec.find('.', at + 1);
      gtk_widget_path_iter_add_class(path, -1, spec.substr(at + 1, next == std::string::npos ? next : next - at - 1).c_str());
      at = next;
    }
    context = gtk_style_context_new();
    gtk_style_context_set_path(context, path);
    gtk_style_context_set_parent(context, parent);
    if (parent) g_object_unref(parent);
    parent = context;
  }
  gtk_widget_path_unref(path);
  return context;
}

// What GTK draws for a notebook tab of that size and state over the window's background: the
// pixel at (x, y) of it.
uint32_t GtkTab(int w, int h, GtkStateFlags state, int x, int y, uint32_t background) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, Channel(background, 16) / 255.0, Channel(background, 8) / 255.0,
                       Channel(background, 0) / 255.0);
  cairo_paint(cr);
  GtkStyleContext* tab = Context({"window.background", "notebook.frame", "header.top", "tabs", "tab"});
  gtk_style_context_set_state(tab, state);
  gtk_render_background(tab, cr, 0, 0, w, h);
  gtk_render_frame(tab, cr, 0, 0, w, h);
  g_object_unref(tab);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const uint32_t p = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                         y * cairo_image_surface_get_stride(s) + 4 * x);
  cairo_surface_destroy(s);
  return p & 0xFFFFFF;
}

uint32_t Background(std::initializer_list<const char*> nodes) {
  GtkStyleContext* window = Context(nodes);
  GdkRGBA* c = nullptr;
  gtk_style_context_get(window, GTK_STATE_FLAG_NORMAL, "background-color", &c, nullptr);
  const uint32_t p = uint32_t(c->red * 255 + 0.5) << 16 | uint32_t(c->green * 255 + 0.5) << 8 |
                     uint32_t(c->blue * 255 + 0.5);
  gdk_rgba_free(c);
  g_object_unref(window);
  return p;
}

class ThemedTabBar : public wintest::ControlsWindowTest {
 protected:
  void SetUp() override {
    unsetenv("GTK_THEME");
    if (!xdisplay::EnsureDisplay() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display for GTK";
    ASSERT_NE(AKInstallGtkTheme(), nullptr);
    ControlsWindowTest::SetUp();
  }
  void TearDown() override {
    bar.Detach();
    ControlsWindowTest::TearDown();
    AKGtkThemeSetPreferDark(false);
  }
  LTabBar bar;
};

TEST_F(ThemedTabBar, TabsAreTheThemesNotebookTabsInLightAndDark) {
  Build(1.0);
  dialog.CreatePaintControl(kBarId);
  dialog.MoveControl(kBarId, 0, 0, 400, 30);
  bar.Attach(&dialog, kBarId);
  bar.UpdateSizeFromView();
  bar.AddTab("Output Preview");
  bar.AddTab("Original File");
  bar.SelectTabByIndex(0);
  Show();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    AKGtkThemeSetPreferDark(dark);
    const uint32_t background = Background({"window.background"});
    const LRectangle& on = bar.GetTab(0)->tabRect;
    const LRectangle& off = bar.GetTab(1)->tabRect;
    const int w = on.right - on.left, h = 30 - on.top;
    // Under the tab's caption, where a checked tab has its underline.
    const int y = h - 2;
    const uint32_t checked = GtkTab(w, h, GTK_STATE_FLAG_CHECKED, w / 2, y, background);
    const uint32_t plain = GtkTab(w, h, GTK_STATE_FLAG_NORMAL, w / 2, y, background);
    ASSERT_FALSE(Near(checked, plain, 20)) << "the theme marks no checked tab";
    EXPECT_TRUE(Near(PixelAt(399, 10), background, 2)) << std::hex << PixelAt(399, 10) << " " << background;
    EXPECT_TRUE(Near(PixelAt(on.left + w / 2, on.top + y), checked, 3))
        << std::hex << PixelAt(on.left + w / 2, on.top + y) << " " << checked;
    EXPECT_FALSE(Near(PixelAt((off.left + off.right) / 2, off.top + y), checked, 20));
  }
}

TEST_F(ThemedTabBar, AZoomedPictureLiesOnTheViewBackground) {
  Build(1.0);
  Show();
  LZoomViewWindow zoomWindow;
  LZoomScrollView view;
  zoomWindow.painter = &view;
  ASSERT_TRUE(zoomWindow.CreateWithSize(&dialog, 300, 200));
  zoomWindow.SetDocumentSize(50, 50);
  zoomWindow.zoom = 1.0;
  zoomWindow.Move(0, 0, 300, 200);
  zoomWindow.ready = true;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    AKGtkThemeSetPreferDark(dark);
    const uint32_t wanted = Background({"window.background", "treeview.view"});
    EXPECT_TRUE(Near(PixelAt(10, 10), wanted, 2)) << std::hex << PixelAt(10, 10) << " " << wanted;
  }
  view.Detach();
  zoomWindow.Destroy();
}

}  // namespace
