/*
 * Checks a convolution job and chooses on each call between the AVX2 loops and the baseline ones
 * built here.
 */
#include "nn/ConvolutionKernels.h"

#include <atomic>

#include "nn/ConvolutionKernelLoops.h"

void RunConvolutionRowsPortable(const LConvKernelJob& job, uint64_t firstRow, uint64_t endRow) {
  RowsOfBlock(job, firstRow, endRow);
}

namespace {

const bool g_hasAvx2 = __builtin_cpu_supports("avx2");
std::atomic<bool> g_forcePortable{false};

}  // namespace

void RunConvolutionRows(const LConvKernelJob& job, uint64_t firstRow, uint64_t endRow) {
  // A zero stride or dilation would become a division by zero in ValidTaps.
  if (job.kernel == 0 || job.stride == 0 || job.dilation == 0 || job.count < 1 ||
      job.count > LConvKernelJob::kMaxNeurons)
    return;
  endRow = std::min(endRow, job.outHeight);
  if (firstRow >= endRow) return;
  // Relaxed order is enough, since both builds give the same bits.
  if (g_hasAvx2 && !g_forcePortable.load(std::memory_order_relaxed))
    RunConvolutionRowsAvx2(job, firstRow, endRow);
  else
    RunConvolutionRowsPortable(job, firstRow, endRow);
}

void ForcePortableConvolution(bool portable) {
  g_forcePortable.store(portable, std::memory_order_relaxed);
}
