/*
 * Owns one TCP socket and, once StartTls succeeds, the TLS session on top of it. Connecting stores
 * the peer name first, because StartTls later checks the certificate against it. Sessions come
 * from one shared client context, made on first use or replaced by SetTlsExtraTrustFile, and reach
 * the socket through a small custom BIO. Each transfer builds a temporary stream from the
 * connection's current state, so the same calls work before and after TLS starts. The engine
 * drives the session through TlsStep, which turns OpenSSL's results into the engine's own codes.
 */
#include "base/network/LSocketConnection.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "base/network/LOpenSsl.h"
#include "base/network/LSocket.h"
#include "base/network/LSocketStream.h"
#include "base/strings/LString.h"
#include "base/threads/LLockObject.h"
#include "base/threads/LProgressHandler.h"

namespace {

// Reached only where a TLS context was made, which needs both libraries bound.
const LLibCrypto& Crypto() { return *GetLibCrypto(); }
const LLibSsl& Tls() { return *GetLibSsl(); }

// TLS records go through our own socket calls so that a peer that went away gives EPIPE
// instead of SIGPIPE (Linux sockets have no per-socket switch for that).
int SocketOf(BIO* bio) { return int(reinterpret_cast<intptr_t>(Crypto().BIO_get_data(bio))); }

// OpenSSL reads the retry flags after a -1 to tell "try again later" from a real error, so flags
// of an earlier call are cleared first. Other errors leave them clear and end as -2 in TlsStep.
int BioWrite(BIO* bio, const char* data, int length) {
  Crypto().BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  for (;;) {
    const ssize_t n = send(SocketOf(bio), data, size_t(length), MSG_NOSIGNAL);
    if (n >= 0) return int(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      Crypto().BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
    return -1;
  }
}

int BioRead(BIO* bio, char* data, int length) {
  Crypto().BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  for (;;) {
    const ssize_t n = recv(SocketOf(bio), data, size_t(length), 0);
    if (n > 0) return int(n);
    if (n == 0) {
      // Lets BioControl answer OpenSSL's end-of-file question, which is how a bare close becomes
      // the "unexpected EOF" reason that TlsStep looks for.
      Crypto().BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      Crypto().BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    return -1;
  }
}

long BioControl(BIO* bio, int command, long, void*) {
  // Writes go straight to the socket, so there is nothing to flush; the handshake still needs a
  // success answer here to go on.
  if (command == BIO_CTRL_FLUSH) return 1;
  if (command == BIO_CTRL_EOF) return Crypto().BIO_test_flags(bio, BIO_FLAGS_IN_EOF) ? 1 : 0;
  return 0;
}

BIO_METHOD* SocketBioMethod() {
  // Made once, on first use, and kept for the life of the process; the language makes this
  // initialization thread-safe. If it fails, the null is kept and StartTls closes the connection.
  static BIO_METHOD* method = [] {
    BIO_METHOD* made =
        Crypto().BIO_meth_new(Crypto().BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qv socket");
    if (made) {
      Crypto().BIO_meth_set_write(made, BioWrite);
      Crypto().BIO_meth_set_read(made, BioRead);
      Crypto().BIO_meth_set_ctrl(made, BioControl);
    }
    return made;
  }();
  return method;
}

LLockObject gTlsLock;
SSL_CTX* gTlsContext = nullptr;  // guarded by gTlsLock; each session holds its own reference

SSL_CTX* NewClientContext(const char* extraTrustFile) {
  // Makes sure the library is bound before Tls() dereferences it below.
  if (!GetLibSsl()) return nullptr;
  SSL_CTX* context = Tls().SSL_CTX_new(Tls().TLS_client_method());
  if (!context) return nullptr;
  bool ok =
      Tls().SSL_CTX_ctrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr) == 1 &&
      Tls().SSL_CTX_set_default_verify_paths(context) == 1;
  if (ok && extraTrustFile && extraTrustFile[0])
    ok = Tls().SSL_CTX_load_verify_file(context, extraTrustFile) == 1;
  if (!ok) {
    Tls().SSL_CTX_free(context);
    Crypto().ERR_clear_error();
    return nullptr;
  }
  // A chain that leads to no trusted root now makes the handshake itself fail. Sessions take this
  // setting over when they are created, so it must be set before the context is handed out.
  Tls().SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // With partial writes a large send returns after a record instead of after the whole buffer, so
  // StreamSendAll can advance and restart its time-out. The second mode lets a repeated write pass
  // a different buffer address.
  Tls().SSL_CTX_ctrl(context, SSL_CTRL_MODE,
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
  return context;
}

SSL* NewClientSession() {
  // Held through SSL_new, so the context cannot be swapped out and freed before the session has
  // its own reference. A failed creation leaves the global null, and the next call tries again.
  LAutoLock guard(gTlsLock);
  if (!gTlsContext) gTlsContext = NewClientContext(nullptr);
  return gTlsContext ? Tls().SSL_new(gTlsContext) : nullptr;
}

// The certificate must name the peer: a dotted address as an IP entry, a name as a DNS entry
// (which is also sent as the server name).
bool SetExpectedPeer(SSL* ssl, const char* host) {
  in_addr address{};
  if (inet_pton(AF_INET, host, &address) == 1)
    return Crypto().X509_VERIFY_PARAM_set1_ip_asc(Tls().SSL_get0_param(ssl), host) == 1;
  // Refuses certificate names with a wildcard inside a label, such as "ma*.example"; a whole label
  // "*" still matches.
  Tls().SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return Tls().SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                        const_cast<char*>(host)) == 1 &&
         Tls().SSL_set1_host(ssl, host) == 1;
}

long TlsStep(SSL* ssl, LStreamOp op, void* buffer, size_t length, short* want) {
  // SSL_get_error also looks at this thread's error queue, so a leftover entry could make a simple
  // would-block look like a failure.
  Crypto().ERR_clear_error();
  size_t moved = 0;
  int result = 0;
  switch (op) {
    case LStreamOp::kRead:
      result = Tls().SSL_read_ex(ssl, buffer, length, &moved);
      break;
    case LStreamOp::kPeek:
      result = Tls().SSL_peek_ex(ssl, buffer, length, &moved);
      break;
    case LStreamOp::kWrite:
      result = Tls().SSL_write_ex(ssl, buffer, length, &moved);
      break;
    case LStreamOp::kHandshake:
      result = Tls().SSL_connect(ssl);
      // A handshake moves no caller bytes, and 0 would be read as a closed peer.
      moved = 1;
      break;
  }
  if (result == 1) return long(moved);
  // What to wait for follows the session, not the operation: a write may first need to read a
  // protocol message, and the other way round.
  switch (Tls().SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
      *want = POLLIN;
      return -1;
    case SSL_ERROR_WANT_WRITE:
      *want = POLLOUT;
      return -1;
    // The peer sent its TLS close alert, an orderly end.
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_SSL:
      // Many servers end a response by closing without a TLS close alert.
      if (op != LStreamOp::kHandshake &&
          ERR_GET_REASON(Crypto().ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return 0;
      return -2;
    default:
      return -2;
  }
}

}  // namespace

// The stream only borrows the descriptor and session, so it must not be used after Close.
LSocketStream StreamOfConnection(const LSocketConnection& connection) {
  LSocketStream stream;
  stream.fd = connection.socket;
  stream.ssl = connection.sslContext;
  if (stream.ssl) stream.tlsStep = TlsStep;
  return stream;
}

bool SetTlsExtraTrustFile(const char* pemPath) {
  // The file is loaded before the lock is taken, so other connections do not wait for it, and a
  // failure leaves the old context in place.
  SSL_CTX* context = NewClientContext(pemPath);
  if (!context) return false;
  SSL_CTX* old = nullptr;
  {
    LAutoLock guard(gTlsLock);
    old = gTlsContext;
    gTlsContext = context;
  }
  // Drops only the global's reference; running sessions keep the old context alive. A null is fine
  // here.
  Tls().SSL_CTX_free(old);
  return true;
}

LSocketConnection::LSocketConnection() { host[0] = 0; }

LSocketConnection::~LSocketConnection() { Close(); }

// The order matters: the close alert needs an open socket, and SSL_free also frees the BIO but not
// the descriptor, which is closed afterwards.
void LSocketConnection::Close() {
  if (sslContext) {
    // Sends the close alert when the session is up; never waits for the peer's.
    if (Tls().SSL_is_init_finished(sslContext)) Tls().SSL_shutdown(sslContext);
    Tls().SSL_free(sslContext);
    Crypto().ERR_clear_error();
    sslContext = nullptr;
  }
  if (socket >= 0) close(socket);
  socket = -1;
  host[0] = 0;
}

// Drops any port: "mail:465" is kept as "mail".
bool LSocketConnection::SetPeerName(const char* hostAndPort) {
  if (socket >= 0) return false;
  SplitHostPort(hostAndPort, host, 0);
  return true;
}

int LSocketConnection::Connect(LProgressHandler* handler, const char* hostName, sockaddr_in address,
                               int timeoutMs) {
  Close();
  // After Close, which empties the name and frees the way for SetPeerName, since that refuses
  // while a socket is open.
  SetPeerName(hostName);
  const int result = ConnectStreamSocket(handler, &socket, address, timeoutMs, false);
  if (result != kNetDone) Close();
  return result;
}

int LSocketConnection::ConnectToHost(LProgressHandler* handler, const char* hostName,
                                     const LHostAddresses* hostAddresses, int timeoutMs) {
  Close();
  SetPeerName(hostName);
  if (!hostAddresses) return kNetFailed;
  for (size_t i = 0; i < hostAddresses->count && i < 4; ++i) {
    if (handler && handler->IsCancelled()) return kNetCancelled;
    // Passes the name again for each address, because a failed Connect has cleared it.
    const int result = Connect(handler, hostName, HostSocketAddress(*hostAddresses, i), timeoutMs);
    if (result != kNetFailed) return result;
  }
  return kNetFailed;
}

bool LSocketConnection::StartTls(LProgressHandler* handler, uint32_t timeoutMs) {
  // This refusal leaves the connection as it was, including a session already running; the later
  // failures close it.
  if (socket < 0 || sslContext) return false;
  // Without a name no session is made, and the branch below closes the socket.
  SSL* ssl = host[0] ? NewClientSession() : nullptr;
  BIO* bio = ssl && SocketBioMethod() ? Crypto().BIO_new(SocketBioMethod()) : nullptr;
  if (!bio) {
    if (ssl) {
      Tls().SSL_free(ssl);
      Crypto().ERR_clear_error();
    }
    Close();
    return false;
  }
  // The pointer holds the descriptor number itself, which SocketOf converts back; nothing is
  // allocated.
  Crypto().BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(socket)));
  // OpenSSL refuses to read or write through a BIO not marked as initialized.
  Crypto().BIO_set_init(bio, 1);
  // Given the same BIO for both directions, the session takes over its single reference, so it
  // must not be freed here.
  Tls().SSL_set_bio(ssl, bio, bio);
  // Stored before the next checks, so that Close frees the session when one of them fails.
  sslContext = ssl;
  if (!SetExpectedPeer(ssl, host)) {
    Close();
    return false;
  }
  LSocketStream stream = StreamOfConnection(*this);
  // A certificate that does not fit the expected peer shows up here as a failed handshake.
  if (StreamHandshake(handler, stream, timeoutMs) != kNetDone) {
    Close();
    return false;
  }
  return true;
}

bool LSocketConnection::StartTls(uint32_t timeoutMs) { return StartTls(nullptr, timeoutMs); }

bool LSocketConnection::StartTls() { return StartTls(nullptr, kDefaultTlsHandshakeMs); }

int LSocketConnection::SendAll(LProgressHandler* handler, const void* data, size_t length,
                               int timeoutMs) {
  LSocketStream stream = StreamOfConnection(*this);
  return StreamSendAll(handler, stream, data, length, timeoutMs);
}

int LSocketConnection::ReceiveSome(LProgressHandler* handler, char* buffer, size_t size,
                                   size_t* received, int timeoutMs) {
  LSocketStream stream = StreamOfConnection(*this);
  return PublicNetResult(StreamReceiveSome(handler, stream, buffer, size, received, timeoutMs));
}

int LSocketConnection::ReceiveExact(LProgressHandler* handler, char* buffer, size_t size,
                                    size_t* received, int timeoutMs) {
  LSocketStream stream = StreamOfConnection(*this);
  return PublicNetResult(StreamReceiveExact(handler, stream, buffer, size, received, timeoutMs));
}

int LSocketConnection::ReceiveExactCancelled(LProgressHandler* handler, char* buffer, size_t size,
                                             size_t* received, int timeoutMs) {
  // Done and failed both give 0, so the caller has to compare *received with size.
  return ReceiveExact(handler, buffer, size, received, timeoutMs) == kNetCancelled ? 1 : 0;
}

int LSocketConnection::ReceiveUntil(LProgressHandler* handler, char* buffer, size_t size,
                                    size_t* received, const char* stopChars, int timeoutMs) {
  LSocketStream stream = StreamOfConnection(*this);
  return PublicNetResult(
      StreamReceiveUntil(handler, stream, buffer, size, received, stopChars, timeoutMs));
}
