// Helpers of the tests that need a real X display: an Xvfb of their own when none is given, and
// programs (xdotool, xclip, import) run while the main loop goes on serving the display, so that a
// client that waits for us (a clipboard request) gets its answer.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/LRunLoop.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace xdisplay {

// True when a display is there: an Xvfb of this process's own (stopped at exit), so that tests
// running side by side never see each other's windows, focus or screenshots; else DISPLAY as
// given.
inline bool EnsureDisplay() {
  static const bool ready = [] {
    const char* display = getenv("DISPLAY");
    const bool given = display && *display;
    std::string xvfb = qvtest::FindTool("Xvfb");
    if (xvfb.empty()) return given;
    int fds[2];
    if (pipe(fds) != 0) return given;
    std::string fd = std::to_string(fds[1]);
    // -terminate: the server ends once its last client has gone, so it never outlives a test
    // that crashed.
    // Screenshots of large windows at scale 2 need a larger screen (QV_XVFB_SCREEN=2600x2000x24).
    // At GDK_SCALE=2 the screen is as many points as at 1: the main window fits on it alike.
    // -r: no key repeats itself; on a loaded machine a typed key's release can come later than
    // the repeat delay ("beeeeen" for "ben").
    const char* chosen = getenv("QV_XVFB_SCREEN");
    const char* scale = getenv("GDK_SCALE");
    const std::string screen = chosen ? chosen : scale && std::string(scale) == "2" ? "2560x2048x24" : "1280x1024x24";
    std::vector<std::string> args = {xvfb, "-displayfd", fd, "-screen", "0", screen,
                                     "-nolisten", "tcp", "-terminate", "-r"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    static pid_t server = 0;
    // The server's own output goes nowhere: a pipe of ours it held would never end.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return given;
    close(fds[1]);
    std::string number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    // A loaded machine can take many seconds to start the server.
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      kill(server, SIGTERM);
      return given;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    atexit([] {
      if (server > 0) kill(server, SIGTERM);
    });
    return true;
  }();
  return ready;
}

struct Result {
  int exitCode = -1;
  std::string output;
};

// Runs the program (absolute path) with the arguments and input, without a shell, while the main
// loop keeps running; gives up after timeoutMs.
inline Result RunPumping(const std::vector<std::string>& args, const std::string& input = {},
                         int timeoutMs = 15000) {
  Result result;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return result;
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Programs that fork a server of their own (xclip -i) must not hold this process's standard
  // error open: CTest waits for it to close.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return result;
  }
  if (!input.empty()) {
    ssize_t ignored = write(in[1], input.data(), input.size());
    (void)ignored;
  }
  close(in[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, size_t(n));
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(out[0]);
      return result;
    }
    LRunLoop::RunOnce(5);
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, size_t(n));
  close(out[0]);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Runs the main loop for a while.
inline void Pump(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) LRunLoop::RunOnce(5);
}

template <class Fn>
bool PumpUntil(Fn condition, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    LRunLoop::RunOnce(5);
  }
  return true;
}

// Types text with xdotool one letter at a time into whatever has the focus, sending a letter
// again (up to five times) while it has not arrived: xdotool maps a spare key for a letter
// outside the keyboard layout and maps it back soon after, so a client slow to read the key sees
// the key without the letter. What is checked is that every letter that arrives lands as typed;
// readText gives the control's text.
template <typename ReadText>
::testing::AssertionResult TypeEachLetter(const std::string& xdotool, const std::string& typed,
                                          ReadText readText) {
  std::string expected;
  for (size_t at = 0; at < typed.size();) {
    size_t n = 1;
    while (at + n < typed.size() && (static_cast<unsigned char>(typed[at + n]) & 0xC0) == 0x80) ++n;
    const std::string letter = typed.substr(at, n);
    expected += letter;
    bool arrived = false;
    for (int attempt = 0; attempt < 5 && !arrived; ++attempt) {
      if (RunPumping({xdotool, "type", "--delay", "100", letter}).exitCode != 0)
        return ::testing::AssertionFailure() << "xdotool could not type " << letter;
      arrived = PumpUntil([&] { return readText().size() >= expected.size(); }, 3000);
    }
    const std::string text = readText();
    if (text != expected)
      return ::testing::AssertionFailure()
             << "after the letter " << letter << " the field holds \"" << text << "\"";
    at += n;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace xdisplay
