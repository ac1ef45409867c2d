// The main window of a headless test: made on a screen of the given scale, and shut down and
// deleted as the program does at exit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVConversionCommands.h"
#include "app/main_window/QVFileCommands.h"
#include "app/main_window/QVOutcomeCommands.h"
#include "base/settings/LSettings.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "platform/LRunLoop.h"

namespace qvtest {

// Every optional part on: the flags are pinned so that each run builds the same window.
inline constexpr const char* kAllOn =
    "QUORVANTARecentfilesonRfleFHoeHtppQUORVANTAOutputfolderpdloffQUORVANTAOutputformattopoff"
    "EwdjIc2rZTUjJ9scSJkeF3ocGUwfCC9kHZDhR4hjDiphHo1bNxmhI03bQrmhTHdaQUORVANTAOilpaintfilteron"
    "QUORVANTARemovedropdownoffPb4xDFWkINdkIwldQUORVANTARemovebgtboffOqwkNFyeQUORVANTAShowoutfilesize2off"
    "QUORVANTANewoutdirlabeloffXparQUORVANTASetoutfolderoffUTfgPz6fOVJrOEljBISfDfsvUyza"
    "QUORVANTAAppliedefxnameon";

// The codecs, the feature flags pinned and the welcome overlay already seen, in the fresh home
// the test holds (qvtest::FreshHome): the window is built the same way on every run.
inline void PrepareMainWindowSettings(const char* flags) {
  EXPECT_TRUE(RegisterBuiltinCodecs());
  SetSettingString("Software", "SVar", flags);
  SetSettingString("Settings", "WelcomeDismissed", "1");
}

inline MainDialog* OpenMainWindow() {
  auto* window = new MainDialog();
  window->CreateMainWindow();
  EXPECT_TRUE(window->IsValid());
  LRunLoop::RunPending();
  return window;
}

inline void CloseMainWindow(MainDialog*& window) {
  if (!window) return;
  window->Shutdown();
  LRunLoop::RunPending();
  delete window;
  window = nullptr;
}

}  // namespace qvtest

// The main window's private state that the white-box tests read and set.
struct MainDialogProbe {
  static bool& ReuseQuestionAsked(MainDialog& w) { return w.effects.reuseQuestionAsked; }
  static bool& EffectsUntouched(MainDialog& w) { return w.effects.untouched; }
  static EffectsDlg* ShownEffectsDialog(MainDialog& w) { return w.effects.shownDialog; }
  static std::string& ShownStatusText(MainDialog& w) { return w.shownStatusText; }
  static LToolTip& RowTip(MainDialog& w) { return w.rowTip; }
  static AKMenuItem* RecentMenuItem(MainDialog& w) { return w.fileList.Recent().MenuItem(); }
  static LHelpOverlayWindow* Welcome(MainDialog& w) { return w.welcome.get(); }
  static QVOutputWindow* FormatGrid(MainDialog& w) { return w.formatGrid.get(); }
  static AKView*& OutputPanelView(MainDialog& w) { return w.outputPanel; }
  static bool CompactLayout(MainDialog& w) { return w.compactLayout; }
  static const QVConvertButton& ConvertButton(const MainDialog& w) { return w.convertButton; }
  static void DropFiles(MainDialog& w, const std::vector<std::string>& paths) { w.OnFilesNotify(paths); }
  static LRectangle WelcomeFrame(const MainDialog& w) { return w.WelcomeFrame(); }
};
