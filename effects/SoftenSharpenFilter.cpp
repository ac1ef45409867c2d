#include "effects/SoftenSharpenFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/threads/LMemory.h"
#include "effects/EffectKernelFrame.h"
#include "image/conversions/PixelChannels.h"

namespace {

constexpr int kPollEvery = 64;

// Channels held per pixel in the line buffers: the alpha-carrying layouts filter it too.
constexpr int ChannelCount(int format) { return format == 0 || format == 5 || format == 3 ? 4 : 3; }

struct LineBuffers {
  std::unique_ptr<uint8_t[]> in, out;
  std::unique_ptr<uint32_t[]> prefix;

  bool Allocate(uint64_t length, int channels) {
    const uint64_t values = length * uint64_t(channels);
    in.reset(NewArrayChecked<uint8_t>(values));
    out.reset(NewArrayChecked<uint8_t>(values));
    prefix.reset(NewArrayChecked<uint32_t>(values + uint64_t(channels)));
    return in && out && prefix;
  }
};

// One line of n pixels of C channels from in to out. Box sums come from prefix sums (their
// 32-bit differences stay exact whatever the wrap), each box keeps its share near the ends by
// the (2r + 1) / samples renormalisation, and the total is divided by the weight actually
// applied: the planned shares add up to a little under 65536, and a plain 16-bit shift would
// darken every soft result and brighten every sharpened one by a level per pass even on a
// flat area.
template <int C>
void FilterLine(const GaussianBoxStack& plan, bool sharpen, const uint8_t* in, uint8_t* out, int n,
                uint32_t* prefix) {
  for (int c = 0; c < C; ++c) prefix[c] = 0;
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < C; ++c) prefix[(i + 1) * C + c] = prefix[i * C + c] + in[i * C + c];
  }
  const int last = n - 1;
  for (int i = 0; i < n; ++i) {
    int64_t total[C] = {};
    int64_t weightSum = 0;
    for (int k = 0; k < plan.count; ++k) {
      const int64_t r = plan.radius[k];
      const int64_t lo = std::max<int64_t>(0, i - r), hi = std::min<int64_t>(last, i + r);
      const int64_t samples = hi - lo + 1;
      const int64_t weight =
          samples == 2 * r + 1 ? plan.boxWeight[k] : (2 * r + 1) * plan.boxWeight[k] / samples;
      weightSum += weight * samples;
      for (int c = 0; c < C; ++c) {
        total[c] += weight * int64_t(prefix[(hi + 1) * C + c] - prefix[lo * C + c]);
      }
    }
    for (int c = 0; c < C; ++c) {
      const int x = in[i * C + c];
      const int soft = weightSum > 0 ? int((total[c] + weightSum / 2) / weightSum) : x;
      out[i * C + c] = uint8_t(sharpen ? std::clamp(2 * x - soft, 0, 255) : soft);
    }
  }
}

inline uint8_t Mix(int x, int f, int e) { return uint8_t(x + (((f - x) * e) >> 8)); }

template <int F>
void ReadLine(const uint8_t* pixels, uint64_t step, int n, uint8_t* line) {
  constexpr int C = ChannelCount(F);
  for (int i = 0; i < n; ++i, pixels += step) {
    const pixelchannels::Channels p = pixelchannels::ReadPixel<F>(pixels);
    line[i * C] = uint8_t(p.r), line[i * C + 1] = uint8_t(p.g), line[i * C + 2] = uint8_t(p.b);
    if constexpr (C == 4) line[i * C + 3] = uint8_t(p.a);
  }
}

// Writes the filtered line, mixed into the unfiltered one unless e is above 256.
template <int F>
void WriteLine(uint8_t* pixels, uint64_t step, int n, const uint8_t* unfiltered,
               const uint8_t* filtered, int e) {
  constexpr int C = ChannelCount(F);
  for (int i = 0; i < n; ++i, pixels += step) {
    uint8_t v[4] = {0, 0, 0, 255};
    for (int c = 0; c < C; ++c) {
      v[c] = e > 256 ? filtered[i * C + c] : Mix(unfiltered[i * C + c], filtered[i * C + c], e);
    }
    pixelchannels::WritePixel<F>(pixels, v[0], v[1], v[2], v[3]);
  }
}

template <int F>
int SoftenSharpenKernel(const GaussianBoxStack& plan, LProgressHandler& progress,
                        LImageBuffer& destination, const LImageBuffer& source) {
  constexpr int C = ChannelCount(F);
  constexpr int kBytes = pixelchannels::BytesPerPixel(F);
  if (source.GetPixelFormat() != F || destination.GetPixelFormat() != F) return EffectFailed;
  const int width = source.GetWidth(), height = source.GetHeight();
  if (destination.GetWidth() != width || destination.GetHeight() != height) return EffectFailed;
  if (!destination.IsValid() && !destination.CreateFromFormat(destination.GetFormat())) {
    return EffectFailed;
  }
  if (!source.IsValid() || width <= 0 || height <= 0) return EffectFailed;
  LineBuffers line;
  if (!line.Allocate(uint64_t(std::max(width, height)), C)) return EffectFailed;

  const double amount = plan.sigma;
  const bool sharpen = amount > 0;
  const int e = SoftenSharpenMixWeight(amount);
  const uint8_t* src = source.GetPixels();
  uint8_t* dst = destination.GetWritablePixels();
  const uint64_t srcStride = source.GetStride(), dstStride = destination.GetStride();
  const uint64_t rowBytes = uint64_t(width) * kBytes;

  for (int y = 0; y < height; ++y) {
    if (y % kPollEvery == 0 && progress.IsCancelled()) return EffectCancelled;
    const uint8_t* in = src + uint64_t(y) * srcStride;
    uint8_t* out = dst + uint64_t(y) * dstStride;
    if (amount == 0) {
      memcpy(out, in, rowBytes);
      continue;
    }
    // Fresh destination memory holds no spare bit yet: format 4 takes the source's.
    if constexpr (F == 4) memcpy(out, in, rowBytes);
    ReadLine<F>(in, kBytes, width, line.in.get());
    FilterLine<C>(plan, sharpen, line.in.get(), line.out.get(), width, line.prefix.get());
    WriteLine<F>(out, kBytes, width, line.in.get(), line.out.get(), e);
  }
  if (amount == 0) return EffectDone;
  for (int x = 0; x < width; ++x) {
    if (x % kPollEvery == 0 && progress.IsCancelled()) return EffectCancelled;
    uint8_t* column = dst + uint64_t(x) * kBytes;
    ReadLine<F>(column, dstStride, height, line.in.get());
    FilterLine<C>(plan, sharpen, line.in.get(), line.out.get(), height, line.prefix.get());
    WriteLine<F>(column, dstStride, height, line.in.get(), line.out.get(), e);
  }
  return EffectDone;
}

}  // namespace

int SoftenSharpenMixWeight(double sigma) {
  const double a = std::fabs(sigma);
  return a < 6 ? int(a * 256 / 6 + 0.5) : 257;
}

int ApplySoftenSharpenFilter(LProgressHandler& progress, const LImageBuffer& source,
                             LImageBuffer& destination, const GaussianBoxStack& plan) {
  destination.Create(source.GetWidth(), source.GetHeight(), source.GetPixelFormat());
  // Without the kernel's work the destination holds uninitialised memory, so a refusal is a
  // failure, never a finished picture.
  int result = EffectFailed;
  switch (source.GetPixelFormat()) {
    case 0:
      result = SoftenSharpenKernel<0>(plan, progress, destination, source);
      break;
    case 1:
      result = SoftenSharpenKernel<1>(plan, progress, destination, source);
      break;
    case 2:
      result = SoftenSharpenKernel<2>(plan, progress, destination, source);
      break;
    case 3:
      result = SoftenSharpenKernel<3>(plan, progress, destination, source);
      break;
    case 4:
      result = SoftenSharpenKernel<4>(plan, progress, destination, source);
      break;
    case 5:
      result = SoftenSharpenKernel<5>(plan, progress, destination, source);
      break;
    case 6:
      result = SoftenSharpenKernel<6>(plan, progress, destination, source);
      break;
    default:
      break;
  }
  if (progress.IsCancelled()) return EffectCancelled;
  return destination.IsValid() && result == EffectDone ? EffectDone : EffectFailed;
}
