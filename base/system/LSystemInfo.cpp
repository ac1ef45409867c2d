/*
 * Answers questions about the system and the installation from fixed values, /proc, /sys and the
 * PCI ID table. The installation is worked out once, on the first call of GetAppBundle, and the
 * folder getters read that kept record. Adapter names come from a chain: sysfs gives the numeric
 * ids, the ID table turns them into text, and a text made of the numbers stands in when the table
 * has no match.
 */
#include "base/system/LSystemInfo.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/files/LPath.h"
#include "base/strings/LString.h"
#include "platform/LBuildInfo.h"

namespace {

// These parts equal the limit that IsSystemBeyondSupportedVersion compares with, so it answers
// false; a minor of 7 would make it true. The limit and its text are written out separately below
// and do not follow a change here.
constexpr uint8_t kSystemMajor = 14;
constexpr uint8_t kSystemMinor = 6;
constexpr uint8_t kSystemPatch = 0;

bool IsFolder(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether path lies inside folder (folder itself counts).
bool IsInside(const std::string& path, const char* folder) {
  size_t length = std::strlen(folder);
  // The character after the prefix must be a slash, so "/src/build2/app" is not taken to be inside
  // "/src/build". An empty folder contains nothing.
  return length && path.compare(0, length, folder) == 0 &&
         (path.size() == length || path[length] == '/');
}

LAppBundle* FindAppBundle() {
  auto* bundle = new LAppBundle;
  char executable[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", executable, sizeof executable);
  // readlink adds no terminator and cuts silently, so the length is passed on explicitly, and a
  // result that fills the whole buffer is dropped as possibly cut.
  if (n > 0 && n < ssize_t(sizeof executable)) bundle->executablePath.assign(executable, size_t(n));
  // The first step removes the file name and the second the folder holding it: "/opt/q/bin/prog"
  // gives "/opt/q".
  bundle->path = GetPathFolder(GetPathFolder(bundle->executablePath));

  const std::string installed = JoinPath(bundle->path, "share/quorvanta");
  const std::string sourceResources = JoinPath(GetSourceTreeFolder(), "resources");
  // A program run from the build tree skips the installed folder even if one exists beside it, so
  // it gets the source tree's resources.
  const bool fromBuild = IsInside(bundle->executablePath, GetBuildTreeFolder());
  if (!fromBuild && IsFolder(installed.c_str()))
    bundle->resourcePath = installed;
  else if (IsFolder(sourceResources.c_str()))
    bundle->resourcePath = GetSourceTreeFolder();
  bundle->version = GetProgramVersionText();
  return bundle;
}

// "xxxx  name" with four hex digits, as the ID table writes vendors and (after a tab) devices.
bool ReadIdLine(const char* line, unsigned* id, char* name) {
  // A short line is handled here too: its terminator is no hex digit, so the loop stops before
  // reading past it.
  for (int i = 0; i < 4; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
  }
  return line[4] == ' ' && std::sscanf(line, "%4x %399[^\n]", id, name) == 2;
}

// The name of a PCI device from the system's ID table, when one is installed.
bool LookUpPciName(unsigned vendor, unsigned device, char* out) {
  FILE* table = nullptr;
  for (const char* path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
    if ((table = std::fopen(path, "re"))) break;
  }
  if (!table) return false;
  char line[512], vendorName[260] = "";
  bool inVendor = false, found = false;
  while (std::fgets(line, sizeof line, table)) {
    line[std::strcspn(line, "\r\n")] = 0;
    unsigned id;
    char name[400];
    if (ReadIdLine(line, &id, name)) {
      // Devices are listed under their vendor's line, so the next vendor line ends the search.
      // Deeper entries, which start with two tabs, fail ReadIdLine and are passed over.
      if (inVendor) break;  // past our vendor: the device is not listed
      inVendor = id == vendor;
      if (inVendor) CopyStringBounded(vendorName, sizeof vendorName, name);
    } else if (inVendor && line[0] == '\t' && ReadIdLine(line + 1, &id, name) && id == device) {
      // The precision limits keep the result within 260 bytes: 120 + 1 + 135 characters and the
      // terminator make 257.
      std::snprintf(out, 260, "%.120s %.135s", vendorName, name);
      found = true;
      break;
    }
  }
  std::fclose(table);
  // A known vendor with an unlisted device still gives a useful name, such as the vendor's
  // followed by "device 1c82".
  if (!found && vendorName[0]) {
    std::snprintf(out, 260, "%.200s device %04x", vendorName, device);
    found = true;
  }
  return found;
}

unsigned ReadHexFile(const std::string& folder, const char* name) {
  FILE* file = std::fopen(JoinPath(folder, name).c_str(), "re");
  if (!file) return 0;
  unsigned value = 0;
  // The %x conversion accepts the "0x" prefix that sysfs writes. An unreadable value becomes 0,
  // which as a class never matches a display controller.
  if (std::fscanf(file, "%x", &value) != 1) value = 0;
  std::fclose(file);
  return value;
}

}  // namespace

void GetSystemVersionParts(uint8_t* major, uint8_t* minor, uint8_t* patch) {
  if (major) *major = kSystemMajor;
  if (minor) *minor = kSystemMinor;
  if (patch) *patch = kSystemPatch;
}

void GetSystemVersion(uint8_t* major, uint8_t* minor) {
  GetSystemVersionParts(major, minor, nullptr);
}

bool IsSystemBeyondSupportedVersion() {
  uint8_t major, minor;
  GetSystemVersion(&major, &minor);
  return major > 14 || (major == 14 && minor > 6);
}

const char* GetLastSupportedSystemVersionText() { return "14.6"; }

const LAppBundle* GetAppBundle() {
  // The initialisation of a function's static runs once even when several threads arrive together;
  // the record is never freed, so pointers to it stay valid.
  static const LAppBundle* bundle = FindAppBundle();
  return bundle;
}

// This is the parent of the resources folder, so callers add "resources/" themselves, as
// ReadReferrer does.
std::string GetBundleResourcesPath() { return GetAppBundle()->resourcePath; }

std::string GetAppResourcesFolder() {
  const std::string& resources = GetAppBundle()->resourcePath;
  return resources.empty() ? std::string() : JoinPath(resources, "resources");
}

std::string GetBundleFolder() { return GetAppBundle()->path; }

bool IsAppBundlePath(const char* path) { return GetPathExtension(path ? path : "") == ".app"; }

std::string GetBundleExecutablePath(const char* bundlePath) {
  std::string out;
  const std::string folder = JoinPath(bundlePath ? bundlePath : "", "Contents/MacOS");
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  // readdir gives no sorted order, so with several files in the folder the choice among them is
  // not defined.
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    out = JoinPath(folder, entry->d_name);
    break;
  }
  closedir(dir);
  return out;
}

bool ParseBundleVersion(const char* text, int* major, int* minor) {
  if (!text || !text[0]) return false;
  if (text[0] == 'V') {
    const char* space = std::strchr(text, ' ');
    // A text that starts with "V" but has no space leaves nothing to parse, and the result is 0
    // and 0 with true.
    text = space ? space + 1 : text + std::strlen(text);
  }
  *major = int(std::strtol(text, nullptr, 10));
  const char* dot = std::strchr(text, '.');
  *minor = dot ? int(std::strtol(dot + 1, nullptr, 10)) : 0;
  return true;
}

bool GetBundleVersion(const LAppBundle* bundle, int* major, int* minor) {
  return bundle && ParseBundleVersion(bundle->version.c_str(), major, minor);
}

void GetCPUBrandString(char* out) {
  out[0] = 0;
  FILE* info = std::fopen("/proc/cpuinfo", "re");
  if (!info) return;
  char line[512];
  while (std::fgets(line, sizeof line, info)) {
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char* value = std::strchr(line, ':');
    if (!value) continue;
    // From the colon this steps over it and the blanks after it: for ": Name" strspn counts 1, and
    // adding 1 lands on "N".
    value += std::strspn(value + 1, " \t") + 1;
    line[std::strcspn(line, "\r\n")] = 0;
    CopyStringBounded(out, 260, value);
    break;
  }
  std::fclose(info);
}

void GetGPUNames(LStringListTemplate<char>* list) {
  list->Clear();
  const char* root = "/sys/bus/pci/devices";
  DIR* dir = opendir(root);
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string device = JoinPath(root, entry->d_name);
    // The base class is the top byte of a 24-bit code: 0x030000 and 0x030200 both shift down to
    // 0x03.
    if ((ReadHexFile(device, "class") >> 16) != 0x03) continue;  // display controllers
    unsigned vendorId = ReadHexFile(device, "vendor"), deviceId = ReadHexFile(device, "device");
    char name[260];
    if (!LookUpPciName(vendorId, deviceId, name))
      std::snprintf(name, sizeof name, "PCI display %04x:%04x", vendorId, deviceId);
    list->Add(name);
  }
  closedir(dir);
}

bool CheckAccessibilityTrusted() { return PromptAccessibilityTrust(); }
bool PromptAccessibilityTrust() { return true; }
bool OpenSecurityPrivacyPreferences() { return false; }
