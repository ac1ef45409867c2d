/*
 * Lets the user put image files in order, preview one at a time and choose the single document
 * they are combined into. The window opens with an empty list; a timer then reads the files into
 * rows under a progress window and fills the list. Each list row carries its index into rows, so
 * moving it leaves rows untouched, and both the preview and the final order are looked up through
 * that index. Selection changes reach the preview through a second timer, with refreshPending
 * marking that it is set. OK settles the path, checks the disk space and then sets outputPath and
 * result.
 */
#include "app/dialogs/QVCombineImagesDlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "app/preview/QVOutputWindow.h"
#include "app/settings/QVOutputFormats.h"
#include "app/settings/QVPdfCompressDlg.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "codecs/LImageCodec.h"
#include "conversion/combine/CombineJob.h"
#include "conversion/combine/CombinePageSource.h"
#include "conversion/job/FileListSupport.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LControlFlags.h"
#include "gui/layout/LMovedControlCell.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "options/ConversionOptions.h"

namespace {

int R(double v) { return int(std::floor(v + 0.5)); }

// Fills the rows of the combine list on the progress window's thread.
class QVInitImageListTask : public LProgressDialog {
 public:
  explicit QVInitImageListTask(QVCombineImagesDlg* dialog)
      : LProgressDialog("Initialize image list"), owner(dialog) {}
  bool DoWork() override {
    result = AddImageFilesToList(*this, owner->files, *owner->options, owner->rows);
    return result == 0;
  }
  // Starts as a failure, so that a run which ends before DoWork has stored anything closes the
  // dialog instead of showing an empty list.
  int result = 2;
  QVCombineImagesDlg* owner;
};

uint64_t FileBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

std::string WithoutDot(std::string ext) {
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ext;
}

// "PDF", "TIFF", "DOCX"...: the names the output-format box gives them.
std::string CombineFormatName(const QVImageCodec& format) {
  return OutputFormatName(format.output);
}

}  // namespace

// Builds the filter as pairs of caption and pattern, each ended by a NUL, with one more NUL after
// the last pair. The name PDF with the extension pdf adds "PDF document (*.pdf)", NUL, "*.pdf",
// NUL. The NULs go in through push_back because appending a literal stops at its first NUL.
QVCombineSaveTypes CombineSaveTypes(const QVImageCodec& batchFormat) {
  QVCombineSaveTypes types;
  for (const QVImageCodec& format : CombineOutputFormats()) {
    const std::string ext = WithoutDot(OutputIconCaption(format.output));
    // Skipping before anything is added keeps filter groups and extensions in step, which
    // CombineOutputPath relies on when it turns a group number into an extension.
    if (ext.empty()) continue;
    types.filter += CombineFormatName(format) + " document (*." + ext + ")";
    types.filter.push_back('\0');
    types.filter += "*." + ext;
    types.filter.push_back('\0');
    types.extensions.push_back(ext);
    if (format.output == batchFormat.output) types.extension = ext;
  }
  types.filter.push_back('\0');
  // A batch format that is no combined document, such as JPEG, matches nothing above, so the first
  // format offered is proposed.
  if (types.extension.empty() && !types.extensions.empty())
    types.extension = types.extensions.front();
  return types;
}

std::string CombineFormatsLine() {
  std::string names;
  const std::vector<QVImageCodec> formats = CombineOutputFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) names += i + 1 == formats.size() ? " or " : ", ";
    names += CombineFormatName(formats[i]);
  }
  return "Saved as one document: " + names + ", chosen as you save.";
}

// A name that already stands for a document a combine writes wins over the chosen group. Otherwise
// the extension is appended, not replaced: with pdf and tif on offer, group 2 turns "scan" into
// "scan.tif". Group 0, or one past the list, leaves the path unchanged.
std::string CombineOutputPath(const std::string& path, const QVCombineSaveTypes& types, int group) {
  if (CanCombineInto(GetCombineOutputCodec(path.c_str()))) return path;
  if (group < 1 || group > int(types.extensions.size())) return path;
  return path + "." + types.extensions[size_t(group - 1)];
}

QVCombineImagesDlg::QVCombineImagesDlg(std::vector<std::string> list, ConversionOptions* o)
    : files(std::move(list)), options(o) {
  placementName = WindowPlacementKeys::kCombineImagesName;
}

QVCombineImagesDlg::~QVCombineImagesDlg() = default;

bool QVCombineImagesDlg::Run(LWindow* parent) {
  return DoModalResizable(parent ? static_cast<AKView*>(parent->view) : nullptr,
                          WindowPlacementKeys::kCombineImagesName, 86, 40, 86, 30);
}

void QVCombineImagesDlg::OnInitDialog() {
  SetTitle("Combine");
  LStaticTextFlags hint;
  hint.verticalAlign = 1;
  CreateStaticTextWithFlags(
      kHintId,
      IsFeatureOn(Features::kDragToReorderHint)
          ? "Reorder your files using click and drag or the arrow keys in the middle."
          : "Reorder your files with the arrow buttons.",
      hint);
  CreateStaticTextWithFlags(kFormatsId, CombineFormatsLine().c_str(), hint);
  CreateListView(kListId);
  SetScrollViewFramed(kListId, true);
  // Column widths are points: the characters the columns are meant to hold.
  const auto chars = [this](int n) { return std::to_string(R(n * charWidthPoints)); };
  InitListView(kListId, ("Image," + chars(16) + ";Format," + chars(8) + ";Folder," + chars(32) +
                         ";Page count," + chars(10)).c_str());
  SetListViewSelectionChangeCommand(kListId, kSelectionCommand);
  CreatePushButton(kUpId, "\xE2\x96\xB2");
  SetButtonThemeIcon(kUpId, "go-up-symbolic");
  SetControlToolTip(kUpId, "Move up", nullptr, 0);
  CreatePushButton(kDownId, "\xE2\x96\xBC");
  SetButtonThemeIcon(kDownId, "go-down-symbolic");
  SetControlToolTip(kDownId, "Move down", nullptr, 0);
  CreatePaintControl(kPreviewId);
  preview.Attach(this, kPreviewId);
  // The button needs the feature switched on, a batch codec that uses the PDF settings window and
  // an output Kind of zero. The answer is kept because OnSize lays out the button row by it.
  pdfSettings =
      IsFeatureOn(Features::kPdfCombineSettings) &&
      LImageCodec(options->outputFormat.codec).GetSettingsWindow() == LFormatSettingsWindow::kPdf &&
      !options->outputFormat.output.Kind();
  if (pdfSettings) CreatePushButton(kPdfSettingsId, "PDF Settings...");
  CreateOKCancelButtonsWithText("Combine...");
  // Filling the list waits for the timer because it runs a progress window over this one, which
  // has to be set up first.
  SetTimer(kInitTimer, 0);
  UpdateControls();
}

void QVCombineImagesDlg::OnDestroy() {
  KillAllTimers();
  if (preview.status == PreviewPane::kLoading) preview.ResetPreview(true);
  ShutdownListView(kListId);
  LResizableDialog::OnDestroy();
}

void QVCombineImagesDlg::FillList() {
  BeginListViewUpdate(kListId);
  DeleteAllListViewRows(kListId);
  for (size_t i = 0; i < rows.size(); ++i) {
    // The row data is the index into rows. Once the user has moved rows, the row number no longer
    // tells which file it is.
    const int row = AddListViewRow(kListId, rows[i].name.c_str(), -1, int64_t(i));
    SetListViewItemText(kListId, row, 1, rows[i].format.c_str());
    SetListViewItemText(kListId, row, 2, rows[i].folder.c_str());
    // A file the reader refused has no pages to tell; the run names why it is left out.
    SetListViewItemText(kListId, row, 3,
                        rows[i].pages ? std::to_string(rows[i].pages).c_str() : "-");
  }
  EndListViewUpdate(kListId);
}

void QVCombineImagesDlg::OnTimer(int32_t id) {
  KillTimer(id);
  if (id == kInitTimer) {
    QVInitImageListTask task(this);
    task.Run(view);
    if (task.result != 0) {
      EndDialog(kCommandCancel);
      return;
    }
    FillList();
    initialised = true;
    UpdateControls();
  } else if (id == kPreviewTimer) {
    // Cleared before the call, since ShowSelection may have to set the flag and the timer again;
    // clearing it afterwards would lose that.
    refreshPending = false;
    ShowSelection();
  }
}

// Shows the file when exactly one row is selected and clears the pane otherwise. When ShowFile
// returns false with status kNothing, the pane is reset and the row deselected; with another
// status the current selection is tried again on the preview timer.
void QVCombineImagesDlg::ShowSelection() {
  KillTimer(kPreviewTimer);
  if (GetListViewSelectedCount(kListId) != 1) {
    preview.ResetPreview(true);
    return;
  }
  const int row = GetListViewFirstSelectedRow(kListId);
  const int64_t index = GetListViewRowData(kListId, row);
  if (index < 0 || index >= int64_t(rows.size())) return;
  const std::string& path = rows[size_t(index)].path;
  if (preview.ShowFile(path, FormatCombineFileSize(FileBytes(path)))) return;
  if (preview.status == PreviewPane::kNothing) {
    preview.ResetPreview(true);
    DeselectAllListViewRows(kListId);
  } else if (!refreshPending) {
    refreshPending = true;
    SetTimer(kPreviewTimer, 31);
  }
}

// Moves that would leave the list are ignored: from row 0 an offset of -1 gives target -1, and in
// a list of 5 an offset of 1 from row 4 gives 5.
void QVCombineImagesDlg::MoveSelected(int offset) {
  const int row = GetListViewFirstSelectedRow(kListId);
  const int target = row + offset;
  if (row < 0 || target < 0 || target >= GetListViewRowCount(kListId)) return;
  MoveListViewRow(kListId, row, target);
  UpdateControls();
}

void QVCombineImagesDlg::OnCommand(int command, int extra) {
  switch (command) {
    case kPdfSettingsId: {
      // The PDF page settings of the combined document, without a preview picture.
      QVPdfCompressDlg settings(nullptr, &options->encodeSettings, false);
      settings.Run(LWindow::view);
      return;
    }
    case kUpId: return MoveSelected(-1);
    case kDownId: return MoveSelected(1);
    case kSelectionCommand:
      // Several changes in quick succession lead to one refresh. The timer reads whatever is
      // selected when it fires, so the row need not be remembered here.
      if (!refreshPending) {
        refreshPending = true;
        SetTimer(kPreviewTimer, 31);
      }
      UpdateControls();
      return;
    default: return LResizableDialog::OnCommand(command, extra);
  }
}

void QVCombineImagesDlg::UpdateControls() {
  bool up = false, down = false;
  GetMoveButtonStates(GetListViewSelectedCount(kListId), GetListViewFirstSelectedRow(kListId),
                      GetListViewRowCount(kListId), &up, &down);
  EnableControl(kUpId, up);
  EnableControl(kDownId, down);
}

bool QVCombineImagesDlg::OnOK() {
  if (preview.status == PreviewPane::kLoading) preview.ResetPreview(true);
  const int count = GetListViewRowCount(kListId);
  if (count == 0) return false;
  // The document's type is chosen here, whatever the batch's format: a JPEG batch combines too.
  const QVCombineSaveTypes types = CombineSaveTypes(options->outputFormat);
  std::string folder = options->outputFolder.empty() ? GetPicturesFolder() : options->outputFolder;
  std::vector<std::string> ordered;
  for (int r = 0; r < count; ++r) {
    const int64_t index = GetListViewRowData(kListId, r);
    if (index >= 0 && index < int64_t(rows.size())) ordered.push_back(rows[size_t(index)].path);
  }
  // The total size of the sources serves as the estimate for the document, whose real size is not
  // known before the run.
  const uint64_t needed = SumExistingFileSizes(ordered);
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string path;
    // Stays 0 when chooseOutput answers, and CombineOutputPath then adds no extension to the path.
    int group = 0;
    const bool chosen =
        chooseOutput ? chooseOutput(path, folder)
                     : BrowseForSaveFile(view, path, "Combine Images As", folder,
                                         types.filter.c_str(), types.extension.c_str(), &group);
    if (!chosen || path.empty()) return false;
    path = CombineOutputPath(path, types, group);
    if (HasRoomForOutput(needed, path)) {
      // Both results are set only here, so a cancelled dialog leaves them as they were.
      outputPath = path;
      result = ordered;
      return true;
    }
    LMessageBox box(view, "Remaining disk space is not enough for the combined file.", "Cannot save file");
    box.style = 0;
    CopyMessageBoxText(box.button1, "Choose Another Location");
    CopyMessageBoxText(box.button2, "Cancel");
    if (box.DoModal() != 1) return false;
  }
  LMessageBox box(view, "You have reached the limit for browsing the file directory.", "Cannot save file");
  box.DoModal();
  return false;
}

// Laid out again at every size: the list and the preview share the room the window's size leaves
// them.
void QVCombineImagesDlg::OnSize(int x, int y, int w, int h) {
  if (!FindControl(kListId)) return;
  const float cw = charWidthPixels, ch = charHeightPixels;
  // Distances follow the font: with characters 8 wide and 16 high, margin is 10, gap is 9 (from
  // 9.44) and row is 20 (from 19.68).
  const int margin = R(1.25 * cw), gap = R(0.59 * ch), row = R(1.23 * ch);
  const int buttons = GetButtonAreaHeight();
  const int top = y + gap, inner = w - 2 * margin;
  const int bodyTop = top + 2 * row + gap, bodyH = std::max(0, h - bodyTop - buttons - gap);
  // With inner 1000 and cw 8, the list takes 550, the arrow column 28 and the two gaps 6 each,
  // which leaves 410 for the preview.
  const int listW = inner * 55 / 100, arrowW = R(3.5 * cw), beside = R(0.75 * cw);
  // The arrows are spaced by whole halves of gap to stand evenly about the middle: with bodyH 300,
  // buttonH 24 and gap 9, the upper one covers 122 to 146 and the lower one 154 to 178.
  const int buttonH = GetStandardButtonHeight();
  const int previewW = std::max(0, inner - listW - 2 * beside - arrowW);
  auto at = [this](int id) { return MovedControlCell(this, id); };
  const auto kTop = LControlTable::Align::kTop;
  LControlTable table;
  table.Row().Control(inner, row, at(kHintId), kTop);
  table.Row().Control(inner, row, at(kFormatsId), kTop);
  table.Space(gap);
  // The arrows stand one over the other about the middle of the list's height.
  table.Row()
      .Control(listW, bodyH, at(kListId), kTop)
      .Gap(beside)
      .Stack()
      .Space(std::max(0, bodyH / 2 - buttonH - gap / 2))
      .Row()
      .Control(arrowW, buttonH, at(kUpId), kTop)
      .Space(2 * (gap / 2))
      .Row()
      .Control(arrowW, buttonH, at(kDownId), kTop)
      .EndStack()
      .Gap(beside)
      .Control(previewW, bodyH, at(kPreviewId), kTop);
  table.Place(x + margin, top);
  // Comes after Place, because the pane takes its size from the control that Place has just laid
  // out.
  preview.UpdateSizeFromView();
  if (pdfSettings) LayoutStandardButtonsWithExtra(kPdfSettingsId, 0, 0, w, h);
  else LayoutStandardButtons(0, 0, w, h);
}
