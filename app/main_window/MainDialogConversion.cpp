// Adding files to the list, starting a conversion of the selected rows and showing each file's
// outcome on its row.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "app/main_window/MainDialog.h"
#include "app/main_window/QVAddFiles.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/main_window/QVConvertTask.h"
#include "app/main_window/QVOutcomeCommands.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "base/strings/LString.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "conversion/job/QVConversionJob.h"
#include "conversion/job/SourceFiles.h"
#include "gui/windows/LLowDiskSpacePrompt.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "pdf/document/LPDFPasswordPrompt.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKWindow.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A new row for a file known not to be listed; false when it is no image file to list.
bool AppendFileRow(MainDialog& window, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  LImageCodec codec;
  if (!codec.SetFromFileName(path.c_str()) || !codec.CanRead()) return false;
  LImageCodec output(window.options.outputFormat.codec);
  char status[300];
  std::snprintf(status, sizeof status, "Ready for conversion to %s",
                output.IsValid() ? output.GetDisplayName() : "");
  window.filePaths.push_back(path);
  window.rows.emplace_back(status, 0, true);
  return true;
}

// The list seen by one add: listed paths are looked up once, not by a scan per file.
class WindowAddTarget final : public QVAddFilesTarget {
 public:
  explicit WindowAddTarget(MainDialog& window)
      : window(window), listed(window.filePaths.begin(), window.filePaths.end()) {}
  bool AddImageFile(const std::string& path) override {
    if (listed.count(path)) return window.AddFileToList(path);
    if (!AppendFileRow(window, path)) return false;
    listed.insert(path);
    ++added;
    return false;
  }
  MainDialog& window;
  std::unordered_set<std::string> listed;
  uint64_t added = 0;
};

AKView* ContentView(LWindow& window) {
  AKWindow* native = window.GetNSWindow();
  return native ? native->GetContentView() : nullptr;
}

// The deepest folder that holds every file: the base whose tree the output mirrors.
std::string CommonFolder(const std::vector<std::string>& files) {
  if (files.empty()) return {};
  std::string common = GetPathFolder(files.front());
  for (const std::string& file : files) {
    const std::string folder = GetPathFolder(file);
    while (!common.empty() && common != "/" &&
           !(folder == common || (folder.size() > common.size() &&
                                  folder.compare(0, common.size(), common) == 0 &&
                                  folder[common.size()] == '/'))) {
      common = GetPathFolder(common);
    }
  }
  return common;
}

// The nearest existing folder at or above the path: the file system its output lands on.
std::string ExistingFolderOf(std::string folder) {
  while (!folder.empty() && folder != "/" && !IsFolder(folder)) folder = GetPathFolder(folder);
  return folder.empty() ? "/" : folder;
}

uint64_t SpaceWarningThreshold() {
  // Megabytes, never below 500.
  const int64_t mb = GetSettingInt64("Settings", "SpaceWarningThreshold", 1024);
  return uint64_t(mb < 500 ? 500 : mb) << 20;
}

}  // namespace

bool GetFileStatusRow(int32_t status, const char** text, int32_t* image) {
  static const struct {
    const char* text;
    int32_t image;
  } kRows[] = {
      {"Scheduled", 0},
      {"Converting", 1},
      {"Combining", 1},
      {"Combined", 2},
      {"Component install failed", 3},
      {"Corrupted or invalid file, load failed.", 3},
      {"This file is encrypted", 3},
      {"Image dimensions are too large", 3},
      {"Output image dimensions are too large", 3},
      {"Save failed", 3},
      {"Converted", 2},
      {"Replaced", 2},
      {"Converted and renamed", 2},
      {"Skipped, output file already exists", 3},
      {"Canceled", 3},
      {"File size is too large to process", 3},
      {"Insufficient disk space", 3},
      {nullptr, 0},
      {"Output file size larger than input", 3},
      // Refused as too large to convert at once: the row must say why it was not converted.
      {"Image dimensions are too large to convert at once", 3},
      {"This file is encrypted.", 3},
      {nullptr, 0},
      {"Watermark image failed to load.", 3},
  };
  if (status < 0 || size_t(status) >= std::size(kRows) || !kRows[status].text) return false;
  *text = kRows[status].text;
  *image = kRows[status].image;
  return true;
}

void MainDialog::AddFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  SelectAll(false);
  bool several = paths.size() > 1;
  for (size_t i = 0; i < paths.size() && !several; ++i) several = IsFolder(paths[i]);
  // A folder may hold thousands of files: the walk and the add run behind the progress window,
  // whose passes keep this window painting and whose Cancel ends the add.
  LProgressDialog dialog("Adding Image File(s)");
  AKView* parent = ContentView(*this);
  const bool shown = several && parent && dialog.Show(parent);
  LDefaultProgressHandler silent;
  LProgressHandler& progress = shown ? static_cast<LProgressHandler&>(dialog) : silent;

  std::vector<std::string> expanded;
  QVAddFilesResult result;
  if (ExpandAddedPaths(paths, progress, expanded, &result.unreadable)) {
    WindowAddTarget target(*this);
    const uint64_t unreadable = result.unreadable;
    result = RunAddFilesTask(progress, expanded, expanded.size() > 1, target,
                             parent ? &GetWindowConversionPrompts() : nullptr);
    result.unreadable = unreadable;
    result.added = target.added;
  }
  if (shown) dialog.Close();

  for (const std::string& path : filePaths) {
    if (!options.HasFileEffects(path.c_str())) options.SetFileEffects(path.c_str(), options.defaultEffects);
  }
  const std::string leftOut = DescribeLeftOutFiles(result);
  if (result.duplicate) {
    infoBar.ShowMessage("There are duplications in file(s) added. The same file(s) are added only once.",
                        nullptr, 0, nullptr, 0, nullptr, 0, kCommandCloseInfoBar, 0);
  } else if (!leftOut.empty()) {
    infoBar.ShowMessage(leftOut.c_str(), nullptr, 0, nullptr, 0, nullptr, 0, kCommandCloseInfoBar, 0);
  } else if (result.unreadable) {
    infoBar.ShowMessage("Some folders could not be read and their files were not added.", nullptr,
                        0, nullptr, 0, nullptr, 0, kCommandCloseInfoBar, 0);
  }
  Redraw();
}

void MainDialog::RemoveSelectedFiles(bool ask) {
  const size_t selected = SelectedCount();
  if (selected == 0) return;
  if (ask) {
    const char* text = selected > 1 ? "Are you sure you want to remove selected files?"
                                    : "Are you sure you want to remove selected file?";
    AKView* parent = nsWindow ? nsWindow->GetContentView() : nullptr;
    if (!AskOkCancelWithLabels(parent, text, "Confirm Remove", "Remove", "Cancel")) return;
  }
  size_t kept = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].selected) continue;
    if (kept != i) {
      rows[kept] = std::move(rows[i]);
      filePaths[kept] = std::move(filePaths[i]);
    }
    ++kept;
  }
  rows.resize(kept);
  filePaths.resize(kept);
}

bool MainDialog::AddFileToList(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  for (size_t i = 0; i < filePaths.size(); ++i) {
    if (filePaths[i] != path) continue;
    rows[i].selected = true;
    return true;
  }
  AppendFileRow(*this, path);
  return false;
}

void MainDialog::StartConversion() {
  if (conversionRunning) return;
  conversionRunning = true;
  RunConversion();
  conversionRunning = false;
}

bool MainDialog::EnsureDiskSpace(uint64_t fileSize, const std::string& folder, bool outputToSource) {
  // The output folder's own file system: another mount below the root has its own free space.
  struct statvfs fs;
  const std::string existing = ExistingFolderOf(folder);
  uint64_t available = ~uint64_t(0);
  if (statvfs(existing.c_str(), &fs) == 0) available = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
  const bool low = available < SpaceWarningThreshold();
  const uint64_t needed = fileSize > available / 15 ? ~uint64_t(0) : fileSize * 15;
  if (available >= needed && !low) return true;
  if (available >= needed && quitAfterCommandLine) return true;
  LWindow* parent = nsWindow ? this : nullptr;
  if (!parent) return available >= needed;
  const std::string probe = JoinPath(existing, "");
  const int answer = PromptSaveFailedLowDiskSpace(parent, probe.c_str(), "Low Disk Space", nullptr);
  if (answer == 1 || answer == 2) {
    if (statvfs(existing.c_str(), &fs) == 0) available = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
    if (available < needed) {
      LMessageBox box(ContentView(*this), "Remaining disk space is still not enough", "Cannot save file");
      box.style = 0;
      box.DoModal();
      return false;
    }
    return true;
  }
  (void)outputToSource;
  return false;
}

bool MainDialog::EnsurePdfPassword(const std::string& path) {
  LImageCodec codec;
  if (!codec.SetFromFileName(path.c_str()) || codec.Get() != kImageCodecPDF) return false;
  EffectsOptions effects = options.GetFileEffects(path.c_str());
  if (!effects.password.IsEmpty() || !IsPDFPasswordProtected(path.c_str(), 0)) return true;
  char password[260] = {};
  LPDFPasswordPrompter* prompter = nsWindow ? &GetWindowConversionPrompts() : nullptr;
  const bool needed = PromptForPDFPassword(prompter, path.c_str(), 0, password, 3);
  if (needed && password[0]) {
    effects.password.Assign(password);
    options.SetFileEffects(path.c_str(), effects);
    std::memset(password, 0, sizeof password);
    return true;
  }
  if (nsWindow) {
    LMessageBox box(ContentView(*this), "This file is encrypted", "Failed");
    box.style = 2;
    box.DoModal();
  }
  return false;
}

bool MainDialog::RunConversion(bool compressMode) {
  if (rows.empty()) return false;
  AKView* parent = ContentView(*this);
  if (SelectedCount() == 0) {
    if (!quitAfterCommandLine &&
        !AskOkCancelWithLabels(parent, "No file selected. Convert all?",
                               "Convert images to the specified format", "Convert All", "Cancel")) {
      return false;
    }
    SelectAll(true);
  }
  std::vector<std::string> selected;
  std::vector<size_t> selectedRows;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].selected) continue;
    selected.push_back(filePaths[i]);
    selectedRows.push_back(i);
  }

  options.mirrorBaseFolder.clear();
  if (options.outputToSourceFolder) {
    options.outputFolder.clear();
  } else {
    if (options.outputFolder.empty()) {
      if (parent) {
        LMessageBox box(parent, "", "Invalid output folder");
        box.style = 0;
        box.DoModal();
      }
      return false;
    }
    options.outputFolder = ResolveRelativePath(GetPicturesFolder(), options.outputFolder);
    if (!FolderExists(options.outputFolder.c_str())) {
      char text[400];
      std::snprintf(text, sizeof text, "Create %s?", options.outputFolder.c_str());
      if (!quitAfterCommandLine &&
          !AskOkCancelWithLabels(parent, text, "Invalid output folder", "Create", "Cancel")) {
        return false;
      }
      if (!CreateFolderRecursive(options.outputFolder.c_str()) ||
          !FolderExists(options.outputFolder.c_str())) {
        std::snprintf(text, sizeof text, "Cannot create folder: %s", options.outputFolder.c_str());
        if (parent) {
          LMessageBox box(parent, "", text);
          box.style = 2;
          CopyMessageBoxText(box.title, text);
          box.DoModal();
        }
        return false;
      }
    }
    // The tree below the selection's common folder is rebuilt under the output folder.
    if (options.copyFolderStructure) options.mirrorBaseFolder = CommonFolder(selected);
  }

  // Files that cannot fit are left out and their rows say why.
  std::vector<std::string> files;
  for (size_t k = 0; k < selected.size(); ++k) {
    const std::string& path = selected[k];
    struct stat st;
    const uint64_t size = stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    const std::string folder = options.outputToSourceFolder ? GetPathFolder(path) : options.outputFolder;
    if (!EnsureDiskSpace(size, folder, options.outputToSourceFolder)) {
      rows[selectedRows[k]].statusCode = kFileStatusNoDiskSpace;
      const char* text = nullptr;
      GetFileStatusRow(kFileStatusNoDiskSpace, &text, &rows[selectedRows[k]].image);
      rows[selectedRows[k]].status = text;
      continue;
    }
    files.push_back(path);
  }

  // Vector input is rasterised at 300 dpi the first time one is converted.
  const int32_t index = options.outputFormat.outputIndex;
  const bool outVector = index == kImageCodecPDF || index == kImageCodecAI || index == kImageCodecSVG;
  bool anyVector = false;
  for (const std::string& path : files) {
    const int32_t id = DetectSourceFormatId(path);
    if (!outVector && options.promptDpi &&
        (id == kImageCodecPDF || id == kImageCodecAI || id == kImageCodecSVG)) {
      anyVector = true;
    }
    EnsurePdfPassword(path);
  }
  if (anyVector) {
    char first[16];
    GetSettingString("Options", "First DPI", "", first);
    if (std::strcmp(first, "0") != 0) {
      options.dpi = 300;
      SetSettingString("Options", "First DPI", "0");
    }
  }
  if (index == kImageCodecPDF) {
    options.encodeSettings.pdf.resolutionX = 300.0;
    options.encodeSettings.pdf.resolutionY = 300.0;
  }
  // Renaming the existing file is offered only where the flag allows it.
  if (options.overwrite == 3 && !IsSVarCodeOn("Rzfg")) {
    options.overwrite = 2;
    options.Save();
  }
  metadataDroppedFiles.clear();
  outputNameMap.clear();
  writtenOutputs.clear();
  convertedOutputs.clear();
  if (files.empty()) return false;

  auto job = std::make_unique<QVConversionJob>(&files, &options, nullptr, files.size() > 1 ? 16 : 1,
                                               parent ? &GetWindowConversionPrompts() : nullptr);
  job->notifyTarget = &statusReceiver;
  QVConvertTask task("Converting Image(s)", job.get());
  task.Run(parent);
  // Statuses posted by the last workers arrive before the outcome reads the rows.
  LRunLoop::RunPending();
  job->notifyTarget = nullptr;
  const std::vector<std::string> outputs = job->GetOutputFiles();
  if (!outputs.empty()) lastOutputFile = outputs.front();
  lastOutputFolder = options.outputFolder;
  ShowConversionOutcome(*job, outputs, files.size(), compressMode);
  return true;
}

void MainDialog::OnConversionStatus(uint32_t code, const FileStatusRecord& record) {
  if (code != kFileStatusNotifyCode) return;
  const char* text = nullptr;
  int32_t image = 0;
  if (GetFileStatusRow(record.status, &text, &image)) {
    for (size_t i = 0; i < filePaths.size(); ++i) {
      if (filePaths[i] != record.sourcePath) continue;
      rows[i].status = text;
      rows[i].image = image;
      rows[i].statusCode = record.status;
      break;
    }
  }
  if (record.status == kFileStatusOutsideBaseFolder && nsWindow && !quitAfterCommandLine) {
    char detail[600];
    std::snprintf(detail, sizeof detail,
                  "The file %s could not be converted because its path is not found within the "
                  "base folder you specified.",
                  record.sourcePath);
    LMessageBox box(ContentView(*this), detail, "Mismatching file path found.");
    box.DoModal();
  }
  if (record.status == kFileStatusMetadataDropped) {
    writtenOutputs.insert(writtenOutputs.begin(), record.outputPath);
    metadataDroppedFiles.push_back(record.outputPath);
  }
  if (IsConvertedStatus(record.status) && record.outputPath[0]) {
    convertedOutputs.emplace_back(record.sourcePath, record.outputPath);
    const std::string source = GetPathFileTitle(GetPathFileName(record.sourcePath));
    const std::string output = GetPathFileTitle(GetPathFileName(record.outputPath));
    bool found = false;
    for (auto& entry : outputNameMap) {
      if (entry.first != source) continue;
      entry.second = output;
      found = true;
    }
    if (!found) outputNameMap.insert(outputNameMap.begin(), {source, output});
  }
}
