// The one transfer engine under the plain socket functions and LSocketConnection: a socket with
// or without a TLS session, moved through cancellable waits. Internal to base/network.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

class LProgressHandler;
struct LHostAddresses;
struct ssl_st;

// Results of the engine: the public 0/1/2 codes, plus a peer that closed the connection, which
// the public functions report as 2 and the HTTP client needs to tell from a time-out.
constexpr int kNetDone = 0;
constexpr int kNetCancelled = 1;
constexpr int kNetFailed = 2;
constexpr int kNetClosed = 3;

inline int PublicNetResult(int result) { return result == kNetClosed ? kNetFailed : result; }

enum class LStreamOp { kRead, kPeek, kWrite, kHandshake };

// One non-blocking step of a TLS session: > 0 bytes moved (1 for a finished handshake), 0 the
// peer closed, -1 would block (*want then holds the events to wait for), -2 failed.
using LTlsStep = long (*)(ssl_st* ssl, LStreamOp op, void* buffer, size_t length, short* want);

struct LSocketStream {
  int fd = -1;
  ssl_st* ssl = nullptr;  // null: bytes go to the socket as they are
  // The session's step, given with ssl by the connection that made the session: the engine calls
  // no TLS library itself, so a program that uses plain sockets alone does not load one.
  LTlsStep tlsStep = nullptr;
};

class LSocketConnection;
// The stream of a connection: its socket and, when secure, its TLS session.
LSocketStream StreamOfConnection(const LSocketConnection& connection);

// Milliseconds of a clock that never jumps.
uint64_t MonotonicMilliseconds();

// Waits until fd reports one of events (or an error or hang-up) in slices of at most 200 ms,
// asking the handler between them. 0 ready (*revents then holds the report), 1 cancelled, 2
// time-out, failure or no socket. A time-out of 0 or less polls once.
int WaitSocketEvents(LProgressHandler* handler, int fd, short events, int timeoutMs,
                     short* revents = nullptr);

// The socket address of a resolved host's address number `index`.
sockaddr_in HostSocketAddress(const LHostAddresses& host, size_t index);

// A new socket with the system's settings: non-blocking, close-on-exec, 256 KB send buffer and,
// when largeReceiveBuffer, a 512 KB receive buffer. -1 on failure.
int NewStreamSocket(bool largeReceiveBuffer);
// ConnectSocket with the choice of receive buffer.
int ConnectStreamSocket(LProgressHandler* handler, int* fd, sockaddr_in address, int timeoutMs,
                        bool largeReceiveBuffer);

// The time-out of a send counts from the last byte moved.
int StreamSendAll(LProgressHandler* handler, LSocketStream& stream, const void* data, size_t length,
                  int timeoutMs);
int StreamReceiveSome(LProgressHandler* handler, LSocketStream& stream, char* buffer, size_t size,
                      size_t* received, int timeoutMs);
int StreamReceiveExact(LProgressHandler* handler, LSocketStream& stream, char* buffer, size_t size,
                       size_t* received, int timeoutMs);
int StreamReceiveUntil(LProgressHandler* handler, LSocketStream& stream, char* buffer, size_t size,
                       size_t* received, const char* stopChars, int timeoutMs);
// Runs the TLS client handshake of stream.ssl within timeoutMs (kWaitInfinite: no limit).
int StreamHandshake(LProgressHandler* handler, LSocketStream& stream, uint32_t timeoutMs);
