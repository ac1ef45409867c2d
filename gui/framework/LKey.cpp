/*
 * Converts between key events, 32-bit key codes, characters and menu text, and routes keys to
 * commands and handlers. LKeyFromEvent packs an event into an LKey; the character and text
 * functions then go back through the keyboard layout, so their results depend on the layout at the
 * time of the call. TranslateAccelerator takes a finished code and sends a command for it, while
 * LKeyHandler ties a handler object to a view until Uninstall.
 */
#include "gui/framework/LKey.h"

#include <glib.h>

#include <cstring>

#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKKeyboardLayout.h"
#include "platform/appkit/AKWindow.h"

namespace {

// A mapping that leaves the 16-bit range keeps the original character, because a key code has only
// 16 bits for it.
uint16_t Upper(uint16_t c) {
  if (c < 0x80) return uint16_t(g_ascii_toupper(char(c)));
  gunichar u = g_unichar_toupper(c);
  return u <= 0xFFFF ? uint16_t(u) : c;
}

uint16_t Lower(uint16_t c) {
  if (c < 0x80) return uint16_t(g_ascii_tolower(char(c)));
  gunichar u = g_unichar_tolower(c);
  return u <= 0xFFFF ? uint16_t(u) : c;
}

// Zero, which stands for no character, falls under the control range and is rejected too.
bool IsPrintable(uint16_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

// Keys that LKeyFromEvent reports by their virtual key code rather than a character.
bool IsNamedKey(uint16_t k) {
  // Key 49 is not listed, so the space key is reported by its character, which GetShortcutText
  // tests for as 0x20.
  return k == 36 || k == 48 || k == 51 || k == 53 || k == 64 || (k >= 71 && k <= 74) ||
         k == 76 || k == 79 || k == 80 || k == 90 || (k >= 96 && k <= 101) || k == 103 ||
         (k >= 105 && k <= 107) || (k >= 109 && k <= 111) || (k >= 113 && k <= 126);
}

// The append position comes from strlen, so out must already be a terminated string.
void AppendUtf8(char* out, size_t size, uint32_t c) {
  char buffer[8];
  int n = g_unichar_to_utf8(c, buffer);
  size_t len = strlen(out);
  if (len + size_t(n) + 1 > size) return;  // never a partial character
  memcpy(out + len, buffer, size_t(n));
  out[len + size_t(n)] = 0;
}

void AppendText(char* out, size_t size, const char* text) {
  size_t len = strlen(out), add = strlen(text);
  if (len + add + 1 > size) return;
  memcpy(out + len, text, add + 1);
}

// Works out what the key types now: find the physical key, then ask the layout for its character
// under shift and caps lock.
uint16_t KeyCharacter(const LKey& key) {
  uint16_t keyCode;
  if (key.code > 0xFFFFFF) {
    keyCode = uint16_t(key.code >> 24);
  } else {
    uint16_t c = uint16_t(key.code & 0xFFFF);
    keyCode = TranslateCharToKeyCode(c);
    // Key 0 means either the A key or no key at all, so only 'A' continues with it. A character
    // the layout lacks stands for itself, in lower case unless a flag raises it.
    if (keyCode == 0 && c != 'A') return (key.shift || key.capsLock) ? c : Lower(c);
  }
  uint32_t mods = 0;
  if (key.shift || (key.code & kLKeyShift)) mods |= 0x200;
  if (key.capsLock) mods |= 0x400;
  return TranslateKeyCodeToChar(keyCode, mods);
}

}  // namespace

LKey::LKey(uint32_t c, bool caps) : code(c), capsLock(caps) {
  // 0xC0 to 0xDE are the Latin-1 capitals, with the multiplication sign 0xD7 among them. With caps
  // lock on, a capital does not prove that shift was held.
  if (!caps && ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))) {
    shift = true;
    return;
  }
  // A code this large carries modifier bits or a virtual key and is no plain character to look up.
  if (c >= 0x10000) return;
  uint16_t k = TranslateCharToKeyCode(uint16_t(c));
  uint16_t c0 = TranslateKeyCodeToChar(k, 0);
  uint16_t c1 = TranslateKeyCodeToChar(k, 0x200);
  // On a US layout '+' sits on the '=' key: the two differ beyond case and '+' is the shifted one,
  // so shift is set. For 'a' and 'A' the upper-case forms agree and it is not.
  if (Upper(c0) != Upper(c1) && c1 == c) shift = true;
}

uint16_t TranslateKeyCodeToChar(uint16_t keyCode, uint32_t modifiers) {
  // The layout takes the classic modifier bits shifted down by eight: 0x200 becomes 2 and 0x400
  // becomes 4.
  return AKGetKeyboardLayout()->TranslateKeyCode(keyCode, (modifiers >> 8) & 0xFF);
}

uint16_t TranslateCharToKeyCode(uint16_t character) {
  int k = AKGetKeyboardLayout()->FindKeyCodeForCharacter(character);
  return k < 0 ? 0 : uint16_t(k);
}

// Shift is recorded in the code's modifier bits, not in the shift flag. A null event gives an
// empty key.
LKey LKeyFromEvent(const AKEvent* e) {
  LKey key;
  if (!e) return key;
  uint32_t mods = 0;
  if (e->modifierFlags & kAKEventModifierShift) mods |= kLKeyShift;
  if (e->modifierFlags & kAKEventModifierControl) mods |= kLKeyControl;
  if (e->modifierFlags & kAKEventModifierOption) mods |= kLKeyOption;
  if (e->modifierFlags & kAKEventModifierCommand) mods |= kLKeyCommand;
  key.capsLock = (e->modifierFlags & kAKEventModifierCapsLock) != 0;
  uint16_t k = e->keyCode;
  if (k != kAKKeyNone && IsNamedKey(k)) {
    key.code = mods | (uint32_t(k) << 24);
  } else if (k >= 55 && k <= 63) {
    key.code = mods;
  } else if (k != kAKKeyNone) {
    // Translating without modifiers keeps the code independent of shift: shift with '=' on a US
    // layout gives '=' plus kLKeyShift, not '+'.
    key.code = mods | Upper(TranslateKeyCodeToChar(k, 0));
  } else if (!e->charactersIgnoringModifiers.empty()) {
    // Without a key code the first character of the event's text is used. GLib reports malformed
    // UTF-8 as values above 0xFFFF, which end up as character 0.
    gunichar c = g_utf8_get_char_validated(e->charactersIgnoringModifiers.c_str(), -1);
    key.code = mods | (c < 0xFFFF ? Upper(uint16_t(c)) : 0);
  }
  return key;
}

const char* GetKeyName(uint32_t k) {
  switch (k) {
    case 36: return "\u21A9";
    case 48: return "\u21E5";
    case 49: return "\u2423";
    case 51: return "\u232B";
    case 53: return "\u238B";
    case 57: return "Caps Lock";
    case 64: return "F17";
    case 71: return "Num Lock";
    case 72: return "Volume Up";
    case 73: return "Volume Down";
    case 74: return "Mute";
    case 76: return "\u2324";
    case 79: return "F18";
    case 80: return "F19";
    case 90: return "F20";
    case 96: return "F5";
    case 97: return "F6";
    case 98: return "F7";
    case 99: return "F3";
    case 100: return "F8";
    case 101: return "F9";
    case 103: return "F11";
    case 105: return "F13";
    case 106: return "F16";
    case 107: return "F14";
    case 109: return "F10";
    case 110: return "Menu";
    case 111: return "F12";
    case 113: return "F15";
    case 114: return "Help";
    case 115: return "\u2196";
    case 116: return "\u21DE";
    case 117: return "\u2326";
    case 118: return "F4";
    case 119: return "\u2198";
    case 120: return "F2";
    case 121: return "\u21DF";
    case 122: return "F1";
    case 123: return "\u2190";
    case 124: return "\u2192";
    case 125: return "\u2193";
    case 126: return "\u2191";
    default: return "Unknown";
  }
}

// True when shift turns the key into a different character, as '=' into '+', rather than the
// capital of the same one. Menu texts then show the shifted character instead of a shift glyph.
bool LKey::IsShiftImplied(const LKey& key) {
  uint16_t keyCode;
  if (key.code > 0xFFFFFF) {
    keyCode = uint16_t(key.code >> 24);
  } else {
    uint16_t c = uint16_t(key.code & 0xFFFF);
    if (!IsPrintable(c)) return false;
    keyCode = TranslateCharToKeyCode(c);
  }
  uint16_t plain = TranslateKeyCodeToChar(keyCode, 0);
  uint16_t shifted = TranslateKeyCodeToChar(keyCode, 0x200);
  if (!IsPrintable(plain) && !IsPrintable(shifted)) return false;
  return Upper(plain) != Upper(shifted);
}

void LKey::GetShortcutText(const LKey& key, char out[260]) {
  out[0] = 0;
  const uint32_t code = key.code;
  auto glyphs = [&](bool withShift) {
    if (code & kLKeyControl) AppendText(out, 260, "\u2303");
    if (code & kLKeyOption) AppendText(out, 260, "\u2325");
    if ((code & kLKeyShift) && withShift) AppendText(out, 260, "\u21E7");
    if (code & kLKeyCommand) AppendText(out, 260, "\u2318");
  };
  if ((code & 0xFF) == 0x20) {
    glyphs(true);
    AppendText(out, 260, "Space");
    return;
  }
  if (code == 0) return;
  // Command-shift-'=' is 0x3003D: shift is implied on a US layout, so its glyph is left out, and
  // KeyCharacter below yields '+'.
  glyphs(!IsShiftImplied(key));
  if ((code & ~kLKeyModifierMask) == 0) return;
  uint16_t c = uint16_t(code & 0xFFFF);
  if (code <= 0xFFFFFF && IsPrintable(c)) {
    // The character itself, upper-cased, whole (a non-ASCII character stays one character).
    uint16_t shown = Upper(KeyCharacter(key));
    // A layout that gives nothing for the key falls back to the character stored in the code.
    AppendUtf8(out, 260, shown ? shown : Upper(c));
    return;
  }
  uint32_t k = code > 0xFFFFFF ? (code >> 24) : TranslateCharToKeyCode(c);
  AppendText(out, 260, GetKeyName(k));
}

// Seven bytes are enough: a 16-bit character takes at most three in UTF-8, plus the terminator.
void LKey::GetCharacterUtf8(const LKey& key, char out[7]) {
  out[0] = 0;
  uint16_t c = KeyCharacter(key);
  if (c) AppendUtf8(out, 7, c);
}

void LKey::GetCharacterUtf8Lowercase(const LKey& key, char out[260]) {
  char utf8[7];
  GetCharacterUtf8(key, utf8);
  // GLib allocates the lower-cased copy, which has to be released with g_free.
  gchar* lower = g_utf8_strdown(utf8, -1);
  out[0] = 0;
  AppendText(out, 260, lower ? lower : "");
  g_free(lower);
}

// Resolves the key by the same steps as KeyCharacter, including the special case of key 0 and 'A'.
uint32_t DeriveKeyCharacter(const LKey& key) {
  uint32_t mods = 0;
  if (key.shift || (key.code & kLKeyShift)) mods |= 0x200;
  if (key.capsLock) mods |= 0x400;
  if (key.code > 0xFFFFFF) return TranslateKeyCodeToChar(uint16_t(key.code >> 24), mods);
  uint16_t c = uint16_t(key.code & 0xFFFF);
  uint16_t k = TranslateCharToKeyCode(c);
  if (k != 0 || c == 'A') return TranslateKeyCodeToChar(k, mods);
  return (key.capsLock || key.shift) ? c : Lower(c);
}

LKey& RememberedKey() {
  static LKey key;  // main thread only
  return key;
}

// Besides answering, this overwrites the modifier bits of the shared remembered key and leaves its
// character or virtual key in place.
bool IsModifierKeyDown(uint32_t bit) {
  uint64_t flags = AKGetHost()->GetModifierFlags();
  LKey& key = RememberedKey();
  uint32_t mods = 0;
  if (flags & kAKEventModifierCommand) mods |= kLKeyCommand;
  if (flags & kAKEventModifierShift) mods |= kLKeyShift;
  if (flags & kAKEventModifierOption) mods |= kLKeyOption;
  if (flags & kAKEventModifierControl) mods |= kLKeyControl;
  key.code = (key.code & ~kLKeyModifierMask) | mods;
  if (flags & kAKEventModifierCapsLock) key.capsLock = true;
  // Matches a combination too: 0x30000 is true when command and shift are down and the remembered
  // key has no character.
  if (bit == key.code) return true;
  if (bit == kLKeyCommand || bit == kLKeyShift || bit == kLKeyOption || bit == kLKeyControl) {
    return (mods & bit) != 0;
  }
  return false;
}

// ---- accelerators

bool LWindow::TranslateAccelerator(uint32_t code, const LAcceleratorEntry* table, int count) {
  // The window's table is searched first, so its entries take precedence over the built-in
  // shortcuts below. The first matching row wins, and a null table matches nothing.
  auto find = [table, count](uint32_t key, int* command) {
    for (int i = 0; table && i < count; ++i) {
      if (table[i].key == key) {
        *command = table[i].command;
        return true;
      }
    }
    return false;
  };
  int command = 0;
  bool found = find(code, &command);
  if (!found) {
    const uint32_t kDelete = LKeyVirtual(51), kCommandDelete = LKeyVirtual(51, kLKeyCommand);
    switch (code) {
      case 0x1002C: command = 0x70726566; found = true; break;  // 'pref'
      case 0x10048: command = 0x68696465; found = true; break;  // 'hide'
      case 0x1004D: command = 0x6D696E69; found = true; break;  // 'mini'
      case 0x10051: command = 0x71756974; found = true; break;  // 'quit'
      case 0x3002F: OnHelp(); return true;
      case 0x90048: command = 0x6869646F; found = true; break;  // 'hido'
      case 0x9004D: command = 0x6D696E61; found = true; break;  // 'mina'
      case 0x190052: command = 9400; found = true; break;
      case 0x10057: command = kCommandCancel; found = true; break;
      default:
        // Delete with and without command stand in for each other, so a table that lists one of
        // them answers to both.
        if (code == kDelete) {
          found = find(kCommandDelete, &command);
        } else if (code == kCommandDelete) {
          found = find(kDelete, &command);
        } else if (code == LKeyVirtual(53)) {
          // Escape cancels only windows at the modal panel level; elsewhere found stays false and
          // no command is sent.
          found = nsWindow &&
                  nsWindow->GetLevel() == AKWindowLevelForKey(kAKModalPanelWindowLevelKey);
          command = kCommandCancel;
        }
        break;
    }
  }
  if (!found) return false;
  SendCommand(command);
  return true;
}

// ---- key handlers

LKeyHandler::~LKeyHandler() { Uninstall(); }

void LKeyHandler::Install(LWindow* target) { InstallOnView(target, target ? target->view : nullptr); }

// A view that is not an LCocoaViewBase is remembered but gets no handler. Call Uninstall before
// moving to another view, since only the last one is remembered.
void LKeyHandler::InstallOnView(LWindow* target, AKView* v) {
  window = target;
  view = v;
  if (auto* base = dynamic_cast<LCocoaViewBase*>(v)) base->SetKeyHandler(this);
}

void LKeyHandler::Uninstall() {
  if (window || view) {
    auto* base = dynamic_cast<LCocoaViewBase*>(view.Get());
    // Another handler may have been set on the view since, and it must stay in place.
    if (base && base->GetKeyHandler() == this) base->SetKeyHandler(nullptr);
  }
  window = nullptr;
  view.Reset();
}
