/*
 * Wraps the shared multi-frame rows in a window of their own with a button row under them. The
 * block loads, checks and saves the options; the dialog only places it, offers it each command
 * first and calls Store on OK.
 */
#include "app/settings/QVGifOutputOptionsDlg.h"

#include <string>

#include "app/settings/QVDialogParts.h"
#include "gui/cocoa/LCocoaViews.h"
#include "options/ConversionOptions.h"

int QVGifOutputOptionsDlg::Run(AKView* parentView) {
  // The same options of WebP output carry their own title.
  const bool webp = options_->formatName && std::string(options_->formatName) == "WEBP";
  const LDialogGenData data(webp ? "WebP Output Options" : "GIF Output Options", 496, kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

void QVGifOutputOptionsDlg::OnInitDialog() {
  // The block starts at y 0, so its height is also the y of its bottom edge, from which the button
  // row is placed.
  const int blockHeight = block_.Create(this, 0, 0);
  CreateButtonRow(this, kSeparatorId, 496, blockHeight + 44, "Save");
}

void QVGifOutputOptionsDlg::OnCommand(int command, int extraDetail) {
  // A command the block claims stops here. Any other goes to the base class first, and the rows
  // are enabled afterwards from the state the buttons then have.
  if (block_.OnCommand(command)) return;
  LDialog::OnCommand(command, extraDetail);
  UpdateControls();
}

bool QVGifOutputOptionsDlg::OnOK() {
  block_.Store();
  return true;
}

void QVGifOutputOptionsDlg::OnHelp() { OpenHelpTopic(view, "imageencodesettings_gif"); }
