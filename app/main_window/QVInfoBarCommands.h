// The commands that the conversion's info bar sends to the main window, and the bar's offer of
// one of the maker's programs.
#pragma once

#include <string>

#include "app/shell/LInfoBar.h"
#include "services/help/EffectsInfoBar.h"

enum : int {
  kCommandSendByEmail = 2008,
  kCommandOpenOutputFolder = 2023,
  kCommandOpenFolderAfterDelete = 2025,
  kCommandCloseInfoBar = 2039,
  kCommandResizeFile = 2087,
  kCommandOpenOutputFile = 2262,
  kCommandCopyFolderPath = 2040,
};

// Says in the bar that no file manager could show the folder (a desktop may have none), with a
// button that copies its path for a terminal or another program.
inline void ShowFolderNotShown(LInfoBar& bar, const std::string& folder) {
  const std::string text =
      "The folder \"" + folder +
      "\" could not be shown: no file manager or folder application could be started.";
  bar.ShowMessage(text.c_str(), "Copy Path", kCommandCopyFolderPath, nullptr, 0, nullptr, 0,
                  kCommandCloseInfoBar, 0);
  bar.copyText = folder;
}

// The offer, when there is one, with its button and "No Thanks".
inline void ShowInfoBarOffer(LInfoBar& bar, const LInfoBarOffer* offer) {
  if (offer)
    bar.ShowMessage(offer->text, offer->button, offer->command, "No Thanks", kCommandCloseInfoBar, nullptr, 0,
                    kCommandCloseInfoBar, 0);
}
