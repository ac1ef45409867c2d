/*
 * Builds and reorders the rows of an image list and works out the sizes shown or checked alongside
 * it. The list filler calls the single-file routine once per path, in order, and stops at its
 * first non-zero result. That routine tests the file, finds its format, counts pages if the format
 * can hold several, and inserts a row last. A drop in the list becomes an offset, which the row
 * move then applies. No state is kept between calls, as the caller owns the rows.
 */
#include "conversion/combine/CombineImageList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "base/files/LPath.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/FileTypeDetection.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageSource.h"
#include "options/ConversionOptions.h"

namespace {

int32_t FormatOfFile(const std::string& path) {
  LImageCodec id;
  if (id.SetFromFileName(path.c_str())) return id.Get();
  // No extension, or one that names no format: the contents tell.
  char extensions[260] = {};
  uint8_t flags = 0;
  const int type = DetectFileTypeOfPath(path.c_str(), &flags, extensions);
  return type < 0 ? kImageCodecNone : ImageCodecFromDetection(type, extensions);
}

}  // namespace

// The row is inserted only after the last cancellation check, so a result of 1 or 2 leaves rows as
// they were.
int AddImageFileToList(LProgressHandler& progress, const std::string& path, uint64_t row,
                       const char* password, std::vector<QVCombineImageRow>& rows) {
  progress.SetProgress(0.0);
  if (progress.IsCancelled()) return 1;
  // Only regular files: a folder has no pages to give, and opening a FIFO would wait for a
  // writer that never comes.
  struct stat info;
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 2;
  progress.SetProgress(0.2);
  if (progress.IsCancelled()) return 1;

  const int32_t id = FormatOfFile(path);
  if (!IsValidImageCodecId(id)) return 2;
  progress.SetProgress(0.4);
  if (progress.IsCancelled()) return 1;

  uint64_t pages = 1;
  if (LImageCodec(id).IsMultiFrame()) {
    LImageFileReader reader;
    // The reader's own progress from 0 to 1 fills the stretch from 0.4 to 0.8.
    LProgressRange range(&progress, 0.4, 0.4);
    const int r = reader.CreateSource(&range, path.c_str(), kImageFrameLockTimeoutMs, id,
                                      password && *password ? password : nullptr);
    if (r == 1) return 1;
    // A file the reader refuses (a damaged document, a PDF of a version it does not read) keeps
    // its row, of no known pages: the run leaves it out with its reason and combines the others,
    // as it does a picture found damaged only when decoded.
    pages = r == 0 ? reader.GetFrameCount() : 0;
    reader.Close();
  }
  progress.SetProgress(0.8);
  if (progress.IsCancelled()) return 1;

  QVCombineImageRow entry;
  entry.path = path;
  entry.name = GetPathFileTitle(GetPathFileName(path));
  const char* named = LImageCodec(id).GetNameInFile(path.c_str());
  entry.format = named ? named : LImageCodec(id).GetDisplayName();
  entry.folder = GetPathFolder(path);
  if (entry.folder.empty()) entry.folder = "/";
  entry.pages = pages;
  // The position is capped at the end: row 7 in a list of 3 inserts at 3, where an uncapped
  // iterator would be invalid.
  rows.insert(rows.begin() + std::min<uint64_t>(row, rows.size()), std::move(entry));
  progress.SetProgress(1.0);
  return 0;
}

int AddImageFilesToList(LProgressHandler& progress, const std::vector<std::string>& files,
                        const ConversionOptions& options, std::vector<QVCombineImageRow>& rows) {
  progress.SetStatusText("Adding Image File(s)", 0);
  progress.SetProgress(0.0);
  // Cleared before the empty test, so an empty file list also empties rows. After a failure, the
  // rows of the earlier files remain.
  rows.clear();
  if (files.empty()) return 0;
  const double step = 1.0 / double(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    progress.SetStatusTextFormatted(1, "Adding %s", GetPathFileName(path).c_str());
    // With 4 files, step is 0.25 and the third file (i = 2) covers 0.5 to 0.75.
    LProgressRange range(&progress, double(i) * step, step);
    const char* password = options.GetFileEffects(path.c_str()).password.CStr();
    // Each earlier file added exactly one row, so i equals rows.size() and the new row goes last.
    if (const int r = AddImageFileToList(range, path, i, password, rows)) return r;
    progress.SetProgress(double(i + 1) * step);
    if (progress.IsCancelled()) return 1;
  }
  return 0;
}

// Dropping row 1 of 5 at 4 gives 3 - 1 = 2, so it ends at row 3; dropping row 3 at 1 gives -2. A
// drop on the row itself or just below it gives 0.
int GetListDropOffset(int count, int dropRow, int selectedRow) {
  const int drop = std::clamp(dropRow, 0, std::max(count, 0));
  const int offset = drop - selectedRow;
  return drop > selectedRow ? offset - 1 : offset;
}

bool MoveImageRow(std::vector<QVCombineImageRow>& rows, int index, int offset) {
  const int count = int(rows.size());
  const int target = index + offset;
  if (index < 0 || index >= count || target < 0 || target >= count) return false;
  QVCombineImageRow moving = std::move(rows[size_t(index)]);
  rows.erase(rows.begin() + index);
  // target counts positions after the erase: moving B in A B C D by 2 leaves A C D, and inserting
  // at 3 gives A C D B.
  rows.insert(rows.begin() + target, std::move(moving));
  return true;
}

std::string FormatCombineFileSize(uint64_t bytes) {
  if (bytes == 0) return "-";
  // The shift drops any partial kilobyte: 1572864 bytes become 1536, shown as "1.50".
  const double megabytes = double(bytes >> 10) / 1024.0;
  if (megabytes < 0.01) return "0.01";
  char text[64];
  snprintf(text, sizeof text, "%.02f", megabytes);
  return text;
}

// A path listed twice counts twice, and one that cannot be read by stat adds nothing.
uint64_t SumExistingFileSizes(const std::vector<std::string>& files) {
  uint64_t total = 0;
  for (const std::string& path : files) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) total += uint64_t(info.st_size);
  }
  return total;
}

void GetMoveButtonStates(int selectedCount, int selectedRow, int rowCount, bool* up, bool* down) {
  // A row index outside the list disables both buttons, as does a list of one row.
  const bool one = selectedCount == 1 && selectedRow >= 0 && selectedRow < rowCount;
  if (up) *up = one && selectedRow > 0;
  if (down) *down = one && selectedRow < rowCount - 1;
}
