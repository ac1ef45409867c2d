// The output panel's commands: a format chosen in the pop-up, the icon grid, a command line or a
// referral, reaching the options, the rows' status, the box and the Convert button; the folder's
// box, Browse button and check boxes; the outputs' folder opened.
#pragma once

#include <cstdint>

class MainDialog;
struct QVCommandFamily;

class QVOutputCommands final {
 public:
  // The panel's rows of the window's command table.
  static const QVCommandFamily& Family();
  // The format an entry's value names becomes the output's; a heading, separator or "no format"
  // puts the box back on the format chosen before.
  static void ApplyFormat(MainDialog& w, int32_t outputValue);
  // The entry the referral keyword names, when there is one, becomes the output's.
  static void ApplyReferralFormat(MainDialog& w);
  // The outputs' folder (the selected file's with "same as source") in the file manager, with
  // the selected files' outputs selected where they exist.
  static void OpenOutputFolder(MainDialog& w);
};
