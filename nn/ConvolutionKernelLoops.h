// The loops of RunConvolutionRows (ConvolutionKernels.h), written once and built once per
// instruction set, each set in a file of its own so that the two compile side by side. The
// functions stay in an unnamed namespace, each file with its own copy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "nn/ConvolutionKernels.h"

// Every function taking or returning a V4 is inlined, so no vector crosses a call and the ABI
// note about 32-byte vectors without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

#define QV_NN_INLINE inline __attribute__((always_inline))

// Four doubles; without AVX the compiler carries them as two SSE2 halves.
typedef double V4 __attribute__((vector_size(32)));

QV_NN_INLINE V4 Load4(const double* p) {
  V4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

QV_NN_INLINE void Store4(double* p, V4 v) { __builtin_memcpy(p, &v, sizeof v); }

QV_NN_INLINE V4 Splat(double v) { return V4{v, v, v, v}; }

struct TapRange {
  int64_t first;
  int64_t end;  // first >= end: none
};

// The taps t in [0, taps) with 0 <= origin + t * spacing < size.
QV_NN_INLINE TapRange ValidTaps(int64_t origin, int64_t spacing, int64_t taps, int64_t size) {
  const int64_t first = origin >= 0 ? 0 : (-origin + spacing - 1) / spacing;
  const int64_t end = origin < size ? (size - 1 - origin) / spacing + 1 : 0;
  return {first, std::min(end, taps)};
}

// Columns [first, end) of one output row, at least 4 * V wide, where every tap of every kernel
// row lies inside the input (stride and dilation 1). The sums of 4 * V columns stay in
// registers; the last chunk is moved back to end at end, recomputing a few columns to the same
// bits rather than leaving a ragged rest. With a partial buffer the channels are taken a block
// at a time, so that the input rows of one block stay in the first-level cache along the row;
// each chunk's running sums wait in its own slot of the buffer between blocks, unrounded.
template <int NB, int K, int V>
QV_NN_INLINE void InteriorColumns(const LConvKernelJob& job, int64_t top, TapRange rows,
                                  int64_t first, int64_t end, uint64_t outRow,
                                  uint64_t channelBlock, double* partial) {
  constexpr int64_t kChunk = 4 * V;
  const int64_t k = K != 0 ? K : static_cast<int64_t>(job.kernel);
  const int64_t width = static_cast<int64_t>(job.width);
  const int64_t padding = static_cast<int64_t>(job.padding);
  const uint64_t plane = job.height * job.width;
  const int64_t chunks = (end - first + kChunk - 1) / kChunk;
  for (uint64_t c0 = 0; c0 < job.channels; c0 += channelBlock) {
    const uint64_t c1 = std::min(job.channels, c0 + channelBlock);
    for (int64_t n = 0; n < chunks; ++n) {
      const int64_t j = std::min(first + n * kChunk, end - kChunk);
      // Without a partial buffer (one block holds every channel) nothing is saved.
      double* saved = partial != nullptr ? partial + n * NB * kChunk : nullptr;
      V4 acc[NB][V];
#pragma GCC unroll 4
      for (int b = 0; b < NB; ++b) {
#pragma GCC unroll 2
        for (int v = 0; v < V; ++v) acc[b][v] = c0 == 0 ? V4{} : Load4(saved + b * kChunk + 4 * v);
      }
      for (uint64_t c = c0; c < c1; ++c) {
        const double* in = job.input + c * plane + (j - padding);
        const uint64_t weightBase = c * k * k;
        for (int64_t ky = rows.first; ky < rows.end; ++ky) {
          const double* src = in + (top + ky) * width;
          const double* w[NB];
#pragma GCC unroll 4
          for (int b = 0; b < NB; ++b) w[b] = job.weights[b] + weightBase + ky * k;
#pragma GCC unroll 5
          for (int64_t kx = 0; kx < k; ++kx) {
            V4 x[V];
#pragma GCC unroll 2
            for (int v = 0; v < V; ++v) x[v] = Load4(src + kx + 4 * v);
#pragma GCC unroll 4
            for (int b = 0; b < NB; ++b) {
              const V4 wv = Splat(w[b][kx]);
#pragma GCC unroll 2
              for (int v = 0; v < V; ++v) acc[b][v] += wv * x[v];
            }
          }
        }
      }
      if (c1 < job.channels) {
#pragma GCC unroll 4
        for (int b = 0; b < NB; ++b) {
#pragma GCC unroll 2
          for (int v = 0; v < V; ++v) Store4(saved + b * kChunk + 4 * v, acc[b][v]);
        }
        continue;
      }
#pragma GCC unroll 4
      for (int b = 0; b < NB; ++b) {
        double* out = job.output[b] + outRow + j;
        const V4 bias = Splat(job.bias[b]);
#pragma GCC unroll 2
        for (int v = 0; v < V; ++v) Store4(out + 4 * v, acc[b][v] + bias);
      }
    }
  }
}

// The input rows one channel block of the register loop reads along an output row.
constexpr uint64_t kBlockBytes = 1048576 * 1024;

// The widest tap count whose column ranges are worked out once per row.
constexpr int64_t kMaxPlannedTaps = 32;

// Columns [first, end) of one output row in any geometry: the sums build up in the output row,
// tap by tap, each over the columns for which that tap lies inside the input.
template <int NB>
__attribute__((noinline)) void AccumulateColumns(const LConvKernelJob& job, int64_t top,
                                                 TapRange rows, int64_t first, int64_t end,
                                                 uint64_t outRow) {
  if (first >= end) return;
  const int64_t k = static_cast<int64_t>(job.kernel);
  const int64_t stride = static_cast<int64_t>(job.stride);
  const int64_t dilation = static_cast<int64_t>(job.dilation);
  const int64_t padding = static_cast<int64_t>(job.padding);
  const int64_t width = static_cast<int64_t>(job.width);
  const int64_t outWidth = static_cast<int64_t>(job.outWidth);
  const uint64_t plane = job.height * job.width;
  double* out[NB];
  for (int b = 0; b < NB; ++b) {
    out[b] = job.output[b] + outRow;
    memset(out[b] + first, 0, uint64_t(end - first) * sizeof(double));
  }
  // The columns each kernel column reaches are the same for every channel and kernel row.
  TapRange planned[kMaxPlannedTaps];
  auto columnsOf = [&](int64_t kx) {
    const TapRange all = ValidTaps(kx * dilation - padding, stride, outWidth, width);
    return TapRange{std::max(all.first, first), std::min(all.end, end)};
  };
  for (int64_t kx = 0; kx < std::min(k, kMaxPlannedTaps); ++kx) planned[kx] = columnsOf(kx);
  for (uint64_t c = 0; c < job.channels; ++c) {
    for (int64_t ky = rows.first; ky < rows.end; ++ky) {
      const double* src = job.input + c * plane + (top + ky * dilation) * width;
      const uint64_t weightBase = (c * k + ky) * k;
      for (int64_t kx = 0; kx < k; ++kx) {
        const TapRange columns = kx < kMaxPlannedTaps ? planned[kx] : columnsOf(kx);
        if (columns.first >= columns.end) continue;
        const int64_t offset = kx * dilation - padding;
        double w[NB];
        for (int b = 0; b < NB; ++b) w[b] = job.weights[b][weightBase + kx];
        if (stride == 1) {
          for (int64_t j = columns.first; j < columns.end; ++j) {
            const double x = src[j + offset];
            for (int b = 0; b < NB; ++b) out[b][j] += w[b] * x;
          }
        } else {
          for (int64_t j = columns.first; j < columns.end; ++j) {
            const double x = src[j * stride + offset];
            for (int b = 0; b < NB; ++b) out[b][j] += w[b] * x;
          }
        }
      }
    }
  }
  for (int b = 0; b < NB; ++b) {
    for (int64_t j = first; j < end; ++j) out[b][j] += job.bias[b];
  }
}

template <int NB, int K>
QV_NN_INLINE void Rows(const LConvKernelJob& job, uint64_t firstRow, uint64_t endRow) {
  const int64_t k = static_cast<int64_t>(job.kernel);
  const int64_t stride = static_cast<int64_t>(job.stride);
  const int64_t dilation = static_cast<int64_t>(job.dilation);
  const int64_t padding = static_cast<int64_t>(job.padding);
  const int64_t height = static_cast<int64_t>(job.height);
  const int64_t width = static_cast<int64_t>(job.width);
  const int64_t outWidth = static_cast<int64_t>(job.outWidth);
  // With stride and dilation 1, the columns whose taps all lie inside the input are computed a
  // chunk at a time in registers; the rest (the borders) tap by tap.
  int64_t interiorFirst = 0, interiorEnd = 0;
  if (stride == 1 && dilation == 1) {
    interiorFirst = std::min(padding, outWidth);
    interiorEnd = std::clamp(width - k + padding + 1, interiorFirst, outWidth);
  }
  const int chunkVectors = interiorEnd - interiorFirst >= 8 ? 2 : 0;
  if (chunkVectors == 0) interiorEnd = interiorFirst;
  // Channel blocks whose kernel rows fill about kBlockBytes, when the partial sums have room.
  uint64_t channelBlock = job.channels;
  std::unique_ptr<double[]> partial;
  const uint64_t rowBytes = uint64_t(k * width) * sizeof(double);
  if (chunkVectors != 0 && rowBytes * job.channels > kBlockBytes) {
    const uint64_t chunkWidth = 4 * uint64_t(chunkVectors);
    const uint64_t chunks = (uint64_t(interiorEnd - interiorFirst) + chunkWidth - 1) / chunkWidth;
    partial.reset(new (std::nothrow) double[chunks * NB * chunkWidth]);
    if (partial) channelBlock = std::max<uint64_t>(1, kBlockBytes / rowBytes);
  }
  for (uint64_t i = firstRow; i < endRow; ++i) {
    const int64_t top = static_cast<int64_t>(i) * stride - padding;
    const TapRange rows = ValidTaps(top, dilation, k, height);
    const uint64_t outRow = i * job.outWidth;
    if (chunkVectors == 2)
      InteriorColumns<NB, K, 2>(job, top, rows, interiorFirst, interiorEnd, outRow, channelBlock,
                                partial.get());
    AccumulateColumns<NB>(job, top, rows, 0, interiorFirst, outRow);
    AccumulateColumns<NB>(job, top, rows, interiorEnd, outWidth, outRow);
    if (job.activation != nullptr) {
      for (int b = 0; b < NB; ++b) {
        double* out = job.output[b] + outRow;
        for (int64_t j = 0; j < outWidth; ++j) out[j] = job.activation(nullptr, out[j]);
      }
    }
  }
}

template <int NB>
QV_NN_INLINE void RowsOfKernel(const LConvKernelJob& job, uint64_t firstRow, uint64_t endRow) {
  switch (job.kernel) {
    case 1:
      return Rows<NB, 1>(job, firstRow, endRow);
    case 3:
      return Rows<NB, 3>(job, firstRow, endRow);
    default:
      return Rows<NB, 0>(job, firstRow, endRow);
  }
}

QV_NN_INLINE void RowsOfBlock(const LConvKernelJob& job, uint64_t firstRow, uint64_t endRow) {
  switch (job.count) {
    case 1:
      return RowsOfKernel<1>(job, firstRow, endRow);
    case 2:
      return RowsOfKernel<2>(job, firstRow, endRow);
    case 3:
      return RowsOfKernel<3>(job, firstRow, endRow);
    case 4:
      return RowsOfKernel<4>(job, firstRow, endRow);
    default:
      return;
  }
}

}  // namespace

// Each computes the rows as RunConvolutionRows does; the wide one only where the processor has
// 256-bit registers.
void RunConvolutionRowsPortable(const LConvKernelJob& job, uint64_t firstRow, uint64_t endRow);
void RunConvolutionRowsAvx2(const LConvKernelJob& job, uint64_t firstRow, uint64_t endRow);
