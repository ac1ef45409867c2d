/*
 * Turns the coded items of a HEIF container into one picture in two stages that share an
 * LHeifGridDecoder. PrepareHeifGrid has to run first: it reads the item tables, settles canvas
 * size, layout and rotation, and stores for each tile a self-contained start-code stream.
 * DecodeHeifGrid then works from those stored streams without touching the file, feeding them one
 * by one to a single video decoder and pasting the results row by row before the canvas is turned.
 * A lone "hvc1" picture follows the same path as a grid of one tile.
 */
#include "codecs/formats/HeifGrid.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cstring>
#include <new>

#include "base/files/LByteOrder.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/FFmpegComponent.h"
#include "image/geometry/CopyImageRect.h"
#include "image/geometry/ImageRotate.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint32_t kHvc1 = IsoFourCC("hvc1");
constexpr uint32_t kGrid = IsoFourCC("grid");
constexpr uint32_t kDimg = IsoFourCC("dimg");
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

bool Append(LVector<uint8_t>& out, const uint8_t* bytes, uint64_t count) {
  const uint64_t at = out.Size();
  if (!out.SetSize(at + count)) return false;
  if (count) std::memcpy(out.data + at, bytes, count);
  return true;
}

// One tile's stream: the parameter sets of its configuration, then its own NAL units.
bool PrepareTile(const LIsoMeta& meta, LIsoByteReader& reader, uint32_t itemId, LHeifTile& tile) {
  // Only plain HEVC items pass, so a grid whose tile is itself a grid is refused here instead of
  // being followed.
  if (FindIsoItemInfo(meta, itemId).itemType != kHvc1) return false;
  const LIsoItemProperties properties = FindIsoItemProperties(meta, itemId);
  tile.width = properties.width;
  tile.height = properties.height;
  tile.stream.Free();
  if (!WriteHevcParameterSets(properties.hevcConfig, tile.stream)) return false;
  LArray<uint8_t> data;
  uint64_t length = 0;
  // The caller's position is put back whether or not the read worked, because ReadIsoItemData
  // leaves the reader wherever its last extent ended.
  const uint64_t position = reader.Tell();
  const bool read = ReadIsoItemData(meta, reader, itemId, data, &length);
  reader.Seek(position);
  // The data is converted before it is appended, so the stream holds start codes throughout:
  // parameter sets first, then the slices that refer to them.
  return read && ConvertNalLengthsToStartCodes(data.Get(), length) &&
         Append(tile.stream, data.Get(), length);
}

// The decoded tile in format 0, or false.
bool DecodeTile(LAVCodecVideoDecoder& decoder, const LHeifTile& tile, LProgressHandler* progress,
                LImageBuffer& out) {
  // The packet size below is a 32-bit signed number, so a longer stream has to be refused before
  // the cast.
  if (tile.stream.Size() == 0 || tile.stream.Size() > uint64_t(INT32_MAX)) return false;
  // Each tile is a stream of its own: what the previous one left is dropped.
  decoder.Flush();
  LVideoPacket packet;
  packet.timeBaseNumerator = 1;
  packet.timeBaseDenominator = 25;
  packet.data = tile.stream.data;
  packet.size = static_cast<int32_t>(tile.stream.Size());
  if (!decoder.DecodePacket(packet)) return false;
  // Ending the stream makes the decoder give out the picture it may still be holding back for
  // reordering; no further packet of this tile will come.
  decoder.SetEndOfStream();
  LVideoPicture picture;
  if (!decoder.GetPicture(&picture) || !picture.image.IsValid()) return false;
  progress->SetProgress(0.5);
  if (!out.Create(picture.image.GetWidth(), picture.image.GetHeight(), PixelFormatBGRA32) ||
      !out.ConvertFrom(picture.image))
    return false;
  progress->SetProgress(1.0);
  return true;
}

}  // namespace

LHeifGridDecoder::~LHeifGridDecoder() { Clear(); }

// Puts the layout back to one row and one column, which is what a primary item that is not a grid
// relies on. The next DecodeHeifGrid finds no decoder and makes a new one.
void LHeifGridDecoder::Clear() {
  delete decoder;
  decoder = nullptr;
  tiles.Free();
  tileCount = 0;
  canvasWidth = canvasHeight = 0;
  columns = rows = 1;
  rotation = 0;
}

bool ParseImageGrid(const uint8_t* data, uint64_t length, uint32_t* rows, uint32_t* columns) {
  if (!data || length < 4) return false;
  const bool wide = (data[1] & 1) != 0;
  // The output size takes 8 bytes when flag bit 0 is set and 4 otherwise, so 12 or 8 bytes are
  // needed in all. The bytes 00 00 01 02 at the front give 2 rows and 3 columns.
  if (length < 4 + (wide ? 8u : 4u)) return false;
  *rows = uint32_t(data[2]) + 1;
  *columns = uint32_t(data[3]) + 1;
  return true;
}

bool WriteHevcParameterSets(const LHevcConfig* config, LVector<uint8_t>& out) {
  if (!config) return true;
  // One pass over the units for each type: 32 is the VPS, 33 the SPS and 34 the PPS. The order
  // comes out right however the configuration lists them, and units of other types are left out.
  for (uint8_t type : {uint8_t{32}, uint8_t{33}, uint8_t{34}}) {
    for (const LHevcConfig::NalUnit& unit : config->nalUnits) {
      if (unit.arrayType != type) continue;
      if (!Append(out, kStartCode, 4) || !Append(out, config->GetNalBytes(unit), unit.length))
        return false;
    }
  }
  return true;
}

bool ConvertNalLengthsToStartCodes(uint8_t* data, uint64_t length) {
  uint64_t offset = 0;
  while (offset < length) {
    if (length - offset < 4) return false;
    const uint64_t unit = LoadBE32(data + offset);
    // Comparing with what remains, not adding to the offset, keeps a huge length from wrapping.
    // For 10 bytes starting 00 00 00 06, 6 is not above 10 - 0 - 4, and the offset moves to 10,
    // the end.
    if (unit > length - offset - 4) return false;
    std::memcpy(data + offset, kStartCode, 4);
    offset += 4 + unit;
  }
  return true;
}

int PrepareHeifGrid(LHeifGridDecoder& grid, LIsoByteReader& reader, LProgressHandler* progress) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  grid.Clear();
  LIsoMeta meta;
  uint32_t primary = 0;
  // Item 0 stands for a file that names no primary item, which leaves nothing to decode.
  if (!ParseIsoMeta(meta, reader, &primary) || primary == 0) return 2;
  const LIsoItemProperties canvas = FindIsoItemProperties(meta, primary);
  grid.canvasWidth = canvas.width;
  grid.canvasHeight = canvas.height;
  grid.rotation = canvas.rotation;
  // Both sides must fit the int parameters that Create gets later. The product is taken in 64
  // bits, where two such sides cannot overflow.
  if (grid.canvasWidth == 0 || grid.canvasHeight == 0 || grid.canvasWidth > uint32_t(INT32_MAX) ||
      grid.canvasHeight > uint32_t(INT32_MAX) ||
      uint64_t(grid.canvasWidth) * grid.canvasHeight > kHeifMaxCanvasPixels)
    return 2;

  // Without a grid the primary item is its own single tile. The pointer refers either to this
  // local or to the target table in meta, and both outlive the loop below.
  const uint32_t* tileIds = &primary;
  uint64_t count = 1;
  if (FindIsoItemInfo(meta, primary).itemType == kGrid) {
    LArray<uint8_t> data;
    uint64_t length = 0;
    const uint64_t position = reader.Tell();
    const bool read = ReadIsoItemData(meta, reader, primary, data, &length);
    reader.Seek(position);
    if (!read || !ParseImageGrid(data.Get(), length, &grid.rows, &grid.columns)) return 2;
    const LIsoItemReference* reference = FindIsoReferenceFrom(meta, primary);
    if (!reference || reference->type != kDimg || reference->toCount == 0) return 2;
    tileIds = meta.GetTargets(*reference);
    count = reference->toCount;
  }
  // A failure from here on leaves the grid partly filled; the Clear at the start of the next call
  // discards that.
  if (!grid.tiles.Allocate(count)) return 2;
  grid.tileCount = count;
  for (uint64_t i = 0; i < count; ++i) {
    if (progress->IsCancelled()) return 1;
    if (!PrepareTile(meta, reader, tileIds[i], grid.tiles[i])) return 2;
  }
  progress->SetProgress(1.0);
  return 0;
}

// Needs a grid that PrepareHeifGrid has filled; a cleared one has no tiles and gives 2. The
// decoder stays in the grid, so a repeated call does not open it again.
int DecodeHeifGrid(LHeifGridDecoder& grid, LProgressHandler* progress, LImageBuffer* out) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!out || grid.columns == 0 || grid.rows == 0 || grid.tileCount == 0) return 2;
  if (!grid.decoder) {
    grid.decoder = new (std::nothrow) LAVCodecVideoDecoder(AV_CODEC_ID_HEVC, 0, 0, nullptr, 0,
                                                           PixelFormatBGRA32);
  }
  if (!grid.decoder || !grid.decoder->IsOpen()) return 2;
  LImageBuffer canvas;
  if (!canvas.Create(int(grid.canvasWidth), int(grid.canvasHeight), PixelFormatBGRA32)) return 2;
  canvas.SetPixelAspectRatio({1, 1});
  // Cleared in advance because places of failed or absent tiles are not written again, and they
  // have to come out transparent.
  canvas.ZeroPixels();

  // Tiles share 0.9 of the progress in two equal steps each, one for decoding and one for copying;
  // the last 0.1 belongs to the rotation. A grid of 3 by 2 gives 0.9 / 6 * 0.5 = 0.075 a step.
  const double step = 0.9 / (double(grid.columns) * grid.rows) * 0.5;
  double done = 0;
  uint64_t next = 0;
  bool anyTile = false;
  uint64_t y = 0;
  // The count of tiles is the number of references, not rows times columns, so both loops also
  // stop when the tiles run out. The test on y keeps roomY below from wrapping.
  for (uint32_t row = 0; row < grid.rows && y < grid.canvasHeight && next < grid.tileCount;
       ++row) {
    uint64_t x = 0;
    uint64_t rowHeight = 0;
    for (uint32_t column = 0; column < grid.columns && next < grid.tileCount; ++column) {
      if (progress->IsCancelled()) return 1;
      const LHeifTile& tile = grid.tiles[next++];
      LImageBuffer picture;
      bool decoded;
      {
        LProgressRange range(progress, done, step);
        decoded = DecodeTile(*grid.decoder, tile, &range, picture);
      }
      done += step;
      // Tiles take the places the grid gives them: one that fails leaves its own place empty
      // and moves no other.
      const uint64_t width = tile.width ? tile.width : decoded ? uint64_t(picture.GetWidth()) : 0;
      const uint64_t height =
          tile.height ? tile.height : decoded ? uint64_t(picture.GetHeight()) : 0;
      if (decoded && x < grid.canvasWidth) {
        anyTile = true;
        // Tiles at the right and lower edge are cut to the canvas. With 512 x 512 tiles on 1000 x
        // 600, the second tile starts at x 512 and keeps 488 columns, and the second row starts at
        // y 512 and keeps 88 lines.
        const uint64_t roomX = grid.canvasWidth - x, roomY = grid.canvasHeight - y;
        const int w = int(uint64_t(picture.GetWidth()) < roomX ? uint64_t(picture.GetWidth()) : roomX);
        const int h =
            int(uint64_t(picture.GetHeight()) < roomY ? uint64_t(picture.GetHeight()) : roomY);
        LProgressRange range(progress, done, step);
        const int copied =
            CopyImageRectWithProgress(&range, picture, canvas, int(x), int(y), 0, 0, w, h);
        if (copied != 0) return copied;
      }
      done += step;
      x += width;
      if (height > rowHeight) rowHeight = height;
    }
    // No tile of this row had a stated or decoded height, so the place of the next row is unknown.
    if (rowHeight == 0) break;
    y += rowHeight;
  }
  if (!anyTile) return 2;

  if (grid.rotation != 0) {
    LImageBuffer turned;
    LProgressRange range(progress, done, 0.1);
    // The stored angle runs anticlockwise and is handed on as the rest of a full turn: 90 becomes
    // 1 - 0.25 = 0.75.
    const int result =
        RotateImageBuffer(&range, canvas, turned, 1.0 - double(grid.rotation) / 360.0);
    if (result != 0) return result;
    canvas.Swap(turned);
  }
  progress->SetProgress(1.0);
  return out->MoveFrom(canvas) ? 0 : 2;
}
