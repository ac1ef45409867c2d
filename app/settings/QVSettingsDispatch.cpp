/*
 * Picks the settings window that an output format's codec record asks for and runs it on the
 * caller's record. The entries handle their own special cases first and hand the remaining formats
 * to ShowCompressDialog, with an empty picture where there is nothing to measure. A false result
 * means that the window was not accepted or that there was no record; a format with no window to
 * show gives true, so the caller can carry on.
 */
#include "app/settings/QVSettingsDispatch.h"

#include "app/settings/QVBmpSettingsDlg.h"
#include "app/settings/QVGifOutputOptionsDlg.h"
#include "app/settings/QVIconSettingsDlg.h"
#include "app/settings/QVPdfCompressDlg.h"
#include "app/settings/QVPngSettingsDlg.h"
#include "app/settings/QVPnmCompressDlg.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"

namespace {

using Window = LFormatSettingsWindow;

// The windows BMP, ICO, ICNS and PNM share between the settings and compression entries.
// handled is false for a format none of them serves.
bool RunIconOrBitmapWindow(AKView* parentView, int32_t formatId, LImageEncodeSettings* settings,
                           bool compressMode, bool* handled) {
  *handled = true;
  switch (LImageCodec(formatId).GetSettingsWindow()) {
    case Window::kBmp: {
      QVBmpSettingsDlg dialog(&settings->bmp, compressMode);
      return dialog.Run(parentView) != 0;
    }
    case Window::kIco: {
      QVIcoSettingsDlg dialog(&settings->ico, compressMode);
      return dialog.Run(parentView) != 0;
    }
    case Window::kIcns: {
      QVIcnsSettingsDlg dialog(&settings->icns);
      return dialog.Run(parentView) != 0;
    }
    default:
      *handled = false;
      // True, not false: ShowCompressDialog passes this on unchanged, and a format without a
      // window must not look like a cancelled one.
      return true;
  }
}

}  // namespace

void ApplyFormatPnmType(int32_t formatId, LImageEncodeSettings* settings) {
  const int32_t type = LImageCodec(formatId).GetPnmType();
  // A negative type means that the format prescribes none, and the type already in the record
  // stays.
  if (type >= 0) settings->pnm.type = type;
}

bool ShowCompressDialog(AKView* parentView, int32_t formatId, const LImageBuffer* image,
                        LImageEncodeSettings* settings, bool compressMode, int32_t outputWidth,
                        int32_t outputHeight) {
  if (!settings) return false;
  const Window window = LImageCodec(formatId).GetSettingsWindow();
  if (window == Window::kPdf) {
    QVPdfCompressDlg dialog(image, settings, compressMode);
    return dialog.Run(parentView) != 0;
  }
  // FindQualityFormat also accepts ids that share another format's options, which is why it is
  // asked instead of comparing the window kind here.
  if (const QVQualityFormat* format = FindQualityFormat(formatId)) {
    QVQualityCompressDlg dialog(*format, image, settings, compressMode);
    return dialog.Run(parentView) != 0;
  }
  if (window == Window::kPng) {
    QVPngSettingsDlg dialog(settings, true, image, compressMode);
    // The size has to be set before Run, which returns only when the window is finished.
    dialog.SetOutputSize(outputWidth, outputHeight);
    return dialog.Run(parentView) != 0;
  }
  if (window == Window::kPnm) {
    QVPnmCompressDlg dialog(formatId, settings, true, image, compressMode);
    return dialog.Run(parentView) != 0;
  }
  bool handled = false;
  // handled is not needed here, since this is the last choice and an unserved format returns true
  // anyway.
  return RunIconOrBitmapWindow(parentView, formatId, settings, compressMode, &handled);
}

bool ShowEncodeSettingsDialog(AKView* parentView, int32_t formatId, LImageEncodeSettings* settings) {
  if (!settings) return false;
  const Window window = LImageCodec(formatId).GetSettingsWindow();
  // PNG and PNM are taken out first because ShowCompressDialog would open the same windows with
  // their third or second flag set for compression.
  if (window == Window::kPng) {
    QVPngSettingsDlg dialog(settings, false, nullptr, false);
    return dialog.Run(parentView) != 0;
  }
  if (window == Window::kPnm) {
    QVPnmCompressDlg dialog(formatId, settings, false, nullptr, false);
    return dialog.Run(parentView) != 0;
  }
  bool handled = false;
  const bool result = RunIconOrBitmapWindow(parentView, formatId, settings, false, &handled);
  // The result alone cannot tell an accepted window from a format that was not served, so handled
  // decides whether to go on.
  if (handled) return result;
  const LImageBuffer none;
  // PDF and the quality formats are left. The empty picture keeps the projected size out of the
  // quality window.
  return ShowCompressDialog(parentView, formatId, &none, settings, false);
}

bool ShowFormatOptionsDialog(AKView* parentView, int32_t formatId, LImageEncodeSettings* settings,
                             QVImageMultiEncodeSettings* multiFrame, bool compressMode) {
  if (!settings) return false;
  const LImageCodec codec(formatId);
  switch (codec.GetOptionsWindow()) {
    case LFormatOptionsWindow::kSvg: {
      // This window works on the stored SVG settings, not on the record, and a null picture leaves
      // out its size row.
      QVSvgOutputOptionsDlg dialog(nullptr, "Save");
      return dialog.Run(parentView) != 0;
    }
    case LFormatOptionsWindow::kGifFrames: {
      // Without frame options there is nothing to edit, which counts as accepted.
      if (!multiFrame) return true;
      QVGifOutputOptionsDlg dialog(multiFrame->For(formatId));
      return dialog.Run(parentView) != 0;
    }
    case LFormatOptionsWindow::kNone:
      break;
  }
  // A quality window over an animation also sets its frames.
  const QVQualityFormat* quality = FindQualityFormat(formatId);
  // Null when the caller gave no options or For has none for this format; the quality window then
  // opens below without frame rows.
  MultiFrameOptions* frames = multiFrame ? multiFrame->For(formatId) : nullptr;
  if (quality && frames) {
    const LImageBuffer none;
    QVQualityCompressDlg dialog(*quality, &none, settings, compressMode, frames);
    return dialog.Run(parentView) != 0;
  }
  // The Compress command alone offers PNG's window.
  if (codec.GetSettingsWindow() == Window::kPng) return true;
  // Must come before the window opens, so that it starts with the type belonging to the format.
  ApplyFormatPnmType(formatId, settings);
  const LImageBuffer none;
  return ShowCompressDialog(parentView, formatId, &none, settings, compressMode);
}
