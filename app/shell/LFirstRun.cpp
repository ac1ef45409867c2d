/*
 * Recognises a new or updated installation at launch, records it in the settings and copies the
 * shipped support files into the shared folder. RunInstallerIfNeeded makes the decision and starts
 * the installer thread, which stores the referral, copies the files, records the date and version
 * and makes sure there is an id. That thread also starts a second one for the slower shared
 * settings write and leaves it in gSharedReferral. The pointer has no lock: it is set before
 * RunInstallerIfNeeded has waited for the installer thread, and FinishFirstRunSetup, which must
 * come after that, waits for the second thread and frees it.
 */
#include "app/shell/LFirstRun.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/shell/LInstallationId.h"
#include "app/shell/LStartupOptions.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/settings/LSharedSettings.h"
#include "base/system/LProcess.h"
#include "base/system/LSystemInfo.h"
#include "base/threads/LThread.h"

namespace {

// Compared with the path relative to the install folder, so a file of this name inside a subfolder
// is not replaced.
const char* const kReplacedInstallFiles[] = {"superresolution.nn"};

// Takes the inode's change time, which a copy that preserves the modification time still renews. A
// null path or a failed stat gives 0, which is not newer than a recorded date.
time_t ProgramFileTime(const char* path) {
  struct stat info;
  return path && stat(path, &info) == 0 ? info.st_ctime : 0;
}

// Walks the tree depth first; relative is the path below the top folder, empty at the top itself.
// A folder that cannot be opened is skipped without an error.
void CopyFolderMissing(const std::string& source, const std::string& destination,
                       const std::string& relative) {
  DIR* folder = opendir(source.c_str());
  if (!folder) return;
  while (dirent* entry = readdir(folder)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    const std::string from = JoinPath(source, entry->d_name);
    const std::string to = JoinPath(destination, entry->d_name);
    const std::string name = relative.empty() ? entry->d_name : JoinPath(relative, entry->d_name);
    if (FolderExists(from.c_str())) {
      // Ordinary modes: the shared folder is the user's own, nobody else writes into it.
      if (!FolderExists(to.c_str())) mkdir(to.c_str(), kFolderMode);
      CopyFolderMissing(from, to, name);
      continue;
    }
    bool replace = false;
    for (const char* listed : kReplacedInstallFiles) replace = replace || name == listed;
    if (replace || !FileExists(to.c_str())) CopyFileReplacing(from.c_str(), to.c_str());
  }
  closedir(folder);
}

// The referral's copy in the shared settings file, a file synced on its own: its write goes on
// while the main window is built, and launching waits for it at its end (FinishFirstRunSetup).
class QVSharedReferralThread final : public LThread {
 public:
  explicit QVSharedReferralThread(const char* referral)
      : LThread("QVSharedReferralThread"), referral_(referral) {}
  // The wait belongs in this destructor: Run reads referral_, which is destroyed right after it.
  ~QVSharedReferralThread() override { StopAndWait(); }
  void Run() override {
    SetSharedSetting(SoftwareKeys::kReferral.section, SoftwareKeys::kReferral.key, referral_.c_str());
  }

 private:
  const std::string referral_;
};

// Started by the installer thread, waited for by launching once the installer thread has ended.
std::unique_ptr<QVSharedReferralThread> gSharedReferral;

class QVInstallerRefThread final : public LThread {
 public:
  QVInstallerRefThread() : LThread("QVInstallerRefThread") {}
  ~QVInstallerRefThread() override { StopAndWait(); }
  void Run() override {
    const std::string shared = GetSharedFolder();
    char ref[260];
    ReadReferrer(ref);
    WriteSetting(SoftwareKeys::kReferral, ref);
    // The new thread keeps its own string, since ref ends with this Run while the write may still
    // be going on.
    gSharedReferral = std::make_unique<QVSharedReferralThread>(ref);
    gSharedReferral->Start(4);
    const std::string resources = GetAppResourcesFolder();
    if (!resources.empty() && !shared.empty())
      CopyInstallFiles(JoinPath(resources, "install").c_str(), shared.c_str());
    // Recorded after the copy, so a first launch cut off while copying still counts as fresh the
    // next time.
    RecordInstallation(time(nullptr));
    if (ReadSetting(SoftwareKeys::kInstallationId).empty()) GenerateInstallationId();
    // The referral service is not asked: nothing leaves the machine.
  }
};

}  // namespace

bool IsFreshInstallationOf(const char* executablePath) {
  const int64_t installDate = ReadSetting(SettingsKeys::kInstallDate);
  if (installDate == -1) return true;
  if (ReadSetting(SettingsKeys::kCurrentVersion) != kProgramVersionText) return true;
  // Strictly newer: with an install date of 1000, a file time of 1000 is not fresh and 1001 is.
  return int64_t(ProgramFileTime(executablePath)) > installDate;
}

bool IsFreshInstallation() {
  const LAppBundle* bundle = GetAppBundle();
  return IsFreshInstallationOf(bundle ? bundle->executablePath.c_str() : nullptr);
}

void RecordInstallation(time_t now) {
  ForgetSetting(SettingsKeys::kVersionCheckAfterCrash);
  ForgetSetting(SettingsKeys::kLastCrashCheck);
  ForgetSetting(SettingsKeys::kOsCheck);
  ForgetSetting(SettingsKeys::kNewerVersion);
  ForgetSetting(SettingsKeys::kThanks);
  std::string current;
  // Read before the new version is written below, as it decides both the system check and the
  // previous version.
  const bool hadVersion = ReadStoredSetting(SettingsKeys::kCurrentVersion, &current);
  if (!hadVersion) WriteSetting(SettingsKeys::kOsCheckRequired, true);
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(now));
  WriteSettingText(SettingsKeys::kInstallDate, text);
  if (ReadSetting(SettingsKeys::kInstallDateFirst) == 0)
    WriteSettingText(SettingsKeys::kInstallDateFirst, text);
  WriteSetting(SettingsKeys::kRunsSinceLastInstall, 0);
  // Installing the same version again leaves the earlier previous version in place.
  if (hadVersion && current != kProgramVersionText)
    WriteSetting(SettingsKeys::kPreviousVersion, current);
  WriteSetting(SettingsKeys::kCurrentVersion, kProgramVersionText);
}

void CopyInstallFiles(const char* installFolder, const char* destination) {
  if (!FolderExists(installFolder)) return;
  CopyFolderMissing(installFolder, destination, "");
}

bool RunInstallerIfNeeded(bool installerFlag) {
  if (!IsFreshInstallation() && !installerFlag) return true;
  QVInstallerRefThread thread;
  thread.Start(4);
  WriteSetting(SettingsKeys::kContinueInstallAtExit, true);
  ResetSVar();
  unlink(JoinPath(GetCachesFolder(), "QuorvantaCounts.txt").c_str());
  // No wizard pages exist here (localized installers and companion programs are downloads).
  thread.StopAndWait();
  return true;
}

void FinishFirstRunSetup() {
  if (!gSharedReferral) return;
  gSharedReferral->StopAndWait();
  // Freeing the thread makes a second call return at once.
  gSharedReferral.reset();
}
