// Host resolution and operations on plain TCP sockets (IPv4 only). Every wait is cut into
// slices of at most 200 ms between which the progress handler is asked whether to stop, so a
// cancellation ends any wait within about 200 ms.
//
// Results: 0 done, 1 cancelled, 2 failed, timed out or closed by the peer. A null handler never
// cancels.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

class LProgressHandler;

// The slice between two cancellation checks of every network wait.
constexpr int kNetworkWaitSliceMs = 200;

struct LHostAddresses {
  uint16_t port = 0;           // host byte order
  size_t count = 0;            // valid addresses, 0 to 4
  uint32_t addresses[4] = {};  // network byte order
};

// Copies text into host (at most 259 characters). With a ':' the host is cut there and the
// number after it is returned (0 when it is no port number); otherwise defaultPort.
uint16_t SplitHostPort(const char* text, char host[260], int defaultPort);

// A dotted IPv4 address gives itself without a look-up; a name gives its first four IPv4
// addresses; count 0 when the look-up fails. The handler form can be cancelled while the
// resolver waits and returns 0 done (also with no address), 1 cancelled.
void ResolveHost(LHostAddresses* out, const char* hostAndPort, int defaultPort);
int ResolveHost(LProgressHandler* handler, LHostAddresses* out, const char* hostAndPort,
                int defaultPort);

// The platform needs no network start-up: these succeed and do nothing.
bool IsNetworkReady();
bool StartNetwork();
bool StopNetwork();

// Connects a new non-blocking, close-on-exec socket in *fd (closing one already there). On
// failure or cancellation the socket is closed and *fd is -1.
int ConnectSocket(LProgressHandler* handler, int* fd, sockaddr_in address, int timeoutMs);
// Tries every address in order with the full time-out; the first result that is not 2 wins.
int ConnectToHost(LProgressHandler* handler, int* fd, const LHostAddresses* host, int timeoutMs);

// Sends every byte. The time-out counts only time in which nothing could be sent.
int SendAll(LProgressHandler* handler, int* fd, const void* data, size_t length, int timeoutMs);
// 0 once the socket is readable, closed or in error; 2 on time-out or without a socket.
int WaitReadable(LProgressHandler* handler, int* fd, int timeoutMs);
// One receive of 1 to size bytes after waiting for data; size 0 gives 0 at once.
int ReceiveSome(LProgressHandler* handler, int fd, char* buffer, size_t size, size_t* received,
                int timeoutMs);
// Receives exactly size bytes; on failure *received holds the bytes that did arrive.
int ReceiveExact(LProgressHandler* handler, int fd, char* buffer, int size, size_t* received,
                 int timeoutMs);
// Receives the bytes available up to and including the first non-zero byte found in stopChars
// (at most size); bytes after it stay unread.
int ReceiveUntil(LProgressHandler* handler, int fd, char* buffer, int size, size_t* received,
                 const char* stopChars, int timeoutMs);
// As ReceiveExact, but only a cancellation counts (1); a failure or a closed peer gives 0 and
// *received tells how much arrived.
int ReceiveExactCancelled(LProgressHandler* handler, int fd, char* buffer, int size,
                          size_t* received, int timeoutMs);
