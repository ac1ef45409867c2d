#include "effects/DeblurRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "codecs/LComponentStore.h"
#include "effects/EffectDispatchers.h"
#include "effects/EffectKernelFrame.h"
#include "image/filters/ColourWordRows.h"
#include "image/model/PixelFormats.h"
#include "nn/NetworkModels.h"

namespace {

constexpr char kDeblurComponent[] = "unblur_float";
constexpr double kToUnit = 0.00784313725490196;  // 1 / 127.5
// The share of detail kept (MeasureDetailKeptByBlur) from which the network's change is kept at
// all, and how much more gives all of it: measured on held-out photographs blurred by sigma 0.5
// to 2.5 (tools/nn/README.md).
constexpr double kBlendFrom = 0.36;
constexpr double kBlendRange = 0.3;
// The tile size of a network that is loaded but not run.
constexpr uint64_t kCheckedTileSize = 64;
// What a network built for a run holds once it has run a tile (its layers' values for a
// 288-pixel window and its single-precision buffers: each extra worker's network added 63 MiB to
// the resident memory, measured): a worker beyond the first runs tiles on a network of its own
// only while half of the available memory holds them.
constexpr uint64_t kRunNetworkBytes = 80ull << 20;
// Tiles for each network beyond the first: its first tile costs about five tiles' work.
constexpr uint64_t kTilesPerNetwork = 4;

void DeleteUnblurNetwork(LNeuralNetwork* network) { delete network; }

QVSharpenSettings SimpleSharpen(int amount) {
  QVSharpenSettings settings;
  settings.simple = true;
  settings.simpleAmount = amount;
  return settings;
}

int SharpenBySharpness(QVUnblurFilter& filter, LProgressHandler& progress, LImageBuffer& image) {
  filter.autoSharpenAmount = AutomaticSharpenAmount(MeasureSharpness(image));
  if (progress.IsCancelled()) return EffectCancelled;
  return ApplySharpenEffect(progress, image, SimpleSharpen(filter.autoSharpenAmount));
}

// The network file of the component, fetched when missing; false when it is not there.
bool FindDeblurNetworkFile(LProgressHandler& progress, std::string& path) {
  std::string folder;
  if (!GetSharedComponent(&progress, kDeblurComponent, folder)) return false;
  path = folder + "/" + kDeblurComponent + ".nn";
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Builds the network (replacing one the filter still holds) and loads its weights. The file is
// looked for first, so a missing component costs no network. A network only checked (forRun
// false) is built for small tiles: the weights do not depend on the tile size.
int CreateDeblurNetwork(QVUnblurFilter& filter, LProgressHandler& progress, bool forRun) {
  filter.tileSize = kDeblurTileSize;
  std::string path;
  if (!FindDeblurNetworkFile(progress, path)) return progress.IsCancelled() ? 1 : 2;
  ReleaseDeblurNetwork(filter);
  const uint64_t size = forRun ? uint64_t(kDeblurTileSize + kDeblurContext) : kCheckedTileSize;
  auto* network = LUnblurNetwork::Create(size, 64).release();
  if (network == nullptr) return EffectFailed;
  filter.network = network;
  filter.releaseNetwork = &DeleteUnblurNetwork;
  const int result = network->Load(progress, path.c_str());
  if (result == EffectDone && forRun) network->UseSinglePrecision();
  return progress.IsCancelled() ? EffectCancelled : result;
}

// Past the right or bottom edge the image is mirrored; positions that the mirror still leaves
// outside (images under 144 pixels, or of 257 to 271) take the nearest edge pixel.
inline int MirrorInto(int v, int size) {
  if (v < size) return v;
  return std::clamp(2 * size - 1 - v, 0, size - 1);
}

// One tile through network, written into its own pixels of destination only.
// row holds the image's width.
int DeblurTile(LUnblurNetwork* network, int tileSize, LProgressHandler& progress,
               const LImageBuffer& source, LImageBuffer& destination, int wx0, int wy0,
               uint32_t* row) {
  const int w = source.GetWidth(), h = source.GetHeight();
  const int S = tileSize + kDeblurContext;
  const uint64_t n = uint64_t(S) * uint64_t(S);
  if (network == nullptr || network->last == nullptr || network->input == nullptr ||
      network->inputCount != 3 * n)
    return EffectFailed;
  // Written straight into the network's input: no window-sized vector per tile.
  double* input = network->input;
  const int format = source.GetPixelFormat();
  const uint64_t step = uint64_t(GetPixelFormatStep(format));
  // Only the columns the window reads are unpacked: its own and, past the right edge, the ones
  // the mirror reaches back to.
  const int spanEnd = std::min(w, wx0 + S);
  const int spanStart = wx0 + S > w ? std::min(wx0, std::max(0, 2 * w - wx0 - S)) : wx0;
  for (int j = 0; j < S; ++j) {
    const int y = wy0 + j;
    const bool inside = y < h;
    UnpackColourWords(format,
                      source.GetPixels() + uint64_t(MirrorInto(y, h)) * source.GetStride() +
                          uint64_t(spanStart) * step,
                      row + spanStart, spanEnd - spanStart);
    for (int i = 0; i < S; ++i) {
      const int x = wx0 + i;
      const uint32_t c = row[MirrorInto(x, w)];
      const uint64_t k = uint64_t(j) * S + uint64_t(i);
      // A transparent pixel carries no colour; mirrored context keeps whatever it has.
      if (inside && x < w && (c >> 24) == 0) {
        input[k] = input[n + k] = input[2 * n + k] = 0.0;
        continue;
      }
      input[k] = (double(c >> 16 & 0xFF) - 127.5) * kToUnit;
      input[n + k] = (double(c >> 8 & 0xFF) - 127.5) * kToUnit;
      input[2 * n + k] = (double(c & 0xFF) - 127.5) * kToUnit;
    }
  }
  if (progress.IsCancelled()) return EffectCancelled;
  // A network that did not run leaves nothing worth writing into the picture.
  const int run = network->RunWithProgress(progress);
  if (progress.IsCancelled()) return EffectCancelled;
  if (run != EffectDone || network->last->outputCount < 3 * n) return EffectFailed;
  const double* out = network->last->GetOutput();
  if (out == nullptr) return EffectFailed;

  const auto channel = [](double o) {
    return o > -1.0 ? uint32_t((std::min(o, 1.0) + 1.0) * 127.5) : 0u;
  };
  const int x1 = std::min(wx0 + S - kDeblurContext, w), y1 = std::min(wy0 + S - kDeblurContext, h);
  for (int y = wy0; y < y1; ++y) {
    uint8_t* pixels =
        destination.GetWritablePixels() + uint64_t(y) * destination.GetStride() + wx0 * step;
    UnpackColourWords(format, pixels, row, x1 - wx0);
    for (int x = wx0; x < x1; ++x) {
      const uint64_t k = uint64_t(y - wy0) * S + uint64_t(x - wx0);
      uint32_t& c = row[x - wx0];
      c = (c & 0xFF000000u) | channel(out[k]) << 16 | channel(out[n + k]) << 8 |
          channel(out[2 * n + k]);
    }
    PackColourWords(format, row, pixels, x1 - wx0);
  }
  return EffectDone;
}

// Networks beyond each run's own, process-wide no more than the pool has workers: runs at once
// (a batch's workers, or a run inside another's band) share them instead of each holding a set
// of values that the pool could not keep busy.
std::atomic<int> g_extraNetworks{0};

class ExtraNetworkGrant {
 public:
  explicit ExtraNetworkGrant(int wanted) {
    const int most = LParallelBands::GetThreadCount() - 1;
    int held = g_extraNetworks.load();
    do {
      granted = std::clamp(std::min(wanted, most - held), 0, most);
    } while (granted > 0 && !g_extraNetworks.compare_exchange_weak(held, held + granted));
  }
  ~ExtraNetworkGrant() { g_extraNetworks -= granted; }
  ExtraNetworkGrant(const ExtraNetworkGrant&) = delete;
  ExtraNetworkGrant& operator=(const ExtraNetworkGrant&) = delete;

  int granted = 0;
};

int RunDeblurTiles(QVUnblurFilter& filter, LProgressHandler& progress, LImageBuffer& image) {
  if (progress.IsCancelled()) return EffectCancelled;
  const uint64_t T = filter.tileSize;
  auto* first = static_cast<LUnblurNetwork*>(filter.network);
  if (T == 0 || first == nullptr) return EffectFailed;
  const int w = image.GetWidth(), h = image.GetHeight();
  const uint64_t across = (uint64_t(w) + T - 1) / T, down = (uint64_t(h) + T - 1) / T;
  const uint64_t count = across * down;
  if (count == 0) return EffectFailed;
  LImageBuffer copy;
  if (!copy.CopyFrom(image)) return EffectFailed;
  if (progress.IsCancelled()) return EffectCancelled;

  // Tiles write disjoint pixels and each sums its values in one order on whichever network and
  // thread count, so they run at once with the same bytes as one after another: each worker
  // takes the next tile left and runs it on a network of its own (the others' networks read the
  // first one's weights and hold only a tile's values). One network whose layers were split over
  // all cores instead waited at every one of a tile's hundreds of small runs and ran their short
  // serial stretches alone: 2.1 times one core's speed on eight. A network's first tile faults
  // its values in afresh, in a virtual machine as much work as several tiles: a worker has a
  // network of its own only for every kTilesPerNetwork tiles, and cores left without one take
  // part in the workers' layers.
  const uint64_t threads = uint64_t(LParallelBands::GetThreadCount());
  const uint64_t affordable = std::max<uint64_t>(1, (GetAvailableMemory() / 2) / kRunNetworkBytes);
  const int wanted =
      int(std::max<uint64_t>(1, std::min({threads, count / kTilesPerNetwork, affordable}))) - 1;
  ExtraNetworkGrant grant(wanted);
  const int workers = 1 + grant.granted;
  const bool lendLayers = uint64_t(workers) < threads;

  std::atomic<uint64_t> next{0}, finished{0};
  std::atomic<bool> stop{false};
  std::atomic<int> failure{EffectDone};
  const auto fail = [&](int result) {
    int none = EffectDone;
    failure.compare_exchange_strong(none, result);
    stop = true;
  };
  // Only the calling thread speaks to the progress handler; the others see stop.
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> firstTaken{false};
  const auto runTiles = [&](int, int) {
    const bool reports = std::this_thread::get_id() == caller;
    LParallelBands::SplitInsideBand lend(lendLayers);
    LDefaultProgressHandler quiet;
    LUnblurNetwork* network = nullptr;
    std::unique_ptr<LUnblurNetwork> own;
    if (!firstTaken.exchange(true)) {
      network = first;
    } else {
      if (stop || next.load() >= count) return;
      own = LUnblurNetwork::SharingWeightsOf(*first);
      if (!own) return;  // fewer workers: the others take its tiles
      network = own.get();
    }
    std::unique_ptr<uint32_t[]> row(NewArrayChecked<uint32_t>(uint64_t(w)));
    if (!row) return fail(EffectFailed);
    while (!stop) {
      if (reports && progress.IsCancelled()) return fail(EffectCancelled);
      const uint64_t index = next++;
      if (index >= count) return;
      const int result = DeblurTile(network, int(T), reports ? progress : quiet, image, copy,
                                    int(index % across * T), int(index / across * T), row.get());
      if (result != EffectDone) return fail(result);
      const uint64_t done = ++finished;
      if (reports) progress.SetProgress(0.1 + 0.8 * double(done) / double(count));
    }
  };
  if (workers > 1)
    LParallelBands::Run(workers, 1, 1, runTiles);
  else
    runTiles(0, 1);
  if (failure != EffectDone) return failure;
  if (progress.IsCancelled()) return EffectCancelled;
  // A band whose network could not be built leaves its tiles to the others; the caller's band
  // runs until none is left.
  if (finished != count) return EffectFailed;
  image.MoveFrom(copy);
  return EffectDone;
}

// image = original + share x (image - original), alpha kept.
bool BlendTowards(const LImageBuffer& original, LImageBuffer& image, double share) {
  const int w = image.GetWidth(), h = image.GetHeight(), format = image.GetPixelFormat();
  if (original.GetWidth() != w || original.GetHeight() != h) return false;
  const int scale = int(std::lround(share * 256.0));
  uint8_t* const target = image.GetWritablePixels();
  if (target == nullptr) return false;
  std::atomic<bool> refused{false};
  LParallelBands::Run(h, LParallelBands::MinRowsForBytes(uint64_t(w) * 8), 1, [&](int y0, int y1) {
    std::unique_ptr<uint32_t[]> was(NewArrayChecked<uint32_t>(uint64_t(w)));
    std::unique_ptr<uint32_t[]> now(NewArrayChecked<uint32_t>(uint64_t(w)));
    if (!was || !now) {
      refused = true;
      return;
    }
    for (int y = y0; y < y1; ++y) {
      uint8_t* pixels = target + uint64_t(y) * image.GetStride();
      UnpackColourWords(original.GetPixelFormat(),
                        original.GetPixels() + uint64_t(y) * original.GetStride(), was.get(), w);
      UnpackColourWords(format, pixels, now.get(), w);
      for (int x = 0; x < w; ++x) {
        uint32_t out = now[x] & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const int a = int(was[x] >> shift & 0xFF), b = int(now[x] >> shift & 0xFF);
          const int v = a + ((b - a) * scale + (b >= a ? 128 : -128)) / 256;
          out |= uint32_t(std::clamp(v, 0, 255)) << shift;
        }
        now[x] = out;
      }
      PackColourWords(format, now.get(), pixels, w);
    }
  });
  return !refused;
}

}  // namespace

int AutomaticSharpenAmount(double sharpness) {
  if (sharpness > 200) return 20;
  if (sharpness > 150) return 40;
  if (sharpness > 100) return 60;
  if (sharpness > 50) return 80;
  return 99;
}

double MeasureSharpness(const LImageBuffer& image) {
  const int w = image.GetWidth(), h = image.GetHeight();
  if (w < 128 || h < 128) return 201.0;
  const uint32_t x0 = uint32_t(w) / 4, x1 = 3 * uint32_t(w) / 4;
  const uint32_t y0 = uint32_t(h) / 4, y1 = 3 * uint32_t(h) / 4;
  const uint64_t cw = x1 - x0, ch = y1 - y0;
  const uint64_t stride = cw + 1;
  std::unique_ptr<uint32_t[]> cellsStore(NewArrayChecked32((cw + 1) * (ch + 2)));
  std::unique_ptr<uint32_t[]> row(NewArrayChecked<uint32_t>(uint64_t(w)));
  if (!cellsStore || !row) return -1.0;
  auto* cells = reinterpret_cast<int32_t*>(cellsStore.get());
  std::fill(cells, cells + (cw + 1) * (ch + 2), 0);
  for (uint32_t y = y0 + 1; y + 1 < y1; ++y) {
    UnpackColourWords(image.GetPixelFormat(), image.GetPixels() + uint64_t(y) * image.GetStride(),
                      row.get(), w);
    const uint64_t r = y - y0;
    for (uint32_t x = x0 + 1; x + 1 < x1; ++x) {
      const uint32_t c = row[x];
      const int32_t s = int32_t((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF));
      const uint64_t col = x - x0;
      cells[r * stride + col] -= 4 * s;
      cells[(r - 1) * stride + col] += s;
      cells[(r + 1) * stride + col] += s;
      cells[r * stride + col - 1] += s;
      cells[r * stride + col + 1] += s;
    }
  }
  int64_t sum = 0;
  double squares = 0;
  for (uint64_t r = 2; r + 3 <= ch; ++r) {
    for (uint64_t col = 2; col + 3 <= cw; ++col) {
      const int32_t v = cells[r * stride + col];
      sum += v;
      squares += double(v * v);
    }
  }
  const double count = double((cw - 4) * (ch - 4));
  if (count == 0) return -1.0;
  const double mean = double(sum) / count;
  return (squares / count - mean * mean) / 9.0;
}

int RunDeblurNetwork(QVUnblurFilter& filter, LProgressHandler& progress, LImageBuffer& image) {
  int result;
  if ((result = CreateDeblurNetwork(filter, progress, true)) != EffectDone) return result;
  progress.SetProgress(0.1);
  if (progress.IsCancelled()) return EffectCancelled;
  return RunDeblurTiles(filter, progress, image);
}

double MeasureDetailKeptByBlur(const LImageBuffer& image) {
  const int w = image.GetWidth(), h = image.GetHeight();
  if (w < 16 || h < 16) return 0.0;
  const uint64_t n = uint64_t(w) * uint64_t(h);
  std::unique_ptr<float[]> sum(new (std::nothrow) float[n]), soft(new (std::nothrow) float[n]);
  // Each row's Laplacian energy, summed in row order afterwards: the same total on any number of
  // threads.
  std::unique_ptr<double[]> ownRows(new (std::nothrow) double[size_t(h)]);
  std::unique_ptr<double[]> softRows(new (std::nothrow) double[size_t(h)]);
  if (!sum || !soft || !ownRows || !softRows) return 0.0;
  // Rows and columns are independent: on all cores, as the network that follows is.
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t(w) * 16);
  std::atomic<bool> refused{false};
  LParallelBands::Run(h, minRows, 1, [&](int y0, int y1) {
    std::unique_ptr<uint32_t[]> row(NewArrayChecked<uint32_t>(uint64_t(w)));
    if (!row) {
      refused = true;
      return;
    }
    for (int y = y0; y < y1; ++y) {
      UnpackColourWords(image.GetPixelFormat(), image.GetPixels() + uint64_t(y) * image.GetStride(),
                        row.get(), w);
      float* to = sum.get() + uint64_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const uint32_t c = row[x];
        to[x] = float((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF));
      }
    }
  });
  if (refused) return 0.0;
  // A Gaussian of sigma 1 (radius 3), rows then columns, a band of rows at a time: each band
  // blurs its rows and the three past either end along the rows, then down the columns into soft,
  // row by row (a pass down whole columns used one value of every cache line it loaded).
  static constexpr float k[4] = {0.39905f, 0.24203f, 0.05400f, 0.00443f};
  LParallelBands::Run(h, minRows, 1, [&](int y0, int y1) {
    const int from = std::max(0, y0 - 3), to = std::min(h, y1 + 3);
    std::unique_ptr<float[]> rows(new (std::nothrow) float[size_t(to - from) * size_t(w)]);
    if (!rows) {
      refused = true;
      return;
    }
    for (int y = from; y < to; ++y) {
      const float* in = sum.get() + uint64_t(y) * w;
      float* out = rows.get() + size_t(y - from) * w;
      for (int x = 0; x < w; ++x) {
        float v = k[0] * in[x];
        for (int i = 1; i < 4; ++i)
          v += k[i] * (in[std::max(x - i, 0)] + in[std::min(x + i, w - 1)]);
        out[x] = v;
      }
    }
    for (int y = y0; y < y1; ++y) {
      float* out = soft.get() + uint64_t(y) * w;
      const float* centre = rows.get() + size_t(y - from) * w;
      for (int x = 0; x < w; ++x) out[x] = k[0] * centre[x];
      for (int i = 1; i < 4; ++i) {
        const float* up = rows.get() + size_t(std::max(y - i, 0) - from) * w;
        const float* down = rows.get() + size_t(std::min(y + i, h - 1) - from) * w;
        for (int x = 0; x < w; ++x) out[x] += k[i] * (up[x] + down[x]);
      }
    }
  });
  if (refused) return 0.0;
  const auto detail = [w, h, minRows](const float* p, double* rows) {
    LParallelBands::Run(h - 2, minRows, 1, [&](int r0, int r1) {
      for (int y = r0 + 1; y < r1 + 1; ++y) {
        double total = 0;
        for (int x = 1; x + 1 < w; ++x) {
          const uint64_t i = uint64_t(y) * w + x;
          const double l = 4.0 * p[i] - p[i - 1] - p[i + 1] - p[i - w] - p[i + w];
          total += l * l;
        }
        rows[y] = total;
      }
    });
    double total = 0;
    for (int y = 1; y + 1 < h; ++y) total += rows[y];
    return total;
  };
  const double own = detail(sum.get(), ownRows.get());
  if (own <= 0) return 0.0;
  // The blurred copy is kept unrounded; a picture stored in 8 bits would carry rounding noise
  // (variance 3 / 12 in R + G + B, times 20 through the Laplacian), which sets the scale for
  // pictures with little detail of their own.
  const double pixels = double(w - 2) * double(h - 2);
  return std::min(1.0, (detail(soft.get(), softRows.get()) + 5.0 * pixels) / own);
}

double EstimateDeblurBlend(const LImageBuffer& image) {
  // A sharp picture loses most of its fine detail to one more blur, a blurred one little: the
  // share kept tells how blurred it is, whatever it shows.
  return std::clamp((MeasureDetailKeptByBlur(image) - kBlendFrom) / kBlendRange, 0.0, 1.0);
}

int DeblurImage(QVUnblurFilter& filter, LProgressHandler& progress, LImageBuffer& image) {
  int result;
  if (image.GetWidth() < 128 || image.GetHeight() < 128) {
    if ((result = SharpenBySharpness(filter, progress, image)) != EffectDone) return result;
  }
  // The network restores a blurred picture but invents detail in a sharp one: only as much of
  // its change is kept as the picture looks blurred (none at all: it need not run, but a damaged
  // file still fails). The sharpen amount is only measured, for the slider: a sharpen on top of
  // the network over-sharpens.
  const double blend = EstimateDeblurBlend(image);
  if ((result = CreateDeblurNetwork(filter, progress, blend > 0.0)) != EffectDone) return result;
  progress.SetProgress(0.1);
  if (progress.IsCancelled()) return EffectCancelled;
  LImageBuffer original;
  if (blend > 0.0 && blend < 1.0 && !original.CopyFrom(image)) return EffectFailed;
  if (blend > 0.0 && (result = RunDeblurTiles(filter, progress, image)) != EffectDone)
    return result;
  if (image.IsValid()) {
    if (progress.IsCancelled()) return EffectCancelled;
    if (blend > 0.0 && blend < 1.0 && !BlendTowards(original, image, blend)) return EffectFailed;
    const double sharpness = MeasureSharpness(image);
    filter.autoSharpenAmount = AutomaticSharpenAmount(sharpness);
    if (image.IsValid()) {
      progress.SetProgress(1.0);
      return EffectDone;
    }
  }
  progress.ShowMessage("Out of memory");
  return EffectFailed;
}

int AdjustDeblurSharpness(QVUnblurFilter& filter, LProgressHandler& progress, LImageBuffer& image,
                          int slider) {
  const double wanted =
      slider >= 50 ? 2.0 * slider - 100.0 : double(slider) * 0.02 * filter.autoSharpenAmount;
  // Settings outside 0..100 must not overflow the amount.
  const int amount = int(std::clamp(wanted, -1e6, 1e6));
  if (progress.IsCancelled()) return EffectCancelled;
  if (!image.IsValid()) return EffectFailed;
  return ApplySharpenEffect(progress, image, SimpleSharpen(amount));
}
