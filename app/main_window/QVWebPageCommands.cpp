#include "app/main_window/QVWebPageCommands.h"

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowCommandTable.h"
#include "services/help/QVShareIconStrip.h"
#include "services/help/ShareLinks.h"
#include "services/suite/QVSuiteLauncherPanel.h"

namespace {

void OpenShareLink(MainDialog&, int command) { HandleShareCommand(command); }

const QVMainCommand kWebPageCommands[] = {
    {kSuiteLauncherCommand, kSuiteLauncherCommand, [](MainDialog& w, int) { ShowSuiteLauncher(&w, "Graphics"); },
     nullptr, 0, nullptr},
    {kHideShareIconsCommand, kHideShareIconsCommand, [](MainDialog& w, int) { w.ToolBar().Collapse(); }, nullptr, 0,
     nullptr},
    {kShowShareIconsCommand, kShowShareIconsAgainCommand, [](MainDialog& w, int) { w.ToolBar().Expand(); }, nullptr,
     0, nullptr},
    {kShareFacebookCommand, kShareFacebookCommand, OpenShareLink, nullptr, 0, nullptr},
    {kShareTwitterCommand, kShareTwitterCommand, OpenShareLink, nullptr, 0, nullptr},
    {kShareLinkedInCommand, kShareLinkedInCommand, OpenShareLink, nullptr, 0, nullptr},
    {kLikeOnFacebookCommand, kLikeOnFacebookCommand, OpenShareLink, nullptr, 0, nullptr},
};

}  // namespace

const QVCommandFamily& QVWebPageCommands::Family() {
  static const QVCommandFamily family{"web pages", kWebPageCommands};
  return family;
}
