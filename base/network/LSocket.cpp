/*
 * Turns a "host[:port]" text into at most four IPv4 addresses and connects, sends and receives on
 * plain sockets. A dotted address is taken as it is; a name goes to the resolver, on the caller's
 * thread without a handler and otherwise on a helper thread that the caller watches in slices. The
 * transfer functions wrap the descriptor in a stream without TLS and leave the work to the shared
 * engine. The receive functions fold the engine's "closed by peer" into the public failure code.
 */
#include "base/network/LSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "base/network/LSocketStream.h"
#include "base/strings/LString.h"
#include "base/threads/LDetachedStart.h"
#include "base/threads/LProgressHandler.h"

namespace {

// Appends at out->count, so the caller must hand in a cleared structure, as ResolveHost does. A
// null list adds nothing, and a fifth address is dropped. The addresses stay in network byte
// order.
void StoreAddresses(LHostAddresses* out, const addrinfo* list) {
  for (const addrinfo* entry = list; entry && out->count < 4; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
    out->addresses[out->count++] =
        reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
  }
}

addrinfo IPv4StreamHints() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  return hints;
}

// A look-up on a thread of its own, shared by the waiter and that thread; the last of the two to
// let go frees it, so a waiter that gives up never blocks on the resolver. (Not getaddrinfo_a:
// the C library starts its threads out of sight of the sanitizers' thread bookkeeping.)
struct LAsyncLookup {
  char host[260] = {};
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  addrinfo* result = nullptr;
  std::atomic<int> owners{2};
};

// fetch_sub gives the count before the subtraction: the first owner sees 2 and leaves, the second
// sees 1 and frees. The acquire-release order makes the other owner's writes visible before the
// delete.
void ReleaseLookup(LAsyncLookup* lookup) {
  if (lookup->owners.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (lookup->result) freeaddrinfo(lookup->result);
  delete lookup;
}

void* RunLookup(void* argument) {
  auto* lookup = static_cast<LAsyncLookup*>(argument);
  const addrinfo hints = IPv4StreamHints();
  addrinfo* list = nullptr;
  if (getaddrinfo(lookup->host, nullptr, &hints, &list) != 0) list = nullptr;
  {
    // The list and the flag change under one lock, so a waiter that sees done also sees the final
    // result.
    std::lock_guard<std::mutex> guard(lookup->lock);
    lookup->result = list;
    lookup->done = true;
  }
  // Must come before the release, after which the look-up may already be freed.
  lookup->answered.notify_all();
  ReleaseLookup(lookup);
  return nullptr;
}

// 0 done (out filled when the name resolved), 1 cancelled.
int LookUpName(LProgressHandler* handler, LHostAddresses* out, const char* host) {
  // Without a handler nothing can cancel, so the blocking call can run right here.
  if (!handler) {
    const addrinfo hints = IPv4StreamHints();
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) == 0) {
      StoreAddresses(out, list);
      freeaddrinfo(list);
    }
    return 0;
  }
  auto* lookup = new (std::nothrow) LAsyncLookup;
  if (!lookup) return 0;
  // The thread needs its own copy: the caller's host buffer is on the stack and is gone once a
  // cancelled ResolveHost returns.
  CopyStringBounded(lookup->host, sizeof lookup->host, host);
  if (!CreateDetachedThread(RunLookup, lookup)) {
    delete lookup;  // no thread will answer
    return 0;
  }
  for (;;) {
    // Asked while the lock is not held, since each pass drops its guard. After a cancellation the
    // thread becomes the last owner and frees the late answer.
    if (handler->IsCancelled()) {
      ReleaseLookup(lookup);
      return 1;
    }
    std::unique_lock<std::mutex> guard(lookup->lock);
    // The predicate catches an answer that came before this wait began and ignores false wake-ups.
    lookup->answered.wait_for(guard, std::chrono::milliseconds(kNetworkWaitSliceMs),
                              [lookup] { return lookup->done; });
    if (!lookup->done) continue;
    StoreAddresses(out, lookup->result);
    // The release may destroy the mutex, so the guard has to let go of it first.
    guard.unlock();
    ReleaseLookup(lookup);
    return 0;
  }
}

LSocketStream PlainStream(int fd) {
  LSocketStream stream;
  stream.fd = fd;
  return stream;
}

}  // namespace

// "mail:25" gives host "mail" and 25, "mail" gives defaultPort, and "mail:70000" gives 0 because
// it is outside 1 to 65535.
uint16_t SplitHostPort(const char* text, char host[260], int defaultPort) {
  CopyStringBounded(host, 260, text);
  char* colon = strchr(host, ':');
  if (!colon) return uint16_t(defaultPort);
  *colon = 0;
  char* end = nullptr;
  const long port = strtol(colon + 1, &end, 10);
  return port > 0 && port <= 65535 ? uint16_t(port) : 0;
}

int ResolveHost(LProgressHandler* handler, LHostAddresses* out, const char* hostAndPort,
                int defaultPort) {
  *out = LHostAddresses();
  char host[260];
  out->port = SplitHostPort(hostAndPort, host, defaultPort);
  // Text such as ":80" leaves an empty host: the port is stored, count stays 0 and the resolver is
  // not asked.
  if (!host[0]) return 0;
  in_addr dotted{};
  if (inet_aton(host, &dotted)) {
    out->addresses[0] = dotted.s_addr;
    out->count = 1;
    return 0;
  }
  return LookUpName(handler, out, host);
}

void ResolveHost(LHostAddresses* out, const char* hostAndPort, int defaultPort) {
  ResolveHost(nullptr, out, hostAndPort, defaultPort);
}

bool IsNetworkReady() { return true; }
bool StartNetwork() { return true; }
bool StopNetwork() { return true; }

int ConnectSocket(LProgressHandler* handler, int* fd, sockaddr_in address, int timeoutMs) {
  return ConnectStreamSocket(handler, fd, address, timeoutMs, true);
}

int ConnectToHost(LProgressHandler* handler, int* fd, const LHostAddresses* host, int timeoutMs) {
  if (!host) return kNetFailed;
  for (size_t i = 0; i < host->count && i < 4; ++i) {
    const int result = ConnectSocket(handler, fd, HostSocketAddress(*host, i), timeoutMs);
    // Only a plain failure moves on to the next address. With three silent addresses and a
    // time-out of 5000 the call can take about 15 seconds.
    if (result != kNetFailed) return result;
  }
  return kNetFailed;
}

int SendAll(LProgressHandler* handler, int* fd, const void* data, size_t length, int timeoutMs) {
  if (!fd) return kNetFailed;
  LSocketStream stream = PlainStream(*fd);
  return StreamSendAll(handler, stream, data, length, timeoutMs);
}

int WaitReadable(LProgressHandler* handler, int* fd, int timeoutMs) {
  if (handler && handler->IsCancelled()) return kNetCancelled;
  if (!fd) return kNetFailed;
  return WaitSocketEvents(handler, *fd, POLLIN, timeoutMs);
}

int ReceiveSome(LProgressHandler* handler, int fd, char* buffer, size_t size, size_t* received,
                int timeoutMs) {
  LSocketStream stream = PlainStream(fd);
  return PublicNetResult(StreamReceiveSome(handler, stream, buffer, size, received, timeoutMs));
}

int ReceiveExact(LProgressHandler* handler, int fd, char* buffer, int size, size_t* received,
                 int timeoutMs) {
  *received = 0;
  // Tested before the cast, which would turn -1 into a huge size.
  if (size < 0) return kNetFailed;
  LSocketStream stream = PlainStream(fd);
  return PublicNetResult(
      StreamReceiveExact(handler, stream, buffer, size_t(size), received, timeoutMs));
}

int ReceiveUntil(LProgressHandler* handler, int fd, char* buffer, int size, size_t* received,
                 const char* stopChars, int timeoutMs) {
  *received = 0;
  if (size < 0) return kNetFailed;
  LSocketStream stream = PlainStream(fd);
  return PublicNetResult(
      StreamReceiveUntil(handler, stream, buffer, size_t(size), received, stopChars, timeoutMs));
}

int ReceiveExactCancelled(LProgressHandler* handler, int fd, char* buffer, int size,
                          size_t* received, int timeoutMs) {
  return ReceiveExact(handler, fd, buffer, size, received, timeoutMs) == kNetCancelled ? 1 : 0;
}
