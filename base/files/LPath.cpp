#include "base/files/LPath.h"

#include <sys/stat.h>

#include "base/files/LFileSystem.h"

namespace {

// Index of the last separator before end, or npos.
size_t LastSeparator(std::string_view path, size_t end) {
  for (size_t i = end; i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

size_t FileNameStart(std::string_view path) {
  const size_t separator = LastSeparator(path, path.size());
  return separator == std::string_view::npos ? 0 : separator + 1;
}

// Index of the dot that starts the extension of the file name at nameStart, or npos.
size_t ExtensionDot(std::string_view path, size_t nameStart) {
  for (size_t i = path.size(); i > nameStart; --i) {
    if (path[i - 1] == '.') return i - 1;
  }
  return std::string_view::npos;
}

// A name is taken when anything stands there, a link to nothing included: a file created
// there would land wherever the link points.
bool IsTaken(const std::string& path) {
  struct stat info;
  return FileExists(path.c_str()) || lstat(path.c_str(), &info) == 0;
}

}  // namespace

bool IsPathWithinLimits(std::string_view path) {
  if (path.size() > kPathMaxLength) return false;
  size_t component = 0;
  for (char c : path) {
    component = c == '/' ? 0 : component + 1;
    if (component > kPathComponentMaxLength) return false;
  }
  return true;
}

std::string GetPathFolder(std::string_view path) {
  const size_t separator = LastSeparator(path, path.size());
  if (separator == std::string_view::npos || separator == 0)
    return !path.empty() && path[0] == '/' ? "/" : "";
  return std::string(path.substr(0, separator));
}

std::string GetPathRoot(std::string_view path) {
  for (size_t i = 2; i < path.size(); ++i) {
    if (IsPathSeparator(path[i])) return std::string(path.substr(0, i));
  }
  return std::string(path);
}

std::string GetPathFileName(std::string_view path) {
  return std::string(path.substr(FileNameStart(path)));
}

std::string GetPathExtension(std::string_view path) {
  const size_t dot = ExtensionDot(path, FileNameStart(path));
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string GetPathFileTitle(std::string_view path) {
  const size_t start = FileNameStart(path);
  const size_t dot = ExtensionDot(path, start);
  const size_t end = dot != std::string_view::npos && dot > start ? dot : path.size();
  return std::string(path.substr(start, end - start));
}

std::string JoinPath(std::string_view folder, std::string_view name, std::string_view suffix) {
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size() + suffix.size());
  joined.append(folder);
  if (!joined.empty() && !IsPathSeparator(joined.back())) joined += '/';
  joined.append(name);
  joined.append(suffix);
  return joined;
}

bool MakeUniquePath(std::string& destination, std::string_view folder, std::string_view name,
                    std::string_view suffix) {
  // Private copies: the destination may be what one of the views looks at.
  const std::string folderCopy(folder), nameCopy(name), suffixCopy(suffix);
  std::string candidate = JoinPath(folderCopy, nameCopy, suffixCopy);
  for (uint32_t counter = 0;; ++counter) {
    if (!IsPathWithinLimits(candidate)) break;
    if (!IsTaken(candidate)) {
      destination = std::move(candidate);
      return true;
    }
    if (counter == UINT32_MAX) break;
    candidate = JoinPath(folderCopy, nameCopy + "_" + std::to_string(counter), suffixCopy);
  }
  destination.clear();
  return false;
}

std::string ResolveRelativePath(std::string_view baseFolder, std::string_view relative,
                                std::string_view suffix) {
  const std::string_view firstComponent = relative.substr(0, relative.find_first_of("/\\"));
  if ((!relative.empty() && IsPathSeparator(relative[0])) ||
      firstComponent.find(':') != std::string_view::npos) {
    return JoinPath("", relative, suffix);
  }
  std::string_view base = baseFolder;
  size_t at = 0;
  auto byteAt = [&relative](size_t i) { return i < relative.size() ? relative[i] : '\0'; };
  while (byteAt(at) == '.') {
    if (IsPathSeparator(byteAt(at + 1))) {
      at += 2;
    } else if (byteAt(at + 1) == '.' && IsPathSeparator(byteAt(at + 2))) {
      if (base.size() < 2) break;
      // A separator at the very end belongs to the last component.
      const size_t searchEnd = IsPathSeparator(base.back()) ? base.size() - 1 : base.size();
      const size_t separator = LastSeparator(base, searchEnd);
      // Going up from "/a" ends at the root, not at an empty (relative) base.
      if (separator == 0) {
        base = base.substr(0, 1);
      } else if (separator != std::string_view::npos) {
        base = base.substr(0, separator);
      }
      at += 3;
    } else {
      break;
    }
  }
  return JoinPath(base, relative.substr(at), suffix);
}
