/*
 * Checks the channel through which a worker process reports to its parent and waits for it, and
 * the running of a named task in a real child process. The fixture joins a channel to two pipes,
 * and the test acts as the parent: it compares the raw bytes sent and writes or closes the input
 * to wake or cancel the worker. For the child process the program starts itself again, and a
 * static initializer that finds QV_WORKER_TASK runs the task and exits before any test starts.
 */
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/threads/LWorkerChannel.h"
#include "tests/base/SignalInterrupter.h"
#include "tests/support/TestSupport.h"

namespace {

// The monotonic clock keeps changes of the system time out of the measured intervals.
double Seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A channel over two pipes: the test plays the parent.
class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(toParent, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
    // Sent() reads until the pipe is empty; a blocking read end would hang there, because the
    // write end stays open.
    fcntl(toParent[0], F_SETFL, O_NONBLOCK);
    // Room for the largest message, so that the child never waits for the test to read.
    ASSERT_GE(fcntl(toParent[1], F_SETPIPE_SZ, 1 << 18), 1 << 17);
    out = fdopen(toParent[1], "w");
    in = fdopen(toChild[0], "r");
    channel = new LWorkerChannel(out, in);
  }
  void TearDown() override {
    delete channel;
    fclose(out);
    fclose(in);
    // The two fclose calls already closed toParent[1] and toChild[0], so only the parent's ends
    // are left.
    close(toParent[0]);
    if (toChild[1] >= 0) close(toChild[1]);
  }
  // Everything the child sent so far.
  std::string Sent() {
    // Reading drains the pipe, so each call returns only what arrived since the previous one.
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(toParent[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
    return bytes;
  }
  void ParentWrites(const std::string& bytes) {
    ASSERT_EQ(write(toChild[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void ParentCloses() {
    close(toChild[1]);
    // Marks the end as closed, so that TearDown does not close the same descriptor number twice.
    toChild[1] = -1;
  }

  int toParent[2], toChild[2];
  FILE* out = nullptr;
  FILE* in = nullptr;
  LWorkerChannel* channel = nullptr;
};

TEST_F(Channel, HeartbeatRidesOnCancellationChecks) {
  EXPECT_FALSE(channel->IsCancelled());
  EXPECT_FALSE(channel->IsCancelled());
  EXPECT_EQ(Sent(), "\x13");  // once, not twice within a second
  // Waiting input alone means cancellation here.
  ParentWrites("x");
  EXPECT_TRUE(channel->IsCancelled());
}

TEST_F(Channel, ReportsBecomeTaggedMessages) {
  channel->SetStatusText("a", 0);
  channel->SetStatusText("bc", 1);
  channel->SetStatusText("d", 2);
  channel->SetStatusText("never", 3);
  channel->ShowMessage("hi");
  channel->BeginIndeterminateProgress();
  channel->EndIndeterminateProgress();
  // Kind 1 sends just the byte 2 and drops its data, kind 0 sends 1 and the data, and kind 7 sends
  // 0 and the data.
  channel->WriteData(1, "ignored!!!", 10);
  channel->WriteData(0, "abc", 3);
  channel->WriteData(7, "xy", 2);
  // The length 28 is spelled out because the expected bytes contain zeros, which would end a plain
  // literal early.
  EXPECT_EQ(Sent(), std::string("\x81\x01\x00"
                                "a"
                                "\x82\x02\x00"
                                "bc"
                                "\x83\x01\x00"
                                "d"
                                "\x80\x02\x00"
                                "hi"
                                "\x11\x12\x02"
                                "\x01"
                                "abc"
                                "\x00"
                                "xy",
                                28));

  std::string huge(70000, 'q');
  huge[65535] = 'Z';  // just past what goes out
  channel->ShowMessage(huge.c_str());
  std::string sent = Sent();
  // Two length bytes can state at most 65535, so the text is cut there; tag and length add three
  // bytes.
  ASSERT_EQ(sent.size(), 3u + 65535u);
  EXPECT_EQ(sent.substr(0, 3), std::string("\x80\xFF\xFF", 3));
  EXPECT_EQ(sent.find('Z'), std::string::npos);
}

TEST_F(Channel, ProgressIsThrottledButTheEndAlwaysGoes) {
  double start = Seconds();
  channel->SetProgress(0.1);
  channel->SetProgress(0.2);  // within 250 ms of the first
  // After a stall the second report could rightly go out, so the count below would prove nothing.
  if (Seconds() - start > 0.2) GTEST_SKIP() << "the machine stalled between two calls";
  channel->SetProgress(1.0);
  std::string sent = Sent();
  // Two messages of nine bytes, a tag and a raw double each; the 0.2 was dropped, not sent later.
  ASSERT_EQ(sent.size(), 18u);
  double first, last;
  std::memcpy(&first, sent.data() + 1, 8);
  std::memcpy(&last, sent.data() + 10, 8);
  EXPECT_EQ(sent[0], '\x10');
  EXPECT_EQ(sent[9], '\x10');
  EXPECT_EQ(first, 0.1);
  EXPECT_EQ(last, 1.0);
}

TEST_F(Channel, WaitsEndOnTheirSignalOnTimeOrOnTheParent) {
  LSignalObject signal;
  // The waits return 0 for a set signal and 2 when time runs out. Sleep returns 0 after its full
  // time and 1 when the parent has written.
  EXPECT_EQ(channel->WaitForSignal(signal, 0), 2);
  signal.Set();
  EXPECT_EQ(channel->WaitForSignal(signal, 1000), 0);
  EXPECT_TRUE(signal.IsSet());  // not consumed
  LSignalSet empty;
  EXPECT_EQ(channel->WaitForMultiple(&empty, 50), 2);
  LSignalSet set;
  set.Add(signal);
  EXPECT_EQ(channel->WaitForMultiple(&set, 1000), 0);
  EXPECT_EQ(channel->Sleep(20), 0);

  // Input from the parent during a long sleep ends it well before its time.
  std::thread parent([&] {
    usleep(100 * 1000);
    ParentWrites("!");
  });
  double start = Seconds();
  EXPECT_EQ(channel->Sleep(20000), 1);
  EXPECT_LT(Seconds() - start, 10.0);
  parent.join();
}

// A handled process signal neither cuts a wait short nor reads as the end of the input.
TEST_F(Channel, InterruptionsAreNeitherEventsNorTheEndOfInput) {
  // Input would end the waits early, so the parent thread holds its bytes back until they are
  // over.
  std::atomic<bool> waitsDone{false};
  std::thread parent([&] {
    while (!waitsDone) usleep(1000);
    usleep(50 * 1000);  // the read below is blocked by then
    ParentWrites("abcd");
  });
  LSignalObject unset;
  {
    SignalInterrupter interrupter;
    double start = Seconds();
    EXPECT_EQ(channel->Sleep(150), 0);
    EXPECT_EQ(channel->WaitForSignal(unset, 100), 2);
    // The waits add up to 250 ms; one cut short by a signal would bring the sum below this bound.
    EXPECT_GE(Seconds() - start, 0.2);
    waitsDone = true;
    char buffer[4] = {};
    EXPECT_TRUE(channel->ReadData(buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "abcd");
  }
  parent.join();
}

TEST_F(Channel, ReadDataTakesExactlyWhatIsAskedFor) {
  ParentWrites("abcdef");
  char buffer[4] = {};
  // Asking for nothing succeeds and takes nothing: the next read still starts at 'a'.
  EXPECT_TRUE(channel->ReadData(buffer, 0));
  EXPECT_TRUE(channel->ReadData(buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // Without the close, the next read would wait for the two bytes that are missing.
  ParentCloses();
  EXPECT_FALSE(channel->ReadData(buffer, 4));  // only "ef" was left
  EXPECT_TRUE(channel->IsCancelled());         // the end of input is a cancellation too
}

// A task as a real child process: the test program starts itself again with QV_WORKER_TASK.
class ReverseTask : public LWorkerTask {
 public:
  ReverseTask() : LWorkerTask("reverse") {}
  int Run(LWorkerChannel& channel) override {
    char bytes[4];
    if (!channel.ReadData(bytes, 4)) return 2;
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
    channel.WriteData(0, bytes, 4);
    channel.SetProgress(1.0);
    // Then wait for the parent to hang up.
    return channel.SleepInfinite() == 1 ? 0 : 2;
  }
};

// The task must be registered before it is run by name. std::_Exit ends the child at once, so the
// test runner adds nothing to the output being compared; without the variable the tests run as
// usual.
[[maybe_unused]] const int kWorker = [] {
  const char* task = std::getenv("QV_WORKER_TASK");
  if (!task) return 0;
  RegisterWorkerTask(new ReverseTask);
  std::_Exit(RunWorkerTask(task) == 0 ? 0 : 1);
}();

TEST(WorkerTask, ChildRunsTheNamedTaskOverItsStandardStreams) {
  char self[4096] = {};
  // readlink writes no terminator, so the zeroed array and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  setenv("QV_WORKER_TASK", "reverse", 1);
  qvtest::ToolResult result = qvtest::RunTool({self}, "1234");
  EXPECT_EQ(result.exitCode, 0);
  double one = 1.0;
  // After the data (tag 1 and the reversed bytes) and the progress report comes 0x13, the
  // heartbeat sent as the task begins to wait for the parent.
  std::string progress = "\x10" + std::string(reinterpret_cast<const char*>(&one), 8);
  EXPECT_EQ(result.output, std::string("\x01"
                                       "4321",
                                       5) +
                               progress + "\x13");

  setenv("QV_WORKER_TASK", "unknown", 1);
  result = qvtest::RunTool({self}, "");
  // Left set, the variable would turn a later start of this program into a worker again.
  unsetenv("QV_WORKER_TASK");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "");
}

}  // namespace
