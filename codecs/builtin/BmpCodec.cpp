#include "codecs/builtin/BmpCodec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/files/LByteOrder.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/colour/PaletteMapping.h"
#include "image/colour/GenerateColorPalette.h"
#include "image/model/ChannelBitMask.h"
#include "image/model/LImagePixelReader.h"

namespace {

constexpr uint16_t kBmpMagic = 0x4D42;  // "BM"
constexpr uint64_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
// The shortest second-generation header: size, width, height, planes and bit count.
constexpr uint32_t kShortestOs2HeaderSize = 16;
constexpr uint32_t kV2HeaderSize = 52;  // the 40-byte layout and the red, green and blue masks
constexpr uint32_t kV3HeaderSize = 56;  // ... and the alpha mask
constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kMaxPaletteEntries = 256;
constexpr uint32_t kSRGBColourSpace = 0x73524742;  // "sRGB" read as a little-endian word
constexpr uint32_t kEmbeddedColourSpace = 0x4D424544;  // "MBED": a profile inside the file

enum : uint32_t {
  kCompressionNone = 0,
  kCompressionRLE8 = 1,
  kCompressionRLE4 = 2,
  kBitFields = 3,
  // Bit fields with an alpha mask, the four masks after a 40-byte header.
  kAlphaBitFields = 6
};

// Rows are padded to whole 32-bit words. 64-bit arithmetic: 32 bits x INT32_MAX pixels fits.
uint64_t RowLength(uint32_t bitsPerPixel, uint64_t width) {
  return ((bitsPerPixel * width + 7) / 8 + 3) & ~uint64_t{3};
}

// ---------------------------------------------------------------------------------------------
// Decoding

struct DibLayout {
  uint32_t bits;
  uint32_t compression;  // alpha bit fields count as bit fields
  uint32_t colours;      // palette entries read
  int width;
  int height;
  bool topDown;
  uint32_t palette[kMaxPaletteEntries];  // 0xAARRGGBB; entries the input lacks stay 0
  ChannelBitMask masks[4];               // blue, green, red, alpha: byte order of the output
};

uint8_t* OutputRow(LImageBuffer& out, const DibLayout& dib, uint64_t fileRow) {
  const uint64_t row = dib.topDown ? fileRow : static_cast<uint64_t>(dib.height) - 1 - fileRow;
  return out.GetWritablePixels() + row * out.GetStride();
}

// Zeroes the rows the input did not reach: they follow fileRow in file order.
void ZeroRowsAfter(LImageBuffer& out, const DibLayout& dib, uint64_t fileRow) {
  const uint64_t rest = static_cast<uint64_t>(dib.height) - 1 - fileRow;
  if (rest == 0) return;
  uint8_t* first = dib.topDown ? OutputRow(out, dib, fileRow + 1) : out.GetWritablePixels();
  memset(first, 0, rest * out.GetStride());
}

// Uncompressed 24 and 32 bits: the file rows are the output rows.
int CopyRows(CodecPercentProgress& progress, CodecByteSource& in, const DibLayout& dib,
             LImageBuffer& out) {
  const uint64_t rowLength = RowLength(dib.bits, static_cast<uint64_t>(dib.width));
  const uint64_t copy = rowLength < out.GetStride() ? rowLength : out.GetStride();
  for (int r = 0; r < dib.height; ++r) {
    uint8_t* row = OutputRow(out, dib, static_cast<uint64_t>(r));
    const uint64_t got = in.ReadSome(row, copy);
    if (got < copy) {
      memset(row + got, 0, copy - got);
      ZeroRowsAfter(out, dib, static_cast<uint64_t>(r));
      break;
    }
    if (rowLength > copy) in.Skip(rowLength - copy);
    if (!progress.Update(static_cast<double>(r + 1) / dib.height)) return 1;
  }
  return 0;
}

// Indexed rows (1, 4, 8 bits) and bit-field rows (16, 32 bits), pixel by pixel.
int DecodePixels(CodecPercentProgress& progress, CodecByteSource& in, const DibLayout& dib,
                 LImageBuffer& out) {
  const uint64_t width = static_cast<uint64_t>(dib.width);
  const uint64_t rowLength = RowLength(dib.bits, width);
  std::unique_ptr<uint8_t[]> buffer(NewArrayChecked<uint8_t>(rowLength));
  if (!buffer) return 2;
  uint8_t* const source = buffer.get();
  const bool fourBytes = out.GetPixelFormat() == PixelFormatBGRA32;
  const uint64_t step = fourBytes ? 4 : 3;
  // Channels without a mask keep the start colour: black, opaque.
  const uint8_t fixed[4] = {0, 0, 0, 255};
  const ChannelBitMask* used[4];
  int usedCount = 0;
  int usedChannel[4];
  for (int c = 0; c < 4; ++c) {
    if (dib.masks[c].IsSet()) {
      used[usedCount] = &dib.masks[c];
      usedChannel[usedCount++] = c;
    }
  }
  const uint32_t indexMask = (1u << (dib.bits < 16 ? dib.bits : 1)) - 1;
  for (int r = 0; r < dib.height; ++r) {
    uint8_t* row = OutputRow(out, dib, static_cast<uint64_t>(r));
    const uint64_t got = in.ReadSome(source, rowLength);
    // Pixels the input holds completely; the rest of the image is left black.
    uint64_t present = got * 8 / dib.bits;
    if (present > width) present = width;
    uint8_t* p = row;
    if (dib.bits <= 8) {
      const uint32_t perByte = 8 / dib.bits;
      for (uint64_t x = 0; x < present; ++x, p += step) {
        const uint32_t offset = dib.bits * static_cast<uint32_t>(x % perByte);
        const uint32_t index = source[x / perByte] >> (8 - dib.bits - offset) & indexMask;
        if (index >= dib.colours) return 2;
        const uint32_t colour = dib.palette[index];
        p[0] = static_cast<uint8_t>(colour);
        p[1] = static_cast<uint8_t>(colour >> 8);
        p[2] = static_cast<uint8_t>(colour >> 16);
        if (fourBytes) p[3] = static_cast<uint8_t>(colour >> 24);
      }
    } else {
      const uint64_t bytes = dib.bits / 8;
      for (uint64_t x = 0; x < present; ++x, p += step) {
        const uint8_t* s = source + x * bytes;
        const uint32_t value = bytes == 2 ? LoadLE16(s) : LoadLE32(s);
        uint8_t colour[4] = {fixed[0], fixed[1], fixed[2], fixed[3]};
        for (int i = 0; i < usedCount; ++i) colour[usedChannel[i]] = used[i]->ToByte(value);
        memcpy(p, colour, step);
      }
    }
    if (present < width) {
      memset(p, 0, (width - present) * step);
      ZeroRowsAfter(out, dib, static_cast<uint64_t>(r));
      break;
    }
    if (!progress.Update(static_cast<double>(r + 1) / dib.height)) return 1;
  }
  return 0;
}

// Run-length coded 8-bit (two bytes: count, index) and 4-bit (count, two indices) rows, always
// bottom-up, into an output of blue, green, red and alpha that starts all 0. The stream may leave
// pixels out (a delta escape jumps over them; an end of line or of the bitmap may come before the
// row or the image is full; the data may stop before its end-of-bitmap mark): those stay
// transparent. Some writers code each row to its padded length, as if it were stored
// uncompressed: those extra pixels are accepted and dropped, anything further is refused.
// *written counts the pixels set.
int DecodeRunLength(CodecPercentProgress& progress, CodecByteSource& in, const DibLayout& dib,
                    LImageBuffer& out, uint64_t* written) {
  const bool fourBits = dib.compression == kCompressionRLE4;
  const uint64_t width = static_cast<uint64_t>(dib.width);
  const uint64_t height = static_cast<uint64_t>(dib.height);
  const uint64_t paddedWidth = RowLength(dib.bits, width) * 8 / dib.bits;
  uint64_t column = 0, row = 0, count = 0;
  uint8_t* outRow = OutputRow(out, dib, 0);
  // Checks one pixel of a run and writes it; false for a bad index or a pixel outside the image.
  auto put = [&](uint64_t place, uint32_t index) {
    if (index >= dib.colours || column + place >= paddedWidth || row >= height) return false;
    if (column + place >= width) return true;
    const uint32_t colour = dib.palette[index] | 0xFF000000;
    memcpy(outRow + (column + place) * 4, &colour, 4);  // little-endian: blue, green, red, alpha
    ++count;
    return true;
  };
  auto nextRow = [&](uint64_t rows) {
    row += rows;
    if (row < height) outRow = OutputRow(out, dib, row);
  };
  uint8_t literal[256];
  for (;;) {
    uint8_t command[2];
    // A stream that stops early keeps what it drew, as rows that stop early do.
    if (in.ReadSome(command, 2) < 2) break;
    const uint32_t runLength = command[0], value = command[1];
    if (runLength != 0) {
      for (uint32_t i = 0; i < runLength; ++i) {
        const uint32_t index = !fourBits ? value : (i & 1) ? value & 0x0F : value >> 4;
        if (!put(i, index)) return 2;
      }
      column += runLength;
    } else if (value == 0) {
      column = 0;
      nextRow(1);
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      uint8_t delta[2];
      if (in.ReadSome(delta, 2) < 2) break;
      column += delta[0];
      // A jump may end right after the last row, never beyond the image.
      if (column > width) return 2;
      nextRow(delta[1]);
    } else {
      const uint32_t bytes = fourBits ? (value + 1) / 2 : value;
      const uint64_t got = in.ReadSome(literal, bytes);
      // Of a run cut short, the indices that arrived.
      const uint32_t present = static_cast<uint32_t>(fourBits ? got * 2 : got);
      const uint32_t n = present < value ? present : value;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = !fourBits ? literal[i]
                               : (i & 1) ? literal[i / 2] & 0x0F
                                         : literal[i / 2] >> 4;
        if (!put(i, index)) return 2;
      }
      if (got < bytes) break;
      column += value;
      if (bytes & 1) in.Skip(1);
    }
    if (row > height) return 2;
    if (!progress.Update(static_cast<double>(row) / height)) return 1;
  }
  *written = count;
  return 0;
}

// 32-bit fields that are the bytes blue, green, red (and alpha) in the output's own order.
bool HasByteMasks(const DibLayout& dib) {
  return dib.compression == kBitFields && dib.bits == 32 && dib.masks[0].mask == 0x000000FF &&
         dib.masks[1].mask == 0x0000FF00 && dib.masks[2].mask == 0x00FF0000 &&
         (dib.masks[3].mask == 0xFF000000 || dib.masks[3].mask == 0);
}

void SetOpaque(LImageBuffer& out) {
  const uint64_t width = static_cast<uint64_t>(out.GetWidth());
  uint8_t* first = out.GetWritablePixels();
  for (int y = 0; y < out.GetHeight(); ++y) {
    uint8_t* p = first + static_cast<uint64_t>(y) * out.GetStride();
    for (uint64_t x = 0; x < width; ++x) p[4 * x + 3] = 255;
  }
}

// A 32-bit image that stores no alpha at all (every fourth byte 0) is meant to be opaque.
void RepairAlpha(LImageBuffer& out) {
  const uint64_t width = static_cast<uint64_t>(out.GetWidth());
  const uint8_t* first = out.GetPixels();
  for (int y = 0; y < out.GetHeight(); ++y) {
    const uint8_t* p = first + static_cast<uint64_t>(y) * out.GetStride();
    for (uint64_t x = 0; x < width; ++x) {
      if (p[4 * x + 3]) return;
    }
  }
  SetOpaque(out);
}

// Checks the header and reads the palette and masks; 0 or 2. With a pixel data offset (0: none)
// the palette holds only the entries that fit before it.
int PrepareLayout(const DibInfoHeader& h, CodecByteSource& in, uint64_t pixelDataOffset,
                  DibLayout& dib) {
  dib.bits = h.bitsPerPixel;
  dib.compression = h.compression == kAlphaBitFields ? kBitFields : h.compression;
  if (dib.compression > kBitFields) return 2;
  if (dib.compression == kCompressionRLE8 && dib.bits != 8) return 2;
  if (dib.compression == kCompressionRLE4 && dib.bits != 4) return 2;
  if (dib.compression == kBitFields && dib.bits != 16 && dib.bits != 32) return 2;
  if (dib.bits != 1 && dib.bits != 2 && dib.bits != 4 && dib.bits != 8 && dib.bits != 16 &&
      dib.bits != 24 && dib.bits != 32) {
    return 2;
  }

  uint32_t masks[4] = {0, 0, 0, 0};  // blue, green, red, alpha
  if (dib.compression == kBitFields) {
    masks[0] = h.blueMask;
    masks[1] = h.greenMask;
    masks[2] = h.redMask;
    masks[3] = h.alphaMask;
    for (int i = 0; i < 4; ++i) {
      if (dib.bits == 16 && masks[i] > 0xFFFF) return 2;
      for (int j = i + 1; j < 4; ++j) {
        if (masks[i] & masks[j]) return 2;
      }
    }
  } else if (dib.bits == 16) {
    masks[0] = 0x001F;
    masks[1] = 0x03E0;
    masks[2] = 0x7C00;
  }
  for (int c = 0; c < 4; ++c) dib.masks[c].Set(masks[c]);

  int64_t height = h.height;
  dib.topDown = height < 0;
  if (dib.topDown) height = -height;
  if (dib.topDown && (dib.compression == kCompressionRLE8 || dib.compression == kCompressionRLE4)) {
    return 2;
  }
  if (h.width <= 0 || height <= 0 || height > INT32_MAX) return 2;
  dib.width = h.width;
  dib.height = static_cast<int>(height);

  // Only indexed images use their palette; the others may still carry one (of any length) for
  // display on fewer colours. Entries beyond 256 index nothing, and a palette that the pixel data
  // offset cuts short (as older writers store it) keeps the entries before it.
  const uint32_t entrySize = h.headerSize == kCoreHeaderSize ? 3 : 4;
  const uint64_t declared = h.colorsUsed;
  uint64_t entries = dib.bits <= 8 ? declared : 0;
  if (entries > kMaxPaletteEntries) entries = kMaxPaletteEntries;
  if (pixelDataOffset != 0) {
    const uint64_t position = in.Tell();
    const uint64_t fit = pixelDataOffset > position ? (pixelDataOffset - position) / entrySize : 0;
    if (entries > fit) entries = fit;
  }
  dib.colours = static_cast<uint32_t>(entries);
  uint8_t bytes[kMaxPaletteEntries * 4] = {};
  in.ReadSome(bytes, entries * entrySize);
  for (uint32_t i = 0; i < kMaxPaletteEntries; ++i) {
    const uint8_t* e = bytes + i * entrySize;
    dib.palette[i] = i < dib.colours ? (entrySize == 4 ? LoadLE32(e) : LoadLE32(e) & 0xFFFFFF) : 0;
  }
  // Without an offset the pixels follow the whole palette.
  if (pixelDataOffset == 0 && declared > entries) in.Skip((declared - entries) * entrySize);
  return 0;
}

// Uncompressed rows may end early (what is missing stays black), but at least this share of
// their bytes must be there: a header alone cannot make the decoder allocate an image that the
// file holds almost nothing of.
constexpr uint64_t kLeastShareOfRows = 8;

// The fewest pixel bytes that can describe the image: for run-length data a two-byte run per 255
// pixels and an end of line (or of the bitmap) per row, what a stream that draws every pixel
// needs (one that leaves most of a large image out is not believed); for rows, an eighth of them,
// and never nothing. UINT64_MAX when the count does not fit.
uint64_t LeastPixelBytes(const DibLayout& dib) {
  const uint64_t width = static_cast<uint64_t>(dib.width);
  const uint64_t height = static_cast<uint64_t>(dib.height);
  if (dib.compression == kCompressionRLE8 || dib.compression == kCompressionRLE4) {
    return CheckedByteCount(height, 2 * ((width + 254) / 255) + 2);
  }
  const uint64_t rows = CheckedByteCount(RowLength(dib.bits, width), height);
  if (rows == UINT64_MAX) return UINT64_MAX;
  const uint64_t least = rows / kLeastShareOfRows;
  return least > 0 ? least : 1;
}

// The RGB profile a version 5 header says the file holds, usually after the pixels; null when
// there is none, it lies beyond the data or it describes no RGB values (a damaged or foreign
// profile leaves the pixels as stored).
LColourProfileRef ReadEmbeddedProfile(CodecByteSource& in, const DibInfoHeader& header,
                                      uint64_t headerStart) {
  if (header.colourSpace != kEmbeddedColourSpace || header.profileSize == 0 ||
      header.profileSize > LColourProfile::kMaxSize ||
      !in.Seek(headerStart + header.profileOffset) || !in.Holds(header.profileSize)) {
    return nullptr;
  }
  std::vector<uint8_t> bytes(header.profileSize);
  if (!in.Read(bytes.data(), bytes.size())) return nullptr;
  return LColourProfile::RgbFromBytes(bytes.data(), bytes.size());
}

int DecodeDib(LProgressHandler* progress, CodecByteSource& in, uint64_t pixelDataOffset,
              LImageBuffer* out, int32_t* sourceBitsPerPixel) {
  progress->SetStatusTextFormatted(0, "Decoding %s image", "DIB");
  if (!out) return 2;
  const uint64_t headerStart = in.Tell();
  DibInfoHeader header;
  if (ReadDibInfoHeader(in, &header) != 0) return 2;
  DibLayout dib;
  if (PrepareLayout(header, in, pixelDataOffset, dib) != 0) return 2;

  if (pixelDataOffset != 0) {
    const uint64_t position = in.Tell();
    if (position > pixelDataOffset) return 2;
    in.Skip(pixelDataOffset - position);
  }
  // The image is made only when the bytes left can describe it.
  if (!in.Holds(LeastPixelBytes(dib))) return 2;
  const bool runLength = dib.compression == kCompressionRLE8 || dib.compression == kCompressionRLE4;
  // Run-length streams may leave pixels out, which stay transparent.
  const bool alpha = dib.bits == 32 || dib.masks[3].IsSet() || runLength;
  if (!out->Create(dib.width, dib.height, alpha ? PixelFormatBGRA32 : PixelFormatBGR24) ||
      !out->IsValid()) {
    return 2;
  }
  if (progress->IsCancelled()) return 1;
  progress->SetProgress(0);
  CodecPercentProgress steps(progress, 0);

  int result;
  if (runLength) {
    out->ZeroPixels();
    uint64_t written = 0;
    result = DecodeRunLength(steps, in, dib, *out, &written);
    // Every pixel drawn: nothing is transparent, and the image needs no alpha.
    if (result == 0 && written == uint64_t{static_cast<uint32_t>(dib.width)} * dib.height) {
      LImageBuffer opaque;
      if (!opaque.Create(dib.width, dib.height, PixelFormatBGR24) || !opaque.ConvertFrom(*out)) {
        return 2;
      }
      out->Swap(opaque);
    }
  } else if ((dib.compression == kCompressionNone && (dib.bits == 24 || dib.bits == 32)) ||
             HasByteMasks(dib)) {
    result = CopyRows(steps, in, dib, *out);
    // Without an alpha mask alpha stays opaque.
    if (result == 0 && dib.compression == kBitFields && !dib.masks[3].IsSet()) SetOpaque(*out);
  } else {
    result = DecodePixels(steps, in, dib, *out);
  }
  if (result != 0) return result;

  out->SetResolutionX(static_cast<uint32_t>(header.xPelsPerMeter));
  out->SetResolutionY(static_cast<uint32_t>(header.yPelsPerMeter));
  if (header.xPelsPerMeter != 0 && header.yPelsPerMeter != 0) {
    out->SetPixelAspectRatio(LRational{header.yPelsPerMeter, header.xPelsPerMeter});
  }
  if (out->GetPixelFormat() == PixelFormatBGRA32 && !runLength) RepairAlpha(*out);
  out->SetColourProfile(ReadEmbeddedProfile(in, header, headerStart));
  *sourceBitsPerPixel = static_cast<int32_t>(dib.bits);
  return 0;
}

int DecodeBmp(LProgressHandler* progress, CodecByteSource& in, LImageBuffer* out,
              int32_t* sourceBitsPerPixel) {
  progress->SetStatusTextFormatted(0, "Decoding %s image", "BMP");
  const uint64_t start = in.Tell();
  BmpFileHeader header;
  if (ReadBmpFileHeader(in, &header) != 0 || header.type != kBmpMagic) return 2;
  LProgressRange inner(progress, 0, 1);
  int32_t bits = 0;
  const int result = DecodeDib(&inner, in, start + header.pixelDataOffset, out, &bits);
  if (result == 0) *sourceBitsPerPixel = bits;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Encoding

// A copy of the image in the target pixel format (0, 1 or 2). Depths without alpha get every
// pixel that is not opaque laid over the background, dividing by 256 (transparent over white is
// 254), as files written before expect.
bool ConvertForDepth(const LImageBuffer& image, int target, LPixelColour background,
                     LImageBuffer& converted) {
  if (!converted.Create(image.GetWidth(), image.GetHeight(), target) || !converted.IsValid()) {
    return false;
  }
  converted.SetResolutionX(image.GetResolutionX());
  converted.SetResolutionY(image.GetResolutionY());
  converted.SetPixelAspectRatio(image.GetPixelAspectRatio());
  const LImagePixelReader probe(image, 0);
  const LImagePixelWriter sink(converted, 0);
  if (probe.count != int64_t{image.GetWidth()} * image.GetHeight() || sink.count != probe.count) {
    return false;
  }
  struct Context {
    const uint8_t* source;
    uint64_t sourceStride;
    int64_t sourceStep;
    uint8_t* target;
    uint64_t targetStride;
    int64_t targetStep;
    int width;
    bool hasAlpha;
    bool flatten;
    LPixelColour background;
    LImagePixelReader::UnpackFunction unpack;
    LImagePixelWriter::PackFunction pack;
  } context{probe.start,
            static_cast<uint64_t>(probe.yStep),
            probe.xStep,
            sink.writableStart,
            static_cast<uint64_t>(sink.yStep),
            sink.xStep,
            image.GetWidth(),
            PixelFormatHasAlpha(image.GetPixelFormat()),
            target != PixelFormatBGRA32,
            background,
            probe.unpack,
            sink.pack};
  const uint64_t rowBytes = image.GetMinimumRowBytes() + converted.GetMinimumRowBytes();
  LParallelBands::Run(
      image.GetHeight(), LParallelBands::MinRowsForBytes(rowBytes), 1,
      [](void* opaque, int firstRow, int endRow) {
        const Context& c = *static_cast<const Context*>(opaque);
        const uint32_t bg[3] = {c.background.blue, c.background.green, c.background.red};
        for (int y = firstRow; y < endRow; ++y) {
          const uint8_t* s = c.source + static_cast<uint64_t>(y) * c.sourceStride;
          uint8_t* t = c.target + static_cast<uint64_t>(y) * c.targetStride;
          for (int x = 0; x < c.width; ++x, s += c.sourceStep, t += c.targetStep) {
            uint32_t colour = c.unpack(s);
            // Only formats that carry alpha have transparent pixels.
            if (!c.hasAlpha) colour |= 0xFF000000;
            const uint32_t a = colour >> 24;
            if (c.flatten && a != 255) {
              uint32_t blended = 0xFF000000;
              for (int ch = 0; ch < 3; ++ch) {
                const uint32_t v = colour >> (8 * ch) & 0xFF;
                blended |= ((v * a + bg[ch] * (255 - a)) >> 8) << (8 * ch);
              }
              colour = blended;
            }
            c.pack(t, colour);
          }
        }
      },
      &context);
  return true;
}

// The 256 grey levels: an image of single byte values is written as grey.
void MakeGreyPalette(LColorPalette& palette) {
  palette.entries = NewPaletteEntries(kMaxPaletteEntries);
  if (!palette.entries) return;
  for (uint32_t i = 0; i < kMaxPaletteEntries; ++i) memset(palette.entries + 3 * i, int(i), 3);
  palette.count = kMaxPaletteEntries;
}

// The bytes of one file row (its padding stays 0) from image row y; returns where they are, which
// is the image row itself when it needs no change.
const uint8_t* EncodeRow(const LImageBuffer& image, int bits, int y, uint8_t* row, uint32_t* words,
                         LPaletteLookupCache* cache, const PaletteSourceRows& sourceRows) {
  const uint64_t width = static_cast<uint64_t>(image.GetWidth());
  const uint8_t* pixels = image.GetPixels() + static_cast<uint64_t>(y) * image.GetStride();
  const int format = image.GetPixelFormat();
  if (bits == 8) {
    if (!cache) {
      memcpy(row, pixels, width);
      return row;
    }
    sourceRows.ReadRow(y, words);
    for (uint64_t x = 0; x < width; ++x) {
      const uint32_t w = words[x];
      row[x] = static_cast<uint8_t>(cache->Lookup(
          static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16)));
    }
    return row;
  }
  const uint64_t step = static_cast<uint64_t>(bits / 8);
  if ((bits == 32 && format == PixelFormatBGRA32) || (bits == 24 && format == PixelFormatBGR24)) {
    if (RowLength(static_cast<uint32_t>(bits), width) == width * step) return pixels;
    memcpy(row, pixels, width * step);
    return row;
  }
  const LImagePixelReader::UnpackFunction unpack = GetPixelUnpackFunction(format);
  const uint64_t sourceStep = static_cast<uint64_t>(GetPixelFormatStep(format));
  for (uint64_t x = 0; x < width; ++x) {
    const uint32_t colour = unpack(pixels + x * sourceStep);
    memcpy(row + x * step, &colour, step);  // little-endian: blue, green, red, alpha
  }
  return row;
}

// x pixels per metre from the vertical resolution and the pixel shape.
int32_t HorizontalResolution(const LImageBuffer& image) {
  const LRational aspect = image.GetPixelAspectRatio();
  const double ratio = aspect.denominator == 0 ? DBL_MAX
                                               : static_cast<double>(aspect.numerator) /
                                                     static_cast<double>(aspect.denominator);
  if (ratio <= 0) return static_cast<int32_t>(image.GetResolutionX());
  const double x = std::round(static_cast<double>(image.GetResolutionY()) / ratio);
  return static_cast<int32_t>(static_cast<uint32_t>(x < 0xFFFFFFFF ? x : 0xFFFFFFFF));
}

int EncodeDib(LProgressHandler* progress, DibEncodeRequest* request, CodecByteSink& out) {
  progress->SetStatusTextFormatted(0, "Encoding %s image", "DIB");
  const uint64_t start = out.Tell();
  const int format = request->pixelFormat;
  if (format != PixelFormatBGRA32 && format != PixelFormatBGR24 && format != PixelFormatRGB565 &&
      format != PixelFormatIndex8) {
    return 2;
  }
  const LImageBuffer* image = request->image;
  if (!image || !image->IsValid() || !image->GetPixels()) return 2;
  const int bits = format == PixelFormatBGRA32 ? 32 : format == PixelFormatIndex8 ? 8 : 24;

  LColorPalette palette;
  std::unique_ptr<LPaletteLookupCache> cache;
  const PaletteSourceRows sourceRows(*image);
  if (bits == 8) {
    if (image->GetPixelFormat() == PixelFormatIndex8) {
      MakeGreyPalette(palette);
    } else {
      if (!sourceRows.IsValid()) return 2;
      LProgressRange range(progress, 0, 0.2);
      const PaletteRequest paletteRequest(image, kMaxPaletteEntries, &palette,
                                          PaletteRequest::MethodBoxSplitting, true);
      const int result = GenerateColorPalette(&range, paletteRequest);
      if (result != 0) return result;
      // The cache gives what FindNearestPaletteIndex gives, once per distinct colour.
      cache.reset(new (std::nothrow) LPaletteLookupCache(palette));
      if (!cache) return 2;
    }
    if (!palette.entries || palette.count == 0 || palette.count > kMaxPaletteEntries) return 2;
  }

  DibInfoHeader header;
  header.width = image->GetWidth();
  header.height = image->GetHeight();
  header.bitsPerPixel = static_cast<uint16_t>(bits);
  header.compression = bits == 32 ? kBitFields : kCompressionNone;
  header.yPelsPerMeter = static_cast<int32_t>(image->GetResolutionY());
  header.xPelsPerMeter = HorizontalResolution(*image);
  header.colorsUsed = static_cast<uint32_t>(palette.count);
  if (WriteDibInfoHeader(out, &header) != 0) return 2;

  if (palette.count) {
    uint8_t entries[kMaxPaletteEntries * 4];
    for (uint64_t i = 0; i < palette.count; ++i) {
      memcpy(entries + 4 * i, palette.entries + 3 * i, 3);
      entries[4 * i + 3] = 255;
    }
    if (!out.Write(entries, 4 * palette.count)) return 2;
  }

  const uint64_t width = static_cast<uint64_t>(image->GetWidth());
  const uint64_t rowLength = RowLength(static_cast<uint32_t>(bits), width);
  std::unique_ptr<uint8_t[]> row(NewArrayChecked<uint8_t>(rowLength));
  std::unique_ptr<uint32_t[]> words(cache ? NewArrayChecked<uint32_t>(width) : nullptr);
  if (!row || (cache && !words)) return 2;
  memset(row.get(), 0, rowLength);
  const uint64_t pixelStart = out.Tell();
  const int height = image->GetHeight();
  out.Expect(rowLength * static_cast<uint64_t>(height));
  CodecPercentProgress steps(progress, 0);
  for (int r = 0; r < height; ++r) {
    const uint8_t* bytes =
        EncodeRow(*image, bits, height - 1 - r, row.get(), words.get(), cache.get(), sourceRows);
    if (!out.Write(bytes, rowLength)) return 2;
    if (!steps.Update(0.2 + 0.8 * (r + 1) / height)) return 1;
  }
  request->paletteSize = palette.count;
  const uint64_t end = out.Tell();
  if (end - pixelStart > UINT32_MAX) return 2;
  return out.PatchLE32(start + 20, static_cast<uint32_t>(end - pixelStart)) ? 0 : 2;
}

int EncodeBmp(LProgressHandler* progress, const LImageBuffer* image,
              const LCODEC_BMP_EncodeSettings& settings, CodecByteSink& out) {
  progress->SetStatusTextFormatted(0, "Encoding %s image", "BMP");
  if (!image || !image->IsValid()) return 2;
  int target;
  switch (settings.GetPixelFormat()) {
    case 2:
      target = PixelFormatBGR24;
      break;
    case 3:
      target = PixelFormatBGRA32;
      break;
    case 1:
      target = PixelFormatRGB565;
      break;
    default:
      target = PixelFormatIndex8;
      break;
  }
  // 8 bits have no alpha either: a transparent image is laid over the background before its
  // palette is made, as for the other depths without alpha.
  const int format = image->GetPixelFormat();
  const int convertTo = target != PixelFormatIndex8
                            ? (format != target ? target : PixelFormatNone)
                            : (PixelFormatHasAlpha(format) ? PixelFormatBGR24 : PixelFormatNone);
  LImageBuffer converted;
  const LImageBuffer* source = image;
  if (convertTo != PixelFormatNone) {
    if (!ConvertForDepth(*image, convertTo, settings.GetColour(), converted)) return 2;
    source = &converted;
  }

  const uint64_t start = out.Tell();
  if (WriteBmpFileHeader(out) != 0) return 2;
  DibEncodeRequest dib;
  dib.image = source;
  dib.pixelFormat = target;
  LProgressRange inner(progress, 0, 1);
  const int result = EncodeDib(&inner, &dib, out);
  if (result != 0) return result;

  const uint64_t size = out.Tell() - start;
  if (size > UINT32_MAX) return 2;
  const uint64_t offset = kFileHeaderSize + kInfoHeaderSize + 4 * dib.paletteSize +
                          (target == PixelFormatBGRA32 ? kV5HeaderSize - kInfoHeaderSize : 0);
  if (!out.PatchLE32(start + 2, static_cast<uint32_t>(size))) return 2;
  return out.PatchLE32(start + 10, static_cast<uint32_t>(offset)) ? 0 : 2;
}

// ---------------------------------------------------------------------------------------------
// Routes

int DecodeBmpFromMemory(LProgressHandler* progress, LImageDecodeRequest* request) {
  CodecByteSource in(request->memorySource);
  return DecodeBmp(CodecProgressOrSilent(progress), in, request->out, &request->sourceBitsPerPixel);
}
int DecodeBmpFromFile(LProgressHandler* progress, LImageDecodeRequest* request) {
  CodecByteSource in(request->fileSource);
  return DecodeBmp(CodecProgressOrSilent(progress), in, request->out, &request->sourceBitsPerPixel);
}
int DecodeDibFromMemory(LProgressHandler* progress, LImageDecodeRequest* request) {
  CodecByteSource in(request->memorySource);
  return DecodeDib(CodecProgressOrSilent(progress), in, 0, request->out,
                   &request->sourceBitsPerPixel);
}
int DecodeDibFromFile(LProgressHandler* progress, LImageDecodeRequest* request) {
  CodecByteSource in(request->fileSource);
  return DecodeDib(CodecProgressOrSilent(progress), in, 0, request->out,
                   &request->sourceBitsPerPixel);
}

const LCODEC_BMP_EncodeSettings& BmpSettings(const LImageEncodeRequest* request) {
  static const LCODEC_BMP_EncodeSettings defaults;
  return request->settings ? request->settings->bmp : defaults;
}
int EncodeBmpToMemory(LProgressHandler* progress, const LImageEncodeRequest* request) {
  CodecByteSink out(request->memoryOutput, nullptr);
  return EncodeBmp(CodecProgressOrSilent(progress), request->image, BmpSettings(request), out);
}
int EncodeBmpToFile(LProgressHandler* progress, const LImageEncodeRequest* request) {
  CodecByteSink out(nullptr, request->fileOutput);
  return EncodeBmp(CodecProgressOrSilent(progress), request->image, BmpSettings(request), out);
}
int EncodeDibRoute(LProgressHandler* progress, const LImageEncodeRequest* request, CodecByteSink& out) {
  DibEncodeRequest dib;
  dib.image = request->image;
  dib.pixelFormat = request->image ? request->image->GetPixelFormat() : PixelFormatNone;
  return EncodeDib(CodecProgressOrSilent(progress), &dib, out);
}
int EncodeDibToMemory(LProgressHandler* progress, const LImageEncodeRequest* request) {
  CodecByteSink out(request->memoryOutput, nullptr);
  return EncodeDibRoute(progress, request, out);
}
int EncodeDibToFile(LProgressHandler* progress, const LImageEncodeRequest* request) {
  CodecByteSink out(nullptr, request->fileOutput);
  return EncodeDibRoute(progress, request, out);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Headers

int ReadBmpFileHeader(CodecByteSource& input, BmpFileHeader* header) {
  uint8_t bytes[kFileHeaderSize];
  LMemoryReader reader(bytes, input.ReadSome(bytes, kFileHeaderSize));
  return ReadBitmapFileHeader(reader, header);
}

int ReadDibInfoHeader(CodecByteSource& input, DibInfoHeader* header) {
  uint8_t bytes[36] = {};
  *header = DibInfoHeader();
  if (!input.Read(bytes, 4)) return 2;
  header->headerSize = LoadLE32(bytes);
  if (header->headerSize == kCoreHeaderSize) {
    if (!input.Read(bytes, 8)) return 2;
    header->width = LoadLE16(bytes);
    header->height = LoadLE16(bytes + 2);
    header->planes = LoadLE16(bytes + 4);
    header->bitsPerPixel = LoadLE16(bytes + 6);
    header->colorsUsed = header->bitsPerPixel <= 8 ? 1u << header->bitsPerPixel : 0;
    return 0;
  }
  // Second-generation headers may stop after any 32-bit field from the bit count on, the fields
  // left out being 0; sizes that cut a field in two exist in no version of the format.
  const uint32_t size = header->headerSize;
  if (size < kShortestOs2HeaderSize || (size < kInfoHeaderSize && size % 4 != 0)) return 2;
  const uint32_t fields = size < kInfoHeaderSize ? size - 4 : 36;
  if (!input.Read(bytes, fields)) return 2;
  header->width = static_cast<int32_t>(LoadLE32(bytes));
  header->height = static_cast<int32_t>(LoadLE32(bytes + 4));
  header->planes = LoadLE16(bytes + 8);
  header->bitsPerPixel = LoadLE16(bytes + 10);
  header->compression = LoadLE32(bytes + 12);
  header->imageSize = LoadLE32(bytes + 16);
  header->xPelsPerMeter = static_cast<int32_t>(LoadLE32(bytes + 20));
  header->yPelsPerMeter = static_cast<int32_t>(LoadLE32(bytes + 24));
  header->colorsUsed = LoadLE32(bytes + 28);
  header->colorsImportant = LoadLE32(bytes + 32);

  // The 40-byte layout keeps bit-field masks after the header (the alpha mask too with alpha bit
  // fields); later layouts inside it.
  uint32_t maskCount = 0, read = fields + 4;
  if (size == kInfoHeaderSize) {
    maskCount = header->compression == kBitFields        ? 3
                : header->compression == kAlphaBitFields ? 4
                                                         : 0;
  } else if (size > kInfoHeaderSize) {
    maskCount = size >= kV3HeaderSize ? 4 : size >= kV2HeaderSize ? 3 : 0;
    read += 4 * maskCount;
  }
  if (maskCount) {
    if (!input.Read(bytes, 4 * maskCount)) return 2;
    header->redMask = LoadLE32(bytes);
    header->greenMask = LoadLE32(bytes + 4);
    header->blueMask = LoadLE32(bytes + 8);
    if (maskCount == 4) header->alphaMask = LoadLE32(bytes + 12);
  }
  // Of the colour space fields only what locates an embedded profile is used: end points, gamma
  // and intent describe nothing a profile would not. A header that claims more bytes than the
  // input holds is cut short.
  if (size >= kV5HeaderSize && read == kV3HeaderSize) {
    uint8_t space[kV5HeaderSize - kV3HeaderSize];
    if (!input.Read(space, sizeof space)) return 2;
    header->colourSpace = LoadLE32(space);
    header->profileOffset = LoadLE32(space + 56);
    header->profileSize = LoadLE32(space + 60);
    read = kV5HeaderSize;
  }
  const uint64_t rest = size - read;
  if (size > read && !input.Skip(rest)) return 2;
  if (header->colorsUsed == 0 && header->bitsPerPixel <= 8) {
    header->colorsUsed = 1u << header->bitsPerPixel;
  }
  return 0;
}

int WriteBmpFileHeader(CodecByteSink& output) {
  uint8_t bytes[kFileHeaderSize] = {'B', 'M'};
  return output.Write(bytes, sizeof bytes) ? 0 : 2;
}

int WriteDibInfoHeader(CodecByteSink& output, DibInfoHeader* header) {
  const bool withMasks = header->bitsPerPixel == 32;
  header->planes = 1;
  header->headerSize = withMasks ? kV5HeaderSize : kInfoHeaderSize;
  if (header->bitsPerPixel > 8) header->colorsUsed = 0;
  header->colorsImportant = header->colorsUsed;
  if (withMasks) {
    header->redMask = 0x00FF0000;
    header->greenMask = 0x0000FF00;
    header->blueMask = 0x000000FF;
    header->alphaMask = 0xFF000000;
  }
  uint8_t bytes[kV5HeaderSize] = {};
  StoreLE32(bytes, header->headerSize);
  StoreLE32(bytes + 4, static_cast<uint32_t>(header->width));
  StoreLE32(bytes + 8, static_cast<uint32_t>(header->height));
  StoreLE16(bytes + 12, header->planes);
  StoreLE16(bytes + 14, header->bitsPerPixel);
  StoreLE32(bytes + 16, header->compression);
  StoreLE32(bytes + 20, header->imageSize);
  StoreLE32(bytes + 24, static_cast<uint32_t>(header->xPelsPerMeter));
  StoreLE32(bytes + 28, static_cast<uint32_t>(header->yPelsPerMeter));
  StoreLE32(bytes + 32, header->colorsUsed);
  StoreLE32(bytes + 36, header->colorsImportant);
  if (withMasks) {
    StoreLE32(bytes + 40, header->redMask);
    StoreLE32(bytes + 44, header->greenMask);
    StoreLE32(bytes + 48, header->blueMask);
    StoreLE32(bytes + 52, header->alphaMask);
    StoreLE32(bytes + 56, kSRGBColourSpace);  // the remaining 64 bytes stay 0
  }
  return output.Write(bytes, header->headerSize) ? 0 : 2;
}

// ---------------------------------------------------------------------------------------------
// Entry points

int DecodeBmpImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  if (!request) return 2;
  return request->memorySource ? DecodeBmpFromMemory(progress, request)
                               : DecodeBmpFromFile(progress, request);
}

int DecodeDibImage(LProgressHandler* progress, DibDecodeRequest* request) {
  if (!request) return 2;
  if (!request->memorySource && !request->fileSource) return 2;
  LImageDecodeRequest source;
  source.memorySource = request->memorySource;
  source.fileSource = request->fileSource;
  CodecByteSource in(source);
  if (!in.IsReady()) return 2;
  return DecodeDib(CodecProgressOrSilent(progress), in, request->pixelDataOffset, request->out,
                   &request->sourceBitsPerPixel);
}

int EncodeBmpImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  if (!request || (!request->memoryOutput && !request->fileOutput)) return 2;
  return request->memoryOutput ? EncodeBmpToMemory(progress, request)
                               : EncodeBmpToFile(progress, request);
}

int EncodeDibImage(LProgressHandler* progress, DibEncodeRequest* request) {
  if (!request || (!request->memoryOutput && !request->fileOutput)) return 2;
  CodecByteSink out(request->memoryOutput, request->fileOutput);
  return EncodeDib(CodecProgressOrSilent(progress), request, out);
}

bool RegisterBmpCodec() {
  LImageCodecRoutes bmp;
  bmp.memoryDecoder = DecodeBmpFromMemory;
  bmp.fileDecoder = DecodeBmpFromFile;
  bmp.memoryEncoder = EncodeBmpToMemory;
  bmp.fileEncoder = EncodeBmpToFile;
  LImageCodecRoutes dib;
  dib.memoryDecoder = DecodeDibFromMemory;
  dib.fileDecoder = DecodeDibFromFile;
  dib.memoryEncoder = EncodeDibToMemory;
  dib.fileEncoder = EncodeDibToFile;
  const bool bmpRegistered = RegisterImageCodec(kImageCodecBMP, bmp);
  return RegisterImageCodec(kImageCodecDIB, dib) && bmpRegistered;
}
