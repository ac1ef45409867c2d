// The painted parts of the main window's content: the invitation to add files shown while the
// list is empty, and the framed place of the preview pane until a preview is attached there.
#pragma once

#include "graphics/LGuiCocoaImage.h"
#include "gui/framework/LPaintControl.h"

class LWindow;

class QVAddDragFilePaintControl final : public LCustomPaintControl {
 public:
  QVAddDragFilePaintControl();
  void Attach(LWindow* owner, int controlId) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnPaint(LPaintContext* context) override;

  // Lowers a font factor in steps of 0.1 until the text fits the width or the factor reaches 1.
  static float ShrinkFontToFit(LPaintContext* context, const char* text, float factor, int width,
                               double scale);
  // Rectangles in device pixels {left, top, right, bottom} for a control w x h at a scale.
  void LayoutRects(int w, int h, double scale);

  LGuiCocoaImage cornerImage, icon;
  float fontFactor1 = 3.1f, fontFactor2 = 2.0f;
  bool fitted = false, hover = false, pressed = false;
  int clickRect[4] = {0, 0, 100, 100};
  int textRect1[4] = {0, 0, 400, 60};
  int textRect2[4] = {0, 0, 400, 40};
  LWindow* owner = nullptr;
  bool dark = true;
};

// A framed empty panel in the colours of the list under the preview's caption: the preview's place
// until it is attached.
class QVPanePlaceholder final : public LCustomPaintControl {
 public:
  bool IsKeyboardStop() const override { return false; }
  void OnPaint(LPaintContext* context) override;
  bool dark = false;
};

// A chevron pointing right or left, side x side pixels, in the theme's text colour: the stand-in
// for the preview's Next and Previous images.
cairo_surface_t* DrawChevronImage(int side, bool right, bool dark);

// The Convert button's face in device pixels: the desktop theme's suggested-action button (without
// a theme a blue gradient, grey when disabled, in a dark frame), the picture centred near the top and the label (in the context's font) near the bottom.
struct ConvertButtonFace {
  int width = 0, height = 0;
  float charHeight = 17;
  bool enabled = true, hovered = false;
  double scale = 1;       // device pixels per point
  bool largeIcon = false;  // the one-row layout's larger picture
  const char* label = "";
  const LGuiCocoaImage* icon = nullptr;
};
void DrawConvertButtonFace(LPaintContext* context, const ConvertButtonFace& face);
