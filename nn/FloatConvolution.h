// Single-precision convolutions for running a trained chain of convolutions quickly. Planes are
// channel-last: the values of a pixel side by side, pixels row by row. Every convolution is valid
// (no padding: a caller that wants an output tile reads the margin its taps need), plain with any
// stride or depthwise with any stride and tap spacing. Each output value is one chain of fused
// multiply-adds, from its bias, over kernel rows, then kernel columns and input channels together
// (a depthwise value has one channel), in that order for every value whatever the block of pixels
// or the vector width, so that any split of the work gives the same bits, and the 512-bit and
// 256-bit loops give the same bits too. The portable loops (processors without fused
// multiply-add) round each product before adding it.
#pragma once

#include <cstdint>
#include <vector>

class LNeuralLayer;

// Output values per pixel are stored in multiples of this many.
constexpr int kFloatConvChannelStep = 16;

struct LFloatConv {
  int inChannels = 0;
  int outChannels = 0;
  int kernel = 0;
  int stride = 1;
  // Depthwise: output channel c reads input channel c alone, from input pixels of outStride
  // values (the extra ones ignored), with taps dilation pixels apart.
  bool depthwise = false;
  int dilation = 1;
  // outChannels rounded up to kFloatConvChannelStep: the values stored per output pixel, the
  // extra ones 0 (their weights and bias are 0).
  int outStride = 0;
  bool relu = false;
  // [kernel row][kernel column][input channel][outStride]; depthwise [kernel row][kernel
  // column][outStride].
  std::vector<float> weights;
  std::vector<float> bias;  // [outStride]
  // The 3 x 3 weights transformed for RunFloatConvAt (TakeWinogradWeights); empty when it runs
  // the direct loops.
  std::vector<float> winograd;
  int winogradSummed = 0;  // the first input values with weights there, the rest all 0

  // The values of one input pixel.
  int PixelValues() const { return depthwise ? outStride : inChannels; }
  // The taps' reach along a side: (kernel - 1) x dilation + 1.
  int Span() const { return (kernel - 1) * dilation + 1; }
  // Output pixels along a side of size input pixels; 0 when the taps do not fit.
  int OutputSize(int size) const { return size < Span() ? 0 : (size - Span()) / stride + 1; }
};

// Copies a built plain convolution layer with one group, stride 1 and either ReLU or no
// activation into conv; false for any other layer (its padding is not taken: see above).
bool TakeFloatConv(const LNeuralLayer& layer, LFloatConv& conv);

// The same for a plain, batch-normalised or depthwise layer of any stride whose activation and
// normalisation are left to RunConvLayerInFloat (FloatConvLayers.h): conv gives the sums and the
// bias only (any activation, any padding).
bool TakeFloatConvSums(const LNeuralLayer& layer, LFloatConv& conv);

// The valid convolution of height x width pixels of conv.PixelValues() values each into
// OutputSize(height) x OutputSize(width) pixels of conv.outStride values each. Nothing happens
// when the input is smaller than the taps' reach.
void RunFloatConv(const LFloatConv& conv, const float* input, int height, int width, float* output);

// Keeps conv's weights transformed for blocks of 2 x 2 output pixels (RunFloatConvAt) when that
// takes fewer multiply-adds: a 3 x 3 plain convolution of stride 1, with 16 to 64 input values
// a pixel (a multiple of 16) and up to 64 output values a pixel, 16 multiply-adds for each 2 x 2
// outputs and pair of channels where the direct loops take 36 (a chain's last layer of 9 outputs
// too: their 16 stored values a pixel take 64 where the direct loops take 144). False (nothing
// kept) otherwise.
bool TakeWinogradWeights(LFloatConv& conv);

// RunFloatConv for an output whose first pixel is at (originX, originY) of a larger picture:
// with weights TakeWinogradWeights kept, in blocks of 2 x 2 output pixels from even picture
// rows and columns, so that each value has the same bits wherever the input is cut from the
// picture (and with the 512-bit and the 256-bit loops). Its values differ from RunFloatConv's
// only by rounding. Without those weights, or when UseWinogradConv(false), RunFloatConv.
// addend, when not null, is added to each output value (after the bias and the activation, as
// a pass of its own would add it): outStride values a pixel, addendRow values from one output
// row's first pixel to the next's.
void RunFloatConvAt(const LFloatConv& conv, const float* input, int height, int width,
                    float* output, int originY, int originX, const float* addend = nullptr,
                    long addendRow = 0);
// RunFloatConvAt's blocks over rows inputRow and outputRow values apart (at least a row's
// values): false, with nothing written, when conv has no transformed weights, they are switched
// off, memory is refused or the rows are too close. The output may be the input itself (the
// same row distance, no more output values a pixel than input values): each output row then
// takes the place of the input row of its number, which no later block reads.
bool RunFloatConvInBlocks(const LFloatConv& conv, const float* input, long inputRow, int height,
                          int width, float* output, long outputRow, int originY, int originX,
                          const float* addend = nullptr, long addendRow = 0);
// Benchmarks and tests compare the two ways; on by default.
void UseWinogradConv(bool use);

// The loops that run: the widest the processor has, or a narrower kind (tests and benchmarks).
enum class LFloatConvLoops { kWidest, k256, kPortable };
void ForceFloatConvLoops(LFloatConvLoops loops);
// The loops RunFloatConv uses now: kWidest stands for the 512-bit ones.
LFloatConvLoops CurrentFloatConvLoops();
