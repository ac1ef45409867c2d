#include "conversion/docx/DocxZipArchive.h"

#include <unistd.h>
#include <zip.h>

#include <string>

#include "base/files/LPath.h"
#include "base/system/LSharedLibrary.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "conversion/docx/LDocxWriter.h"

namespace {

// libzip is bound when the first package is written: linked, it and the cipher library it needs
// (libcrypto, about 1.5 MiB resident and thousands of symbols bound) loaded at every start of the
// program, whatever the run converts.
// clang-format off
#define QV_LIBZIP_FUNCTIONS(X)                                                                     \
  X(zip_close) X(zip_discard) X(zip_file_add) X(zip_open)                                          \
  X(zip_register_cancel_callback_with_state) X(zip_register_progress_callback_with_state)          \
  X(zip_set_file_compression) X(zip_source_buffer) X(zip_source_free)
// clang-format on

struct LibZip {
#define QV_LIBZIP_MEMBER(name) decltype(&::name) name = nullptr;
  QV_LIBZIP_FUNCTIONS(QV_LIBZIP_MEMBER)
#undef QV_LIBZIP_MEMBER
};

bool ResolveLibZip(const LSharedLibrary& library, LibZip& functions) {
  bool ok = true;
#define QV_LIBZIP_RESOLVE(name) ok = ok && library.Resolve(#name, functions.name);
  QV_LIBZIP_FUNCTIONS(QV_LIBZIP_RESOLVE)
#undef QV_LIBZIP_RESOLVE
  return ok;
}

const LibZip* GetLibZip() {
  static const LibZip* const bound = BindLibraryForProcess("libzip.so.4", ResolveLibZip);
  return bound;
}

int CancelCallback(zip_t*, void* state) {
  auto* progress = static_cast<LProgressHandler*>(state);
  return progress && progress->IsCancelled() ? 1 : 0;
}

void ProgressCallback(zip_t*, double done, void* state) {
  if (auto* progress = static_cast<LProgressHandler*>(state)) progress->SetProgress(done);
}

bool AddPart(const LibZip& zip, zip_t* archive, const LDocxPart& part) {
  const void* data = part.bytes ? static_cast<const void*>(part.bytes) : part.text.data();
  const zip_uint64_t size = part.bytes ? part.size : part.text.size();
  // The bytes stay with the caller until the archive is closed.
  zip_source_t* source = zip.zip_source_buffer(archive, data, size, 0);
  if (!source) return false;
  const zip_int64_t index =
      zip.zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip.zip_source_free(source);
    return false;
  }
  const zip_int32_t method = part.compressed ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
  return zip.zip_set_file_compression(archive, zip_uint64_t(index), method, 0) == 0;
}

}  // namespace

int WriteZipArchiveIntoPlace(const std::vector<LDocxPart>& parts, const char* targetPath,
                             LProgressHandler* progress) {
  if (!targetPath || !targetPath[0]) return 2;
  const LibZip* bound = GetLibZip();
  if (!bound) return 2;
  const LibZip& zip = *bound;
  const std::string folder = GetPathFolder(targetPath);
  std::string tempPath;
  const int fd = CreateTemporaryFileIn(folder.empty() ? "." : folder.c_str(), ".docx", tempPath);
  if (fd < 0) return 2;
  close(fd);

  int error = 0;
  zip_t* archive = zip.zip_open(tempPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    unlink(tempPath.c_str());
    return 2;
  }
  bool added = true;
  for (const LDocxPart& part : parts) {
    if (!AddPart(zip, archive, part)) {
      added = false;
      break;
    }
  }
  if (progress) {
    zip.zip_register_cancel_callback_with_state(archive, CancelCallback, nullptr, progress);
    zip.zip_register_progress_callback_with_state(archive, 0.05, ProgressCallback, nullptr,
                                                  progress);
  }
  // zip_close writes the whole archive (into a file of its own, renamed onto tempPath) and
  // reports a full disk or a short write; zip_discard drops everything.
  if (!added || zip.zip_close(archive) != 0) {
    zip.zip_discard(archive);
    unlink(tempPath.c_str());
    return progress && progress->IsCancelled() ? 1 : 2;
  }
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
