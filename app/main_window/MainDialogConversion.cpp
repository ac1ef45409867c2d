// Adding files to the list, starting a conversion of the selected rows and showing each file's
// outcome on its row.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "app/dialogs/QVMirrorBaseFolderDlg.h"
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVAddFiles.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/main_window/QVConvertTask.h"
#include "app/main_window/QVOutcomeCommands.h"
#include "app/preview/PreviewPane.h"
#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVOutputFormats.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "app/settings/QVSvgTracingEncoder.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LString.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "conversion/job/FileListSupport.h"
#include "conversion/job/QVConversionJob.h"
#include "conversion/job/SourceFiles.h"
#include "gui/windows/LLowDiskSpacePrompt.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "image/model/LImageBuffer.h"
#include "pdf/document/LPDFPasswordPrompt.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKWindow.h"
#include "services/help/EffectsInfoBar.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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

// The formats whose files keep transparency (DOCX pages too; the outputs of their own do not).
bool KeepsTransparency(int32_t index) {
  static const int32_t kKeep[] = {kImageCodecBMP,  kImageCodecGIF,  kImageCodecHEIF, kImageCodecICNS,
                                  kImageCodecICO,  kImageCodecMayaIFF, kImageCodecJPEG2000,
                                  kImageCodecPGF,  kImageCodecAPNG, kImageCodecPNG,  kImageCodecPSD,
                                  kImageCodecPSB,  kImageCodecSVG,  kImageCodecTGA,  kImageCodecTIFF,
                                  kImageCodecWEBP, kImageCodecAVIF, OutputIndexDOCX};
  return std::find(std::begin(kKeep), std::end(kKeep), index) != std::end(kKeep);
}

uint64_t SpaceWarningThreshold() {
  // Megabytes, never below 500.
  const int64_t mb = ReadSetting(SettingsKeys::kSpaceWarningThreshold);
  return uint64_t(mb < 500 ? 500 : mb) << 20;
}

}  // namespace

bool GetFileStatusRow(int32_t status, const char** text, int32_t* image) {
  // 17 and 21 leave the row as it is; 19 has no status text of its own but a reason.
  if (status == kFileStatusOutsideBaseFolder || status == kFileStatusMetadataDropped) return false;
  const char* shown = status == kFileStatusAboveHalfLimit ? GetFileStatusReason(status) : GetFileStatusText(status);
  if (!shown || !*shown) return false;
  *text = shown;
  *image = status == kFileStatusScheduled                                       ? 0
           : status == kFileStatusConverting || status == kFileStatusCombining ? 1
           : status == kFileStatusCombined || IsConvertedStatus(status)         ? 2
                                                                                : 3;
  return true;
}

void MainDialog::AddFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  fileList.SelectAll(false);
  // A folder may hold thousands of files: the walk and the add run behind the progress window,
  // whose passes keep this window painting and whose Cancel ends the add.
  bool several = paths.size() > 1;
  for (size_t i = 0; i < paths.size() && !several; ++i) several = IsFolder(paths[i]);
  LProgressDialog dialog("Adding Image File(s)");
  dialog.showAfterMs = ProgressShowDelayMs();
  AKView* parent = ContentView(*this);
  const bool shown = several && parent && dialog.Show(parent);
  LDefaultProgressHandler silent;
  LProgressHandler& progress = shown ? static_cast<LProgressHandler&>(dialog) : silent;

  // Unattended, an unsupported file is skipped without asking, and named at the end.
  const QVAddFilesResult result = fileList.AddPaths(
      paths, progress, parent && !quitAfterCommandLine ? &GetWindowConversionPrompts() : nullptr);
  if (shown) dialog.Close();

  // Every listed file without effects of its own takes the current ones. The map is a list:
  // its keys are read once, not searched once per file.
  std::unordered_set<std::string> withEffects;
  for (auto* node = options.fileEffects.First(); node; node = node->next) withEffects.insert(node->key.CStr());
  for (const std::string& path : fileList.Paths()) {
    if (!withEffects.insert(path).second) continue;
    using Node = QVFileEffectsMap::Node;
    if (Node* node = new (std::nothrow) Node{nullptr, path.c_str(), options.defaultEffects})
      options.fileEffects.list.AddHead(node);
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
  } else {
    ShowOffer(ShowMultiImageInfoBar(fileList.Paths().size()));
  }
  ArmRefresh();
}

void MainDialog::RemoveSelectedFiles(bool ask) {
  const size_t selected = fileList.SelectedCount();
  if (selected == 0) return;
  if (ask) {
    const char* text = selected > 1 ? "Are you sure you want to remove selected files?"
                                    : "Are you sure you want to remove selected file?";
    AKView* parent = nsWindow ? nsWindow->GetContentView() : nullptr;
    if (!AskOkCancelWithLabels(parent, text, "Confirm Remove", "Remove", "Cancel")) return;
  }
  fileList.RemoveSelected();
}

void MainDialog::StartConversion(bool compressMode) {
  if (!run.Begin()) return;
  // The last run's outcome must not stand beside this run's questions.
  if (infoBar.shown) infoBar.Hide();
  RunConversion(compressMode);
  run.End();
  if (!run.HoldsCommandLines()) return;
  // Acted on from the run loop, so that a held Convert does not nest inside this one.
  LRunLoop::Post([this] {
    for (const std::vector<std::string>& args : run.TakeHeldCommandLines()) OnCommandLine(args);
  });
}

bool MainDialog::EnsureDiskSpace(uint64_t fileSize, const std::string& folder, bool outputToSource) {
  // The output folder's own file system: another mount below the root has its own free space.
  const std::string existing = ExistingFolderOf(folder);
  uint64_t available = GetFreeDiskSpace(existing);
  const uint64_t needed = fileSize > available / 15 ? ~uint64_t(0) : fileSize * 15;
  auto enough = [&] { return available >= needed && available >= SpaceWarningThreshold(); };
  if (enough()) return true;
  // Unattended, the warning limit is nobody's concern and a folder that cannot take the file is
  // left out: its rows say so and the exit status counts them.
  if (quitAfterCommandLine) return available >= needed;
  LWindow* parent = nsWindow ? this : nullptr;
  if (!parent) return available >= needed;
  // Asked once a run for a folder: the files after the first wait for no other answer.
  if (run.Refused(existing)) return false;
  const std::string probe = JoinPath(existing, "");
  const int answer = PromptSaveFailedLowDiskSpace(parent, probe.c_str(), "Low Disk Space", nullptr);
  if (answer == 1 || answer == 2) {
    // Freed space counts only once it clears the warning limit too.
    available = GetFreeDiskSpace(existing);
    if (!enough()) {
      LMessageBox box(ContentView(*this), "Remaining disk space is still not enough", "Cannot save file");
      box.style = 0;
      box.DoModal();
      run.Refuse(existing);
      return false;
    }
    return true;
  }
  if (answer == 3) {
    output.BrowseFolder();
    output.OnFolderBoxChanged();
    const bool fits = EnsureDiskSpace(fileSize, options.outputFolder, false);
    if (fits && outputToSource) options.outputToSourceFolder = false;
    return fits;
  }
  run.Refuse(existing);
  return false;
}

bool MainDialog::EnsurePdfPassword(const std::string& path) {
  LImageCodec codec;
  if (!codec.SetFromFileName(path.c_str()) || codec.Get() != kImageCodecPDF) return false;
  EffectsOptions effects = options.GetFileEffects(path.c_str());
  if (!effects.password.IsEmpty() || !IsPDFPasswordProtected(path.c_str(), 0)) return true;
  // Nobody could type it: the file is reported as encrypted.
  if (quitAfterCommandLine) return false;
  char password[260] = {};
  const bool needed = PromptForPDFPassword(&GetWindowConversionPrompts(), path.c_str(), 0, password, 3);
  if (needed && password[0]) {
    effects.password.Assign(password);
    options.SetFileEffects(path.c_str(), effects);
    std::memset(password, 0, sizeof password);
    return true;
  }
  if (!quitAfterCommandLine) {
    LMessageBox box(ContentView(*this), "This file is encrypted", "Failed");
    box.style = 2;
    box.DoModal();
  }
  return false;
}

bool ShouldReleasePreviewMemory(uint64_t available, uint64_t usable) {
  return available < 6600000000ull || available < usable / 3 * 2;
}

bool MainDialog::PromptSvgOutputOptions(bool* asked) {
  if (!ReadSetting(OptionsKeys::kSvgOutputPrompt)) return true;
  AKView* parent = ContentView(*this);
  if (!parent || quitAfterCommandLine) return true;
  *asked = true;
  // One selected file gives the window its picture for the projected size.
  LImageBuffer preview;
  if (fileList.SelectedCount() == 1) {
    LDefaultProgressHandler silent;
    LoadListedImage(silent, fileList.SelectedPaths().front(), preview);
  }
  QVSvgOutputOptionsDlg dialog(preview.IsValid() ? &preview : nullptr, false);
  return dialog.Run(parent) != 0;
}

void MainDialog::ReportFailure(const char* heading, const std::string& text) {
  if (quitAfterCommandLine) {
    std::fprintf(stderr, "quorvanta: %s: %s\n", heading, text.c_str());
    std::fflush(stderr);
    return;
  }
  AKView* parent = ContentView(*this);
  if (!parent) return;
  LMessageBox box(parent, text.c_str(), heading);
  box.style = 2;
  box.DoModal();
}

bool MainDialog::EnsureOutputFolder(const std::string& folder) {
  if (FolderExists(folder.c_str())) return true;
  if (!quitAfterCommandLine) {
    const std::string text =
        "\u201C" + folder +
        "\u201D does not exist yet. It will be made, with any missing folders above it.";
    if (!AskOkCancelWithLabels(ContentView(*this), text.c_str(), "Create output folder?",
                               "Create Folder", "Cancel"))
      return false;
  }
  std::string failedAt;
  const int error = MakeFolderWithParents(folder.c_str(), &failedAt);
  if (error == 0) return true;
  ReportFailure("Cannot create folder",
                "The output folder \u201C" + folder +
                    "\u201D cannot be created: " + DescribeFolderFailure(error, failedAt));
  return false;
}

bool MainDialog::RunConversion(bool compressMode) {
  if (fileList.Rows().empty()) return false;
  AKView* parent = ContentView(*this);
  if (fileList.SelectedCount() == 0) {
    if (!quitAfterCommandLine &&
        !AskOkCancelWithLabels(parent, "No file selected. Convert all?",
                               "Convert images to the specified format", "Convert All", "Cancel")) {
      return false;
    }
    fileList.SelectAll(true);
  }
  std::vector<std::string> selected;
  std::vector<size_t> selectedRows;
  for (size_t i = 0; i < fileList.Rows().size(); ++i) {
    if (!fileList.Rows()[i].selected) continue;
    selected.push_back(fileList.Paths()[i]);
    selectedRows.push_back(i);
  }

  options.mirrorBaseFolder.clear();
  if (options.outputToSourceFolder) {
    options.outputFolder.clear();
  } else {
    if (options.outputFolder.empty()) {
      ReportFailure("Invalid output folder", "No output folder was given.");
      return false;
    }
    options.outputFolder = ResolveRelativePath(GetPicturesFolder(), options.outputFolder);
    if (!EnsureOutputFolder(options.outputFolder)) return false;
    if (options.copyFolderStructure) {
      if (parent && !quitAfterCommandLine) {
        QVMirrorBaseFolderDlg dialog;
        dialog.outputFolder = options.outputFolder;
        std::string base;
        if (!RunMirrorBaseFolderDialog(dialog, this, base)) return false;
        options.mirrorBaseFolder = base;
      } else {
        // Nobody to ask: the tree below the selection's common folder is rebuilt.
        options.mirrorBaseFolder = CommonFolder(selected);
      }
    }
  }

  // Files whose folder takes no file, or that cannot fit, are left out and their rows say why.
  std::vector<std::string> files;
  std::vector<std::pair<std::string, int32_t>> probed;  // folder, ProbeFolderWrite's answer
  run.ClearRefusedFolders();
  auto leaveOut = [&](size_t row, int32_t status) {
    const char* text = nullptr;
    int32_t image = fileList.Rows()[row].image;
    GetFileStatusRow(status, &text, &image);
    fileList.SetStatusCode(row, status);
    fileList.SetStatus(row, text, image);
  };
  for (size_t k = 0; k < selected.size(); ++k) {
    const std::string& path = selected[k];
    struct stat st;
    const uint64_t size = stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    const std::string folder = options.outputToSourceFolder ? GetPathFolder(path) : options.outputFolder;
    auto known = std::find_if(probed.begin(), probed.end(), [&](const auto& p) { return p.first == folder; });
    if (known == probed.end()) known = probed.insert(probed.end(), {folder, ProbeFolderWrite(folder, 0)});
    if (known->second == kFileStatusFolderNotWritable) {
      leaveOut(selectedRows[k], kFileStatusFolderNotWritable);
      continue;
    }
    if (!EnsureDiskSpace(size, folder, options.outputToSourceFolder)) {
      leaveOut(selectedRows[k], kFileStatusNoDiskSpace);
      continue;
    }
    files.push_back(path);
  }

  // Vector input asks for its resolution and transparent input for its background where the
  // output needs them; the first vector file ever converted starts at 300 dpi.
  const int32_t index = options.outputFormat.outputIndex;
  const bool outVector = index == kImageCodecPDF || index == kImageCodecAI || index == kImageCodecSVG;
  const bool needDpi = !outVector && options.promptDpi;
  const bool needBackground = !KeepsTransparency(index) && options.promptBackground;
  bool anyVector = false, anyTransparent = false;
  for (const std::string& path : files) {
    const int32_t id = DetectSourceFormatId(path);
    anyVector |= needDpi && (id == kImageCodecPDF || id == kImageCodecAI || id == kImageCodecSVG);
    anyTransparent |= needBackground && id >= 0 && id < OutputIndexDOCX && KeepsTransparency(id);
    EnsurePdfPassword(path);
  }
  if (anyVector || anyTransparent) {
    if (anyVector && ReadSetting(OptionsKeys::kFirstDpi)) {
      options.dpi = 300;
      WriteSetting(OptionsKeys::kFirstDpi, false);
    }
    // A command line that quits afterwards converts with the options as they stand.
    if (parent && !quitAfterCommandLine &&
        !ShowOptionsDialog(parent, &options, false, anyVector, anyTransparent, false, false, false)) {
      return false;
    }
  }
  bool svgAsked = false;
  if (index == kImageCodecSVG && !run.SvgOptionsChosen() && !PromptSvgOutputOptions(&svgAsked)) return false;
  // The mode just chosen in the SVG options applies to this run's SVG files.
  QVVectorizeRunScope traced(svgAsked);
  if (index == kImageCodecPDF) {
    options.encodeSettings.pdf.resolutionX = 300.0;
    options.encodeSettings.pdf.resolutionY = 300.0;
  }
  // Renaming the existing file is offered only where the flag allows it.
  if (options.overwrite == 3 && !IsFeatureOn(Features::kOverwriteWithNewName)) {
    options.overwrite = 2;
    options.Save();
  }
  run.BeginBatch();
  if (files.empty()) {
    // Every file was left out: the rows say why, and so does the outcome.
    if (!run.InRerun() && selected.size() > 0) ShowNothingConverted(selected.size());
    SyncFileList();
    return false;
  }
  // Short of memory: the preview's threads stop and its pictures go before the batch starts.
  if (preview.Pane() && ShouldReleasePreviewMemory(GetAvailableMemory(), GetUsableMemory())) preview.Reset();

  // A command line that quits by itself has nobody to answer: the stored choices apply.
  QVConversionPrompts* prompts = parent && !quitAfterCommandLine ? &GetWindowConversionPrompts() : nullptr;
  auto job = std::make_unique<QVConversionJob>(&files, &options, nullptr, files.size() > 1 ? 16 : 1, prompts);
  job->notifyTarget = &statusReceiver;
  QVConvertTask task("Converting Image(s)", job.get());
  task.showAfterMs = ProgressShowDelayMs();
  task.Run(parent);
  // Statuses posted by the last workers arrive before the outcome reads the rows.
  LRunLoop::RunPending();
  job->notifyTarget = nullptr;
  std::vector<std::string> outputs = job->GetOutputFiles();
  if (run.InRerun()) {
    // The run that asked reports both.
    run.AddRerunResult(job->convertedCount, job->convertedOutputs, outputs);
    return true;
  }
  run.SetLastOutputFolder(options.outputFolder);
  if (AsksAboutLargerOutputs() && job->failedCount != 0) {
    std::vector<size_t> larger;
    for (size_t i = 0; i < fileList.Rows().size(); ++i) {
      if (fileList.Rows()[i].selected && fileList.Rows()[i].statusCode == kFileStatusOutputLarger) larger.push_back(i);
    }
    if (!larger.empty()) PromptLargerOutputs(larger);
  }
  outputs.insert(outputs.end(), run.RerunOutputFiles().begin(), run.RerunOutputFiles().end());
  ShowConversionOutcome(job->convertedCount, job->convertedOutputs, outputs, files.size(), compressMode);
  SyncFileList();
  return true;
}

void MainDialog::OnConversionStatus(uint32_t code, const FileStatusRecord& record) {
  if (code != kFileStatusNotifyCode) return;
  const char* text = nullptr;
  int32_t image = 0;
  if (GetFileStatusRow(record.status, &text, &image)) {
    // A larger output that the user is asked about is not failed before the answer.
    const bool waits = record.status == kFileStatusOutputLarger && !run.InRerun() && AsksAboutLargerOutputs();
    const size_t i = fileList.FindStatusRow(record.sourcePath);
    if (i < fileList.Rows().size()) {
      // The note on a dropped profile or a page drawn in part stays with the file it was
      // converted with.
      const bool keepsNote =
          IsConvertedStatus(record.status) && GetFileStatusNote(fileList.Rows()[i].statusCode);
      if (waits)
        fileList.SetStatus(i, "Output larger than input, waiting for your answer", 1);
      else
        fileList.SetStatus(i, text, image);
      fileList.SetStatusCode(i, record.status);
      if (!keepsNote) fileList.SetDetail(i, {});
    }
  }
  if (const char* note = GetFileStatusNote(record.status)) {
    const size_t i = fileList.FindStatusRow(record.sourcePath);
    if (i < fileList.Rows().size()) {
      fileList.SetStatusCode(i, record.status);
      fileList.SetDetail(i, note);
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
  run.NoteStatus(record);
  ArmRefresh();
}

bool MainDialog::AsksAboutLargerOutputs() const {
  return nsWindow && !quitAfterCommandLine && ReadSetting(OptionsKeys::kPromptLargerOutput);
}

void MainDialog::PromptLargerOutputs(const std::vector<size_t>& rowIndexes) {
  AKView* parent = ContentView(*this);
  // Nobody could answer: the rows keep saying why they were not converted.
  if (!AsksAboutLargerOutputs()) return;
  bool always = false;
  std::vector<size_t> chosen;
  // A row declined now says why it was not converted.
  auto decline = [&](size_t row) {
    const char* text = nullptr;
    int32_t image = 0;
    if (GetFileStatusRow(kFileStatusOutputLarger, &text, &image)) fileList.SetStatus(row, text, image);
    SyncFileList();
  };
  // The rows show that they wait for the answers.
  SyncFileList();
  for (size_t row : rowIndexes) {
    if (always) {
      chosen.push_back(row);
      continue;
    }
    const std::string title = GetPathFileTitle(GetPathFileName(fileList.Paths()[row]));
    LMessageBox box(parent, "", "");
    box.text.AssignCString("Output size exceeds input size. Do you want to convert to the larger file size?");
    CopyMessageBoxText(box.title, title.c_str());
    box.showSuppression = true;
    CopyMessageBoxText(box.suppressionTitle, "Always convert. Don't show this warning again.");
    CopyMessageBoxText(box.button1, "Convert");
    CopyMessageBoxText(box.button2, "Cancel");
    const bool convert = box.DoModal() == 1;
    if (convert && box.suppressionState) {
      WriteSetting(OptionsKeys::kPromptLargerOutput, false);
      WriteSetting(OptionsKeys::kProhibitLargerOutput, false);
    }
    if (convert) chosen.push_back(row);
    else decline(row);
    always = box.suppressionState;
  }
  if (chosen.empty()) return;
  const bool prohibit = ReadSetting(OptionsKeys::kProhibitLargerOutput);
  const bool prompt = ReadSetting(OptionsKeys::kPromptLargerOutput);
  // The whole run's rows are selected again afterwards, so that its outcome sees them all.
  std::vector<size_t> runRows;
  for (size_t i = 0; i < fileList.Rows().size(); ++i) {
    if (fileList.Rows()[i].selected) runRows.push_back(i);
  }
  // Larger outputs are allowed for the one run that converts the chosen rows again.
  WriteSetting(OptionsKeys::kProhibitLargerOutput, false);
  WriteSetting(OptionsKeys::kPromptLargerOutput, false);
  fileList.SelectAll(false);
  for (size_t row : chosen) fileList.SetSelected(row, true);
  run.BeginRerun();
  RunConversion(false);
  run.EndRerun();
  WriteSetting(OptionsKeys::kProhibitLargerOutput, prohibit);
  WriteSetting(OptionsKeys::kPromptLargerOutput, prompt);
  for (size_t row : runRows) fileList.SetSelected(row, true);
}
