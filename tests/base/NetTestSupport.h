// Peers for the network tests and benchmarks: a scripted TCP or TLS server on 127.0.0.1, a
// progress handler that cancels at a set moment, and child processes (independent servers) that
// announce their port on a line of their output.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace nettest {

// Generous bound for "a cancellation ends the wait within about 200 ms" on a loaded machine.
constexpr int64_t kCancelBoundMs = 1500;

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket listening on a free port of 127.0.0.1.
inline int ListenLoopback(int backlog, uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  *port = ntohs(address.sin_port);
  listen(fd, backlog);
  return fd;
}

inline bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

inline uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

// Cancels from a set moment on (never by default) and keeps the progress reported.
class TestHandler : public LDefaultProgressHandler {
 public:
  void CancelAfter(uint64_t ms) { cancelAt = NowMs() + ms; }
  bool IsCancelled() override { return NowMs() >= cancelAt; }
  void SetProgress(double fraction) override { lastProgress = fraction; }
  // Milliseconds from the cancellation moment to now.
  int64_t SinceCancel() const { return int64_t(NowMs()) - int64_t(cancelAt); }

  std::atomic<uint64_t> cancelAt{UINT64_MAX};
  double lastProgress = -1;
};

// One accepted connection as the responder sees it.
struct Peer {
  int fd = -1;
  SSL* ssl = nullptr;
  const std::atomic<bool>* stopping = nullptr;

  bool Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const int n = ssl ? SSL_write(ssl, bytes.data() + done, int(bytes.size() - done))
                        : int(send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL));
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  // Up to size bytes; empty at the end or on a time-out.
  std::string Read(size_t size) {
    std::string bytes(size, '\0');
    const int n =
        ssl ? SSL_read(ssl, bytes.data(), int(size)) : int(recv(fd, bytes.data(), size, 0));
    bytes.resize(n > 0 ? size_t(n) : 0);
    return bytes;
  }
  // Waits until the server stops (a peer that stalls).
  void Stall() {
    while (!stopping->load()) usleep(5000);
  }
};

// The header block and, when it announces a Content-Length, the body.
inline std::string ReadRequest(Peer& peer) {
  std::string request;
  size_t headerEnd = std::string::npos;
  while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos) {
    std::string piece = peer.Read(4096);
    if (piece.empty()) return request;
    request += piece;
  }
  size_t length = 0;
  const size_t field = request.find("Content-Length: ");
  if (field != std::string::npos && field < headerEnd)
    length = std::stoul(request.substr(field + 16));
  while (request.size() < headerEnd + 4 + length) {
    std::string piece = peer.Read(65536);
    if (piece.empty()) break;
    request += piece;
  }
  return request;
}

// A server on 127.0.0.1 that takes one connection at a time: it reads the request (unless
// told not to), hands it to the responder and closes the connection when the responder returns.
class ScriptedServer {
 public:
  using Responder = std::function<void(Peer&, const std::string& request)>;

  explicit ScriptedServer(Responder responder, SSL_CTX* tls = nullptr, bool readRequest = true)
      : responder(std::move(responder)), tls(tls), readRequest(readRequest) {
    // A TLS server writes through plain socket calls: a client that left must not end the test.
    signal(SIGPIPE, SIG_IGN);
    listener = ListenLoopback(16, &port);
    thread = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    stopping = true;
    thread.join();
    close(listener);
  }

  std::string Url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(lock);
    return requests;
  }
  int Connections() const { return connections.load(); }

  uint16_t port = 0;

 private:
  void Serve() {
    while (!stopping) {
      pollfd entry = {listener, POLLIN, 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections;
      const timeval limit = {10, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      Peer peer;
      peer.fd = fd;
      peer.stopping = &stopping;
      bool ready = true;
      if (tls) {
        peer.ssl = SSL_new(tls);
        SSL_set_fd(peer.ssl, fd);
        ready = SSL_accept(peer.ssl) == 1;
      }
      if (ready) {
        const std::string request = readRequest ? ReadRequest(peer) : std::string();
        {
          std::lock_guard<std::mutex> guard(lock);
          requests.push_back(request);
        }
        responder(peer, request);
      }
      if (peer.ssl) {
        if (ready) SSL_shutdown(peer.ssl);
        SSL_free(peer.ssl);
        ERR_clear_error();
      }
      close(fd);
    }
  }

  Responder responder;
  SSL_CTX* tls;
  bool readRequest;
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::atomic<int> connections{0};
  std::mutex lock;
  std::vector<std::string> requests;
  std::thread thread;
};

// A responder that sends one fixed text.
inline ScriptedServer::Responder Reply(std::string text) {
  return [text](Peer& peer, const std::string&) { peer.Write(text); };
}

// A self-signed certificate and its key (PEM files) for the names given as subjectAltName
// entries, e.g. "DNS:localhost,IP:127.0.0.1". False when the openssl tool failed.
inline bool MakeCertificate(const std::string& tool, const std::string& certificate,
                            const std::string& key, const std::string& altNames) {
  const qvtest::ToolResult made = qvtest::RunTool(
      {tool, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=quorvanta test", "-addext",
       "subjectAltName=" + altNames});
  return made.exitCode == 0;
}

// A server context with the certificate; maxVersion 0 leaves the protocol range open.
inline SSL_CTX* NewServerContext(const std::string& certificate, const std::string& key,
                                 int maxVersion = 0) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (maxVersion) {
    SSL_CTX_set_security_level(context, 0);
    SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context, maxVersion);
    SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
  }
  SSL_CTX_use_certificate_chain_file(context, certificate.c_str());
  SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM);
  return context;
}

// A child process whose output's first line names the port it listens on; ended (by its own
// process id) when the object goes.
class ChildServer {
 public:
  ChildServer(const std::vector<std::string>& argv, const std::string& folder) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    output = pipeFds[0];
  }
  ~ChildServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (output >= 0) close(output);
  }
  // The first output line that holds `marker`, waiting up to 20 s.
  std::string LineWith(const std::string& marker) {
    std::string text;
    const uint64_t end = NowMs() + 20000;
    while (NowMs() < end && pid > 0) {
      pollfd entry = {output, POLLIN, 0};
      if (poll(&entry, 1, 100) <= 0) continue;
      char c;
      if (read(output, &c, 1) != 1) break;
      if (c != '\n') {
        text += c;
        continue;
      }
      if (text.find(marker) != std::string::npos) return text;
      text.clear();
    }
    return std::string();
  }

  pid_t pid = -1;
  int output = -1;
};

}  // namespace nettest
