#include "app/settings/QVSettingsDispatch.h"

#include "app/settings/QVGifOutputOptionsDlg.h"
#include "app/settings/QVPdfCompressDlg.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "conversion/options/ConversionOptions.h"
#include "image/model/LImageBuffer.h"

bool ShowCompressDialog(AKView* parentView, int32_t formatId, const LImageBuffer* image,
                        LImageEncodeSettings* settings, bool compressMode) {
  if (!settings) return false;
  if (formatId == kImageCodecPDF) {
    QVPdfCompressDlg dialog(image, settings, compressMode);
    return dialog.Run(parentView) != 0;
  }
  if (const QVQualityFormat* format = FindQualityFormat(formatId)) {
    QVQualityCompressDlg dialog(*format, image, settings, compressMode);
    return dialog.Run(parentView) != 0;
  }
  return true;
}

bool ShowEncodeSettingsDialog(AKView* parentView, int32_t formatId, LImageEncodeSettings* settings) {
  const LImageBuffer none;
  return ShowCompressDialog(parentView, formatId, &none, settings, false);
}

bool ShowFormatOptionsDialog(AKView* parentView, int32_t formatId, LImageEncodeSettings* settings,
                             QVImageMultiEncodeSettings* multiFrame, bool compressMode) {
  if (!settings) return false;
  if (formatId == kImageCodecSVG) {
    QVSvgOutputOptionsDlg dialog(nullptr, false);
    return dialog.Run(parentView) != 0;
  }
  if (formatId == kImageCodecGIF) {
    if (!multiFrame) return true;
    QVGifOutputOptionsDlg dialog(&multiFrame->gif);
    return dialog.Run(parentView) != 0;
  }
  // The PNM family shares one record: PBM and PGM write their own type.
  if (formatId == kImageCodecPBM) settings->pnm.type = 3;
  if (formatId == kImageCodecPGM) settings->pnm.type = 4;
  const LImageBuffer none;
  return ShowCompressDialog(parentView, formatId, &none, settings, compressMode);
}
