// The main window on the headless host: the SVG options asked before a conversion to SVG, the
// animation options of GIF and WebP output, the e-mail offer of the completion bar, the reuse
// question once the welcome closed, the title timer, the preview's tabs and Next/Previous, the
// toolbar's menus and pictures, and the folder box in the dark theme.
#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/main_window/MainDialog.h"
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowPopupMenus.h"
#include "app/main_window/MainWindowTables.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/main_window/QVFileRow.h"
#include "app/preview/PreviewPane.h"
#include "app/settings/QVGifOutputOptionsDlg.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "app/shell/QVInterfaceIcons.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageCodec.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/job/FileStatus.h"
#include "graphics/LGuiCocoaImage.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LMenu.h"
#include "gui/framework/LWindow.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/windows/LPasswordDialog.h"
#include "gui/windows/LTabBar.h"
#include "options/ConversionOptions.h"
#include "options/OutputKinds.h"
#include "pdf/pages/LPdfImagePages.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTextField.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PdfFixtures.h"
#include "tests/app/WelcomeTipCheck.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"
#include "vector/svg/SvgCodec.h"

namespace {

// Every optional part on, with the preview stepping through the selection, the preview tabs,
// the e-mail offer and the toolbar's drop-down buttons.
constexpr const char* kFlags =
    "QUORVANTARecentfilesonRfleFHoeHtppQUORVANTAOutputfolderpdloffQUORVANTAOutputformattopoff"
    "EwdjIc2fZTUjJ9scSJkeF3ocGUwfCC9kHZDhR4hjDiphHo1bNxmhI03bQrmhTHdaQUORVANTAOilpaintfilteron"
    "QUORVANTARemovedropdownonPb4lDFWkINdkIwldQUORVANTARemovebgtboffOqwkNFyeQUORVANTAShowoutfilesiz"
    "e2off"
    "QUORVANTANewoutdirlabeloffXparQUORVANTASetoutfolderoffUTfgPz6fOVJrOEljBISfDfsvUyza"
    "QUORVANTAAppliedefxnameonDRBjUizj";

std::string Title(LWindow* w) {
  char text[260] = {};
  GetViewWindowTitle(w->view, text, sizeof text);
  return text;
}

using boxtest::AnswerWhenUp;

class MainWindowPrompts : public wintest::SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    qvtest::PrepareMainWindowSettings(kFlags);
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    in = dir.file("in");
    out = dir.file("out");
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  }
  void TearDown() override {
    qvtest::CloseMainWindow(window);
    SetDarkThemeEnabled(false);
    SettingsWindowTest::TearDown();
  }
  void CheckWelcomeTips(double scale, bool dark);
  void Open() {
    UseScreen(1.0, 1800, 1000);
    window = qvtest::OpenMainWindow();
    ASSERT_TRUE(window->IsValid());
  }
  // Pictures listed and selected, converted into out.
  void List(const std::vector<std::string>& names, const char* format) {
    for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(qvtest::SavePicture(in + "/" + names[i], 64, 48, int(i) + 1));
    window->OnCommandLine({"quorvanta", "-Add", in, "-OutputFormat", format, "-OutputFolder", out,
                           "-Overwrite", "1", "-SelectAll"});
    window->Files().ShowChanges();
    ASSERT_EQ(window->Files().Paths().size(), names.size());
  }

  // Each password dialog that comes up is counted in *asked and answered with the password.
  static void AnswerPasswordWith(const char* password, int* asked) {
    boxtest::AnswerWhenUp(LPasswordDialog::kInputId, [=](LWindow* box) {
      ++*asked;
      wintest::Host()->TypeText(box->GetNSWindow(), password);
      LRunLoop::RunPending();
      wintest::Host()->PressKey(box->GetNSWindow(), 36);
    });
  }

  MainDialog* window = nullptr;
  std::string in, out;
};

TEST(ToolbarMenus, ItemsFollowTheFlagsAndTheList) {
  QVAdjustmentFlags none, all;
  all.autoFix = all.border = all.brick = all.colorCurves = all.contrast = all.exposure = true;
  all.oilPaint = all.noiseReduction = all.pixelate = all.sharpen = all.temperature = all.unblur = true;
  auto commands = [](const std::vector<QVPopupItem>& items) {
    std::vector<int32_t> ids;
    for (const QVPopupItem& item : items) ids.push_back(item.command);
    return ids;
  };
  EXPECT_EQ(commands(ToolbarPopupItems(2114, 1, 1, none)), (std::vector<int32_t>{2091, 2090}));
  const std::vector<QVPopupItem> filters = ToolbarPopupItems(2115, 1, 1, none);
  ASSERT_EQ(filters.size(), 14u);
  EXPECT_EQ(StripMnemonics(filters.front().title), "Black and White...");
  EXPECT_EQ(filters.back().command, 2131);
  // Brightness, Saturation and Vignette are always offered; the others only with their flags.
  EXPECT_EQ(commands(ToolbarPopupItems(2116, 0, 0, none)), (std::vector<int32_t>{2101, 2104, 2095}));
  EXPECT_EQ(commands(ToolbarPopupItems(2117, 3, 0, all)),
            (std::vector<int32_t>{2096, 2098, 2097, 2101, 2105, 2102, 2103, 2094, 2108, 2106, 2104,
                                  2099, 2100, 2107, 2095}));
  EXPECT_EQ(commands(ToolbarPopupItems(2265, 2, 1, none)), (std::vector<int32_t>{2013, 2012}));
  EXPECT_TRUE(ToolbarPopupItems(2087, 2, 1, all).empty());

  // Print one picture with one row or one selected; print many with more than one.
  struct Case {
    int rows, selected;
    bool one, many;
  } cases[] = {{0, 0, false, false}, {1, 0, true, false}, {1, 1, true, false}, {3, 1, true, false},
               {3, 0, false, true},  {3, 2, false, true}, {2, 2, false, true}};
  for (const Case& c : cases) {
    const std::vector<QVPopupItem> print = ToolbarPopupItems(2267, c.rows, c.selected, none);
    ASSERT_EQ(print.size(), 2u);
    EXPECT_EQ(print[0].enabled, c.one) << c.rows << " rows, " << c.selected << " selected";
    EXPECT_EQ(print[1].enabled, c.many) << c.rows << " rows, " << c.selected << " selected";
  }
}

TEST(PreviewMemory, ReleasedBelowTheFixedFloorOrTwoThirdsOfWhatIsUsable) {
  constexpr uint64_t G = 1000000000ull;
  struct Case {
    uint64_t available, usable;
    bool release;
  } cases[] = {{6600000000ull, 9 * G, false},  // exactly the floor: kept
               {6599999999ull, 9 * G, true},   {7 * G, 12 * G, true},
               {8 * G, 12 * G, false},         {8 * G, 12 * G + 2, false},
               {20 * G, 31 * G, true},         {0, 0, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldReleasePreviewMemory(c.available, c.usable), c.release) << c.available << " of " << c.usable;
  }
}

TEST_F(MainWindowPrompts, SvgOptionsAreAskedBeforeASvgConversionAndCancelStopsIt) {
  // SVG is written through the drawing model, wired as the program wires it.
  RegisterSvgCodec();
  Open();
  List({"a.png"}, "SVG");
  std::string title;
  bool hasSize = false;
  AnswerWhenUp(QVSvgOutputOptionsDlg::kEmbedId, [&](LWindow* box) {
    title = Title(box);
    // One selected file: the window has its picture and measures the SVG's size.
    hasSize = box->FindControl(QVSvgOutputOptionsDlg::kSizeLabelId) != nullptr;
    boxtest::ClickControl(box, kCommandCancel);
  });
  EXPECT_FALSE(QVConversionCommands::Run(window->Parts()));
  EXPECT_EQ(title, "SVG Output Options");
  EXPECT_TRUE(hasSize);
  EXPECT_TRUE(qvtest::ListFolder(out).empty());

  // Accepted with the picture embedded: the SVG is written.
  AnswerWhenUp(QVSvgOutputOptionsDlg::kEmbedId, [](LWindow* box) {
    boxtest::ClickControl(box, QVSvgOutputOptionsDlg::kEmbedId);
    boxtest::ClickControl(box, kCommandOK);
  });
  EXPECT_TRUE(QVConversionCommands::Run(window->Parts()));
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"a.svg"})) << window->Files().Rows()[0].status;

  // Asked no more: no window, the stored choice converts.
  SetSettingString("Options", "SVGOutputPrompt", "0");
  SetSettingString("Options", "Overwrite", "1");
  unlink((out + "/a.svg").c_str());
  EXPECT_TRUE(QVConversionCommands::Run(window->Parts()));
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"a.svg"}));
}

TEST_F(MainWindowPrompts, AnimationOptionsOfGifAndWebpAreAskedAndCancelSkips) {
  Open();
  QVWindowConversionPrompts& prompts = GetWindowConversionPrompts();
  struct Case {
    const char* format;
    const char* section;
    const char* title;
  } cases[] = {{"GIF", "GIFMultiOpt", "GIF Output Options"}, {"WEBP", "WebPMultiOpt", "WebP Output Options"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    MultiFrameOptions options;
    options.Init(c.section, c.format);
    std::string title, perFrame;
    AnswerWhenUp(QVGifOutputOptionsDlg::kPerFrameId, [&](LWindow* box) {
      title = Title(box);
      char text[260] = {};
      box->GetControlText(QVGifOutputOptionsDlg::kPerFrameId, text);
      perFrame = text;
      boxtest::ClickControl(box, QVGifOutputOptionsDlg::kPerFrameId);
      boxtest::ClickControl(box, kCommandOK);
    });
    LImageEncodeSettings settings;
    EXPECT_TRUE(prompts.AskMultiFrameOptions(c.format[0] == 'G' ? kImageCodecGIF : kImageCodecWEBP, options, settings));
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(perFrame, std::string("Multiple ") + c.format + " files");
    EXPECT_FALSE(options.animated);
    char stored[16] = {};
    GetSettingString(c.section, "Animated", "", stored);
    EXPECT_STREQ(stored, "0");
    AnswerWhenUp(QVGifOutputOptionsDlg::kPerFrameId, [](LWindow* box) { boxtest::ClickControl(box, kCommandCancel); });
    EXPECT_FALSE(prompts.AskMultiFrameOptions(kImageCodecGIF, options, settings));
  }
}

TEST_F(MainWindowPrompts, AnimatedGifToGifAsksAndWritesAFilePerFrame) {
  Open();
  ASSERT_TRUE(qvtest::SaveFrames(in + "/anim.gif", kImageCodecGIF, 3, 32, 24));
  window->OnCommandLine({"quorvanta", "-Add", in, "-OutputFormat", "GIF", "-OutputFolder", out,
                         "-Overwrite", "1", "-SelectAll"});
  ASSERT_EQ(window->Files().Paths().size(), 1u);
  bool asked = false;
  AnswerWhenUp(QVGifOutputOptionsDlg::kPerFrameId, [&](LWindow* box) {
    asked = true;
    boxtest::ClickControl(box, QVGifOutputOptionsDlg::kPerFrameId);
    boxtest::ClickControl(box, kCommandOK);
  });
  EXPECT_TRUE(QVConversionCommands::Run(window->Parts()));
  EXPECT_TRUE(asked);
  EXPECT_EQ(qvtest::ListFolder(out).size(), 3u);
}

// The window's options change while a batch runs (the preview stores the selected file's effects
// and password); the workers convert with those of the moment Convert was pressed.
// A PDF whose permissions withhold printing at high quality, drawn at 300 dpi, asks the window
// for its owner password (the empty user password opens it, without that right) and converts
// with it; its preview, drawn at screen resolution, asked nothing.
TEST_F(MainWindowPrompts, APdfWithholdingHighQualityPrintingAsksForTheOwnerPassword) {
  const std::string qpdf = qvtest::FindTool("qpdf");
  if (qpdf.empty()) GTEST_SKIP() << "qpdf is not installed";
  const std::string plain = dir.file("plain.pdf"), withheld = in + "/withheld.pdf";
  ASSERT_TRUE(qvtest::WriteLockedPdf(qpdf, plain, dir.file("locked.pdf"), "x"));
  ASSERT_EQ(qvtest::RunTool({qpdf, "--encrypt", "", "owner-pw", "128", "--use-aes=y",
                             "--print=low", "--", plain, withheld})
                .exitCode,
            0);
  RegisterPdfImagePages();
  Open();
  int asked = 0;
  AnswerPasswordWith("owner-pw", &asked);
  window->OnCommandLine(
      {"quorvanta", "-Add", withheld, "-OutputFormat", "PNG", "-OutputFolder", out, "-SelectAll"});
  window->Files().RefreshNow();
  PreviewPane* pane = window->Preview().Pane();
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(wintest::RunUntil([&] { return pane->status != PreviewPane::kLoading; }, 30000));
  EXPECT_EQ(pane->status, PreviewPane::kShown);
  EXPECT_EQ(asked, 0);
  window->Options().promptDpi = false;
  window->Options().dpi = 300;
  EXPECT_TRUE(QVConversionCommands::Run(window->Parts()));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{"withheld.png"});
}

TEST_F(MainWindowPrompts, ABatchConvertsWithTheOptionsItBeganWith) {
  Open();
  const std::string source = in + "/anim.gif";
  ASSERT_TRUE(qvtest::SaveFrames(source, kImageCodecGIF, 2, 32, 24));
  window->OnCommandLine({"quorvanta", "-Add", in, "-OutputFormat", "GIF", "-OutputFolder", out,
                         "-Overwrite", "1", "-SelectAll"});
  ASSERT_EQ(window->Files().Paths().size(), 1u);
  AnswerWhenUp(QVGifOutputOptionsDlg::kPerFrameId, [&](LWindow* box) {
    // Asked before the frames are converted: an effect stored now must not reach them.
    EffectsOptions negative;
    negative.negative.enabled = true;
    negative.negative.strength = 1;
    window->Options().SetFileEffects(source.c_str(), negative);
    boxtest::ClickControl(box, QVGifOutputOptionsDlg::kPerFrameId);
    boxtest::ClickControl(box, kCommandOK);
  });
  EXPECT_TRUE(QVConversionCommands::Run(window->Parts()));
  const std::set<std::string> outputs = qvtest::ListFolder(out);
  ASSERT_EQ(outputs.size(), 2u);
  for (const std::string& name : outputs) {
    LImageBuffer frame;
    ASSERT_GT(LoadImageFile(&frame, (out + "/" + name).c_str(), 1000), 0) << name;
    // The gradient's top row has no green; its negative would be full of it.
    EXPECT_LT(frame.GetPixels()[1], 40) << name;
  }
  // The choice made in the question is the window's from now on.
  EXPECT_FALSE(window->Options().multiFrame.gif.animated);
}

TEST_F(MainWindowPrompts, SendByEmailOffersTheOutputsOfTheRun) {
  Open();
  List({"a.png", "b.png"}, "JPG");
  ASSERT_TRUE(QVConversionCommands::Run(window->Parts()));
  EXPECT_EQ(window->infoBar.message, "Conversion completed successfully.");
  EXPECT_EQ(window->infoBar.buttons[0].text, "Open Folder");
  EXPECT_EQ(window->infoBar.buttons[1].text, "Send by Email");
  EXPECT_EQ(window->infoBar.buttons[1].command, kCmdEmail);
  std::vector<std::string> attached = window->Conversion().EmailAttachments();
  std::sort(attached.begin(), attached.end());
  EXPECT_EQ(attached, (std::vector<std::string>{out + "/a.jpg", out + "/b.jpg"}));
}

// An output the window cannot write says why on each row and in what the outcome tells: a kind
// that nothing writes, and a picture too large for the output, named by the output the user
// chose (DOCX), not by the format its pictures are judged as.
TEST_F(MainWindowPrompts, AnOutputThatCannotBeWrittenSaysWhy) {
  SetSettingString("Software", "SVar", (std::string(kFlags) + "QUORVANTABigfileinfoon").c_str());
  Open();
  List({"a.png"}, "DOCX");
  window->Options().outputFormat.output = QVOutputKind::kHeic;
  boxtest::ClickButtonLater("OK");
  EXPECT_FALSE(QVConversionCommands::Run(window->Parts()));
  const QVFileRow& row = window->Files().Rows()[0];
  EXPECT_EQ(row.statusCode, kFileStatusSaveFailed);
  const std::string why = "the program does not write the output format HEIC";
  EXPECT_EQ(row.detail.rfind(why, 0), 0u) << row.detail;
  EXPECT_NE(DescribeNotConverted(window->Files()).find("Save failed: " + why), std::string::npos)
      << DescribeNotConverted(window->Files());
  EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{});

  window->Options().outputFormat.output = QVOutputKind::kDocx;
  SetRowStatus(window->Files(), 0, kFileStatusOutputTooLarge);
  boxtest::ClickButtonLater("OK");
  QVOutcomeCommands::ShowNothingConverted(window->Parts(), 1);
  EXPECT_EQ(window->infoBar.message,
            "a is too large to convert to DOCX. Please resize your file and try your conversion "
            "again.");
}

TEST_F(MainWindowPrompts, ClosingTheWelcomeAsksWhetherToReuseTheEffects) {
  SetSettingString("Options", "HideReuseEfxPrmpt", "1");
  SetSettingString("Options", "ReuseLastEfx", "1");
  EffectsOptions saved;
  saved.rotation = 2;
  saved.Save();
  Open();
  ASSERT_TRUE(window->Options().defaultEffects.HasAnyEffect());
  // As if the welcome overlay were up until now: its close message brings the question.
  MainDialogProbe::ReuseQuestionAsked(*window) = false;
  SetSettingString("Options", "HideReuseEfxPrmpt", "");
  std::string question;
  AnswerWhenUp(1001, [&](LWindow* box) {
    char text[260] = {};
    box->GetControlText(101, text);  // the box's bold headline
    question = text;
    const int no = boxtest::FindButton(box, "No, clear effects");
    ASSERT_NE(no, 0);
    boxtest::ClickControl(box, no);
  });
  ASSERT_TRUE(PostWindowMessage(window->LWindow::view, kWelcomeClosedMessage, 0, 0));
  EXPECT_TRUE(wintest::RunUntil([&] { return MainDialogProbe::ReuseQuestionAsked(*window) && !boxtest::ModalBox(); }, 10000));
  EXPECT_EQ(question, "Effects");
  EXPECT_FALSE(window->Options().defaultEffects.HasAnyEffect());
  char reuse[16] = {};
  GetSettingString("Options", "ReuseLastEfx", "", reuse);
  EXPECT_STREQ(reuse, "0");
  // Asked once a run.
  PostWindowMessage(window->LWindow::view, kWelcomeClosedMessage, 0, 0);
  LRunLoop::RunPending();
  EXPECT_EQ(boxtest::ModalBox(), nullptr);
}

// The welcome overlay's tips stand beside the controls they name and cover no control the window
// shows, in the light and the dark look. One main window a process: a look a test.
void MainWindowPrompts::CheckWelcomeTips(double scale, bool dark) {
  SCOPED_TRACE(testing::Message() << "scale " << scale << (dark ? " dark" : " light"));
  SetDarkThemeEnabled(dark);
  DeleteSetting("Settings", "WelcomeDismissed");
  UseScreen(scale, 1800, 1000);
  window = qvtest::OpenMainWindow();
  ASSERT_TRUE(window->IsValid());
  qvtest::ExpectWelcomeTipsClearOfEveryControl(window, scale);
}

TEST_F(MainWindowPrompts, WelcomeTipsStandBesideTheControlsTheyNameAtScale1) { CheckWelcomeTips(1.0, false); }
TEST_F(MainWindowPrompts, WelcomeTipsStandBesideTheControlsTheyNameAtScale2) { CheckWelcomeTips(2.0, false); }
TEST_F(MainWindowPrompts, WelcomeTipsStandBesideTheControlsTheyNameDarkAtScale1) { CheckWelcomeTips(1.0, true); }
TEST_F(MainWindowPrompts, WelcomeTipsStandBesideTheControlsTheyNameDarkAtScale2) { CheckWelcomeTips(2.0, true); }

// The flags that choose what the main window lays out: each is drawn either way for a user, so
// the welcome tips stand beside the controls they name in the layout either value gives.
struct LayoutFlag {
  const char* name;
  const char* on;
  const char* off;  // null: a code flag, whose off token raises its fourth character by 12
};
constexpr LayoutFlag kLayoutFlags[] = {
    {"EmptyListArea", "FHoe", nullptr},
    {"OneRowLayout", "Htpd", nullptr},
    {"PreviewTabs", "Ic2f", nullptr},
    {"PreviewSteps", "DRBj", nullptr},
    {"CompressButton", "Rfle", nullptr},
    {"DescriptiveFormatNames", "Ewdj", nullptr},
    {"PrintDropDown", "Pb4l", nullptr},
    {"VectorizeButton", "INdk", nullptr},
    {"EffectsTab", "Iwld", nullptr},
    {"LargerWelcomePicture", "BISf", nullptr},
    {"CharacterSizedToolbar", "Dfsj", nullptr},
    {"ToolbarChevron", "Uyza", nullptr},
    {"OfferEmail", "Uizj", nullptr},
    {"OutputFolderPullDown", "QUORVANTAOutputfolderpdlon", "QUORVANTAOutputfolderpdloff"},
    {"OutputFormatOnTop", "QUORVANTAOutputformattopon", "QUORVANTAOutputformattopoff"},
    {"NewOutputFolderLabel", "QUORVANTANewoutdirlabelon", "QUORVANTANewoutdirlabeloff"},
    {"SetOutputFolderCaption", "QUORVANTASetoutfolderon", "QUORVANTASetoutfolderoff"},
    {"RemoveDropDown", "QUORVANTARemovedropdownon", "QUORVANTARemovedropdownoff"},
    {"RemoveBackgroundButton", "QUORVANTARemovebgtbon", "QUORVANTARemovebgtboff"},
    {"ShowOutputFileSize", "QUORVANTAShowoutfilesize2on", "QUORVANTAShowoutfilesize2off"},
    {"BigFileInfo", "QUORVANTABigfileinfoon", "QUORVANTABigfileinfooff"},
};

// The token that sets the flag to the value.
std::string FlagToken(const LayoutFlag& flag, bool on) {
  if (on) return flag.on;
  std::string off = flag.off ? flag.off : flag.on;
  if (!flag.off) off[3] = char(off[3] + 12);
  return off;
}

// kFlags with the flag set to the value, in place of whatever it held there.
std::string WithFlag(const LayoutFlag& flag, bool on) {
  std::string flags = kFlags;
  for (const std::string& token : {FlagToken(flag, true), FlagToken(flag, false)}) {
    for (size_t at; (at = flags.find(token)) != std::string::npos;) flags.erase(at, token.size());
  }
  return flags + FlagToken(flag, on);
}

struct FlagDraw {
  const LayoutFlag* flag;  // null: kFlags as they are
  bool on;
  double scale;
};

class WelcomeTipsInEveryLayout : public MainWindowPrompts,
                                 public testing::WithParamInterface<FlagDraw> {};

TEST_P(WelcomeTipsInEveryLayout, StandBesideTheControlsTheyName) {
  const FlagDraw draw = GetParam();
  if (draw.flag) {
    SetSettingString("Software", "SVar", WithFlag(*draw.flag, draw.on).c_str());
    ASSERT_EQ(
        draw.flag->off ? IsSVarOn(draw.flag->on, draw.flag->off) : IsSVarCodeOn(draw.flag->on),
        draw.on);
  }
  DeleteSetting("Settings", "WelcomeDismissed");
  UseScreen(draw.scale, 1280, 900);
  window = qvtest::OpenMainWindow();
  ASSERT_TRUE(window->IsValid());
  qvtest::ExpectWelcomeTipsClearOfEveryControl(window, draw.scale);
}

// Each layout once: a flag at the value kFlags already gives it draws kFlags' own layout, which
// the draw of kFlags as they are checks (each draw starts a display and the program's window).
std::vector<FlagDraw> EveryFlagDraw() {
  std::vector<FlagDraw> draws;
  const auto add = [&](const LayoutFlag& flag, double scale) {
    for (bool on : {false, true}) {
      if (std::string(kFlags).find(FlagToken(flag, on)) == std::string::npos)
        draws.push_back({&flag, on, scale});
    }
  };
  draws.push_back({nullptr, false, 1.0});
  for (const LayoutFlag& flag : kLayoutFlags) add(flag, 1.0);
  // The layouts that move the output area's controls, at scale 2 too.
  draws.push_back({nullptr, false, 2.0});
  for (const LayoutFlag& flag : kLayoutFlags) {
    const std::string name = flag.name;
    if (name == "OneRowLayout" || name == "OutputFormatOnTop" || name == "DescriptiveFormatNames")
      add(flag, 2.0);
  }
  return draws;
}

INSTANTIATE_TEST_SUITE_P(Flags, WelcomeTipsInEveryLayout, testing::ValuesIn(EveryFlagDraw()),
                         [](const testing::TestParamInfo<FlagDraw>& info) {
                           const std::string scale =
                               "AtScale" + std::to_string(int(info.param.scale));
                           if (!info.param.flag) return "KeptFlags" + scale;
                           return std::string(info.param.flag->name) +
                                  (info.param.on ? "On" : "Off") + scale;
                         });

// The title names the file the preview shows, the first selected one, and follows the user's
// selection in the list; with none selected it names what the command line brought last.
TEST_F(MainWindowPrompts, TitleFollowsTheSelectionAndTheTimerKeepsTheStatusText) {
  Open();
  ASSERT_TRUE(qvtest::SavePicture(in + "/named.png", 20, 10, 1));
  ASSERT_TRUE(qvtest::SavePicture(in + "/second.png", 20, 10, 2));
  window->OnCommandLine({"quorvanta", "-Add", in + "/named.png"});
  EXPECT_EQ(Title(window), "Quorvanta by Ostrel Software - named.png");
  window->OnCommandLine({"quorvanta", "-Add", in + "/second.png"});
  window->Files().ShowChanges();
  LCocoaListViewImpl* list = window->GetListView(kMainFileList);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetRowCount(), 2);
  const struct {
    std::vector<int> rows;
    const char* title;
  } selections[] = {{{1}, "Quorvanta by Ostrel Software - second.png"},
                    {{0, 1}, "Quorvanta by Ostrel Software - named.png"},
                    {{}, "Quorvanta by Ostrel Software - second.png"},
                    {{0}, "Quorvanta by Ostrel Software - named.png"},
                    {{1}, "Quorvanta by Ostrel Software - second.png"}};
  for (const auto& selection : selections) {
    list->SelectRows(selection.rows, false);
    window->OnCommand(kCmdSelectionChanged, 0);
    window->Files().RefreshNow();
    EXPECT_EQ(Title(window), selection.title) << selection.rows.size() << " rows selected";
  }
  window->SetPartText("", 0);
  MainDialogProbe::ShownStatusText(*window).clear();
  static_cast<LTimerHandler*>(window)->OnTimer(kCmdTitleTimer);
  EXPECT_EQ(MainDialogProbe::ShownStatusText(*window).rfind("Quorvanta Image Converter ", 0), 0u);
}

// A protected PDF selected in the list asks for its password over the main window, and the
// answer shows it; without a prompter the pane only said "This file is encrypted".
TEST_F(MainWindowPrompts, ASelectedProtectedPdfAsksForItsPasswordAndShows) {
  const std::string qpdf = qvtest::FindTool("qpdf");
  if (qpdf.empty()) GTEST_SKIP() << "qpdf is not installed";
  const std::string plain = dir.file("plain.pdf");
  ASSERT_TRUE(qvtest::WriteLockedPdf(qpdf, plain, in + "/locked.pdf", "user-pw"));
  // As the program wires them at start-up.
  RegisterPdfImagePages();
  Open();
  int asked = 0;
  AnswerPasswordWith("user-pw", &asked);
  window->OnCommandLine({"quorvanta", "-Add", in + "/locked.pdf", "-OutputFormat", "PNG", "-OutputFolder", out, "-SelectAll"});
  window->Files().RefreshNow();
  PreviewPane* pane = window->Preview().Pane();
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(wintest::RunUntil([&] { return pane->status != PreviewPane::kLoading; }, 30000));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(pane->status, PreviewPane::kShown);
}

TEST_F(MainWindowPrompts, PreviewStepsThroughTheSelectionAndItsTabsChooseTheView) {
  Open();
  List({"a.png", "b.png", "c.png"}, "JPG");
  window->Files().RefreshNow();
  ASSERT_EQ(window->Preview().Paths().size(), 3u);
  EXPECT_EQ(window->Preview().Index(), 0);
  EXPECT_EQ(window->Preview().Pane()->path, window->Preview().Paths()[0]);
  auto enabled = [&](int id) { return IsViewEnabled(window->GetControlView(id)); };
  auto shown = [&](int id) { return !window->GetControlView(id)->IsHidden(); };
  EXPECT_TRUE(shown(kMainPreviewNext));
  EXPECT_TRUE(enabled(kMainPreviewNext));
  // A picture button: the arrow it shows.
  auto* next = dynamic_cast<AKButton*>(window->GetControlView(kMainPreviewNext));
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next->GetImage(), nullptr);
  EXPECT_FALSE(enabled(kMainPreviewPrevious));
  window->OnCommand(kMainPreviewNext, 0);
  window->OnCommand(kMainPreviewNext, 0);
  // Next on the last file loads nothing again.
  const size_t loaders = window->Preview().Pane()->LiveThreadCount();
  window->OnCommand(kMainPreviewNext, 0);
  EXPECT_EQ(window->Preview().Pane()->LiveThreadCount(), loaders);
  window->UpdateControls();
  EXPECT_EQ(window->Preview().Index(), 2);
  EXPECT_EQ(window->Preview().Pane()->path, window->Preview().Paths()[2]);
  EXPECT_FALSE(enabled(kMainPreviewNext));
  EXPECT_TRUE(enabled(kMainPreviewPrevious));
  // The same selection again keeps the file chosen.
  window->Files().RefreshNow();
  EXPECT_EQ(window->Preview().Index(), 2);
  window->OnCommand(kMainPreviewPrevious, 0);
  EXPECT_EQ(window->Preview().Index(), 1);
  // The pane takes no more loaders than twice the processors, and the loaders of the files
  // stepped past end as the loop runs between a user's clicks: on a small machine the file
  // shows after them.
  EXPECT_TRUE(wintest::RunUntil([&] { return window->Preview().Pane()->path == window->Preview().Paths()[1]; }, 10000));
  // One selected file: no stepping.
  window->Files().SelectAll(false);
  window->Files().SetSelected(0, true);
  window->Files().RefreshNow();
  EXPECT_FALSE(shown(kMainPreviewNext));
  EXPECT_FALSE(shown(kMainPreviewPrevious));

  ASSERT_NE(window->Preview().Tabs(), nullptr);
  EXPECT_TRUE(window->Preview().Pane()->showAfter);
  window->Preview().Tabs()->SelectTabByIndex(1);
  window->OnCommand(kCmdPreviewTabChanged, 0);
  EXPECT_FALSE(window->Preview().Pane()->showAfter);
}

TEST_F(MainWindowPrompts, FolderBoxTakesTheDarkLookAndToolbarPicturesComeFromTheTheme) {
  SetDarkThemeEnabled(true);
  Open();
  auto* box = dynamic_cast<AKTextField*>(window->GetControlView(kMainOutputFolderBox));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->DrawsDark());
  EXPECT_LT(box->GetBackgroundColor().red, 0.3);
  EXPECT_GT(box->GetTextColor().red, 0.8);

  // Without the stand-in the resources have no toolbar pictures; with it they are drawn sharp
  // for scale 2 from the theme, and a number the table does not name stays without.
  LGuiCocoaImage image;
  SetInterfaceImageStandIn(nullptr);
  EXPECT_FALSE(image.LoadResourceId(405));
  RegisterInterfaceIcons();
  ASSERT_TRUE(image.LoadResourceId(405));
  int w = 0, h = 0;
  ASSERT_TRUE(image.GetSize(&w, &h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  // White strokes on a clear ground.
  cairo_surface_t* s = image.GetSurface();
  cairo_surface_flush(s);
  int opaque = 0, clear = 0;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < w; ++x) {
      const uint32_t a = row[x] >> 24, r = (row[x] >> 16) & 0xFF;
      if (a == 255) {
        ++opaque;
        EXPECT_GE(r, 240u);
      }
      clear += a == 0;
    }
  }
  EXPECT_GT(opaque, 100);
  EXPECT_GT(clear, 1000);
  EXPECT_FALSE(image.LoadResourceId(9999));
  SetInterfaceImageStandIn(nullptr);
}

}  // namespace

namespace {

struct ScreenDraw {
  int width, height;
  double scale;
};

class FileListColumnsOnScreens : public MainWindowPrompts,
                                 public testing::WithParamInterface<ScreenDraw> {};

// The list's columns reach its right edge (less the room kept for a scroller) and no further:
// a column of names is never cut while room is left over beside the last one or in a column
// wider than what it holds, and the Format and Size columns show their cells whole.
TEST_P(FileListColumnsOnScreens, FillTheListsWidthAndShowFormatAndSizeWhole) {
  const ScreenDraw screen = GetParam();
  UseScreen(screen.scale, screen.width, screen.height);
  window = qvtest::OpenMainWindow();
  ASSERT_TRUE(window->IsValid());
  const std::string photo = in + "/IMG_20240612_183045_holiday_at_the_sea.png";
  ASSERT_TRUE(qvtest::SavePicture(photo, 640, 480, 1));
  MainDialogProbe::DropFiles(*window, {photo});
  LCocoaListViewImpl* list = window->GetListView(kMainFileList);
  ASSERT_NE(list, nullptr);
  AKScrollView* scroll = list->GetEnclosingScrollView();
  ASSERT_NE(scroll, nullptr);
  const double spacing = list->GetIntercellSpacing().width;
  double right = 0;
  for (int c = 0; c <= kColumnStatus; ++c) right += list->GetColumnWidth(c) + spacing;
  const double width = scroll->GetContentSize().width;
  EXPECT_LE(right, width + 1) << "the columns run past the list";
  EXPECT_GE(right, width - 18 - 2)
      << "room is left beside the columns: " << width - right << " of " << width;
  const double scale = window->GetBackingScaleFactor();
  for (int c : {kColumnFormat, kColumnSize}) {
    double widest = 0;
    for (const std::string& text :
         {std::string(MainFileListColumns()[c].pszTitle), list->GetCellText(0, c)})
      widest = std::max(widest, window->MeasureTextWidth(text.c_str()) / scale);
    EXPECT_GE(list->GetColumnWidth(c), widest) << "column " << c << " cuts its cell";
    // Format holds a few letters: room beyond them is room taken from the names.
    if (c == kColumnFormat) {
      EXPECT_LE(list->GetColumnWidth(c), widest + 3 * window->charWidthPoints)
          << "Format keeps room it does not use";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, FileListColumnsOnScreens,
                         testing::Values(ScreenDraw{1280, 900, 1.0}, ScreenDraw{1366, 768, 1.0},
                                         ScreenDraw{1280, 900, 2.0}, ScreenDraw{1366, 768, 2.0}),
                         [](const testing::TestParamInfo<ScreenDraw>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height) + "AtScale" +
                                  std::to_string(int(info.param.scale));
                         });

}  // namespace
