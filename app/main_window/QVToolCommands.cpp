/*
 * Runs the main window's tools on the files selected in its list: compressing, tracing to SVG,
 * viewing and combining. A command table ties ids to handlers, which read the selection and, where
 * options are needed, ask for them in a window and stop short of the work if the user declines.
 * The work goes to a compress tool, to the combine job, or to QVConversionCommands::Start, which
 * runs with the shared ConversionOptions edited just before. Outcomes of the compress tools and of
 * Combine are told in the info bar, after SetLastOutput has recorded what its open buttons are
 * offered for.
 */
#include "app/main_window/QVToolCommands.h"

#include "app/dialogs/QVCombineImagesDlg.h"
#include "app/dialogs/QVCustomResolutionDialog.h"
#include "app/dialogs/QVMirrorBaseFolderDlg.h"
#include "app/dialogs/QVPdfCompressionSettingsDlg.h"
#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/QVConversionCommands.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/main_window/QVConversionRun.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVInfoBarCommands.h"
#include "app/main_window/QVMainToolBar.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/main_window/QVMontage.h"
#include "app/main_window/QVOutputPanel.h"
#include "app/main_window/QVPreviewController.h"
#include "app/preview/QVImageViewer.h"
#include "app/settings/QVGifOutputOptionsDlg.h"
#include "app/settings/QVHtml5ResolutionDlg.h"
#include "app/settings/QVSettingsDispatch.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "app/shell/LInfoBar.h"
#include "app/shell/LMainWindow.h"
#include "app/shell/MainWindowCommands.h"
#include "app/tools/QVCompressTools.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "conversion/combine/CombineJob.h"
#include "conversion/job/FileStatus.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "pdf/document/LPDFSecurityHandler.h"
#include "vector/writers/QVSvgTracingEncoder.h"

namespace {

// Goes by SetFromFileName; when that fails, Get is not consulted and the answer is false whatever
// id was asked for.
bool IsFormat(const std::string& path, int32_t id) {
  LImageCodec codec;
  return codec.SetFromFileName(path.c_str()) && codec.Get() == id;
}

// An empty list answers false, so RunCompress with nothing selected goes on to the output format's
// window instead of Compress PDF. One other file is enough to refuse: a.pdf with b.png gives
// false.
bool AllPdf(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  for (const std::string& p : paths) {
    if (!IsFormat(p, kImageCodecPDF)) return false;
  }
  return true;
}

// The first selected file decoded for a window's preview (empty when none is selected).
void LoadSelectedPreviewImage(QVMainParts& parts, LImageBuffer& image) {
  const std::vector<std::string> paths = parts.files.SelectedPaths();
  if (paths.empty()) return;
  LDefaultProgressHandler silent;
  // A failed load leaves the image cleared, so the window that opens next has an empty preview, as
  // with no selection, and the command still goes on.
  if (!parts.files.LoadImage(silent, paths.front(), image)) image.Clear();
}

// Kinds other than kDone return from inside the switch, so what follows it runs for a success
// alone. viewCaption labels the button that opens the output, shown only when exactly one file was
// written.
void ShowToolOutcome(QVMainParts& parts, const QVCompressOutcome& o, const char* viewCaption) {
  switch (o.kind) {
    case QVCompressOutcome::kFailed: {
      const std::string text =
          o.reason.empty() ? std::string("Compression Failed.") : "Compression Failed. " + o.reason;
      parts.infoBar.ShowMessage(text.c_str(), nullptr, 0, nullptr, 0, nullptr, 0,
                                kCommandCloseInfoBar, 0);
      return;
    }
    case QVCompressOutcome::kCancelled:
      parts.infoBar.ShowMessage("Compression Cancelled", nullptr, 0, nullptr, 0, nullptr, 0,
                                kCommandCloseInfoBar, 0);
      return;
    case QVCompressOutcome::kSkipped:
      parts.infoBar.ShowMessage("No file compressed (Skipped)", nullptr, 0, nullptr, 0, nullptr, 0,
                                kCommandCloseInfoBar, 0);
      return;
    case QVCompressOutcome::kStopped:
      // Ends without a message and leaves the last output as it was.
      return;
    case QVCompressOutcome::kDone:
      break;
  }
  // Only a single output is recorded as a file. With three outputs in the folders /a and /b, the
  // file is recorded as empty and the folder as /a, the first one, which matches the message below
  // offering the folder alone.
  parts.run.SetLastOutput(o.count == 1 ? o.lastOutputFile : std::string(),
                          o.outputFolders.empty() ? std::string() : o.outputFolders.front());
  if (o.count == 1)
    parts.infoBar.ShowMessage("Compression Successful.", viewCaption, kCommandOpenOutputFile,
                              "Open Folder", kCommandOpenOutputFolder, nullptr, 0,
                              kCommandCloseInfoBar, 0);
  else
    parts.infoBar.ShowMessage("Compression Successful.", "Open Folder", kCommandOpenOutputFolder,
                              nullptr, 0, nullptr, 0, kCommandCloseInfoBar, 0);
}

// Answers Compress PDF's questions with the main window's boxes.
class QVMainCompressQuestions final : public QVCompressQuestions {
 public:
  // Keeps a reference to the parts and must not outlive them; CompressSelectedPdfs makes one on
  // its stack for a single call.
  explicit QVMainCompressQuestions(QVMainParts& owner) : owner(owner) {}
  bool AskOverwrite(bool* doForAll) override {
    LMessageBox box(owner.window.View(), "Overwrite it", "Compress PDFs");
    box.style = 0;
    CopyMessageBoxText(box.button1, "Overwrite");
    CopyMessageBoxText(box.button2, "Cancel");
    box.showSuppression = true;
    CopyMessageBoxText(box.suppressionTitle, "Do this for all");
    // A result of 1 counts as Overwrite and any other as a refusal. The suppression state is read
    // after the box has closed and handed back with either answer, so doForAll must not be null.
    const bool overwrite = box.DoModal() == 1;
    *doForAll = box.suppressionState;
    return overwrite;
  }
  // The check itself yields only yes or no; the password is then read from the file's effects in
  // the options, so that read has to follow the check. When the check fails, *password is left
  // untouched.
  bool EnsurePdfPassword(const std::string& path, std::string* password) override {
    // Compress takes PDFs by name only: the check reads an unprotected file once. The copy it
    // writes holds the attachments too, whose password a file may ask alone.
    if (!QVConversionCommands::EnsurePdfPassword(owner, path, kPDFAccessCopy)) return false;
    *password = owner.options.GetFileEffects(path.c_str()).password.CStr();
    return true;
  }
  QVMainParts& owner;
};

// Takes the selection as a whole or not at all: one file that is not a PDF, or an empty selection,
// ends in a tip on the file list with nothing compressed.
void CompressSelectedPdfs(QVMainParts& parts) {
  std::vector<std::string> pdfs;
  bool all = parts.files.SelectedCount() > 0;
  for (const std::string& p : parts.files.SelectedPaths()) {
    if (IsFormat(p, kImageCodecPDF)) pdfs.push_back(p);
    else all = false;
  }
  if (!all) {
    parts.window.ShowControlTip(kMainFileList, "Select a PDF file to use the Compress PDF feature");
    return;
  }
  // The dialog holds a pointer to the list, so the list must outlive it, and what it holds after
  // Run is what gets compressed.
  QVPdfCompressionSettingsDlg dialog(&pdfs, parts.options.outputFolder);
  if (!dialog.Run(&parts.window.Window())) return;
  QVMainCompressQuestions questions(parts);
  ShowToolOutcome(parts, CompressPdfFiles(pdfs, dialog.choices, questions), "View PDF");
}

// Unlike Compress PDF, this accepts a mixed selection: the SVGs are picked out and the other files
// passed over, with a tip only when no SVG is left.
void CompressSelectedSvgs(QVMainParts& parts) {
  ConversionOptions& options = parts.options;
  parts.preview.Reset();
  parts.infoBar.Hide();
  std::vector<std::string> svgs;
  for (const std::string& p : parts.files.SelectedPaths())
    if (IsFormat(p, kImageCodecSVG)) svgs.push_back(p);
  if (svgs.empty()) {
    parts.window.ShowControlTip(kMainFileList,
                                "Select an SVG file to use the Compress SVG feature");
    return;
  }
  // Cleared before the question, so that a base folder from an earlier run is not carried over
  // when the folder structure is not copied or the dialog is cancelled.
  options.mirrorBaseFolder.clear();
  if (options.copyFolderStructure) {
    QVMirrorBaseFolderDlg mirror;
    mirror.outputFolder = options.outputFolder;
    std::string base;
    if (!RunMirrorBaseFolderDialog(mirror, &parts.window.Window(), base)) return;
    options.mirrorBaseFolder = base;
  }
  // Writing to the source folders is passed on as an empty folder, and then there is no single
  // output folder to ensure, so the check below is skipped.
  const std::string folder = options.outputToSourceFolder ? std::string() : options.outputFolder;
  if (!folder.empty() && !EnsureOutputFolder(parts.window.Window(), folder)) return;
  ShowToolOutcome(parts, CompressSvgFiles(svgs, folder, options.overwrite), "Open SVG");
}

// A conversion to SVG right after its options were chosen: it does not ask for them again, and
// the mode chosen applies to its files.
void StartWithSvgOptionsChosen(QVMainParts& parts, bool compressMode) {
  // The flag and the trace scope cover the Start call alone. The inner block ends the scope first,
  // then the flag is cleared, so that a later conversion to SVG is not taken as having its options
  // chosen already.
  parts.run.SetSvgOptionsChosen(true);
  {
    QVVectorizeRunScope traced(true);
    QVConversionCommands::Start(parts, compressMode);
  }
  parts.run.SetSvgOptionsChosen(false);
}

// The "SVG Output Options" window in its Vectorize form, then a conversion to SVG that traces.
void Vectorize(QVMainParts& parts) {
  // The Vectorize button's table row has no enable test, so a conversion already running is turned
  // away here.
  if (parts.files.SelectedCount() == 0 || parts.run.Running()) return;
  LImageBuffer preview;
  // Only a lone file is decoded; for several the window gets an empty preview.
  if (parts.files.SelectedCount() == 1) LoadSelectedPreviewImage(parts, preview);
  QVSvgOutputOptionsDlg dialog(&preview, "Vectorize");
  if (dialog.Run(parts.window.View()) == 0) return;
  // Lets go of the decoded picture before the conversion starts instead of holding it until this
  // function returns.
  preview.Clear();
  // The format changes only once the window was accepted, so cancelling keeps the output panel's
  // choice. It has to be SVG before the conversion starts.
  parts.output.ApplyFormat(QVOutput::Format(kImageCodecSVG));
  StartWithSvgOptionsChosen(parts, false);
}

bool HasSvgSelected(const QVControlStateInput& in) { return in.selectionHasSvg; }
// The items that exist only with their feature.
bool AsciiArtItem(const QVControlStateInput& in) { return in.asciiArt; }
bool VectorizationItem(const QVControlStateInput& in) { return in.vectorization; }
bool ConvertToVectorItem(const QVControlStateInput& in) { return in.convertToVector; }

// Vectorize returns without a word on an empty selection, so the button shows its tip first.
void VectorizeButton(QVMainParts& parts, int command) {
  if (parts.files.SelectedCount() == 0)
    parts.toolBar.ShowBubbleTip(command, "Please select file(s) to use Vectorize", nullptr);
  else
    Vectorize(parts);
}

// Vectorize is reached from three rows: the button, through its own handler, and two menu items,
// each of which depends on a different feature through the test in its last column.
const QVMainCommand kToolCommands[] = {
    {kCmdPreview, kCmdPreview,
     [](QVMainParts& parts, int) { QVToolCommands::OpenImageViewer(parts); },
     QVEnabled::OneSelected, kPlaceMenu, nullptr},
    {kCmdCompressPdf, kCmdCompressPdf, [](QVMainParts& parts, int) { CompressSelectedPdfs(parts); },
     nullptr, 0, nullptr},
    {kCmdCompress, kCmdCompress,
     [](QVMainParts& parts, int) {
       // The wording feature decides convertAfter: on, accepting the window leads on to a
       // conversion; off, it only keeps the settings. With fromMenu false, a selection of PDFs may
       // go to Compress PDF.
       QVToolCommands::RunCompress(parts, IsFeatureOn(Features::kCompressionWording), false);
     },
     nullptr, 0, nullptr},
    {kCmdVectorizeButton, kCmdVectorizeButton, VectorizeButton, nullptr, 0, nullptr},
    {kCmdVectorize, kCmdVectorize, [](QVMainParts& parts, int) { Vectorize(parts); },
     QVEnabled::AnySelected, kPlaceMenu, ConvertToVectorItem},
    {kCmdVectorization, kCmdVectorization, [](QVMainParts& parts, int) { Vectorize(parts); },
     QVEnabled::AnySelected, kPlaceMenu, VectorizationItem},
    {kCmdCompressSvg, kCmdCompressSvg, [](QVMainParts& parts, int) { CompressSelectedSvgs(parts); },
     HasSvgSelected, kPlaceMenu, nullptr},
    {kCmdCombine, kCmdCombine, [](QVMainParts& parts, int) { QVToolCommands::RunCombine(parts); },
     nullptr, 0, nullptr},
    {kCmdAsciiArt, kCmdAsciiArt, nullptr, QVEnabled::AnySelected, kPlaceMenu, AsciiArtItem},
    {kCmdPhotoEditor, kCmdPhotoEditor, nullptr, QVEnabled::AnySelected, kPlaceToolbar, nullptr},
};

}  // namespace

const QVCommandFamily& QVToolCommands::Family() {
  static const QVCommandFamily family{"tools", kToolCommands};
  return family;
}

// Works down a chain: refuse an empty selection if a conversion is to follow, divert PDFs, check
// the output format, then open the window that suits it. The SVG and JPEG branches save, start and
// return by themselves; the other two share the ending, so a change there does not reach the first
// pair.
void QVToolCommands::RunCompress(QVMainParts& parts, bool convertAfter, bool fromMenu) {
  ConversionOptions& options = parts.options;
  if (parts.files.SelectedCount() == 0 && convertAfter) {
    parts.infoBar.ShowMessage("Select a file to compress", nullptr, 0, nullptr, 0, nullptr, 0,
                              kCommandCloseInfoBar, 0);
    return;
  }
  if (parts.toolBar.CompressOffered() && !fromMenu && AllPdf(parts.files.SelectedPaths())) {
    CompressSelectedPdfs(parts);
    return;
  }
  // The format selected in the output panel wins; the one in the options is used only when the
  // panel has none.
  const int32_t chosen =
      parts.output.SelectedFormat().value_or(options.outputFormat.output).FormatId();
  if (!CompressAcceptsOutput(chosen, convertAfter, IsFeatureOn(Features::kCompressAndReduceChoices))) {
    parts.output.ShowFormatTip(
        "Selected output format does not support compression. Please select [jpg, bmp...] to "
        "compress file.");
    return;
  }
  // Decoded only after the refusals above, so a refused command costs no decoding.
  LImageBuffer preview;
  LoadSelectedPreviewImage(parts, preview);
  AKView* parent = parts.window.View();
  bool accepted = false;
  const LImageCodec codec(chosen);
  if (codec.GetOptionsWindow() == LFormatOptionsWindow::kGifFrames) {
    QVGifOutputOptionsDlg dialog(options.multiFrame.For(chosen));
    accepted = dialog.Run(parent) != 0;
  } else if (codec.GetOptionsWindow() == LFormatOptionsWindow::kSvg) {
    QVSvgOutputOptionsDlg dialog(&preview, convertAfter ? "Compress" : "Save");
    accepted = dialog.Run(parent) != 0;
    if (accepted) options.Save();
    // A follow-up of 1 starts in compress mode and any other value as a plain conversion. Going
    // through the helper keeps Start from asking for the SVG options just chosen.
    if (accepted && convertAfter) StartWithSvgOptionsChosen(parts, CompressFollowUp(chosen) == 1);
    return;
  } else if (codec.IsJpeg()) {
    // A JPEG compression never asks for a background; the quality is kept whatever the answer,
    // in the one store of the record (the record holds the quality read at start).
    const bool promptBackground = options.promptBackground;
    options.promptBackground = false;
    accepted = ShowCompressDialog(parent, chosen, &preview, &options.encodeSettings, convertAfter);
    if (accepted && convertAfter) QVConversionCommands::Start(parts, true);
    // Put back before Save, so that the temporary false is not stored as the user's choice, and
    // after Start, which has to run without the question.
    options.promptBackground = promptBackground;
    options.Save();
    return;
  } else {
    ApplyFormatPnmType(chosen, &options.encodeSettings);
    accepted = ShowCompressDialog(parent, chosen, &preview, &options.encodeSettings, convertAfter);
  }
  if (accepted) options.Save();
  // A negative follow-up means no conversion, 1 compress mode and other values a plain conversion:
  // accepted with 0 calls Start with false, while accepted with -1 only saves the settings.
  const int followUp = CompressFollowUp(chosen);
  if (accepted && convertAfter && followUp >= 0) QVConversionCommands::Start(parts, followUp == 1);
}

void QVToolCommands::OpenImageViewer(QVMainParts& parts) {
  ConversionOptions& options = parts.options;
  QVFileList& fileList = parts.files;
  const std::vector<std::string> paths = fileList.SelectedPaths();
  if (paths.empty()) return;
  QVImageViewerWithEffects viewer(paths.front(), -1, options.GetFileEffects(paths.front().c_str()).password.CStr());
  // Points at the window's own options, not a copy, and is set before the viewer is shown.
  viewer.options = &options;
  viewer.Show(&parts.window.Window());
}

// The combine window settles the files and the output path, a progress window runs the job, and
// its result picks one report: success, the files left out, or a failed save.
void QVToolCommands::RunCombine(QVMainParts& parts) {
  ConversionOptions& options = parts.options;
  QVFileList& fileList = parts.files;
  const std::vector<std::string> paths = fileList.SelectedPaths();
  if (paths.empty()) return;
  QVCombineImagesDlg dialog(paths, &options);
  if (!dialog.Run(&parts.window.Window())) return;
  QVCombineJob job;
  job.notifyTarget = parts.run.StatusTarget();
  job.outputPath = dialog.outputPath;
  // As a batch's: the worker reads the options of the moment, not the window's changing ones.
  const ConversionOptions runOptions(options);
  // The job stores only a pointer, so the copy has to stay in this scope until the task has run.
  job.options = &runOptions;
  // Takes the files as the combine window returned them, not the original selection.
  job.files = dialog.result;
  // Runs the job behind the progress window and passes itself to it as the progress handler. A job
  // result of 0 is the only success.
  struct Task final : LProgressDialog {
    Task(const std::string& title, QVCombineJob& j) : LProgressDialog(title.c_str()), job(j) {}
    bool DoWork() override {
      result = RunCombineJob(job, *this);
      return result == 0;
    }
    QVCombineJob& job;
    // Starts as a failure, so a task whose work never ran is not reported as done.
    int result = 2;
  };
  // The progress window borrows its title: it lives here, as long as the window.
  const std::string title = "Combine Images into the file " + job.outputPath;
  Task task(title, job);
  // Paired with EndDocument, which must follow on success and failure alike, so nothing may return
  // between them.
  parts.window.BeginDocument(job.outputPath);
  task.Run(parts.window.View());
  parts.window.EndDocument(task.result == 0);
  if (task.result == 0) {
    parts.run.SetLastOutput(job.outputPath, GetPathFolder(job.outputPath));
    parts.infoBar.ShowMessage("Conversion completed successfully.", "Open File",
                              kCommandOpenOutputFile, "Open Folder", kCommandOpenOutputFolder,
                              nullptr, 0, kCommandCloseInfoBar, 0);
  } else if (const std::string leftOut = DescribeCombineLeftOut(job); !leftOut.empty()) {
    // Each file that could not be placed is named with why, as a batch names them; a document
    // written without them can still be opened.
    if (job.result == kFileStatusConverted) {
      // Recorded only when the document was written, since only then does the message offer to
      // open it.
      parts.run.SetLastOutput(job.outputPath, GetPathFolder(job.outputPath));
      parts.infoBar.ShowMessage(leftOut.c_str(), "Open File", kCommandOpenOutputFile, "Open Folder",
                                kCommandOpenOutputFolder, nullptr, 0, kCommandCloseInfoBar, 0);
    } else {
      parts.infoBar.ShowMessage(leftOut.c_str(), nullptr, 0, nullptr, 0, nullptr, 0,
                                kCommandCloseInfoBar, 0);
    }
  } else if (job.result == 9) {
    // Reached only when there are no left-out files to describe, so the two failure reports never
    // appear together.
    LMessageBox box(parts.window.View(),
                    ("Failed to save the output file " + job.outputPath).c_str(), "Combine Images");
    box.style = 2;
    box.DoModal();
  }
}
