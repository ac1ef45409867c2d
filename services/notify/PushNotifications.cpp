/*
 * Turns the text of a notification list into records and decides which of them the user may see.
 * ParseNotificationList cuts the text into lines, ParseNotificationLine decodes one line into a
 * record, and FirstApplicableNotification walks the records in list order through
 * IsNotificationApplicable. What the user did with a notification is kept in the settings under
 * its id, written by the Mark functions and read back by that check. This is why a line whose id
 * could not name a settings key is refused while parsing.
 */
#include "services/notify/PushNotifications.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "base/network/LUrl.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LString.h"
#include "services/update/UpdateCheck.h"

namespace {

constexpr time_t kPollSeconds = 604800;
constexpr time_t kRemindSeconds = 43200;

std::string Decode(const std::string& text) {
  LStringLongTemplate<char> out;
  UrlDecode(&out, text.c_str());
  return out.CStr();
}

// Form data: "&"-separated pairs, each side decoded.
std::map<std::string, std::string> DecodePairs(const std::string& text) {
  std::map<std::string, std::string> pairs;
  size_t at = 0;
  // At equal to text.size() is still a valid start for substr: a text that ends in an ampersand
  // gives one last empty pair, whose empty key is dropped below.
  while (at <= text.size()) {
    size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    const size_t eq = pair.find('=');
    // Splitting comes before decoding, so an encoded ampersand or equals sign stays part of its
    // value. A pair without an equals sign becomes a key with an empty value, and of a repeated
    // key the last value stays.
    const std::string key = Decode(pair.substr(0, eq));
    if (!key.empty()) pairs[key] = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
    at = end + 1;
  }
  return pairs;
}

// Reads the leading digits and stops at the first other character: "12a" gives 12, "-5" and an
// empty text give 0. Larger numbers stay at INT_MAX, which also keeps the multiplication within
// long long.
int Number(const std::string& text) {
  long long v = 0;
  for (char c : text) {
    if (!isdigit(static_cast<unsigned char>(c))) break;
    v = std::min(v * 10 + (c - '0'), (long long)INT_MAX);
  }
  return int(v);
}

int Action(const std::string& text) {
  if (text.empty()) return 0;
  if (text == "webpage") return 1;
  if (text == "install") return 2;
  if (text == "later") return 3;
  return -1;
}

// The id names a settings key: letters, digits, '.', '_' and '-' only.
bool IsPlainId(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// What the data means depends on the action, which must therefore be set before this is called. A
// "webpage" takes it whole as the address, an "install" decodes it once more as pairs, and other
// actions ignore it.
void FillButton(LPushNotificationButton* b, const std::string& data) {
  if (b->action == 1) b->url = data.substr(0, 8192);
  if (b->action != 2) return;
  const auto pairs = DecodePairs(data);
  auto get = [&](const char* key) {
    const auto it = pairs.find(key);
    return it == pairs.end() ? std::string() : it->second.substr(0, 259);
  };
  b->comp = get("comp");
  b->key = get("key");
  b->swift = get("swift").rfind("1", 0) == 0;
}

// "year-month-day" at the given time of day, local; false when it does not parse.
bool DateAt(const std::string& text, int hour, int minute, int second, time_t* out) {
  int y = 0, m = 0, d = 0;
  if (sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return false;
  if (y >= 0 && y < 70) y += 2000;
  else if (y >= 70 && y < 100) y += 1900;
  tm t{};
  t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d;
  t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
  // Leaves it to mktime to find out whether summer time applies on that date; a fixed 0 would
  // shift summer limits by an hour.
  t.tm_isdst = -1;
  *out = mktime(&t);
  return *out != time_t(-1);
}


}  // namespace

bool ParseNotificationLine(const std::string& line, LPushNotificationData* out) {
  *out = LPushNotificationData();
  static const std::set<std::string> kKnown = {
      "id", "os", "osmin", "osmax", "appmin", "appmax", "svnmin", "svnmax", "datemin", "datemax", "vital",
      "body", "btn1act", "btn2act", "btn1label", "btn2label", "btn1data", "btn2data"};
  const auto pairs = DecodePairs(line);
  std::set<std::string> unknown;
  auto text = [&](const char* key) {
    const auto it = pairs.find(key);
    return it == pairs.end() ? std::string() : it->second.substr(0, 259);
  };
  auto number = [&](const char* key, int absent) {
    const auto it = pairs.find(key);
    return it == pairs.end() ? absent : Number(it->second);
  };
  for (const auto& [key, value] : pairs)
    if (!kKnown.count(key)) unknown.insert(key);
  out->id = text("id");
  const std::string os = text("os");
  out->os = os.empty() ? 0 : os == "mac" ? 1 : os == "win" ? 2 : -1;
  out->osmin = number("osmin", 0);
  out->osmax = number("osmax", INT_MAX);
  out->appmin = number("appmin", 0);
  out->appmax = number("appmax", INT_MAX);
  out->svnmin = number("svnmin", 0);
  out->svnmax = number("svnmax", INT_MAX);
  out->datemin = text("datemin");
  out->datemax = text("datemax");
  out->body = text("body");
  out->button1.action = Action(text("btn1act"));
  out->button2.action = Action(text("btn2act"));
  out->button1.label = text("btn1label");
  out->button2.label = text("btn2label");
  const auto data = [&](const char* key) {
    const auto it = pairs.find(key);
    return it == pairs.end() ? std::string() : it->second;
  };
  FillButton(&out->button1, data("btn1data"));
  FillButton(&out->button2, data("btn2data"));
  if (!IsPlainId(out->id)) return false;
  // Unknown keys are ignored unless the line itself names them in its comma-separated "vital"
  // value: with "sound=1" alone the line is accepted, with "vital=sound" added it is refused,
  // because its meaning would be incomplete without that key.
  if (!unknown.empty()) {
    const std::string vital = text("vital");
    size_t at = 0;
    while (at < vital.size()) {
      size_t end = vital.find(',', at);
      if (end == std::string::npos) end = vital.size();
      const std::string name = vital.substr(at, end - at);
      if (name.empty()) break;
      if (unknown.count(name)) return false;
      at = end + 1;
    }
  }
  return true;
}

std::vector<LPushNotificationData> ParseNotificationList(const std::string& whole) {
  std::vector<LPushNotificationData> list;
  const std::string text = whole.substr(0, kMaxNotificationListBytes);
  size_t at = 0;
  for (size_t lines = 0; at < text.size() && lines < kMaxNotificationLines; ++lines) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (end == at) break;  // an empty line ends the list
    LPushNotificationData n;
    if (ParseNotificationLine(text.substr(at, end - at), &n)) list.push_back(n);
    at = end;
    // One line end: CR, LF, CR LF or LF CR.
    if (at < text.size()) {
      // A second character joins the line end when it differs from the first, so CR LF counts
      // once. Two equal ones, such as LF LF, are two line ends, and the next pass finds the empty
      // line that stops the list.
      const char first = text[at++];
      if (at < text.size() && (text[at] == '\r' || text[at] == '\n') && text[at] != first) ++at;
    }
  }
  return list;
}

bool IsNotificationApplicable(const LPushNotificationData& n, const LNotificationContext& c) {
  if (ReadSetting(NotificationKeys::kViewed, n.id) > 0) return false;
  const int64_t later = ReadSetting(NotificationKeys::kRemindLater, n.id);
  // Put off at 1000000, a notification stays hidden until 1043200, twelve hours later.
  if (later > 0 && int64_t(c.now) < later + kRemindSeconds) return false;
  if (n.os != 0 && n.os != 1) return false;
  if (n.osmin > 0 && c.osVersion < n.osmin) return false;
  if (n.osmax != INT_MAX && c.osVersion > n.osmax) return false;
  if (n.appmin >= 1 && c.appVersion < n.appmin) return false;
  if (n.appmax != INT_MAX && c.appVersion > n.appmax) return false;
  if (n.svnmin > 0 && c.build < n.svnmin) return false;
  if (n.svnmax != INT_MAX && c.build > n.svnmax) return false;
  time_t limit;
  // A date that does not parse sets no limit, since DateAt then returns false. The last day counts
  // to its final second in local time, so "2026-03-07" still applies that evening.
  if (!n.datemin.empty() && DateAt(n.datemin, 0, 0, 0, &limit) && c.now < limit) return false;
  if (!n.datemax.empty() && DateAt(n.datemax, 23, 59, 59, &limit) && c.now > limit) return false;
  return !n.body.empty();
}

const LPushNotificationData* FirstApplicableNotification(const std::vector<LPushNotificationData>& list,
                                                         const LNotificationContext& context) {
  // The result points into the caller's list, so it holds only while that list lives unchanged.
  for (const LPushNotificationData& n : list)
    if (IsNotificationApplicable(n, context)) return &n;
  return nullptr;
}

bool IsNotificationListDue(time_t now) {
  const int64_t polled = ReadSetting(NotificationKeys::kPolled);
  return !(polled > 0 && int64_t(now) - polled < kPollSeconds);
}

void MarkNotificationListPolled(time_t now) { WriteSetting(NotificationKeys::kPolled, int64_t(now)); }

void MarkNotificationViewed(const LPushNotificationData& n, time_t now) {
  if (!IsPlainId(n.id)) return;
  WriteSetting(NotificationKeys::kViewed, n.id, int64_t(now));
  ForgetSetting(NotificationKeys::kRemindLater, n.id);
}

void MarkNotificationRemindLater(const LPushNotificationData& n, time_t now) {
  if (!IsPlainId(n.id)) return;
  WriteSetting(NotificationKeys::kRemindLater, n.id, int64_t(now));
  // IsNotificationApplicable looks at the viewed mark first, so a mark left here would keep the
  // reminder from coming back.
  ForgetSetting(NotificationKeys::kViewed, n.id);
}

std::string NotificationPageToOpen(const LPushNotificationButton& button) {
  if (button.action != 1 || !IsWebLink(button.url.c_str())) return "";
  // The scheme is taken in any case but opened in its usual form, so that what opens it
  // never has to guess.
  std::string page = button.url;
  for (size_t i = 0; i < page.size() && page[i] != ':'; ++i) {
    page[i] = static_cast<char>(tolower(static_cast<unsigned char>(page[i])));
  }
  return page;
}
