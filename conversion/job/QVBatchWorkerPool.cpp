#include "conversion/job/QVBatchWorkerPool.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProcessorCount.h"
#include "base/threads/LQueuedNotifyDataHandler.h"
#include "base/threads/LThread.h"

// ---- Worker

QVBatchConvertThread::~QVBatchConvertThread() {
  // Run uses this object's members: the thread must end before they go.
  StopAndWait();
}

int QVBatchConvertThread::ProcessItem(QVBatchWorkItem* item) {
  if (IsCancelled()) return 1;
  return owner->ProcessItem(*this, item);
}

bool QVBatchConvertThread::IsCancelled() {
  return LThreadNotifyInterface::IsCancelled() || (caller && caller->IsCancelled());
}

int QVBatchConvertThread::Sleep(uint32_t ms) {
  return caller ? caller->Sleep(ms) : LThreadNotifyInterface::Sleep(ms);
}

int QVBatchConvertThread::WaitForSignal(const LSignalObject& signal, uint32_t ms) {
  return caller ? caller->WaitForSignal(signal, ms) : LThreadNotifyInterface::WaitForSignal(signal, ms);
}

int QVBatchConvertThread::WaitForMultiple(LSignalSet* set, uint32_t ms) {
  return caller ? caller->WaitForMultiple(set, ms) : LThreadNotifyInterface::WaitForMultiple(set, ms);
}

void QVBatchConvertThread::Run() {
  queueLock->Lock();
  const uint32_t total = pool->totalItems;
  queueLock->Unlock();
  // With a worker busy on every core, each picture's bands stay with its worker; a batch of
  // fewer files than workers leaves cores free for them.
  const bool everyCore =
      pool->threadCount >= uint32_t(LUsableProcessorCount()) && total >= pool->threadCount;
  const LParallelBands::KeepOnThisThread bands(everyCore);
  // Each wake of the main thread then takes a worker's core: it takes their reports a batch at
  // a time. A worker with a core to spare reports at once.
  const LPacedNotifications paced(everyCore);
  while (!stopFlag->load() && !IsCancelled()) {
    QVBatchWorkItem* item = pool->TakeItem(*this);
    if (!item) break;

    int answer;
    do {
      owner->OnItemStarted(item->sequence, item);
      int result = ProcessItem(item);
      answer = owner->OnItemFinished(item->sequence, result, item);
    } while (answer == 2);
    delete item;
    // Together, so that no progress figure counts the finished item twice.
    queueLock->Lock();
    pool->doneItems++;
    currentProgress.store(0.0);
    queueLock->Unlock();
    if (answer == 0) {
      stopFlag->store(true);
      // The workers waiting for items of an open queue take none now.
      pool->queueSignal.Set();
    }
  }

  // Whatever is left is never run: its owner hears of every item so no row stays "Scheduled".
  queueLock->Lock();
  pool->DropQueue();
  queueLock->Unlock();

  finished.store(true);
  finishedSignal->Set();
}

void QVBatchConvertThread::SetProgress(double fraction) {
  currentProgress.store(fraction);
  QVBatchWorkerPool* p = pool;
  if (!p) return;
  // Figured, decided and posted under one lock: a figure another worker made a moment earlier
  // would otherwise be decided or arrive after a newer one, and show the bar going back, or the
  // same percent twice. Decided in the whole percent the report carries.
  LAutoLock reporting(p->progressLock);
  p->queueLock.Lock();
  if (p->totalItems == 0) {
    p->queueLock.Unlock();
    return;
  }
  double sum = 0.0;
  for (uint32_t i = 0; i < p->threadCount; ++i) sum += p->workers[i].currentProgress.load();
  const double overall = (double(p->doneItems) + sum) / double(p->totalItems);
  p->queueLock.Unlock();
  const uint64_t percent = ProgressPercent(overall);
  if (percent == p->lastReportedPercent) return;
  p->lastReportedPercent = percent;
  SetProgressPercent(percent);
}

// ---- Pool

QVBatchWorkerPool::QVBatchWorkerPool(uint32_t maxThreads, QVBatchWorkerPool* ownerPool)
    : owner(ownerPool ? ownerPool : this) {
  threadCount = uint32_t(LUsableProcessorCount());
  if (maxThreads != 0 && maxThreads < threadCount) threadCount = maxThreads;
  workers = new QVBatchConvertThread[threadCount];
}

QVBatchWorkerPool::~QVBatchWorkerPool() {
  StopWorkers();
  delete[] workers;
  ClearQueue();
}

void QVBatchWorkerPool::OnItemStarted(int32_t, QVBatchWorkItem*) {}

void QVBatchWorkerPool::OnItemDropped(int32_t, QVBatchWorkItem*, QVBatchWorkItem*) {}

int QVBatchWorkerPool::OnItemFinished(int32_t, int, QVBatchWorkItem*) { return 1; }

int QVBatchWorkerPool::ProcessItem(QVBatchConvertThread&, QVBatchWorkItem*) { return 0; }

void QVBatchWorkerPool::Append(QVBatchWorkItem* item) {
  if (!item) return;
  LAutoLock guard(queueLock);
  item->next = nullptr;
  if (runOpened) ++appendedItems;
  if (queueTail)
    queueTail->next = item;
  else
    queue = item;
  queueTail = item;
  if (!queueOpen) return;
  // The workers stopped: it goes the way of the items they left.
  if (stopFlag.load()) DropQueue();
  queueSignal.Set();
}

QVBatchWorkItem* QVBatchWorkerPool::TakeItem(QVBatchConvertThread& worker) {
  for (;;) {
    {
      LAutoLock guard(queueLock);
      if (QVBatchWorkItem* item = queue) {
        queue = item->next;
        if (!queue) queueTail = nullptr;
        item->next = nullptr;
        return item;
      }
      if (!queueOpen) return nullptr;
      // Reset under the lock: an item appended after it sets the signal again.
      queueSignal.Reset();
    }
    if (stopFlag.load() || worker.IsCancelled()) return nullptr;
    if (worker.WaitForSignal(queueSignal, kWaitInfinite) != 0) return nullptr;
  }
}

void QVBatchWorkerPool::DropQueue() {
  QVBatchWorkItem* rest = queue;
  queue = nullptr;
  queueTail = nullptr;
  while (rest) {
    QVBatchWorkItem* item = rest;
    rest = rest->next;
    item->next = nullptr;
    owner->OnItemDropped(item->sequence, item, rest);
    delete item;
  }
}

void QVBatchWorkerPool::ClearQueue() {
  LAutoLock guard(queueLock);
  while (queue) {
    QVBatchWorkItem* item = queue;
    queue = item->next;
    delete item;
  }
  queueTail = nullptr;
}

uint32_t QVBatchWorkerPool::GetQueuedCount() {
  LAutoLock guard(queueLock);
  uint32_t count = 0;
  for (QVBatchWorkItem* item = queue; item; item = item->next) ++count;
  return count;
}

uint32_t QVBatchWorkerPool::StartWorkers(uint32_t expectedItems) {
  queueLock.Lock();
  totalItems = expectedItems;
  doneItems = 0;
  queueLock.Unlock();
  int priority = GetThreadPriority(pthread_self());
  for (uint32_t i = 0; i < threadCount; ++i) {
    QVBatchConvertThread& w = workers[i];
    w.pool = this;
    w.queueLock = &queueLock;
    w.finishedSignal = &finishedSignal;
    w.stopFlag = &stopFlag;
    w.finished.store(false);
    w.currentProgress.store(0.0);
    w.owner = owner;
  }
  // Every worker is set up before the first starts: a fast worker reads its siblings' progress.
  uint32_t started = 0;
  for (uint32_t i = 0; i < threadCount; ++i) {
    if (workerStarter(workers[i], priority)) {
      ++started;
    } else {
      // Never run, so never waited for; the queue goes to the others.
      workers[i].finished.store(true);
    }
  }
  return started;
}

void QVBatchWorkerPool::StopWorkers() {
  for (uint32_t i = 0; i < threadCount; ++i) workers[i].RequestStop();
  for (uint32_t i = 0; i < threadCount; ++i) {
    QVBatchConvertThread& w = workers[i];
    w.StopAndWait();
    // Reports still queued for the caller's handler would reach it after the run. Detached
    // first: a report being delivered on the main thread reads the display.
    w.DestroyNotify();
    w.display = &w.idleDisplay;
  }
}

void QVBatchWorkerPool::AttachDisplay(LProgressHandler* progress) {
  for (uint32_t i = 0; i < threadCount; ++i) workers[i].display = progress;
  lastReportedPercent = 0;
}

void QVBatchWorkerPool::OpenRun(LProgressHandler* progress, uint32_t expectedItems) {
  if (runOpened || !progress) return;
  const uint32_t queued = GetQueuedCount();
  {
    LAutoLock guard(queueLock);
    queueOpen = true;
    runOpened = true;
    appendedItems = queued;
  }
  AttachDisplay(progress);
  startedWorkers = StartWorkers(std::max(expectedItems, queued));
  if (startedWorkers > 0) return;
  // No worker to take them: the items wait in the queue for RunAndWait.
  LAutoLock guard(queueLock);
  queueOpen = false;
}

int QVBatchWorkerPool::RunAndWait(LProgressHandler* progress) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  uint32_t started = 0;
  if (runOpened) {
    LAutoLock guard(queueLock);
    runOpened = false;
    queueOpen = false;
    totalItems = appendedItems;
    started = startedWorkers;
    // The workers waiting for more see the queue closed.
    queueSignal.Set();
  } else {
    AttachDisplay(progress);
    started = StartWorkers(GetQueuedCount());
  }
  if (started == 0 && threadCount > 0) {
    // No thread could be made: the first worker takes every item here, on the caller's thread,
    // rather than the batch waiting for workers that do not exist.
    QVBatchConvertThread& inHand = workers[0];
    inHand.finished.store(false);
    inHand.caller = progress;
    inHand.Run();
    inHand.caller = nullptr;
  }

  int result = 0;
  for (;;) {
    if (progress->IsCancelled()) {
      result = 1;
      break;
    }
    finishedSignal.Reset();
    bool allFinished = true;
    for (uint32_t i = 0; i < threadCount; ++i)
      if (!workers[i].finished.load()) allFinished = false;
    if (threadCount == 0 || allFinished) break;
    int waited = progress->WaitForSignalInfinite(finishedSignal);
    if (waited != 0) {
      result = waited;
      break;
    }
  }

  StopWorkers();
  {
    // What the workers left behind when they ended early (items appended as they stopped).
    LAutoLock guard(queueLock);
    DropQueue();
  }
  // The workers' last reports may still have been queued, and stopping them drops those: a run
  // that did every item ends at 100 % itself.
  if (totalItems > 0 && doneItems == totalItems) progress->SetProgress(1.0);
  if (progress->IsCancelled()) return 1;
  if (stopFlag.load()) return 2;
  return result;
}
