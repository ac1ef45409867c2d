// A batch conversion: one queued item per source file, run by the worker pool; every change of a
// file's state is posted to the main window as notification 1001, and the job counts what was
// converted and lists what was written.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "conversion/job/FileStatus.h"
#include "conversion/job/OutputNaming.h"
#include "conversion/job/QVBatchWorkerPool.h"

class ConversionOptions;
class LImageBuffer;
class LQueuedNotifyDataHandler;
class QVConversionJob;
class QVConversionPrompts;

// The choice for a multi-frame source.
enum : int32_t {
  kMultiPageOneFile = 1,      // one multi-frame file
  kMultiPageCancel = 2,       // the file is not converted
  kMultiPageFilePerPage = 3,  // one file per frame or page
};

// One queued source file.
struct QVConversionJobItem : QVBatchWorkItem {
  std::string sourcePath;
  std::string outputFolder;  // resolved by the driver
  const ConversionOptions* options = nullptr;
  const LImageBuffer* watermarkImage = nullptr;  // may be null or empty
  QVConversionJob* job = nullptr;
  int32_t multiPageChoice = kMultiPageOneFile;
  int32_t status = kFileStatusScheduled;
  std::string outputPath;        // the (last) output written, empty at first
  uint64_t outputFileCount = 0;  // 1, or the page count
  // A source queued a worker's turn later, whose pages are asked of the disk as this one
  // starts: its decoding then seldom waits on a read. Null for none; points into the job's list.
  const std::string* readAheadPath = nullptr;
};

class QVConversionJob : public QVBatchWorkerPool {
 public:
  // maxThreads: the main window passes 16 for several files and 1 for a single one.
  QVConversionJob(const std::vector<std::string>* fileList, ConversionOptions* options,
                  const LImageBuffer* watermarkImage, uint32_t maxThreads,
                  QVConversionPrompts* prompts = nullptr);
  ~QVConversionJob() override;

  void OnItemStarted(int32_t sequence, QVBatchWorkItem* item) override;
  void OnItemDropped(int32_t sequence, QVBatchWorkItem* item, QVBatchWorkItem* queue) override;
  int OnItemFinished(int32_t sequence, int result, QVBatchWorkItem* item) override;
  int ProcessItem(QVBatchConvertThread& worker, QVBatchWorkItem* item) override;

  // Notification 1001 through notifyTarget; any thread; nothing while no handler is attached.
  void PostFileStatus(const char* sourcePath, const char* outputPath, int32_t status);
  // Lists a written output once (newest first).
  void AddOutputFile(const std::string& path);

  // The image watermark at path, loaded by the first file that names it and shared by the
  // rest of the job; null when it cannot be loaded (the answer is kept too).
  const LImageBuffer* GetWatermarkImage(const std::string& path);

  // Copies under the job's lock, for readers while workers may still run.
  std::vector<std::string> GetOutputFiles();
  std::string GetLastOutputPath();

  LQueuedNotifyDataHandler* notifyTarget = nullptr;  // set by the window around the run
  const std::vector<std::string>* fileList;
  std::vector<std::string> outputFiles;  // newest first, no duplicates
  std::unordered_set<std::string> outputFileSet;
  ConversionOptions* options;
  const LImageBuffer* watermarkImage;
  std::string lastOutputPath;
  uint64_t convertedCount = 0;
  uint64_t failedCount = 0;
  uint64_t convertedOutputs = 0;
  uint64_t failedOutputs = 0;
  QVConversionPrompts* prompts;   // the window layer's questions; null answers with defaults
  QVOutputNameClaims nameClaims;  // the output names this batch has taken
  // The status that stopped the batch (0 while none did): the files never started say why.
  std::atomic<int32_t> stopStatus{0};

 private:
  // The file's conversion, with why a failed write failed when its folder or disk is the cause.
  int32_t ConvertItem(QVBatchConvertThread& worker, QVConversionJobItem& item);

  // Files written side by side share the output's disk; once it is short (a file failed beside
  // others and then fit alone), each file is written alone.
  std::shared_mutex writeLock;
  std::atomic<bool> diskShort{false};
  LLockObject watermarkLock;
  std::map<std::string, std::unique_ptr<LImageBuffer>> watermarks;  // null: failed to load
};

// Converts one source file to its outputs on a batch worker; returns its FileStatus and sets
// the item's outputPath and outputFileCount. The job (item.job) may be null.
int32_t ConvertFile(LProgressHandler& progress, QVConversionJobItem& item);

// The batch driver: announces every file, decides the multi-page choice of each, resolves each
// file's output folder, queues the items and runs the pool. 0 all queued files were run,
// 1 cancelled, 2 stopped.
int RunBatchConversion(LProgressHandler& progress, QVConversionJob& job);
