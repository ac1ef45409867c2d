/*
 * Keeps a bar's texts, commands and style in a control that is reached through messages, so
 * callers need just a container and an id. Showing it sends one content record, which also marks
 * the bar shown; layout first asks for that mark, then sends the bounds and shrinks the caller's
 * area.
 */
#include "gui/layout/LNotificationBar.h"

#include <cstring>

int LNotificationBarControl::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case kSelfDrawnSetNotification: {
      // A record of another size or a null pointer is refused with 4 before any field changes.
      if (m.size != sizeof(LNotificationBarContent) || !m.value) {
        m.status = 4;
        return 4;
      }
      const auto* c = reinterpret_cast<const LNotificationBarContent*>(m.value);
      // The texts are copied, so the sender's record and its pointers need to last just for the
      // call; a null text becomes empty.
      title = c->title ? c->title : "";
      firstButtonText = c->firstButtonText ? c->firstButtonText : "";
      firstButtonCommand = c->firstButtonCommand;
      secondButtonText = c->secondButtonText ? c->secondButtonText : "";
      secondButtonCommand = c->secondButtonCommand;
      extra = c->extra;
      style = c->style;
      shown = true;
      m.status = 1;
      return 1;
    }
    case kSelfDrawnIsNotificationShown:
      if (!m.value) {
        m.status = 6;
        return 6;
      }
      *reinterpret_cast<uint8_t*>(m.value) = shown ? 1 : 0;
      m.status = 1;
      return 1;
    default: return LSelfDrawnControl::HandleMessage(m);
  }
}

void ShowNotificationBar(LSelfDrawnContainer* container, int barId, const char* title,
                         const char* firstButtonText, int firstButtonCommand,
                         const char* secondButtonText, int secondButtonCommand, int extra,
                         int style) {
  LNotificationBarContent content{title,           firstButtonText,     firstButtonCommand,
                                  secondButtonText, secondButtonCommand, extra,
                                  style};
  LSelfDrawnMessage message(kSelfDrawnSetNotification, reinterpret_cast<uint64_t>(&content),
                            sizeof content);
  SendMessageToChildById(container, barId, message);
}

void LayoutNotificationBar(LSelfDrawnContainer* container, int barId, float area[4]) {
  // Stays 0 when nobody answers, as with a null container, so the return below comes before the
  // container is used.
  uint8_t shown = 0;
  LSelfDrawnMessage ask(kSelfDrawnIsNotificationShown, reinterpret_cast<uint64_t>(&shown), 0);
  SendMessageToChildById(container, barId, ask);
  if (!shown) return;
  const int h = container->ScaleY(2.375f);
  const int height = int(area[3] - area[1]);
  const int width = int(area[2] - area[0]);
  // With h = 38 and an area of 0, 0, 800, 600 the bar gets 0, 562, 800, 600 and the area's bottom
  // becomes 562.
  const int y = height - h;
  float bounds[4] = {0, float(y), float(width), float(y + h)};
  LSelfDrawnMessage place(kSelfDrawnSetBounds, reinterpret_cast<uint64_t>(bounds), sizeof bounds);
  SendMessageToChildById(container, barId, place);
  area[3] -= float(h);
}
