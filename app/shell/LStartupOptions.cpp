/*
 * Sorts a launch by its argument list before the main window takes over, and tells the caller
 * whether the process goes on. DecideStartupOptions merely fills an LStartupDecision;
 * RunStartupOptions acts on it and gives -1 to go on or an exit status, the convention
 * RefuseUnusableCommandLine follows for conversion options. The two folder checks give a reason as
 * text instead, empty when the launch may proceed. What lasts between launches is the installer
 * record in the settings.
 */
#include "app/shell/LStartupOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/shell/LSingleInstance.h"
#include "app/shell/QVCommandLine.h"
#include "base/files/LFileSystem.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LString.h"
#include "base/threads/LWorkerChannel.h"

LStartupDecision DecideStartupOptions(const std::vector<std::string>& args) {
  LStartupDecision d;
  const size_t n = args.size();
  // These three need a further argument after them: a lone "-exe" matches nothing further down
  // either and comes back as the default decision, which is to go on.
  if (n >= 3) {
    if (args[1] == "-exe") {
      d.exitNow = true;
      d.work = LStartupDecision::kWorkerTask;
      d.taskName = args[2];
      return d;
    }
    if (args[1] == "-call_launchctl_script") {
      // Would run a script named on the command line through the shell: not built.
      d.exitNow = true;
      d.work = LStartupDecision::kNotAvailable;
      return d;
    }
    if (args[1] == "-elevated") {
      d.exitNow = true;
      d.exitStatus = 1;
      return d;
    }
  }
  if (n >= 2) {
    if (args[1] == "-installer") {
      d.installer = true;
    } else if (args[1].compare(0, 15, "-installrelated") == 0) {
      // Downloads and starts other programs of the maker: not available here.
      d.exitNow = true;
      // Matched by its first 15 characters, so a longer argument with that beginning ends here
      // too.
      d.work = LStartupDecision::kNotAvailable;
    } else if (args[1] == "-crashhandler" && n == 2) {
      d.exitNow = true;
      d.work = LStartupDecision::kCrashHandler;
    }
  }
  return d;
}

bool PrintInformationOption(const std::vector<std::string>& args) {
  if (args.size() != 2) return false;
  if (args[1] == "--version") {
    std::printf("Quorvanta Image Converter %s\n", kProgramVersionText);
  } else if (args[1] == "--help") {
    std::fputs(CommandLineHelpText().c_str(), stdout);
  } else {
    return false;
  }
  std::fflush(stdout);
  return true;
}

void UpdateInstallerVersionRecord() {
  // With "12.48" recorded and 12.49 running, both settings are dropped, and the next launch finds
  // neither and writes nothing. An installer name without a version gets the running version.
  const std::string version = ReadSetting(SoftwareKeys::kInstalledByVersion);
  if (version.empty()) {
    if (!ReadSetting(SoftwareKeys::kInstalledBy).empty()) WriteSetting(SoftwareKeys::kInstalledByVersion, kProgramVersionText);
  } else if (version != kProgramVersionText) {
    ForgetSetting(SoftwareKeys::kInstalledBy);
    ForgetSetting(SoftwareKeys::kInstalledByVersion);
  }
}

int RunStartupOptions(const std::vector<std::string>& args, bool* installerFlag) {
  UpdateInstallerVersionRecord();
  const LStartupDecision d = DecideStartupOptions(args);
  // Set before the early return, because -1 is the very case in which the caller goes on to use
  // the flag; a null pointer skips it.
  if (installerFlag) *installerFlag = d.installer;
  if (!d.exitNow) return -1;
  // Any non-zero task result becomes 1, so a task never ends the process with 2, the status of a
  // usage error.
  if (d.work == LStartupDecision::kWorkerTask) return RunWorkerTask(d.taskName.c_str()) != 0 ? 1 : 0;
  if (d.work == LStartupDecision::kNotAvailable)
    std::fprintf(stderr, "quorvanta: %s is not available on this system\n", args[1].c_str());
  return d.exitStatus;
}

int RefuseUnusableCommandLine(const std::vector<std::string>& args, bool tellRunningCopy,
                              bool checkFormatsAvailable) {
  std::string problem = CheckConversionCommandLine(args);
  // Asked only once the line has passed the first check, as this one parses without collecting
  // problems.
  if (problem.empty() && checkFormatsAvailable) problem = CheckCommandLineFormatsAvailable(args);
  if (problem.empty()) return -1;
  std::fprintf(stderr, "quorvanta: %s (see quorvanta --help)\n", problem.c_str());
  std::fflush(stderr);
  // The window a user watches says it too; it does nothing with the line either.
  if (tellRunningCopy) SendCommandLineToRunningInstance(args);
  return 2;
}

namespace {

// Makes the folder when missing and writes a file in it; the reason when either fails.
std::string CheckWritableFolder(const std::string& folder, const char* what) {
  // Cleared so that a failure that sets no errno is reported as EACCES below, not as some earlier
  // error.
  errno = 0;
  if (!CreateFolderRecursive(folder.c_str(), kPrivateFolderMode) && !FolderExists(folder.c_str()))
    return "the " + std::string(what) + " folder " + folder + " cannot be made (" +
           std::strerror(errno ? errno : EACCES) + ")";
  // mkostemp replaces the X's in place, so afterwards this string holds the real name that unlink
  // needs.
  std::string probe = folder + "/.qvprobe-XXXXXX";
  const int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0)
    return "the " + std::string(what) + " folder " + folder + " cannot be written (" +
           std::strerror(errno) + ")";
  close(fd);
  unlink(probe.c_str());
  return {};
}

}  // namespace

std::string CheckHomeFolder() {
  std::string unset;
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    const char* value = getenv(variable);
    // A relative value counts as unset: XDG_CACHE_HOME=cache puts that variable in the list.
    if (value && value[0] == '/') continue;
    unset += std::string(unset.empty() ? "" : ", ") + variable;
  }
  const std::string home = GetHomeFolder();
  // The home folder matters only while at least one of the three variables leaves its folder to be
  // placed under it.
  if (unset.empty() || FolderExists(home.c_str())) return {};
  return "the home folder " + home + " does not exist, and it is not made for this program: set " +
         "HOME to an existing folder, or " + unset + " to folders it may write";
}

std::string CheckProgramFolders() {
  LStringLongTemplate<char> file;
  if (GetPreferencesFilePath(kPreferencesDomain, file)) {
    std::string folder = file.CStr();
    // Drops the file name and keeps its folder: "/a/b/c" becomes "/a/b".
    folder.erase(folder.rfind('/'));
    if (std::string problem = CheckWritableFolder(folder, "settings"); !problem.empty())
      return problem;
  }
  return CheckWritableFolder(GetStandardFolder(kCachesDirectory, ".cache"), "caches");
}
