#include "base/system/LLaunch.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/strings/LString.h"
#include "base/strings/LTextUtils.h"
#include "base/system/LSystemCommand.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"

namespace {

// How long the file manager may take to answer before the folder is opened instead.
constexpr uint32_t kFileManagerWaitMs = 8000;
// How long an opener is watched for a failure before it counts as having started something.
constexpr uint32_t kOpenerFailureWaitMs = 1500;

bool IsExecutableFile(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

bool AppendPercentEncoded(LStringLongTemplate<char>& out, const char* text,
                          bool (*keep)(unsigned char)) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (keep(*p)) {
      if (!out.AppendChar(char(*p))) return false;
    } else {
      const char escaped[3] = {'%', kHex[*p >> 4], kHex[*p & 15]};
      if (!out.AppendChars(escaped, 3)) return false;
    }
  }
  return true;
}

bool IsPlainPathByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

bool IsUrlByte(unsigned char c) {
  return c > 0x20 && c < 0x7F && std::strchr("\"<>\\^`{|}", c) == nullptr;
}

// The path made absolute against the current folder, without trailing separators (the root
// stays "/").
bool AbsolutePath(LStringLongTemplate<char>& out, const char* path) {
  out.Clear();
  if (path == nullptr || path[0] == 0) return false;
  if (path[0] != '/') {
    char folder[4096];
    if (getcwd(folder, sizeof folder) == nullptr) return false;
    if (!out.Append(folder) || !out.AppendChar('/')) return false;
  }
  if (!out.Append(path)) return false;
  while (out.Length() > 1 && out.CStr()[out.Length() - 1] == '/') out.Truncate(out.Length() - 1);
  return true;
}

bool ParentFolder(LStringLongTemplate<char>& out, const LStringLongTemplate<char>& path) {
  const char* slash = std::strrchr(path.CStr(), '/');
  if (slash == nullptr) return false;
  const uint64_t length = slash == path.CStr() ? 1 : uint64_t(slash - path.CStr());
  return out.AssignSubstring(path.CStr(), path.Length(), 0, length);
}

// The first name (in byte order, so the choice does not depend on the file system) of an entry
// that is neither a folder nor a link; false when the folder has none.
bool FirstFileInFolder(const char* folder, LStringLongTemplate<char>& name) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info;
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) continue;
    if (found && std::strcmp(entry->d_name, name.CStr()) >= 0) continue;
    if (!name.AssignCString(entry->d_name)) break;
    found = true;
  }
  closedir(dir);
  return found;
}

bool SessionBusReachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != 0) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == 0) return false;
  struct stat info;
  return stat(JoinPath(runtime, "bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The file manager's ShowItems call with the URLs as a GVariant string array. The URLs hold only
// unreserved bytes, "/", ":" and "%", so they need no quoting inside it.
bool ShowItemsInFileManager(const LStringListTemplate<char>& urls) {
  if (urls.Count() == 0 || !SessionBusReachable()) return false;
  const std::string gdbus = FindDesktopTool("gdbus");
  if (gdbus.empty()) return false;
  LStringLongTemplate<char> list;
  bool ok = list.AppendChar('[');
  for (uint64_t i = 0; ok && i < urls.Count(); ++i) {
    ok = (i == 0 || list.AppendChar(',')) && list.AppendChar('\'') && list.Append(urls[i]) &&
         list.AppendChar('\'');
  }
  if (!ok || !list.AppendChar(']')) return false;
  const char* const argv[] = {gdbus.c_str(),
                              "call",
                              "--session",
                              "--timeout",
                              "5",
                              "--dest",
                              "org.freedesktop.FileManager1",
                              "--object-path",
                              "/org/freedesktop/FileManager1",
                              "--method",
                              "org.freedesktop.FileManager1.ShowItems",
                              list.CStr(),
                              "''",
                              nullptr};
  LStringLongTemplate<char> reply;
  int exitCode = -1;
  return RunCommandCaptureOutput(&reply, argv, kFileManagerWaitMs, nullptr, &exitCode) == 0 &&
         exitCode == 0;
}

// Hands the URL to the desktop's opener. It may stay until the application it starts has ended,
// so it is waited for only briefly: an opener that finds no application for the URL says so by
// ending at once with a failure, and then the next opener is tried.
bool OpenWithDefaultApplication(const char* url) {
  const auto opened = [](const char* const* argv) {
    LSpawnRequest request;
    request.argv = argv;
    if (!SpawnProcess(request)) return false;
    const int processFd = OpenProcessFd(request.pid);
    for (uint32_t waited = 0;
         waited < kOpenerFailureWaitMs && !HasProcessEnded(request.pid, processFd); waited += 50)
      usleep(50 * 1000);
    const bool ended = HasProcessEnded(request.pid, processFd);
    if (processFd >= 0) close(processFd);
    int exitCode = -1;
    if (ended) return WaitForProcess(request.pid, &exitCode) && exitCode == 0;
    // Still running: an application was started; it is reaped whenever it ends.
    std::thread([pid = request.pid] { WaitForProcess(pid, nullptr); }).detach();
    return true;
  };
  std::string tool = FindDesktopTool("xdg-open");
  if (!tool.empty()) {
    const char* const argv[] = {tool.c_str(), url, nullptr};
    if (opened(argv)) return true;
  }
  tool = FindDesktopTool("gio");
  if (!tool.empty()) {
    const char* const argv[] = {tool.c_str(), "open", url, nullptr};
    if (opened(argv)) return true;
  }
  return false;
}

// Whether the desktop names an application for folders. Without one the opener falls back to
// web browsers, which may take seconds to fail (and then no folder is shown) or show a page of
// links in place of a folder. Unknown (no xdg-mime) counts as yes.
bool FolderApplicationRegistered() {
  const std::string tool = FindDesktopTool("xdg-mime");
  if (tool.empty()) return true;
  const char* const argv[] = {tool.c_str(), "query", "default", "inode/directory", nullptr};
  LStringLongTemplate<char> answer;
  int exitCode = -1;
  if (RunCommandCaptureOutput(&answer, argv, kFileManagerWaitMs, nullptr, &exitCode) != 0 ||
      exitCode != 0)
    return true;
  for (const char* p = answer.CStr(); *p != 0; ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r') return true;
  }
  return false;
}

bool OpenFolder(const LStringLongTemplate<char>& folder) {
  LStringLongTemplate<char> url;
  return FolderApplicationRegistered() && MakeFileUrl(url, folder.CStr()) &&
         OpenWithDefaultApplication(url.CStr());
}

}  // namespace

std::string FindDesktopTool(const char* name) {
  const char* folder = std::getenv(kTestToolFolderVariable);
  if (folder != nullptr && folder[0] != 0) {
    std::string candidate = JoinPath(folder, name ? name : "");
    return IsExecutableFile(candidate.c_str()) ? candidate : std::string();
  }
  return FindExecutable(name);
}

bool MakeFileUrl(LStringLongTemplate<char>& url, const char* path) {
  url.Clear();
  LStringLongTemplate<char> absolute;
  if (!AbsolutePath(absolute, path)) return false;
  return url.Append("file://") && AppendPercentEncoded(url, absolute.CStr(), IsPlainPathByte);
}

bool URLFromString(LStringLongTemplate<char>& url, const char* text) {
  url.Clear();
  if (text == nullptr || text[0] == 0) return false;
  return AppendPercentEncoded(url, text, IsUrlByte) && url.Length() > 0;
}

bool RevealInFinder(const char* path) {
  LStringLongTemplate<char> target;
  struct stat info;
  if (!AbsolutePath(target, path) || lstat(target.CStr(), &info) != 0) return false;
  if (stat(target.CStr(), &info) == 0 && S_ISDIR(info.st_mode)) {
    LStringLongTemplate<char> first;
    if (FirstFileInFolder(target.CStr(), first) &&
        ((target.Length() > 1 && !target.AppendChar('/')) || !target.AppendString(first)))
      return false;
  }
  LStringListTemplate<char> urls;
  LStringLongTemplate<char> url;
  if (!MakeFileUrl(url, target.CStr()) || urls.Add(url.CStr()) == nullptr) return false;
  if (ShowItemsInFileManager(urls)) return true;
  // A folder without files is opened itself, not the folder holding it.
  if (stat(target.CStr(), &info) == 0 && S_ISDIR(info.st_mode)) return OpenFolder(target);
  LStringLongTemplate<char> folder;
  return ParentFolder(folder, target) && OpenFolder(folder);
}

bool RevealItemsInFinder(const char* folder, const char* const* names, int count) {
  LStringLongTemplate<char> base;
  if (!AbsolutePath(base, folder)) return false;
  LStringListTemplate<char> urls;
  for (int i = 0; names != nullptr && i < count; ++i) {
    if (names[i] == nullptr || names[i][0] == 0) continue;
    LStringLongTemplate<char> item;
    LStringLongTemplate<char> url;
    if (!item.AppendString(base) || (base.Length() > 1 && !item.AppendChar('/')) ||
        !item.Append(names[i]))
      return false;
    if (!FileExists(item.CStr())) continue;
    if (!MakeFileUrl(url, item.CStr()) || urls.Add(url.CStr()) == nullptr) return false;
  }
  if (urls.Count() == 0) return RevealInFinder(base.CStr());
  return ShowItemsInFileManager(urls) || OpenFolder(base);
}

bool OpenUrl(const char* text) {
  if (text == nullptr || text[0] == 0) return false;
  LStringLongTemplate<char> url;
  bool ok;
  if (strncasecmp(text, "file://", 7) == 0) {
    ok = MakeFileUrl(url, text + 7);
  } else if (text[0] == '/') {
    ok = MakeFileUrl(url, text);
  } else if (const char* separator = std::strstr(text, "://")) {
    const uint64_t schemeLength = uint64_t(separator - text);
    const bool web = (schemeLength == 4 && strncasecmp(text, "http", 4) == 0) ||
                     (schemeLength == 5 && strncasecmp(text, "https", 5) == 0);
    // Other schemes could hand the text to any program registered for them.
    if (!web) return false;
    ok = URLFromString(url, text);
  } else if (strncasecmp(text, "mailto:", 7) == 0) {
    ok = URLFromString(url, text);
  } else {
    LStringLongTemplate<char> web;
    ok = web.Append("http://") && web.Append(text) && URLFromString(url, web.CStr());
  }
  return ok && OpenWithDefaultApplication(url.CStr());
}

int LaunchApplication(LProgressHandler* handler, const char* applicationPath,
                      const char* commandLine, bool newInstance) {
  (void)newInstance;
  if (applicationPath == nullptr || applicationPath[0] == 0) return 2;
  if (handler != nullptr) {
    // A status line: the handler keeps what fits its text field.
    handler->SetStatusTextFormatted(0, "Launching %s", GetPathFileTitle(applicationPath).c_str());
    if (handler->IsCancelled()) return 1;
  }
  LStringListTemplate<char> arguments;
  if (arguments.Add(applicationPath) == nullptr) return 2;
  LCommandLineTokenizer tokenizer(commandLine);
  while (tokenizer.Next()) {
    if (arguments.Add(tokenizer.token.CStr()) == nullptr) return 2;
  }
  return RunShellCommandWithTimeout(nullptr, arguments.items, 0, nullptr) == 0 ? 0 : 2;
}

bool FindProcessByBundlePath(LProgressHandler* handler, int* processId, const char* path) {
  *processId = 0;
  if ((handler != nullptr && handler->IsCancelled()) || path == nullptr || path[0] == 0)
    return false;
  const uint64_t length = std::strlen(path);
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  long lowest = 0;
  while (dirent* entry = readdir(processes)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != 0 || (lowest != 0 && pid >= lowest)) continue;
    char link[64];
    char executable[4096];
    std::snprintf(link, sizeof link, "/proc/%ld/exe", pid);
    const ssize_t n = readlink(link, executable, sizeof executable);
    if (n == ssize_t(length) && std::memcmp(executable, path, length) == 0) lowest = pid;
  }
  closedir(processes);
  *processId = int(lowest);
  return lowest != 0;
}
