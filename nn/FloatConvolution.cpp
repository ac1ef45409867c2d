#include "nn/FloatConvolution.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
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
  static V Max(V a, V b) { return _mm_max_ps(a, b); }
  static V Fma(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
};

// The processor's features are read here, during static initialisation, so they are read first.
bool Supports(bool wide) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") &&
         (wide ? __builtin_cpu_supports("avx512f") : __builtin_cpu_supports("avx2"));
}

const bool g_has512 = Supports(true);
const bool g_has256 = Supports(false);
std::atomic<LFloatConvLoops> g_forced{LFloatConvLoops::kWidest};

// sumsOnly: any activation and normalised neurons too, conv.relu false.
bool TakeConv(const LNeuralLayer& layer, LFloatConv& conv, bool sumsOnly) {
  const auto* source = dynamic_cast<const LConvolutionLayer*>(&layer);
  if (source == nullptr || !source->IsBuilt()) return false;
  const LConvShape& shape = source->shape;
  if (shape.stride != 1 || shape.groups > 1 || shape.dilation != 1 || shape.kernel == 0 ||
      shape.kernel > 16 || shape.inChannels == 0 || shape.inChannels > 4096 ||
      shape.outChannels != source->neuronCount || shape.outChannels > 4096)
    return false;
  const int k = int(shape.kernel), in = int(shape.inChannels), out = int(shape.outChannels);
  const int stride =
      (out + kFloatConvChannelStep - 1) / kFloatConvChannelStep * kFloatConvChannelStep;
  LActivationFunction activation = nullptr;
  for (int o = 0; o < out; ++o) {
    const auto* neuron = dynamic_cast<const LConvolutionNeuron*>(source->neurons[o]);
    if (neuron == nullptr || neuron->weightCount != uint64_t(k) * k * in ||
        neuron->channels != uint64_t(in) || neuron->stride != 1 || neuron->dilation != 1)
      return false;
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
  conv.outStride = stride;
  conv.relu = !sumsOnly && activation == ActivationReLU;
  conv.weights.assign(size_t(k) * k * in * stride, 0.0f);
  conv.bias.assign(size_t(stride), 0.0f);
  for (int o = 0; o < out; ++o) {
    const auto* neuron = static_cast<const LConvolutionNeuron*>(source->neurons[o]);
    conv.bias[size_t(o)] = float(neuron->bias);
    // The neuron's weights run [input channel][kernel row][kernel column].
    for (int c = 0; c < in; ++c) {
      for (int ky = 0; ky < k; ++ky) {
        for (int kx = 0; kx < k; ++kx) {
          const size_t to = ((size_t(ky) * k + kx) * in + c) * stride + o;
          conv.weights[to] = float(neuron->weights[(size_t(c) * k + ky) * k + kx]);
        }
      }
    }
  }
  return true;
}

}  // namespace

void RunFloatConvRowsPortable(const LFloatConvJob& job) { ConvRows<VectorsPortable>(job); }

bool TakeFloatConv(const LNeuralLayer& layer, LFloatConv& conv) {
  return TakeConv(layer, conv, false);
}

bool TakeFloatConvSums(const LNeuralLayer& layer, LFloatConv& conv) {
  return TakeConv(layer, conv, true);
}

bool RunConvLayerInFloat(LConvolutionLayer& layer, const LFloatConv& conv,
                         LFloatConvScratch& scratch) {
  if (!layer.IsBuilt() || layer.neuronCount != uint64_t(conv.outChannels) || conv.kernel <= 0)
    return false;
  const auto* sample = dynamic_cast<const LConvolutionNeuron*>(layer.neurons[0]);
  if (sample == nullptr || sample->channels != uint64_t(conv.inChannels) ||
      sample->padding >= uint64_t(conv.kernel) || sample->inHeight > 65536 ||
      sample->inWidth > 65536)
    return false;
  const int k = conv.kernel, pad = int(sample->padding), channels = conv.inChannels;
  const int height = int(sample->inHeight), width = int(sample->inWidth);
  const int paddedWidth = width + 2 * pad, paddedHeight = height + 2 * pad;
  const int outHeight = paddedHeight - k + 1, outWidth = paddedWidth - k + 1;
  if (outHeight <= 0 || outWidth <= 0 || sample->outHeight != uint64_t(outHeight) ||
      sample->outWidth != uint64_t(outWidth))
    return false;
  const size_t plane = size_t(height) * size_t(width);
  const size_t outPlane = size_t(outHeight) * size_t(outWidth);
  try {
    scratch.input.assign(size_t(paddedHeight) * size_t(paddedWidth) * size_t(channels), 0.0f);
    scratch.output.resize(outPlane * size_t(conv.outStride));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const double* source = sample->channelInput;
  float* padded = scratch.input.data();
  RunNeuralTasks(uint64_t(height), [&](uint64_t first, uint64_t end) {
    for (uint64_t y = first; y < end; ++y) {
      float* row = padded + ((y + pad) * paddedWidth + pad) * channels;
      for (int c = 0; c < channels; ++c) {
        const double* from = source + c * plane + y * width;
        for (int x = 0; x < width; ++x) row[size_t(x) * channels + c] = float(from[x]);
      }
    }
  });
  float* sums = scratch.output.data();
  const size_t inRow = size_t(paddedWidth) * channels, outRow = size_t(outWidth) * conv.outStride;
  RunNeuralTasks(uint64_t(outHeight), [&](uint64_t first, uint64_t end) {
    RunFloatConv(conv, padded + first * inRow, int(end - first) + k - 1, paddedWidth,
                 sums + first * outRow);
  });
  RunNeuralTasks(layer.neuronCount, [&](uint64_t first, uint64_t end) {
    for (uint64_t o = first; o < end; ++o) {
      auto* neuron = static_cast<LConvolutionNeuron*>(layer.neurons[o]);
      double* to = neuron->output;
      const float* from = sums + o;
      if (neuron->IsNormalised()) {
        for (size_t i = 0; i < outPlane; ++i) to[i] = double(from[i * conv.outStride]);
        neuron->FinishOutput();
      } else {
        const LActivationFunction activation = neuron->activation;
        for (size_t i = 0; i < outPlane; ++i)
          to[i] = activation(nullptr, double(from[i * conv.outStride]));
      }
    }
  });
  return true;
}

void RunFloatConv(const LFloatConv& conv, const float* input, int height, int width,
                  float* output) {
  if (conv.kernel <= 0 || height < conv.kernel || width < conv.kernel ||
      conv.outStride % kFloatConvChannelStep != 0 ||
      conv.weights.size() != size_t(conv.kernel) * conv.kernel * conv.inChannels * conv.outStride ||
      conv.bias.size() != size_t(conv.outStride))
    return;
  LFloatConvJob job;
  job.input = input;
  job.width = width;
  job.inChannels = conv.inChannels;
  job.weights = conv.weights.data();
  job.bias = conv.bias.data();
  job.kernel = conv.kernel;
  job.outStride = conv.outStride;
  job.relu = conv.relu;
  job.output = output;
  job.outHeight = height - conv.kernel + 1;
  job.outWidth = width - conv.kernel + 1;
  switch (CurrentFloatConvLoops()) {
    case LFloatConvLoops::kWidest:
      return RunFloatConvRows512(job);
    case LFloatConvLoops::k256:
      return RunFloatConvRows256(job);
    case LFloatConvLoops::kPortable:
      return RunFloatConvRowsPortable(job);
  }
}

void ForceFloatConvLoops(LFloatConvLoops loops) {
  g_forced.store(loops, std::memory_order_relaxed);
}

LFloatConvLoops CurrentFloatConvLoops() {
  const LFloatConvLoops forced = g_forced.load(std::memory_order_relaxed);
  if (g_has512 && forced == LFloatConvLoops::kWidest) return LFloatConvLoops::kWidest;
  if (g_has256 && forced != LFloatConvLoops::kPortable) return LFloatConvLoops::k256;
  return LFloatConvLoops::kPortable;
}
