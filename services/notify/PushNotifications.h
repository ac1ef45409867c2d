// The maker's short announcements: a list of form-encoded lines, one notification a line, of which
// the first that applies to this system, version and date and was not dismissed is shown once per
// run. The list is fetched at most once a week; a button opens only web pages.
#pragma once

#include <climits>
#include <ctime>
#include <string>
#include <vector>

struct LPushNotificationButton {
  int action = 0;  // 0 none, 1 "webpage", 2 "install", 3 "later", -1 unknown
  std::string label, url, comp, key;
  bool swift = false;
};

struct LPushNotificationData {
  std::string id;
  int os = 0;  // 0 any, 1 "mac", 2 "win", -1 unknown
  int osmin = 0, osmax = INT_MAX, appmin = 0, appmax = INT_MAX, svnmin = 0, svnmax = INT_MAX;
  std::string datemin, datemax, body;
  LPushNotificationButton button1, button2;
};

// Bounds of what is read from a list: its bytes and its lines.
constexpr size_t kMaxNotificationListBytes = 256 * 1024;
constexpr size_t kMaxNotificationLines = 1000;

// One line; false when it is not supported (a key it calls vital is not understood, or an id that
// could not name a settings key).
bool ParseNotificationLine(const std::string& line, LPushNotificationData* out);
// The supported notifications in file order; lines end with CR, LF or both, and the first empty
// line ends the list.
std::vector<LPushNotificationData> ParseNotificationList(const std::string& text);

struct LNotificationContext {
  int osVersion = 0;   // major x 100 + minor
  int appVersion = 0;  // major x 100 + minor
  int build = 0;
  time_t now = 0;
};
// The limits of system, version, build and dates, and what the user did with it before.
bool IsNotificationApplicable(const LPushNotificationData& n, const LNotificationContext& context);
// The first that applies, or null.
const LPushNotificationData* FirstApplicableNotification(const std::vector<LPushNotificationData>& list,
                                                         const LNotificationContext& context);

// False within seven days of the last attempt ("PushNotifications"/"Polled").
bool IsNotificationListDue(time_t now);
void MarkNotificationListPolled(time_t now);
void MarkNotificationViewed(const LPushNotificationData& n, time_t now);
void MarkNotificationRemindLater(const LPushNotificationData& n, time_t now);

// The "webpage" button's address when it is an http or https page, its scheme lower-cased;
// empty otherwise.
std::string NotificationPageToOpen(const LPushNotificationButton& button);
