#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/files/LFileSystem.h"
#include "base/system/LPipeListener.h"
#include "base/threads/LShellCommand.h"
#include "tests/support/TestSupport.h"

namespace {

bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (condition()) return true;
    usleep(5000);
  }
  return condition();
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

unsigned ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFF;
}

// Reads a connection to its end (the peer closing it).
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else if (n == 0 || errno != EAGAIN) {
      break;
    }
  }
  return text;
}

// Takes each connection's whole text; optionally keeps the socket open instead.
class RecordingListener : public LPipeListener {
 public:
  ~RecordingListener() override {
    StopAndWait();
    for (int fd : kept) close(fd);
  }
  void OnConnection(int* socketFd) override {
    ++connections;
    if (keepSockets) {
      std::lock_guard<std::mutex> guard(lock);
      kept.push_back(*socketFd);
      *socketFd = -1;
      return;
    }
    std::string text = ReadToEnd(*socketFd);
    std::lock_guard<std::mutex> guard(lock);
    records.push_back(text);
  }
  std::vector<std::string> Records() {
    std::lock_guard<std::mutex> guard(lock);
    return records;
  }
  // The sockets kept so far, handed over to the caller.
  std::vector<int> TakeKept() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<int> taken;
    taken.swap(kept);
    return taken;
  }
  bool keepSockets = false;
  std::atomic<int> connections{0};

 private:
  std::mutex lock;
  std::vector<std::string> records;
  std::vector<int> kept;
};

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno != EAGAIN) return false;
    if (n > 0) sent += size_t(n);
  }
  return true;
}

// The test program plays both instances itself: started again with QV_PIPE_ROLE set, it runs
// that role and ends before any test starts.
int FirstInstance() {
  RecordingListener listener;
  listener.path = GetPipePath("Quorvanta");
  listener.Start(20);
  if (!WaitFor([&] { return Exists(listener.path); })) return 4;
  std::printf("ready\n");
  std::fflush(stdout);
  if (!WaitFor([&] { return !listener.Records().empty(); })) return 5;
  return qvtest::WriteFile(std::getenv("QV_PIPE_OUT"), listener.Records()[0]) ? 0 : 6;
}

int SecondInstance() {
  int fd;
  ConnectToPipe(&fd, "Quorvanta");
  if (fd < 0) return 3;  // nobody listens: this launch would become the first instance
  std::string commandLine = qvtest::ReadFile("/proc/self/cmdline");
  bool sent = SendAll(fd, commandLine);
  close(fd);
  return sent ? 0 : 7;
}

[[maybe_unused]] const int kRole = [] {
  const char* role = std::getenv("QV_PIPE_ROLE");
  if (!role) return 0;
  std::_Exit(std::strcmp(role, "first") == 0 ? FirstInstance() : SecondInstance());
}();

class PipeListener : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  }
  qvtest::TempDir runtime, cache;
};

TEST_F(PipeListener, SecondLaunchHandsItsCommandLineToTheFirst) {
  qvtest::TempDir work;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string out = work.file("received");
  setenv("QV_PIPE_OUT", out.c_str(), 1);

  // Nobody listens yet: the launch would start as the first instance.
  setenv("QV_PIPE_ROLE", "second", 1);
  EXPECT_EQ(qvtest::RunTool({self, "-x"}).exitCode, 3);

  setenv("QV_PIPE_ROLE", "first", 1);
  const char* firstArgv[] = {self, nullptr};
  LSpawnRequest first;
  first.argv = firstArgv;
  first.output = LSpawnStream::kPipe;
  ASSERT_TRUE(SpawnProcess(first));
  std::string line;
  char c;
  while (line.size() < 6 && read(first.outputFd, &c, 1) == 1) line += c;
  close(first.outputFd);
  ASSERT_EQ(line, "ready\n");

  const std::string path = GetPipePath("Quorvanta");
  EXPECT_EQ(ModeOf(runtime.path() + "/quorvanta"), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);

  setenv("QV_PIPE_ROLE", "second", 1);
  std::string hostile = "pic $(touch " + work.file("x") + ").png";
  qvtest::ToolResult second = qvtest::RunTool({self, "-convert", hostile});
  unsetenv("QV_PIPE_ROLE");
  EXPECT_EQ(second.exitCode, 0);
  int exitCode = -1;
  ASSERT_TRUE(WaitForProcess(first.pid, &exitCode));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(qvtest::ReadFile(out), std::string(self) + '\0' + "-convert" + '\0' + hostile + '\0');
  EXPECT_FALSE(Exists(work.file("x")));
  EXPECT_FALSE(Exists(path));  // the first instance's listener removed its socket
}

TEST_F(PipeListener, PathsLiveInAPrivateFolder) {
  EXPECT_EQ(GetPipePath("quorvantad"), runtime.path() + "/quorvanta/.spipe.quorvantad");
  EXPECT_EQ(GetPipePath("Quorvanta"), runtime.path() + "/quorvanta/.spipe.Quorvanta");
  for (const char* bad : {"", "../escape", "a/b"}) EXPECT_EQ(GetPipePath(bad), "") << bad;
  // A long runtime folder gives the whole path; only the socket address (107 bytes) refuses it.
  std::string deep = qvtest::LongPath(runtime.path(), 300);
  ASSERT_TRUE(CreateFolderRecursive(deep.c_str(), 0700));
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  EXPECT_EQ(GetPipePath("Quorvanta"), deep + "/quorvanta/.spipe.Quorvanta");
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  // A folder of ours left open to others is narrowed.
  ASSERT_EQ(chmod((runtime.path() + "/quorvanta").c_str(), 0777), 0);
  GetPipePath("Quorvanta");
  EXPECT_EQ(ModeOf(runtime.path() + "/quorvanta"), 0700u);

  // Without a usable runtime folder the sockets go to a private folder in the caches.
  qvtest::TempDir other;
  ASSERT_EQ(rmdir((runtime.path() + "/quorvanta").c_str()), 0);
  ASSERT_EQ(symlink(other.path().c_str(), (runtime.path() + "/quorvanta").c_str()), 0);
  for (bool unset : {false, true}) {
    if (unset) unsetenv("XDG_RUNTIME_DIR");
    const std::string text = GetPipePath("Quorvanta");
    EXPECT_EQ(text.rfind(cache.path(), 0), 0u) << text;
    const std::string tail = "/run/.spipe.Quorvanta";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(ModeOf(text.substr(0, text.size() - tail.size() + 4)), 0700u);
  }
}

TEST_F(PipeListener, StaleSocketIsReplacedAndStopRemovesTheFile) {
  const std::string path = GetPipePath("Stale");
  // A socket file whose owner has gone.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);
  ASSERT_TRUE(Exists(path));
  int fd;
  ConnectToPipe(&fd, "Stale");
  EXPECT_EQ(fd, -1);

  RecordingListener listener;
  listener.path = path;
  listener.Start(20);
  ASSERT_TRUE(WaitFor([&] {
    int probe;
    ConnectToPipe(&probe, "Stale");
    if (probe < 0) return false;
    close(probe);
    return true;
  }));
  listener.RequestStop();
  ASSERT_TRUE(WaitFor([&] { return !listener.IsRunning(); }));
  EXPECT_FALSE(Exists(path));
  ConnectToPipe(&fd, "Stale");
  EXPECT_EQ(fd, -1);
}

// A second listener on the path of a live one leaves the socket to it: connections keep going to
// the first, whose socket file is the same one.
TEST_F(PipeListener, LiveListenersSocketIsNotTakenOver) {
  const std::string path = GetPipePath("Live");
  RecordingListener first;
  first.path = path;
  first.Start(20);
  ASSERT_TRUE(WaitFor([&] { return Exists(path); }));
  struct stat before;
  ASSERT_EQ(lstat(path.c_str(), &before), 0);
  RecordingListener second;
  second.path = path;
  second.Start(20);
  ASSERT_TRUE(WaitFor([&] { return second.pathInUse.load() && !second.IsRunning(); }));
  struct stat after;
  ASSERT_EQ(lstat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  int fd;
  ConnectToPipe(&fd, "Live");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "hello"));
  close(fd);
  // The second's check is a connection that sends nothing.
  ASSERT_TRUE(WaitFor([&] { return first.Records().size() == 2; }));
  std::vector<std::string> records = first.Records();
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{"", "hello"}));
  EXPECT_EQ(second.connections, 0);
}

TEST_F(PipeListener, ConnectionIsClosedUnlessTheHandlerKeepsIt) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "closed");
    RecordingListener listener;
    listener.keepSockets = keep;
    listener.path = GetPipePath("Keep");
    listener.Start(20);
    int fd = -1;
    ASSERT_TRUE(WaitFor([&] {
      ConnectToPipe(&fd, "Keep");
      return fd >= 0;
    }));
    ASSERT_TRUE(WaitFor([&] { return listener.connections.load() == 1; }));
    if (keep) {
      // Still open: data written by the listener side arrives.
      std::vector<int> kept;
      ASSERT_TRUE(WaitFor([&] {
        kept = listener.TakeKept();
        return !kept.empty();
      }));
      ASSERT_EQ(kept.size(), 1u);
      ASSERT_EQ(write(kept[0], "hi", 2), 2);
      close(kept[0]);
      EXPECT_EQ(ReadToEnd(fd), "hi");
    } else {
      EXPECT_TRUE(SendAll(fd, "abc"));
      shutdown(fd, SHUT_WR);
      ASSERT_TRUE(WaitFor([&] { return listener.Records().size() == 1; }));
      EXPECT_EQ(listener.Records()[0], "abc");
      EXPECT_EQ(ReadToEnd(fd), "");  // closed by the listener
    }
    close(fd);
  }
}

TEST_F(PipeListener, PeerOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  RecordingListener listener;
  listener.path = GetPipePath("Guarded");
  listener.Start(20);
  // The listener narrows the socket's mode after binding it: open it only after that.
  ASSERT_TRUE(WaitFor([&] { return Exists(listener.path) && ModeOf(listener.path) == 0600u; }));
  // Open the way for the other user, so that only the listener's own check stands.
  ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((runtime.path() + "/quorvanta").c_str(), 0755), 0);
  ASSERT_EQ(chmod(listener.path.c_str(), 0666), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, listener.path.c_str());
    // The socket file exists from bind on; the listener may not be listening yet.
    int tries = 0;
    while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (errno != ECONNREFUSED || ++tries == 200) _exit(3);
      usleep(10000);
    }
    // The listener hangs up without handing the connection on.
    char byte;
    pollfd p = {fd, POLLIN, 0};
    _exit(poll(&p, 1, 20000) == 1 && read(fd, &byte, 1) == 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(listener.connections.load(), 0);
}

}  // namespace
