#include "base/files/LStandardFolders.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/strings/LString.h"
#include "base/system/LSystemInfo.h"

namespace {

constexpr char kProductName[] = "Quorvanta";

std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return home;
  passwd entry;
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return "/";
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
std::string BaseFolder(const char* variable, const char* homeRelative) {
  const char* value = getenv(variable);
  if (value && value[0] == '/') return value;
  std::string home = HomeFolder();
  if (home.size() > 1) home += '/';
  return home + homeRelative;
}

// The value of one entry of user-dirs.dirs ("$HOME/Pictures" or an absolute path), or "".
std::string UserDirectory(const char* key) {
  std::string path = BaseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs";
  FILE* file = fopen(path.c_str(), "re");
  if (!file) return std::string();
  std::string found;
  char line[1024];
  size_t keyLength = strlen(key);
  while (fgets(line, sizeof line, file)) {
    const char* at = line;
    while (*at == ' ' || *at == '\t') ++at;
    if (strncmp(at, key, keyLength) != 0 || at[keyLength] != '=' || at[keyLength + 1] != '"')
      continue;
    at += keyLength + 2;
    std::string value;
    if (strncmp(at, "$HOME", 5) == 0 && (at[5] == '/' || at[5] == '"')) {
      value = HomeFolder();
      at += 5;
    } else if (*at != '/') {
      continue;
    }
    for (; *at && *at != '"'; ++at) {
      if (*at == '\\' && at[1]) ++at;
      value += *at;
    }
    if (*at != '"') continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    found = value;
  }
  fclose(file);
  return found;
}

std::string PlatformFolder(LSearchPathDirectory directory) {
  switch (directory) {
    case kCachesDirectory:
      return BaseFolder("XDG_CACHE_HOME", ".cache") + "/" + kProductName;
    case kPicturesDirectory:
      return UserDirectory("XDG_PICTURES_DIR");
    case kApplicationDirectory:
      return BaseFolder("XDG_DATA_HOME", ".local/share") + "/applications";
    case kDocumentDirectory:
      return UserDirectory("XDG_DOCUMENTS_DIR");
    case kDownloadsDirectory:
      return UserDirectory("XDG_DOWNLOAD_DIR");
    case kApplicationSupportDirectory:
      return BaseFolder("XDG_DATA_HOME", ".local/share");
  }
  return std::string();
}

void EnsureFolder(const char* path, unsigned mode) {
  if (!FolderExists(path)) CreateFolderRecursive(path, mode);
}

}  // namespace

void GetStandardFolder(char* destination, LSearchPathDirectory directory, const char* fallback) {
  std::string folder = PlatformFolder(directory);
  if (!folder.empty()) {
    CopyStringBounded(destination, kPathSize, folder.c_str());
    return;
  }
  JoinPath(destination, HomeFolder().c_str(), fallback, "");
  EnsureFolder(destination, kFolderMode);
}

void GetCachesFolder(char* destination) {
  GetStandardFolder(destination, kCachesDirectory, ".cache");
  EnsureFolder(destination, kPrivateFolderMode);
}

void GetPicturesFolder(char* destination) {
  GetStandardFolder(destination, kPicturesDirectory, "Pictures");
}

void GetApplicationsFolder(char* destination) {
  GetStandardFolder(destination, kApplicationDirectory, "Applications");
}

void GetDocumentsFolder(char* destination) {
  GetStandardFolder(destination, kDocumentDirectory, "Documents");
}

void GetDownloadsFolder(char* destination) {
  GetStandardFolder(destination, kDownloadsDirectory, "Downloads");
}

void GetApplicationSupportFolder(char* destination) {
  GetStandardFolder(destination, kApplicationSupportDirectory, ".local/share");
}

void GetSystemApplicationsFolder(char* destination) {
  CopyStringBounded(destination, kPathSize, "/usr/share/applications");
}

void GetHomeFolder(char* destination) {
  CopyStringBounded(destination, kPathSize, HomeFolder().c_str());
}

void GetAppDataFolder(char* destination) {
  char support[kPathSize];
  GetApplicationSupportFolder(support);
  JoinPath(destination, support, kProductName, "");
  EnsureFolder(destination, kPrivateFolderMode);
}

void GetAppDataSubfolder(const char* name, char* destination) {
  char appData[kPathSize];
  GetAppDataFolder(appData);
  JoinPath(destination, appData, name, "");
  EnsureFolder(destination, kPrivateFolderMode);
}

void GetSharedFolder(char* destination) { GetAppDataSubfolder("Shared", destination); }

void GetHelpFolder(char* destination) {
  char resources[kPathSize];
  GetAppResourcesFolder(resources);
  if (!resources[0]) {
    destination[0] = 0;
    return;
  }
  JoinPath(destination, resources, "help", "");
}
