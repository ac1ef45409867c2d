// Network files as the component store hands them over: the chunk walk and the layer loading of a
// small network of the super-resolution's kinds (convolutions and a pixel shuffle) and of the
// unblur network's blocks, and a forward run over whatever weights were loaded.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "nn/LNeuralNetwork.h"
#include "nn/NetworkModels.h"

namespace {

// The super-resolution's layer kinds at a size that keeps a run quick.
LNeuralNetwork& SmallNetwork() {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The loader reads files: hand it the input as one, without touching the disk.
  const int fd = memfd_create("network", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  LDefaultProgressHandler progress;
  if (SmallNetwork().Load(progress, path.c_str()) == 0) {
    LNeuralVector input(64);
    for (uint64_t i = 0; i < 64; ++i) input.Set(i, double(i % 7) / 7.0);
    SmallNetwork().Forward(input);
  }
  Unblur().Load(progress, path.c_str());
  close(fd);
  return 0;
}
