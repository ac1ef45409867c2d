#include "base/files/LPath.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "base/files/LFileSystem.h"
#include "base/strings/LFormat.h"

namespace {

const char* OrEmpty(const char* text) { return text ? text : ""; }

// Copies count bytes of source, cut at 259, into destination (which may overlap the source).
uint64_t StorePart(char* destination, const char* source, uint64_t count) {
  if (count > kPathMaxLength) count = kPathMaxLength;
  memmove(destination, source, count);
  destination[count] = 0;
  return count;
}

// Index of the last separator, or -1.
int64_t LastSeparator(const char* path, uint64_t length) {
  for (uint64_t i = length; i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return static_cast<int64_t>(i - 1);
  }
  return -1;
}

uint64_t FileNameStart(const char* path, uint64_t length) {
  return static_cast<uint64_t>(LastSeparator(path, length) + 1);
}

// Index of the dot that starts the extension of the file name at nameStart, or -1.
int64_t ExtensionDot(const char* path, uint64_t nameStart, uint64_t length) {
  for (uint64_t i = length; i > nameStart; --i) {
    if (path[i - 1] == '.') return static_cast<int64_t>(i - 1);
  }
  return -1;
}

// A name is taken when anything stands there, a link to nothing included: a file created
// there would land wherever the link points.
bool IsTaken(const char* path) {
  struct stat info;
  return FileExists(path) || lstat(path, &info) == 0;
}

uint64_t DecimalDigits(uint32_t value) {
  uint64_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

uint64_t GetPathFolder(char* destination, const char* path) {
  path = OrEmpty(path);
  uint64_t length = strlen(path);
  int64_t separator = LastSeparator(path, length);
  if (separator <= 0) return StorePart(destination, "/", path[0] == '/' ? 1 : 0);
  return StorePart(destination, path, static_cast<uint64_t>(separator));
}

uint64_t GetPathRoot(char* destination, const char* path) {
  path = OrEmpty(path);
  uint64_t length = strlen(path);
  for (uint64_t i = 2; i < length; ++i) {
    if (IsPathSeparator(path[i])) return StorePart(destination, path, i);
  }
  return StorePart(destination, path, length);
}

uint64_t GetPathFileName(char* destination, const char* path) {
  path = OrEmpty(path);
  uint64_t length = strlen(path);
  uint64_t start = FileNameStart(path, length);
  return StorePart(destination, path + start, length - start);
}

uint64_t GetPathExtension(char* destination, const char* path) {
  path = OrEmpty(path);
  uint64_t length = strlen(path);
  int64_t dot = ExtensionDot(path, FileNameStart(path, length), length);
  if (dot < 0) return StorePart(destination, "", 0);
  return StorePart(destination, path + dot, length - static_cast<uint64_t>(dot));
}

uint64_t GetPathFileTitle(char* destination, const char* path) {
  path = OrEmpty(path);
  uint64_t length = strlen(path);
  uint64_t start = FileNameStart(path, length);
  int64_t dot = ExtensionDot(path, start, length);
  uint64_t end = (dot > static_cast<int64_t>(start)) ? static_cast<uint64_t>(dot) : length;
  return StorePart(destination, path + start, end - start);
}

bool JoinPath(char* destination, const char* folder, const char* name, const char* suffix) {
  folder = OrEmpty(folder);
  name = OrEmpty(name);
  suffix = OrEmpty(suffix);
  char joined[kPathSize];
  uint64_t folderLength = strlen(folder);
  bool fits = folderLength <= kPathMaxLength - 1;
  uint64_t length = fits ? folderLength : kPathMaxLength - 1;
  memcpy(joined, folder, length);
  if (length > 0 && !IsPathSeparator(joined[length - 1])) joined[length++] = '/';
  for (const char* part : {name, suffix}) {
    uint64_t partLength = strlen(part);
    uint64_t room = kPathMaxLength - length;
    if (partLength > room) {
      partLength = room;
      fits = false;
    }
    memcpy(joined + length, part, partLength);
    length += partLength;
  }
  joined[length] = 0;
  memcpy(destination, joined, length + 1);
  return fits;
}

bool MakeUniquePath(char* destination, const char* folder, const char* name, const char* suffix) {
  // Private copies: the destination may be one of the sources.
  std::string folderCopy = OrEmpty(folder), nameCopy = OrEmpty(name), suffixCopy = OrEmpty(suffix);
  if (!JoinPath(destination, folderCopy.c_str(), nameCopy.c_str(), suffixCopy.c_str())) {
    destination[0] = 0;
    return false;
  }
  char numbered[kPathSize];
  for (uint32_t counter = 0; IsTaken(destination); ++counter) {
    uint64_t produced = FormatShortString(numbered, "%s_%u", nameCopy.c_str(), counter);
    bool fits = produced == nameCopy.size() + 1 + DecimalDigits(counter) &&
                JoinPath(destination, folderCopy.c_str(), numbered, suffixCopy.c_str());
    if (!fits || counter == UINT32_MAX) {
      destination[0] = 0;
      return false;
    }
  }
  return true;
}

bool ResolveRelativePath(char* destination, const char* baseFolder, const char* relative,
                         const char* suffix) {
  relative = OrEmpty(relative);
  std::string rest = relative;
  std::string firstComponent = rest.substr(0, rest.find_first_of("/\\"));
  if (IsPathSeparator(relative[0]) || firstComponent.find(':') != std::string::npos) {
    return JoinPath(destination, "", rest.c_str(), suffix);
  }
  std::string base = OrEmpty(baseFolder);
  std::string suffixCopy = OrEmpty(suffix);
  uint64_t at = 0;
  while (rest[at] == '.') {
    if (IsPathSeparator(rest[at + 1])) {
      at += 2;
    } else if (rest[at + 1] == '.' && IsPathSeparator(rest[at + 2])) {
      if (base.size() < 2) break;
      // A separator at the very end belongs to the last component.
      uint64_t searchEnd = IsPathSeparator(base.back()) ? base.size() - 1 : base.size();
      int64_t separator = LastSeparator(base.c_str(), searchEnd);
      // Going up from "/a" ends at the root, not at an empty (relative) base.
      if (separator == 0) {
        base.resize(1);
      } else if (separator > 0) {
        base.resize(static_cast<uint64_t>(separator));
      }
      at += 3;
    } else {
      break;
    }
  }
  return JoinPath(destination, base.c_str(), rest.c_str() + at, suffixCopy.c_str());
}
