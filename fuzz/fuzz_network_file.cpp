// Network files as the component store hands them over: the chunk walk and the layer loading of
// a small network holding every kind of layer (plain, batch-normalised and depthwise
// convolutions, an inverted-residual block with its sub-layer chunks, shape layers, a dense
// layer), of one of the super-resolution's kinds (convolutions and a pixel shuffle) and of the
// unblur network's blocks. A network that loads is run once over whatever weights it got; the
// super-resolution's convolutions also in single precision, as the upscaler runs them. The file
// is also read as a convolution chain whose shape it gives itself (with an input skip or not),
// and a chain that loads runs over a small tile.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "nn/FloatConvChain.h"
#include "nn/FloatConvLayers.h"
#include "nn/FloatConvolution.h"
#include "nn/LNeuralNetwork.h"
#include "nn/NetworkModels.h"
#include "nn/NeuralTasks.h"
#include "tests/nn/NeuralTestSupport.h"

namespace {

// The super-resolution's layer kinds at a size that keeps a run quick.
LNeuralNetwork& SuperResolutionNetwork() {
  static LNeuralNetwork* network = [] {
    auto* n = new LNeuralNetwork;
    n->SetInputSize(64);
    AddConvReLULayer(*n, 4, 1, 8, 8, 5, 1, 2, 1);
    AddConvLayer(*n, 9, 4, 8, 8, 3, 1, 1, 1);
    AddPixelShuffleLayer(*n, 9, 8, 8, 3);
    return n;
  }();
  return *network;
}

LUnblurNetwork& Unblur() {
  static LUnblurNetwork* network = new LUnblurNetwork(64, 64);
  return *network;
}

void RunOnce(LNeuralNetwork& network) {
  LNeuralVector input(network.inputCount);
  if (!input.valid) return;
  for (uint64_t i = 0; i < input.count; ++i) input.Set(i, double(i % 7) / 7 - 0.5);
  network.Forward(input);
}

void RunFloatOnce(const LNeuralNetwork& network) {
  constexpr int kSide = 12;
  for (uint64_t i = 0; i < network.CountLayers(); ++i) {
    LFloatConv conv;
    if (!TakeFloatConv(*network.LayerAt(i), conv)) continue;
    const std::vector<float> input(size_t(kSide) * kSide * size_t(conv.inChannels), 0.25f);
    std::vector<float> output(size_t(kSide) * kSide * size_t(conv.outStride));
    RunFloatConv(conv, input.data(), kSide, kSide, output.data());
  }
}

// Every layer that takes single-precision sums, run that way on the loaded weights.
void RunFloatSumsOnce(LNeuralNetwork& network) {
  LFloatConvScratch scratch;
  for (LNeuralLayer* layer = network.first; layer != nullptr; layer = layer->next) {
    LFloatConv conv;
    if (TakeFloatConvSums(*layer, conv))
      RunConvLayerInFloat(static_cast<LConvolutionLayer&>(*layer), conv, scratch);
  }
}

// The chain the file describes, run over a tile just larger than what it sees.
void RunChainOnce(LProgressHandler& progress, const char* path) {
  LConvChain chain;
  if (LoadConvChain(progress, path, 1, chain) != 0) return;
  // A run of the largest chains the limits allow would take seconds.
  size_t weights = 0;
  for (const LFloatConv& conv : chain.layers) weights += conv.weights.size();
  if (weights > 100000) return;
  const int side = 2 * chain.context + 3;
  std::vector<float> input(size_t(side) * side, 0.25f);
  std::vector<float> planes[2] = {std::vector<float>(ConvChainPlaneValues(chain, side, side)),
                                  std::vector<float>(ConvChainPlaneValues(chain, side, side))};
  std::vector<float> skip(ConvChainSkipValues(chain, side, side));
  float* const outputs[2] = {planes[0].data(), planes[1].data()};
  RunConvChain(chain, input.data(), side, side, 0, 0, outputs, skip.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One thread: the machine is shared with other fuzzers, and runs stay reproducible.
  SetNeuralThreadLimit(1);
  qvfuzz::MemoryFile file(data, size);
  if (!file.IsOpen()) return 0;
  LDefaultProgressHandler progress;
  std::unique_ptr<LNeuralNetwork> mixed = nntest::MixedNetwork();
  if (!mixed->IsBuilt()) qvfuzz::Disagree("the network was not built");
  if (mixed->Load(progress, file.path) == 0) {
    RunOnce(*mixed);
    RunFloatSumsOnce(*mixed);
  }
  if (SuperResolutionNetwork().Load(progress, file.path) == 0) {
    RunOnce(SuperResolutionNetwork());
    RunFloatOnce(SuperResolutionNetwork());
  }
  Unblur().Load(progress, file.path);
  RunChainOnce(progress, file.path);
  return 0;
}
