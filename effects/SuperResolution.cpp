#include "effects/SuperResolution.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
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
#include "nn/NetworkMemory.h"
#include "nn/NetworkModels.h"

namespace {

constexpr int32_t kStatusConverted = 10;
constexpr int32_t kStatusFailed = 9;
constexpr int32_t kStatusCancelled = 14;
constexpr int32_t kStatusNoMemory = 16;

constexpr int kScale = 3;
// Each tile keeps the prediction of a square of up to kKept source pixels and reads kContext more
// on every side: the network sees 5 pixels each way, so what a tile keeps never depends on the
// tile's edges, and the tiles join without seams. Outside the image the edge pixels repeat.
constexpr int kContext = 5;
constexpr int kKept = 90;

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

}  // namespace

void BuildSuperResolutionNetwork(LNeuralNetwork& network, int tile) {
  const uint64_t t = uint64_t(tile);
  network.SetInputSize(t * t);
  AddConvReLULayer(network, 64, 1, t, t, 5, 1, 2, 1);
  AddConvReLULayer(network, 64, 64, t, t, 3, 1, 1, 1);
  AddConvReLULayer(network, 32, 64, t, t, 3, 1, 1, 1);
  AddConvLayer(network, 9, 32, t, t, 3, 1, 1, 1);
  AddPixelShuffleLayer(network, 9, t, t, kScale);
}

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
    return Fail(record, kStatusNoMemory, EffectFailed);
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
  // Small images take a tile of their own size.
  const int kept = std::min(kKept, std::max(w, h));
  const int tile = kept + 2 * kContext;
  const int tilesX = (w + kept - 1) / kept, tilesY = (h + kept - 1) / kept;
  const int tileCount = tilesX * tilesY;
  // One network per thread: the tiles of a group run at once, each thread on its own copy.
  const int threads = std::clamp(LParallelBands::GetThreadCount(), 1, tileCount);
  std::vector<std::unique_ptr<LNeuralNetwork>> networks;
  for (int i = 0; i < threads; ++i) {
    auto network = std::make_unique<LNeuralNetwork>();
    BuildSuperResolutionNetwork(*network, tile);
    if (const int r = network->Load(progress, networkPath))
      return Fail(record, r == 2 ? kStatusFailed : kStatusCancelled, r);
    if (!network->IsBuilt()) return Fail(record, kStatusFailed, EffectFailed);
    networks.push_back(std::move(network));
  }

  ImagePlanes smallPlanes, bigPlanes;
  if (!GetImagePlanes(small, smallPlanes) || !GetImagePlanes(big, bigPlanes))
    return Fail(record, kStatusFailed, EffectFailed);
  const float total = float(tileCount);

  // Tiles keep disjoint parts of the picture, so they run in parallel in any order.
  std::mutex poolLock;
  std::vector<LNeuralNetwork*> idle;
  for (auto& n : networks) idle.push_back(n.get());
  bool refused = false;
  const auto runTile = [&](LNeuralNetwork& network, int index) {
    const int x0 = kept * (index / tilesY), y0 = kept * (index % tilesY);
    LNeuralVector input(uint64_t(tile) * tile);
    if (!input.valid) {
      std::lock_guard<std::mutex> hold(poolLock);
      refused = true;
      return;
    }
    for (int i = 0; i < tile; ++i) {
      const uint8_t* row = smallPlanes.Row(0, std::clamp(y0 - kContext + i, 0, h - 1));
      double* in = input.data + int64_t(i) * tile;
      for (int j = 0; j < tile; ++j)
        in[j] = double(row[std::clamp(x0 - kContext + j, 0, w - 1)]) / 255.0;
    }
    network.Forward(input);
    const int out = tile * kScale;
    const int top = kScale * (y0 - kContext), left = kScale * (x0 - kContext);
    const int yEnd = std::min(kScale * (y0 + kept), H3), xEnd = std::min(kScale * (x0 + kept), W3);
    for (int Y = kScale * y0; Y < yEnd; ++Y) {
      uint8_t* row = bigPlanes.Row(0, Y);
      const uint64_t base = uint64_t(Y - top) * out;
      for (int X = kScale * x0; X < xEnd; ++X) {
        const double v = network.GetOutputValue(base + uint64_t(X - left)) * 255.0 + 0.5;
        row[X] = v > 0 ? uint8_t(std::min(v, 255.0)) : 0;
      }
    }
  };
  const int group = threads * 4;
  float done = 0;
  for (int first = 0; first < tileCount; first += group) {
    if (progress.IsCancelled()) return Fail(record, kStatusCancelled, EffectCancelled);
    const int count = std::min(group, tileCount - first);
    LParallelBands::Run(count, 1, 1, [&](int from, int to) {
      LNeuralNetwork* network = nullptr;
      {
        std::lock_guard<std::mutex> hold(poolLock);
        if (!idle.empty()) {
          network = idle.back();
          idle.pop_back();
        }
      }
      // More bands at once than threads counted: that band takes a copy of its own.
      std::unique_ptr<LNeuralNetwork> extra;
      if (network == nullptr) {
        extra = std::make_unique<LNeuralNetwork>();
        BuildSuperResolutionNetwork(*extra, tile);
        LDefaultProgressHandler quiet;
        if (extra->Load(quiet, networkPath) != 0 || !extra->IsBuilt()) {
          std::lock_guard<std::mutex> hold(poolLock);
          refused = true;
          return;
        }
        network = extra.get();
      }
      for (int t = from; t < to; ++t) runTile(*network, first + t);
      if (extra) return;
      std::lock_guard<std::mutex> hold(poolLock);
      idle.push_back(network);
    });
    if (refused) return Fail(record, kStatusFailed, EffectFailed);
    for (int t = 0; t < count; ++t) {
      done += 1;
      progress.SetProgress(done / total);
    }
  }

  LImageBuffer enlarged;
  if (!enlarged.Create(W3, H3, image.GetPixelFormat()) || !enlarged.ConvertFrom(big))
    return Fail(record, kStatusFailed, EffectFailed);
  LImageBuffer result;
  LDefaultProgressHandler quiet;
  if (const int r = ResizeImageWithProgress(&quiet, enlarged, result, targetWidth, targetHeight,
                                            false, 1))
    return Fail(record, kStatusFailed, r);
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
