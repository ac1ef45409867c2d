/*
 * Answers which character a key gives and which key gives a character, from one table for the US
 * layout indexed by virtual key code. A host may install another layout, held as a raw pointer;
 * without one, callers get a shared US layout.
 */
#include "platform/appkit/AKKeyboardLayout.h"

#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKNotificationCenter.h"

const char* const kAKKeyboardLayoutChangedNotification = "AKKeyboardLayoutChanged";

namespace {

struct KeyChars {
  uint16_t plain, shifted;
};

// Characters of the US layout by virtual key code; {0, 0} for codes that give none.
constexpr KeyChars kUSLayout[128] = {
    {'a', 'A'},   {'s', 'S'},   {'d', 'D'},   {'f', 'F'},   {'h', 'H'},   {'g', 'G'},
    {'z', 'Z'},   {'x', 'X'},   {'c', 'C'},   {'v', 'V'},   {0xA7, 0xB1}, {'b', 'B'},
    {'q', 'Q'},   {'w', 'W'},   {'e', 'E'},   {'r', 'R'},   {'y', 'Y'},   {'t', 'T'},
    {'1', '!'},   {'2', '@'},   {'3', '#'},   {'4', '$'},   {'6', '^'},   {'5', '%'},
    {'=', '+'},   {'9', '('},   {'7', '&'},   {'-', '_'},   {'8', '*'},   {'0', ')'},
    {']', '}'},   {'o', 'O'},   {'u', 'U'},   {'[', '{'},   {'i', 'I'},   {'p', 'P'},
    {0x0D, 0x0D}, {'l', 'L'},   {'j', 'J'},   {'\'', '"'},  {'k', 'K'},   {';', ':'},
    {'\\', '|'},  {',', '<'},   {'/', '?'},   {'n', 'N'},   {'m', 'M'},   {'.', '>'},
    {0x09, 0x09}, {' ', ' '},   {'`', '~'},   {0x08, 0x08}, {0, 0},       {0x1B, 0x1B},
    {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},
    {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0x10, 0x10}, {'.', '.'},
    {0, 0},       {'*', '*'},   {0, 0},       {'+', '+'},   {0, 0},       {0x1B, 0x1B},
    {0, 0},       {0, 0},       {0, 0},       {'/', '/'},   {0x03, 0x03}, {0, 0},
    {'-', '-'},   {0x10, 0x10}, {0x10, 0x10}, {'=', '='},   {'0', '0'},   {'1', '1'},
    {'2', '2'},   {'3', '3'},   {'4', '4'},   {'5', '5'},   {'6', '6'},   {'7', '7'},
    {0x10, 0x10}, {'8', '8'},   {'9', '9'},   {0, 0},       {0, 0},       {0, 0},
    {0x10, 0x10}, {0x10, 0x10}, {0x10, 0x10}, {0x10, 0x10}, {0x10, 0x10}, {0x10, 0x10},
    {0, 0},       {0x10, 0x10}, {0, 0},       {0x10, 0x10}, {0x10, 0x10}, {0x10, 0x10},
    {0, 0},       {0x10, 0x10}, {0x10, 0x10}, {0x10, 0x10}, {0, 0},       {0x10, 0x10},
    {0x05, 0x05}, {0x01, 0x01}, {0x0B, 0x0B}, {0x7F, 0x7F}, {0x10, 0x10}, {0x04, 0x04},
    {0x10, 0x10}, {0x0C, 0x0C}, {0x10, 0x10}, {0x1C, 0x1C}, {0x1D, 0x1D}, {0x1F, 0x1F},
    {0x1E, 0x1E}, {0, 0},
};

const AKKeyboardLayout* installedLayout = nullptr;

bool IsLetter(uint16_t c) { return c >= 'a' && c <= 'z'; }

}  // namespace

uint16_t AKUSKeyboardLayout::TranslateKeyCode(uint16_t keyCode, uint32_t state) const {
  // Codes past the table's 128 entries count as keys without a character.
  if (keyCode >= 128) return 0;
  const KeyChars& k = kUSLayout[keyCode];
  // Shift and caps lock are the two state bits read here; command, option and control change
  // nothing. Caps lock on key 0 turns 'a' into 'A', while key 18 stays '1'.
  bool shift = state & kAKKeyStateShift;
  // Caps lock makes letters upper case whatever shift says; other keys ignore it.
  if ((state & kAKKeyStateCapsLock) && IsLetter(k.plain)) shift = true;
  return shift ? k.shifted : k.plain;
}

int AKUSKeyboardLayout::FindKeyCodeForCharacter(uint16_t character) const {
  // Zero marks table entries without a character, so looking for it would otherwise find one of
  // those.
  if (character == 0) return -1;
  // The unshifted pass comes first, so a key that needs no shift wins: '+' gives 69, not 24, where
  // it is the shifted character of '='.
  for (int code = 0; code < 128; ++code) {
    if (kUSLayout[code].plain == character) return code;
  }
  for (int code = 0; code < 128; ++code) {
    if (kUSLayout[code].shifted == character) return code;
  }
  return -1;
}

const AKKeyboardLayout* AKGetKeyboardLayout() {
  static const AKUSKeyboardLayout usLayout;
  return installedLayout ? installedLayout : &usLayout;
}

void AKSetKeyboardLayout(const AKKeyboardLayout* layout) {
  // The pointer is stored before the notification goes out, so an observer that asks for the
  // layout gets the new one. The layout is not owned and must stay alive while installed.
  installedLayout = layout;
  AKNotificationCenter::GetDefault().Post(kAKKeyboardLayoutChangedNotification, nullptr);
}
