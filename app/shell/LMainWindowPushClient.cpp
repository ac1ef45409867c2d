/*
 * Joins the push-notification client to the main window. The window starts, stops and sends
 * commands to it through one interface, and the client calls back through the other to ask whether
 * it may show something, to post its show command and to fill the info bar. The owner pointer
 * links the two: Start sets it before the client runs, and RequestStop clears it, after which the
 * callbacks that need the window do nothing.
 */
#include "app/shell/LMainWindowPushClient.h"

#include <algorithm>
#include <cstdio>

#include "app/shell/LMainWindow.h"
#include "app/shell/LStartupOptions.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "platform/appkit/AKWindow.h"
#include "services/notify/LPushNotificationClient.h"

namespace {

class MainWindowPushClient final : public LMainWindowPushClient, public LPushNotificationHost {
 public:
  // The client holds this object as its host, so it is stopped while the object is still whole.
  ~MainWindowPushClient() override { client.Stop(); }

  void Start(LMainWindow* window, int earlierRuns) override {
    owner = window;
    LNotificationContext context;
    context.osVersion = kNotificationSystemVersion;
    context.appVersion = ProgramVersionNumber(kProgramVersionText);
    // Five minutes after start-up unless the settings say otherwise.
    const int delay = ReadSetting(NotificationKeys::kDelaySeconds);
    // The clamp to one day keeps a negative setting from wrapping and the product within 32 bits:
    // 300 gives 300000 ms, 86400 gives 86400000.
    client.startDelayMs = uint32_t(std::clamp(delay, 0, 86400)) * 1000;
    client.Start(this, earlierRuns, context);
  }
  void RequestStop() override {
    client.Stop();
    owner = nullptr;
  }
  bool OnCommand(int command) override { return client.OnCommand(command); }

  bool CanShowNotification() override {
    AKWindow* window = owner ? owner->GetNSWindow() : nullptr;
    // A non-null window implies a non-null owner, so testing it first guards the owner accesses
    // after it.
    return window && !owner->shutDown && !owner->infoBar.shown && window->IsKeyWindow();
  }
  void PostShowCommand() override {
    if (owner) owner->PostCommand(kCommandShowNotification);
  }
  void ShowInfoBar(const std::string& text, const std::string& button1, int command1, const std::string& button2,
                   int command2, int closeCommand) override {
    if (!owner) return;
    owner->infoBar.ShowMessage(text.c_str(), button1.c_str(), command1, button2.c_str(), command2, "", -1,
                               closeCommand, 0);
  }
  void HideInfoBar() override {
    if (owner) owner->infoBar.Hide();
  }
  void OpenPage(const std::string& url) override { OpenUrl(url.c_str()); }

  LPushNotificationClient client;
  LMainWindow* owner = nullptr;
};

}  // namespace

int ProgramVersionNumber(const char* version) {
  int major = 0, minor = 0;
  // "7.12" gives 712 and "7" gives 700, as a missing minor part stays 0; text with no leading
  // number gives 0. Minor numbers must stay below 100 to keep the order.
  if (sscanf(version, "%d.%d", &major, &minor) < 1) return 0;
  return major * 100 + minor;
}

std::unique_ptr<LMainWindowPushClient> CreateMainWindowPushClient() {
  return std::make_unique<MainWindowPushClient>();
}
