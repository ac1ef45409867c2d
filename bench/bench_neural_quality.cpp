// Quality and speed of the two networks on held-out photographs (tools/nn/make_held_out.py writes
// them: NAME.ppm and NAME-x3.ppm, its antialiased bicubic third):
// - super-resolution x3: PSNR of the studio-range luma with a border of 3 left out, against
//   ImageMagick's Catmull-Rom (bicubic) enlargement of the same third;
// - Unblur with its default settings on Gaussian blurs of sigma 0.5 to 2.5: RGB PSNR before and
//   after;
// - speed: super-resolution seconds per output megapixel on one thread and on all threads.
// Usage: bench_neural_quality FOLDER [SUPERRESOLUTION.nn] [--no-unblur]
// Run it with a private XDG_DATA_HOME: the shipped networks are installed there on first use.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/threads/LParallelBands.h"
#include "codecs/LComponentStore.h"
#include "effects/ResizeStep.h"
#include "effects/SuperResolution.h"
#include "tests/effects/NeuralQuality.h"

namespace {

namespace nq = neuralquality;

// Processor time of the whole process: what the other processes on a shared machine change least.
double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

LImageBuffer ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  return nq::FromPpm(data.str());
}

// PSNR of the studio-range luma (16 + (65.481 R + 128.553 G + 24.966 B) / 255), leaving out a
// border: the usual super-resolution measure.
double StudioLumaPsnr(const LImageBuffer& a, const LImageBuffer& b, int border) {
  const int w = std::min(a.GetWidth(), b.GetWidth()), h = std::min(a.GetHeight(), b.GetHeight());
  double sum = 0;
  for (int y = border; y < h - border; ++y) {
    for (int x = border; x < w - border; ++x) {
      const uint8_t* p = nq::PixelAt(a, x, y);
      const uint8_t* q = nq::PixelAt(b, x, y);
      const double d = (65.481 * (p[2] - q[2]) + 128.553 * (p[1] - q[1]) + 24.966 * (p[0] - q[0])) / 255.0;
      sum += d * d;
    }
  }
  return nq::Psnr(sum / (double(w - 2 * border) * (h - 2 * border)));
}

LImageBuffer Triple(const LImageBuffer& small, const std::string& network) {
  LImageBuffer image;
  image.CopyFrom(small);
  QVResizeStepRecord record{};
  LDefaultProgressHandler progress;
  RunSuperResolutionWithNetwork(record, progress, image, 3 * small.GetWidth(),
                                3 * small.GetHeight(), network.c_str());
  return image;
}

// Unblur with its default settings on Gaussian blurs of each picture: RGB PSNR before and after.
void ReportUnblur(const std::string& folder, const std::vector<std::string>& names) {
  const double sigmas[] = {0.5, 1.0, 1.5, 2.0, 2.5};
  std::printf("\nUnblur, default settings (RGB PSNR before -> after)\n%-14s", "picture");
  for (double s : sigmas) std::printf("      sigma %.1f     ", s);
  std::printf("\n");
  std::vector<double> before(std::size(sigmas)), after(std::size(sigmas));
  std::vector<double> worst(std::size(sigmas), 1e9);
  for (const std::string& n : names) {
    const LImageBuffer sharp = ReadPpm(folder + "/" + n + ".ppm");
    if (!sharp.IsValid()) continue;
    std::printf("%-14s", n.c_str());
    for (size_t i = 0; i < std::size(sigmas); ++i) {
      const LImageBuffer blurred = nq::GaussianBlurred(sharp, sigmas[i]);
      const double b = nq::RgbPsnr(sharp, blurred), a = nq::RgbPsnr(sharp, nq::DefaultUnblur(blurred));
      std::printf(" %5.2f->%5.2f %+5.2f", b, a, a - b);
      before[i] += b, after[i] += a, worst[i] = std::min(worst[i], a - b);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  if (!names.empty()) {
    std::printf("%-14s", "mean gain");
    for (size_t i = 0; i < std::size(sigmas); ++i) std::printf("       %+5.2f dB      ", (after[i] - before[i]) / names.size());
    std::printf("\n%-14s", "worst picture");
    for (size_t i = 0; i < std::size(sigmas); ++i) std::printf("       %+5.2f dB      ", worst[i]);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [SUPERRESOLUTION.nn]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const bool unblur = !(argc > 3 && std::string(argv[3]) == "--no-unblur");
  std::string network;
  if (argc > 2) {
    network = argv[2];
  } else if (!EnsureSharedFolderFile(kSuperResolutionNetworkFile, network)) {
    std::fprintf(stderr, "no super-resolution network\n");
    return 1;
  }
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ppm") == 0 && n.find("-x3") == std::string::npos)
        names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  const char* convert = "/usr/bin/convert";

  std::printf("Super-resolution x3 (studio luma PSNR, border 3)\n%-14s %9s %9s %7s\n", "picture",
              "bicubic", "network", "gain");
  double sumBicubic = 0, sumOurs = 0;
  int count = 0;
  for (const std::string& n : names) {
    const LImageBuffer big = ReadPpm(folder + "/" + n + ".ppm");
    const LImageBuffer small = ReadPpm(folder + "/" + n + "-x3.ppm");
    if (!big.IsValid() || !small.IsValid()) continue;
    const LImageBuffer bicubic = nq::CatromTriple(convert, small, "/tmp");
    const double b = StudioLumaPsnr(big, bicubic, 3), o = StudioLumaPsnr(big, Triple(small, network), 3);
    std::printf("%-14s %9.2f %9.2f %+7.2f\n", n.c_str(), b, o, o - b);
    sumBicubic += b, sumOurs += o, ++count;
  }
  if (count)
    std::printf("%-14s %9.3f %9.3f %+7.3f\n", "mean", sumBicubic / count, sumOurs / count,
                (sumOurs - sumBicubic) / count);

  if (unblur) ReportUnblur(folder, names);

  // Speed: 600 x 600 to 1800 x 1800 (3.24 output megapixels).
  LImageBuffer source;
  {
    const LImageBuffer picture = nq::GeneratedPicture(600, 600, 9);
    source.CopyFrom(picture);
  }
  for (int threads : {1, 0}) {
    LParallelBands::SetThreadLimit(threads);
    const double start = Now(), startCpu = ProcessorSeconds();
    Triple(source, network);
    const double seconds = Now() - start, cpu = ProcessorSeconds() - startCpu;
    std::printf("\nsuper-resolution 600 x 600 -> 1800 x 1800, %s: %.2f s, %.3f s per output megapixel"
                " (processor time %.3f s per output megapixel)",
                threads == 1 ? "one thread" : "all threads", seconds, seconds / 3.24, cpu / 3.24);
  }
  std::printf("\n");
  LParallelBands::SetThreadLimit(0);
  return 0;
}
