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

bool IsPnmFamily(int32_t formatId) { return formatId >= kImageCodecPNM && formatId <= kImageCodecPPM; }

// The windows BMP, ICO, ICNS and PNM share between the settings and compression entries.
// handled is false for a format none of them serves.
bool RunIconOrBitmapWindow(AKView* parentView, int32_t formatId, LImageEncodeSettings* settings,
                           bool compressMode, bool* handled) {
  *handled = true;
  if (formatId == kImageCodecBMP) {
    QVBmpSettingsDlg dialog(&settings->bmp, compressMode);
    return dialog.Run(parentView) != 0;
  }
  if (formatId == kImageCodecICO) {
    QVIcoSettingsDlg dialog(&settings->ico, compressMode);
    return dialog.Run(parentView) != 0;
  }
  if (formatId == kImageCodecICNS) {
    QVIcnsSettingsDlg dialog(&settings->icns);
    return dialog.Run(parentView) != 0;
  }
  *handled = false;
  return true;
}

}  // namespace

bool ShowCompressDialog(AKView* parentView, int32_t formatId, const LImageBuffer* image,
                        LImageEncodeSettings* settings, bool compressMode, int32_t outputWidth,
                        int32_t outputHeight) {
  if (!settings) return false;
  if (formatId == kImageCodecPDF) {
    QVPdfCompressDlg dialog(image, settings, compressMode);
    return dialog.Run(parentView) != 0;
  }
  if (const QVQualityFormat* format = FindQualityFormat(formatId)) {
    QVQualityCompressDlg dialog(*format, image, settings, compressMode);
    return dialog.Run(parentView) != 0;
  }
  if (formatId == kImageCodecPNG) {
    QVPngSettingsDlg dialog(settings, true, image, compressMode);
    dialog.SetOutputSize(outputWidth, outputHeight);
    return dialog.Run(parentView) != 0;
  }
  if (IsPnmFamily(formatId)) {
    QVPnmCompressDlg dialog(formatId, settings, true, image, compressMode);
    return dialog.Run(parentView) != 0;
  }
  bool handled = false;
  return RunIconOrBitmapWindow(parentView, formatId, settings, compressMode, &handled);
}

bool ShowEncodeSettingsDialog(AKView* parentView, int32_t formatId, LImageEncodeSettings* settings) {
  if (!settings) return false;
  if (formatId == kImageCodecPNG) {
    QVPngSettingsDlg dialog(settings, false, nullptr, false);
    return dialog.Run(parentView) != 0;
  }
  if (IsPnmFamily(formatId)) {
    QVPnmCompressDlg dialog(formatId, settings, false, nullptr, false);
    return dialog.Run(parentView) != 0;
  }
  bool handled = false;
  const bool result = RunIconOrBitmapWindow(parentView, formatId, settings, false, &handled);
  if (handled) return result;
  const LImageBuffer none;
  return ShowCompressDialog(parentView, formatId, &none, settings, false);
}

bool ShowFormatOptionsDialog(AKView* parentView, int32_t formatId, LImageEncodeSettings* settings,
                             QVImageMultiEncodeSettings* multiFrame, bool compressMode) {
  if (!settings) return false;
  if (formatId == kImageCodecSVG) {
    QVSvgOutputOptionsDlg dialog(nullptr, "Save");
    return dialog.Run(parentView) != 0;
  }
  if (formatId == kImageCodecGIF) {
    if (!multiFrame) return true;
    QVGifOutputOptionsDlg dialog(&multiFrame->gif);
    return dialog.Run(parentView) != 0;
  }
  if (formatId == kImageCodecWEBP && multiFrame) {
    const LImageBuffer none;
    QVQualityCompressDlg dialog(*FindQualityFormat(formatId), &none, settings, compressMode, &multiFrame->webp);
    return dialog.Run(parentView) != 0;
  }
  // The Compress command alone offers PNG's window.
  if (formatId == kImageCodecPNG) return true;
  // The PNM family shares one record: PBM and PGM write their own type.
  if (formatId == kImageCodecPBM) settings->pnm.type = 3;
  if (formatId == kImageCodecPGM) settings->pnm.type = 4;
  const LImageBuffer none;
  return ShowCompressDialog(parentView, formatId, &none, settings, compressMode);
}
