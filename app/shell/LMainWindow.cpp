/*
 * Runs the main window from launch to exit. Launch first offers the command line to a running
 * instance and builds the window only when the start-up checks let this process go on; the
 * launch's own line is then handled through a posted command, by the same method that takes lines
 * from later launches. Menu commands, key events and size changes come in through OnCommand, the
 * key monitor and OnResized. Quitting goes from RequestQuit, which may be refused, to
 * CancelDialog, which first closes other modal windows, and then to Shutdown, which does its work
 * once.
 */
#include "app/shell/LMainWindow.h"

#include <limits.h>
#include <unistd.h>

#include <ctime>

#include "app/shell/LAboutBox.h"
#include "app/shell/LStartupOptions.h"
#include "app/shell/MainWindowCommands.h"
#include "app/shell/QVCommandLine.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "base/system/LLoginAgent.h"
#include "base/system/LProcess.h"
#include "base/system/LSystemInfo.h"
#include "base/threads/LSignalObject.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LAppDelegate.h"
#include "gui/framework/LMenu.h"
#include "gui/windows/LFilePanels.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKEndingSignals.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKTextView.h"
#include "platform/appkit/AKWindow.h"
#include "services/help/HelpLinks.h"

namespace {

// Lets plain function callbacks, which carry no object, reach the window. Set in the constructor
// and cleared in the destructor.
LMainWindow* gMainWindow = nullptr;

// The four characters are packed with the first in the highest byte, so "quit" is 0x71756974.
const int32_t kAbout = FourCharCommand("abou"), kPrefs = FourCharCommand("pref"),
              kHide = FourCharCommand("hide"), kHideOthers = FourCharCommand("hido"),
              kShowAll = FourCharCommand("shal"), kQuit = FourCharCommand("quit"),
              kMaximize = FourCharCommand("maxi"), kMinimize = FourCharCommand("mini"),
              kMinimizeAll = FourCharCommand("mina"), kClose = FourCharCommand("clos");

// The product's pages; the addresses are ours to choose, the query keys are fixed.
constexpr const char* kProductPage = "https://www.ostrelsoftware.example/quorvanta/";
constexpr const char* kMakerPage = "https://www.ostrelsoftware.example/";

// A line that arrives when there is no valid window is dropped.
void DeliverReceivedCommandLine(const std::vector<std::string>& args) {
  if (gMainWindow && gMainWindow->IsValid()) gMainWindow->HandleReceivedCommandLine(args);
}

void RelayoutOwner(LWindow* owner) {
  if (auto* main = dynamic_cast<LMainWindow*>(owner); main && main->IsValid())
    LResizable::Relayout(main, main);
}

}  // namespace

// A modal window keeps its keys in every case. With a text control focused, a plain "a" or Shift+A
// stays with the control, while the same key with Command, Control or Option goes to the window's
// handler first.
bool MainWindowKeyMonitorTakes(bool modalUp, bool textInput, uint64_t modifierFlags) {
  if (modalUp) return false;
  const uint64_t commandKeys = kAKEventModifierCommand | kAKEventModifierControl | kAKEventModifierOption;
  return !textInput || (modifierFlags & commandKeys) != 0;
}

bool LMainWindow::activatedOnce = false;

LMainWindow::LMainWindow() {
  startTime = int64_t(time(nullptr));
  LoadUsageCounts(UsageCountsPath().c_str(), usageCounts);
  SetHelpUsageTable(&usageCounts);
  infoBar.relayoutOwner = RelayoutOwner;
  // Set before the handler is registered, because the handler finds the window through this
  // pointer.
  gMainWindow = this;
  SetReceivedCommandLineHandler(DeliverReceivedCommandLine);
}

LMainWindow::~LMainWindow() {
  // The help code was given a pointer to usageCounts, a member of this object, so it has to let go
  // before the member is destroyed.
  SetHelpUsageTable(nullptr);
  weekTimer.Stop();
  if (pushClient) pushClient->RequestStop();
  pushClient.reset();
  // The monitor's callback holds this object's pointer and must not outlive it. Shutdown sets
  // keyMonitor to 0 after removing it, so the removal is not repeated here.
  if (keyMonitor) AKApplication::GetShared()->RemoveLocalEventMonitor(keyMonitor);
  pipeListener.Shutdown();
  if (gMainWindow == this) gMainWindow = nullptr;
}

LMainWindow* LMainWindow::GetMain() { return gMainWindow; }

bool LMainWindow::Launch(const std::vector<std::string>& args) {
  launchArguments = args;
  // Decided before the window is built, since CreateMainWindow reads it to choose whether to show
  // the window.
  hiddenLaunch = IsUnattendedCommandLine(args);
  // What the start-up checks and building the window store replaces the settings file once.
  LPreferencesBatch batch(kPreferencesDomain);
  if (!RunStartupChecks()) return false;
  CreateMainWindow();
  return true;
}

// Returns false when this process should end: the line was delivered to another instance, the
// version check refused, or the survey launch took over. The two service hooks are optional and
// are skipped when not set.
bool LMainWindow::RunStartupChecks() {
  const LHandOverResult handOver =
      handOverDone ? handOverResult : SendCommandLineToRunningInstance(launchArguments);
  if (handOver == LHandOverResult::kDelivered) return false;
  if (const auto& check = MainWindowServices().startupVersionCheck) {
    if (!check(ReadSetting(SettingsKeys::kOsCheckRequired))) return false;
  }
  if (const auto& survey = MainWindowServices().surveyLaunch; survey && survey(&launchArguments)) return false;
  if (launchArguments.size() > 1 && launchArguments[1] == "-scheduled_launch") SetScheduledLaunch();
  // After a failed hand-over another copy still owns the pipe: this one opens its own window
  // without taking the pipe over, so the files of this launch are not lost.
  if (handOver == LHandOverResult::kNoInstance) {
    // A handed-over line that ends its run by itself runs in a copy of this program.
    pipeListener.scriptedRunProgram = GetAppBundle()->executablePath;
    // The program path is set before listening starts, so it is in place for the first line
    // received.
    pipeListener.StartListening();
  }
  // Reached only when the checks let the launch go on; an early return above leaves the setting
  // for the next start.
  ForgetSetting(SettingsKeys::kOsCheckRequired);
  ActivateApplication();
  return true;
}

void LMainWindow::CreateMainWindow() {
  // The window's parts read their settings key by key: one look at the file for all of them.
  const LPreferencesSnapshot snapshot(kPreferencesDomain);
  int screenW = 0, screenH = 0;
  GetMonitorSize(0, &screenW, &screenH);
  // A screen size that could not be read falls back to 1024 by 768. If creation fails, nothing
  // below runs and ready is not set here.
  if (!CreateSizableWindow(screenW > 0 ? screenW : 1024, screenH > 0 ? screenH : 768, nullptr)) return;
  SetNormalLevel();
  AssociateView(this);
  SetMainTitle("");
  CreateApplicationMenu();
  LStatusBar::Create(LWindow::view);
  infoBar.Create(this);
  // Posted and not called, because the minimum size, placement, controls and key monitor are still
  // to be set up below and the command line's work needs the finished window.
  PostCommand(kCommandProcessLaunchRequests);
  // Room for 125 characters by 25 lines, rounded to whole pixels: a character of 7.25 by 15.5
  // pixels gives 906 by 388.
  minWidth = int(charWidthPixels * 125 + 0.5f);
  minHeight = int(charHeightPixels * 25 + 0.5f);
  LResizable::window = this;
  SetResizableHandler(this);
  SetMinimumSize(minWidth, minHeight);
  RestorePlacement(WindowPlacementKeys::kMainName, minWidth, minHeight, minWidth, minHeight, false);
  OnInitDialog();
  WriteSetting(SettingsKeys::kFirstRun, true);
  UpdateControls();
  InstallOnView(this, LWindow::view);
  InstallKeyMonitor();
  if (MainWindowServices().createPushClient) {
    pushClient = MainWindowServices().createPushClient();
    if (pushClient) pushClient->Start(this, ReadSetting(SettingsKeys::kRuns));
  }
  ready = true;
  LResizable::Relayout(this, this);
  if (ReadSetting(SettingsKeys::kMainWindowShownAtStartup) && !hiddenLaunch) ShowWindow(true);
}

// The filter looks at the first responder of the key window to learn whether text is being typed,
// then asks MainWindowKeyMonitorTakes. Returning false leaves the event to its usual path;
// otherwise the result is that of the window's own key handler.
void LMainWindow::InstallKeyMonitor() {
  const uint64_t mask = AKEventMaskFromType(kAKEventKeyDown) | AKEventMaskFromType(kAKEventKeyUp);
  keyMonitor = AKApplication::GetShared()->AddLocalEventFilter(mask, [this](AKEvent* e) {
    AKApplication* app = AKApplication::GetShared();
    bool textInput = false;
    if (AKWindow* key = app->GetKeyWindow()) {
      AKResponder* responder = key->GetFirstResponder();
      textInput = dynamic_cast<AKTextView*>(responder) || dynamic_cast<AKTextField*>(responder);
    }
    if (!MainWindowKeyMonitorTakes(app->GetModalWindow() != nullptr, textInput, e->modifierFlags))
      return false;
    if (!IsValid()) return false;
    LKey key = LKeyFromEvent(e);
    if (e->type == kAKEventKeyDown) {
      RememberedKey() = key;
      return e->isARepeat ? OnKeyRepeat(key) : OnKeyDown(key);
    }
    // Key releases are passed without modifier bits, so a handler sees the bare key whatever
    // modifiers are still held.
    key.code &= ~kLKeyModifierMask;
    return e->isARepeat ? OnKeyRepeat(key) : OnKeyUp(key);
  });
}

bool LMainWindow::OnKeyDown(LKey key) { return TranslateAccelerator(key.code, nullptr, 0); }

// The first argument is the program itself, so a single one means a plain launch: the window is
// restored, shown and brought to the front, and the line still goes on to OnCommandLine. The
// survey line is the one that returns without reaching it.
void LMainWindow::HandleReceivedCommandLine(const std::vector<std::string>& received) {
  const std::vector<std::string>& args = received;
  if (args.empty()) return;
  if (args.size() == 1) {
    if (nsWindow && nsWindow->IsMiniaturized()) nsWindow->Deminiaturize();
    ShowWindow(true);
    BringViewWindowToFront(LWindow::view);
    ActivateApplication();
  } else if (args.size() == 2 && args[1] == "-surveysched") {
    if (MainWindowServices().receivedSurveyLaunch) MainWindowServices().receivedSurveyLaunch();
    return;
  }
  OnCommandLine(args);
}

void LMainWindow::ProcessLaunchRequests() {
  // An ending signal came before the window took its line: the quit that answers it pumps the
  // pending events, and the line's work (a whole batch) would run inside it before the stop.
  if (AKPendingEndingSignal()) return;
  // Relative paths name files from the folder the program was started in, as they do when handed
  // to a copy already running; the output folder field alone resolves against Pictures.
  std::vector<std::string> args = launchArguments;
  char folder[PATH_MAX];
  if (getcwd(folder, sizeof folder)) MakeCommandLinePathsAbsolute(&args, folder);
  HandleReceivedCommandLine(args);
  // Sent after the line was handled, so whoever waits for the window to be ready finds the line's
  // work already started.
  SendCommand(kCommandWindowReady);
}

// Only the last path component is shown: "/home/a/clip.wav" adds " - clip.wav". Backslashes count
// as separators too, and a null or empty path gives the bare title.
void LMainWindow::SetMainTitle(const char* documentPath) {
  std::string document;
  if (documentPath && *documentPath) {
    std::string path = documentPath;
    size_t slash = path.find_last_of("/\\");
    document = " - " + (slash == std::string::npos ? path : path.substr(slash + 1));
  }
  SetTitle(("Quorvanta by Ostrel Software" + document).c_str());
}

// Refused while another window is modal or when OnCancel says no. A minimized or hidden window is
// shown again before closing, except in a hidden launch, whose window must stay unseen.
bool LMainWindow::RequestQuit() {
  AKWindow* modal = AKApplication::GetShared()->GetModalWindow();
  if (modal && modal != nsWindow.Get()) return false;
  if (!OnCancel()) return false;
  if (nsWindow && !hiddenLaunch && (nsWindow->IsMiniaturized() || !IsVisible())) ShowWindow(true);
  CancelDialog();
  return true;
}

// Closes one modal window per pass. With two nested, the first pass posts a cancel to the upper
// one and a retry to this window, the retry does the same for the lower one, and the third pass
// shuts down. Returning in between lets each modal loop unwind.
void LMainWindow::CancelDialog() {
  if (shutDown) return;
  AKWindow* modal = AKApplication::GetShared()->GetModalWindow();
  // A desktop file chooser holds the loop of the window under it until it ends.
  AKGetHost()->CancelRunningPanels();
  if (modal && modal != nsWindow.Get()) {
    if (LWindow* w = GetLWindowForView(modal->GetContentView())) w->PostCommand(kCommandCancel);
    PostCommand(kCommandQuitRetry);
    return;
  }
  PumpPendingEvents();
  Shutdown();
  GetProcessQuitSignal().Set();
  // Posted so that the application ends from the run loop, after the calls that led here have
  // returned.
  LRunLoop::Post([] { AKApplication::GetShared()->Terminate(); });
}

void LMainWindow::Shutdown() {
  if (shutDown) return;
  // Set first, so a call that comes back here during the steps below returns at once.
  shutDown = true;
  // What closing stores (placement, options, run counters, the answered exit request) replaces
  // the settings file once.
  LPreferencesBatch batch(kPreferencesDomain);
  AnswerInstallRequestAtExit();
  LAboutBox::CloseOpen();
  if (pushClient) pushClient->RequestStop();
  weekTimer.Stop();
  HideBubbleTip();
  // A window never shown keeps the placement the user left.
  if (!hiddenLaunch) SavePlacement(WindowPlacementKeys::kMainName);
  ShowWindow(false);
  SetResizableHandler(nullptr);
  // Layout and key handling are detached before Destroy, so neither can reach a window that is
  // gone.
  LResizable::window = nullptr;
  Uninstall();
  if (keyMonitor) {
    AKApplication::GetShared()->RemoveLocalEventMonitor(keyMonitor);
    keyMonitor = 0;
  }
  Destroy();
  // Has to come before RecordRunDuration, which reads both flags to decide whether the user may be
  // asked anything.
  if (systemQuit) runEndFlags[0] = runEndFlags[1] = true;
  RecordRunDuration();
  // After a session ended by the system, before the thank-you page was shown, the next login
  // starts the program once.
  if (systemQuit && !ReadSetting(SettingsKeys::kThanks) && !IsLaunchAtLoginEnabled() && EnableLaunchAtLogin())
    WriteSetting(SettingsKeys::kLaunchAtLogin, true);
  pipeListener.Shutdown();
}

void LMainWindow::OnActivate() {
  if (activatedOnce) return;
  activatedOnce = true;
  weekTimer.Arm(LThanksForTheWeekTimerHelper::kFirstActivationMs);
}

bool LMainWindow::CheckFreeDiskSpace(const char* path) {
  const uint32_t free = FreeMegabytesAt(path);
  const int32_t stored = ReadSetting(SettingsKeys::kSpaceWarningThreshold);
  // The decision weighs the free space against the stored threshold. The threshold is rewritten
  // only after a warning, so a quiet check changes nothing.
  const LLowDiskDecision d = DecideLowDisk(free, uint32_t(stored));
  if (!d.warn) return true;
  infoBar.ShowMessage(LowDiskMessage(free, path).c_str(), "Empty Trash", kCommandEmptyTrash, "", -1, "", -1, -1, 0);
  char text[32];
  // Printed as signed because the setting is read as int32_t and cast back to unsigned: 4294967295
  // is written as -1.
  snprintf(text, sizeof text, "%d", int(d.newThreshold));
  WriteSettingText(SettingsKeys::kSpaceWarningThreshold, text);
  return false;
}

// Adds this run to the stored counters, then offers the end-of-run steps. Without a start time it
// does neither.
void LMainWindow::RecordRunDuration() {
  if (startTime <= 0) return;
  const int64_t seconds = int64_t(time(nullptr)) - startTime;
  char text[32];
  {
    // The counters are stored together, at once.
    LPreferencesBatch batch(kPreferencesDomain);
    // Zero means not yet recorded, so a first run of less than a second leaves the value for the
    // next run to fill.
    if (ReadSetting(SettingsKeys::kFirstRunDurationSeconds) == 0) {
      snprintf(text, sizeof text, "%d", int(seconds));
      WriteSettingText(SettingsKeys::kFirstRunDurationSeconds, text);
    }
    snprintf(text, sizeof text, "%d",
             ReadSetting(SettingsKeys::kMinutesRunSinceLastInstall) + int((seconds + 30) / 60));
    // Minutes are rounded to the nearest: 89 seconds count as 1 and 90 as 2.
    WriteSettingText(SettingsKeys::kMinutesRunSinceLastInstall, text);
    // The run counters the first-run help and other offers read.
    snprintf(text, sizeof text, "%d", ReadSetting(SettingsKeys::kRuns) + 1);
    WriteSettingText(SettingsKeys::kRuns, text);
    snprintf(text, sizeof text, "%d", ReadSetting(SettingsKeys::kRunsSinceLastInstall) + 1);
    WriteSettingText(SettingsKeys::kRunsSinceLastInstall, text);
  }
  const LMainWindowServices& services = MainWindowServices();
  // A session ended by the system or a scripted run skips the survey step, but endOfRun is still
  // called and told that nobody can answer.
  const bool nobodyToAsk = runEndFlags[1] || scriptedRun;
  if (!nobodyToAsk && services.scheduleSurveyAndThanks)
    services.scheduleSurveyAndThanks(runEndFlags[0], runEndFlags[1]);
  if (services.endOfRun) services.endOfRun(runEndFlags[0], nobodyToAsk);
}

void LMainWindow::OnHelp() { OpenUrl(kProductPage); }

// Commands not matched here go to LDialog, as do those from 810 to 813 when there is no push
// client or it doesn't take them.
void LMainWindow::OnCommand(int command, int extra) {
  if (command == kCommandProcessLaunchRequests) {
    ProcessLaunchRequests();
  } else if (command == kAbout) {
    // After the menu that chose it has closed.
    LRunLoop::Post([] {
      // The window is looked up again when the posted call runs, since it may have been shut down
      // in the meantime.
      if (LMainWindow* main = GetMain(); main && main->IsValid() && !main->shutDown) LAboutBox::Show(main);
    });
  } else if (command == kCommandEmptyTrash) {
    infoBar.Hide();
    EmptyTrashThroughFinder(LWindow::view);
  } else if (command >= 810 && command <= 813 && pushClient) {
    if (!pushClient->OnCommand(command)) LDialog::OnCommand(command, extra);
  } else if (command == kPrefs) {
    OnOptions();
  } else if (command == kQuit) {
    RequestQuit();
  } else if (command == kCommandCancel) {
    if (OnCancel()) RequestQuit();
  } else if (command == kCommandQuitRetry) {
    // The retry goes straight to CancelDialog, so OnCancel is not asked again for a quit already
    // agreed to.
    CancelDialog();
  } else if (command == kClose) {
    // Closing only hides the window; the program keeps running and a plain second launch shows it
    // again.
    ShowWindow(false);
  } else if (command == kHide) {
    AKApplication::GetShared()->Hide();
  } else if (command == kHideOthers || command == kShowAll) {
    // A desktop of its own decides about other programs' windows.
  } else if (command == kMaximize) {
    // One command does the next useful thing: a minimized window is restored, a hidden one is
    // shown, and a visible one is zoomed.
    if (nsWindow && nsWindow->IsMiniaturized()) nsWindow->Deminiaturize();
    else if (!IsVisible()) ShowWindow(true);
    else if (nsWindow) nsWindow->Zoom();
  } else if (command == kMinimize || command == kMinimizeAll) {
    if (nsWindow && !nsWindow->IsMiniaturized()) nsWindow->Miniaturize();
  } else if (command == kHelpContents || command == kCommandHelp) {
    OnHelp();
  } else if (command == kHelpHomePage) {
    OpenUrl(kProductPage);
  } else if (command == kHelpSupportPage) {
    OpenUrl((std::string(kProductPage) + "support/").c_str());
  } else if (command == kHelpSuggestion) {
    OpenUrl((std::string(kMakerPage) + "suggestion/?software=Quorvanta&version=" + kProgramVersionText +
             kReportedSystemName)
                .c_str());
  } else if (command == kCmdForum) {
    OpenUrl((std::string(kMakerPage) + "forum/").c_str());
  } else if (command == kCmdFaq) {
    OpenUrl((std::string(kProductPage) + "faq.html").c_str());
  } else if (command == kHelpMakerHomePage) {
    OpenUrl(kMakerPage);
  } else if (command == kHelpNewsletter) {
    OpenUrl((std::string(kMakerPage) + "newsletter/?software=Quorvanta&appname=Quorvanta&version=" +
             kProgramVersionText + kReportedSystemName)
                .c_str());
  } else {
    LDialog::OnCommand(command, extra);
  }
}

// Sizes are in pixels, but the menu bar's frame is set in points, hence the division by the scale.
// Here h is the bottom edge of what is left, measured from the top of the window: LayoutInWindow
// lowers it first, then the info bar. The menu bar's height is taken off only at the end, as h -
// y.
void LMainWindow::OnResized(int width, int height) {
  int y = 0;
  if (menuBar) {
    const double s = GetBackingScaleFactor();
    const int barHeight = GetMenuBarHeight();
    menuBar->SetFrame(AKRect(0, 0, width / s, barHeight / s));
    y = barHeight;
  }
  int x = 0, h = height;
  LayoutInWindow(width, &h);
  infoBar.Place(&x, &y, &width, &h);
  contentX = x;
  contentY = y;
  contentWidth = width;
  contentHeight = h - y;
  OnSize(x, y, width, h - y);
}

int LMainWindow::GetMenuBarHeight() const {
  // 26 points in whole pixels: 33 at a scale of 1.25 and 52 at 2. Without a menu bar the content
  // starts at the top.
  return menuBar ? int(26 * GetBackingScaleFactor() + 0.5) : 0;
}
