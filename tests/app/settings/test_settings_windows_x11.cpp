// The settings windows in real windows on an X display: the JPEG and PDF settings, the Options
// sheet and the print window. The print window's preview is driven with xdotool: a corner dragged
// resizes the picture in proportion and turns "Scale to Fit Paper" off, and "Print" writes the
// page through the desktop's print operation. With QV_SETTINGS_SHOTS set to a folder, each
// window is saved there.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/settings/QVBmpSettingsDlg.h"
#include "app/settings/QVEncoderPresets.h"
#include "app/settings/QVGifOutputOptionsDlg.h"
#include "app/settings/QVHtml5ResolutionDlg.h"
#include "app/settings/QVIconSettingsDlg.h"
#include "app/settings/QVMultiFrameOptionsBlock.h"
#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVPdfCompressDlg.h"
#include "app/settings/QVPngSettingsDlg.h"
#include "app/settings/QVPnmCompressDlg.h"
#include "app/settings/QVPrintDlg.h"
#include "app/settings/QVProjectedSize.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "graphics/LGeometry.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LIconList.h"
#include "gui/windows/LPropertySheet.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "options/ConversionOptions.h"
#include "pdf/pages/LPdfImagePages.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "services/email/QVEmailSettingsPage.h"
#include "tests/gui/ButtonRowCheck.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"
#include "tests/support/X11Windows.h"

namespace {

// The Options sheet once the modal loop has shown it; null (with a failure) when it never came.
LWindow* ShownSheet() {
  AKWindow* modal = nullptr;
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return (modal = AKApplication::GetShared()->GetModalWindow()) != nullptr; }, 15000));
  return modal ? GetLWindowForView(modal->GetContentView()) : nullptr;
}

void Picture(LImageBuffer* image, int w, int h) {
  ASSERT_TRUE(image->Create(w, h, PixelFormatBGRA32));
  uint8_t* p = image->GetWritablePixels();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* px = p + uint64_t(y) * image->GetStride() + 4 * x;
      px[0] = uint8_t(255 * x / w), px[1] = uint8_t(180 - 120 * y / h), px[2] = uint8_t(60 + (x ^ y) % 64);
      px[3] = 255;
    }
  }
}

// The row of a screen's area on which its one line of text stands: the lowest row holding at
// least a quarter of the ink of the busiest, so that descenders do not count; ink is what stands
// out from the area's first column in its row. -1 without ink.
int TextBaseline(const LImageBuffer& bgra, const buttonrow::Box& area) {
  auto pixel = [&](int x, int y) { return bgra.GetPixels() + uint64_t(y) * bgra.GetStride() + 4 * uint64_t(x); };
  std::vector<int> ink;
  for (int y = std::max(0, area.y); y < std::min(area.y + area.h, bgra.GetHeight()); ++y) {
    const uint8_t* ground = pixel(std::max(0, area.x), y);
    int count = 0;
    for (int x = std::max(0, area.x); x < std::min(area.x + area.w, bgra.GetWidth()); ++x) {
      const uint8_t* p = pixel(x, y);
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(p[c]) - int(ground[c])));
      count += d > 64;
    }
    ink.push_back(count);
  }
  const int most = ink.empty() ? 0 : *std::max_element(ink.begin(), ink.end());
  if (most == 0) return -1;
  for (int i = int(ink.size()) - 1; i >= 0; --i) {
    if (4 * ink[size_t(i)] >= most) return std::max(0, area.y) + i;
  }
  return -1;
}

class SettingsWindowsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    RegisterPdfImagePages();
    // QV_SETTINGS_LIGHT picks the light look for the screenshots.
    SetDarkThemeEnabled(getenv("QV_SETTINGS_LIGHT") == nullptr);
    SetSettingString("Software", "SVar", "QUORVANTAQualitypdlonRzfgMLqc");
    Picture(&photo, 600, 400);
  }
  // Waits for the window to be drawn, then saves the screen when asked to.
  void Shot(LWindow& w, const std::string& name) {
    ASSERT_TRUE(xdisplay::PumpUntil([&] { return AKGtkHost::GetNativeWindowId(w.nsWindow.Get()) != 0; }, 15000));
    xdisplay::Pump(400);
    const char* shots = getenv("QV_SETTINGS_SHOTS");
    const std::string importTool = qvtest::FindTool("import");
    if (!shots || importTool.empty()) return;
    xdisplay::RunPumping({importTool, "-window", "root", std::string(shots) + "/" + name + ".png"});
  }
  // 0xRRGGBB on the screen at the centre of a control of page (a window inside top), -1 when the
  // screen cannot be read.
  int32_t PixelAtControl(LWindow& top, LWindow& page, int id, int dx = -1, int dy = -1) {
    LImageBuffer bgra;
    if (!Capture(top, &bgra)) return -1;
    const buttonrow::Box b = InTop(top, page, id);
    const int at[2] = {b.x + (dx < 0 ? b.w / 2 : dx), b.y + (dy < 0 ? b.h / 2 : dy)};
    if (at[0] < 0 || at[1] < 0 || at[0] >= bgra.GetWidth() || at[1] >= bgra.GetHeight()) return -1;
    const uint8_t* px = bgra.GetPixels() + uint64_t(at[1]) * bgra.GetStride() + 4 * uint64_t(at[0]);
    return int32_t(px[2]) << 16 | int32_t(px[1]) << 8 | px[0];
  }
  // The window as it stands on the screen, in BGRA; false when the screen cannot be read.
  // Read once the drawing has settled: the same pixels in two reads apart by a tenth of a second
  // and twenty turns of the main loop, which draws while it turns (a read right after a change,
  // on a loaded machine, finds the window half drawn).
  bool Capture(LWindow& top, LImageBuffer* bgra) {
    xwindows::Windows screen;
    const uint32_t window = uint32_t(std::stoul(Xid(top)));
    std::vector<uint32_t> pixels, before;
    int w = 0, h = 0;
    for (int read = 0; read < 100 && (pixels.empty() || pixels != before); ++read) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      for (int turn = 0; turn < 20 || std::chrono::steady_clock::now() < until; ++turn) LRunLoop::RunOnce(5);
      // What was drawn has reached the server before it is read over another connection.
      gdk_display_sync(gdk_display_get_default());
      before.swap(pixels);
      pixels = screen.ScreenPixels(window, &w, &h);
    }
    if (pixels.empty() || pixels != before || !bgra->Create(w, h, PixelFormatBGRA32)) return false;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bgra->GetWritablePixels() + uint64_t(y) * bgra->GetStride();
      for (int x = 0; x < w; ++x) {
        const uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
        row[4 * x] = uint8_t(p), row[4 * x + 1] = uint8_t(p >> 8), row[4 * x + 2] = uint8_t(p >> 16), row[4 * x + 3] = 255;
      }
    }
    return true;
  }
  // Each label's text (the first of a pair) stands on the line of its control's, read from the
  // screen: their baselines within a device pixel.
  void ExpectLabelsLevel(LWindow& top, LWindow& w, const std::vector<std::pair<int, int>>& level) {
    LImageBuffer screen;
    if (level.empty() || !Capture(top, &screen)) return;
    const int inset = int(std::lround(3 * w.GetBackingScaleFactor()));
    for (const auto& [labelId, controlId] : level) {
      const buttonrow::Box label = InTop(top, w, labelId), control = InTop(top, w, controlId);
      // The control's text part: in from its frame's ends and clear of its arrows, or of the
      // mark of a check box or radio button, which is no wider than the control is tall.
      const auto* button = dynamic_cast<const AKButton*>(w.GetControlView(controlId));
      const int from = button && (button->IsCheckBoxLike() || button->IsRadio()) ? control.h : inset;
      const buttonrow::Box text{control.x + from, control.y + control.h / 6, control.w / 2 - from,
                                control.h - control.h / 3};
      const int labelLine = TextBaseline(screen, label), controlLine = TextBaseline(screen, text);
      EXPECT_GE(controlLine, 0) << "control " << controlId << " shows no text";
      EXPECT_NEAR(labelLine, controlLine, 1) << "label " << labelId << " beside control " << controlId;
    }
  }
  // A control of page (a window inside top, or top itself) in top's pixels.
  static buttonrow::Box InTop(LWindow& top, LWindow& page, int id) {
    buttonrow::Box b{};
    page.GetControlRect(id, &b.x, &b.y, &b.w, &b.h);
    int at[2] = {b.x, b.y};
    page.ClientToScreenPoint(at);
    top.ScreenToClientPoint(at);
    b.x = at[0], b.y = at[1];
    return b;
  }
  std::string Xid(LWindow& w) { return std::to_string(AKGtkHost::GetNativeWindowId(w.nsWindow.Get())); }
  qvtest::FreshHome home;
  qvtest::TempDir dir;
  LImageBuffer photo;
};

TEST_F(SettingsWindowsX11, JpegPdfAndOptionsWindowsOpenAndClose) {
  LImageEncodeSettings settings;
  settings.jpeg.quality = 85;
  QVQualityCompressDlg jpeg(*FindQualityFormat(kImageCodecJPEG), &photo, &settings, true);
  std::string sizeText;
  LRunLoop::Post([&] {
    Shot(jpeg, "jpeg");
    sizeText = jpeg.GetSizeText();
    jpeg.SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(jpeg.Run(nullptr));
  EXPECT_EQ(sizeText.rfind("Projected File Size: ", 0), 0u) << sizeText;

  QVPdfCompressDlg pdf(&photo, &settings, true);
  LRunLoop::Post([&] {
    Shot(pdf, "pdf");
    pdf.SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(pdf.Run(nullptr));

  ConversionOptions options;
  LRunLoop::Post([&] {
    LWindow* sheet = ShownSheet();
    ASSERT_NE(sheet, nullptr);
    Shot(*sheet, "options");
    sheet->SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(ShowOptionsDialog(nullptr, &options, true, true, true, true, true, true));
}

TEST_F(SettingsWindowsX11, PreviewCornerDragKeepsProportionsAndPrintWritesThePage) {
  const std::string xdotool = qvtest::FindTool("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is missing";
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    return xdisplay::RunPumping(args).exitCode;
  };
  QVPrintDlg dialog(&photo, 1, false, 300);
  dialog.exportPath = dir.file("print.pdf");
  QVPrintLayout before, after;
  LRunLoop::Post([&] {
    Shot(dialog, "print");
    const std::string xid = Xid(dialog);
    xdo({"windowfocus", "--sync", xid});
    before = dialog.Layout();
    int x = 0, y = 0, w = 0, h = 0;
    dialog.GetControlRect(QVPrintDlg::kPreviewId, &x, &y, &w, &h);
    const QVPreviewGeometry g = ComputePreviewGeometry(before, w, h);
    // The bottom-right corner of the picture in the window's pixels, which are the display's.
    const double cx = x + g.pageLeft + (before.left + before.imageWidth) * g.ppi;
    const double cy = y + g.pageTop + (before.top + before.imageHeight) * g.ppi;
    auto at = [&](double px, double py) {
      return std::vector<std::string>{"mousemove", "--window", xid, std::to_string(int(std::lround(px))),
                                      std::to_string(int(std::lround(py)))};
    };
    xdo(at(cx - 40, cy - 30));
    xdo(at(cx, cy));
    xdo({"mousedown", "1"});
    for (int step = 1; step <= 4; ++step) xdo(at(cx - 10 * step, cy));
    xdo({"mouseup", "1"});
    xdisplay::Pump(200);
    after = dialog.Layout();
    Shot(dialog, "print-dragged");
    dialog.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(dialog.Run(nullptr));
  EXPECT_TRUE(before.fitToPaper);
  EXPECT_FALSE(after.fitToPaper);
  EXPECT_LT(after.imageWidth, before.imageWidth);
  EXPECT_NEAR(after.imageWidth / after.imageHeight, before.imageWidth / before.imageHeight, 1e-3);
  qvtest::ToolResult info = qvtest::RunTool({pdfinfo, dir.file("print.pdf")});
  ASSERT_EQ(info.exitCode, 0) << info.output;
  EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
  // The stored paper: the locale's by default.
  EXPECT_EQ(GetSettingInt("Printing", "Category", -1), LocalePaperChoice().category);
  EXPECT_EQ(GetSettingInt("Printing", "Size", -1), LocalePaperChoice().size);
  char fit[16] = {};
  GetSettingString("Printing", "FitToPaper", "", fit);
  EXPECT_STREQ(fit, "0");
}

// Under the desktop's theme, light and dark, the print window's paper lies on the theme's window
// background (read from a GTK style context of the test's own), not on a fixed grey.
TEST_F(SettingsWindowsX11, PrintPaperAreaTakesTheThemesBackground) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    SetDarkThemeEnabled(dark);
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, G_TYPE_NONE);
    gtk_widget_path_iter_set_object_name(path, -1, "window");
    gtk_widget_path_iter_add_class(path, -1, "background");
    GtkStyleContext* window = gtk_style_context_new();
    gtk_style_context_set_path(window, path);
    gtk_widget_path_unref(path);
    GdkRGBA* c = nullptr;
    gtk_style_context_get(window, GTK_STATE_FLAG_NORMAL, "background-color", &c, nullptr);
    const int32_t wanted = int32_t(c->red * 255 + 0.5) << 16 | int32_t(c->green * 255 + 0.5) << 8 |
                           int32_t(c->blue * 255 + 0.5);
    gdk_rgba_free(c);
    g_object_unref(window);
    QVPrintDlg dialog(&photo, 1, false, 300);
    int32_t seen = -1;
    LRunLoop::Post([&] {
      Shot(dialog, dark ? "print-dark" : "print-light");
      // A loaded machine may show the window before its first drawing.
      for (int waited = 0; waited < 20000; waited += 250) {
        seen = PixelAtControl(dialog, dialog, QVPrintDlg::kPreviewId, 2, 2);
        if (seen != -1 && std::abs((seen & 255) - (wanted & 255)) <= 2 &&
            std::abs((seen >> 8 & 255) - (wanted >> 8 & 255)) <= 2 &&
            std::abs((seen >> 16 & 255) - (wanted >> 16 & 255)) <= 2)
          break;
        xdisplay::Pump(250);
      }
      dialog.SendCommand(kCommandCancel);
    });
    dialog.Run(nullptr);
    ASSERT_NE(seen, -1);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(seen >> shift & 255, wanted >> shift & 255, 2) << std::hex << seen;
  }
}

// Under the desktop's theme, light and dark, the print window's pop-ups and steppers are as tall as
// GTK's own combo boxes and spin buttons (sizes read from style contexts of the test's own), their
// labels' text stands on their line, and no control of its column runs into another, out of its
// group or over the separator.
TEST_F(SettingsWindowsX11, PrintFieldsTakeTheThemesHeightsAndNothingOverlaps) {
  auto drawnHeight = [](std::initializer_list<const char*> nodes) {
    int w = 0, h = 0;
    gtktheme::DrawnMinimumSize(nodes, &w, &h);
    return h;
  };
  struct Group {
    int id;
    std::vector<int> members;
  };
  const std::vector<Group> groups = {
      {QVPrintDlg::kPaperGroupId,
       {QVPrintDlg::kCategoryLabelId, QVPrintDlg::kCategoryId, QVPrintDlg::kSizeLabelId, QVPrintDlg::kSizeId,
        QVPrintDlg::kUnitsLabelId, QVPrintDlg::kUnitsId, QVPrintDlg::kOrientationLabelId, QVPrintDlg::kPortraitId,
        QVPrintDlg::kLandscapeId, QVPrintDlg::kMarginLabelId, QVPrintDlg::kMarginId}},
      {QVPrintDlg::kLayoutGroupId, {QVPrintDlg::kLayoutListId}},
      {QVPrintDlg::kPositionGroupId,
       {QVPrintDlg::kCenterId, QVPrintDlg::kTopLabelId, QVPrintDlg::kTopId, QVPrintDlg::kLeftLabelId, QVPrintDlg::kLeftId}},
      {QVPrintDlg::kSizeGroupId,
       {QVPrintDlg::kFitId, QVPrintDlg::kWidthLabelId, QVPrintDlg::kWidthId, QVPrintDlg::kHeightLabelId,
        QVPrintDlg::kHeightId}},
  };
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    SetDarkThemeEnabled(dark);
    const int comboH = drawnHeight({"combobox", "box.linked", "button.combo"});
    const int spinH = drawnHeight({"spinbutton.horizontal", "entry"});
    ASSERT_GT(comboH, 24) << "the theme gives no combo box height";
    QVPrintDlg dialog(&photo, 1, false, 300);
    LRunLoop::Post([&] {
      Shot(dialog, dark ? "print-fields-dark" : "print-fields-light");
      struct Box {
        int x, y, w, h;
      };
      auto rect = [&](int id) {
        Box b{};
        dialog.GetControlRect(id, &b.x, &b.y, &b.w, &b.h);
        return b;
      };
      for (int id : {QVPrintDlg::kCategoryId, QVPrintDlg::kSizeId, QVPrintDlg::kUnitsId})
        EXPECT_GE(rect(id).h, comboH) << "pop-up " << id;
      ExpectLabelsLevel(dialog, dialog,
                        {{QVPrintDlg::kCategoryLabelId, QVPrintDlg::kCategoryId},
                         {QVPrintDlg::kSizeLabelId, QVPrintDlg::kSizeId},
                         {QVPrintDlg::kUnitsLabelId, QVPrintDlg::kUnitsId},
                         {QVPrintDlg::kMarginLabelId, QVPrintDlg::kMarginId}});
      for (int id : {QVPrintDlg::kMarginId, QVPrintDlg::kTopId, QVPrintDlg::kLeftId, QVPrintDlg::kWidthId,
                     QVPrintDlg::kHeightId})
        EXPECT_GE(rect(id).h, spinH) << "stepper " << id;
      const Box separator = rect(QVPrintDlg::kSeparatorId);
      std::vector<std::pair<int, Box>> shown;
      for (const Group& g : groups) {
        const Box frame = rect(g.id);
        for (int id : g.members) {
          if (dialog.FindControl(id)->IsHidden()) continue;
          const Box b = rect(id);
          EXPECT_TRUE(b.x >= frame.x && b.y >= frame.y && b.x + b.w <= frame.x + frame.w && b.y + b.h <= frame.y + frame.h)
              << "control " << id << " leaves its group " << g.id;
          EXPECT_LE(b.y + b.h, separator.y) << "control " << id << " runs over the separator";
          shown.emplace_back(id, b);
        }
      }
      for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
          const Box &a = shown[i].second, &b = shown[j].second;
          const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
          EXPECT_TRUE(apart) << "controls " << shown[i].first << " and " << shown[j].first << " overlap";
        }
      }
      dialog.SendCommand(kCommandCancel);
    });
    dialog.Run(nullptr);
  }
}

// Under the desktop's theme, light and dark, the Options sheet's pattern fields and Reset buttons,
// its DPI combo box and width field, its background file's field and button, its e-mail page's
// fields, the JPEG window's preset pop-up, and the pop-ups, steppers and buttons beside them of the
// PDF window and its custom paper size, the BMP, ICO, PNM, HTML5 and GIF windows and the WebP
// window's multi-frame rows stand at least as tall as GTK's own text field, combo box (with an
// entry where it is editable), push button and spin button (real GTK widgets' natural heights);
// no two controls of a page or window overlap (but a group and what it frames) and all lie inside
// it. The labels beside them stand with their text on the control's line (the baselines read
// from the screen within a device pixel), and each pop-up shows its longest item whole. Typing in
// the pattern field still changes its example; a preset chosen still moves its slider.
TEST_F(SettingsWindowsX11, OptionsAndJpegFieldsTakeTheThemesHeightsAndNothingOverlaps) {
  // The promotion link's row too, under the rows that grow.
  SetSettingString("Software", "SVar", "QUORVANTAQualitypdlonRzfgMLqcQUORVANTABrondelziplinkonDFWk");
  using buttonrow::Box;
  enum Kind { kField, kPopUp, kButton, kStepper, kCombo };
  struct Control {
    int id;
    Kind kind;
  };
  struct Page {
    const char* name;
    std::vector<Control> controls;
    std::vector<int> groups;                // frames round the others
    std::vector<std::pair<int, int>> level;  // labels and the controls their text stands level with
  };
  using Overwrite = QVOverwriteOptionsPage;
  using Dpi = QVDpiOptionsPage;
  using Background = QVBackgroundOptionsPage;
  using Email = QVEmailSettingsPage;
  // The sheet's pages by their place in it.
  const std::vector<std::pair<int, Page>> pages = {
      {0,
       {"overwrite",
        {{Overwrite::kFormatId, kField}, {Overwrite::kFormatResetId, kButton}, {Overwrite::kNameId, kField},
         {Overwrite::kNameResetId, kButton}},
        {Overwrite::kGroupId},
        {{Overwrite::kFormatLabelId, Overwrite::kFormatId}, {Overwrite::kNameLabelId, Overwrite::kNameId}}}},
      {1,
       {"dpi",
        {{Dpi::kDpiId, kCombo}, {Dpi::kWidthId, kField}},
        {},
        {{Dpi::kDpiLabelId, Dpi::kDpiId}, {Dpi::kWidthLabelId, Dpi::kWidthId}}}},
      {2, {"background", {{Background::kPathId, kField}, {Background::kBrowseId, kButton}}, {}, {}}},
      {4,
       {"email",
        {{Email::kHostId, kCombo}, {Email::kUserId, kField}, {Email::kPasswordId, kField}, {Email::kReplyId, kField},
         {Email::kDefaultRecipientId, kField}, {Email::kSubjectId, kField}},
        {Email::kMethodGroupId, Email::kMessageGroupId},
        {{Email::kHostLabelId, Email::kHostId}, {Email::kUserLabelId, Email::kUserId},
         {Email::kReplyLabelId, Email::kReplyId},
         {Email::kDefaultRecipientLabelId, Email::kDefaultRecipientId}, {Email::kSubjectLabelId, Email::kSubjectId}}}},
  };
  int heights[5] = {};
  std::string tone;  // the screenshots' suffix
  // The window's controls (w, inside the window top): the listed ones at least GTK's height, none
  // overlapping another or leaving the window, each label's text on its control's line, each
  // pop-up as wide as its longest item needs.
  auto check = [&](LWindow& top, LWindow& w, const Page& page) {
    SCOPED_TRACE(page.name);
    const double s = w.GetBackingScaleFactor();
    for (const Control& c : page.controls) {
      Box b{};
      w.GetControlRect(c.id, &b.x, &b.y, &b.w, &b.h);
      EXPECT_GE(b.h, int(heights[c.kind] * s)) << "control " << c.id;
      if (c.kind == kPopUp) {
        EXPECT_GE(b.w, int(w.GetPullDownItemsWidthInPoints(c.id) * s)) << "pop-up " << c.id << " cuts an item short";
      }
    }
    buttonrow::ExpectControlsApart(&w, page.groups);
    ExpectLabelsLevel(top, w, page.level);
  };
  // A format window looked at once it is up (a WebP window measures before it shows), then
  // cancelled; use runs in it before that.
  auto look = [&](LDialog& w, const Page& page, const std::function<int()>& run,
                  const std::function<void()>& use = nullptr) {
    std::function<void()> up = [&] {
      if (!w.IsReady() || AKGtkHost::GetNativeWindowId(w.nsWindow.Get()) == 0) return LRunLoop::Post(up);
      xdisplay::Pump(100);
      Shot(w, std::string(page.name) + tone);
      check(w, w, page);
      if (use) use();
      w.SendCommand(kCommandCancel);
    };
    LRunLoop::Post(up);
    run();
  };
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    SetDarkThemeEnabled(dark);
    heights[kField] = gtktheme::NaturalHeight(gtk_entry_new());
    heights[kPopUp] = gtktheme::NaturalHeight(gtk_combo_box_text_new());
    heights[kButton] = gtktheme::NaturalHeight(gtk_button_new_with_label("Reset"));
    heights[kStepper] = gtktheme::NaturalHeight(gtk_spin_button_new_with_range(0, 100, 1));
    heights[kCombo] = gtktheme::NaturalHeight(gtk_combo_box_text_new_with_entry());
    ASSERT_GT(heights[kField], 24) << "the theme gives no text field height";
    tone = std::string(dark ? "-dark" : "-light") + (getenv("GDK_SCALE") ? "-scaled" : "");
    ConversionOptions options;
    options.overwrite = 2;  // "Append number to filename": the pattern field takes keys
    std::string exampleBefore, exampleAfter;
    LRunLoop::Post([&] {
      auto* sheet = dynamic_cast<LPropertySheet*>(ShownSheet());
      ASSERT_NE(sheet, nullptr);
      for (const auto& [index, page] : pages) {
        sheet->SelectPage(index);
        LWindow& shown = *sheet->GetPage(index);
        if (index == 4) {
          // Texts in the e-mail page's fields, to read their lines from the screen.
          shown.SetComboBoxText(Email::kHostId, "smtp.example.org");
          for (int id : {Email::kUserId, Email::kPasswordId, Email::kReplyId, Email::kDefaultRecipientId, Email::kSubjectId})
            shown.SetControlText(id, "Kate");
        }
        xdisplay::Pump(200);
        Shot(*sheet, std::string("options-") + page.name + tone);
        check(*sheet, shown, page);
      }
      sheet->SelectPage(0);
      Shot(*sheet, dark ? "options-fields-dark" : "options-fields-light");
      LWindow& overwrite = *sheet->GetPage(0);
      overwrite.GetControlTextLong(Overwrite::kFormatExampleId, &exampleBefore);
      // A click into the pattern field and keys typed there, as a user would.
      const std::string xdotool = qvtest::FindTool("xdotool");
      if (!xdotool.empty()) {
        int x = 0, y = 0, w = 0, h = 0;
        overwrite.GetControlRect(Overwrite::kFormatId, &x, &y, &w, &h);
        int at[2] = {x + w - 4, y + h / 2};
        overwrite.ClientToScreenPoint(at);
        xdisplay::RunPumping({xdotool, "windowfocus", "--sync", Xid(*sheet)});
        xdisplay::RunPumping({xdotool, "mousemove", std::to_string(at[0]), std::to_string(at[1]), "click", "1"});
        xdisplay::Pump(200);
        xdisplay::RunPumping({xdotool, "key", "End", "minus", "x"});
        xdisplay::PumpUntil([&] {
          overwrite.GetControlTextLong(Overwrite::kFormatExampleId, &exampleAfter);
          return exampleAfter != exampleBefore;
        }, 5000);
      }
      sheet->SendCommand(kCommandCancel);
    });
    ShowOptionsDialog(nullptr, &options, true, true, true, true, true, true);
    if (!qvtest::FindTool("xdotool").empty()) {
      EXPECT_NE(exampleAfter, exampleBefore);
    }

    LImageEncodeSettings settings;
    QVQualityCompressDlg jpeg(*FindQualityFormat(kImageCodecJPEG), &photo, &settings, true);
    int presetBefore = -1, presetAfter = -1;
    LRunLoop::Post([&] {
      std::function<void()> look = [&] {
        if (!jpeg.IsReady() || AKGtkHost::GetNativeWindowId(jpeg.nsWindow.Get()) == 0) return LRunLoop::Post(look);
        xdisplay::Pump(100);
        Shot(jpeg, dark ? "jpeg-fields-dark" : "jpeg-fields-light");
        check(jpeg, jpeg,
              Page{"jpeg",
                   {{QVQualityCompressDlg::kPresetId, kPopUp}},
                   {},
                   {}});
        // Choosing another preset moves the quality slider.
        presetBefore = jpeg.GetTrackBarPos(QVQualityCompressDlg::kSliderId);
        const int item = jpeg.GetPullDownSelection(QVQualityCompressDlg::kPresetId) == 0 ? 1 : 0;
        jpeg.SelectPullDownItem(QVQualityCompressDlg::kPresetId, item);
        jpeg.OnCommand(QVQualityCompressDlg::kPresetCommand, 0);
        presetAfter = jpeg.GetTrackBarPos(QVQualityCompressDlg::kSliderId);
        jpeg.SendCommand(kCommandCancel);
      };
      look();
    });
    jpeg.Run(nullptr);
    EXPECT_NE(presetBefore, presetAfter);

    // The other format windows.
    using Pdf = QVPdfCompressDlg;
    QVPdfCompressDlg pdf(&photo, &settings, true);
    int qualityBefore = -1, qualityAfter = -1;
    look(pdf,
         {"pdf-fields",
          {{Pdf::kPaperId, kPopUp}, {Pdf::kMarginId, kStepper}, {Pdf::kScalingId, kPopUp},
           {Pdf::kPositionId, kPopUp}, {Pdf::kPresetId, kPopUp}},
          {},
          {{Pdf::kPaperLabelId, Pdf::kPaperId}, {Pdf::kMarginLabelId, Pdf::kMarginId},
           {Pdf::kScalingLabelId, Pdf::kScalingId}, {Pdf::kPositionLabelId, Pdf::kPositionId}}},
         [&] { return pdf.Run(nullptr); },
         [&] {
           // The presets' long names widen the column, not push the pop-up out of it.
           int paper[4] = {}, preset[4] = {};
           pdf.GetControlRect(Pdf::kPaperId, &paper[0], &paper[1], &paper[2], &paper[3]);
           pdf.GetControlRect(Pdf::kPresetId, &preset[0], &preset[1], &preset[2], &preset[3]);
           EXPECT_EQ(preset[0], paper[0]) << "the preset pop-up starts out of the column";
           EXPECT_EQ(preset[0] + preset[2], paper[0] + paper[2]) << "the column's pop-ups end apart";
           qualityBefore = pdf.GetTrackBarPos(Pdf::kQualityId);
           pdf.SelectPullDownItem(Pdf::kPresetId, pdf.GetPullDownSelection(Pdf::kPresetId) == 0 ? 1 : 0);
           pdf.OnCommand(Pdf::kPresetCommand, 0);
           qualityAfter = pdf.GetTrackBarPos(Pdf::kQualityId);
         });
    EXPECT_NE(qualityBefore, qualityAfter);
    QVPdfCustomPaperSizeDlg paper;
    look(paper,
         {"paper-fields",
          {{QVPdfCustomPaperSizeDlg::kUnitId, kPopUp},
           {QVPdfCustomPaperSizeDlg::kWidthId, kStepper},
           {QVPdfCustomPaperSizeDlg::kHeightId, kStepper}},
          {},
          {{QVPdfCustomPaperSizeDlg::kUnitLabelId, QVPdfCustomPaperSizeDlg::kUnitId},
           {QVPdfCustomPaperSizeDlg::kWidthLabelId, QVPdfCustomPaperSizeDlg::kWidthId},
           {QVPdfCustomPaperSizeDlg::kHeightLabelId, QVPdfCustomPaperSizeDlg::kHeightId}}},
         [&] { return paper.Run(nullptr); });
    QVBmpSettingsDlg bmp(&settings.bmp, true);
    look(bmp,
         {"bmp-fields", {{QVBmpSettingsDlg::kListId, kPopUp}}, {}, {{QVBmpSettingsDlg::kLabelId, QVBmpSettingsDlg::kListId}}},
         [&] { return bmp.Run(nullptr); });
    QVIcoSettingsDlg ico(&settings.ico, true);
    // The sizes' labels stand level with the captions of their rows' check boxes.
    look(ico,
         {"ico-fields",
          {{QVIcoSettingsDlg::kPresetId, kPopUp}},
          {QVIcoSettingsDlg::kGroupId},
          {{QVIcoSettingsDlg::kPresetLabelId, QVIcoSettingsDlg::kPresetId},
           {QVIcoSettingsDlg::kRowLabelBase, QVIcoSettingsDlg::kBoxBase + kIcoRows[0].bits[0]},
           {QVIcoSettingsDlg::kRowLabelBase + 4, QVIcoSettingsDlg::kBoxBase + kIcoRows[4].bits[2]}}},
         [&] { return ico.Run(nullptr); });
    QVPnmCompressDlg pnm(kImageCodecPBM, &settings, true, &photo, true);
    look(pnm,
         {"pnm-fields",
          {{QVPnmCompressDlg::kFormatId, kPopUp}, {QVPnmCompressDlg::kPresetId, kPopUp}},
          {},
          {{QVPnmCompressDlg::kFormatLabelId, QVPnmCompressDlg::kFormatId},
           {QVPnmCompressDlg::kPresetLabelId, QVPnmCompressDlg::kPresetId}}},
         [&] { return pnm.Run(nullptr); });
    QVHtml5ResolutionDlg html5(4000, 3000, nullptr);
    look(html5,
         {"html5-fields",
          {{QVHtml5ResolutionDlg::kSizeId, kPopUp},
           {QVHtml5ResolutionDlg::kCustomId, kButton},
           {QVHtml5ResolutionDlg::kCompressionId, kButton}},
          {},
          {{QVHtml5ResolutionDlg::kResolutionLabelId, QVHtml5ResolutionDlg::kSizeId}}},
         [&] { return html5.Run(nullptr); });
    QVImageMultiEncodeSettings multi;
    multi.gif.Init("GIFMultiOpt", "GIF");
    multi.webp.Init("WebPMultiOpt", "WEBP");
    QVGifOutputOptionsDlg gif(&multi.gif);
    look(gif, {"gif-fields", {{QVGifOutputOptionsDlg::kDelayId, kStepper}}, {}, {}}, [&] { return gif.Run(nullptr); });
    QVQualityCompressDlg webp(*FindQualityFormat(kImageCodecWEBP), &photo, &settings, true, &multi.webp);
    look(webp,
         {"webp-fields",
          {{QVQualityCompressDlg::kPresetId, kPopUp}, {QVMultiFrameOptionsBlock::kDelayId, kStepper}},
          {},
          {}},
         [&] { return webp.Run(nullptr); });
  }
}

// Under the desktop's theme, light and dark, the help, Cancel and OK row of the settings windows,
// the Options sheet and the print window stands as tall as GTK's own push button (a real
// GtkButton's natural height at the display's scale, in device pixels), and nothing else in the
// window runs into it or out of the window.
// The Overwrite page publishes what it draws, in both layouts. With the layout flag on, "Change
// filename" stands with its "File Name:" field, Reset and example line, each published as showing
// and drawn on the screen, and choosing it stores its pattern and mode 3; with the flag off
// neither the radio button nor the field exists and a stored mode 3 shows as mode 2.
TEST_F(SettingsWindowsX11, TheOverwritePagePublishesWhatItDraws) {
  for (const bool newLayout : {true, false}) {
    SCOPED_TRACE(newLayout ? "flag on" : "flag off");
    ResetSVar();
    SetSettingString("Software", "SVar", newLayout ? "Rzfg" : "Rzfs");
    WriteSetting(OverwriteKeys::kNewName, "holiday%number%");
    ConversionOptions options;
    options.overwrite = 3;
    struct Seen {
      AKAccessibleInfo info;
      bool drawn = false;
    };
    std::map<std::string, Seen> seen;  // by name, what shows on the page
    LRunLoop::Post([&] {
      auto* sheet = dynamic_cast<LPropertySheet*>(ShownSheet());
      ASSERT_NE(sheet, nullptr);
      sheet->SelectPage(0);
      LImageBuffer screen;
      ASSERT_TRUE(Capture(*sheet, &screen));
      const double scale = sheet->GetBackingScaleFactor();
      std::vector<AKAccessibleNode> pending = AKAccessibleWindowChildren(sheet->nsWindow.Get());
      while (!pending.empty()) {
        const AKAccessibleNode node = pending.back();
        pending.pop_back();
        for (const AKAccessibleNode& kid : AKAccessibleChildren(node)) pending.push_back(kid);
        Seen one;
        if (!AKDescribeAccessible(node, &one.info) || !(one.info.states & kAKAccessibleShowing) || one.info.name.empty())
          continue;
        // Drawn: its box on the screen holds more than the one colour of the ground under it.
        const AKRect& f = one.info.frame;
        const buttonrow::Box box{int(f.MinX() * scale), int(f.MinY() * scale), int(f.Width() * scale),
                                 int(f.Height() * scale)};
        std::set<uint32_t> colours;
        for (int y = std::max(0, box.y); y < std::min(box.y + box.h, screen.GetHeight()); ++y) {
          const uint8_t* row = screen.GetPixels() + uint64_t(y) * screen.GetStride();
          for (int x = std::max(0, box.x); x < std::min(box.x + box.w, screen.GetWidth()); ++x)
            colours.insert(uint32_t(row[4 * x]) | uint32_t(row[4 * x + 1]) << 8 | uint32_t(row[4 * x + 2]) << 16);
        }
        one.drawn = colours.size() > 2;
        seen[one.info.name] = one;
      }
      Shot(*sheet, newLayout ? "overwrite-new-layout" : "overwrite-old-layout");
      if (newLayout) {
        // Reset puts the default back; the page stores the chosen pattern on OK.
        LWindow& page = *sheet->GetPage(0);
        page.SetControlText(QVOverwriteOptionsPage::kNameId, "trip%number%");
        page.OnCommand(QVOverwriteOptionsPage::kNameEditCommand, 0);
      }
      sheet->SendCommand(kCommandOK);
    });
    ShowOptionsDialog(nullptr, &options, true, false, false, false, false, false);
    for (const char* name : {"Skip existing images", "Replace existing images", "Append number to filename"})
      EXPECT_TRUE(seen.count(name) && seen[name].drawn) << name;
    if (newLayout) {
      for (const char* name : {"Change filename", "File Name"}) {
        ASSERT_TRUE(seen.count(name)) << name << " is not published";
        EXPECT_TRUE(seen[name].drawn) << name << " is published as showing but not drawn";
      }
      EXPECT_EQ(seen["Change filename"].info.role, AKAccessibleRole::kRadioButton);
      EXPECT_TRUE(seen["Change filename"].info.states & kAKAccessibleChecked);
      EXPECT_TRUE(seen.count("Example: holiday.bmp, holiday1.bmp, holiday2.bmp, etc.")) << "the example line";
      EXPECT_EQ(options.overwrite, 3);
      EXPECT_EQ(ReadSetting(OverwriteKeys::kNewName, ""), "trip%number%");
    } else {
      EXPECT_EQ(seen.count("Change filename"), 0u);
      EXPECT_EQ(seen.count("File Name"), 0u);
      EXPECT_TRUE(seen["Append number to filename"].info.states & kAKAccessibleChecked);
      EXPECT_EQ(options.overwrite, 2);
    }
  }
}

TEST_F(SettingsWindowsX11, ButtonRowsStandAtTheThemesButtonHeight) {
  SetSettingString("Software", "SVar",
                   "QUORVANTAQualitypdlonRzfgMLqcQUORVANTAPngnewcompressiontxtv2onQUORVANTABrondelziplinkonDFWk");
  const std::vector<int> row = {kCommandHelp, kCommandCancel, kCommandOK};
  int buttonH = 0;
  // A settings window made from its table ends 16 points under its buttons, whichever of its
  // optional rows it shows (a window once summed its rows' heights by hand and stood 8 points
  // taller).
  auto check = [&](LDialog& w, const char* name, const std::function<int()>& start, bool fromTable = true) {
    std::function<void()> look = [&] {
      if (!w.IsReady() || AKGtkHost::GetNativeWindowId(w.nsWindow.Get()) == 0) return LRunLoop::Post(look);
      xdisplay::Pump(100);
      SCOPED_TRACE(name);
      buttonrow::ExpectRowAtHeight(&w, row, buttonH);
      if (fromTable) {
        int x = 0, y = 0, width = 0, h = 0, clientW = 0, clientH = 0;
        w.GetControlRect(kCommandOK, &x, &y, &width, &h);
        w.GetClientSize(&clientW, &clientH);
        EXPECT_NEAR(clientH - (y + h), 16 * w.GetBackingScaleFactor(), 1);
      }
      w.SendCommand(kCommandCancel);
    };
    LRunLoop::Post(look);
    start();
  };
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    SetDarkThemeEnabled(dark);
    buttonH = gtktheme::NaturalHeight(gtk_button_new_with_label("Cancel"));
    ASSERT_GT(buttonH, 24) << "the theme gives no button height";
    buttonH *= gdk_monitor_get_scale_factor(gdk_display_get_monitor(gdk_display_get_default(), 0));
    LImageEncodeSettings settings;
    QVQualityCompressDlg jpeg(*FindQualityFormat(kImageCodecJPEG), &photo, &settings, true);
    check(jpeg, "jpeg", [&] { return jpeg.Run(nullptr); });
    QVPdfCompressDlg pdf(&photo, &settings, true);
    check(pdf, "pdf", [&] { return pdf.Run(nullptr); });
    QVPngSettingsDlg png(&settings, true, &photo, true);
    check(png, "png", [&] { return png.Run(nullptr); });
    QVPngSettingsDlg pngSettings(&settings, false, nullptr, false);
    check(pngSettings, "png settings", [&] { return pngSettings.Run(nullptr); });
    QVBmpSettingsDlg bmp(&settings.bmp, true);
    check(bmp, "bmp", [&] { return bmp.Run(nullptr); });
    QVPnmCompressDlg pnm(kImageCodecPBM, &settings, true, &photo, true);
    check(pnm, "pnm", [&] { return pnm.Run(nullptr); });
    QVImageMultiEncodeSettings multi;
    multi.webp.Init("WebPMultiOpt", "WEBP");
    QVQualityCompressDlg webp(*FindQualityFormat(kImageCodecWEBP), &photo, &settings, true, &multi.webp);
    check(webp, "webp", [&] { return webp.Run(nullptr); });
    QVHtml5ResolutionDlg html5(4000, 3000, nullptr);
    check(html5, "html5", [&] { return html5.Run(nullptr); });
    QVPrintDlg print(&photo, 1, false, 300);
    check(print, "print", [&] { return print.Run(nullptr); }, false);
    ConversionOptions options;
    LRunLoop::Post([&] {
      LWindow* sheet = ShownSheet();
      ASSERT_NE(sheet, nullptr);
      xdisplay::Pump(100);
      SCOPED_TRACE("options");
      buttonrow::ExpectRowAtHeight(sheet, row, buttonH);
      sheet->SendCommand(kCommandCancel);
    });
    ShowOptionsDialog(nullptr, &options, true, true, true, true, true, true);
  }
}

// The fields' heights and labels and the button rows hold at scale 2 too: the same tests in a
// process of their own at GDK_SCALE=2 (GTK takes the scale as it opens the display), on a screen
// large enough for the doubled windows.
TEST_F(SettingsWindowsX11, FieldsAndButtonRowsHoldAtScaleTwo) {
  if (getenv("GDK_SCALE")) GTEST_SKIP() << "runs from a process at the desktop's own scale";
  std::string self(4096, '\0');
  self.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size()))));
  ASSERT_FALSE(self.empty());
  setenv("GDK_SCALE", "2", 1);
  setenv("QV_XVFB_SCREEN", "2600x2000x24", 1);
  const xdisplay::Result run = xdisplay::RunPumping(
      {self, "--gtest_filter=SettingsWindowsX11.OptionsAndJpegFieldsTakeTheThemesHeightsAndNothingOverlaps:"
             "SettingsWindowsX11.ButtonRowsStandAtTheThemesButtonHeight"},
      {}, 280000);
  unsetenv("GDK_SCALE");
  unsetenv("QV_XVFB_SCREEN");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 2 tests"), std::string::npos) << run.output;
}

// The animated WebP's frame delay is a spin button as wide as GTK's own for its range: its longest
// number shows whole beside − and + at the theme's width (at 88 points the buttons were squeezed
// and "0.02" cut).
TEST_F(SettingsWindowsX11, FrameDelayStepperIsAsWideAsTheThemesSpinButton) {
  GtkWidget* spin = gtk_spin_button_new_with_range(0, kFrameDelayMaxSeconds, 1);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 2);
  g_object_ref_sink(spin);
  gtk_widget_show(spin);
  int natural = 0;
  gtk_widget_get_preferred_width(spin, nullptr, &natural);
  g_object_unref(spin);
  ASSERT_GT(natural, 60);
  LImageEncodeSettings settings;
  QVImageMultiEncodeSettings multi;
  multi.webp.Init("WebPMultiOpt", "WEBP");
  QVQualityCompressDlg webp(*FindQualityFormat(kImageCodecWEBP), &photo, &settings, true, &multi.webp);
  double width = 0;
  int right = 0, windowWidth = 0;
  std::function<void()> measure = [&] {
    if (!webp.IsReady()) return LRunLoop::Post(measure);
    int x = 0, y = 0, w = 0, h = 0;
    webp.GetControlRect(QVMultiFrameOptionsBlock::kDelayId, &x, &y, &w, &h);
    width = w / webp.GetBackingScaleFactor();
    right = x + w;
    webp.GetClientSize(&windowWidth, &h);
    webp.SendCommand(kCommandCancel);
  };
  LRunLoop::Post(measure);
  EXPECT_FALSE(webp.Run(nullptr));
  EXPECT_GE(width, natural - 2) << "GTK's spin button for the range is " << natural;
  EXPECT_LT(right, windowWidth);
}

// The format windows, the HTML5 canvas window and the Options sheet's Background and e-mail pages
// come up in real windows (screenshots when asked for).
TEST_F(SettingsWindowsX11, FormatWindowsOpenAndClose) {
  SetSettingString("Software", "SVar",
                   "QUORVANTAQualitypdlonRzfgMLqcQUORVANTAPngnewcompressiontxtv2onQUORVANTABrondelziplinkonDFWk");
  LImageEncodeSettings settings;
  // The shot waits for the window to be up: a WebP window measures before it shows.
  auto run = [&](LDialog& w, const std::string& name, const std::function<int()>& start) {
    std::function<void()> shoot = [&] {
      if (!w.IsReady() || AKGtkHost::GetNativeWindowId(w.nsWindow.Get()) == 0) return LRunLoop::Post(shoot);
      Shot(w, name);
      w.SendCommand(kCommandCancel);
    };
    LRunLoop::Post(shoot);
    EXPECT_FALSE(start()) << name;
  };
  QVBmpSettingsDlg bmp(&settings.bmp, true);
  run(bmp, "bmp", [&] { return bmp.Run(nullptr); });
  QVIcoSettingsDlg ico(&settings.ico, true);
  run(ico, "ico", [&] { return ico.Run(nullptr); });
  QVIcnsSettingsDlg icns(&settings.icns);
  run(icns, "icns", [&] { return icns.Run(nullptr); });
  // The window projects for the output size it is given, measuring off the main thread.
  QVPngSettingsDlg png(&settings, true, &photo, true);
  png.SetOutputSize(photo.GetWidth() * 3, photo.GetHeight() * 3);
  run(png, "png", [&] { return png.Run(nullptr); });
  uint64_t projected = 0;
  LDefaultProgressHandler nobody;
  ASSERT_EQ(ProjectEncodedSize(&nobody, kImageCodecPNG, photo, photo.GetWidth() * 3, photo.GetHeight() * 3,
                               settings, &projected), 0);
  EXPECT_EQ(png.GetSizeText(), ProjectedSizeText(projected));
  QVPnmCompressDlg pnm(kImageCodecPBM, &settings, true, &photo, true);
  run(pnm, "pnm", [&] { return pnm.Run(nullptr); });
  QVImageMultiEncodeSettings multi;
  multi.webp.Init("WebPMultiOpt", "WEBP");
  QVQualityCompressDlg webp(*FindQualityFormat(kImageCodecWEBP), &photo, &settings, true, &multi.webp);
  run(webp, "webp", [&] { return webp.Run(nullptr); });
  QVHtml5ResolutionDlg html5(4000, 3000, nullptr);
  run(html5, "html5", [&] { return html5.Run(nullptr); });

  ConversionOptions options;
  options.background = 0;
  options.backgroundColor = 0x3080C0;
  int swatchSize[2] = {0, 0};
  int32_t swatchPixel = -1;
  int emailPage[2] = {0, 0}, emailOk[2] = {0, 0}, emailBodyBottom = 0;
  double emailGroupBottom = 0;  // the message group's foot in the page (points)
  LRunLoop::Post([&] {
    auto* sheet = dynamic_cast<LPropertySheet*>(ShownSheet());
    ASSERT_NE(sheet, nullptr);
    sheet->SelectPage(2);
    Shot(*sheet, "options-background");
    auto* background = dynamic_cast<QVBackgroundOptionsPage*>(sheet->GetPage(2));
    ASSERT_NE(background, nullptr);
    swatchSize[0] = background->ColourSwatch().width, swatchSize[1] = background->ColourSwatch().height;
    swatchPixel = PixelAtControl(*sheet, *background, QVBackgroundOptionsPage::kColourId);
    sheet->SelectPage(4);
    Shot(*sheet, "options-email");
    // The e-mail page is the tallest: the sheet grows for it, and the grown window lays out
    // (the body box above the buttons, all of it inside the client area).
    auto* email = sheet->GetPage(4);
    ASSERT_NE(email, nullptr);
    emailPage[0] = email->pageWidth, emailPage[1] = email->pageHeight;
    int x = 0, y = 0, w = 0, h = 0;
    sheet->GetClientSize(&w, &h);
    sheet->GetControlRect(kCommandOK, &x, &y, &emailOk[0], &emailOk[1]);
    emailOk[1] = y + emailOk[1] <= h ? y : -1;
    email->GetControlRect(QVEmailSettingsPage::kMessageGroupId, &x, &y, &w, &h);
    emailGroupBottom = (y + h) / email->GetBackingScaleFactor();
    int bodyAt[2] = {0, 0};
    email->GetControlRect(QVEmailSettingsPage::kBodyId, &x, &y, &w, &h);
    bodyAt[1] = y + h;
    email->ClientToScreenPoint(bodyAt);
    sheet->ScreenToClientPoint(bodyAt);
    emailBodyBottom = bodyAt[1];
    sheet->SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(ShowOptionsDialog(nullptr, &options, true, true, true, true, true, true));
  // The page keeps its template's height but where the theme's taller fields push its last group
  // below it, and then ends a few points under that group.
  EXPECT_EQ(emailPage[0], 652);
  if (emailGroupBottom <= 569) {
    EXPECT_EQ(emailPage[1], 569);
  } else {
    EXPECT_NEAR(emailPage[1], emailGroupBottom, 6);
  }
  EXPECT_GT(emailOk[1], 0) << "the buttons lie outside the grown sheet";
  EXPECT_LT(emailBodyBottom, emailOk[1]);
  EXPECT_GT(swatchSize[0], 0);
  EXPECT_GT(swatchSize[1], 0);
  // The swatch on the screen shows the colour, not a text.
  if (swatchPixel >= 0) {
    EXPECT_EQ(swatchPixel, 0x3080C0) << std::hex << swatchPixel;
  }
}

// The layout icons: a click on "2x" puts two copies on the page.
TEST_F(SettingsWindowsX11, LayoutIconClickPutsTwoCopiesOnThePage) {
  const std::string xdotool = qvtest::FindTool("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is missing";
  QVPrintDlg dialog(&photo, 1, false, 300);
  int before = 0, after = 0;
  LRunLoop::Post([&] {
    Shot(dialog, "print-layouts");
    const std::string xid = Xid(dialog);
    xdisplay::RunPumping({xdotool, "windowfocus", "--sync", xid});
    before = dialog.Layout().copiesPerPage;
    LRectangle cell{};
    dialog.GetIconListItemRect(QVPrintDlg::kLayoutListId, 1, &cell);
    int x = 0, y = 0, w = 0, h = 0;
    dialog.GetControlRect(QVPrintDlg::kLayoutListId, &x, &y, &w, &h);
    const int cx = x + cell.left + (cell.right - cell.left) / 2, cy = y + cell.top + (cell.bottom - cell.top) / 2;
    xdisplay::RunPumping({xdotool, "mousemove", "--window", xid, std::to_string(cx), std::to_string(cy)});
    xdisplay::RunPumping({xdotool, "click", "1"});
    xdisplay::Pump(200);
    after = dialog.Layout().copiesPerPage;
    Shot(dialog, "print-two");
    dialog.SendCommand(kCommandCancel);
  });
  dialog.Run(nullptr);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 2);
}

// On a short screen (a small one at scale 2) the right column scrolls: every control of it comes
// into view whole, none is shown over the buttons, and a click on the last check box works.
TEST_F(SettingsWindowsX11, ShortPrintWindowScrollsItsColumn) {
  const std::string xdotool = qvtest::FindTool("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is missing";
  QVPrintDlg dialog(&photo, 1, false, 300);
  const std::vector<int> column = {
      QVPrintDlg::kCategoryId, QVPrintDlg::kSizeId,     QVPrintDlg::kUnitsId, QVPrintDlg::kPortraitId,
      QVPrintDlg::kLandscapeId, QVPrintDlg::kMarginId,  QVPrintDlg::kLayoutListId, QVPrintDlg::kCenterId,
      QVPrintDlg::kTopId,      QVPrintDlg::kLeftId,     QVPrintDlg::kFitId,   QVPrintDlg::kWidthId,
      QVPrintDlg::kHeightId};
  std::set<int> seen;
  bool scrolled = false, fitBefore = false, fitAfter = false;
  LRunLoop::Post([&] {
    Shot(dialog, "print-full");
    int w = 0, h = 0;
    dialog.GetClientSize(&w, &h);
    dialog.SetWindowSize(w, h / 2);
    xdisplay::Pump(300);
    dialog.GetClientSize(&w, &h);
    dialog.OnSize(0, 0, w, h);  // what a resize by the desktop delivers
    int sx = 0, sy = 0, sw = 0, sh = 0, okX = 0, okY = 0, okW = 0, okH = 0;
    dialog.GetControlRect(QVPrintDlg::kSeparatorId, &sx, &sy, &sw, &sh);
    dialog.GetControlRect(kCommandOK, &okX, &okY, &okW, &okH);
    scrolled = !dialog.FindControl(QVPrintDlg::kColumnScrollId)->IsHidden();
    for (int pos = 0; scrolled && pos <= h * 4; pos += h / 8) {
      dialog.SetScrollBarPos(QVPrintDlg::kColumnScrollId, pos);
      dialog.OnCommand(QVPrintDlg::kColumnScrollCommand, 0);
      for (int id : column) {
        if (dialog.FindControl(id)->IsHidden()) continue;
        seen.insert(id);
        int x = 0, y = 0, cw = 0, ch = 0;
        dialog.GetControlRect(id, &x, &y, &cw, &ch);
        EXPECT_GE(y, 0) << id;
        EXPECT_LE(y + ch, sy) << id << " runs over the separator at scroll " << pos;
      }
    }
    Shot(dialog, "print-short-scrolled");
    // Scrolled to the end: the last check box is in view and takes a click.
    fitBefore = dialog.Layout().fitToPaper;
    int x = 0, y = 0, cw = 0, ch = 0;
    dialog.GetControlRect(QVPrintDlg::kFitId, &x, &y, &cw, &ch);
    const std::string xid = Xid(dialog);
    xdisplay::RunPumping({xdotool, "windowfocus", "--sync", xid});
    xdisplay::RunPumping({xdotool, "mousemove", "--window", xid, std::to_string(x + ch / 2), std::to_string(y + ch / 2)});
    xdisplay::RunPumping({xdotool, "click", "1"});
    xdisplay::Pump(200);
    fitAfter = dialog.Layout().fitToPaper;
    dialog.SendCommand(kCommandCancel);
  });
  dialog.Run(nullptr);
  EXPECT_TRUE(scrolled);
  for (int id : column) EXPECT_EQ(seen.count(id), 1u) << "control " << id << " never came into view";
  EXPECT_NE(fitBefore, fitAfter);
}

}  // namespace
