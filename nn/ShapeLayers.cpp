/*
 * Shape-changing layers that move values rather than weigh them: nearest-neighbour enlargement,
 * channel concatenation and pixel shuffle. Each layer constructor checks the shapes, allocates the
 * output and only then adds a node holding the pointers and sizes; the node's Run later fills the
 * output from them. A failed check returns before a node exists. The two free resize functions
 * share one walk over the output, which finds the source row and columns and leaves the writing of
 * a row to a callback. Large enlargements and concatenations are split over the cores in disjoint
 * ranges.
 */
#include "nn/ShapeLayers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/system/LActivations.h"
#include "nn/NeuralTasks.h"

namespace {

// ResizeNearest's walk: out(c, j, x0 + n) = value(row of input, column) for each output value,
// the rows and columns found by its rule. An output row reading the same input row as the one
// above is a copy of it when `copyRows`.
template <class Write>
void WalkNearest(const double* input, uint64_t channels, uint64_t h, uint64_t w, double* output,
                 uint64_t outH, uint64_t outW, bool copyRows, const Write& write) {
  // With h and w at least 1, the size test also makes outH and outW at least 1, so the divisions
  // of work below deal with real planes.
  if (input == nullptr || output == nullptr || h == 0 || w == 0 || outH < h || outW < w) return;
  // Example: h = 2 and outH = 4 give sy = 1/3, so output rows 0 to 3 compute 0.5, 0.83, 1.17 and
  // 1.5 and read input rows 0, 0, 1, 1.
  const float sy = outH >= 2 ? float(h - 1) / float(outH - 1) : 0.0f;
  const float sx = outW >= 2 ? float(w - 1) / float(outW - 1) : 0.0f;
  // The columns read, found once for a stretch of output columns and used on every row. Channels
  // are independent and split over the cores.
  constexpr uint64_t kStretch = 512;
  // The work of a channel is its output plane. Three channels of 256 x 256 make 196608 / 32768 = 6
  // pieces, clamped to 3, one a channel; three of 100 x 100 stay in one piece on the caller.
  RunNeuralPieces(channels, outH * outW, kMinNeuralPieceValues, [&](uint64_t c0, uint64_t c1) {
    uint64_t columns[kStretch];
    // 1200 output columns are walked as stretches of 512, 512 and 176, so the column table keeps a
    // fixed size on each task's stack whatever the width.
    for (uint64_t x0 = 0; x0 < outW; x0 += kStretch) {
      const uint64_t n = std::min(kStretch, outW - x0);
      // The bound only matters where single precision can no longer tell sizes apart.
      for (uint64_t x = 0; x < n; ++x)
        columns[x] = std::min(uint64_t(float(x0 + x) * sx + 0.5f), w - 1);
      for (uint64_t c = c0; c < c1; ++c) {
        // Matches no row, so the first row of each channel and stretch is computed. Without the
        // reset it could copy from the channel before, or from in front of the output.
        uint64_t previous = UINT64_MAX;
        for (uint64_t j = 0; j < outH; ++j) {
          const uint64_t ry = std::min(uint64_t(float(j) * sy + 0.5f), h - 1);
          // Index of the stretch's first value in the whole output; the callback gets it too, to
          // find the same place in a second array of that size.
          const uint64_t at = (c * outH + j) * outW + x0;
          double* out = output + at;
          if (copyRows && ry == previous) {
            // Rows go downwards, so the same stretch of the row above is already complete, and
            // both rows belong to this task's channel.
            memcpy(out, out - outW, n * sizeof(double));
            continue;
          }
          previous = ry;
          write(input + (c * h + ry) * w, columns, n, at, out);
        }
      }
    }
  });
}

}  // namespace

void ResizeNearest(const double* input, uint64_t channels, uint64_t h, uint64_t w, double* output,
                   uint64_t outH, uint64_t outW) {
  WalkNearest(input, channels, h, w, output, outH, outW, true,
              [](const double* row, const uint64_t* columns, uint64_t n, uint64_t, double* out) {
                for (uint64_t x = 0; x < n; ++x) out[x] = row[columns[x]];
              });
}

void AddResizedNearest(const double* input, uint64_t channels, uint64_t h, uint64_t w,
                       const double* addend, double* output, uint64_t outH, uint64_t outW) {
  if (addend == nullptr) return;
  // No row copies here: two output rows may read one input row, but their addends differ. Each
  // addend value is read just before its own output is written, which is what lets output be
  // addend itself.
  WalkNearest(input, channels, h, w, output, outH, outW, false,
              [addend](const double* row, const uint64_t* columns, uint64_t n, uint64_t at,
                       double* out) {
                const double* add = addend + at;
                for (uint64_t x = 0; x < n; ++x) out[x] = add[x] + row[columns[x]];
              });
}

// ---- Resize ------------------------------------------------------------------------------------

void LUpsampleNode::Run() {
  ResizeNearest(input, channels, height, width, output, outHeight, outWidth);
}

LUpsampleLayer::LUpsampleLayer(LNeuralLayer* previous, uint64_t channels, uint64_t h, uint64_t w,
                               uint64_t outH, uint64_t outW)
    : LNeuralSingleInputLayer(previous) {
  Build(channels, h, w, outH, outW);
}

LUpsampleLayer::LUpsampleLayer(const double* input, uint64_t inputCount, uint64_t channels,
                               uint64_t h, uint64_t w, uint64_t outH, uint64_t outW)
    : LNeuralSingleInputLayer(input, inputCount) {
  Build(channels, h, w, outH, outW);
}

void LUpsampleLayer::Build(uint64_t channels, uint64_t h, uint64_t w, uint64_t outH,
                           uint64_t outW) {
  // The output is allocated before the sizes are compared, so that a refused reduction still
  // leaves a zeroed output of the requested size.
  if (!HasInput(NeuralProduct(channels, h, w)) ||
      !AllocateOutput(NeuralProduct(channels, outH, outW), 1))
    return;
  if (outH < h || outW < w) {
    // Not built: nothing will write the output, which reads as zeros.
    std::fill(output, output + outputCount, 0.0);
    return;
  }
  auto* node = new LUpsampleNode;
  node->input = input;
  node->inputCount = inputCount;
  node->output = output;
  node->channels = channels;
  node->height = h;
  node->width = w;
  node->outHeight = outH;
  node->outWidth = outW;
  AddNode(node);
}

// ---- Concatenation -----------------------------------------------------------------------------

void LConcatNode::Run() {
  double* out = output;
  for (uint64_t i = 0; i < inputNumber; ++i) {
    const double* in = inputs[i];
    if (inputCounts[i] != 0) {
      // Inputs of fewer than 65536 values make a single piece and are copied on the caller. The
      // lambda holds out by reference; that works because the call returns only when its pieces
      // are done, before out moves on.
      RunNeuralPieces(inputCounts[i], 1, kMinNeuralPieceValues, [&](uint64_t first, uint64_t end) {
        memcpy(out + first, in + first, (end - first) * sizeof(double));
      });
    }
    out += inputCounts[i];
  }
}

LConcatLayer::LConcatLayer(LNeuralLayer* const* layers, const LTensorShape* shapes, uint64_t count)
    : LNeuralMultiInputLayer(layers, count) {
  if (inputNumber == 0 || shapes == nullptr) return;
  uint64_t total = 0;
  for (uint64_t i = 0; i < inputNumber; ++i) {
    const LTensorShape& shape = shapes[i];
    // Heights and widths are compared with input 0, whose planes set the layout. The total is
    // summed with an overflow check, since a wrapped sum would allocate less than Run copies.
    if (inputs[i] == nullptr || shape.height != shapes[0].height ||
        shape.width != shapes[0].width ||
        inputCounts[i] != NeuralProduct(shape.channels, shape.height, shape.width) ||
        __builtin_add_overflow(total, inputCounts[i], &total))
      return;
  }
  if (!AllocateOutput(total, 1)) return;
  auto* node = new LConcatNode;
  node->inputs = inputs;
  node->inputCounts = inputCounts;
  node->inputNumber = inputNumber;
  node->output = output;
  AddNode(node);
}

// ---- Pixel shuffle -----------------------------------------------------------------------------

void LPixelShuffleNode::Run() {
  const uint64_t r = factor;
  if (r == 0 || channels == 0) return;
  const uint64_t cell = r * r;
  for (uint64_t i = 0; i < channels; ++i) {
    // Example with r = 2: input channel 6 has o = 1 and m = 2, so dy = 1 and dx = 0; it fills the
    // lower left value of every 2 x 2 cell of output channel 1.
    const uint64_t o = i / cell, m = i % cell, dy = m / r, dx = m % r;
    for (uint64_t y = 0; y < height; ++y) {
      const double* in = input + (i * height + y) * width;
      // Start of output row r * y + dy in channel o, whose plane is r * height rows of r * width
      // values, moved right by dx. The loop below steps by r, leaving the gaps to the other
      // channels of the same group.
      double* out = output + (o * r * height + r * y + dy) * r * width + dx;
      for (uint64_t x = 0; x < width; ++x) out[r * x] = ActivationIdentity(nullptr, in[x]);
    }
  }
}

LPixelShuffleLayer::LPixelShuffleLayer(LNeuralLayer* previous, uint64_t channels, uint64_t height,
                                       uint64_t width, uint64_t factor)
    : LNeuralSingleInputLayer(previous) {
  Build(channels, height, width, factor);
}

LPixelShuffleLayer::LPixelShuffleLayer(const double* input, uint64_t inputCount, uint64_t channels,
                                       uint64_t height, uint64_t width, uint64_t factor)
    : LNeuralSingleInputLayer(input, inputCount) {
  Build(channels, height, width, factor);
}

void LPixelShuffleLayer::Build(uint64_t channels, uint64_t height, uint64_t width,
                               uint64_t factor) {
  // Shuffling only rearranges, so the output count equals the input count. The tests run left to
  // right: factor is known to be nonzero and to have a square that fits 64 bits before that square
  // is used as a divisor.
  const uint64_t count = NeuralProduct(channels, height, width);
  // A channel count that r^2 does not divide would send the last channels past the output.
  if (factor == 0 || factor > UINT32_MAX || channels % (factor * factor) != 0 || !HasInput(count) ||
      !AllocateOutput(count, 1))
    return;
  auto* node = new LPixelShuffleNode;
  node->input = input;
  node->inputCount = inputCount;
  node->output = output;
  node->factor = factor;
  node->channels = channels;
  node->height = height;
  node->width = width;
  AddNode(node);
}
