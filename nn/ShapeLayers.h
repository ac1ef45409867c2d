// The layers without parameters: a nearest-neighbour enlargement, a channel concatenation of
// several layers' outputs and the pixel shuffle (depth to space). Each holds one node that
// computes the whole output, and saves and loads nothing.
#pragma once

#include <cstdint>

#include "nn/LNeuralLayer.h"

struct LTensorShape {
  uint64_t channels = 0;
  uint64_t height = 0;
  uint64_t width = 0;
};

// Enlarges each of the channels from h x w to outH x outW (outH >= h, outW >= w; otherwise
// nothing is written): output row j takes input row trunc(j * sy + 0.5) with
// sy = (h - 1) / (outH - 1) (0 for a single row), columns alike, all in single precision, so
// that corners map to corners.
void ResizeNearest(const double* input, uint64_t channels, uint64_t h, uint64_t w, double* output,
                   uint64_t outH, uint64_t outW);
// output = addend + the enlargement ResizeNearest gives, value by value (addend and output of
// the enlarged size; output may be addend itself): the sum without a plane for the enlargement.
void AddResizedNearest(const double* input, uint64_t channels, uint64_t h, uint64_t w,
                       const double* addend, double* output, uint64_t outH, uint64_t outW);

class LUpsampleNode : public LNeuralSingleInputNode {
 public:
  void Run() override;

  uint64_t channels = 0, height = 0, width = 0, outHeight = 0, outWidth = 0;
};

// Built from a previous layer whose output is channels x h x w. Without a node (and so unbuilt)
// when the new size is smaller than the old one; the output stays zero then.
class LUpsampleLayer : public LNeuralSingleInputLayer {
 public:
  LUpsampleLayer(LNeuralLayer* previous, uint64_t channels, uint64_t h, uint64_t w, uint64_t outH,
                 uint64_t outW);
  LUpsampleLayer(const double* input, uint64_t inputCount, uint64_t channels, uint64_t h,
                 uint64_t w, uint64_t outH, uint64_t outW);
  void Save(LChunkWriter&) override {}
  int Load(LChunkReader&, const LChunkHeader&) override { return 0; }

 private:
  void Build(uint64_t channels, uint64_t h, uint64_t w, uint64_t outH, uint64_t outW);
};

class LConcatNode : public LNeuralMultiInputNode {
 public:
  void Run() override;
};

// The channels of input 0, then those of input 1, and so on. Built only when every input layer
// is built, holds exactly its stated shape and all share one height and width.
class LConcatLayer : public LNeuralMultiInputLayer {
 public:
  LConcatLayer(LNeuralLayer* const* layers, const LTensorShape* shapes, uint64_t count);
  void Save(LChunkWriter&) override {}
  int Load(LChunkReader&, const LChunkHeader&) override { return 0; }
};

class LPixelShuffleNode : public LNeuralSingleInputNode {
 public:
  void Run() override;

  uint64_t factor = 0, channels = 0, height = 0, width = 0;
};

// channels x height x width becomes channels / r^2 channels of r * height x r * width: input
// channel o * r^2 + dy * r + dx supplies offset (dy, dx) of every r x r cell of output channel o.
// Built only for a factor r of at least 1 whose square divides the channel count.
class LPixelShuffleLayer : public LNeuralSingleInputLayer {
 public:
  LPixelShuffleLayer(LNeuralLayer* previous, uint64_t channels, uint64_t height, uint64_t width,
                     uint64_t factor);
  LPixelShuffleLayer(const double* input, uint64_t inputCount, uint64_t channels, uint64_t height,
                     uint64_t width, uint64_t factor);
  void Save(LChunkWriter&) override {}
  int Load(LChunkReader&, const LChunkHeader&) override { return 0; }

 private:
  void Build(uint64_t channels, uint64_t height, uint64_t width, uint64_t factor);
};
