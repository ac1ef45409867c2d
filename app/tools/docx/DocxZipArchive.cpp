/*
 * Builds a zip archive from a list of parts in a temporary file in the target's folder, and moves
 * it onto the target only once it is complete. AddPart merely queues each part; the compressing
 * and writing happen in zip_close, which runs the progress and cancel callbacks as it goes. The
 * result is 0 on success, 1 when cancelled and 2 for other failures.
 */
#include "app/tools/docx/DocxZipArchive.h"

#include <unistd.h>
#include <zip.h>

#include <string>

#include "app/tools/docx/LDocxWriter.h"
#include "base/files/LPath.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"

namespace {

int CancelCallback(zip_t*, void* state) {
  auto* progress = static_cast<LProgressHandler*>(state);
  return progress && progress->IsCancelled() ? 1 : 0;
}

void ProgressCallback(zip_t*, double done, void* state) {
  if (auto* progress = static_cast<LProgressHandler*>(state)) progress->SetProgress(done);
}

bool AddPart(zip_t* archive, const LDocxPart& part) {
  const void* data = part.bytes ? static_cast<const void*>(part.bytes) : part.text.data();
  const zip_uint64_t size = part.bytes ? part.size : part.text.size();
  // The bytes stay with the caller until the archive is closed.
  zip_source_t* source = zip_source_buffer(archive, data, size, 0);
  if (!source) return false;
  const zip_int64_t index =
      zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    // A successful zip_file_add hands the source to the archive, which then frees it; only after a
    // failed add does it still belong to this function.
    zip_source_free(source);
    return false;
  }
  const zip_int32_t method = part.compressed ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
  return zip_set_file_compression(archive, zip_uint64_t(index), method, 0) == 0;
}

}  // namespace

int WriteZipArchiveIntoPlace(const std::vector<LDocxPart>& parts, const char* targetPath,
                             LProgressHandler* progress) {
  if (!targetPath || !targetPath[0]) return 2;
  const std::string folder = GetPathFolder(targetPath);
  std::string tempPath;
  const int fd = CreateTemporaryFileIn(folder.empty() ? "." : folder.c_str(), ".docx", tempPath);
  if (fd < 0) return 2;
  // Only the reserved name is needed: libzip opens the file by path, and ZIP_TRUNCATE makes it
  // disregard what is there.
  close(fd);

  int error = 0;
  zip_t* archive = zip_open(tempPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    unlink(tempPath.c_str());
    return 2;
  }
  bool added = true;
  for (const LDocxPart& part : parts) {
    if (!AddPart(archive, part)) {
      added = false;
      break;
    }
  }
  if (progress) {
    zip_register_cancel_callback_with_state(archive, CancelCallback, nullptr, progress);
    zip_register_progress_callback_with_state(archive, 0.05, ProgressCallback, nullptr, progress);
  }
  // zip_close writes the whole archive (into a file of its own, renamed onto tempPath) and
  // reports a full disk or a short write; zip_discard drops everything.
  if (!added || zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so both ways into this branch need the discard
    // to free it.
    zip_discard(archive);
    unlink(tempPath.c_str());
    return progress && progress->IsCancelled() ? 1 : 2;
  }
  // Catches a cancellation that came after the last callback, while the target is still untouched.
  if (progress && progress->IsCancelled()) {
    unlink(tempPath.c_str());
    return 1;
  }
  if (!MoveFileOntoTarget(tempPath.c_str(), targetPath)) {
    unlink(tempPath.c_str());
    return 2;
  }
  return 0;
}
