/*
 * Edits the icon formats to write as a bit mask, with one check box per bit at kBoxBase + bit. The
 * ICO window keeps a preset list and its boxes in step: choosing a preset ticks boxes, and
 * clicking a box rebuilds the list from the mask. The ICNS window has boxes only. In both, OK
 * gathers the ticked bits and passes them to a check that returns a refusal text or null, and a
 * refusal keeps the window open.
 */
#include "app/settings/QVIconSettingsDlg.h"

#include <iterator>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVEncoderPresets.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "gui/cocoa/LCocoaViews.h"

namespace {

constexpr int kIcoWidth = 400;
constexpr int kIcnsWidth = 400;
constexpr const char* kIcoDepthNames[3] = {"4 bpp", "8 bpp", "32 bpp"};
constexpr const char* kIcnsSizes[6] = {"16 x 16", "32 x 32", "48 x 48", "128 x 128", "256 x 256", "512 x 512"};
// Three boxes of 108 with these gaps take 337, which fits the 338 of the label row above them.
constexpr int kIcnsColumnGaps[2] = {6, 7};  // between the three columns of sizes

}  // namespace

// ---- ICO

QVIcoSettingsDlg::QVIcoSettingsDlg(LCODEC_ICO_EncodeSettings* record, bool compressMode)
    : record_(record), compressMode_(compressMode), link_(compressMode && PromotionLinkOn()) {}

int QVIcoSettingsDlg::Run(AKView* parentView) {
  const LDialogGenData data(LImageCodec(kImageCodecICO).GetSettingsCaption(), kIcoWidth,
                            kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

void QVIcoSettingsDlg::OnInitDialog() {
  // The pop-up at the theme's height; the group and the rows below move down by what it grew.
  LControlTable table;
  table.Row();
  AddPopUpCells(table, this, kPresetLabelId, "Preset:", 181, 1, kPresetId, 182);
  table.Space(24).Frame(12, 26, 14, 9, [this](int x, int y, int w, int h) {
    CreateGroupBoxAt(kGroupId, "Formats", 0, x, y, w, h);
  });
  // Row labels are numbered from 2210 and boxes from 2220, so more than ten rows would make the
  // ids collide.
  for (int row = 0; row < int(std::size(kIcoRows)); ++row) {
    if (row > 0) table.Space(5);
    table.Row().Control(80, 21, LabelCell(this, kRowLabelBase + row, kIcoRows[row].label));
    for (int d = 0; d < 3; ++d) {
      const int bit = kIcoRows[row].bits[d];
      if (bit < 0) {
        // A negative bit means the row has no such depth. The gap equals the 6 + 80 of a box, so
        // the next depth stays in its column.
        table.Gap(86);
      } else {
        table.Gap(6).Control(80, 21, CheckCell(this, kBoxBase + bit, kIcoDepthNames[d]));
      }
    }
  }
  table.EndFrame();
  if (link_)
    table.Space(8)
        .Row()
        .Control(kIcoWidth - 36, 21, PromotionLinkCell(this, kPromotionId))
        .Space(13);
  else
    table.Space(10);
  table.Place(18, 14);
  SetPullDownChangeCommand(kPresetId, kPresetCommand);
  CreateButtonRow(this, kSeparatorId, kIcoWidth, 14 + table.Height(),
                  compressMode_ ? "Compress" : "Save");
  // The list and the boxes are filled from the same mask, and only after Place has made the
  // controls they write to.
  FillPresetList(record_->value);
  TickBoxes(record_->value);
  CenterOnParent();
  FocusControl(kCommandOK);
}

// Each item carries its preset number as data, because OnCommand looks the mask up by that number
// and not by the item's position or name.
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

// The reverse of TickBoxes: with only the boxes of bits 0 and 3 ticked the mask is 1 + 8 = 9.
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
    // No selection and an item with negative data are treated alike: every box is cleared, and the
    // list is built for -1 instead of for the empty mask 0.
    const int data = item >= 0 ? int(GetPullDownItemData(kPresetId, item)) : -1;
    const int32_t mask = data >= 0 ? LCODEC_ICO_EncodeSettings::PresetValue(data) : 0;
    FillPresetList(data >= 0 ? mask : -1);
    TickBoxes(mask);
    return;
  }
  LDialog::OnCommand(command, extraDetail);
  if (command >= kBoxBase && command < kBoxBase + LCODEC_ICO_EncodeSettings::kKindCount) {
    // The boxes are left alone here, since they are the source of the mask; only the list has to
    // follow them.
    FillPresetList(TickedMask());
  }
}

bool QVIcoSettingsDlg::OnOK() {
  const int32_t mask = TickedMask();
  // The record is written only after the check passes, so a refused choice leaves it unchanged.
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
  const LDialogGenData data(LImageCodec(kImageCodecICNS).GetSettingsCaption(), kIcnsWidth,
                            kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

void QVIcnsSettingsDlg::OnInitDialog() {
  LControlTable table;
  table.Frame(12, 26, 14, 9, [this](int x, int y, int w, int h) {
    CreateGroupBoxAt(kGroupId, "Formats", 0, x, y, w, h);
  });
  for (int depth = 0; depth < 2; ++depth) {
    if (depth > 0) table.Space(5);
    table.Row().Control(338, 21,
                        TextCell(this, depth == 0 ? kDepth16LabelId : kDepth32LabelId,
                                 depth == 0 ? "16 bpp (alpha ignored):" : "32 bpp:"));
    // The 16 bpp boxes take bits 0 to 5 and the 32 bpp ones bits 6 to 11. The 128 x 128 box at 32
    // bpp has depth 1 and size 3, so it is bit 9. A new row starts at every third size.
    for (int size = 0; size < 6; ++size) {
      if (size % 3 == 0) table.Space(5).Row();
      if (size % 3 > 0) table.Gap(kIcnsColumnGaps[size % 3 - 1]);
      table.Control(108, 21, CheckCell(this, kBoxBase + depth * 6 + size, kIcnsSizes[size]));
    }
  }
  table.EndFrame().Place(18, 14);
  for (int bit = 0; bit < 12; ++bit) SetButtonCheck(kBoxBase + bit, (record_->formats >> bit) & 1);
  CreateButtonRow(this, kSeparatorId, kIcnsWidth, 14 + table.Height() + 22, "Save");
  CenterOnParent();
  FocusControl(kCommandOK);
}

bool QVIcnsSettingsDlg::OnOK() {
  uint16_t ticked = 0;
  for (int bit = 0; bit < 12; ++bit) {
    if (IsButtonChecked(kBoxBase + bit)) ticked = uint16_t(ticked | (1u << bit));
  }
  // The record goes along with the mask, so nothing is stored here after a successful check.
  if (const char* refusal = ApplyIcnsSelection(ticked, *record_)) {
    ShowRefusalTip(this, kBoxBase, refusal);
    return false;
  }
  return true;
}

void QVIcnsSettingsDlg::OnHelp() { OpenHelpTopic(view, "imageencodesettings_icns"); }
