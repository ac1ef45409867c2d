#include "base/system/LPipeListener.h"

#include <fcntl.h>
#include <poll.h>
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

bool MakeAddress(const char* path, sockaddr_un* address, socklen_t* length) {
  size_t size = std::strlen(path);
  if (size == 0 || size >= sizeof address->sun_path) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path, size + 1);
  *length = socklen_t(offsetof(sockaddr_un, sun_path) + size + 1);
  return true;
}

bool PeerIsSameUser(int socketFd) {
  ucred peer;
  socklen_t size = sizeof peer;
  return getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

void MakeNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

void GetPipeFolder(char* out) {
  out[0] = 0;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  char folder[260];
  if (runtime && runtime[0] == '/' && JoinPath(folder, runtime, "quorvanta") &&
      MakePrivateFolder(folder)) {
    CopyStringBounded(out, 260, folder);
    return;
  }
  char caches[260];
  GetCachesFolder(caches);
  if (caches[0] && JoinPath(folder, caches, "run") && MakePrivateFolder(folder))
    CopyStringBounded(out, 260, folder);
}

void GetPipePath(char* path, const char* name) {
  path[0] = 0;
  if (!name || !name[0] || std::strchr(name, '/')) return;
  char folder[260], file[260];
  GetPipeFolder(folder);
  if (!folder[0]) return;
  std::snprintf(file, sizeof file, ".spipe.%s", name);
  if (!JoinPath(path, folder, file)) path[0] = 0;  // a cut path would be somebody else's
}

void ConnectToPipe(int* socketFd, const char* name) {
  *socketFd = -1;
  char path[260];
  GetPipePath(path, name);
  sockaddr_un address;
  socklen_t length;
  struct stat info;
  if (!path[0] || lstat(path, &info) != 0 || !MakeAddress(path, &address, &length)) return;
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

LPipeListener::LPipeListener() : LThread("LPipeListener") { path[0] = 0; }

LPipeListener::~LPipeListener() { StopAndWait(); }

void LPipeListener::Run() {
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(path, &address, &length)) return;
  // A socket left by an earlier run goes; anything else at the path stays and the bind fails.
  struct stat info;
  if (lstat(path, &info) == 0 && S_ISSOCK(info.st_mode)) unlink(path);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(listener);
    return;
  }
  struct stat bound = {};
  lstat(path, &bound);
  chmod(path, 0600);
  if (listen(listener, 5) == 0) {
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
  if (lstat(path, &now) == 0 && now.st_ino == bound.st_ino && now.st_dev == bound.st_dev)
    unlink(path);
}
