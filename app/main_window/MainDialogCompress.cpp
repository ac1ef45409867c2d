// The main window's Compress command (the output format's compression window over a picture of
// the selection) and its Vectorize commands (the SVG options, then a conversion that traces).
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVOutcomeCommands.h"
#include "app/settings/QVGifOutputOptionsDlg.h"
#include "app/settings/QVSettingsDispatch.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "app/settings/QVSvgTracingEncoder.h"
#include "app/tools/QVCompressTools.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "gui/cocoa/LCocoaViews.h"
#include "image/model/LImageBuffer.h"

namespace {

// An empty list gives false, so no selection never counts as PDF. The type comes from the file
// name through the codec lookup, and the first path that is not a PDF ends the loop.
bool AllPdf(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  for (const std::string& p : paths) {
    LImageCodec codec;
    if (!codec.SetFromFileName(p.c_str()) || codec.Get() != kImageCodecPDF) return false;
  }
  return true;
}

}  // namespace

// Loads the first selected file, with its effects, without showing progress. With no selection the
// buffer stays as the caller passed it; a failed load clears it, so a half-filled picture never
// reaches a dialog.
void MainDialog::LoadSelectedPreviewImage(LImageBuffer& image) {
  const std::vector<std::string> paths = fileList.SelectedPaths();
  if (paths.empty()) return;
  LDefaultProgressHandler silent;
  if (!LoadListedImage(silent, paths.front(), image)) image.Clear();
}

void MainDialog::CompressCommand(bool convertAfter, bool fromMenu) {
  // Without a conversion to follow, an empty selection is accepted: the options can still be
  // edited, over an empty preview.
  if (fileList.SelectedCount() == 0 && convertAfter) {
    infoBar.ShowMessage("Select a file to compress", nullptr, 0, nullptr, 0, nullptr, 0, kCommandCloseInfoBar, 0);
    return;
  }
  // This comes before the output format is checked, so a selection of PDFs skips both that check
  // and the preview.
  if (compressButtonOn && !fromMenu && AllPdf(fileList.SelectedPaths())) {
    CompressPdfFiles();
    return;
  }
  const int32_t chosen = output.SelectedFormat().value_or(options.outputFormat.outputIndex);
  if (!CompressAcceptsOutput(chosen, convertAfter, IsSVarCodeOn("Josi"))) {
    output.ShowFormatTip(
        "Selected output format does not support compression. Please select [jpg, bmp...] to "
        "compress file.");
    return;
  }
  LImageBuffer preview;
  LoadSelectedPreviewImage(preview);
  AKView* parent = LWindow::view;
  bool accepted = false;
  if (chosen == kImageCodecGIF) {
    QVGifOutputOptionsDlg dialog(&options.multiFrame.gif);
    accepted = dialog.Run(parent) != 0;
  } else if (chosen == kImageCodecSVG) {
    QVSvgOutputOptionsDlg dialog(&preview, false);
    accepted = dialog.Run(parent) != 0;
  } else if (chosen == kImageCodecJPG || chosen == kImageCodecJPEG) {
    // A JPEG compression never asks for a background; the quality is kept whatever the answer.
    const bool promptBackground = options.promptBackground;
    // The stored quality is loaded first so that the dialog starts from it.
    options.encodeSettings.jpeg.quality = ReadSetting(ImageEncodeKeys::kJpegQuality);
    // RunConversion reads this flag to decide whether to ask for a background, so it must stay
    // false until StartConversion returns. It is put back before Save, which would otherwise store
    // the temporary value.
    options.promptBackground = false;
    accepted = ShowCompressDialog(parent, chosen, &preview, &options.encodeSettings, convertAfter);
    if (accepted && convertAfter) StartConversion(true);
    options.promptBackground = promptBackground;
    WriteSetting(ImageEncodeKeys::kJpegQuality, options.encodeSettings.jpeg.quality);
    options.Save();
    return;
  } else {
    // The PNM family shares one record: PBM and PGM write their own type.
    if (chosen == kImageCodecPBM) options.encodeSettings.pnm.type = 3;
    if (chosen == kImageCodecPGM) options.encodeSettings.pnm.type = 4;
    accepted = ShowCompressDialog(parent, chosen, &preview, &options.encodeSettings, convertAfter);
  }
  if (accepted) options.Save();
  const int followUp = CompressFollowUp(chosen);
  // A negative follow-up saves the options without converting; 1 converts in compress mode, and 0
  // or anything above 1 converts normally.
  if (accepted && convertAfter && followUp >= 0) StartConversion(followUp == 1);
}

void MainDialog::VectorizeCommand() {
  if (fileList.SelectedCount() == 0 || run.Running()) return;
  LImageBuffer preview;
  // With several files selected the dialog gets an empty preview.
  if (fileList.SelectedCount() == 1) LoadSelectedPreviewImage(preview);
  QVSvgOutputOptionsDlg dialog(&preview, true);
  if (dialog.Run(LWindow::view) == 0) return;
  preview.Clear();
  ApplyOutputFormat(kImageCodecSVG);
  // The options were just chosen: the conversion does not ask for them again.
  run.SetSvgOptionsChosen(true);
  {
    // StartConversion returns only when its batch has ended, so this scope spans the whole run.
    QVVectorizeRunScope traced(true);
    StartConversion(false);
  }
  // Reset so that a later SVG conversion can ask for its options again.
  run.SetSvgOptionsChosen(false);
}
