// The thread that fetches the maker's notification list (at most once a week, only from the
// server the "PushNotifications"/"Server" setting names, over verified TLS), keeps it in the data
// folder and offers the first notification that applies to the window that shows it, once a run.
// The window forwards commands 810 (show), 811 and 812 (its buttons) and 813 (closed) back.
#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <string>

#include "base/settings/QVSettingKeys.h"
#include "base/threads/LThread.h"
#include "services/notify/PushNotifications.h"

class LProgressHandler;

constexpr int kCommandShowNotification = 810;
constexpr int kCommandNotificationButton1 = 811;
constexpr int kCommandNotificationButton2 = 812;
constexpr int kCommandNotificationClosed = 813;
inline constexpr const char* kNotificationSettingsSection = ServerKeys::kPushNotifications;

// What the client needs of the window; called on the main thread only.
class LPushNotificationHost {
 public:
  virtual ~LPushNotificationHost() = default;
  // False while another message is in the info bar or the window is not in front.
  virtual bool CanShowNotification() = 0;
  // Posts command 810 to the window.
  virtual void PostShowCommand() = 0;
  // Commands -1 for a missing button.
  virtual void ShowInfoBar(const std::string& text, const std::string& button1, int command1,
                           const std::string& button2, int command2, int closeCommand) = 0;
  virtual void HideInfoBar() = 0;
  // A web page of a "webpage" button.
  virtual void OpenPage(const std::string& url) = 0;
};

// "notifications-en.txt" in the program's data folder.
std::string GetNotificationCachePath();
// The list's address under the configured server; empty when none is named.
std::string GetNotificationListUrl();
// True when a list is cached to be read: within a week of the last attempt the cache as it is;
// otherwise (and only with a server named) a fresh download, which replaces the cache only when
// complete. Every finished attempt is remembered as "Polled".
bool FetchNotificationList(LProgressHandler* handler, time_t now);
// The cached list, read under a shared lock taken without waiting (within its size limit).
bool ReadCachedNotificationList(std::vector<LPushNotificationData>* list);

class LPushNotificationClient : public LThread {
 public:
  LPushNotificationClient();
  ~LPushNotificationClient() override;

  // Starts the thread only when runs (the program's completed runs) is above 1.
  void Start(LPushNotificationHost* host, int runs, const LNotificationContext& context);
  // Forgets the host and asks the thread to stop without waiting.
  void Stop();
  // 810 to 813 on the main thread; false for any other command.
  bool OnCommand(int command);
  // The notification handed to the window; empty when none.
  const LPushNotificationData& Current() const { return shown->current; }

  void Run() override;

  uint32_t startDelayMs = 300000;  // five minutes after start-up
  uint32_t retryMs = 60000;        // another try while the window is busy

 private:
  // Shared with the calls posted to the main thread, which may outlive the client.
  struct Shown {
    LPushNotificationHost* host = nullptr;  // main thread only
    LPushNotificationData current;          // main thread only
    std::atomic<bool> handedOver{false};
  };
  bool IsUsable(const LPushNotificationData& n) const;
  void PressButton(const LPushNotificationButton& button);

  std::shared_ptr<Shown> shown = std::make_shared<Shown>();
  LNotificationContext context;
};
