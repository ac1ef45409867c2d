/*
 * Turns a raster picture into an SVG of filled paths. TraceImageToSvg checks the size, flattens
 * the picture onto white and makes one bitmap per layer: a single black one in outline mode, or
 * one for each palette colour after the lightest in colour mode. Potrace traces each bitmap,
 * PathData turns its curves into path text, and WriteSvg stacks the layers in order over an
 * optional background. The palette's order from light to dark ties the steps together, since
 * ranks, layers and background all rely on it. The other entry points only fill in the options.
 */
#include "vector/writers/QVTracing.h"

#include <potracelib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProcessorCount.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

constexpr int kWordBits = int(8 * sizeof(potrace_word));

// A potrace bitmap that frees itself.
struct Bitmap {
  // Potrace wants each row to start on a new word, and dy counts words, not bytes. With 64-bit
  // words a width of 100 takes (100 + 63) / 64 = 2 words per row. map.map points into this
  // object's own vector, so a copy would still refer to the original's words; pass it by
  // reference.
  Bitmap(int w, int h) : words(size_t((w + kWordBits - 1) / kWordBits) * size_t(h), 0) {
    map.w = w;
    map.h = h;
    map.dy = (w + kWordBits - 1) / kWordBits;
    map.map = words.data();
  }
  // The leftmost pixel is the highest bit of its word. With 64-bit words x = 70 lands in word 1 at
  // bit 63 - 6 = 57. There is no range check, so x and y must lie inside the bitmap.
  void Set(int x, int y) {
    words[size_t(y) * size_t(map.dy) + size_t(x / kWordBits)] |=
        potrace_word(1) << (kWordBits - 1 - x % kWordBits);
  }
  std::vector<potrace_word> words;
  potrace_bitmap_t map{};
};

struct Rgb {
  uint8_t r, g, b;
};

// The picture as opaque RGB on white, row 0 at the top.
bool FlattenToRgb(const LImageBuffer& image, std::vector<Rgb>* out) {
  const LImageBuffer* src = &image;
  // Declared outside the branch because src may point to it until the end of the function.
  LImageBuffer converted;
  if (image.GetPixelFormat() != PixelFormatBGRA32) {
    if (!converted.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGRA32) ||
        !converted.ConvertFrom(image)) {
      return false;
    }
    src = &converted;
  }
  const int w = src->GetWidth(), h = src->GetHeight();
  out->resize(size_t(w) * size_t(h));
  const uint8_t* base = src->GetPixels();
  if (!base) return false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = base + uint64_t(y) * src->GetStride();
    Rgb* o = out->data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      const int a = row[4 * x + 3];
      // Adding 127 rounds to nearest. Black at alpha 128 gives (0 + 32385 + 127) / 255 = 127, and
      // alpha 0 gives 255, so fully transparent pixels turn white whatever colour they hold.
      auto blend = [a](int c) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
      o[x] = {blend(row[4 * x + 2]), blend(row[4 * x + 1]), blend(row[4 * x])};
    }
  }
  return true;
}

// The weights add up to 1000, so the result stays within 0..255. It sets the outline threshold and
// the palette order.
int Luma(const Rgb& c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

void AppendPoint(std::string& d, const potrace_dpoint_t& p) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f", p.x, p.y);
  d += text;
}

// The path data of every curve of a traced list, holes included (even-odd filling).
std::string PathData(const potrace_path_t* list) {
  std::string d;
  for (const potrace_path_t* p = list; p; p = p->next) {
    const potrace_curve_t& c = p->curve;
    if (c.n <= 0) continue;
    d += 'M';
    // A potrace curve is closed and stores no start point: it begins where its last segment ends.
    AppendPoint(d, c.c[c.n - 1][2]);
    for (int i = 0; i < c.n; ++i) {
      if (c.tag[i] == POTRACE_CURVETO) {
        d += 'C';
        AppendPoint(d, c.c[i][0]);
        d += ' ';
        AppendPoint(d, c.c[i][1]);
        d += ' ';
      } else {
        // A corner segment uses only two points, the vertex [1] and the end [2]; [0] carries
        // nothing for it. It becomes two straight lines.
        d += 'L';
        AppendPoint(d, c.c[i][1]);
        d += 'L';
      }
      AppendPoint(d, c.c[i][2]);
    }
    d += 'Z';
  }
  return d;
}

struct Layer {
  Rgb colour;
  std::string data;
};

// Traces one bitmap; false when the library refused it.
bool TraceBitmap(const Bitmap& bitmap, const potrace_param_t& base, std::string* data) {
  potrace_param_t params = base;
  potrace_state_t* state = potrace_trace(&params, &bitmap.map);
  // Potrace can return a state whose tracing did not complete, and that one has to be freed as
  // well.
  if (!state || state->status != POTRACE_STATUS_OK) {
    if (state) potrace_state_free(state);
    return false;
  }
  *data = PathData(state->plist);
  // The curves belong to the state, so it is freed only after PathData has turned them into text.
  potrace_state_free(state);
  return true;
}

// A few colours by k-means over a sample of the pixels, ordered from light to dark.
std::vector<Rgb> ChoosePalette(const std::vector<Rgb>& pixels, int count) {
  // Keeps the cost bounded: 1,000,000 pixels give a step of 15 and 66,667 samples. Larger pictures
  // never give more than 131,071.
  const size_t step = std::max<size_t>(1, pixels.size() / 65536);
  std::vector<Rgb> sample;
  for (size_t i = 0; i < pixels.size(); i += step) sample.push_back(pixels[i]);
  // Farthest-point seeds: every distinct colour of a logo gets a centre before any colour gets
  // a second one.
  std::vector<double> centres;
  // For each sample, the squared distance to its closest seed so far. The sample with the largest
  // value becomes the next seed.
  std::vector<int> nearest(sample.size(), INT32_MAX);
  size_t pick = 0;
  for (int k = 0; k < count; ++k) {
    const Rgb seed = sample[pick];
    centres.insert(centres.end(), {double(seed.r), double(seed.g), double(seed.b)});
    int farthest = -1;
    for (size_t i = 0; i < sample.size(); ++i) {
      const int dr = sample[i].r - seed.r, dg = sample[i].g - seed.g, db = sample[i].b - seed.b;
      nearest[i] = std::min(nearest[i], dr * dr + dg * dg + db * db);
      if (nearest[i] > farthest) farthest = nearest[i], pick = i;
    }
    // Every sample now equals some seed. A black and white picture asked for 16 colours stops here
    // after the second seed, with two centres.
    if (farthest == 0) break;  // fewer colours than centres
  }
  count = int(centres.size() / 3);
  std::vector<double> sums(centres.size());
  std::vector<size_t> counts(static_cast<size_t>(count), 0);
  for (int round = 0; round < 8; ++round) {
    std::fill(sums.begin(), sums.end(), 0.0);
    std::fill(counts.begin(), counts.end(), 0);
    for (const Rgb& p : sample) {
      int best = 0;
      double bestDistance = 1e300;
      for (int k = 0; k < count; ++k) {
        const double dr = p.r - centres[3 * k], dg = p.g - centres[3 * k + 1], db = p.b - centres[3 * k + 2];
        const double dist = dr * dr + dg * dg + db * db;
        if (dist < bestDistance) bestDistance = dist, best = k;
      }
      sums[3 * best] += p.r, sums[3 * best + 1] += p.g, sums[3 * best + 2] += p.b;
      ++counts[size_t(best)];
    }
    for (int k = 0; k < count; ++k) {
      // A centre that attracted no sample keeps its place, which also avoids dividing by zero. If
      // it is still empty after the last round, it is left out of the palette.
      if (!counts[size_t(k)]) continue;
      for (int c = 0; c < 3; ++c) centres[3 * k + c] = sums[3 * k + c] / double(counts[size_t(k)]);
    }
  }
  std::vector<Rgb> palette;
  for (int k = 0; k < count; ++k) {
    if (!counts[size_t(k)]) continue;
    palette.push_back({uint8_t(std::lround(centres[3 * k])), uint8_t(std::lround(centres[3 * k + 1])),
                       uint8_t(std::lround(centres[3 * k + 2]))});
  }
  // Index 0 must be the lightest colour: it becomes the background, and a higher index means a
  // layer painted later.
  std::sort(palette.begin(), palette.end(), [](const Rgb& a, const Rgb& b) { return Luma(a) > Luma(b); });
  return palette;
}

// Rank of each pixel's nearest palette colour, computed on all cores.
std::vector<uint8_t> AssignRanks(const std::vector<Rgb>& pixels, const std::vector<Rgb>& palette) {
  std::vector<uint8_t> ranks(pixels.size());
  const unsigned workers = unsigned(std::min(16, LUsableProcessorCount()));
  // Rounded up so that no pixel is left over: 10 pixels on 4 workers give chunks of 3, 3, 3 and 1.
  // With more workers than pixels, the surplus ones start past the end and do nothing.
  const size_t chunk = (pixels.size() + workers - 1) / workers;
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    // w is captured by value because the loop goes on changing it. The rest is shared by
    // reference, which holds because the threads are joined before the return and each writes only
    // its own range of ranks.
    threads.emplace_back([&, w] {
      const size_t end = std::min(pixels.size(), chunk * (w + 1));
      for (size_t i = chunk * w; i < end; ++i) {
        int best = 0, bestDistance = INT32_MAX;
        for (size_t k = 0; k < palette.size(); ++k) {
          const int dr = pixels[i].r - palette[k].r, dg = pixels[i].g - palette[k].g,
                    db = pixels[i].b - palette[k].b;
          const int dist = dr * dr + dg * dg + db * db;
          // The strict comparison gives a tie to the lower rank.
          if (dist < bestDistance) bestDistance = dist, best = int(k);
        }
        ranks[i] = uint8_t(best);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return ranks;
}

// Each channel is padded to two digits, so 255, 5, 0 becomes #ff0500.
std::string HexColour(const Rgb& c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// Writes the document beside the target and renames it into place.
int WriteSvg(LProgressHandler* progress, const char* svgPath, int w, int h, const Rgb* background,
             const std::vector<Layer>& layers) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  char head[256];
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%d\" "
                "height=\"%d\" viewBox=\"0 0 %d %d\">\n",
                w, h, w, h);
  svg += head;
  if (background) {
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"" + HexColour(*background) + "\"/>\n";
  }
  for (const Layer& layer : layers) {
    // A bitmap with no set pixel yields no path data, for example a blank page in outline mode.
    if (layer.data.empty()) continue;
    svg += "<path fill=\"" + HexColour(layer.colour) + "\" fill-rule=\"evenodd\" d=\"" + layer.data + "\"/>\n";
  }
  svg += "</svg>\n";
  if (progress->IsCancelled()) return 1;
  std::string folder = svgPath;
  const size_t slash = folder.rfind('/');
  // The same folder keeps the final move within one file system. "a.svg" gives ".", "/tmp/a.svg"
  // gives "/tmp", and "/a.svg" gives "/" because at least one character is kept.
  folder = slash == std::string::npos ? "." : folder.substr(0, std::max<size_t>(1, slash));
  std::string tempPath;
  const int fd = CreateTemporaryFileIn(folder.c_str(), ".svg", tempPath);
  if (fd < 0) return 2;
  size_t written = 0;
  // write may take only part of the data, so the loop continues from where it stopped. An error
  // leaves written short, which the size comparison below turns into a failure.
  while (written < svg.size()) {
    const ssize_t n = write(fd, svg.data() + written, svg.size() - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  // The result of close counts too, since some file systems report a failed write only there.
  const bool ok = close(fd) == 0 && written == svg.size();
  // The order matters: the target is touched only when the temporary file is complete and nobody
  // has cancelled.
  if (!ok || progress->IsCancelled() || !MoveFileOntoTarget(tempPath.c_str(), svgPath)) {
    unlink(tempPath.c_str());
    return progress->IsCancelled() ? 1 : 2;
  }
  return 0;
}

}  // namespace

bool IsTraceSizeAccepted(int width, int height) {
  // Widened before multiplying, since the product of two ints could overflow. Only the area is
  // limited: 20000 x 13000 passes although one side is above 16384.
  return width > 0 && height > 0 && uint64_t(width) * uint64_t(height) <= kMaxTracePixels;
}

// Detail 0 gives 2 colours, 50 gives 9 and 100 gives 16.
int TraceColourCount(int detail) { return 2 + std::clamp(detail, 0, 100) * 14 / 100; }
// Runs against the detail: 0 gives an area of 27 pixels, 50 gives 14 and 100 gives 2. Potrace
// drops speckles up to this size.
int TraceSpeckleArea(int detail) { return 2 + (100 - std::clamp(detail, 0, 100)) / 4; }
// Potrace's corner threshold: 0 yields plain polygons, while 1.3334 rounds every corner. The
// default smoothness of 80 gives about 1.067.
double TraceCornerThreshold(int smoothness) { return 1.3334 * std::clamp(smoothness, 0, 100) / 100.0; }
int VectorArtColourCount(int quality) { return 16 + std::clamp(quality, 0, 100) * 48 / 100; }

int TraceImageToSvg(LProgressHandler* progress, const LImageBuffer& image, const char* svgPath,
                    const QVTraceOptions& options) {
  // Stands in for a null progress, so the code below can call it without checking.
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!svgPath || !*svgPath) return 2;
  if (!IsTraceSizeAccepted(image.GetWidth(), image.GetHeight())) {
    progress->ShowMessage("The picture is too large to trace.");
    return 2;
  }
  progress->SetProgress(0);
  if (progress->IsCancelled()) return 1;
  std::vector<Rgb> pixels;
  if (!image.IsValid() || !FlattenToRgb(image, &pixels)) return 2;
  const int w = image.GetWidth(), h = image.GetHeight();
  potrace_param_t* defaults = potrace_param_default();
  if (!defaults) return 2;
  std::unique_ptr<potrace_param_t, void (*)(potrace_param_t*)> params(defaults, potrace_param_free);
  params->turdsize = TraceSpeckleArea(options.detail);
  params->alphamax = TraceCornerThreshold(options.smoothness);
  progress->SetProgress(0.2);

  std::vector<Layer> layers;
  Rgb white{255, 255, 255};
  const Rgb* background = nullptr;
  if (!options.colour) {
    Bitmap bitmap(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Black from luma 127 down. Transparent areas were flattened to white and so stay unset.
        if (Luma(pixels[size_t(y) * size_t(w) + size_t(x)]) < 128) bitmap.Set(x, y);
      }
    }
    pixels = {};
    if (progress->IsCancelled()) return 1;
    layers.push_back({{0, 0, 0}, {}});
    if (!TraceBitmap(bitmap, *params, &layers.back().data)) return 2;
  } else {
    const std::vector<Rgb> palette = ChoosePalette(
        pixels, options.colourCount > 0 ? std::min(options.colourCount, 255) : TraceColourCount(options.detail));
    if (palette.empty()) return 2;
    const std::vector<uint8_t> ranks = AssignRanks(pixels, palette);
    pixels = {};
    // The lightest colour is not traced: it fills the whole page as the background, so the loop
    // starts at 1. The variable outlives WriteSvg, which receives a pointer to it.
    white = palette[0];
    background = &white;
    // Each layer covers its colour and every darker one, so the layers stack without gaps.
    for (size_t k = 1; k < palette.size(); ++k) {
      if (progress->IsCancelled()) return 1;
      Bitmap bitmap(w, h);
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = ranks.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
          // With three colours a pixel of rank 2 is set in layers 1 and 2, and layer 2, painted
          // last, gives it its colour. A pixel of rank 0 is set in none and shows the background.
          if (row[x] >= k) bitmap.Set(x, y);
        }
      }
      layers.push_back({palette[k], {}});
      if (!TraceBitmap(bitmap, *params, &layers.back().data)) return 2;
      // Tracing covers the range from 0.2 to below 0.8: the last of 16 colours reports 0.2 + 0.6 *
      // 15 / 16 = 0.7625.
      progress->SetProgress(0.2 + 0.6 * double(k) / double(palette.size()));
    }
  }
  if (progress->IsCancelled()) return 1;
  progress->SetProgress(0.8);
  const int result = WriteSvg(progress, svgPath, w, h, background, layers);
  progress->SetProgress(1.0);
  return result;
}

// Reads no settings: the default options give a speckle area of 2 and a smoothness of 80.
int TraceImageWithPotrace(LProgressHandler* progress, const LImageBuffer& image, const char* svgPath) {
  return TraceImageToSvg(progress, image, svgPath, QVTraceOptions{});
}

int TraceImageInColour(LProgressHandler* progress, const LImageBuffer& image, const char* svgPath) {
  QVTraceOptions options;
  options.colour = true;
  options.detail = std::clamp(ReadSetting(OptionsKeys::kTraceDetail), 0, 100);
  options.smoothness = std::clamp(ReadSetting(OptionsKeys::kTraceSmoothness), 0, 100);
  return TraceImageToSvg(progress, image, svgPath, options);
}

int TraceImageAsVectorArt(LProgressHandler* progress, const LImageBuffer& image, const char* svgPath) {
  QVTraceOptions options;
  options.colour = true;
  // Affects only the speckle area here, because the colour count set below takes precedence over
  // the one derived from the detail. Smoothness keeps its default of 80.
  options.detail = 100;
  options.colourCount = VectorArtColourCount(ReadSetting(OptionsKeys::kVectorArtQuality));
  return TraceImageToSvg(progress, image, svgPath, options);
}
