#include "image/support/FFmpegComponentLibraries.h"

extern "C" {
#include <libavutil/log.h>
}
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "image/model/LImageFormat.h"
#include "image/model/PixelFormats.h"

namespace {

// Debian's sonames of FFmpeg 5.1, in the order of FFmpegComponentLibraries::Library.
constexpr const char* kLibraryFiles[FFmpegComponentLibraries::LibraryCount] = {
    "libavutil.so.57", "libswresample.so.4", "libswscale.so.6", "libavcodec.so.59",
    "libavformat.so.59"};

// The lock manager of libraries that still want one: recursive mutexes made and ended on
// request.
int LockManager(void** slot, int operation) {
  std::recursive_mutex*& mutex = *reinterpret_cast<std::recursive_mutex**>(slot);
  switch (operation) {
    case 0:
      mutex = new (std::nothrow) std::recursive_mutex;
      break;
    case 1:
      if (mutex) mutex->lock();
      break;
    case 2:
      if (mutex) mutex->unlock();
      break;
    case 3:
      delete mutex;
      mutex = nullptr;
      break;
  }
  return 0;
}

std::atomic<FFmpegComponentLibraries*> g_record{nullptr};
std::mutex g_componentMutex;

}  // namespace

const char* FFmpegComponentLibraries::GetComponentName() { return "ffmpeg24bx64"; }

FFmpegComponentLibraries::FFmpegComponentLibraries() {
  // Looked in, not made: the libraries are opened from there only when installed.
  const std::string components = JoinPath(GetAppDataFolderPath(), "Components");
  const std::string folder = JoinPath(components, GetComponentName());
  for (int i = 0; i < LibraryCount; ++i) {
    const std::string path = JoinPath(folder, kLibraryFiles[i]);
    if (!components.empty() && access(path.c_str(), R_OK) == 0) libraries[i].Open(path.c_str());
    if (!libraries[i].IsOpen()) libraries[i].OpenByName(kLibraryFiles[i]);
  }
  if (!HasRequiredLibraries()) return;
  swsScale = reinterpret_cast<SwsScaleFunction>(FindSymbol(SwScale, "sws_scale"));
  // Libraries before 4.0 set nothing up without these two calls; later ones have neither.
  if (void* registerAll = FindSymbol(AvFormat, "av_register_all")) {
    reinterpret_cast<void (*)()>(registerAll)();
  }
  if (void* lockManager = FindSymbol(AvCodec, "av_lockmgr_register")) {
    reinterpret_cast<int (*)(int (*)(void**, int))>(lockManager)(LockManager);
  }
  // The libraries' own log lines would go to standard error; failures reach our callers as
  // results instead.
  if (void* setLogLevel = FindSymbol(AvUtil, "av_log_set_level")) {
    reinterpret_cast<void (*)(int)>(setLogLevel)(AV_LOG_QUIET);
  }
}

bool FFmpegComponentLibraries::HasRequiredLibraries() const {
  return libraries[AvFormat].IsOpen() && libraries[AvCodec].IsOpen() &&
         libraries[AvUtil].IsOpen() && libraries[SwScale].IsOpen();
}

FFmpegComponentLibraries* FFmpegComponentLibraries::Get() {
  FFmpegComponentLibraries* record = g_record.load(std::memory_order_acquire);
  if (record) return record;
  std::lock_guard<std::mutex> lock(g_componentMutex);
  record = g_record.load(std::memory_order_relaxed);
  if (!record) {
    record = new (std::nothrow) FFmpegComponentLibraries();
    g_record.store(record, std::memory_order_release);
  }
  return record;
}

void* FFmpegComponentLibraries::FindSymbol(Library library, const char* name) const {
  if (library < 0 || library >= LibraryCount || !name) return nullptr;
  return libraries[library].Resolve(name);
}
