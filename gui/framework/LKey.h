// Keys and shortcuts as one 32-bit code: a character in bits 0-15 (letters upper case), modifier
// bits 0x10000 command, 0x20000 shift, 0x80000 option, 0x100000 control, and a virtual key code in
// bits 24-31 for keys without a character. Translations between characters and keys follow the
// keyboard layout in force, which may change while the program runs.
#pragma once

#include <cstdint>

#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKView.h"

class AKEvent;
class LWindow;

enum : uint32_t {
  kLKeyCommand = 0x10000,
  kLKeyShift = 0x20000,
  kLKeyOption = 0x80000,
  kLKeyControl = 0x100000,
  kLKeyModifierMask = 0xFF0000,
};

// A key code with a virtual key.
constexpr uint32_t LKeyVirtual(uint32_t virtualKey, uint32_t modifiers = 0) {
  return (virtualKey << 24) | modifiers;
}

// The codes of keys without a character (docs/GLOSSARY.md names their keys on a PC keyboard).
constexpr uint32_t kLKeyReturn = LKeyVirtual(kAKKeyReturn);
constexpr uint32_t kLKeyEscape = LKeyVirtual(kAKKeyEscape);
constexpr uint32_t kLKeyUpArrow = LKeyVirtual(kAKKeyUpArrow);
constexpr uint32_t kLKeyDownArrow = LKeyVirtual(kAKKeyDownArrow);
constexpr uint32_t kLKeyBackspace = LKeyVirtual(kAKKeyDelete);
constexpr uint32_t kLKeyF3 = LKeyVirtual(kAKKeyF3);

struct LKey {
  LKey() = default;
  // Sets the shift flag when the character is one typed with shift (upper-case letters, or the
  // shifted character of its key on the layout).
  LKey(uint32_t code, bool capsLock);

  uint32_t code = 0;
  bool capsLock = false;
  bool shift = false;

  // The shortcut as menus show it: modifier glyphs, then the character or the key's name; cut to
  // 259 bytes.
  static void GetShortcutText(const LKey& key, char out[260]);
  // The key's character on the layout as UTF-8 (7 bytes), and lower-cased (260 bytes).
  static void GetCharacterUtf8(const LKey& key, char out[7]);
  static void GetCharacterUtf8Lowercase(const LKey& key, char out[260]);
  static bool IsShiftImplied(const LKey& key);
  static bool HasKeyCode(const LKey& key) { return ((key.code >> 24) & 0x3F) != 0; }
};

LKey LKeyFromEvent(const AKEvent* event);
// The character of a key under classic modifier bits (0x200 shift, 0x400 caps lock, 0x100
// command...); 0 without one.
uint16_t TranslateKeyCodeToChar(uint16_t keyCode, uint32_t modifiers);
// The key that gives the character; 0 when none (0 is also the key of A: callers tell them apart).
uint16_t TranslateCharToKeyCode(uint16_t character);
// The name of a key without a character ("F1", the arrow glyphs...), "Unknown" for others.
const char* GetKeyName(uint32_t virtualKey);
// The character a key event types (the view base's rule): for codes above 255, 0x100.
uint32_t DeriveKeyCharacter(const LKey& key);

// Reads the current modifiers into the remembered key; true when the argument is its whole code or
// one of the four modifier bits that is down.
bool IsModifierKeyDown(uint32_t modifierBit);
LKey& RememberedKey();

// Receives the raw key events of a view.
class LKeyHandler {
 public:
  LKeyHandler() = default;
  virtual ~LKeyHandler();
  LKeyHandler(const LKeyHandler&) = delete;
  LKeyHandler& operator=(const LKeyHandler&) = delete;

  virtual bool KeyHandlerHook0(signed char) { return false; }
  virtual bool OnKeyDown(LKey) { return false; }
  virtual bool OnKeyRepeat(LKey) { return false; }
  virtual bool OnKeyUp(LKey) { return false; }

  void Install(LWindow* window);
  void InstallOnView(LWindow* window, AKView* view);
  void Uninstall();

  LWindow* window = nullptr;
  AKRef<AKView> view;  // held until Uninstall, so that Uninstall never meets a freed view
};
