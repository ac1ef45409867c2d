/*
 * Stores a dialog's size, title, closable flag and control-creating function, and calls that
 * function with a last argument of 1 for a dialog window or 0 for an embedded one.
 */
#include "base/system/LDialogGenData.h"

#include "base/strings/LString.h"

LDialogGenData::LDialogGenData(const char* newTitle, int newWidth, int newHeight,
                               LCreateControlsFunction newCreateControls, bool newClosable)
    : width(newWidth), height(newHeight), closable(newClosable), createControls(newCreateControls) {
  CopyStringBounded(title, sizeof title, newTitle != nullptr ? newTitle : "");
}

void LDialogGenData::CopyFrom(const LDialogGenData& other) {
  width = other.width;
  height = other.height;
  // The characters are copied, so this title does not depend on the other template's lifetime.
  CopyStringBounded(title, sizeof title, other.title);
  closable = other.closable;
  createControls = other.createControls;
}

void LDialogGenData::CreateControls(LWindow* window) const {
  if (createControls != nullptr) createControls(window, 0, 0, 1);
}

void LDialogGenData::CreateControlsEmbedded(LWindow* window) const {
  if (createControls != nullptr) createControls(window, 0, 0, 0);
}
