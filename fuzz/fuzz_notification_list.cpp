// Notification lists as a server may send them: every notification taken is within its limits
// and names a settings key of its own, and only web pages are offered for opening.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/notify/PushNotifications.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const LPushNotificationData& n : ParseNotificationList(text)) {
    if (n.id.empty() || n.id.find('/') != std::string::npos) abort();
    if (n.body.size() > 259 || n.button1.label.size() > 259 || n.datemin.size() > 259) abort();
    const std::string page = NotificationPageToOpen(n.button1);
    if (!page.empty() && page.compare(0, 7, "http://") != 0 && page.compare(0, 8, "https://") != 0)
      abort();
  }
  return 0;
}
