// A chain of plain convolutions read from a network file, to run in single precision as valid
// convolutions (FloatConvolution.h). The file gives the shape: each layer chunk with neurons is a
// convolution whose neuron count is its output channels and whose neurons' weights, input
// channels x kernel x kernel, give its kernel (the input channels being the previous layer's
// outputs, the caller's for the first). ReLU follows every convolution but the last. An
// input-skip chunk may add a linear convolution of the chain's input to the last one's output,
// cropped to it. Layer chunks without neurons (shape layers, such as a pixel shuffle) may only
// follow the convolutions; the caller supplies what they do.
#pragma once

#include <vector>

#include "nn/FloatConvolution.h"

class LProgressHandler;

// Limits of what a file may ask for; a file beyond them is refused before anything is allocated.
constexpr int kMaxConvChainLayers = 64;
constexpr int kMaxConvChainChannels = 512;
constexpr int kMaxConvChainKernel = 15;
// Input pixels seen beyond an output pixel: a tile of a chain that sees further is mostly margin.
constexpr int kMaxConvChainContext = 32;
constexpr uint64_t kMaxConvChainWeights = uint64_t{1} << 22;

struct LConvChain {
  std::vector<LFloatConv> layers;
  LFloatConv skip;  // kernel 0 when the chain has no input skip
  // Input pixels the chain reads beyond an output pixel on every side.
  int context = 0;

  bool HasSkip() const { return skip.kernel > 0; }
  int OutChannels() const { return layers.empty() ? 0 : layers.back().outChannels; }
  int OutStride() const { return layers.empty() ? 0 : layers.back().outStride; }
};

// 0 done, 1 cancelled, 2 failed: no such file, a damaged one, or one that is not such a chain
// (an even or oversized kernel, a context beyond the limit, weights that do not match the channels,
// an input skip of other channels or wider than the chain's context, more than the limits allow).
int LoadConvChain(LProgressHandler& progress, const char* path, int inChannels, LConvChain& chain);

// Runs the chain over height x width input pixels of chain.layers[0].inChannels values, the
// first at (originX, originY) of a picture, into (height - 2 context) x (width - 2 context)
// pixels of OutStride() values: planes[0] and planes[1] each hold the largest intermediate
// plane, skipPlane the input skip's output over the whole input (unused without a skip). Each
// output value has the same bits wherever the input is cut from the picture (RunFloatConvAt),
// and the same as each layer run into a plane of its own (the layers in blocks between others
// run in place). Returns the plane holding the output.
float* RunConvChain(const LConvChain& chain, const float* input, int height, int width,
                    int originY, int originX, float* const planes[2], float* skipPlane);
// The values RunConvChain's planes[i] (and skipPlane) must hold for that input size.
size_t ConvChainPlaneValues(const LConvChain& chain, int height, int width);
size_t ConvChainSkipValues(const LConvChain& chain, int height, int width);
