#include "app/settings/QVIconSettingsDlg.h"

#include <iterator>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVEncoderPresets.h"
#include "codecs/LImageEncodeSettings.h"
#include "gui/cocoa/LCocoaViews.h"

namespace {

constexpr int kIcoWidth = 400;
constexpr int kIcnsWidth = 400;
constexpr int kIcoDepthX[3] = {116, 202, 288};
constexpr const char* kIcoDepthNames[3] = {"4 bpp", "8 bpp", "32 bpp"};
constexpr const char* kIcnsSizes[6] = {"16 x 16", "32 x 32", "48 x 48", "128 x 128", "256 x 256", "512 x 512"};
constexpr int kIcnsX[3] = {30, 144, 259};

}  // namespace

// ---- ICO

QVIcoSettingsDlg::QVIcoSettingsDlg(LCODEC_ICO_EncodeSettings* record, bool compressMode)
    : record_(record), compressMode_(compressMode), link_(compressMode && PromotionLinkOn()) {}

int QVIcoSettingsDlg::Run(AKView* parentView) {
  const LDialogGenData data("ICO Encoding Settings", kIcoWidth, 283 + (link_ ? kPromotionRowHeight : 0), nullptr, true);
  return DoModal(parentView, data);
}

void QVIcoSettingsDlg::OnInitDialog() {
  // The pop-up at the theme's height; the group and the rows below move down by what it grew.
  const int g = CreateLabelledPopUp(this, kPresetLabelId, "Preset:", 18, 181, kPresetId, 200, 182, 14);
  SetPullDownChangeCommand(kPresetId, kPresetCommand);
  CreateGroupBoxAt(kGroupId, "Formats", 0, 18, 60 + g, 364, 160);
  int y = 86 + g;
  for (int row = 0; row < int(std::size(kIcoRows)); ++row, y += 26) {
    CreateStaticTextAt(kRowLabelBase + row, kIcoRows[row].label, TextAligned(0), 30, y, 80, 21);
    for (int d = 0; d < 3; ++d) {
      const int bit = kIcoRows[row].bits[d];
      if (bit >= 0) CreateCheckBoxAt(kBoxBase + bit, kIcoDepthNames[d], kIcoDepthX[d], y, 80, 21);
    }
  }
  if (link_) CreatePromotionLink(this, kPromotionId, 228 + g, kIcoWidth);
  CreateButtonRow(this, kSeparatorId, kIcoWidth, 230 + g + (link_ ? kPromotionRowHeight : 0),
                  compressMode_ ? "Compress" : "Save");
  FillPresetList(record_->value);
  TickBoxes(record_->value);
  CenterOnParent();
  FocusControl(kCommandOK);
}

void QVIcoSettingsDlg::FillPresetList(int32_t mask) {
  const QVIcoPresetList list = BuildIcoPresetList(mask);
  DeleteAllPullDownItems(kPresetId);
  for (int i = 0; i < list.count; ++i) {
    AddPullDownItem(kPresetId, IcoPresetName(list.data[i]));
    SetPullDownItemData(kPresetId, i, list.data[i]);
  }
  SelectPullDownItem(kPresetId, list.selected);
}

void QVIcoSettingsDlg::TickBoxes(int32_t mask) {
  for (int bit = 0; bit < LCODEC_ICO_EncodeSettings::kKindCount; ++bit) {
    SetButtonCheck(kBoxBase + bit, (mask >> bit) & 1);
  }
}

int32_t QVIcoSettingsDlg::TickedMask() const {
  int32_t mask = 0;
  for (int bit = 0; bit < LCODEC_ICO_EncodeSettings::kKindCount; ++bit) {
    if (IsButtonChecked(kBoxBase + bit)) mask |= int32_t{1} << bit;
  }
  return mask;
}

void QVIcoSettingsDlg::OnCommand(int command, int extraDetail) {
  if (command == kPresetCommand) {
    const int item = GetPullDownSelection(kPresetId);
    const int data = item >= 0 ? int(GetPullDownItemData(kPresetId, item)) : -1;
    const int32_t mask = data >= 0 ? LCODEC_ICO_EncodeSettings::PresetValue(data) : 0;
    FillPresetList(data >= 0 ? mask : -1);
    TickBoxes(mask);
    return;
  }
  LDialog::OnCommand(command, extraDetail);
  if (command >= kBoxBase && command < kBoxBase + LCODEC_ICO_EncodeSettings::kKindCount) {
    FillPresetList(TickedMask());
  }
}

bool QVIcoSettingsDlg::OnOK() {
  const int32_t mask = TickedMask();
  if (const char* refusal = CheckIcoSelection(mask)) {
    ShowRefusalTip(this, kBoxBase, refusal);
    return false;
  }
  record_->value = mask;
  return true;
}

void QVIcoSettingsDlg::OnHelp() { OpenHelpTopic(view, "imageencodesettings_ico"); }

// ---- ICNS

int QVIcnsSettingsDlg::Run(AKView* parentView) {
  const LDialogGenData data("ICNS Encoding Settings", kIcnsWidth, 275, nullptr, true);
  return DoModal(parentView, data);
}

void QVIcnsSettingsDlg::OnInitDialog() {
  CreateGroupBoxAt(kGroupId, "Formats", 0, 18, 14, 364, 186);
  int y = 40;
  for (int depth = 0; depth < 2; ++depth) {
    CreateStaticTextAt(depth == 0 ? kDepth16LabelId : kDepth32LabelId,
                       depth == 0 ? "16 bpp (alpha ignored):" : "32 bpp:", TextAligned(0), 30, y, 338, 21);
    y += 26;
    for (int size = 0; size < 6; ++size) {
      const int bit = depth * 6 + size;
      CreateCheckBoxAt(kBoxBase + bit, kIcnsSizes[size], kIcnsX[size % 3], y + (size / 3) * 26, 108, 21);
      SetButtonCheck(kBoxBase + bit, (record_->formats >> bit) & 1);
    }
    y += 52;
  }
  CreateButtonRow(this, kSeparatorId, kIcnsWidth, 222, "Save");
  CenterOnParent();
  FocusControl(kCommandOK);
}

bool QVIcnsSettingsDlg::OnOK() {
  uint16_t ticked = 0;
  for (int bit = 0; bit < 12; ++bit) {
    if (IsButtonChecked(kBoxBase + bit)) ticked = uint16_t(ticked | (1u << bit));
  }
  if (const char* refusal = ApplyIcnsSelection(ticked, *record_)) {
    ShowRefusalTip(this, kBoxBase, refusal);
    return false;
  }
  return true;
}

void QVIcnsSettingsDlg::OnHelp() { OpenHelpTopic(view, "imageencodesettings_icns"); }
