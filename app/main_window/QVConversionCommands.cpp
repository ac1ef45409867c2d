#include "app/main_window/QVConversionCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "app/dialogs/QVMirrorBaseFolderDlg.h"
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/main_window/QVConvertTask.h"
#include "app/main_window/QVHtml5Page.h"
#include "app/main_window/QVOutcomeCommands.h"
#include "app/preview/PreviewPane.h"
#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVOutputFormats.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "app/settings/QVSvgTracingEncoder.h"
#include "app/tools/QVCompressTools.h"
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
  while (!folder.empty() && folder != "/" && !FolderExists(folder.c_str())) folder = GetPathFolder(folder);
  return folder.empty() ? "/" : folder;
}

// The formats whose files keep transparency (DOCX pages too; the outputs of their own do not).
bool KeepsTransparency(int32_t index) {
  return index == OutputIndexDOCX || LImageCodec(index).Holds(kFormatHoldsAlpha);
}

// Whether larger outputs are asked about after the run: their rows wait for the answer.
bool AsksAboutLargerOutputs(const MainDialog& w) {
  return w.nsWindow && !w.scriptedRun && ReadSetting(OptionsKeys::kPromptLargerOutput);
}

// The SVG output options before a conversion to SVG (unless the user turned the question off);
// false when cancelled, *asked true when the window showed.
bool PromptSvgOutputOptions(MainDialog& w, bool* asked) {
  if (!ReadSetting(OptionsKeys::kSvgOutputPrompt)) return true;
  AKView* parent = ContentView(w);
  if (!parent || w.scriptedRun) return true;
  *asked = true;
  // One selected file gives the window its picture for the projected size.
  LImageBuffer preview;
  if (w.Files().SelectedCount() == 1) {
    LDefaultProgressHandler silent;
    w.Files().LoadImage(silent, w.Files().SelectedPaths().front(), preview);
  }
  QVSvgOutputOptionsDlg dialog(preview.IsValid() ? &preview : nullptr, false);
  return dialog.Run(parent) != 0;
}

// HTML5 is one page of every selected image rather than a batch.
void Convert(MainDialog& w, int) {
  const ConversionOptions& options = w.Options();
  if (options.outputFormat.outputIndex != OutputIndexHTML5 || w.Conversion().Running())
    return QVConversionCommands::Start(w);
  QVHtml5Page::Write(w, options.outputToSourceFolder ? kSameAsSourceText : options.outputFolder);
}

bool CanConvert(const QVControlStateInput& in) { return !in.conversionRunning && in.rows >= 1; }

const QVMainCommand kConversionCommands[] = {
    {kCmdConvert, kCmdConvert, Convert, CanConvert, kPlaceMenu, nullptr},
    {kMainConvertButton, kMainConvertButton, Convert, CanConvert, kPlaceControl, nullptr},
};

void PromptLargerOutputs(MainDialog& w, const std::vector<size_t>& rowIndexes);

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

const QVCommandFamily& QVConversionCommands::Family() {
  static const QVCommandFamily family{"conversion", kConversionCommands};
  return family;
}

void QVConversionCommands::Start(MainDialog& w, bool compressMode) {
  QVConversionRun& run = w.Conversion();
  if (!run.Begin()) return;
  // The last run's outcome must not stand beside this run's questions.
  if (w.infoBar.shown) w.infoBar.Hide();
  Run(w, compressMode);
  run.End();
  if (!run.HoldsCommandLines()) return;
  // Acted on from the run loop, so that a held Convert does not nest inside this one.
  LRunLoop::Post([&w] {
    for (const std::vector<std::string>& args : w.Conversion().TakeHeldCommandLines()) w.OnCommandLine(args);
  });
}

bool QVConversionCommands::EnsureDiskSpace(MainDialog& w, uint64_t fileSize, const std::string& folder,
                                           bool outputToSource) {
  QVConversionRun& run = w.Conversion();
  // The output folder's own file system: another mount below the root has its own free space.
  const std::string existing = ExistingFolderOf(folder);
  uint64_t available = GetFreeDiskSpace(existing);
  const uint64_t needed = fileSize > available / 15 ? ~uint64_t(0) : fileSize * 15;
  auto enough = [&] { return available >= needed && available >= SpaceWarningThreshold(); };
  if (enough()) return true;
  // Unattended, the warning limit is nobody's concern and a folder that cannot take the file is
  // left out: its rows say so and the exit status counts them.
  if (w.scriptedRun) return available >= needed;
  LWindow* parent = w.nsWindow ? &w : nullptr;
  if (!parent) return available >= needed;
  // Asked once a run for a folder: the files after the first wait for no other answer.
  if (run.Refused(existing)) return false;
  const std::string probe = JoinPath(existing, "");
  const int answer = PromptSaveFailedLowDiskSpace(parent, probe.c_str(), "Low Disk Space", nullptr);
  if (answer == 1 || answer == 2) {
    // Freed space counts only once it clears the warning limit too.
    available = GetFreeDiskSpace(existing);
    if (!enough()) {
      LMessageBox box(ContentView(w), "Remaining disk space is still not enough", "Cannot save file");
      box.style = 0;
      box.DoModal();
      run.Refuse(existing);
      return false;
    }
    return true;
  }
  if (answer == 3) {
    w.Output().BrowseFolder();
    w.Output().OnFolderBoxChanged();
    ConversionOptions& options = w.Options();
    const bool fits = EnsureDiskSpace(w, fileSize, options.outputFolder, false);
    if (fits && outputToSource) options.outputToSourceFolder = false;
    return fits;
  }
  run.Refuse(existing);
  return false;
}

bool QVConversionCommands::EnsurePdfPassword(MainDialog& w, const std::string& path) {
  ConversionOptions& options = w.Options();
  LImageCodec codec;
  if (!codec.SetFromFileName(path.c_str()) || codec.Get() != kImageCodecPDF) return false;
  EffectsOptions effects = options.GetFileEffects(path.c_str());
  if (!effects.password.IsEmpty()) return true;
  // The preview's worker found it open: not read again here, on the main thread.
  const PreviewPane* pane = w.Preview().Pane();
  if (pane && pane->KnownToOpenWithoutPassword(path)) return true;
  // Read once, for the check and the question alike.
  std::unique_ptr<LPDFLock> lock = ReadPDFLock(path.c_str(), 0);
  if (!lock) return true;
  // Nobody could type it: the file is reported as encrypted.
  if (w.scriptedRun) return false;
  char password[260] = {};
  const bool needed = PromptForPDFPassword(&GetWindowConversionPrompts(), *lock, password, 3);
  if (needed && password[0]) {
    effects.password.Assign(password);
    options.SetFileEffects(path.c_str(), effects);
    std::memset(password, 0, sizeof password);
    return true;
  }
  if (!w.scriptedRun) {
    LMessageBox box(ContentView(w), "This file is encrypted", "Failed");
    box.style = 2;
    box.DoModal();
  }
  return false;
}

bool ShouldReleasePreviewMemory(uint64_t available, uint64_t usable) {
  return available < 6600000000ull || available < usable / 3 * 2;
}

bool QVConversionCommands::Run(MainDialog& w, bool compressMode) {
  QVFileList& fileList = w.Files();
  ConversionOptions& options = w.Options();
  QVConversionRun& run = w.Conversion();
  if (fileList.Rows().empty()) return false;
  AKView* parent = ContentView(w);
  if (fileList.SelectedCount() == 0) {
    if (!w.scriptedRun &&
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
      ReportConversionFailure(w, "Invalid output folder", "No output folder was given.");
      return false;
    }
    options.outputFolder = ResolveRelativePath(GetPicturesFolder(), options.outputFolder);
    if (!EnsureOutputFolder(w, options.outputFolder)) return false;
    if (options.copyFolderStructure) {
      if (parent && !w.scriptedRun) {
        QVMirrorBaseFolderDlg dialog;
        dialog.outputFolder = options.outputFolder;
        std::string base;
        if (!RunMirrorBaseFolderDialog(dialog, &w, base)) return false;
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
    if (!EnsureDiskSpace(w, size, folder, options.outputToSourceFolder)) {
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
    EnsurePdfPassword(w, path);
  }
  if (anyVector || anyTransparent) {
    if (anyVector && ReadSetting(OptionsKeys::kFirstDpi)) {
      options.dpi = 300;
      WriteSetting(OptionsKeys::kFirstDpi, false);
    }
    // A command line that quits afterwards converts with the options as they stand.
    if (parent && !w.scriptedRun &&
        !ShowOptionsDialog(parent, &options, false, anyVector, anyTransparent, false, false, false)) {
      return false;
    }
  }
  bool svgAsked = false;
  if (index == kImageCodecSVG && !run.SvgOptionsChosen() && !PromptSvgOutputOptions(w, &svgAsked)) return false;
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
    if (!run.InRerun() && selected.size() > 0) QVOutcomeCommands::ShowNothingConverted(w, selected.size());
    fileList.ShowChanges();
    return false;
  }
  // Short of memory: the preview's threads stop and its pictures go before the batch starts.
  QVPreviewController& preview = w.Preview();
  if (preview.Pane() && ShouldReleasePreviewMemory(GetAvailableMemory(), GetUsableMemory())) preview.Reset();

  // A command line that quits by itself has nobody to answer: the stored choices apply.
  QVConversionPrompts* prompts = parent && !w.scriptedRun ? &GetWindowConversionPrompts() : nullptr;
  // The workers read the options as they were at Convert: the window's own go on changing
  // while they run (the preview stores a selected file's effects and password).
  ConversionOptions runOptions(options);
  auto job = std::make_unique<QVConversionJob>(&files, &runOptions, nullptr, files.size() > 1 ? 16 : 1, prompts);
  job->notifyTarget = run.StatusTarget();
  QVConvertTask task("Converting Image(s)", job.get());
  task.showAfterMs = ProgressShowDelayMs(w);
  task.Run(parent);
  // Statuses posted by the last workers arrive before the outcome reads the rows.
  LRunLoop::RunPending();
  job->notifyTarget = nullptr;
  // What the run's questions chose is the window's from now on.
  options.multiFrame = runOptions.multiFrame;
  std::vector<std::string> outputs = job->GetOutputFiles();
  if (run.InRerun()) {
    // The run that asked reports both.
    run.AddRerunResult(job->convertedCount, job->convertedOutputs, outputs);
    return true;
  }
  run.SetLastOutputFolder(options.outputFolder);
  if (AsksAboutLargerOutputs(w) && job->failedCount != 0) {
    std::vector<size_t> larger;
    for (size_t i = 0; i < fileList.Rows().size(); ++i) {
      if (fileList.Rows()[i].selected && fileList.Rows()[i].statusCode == kFileStatusOutputLarger) larger.push_back(i);
    }
    if (!larger.empty()) PromptLargerOutputs(w, larger);
  }
  outputs.insert(outputs.end(), run.RerunOutputFiles().begin(), run.RerunOutputFiles().end());
  QVOutcomeCommands::ShowOutcome(w, job->convertedCount, job->convertedOutputs, outputs, files.size(), compressMode);
  fileList.ShowChanges();
  return true;
}

void QVConversionCommands::ShowFileStatus(MainDialog& w, const FileStatusRecord& record) {
  QVFileList& fileList = w.Files();
  QVConversionRun& run = w.Conversion();
  const char* text = nullptr;
  int32_t image = 0;
  if (GetFileStatusRow(record.status, &text, &image)) {
    // A larger output that the user is asked about is not failed before the answer.
    const bool waits = record.status == kFileStatusOutputLarger && !run.InRerun() && AsksAboutLargerOutputs(w);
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
  if (record.status == kFileStatusOutsideBaseFolder && w.nsWindow && !w.scriptedRun) {
    char detail[600];
    std::snprintf(detail, sizeof detail,
                  "The file %s could not be converted because its path is not found within the "
                  "base folder you specified.",
                  record.sourcePath);
    LMessageBox box(ContentView(w), detail, "Mismatching file path found.");
    box.DoModal();
  }
  run.NoteStatus(record);
}

namespace {

// The larger-output question converts the rows it was allowed again; that run's results join
// the run that asked.
void PromptLargerOutputs(MainDialog& w, const std::vector<size_t>& rowIndexes) {
  QVFileList& fileList = w.Files();
  AKView* parent = ContentView(w);
  // Nobody could answer: the rows keep saying why they were not converted.
  if (!AsksAboutLargerOutputs(w)) return;
  bool always = false;
  std::vector<size_t> chosen;
  // A row the user declined now is cancelled by the user's own choice, not failed: the outcome
  // tells no error about it.
  auto decline = [&](size_t row) {
    const char* text = nullptr;
    int32_t image = 0;
    fileList.SetStatusCode(row, kFileStatusCanceled);
    if (GetFileStatusRow(kFileStatusCanceled, &text, &image)) fileList.SetStatus(row, text, image);
    fileList.ShowChanges();
  };
  // The rows show that they wait for the answers.
  fileList.ShowChanges();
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
  w.Conversion().BeginRerun();
  QVConversionCommands::Run(w, false);
  w.Conversion().EndRerun();
  WriteSetting(OptionsKeys::kProhibitLargerOutput, prohibit);
  WriteSetting(OptionsKeys::kPromptLargerOutput, prompt);
  for (size_t row : runRows) fileList.SetSelected(row, true);
}

}  // namespace
