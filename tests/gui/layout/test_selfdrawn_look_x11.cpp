// The self-drawn controls beside the framework's own in one real window, light and dark: each
// self-drawn control takes the row and height of its framework twin, and both edits show their
// focus in turn; a self-drawn text view's scroll bar beside a framework text view's. With QV_SELFDRAWN_SHOTS set to a folder, each state is saved there for comparing
// font, baseline, heights and focus ring by eye (run again with GDK_SCALE=2 for scale 2).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/framework/LControlFlags.h"
#include "gui/framework/LDialog.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/layout/selfdrawn/LSelfDrawnComboBox.h"
#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"
#include "gui/layout/selfdrawn/LSelfDrawnImageButton.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextView.h"
#include "image/model/PixelFormats.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/gui/layout/SelfDrawnTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using sdtest::Message;

TEST(RealSelfDrawnLook, BesideTheFrameworkControlsLightAndDark) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  const char* shots = getenv("QV_SELFDRAWN_SHOTS");
  const std::string importTool = qvtest::FindTool("import");
  const char* scale = getenv("GDK_SCALE");
  for (bool dark : {false, true}) {
    SetDarkThemeEnabled(dark);
    LDialog dialog;
    dialog.darkTheme = dark;
    ASSERT_TRUE(dialog.CreateDialogWindow(640, 300, nullptr));
    const double k = dialog.GetBackingScaleFactor();
    // The window at the screen's corner, so that the whole of it is seen at scale 2 too.
    dialog.SetWindowRect(0, 0, int(640 * k), int(300 * k), false);
    // The framework's controls are made in points, the self-drawn ones are placed in pixels.
    const int x0 = 10, w = 240, x1 = int(280 * k);
    dialog.CreateEditAt(11, LTextInputFlags(), x0, 20, w);
    dialog.SetControlText(11, "Framework: Quick brown fox");
    dialog.CreateComboBoxAt(12, x0, 70, 160);
    dialog.AddComboBoxItem(12, "Framework combo");
    dialog.SetComboBoxText(12, "Framework combo");
    // The framework's drop-down list (a pop-up button), the look of a combo box one cannot type in.
    int cx, cy, cw, ch;
    dialog.GetControlRect(12, &cx, &cy, &cw, &ch);
    dialog.CreatePullDownAt(15, 175, 70, 90, int(std::lround(ch / k)));
    dialog.AddPullDownItem(15, "List");
    dialog.CreateCheckBoxAt(13, "Framework check box", x0, 120, w, 24);
    dialog.SetButtonCheck(13, true);
    dialog.CreateButtonAt(14, "Framework", LButtonFlags(), x0, 170, 120, 30);
    dialog.CreateUpDownAt(16, LTextInputFlags(), 140, 170, 100, 30);
    dialog.SetUpDownRange(16, -100, 100, 1);  // 0 in the middle: both buttons live
    // A stepper at the top of its range: its + insensitive.
    // (Each stepper's text takes the id after its own.)
    dialog.CreateUpDownAt(18, LTextInputFlags(), 140, 215, 100, 30);
    dialog.SetUpDownRange(18, 0, 42, 1);
    dialog.SetUpDownValue(18, 42);
    dialog.CreatePaintControl(5);
    dialog.MoveControl(5, x1 - int(10 * k), 0, int(360 * k), int(300 * k));
    LSelfDrawnRoot root(1);
    root.BindHost(&dialog, 5);
    root.focusRing = true;
    root.backColor = dark ? MakeGuiColor(75, 75, 75) : MakeGuiColor(236, 236, 236);
    // Each self-drawn control on its framework twin's row, at its height.
    auto twin = [&](int id, float width, float out[4]) {
      int x, y, cw, ch;
      dialog.GetControlRect(id, &x, &y, &cw, &ch);
      out[0] = float(10 * k), out[1] = float(y), out[2] = out[0] + width, out[3] = float(y + ch);
    };
    float b[4];
    twin(11, float(w * k), b);
    LSelfDrawnEdit* edit = CreateSelfDrawnEdit(&root, 21, b);
    edit->SetText("Self-drawn: Quick brown fox");
    twin(12, float(160 * k), b);
    LSelfDrawnComboBox* combo = CreateSelfDrawnComboBox(&root, 22, b);
    combo->AddItem("Self-drawn combo");
    twin(13, float(w * k), b);
    // The check box at its own height, centred on its twin's row as the framework centres its box.
    const float checkHeight = float(root.ScaleY(1.125f)), middle = (b[1] + b[3]) / 2;
    b[1] = std::round(middle - checkHeight / 2), b[3] = b[1] + checkHeight;
    LSelfDrawnCheckBox* check = CreateSelfDrawnCheckBox(&root, 23, b);
    check->SetText("Self-drawn check box");
    check->checked = true;
    twin(14, float(120 * k), b);
    LSelfDrawnButton* button = CreateSelfDrawnButton(&root, 24, b);
    // The stepper on the button's row beyond the close box, at its twin's size.
    int ux, uy, uw, uh;
    dialog.GetControlRect(16, &ux, &uy, &uw, &uh);
    const float spinBounds[4] = {float(250 * k), float(uy), float(250 * k) + float(uw), float(uy + uh)};
    LSelfDrawnIntSpinField* spin = CreateSelfDrawnIntSpinField(&root, 26, spinBounds);
    Message(spin, SDM_SetMinValue, uint64_t(uint32_t(-100)));
    Message(spin, SDM_SetMaxValue, 100);
    dialog.GetControlRect(18, &ux, &uy, &uw, &uh);
    const float topSpinBounds[4] = {float(250 * k), float(uy), float(250 * k) + float(uw), float(uy + uh)};
    LSelfDrawnIntSpinField* topSpin = CreateSelfDrawnIntSpinField(&root, 27, topSpinBounds);
    Message(topSpin, SDM_SetMinValue, 0);
    Message(topSpin, SDM_SetMaxValue, 42);
    Message(topSpin, SDM_SetIntValue, 42);
    button->SetText("Self-drawn");
    // The picture-and-caption button of a panel's close box, beside the push button.
    const float closeBox[4] = {b[2] + float(10 * k), b[1], b[2] + float(110 * k), b[3]};
    LSelfDrawnImageTextButton* close = CreateSelfDrawnImageTextButton(&root, 25, closeBox);
    close->SetText("Close");
    LImageBuffer mark;
    ASSERT_TRUE(mark.Create(16, 16, PixelFormatBGRA32));
    const uint32_t markColour = 0xFF4370CBu;
    mark.Fill(&markColour);
    Message(close, SDM_SetImage, reinterpret_cast<uint64_t>(&mark), sizeof mark);
    int ex, ey, ew, eh;
    dialog.GetControlRect(11, &ex, &ey, &ew, &eh);
    EXPECT_EQ(int(edit->Height()), eh);
    dialog.ShowWindow(true);
    dialog.ready = true;
    ASSERT_TRUE(xdisplay::PumpUntil([&] {
      return AKGtkHost::GetFirstFrameTime() != 0 && AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()) != 0;
    }, 15000));
    auto shot = [&](const std::string& state) {
      if (!shots || importTool.empty()) return;
      xdisplay::Pump(400);
      xdisplay::RunPumping({importTool, "-window", "root",
                            std::string(shots) + "/look-" + (scale ? scale : "1") + "-" + (dark ? "dark" : "light") +
                                "-" + state + ".png"});
    };
    // The self-drawn push button wears the theme's button face, as its framework twin on the
    // same row does: their faces' colour beside the caption, read from the screen.
    const std::string convertTool = qvtest::FindTool("convert");
    if (!importTool.empty() && !convertTool.empty()) {
      xdisplay::Pump(300);
      qvtest::TempDir tmp;
      const std::string png = tmp.file("window.png");
      const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()));
      ASSERT_EQ(xdisplay::RunPumping({importTool, "-window", xid, png}).exitCode, 0);
      auto face = [&](int x, int y) {
        return xdisplay::RunPumping({convertTool, png, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                                     "-format", "%[hex:p{0,0}]", "info:"}).output;
      };
      int fx, fy, fw, fh;
      dialog.GetControlRect(14, &fx, &fy, &fw, &fh);
      const int inset = int(4 * k), middle = fy + fh / 2;
      EXPECT_EQ(face(x1 + inset, middle), face(fx + inset, middle)) << "the self-drawn button's face";
      // The self-drawn combo box is the framework's drop-down list: the same face, and the same
      // arrow end (the last 28 points, cut from both at the same height, compared pixel by pixel).
      int lx, ly, lw, lh;
      dialog.GetControlRect(15, &lx, &ly, &lw, &lh);
      dialog.GetControlRect(12, &fx, &fy, &fw, &fh);
      ASSERT_EQ(ly, fy);
      ASSERT_EQ(lh, fh);
      EXPECT_EQ(face(x1 + inset, fy + fh / 2), face(lx + inset, fy + fh / 2)) << "the self-drawn combo box's face";
      const int end = int(28 * k);
      auto cut = [&](int right, const std::string& name) {
        const std::string out = tmp.file(name);
        const std::string geometry =
            std::to_string(end) + "x" + std::to_string(fh) + "+" + std::to_string(right - end) + "+" + std::to_string(fy);
        EXPECT_EQ(xdisplay::RunPumping({convertTool, png, "-crop", geometry, "+repage", out}).exitCode, 0);
        return out;
      };
      const auto differing = xdisplay::RunPumping({convertTool, cut(x1 + int(160 * k), "self.png"), cut(lx + lw, "list.png"),
                                                   "-metric", "AE", "-compare", "-format", "%[distortion]", "info:"});
      EXPECT_EQ(differing.output, "0") << "pixels differing in the combo boxes' arrow ends";
      // The stepper is the theme's spin button as its twin is: their − and + ends alike.
      int ux, uy, uw, uh;
      dialog.GetControlRect(16, &ux, &uy, &uw, &uh);
      const int buttons = int(60 * k);
      auto cutEnd = [&](int right, const std::string& name) {
        const std::string out = tmp.file(name);
        const std::string geometry = std::to_string(buttons) + "x" + std::to_string(uh) + "+" +
                                     std::to_string(right - buttons) + "+" + std::to_string(uy);
        EXPECT_EQ(xdisplay::RunPumping({convertTool, png, "-crop", geometry, "+repage", out}).exitCode, 0);
        return out;
      };
      const auto steppers = xdisplay::RunPumping({convertTool, cutEnd(x1 + int(240 * k) + uw, "self-spin.png"),
                                                  cutEnd(ux + uw, "spin.png"), "-metric", "AE", "-compare", "-format",
                                                  "%[distortion]", "info:"});
      EXPECT_EQ(steppers.output, "0") << "pixels differing in the steppers' buttons";
      // At the top of the range: + greyed, − live, in both.
      dialog.GetControlRect(18, &ux, &uy, &uw, &uh);
      const auto topSteppers = xdisplay::RunPumping({convertTool, cutEnd(x1 + int(240 * k) + uw, "self-top.png"),
                                                     cutEnd(ux + uw, "top.png"), "-metric", "AE", "-compare", "-format",
                                                     "%[distortion]", "info:"});
      EXPECT_EQ(topSteppers.output, "0") << "pixels differing in the buttons of the steppers at their maximum";
      // Their numbers stand where the framework's do: the ink's first column and row in the text
      // part (the theme pads it as an entry).
      auto ink = [&](int left, const std::string& name) {
        const std::string out = tmp.file(name);
        const int inset = int(3 * k);
        const std::string geometry = std::to_string(uw - buttons - inset) + "x" + std::to_string(uh - 2 * inset) + "+" +
                                     std::to_string(left + inset) + "+" + std::to_string(uy + inset);
        EXPECT_EQ(xdisplay::RunPumping({convertTool, png, "-crop", geometry, "+repage", out}).exitCode, 0);
        const std::string offset =
            xdisplay::RunPumping({convertTool, out, "-fuzz", "25%", "-trim", "-format", "%X %Y", "info:"}).output;
        int x = -1, y = -1;
        sscanf(offset.c_str(), "%d %d", &x, &y);
        return std::pair<int, int>(x, y);
      };
      const auto self = ink(x1 + int(240 * k), "self-text.png"), framework = ink(ux, "text.png");
      EXPECT_GT(framework.first, 0);
      EXPECT_NEAR(self.first, framework.first, 1) << "the stepper's number from its left edge";
      EXPECT_NEAR(self.second, framework.second, 1) << "the stepper's number from its top";
    }
    // The self-drawn edit's box is the theme's entry, as its twin's is: their left ends (frame,
    // corner and face, before the text) alike, pixel for pixel, with the keyboard elsewhere, each
    // with the keyboard, and both disabled.
    qvtest::TempDir ends;
    auto editEnd = [&](int left, const std::string& name) {
      if (importTool.empty() || convertTool.empty()) return std::string();
      xdisplay::Pump(300);
      const std::string png = ends.file("window.png"), out = ends.file(name);
      const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()));
      EXPECT_EQ(xdisplay::RunPumping({importTool, "-window", xid, png}).exitCode, 0);
      const std::string geometry = std::to_string(int(5 * k)) + "x" + std::to_string(eh) + "+" +
                                   std::to_string(left) + "+" + std::to_string(ey);
      EXPECT_EQ(xdisplay::RunPumping({convertTool, png, "-crop", geometry, "+repage", out}).exitCode, 0);
      return out;
    };
    auto expectAlike = [&](const std::string& self, const std::string& framework, const char* state) {
      if (self.empty()) return;
      const auto differing = xdisplay::RunPumping(
          {convertTool, self, framework, "-metric", "AE", "-compare", "-format", "%[distortion]", "info:"});
      EXPECT_EQ(differing.output, "0") << "pixels differing in the edits' left ends, " << state;
    };
    expectAlike(editEnd(x1, "self.png"), editEnd(ex, "framework.png"), "neither focused");
    dialog.FocusControl(11);
    shot("framework-focus");
    const std::string frameworkFocused = editEnd(ex, "framework-focused.png");
    root.SetFocus(edit->handle, true);
    EXPECT_TRUE(xdisplay::PumpUntil([&] { return edit->focused; }, 5000));
    shot("selfdrawn-focus");
    expectAlike(editEnd(x1, "self-focused.png"), frameworkFocused, "each focused");
    root.SetFocus(button->handle, true);
    dialog.EnableControl(11, false);
    edit->enabled = false;
    edit->Invalidate();
    expectAlike(editEnd(x1, "self-disabled.png"), editEnd(ex, "framework-disabled.png"), "both disabled");
    dialog.EnableControl(11, true);
    edit->enabled = true;
    edit->Invalidate();
    // The font box beside the plain one, its drop-down open: each family in its own face.
    twin(12, float(160 * k), b);
    const float fontBox[4] = {b[2] + float(6 * k), b[1], float(350 * k), b[3]};
    LSelfDrawnFontComboBox* fonts = CreateSelfDrawnFontComboBox(&root, 26, fontBox);
    ASSERT_FALSE(fonts->items.empty());
    Message(fonts, SDM_SetText, reinterpret_cast<uint64_t>("DejaVu Serif"));
    root.SetFocus(fonts->handle, true);
    Message(fonts, SDM_OpenPopup);
    EXPECT_TRUE(fonts->IsPopupOpen());
    shot("font-combo-open");
    fonts->ClosePopup();
    root.DeleteChildren();
    root.UnbindHost();
    dialog.Destroy();
    xdisplay::Pump(50);
  }
  SetDarkThemeEnabled(true);
}

// A self-drawn text view's scroll bar beside a framework text view's, both at the end of a long
// text: the same trough and slider, pixel for pixel, light and dark.
TEST(RealSelfDrawnLook, ScrollBarIsTheFrameworksLightAndDark) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  const std::string importTool = qvtest::FindTool("import"), convertTool = qvtest::FindTool("convert");
  if (importTool.empty() || convertTool.empty()) GTEST_SKIP() << "ImageMagick is missing";
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "Line " + std::to_string(i) + " of a long text.\n";
  for (bool dark : {false, true}) {
    SetDarkThemeEnabled(dark);
    LDialog dialog;
    dialog.darkTheme = dark;
    ASSERT_TRUE(dialog.CreateDialogWindow(560, 240, nullptr));
    const double k = dialog.GetBackingScaleFactor();
    dialog.SetWindowRect(0, 0, int(560 * k), int(240 * k), false);
    LEditFlags flags;
    flags.readOnly = flags.vScroller = true;
    dialog.CreateEditViewAt(11, flags, 10, 20, 240, 150);
    dialog.SetEditViewText(11, text.c_str());
    const int x1 = int(280 * k);
    dialog.CreatePaintControl(5);
    dialog.MoveControl(5, x1, 0, int(280 * k), int(240 * k));
    LSelfDrawnRoot root(1);
    root.BindHost(&dialog, 5);
    root.backColor = dark ? MakeGuiColor(75, 75, 75) : MakeGuiColor(236, 236, 236);
    int fx, fy, fw, fh;
    dialog.GetControlRect(11, &fx, &fy, &fw, &fh);
    const float b[4] = {0, float(fy), float(fw), float(fy + fh)};
    LSelfDrawnTextView* view = CreateSelfDrawnTextView(&root, 21, b);
    view->SetText(text);
    // The framework's view shows its text's end once given it: the self-drawn one goes there.
    view->ScrollTo(view->MaxScroll());
    dialog.ShowWindow(true);
    dialog.ready = true;
    ASSERT_TRUE(xdisplay::PumpUntil([&] {
      return AKGtkHost::GetFirstFrameTime() != 0 && AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()) != 0;
    }, 15000));
    xdisplay::Pump(300);
    const LSelfDrawnScrollBar* bar = view->bar.get();
    ASSERT_NE(bar, nullptr);
    const int width = int(std::lround(AKScroller::ScrollerWidth(0, 0) * k));
    EXPECT_EQ(int(bar->Width()), width);
    // The slider of a long text keeps the theme's least length, at the bar's end.
    const float slider = float(std::lround(AKScroller::KnobMinimumLength() * k));
    EXPECT_EQ(bar->thumb[3] - bar->thumb[1], slider);
    EXPECT_EQ(bar->thumb[3], bar->Height());
    qvtest::TempDir tmp;
    const std::string png = tmp.file("window.png");
    const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()));
    ASSERT_EQ(xdisplay::RunPumping({importTool, "-window", xid, png}).exitCode, 0);
    // From above the slider down to above the text view's frame line.
    const int height = int(slider) + int(20 * k), top = fh - int(2 * k) - height;
    auto cut = [&](int left, int y, const std::string& name) {
      const std::string out = tmp.file(name);
      const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) +
                                   "+" + std::to_string(y + top);
      EXPECT_EQ(xdisplay::RunPumping({convertTool, png, "-crop", geometry, "+repage", out}).exitCode, 0);
      return out;
    };
    const std::string self = cut(x1 + int(bar->bounds[0]), fy + int(bar->bounds[1]), dark ? "self-dark.png" : "self.png");
    const std::string framework = cut(fx + fw - width, fy, dark ? "framework-dark.png" : "framework.png");
    // (Within 2 %: the slider's rounded ends may differ by a step of 1 in 255.)
    const auto differing = xdisplay::RunPumping({convertTool, self, framework, "-fuzz", "2%", "-metric", "AE", "-compare",
                                                 "-format", "%[distortion]", "info:"});
    EXPECT_EQ(differing.output, "0") << "pixels differing in the scroll bars" << (dark ? " (dark)" : "");
    // The view's frame is the theme's border, as round the theme's own text views and lists.
    const AKColor border = AKGetThemeColors().border;
    char wanted[16];
    snprintf(wanted, sizeof wanted, "%02X%02X%02X", int(std::lround(border.red * 255)),
             int(std::lround(border.green * 255)), int(std::lround(border.blue * 255)));
    const auto frame = xdisplay::RunPumping({convertTool, png, "-crop",
                                             "1x1+" + std::to_string(x1) + "+" + std::to_string(fy + fh / 2),
                                             "-format", "%[hex:p{0,0}]", "info:"});
    EXPECT_EQ(frame.output, wanted) << "the text view's frame" << (dark ? " (dark)" : "");
    root.DeleteChildren();
    root.UnbindHost();
    dialog.Destroy();
    xdisplay::Pump(50);
  }
  SetDarkThemeEnabled(true);
}

// GTK's check button mark in that state (its window active or in the backdrop) at its own size
// and the scale, over an opaque background.
cairo_surface_t* GtkCheckMark(GtkStateFlags state, bool backdrop, int scale, uint32_t background) {
  GtkStyleContext* c = gtktheme::NodeContext({"window.background", "checkbutton", "check"});
  for (GtkStyleContext* p = gtk_style_context_get_parent(c); p; p = gtk_style_context_get_parent(p))
    gtk_style_context_set_state(p, backdrop ? GTK_STATE_FLAG_BACKDROP : GTK_STATE_FLAG_NORMAL);
  state = GtkStateFlags(state | (backdrop ? GTK_STATE_FLAG_BACKDROP : 0));
  gtk_style_context_set_state(c, state);
  gtk_style_context_set_scale(c, scale);
  int w = 0, h = 0;
  gtk_style_context_get(c, state, "min-width", &w, "min-height", &h, nullptr);
  GtkBorder b, p;
  gtk_style_context_get_border(c, state, &b);
  gtk_style_context_get_padding(c, state, &p);
  w += b.left + b.right + p.left + p.right;
  h += b.top + b.bottom + p.top + p.bottom;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w * scale, h * scale);
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, (background >> 16 & 255) / 255.0, (background >> 8 & 255) / 255.0, (background & 255) / 255.0);
  cairo_paint(cr);
  gtk_render_background(c, cr, 0, 0, w, h);
  gtk_render_frame(c, cr, 0, 0, w, h);
  gtk_render_check(c, cr, 0, 0, w, h);
  cairo_destroy(cr);
  g_object_unref(c);
  cairo_surface_flush(s);
  return s;
}

uint32_t Pixel(cairo_surface_t* s, int x, int y) {
  return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) +
                                            4 * x) & 0xFFFFFF;
}

// How closely the mark is found in the picture near (x, y): the least, over places within the
// reach, of the largest difference of a channel over the mark's pixels.
int FoundWithin(cairo_surface_t* picture, cairo_surface_t* mark, int x, int y, int reach) {
  const int w = cairo_image_surface_get_width(mark), h = cairo_image_surface_get_height(mark);
  int best = 256;
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      if (x + dx < 0 || y + dy < 0 || x + dx + w > cairo_image_surface_get_width(picture) ||
          y + dy + h > cairo_image_surface_get_height(picture))
        continue;
      int worst = 0;
      for (int j = 0; j < h && worst < best; ++j) {
        for (int i = 0; i < w; ++i) {
          const uint32_t a = Pixel(picture, x + dx + i, y + dy + j), b = Pixel(mark, i, j);
          for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
        }
      }
      best = std::min(best, worst);
    }
  }
  return best;
}

// A self-drawn check box's mark is the theme's check button, as GTK draws it at the window's
// scale, light and dark: checked, unchecked and checked but disabled (it was a flat box of its own
// with a drawn tick).
TEST(RealSelfDrawnLook, ACheckBoxIsTheThemesCheckButtonLightAndDark) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  const std::string importTool = qvtest::FindTool("import");
  if (importTool.empty()) GTEST_SKIP() << "ImageMagick is missing";
  struct Case {
    bool checked, enabled;
    GtkStateFlags state;
  } const cases[] = {{true, true, GTK_STATE_FLAG_CHECKED},
                     {false, true, GTK_STATE_FLAG_NORMAL},
                     {true, false, GtkStateFlags(GTK_STATE_FLAG_CHECKED | GTK_STATE_FLAG_INSENSITIVE)}};
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    SetDarkThemeEnabled(dark);
    LDialog dialog;
    dialog.darkTheme = dark;
    ASSERT_TRUE(dialog.CreateDialogWindow(300, 160, nullptr));
    const double k = dialog.GetBackingScaleFactor();
    dialog.SetWindowRect(0, 0, int(300 * k), int(160 * k), false);
    dialog.CreatePaintControl(5);
    dialog.MoveControl(5, 0, 0, int(300 * k), int(160 * k));
    LSelfDrawnRoot root(1);
    root.BindHost(&dialog, 5);
    root.backColor = dark ? MakeGuiColor(75, 75, 75) : MakeGuiColor(236, 236, 236);
    std::vector<LSelfDrawnCheckBox*> boxes;
    for (const Case& c : cases) {
      const float top = float((20 + 40 * boxes.size()) * k);
      const float b[4] = {float(10 * k), top, float(250 * k), top + float(root.ScaleY(1.125f))};
      LSelfDrawnCheckBox* box = CreateSelfDrawnCheckBox(&root, 21 + int(boxes.size()), b);
      box->SetText("Invert the Image");
      box->checked = c.checked;
      box->enabled = c.enabled;
      boxes.push_back(box);
    }
    dialog.ShowWindow(true);
    dialog.ready = true;
    ASSERT_TRUE(xdisplay::PumpUntil([&] {
      return AKGtkHost::GetFirstFrameTime() != 0 && AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()) != 0;
    }, 15000));
    xdisplay::Pump(300);
    qvtest::TempDir tmp;
    const std::string png = tmp.file("window.png");
    const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()));
    ASSERT_EQ(xdisplay::RunPumping({importTool, "-window", xid, png}).exitCode, 0);
    cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    const bool backdrop = !dialog.nsWindow->IsKeyWindow();
    // The ground the boxes stand on, as shown (the theme's window background).
    const uint32_t ground = Pixel(picture, 2, 2);
    cairo_surface_t* checkedMark = GtkCheckMark(GTK_STATE_FLAG_CHECKED, backdrop, int(k), ground);
    cairo_surface_t* emptyMark = GtkCheckMark(GTK_STATE_FLAG_NORMAL, backdrop, int(k), ground);
    ASSERT_GT(FoundWithin(checkedMark, emptyMark, 0, 0, 0), 40) << "the theme marks no checked box";
    for (size_t i = 0; i < boxes.size(); ++i) {
      SCOPED_TRACE(i);
      cairo_surface_t* mark = GtkCheckMark(cases[i].state, backdrop, int(k), ground);
      // Centred in the box, give or take the rounding of its place.
      const LSelfDrawnCheckBox& box = *boxes[i];
      const int x = int(std::lround((box.box[0] + box.box[2] - cairo_image_surface_get_width(mark)) / 2));
      const int y = int(std::lround((box.box[1] + box.box[3] - cairo_image_surface_get_height(mark)) / 2));
      EXPECT_LE(FoundWithin(picture, mark, x, y, int(2 * k)), 3);
      cairo_surface_destroy(mark);
    }
    cairo_surface_destroy(checkedMark);
    cairo_surface_destroy(emptyMark);
    cairo_surface_destroy(picture);
    root.DeleteChildren();
    root.UnbindHost();
    dialog.Destroy();
    xdisplay::Pump(50);
  }
  SetDarkThemeEnabled(true);
}

}  // namespace
