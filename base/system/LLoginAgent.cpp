#include "base/system/LLoginAgent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LString.h"
#include "base/strings/LUnicode.h"
#include "base/system/LLaunch.h"
#include "base/system/LProcess.h"
#include "base/system/LSystemCommand.h"
#include "base/system/LSystemInfo.h"

namespace {

// systemctl waits up to 25 s for its manager on its own; this only bounds a stuck call.
constexpr uint32_t kSystemctlWaitMs = 30000;
constexpr uint32_t kLockWaitMs = 1000;
constexpr uint64_t kLargestUnitFile = 65536;
// The target the unit is enabled for: the graphical session, since the program needs a display.
constexpr const char* kSessionTarget = "graphical-session.target";

// Runs "systemctl --user" with the arguments; true when it exited with 0. Its output is not
// wanted.
bool RunSystemctl(const char* verb, const char* argument = nullptr) {
  const std::string tool = FindDesktopTool("systemctl");
  if (tool.empty()) return false;
  const char* const argv[] = {tool.c_str(), "--user", verb, argument, nullptr};
  LStringLongTemplate<char> output;
  int exitCode = -1;
  return RunCommandCaptureOutput(&output, argv, kSystemctlWaitMs, nullptr, &exitCode) == 0 &&
         exitCode == 0;
}

// The path inside double quotes of an ExecStart line, with "%" doubled so that systemd expands no
// specifier in it. Variables are not expanded in the program's own name, so "$" stays as it is.
bool AppendQuotedExecPath(LStringLongTemplate<char>& text, const char* path) {
  bool ok = text.AppendChar('"');
  for (const char* p = path; ok && *p != 0; ++p)
    ok = *p == '%' ? text.Append("%%") : text.AppendChar(*p);
  return ok && text.AppendChar('"');
}

bool ReadSmallFile(const char* path, LStringLongTemplate<char>& text) {
  text.Clear();
  const int fd = OpenFileForReading(path, kLockWaitMs);
  if (fd < 0) return false;
  char buffer[4096];
  bool ok = true;
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = text.Length() + uint64_t(n) <= kLargestUnitFile && text.AppendChars(buffer, uint64_t(n));
  }
  close(fd);
  return ok;
}

// The link "systemctl enable" makes in the target's wants folder.
bool GetWantsLinkPath(std::string& out) {
  std::string folder;
  if (!GetLaunchAgentFolder(folder)) return false;
  out = JoinPath(JoinPath(folder, kSessionTarget, ".wants"), kLaunchAgentUnitName);
  return true;
}

}  // namespace

bool IsLaunchAtLoginAvailable() { return RunSystemctl("show", "--property=Version"); }

bool GetLaunchAgentFolder(std::string& out) {
  out.clear();
  std::string config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const std::string home = GetHomeFolder();
    if (home.empty() || home[0] != '/') return false;
    config = JoinPath(home, ".config");
  }
  out = JoinPath(config, "systemd/user");
  return true;
}

bool GetLaunchAgentPath(std::string& out) {
  std::string folder;
  if (GetLaunchAgentFolder(folder)) {
    out = JoinPath(folder, kLaunchAgentUnitName);
    return true;
  }
  out.clear();
  return false;
}

std::string GetLaunchProgramPath() {
  std::string out;
  int count = 0;
  char** arguments = GetProgramArguments(&count);
  const char* started = count > 0 ? arguments[0] : nullptr;
  if (started != nullptr && started[0] != 0) {
    if (started[0] == '/') {
      out = started;
    } else if (std::strchr(started, '/') != nullptr) {
      char resolved[PATH_MAX];
      if (realpath(started, resolved) != nullptr) out = resolved;
    } else {
      out = FindExecutable(started);
    }
  }
  if (out.empty()) out = GetAppBundle()->executablePath;
  return out;
}

bool BuildLaunchAgentUnit(LStringLongTemplate<char>& text, const char* programPath) {
  text.Clear();
  if (programPath == nullptr || programPath[0] != '/') return false;
  // A line break would end the ExecStart line and let the rest of the path become directives;
  // systemd refuses quotes and backslashes in a program's name.
  for (const auto* p = reinterpret_cast<const unsigned char*>(programPath); *p != 0; ++p) {
    if (*p < 0x20 || *p == 0x7F || *p == '"' || *p == '\'' || *p == '\\') return false;
  }
  bool whole = false;
  Utf8WellFormedLength(programPath, &whole);
  if (!whole) return false;
  return text.Append(
             "[Unit]\n"
             "Description=Quorvanta Image Converter\n"
             "After=graphical-session.target\n"
             "PartOf=graphical-session.target\n"
             "\n"
             "[Service]\n"
             "Type=simple\n"
             "ExecStart=") &&
         AppendQuotedExecPath(text, programPath) &&
         text.Append(
             "\n"
             "Restart=no\n"
             "\n"
             "[Install]\n"
             "WantedBy=graphical-session.target\n");
}

bool WriteLaunchAgentUnit(const char* folder, const char* filePath, const char* programPath) {
  LStringLongTemplate<char> text;
  if (!BuildLaunchAgentUnit(text, programPath)) return false;
  if (!FolderExists(folder) && !CreateFolderRecursive(folder, kPrivateFolderMode)) return false;
  const int fd = OpenFileForWriting(filePath, kLockWaitMs, 0644);
  if (fd < 0) return false;
  const bool written = WriteFully(fd, text.CStr(), text.Length()) == text.Length();
  fchmod(fd, 0644);
  return close(fd) == 0 && written;
}

bool IsLaunchAgentCurrent(const char* filePath, const char* programPath) {
  LStringLongTemplate<char> expected;
  LStringLongTemplate<char> found;
  return BuildLaunchAgentUnit(expected, programPath) && ReadSmallFile(filePath, found) &&
         found.Equals(expected.CStr());
}

bool EnableLaunchAtLogin() {
  if (!IsLaunchAtLoginAvailable()) return false;
  ForgetSetting(SettingsKeys::kDisableLaunchAtLogin);
  std::string folder, path;
  const std::string program = GetLaunchProgramPath();
  if (!GetLaunchAgentFolder(folder) || !GetLaunchAgentPath(path) ||
      !WriteLaunchAgentUnit(folder.c_str(), path.c_str(), program.c_str()))
    return false;
  // The manager reads a changed unit file only when told to.
  RunSystemctl("daemon-reload");
  return RunSystemctl("enable", kLaunchAgentUnitName);
}

bool IsLaunchAtLoginEnabled() {
  std::string path;
  if (!GetLaunchAgentPath(path) || !FileExists(path.c_str())) return false;
  if (!IsLaunchAtLoginAvailable()) return false;
  if (RunSystemctl("is-enabled", kLaunchAgentUnitName))
    return IsLaunchAgentCurrent(path.c_str(), GetLaunchProgramPath().c_str());
  DisableLaunchAtLogin();
  return false;
}

bool DisableLaunchAtLogin() {
  std::string path;
  if (!GetLaunchAgentPath(path)) return false;
  if (IsLaunchAtLoginAvailable()) RunSystemctl("disable", kLaunchAgentUnitName);
  // Without a manager to ask, the link enabling made would be left pointing at nothing.
  std::string link;
  struct stat info;
  if (GetWantsLinkPath(link) && lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    unlink(link.c_str());
  if (unlink(path.c_str()) != 0) return false;
  WriteSetting(SettingsKeys::kDisableLaunchAtLogin, true);
  return true;
}

bool SplitCommandLine(std::string& first, LStringLongTemplate<char>& rest,
                      const char* commandLine) {
  first.clear();
  rest.Clear();
  if (commandLine == nullptr || commandLine[0] == 0 || std::strcmp(commandLine, "\"") == 0)
    return false;
  const char* start = commandLine;
  const char* end;
  if (*start == '"') {
    ++start;
    end = std::strchr(start, '"');
  } else {
    end = std::strchr(start, ' ');
  }
  if (end == nullptr) end = start + std::strlen(start);
  first.assign(start, size_t(end - start));
  const char* after = *end != 0 ? end + 1 : end;
  return *after == 0 || rest.AssignCString(after);
}
