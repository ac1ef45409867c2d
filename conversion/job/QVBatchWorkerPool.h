// A queue of work items run by one worker thread per processor. The owner (a subclass, or an
// object given at construction) does the work of each item and hears of every item that starts,
// finishes or is dropped when the workers stop; one stop answer ends the whole run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "base/threads/LLockObject.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LSignalObject.h"
#include "base/threads/LThread.h"
#include "base/threads/LThreadNotifyInterface.h"

// One queued unit of work. The pool deletes items through this base.
struct QVBatchWorkItem {
  virtual ~QVBatchWorkItem() = default;

  QVBatchWorkItem* next = nullptr;
  int32_t sequence = 0;  // the position in which the item was queued (0, 1, 2, ...)
};

class QVBatchWorkerPool;

// One worker. Its reports (status texts, progress) reach the pool's caller on the main thread;
// the progress it reports is turned into the figure of the whole batch.
class QVBatchConvertThread : public LThreadNotifyInterface {
 public:
  QVBatchConvertThread() = default;
  ~QVBatchConvertThread() override;

  void Run() override;
  // fraction of the item in hand; reports the whole batch's figure when its whole percent
  // changes.
  void SetProgress(double fraction) override;
  // 1 when the worker was stopped before the work began (the item is then not touched), else
  // what the owner's ProcessItem answers.
  int ProcessItem(QVBatchWorkItem* item);

  // While the worker runs on the caller's own thread (no thread could be made), its waits and
  // cancellation are the caller's: a cancel then reaches the work in hand, and the caller's
  // waits keep its loop turning.
  bool IsCancelled() override;
  int Sleep(uint32_t ms) override;
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override;
  int WaitForMultiple(LSignalSet* set, uint32_t ms) override;

  QVBatchWorkerPool* pool = nullptr;
  LLockObject* queueLock = nullptr;
  LSignalObject* finishedSignal = nullptr;
  std::atomic<bool> finished{false};
  std::atomic<bool>* stopFlag = nullptr;
  std::atomic<double> currentProgress{0.0};  // of the item in hand, 0..1
  QVBatchWorkerPool* owner = nullptr;
  LProgressHandler* caller = nullptr;  // the caller's handler while running on its thread
};

// Starts one worker's thread at a priority; true when a thread was made (LThread::Start).
using QVWorkerStarter = std::function<bool(LThread& worker, int priority)>;

class QVBatchWorkerPool {
 public:
  // threadCount = the configured processors, capped by maxThreads unless it is 0 (at least 1).
  // A null owner makes the pool its own owner.
  explicit QVBatchWorkerPool(uint32_t maxThreads, QVBatchWorkerPool* owner = nullptr);
  // Stops and joins the workers, then deletes what is still queued.
  virtual ~QVBatchWorkerPool();
  QVBatchWorkerPool(const QVBatchWorkerPool&) = delete;
  QVBatchWorkerPool& operator=(const QVBatchWorkerPool&) = delete;

  // Callbacks, called on the workers (the owner's are used).
  virtual void OnItemStarted(int32_t sequence, QVBatchWorkItem* item);
  // For each item still queued when the workers stop; queue is the rest of the list after it.
  virtual void OnItemDropped(int32_t sequence, QVBatchWorkItem* item, QVBatchWorkItem* queue);
  // 0 stop all workers, 2 run the same item again, anything else continue. Base answers 1.
  virtual int OnItemFinished(int32_t sequence, int result, QVBatchWorkItem* item);
  // The work of one item on a worker, which is the item's progress handler. 0 done, 1 the
  // worker was cancelled before the work began. Base does nothing and answers 0.
  virtual int ProcessItem(QVBatchConvertThread& worker, QVBatchWorkItem* item);

  // Appends at the tail (takes ownership): before the run, or while an open run lasts (a
  // worker takes it at once; once the workers have stopped it is dropped as they drop the
  // rest). ClearQueue deletes every queued item.
  void Append(QVBatchWorkItem* item);
  void ClearQueue();
  uint32_t GetQueuedCount();

  // Starts the workers on what is queued and what is appended until RunAndWait: a worker that
  // finds the queue empty waits for the next item, so the work begins while the caller is
  // still deciding the rest. expectedItems (at most what will be appended) sizes the progress
  // figure until then. When no thread could be made, the items wait for RunAndWait.
  void OpenRun(LProgressHandler* progress, uint32_t expectedItems);

  // Runs the queued items on the workers and waits (after OpenRun, takes no more items and
  // waits): 0 all done, 1 progress was cancelled, 2 a callback answered stop (or waiting
  // failed). The workers' reports reach progress on the main thread while the run lasts. The
  // items run on the workers whose threads could be made; when none could, on the calling
  // thread, through one worker whose waits are progress's.
  int RunAndWait(LProgressHandler* progress);

  uint32_t GetThreadCount() const { return threadCount; }

  QVBatchWorkItem* queue = nullptr;
  QVBatchWorkItem* queueTail = nullptr;
  uint32_t threadCount = 0;
  uint32_t totalItems = 0;                  // under queueLock while the run is open
  uint32_t appendedItems = 0;               // under queueLock: since the run opened
  bool queueOpen = false;                   // under queueLock: workers wait for more items
  uint32_t startedWorkers = 0;              // of the open run
  bool runOpened = false;                   // OpenRun was called, RunAndWait not yet
  LSignalObject queueSignal;                // set when an item comes or the queue closes
  uint32_t doneItems = 0;                   // under queueLock
  QVBatchConvertThread* workers = nullptr;  // threadCount of them, owned
  LLockObject queueLock;                    // also guards the owner's counters and lists
  LSignalObject finishedSignal;
  QVBatchWorkerPool* owner;
  std::atomic<bool> stopFlag{false};
  uint64_t lastReportedPercent = 0;  // under progressLock
  LLockObject progressLock;          // serialises the workers' overall-progress reports
  // How the run starts each worker's thread; a test gives one that fails.
  QVWorkerStarter workerStarter = [](LThread& worker, int priority) { return worker.Start(priority); };

 private:
  friend class QVBatchConvertThread;
  // The number of workers whose threads were made; the others count as finished.
  uint32_t StartWorkers(uint32_t expectedItems);
  void StopWorkers();
  // The next item for worker, or null when none will come (the queue is closed, or the worker
  // must stop); waits while the queue is open and empty.
  QVBatchWorkItem* TakeItem(QVBatchConvertThread& worker);
  // Under queueLock: the owner hears of every item still queued, which is deleted.
  void DropQueue();
  void AttachDisplay(LProgressHandler* progress);
};
