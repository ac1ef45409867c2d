// Adding files to the main window's list: folders walked and every path screened by its kind on a
// thread of its own, then the images listed and a report of what was left out, on the main thread
// between the progress window's passes, so a folder of thousands of files keeps the window
// painting and answering and its Cancel button working.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LProgressHandler;

// What a path is by its name. Only images are listed; the other kinds once went to companion
// programs, which this build does not download or start.
enum class QVFileKind : int32_t {
  kImage,
  kDocument,
  kAudio,
  kVideo,
  kArchive,
  kModel,  // 3D models
  kUnsupported,
};
constexpr int kFileKindCount = 7;

// The kind by the extension (any letter case). An image is a format the converter reads; a name
// without extension is never an image here, whatever its contents.
QVFileKind ScreenFileKind(const std::string& path);

// The answers of the questions an add may ask. The window shows message boxes; a window without
// a screen (and tests) answers without asking.
class QVAddFilesQuestions {
 public:
  virtual ~QVAddFilesQuestions() = default;
  // "Unsupported File Format": true to skip the file, false to stop adding. dontAskAgain is
  // shown (and read back) only when several files are added.
  virtual bool AskSkipUnsupported(const std::string& path, bool severalFiles, bool& dontAskAgain) = 0;
};

// One path of an add as the screening found it.
struct QVScreenedPath {
  std::string path;
  QVFileKind kind = QVFileKind::kUnsupported;
  bool listable = false;  // an image: a regular file there whose format the converter reads
  uint64_t size = 0;      // its bytes, when listable
};

// Whether the path names a regular file whose format the converter reads; its size in *size.
bool IsListableImageFile(const std::string& path, uint64_t* size = nullptr);

// Where the files go: the window's list.
class QVAddFilesTarget {
 public:
  virtual ~QVAddFilesTarget() = default;
  // Lists the image; true when it was listed before (its row is selected again).
  virtual bool AddImageFile(const QVScreenedPath& image) = 0;
};

// What one add did.
struct QVAddFilesResult {
  bool cancelled = false;  // Cancel pressed or "Stop Adding" chosen
  bool duplicate = false;  // a path was listed already
  uint64_t added = 0;      // images handed to the target that were not listed before
  uint64_t leftOut[kFileKindCount] = {};  // paths not listed, by kind
  uint64_t unreadable = 0;                // folders that could not be opened
};

// Expands the paths in their order (a folder becomes every file below it, depth first, in the
// order the folders list them; links to folders are not followed). False when cancelled. unreadable counts folders that failed to open.
bool ExpandAddedPaths(const std::vector<std::string>& paths, LProgressHandler& progress,
                      std::vector<std::string>& out, uint64_t* unreadable);

// ExpandAddedPaths and the screening of every path found, on a thread of its own while the
// calling thread waits through progress (whose waits turn the main loop): the status tells how
// many files were found, and Cancel ends the walk. False when cancelled.
bool ScreenAddedPaths(const std::vector<std::string>& paths, LProgressHandler& progress,
                      std::vector<QVScreenedPath>& out, uint64_t* unreadable);

// Adds every screened path, reporting status "Adding %s" and progress through progress at most
// every 30 ms (each report runs a pass of the progress window).
QVAddFilesResult RunAddFilesTask(LProgressHandler& progress, const std::vector<QVScreenedPath>& paths,
                                 bool severalFiles, QVAddFilesTarget& target,
                                 QVAddFilesQuestions* questions);

// The info-bar text about files that were not listed because of their kind; empty when none.
std::string DescribeLeftOutFiles(const QVAddFilesResult& result);
