// The print and e-mail family of the main window's commands: one picture or many to a page, the
// Print button's menu, and the e-mail of the selection (or of the last run's outputs).
#pragma once

struct QVCommandFamily;

class QVPrintEmailCommands final {
 public:
  static const QVCommandFamily& Family();
};
