// The Image Effects dialog, headless: panel order stored and restored, the picker (never "Filter",
// never a shown effect, effects appended in order), the live preview (a changed panel drops the
// stale result, the watermark image is replaced only after the run reading it has stopped), the
// preview at 100 % against the batch job's PNG decoded by ImageMagick, the Resize panel's Super
// Resolution check at the picture's real resolution, and bad input that must not break anything.
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/effects_dialog/EffectsDlg.h"
#include "app/effects_dialog/QVAddEffectDlg.h"
#include "app/effects_dialog/QVEffectsCropPanel.h"
#include "app/effects_dialog/QVEffectsResizePanel.h"
#include "app/effects_dialog/QVEffectsWatermarkPanels.h"
#include "base/settings/LTypedSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "conversion/job/QVConversionJob.h"
#include "effects/EffectsImageThread.h"
#include "effects/EffectsPipeline.h"
#include "pdf/pages/LPdfImagePages.h"
#include "tests/app/effects_dialog/EffectsDialogTestSupport.h"
#include "tests/gui/ButtonRowCheck.h"
#include "tests/gui/KeyboardReach.h"
#include "tests/gui/windows/BoxTestSupport.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKTextField.h"

namespace {

using wintest::RunUntil;

class EffectsDialogTest : public wintest::SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    efxtest::PinFlags();
    options.SetDefaults();
    output = QVImageCodec::OfFormat(kImageCodecPNG);
  }
  // A picture saved as BMP (the PNG output then never meets the larger-output rule) and named
  // as the edited file.
  void UseSource(int width, int height) {
    LImageBuffer picture;
    efxtest::MakePicture(picture, width, height);
    const std::string path = dir.file("photo.bmp");
    ASSERT_TRUE(SaveImageFile(&picture, path.c_str()));
    options.sourceFolder = dir.path();
    options.sourceFileName = "photo.bmp";
  }
  // Runs the dialog; body runs once it is ready, then the dialog closes with OK.
  void RunDialog(const std::function<void(EffectsDlg&)>& body, bool fresh = false) {
    EffectsDlg dlg(&options, &output, &files, nullptr, &current, fresh);
    dlg.selectedEffect = selected;
    dlg.loadImage = [](const std::string& path, LImageBuffer& out) {
      return LoadImageFile(&out, path.c_str(), 3000) > 0 ? 0 : 2;
    };
    dlg.showMessage = [this](const char* text, const char*) { messages.push_back(text); };
    LRunLoop::Post([&] {
      EXPECT_TRUE(RunUntil([&] { return dlg.windowReadyDone; }));
      body(dlg);
      dlg.SendCommand(kCommandOK);
    });
    dlg.Run(nullptr);
  }
  // The preview's caption becomes two tabs: the output and the original.
  static void UsePreviewChoice() {
    std::string flags = efxtest::PinnedFlags();
    flags.replace(flags.find("QUORVANTAEfxpreviewchoiceoff"), 28, "QUORVANTAEfxpreviewchoiceon");
    ResetSVar();
    ASSERT_TRUE(SetSettingString("Software", "SVar", flags.c_str()));
  }
  static bool Idle(EffectsDlg& dlg, int ms = 20000) {
    return RunUntil([&] { return !dlg.PreviewRunning(); }, ms);
  }
  std::vector<std::string> Titles(EffectsDlg& dlg) {
    std::vector<std::string> out;
    for (int i = 0; i < dlg.PanelCount(); ++i) out.push_back(dlg.PanelAt(i)->name);
    return out;
  }

  EffectsOptions options;
  QVImageCodec output;
  std::vector<std::string> files;
  int current = 0;
  int selected = 37;
  std::vector<std::string> messages;
};

TEST_F(EffectsDialogTest, PanelOrderIsStoredAndRestored) {
  options.cropAspectRatio = 0;
  options.resize.enabled = true;
  options.resize.scaleApplyEffects = true;
  options.amber.enabled = true;
  std::vector<std::string> first;
  RunDialog([&](EffectsDlg& dlg) { first = Titles(dlg); });
  // Effects without a stored order go to the top, one after another in table order.
  EXPECT_EQ(first, (std::vector<std::string>{"Resize", "Crop", "Amber"}));
  EXPECT_EQ(GetSettingInt("RecentEffect", "OpenOrder (Resize)", 0), 100);
  EXPECT_EQ(GetSettingInt("RecentEffect", "OpenOrder (Crop)", 0), 101);
  EXPECT_EQ(GetSettingInt("RecentEffect", "OpenOrder (Amber)", 0), 102);
  // Stored as Crop, Resize, Amber: they come back so.
  SetSettingString("RecentEffect", "OpenOrder (Crop)", "100");
  SetSettingString("RecentEffect", "OpenOrder (Resize)", "101");
  std::vector<std::string> second;
  RunDialog([&](EffectsDlg& dlg) { second = Titles(dlg); });
  EXPECT_EQ(second, (std::vector<std::string>{"Crop", "Resize", "Amber"}));
  // An effect no longer in use leaves a gap in the numbers; the others keep their order.
  options.cropAspectRatio = -1;
  options.sepia.enabled = true;
  std::vector<std::string> third;
  RunDialog([&](EffectsDlg& dlg) { third = Titles(dlg); });
  EXPECT_EQ(third, (std::vector<std::string>{"Sepia", "Resize", "Amber"}));
  // The dialog always leaves the crop widget off for the engine.
  EXPECT_EQ(GetSettingInt("Effects", "Show Crop Widget", -1), 0);
}

TEST_F(EffectsDialogTest, SelectedEffectIsAddedExpandedAtTheEndOrExpandedWhereItIs) {
  options.amber.enabled = true;
  options.sepia.enabled = true;
  selected = DlgAmber;
  RunDialog([&](EffectsDlg& dlg) {
    EXPECT_EQ(Titles(dlg), (std::vector<std::string>{"Sepia", "Amber"}));
    EXPECT_FALSE(dlg.FindPanel("Amber")->collapsed);
    dlg.SelectEffect(DlgVignette);
    EXPECT_EQ(Titles(dlg).back(), "Vignette");
    EXPECT_TRUE(options.vignetteEnabled) << "adding the panel turns its effect on";
    // Deleting a panel resets its effect and removes it.
    dlg.OnWindowMessage(kPanelMessageEndButton, uint64_t(dlg.FindPanel("Vignette")->panelId), 0);
    EXPECT_EQ(dlg.FindPanel("Vignette"), nullptr);
    EXPECT_FALSE(options.vignetteEnabled);
  });
}

// A fresh settings file holds no watermark opacity (-1): a watermark turned on from the Effects
// menu, by adding its panel or by its Enable box was drawn at 1 % and so not at all, in both
// layouts the "Wara" flag chooses.
TEST_F(EffectsDialogTest, AWatermarkTurnedOnInTheWindowIsSeen) {
  for (const bool wara : {false, true}) {
    SCOPED_TRACE(wara ? "Wara on" : "Wara off");
    efxtest::PinFlags(wara);
    WriteSetting(OptionsKeys::kTextWatermarkOpacity, -1);
    WriteSetting(OptionsKeys::kImageWatermarkOpacity, -1);
    options.SetDefaults();
    options.Load();
    ASSERT_LT(options.textOpacity, 1);
    ASSERT_LT(options.imageOpacity, 1);
    // The menu's route: the effect is turned on before the dialog opens.
    SetDialogEffectEnabled(options, DlgWatermarkText);
    EXPECT_EQ(options.textOpacity, DefaultWatermarkOpacity());
    selected = DlgWatermarkText;
    RunDialog([&](EffectsDlg& dlg) {
      auto* text = dynamic_cast<QVEffectsWatermarkTextPanel*>(dlg.FindPanel("Watermark Text"));
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->GetTrackBarPos(QVEffectsWatermarkTextPanel::kOpacityId),
                DefaultWatermarkOpacity());
      // Adding the image panel turns it on, seen as well.
      dlg.SelectEffect(DlgWatermarkImage);
      EXPECT_TRUE(options.showImage);
      EXPECT_EQ(options.imageOpacity, DefaultWatermarkOpacity());
    });
    // A record stored on with no opacity (an earlier version kept it so) is mended as the
    // Enable box turns it on again.
    if (!wara) {
      options.textEnabled = false;
      options.textOpacity = -1;
      WriteSetting(OptionsKeys::kTextWatermarkOpacity, 40);
      RunDialog([&](EffectsDlg& dlg) {
        auto* text = dynamic_cast<QVEffectsWatermarkTextPanel*>(dlg.FindPanel("Watermark Text"));
        ASSERT_NE(text, nullptr);
        text->SetButtonCheck(QVEffectsWatermarkTextPanel::kEnableId, true);
        text->OnCommand(QVEffectsWatermarkTextPanel::kEnableId, 0);
        EXPECT_TRUE(options.textEnabled);
        EXPECT_EQ(options.textOpacity, DefaultWatermarkOpacity());
        EXPECT_EQ(text->GetTrackBarPos(QVEffectsWatermarkTextPanel::kOpacityId),
                  DefaultWatermarkOpacity());
      });
    }
    ResetSVar();
  }
}

// The preview, the viewer and the command line read a PDF; the dialog said "Source image failed
// to load." It loads the first page as they do, and a page it cannot read still says so.
TEST_F(EffectsDialogTest, APdfSourceLoadsAsItsFirstPage) {
  RegisterPdfImagePages();
  const std::string pdf = dir.file("page.pdf");
  cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 200, 150);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  ASSERT_TRUE(qvtest::WriteFile(dir.file("broken.pdf"), "%PDF-1.4\nnot a document\n"));
  // An effect in use: the picker stays shut.
  options.amber.enabled = true;
  selected = DlgAmber;
  for (const char* name : {"page.pdf", "broken.pdf"}) {
    SCOPED_TRACE(name);
    messages.clear();
    options.sourceFolder = dir.path();
    options.sourceFileName = name;
    EffectsDlg dlg(&options, &output, &files, nullptr, &current, false);
    dlg.showMessage = [this](const char* text, const char*) { messages.push_back(text); };
    int width = 0, height = 0;
    LRunLoop::Post([&] {
      EXPECT_TRUE(RunUntil([&] { return dlg.windowReadyDone; }, 30000));
      width = dlg.sourceWidth;
      height = dlg.sourceHeight;
      dlg.SendCommand(kCommandOK);
    });
    dlg.Run(nullptr);
    if (std::string(name) == "page.pdf") {
      EXPECT_TRUE(messages.empty()) << messages.front();
      EXPECT_GT(width, 0);
      // The page's shape: 4 by 3.
      EXPECT_NEAR(double(width) / std::max(1, height), 4.0 / 3.0, 0.02);
    } else {
      EXPECT_EQ(messages, (std::vector<std::string>{"Source image failed to load."}));
    }
  }
}

TEST_F(EffectsDialogTest, PickerOffersNeitherFilterNorShownEffectsAndAppendsTheChosen) {
  options.sepia.enabled = true;
  std::vector<int> offered;
  RunDialog([&](EffectsDlg& dlg) {
    LRunLoop::Post([&] {
      auto* picker = dynamic_cast<QVAddEffectDlg*>(boxtest::ModalBox());
      ASSERT_NE(picker, nullptr);
      offered = picker->Offered();
      const int rows = picker->GetListViewRowCount(QVAddEffectDlg::kListId);
      for (int row = 0; row < rows; ++row) {
        const int index = int(picker->GetListViewRowData(QVAddEffectDlg::kListId, row));
        if (index == DlgUnblur || index == DlgCrop) picker->SetListViewRowSelected(QVAddEffectDlg::kListId, row, true);
      }
      picker->SendCommand(kCommandOK);
    });
    dlg.SendCommand(EffectsDlg::kAddEffectId);
    RunUntil([&] { return dlg.PanelCount() == 3; });
    EXPECT_EQ(Titles(dlg), (std::vector<std::string>{"Sepia", "Crop", "Unblur"}));
  });
  EXPECT_EQ(std::count(offered.begin(), offered.end(), int(DlgFilter)), 0);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), int(DlgSepia)), 0);
  EXPECT_EQ(offered.size(), 35u);
}

TEST_F(EffectsDialogTest, PickerWithNothingChosenStaysOpen) {
  QVAddEffectDlg picker(nullptr, {}, false);
  bool stillOpen = false;
  LRunLoop::Post([&] {
    boxtest::ClickButtonLater("Continue");
    picker.SendCommand(kCommandOK);
    stillOpen = picker.IsValid() && !picker.closing;
    picker.SendCommand(kCommandCancel);
  });
  picker.DoModalWithSize(nullptr, 240, 154);
  EXPECT_TRUE(stillOpen);
}

// At scale 1 and 2 the picker's prompt, list, separator and buttons lie inside its window, the
// buttons clear of the rest.
TEST_F(EffectsDialogTest, PickerControlsStayInsideItsWindowAtEveryScale) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    UseScreen(scale);
    QVAddEffectDlg picker(nullptr, {}, false);
    LRunLoop::Post([&] {
      buttonrow::ExpectRowAtHeight(&picker, {kCommandOK, kCommandCancel}, 0);
      picker.SendCommand(kCommandCancel);
    });
    picker.DoModalWithSize(nullptr, 240, 154);
  }
}

TEST_F(EffectsDialogTest, StaleResultIsDroppedAndTheWatermarkChangesOnlyWithoutARun) {
  UseSource(320, 240);
  options.sepia.enabled = true;
  RunDialog([&](EffectsDlg& dlg) {
    ASSERT_TRUE(Idle(dlg));
    ASSERT_TRUE(dlg.preview.source.IsValid());
    const int dropped = dlg.staleResultsDropped;
    // A run ends; before its notification is delivered the settings change.
    options.sepia.strength = 0.3;
    dlg.OnPanelChanged();
    ASSERT_TRUE(dlg.thread != nullptr);
    while (dlg.thread->IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    options.sepia.strength = 0.9;
    const int shown = dlg.resultsShown;
    dlg.OnPanelChanged();
    ASSERT_TRUE(Idle(dlg));
    EXPECT_EQ(dlg.staleResultsDropped, dropped + 1);
    EXPECT_EQ(dlg.resultsShown, shown + 1);
    // The preview shows the last settings.
    EXPECT_TRUE(dlg.previewCurrent);
    // A new watermark image arrives while a run reads the old one: the run is stopped first.
    dlg.OnPanelChanged();
    ASSERT_TRUE(dlg.PreviewRunning());
    LImageBuffer mark;
    efxtest::MakePicture(mark, 40, 30);
    bool runningAtReplace = true;
    dlg.preview.beforeImageChange = [&] {
      dlg.StopPreviewThread();
      runningAtReplace = dlg.thread && dlg.thread->IsRunning();
    };
    dlg.preview.SetWatermark(std::move(mark));
    EXPECT_FALSE(runningAtReplace);
    EXPECT_EQ(dlg.preview.watermark.GetWidth(), 40);
  });
}

// The whole dialog as the headless host draws it.
std::string RenderedBytes(EffectsDlg& dlg) {
  cairo_surface_t* shot = wintest::Host()->RenderWindow(dlg.nsWindow.Get());
  cairo_surface_flush(shot);
  const std::string bytes(reinterpret_cast<const char*>(cairo_image_surface_get_data(shot)),
                          size_t(cairo_image_surface_get_stride(shot)) *
                              size_t(cairo_image_surface_get_height(shot)));
  cairo_surface_destroy(shot);
  return bytes;
}

// Each result is shrunk to its drawn size and made ready for drawing by the effects worker:
// what it hands over shows the same pixels as the picture made ready on the main thread, fitted
// or at full size, and a later result replaces it.
TEST_F(EffectsDialogTest, TheWorkersDrawnPreviewEqualsTheOneMadeAtPaint) {
  UseSource(1200, 800);
  options.sepia.enabled = true;
  RunDialog([&](EffectsDlg& dlg) {
    for (const bool fit : {true, false}) {
      SCOPED_TRACE(fit ? "fitted" : "full size");
      dlg.SetButtonCheck(EffectsDlg::kFitId, fit);
      options.sepia.strength = fit ? 0.4 : 0.8;
      dlg.OnPanelChanged();
      ASSERT_TRUE(Idle(dlg));
      ASSERT_TRUE(dlg.previewCurrent);
      const std::string handed = RenderedBytes(dlg);
      EXPECT_GT(dlg.preview.imageRight - dlg.preview.imageLeft, 100);
      dlg.preview.ImagesChanged();  // made again, off the main thread, from the next paint on
      RenderedBytes(dlg);
      ASSERT_TRUE(RunUntil([&] { return !dlg.preview.Shrinking(); }));
      EXPECT_TRUE(RenderedBytes(dlg) == handed);
    }
    // A new result shows, not the kept picture of the last one.
    const std::string last = RenderedBytes(dlg);
    options.sepia.strength = 0.1;
    dlg.OnPanelChanged();
    ASSERT_TRUE(Idle(dlg));
    EXPECT_FALSE(RenderedBytes(dlg) == last);
  });
}

// A picture not yet made ready at the size a paint wants (the original at first sight, the
// result after the window was resized or switched to full size) is shrunk on a thread of its
// own: that paint shows what is ready (the checkerboard where the picture goes), never waits
// for the shrink, and the shrunk picture follows once it is ready, the same as one made again
// from the same image.
TEST_F(EffectsDialogTest, APaintNeverShrinksThePictureItself) {
  UsePreviewChoice();
  UseSource(1500, 1000);
  options.sepia.enabled = true;
  RunDialog([&](EffectsDlg& dlg) {
    ASSERT_TRUE(Idle(dlg));
    // The original at hand is shown without a preview run: one run there started the next at
    // its end, endlessly, once Fit to Window was turned off. A result the worker drew at the
    // size shown needs no shrink.
    const auto resize = [&](int dw, int dh) {
      int w = 0, h = 0;
      dlg.GetWindowSize(&w, &h);
      dlg.SetWindowSize(w + dw, h + dh);
    };
    const auto fit = [&](bool on) {
      dlg.SetButtonCheck(EffectsDlg::kFitId, on);
      dlg.OnCommand(EffectsDlg::kFitId, 0);
    };
    const auto tab = [&](int index) {
      dlg.previewTabs.SelectTabByIndex(index);
      dlg.OnCommand(1007, 0);
    };
    const struct {
      const char* what;
      std::function<void()> change;
      bool run, shrink;
    } cases[] = {
        {"original tab", [&] { tab(1); }, false, true},
        {"original, window resized", [&] { resize(-160, -90); }, false, true},
        {"original at full size", [&] { fit(false); }, false, true},
        {"output tab at full size", [&] { tab(0); }, true, false},
        {"output fitted", [&] { fit(true); }, false, true},
        {"output, window resized", [&] { resize(100, 60); }, false, true},
    };
    const auto settled = [&] {
      return !dlg.PreviewRunning() && !dlg.preview.Shrinking();
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const int started = dlg.preview.shrinksStarted, runs = dlg.runsStarted;
      c.change();
      RenderedBytes(dlg);
      ASSERT_TRUE(RunUntil(settled, 20000));
      EXPECT_EQ(dlg.runsStarted, runs + (c.run ? 1 : 0));
      EXPECT_EQ(dlg.preview.shrinksStarted > started, c.shrink);
      const std::string ready = RenderedBytes(dlg);
      EXPECT_FALSE(dlg.preview.Shrinking()) << "a paint at rest asked for another shrink";
      // Made again: the paint that asks for it returns before it is ready. The shrink is handed
      // over only through the main loop, which has not run since.
      dlg.preview.ImagesChanged();
      const std::string first = RenderedBytes(dlg);
      EXPECT_TRUE(dlg.preview.Shrinking());
      EXPECT_FALSE(first == ready) << "the first paint already showed the shrunk picture";
      ASSERT_TRUE(RunUntil(settled, 20000));
      EXPECT_TRUE(RenderedBytes(dlg) == ready);
    }
    EXPECT_EQ(dlg.preview.shrinksOnMainThread, 0);
  });
}

// Decodes a PNG with ImageMagick into RGB bytes.
std::string DecodeRgb(const std::string& convert, const std::string& path) {
  auto run = qvtest::RunTool({convert, path, "-depth", "8", "rgb:-"});
  EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
  return run.output;
}

std::string PreviewRgb(const LImageBuffer& image) {
  LImageBuffer bgra;
  const LImageBuffer* p = &image;
  if (image.GetPixelFormat() != 0) {
    EXPECT_TRUE(bgra.Create(image.GetWidth(), image.GetHeight(), 0));
    EXPECT_TRUE(bgra.ConvertFrom(image));
    p = &bgra;
  }
  std::string out;
  for (int y = 0; y < p->GetHeight(); ++y) {
    const uint8_t* row = p->GetPixels() + p->GetStride() * uint64_t(y);
    for (int x = 0; x < p->GetWidth(); ++x) {
      out.push_back(char(row[4 * x + 2]));
      out.push_back(char(row[4 * x + 1]));
      out.push_back(char(row[4 * x]));
    }
  }
  return out;
}

TEST_F(EffectsDialogTest, PreviewAtFullSizeEqualsTheBatchJobsLosslessOutput) {
  QV_REQUIRE_TOOL(convert, "convert");
  UseSource(300, 200);
  options.sepia.enabled = true;
  options.sepia.strength = 0.6;
  options.brightness.enabled = true;
  options.brightness.value = 0.2;
  options.flip = 1;
  options.rotation = 2;
  options.vignetteEnabled = true;
  options.vignetteStrength = 80;
  std::string preview;
  int w = 0, h = 0;
  RunDialog([&](EffectsDlg& dlg) {
    ASSERT_TRUE(Idle(dlg));
    dlg.SetButtonCheck(EffectsDlg::kFitId, false);
    dlg.SendCommand(EffectsDlg::kFitId);
    ASSERT_TRUE(RunUntil([&] { return !dlg.PreviewRunning() && !dlg.preview.fullStale; }, 20000));
    w = dlg.preview.fullPreview.GetWidth();
    h = dlg.preview.fullPreview.GetHeight();
    preview = PreviewRgb(dlg.preview.fullPreview);
  });
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 300);
  ConversionOptions conversion;
  conversion.defaultEffects = options;
  conversion.outputFolder = dir.file("out");
  ASSERT_EQ(mkdir(conversion.outputFolder.c_str(), 0755), 0);
  conversion.outputFormat = output;
  QVConversionJobItem item;
  item.sourcePath = dir.file("photo.bmp");
  item.outputFolder = conversion.outputFolder;
  item.options = &conversion;
  LDefaultProgressHandler progress;
  EXPECT_EQ(ConvertFile(progress, item), 10);
  ASSERT_FALSE(item.outputPath.empty());
  const std::string written = DecodeRgb(convert, item.outputPath);
  ASSERT_EQ(written.size(), preview.size());
  EXPECT_TRUE(written == preview) << "the preview at 100 % shows the converted file's pixels";
}

TEST_F(EffectsDialogTest, SuperResolutionQuestionUsesThePicturesResolution) {
  options.resize.enabled = true;
  QVEffectsResizeData& r = options.resize.resize;
  r.scaleOptions = ResizeModePredefinedSize;
  r.predefinedFrame = 6;  // A4: larger than 1000 x 800 at 300 dpi, tiny at 300 dots per metre
  r.upscale = kUpscaleSuperResolution;
  efxtest::Listener listener;
  listener.width = 1000;
  listener.height = 800;
  listener.dpi = 300;
  wintest::RecordingDialog host;
  ASSERT_TRUE(host.CreateDialogWindow(600, 700, nullptr));
  LPanelStack stack(false);
  ASSERT_TRUE(stack.CreateWithSize(&host, 600, 700));
  auto* panel = new QVEffectsResizePanel(&options, nullptr);
  panel->listener = &listener;
  int asked = 0;
  panel->askSuperResolution = [&] {
    ++asked;
    return 3;  // "Change Upscale Method"
  };
  stack.AddPanel(panel, true);
  panel->OnWindowReady();
  panel->OnCommand(QVEffectsResizePanel::kApplyId, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(r.upscale, 1);
  EXPECT_FALSE(options.resize.scaleApplyEffects);
  // "Resize" with too little memory keeps the values unapplied and says why.
  r.upscale = kUpscaleSuperResolution;
  panel->askSuperResolution = [] { return 1; };
  panel->estimateMemory = [](int, int) { return uint64_t(1) << 40; };
  std::string told;
  panel->showMessage = [&](const char* text) { told = text; };
  panel->OnCommand(QVEffectsResizePanel::kApplyId, 0);
  EXPECT_FALSE(options.resize.scaleApplyEffects);
  EXPECT_NE(told.find("insufficient memory"), std::string::npos);
  // Enough memory: applied, and Edit goes back with the values in force kept.
  panel->estimateMemory = [](int, int) { return uint64_t(1); };
  panel->OnCommand(QVEffectsResizePanel::kApplyId, 0);
  EXPECT_TRUE(options.resize.scaleApplyEffects);
  EXPECT_EQ(listener.resizeChanges, 1);
  panel->OnCommand(QVEffectsResizePanel::kApplyId, 0);
  EXPECT_FALSE(options.resize.scaleApplyEffects);
  EXPECT_EQ(options.resize.effectsResize.predefinedFrame, 6);
  stack.Destroy();
  host.Destroy();
}

TEST_F(EffectsDialogTest, BadInputLeavesTheSettingsIntact) {
  // A one-pixel picture with a crop and text: the preview runs and nothing divides by zero.
  UseSource(1, 1);
  options.cropAspectRatio = 0;
  options.cropWidth = 1;
  options.cropHeight = 1;
  options.textEnabled = true;
  options.watermarkText = "\xC3\x9C" "ber \xE2\x82\xAC";
  RunDialog([&](EffectsDlg& dlg) {
    ASSERT_TRUE(Idle(dlg));
    EXPECT_TRUE(dlg.preview.source.IsValid());
    // Crop drags far beyond the window.
    dlg.tracker.OnLButtonDown(0, 0);
    dlg.tracker.OnMouseMove(-100000, 100000);
    dlg.tracker.OnLButtonUp();
    EXPECT_GE(options.cropWidth, 0);
    // A typed crop width out of range is refused and the stored one stays.
    auto* crop = dynamic_cast<QVEffectsCropPanel*>(dlg.FindPanel("Crop"));
    ASSERT_NE(crop, nullptr);
    const int before = options.cropWidth;
    for (const char* text : {"", "abc", "-4", "999999"}) {
      crop->SetControlText(QVEffectsCropPanel::kWidthId + 1, text);
      crop->OnCommand(QVEffectsCropPanel::kWidthCommand, 0);
      EXPECT_EQ(options.cropWidth, before) << "'" << text << "'";
    }
  });
  // A damaged watermark file is refused with the message; a huge one is fitted to the screen.
  wintest::RecordingDialog host;
  ASSERT_TRUE(host.CreateDialogWindow(600, 700, nullptr));
  LPanelStack stack(false);
  ASSERT_TRUE(stack.CreateWithSize(&host, 600, 700));
  auto* panel = new QVEffectsWatermarkImagePanel(&options, nullptr);
  std::vector<std::string> told;
  panel->showMessage = [&](const char* text) { told.push_back(text); };
  panel->loadImage = [](const std::string& path, LImageBuffer& out) {
    return LoadImageFile(&out, path.c_str(), 3000) > 0 ? 0 : 2;
  };
  stack.AddPanel(panel, true);
  panel->OnWindowReady();
  options.showImage = true;
  const std::string damaged = dir.file("damaged.png");
  ASSERT_TRUE(qvtest::WriteFile(damaged, std::string("\x89PNG\r\n\x1a\n garbage", 16)));
  EXPECT_FALSE(panel->LoadWatermarkImage(damaged));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Watermark image failed to load.");
  LImageBuffer wide;
  efxtest::MakePicture(wide, 30000, 20);
  const std::string widePath = dir.file("wide.png");
  ASSERT_TRUE(SaveImageFile(&wide, widePath.c_str()));
  panel->screenWidth = 1600;
  panel->screenHeight = 1200;
  QVCropTracker tracker;
  QVCropTrackerControl preview(&options, &tracker);
  panel->preview = &preview;
  EXPECT_TRUE(panel->LoadWatermarkImage(widePath));
  EXPECT_EQ(preview.watermark.GetWidth(), 1600);
  EXPECT_EQ(preview.watermark.GetHeight(), 1);
  panel->preview = nullptr;
  stack.Destroy();
  host.Destroy();
}

}  // namespace

namespace {

TEST_F(EffectsDialogTest, TooLargeResultPutsTheResizeBackAndSaysSo) {
  UseSource(200, 150);
  options.resize.enabled = true;
  options.resize.scaleApplyEffects = true;
  options.resize.resize.scaleOptions = ResizeModeLongSide;
  options.resize.resize.longSide = 32000;
  options.resize.resize.upscale = 1;
  options.resize.effectsResize = options.resize.resize;
  RunDialog([&](EffectsDlg& dlg) {
    dlg.SetButtonCheck(EffectsDlg::kFitId, false);
    dlg.SendCommand(EffectsDlg::kFitId);
    ASSERT_TRUE(RunUntil([&] { return !messages.empty() && !dlg.PreviewRunning(); }, 30000));
    EXPECT_EQ(messages.back(), "Destination image dimensions are too large");
    EXPECT_EQ(options.resize.resize.longSide, 0) << "the long side is put back to neutral";
  });
}

}  // namespace

namespace {

// With the preview-choice flag the caption becomes two tabs; "Original File" shows the picture
// without its effects and hides the crop frame, and back on "Output Preview" a new run shows the
// effects again.
TEST_F(EffectsDialogTest, OriginalFileTabShowsTheUnprocessedPicture) {
  UsePreviewChoice();
  UseSource(64, 48);
  options.negative.enabled = true;
  selected = DlgNegative;
  RunDialog([&](EffectsDlg& dlg) {
    ASSERT_TRUE(Idle(dlg));
    ASSERT_NE(dlg.FindControl(EffectsDlg::kTabsId), nullptr);
    EXPECT_EQ(dlg.FindControl(EffectsDlg::kPreviewCaptionId), nullptr);
    ASSERT_EQ(dlg.previewTabs.GetTabCount(), 2);
    EXPECT_STREQ(dlg.previewTabs.GetTab(1)->text, "Original File");
    auto firstPixel = [](const LImageBuffer& image) {
      return uint32_t(image.GetPixels()[0]) | uint32_t(image.GetPixels()[1]) << 8 | uint32_t(image.GetPixels()[2]) << 16;
    };
    const LImageBuffer& out = dlg.preview.fullPreview.IsValid() ? dlg.preview.fullPreview : dlg.preview.reducedPreview;
    ASSERT_TRUE(out.IsValid());
    const uint32_t source = firstPixel(dlg.preview.source), negative = firstPixel(out);
    EXPECT_NE(source, negative);
    dlg.previewTabs.SelectTabByIndex(1);
    dlg.OnCommand(1007, 0);
    EXPECT_TRUE(dlg.OriginalShown());
    EXPECT_FALSE(dlg.preview.showCropWidget);
    // The source itself, not a copy of it made on the main thread.
    EXPECT_EQ(&dlg.preview.ShownImage(), &dlg.preview.source);
    EXPECT_EQ(firstPixel(dlg.preview.ShownImage()), source);
    dlg.previewTabs.SelectTabByIndex(0);
    dlg.OnCommand(1007, 0);
    ASSERT_TRUE(Idle(dlg));
    const LImageBuffer& again = dlg.preview.fullPreview.IsValid() ? dlg.preview.fullPreview : dlg.preview.reducedPreview;
    ASSERT_TRUE(again.IsValid());
    EXPECT_EQ(firstPixel(again), negative);
  });
}

// Tab reaches every control of the window (the panels' sliders among them), and the right arrow
// on the preview's tabs shows the original as a click on its tab does.
TEST_F(EffectsDialogTest, TabReachesEveryControlAndTheArrowsChangeThePreviewTab) {
  UsePreviewChoice();
  UseSource(64, 48);
  selected = DlgBrightness;
  RunDialog([&](EffectsDlg& dlg) {
    ASSERT_TRUE(Idle(dlg));
    AKWindow* w = dlg.nsWindow.Get();
    EXPECT_EQ(qvtest::ControlsTabMisses(w), std::vector<std::string>{});
    const std::vector<AKView*> loop = w->GetKeyViewLoop();
    EXPECT_TRUE(std::any_of(loop.begin(), loop.end(), [](AKView* v) { return dynamic_cast<AKSlider*>(v); }))
        << "no slider of the Brightness panel is a stop";
    AKView* tabs = dlg.FindControl(EffectsDlg::kTabsId);
    ASSERT_NE(tabs, nullptr);
    for (size_t i = 0; i <= loop.size() && w->GetFirstResponder() != tabs; ++i) {
      wintest::Host()->PressKey(w, kAKKeyTab);
      LRunLoop::RunPending();
    }
    ASSERT_EQ(w->GetFirstResponder(), tabs);
    wintest::Host()->PressKey(w, kAKKeyRightArrow);
    LRunLoop::RunPending();
    EXPECT_EQ(dlg.previewTabs.GetSelectedIndex(), 1);
    EXPECT_TRUE(dlg.OriginalShown());
  });
}

// Opening the dialog on Resize and closing it, with Close as with Escape, adds no Resize effect
// and asks nothing; values the user changed and left unapplied are applied by Close, and the
// Super Resolution question comes only for a picture they enlarge.
TEST_F(EffectsDialogTest, CloseAppliesOnlyResizeValuesTheUserChanged) {
  UseSource(400, 300);
  struct Case {
    int close;
    int longSide;  // typed as the long side; 0: nothing typed
    bool applied;
    int asked;
  } cases[] = {{kCommandOK, 0, false, 0},
               {kCommandCancel, 0, false, 0},
               {kCommandOK, 200, true, 0},
               {kCommandOK, 1600, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.close) + " after " + std::to_string(c.longSide));
    options.SetDefaults();
    selected = DlgResize;
    int asked = 0;
    RunDialog([&](EffectsDlg& dlg) {
      auto* resize = dynamic_cast<QVEffectsResizePanel*>(dlg.FindPanel("Resize"));
      ASSERT_NE(resize, nullptr);
      // The panel takes commands once its window-ready command has come.
      ASSERT_TRUE(RunUntil([&] { return resize->ready; }));
      resize->askSuperResolution = [&] { return ++asked, 1; };
      resize->estimateMemory = [](int, int) { return uint64_t(1); };
      if (c.longSide) {
        resize->SelectPullDownItem(
            QVEffectsResizePanel::kModeId,
            resize->FindPullDownItem(QVEffectsResizePanel::kModeId, "Long side"));
        resize->OnCommand(QVEffectsResizePanel::kModeId, 0);
        resize->SetUpDownValue(QVEffectsResizePanel::kLongSideId, c.longSide);
        resize->OnCommand(QVEffectsResizePanel::kLongSideId, 0);
      }
      dlg.SendCommand(c.close);
    });
    EXPECT_EQ(options.resize.enabled, c.applied);
    EXPECT_EQ(options.resize.scaleApplyEffects, c.applied);
    EXPECT_EQ(options.HasAnyEffect(), c.applied);
    if (c.applied) {
      EXPECT_EQ(options.resize.resize.longSide, c.longSide);
    }
    EXPECT_EQ(asked, c.asked);
  }
}

// Apply asks about Super Resolution only when a file the effects go to is really enlarged: sized
// from each file (upright as its Exif orientation says), not from a preview still loading or a
// made-up page size, and the question names the files it enlarges.
TEST_F(EffectsDialogTest, SuperResolutionIsAskedOnlyForTheFilesItEnlargesAndNamesThem) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  auto photo = [&](const char* name, int w, int h, int orientation) {
    LImageBuffer picture;
    efxtest::MakePicture(picture, w, h);
    const std::string path = dir.file(name);
    EXPECT_TRUE(SaveImageFile(&picture, path.c_str()));
    if (orientation) {
      EXPECT_EQ(qvtest::RunTool({exiftool, "-q", "-overwrite_original", "-n",
                                 "-Orientation=" + std::to_string(orientation), path})
                    .exitCode,
                0);
    }
    return path;
  };
  const std::string wide = photo("wide.jpg", 2000, 1500, 0),
                    turned = photo("turned.jpg", 2000, 1500, 6),
                    small = photo("small.jpg", 600, 400, 0);
  struct Case {
    const char* what;
    int mode, longSide, width, height;
    std::vector<std::string> files;
    std::vector<std::string> named;
  } cases[] = {
      {"long side 1600 shrinks phone photos", ResizeModeLongSide, 1600, 0, 0, {wide, turned}, {}},
      {"long side 1600 enlarges the small one",
       ResizeModeLongSide,
       1600,
       0,
       0,
       {wide, turned, small},
       {"small.jpg"}},
      {"a portrait size enlarges the photo turned upright",
       ResizeModeCustomSize,
       0,
       1600,
       2100,
       {wide, turned},
       {"turned.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    options.SetDefaults();
    options.resize.enabled = true;
    QVEffectsResizeData& r = options.resize.resize;
    r.scaleOptions = c.mode;
    r.longSide = c.longSide;
    r.width = c.width;
    r.height = c.height;
    r.keepAspectRatio = false;
    r.upscale = kUpscaleSuperResolution;
    files = c.files;
    selected = DlgResize;
    int asked = 0;
    std::string question;
    RunDialog([&](EffectsDlg& dlg) {
      dlg.runFiles = &files;
      auto* resize = dynamic_cast<QVEffectsResizePanel*>(dlg.FindPanel("Resize"));
      ASSERT_NE(resize, nullptr);
      // The panel takes commands once its window-ready command has come.
      ASSERT_TRUE(RunUntil([&] { return resize->ready; }));
      resize->askSuperResolution = [&] { return ++asked, 1; };
      resize->estimateMemory = [](int, int) { return uint64_t(1); };
      resize->OnCommand(QVEffectsResizePanel::kApplyId, 0);
      question = resize->superResolutionQuestion;
    });
    EXPECT_TRUE(options.resize.scaleApplyEffects);
    EXPECT_EQ(asked, c.named.empty() ? 0 : 1);
    for (const std::string& path : c.files) {
      const std::string name = path.substr(path.rfind('/') + 1);
      const bool named = std::find(c.named.begin(), c.named.end(), name) != c.named.end();
      EXPECT_EQ(question.find("\"" + name + "\"") != std::string::npos, named) << question;
    }
  }
}

// Tab reads the window column by column, as it is read: the effects' column (its caption, the
// panel's controls from top to bottom, Add Effect), then the preview's (its tabs, Fit to
// Window), then Close; the preview's tabs no longer come between the caption and the panel.
TEST_F(EffectsDialogTest, TabReadsTheEffectsColumnThenThePreviewColumn) {
  UsePreviewChoice();
  UseSource(64, 48);
  selected = DlgResize;
  RunDialog([&](EffectsDlg& dlg) {
    ASSERT_TRUE(Idle(dlg));
    AKWindow* w = dlg.nsWindow.Get();
    const std::vector<AKView*> loop = w->GetKeyViewLoop();
    auto at = [&](AKView* v) { return std::find(loop.begin(), loop.end(), v) - loop.begin(); };
    const ptrdiff_t caption = at(dlg.FindControl(EffectsDlg::kEffectsCaptionId)),
                    add = at(dlg.FindControl(EffectsDlg::kAddEffectId)), tabs = at(dlg.FindControl(EffectsDlg::kTabsId)),
                    fit = at(dlg.FindControl(EffectsDlg::kFitId)), close = at(dlg.FindControl(kCommandOK));
    std::vector<ptrdiff_t> inPanels;
    for (size_t i = 0; i < loop.size(); ++i) {
      for (AKView* v = loop[i]; v; v = v->GetSuperview()) {
        if (v == dlg.panels.view) inPanels.push_back(ptrdiff_t(i));
      }
    }
    ASSERT_GE(inPanels.size(), 3u) << "the Resize panel's controls are no stops";
    EXPECT_EQ(caption, 0);
    EXPECT_EQ(inPanels.front(), caption + 1);
    EXPECT_EQ(inPanels.back(), ptrdiff_t(inPanels.front() + inPanels.size() - 1)) << "the panel is not read through";
    EXPECT_LT(inPanels.back(), add);
    EXPECT_LT(add, tabs);
    EXPECT_LT(tabs, fit);
    EXPECT_EQ(close, ptrdiff_t(loop.size()) - 1);
    // Within the panel, no stop stands on a row above the one before it.
    for (size_t k = 1; k < inPanels.size(); ++k) {
      AKView* before = loop[size_t(inPanels[k - 1])];
      AKView* now = loop[size_t(inPanels[k])];
      const AKRect a = before->ConvertRectToView(before->GetReadingRect(), nullptr);
      const AKRect b = now->ConvertRectToView(now->GetReadingRect(), nullptr);
      EXPECT_LE(b.MidY(), a.MaxY()) << "stop " << k << " of the panel stands above the one before";
    }
  });
}

// The hyperlink's command opens the shown file in an image editor; nothing to open is told.
TEST_F(EffectsDialogTest, PhotoEditorCommandOpensTheSourceFile) {
  UseSource(16, 16);
  selected = DlgSepia;
  RunDialog([&](EffectsDlg& dlg) {
    std::vector<std::string> opened;
    dlg.openInEditor = [&](const std::string& path) {
      opened.push_back(path);
      return true;
    };
    dlg.OnCommand(1546, 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], dir.file("photo.bmp"));
    EXPECT_TRUE(messages.empty());
    dlg.openInEditor = [](const std::string&) { return false; };
    dlg.OnCommand(1546, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The picture could not be opened in an image editor.");
  });
}

// Small and large screens at scale 1 and 2, with the panels of the longest texts: the dialog
// fits the screen, the preview keeps at least two fifths of it (at scale 2 on 1280 x 1024 the
// fixed 64-character column left it a sixth), and every label, box and note of the panels is
// as wide as its text, inside the column.
TEST_F(EffectsDialogTest, PanelColumnAndPreviewShareTheWidthAtEveryScale) {
  struct Screen {
    double scale;
    int width, height;  // points
  };
  for (const Screen& screen : {Screen{2, 640, 512}, Screen{2, 800, 600}, Screen{1, 1280, 1024}, Screen{1, 1600, 1200}}) {
    SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + " at " +
                 std::to_string(int(screen.scale)));
    UseScreen(screen.scale, screen.width, screen.height);
    options.SetDefaults();
    for (int index : {DlgCrop, DlgResize, DlgCartoon, DlgSharpen, DlgSepia, DlgUnblur, DlgWatermarkText})
      SetDialogEffectEnabled(options, index);
    options.watermarkText = "Text";
    options.cropAspectRatio = 0;
    options.cropWidth = options.cropHeight = 100;
    RunDialog([&](EffectsDlg& dlg) {
      ASSERT_EQ(dlg.PanelCount(), 7);
      int A = 0, B = 0, x = 0, y = 0, w = 0, h = 0;
      dlg.GetClientSize(&A, &B);
      EXPECT_LE(A, screen.width * screen.scale);
      EXPECT_LE(B, screen.height * screen.scale);
      dlg.GetControlRect(EffectsDlg::kPreviewId, &x, &y, &w, &h);
      EXPECT_GE(w * 5, A * 2) << "preview " << w << " of " << A;
      EXPECT_GE(x + w, A - 2);
      for (int i = 0; i < dlg.PanelCount(); ++i) {
        QVEffectSettingsPanel* panel = dlg.PanelAt(i);
        const double s = panel->GetBackingScaleFactor();
        const double column = panel->view->GetFrame().Width();
        EXPECT_LE(x, panel->ColumnWidth()) << panel->name;
        for (const AKRef<AKView>& child : panel->view->GetSubviews()) {
          AKView* v = child.Get();
          auto* text = dynamic_cast<AKTextField*>(v);
          auto* button = dynamic_cast<AKButton*>(v);
          if (v->IsHidden() || v->GetTag() == panel->panelId || (text && text->IsEditable())) continue;
          if (!text && !(button && (button->IsCheckBoxLike() || button->IsRadio()))) continue;
          const AKRect f = v->GetFrame();
          const std::string what = std::string(panel->name) + " control " + std::to_string(v->GetTag());
          EXPECT_LE(f.MaxX(), column + 1.0 / s) << what;
          // A wrapped note may be narrower than its text when it is tall enough for its lines.
          if (text && f.Height() > 1.6 * text->GetIntrinsicContentSize().height) continue;
          EXPECT_GE(f.Width() + 1.0 / s, v->GetIntrinsicContentSize().width) << what;
        }
      }
    });
  }
}

TEST(EffectsDialogSize, FitsTheWorkAreaOfASmallScreenAtScaleTwo) {
  float w = 126, h = 42;
  // 8 x 17 pixel characters at scale 2 on a 1280 x 1024 screen (1240 x 990 free).
  FitDialogToWorkArea(1240, 990, 16, 34, &w, &h);
  EXPECT_LE(w * 16, 1240);
  EXPECT_LE(h * 34 + 2 * 34, 990);
  EXPECT_GT(w, 70);
  float w1 = 126, h1 = 42;
  FitDialogToWorkArea(2560, 1400, 8, 17, &w1, &h1);
  EXPECT_EQ(w1, 126);
  EXPECT_EQ(h1, 42);
}

}  // namespace
