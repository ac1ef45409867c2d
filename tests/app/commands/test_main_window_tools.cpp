// The main window's own preview pane, format grid and file-list tools on the headless host: a
// selected row is previewed, a grid icon changes the output format, Compress SVG writes a
// numbered copy beside a taken name, and Convert with HTML5 writes one dated page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowTables.h"
#include "app/preview/PreviewPane.h"
#include "app/preview/QVOutputWindow.h"
#include "app/settings/QVHtml5ResolutionDlg.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageCodec.h"
#include "conversion/job/FileStatus.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LClipboardText.h"
#include "platform/LRunLoop.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"
#include "tests/support/TestSupport.h"
#include "vector/svg/SvgCodec.h"
#include "vector/writers/QVSvgTracingEncoder.h"

namespace {

class MainWindowTools : public wintest::SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    // The output grid and its sections on; no welcome overlay.
    SetSettingString("Software", "SVar", "UTfgQUORVANTARecentfilesoffDFWkTQXgJ9sc");
    SetSettingString("Settings", "WelcomeDismissed", "1");
    mkdir(dir.file("in").c_str(), 0700);
    UseScreen(1.0, 1800, 1000);
    window = qvtest::OpenMainWindow();
    ASSERT_TRUE(window->IsValid());
  }
  void TearDown() override {
    qvtest::CloseMainWindow(window);
    SettingsWindowTest::TearDown();
  }
  // The row of the path alone selected, as a click on it leaves the list.
  void SelectOnly(const std::string& path) {
    for (size_t i = 0; i < window->Files().Rows().size(); ++i) window->Files().SetSelected(i, window->Files().Paths()[i] == path);
    window->Files().ShowChanges();
    window->Files().RefreshNow();
  }
  // Runs answer(box) on the modal window of type T once it is up (the command opens it after
  // loading) and answer takes it (true); it stops looking after a minute.
  template <class T>
  static void WhenModal(std::function<bool(T*)> answer,
                        std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() +
                                                                      std::chrono::seconds(60)) {
    LRunLoop::Post([answer, until] {
      T* box = dynamic_cast<T*>(boxtest::ModalBox());
      if (box && answer(box)) return;
      if (std::chrono::steady_clock::now() < until) WhenModal<T>(answer, until);
    });
  }
  void ConvertInto(const std::string& out, int32_t format) {
    mkdir(out.c_str(), 0755);
    window->Options().outputFolder = out;
    window->Options().outputToSourceFolder = false;
    window->Options().overwrite = 1;
    window->Output().ApplyFormat(QVOutput::Format(format));
  }
  // A photo listed, converted into "out" (the folder in the box, returned) and selected alone.
  std::string ConvertedPhotoSelected() {
    EXPECT_TRUE(qvtest::SavePicture(dir.file("in/photo.png"), 32, 24, 1));
    MainDialogProbe::DropFiles(*window, {dir.file("in/photo.png")});
    const std::string out = dir.file("out");
    ConvertInto(out, kImageCodecPNG);
    window->Output().StoreFolder(out);
    SelectOnly(dir.file("in/photo.png"));
    return out;
  }
  // Runs the loop until the info bar shows a message; false after a minute without one.
  bool WaitForBarMessage() {
    return LRunLoop::RunUntil(
               [](void* bar) { return !static_cast<LInfoBar*>(bar)->message.empty(); },
               &window->infoBar, 60000) == 1;
  }
  MainDialog* window = nullptr;
};

TEST_F(MainWindowTools, TheSelectedRowIsPreviewedAndTheGridSetsTheFormat) {
  ASSERT_TRUE(qvtest::SavePicture(dir.file("in/a.png"), 320, 240, 1));
  ASSERT_TRUE(qvtest::SavePicture(dir.file("in/b.png"), 64, 48, 2));
  MainDialogProbe::DropFiles(*window, {dir.file("in/a.png"), dir.file("in/b.png")});
  ASSERT_EQ(window->Files().Rows().size(), 2u);
  SelectOnly(dir.file("in/b.png"));
  ASSERT_NE(window->Preview().Pane(), nullptr);
  EXPECT_EQ(window->Preview().Pane()->path, dir.file("in/b.png"));
  ASSERT_TRUE(wintest::RunUntil([&] { return window->Preview().Pane()->status == PreviewPane::kShown; }, 20000));
  EXPECT_EQ(window->Preview().Pane()->shownWidth, 64);

  ASSERT_NE(MainDialogProbe::FormatGrid(*window), nullptr);
  QVOutputWindow& grid = *MainDialogProbe::FormatGrid(*window);
  const int n = grid.GetIconListItemCount(QVOutputWindow::kIconListId);
  ASSERT_GT(n, 3);
  // From the start the grid shows the pull-down's format.
  int shown = -1;
  for (int i = 0; i < n && shown < 0; ++i)
    if (grid.IsIconListItemSelected(QVOutputWindow::kIconListId, i)) shown = i;
  ASSERT_GE(shown, 0);
  EXPECT_EQ(grid.GetIconListItemData(QVOutputWindow::kIconListId, shown),
            uint64_t(window->GetPullDownItemData(kMainOutputFormatBox, window->GetPullDownSelection(kMainOutputFormatBox))));
  // The icon of a format other than the current one.
  int pick = -1;
  for (int i = 0; i < n && pick < 0; ++i)
    if (QVOutput::FromEntryValue(int64_t(grid.GetIconListItemData(QVOutputWindow::kIconListId, i))) !=
        window->Options().outputFormat.output)
      pick = i;
  ASSERT_GE(pick, 0);
  const int32_t chosen = int32_t(grid.GetIconListItemData(QVOutputWindow::kIconListId, pick));
  grid.SelectIconListItem(QVOutputWindow::kIconListId, pick);
  grid.OnCommand(QVOutputWindow::kSelectionCommand, 0);
  EXPECT_EQ(window->Options().outputFormat.output.EntryValue(), chosen);
  const int position = window->GetPullDownSelection(kMainOutputFormatBox);
  EXPECT_EQ(window->GetPullDownItemData(kMainOutputFormatBox, position), chosen);

  // Nothing selected: the pane is cleared.
  SelectOnly("");
  EXPECT_EQ(window->Preview().Pane()->status, PreviewPane::kNothing);
  wintest::RunUntil([&] { return window->Preview().Pane()->LiveThreadCount() == 0; }, 20000);
}

TEST_F(MainWindowTools, CompressSvgAndHtml5FromTheirCommands) {
  const std::string svg = dir.file("in/x.svg");
  qvtest::WriteFile(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40.000\" height=\"30.000\">\n"
                         "  <rect x=\"1.000\" y=\"1.000\" width=\"20.000\" height=\"10.000\" fill=\"#ff0000\"/>\n</svg>\n");
  ASSERT_TRUE(qvtest::SavePicture(dir.file("in/c.png"), 40, 30, 3));
  const std::string out = dir.file("out");
  mkdir(out.c_str(), 0755);
  qvtest::WriteFile(out + "/x.svg", "taken");
  window->Options().outputFolder = out;
  window->Options().outputToSourceFolder = false;
  window->Options().overwrite = 2;
  MainDialogProbe::DropFiles(*window, {svg, dir.file("in/c.png")});
  ASSERT_EQ(window->Files().Paths().size(), 2u);
  SelectOnly(svg);
  ASSERT_EQ(window->Files().SelectedCount(), 1u);
  window->OnCommand(kCmdCompressSvg, 0);
  struct stat st {};
  EXPECT_EQ(stat((out + "/x-1.svg").c_str(), &st), 0);
  EXPECT_EQ(qvtest::ReadFile(out + "/x.svg"), "taken");
  EXPECT_EQ(window->Conversion().LastOutputFile(), out + "/x-1.svg");

  // HTML5: the selected picture becomes one page folder in the output folder.
  window->Options().outputFormat.output = QVOutputKind::kHtml5;
  SelectOnly(dir.file("in/c.png"));
  // The canvas size window comes up after the pictures are loaded: its proposal is taken.
  std::string canvasSize;
  std::function<void()> acceptCanvas = [&] {
    LWindow* modal = boxtest::ModalBox();
    if (!modal || !modal->FindControl(QVHtml5ResolutionDlg::kSizeId)) return LRunLoop::Post(acceptCanvas);
    char text[260] = {};
    modal->GetPullDownItemText(QVHtml5ResolutionDlg::kSizeId,
                               modal->GetPullDownSelection(QVHtml5ResolutionDlg::kSizeId), text);
    canvasSize = text;
    modal->SendCommand(kCommandOK);
  };
  LRunLoop::Post(acceptCanvas);
  window->OnCommand(kCmdConvert, 0);
  EXPECT_EQ(canvasSize, "40 x 30 - Custom");
  EXPECT_EQ(window->Conversion().LastOutputFile().rfind(out + "/html5 ", 0), 0u) << window->Conversion().LastOutputFile();
  EXPECT_EQ(stat(window->Conversion().LastOutputFile().c_str(), &st), 0);
  for (size_t i = 0; i < window->Files().Rows().size(); ++i)
    EXPECT_EQ(window->Files().Rows()[i].status == "Converted", window->Files().Paths()[i] == dir.file("in/c.png"));
}

// Compress from the toolbar (convert afterwards on): the JPEG window opens over the selected
// picture with its projected size, and the conversion writes at the quality chosen there, which
// is kept for the next time. Outputs without a window and GIF (which would convert) are refused
// at the format box, and nothing selected is said in the info bar.
TEST_F(MainWindowTools, CompressOpensTheOutputsWindowAndConvertsAtItsQuality) {
  QV_REQUIRE_TOOL(identify, "identify");
  ASSERT_TRUE(qvtest::SavePicture(dir.file("in/photo.png"), 320, 240, 4));
  MainDialogProbe::DropFiles(*window, {dir.file("in/photo.png")});
  const std::string out = dir.file("out");
  ConvertInto(out, kImageCodecJPG);

  SelectOnly("");
  window->OnCommand(kCmdCompress, 0);
  EXPECT_EQ(window->infoBar.message, "Select a file to compress");

  SelectOnly(dir.file("in/photo.png"));
  window->Options().encodeSettings.jpeg.quality = 90;
  int shownQuality = -1;
  bool sizeRow = false;
  std::string okCaption;
  WhenModal<QVQualityCompressDlg>([&](QVQualityCompressDlg* dialog) {
    shownQuality = dialog->GetTrackBarPos(QVQualityCompressDlg::kSliderId);
    sizeRow = dialog->HasImage() && dialog->FindControl(QVQualityCompressDlg::kSizeLabelId);
    char text[260] = {};
    dialog->GetControlText(kCommandOK, text);
    okCaption = text;
    dialog->SetTrackBarPos(QVQualityCompressDlg::kSliderId, 35);
    dialog->OnCommand(QVQualityCompressDlg::kSliderCommand, 0);
    dialog->SendCommand(kCommandOK);
    return true;
  });
  window->OnCommand(kCmdCompress, 0);
  EXPECT_EQ(shownQuality, 90);
  EXPECT_TRUE(sizeRow);
  EXPECT_EQ(okCaption, "Compress");
  const std::string jpeg = out + "/photo.jpg";
  const qvtest::ToolResult q = qvtest::RunTool({identify, "-format", "%Q", jpeg});
  EXPECT_EQ(q.output, "35") << q.output;
  EXPECT_EQ(GetSettingInt("ImageEncode", "JPEGQuality", 0), 35);
  EXPECT_EQ(window->infoBar.message.rfind("Compression completed successfully", 0), 0u) << window->infoBar.message;

  for (int32_t refused : {kImageCodecTIFF, kImageCodecGIF}) {
    window->Output().ApplyFormat(QVOutput::Format(refused));
    window->bubbleTip.controlView = nullptr;
    window->OnCommand(kCmdCompress, 0);
    EXPECT_EQ(window->bubbleTip.controlView, window->FindControl(kMainOutputFormatBox)) << refused;
  }
}

// Compress with JPEG reads the settings once: its window opens at the quality the options hold
// (the store is not read again behind them), and the answer, cancelled too, is what is kept.
TEST_F(MainWindowTools, CompressWithJpegReadsAndStoresTheSettingsOnce) {
  ASSERT_TRUE(qvtest::SavePicture(dir.file("in/photo.png"), 64, 48, 4));
  MainDialogProbe::DropFiles(*window, {dir.file("in/photo.png")});
  ConvertInto(dir.file("out"), kImageCodecJPG);
  SelectOnly(dir.file("in/photo.png"));
  window->Options().encodeSettings.jpeg.quality = 80;
  SetSettingString("ImageEncode", "JPEGQuality", "90");
  int shownQuality = -1;
  WhenModal<QVQualityCompressDlg>([&](QVQualityCompressDlg* dialog) {
    shownQuality = dialog->GetTrackBarPos(QVQualityCompressDlg::kSliderId);
    dialog->SendCommand(kCommandCancel);
    return true;
  });
  window->OnCommand(kCmdCompress, 0);
  EXPECT_EQ(shownQuality, 80);
  EXPECT_EQ(GetSettingInt("ImageEncode", "JPEGQuality", 0), 80);
}

// Vectorize: the SVG options in their Vectorize form, then a conversion to SVG that traces the
// picture into paths (no embedded raster) which renders like the original; the format box moves
// to SVG and the run's mark is cleared afterwards.
TEST_F(MainWindowTools, VectorizeTracesTheSelectionIntoSvgPaths) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(compare, "compare");
  const std::string png = dir.file("in/shapes.png");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "200x150", "xc:white", "-fill", "black", "-draw",
                             "circle 60,75 60,30", "-draw", "rectangle 120,30 180,120", png}).exitCode, 0);
  // The program's start-up wiring of SVG output.
  ASSERT_TRUE(RegisterSvgCodec());
  ASSERT_TRUE(RegisterSvgTracingEncoder());
  MainDialogProbe::DropFiles(*window, {png});
  const std::string out = dir.file("vec");
  ConvertInto(out, kImageCodecPNG);
  SelectOnly(png);
  std::string okCaption;
  WhenModal<QVSvgOutputOptionsDlg>([&](QVSvgOutputOptionsDlg* box) {
    char text[260] = {};
    box->GetControlText(kCommandOK, text);
    okCaption = text;
    box->SetButtonCheck(QVSvgOutputOptionsDlg::kEmbedId, false);
    box->SetButtonCheck(QVSvgOutputOptionsDlg::kColourId, false);
    box->SetButtonCheck(QVSvgOutputOptionsDlg::kOutlineId, true);
    box->SendCommand(kCommandOK);
    // A failed conversion would say so in a box: it is answered, and the rows tell.
    WhenModal<LWindow>([](LWindow* failed) {
      if (boxtest::FindButton(failed, "OK") == 0) return false;
      failed->SendCommand(kCommandOK);
      return true;
    });
    return true;
  });
  window->OnCommand(kCmdVectorization, 0);
  EXPECT_EQ(okCaption, "Vectorize");
  ASSERT_EQ(window->Files().Rows()[0].statusCode, kFileStatusConverted) << window->Files().Rows()[0].status;
  EXPECT_EQ(window->Options().outputFormat.output.FormatId(), kImageCodecSVG);
  EXPECT_FALSE(IsVectorizeRun());
  const std::string svg = qvtest::ReadFile(out + "/shapes.svg");
  EXPECT_NE(svg.find("<path"), std::string::npos);
  EXPECT_EQ(svg.find("data:image"), std::string::npos);
  ASSERT_EQ(qvtest::RunTool({rsvg, "-b", "white", "-o", dir.file("back.png"), out + "/shapes.svg"}).exitCode, 0);
  const qvtest::ToolResult diff = qvtest::RunTool({compare, "-metric", "AE", "-fuzz", "30%", png,
                                                   dir.file("back.png"), "null:"});
  // Only the traced curves' edges differ.
  EXPECT_LT(std::atof(diff.output.c_str()), 200 * 150 * 0.03) << diff.output;
}

}  // namespace

namespace {

// Compress with SVG output asks for the SVG options once, with OK naming what it starts, and the
// conversion that follows asks nothing more; Convert alone asks with OK reading "Convert".
TEST_F(MainWindowTools, SvgOptionsAreAskedOnceARunUnderTheActTheyStart) {
  ASSERT_TRUE(RegisterSvgCodec());
  ASSERT_TRUE(RegisterSvgTracingEncoder());
  ASSERT_TRUE(qvtest::SavePicture(dir.file("in/photo.png"), 64, 48, 4));
  MainDialogProbe::DropFiles(*window, {dir.file("in/photo.png")});
  const std::string out = dir.file("out");
  ConvertInto(out, kImageCodecSVG);
  SelectOnly(dir.file("in/photo.png"));
  // SVG takes Compress, and the options are asked before a conversion to SVG.
  SetSettingString("Software", "SVar", "UTfgQUORVANTARecentfilesoffDFWkTQXgJ9scJosi");
  SetSettingString("Options", "SVGOutputPrompt", "1");
  std::vector<std::string> captions;
  // Every window the runs open is answered with OK, the SVG options' caption noted.
  bool watching = true;
  std::function<void()> answer = [&] {
    if (!watching) return;
    if (auto* box = dynamic_cast<LWindow*>(boxtest::ModalBox())) {
      if (auto* svg = dynamic_cast<QVSvgOutputOptionsDlg*>(box)) {
        char text[260] = {};
        svg->GetControlText(kCommandOK, text);
        captions.push_back(text);
        svg->SendCommand(kCommandOK);
      } else if (boxtest::FindButton(box, "OK") != 0) {
        box->SendCommand(kCommandOK);
      }
    }
    LRunLoop::Post(answer);
  };
  LRunLoop::Post(answer);
  window->OnCommand(kCmdCompress, 0);
  EXPECT_EQ(captions, std::vector<std::string>{"Compress"});
  EXPECT_EQ(window->Files().Rows()[0].statusCode, kFileStatusConverted)
      << window->Files().Rows()[0].status;
  captions.clear();
  window->OnCommand(kCmdConvert, 0);
  EXPECT_EQ(captions, std::vector<std::string>{"Convert"});
  watching = false;
  LRunLoop::RunPending();
}

}  // namespace

namespace {

// "Open Folder" on a desktop where nothing can show a folder says so in the bar, in words.
TEST_F(MainWindowTools, OpenFolderSaysWhenNothingCanShowTheFolder) {
  const std::string out = ConvertedPhotoSelected();
  qvtest::ToolStubs none(dir.file("no-tools"));
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedBus = bus ? bus : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  window->infoBar.message.clear();
  window->OnCommand(kMainOpenOutputFolder, 0);
  EXPECT_TRUE(WaitForBarMessage()) << window->infoBar.message;
  EXPECT_NE(window->infoBar.message.find("could not be shown"), std::string::npos)
      << window->infoBar.message;
  EXPECT_NE(window->infoBar.message.find(out), std::string::npos) << window->infoBar.message;
  // The bar's button copies the path, for a terminal or another program.
  ASSERT_EQ(window->infoBar.buttons[0].text, "Copy Path");
  window->OnCommand(window->infoBar.buttons[0].command, 0);
  LStringLongTemplate<char> copied;
  ASSERT_TRUE(GetClipboardText(copied));
  EXPECT_EQ(std::string(copied.CStr()), out);
  // A desktop whose opener knows no folder application would try web browsers for seconds and
  // fail (as xdg-open does): none is started, and the bar says so at once.
  none.Add("xdg-open");
  ASSERT_TRUE(qvtest::WriteFile(none.folder() + "/xdg-mime", "#!/bin/sh\nexit 0\n"));
  chmod((none.folder() + "/xdg-mime").c_str(), 0755);
  window->infoBar.message.clear();
  window->OnCommand(kMainOpenOutputFolder, 0);
  EXPECT_TRUE(WaitForBarMessage()) << window->infoBar.message;
  EXPECT_NE(window->infoBar.message.find("could not be shown"), std::string::npos)
      << window->infoBar.message;
  EXPECT_TRUE(none.Calls().empty()) << "an opener was started";
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
}

// The opener is watched off the main loop: while it still runs, the loop goes on (here it lets
// the opener end, with a failure), and the failure still reaches the bar in words. Each folder
// command does so.
TEST_F(MainWindowTools, OpenFolderLeavesTheLoopRunningWhileTheOpenerIsWatched) {
  const std::string out = ConvertedPhotoSelected();
  qvtest::ToolStubs tools(dir.file("tools"));
  const std::string release = dir.file("release");
  // An opener that stays until the loop has run once more, then finds no application.
  ASSERT_TRUE(qvtest::WriteFile(
      tools.folder() + "/xdg-open",
      "#!/bin/sh\nwhile [ ! -e '" + release + "' ]; do sleep 0.02; done\nexit 3\n"));
  chmod((tools.folder() + "/xdg-open").c_str(), 0755);
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedBus = bus ? bus : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  for (int command : {int(kMainOpenOutputFolder), int(kCmdOpenSourceFolder)}) {
    SCOPED_TRACE(command);
    unlink(release.c_str());
    window->infoBar.message.clear();
    LRunLoop::Post([release] { qvtest::WriteFile(release, "x"); });
    window->OnCommand(command, 0);
    EXPECT_TRUE(WaitForBarMessage()) << "the opener's failure was never reported";
    EXPECT_NE(window->infoBar.message.find("could not be shown"), std::string::npos)
        << window->infoBar.message;
  }
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
}

}  // namespace
