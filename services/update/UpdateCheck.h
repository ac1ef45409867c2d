// The update check: the version file published on the server that the "Updates"/"Server" setting
// names (an https address; none by default, and then there is no information) is read over
// verified TLS and its version compared with the program's, number by number.
#pragma once

#include <string>

#include "base/settings/QVSettingKeys.h"
#include "gui/windows/LProgressDialog.h"

class LProgressHandler;
class AKView;

inline constexpr const char* kUpdateSettingsSection = ServerKeys::kUpdates;
inline constexpr const char* kUpdateServerKey = ServerKeys::kServerKey;

// "version=...&info=...&download=..."
struct QVVersionInfo {
  std::string version;
  std::string info;  // the page that describes the new version
  std::string download;
};

// 0 when all three keys hold a value (each at most 259 bytes, up to the next "&"), 2 otherwise.
int ParseVersionFile(const std::string& text, QVVersionInfo* out);
// Dotted version numbers compared number by number ("3.10" is newer than "3.9"): <0, 0, >0. A
// missing number counts as 0; anything after the digits of a number is ignored.
int CompareVersions(const char* a, const char* b);
// Only http and https addresses are opened from what a server sends.
bool IsWebLink(const char* url);

// The version file's address under the configured server; empty when none is named.
std::string GetVersionFileUrl();
// 0 with the file's values, 1 cancelled, 2 no information (no server, no answer, not 200, bad file).
int DownloadVersionInfo(LProgressHandler* handler, QVVersionInfo* out);

// The progress window "Checking for Updates" whose work is DownloadVersionInfo.
class QVUpdateCheckTask : public LProgressDialog {
 public:
  explicit QVUpdateCheckTask(QVVersionInfo* info) : LProgressDialog("Checking for Updates"), info(info) {}
  bool DoWork() override;
  int result = 2;  // DownloadVersionInfo's, 2 until it has run
  QVVersionInfo* info;
};

enum class UpdateState { kNewer, kCurrent, kNoInformation };
UpdateState CompareWithPublished(const char* ownVersion, int downloadResult, const QVVersionInfo& info);

// The main window's "Check for New Version": the check as a progress window over the parent,
// then its outcome in a message box; "View" opens the new version's page.
void CheckForNewVersionCommand(AKView* parent, const char* ownVersion);
