// The effects family of the main window's commands: when "Effects...", the effects' menu items and
// toolbar buttons are enabled (the window's effects part opens the dialog on them), and the
// toolbar's effect menus.
#pragma once

struct QVCommandFamily;

class QVEffectsCommands final {
 public:
  static const QVCommandFamily& Family();
};
