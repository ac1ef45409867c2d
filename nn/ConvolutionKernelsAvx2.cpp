// The convolution loops with 256-bit registers. No FMA: each product is rounded before it is
// added, as in the baseline loops.
#include "nn/ConvolutionKernelLoops.h"

__attribute__((target("avx2"))) void RunConvolutionRowsAvx2(const LConvKernelJob& job,
                                                            uint64_t firstRow, uint64_t endRow) {
  RowsOfBlock(job, firstRow, endRow);
}
