// Work on outside input done in a forked copy of this process, where it can be bounded and
// stopped: a library that loops or grows without end takes the child down, never the program.
// The child dies with the thread that started it, carries CPU-time and address-space limits of
// its own, and keeps no descriptor but its channel to the parent (and standard error).
#pragma once

#include <sys/types.h>

#include <cstdint>

class LProgressHandler;

struct LChildLimits {
  // Wall-clock bound of the parent's reads; the child is stopped when it passes.
  uint32_t waitMs = 20000;
  // Processor time the child may use, in whole seconds (0: none); past it the kernel ends it.
  uint32_t cpuSeconds = 0;
  // Address space the child may map beyond what it inherits (0: none). Sanitizer builds reserve
  // terabytes of shadow up front, so there only the processor time bounds the child.
  uint64_t memoryBytes = 0;
  // How long the child and the processes it started may all sit asleep, using no processor time,
  // while the parent waits for them (0: no bound): work that waits on nothing the parent sends is
  // stuck (a library waiting on a lock it holds itself), and is killed then rather than at waitMs.
  uint32_t idleMs = 0;
};

// The first steps of a bounded child, forked or started as a program: it dies with the thread
// that started it (false when the parent, given as its id, is gone already), takes default
// signal handling, keeps the channel as descriptor 3 with standard error (its input and output
// go to /dev/null, every other descriptor is closed) and takes the limits. addressSpace is a
// whole limit (BoundedChildAddressSpace), 0 for none; a child of a bounded child keeps within its
// parent's, whatever it asks.
bool EnterBoundedChild(pid_t parent, int channel, uint32_t cpuSeconds, uint64_t addressSpace);
// In a bounded child that does several pieces of work: gives the piece starting now cpuSeconds of
// processor time beyond what the process has used so far (to the nearest second), never
// past the limit it started with; past it the kernel ends the process. 0 lifts the bound back
// to that starting limit.
void BoundNextChildWork(uint32_t cpuSeconds);
// The same for memory: the piece starting now may map memoryBytes beyond what the process maps
// now, never past the limit it started with (0 lifts the bound back to that limit). Nothing where
// the process has no address-space limit (sanitizer builds).
void BoundNextChildMemory(uint64_t memoryBytes);
// The address-space limit that lets this process map memoryBytes more; 0 (none) for 0, and in
// sanitizer builds.
uint64_t BoundedChildAddressSpace(uint64_t memoryBytes);

// How a child ended.
enum class LChildEnd {
  kFinished,   // the work ran to its end and the child exited with 0
  kFailed,     // it exited with another status
  kOverTime,   // the kernel ended it at its processor-time limit
  kCrashed,    // another signal ended it (an allocation refused at the memory limit aborts)
  kLate,       // the parent's wait passed waitMs and the child was killed
  kCancelled,  // the progress handler was cancelled and the child was killed
  kStuck,      // it sat asleep for idleMs while the parent waited, and was killed
};

class LBoundedChild {
 public:
  // The work done in the child on its channel's write end; what it returns is the exit status.
  using Work = int (*)(int channel, void* context);

  LBoundedChild() = default;
  LBoundedChild(const LBoundedChild&) = delete;
  LBoundedChild& operator=(const LBoundedChild&) = delete;
  // A child still running is killed and reaped.
  ~LBoundedChild();

  // Forks; the child runs work(channel, context) and exits. Only memory the parent had before
  // the fork is shared: work must take no lock that another of the parent's threads may hold.
  // False (nothing left running) when no child could be started.
  bool Start(const LChildLimits& limits, Work work, void* context);
  // Starts the program at path instead (no copy of this process is made), with arguments this
  // process's id, limits.cpuSeconds and limits.memoryBytes: it calls EnterBoundedChild itself.
  bool StartProgram(const LChildLimits& limits, const char* path);
  // Reads count bytes the child sends: 0 read, 1 cancelled, 2 the child ended before sending
  // them (or was killed as stuck: Finish then says kStuck), 3 the wait passed its bound.
  int Read(void* bytes, uint64_t count, LProgressHandler* progress);
  // Copies count bytes at address in the child's memory (what it drew, say) straight into
  // bytes: 0 copied, 2 not (the system may forbid reading another process's memory).
  int ReadMemory(void* bytes, uint64_t address, uint64_t count);
  // Starts the wall-clock bound of the reads afresh, for the next piece of a child's work.
  void RestartWait(uint32_t waitMs);
  // Sends bytes to the child on its channel, which goes both ways; false when they cannot go.
  bool Write(const void* bytes, uint64_t count);
  // Waits for the child to end by the deadline (killing it then, or at once when kill is set)
  // and reaps it.
  LChildEnd Finish(bool kill = false);

  pid_t GetPid() const { return pid; }
  // Whether the child has been started and has not ended yet (it is not reaped here).
  bool IsRunning() const;

 private:
  // Whether the child and its descendants have sat asleep for idleMs while a read waited; it is
  // killed then.
  bool CheckStuck();

  pid_t pid = -1;
  int channel = -1;
  int64_t deadlineMs = 0;  // on the monotonic clock
  uint32_t idleMs = 0;
  // The processor time of the child's processes when last seen, and when they last ran.
  uint64_t lastTicks = 0;
  int64_t activeMs = 0;
  bool late = false;
  bool stuck = false;
  bool cancelled = false;
};
