#include "app/dialogs/LWelcomeOverlay.h"

#include "base/settings/LSettings.h"
#include "gui/framework/native/LCocoaViews.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/framework/graphics/LGuiBrush.h"
#include "gui/framework/graphics/LGuiColor.h"
#include "gui/windows/paint/LDrawTextFormat.h"
#include "gui/windows/paint/LPaintContext.h"

const LHelpEntry kMainWindowHelpEntries[7] = {
    {"Click here to add image file(s) for conversion", 0.02f, 0.15f, 20},
    {"Click here to view more editing tools", 0.17f, 0.08f, 20},
    {"Click here to change\r\ncompression settings", 0.46f, 0.965f, 30},
    {"View selected image", 0.84f, 0.37f, 30},
    {"Select the output format here", 0.15f, 0.965f, 30},
    {"Edit your images and\r\nadd effects before converting", 0.65f, 0.965f, 30},
    {"Click here to convert the selected image", 0.95f, 0.95f, 20},
};

namespace {

int R(double v) { return int(v + 0.5); }

}  // namespace

LRectangle WelcomeButtonRect(int width, int height, float cw, float ch, bool* compact) {
  const bool small = width < R(60 * cw) || height < R(30 * ch);
  if (compact) *compact = small;
  const int w = small ? R(30 * cw) : R(58 * cw);
  const int h = small ? R(2.25 * ch) : R(6 * ch);
  const int left = (width - w) / 2, top = (height - h) / 2;
  return {left, top, left + w, top + h};
}

bool ShouldShowWelcomeOverlay() {
  // A click on the overlay ends it for good; otherwise it comes on the first three runs.
  if (GetSettingInt("Settings", "WelcomeDismissed", 0) != 0) return false;
  return GetSettingInt("Settings", "Runs", 0) <= 2;
}

void QVWelcomePanel::Show(LWindow* ownerWindow, int x, int y, int w, int h) {
  owner = ownerWindow;
  if (!owner->GetControlView(kWelcomeOverlayControlId)) {
    LPaintControlFlags flags;
    owner->CreatePaintControlWithFlags(kWelcomeOverlayControlId, flags);
    Attach(owner, kWelcomeOverlayControlId);
  }
  owner->MoveControl(kWelcomeOverlayControlId, x, y, w, h);
  owner->ShowControl(kWelcomeOverlayControlId, true);
  shown = true;
  UpdateSizeFromView();
  Invalidate();
  AKView* control = owner->GetControlView(kWelcomeOverlayControlId);
  const double scale = h > R(58.4 * owner->charHeightPixels) && w > R(170.6 * owner->charWidthPixels) ? 1.3 : 1.0;
  // Tips are placed in screen pixels, like the popup the overlay stands for.
  int left = 0, top = 0;
  owner->GetViewScreenPosition(control, &left, &top);
  for (int i = 0; i < 7; ++i) {
    const LHelpEntry& e = kMainWindowHelpEntries[i];
    owner->ShowControlBubbleTipWithMaxWidth(&tips[i], control, e.text, left + int(w * e.x), top + int(h * e.y),
                                            float(scale), 0, nullptr,
                                            int(R(e.maxWidth * owner->charWidthPixels) * scale));
  }
}

void QVWelcomePanel::Close() {
  if (!shown) return;
  shown = false;
  for (BubbleTip& tip : tips) {
    if (tip.tipView) owner->HideBubbleTip();
  }
  for (BubbleTip& tip : tips) tip = BubbleTip();
  owner->HideBubbleTip();
  owner->ShowControl(kWelcomeOverlayControlId, false);
  SetSettingString("Settings", "WelcomeDismissed", "1");
  PostWindowMessage(owner->view, kWelcomeClosedMessage, 0, 0);
}

void QVWelcomePanel::OnMouseMove(int x, int y) {
  const bool inside = x >= button.left && x <= button.right && y >= button.top && y <= button.bottom;
  if (inside == hovered) return;
  hovered = inside;
  if (inside) SetPointingHandCursor();
  else SetArrowCursor();
  InvalidateRect(button);
}

void QVWelcomePanel::OnLButtonUp(int, int) { Close(); }

void QVWelcomePanel::OnPaint(LPaintContext* pc) {
  const float cw = owner ? owner->charWidthPixels : 8, ch = owner ? owner->charHeightPixels : 17;
  // A veil over the window stands in for the picture of the main controls.
  LGuiSolidBrush veil(MakeGuiColorAlpha(20, 24, 32, 200));
  pc->FillRect(&veil, 0, 0, float(width), float(height));
  bool compact = false;
  button = WelcomeButtonRect(width, height, cw, ch, &compact);
  const int w = button.right - button.left, h = button.bottom - button.top;
  if (hovered) {
    LGuiColorAlpha from = MakeGuiColorAlpha(242, 12, 12), to = MakeGuiColorAlpha(197, 41, 46);
    pc->FillGradientRect(&from, &to, 0, button.left, button.top, w, h);
  } else {
    LGuiSolidBrush fill(MakeGuiColorAlpha(197, 41, 46));
    pc->FillRect(&fill, float(button.left), float(button.top), float(w), float(h));
  }
  LFontDescription font;
  font.size = float((compact ? 1.5 : 2.5) * 13 * backingScale);
  font.styleFlags = LFontDescription::kBold;
  pc->SetFont(font);
  LDrawTextFormat centred;
  centred.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  centred.verticalAlignment = LDrawTextFormat::kAlignMiddle;
  LGuiSolidBrush white(MakeGuiColorAlpha(255, 255, 255));
  pc->DrawTextInBox("Click to Get Started",
                    LTextBox{float(button.left + 2), float(button.top + 2), float(button.right + 2), float(button.bottom + 2)},
                    &centred, &white);
}
