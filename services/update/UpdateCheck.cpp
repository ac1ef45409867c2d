/*
 * Fetches the published version file, takes it apart and compares its version with the program's
 * own. The progress window runs DownloadVersionInfo as its work and keeps the outcome in the
 * task's result, which the caller reads after Run together with the QVVersionInfo it passed in.
 * CompareWithPublished turns both into one of three states, and the menu command shows a message
 * for each. The start-up check uses the same task and comparisons.
 */
#include "services/update/UpdateCheck.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/network/LHttpClient.h"
#include "base/network/LUrl.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LString.h"
#include "base/system/LLaunch.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "services/common/ServiceServer.h"

namespace {

constexpr size_t kVersionFileBytes = 2048;
constexpr int kDownloadMs = 17048;

// The value after key (searched from `from`) up to the next "&"; false when missing or empty.
bool TakeValue(const std::string& text, const char* key, size_t* from, std::string* value) {
  // The search starts where the previous value ended, so the keys must appear in the order in
  // which the caller asks for them.
  const size_t at = text.find(key, *from);
  if (at == std::string::npos) return false;
  const size_t start = at + strlen(key);
  size_t end = text.find('&', start);
  if (end == std::string::npos) end = text.size();
  // A trailing line end is not part of the last value.
  while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  // A longer value is cut to 259 bytes, but the next search still starts at its real end, so the
  // cut-off rest is not searched for keys.
  if (end == start) return false;
  *value = text.substr(start, std::min<size_t>(end - start, 259));
  *from = end;
  return true;
}

}  // namespace

// The return value says nothing about the outcome; a cancelled or failed download shows only in
// result.
bool QVUpdateCheckTask::DoWork() {
  result = DownloadVersionInfo(this, info);
  return true;
}

int ParseVersionFile(const std::string& text, QVVersionInfo* out) {
  size_t from = 0;
  // Filled locally first, so a file that lacks a key leaves the caller's struct untouched.
  QVVersionInfo info;
  if (!TakeValue(text, "version=", &from, &info.version) || !TakeValue(text, "info=", &from, &info.info) ||
      !TakeValue(text, "download=", &from, &info.download))
    return 2;
  *out = info;
  return 0;
}

int CompareVersions(const char* a, const char* b) {
  // Goes on until both texts are used up; the shorter one then yields 0, so "3" equals "3.0". For
  // "3.10" and "3.9" the first pass finds 3 and 3, the second 10 and 9, giving 1. The cap is
  // applied at each digit, which keeps the multiplication from overflowing; two numbers beyond it
  // compare as equal.
  while (*a || *b) {
    unsigned long long x = 0, y = 0;
    // Each number is read whole (capped far beyond any real version) and compared as a number.
    for (; isdigit(static_cast<unsigned char>(*a)); ++a) x = std::min(x * 10 + unsigned(*a - '0'), 1ull << 40);
    for (; isdigit(static_cast<unsigned char>(*b)); ++b) y = std::min(y * 10 + unsigned(*b - '0'), 1ull << 40);
    if (x != y) return x < y ? -1 : 1;
    while (*a && *a != '.') ++a;
    while (*b && *b != '.') ++b;
    if (*a == '.') ++a;
    if (*b == '.') ++b;
  }
  return 0;
}

// The scheme is matched without case. Null is refused, and so is an address with blanks, line
// ends, quotes, angle brackets or a backslash anywhere in it.
bool IsWebLink(const char* url) {
  return url && (strncasecmp(url, "https://", 8) == 0 || strncasecmp(url, "http://", 7) == 0) &&
         !strpbrk(url, " \t\r\n\"'<>\\");
}

std::string GetVersionFileUrl() {
  return ServiceServerUrl(kUpdateSettingsSection, "/versions/quorvanta_linux.txt");
}

int DownloadVersionInfo(LProgressHandler* handler, QVVersionInfo* out) {
  handler->SetStatusText("Checking for updated version...", 0);
  handler->SetStatusText("This should be quick. Please wait a moment...", 1);
  handler->SetProgress(0);
  // A cancel that came before the request ends here without any network access.
  if (handler->IsCancelled()) return 1;
  const std::string url = GetVersionFileUrl();
  if (url.empty()) return 2;
  // The buffer takes the whole answer, status line and headers included, hence the room beyond the
  // file's own size.
  std::vector<char> response(kVersionFileBytes + 1024);
  const int status = HttpsDownload(handler, url.c_str(), response.data(), response.size(), kDownloadMs);
  if (status != 0) return status;
  if (ParseHttpStatus(response.data()) != 200) return 2;
  // The first empty line ends the headers; the file starts four bytes after the match.
  const char* body = strstr(response.data(), "\r\n\r\n");
  if (!body) return 2;
  if (ParseVersionFile(std::string(body + 4), out) != 0) return 2;
  handler->SetProgress(1.0);
  return 0;
}

// An empty version has '\0' as its first character and so counts as no information. A program
// newer than the published version is kCurrent as well.
UpdateState CompareWithPublished(const char* ownVersion, int downloadResult, const QVVersionInfo& info) {
  if (downloadResult != 0 || !isdigit(static_cast<unsigned char>(info.version[0])))
    return UpdateState::kNoInformation;
  return CompareVersions(ownVersion, info.version.c_str()) < 0 ? UpdateState::kNewer : UpdateState::kCurrent;
}

void CheckForNewVersionCommand(AKView* parent, const char* ownVersion) {
  QVVersionInfo info;
  // The task keeps a pointer to info, so info is declared first and outlives it. If the work never
  // ran, result is still 2, which leads to the no-information message, as does a cancelled
  // download.
  QVUpdateCheckTask task(&info);
  task.Run(parent);
  switch (CompareWithPublished(ownVersion, task.result, info)) {
    case UpdateState::kNoInformation: {
      LMessageBox box(parent, "Online version information for Quorvanta is not currently available.",
                      "No Version Information");
      box.DoModal();
      return;
    }
    case UpdateState::kNewer: {
      // With prompts disabled, a newer version ends the command without a message.
      if (ReadSetting(SettingsKeys::kPromptUpdateDisabled)) return;
      // The address comes from the downloaded file, so it is opened only if IsWebLink accepts it;
      // otherwise "View" just closes the question.
      if (AskOkCancelWithLabels(parent,
                                "An updated version of Quorvanta is now available for download online. Do you "
                                "want to see more information about the new version?",
                                "Updated Version Available", "View", "Cancel") &&
          IsWebLink(info.info.c_str()))
        OpenUrl(info.info.c_str());
      return;
    }
    case UpdateState::kCurrent: {
      LMessageBox box(parent, "You are using the current version.", "Version Current");
      box.DoModal();
      return;
    }
  }
}
