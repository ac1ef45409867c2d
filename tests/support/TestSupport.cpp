/*
 * Gives tests scratch folders, environment changes that undo themselves, runs of external
 * programs, and facts about memory and processes read from /proc. RunTool starts a program with
 * three pipes, moves all its data in one poll loop, waits for it and hands its processor time to
 * NoteToolTime. Many failures come back as plain values, such as an empty string, false or an exit
 * code of -1, which leaves the verdict to the calling test. ChildEndsWithItsParent polls in steps
 * of ten milliseconds, first to find a grandchild through /proc and then to reap it.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestRegex.h"

extern char** environ;

namespace qvtest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvtest.XXXXXX";
  // mkdtemp writes the chosen name over the six X in place, so it needs a writable,
  // null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    return;
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  // path_ stays empty when mkdtemp failed, and then there is nothing to remove. The error_code
  // keeps remove_all from throwing out of a destructor.
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

// Tries the three folders in order and returns the first path this process may execute. PATH plays
// no part.
std::string FindTool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/"}) {
    std::string candidate = std::string(dir) + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

namespace {

// bench/test_cpu_by_entry.sh sums the processor time of the tools by program and by test: with
// QV_TOOL_TIMES set, each run adds "<program> <user s> <system s> <Suite.Test>" to that file.
void NoteToolTime(const std::string& program, const rusage& usage) {
  const char* log = std::getenv("QV_TOOL_TIMES");
  if (!log || !*log) return;
  // Append mode puts each line at the file's current end, and the line goes out in a single write,
  // so test processes that share the log do not overwrite one another.
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string name = program.substr(program.find_last_of('/') + 1);
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string by = test ? std::string(test->test_suite_name()) + "." + test->name() : "-";
  char line[1024];
  const int length =
      std::snprintf(line, sizeof line, "%s %ld.%06ld %ld.%06ld %s\n", name.c_str(),
                    long(usage.ru_utime.tv_sec), long(usage.ru_utime.tv_usec),
                    long(usage.ru_stime.tv_sec), long(usage.ru_stime.tv_usec), by.c_str());
  // snprintf returns the length the whole line would need. A line that does not fit the buffer is
  // dropped rather than logged cut short.
  if (length > 0 && size_t(length) < sizeof line && write(fd, line, size_t(length)) < 0) {
  }
  close(fd);
}

}  // namespace

// argv must hold at least the program, since argv[0] is both started and logged. A result returned
// early keeps its exitCode of -1.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input) {
  ToolResult result;
  int in[2], out[2], err[2];
  // With O_CLOEXEC the child keeps only the copies that dup2 makes as 0, 1 and 2. Were it to
  // inherit the write end of its own stdin, it would never see that input end.
  if (pipe2(in, O_CLOEXEC) != 0) return result;
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here too: while this process holds a write end of out or err,
  // reading them never reaches end of file and the loop below would not finish.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return result;
  }

  // Feed stdin and drain both outputs together so that no pipe fills up and stalls the child.
  size_t written = 0;
  if (input.empty()) {
    // Closing at once gives the child an immediate end of file on stdin.
    close(in[1]);
    in[1] = -1;
  } else {
    // POLLOUT promises room for some bytes, not for the whole rest of the input. A blocking write
    // could wait on a child that is itself waiting for its output to be read.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  char buf[65536];
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    // An index of -1 means the pipe is not polled this round. The indices shift as pipes close:
    // with stdout done, stderr sits at 0 and stdin at 1.
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) {
      outIdx = n;
      fds[n++] = {out[0], POLLIN, 0};
    }
    if (errOpen) {
      errIdx = n;
      fds[n++] = {err[0], POLLIN, 0};
    }
    if (in[1] >= 0) {
      inIdx = n;
      fds[n++] = {in[1], POLLOUT, 0};
    }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(in[1], input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      // An error other than a full pipe ends the feeding: the rest counts as written, so the block
      // below closes the pipe while the outputs are still drained.
      if (w < 0 && errno != EAGAIN) written = input.size();
      if (written >= input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    for (auto [idx, fd, open, sink] : {std::tuple{outIdx, out[0], &outOpen, &result.output},
                                       std::tuple{errIdx, err[0], &errOpen, &result.errorOutput}}) {
      // A hang-up is read as well, because bytes may still wait in the pipe. Only a read of 0 or a
      // real error marks the stream as finished; EINTR leaves it open for the next round.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = read(fd, buf, sizeof buf);
      if (r > 0)
        sink->append(buf, static_cast<size_t>(r));
      else if (r == 0 || errno != EINTR)
        *open = false;
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);

  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, as it also reports the processor time used. This comes after the
  // draining, when the child can no longer block on a full output pipe.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  NoteToolTime(argv[0], usage);
  return result;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. had_
  // tells a variable that was set but empty from one that was absent.
  if (const char* held = getenv(name)) {
    had_ = true;
    before_ = held;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_)
    setenv(name_.c_str(), before_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// Each step adds 201 bytes, a slash and 200 equal letters, so the result can overshoot by up to
// 200: from "/tmp" with length 300 the size goes 4, 205, 406. The letters run from a to z and
// start over.
std::string LongPath(const std::string& root, size_t length) {
  std::string path = root;
  for (char letter = 'a'; path.size() < length; letter = letter == 'z' ? 'a' : char(letter + 1))
    path += "/" + std::string(200, letter);
  return path;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Walks the mappings in the ascending order smaps lists them, with covered as the first address
// not yet accounted for. A zero length is true without reading a line.
bool AsksForHugePages(const void* begin, uint64_t length) {
  std::ifstream smaps("/proc/self/smaps");
  uintptr_t covered = reinterpret_cast<uintptr_t>(begin);
  const uintptr_t end = covered + length;
  uintptr_t start = 0, stop = 0;
  std::string line;
  while (covered < end && std::getline(smaps, line)) {
    if (line.rfind("VmFlags:", 0) != 0) {
      // A mapping's first line: "start-end perms ..."; its VmFlags line ends its block.
      unsigned long a = 0, b = 0;
      char dash = 0;
      // Attribute lines do not pass as addresses: "Anonymous:" gives the hex digit A and the
      // character n, then fails at o, so fewer than three fields are read.
      if (std::sscanf(line.c_str(), "%lx%c%lx", &a, &dash, &b) == 3 && dash == '-')
        start = a, stop = b;
      continue;
    }
    // Mappings that end before covered or start after it are passed over. After a gap each later
    // mapping starts beyond covered, which then stays put, and the result is false.
    if (stop <= covered || start > covered) continue;
    if (line.find(" hg") == std::string::npos) return false;
    covered = stop;
  }
  return covered >= end;
}

uint64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The kernel gives the figure in kB, and stoull skips the blanks before the number and stops at
  // the unit: 2048 kB becomes 2097152 bytes. Without such a line the result is 0.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

bool ResetPeakResident() {
  std::ofstream refs("/proc/self/clear_refs");
  // Writing 5 to clear_refs is the kernel's request to reset the peak. The flush makes the write
  // happen now, so that a refusal shows in the returned state.
  refs << "5";
  refs.flush();
  return bool(refs);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

Regex::Regex(const std::string& pattern, bool lines) {
  const int error = regcomp(&compiled_, pattern.c_str(), REG_EXTENDED | (lines ? REG_NEWLINE : 0));
  compiles_ = error == 0;
  if (!compiles_) {
    char message[256];
    regerror(error, &compiled_, message, sizeof message);
    ADD_FAILURE() << "the expression " << pattern << " does not compile: " << message;
  }
}

Regex::~Regex() {
  if (compiles_) regfree(&compiled_);
}

template <typename Found>
void Regex::EachMatch(const std::string& text, Found found) const {
  if (!compiles_) return;
  std::vector<regmatch_t> groups(compiled_.re_nsub + 1);
  for (size_t from = 0; from <= text.size();) {
    // REG_STARTEND: the text may hold null bytes, and ^ and \b see the letter before from.
    groups[0].rm_so = regoff_t(from);
    groups[0].rm_eo = regoff_t(text.size());
    if (regexec(&compiled_, text.c_str(), groups.size(), groups.data(), REG_STARTEND) != 0) break;
    RegexMatch match;
    for (const regmatch_t& g : groups)
      match.push_back(g.rm_so < 0 ? std::string()
                                  : text.substr(size_t(g.rm_so), size_t(g.rm_eo - g.rm_so)));
    if (!found(std::move(match))) break;
    // After an empty match the next search starts a letter on.
    from = size_t(groups[0].rm_eo) + (groups[0].rm_so == groups[0].rm_eo ? 1 : 0);
  }
}

RegexMatch Regex::Search(const std::string& text) const {
  RegexMatch first;
  EachMatch(text, [&](RegexMatch match) {
    first = std::move(match);
    return false;
  });
  return first;
}

std::vector<RegexMatch> Regex::SearchAll(const std::string& text) const {
  std::vector<RegexMatch> all;
  EachMatch(text, [&](RegexMatch match) {
    all.push_back(std::move(match));
    return true;
  });
  return all;
}

std::string SourceDir() {
  const char* dir = std::getenv("QV_SOURCE_DIR");
  return dir && *dir ? dir : ".";
}

void SaveFuzzSeed(const std::string& target, const std::string& name, const std::string& bytes) {
  const char* root = std::getenv("QV_FUZZ_SEED_DIR");
  // A seed of exactly 65536 bytes is still kept.
  if (!root || !*root || bytes.size() > 65536) return;
  const std::string folder = std::string(root) + "/" + target;
  // Case names become file names: anything but letters, digits, '.', '-' and '_' turns to '_'.
  std::string file = name;
  // Different names can fall together: "a/b" and "a b" both become "a_b", and the later seed
  // replaces the earlier one.
  for (char& c : file)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  EXPECT_TRUE(WriteFile(folder + "/" + file, bytes)) << folder << "/" << file;
}

namespace {

// The first child of any thread of the process; -1 when it has none.
pid_t FirstChildOf(pid_t pid) {
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  // The kernel lists children under the thread that created them, so looking at the main thread
  // alone would miss a child started from another one.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream children(task.path() / "children");
    long child = -1;
    if (children >> child && child > 0) return static_cast<pid_t>(child);
  }
  return -1;
}

// Reaps pid within ms milliseconds; false when it is still running.
bool ReapWithin(pid_t pid, int ms) {
  for (int waited = 0; waited <= ms; waited += 10) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    usleep(10000);
  }
  return false;
}

}  // namespace

bool ChildEndsWithItsParent(void (*start)()) {
  // Orphans come to this process, so that it sees them end rather than PID 1.
  int wasSubreaper = 0;
  prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper);
  // This must be in force before the parent dies, for orphans are handed over at that moment.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t parent = fork();
  if (parent == 0) {
    start();
    // _exit skips the exit handlers and stdio flushing that the fork copied from the test process.
    _exit(0);
  }
  pid_t child = -1;
  // Gives start up to ten seconds to produce a child. A failed fork skips the loop, the kill and
  // the reaping, and the answer is false.
  for (int waited = 0; parent > 0 && child < 0 && waited < 10000; waited += 10) {
    child = FirstChildOf(parent);
    if (child < 0) usleep(10000);
  }
  if (parent > 0) {
    kill(parent, SIGKILL);
    // Once the parent is reaped, its child already belongs to this process, so ReapWithin can wait
    // for it.
    waitpid(parent, nullptr, 0);
  }
  bool ended = child > 0 && ReapWithin(child, 5000);
  // The child outlived its parent: it is killed so that none is left running, while ended stays
  // false.
  if (child > 0 && !ended) {
    kill(child, SIGKILL);
    ReapWithin(child, 5000);
  }
  prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper);
  return ended;
}

}  // namespace qvtest
