// Every pixel effect of the effects engine on a 12-megapixel picture (4000 x 3000, pixel format
// 0), one line each, through the pipeline's own dispatch, on all cores; beside it the ImageMagick
// operation that does the same kind of work, where one exists, in the same run.
//
// Fairness: ImageMagick runs as its own process on all cores (its default), reading a memory-
// mapped MPC copy of the same picture and writing nowhere ("null:"). Its time for an operation
// is the median of `convert in.mpc OP null:` minus the median of `convert in.mpc null:`, so
// process start, reading and writing count on neither side; ours is the in-process effect alone
// (the copy of the source before each run is not timed).
//
// Also printed: the neural effects' quality (super-resolution x3 against ImageMagick's Catmull-
// Rom enlargement, PSNR of the luma; Unblur against a Gaussian blur of sigma 1.5) on pictures
// the networks were not trained on, and their speed in seconds per megapixel.
//
// QV_BENCH_QUICK=1 runs the picture at a quarter of the size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "bench/BenchProcess.h"
#include "effects/EffectDispatchers.h"
#include "effects/EffectsPipeline.h"
#include "effects/ResizeStep.h"
#include "effects/SuperResolution.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"
#include "tests/effects/NeuralQuality.h"

// Times a table of effects against ImageMagick and then measures the neural effects. main()
// generates a picture, saves it as an MPC file for ImageMagick and measures how long merely
// reading that file takes. It then walks the table from Entries(): TimeOurs() runs the effect in
// this process, and TimeMagick() runs the matching command and subtracts the baseline. The MPC
// file must therefore exist before the first peer is timed and is removed after the last.
// NeuralFigures() comes at the end and works on pictures of its own.
extern char** environ;

namespace {

namespace nq = neuralquality;

// The steady clock does not jump when the system time is set. Its origin is arbitrary, so only
// differences between two readings mean anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes its own copy, because sorting would otherwise reorder the caller's list. An even count
// yields the upper of the two middle values: {1, 2, 3, 4} gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

using qvbench::ProcessorSeconds;
using qvbench::TimeProcess;

// A picture with smooth areas, edges and texture, quick to make at any size.
LImageBuffer Picture(int w, int h) {
  LImageBuffer image;
  image.Create(w, h, PixelFormatBGRA32);
  for (int y = 0; y < h; ++y) {
    // The row offset is worked out in 64 bits and uses the stride, since a row may be longer than
    // w * 4 bytes.
    uint8_t* p = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < w; ++x, p += 4) {
      // Distance from a point at 40% of the width and 60% of the height. At 4000 x 3000 the disc
      // is centred on (1600, 1800) with a radius of 900.
      const double r = std::hypot(x - w * 0.4, y - h * 0.6);
      const bool disc = r < h * 0.3;
      // Mixes the coordinates in wrapping 32-bit arithmetic and keeps the top five bits, a value
      // from 0 to 31. It depends on x and y alone, so every run gets the same picture.
      const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 27;
      p[0] = uint8_t((disc ? 200 : 60 + 80 * std::sin(x * 0.01)) + noise);
      // The second term draws a checkerboard of 40-pixel tiles that differ by 30 levels, which
      // supplies hard edges. The sum stays between 30 and 180 and so fits a byte.
      p[1] = uint8_t(90 + 60 * std::cos(y * 0.007) + ((x / 40 + y / 40) % 2) * 30);
      p[2] = uint8_t(disc ? 40 + noise * 3 : 120 + 100 * std::sin((x + y) * 0.003));
      p[3] = 255;
    }
  }
  return image;
}

// One row of the comparison. enable receives options fresh from their constructor and switches on
// a single effect. Each string in peer becomes one argument of the process, so an option and its
// value are separate strings.
struct Entry {
  const char* name;
  std::function<void(EffectsOptions&)> enable;
  std::vector<std::string> peer;  // ImageMagick operation, empty when none
  bool heavy = false;             // run on the small picture only
};

std::vector<Entry> Entries(int shortSide) {
  // Our Sharpen's radius follows the picture: (short side / 40) x (amount / 100)^2.
  const std::string sharpenSigma = std::to_string(shortSide / 40.0 * 0.25);
  // The peers are set up to do a similar amount of work, not to give the same pixels. For
  // Pixelate, scaling to 4% and back by 2500% takes 4000 columns to 160 and back to 4000, which
  // gives blocks of 25 like ours. Rows without a peer have an empty list and print no ratio.
  return {
      {"Black and White", [](EffectsOptions& o) { o.blackAndWhite.enabled = true; o.blackAndWhite.strength = 1; },
       {"-colorspace", "Gray"}},
      {"Sepia", [](EffectsOptions& o) { o.sepia.enabled = true; o.sepia.strength = 1; }, {"-sepia-tone", "80%"}},
      {"Negative", [](EffectsOptions& o) { o.negative.enabled = true; o.negative.strength = 1; }, {"-negate"}},
      {"Auto Levels", [](EffectsOptions& o) { o.autoLevels.enabled = true; },
       {"-channel", "RGB", "-contrast-stretch", "1%x1%"}},
      {"Vintage", [](EffectsOptions& o) { o.vintage.enabled = true; o.vintage.bleachEnabled = true; o.vintage.vignetteEnabled = true; }, {}},
      {"Sunglow", [](EffectsOptions& o) { o.sunglow.enabled = true; o.sunglow.strength = 1; }, {}},
      {"Redwood", [](EffectsOptions& o) { o.redwood.enabled = true; o.redwood.strength = 1; }, {}},
      {"Electric", [](EffectsOptions& o) { o.electric.enabled = true; o.electric.strength = 1; },
       {"-channel", "B", "-level", "10%,90%,0.8"}},
      {"Aqua", [](EffectsOptions& o) { o.aqua.enabled = true; o.aqua.strength = 1; },
       {"-channel", "B", "-level", "10%,90%,0.8"}},
      {"Orchid Light", [](EffectsOptions& o) { o.orchidLight.enabled = true; o.orchidLight.strength = 1; }, {}},
      {"Color Boost", [](EffectsOptions& o) { o.colorBoost.enabled = true; }, {"-modulate", "100,130"}},
      {"Amber", [](EffectsOptions& o) { o.amber.enabled = true; o.amber.strength = 1; }, {}},
      {"Nocturnal", [](EffectsOptions& o) { o.nocturnal.enabled = true; o.nocturnal.strength = 1; }, {}},
      {"Old Photo", [](EffectsOptions& o) { o.oldPhoto.enabled = true; }, {}},
      {"Oil Paint", [](EffectsOptions& o) { o.oilPaintEnabled = true; o.oilPaintBrush = 3; }, {"-paint", "3"}},
      {"Vignette", [](EffectsOptions& o) { o.vignetteEnabled = true; o.vignetteSize = 20; o.vignetteStrength = 100; },
       {"-background", "black", "-vignette", "0x0"}},
      {"Auto Fix", [](EffectsOptions& o) { o.autoFixEnabled = true; o.autoFixAmount = 100; },
       {"-channel", "RGB", "-contrast-stretch", "1%x1%", "+channel", "-unsharp", "0x1"}},
      {"Brick", [](EffectsOptions& o) { o.brickEnabled = true; o.brickCount = 40; }, {}},
      {"Border", [](EffectsOptions& o) { o.borderEnabled = true; o.borderWidth = 75; },
       {"-bordercolor", "black", "-border", "3%"}},
      {"Cartoon", [](EffectsOptions& o) { o.cartoonEnabled = true; o.cartoonPosterEnabled = false; o.cartoonPalette = "Colorful"; o.cartoonEdgeStrength = 50; o.cartoonDetail = 50; }, {}},
      {"Sharpen", [](EffectsOptions& o) { o.sharpenEnabled = true; }, {"-unsharp", "0x" + sharpenSigma}},
      {"Temperature", [](EffectsOptions& o) { o.temperature.enabled = true; o.temperature.value = 0.5; },
       {"-color-matrix", "1 0 0 0.2 0.75 0 0.3 0.3 0.7"}},
      {"Brightness", [](EffectsOptions& o) { o.brightness.enabled = true; o.brightness.value = 0.3; },
       {"-brightness-contrast", "20x0"}},
      {"Contrast", [](EffectsOptions& o) { o.contrast.enabled = true; o.contrast.value = 0.3; },
       {"-brightness-contrast", "0x20"}},
      {"Exposure", [](EffectsOptions& o) { o.exposure.enabled = true; o.exposure.value = 0.2; },
       {"-evaluate", "multiply", "1.5"}},
      {"Saturation", [](EffectsOptions& o) { o.saturation.enabled = true; o.saturation.value = 0.3; },
       {"-modulate", "100,130"}},
      {"Color Curves", [](EffectsOptions& o) { o.colorCurves.enabled = true; o.colorCurves.rgb.InsertPoint(128, 160); o.colorCurves.rgb.ComputeTable(); },
       {"-gamma", "1.3"}},
      {"Pixelate", [](EffectsOptions& o) { o.pixelate.enabled = true; o.pixelate.blockSize = 25; },
       {"-scale", "4%", "-scale", "2500%"}},
      {"Unblur", [](EffectsOptions& o) { o.unblur.enabled = true; o.unblur.deblurEnabled = true; }, {}, true},
      {"Noise Reduction", [](EffectsOptions& o) { o.noiseReduction.enabled = true; }, {}, true},
  };
}

double TimeOurs(const LImageBuffer& source, const EffectsOptions& options, int runs) {
  std::vector<double> times;
  LDefaultProgressHandler progress;
  for (int i = 0; i < runs; ++i) {
    // A new buffer per run, because the effect changes the image in place and the next run must
    // start from the unfiltered picture.
    LImageBuffer image;
    image.CopyFrom(source);
    // Read after the copy, so the copy does not count towards the effect.
    const double start = Now();
    ApplyPixelEffects(progress, image, options);
    times.push_back(Now() - start);
  }
  return Median(times);
}

double TimeMagick(const std::string& convert, const std::string& mpc,
                  const std::vector<std::string>& op, double baseline, int runs) {
  std::vector<std::string> args = {convert, mpc};
  // The operation has to stand between the input file and the output, since convert applies its
  // arguments in order.
  args.insert(args.end(), op.begin(), op.end());
  args.push_back("null:");
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double t = TimeProcess(args);
    // A negative time marks a failed run. One failure gives up the whole measurement, so the
    // median is not taken over a mixture.
    if (t < 0) return -1;
    times.push_back(t);
  }
  // A quick operation can come out below the baseline through timing noise: 0.50 s against 0.52 s
  // would give -0.02, which is raised to 0.
  return std::max(0.0, Median(times) - baseline);
}

// An empty convert means that ImageMagick is unavailable. The two generated pictures are then the
// whole sample set and no Catmull-Rom enlargement is made. folder is handed on to the helper that
// makes that enlargement.
void NeuralFigures(const std::string& convert, const std::string& folder) {
  std::printf("\nNeural effects on pictures not used in training\n");
  int32_t status = 0;
  struct Sample {
    std::string name;
    LImageBuffer image;
  };
  std::vector<Sample> pictures;
  pictures.push_back({"generated A", nq::GeneratedPicture(144, 144, 21)});
  pictures.push_back({"generated B", nq::GeneratedPicture(240, 240, 77)});
  if (!convert.empty()) {
    pictures.push_back({"wizard:", nq::ToolPicture(convert, "wizard:", 150, 120, 144, 144)});
    pictures.push_back({"wizard: (whole)", nq::ToolPicture(convert, "wizard:", 0, 0, 480, 639)});
    pictures.push_back({"logo:", nq::ToolPicture(convert, "logo:", 0, 0, 639, 480)});
  }
  for (const Sample& p : pictures) {
    // Passes over a picture that could not be obtained, so one missing sample does not stop the
    // rest.
    if (!p.image.IsValid()) continue;
    LImageBuffer cut;
    // Integer division rounds each side down to a multiple of 3, so 100 would become 99. The
    // picture is reduced to a third and enlarged threefold, and must come back at exactly this
    // size to be compared pixel by pixel.
    const int w = p.image.GetWidth() / 3 * 3, h = p.image.GetHeight() / 3 * 3;
    cut.Create(w, h, PixelFormatBGR24);
    // Copying row by row allows for different strides in the two images and drops the columns
    // beyond w.
    for (int y = 0; y < h; ++y)
      std::copy_n(nq::PixelAt(p.image, 0, y), size_t(w) * 3, nq::PixelAt(cut, 0, y));
    // The cut picture is the reference. Both enlargements start from this same reduced copy and
    // are scored against the cut, so a positive gain means that ours is closer to it than
    // Catmull-Rom.
    const LImageBuffer small = nq::AreaThird(cut);
    const LImageBuffer ours = nq::SuperResolve(small, &status);
    double catrom = 0;
    if (!convert.empty()) {
      const LImageBuffer c = nq::CatromTriple(convert, small, folder);
      catrom = nq::LumaPsnr(cut, c);
    }
    const double mine = nq::LumaPsnr(cut, ours);
    std::printf("  super-resolution x3, %-16s luma PSNR %6.2f dB, Catmull-Rom %6.2f dB, gain %+.2f dB\n",
                p.name.c_str(), mine, catrom, mine - catrom);
    const LImageBuffer blurred = nq::GaussianBlurred(cut, 1.5);
    const LImageBuffer image = nq::DefaultUnblur(blurred);
    // Both figures are taken against the sharp picture, so the difference shows how much of the
    // loss from blurring was won back.
    const double before = nq::RgbPsnr(cut, blurred), after = nq::RgbPsnr(cut, image);
    std::printf("  unblur (sigma 1.5),    %-16s PSNR %6.2f dB -> %6.2f dB, gain %+.2f dB\n",
                p.name.c_str(), before, after, after - before);
  }
  // Speed on 1 megapixel.
  LImageBuffer megapixel;
  {
    // The inner block releases the four-channel picture before the timing below.
    const LImageBuffer rgba = Picture(1000, 1000);
    // 1000 x 1000 is exactly one megapixel, so elapsed seconds can be printed as seconds per
    // megapixel without dividing.
    megapixel.Create(1000, 1000, PixelFormatBGR24);
    megapixel.ConvertFrom(rgba);
  }
  // Processor seconds beside the wall clock: on a machine shared with other work the wall clock
  // says little, and processor seconds over the cores give what an idle machine would take.
  double start = Now(), cpu = ProcessorSeconds();
  nq::SuperResolve(megapixel, &status);
  // The clocks are read again as arguments, after the enlargement has returned.
  std::printf("  super-resolution x3 of 1 MP (1000 x 1000 -> 3000 x 3000): %.2f s per source "
              "megapixel (%.2f processor s, %u cores)\n",
              Now() - start, ProcessorSeconds() - cpu, std::thread::hardware_concurrency());
  EffectsOptions unblur;
  unblur.unblur.enabled = true;
  // Both clocks restart together, so the wall and processor figures cover the same span.
  start = Now(), cpu = ProcessorSeconds();
  TimeOurs(megapixel, unblur, 1);
  std::printf("  unblur of 1 MP: %.2f s per megapixel (%.2f processor s)\n", Now() - start,
              ProcessorSeconds() - cpu);
}

}  // namespace

int main() {
  // The variable's presence decides, not its value: QV_BENCH_QUICK=0 also selects the quick run.
  const bool quick = std::getenv("QV_BENCH_QUICK") != nullptr;
  // Halving both sides leaves a quarter of the pixels, 3 megapixels instead of 12.
  const int W = quick ? 2000 : 4000, H = quick ? 1500 : 3000;
  const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const std::string convert = "/usr/bin/convert";
  // Asking for the version is a cheap way to learn whether the program can be run. If not, the
  // table still lists our times, with dashes for the peer.
  const bool haveMagick = TimeProcess({convert, "-version"}) >= 0;
  const LImageBuffer source = Picture(W, H);
  LImageBuffer small;
  small.Create(1000, 1000, PixelFormatBGRA32);
  small.ConvertFrom(Picture(1000, 1000));

  // The process id keeps two runs at the same time from overwriting each other's files.
  std::string mpc = folder + "/qv-bench-effects-" + std::to_string(getpid()) + ".mpc";
  double baseline = 0;
  if (haveMagick) {
    const std::string ppm = folder + "/qv-bench-effects-" + std::to_string(getpid()) + ".ppm";
    LImageBuffer rgb;
    rgb.Create(W, H, PixelFormatBGR24);
    rgb.ConvertFrom(source);
    FILE* f = std::fopen(ppm.c_str(), "wb");
    if (f) {
      const std::string data = nq::ToPpm(rgb);
      std::fwrite(data.data(), 1, data.size(), f);
      // Closing flushes the buffered bytes, which must be on disk before convert reads the file.
      std::fclose(f);
    }
    TimeProcess({convert, ppm, mpc});
    // The PPM is just a stepping stone; from here on the peers read the MPC copy.
    std::remove(ppm.c_str());
    std::vector<double> base;
    // The same command as a peer run but without an operation. The median of five is the third
    // smallest, so one slow start does not shift the baseline.
    for (int i = 0; i < 5; ++i) base.push_back(TimeProcess({convert, mpc, "null:"}));
    baseline = Median(base);
  }
  std::printf("Effects on %d x %d (%.1f MP), pixel format 0, all cores; ImageMagick: process time "
              "minus its read-only baseline (%.3f s)\n\n", W, H, W * H / 1e6, baseline);
  std::printf("%-16s %12s %14s %8s  %s\n", "effect", "ours (ms)", "ImageMagick", "ratio",
              "ImageMagick operation");
  for (const Entry& e : Entries(std::min(W, H))) {
    // New options for each row, so effects do not pile up from one row to the next.
    EffectsOptions options;
    e.enable(options);
    const LImageBuffer& image = e.heavy ? small : source;
    // The heavy effects run once on the small picture, the others three times on the large one,
    // where the median is the middle time.
    const double ours = TimeOurs(image, options, e.heavy ? 1 : 3);
    std::string op;
    for (const std::string& a : e.peer) op += (op.empty() ? "" : " ") + a;
    // The small picture is one megapixel, so the time in seconds is also the time per megapixel.
    if (e.heavy) {
      std::printf("%-16s %12.1f %14s %8s  (1 MP: %.2f s per MP; no peer)\n", e.name, ours * 1e3,
                  "-", "-", ours);
      continue;
    }
    if (!haveMagick || e.peer.empty()) {
      std::printf("%-16s %12.1f %14s %8s  %s\n", e.name, ours * 1e3, "-", "-",
                  e.peer.empty() ? "(no peer)" : op.c_str());
      continue;
    }
    const double magick = TimeMagick(convert, mpc, e.peer, baseline, 3);
    // A ratio below 1 means that ours took less time: 30 ms against 120 ms prints 0.25. Without a
    // positive peer time the ratio is printed as 0.00, which also avoids dividing by zero.
    std::printf("%-16s %12.1f %14.1f %8.2f  %s\n", e.name, ours * 1e3, magick * 1e3,
                magick > 0 ? ours / magick : 0.0, op.c_str());
  }
  if (haveMagick) {
    std::remove(mpc.c_str());
    // ImageMagick keeps the pixels of an MPC file in a .cache file beside it. Dropping the last
    // four characters, ".mpc", gives the shared stem.
    std::remove((mpc.substr(0, mpc.size() - 4) + ".cache").c_str());
  }
  NeuralFigures(haveMagick ? convert : std::string(), folder);
  return 0;
}
