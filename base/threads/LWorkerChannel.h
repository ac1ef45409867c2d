// The worker child process: started with "-exe" and a task name, the program runs one
// registered task and reports to its parent as tagged binary messages on standard output; input
// from the parent on standard input (or its end) is the cancellation.
//
// Messages (one tag byte, numbers little-endian): 0x00 data of another kind, 0x01 data of kind 0
// (bytes follow without a length), 0x02 kind 1 without data, 0x10 progress (a double), 0x11 and
// 0x12 begin and end of indeterminate progress, 0x13 heartbeat, 0x80 message, 0x81..0x83 status
// lines 0..2; texts are a 16-bit length and at most 65535 bytes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/threads/LProgressHandler.h"

class LWorkerChannel : public LProgressHandler {
 public:
  // Unbuffers both streams: messages must leave at once, and reads must take no more than asked.
  LWorkerChannel(FILE* out, FILE* in);
  virtual ~LWorkerChannel() = default;

  // Sends a heartbeat at most once a second; true when the parent wrote or closed its end.
  bool IsCancelled() override;
  // Wait in slices of at most 300 ms, checking the parent between them.
  int Sleep(uint32_t ms) override;
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override;
  int WaitForMultiple(LSignalSet* set, uint32_t ms) override;
  void ShowMessage(const char* text) override;
  void SetStatusText(const char* text, int line) override;  // lines 0 to 2
  // At most one message per 250 ms; 1.0 or more always goes.
  void SetProgress(double fraction) override;
  void BeginIndeterminateProgress() override;
  void EndIndeterminateProgress() override;

  // Reads exactly length bytes from the parent; false when its input ends first.
  virtual bool ReadData(void* buffer, size_t length);
  virtual void WriteData(int kind, const void* bytes, size_t length);

  FILE* out;
  FILE* in;
  uint32_t lastHeartbeatMs = 0;  // 0: none sent yet
  uint32_t nextProgressMs = 0;

 private:
  void Send(const void* bytes, size_t length);
  void SendText(uint8_t tag, const char* text);
  // Waits up to ms for one of the descriptors or the parent: 0 a descriptor is ready, 1 the
  // parent, 2 time-out.
  int WaitSlice(const int* fds, uint64_t count, uint32_t ms);
  int WaitInSlices(const int* fds, uint64_t count, uint32_t ms);
};

class LWorkerTask {
 public:
  explicit LWorkerTask(const char* name) : name(name) {}
  virtual ~LWorkerTask() = default;
  // 0 done, 1 cancelled, 2 failed.
  virtual int Run(LWorkerChannel& channel) = 0;

  LWorkerTask* next = nullptr;
  const char* name;  // matched exactly
};

// Adds a task to the registry, which owns it from now on and deletes it when the process ends.
void RegisterWorkerTask(LWorkerTask* task);
// Runs the task of that name over standard output and input: 2 when there is none (nothing is
// written then). The caller ends the process with status 0 for a result of 0, else 1.
int RunWorkerTask(const char* name);
