// A real window on an X display through the GTK host: clicks and keys sent by xdotool reach the
// painted controls and the key handler (Control acting as Command, Alt as Option), the screen
// shows the result (checked in an `import -window` screenshot), and clipboard text travels
// between this program and another client (xclip) both ways. A balloon tip's window, opaque as
// every window here, shows the tooltip's ground to its corners (read back from the screen). A
// window published to assistive tools before it was given a parent or raised to the modal level
// (as the progress window is) is announced as a dialog then. The objects a screen reader holds of
// a window answer as gone once it went.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LClipboardText.h"
#include "gui/framework/LKey.h"
#include "platform/appkit/AKPasteboard.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/PaintTestUtil.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/gui/framework/WindowScene.h"
#include "tests/support/TestSupport.h"

// Last: the X headers' macros would clash with the test framework's.
#include <gdk/gdkx.h>

namespace {

class RecordedKeys : public LKeyHandler {
 public:
  bool OnKeyDown(LKey key) override {
    // Modifier keys arrive on their own as well; only keys with a character or key code count.
    if (key.code & ~kLKeyModifierMask) codes.push_back(key.code);
    return true;
  }
  std::vector<uint32_t> codes;
};

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  }
};

uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
  uint32_t p;
  memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
  return p & 0xFFFFFF;
}

TEST_F(RealWindow, ClicksKeysAndTheScreen) {
  QV_REQUIRE_TOOL(xdotool, "xdotool");
  QV_REQUIRE_TOOL(import, "import");
  windowscene::SceneWindow scene;
  ASSERT_TRUE(scene.Build(480, 240, 4, 4));
  RecordedKeys keys;
  keys.Install(&scene);
  scene.ShowWindow(true);
  ASSERT_TRUE(xdisplay::PumpUntil([&] {
    return AKGtkHost::GetFirstFrameTime() != 0 && AKGtkHost::GetNativeWindowId(scene.nsWindow.Get());
  }));
  xdisplay::Pump(100);
  const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(scene.nsWindow.Get()));
  int x, y, w, h;
  scene.GetControlRect(1005, &x, &y, &w, &h);  // a check box
  auto moved = xdisplay::RunPumping({xdotool, "windowfocus", "--sync", xid, "mousemove", "--window",
                                     xid, std::to_string(x + 10), std::to_string(y + h / 2),
                                     "click", "1", "key", "ctrl+q", "alt+a"});
  ASSERT_EQ(moved.exitCode, 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return scene.controls[5]->clicks == 1 && keys.codes.size() >= 2; }))
      << "clicks " << scene.controls[5]->clicks << ", keys " << keys.codes.size();
  EXPECT_EQ(keys.codes[0], kLKeyCommand | 'Q');
  EXPECT_EQ(keys.codes[1], kLKeyOption | 'A');
  EXPECT_TRUE(scene.controls[5]->pressed);
  xdisplay::Pump(150);  // the control's new look reaches the screen
  qvtest::TempDir dir;
  const std::string shot = dir.file("screen.png");
  // The window's own pixels: where the server placed it does not matter here.
  auto taken = xdisplay::RunPumping({import, "-window", xid, shot});
  ASSERT_EQ(taken.exitCode, 0);
  cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(screen), CAIRO_STATUS_SUCCESS);
  const int wx = 0, top = 0;
  // The pressed check box is blue; the one above it (not pressed) is light grey.
  uint32_t pressedBox = PixelAt(screen, wx + x + 10, top + y + h / 2);
  int ax, ay, aw, ah;
  scene.GetControlRect(1001, &ax, &ay, &aw, &ah);
  uint32_t plainBox = PixelAt(screen, wx + ax + 10, top + ay + ah / 2);
  EXPECT_GT(int(pressedBox & 0xFF), 150) << std::hex << pressedBox;
  EXPECT_LT(int((pressedBox >> 16) & 0xFF), 90) << std::hex << pressedBox;
  EXPECT_GT(int((plainBox >> 16) & 0xFF), 200) << std::hex << plainBox;
  // The window's background around the controls: the desktop theme's.
  const AKColor& back = AKGetThemeColors().windowBackground;
  const uint32_t themed = uint32_t(std::lround(back.red * 255)) << 16 |
                          uint32_t(std::lround(back.green * 255)) << 8 | uint32_t(std::lround(back.blue * 255));
  EXPECT_EQ(PixelAt(screen, wx + 2, top + 2), themed);
  cairo_surface_destroy(screen);
  keys.Uninstall();
  scene.Destroy();
}

// The window's place in the model follows the X server's as a second client moves it and as
// the program resizes it: the place comes from the configure events (no round trip to the
// server per event), and the client area's top-left corner stays where the server has it.
TEST_F(RealWindow, ItsPlaceFollowsTheServersThroughMovesAndResizes) {
  QV_REQUIRE_TOOL(xdotool, "xdotool");
  windowscene::SceneWindow scene;
  ASSERT_TRUE(scene.Build(300, 200, 2, 2));
  scene.ShowWindow(true);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return AKGtkHost::GetNativeWindowId(scene.nsWindow.Get()) != 0; }));
  xdisplay::Pump(100);
  const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(scene.nsWindow.Get()));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  ASSERT_NE(monitor, nullptr);
  GdkRectangle screen;
  gdk_monitor_get_geometry(monitor, &screen);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // The server's place of the window's top-left corner, in the desktop's logical pixels.
  const auto serverPlace = [&](int* x, int* y) {
    const std::string out = xdisplay::RunPumping({xdotool, "getwindowgeometry", xid}).output;
    const size_t at = out.find("Position: ");
    return at != std::string::npos && sscanf(out.c_str() + at, "Position: %d,%d", x, y) == 2 &&
           (*x /= scale, *y /= scale, true);
  };
  // The model's place of the client area's top-left corner, in the same pixels.
  const auto modelPlace = [&](int* x, int* y) {
    const AKRect f = scene.nsWindow->ContentRectForFrameRect(scene.nsWindow->GetFrame());
    *x = int(std::lround(f.MinX())) + screen.x;
    *y = screen.y + screen.height - int(std::lround(f.MaxY()));
  };
  const struct {
    const char* what;
    int x, y, width, height;  // a place to move to (logical pixels), or a size to take
  } steps[] = {
      {"moved", 40, 30, 0, 0},
      {"moved again", 333, 217, 0, 0},
      {"resized", 0, 0, 260, 150},
      {"moved after the resize", 121, 77, 0, 0},
      {"resized larger", 0, 0, 420, 310},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    int sx = 0, sy = 0, mx = 0, my = 0;
    if (step.width) {
      scene.SetWindowSize(step.width, step.height);
    } else {
      ASSERT_EQ(xdisplay::RunPumping({xdotool, "windowmove", "--sync", xid, std::to_string(step.x * scale),
                                      std::to_string(step.y * scale)}).exitCode, 0);
    }
    ASSERT_TRUE(xdisplay::PumpUntil([&] {
      modelPlace(&mx, &my);
      return serverPlace(&sx, &sy) && mx == sx && my == sy && (step.width || (sx == step.x && sy == step.y));
    })) << "model " << mx << "," << my << ", server " << sx << "," << sy;
  }
  scene.Destroy();
}

TEST_F(RealWindow, ClipboardTextTravelsBetweenClients) {
  QV_REQUIRE_TOOL(xclip, "xclip");
  SetClipboardRtfAndText("{\\rtf1 h\\'e9llo}", "h\u00e9llo w\u00f6rld");
  auto out = xdisplay::RunPumping({xclip, "-o", "-selection", "clipboard"});
  ASSERT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.output, "h\u00e9llo w\u00f6rld");
  auto rtf = xdisplay::RunPumping({xclip, "-o", "-selection", "clipboard", "-t", "text/rtf"});
  EXPECT_EQ(rtf.output.substr(0, 6), "{\\rtf1");
  // The other way: xclip owns the clipboard and we read it; the pasteboard counts the change.
  const int64_t before = AKPasteboard::GetGeneral().GetChangeCount();
  auto in = xdisplay::RunPumping({xclip, "-i", "-selection", "clipboard"}, "from the other side");
  ASSERT_EQ(in.exitCode, 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return AKPasteboard::GetGeneral().GetChangeCount() > before; }));
  LStringLongTemplate<char> text;
  ASSERT_TRUE(xdisplay::PumpUntil([&] {
    return GetClipboardText(text) && text.Equals("from the other side");
  }));
  LWideStringLong wide;
  ASSERT_TRUE(GetClipboardTextUtf16(wide));
  EXPECT_EQ(wide.Length(), 19u);
  EXPECT_TRUE(ClipboardHasText());
  // Taking the clipboard back ends the xclip server, which would otherwise outlive the test.
  SetClipboardRtfAndText("{\\rtf1 done}", "done");
  xdisplay::Pump(100);
}

TEST_F(RealWindow, ATipsOpaqueWindowIsTheTooltipsGroundToItsCorners) {
  QV_REQUIRE_TOOL(import, "import");
  windowscene::SceneWindow scene;
  ASSERT_TRUE(scene.Build(480, 240, 4, 4));
  scene.ShowWindow(true);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return AKGtkHost::GetNativeWindowId(scene.nsWindow.Get()) != 0; }));
  auto tip = AKMake<LCocoaTooltipImpl>("Click here to add image file(s) for conversion", 1);
  tip->SetParentWindow(scene.nsWindow.Get());
  tip->SetTooltipPlace(0);
  const AKRect scenes = scene.nsWindow->GetFrame();
  tip->MoveToScreenPoint({scenes.MinX() + 10, scenes.MaxY() - 10});
  qvtest::TempDir dir;
  const std::string shot = dir.file("tip.png");
  // The tip goes when its parent loses the key, which the window's first focus changes may do:
  // shown again until the server has it on the screen.
  ASSERT_TRUE(xdisplay::PumpUntil([&] {
    tip->Show();
    xdisplay::Pump(100);
    const unsigned long xid = AKGtkHost::GetNativeWindowId(tip->GetPanel());
    return xid && tip->IsShown() &&
           xdisplay::RunPumping({import, "-window", std::to_string(xid), shot}).exitCode == 0;
  }));
  cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(screen), CAIRO_STATUS_SUCCESS);
  const int w = cairo_image_surface_get_width(screen), h = cairo_image_surface_get_height(screen);
  const AKSize size = tip->GetView()->GetSize();
  const double scale = tip->GetPanel()->GetBackingScaleFactor();
  EXPECT_EQ(w, int(std::lround(size.width * scale)));
  EXPECT_EQ(h, int(std::lround(size.height * scale)));
  const AKColor& ground = AKGetThemeColors().tooltipBackground;
  const uint32_t wanted = uint32_t(std::lround(ground.red * 255)) << 16 |
                          uint32_t(std::lround(ground.green * 255)) << 8 | uint32_t(std::lround(ground.blue * 255));
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{0, h - 1}, std::pair{w - 1, h - 1}}) {
    EXPECT_EQ(PixelAt(screen, x, y), wanted) << std::hex << PixelAt(screen, x, y) << " at " << std::dec << x << "," << y;
  }
  cairo_surface_destroy(screen);
  tip->Hide();
  tip->SetParentWindow(nullptr);
  scene.Destroy();
}

// The GTK window behind a window of the model, found by its X window.
GtkWidget* GtkWindowOf(AKWindow* window) {
  const unsigned long xid = AKGtkHost::GetNativeWindowId(window);
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w->data));
    if (xid && native && GDK_IS_X11_WINDOW(native) && gdk_x11_window_get_xid(native) == xid)
      found = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return found;
}

TEST_F(RealWindow, AWindowGivenAParentOrTheModalLevelAfterItWasPublishedIsADialog) {
  windowscene::SceneWindow owner, child;
  ASSERT_TRUE(owner.Build(320, 200, 1, 1));
  ASSERT_TRUE(child.Build(200, 100, 1, 1));
  owner.ShowWindow(true);
  child.ShowWindow(true);
  ASSERT_TRUE(xdisplay::PumpUntil([&] {
    return AKGtkHost::GetNativeWindowId(owner.nsWindow.Get()) &&
           AKGtkHost::GetNativeWindowId(child.nsWindow.Get());
  }));
  GtkWidget* top = GtkWindowOf(child.nsWindow.Get());
  ASSERT_NE(top, nullptr);
  // A screen reader reads the window as soon as it maps: its drawing area publishes it then.
  GtkWidget* canvas = gtk_bin_get_child(GTK_BIN(top));
  ASSERT_NE(canvas, nullptr);
  atk_object_get_n_accessible_children(gtk_widget_get_accessible(canvas));
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(top)), ATK_ROLE_FRAME);
  owner.nsWindow->AddChildWindow(child.nsWindow.Get(), kAKWindowAbove);
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(top)), ATK_ROLE_DIALOG);
  // The main window, which has no parent, stays a frame.
  GtkWidget* ownerTop = GtkWindowOf(owner.nsWindow.Get());
  ASSERT_NE(ownerTop, nullptr);
  atk_object_get_n_accessible_children(
      gtk_widget_get_accessible(gtk_bin_get_child(GTK_BIN(ownerTop))));
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(ownerTop)), ATK_ROLE_FRAME);
  // Raised to the modal level without a parent, as the progress window stands over its owner.
  owner.nsWindow->SetLevel(AKWindowLevelForKey(kAKModalPanelWindowLevelKey));
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(ownerTop)), ATK_ROLE_DIALOG);
  owner.nsWindow->RemoveChildWindow(child.nsWindow.Get());
  child.Destroy();
  owner.Destroy();
}

// The toolkit's complaints ("CRITICAL" and "WARNING" of GLib, GTK and ATK) while it lives.
class ToolkitComplaints {
 public:
  ToolkitComplaints() { previous = g_log_set_default_handler(Count, this); }
  ~ToolkitComplaints() { g_log_set_default_handler(previous, nullptr); }
  std::string lines;

 private:
  static void Count(const gchar* domain, GLogLevelFlags level, const gchar* message,
                    gpointer self) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
      static_cast<ToolkitComplaints*>(self)->lines +=
          std::string(domain ? domain : "") + ": " + (message ? message : "") + "\n";
  }
  GLogFunc previous;
};

// Every object below root, each with a reference of its own, as a screen reader holds them.
void HoldAll(AtkObject* root, std::vector<AtkObject*>* held) {
  for (gint i = 0, n = atk_object_get_n_accessible_children(root); i < n; ++i) {
    if (AtkObject* kid = atk_object_ref_accessible_child(root, i)) {
      held->push_back(kid);
      HoldAll(kid, held);
    }
  }
}

// A screen reader holding every object a window published asks them all again once the window
// went: each answers as gone (defunct, no children, place, relations, header, rows or text),
// hands out nothing, and the toolkit complains of nothing.
TEST_F(RealWindow, PublishedObjectsAskedAfterTheirWindowWentAnswerAsGone) {
  windowscene::SceneWindow scene;
  ASSERT_TRUE(scene.Build(320, 240, 2, 1));
  ASSERT_NE(scene.CreateListViewAt(2000, LListFlags(), 10, 130, 300, 100), nullptr);
  LCocoaListViewImpl* list = scene.GetListView(2000);
  ASSERT_NE(list, nullptr);
  list->AddColumn("Name", 120, 0);
  list->AddRow({"first"});
  list->AddRow({"second"});
  scene.ShowWindow(true);
  ASSERT_TRUE(
      xdisplay::PumpUntil([&] { return AKGtkHost::GetNativeWindowId(scene.nsWindow.Get()) != 0; }));
  GtkWidget* top = GtkWindowOf(scene.nsWindow.Get());
  ASSERT_NE(top, nullptr);
  AtkObject* canvas = gtk_widget_get_accessible(gtk_bin_get_child(GTK_BIN(top)));
  ToolkitComplaints complaints;
  std::vector<AtkObject*> held = {ATK_OBJECT(g_object_ref(canvas))};
  HoldAll(canvas, &held);
  AtkObject* table = nullptr;
  for (AtkObject* object : held) {
    if (ATK_IS_TABLE(object)) table = object;
  }
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(atk_table_get_n_rows(ATK_TABLE(table)), 2);
  AtkObject* header = atk_table_get_column_header(ATK_TABLE(table), 0);
  ASSERT_NE(header, nullptr);
  held.push_back(ATK_OBJECT(g_object_ref(header)));
  AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), 1, 0);
  ASSERT_NE(cell, nullptr);
  held.push_back(cell);
  ASSERT_EQ(held.size(), 6u) << "the area, its two controls, the table, its header and a cell";

  scene.Destroy();
  xdisplay::PumpUntil([] { return false; }, 200);
  for (AtkObject* object : held) {
    SCOPED_TRACE(G_OBJECT_TYPE_NAME(object));
    AtkStateSet* states = atk_object_ref_state_set(object);
    ASSERT_TRUE(ATK_IS_STATE_SET(states));
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT));
    g_object_unref(states);
    EXPECT_EQ(atk_object_get_n_accessible_children(object), 0);
    EXPECT_EQ(atk_object_ref_accessible_child(object, 0), nullptr);
    EXPECT_EQ(atk_object_get_index_in_parent(object), -1);
    AtkRelationSet* relations = atk_object_ref_relation_set(object);
    EXPECT_EQ(relations ? atk_relation_set_get_n_relations(relations) : 0, 0);
    if (relations) g_object_unref(relations);
    if (ATK_IS_TABLE(object)) {
      EXPECT_EQ(atk_table_get_column_header(ATK_TABLE(object), 0), nullptr);
      EXPECT_EQ(atk_table_get_n_rows(ATK_TABLE(object)), 0);
      EXPECT_EQ(atk_table_ref_at(ATK_TABLE(object), 0, 0), nullptr);
    }
    if (ATK_IS_SELECTION(object)) {
      EXPECT_EQ(atk_selection_ref_selection(ATK_SELECTION(object), 0), nullptr);
    }
    if (ATK_IS_TEXT(object)) {
      gchar* text = atk_text_get_text(ATK_TEXT(object), 0, -1);
      EXPECT_STREQ(text, "");
      g_free(text);
    }
    if (ATK_IS_ACTION(object)) {
      EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(object)), 0);
    }
  }
  for (AtkObject* object : held) g_object_unref(object);
  EXPECT_EQ(complaints.lines, "");
}

}  // namespace
