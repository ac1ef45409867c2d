// What the rows say for the command lines that asked for them: which row a conversion status
// names, and which of the files named were not converted, and why (for a run that quits by itself).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "app/main_window/MainDialog.h"
#include "conversion/job/FileStatus.h"

namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

size_t MainDialog::FindStatusRow(const char* recordPath) const {
  const size_t count = std::min(filePaths.size(), rows.size());
  for (size_t i = 0; i < count; ++i) {
    if (filePaths[i] == recordPath) return i;
  }
  // The record holds 259 bytes at most, cut between characters: a longer path is known by its
  // beginning when no other listed path shares it.
  const size_t length = std::strlen(recordPath);
  if (length + 4 < sizeof(FileStatusRecord::sourcePath) - 1) return rows.size();
  size_t found = rows.size();
  for (size_t i = 0; i < count; ++i) {
    if (filePaths[i].size() <= length || filePaths[i].compare(0, length, recordPath) != 0) continue;
    if (found != rows.size()) return rows.size();
    found = i;
  }
  return found;
}

void MainDialog::NoteCommandLineAdd(const std::string& path) {
  struct stat st {};
  if (path.empty()) return;
  if (stat(path.c_str(), &st) != 0) {
    commandLineUnlisted.emplace_back(path, std::strerror(errno));
    return;
  }
  // A folder adds what it holds: only its images are asked for.
  if (S_ISDIR(st.st_mode)) return;
  for (const std::string& listed : filePaths) {
    if (listed == path) return;
  }
  const std::string real = RealPath(path);
  for (const std::string& listed : filePaths) {
    if (!real.empty() && RealPath(listed) == real) return;
  }
  commandLineUnlisted.emplace_back(path, "not an image file that can be opened");
}

std::vector<std::string> MainDialog::CommandLineFailures() const {
  std::vector<std::string> lines;
  for (const auto& [path, reason] : commandLineUnlisted) lines.push_back(path + ": " + reason);
  std::unordered_map<std::string, size_t> rowOf;
  for (size_t i = 0; i < filePaths.size() && i < rows.size(); ++i) rowOf.emplace(filePaths[i], i);
  std::unordered_set<std::string> named;
  for (const std::string& path : commandLineConverted) {
    if (!named.insert(path).second) continue;
    const auto found = rowOf.find(path);
    const size_t row = found == rowOf.end() ? rows.size() : found->second;
    // Removed from the list before its conversion ended: nothing says it was converted.
    const int32_t code = row < rows.size() ? rows[row].statusCode : -1;
    if (IsConvertedStatus(code)) continue;
    std::string reason = code >= 0 ? GetFileStatusText(code) : "";
    if (reason.empty() && row < rows.size()) reason = rows[row].status;
    if (reason.empty() || code == kFileStatusScheduled || code == kFileStatusConverting)
      reason = "not converted";
    lines.push_back(path + ": " + reason);
  }
  return lines;
}
