/*
 * Reads two kinds of IFF picture, Maya images (FOR4/CIMG) and ILBM pictures (FORM/ILBM), and
 * writes the Maya kind. DecodeIff checks the outer group, then walks the chunks, collecting
 * header, palette and view mode until a TBHD hands over to DecodeMaya or a BODY to DecodeIlbm. So
 * whatever describes an ILBM picture has to come before its BODY. EncodeIff writes a fixed
 * 104-byte head, codes the picture in rows of 64-pixel tiles through CodeTile, and patches the two
 * group sizes at the end. The functions at the bottom plug both directions into the codec runners,
 * and result codes are 0 done, 1 cancelled, 2 failed.
 */
#include "codecs/builtin/IffCodec.h"

#include <algorithm>
#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/strings/LArray.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/CodecByteStream.h"
#include "codecs/builtin/RunLengthCoding.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

// Packs four letters with the first in the top byte, as LoadBE32 reads them from the file, so ids
// compare as plain numbers: "FORM" is 0x464F524D.
constexpr uint32_t Id(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kFORM = Id("FORM"), kFOR4 = Id("FOR4"), kCIMG = Id("CIMG"),
                   kILBM = Id("ILBM"), kTBHD = Id("TBHD"), kTBMP = Id("TBMP"),
                   kRGBA = Id("RGBA"), kBMHD = Id("BMHD"), kCMAP = Id("CMAP"),
                   kCAMG = Id("CAMG"), kBODY = Id("BODY");
// Edge of the tiles that are written. The reader takes tile sizes from each tile's corners
// instead.
constexpr int kTileSize = 64;
// Run-length packets give at most 128 bytes from 2, so a picture can hold at most 64 times the
// bytes its file has left; sizes beyond that are refused before anything is allocated.
constexpr uint64_t kMostExpansion = 64;
// Keeps small files from being refused by the expansion test: with no bytes left, up to 4096 * 64
// + 63 = 262207 pixels still pass.
constexpr uint64_t kSlack = 4096;

// One chunk header. size counts the bytes after the 8-byte id and size, so for a group it includes
// the 4 bytes of its type.
struct Chunk {
  uint32_t id = 0;
  uint32_t type = 0;  // of a group, else 0
  uint64_t start = 0;
  uint64_t size = 0;
  bool IsGroup() const { return id == kFORM || id == kFOR4; }
};

// Leaves the position at the chunk's data, or for a group after its type, where its first inner
// chunk begins. Calling it again after a group therefore steps into the group, while SkipChunk
// steps over it. It returns false when the header cannot be read in full, which is how DecodeMaya
// finds the end of its tiles.
bool ReadChunk(CodecByteSource& in, Chunk* chunk) {
  chunk->start = in.Tell();
  uint8_t b[8];
  if (!in.Read(b, 8)) return false;
  chunk->id = LoadBE32(b);
  chunk->size = LoadBE32(b + 4);
  chunk->type = 0;
  if (chunk->IsGroup()) {
    if (!in.Read(b, 4)) return false;
    chunk->type = LoadBE32(b);
  }
  return true;
}

// Moves to the end of the chunk, padded to the file's alignment (or to the end of the data).
void SkipChunk(CodecByteSource& in, const Chunk& chunk, uint64_t align) {
  // Counts from the chunk's start, so it does not matter how much of the data was read before.
  // Start 12 and size 5 give 25, which becomes 26 with alignment 2 and 28 with alignment 4.
  uint64_t end = chunk.start + 8 + chunk.size;
  end = (end + align - 1) / align * align;
  if (in.Size() != CodecByteSource::kUnknown && end > in.Size()) end = in.Size();
  in.Seek(end);
}

void ReportPosition(LProgressHandler* progress, CodecByteSource& in) {
  // An empty or unknown size gives no fraction to report, and the test for zero also avoids a
  // division by zero.
  if (in.Size() && in.Size() != CodecByteSource::kUnknown) {
    progress->SetProgress(static_cast<double>(in.Tell()) / static_cast<double>(in.Size()));
  }
}

// When the size is unknown this returns a huge count that still leaves room for kSlack to be
// added; UINT64_MAX itself would wrap to a small number and refuse good files.
uint64_t Left(CodecByteSource& in) {
  const uint64_t left = in.Remaining();
  return left == CodecByteSource::kUnknown ? UINT64_MAX / 128 : left;
}

// ---- Maya images

struct MayaHeader {
  // Bit 0 of flags means colour and bit 1 alpha. bytes is an exponent: 0, 1 and 2 stand for 1, 2
  // and 4 bytes per channel.
  uint32_t width = 0, height = 0, flags = 0;
  uint16_t bytes = 0, tiles = 0;
  int channels = 0;
};

// Reads one tile's data from the current position and copies it into the picture as 8-bit
// channels. Corners are inclusive and count from the bottom left. False means damage or no memory,
// and the caller gives up the whole picture.
bool DecodeMayaTile(CodecByteSource& in, const MayaHeader& h, LImageBuffer& out, int x1, int y1,
                    int x2, int y2, uint64_t dataSize) {
  // Tiles outside the picture have no place to go: the file is damaged.
  if (x1 > x2 || y1 > y2 || static_cast<uint32_t>(x2) >= h.width ||
      static_cast<uint32_t>(y2) >= h.height) {
    return false;
  }
  // Both corners belong to the tile, so 0 to 63 is 64 pixels.
  const uint64_t tw = static_cast<uint64_t>(x2 - x1 + 1), th = static_cast<uint64_t>(y2 - y1 + 1);
  const uint64_t pixels = tw * th;
  const uint64_t width = uint64_t{1} << h.bytes;
  const uint64_t raw = pixels * static_cast<uint64_t>(h.channels) * width;
  LArray<uint8_t> tile;
  if (!tile.Allocate(raw)) return false;
  // The result of DecodeIffRle is not looked at, so bytes its packets do not reach must already
  // hold a defined value.
  memset(tile.Get(), 0, raw);
  // A tile cut short by the end of the file is damage, not a picture with a black corner.
  const bool coded = dataSize < raw;
  // Nothing in the chunk says whether it is packed; its length decides. A 64 x 64 tile with 4
  // one-byte channels is 16384 bytes raw, so a shorter chunk is taken as packets.
  if (coded) {
    if (!in.Holds(dataSize)) return false;
    LArray<uint8_t> packets;
    if (!packets.Allocate(dataSize ? dataSize : 1)) return false;
    if (!in.Read(packets.Get(), dataSize)) return false;
    DecodeIffRle(tile.Get(), raw, packets.Get(), dataSize);
  } else if (!in.Read(tile.Get(), raw)) {
    return false;
  }
  const int channels = h.channels;
  const bool alpha = out.GetPixelFormat() == PixelFormatBGRA32;
  const int step = alpha ? 4 : 3;
  for (uint64_t r = 0; r < th; ++r) {
    // Tile rows count up from the picture's bottom row.
    const uint64_t y = h.height - 1 - static_cast<uint64_t>(y1) - r;
    // In a picture 100 high, a tile with y1 = 64 puts its row 0 at picture row 35 and its row 35
    // at picture row 0.
    uint8_t* p = out.GetWritablePixels() + y * out.GetStride() + static_cast<uint64_t>(x1) * step;
    for (uint64_t x = 0; x < tw; ++x, p += step) {
      const uint64_t i = r * tw + x;
      uint8_t v[4];
      for (int c = 0; c < channels; ++c) {
        // Coded planes hold one byte per pixel whatever the channel width; raw pixels hold each
        // channel's most significant byte first.
        v[c] = coded ? tile[static_cast<uint64_t>(c) * pixels + i]
                     : tile[(i * static_cast<uint64_t>(channels) + static_cast<uint64_t>(c)) * width];
      }
      if (channels == 4) {
        // The file's order is alpha, blue, green, red, and the buffer's is blue, green, red,
        // alpha. DecodeMaya creates a 32-bit buffer for four channels, so p[3] lies inside the
        // pixel.
        p[0] = v[1], p[1] = v[2], p[2] = v[3], p[3] = v[0];
      } else if (channels == 3) {
        p[0] = v[0], p[1] = v[1], p[2] = v[2];
        if (alpha) p[3] = 255;
      } else {
        p[0] = p[1] = p[2] = v[0];
        if (alpha) p[3] = 255;
      }
    }
  }
  return true;
}

// Expects the position just after the TBHD chunk, and reads chunks until no further header can be
// read.
int DecodeMaya(CodecByteSource& in, LProgressHandler* progress, const MayaHeader& h,
               LImageDecodeRequest* request) {
  if (h.channels != 1 && h.channels != 3 && h.channels != 4) return 2;
  // The limit on bytes bounds the shift in DecodeMayaTile to 4 bytes per channel, and the
  // INT32_MAX limits keep the casts for Create from turning negative.
  if (h.width == 0 || h.height == 0 || h.bytes > 2 || h.width > INT32_MAX || h.height > INT32_MAX) {
    return 2;
  }
  const uint64_t pixels = uint64_t{h.width} * h.height;
  if (pixels / kMostExpansion > Left(in) + kSlack) return 2;
  LImageBuffer& out = *request->out;
  if (!out.Create(static_cast<int>(h.width), static_cast<int>(h.height),
                  h.channels == 4 ? PixelFormatBGRA32 : PixelFormatBGR24)) {
    return 2;
  }
  // Areas that no tile covers stay zero.
  out.ZeroPixels();
  Chunk chunk;
  uint64_t tiles = 0;
  while (ReadChunk(in, &chunk)) {
    if (chunk.IsGroup()) continue;  // the tiles are inside the "TBMP" group: read on into it
    if (chunk.id == kRGBA) {
      ++tiles;
      uint8_t c[8];
      // The four corners take 8 bytes; a smaller chunk would make chunk.size - 8 wrap to a huge
      // length.
      if (chunk.size < 8 || !in.Read(c, 8)) return 2;
      if (!DecodeMayaTile(in, h, out, LoadBE16(c), LoadBE16(c + 2), LoadBE16(c + 4),
                          LoadBE16(c + 6), chunk.size - 8)) {
        return 2;
      }
    }
    // Steps over padding and any tile bytes left unread, so that the next read starts at a chunk
    // header.
    SkipChunk(in, chunk, 4);
    ReportPosition(progress, in);
  }
  // No tile at all is a file cut after its header.
  if (tiles == 0) return 2;
  progress->SetProgress(1);
  request->sourceBitsPerPixel = h.channels * 8;
  return 0;
}

// ---- ILBM pictures

struct IlbmHeader {
  // masking 1 means an extra mask plane, 2 a transparent palette index held in transparent.
  // compression 1 is ByteRun1, and other values are read as plain rows. The page size serves to
  // guess the view mode when CAMG gives none.
  int width = 0, height = 0;
  int planes = 0;
  int masking = 0;
  int compression = 0;
  int transparent = 0;
  int pageWidth = 0, pageHeight = 0;
};

// Turns one row of c planes into chunky pixels; returns the bytes per pixel (0: unsupported).
int PlanesToChunky(uint8_t* chunky, const uint8_t* row, int width, int planes, uint64_t planeBytes) {
  // Up to 8 planes make a palette index, with plane k supplying bit k. The leftmost pixel is the
  // top bit of a byte, so x = 10 is bit 0x20 of byte 1.
  if (planes <= 8) {
    memset(chunky, 0, static_cast<size_t>(width));
    for (int k = 0; k < planes; ++k) {
      const uint8_t* plane = row + static_cast<uint64_t>(k) * planeBytes;
      for (int x = 0; x < width; ++x) {
        if (plane[x >> 3] & (0x80 >> (x & 7))) chunky[x] |= static_cast<uint8_t>(1 << k);
      }
    }
    return 1;
  }
  if (planes > 24 && planes != 32) return 0;
  const int bytes = planes == 32 ? 4 : 3;
  // Deep pictures store the planes of one channel together, lowest bit first: with 24 planes, 0 to
  // 7 are red, 8 to 15 green and 16 to 23 blue.
  const int bits = planes == 32 ? 8 : planes / 3;
  memset(chunky, 0, static_cast<size_t>(width) * bytes);
  for (int k = 0; k < bits * bytes; ++k) {
    const uint8_t* plane = row + static_cast<uint64_t>(k) * planeBytes;
    const int channel = k / bits;
    const uint8_t bit = static_cast<uint8_t>(1 << (k % bits));
    for (int x = 0; x < width; ++x) {
      if (plane[x >> 3] & (0x80 >> (x & 7))) chunky[x * bytes + channel] |= bit;
    }
  }
  if (bytes == 3 && bits < 8) {
    // Stretches short channels to the full range. With 12 planes a channel has 4 bits, so 15
    // becomes 255 and 7 becomes 119.
    const int most = (1 << bits) - 1;
    for (int i = 0; i < width * 3; ++i) chunky[i] = static_cast<uint8_t>(chunky[i] * 255 / most);
  }
  return bytes;
}

bool PlaneBit(const uint8_t* plane, int x) { return (plane[x >> 3] & (0x80 >> (x & 7))) != 0; }

// Unpacks the body, works out which planes carry colour and which carry control or mask bits, then
// converts row by row. It may change the caller's palette, by clearing one entry's alpha or
// filling in a grey ramp.
int DecodeIlbm(CodecByteSource& in, LProgressHandler* progress, const IlbmHeader& h,
               uint32_t* palette, uint32_t paletteCount, uint32_t camg, uint64_t bodySize,
               LImageDecodeRequest* request) {
  if (h.planes == 0 || h.width == 0 || h.height == 0) return 2;
  // A mask plane follows the picture's planes in every row.
  const int stored = h.planes + (h.masking == 1 ? 1 : 0);
  // Plane rows are padded to 16 pixels: a width of 17 takes 4 bytes.
  const uint64_t planeBytes = static_cast<uint64_t>((h.width + 15) / 16) * 2;
  const uint64_t rowBytes = planeBytes * static_cast<uint64_t>(stored);
  const uint64_t needed = rowBytes * static_cast<uint64_t>(h.height);
  if (!in.Holds(bodySize)) return 2;
  // Packed data is tested against the best possible expansion, plain data against the exact size.
  // The row loop relies on this, since it reads rowBytes for every row without further checks.
  if (h.compression == 1 ? needed / kMostExpansion > bodySize + kSlack : needed > bodySize) {
    return 2;
  }
  LArray<uint8_t> body;
  if (!body.Allocate(bodySize ? bodySize : 1)) return 2;
  progress->SetProgress(0.1);
  if (progress->IsCancelled()) return 1;
  if (!in.Read(body.Get(), bodySize)) return 2;
  if (progress->IsCancelled()) return 1;
  if (h.compression == 1) {
    LArray<uint8_t> decoded;
    if (!decoded.Allocate(needed)) return 2;
    if (DecodeIlbmByteRun1(body.Get(), bodySize, decoded.Get(), needed) < needed) return 2;
    // From here on body holds unpacked rows in both cases, so the code below need not know about
    // the compression.
    body.Attach(decoded.Release());
  }
  progress->SetProgress(0.3);
  request->sourceBitsPerPixel = h.planes;
  const uint32_t mode = GetIlbmViewportMode(camg, h.pageWidth, h.pageHeight, h.planes);

  const bool mask = h.masking == 1;
  // A mask plane takes precedence over both special modes, because all three use the planes after
  // the colour planes, read through extra below. Half-brite in turn wins over hold-and-modify.
  const bool halfBrite = !mask && (mode & 0x80) != 0;
  const bool ham = !mask && !halfBrite && (mode & 0x800) != 0;
  if (ham && h.planes < 2) return 2;
  // Six planes leave 5 for colour in half-brite (32 palette entries) and 4 in hold-and-modify (16
  // entries plus 2 control planes).
  const int colourPlanes = h.planes - (halfBrite ? 1 : 0) - (ham ? 2 : 0);
  if (colourPlanes < 1) return 2;
  // Takes the alpha off the transparent entry. This shows in the output because any masking other
  // than 0 selects a 32-bit buffer below.
  if (h.masking == 2 && static_cast<uint32_t>(h.transparent) < paletteCount) {
    palette[h.transparent] &= 0x00FFFFFF;
  }
  // Without a palette the indexes become a grey ramp: 4 planes give 0, 17, 34 and so on up to 255.
  // colourPlanes is at least 1 here, so most is not zero, and at most 8, so the ramp fits the 256
  // entries.
  if (colourPlanes <= 8 && paletteCount == 0) {
    const int most = (1 << colourPlanes) - 1;
    paletteCount = static_cast<uint32_t>(most + 1);
    for (int i = 0; i <= most; ++i) {
      const uint32_t v = static_cast<uint32_t>(i * 255 / most);
      palette[i] = 0xFF000000 | v << 16 | v << 8 | v;
    }
  }
  LArray<uint8_t> chunky;
  // Four bytes per pixel cover the widest result of PlanesToChunky.
  if (!chunky.Allocate(static_cast<uint64_t>(h.width + 16) * 4)) return 2;
  // Converts row 0 early, because the bytes per pixel are needed to choose the buffer's format.
  // The loop below therefore converts from row 1 on.
  const int bytes = PlanesToChunky(chunky.Get(), body.Get(), h.width, colourPlanes, planeBytes);
  if (bytes == 0) return 2;
  LImageBuffer& out = *request->out;
  if (!out.Create(h.width, h.height,
                  bytes == 4 || h.masking != 0 ? PixelFormatBGRA32 : PixelFormatBGR24)) {
    return 2;
  }
  const int step = out.GetPixelFormat() == PixelFormatBGRA32 ? 4 : 3;
  const int hamMost = (1 << colourPlanes) - 1;
  // Gives about a hundred reports per picture; the minimum of 1 keeps the modulo valid for
  // pictures under 100 rows.
  const int reportEvery = std::max(1, h.height / 100);
  for (int y = 0; y < h.height; ++y) {
    const uint8_t* row = body.Get() + static_cast<uint64_t>(y) * rowBytes;
    if (y > 0) PlanesToChunky(chunky.Get(), row, h.width, colourPlanes, planeBytes);
    const uint8_t* extra = row + static_cast<uint64_t>(colourPlanes) * planeBytes;
    // Hold-and-modify rows start from the background colour.
    uint32_t colour = ham && paletteCount ? palette[0] : 0xFF000000;
    uint8_t* p = out.GetWritablePixels() + static_cast<uint64_t>(y) * out.GetStride();
    for (int x = 0; x < h.width; ++x, p += step) {
      if (bytes == 1) {
        const uint32_t i = chunky[static_cast<uint64_t>(x)];
        int control = 0;
        // The first control plane is the low bit. 0 takes a palette colour, 1 changes blue, 2 red
        // and 3 green, with the other two channels kept from the pixel to the left.
        if (ham) control = (PlaneBit(extra, x) ? 1 : 0) | (PlaneBit(extra + planeBytes, x) ? 2 : 0);
        if (control == 0) {
          colour = i < paletteCount ? palette[i] : 0xFF000000;
        } else {
          // The value replaces the channel's high bits and its low bits stay, as the display
          // hardware of such pictures (and other readers) show them.
          const int shift = control == 1 ? 0 : control == 2 ? 16 : 8;
          const uint32_t old = colour >> shift & 0xFF;
          // With 4 colour planes, value 10 over an old 0x37 gives 0xA0 | 0x07 = 0xA7. With 8
          // planes or more there are no low bits to keep.
          const uint32_t v = colourPlanes < 8
                                 ? (i << (8 - colourPlanes) | (old & (0xFFu >> colourPlanes))) & 0xFF
                                 : i * 255 / static_cast<uint32_t>(hamMost);
          colour = (colour & ~(0xFFu << shift)) | v << shift;
        }
      } else {
        const uint8_t* c = chunky.Get() + static_cast<uint64_t>(x) * bytes;
        // The first decoded channel is red and goes to bits 16 to 23, matching the layout of
        // palette entries.
        colour = (bytes == 4 ? uint32_t{c[3]} << 24 : 0xFF000000) | uint32_t{c[0]} << 16 |
                 uint32_t{c[1]} << 8 | c[2];
      }
      uint32_t shown = colour;
      if (mask && !PlaneBit(extra, x)) shown &= 0x00FFFFFF;
      // Halves the three channels at once; the 0x7F7F7F mask drops the bit each channel would
      // shift into the one below. 0xFF8041 becomes 0x7F4020. The change goes into shown, so colour
      // itself is untouched.
      if (halfBrite && PlaneBit(extra, x)) shown = (shown & 0xFF000000) | ((shown >> 1) & 0x7F7F7F);
      p[0] = static_cast<uint8_t>(shown);
      p[1] = static_cast<uint8_t>(shown >> 8);
      p[2] = static_cast<uint8_t>(shown >> 16);
      if (step == 4) p[3] = static_cast<uint8_t>(shown >> 24);
    }
    if ((y + 1) % reportEvery == 0) {
      progress->SetProgress(0.3 + 0.7 * (y + 1) / h.height);
      if (progress->IsCancelled()) return 1;
    }
  }
  return 0;
}

// Returns 2 if the data ends before a TBHD or BODY turns up.
int DecodeIff(CodecByteSource& in, LProgressHandler* progress, LImageDecodeRequest* request) {
  Chunk outer;
  if (!ReadChunk(in, &outer)) return 2;
  const bool maya = outer.id == kFOR4 && outer.type == kCIMG;
  if (!maya && !(outer.id == kFORM && outer.type == kILBM)) return 2;
  // Maya chunks are padded to 4 bytes, ILBM chunks to 2.
  const uint64_t align = maya ? 4 : 2;
  IlbmHeader ilbm;
  uint32_t palette[256] = {};
  uint32_t paletteCount = 0;
  uint32_t camg = 0;
  Chunk chunk;
  for (;;) {
    if (!ReadChunk(in, &chunk)) return 2;
    uint8_t b[32];
    if (chunk.id == kTBHD) {
      if (!in.Read(b, 32)) return 2;
      MayaHeader h;
      h.width = LoadBE32(b);
      h.height = LoadBE32(b + 4);
      h.flags = LoadBE32(b + 12);
      h.bytes = LoadBE16(b + 16);
      h.tiles = LoadBE16(b + 18);
      // Flags 1 give 3 channels, 3 give 4, and 2 gives a single alpha channel that is shown as
      // grey. 0 gives no channels, which DecodeMaya refuses.
      h.channels = 3 * (h.flags & 1) + ((h.flags >> 1) & 1);
      if (h.tiles == 0) return 2;
      // DecodeMaya expects to read a chunk header next.
      SkipChunk(in, chunk, align);
      return DecodeMaya(in, progress, h, request);
    }
    if (chunk.id == kBMHD) {
      if (!in.Read(b, 20)) return 2;
      ilbm.width = LoadBE16(b);
      ilbm.height = LoadBE16(b + 2);
      ilbm.planes = b[8];
      ilbm.masking = b[9];
      ilbm.compression = b[10];
      ilbm.transparent = LoadBE16(b + 12);
      ilbm.pageWidth = static_cast<int16_t>(LoadBE16(b + 16));
      ilbm.pageHeight = static_cast<int16_t>(LoadBE16(b + 18));
    } else if (chunk.id == kCMAP) {
      const uint64_t entries = chunk.size / 3;
      // A later CMAP replaces an earlier one, though entries beyond its length keep their old
      // values outside the count.
      paletteCount = 0;
      for (uint64_t i = 0; i < entries; ++i) {
        if (!in.Read(b, 3)) return 2;
        // Entries past 256 are read but dropped, so the array is not overrun.
        if (i < 256) palette[paletteCount++] = 0xFF000000 | uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
      }
    } else if (chunk.id == kCAMG) {
      if (!in.Read(b, 4)) return 2;
      camg = LoadBE32(b);
    } else if (chunk.id == kBODY) {
      return DecodeIlbm(in, progress, ilbm, palette, paletteCount, camg, chunk.size, request);
    }
    SkipChunk(in, chunk, align);
    ReportPosition(progress, in);
  }
}

// ---- Writing

struct TileCoder {
  // Not owned. Several threads read the image at once, so it must not change while EncodeIff runs.
  const LImageBuffer* image;
  int channels;  // 4: alpha, blue, green, red; 3: blue, green, red
};

// One "RGBA" chunk, complete with its header and padding to 4 bytes; returns its length.
uint64_t CodeTile(const TileCoder& coder, int column, int row, uint8_t* out, uint8_t* planes) {
  // out needs room for the 16-byte header, the raw tile and its padding; planes needs one byte per
  // pixel and channel. Both are private to the call, which lets tiles be coded in parallel.
  const LImageBuffer& image = *coder.image;
  const int width = image.GetWidth(), height = image.GetHeight();
  const int x1 = column * kTileSize, y1 = row * kTileSize;
  // Tiles at the right and top edges are cut to the picture: a width of 100 gives tiles 64 and 36
  // wide.
  const int tw = std::min(kTileSize, width - x1), th = std::min(kTileSize, height - y1);
  const uint64_t pixels = static_cast<uint64_t>(tw) * th;
  const int step = image.GetPixelFormat() == PixelFormatBGRA32 ? 4 : 3;
  // File channel c is byte order[c] of a pixel.
  static const int kOrder4[4] = {3, 0, 1, 2};
  static const int kOrder3[3] = {0, 1, 2};
  const int* order = coder.channels == 4 ? kOrder4 : kOrder3;
  for (int r = 0; r < th; ++r) {
    // Tile row 0 is the picture's row height - 1 - y1: rows go up from the bottom.
    const uint8_t* src = image.GetPixels() +
                         static_cast<uint64_t>(height - 1 - y1 - r) * image.GetStride() +
                         static_cast<uint64_t>(x1) * step;
    for (int x = 0; x < tw; ++x, src += step) {
      for (int c = 0; c < coder.channels; ++c) {
        // Gathers the channels into separate planes, since each is packed on its own.
        planes[static_cast<uint64_t>(c) * pixels + static_cast<uint64_t>(r) * tw + x] = src[order[c]];
      }
    }
  }
  // Leaves room for the id, the size and the four 16-bit corners, which are filled in once the
  // length is known.
  uint8_t* data = out + 16;
  uint64_t length = 0;
  bool coded = true;
  for (int c = 0; c < coder.channels && coded; ++c) {
    // The room given is the plane's own size, and a result of 0 ends the packing for the tile.
    const uint64_t n = EncodeIffRle(data + length, pixels, planes + static_cast<uint64_t>(c) * pixels,
                                    pixels);
    coded = n != 0;
    length += n;
  }
  if (!coded) {
    // A plane that does not shrink: the whole tile goes raw, pixel by pixel.
    length = pixels * static_cast<uint64_t>(coder.channels);
    for (uint64_t i = 0; i < pixels; ++i) {
      for (int c = 0; c < coder.channels; ++c) {
        data[i * coder.channels + c] = planes[static_cast<uint64_t>(c) * pixels + i];
      }
    }
  }
  // Rounds up to 4: 12289 bytes become 12292. The padding is counted in the chunk size, together
  // with the 8 bytes of corners.
  const uint64_t padded = (length + 3) & ~uint64_t{3};
  memset(data + length, 0, padded - length);
  memcpy(out, "RGBA", 4);
  StoreBE32(out + 4, static_cast<uint32_t>(8 + padded));
  StoreBE16(out + 8, static_cast<uint32_t>(x1));
  StoreBE16(out + 10, static_cast<uint32_t>(y1));
  // The far corner is inclusive, as DecodeMayaTile expects.
  StoreBE16(out + 12, static_cast<uint32_t>(x1 + tw - 1));
  StoreBE16(out + 14, static_cast<uint32_t>(y1 + th - 1));
  return 16 + padded;
}

// Sizes of the outer and TBMP groups are not known until the tiles are packed, so the head goes
// out with zeros there and the output must allow patching.
int EncodeIff(LProgressHandler* progress, const LImageBuffer& image, CodecByteSink& output) {
  const int width = image.GetWidth(), height = image.GetHeight();
  if (width <= 0 || height <= 0) return 2;
  const int channels = image.GetPixelFormat() == PixelFormatBGRA32 ? 4 : 3;
  const int columns = (width + kTileSize - 1) / kTileSize;
  const int rows = (height + kTileSize - 1) / kTileSize;
  const uint64_t tiles = static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows);
  if (tiles > 0xFFFF) return 2;  // the header counts tiles in 16 bits

  // Fields not set below stay zero, among them the bytes field at offset 48, which stands for one
  // byte per channel.
  uint8_t head[104] = {};
  memcpy(head, "FOR4", 4);
  memcpy(head + 8, "CIMGFVER", 8);
  StoreBE32(head + 16, 4);
  head[21] = 1;
  head[23] = 1;
  memcpy(head + 24, "TBHD", 4);
  StoreBE32(head + 28, 32);
  StoreBE32(head + 32, static_cast<uint32_t>(width));
  StoreBE32(head + 36, static_cast<uint32_t>(height));
  StoreBE16(head + 40, 1);
  StoreBE16(head + 42, 1);
  // Colour with alpha, or colour alone; DecodeIff turns these back into 4 and 3 channels.
  StoreBE32(head + 44, channels == 4 ? 3 : 1);
  StoreBE16(head + 50, static_cast<uint32_t>(tiles));
  StoreBE32(head + 52, 1);
  memcpy(head + 64, "FLDS", 4);
  StoreBE32(head + 68, 20);
  memcpy(head + 72, "FMT\x01", 4);
  StoreBE32(head + 76, 4);
  memcpy(head + 80, "OST", 3);
  memcpy(head + 92, "FOR4", 4);
  memcpy(head + 100, "TBMP", 4);
  // Patch positions are relative to this, so the output need not begin at 0.
  const uint64_t start = output.Tell();
  // At most every pixel raw plus the tile headers: a memory output grows once.
  output.Expect(sizeof head + tiles * 20 + static_cast<uint64_t>(width) * height * channels);
  if (!output.Write(head, sizeof head)) return 2;

  // A row of tiles is coded on all cores, each tile into its own slot, then written in order.
  const uint64_t tilePixels = uint64_t{kTileSize} * kTileSize;
  // Padding adds at most 3 bytes to a raw tile, so 4 suffice: a full tile with 4 channels takes a
  // slot of 16 + 16384 + 4 = 16404.
  const uint64_t slot = 16 + tilePixels * static_cast<uint64_t>(channels) + 4;
  LArray<uint8_t> chunks, planes;
  LArray<uint64_t> lengths;
  if (!chunks.Allocate(slot * static_cast<uint64_t>(columns)) ||
      !planes.Allocate(tilePixels * static_cast<uint64_t>(channels) * static_cast<uint64_t>(columns)) ||
      !lengths.Allocate(static_cast<uint64_t>(columns))) {
    return 2;
  }
  const TileCoder coder{&image, channels};
  uint64_t written = 0;
  for (int row = 0; row < rows; ++row) {
    // A column writes to its own slot, planes and length, so the threads need no lock. The buffers
    // are used again for the next row, which is why the tiles must be written out before the loop
    // goes on.
    LParallelBands::Run(columns, 1, 1, [&](int first, int end) {
      for (int column = first; column < end; ++column) {
        lengths[static_cast<uint64_t>(column)] =
            CodeTile(coder, column, row, chunks.Get() + slot * static_cast<uint64_t>(column),
                     planes.Get() + tilePixels * channels * static_cast<uint64_t>(column));
      }
    });
    for (int column = 0; column < columns; ++column) {
      if (!output.Write(chunks.Get() + slot * static_cast<uint64_t>(column),
                        lengths[static_cast<uint64_t>(column)])) {
        return 2;
      }
      ++written;
    }
    progress->SetProgress(static_cast<double>(written) / static_cast<double>(tiles));
    if (progress->IsCancelled()) return 1;
  }
  const uint64_t end = output.Tell();
  // A group size leaves out its own 8-byte id and size. With a single tile chunk of 100 bytes the
  // end is at 204, giving 104 for the inner group and 196 for the outer.
  if (!output.PatchBE32(start + 96, static_cast<uint32_t>(end - (start + 92) - 8)) ||
      !output.PatchBE32(start + 4, static_cast<uint32_t>(end - start - 8))) {
    return 2;
  }
  progress->SetProgress(1);
  return 0;
}

}  // namespace

// Unpacks until the input or the room in out runs out, and returns the bytes written; DecodeIlbm
// fails the picture if that is less than it needs. A control byte below 128 copies the next n + 1
// bytes, one above repeats the next byte 257 - n times, and 128 does nothing. So 2, A, B, C, 254,
// D gives A B C D D D.
uint64_t DecodeIlbmByteRun1(const uint8_t* data, uint64_t size, uint8_t* out, uint64_t capacity) {
  uint64_t i = 0, written = 0;
  while (i < size && written < capacity) {
    const uint8_t n = data[i++];
    if (n == 128) continue;
    if (n < 128) {
      // A literal run is cut to what the input still holds and then to the room left, so damaged
      // counts cannot read or write outside the buffers.
      uint64_t count = std::min<uint64_t>(uint64_t{n} + 1, size - i);
      count = std::min(count, capacity - written);
      memcpy(out + written, data + i, count);
      written += count;
      i += uint64_t{n} + 1;
    } else {
      if (i >= size) break;
      const uint64_t count = std::min<uint64_t>(257 - uint64_t{n}, capacity - written);
      memset(out + written, data[i++], count);
      written += count;
    }
  }
  return written;
}

// Uses the CAMG value if it holds up, otherwise guesses from the page size and plane count.
// DecodeIlbm looks at bits 0x80 (half-brite) and 0x800 (hold-and-modify) of the result.
uint32_t GetIlbmViewportMode(uint32_t camg, int pageWidth, int pageHeight, int planes) {
  if (camg != 0) {
    // Values below 0x10000 lose the bits in 0x7102, and if nothing remains the guess is used:
    // 0x1000 becomes 0, while 0x800 stays. Larger values count only with bit 0x1000 set.
    const uint32_t m = camg < 0x10000 ? camg & ~0x7102u : camg;
    if (m != 0 && (m < 0x10000 || (m & 0x1000))) return m;
  }
  // A 320 x 200 page with 6 planes gives 0x800, a 640 x 400 page 0x8004.
  const bool hires = pageWidth > 639;
  // Six planes on a low-resolution page are hold-and-modify; a high-resolution page could not
  // show that, so there they are plain palette colour.
  return (hires ? 0x8000u : 0) | (pageHeight >= 400 ? 0x4u : 0) |
         (planes == 6 && !hires ? 0x800u : 0);
}

// Accepts ILBM pictures as well as Maya images, since DecodeIff chooses by the outer group.
int DecodeMayaIffImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  return RunCodecDecoder(progress, request, "Maya IFF", DecodeIff);
}

int EncodeMayaIffImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  return RunCodecEncoder(progress, request, "Maya IFF", true, EncodeIff);
}

bool RegisterMayaIffCodec() {
  return RegisterCodecOnBothSides(kImageCodecMayaIFF, DecodeMayaIffImage, EncodeMayaIffImage);
}
