/*
 * Computes, without allocating anything, how many bytes a super-resolution run will take: the
 * layer estimates are added up and the samples of the picture come on top. Sums and products
 * saturate at UINT64_MAX instead of wrapping, so an overflow in one step carries through the later
 * sums.
 */
#include "nn/NetworkMemory.h"

#include "nn/LNeuralLayer.h"

namespace {

uint64_t Add(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

}  // namespace

uint64_t EstimateConvLayerMemory(uint64_t outChannels, uint64_t inChannels, uint64_t height,
                                 uint64_t width, uint64_t kernel, uint64_t stride, uint64_t padding,
                                 uint64_t groups) {
  const uint64_t paddedHeight = Add(height, NeuralProduct(padding, 2));
  const uint64_t paddedWidth = Add(width, NeuralProduct(padding, 2));
  // These tests come before the subtraction and division below: a kernel larger than the padded
  // side would wrap, and a stride of 0 would divide by zero.
  if (stride == 0 || paddedHeight == UINT64_MAX || paddedWidth == UINT64_MAX ||
      paddedHeight < kernel || paddedWidth < kernel)
    return UINT64_MAX;
  const uint64_t outHeight = (paddedHeight - kernel) / stride + 1;
  const uint64_t outWidth = (paddedWidth - kernel) / stride + 1;
  const uint64_t perGroup = inChannels / (groups != 0 ? groups : 1);
  const uint64_t values =
      Add(NeuralProduct(outHeight, outWidth), NeuralProduct(kernel, kernel, perGroup));
  // For 64 outputs, 1 input, 32 x 32, kernel 5, stride 1 and padding 2, the padded side is 36 and
  // the output side 32; values is 1024 + 25 = 1049, and the result 64 * (8392 + 16) = 538112.
  return NeuralProduct(outChannels, Add(NeuralProduct(values, 8), 16));
}

uint64_t EstimatePixelShuffleMemory(uint64_t channels, uint64_t height, uint64_t width) {
  return Add(NeuralProduct(channels, height, width, 8), 72);
}

uint64_t EstimateSuperResolutionMemory(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return UINT64_MAX;
  uint64_t total = EstimateConvLayerMemory(64, 1, 32, 32, 5, 1, 2, 1);
  total = Add(total, EstimateConvLayerMemory(64, 64, 32, 32, 3, 1, 1, 1));
  total = Add(total, EstimateConvLayerMemory(32, 64, 32, 32, 3, 1, 1, 1));
  total = Add(total, EstimateConvLayerMemory(9, 32, 32, 32, 3, 1, 1, 1));
  total = Add(total, EstimatePixelShuffleMemory(9, 32, 32));
  // In 64 bits throughout: the products of a large size must not wrap to a small estimate.
  const uint64_t w = uint64_t(width), h = uint64_t(height);
  const uint64_t samples = Add(NeuralProduct(3 * w, 3 * h, 3), NeuralProduct(w, h));
  return Add(Add(total, NeuralProduct(samples, 4)), 8192);
}
