// The icon windows: "ICO Encoding Settings" (a preset list over thirteen size and depth boxes)
// and "ICNS Encoding Settings" (twelve boxes, at most ten of them ticked). OK refuses a choice
// that writes no icon, with a tip at the first box; Cancel leaves the record as it was.
#pragma once

#include <cstdint>

#include "gui/framework/LDialog.h"

struct LCODEC_ICO_EncodeSettings;
struct LCODEC_ICNS_EncodeSettings;

class QVIcoSettingsDlg : public LDialog {
 public:
  enum : int {
    kPresetLabelId = 2201, kPresetId, kGroupId, kSeparatorId, kPromotionId,
    kRowLabelBase = 2210,  // + row
    kBoxBase = 2220,       // + mask bit
    kPresetCommand = 0x69707273,  // 'iprs'
  };

  // compressMode captions OK "Compress" (else "Save") and may add the promotion link.
  QVIcoSettingsDlg(LCODEC_ICO_EncodeSettings* record, bool compressMode);
  int Run(AKView* parentView);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void OnHelp() override;

  // The mask the boxes show.
  int32_t TickedMask() const;

 private:
  void FillPresetList(int32_t mask);
  void TickBoxes(int32_t mask);

  LCODEC_ICO_EncodeSettings* record_;
  bool compressMode_;
  bool link_;
};

class QVIcnsSettingsDlg : public LDialog {
 public:
  enum : int {
    kGroupId = 2301, kDepth16LabelId, kDepth32LabelId, kSeparatorId,
    kBoxBase = 2310,  // + mask bit 0..11
  };

  explicit QVIcnsSettingsDlg(LCODEC_ICNS_EncodeSettings* record) : record_(record) {}
  int Run(AKView* parentView);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;

 private:
  LCODEC_ICNS_EncodeSettings* record_;
};
