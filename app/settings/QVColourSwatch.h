// The colour swatch of the settings windows and effect panels: a painted control showing one
// colour (grey while disabled) in a double light frame; a click opens the colour chooser, and a
// colour taken there is shown and reported to the owner.
#pragma once

#include <cstdint>

#include "graphics/LGuiColor.h"
#include "gui/framework/LPaintControl.h"

// 0xRRGGBB and the swatch's 16-bit channels (the 8-bit value in the high byte of each).
LGuiColor ColourFromField(int32_t value);
int32_t FieldFromColour(const LGuiColor& colour);

class QVEffectPanelPreview : public LPaintControl {
 public:
  class Owner {
   public:
    virtual ~Owner() = default;
    virtual void OnColourChanged(QVEffectPanelPreview* swatch) = 0;
  };

  void Paint(LPaintContext* context) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMouseEnter() override { SetPointingHandCursor(); }
  void OnMouseLeave() override { SetArrowCursor(); }

  // What a click does once released inside: the chooser, then the report; tests call it.
  void Choose();

  LGuiColor colour;
  Owner* owner = nullptr;
  // The chooser; replaced by tests. False when nothing was taken.
  bool (*chooser)(LGuiColor* colour, AKView* view) = nullptr;
};
