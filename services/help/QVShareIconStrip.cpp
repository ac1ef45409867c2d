/*
 * Lays out, paints and tracks a row of icon buttons that is anchored at its right edge. Items are
 * numbered from the right, and each keeps a negative offset from that edge, so moving the row
 * changes no item. HitTest turns a point into an item number, the mouse methods turn that into
 * hover and press flags, and Paint picks the picture from the flags. A click hands its command
 * back to the caller, while a choice from the right-click menu is sent straight to the window.
 * Init has to run before the menu can open.
 */
#include "services/help/QVShareIconStrip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "graphics/desktop/LGuiBrush.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LWindow.h"
#include "services/help/ShareLinks.h"

namespace {

struct ItemDef {
  int command;
  const char* tooltip;
  int imageId;
};
// Right to left.
constexpr ItemDef kItems[] = {
    {kShareLinkedInCommand, "Share Quorvanta on LinkedIn", 353},
    {kShareTwitterCommand, "Share Quorvanta on Twitter", 352},
    {kShareFacebookCommand, "Share Quorvanta on Facebook", 350},
    {kLikeOnFacebookCommand, "Like Ostrel Software on Facebook", 351},
};

// The drawn stand-in of an icon whose interface image is missing: a rounded tile and a mark.
struct FallbackIcon {
  int command;
  uint8_t r, g, b;
  const char* mark;
};
// Looked up by command in PaintFallbackIcon, so the order here is free.
constexpr FallbackIcon kFallbacks[] = {
    {kShareLinkedInCommand, 10, 102, 194, "in"},
    {kShareTwitterCommand, 29, 155, 240, "t"},
    {kShareFacebookCommand, 24, 119, 242, "f"},
    {kLikeOnFacebookCommand, 66, 103, 178, "\u2665"},
};

}  // namespace

void QVShareIconStrip::Init(LPaintControl* owner) {
  owner_ = owner;
  backingScale = owner ? owner->backingScale : 1.0;
  // A repeated Init rebuilds the row instead of doubling it; menuBuilt_ guards the menu in the
  // same way.
  items.clear();
  for (const ItemDef& def : kItems) AddItem(def.command, def.tooltip, def.imageId);
  hideEnabled_ = true;
  showEnabled_ = false;
  if (owner_ && owner_->window && !menuBuilt_) {
    menu_.Create(owner_->window, "Share Options");
    menu_.AddItem(kLikeOnFacebookCommand, "Like Ostrel Software on Facebook");
    menu_.AddSeparator();
    menu_.AddItem(kShareFacebookCommand, "Share Quorvanta on Facebook");
    menu_.AddItem(kShareTwitterCommand, "Share Quorvanta on Twitter");
    menu_.AddItem(kShareLinkedInCommand, "Share Quorvanta on LinkedIn");
    menu_.AddSeparator();
    menu_.AddItem(kHideShareIconsCommand, "Hide share icons");
    menu_.AddItem(kShowShareIconsCommand, "Show share icons");
    menuBuilt_ = true;
  }
  // Comes after the menu is built, because EnableMenuCommand reaches the menu rows only once
  // menuBuilt_ is set.
  EnableMenuCommand(kShowShareIconsCommand, false);
}

void QVShareIconStrip::ComputeMetrics() {
  // Without an owner there are no character sizes to measure, and the values given to SetMetrics
  // stay in force.
  if (!owner_) return;
  iconSide = owner_->CharHeightsToPixels(1.5f);
  // The pitch is the icon plus a gap of half a character width.
  pitch = iconSide + owner_->CharWidthsToPixels(0.5f);
  totalWidth = int(items.size()) * pitch;
}

void QVShareIconStrip::SetMetrics(int side, int itemPitch) {
  iconSide = side;
  pitch = itemPitch;
  // With a pitch of 20 the four items start at -20, -40, -60 and -80 from the right edge.
  for (size_t i = 0; i < items.size(); ++i) items[i].xOffset = -int(i + 1) * pitch;
  totalWidth = int(items.size()) * pitch;
}

void QVShareIconStrip::AddItem(int command, const char* tooltip, int imageId) {
  // The offset below needs the pitch, so the metrics are brought up to date first.
  ComputeMetrics();
  Item item;
  item.command = command;
  item.xOffset = -int(items.size() + 1) * pitch;
  item.icon.LoadResource(imageId);
  CopyUtf8Bounded(tooltip, item.tooltip, sizeof item.tooltip);
  items.push_back(std::move(item));
  // Computed again because ComputeMetrics ran before this item was in the list.
  totalWidth = int(items.size()) * pitch;
}

LRectangle QVShareIconStrip::GetRect() const { return {right - totalWidth, top, right, top + iconSide}; }

// With right = 200 and pitch = 20, x = 199 and x = 180 both give item 0, and x = 179 gives item 1.
// The gap beside an icon belongs to its item.
int QVShareIconStrip::HitTest(int x, int y) const {
  // Also keeps the division below from meeting a zero pitch.
  if (!expanded || pitch <= 0) return -1;
  if (y < top || y >= top + iconSide || x < right - totalWidth || x >= right) return -1;
  // Item i covers right - (i + 1) * pitch up to right - i * pitch, as it is drawn.
  const int index = (right - 1 - x) / pitch;
  return index < int(items.size()) ? index : -1;
}

bool QVShareIconStrip::OnMouseMove(int x, int y) {
  // Remembered because OnRightButtonDown gets no coordinates and works from the last move.
  lastX_ = x;
  lastY_ = y;
  if (!expanded) return false;
  const int hit = HitTest(x, y);
  if (pressedIndex < 0) {
    if (hit == hoveredIndex) return false;
    previousHoveredIndex = hoveredIndex;
    hoveredIndex = hit;
    for (size_t i = 0; i < items.size(); ++i) items[i].hovered = int(i) == hit;
    return true;
  }
  // While a button is held, it alone reacts: it looks released when the pointer slides off and
  // pressed again when it returns. hoveredIndex stays as it was.
  Item& pressed = items[size_t(pressedIndex)];
  pressed.pressedOver = pressed.hovered = hit == pressedIndex;
  return true;
}

bool QVShareIconStrip::OnMouseDown(int x, int y) {
  // Dropping the hover makes the next TakeTooltip report an empty text if a tooltip was out.
  hoveredIndex = previousHoveredIndex = -1;
  pressedIndex = -1;
  const int hit = HitTest(x, y);
  if (hit < 0 || !items[size_t(hit)].enabled) return false;
  pressedIndex = hit;
  items[size_t(hit)].pressed = items[size_t(hit)].pressedOver = true;
  return true;
}

int QVShareIconStrip::OnMouseUp(int x, int y) {
  for (Item& item : items) item.pressed = item.pressedOver = false;
  // Saved before the reset, since a click counts only when the release lands on the item that was
  // pressed. Sliding off before letting go cancels it.
  const int pressed = pressedIndex;
  pressedIndex = -1;
  if (pressed < 0 || HitTest(x, y) != pressed) return -1;
  return items[size_t(pressed)].command;
}

// Leaves pressedIndex alone, so a press survives the pointer going out and coming back.
bool QVShareIconStrip::OnMouseLeave() {
  bool changed = false;
  for (Item& item : items) {
    changed = changed || item.hovered;
    item.hovered = false;
  }
  hoveredIndex = -1;
  // Keeps a later right click from using a position the pointer has left.
  lastX_ = lastY_ = -1;
  return changed;
}

bool QVShareIconStrip::OnRightButtonDown() {
  if (!menuBuilt_ || !owner_ || !owner_->window) return false;
  const LRectangle r = GetRect();
  const bool overRow = lastX_ >= r.left && lastX_ < r.right && lastY_ >= r.top && lastY_ < r.bottom;
  if (!expanded || !overRow) return false;
  int x = 0, y = 0;
  owner_->GetPositionInWindow(&x, &y);
  // The last position is relative to the control, so the control's own place in the window is
  // added for the popup.
  const int command = menu_.Popup(owner_->window, nullptr, false, x + lastX_, y + lastY_);
  if (command > 0) owner_->window->SendCommand(command);
  return true;
}

bool QVShareIconStrip::TakeTooltip(std::string* text, LRectangle* rect) {
  // Reports each change of the hovered item once; a repeated call with the same item answers false
  // and leaves text and rect untouched.
  if (hoveredIndex == tooltipIndex_) return false;
  tooltipIndex_ = hoveredIndex;
  if (hoveredIndex < 0) {
    text->clear();
    *rect = {};
    return true;
  }
  const Item& item = items[size_t(hoveredIndex)];
  *text = item.tooltip;
  *rect = {right + item.xOffset, top + item.yOffset, right + item.xOffset + iconSide, top + item.yOffset + iconSide};
  return true;
}

void QVShareIconStrip::Rescale(double scale) {
  if (scale != backingScale && backingScale > 0) {
    const double factor = scale / backingScale;
    for (Item& item : items) {
      // The cast cuts toward zero, so subtracting 0.5 rounds a negative offset to the nearest
      // pixel: -25 at factor 1.5 is -37.5, then -38.
      item.xOffset = int(item.xOffset * factor - 0.5);
      // An offset of 0 stays 0, as -0.5 is cut to 0.
      item.yOffset = int(item.yOffset * factor - 0.5);
    }
    backingScale = scale;
  }
  // Kept for the comparison below, because ComputeMetrics overwrites pitch.
  const int oldPitch = pitch;
  ComputeMetrics();
  // The offsets follow the new pitch exactly where the scaled ones drifted by rounding.
  if (owner_ && pitch != oldPitch)
    for (size_t i = 0; i < items.size(); ++i) items[i].xOffset = -int(i + 1) * pitch;
}

// The flags are kept apart from the menu, so IsMenuCommandEnabled answers correctly before the
// menu exists.
void QVShareIconStrip::EnableMenuCommand(int command, bool enable) {
  if (command == kHideShareIconsCommand) hideEnabled_ = enable;
  if (command == kShowShareIconsCommand) showEnabled_ = enable;
  if (menuBuilt_) menu_.EnableItem(command, enable);
}

bool QVShareIconStrip::IsMenuCommandEnabled(int command) const {
  if (command == kHideShareIconsCommand) return hideEnabled_;
  if (command == kShowShareIconsCommand) return showEnabled_;
  return true;
}

void QVShareIconStrip::Paint(LPaintContext* pc) {
  if (!expanded) return;
  for (const Item& item : items) {
    const float x = float(right + item.xOffset), y = float(top + item.yOffset);
    if (!item.icon.IsLoaded()) {
      PaintFallbackIcon(pc, item, x, y);
      continue;
    }
    // Disabled wins over pressed: a greyed item never shows the dimmed picture.
    const LGuiCocoaImage& image = !item.enabled ? item.icon.greyed : item.pressedOver ? item.icon.dimmed : item.icon.source;
    pc->DrawImageStretched(&image, x, y, float(iconSide), float(iconSide), 1.0f);
  }
}

void QVShareIconStrip::PaintFallbackIcon(LPaintContext* pc, const Item& item, float x, float y) const {
  for (const FallbackIcon& f : kFallbacks) {
    if (f.command != item.command) continue;
    int r = f.r, g = f.g, b = f.b;
    // Weighted grey whose factors add up to 100: the tile 10, 102, 194 becomes 8452 / 100 = 84 in
    // each channel.
    if (!item.enabled) r = g = b = (r * 30 + g * 59 + b * 11) / 100;
    else if (item.pressedOver) r = r * 7 / 10, g = g * 7 / 10, b = b * 7 / 10;
    const LGuiColor tile = MakeGuiColor(uint8_t(r), uint8_t(g), uint8_t(b));
    // An icon side of 24 leaves a margin of 2 and a tile of 20; small icons keep at least one
    // pixel.
    const float inset = std::max(1.0f, float(iconSide) / 12.0f);
    const float side = float(iconSide) - 2 * inset;
    pc->FillRoundRect(&tile, true, true, true, true, x + inset, y + inset, side, side, side / 5.0f);
    LFontDescription font;
    font.sizeUnit = LFontDescription::kUnitPixelHeight;
    // The two-letter mark is set smaller to fit the tile's width: 10 pixels against 14 on a tile
    // of 20.
    font.size = side * (std::string(f.mark) == "in" ? 0.5f : 0.7f);
    font.styleFlags = LFontDescription::kBold;
    pc->SetFont(font);
    LDrawTextFormat format;
    format.horizontalAlignment = LDrawTextFormat::kAlignCentre;
    format.verticalAlignment = LDrawTextFormat::kAlignMiddle;
    const LGuiSolidBrush white(MakeGuiColorAlpha(255, 255, 255));
    pc->DrawTextInBox(f.mark, LTextBox{x + inset, y + inset, x + inset + side, y + inset + side}, &format, &white);
  }
}
