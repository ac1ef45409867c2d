// HEIF pictures decoded without libheif: the primary item of the container's item tables
// (IsoMetaReader.h), or each tile of its grid, turned into an Annex-B HEVC stream, decoded by
// the FFmpeg binding's video decoder, placed on the canvas and turned by the item's rotation.
// The route of a system without the libheif component.
//
// Results: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"
#include "base/strings/LVector.h"
#include "codecs/formats/IsoMetaReader.h"

class LAVCodecVideoDecoder;
class LImageBuffer;
class LProgressHandler;

// Canvases above this many pixels are refused (the limit libavif and libheif apply, 16384²).
constexpr uint64_t kHeifMaxCanvasPixels = 268435456;

struct LHeifTile {
  uint32_t width = 0;  // from the tile item's "ispe"
  uint32_t height = 0;
  LVector<uint8_t> stream;  // parameter sets and slices, each after the start code 00 00 00 01
};

class LHeifGridDecoder {
 public:
  LHeifGridDecoder() = default;
  ~LHeifGridDecoder();
  LHeifGridDecoder(const LHeifGridDecoder&) = delete;
  LHeifGridDecoder& operator=(const LHeifGridDecoder&) = delete;

  // Forgets the tiles and releases the video decoder.
  void Clear();

  LAVCodecVideoDecoder* decoder = nullptr;  // made on first use
  LArray<LHeifTile> tiles;
  uint64_t tileCount = 0;
  uint32_t canvasWidth = 0;  // the primary item's "ispe"
  uint32_t canvasHeight = 0;
  uint32_t columns = 1;
  uint32_t rows = 1;
  int32_t rotation = 0;  // "irot", anticlockwise
};

// The grid's layout from the grid item's bytes: version, flags, rows - 1, columns - 1, then the
// output size in 16 or 32 bits (flags bit 0), which is not used. False when the bytes are too
// few.
bool ParseImageGrid(const uint8_t* data, uint64_t length, uint32_t* rows, uint32_t* columns);
// Appends the configuration's VPS, SPS and PPS NAL units (in that order), each after a start
// code. Nothing for a null configuration. False when memory is refused.
bool WriteHevcParameterSets(const LHevcConfig* config, LVector<uint8_t>& out);
// Replaces each 4-byte big-endian NAL unit length by the start code 00 00 00 01. False (the data
// partly rewritten) when a length reaches past the end of the data.
bool ConvertNalLengthsToStartCodes(uint8_t* data, uint64_t length);

// Parses the file and collects the primary picture's tiles into grid (asking for cancellation
// before each tile). 0, 1 or 2: a primary item of another type than "hvc1" or "grid", a grid
// whose first reference is not "dimg" to "hvc1" tiles, a canvas without size or above the limit,
// or item data that cannot be read.
int PrepareHeifGrid(LHeifGridDecoder& grid, LIsoByteReader& reader, LProgressHandler* progress);
// Decodes the tiles onto a format-0 canvas (pixels no tile covers stay transparent) and turns
// it; 2 when no tile decodes.
int DecodeHeifGrid(LHeifGridDecoder& grid, LProgressHandler* progress, LImageBuffer* out);
