#include "app/main_window/MainDialog.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowCommandIndex.h"
#include "app/main_window/MainWindowControlState.h"
#include "app/main_window/MainWindowLayout.h"
#include "app/main_window/MainWindowPaintedAreas.h"
#include "app/main_window/MainWindowPopupMenus.h"
#include "app/main_window/QVCommandLineOptions.h"
#include "app/main_window/QVConversionCommands.h"
#include "app/main_window/QVFileCommands.h"
#include "app/main_window/QVInfoBarCommands.h"
#include "app/main_window/QVMainPreviewHost.h"
#include "app/main_window/QVOutcomeCommands.h"
#include "app/preview/PreviewPane.h"
#include "app/preview/QVOutputWindow.h"
#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVOutputFormats.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "app/shell/LApplicationRun.h"
#include "app/shell/LStartupOptions.h"
#include "app/shell/QVCommandLine.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "conversion/job/FileStatus.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LMenu.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LTabBar.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKEndingSignals.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKTextView.h"
#include "platform/appkit/AKWindow.h"
#include "services/crash/RunLock.h"

void MainDialog::WorkerStatusReceiver::OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) {
  if (code != kFileStatusNotifyCode || !bytes || length != sizeof(FileStatusRecord)) return;
  FileStatusRecord record;
  std::memcpy(&record, bytes, sizeof record);
  record.sourcePath[sizeof record.sourcePath - 1] = 0;
  record.outputPath[sizeof record.outputPath - 1] = 0;
  QVConversionCommands::ShowFileStatus(owner->familyParts, record);
  // Statuses arrive in bursts: one pass over the list shows them all.
  owner->fileList.RequestRefresh();
}

void MainDialog::QuitAfterConversion() {
  auto* main = static_cast<MainDialog*>(LMainWindow::GetMain());
  if (!main || !main->IsValid() || main->shutDown) return;
  if (!main->Conversion().Running()) {
    // A signal's stop tells its own count when the window goes.
    if (main->StoppedBySignal()) {
      main->RequestQuit();
      return;
    }
    // Status 0 only when every file asked for was converted; each other one is named.
    const std::vector<std::string> failures = main->Conversion().CommandLineFailures(main->Files().Paths(), main->Files().Rows());
    for (const std::string& line : failures) std::fprintf(stderr, "quorvanta: %s\n", line.c_str());
    // Files converted with a page drawn only in part are no failures, but a script is told.
    for (const std::string& line : main->Conversion().CommandLineNotes())
      std::fprintf(stderr, "quorvanta: %s\n", line.c_str());
    // A script that would try again must know its sources are gone on purpose.
    if (const std::string trashed = main->Conversion().CommandLineTrashNote(); !trashed.empty())
      std::fprintf(stderr, "quorvanta: %s\n", trashed.c_str());
    SetApplicationExitStatus(failures.empty() ? 0 : 1);
    main->RequestQuit();
    return;
  }
  LRunLoop::RunUntil([](void*) { return false; }, nullptr, 100);
  LRunLoop::Post([] { QuitAfterConversion(); });
}

MainDialog::MainDialog() {
  options.Load();
  effects.HoldSaved();
  if (options.outputFolder.empty()) output.StoreFolder(GetPicturesFolder());
  fileList.Recent().SetOffered(IsFeatureOn(Features::kRecentFiles));
  fileList.AttachRefreshTimer(*this, kMainRefreshTimer);
  run.SetStatusTarget(&statusReceiver);
  preview.SetStepsThroughSelection(IsFeatureOn(Features::kPreviewStepsThroughSelection));
  toolBar.SetCompressOffered(IsFeatureOn(Features::kCompressButton));
}

MainDialog::~MainDialog() {
  AKNotificationCenter::GetDefault().RemoveObserversOfOwner(this);
  statusReceiver.DestroyNotify();
  KillAllTimers();
}

bool MainDialog::StopForSignal(int signalNumber) {
  // In a window, a batch whose every file has its outcome is over but for what follows it (the
  // outcome bar, a question): a stop then cuts nothing short, as for an idle window. Outcomes the
  // workers posted but the loop has not yet delivered count: their files are already written.
  if (run.Running()) LRunLoop::RunPending();
  const auto undone = [](const QVFileRow& row) {
    return row.selected && (row.statusCode < 0 || row.statusCode == kFileStatusScheduled ||
                            row.statusCode == kFileStatusConverting || row.statusCode == kFileStatusCombining);
  };
  const bool cutsBatch = run.Running() && std::any_of(fileList.Rows().begin(), fileList.Rows().end(), undone);
  // A launch line that quits by itself is a script's run even before the window has taken it: it
  // stopped with none of its work done.
  if (!cutsBatch && !scriptedRun && !hiddenLaunch && combiningInto.empty()) return false;
  stopSignal = signalNumber;
  return true;
}

void MainDialog::BeginDocument(const std::string& path) {
  combiningInto = path;
  combineWritten = false;
}

void MainDialog::EndDocument(bool written) {
  combineWritten = written;
  if (!stopSignal) combiningInto.clear();
}

void MainDialog::ReportStopBySignal() {
  const std::string name = AKEndingSignalName(stopSignal);
  if (!combiningInto.empty()) {
    std::fprintf(stderr, "quorvanta: stopped by %s: the document %s was %s\n", name.c_str(),
                 combiningInto.c_str(), combineWritten ? "written before the stop" : "not written");
    std::fflush(stderr);
    return;
  }
  if (commandLinesSeen == 0) {
    std::fprintf(stderr, "quorvanta: stopped by %s before the command line's work began\n", name.c_str());
    std::fflush(stderr);
    return;
  }
  // The batch's rows (still selected) that hold no output, and what a command line named that
  // never joined the list.
  size_t total = 0, missed = 0;
  for (const QVFileRow& row : fileList.Rows()) {
    if (!row.selected) continue;
    ++total;
    missed += !IsConvertedStatus(row.statusCode);
  }
  if (scriptedRun) {
    for (const std::string& line : run.CommandLineFailures(fileList.Paths(), fileList.Rows()))
      std::fprintf(stderr, "quorvanta: %s\n", line.c_str());
  }
  std::fprintf(stderr, "quorvanta: stopped by %s: %zu of %zu file%s not converted\n", name.c_str(),
               missed, total, total == 1 ? " was" : "s were");
  std::fflush(stderr);
}

void MainDialog::OnDestroy() {
  if (stopSignal) ReportStopBySignal();
  {
    // The options and the folder history replace the settings file once.
    LPreferencesBatch batch(kPreferencesDomain);
    effects.ReturnHeld();
    options.Save();
    if (!scriptedRun) output.SaveFolderHistory();
  }
  statusReceiver.DestroyNotify();
  DetachPreviewTools();
  KillAllTimers();
  LDragDropHandler::Detach(this);
  ShutdownListView(kMainFileList);
  LMainWindow::OnDestroy();
}

bool MainDialog::OnCancel() { return !run.Running() && !effects.DialogOpen(); }

void MainDialog::OnOptions() {
  ShowOptionsDialog(LWindow::view, &options, true, true, true, true, true, true);
  UpdateControls();
}

void MainDialog::OnInitDialog() {
  // What building the window stores (a first start records every feature choice) replaces the
  // settings file once.
  LPreferencesBatch batch(kPreferencesDomain);
  // The stored width never falls below the width that keeps the output panel beside the list.
  const int minimum = MainWindowMinimumWidth(charWidthPixels, GetScrollBarWidth());
  const int stored = ReadSetting(WindowPlacementKeys::kMainWidth);
  const int width = std::max(stored, minimum);
  // Nor can the user shrink it below that.
  minWidth = std::max(minWidth, minimum);
  SetMinimumSize(minWidth, minHeight);
  char text[32];
  std::snprintf(text, sizeof text, "%d", width);
  WriteSettingText(WindowPlacementKeys::kMainWidth, text);
  int clientWidth = 0, clientHeight = 0;
  GetClientSize(&clientWidth, &clientHeight);
  // A first start (no height stored yet) opens tall enough for a list of a dozen rows.
  int height = clientHeight;
  if (!SettingIsStored(WindowPlacementKeys::kMainHeight)) {
    int screenWidth = 0, screenHeight = 0;
    GetMonitorSize(0, &screenWidth, &screenHeight);
    height = std::max(clientHeight, std::min(RoundHalfUp(38.0 * charHeightPixels), screenHeight * 3 / 4));
  }
  if (clientWidth < width || clientHeight < height) {
    int windowWidth = 0, windowHeight = 0;
    GetWindowSize(&windowWidth, &windowHeight);
    SetWindowSize(windowWidth + std::max(0, width - clientWidth), windowHeight + height - clientHeight);
  }

  // Flags not recorded yet are drawn in the order they are first read: the reads stay in it.
  const bool emptyAreaOn = IsFeatureOn(Features::kEmptyListArea);
  oneRowLayout = IsFeatureOn(Features::kOneRowLayout);
  output.SetSameAsSourceInBox(IsFeatureOn(Features::kOutputFolderPullDown));
  checkBoxesOn = !output.SameAsSourceInBox();
  formatRowOnTop = IsFeatureOn(Features::kOutputFormatOnTop);
  wideFormatBox = IsFeatureOn(Features::kDescriptiveFormatNames);
  previewTabsOn = IsFeatureOn(Features::kPreviewTabs);
  asciiArt.SetOffered(IsFeatureOn(Features::kAsciiArt));
  const bool vectorizationOn = IsFeatureOn(Features::kVectorization);
  const bool convertToVectorOn = IsFeatureOn(Features::kConvertToVector);

  LTimerHandler::Attach(this);
  LDragDropHandler::Attach(this);
  LCoolButtonContainer::Attach(this);

  // Menus: the table, then the items whose features are off go; windows that other parts of
  // the program bring are not here yet, so their items stay disabled (UpdateControls).
  if (fileList.Recent().Offered()) CreateMenus(kMainMenuWithRecent, kMainMenuWithRecentCount, kMainMenuKeys, kMainMenuKeyCount);
  else CreateMenus(kMainMenuWithoutRecent, kMainMenuWithoutRecentCount, kMainMenuKeys, kMainMenuKeyCount);
  SetMainMenuOpeningCommand(kCmdMenuOpening);
  std::vector<int32_t> hiddenButtons = EffectCommandsTurnedOff();
  for (int32_t command : hiddenButtons) RemoveMainMenuItem(command);
  if (!IsFeatureOn(Features::kOilPaintEffect)) {
    RemoveMainMenuItem(kCmdOilPaint);
    hiddenButtons.push_back(kCmdOilPaint);
  }
  if (!asciiArt.Offered()) RemoveMainMenuItem(kCmdAsciiArt);
  if (!vectorizationOn) RemoveMainMenuItem(kCmdVectorization);
  if (!convertToVectorOn) RemoveMainMenuItem(kCmdVectorize);
  fileList.Recent().BuildMenu();
  // The Filters submenu in place of "Filters...".
  if (AKMenuItem* filters = FindMainMenuItem(kCmdFilters)) {
    LMenu submenu;
    submenu.Create(this, "Filters");
    for (int i = 0; i < kFiltersMenuCount; ++i) submenu.AddItem(kFiltersMenu[i].command, kFiltersMenu[i].title);
    filters->SetTitle("Filters");
    filters->SetTag(0);
    filters->SetSubmenu(submenu.menu.Get());
    AssociateMenuWithWindow(submenu.menu.Get(), this);
  }
  if (menuBar) menuBar->SetMenu(MainMenuHandle().menu.Get());

  toolBar.Create(*this, hiddenButtons);

  // The file list.
  fileList.CreateView(emptyAreaOn, *this);
  CreateSeparator(kMainListSeparator);
  preview.CreateControls(*this, previewTabsOn);

  // The output area.
  CreatePushButton(kMainEffectsButton, "Effects...");
  CreatePushButton(kMainOpenOutputFolder, "Open Output Folder");
  output.CreateFolderControls(oneRowLayout, checkBoxesOn);
  output.CreateFormatControls(oneRowLayout);
  output.ApplyReferralFormat();
  CreatePushButton(kMainEncoderSettings, EncoderButtonCaption(options.outputFormat));
  convertButton.Create(oneRowLayout);
  SetControlToolTips(kMainControlTips, kMainControlTipCount, kMainAccelerators, kMainAcceleratorCount);

  // Status bar: the selection count and the program's own text.
  const int edges[] = {-1, -1};
  SetParts(2, edges);
  // The wide part names the program, the narrow one at the right counts the selection.
  UpdateTitle();
  SetPartText("0 / 0 images selected", 1);
  AttachPreviewTools();
  SetTimer(kCmdTitleTimer, 1000);
}

void MainDialog::UpdateTitle() {
  // Called every second: only a change is written.
  const std::string status = std::string("Quorvanta Image Converter ") + kProgramVersionText;
  if (status != shownStatusText) {
    shownStatusText = status;
    SetPartText(status.c_str(), 0);
  }
  // The title names the file the preview shows, the first selected one; with none selected, what
  // a command line or a hand-over brought last.
  std::string document = fileList.FirstSelectedPath();
  if (document.empty()) document = titleDocument;
  if (document != shownTitleDocument || !titleShown) {
    shownTitleDocument = std::move(document);
    titleShown = true;
    SetMainTitle(shownTitleDocument.c_str());
  }
}

void MainDialog::OnWindowReady() {
  if (welcomeChecked) return;
  welcomeChecked = true;
  // A signal that ends the program came during start-up: nobody is there for the welcome or a
  // question, and an earlier crash's report stays for the next start to offer.
  if (AKPendingEndingSignal()) return;
  // A scripted run that quits by itself has nobody to answer questions about an earlier crash.
  if (!scriptedRun) CheckPreviousRunAtStartup(LWindow::view);
  if (nsWindow && nsWindow->IsMiniaturized()) return;
  if (contentWidth <= 0 || contentHeight <= 0) return;
  if (!ShouldShowWelcomeOverlay()) {
    effects.OfferReuseLast();
    return;
  }
  // A main window kept hidden for the whole run gets no overlay: nobody would see it over nothing.
  // Nor does one that already asks a question (a password): the overlay would stand over its box.
  if (hiddenLaunch || AKApplication::GetShared()->GetModalWindow()) return;
  const LRectangle frame = WelcomeFrame();
  if (frame.right <= frame.left || frame.bottom <= frame.top) return;
  const int picture = IsFeatureOn(Features::kLargerWelcomePicture) ? 402 : 376;
  welcome = std::make_unique<LHelpOverlayWindow>(this, kMainWindowHelpEntries, 7, kWelcomeClosedMessage, picture,
                                                 frame.left, frame.top, frame.right - frame.left,
                                                 frame.bottom - frame.top);
  welcome->locateTarget = [this](int target, LRectangle* client) { return LocateWelcomeTarget(target, client); };
  if (!welcome->Show()) {
    welcome.reset();
    return;
  }
  // Whatever opens a window that waits for an answer (Print from its key, a question, a menu's
  // window) would open under the overlay, unseen: the overlay makes way for it.
  AKNotificationCenter::GetDefault().AddObserver(
      kAKApplicationWillBeginModalSessionNotification, nullptr,
      [this](const AKNotification& n) {
        if (welcome && welcome->IsValid() && n.object != welcome->GetNSWindow()) ClearForQuestion();
      },
      this);
}

bool MainDialog::LocateWelcomeTarget(int target, LRectangle* client) const {
  int x = 0, y = 0, w = 0, h = 0;
  if (toolBar.GetItemRect(target, &x, &y, &w, &h)) {
    *client = {x, y, x + w, y + h};
    return true;
  }
  if (toolBar.GetTabRect(target, client)) return true;
  const AKView* control = GetControlView(target);
  if (!control || control->IsHiddenOrHasHiddenAncestor()) return false;
  GetControlRect(target, &x, &y, &w, &h);
  *client = {x, y, x + w, y + h};
  return true;
}

LRectangle MainDialog::WelcomeFrame() const {
  // The window's own frame in screen pixels: the overlay covers exactly that.
  int x = 0, y = 0, w = 0, h = 0;
  GetWindowPosition(&x, &y);
  GetWindowSize(&w, &h);
  return {x, y, x + w, y + h};
}

void MainDialog::OnActivate() {
  LMainWindow::OnActivate();
  if (welcome && welcome->IsValid()) welcome->TakeKey();
}

void MainDialog::ClearForQuestion() {
  if (welcome && welcome->IsValid()) welcome->CancelDialog();
}

void MainDialog::OnCommandLine(const std::vector<std::string>& args) {
  // A line handed over is work asked for now: the welcome overlay would hide its questions and
  // its progress. It goes, though not for good: only the user's click dismisses it.
  if (args.size() > 1) ClearForQuestion();
  // A launch refuses such a line before handing it over; whatever sent this one, nothing of it
  // is done, and the window says why.
  std::string problem = CheckConversionCommandLine(args);
  if (problem.empty()) problem = CheckCommandLineFormatsAvailable(args);
  if (!problem.empty()) {
    const std::string text =
        "The command line was not used: " + problem + " (see quorvanta --help).";
    infoBar.ShowMessage(text.c_str(), nullptr, 0, nullptr, 0, nullptr, 0, kCommandCloseInfoBar, 0);
    return;
  }
  if (run.Running()) {
    run.Hold(args);
    return;
  }
  // The window's own launch line comes first; every later one was handed over by another launch
  // and selects, with -SelectAll, the files it added rather than whatever the window lists.
  const bool handedOver = commandLinesSeen++ > 0;
  // What the line's adds brought or named, each once. The files of adjacent adds are added
  // together: the options after them apply to all of them (files first, options after, as a
  // shell's glob gives them), and thousands take one add, not thousands.
  std::vector<std::string> ownPaths, adding;
  std::unordered_set<std::string> own;
  const auto addPending = [&] {
    if (adding.empty()) return;
    AddCommandLinePaths(adding);
    // Only a path the list does not hold as written is looked into further.
    const std::unordered_set<std::string> listed(fileList.Paths().begin(), fileList.Paths().end());
    for (const std::string& path : adding) {
      if (!listed.count(path)) run.NoteCommandLineAdd(path, fileList.Paths());
    }
    adding.clear();
    for (std::string& path : fileList.SelectedPaths()) {
      if (own.insert(path).second) ownPaths.push_back(std::move(path));
    }
  };
  // A line that quits by itself converts every file it added unless it chose the selection.
  bool choseSelection = false;
  bool exit = false;
  const std::vector<QVCommandItem> items = ParseConversionCommandLine(args);
  for (const QVCommandItem& item : items) scriptedRun = scriptedRun || item.command == kCommandLineExit;
  // A run that ends by itself leaves the settings as it found them: its options are its own.
  options.forOneRun = scriptedRun;
  // The effects an earlier run left are settled before the line's own apply on top of them.
  if (scriptedRun) effects.OfferReuseLast();
  // Held before the first file converts, with or without -Exit: a crash during the batch is then
  // known at the next start.
  for (const QVCommandItem& item : items) {
    if (item.command == kCommandLineConvert) {
      GuardRunBeforeBatch();
      break;
    }
  }
  for (const QVCommandItem& item : items) {
    // An ending signal answered while the line's adds ran shut the window: the rest never starts.
    if (shutDown) return;
    if (item.command == kCommandLineAdd || item.command == kCommandLineFile) {
      adding.push_back(item.text);
      continue;
    }
    addPending();
    switch (item.command) {
      case kCommandLineConvert:
        if (scriptedRun && !choseSelection) fileList.SelectOnly(ownPaths);
        run.NoteCommandLineConvert(fileList.SelectedPaths());
        QVConversionCommands::Start(familyParts);
        break;
      case kCommandLineRemoveAll:
        choseSelection = true;
        fileList.SelectAll(true);
        // Unattended, the line's own request is the answer: only the list changes, no file.
        QVFileCommands::RemoveSelected(familyParts, !scriptedRun);
        break;
      case kCommandLineSelectAll:
        choseSelection = true;
        if (handedOver && !ownPaths.empty()) {
          fileList.SelectOnly(ownPaths);
        } else {
          fileList.SelectAll(true);
        }
        break;
      case kCommandLineSelectNone:
        choseSelection = true;
        fileList.SelectAll(false);
        break;
      case kCommandLineUseInputFolder:
        options.outputToSourceFolder = true;
        output.StoreFolder("");
        break;
      case kCommandLineExit: exit = true; break;
      default: {
        choseSelection = choseSelection || item.command == kCommandLineSelect ||
                         item.command == kCommandLineRemove;
        const bool wasUntouched = effects.Untouched();
        OnWindowMessage(0, item.command, item.text.c_str());
        if (wasUntouched && effects.Untouched()) break;
        // Every selected file takes the new defaults as its own effects.
        options.SetFilesEffects(fileList.SelectedPaths(), options.defaultEffects);
      }
    }
  }
  addPending();
  fileList.ShowChanges();
  fileList.RequestRefresh();
  UpdateControls();
  if (exit) {
    LRunLoop::Post([] { QuitAfterConversion(); });
  }
}

bool MainDialog::IsUnattendedCommandLine(const std::vector<std::string>& args) const {
  return CommandLineQuitsByItself(args);
}

void MainDialog::OnWindowMessage(int32_t message, int32_t value, const char* text) {
  if (message != 0) return;
  const std::string t = text ? text : "";
  switch (value) {
    case kCommandLineAdd:
    case kCommandLineFile:
      AddCommandLinePaths({t});
      return;
    case kCommandLineRemove:
    case kCommandLineSelect:
      if (value == kCommandLineSelect) fileList.SelectPath(t);
      else fileList.RemovePath(t);
      return;
    case kCommandLineOutputFolder: output.StoreFolder(t); return;
    case kCommandLineOutputFormat: output.ApplyFormat(OutputFormatFromName(t.c_str())); return;
    default: break;
  }
  if (ApplyCommandLineOption(options, value, t) == QVOptionItemResult::kEffectsChanged) {
    effects.NoteSetByCommandLine();
  }
}

void MainDialog::AddCommandLinePaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  QVFileCommands::AddFiles(familyParts, paths);
  titleDocument = paths.back();
  UpdateTitle();
  if (nsWindow && !hiddenLaunch) nsWindow->MakeKeyAndOrderFront();
}

void MainDialog::HandleCommandLineText(const char* path) {
  if (!path) return;
  OnWindowMessage(0, kCommandLineAdd, path);
}

void MainDialog::OnResized(int width, int height) {
  const int minimum = MainWindowMinimumWidth(charWidthPixels, GetScrollBarWidth());
  const bool compact = NextCompactLayout(width, minimum, compactLayout);
  if (compact != compactLayout) {
    compactLayout = compact;
    if (outputPanel) ShowView(outputPanel, !compactLayout);
  }
  // The status text takes what the program's own part leaves: 300 points, in device pixels.
  const int edges[] = {std::max(0, width - int(std::lround(300 * GetBackingScaleFactor()))), -1};
  SetParts(2, edges);
  LMainWindow::OnResized(width, height);
  LayoutControls();
  if (welcome && welcome->IsValid()) {
    const LRectangle frame = WelcomeFrame();
    welcome->Place(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
  }
}

void MainDialog::OnShownOnScreen() {
  if (formatGrid) formatGrid->OnMainWindowShown();
  if (!layoutPending) return;
  layoutPending = false;
  LayoutControls();
}

void MainDialog::LayoutControls() {
  if (!fileList.ViewCreated()) return;
  if (hiddenLaunch && !IsVisible()) {
    layoutPending = true;
    return;
  }
  int y = contentY;
  toolBar.Layout(&y, contentWidth);
  QVMainLayoutInput in;
  in.x = contentX;
  in.y = y;
  in.width = contentWidth;
  in.bottom = contentY + contentHeight;
  in.cw = charWidthPixels;
  in.ch = charHeightPixels;
  in.scrollBarWidth = GetScrollBarWidth();
  in.compact = compactLayout;
  in.outputPanel = outputPanel != nullptr;
  in.oneRow = oneRowLayout;
  in.checkBoxes = checkBoxesOn;
  in.formatRowOnTop = formatRowOnTop;
  in.wideFormatBox = wideFormatBox;
  in.previewTabs = previewTabsOn && FindControl(kMainPreviewTabs);
  in.navigation = preview.StepsThroughSelection() && fileList.SelectedCount() > 1;
  in.emptyArea = fileList.HasEmptyArea();
  char caption[260] = {};
  GetControlText(kMainFolderLabel, caption);
  // A static text draws inside a small inset on both sides.
  const int inset = RoundHalfUp(charWidthPixels);
  in.folderLabelText = MeasureTextWidth(caption) + inset;
  in.formatLabelText = MeasureTextWidth("Convert to File:") + inset;
  // The button draws its caption a tenth larger than the label font.
  in.convertText = int(MeasureTextWidth("Convert") * (oneRowLayout ? 1.3 : 1.1) + 0.5);
  if (checkBoxesOn) {
    // The boxes' own font and the theme's mark decide: the label font alone fell short, and
    // "Copy original folder structure" ended in "...".
    in.checkBoxText = std::max(GetCheckBoxWidth(kMainCopyStructure), GetCheckBoxWidth(kMainSaveToSource)) -
                      RoundHalfUp(3.0 * charWidthPixels);
  }
  in.openOutputButton = MeasurePushButtonWidth("Open Output Folder");
  in.encoderButton = std::max(MeasurePushButtonWidth("Encoder Settings..."),
                              MeasurePushButtonWidth("Compression Settings..."));
  caption[0] = 0;
  GetControlText(kMainBrowseFolder, caption);
  in.folderButton = MeasurePushButtonWidth(caption);
  in.effectsButton = MeasurePushButtonWidth("Effects...");
  in.formatBoxItems = int(std::ceil(GetPullDownItemsWidthInPoints(kMainOutputFormatBox) * GetBackingScaleFactor()));
  in.fieldHeight = ThemePartHeight(this, AKThemePart::kEntry, 0);
  in.popUpHeight = ThemePartHeight(this, AKThemePart::kPopUp, 0);
  in.buttonHeight = ThemePartHeight(this, AKThemePart::kButton, 0);
  const QVMainLayout l = LayoutMainWindow(in);
  fileList.PlaceView(l.list, l.emptyArea);
  PlaceControl(*this, kMainListSeparator, l.separator);
  preview.Place(l.previewTabs, l.preview, l.previous, l.next);
  output.Place(l);
  PlaceControl(*this, kMainOpenOutputFolder, l.openOutput);
  PlaceControl(*this, kMainEncoderSettings, l.encoder);
  PlaceControl(*this, kMainEffectsButton, l.effects);
  convertButton.Place(l.convert);
  if (outputPanel && l.outputPanel.shown) {
    const double s = GetBackingScaleFactor();
    outputPanel->SetFrame(AKRect(l.outputPanel.x / s, l.outputPanel.y / s, l.outputPanel.w / s, l.outputPanel.h / s));
  }
  preview.FollowViewSize();
  if (formatGrid && outputPanel) formatGrid->Relayout();
}

void MainDialog::UpdateControls() {
  if (!fileList.ViewCreated()) return;
  const QVControlStates s = CurrentControlStates(familyParts);
  fileList.ShowView(s.listShown, s.emptyAreaShown);
  if (fileList.HasEmptyArea()) preview.ShowWithList(s.listShown);
  SetMainMenuItemTitle(kCmdRemoveSelected, s.removeTitle);
  for (const QVCommandState& c : s.menu) EnableMainMenuItem(c.id, c.enabled);
  for (const QVCommandState& c : s.toolbar) toolBar.SetItemDisabled(c.id, !c.enabled);
  toolBar.FollowCompressedKind(s.compressPdf);
  for (const QVCommandState& c : s.controls) EnableControl(c.id, c.enabled);
  if (!fileList.RefreshDeferred()) preview.ShowNavigation(s.previewNavShown);
  output.UpdateFolderControls();
}

void MainDialog::OnCommand(int command, int extra) {
  DispatchCommand(command, extra);
  // Whatever the command did to the rows shows before the controls follow them.
  fileList.ShowChanges();
}

void MainDialog::DispatchCommand(int command, int extra) {
  // The conversion's outcome and ASCII art first; then the table of the window's commands and of
  // every family; then the effects.
  if (QVOutcomeCommands::Handle(familyParts, command)) return;
  if (asciiArt.OnCommand(command)) return;
  if (const QVMainCommand* row = FindMainCommandHandler(command))
    return row->handle(familyParts, command);
  if (!fileList.Rows().empty() && effects.OnCommand(command)) return;
  // An effect asked for with no file listed.
  if (command >= kCmdEffects && command <= kCmdCrop) {
    if (fileList.Rows().empty()) toolBar.ShowBubbleTip(command, "Add file(s) to add effect", nullptr);
    return;
  }
  LMainWindow::OnCommand(command, extra);
}

bool MainDialog::OnKeyDown(LKey key) {
  // Return on the focused list previews; the arrows arm one refresh at a time.
  const bool listFocused = IsControlFocused(kMainFileList);
  if (key.code == kLKeyReturn && listFocused) {
    PostCommand(kCmdPreview);
    return true;
  }
  // The window's shortcuts are its own: not while another window has the keys, nor while a
  // text field is edited (Ctrl+A there selects its text).
  AKWindow* keyWindow = AKApplication::GetShared()->GetKeyWindow();
  AKResponder* responder = keyWindow ? keyWindow->GetFirstResponder() : nullptr;
  const bool editing = dynamic_cast<AKTextView*>(responder) || dynamic_cast<AKTextField*>(responder);
  if (keyWindow == nsWindow.Get() && !editing &&
      TranslateAccelerator(key.code, kMainAccelerators, kMainAcceleratorCount)) {
    return true;
  }
  if ((key.code == kLKeyUpArrow || key.code == kLKeyDownArrow) && listFocused) {
    fileList.TakeSelection();
    fileList.RequestRefresh();
  }
  return LMainWindow::OnKeyDown(key);
}

void MainDialog::OnTimer(int32_t id) {
  if (id == kCmdTitleTimer) {
    UpdateTitle();
    SetTimer(kCmdTitleTimer, 1000);
    return;
  }
  if (id != kMainRefreshTimer) return;
  KillTimer(kMainRefreshTimer);
  fileList.EndRefreshRequest();
  RefreshSelection(true);
}

void MainDialog::RefreshSelection(bool inSteps) {
  if (inSteps) {
    fileList.ShowChangesInSteps();
    // What follows the selection waits for the last step: each would look at every row.
    if (!fileList.ViewComplete()) return;
  } else {
    fileList.ShowChanges();
  }
  const int S = int(fileList.SelectedCount()), R = int(fileList.Rows().size());
  if (S != lastSelected || R != lastTotal) {
    lastSelected = S;
    lastTotal = R;
    char text[64];
    std::snprintf(text, sizeof text, "%i / %i images selected", S, R);
    SetPartText(text, 1);
    // The preview's Next and Previous row comes and goes with the selection.
    if (preview.StepsThroughSelection()) LayoutControls();
  }
  ShowSelectedPreview();
  UpdateTitle();
  UpdateControls();
}

void MainDialog::OnHoverItem(int row, int, const LPoint* point) {
  fileList.SetPointerOver(true);
  // A row that was not converted tells why in a tip beside the pointer.
  const std::string tip = row >= 0 ? fileList.RowTipText(size_t(row)) : std::string();
  if (tip.empty()) {
    OnHoverNone();
    return;
  }
  if (row == tipRow && rowTip.cocoaTipImpl && rowTip.cocoaTipImpl->IsShown()) return;
  tipRow = row;
  const double scale = GetBackingScaleFactor();
  ShowPlainTipAtClientPoint(&rowTip, kMainFileList, tip.c_str(), point->x + int(12 * scale), point->y + int(16 * scale));
}

void MainDialog::OnHoverLeave() {
  fileList.SetPointerOver(false);
  OnHoverNone();
}

void MainDialog::OnHoverNone() {
  tipRow = -1;
  HidePlainTip(&rowTip);
}

void MainDialog::OnDrop(const LDragInfo* info) {
  LDragFileList list;
  list.Begin(info);
  std::vector<std::string> paths;
  while (list.HasPath()) {
    paths.push_back(list.path);
    list.Next();
  }
  OnFilesNotify(paths);
}

void MainDialog::OnFilesNotify(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // Each name goes in front of the ones before it: the adder lists them in the dropped order.
  QVFileCommands::AddFiles(familyParts, std::vector<std::string>(paths.rbegin(), paths.rend()));
  fileList.ShowChanges();
  fileList.RequestRefresh();
  UpdateControls();
}

void MainDialog::OnDrawButton(LPaintContext* context, int controlId) {
  if (controlId == kMainConvertButton) convertButton.Paint(context);
}

LMainWindow& QVMainWindowHost::Window() const { return window_; }

AKView* QVMainWindowHost::View() const { return window_.LWindow::view; }

bool QVMainWindowHost::HasNativeWindow() const { return window_.nsWindow.Get() != nullptr; }

AKView* QVMainWindowHost::ContentView() const {
  return window_.nsWindow ? window_.nsWindow->GetContentView() : nullptr;
}

bool QVMainWindowHost::Unattended() const { return window_.scriptedRun; }

void QVMainWindowHost::ShowControlTip(int control, const char* text) const {
  window_.ShowBubbleTip(&window_.bubbleTip, control, text);
}

bool QVMainWindowHost::PointerInView(int* x, int* y) const {
  if (!window_.nsWindow || !window_.LWindow::view) return false;
  // The window's coordinates run upwards; the menu is placed in the content view's.
  const AKPoint mouse = window_.LWindow::view->ConvertPointFromView(
      window_.nsWindow->GetMouseLocationOutsideOfEventStream(), nullptr);
  const double s = window_.GetBackingScaleFactor();
  *x = int(mouse.x * s);
  *y = int(mouse.y * s);
  return true;
}

void QVMainWindowHost::BeginDocument(const std::string& path) const { window_.BeginDocument(path); }

void QVMainWindowHost::EndDocument(bool written) const { window_.EndDocument(written); }

LMainWindow* CreateMainDialog() { return new MainDialog(); }
