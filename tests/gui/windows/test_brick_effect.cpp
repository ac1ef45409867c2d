// The brick effect: layout of tiles and rows, the bevel profile, the classified and embossed
// tile, and the painted wall against a plain brick-by-brick painter in every kernel format.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "graphics/paint/BrickEffect.h"
#include "image/filters/BrickKernel.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/PixelFormats.h"
#include "tests/gui/PaintTestUtil.h"
#include "tests/image/EffectTestUtil.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using effecttest::RandomImage;
using effecttest::WordAt;
using imagetest::CancellingHandler;
using imagetest::RowBytes;

// Padding is a fraction of the tile's height, not a pixel count: 0.2 on a tile 20 high gives a
// bevel of 4. Fields not set here keep the defaults of BrickSettings.
BrickSettings Settings(float count, float padding, int shape) {
  BrickSettings s;
  s.brickCount = count;
  s.brickPadding = padding;
  s.brickShape = shape;
  return s;
}

// Bytes 0 to 2 hold the tile's grey and byte 3 its class: mortar, rim, or a face from 2 up. The
// step of 4 fits 32-bit buffers only, and the pointer is good only while the tile keeps its
// buffer.
const uint8_t* TilePixel(const LImageBuffer& tile, int x, int y) {
  return tile.GetPixels() + y * tile.GetStride() + x * 4;
}

TEST(BrickLayout, TilesRowsAndBevels) {
  const struct {
    BrickSettings settings;
    int height;
    int tileWidth, tileHeight, bevel, rowStep;
  } cases[] = {
      {Settings(10, 0.1f, BrickShapeRectangular), 100, 20, 10, 1, 10},
      // round(10 x 1.732) = 17; rows overlap by round((10 - 4) / 2) = 3.
      {Settings(10, 0.2f, BrickShapeHexagonal), 100, 17, 20, 4, 17},
      {Settings(10, 0, BrickShapeHexagonal), 100, 17, 20, 0, 15},
      // More bricks than rows of pixels: the smallest tile.
      {Settings(50, 0.25f, BrickShapeRectangular), 10, 6, 3, 1, 3},
      {Settings(3, 0.5f, BrickShapeRectangular), 1, 6, 3, 2, 3},
      // A negative padding draws no rim rather than a negative one.
      {Settings(4, -2, BrickShapeHexagonal), 40, 17, 20, 0, 15},
  };
  for (const auto& c : cases) {
    BrickLayout layout;
    // For the first case 100 / 10 gives a height of 10, the width is twice that, the bevel is 0.1
    // x 10 = 1 and rows follow each other without overlap. Hexagonal tiles are twice as high for
    // the same count.
    ASSERT_TRUE(MakeBrickLayout(c.settings, c.height, &layout));
    EXPECT_EQ(layout.tileWidth, c.tileWidth);
    EXPECT_EQ(layout.tileHeight, c.tileHeight);
    EXPECT_EQ(layout.bevel, c.bevel);
    EXPECT_EQ(layout.rowStep, c.rowStep);
  }
  // Row 0 starts one row step above the image. Even rows are shifted left by half a tile, 20 / 2 =
  // 10, and odd rows start at 0, so the joints of neighbouring rows are staggered.
  BrickLayout layout;
  ASSERT_TRUE(MakeBrickLayout(Settings(10, 0, BrickShapeRectangular), 100, &layout));
  EXPECT_EQ(layout.RowY(0), -10);
  EXPECT_EQ(layout.RowY(1), 0);
  EXPECT_EQ(layout.RowX(0), -10);
  EXPECT_EQ(layout.RowX(1), 0);
  EXPECT_EQ(layout.RowX(2), -10);
  // The count divides the height, so zero, negative and NaN counts must be refused. 100 / 1e-30 is
  // 1e32, which no int can hold.
  for (float count : {0.0f, -3.0f, NAN, 1e-30f}) {
    EXPECT_FALSE(MakeBrickLayout(Settings(count, 0.1f, 0), 100, &layout)) << count;
  }
}

TEST(BrickTile, BevelProfileCells) {
  // b = 2: 255 - sqrt(65025 - m^2), m = g x 127.5 - 255, for g < 3.
  const std::unique_ptr<uint8_t[]> p = MakeBevelProfile(2);
  ASSERT_TRUE(p);
  // A bevel of b gives a square of 2b + 1 cells a side, here 5, stored row by row with its centre
  // at (2, 2); g is the distance from that centre.
  auto cell = [&](int i, int j) { return p[j * 5 + i]; };
  EXPECT_EQ(cell(2, 2), 255);  // g = 0
  EXPECT_EQ(cell(3, 2), 34);   // g = 1
  EXPECT_EQ(cell(3, 3), 11);   // g = sqrt 2
  EXPECT_EQ(cell(4, 2), 0);    // g = 2
  // Values are cut, not rounded: m is about 30.1 here, which gives 1.78 and is stored as 1. Past g
  // = 2 the profile rises again, so the corners are not 0.
  EXPECT_EQ(cell(4, 3), 1);    // g = sqrt 5
  EXPECT_EQ(cell(4, 4), 22);   // g = sqrt 8
  EXPECT_EQ(cell(0, 0), 22);
  // With no bevel the square shrinks to its centre cell, which keeps the full height.
  const std::unique_ptr<uint8_t[]> one = MakeBevelProfile(0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one[0], 255);
}

TEST(BrickTile, StampRaisesOnlyDarkerPixelsToRim) {
  // An all-zero tile is all mortar, so a changed class byte shows where a stamp landed.
  LImageBuffer tile = painttest::MakeImage(6, 5, 0x00000000);
  const std::unique_ptr<uint8_t[]> p = MakeBevelProfile(1);
  StampBevel(tile, p.get(), 3, 0, 0);  // partly off the tile
  EXPECT_EQ(TilePixel(tile, 0, 0)[2], 255);
  EXPECT_EQ(TilePixel(tile, 0, 0)[3], BrickTileRim);
  // The stamp is 3 cells wide and centred on (0, 0), so it reaches column 1 at most.
  EXPECT_EQ(TilePixel(tile, 2, 0)[3], BrickTileMortar);
  // A face pixel of grey 250 is darker than the centre cell's 255. The stamp must therefore raise
  // its grey and also turn its class from face back to rim.
  uint8_t* face = tile.GetWritablePixels() + 2 * tile.GetStride() + 4 * 4;
  face[0] = face[1] = face[2] = 250, face[3] = 255;
  StampBevel(tile, p.get(), 3, 4, 2);
  EXPECT_EQ(face[2], 255);
  EXPECT_EQ(face[3], BrickTileRim);
  StampBevel(tile, p.get(), 3, 5, 4);  // profile cells of 0 change nothing
  EXPECT_EQ(TilePixel(tile, 5, 4)[3], BrickTileRim);
  EXPECT_EQ(TilePixel(tile, 4, 4)[3], BrickTileMortar);
}

TEST(BrickTile, EmbossNormalisesWithoutWrapping) {
  // Reds 0, 0, 1 in one row: h = 3.5 x (right - left) = 0, 3.5, 3.5; rounded 0, 4, 4; the range
  // is 3.5, so the two bright pixels reach 291 before they are kept to 255.
  LImageBuffer tile = painttest::MakeImage(3, 1, 0x07000000);
  // Byte 2 of the third pixel is its red, the channel the slope is taken from.
  tile.GetWritablePixels()[2 * 4 + 2] = 1;
  EmbossTile(tile);
  EXPECT_EQ(TilePixel(tile, 0, 0)[2], 0);
  EXPECT_EQ(TilePixel(tile, 1, 0)[2], 255);
  // Reading blue here, where only red was set before, shows that the result goes to all colour
  // channels.
  EXPECT_EQ(TilePixel(tile, 2, 0)[0], 255);
  EXPECT_EQ(TilePixel(tile, 2, 0)[3], 7);  // alpha stays
  // A flat tile has a height range of 0, so there is nothing to divide by, and the result must be
  // 0 instead of the old grey 0x80.
  LImageBuffer flat = painttest::MakeImage(4, 4, 0xFF808080);
  EmbossTile(flat);
  EXPECT_EQ(TilePixel(flat, 2, 2)[1], 0);
}

TEST(BrickTile, ClassifiedIntoMortarRimAndFace) {
  for (int shape : {BrickShapeRectangular, BrickShapeHexagonal}) {
    SCOPED_TRACE(shape);
    const BrickSettings settings = Settings(5, 0.15f, shape);
    BrickLayout layout;
    ASSERT_TRUE(MakeBrickLayout(settings, 200, &layout));
    LImageBuffer tile;
    ASSERT_TRUE(tile.Create(layout.tileWidth, layout.tileHeight, PixelFormatBGRA32));
    // The builder returns 0 on success. The wrong pixel format below gives 2, and a cancelled
    // effect gives 1.
    ASSERT_EQ(BuildBrickTile(settings, nullptr, tile, layout.bevel), 0);
    const int w = layout.tileWidth, h = layout.tileHeight, b = layout.bevel;
    EXPECT_GE(TilePixel(tile, w / 2, h / 2)[3], 2);  // face
    // Embossing stretches the heights over the full range, so both 0 and 255 have to occur
    // somewhere in the tile.
    int low = 255, high = 0, rims = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = TilePixel(tile, x, y);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
        low = std::min<int>(low, p[2]);
        high = std::max<int>(high, p[2]);
        rims += p[3] == BrickTileRim;
      }
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 255);
    EXPECT_GT(rims, 0);
    if (shape == BrickShapeRectangular) {
      // The rim runs along the tile's edges. With 200 / 5 the tile is 80 x 40 and b is 6, so the
      // probes are (5, 20) and (40, 5).
      EXPECT_EQ(TilePixel(tile, b - 1, h / 2)[3], BrickTileRim);
      EXPECT_EQ(TilePixel(tile, w / 2, b - 1)[3], BrickTileRim);
    } else {
      EXPECT_EQ(TilePixel(tile, 0, 0)[3], BrickTileMortar);  // outside the hexagon
      EXPECT_EQ(TilePixel(tile, w - 1, h - 1)[3], BrickTileMortar);
    }
  }
  // Any other shape draws nothing.
  LImageBuffer tile;
  ASSERT_TRUE(tile.Create(20, 10, PixelFormatBGRA32));
  ASSERT_EQ(BuildBrickTile(Settings(5, 0.1f, 7), nullptr, tile, 1), 0);
  for (uint8_t byte : RowBytes(tile)) ASSERT_EQ(byte, 0);
  LImageBuffer wrong;
  ASSERT_TRUE(wrong.Create(20, 10, PixelFormatRGBA32));
  EXPECT_EQ(BuildBrickTile(Settings(5, 0.1f, 0), nullptr, wrong, 1), 2);
}

// The wall painted brick by brick, straight from the rules: a mortar-filled result, each brick's
// average over the image, the tile blended over it, later bricks over earlier ones, and alpha
// taken back from the image where the format has it.
LImageBuffer PaintPlainly(const LImageBuffer& image, const LImageBuffer& tile,
                          const BrickLayout& layout) {
  // Shares the layout and tile with the caller and recomputes only the wall, so a mistake in the
  // tile itself would not show up in a comparison with this result.
  const int w = image.GetWidth(), h = image.GetHeight(), format = image.GetPixelFormat();
  const int tw = layout.tileWidth, th = layout.tileHeight;
  std::vector<uint32_t> out(size_t(w) * h, kBrickMortarColour);
  int row = 0;
  // Starting a step above the image and running past its bottom covers the bricks that are cut by
  // the edges; the row number only decides the half-tile shift.
  for (int y = -layout.rowStep; y < h + th; y += layout.rowStep, ++row) {
    for (int x = row % 2 == 0 ? -(tw / 2) : 0; x < w + tw; x += tw) {
      uint64_t sum[3] = {0, 0, 0}, count = 0;
      // A brick cut by the edge averages just its visible pixels, so the clipped ranges and the
      // count have to agree.
      for (int j = std::max(y, 0); j < std::min(y + th, h); ++j) {
        for (int i = std::max(x, 0); i < std::min(x + tw, w); ++i) {
          const uint32_t word = WordAt(image, i, j);
          for (int c = 0; c < 3; ++c) sum[c] += word >> (8 * c) & 0xFF;
          ++count;
        }
      }
      // Bricks wholly outside the image have no pixels, and the average below would divide by
      // zero.
      if (count == 0) continue;
      for (int j = 0; j < th; ++j) {
        for (int i = 0; i < tw; ++i) {
          if (x + i < 0 || x + i >= w || y + j < 0 || y + j >= h) continue;
          const uint8_t* t = TilePixel(tile, i, j);
          // Mortar pixels are skipped, not painted, so where hexagonal rows overlap the earlier
          // brick stays visible.
          if (t[3] == 0) continue;
          uint32_t word = 0xFF000000;
          for (int c = 0; c < 3; ++c) {
            // The rim is blended over a neutral 128 in place of the brick's average, so it looks
            // the same on every brick.
            const uint32_t a = t[3] == 1 ? 128 : uint32_t(sum[c] / count);
            // An overlay blend split at 128. For a tile value of 200, an average of 100 gives 200
            // x 100 >> 7 = 156, and an average of 200 gives 255 - (55 x 55 >> 7) = 232.
            const uint32_t v = a < 128 ? (t[c] * a) >> 7 : 255 - (((255 - t[c]) * (255 - a)) >> 7);
            word |= v << (8 * c);
          }
          out[size_t(y + j) * w + x + i] = word;
        }
      }
    }
  }
  LImageBuffer result;
  result.Create(w, h, format);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t word = out[size_t(y) * w + x];
      if (PixelFormatHasAlpha(format))
        word = (word & 0xFFFFFF) | (WordAt(image, x, y) & 0xFF000000);
      uint8_t* p =
          result.GetWritablePixels() + y * result.GetStride() + x * GetPixelFormatStep(format);
      // This format has a spare top bit that is not alpha. The image's own bytes are copied first
      // so that the bit can be put back after packing.
      if (format == PixelFormatXRGB1555) {
        memcpy(p, image.GetPixels() + y * image.GetStride() + x * 2, 2);
        const uint8_t high = p[1] & 0x80;
        GetPixelPackFunction(format)(p, word);
        p[1] = uint8_t((p[1] & 0x7F) | high);
      } else {
        GetPixelPackFunction(format)(p, word);
      }
    }
  }
  return result;
}

TEST(BrickEffect, WallMatchesAPlainPainterInEveryFormat) {
  const struct {
    int w, h;
    BrickSettings settings;
  } cases[] = {
      {61, 40, Settings(4, 0.1f, BrickShapeRectangular)},
      {50, 47, Settings(3, 0.15f, BrickShapeHexagonal)},
      {1, 1, Settings(2, 0.1f, BrickShapeRectangular)},
      {9, 5, Settings(40, 0.3f, BrickShapeHexagonal)},  // more bricks than rows
      {300, 7, Settings(1, 0, BrickShapeRectangular)},
  };
  for (const auto& c : cases) {
    BrickLayout layout;
    ASSERT_TRUE(MakeBrickLayout(c.settings, c.h, &layout));
    LImageBuffer tile;
    ASSERT_TRUE(tile.Create(layout.tileWidth, layout.tileHeight, PixelFormatBGRA32));
    ASSERT_EQ(BuildBrickTile(c.settings, nullptr, tile, layout.bevel), 0);
    // Relies on the format constants from BGRA32 to RGB24 being consecutive.
    for (int format = PixelFormatBGRA32; format <= PixelFormatRGB24; ++format) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " format " +
                   std::to_string(format));
      LImageBuffer image = RandomImage(c.w, c.h, format, unsigned(format + c.w));
      // The expected wall must be painted first, because the effect overwrites the image it reads.
      const LImageBuffer want = PaintPlainly(image, tile, layout);
      ASSERT_EQ(ApplyBrickEffect(c.settings, nullptr, image), 0);
      ASSERT_EQ(image.GetPixelFormat(), format);
      ASSERT_EQ(RowBytes(image), RowBytes(want));
    }
  }
}

TEST(BrickEffect, BrickAverageFaceAndMortarAtProbes) {
  // Two bricks of 20 x 10 fill the top row (y = 0, x = 0 and 20); the left one covers black and
  // grey 200 half and half, so its colour is 100.
  LImageBuffer image = painttest::MakeImage(40, 20, 0xFFC8C8C8);
  // Every other pixel turns black, and writing 3 bytes leaves alpha at 255.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; x += 2)
      memset(image.GetWritablePixels() + y * image.GetStride() + x * 4, 0, 3);
  }
  const BrickSettings settings = Settings(2, 0.1f, BrickShapeRectangular);
  BrickLayout layout;
  ASSERT_TRUE(MakeBrickLayout(settings, 20, &layout));
  ASSERT_EQ(layout.tileWidth, 20);
  LImageBuffer tile;
  ASSERT_TRUE(tile.Create(20, 10, PixelFormatBGRA32));
  ASSERT_EQ(BuildBrickTile(settings, nullptr, tile, layout.bevel), 0);
  ASSERT_EQ(ApplyBrickEffect(settings, nullptr, image), 0);
  const uint8_t t = TilePixel(tile, 10, 5)[2];
  ASSERT_GE(TilePixel(tile, 10, 5)[3], 2);
  // An average of 100 takes the dark half of the overlay, and the factor 0x010101 copies the grey
  // into three channels. The class check above matters, since a rim would blend over 128.
  EXPECT_EQ(WordAt(image, 10, 5), 0xFF000000 | 0x010101u * ((t * 100u) >> 7));
  // Right brick over grey 200: the light half of the overlay.
  const uint8_t t2 = TilePixel(tile, 5, 5)[2];
  // Column 25 is 5 pixels into the brick that starts at 20, and 55 is 255 - 200. A tile value of
  // 100 would give 255 - (155 x 55 >> 7) = 189.
  EXPECT_EQ(WordAt(image, 25, 5) & 0xFF, 255 - (((255u - t2) * 55u) >> 7));
  // Rectangular rows do not overlap: wherever the tile is mortar, the wall is mortar grey.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      if (TilePixel(tile, x, y)[3] == BrickTileMortar) {
        EXPECT_EQ(WordAt(image, x, y), kBrickMortarColour);
      }
    }
  }
}

TEST(BrickEffect, AlphaIsKeptAndFailuresLeaveTheImage) {
  for (int format : {PixelFormatBGRA32, PixelFormatRGBA32}) {
    LImageBuffer clear = painttest::MakeImage(30, 20, 0x00336699, format);
    ASSERT_EQ(ApplyBrickEffect(Settings(2, 0.1f, BrickShapeHexagonal), nullptr, clear), 0);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 30; ++x) ASSERT_EQ(WordAt(clear, x, y) >> 24, 0u) << format;
    }
  }
  // One snapshot serves all the failing and cancelled calls below: none of them may change a byte.
  LImageBuffer image = RandomImage(40, 30, PixelFormatBGR24, 3);
  const std::vector<uint8_t> before = RowBytes(image);
  for (float count : {0.0f, -1.0f, NAN, 1e-30f}) {
    EXPECT_EQ(ApplyBrickEffect(Settings(count, 0.1f, 0), nullptr, image), 2) << count;
  }
  // A bevel whose profile no memory could hold.
  EXPECT_EQ(ApplyBrickEffect(Settings(3, 1e5f, 0), nullptr, image), 2);
  // Each start value cancels at a different stage, and each must return 1.
  for (int from : {0, 1, 2, 3}) {
    CancellingHandler cancel(from);
    EXPECT_EQ(ApplyBrickEffect(Settings(3, 0.1f, 0), &cancel, image), 1) << from;
  }
  EXPECT_EQ(RowBytes(image), before);
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Create(8, 8, PixelFormatYUV420Video));
  EXPECT_EQ(ApplyBrickEffect(Settings(3, 0.1f, 0), nullptr, yuv), 2);
}

}  // namespace
