// Under the desktop's GTK theme, light and dark, at scale 1 and 2, the main window's output area
// stands at GTK's own heights: the folder box (a combo box with an entry) and the format pop-up as
// tall as GTK's, read from real GTK widgets here, their labels centred beside them, the row's
// buttons as tall as GTK's push button, the check boxes wide enough for their titles, and none of
// these controls running into another; the welcome's tips cover none of the window's controls.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/shell/MainWindowCommands.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKChoiceControls.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/app/WelcomeTipCheck.h"
#include "tests/gui/ButtonRowCheck.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"

namespace {

// The two-row form (labels beside the boxes) and the one-row form (a group box round each), at a
// scale, in the light or dark variant. One window a test: each window is made on a fresh screen.
struct Look {
  bool groups;
  double scale;
  bool dark;
};

void PrintTo(const Look& look, std::ostream* out) {
  *out << (look.groups ? "one row" : "two rows") << ", scale " << look.scale << (look.dark ? ", dark" : ", light");
}

class ThemedMainWindow : public wintest::ThemedWindowTest, public testing::WithParamInterface<Look> {
 protected:
  void TearDown() override {
    qvtest::CloseMainWindow(window);
    ThemedWindowTest::TearDown();
  }
  // The window of the look, the welcome overlay coming up when asked.
  void Open(const Look& look, bool welcome) {
    std::string flags = qvtest::kAllOn;
    if (look.groups) flags.replace(flags.find("Htpp"), 4, "Htpd");
    AKGtkThemeSetPreferDark(look.dark);
    UseScreen(look.scale, 1800, 1000);
    qvtest::PrepareMainWindowSettings(flags.c_str());
    if (welcome) DeleteSetting("Settings", "WelcomeDismissed");
    window = qvtest::OpenMainWindow();
    ASSERT_TRUE(window->IsValid());
  }
  void ExpectOutputControlsApart(const Look& look) {
    auto rect = [this](int id) {
      buttonrow::Box b{};
      window->GetControlRect(id, &b.x, &b.y, &b.w, &b.h);
      return b;
    };
    std::vector<int> ids = {kMainOutputFolderBox, kMainBrowseFolder,   kMainOpenOutputFolder,
                            kMainSaveToSource,    kMainCopyStructure,  kMainOutputFormatBox,
                            kMainEncoderSettings, kMainEffectsButton,  kMainConvertButton};
    if (!look.groups) ids.insert(ids.end(), {kMainFolderLabel, kMainFormatLabel});
    std::vector<std::pair<int, buttonrow::Box>> shown;
    for (int id : ids) {
      AKView* v = window->FindControl(id);
      if (v && !v->IsHidden()) shown.emplace_back(id, rect(id));
    }
    int W = 0, H = 0;
    window->GetClientSize(&W, &H);
    for (size_t i = 0; i < shown.size(); ++i) {
      const buttonrow::Box& a = shown[i].second;
      EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= W && a.y + a.h <= H) << "control " << shown[i].first;
      for (size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_TRUE(buttonrow::Apart(a, shown[j].second)) << shown[i].first << " and " << shown[j].first << " overlap";
    }
    if (!look.groups) return;
    // Each group holds its controls, and Convert stands clear of both.
    const buttonrow::Box convert = rect(kMainConvertButton);
    for (int group : {kMainFolderLabel, kMainFormatLabel}) {
      const buttonrow::Box frame = rect(group);
      EXPECT_TRUE(buttonrow::Apart(frame, convert)) << "Convert stands over group " << group;
      const std::vector<int> held = group == kMainFolderLabel
                                        ? std::vector<int>{kMainOutputFolderBox, kMainBrowseFolder, kMainOpenOutputFolder}
                                        : std::vector<int>{kMainOutputFormatBox, kMainEncoderSettings, kMainEffectsButton};
      for (int id : held) {
        if (window->FindControl(id)->IsHidden()) continue;
        const buttonrow::Box b = rect(id);
        EXPECT_TRUE(b.x >= frame.x && b.x + b.w <= frame.x + frame.w) << "control " << id << " leaves group " << group;
      }
    }
  }
  MainDialog* window = nullptr;
};

TEST_P(ThemedMainWindow, OutputFieldsStandAtTheThemesHeightsWithTheirLabelsCentred) {
  const Look look = GetParam();
  Open(look, false);
  if (HasFatalFailure()) return;
  auto px = [&look](GtkWidget* w) { return int(gtktheme::NaturalHeight(w) * look.scale + 0.5); };
  const int fieldH = px(gtk_combo_box_text_new_with_entry()), popUpH = px(gtk_combo_box_text_new());
  const int buttonH = px(gtk_button_new_with_label("Browse"));
  ASSERT_GT(fieldH, int(24 * look.scale)) << "the theme gives no field height";
  auto rect = [this](int id) {
    buttonrow::Box b{};
    window->GetControlRect(id, &b.x, &b.y, &b.w, &b.h);
    return b;
  };
  struct Field {
    int label, box, height;
  };
  for (const Field& f : {Field{kMainFolderLabel, kMainOutputFolderBox, fieldH},
                         Field{kMainFormatLabel, kMainOutputFormatBox, popUpH}}) {
    SCOPED_TRACE(f.box);
    const buttonrow::Box label = rect(f.label), box = rect(f.box);
    EXPECT_NEAR(box.h, f.height, 1);
    if (look.groups) {
      EXPECT_FALSE(buttonrow::Apart(label, box)) << "the box is outside its group";
    } else {
      EXPECT_NEAR(2 * label.y + label.h, 2 * box.y + box.h, 2) << "the label is not centred on its box";
      EXPECT_LE(label.x + label.w, box.x);
    }
  }
  for (int id : {kMainBrowseFolder, kMainOpenOutputFolder, kMainEncoderSettings, kMainEffectsButton})
    EXPECT_NEAR(rect(id).h, buttonH, 1) << "button " << id;
  // A check box narrower than its own font and mark need ends its title in "...".
  for (int id : {kMainSaveToSource, kMainCopyStructure})
    EXPECT_GE(rect(id).w, window->GetCheckBoxWidth(id)) << "check box " << id << " cuts its title";
  // Nothing runs into another control or out of the window (a group box holds its own), at the
  // window's width and at 800 points, where a 1600-pixel screen at scale 2 holds it.
  for (int points : {0, 800}) {
    SCOPED_TRACE(testing::Message() << "width " << (points ? std::to_string(points) + " points" : "first"));
    if (points) {
      int W = 0, H = 0;
      window->GetClientSize(&W, &H);
      window->SetWindowSize(int(points * look.scale), H);
      LRunLoop::RunPending();
      window->GetClientSize(&W, &H);
      ASSERT_EQ(W, int(points * look.scale));
    }
    ExpectOutputControlsApart(look);
    // The format box shows its choice whole, and in two rows the folder box keeps twenty
    // characters of a path.
    auto* formats = dynamic_cast<AKPopUpButton*>(window->GetControlView(kMainOutputFormatBox));
    ASSERT_NE(formats, nullptr);
    EXPECT_GE(rect(kMainOutputFormatBox).w, int(formats->WidthForTitle(formats->GetDisplayedTitle()) * look.scale))
        << "the format box cuts \"" << formats->GetDisplayedTitle() << "\"";
    if (!look.groups) {
      EXPECT_GE(rect(kMainOutputFolderBox).w, int(20 * window->charWidthPixels));
    }
  }
}

// The welcome's tips under the desktop's theme, whose fonts and button sizes move the controls:
// none covers a control the window shows.
TEST_P(ThemedMainWindow, WelcomeTipsCoverNoControl) {
  const Look look = GetParam();
  Open(look, true);
  if (HasFatalFailure()) return;
  qvtest::ExpectWelcomeTipsClearOfEveryControl(window, look.scale);
}

INSTANTIATE_TEST_SUITE_P(Looks, ThemedMainWindow,
                         testing::Values(Look{false, 1, false}, Look{false, 1, true}, Look{false, 2, false},
                                         Look{false, 2, true}, Look{true, 1, false}, Look{true, 2, true}),
                         [](const testing::TestParamInfo<Look>& info) {
                           return std::string(info.param.groups ? "OneRow" : "TwoRows") + "Scale" +
                                  std::to_string(int(info.param.scale)) + (info.param.dark ? "Dark" : "Light");
                         });

}  // namespace
