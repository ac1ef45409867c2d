/*
 * Replaces every block of pixels by its mean colour, working from a read-only source into a
 * separate buffer of the same size and format. The entry point creates that buffer, has it filled
 * and then moves it into the image. Filling picks a template by pixel format, cuts the height into
 * bands that start on block boundaries and runs them in parallel. Bands share the job description
 * and write separate rows, so they need no locking.
 */
#include "effects/PixelateKernels.h"

#include <algorithm>
#include <cstdint>

#include "base/threads/LParallelBands.h"
#include "effects/EffectKernelFrame.h"
#include "image/conversions/PixelChannels.h"

namespace {

// Shared by the bands of one run through a const reference, so it must outlive the parallel run.
// It owns neither buffer, and block is at least 1 because PixelateInto clamps it; a block of 0
// would keep the loops from advancing.
struct PixelateJob {
  LImageBuffer* destination;
  const LImageBuffer* source;
  int block;
};

// One band of block rows; bands start on block boundaries, so no block is split between them.
template <int F>
void PixelateBand(const PixelateJob& job, int firstRow, int endRow) {
  constexpr int kBytes = pixelchannels::BytesPerPixel(F);
  const int width = job.source->GetWidth();
  const int height = job.source->GetHeight();
  // Each buffer is walked with its own stride, as equal sizes do not promise equal row padding.
  const uint64_t srcStride = job.source->GetStride();
  const uint64_t dstStride = job.destination->GetStride();
  const uint8_t* src = job.source->GetPixels();
  uint8_t* dst = job.destination->GetWritablePixels();
  const int b = job.block;
  for (int y = firstRow; y < endRow; y += b) {
    // The last block is cut to what is left: with height 10 and block 4, m is 4, 4 and then 2.
    const int m = std::min(b, height - y);
    for (int x = 0; x < width; x += b) {
      const int n = std::min(b, width - x);
      // Sums stay exact for any block an image can hold.
      uint64_t r = 0, g = 0, bl = 0, a = 0;
      for (int j = 0; j < m; ++j) {
        const uint8_t* p = src + uint64_t(y + j) * srcStride + uint64_t(x) * kBytes;
        for (int i = 0; i < n; ++i, p += kBytes) {
          const pixelchannels::Channels c = pixelchannels::ReadPixel<F>(p);
          r += c.r, g += c.g, bl += c.b, a += c.a;
        }
      }
      // Counts the pixels really summed, so cut edge blocks are not darkened. It cannot be 0, as x
      // and y lie inside the image here. Six pixels with a red sum of 1000 give 166, the fraction
      // being dropped.
      const uint64_t count = uint64_t(n) * uint64_t(m);
      const uint32_t ar = uint32_t(r / count), ag = uint32_t(g / count);
      const uint32_t ab = uint32_t(bl / count), aa = uint32_t(a / count);
      for (int j = 0; j < m; ++j) {
        const uint64_t rowOffset = uint64_t(x) * kBytes;
        uint8_t* q = dst + uint64_t(y + j) * dstStride + rowOffset;
        const uint8_t* s = src + uint64_t(y + j) * srcStride + rowOffset;
        for (int i = 0; i < n; ++i, q += kBytes, s += kBytes) {
          // The destination is fresh memory: format 4's spare bit comes from the source.
          if constexpr (F == 4) pixelchannels::Store16(q, pixelchannels::Load16(s) & 0x8000);
          pixelchannels::WritePixel<F>(q, ar, ag, ab, aa);
        }
      }
    }
  }
}

template <int F>
void PixelateFormat(const PixelateJob& job) {
  const int height = job.source->GetHeight();
  const uint64_t rowBytes = uint64_t(job.source->GetWidth()) * pixelchannels::BytesPerPixel(F);
  // Bands must hold whole blocks; a block taller than the image leaves one band.
  const int align = std::min(job.block, height);
  // The minimum is raised to at least one block. With block 50 and height 30, align is 30 and the
  // single band covers rows 0 to 30.
  const int minRows = std::max(LParallelBands::MinRowsForBytes(rowBytes), align);
  LParallelBands::Run(height, minRows, align,
                      [&job](int first, int end) { PixelateBand<F>(job, first, end); });
}

}  // namespace

void PixelateInto(LImageBuffer& destination, const LImageBuffer& source, int blockSize) {
  if (!destination.IsValid() || !source.IsValid()) return;
  const int format = source.GetPixelFormat();
  if (!IsKernelPixelFormat(format) || destination.GetPixelFormat() != format ||
      destination.GetWidth() != source.GetWidth() ||
      destination.GetHeight() != source.GetHeight()) {
    return;
  }
  const PixelateJob job{&destination, &source, std::max(1, blockSize)};
  // Turns the runtime format into a template argument, so the pixel loops need not test it for
  // each pixel.
  switch (format) {
    case 0:
      PixelateFormat<0>(job);
      break;
    case 1:
      PixelateFormat<1>(job);
      break;
    case 2:
      PixelateFormat<2>(job);
      break;
    case 3:
      PixelateFormat<3>(job);
      break;
    case 4:
      PixelateFormat<4>(job);
      break;
    case 5:
      PixelateFormat<5>(job);
      break;
    case 6:
      PixelateFormat<6>(job);
      break;
    default:
      break;
  }
}

int ApplyPixelate(const QVEffectsPixelateProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image) {
  // A block size of 1 or less skips the work but still reaches the validity test at the end.
  if (settings.blockSize > 1) {
    if (progress.IsCancelled()) return EffectCancelled;
    LImageBuffer blocks;
    blocks.Create(image.GetWidth(), image.GetHeight(), image.GetPixelFormat());
    if (progress.IsCancelled()) return EffectCancelled;
    // A buffer that could not be made must never replace the picture.
    if (image.IsValid() && !blocks.IsValid()) {
      progress.ShowMessage("Out of memory");
      return EffectFailed;
    }
    PixelateInto(blocks, image, settings.blockSize);
    if (progress.IsCancelled()) return EffectCancelled;
    if (blocks.IsValid()) image.MoveFrom(blocks);
  }
  if (progress.IsCancelled()) return EffectCancelled;
  if (image.IsValid()) return EffectDone;
  progress.ShowMessage("Out of memory");
  return EffectFailed;
}
