// The web-page family of the main window's commands: the maker's other programs, the toolbar's
// share icons and the share links they open. The Help menu's pages are the shell's, shared by
// every window.
#pragma once

struct QVCommandFamily;

class QVWebPageCommands final {
 public:
  static const QVCommandFamily& Family();
};
