// The settings windows in real windows on an X display: the JPEG and PDF settings, the Options
// sheet and the print window. The print window's preview is driven with xdotool: a corner dragged
// resizes the picture in proportion and turns "Scale to Fit Paper" off, and "Print" writes the
// page through the desktop's print operation. With QV_SETTINGS_SHOTS set to a folder, each
// window is saved there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVPdfCompressDlg.h"
#include "app/settings/QVPrintDlg.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageCodec.h"
#include "conversion/options/ConversionOptions.h"
#include "image/model/LImageBuffer.h"
#include "pdf/pages/LPdfImagePages.h"
#include "image/model/PixelFormats.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

namespace {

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

class SettingsWindowsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    RegisterPdfImagePages();
    // QV_SETTINGS_LIGHT picks the light look for the screenshots.
    SetDarkThemeEnabled(getenv("QV_SETTINGS_LIGHT") == nullptr);
    SetSettingString("Software", "SVar", "QUORVANTAQualitypdlonRzfgMLqc");
    Picture(&photo, 600, 400);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CACHE_HOME");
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
  std::string Xid(LWindow& w) { return std::to_string(AKGtkHost::GetNativeWindowId(w.nsWindow.Get())); }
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
    AKWindow* modal = nullptr;
    ASSERT_TRUE(xdisplay::PumpUntil([&] { return (modal = AKApplication::GetShared()->GetModalWindow()) != nullptr; }, 15000));
    LWindow* sheet = GetLWindowForView(modal->GetContentView());
    ASSERT_NE(sheet, nullptr);
    Shot(*sheet, "options");
    sheet->SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(ShowOptionsDialog(nullptr, &options, true, true, true, true, true));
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
  // The stored paper: photo paper 4R by default.
  EXPECT_EQ(GetSettingInt("Printing", "Category", -1), 3);
  char fit[16] = {};
  GetSettingString("Printing", "FitToPaper", "", fit);
  EXPECT_STREQ(fit, "0");
}

}  // namespace
