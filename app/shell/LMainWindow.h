// The application-level base of the main window: the menu bar, the info bar, the
// single-instance listener, the About box, the key-equivalent monitor, the application
// commands, the quit sequence and the shutdown, the title and the saved placement. Exactly one
// exists per process; the program's main window derives from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/LInfoBar.h"
#include "app/shell/LMainWindowServices.h"
#include "app/shell/LSingleInstance.h"
#include "gui/framework/LDialog.h"
#include "gui/framework/LKey.h"
#include "gui/framework/LResizable.h"
#include "gui/windows/LStatusBar.h"
#include "platform/appkit/AKMenu.h"

struct MenuTemplateEntry;
struct MenuAcceleratorEntry;

constexpr int32_t FourCharCommand(const char (&c)[5]) {
  return int32_t(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
                 uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3])));
}
constexpr int32_t kCommandProcessLaunchRequests = 3332;
// The Help menu's items: the program's help and the maker's and product's pages.
enum HelpMenuCommand : int32_t {
  kHelpInstallRelatedTools = 9002,
  kHelpHomePage = 9005,
  kHelpSupportPage = 9006,
  kHelpSuggestion = 9007,
  kHelpBugReport = 9008,
  kHelpMakerHomePage = 9009,
  kHelpNewsletter = 9010,
  kHelpContents = 9020,
  kHelpFacebook = 9030,
  kHelpTwitter = 9031,
  kHelpCheckForNewVersion = 9405,
};
constexpr int32_t kCommandQuitRetry = FourCharCommand("QtNc");

class LMainWindow : public LDialog, public LStatusBar, public LResizable, public LKeyHandler {
 public:
  LMainWindow();
  ~LMainWindow() override;

  // The process's main window, null when none exists.
  static LMainWindow* GetMain();

  // Hands the command line to a running instance; when none takes it, starts listening and
  // creates the window. False: this process ends now.
  bool Launch(const std::vector<std::string>& args);
  bool RunStartupChecks();
  void CreateMainWindow();
  // A command line of this launch or a second one: brings the window forward for a plain launch,
  // else OnCommandLine.
  void HandleReceivedCommandLine(const std::vector<std::string>& args);
  void ProcessLaunchRequests();

  void SetMainTitle(const char* documentPath);
  bool RequestQuit();
  void Shutdown();
  void CancelDialog() override;
  void OnCommand(int command, int extra) override;
  void OnHelp() override;
  // The first activation in the process arms the week timer.
  void OnActivate() override;
  // False when the low-disk warning was shown for the volume of the path.
  bool CheckFreeDiskSpace(const char* path);

  virtual void OnOptions() = 0;
  virtual void OnCommandLine(const std::vector<std::string>& args) = 0;
  // A launch whose command line converts and quits by itself: the window is never shown.
  virtual bool IsUnattendedCommandLine(const std::vector<std::string>& args) const = 0;
  virtual void HandleCommandLineText(const char* path) = 0;
  // An ending signal asks the program to quit: true when it cuts work short (a conversion runs,
  // or a command line has yet to finish), which the exit status then tells.
  virtual bool StopForSignal(int /*signalNumber*/) { return false; }
  // A question is about to be asked over the window: what covers it (the welcome overlay)
  // steps aside, or the box would open unseen under it.
  virtual void ClearForQuestion() {}
  // Lays the window out at a client size: menu bar, (toolbar,) status bar, info bar, content.
  virtual void OnResized(int width, int height);
  using LDialog::OnSize;
  void OnSize(int width, int height) override { OnResized(width, height); }

  // Key handler part: the default application keys.
  bool OnKeyDown(LKey key) override;

  // Menus: the application menu at creation; a table's menus followed by Window and Help later.
  void CreateApplicationMenu();
  void CreateMenus(const MenuTemplateEntry* rows, int count, const MenuAcceleratorEntry* keys,
                   int keyCount);
  void CreateWindowAndHelpMenus();
  // The menu bar's height in pixels (the window draws it inside its client area here).
  int GetMenuBarHeight() const;

  LInfoBar infoBar;
  LMainWindowPipeListener pipeListener;
  AKRef<AKMenuBarView> menuBar;
  std::vector<std::string> launchArguments;
  int64_t startTime = 0;
  uint64_t keyMonitor = 0;
  bool shutDown = false;
  // The hand-over when the program tried it before the window existed.
  bool handOverDone = false;
  LHandOverResult handOverResult = LHandOverResult::kNoInstance;
  bool systemQuit = false;
  // Set at shutdown when the system ended the session; the second also suppresses the survey.
  bool runEndFlags[2] = {false, false};
  // A command line asked the run to quit by itself: nobody is there to answer a question, so
  // the end of the run asks none and opens no page.
  bool scriptedRun = false;
  // This process was launched by such a command line: its window stays unmapped (nothing drawn,
  // no icons or fonts of the window loaded) from creation to quit.
  bool hiddenLaunch = false;
  std::vector<uint64_t> usageCounts;
  std::unique_ptr<LMainWindowPushClient> pushClient;
  LThanksForTheWeekTimerHelper weekTimer{[] {
    if (MainWindowServices().weekAfterInstallCheck) MainWindowServices().weekAfterInstallCheck();
  }};
  static bool activatedOnce;

 protected:
  // The content area below the menu bar and above the bars at the bottom (pixels).
  int contentX = 0, contentY = 0, contentWidth = 0, contentHeight = 0;

 private:
  void InstallKeyMonitor();
  void RecordRunDuration();
};

// The key monitor's rule: whether a key event goes to the main window's handler first (false:
// it stays with the focused text control).
bool MainWindowKeyMonitorTakes(bool modalUp, bool textInput, uint64_t modifierFlags);
