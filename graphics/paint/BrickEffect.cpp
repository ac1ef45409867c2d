/*
 * Turns an image into a wall of bricks that share one shaded tile. ApplyBrickEffect derives the
 * layout from the settings and the image's height, has BuildBrickTile shade a tile of that size,
 * and passes both on to PaintBrickWall. The tile is built in a fixed order: outline, bevel, face,
 * then the emboss over the result.
 */
#include "graphics/paint/BrickEffect.h"

#include <memory>

#include "base/threads/LProgressHandler.h"
#include "graphics/LGuiColor.h"
#include "graphics/paint/LImageBufferPaintContext.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

int BuildBrickTile(const BrickSettings& settings, LProgressHandler* progress, LImageBuffer& tile,
                   int bevel) {
  LDefaultProgressHandler unwatched;
  if (!progress) progress = &unwatched;
  if (!tile.IsValid() || tile.GetPixelFormat() != PixelFormatBGRA32 || !tile.StridesHoldRows()) {
    return 2;
  }
  // The outline is stroked apart from the tile, so that the stroke itself never shows.
  LImageBuffer outline;
  if (!outline.Create(tile.GetWidth(), tile.GetHeight(), PixelFormatBGRA32)) return 2;
  tile.ZeroPixels();
  outline.ZeroPixels();
  const std::unique_ptr<uint8_t[]> profile = MakeBevelProfile(bevel);
  if (!profile) return 2;
  if (progress->IsCancelled()) return 1;

  BrickLayout layout;
  layout.tileWidth = tile.GetWidth();
  layout.tileHeight = tile.GetHeight();
  layout.bevel = bevel;
  // Seven points are enough for a hexagon: six corners and the repeat of the first that closes the
  // line.
  float points[7][2];
  const int count = GetBrickOutline(settings, layout, points);
  progress->SetProgress(0.5);
  const LGuiColor white = MakeGuiColor(255, 255, 255);
  if (count > 0) {
    LImageBufferPaintContext surface(&outline);
    surface->DrawLineSegments(&white, points, count, 1.0f);
  }
  if (progress->IsCancelled()) return 1;
  // The profile length follows from the bevel: 3 gives 2 * 3 + 1 = 7. Any non-zero result is
  // passed on as cancelled.
  if (RaiseBevelAlongOutline(outline, tile, profile.get(), 2 * bevel + 1, progress) != 0) return 1;
  if (count > 1) {
    // The face: the outline's points without the closing repeat.
    LImageBufferPaintContext surface(&tile);
    surface->FillPolygonWithColor(&white, points, count - 1);
  }
  if (progress->IsCancelled()) return 1;
  EmbossTile(tile);
  progress->SetProgress(1.0);
  return 0;
}

int ApplyBrickEffect(const BrickSettings& settings, LProgressHandler* progress,
                     LImageBuffer& image) {
  LDefaultProgressHandler unwatched;
  if (!progress) progress = &unwatched;
  if (progress->IsCancelled()) return 1;
  if (!image.IsValid() || !IsKernelPixelFormat(image.GetPixelFormat())) return 2;
  BrickLayout layout;
  if (!MakeBrickLayout(settings, image.GetHeight(), &layout)) return 2;
  // Built once and laid as every brick.
  LImageBuffer tile;
  // The result is not tested here, because BuildBrickTile checks the tile first and returns 2 for
  // one that is not valid.
  tile.Create(layout.tileWidth, layout.tileHeight, PixelFormatBGRA32);
  LProgressRange tileProgress(progress, 0.25, 0.5);
  const int result = BuildBrickTile(settings, &tileProgress, tile, layout.bevel);
  if (result != 0) return result;
  // The image is first painted here, so a cancelled or failed tile leaves it as it was.
  return PaintBrickWall(image, tile, layout) ? 0 : 2;
}
