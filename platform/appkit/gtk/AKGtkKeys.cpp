// Linux input key codes and the platform's virtual key codes, by keyboard position.
#include <cstdint>

#include "platform/appkit/AKEvent.h"
#include "platform/appkit/gtk/AKGtkHost.h"

namespace {

struct KeyPair {
  uint16_t evdev;
  uint16_t vk;
};

// Control sits where the platform has Command, Alt where it has Option, the Super key where it
// has Control; Insert takes the Help key's place.
constexpr KeyPair kKeys[] = {
    {1, kAKKeyEscape},        {2, kAKKey1},           {3, kAKKey2},
    {4, kAKKey3},             {5, kAKKey4},           {6, kAKKey5},
    {7, kAKKey6},             {8, kAKKey7},           {9, kAKKey8},
    {10, kAKKey9},            {11, kAKKey0},          {12, kAKKeyMinus},
    {13, kAKKeyEqual},        {14, kAKKeyDelete},     {15, kAKKeyTab},
    {16, kAKKeyQ},            {17, kAKKeyW},          {18, kAKKeyE},
    {19, kAKKeyR},            {20, kAKKeyT},          {21, kAKKeyY},
    {22, kAKKeyU},            {23, kAKKeyI},          {24, kAKKeyO},
    {25, kAKKeyP},            {26, kAKKeyLeftBracket}, {27, kAKKeyRightBracket},
    {28, kAKKeyReturn},       {29, kAKKeyCommand},    {30, kAKKeyA},
    {31, kAKKeyS},            {32, kAKKeyD},          {33, kAKKeyF},
    {34, kAKKeyG},            {35, kAKKeyH},          {36, kAKKeyJ},
    {37, kAKKeyK},            {38, kAKKeyL},          {39, kAKKeySemicolon},
    {40, kAKKeyQuote},        {41, kAKKeyGrave},      {42, kAKKeyShift},
    {43, kAKKeyBackslash},    {44, kAKKeyZ},          {45, kAKKeyX},
    {46, kAKKeyC},            {47, kAKKeyV},          {48, kAKKeyB},
    {49, kAKKeyN},            {50, kAKKeyM},          {51, kAKKeyComma},
    {52, kAKKeyPeriod},       {53, kAKKeySlash},      {54, kAKKeyRightShift},
    {55, kAKKeyKeypadMultiply}, {56, kAKKeyOption},   {57, kAKKeySpace},
    {58, kAKKeyCapsLock},     {59, kAKKeyF1},         {60, kAKKeyF2},
    {61, kAKKeyF3},           {62, kAKKeyF4},         {63, kAKKeyF5},
    {64, kAKKeyF6},           {65, kAKKeyF7},         {66, kAKKeyF8},
    {67, kAKKeyF9},           {68, kAKKeyF10},        {69, kAKKeyKeypadClear},
    {71, kAKKeyKeypad7},      {72, kAKKeyKeypad8},    {73, kAKKeyKeypad9},
    {74, kAKKeyKeypadMinus},  {75, kAKKeyKeypad4},    {76, kAKKeyKeypad5},
    {77, kAKKeyKeypad6},      {78, kAKKeyKeypadPlus}, {79, kAKKeyKeypad1},
    {80, kAKKeyKeypad2},      {81, kAKKeyKeypad3},    {82, kAKKeyKeypad0},
    {83, kAKKeyKeypadDecimal}, {86, kAKKeyISOSection}, {87, kAKKeyF11},
    {88, kAKKeyF12},          {96, kAKKeyKeypadEnter}, {97, kAKKeyRightCommand},
    {98, kAKKeyKeypadDivide}, {100, kAKKeyRightOption}, {102, kAKKeyHome},
    {103, kAKKeyUpArrow},     {104, kAKKeyPageUp},    {105, kAKKeyLeftArrow},
    {106, kAKKeyRightArrow},  {107, kAKKeyEnd},       {108, kAKKeyDownArrow},
    {109, kAKKeyPageDown},    {110, kAKKeyHelp},      {111, kAKKeyForwardDelete},
    {113, kAKKeyMute},        {114, kAKKeyVolumeDown}, {115, kAKKeyVolumeUp},
    {117, kAKKeyKeypadEquals}, {125, kAKKeyControl},  {126, kAKKeyRightControl},
    {127, kAKKeyMenu},        {183, kAKKeyF13},       {184, kAKKeyF14},
    {185, kAKKeyF15},         {186, kAKKeyF16},       {187, kAKKeyF17},
    {188, kAKKeyF18},         {189, kAKKeyF19},       {190, kAKKeyF20},
};

}  // namespace

uint16_t AKVirtualKeyForEvdevCode(unsigned evdev) {
  for (const KeyPair& k : kKeys) {
    if (k.evdev == evdev) return k.vk;
  }
  return kAKKeyNone;
}

unsigned AKEvdevCodeForVirtualKey(uint16_t keyCode) {
  for (const KeyPair& k : kKeys) {
    if (k.vk == keyCode) return k.evdev;
  }
  return 0;
}
