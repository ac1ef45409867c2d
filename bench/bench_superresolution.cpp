// Super-resolution x3 with the shipped network, 600 x 600 to 1800 x 1800 (3.24 output
// megapixels): seconds per output megapixel on one thread and on all, in real time and in the
// processor time of the whole process (what other processes on a shared machine change least; also
// the least of the runs),
// with each kind of convolution loop on one thread, its 3 x 3 layers in blocks of 2 x 2 outputs or
// directly; the network alone over one tile; one 64 to 64 channel 3 x 3 layer of the network on a
// 100 x 100 tile with each kind of loop, and 3 x 3 layers of 32, 40 and 48 channels directly and
// in blocks, in multiply-adds per second. Also the unblur network over one 288 x 288 tile, with
// double- or single-precision sums, on one thread and on all, in real and processor seconds per
// tile; and the Unblur effect's network over a whole 12-megapixel photograph (4000 x 3000, 192
// tiles) on all threads, weights loaded from the shipped component, in real and processor seconds;
// and the same network over a smaller picture on one thread and on all, one network taking the
// tiles in turn with its layers on every core. Other networks against the shipped one, round by
// round in one run (QV_BENCH_SUPERRESOLUTION_AGAINST, see BM_SuperResolutionNetworks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LComponentStore.h"
#include "effects/DeblurRun.h"
#include "effects/EffectRecords.h"
#include "effects/ResizeStep.h"
#include "effects/SuperResolution.h"
#include "nn/ConvolutionLayers.h"
#include "nn/FloatConvChain.h"
#include "nn/FloatConvolution.h"
#include "nn/NetworkModels.h"
#include "nn/NeuralTasks.h"
#include "tests/effects/NeuralQuality.h"
#include "tests/support/TestSupport.h"

namespace {

namespace nq = neuralquality;

constexpr double kOutputMegapixels = 1800.0 * 1800.0 / 1e6;

double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The shipped network, or the one QV_BENCH_SUPERRESOLUTION_NETWORK names (to compare another).
const std::string& NetworkPath() {
  static const std::string path = [] {
    const char* other = std::getenv("QV_BENCH_SUPERRESOLUTION_NETWORK");
    return other != nullptr && other[0] != 0
               ? std::string(other)
               : std::string(QV_BENCH_SOURCE_DIR) + "/resources/shared/" +
                     kSuperResolutionNetworkFile;
  }();
  return path;
}

// Writes a picture of 24-bit pixels (blue, green, red) as a binary PPM; false when it cannot.
bool SavePortablePixmap(const LImageBuffer& image, const char* path) {
  if (image.GetPixelFormat() != PixelFormatBGR24) return false;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const int width = image.GetWidth(), height = image.GetHeight();
  bool ok = std::fprintf(file, "P6\n%d %d\n255\n", width, height) > 0;
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; ok && y < height; ++y) {
    const uint8_t* from = image.GetPixels() + size_t(y) * image.GetStride();
    for (int x = 0; x < width; ++x) {
      row[size_t(x) * 3] = from[x * 3 + 2];
      row[size_t(x) * 3 + 1] = from[x * 3 + 1];
      row[size_t(x) * 3 + 2] = from[x * 3];
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  return std::fclose(file) == 0 && ok;
}

// One enlargement of picture to 1800 x 1800 by the network at path, into image; spent takes the
// processor seconds of the run alone (the copy of the picture left out).
int TimedSuperResolution(const LImageBuffer& picture, const char* path, LImageBuffer& image,
                         double* spent) {
  image.CopyFrom(picture);
  QVResizeStepRecord record{};
  LDefaultProgressHandler progress;
  const double start = ProcessorSeconds();
  const int result = RunSuperResolutionWithNetwork(record, progress, image, 1800, 1800, path);
  *spent = ProcessorSeconds() - start;
  return result;
}

// Arguments: threads (0: all), loops (0 the widest, 1 256-bit, 2 portable), blocks (1: the 3 x 3
// layers in blocks of 2 x 2 outputs, 0: the direct loops).
void BM_SuperResolution600(benchmark::State& state) {
  const LImageBuffer picture = nq::GeneratedPicture(600, 600, 9);
  LParallelBands::SetThreadLimit(int(state.range(0)));
  ForceFloatConvLoops(LFloatConvLoops(state.range(1)));
  UseWinogradConv(state.range(2) != 0);
  double processor = 0, least = 1e9;
  for (auto _ : state) {
    LImageBuffer image;
    double spent = 0;
    const int result = TimedSuperResolution(picture, NetworkPath().c_str(), image, &spent);
    processor += spent;
    least = std::min(least, spent);
    if (result != 0) state.SkipWithError("super-resolution failed (network file?)");
    benchmark::DoNotOptimize(image.GetPixels());
    // QV_BENCH_SUPERRESOLUTION_SAVE names a file for the enlarged picture (binary PPM), to
    // compare the pixels of two builds.
    const char* save = std::getenv("QV_BENCH_SUPERRESOLUTION_SAVE");
    if (result == 0 && save != nullptr && save[0] != 0 && !SavePortablePixmap(image, save))
      state.SkipWithError("could not save the picture");
  }
  LParallelBands::SetThreadLimit(0);
  ForceFloatConvLoops(LFloatConvLoops::kWidest);
  UseWinogradConv(true);
  state.counters["cpu_s_per_output_MP"] =
      benchmark::Counter(processor / kOutputMegapixels, benchmark::Counter::kAvgIterations);
  state.counters["real_s_per_output_MP"] =
      benchmark::Counter(kOutputMegapixels, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
  // The least of the runs: what other work on a shared machine changes least.
  state.counters["least_cpu_s_per_output_MP"] = least / kOutputMegapixels;
}
BENCHMARK(BM_SuperResolution600)
    ->ArgNames({"threads", "loops", "blocks"})
    ->Args({1, 0, 1})
    ->Args({1, 0, 0})
    ->Args({0, 0, 1})
    ->Args({0, 0, 0})
    ->Args({1, 1, 1})
    ->Args({1, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

// Argument: loops as above.
void BM_FloatConv3x3_64x64_100(benchmark::State& state) {
  constexpr int kSide = 102;
  std::vector<double> planar(64 * kSide * kSide);
  for (size_t i = 0; i < planar.size(); ++i) planar[i] = double(int(i * 7919 % 2001) - 1000) / 1000;
  LConvReLULayer layer(planar.data(), planar.size(), LConvShape{64, 64, kSide, kSide, 3, 1, 0, 1});
  for (uint64_t o = 0; o < layer.neuronCount; ++o) {
    LNeuron* neuron = layer.neurons[o]->AsNeuron();
    for (uint64_t w = 0; w < neuron->weightCount; ++w)
      neuron->weights[w] = double(int((w + o) * 104729 % 2001) - 1000) / 24000;
  }
  LFloatConv conv;
  if (!TakeFloatConv(layer, conv)) state.SkipWithError("layer not taken");
  const std::vector<float> input(planar.begin(), planar.end());
  std::vector<float> output(size_t(kSide - 2) * (kSide - 2) * conv.outStride);
  ForceFloatConvLoops(LFloatConvLoops(state.range(0)));
  for (auto _ : state) {
    RunFloatConv(conv, input.data(), kSide, kSide, output.data());
    benchmark::DoNotOptimize(output.data());
  }
  ForceFloatConvLoops(LFloatConvLoops::kWidest);
  state.counters["multiply_adds"] = benchmark::Counter(
      double(kSide - 2) * (kSide - 2) * 64 * 64 * 9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FloatConv3x3_64x64_100)
    ->ArgName("loops")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One 3 x 3 layer of channels -> channels, as a chain stores them (multiples of 16), on a 160 x
// 160 tile with the widest loops, directly or in blocks of 2 x 2 outputs, in multiply-adds of
// the direct convolution per second. Arguments: channels, blocks.
void BM_FloatConv3x3Blocks(benchmark::State& state) {
  constexpr int kSide = 162;
  const int channels = int(state.range(0));
  const int stored = (channels + 15) / 16 * 16;
  LFloatConv conv;
  conv.inChannels = stored;
  conv.outChannels = channels;
  conv.outStride = stored;
  conv.kernel = 3;
  conv.relu = true;
  conv.weights.assign(size_t(9) * stored * stored, 0.0f);
  conv.bias.assign(size_t(stored), 0.01f);
  for (int tap = 0; tap < 9; ++tap)
    for (int c = 0; c < channels; ++c)
      for (int o = 0; o < channels; ++o)
        conv.weights[(size_t(tap) * stored + c) * stored + o] =
            float(int((tap * 131 + c * 31 + o) * 104729 % 2001) - 1000) / 24000;
  if (state.range(1) != 0 && !TakeWinogradWeights(conv)) state.SkipWithError("not taken");
  std::vector<float> input(size_t(kSide) * kSide * stored, 0.0f);
  for (size_t i = 0; i < input.size(); ++i)
    if (int(i % size_t(stored)) < channels) input[i] = float(int(i * 7919 % 2001) - 1000) / 1000;
  std::vector<float> output(size_t(kSide - 2) * (kSide - 2) * stored);
  for (auto _ : state) {
    RunFloatConvAt(conv, input.data(), kSide, kSide, output.data(), 0, 0);
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["multiply_adds"] =
      benchmark::Counter(double(kSide - 2) * (kSide - 2) * channels * channels * 9,
                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FloatConv3x3Blocks)
    ->ArgNames({"channels", "blocks"})
    ->ArgsProduct({{32, 40, 48}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The network's chain over one tile keeping kept x kept source pixels: the tile's input (its
// context on every side) and the planes the chain runs in.
struct ChainTile {
  LConvChain chain;
  int side = 0;
  std::vector<float> input, planes[2], skip;

  bool Load(int kept) {
    LDefaultProgressHandler progress;
    if (LoadConvChain(progress, NetworkPath().c_str(), 1, chain) != 0) return false;
    side = kept + 2 * chain.context;
    input.resize(size_t(side) * side);
    for (size_t i = 0; i < input.size(); ++i) input[i] = float(i * 7919 % 256) / 255.0f;
    for (std::vector<float>& plane : planes) plane.resize(ConvChainPlaneValues(chain, side, side));
    skip.resize(std::max<size_t>(1, ConvChainSkipValues(chain, side, side)));
    return true;
  }
  const float* Run() {
    float* const outputs[2] = {planes[0].data(), planes[1].data()};
    return RunConvChain(chain, input.data(), side, side, 0, 0, outputs, skip.data());
  }
};

// The network's chain alone over one tile keeping kept x kept source pixels (with its context on
// every side) on one thread, in processor seconds per output megapixel: the least of many runs
// is what a loaded machine changes least, for comparing networks of other shapes and tile sizes.
void BM_SuperResolutionChainTile(benchmark::State& state) {
  const int kept = int(state.range(0));
  UseWinogradConv(state.range(1) != 0);
  ChainTile tile;
  if (!tile.Load(kept)) return state.SkipWithError("no network");
  double least = 1e9;
  for (auto _ : state) {
    const double start = ProcessorSeconds();
    benchmark::DoNotOptimize(tile.Run());
    least = std::min(least, ProcessorSeconds() - start);
  }
  UseWinogradConv(true);
  state.counters["least_cpu_s_per_output_MP"] = least / (9.0 * kept * kept / 1e6);
}
BENCHMARK(BM_SuperResolutionChainTile)
    ->ArgNames({"kept", "blocks"})
    ->ArgsProduct({{96, 128, 150, 160, 200, 240}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Where the chain's time goes over one tile keeping kept x kept source pixels on one thread: each
// layer's least processor time over the runs, each into a plane of its own (layer_1 ... layer_n,
// the last the 9 outputs), the input skip's, and the whole chain's as the effect runs it, in ms.
void BM_SuperResolutionChainLayers(benchmark::State& state) {
  const int kept = int(state.range(0));
  ChainTile tile;
  if (!tile.Load(kept)) return state.SkipWithError("no network");
  const LConvChain& chain = tile.chain;
  const int side = tile.side;
  const size_t layers = chain.layers.size();
  std::vector<double> least(layers + 2, 1e9);
  for (auto _ : state) {
    const float* from = tile.input.data();
    int h = side, w = side, origin = 0;
    for (size_t i = 0; i < layers; ++i) {
      const LFloatConv& conv = chain.layers[i];
      origin += conv.kernel / 2;
      const double start = ProcessorSeconds();
      RunFloatConvAt(conv, from, h, w, tile.planes[i % 2].data(), origin, origin);
      least[i] = std::min(least[i], ProcessorSeconds() - start);
      from = tile.planes[i % 2].data();
      h = conv.OutputSize(h);
      w = conv.OutputSize(w);
    }
    // The whole chain as the effect runs it (its layers in blocks between others in place).
    double start = ProcessorSeconds();
    benchmark::DoNotOptimize(tile.Run());
    least[layers + 1] = std::min(least[layers + 1], ProcessorSeconds() - start);
    if (!chain.HasSkip()) continue;
    start = ProcessorSeconds();
    RunFloatConv(chain.skip, tile.input.data(), side, side, tile.skip.data());
    least[layers] = std::min(least[layers], ProcessorSeconds() - start);
  }
  for (size_t i = 0; i < layers; ++i)
    state.counters["layer_" + std::to_string(i + 1)] = least[i] * 1e3;
  if (chain.HasSkip()) state.counters["skip"] = least[layers] * 1e3;
  state.counters["chain"] = least[layers + 1] * 1e3;
}
BENCHMARK(BM_SuperResolutionChainLayers)
    ->ArgName("kept")
    ->Arg(40)
    ->Arg(100)
    ->Arg(150)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Arguments: threads (0: all), single precision (0 or 1). The time does not depend on the
// weights, so random ones stand in for the shipped file.
void BM_UnblurTile288(benchmark::State& state) {
  LUnblurNetwork network(288, 64);
  if (!network.IsBuilt()) return state.SkipWithError("network not built");
  network.InitWeights();
  if (state.range(1) != 0) network.UseSinglePrecision();
  const LImageBuffer picture = nq::GeneratedPicture(288, 288, 5);
  const uint64_t plane = 288 * 288;
  for (uint64_t i = 0; i < plane; ++i) {
    const uint8_t* p = picture.GetPixels() + (i / 288) * picture.GetStride() + (i % 288) * 3;
    for (uint64_t c = 0; c < 3; ++c) network.input[c * plane + i] = double(p[c]) / 127.5 - 1;
  }
  SetNeuralThreadLimit(int(state.range(0)));
  double processor = 0;
  for (auto _ : state) {
    LDefaultProgressHandler progress;
    const double start = ProcessorSeconds();
    if (network.RunWithProgress(progress) != 0) state.SkipWithError("run failed");
    processor += ProcessorSeconds() - start;
    benchmark::DoNotOptimize(network.last->GetOutput());
  }
  SetNeuralThreadLimit(0);
  state.counters["cpu_s_per_tile"] =
      benchmark::Counter(processor, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UnblurTile288)
    ->ArgNames({"threads", "single"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

// A worker's network for the unblur tiles, built and given the weights of another (random ones),
// then run over one 288 x 288 tile on one thread: argument 0 the build alone, 1 the build and
// the first run (its values' memory first touched), 2 a later run alone. Processor seconds.
void BM_UnblurWorkerNetwork(benchmark::State& state) {
  static LUnblurNetwork owner(288, 64);
  static const bool ready = [] {
    owner.InitWeights();
    owner.UseSinglePrecision();
    return true;
  }();
  if (!ready || !owner.IsBuilt()) return state.SkipWithError("network not built");
  SetNeuralThreadLimit(1);
  std::unique_ptr<LUnblurNetwork> later = LUnblurNetwork::SharingWeightsOf(owner);
  if (!later) return state.SkipWithError("weights not shared");
  LDefaultProgressHandler progress;
  later->RunWithProgress(progress);
  for (auto _ : state) {
    if (state.range(0) == 2) {
      if (later->RunWithProgress(progress) != 0) state.SkipWithError("run failed");
      continue;
    }
    std::unique_ptr<LUnblurNetwork> network = LUnblurNetwork::SharingWeightsOf(owner);
    if (!network) state.SkipWithError("weights not shared");
    if (state.range(0) == 1 && network->RunWithProgress(progress) != 0)
      state.SkipWithError("run failed");
  }
  SetNeuralThreadLimit(0);
}
BENCHMARK(BM_UnblurWorkerNetwork)
    ->ArgName("part")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Runs Unblur's network over picture once per iteration, the shipped component installed into a
// private data folder: the processor seconds of all runs.
double RunUnblurIterations(benchmark::State& state, const LImageBuffer& picture) {
  // Freed memory stays with the process for the next picture, as in a batch.
  KeepFreedBlocksForReuse();
  qvtest::TempDir home;
  for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    setenv(variable, home.path().c_str(), 1);
  SetShippedResourcesFolder((std::string(QV_BENCH_SOURCE_DIR) + "/resources").c_str());
  double processor = 0;
  for (auto _ : state) {
    LImageBuffer image;
    image.CopyFrom(picture);
    QVUnblurFilter filter;
    LDefaultProgressHandler progress;
    const double start = ProcessorSeconds();
    const int result = RunDeblurNetwork(filter, progress, image);
    processor += ProcessorSeconds() - start;
    ReleaseDeblurNetwork(filter);
    if (result != 0) state.SkipWithError("unblur failed (component?)");
    benchmark::DoNotOptimize(image.GetPixels());
  }
  SetShippedResourcesFolder(nullptr);
  return processor;
}

// The network's time does not depend on the picture, so a generated one stands in for a photo.
void BM_Unblur12Megapixels(benchmark::State& state) {
  const double processor = RunUnblurIterations(state, nq::GeneratedPicture(4000, 3000, 12));
  state.counters["cpu_s"] = benchmark::Counter(processor, benchmark::Counter::kAvgIterations);
}

// Argument: threads (0: all). Unblur's network over a 1536 x 1024 picture (24 tiles), each
// tile's layers split over the threads: seconds per megapixel, real and processor. Compare
// threads 1 and 0 under taskset -c 0,1 for the gain of a second core.
void BM_UnblurTilesOnThreads(benchmark::State& state) {
  static const LImageBuffer picture = nq::GeneratedPicture(1536, 1024, 12);
  constexpr double kMegapixels = 1536.0 * 1024.0 / 1e6;
  LParallelBands::SetThreadLimit(int(state.range(0)));
  const double processor = RunUnblurIterations(state, picture);
  LParallelBands::SetThreadLimit(0);
  state.counters["cpu_s_per_MP"] =
      benchmark::Counter(processor / kMegapixels, benchmark::Counter::kAvgIterations);
  state.counters["real_s_per_MP"] = benchmark::Counter(
      kMegapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UnblurTilesOnThreads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);

BENCHMARK(BM_Unblur12Megapixels)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(2);

// Networks compared round by round in one run (QV_BENCH_SUPERRESOLUTION_AGAINST: network
// files separated by ':', the first the reference, the shipped network after them): 600 x 600 to
// 1800 x 1800 through the program's own loader, processor time per output megapixel, and the luma
// PSNR of the enlargement against the picture it was reduced from, which checks each output.
struct ComparedNetwork {
  std::string name, path;
  std::vector<double> processor, psnr;  // each round's
};
std::vector<ComparedNetwork> g_compared;

void BM_SuperResolutionNetworks(benchmark::State& state, ComparedNetwork* network, int round,
                                int threads) {
  static const LImageBuffer original = nq::GeneratedPicture(1800, 1800, 9);
  static const LImageBuffer picture = nq::AreaThird(original);
  LParallelBands::SetThreadLimit(threads);
  // One untimed run first: the first of a process faults in its threads' and the pictures' memory.
  {
    LImageBuffer image;
    double spent = 0;
    TimedSuperResolution(picture, network->path.c_str(), image, &spent);
  }
  double processor = 0, psnr = 0;
  for (auto _ : state) {
    LImageBuffer image;
    double spent = 0;
    const int result = TimedSuperResolution(picture, network->path.c_str(), image, &spent);
    processor += spent;
    if (result != 0) {
      state.SkipWithError("super-resolution failed (network file?)");
      break;
    }
    psnr = nq::LumaPsnr(original, image);
  }
  LParallelBands::SetThreadLimit(0);
  const double perMegapixel = processor / double(state.iterations()) / kOutputMegapixels;
  network->processor[size_t(round)] = perMegapixel;
  network->psnr[size_t(round)] = psnr;
  state.counters["cpu_s_per_output_MP"] = perMegapixel;
  state.counters["luma_psnr_dB"] = psnr;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each network's median over the rounds, and its ratio to the reference's round by round.
void PrintComparison() {
  if (g_compared.size() < 2) return;
  const ComparedNetwork& reference = g_compared.front();
  std::printf("\nProcessor s per output MP, median (range) over %zu rounds; ratio to %s\n",
              reference.processor.size(), reference.name.c_str());
  for (const ComparedNetwork& network : g_compared) {
    std::vector<double> ratios;
    for (size_t r = 0; r < network.processor.size() && r < reference.processor.size(); ++r)
      ratios.push_back(network.processor[r] / reference.processor[r]);
    if (ratios.empty()) continue;
    const auto [least, most] =
        std::minmax_element(network.processor.begin(), network.processor.end());
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-40s %.4f (%.4f-%.4f)  %.3fx (%.3f-%.3f)  luma %.3f dB\n", network.name.c_str(),
                Median(network.processor), *least, *most, Median(ratios), *low, *high,
                Median(network.psnr));
  }
}

void RegisterComparison() {
  const char* against = std::getenv("QV_BENCH_SUPERRESOLUTION_AGAINST");
  if (against == nullptr || against[0] == 0) return;
  std::string list = against;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(':', at), list.size());
    const std::string path = list.substr(at, end - at);
    if (end > at) g_compared.push_back({path.substr(path.rfind('/') + 1), path, {}, {}});
    at = end + 1;
  }
  g_compared.push_back({"shipped", NetworkPath(), {}, {}});
  const char* roundsText = std::getenv("QV_BENCH_SUPERRESOLUTION_ROUNDS");
  const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 5;
  for (ComparedNetwork& network : g_compared) {
    network.processor.assign(size_t(rounds), 0.0);
    network.psnr.assign(size_t(rounds), 0.0);
  }
  const char* threadsText = std::getenv("QV_BENCH_SUPERRESOLUTION_THREADS");
  const int threads = threadsText != nullptr ? std::max(0, std::atoi(threadsText)) : 0;
  // A fixed count, so that each round runs once (about two seconds on one core).
  for (int round = 0; round < rounds; ++round) {
    for (ComparedNetwork& network : g_compared) {
      const std::string name = "BM_SuperResolutionNetworks/round:" + std::to_string(round + 1) +
                               "/threads:" + std::to_string(threads) + "/" + network.name;
      benchmark::RegisterBenchmark(name.c_str(), BM_SuperResolutionNetworks, &network, round,
                                   threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MeasureProcessCPUTime()
          ->Iterations(5);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterComparison();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintComparison();
  return 0;
}
