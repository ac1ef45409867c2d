#include "conversion/job/QVConversionJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/files/LFileSystem.h"
#include "codecs/ColourConversion.h"
#include "codecs/LImageFileIO.h"
#include "conversion/job/FileListSupport.h"
#include "conversion/job/SourceFiles.h"
#include "image/model/LImageBuffer.h"

QVConversionJob::QVConversionJob(const std::vector<std::string>* files,
                                 ConversionOptions* conversionOptions,
                                 const LImageBuffer* watermark, uint32_t maxThreads,
                                 QVConversionPrompts* questions)
    : QVBatchWorkerPool(maxThreads),
      fileList(files),
      options(conversionOptions),
      watermarkImage(watermark),
      prompts(questions) {}

QVConversionJob::~QVConversionJob() = default;

void QVConversionJob::PostFileStatus(const char* sourcePath, const char* outputPath,
                                     int32_t status) {
  PostFileStatusRecord(notifyTarget, sourcePath, outputPath, status);
}

void QVConversionJob::AddOutputFile(const std::string& path) {
  LAutoLock guard(queueLock);
  if (!outputFileSet.insert(path).second) return;
  outputFiles.insert(outputFiles.begin(), path);
}

const LImageBuffer* QVConversionJob::GetWatermarkImage(const std::string& path) {
  LAutoLock guard(watermarkLock);
  auto found = watermarks.find(path);
  if (found == watermarks.end()) {
    auto image = std::make_unique<LImageBuffer>();
    if (LoadImageFile(image.get(), path.c_str(), kImageFileLockTimeoutMs) <= 0) image.reset();
    // Laid over photographs brought into sRGB (or taken as sRGB): in sRGB itself.
    if (image) ConvertToSRGB(*image);
    found = watermarks.emplace(path, std::move(image)).first;
  }
  return found->second.get();
}

std::vector<std::string> QVConversionJob::GetOutputFiles() {
  LAutoLock guard(queueLock);
  return outputFiles;
}

std::string QVConversionJob::GetLastOutputPath() {
  LAutoLock guard(queueLock);
  return lastOutputPath;
}

void QVConversionJob::OnItemStarted(int32_t, QVBatchWorkItem* base) {
  auto* item = static_cast<QVConversionJobItem*>(base);
  PostFileStatus(item->sourcePath.c_str(), item->outputPath.c_str(), kFileStatusConverting);
}

void QVConversionJob::OnItemDropped(int32_t, QVBatchWorkItem* base, QVBatchWorkItem*) {
  auto* item = static_cast<QVConversionJobItem*>(base);
  // Nobody cancelled the files a full disk kept from their turn.
  const bool diskFull = stopStatus.load() == kFileStatusNoDiskSpace;
  item->status = diskFull ? kFileStatusDiskFullNotReached : kFileStatusCanceled;
  if (diskFull) failedCount++;  // the worker that drops the queue holds queueLock
  PostFileStatus(item->sourcePath.c_str(), item->outputPath.c_str(), item->status);
}

int QVConversionJob::OnItemFinished(int32_t, int result, QVBatchWorkItem* base) {
  auto* item = static_cast<QVConversionJobItem*>(base);
  if (result == 1) {
    item->status = kFileStatusCanceled;
    PostFileStatus(item->sourcePath.c_str(), item->outputPath.c_str(), kFileStatusCanceled);
    return 0;
  }
  int32_t status = item->status;
  PostFileStatus(item->sourcePath.c_str(), item->outputPath.c_str(), status);
  {
    LAutoLock guard(queueLock);
    if (IsFailedStatus(status)) {
      failedCount++;
      failedOutputs += item->outputFileCount;
    } else if (IsConvertedStatus(status)) {
      lastOutputPath = item->outputPath;
      convertedCount++;
      convertedOutputs += item->outputFileCount;
    }
  }
  if (StatusContinuesBatch(status)) return 1;
  int32_t none = 0;
  stopStatus.compare_exchange_strong(none, status);
  return 0;
}

int32_t QVConversionJob::ConvertItem(QVBatchConvertThread& worker, QVConversionJobItem& item) {
  TakeDiskFullMark();
  int32_t status = SourceGoneOr(ConvertFile(worker, item), item.sourcePath);
  // A failed write says why when the folder or its disk is the cause.
  if (status == kFileStatusSaveFailed && TakeDiskFullMark()) status = kFileStatusNoDiskSpace;
  if (status == kFileStatusSaveFailed && !item.outputFolder.empty()) {
    // A full disk still takes an empty file: a megabyte must fit too.
    const int32_t cause = ProbeFolderWrite(item.outputFolder, size_t(1) << 20);
    if (cause != 0) status = cause;
  }
  return status;
}

namespace {

// Asks the kernel to read a regular file's first pages in the background; anything else (a
// pipe, a device, a folder) is never opened here. A large file's start is enough: its decoder
// reads on from there, and the whole of it would crowd out what the running files need.
void ReadAhead(const std::string& path) {
  constexpr off_t kReadAheadBytes = off_t(8) << 20;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  posix_fadvise(fd, 0, std::min(info.st_size, kReadAheadBytes), POSIX_FADV_WILLNEED);
  close(fd);
}

}  // namespace

int QVConversionJob::ProcessItem(QVBatchConvertThread& worker, QVBatchWorkItem* base) {
  auto* item = static_cast<QVConversionJobItem*>(base);
  if (item->readAheadPath) ReadAhead(*item->readAheadPath);
  const bool alone = diskShort.load();
  if (alone) {
    std::unique_lock<std::shared_mutex> hold(writeLock);
    item->status = ConvertItem(worker, *item);
  } else {
    std::shared_lock<std::shared_mutex> hold(writeLock);
    item->status = ConvertItem(worker, *item);
  }
  // The workers' partial files fill a nearly full disk together, where each alone might fit: a
  // file whose write failed beside others is tried again once they are done, alone. When it
  // then fits, or the disk is full, space is short and the files after it go one at a time.
  if (!alone && (item->status == kFileStatusSaveFailed || item->status == kFileStatusNoDiskSpace) &&
      !worker.IsCancelled()) {
    std::unique_lock<std::shared_mutex> hold(writeLock);
    item->status = ConvertItem(worker, *item);
    if (IsConvertedStatus(item->status) || item->status == kFileStatusNoDiskSpace)
      diskShort.store(true);
  }
  worker.SetProgress(1.0);
  return 0;
}
