/*
 * Writes a slide show folder in a fixed order: a write probe, index.html with its PNG files,
 * data.js, then script.js joined from the resource scripts. Each step returns 0, 1 or 2, and the
 * first non-zero result ends the work, leaving earlier files in place. The page and the data share
 * only the picture index, which both use as the id. The script folder is the one piece of global
 * state and is guarded by a mutex.
 */
#include "conversion/job/Html5Page.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/strings/LClassicLocale.h"
#include "base/system/LSystemInfo.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr int kFrameMs = 2000;
// The player's script files, appended in this order.
constexpr int kScriptNumbers[] = {484, 483, 486, 485, 487};

std::mutex gScriptFolderMutex;
std::string gScriptFolder;

// Returns a copy made under the lock, so a later SetHtml5ScriptFolder cannot change the string
// while a caller uses it.
std::string ScriptFolder() {
  std::lock_guard<std::mutex> guard(gScriptFolderMutex);
  if (!gScriptFolder.empty()) return gScriptFolder;
  return JoinPath(GetBundleResourcesPath(), "resources/js");
}

// Opened read-write, created, truncated once the exclusive lock is held.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) {
    // Opened without O_TRUNC on purpose: that would empty the file before the lock is held, even
    // while another process holding the lock is writing it.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, kFileMode);
    if (fd >= 0 && (FlockWithTimeout(fd, LOCK_EX | LOCK_NB, 0) != 0 || ftruncate(fd, 0) != 0)) {
      close(fd);
      fd = -1;
    }
  }
  ~OutputFile() {
    if (fd >= 0) close(fd);
  }
  bool IsOpen() const { return fd >= 0; }
  bool Write(const std::string& text) {
    // A failure sticks: once ok is false nothing more is written, so callers can emit many lines
    // and test ok once at the end.
    ok = ok && fd >= 0 && WriteFully(fd, text.data(), text.size()) == text.size();
    return ok;
  }
  // One line with its indent; numbers use "." whatever the locale.
  bool Line(int indent, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    // Text beyond 1023 bytes is cut, so long content such as the scripts goes through Write
    // instead.
    char text[1024];
    va_list args;
    va_start(args, format);
    // uselocale changes only this thread and is undone below. With a decimal comma, an aspect of
    // 1.5 would be written as 1,5 and break the script.
    locale_t previous = uselocale(ClassicLocale());
    vsnprintf(text, sizeof text, format, args);
    uselocale(previous);
    va_end(args);
    return Write(std::string(size_t(indent), ' ') + text + "\n");
  }
  bool ok = true;
  int fd = -1;
};

int WriteHtml5Index(const Html5PageRecord& record, LProgressHandler& progress) {
  OutputFile file(JoinPath(record.folder, "index.html"));
  if (progress.IsCancelled()) return 1;
  if (!file.IsOpen()) return 2;
  file.Line(0, "<!DOCTYPE html>");
  file.Line(0, "<html>");
  file.Line(0, "<body>");
  file.Line(0,
            "<canvas id=\"mainCanvas\" width=\"%d\" height=\"%d\" style = \"border:1px solid "
            "#d3d3d3;\">",
            record.width, record.height);
  file.Line(0, "Your browser does not support the HTML5 canvas tag.");
  file.Line(0, "</canvas>");
  for (size_t i = 0; i < record.images.size(); ++i) {
    std::string name = std::to_string(i) + ".png";
    file.Line(0, "<img id=\"%zu\" width=\"0\" height=\"0\" src=\"%s\">", i, name.c_str());
    // A picture that is not saved would leave the show with a hole: the page fails instead.
    const LImageBuffer* image = record.images[i];
    if (!image || !SaveImageFileWithSettings(image, JoinPath(record.folder, name).c_str(),
                                             &record.encodeSettings, kImageFileLockTimeoutMs)) {
      return 2;
    }
    // The two extra shares stand for data.js and script.js: with 4 pictures the last one reports
    // 4/6, and WriteHtml5Page reports 1.0 at the end.
    progress.SetProgress(double(i + 1) / double(record.images.size() + 2));
    if (progress.IsCancelled()) return 1;
  }
  // data.js comes first so that its project variable exists when script.js runs; onload then waits
  // for the pictures as well.
  file.Line(0, "<script src=\"data.js\"></script>");
  file.Line(0, "<script src=\"script.js\"></script>");
  file.Line(0, "<script>");
  file.Line(3, "window.onload = function() { loadMedia(); }");
  file.Line(0, "</script>");
  file.Line(0, "</body>");
  file.Line(0, "</html>");
  return file.ok ? 0 : 2;
}

int WriteHtml5Data(const Html5PageRecord& record, LProgressHandler& progress) {
  OutputFile file(JoinPath(record.folder, "data.js"));
  if (!file.IsOpen()) return 2;
  file.Line(0, "var project = {");
  file.Line(3, "compositions : [");
  if (progress.IsCancelled()) return 1;
  size_t count = record.images.size();
  // A zero height gives an aspect of 0 instead of a division whose result would not print as a
  // valid script number.
  float aspect = record.height != 0 ? float(record.width) / float(record.height) : 0.0f;
  file.Line(3, "{");
  file.Line(6, "id: '2',");
  file.Line(6, "aspect: %lf,", double(aspect));
  file.Line(6, "duration: %lld,", (long long)count * kFrameMs);
  file.Line(6, "objects : [");
  // Each picture starts where the previous one stops: with 3 pictures the second runs from 2000 to
  // 4000 and the duration is 6000.
  for (size_t i = 0; i < count; ++i) {
    file.Line(6, "{");
    file.Line(9, "id: \"%zu\",", i);
    file.Line(9, "type: 1001,");
    file.Line(9, "start: %lld,", (long long)i * kFrameMs);
    file.Line(9, "stop: %lld,", (long long)(i + 1) * kFrameMs);
    file.Line(9, "opacity: [ { time:0, value: [ 1.000000] } ],");
    file.Line(9, "sourceMatrix: [1.0, 0.0, 0.0, 1.0, 0.0, 0.0],");
    file.Line(6, "},");
  }
  file.Line(6, "]");
  file.Line(3, "},");
  file.Line(3, "],");
  file.Line(3, "active: function() { return this.compositions[0]; },");
  file.Line(3, "width: %d,", record.width);
  file.Line(3, "height: %d,", record.height);
  file.Line(3, "loops: 0");
  file.Line(0, "}");
  return file.ok ? 0 : 2;
}

// The whole script file, or false when it is missing, empty or cannot be read or written whole.
bool AppendResourceScript(OutputFile& out, int number) {
  std::string path = JoinPath(ScriptFolder(), std::to_string(number) + ".js");
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  // Only a non-empty regular file below 64 MiB is accepted, which also bounds the memory taken for
  // reading it whole.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            info.st_size < (64 << 20);
  std::string bytes;
  if (ok) {
    bytes.resize(size_t(info.st_size));
    ok = ReadFully(fd, bytes.data(), bytes.size()) == bytes.size();
  }
  close(fd);
  return ok && out.Write(bytes);
}

}  // namespace

void SetHtml5ScriptFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(gScriptFolderMutex);
  gScriptFolder = folder;
}

bool CheckFolderWritable(const std::string& folder) {
  char name[64];
  // The thread id in the name keeps threads that probe the same folder at once from removing each
  // other's file.
  std::snprintf(name, sizeof name, "%zx__wt", size_t(syscall(SYS_gettid)));
  std::string probe = JoinPath(folder, name);
  int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
  if (fd < 0) return false;
  bool ok = FlockWithTimeout(fd, LOCK_EX | LOCK_NB, 5000) == 0 && ftruncate(fd, 0) == 0;
  close(fd);
  unlink(probe.c_str());
  return ok;
}

int WriteHtml5Page(const Html5PageRecord& record, LProgressHandler& progress) {
  // The result of creating the folder is not tested here, because a folder that could not be made
  // fails the write probe next.
  if (!FolderExists(record.folder.c_str())) CreateFolderRecursive(record.folder.c_str());
  if (!CheckFolderWritable(record.folder)) return 2;
  int result = WriteHtml5Index(record, progress);
  if (result != 0) return result;
  result = WriteHtml5Data(record, progress);
  if (result != 0) return result;
  OutputFile script(JoinPath(record.folder, "script.js"));
  if (!script.IsOpen()) return 2;
  // The order of the numbers is the order of the code in script.js. A piece that fails ends the
  // page with 2, leaving the pieces already appended.
  for (int number : kScriptNumbers) {
    if (!AppendResourceScript(script, number)) return 2;
  }
  progress.SetProgress(1.0);
  return 0;
}
