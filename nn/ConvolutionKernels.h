// The convolution loops. Every output value is the sum, from 0, of the products
// w(c, ky, kx) * in(c, y, x) taken channel by channel, kernel row by row and column by column,
// leaving out the taps that fall outside the input, and then the bias. The loops keep that order
// for every output value (vectorising across output columns, never across the sum), so any
// split of the work gives the same bits.
#pragma once

#include <cstdint>

#include "base/system/LActivations.h"

struct LConvKernelJob {
  static constexpr int kMaxNeurons = 4;

  const double* input = nullptr;  // the first channel the neurons read
  uint64_t channels = 0;          // channels summed over, each height x width
  uint64_t height = 0, width = 0;
  uint64_t kernel = 0, stride = 1, padding = 0, dilation = 1;
  uint64_t outHeight = 0, outWidth = 0;
  int count = 0;  // neurons of the block, 1 to kMaxNeurons, all reading the same channels
  const double* weights[kMaxNeurons] = {};  // [channel][kernel row][kernel column]
  double bias[kMaxNeurons] = {};
  double* output[kMaxNeurons] = {};  // each neuron's output plane
  // Applied to each value after the bias; null leaves the values for a normalisation.
  LActivationFunction activation = nullptr;
};

// Computes the output rows [firstRow, endRow) of every neuron of the block.
void RunConvolutionRows(const LConvKernelJob& job, uint64_t firstRow, uint64_t endRow);

// The loops are built twice, for 256-bit registers and for the x86-64 baseline; the wider ones
// run where the processor has them. Forcing the baseline lets tests and benchmarks reach it.
void ForcePortableConvolution(bool portable);
