#include "app/main_window/MainDialog.h"

#include <cstdio>
#include <cstring>

#include "app/main_window/QVCommandLine.h"
#include "app/main_window/QVCommandLineOptions.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LFeatureFlags.h"
#include "conversion/job/FileStatus.h"
#include "gui/framework/native/LCocoaViews.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKWindow.h"

void QVMainStatusReceiver::OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) {
  if (code != kFileStatusNotifyCode || !bytes || length != sizeof(FileStatusRecord)) return;
  FileStatusRecord record;
  std::memcpy(&record, bytes, sizeof record);
  record.sourcePath[sizeof record.sourcePath - 1] = 0;
  record.outputPath[sizeof record.outputPath - 1] = 0;
  owner->OnConversionStatus(code, record);
}

namespace {

// Quits once no conversion runs (a hand-over may have started one meanwhile).
void QuitAfterConversion() {
  auto* main = static_cast<MainDialog*>(LMainWindow::GetMain());
  if (!main || !main->IsValid() || main->shutDown) return;
  if (!main->conversionRunning) {
    main->RequestQuit();
    return;
  }
  LRunLoop::RunUntil([](void*) { return false; }, nullptr, 100);
  LRunLoop::Post([] { QuitAfterConversion(); });
}

}  // namespace

MainDialog::MainDialog() {
  options.Load();
  if (options.outputFolder.empty()) StoreOutputFolder(GetPicturesFolder());
}

MainDialog::~MainDialog() { statusReceiver.DestroyNotify(); }

void MainDialog::OnDestroy() {
  options.Save();
  statusReceiver.DestroyNotify();
  LMainWindow::OnDestroy();
}

void MainDialog::OnInitDialog() {
  // The Window and Help menus follow the window's own menus (none yet).
  CreateMenus(nullptr, 0, nullptr, 0);
}

void MainDialog::OnWindowReady() {
  if (welcomeChecked) return;
  welcomeChecked = true;
  if (nsWindow && nsWindow->IsMiniaturized()) return;
  if (contentWidth <= 0 || contentHeight <= 0 || !ShouldShowWelcomeOverlay()) return;
  const LRectangle frame = WelcomeFrame();
  if (frame.right <= frame.left || frame.bottom <= frame.top) return;
  const int picture = IsSVarCodeOn("BISf") ? 402 : 376;
  welcome = std::make_unique<LHelpOverlayWindow>(this, kMainWindowHelpEntries, 7, kWelcomeClosedMessage, picture,
                                                 frame.left, frame.top, frame.right - frame.left,
                                                 frame.bottom - frame.top);
  if (!welcome->Show()) welcome.reset();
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

void MainDialog::OnCommand(int command, int extra) {
  if (command == kCommandWindowReady) OnWindowReady();
  if (command == kCommandLineConvert) StartConversion();
  if (OnAsciiArtCommand(command)) return;
  LMainWindow::OnCommand(command, extra);
}

void MainDialog::OnCommandLine(const std::vector<std::string>& args) {
  bool exit = false;
  for (const QVCommandItem& item : ParseConversionCommandLine(args)) {
    switch (item.command) {
      case kCommandLineConvert: StartConversion(); break;
      case kCommandLineRemoveAll:
        SelectAll(true);
        RemoveSelectedFiles(true);
        break;
      case kCommandLineSelectAll: SelectAll(true); break;
      case kCommandLineSelectNone: SelectAll(false); break;
      case kCommandLineUseInputFolder:
        options.outputToSourceFolder = true;
        StoreOutputFolder("");
        break;
      case kCommandLineExit: exit = true; break;
      default: {
        const bool wasUntouched = effectsUntouched;
        OnWindowMessage(0, item.command, item.text.c_str());
        if (wasUntouched && effectsUntouched) break;
        // Every selected file takes the new defaults as its own effects.
        for (size_t i = 0; i < rows.size(); ++i) {
          if (rows[i].selected) options.SetFileEffects(filePaths[i].c_str(), options.defaultEffects);
        }
      }
    }
  }
  if (exit) {
    LRunLoop::Post([] { QuitAfterConversion(); });
  }
}

void MainDialog::OnWindowMessage(int32_t message, int32_t value, const char* text) {
  if (message != 0) return;
  const std::string t = text ? text : "";
  switch (value) {
    case kCommandLineAdd:
    case kCommandLineFile:
      AddFiles({t});
      // The title names what a command line or a hand-over brought last.
      SetMainTitle(t.c_str());
      if (nsWindow) nsWindow->MakeKeyAndOrderFront();
      return;
    case kCommandLineRemove:
    case kCommandLineSelect:
      for (size_t i = 0; i < filePaths.size(); ++i) {
        if (filePaths[i] != t) continue;
        if (value == kCommandLineSelect) {
          rows[i].selected = true;
        } else {
          filePaths.erase(filePaths.begin() + long(i));
          rows.erase(rows.begin() + long(i));
        }
        break;
      }
      return;
    case kCommandLineOutputFolder: StoreOutputFolder(t); return;
    case kCommandLineOutputFormat: ApplyOutputFormat(OutputFormatFromName(t.c_str())); return;
    default: break;
  }
  if (ApplyCommandLineOption(options, value, t) == QVOptionItemResult::kEffectsChanged) {
    effectsUntouched = false;
  }
}

void MainDialog::HandleCommandLineText(const char* path) {
  if (!path) return;
  OnWindowMessage(0, kCommandLineAdd, path);
}

void MainDialog::OnResized(int width, int height) {
  LMainWindow::OnResized(width, height);
  if (welcome && welcome->IsValid()) {
    const LRectangle frame = WelcomeFrame();
    welcome->Place(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
  }
}

void MainDialog::SelectAll(bool selected) {
  for (QVFileRow& row : rows) row.selected = selected;
}

size_t MainDialog::SelectedCount() const {
  size_t n = 0;
  for (const QVFileRow& row : rows) n += row.selected;
  return n;
}

void MainDialog::StoreOutputFolder(const std::string& folder) { options.outputFolder = folder; }

void MainDialog::ApplyOutputFormat(int32_t outputValue) {
  // Headings and "no format" revert to the format chosen before.
  if (outputValue < 0 || outputValue >= OutputIndexNone) return;
  options.outputFormat.outputIndex = outputValue;
  if (outputValue < OutputIndexDOCX) options.outputFormat.codec = outputValue;
}

LMainWindow* CreateMainDialog() { return new MainDialog(); }
