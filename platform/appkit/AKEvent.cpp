/*
 * Builds input events and stamps them with a running clock. Each factory fills a fresh event and
 * leaves the fields it does not set at their defaults from the class. Scroll events are made by
 * the mouse factory first, so they carry a location, modifiers and a timestamp in the same way.
 */
#include "platform/appkit/AKEvent.h"

#include <chrono>

#include "platform/appkit/AKWindow.h"

AKPoint AKEvent::LocationOnScreen() const {
  return window ? window->ConvertPointToScreen(locationInWindow) : locationInWindow;
}

double AKEvent::Now() {
  // The first call fixes the origin, so it returns about 0 and later calls count from there. The
  // steady clock keeps stamps in order when the wall time is changed.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

AKRef<AKEvent> AKMakeMouseEvent(int type, AKWindow* window, AKPoint locationInWindow,
                                uint64_t modifiers, int clickCount) {
  auto e = AKMake<AKEvent>();
  e->type = type;
  e->window = window;
  e->locationInWindow = locationInWindow;
  e->modifierFlags = modifiers;
  e->clickCount = clickCount;
  e->timestamp = AKEvent::Now();
  // Left button, move and scroll types keep button 0. The type alone cannot tell the further
  // buttons apart, so they all get 2.
  if (type == kAKEventRightMouseDown || type == kAKEventRightMouseUp ||
      type == kAKEventRightMouseDragged) {
    e->buttonNumber = 1;
  } else if (type == kAKEventOtherMouseDown || type == kAKEventOtherMouseUp ||
             type == kAKEventOtherMouseDragged) {
    e->buttonNumber = 2;
  }
  return e;
}

AKRef<AKEvent> AKMakeKeyEvent(int type, AKWindow* window, uint16_t keyCode,
                              const std::string& characters, const std::string& ignoringModifiers,
                              uint64_t modifiers, bool isRepeat) {
  auto e = AKMake<AKEvent>();
  e->type = type;
  e->window = window;
  e->keyCode = keyCode;
  e->characters = characters;
  e->charactersIgnoringModifiers = ignoringModifiers;
  e->modifierFlags = modifiers;
  e->isARepeat = isRepeat;
  e->timestamp = AKEvent::Now();
  return e;
}

AKRef<AKEvent> AKMakeScrollEvent(AKWindow* window, AKPoint locationInWindow, double dx, double dy,
                                 bool precise, uint64_t modifiers) {
  auto e = AKMakeMouseEvent(kAKEventScrollWheel, window, locationInWindow, modifiers, 0);
  e->scrollingDeltaX = dx;
  e->scrollingDeltaY = dy;
  e->hasPreciseScrollingDeltas = precise;
  return e;
}
