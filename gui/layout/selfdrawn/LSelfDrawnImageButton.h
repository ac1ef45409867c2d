// Self-drawn buttons that show a picture: the image button (a normal and a hover image, centred)
// and the image-and-text button (the picture with its caption beside it, as a panel's close box).
#pragma once

#include "gui/layout/selfdrawn/LSelfDrawnButton.h"
#include "image/model/LImageBuffer.h"

enum : int32_t {
  SDM_SetImageId = 0x0E000401,
  SDM_SetHoverImageId = 0x0E000402,
  SDM_SetImage = 0x120008B1,
  SDM_SetHoverImage = 0x120008B2,
  SDM_SetImageScale = 0x220008B1,
};

// Where an image of width × height goes in the bounds: at most `scale` of them, aspect kept,
// vertically centred; horizontally centred (alignment 1) or `inset` from the left (0) or the
// right (2) edge. False, and nothing written, for an image without a size.
bool FitSelfDrawnImage(const float bounds[4], int width, int height, float scale, int alignment, float inset, float out[4]);

class LSelfDrawnImageButton : public LSelfDrawnButton {
 public:
  LSelfDrawnImageButton(LSelfDrawnContainer* parent, int id, int alignment = 1);
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  // The hover image while hovered when it is valid, else the normal one when valid, else null.
  const LImageBuffer* ShownImage() const;
  // Fits the shown image into the bounds; false when there is none.
  bool ImageRect(float out[4]) const;

  float imageScale = 0.8f;
  LImageBuffer image, hoverImage;

 protected:
  void PaintImage(LPaintContext* context, const float rect[4]) const;
};

class LSelfDrawnImageTextButton : public LSelfDrawnImageButton {
 public:
  LSelfDrawnImageTextButton(LSelfDrawnContainer* parent, int id);
  void Paint(LPaintContext* context) override;
  // The image's and the caption's boxes: image, then the caption after a gap as wide as the
  // image's vertical margin, the group placed by the alignment. Without an image the caption
  // takes the image's place.
  void Layout(float imageRect[4], float textRect[4]) const;
};

LSelfDrawnImageButton* CreateSelfDrawnImageButton(LSelfDrawnContainer* parent, int id, const float bounds[4]);
LSelfDrawnImageTextButton* CreateSelfDrawnImageTextButton(LSelfDrawnContainer* parent, int id, const float bounds[4]);
