// Archives and other programs: zip and unzip (Debian's /usr/bin tools), the 7-Zip tool of the
// "7za3x64" component, programs run and waited for, and steps that may block run on a worker
// thread so that the waiting thread stays cancellable.
//
// Every command is an argument vector started without a shell: a path holding quotes, "$(...)"
// or a leading '-' reaches the tool as one argument and never as an option. Unpacking goes
// through a private stage folder inside the destination: nothing reaches the destination before
// the whole tree has been checked (no entry outside it, no link pointing out of it, no special
// files), and what lands there has the modes 0755 (folders and programs) or 0644 (other files).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/strings/LString.h"
#include "base/threads/LQueuedNotifyDataHandler.h"
#include "base/threads/LSignalObject.h"
#include "base/threads/LThread.h"

class LProgressHandler;

// Time limits of the tools: 7-Zip one hour, a program waited for two hours, unzip and zip one
// hour (they have no progress object to cancel them).
constexpr uint32_t k7ZipTimeoutMs = 3600000;
constexpr uint32_t kRunProgramTimeoutMs = 7200000;
constexpr uint32_t kZipToolTimeoutMs = 3600000;

// Runs argv (argv[0] an absolute path) with standard input on /dev/null and standard output and
// error both written to outputFile (created or truncated, 0644) or discarded when it is null; in
// workingFolder when given. Waits through the handler (null: nobody watches) at most timeoutMs
// (kWaitInfinite: no limit). A child still running when the wait ends early is killed and reaped
// before this returns, so it never goes on writing behind the caller's back. 0 the child exited
// (*exitCode, when given, gets its status, -1 when it did not exit normally), 1 cancelled, 2 not
// started or timed out.
int RunToolAndWait(LProgressHandler* progress, const char* const* argv, const char* workingFolder,
                   const char* outputFile, uint32_t timeoutMs, int* exitCode);

// ---- Checked unpacking

// The folder "<parent>/.unpack-XXXXXX" (private until sealed) with its sub-folder "tree" that a
// tool unpacks into. Removed with what is left in it when the object goes.
class LUnpackStage {
 public:
  // Creates the folder inside parentFolder (which must exist); IsReady tells whether it did.
  explicit LUnpackStage(const char* parentFolder);
  ~LUnpackStage();
  LUnpackStage(const LUnpackStage&) = delete;
  LUnpackStage& operator=(const LUnpackStage&) = delete;

  bool IsReady() const { return !folder.empty(); }
  // Checks the unpacked tree and gives it its final modes: false (tree unusable) for a link that
  // is absolute, empty or climbs with "..", for anything other than folders, files and links, or
  // for a tree deeper than 128 levels.
  bool Seal();
  // Moves every entry of the tree into the destination folder: files and links replace what has
  // their name; folders are merged into folders of the same name (a link or file there is
  // replaced, never followed). False when some entry could not be placed.
  bool MergeInto(const char* destinationFolder);
  // Moves the tree's top-level entry `name` (a folder or a regular file) onto target, replacing
  // what is there in two renames; the old item comes back when the second rename fails.
  bool ReplaceWith(const char* name, const char* target);
  // Moves the whole tree onto target, which must not exist yet (an empty folder may).
  bool MoveTreeTo(const char* target);

  std::string folder;
  std::string tree;
};

// Reads the archive's central directory: false for a file that is no zip archive, a zip64
// archive, more than 65535 entries or 4 GiB declared in all, or an entry name that is empty,
// absolute, holds a backslash or a ".." component.
bool CheckZipEntryNames(const char* archivePath);
// CheckZipEntryNames, then /usr/bin/unzip into the stage's tree, then Seal. True when all three
// succeed (unzip exiting 0).
bool UnzipToStage(const char* archivePath, LUnpackStage& stage);

// Gives folders 0755 and files 0755 (when any execute bit is set) or 0644 below the folder (the
// folder itself is left as it is); links are neither followed nor changed.
void NormalizeTreeModes(const char* folder);

// ---- zip and unzip

// Unpacks the archive into the destination folder (created when missing, 0755), overwriting
// entries of the same names. True when the archive passed the checks, unzip exited 0 and every
// entry was placed; a refused archive leaves the destination untouched.
bool UnzipArchive(const char* archivePath, const char* destinationFolder);

// Creates or truncates the file (exclusive lock, close-on-exec) and writes the 22-byte record of
// an empty zip archive. False when the file cannot be opened or written.
bool CreateEmptyZip(const char* path);

// One run of /usr/bin/zip: the item is added to the archive, named relative to the working
// folder, which is where the tool runs.
struct LZipArchive {
  LZipArchive(const char* archivePath, bool freshen);
  LZipArchive(const char* archivePath, const char* workingFolder, bool freshen);

  void AddFile(const char* path);
  // Runs the tool; true (and the object reset) when it exited 0.
  bool Run();
  void Reset();

  std::string item;
  std::string workingFolder;
  bool noExcludeList = false;
  bool storeLinksAsFiles = false;
  bool recursive = false;
  bool freshen = false;
  std::string archivePath;
  std::string archiveFolder;
  LStringListTemplate<char> files;
};

// Adds item (relative to workingFolder) to the archive; without noExcludeList the patterns
// "*.DS_Store*", "*.svn*" and "*.git*" are left out.
bool ZipFiles(const char* archivePath, const char* item, const char* workingFolder,
              bool noExcludeList);
// Packs the folder's contents into a new archive: 0 done, 1 cancelled, 2 failed (the archive is
// then deleted).
int ZipFolder(LProgressHandler* progress, const char* folder, const char* archivePath);

// ---- 7-Zip

// Runs the "7za3x64" component's tool (looked up, never downloaded) with the arguments (a
// null-terminated vector); "-p" (an empty password, so that the tool never asks) goes before
// them unless the first argument is "a" or "d". Output and errors go to outputFile, or are
// discarded when it is null. 0 the tool exited 0, 1 cancelled (also a missing tool when the
// handler is cancelled), 2 failed.
int Run7Zip(LProgressHandler* progress, const char* const* arguments, const char* outputFile);
// Extracts every entry with its path into the destination folder (created when missing),
// overwriting, through a checked stage. 0, 1 or 2.
int Extract7Zip(LProgressHandler* progress, const char* archivePath, const char* destinationFolder);

// ---- Other programs

// argv[0] must name an existing program ("%s doesn't exist" through the handler, 2, otherwise).
// The waiting form waits at most kRunProgramTimeoutMs, cancellably (the program is ended when
// the wait is), and returns 0 when the program exited with status 0, 1 cancelled, 2 otherwise;
// the other form returns 0 as soon as the program has started.
int RunProgramAndWait(LProgressHandler* progress, const char* const* argv);
int RunProgramNoWait(LProgressHandler* progress, const char* const* argv);

// ---- Steps on a worker thread

// A step run on the worker: its reports go to `progress`, its cancellation queries to the
// worker's stop state. Returns 0, 1 or 2.
using LWorkerStep = int (*)(LProgressHandler* progress, void* context);

// The worker of RunDecodeOnWorker: runs the step with a relay whose reports reach the caller's
// handler on the main thread as queued notifications (0 message, 1 status text, 2 progress, 3
// and 4 indeterminate progress on and off), dropped once a stop was requested.
class LProcessWaitThread : public LThread, public LQueuedNotifyDataHandler {
 public:
  LProcessWaitThread(LProgressHandler* caller, LWorkerStep step, void* context);
  ~LProcessWaitThread() override;

  void Run() override;
  void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t lengthOrValue) override;

  LProgressHandler* caller;
  LWorkerStep step;
  void* context;
  LSignalObject done;
  std::atomic<int> result{2};  // the step's result once it has run
};

// Runs the step on a worker thread started with the calling thread's priority and waits for it
// through the handler without a time limit. The step's result; 1 when the wait was cancelled:
// the worker is then asked to stop ("Waiting for the process to stop" on status line 0) and
// this returns only after it has ended.
int RunDecodeOnWorker(LProgressHandler* progress, LWorkerStep step, void* context);
