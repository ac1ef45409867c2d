/*
 * Reads and writes icon files, which are a directory of fixed-size entries followed by the images
 * they point to. Decoding picks one entry, finds its bytes and hands them to the system decoder's
 * entry routine. Encoding takes a bit mask of kinds, scales the source once per distinct size, and
 * builds each chosen kind in its own memory block as a bitmap or a PNG. Only then are the lengths
 * known, so the directory is filled in after that and goes out ahead of the blocks. The directory
 * and the data are both walked in the order of the kinds table, which keeps offsets and images in
 * step.
 */
#include "codecs/builtin/IcoCodec.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/files/LByteOrder.h"
#include "base/strings/LArray.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/builtin/CodecByteStream.h"
#include "image/colour/PaletteMapping.h"
#include "image/colour/GenerateColorPalette.h"
#include "codecs/imageio/SystemImageRoute.h"

namespace {

constexpr uint64_t kDirectoryBytes = 6;
constexpr uint64_t kEntryBytes = 16;
constexpr uint64_t kBitmapHeaderBytes = 40;
// Where the size of the data cannot be known (a pipe), no entry may ask for more than this.
constexpr uint64_t kLargestUnboundedEntry = 64u << 20;

// Edge, bits per pixel, and whether the image is stored as PNG. The position in this table is the
// bit number in the settings mask, so reordering it would change what existing masks select: bit 9
// is the 256-pixel PNG, and the 24-pixel kinds are bits 10 to 12.
const LIcoEntryKind kKinds[LCODEC_ICO_EncodeSettings::kKindCount] = {
    {16, 4, false},  {16, 8, false},  {16, 32, false}, {32, 4, false}, {32, 8, false},
    {32, 32, false}, {48, 4, false},  {48, 8, false},  {48, 32, false}, {256, 32, true},
    {24, 4, false},  {24, 8, false},  {24, 32, false}};

// One byte cannot hold 256, so a stored 0 stands for it.
uint32_t EntryEdge(uint8_t stored) { return stored ? stored : 256; }

int DecodeIco(CodecByteSource& in, LProgressHandler* progress, LImageDecodeRequest* request) {
  uint8_t directory[kDirectoryBytes];
  if (!in.Read(directory, kDirectoryBytes)) return 2;
  const uint32_t count = LoadLE16(directory + 4);
  // The first field is reserved and must be 0; type 1 means icons, while cursor files carry 2.
  if (LoadLE16(directory) != 0 || LoadLE16(directory + 2) != 1 || count == 0) return 2;
  LArray<uint8_t> entries;
  if (!in.Holds(kEntryBytes * count) || !entries.Allocate(kEntryBytes * count) ||
      !in.Read(entries.Get(), kEntryBytes * count)) {
    return 2;
  }

  // The largest entry with the most colours (0 counts as many); the later one of equals.
  uint32_t best = 0;
  uint64_t bestArea = uint64_t{EntryEdge(entries[0])} * EntryEdge(entries[1]);
  uint32_t bestColours = entries[2];
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.Get() + kEntryBytes * i;
    const uint64_t area = uint64_t{EntryEdge(e[0])} * EntryEdge(e[1]);
    if ((e[2] == 0 || e[2] >= bestColours) && area >= bestArea) {
      best = i;
      bestArea = area;
      bestColours = e[2];
    }
  }
  const uint8_t* chosen = entries.Get() + kEntryBytes * best;
  const uint64_t size = LoadLE32(chosen + 8);
  if (size == 0) return 2;

  // The directory says where each image lies; writers are free to order the data as they like.
  // Only an offset that points outside the data falls back to the images following the
  // directory in its order, as the oldest readers took them.
  uint64_t position = LoadLE32(chosen + 12);
  const uint64_t total = in.Size();
  // With a known size, at is compared first so that total - at cannot wrap below zero. For 1000
  // bytes of data and an image of 300, offset 800 fails because only 200 are left. With an unknown
  // size only the length is limited, and a bad offset is left to Seek and Take.
  const auto inside = [&](uint64_t at) {
    return total == CodecByteSource::kUnknown ? size <= kLargestUnboundedEntry
                                              : at <= total && size <= total - at;
  };
  if (!inside(position)) {
    position = kDirectoryBytes + kEntryBytes * count;
    // Adds up the lengths of the images before the chosen one. With three entries of 100, 200 and
    // 300 bytes and the last chosen, the position is 6 + 48 + 100 + 200 = 354. The result has to
    // pass the same test again.
    for (uint32_t i = 0; i < best; ++i) position += LoadLE32(entries.Get() + kEntryBytes * i + 8);
    if (!inside(position)) return 2;
  }
  LArray<uint8_t> scratch;
  // A source in memory needs no buffer of its own. For others, scratch has to live until the
  // decoding below is done, since bytes may point into it.
  if (!in.IsMemory() && !scratch.Allocate(size)) return 2;
  if (!in.Seek(position)) return 2;
  const uint8_t* bytes = in.Take(size, scratch.Get());
  if (!bytes) return 2;

  LSystemDecodeOptions options;
  options.minWidth = request->minWidth;
  options.minHeight = request->minHeight;
  int32_t bits = 0;
  std::string error;
  const int result =
      DecodeIcoEntry(progress, bytes, size, options, request->out, &bits, error);
  if (result != 0) {
    // A failed or cancelled decode must not leave a partial image with the caller.
    request->out->Clear();
    return result;
  }
  request->sourceBitsPerPixel = bits;
  progress->SetProgress(1.0);
  return 0;
}

// ---- Encoding

struct ScaledIcon {
  int32_t size = 0;
  LImageBuffer image;  // size x size, pixel format 0
};

// The source fitted into size x size keeping its proportions (halves rounded up, at least one
// pixel), centred on a transparent square.
bool ScaleIcon(const LImageBuffer& bgra, int32_t size, LImageBuffer& out) {
  const double w = bgra.GetWidth(), h = bgra.GetHeight();
  int32_t scaledW = size;
  // The width is fitted first, and the height takes over if that comes out too tall. At size 32, a
  // 100 x 50 source becomes 32 x 16; a 50 x 100 source first gives a height of 64 and is then
  // fitted by height to 16 x 32. Both dimensions of the source must be above zero.
  int32_t scaledH = static_cast<int32_t>(std::floor(size / w * h + 0.5));
  if (scaledH > size) {
    scaledW = static_cast<int32_t>(std::floor(size / h * w + 0.5));
    scaledH = size;
  }
  // A sliver of an image still keeps one row or column rather than failing.
  if (scaledW < 1) scaledW = 1;
  if (scaledH < 1) scaledH = 1;
  LImageBuffer scaled;
  bgra.ResizeInto(scaled, scaledW, scaledH, false, 1);
  // ResizeInto returns no result, so a failure is seen only in the buffer it leaves.
  if (!scaled.IsValid() || scaled.GetPixelFormat() != PixelFormatBGRA32) return false;
  if (scaledW == size && scaledH == size) {
    out.MoveFrom(scaled);
    return true;
  }
  if (!out.Create(size, size, PixelFormatBGRA32)) return false;
  const uint32_t clear = 0;
  out.Fill(&clear);
  // An odd remainder puts the extra row or column at the bottom or right: 5 rows in 16 start at
  // row 5 and leave 6 below.
  const int32_t left = (size - scaledW) >> 1, top = (size - scaledH) >> 1;
  for (int32_t y = 0; y < scaledH; ++y) {
    memcpy(out.GetWritablePixels() + uint64_t(top + y) * out.GetStride() + 4 * uint64_t(left),
           scaled.GetPixels() + uint64_t(y) * scaled.GetStride(), 4 * uint64_t(scaledW));
  }
  return true;
}

// A refused write shows in the block's final size, which the callers check.
void Append(LMemoryWriter& writer, const void* data, uint64_t size) { writer.Write(data, size); }

// Header, colour table (4 and 8 bits), XOR rows and AND mask rows, rows bottom first and padded
// to four bytes with zeros.
bool EncodeBitmapEntry(const LImageBuffer& icon, int32_t bitCount, LMemoryBlock& out) {
  // The icon must be square, as ScaleIcon makes it: its width serves as the height too.
  const uint32_t edge = static_cast<uint32_t>(icon.GetWidth());
  // Bits are rounded up to whole bytes and then to a multiple of four. A mask row of 48 pixels
  // takes 6 bytes and is stored as 8.
  const uint64_t xorRow = ((uint64_t{edge} * bitCount + 7) / 8 + 3) & ~uint64_t{3};
  const uint64_t andRow = ((uint64_t{edge} + 7) / 8 + 3) & ~uint64_t{3};
  const uint64_t tableEntries = bitCount == 32 ? 0 : uint64_t{1} << bitCount;

  LImageBuffer indexed;
  ColorPalette palette;
  if (bitCount != 32) {
    LDefaultProgressHandler nobody;
    // The palette is limited to the table's size, so that the indices fit in bitCount bits.
    if (GenerateColorPalette(&nobody, PaletteRequest(&icon, tableEntries, &palette,
                                                     PaletteRequest::MethodColourTree, true)) != 0)
      return false;
    LIndexedConversionRequest conversion;
    conversion.source = &icon;
    conversion.palette = &palette;
    conversion.destination = &indexed;
    conversion.mode = LIndexedConversionRequest::ModeNearest;
    if (ConvertToIndexed(&nobody, conversion) != 0 || !indexed.IsValid()) return false;
  }

  LMemoryWriter writer;
  writer.Open(&out);
  writer.Reserve(kBitmapHeaderBytes + 4 * tableEntries + (xorRow + andRow) * edge);
  uint8_t header[kBitmapHeaderBytes] = {};
  StoreLE32(header, kBitmapHeaderBytes);
  StoreLE32(header + 4, edge);
  // The height field counts the colour rows and the mask rows together, so a 16-pixel icon stores
  // 32.
  StoreLE32(header + 8, 2 * edge);
  StoreLE16(header + 12, 1);
  StoreLE16(header + 14, static_cast<uint32_t>(bitCount));
  StoreLE32(header + 20, static_cast<uint32_t>(4 * tableEntries + xorRow * edge));
  Append(writer, header, sizeof header);
  // The header leaves its count of used colours at 0, which means a full table, so all 16 or 256
  // entries are written and those past the palette are zero. Palette entries have three bytes; the
  // fourth stays 0.
  for (uint64_t i = 0; i < tableEntries; ++i) {
    uint8_t entry[4] = {};
    if (i < palette.count) memcpy(entry, palette.entries + 3 * i, 3);
    Append(writer, entry, 4);
  }
  LArray<uint8_t> row;
  if (!row.Allocate(xorRow > andRow ? xorRow : andRow)) return false;
  for (uint32_t y = edge; y-- > 0;) {
    // Clearing is needed for each row: the 4-bit case ORs into the bytes, and the padding must be
    // zero.
    memset(row.Get(), 0, xorRow);
    const uint8_t* pixels = icon.GetPixels() + uint64_t{y} * icon.GetStride();
    if (bitCount == 32) {
      memcpy(row.Get(), pixels, 4 * uint64_t{edge});
    } else {
      const uint8_t* indices = indexed.GetPixels() + uint64_t{y} * indexed.GetStride();
      for (uint32_t x = 0; x < edge; ++x) {
        if (bitCount == 8) {
          row[x] = indices[x];
        } else {
          // Two pixels share a byte, the left one in the high half: indices 3 and 10 give 0x3A.
          row[x >> 1] |= static_cast<uint8_t>((indices[x] & 0x0F) << (x & 1 ? 0 : 4));
        }
      }
    }
    Append(writer, row.Get(), xorRow);
  }
  for (uint32_t y = edge; y-- > 0;) {
    memset(row.Get(), 0, andRow);
    const uint8_t* pixels = icon.GetPixels() + uint64_t{y} * icon.GetStride();
    // Alpha 126 or less counts as transparent.
    for (uint32_t x = 0; x < edge; ++x) {
      // A set bit marks a transparent pixel, the leftmost in the highest bit: pixel 10 is bit 0x20
      // of byte 1.
      if (pixels[4 * x + 3] < 0x7F) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    Append(writer, row.Get(), andRow);
  }
  // A short block means that a write was refused. A 16-pixel icon with 4 bits must come to 40 + 64
  // + (8 + 4) * 16 = 296 bytes.
  return out.GetSize() == kBitmapHeaderBytes + 4 * tableEntries + (xorRow + andRow) * edge;
}

int EncodePngEntry(LProgressHandler* progress, const LImageBuffer& icon, LMemoryBlock& out) {
  progress->SetStatusTextFormatted(0, "Encoding %s image", "PNG");
  LMemoryOutput output(&out);
  LSystemEncodeRequest png;
  png.image = &icon;
  png.type = kSystemEncodePNG;
  png.keepAlpha = true;
  png.memoryOutput = &output;
  png.progress = progress;
  if (!SystemEncodeToMemory(&png)) return 2;
  // Cancelling is looked at only after a successful encode; a failed one is reported as 2 either
  // way.
  return progress->IsCancelled() ? 1 : 0;
}

int EncodeIco(LProgressHandler* progress, const LImageEncodeRequest* request,
              const LImageBuffer& source, CodecByteSink& output) {
  // Without settings the default mask applies. Bits beyond the kinds table are ignored by the
  // loops below.
  const uint32_t mask = static_cast<uint32_t>(
      request->settings ? request->settings->ico.GetValue() : LCODEC_ICO_EncodeSettings::kDefault);
  LImageBuffer converted;
  const LImageBuffer* bgra = AsBgra(source, converted);
  if (!bgra) return 2;

  // Each distinct size is scaled once and shared by its kinds.
  ScaledIcon scaled[LCODEC_ICO_EncodeSettings::kKindCount];
  uint32_t count = 0;
  int sizes = 0;
  for (int i = 0; i < LCODEC_ICO_EncodeSettings::kKindCount; ++i) {
    if (progress->IsCancelled()) return 1;
    if (!(mask >> i & 1)) continue;
    // count is the number of directory entries, sizes the number of scaled images: a mask of 7
    // picks three kinds of 16 pixels, giving count 3 and sizes 1.
    ++count;
    bool known = false;
    for (int s = 0; s < sizes; ++s) known = known || scaled[s].size == kKinds[i].size;
    if (known) continue;
    scaled[sizes].size = kKinds[i].size;
    if (!ScaleIcon(*bgra, kKinds[i].size, scaled[sizes].image)) return 2;
    ++sizes;
  }
  progress->SetProgress(0.25);

  uint8_t directory[kDirectoryBytes] = {0, 0, 1, 0, 0, 0};
  StoreLE16(directory + 4, count);
  if (count == 0) {
    output.Write(directory, 4);
    return 2;
  }

  // Indexed by kind like kKinds, so the blocks of kinds not chosen stay empty.
  LMemoryBlock blocks[LCODEC_ICO_EncodeSettings::kKindCount];
  for (int i = 0; i < LCODEC_ICO_EncodeSettings::kKindCount; ++i) {
    if (progress->IsCancelled()) return 1;
    if (!(mask >> i & 1)) continue;
    const LImageBuffer* icon = nullptr;
    for (int s = 0; s < sizes; ++s) {
      if (scaled[s].size == kKinds[i].size) icon = &scaled[s].image;
    }
    if (!icon) return 2;
    if (kKinds[i].png) {
      // The 13 kinds share the quarter from 0.25 to 0.5, each 1/52 wide. The divisor is four times
      // the number of kinds and has to change with it.
      LProgressRange range(progress, 0.25 + i / 52.0, 1 / 52.0);
      const int result = EncodePngEntry(&range, *icon, blocks[i]);
      if (result != 0) return result;
    } else if (!EncodeBitmapEntry(*icon, kKinds[i].bitCount, blocks[i])) {
      return 2;
    }
  }
  progress->SetProgress(0.5);

  LMemoryBlock head;
  LMemoryWriter writer;
  writer.Open(&head);
  Append(writer, directory, sizeof directory);
  const uint64_t headBytes = kDirectoryBytes + kEntryBytes * count;
  // The first image starts right after the directory, and each one moves the offset on by its
  // length: with two entries the first lies at 38, and if it has 296 bytes the second lies at 334.
  uint64_t offset = kDirectoryBytes + kEntryBytes * count;
  for (int i = 0; i < LCODEC_ICO_EncodeSettings::kKindCount; ++i) {
    if (progress->IsCancelled()) return 1;
    if (!(mask >> i & 1)) continue;
    const uint64_t length = blocks[i].GetSize();
    // Offsets and lengths are stored in 32 bits, so a file that would grow past that is refused
    // before anything is written.
    if (offset + length > UINT32_MAX) return 2;
    uint8_t entry[kEntryBytes] = {};
    entry[0] = entry[1] = static_cast<uint8_t>(kKinds[i].size & 0xFF);  // 256 is stored as 0
    // The colour count is one byte, so 256 colours do not fit and are stored as 0, as are images
    // without a table.
    entry[2] = kKinds[i].bitCount == 4 ? 16 : 0;
    StoreLE16(entry + 4, 1);
    StoreLE16(entry + 6, static_cast<uint32_t>(kKinds[i].bitCount));
    StoreLE32(entry + 8, static_cast<uint32_t>(length));
    StoreLE32(entry + 12, static_cast<uint32_t>(offset));
    Append(writer, entry, sizeof entry);
    offset += length;
  }
  if (head.GetSize() != headBytes) return 2;
  // After the loop, offset is the size of the whole file, which the sink is told before the first
  // write.
  output.Expect(offset);
  if (!output.Write(head.GetData(), head.GetSize())) return 2;
  progress->SetProgress(0.75);
  // The blocks must go out in the order in which their offsets were given above.
  for (int i = 0; i < LCODEC_ICO_EncodeSettings::kKindCount; ++i) {
    if (!(mask >> i & 1)) continue;
    if (progress->IsCancelled()) return 1;
    if (!output.Write(blocks[i].GetData(), blocks[i].GetSize())) return 2;
  }
  progress->SetProgress(1.0);
  return 0;
}

}  // namespace

// Takes exactly one bit: 0, a combination of bits or a bit past the table returns false and leaves
// kind untouched. kind may be null when only the test is wanted.
bool GetIcoEntryKind(uint32_t kindBit, LIcoEntryKind* kind) {
  for (int i = 0; i < LCODEC_ICO_EncodeSettings::kKindCount; ++i) {
    if (kindBit == uint32_t{1} << i) {
      if (kind) *kind = kKinds[i];
      return true;
    }
  }
  return false;
}

int DecodeIcoImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  return RunCodecDecoder(progress, request, "ICO", DecodeIco);
}

int EncodeIcoImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  // Must come before the sink is built, since that dereferences the request.
  if (!request) return 2;
  progress->SetStatusTextFormatted(0, "Encoding %s image", "ICO");
  CodecByteSink output(*request);
  if (!output.IsOpen() || !request->image || !request->image->IsValid()) return 2;
  // The request goes along with its image because the mask of kinds is read from its settings.
  return EncodeIco(progress, request, *request->image, output);
}

bool RegisterIcoCodec() {
  return RegisterCodecOnBothSides(kImageCodecICO, DecodeIcoImage, EncodeIcoImage);
}
