// Running external programs. A command is an argument vector (argv[0] a path, or a name looked up
// on PATH; null-terminated), started with posix_spawn: no shell ever reads it, so paths and names
// in the arguments are passed through as they are.
#pragma once

#include <cstdint>

class LProgressHandler;

// How a child's standard stream is connected.
enum class LSpawnStream {
  kInherit,  // the program's own
  kNull,     // /dev/null
  kPipe,     // a pipe whose other end the caller receives (close-on-exec on the caller's side)
  kFile,     // standard output only: the file at outputPath, created 0644 or emptied
  kOutput,   // standard error only: wherever standard output goes
};

struct LSpawnRequest {
  const char* const* argv = nullptr;
  LSpawnStream input = LSpawnStream::kNull;
  LSpawnStream output = LSpawnStream::kInherit;
  LSpawnStream errors = LSpawnStream::kInherit;
  const char* workingFolder = nullptr;  // null: the program's current folder
  const char* outputPath = nullptr;     // for LSpawnStream::kFile
  int channel = -1;  // a descriptor of the caller's that the child gets as its descriptor 3 (not 3)
  // Results: the child's id and the caller's pipe ends (-1 when none).
  int pid = -1;
  int inputFd = -1;   // write end to the child's standard input
  int outputFd = -1;  // read end of the child's standard output
  int errorsFd = -1;  // read end of the child's standard error
};

// Starts the child; false (nothing left open) when a pipe, the spawn or the program fails. The
// child starts with default signal handling and an empty signal mask.
bool SpawnProcess(LSpawnRequest& request);
// Reaps the child, waiting without limit; *exitCode gets its exit status, or -1 when it did not
// exit normally. False when it cannot be reaped.
bool WaitForProcess(int pid, int* exitCode);

// A close-on-exec descriptor that becomes readable when the process ends (reaped or not); -1
// where the kernel offers none.
int OpenProcessFd(int pid);
// Whether the process has ended, without reaping it: through its descriptor when there is one,
// else by asking (a child that has ended counts even before it is reaped).
bool HasProcessEnded(int pid, int processFd);

// Starts argv with pipes to its standard output and standard input: a slot holding a negative
// value asks for that end and receives it; a slot holding a non-negative value means the caller
// does not want it (the child then gets /dev/null there). *pid gets the child's id, -1 on failure.
// The caller closes its ends and reaps the child (WaitForProcess).
bool SpawnShellCommand(int* pid, int* outputFd, int* inputFd, const char* const* argv);

struct LShellCommandOutput {
  int outputFd;
  int pid;
};
struct LShellCommandPipes {
  int outputFd;
  int inputFd;
  int pid;
};
bool SpawnShellCommandReadOutput(LShellCommandOutput* record, const char* const* argv);
bool SpawnShellCommandWithPipes(LShellCommandPipes* record, const char* const* argv);

// Runs argv to its end on a runner thread and waits at most waitMs through the handler (null: one
// that nobody watches). 0 done (*exitCode gets the exit status, -1 when it did not exit
// normally), 1 cancelled, 2 failed or timed out. With waitMs 0 it does not wait: 0 once started.
// A command that is not waited for keeps running and is reaped when it ends. The child's standard
// input is /dev/null; its output goes where the program's goes.
int RunShellCommandWithTimeout(LProgressHandler* handler, const char* const* argv, uint32_t waitMs,
                               int* exitCode);
