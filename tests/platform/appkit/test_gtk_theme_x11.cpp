// The GTK theme's painter draws a part again from what it drew before only when nothing that shows
// differs: another state, size or scale, a place between device pixels, or the other variant of the
// theme draws afresh, and a part drawn again looks exactly as the first time. File-type icons come
// from the desktop's icon theme in force, through what it inherits. Text weights are the theme's;
// list headers draw their titles in it. A pop-up is framed on both ends.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKOutlineView.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKThemeIcons.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

namespace {

// The part drawn over a mid grey at (x, y) of a surface of the scale; the surface's bytes.
std::string Draw(AKThemePainter* painter, AKThemePart part, unsigned state, double x, double y,
                 double w, double h, double scale = 1) {
  const int side = int(std::ceil(120 * scale));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  painter->DrawPart(cr, part, AKRect(x, y, w, h), state);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::string bytes(reinterpret_cast<const char*>(cairo_image_surface_get_data(s)),
                    size_t(cairo_image_surface_get_stride(s)) * size_t(side));
  cairo_surface_destroy(s);
  return bytes;
}

class GtkThemePainter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default theme, whose dark variant follows the preference.
    unsetenv("GTK_THEME");
    if (!xdisplay::EnsureDisplay() || !gtk_init_check(nullptr, nullptr))
      GTEST_SKIP() << "no display for GTK";
    painter = AKInstallGtkTheme();
    ASSERT_NE(painter, nullptr);
    AKGtkThemeSetPreferDark(false);
  }
  AKThemePainter* painter = nullptr;
};

// GTK parses its theme's style sheet when its settings are first made. Installing the painter and
// asking for a variant make none; the first question makes them, in the variant asked for, and
// the first font made reads the desktop's font with them. Checked in a process of its own: the
// tests of a process share one GTK.
// Runs this test program's tests matching the filter in a process of its own with the environment
// changed (a null value unsets); its output, or empty when it failed.
// The test's own server ends with its last client: this process holds the display open between
// its children.
std::string RunChild(const char* filter, std::initializer_list<std::pair<const char*, const char*>> changes) {
  EXPECT_TRUE(gtk_init_check(nullptr, nullptr));
  std::string self(4096, '\0');
  self.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size()))));
  std::string filterArg = std::string("--gtest_filter=") + filter;
  char* argv[] = {self.data(), filterArg.data(), nullptr};
  gchar** env = g_get_environ();
  for (const auto& [name, value] : changes)
    env = value ? g_environ_setenv(env, name, value, TRUE) : g_environ_unsetenv(env, name);
  gchar* out = nullptr;
  gint status = -1;
  const bool ran = g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr, &status, nullptr);
  g_strfreev(env);
  std::string said = out ? out : "";
  g_free(out);
  EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr)) << said;
  EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
  return said;
}

TEST(GtkThemeLoading, TheThemeIsReadAtThePaintersFirstQuestion) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no display for GTK";
  RunChild("GtkThemeLoadingChild.ReadsTheThemeAtTheFirstQuestion",
           {{"QV_THEME_LOADING_CHILD", "1"}, {"GTK_THEME", nullptr}});
}

// Whether the theme is dark is asked by every window and control made, a hidden one too. The
// painter answers it without reading the theme where GTK's own themes make the answer exact, and
// reads the theme where a settings file, a user style sheet or a theme on disk may change it; the
// answer is the read theme's either way.
TEST(GtkThemeLoading, DarkIsAnsweredWithoutReadingTheThemeOnlyWhereExact) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no display for GTK";
  struct Case {
    const char* theme;  // GTK_THEME, null unset
    const char* ask;    // the variant asked for: "dark", "light" or null
    const char* settings;  // the user's gtk-3.0/settings.ini, null none
    const char* css;       // the user's gtk-3.0/gtk.css, null none
    bool dark, read;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, false, false},
      {nullptr, "dark", nullptr, nullptr, true, false},
      {nullptr, "light", nullptr, nullptr, false, false},
      {"Adwaita:dark", nullptr, nullptr, nullptr, true, false},
      {"Adwaita", "dark", nullptr, nullptr, false, false},  // GTK_THEME without a variant is fixed
      {"HighContrast", nullptr, nullptr, nullptr, false, false},
      {"HighContrastInverse", nullptr, nullptr, nullptr, true, false},
      {"NoSuchTheme", nullptr, nullptr, nullptr, false, true},
      {nullptr, nullptr, "[Settings]\ngtk-application-prefer-dark-theme=1\n", nullptr, true, true},
      {"Adwaita", nullptr, nullptr, "window.background { background-color: #101010; }\n", true, true},
  };
  for (const Case& c : cases) {
    qvtest::TempDir config;
    const std::string gtk = config.file("gtk-3.0");
    ASSERT_EQ(g_mkdir_with_parents(gtk.c_str(), 0700), 0);
    if (c.settings) {
      ASSERT_TRUE(qvtest::WriteFile(gtk + "/settings.ini", c.settings));
    }
    if (c.css) {
      ASSERT_TRUE(qvtest::WriteFile(gtk + "/gtk.css", c.css));
    }
    const std::string said = RunChild("GtkThemeLoadingChild.AnswersDarkThenReadsTheTheme",
                                      {{"QV_THEME_DARK_CHILD", "1"}, {"QV_THEME_ASK", c.ask},
                                       {"GTK_THEME", c.theme}, {"XDG_CONFIG_HOME", config.path().c_str()}});
    SCOPED_TRACE(std::string(c.theme ? c.theme : "(no GTK_THEME)") + " " + (c.ask ? c.ask : "") +
                 (c.settings ? " settings" : "") + (c.css ? " css" : ""));
    const std::string expected = std::string("dark before reading ") + (c.dark ? "1" : "0") + ", read " +
                                 (c.read ? "1" : "0") + ", dark once read " + (c.dark ? "1" : "0");
    EXPECT_NE(said.find(expected), std::string::npos) << said;
  }
}

TEST(GtkThemeLoadingChild, ReadsTheThemeAtTheFirstQuestion) {
  if (!getenv("QV_THEME_LOADING_CHILD")) GTEST_SKIP() << "run by GtkThemeLoading";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  AKThemePainter* painter = AKInstallGtkTheme();
  ASSERT_NE(painter, nullptr);
  AKGtkThemeSetPreferDark(true);
  // A class comes into being with its first object: GTK's settings and the theme's style sheet.
  auto made = [](const char* type) {
    const GType t = g_type_from_name(type);
    return t != 0 && g_type_class_peek(t) != nullptr;
  };
  EXPECT_FALSE(made("GtkSettings"));
  EXPECT_FALSE(made("GtkCssProvider"));
  EXPECT_TRUE(painter->GetColors().dark);
  EXPECT_TRUE(made("GtkSettings"));
  EXPECT_TRUE(made("GtkCssProvider"));
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-font-name", &name, nullptr);
  EXPECT_TRUE(dark);
  ASSERT_NE(name, nullptr);
  PangoFontDescription* d = pango_font_description_from_string(name);
  ASSERT_NE(AKGetThemeFontFamily(), nullptr);
  EXPECT_STREQ(AKGetThemeFontFamily(), pango_font_description_get_family(d));
  pango_font_description_free(d);
  g_free(name);
  AKGtkThemeSetPreferDark(false);
  EXPECT_FALSE(painter->GetColors().dark);
}

TEST(GtkThemeLoadingChild, AnswersDarkThenReadsTheTheme) {
  if (!getenv("QV_THEME_DARK_CHILD")) GTEST_SKIP() << "run by GtkThemeLoading";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  AKThemePainter* painter = AKInstallGtkTheme();
  ASSERT_NE(painter, nullptr);
  if (const char* ask = getenv("QV_THEME_ASK")) AKGtkThemeSetPreferDark(std::strcmp(ask, "dark") == 0);
  const bool before = painter->IsDark();
  const GType settings = g_type_from_name("GtkSettings");
  const bool read = settings != 0 && g_type_class_peek(settings) != nullptr;
  const bool after = painter->GetColors().dark;
  std::printf("dark before reading %d, read %d, dark once read %d\n", before, read, after);
}

TEST_F(GtkThemePainter, APartDrawnAgainLooksTheSameAndEveryDifferenceDrawsAfresh) {
  struct Case {
    const char* name;
    AKThemePart part;
    unsigned state;
    double x, y, w, h, scale;
  };
  const Case base{"button", AKThemePart::kButton, 0, 10, 10, 80, 30, 1};
  const std::string first = Draw(painter, base.part, base.state, base.x, base.y, base.w, base.h);
  EXPECT_TRUE(Draw(painter, base.part, base.state, base.x, base.y, base.w, base.h) == first);
  const Case others[] = {
      {"hover", AKThemePart::kButton, kAKThemeHover, 10, 10, 80, 30, 1},
      {"pressed", AKThemePart::kButton, kAKThemePressed, 10, 10, 80, 30, 1},
      {"disabled", AKThemePart::kButton, kAKThemeDisabled, 10, 10, 80, 30, 1},
      {"wider", AKThemePart::kButton, 0, 10, 10, 90, 30, 1},
      {"default button", AKThemePart::kSuggestedButton, 0, 10, 10, 80, 30, 1},
      {"checked box", AKThemePart::kCheck, kAKThemeChecked, 10, 10, 80, 30, 1},
  };
  for (const Case& c : others) {
    const std::string once = Draw(painter, c.part, c.state, c.x, c.y, c.w, c.h, c.scale);
    EXPECT_TRUE(once != first) << c.name;
    EXPECT_TRUE(Draw(painter, c.part, c.state, c.x, c.y, c.w, c.h, c.scale) == once) << c.name;
  }
  // Elsewhere on whole pixels: the same picture moved (with what it draws round its box).
  const std::string moved = Draw(painter, base.part, 0, 20, 15, 80, 30);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, 120);
  for (int y = 2; y < 48; ++y) {
    ASSERT_EQ(std::memcmp(first.data() + y * stride + 4 * 2, moved.data() + (y + 5) * stride + 4 * 12, 4 * 96), 0)
        << "row " << y;
  }
  // At scale 2 the part is drawn at twice the pixels, sharp, not the scale-1 picture enlarged.
  const std::string two = Draw(painter, base.part, 0, 10, 10, 80, 30, 2);
  EXPECT_TRUE(Draw(painter, base.part, 0, 10, 10, 80, 30, 2) == two);
  // The other variant of the theme draws in its own colours.
  AKGtkThemeSetPreferDark(true);
  const std::string dark = Draw(painter, base.part, 0, 10, 10, 80, 30);
  AKGtkThemeSetPreferDark(false);
  EXPECT_TRUE(dark != first);
  EXPECT_TRUE(Draw(painter, base.part, 0, 10, 10, 80, 30) == first);
}

// The centre pixel of an icon (premultiplied 0xAARRGGBB), 0 when there is none.
uint32_t Centre(cairo_surface_t* s) {
  if (!s) return 0;
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const uint32_t p = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                         h / 2 * cairo_image_surface_get_stride(s) + 4 * (w / 2));
  cairo_surface_destroy(s);
  return p;
}

// The box of the pixels where two drawings of a 120-pixel square differ: width and height.
void ChangedBox(const std::string& drawn, const std::string& grey, int* width, int* height) {
  int left = 120, top = 120, right = -1, bottom = -1;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 120; ++x) {
      const size_t at = size_t(y) * 120 * 4 + size_t(x) * 4;
      if (std::memcmp(drawn.data() + at, grey.data() + at, 4) == 0) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  *width = right - left + 1;
  *height = bottom - top + 1;
}

// GTK's own drawing of the node at its smallest size in the middle of the grey square.
std::string DrawnByGtk(std::initializer_list<const char*> nodes, void (*mark)(GtkStyleContext*, cairo_t*, double, double, double, double)) {
  int w = 0, h = 0;
  gtktheme::DrawnMinimumSize(nodes, &w, &h);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 120);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  GtkStyleContext* context = gtktheme::NodeContext(nodes);
  const double x = std::round(60 - w / 2.0), y = std::round(60 - h / 2.0);
  gtk_render_background(context, cr, x, y, w, h);
  gtk_render_frame(context, cr, x, y, w, h);
  if (mark) mark(context, cr, x, y, w, h);
  g_object_unref(context);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::string bytes(reinterpret_cast<const char*>(cairo_image_surface_get_data(s)), size_t(120 * 120 * 4));
  cairo_surface_destroy(s);
  return bytes;
}

// A mark or knob given more room than it needs is drawn at the theme's own size in the middle of
// it, as GTK draws it: a slider's knob is not blown up by the negative margin that lets it
// overhang its trough.
TEST_F(GtkThemePainter, MarksAndKnobsKeepTheThemesSizeInALargerPlace) {
  struct Case {
    const char* name;
    AKThemePart part;
    std::initializer_list<const char*> nodes;
    void (*mark)(GtkStyleContext*, cairo_t*, double, double, double, double);
  } cases[] = {
      {"slider knob", AKThemePart::kScaleSlider, {"window.background", "scale.horizontal", "contents", "trough", "slider"}, nullptr},
      {"check", AKThemePart::kCheck, {"window.background", "checkbutton", "check"}, gtk_render_check},
      {"radio", AKThemePart::kRadio, {"window.background", "radiobutton", "radio"}, gtk_render_option},
  };
  const std::string grey = Draw(painter, AKThemePart::kButton, 0, 0, 0, 0, 0);  // nothing drawn
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = 0, h = 0, gtkW = 0, gtkH = 0;
    ChangedBox(DrawnByGtk(c.nodes, c.mark), grey, &gtkW, &gtkH);
    ASSERT_GT(gtkW, 4) << "GTK drew nothing";
    ChangedBox(Draw(painter, c.part, 0, 30, 30, 60, 60), grey, &w, &h);
    EXPECT_NEAR(w, gtkW, 1);
    EXPECT_NEAR(h, gtkH, 1);
  }
}

// A part's least size is measured once per style: asked again it is the same, and a change of the
// style (here a rule of the user's over the theme's, then gone) is measured anew once the theme
// reloads, as it does on every change of the desktop's theme.
TEST_F(GtkThemePainter, LeastSizesFollowTheStyleAcrossReloads) {
  const AKSize button = painter->GetMinimumSize(AKThemePart::kButton);
  ASSERT_GT(button.height, 0);
  EXPECT_EQ(painter->GetMinimumSize(AKThemePart::kButton).height, button.height);
  GtkCssProvider* taller = gtk_css_provider_new();
  ASSERT_TRUE(gtk_css_provider_load_from_data(taller, "button { min-height: 60px; }", -1, nullptr));
  GdkScreen* screen = gdk_screen_get_default();
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(taller), GTK_STYLE_PROVIDER_PRIORITY_USER + 1);
  AKGtkThemeSetPreferDark(false);  // reloads the theme
  EXPECT_GE(painter->GetMinimumSize(AKThemePart::kButton).height, 60);
  gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(taller));
  g_object_unref(taller);
  AKGtkThemeSetPreferDark(false);
  EXPECT_EQ(painter->GetMinimumSize(AKThemePart::kButton).height, button.height);
}

// Text colours, label insets and font weights are kept between questions (a window's paint asks
// for them hundreds of times, all again at each change of focus): the answers are GTK's own in
// whatever order the states are asked, and a reload of the style reads them anew.
TEST_F(GtkThemePainter, KeptStyleAnswersAreGtksAndFollowTheStyleAcrossReloads) {
  const AKThemePart parts[] = {AKThemePart::kButton, AKThemePart::kPopUp, AKThemePart::kEntry,
                               AKThemePart::kSelectedRow, AKThemePart::kFlatButton};
  const unsigned states[] = {0, kAKThemeBackdrop, kAKThemeDisabled, kAKThemeSelected,
                             kAKThemePressed | kAKThemeBackdrop};
  const auto answers = [&](bool reversed) {
    std::vector<std::string> out;
    for (size_t i = 0; i < std::size(parts) * std::size(states); ++i) {
      const size_t k = reversed ? std::size(parts) * std::size(states) - 1 - i : i;
      const AKThemePart part = parts[k / std::size(states)];
      const AKColor c = painter->GetTextColor(part, states[k % std::size(states)]);
      const AKRect label = painter->GetLabelRect(part, AKRect(0, 0, 200, 40));
      char said[160];
      std::snprintf(said, sizeof said, "%d/%u: %.4f %.4f %.4f %.4f | %g %g %g %g | %d",
                    int(part), states[k % std::size(states)], c.red, c.green, c.blue, c.alpha,
                    label.MinX(), label.MinY(), label.Width(), label.Height(), painter->GetFontWeight(part));
      out.push_back(said);
    }
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> forward = answers(false);
  AKGtkThemeSetPreferDark(false);  // reloads the theme
  EXPECT_EQ(answers(true), forward);
  // The backdrop look has colours of its own where the theme gives them.
  EXPECT_NE(forward[1], forward[0]);

  GtkCssProvider* other = gtk_css_provider_new();
  ASSERT_TRUE(gtk_css_provider_load_from_data(
      other, "button { color: rgb(10, 200, 30); padding: 9px 13px; font-weight: 900; }", -1, nullptr));
  GdkScreen* screen = gdk_screen_get_default();
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(other), GTK_STYLE_PROVIDER_PRIORITY_USER + 1);
  AKGtkThemeSetPreferDark(false);
  const AKColor green = painter->GetTextColor(AKThemePart::kButton, 0);
  EXPECT_NEAR(green.green, 200 / 255.0, 1e-3);
  EXPECT_NEAR(green.red, 10 / 255.0, 1e-3);
  const AKRect padded = painter->GetLabelRect(AKThemePart::kButton, AKRect(0, 0, 200, 40));
  EXPECT_GE(padded.MinX(), 13);
  EXPECT_EQ(painter->GetFontWeight(AKThemePart::kButton), 900);
  gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(other));
  g_object_unref(other);
  AKGtkThemeSetPreferDark(false);
  EXPECT_EQ(answers(false), forward);
}

// A pop-up is a combo box's only button: framed and rounded alike on both ends, as GTK draws it,
// not cut open on the right like a button joined to a neighbour.
TEST_F(GtkThemePainter, APopUpIsFramedAndRoundedAlikeOnBothEnds) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    AKGtkThemeSetPreferDark(dark);
    const std::string drawn = Draw(painter, AKThemePart::kPopUp, 0, 10, 40, 100, 34);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, 120);
    auto pixel = [&](int x, int y) {
      uint32_t p;
      std::memcpy(&p, drawn.data() + y * stride + 4 * x, 4);
      return p & 0xFFFFFF;
    };
    ASSERT_FALSE(gtktheme::Near(pixel(10, 57), pixel(60, 57), 8)) << "no frame drawn on the left";
    for (int y = 40; y < 74; ++y) {
      for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(gtktheme::Near(pixel(10 + i, y), pixel(109 - i, y), 2))
            << "column " << i << " row " << y << std::hex << " " << pixel(10 + i, y) << " " << pixel(109 - i, y);
      }
    }
  }
  AKGtkThemeSetPreferDark(false);
}

// A pop-up menu's window is opaque: the menu's frame runs along its edges, as GTK's own menus
// draw without a compositor, not inside the margin the theme keeps for a shadow; a lit item fills
// the menu inside that frame.
TEST_F(GtkThemePainter, AMenuIsFramedAtItsEdgesAndALitItemStaysInsideTheFrame) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    AKGtkThemeSetPreferDark(dark);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, 120);
    auto pixel = [&](const std::string& drawn, int x, int y) {
      uint32_t p;
      std::memcpy(&p, drawn.data() + y * stride + 4 * x, 4);
      return p & 0xFFFFFF;
    };
    const std::string menu = Draw(painter, AKThemePart::kMenu, 0, 10, 10, 100, 100);
    for (const auto& [x, y, wx, wy] :
         {std::array{10, 60, 0, 50}, std::array{109, 60, 99, 50}, std::array{60, 10, 50, 0},
          std::array{60, 109, 50, 99}, std::array{60, 60, 50, 50}}) {
      const uint32_t wanted =
          gtktheme::DrawnPixel({"menu"}, GTK_STATE_FLAG_NORMAL, 100, 100, wx, wy, 0x808080);
      EXPECT_TRUE(gtktheme::Near(pixel(menu, x, y), wanted, 2))
          << x << "," << y << std::hex << " " << pixel(menu, x, y) << " " << wanted;
    }
    const std::string item = Draw(painter, AKThemePart::kMenuItem, kAKThemeHover, 10, 40, 100, 24);
    EXPECT_TRUE(gtktheme::Near(pixel(item, 10, 52), 0x808080, 2))
        << std::hex << pixel(item, 10, 52);
    EXPECT_TRUE(gtktheme::Near(pixel(item, 109, 52), 0x808080, 2))
        << std::hex << pixel(item, 109, 52);
    const uint32_t lit =
        gtktheme::Background({"menu", "menuitem"}, nullptr, GTK_STATE_FLAG_PRELIGHT);
    EXPECT_TRUE(gtktheme::Near(pixel(item, 60, 52), lit, 2))
        << std::hex << pixel(item, 60, 52) << " " << lit;
  }
  AKGtkThemeSetPreferDark(false);
}

// A window's menu bar is GTK's menu bar in every theme, light and dark (was a grey band of its
// own with a blue title): its ground, its lit title and the titles' colours are the theme's.
TEST_F(GtkThemePainter, AMenuBarIsGtksMenuBarAndItsOpenTitleItsLitItem) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, 120);
  auto pixel = [&](const std::string& drawn, int x, int y) {
    uint32_t p;
    std::memcpy(&p, drawn.data() + y * stride + 4 * x, 4);
    return p & 0xFFFFFF;
  };
  auto packed = [](const AKColor& c) {
    auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
  };
  for (const char* theme : {"Adwaita", "HighContrast"}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << theme << (dark ? " dark" : " light"));
      g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme, nullptr);
      AKGtkThemeSetPreferDark(dark);
      // The bar itself, drawn as its window draws it, over a mid grey.
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 120);
      cairo_t* cr = cairo_create(s);
      cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
      cairo_paint(cr);
      {
        AKRef<AKMenuBarView> bar = AKMake<AKMenuBarView>(AKRect(0, 0, 120, 26));
        AKGraphicsContext context(cr, true, 1);
        bar->DrawRect(context, bar->GetBounds());
      }
      cairo_destroy(cr);
      cairo_surface_flush(s);
      const std::string drawn(reinterpret_cast<const char*>(cairo_image_surface_get_data(s)), size_t(stride) * 120);
      cairo_surface_destroy(s);
      for (const auto& [x, y] : {std::pair{60, 2}, std::pair{60, 13}, std::pair{60, 25}}) {
        const uint32_t wanted = gtktheme::DrawnPixel({"menubar"}, GTK_STATE_FLAG_NORMAL, 120, 26, x, y, 0x808080);
        EXPECT_TRUE(gtktheme::Near(pixel(drawn, x, y), wanted, 2))
            << x << "," << y << std::hex << " " << pixel(drawn, x, y) << " " << wanted;
      }
      // The open title: the theme's lit menu bar item, in its colours.
      const std::string lit = Draw(painter, AKThemePart::kMenuBarItem, kAKThemeHover, 10, 40, 60, 26);
      for (const auto& [x, y] : {std::pair{1, 1}, std::pair{30, 0}, std::pair{30, 25}, std::pair{59, 24}}) {
        const uint32_t wanted =
            gtktheme::DrawnPixel({"menubar", "menuitem"}, GTK_STATE_FLAG_PRELIGHT, 60, 26, x, y, 0x808080);
        EXPECT_TRUE(gtktheme::Near(pixel(lit, 10 + x, 40 + y), wanted, 2))
            << x << "," << y << std::hex << " " << pixel(lit, 10 + x, 40 + y) << " " << wanted;
      }
      for (const auto& [state, flags] : {std::pair{0u, GTK_STATE_FLAG_NORMAL},
                                         std::pair{kAKThemeHover, GTK_STATE_FLAG_PRELIGHT},
                                         std::pair{kAKThemeDisabled, GTK_STATE_FLAG_INSENSITIVE}}) {
        EXPECT_TRUE(gtktheme::Near(packed(painter->GetTextColor(AKThemePart::kMenuBarItem, state)),
                                   gtktheme::Foreground({"window.background", "menubar", "menuitem"}, nullptr, flags), 2))
            << state;
      }
    }
  }
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
  AKGtkThemeSetPreferDark(false);
}

// A menu bar's mnemonics are underlined only while Alt is held, as GTK's menu bar shows them: the
// bar drawn with a mnemonic is the bar drawn without one until the key goes down, and again after
// the key goes up; the key reaches the bar through its window's key events.
TEST_F(GtkThemePainter, AMenuBarUnderlinesItsMnemonicsOnlyWhileAltIsHeld) {
  auto drawBar = [](int mnemonic) {
    AKRef<AKMenu> top = AKMake<AKMenu>();
    AKRef<AKMenuItem> file = AKMake<AKMenuItem>("File");
    file->SetSubmenu(AKMake<AKMenu>("File").Get());
    file->SetMnemonicIndex(mnemonic);
    top->AddItem(file.Get());
    AKRef<AKMenuBarView> bar = AKMake<AKMenuBarView>(AKRect(0, 0, 120, 26));
    bar->SetMenu(top.Get());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 26);
    cairo_t* cr = cairo_create(s);
    {
      AKGraphicsContext context(cr, true, 1);
      bar->DrawRect(context, bar->GetBounds());
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const std::string drawn(reinterpret_cast<const char*>(cairo_image_surface_get_data(s)),
                            size_t(cairo_image_surface_get_stride(s)) * 26);
    cairo_surface_destroy(s);
    return drawn;
  };
  for (const char* theme : {"Adwaita", "HighContrast"}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << theme << (dark ? " dark" : " light"));
      g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme, nullptr);
      AKGtkThemeSetPreferDark(dark);
      const std::string plain = drawBar(-1);
      EXPECT_EQ(drawBar(0), plain) << "underlined with Alt up";
      // Alt down and up, as the window gets them.
      AKRef<AKWindow> window = AKMake<AKWindow>(AKRect(0, 0, 200, 100), kAKWindowStyleTitled);
      for (bool held : {true, false}) {
        window->SendEvent(AKMakeKeyEvent(kAKEventFlagsChanged, window.Get(), kAKKeyOption, "", "",
                                         held ? uint64_t(kAKEventModifierOption) : 0, false)
                              .Get());
        EXPECT_EQ(AKIsMnemonicKeyHeld(), held);
        if (held) EXPECT_NE(drawBar(0), plain) << "not underlined with Alt down";
        else EXPECT_EQ(drawBar(0), plain) << "underlined after Alt went up";
      }
      window->Close();
    }
  }
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
  AKGtkThemeSetPreferDark(false);
}

// The natural heights GTK gives a menu of its own of three items, a separator after the first,
// and one of its items: items of a label each, or of a text cell each (a combo box's menu).
struct GtkMenuHeights {
  int menu, item;
};
GtkMenuHeights MeasureGtkMenu(bool cells) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  GtkWidget* first = nullptr;
  for (const char* title : {"One", "Two", "Three"}) {
    GtkWidget* item = cells ? gtk_menu_item_new() : gtk_menu_item_new_with_label(title);
    if (cells) gtk_container_add(GTK_CONTAINER(item), gtk_cell_view_new_with_text(title));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    if (!first) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    if (!first) first = item;
  }
  gtk_widget_show_all(menu);  // a hidden widget asks for no room; a menu's shows its items only
  gtk_widget_show(menu);
  GtkMenuHeights heights{};
  gtk_widget_get_preferred_height(menu, nullptr, &heights.menu);
  gtk_widget_get_preferred_height(first, nullptr, &heights.item);
  gtk_widget_destroy(menu);
  g_object_unref(menu);
  return heights;
}

// A menu's rows stand as GTK's menu items do in every theme, light and dark (were 22 points in
// all, separators 11): an item is the theme's menu item round a line of the menu's font, the first
// inside the menu's padding, a separator the theme's; a pop-up list's rows are as tall as a combo
// box's menu items, text cells each.
TEST_F(GtkThemePainter, MenuRowsAreGtksMenuItemsAndAPopUpListsItsComboItems) {
  for (const char* theme : {"Adwaita", "HighContrast"}) {
    for (bool dark : {false, true}) {
      g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme, nullptr);
      AKGtkThemeSetPreferDark(dark);
      for (bool list : {false, true}) {
        SCOPED_TRACE(testing::Message() << theme << (dark ? " dark" : " light") << (list ? " list" : " menu"));
        AKRef<AKMenu> menu = AKMake<AKMenu>();
        for (const char* title : {"One", "Two", "Three"}) {
          menu->AddItem(AKMake<AKMenuItem>(title).Get());
          if (menu->GetNumberOfItems() == 1) menu->AddItem(AKMenuItem::Separator().Get());
        }
        if (list) menu->SetRowPadding(kAKListCellPadding);
        const GtkMenuHeights gtk = MeasureGtkMenu(list);
        EXPECT_EQ(menu->ItemHeight(), gtk.item);
        EXPECT_EQ(menu->GetSize().height, gtk.menu);
      }
    }
  }
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
  AKGtkThemeSetPreferDark(false);
}

// Where GTK's own menu, popped up on the display, puts its first item's label: points from the
// menu's left edge. A combo box's menu keeps no room for toggles; a menu with a check item does.
double GtkMenuLabelInset(bool withCheck) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_size_request(window, 100, 100);
  gtk_widget_show_all(window);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_reserve_toggle_size(GTK_MENU(menu), false);
  GtkWidget* first = gtk_menu_item_new_with_label("One");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), first);
  if (withCheck) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_check_menu_item_new_with_label("Two"));
  gtk_widget_show_all(menu);
  while (gtk_events_pending()) gtk_main_iteration();
  const GdkRectangle at = {10, 10, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(window), &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  int x = -1, y = -1;
  for (int i = 0; i < 200 && !gtk_widget_get_mapped(gtk_bin_get_child(GTK_BIN(first))); ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(5000);
  }
  gtk_widget_translate_coordinates(gtk_bin_get_child(GTK_BIN(first)), menu, 0, 0, &x, &y);
  gtk_menu_popdown(GTK_MENU(menu));
  gtk_widget_destroy(menu);
  gtk_widget_destroy(window);
  while (gtk_events_pending()) gtk_main_iteration();
  return x;
}

// A menu's titles stand where GTK's menu puts its labels: no room for marks in a menu without one
// (they stood 24 points in), room before them when an item shows a mark; light, dark, HighContrast.
TEST_F(GtkThemePainter, MenuTitlesLeaveRoomForMarksOnlyWhenAnItemShowsOne) {
  for (const char* theme : {"Adwaita", "HighContrast"}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << theme << (dark ? " dark" : " light"));
      g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme, nullptr);
      AKGtkThemeSetPreferDark(dark);
      AKRef<AKMenu> menu = AKMake<AKMenu>();
      for (const char* title : {"One", "Two"}) menu->AddItem(AKMake<AKMenuItem>(title).Get());
      const double gtkPlain = GtkMenuLabelInset(false), gtkChecked = GtkMenuLabelInset(true);
      ASSERT_GE(gtkPlain, 0);
      ASSERT_GT(gtkChecked, gtkPlain + 12) << "GTK keeps no room for its check";
      EXPECT_NEAR(menu->TitleInset(), gtkPlain, 1);
      menu->GetItemAtIndex(1)->SetState(1);
      EXPECT_GE(menu->TitleInset(), gtkPlain + 12) << "no room for the mark";
    }
  }
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
  AKGtkThemeSetPreferDark(false);
}

TEST_F(GtkThemePainter, FileTypeIconsComeFromTheIconThemeInForce) {
  // An icon theme of the test's own with one type's icon (a red square), over the default ones.
  qvtest::TempDir dir;
  const std::string theme = dir.file("QvTypes");
  ASSERT_EQ(g_mkdir_with_parents((theme + "/48x48/mimetypes").c_str(), 0700), 0);
  ASSERT_TRUE(g_file_set_contents((theme + "/index.theme").c_str(),
                                  "[Icon Theme]\nName=QvTypes\nInherits=Adwaita,hicolor\nDirectories=48x48/mimetypes\n"
                                  "[48x48/mimetypes]\nSize=48\nType=Fixed\n",
                                  -1, nullptr));
  cairo_surface_t* red = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
  cairo_t* cr = cairo_create(red);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(red, (theme + "/48x48/mimetypes/image-png.png").c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(red);
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir.path().c_str());
  GtkSettings* settings = gtk_settings_get_default();
  gchar* before = nullptr;
  g_object_get(settings, "gtk-icon-theme-name", &before, nullptr);
  g_object_set(settings, "gtk-icon-theme-name", "QvTypes", nullptr);
  const char* png[] = {"image-png", "image-x-generic", nullptr};
  const char* jpeg[] = {"image-jpeg", "image-x-generic", nullptr};
  const char* unknown[] = {"application-x-qv-none", nullptr};
  EXPECT_EQ(Centre(AKChooseColourThemeIcon(png, 48)), 0xFFFF0000u);
  // A type the theme lacks: the generic picture it inherits, not the red one.
  const uint32_t generic = Centre(AKChooseColourThemeIcon(jpeg, 48));
  EXPECT_NE(generic, 0u);
  EXPECT_NE(generic, 0xFFFF0000u);
  EXPECT_EQ(Centre(AKChooseColourThemeIcon(unknown, 48)), 0u);
  g_object_set(settings, "gtk-icon-theme-name", before, nullptr);
  g_free(before);
  // Back on the default theme the type's own icon is gone.
  EXPECT_NE(Centre(AKChooseColourThemeIcon(png, 48)), 0xFFFF0000u);
}

TEST_F(GtkThemePainter, TextWeightsAreTheThemesAndListHeadersDrawInIt) {
  struct Case {
    AKThemePart part;
    std::initializer_list<const char*> nodes;
  } cases[] = {
      {AKThemePart::kHeader, {"window.background", "treeview.view", "header", "button"}},
      {AKThemePart::kButton, {"window.background", "button.text-button"}},
  };
  for (const Case& c : cases) {
    GtkStyleContext* context = gtktheme::NodeContext(c.nodes);
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    gtk_style_context_get(context, GTK_STATE_FLAG_NORMAL, "font-weight", &weight, nullptr);
    g_object_unref(context);
    EXPECT_EQ(painter->GetFontWeight(c.part), int(weight)) << int(c.part);
  }
  ASSERT_GE(painter->GetFontWeight(AKThemePart::kHeader), 600) << "the theme's list headers are not bold";
  // A header cell's title in the regular font draws as in the bold one.
  auto render = [](bool bold) {
    auto cell = AKMake<AKTableHeaderCell>("Modified");
    cell->SetFont(cell->GetFont().WithBold(bold));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 28);
    cairo_t* cr = cairo_create(s);
    cell->Draw(cr, AKRect(0, 0, 160, 28), nullptr, 0);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::string bytes(reinterpret_cast<const char*>(cairo_image_surface_get_data(s)),
                      size_t(cairo_image_surface_get_stride(s)) * 28);
    cairo_surface_destroy(s);
    return bytes;
  };
  const std::string bold = render(true);
  EXPECT_TRUE(render(false) == bold);
  AKSetThemePainter(nullptr);
  const bool plainDiffers = render(false) != render(true);
  AKSetThemePainter(painter);
  EXPECT_TRUE(plainDiffers) << "without the theme the cell keeps its own font";
}

}  // namespace

namespace {

// The theme's icon drawn into a 24-point box at (8, 8) of a transparent 40-point square of the
// scale, in the state; the ink's box in device pixels and its darkest (lowest-alpha-weighted
// brightness) colour. False when the painter drew none.
struct IconInk {
  bool drawn = false;
  int left = 0, top = 0, width = 0, height = 0;
  int opaque = 0, partial = 0;  // fully covered and partly covered pixels
  double brightness = 0;         // of the covered pixels, 0..1
};
IconInk DrawIcon(AKThemePainter* painter, const char* name, double scale, unsigned state) {
  const int side = int(std::lround(40 * scale));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  IconInk ink;
  ink.drawn = painter->DrawIcon(cr, name, AKRect(8, 8, 24, 24), state);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  int right = -1, bottom = -1;
  ink.left = ink.top = side;
  double light = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x);
      const int alpha = int(p >> 24);
      if (alpha == 0) continue;
      ink.left = std::min(ink.left, x), right = std::max(right, x);
      ink.top = std::min(ink.top, y), bottom = std::max(bottom, y);
      (alpha == 255 ? ink.opaque : ink.partial) += 1;
      if (alpha == 255) light += ((p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff)) / (3 * 255.0);
    }
  }
  ink.width = right - ink.left + 1;
  ink.height = bottom - ink.top + 1;
  ink.brightness = ink.opaque ? light / ink.opaque : 0;
  cairo_surface_destroy(s);
  return ink;
}

// Symbolic icons come from the icon theme at the target's density: at scale 2 the ink is twice
// as wide and high in device pixels and as sharp (the share of fully covered pixels does not
// fall, as it would for an icon of scale 1 blown up), centred in the box at the theme's button
// icon size. A disabled icon is the theme's insensitive colour, one on a selected row the
// selected text's; a name the theme lacks draws nothing and says so.
TEST_F(GtkThemePainter, SymbolicIconsAreTheThemesAtTheTargetsDensity) {
  for (const char* name : {"go-up-symbolic", "window-close-symbolic", "zoom-in-symbolic"}) {
    SCOPED_TRACE(name);
    const IconInk one = DrawIcon(painter, name, 1, 0), two = DrawIcon(painter, name, 2, 0);
    ASSERT_TRUE(one.drawn && two.drawn);
    ASSERT_GT(one.width, 3);
    // Within the 16-point icon centred in the box (8..32 points: 12..28).
    EXPECT_GE(one.left, 12);
    EXPECT_GE(one.top, 12);
    EXPECT_LE(one.left + one.width, 28);
    EXPECT_LE(one.top + one.height, 28);
    EXPECT_NEAR(two.width, 2 * one.width, 2);
    EXPECT_NEAR(two.height, 2 * one.height, 2);
    const double sharpOne = double(one.opaque) / (one.opaque + one.partial);
    const double sharpTwo = double(two.opaque) / (two.opaque + two.partial);
    EXPECT_GE(sharpTwo, sharpOne - 0.05) << one.opaque << "/" << one.partial << " " << two.opaque << "/" << two.partial;
  }
  // Adwaita's light variant: dark icons, lighter when disabled, white on a selected row.
  const IconInk normal = DrawIcon(painter, "go-down-symbolic", 1, 0);
  const IconInk disabled = DrawIcon(painter, "go-down-symbolic", 1, kAKThemeDisabled);
  const IconInk selected = DrawIcon(painter, "go-down-symbolic", 1, kAKThemeSelected);
  EXPECT_LT(normal.brightness, 0.4);
  EXPECT_GT(disabled.brightness, normal.brightness + 0.1) << disabled.opaque << " " << normal.brightness;
  EXPECT_GT(selected.brightness, 0.9);
  const IconInk missing = DrawIcon(painter, "no-such-icon-of-any-theme-symbolic", 1, 0);
  EXPECT_FALSE(missing.drawn);
  EXPECT_EQ(missing.opaque + missing.partial, 0);
}

// A themed field's text keeps the theme entry's border and padding from each edge, as GTK's
// entries place theirs; a field too narrow for them keeps two thirds of its width for the text,
// and one without a theme keeps the model's own two-and-two points.
TEST_F(GtkThemePainter, FieldTextKeepsTheEntrysBorderAndPadding) {
  GtkStyleContext* entry = gtktheme::NodeContext({"window.background", "entry"});
  GtkBorder border, padding;
  gtk_style_context_get_border(entry, GTK_STATE_FLAG_NORMAL, &border);
  gtk_style_context_get_padding(entry, GTK_STATE_FLAG_NORMAL, &padding);
  g_object_unref(entry);
  const double left = border.left + padding.left, right = border.right + padding.right;
  ASSERT_GT(left, 4);
  auto field = AKMake<AKTextField>(AKRect(0, 0, 200, 30));
  field->SetBezeled(true);
  const AKRect wide = field->TitleRectForBounds(AKRect(0, 0, 200, 30));
  EXPECT_DOUBLE_EQ(wide.MinX(), left);
  EXPECT_DOUBLE_EQ(200 - wide.MaxX(), right);
  const AKRect narrow = field->TitleRectForBounds(AKRect(0, 0, 30, 30));
  EXPECT_GE(narrow.Width(), (30 - 4) * 2 / 3.0 - 0.01);
  AKSetThemePainter(nullptr);
  const AKRect plain = field->TitleRectForBounds(AKRect(0, 0, 200, 30));
  AKSetThemePainter(painter);
  EXPECT_DOUBLE_EQ(plain.MinX(), 4);
}

}  // namespace
