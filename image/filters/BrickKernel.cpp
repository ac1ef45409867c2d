#include "image/filters/BrickKernel.h"

#include <algorithm>
#include <cmath>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/filters/ColourWordRows.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

// Beyond these no image buffer could hold the tile or its bevel profile; the limits only keep
// the integer arithmetic defined for absurd settings.
constexpr float kMaxTileSide = 1 << 28;
constexpr float kMaxBevel = 1 << 20;

// Pixels handled per stack chunk when rows are turned into colour words and back.
constexpr int kChunk = 512;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// One brick row: its table row, place and the part of it inside the image.
struct BrickRow {
  int64_t y, x0;
  int64_t top, bottom;  // image rows [top, bottom)
};

class BrickWall {
 public:
  BrickWall(LImageBuffer& image, const LImageBuffer& tile, const BrickLayout& layout)
      : image_(image), tile_(tile), layout_(layout) {}

  bool Paint() {
    format_ = image_.GetPixelFormat();
    width_ = image_.GetWidth();
    height_ = image_.GetHeight();
    if (!IsKernelPixelFormat(format_) || !image_.IsValid() || !image_.StridesHoldRows() ||
        tile_.GetPixelFormat() != PixelFormatBGRA32 || !tile_.IsValid() ||
        !tile_.StridesHoldRows() || tile_.GetWidth() != layout_.tileWidth ||
        tile_.GetHeight() != layout_.tileHeight || layout_.rowStep < 1) {
      return false;
    }
    pixels_ = image_.GetWritablePixels();
    tilePixels_ = tile_.GetPixels();
    if (!pixels_ || !tilePixels_) return false;
    const int64_t tw = layout_.tileWidth, th = layout_.tileHeight;
    // Rows while y < height + tileHeight, bricks while x < width + tileWidth; the table keeps
    // every one of them, so a brick's place in it follows the order bricks are laid in.
    rows_ = (height_ + th + layout_.rowStep - 1) / layout_.rowStep + 1;
    columns_ = (width_ + tw + tw / 2 + tw - 1) / tw;
    colours_.reset(NewArrayChecked32(CheckedByteCount(rows_, columns_)));
    if (!colours_) return false;

    const uint64_t brickRowBytes = uint64_t(width_) * th * GetPixelFormatStep(format_);
    LParallelBands::Run(int(rows_), LParallelBands::MinRowsForBytes(brickRowBytes), 1,
                        [this](int first, int end) {
                          for (int r = first; r < end; ++r) AverageRow(r);
                        });
    // Every colour is known before the first pixel changes, so the wall is painted in place.
    const uint64_t rowBytes = uint64_t(width_) * (GetPixelFormatStep(format_) + 4);
    LParallelBands::Run(int(height_), LParallelBands::MinRowsForBytes(rowBytes), 1,
                        [this](int first, int end) {
                          for (int y = first; y < end; ++y) PaintRow(y);
                        });
    return true;
  }

 private:
  BrickRow Row(int64_t r) const {
    BrickRow row;
    row.y = layout_.RowY(r);
    row.x0 = layout_.RowX(r);
    row.top = std::max<int64_t>(row.y, 0);
    row.bottom = std::min<int64_t>(row.y + layout_.tileHeight, height_);
    return row;
  }

  uint8_t* ImageRow(int64_t y) const { return pixels_ + uint64_t(y) * image_.GetStride(); }

  // The average red, green and blue of every brick of row r; alpha 0 marks a brick that lies
  // outside the image.
  void AverageRow(int64_t r) const {
    const BrickRow row = Row(r);
    const int64_t tw = layout_.tileWidth;
    const int step = GetPixelFormatStep(format_);
    uint32_t words[kChunk];
    for (int64_t c = 0; c < columns_; ++c) {
      uint32_t& colour = colours_[r * columns_ + c];
      colour = 0;
      const int64_t x = row.x0 + c * tw;
      const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(x + tw, width_);
      if (row.top >= row.bottom || left >= right) continue;
      uint64_t red = 0, green = 0, blue = 0;
      for (int64_t y = row.top; y < row.bottom; ++y) {
        const uint8_t* pixels = ImageRow(y);
        for (int64_t at = left; at < right; at += kChunk) {
          const int n = int(std::min<int64_t>(kChunk, right - at));
          UnpackColourWords(format_, pixels + at * step, words, n);
          for (int i = 0; i < n; ++i) {
            red += words[i] >> 16 & 0xFF;
            green += words[i] >> 8 & 0xFF;
            blue += words[i] & 0xFF;
          }
        }
      }
      const uint64_t count = uint64_t(right - left) * uint64_t(row.bottom - row.top);
      colour = 0xFF000000 | uint32_t(red / count) << 16 | uint32_t(green / count) << 8 |
               uint32_t(blue / count);
    }
  }

  void PaintRow(int64_t y) {
    const int64_t tw = layout_.tileWidth, th = layout_.tileHeight, s = layout_.rowStep;
    // Brick rows that cover image row y, earliest first: later bricks overwrite earlier ones.
    const int64_t firstRow = std::max<int64_t>(FloorDiv(y - th, s) + 2, 0);
    const int64_t lastRow = std::min<int64_t>(FloorDiv(y, s) + 1, rows_ - 1);
    const bool keepAlpha = PixelFormatHasAlpha(format_);
    const int step = GetPixelFormatStep(format_);
    uint8_t* pixels = ImageRow(y);
    uint32_t source[kChunk], out[kChunk];
    for (int64_t at = 0; at < width_; at += kChunk) {
      const int n = int(std::min<int64_t>(kChunk, width_ - at));
      if (keepAlpha) UnpackColourWords(format_, pixels + at * step, source, n);
      std::fill(out, out + n, kBrickMortarColour);
      for (int64_t r = firstRow; r <= lastRow; ++r) {
        const BrickRow row = Row(r);
        const uint8_t* tileRow = tilePixels_ + uint64_t(y - row.y) * tile_.GetStride();
        const int64_t c0 = std::max<int64_t>(FloorDiv(at - row.x0, tw), 0);
        const int64_t c1 = std::min<int64_t>(FloorDiv(at + n - 1 - row.x0, tw), columns_ - 1);
        for (int64_t c = c0; c <= c1; ++c) {
          const uint32_t colour = colours_[r * columns_ + c];
          if (colour == 0) continue;
          const int64_t x = row.x0 + c * tw;
          const int64_t left = std::max(x, at), right = std::min(x + tw, at + n);
          BlendSpan(colour, tileRow + (left - x) * 4, out + (left - at), int(right - left));
        }
      }
      if (keepAlpha) {
        for (int i = 0; i < n; ++i) out[i] = (out[i] & 0xFFFFFF) | (source[i] & 0xFF000000);
      }
      PackColourWords(format_, out, pixels + at * step, n);
    }
  }

  // The tile over the brick colour, per channel: an overlay, (t x a) >> 7 for a dark channel a
  // and 255 - (((255 - t) x (255 - a)) >> 7) for a light one. Both are ((t ^ x) x m >> 7) ^ x
  // with x = 0 or 255. The rim is the face over a colour of 128.
  static void BlendSpan(uint32_t colour, const uint8_t* tile, uint32_t* out, int n) {
    uint32_t m[3], x[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = colour >> (8 * k) & 0xFF;
      x[k] = a < 128 ? 0 : 255;
      m[k] = a < 128 ? a : 255 - a;
    }
    for (int i = 0; i < n; ++i, tile += 4) {
      const uint8_t kind = tile[3];
      if (kind == BrickTileMortar) continue;
      uint32_t word = 0xFF000000;
      for (int k = 0; k < 3; ++k) {
        const uint32_t mk = kind == BrickTileRim ? 127 : m[k];
        const uint32_t xk = kind == BrickTileRim ? 255 : x[k];
        word |= ((((tile[k] ^ xk) * mk) >> 7) ^ xk) << (8 * k);
      }
      out[i] = word;
    }
  }

  LImageBuffer& image_;
  const LImageBuffer& tile_;
  const BrickLayout& layout_;
  uint8_t* pixels_ = nullptr;
  const uint8_t* tilePixels_ = nullptr;
  int format_ = 0;
  int64_t width_ = 0, height_ = 0;
  int64_t rows_ = 0, columns_ = 0;
  std::unique_ptr<uint32_t[]> colours_;
};

}  // namespace

bool MakeBrickLayout(const BrickSettings& settings, int imageHeight, BrickLayout* layout) {
  if (!layout || !(settings.brickCount > 0) || imageHeight < 0) return false;
  const float f = std::round(float(imageHeight) / settings.brickCount);
  if (!(f <= kMaxTileSide)) return false;
  int64_t tileWidth, tileHeight;
  if (settings.brickShape == BrickShapeHexagonal) {
    tileHeight = int64_t(2 * f);
    tileWidth = int64_t(std::round(double(f) * 1.7320508075688772));
  } else {
    tileHeight = int64_t(f);
    tileWidth = int64_t(2 * f);
  }
  tileHeight = std::max<int64_t>(tileHeight, 3);
  tileWidth = std::max<int64_t>(tileWidth, 6);
  const float bevel = std::round(settings.brickPadding * float(tileHeight));
  if (!(std::fabs(bevel) <= kMaxBevel)) return false;
  layout->tileWidth = int(tileWidth);
  layout->tileHeight = int(tileHeight);
  // A negative width would make no rim and, for hexagons, rows that never advance.
  layout->bevel = std::max(int(bevel), 0);
  layout->rowStep = layout->tileHeight;
  if (settings.brickShape == BrickShapeHexagonal) {
    // The factor is the sine of 30 degrees as single precision computes it.
    layout->rowStep -=
        int(std::round((layout->tileHeight * 0.5 - layout->bevel) * 0.5000000126183913));
  }
  return true;
}

int GetBrickOutline(const BrickSettings& settings, const BrickLayout& layout, float points[7][2]) {
  const float w = float(layout.tileWidth), h = float(layout.tileHeight), b = float(layout.bevel);
  if (settings.brickShape == BrickShapeHexagonal) {
    const float cx = w * 0.5f, cy = h * 0.5f;
    const float r = std::round(h * 0.5f - b);
    for (int i = 0; i < 7; ++i) {
      const float angle = float(i * 60 + 30) * 0.017453292f;
      points[i][0] = cx + r * std::cos(angle);
      points[i][1] = cy + r * std::sin(angle);
    }
    return 7;
  }
  if (settings.brickShape == BrickShapeRectangular) {
    const float corners[5][2] = {
        {b, b}, {w - 1 - b, b}, {w - 1 - b, h - 1 - b}, {b, h - 1 - b}, {b, b}};
    std::copy(&corners[0][0], &corners[0][0] + 10, &points[0][0]);
    return 5;
  }
  return 0;
}

std::unique_ptr<uint8_t[]> MakeBevelProfile(int bevel) {
  const int64_t size = std::max<int64_t>(2 * int64_t(bevel) + 1, 0);
  std::unique_ptr<uint8_t[]> profile(NewArrayChecked(CheckedByteCount(size, size)));
  if (!profile) return profile;
  const float b = float(bevel);
  for (int64_t j = 0; j < size; ++j) {
    for (int64_t i = 0; i < size; ++i) {
      const float dx = float(i - bevel), dy = float(j - bevel);
      const float g = std::sqrt(dx * dx + dy * dy);
      uint8_t v = 0;
      if (g < b + 1) {
        const float m = bevel == 0 ? 255.0f : g * 255.0f / b - 255.0f;
        v = uint8_t(255.0f - std::sqrt(std::max(65025.0f - m * m, 0.0f)));
      }
      profile[j * size + i] = v;
    }
  }
  return profile;
}

void StampBevel(LImageBuffer& tile, const uint8_t* profile, int size, int x, int y) {
  if (!profile || size <= 0 || tile.GetPixelFormat() != PixelFormatBGRA32) return;
  uint8_t* pixels = tile.GetWritablePixels();
  if (!pixels) return;
  const int64_t b = (size - 1) / 2, w = tile.GetWidth(), h = tile.GetHeight();
  // Only the cells that land on the tile.
  const int64_t i0 = std::max<int64_t>(b - x, 0), i1 = std::min<int64_t>(w - x + b, size);
  const int64_t j0 = std::max<int64_t>(b - y, 0), j1 = std::min<int64_t>(h - y + b, size);
  for (int64_t j = j0; j < j1; ++j) {
    uint8_t* row = pixels + uint64_t(y + j - b) * tile.GetStride();
    const uint8_t* cells = profile + j * size;
    for (int64_t i = i0; i < i1; ++i) {
      uint8_t* p = row + uint64_t(x + i - b) * 4;
      const uint8_t v = cells[i];
      if (p[2] < v) {
        p[0] = p[1] = p[2] = v;
        p[3] = BrickTileRim;
      }
    }
  }
}

int RaiseBevelAlongOutline(const LImageBuffer& outline, LImageBuffer& tile, const uint8_t* profile,
                           int size, LProgressHandler* progress) {
  const uint8_t* pixels = outline.GetPixels();
  if (!pixels || outline.GetPixelFormat() != PixelFormatBGRA32) return 0;
  for (int y = 0; y < outline.GetHeight(); ++y) {
    const uint8_t* p = pixels + uint64_t(y) * outline.GetStride();
    for (int x = 0; x < outline.GetWidth(); ++x, p += 4) {
      if (x % 63 == 0 && progress->IsCancelled()) return 1;
      // The drawing comes back with straight alpha: the stroke's coverage is its premultiplied
      // red.
      const uint32_t red = (uint32_t{p[2]} * p[3] + 127) / 255;
      if ((red >> 2) > 24) StampBevel(tile, profile, size, x, y);
    }
  }
  return 0;
}

void EmbossTile(LImageBuffer& tile) {
  if (tile.GetPixelFormat() != PixelFormatBGRA32 || !tile.IsValid()) return;
  uint8_t* pixels = tile.GetWritablePixels();
  if (!pixels) return;
  const int w = tile.GetWidth(), h = tile.GetHeight();
  const uint64_t stride = tile.GetStride();
  std::unique_ptr<int32_t[]> values(NewArrayChecked<int32_t>(CheckedByteCount(w, h)));
  if (!values) return;
  static constexpr float kWeights[3][3] = {{-2, -1, 0.5f}, {-1, 0, 1}, {-0.5f, 1, 2}};
  float smallest = 1000, largest = -1000;
  for (int y = 0; y < h; ++y) {
    const uint8_t* rows[3];
    for (int k = 0; k < 3; ++k)
      rows[k] = pixels + uint64_t(std::clamp(y + k - 1, 0, h - 1)) * stride;
    for (int x = 0; x < w; ++x) {
      const int columns[3] = {std::max(x - 1, 0), x, std::min(x + 1, w - 1)};
      float sum = 0;
      for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) sum += kWeights[k][i] * float(rows[k][columns[i] * 4 + 2]);
      }
      values[uint64_t(y) * w + x] = int32_t(std::lround(sum));
      smallest = std::min(smallest, sum);
      largest = std::max(largest, sum);
    }
  }
  const float range = largest - smallest;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = pixels + uint64_t(y) * stride;
    for (int x = 0; x < w; ++x, p += 4) {
      const float offset = float(values[uint64_t(y) * w + x]) - smallest;
      const float level = range > 1 ? offset / range * 255.0f : offset * 255.0f;
      // A rounded value may fall half a step outside the extremes: clamp, never wrap.
      const uint8_t grey = uint8_t(std::clamp(int(level), 0, 255));
      p[0] = p[1] = p[2] = grey;
    }
  }
}

bool PaintBrickWall(LImageBuffer& image, const LImageBuffer& tile, const BrickLayout& layout) {
  return BrickWall(image, tile, layout).Paint();
}
