// The pixel loops of the brick effect: where the bricks lie, the shaded tile's bevel rim and
// emboss, and the wall painted from a finished tile. Drawing the tile's outline and face needs
// the drawing surface and lives beside it (graphics/paint/BrickEffect.h).
//
// The tile is a format-0 image whose alpha byte classifies each pixel: 0 mortar, 1 the bevel rim
// outside the face, 2 or more the face. Its colour channels hold one grey shading level.
#pragma once

#include <cstdint>
#include <memory>

class LImageBuffer;
class LProgressHandler;

struct BrickSettings {
  float brickCount = 0;    // rows of bricks over the image height
  float brickPadding = 0;  // bevel width as a fraction of the tile's height
  int32_t brickShape = 0;  // BrickShapeRectangular or BrickShapeHexagonal
};

enum : int32_t { BrickShapeRectangular = 0, BrickShapeHexagonal = 1 };

enum : uint8_t { BrickTileMortar = 0, BrickTileRim = 1, BrickTileFace = 255 };

// The opaque mid-grey left between bricks.
constexpr uint32_t kBrickMortarColour = 0xFF808080;

struct BrickLayout {
  int tileWidth = 0;
  int tileHeight = 0;
  int bevel = 0;
  int rowStep = 0;

  // Brick row r (from 0) lies at y = (r - 1) x rowStep; its bricks start at x = -(tileWidth / 2)
  // in even rows and at 0 in odd ones, tileWidth apart.
  int64_t RowY(int64_t row) const { return (row - 1) * rowStep; }
  int64_t RowX(int64_t row) const { return row % 2 == 0 ? -(tileWidth / 2) : 0; }
};

// The tile, bevel and rows for an image of the given height. False when the settings give no
// bricks: a count that is not above 0 (NaN included), or a tile or bevel far beyond any image.
bool MakeBrickLayout(const BrickSettings& settings, int imageHeight, BrickLayout* layout);

// The brick's outline on its tile: seven points (the hexagon closed) for BrickShapeHexagonal,
// five (the rectangle closed) for BrickShapeRectangular, none for any other shape.
int GetBrickOutline(const BrickSettings& settings, const BrickLayout& layout, float points[7][2]);

// The bevel profile for bevel width b: (2b + 1)^2 cells holding a spherical cap, 255 at the
// centre and 0 from distance b on. Null when refused; a negative b gives an empty profile.
std::unique_ptr<uint8_t[]> MakeBevelProfile(int bevel);

// Raises the tile around (x, y) to the profile of size x size cells: a pixel darker than its
// profile cell becomes that grey with alpha 1 (rim).
void StampBevel(LImageBuffer& tile, const uint8_t* profile, int size, int x, int y);

// Stamps the profile at every pixel of the outline image that the drawn stroke covers well
// (premultiplied red of 100 or more). 0 done, 1 cancelled.
int RaiseBevelAlongOutline(const LImageBuffer& outline, LImageBuffer& tile, const uint8_t* profile,
                           int size, LProgressHandler* progress);

// Replaces the tile's grey levels by the emboss of its red channel, stretched to 0..255; alpha
// stays. A tile whose working array is refused stays as it is.
void EmbossTile(LImageBuffer& tile);

// Paints the wall over the image in place: each brick takes the average colour under it and
// the tile is blended over that colour; mortar pixels become kBrickMortarColour. Formats with
// alpha keep every pixel's alpha. False (image unchanged) for an image outside formats 0..6, a
// tile that is not format 0 of the layout's size, or a refused brick table.
bool PaintBrickWall(LImageBuffer& image, const LImageBuffer& tile, const BrickLayout& layout);
