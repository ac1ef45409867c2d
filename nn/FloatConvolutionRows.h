// The loops of RunFloatConv (FloatConvolution.h), written once over an instruction set's vector
// type and built once per set, each in a file of its own compiled for that set. The file includes
// nothing of the standard library and keeps its functions in an unnamed namespace, so that the
// linker can never pick a copy built for a wider set where a narrower one was called.
#pragma once

struct LFloatConvJob {
  const float* input = nullptr;  // width pixels a row, inChannels values a pixel
  int width = 0;
  int inChannels = 0;  // depthwise: outStride
  const float* weights = nullptr;  // as LFloatConv::weights
  const float* bias = nullptr;
  int kernel = 0;
  int stride = 1;
  int dilation = 1;  // depthwise only
  bool depthwise = false;
  int outStride = 0;  // a multiple of 16
  bool relu = false;
  float* output = nullptr;  // outWidth pixels a row, outStride values a pixel
  int outHeight = 0, outWidth = 0;
  int summed = 0;  // kernel 1 only, when not 0: the first values of each input pixel, summed alone
};

// Each runs the whole job; the 512-bit and 256-bit ones only where the processor has them.
void RunFloatConvRows512(const LFloatConvJob& job);
void RunFloatConvRows256(const LFloatConvJob& job);
void RunFloatConvRowsPortable(const LFloatConvJob& job);

// A 3 x 3 convolution of stride 1 by Winograd's F(2 x 2, 3 x 3): each block of 2 x 2 output
// pixels from its 4 x 4 input pixels transformed, 16 products summed over the input channels
// (1 x 1 convolutions of the loops above, bias 0) and transformed back. Blocks start at even
// picture rows and columns, so that a value's rounding never depends on where a tile starts;
// a block's input outside the plane reads as 0, which the outputs kept never depend on.
// Blocks transformed together along a row (a tile's whole row: each product's weights are then
// read once a row), a whole number of the loops' blocks of pixels.
constexpr int kWinogradBlocks = 96;
constexpr int kWinogradMostValues = 64;  // values a pixel, in and out
struct LWinogradJob {
  const float* input = nullptr;  // height x width pixels, inChannels values a pixel
  int height = 0, width = 0;
  int inChannels = 0;            // a multiple of 16, at most kWinogradMostValues
  int summed = 0;                // the first input values with weights (the rest 0)
  const float* weights = nullptr;  // [16 products][inChannels][outStride]
  const float* bias = nullptr;
  const float* zeros = nullptr;  // outStride of them
  int outStride = 0;             // a multiple of 16, at most kWinogradMostValues
  bool relu = false;
  float* output = nullptr;  // (height - 2) x (width - 2) pixels, outStride values a pixel
  // Values from one row's first pixel to the next's, in the input and the output (at least a
  // row's values). The output may be the input itself when outStride <= inChannels and the rows
  // are as far apart: each output row then takes the place of the input row of its number, which
  // no later block reads.
  long inputRow = 0, outputRow = 0;
  // When not null, added to each output value after the bias and the activation: outStride
  // values a pixel, addendRow values from one row's first pixel to the next's.
  const float* addend = nullptr;
  long addendRow = 0;
  int oddY = 0, oddX = 0;   // 1 where the first output row (column) is its block's second
  float* transformed = nullptr;  // 16 x kWinogradBlocks x inChannels values
  float* products = nullptr;     // 16 x kWinogradBlocks x outStride values
};
void RunWinogradRows512(const LWinogradJob& job);
void RunWinogradRows256(const LWinogradJob& job);
void RunWinogradRowsPortable(const LWinogradJob& job);

// Sixteen channels of pixels normalised in double precision (or not) and activated:
// out = activation(((double(sum) - mean) * r) * scale + shift), each operation rounded as the
// scalar expression rounds it, stored in single precision or in double.
struct LFloatFinishJob {
  const float* sums = nullptr;  // the first pixel's sixteen
  long sumStride = 0;           // from one pixel's sums to the next's
  float* out = nullptr;         // or, when set, outDoubles
  double* outDoubles = nullptr;
  long outStride = 0;
  int pixels = 0;
  bool normalised = false;
  const double* mean = nullptr;  // sixteen each
  const double* r = nullptr;
  const double* scale = nullptr;
  const double* shift = nullptr;
  enum Activation { kIdentity, kReLU, kReLU6 } activation = kIdentity;
};
void FinishFloatPixels512(const LFloatFinishJob& job);
void FinishFloatPixels256(const LFloatFinishJob& job);

// Each block's loops inline into the whole job's function, where the registers are planned over
// the whole row. Under the sanitizers each block is a function of its own instead: their checks
// on every unrolled access made the job's two functions so large that allocating their registers
// took the compiler minutes (most of the sanitizer build); the same code is checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_CONV_BLOCK __attribute__((noinline))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_CONV_BLOCK __attribute__((noinline))
#endif
#endif
#ifndef QV_CONV_BLOCK
#define QV_CONV_BLOCK inline __attribute__((always_inline))
#endif

namespace {

// S: the vector kind, with V, kLanes, Load, Store, Splat, Zero, Max, Fma(a, b, c) = a * b + c,
// kAccumulators, the sums a block keeps in registers, and kMaxVectors, the most channel vectors
// a block takes (with their weights, the sums and a broadcast input they fill the registers).
// A block: P pixels of one output row from column x, B vectors of output channels from o.
// kStep, when not 0, is the input values from one output pixel's taps to the next (stride x input
// channels) known when compiling: each pixel's input is then a constant offset, where P offsets
// held in registers beside the sums spill to the stack in the innermost loop.
template <class S, int B, int P, int kStep = 0>
QV_CONV_BLOCK void ConvBlock(const LFloatConvJob& job, int y, int x, int o) {
  using V = typename S::V;
  // The taps of one kernel row, side by side.
  const int span = job.summed > 0 ? job.summed : job.kernel * job.inChannels;
  // From one output pixel's taps to the next.
  const long step = kStep != 0 ? long(kStep) : long(job.stride) * job.inChannels;
  const int stride = job.outStride;
  V acc[P][B];
#pragma GCC unroll 24
  for (int p = 0; p < P; ++p) {
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b) acc[p][b] = S::Load(job.bias + o + b * S::kLanes);
  }
  for (int ky = 0; ky < job.kernel; ++ky) {
    const float* in = job.input + (long(y * job.stride + ky) * job.width + long(x) * job.stride) *
                                      job.inChannels;
    const float* w = job.weights + long(ky) * span * stride + o;
    for (int t = 0; t < span; ++t, w += stride) {
      V wv[B];
#pragma GCC unroll 4
      for (int b = 0; b < B; ++b) wv[b] = S::Load(w + b * S::kLanes);
#pragma GCC unroll 24
      for (int p = 0; p < P; ++p) {
        const V v = S::Splat(in[p * step + t]);
#pragma GCC unroll 4
        for (int b = 0; b < B; ++b) acc[p][b] = S::Fma(v, wv[b], acc[p][b]);
      }
    }
  }
  float* out = job.output + (long(y) * job.outWidth + x) * stride + o;
#pragma GCC unroll 24
  for (int p = 0; p < P; ++p) {
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b) {
      const V v = job.relu ? S::Max(acc[p][b], S::Zero()) : acc[p][b];
      S::Store(out + p * stride + b * S::kLanes, v);
    }
  }
}

// One output row, B vectors of channels from o. A row that does not divide into blocks ends in a
// block moved back to end at the row's end, computing a few pixels twice to the same bits: one of
// half the pixels when they hold the rest.
template <class S, int B, int kStep = 0>
inline __attribute__((always_inline)) void ConvRowChannels(const LFloatConvJob& job, int y, int o) {
  constexpr int P = S::kAccumulators / B;
  if (job.outWidth < P) {
    for (int x = 0; x < job.outWidth; ++x) ConvBlock<S, B, 1>(job, y, x, o);
    return;
  }
  int end = job.outWidth;
  // Only where a block holds one or two vectors of channels: a row end of three or four pixels
  // costs more in loads than its whole block's extra pixels.
  if constexpr (P % 2 == 0 && B <= 2) {
    const int rest = job.outWidth % P;
    if (rest > 0 && rest <= P / 2) {
      ConvBlock<S, B, P / 2, kStep>(job, y, job.outWidth - P / 2, o);
      end -= rest;
    }
  }
  for (int x = 0; x < end; x += P) ConvBlock<S, B, P, kStep>(job, y, x + P <= end ? x : end - P, o);
}

// A depthwise block: P pixels of one output row from column x, one vector of channels from o,
// each value its own chain over kernel rows, then kernel columns.
template <class S, int P>
QV_CONV_BLOCK void DepthwiseBlock(const LFloatConvJob& job, int y, int x, int o) {
  using V = typename S::V;
  const int stride = job.outStride;
  const long step = long(job.stride) * stride, tap = long(job.dilation) * stride;
  V acc[P];
#pragma GCC unroll 16
  for (int p = 0; p < P; ++p) acc[p] = S::Load(job.bias + o);
  for (int ky = 0; ky < job.kernel; ++ky) {
    const float* in =
        job.input + (long(y * job.stride + ky * job.dilation) * job.width + long(x) * job.stride) *
                        stride + o;
    const float* w = job.weights + long(ky) * job.kernel * stride + o;
    for (int kx = 0; kx < job.kernel; ++kx, in += tap, w += stride) {
      const V wv = S::Load(w);
#pragma GCC unroll 16
      for (int p = 0; p < P; ++p) acc[p] = S::Fma(S::Load(in + p * step), wv, acc[p]);
    }
  }
  float* out = job.output + (long(y) * job.outWidth + x) * stride + o;
#pragma GCC unroll 16
  for (int p = 0; p < P; ++p) S::Store(out + p * stride, job.relu ? S::Max(acc[p], S::Zero()) : acc[p]);
}

template <class S>
inline __attribute__((always_inline)) void DepthwiseRows(const LFloatConvJob& job) {
  constexpr int P = 8;
  for (int y = 0; y < job.outHeight; ++y) {
    if (job.outWidth < P) {
      for (int x = 0; x < job.outWidth; ++x) {
        for (int o = 0; o < job.outStride; o += S::kLanes) DepthwiseBlock<S, 1>(job, y, x, o);
      }
      continue;
    }
    for (int x = 0; x < job.outWidth; x += P) {
      const int at = x + P <= job.outWidth ? x : job.outWidth - P;
      for (int o = 0; o < job.outStride; o += S::kLanes) DepthwiseBlock<S, P>(job, y, at, o);
    }
  }
}

// D: the double vector kind, with kLanes, LoadDouble, StoreDouble, Widen and Narrow (single
// precision in and out), Splat, Sub, Mul, Add, Max and Min that return the second operand for a
// NaN, as the scalar activations' comparisons do.
template <class D>
inline __attribute__((always_inline)) void FinishPixels(const LFloatFinishJob& job) {
  using V = typename D::V;
  constexpr int kVectors = 16 / D::kLanes;
  V mean[kVectors] = {}, r[kVectors] = {}, scale[kVectors] = {}, shift[kVectors] = {};
  for (int v = 0; job.normalised && v < kVectors; ++v) {
    mean[v] = D::LoadDouble(job.mean + v * D::kLanes);
    r[v] = D::LoadDouble(job.r + v * D::kLanes);
    scale[v] = D::LoadDouble(job.scale + v * D::kLanes);
    shift[v] = D::LoadDouble(job.shift + v * D::kLanes);
  }
  const V zero = D::Splat(0.0), six = D::Splat(6.0);
  const float* from = job.sums;
  for (long p = 0; p < job.pixels; ++p, from += job.sumStride) {
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v) {
      V x = D::Widen(from + v * D::kLanes);
      if (job.normalised) x = D::Add(D::Mul(D::Mul(D::Sub(x, mean[v]), r[v]), scale[v]), shift[v]);
      // max(x, 0) gives 0 for NaN and -0, as x > 0 ? x : 0 does.
      if (job.activation != LFloatFinishJob::kIdentity) x = D::Max(x, zero);
      if (job.activation == LFloatFinishJob::kReLU6) x = D::Min(x, six);
      if (job.outDoubles != nullptr)
        D::StoreDouble(job.outDoubles + p * job.outStride + v * D::kLanes, x);
      else
        D::Narrow(job.out + p * job.outStride + v * D::kLanes, x);
    }
  }
}

template <class S, int kStep>
inline __attribute__((always_inline)) void PlainRows(const LFloatConvJob& job) {
  const int vectors = job.outStride / S::kLanes;
  for (int y = 0; y < job.outHeight; ++y) {
    int v = 0;
    if constexpr (S::kMaxVectors >= 4) {
      for (; v + 4 <= vectors; v += 4) ConvRowChannels<S, 4, kStep>(job, y, v * S::kLanes);
      // Three left (48 channels): blocks of three vectors load fewer inputs than of two and one.
      if (vectors - v == 3) {
        ConvRowChannels<S, 3, kStep>(job, y, v * S::kLanes);
        v += 3;
      }
    }
    for (; v + 2 <= vectors; v += 2) ConvRowChannels<S, 2, kStep>(job, y, v * S::kLanes);
    for (; v < vectors; ++v) ConvRowChannels<S, 1, kStep>(job, y, v * S::kLanes);
  }
}

template <class S>
inline __attribute__((always_inline)) void ConvRows(const LFloatConvJob& job) {
  if (job.depthwise) return DepthwiseRows<S>(job);
  // The pixel steps of the chains the program ships or may (channels a multiple of 16, stride 1)
  // and of a one-channel first layer.
  switch (job.stride * job.inChannels) {
    case 1: return PlainRows<S, 1>(job);
    case 16: return PlainRows<S, 16>(job);
    case 32: return PlainRows<S, 32>(job);
    case 48: return PlainRows<S, 48>(job);  // forty channels, stored as 48
    case 64: return PlainRows<S, 64>(job);
    default: return PlainRows<S, 0>(job);
  }
}

// The input of blocks [first column, + 2 blocks) of one block row transformed, t = B^T d B, each
// product a plane of blocks x in values apart. rows: the block row's four input rows, null outside
// the plane (read as 0), as are columns outside [0, width); kWholeRows: none null (the rows then a
// row of rowValues apart).
template <class S, bool kWholeRows>
QV_CONV_BLOCK void WinogradIn(const float* const* rows, long rowValues, int width, int in,
                              int first, int blocks, float* transformed) {
  using V = typename S::V;
  const long inPlane = long(blocks) * in;
  for (int c = 0; c < in; c += S::kLanes) {
    // Each column's rows transformed, once for the two blocks that read it.
    const auto column = [&](int x, V* to) {
      V d[4];
      if (x >= 0 && x < width) {
        const long at = long(x) * in + c;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
          if constexpr (kWholeRows)
            d[i] = S::Load(rows[0] + i * rowValues + at);
          else
            d[i] = rows[i] != nullptr ? S::Load(rows[i] + at) : S::Zero();
        }
      } else {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) d[i] = S::Zero();
      }
      to[0] = S::Sub(d[0], d[2]);
      to[1] = S::Add(d[1], d[2]);
      to[2] = S::Sub(d[2], d[1]);
      to[3] = S::Sub(d[1], d[3]);
    };
    V t[4][4];  // [column of the block][row of t]
    column(first, t[0]);
    column(first + 1, t[1]);
    float* to = transformed + c;
    for (int b = 0; b < blocks; ++b, to += in) {
      const int bx = first + 2 * b;
      column(bx + 2, t[2]);
      column(bx + 3, t[3]);
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        float* row = to + 4 * i * inPlane;
        S::Store(row, S::Sub(t[0][i], t[2][i]));
        S::Store(row + inPlane, S::Add(t[1][i], t[2][i]));
        S::Store(row + 2 * inPlane, S::Sub(t[2][i], t[1][i]));
        S::Store(row + 3 * inPlane, S::Sub(t[1][i], t[3][i]));
      }
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        t[0][i] = t[2][i];
        t[1][i] = t[3][i];
      }
    }
  }
}

// The blocks' products back, A^T m A plus the bias (then, with an addend, plus its value of each
// output pixel, addendRow values a row), into the output rows by and by + 1 of outHeight x
// outWidth pixels (those inside), from column first.
template <class S, bool kReLU>
QV_CONV_BLOCK void WinogradOut(const float* products, const float* bias, int out, int first,
                               int blocks, int by, int outHeight, int outWidth, float* output,
                               long outRow, const float* addend, long addendRow) {
  using V = typename S::V;
  const long outPlane = long(blocks) * out;
  const bool bothRows = by >= 0 && by + 1 < outHeight;
  for (int b = 0; b < blocks; ++b) {
    const int bx = first + 2 * b;
    const bool bothColumns = bx >= 0 && bx + 1 < outWidth;
    const float* from = products + long(b) * out;
    for (int o = 0; o < out; o += S::kLanes) {
      V s[2][4];  // [row of the block][column of m]: the rows first
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        const float* m = from + j * outPlane + o;
        const V m0 = S::Load(m), m1 = S::Load(m + 4 * outPlane), m2 = S::Load(m + 8 * outPlane),
                m3 = S::Load(m + 12 * outPlane);
        s[0][j] = S::Add(S::Add(m0, m1), m2);
        s[1][j] = S::Sub(S::Sub(m1, m2), m3);
      }
      const V add = S::Load(bias + o);
      V values[2][2];
#pragma GCC unroll 2
      for (int r = 0; r < 2; ++r) {
        values[r][0] = S::Add(S::Add(S::Add(s[r][0], s[r][1]), s[r][2]), add);
        values[r][1] = S::Add(S::Sub(S::Sub(s[r][1], s[r][2]), s[r][3]), add);
        if constexpr (kReLU) {
          values[r][0] = S::Max(values[r][0], S::Zero());
          values[r][1] = S::Max(values[r][1], S::Zero());
        }
      }
      if (addend != nullptr) {
        // Only pixels inside are read: the addend holds no others.
#pragma GCC unroll 2
        for (int r = 0; r < 2; ++r) {
          if (by + r < 0 || by + r >= outHeight) continue;
          const float* row = addend + long(by + r) * addendRow + o;
          if (bx >= 0) values[r][0] = S::Add(values[r][0], S::Load(row + long(bx) * out));
          if (bx + 1 < outWidth)
            values[r][1] = S::Add(values[r][1], S::Load(row + long(bx + 1) * out));
        }
      }
      if (bothRows && bothColumns) {
        float* at = output + long(by) * outRow + long(bx) * out + o;
        S::Store(at, values[0][0]);
        S::Store(at + out, values[0][1]);
        S::Store(at + outRow, values[1][0]);
        S::Store(at + outRow + out, values[1][1]);
        continue;
      }
      for (int r = 0; r < 2; ++r) {
        if (by + r < 0 || by + r >= outHeight) continue;
        float* row = output + long(by + r) * outRow + o;
        if (bx >= 0) S::Store(row + long(bx) * out, values[r][0]);
        if (bx + 1 < outWidth) S::Store(row + long(bx + 1) * out, values[r][1]);
      }
    }
  }
}

// S as for ConvRows, with Add and Sub besides.
template <class S>
inline __attribute__((always_inline)) void WinogradRows(const LWinogradJob& job) {
  const int outHeight = job.height - 2, outWidth = job.width - 2;
  const int in = job.inChannels, out = job.outStride;
  const int rowBlocks = (outWidth + job.oddX + 1) / 2;
  const long rowValues = job.inputRow;
  // A longer row in groups of equal size: a short last group would leave the loops blocks of
  // one pixel, and one moved back to end at the row's end computes up to a group twice.
  const int groups = (rowBlocks + kWinogradBlocks - 1) / kWinogradBlocks;
  const int groupBlocks = (rowBlocks + groups - 1) / groups;
  for (int by = -job.oddY; by < outHeight; by += 2) {
    // The block row's input rows; null outside the plane, read as 0.
    const float* rows[4];
    bool wholeRows = true;
    for (int i = 0; i < 4; ++i) {
      const bool inside = by + i >= 0 && by + i < job.height;
      rows[i] = inside ? job.input + long(by + i) * rowValues : nullptr;
      wholeRows = wholeRows && inside;
    }
    for (int firstBlock = 0; firstBlock < rowBlocks; firstBlock += groupBlocks) {
      const int first = 2 * firstBlock - job.oddX;
      const int blocks =
          rowBlocks - firstBlock < groupBlocks ? rowBlocks - firstBlock : groupBlocks;
      if (wholeRows)
        WinogradIn<S, true>(rows, rowValues, job.width, in, first, blocks, job.transformed);
      else
        WinogradIn<S, false>(rows, rowValues, job.width, in, first, blocks, job.transformed);
      const long inPlane = long(blocks) * in, outPlane = long(blocks) * out;
      for (int k = 0; k < 16; ++k) {
        LFloatConvJob product;
        product.input = job.transformed + k * inPlane;
        product.width = blocks;
        product.inChannels = in;
        product.summed = job.summed;
        product.weights = job.weights + long(k) * in * out;
        product.bias = job.zeros;
        product.kernel = 1;
        product.outStride = out;
        product.output = job.products + k * outPlane;
        product.outHeight = 1;
        product.outWidth = blocks;
        ConvRows<S>(product);
      }
      if (job.relu)
        WinogradOut<S, true>(job.products, job.bias, out, first, blocks, by, outHeight, outWidth,
                             job.output, job.outputRow, job.addend, job.addendRow);
      else
        WinogradOut<S, false>(job.products, job.bias, out, first, blocks, by, outHeight, outWidth,
                              job.output, job.outputRow, job.addend, job.addendRow);
    }
  }
}

}  // namespace
