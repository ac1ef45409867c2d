// Small value types of the window framework shared by many headers.
#pragma once

#include <cstdint>

#include "graphics/LGeometry.h"
#include "platform/appkit/AKObject.h"

class LCocoaTooltipImpl;

// One accelerator: a key code (LKey's code) and the command it gives.
struct LAcceleratorEntry {
  uint32_t key;
  int32_t command;
};

// One tooltip of a table: a control identifier and its text.
struct LToolTipEntry {
  int32_t id;
  const char* text;
};

// The holder of a plain floating tip.
class LToolTip {
 public:
  LToolTip() = default;
  ~LToolTip();
  LToolTip(const LToolTip&) = delete;
  LToolTip& operator=(const LToolTip&) = delete;
  void InitNone();
  void ReleaseTip();

  AKRef<LCocoaTooltipImpl> cocoaTipImpl;
};

// Creation flags of a painted control, one byte each: scrollers, layer and mouse behaviour.
struct LPaintControlFlags {
  bool horizontalScroller = false;
  bool verticalScroller = false;
  uint8_t reserved[3] = {};
  bool wantsLayer = false;
  bool ignoresMouseEvents = false;
};
