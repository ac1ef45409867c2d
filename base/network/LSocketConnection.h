// A TCP connection that can be secured with TLS (HTTPS, SMTP with STARTTLS or implicit TLS).
// TLS is 1.2 or later, the server's certificate chain must lead to a trusted root and name the
// peer host; the handshake has a time limit and is cancelled through the handler.
//
// Results of the transfers: 0 done, 1 cancelled, 2 failed, timed out or closed by the peer.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

class LProgressHandler;
struct LHostAddresses;
struct ssl_st;

// The handshake limit of the StartTls forms that give none.
constexpr uint32_t kDefaultTlsHandshakeMs = 60000;

class LSocketConnection {
 public:
  LSocketConnection();
  ~LSocketConnection();
  LSocketConnection(const LSocketConnection&) = delete;
  LSocketConnection& operator=(const LSocketConnection&) = delete;

  // Ends a TLS session, closes the socket and forgets the peer name; harmless when closed.
  void Close();
  // Only while no socket is open: keeps the host name of "host[:port]" and returns true.
  bool SetPeerName(const char* hostAndPort);

  // Closes an open connection first; a failure or cancellation leaves the connection closed.
  int Connect(LProgressHandler* handler, const char* hostName, sockaddr_in address, int timeoutMs);
  // Tries each address in order; the first result that is not 2 wins.
  int ConnectToHost(LProgressHandler* handler, const char* hostName, const LHostAddresses* host,
                    int timeoutMs);

  // Secures the connected socket. False without a socket, when TLS is already on, without a
  // peer name to check the certificate against, or when the handshake fails, is cancelled or
  // takes longer than timeoutMs; the connection is then closed, never left half secured.
  bool StartTls(LProgressHandler* handler, uint32_t timeoutMs);
  bool StartTls(uint32_t timeoutMs);
  bool StartTls();
  bool IsSecure() const { return sslContext != nullptr; }

  // Through TLS once it is on, directly on the socket before. The send time-out counts from the
  // last byte moved; receives wait at most timeoutMs for data.
  int SendAll(LProgressHandler* handler, const void* data, size_t length, int timeoutMs);
  int ReceiveSome(LProgressHandler* handler, char* buffer, size_t size, size_t* received,
                  int timeoutMs);
  int ReceiveExact(LProgressHandler* handler, char* buffer, size_t size, size_t* received,
                   int timeoutMs);
  // 1 only when cancelled; a failure or a closed peer gives 0 (*received tells how much came).
  int ReceiveExactCancelled(LProgressHandler* handler, char* buffer, size_t size, size_t* received,
                            int timeoutMs);
  int ReceiveUntil(LProgressHandler* handler, char* buffer, size_t size, size_t* received,
                   const char* stopChars, int timeoutMs);

  int socket = -1;
  ssl_st* sslContext = nullptr;
  char host[260];
};

// Certificates (PEM file) trusted besides the system's roots by every later TLS connection, for
// a private server or tests; null or empty goes back to the system's roots alone. False when the
// file cannot be read (the trust in force stays).
bool SetTlsExtraTrustFile(const char* pemPath);
