#include "app/main_window/QVConversionCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "app/dialogs/QVMirrorBaseFolderDlg.h"
#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/main_window/QVConversionRun.h"
#include "app/main_window/QVConvertTask.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVHtml5Page.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/main_window/QVOutcomeCommands.h"
#include "app/main_window/QVOutputPanel.h"
#include "app/main_window/QVPreviewController.h"
#include "app/preview/PreviewPane.h"
#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVOutputFormats.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "app/shell/LInfoBar.h"
#include "app/shell/LMainWindow.h"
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
#include "conversion/job/FileStatus.h"
#include "conversion/job/OutputFormats.h"
#include "conversion/job/QVConversionJob.h"
#include "conversion/job/SourceFiles.h"
#include "gui/windows/LLowDiskSpacePrompt.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/document/LPDFPasswordPrompt.h"
#include "pdf/pages/LPdfImagePages.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKWindow.h"
#include "services/help/EffectsInfoBar.h"
#include "vector/writers/QVSvgTracingEncoder.h"

namespace {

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

// The SVG output options before a conversion to SVG (unless the user turned the question off);
// false when cancelled, *asked true when the window showed.
bool PromptSvgOutputOptions(QVMainParts& parts, bool* asked) {
  if (!ReadSetting(OptionsKeys::kSvgOutputPrompt)) return true;
  AKView* parent = parts.window.ContentView();
  if (!parent || parts.window.Unattended()) return true;
  *asked = true;
  // The first selected file gives the window its picture for the projected size, so that the
  // size of what is chosen is said before anything is converted.
  LImageBuffer preview;
  if (parts.files.SelectedCount() >= 1) {
    LDefaultProgressHandler silent;
    parts.files.LoadImage(silent, parts.files.SelectedPaths().front(), preview);
  }
  QVSvgOutputOptionsDlg dialog(preview.IsValid() ? &preview : nullptr, "Convert");
  return dialog.Run(parent) != 0;
}

void Convert(QVMainParts& parts, int) { QVConversionCommands::Start(parts); }

bool CanConvert(const QVControlStateInput& in) { return !in.conversionRunning && in.rows >= 1; }

const QVMainCommand kConversionCommands[] = {
    {kCmdConvert, kCmdConvert, Convert, CanConvert, kPlaceMenu, nullptr},
    {kMainConvertButton, kMainConvertButton, Convert, CanConvert, kPlaceControl, nullptr},
};

void PromptLargerOutputs(QVMainParts& parts, const std::vector<size_t>& rowIndexes);

// Fifteen times the file's size (more than the disk holds when that would overflow).
uint64_t SpaceNeeded(uint64_t fileSize, uint64_t available) {
  return fileSize > available / 15 ? ~uint64_t(0) : fileSize * 15;
}

// Whether a disk with available bytes free takes the file and stays above the warning limit.
bool LeavesRoom(uint64_t fileSize, uint64_t available, uint64_t warningLimit) {
  return available >= SpaceNeeded(fileSize, available) && available >= warningLimit;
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

void SetRowStatus(QVFileList& fileList, size_t row, int32_t status, std::string detail) {
  const char* text = nullptr;
  int32_t image = fileList.Rows()[row].image;
  fileList.SetStatusCode(row, status);
  if (GetFileStatusRow(status, &text, &image)) fileList.SetStatus(row, text, image);
  fileList.SetDetail(row, std::move(detail));
}

const QVCommandFamily& QVConversionCommands::Family() {
  static const QVCommandFamily family{"conversion", kConversionCommands};
  return family;
}

void QVConversionCommands::Start(QVMainParts& parts, bool compressMode) {
  QVConversionRun& run = parts.run;
  if (!run.Begin()) return;
  // The last run's outcome must not stand beside this run's questions.
  if (parts.infoBar.shown) parts.infoBar.Hide();
  // HTML5 is one page of every selected image rather than a batch. It is a run all the same, so
  // that a command line handed over meanwhile waits for it and a line that quits afterwards
  // quits once the page is written.
  const QVOutputKindRecord* kind = parts.options.outputFormat.output.Kind();
  if (kind && kind->writer == QVOutputWriter::kSelectionPage) {
    QVHtml5Page::Write(
        parts, parts.options.outputToSourceFolder ? kSameAsSourceText : parts.options.outputFolder);
  } else {
    Run(parts, compressMode);
  }
  run.End();
  if (!run.HoldsCommandLines()) return;
  // Acted on from the run loop, so that a held Convert does not nest inside this one.
  LRunLoop::Post([&parts] {
    for (const std::vector<std::string>& args : parts.run.TakeHeldCommandLines())
      parts.window.Window().OnCommandLine(args);
  });
}

bool QVConversionCommands::EnsureDiskSpace(QVMainParts& parts, uint64_t fileSize,
                                           const std::string& folder, bool outputToSource) {
  QVConversionRun& run = parts.run;
  // The output folder's own file system: another mount below the root has its own free space.
  const std::string existing = ExistingFolderOf(folder);
  uint64_t available = GetFreeDiskSpace(existing);
  const uint64_t needed = SpaceNeeded(fileSize, available);
  auto enough = [&] { return available >= needed && available >= SpaceWarningThreshold(); };
  if (enough()) return true;
  // The estimate only warns: a source's size bounds nothing of what its output takes, so no file
  // is left out on it unasked. Unattended, nobody is there to warn; a write that meets a full
  // disk says so and the files after it are named.
  if (parts.window.Unattended()) return true;
  LWindow* parent = parts.window.HasNativeWindow() ? &parts.window.Window() : nullptr;
  if (!parent) return true;
  // Asked once a run for a folder: the files after the first wait for no other answer.
  if (run.Refused(existing)) return false;
  const std::string probe = JoinPath(existing, "");
  const int answer = PromptSaveFailedLowDiskSpace(parent, probe.c_str(), "Low Disk Space", nullptr);
  if (answer == 1 || answer == 2) {
    // Freed space counts only once it clears the warning limit too.
    available = GetFreeDiskSpace(existing);
    if (!enough()) {
      LMessageBox box(parts.window.ContentView(), "Remaining disk space is still not enough",
                      "Cannot save file");
      box.style = 0;
      box.DoModal();
      run.Refuse(existing);
      return false;
    }
    return true;
  }
  if (answer == 3) {
    parts.output.BrowseFolder();
    parts.output.OnFolderBoxChanged();
    ConversionOptions& options = parts.options;
    const bool fits = EnsureDiskSpace(parts, fileSize, options.outputFolder, false);
    if (fits && outputToSource) options.outputToSourceFolder = false;
    return fits;
  }
  run.Refuse(existing);
  return false;
}

bool QVConversionCommands::EnsurePdfPassword(QVMainParts& parts, const std::string& path,
                                             uint32_t access) {
  ConversionOptions& options = parts.options;
  LImageCodec codec;
  if (!codec.SetFromFileName(path.c_str()) || !codec.Holds(kFormatHoldsPasswordLock)) return false;
  EffectsOptions effects = options.GetFileEffects(path.c_str());
  if (!effects.password.IsEmpty() && access == 0) return true;
  // The preview's worker found it open: not read again here, on the main thread.
  const PreviewPane* pane = parts.preview.Pane();
  if (access == 0 && pane && pane->KnownToOpenWithoutPassword(path)) return true;
  // Read once, for the check and the question alike.
  std::unique_ptr<LPDFLock> lock = ReadPDFLock(path.c_str(), access);
  if (!lock) return true;
  // A password kept for the file that gives the rights asked is not asked again.
  if (!effects.password.IsEmpty() && lock->Opens(effects.password.CStr())) return true;
  // Nobody could type it: the file is reported as encrypted.
  if (parts.window.Unattended()) return false;
  // The password (none: the empty one) opened the file without the rights the task asks.
  const bool limited = lock->File().authenticated;
  char password[260] = {};
  const bool needed = PromptForPDFPassword(&GetWindowConversionPrompts(), *lock, password, 3);
  if (needed && password[0]) {
    effects.password.Assign(password);
    options.SetFileEffects(path.c_str(), effects);
    std::memset(password, 0, sizeof password);
    return true;
  }
  if (!parts.window.Unattended()) {
    LMessageBox box(
        parts.window.ContentView(),
        limited ? GetFileStatusText(kFileStatusAccessLimited) : "This file is encrypted", "Failed");
    box.style = 2;
    box.DoModal();
  }
  return false;
}

bool ShouldReleasePreviewMemory(uint64_t available, uint64_t usable) {
  return available < 6600000000ull || available < usable / 3 * 2;
}

namespace {

// The rows a run converts: the selected ones, or every row once the user agreed (unattended,
// unasked); false when there is nothing to convert.
bool ChooseRunRows(QVMainParts& parts, std::vector<std::string>* selected,
                   std::vector<size_t>* selectedRows) {
  QVFileList& fileList = parts.files;
  if (fileList.Rows().empty()) return false;
  if (fileList.SelectedCount() == 0) {
    if (!parts.window.Unattended() &&
        !AskOkCancelWithLabels(parts.window.ContentView(), "No file selected. Convert all?",
                               "Convert images to the specified format", "Convert All", "Cancel")) {
      return false;
    }
    fileList.SelectAll(true);
  }
  for (size_t i = 0; i < fileList.Rows().size(); ++i) {
    if (!fileList.Rows()[i].selected) continue;
    selected->push_back(fileList.Paths()[i]);
    selectedRows->push_back(i);
  }
  return true;
}

// An output kind that nothing writes (a name a settings file may hold) fails every row before
// anything is asked or made, each saying why: a plain "Save failed" leaves the user guessing
// at the disk. True when the run stops here.
bool RefuseUnwrittenOutput(QVMainParts& parts, const std::vector<size_t>& rows) {
  const QVOutputKindRecord* kind = parts.options.outputFormat.output.Kind();
  if (!kind || kind->writer != QVOutputWriter::kNone) return false;
  QVFileList& fileList = parts.files;
  const std::string why = std::string("the program does not write the output format ") +
                          kind->name + "; choose another output format";
  for (size_t row : rows) SetRowStatus(fileList, row, kFileStatusSaveFailed, why);
  parts.run.BeginBatch();
  if (!parts.run.InRerun()) QVOutcomeCommands::ShowNothingConverted(parts, rows.size());
  fileList.ShowChanges();
  return true;
}

// The output folder made where it is missing, and the base folder whose tree the outputs
// mirror; false when the run stops here.
bool PrepareOutputFolder(QVMainParts& parts, const std::vector<std::string>& selected) {
  ConversionOptions& options = parts.options;
  options.mirrorBaseFolder.clear();
  if (options.outputToSourceFolder) {
    options.outputFolder.clear();
    return true;
  }
  if (options.outputFolder.empty()) {
    ReportConversionFailure(parts.window.Window(), "Invalid output folder",
                            "No output folder was given.");
    return false;
  }
  options.outputFolder = ResolveRelativePath(GetPicturesFolder(), options.outputFolder);
  if (!EnsureOutputFolder(parts.window.Window(), options.outputFolder)) return false;
  if (!options.copyFolderStructure) return true;
  if (parts.window.ContentView() && !parts.window.Unattended()) {
    QVMirrorBaseFolderDlg dialog;
    dialog.outputFolder = options.outputFolder;
    std::string base;
    if (!RunMirrorBaseFolderDialog(dialog, &parts.window.Window(), base)) return false;
    options.mirrorBaseFolder = base;
  } else {
    // Nobody to ask: the tree below the selection's common folder is rebuilt.
    options.mirrorBaseFolder = CommonFolder(selected);
  }
  return true;
}

// The files the batch takes: those whose folder takes no file, or that cannot fit, are left
// out and their rows say why.
std::vector<std::string> LeaveOutUnfitFiles(QVMainParts& parts,
                                            const std::vector<std::string>& selected,
                                            const std::vector<size_t>& selectedRows) {
  QVFileList& fileList = parts.files;
  const ConversionOptions& options = parts.options;
  std::vector<std::string> files;
  // Each output folder once a run: whether it takes files, and its disk's free space, which
  // nothing written yet changes.
  struct Folder {
    std::string path;
    int32_t writeStatus;  // ProbeFolderWrite's answer
    uint64_t available;
  };
  std::vector<Folder> probed;
  const uint64_t warningLimit = SpaceWarningThreshold();
  parts.run.ClearRefusedFolders();
  auto leaveOut = [&](size_t row, int32_t status) { SetRowStatus(fileList, row, status); };
  for (size_t k = 0; k < selected.size(); ++k) {
    const std::string& path = selected[k];
    struct stat st;
    const uint64_t size = stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    const std::string folder = options.outputToSourceFolder ? GetPathFolder(path) : options.outputFolder;
    auto known = std::find_if(probed.begin(), probed.end(),
                              [&](const Folder& f) { return f.path == folder; });
    if (known == probed.end()) {
      known = probed.insert(probed.end(), {folder, ProbeFolderWrite(folder, 0),
                                           GetFreeDiskSpace(ExistingFolderOf(folder))});
    }
    if (known->writeStatus == kFileStatusFolderNotWritable) {
      leaveOut(selectedRows[k], kFileStatusFolderNotWritable);
      continue;
    }
    // Only a file short of room goes to the check that may ask.
    if (!LeavesRoom(size, known->available, warningLimit) &&
        !QVConversionCommands::EnsureDiskSpace(parts, size, folder, options.outputToSourceFolder)) {
      leaveOut(selectedRows[k], kFileStatusNoDiskSpace);
      continue;
    }
    files.push_back(path);
  }
  return files;
}

// Pages drawn to pixels ask a PDF for the right to print them (at high quality above 150 dpi): a
// file whose password opens it without that right is asked for the owner password, once the
// resolution is chosen.
void AskPdfDrawingRights(QVMainParts& parts, const std::vector<std::string>& files) {
  const ConversionOptions& options = parts.options;
  if (LImageCodec(options.outputFormat.output.FormatId()).Holds(kFormatHoldsDrawing)) return;
  const double dpi = options.vectorConversion == VectorConversionByDpi ? options.dpi : 72;
  const uint32_t access = PdfRenderAccess(dpi, dpi);
  for (const std::string& path : files) {
    if (LImageCodec(DetectSourceFormatId(path)).Holds(kFormatHoldsPdfDrawing))
      QVConversionCommands::EnsurePdfPassword(parts, path, access);
  }
}

// Vector input asks for its resolution and transparent input for its background where the
// output needs them, and an encrypted PDF for its password; false when the options were
// cancelled. The first vector file ever converted starts at 300 dpi.
bool AskInputOptions(QVMainParts& parts, const std::vector<std::string>& files) {
  ConversionOptions& options = parts.options;
  const bool outVector =
      LImageCodec(options.outputFormat.output.FormatId()).Holds(kFormatHoldsDrawing);
  const bool needDpi = !outVector && options.promptDpi;
  const bool needBackground = !OutputKeepsAlpha(options.outputFormat) && options.promptBackground;
  bool anyVector = false, anyTransparent = false;
  for (const std::string& path : files) {
    const int32_t id = DetectSourceFormatId(path);
    anyVector |= needDpi && LImageCodec(id).Holds(kFormatHoldsDrawing);
    anyTransparent |= needBackground && LImageCodec(id).Holds(kFormatHoldsAlpha);
    QVConversionCommands::EnsurePdfPassword(parts, path);
  }
  if (!anyVector && !anyTransparent) {
    AskPdfDrawingRights(parts, files);
    return true;
  }
  if (anyVector && ReadSetting(OptionsKeys::kFirstDpi)) {
    options.dpi = 300;
    // A run whose options are its own leaves the next run the same start, as a fresh home would.
    if (!options.forOneRun) WriteSetting(OptionsKeys::kFirstDpi, false);
  }
  // A command line that quits afterwards converts with the options as they stand.
  AKView* parent = parts.window.ContentView();
  if (parent && !parts.window.Unattended() &&
      !ShowOptionsDialog(parent, &options, false, anyVector, anyTransparent, false, false, false))
    return false;
  AskPdfDrawingRights(parts, files);
  return true;
}

// What the output's options settle to before the workers copy them.
void SettleOutputOptions(ConversionOptions& options) {
  // The PDF encoder's own members, which a run of another output must not store.
  // PDF's own encoder members: no property of the format.
  if (options.outputFormat.output.FormatId() == kImageCodecPDF) {
    options.encodeSettings.pdf.resolutionX = 300.0;
    options.encodeSettings.pdf.resolutionY = 300.0;
  }
  // Renaming the existing file is offered only where the flag allows it.
  if (options.overwrite == 3 && !IsFeatureOn(Features::kOverwriteWithNewName)) {
    options.overwrite = 2;
    options.Save();
  }
}

// The batch itself, behind the progress window; the job holds its counts and outputs.
std::unique_ptr<QVConversionJob> RunBatch(QVMainParts& parts, std::vector<std::string>& files) {
  ConversionOptions& options = parts.options;
  // Short of memory: the preview's threads stop and its pictures go before the batch starts.
  QVPreviewController& preview = parts.preview;
  if (preview.Pane() && ShouldReleasePreviewMemory(GetAvailableMemory(), GetUsableMemory())) preview.Reset();
  AKView* parent = parts.window.ContentView();
  // A command line that quits by itself has nobody to answer: the stored choices apply.
  QVConversionPrompts* prompts =
      parent && !parts.window.Unattended() ? &GetWindowConversionPrompts() : nullptr;
  // The workers read the options as they were at Convert: the window's own go on changing
  // while they run (the preview stores a selected file's effects and password).
  ConversionOptions runOptions(options);
  // The rerun of the rows the user allowed keeps their larger outputs for that run alone: the
  // stored rule is never turned off for it, so that nothing but "Always" changes it.
  if (parts.run.InRerun()) {
    runOptions.largerOutputRule = 0;
  } else {
    bool prompted = false;
    runOptions.largerOutputRule = runOptions.RefusesLargerOutput(&prompted) ? 1 : 0;
    parts.run.SetAsksAboutLargerOutputs(prompted && parts.window.HasNativeWindow() &&
                                        !parts.window.Unattended());
  }
  auto job = std::make_unique<QVConversionJob>(&files, &runOptions, nullptr, files.size() > 1 ? 16 : 1, prompts);
  job->notifyTarget = parts.run.StatusTarget();
  QVConvertTask task("Converting Image(s)", job.get());
  task.showAfterMs = ProgressShowDelayMs(parts.window.Window());
  task.Run(parent);
  // Statuses posted by the last workers arrive before the outcome reads the rows.
  LRunLoop::RunPending();
  job->notifyTarget = nullptr;
  // What the run's questions chose is the window's from now on.
  options.multiFrame = runOptions.multiFrame;
  return job;
}

// The batch's results: joined to the run that asked when this one converts again what that
// one asked about, else the larger outputs asked about and the outcome shown.
void ReportBatch(QVMainParts& parts, QVConversionJob& job, size_t fileCount, bool compressMode) {
  QVFileList& fileList = parts.files;
  QVConversionRun& run = parts.run;
  std::vector<std::string> outputs = job.GetOutputFiles();
  if (run.InRerun()) {
    // The run that asked reports both.
    run.AddRerunResult(job.convertedCount, job.convertedOutputs, outputs);
    return;
  }
  run.SetLastOutputFolder(parts.options.outputFolder);
  if (run.AsksAboutLargerOutputs() && job.failedCount != 0) {
    std::vector<size_t> larger;
    for (size_t i = 0; i < fileList.Rows().size(); ++i) {
      if (fileList.Rows()[i].selected && fileList.Rows()[i].statusCode == kFileStatusOutputLarger) larger.push_back(i);
    }
    if (!larger.empty()) PromptLargerOutputs(parts, larger);
  }
  outputs.insert(outputs.end(), run.RerunOutputFiles().begin(), run.RerunOutputFiles().end());
  QVOutcomeCommands::ShowOutcome(parts, job.convertedCount, job.convertedOutputs, outputs,
                                 fileCount, compressMode);
  fileList.ShowChanges();
}

}  // namespace

bool QVConversionCommands::Run(QVMainParts& parts, bool compressMode) {
  std::vector<std::string> selected;
  std::vector<size_t> selectedRows;
  if (!ChooseRunRows(parts, &selected, &selectedRows)) return false;
  if (RefuseUnwrittenOutput(parts, selectedRows)) return false;
  if (!PrepareOutputFolder(parts, selected)) return false;
  std::vector<std::string> files = LeaveOutUnfitFiles(parts, selected, selectedRows);
  if (!AskInputOptions(parts, files)) return false;
  QVConversionRun& run = parts.run;
  bool svgAsked = false;
  if (LImageCodec(parts.options.outputFormat.output.FormatId()).GetOptionsWindow() ==
          LFormatOptionsWindow::kSvg &&
      !run.SvgOptionsChosen() && !PromptSvgOutputOptions(parts, &svgAsked))
    return false;
  // The mode just chosen in the SVG options applies to this run's SVG files.
  QVVectorizeRunScope traced(svgAsked);
  SettleOutputOptions(parts.options);
  run.BeginBatch();
  if (files.empty()) {
    // Every file was left out: the rows say why, and so does the outcome.
    if (!run.InRerun() && selected.size() > 0)
      QVOutcomeCommands::ShowNothingConverted(parts, selected.size());
    parts.files.ShowChanges();
    return false;
  }
  const std::unique_ptr<QVConversionJob> job = RunBatch(parts, files);
  ReportBatch(parts, *job, files.size(), compressMode);
  return true;
}

void QVConversionCommands::ShowFileStatus(QVMainParts& parts, const FileStatusRecord& record) {
  QVFileList& fileList = parts.files;
  QVConversionRun& run = parts.run;
  const char* text = nullptr;
  int32_t image = 0;
  if (GetFileStatusRow(record.status, &text, &image)) {
    // A larger output that the user is asked about is not failed before the answer.
    const bool waits =
        record.status == kFileStatusOutputLarger && !run.InRerun() && run.AsksAboutLargerOutputs();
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
  if (record.status == kFileStatusOutsideBaseFolder && parts.window.HasNativeWindow() &&
      !parts.window.Unattended()) {
    char detail[600];
    std::snprintf(detail, sizeof detail,
                  "The file %s could not be converted because its path is not found within the "
                  "base folder you specified.",
                  record.sourcePath);
    LMessageBox box(parts.window.ContentView(), detail, "Mismatching file path found.");
    box.DoModal();
  }
  run.NoteStatus(record);
}

namespace {

// The larger-output question converts the rows it was allowed again; that run's results join
// the run that asked.
void PromptLargerOutputs(QVMainParts& parts, const std::vector<size_t>& rowIndexes) {
  QVFileList& fileList = parts.files;
  AKView* parent = parts.window.ContentView();
  // Nobody could answer: the rows keep saying why they were not converted.
  if (!parts.run.AsksAboutLargerOutputs()) return;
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
  // The whole run's rows are selected again afterwards, so that its outcome sees them all.
  std::vector<size_t> runRows;
  for (size_t i = 0; i < fileList.Rows().size(); ++i) {
    if (fileList.Rows()[i].selected) runRows.push_back(i);
  }
  fileList.SelectAll(false);
  for (size_t row : chosen) fileList.SetSelected(row, true);
  parts.run.BeginRerun();
  QVConversionCommands::Run(parts, false);
  parts.run.EndRerun();
  for (size_t row : runRows) fileList.SetSelected(row, true);
}

}  // namespace
