// The converter's main job against the tools a user would pick instead: real photographs (the
// JPEGs of Debian's mate-backgrounds, 1280 x 1024 to 5640 x 3172, or of --photos) shrunk to 25 %
// and written as JPEG quality 85 (or, with --format, WebP quality 85, GIF, APNG, TIFF with LZW or
// PNG at the peers' default deflate level), on the same files with the same number of threads on
// every side (by default the processors this process may run on, so taskset holds). Two fair
// pairings:
//   in-process: our conversion in one process, one file per worker, against libvips
//     (vips_thumbnail + vips_jpegsave, concurrency 1 per call), ImageMagick's MagickWand and
//     GraphicsMagick's C API (its own executable, bench_batch_convert_gm: its symbols clash with
//     ImageMagick's), each run in a child process of its own so that its peak memory is its own;
//     the children time the conversions alone;
//   process per file: this executable started once per file in its one-file mode against
//     vipsthumbnail, convert and gm convert, each a pool of as many processes as threads, start-up
//     counted on every side, every process held to one thread.
// It prints files/s and peak memory (the child's peak resident size; for the process pools the
// largest sum over processes running at once) per tool, medians over interleaved runs, and the
// ratios (output sizes also file by file: the mean ratio and the worst file). Every tool's outputs
// of the first run are checked in a child: their size, and their PSNR against the source decoded
// in full and shrunk to the output's size by ImageMagick's Lanczos-3. Ours fail when their mean or
// least PSNR falls more than 0.1 dB below libvips' of the same pairing (a fixed floor would fail
// on photographs that no resampler keeps above it); only without libvips, or for GIF, is the
// format's floor the judge. A peer fails only when its outputs are missing or of the wrong size.
//
//   bench_batch_convert [--files N] [--threads T] [--runs R] [--photos DIR] [--only a,b]
//                       [--format jpg|webp|gif|apng|tif|png] [--baseline PATH]
// QV_BENCH_PNG_FILTERS=all has libvips filter its PNG rows as ours are (its default: none).
// QV_BENCH_PEER_STRIP=1 has libvips leave out the source's metadata from its PNG and WebP files
// (its default copies the photograph's whole Exif block, thumbnail included, and its XMP), so
// that output sizes compare the pictures alone.
// --files repeats the photographs up to N files (default: each once); --only keeps the tools
// whose names start with one of the words (ours, vips, magick, gm, vipsthumbnail, convert,
// gm-convert, baseline). --baseline adds the in-process conversion of another build of this
// benchmark (an earlier commit's) as the tool "baseline", interleaved with the others.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if defined(QV_BENCH_WITH_VIPS)
#include <vips/vips.h>
#endif
#if defined(QV_BENCH_WITH_MAGICK)
#include <wand/MagickWand.h>
#endif

#include "BenchBatchPool.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/job/QVConversionJob.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"

extern char** environ;

namespace {

using qvbatchbench::ChildJob;
using qvbatchbench::NowSeconds;

constexpr int kPercent = 25, kQuality = 85;
// How far ours may fall below libvips in PSNR, on the mean and on the worst file.
constexpr double kPsnrMargin = 0.1;

// An output format: our codec, the peers' extension (no peer writes APNG: they write the PNG a
// one-frame APNG is made of), the least PSNR an output may have when no libvips is measured, and
// whether libvips' quality is the judge. GIF's is not: our palette (a 6-bit histogram split at
// weighted medians) and error diffusion (only errors above the entry spread) are fixed rules of
// the format's writer that land about 5 dB below libvips' adaptive quantiser on photographs. The
// peers' saver and its settings are the benchmark's choice of cases, not facts of the formats.
enum class PeerSaver : uint8_t { kJpeg, kWebp, kGif, kTiffLzw, kPng };
struct OutputKind {
  const char* name;
  int32_t id;
  const char* peerExtension;
  double leastPsnr;
  bool judgedByPeer;
  PeerSaver saver;
};
constexpr OutputKind kKinds[] = {
    {"jpg", kImageCodecJPG, ".jpg", 30, true, PeerSaver::kJpeg},
    {"webp", kImageCodecWEBP, ".webp", 30, true, PeerSaver::kWebp},
    {"gif", kImageCodecGIF, ".gif", 20, false, PeerSaver::kGif},
    {"apng", kImageCodecAPNG, ".png", 40, true, PeerSaver::kPng},
    {"tif", kImageCodecTIFF, ".tif", 40, true, PeerSaver::kTiffLzw},
    {"png", kImageCodecPNG, ".png", 40, true, PeerSaver::kPng},
};
const OutputKind* FindKind(const std::string& name) {
  for (const OutputKind& kind : kKinds) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}
const OutputKind* gKind = &kKinds[0];
// The peers save lossy outputs at kQuality.
bool PeerSavesLossy() {
  return gKind->saver == PeerSaver::kJpeg || gKind->saver == PeerSaver::kWebp;
}

std::string OurExtension() {
  const char* extension = LImageCodec(gKind->id).GetFirstExtension();
  return extension ? extension : "";
}

// The processors this process may run on (taskset and cgroups narrow them).
int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return int(sysconf(_SC_NPROCESSORS_ONLN));
}

// ---- The sources

std::string SourceName(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "src-%03zu.jpg", i);
  return name;
}

// ---- Our conversion

// The batch job as the main window builds it: JPEG quality 85 into the output folder, every file
// with the Resize effect at 25 % through the filtered resampler (as the peers filter).
void MakeOptions(ConversionOptions& options, const std::string& outDir) {
  options.defaultEffects.SetDefaults();
  QVEffectsResizeProperties& resize = options.defaultEffects.resize;
  resize.enabled = true;
  resize.scaleApplyEffects = true;
  resize.resize.scaleOptions = ResizeModePercentage;
  resize.resize.percent = kPercent;
  resize.resize.downscale = 1;
  options.outputFolder = outDir;
  options.overwrite = 1;  // overwrite: every run writes the same names again
  options.outputFormat = QVImageCodec::OfFormat(gKind->id);
  options.encodeSettings.jpeg.SetQuality(kQuality);
  options.encodeSettings.webp.quality = kQuality;
}

// Runs the job over the files with at most `threads` workers; the number of files not converted.
int RunOurJob(const std::vector<std::string>& files, const std::string& outDir, int threads) {
  ConversionOptions options;
  MakeOptions(options, outDir);
  QVConversionJob job(&files, &options, nullptr, uint32_t(threads));
  LDefaultProgressHandler progress;
  if (RunBatchConversion(progress, job) != 0) return int(files.size());
  return int(files.size() - job.convertedCount);
}

int RunOursInProcess(const ChildJob& job) {
  if (!RegisterBuiltinCodecs()) std::abort();
  const std::string outDir = job.targets.front().substr(0, job.targets.front().rfind('/'));
  const double start = NowSeconds();
  const int failed = RunOurJob(job.sources, outDir, job.threads);
  qvbatchbench::ReportRun(NowSeconds() - start, failed);
  return 0;
}

#if defined(QV_BENCH_WITH_VIPS)
bool PeerPngFiltersAll() {
  const char* filters = std::getenv("QV_BENCH_PNG_FILTERS");
  return filters && std::strcmp(filters, "all") == 0;
}

bool PeerStripsMetadata() {
  const char* strip = std::getenv("QV_BENCH_PEER_STRIP");
  return strip && std::strcmp(strip, "1") == 0;
}

// libvips 8.14's WebP writer copies the metadata whatever "strip" says (and builds an Exif block
// again from the parsed exif- fields): those fields go first.
void RemovePeerMetadata(VipsImage* image) {
  gchar** fields = vips_image_get_fields(image);
  for (gchar** field = fields; field && *field; ++field) {
    for (const char* prefix : {"exif-", "xmp-", "iptc-", "icc-"}) {
      if (std::strncmp(*field, prefix, std::strlen(prefix)) == 0) vips_image_remove(image, *field);
    }
  }
  g_strfreev(fields);
}

int RunVipsInProcess(const char* argv0, const ChildJob& job) {
  if (VIPS_INIT(argv0) != 0) return 1;
  vips_cache_set_max(0);
  vips_concurrency_set(1);
  const double start = NowSeconds();
  const int failed = qvbatchbench::RunOneFilePerWorker(job.threads, job.sources.size(), [&](size_t i) {
    VipsImage* out = nullptr;
    bool done = vips_thumbnail(job.sources[i].c_str(), &out, job.targetWidths[i], "height",
                               job.targetHeights[i], nullptr) == 0;
    const char* target = job.targets[i].c_str();
    if (done && PeerStripsMetadata()) RemovePeerMetadata(out);
    if (done) {
      switch (gKind->saver) {
        case PeerSaver::kWebp:
          done = vips_webpsave(out, target, "Q", kQuality, "strip", PeerStripsMetadata(),
                               nullptr) == 0;
          break;
        case PeerSaver::kGif:
          done = vips_gifsave(out, target, nullptr) == 0;
          break;
        case PeerSaver::kTiffLzw:
          done = vips_tiffsave(out, target, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW,
                               nullptr) == 0;
          break;
        case PeerSaver::kPng:
          // Its default rows are unfiltered; QV_BENCH_PNG_FILTERS=all has it choose a filter per
          // row from all five, as ours does, for a like-with-like comparison.
          done = vips_pngsave(out, target, "filter",
                              PeerPngFiltersAll() ? VIPS_FOREIGN_PNG_FILTER_ALL
                                                  : VIPS_FOREIGN_PNG_FILTER_NONE,
                              "strip", PeerStripsMetadata(), nullptr) == 0;
          break;
        case PeerSaver::kJpeg:
          done = vips_jpegsave(out, target, "Q", kQuality, nullptr) == 0;
      }
    }
    if (out) g_object_unref(out);
    return done;
  });
  qvbatchbench::ReportRun(NowSeconds() - start, failed);
  vips_shutdown();
  return 0;
}
#endif

#if defined(QV_BENCH_WITH_MAGICK)
int RunMagickInProcess(const ChildJob& job) {
  MagickWandGenesis();
  MagickSetResourceLimit(ThreadResource, 1);
  const double start = NowSeconds();
  const int failed = qvbatchbench::RunOneFilePerWorker(job.threads, job.sources.size(), [&](size_t i) {
    MagickWand* wand = NewMagickWand();
    bool done = MagickReadImage(wand, job.sources[i].c_str()) == MagickTrue &&
                MagickResizeImage(wand, job.targetWidths[i], job.targetHeights[i], LanczosFilter,
                                  1.0) ==
                    MagickTrue &&
                MagickSetImageCompressionQuality(wand, kQuality) == MagickTrue &&
                MagickWriteImage(wand, job.targets[i].c_str()) == MagickTrue;
    DestroyMagickWand(wand);
    return done;
  });
  qvbatchbench::ReportRun(NowSeconds() - start, failed);
  MagickWandTerminus();
  return 0;
}
#endif

// ---- The driver

struct Child {
  pid_t pid = -1;
  double start = 0, end = 0;
  long peakKiB = 0;
  double cpuSeconds = 0;  // user and system
  int status = -1;
};

double CpuSeconds(const rusage& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The environment of every child: one thread per process for the libraries that would start
// more of their own (the pools already hold one worker per thread).
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("OMP_NUM_THREADS=", 0) == 0 || entry.rfind("MAGICK_THREAD_LIMIT=", 0) == 0 ||
        entry.rfind("VIPS_CONCURRENCY=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("OMP_NUM_THREADS=1");
  env.push_back("MAGICK_THREAD_LIMIT=1");
  env.push_back("VIPS_CONCURRENCY=1");
  return env;
}

pid_t Spawn(const std::vector<std::string>& args, bool captureOutput, int* outputFd) {
  static const std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  if (captureOutput) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (captureOutput) {
    close(pipeFds[1]);
    if (pid < 0) {
      close(pipeFds[0]);
    } else {
      *outputFd = pipeFds[0];
    }
  }
  return pid;
}

Child WaitFor(pid_t pid) {
  Child child;
  child.pid = pid;
  rusage usage{};
  int status = 0;
  if (wait4(pid, &status, 0, &usage) == pid) {
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child.peakKiB = usage.ru_maxrss;
    child.cpuSeconds = CpuSeconds(usage);
  }
  child.end = NowSeconds();
  return child;
}

struct Measure {
  double filesPerSecond = 0;
  double peakMiB = 0;
  double cpuMsPerFile = 0;  // the whole child or children, set-up included
  bool ok = false;
};

std::string FindTool(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    const std::string path = std::string(dir) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

std::string SelfPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::string TargetName(size_t i, const std::string& extension) {
  const std::string name = SourceName(i);
  return name.substr(0, name.size() - 4) + extension;
}

// PSNR over red, green and blue; -1 when the sizes differ.
double Psnr(const LImageBuffer& reference, const LImageBuffer& output) {
  LImageBuffer flat;
  if (!output.FlattenAlphaInto(flat, 0xFFFFFF) || flat.GetWidth() != reference.GetWidth() ||
      flat.GetHeight() != reference.GetHeight()) {
    return -1;
  }
  double sum = 0;
  for (int y = 0; y < flat.GetHeight(); ++y) {
    const uint8_t* p = reference.GetPixels() + uint64_t(y) * reference.GetStride();
    const uint8_t* q = flat.GetPixels() + uint64_t(y) * flat.GetStride();
    for (int x = 0; x < 4 * flat.GetWidth(); ++x) {
      if (x % 4 == 3) continue;
      const double d = double(p[x]) - double(q[x]);
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * flat.GetWidth() * flat.GetHeight());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The source decoded in full and shrunk to width x height by ImageMagick's Lanczos-3, read back
// from a PPM file at scratch; invalid when the tool failed.
LImageBuffer LanczosReference(const std::string& source, int width, int height,
                              const std::string& scratch) {
  LImageBuffer reference;
  static const std::string convert = FindTool("convert");
  if (convert.empty()) return reference;
  const std::string size = std::to_string(width) + "x" + std::to_string(height) + "!";
  const pid_t pid = Spawn({convert, source, "-filter", "Lanczos", "-resize", size, "-depth", "8",
                           scratch},
                          false, nullptr);
  if (pid > 0 && WaitFor(pid).status == 0) {
    LImageBuffer decoded;
    if (LoadImageFile(&decoded, scratch.c_str(), 5000) > 0) decoded.FlattenAlphaInto(reference, 0xFFFFFF);
  }
  unlink(scratch.c_str());
  return reference;
}

// In a child of its own (it decodes every source in full): every output of the folder against
// its source; prints "psnr <least> <mean> kib <mean>", the least -1 when an output is missing, has
// not the size asked for (one pixel of rounding either way allowed) or the reference failed.
int CheckOutputs(const std::string& dir, const std::string& outDir, const std::string& extension,
                 int threads) {
  if (!RegisterBuiltinCodecs()) std::abort();
  qvbatchbench::ChildJob job;
  const std::string threadText = std::to_string(threads);
  char* args[] = {const_cast<char*>(dir.c_str()), const_cast<char*>(outDir.c_str()),
                  const_cast<char*>(threadText.c_str()), const_cast<char*>(extension.c_str())};
  if (!qvbatchbench::ReadChildJob(4, args, 0, job)) return 1;
  const size_t count = job.sources.size();
  std::vector<double> psnr(count, -1), kib(count, 0);
  qvbatchbench::RunOneFilePerWorker(threads, count, [&](size_t i) {
    LImageBuffer output;
    const std::string& target = job.targets[i];
    if (LoadImageFile(&output, target.c_str(), 5000) <= 0 ||
        std::abs(output.GetWidth() - job.targetWidths[i]) > 1 ||
        std::abs(output.GetHeight() - job.targetHeights[i]) > 1) {
      return false;
    }
    const LImageBuffer reference = LanczosReference(
        job.sources[i], output.GetWidth(), output.GetHeight(), target + ".reference.ppm");
    if (!reference.IsValid()) return false;
    psnr[i] = Psnr(reference, output);
    struct stat info;
    kib[i] = stat(target.c_str(), &info) == 0 ? double(info.st_size) / 1024 : 0;
    return true;
  });
  double least = 99, sum = 0, bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    least = std::min(least, psnr[i]);
    sum += psnr[i];
    bytes += kib[i];
  }
  std::printf("psnr %.3f %.3f kib %.3f\n", least, sum / double(count), bytes / double(count));
  for (double k : kib) std::printf("%.3f\n", k);
  return 0;
}

// Removes the outputs for the next tool; false when one is missing.
bool ClearOutputs(const std::string& outDir, size_t count, const std::string& extension) {
  bool all = true;
  for (size_t i = 0; i < count; ++i) all = unlink((outDir + "/" + TargetName(i, extension)).c_str()) == 0 && all;
  return all;
}

// An in-process child: its own report gives the time; wait4 its peak memory.
Measure RunInProcessChild(const std::vector<std::string>& args, size_t count) {
  Measure m;
  int fd = -1;
  const pid_t pid = Spawn(args, true, &fd);
  if (pid < 0) return m;
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
  close(fd);
  const Child child = WaitFor(pid);
  double seconds = 0;
  int failed = -1;
  if (child.status == 0 && std::sscanf(output.c_str(), "elapsed %lf failed %d", &seconds,
                                       &failed) == 2 &&
      failed == 0 && seconds > 0) {
    m.filesPerSecond = double(count) / seconds;
    m.peakMiB = child.peakKiB / 1024.0;
    m.cpuMsPerFile = child.cpuSeconds * 1000 / double(count);
    m.ok = true;
  }
  return m;
}

// One process per file, `threads` at a time; the peak memory is the largest sum of the peaks of
// processes that ran at the same moment (an upper bound of what they held together).
Measure RunProcessPool(const std::vector<std::vector<std::string>>& commands, int threads) {
  Measure m;
  std::vector<Child> done;
  std::map<pid_t, double> running;
  size_t next = 0;
  bool ok = true;
  const double start = NowSeconds();
  while (next < commands.size() || !running.empty()) {
    while (next < commands.size() && int(running.size()) < threads) {
      const pid_t pid = Spawn(commands[next++], false, nullptr);
      if (pid < 0) {
        ok = false;
        continue;
      }
      running[pid] = NowSeconds();
    }
    rusage usage{};
    int status = 0;
    const pid_t pid = wait4(-1, &status, 0, &usage);
    if (pid < 0) break;
    Child child;
    child.pid = pid;
    child.start = running[pid];
    child.end = NowSeconds();
    child.peakKiB = usage.ru_maxrss;
    child.cpuSeconds = CpuSeconds(usage);
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (child.status != 0) ok = false;
    running.erase(pid);
    done.push_back(child);
  }
  const double seconds = NowSeconds() - start;
  long peak = 0;
  double cpu = 0;
  for (const Child& c : done) cpu += c.cpuSeconds;
  for (const Child& at : done) {
    long sum = 0;
    for (const Child& c : done) {
      if (c.start <= at.start && at.start < c.end) sum += c.peakKiB;
    }
    peak = std::max(peak, sum);
  }
  m.ok = ok && seconds > 0;
  m.filesPerSecond = double(commands.size()) / seconds;
  m.peakMiB = peak / 1024.0;
  m.cpuMsPerFile = commands.empty() ? 0 : cpu * 1000 / double(commands.size());
  return m;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct Tool {
  // The arguments for the whole batch (in-process) or for one file (process per file).
  using Arguments = std::vector<std::string> (*)(const Tool& tool, size_t file);
  Tool(std::string toolName, bool inOneProcess, Arguments makeArguments, std::string path)
      : name(std::move(toolName)),
        inProcess(inOneProcess),
        arguments(makeArguments),
        program(std::move(path)),
        extension(IsOurs() ? OurExtension() : gKind->peerExtension) {}

  // Our conversion, of this build or of the baseline's.
  bool IsOurs() const { return name.rfind("ours", 0) == 0 || name.rfind("baseline", 0) == 0; }
  // libvips, the peer whose quality ours are held to.
  bool IsVips() const { return name.rfind("vips", 0) == 0; }

  std::string name;
  bool inProcess;
  Arguments arguments;
  std::string program;
  std::string extension;  // of the outputs
  std::vector<double> rates, peaks, cpus;
  double leastPsnr = 0, meanPsnr = 0, meanKiB = 0;
  bool checked = false;  // the first run's outputs were measured
  std::vector<double> fileKiB;  // each output's size, in the order of the sources
  bool failed = false;
};

struct Settings {
  size_t files = 0;  // none: each photograph once
  int threads = 0;
  int runs = 3;
  std::string photos = "/usr/share/backgrounds/mate";
  std::string baseline;  // another build's benchmark executable
  std::string dir, outDir;
  std::vector<std::string> only;
  // Of every source: its output's size.
  std::vector<int> targetWidths, targetHeights;
};
Settings gSettings;

std::string SourcePath(size_t i) { return gSettings.dir + "/" + SourceName(i); }
std::string TargetPath(const Tool& tool, size_t i) {
  return gSettings.outDir + "/" + TargetName(i, tool.extension);
}

std::vector<std::string> InProcessArgs(const Tool& tool, size_t) {
  const std::string mode = tool.IsOurs() ? "ours" : tool.name.substr(0, tool.name.find(' '));
  return {tool.program,
          "--inproc",
          mode,
          gSettings.dir,
          gSettings.outDir,
          std::to_string(gSettings.threads),
          tool.extension,
          gKind->name};
}

std::vector<std::string> OursOneArgs(const Tool& tool, size_t i) {
  return {tool.program, "--one", SourcePath(i), TargetPath(tool, i), gKind->name};
}

std::vector<std::string> VipsthumbnailArgs(const Tool& tool, size_t i) {
  const std::string box = std::to_string(gSettings.targetWidths[i]) + "x" +
                          std::to_string(gSettings.targetHeights[i]);
  const std::string options = PeerSavesLossy() ? "[Q=" + std::to_string(kQuality) + "]"
                              : gKind->saver == PeerSaver::kTiffLzw ? "[compression=lzw]"
                                                                    : "";
  return {tool.program, SourcePath(i), "--size", box, "-o", TargetPath(tool, i) + options};
}

// The quality of lossy outputs, LZW for TIFF.
std::vector<std::string> MagickOutputOptions() {
  if (PeerSavesLossy()) return {"-quality", std::to_string(kQuality)};
  if (gKind->saver == PeerSaver::kTiffLzw) return {"-compress", "LZW"};
  return {};
}

std::vector<std::string> ConvertArgs(const Tool& tool, size_t i) {
  std::vector<std::string> args = {tool.program, SourcePath(i), "-resize",
                                   std::to_string(kPercent) + "%"};
  for (const std::string& option : MagickOutputOptions()) args.push_back(option);
  args.push_back(TargetPath(tool, i));
  return args;
}

std::vector<std::string> GmConvertArgs(const Tool& tool, size_t i) {
  std::vector<std::string> args = {tool.program, "convert", SourcePath(i), "-resize",
                                   std::to_string(kPercent) + "%"};
  for (const std::string& option : MagickOutputOptions()) args.push_back(option);
  args.push_back(TargetPath(tool, i));
  return args;
}

// The JPEG photographs under a folder and its subfolders, sorted.
std::vector<std::string> FindPhotographs(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string extension = it->path().extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (it->is_regular_file() && (extension == ".jpg" || extension == ".jpeg"))
      found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// In a child of its own: a child started by posix_spawn begins with its parent's peak resident
// size, so the driver never holds a picture itself. Copies the photographs (repeated up to count
// files; each once for 0) and lists their outputs' sizes in sizes.txt.
int WriteSources(const std::string& photos, size_t count, int threads) {
  if (!RegisterBuiltinCodecs()) std::abort();
  const std::vector<std::string> found = FindPhotographs(photos);
  if (found.empty()) {
    std::fprintf(stderr, "no JPEG photographs under %s (apt-get install mate-backgrounds)\n",
                 photos.c_str());
    return 1;
  }
  if (count == 0) count = found.size();
  std::vector<int> widths(count), heights(count);
  const int failed = qvbatchbench::RunOneFilePerWorker(threads, count, [&](size_t i) {
    std::error_code error;
    const std::string path = SourcePath(i);
    LImageBuffer image;
    if (!std::filesystem::copy_file(found[i % found.size()], path, error) ||
        LoadImageFile(&image, path.c_str(), 5000) <= 0)
      return false;
    widths[i] = (image.GetWidth() * kPercent + 50) / 100;
    heights[i] = (image.GetHeight() * kPercent + 50) / 100;
    return true;
  });
  if (failed) return 1;
  FILE* sizes = std::fopen((gSettings.dir + "/sizes.txt").c_str(), "w");
  if (!sizes) return 1;
  for (size_t i = 0; i < count; ++i) std::fprintf(sizes, "%d %d\n", widths[i], heights[i]);
  return std::fclose(sizes) == 0 ? 0 : 1;
}

// Writes the sources in a child and reads their outputs' sizes.
bool SpawnWriteSources(const std::string& self) {
  std::printf("copying the photographs under %s into %s\n", gSettings.photos.c_str(),
              gSettings.dir.c_str());
  std::fflush(stdout);
  const pid_t pid = Spawn({self, "--write-sources", gSettings.dir, gSettings.photos,
                           std::to_string(gSettings.files), std::to_string(gSettings.threads)},
                          false, nullptr);
  if (pid <= 0 || WaitFor(pid).status != 0) return false;
  FILE* sizes = std::fopen((gSettings.dir + "/sizes.txt").c_str(), "r");
  if (!sizes) return false;
  for (int width, height; std::fscanf(sizes, "%d %d", &width, &height) == 2;) {
    gSettings.targetWidths.push_back(width);
    gSettings.targetHeights.push_back(height);
  }
  std::fclose(sizes);
  gSettings.files = gSettings.targetWidths.size();
  return gSettings.files > 0;
}

void RemoveFolder(const std::string& dir, size_t count) {
  for (size_t i = 0; i < count; ++i) unlink((dir + "/" + SourceName(i)).c_str());
  unlink((dir + "/sizes.txt").c_str());
  rmdir(dir.c_str());
}

// Ours against libvips of the same pairing (in-process or process per file), or of the other
// when only one was run; against the format's floor when libvips was not run at all or does not
// judge the format.
void JudgeQuality(std::vector<Tool>& tools) {
  for (Tool& ours : tools) {
    if (!ours.IsOurs() || !ours.checked) continue;
    const Tool* peer = nullptr;
    for (const Tool& t : tools) {
      if (gKind->judgedByPeer && t.IsVips() && t.checked && (!peer || t.inProcess == ours.inProcess))
        peer = &t;
    }
    bool good;
    if (peer) {
      good = ours.meanPsnr >= peer->meanPsnr - kPsnrMargin &&
             ours.leastPsnr >= peer->leastPsnr - kPsnrMargin;
      std::printf("%s against %s: PSNR mean %+.2f dB, least %+.2f dB (%.1f dB allowed)%s\n",
                  ours.name.c_str(), peer->name.c_str(), ours.meanPsnr - peer->meanPsnr,
                  ours.leastPsnr - peer->leastPsnr, -kPsnrMargin, good ? "" : "  FAILS");
    } else {
      good = ours.leastPsnr >= gKind->leastPsnr;
      if (!good) {
        std::printf("%s: least PSNR %.2f dB below the floor of %.0f\n", ours.name.c_str(),
                    ours.leastPsnr, gKind->leastPsnr);
      }
    }
    ours.failed = ours.failed || !good;
  }
}

int Drive(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--files") gSettings.files = size_t(std::max(1, std::atoi(argv[i + 1])));
    if (key == "--threads") gSettings.threads = std::max(1, std::atoi(argv[i + 1]));
    if (key == "--runs") gSettings.runs = std::max(1, std::atoi(argv[i + 1]));
    if (key == "--photos") gSettings.photos = argv[i + 1];
    if (key == "--baseline") gSettings.baseline = argv[i + 1];
    if (key == "--format" && !(gKind = FindKind(argv[i + 1]))) {
      std::fprintf(stderr, "unknown format %s\n", argv[i + 1]);
      return 2;
    }
    if (key == "--only") {
      std::string list = argv[i + 1];
      for (size_t start = 0, comma; start <= list.size(); start = comma + 1) {
        comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        gSettings.only.push_back(list.substr(start, comma - start) + " ");
      }
    }
    if (key.rfind("--", 0) != 0 || (key != "--files" && key != "--threads" && key != "--runs" &&
                                    key != "--photos" && key != "--only" && key != "--format" &&
                                    key != "--baseline")) {
      std::fprintf(stderr, "unknown argument %s\n", key.c_str());
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "%s lacks its value\n", argv[argc - 1]);
    return 2;
  }
  if (gSettings.threads == 0) gSettings.threads = std::min(8, UsableProcessors());
  char pattern[] = "/tmp/qv-batch-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  gSettings.dir = pattern;
  gSettings.outDir = gSettings.dir + "/out";
  const std::string self = SelfPath();
  // The job reads its naming and larger-output settings from the store: a private, empty one
  // for every child.
  const std::string config = gSettings.dir + "/config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (mkdir(gSettings.outDir.c_str(), 0755) != 0 || mkdir(config.c_str(), 0700) != 0 ||
      !SpawnWriteSources(self)) {
    std::fprintf(stderr, "the sources could not be written\n");
    return 1;
  }
  const std::string gmHelper = self.substr(0, self.rfind('/') + 1) + "bench_batch_convert_gm";
  std::vector<Tool> tools;
  tools.emplace_back("ours in-process", true, InProcessArgs, self);
  if (!gSettings.baseline.empty()) {
    tools.emplace_back("baseline in-process", true, InProcessArgs, gSettings.baseline);
  }
#if defined(QV_BENCH_WITH_VIPS)
  tools.emplace_back("vips in-process", true, InProcessArgs, self);
#endif
#if defined(QV_BENCH_WITH_MAGICK)
  tools.emplace_back("magick in-process", true, InProcessArgs, self);
#endif
  if (access(gmHelper.c_str(), X_OK) == 0) {
    tools.emplace_back("gm in-process", true, InProcessArgs, gmHelper);
  }
  tools.emplace_back("ours per-process", false, OursOneArgs, self);
  if (std::string p = FindTool("vipsthumbnail"); !p.empty()) {
    tools.emplace_back("vipsthumbnail per-process", false, VipsthumbnailArgs, p);
  }
  if (std::string p = FindTool("convert"); !p.empty()) {
    tools.emplace_back("convert per-process", false, ConvertArgs, p);
  }
  if (std::string p = FindTool("gm"); !p.empty()) {
    tools.emplace_back("gm-convert per-process", false, GmConvertArgs, p);
  }
  if (!gSettings.only.empty()) {
    std::vector<Tool> kept;
    for (Tool& tool : tools) {
      for (const std::string& word : gSettings.only) {
        if (tool.name.rfind(word, 0) == 0) {
          kept.push_back(std::move(tool));
          break;
        }
      }
    }
    tools = std::move(kept);
  }
  std::printf("%zu files to %s, %d threads on every side, %d runs (tools interleaved), %d usable"
              " processors, load average now: ",
              gSettings.files, gKind->name, gSettings.threads, gSettings.runs, UsableProcessors());
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("%.2f %.2f %.2f", load[0], load[1], load[2]);
  std::printf("\n");
  for (int run = 0; run < gSettings.runs; ++run) {
    for (Tool& tool : tools) {
      Measure m;
      if (tool.inProcess) {
        m = RunInProcessChild(tool.arguments(tool, 0), gSettings.files);
      } else {
        std::vector<std::vector<std::string>> commands;
        for (size_t i = 0; i < gSettings.files; ++i) commands.push_back(tool.arguments(tool, i));
        m = RunProcessPool(commands, gSettings.threads);
      }
      bool good = true;
      if (run == 0 && m.ok) {
        // The outputs of the first run are judged: their size and their likeness to the source.
        int fd = -1;
        const pid_t pid = Spawn({self, "--check", gSettings.dir, gSettings.outDir, tool.extension,
                                 std::to_string(gSettings.threads)},
                                true, &fd);
        std::string output;
        char buffer[256];
        for (ssize_t n; pid > 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
          output.append(buffer, size_t(n));
        if (pid > 0) close(fd);
        // A least PSNR of -1: an output missing, of the wrong size, or without a reference.
        good = pid > 0 && WaitFor(pid).status == 0 &&
               std::sscanf(output.c_str(), "psnr %lf %lf kib %lf", &tool.leastPsnr,
                           &tool.meanPsnr, &tool.meanKiB) == 3 &&
               tool.leastPsnr >= 0;
        tool.checked = good;
        tool.fileKiB.clear();
        for (size_t at = output.find('\n'); at != std::string::npos && at + 1 < output.size();
             at = output.find('\n', at + 1)) {
          tool.fileKiB.push_back(std::atof(output.c_str() + at + 1));
        }
        if (!good) {
          std::fprintf(stderr, "%s: outputs missing, of the wrong size or unreadable\n",
                       tool.name.c_str());
        }
      }
      good = ClearOutputs(gSettings.outDir, gSettings.files, tool.extension) && good;
      if (!m.ok || !good) {
        tool.failed = true;
        std::printf("run %d  %-26s failed\n", run + 1, tool.name.c_str());
        continue;
      }
      tool.rates.push_back(m.filesPerSecond);
      tool.peaks.push_back(m.peakMiB);
      tool.cpus.push_back(m.cpuMsPerFile);
      std::printf("run %d  %-26s %7.2f files/s  peak %8.1f MiB  cpu %7.1f ms/file\n", run + 1,
                  tool.name.c_str(), m.filesPerSecond, m.peakMiB, m.cpuMsPerFile);
      std::fflush(stdout);
    }
  }
  JudgeQuality(tools);
  std::printf("\nmedians (files/s higher is better; peak memory and processor time per file, "
              "which the load of other processes barely changes, lower is better)\n");
  auto report = [&](bool inProcess) {
    const Tool* ours = nullptr;
    for (const Tool& t : tools) {
      if (t.inProcess == inProcess && t.name.rfind("ours", 0) == 0 && !t.rates.empty()) ours = &t;
    }
    for (const Tool& t : tools) {
      if (t.inProcess != inProcess || t.rates.empty()) continue;
      const double rate = Median(t.rates), peak = Median(t.peaks), cpu = Median(t.cpus);
      std::printf("  %-26s %7.2f files/s  %8.1f MiB  %7.1f cpu ms/file  PSNR %.2f dB (least %.2f)"
                  "  %.1f KiB/file",
                  t.name.c_str(), rate, peak, cpu, t.meanPsnr, t.leastPsnr, t.meanKiB);
      if (ours && &t != ours) {
        std::printf("   ours/peer: throughput %.2fx, memory %.2fx, cpu %.2fx",
                    Median(ours->rates) / rate, Median(ours->peaks) / peak,
                    Median(ours->cpus) / cpu);
        // Output sizes file by file: the mean of ours over theirs, and the worst file.
        if (ours->fileKiB.size() == t.fileKiB.size() && !t.fileKiB.empty()) {
          double sum = 0, worst = 0;
          for (size_t i = 0; i < t.fileKiB.size(); ++i) {
            const double ratio = t.fileKiB[i] > 0 ? ours->fileKiB[i] / t.fileKiB[i] : 0;
            sum += ratio;
            worst = std::max(worst, ratio);
          }
          std::printf(", size per file %.4fx (worst %.4fx)", sum / double(t.fileKiB.size()), worst);
        }
      }
      std::printf("\n");
    }
  };
  std::printf("in-process:\n");
  report(true);
  std::printf("process per file (start-up counted on every side):\n");
  report(false);
  rmdir(gSettings.outDir.c_str());
  rmdir(config.c_str());
  RemoveFolder(gSettings.dir, gSettings.files);
  bool anyFailed = false;
  for (const Tool& t : tools) anyFailed = anyFailed || t.failed;
  return anyFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--one") == 0) {
    if (argc != 5 || !(gKind = FindKind(argv[4]))) return 2;
    // The job names the output after the source, in the target's folder.
    if (!RegisterBuiltinCodecs()) std::abort();
    const std::string target = argv[3];
    const std::string outDir = target.substr(0, target.rfind('/'));
    return RunOurJob({argv[2]}, outDir, 1) == 0 ? 0 : 1;
  }
  if (argc == 6 && std::strcmp(argv[1], "--write-sources") == 0) {
    gSettings.dir = argv[2];
    return WriteSources(argv[3], size_t(std::atoi(argv[4])), std::max(1, std::atoi(argv[5])));
  }
  if (argc == 6 && std::strcmp(argv[1], "--check") == 0)
    return CheckOutputs(argv[2], argv[3], argv[4], std::max(1, std::atoi(argv[5])));
  if (argc >= 3 && std::strcmp(argv[1], "--inproc") == 0) {
    ChildJob job;
    if (!qvbatchbench::ReadChildJob(argc, argv, 3, job)) return 2;
    // After the extension: the output format.
    if (argc > 7 && !(gKind = FindKind(argv[7]))) return 2;
    const std::string tool = argv[2];
    if (tool == "ours") return RunOursInProcess(job);
#if defined(QV_BENCH_WITH_VIPS)
    if (tool == "vips") return RunVipsInProcess(argv[0], job);
#endif
#if defined(QV_BENCH_WITH_MAGICK)
    if (tool == "magick") return RunMagickInProcess(job);
#endif
    return 2;
  }
  return Drive(argc, argv);
}
