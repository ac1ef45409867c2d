/*
 * Moves bytes over a non-blocking socket, with or without a TLS session, and makes the connections
 * it works on. Transfer is the core: it tries the operation first, and only when that would block
 * does it wait in WaitSocketEvents and try again. The send, receive and handshake functions differ
 * in how they set deadlines and repeat Transfer. Deadlines are points on the monotonic clock, so
 * waiting in slices does not stretch them. Cancellation is seen between attempts and slices, not
 * inside a system call.
 */
#include "base/network/LSocketStream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "base/network/LSocket.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LSignalObject.h"

namespace {

constexpr uint64_t kNoDeadline = UINT64_MAX;

bool Cancelled(LProgressHandler* handler) { return handler && handler->IsCancelled(); }

// Zero or a negative time-out gives a deadline of now, which still allows one attempt or poll.
uint64_t DeadlineAfter(int timeoutMs) {
  return MonotonicMilliseconds() + uint64_t(timeoutMs > 0 ? timeoutMs : 0);
}

int MillisecondsLeft(uint64_t deadline) {
  if (deadline == kNoDeadline) return INT_MAX;
  const uint64_t now = MonotonicMilliseconds();
  // Capped to fit an int: 3,000,000,000 ms left gives 2,147,483,647.
  return now >= deadline ? 0 : int(deadline - now > INT_MAX ? INT_MAX : deadline - now);
}

using Op = LStreamOp;

// One non-blocking attempt: > 0 bytes moved (1 for a finished handshake), 0 the peer closed, -1
// would block (*want then holds the events to wait for), -2 failed.
long Attempt(LSocketStream& stream, Op op, void* buffer, size_t length, short* want) {
  if (!stream.ssl) {
    ssize_t n = -1;
    if (op == Op::kWrite) {
      // MSG_NOSIGNAL: a peer that went away gives EPIPE instead of killing the process.
      n = send(stream.fd, buffer, length, MSG_NOSIGNAL);
    } else if (op != Op::kHandshake) {
      n = recv(stream.fd, buffer, length, op == Op::kPeek ? MSG_PEEK : 0);
      // Zero means end of stream only because the callers never read with length 0.
      if (n == 0) return 0;
    }
    if (n > 0) return long(n);
    // An interrupted call counts as would-block, so Transfer asks the handler again before it
    // retries.
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      *want = op == Op::kWrite ? POLLOUT : POLLIN;
      return -1;
    }
    return -2;
  }
  // A session without a step function cannot move anything and fails.
  return stream.tlsStep ? stream.tlsStep(stream.ssl, op, buffer, length, want) : -2;
}

// Repeats an attempt, waiting for what it needs, until it moves something, fails or the
// deadline passes. The handler is asked before every attempt and between wait slices.
int Transfer(LProgressHandler* handler, LSocketStream& stream, Op op, void* buffer, size_t length,
             size_t* moved, uint64_t deadline) {
  *moved = 0;
  if (stream.fd < 0) return kNetFailed;
  for (;;) {
    if (Cancelled(handler)) return kNetCancelled;
    short want = 0;
    // Trying before waiting matters with TLS: decrypted bytes may already lie in the session while
    // the socket has nothing to read, and a poll would then wait in vain.
    const long n = Attempt(stream, op, buffer, length, &want);
    if (n > 0) {
      *moved = size_t(n);
      return kNetDone;
    }
    // A peer that leaves during the handshake is a failure, not an orderly end of data.
    if (n == 0) return op == Op::kHandshake ? kNetFailed : kNetClosed;
    if (n == -2) return kNetFailed;
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return kNetFailed;
    // Ready does not mean done: a TLS record may have arrived only in part, so the loop attempts
    // again and may come back here with the same deadline.
    const int waited = WaitSocketEvents(handler, stream.fd, want, left);
    if (waited != kNetDone) return waited;
  }
}

}  // namespace

uint64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 12 s and 345,678,901 ns give 12,345 ms.
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

int WaitSocketEvents(LProgressHandler* handler, int fd, short events, int timeoutMs,
                     short* revents) {
  if (fd < 0) return kNetFailed;
  const uint64_t deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    if (Cancelled(handler)) return kNetCancelled;
    const int left = MillisecondsLeft(deadline);
    pollfd entry = {fd, events, 0};
    // A time-out of 450 is polled as roughly 200, 200 and 50 ms.
    const int ready = poll(&entry, 1, left < kNetworkWaitSliceMs ? left : kNetworkWaitSliceMs);
    if (ready > 0) {
      // The descriptor is not open. Errors and hang-ups count as ready instead, so the next socket
      // call can report them.
      if (entry.revents & POLLNVAL) return kNetFailed;
      if (revents) *revents = entry.revents;
      return kNetDone;
    }
    if (ready < 0 && errno != EINTR) return kNetFailed;
    // Tested after the poll, so that even an expired deadline gets one look at the socket.
    if (MillisecondsLeft(deadline) == 0) return kNetFailed;
  }
}

// The port is converted, while the address is already in network order. index is not checked and
// must be below host.count.
sockaddr_in HostSocketAddress(const LHostAddresses& host, size_t index) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(host.port);
  address.sin_addr.s_addr = host.addresses[index];
  return address;
}

int NewStreamSocket(bool largeReceiveBuffer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int sendBuffer = 262144;
  // The results are ignored: if the system refuses a size, the socket works with its default.
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  if (largeReceiveBuffer) {
    // Set before connecting, because TCP agrees on its window scale during the connection set-up.
    const int receiveBuffer = 524288;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  return fd;
}

// Owns *fd throughout: the old socket is closed even when the call is then cancelled, and each
// exit after that leaves either a connected socket or -1.
int ConnectStreamSocket(LProgressHandler* handler, int* fd, sockaddr_in address, int timeoutMs,
                        bool largeReceiveBuffer) {
  if (!fd) return kNetFailed;
  if (*fd >= 0) {
    close(*fd);
    *fd = -1;
  }
  if (Cancelled(handler)) return kNetCancelled;
  // INADDR_NONE stands for a failed look-up.
  if (address.sin_addr.s_addr == INADDR_NONE) return kNetFailed;
  *fd = NewStreamSocket(largeReceiveBuffer);
  if (*fd < 0) return kNetFailed;
  address.sin_family = AF_INET;
  int result = kNetFailed;
  if (connect(*fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  // An interrupted connect goes on in the background just like one in progress, so both are waited
  // for.
  if (errno == EINPROGRESS || errno == EINTR) {
    short revents = 0;
    result = WaitSocketEvents(handler, *fd, POLLOUT, timeoutMs, &revents);
    if (result == kNetDone) {
      int error = 0;
      socklen_t size = sizeof error;
      // A refused connection also wakes the poll, with error bits beside POLLOUT, hence the exact
      // comparison; SO_ERROR then gives the outcome of the connect.
      const bool connected =
          revents == POLLOUT && getsockopt(*fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && !error;
      if (connected) return kNetDone;
      result = kNetFailed;
    }
  }
  close(*fd);
  *fd = -1;
  return result;
}

int StreamSendAll(LProgressHandler* handler, LSocketStream& stream, const void* data, size_t length,
                  int timeoutMs) {
  if (Cancelled(handler)) return kNetCancelled;
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    size_t sent = 0;
    // Each pass gets a new deadline. If 100,000 bytes go out as 60,000 and 40,000, both parts have
    // the full timeoutMs.
    const int result = Transfer(handler, stream, Op::kWrite, const_cast<char*>(bytes), length,
                                &sent, DeadlineAfter(timeoutMs));
    if (result != kNetDone) return PublicNetResult(result);
    bytes += sent;
    length -= sent;
  }
  return kNetDone;
}

int StreamReceiveSome(LProgressHandler* handler, LSocketStream& stream, char* buffer, size_t size,
                      size_t* received, int timeoutMs) {
  *received = 0;
  // A zero-length recv would return 0 and look like a closed peer.
  if (size == 0) return kNetDone;
  return Transfer(handler, stream, Op::kRead, buffer, size, received, DeadlineAfter(timeoutMs));
}

int StreamReceiveExact(LProgressHandler* handler, LSocketStream& stream, char* buffer, size_t size,
                       size_t* received, int timeoutMs) {
  *received = 0;
  while (*received < size) {
    size_t piece = 0;
    // The time-out starts anew for each piece, so a slow but steady peer can take longer than
    // timeoutMs in total.
    const int result =
        StreamReceiveSome(handler, stream, buffer + *received, size - *received, &piece, timeoutMs);
    if (result != kNetDone) return result;
    *received += piece;
  }
  return kNetDone;
}

int StreamReceiveUntil(LProgressHandler* handler, LSocketStream& stream, char* buffer, size_t size,
                       size_t* received, const char* stopChars, int timeoutMs) {
  *received = 0;
  if (size == 0) return kNetDone;
  size_t peeked = 0;
  // Peeking first shows where the stop byte is without taking anything after it off the stream.
  const int result =
      Transfer(handler, stream, Op::kPeek, buffer, size, &peeked, DeadlineAfter(timeoutMs));
  if (result != kNetDone) return result;
  size_t wanted = peeked;
  for (size_t i = 0; i < peeked; ++i) {
    // The zero test is needed because strchr finds the terminator of stopChars when asked for 0.
    // With "AB;CD" peeked and ";" as stop, wanted becomes 3 and "CD" stays unread. Without a match
    // all peeked bytes are taken and the result is still done.
    if (buffer[i] && stopChars && strchr(stopChars, buffer[i])) {
      wanted = i + 1;
      break;
    }
  }
  // The peeked bytes are already here: consuming them never waits for the peer.
  while (*received < wanted) {
    size_t piece = 0;
    // No handler is passed, so a cancellation cannot leave the found piece half consumed. The read
    // overwrites the peeked bytes with the same ones.
    const int consumed = Transfer(nullptr, stream, Op::kRead, buffer + *received,
                                  wanted - *received, &piece, DeadlineAfter(timeoutMs));
    if (consumed != kNetDone) return consumed;
    *received += piece;
  }
  return kNetDone;
}

int StreamHandshake(LProgressHandler* handler, LSocketStream& stream, uint32_t timeoutMs) {
  if (!stream.ssl) return kNetFailed;
  // One deadline covers the whole handshake, however many round trips it takes.
  const uint64_t deadline =
      timeoutMs == kWaitInfinite ? kNoDeadline : MonotonicMilliseconds() + timeoutMs;
  size_t done = 0;
  // No buffer is needed, and the 1 stored in done on success is ignored.
  return PublicNetResult(Transfer(handler, stream, Op::kHandshake, nullptr, 0, &done, deadline));
}
