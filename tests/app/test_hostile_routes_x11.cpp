// Hostile files, made here and small, through every route a user takes: a PNG bomb (16384 x
// 16384 pixels, a gigabyte decoded, in a megabyte) shrunk to 25 % by either method, a PDF whose
// JBIG2 region keeps its decoder going, a page of one path of 50,000 segments, a tiling pattern
// that paints itself, a page whose user unit makes it miles wide and a Type 3 glyph that shows
// itself. Each route ends each file with its status and reason, no page-drawing process outlives
// the page it drew, and the memory of the program's processes stays within 600 MiB for the
// largest and a gigabyte for all of them: sampled from /proc, the program's own processes for a
// line it runs (the command line, a line handed to an open window), and for the window made here
// (its batch, its preview, Combine) the work's own allocations in this process and its page-drawing
// children. A stop asked of a line (SIGTERM) while it inflates a PDF bomb ends it within a second.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/LProgramWiring.h"
#include "app/preview/PreviewPane.h"
#include "base/files/LPath.h"
#include "base/threads/LProgressHandler.h"
#include "conversion/combine/CombineJob.h"
#include "conversion/job/FileStatus.h"
#include "options/ConversionOptions.h"
#include "pdf/pages/LPdfImagePages.h"
#include "tests/app/MainWindowJourney.h"
#include "tests/app/PdfFixtures.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/TestSupport.h"

// Last: the X headers' macros would clash with the test framework's headers.
#include "tests/app/ProgramFixture.h"

namespace {

struct Hostile {
  const char* name;
  int32_t percent;        // the resize asked (0: none)
  int32_t status;         // the file's status
  const char* reason;     // what standard error says of it (empty: nothing)
  int exitStatus;         // a line's exit status
  int32_t downscale = 0;  // the resize's method (kResampleMethodNames)
  bool inked = false;     // the page written has dark marks (not a white page)
};

// The files, in the order of the table below.
const std::vector<Hostile>& Files() {
  static const std::vector<Hostile> files = {
      {"bomb.png", 25, kFileStatusConverted, "", 0},
      {"bomb.png", 25, kFileStatusConverted, "", 0, 1},
      {"loop.pdf", 0, kFileStatusPageNotDrawn,
       "loop.pdf: A page takes more time or memory to draw than a page is given", 1},
      {"path.pdf", 0, kFileStatusPageNotDrawn,
       "path.pdf: A page takes more time or memory to draw than a page is given", 1},
      {"pattern.pdf", 0, kFileStatusConverted, "pattern.pdf: page 1: drawn by our own PDF renderer",
       0},
      {"miles.pdf", 0, kFileStatusImageTooLarge, "miles.pdf: Image dimensions are too large\n", 1},
      {"type3.pdf", 0, kFileStatusConverted,
       "type3.pdf: page 1: drawn by our own PDF renderer: the platform renderer stopped drawing, "
       "waiting on itself",
       0, 0, true},
  };
  return files;
}

// 14,400 points a side in units of 75,000 points: a page of 15,000,000 inches.
std::string MilesWidePdf() {
  const std::string content = "0 0 1 rg 0 0 100 100 re f";
  return qvtest::ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] "
       "/UserUnit 75000 /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

bool MakeFiles(const std::string& folder) {
  return qvtest::WriteHugePng(folder + "/bomb.png", 16384, 16384, true) &&
         qvtest::WriteFile(folder + "/loop.pdf", qvtest::LoopingJbig2Pdf(1, 40000)) &&
         qvtest::WriteFile(folder + "/path.pdf", qvtest::HugePathPdf(50000)) &&
         qvtest::WriteFile(folder + "/pattern.pdf", qvtest::SelfPaintingPatternPdf()) &&
         qvtest::WriteFile(folder + "/miles.pdf", MilesWidePdf()) &&
         qvtest::WriteFile(folder + "/type3.pdf", qvtest::SelfShowingType3Pdf());
}

// A small file of /proc/<pid>, whole in one read (empty when gone). The sampler below reads two
// of every process on the machine fifty times a second: through a stream, whose buffers the
// sanitizers fill on every allocation, that cost about a third of a hostile test's processor time.
struct ProcText {
  char text[1024];
  size_t size = 0;
  ProcText(long pid, const char* name) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/%s", pid, name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    if (fd >= 0) close(fd);
    size = n > 0 ? size_t(n) : 0;
    text[size] = 0;
  }
  // The state and parent after the program's name in stat, which may hold blanks and ")".
  bool StateAndParent(char* state, int* ppid) const {
    const char* close = strrchr(text, ')');
    return close && std::sscanf(close + 1, " %c %d", state, ppid) == 2;
  }
};

// Whether pid runs the page-drawing helper, by its program's name as the kernel keeps it.
bool IsPageHelper(pid_t pid) {
  return strncmp(ProcText(pid, "comm").text, "quorvanta-pdf", 13) == 0;
}

// The resident sizes of root's processes (root among them, or only its descendants), by pid.
std::map<pid_t, uint64_t> TreeSizes(pid_t root, bool withRoot, std::set<pid_t>* drawers = nullptr) {
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, char> states;
  std::map<pid_t, uint64_t> sizes;
  DIR* proc = opendir("/proc");
  if (!proc) return {};
  const long page = sysconf(_SC_PAGESIZE);
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = pid_t(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const ProcText stat(pid, "stat"), statm(pid, "statm");
    int ppid = 0;
    char state = 0;
    if (!stat.StateAndParent(&state, &ppid)) continue;
    unsigned long total = 0, resident = 0;
    if (std::sscanf(statm.text, "%lu %lu", &total, &resident) != 2) continue;
    parents[pid] = pid_t(ppid);
    states[pid] = state;
    sizes[pid] = uint64_t(resident) * uint64_t(page);
  }
  closedir(proc);
  std::map<pid_t, uint64_t> found;
  for (const auto& [pid, size] : sizes) {
    pid_t p = withRoot ? pid : parents[pid];
    for (int depth = 0; p > 1 && depth < 64; ++depth, p = parents.count(p) ? parents[p] : 0) {
      if (p == root) {
        found[pid] = size;
        // A page-drawing helper; one ended and not yet reaped draws nothing, and the copy a
        // helper forks to decode one image of its page (bounded on its own) is that helper's
        // work, not a second drawer: its memory counts, its name does not.
        if (drawers && states[pid] != 'Z' && size > 0 && IsPageHelper(pid) &&
            !IsPageHelper(parents[pid]))
          drawers->insert(pid);
        break;
      }
    }
  }
  // The scan is no snapshot: a helper seen early may have been reaped before one seen later
  // started. Those still alive after it were all alive when the last of them was seen.
  if (drawers) {
    for (auto it = drawers->begin(); it != drawers->end();) {
      char state = 0;
      int ppid = 0;
      const bool alive = ProcText(*it, "stat").StateAndParent(&state, &ppid) && state != 'Z';
      it = alive ? std::next(it) : drawers->erase(it);
    }
  }
  return found;
}

// The largest process and the largest sum of root's processes, sampled every 20 ms on a thread
// of its own while it lives, and the most page-drawing processes it saw at once.
class TreeMemory {
 public:
  TreeMemory(pid_t root, bool withRoot)
      : sampler([this, root, withRoot] {
          while (!done) {
            uint64_t whole = 0;
            std::set<pid_t> drawing;
            for (const auto& [pid, size] : TreeSizes(root, withRoot, &drawing)) {
              whole += size;
              if (size > largest) largest = size;
            }
            if (whole > sum) sum = whole;
            if (drawing.size() > drawers) {
              drawers = drawing.size();
              seen.clear();
              for (pid_t pid : drawing) seen += " " + std::to_string(pid);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~TreeMemory() { Stop(); }
  void Stop() {
    done = true;
    if (sampler.joinable()) sampler.join();
  }
  std::atomic<uint64_t> largest{0}, sum{0};
  std::atomic<size_t> drawers{0};
  std::string seen;  // the drawers of that moment, read once Stop has returned

 private:
  std::atomic<bool> done{false};
  std::thread sampler;
};

// The page-drawing processes below root now (root's own descendants only).
std::set<pid_t> PageDrawers(pid_t root) {
  std::set<pid_t> drawers;
  TreeSizes(root, false, &drawers);
  return drawers;
}

std::string Pids(const std::set<pid_t>& pids) {
  std::string text;
  for (pid_t pid : pids) text += " " + std::to_string(pid);
  return text;
}

constexpr uint64_t kLargestBound = uint64_t(600) << 20, kWholeBound = uint64_t(1) << 30;

// The page bound a route runs a file at. The command line runs every file at the bounds the
// program ships (the value tests/pdf holds); the other routes reach a page's processor time
// sooner under a tighter bound of the same kind, two seconds, which the command line's verdict,
// the same row of the table, shows changes nothing: the bound also limits the processor time our
// renderer is given for a page the platform's could not draw, where it draws the self-painting
// pattern in a third of one. Set before the first page source (or the program) reads it.
void ChoosePageSeconds(bool shipped) {
  unsetenv("QV_PDF_PAGE_SECONDS");
  if (!shipped) setenv("QV_PDF_PAGE_SECONDS", "2", 1);
}

// ---- The lines the program runs

enum class Line { kCommandLine, kHandedOver };

// The route and the file's index in Files().
using LineCase = std::tuple<Line, size_t>;

class HostileLines : public ProgramTest, public testing::WithParamInterface<LineCase> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    // Memory a sanitizer keeps back from reuse is not the program's.
    setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=16:malloc_context_size=4", 1);
    ChoosePageSeconds(std::get<0>(GetParam()) == Line::kCommandLine);
    SetSettingString("Settings", "WelcomeDismissed", "1");
    files = dir.file("files");
    ASSERT_EQ(mkdir(files.c_str(), 0755), 0);
    ASSERT_TRUE(MakeFiles(files));
  }
  std::string files;
};

// A file's name as a test's: "bomb.png" as "bomb", shrunk smoothly as "bomb_smooth".
std::string Stem(size_t file) {
  const std::string name = Files()[file].name;
  return name.substr(0, name.find('.')) + (Files()[file].downscale ? "_smooth" : "");
}

INSTANTIATE_TEST_SUITE_P(Routes, HostileLines,
                         testing::Combine(testing::Values(Line::kCommandLine, Line::kHandedOver),
                                          testing::Range(size_t(0), Files().size())),
                         [](const testing::TestParamInfo<LineCase>& info) {
                           return std::string(std::get<0>(info.param) == Line::kCommandLine
                                                  ? "CommandLine"
                                                  : "HandedOver") +
                                  "_" + Stem(std::get<1>(info.param));
                         });

TEST_P(HostileLines, TheFileEndsWithItsReasonWithinItsMemory) {
  const auto [route, index] = GetParam();
  const Hostile& file = Files()[index];
  pid_t window = -1;
  if (route == Line::kHandedOver) {
    window = Start({}, {"", "", dir.file("window.err")});
    ASSERT_FALSE(FindWindow(std::string(kTitle) + ".*").empty());
  }
  {
    const std::string folder = dir.file("out"), err = dir.file("line.err");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::vector<std::string> args = {"-Add",          files + "/" + file.name,
                                     "-OutputFormat", "JPG",
                                     "-OutputFolder", folder,
                                     "-SelectAll",    "-Convert",
                                     "-Exit"};
    if (file.percent) args.insert(args.begin() + 2, {"-Percent", std::to_string(file.percent)});
    if (file.downscale)
      args.insert(args.begin() + 2, {"-Downscale", std::to_string(file.downscale)});
    const pid_t line = Start(args, {"", "", err});
    // The window's copy runs a handed-over line: its processes are the run's.
    TreeMemory memory(window > 0 ? window : line, true);
    EXPECT_EQ(WaitExit(line, 600000), file.exitStatus) << qvtest::ReadFile(err);
    memory.Stop();
    const std::string said = qvtest::ReadFile(err);
    if (*file.reason)
      EXPECT_NE(said.find(files + "/" + file.reason), std::string::npos) << said;
    else
      EXPECT_EQ(said, "");
    EXPECT_EQ(qvtest::ListFolder(folder).size(), file.exitStatus == 0 ? 1u : 0u);
    const std::set<std::string> written = qvtest::ListFolder(folder);
    const std::string convert = qvtest::FindTool("convert");
    if (file.inked && !convert.empty() && !written.empty()) {
      const qvtest::ToolResult darkest = qvtest::RunTool(
          {convert, folder + "/" + *written.begin(), "-format", "%[fx:minima]", "info:"});
      EXPECT_LT(std::atof(darkest.output.c_str()), 0.5) << darkest.output;
    }
    RecordProperty("largest_mb", int(memory.largest >> 20));
    RecordProperty("all_mb", int(memory.sum >> 20));
    EXPECT_LE(memory.drawers, 1u) << "page-drawing helpers at once:" << memory.seen;
    EXPECT_LT(memory.largest, kLargestBound) << (memory.largest >> 20) << " MiB";
    EXPECT_LT(memory.sum, kWholeBound) << (memory.sum >> 20) << " MiB";
  }
  if (window > 0) {
    // The window's batch has ended with the line: its pages are done.
    EXPECT_EQ(Pids(PageDrawers(window)), "") << "page-drawing processes left";
    kill(window, SIGTERM);
    EXPECT_GE(WaitExit(window, 30000), 0);
  }
}

// Whether a process below root (root among them) has the file mapped: our PDF reader maps a
// document it opens.
bool MapsFile(pid_t root, const std::string& path) {
  for (const auto& [pid, size] : TreeSizes(root, true)) {
    const std::string maps = qvtest::ReadFile("/proc/" + std::to_string(pid) + "/maps");
    if (maps.find(path) != std::string::npos) return true;
  }
  return false;
}

// The program started as the lines above start it.
class HostileStops : public ProgramTest, public testing::WithParamInterface<Line> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=16:malloc_context_size=4", 1);
    SetSettingString("Settings", "WelcomeDismissed", "1");
  }
};

INSTANTIATE_TEST_SUITE_P(Routes, HostileStops,
                         testing::Values(Line::kCommandLine, Line::kHandedOver),
                         [](const testing::TestParamInfo<Line>& info) {
                           return info.param == Line::kCommandLine ? "CommandLine" : "HandedOver";
                         });

// The program that runs the batch (the command line's own, or the window a line was handed to) is
// stopped while it reads the bomb's pages: it ends as SIGTERM asks, leaving no file, without
// reading the pages it was stopped in. How soon is bench/bench_stop_signals.sh's to time: a
// loaded machine would make any bound on the clock here a verdict on the machine.
TEST_P(HostileStops, SigtermEndsTheRunWhileItReadsPages) {
  const std::string bomb = dir.file("bomb.pdf");
  ASSERT_TRUE(qvtest::WriteFile(bomb, qvtest::InflatingContentPdf(3)));
  pid_t window = -1;
  if (GetParam() == Line::kHandedOver) {
    window = Start({}, {"", "", dir.file("window.err")});
    ASSERT_FALSE(FindWindow(std::string(kTitle) + ".*").empty());
  }
  const std::string folder = dir.file("out");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const pid_t line = Start({"-Add", bomb, "-OutputFormat", "PNG", "-OutputFolder", folder,
                            "-SelectAll", "-Convert", "-Exit"},
                           {"", "", dir.file("line.err")});
  const pid_t running = window > 0 ? window : line;
  bool reading = false;
  for (int waited = 0; waited < 120000 && !reading; waited += 10) {
    reading = MapsFile(running, bomb);
    if (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(reading) << "the run never opened the file";
  kill(running, SIGTERM);
  // 143 is a run the signal ended, where a run that went on to its end says 0 or 1.
  const int status = WaitExit(running, 60000);
  EXPECT_EQ(status, window > 0 ? 0 : 143) << "-1: still running a minute after SIGTERM";
  if (status < 0) {
    kill(running, SIGKILL);
    WaitExit(running, 30000);
  }
  // The line handed over ends with the window that ran it.
  if (window > 0) {
    EXPECT_GE(WaitExit(line, 30000), 0);
  }
  EXPECT_TRUE(qvtest::ListFolder(folder).empty());
}

// ---- The window made here: its batch, its preview and Combine

enum class WindowRoute { kBatch, kPreview, kCombine };

using WindowCase = std::tuple<WindowRoute, size_t>;

class HostileWindowRoutes : public MainWindowJourneys,
                            public testing::WithParamInterface<WindowCase> {
 protected:
  void SetUp() override {
    MainWindowJourneys::SetUp();
    if (IsSkipped()) return;
    ChoosePageSeconds(false);
    // Every route the program wires, PDF pages among them, once its home is this test's.
    static const bool wired = WireProgramComponents();
    ASSERT_TRUE(wired);
    ASSERT_TRUE(MakeFiles(in));
  }
  // The file in the preview pane, as selecting its row shows it: its status as the pane tells it.
  int32_t Preview(const std::string& path) {
    PreviewPane* pane = window->Preview().Pane();
    if (!pane) return -1;
    pane->ShowFile(path, "1 KB");
    if (!xdisplay::PumpUntil(
            [&] { return pane->EndedPath() == path && pane->LiveThreadCount() == 0; }, 600000))
      return -1;
    return pane->status == PreviewPane::kShown          ? kFileStatusConverted
           : pane->status == PreviewPane::kTooLarge     ? kFileStatusImageTooLarge
           : pane->status == PreviewPane::kPageNotDrawn ? kFileStatusPageNotDrawn
                                                        : kFileStatusLoadFailed;
  }
  std::string combineSays;  // what Combine's bar says of the files it left out
  // The file through the route: its status, as its row, the pane or Combine tell it.
  int32_t Through(const std::string& path) {
    if (std::get<0>(GetParam()) == WindowRoute::kCombine) {
      QVCombineJob job;
      job.options = &window->Options();
      job.files = {path};
      job.outputPath = out + "/combined-" + GetPathFileName(path) + ".pdf";
      LDefaultProgressHandler progress;
      const int32_t result = CombineFiles(job, progress);
      combineSays = DescribeCombineLeftOut(job);
      // 10: the document was written, else why not; a file left out says why in leftOut.
      return job.leftOut.empty() ? result : job.leftOut[0].status;
    }
    if (std::get<0>(GetParam()) == WindowRoute::kPreview) return Preview(path);
    Add({path});
    const int added = RowOf(path);
    if (added < 0) return -1;
    const int32_t listed = window->Files().Rows()[size_t(added)].statusCode;
    Journey journey(xdotool);
    journey.Then(
        "the window takes F3", [] { return true; }, [&] { journey.Keys(Main(), {"F3"}); });
    auto answered = std::chrono::steady_clock::time_point();
    journey.Then("the batch has ended", [&] {
      // The box that tells the files not converted is answered as a user does.
      AKWindow* box = ShownAlert();
      if (box && box->GetTitle() != "Converting Image(s)") {
        if (std::chrono::steady_clock::now() - answered > std::chrono::seconds(3)) {
          answered = std::chrono::steady_clock::now();
          journey.Keys(box, {"Return"}, "1");
        }
        return false;
      }
      const int32_t now = window->Files().Rows()[size_t(added)].statusCode;
      return !window->Conversion().Running() && now != listed && now != kFileStatusScheduled &&
             now != kFileStatusConverting;
    }, {}, 600000);
    if (!journey.Run(600000)) ADD_FAILURE() << journey.stuck;
    const int row = RowOf(path);
    return row < 0 ? -1 : window->Files().Rows()[size_t(row)].statusCode;
  }
};

INSTANTIATE_TEST_SUITE_P(Routes, HostileWindowRoutes,
                         testing::Combine(testing::Values(WindowRoute::kBatch,
                                                          WindowRoute::kPreview,
                                                          WindowRoute::kCombine),
                                          testing::Range(size_t(0), Files().size())),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                           const WindowRoute route = std::get<0>(info.param);
                           return std::string(route == WindowRoute::kBatch     ? "WindowBatch"
                                              : route == WindowRoute::kPreview ? "Preview"
                                                                               : "Combine") +
                                  "_" + Stem(std::get<1>(info.param));
                         });

TEST_P(HostileWindowRoutes, TheFileEndsWithItsReasonWithinItsMemory) {
  const auto [route, index] = GetParam();
  const Hostile& file = Files()[index];
  Open();
  ConversionOptions& options = window->Options();
  options.promptDpi = false;
  QVEffectsResizeProperties& resize = options.defaultEffects.resize;
  resize.scaleApplyEffects = true;
  resize.resize.scaleOptions = ResizeModePercentage;
  {
    resize.enabled = file.percent != 0;
    resize.resize.percent = file.percent;
    resize.resize.downscale = file.downscale;
    const std::string path = in + "/" + file.name;
    // A page past its bounds, failed by the preview (a row selected before F3 or Combine), keeps
    // that verdict for the run: the batch and Combine give it without drawing the page again.
    const bool previewed = route != WindowRoute::kPreview && file.status == kFileStatusPageNotDrawn;
    if (previewed) {
      ASSERT_EQ(Preview(path), file.status);
    }
    TreeMemory helpers(getpid(), false);
    uint64_t growth = 0;
    int32_t status = -1;
    {
      const qvtest::AllocationPeak work;
      status = Through(path);
      growth = work.PeakBytes();
      EXPECT_TRUE(work.IsComplete());
    }
    helpers.Stop();
    EXPECT_EQ(status, file.status);
    RecordProperty("growth_mb", int(growth >> 20));
    RecordProperty("helper_mb", int(helpers.largest >> 20));
    EXPECT_LT(growth, kLargestBound) << (growth >> 20) << " MiB";
    EXPECT_LT(helpers.largest, kLargestBound) << (helpers.largest >> 20) << " MiB";
    EXPECT_LT(growth + helpers.sum, kWholeBound) << ((growth + helpers.sum) >> 20) << " MiB";
    // A page is drawn by one process at a time, whichever route asks for it, and none stays
    // once the route has its page.
    EXPECT_LE(helpers.drawers, 1u) << "page-drawing helpers at once:" << helpers.seen;
    if (previewed) {
      EXPECT_EQ(helpers.drawers, 0u) << "drawn again by:" << helpers.seen;
    }
    // Combine names each file it left out with why, never as combined.
    if (route == WindowRoute::kCombine && file.status != kFileStatusConverted) {
      std::string why = GetFileStatusText(file.status);
      while (!why.empty() && why.back() == '.') why.pop_back();
      EXPECT_NE(combineSays.find(std::string(file.name)), std::string::npos) << combineSays;
      EXPECT_NE(combineSays.find("(" + why + ")"), std::string::npos) << combineSays;
    }
    // The pane may draw the file the batch had, once the batch is done with it.
    PreviewPane* pane = window->Preview().Pane();
    EXPECT_TRUE(xdisplay::PumpUntil([&] { return !pane || pane->LiveThreadCount() == 0; }, 600000));
    EXPECT_EQ(Pids(PageDrawers(getpid())), "") << "page-drawing processes left";
  }
}

}  // namespace
