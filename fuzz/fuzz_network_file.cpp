// Network files: the chunked container read into a small network holding every kind of layer
// (plain, batch-normalised and depthwise convolutions, an inverted-residual block with its
// sub-layer chunks, shape layers, a dense layer). The downloaded unblur network loads through
// the same reader and layer loaders. A file that loads is run once.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "nn/NeuralTasks.h"
#include "tests/nn/NeuralTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One thread: the machine is shared with other fuzzers, and runs stay reproducible.
  SetNeuralThreadLimit(1);
  qvfuzz::MemoryFile file(data, size);
  if (!file.IsOpen()) return 0;
  std::unique_ptr<LNeuralNetwork> network = nntest::MixedNetwork();
  if (!network->IsBuilt()) qvfuzz::Disagree("the network was not built");
  LDefaultProgressHandler progress;
  if (network->Load(progress, file.path) != 0) return 0;
  LNeuralVector input(network->inputCount);
  if (!input.valid) return 0;
  for (uint64_t i = 0; i < input.count; ++i) input.Set(i, double(i % 7) / 7 - 0.5);
  network->Forward(input);
  return 0;
}
