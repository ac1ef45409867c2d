/*
 * Draws buttons that carry a picture, either alone on the push button's face or beside a caption
 * on a flat fill. Messages load or hand over a normal and a hover picture, and painting picks one
 * of them through ShownImage. FitSelfDrawnImage does the sizing for both kinds of button, so
 * imageScale acts alike on them. Boxes are computed afresh at each paint and not stored.
 */
#include "gui/layout/selfdrawn/LSelfDrawnImageButton.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codecs/LImageFileIO.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "graphics/paint/LTextMeasureContext.h"

namespace {

constexpr int kPngResource = 7;

}  // namespace

// The height is the smaller of what the two sides allow, and the width follows from it. A 32 by 16
// image in bounds of 100 by 40 at scale 0.8 gets height min(32, 40) = 32 and width 64; centred, it
// spans 18 to 82 across and 4 to 36 down. Inverted bounds give a size of zero.
bool FitSelfDrawnImage(const float b[4], int width, int height, float scale, int alignment, float inset, float out[4]) {
  if (width <= 0 || height <= 0) return false;
  const float W = b[2] - b[0], H = b[3] - b[1], aspect = float(width) / float(height);
  const float h = std::max(0.0f, std::min(scale * H, scale * W / aspect)), w = aspect * h;
  float left = b[0] + (W - w) / 2;
  if (alignment == 0) left = b[0] + inset;
  if (alignment == 2) left = b[2] - inset - w;
  const float top = b[1] + (H - h) / 2;
  out[0] = left, out[1] = top, out[2] = left + w, out[3] = top + h;
  return true;
}

LSelfDrawnImageButton::LSelfDrawnImageButton(LSelfDrawnContainer* parent, int id, int alignment)
    : LSelfDrawnButton(parent, id, alignment) {}

const LImageBuffer* LSelfDrawnImageButton::ShownImage() const {
  if (hover && hoverImage.IsValid()) return &hoverImage;
  return image.IsValid() ? &image : nullptr;
}

bool LSelfDrawnImageButton::ImageRect(float out[4]) const {
  const LImageBuffer* shown = ShownImage();
  return shown && FitSelfDrawnImage(bounds, shown->width, shown->height, imageScale, alignment, float(ScaleX(1.0f)), out);
}

int LSelfDrawnImageButton::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_SetImageId:
    case SDM_SetHoverImageId: {
      LImageBuffer& target = m.code == SDM_SetImageId ? image : hoverImage;
      // An id without a resource leaves no image rather than the previous one.
      target.Clear();
      // The second Clear discards whatever a failed load may have put into the buffer.
      if (LoadBundleResourceImage(&target, m.GetInt(), kPngResource) <= 0) target.Clear();
      Invalidate();
      return 1;
    }
    case SDM_SetImage:
    case SDM_SetHoverImage: {
      // An invalid source returns 6 and keeps the current picture. A valid one is moved, so the
      // sender must not count on its buffer still holding the image.
      auto* source = static_cast<LImageBuffer*>(m.GetStruct(sizeof(LImageBuffer), true));
      if (!source || !source->IsValid()) return 6;
      (m.code == SDM_SetImage ? image : hoverImage).MoveFrom(*source);
      Invalidate();
      return 1;
    }
    case SDM_SetImageScale: {
      // A refused factor, NaN included, leaves the old one in place and the message still returns
      // 1.
      const float k = m.GetFloatValue();
      // Beyond the bounds or negative would draw outside the control.
      if (k > 0 && k <= 1) imageScale = k;
      return 1;
    }
    default: return LSelfDrawnButton::HandleMessage(m);
  }
}

// A disabled button shows its picture at half opacity.
void LSelfDrawnImageButton::PaintImage(LPaintContext* pc, const float r[4]) const {
  if (const LImageBuffer* shown = ShownImage()) pc->DrawImageBuffer(shown, r[0], r[1], r[2] - r[0], r[3] - r[1], enabled ? 1.0f : 0.5f);
}

void LSelfDrawnImageButton::Paint(LPaintContext* pc) {
  // The push button's fill and border, with the picture in place of the caption.
  const std::string caption = text;
  // Only the first byte is cleared, which makes the caption empty for the base class. The copy
  // must be put back before this method ends, or the button loses its text for good.
  text[0] = 0;
  LSelfDrawnButton::Paint(pc);
  memcpy(text, caption.c_str(), caption.size() + 1);
  float r[4];
  if (ImageRect(r)) PaintImage(pc, r);
}

// Starts with alignment 0, so the group sits one inset from the left edge until alignment is
// changed.
LSelfDrawnImageTextButton::LSelfDrawnImageTextButton(LSelfDrawnContainer* parent, int id)
    : LSelfDrawnImageButton(parent, id, 0) {}

// The fit supplies only the picture's size and vertical place; the horizontal place comes from the
// whole group. In bounds of 100 by 40, a square image at scale 0.8 is 32 wide with a margin of 4.
// With a caption 30 wide the group is 66, so centred it starts at 17, the image ends at 49 and the
// caption begins at 53. Without an image the box keeps zero width, which Paint tests.
void LSelfDrawnImageTextButton::Layout(float ir[4], float tr[4]) const {
  const float inset = float(ScaleX(1.0f));
  float fit[4] = {bounds[0], bounds[1], bounds[0], bounds[1]};
  const LImageBuffer* shown = ShownImage();
  const bool hasImage = shown && FitSelfDrawnImage(bounds, shown->width, shown->height, imageScale, 1, 0, fit);
  const float w = hasImage ? fit[2] - fit[0] : 0, gap = hasImage ? fit[1] - bounds[1] : 0;
  float textWidth = 0;
  if (text[0]) {
    // Measures with the same font that Paint sets, so that the group's width agrees with the drawn
    // caption.
    LTextMeasureContext measure(Font(), true);
    textWidth = measure.MeasureTextWidth(text, strlen(text));
  }
  const float group = w + gap + textWidth;
  float left = bounds[0] + inset;
  if (alignment == 1) left = bounds[0] + (bounds[2] - bounds[0] - group) / 2;
  if (alignment == 2) left = bounds[2] - inset - group;
  // A caption wider than the button is cut at its right edge, never pushed past the left.
  left = std::max(left, bounds[0] + (alignment == 0 ? inset : 0));
  ir[0] = left, ir[1] = fit[1], ir[2] = left + w, ir[3] = fit[3];
  tr[0] = left + w + gap, tr[1] = bounds[1], tr[2] = bounds[2], tr[3] = bounds[3];
}

// Does not call the button's own Paint, so only the fill, picture and caption appear. A hover
// picture of another shape changes the layout, and the caption shifts with it.
void LSelfDrawnImageTextButton::Paint(LPaintContext* pc) {
  pc->SetShouldAntialias(false);
  FillSelfDrawnRect(pc, FillColor(), bounds[0], bounds[1], bounds[2], bounds[3]);
  pc->SetShouldAntialias(true);
  float ir[4], tr[4];
  Layout(ir, tr);
  if (ir[2] > ir[0]) PaintImage(pc, ir);
  if (!text[0]) return;
  pc->SetFont(Font());
  // The alpha is forced to 255, so any transparency in the text colours is ignored.
  LGuiSolidBrush brush(WithAlpha(enabled ? textColor : disabledTextColor, 255));
  const LDrawTextFormat f = SelfDrawnLineFormat();
  pc->DrawTextInBox(text, SelfDrawnTextBox(tr[0], tr[1], tr[2], tr[3]), &f, &brush);
}

LSelfDrawnImageButton* CreateSelfDrawnImageButton(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnImageButton>(parent, bounds, id, 1);
}

LSelfDrawnImageTextButton* CreateSelfDrawnImageTextButton(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnImageTextButton>(parent, bounds, id);
}
