/*
 * Lays pictures out in montage pages, and loads and writes the pictures of an HTML5 page. For a
 * montage, BuildMontagePages() measures all pictures, has ComputeMontageGrid() derive the layout,
 * then loads them again to place them. For HTML5, CountHtml5Frames() gives the size of the image
 * set, LoadSelectedImages() fills it, and WriteHtml5Output() passes the filled part on. In the
 * loading functions 0 means done and 1 cancelled.
 */
#include "app/main_window/QVMontage.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/tools/QVCompressTools.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageSource.h"
#include "conversion/job/Html5Page.h"
#include "conversion/job/SourceFiles.h"
#include "effects/EffectsLoading.h"
#include "image/geometry/CopyImageRect.h"
#include "options/ConversionOptions.h"

namespace {

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(float v) { return int(v < 0 ? std::ceil(v - 0.5f) : std::floor(v + 0.5f)); }

}  // namespace

QVMontageGrid ComputeMontageGrid(int n, int minWidth, int maxWidth, int minHeight, int maxHeight,
                                 int gap) {
  QVMontageGrid g;
  if (n <= 0) return g;
  // Counts divisible by neither 2 nor 3 get two columns with the last cell left empty: 7 pictures
  // make 2 columns and 4 rows.
  if (n % 4 && n % 2 && n % 3) {
    g.columns = 2;
    g.rows = (n + 1) / 2;
  } else {
    // Takes the most columns that divide n evenly without making the grid wider than tall. For 12,
    // four columns would leave only 3 rows, so it becomes 3 columns by 4 rows. One column fits
    // every n, so the loop always sets a grid.
    for (int c = 4; c >= 1; --c) {
      if (n % c == 0 && n / c >= c) {
        g.columns = c;
        g.rows = n / c;
        break;
      }
    }
  }
  g.cellWidth = (minWidth + maxWidth) / 2;
  g.cellHeight = (minHeight + maxHeight) / 2;
  // A page holds at most five rows; 12 rows give (12 - 1) / 5 + 1 = 3 pages.
  g.rowsPerPage = g.rows > 5 ? 5 : g.rows;
  g.pages = g.rows > 5 ? (g.rows - 1) / 5 + 1 : 1;
  g.gap = gap;
  // Computed in 64 bits, since cells of large pictures times their count could overflow an int
  // before the limit is applied.
  const int64_t W = int64_t(g.columns) * g.cellWidth + int64_t(g.columns - 1) * gap;
  const int64_t H = int64_t(g.rowsPerPage) * g.cellHeight + int64_t(g.rowsPerPage - 1) * gap;
  if (std::max(W, H) > kMontagePageLimit) {
    // The gaps shrink with the cells: scaling the cells alone would push the last column and
    // row off the page.
    const float s = float(kMontagePageLimit) / float(std::max(W, H));
    g.cellWidth = std::max(1, RoundHalfAway(g.cellWidth * s));
    g.cellHeight = std::max(1, RoundHalfAway(g.cellHeight * s));
    g.gap = RoundHalfAway(gap * s);
  }
  auto extent = [&](int count, int cell) { return count * cell + (count - 1) * g.gap; };
  // Rounding up every cell can still overshoot by a few pixels: take them off the cells.
  while (extent(g.columns, g.cellWidth) > kMontagePageLimit && g.cellWidth > 1) --g.cellWidth;
  while (extent(g.rowsPerPage, g.cellHeight) > kMontagePageLimit && g.cellHeight > 1)
    --g.cellHeight;
  g.pageWidth = extent(g.columns, g.cellWidth);
  g.pageHeight = extent(g.rowsPerPage, g.cellHeight);
  return g;
}

// Pictures are loaded twice so that only one source is held at a time beside the pages. Returns 0
// when done, 1 when cancelled and 2 when no picture loads or a page cannot be made; pages is
// replaced only on success.
int BuildMontagePages(LProgressHandler& progress, const std::vector<std::string>& paths,
                      std::vector<LImageBuffer>& pages, int gap, const QVListedImageLoader& load) {
  progress.SetStatusText("Loading Image", 0);
  progress.SetProgress(0);
  if (progress.IsCancelled()) return 1;
  double done = 0;
  int n = int(paths.size());
  const double step0 = paths.empty() ? 0 : 0.2 / double(paths.size());
  int minW = INT_MAX, maxW = 0, minH = INT_MAX, maxH = 0;
  int loaded = 0;
  for (const std::string& path : paths) {
    LImageBuffer image;
    LProgressRange part(&progress, done, step0);
    const int r = load(part, path, image);
    if (r == 1 || progress.IsCancelled()) return 1;
    if (r != 0 || !image.IsValid()) {
      --n;
      continue;
    }
    ++loaded;
    done += step0;
    progress.SetProgress(done);
    minW = std::min(minW, image.GetWidth());
    maxW = std::max(maxW, image.GetWidth());
    minH = std::min(minH, image.GetHeight());
    maxH = std::max(maxH, image.GetHeight());
  }
  if (loaded == 0) return 2;
  const QVMontageGrid g = ComputeMontageGrid(loaded, minW, maxW, minH, maxH, gap);
  std::vector<LImageBuffer> out(size_t(g.pages));
  const uint32_t white = 0xFFFFFFFFu;
  for (LImageBuffer& page : out) {
    if (!page.Create(g.pageWidth, g.pageHeight, 0) || page.Fill(&white) != 0) return 2;
    done += 0.2 / g.pages;
    progress.SetProgress(done);
  }
  // Each picture advances the progress by three such steps, 0.6 in all, on top of 0.2 for
  // measuring and 0.2 for the blank pages. With 4 pictures a step is 0.05.
  const double step = 0.2 / loaded;
  int column = 0, row = 0, pageIndex = 0;
  for (const std::string& path : paths) {
    if (pageIndex >= g.pages) break;  // the file list changed between the passes
    LImageBuffer image;
    LProgressRange part(&progress, done, step);
    const int r = load(part, path, image);
    if (r == 1 || progress.IsCancelled()) return 1;
    if (r != 0 || !image.IsValid()) continue;
    done += step;
    int w = g.cellWidth;
    // Fits the width first and falls back to the height. In a 300 by 200 cell, a 600 by 800
    // picture would be 400 high, so it becomes 150 by 200. Smaller pictures are enlarged the same
    // way.
    int h = RoundHalfAway(float(image.GetHeight()) * g.cellWidth / image.GetWidth());
    if (h > g.cellHeight) {
      w = RoundHalfAway(float(image.GetWidth()) * g.cellHeight / image.GetHeight());
      h = g.cellHeight;
    }
    // A very thin picture can round to zero: 5000 by 1 in a 300 wide cell gives a height of 0.
    w = std::max(w, 1);
    h = std::max(h, 1);
    LImageBuffer fitted;
    image.ResizeInto(fitted, w, h, true, 1);
    image.Clear();
    if (!fitted.IsValid()) return 2;
    done += step;
    LImageBuffer placed;
    const LImageBuffer* source = &fitted;
    // The pages were created with format 0, so a picture in another format is converted before it
    // is copied in.
    if (fitted.GetPixelFormat() != 0) {
      if (!placed.Create(fitted.GetWidth(), fitted.GetHeight(), 0) || !placed.ConvertFrom(fitted))
        return 2;
      source = &placed;
    }
    // Centres the picture in its cell. With 300 wide cells and a gap of 10, a 150 wide picture in
    // column 1 starts at 310 + 75 = 385.
    const int x = column * (g.cellWidth + g.gap) + (g.cellWidth - source->GetWidth()) / 2;
    const int y = row * (g.cellHeight + g.gap) + (g.cellHeight - source->GetHeight()) / 2;
    if (CopyImageRect(*source, out[size_t(pageIndex)], x, y, 0, 0, source->GetWidth(),
                      source->GetHeight()) != 0)
      return 2;
    done += step;
    progress.SetProgress(std::min(done, 1.0));
    if (++column == g.columns) {
      column = 0;
      if (++row == g.rowsPerPage) {
        row = 0;
        ++pageIndex;
      }
    }
  }
  pages = std::move(out);
  progress.SetProgress(std::min(done, 1.0));
  return 0;
}

int LoadSelectedImages(LProgressHandler& progress, const std::vector<std::string>& paths,
                       const ConversionOptions& options, QVHtml5ImageSet& set) {
  size_t k = 0;
  // Stores one picture in the next free slot; callers check first that one is left. The size is
  // read after the effects, which may change it, and before MoveFrom hands the pixels over. A
  // failed effect ends the whole load with its result.
  auto take = [&](LProgressHandler& p, const std::string& path, LImageBuffer& frame) -> int {
    if (options.GetFileEffects(path.c_str()).HasAnyEffect()) {
      const int r = ApplyFileEffects(p, path.c_str(), frame, options);
      if (r != 0) return r;
    }
    set.widest = std::max(set.widest, frame.GetWidth());
    set.tallest = std::max(set.tallest, frame.GetHeight());
    set.images[k++].MoveFrom(frame);
    set.filled = k;
    return 0;
  };
  // 0 when the file gave what it could (maybe nothing), else the result that ends the load.
  auto load = [&](const std::string& path) -> int {
    const int32_t id = DetectSourceFormatId(path);
    if (LImageCodec(id).IsMultiFrame()) {
      LImageFileReader reader;
      if (reader.Open(&progress, path.c_str(), 5000) != 0) return 0;
      // The APNG reader's own frame walk, slow enough to be named; not a property of the format.
      if (id == kImageCodecAPNG) progress.SetStatusText("Decoding APNG image", 1);
      const uint64_t count = reader.GetFrameCount();
      for (uint64_t f = 1; f <= count && k < set.images.size(); ++f) {
        LImageBuffer frame;
        const int d = reader.DecodeFrame(&progress, &frame, f);
        if (d == 1) return 1;
        // A frame that cannot be decoded is passed over, so the file's other frames still reach
        // the page.
        if (d != 0) continue;
        if (const int r = take(progress, path, frame)) return r;
      }
      return 0;
    }
    LImageBuffer image;
    LImageFrameRequest request;
    request.Set(path.c_str(), 3000, 1, &image, nullptr);
    const int d = LoadImageFrame(&progress, &request);
    if (d == 1) return 1;
    return d != 0 ? 0 : take(progress, path, image);
  };
  for (const std::string& path : paths) {
    if (progress.IsCancelled()) return 1;
    const size_t before = k;
    if (k < set.images.size()) {
      if (const int r = load(path)) return r;
    }
    // A file is unread only if it filled no slot. An animation with one bad frame out of three
    // fills two and is not listed.
    if (k == before) set.unread.push_back(path);
  }
  return 0;
}

// Gives an upper limit, not a promise: a single-frame file counts as one without being opened. The
// multi-frame test must match the one in LoadSelectedImages, or frames would run out of slots.
size_t CountHtml5Frames(const std::vector<std::string>& paths) {
  size_t total = 0;
  LDefaultProgressHandler silent;
  for (const std::string& path : paths) {
    if (!LImageCodec(DetectSourceFormatId(path)).IsMultiFrame()) {
      ++total;
      continue;
    }
    LImageFileReader reader;
    if (reader.Open(&silent, path.c_str(), 5000) == 0) total += reader.GetFrameCount();
  }
  return total;
}

int WriteHtml5Output(LProgressHandler& progress, QVHtml5ImageSet& set, const std::string& folder,
                     int width, int height, const ConversionOptions& options,
                     std::string* pageFolder) {
  Html5PageRecord record;
  record.folder = ChooseHtml5PageFolder(folder);
  record.width = width;
  record.height = height;
  record.encodeSettings = options.encodeSettings;
  // The record only points into the set, so the set's images must stay in place until
  // WriteHtml5Page returns. Slots past filled hold no picture and are left out.
  for (size_t i = 0; i < set.filled; ++i) record.images.push_back(&set.images[i]);
  if (pageFolder) *pageFolder = record.folder;
  return WriteHtml5Page(record, progress);
}
