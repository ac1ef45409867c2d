// The real program takes the desktop's GTK theme: under Adwaita, Adwaita:dark and HighContrast its
// main window's background and its buttons show the colours a GTK style context of that theme
// gives, as in the active look whoever holds the keyboard when no window manager runs; and a
// change of the desktop's colour-scheme preference while it runs repaints it in the other variant:
// panels, toolbar pictures, the format grid, the preview and the Convert button alike.
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/gui/GtkThemeSample.h"
// Last: the X headers' macros would clash with the test framework's headers.
#include "tests/app/ProgramFixture.h"

#include <X11/Xutil.h>

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool Near(const Rgb& o, int tolerance) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance;
  }
};

std::string Text(const Rgb& c) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.r, c.g, c.b);
  return buffer;
}

// What the theme itself draws: a style context for a node path, styled by the named theme alone.
class ThemeSample {
 public:
  ThemeSample(const char* name, const char* variant)
      : provider_(gtk_css_provider_get_named(name, variant)) {}

  Rgb WindowBackground() { return Background({"window.background"}); }
  Rgb ViewBackground() { return Background({"window.background", "treeview.view"}); }
  Rgb WindowText() { return Unpack(gtktheme::Foreground({"window.background"}, Provider())); }
  Rgb Background(std::initializer_list<const char*> nodes) {
    return Unpack(gtktheme::Background(nodes, Provider()));
  }

  // A button (by its node) drawn by the theme over the window's background: the colour of its
  // face (the middle) and of its top edge.
  void Button(Rgb* face, Rgb* edge, const char* node = "button.text-button",
              GtkStateFlags state = GTK_STATE_FLAG_NORMAL) {
    const Rgb b = WindowBackground();
    const uint32_t back = uint32_t(b.r) << 16 | uint32_t(b.g) << 8 | uint32_t(b.b);
    *face = Unpack(gtktheme::DrawnPixel({"window.background", node}, state, 100, 34, 50, 17, back, Provider()));
    *edge = Unpack(gtktheme::DrawnPixel({"window.background", node}, state, 100, 34, 50, 0, back, Provider()));
  }

 private:
  static Rgb Unpack(uint32_t p) { return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}; }
  GtkStyleProvider* Provider() const { return GTK_STYLE_PROVIDER(provider_); }
  GtkCssProvider* provider_;  // owned by GTK
};

class ThemeTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK could not open the display";
    SetSettingString("Settings", "WelcomeDismissed", "1");
    SetSettingString("Settings", "CurrentVersion", "12.49");
    SetSettingString("Settings", "InstallDate", "9999999999");
    // The desktop's preferences come from a settings file of this test's own.
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    unsetenv("GTK_THEME");
  }
  void TearDown() override {
    ProgramTest::TearDown();
    unsetenv("GTK_THEME");
    unsetenv("GSETTINGS_BACKEND");
  }

  // The window's pixels on the screen, counted by colour (taken from the root window: a window
  // reaching past the screen's edge cannot be read itself).
  std::map<uint32_t, int> Histogram(const std::string& window) {
    std::map<uint32_t, int> counts;
    const Window id = Window(std::stoul(window));
    XWindowAttributes a, r;
    const Window root = DefaultRootWindow(display);
    if (!XGetWindowAttributes(display, id, &a) || !XGetWindowAttributes(display, root, &r)) return counts;
    int x0 = 0, y0 = 0;
    Window child;
    XTranslateCoordinates(display, id, root, 0, 0, &x0, &y0, &child);
    const int left = std::max(0, x0), top = std::max(0, y0);
    const int w = std::min(r.width, x0 + a.width) - left, h = std::min(r.height, y0 + a.height) - top;
    if (w <= 0 || h <= 0) return counts;
    XImage* image = XGetImage(display, root, left, top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return counts;
    // A pixel is mostly its neighbour's colour: its count is found again only where that changes.
    uint32_t previous = 0;
    int* count = &counts[previous];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t pixel = uint32_t(XGetPixel(image, x, y) & 0xFFFFFF);
        if (pixel != previous) count = &counts[previous = pixel];
        ++*count;
      }
    }
    if (counts[0] == 0) counts.erase(0);
    XDestroyImage(image);
    return counts;
  }

  // The most common colours, for failure messages.
  static std::string Commonest(const std::map<uint32_t, int>& counts) {
    std::vector<std::pair<int, uint32_t>> order;
    for (const auto& [pixel, n] : counts) order.emplace_back(n, pixel);
    std::sort(order.rbegin(), order.rend());
    std::string out;
    for (size_t i = 0; i < order.size() && i < 4; ++i) {
      const uint32_t p = order[i].second;
      out += Text({int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}) + " x" + std::to_string(order[i].first) + " ";
    }
    return out;
  }

  static int CountNear(const std::map<uint32_t, int>& counts, const Rgb& c, int tolerance) {
    int n = 0;
    for (const auto& [pixel, k] : counts) {
      if (Rgb{int(pixel >> 16 & 255), int(pixel >> 8 & 255), int(pixel & 255)}.Near(c, tolerance)) n += k;
    }
    return n;
  }

  // Waits until a good share of the window (its panels and bars around the lists) shows the
  // colour wanted; the share seen last, in percent.
  bool WaitForBackground(const std::string& window, const Rgb& wanted, int* percent, int ms = 30000) {
    for (int waited = 0; waited <= ms; waited += 250) {
      const std::map<uint32_t, int> counts = Histogram(window);
      int total = 0;
      for (const auto& entry : counts) total += entry.second;
      *percent = total ? 100 * CountNear(counts, wanted, 2) / total : 0;
      if (*percent >= 8) return true;
      last = Commonest(counts);
      usleep(250000);
    }
    return false;
  }

  void WriteColorScheme(const char* scheme) {
    const std::string folder = dir.file("XDG_CONFIG_HOME") + "/glib-2.0/settings";
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    const std::string temp = folder + "/keyfile.new";
    std::ofstream(temp) << "[org/gnome/desktop/interface]\ncolor-scheme='" << scheme << "'\n";
    ASSERT_EQ(rename(temp.c_str(), (folder + "/keyfile").c_str()), 0);
  }

  std::string last;  // the commonest colours of the last look at the window
};

TEST_F(ThemeTest, MainWindowTakesTheThemesColours) {
  struct Case {
    const char* env;
    const char* name;
    const char* variant;
  };
  for (const Case& c : {Case{"Adwaita", "Adwaita", nullptr}, Case{"Adwaita:dark", "Adwaita", "dark"},
                        Case{"HighContrast", "HighContrast", nullptr}}) {
    SCOPED_TRACE(c.env);
    ThemeSample theme(c.name, c.variant);
    const Rgb background = theme.WindowBackground();
    Rgb face, edge;
    theme.Button(&face, &edge);
    setenv("GTK_THEME", c.env, 1);
    Start();
    const std::string window = FindWindow(kTitle, 60000);
    ASSERT_FALSE(window.empty());
    int share = 0;
    EXPECT_TRUE(WaitForBackground(window, background, &share))
        << "the theme's background " << Text(background) << " on " << share << "%; seen " << last;
    const std::map<uint32_t, int> counts = Histogram(window);
    // The toolbar's and the panels' buttons: their faces and their frames.
    EXPECT_GT(CountNear(counts, face, 2), 400) << "button face " << Text(face);
    EXPECT_GT(CountNear(counts, edge, 6), 60) << "button edge " << Text(edge);
    for (pid_t pid : started) kill(pid, SIGTERM);
    for (pid_t pid : started) waitpid(pid, nullptr, 0);
    started.clear();
  }
}

// Without a window manager GTK counts every window as focused and draws none in its backdrop
// look, whoever holds the keyboard; the program's windows look the same way.
TEST_F(ThemeTest, ActiveLookWhenNoWindowManagerReportsFocus) {
  ThemeSample theme("Adwaita", nullptr);
  Rgb face, edge, backdropFace, backdropEdge;
  theme.Button(&face, &edge);
  theme.Button(&backdropFace, &backdropEdge, "button.text-button", GTK_STATE_FLAG_BACKDROP);
  ASSERT_FALSE(face.Near(backdropFace, 2)) << Text(face);
  setenv("GTK_THEME", "Adwaita", 1);
  Start();
  const std::string window = FindWindow(kTitle, 60000);
  ASSERT_FALSE(window.empty());
  int share = 0;
  ASSERT_TRUE(WaitForBackground(window, theme.WindowBackground(), &share)) << share << "%";
  struct Case {
    const char* what;
    Window focus;
  };
  int active = 0;  // button-face pixels while the window holds the keyboard
  for (const Case& c : {Case{"the window holds the keyboard", Window(std::stoul(window))},
                        Case{"the keyboard went to the root window", PointerRoot},
                        Case{"nothing holds the keyboard", None}}) {
    SCOPED_TRACE(c.what);
    XSetInputFocus(display, c.focus, RevertToNone, CurrentTime);
    XSync(display, False);
    // The look must stay: give a wrong repaint time to arrive before looking.
    usleep(1500000);
    const std::map<uint32_t, int> counts = Histogram(window);
    const int faces = CountNear(counts, face, 2);
    if (!active) active = faces;
    EXPECT_GT(faces, 400) << "button face " << Text(face) << "; seen " << Commonest(counts);
    // The backdrop look draws the buttons flat, in the window's own colour.
    EXPECT_GE(faces, active * 9 / 10) << "button faces: " << faces << ", " << active << " when active";
  }
}

TEST_F(ThemeTest, ColourSchemeChangeRepaintsWhileRunning) {
  ThemeSample lightTheme("Adwaita", nullptr), darkTheme("Adwaita", "dark");
  const Rgb light = lightTheme.WindowBackground();
  const Rgb dark = darkTheme.WindowBackground();
  ASSERT_FALSE(light.Near(dark, 10));
  // A listed, selected picture: the preview shows it and Convert is enabled.
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
  cairo_t* cr = cairo_create(picture);
  cairo_set_source_rgb(cr, 0.8, 0.3, 0.1);
  cairo_paint(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(picture, dir.file("a.png").c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(picture);
  WriteColorScheme("default");
  Start({"-Add", dir.file("a.png"), "-SelectAll"});
  const std::string window = FindWindow(std::string(kTitle) + " - a.png", 60000);
  ASSERT_FALSE(window.empty());
  int share = 0;
  ASSERT_TRUE(WaitForBackground(window, light, &share)) << share << "%";
  // What the light theme leaves where a part keeps the colours it was made with: the format
  // grid's white and the toolbar pictures' dark ink.
  const Rgb lightView = lightTheme.ViewBackground(), lightText = lightTheme.WindowText();
  const int whiteBefore = CountNear(Histogram(window), lightView, 1);
  const int inkBefore = CountNear(Histogram(window), lightText, 3);
  WriteColorScheme("prefer-dark");
  EXPECT_TRUE(WaitForBackground(window, dark, &share)) << "after prefer-dark: " << share << "%";
  usleep(500000);
  const std::map<uint32_t, int> counts = Histogram(window);
  Rgb face, edge;
  darkTheme.Button(&face, &edge);
  EXPECT_GT(CountNear(counts, face, 2), 400) << "button face " << Text(face);
  darkTheme.Button(&face, &edge, "button.text-button.suggested-action");
  EXPECT_GT(CountNear(counts, face, 3), 1500) << "Convert's face " << Text(face);
  EXPECT_GT(CountNear(counts, darkTheme.ViewBackground(), 1), 20000) << "the dark view";
  EXPECT_LT(CountNear(counts, lightView, 1), whiteBefore / 4)
      << "light view left over: " << whiteBefore << " before";
  EXPECT_LT(CountNear(counts, lightText, 3), inkBefore / 4)
      << "light ink left over: " << inkBefore << " before";
  WriteColorScheme("prefer-light");
  EXPECT_TRUE(WaitForBackground(window, light, &share)) << "after prefer-light: " << share << "%";
  EXPECT_LT(CountNear(Histogram(window), dark, 2), 1000) << "dark left over";
}

}  // namespace
