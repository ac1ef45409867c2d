/*
 * Runs convolution layers, singly or chained, with their sums in single precision and their
 * normalisation and activation in double. A run measures and checks each layer first, grows two
 * shared buffers, and lays the input planes out as padded channel-last pixels. For each layer it
 * then takes the sums, prepares a finish for each block of sixteen channels, and writes the
 * finished values either into the layer's planes or back into the input buffer for the next layer.
 * The steps cannot be reordered, because a layer's input is overwritten once its sums exist.
 * LFloatConvLayers pairs layers with their forms by index and falls back on a layer's own run.
 */
#include "nn/FloatConvLayers.h"

#include <emmintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>

#include "base/threads/LMemory.h"
#include "nn/ConvolutionLayers.h"
#include "nn/FloatConvolutionRows.h"
#include "nn/LNeuralLayer.h"
#include "nn/NeuralTasks.h"

// Output channels finished together: their sums of one pixel share a cache line.
constexpr int kFloatBlockChannels = 16;

// A layer's input planes, zero-padded, as channel-last pixels of `values` values, and its output.
struct LFloatConvGeometry {
  // Strides inside the buffer come from `values`, which can exceed the layer's channels. A 4 x 5
  // input with pad 1 and 16 values has 6 x 7 padded pixels, an InRow of 112 and an InSize of 672.
  int pad = 0, height = 0, width = 0, paddedHeight = 0, paddedWidth = 0;
  int outHeight = 0, outWidth = 0, values = 0;
  // The factors are widened before multiplying, so the products are not formed in int.
  size_t InRow() const { return size_t(paddedWidth) * size_t(values); }
  size_t InSize() const { return size_t(paddedHeight) * InRow(); }
  size_t OutPixels() const { return size_t(outHeight) * size_t(outWidth); }
};

// How each channel of a block is finished, as the neurons' own FinishOutput (normalised) or row
// loop (plain) would.
struct LFloatBlockFinish {
  int count = 0;
  bool normalised = false;
  // Picks the path in FinishBlock: true lets one loop take the whole block, false finishes it
  // channel by channel.
  bool uniform = true;  // one activation for all, and no sums left raw
  bool raw[kFloatBlockChannels] = {};
  // Each channel's LNormalisation, side by side, so that a block's channels are normalised
  // together.
  double mean[kFloatBlockChannels] = {}, r[kFloatBlockChannels] = {}, scale[kFloatBlockChannels] = {},
         shift[kFloatBlockChannels] = {};
  LActivationFunction activations[kFloatBlockChannels] = {};
};

// munmap needs the mapped length, so the deleter carries the byte count that Grow rounded up and
// mapped.
void LFloatMappingDeleter::operator()(float* values) const {
  if (values != nullptr) munmap(values, bytes);
}

// Defined here, where LFloatConvGeometry and LFloatBlockFinish are complete: the scratch's vectors
// of them cannot be destroyed or moved while the types are only declared.
LFloatConvScratch::LFloatConvScratch() = default;
LFloatConvScratch::~LFloatConvScratch() = default;
LFloatConvScratch::LFloatConvScratch(LFloatConvScratch&&) noexcept = default;
LFloatConvScratch& LFloatConvScratch::operator=(LFloatConvScratch&&) noexcept = default;

namespace {

// Output channels finished together.
constexpr int kChannelBlock = kFloatBlockChannels;
// Pixels whose sums of one block of channels stay in the first-level cache while each of the
// block's planes is written.
constexpr size_t kPixelBlock = 64;

// Work below which a piece is not worth waking a thread for (tens of microseconds): the
// multiply-adds of the sums, or values normalised or moved.
constexpr uint64_t kMinPieceMultiplyAdds = 1 << 21;
constexpr uint64_t kMinPieceValues = kMinNeuralPieceValues;

using Geometry = LFloatConvGeometry;

// Null for a layer without neurons and for one whose first neuron is of another type. Measure
// refuses both, which is why callers after it use the result unchecked.
const LConvolutionNeuron* FirstNeuron(const LConvolutionLayer& layer) {
  return layer.neuronCount == 0 ? nullptr
                                : dynamic_cast<const LConvolutionNeuron*>(layer.neurons[0]);
}

// false when conv is not the layer's.
bool Measure(const LConvolutionLayer& layer, const LFloatConv& conv, Geometry& g) {
  if (!layer.IsBuilt() || layer.neuronCount != uint64_t(conv.outChannels) || conv.kernel <= 0 ||
      conv.stride <= 0 || conv.dilation <= 0)
    return false;
  const LConvolutionNeuron* sample = FirstNeuron(layer);
  // A depthwise neuron reads one channel, whatever the layer's count. Padding below the span makes
  // the kernel's first position reach past the padding, and the limit on the sides lets the padded
  // sizes fit in int.
  if (sample == nullptr || sample->channels != uint64_t(conv.depthwise ? 1 : conv.inChannels) ||
      sample->stride != uint64_t(conv.stride) || sample->padding >= uint64_t(conv.Span()) ||
      sample->inHeight > 65536 || sample->inWidth > 65536)
    return false;
  g.pad = int(sample->padding);
  g.values = conv.PixelValues();
  g.height = int(sample->inHeight);
  g.width = int(sample->inWidth);
  g.paddedHeight = g.height + 2 * g.pad;
  g.paddedWidth = g.width + 2 * g.pad;
  g.outHeight = conv.OutputSize(g.paddedHeight);
  g.outWidth = conv.OutputSize(g.paddedWidth);
  // The output size is worked out from the form and has to agree with the layer's own, since the
  // finishing loops write the layer's planes by this count.
  return g.outHeight > 0 && g.outWidth > 0 && sample->outHeight == uint64_t(g.outHeight) &&
         sample->outWidth == uint64_t(g.outWidth);
}

// Once the buffer has to grow, its old contents are gone. The old mapping is released before the
// new one is made, so the two are not held together, and a refusal leaves an empty buffer with
// capacity 0, from which a later call can start again.
bool Grow(std::unique_ptr<float[], LFloatMappingDeleter>& buffer, size_t& capacity,
          size_t size) {
  if (capacity >= size) return true;
  // Not zeroed and not copied: every value read is written first.
  buffer.reset();
  capacity = 0;
  constexpr size_t kHugePage = size_t(2) << 20;
  // One huge page is subtracted before dividing so that the rounding up below cannot wrap around.
  if (size > (SIZE_MAX - kHugePage) / sizeof(float) ||
      !IsCheckedAllocationAllowed(uint64_t(size) * sizeof(float)))
    return false;
  // For 600,000 floats, 2,400,000 bytes round up to two huge pages, 4,194,304 bytes.
  const size_t bytes = (size * sizeof(float) + kHugePage - 1) / kHugePage * kHugePage;
  unsigned char* mapped = MapHugePageAligned(bytes);
  if (mapped == nullptr) return false;
  buffer = std::unique_ptr<float[], LFloatMappingDeleter>(
      reinterpret_cast<float*>(mapped), LFloatMappingDeleter{bytes});
  // The capacity is the count asked for and not the rounded room, so a slightly larger request
  // maps anew.
  capacity = size;
  return true;
}

// The padding of an input buffer: its top and bottom rows and both ends of the others.
void ZeroBorders(const Geometry& g, float* padded) {
  // With pad 1, 4 x 5 pixels and 16 values, a row is 112 floats: the first and last rows are
  // cleared whole, and each of the four rows between loses its first 16 and last 16. This is
  // redone for each layer of a chain, as the previous layer's values lie elsewhere in the same
  // buffer.
  const size_t row = g.InRow(), side = size_t(g.pad) * size_t(g.values);
  std::fill(padded, padded + size_t(g.pad) * row, 0.0f);
  std::fill(padded + size_t(g.pad + g.height) * row, padded + g.InSize(), 0.0f);
  // Without padding, both fills above were empty and there are no row ends to clear.
  if (side == 0) return;
  for (int y = g.pad; y < g.pad + g.height; ++y) {
    float* at = padded + size_t(y) * row;
    std::fill(at, at + side, 0.0f);
    std::fill(at + row - side, at + row, 0.0f);
  }
}

// The input planes (channels of them, from source, or from an enlarged input instead) into the
// buffer's inside, a block of channels at a time: their rows read side by side, each pixel's
// values written together. false when memory is refused.
bool FillFromPlanes(const Geometry& g, const double* source, int channels, float* padded,
                    const LFloatEnlargedInput* enlarged) {
  const size_t plane = size_t(g.height) * size_t(g.width);
  // Each part's columns and rows as ResizeNearest finds them, and each channel's part and plane.
  std::vector<uint64_t> columns, rows;
  std::vector<int> partOf;
  std::vector<const double*> planeOf;
  if (enlarged != nullptr) {
    const int parts = enlarged->partCount;
    try {
      columns.resize(size_t(parts) * size_t(g.width));
      rows.resize(size_t(parts) * size_t(g.height));
      // Room for all channels is taken inside the try, so the push_backs below do not allocate.
      // RunConvChainInFloat has checked that the parts' channels add up to the layer's.
      partOf.reserve(size_t(channels));
      planeOf.reserve(size_t(channels));
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (int p = 0; p < parts; ++p) {
      const LFloatEnlargedPart& part = enlarged->parts[p];
      const uint64_t h = part.height, w = part.width;
      // The scale maps the last target row to the last source row, and a single target row reads
      // source row 0. It stays in float because the rounding decides which source pixel is picked.
      // Enlarging 2 columns to 4 gives sx = 1/3, and x = 0, 1, 2, 3 pick columns 0, 0, 1, 1; the
      // minimum with w - 1 keeps a value rounded upwards inside the plane.
      const float sy = g.height >= 2 ? float(h - 1) / float(g.height - 1) : 0.0f;
      const float sx = g.width >= 2 ? float(w - 1) / float(g.width - 1) : 0.0f;
      for (int x = 0; x < g.width; ++x)
        columns[size_t(p) * g.width + x] = std::min(uint64_t(float(x) * sx + 0.5f), w - 1);
      for (int y = 0; y < g.height; ++y)
        rows[size_t(p) * g.height + y] = std::min(uint64_t(float(y) * sy + 0.5f), h - 1);
      // Channels are numbered through the parts in order, so entry c of both lists belongs to the
      // layer's input channel c.
      for (uint64_t c = 0; c < part.channels; ++c) {
        partOf.push_back(p);
        planeOf.push_back(part.planes + c * h * w);
      }
    }
  }
  // Each piece writes its own rows of the buffer and only reads the shared tables, so the pieces
  // need no locking.
  RunNeuralPieces(uint64_t(g.height), uint64_t(g.width) * uint64_t(g.values), kMinPieceValues,
            [&](uint64_t first, uint64_t end) {
    for (uint64_t y = first; y < end; ++y) {
      float* row = padded + (y + g.pad) * g.InRow() + size_t(g.pad) * g.values;
      for (int c0 = 0; c0 < g.values; c0 += kChannelBlock) {
        // Pixels can hold more values than there are channels. With 20 channels and 32 values, the
        // second block has count 4 and filled 16, so twelve values are written as 0; the clamp
        // covers a block that lies wholly past the channels.
        const int count = std::clamp(channels - c0, 0, kChannelBlock);
        const int filled = std::min(kChannelBlock, g.values - c0);
        const double* from[kChannelBlock] = {};
        if (enlarged != nullptr) {
          const double* add[kChannelBlock] = {};
          const uint64_t* at[kChannelBlock] = {};
          for (int c = 0; c < count; ++c) {
            const int p = partOf[size_t(c0 + c)];
            const LFloatEnlargedPart& part = enlarged->parts[p];
            // The row is settled once per channel here, which leaves only the column lookup for
            // the pixel loop.
            from[c] = planeOf[size_t(c0 + c)] + rows[size_t(p) * g.height + y] * part.width;
            at[c] = columns.data() + size_t(p) * g.width;
            if (enlarged->addend != nullptr)
              add[c] = enlarged->addend + size_t(c0 + c) * plane + y * g.width;
          }
          for (int x = 0; x < g.width; ++x) {
            float* to = row + size_t(x) * g.values + c0;
            for (int c = 0; c < count; ++c) {
              // The addend is added in double and the sum is rounded once. Rounding the two apart
              // and adding them in float could give another value.
              const double v = from[c][at[c][x]];
              to[c] = float(add[c] != nullptr ? v + add[c][x] : v);
            }
            for (int c = count; c < filled; ++c) to[c] = 0.0f;
          }
          continue;
        }
        for (int c = 0; c < count; ++c) from[c] = source + size_t(c0 + c) * plane + y * g.width;
        // Channels left over from groups of four go through the scalar loop: 6 channels give quads
        // = 4 and two scalar ones.
        const int quads = count / 4 * 4;
        int x = 0;
        for (; quads > 0 && x + 2 <= g.width; x += 2) {
          float* to = row + size_t(x) * g.values + c0;
          float* next = to + g.values;
          for (int c = 0; c < quads; c += 4) {
            // Two pixels of four channels: each channel's pair narrowed, then turned pixel-major.
            const __m128 p = _mm_cvtpd_ps(_mm_loadu_pd(from[c] + x));
            const __m128 q = _mm_cvtpd_ps(_mm_loadu_pd(from[c + 1] + x));
            const __m128 r = _mm_cvtpd_ps(_mm_loadu_pd(from[c + 2] + x));
            const __m128 s = _mm_cvtpd_ps(_mm_loadu_pd(from[c + 3] + x));
            // With p holding p0 p1 and q holding q0 q1, pq is p0 q0 p1 q1 and rs is r0 s0 r1 s1.
            // The low halves together form pixel x as p0 q0 r0 s0, and the high halves form pixel
            // x + 1 as p1 q1 r1 s1.
            const __m128 pq = _mm_unpacklo_ps(p, q), rs = _mm_unpacklo_ps(r, s);
            _mm_storeu_ps(to + c, _mm_movelh_ps(pq, rs));
            _mm_storeu_ps(next + c, _mm_movehl_ps(rs, pq));
          }
          for (int c = quads; c < count; ++c) {
            to[c] = float(from[c][x]);
            next[c] = float(from[c][x + 1]);
          }
          for (int c = count; c < filled; ++c) to[c] = next[c] = 0.0f;
        }
        // Takes the last pixel of an odd width, or the whole row when the block has fewer than
        // four channels.
        for (; x < g.width; ++x) {
          float* to = row + size_t(x) * g.values + c0;
          for (int c = 0; c < count; ++c) to[c] = float(from[c][x]);
          for (int c = count; c < filled; ++c) to[c] = 0.0f;
        }
      }
    }
  });
  return true;
}

// Splits the output rows over the cores. Pieces may read the same input rows, but each writes
// output rows of its own.
void RunSums(const LFloatConv& conv, const Geometry& g, const float* padded, float* sums) {
  const size_t outRow = size_t(g.outWidth) * size_t(conv.outStride);
  const uint64_t rowWork = uint64_t(g.outWidth) * uint64_t(conv.outStride) * uint64_t(conv.kernel) *
                           uint64_t(conv.kernel) * uint64_t(conv.depthwise ? 1 : conv.inChannels);
  RunNeuralPieces(uint64_t(g.outHeight), rowWork, kMinPieceMultiplyAdds, [&](uint64_t first, uint64_t end) {
    // A piece reads just the input rows its kernels touch. For kernel 3, stride 2 and output rows
    // 10 to 13, it starts at input row 20 and passes 3 * 2 + 3 = 9 rows, 20 to 28.
    const int rows = int(end - first);
    RunFloatConv(conv, padded + first * size_t(conv.stride) * g.InRow(),
                 (rows - 1) * conv.stride + conv.Span(), g.paddedWidth, sums + first * outRow);
  });
}

struct Identity {
  double operator()(double x) const { return x; }
};
struct ReLU {
  double operator()(double x) const { return x > 0 ? x : 0; }
};
// Written as !(x > 0) so that NaN gives 0, as it does in ReLU.
struct ReLU6 {
  double operator()(double x) const { return !(x > 0) ? 0 : (x < 6 ? x : 6); }
};
// The first argument passed is null, so the function has to work from the value alone.
struct AnyActivation {
  LActivationFunction function;
  double operator()(double x) const { return function(nullptr, x); }
};

using BlockFinish = LFloatBlockFinish;

// The finish of neurons [first, first + count), from their sums (channel-last, stride values a
// pixel, from neuron first's): the normalisation statistics summed in pixel order in double.
void PrepareBlock(LConvolutionLayer& layer, int first, int count, const float* sums, int stride,
                  size_t pixels, BlockFinish& finish) {
  finish.count = count;
  LConvolutionNeuron* neurons[kChannelBlock] = {};
  for (int c = 0; c < count; ++c) {
    neurons[c] = static_cast<LConvolutionNeuron*>(layer.neurons[first + c]);
    finish.activations[c] = neurons[c]->activation;
    finish.uniform = finish.uniform && finish.activations[c] == finish.activations[0];
  }
  // The first neuron answers for the whole block: the casts to LBatchNormConvNeuron below rely on
  // the others being normalised too.
  finish.normalised = neurons[0]->IsNormalised();
  if (!finish.normalised) return;
  // Each channel's sums run in pixel order, the block's sixteen side by side (a pixel's values
  // past the layer's channels are there too, and unused).
  double sum[kChannelBlock] = {}, squares[kChannelBlock] = {};
  // One thread sums a block from its first pixel to its last, so the rounding of the totals does
  // not depend on how the blocks were shared out.
  for (size_t i = 0; i < pixels; ++i) {
    const float* from = sums + i * size_t(stride);
    for (int c = 0; c < kChannelBlock; ++c) {
      const double y = from[c];
      sum[c] += y;
      squares[c] += y * y;
    }
  }
  for (int c = 0; c < count; ++c) {
    // Neurons without batch statistics are handed zeros. Clearing their totals afterwards keeps
    // the summing loop free of a test per channel.
    if (static_cast<LBatchNormConvNeuron*>(neurons[c])->batchStatistics) continue;
    sum[c] = squares[c] = 0;
  }
  // TakeStatistics is called once per neuron, and its result is spread into arrays so that later
  // loops can load the same parameter of sixteen channels together.
  for (int c = 0; c < count; ++c) {
    const LNormalisation norm =
        static_cast<LBatchNormConvNeuron*>(neurons[c])->TakeStatistics(sum[c], squares[c]);
    finish.raw[c] = norm.raw;
    finish.mean[c] = norm.mean;
    finish.r[c] = norm.r;
    finish.scale[c] = norm.scale;
    finish.shift[c] = norm.shift;
    finish.uniform = finish.uniform && !norm.raw;
  }
}

// Calls write(first channel, channel count, activation, normalise) for the block's channels,
// normalise(channel, sum) giving the value to activate.
template <class Writer>
void FinishBlock(const BlockFinish& finish, const Writer& write) {
  const auto plain = [](int, double v) { return v; };
  // LNormalisation::Apply over the parameters side by side.
  const auto normalise = [&finish](int c, double v) {
    return ((v - finish.mean[c]) * finish.r[c]) * finish.scale[c] + finish.shift[c];
  };
  // The activation is matched once per block and passed on as a type, so the writer's inner loop
  // is built separately for each known function and needs no indirect call.
  if (finish.uniform) {
    const auto all = [&](auto activation) {
      if (finish.normalised)
        write(0, finish.count, activation, normalise);
      else
        write(0, finish.count, activation, plain);
    };
    const LActivationFunction activation = finish.activations[0];
    if (activation == ActivationReLU6) return all(ReLU6{});
    if (activation == ActivationReLU) return all(ReLU{});
    if (activation == ActivationIdentity) return all(Identity{});
    return all(AnyActivation{activation});
  }
  // Mixed blocks go one channel at a time. A raw channel passes its sum through with neither
  // normalisation nor activation.
  for (int c = 0; c < finish.count; ++c) {
    if (!finish.normalised)
      write(c, 1, AnyActivation{finish.activations[c]}, plain);
    else if (finish.raw[c])
      write(c, 1, Identity{}, plain);
    else
      write(c, 1, AnyActivation{finish.activations[c]}, normalise);
  }
}

// The wide loops' job for a whole block of a known activation: false when they cannot take it.
template <class Activation>
bool TakeWideJob(const BlockFinish& finish, int count, Activation, LFloatFinishJob& job) {
  constexpr bool kReLU6 = std::is_same_v<Activation, ReLU6>;
  constexpr bool kReLU = std::is_same_v<Activation, ReLU>;
  // An activation known only by its pointer cannot be expressed in the job, so it stays with the
  // scalar loop.
  if constexpr (!kReLU6 && !kReLU && !std::is_same_v<Activation, Identity>) {
    return false;
  } else {
    // The wide loops handle exactly sixteen channels, so a smaller last block and the
    // single-channel calls of a mixed block are refused here. An accepted job therefore starts at
    // the block's first channel.
    if (count != kChannelBlock || CurrentFloatConvLoops() == LFloatConvLoops::kPortable)
      return false;
    job.normalised = finish.normalised;
    // The job borrows these arrays from the finish, which has to outlive it.
    job.mean = finish.mean;
    job.r = finish.r;
    job.scale = finish.scale;
    job.shift = finish.shift;
    job.activation = kReLU6 ? LFloatFinishJob::kReLU6
                            : (kReLU ? LFloatFinishJob::kReLU : LFloatFinishJob::kIdentity);
    return true;
  }
}

void RunWideJob(const LFloatFinishJob& job) {
  if (CurrentFloatConvLoops() == LFloatConvLoops::kWidest)
    FinishFloatPixels512(job);
  else
    FinishFloatPixels256(job);
}

// The finish of each block of the layer's channels, its statistics taken, blocks on all cores.
// finishes has room reserved for them.
void PrepareBlocks(LConvolutionLayer& layer, const LFloatConv& conv, const Geometry& g,
                   const float* sums, std::vector<BlockFinish>& finishes) {
  // 40 channels make three blocks, of 16, 16 and 8.
  const int blocks = (conv.outChannels + kChannelBlock - 1) / kChannelBlock;
  // The caller has reserved for the chain's widest layer, so this does not allocate. The elements
  // have to exist before the pieces start, since each piece writes into its own.
  finishes.resize(size_t(blocks));
  RunNeuralPieces(uint64_t(blocks), g.OutPixels() * kChannelBlock, kMinPieceValues,
            [&](uint64_t firstBlock, uint64_t endBlock) {
    for (uint64_t block = firstBlock; block < endBlock; ++block) {
      const int first = int(block) * kChannelBlock;
      PrepareBlock(layer, first, std::min(kChannelBlock, conv.outChannels - first), sums + first,
                   conv.outStride, g.OutPixels(), finishes[block]);
    }
  });
}

// The layer's outputs from its sums into its planes, pixels split over the cores.
void FinishToPlanes(LConvolutionLayer& layer, const LFloatConv& conv, const Geometry& g,
                    const float* sums, const std::vector<BlockFinish>& finishes) {
  const size_t pixels = g.OutPixels(), stride = size_t(conv.outStride);
  // Work is shared out in chunks of 64 pixels, the last one possibly shorter: 150 pixels make
  // three, of 64, 64 and 22. A piece writes the same pixel range in every channel's plane, so
  // pieces do not overlap.
  const uint64_t chunks = (pixels + kPixelBlock - 1) / kPixelBlock;
  RunNeuralPieces(chunks, kPixelBlock * uint64_t(conv.outChannels), kMinPieceValues,
            [&](uint64_t firstChunk, uint64_t endChunk) {
    for (size_t block = 0; block < finishes.size(); ++block) {
      const size_t first = block * kChannelBlock;
      const float* from = sums + first;
      FinishBlock(finishes[block], [&](int c0, int n, auto activation, const auto& normalise) {
        LFloatFinishJob job;
        if (TakeWideJob(finishes[block], n, activation, job)) {
          // A chunk of pixels in the wide loops, channel-last, then into the planes.
          double tile[kPixelBlock * kChannelBlock];
          job.sumStride = long(stride);
          job.outDoubles = tile;
          job.outStride = kChannelBlock;
          for (size_t i0 = firstChunk * kPixelBlock; i0 < std::min(pixels, endChunk * kPixelBlock);
               i0 += kPixelBlock) {
            const size_t i1 = std::min(pixels, i0 + kPixelBlock);
            // The wide loops write channel-last, while each neuron's output is a plane of its own.
            // The tile holds one chunk between the two, at most 64 * 16 doubles.
            job.sums = from + i0 * stride;
            job.pixels = int(i1 - i0);
            RunWideJob(job);
            for (int c = 0; c < kChannelBlock; ++c) {
              double* to = static_cast<LConvolutionNeuron*>(layer.neurons[first + size_t(c)])->output;
              for (size_t i = i0; i < i1; ++i) to[i] = tile[(i - i0) * kChannelBlock + size_t(c)];
            }
          }
          return;
        }
        for (size_t i0 = firstChunk * kPixelBlock; i0 < std::min(pixels, endChunk * kPixelBlock);
             i0 += kPixelBlock) {
          const size_t i1 = std::min(pixels, i0 + kPixelBlock);
          for (int c = c0; c < c0 + n; ++c) {
            double* to = static_cast<LConvolutionNeuron*>(layer.neurons[first + size_t(c)])->output;
            for (size_t i = i0; i < i1; ++i)
              to[i] = activation(normalise(c, double(from[i * stride + size_t(c)])));
          }
        }
      });
    }
  });
}

// The layer's outputs from its sums, rounded to single precision, into the inside of the next
// layer's input buffer, rows split over the cores. Values past the channels (a depthwise layer's
// whole vectors) read as 0.
void FinishToPixels(const LFloatConv& conv, const Geometry& g, const float* sums,
                    const std::vector<BlockFinish>& finishes, const Geometry& next,
                    float* padded) {
  const size_t stride = size_t(conv.outStride);
  // Skips the next layer's top padding rows and the left padding of the first inner row. Stepping
  // by next.InRow() from here lands on the first inner pixel of each later row.
  float* inside = padded + size_t(next.pad) * next.InRow() + size_t(next.pad) * next.values;
  RunNeuralPieces(uint64_t(g.outHeight), uint64_t(g.outWidth) * uint64_t(conv.outChannels),
            kMinPieceValues, [&](uint64_t firstRow, uint64_t endRow) {
    for (size_t block = 0; block < finishes.size(); ++block) {
      const size_t first = block * kChannelBlock;
      const BlockFinish& finish = finishes[block];
      FinishBlock(finish, [&](int c0, int n, auto activation, const auto& normalise) {
        LFloatFinishJob job;
        if (TakeWideJob(finish, n, activation, job)) {
          job.sumStride = long(stride);
          // Sums and outputs are stepped separately: a pixel is conv.outStride floats apart in the
          // sums but next.values apart in the buffer. Each block writes at its own offset within
          // the pixel.
          job.outStride = next.values;
          job.pixels = g.outWidth;
          for (size_t y = firstRow; y < endRow; ++y) {
            job.out = inside + y * next.InRow() + first;
            job.sums = sums + y * size_t(g.outWidth) * stride + first;
            RunWideJob(job);
          }
          return;
        }
        for (size_t y = firstRow; y < endRow; ++y) {
          float* to = inside + y * next.InRow() + first;
          const float* from = sums + y * size_t(g.outWidth) * stride + first;
          for (int x = 0; x < g.outWidth; ++x, to += next.values, from += stride) {
            for (int c = c0; c < c0 + n; ++c)
              to[c] = float(activation(normalise(c, double(from[c]))));
          }
        }
      });
    }
    // With 20 channels and next.values 32, the last twelve floats of each pixel are cleared. They
    // would otherwise still hold values of the previous layer, laid out differently in the same
    // buffer.
    if (next.values <= conv.outChannels) return;
    for (size_t y = firstRow; y < endRow; ++y) {
      float* row = inside + y * next.InRow();
      for (int x = 0; x < g.outWidth; ++x)
        std::fill(row + size_t(x) * next.values + conv.outChannels,
                  row + size_t(x + 1) * next.values, 0.0f);
    }
  });
}

}  // namespace

bool RunConvLayerInFloat(LConvolutionLayer& layer, const LFloatConv& conv,
                         LFloatConvScratch& scratch) {
  LConvolutionLayer* layers[1] = {&layer};
  const LFloatConv* convs[1] = {&conv};
  return RunConvChainInFloat(layers, convs, 1, scratch);
}

bool RunConvChainInFloat(LConvolutionLayer* const* layers, const LFloatConv* const* convs,
                         int count, LFloatConvScratch& scratch,
                         const LFloatEnlargedInput* enlarged) {
  // An empty chain is refused, because the code below reads the first layer.
  if (count <= 0) return false;
  std::vector<Geometry>& shapes = scratch.shapes;
  try {
    shapes.resize(size_t(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t inSize = 0, outSize = 0;
  int maxChannels = 0;
  // The whole chain is checked before anything is written, so a refusal leaves the layers' outputs
  // as they were and a caller can still run them another way.
  for (int i = 0; i < count; ++i) {
    maxChannels = std::max(maxChannels, convs[i]->outChannels);
    Geometry& g = shapes[size_t(i)];
    if (!Measure(*layers[i], *convs[i], g)) return false;
    if (i > 0) {
      const Geometry& before = shapes[size_t(i) - 1];
      // Equal sizes are not enough: the next layer has to read the very planes the previous one
      // would have written, as those planes are skipped.
      if (convs[i]->inChannels != convs[i - 1]->outChannels || g.height != before.outHeight ||
          g.width != before.outWidth ||
          FirstNeuron(*layers[i])->channelInput != layers[i - 1]->output)
        return false;
    }
    // The largest input and the largest output may belong to different layers. One buffer of each
    // kind serves the whole chain.
    inSize = std::max(inSize, g.InSize());
    outSize = std::max(outSize, g.OutPixels() * size_t(convs[i]->outStride));
  }
  if (enlarged != nullptr) {
    // Parts that hold the layer's input channels exactly, none of them larger than its input.
    if (enlarged->partCount < 1 || enlarged->partCount > LFloatEnlargedInput::kMostParts)
      return false;
    uint64_t channels = 0;
    for (int p = 0; p < enlarged->partCount; ++p) {
      const LFloatEnlargedPart& part = enlarged->parts[p];
      if (part.planes == nullptr || part.height == 0 || part.width == 0 ||
          part.height > uint64_t(shapes[0].height) || part.width > uint64_t(shapes[0].width))
        return false;
      channels += part.channels;
    }
    // FillFromPlanes looks up a part for each input channel, so a smaller total would leave it
    // reading past its lists.
    if (channels != uint64_t(convs[0]->inChannels)) return false;
  }
  if (!Grow(scratch.input, scratch.inputSize, inSize) ||
      !Grow(scratch.output, scratch.outputSize, outSize))
    return false;
  std::vector<BlockFinish>& finishes = scratch.finishes;
  try {
    // Reserved here because this is the last place where running out of memory can still be
    // reported; PrepareBlocks then only resizes within it.
    finishes.reserve(size_t(maxChannels + kChannelBlock - 1) / kChannelBlock);
  } catch (const std::bad_alloc&) {
    return false;
  }
  float* padded = scratch.input.get();
  float* sums = scratch.output.get();
  ZeroBorders(shapes[0], padded);
  if (!FillFromPlanes(shapes[0], FirstNeuron(*layers[0])->channelInput, convs[0]->inChannels,
                      padded, enlarged))
    return false;
  for (int i = 0; i < count; ++i) {
    const Geometry& g = shapes[size_t(i)];
    // From this loop on nothing returns false, so a caller that falls back on a failure does not
    // meet layers whose statistics were already taken.
    RunSums(*convs[i], g, padded, sums);
    PrepareBlocks(*layers[i], *convs[i], g, sums, finishes);
    if (i + 1 == count) {
      FinishToPlanes(*layers[i], *convs[i], g, sums, finishes);
    } else {
      // The sums now hold all that is needed of this layer, so its input can be overwritten with
      // the next layer's padding and pixels. The finish must not start before RunSums has ended.
      ZeroBorders(shapes[size_t(i) + 1], padded);
      FinishToPixels(*convs[i], g, sums, finishes, shapes[size_t(i) + 1], padded);
    }
  }
  return true;
}

bool LFloatConvLayers::Take(const LConvolutionLayer& layer) {
  LFloatConv conv;
  if (!TakeFloatConvSums(layer, conv)) return false;
  // Forms shared with another network stay as they are: this one takes its own from here on.
  if (convs_ == nullptr || convs_.use_count() > 1)
    convs_ = std::make_shared<std::vector<LFloatConv>>(convs_ ? *convs_ : std::vector<LFloatConv>());
  convs_->push_back(std::move(conv));
  layers_.push_back(&layer);
  return true;
}

bool LFloatConvLayers::Share(const LFloatConvLayers& source,
                             const std::vector<const LConvolutionLayer*>& layers,
                             const std::vector<const LConvolutionLayer*>& sourceLayers) {
  if (layers.size() != sourceLayers.size()) return false;
  // Collected aside and moved in at the end, so a refusal halfway leaves this object's own layers
  // and forms unchanged.
  std::vector<const LConvolutionLayer*> mapped;
  mapped.reserve(source.layers_.size());
  for (size_t i = 0; i < source.layers_.size(); ++i) {
    const auto at = std::find(sourceLayers.begin(), sourceLayers.end(), source.layers_[i]);
    if (at == sourceLayers.end()) return false;
    const LConvolutionLayer* layer = layers[size_t(at - sourceLayers.begin())];
    Geometry g;
    // Measure compares shapes and not weights: a layer mapped here runs with the weights held in
    // the source's form, but with its own bounds, activations and normalisation.
    if (layer == nullptr || !Measure(*layer, (*source.convs_)[i], g)) return false;
    mapped.push_back(layer);
  }
  layers_ = std::move(mapped);
  convs_ = source.convs_;
  return true;
}

void LFloatConvLayers::ReserveForLargestLayer() {
  if (!convs_) return;
  size_t inSize = 0, outSize = 0;
  for (size_t i = 0; i < layers_.size(); ++i) {
    Geometry g;
    const LFloatConv& conv = (*convs_)[i];
    // A layer that cannot be measured is left out of the sizes, since its run would be refused as
    // well.
    if (!Measure(*layers_[i], conv, g)) continue;
    inSize = std::max(inSize, g.InSize());
    outSize = std::max(outSize, g.OutPixels() * size_t(conv.outStride));
  }
  // The results are dropped on purpose: after a refusal the capacity is 0, and the next run asks
  // again.
  Grow(scratch_.input, scratch_.inputSize, inSize);
  Grow(scratch_.output, scratch_.outputSize, outSize);
}

// Layers are matched by address, so they have to stay where they were when taken. The pointer
// returned goes into the shared vector and does not outlast a later Take.
const LFloatConv* LFloatConvLayers::Find(const LConvolutionLayer& layer) const {
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (layers_[i] == &layer) return &(*convs_)[i];
  }
  return nullptr;
}

void LFloatConvLayers::Run(LConvolutionLayer& layer) {
  const LFloatConv* conv = Find(layer);
  // A refused single-precision run has not touched the layer, so the layer's own run can follow
  // directly.
  if (conv == nullptr || !RunConvLayerInFloat(layer, *conv, scratch_)) layer.Run();
}

bool LFloatConvLayers::RunEnlarged(LConvolutionLayer& layer, const LFloatEnlargedInput& input) {
  const LFloatConv* conv = Find(layer);
  LConvolutionLayer* layers[1] = {&layer};
  // There is no fallback here: the layer's own run would read its input planes, which this caller
  // has not filled.
  return conv != nullptr && RunConvChainInFloat(layers, &conv, 1, scratch_, &input);
}

void LFloatConvLayers::RunChain(LConvolutionLayer* const* layers, int count) {
  // Longer chains skip the lookup, leave `all` false and run one by one.
  constexpr int kLongest = 8;
  const LFloatConv* convs[kLongest] = {};
  bool all = count <= kLongest;
  for (int i = 0; all && i < count; ++i) all = (convs[i] = Find(*layers[i])) != nullptr;
  if (all && RunConvChainInFloat(layers, convs, count, scratch_)) return;
  // Each layer may still run in single precision on its own here. On this path the layers in
  // between do write their output planes.
  for (int i = 0; i < count; ++i) Run(*layers[i]);
}
