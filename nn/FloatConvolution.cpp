/*
 * Turns a convolution layer into a single-precision form and takes its sums over channel-last
 * pixels. TakeConv copies the weights so that one tap's values for all output channels lie side by
 * side, and TakeWinogradWeights can add a transformed set for 3 x 3 kernels. RunFloatConvAt tries
 * the transformed loops first and then the direct ones. Both fill a job and pass it to the loops
 * of the vector width that CurrentFloatConvLoops picks. Shared between threads are the processor
 * flags and two atomic switches, while the transform's scratch belongs to each thread.
 */
#include "nn/FloatConvolution.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "nn/ConvolutionLayers.h"
#include "nn/FloatConvolutionRows.h"
#include "nn/NeuralTasks.h"

namespace {

// Four lanes of the x86-64 baseline, each product rounded before it is added.
struct VectorsPortable {
  using V = __m128;
  static constexpr int kLanes = 4;
  static constexpr int kAccumulators = 12;
  static constexpr int kMaxVectors = 2;
  static V Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V Splat(float v) { return _mm_set1_ps(v); }
  static V Zero() { return _mm_setzero_ps(); }
  // When either value is NaN, _mm_max_ps returns the second one, so the order of the arguments
  // matters.
  static V Max(V a, V b) { return _mm_max_ps(a, b); }
  // The product and the sum are rounded separately, so results can differ in the last bits from
  // those of a fused multiply-add.
  static V Fma(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
  static V Add(V a, V b) { return _mm_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
};

// The processor's features are read here, during static initialisation, so they are read first.
bool Supports(bool wide) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") &&
         (wide ? __builtin_cpu_supports("avx512f") : __builtin_cpu_supports("avx2"));
}

const bool g_has512 = Supports(true);
const bool g_has256 = Supports(false);
// A ceiling and not a demand: CurrentFloatConvLoops goes lower when the processor lacks the width.
std::atomic<LFloatConvLoops> g_forced{LFloatConvLoops::kWidest};
std::atomic<bool> g_winograd{true};

// Each thread's buffers for the transformed blocks, grown only (kept for the thread's life).
struct WinogradScratch {
  std::unique_ptr<float[]> block;
  size_t size = 0;

  // values floats from a cache line; null when memory is refused.
  float* Reserve(size_t values) {
    // Growing does not carry the old contents over. A failed allocation sets size to 0, so the
    // next call tries again.
    if (size < values) {
      block.reset(new (std::nothrow) float[values + 16]);
      size = block ? values : 0;
    }
    if (!block) return nullptr;
    // The sixteen spare floats leave room for this shift to a 64-byte boundary. A block starting 4
    // floats past one moves on by 12, and an aligned one by 0.
    return block.get() + (16 - reinterpret_cast<uintptr_t>(block.get()) / sizeof(float) % 16) % 16;
  }
};
// One per thread, so blocks can run on several threads at once without sharing buffers. A pointer
// from Reserve holds until the same thread asks for more.
thread_local WinogradScratch t_winogradScratch;

alignas(64) const float kZeros[kWinogradMostValues] = {};

// sumsOnly: any activation, normalised neurons, strides and depthwise layers too; conv.relu false.
bool TakeConv(const LNeuralLayer& layer, LFloatConv& conv, bool sumsOnly) {
  const auto* source = dynamic_cast<const LConvolutionLayer*>(&layer);
  if (source == nullptr || !source->IsBuilt() || source->neuronCount == 0) return false;
  const LConvShape& shape = source->shape;
  const auto* first = dynamic_cast<const LConvolutionNeuron*>(source->neurons[0]);
  if (first == nullptr) return false;
  // A depthwise layer's neurons each read one channel of their own.
  const bool depthwise = shape.groups > 1 && shape.groups == shape.inChannels &&
                         shape.outChannels == shape.inChannels && first->channels == 1;
  const uint64_t tapSpacing = first->dilation;
  // These limits make the casts to int below exact and bound the size of the weight table. Grouped
  // layers pass only in the depthwise case.
  if ((shape.groups > 1 && !depthwise) || shape.stride == 0 || shape.stride > 16 ||
      shape.kernel == 0 || shape.kernel > 16 || tapSpacing == 0 || tapSpacing > 64 ||
      shape.inChannels == 0 || shape.inChannels > 4096 ||
      shape.outChannels != source->neuronCount || shape.outChannels > 4096)
    return false;
  if (!sumsOnly && (shape.stride != 1 || depthwise)) return false;
  const int k = int(shape.kernel), in = int(shape.inChannels), out = int(shape.outChannels);
  const int summed = depthwise ? 1 : in;
  // Rounded up so that the loops work on whole vectors: with a step of 16, 20 channels get a
  // stride of 32.
  const int stride =
      (out + kFloatConvChannelStep - 1) / kFloatConvChannelStep * kFloatConvChannelStep;
  LActivationFunction activation = nullptr;
  // Every neuron is checked before conv is written, so a refusal here leaves the caller's form
  // unchanged. The weight count is part of the check because the copy below indexes by it.
  for (int o = 0; o < out; ++o) {
    const auto* neuron = dynamic_cast<const LConvolutionNeuron*>(source->neurons[o]);
    if (neuron == nullptr || neuron->weightCount != uint64_t(k) * k * summed ||
        neuron->channels != uint64_t(summed) || neuron->stride != shape.stride ||
        neuron->dilation != (depthwise ? tapSpacing : 1) ||
        (depthwise && neuron->channelIndex != uint64_t(o)))
      return false;
    // A form that includes the activation has a single relu flag for all channels, so the neurons
    // must share one activation, and a normalised one cannot be expressed.
    if (!sumsOnly &&
        (neuron->IsNormalised() ||
         (neuron->activation != ActivationReLU && neuron->activation != ActivationIdentity) ||
         (activation != nullptr && neuron->activation != activation)))
      return false;
    activation = neuron->activation;
  }
  conv.inChannels = in;
  conv.outChannels = out;
  conv.kernel = k;
  conv.stride = int(shape.stride);
  conv.depthwise = depthwise;
  conv.dilation = depthwise ? int(tapSpacing) : 1;
  conv.outStride = stride;
  conv.relu = !sumsOnly && activation == ActivationReLU;
  // Zero weights and bias past the real channels make those extra outputs come to 0 for finite
  // input.
  conv.weights.assign(size_t(k) * k * summed * stride, 0.0f);
  conv.bias.assign(size_t(stride), 0.0f);
  for (int o = 0; o < out; ++o) {
    const auto* neuron = static_cast<const LConvolutionNeuron*>(source->neurons[o]);
    conv.bias[size_t(o)] = float(neuron->bias);
    // The neuron's weights run [input channel][kernel row][kernel column].
    for (int c = 0; c < summed; ++c) {
      for (int ky = 0; ky < k; ++ky) {
        for (int kx = 0; kx < k; ++kx) {
          // The output channel moves from outermost to innermost. For k = 3, two input channels,
          // stride 16, o = 5, c = 1, ky = 1 and kx = 2, the value goes from neuron weight 14 to
          // place ((1 * 3 + 2) * 2 + 1) * 16 + 5 = 181.
          const size_t to = ((size_t(ky) * k + kx) * summed + c) * stride + o;
          conv.weights[to] = float(neuron->weights[(size_t(c) * k + ky) * k + kx]);
        }
      }
    }
  }
  return true;
}

}  // namespace

void RunFloatConvRowsPortable(const LFloatConvJob& job) { ConvRows<VectorsPortable>(job); }
void RunWinogradRowsPortable(const LWinogradJob& job) { WinogradRows<VectorsPortable>(job); }

bool TakeFloatConv(const LNeuralLayer& layer, LFloatConv& conv) {
  return TakeConv(layer, conv, false);
}

bool TakeFloatConvSums(const LNeuralLayer& layer, LFloatConv& conv) {
  return TakeConv(layer, conv, true);
}

void RunFloatConv(const LFloatConv& conv, const float* input, int height, int width,
                  float* output) {
  const int values = conv.depthwise ? 1 : conv.inChannels;
  // A form whose sizes do not fit together returns here with the output unwritten, and the caller
  // is not told. The size checks keep the row loops inside the weight and bias tables.
  if (conv.kernel <= 0 || conv.stride <= 0 || conv.dilation <= 0 ||
      (!conv.depthwise && conv.dilation != 1) || conv.OutputSize(height) <= 0 ||
      conv.OutputSize(width) <= 0 || conv.outStride % kFloatConvChannelStep != 0 ||
      conv.weights.size() != size_t(conv.kernel) * conv.kernel * values * conv.outStride ||
      conv.bias.size() != size_t(conv.outStride))
    return;
  LFloatConvJob job;
  job.input = input;
  job.width = width;
  job.inChannels = conv.PixelValues();
  job.weights = conv.weights.data();
  job.bias = conv.bias.data();
  job.kernel = conv.kernel;
  job.stride = conv.stride;
  job.dilation = conv.dilation;
  job.depthwise = conv.depthwise;
  job.outStride = conv.outStride;
  job.relu = conv.relu;
  job.output = output;
  job.outHeight = conv.OutputSize(height);
  job.outWidth = conv.OutputSize(width);
  switch (CurrentFloatConvLoops()) {
    case LFloatConvLoops::kWidest:
      return RunFloatConvRows512(job);
    case LFloatConvLoops::k256:
      return RunFloatConvRows256(job);
    case LFloatConvLoops::kPortable:
      return RunFloatConvRowsPortable(job);
  }
}

bool TakeWinogradWeights(LFloatConv& conv) {
  // Cleared before the checks, so a refused form has no transformed weights and
  // RunFloatConvInBlocks turns it down by size.
  conv.winograd.clear();
  conv.winogradSummed = 0;
  const int in = conv.inChannels, out = conv.outStride;
  if (conv.kernel != 3 || conv.stride != 1 || conv.dilation != 1 || conv.depthwise || in < 16 ||
      in % 16 != 0 || in > kWinogradMostValues || conv.outChannels < 1 || out % 16 != 0 ||
      out > kWinogradMostValues || conv.weights.size() != size_t(9) * in * out ||
      conv.bias.size() != size_t(out))
    return false;
  // u = G g G^T in double precision, each value rounded once.
  static constexpr double kG[4][3] = {{1, 0, 0}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {0, 0, 1}};
  // Sixteen transformed points take the place of nine taps. A 4 x 4 block then yields 2 x 2
  // outputs with 16 products per channel pair, where the direct sums need 36.
  conv.winograd.assign(size_t(16) * in * out, 0.0f);
  // The values a chain stores past a layer's channels have weights 0: their products are not
  // summed.
  for (size_t i = 0; i < conv.weights.size(); ++i) {
    // Finds the last input channel with a nonzero weight. With in = 32 and out = 16, index 1331
    // gives 1331 / 16 = 83 and 83 % 32 = 19, so at least 20 channels are summed.
    if (conv.weights[i] != 0.0f)
      conv.winogradSummed = std::max(conv.winogradSummed, int(i / size_t(out) % size_t(in)) + 1);
  }
  // Weights that are all zero still leave one channel to sum.
  conv.winogradSummed = std::max(1, conv.winogradSummed);
  for (int c = 0; c < in; ++c) {
    for (int o = 0; o < out; ++o) {
      double g[3][3], rows[4][3];
      for (int ky = 0; ky < 3; ++ky) {
        for (int kx = 0; kx < 3; ++kx)
          g[ky][kx] = conv.weights[((size_t(ky) * 3 + kx) * in + c) * out + o];
      }
      // First the columns are transformed, then the rows. For a kernel of nine ones, rows[1] is
      // 1.5 throughout and u at i = j = 1 is 1.5 * 1.5 = 2.25.
      for (int i = 0; i < 4; ++i) {
        for (int kx = 0; kx < 3; ++kx)
          rows[i][kx] = kG[i][0] * g[0][kx] + kG[i][1] * g[1][kx] + kG[i][2] * g[2][kx];
      }
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
          const double u = rows[i][0] * kG[j][0] + rows[i][1] * kG[j][1] + rows[i][2] * kG[j][2];
          conv.winograd[((size_t(i) * 4 + j) * in + c) * out + o] = float(u);
        }
      }
    }
  }
  return true;
}

bool RunFloatConvInBlocks(const LFloatConv& conv, const float* input, long inputRow, int height,
                          int width, float* output, long outputRow, int originY, int originX,
                          const float* addend, long addendRow) {
  const int in = conv.inChannels, out = conv.outStride;
  // Each refusal comes before anything is written, so the caller can still run the direct loops.
  // Row lengths may exceed the pixels they hold. Working in place needs equal rows and out no
  // larger than in, so that an output pixel lies at or before the first input pixel it depends on.
  if (!g_winograd.load(std::memory_order_relaxed) ||
      conv.winograd.size() != size_t(16) * in * out || height < 3 || width < 3 ||
      inputRow < long(width) * in || outputRow < long(width - 2) * out ||
      (input == output && (out > in || inputRow != outputRow)))
    return false;
  // One allocation holds both stages: the transformed inputs take the first 16 * kWinogradBlocks *
  // in floats and the products the rest.
  float* scratch = t_winogradScratch.Reserve(size_t(16) * kWinogradBlocks * (in + out));
  if (scratch == nullptr) return false;
  LWinogradJob job;
  job.input = input;
  job.height = height;
  job.width = width;
  job.inChannels = in;
  job.summed = std::clamp(conv.winogradSummed, 1, in);
  job.weights = conv.winograd.data();
  job.bias = conv.bias.data();
  job.zeros = kZeros;
  job.outStride = out;
  job.relu = conv.relu;
  job.output = output;
  job.inputRow = inputRow;
  job.outputRow = outputRow;
  job.addend = addend;
  job.addendRow = addendRow;
  // Only the origin's parity is passed on. Blocks give two outputs a side, so their grid repeats
  // every two rows and columns, and origins 5 and 7 amount to the same.
  job.oddY = originY & 1;
  job.oddX = originX & 1;
  job.transformed = scratch;
  job.products = scratch + size_t(16) * kWinogradBlocks * in;
  switch (CurrentFloatConvLoops()) {
    case LFloatConvLoops::kWidest:
      RunWinogradRows512(job);
      break;
    case LFloatConvLoops::k256:
      RunWinogradRows256(job);
      break;
    case LFloatConvLoops::kPortable:
      RunWinogradRowsPortable(job);
      break;
  }
  return true;
}

void RunFloatConvAt(const LFloatConv& conv, const float* input, int height, int width,
                    float* output, int originY, int originX, const float* addend,
                    long addendRow) {
  const int out = conv.outStride;
  const int outHeight = conv.OutputSize(height), outWidth = conv.OutputSize(width);
  if (RunFloatConvInBlocks(conv, input, long(width) * conv.inChannels, height, width, output,
                           long(outWidth) * out, originY, originX, addend, addendRow))
    return;
  // The direct loops take no addend, so it is added in a second pass over the output. That pass
  // steps the addend by its own row length, while the output rows are packed.
  RunFloatConv(conv, input, height, width, output);
  if (addend == nullptr) return;
  for (int y = 0; y < outHeight; ++y) {
    float* row = output + size_t(y) * size_t(outWidth) * size_t(out);
    const float* add = addend + long(y) * addendRow;
    for (size_t i = 0; i < size_t(outWidth) * size_t(out); ++i) row[i] += add[i];
  }
}

void UseWinogradConv(bool use) { g_winograd.store(use, std::memory_order_relaxed); }

void ForceFloatConvLoops(LFloatConvLoops loops) {
  g_forced.store(loops, std::memory_order_relaxed);
}

LFloatConvLoops CurrentFloatConvLoops() {
  // Read once, so one call decides from a single value. With kWidest allowed, a processor that has
  // only the 256-bit set gets k256, and one with neither gets kPortable.
  const LFloatConvLoops forced = g_forced.load(std::memory_order_relaxed);
  if (g_has512 && forced == LFloatConvLoops::kWidest) return LFloatConvLoops::kWidest;
  if (g_has256 && forced != LFloatConvLoops::kPortable) return LFloatConvLoops::k256;
  return LFloatConvLoops::kPortable;
}
