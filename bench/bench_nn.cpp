// The network engine's hot path: a 3 x 3 convolution of 64 to 64 channels on a 256 x 256 tensor
// (on all cores, on one, and as the plain loop it replaces), one 32 x 32 tile through the
// super-resolution network, and whole unblur network runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "nn/ConvolutionKernels.h"
#include "nn/ConvolutionLayers.h"
#include "nn/NetworkModels.h"
#include "nn/NeuralTasks.h"

namespace {

std::vector<double> Pattern(uint64_t count, uint64_t seed) {
  std::vector<double> values(count);
  uint64_t state = seed;
  for (double& v : values) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    v = double(int64_t(state >> 33) % 2001 - 1000) / 1000.0;
  }
  return values;
}

void FillNeurons(LNeuralLayer& layer) {
  for (uint64_t i = 0; i < layer.neuronCount; ++i) {
    LNeuron* neuron = layer.neurons[i]->AsNeuron();
    if (neuron == nullptr) continue;
    const std::vector<double> weights = Pattern(neuron->weightCount, i + 1);
    for (uint64_t w = 0; w < neuron->weightCount; ++w) neuron->weights[w] = weights[w] / 24;
    neuron->bias = 0.01 * double(i % 7);
  }
}

LConvShape Conv64(uint64_t side) {
  LConvShape shape;
  shape.outChannels = 64;
  shape.inChannels = 64;
  shape.height = side;
  shape.width = side;
  shape.kernel = 3;
  shape.stride = 1;
  shape.padding = 1;
  return shape;
}

// Arguments: threads (0: all cores), 1 for the x86-64 baseline loops instead of the wide ones.
void BM_Conv3x3_64x64_256(benchmark::State& state) {
  const std::vector<double> input = Pattern(64 * 256 * 256, 7);
  LConvReLULayer layer(input.data(), input.size(), Conv64(256));
  FillNeurons(layer);
  SetNeuralThreadLimit(int(state.range(0)));
  ForcePortableConvolution(state.range(1) != 0);
  for (auto _ : state) {
    layer.Run();
    benchmark::DoNotOptimize(layer.output);
  }
  SetNeuralThreadLimit(0);
  ForcePortableConvolution(false);
  const double multiplyAdds = 64.0 * 64 * 9 * 256 * 256;
  state.counters["GMAC/s"] = benchmark::Counter(multiplyAdds * 1e-9 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Conv3x3_64x64_256)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The convolution as one plain loop per output value, the way the arithmetic is written.
void BM_Conv3x3_64x64_256_PlainLoop(benchmark::State& state) {
  const int64_t C = 64, H = 256, W = 256;
  const std::vector<double> input = Pattern(uint64_t(C * H * W), 7);
  const std::vector<double> weights = Pattern(uint64_t(C * C * 9), 3);
  std::vector<double> output(uint64_t(C * H * W));
  for (auto _ : state) {
    for (int64_t o = 0; o < C; ++o) {
      for (int64_t i = 0; i < H; ++i) {
        for (int64_t j = 0; j < W; ++j) {
          double sum = 0;
          for (int64_t c = 0; c < C; ++c) {
            for (int64_t y = std::max<int64_t>(i - 1, 0); y < std::min(H, i + 2); ++y) {
              for (int64_t x = std::max<int64_t>(j - 1, 0); x < std::min(W, j + 2); ++x)
                sum += weights[uint64_t(((o * C + c) * 3 + y - i + 1) * 3 + x - j + 1)] *
                       input[uint64_t((c * H + y) * W + x)];
            }
          }
          output[uint64_t((o * H + i) * W + j)] = sum > 0 ? sum : 0;
        }
      }
    }
    benchmark::DoNotOptimize(output.data());
  }
}
BENCHMARK(BM_Conv3x3_64x64_256_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(2);

// One luma tile through the super-resolution chain (five layers, 1 x 32 x 32 to 1 x 96 x 96).
void BM_SuperResolutionTile(benchmark::State& state) {
  LNeuralNetwork network;
  network.SetInputSize(1024);
  AddConvReLULayer(network, 64, 1, 32, 32, 5, 1, 2, 1);
  AddConvReLULayer(network, 64, 64, 32, 32, 3, 1, 1, 1);
  AddConvReLULayer(network, 32, 64, 32, 32, 3, 1, 1, 1);
  AddConvLayer(network, 9, 32, 32, 32, 3, 1, 1, 1);
  AddPixelShuffleLayer(network, 9, 32, 32, 3);
  for (LNeuralLayer* layer = network.first; layer; layer = layer->next) FillNeurons(*layer);
  const std::vector<double> luma = Pattern(1024, 5);
  LNeuralVector vector(1024);
  for (uint64_t i = 0; i < 1024; ++i) vector.Set(i, (luma[i] + 1) / 2);
  SetNeuralThreadLimit(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(network.Forward(vector));
  SetNeuralThreadLimit(0);
}
BENCHMARK(BM_SuperResolutionTile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the input side (288 is the size the deblur tiles use).
void BM_UnblurNetwork(benchmark::State& state) {
  const uint64_t side = uint64_t(state.range(0));
  LUnblurNetwork network(side, 64);
  network.InitWeights();
  const std::vector<double> input = Pattern(network.inputCount, 9);
  std::copy(input.begin(), input.end(), network.input);
  LDefaultProgressHandler quiet;
  for (auto _ : state) benchmark::DoNotOptimize(network.RunWithProgress(quiet));
}
BENCHMARK(BM_UnblurNetwork)->Arg(64)->Arg(288)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
