// The preview pane, the image viewer, the output-format grid and the tools' dialogs on a real X
// display through the GTK host, driven by xdotool as a user would: a photograph selected shows
// its picture and facts and a click on it asks for the viewer; a 3-page PDF pages forward and
// Ctrl + wheel zooms; a click in the grid moves the pull-down. With QV_SCENE_DIR set, every
// window is saved there in dark and light (run once per GDK_SCALE for both scales).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "app/dialogs/QVCombineImagesDlg.h"
#include "app/dialogs/QVCustomResolutionDialog.h"
#include "app/dialogs/QVMirrorBaseFolderDlg.h"
#include "app/dialogs/QVPdfCompressionSettingsDlg.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/preview/PreviewPane.h"
#include "app/preview/QVImageViewer.h"
#include "app/preview/QVOutputWindow.h"
#include "codecs/LImageCodec.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LControlFlags.h"
#include "options/ConversionOptions.h"
#include "pdf/pages/LPdfImagePages.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/app/PdfFixtures.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/ButtonRowCheck.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

class PreviewWindowsX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPdfImagePages(); }
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    xdotool = qvtest::FindTool("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is missing";
    import = qvtest::FindTool("import");
    SetDarkThemeEnabled(true);
  }
  void TearDown() override {
    SetDarkThemeEnabled(true);
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) w->Close();
    xdisplay::Pump(50);
  }
  std::string Xid(LWindow& w) {
    if (!xdisplay::PumpUntil([&] { return AKGtkHost::GetNativeWindowId(w.nsWindow.Get()) != 0; })) return {};
    xdisplay::Pump(150);
    return std::to_string(AKGtkHost::GetNativeWindowId(w.nsWindow.Get()));
  }
  void Shot(const std::string& xid, const std::string& name) {
    const char* folder = getenv("QV_SCENE_DIR");
    if (!folder || !*folder || import.empty() || xid.empty()) return;
    const char* scale = getenv("GDK_SCALE");
    xdisplay::Pump(250);
    const std::string path = std::string(folder) + "/" + name + "_" + (scale ? scale : "1") + "x.png";
    EXPECT_EQ(xdisplay::RunPumping({import, "-window", xid, path}).exitCode, 0) << path;
  }
  // Both looks of a window: dark as the program starts, then light.
  void ShotBoth(LWindow& w, const std::string& name) {
    const std::string xid = Xid(w);
    w.EnableDarkTheme();
    RedisplayViewTree(w.view);
    Shot(xid, name + "_dark");
    w.DisableDarkTheme();
    RedisplayViewTree(w.view);
    Shot(xid, name + "_light");
  }
  // Window pixels are the X server's pixels at every scale.
  void Click(const std::string& xid, int x, int y, double) {
    EXPECT_EQ(xdisplay::RunPumping({xdotool, "mousemove", "--window", xid, std::to_string(x),
                                    std::to_string(y), "click", "1"}).exitCode, 0);
  }
  // A PDF of three 600 x 800 scanned pages; empty without ImageMagick.
  std::string ThreePagePdf() {
    const std::string convert = qvtest::FindTool("convert"), jpeg = dir.file("p.jpg"), pdf = dir.file("three.pdf");
    if (convert.empty() || qvtest::RunTool({convert, "-size", "600x800", "plasma:fractal", jpeg}).exitCode != 0 ||
        !qvtest::WriteFile(pdf, qvtest::ScanPdfPages(qvtest::ReadFile(jpeg), 600, 800, 3)))
      return {};
    return pdf;
  }
  qvtest::FreshHome home;
  qvtest::TempDir dir;
  std::string xdotool, import;
};

class Host final : public QVPreviewHost {
 public:
  ConversionOptions& GetPreviewConversionOptions() override { return options; }
  std::string GetPreviewFilePath() override { return file; }
  void ShowPreviewMessage(const char*) override {}
  ConversionOptions options;
  std::string file;
};

TEST_F(PreviewWindowsX11, APhotographShowsItsPreviewAndAClickAsksForTheViewer) {
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string photo = dir.file("Harbour at dusk.jpg");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "3000x2000", "plasma:fractal", "-quality", "90", photo}).exitCode, 0);
  wintest::RecordingDialog window;
  const double s = window.GetBackingScaleFactor();
  ASSERT_TRUE(window.CreateDialogWindow(int(420 * s), int(560 * s), nullptr));
  window.CreatePaintControlAt(2081, 0, 0, 420, 560, LPaintControlFlags());
  Host host;
  host.file = photo;
  PreviewPane pane(&host);
  pane.Attach(&window, 2081);
  window.Register(&window, PreviewPane::kOpenViewerMessage);
  window.ShowWindow(true);
  window.ready = true;
  const std::string xid = Xid(window);
  ASSERT_FALSE(xid.empty());
  pane.SetPreviewParameters(photo, {});
  ASSERT_TRUE(pane.ShowFile(photo, "2.31 MB"));
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return pane.status == PreviewPane::kShown; }, 20000));
  xdisplay::Pump(300);
  EXPECT_EQ(pane.shownWidth, 3000);
  // The picture sits in the upper part of the pane: a click there asks the owner for the viewer.
  const double ws = window.GetBackingScaleFactor();
  Click(xid, pane.width / 2, int(pane.height * 0.35), ws);
  EXPECT_TRUE(xdisplay::PumpUntil([&] {
    for (const auto& m : window.messages) if (m.id == PreviewPane::kOpenViewerMessage) return true;
    return false;
  }));
  ShotBoth(window, "preview_pane");
  pane.Clear(false);
  xdisplay::PumpUntil([&] { return pane.LiveThreadCount() == 0; });
  window.Destroy();
}

TEST_F(PreviewWindowsX11, AThreePagePdfPagesForwardAndCtrlWheelZooms) {
  const std::string pdf = ThreePagePdf();
  ASSERT_FALSE(pdf.empty());
  QVImageViewer viewer(pdf, -1, "");
  std::string label;
  int zoomBefore = 0, zoomAfter = 0;
  LRunLoop::Post([&] {
    EXPECT_TRUE(xdisplay::PumpUntil([&] { return viewer.state == QVImageViewer::kLoadedState; }, 20000));
    const std::string xid = Xid(viewer);
    char text[260] = {};
    viewer.navigator.GetControlText(QVPageNavigator::kLabel, text);
    label = text;
    const double ws = viewer.GetBackingScaleFactor();
    int cw = 0, ch = 0;
    viewer.GetClientSize(&cw, &ch);
    zoomBefore = viewer.ZoomPercent();
    // Ctrl held over the picture, the wheel turned up three notches.
    EXPECT_EQ(xdisplay::RunPumping({xdotool, "mousemove", "--window", xid, std::to_string(cw / 2),
                                    std::to_string(ch / 3), "keydown", "ctrl", "click",
                                    "--repeat", "3", "--delay", "60", "4", "sleep", "0.3", "keyup",
                                    "ctrl"}).exitCode, 0);
    xdisplay::PumpUntil([&] { return viewer.ZoomPercent() != zoomBefore; }, 20000);
    zoomAfter = viewer.ZoomPercent();
    Shot(xid, "viewer_zoomed");
    // The navigator's "next" button, clicked on the screen.
    int bx, by, bw, bh;
    viewer.navigator.GetControlRect(QVPageNavigator::kNext, &bx, &by, &bw, &bh);
    const int stripTop = ch - viewer.statusBar.painter.height - viewer.navigator.StripHeight();
    // The page buttons stand at GTK's push button height, inside their strip.
    const int buttonH = int(gtktheme::NaturalHeight(gtk_button_new_with_label("\xC2\xBB")) * ws + 0.5);
    for (int id : {QVPageNavigator::kFirst, QVPageNavigator::kPrevious, QVPageNavigator::kNext, QVPageNavigator::kLast}) {
      int x = 0, y = 0, w = 0, h = 0;
      viewer.navigator.GetControlRect(id, &x, &y, &w, &h);
      EXPECT_NEAR(h, buttonH, 1) << "page button " << id;
      EXPECT_GE(y, 0);
      EXPECT_LE(y + h, viewer.navigator.StripHeight());
    }
    Click(xid, bx + bw / 2, stripTop + by + bh / 2, ws);
    EXPECT_TRUE(xdisplay::PumpUntil([&] { return viewer.currentPage == 2 && viewer.state == QVImageViewer::kLoadedState; }, 20000));
    viewer.OnCommand(QVImageViewer::kAutoCommand, 0);
    ShotBoth(viewer, "viewer");
    viewer.EndDialog(kCommandCancel);
  });
  viewer.Show(nullptr);
  EXPECT_EQ(label, "Page 1 / 3");
  EXPECT_GT(zoomAfter, zoomBefore);
}

// The viewer's keys as a user presses them on the screen: + and - zoom by one ratio, as does one
// notch of Ctrl + wheel; Ctrl+0 fits again; Page Down / Page Up turn a page and Home / End go to
// the first and the last.
TEST_F(PreviewWindowsX11, TheViewerZoomsAndTurnsPagesByItsKeys) {
  const std::string pdf = ThreePagePdf();
  ASSERT_FALSE(pdf.empty());
  QVImageViewer viewer(pdf, -1, "");
  struct Step {
    std::vector<std::string> keys;
    int zoom;
    bool fit;
    uint64_t page;
  };
  std::vector<Step> seen;
  int fitted = 0;
  LRunLoop::Post([&] {
    EXPECT_TRUE(xdisplay::PumpUntil([&] { return viewer.state == QVImageViewer::kLoadedState; }, 20000));
    const std::string xid = Xid(viewer);
    fitted = viewer.ZoomPercent();
    int cw = 0, ch = 0;
    viewer.GetClientSize(&cw, &ch);
    auto settled = [&] { return viewer.state == QVImageViewer::kLoadedState && !viewer.pendingPage; };
    auto press = [&](std::vector<std::string> keys) {
      std::vector<std::string> args = {xdotool, "key", "--delay", "80"};
      args.insert(args.end(), keys.begin(), keys.end());
      EXPECT_EQ(xdisplay::RunPumping(args).exitCode, 0);
      xdisplay::Pump(200);
      xdisplay::PumpUntil(settled, 20000);
      seen.push_back({keys, viewer.ZoomPercent(), viewer.fitMode, viewer.currentPage});
    };
    press({"plus"});
    press({"minus", "minus"});
    press({"ctrl+0"});
    // One notch of the wheel with Ctrl held over the picture.
    EXPECT_EQ(xdisplay::RunPumping({xdotool, "mousemove", "--window", xid, std::to_string(cw / 2),
                                    std::to_string(ch / 3), "keydown", "ctrl", "click", "4", "sleep",
                                    "0.3", "keyup", "ctrl"}).exitCode, 0);
    xdisplay::Pump(200);
    seen.push_back({{"ctrl+wheel"}, viewer.ZoomPercent(), viewer.fitMode, viewer.currentPage});
    press({"Next"});
    press({"Prior"});
    press({"End"});
    press({"Home"});
    viewer.EndDialog(kCommandCancel);
  });
  viewer.Show(nullptr);
  ASSERT_EQ(seen.size(), 8u);
  auto near = [](int value, double expected) { return std::abs(value - expected) <= 1.0; };
  const double step = QVImageViewer::kZoomStep;
  EXPECT_TRUE(near(seen[0].zoom, fitted * step) && !seen[0].fit) << seen[0].zoom << " from " << fitted;
  EXPECT_TRUE(near(seen[1].zoom, seen[0].zoom / step / step)) << seen[1].zoom;
  EXPECT_TRUE(seen[2].fit && seen[2].zoom == fitted) << seen[2].zoom;
  EXPECT_TRUE(near(seen[3].zoom, fitted * step) && !seen[3].fit) << seen[3].zoom << " from " << fitted;
  const uint64_t pages[] = {2, 1, 3, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[4 + i].page, pages[i]) << seen[4 + i].keys[0];
}

TEST_F(PreviewWindowsX11, AClickInTheGridMovesThePullDown) {
  wintest::RecordingDialog window;
  const double s = window.GetBackingScaleFactor();
  ASSERT_TRUE(window.CreateDialogWindow(int(260 * s), int(520 * s), nullptr));
  window.CreatePullDownAt(kOutputFormatPullDownId, 10, 10, 200);
  const int64_t data[] = {62, 7, 17, 45, 63, 0, 2, 7, 13, 17, 41, 43, 45};
  for (int64_t d : data) {
    const char* name = d == 62 ? "--- POPULAR ---" : d == 63 ? "--- ALL ---" : LImageCodec(int32_t(d)).GetDisplayName();
    const int item = window.AddPullDownItem(kOutputFormatPullDownId, name ? name : "?");
    window.SetPullDownItemData(kOutputFormatPullDownId, item, d);
  }
  window.SelectPullDownItem(kOutputFormatPullDownId, 1);
  QVOutputWindow panel(&window, true);
  ASSERT_TRUE(panel.CreateWithSize(&window, int(240 * s), int(460 * s)));
  panel.Move(int(10 * s), int(50 * s), int(240 * s), int(460 * s));
  window.ShowWindow(true);
  window.ready = true;
  const std::string xid = Xid(window);
  panel.Relayout();
  xdisplay::Pump(200);
  // The second icon of "POPULAR" (PNG).
  LRectangle r{};
  panel.GetIconListItemRect(QVOutputWindow::kIconListId, 1, &r);
  int lx, ly, lw, lh;
  panel.GetControlRect(QVOutputWindow::kIconListId, &lx, &ly, &lw, &lh);
  Click(xid, int(10 * s) + lx + (r.left + r.right) / 2, int(50 * s) + ly + (r.top + r.bottom) / 2, s);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return window.GetPullDownSelection(kOutputFormatPullDownId) == 2; }));
  // The grid is drawn on screen: its area holds the icons, captions and the selection, not one
  // background colour (the X server's own pixels, read by a second client).
  ASSERT_FALSE(import.empty()) << "import (ImageMagick) is missing";
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string shot = dir.file("grid.png");
  ASSERT_EQ(xdisplay::RunPumping({import, "-window", xid, shot}).exitCode, 0);
  const std::string area = std::to_string(lw - int(20 * s)) + "x" + std::to_string(lh) + "+" +
                           std::to_string(int(10 * s) + lx) + "+" + std::to_string(int(50 * s) + ly);
  const qvtest::ToolResult colours = qvtest::RunTool({convert, shot, "-crop", area, "+repage", "-format", "%k", "info:"});
  EXPECT_GT(std::atoi(colours.output.c_str()), 20) << colours.output;
  // The selected icon's highlight is drawn.
  const qvtest::ToolResult highlight = qvtest::RunTool(
      {convert, shot, "-crop", area, "+repage", "-fill", "white", "-opaque", "#3875D7", "-fill", "black",
       "+opaque", "white", "-format", "%[fx:round(mean*w*h)]", "info:"});
  EXPECT_GT(std::atoi(highlight.output.c_str()), 200) << highlight.output;
  ShotBoth(window, "output_grid");
  panel.Destroy();
  window.Destroy();
}

TEST_F(PreviewWindowsX11, TheToolDialogsAsShown) {
  const std::vector<std::string> files = {dir.file("a.png"), dir.file("b.png"), dir.file("c.png")};
  for (size_t i = 0; i < files.size(); ++i) ASSERT_TRUE(qvtest::SavePicture(files[i], 300, 200, int(i)));
  auto showAndClose = [&](LWindow& w, const char* name, std::function<void()> check = nullptr) {
    LRunLoop::Post([&w, name, check, this] {
      xdisplay::PumpUntil([&] { return w.IsValid() && AKGtkHost::GetNativeWindowId(w.nsWindow.Get()) != 0; });
      ShotBoth(w, name);
      if (check) check();
      w.EndDialog(kCommandCancel);
    });
  };
  for (bool dark : {true, false}) {
    SetDarkThemeEnabled(dark);
    QVCustomResolutionDialog resolution(1280, 720, true);
    // Its steppers stand as tall as GTK's spin button, the rows below them moved down and the
    // window grown: nothing overlaps or leaves it.
    showAndClose(resolution, dark ? "custom_resolution" : "custom_resolution_theme_off", [&] {
      const int spinH = gtktheme::NaturalHeight(gtk_spin_button_new_with_range(0, 100, 1));
      EXPECT_GT(spinH, 24) << "the theme gives no spin button height";
      for (int id : {QVCustomResolutionDialog::kWidthId, QVCustomResolutionDialog::kHeightId}) {
        int x = 0, y = 0, w = 0, h = 0;
        resolution.GetControlRect(id, &x, &y, &w, &h);
        EXPECT_GE(h, int(spinH * resolution.GetBackingScaleFactor())) << "stepper " << id;
      }
      buttonrow::ExpectControlsApart(&resolution);
    });
    resolution.Run(nullptr);
    QVMirrorBaseFolderDlg mirror;
    mirror.outputFolder = "/home/ann/Converted";
    // Its folder field and Browse button stand at GTK's entry and button heights, nothing
    // overlapping or leaving the window.
    showAndClose(mirror, dark ? "mirror" : "mirror_theme_off", [&] {
      const double s = mirror.GetBackingScaleFactor();
      const int fieldH = gtktheme::NaturalHeight(gtk_entry_new());
      const int buttonH = gtktheme::NaturalHeight(gtk_button_new_with_label("Browse"));
      int x = 0, y = 0, w = 0, h = 0;
      mirror.GetControlRect(QVMirrorBaseFolderDlg::kFolderId, &x, &y, &w, &h);
      EXPECT_GE(h, int(fieldH * s)) << "the folder field";
      mirror.GetControlRect(QVMirrorBaseFolderDlg::kBrowseId, &x, &y, &w, &h);
      EXPECT_GE(h, int(buttonH * s)) << "the Browse button";
      buttonrow::ExpectControlsApart(&mirror, {102});
    });
    std::string out;
    RunMirrorBaseFolderDialog(mirror, nullptr, out);
  }
  SetDarkThemeEnabled(true);
  // Every check box and radio button shows its caption whole at the theme's size (the window
  // grows for a long one), and nothing overlaps but a frame and what it holds.
  auto captionsWhole = [](LWindow& w, std::initializer_list<int> ids) {
    for (int id : ids) {
      int x = 0, y = 0, width = 0, h = 0;
      w.GetControlRect(id, &x, &y, &width, &h);
      EXPECT_GE(width, w.GetCheckBoxWidth(id)) << "control " << id;
    }
  };
  QVPdfCompressionSettingsDlg pdf(&files, dir.path());
  showAndClose(pdf, "pdf_compression", [&] {
    using D = QVPdfCompressionSettingsDlg;
    buttonrow::ExpectControlsApart(&pdf, {D::kImageGroup, D::kSaveGroup});
    captionsWhole(pdf, {D::kLossy, D::kLossless, D::kSameAsSource, D::kFolder, D::kAppendNumber});
    const int fieldH = gtktheme::NaturalHeight(gtk_entry_new());
    int x = 0, y = 0, w = 0, h = 0;
    pdf.GetControlRect(D::kFolderPath, &x, &y, &w, &h);
    EXPECT_GE(h, int(fieldH * pdf.GetBackingScaleFactor())) << "the folder field";
  });
  pdf.Run(nullptr);
  // A choice longer than the window was made for widens it.
  for (const char* first : {"Convert as multipage TIFF file",
                            "Convert every page of the document into one multipage file of the chosen format, "
                            "keeping the order of the pages"}) {
    QVMultiPageDlg question;
    question.firstChoice = first;
    question.secondChoice = "Convert each page as a separate file";
    showAndClose(question, std::strlen(first) > 40 ? "multipage_long" : "multipage", [&] {
      using D = QVMultiPageDlg;
      buttonrow::ExpectControlsApart(&question);
      captionsWhole(question, {D::kFirstChoiceId, D::kSecondChoiceId, D::kApplyToAllId});
      buttonrow::ExpectRowAtHeight(&question, {kCommandOK, kCommandCancel, D::kApplyToAllId}, 0);
    });
    question.DoModalWithSize(nullptr, 200, 200);
  }
  ConversionOptions options;
  options.outputFormat = QVImageCodec::OfFormat(kImageCodecPDF);
  QVCombineImagesDlg combine(files, &options);
  LRunLoop::Post([&] {
    xdisplay::PumpUntil([&] { return combine.initialised; }, 20000);
    combine.SelectListViewRow(QVCombineImagesDlg::kListId, 1);
    combine.OnCommand(QVCombineImagesDlg::kSelectionCommand, 0);
    xdisplay::PumpUntil([&] { return combine.preview.status == PreviewPane::kShown; }, 20000);
    ShotBoth(combine, "combine");
    // The order buttons stand as tall as GTK's push button, clear of the list, the preview and the
    // button row, and a click on Down still moves the selected file down.
    const int buttonH = gtktheme::NaturalHeight(gtk_button_new_with_label("Cancel"));
    EXPECT_GT(buttonH, 24) << "the theme gives no button height";
    buttonrow::ExpectRowAtHeight(&combine, {QVCombineImagesDlg::kUpId, QVCombineImagesDlg::kDownId},
                                 int(buttonH * combine.GetBackingScaleFactor() + 0.5));
    const int64_t moved = combine.GetListViewRowData(QVCombineImagesDlg::kListId, 1);
    int x = 0, y = 0, w = 0, h = 0;
    combine.GetControlRect(QVCombineImagesDlg::kDownId, &x, &y, &w, &h);
    Click(Xid(combine), x + w / 2, y + h / 2, 1);
    xdisplay::PumpUntil([&] { return combine.GetListViewRowData(QVCombineImagesDlg::kListId, 2) == moved; }, 5000);
    EXPECT_EQ(combine.GetListViewRowData(QVCombineImagesDlg::kListId, 2), moved);
    combine.EndDialog(kCommandCancel);
  });
  EXPECT_FALSE(combine.Run(nullptr));
}

}  // namespace
