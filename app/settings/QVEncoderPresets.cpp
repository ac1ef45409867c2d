/*
 * Translates between what the encoder settings windows show and what their records store, and
 * checks or clamps values on the way. The mappings keep no state; only ApplyIcnsSelection and
 * ClampEncodeSettings write to a record passed in. Several functions are opposite directions of
 * one mapping, so a table or limit changed in one needs its partner changed too.
 */
#include "app/settings/QVEncoderPresets.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "app/settings/QVPdfPageRules.h"
#include "codecs/LEncoderOptions.h"
#include "codecs/LImageCodec.h"
#include "codecs/PaperSizes.h"

namespace {

constexpr const char* kPresetNames[kQualityPresetCount] = {
    "High Quality / Larger Filesize", "Default Quality / Large Filesize",
    "Medium Quality / Average Filesize", "Low Quality / Smaller Filesize",
    "Very Low Quality / Smallest Filesize"};

int ItemForPercent(int p) {
  if (p > 90) return 0;
  if (p > 70) return 1;
  if (p > 50) return 2;
  if (p > 30) return 3;
  return 4;
}

}  // namespace

const char* QualityPresetName(int item) {
  return item >= 0 && item < kQualityPresetCount ? kPresetNames[item] : "";
}

int PresetSliderValue(QVSliderScale scale, int item) {
  static constexpr int kQuality[] = {100, 90, 70, 50, 30};
  // These are the quality percentages of 255, rounded down: 90% is 229.5, kept as 229.
  // PresetForSliderValue turns 229 into 89, which is item 1 again.
  static constexpr int kThreshold[] = {255, 229, 178, 127, 76};
  static constexpr int kRate[] = {0, 2, 5, 8, 11};
  const int i = item >= 0 && item < kQualityPresetCount ? item : kQualityPresetCount - 1;
  switch (scale) {
    case QVSliderScale::PnmThreshold: return kThreshold[i];
    case QVSliderScale::PgfRate: return kRate[i];
    default: return kQuality[i];
  }
}

int PresetForSliderValue(QVSliderScale scale, int value) {
  switch (scale) {
    case QVSliderScale::PnmThreshold: return ItemForPercent(value * 100 / 255);
    case QVSliderScale::PgfRate: {
      // A lower rate is better, so the limits run the other way: rate 5 gives 33 and item 2, rate
      // 11 gives 73 and item 4.
      const int p = value * 100 / 15;
      if (p < 10) return 0;
      if (p < 30) return 1;
      if (p < 50) return 2;
      if (p < 70) return 3;
      return 4;
    }
    default: return ItemForPercent(value);
  }
}

// Inverts the rate so the quality limits apply. For rates 0 to 15 this picks the same item as the
// PgfRate branch above: rate 5 gives 66 here and 33 there, both item 2.
int PgfPresetForStoredRate(int rate) { return ItemForPercent((15 - rate) * 100 / 15); }

QVIcoPresetList BuildIcoPresetList(int32_t mask) {
  QVIcoPresetList list;
  const int index = LCODEC_ICO_EncodeSettings::PresetIndex(mask);
  // For a mask that is no preset, index is -1 too, so the loop below finds this entry and selects
  // it.
  if (index == -1) list.data[list.count++] = -1;
  list.data[list.count++] = 0;
  list.data[list.count++] = 1;
  for (int i = 0; i < list.count; ++i) {
    if (list.data[i] == index) list.selected = i;
  }
  return list;
}

const char* IcoPresetName(int data) {
  return data == 0 || data == 1 ? kIcoPresetNames[data] : "Custom";
}

const char* CheckIcoSelection(int32_t mask) {
  // Only bits 0 to 12 have a box in kIcoRows; a mask with nothing but higher bits counts as empty.
  return (mask & 0x1FFF) == 0 ? "Please enable one or more formats" : nullptr;
}

const char* ApplyIcnsSelection(uint16_t ticked, LCODEC_ICNS_EncodeSettings& record) {
  const uint16_t boxes = ticked & 0x0FFF;
  const int count = std::popcount(static_cast<unsigned>(boxes));
  if (count >= 11) return "Please select at most 10 ICNS formats";
  if (count == 0) return "Please enable one or more formats";
  // The top four bits are carried over: formats 0xF001 with boxes 0x0006 becomes 0xF006. Both
  // refusals return before this write.
  record.formats = static_cast<uint16_t>((record.formats & 0xF000) | boxes);
  return nullptr;
}

int BmpListIndexForDepth(int32_t depth) {
  static constexpr int kIndex[] = {3, 4, 0, 1};
  return depth >= 0 && depth <= 3 ? kIndex[depth] : 0;
}

int32_t BmpDepthForListIndex(int index) {
  static constexpr int32_t kDepth[] = {2, 3, -1, 0, 1};
  return index >= 0 && index <= 4 ? kDepth[index] : -1;
}

const char* PnmFormatName(int32_t formatId) {
  const LImageCodec codec(formatId);
  return codec.GetSettingsWindow() == LFormatSettingsWindow::kPnm ? codec.GetDisplayName() : "";
}

std::string PnmDialogTitle(int32_t formatId, bool compressMode) {
  const std::string name = PnmFormatName(formatId);
  if (!compressMode) return name + " Settings";
  std::string title = LImageCodec(kImageCodecPNM).GetSettingsCaption();
  // The search resumes after the inserted name, so a name that itself contains "PNM" is not
  // replaced again without end.
  for (size_t at = title.find("PNM"); at != std::string::npos; at = title.find("PNM", at + name.size())) {
    title.replace(at, 3, name);
    if (name.empty()) break;
  }
  return title;
}

int32_t FrameDelaySecondsToMs(double seconds) {
  const double s = std::clamp(seconds, kFrameDelayMinSeconds, kFrameDelayMaxSeconds);
  // Two decimals are shown: round to them first so 0.29 s is 290 ms, not 289.
  return static_cast<int32_t>(std::lround(s * 100.0) * 10);
}

double FrameDelayMsToSeconds(int32_t ms) { return ms / 1000.0; }

void ClampEncodeSettings(LImageEncodeSettings& s) {
  for (const LEncoderOption* option : EncoderOptions::kAll) option->SetForEncoder(s, option->get(s));
  if (s.png.paletteSize != 256) s.png.paletteSize = 0;
  LCODEC_PDFImage_EncodeSettings& pdf = s.pdf;
  // The paper index is settled before the margin, whose maximum depends on it.
  if (!IsValidPdfPaperIndex(pdf.paperSize)) pdf.paperSize = 0;
  pdf.landscape = pdf.landscape ? 1 : 0;
  // std::clamp would let a NaN through, so a margin that is not finite becomes 0.
  pdf.margin = std::isfinite(pdf.margin)
                   ? std::clamp(pdf.margin, 0.0, PdfMarginInputMaximumMm(pdf.paperSize))
                   : 0.0;
}
