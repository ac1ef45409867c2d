// The single instance: a second launch hands its command line to the running one over the
// private pipe and ends; the running one receives each record on a connection thread and hands
// it to the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/system/LPipeListener.h"

constexpr const char* kSingleInstancePipeName = "Quorvanta";
// The launcher tries the hand-over and starts the program proper (beside it) with the outcome in
// this variable: "none" or "failed".
constexpr const char* kHandOverOutcomeVariable = "QV_HANDOVER_OUTCOME";
// Set by a running copy for a handed-over run it starts: the copy's process id.
constexpr const char* kHandedOverRunParentVariable = "QV_HANDED_OVER_RUN_PARENT";
constexpr const char* kProgramBinaryName = "quorvanta-main";

enum class LHandOverResult {
  kNoInstance,  // nobody listens (or a stale socket): this launch becomes the instance
  kDelivered,   // the running instance took the whole record: this launch ends
  kFailed,      // somebody listened but the record did not go through
};

// The arguments as the running copy must see them: every relative path made absolute in this
// process's folder. False, with the reason, when the folder is unknown.
bool PrepareHandOverArguments(std::vector<std::string>* args, std::string* problem);
// Connects to the pipe of the name and sends the arguments, prepared as above, as one message;
// arguments that cannot be prepared are not sent (kFailed, and the reason on standard error).
// With runStatus, a line that ends its run by itself goes with this launch's standard streams
// and is run apart from the running copy's window; delivered, *runStatus is the run's status.
LHandOverResult SendCommandLineToRunningInstance(const std::vector<std::string>& args,
                                                 const char* name = kSingleInstancePipeName,
                                                 int* runStatus = nullptr);
// Sends all bytes on a non-blocking socket, waiting up to 200 ms at a time while it is full; a
// budget of 5000 costs 2 per wait that times out, so a peer that stops reading is given up after
// about 50 seconds. True when every byte went.
bool SendAllBytes(int socketFd, const void* bytes, size_t size);

// Where received command lines go, on the main thread. The owner installs it; it stays in place
// for records still queued when their listener has gone.
using LReceivedCommandLineHandler = void (*)(const std::vector<std::string>& args);
void SetReceivedCommandLineHandler(LReceivedCommandLineHandler handler);

class LMainWindowPipeListener final : public LPipeListener {
 public:
  LMainWindowPipeListener() = default;
  ~LMainWindowPipeListener() override;

  // (Re)starts listening on the pipe of the name; false when there is no safe place for it.
  bool StartListening(const char* name = kSingleInstancePipeName);
  // Stops the connection threads and the listener and waits for all of them.
  void Shutdown();
  void OnConnection(int* socketFd) override;
  // Connections whose threads are still reading or yet to see their peer go.
  uint64_t OpenConnections();

  // A connection whose record has not completed within this time is dropped.
  int receiveTimeoutMs = 30000;
  // Connections received at once; a further one is closed unread.
  int maxConnections = 16;
  // The program that runs a received line that ends its run by itself (LHandedOverRun.h);
  // empty: such a line is dropped.
  std::string scriptedRunProgram;

 private:
  LDetachedThreadOwner connections;
};
