// The small menus that some toolbar buttons open below themselves: watermarks, photo filters,
// adjustments, Remove and Print. Pure, so the items and their states are tested as a table.
#pragma once

#include <cstdint>
#include <vector>

struct QVPopupItem {
  int32_t command;
  const char* title;
  bool enabled;
};

// The adjustments whose feature codes are on (read once by the window).
struct QVAdjustmentFlags {
  bool autoFix = false, border = false, brick = false, colorCurves = false, contrast = false,
       exposure = false, oilPaint = false, noiseReduction = false, pixelate = false,
       sharpen = false, temperature = false, unblur = false;
};
QVAdjustmentFlags ReadAdjustmentFlags();

// The menu of toolbar command 2114 (watermarks), 2115 (filters), 2116 or 2117 (adjustments),
// 2265 (Remove) or 2267 (Print); empty for any other command. rows and selected count the list.
std::vector<QVPopupItem> ToolbarPopupItems(int32_t command, int rows, int selected,
                                           const QVAdjustmentFlags& flags);
