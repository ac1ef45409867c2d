#include "image/support/FFmpegComponentLibraries.h"

#include <dlfcn.h>
extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"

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

const char* FFmpegComponentLibraries::GetLibraryFileName(Library library) {
  return library >= 0 && library < LibraryCount ? kLibraryFiles[library] : "";
}

FFmpegComponentLibraries::FFmpegComponentLibraries() {
  const std::string components = GetAppDataSubfolder("Components");
  const std::string folder = JoinPath(components, GetComponentName());
  for (int i = 0; i < LibraryCount; ++i) {
    const std::string path = JoinPath(folder, kLibraryFiles[i]);
    if (!components.empty() && access(path.c_str(), R_OK) == 0) {
      handles[i] = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    }
    if (!handles[i]) handles[i] = dlopen(kLibraryFiles[i], RTLD_LAZY | RTLD_LOCAL);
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
  return handles[AvFormat] && handles[AvCodec] && handles[AvUtil] && handles[SwScale];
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
  if (library < 0 || library >= LibraryCount || !handles[library] || !name) return nullptr;
  return dlsym(handles[library], name);
}

int GetFFmpegPixelFormat(int pixelFormat) {
  static constexpr int kFormats[] = {AV_PIX_FMT_BGRA,     AV_PIX_FMT_BGR24,    AV_PIX_FMT_RGB565LE,
                                     AV_PIX_FMT_RGB555LE, AV_PIX_FMT_RGB555LE, AV_PIX_FMT_RGBA,
                                     AV_PIX_FMT_RGB24,    AV_PIX_FMT_YUYV422,  AV_PIX_FMT_YUV420P,
                                     AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12};
  if (pixelFormat < 0 || pixelFormat >= static_cast<int>(sizeof(kFormats) / sizeof(kFormats[0]))) {
    return -1;
  }
  return kFormats[pixelFormat];
}
