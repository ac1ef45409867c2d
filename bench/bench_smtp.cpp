// Sending one message with ten 5 MB attachments to a loopback SMTP server (aiosmtpd that accepts
// and drops what it gets): the program's SMTP client in a process of its own against msmtp
// handed the same message composed by the program, each run timed with its peak memory. The
// client streams the attachments, so its peak stays far below the 50 MB it sends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "bench/BenchProcess.h"
#include "bench/BenchTimes.h"
#include "services/email/MailText.h"
#include "services/email/SmtpClient.h"
#include "tests/base/NetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Compares whole sends of the same mail over loopback, each made by a new process. Started with
// --send, the program is only the client: it sends once and exits. Otherwise Prepare starts the
// server, writes the attachments, the composed message and msmtp's configuration, and main sets
// gSetup only if that worked. Both benchmarks read their paths and port from gSetup, run one child
// per iteration and pass its time and peak memory to Report; PrintRatios then compares the times
// kept.
constexpr int kAttachments = 10;
constexpr size_t kAttachmentBytes = 5u << 20;
// Prepare composes msmtp's message from these and SendOnce fills the client's from them. The
// client process gets only the address and the paths as arguments, so the shared texts have to be
// constants.
constexpr char kSender[] = "me@example.org";
constexpr char kRecipient[] = "anna@example.com";
constexpr char kSubject[] = "Ten pictures";
constexpr char kBody[] = "The pictures are attached.\n";

// Binding to port 0 lets the system pick a free port, whose number is then given to the
// controller. The size limit is lifted because aiosmtpd's default is smaller than this message.
// The port line is flushed at once, since Prepare waits for it, and signal.pause keeps the server
// running.
constexpr char kSinkServer[] = R"PY(
import signal, socket
from aiosmtpd.controller import Controller

class Sink:
    async def handle_DATA(self, server, session, envelope):
        return '250 OK'

probe = socket.socket()
probe.bind(('127.0.0.1', 0))
port = probe.getsockname()[1]
probe.close()
controller = Controller(Sink(), hostname='127.0.0.1', port=port, data_size_limit=None)
controller.start()
print('PORT %d' % port, flush=True)
signal.pause()
)PY";

// Members are destroyed in reverse order, so the server object goes before the directory that
// holds its script and is its working directory.
struct Setup {
  std::unique_ptr<qvtest::TempDir> dir;
  std::unique_ptr<nettest::ChildServer> server;
  std::vector<std::string> files;
  std::string message;  // the composed message msmtp reads
  std::string msmtpConfig;
  int port = 0;
};

// Null when the preparation failed; both benchmarks then skip with an error instead of running.
Setup* gSetup = nullptr;

bool Prepare(Setup* s) {
  s->dir = std::make_unique<qvtest::TempDir>();
  const std::string script = s->dir->file("sink.py");
  std::ofstream(script) << kSinkServer;
  // The system's Python comes first, as that is the one a distribution's python3-aiosmtpd package
  // serves; another python3 on the path may lack the module.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : qvtest::FindTool("python3");
  s->server = std::make_unique<nettest::ChildServer>(std::vector<std::string>{python, script}, s->dir->path());
  const std::string line = s->server->LineWith("PORT ");
  // No port line means that the server did not start, for example because the import failed.
  if (line.empty()) return false;
  // Skips the five characters of "PORT ", so "PORT 40321" gives 40321.
  s->port = atoi(line.c_str() + 5);
  uint32_t seed = 12345;
  for (int i = 0; i < kAttachments; ++i) {
    std::string data(kAttachmentBytes, '\0');
    // Takes the top byte of each step, as the low bits of such a generator repeat after short
    // periods. The seed runs on from file to file, so the attachments differ from one another but
    // are the same in every run.
    for (char& c : data) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    s->files.push_back(s->dir->file("picture-" + std::to_string(i) + ".jpg"));
    std::ofstream(s->files.back(), std::ios::binary) << data;
  }
  // Filled only once the list of files is complete, because a growing vector may move its strings
  // and leave these pointers dangling.
  std::vector<const char*> paths;
  for (const std::string& f : s->files) paths.push_back(f.c_str());
  OutgoingMail mail;
  mail.sender = kSender;
  mail.recipients = {kRecipient};
  mail.subject = kSubject;
  mail.body = kBody;
  mail.attachmentPaths = paths.data();
  mail.attachmentCount = paths.size();
  s->message = s->dir->file("message.eml");
  std::ofstream out(s->message, std::ios::binary);
  LDefaultProgressHandler quiet;
  // Each piece of text goes straight to the file; returning 0 tells the composer to go on.
  if (ComposeMail(&quiet, mail, "\n", false, [&](const std::string& text) {
        out << text;
        return 0;
      }) != 0)
    return false;
  out.close();
  s->msmtpConfig = s->dir->file("msmtprc");
  std::ofstream(s->msmtpConfig) << "account default\nhost 127.0.0.1\nport " << s->port
                                << "\nfrom " << kSender << "\ntls off\nauth off\n";
  // msmtp wants its user configuration readable and writable by the owner only.
  chmod(s->msmtpConfig.c_str(), 0600);
  return true;
}

// One run of a program with its standard input read from a file.
qvbench::ProcessRun RunWithInput(const std::vector<std::string>& args, const std::string& input) {
  qvbench::ProcessRun run;
  std::vector<char*> argv;
  // These pointers borrow the strings in args, which outlive the spawn. posix_spawn takes
  // non-const pointers but does not change the text.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Started before the spawn, so that starting the process counts as part of the send.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawn does not search the path, so the first argument has to be the program's full path.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  struct rusage usage = {};
  // wait4 reports the usage of this one child. getrusage for all children would give the highest
  // peak of any run so far. A signal or a nonzero exit status counts as failure.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in KiB already.
  run.peakKiB = usage.ru_maxrss;
  return run;
}

void Report(benchmark::State& state, const qvbench::ProcessRun& run, long* peak) {
  // Negative seconds mark a run that failed.
  if (run.seconds < 0) {
    state.SkipWithError("the send failed");
    return;
  }
  // The benchmarks use manual time, so each iteration has to hand in its own.
  state.SetIterationTime(run.seconds);
  *peak = std::max(*peak, run.peakKiB);
}

void BM_SmtpClientProcess(benchmark::State& state) {
  if (!gSetup) return state.SkipWithError("no loopback server (python3-aiosmtpd missing)");
  // Runs this same program again: --send leads main to SendOnce, with host and port as the second
  // argument and the ten paths from the third on.
  std::vector<std::string> args = {qvbench::SelfExecutable(), "--send",
                                   "127.0.0.1:" + std::to_string(gSetup->port)};
  args.insert(args.end(), gSetup->files.begin(), gSetup->files.end());
  long peak = 0;
  for (auto _ : state) Report(state, qvbench::RunProcess(args), &peak);
  state.counters["peak_MiB"] = double(peak) / 1024;
  // Counts the attachments' own bytes, 52428800 for each send, without the encoding and headers
  // that are added on the wire.
  state.SetBytesProcessed(int64_t(state.iterations()) * kAttachments * int64_t(kAttachmentBytes));
}
BENCHMARK(BM_SmtpClientProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MsmtpProcess(benchmark::State& state) {
  if (!gSetup) return state.SkipWithError("no loopback server (python3-aiosmtpd missing)");
  const std::string msmtp = qvtest::FindTool("msmtp");
  if (msmtp.empty()) return state.SkipWithError("msmtp is not installed");
  const std::vector<std::string> args = {msmtp, "-C", gSetup->msmtpConfig, kRecipient};
  long peak = 0;
  for (auto _ : state) Report(state, RunWithInput(args, gSetup->message), &peak);
  state.counters["peak_MiB"] = double(peak) / 1024;
  state.SetBytesProcessed(int64_t(state.iterations()) * kAttachments * int64_t(kAttachmentBytes));
}
BENCHMARK(BM_MsmtpProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintRatios(const TimeKeepingReporter& times) {
  // A ratio of 0.91 means that our send takes about 1.10 times as long as msmtp's.
  std::printf("msmtp time / our time (above 1: ours is faster; the target is at least 0.91):\n");
  PrintTimeRatio(times, "ten 5 MB attachments over loopback", "BM_MsmtpProcess", "BM_SmtpClientProcess");
}

// The client's side as a process: host, then the attachment paths.
int SendOnce(int argc, char** argv) {
  std::vector<const char*> paths;
  for (int i = 3; i < argc; ++i) paths.push_back(argv[i]);
  SmtpMessage message;
  message.recipients = kRecipient;
  message.sender = kSender;
  message.subject = kSubject;
  message.body = kBody;
  message.attachmentPaths = paths.data();
  message.attachmentCount = paths.size();
  message.smtpHost = argv[2];
  LDefaultProgressHandler quiet;
  return SendMailSmtp(&quiet, message) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a connection the other side has closed then returns an error instead of ending the
  // process. Set before the --send branch, so it holds for the client as well.
  signal(SIGPIPE, SIG_IGN);
  // Must come before Prepare, or each client process would start a server and compose the mail
  // itself.
  if (argc >= 3 && std::strcmp(argv[1], "--send") == 0) return SendOnce(argc, argv);
  Setup setup;
  if (Prepare(&setup)) gSetup = &setup;
  std::vector<char*> args = InterleavedArguments(argc, argv);
  // The last element of the vector is not counted as an argument.
  int count = int(args.size()) - 1;
  const int status = RunBenchmarksAndPrintRatios(count, args.data(), PrintRatios);
  // Setup is a local of main, so the global pointer is cleared before it goes away.
  gSetup = nullptr;
  return status;
}
