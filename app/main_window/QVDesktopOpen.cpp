/*
 * Reveals a folder on a detached thread and brings only a failure back to the main loop.
 */
#include "app/main_window/QVDesktopOpen.h"

#include <memory>
#include <thread>

#include "app/main_window/QVInfoBarCommands.h"
#include "app/main_window/QVMainWindowParts.h"
#include "platform/LRunLoop.h"

void ShowFolderInBackground(QVMainParts& parts, const std::string& folder,
                            std::function<bool()> show) {
  // The bar is touched only once the lifetime check passes, as the window may close first.
  LInfoBar* bar = &parts.infoBar;
  std::thread([bar, folder, show = std::move(show), lifetime = parts.window.Lifetime()] {
    if (show()) return;
    LRunLoop::Post([bar, folder, lifetime] {
      if (!lifetime.expired()) ShowFolderNotShown(*bar, folder);
    });
  }).detach();
}
