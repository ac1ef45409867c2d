/*
 * Fetches a list of notifications on a background thread and shows one of them in the window's
 * information bar. Run refreshes the cached list, picks the first entry that applies and posts it
 * to the window's thread, which stores it in shown and asks the host for a show command. That
 * command and the later button or close commands come back through OnCommand, which marks the
 * outcome. The shown object links the two sides: it holds the host, the current notification and
 * the flag that ends the loop in Run.
 */
#include "services/notify/LPushNotificationClient.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/LStandardFolders.h"
#include "base/network/LHttpClient.h"
#include "platform/LRunLoop.h"
#include "services/common/ServiceServer.h"

namespace {
constexpr int kDefaultPriority = 4;
}  // namespace

std::string GetNotificationCachePath() { return GetAppDataFolder() + "/notifications-en.txt"; }

std::string GetNotificationListUrl() {
  return ServiceServerUrl(kNotificationSettingsSection, "/components/notifications/quorvanta.txt");
}

bool FetchNotificationList(LProgressHandler* handler, time_t now) {
  const std::string cache = GetNotificationCachePath();
  struct stat info;
  // When no poll is due, the answer says whether an earlier list is there to read.
  if (!IsNotificationListDue(now)) return stat(cache.c_str(), &info) == 0;
  const std::string url = GetNotificationListUrl();
  if (url.empty()) return false;
  // The download writes the cache only when complete, so an old list survives a failure.
  const int result = HttpsDownloadToFile(handler, url.c_str(), cache.c_str(), false);
  // Result 1 leaves the poll unmarked. Any other failure is marked as polled like a success, but
  // still answers false.
  if (result == 1) return false;
  MarkNotificationListPolled(now);
  return result == 0;
}

bool ReadCachedNotificationList(std::vector<LPushNotificationData>* list) {
  list->clear();
  // O_NOFOLLOW makes the open fail if the cache file itself is a symbolic link.
  const int fd = open(GetNotificationCachePath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Gives up at once instead of waiting when another holder has an exclusive lock; closing the
  // descriptor releases this one.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, size_t(got));
    // Checked after appending, so the text can pass the limit by up to one chunk less a byte.
    if (text.size() >= kMaxNotificationListBytes) break;
  }
  close(fd);
  *list = ParseNotificationList(text);
  return true;
}

LPushNotificationClient::LPushNotificationClient() : LThread("LPNC") {}

LPushNotificationClient::~LPushNotificationClient() {
  // Run uses members of this object, so the thread must have ended before they are destroyed.
  Stop();
  StopAndWait();
}

void LPushNotificationClient::Start(LPushNotificationHost* host, int runs, const LNotificationContext& c) {
  // Host and context are set before the thread starts, because Run reads both. With runs at 1 or
  // below no thread starts, yet the host is in place for OnCommand.
  shown->host = host;
  context = c;
  if (runs > 1) LThread::Start(kDefaultPriority);
}

void LPushNotificationClient::Stop() {
  // A closure still waiting in the window's queue finds no host and shows nothing.
  shown->host = nullptr;
  RequestStop();
}

void LPushNotificationClient::Run() {
  if (Sleep(startDelayMs) == 1) return;
  if (!FetchNotificationList(this, time(nullptr))) return;
  std::vector<LPushNotificationData> list;
  if (!ReadCachedNotificationList(&list) || list.empty()) return;
  while (!IsCancelled() && !shown->handedOver) {
    // A fresh copy with the current time each round, so the choice follows the clock while the
    // program stays open.
    LNotificationContext now = context;
    now.now = time(nullptr);
    if (const LPushNotificationData* n = FirstApplicableNotification(list, now)) {
      // The window is asked on its own thread; the answer is seen at the next look.
      LRunLoop::Post([shown = shown, offer = *n] {
        // Checked here and not before posting: several rounds may have queued a closure, and the
        // first that succeeds shuts out the rest. If the window cannot show it now, a later round
        // tries again.
        if (shown->handedOver || !shown->host || !shown->host->CanShowNotification()) return;
        shown->current = offer;
        shown->handedOver = true;
        shown->host->PostShowCommand();
      });
    }
    if (Sleep(retryMs) == 1) return;
  }
}

// Rejects reversed version ranges and a second button without a first; a range of one version
// passes.
bool LPushNotificationClient::IsUsable(const LPushNotificationData& n) const {
  return !n.id.empty() && n.os <= 2 && n.osmax >= n.osmin && n.appmax >= n.appmin && n.svnmax >= n.svnmin &&
         !n.body.empty() && !(n.button1.action == 0 && n.button2.action != 0);
}

void LPushNotificationClient::PressButton(const LPushNotificationButton& button) {
  const LPushNotificationData& n = shown->current;
  switch (button.action) {
    case 1: {
      const std::string page = NotificationPageToOpen(button);
      // With no page to open the notification is not marked as viewed.
      if (page.empty()) break;
      if (shown->host) shown->host->OpenPage(page);
      MarkNotificationViewed(n, time(nullptr));
      break;
    }
    case 3:
      MarkNotificationRemindLater(n, time(nullptr));
      break;
    default:
      // Installing the maker's other programs is not done here: the notification stays unmarked.
      break;
  }
}

bool LPushNotificationClient::OnCommand(int command) {
  // Relies on the four command numbers being consecutive, from show to closed.
  if (command < kCommandShowNotification || command > kCommandNotificationClosed) return false;
  LPushNotificationData& n = shown->current;
  LPushNotificationHost* host = shown->host;
  if (command == kCommandShowNotification) {
    // Still answers true, as the command belongs here even with nothing to show.
    if (!host || n.body.empty()) return true;
    // The second button appears only beside a first; a missing one gets an empty label and command
    // -1.
    const bool first = n.button1.action != 0, second = first && n.button2.action != 0;
    host->ShowInfoBar(n.body, first ? n.button1.label : "", first ? kCommandNotificationButton1 : -1,
                      second ? n.button2.label : "", second ? kCommandNotificationButton2 : -1,
                      kCommandNotificationClosed);
    return true;
  }
  if (command == kCommandNotificationClosed) {
    // Closing the bar counts as viewed and needs just an id, not the full IsUsable test.
    if (!n.id.empty()) MarkNotificationViewed(n, time(nullptr));
  } else if (IsUsable(n)) {
    PressButton(command == kCommandNotificationButton1 ? n.button1 : n.button2);
  }
  if (host) host->HideInfoBar();
  // Cleared last, because n and the pressed button refer to this same object. Afterwards a
  // repeated command finds it empty and marks or opens nothing.
  n = LPushNotificationData();
  return true;
}
