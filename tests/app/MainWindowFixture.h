// The main window of a headless test: made on a screen of the given scale, and shut down and
// deleted as the program does at exit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/main_window/MainDialogPrivate.h"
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

// The codecs, a private home and caches folder, the feature flags pinned and the welcome
// overlay already seen: the window is built the same way on every run.
inline void PrepareMainWindowSettings(const std::string& home, const char* flags) {
  EXPECT_TRUE(RegisterBuiltinCodecs());
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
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
  static bool& ReuseQuestionAsked(MainDialog& w) { return w.reuseQuestionAsked; }
  static bool& EffectsUntouched(MainDialog& w) { return w.effectsUntouched; }
  static std::string& ShownStatusText(MainDialog& w) { return w.shownStatusText; }
  static LToolTip& RowTip(MainDialog& w) { return w.rowTip; }
  static AKMenuItem* RecentMenuItem(MainDialog& w) { return w.fileList.Recent().MenuItem(); }
  static LHelpOverlayWindow* Welcome(MainDialog& w) { return w.welcome.get(); }
  static QVOutputWindow* FormatGrid(MainDialog& w) { return w.formatGrid.get(); }
  static AKView*& OutputPanelView(MainDialog& w) { return w.outputPanel; }
  static bool CompactLayout(MainDialog& w) { return w.compactLayout; }
  static void UpdateConvertLabel(MainDialog& w) { w.UpdateConvertLabel(); }
  static void DropFiles(MainDialog& w, const std::vector<std::string>& paths) { w.OnFilesNotify(paths); }
  static bool EnsureDiskSpace(MainDialog& w, uint64_t size, const std::string& folder, bool toSource) {
    return w.EnsureDiskSpace(size, folder, toSource);
  }
  static void CollectConvertedOriginals(MainDialog& w, const std::vector<std::string>& outputs) {
    w.CollectConvertedOriginals(outputs);
  }
  static std::string RowTipText(const MainDialog& w, size_t row) { return w.RowTipText(row); }
  static LRectangle WelcomeFrame(const MainDialog& w) { return w.WelcomeFrame(); }
};
