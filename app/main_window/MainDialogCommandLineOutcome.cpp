// Which row a conversion status names.
#include <algorithm>
#include <cstring>

#include "app/main_window/MainDialog.h"
#include "conversion/job/FileStatus.h"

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
