// The Image Effects dialog in a real window, driven by xdotool: the picker (opened at once on a
// file without effects) adds Resize, Crop, Watermark Text, Sepia and Unblur, a non-ASCII text is
// typed into the watermark, a crop corner is dragged on the preview, and "Close" is clicked; the
// conversion then writes a PNG of the cropped, resized size (checked with ImageMagick's identify)
// and the dialog opened again shows the panels in the stored order with the typed text. The
// window is screenshotted under $QV_SCENE_DIR when set (GDK_SCALE and GTK_THEME pick the look).
// The panels' pop-ups and steppers stand at the theme's heights, clear of each other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/effects_dialog/EffectsDlg.h"
#include "app/effects_dialog/QVAddEffectDlg.h"
#include "app/effects_dialog/QVEffectsResizePanel.h"
#include "app/effects_dialog/QVEffectsWatermarkPanels.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "conversion/job/DrawingDocuments.h"
#include "conversion/job/QVConversionJob.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKChoiceControls.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/app/effects_dialog/EffectsDialogTestSupport.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/gui/ButtonRowCheck.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/gui/windows/BoxTestSupport.h"
#include "tests/support/FreshHome.h"
#include "tests/support/ToolImages.h"

namespace {

const char kTyped[] = "\xC3\xBC" "ber M\xC3\xBCnchen \xE2\x82\xAC";  // "über München €"

std::string Xid(LWindow& w) { return std::to_string(AKGtkHost::GetNativeWindowId(w.nsWindow.Get())); }

void Screenshot(LWindow& w, const std::string& name) {
  const char* dir = getenv("QV_SCENE_DIR");
  const std::string import = qvtest::FindTool("import");
  if (!dir || !*dir || import.empty()) return;
  const char* scale = getenv("GDK_SCALE");
  const char* theme = getenv("GTK_THEME");
  const std::string path = std::string(dir) + "/" + name + "_" + (theme ? "themed" : "default") + "_" +
                           (scale ? scale : "1") + "x.png";
  xdisplay::RunPumping({import, "-window", Xid(w), path});
}

// The height of GTK's own push button in the theme in force, at the screen's scale.
int ThemeButtonHeight() {
  const char* scale = getenv("GDK_SCALE");
  return gtktheme::NaturalHeight(gtk_button_new_with_label("Cancel")) * (scale && *scale == '2' ? 2 : 1);
}

// A click (or a press, move and release) at window pixels through xdotool.
void Click(LWindow& w, int x, int y) {
  const std::string xdotool = qvtest::FindTool("xdotool");
  auto run = xdisplay::RunPumping({xdotool, "mousemove", "--window", Xid(w), std::to_string(x), std::to_string(y),
                                   "click", "1"});
  EXPECT_EQ(run.exitCode, 0);
}

void Drag(LWindow& w, int x0, int y0, int x1, int y1) {
  const std::string xdotool = qvtest::FindTool("xdotool");
  const std::string xid = Xid(w);
  xdisplay::RunPumping({xdotool, "mousemove", "--window", xid, std::to_string(x0), std::to_string(y0), "mousedown", "1"});
  xdisplay::Pump(100);
  for (int step = 1; step <= 5; ++step) {
    const int x = x0 + (x1 - x0) * step / 5, y = y0 + (y1 - y0) * step / 5;
    xdisplay::RunPumping({xdotool, "mousemove", "--window", xid, std::to_string(x), std::to_string(y)});
    xdisplay::Pump(50);
  }
  xdisplay::RunPumping({xdotool, "mouseup", "1"});
  xdisplay::Pump(100);
}

// Runs action from the main loop once condition holds, checking again on later passes; never
// waits inside a pass, so modal windows opened meanwhile keep running.
void PostWhen(std::function<bool()> condition, std::function<void()> action) {
  LRunLoop::Post([condition, action] {
    if (condition()) action();
    else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      PostWhen(condition, action);
    }
  });
}

void ClickControl(LWindow& w, int id) {
  int x, y, cw, ch;
  w.GetControlRect(id, &x, &y, &cw, &ch);
  Click(w, x + cw / 2, y + ch / 2);
}

// A panel's pop-ups, steppers and text fields stand at least as tall as GTK's own combo box and
// text field (real widgets' natural heights at the screen's scale), its text buttons (Reset, B/I/U, the quarter
// turns) as tall as GTK's button; these and the sliders clear of every other shown control but the
// group that frames them.
void ExpectThemedFieldsApart(QVEffectSettingsPanel& panel) {
  SCOPED_TRACE(panel.name);
  const int scale = ThemeButtonHeight() / gtktheme::NaturalHeight(gtk_button_new_with_label("Cancel"));
  const int popUpH = gtktheme::NaturalHeight(gtk_combo_box_text_new()) * scale;
  const int fieldH = gtktheme::NaturalHeight(gtk_entry_new()) * scale;
  const int buttonH = ThemeButtonHeight();
  std::vector<std::pair<int, buttonrow::Box>> fields, others;
  for (const AKRef<AKView>& v : panel.view->GetSubviews()) {
    const int id = int(v->GetTag());
    if (id <= 0 || v->IsHidden() || dynamic_cast<LCocoaGroupImpl*>(v.Get())) continue;
    buttonrow::Box b{};
    panel.GetControlRect(id, &b.x, &b.y, &b.w, &b.h);
    if (b.w <= 0 || b.h <= 0) continue;
    const bool popUp = dynamic_cast<AKPopUpButton*>(v.Get()) != nullptr;
    const bool stepper = dynamic_cast<LCocoaInputUpDownImpl*>(v.Get()) != nullptr;
    const bool slider = dynamic_cast<LCocoaTrackBarImpl*>(v.Get()) != nullptr;
    const auto* field = dynamic_cast<LCocoaTextFieldImpl*>(v.Get());
    const bool textField = field && field->IsEditable() && field->IsBezeled();
    const auto* button = dynamic_cast<LCocoaButtonImpl*>(v.Get());
    const bool textButton = button && !button->GetTitle().empty() &&
                            (button->IsTypeCoolButton() || button->IsTypeCheckButton() || button->IsTypePushButton());
    if (popUp) {
      EXPECT_GE(b.h, popUpH) << "pop-up " << id;
    }
    if (stepper || textField) {
      EXPECT_GE(b.h, fieldH) << (stepper ? "stepper " : "text field ") << id;
    }
    if (textButton) {
      EXPECT_GE(b.h, buttonH) << "button " << id << " " << button->GetTitle();
    }
    (popUp || stepper || textField || slider || textButton ? fields : others).emplace_back(id, b);
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    for (size_t j = 0; j < fields.size() + others.size(); ++j) {
      const auto& other = j < fields.size() ? fields[j] : others[j - fields.size()];
      if (j == i) continue;
      EXPECT_TRUE(buttonrow::Apart(fields[i].second, other.second))
          << "controls " << fields[i].first << " and " << other.first << " overlap";
    }
  }
}

class EffectsDialogRealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    efxtest::PinFlags();
    options.SetDefaults();
  }
  qvtest::FreshHome home;
  qvtest::TempDir dir;
  EffectsOptions options;
};

TEST_F(EffectsDialogRealWindow, PickerCropDragTypedTextCloseConvertAndReopen) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  QV_REQUIRE_TOOL(xdotool, "xdotool");
  QV_REQUIRE_TOOL(identify, "identify");
  SetDarkThemeEnabled(getenv("QV_LIGHT") == nullptr);
  LImageBuffer photo;
  efxtest::MakePicture(photo, 200, 150);
  const std::string source = dir.file("photo.bmp");
  ASSERT_TRUE(SaveImageFile(&photo, source.c_str()));
  options.sourceFolder = dir.path();
  options.sourceFileName = "photo.bmp";
  QVImageCodec output = QVImageCodec::OfFormat(kImageCodecPNG);
  std::vector<std::string> files{source};
  int current = 0;

  EffectsDlg dlg(&options, &output, &files, nullptr, &current, false);
  bool pickerSeen = false;
  std::vector<int> offered;
  // The picker comes up by itself: nothing is in use and no effect was chosen.
  PostWhen([] { auto* p = dynamic_cast<QVAddEffectDlg*>(boxtest::ModalBox());
                return p && AKGtkHost::GetNativeWindowId(p->nsWindow.Get()) != 0; }, [&] {
    auto* picker = dynamic_cast<QVAddEffectDlg*>(boxtest::ModalBox());
    pickerSeen = true;
    offered = picker->Offered();
    xdisplay::Pump(800);  // drawn before it is clicked or photographed
    Screenshot(*picker, "effects_picker");
    // Its Cancel and Add Effect stand as tall as the desktop theme's push button, clear of the list.
    buttonrow::ExpectRowAtHeight(picker, {kCommandOK, kCommandCancel}, ThemeButtonHeight());
    const int rows = picker->GetListViewRowCount(QVAddEffectDlg::kListId);
    for (int row = 0; row < rows; ++row) {
      const int index = int(picker->GetListViewRowData(QVAddEffectDlg::kListId, row));
      if (index == DlgResize || index == DlgCrop || index == DlgWatermarkText || index == DlgWatermarkImage ||
          index == DlgSepia || index == DlgUnblur || index == DlgColorCurves)
        picker->SetListViewRowSelected(QVAddEffectDlg::kListId, row, true);
    }
    ClickControl(*picker, kCommandOK);
    if (!xdisplay::PumpUntil([&] { return picker->closing; }, 5000)) {
      ADD_FAILURE() << "the click on \"Add Effect\" did not reach the picker";
      picker->SendCommand(kCommandOK);
    }
  });
  PostWhen([&] { return dlg.windowReadyDone && dlg.PanelCount() == 7 && boxtest::ModalBox() == static_cast<LWindow*>(&dlg); }, [&] {
    // Whatever fails below, the dialog closes.
    struct Closer {
      EffectsDlg& d;
      ~Closer() { LRunLoop::Post([&d = d] { if (d.IsValid()) d.SendCommand(kCommandCancel); }); }
    } closer{dlg};
    // Unblur's fast sharpening keeps the sanitizer build's previews short.
    QVEffectSettingsPanel* unblur = dlg.FindPanel("Unblur");
    ASSERT_NE(unblur, nullptr);
    unblur->SetButtonCheck(1359, true);
    unblur->SendCommand(1359);
    EXPECT_FALSE(options.unblur.deblurEnabled);
    ASSERT_TRUE(xdisplay::PumpUntil([&] { return !dlg.PreviewRunning(); }, 60000));
    // Resize to half.
    auto* resize = dynamic_cast<QVEffectsResizePanel*>(dlg.FindPanel("Resize"));
    ASSERT_NE(resize, nullptr);
    resize->SetUpDownValue(QVEffectsResizePanel::kPercentId, 50);
    resize->SendCommand(QVEffectsResizePanel::kPercentId);
    EXPECT_EQ(options.resize.resize.percent, 50);
    // The text typed as a user would: focus the input by a click, then xdotool types.
    auto* text = dynamic_cast<QVEffectsWatermarkTextPanel*>(dlg.FindPanel("Watermark Text"));
    ASSERT_NE(text, nullptr);
    text->FocusControl(QVEffectsWatermarkTextPanel::kTextId);
    xdisplay::Pump(200);
    xdisplay::RunPumping({qvtest::FindTool("xdotool"), "windowfocus", "--sync", Xid(dlg)});
    text->FocusControl(QVEffectsWatermarkTextPanel::kTextId);
    xdisplay::Pump(200);
    // Characters outside the keyboard map get a spare key each, sent again when a loaded
    // machine read the key after xdotool had mapped it back.
    ASSERT_TRUE(xdisplay::TypeEachLetter(qvtest::FindTool("xdotool"), kTyped,
                                         [&] { return std::string(options.watermarkText.CStr()); }));
    EXPECT_TRUE(options.textEnabled);
    ASSERT_TRUE(xdisplay::PumpUntil([&] { return !dlg.PreviewRunning(); }, 60000));
    xdisplay::Pump(300);
    // The crop frame covers the picture; its bottom-right handle is dragged to the middle.
    ASSERT_TRUE(dlg.preview.showCropWidget);
    dlg.tracker.LayoutAreas();
    int px, py, pw, ph;
    dlg.GetControlRect(EffectsDlg::kPreviewId, &px, &py, &pw, &ph);
    const int* corner = dlg.tracker.areas[7];
    ASSERT_LT(corner[0], corner[2]);
    const int cx = px + (corner[0] + corner[2]) / 2, cy = py + (corner[1] + corner[3]) / 2;
    const int mx = px + (dlg.tracker.left + dlg.tracker.right) / 2, my = py + (dlg.tracker.top + dlg.tracker.bottom) / 2;
    Screenshot(dlg, "effects_dialog_before_drag");
    // Close as tall as the theme's push button, nothing of the dialog over it or out of the window.
    buttonrow::ExpectRowAtHeight(&dlg, {kCommandOK}, ThemeButtonHeight());
    for (int i = 0; i < dlg.PanelCount(); ++i) ExpectThemedFieldsApart(*dlg.PanelAt(i));
    Drag(dlg, cx, cy, mx, my);
    EXPECT_EQ(options.cropAnchorPoint, 9);
    EXPECT_EQ(options.cropAspectRatio, 0.0f) << "dragging the frame turns a free crop on";
    EXPECT_NEAR(options.cropWidth, 50, 3);
    EXPECT_NEAR(options.cropHeight, 38, 3);
    ASSERT_TRUE(xdisplay::PumpUntil([&] { return !dlg.PreviewRunning(); }, 60000));
    xdisplay::Pump(300);
    Screenshot(dlg, "effects_dialog");
    ClickControl(dlg, kCommandOK);
  });
  EXPECT_EQ(dlg.Run(nullptr), kCommandOK);
  EXPECT_TRUE(pickerSeen);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), int(DlgFilter)), 0);
  EXPECT_TRUE(options.resize.scaleApplyEffects) << "closing applies the resize";

  // Convert with the edited effects: a PNG of the crop's size.
  ConversionOptions conversion;
  conversion.defaultEffects = options;
  conversion.outputFolder = dir.file("out");
  ASSERT_EQ(mkdir(conversion.outputFolder.c_str(), 0755), 0);
  conversion.outputFormat = output;
  QVConversionJobItem item;
  item.sourcePath = source;
  item.outputFolder = conversion.outputFolder;
  item.options = &conversion;
  LDefaultProgressHandler progress;
  EXPECT_EQ(ConvertFile(progress, item), 10);
  auto size = qvtest::RunTool({identify, "-format", "%w %h", item.outputPath});
  EXPECT_EQ(size.output, std::to_string(options.cropWidth) + " " + std::to_string(options.cropHeight));

  // Reopened: the stored order and the typed text.
  EffectsDlg again(&options, &output, &files, nullptr, &current, false);
  std::vector<std::string> titles;
  std::string shownText;
  LRunLoop::Post([&] {
    ASSERT_TRUE(xdisplay::PumpUntil([&] { return again.windowReadyDone; }, 20000));
    for (int i = 0; i < again.PanelCount(); ++i) titles.push_back(again.PanelAt(i)->name);
    if (auto* panel = again.FindPanel("Watermark Text")) {
      char buffer[260] = {};
      panel->GetControlTextBounded(QVEffectsWatermarkTextPanel::kTextId, buffer, sizeof buffer);
      shownText = buffer;
    }
    xdisplay::PumpUntil([&] { return !again.PreviewRunning(); }, 60000);
    again.SendCommand(kCommandOK);
  });
  again.Run(nullptr);
  EXPECT_EQ(titles, (std::vector<std::string>{"Crop", "Resize", "Sepia", "Unblur", "Watermark Text"}));
  EXPECT_EQ(shownText, kTyped);
}

// The dialog at its smallest with the watermark text's panel: every control that shows lies in
// the panels' column above the button row, none behind Add Effect, Fit to Window or Close, and
// the text field is named by its label, as the accessibility tree publishes them.
TEST_F(EffectsDialogRealWindow, TheWatermarkTextPanelShowsNothingBehindTheButtonRow) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  // Effects in use: no picker comes up, and the text's panel stands below another.
  options.textEnabled = true;
  options.sepia.enabled = true;
  QVImageCodec output = QVImageCodec::OfFormat(kImageCodecPNG);
  std::vector<std::string> files{dir.file("a.bmp")};
  LImageBuffer picture;
  efxtest::MakePicture(picture, 64, 48);
  ASSERT_TRUE(SaveImageFile(&picture, files[0].c_str()));
  int current = 0;
  EffectsDlg dlg(&options, &output, &files, nullptr, &current, false);
  PostWhen([&] { return dlg.windowReadyDone && boxtest::ModalBox() == static_cast<LWindow*>(&dlg); }, [&] {
    struct Closer {
      EffectsDlg& d;
      ~Closer() { LRunLoop::Post([&d = d] { if (d.IsValid()) d.SendCommand(kCommandCancel); }); }
    } closer{dlg};
    xdisplay::Pump(500);
    Screenshot(dlg, "effects_watermark_text");
    auto* text = dynamic_cast<QVEffectsWatermarkTextPanel*>(dlg.FindPanel("Watermark Text"));
    ASSERT_NE(text, nullptr);
    auto published = [](AKView* v) {
      AKAccessibleInfo info;
      EXPECT_TRUE(AKDescribeAccessible({v, kAKAccessibleWhole}, &info));
      return info;
    };
    const AKAccessibleInfo field = published(text->GetControlView(QVEffectsWatermarkTextPanel::kTextId));
    EXPECT_EQ(field.name, "Text");
    AKView* scroller = dlg.panels.scroll.scrollView.Get();
    const AKRect column = published(scroller ? scroller : static_cast<AKView*>(dlg.panels.view)).frame;
    std::vector<std::pair<std::string, AKRect>> row;
    for (int id : {int(EffectsDlg::kAddEffectId), int(EffectsDlg::kFitId), int(kCommandOK)})
      row.push_back({std::to_string(id), published(dlg.GetControlView(id)).frame});
    for (int i = 0; i < dlg.PanelCount(); ++i) {
      for (const AKRef<AKView>& v : dlg.PanelAt(i)->view->GetSubviews()) {
        const AKAccessibleInfo info = published(v.Get());
        if (!(info.states & kAKAccessibleShowing) || info.frame.IsEmpty()) continue;
        // What shows of it: the part inside the panels' scrolled column.
        const AKRect seen = info.frame.Intersection(column);
        EXPECT_FALSE(seen.IsEmpty()) << dlg.PanelAt(i)->name << " control " << v->GetTag() << " (" << info.name
                                     << ") is published as showing outside the panels' column";
        for (const auto& [id, button] : row)
          EXPECT_TRUE(seen.Intersection(button).IsEmpty())
              << dlg.PanelAt(i)->name << " control " << v->GetTag() << " (" << info.name << ") lies behind " << id;
      }
    }
  });
  dlg.Run(nullptr);
}

// The dB between what the preview shows (the bitmap it holds, brought to the size it is shown at
// as the paint does) and rsvg-convert's drawing at that size; -1 when it cannot be measured.
double ShownAgainstRsvg(EffectsDlg& dlg, const std::string& svg, const std::string& stem) {
  const LImageBuffer& shown = dlg.preview.ShownImage();
  const int w = dlg.preview.imageRight - dlg.preview.imageLeft,
            h = dlg.preview.imageBottom - dlg.preview.imageTop;
  if (!shown.IsValid() || w <= 0 || h <= 0) return -1;
  LImageBuffer copy;
  if (!copy.CopyFrom(shown)) return -1;
  const std::string ours = stem + ".png", theirs = stem + ".rsvg.png";
  if (!SaveImageFile(&copy, ours.c_str())) return -1;
  const std::string size = std::to_string(w) + "x" + std::to_string(h) + "!";
  if (shown.GetWidth() != w || shown.GetHeight() != h) {
    if (qvtest::RunTool({qvtest::FindTool("convert"), ours, "-resize", size, ours}).exitCode != 0)
      return -1;
  }
  // Drawn at one scale both ways, the side the size rounded down cut to it.
  const double zoom = std::max(w / 160.0, h / 120.0);
  if (qvtest::RunTool(
          {qvtest::FindTool("rsvg-convert"), "-z", std::to_string(zoom), svg, "-o", theirs})
              .exitCode != 0 ||
      qvtest::RunTool({qvtest::FindTool("convert"), theirs, "-crop",
                       size.substr(0, size.size() - 1) + "+0+0", "+repage", theirs})
              .exitCode != 0)
    return -1;
  const double rmse = qvtest::RmseOnWhite(ours, theirs);
  return rmse < 0 ? -1 : -20 * std::log10(std::max(rmse, 1e-6));
}

// An SVG of hairlines in the window: fitted, the preview shows it drawn at the size of the view;
// with its resize typed to 250 % and then 300 %, at each size the resize asks, drawn again for
// each. Each is compared with rsvg-convert's drawing at the size shown.
TEST_F(EffectsDialogRealWindow, ADrawingIsDrawnAtTheSizeShownAndAtTheSizeItsResizeAsks) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(convert, "convert");
  SetDarkThemeEnabled(getenv("QV_LIGHT") == nullptr);
  RegisterConversionDrawingRoutes();
  const std::string svg = dir.file("lines.svg");
  ASSERT_TRUE(qvtest::WriteFile(svg, effectstest::HairlinesSvg()));
  options.sourceFolder = dir.path();
  options.sourceFileName = "lines.svg";
  // Resize in use, being edited at its own size: no picker, and nothing to resample yet.
  options.resize.enabled = true;
  options.resize.scaleApplyEffects = false;
  options.resize.resize.scaleOptions = ResizeModePercentage;
  options.resize.resize.percent = 100;
  options.resize.resize.upscale = 1;
  QVImageCodec output = QVImageCodec::OfFormat(kImageCodecPNG);
  std::vector<std::string> files{svg};
  int current = 0;
  EffectsDlg dlg(&options, &output, &files, nullptr, &current, false);
  // Shown as wanted: nothing runs, draws or waits to be drawn, and the run is of the settings now.
  auto state = [&] {
    return std::to_string(dlg.PreviewRunning()) + " " + std::to_string(bool(dlg.drawThread)) + " " +
           std::to_string(dlg.previewCurrent) + " " + std::to_string(dlg.drawWidth) + " " +
           std::to_string(dlg.drawnForWidth) + " " + std::to_string(dlg.drawsStarted);
  };
  auto settled = [&](int width) {
    return dlg.windowReadyDone && !dlg.PreviewRunning() && !dlg.drawThread && dlg.previewCurrent &&
           dlg.drawWidth == 0 && dlg.drawnSource.IsValid() && dlg.drawnForWidth == width;
  };
  struct Seen {
    int width = 0, height = 0;
    double db = -1;
  };
  Seen fitted, resized, again;
  PostWhen(
      [&] { return dlg.windowReadyDone && boxtest::ModalBox() == static_cast<LWindow*>(&dlg); },
      [&] {
        struct Closer {
          EffectsDlg& d;
          ~Closer() {
            LRunLoop::Post([&d = d] {
              if (d.IsValid()) d.SendCommand(kCommandCancel);
            });
          }
        } closer{dlg};
        ASSERT_TRUE(dlg.sourceIsDrawing);
        const int viewW = dlg.preview.GetViewWidth(), viewH = dlg.preview.GetViewHeight();
        int fitW = 0, fitH = 0, cw = 0, ch = 0;
        FitPreviewPicture(viewW, viewH, 160, 120, true, &cw, &ch, &fitW, &fitH);
        EXPECT_TRUE(xdisplay::PumpUntil([&] { return settled(fitW); }, 60000))
            << state() << " " << fitW;
        xdisplay::Pump(300);
        fitted = {dlg.preview.ShownImage().GetWidth(), dlg.preview.ShownImage().GetHeight(),
                  ShownAgainstRsvg(dlg, svg, dir.file("fitted"))};
        Screenshot(dlg, "effects_drawing_fitted");
        auto* resize = dynamic_cast<QVEffectsResizePanel*>(dlg.FindPanel("Resize"));
        ASSERT_NE(resize, nullptr);
        for (const auto& [asked, seen] : {std::pair<int, Seen*>{250, &resized}, {300, &again}}) {
          const int percent = asked;
          // Edit, the new percentage, Apply: as the panel's buttons and field take them.
          if (options.resize.scaleApplyEffects) resize->SendCommand(QVEffectsResizePanel::kApplyId);
          ASSERT_FALSE(options.resize.scaleApplyEffects);
          resize->SetUpDownValue(QVEffectsResizePanel::kPercentId, percent);
          resize->SendCommand(QVEffectsResizePanel::kPercentId);
          ASSERT_EQ(options.resize.resize.percent, percent);
          resize->SendCommand(QVEffectsResizePanel::kApplyId);
          ASSERT_TRUE(options.resize.scaleApplyEffects);
          EXPECT_TRUE(xdisplay::PumpUntil([&] { return settled(160 * percent / 100); }, 60000))
              << percent << " " << state();
          // Not fitted: the picture as the run made it, one of its pixels to one of the screen's.
          dlg.SetButtonCheck(EffectsDlg::kFitId, false);
          dlg.SendCommand(EffectsDlg::kFitId);
          EXPECT_TRUE(xdisplay::PumpUntil(
              [&] { return settled(160 * percent / 100) && !dlg.preview.fitToWindow; }, 60000));
          xdisplay::Pump(300);
          *seen = {dlg.preview.ShownImage().GetWidth(), dlg.preview.ShownImage().GetHeight(),
                   ShownAgainstRsvg(dlg, svg, dir.file("resized" + std::to_string(percent)))};
          Screenshot(dlg, "effects_drawing_resized_" + std::to_string(percent));
          dlg.SetButtonCheck(EffectsDlg::kFitId, true);
          dlg.SendCommand(EffectsDlg::kFitId);
        }
        EXPECT_LE(dlg.drawsStarted, 4) << "one drawing for each size shown";
      });
  dlg.Run(nullptr);
  RecordProperty("fitted_db", std::to_string(fitted.db));
  RecordProperty("resized_db", std::to_string(resized.db));
  RecordProperty("again_db", std::to_string(again.db));
  EXPECT_GE(fitted.db, 30) << fitted.width << "x" << fitted.height;
  EXPECT_EQ(resized.width, 400);
  EXPECT_EQ(resized.height, 300);
  EXPECT_GE(resized.db, 30);
  EXPECT_EQ(again.width, 480);
  EXPECT_GE(again.db, 30);
}

// With the choice of files to apply to, both radio buttons are as wide as the theme's mark, its
// spacing and their titles need, which no "..." cuts.
TEST_F(EffectsDialogRealWindow, TheApplyChoiceShowsItsWholeTitles) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  std::string flags = efxtest::PinnedFlags();
  flags.replace(flags.find("QUORVANTAApplyefxchoiceoff"), 26, "QUORVANTAApplyefxchoiceon");
  ResetSVar();
  ASSERT_TRUE(SetSettingString("Software", "SVar", flags.c_str()));
  options.resize.enabled = true;  // an effect in use: no picker comes up
  QVImageCodec output = QVImageCodec::OfFormat(kImageCodecPNG);
  std::vector<std::string> files{dir.file("a.bmp"), dir.file("b.bmp")};
  // The window previews the first of several files: each is a picture it can read.
  LImageBuffer picture;
  efxtest::MakePicture(picture, 64, 48);
  for (const std::string& file : files) ASSERT_TRUE(SaveImageFile(&picture, file.c_str()));
  int current = 0;
  EffectsDlg dlg(&options, &output, &files, nullptr, &current, false);
  ASSERT_TRUE(dlg.applyChoice);
  PostWhen(
      [&] { return dlg.windowReadyDone && boxtest::ModalBox() == static_cast<LWindow*>(&dlg); },
      [&] {
        for (int id : {int(EffectsDlg::kApplyAllId), int(EffectsDlg::kApplySelectedId)}) {
          auto* radio = dynamic_cast<AKButton*>(dlg.GetControlView(id));
          ASSERT_NE(radio, nullptr);
          int x = 0, y = 0, w = 0, h = 0;
          dlg.GetControlRect(id, &x, &y, &w, &h);
          const double needed =
              radio->GetIntrinsicContentSize().width * dlg.GetBackingScaleFactor();
          EXPECT_GE(w, int(std::ceil(needed))) << radio->GetTitle();
        }
        dlg.SendCommand(kCommandCancel);
      });
  dlg.Run(nullptr);
}

}  // namespace

namespace {

// The effect panels drawn by the desktop's GTK theme on the headless host.
class ThemedPanelHost : public efxtest::PanelHostTest {
 protected:
  void SetUp() override {
    unsetenv("GTK_THEME");
    if (!xdisplay::EnsureDisplay() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display for GTK";
    ASSERT_NE(AKInstallGtkTheme(), nullptr);
    PanelHostTest::SetUp();
  }
  void TearDown() override {
    PanelHostTest::TearDown();
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
  }
  // Ends the panels and the window, for another look in the same test.
  void Rebuild(double scale) {
    if (stack) stack->Destroy();
    delete stack;
    stack = nullptr;
    dialog.Destroy();
    hostScale = scale;
  }
};

// Cartoon's short colour count shows its longest number ("100") whole beside the theme's − and
// +, in the themes whose spin buttons are wide, at scale 1 and 2; half the column cut it to "10".
TEST_F(ThemedPanelHost, CartoonColourCountShowsItsLongestNumberWhole) {
  for (const char* theme : {"Adwaita", "HighContrast"}) {
    for (double scale : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << theme << " at scale " << scale);
      g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme, nullptr);
      Rebuild(scale);
      options.SetDefaults();
      QVEffectSettingsPanel* cartoon = Add(DlgCartoon);
      // In a column as narrow as the dialog gives it: 40 characters, or what the panel asks.
      for (int pass = 0; pass < 3; ++pass) {
        const int column = std::max(int(40 * cartoon->charWidthPixels + 0.5), cartoon->ContentWidth());
        stack->Move(0, 0, column, int(700 * scale));
        LRunLoop::RunPending();
      }
      auto* count = dynamic_cast<LCocoaInputUpDownImpl*>(cartoon->FindControl(1280));
      ASSERT_NE(count, nullptr);
      ASSERT_EQ(count->GetMax(), 100);
      LCocoaTextFieldImpl* text = count->GetTextPart();
      const double room = text->TitleRectForBounds(text->GetBounds()).Width();
      EXPECT_GE(room, AKMeasureText("100", text->GetFont()).width) << "field " << count->GetFrame().Width();
      // Still a short input: at most the palette list's width above it.
      EXPECT_LE(count->GetFrame().Width(), cartoon->FindControl(1277)->GetFrame().Width() + 1);
    }
  }
}

// The watermark panels' offset labels show their text whole in the theme's font at scale 1 and 2;
// at scale 2 a room measured as the text and 10 pixels cut "Offset X:" to "Offset".
TEST_F(ThemedPanelHost, WatermarkOffsetLabelsShowTheirTextWhole) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    Rebuild(scale);
    options.SetDefaults();
    for (const auto& [effect, first] :
         {std::pair<int, int>{DlgWatermarkText, QVEffectsWatermarkTextPanel::kOffsetXId},
          {DlgWatermarkImage, QVEffectsWatermarkImagePanel::kOffsetXId}}) {
      QVEffectSettingsPanel* p = Add(effect);
      LRunLoop::RunPending();
      for (const auto& [id, caption] :
           {std::pair<int, const char*>{first - 1, "Offset X:"}, {first + 2, "Offset Y:"}}) {
        auto* text = dynamic_cast<LCocoaTextFieldImpl*>(p->FindControl(id));
        ASSERT_NE(text, nullptr) << id;
        const double room = text->TitleRectForBounds(text->GetBounds()).Width();
        EXPECT_GE(room, AKMeasureText(caption, text->GetFont()).width) << caption;
      }
    }
  }
}

}  // namespace
