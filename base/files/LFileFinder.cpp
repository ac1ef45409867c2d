/*
 * Walks one folder through a directory stream and reports the entries that Accept lets through.
 * FindFirst and FindFirstInFolder open the stream and already move to the first match, so the
 * entry is current as soon as they return true, and FindNext goes on from there. The current entry
 * lives in name and type.
 */
#include "base/files/LFileFinder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/strings/LString.h"

namespace {

std::string Lowered(const char* text) {
  std::string out = text;
  // The cast matters: tolower is undefined for the negative values a plain char can hold.
  for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool IsSkippedFolderEntry(const char* name) {
  if (!name) return false;
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strncmp(name, "__MACOSX", 8) == 0;
}

bool MatchWildcard(const char* pattern, const char* name) {
  // Greedy with one back-track point (the last star): what an earlier star would have matched
  // differently, the last star can match as well.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern && (*pattern == '?' || *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      pattern = starPattern;
      // The last star takes one more byte and matching resumes behind it. For "*.txt" and
      // "a.b.txt" the first dot matches, "t" fails against "b", and the star grows until the
      // second dot fits.
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// While this constructor runs, Accept resolves to this class's version, so a subclass that
// overrides it must call FindFirst from its own constructor, as LFileFinderAll does.
LFileFinder::LFileFinder(const char* path) { FindFirst(path); }

LFileFinder::~LFileFinder() { Close(); }

void LFileFinder::Close() {
  if (dir) closedir(dir);
  dir = nullptr;
}

bool LFileFinder::FindFirst(const char* path) {
  struct stat info;
  if (path && stat(path, &info) == 0 && S_ISREG(info.st_mode)) {
    const std::string folderPart = GetPathFolder(path), filePart = GetPathFileName(path);
    // A bare file name lies in the current folder.
    return FindFirstInFolder(folderPart.empty() ? "." : folderPart.c_str(),
                             filePart.empty() ? "*" : filePart.c_str());
  }
  return FindFirstInFolder(path, "*");
}

bool LFileFinder::FindFirstInFolder(const char* folderPath, const char* wildcard) {
  // A failed call leaves the finder without a stream, so a following FindNext returns false.
  Close();
  name[0] = 0;
  if (!FolderExists(folderPath)) return false;
  dir = opendir(folderPath);
  if (!dir) return false;
  folder = folderPath;
  pattern = wildcard ? wildcard : "*";
  return FindNext();
}

bool LFileFinder::FindNext() {
  while (ReadNextEntry()) {
    if (Accept(name)) return true;
  }
  return false;
}

bool LFileFinder::ReadNextEntry() {
  name[0] = 0;
  type = DT_UNKNOWN;
  if (!dir) return false;
  struct dirent* entry = readdir(dir);
  if (!entry) {
    Close();
    return false;
  }
  // Copied because the dirent is valid only until the next readdir or the closing of the stream.
  CopyStringBounded(name, sizeof name, entry->d_name);
  type = entry->d_type;
  return true;
}

bool LFileFinder::Accept(const char* entryName) {
  if (IsSkippedFolderEntry(entryName)) return false;
  return MatchWildcard(Lowered(pattern.c_str()).c_str(), Lowered(entryName).c_str());
}

bool LFileFinder::IsFolder() const {
  // Some file systems report no type, and then the entry itself is examined. Links are not
  // followed, which agrees with the answer given for a known type.
  if (type != DT_UNKNOWN) return type == DT_DIR;
  struct stat info;
  return dir && fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

std::string LFileFinder::GetPath() const { return JoinPath(folder, name); }
