// The output panel's commands: a format chosen in the pop-up (the panel applies it); the folder's
// box, Browse button and check boxes; the outputs' folder opened.
#pragma once

struct QVMainParts;
struct QVCommandFamily;

class QVOutputCommands final {
 public:
  // The panel's rows of the window's command table.
  static const QVCommandFamily& Family();
  // The outputs' folder (the selected file's with "same as source") in the file manager, with
  // the selected files' outputs selected where they exist.
  static void OpenOutputFolder(QVMainParts& parts);
};
