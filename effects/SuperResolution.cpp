#include "effects/SuperResolution.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/files/LFileSystem.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LComponentStore.h"
#include "effects/EffectKernelFrame.h"
#include "effects/ResizeStep.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/geometry/ImageResize.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "nn/FloatConvChain.h"
#include "nn/NetworkMemory.h"

namespace {

constexpr int32_t kStatusConverted = 10;
constexpr int32_t kStatusFailed = 9;
constexpr int32_t kStatusCancelled = 14;

constexpr int kScale = 3;
// Each tile keeps the prediction of up to kMaxKept x kMaxKept source pixels and reads the
// network's context more on every side (the pixels it sees each way), so what a tile keeps never
// depends on the tile's edges, and the tiles join without seams. Outside the image the edge pixels
// repeat. Every layer computes the margin the layers after it read, so a larger tile recomputes
// less of its neighbours' work: a chain of context 9 computes about 9 % more than a tile of 160
// keeps, 15 % at 96, a third more in a strip of 24 that a fixed size leaves at an edge. Beyond
// that the planes (4 MB each at 160) outgrow the caches and a tile gains little more.
constexpr int kMaxKept = 160;
constexpr int kMinKept = 32;
// With several threads, at least this many tiles a thread, so that none waits long for the last.
constexpr int kTilesPerThread = 2;

// Tiles of (near) equal size: a picture is cut into the fewest tiles of at most kMaxKept, or into
// more for the threads, never into strips much narrower than the rest.
struct TileGrid {
  int columns = 1, rows = 1;
  int keptWidth = 0, keptHeight = 0;

  int Count() const { return columns * rows; }
};

int PartOf(int size, int parts) { return (size + parts - 1) / parts; }

TileGrid ChooseTiles(int width, int height, int threads) {
  TileGrid grid;
  grid.columns = PartOf(width, kMaxKept);
  grid.rows = PartOf(height, kMaxKept);
  const int64_t wanted = threads > 1 ? int64_t(threads) * kTilesPerThread : 1;
  while (int64_t(grid.columns) * grid.rows < wanted) {
    // Split the side whose tiles are longer, as long as they stay kMinKept or more.
    const int kw = PartOf(width, grid.columns), kh = PartOf(height, grid.rows);
    if (kw >= kh && kw >= 2 * kMinKept)
      ++grid.columns;
    else if (kh >= 2 * kMinKept)
      ++grid.rows;
    else if (kw >= 2 * kMinKept)
      ++grid.columns;
    else
      break;
  }
  grid.keptWidth = PartOf(width, grid.columns);
  grid.keptHeight = PartOf(height, grid.rows);
  // Rounding the tiles up may leave the last column or row nothing to keep.
  grid.columns = PartOf(width, grid.keptWidth);
  grid.rows = PartOf(height, grid.keptHeight);
  return grid;
}

int Fail(QVResizeStepRecord& record, int32_t status, int result) {
  record.status = status;
  return result;
}

bool HasAlphaFormat(int format) {
  return format == PixelFormatBGRA32 || format == PixelFormatRGBA32 ||
         format == PixelFormatARGB1555;
}

// Takes the alpha of every pixel of source into image (formats with an alpha of their own).
void TakeAlpha(LImageBuffer& image, const LImageBuffer& source) {
  if (!HasAlphaFormat(image.GetPixelFormat())) return;
  ImagePlanes out, in;
  if (!GetImagePlanes(image, out) || !GetImagePlanes(source, in) ||
      !IsKernelPixelFormat(in.format))
    return;
  const int width = std::min(out.width, in.width), height = std::min(out.height, in.height);
  const int os = GetPixelFormatStep(out.format), is = GetPixelFormatStep(in.format);
  constexpr int kChunk = 512;
  uint32_t a[kChunk], b[kChunk];
  for (int y = 0; y < height; ++y) {
    for (int at = 0; at < width; at += kChunk) {
      const int n = std::min(kChunk, width - at);
      uint8_t* row = out.Row(0, y) + int64_t(at) * os;
      UnpackColourWords(out.format, row, a, n);
      UnpackColourWords(in.format, in.Row(0, y) + int64_t(at) * is, b, n);
      for (int i = 0; i < n; ++i) a[i] = (a[i] & 0x00FFFFFFu) | (b[i] & 0xFF000000u);
      PackColourWords(out.format, a, row, n);
    }
  }
}

// 0 done, 1 cancelled, 2 failed (no such file, a damaged one, or a chain that does not take
// one channel of luma to the kScale x kScale values of each source pixel).
int LoadChain(LProgressHandler& progress, const char* path, LConvChain& chain) {
  if (const int r = LoadConvChain(progress, path, 1, chain)) return r;
  return chain.OutChannels() == kScale * kScale ? 0 : 2;
}

// One thread's buffers: the tile's source luma, two planes the layers write in turn, and the
// input skip's plane. They are one allocation: the allocator then keeps serving it from memory it
// has touched on later runs, where buffers of several sizes would be returned to the system and
// fault in again on every run (which costs more than a smaller network saves, on all cores).
struct TileWorkspace {
  std::unique_ptr<float[]> block;
  float *input = nullptr, *planes[2] = {}, *skip = nullptr;

  bool Reserve(const LConvChain& chain, const TileGrid& grid) {
    if (block) return true;
    const int tileWidth = grid.keptWidth + 2 * chain.context;
    const int tileHeight = grid.keptHeight + 2 * chain.context;
    // Each buffer starts on a cache line.
    const auto line = [](size_t values) { return (values + 15) / 16 * 16; };
    const size_t in = line(size_t(tileWidth) * size_t(tileHeight));
    const size_t plane = line(ConvChainPlaneValues(chain, tileHeight, tileWidth));
    const size_t skipValues = line(ConvChainSkipValues(chain, tileHeight, tileWidth));
    block.reset(new (std::nothrow) float[in + 2 * plane + skipValues + 16]);
    if (!block) return false;
    input = block.get() + (16 - reinterpret_cast<uintptr_t>(block.get()) / sizeof(float) % 16) % 16;
    planes[0] = input + in;
    planes[1] = planes[0] + plane;
    skip = planes[1] + plane;
    return true;
  }
};

// The luma of the source pixels [x0, x0 + kw) x [y0, y0 + kh), tripled into big.
void RunTile(const LConvChain& chain, TileWorkspace& work, const ImagePlanes& small,
             const ImagePlanes& big, int x0, int y0, int kw, int kh) {
  const int context = chain.context;
  const int width = kw + 2 * context, height = kh + 2 * context;
  for (int i = 0; i < height; ++i) {
    const uint8_t* row = small.Row(0, std::clamp(y0 - context + i, 0, small.height - 1));
    float* in = work.input + int64_t(i) * width;
    for (int j = 0; j < width; ++j)
      in[j] = float(row[std::clamp(x0 - context + j, 0, small.width - 1)]) / 255.0f;
  }
  const float* from = RunConvChain(chain, work.input, height, width, y0 - context,
                                   x0 - context, work.planes, work.skip);
  // Output channel 3 * dy + dx of a source pixel is the enlarged pixel (3x + dx, 3y + dy).
  const int stride = chain.OutStride();
  for (int i = 0; i < kh; ++i) {
    for (int dy = 0; dy < kScale; ++dy) {
      uint8_t* row = big.Row(0, kScale * (y0 + i) + dy) + kScale * x0;
      const float* values = from + int64_t(i) * kw * stride + kScale * dy;
      for (int j = 0; j < kw; ++j) {
        for (int dx = 0; dx < kScale; ++dx) {
          const float v = values[int64_t(j) * stride + dx] * 255.0f + 0.5f;
          row[kScale * j + dx] = uint8_t(std::clamp(v, 0.0f, 255.0f));
        }
      }
    }
  }
}

}  // namespace

int RunSuperResolution(QVResizeStepRecord& record, LProgressHandler& progress, LImageBuffer& image,
                       int targetWidth, int targetHeight) {
  std::string path;
  // The program ships the network; a copy in the shared folder comes first.
  EnsureSharedFolderFile(kSuperResolutionNetworkFile, path);
  return RunSuperResolutionWithNetwork(record, progress, image, targetWidth, targetHeight,
                                       path.c_str());
}

int RunSuperResolutionWithNetwork(QVResizeStepRecord& record, LProgressHandler& progress,
                                  LImageBuffer& image, int targetWidth, int targetHeight,
                                  const char* networkPath) {
  const int w = image.GetWidth(), h = image.GetHeight();
  if (EstimateSuperResolutionMemory(targetWidth, targetHeight) > (GetAvailableMemory() >> 1))
    return Fail(record, kSuperResolutionMemoryShort, EffectFailed);
  if (w <= 0 || h <= 0 || int64_t(w) * kScale > INT32_MAX / 2 || int64_t(h) * kScale > INT32_MAX / 2)
    return Fail(record, kStatusFailed, EffectFailed);
  const int W3 = w * kScale, H3 = h * kScale;
  LImageBuffer tripled;
  if (const int r = ResizeImageWithProgress(&progress, image, tripled, W3, H3, false, 1))
    return Fail(record, r == 2 ? kStatusFailed : kStatusCancelled, r);

  LImageBuffer big, small;
  if (!big.Create(W3, H3, PixelFormatYUV420Video) || !small.Create(w, h, PixelFormatYUV420Video) ||
      !big.ConvertFrom(tripled) || !small.ConvertFrom(image))
    return Fail(record, kStatusFailed, EffectFailed);

  if (!networkPath || !networkPath[0] || !FileExists(networkPath))
    return Fail(record, kStatusCancelled, EffectFailed);
  LConvChain chain;
  if (const int r = LoadChain(progress, networkPath, chain))
    return Fail(record, r == 2 ? kStatusFailed : kStatusCancelled, r);

  ImagePlanes smallPlanes, bigPlanes;
  if (!GetImagePlanes(small, smallPlanes) || !GetImagePlanes(big, bigPlanes))
    return Fail(record, kStatusFailed, EffectFailed);
  const TileGrid grid = ChooseTiles(w, h, std::max(1, LParallelBands::GetThreadCount()));
  const int tileCount = grid.Count();
  const float total = float(tileCount);

  // Tiles keep disjoint parts of the picture, so they run in parallel in any order: one band per
  // thread, each with a workspace of its own, takes the next tile left until none is (no thread
  // waits for the others between groups of tiles). Only the calling thread reports progress and
  // asks about cancelling; the others see stop.
  std::atomic<int> next{0}, finished{0};
  std::atomic<bool> stop{false}, refused{false}, cancelled{false};
  const std::thread::id caller = std::this_thread::get_id();
  const int threads = std::max(1, std::min(LParallelBands::GetThreadCount(), tileCount));
  LParallelBands::Run(threads, 1, 1, [&](int, int) {
    const bool reports = std::this_thread::get_id() == caller;
    TileWorkspace work;
    if (!work.Reserve(chain, grid)) {
      refused = stop = true;
      return;
    }
    while (!stop) {
      if (reports && progress.IsCancelled()) {
        cancelled = stop = true;
        return;
      }
      const int index = next++;
      if (index >= tileCount) return;
      const int x0 = grid.keptWidth * (index / grid.rows);
      const int y0 = grid.keptHeight * (index % grid.rows);
      RunTile(chain, work, smallPlanes, bigPlanes, x0, y0, std::min(grid.keptWidth, w - x0),
              std::min(grid.keptHeight, h - y0));
      const int done = ++finished;
      if (reports) progress.SetProgress(float(done) / total);
    }
  });
  if (cancelled || progress.IsCancelled()) return Fail(record, kStatusCancelled, EffectCancelled);
  if (refused || finished != tileCount) return Fail(record, kStatusFailed, EffectFailed);

  // The enlargement's chroma is in big now: its memory takes the result (fresh memory would be
  // faulted in and cleared page by page, a tenth of the whole run on one thread).
  LImageBuffer& enlarged = tripled;
  if (!enlarged.Create(W3, H3, image.GetPixelFormat()) || !enlarged.ConvertFrom(big))
    return Fail(record, kStatusFailed, EffectFailed);
  LImageBuffer result;
  LDefaultProgressHandler quiet;
  // Resampling to the same size would give the same pixels.
  if (targetWidth == W3 && targetHeight == H3) {
    if (!result.MoveFrom(enlarged)) return Fail(record, kStatusFailed, EffectFailed);
  } else if (const int r = ResizeImageWithProgress(&quiet, enlarged, result, targetWidth,
                                                   targetHeight, false, 1)) {
    return Fail(record, kStatusFailed, r);
  }
  // The enlarged picture is opaque: only see-through pixels need the source's alpha enlarged.
  if (HasAlphaFormat(image.GetPixelFormat()) && !image.IsOpaque()) {
    LImageBuffer alpha;
    if (const int r = ResizeImageWithProgress(&quiet, image, alpha, targetWidth, targetHeight,
                                              false, 1))
      return Fail(record, kStatusFailed, r);
    TakeAlpha(result, alpha);
  }
  result.SetResolutionX(image.GetResolutionX());
  result.SetResolutionY(image.GetResolutionY());
  if (!image.MoveFrom(result)) return Fail(record, kStatusFailed, EffectFailed);
  return Fail(record, kStatusConverted, EffectDone);
}
