#include "app/main_window/QVAddFiles.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/files/LFileNameOrder.h"
#include "base/files/LPath.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LThread.h"
#include "codecs/LImageCodec.h"

namespace {

// Lower-case extensions without the dot, per kind.
const char* const kDocumentExtensions[] = {
    "doc", "docx", "odt", "rtf", "txt", "pages", "wpd", "xls", "xlsx", "ods", "csv",
    "ppt", "pptx", "odp", "key", "numbers", "epub", "mobi", "xps", "md", "html", "htm"};
const char* const kAudioExtensions[] = {"mp3", "wav", "aac", "m4a", "flac", "ogg", "oga", "opus",
                                        "wma", "aif", "aiff", "alac", "amr", "ape", "mid", "midi"};
const char* const kVideoExtensions[] = {"mp4", "m4v", "mov", "avi", "mkv", "wmv", "flv", "webm",
                                        "mpg", "mpeg", "3gp", "3g2", "mts", "m2ts", "vob", "ogv"};
const char* const kArchiveExtensions[] = {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz",
                                          "zst", "lz", "lzma", "cab", "iso", "dmg", "jar"};
const char* const kModelExtensions[] = {"obj", "stl", "fbx", "3ds", "dae", "ply", "gltf", "glb",
                                        "usdz", "blend", "step", "stp", "iges", "igs"};

template <size_t N>
bool InList(const char* const (&list)[N], const std::string& extension) {
  return std::any_of(std::begin(list), std::end(list),
                     [&](const char* e) { return extension == e; });
}

std::string LowerExtension(const std::string& path) {
  std::string extension = GetPathExtension(GetPathFileName(path));
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reports at most this often: each report runs a pass of the progress window.
class ThrottledReports {
 public:
  explicit ThrottledReports(LProgressHandler& progress) : progress(progress) {}
  // True when a report is due; the first call always is.
  bool Due() {
    const auto now = std::chrono::steady_clock::now();
    if (!first && now - last < std::chrono::milliseconds(30)) return false;
    first = false;
    last = now;
    return true;
  }
  LProgressHandler& progress;

 private:
  bool first = true;
  std::chrono::steady_clock::time_point last;
};

// Depth first, each folder's entries in the order a file manager lists them (the directory gives
// them in the order of its hash). Links to folders are kept as files (and then refused as
// images), so a link back up the tree cannot trap the walk.
bool WalkFolder(const std::string& folder, ThrottledReports& reports, std::vector<std::string>& found,
                uint64_t* unreadable) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    if (unreadable) ++*unreadable;
    return true;
  }
  std::vector<std::string> names;
  bool go = true;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    names.emplace_back(name);
    if (reports.Due() && reports.progress.IsCancelled()) {
      go = false;
      break;
    }
  }
  closedir(dir);
  if (!go) return false;
  std::sort(names.begin(), names.end(), FileNameLess);
  for (const std::string& name : names) {
    const std::string path = JoinPath(folder, name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (!WalkFolder(path, reports, found, unreadable)) return false;
    } else {
      found.push_back(path);
    }
    if (reports.Due() && reports.progress.IsCancelled()) return false;
  }
  return true;
}

}  // namespace

QVFileKind ScreenFileKind(const std::string& path) {
  const std::string extension = LowerExtension(path);
  if (extension.empty()) return QVFileKind::kUnsupported;
  LImageCodec codec;
  if (codec.SetFromFileName(path.c_str()) && codec.CanRead()) return QVFileKind::kImage;
  if (InList(kDocumentExtensions, extension)) return QVFileKind::kDocument;
  if (InList(kAudioExtensions, extension)) return QVFileKind::kAudio;
  if (InList(kVideoExtensions, extension)) return QVFileKind::kVideo;
  if (InList(kArchiveExtensions, extension)) return QVFileKind::kArchive;
  if (InList(kModelExtensions, extension)) return QVFileKind::kModel;
  return QVFileKind::kUnsupported;
}

bool ExpandAddedPaths(const std::vector<std::string>& paths, LProgressHandler& progress,
                      std::vector<std::string>& out, uint64_t* unreadable) {
  ThrottledReports reports(progress);
  out.clear();
  // The callers hand their lists last-chosen first: taken from the end, rows come out in the
  // order the files were chosen or dropped, and a folder's files in the order of its walk.
  std::vector<std::string> found;
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    if (!IsFolder(*it)) {
      out.push_back(*it);
      continue;
    }
    found.clear();
    if (!WalkFolder(*it, reports, found, unreadable)) return false;
    out.insert(out.end(), found.begin(), found.end());
  }
  return true;
}

bool IsListableImageFile(const std::string& path, uint64_t* size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  LImageCodec codec;
  if (!codec.SetFromFileName(path.c_str()) || !codec.CanRead()) return false;
  if (size) *size = uint64_t(st.st_size);
  return true;
}

namespace {

// The walk and the screening of one add. The found count is read by the waiting thread.
class AddScreeningThread final : public LThread {
 public:
  explicit AddScreeningThread(const std::vector<std::string>& paths)
      : LThread("add screening"), paths_(paths) {}
  ~AddScreeningThread() override { StopAndWait(); }

  void Run() override {
    std::vector<std::string> expanded;
    if (!ExpandAddedPaths(paths_, *this, expanded, &unreadable)) return;
    screened.reserve(expanded.size());
    for (std::string& path : expanded) {
      if ((screened.size() & 255) == 0 && IsCancelled()) return;
      QVScreenedPath item;
      item.kind = ScreenFileKind(path);
      if (item.kind == QVFileKind::kImage) item.listable = IsListableImageFile(path, &item.size);
      item.path = std::move(path);
      screened.push_back(std::move(item));
      found.store(screened.size(), std::memory_order_relaxed);
    }
    complete = true;
  }

  std::vector<QVScreenedPath> screened;
  uint64_t unreadable = 0;
  bool complete = false;
  std::atomic<uint64_t> found{0};

 private:
  const std::vector<std::string>& paths_;
};

}  // namespace

bool ScreenAddedPaths(const std::vector<std::string>& paths, LProgressHandler& progress,
                      std::vector<QVScreenedPath>& out, uint64_t* unreadable) {
  out.clear();
  AddScreeningThread thread(paths);
  progress.SetStatusText("Adding Image File(s)", 0);
  progress.BeginIndeterminateProgress();
  bool cancelled = false;
  if (!thread.Start(GetThreadPriority(pthread_self()))) {
    // No thread could be made: the work runs here rather than not at all.
    thread.Run();
  } else {
    for (;;) {
      const int waited = progress.WaitForSignal(thread.exitedSignal, 100);
      if (waited == 0) break;
      if (waited == 1) {
        cancelled = true;
        break;
      }
      char text[96];
      std::snprintf(text, sizeof text, "Looking for images: %llu file(s) found",
                    static_cast<unsigned long long>(thread.found.load(std::memory_order_relaxed)));
      progress.SetStatusText(text, 0);
    }
  }
  thread.StopAndWait();
  progress.EndIndeterminateProgress();
  if (unreadable) *unreadable += thread.unreadable;
  if (cancelled || !thread.complete) return false;
  out = std::move(thread.screened);
  return true;
}

QVAddFilesResult RunAddFilesTask(LProgressHandler& progress, const std::vector<QVScreenedPath>& paths,
                                 bool severalFiles, QVAddFilesTarget& target,
                                 QVAddFilesQuestions* questions) {
  QVAddFilesResult result;
  ThrottledReports reports(progress);
  progress.SetStatusText("Adding Image File(s)", 0);
  progress.SetProgress(0);
  const double n = double(paths.size());
  bool dontAskUnsupported = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i].path;
    if (reports.Due()) {
      if (progress.IsCancelled()) {
        result.cancelled = true;
        return result;
      }
      std::string status = "Adding " + GetPathFileName(path);
      progress.SetStatusText(status.c_str(), 0);
      progress.SetProgress(double(i) / n);
    }
    const QVFileKind kind = paths[i].kind;
    if (kind == QVFileKind::kImage) {
      if (target.AddImageFile(paths[i])) {
        result.duplicate = true;
      }
      continue;
    }
    ++result.leftOut[int(kind)];
    if (kind != QVFileKind::kUnsupported || dontAskUnsupported || !questions) continue;
    if (!questions->AskSkipUnsupported(path, severalFiles, dontAskUnsupported)) {
      result.cancelled = true;
      return result;
    }
  }
  progress.SetProgress(1);
  return result;
}

std::string DescribeLeftOutFiles(const QVAddFilesResult& result) {
  static const char* const kNames[kFileKindCount] = {"image",   "document", "audio",
                                                     "video",   "archive",  "3D model",
                                                     "unsupported"};
  std::string kinds;
  uint64_t total = 0;
  for (int k = 1; k < kFileKindCount; ++k) {
    if (!result.leftOut[k]) continue;
    total += result.leftOut[k];
    char part[64];
    std::snprintf(part, sizeof part, "%s%llu %s", kinds.empty() ? "" : ", ",
                  static_cast<unsigned long long>(result.leftOut[k]), kNames[k]);
    kinds += part;
  }
  if (!total) return {};
  char text[512];
  std::snprintf(text, sizeof text, "%s file(s) not added: only images are converted.",
                kinds.c_str());
  return text;
}
