// A command line that ends its run by itself (-Exit), handed to a running copy: it runs in a
// program of its own, as it would with no copy running, so that it takes only the options it
// was given and never takes over or closes the user's window. The launch that handed it over
// waits and ends with the run's status.
//
// After the record the running copy answers on the same connection with two host-order 32-bit
// numbers: the run's process id once it has started (the launch forwards its ending signals to
// it), then its exit status (128 + the signal that ended it).
#pragma once

#include <string>
#include <vector>

class LThread;

// The running copy's side, on the connection thread: starts program with the arguments (slot 0
// replaced by program) and the launch's standard input, output and error (streams, closed here;
// /dev/null for those missing), sends the answer and waits. A stop of the thread, or the launch
// going away, ends the run as SIGTERM does.
void RunHandedOverCommandLine(LThread* thread, int socketFd, const std::string& program,
                              const std::vector<std::string>& args,
                              const std::vector<int>& streams);

// The launch's side, once the record went with its streams: waits for the run, forwarding the
// ending signals it receives meanwhile, and gives the run's status; a copy that ends before
// the run did gives 1, said on standard error.
int WaitForHandedOverRun(int socketFd);
