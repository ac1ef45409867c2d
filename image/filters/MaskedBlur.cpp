#include "image/filters/MaskedBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/PixelFormats.h"

namespace {

// A window wider than this covers any row many times over; the cap keeps the integer sums of
// absurd radii (an infinite weight) defined.
constexpr double kMaxBlurRadius = 1 << 30;

// Pixels handled between two questions whether to stop.
constexpr int64_t kBlockPixels = 1 << 21;

// v rounded half away from zero and kept within [lo, hi]; NaN gives lo.
int64_t RoundClamped(double v, int64_t lo, int64_t hi) {
  if (!(v >= double(lo))) return lo;
  if (v >= double(hi)) return hi;
  return int64_t(std::round(v));
}

// The part of the image inside the square (or box) of half-sides rx, ry around the centre,
// its bounds rounded half away from zero, both edges included: [x0, x1] x [y0, y1].
struct MaskFrame {
  int64_t x0, x1, y0, y1;
  // Bounds are kept where they fall, also outside the image: a box beside the image contains
  // none of its pixels.
  static constexpr int64_t kFar = int64_t(1) << 40;
  MaskFrame(const MaskedBlurParams& p, double rx, double ry, int, int)
      : x0(RoundClamped(p.centreX - rx, -kFar, kFar)),
        x1(RoundClamped(p.centreX + rx, -kFar, kFar)),
        y0(RoundClamped(p.centreY - ry, -kFar, kFar)),
        y1(RoundClamped(p.centreY + ry, -kFar, kFar)) {}
  bool Contains(int64_t x, int64_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Fills the mask row by row: weight(x, y) inside the frame, 1 outside.
template <class Weight>
bool FillMask(LProgressHandler* progress, float* mask, int width, int height,
              const MaskFrame& frame, const Weight& weight) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!mask) return true;
  for (int64_t y = 0; y < height; ++y) {
    if (progress->IsCancelled()) return false;
    float* row = mask + y * width;
    for (int64_t x = 0; x < width; ++x) {
      row[x] = frame.Contains(x, y) ? float(weight(x, y)) : 1.0f;
    }
  }
  return true;
}

// Rows blurred together: their results are written out as runs of this many neighbouring
// pixels of each destination row, and their transposed weights read as runs of the mask,
// instead of one pixel per cache line.
constexpr int kGroupRows = 16;

// The working memory of one thread: the prefix sums of red, green, blue and alpha of one row,
// that row's words, and the weights and results of a group of rows, pixel-major.
struct RowScratch {
  std::unique_ptr<int64_t[]> sums;
  std::unique_ptr<uint32_t[]> words;
  std::unique_ptr<float[]> weights;
  std::unique_ptr<uint32_t[]> results;

  bool Allocate(uint64_t n) {
    sums.reset(NewArrayChecked<int64_t>(CheckedByteCount(n + 1, 4)));
    words.reset(NewArrayChecked32(n));
    weights.reset(NewArrayChecked<float>(CheckedByteCount(n, kGroupRows)));
    results.reset(NewArrayChecked32(CheckedByteCount(n, kGroupRows)));
    return sums && words && weights && results;
  }
};

// The window [x - r, x + r] of a row of n pixels: the part inside the row, how many positions
// repeat each end pixel, and the reciprocal of its size (one per window, four channels).
struct Window {
  Window(int64_t x, int64_t r, int64_t n)
      : lo(std::max<int64_t>(x - r, 0)),
        hi(std::min(x + r, n - 1) + 1),
        before(std::max<int64_t>(r - x, 0)),
        after(std::max<int64_t>(x + r - (n - 1), 0)),
        size(2 * r + 1),
        inverse(1.0 / double(2 * r + 1)) {}

  // The integer mean: a product with the reciprocal, corrected to the exact quotient (the sums
  // stay far below 2^53, so the product is off by one at most).
  int64_t Mean(const int64_t* sums, const int64_t ends[2]) const {
    const int64_t sum = sums[hi] - sums[lo] + before * ends[0] + after * ends[1];
    int64_t q = int64_t(double(sum) * inverse);
    if (q * size > sum) {
      --q;
    } else if ((q + 1) * size <= sum) {
      ++q;
    }
    return q;
  }

  int64_t lo, hi, before, after, size;
  double inverse;
};

class RowBlur {
 public:
  RowBlur(const MaskedBlurParams& params, const ImagePlanes& in, const ImagePlanes& out,
          const float* mask, bool maskInRowOrder)
      : params_(params),
        in_(in),
        out_(out),
        mask_(mask),
        rowOrder_(maskInRowOrder),
        n_(in.width),
        step_(GetPixelFormatStep(in.format)) {}

  // Rows [top, top + count), count <= kGroupRows.
  void BlurGroup(int64_t top, int count, RowScratch& scratch) const {
    float* weights = scratch.weights.get();
    for (int64_t x = 0; x < n_; ++x) {
      for (int k = 0; k < count; ++k) {
        weights[x * kGroupRows + k] =
            rowOrder_ ? mask_[(top + k) * n_ + x] : mask_[x * in_.height + top + k];
      }
    }
    for (int k = 0; k < count; ++k) BlurRow(top + k, k, scratch);
    const uint32_t* results = scratch.results.get();
    for (int64_t x = 0; x < n_; ++x) {
      PackColourWords(in_.format, results + x * kGroupRows, out_.Row(0, x) + top * step_, count);
    }
  }

 private:
  void BlurRow(int64_t row, int k, RowScratch& scratch) const {
    uint32_t* words = scratch.words.get();
    int64_t* sums[4];
    for (int c = 0; c < 4; ++c) sums[c] = scratch.sums.get() + c * (n_ + 1);
    UnpackColourWords(in_.format, in_.Row(0, row), words, n_);
    for (int c = 0; c < 4; ++c) sums[c][0] = 0;
    for (int64_t x = 0; x < n_; ++x) {
      for (int c = 0; c < 4; ++c) sums[c][x + 1] = sums[c][x] + (words[x] >> (8 * c) & 0xFF);
    }
    const uint32_t first = words[0], last = words[n_ - 1];
    const float* weights = scratch.weights.get() + k;
    uint32_t* results = scratch.results.get() + k;
    for (int64_t x = 0; x < n_; ++x) {
      double h = params_.blurScale * weights[x * kGroupRows];
      if (!(h > 0)) h = 0;  // NaN and negative weights blur nothing
      h = std::min(h, kMaxBlurRadius);
      const int64_t r = int64_t(h);
      const double f = h - double(r);
      if (h == 0) {  // the sharp part of a mask: the mean of one pixel
        results[x * kGroupRows] = words[x];
        continue;
      }
      const Window inner(x, r, n_), outer(x, r + 1, n_);
      uint32_t word = 0;
      for (int c = 0; c < 4; ++c) {
        const int64_t ends[2] = {first >> (8 * c) & 0xFF, last >> (8 * c) & 0xFF};
        const int64_t a = inner.Mean(sums[c], ends), b = outer.Mean(sums[c], ends);
        // a + (b - a) f rather than b f + a (1 - f): a flat row then stays exactly flat.
        const int64_t v = int64_t(double(a) + double(b - a) * f);
        word |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << (8 * c);
      }
      results[x * kGroupRows] = word;
    }
  }

  const MaskedBlurParams& params_;
  const ImagePlanes& in_;
  const ImagePlanes& out_;
  const float* mask_;
  bool rowOrder_;
  int64_t n_;
  int step_;
};

}  // namespace

bool FillMaskRadial(const MaskedBlurParams& p, LProgressHandler* progress, float* mask, int width,
                    int height) {
  const double inner = std::min(p.radiusA, p.radiusB), outer = std::max(p.radiusA, p.radiusB);
  const MaskFrame frame(p, outer, outer, width, height);
  return FillMask(progress, mask, width, height, frame, [&](int64_t x, int64_t y) {
    const double d = std::hypot(double(x) + 0.5 - p.centreX, double(y) + 0.5 - p.centreY);
    if (d <= inner) return 0.0;
    if (d <= outer) return (d - inner) / (outer - inner);
    return 1.0;
  });
}

bool FillMaskSquare(const MaskedBlurParams& p, LProgressHandler* progress, float* mask, int width,
                    int height) {
  const double inner = std::min(p.radiusA, p.radiusB), outer = std::max(p.radiusA, p.radiusB);
  const double span = outer - inner;
  const MaskFrame frame(p, outer, outer, width, height);
  return FillMask(progress, mask, width, height, frame, [&](int64_t x, int64_t y) {
    const double dx = std::fabs(double(x) - p.centreX) + 0.5 - inner;
    const double dy = std::fabs(double(y) - p.centreY) + 0.5 - inner;
    if (dx < 0 && dy < 0) return 0.0;
    // Equal radii leave no ramp: everything outside the inner square blurs fully.
    if (!(span > 0) || (dx > span && dy > span)) return 1.0;
    const double ratio = std::max(dx, dy) / span;
    return ratio * ratio;
  });
}

bool FillMaskElliptic(const MaskedBlurParams& p, LProgressHandler* progress, float* mask, int width,
                      int height) {
  const double outerV = std::max(p.radiusA, p.radiusB), innerV = std::min(p.radiusA, p.radiusB);
  double outerH = std::max(p.radiusC, p.radiusD), innerH = std::min(p.radiusC, p.radiusD);
  if (!(outerH > 0)) outerH = 2 * outerV;
  if (!(innerH > 0)) innerH = 2 * innerV;
  const MaskFrame frame(p, outerH, outerV, width, height);
  // (dx / h)^2 + (dy / v)^2; an ellipse without area contains nothing.
  auto level = [](double dx, double dy, double h, double v) {
    if (!(h > 0) || !(v > 0)) return HUGE_VAL;
    return (dx / h) * (dx / h) + (dy / v) * (dy / v);
  };
  return FillMask(progress, mask, width, height, frame, [&](int64_t x, int64_t y) {
    const double dx = double(x) + 0.5 - p.centreX, dy = double(y) + 0.5 - p.centreY;
    if (level(dx, dy, innerH, innerV) < 1) return 0.0;
    const double w = level(dx, dy, outerH, outerV);
    return w < 1 ? w * w : 1.0;
  });
}

int BlurRowsTransposed(const MaskedBlurParams& params, LProgressHandler* progress,
                       const LImageBuffer& source, LImageBuffer& destination, const float* mask,
                       bool maskInRowOrder) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  ImagePlanes in, out;
  if (!mask || !IsKernelPixelFormat(source.GetPixelFormat()) ||
      destination.GetPixelFormat() != source.GetPixelFormat() ||
      destination.GetWidth() != source.GetHeight() ||
      destination.GetHeight() != source.GetWidth() || !GetImagePlanes(source, in) ||
      !GetImagePlanes(destination, out) || in.width < 1 || in.height < 1) {
    return 2;
  }
  // One set of working memory per thread slot, made before any work starts.
  const int slots = std::max(1, LParallelBands::GetThreadCount());
  std::unique_ptr<RowScratch[]> scratch(new (std::nothrow) RowScratch[slots]);
  if (!scratch) return 2;
  for (int s = 0; s < slots; ++s) {
    if (!scratch[s].Allocate(uint64_t(in.width))) return 2;
  }
  const RowBlur blur(params, in, out, mask, maskInRowOrder);
  const int groups = (in.height + kGroupRows - 1) / kGroupRows;
  const int blockGroups =
      int(std::clamp<int64_t>(kBlockPixels / (int64_t(in.width) * kGroupRows), 1, groups));
  for (int first = 0; first < groups; first += blockGroups) {
    if (progress->IsCancelled()) return 1;
    const int end = std::min(groups, first + blockGroups);
    // Slot s blurs its own run of neighbouring groups with its own memory.
    const int perSlot = (end - first + slots - 1) / slots;
    LParallelBands::Run(slots, 1, 1, [&](int slotFirst, int slotEnd) {
      for (int s = slotFirst; s < slotEnd; ++s) {
        for (int g = first + s * perSlot; g < std::min(end, first + (s + 1) * perSlot); ++g) {
          const int top = g * kGroupRows;
          blur.BlurGroup(top, std::min(kGroupRows, in.height - top), scratch[s]);
        }
      }
    });
  }
  return 0;
}

int RadialMaskedBlur(const MaskedBlurParams& p, LProgressHandler* progress, LImageBuffer& image) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  const int format = image.GetPixelFormat();
  ImagePlanes in, outPlanes;
  if (!IsKernelPixelFormat(format) || !GetImagePlanes(image, in)) return 2;
  LImageBuffer out;
  if (!out.CreateFromFormat(image.GetFormat()) || !GetImagePlanes(out, outPlanes)) return 2;
  const int width = in.width, height = in.height;
  const int64_t cx = RoundClamped(std::trunc(p.centreX), INT32_MIN, INT32_MAX);
  const int64_t cy = RoundClamped(std::trunc(p.centreY), INT32_MIN, INT32_MAX);
  const double span = p.radiusB - p.radiusA;
  // Beyond this every sample lies outside the image.
  const int64_t maxSteps = int64_t(width) + height;
  const int step = GetPixelFormatStep(format);
  const LImagePixelReader::UnpackFunction unpack = GetPixelUnpackFunction(format);
  const ColourWordPack pack = GetColourWordPack(format);
  auto blurPixel = [&](int64_t x, int64_t y) -> uint32_t {
    const uint8_t* self = in.Row(0, y) + x * step;
    const double dx = double(x - cx), dy = double(y - cy);
    const double d = std::hypot(dx, dy);
    if (d == 0) return unpack(self);
    double t = span != 0 ? (d - p.radiusA) / span : (d >= p.radiusA ? 1 : 0);
    t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0);
    const int64_t n = RoundClamped(p.blurScale * t, 0, maxSteps);
    const double ux = p.mode == MaskedBlurSpin ? -dy / d : dx / d;
    const double uy = p.mode == MaskedBlurSpin ? dx / d : dy / d;
    uint64_t sums[4] = {0, 0, 0, 0}, count = 0;
    for (int64_t k = -n; k <= n; ++k) {
      const int64_t sx = x + int64_t(std::round(double(k) * ux));
      const int64_t sy = y + int64_t(std::round(double(k) * uy));
      if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
      const uint32_t word = unpack(in.Row(0, sy) + sx * step);
      for (int c = 0; c < 4; ++c) sums[c] += word >> (8 * c) & 0xFF;
      ++count;
    }
    uint32_t word = 0;
    for (int c = 0; c < 4; ++c) word |= uint32_t(sums[c] / count) << (8 * c);
    return word;
  };
  const int blockRows = int(std::clamp<int64_t>((kBlockPixels / 16) / width, 1, height));
  const int minRows = std::max(1, blockRows / (4 * LParallelBands::GetThreadCount()));
  for (int first = 0; first < height; first += blockRows) {
    const int end = std::min(height, first + blockRows);
    LParallelBands::Run(end - first, minRows, 1, [&](int bandFirst, int bandEnd) {
      for (int64_t y = first + bandFirst; y < first + bandEnd; ++y) {
        uint8_t* row = outPlanes.Row(0, y);
        // The stored bits that no colour word carries come from the source pixel.
        if (format == PixelFormatXRGB1555) memcpy(row, in.Row(0, y), size_t(width) * step);
        for (int64_t x = 0; x < width; ++x) pack(row + x * step, blurPixel(x, y));
      }
    });
    progress->SetProgress(double(end) / height);
    if (progress->IsCancelled()) return 1;
  }
  image.MoveFrom(out);
  return image.IsValid() ? 0 : 2;
}
