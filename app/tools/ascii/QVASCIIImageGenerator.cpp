/*
 * Turns pictures into text by matching brightness against the measured lightness of drawn
 * characters. BuildTables draws each character of the set, sums its pixels and scales the sums to
 * levels, from which it fills a table giving the nearest character for every level. Convert
 * shrinks the picture to one or four pixels per character, stretches their brightness over the
 * same levels and looks the characters up. It therefore needs a successful BuildTables first,
 * after which it can run for several pictures. Generate does both steps in turn.
 */
#include "app/tools/ascii/QVASCIIImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "graphics/LFontDescription.h"
#include "graphics/paint/LImageBufferPaintContext.h"
#include "image/geometry/ImageResize.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

// The cell is even so that it splits into four equal quadrants. MeasureGlyphs uses the pixel
// counts 34 * 34 = 1156 and 17 * 17 = 289.
constexpr int kCell = 34;
constexpr int kQuadrant = 17;
// Beyond this many cells the text would pass the size a text may grow to.
constexpr uint64_t kMaxCells = 0x20000000 / 2;

// The weights add up to 1, so the result stays within 0 to 255, and the fraction is dropped: pure
// green gives 182.376, hence 182.
inline uint64_t Luma(uint8_t r, uint8_t g, uint8_t b) {
  return uint64_t((0.2126 * r + 0.7152 * g) + 0.0722 * b);
}

// Shrinks a 32-bit picture at least twice in each direction by averaging the source pixels of
// every cell, on all cores: one pass over the pixels, where the resizer would filter. False
// when the picture is not of that kind.
bool ShrinkByAveraging(const LImageBuffer& source, LImageBuffer& out, int width, int height) {
  // The size test comes before Create, so an unsuitable picture costs no allocation. It also makes
  // each cell at least two pixels wide and high, so count below is never zero.
  const int w = source.GetWidth(), h = source.GetHeight();
  if (source.GetPixelFormat() != PixelFormatBGRA32 || !source.GetPixels() || w < 2 * width ||
      h < 2 * height || !out.Create(width, height, PixelFormatBGRA32) || !out.HasPixelMemory()) {
    return false;
  }
  std::vector<int> columnStart(size_t(width) + 1);
  // Cell x covers the source columns from entry x up to entry x + 1, without gaps or overlaps.
  // Seven columns shrunk to three give 0, 2, 4, 7, so the cells are 2, 2 and 3 wide. The 64-bit
  // product keeps x * w from overflowing.
  for (int x = 0; x <= width; ++x) columnStart[size_t(x)] = int(int64_t(x) * w / width);
  LParallelBands::Run(height, 1, 1, [&](int first, int end) {
    // Each band has its own sums and writes only its own output rows, so the bands need no lock.
    std::vector<uint64_t> sums(size_t(width) * 4);
    for (int oy = first; oy < end; ++oy) {
      const int y0 = int(int64_t(oy) * h / height), y1 = int(int64_t(oy + 1) * h / height);
      std::fill(sums.begin(), sums.end(), 0);
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = source.GetPixels() + uint64_t(y) * source.GetStride();
        for (int ox = 0; ox < width; ++ox) {
          uint64_t* sum = &sums[size_t(ox) * 4];
          const uint8_t* p = row + 4 * columnStart[size_t(ox)];
          const uint8_t* stop = row + 4 * columnStart[size_t(ox) + 1];
          uint64_t b = 0, g = 0, r = 0, a = 0;
          for (; p < stop; p += 4) b += p[0], g += p[1], r += p[2], a += p[3];
          sum[0] += b, sum[1] += g, sum[2] += r, sum[3] += a;
        }
      }
      uint8_t* target = out.GetWritablePixels() + uint64_t(oy) * out.GetStride();
      for (int ox = 0; ox < width; ++ox) {
        const uint64_t count =
            uint64_t(y1 - y0) * uint64_t(columnStart[size_t(ox) + 1] - columnStart[size_t(ox)]);
        // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
        for (int c = 0; c < 4; ++c)
          target[4 * ox + c] = uint8_t((sums[size_t(ox) * 4 + size_t(c)] + count / 2) / count);
      }
    }
  });
  return true;
}

}  // namespace

// Yields 95 bytes in ascending order. The loop ends with c at 0x7F, which a signed char can still
// hold.
std::string QVASCIIImageOptions::DefaultCharacters() {
  std::string set;
  for (char c = 0x20; c <= 0x7E; ++c) set += c;
  return set;
}

// A picture of 1000 x 800 at width 150 gives 800 * 150 / 1800 = 66 lines. A very flat one can give
// 0, which Convert rejects.
uint64_t QVASCIIImageGenerator::LineCount(uint64_t w, uint64_t h, uint64_t width) {
  const uint64_t columns = uint64_t(double(w) * 1.8);
  if (columns == 0) return 0;
  return h * width / columns;
}

// Sums the brightness of each drawn character, so a higher value means less ink, then scales the
// sums to 0 to 510, or 0 to 7 per quadrant in high detail. Only the list for the chosen detail is
// filled; the other is emptied. Returns 2 without memory or characters, and 1 when cancelled or
// when all sums are equal.
int QVASCIIImageGenerator::MeasureGlyphs(LProgressHandler& progress) {
  const std::string& set = options_.characters;
  const bool high = options_.highDetail;
  brightness_.assign(high ? 0 : set.size(), 0);
  for (auto& q : quadrants_) q.assign(high ? set.size() : 0, 0);

  LImageBuffer cell;
  if (!cell.Create(kCell, kCell, PixelFormatBGRA32) || !cell.HasPixelMemory()) {
    progress.ShowMessage("Out of memory");
    return 2;
  }
  LFontDescription font;
  font.SetFaceName(options_.fontName.c_str());
  font.size = 30;
  font.sizeUnit = LFontDescription::kUnitPixelHeight;
  const uint32_t white = 0xFFFFFFFF;
  // Starts at the sum of an all-white quadrant or cell, the largest possible, so any real sum can
  // lower it.
  uint64_t minimum = high ? 289 * 255 : 1156 * 255, maximum = 0;
  for (size_t c = 0; c < set.size(); ++c) {
    // Wipes the previous character, whose ink would otherwise be counted again.
    cell.Fill(&white);
    {
      // The context is flushed and closed before the pixels are read, so the drawing has reached
      // the cell by then.
      LImageBufferPaintContext context(&cell);
      if (!context.IsReady()) {
        progress.ShowMessage("Out of memory");
        return 2;
      }
      LPaintContext& pc = *context.GetPaintContext();
      pc.SetFont(font);
      pc.textColor = LGuiColorAlpha();
      const char glyph[2] = {set[c], 0};
      pc.DrawText(glyph, 0, 0, kCell, kCell, LDrawTextFormat::kAlignCentre,
                  LDrawTextFormat::kAlignTop, 0, LDrawTextFormat::kTrimNone);
      context.Flush();
    }
    if (progress.IsCancelled()) return 1;
    uint64_t sums[4] = {};
    for (int y = 0; y < kCell; ++y) {
      const uint8_t* row = cell.GetPixels() + uint64_t(y) * cell.GetStride();
      for (int x = 0; x < kCell; ++x) {
        const uint8_t* p = row + 4 * x;
        // The index runs top left, top right, bottom left, bottom right, the order in which the
        // lookup table packs the quadrants.
        sums[(y >= kQuadrant ? 2 : 0) + (x >= kQuadrant ? 1 : 0)] += Luma(p[2], p[1], p[0]);
      }
    }
    if (high) {
      for (int q = 0; q < 4; ++q) {
        quadrants_[q][c] = sums[q];
        minimum = std::min(minimum, sums[q]);
        maximum = std::max(maximum, sums[q]);
      }
    } else {
      const uint64_t total = sums[0] + sums[1] + sums[2] + sums[3];
      brightness_[c] = total;
      minimum = std::min(minimum, total);
      maximum = std::max(maximum, total);
    }
  }
  // Holds only for an empty set, where neither bound was ever updated.
  if (maximum < minimum) return 2;
  // With no spread between the characters, the scaling below would divide by zero.
  if (maximum == minimum) return 1;
  const double range = double(maximum - minimum);
  if (high) {
    // All quadrants share one minimum and maximum, so their levels stay comparable. With a range
    // of 23695, a sum 10000 above the minimum gives 2.95, hence 2.
    for (auto& q : quadrants_)
      for (uint64_t& v : q) v = uint64_t(double(v - minimum) * (7.0 / range));
  } else {
    for (uint64_t& v : brightness_) v = uint64_t((510.0 / range) * double(v - minimum));
  }
  return 0;
}

// Searches the whole set for every level. The strict comparison keeps the earlier character on a
// tie: with characters at 100 and 110, level 105 takes whichever comes first in the set.
void QVASCIIImageGenerator::BuildLookupTable() {
  const std::string& set = options_.characters;
  if (!options_.highDetail) {
    for (int level = 0; level < 511; ++level) {
      uint64_t best = UINT64_MAX;
      for (size_t c = 0; c < set.size(); ++c) {
        const uint64_t d = uint64_t(std::llabs(int64_t(brightness_[c]) - level));
        if (d < best) {
          best = d;
          mediumTable_[level] = uint8_t(set[c]);
        }
      }
    }
    return;
  }
  for (int index = 0; index < 4096; ++index) {
    // Unpacks three bits per quadrant, top left highest: index 1234 stands for levels 2, 3, 2, 2,
    // as 2 * 512 + 3 * 64 + 2 * 8 + 2.
    const int64_t wanted[4] = {index >> 9, (index >> 6) & 7, (index >> 3) & 7, index & 7};
    // Four quadrants differ by at most 4 * 7 = 28, so the first character always beats this start
    // value.
    int64_t best = 32;
    for (size_t c = 0; c < set.size(); ++c) {
      int64_t sum = 0;
      for (int q = 0; q < 4; ++q) sum += std::llabs(int64_t(quadrants_[q][c]) - wanted[q]);
      if (sum < best) {
        best = sum;
        highTable_[index] = uint8_t(set[c]);
      }
    }
  }
}

// If measuring fails, the lookup tables and their recorded detail stay as they were.
int QVASCIIImageGenerator::BuildTables(LProgressHandler& progress) {
  const int measured = MeasureGlyphs(progress);
  if (measured != 0) return measured;
  BuildLookupTable();
  tablesHighDetail_ = options_.highDetail;
  return 0;
}

int QVASCIIImageGenerator::Convert(LProgressHandler& progress, const LImageBuffer& source,
                                   std::string& text) const {
  const uint64_t w = uint64_t(std::max(0, source.GetWidth()));
  const uint64_t h = uint64_t(std::max(0, source.GetHeight()));
  if (w == 0 || h == 0 || !source.IsValid()) return 2;
  // Follows the detail the tables were built for, not the current option, so the sampling always
  // matches the table being read.
  const bool high = tablesHighDetail_;
  const uint64_t columns = options_.width;
  const uint64_t lines = LineCount(w, h, columns);
  text.clear();
  if (lines == 0 || columns == 0 || columns * lines > kMaxCells) return 2;
  const int scale = high ? 2 : 1;

  LImageBuffer resized;
  if (progress.IsCancelled()) return 1;
  // At 150 columns and 66 lines, high detail asks for 300 x 132 pixels. Pictures less than twice
  // that size, or in another pixel format, go to the resizer.
  if (!ShrinkByAveraging(source, resized, int(columns) * scale, int(lines) * scale)) {
    const int resizedResult = ResizeImageWithProgress(
        &progress, source, resized, int(columns) * scale, int(lines) * scale, false,
        ResampleMethodSmooth);
    if (resizedResult != 0) return resizedResult;
  }
  LImageBuffer converted;
  const LImageBuffer* pixels = &resized;
  if (resized.GetPixelFormat() != PixelFormatBGRA32) {
    if (!converted.Create(resized.GetWidth(), resized.GetHeight(), PixelFormatBGRA32) ||
        !converted.ConvertFrom(resized)) {
      return 2;
    }
    pixels = &converted;
  }
  const int rw = pixels->GetWidth(), rh = pixels->GetHeight();
  std::vector<double> values;
  try {
    values.resize(uint64_t(rw) * uint64_t(rh));
  } catch (const std::bad_alloc&) {
    return 2;
  }
  double low = 255, highest = 0;
  for (int y = 0; y < rh; ++y) {
    const uint8_t* row = pixels->GetPixels() + uint64_t(y) * pixels->GetStride();
    double* out = values.data() + uint64_t(y) * uint64_t(rw);
    for (int x = 0; x < rw; ++x) {
      const uint8_t* p = row + 4 * x;
      // Fully transparent pixels count as white; partial transparency is ignored.
      double v = p[3] == 0 ? 255.0 : (0.2126 * p[2] + 0.7152 * p[1]) + 0.0722 * p[0];
      if (high) v = std::trunc(v);
      out[x] = v;
      low = std::min(low, v);
      highest = std::max(highest, v);
    }
  }
  // A picture of one even brightness would divide by zero below. With the full range instead it
  // keeps its own tone: brightness 128 becomes level 256 of 510.
  if (low == highest) {
    low = 0;
    highest = 255;
  }
  const double steps = high ? 7.0 : 510.0;
  // Inversion measures from the brightest value with a negative factor. With brightnesses from 50
  // to 200, a value of 100 is level 170 normally and 340 inverted.
  const double base = options_.invert ? highest : low;
  const double factor = options_.invert ? steps / (low - highest) : steps / (highest - low);
  auto level = [&](double v) { return std::clamp(int((v - base) * factor), 0, int(steps)); };

  // The exact final size: every line holds its columns plus CR and LF.
  text.reserve(lines * (columns + 2));
  if (!high) {
    for (uint64_t y = 0; y < lines; ++y) {
      const double* row = values.data() + y * columns;
      for (uint64_t x = 0; x < columns; ++x) text += char(mediumTable_[level(row[x])]);
      text += "\r\n";
    }
  } else {
    const uint64_t stride = uint64_t(rw);
    for (uint64_t i = 0; i < lines; ++i) {
      // Each text line takes two pixel rows and each character two neighbouring pixels from both,
      // combined in the table's index order.
      const double* top = values.data() + 2 * i * stride;
      const double* bottom = top + stride;
      for (uint64_t j = 0; j < columns; ++j) {
        const int index = level(top[2 * j]) * 512 + level(top[2 * j + 1]) * 64 +
                          level(bottom[2 * j]) * 8 + level(bottom[2 * j + 1]);
        text += char(highTable_[index]);
      }
      text += "\r\n";
    }
  }
  return 0;
}

// An empty set is refused before any measuring. A failed build returns before Convert, so the text
// keeps its old content.
int QVASCIIImageGenerator::Generate(LProgressHandler& progress, const LImageBuffer& source,
                                    std::string& text) {
  if (options_.characters.empty()) return 2;
  const int built = BuildTables(progress);
  if (built != 0) return built;
  return Convert(progress, source, text);
}
