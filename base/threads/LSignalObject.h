// Waitable one-bit events made of a pipe: set while at least one byte lies unread, so every
// waiter sees a set signal until its owner resets it. Waiting is poll(2) on the read end.
#pragma once

#include <cstdint>

struct pollfd;

// Time-outs are milliseconds; this one means no limit.
constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

class LSignalObject {
 public:
  // Starts unset. A pipe that cannot be created leaves both descriptors at -1: the object then
  // never reads as set, and waits on it fail.
  LSignalObject();
  ~LSignalObject();
  // Waits take the signal by reference: only the owner ever closes the descriptors.
  LSignalObject(const LSignalObject&) = delete;
  LSignalObject& operator=(const LSignalObject&) = delete;

  // Writes one byte; never blocks. A full pipe drops the byte and the object stays set.
  void Set();
  // Drains the pipe. Must not race with Set when the caller relies on the object being unset.
  void Reset();
  // Zero-time-out query; false when the query fails.
  bool IsSet() const;

  // The read end, for callers that wait on it together with their own descriptors (-1 if none).
  int ReadFd() const { return filedes[0]; }

  int filedes[2];  // read end, write end; non-blocking and close-on-exec
};

// Up to 256 signal objects waited on together.
class LSignalSet {
 public:
  static constexpr uint64_t kMaxMembers = 256;

  LSignalSet() = default;
  LSignalSet(const LSignalSet&) = delete;
  LSignalSet& operator=(const LSignalSet&) = delete;

  // Ignored when the set is full or the signal has no pipe.
  void Add(const LSignalObject& signal);
  // Adds the other set's members in order while there is room.
  void AddAll(const LSignalSet& other);
  // The number of members that are set (0 on time-out); -1 at once for an empty set, a negative
  // value on failure. A wait interrupted by a process signal resumes for the remaining time.
  int Wait(uint32_t ms) const;

  int members[kMaxMembers];
  uint64_t count = 0;
};

// poll(2) for read readiness that resumes after interruptions for the remaining time (no limit
// for kWaitInfinite). Returns the number of descriptors with events, 0 on time-out, -1 on
// failure (including a descriptor that is not open). Negative descriptors are ignored.
int PollReadable(struct pollfd* fds, uint64_t count, uint32_t ms);
