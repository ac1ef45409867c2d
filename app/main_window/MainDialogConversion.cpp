// Adding files to the list, starting a conversion of the selected rows and showing each file's
// outcome on its row.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "app/main_window/MainDialog.h"
#include "app/main_window/QVConvertTask.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LFeatureFlags.h"
#include "codecs/LImageCodec.h"
#include "conversion/job/QVConversionJob.h"
#include "gui/windows/LMessageBox.h"
#include "platform/appkit/AKWindow.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Depth first, entries in the order the directory gives them; links to folders are not
// followed, so a cycle cannot trap the walk.
void WalkFolder(const std::string& folder, std::vector<std::string>& found) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      WalkFolder(path, found);
    } else {
      found.push_back(path);
    }
  }
  closedir(dir);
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
      {nullptr, 0},
      {"This file is encrypted.", 3},
  };
  if (status < 0 || size_t(status) >= std::size(kRows) || !kRows[status].text) return false;
  *text = kRows[status].text;
  *image = kRows[status].image;
  return true;
}

void MainDialog::AddFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::vector<std::string> expanded;
  for (const std::string& path : paths) {
    if (!IsFolder(path)) {
      expanded.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    WalkFolder(path, found);
    expanded.insert(expanded.end(), found.rbegin(), found.rend());
  }
  SelectAll(false);
  for (const std::string& path : expanded) AddFileToList(path);
  for (const std::string& path : filePaths) {
    if (!options.HasFileEffects(path.c_str())) options.SetFileEffects(path.c_str(), options.defaultEffects);
  }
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
  LImageCodec codec;
  if (!S_ISREG(st.st_mode) || !codec.SetFromFileName(path.c_str())) return false;
  LImageCodec output(options.outputFormat.codec);
  char status[300];
  std::snprintf(status, sizeof status, "Ready for conversion to %s",
                output.IsValid() ? output.GetDisplayName() : "");
  filePaths.push_back(path);
  rows.push_back({status, 0, true});
  return false;
}

void MainDialog::StartConversion() {
  if (conversionRunning) return;
  conversionRunning = true;
  RunConversion();
  conversionRunning = false;
}

bool MainDialog::RunConversion() {
  if (rows.empty()) return false;
  AKView* parent = nsWindow ? nsWindow->GetContentView() : nullptr;
  if (SelectedCount() == 0) {
    if (!AskOkCancelWithLabels(parent, "No file selected. Convert all?",
                               "Convert images to the specified format", "Convert All", "Cancel")) {
      return false;
    }
    SelectAll(true);
  }
  options.mirrorBaseFolder.clear();
  if (options.outputToSourceFolder) {
    options.outputFolder.clear();
  } else {
    if (options.outputFolder.empty()) return false;
    options.outputFolder = ResolveRelativePath(GetPicturesFolder(), options.outputFolder);
    if (!FolderExists(options.outputFolder.c_str())) {
      char text[400];
      std::snprintf(text, sizeof text, "Create %s?", options.outputFolder.c_str());
      if (!AskOkCancelWithLabels(parent, text, "Invalid output folder", "Create", "Cancel")) return false;
      CreateFolderRecursive(options.outputFolder.c_str());
      if (!FolderExists(options.outputFolder.c_str())) return false;
    }
  }
  std::vector<std::string> files;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].selected) files.push_back(filePaths[i]);
  }
  if (options.outputFormat.outputIndex == kImageCodecPDF) {
    options.encodeSettings.pdf.resolutionX = 300.0;
    options.encodeSettings.pdf.resolutionY = 300.0;
  }
  // Renaming the existing file is offered only where the flag allows it.
  if (options.overwrite == 3 && !IsSVarCodeOn("Rzfg")) {
    options.overwrite = 2;
    options.Save();
  }
  auto job = std::make_unique<QVConversionJob>(&files, &options, nullptr, files.size() > 1 ? 16 : 1);
  job->notifyTarget = &statusReceiver;
  QVConvertTask task("Converting Image(s)", job.get());
  task.Run(parent);
  job->notifyTarget = nullptr;
  const std::vector<std::string> written = job->GetOutputFiles();
  if (!written.empty()) lastOutputFile = written.front();
  return true;
}

void MainDialog::OnConversionStatus(uint32_t code, const FileStatusRecord& record) {
  if (code != kFileStatusNotifyCode) return;
  const char* text = nullptr;
  int32_t image = 0;
  if (!GetFileStatusRow(record.status, &text, &image)) return;
  for (size_t i = 0; i < filePaths.size(); ++i) {
    if (filePaths[i] != record.sourcePath) continue;
    rows[i].status = text;
    rows[i].image = image;
    break;
  }
}
