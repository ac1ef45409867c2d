// The user's keyboard layout: which character each key (by virtual key code) gives under a
// modifier state, and which key gives a character. The host supplies the layout in force; a US
// layout stands in where there is none (headless runs).
#pragma once

#include <cstdint>

// Modifier state of a translation: the classic modifier bits shifted right by 8.
enum : uint32_t {
  kAKKeyStateCommand = 0x01,
  kAKKeyStateShift = 0x02,
  kAKKeyStateCapsLock = 0x04,
  kAKKeyStateOption = 0x08,
  kAKKeyStateControl = 0x10,
};

class AKKeyboardLayout {
 public:
  virtual ~AKKeyboardLayout() = default;
  // The UTF-16 unit the key gives under the state, 0 when it gives none.
  virtual uint16_t TranslateKeyCode(uint16_t keyCode, uint32_t state) const = 0;
  // The first key (by code, searching the unshifted characters before the shifted ones) that
  // gives the character; -1 when no key does.
  virtual int FindKeyCodeForCharacter(uint16_t character) const = 0;
};

// The US layout of the platform's ANSI keyboard.
class AKUSKeyboardLayout final : public AKKeyboardLayout {
 public:
  uint16_t TranslateKeyCode(uint16_t keyCode, uint32_t state) const override;
  int FindKeyCodeForCharacter(uint16_t character) const override;
};

// The layout in force: the host's, else the US layout. Never null.
const AKKeyboardLayout* AKGetKeyboardLayout();
// Hosts install theirs (null: back to the US layout) and post kAKKeyboardLayoutChanged.
void AKSetKeyboardLayout(const AKKeyboardLayout* layout);

// Posted on the default notification centre when the user selects another layout.
extern const char* const kAKKeyboardLayoutChangedNotification;
