// Single-precision convolutions for running a trained chain of convolutions quickly. Planes are
// channel-last: the values of a pixel side by side, pixels row by row. Every convolution has
// stride 1 and no padding: a caller that wants an output tile reads the margin its taps need.
// Each output value is one chain of fused multiply-adds, from its bias, over kernel rows, then
// kernel columns and input channels together, in that order for every value whatever the block
// of pixels or the vector width, so that any split of the work gives the same bits, and the
// 512-bit and 256-bit loops give the same bits too. The portable loops (processors without
// fused multiply-add) round each product before adding it.
#pragma once

#include <cstdint>
#include <vector>

class LConvolutionLayer;
class LNeuralLayer;

// Output values per pixel are stored in multiples of this many.
constexpr int kFloatConvChannelStep = 16;

struct LFloatConv {
  int inChannels = 0;
  int outChannels = 0;
  int kernel = 0;
  // outChannels rounded up to kFloatConvChannelStep: the values stored per output pixel, the
  // extra ones 0 (their weights and bias are 0).
  int outStride = 0;
  bool relu = false;
  std::vector<float> weights;  // [kernel row][kernel column][input channel][outStride]
  std::vector<float> bias;     // [outStride]
};

// Copies a built plain convolution layer with one group, stride 1 and either ReLU or no
// activation into conv; false for any other layer (its padding is not taken: see above).
bool TakeFloatConv(const LNeuralLayer& layer, LFloatConv& conv);

// The same for a plain or batch-normalised layer whose activation and normalisation are left to
// RunConvLayerInFloat: conv gives the sums and the bias only (any activation, any padding).
bool TakeFloatConvSums(const LNeuralLayer& layer, LFloatConv& conv);

// Buffers reused from one layer to the next.
struct LFloatConvScratch {
  std::vector<float> input, output;
};

// Runs layer (as taken by TakeFloatConvSums) on all cores: its input, zero-padded, and its sums in
// single precision, its normalisation and activation in double precision as the layer's own run
// does, into the layer's output. false (nothing written) when conv is not the layer's or memory
// is refused. The sums do not depend on the number of threads.
bool RunConvLayerInFloat(LConvolutionLayer& layer, const LFloatConv& conv,
                         LFloatConvScratch& scratch);

// The valid convolution of height x width pixels of conv.inChannels values each into
// (height - kernel + 1) x (width - kernel + 1) pixels of conv.outStride values each. Nothing
// happens when the input is smaller than the kernel.
void RunFloatConv(const LFloatConv& conv, const float* input, int height, int width, float* output);

// The loops that run: the widest the processor has, or a narrower kind (tests and benchmarks).
enum class LFloatConvLoops { kWidest, k256, kPortable };
void ForceFloatConvLoops(LFloatConvLoops loops);
// The loops RunFloatConv uses now: kWidest stands for the 512-bit ones.
LFloatConvLoops CurrentFloatConvLoops();
