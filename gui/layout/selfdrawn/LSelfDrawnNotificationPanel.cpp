/*
 * Shows a coloured message band with a centred text, up to two link buttons and a close box, and
 * hides it on a click, a message or a timer. Show fills the children from the content and lays
 * them out, and OnLayout depends on those texts for its widths. A click on a child hides the band
 * and passes the command stored for it to the parent. Showing and hiding send the same
 * notification, so its receiver has to ask which of the two happened.
 */
#include "gui/layout/selfdrawn/LSelfDrawnNotificationPanel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void Place(LSelfDrawnControl* c, float l, float t, float r, float b) {
  float bb[4] = {l, t, r, b};
  LSelfDrawnMessage m(SDM_SetBounds, reinterpret_cast<uint64_t>(bb), sizeof bb);
  c->HandleMessage(m);
}

// The control writes the width through the pointer in the message. The initial 0 stands if it
// writes nothing.
float TextWidth(LSelfDrawnControl* c) {
  int32_t w = 0;
  LSelfDrawnMessage m(SDM_GetTextWidth, reinterpret_cast<uint64_t>(&w), 0);
  c->HandleMessage(m);
  return float(w);
}

}  // namespace

LSelfDrawnNotificationPanel::LSelfDrawnNotificationPanel(LSelfDrawnContainer* parent, int id)
    : LSelfDrawnContainer(parent, id) {
  visible = false;
}

// The children get no bounds here, since OnLayout places them. It tests label because a layout may
// come before they exist.
void LSelfDrawnNotificationPanel::OnCreate() {
  label = CreateSelfDrawnLabel(this, kLabel, nullptr);
  label->format.horizontalAlignment = 1;
  label->format.verticalAlignment = 1;
  for (int i = 0; i < 2; ++i) {
    links[i] = CreateSelfDrawnButton(this, kFirstLink + i, nullptr);
    links[i]->backColor = MakeGuiColor(235, 235, 235);
    links[i]->altTextColor = MakeGuiColor(235, 235, 235);
    links[i]->hoverFillColor = MakeGuiColor(255, 255, 255);
    links[i]->textColor = MakeGuiColor(0, 0, 0);
    links[i]->showsFocus = false;
    links[i]->themed = false;
  }
  closeBox = CreateSelfDrawnButton(this, kCloseBox, nullptr);
  closeBox->SetText("X");
  closeBox->showsFocus = false;
  closeBox->themed = false;
}

// Content without a title is ignored and leaves the panel as it was. A missing button text becomes
// empty, which makes OnLayout hide that link.
void LSelfDrawnNotificationPanel::Show(const LNotificationBarContent& c) {
  if (!c.title || !c.title[0]) return;
  label->SetText(c.title);
  links[0]->SetText(c.firstButtonText ? c.firstButtonText : "");
  links[1]->SetText(c.secondButtonText ? c.secondButtonText : "");
  firstCommand = c.firstButtonCommand;
  secondCommand = c.secondButtonCommand;
  closeCommand = c.extra;
  kind = c.style;
  // Kind 0 is a yellow band with black text; 1 is green and 2 is red, both with white text.
  backColor = kind == 2 ? MakeGuiColor(230, 69, 69) : kind == 1 ? MakeGuiColor(73, 162, 69) : MakeGuiColor(255, 245, 131);
  label->textColor = kind == 0 ? MakeGuiColor(0, 0, 0) : MakeGuiColor(255, 255, 255);
  // The close box keeps the band's colour under the mouse.
  closeBox->backColor = closeBox->hoverFillColor = closeBox->pressedFillColor = closeBox->borderColor = backColor;
  closeBox->textColor = kind == 0 ? MakeGuiColor(155, 138, 50) : MakeGuiColor(255, 255, 255);
  // The notification below goes out after this and the layout, so its receiver finds the panel
  // visible and its children placed.
  visible = true;
  OnLayout();
  Invalidate();
  NotifyWithArg(kShownOrHidden);
  // A time of zero or less arms no timer. The shortest delay is 2 ms, so a setting of 1 is raised
  // to 2.
  if (autoHideMs > 0) {
    armedMs = uint32_t(std::max(autoHideMs, 2));
    SetTimer(kAutoHideTimer, armedMs);
  }
}

// The timer is stopped even if the panel is already hidden. The notification is sent only when the
// state really changes, so repeated calls stay quiet.
void LSelfDrawnNotificationPanel::Hide() {
  KillTimer(kAutoHideTimer);
  armedMs = 0;
  if (!visible) return;
  Invalidate();
  visible = false;
  NotifyWithArg(kShownOrHidden);
}

void LSelfDrawnNotificationPanel::OnTimer(int32_t timerId) {
  if (timerId == kAutoHideTimer) {
    Hide();
    return;
  }
  LSelfDrawnContainer::OnTimer(timerId);
}

// Children are placed from the panel's own corner, while Paint fills bounds. If ScaleX(2) is 20
// and ScaleX(4) is 40, a width of 400 leaves 360 beside the close box. A label text of 100 and one
// link text of 60 make a group of 120 + 20 + 100 = 240, so the label starts at 60 and the link at
// 200. A group wider than the room starts at 0.
void LSelfDrawnNotificationPanel::OnLayout() {
  if (!label) return;
  const float W = Width(), H = Height();
  const float w2 = float(ScaleX(2.0f)), w4 = float(ScaleX(4.0f)), g = float(ScaleY(0.2f));
  // The row shrinks with a low panel, down to zero. With a height of 50, a gap of 4 and a full row
  // of 40, it starts at 4 + 3 = 7.
  const float h = std::min(float(ScaleY(2.0f)), std::max(0.0f, H - g));
  const float top = g + std::max(0.0f, (H - g - h) / 2);
  // Label and links centred between two stretching gaps; the close box at the right edge.
  float group = TextWidth(label) + w2;
  float linkWidth[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    // A link without text takes neither width nor gap, so the rest stays centred.
    links[i]->visible = links[i]->text[0] != 0;
    if (!links[i]->visible) continue;
    linkWidth[i] = TextWidth(links[i]) + w4;
    group += w2 + linkWidth[i];
  }
  const float room = std::max(0.0f, W - w4);
  float x = std::max(0.0f, (room - group) / 2);
  Place(label, x, top, x + TextWidth(label) + w2, top + h);
  x += TextWidth(label) + w2;
  for (int i = 0; i < 2; ++i) {
    if (!links[i]->visible) continue;
    x += w2;
    Place(links[i], x, top, x + linkWidth[i], top + h);
    x += linkWidth[i];
  }
  Place(closeBox, W - w4, top, W, top + h);
}

// The band is filled first because the base class then paints the children over it.
void LSelfDrawnNotificationPanel::Paint(LPaintContext* pc) {
  pc->SetShouldAntialias(false);
  FillSelfDrawnRect(pc, backColor, bounds[0], bounds[1], bounds[2], bounds[3]);
  pc->SetShouldAntialias(true);
  LSelfDrawnContainer::Paint(pc);
}

// Hide comes before the command, so a parent that answers by calling Show keeps the new message on
// screen. The parent receives the stored command in place of a child id.
void LSelfDrawnNotificationPanel::OnChildCommand(int childId, int64_t argument) {
  if (childId == kFirstLink || childId == kSecondLink || childId == kCloseBox) {
    Hide();
    const int32_t command = childId == kFirstLink ? firstCommand : childId == kSecondLink ? secondCommand : closeCommand;
    if (parent && parent != this) parent->OnChildCommand(command, 0);
    return;
  }
  LSelfDrawnContainer::OnChildCommand(childId, argument);
}

int LSelfDrawnNotificationPanel::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_HidePanel: Hide(); return 1;
    // Takes effect at the next Show; a timer already running keeps its delay.
    case SDM_SetAutoHideTime: autoHideMs = m.GetInt(); return 1;
    case SDM_ShowPanel: {
      const void* p = m.GetStruct(sizeof(LNotificationBarContent), true);
      // A missing payload returns 4 and the panel stays as it is.
      if (!p) return 4;
      LNotificationBarContent c;
      memcpy(&c, p, sizeof c);
      Show(c);
      return 1;
    }
    case SDM_IsPanelShown: m.SetBoolResult(visible); return 1;
    default: return LSelfDrawnContainer::HandleMessage(m);
  }
}

LSelfDrawnNotificationPanel* CreateSelfDrawnNotificationPanel(LSelfDrawnContainer* parent, int id,
                                                              const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnNotificationPanel>(parent, bounds, id);
}
