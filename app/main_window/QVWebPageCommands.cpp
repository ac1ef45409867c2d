/*
 * Binds the suite launcher, the toolbar's share icons and the share links to handlers in a static
 * table; the launcher and the links are handed to the help and suite services, while the icons are
 * folded and unfolded on the toolbar itself.
 */
#include "app/main_window/QVWebPageCommands.h"

#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/QVMainToolBar.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/shell/LMainWindow.h"
#include "services/help/QVShareIconStrip.h"
#include "services/help/ShareLinks.h"
#include "services/suite/QVSuiteLauncherPanel.h"

namespace {

// Four rows share this handler, so it passes the command id on for HandleShareCommand to tell the
// links apart.
void OpenShareLink(QVMainParts&, int command) { HandleShareCommand(command); }

const QVMainCommand kWebPageCommands[] = {
    {kSuiteLauncherCommand, kSuiteLauncherCommand,
     [](QVMainParts& parts, int) { ShowSuiteLauncher(&parts.window.Window(), "Graphics"); },
     nullptr, 0, nullptr},
    {kHideShareIconsCommand, kHideShareIconsCommand,
     [](QVMainParts& parts, int) { parts.toolBar.Collapse(); }, nullptr, 0, nullptr},
    {kShowShareIconsCommand, kShowShareIconsAgainCommand,
     [](QVMainParts& parts, int) { parts.toolBar.Expand(); }, nullptr, 0, nullptr},
    {kShareFacebookCommand, kShareFacebookCommand, OpenShareLink, nullptr, 0, nullptr},
    {kShareTwitterCommand, kShareTwitterCommand, OpenShareLink, nullptr, 0, nullptr},
    {kShareLinkedInCommand, kShareLinkedInCommand, OpenShareLink, nullptr, 0, nullptr},
    {kLikeOnFacebookCommand, kLikeOnFacebookCommand, OpenShareLink, nullptr, 0, nullptr},
};

}  // namespace

// Built on the first call and kept until exit, so callers may hold the reference.
const QVCommandFamily& QVWebPageCommands::Family() {
  static const QVCommandFamily family{"web pages", kWebPageCommands};
  return family;
}
