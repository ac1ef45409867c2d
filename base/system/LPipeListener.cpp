#include "base/system/LPipeListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/strings/LString.h"

namespace {

// Creates the folder when missing; true when it is a folder of ours that only we may enter
// (a folder of ours with wider rights is narrowed).
bool MakePrivateFolder(const char* folder) {
  if (mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  if (lstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  return (info.st_mode & 077) == 0 || chmod(folder, 0700) == 0;
}

bool MakeAddress(const std::string& path, sockaddr_un* address, socklen_t* length) {
  const size_t size = path.size();
  if (size == 0 || size >= sizeof address->sun_path) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), size + 1);
  *length = socklen_t(offsetof(sockaddr_un, sun_path) + size + 1);
  return true;
}

bool PeerIsSameUser(int socketFd) {
  ucred peer;
  socklen_t size = sizeof peer;
  return getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

void MakeNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Whether a listener answers at the address: a connection it takes, or one it has no room for yet.
bool SomeoneListens(const sockaddr_un& address, socklen_t length) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
                        errno == EAGAIN || errno == EINPROGRESS;
  close(fd);
  return answered;
}

}  // namespace

std::string GetPipeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    std::string folder = JoinPath(runtime, "quorvanta");
    if (MakePrivateFolder(folder.c_str())) return folder;
  }
  const std::string caches = GetCachesFolder();
  if (!caches.empty()) {
    std::string folder = JoinPath(caches, "run");
    if (MakePrivateFolder(folder.c_str())) return folder;
  }
  return std::string();
}

std::string GetPipePath(const char* name) {
  if (!name || !name[0] || std::strchr(name, '/')) return std::string();
  const std::string folder = GetPipeFolder();
  if (folder.empty()) return std::string();
  return JoinPath(folder, std::string(".spipe.") + name);
}

void ConnectToPipe(int* socketFd, const char* name) {
  *socketFd = -1;
  const std::string path = GetPipePath(name);
  sockaddr_un address;
  socklen_t length;
  struct stat info;
  if (path.empty() || lstat(path.c_str(), &info) != 0 || !MakeAddress(path, &address, &length))
    return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *socketFd = fd;
    return;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || !PeerIsSameUser(fd)) {
    close(fd);
    return;
  }
  MakeNonBlocking(fd);
  *socketFd = fd;
}

LPipeListener::LPipeListener() : LThread("LPipeListener") {}

LPipeListener::~LPipeListener() { StopAndWait(); }

void LPipeListener::Run() {
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(path, &address, &length)) return;
  // Two listeners starting at once take turns at looking at the path and taking it.
  const int turn = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (turn >= 0) flock(turn, LOCK_EX);
  // A socket left by an earlier run goes; one that a live listener answers on stays theirs, and
  // anything else at the path stays too (the bind fails).
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
    if (SomeoneListens(address, length)) {
      pathInUse = true;
      if (turn >= 0) close(turn);
      return;
    }
    unlink(path.c_str());
  }
  // The socket is bound and listening under a side name before it appears at the path: a launch
  // that finds the path always reaches a listener, never a bound socket that refuses it.
  std::string bindPath = path + ".new";
  sockaddr_un bindAddress;
  socklen_t bindLength;
  if (!MakeAddress(bindPath, &bindAddress, &bindLength)) {
    bindPath = path;
    bindAddress = address;
    bindLength = length;
  }
  if (bindPath != path) unlink(bindPath.c_str());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&bindAddress), bindLength) != 0) {
    close(listener);
    listener = -1;
  }
  struct stat bound = {};
  bool listening = listener >= 0 && lstat(bindPath.c_str(), &bound) == 0 &&
                   chmod(bindPath.c_str(), 0600) == 0 && listen(listener, 5) == 0;
  if (bindPath != path && listener >= 0) {
    // link() keeps anything else at the path, as bind() would.
    listening = listening && link(bindPath.c_str(), path.c_str()) == 0;
    unlink(bindPath.c_str());
  }
  if (turn >= 0) close(turn);
  if (listener < 0) return;
  if (listening) {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {stopSignal.ReadFd(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      if (!(fds[0].revents & POLLIN)) {
        if (fds[0].revents) break;  // the socket itself failed
        continue;
      }
      int connection = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (connection < 0) {
        // A peer that gave up before the accept, or a passing shortage: keep listening.
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          if (Sleep(100) == 1) break;
          continue;
        }
        break;
      }
      if (PeerIsSameUser(connection)) OnConnection(&connection);
      if (connection >= 0) close(connection);
    }
  }
  close(listener);
  // Only our own socket: another listener may have taken the path over meanwhile.
  struct stat now;
  if (lstat(path.c_str(), &now) == 0 && now.st_ino == bound.st_ino && now.st_dev == bound.st_dev)
    unlink(path.c_str());
}
