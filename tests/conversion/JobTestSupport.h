// Running batch work the way the window does: the work on a thread of its own, the main loop
// delivering notifications 1001 and the workers' reports meanwhile.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/threads/LQueuedNotifyDataHandler.h"
#include "conversion/job/FileStatus.h"
#include "platform/LRunLoop.h"

namespace qvtest {

// Records every notification 1001 in arrival order.
class StatusLog : public LQueuedNotifyDataHandler {
 public:
  void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) override {
    if (code != kFileStatusNotifyCode || !bytes || length != sizeof(FileStatusRecord)) {
      malformed++;
      return;
    }
    FileStatusRecord record;
    std::memcpy(&record, bytes, sizeof record);
    records.push_back(record);
  }
  // The statuses of one source, in order.
  std::vector<int32_t> StatusesOf(const std::string& source) const {
    std::vector<int32_t> out;
    for (const auto& r : records)
      if (source == r.sourcePath) out.push_back(r.status);
    return out;
  }
  int32_t LastStatusOf(const std::string& source) const {
    auto s = StatusesOf(source);
    return s.empty() ? -1 : s.back();
  }
  std::vector<FileStatusRecord> records;
  int malformed = 0;
};

// Collects what the main thread receives from the workers' reports.
class RecordingProgress : public LDefaultProgressHandler {
 public:
  bool IsCancelled() override { return cancelled.load(); }
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override {
    // Cancellation must end the wait as a progress dialog's would.
    uint32_t waited = 0;
    for (;;) {
      if (cancelled.load()) return 1;
      if (signal.IsSet()) return 0;
      if (ms != kWaitInfinite && waited >= ms) return 2;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      waited += 2;
    }
  }
  int WaitForSignalInfinite(const LSignalObject& signal) override {
    return WaitForSignal(signal, kWaitInfinite);
  }
  void SetProgress(double fraction) override { values.push_back(fraction); }
  void SetStatusText(const char* text, int line) override {
    if (line == 0) texts.push_back(text ? text : "");
  }
  std::atomic<bool> cancelled{false};
  std::vector<double> values;  // main thread only
  std::vector<std::string> texts;
};

// Runs work on a thread while the main loop delivers notifications; then flushes the queue.
// Returns work's result.
inline int RunWithMainLoop(const std::function<int()>& work) {
  std::atomic<bool> done{false};
  int result = -1;
  std::thread t([&] {
    result = work();
    done = true;
  });
  while (!done.load()) {
    LRunLoop::RunUntil([](void* c) { return static_cast<std::atomic<bool>*>(c)->load(); }, &done,
                       50);
  }
  t.join();
  std::atomic<bool> flushed{false};
  LRunLoop::Post([&] { flushed = true; });
  LRunLoop::RunUntil([](void* c) { return static_cast<std::atomic<bool>*>(c)->load(); }, &flushed,
                     10000);
  return result;
}

}  // namespace qvtest
