// Input events of the view model, numbered as the platform numbers them: event types, modifier
// flag bits and virtual key codes keep their published values, so that code written against
// those numbers (key tables, accelerators, event filters) works unchanged on every host.
#pragma once

#include <cstdint>
#include <string>

#include "platform/appkit/AKGeometry.h"
#include "platform/appkit/AKObject.h"

class AKWindow;
class AKTrackingArea;

enum AKEventType : int {
  kAKEventLeftMouseDown = 1,
  kAKEventLeftMouseUp = 2,
  kAKEventRightMouseDown = 3,
  kAKEventRightMouseUp = 4,
  kAKEventMouseMoved = 5,
  kAKEventLeftMouseDragged = 6,
  kAKEventRightMouseDragged = 7,
  kAKEventMouseEntered = 8,
  kAKEventMouseExited = 9,
  kAKEventKeyDown = 10,
  kAKEventKeyUp = 11,
  kAKEventFlagsChanged = 12,
  kAKEventAppKitDefined = 13,
  kAKEventSystemDefined = 14,
  kAKEventApplicationDefined = 15,
  kAKEventPeriodic = 16,
  kAKEventCursorUpdate = 17,
  kAKEventScrollWheel = 22,
  kAKEventOtherMouseDown = 25,
  kAKEventOtherMouseUp = 26,
  kAKEventOtherMouseDragged = 27,
};

constexpr uint64_t AKEventMaskFromType(int type) { return 1ull << type; }
constexpr uint64_t kAKEventMaskAny = ~0ull;

enum : uint64_t {
  kAKEventModifierCapsLock = 1u << 16,
  kAKEventModifierShift = 1u << 17,
  kAKEventModifierControl = 1u << 18,
  kAKEventModifierOption = 1u << 19,
  kAKEventModifierCommand = 1u << 20,
  kAKEventModifierNumericPad = 1u << 21,
  kAKEventModifierHelp = 1u << 22,
  kAKEventModifierFunction = 1u << 23,
  kAKEventModifierDeviceIndependentMask = 0xFFFF0000u,
};

// Virtual key codes of the ANSI keyboard positions and of the keys without characters.
enum AKKeyCode : uint16_t {
  kAKKeyA = 0x00, kAKKeyS = 0x01, kAKKeyD = 0x02, kAKKeyF = 0x03, kAKKeyH = 0x04,
  kAKKeyG = 0x05, kAKKeyZ = 0x06, kAKKeyX = 0x07, kAKKeyC = 0x08, kAKKeyV = 0x09,
  kAKKeyISOSection = 0x0A, kAKKeyB = 0x0B, kAKKeyQ = 0x0C, kAKKeyW = 0x0D, kAKKeyE = 0x0E,
  kAKKeyR = 0x0F, kAKKeyY = 0x10, kAKKeyT = 0x11, kAKKey1 = 0x12, kAKKey2 = 0x13,
  kAKKey3 = 0x14, kAKKey4 = 0x15, kAKKey6 = 0x16, kAKKey5 = 0x17, kAKKeyEqual = 0x18,
  kAKKey9 = 0x19, kAKKey7 = 0x1A, kAKKeyMinus = 0x1B, kAKKey8 = 0x1C, kAKKey0 = 0x1D,
  kAKKeyRightBracket = 0x1E, kAKKeyO = 0x1F, kAKKeyU = 0x20, kAKKeyLeftBracket = 0x21,
  kAKKeyI = 0x22, kAKKeyP = 0x23, kAKKeyReturn = 0x24, kAKKeyL = 0x25, kAKKeyJ = 0x26,
  kAKKeyQuote = 0x27, kAKKeyK = 0x28, kAKKeySemicolon = 0x29, kAKKeyBackslash = 0x2A,
  kAKKeyComma = 0x2B, kAKKeySlash = 0x2C, kAKKeyN = 0x2D, kAKKeyM = 0x2E, kAKKeyPeriod = 0x2F,
  kAKKeyTab = 0x30, kAKKeySpace = 0x31, kAKKeyGrave = 0x32, kAKKeyDelete = 0x33,
  kAKKeyEscape = 0x35, kAKKeyRightCommand = 0x36, kAKKeyCommand = 0x37, kAKKeyShift = 0x38,
  kAKKeyCapsLock = 0x39, kAKKeyOption = 0x3A, kAKKeyControl = 0x3B, kAKKeyRightShift = 0x3C,
  kAKKeyRightOption = 0x3D, kAKKeyRightControl = 0x3E, kAKKeyFunction = 0x3F, kAKKeyF17 = 0x40,
  kAKKeyKeypadDecimal = 0x41, kAKKeyKeypadMultiply = 0x43, kAKKeyKeypadPlus = 0x45,
  kAKKeyKeypadClear = 0x47, kAKKeyVolumeUp = 0x48, kAKKeyVolumeDown = 0x49, kAKKeyMute = 0x4A,
  kAKKeyKeypadDivide = 0x4B, kAKKeyKeypadEnter = 0x4C, kAKKeyKeypadMinus = 0x4E,
  kAKKeyF18 = 0x4F, kAKKeyF19 = 0x50, kAKKeyKeypadEquals = 0x51, kAKKeyKeypad0 = 0x52,
  kAKKeyKeypad1 = 0x53, kAKKeyKeypad2 = 0x54, kAKKeyKeypad3 = 0x55, kAKKeyKeypad4 = 0x56,
  kAKKeyKeypad5 = 0x57, kAKKeyKeypad6 = 0x58, kAKKeyKeypad7 = 0x59, kAKKeyF20 = 0x5A,
  kAKKeyKeypad8 = 0x5B, kAKKeyKeypad9 = 0x5C, kAKKeyF5 = 0x60, kAKKeyF6 = 0x61,
  kAKKeyF7 = 0x62, kAKKeyF3 = 0x63, kAKKeyF8 = 0x64, kAKKeyF9 = 0x65, kAKKeyF11 = 0x67,
  kAKKeyF13 = 0x69, kAKKeyF16 = 0x6A, kAKKeyF14 = 0x6B, kAKKeyF10 = 0x6D, kAKKeyMenu = 0x6E,
  kAKKeyF12 = 0x6F, kAKKeyF15 = 0x71, kAKKeyHelp = 0x72, kAKKeyHome = 0x73,
  kAKKeyPageUp = 0x74, kAKKeyForwardDelete = 0x75, kAKKeyF4 = 0x76, kAKKeyEnd = 0x77,
  kAKKeyF2 = 0x78, kAKKeyPageDown = 0x79, kAKKeyF1 = 0x7A, kAKKeyLeftArrow = 0x7B,
  kAKKeyRightArrow = 0x7C, kAKKeyDownArrow = 0x7D, kAKKeyUpArrow = 0x7E,
  kAKKeyNone = 0xFFFF,
};

class AKEvent : public AKObject {
 public:
  int type = 0;
  uint64_t modifierFlags = 0;
  double timestamp = 0;  // seconds since start
  // The window the event belongs to (null for events of no window: the location is then in
  // screen coordinates).
  AKRef<AKWindow> window;
  // Mouse events: in the window's base coordinates (points, origin at the bottom left of the
  // content area, y upwards); screen coordinates without a window.
  AKPoint locationInWindow;
  int clickCount = 0;
  int buttonNumber = 0;  // 0 left, 1 right, 2 and up other buttons
  // Scroll wheel: lines for ordinary wheels, points for precise (touchpad) deltas.
  double scrollingDeltaX = 0;
  double scrollingDeltaY = 0;
  bool hasPreciseScrollingDeltas = false;
  // Keys.
  uint16_t keyCode = kAKKeyNone;
  std::string characters;                     // UTF-8, with modifiers applied
  std::string charactersIgnoringModifiers;    // UTF-8, shift kept, other modifiers not
  bool isARepeat = false;
  // Entered and exited events: the tracking area that produced them.
  AKRef<AKTrackingArea> trackingArea;
  // Application-defined events.
  int subtype = 0;
  int64_t data1 = 0;
  int64_t data2 = 0;

  // The event location in screen coordinates.
  AKPoint LocationOnScreen() const;

  // Seconds since the process started, the clock events are stamped with.
  static double Now();
};

// Plain mouse and key event constructors for hosts and tests.
AKRef<AKEvent> AKMakeMouseEvent(int type, AKWindow* window, AKPoint locationInWindow,
                                uint64_t modifiers, int clickCount);
AKRef<AKEvent> AKMakeKeyEvent(int type, AKWindow* window, uint16_t keyCode,
                              const std::string& characters, const std::string& ignoringModifiers,
                              uint64_t modifiers, bool isRepeat);
AKRef<AKEvent> AKMakeScrollEvent(AKWindow* window, AKPoint locationInWindow, double dx, double dy,
                                 bool precise, uint64_t modifiers);
