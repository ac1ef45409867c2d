// Keys: construction with the implied shift, codes from key events, shortcut texts, accelerator
// translation with the built-in shortcuts, and tooltips that show a control's shortcut.
#include <gtest/gtest.h>

#include <string>

#include "gui/framework/LKey.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

using wintest::RecordingDialog;

std::string Shortcut(uint32_t code) {
  char text[260];
  LKey::GetShortcutText(LKey(code, false), text);
  return text;
}

TEST(KeyboardKeys, ShiftIsImpliedBySomeCharacters) {
  EXPECT_TRUE(LKey('A', false).shift);
  EXPECT_FALSE(LKey('a', false).shift);
  EXPECT_TRUE(LKey('!', false).shift);  // the shifted character of the key "1"
  EXPECT_FALSE(LKey('1', false).shift);
  EXPECT_FALSE(LKey('A', true).shift);  // caps lock gives the capital, not shift
  EXPECT_TRUE(LKey::HasKeyCode(LKey(LKeyVirtual(122), false)));
  EXPECT_FALSE(LKey::HasKeyCode(LKey('Q', false)));
}

TEST(KeyboardKeys, ShortcutTexts) {
  EXPECT_EQ(Shortcut(kLKeyCommand | kLKeyShift | 'A'), "\u21E7\u2318A");
  EXPECT_EQ(Shortcut(kLKeyCommand | kLKeyShift | '!'), "\u2318!");
  EXPECT_EQ(Shortcut(LKeyVirtual(122, kLKeyCommand)), "\u2318F1");
  EXPECT_EQ(Shortcut(kLKeyControl | ' '), "\u2303Space");
  EXPECT_EQ(Shortcut(kLKeyCommand | 'q'), "\u2318Q");
  EXPECT_EQ(Shortcut(kLKeyControl | kLKeyOption | kLKeyCommand), "\u2303\u2325\u2318");
  EXPECT_EQ(Shortcut(LKeyVirtual(65)), "Unknown");
  EXPECT_EQ(Shortcut(0), "");
  // A character outside ASCII stays one whole character.
  EXPECT_EQ(Shortcut(kLKeyCommand | 0xE9), "\u2318\u00C9");
}

TEST(KeyboardKeys, CodesFromKeyEvents) {
  auto key = [](uint16_t code, uint64_t modifiers) {
    auto e = AKMakeKeyEvent(kAKEventKeyDown, nullptr, code, "", "", modifiers, false);
    return LKeyFromEvent(e.Get()).code;
  };
  EXPECT_EQ(key(kAKKeyRightArrow, kAKEventModifierCommand), 0x7C010000u);
  EXPECT_EQ(key(kAKKeyCommand, kAKEventModifierCommand), 0x10000u);
  EXPECT_EQ(key(kAKKeyQ, kAKEventModifierCommand), 0x10051u);
  EXPECT_EQ(key(kAKKeyA, kAKEventModifierShift | kAKEventModifierOption), 0xA0041u);
  auto caps = AKMakeKeyEvent(kAKEventKeyDown, nullptr, kAKKeyA, "A", "a",
                             kAKEventModifierCapsLock, false);
  EXPECT_TRUE(LKeyFromEvent(caps.Get()).capsLock);
  char c[7];
  LKey::GetCharacterUtf8(LKey('!', false), c);
  EXPECT_STREQ(c, "!");
  LKey::GetCharacterUtf8(LKey(LKeyVirtual(36), false), c);
  EXPECT_STREQ(c, "\r");
}

class KeyboardAccelerators : public wintest::WindowTest {};

TEST_F(KeyboardAccelerators, BuiltInShortcutsWithAnEmptyTable) {
  RecordingDialog d;
  ASSERT_TRUE(d.CreateDialogWindow(200, 100, nullptr));
  d.acceptOK = true;
  EXPECT_TRUE(d.TranslateAccelerator(kLKeyCommand | 'Q', nullptr, 0));
  EXPECT_EQ(d.commands.back(), 0x71756974);  // 'quit'
  EXPECT_TRUE(d.TranslateAccelerator(kLKeyCommand | ',', nullptr, 0));
  EXPECT_EQ(d.commands.back(), 0x70726566);  // 'pref'
  EXPECT_FALSE(d.TranslateAccelerator(LKeyVirtual(53), nullptr, 0));  // Escape, ordinary window
  EXPECT_FALSE(d.TranslateAccelerator(kLKeyCommand | 'K', nullptr, 0));
  // Delete and command + Delete stand in for each other.
  const LAcceleratorEntry table[] = {{LKeyVirtual(51, kLKeyCommand), 4711}};
  EXPECT_TRUE(d.TranslateAccelerator(LKeyVirtual(51), table, 1));
  EXPECT_EQ(d.commands.back(), 4711);
  const LAcceleratorEntry plain[] = {{LKeyVirtual(51), 4712}};
  EXPECT_TRUE(d.TranslateAccelerator(LKeyVirtual(51, kLKeyCommand), plain, 1));
  EXPECT_EQ(d.commands.back(), 4712);
  // Escape cancels a dialog at the modal-panel level; command + W cancels any.
  d.SetModalPanelLevel();
  EXPECT_TRUE(d.TranslateAccelerator(LKeyVirtual(53), nullptr, 0));
  EXPECT_EQ(d.commands.back(), kCommandCancel);
  EXPECT_FALSE(d.IsValid());
}

TEST_F(KeyboardAccelerators, TooltipsEndWithTheShortcut) {
  RecordingDialog d;
  ASSERT_TRUE(d.CreateDialogWindow(200, 100, nullptr));
  auto button = AKMake<LCocoaViewBase>(AKRect(0, 0, 50, 20), &d);
  button->SetTag(300);
  d.view->AddSubview(button.Get());
  const LAcceleratorEntry table[] = {{kLKeyCommand | 'S', 300}};
  d.SetControlToolTip(300, "Save", table, 1);
  EXPECT_EQ(button->GetToolTip(), "Save (\u2318S)");
  d.SetControlToolTip(300, "Save", nullptr, 0);
  EXPECT_EQ(button->GetToolTip(), "Save");
}

// Keys reach a content view's key handler; Escape in a dialog run with closeWindowByEsc cancels.
class RecordingKeys : public LKeyHandler {
 public:
  bool OnKeyDown(LKey key) override {
    downs.push_back(key.code);
    return takeEscape && key.code == LKeyVirtual(53);
  }
  bool KeyHandlerHook0(signed char c) override {
    if (c < 32) return false;  // control characters are left to the window
    chars += char(c);
    return true;
  }
  std::vector<uint32_t> downs;
  std::string chars;
  bool takeEscape = false;
};

TEST_F(KeyboardAccelerators, KeysReachTheHandlerAndEscapeCancels) {
  RecordingDialog d;
  ASSERT_TRUE(d.CreateDialogWindow(200, 100, nullptr));
  RecordingKeys keys;
  keys.Install(&d);
  d.windowManager->closeWindowByEsc = true;
  d.ShowWindow(true);
  wintest::Host()->PressKey(d.nsWindow.Get(), kAKKeyB, kAKEventModifierShift);
  keys.takeEscape = true;
  wintest::Host()->PressKey(d.nsWindow.Get(), kAKKeyEscape);
  LRunLoop::RunPending();
  ASSERT_EQ(keys.downs.size(), 2u);
  EXPECT_EQ(keys.downs[0], kLKeyShift | 'B');
  EXPECT_EQ(keys.chars, "B");
  EXPECT_TRUE(d.IsValid());  // the handler took Escape
  keys.takeEscape = false;
  wintest::Host()->PressKey(d.nsWindow.Get(), kAKKeyEscape);
  LRunLoop::RunPending();
  EXPECT_FALSE(d.IsValid());
  keys.Uninstall();
}

}  // namespace
