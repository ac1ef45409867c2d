// The rules behind the encoder settings windows that need no window: quality presets and slider
// positions, the icon selections and their checks, the titles of the PNM family, frame delays and
// the clamping of loaded records into the ranges the controls can show.
#pragma once

#include <cstdint>
#include <string>

#include "codecs/LImageEncodeSettings.h"

// What a format's slider edits: quality 0..100, the PNM binary threshold 0..255, or the PGF
// compression rate 1..15 (lower is better).
enum class QVSliderScale { Quality, PnmThreshold, PgfRate };

constexpr int kQualityPresetCount = 5;
// The preset list's texts, best first.
const char* QualityPresetName(int item);
// The slider value an item (0..4) puts on the slider; an item outside counts as the last one.
int PresetSliderValue(QVSliderScale scale, int item);
// The item (0..4) that covers a slider value.
int PresetForSliderValue(QVSliderScale scale, int value);
// The item PGF selects when its dialog opens with a stored rate.
int PgfPresetForStoredRate(int rate);

// The ICO preset list for a mask: item data in list order (-1 "Custom" first while the mask is
// no preset) and the position to select.
struct QVIcoPresetList {
  int data[3] = {};
  int count = 0;
  int selected = 0;
};
QVIcoPresetList BuildIcoPresetList(int32_t mask);
const char* IcoPresetName(int data);
// The bubble tip that refuses an ICO selection, null when it is accepted.
const char* CheckIcoSelection(int32_t mask);

// The ICNS boxes' verdict: the bubble tip that refuses them (null when accepted). Accepted boxes
// replace bits 0..11 of the record; refused ones leave it as it was.
const char* ApplyIcnsSelection(uint16_t ticked, LCODEC_ICNS_EncodeSettings& record);

// The BMP pixel-format list: "24 bits", "32 bits", a separator, "8 bits", "16 bits". The list
// index of a stored pixel format (one outside 0..3 selects the first item), and the pixel format
// of a list index (-1 for the separator or no selection: nothing is stored).
int BmpListIndexForDepth(int32_t depth);
int32_t BmpDepthForListIndex(int index);

// The ICO check boxes: five size rows, each with up to three depths (4, 8, 32 bpp) whose mask
// bit is given, -1 where the row has no such box.
struct QVIcoRow {
  const char* label;
  int bits[3];
};
constexpr QVIcoRow kIcoRows[] = {{"16 x 16:", {0, 1, 2}},
                                 {"24 x 24:", {10, 11, 12}},
                                 {"32 x 32:", {3, 4, 5}},
                                 {"48 x 48:", {6, 7, 8}},
                                 {"256 x 256:", {-1, -1, 9}}};

// The PNM family's names by output format id 18..21, "" outside.
const char* PnmFormatName(int32_t formatId);
// The PNM window's title: the template's "PNM" replaced by the name when compressing, else
// "<name> Settings".
std::string PnmDialogTitle(int32_t formatId, bool compressMode);

// Frame delays: seconds in the delay input (0.02..240) and milliseconds in the options.
constexpr double kFrameDelayMinSeconds = 0.02;
constexpr double kFrameDelayMaxSeconds = 240.0;
int32_t FrameDelaySecondsToMs(double seconds);
double FrameDelayMsToSeconds(int32_t ms);

// Brings every member the windows edit into the range its controls can show, so that an edited
// settings file cannot put a slider or a list out of range.
void ClampEncodeSettings(LImageEncodeSettings& settings);
