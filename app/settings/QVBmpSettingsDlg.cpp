/*
 * Shows a modal list of BMP pixel formats and, on OK, writes the chosen one through the record
 * pointer it was given, so the record must outlive the window. List positions differ from stored
 * depths, so opening and OK translate through a pair of mapping functions.
 */
#include "app/settings/QVBmpSettingsDlg.h"

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVEncoderPresets.h"
#include "codecs/LImageCodec.h"
#include "gui/cocoa/LCocoaViews.h"
#include "image/model/LCODEC_BMP_EncodeSettings.h"

namespace {
constexpr int kWidth = 576;
}

QVBmpSettingsDlg::QVBmpSettingsDlg(LCODEC_BMP_EncodeSettings* record, bool compressMode)
    : record_(record), compressMode_(compressMode), link_(compressMode && PromotionLinkOn()) {}

int QVBmpSettingsDlg::Run(AKView* parentView) {
  const LDialogGenData data(LImageCodec(kImageCodecBMP).GetSettingsCaption(), kWidth,
                            kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

void QVBmpSettingsDlg::OnInitDialog() {
  // The pop-up at the theme's height; the rows below move down by what its row grew.
  LControlTable table;
  table.Row();
  AddPopUpCells(table, this, kLabelId, "Pixel Format:", 251, 1, kListId, 288);
  table.Space(10);
  if (link_) table.Row().Control(kWidth - 36, 21, PromotionLinkCell(this, kPromotionId)).Space(11);
  table.Place(18, 14);
  // The true-colour formats first.
  for (int depth : {2, 3, -1, 0, 1}) {
    // The -1 becomes the separator at index 2; this order must match the tables behind
    // BmpListIndexForDepth and BmpDepthForListIndex.
    if (depth < 0) AddPullDownSeparator(kListId);
    else AddPullDownItem(kListId, kBmpDepthNames[depth]);
  }
  // Also sets the final window height, which Run leaves at kHeightFromTable.
  CreateButtonRow(this, kSeparatorId, kWidth, 14 + table.Height(),
                  compressMode_ ? "Compress" : "Save");
  SelectPullDownItem(kListId, BmpListIndexForDepth(record_->depth));
  FocusControl(kCommandOK);
}

bool QVBmpSettingsDlg::OnOK() {
  const int32_t depth = BmpDepthForListIndex(GetPullDownSelection(kListId));
  // The separator or no selection gives -1, and the record keeps its old depth.
  if (depth >= 0) record_->depth = depth;
  return true;
}

void QVBmpSettingsDlg::OnHelp() { OpenHelpTopic(view, "imageencodesettings_bmp"); }
