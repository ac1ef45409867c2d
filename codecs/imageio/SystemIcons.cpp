// Icon containers read by our own code, one frame per icon: Windows ICO and CUR (PNG entries
// through the PNG reader, bitmap entries of 1, 4, 8, 24 and 32 bits with their AND masks) and
// ICNS (PNG and JPEG 2000 entries through their readers, packed 24-bit entries with their 8-bit
// masks, packed ARGB entries). ICNS is also written here.
#include <cstring>
#include <vector>

#include "base/files/LByteOrder.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/imageio/SystemCodecs.h"
#include "codecs/imageio/SystemImageRoute.h"
#include "image/model/LImageBuffer.h"

namespace {

// An icon is at most 1024 pixels a side in either format.
constexpr uint32_t kMaxIconEdge = 1024;
constexpr uint32_t kMaxIcoEntries = 4096;
constexpr uint32_t kMaxIcnsEntries = 4096;

// ---- ICO

struct IcoEntry {
  // The order matters to the brace initialisation in IcoFrameReader::Open: offset comes first
  // here, although the directory stores the size (byte 8) before the offset (byte 12).
  uint32_t offset = 0;
  uint32_t size = 0;
};

// Decodes one headed bitmap, without a file header in front, into upright BGRA. Colour rows are
// converted first, then alpha is settled from the pixels, the AND mask or full opacity. Returns 0
// or 2, and the bounds of the palette and pixel rows are checked before out is created.
int DecodeIcoBitmap(const uint8_t* d, uint64_t size, LImageBuffer* out, int32_t* bitsPerPixel,
                    std::string& error) {
  // The size test comes first because the header length is itself read from the data. The last
  // test keeps the offsets derived from that length from starting beyond the entry.
  if (size < 40 || LoadLE32(d) < 40 || LoadLE32(d) > size) {
    error = "The icon entry is damaged.";
    return 2;
  }
  const uint32_t header = LoadLE32(d);
  const int32_t width = int32_t(LoadLE32(d + 4));
  // The stored height covers the colour rows and the mask rows together, so a 32 by 32 icon
  // records 64 and is halved below.
  const int32_t doubled = int32_t(LoadLE32(d + 8));
  const uint32_t bits = LoadLE16(d + 14);
  const uint32_t compression = LoadLE32(d + 16);
  uint32_t colours = LoadLE32(d + 32);
  // Top-down bitmaps store a negative height; its magnitude may not fit an int32_t.
  const int64_t height = (doubled < 0 ? -int64_t{doubled} : int64_t{doubled}) / 2;
  if (width <= 0 || height <= 0 || uint32_t(width) > kMaxIconEdge ||
      uint32_t(height) > kMaxIconEdge || (compression != 0 && compression != 3) ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
    error = "The icon entry's bitmap is not supported.";
    return 2;
  }
  // A count of 0 or one too large for the depth means the full palette: 4 bits with 0 recorded
  // gives 16 colours, 8 bits with 300 gives 256. Afterwards colours is at least 1 for palette
  // depths, which the fallback to entry 0 relies on.
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  if (bits > 8) colours = 0;
  const uint64_t palette = header + (compression == 3 && bits == 32 ? 12 : 0);
  const uint64_t pixels = palette + 4 * uint64_t(colours);
  // Rows are padded to whole 4-byte units. At width 17, a 24-bit row has 408 bits and takes 52
  // bytes, while a mask row has 17 bits and takes 4.
  const uint64_t rowBytes = ((uint64_t(width) * bits + 31) / 32) * 4;
  const uint64_t maskRow = ((uint64_t(width) + 31) / 32) * 4;
  // The offset of the mask is also the end of the colour rows, so comparing it with size detects
  // truncated pixels. A missing or short mask is tolerated and leaves hasMask false.
  const uint64_t mask = pixels + rowBytes * height;
  if (mask > size) {
    error = "The icon entry's bitmap ends early.";
    return 2;
  }
  const bool hasMask = mask + maskRow * height <= size;
  // The edges are limited to 1024, so there are at most 1,048,576 pixels, well below the size from
  // which input bytes are weighed. What can still fail here is the allocation.
  if (!CreateDecodedImage(*out, uint64_t(width), uint64_t(height), size, 8, error)) return 2;
  bool anyAlpha = false;
  const bool bottomUp = doubled > 0;
  for (int32_t y = 0; y < height; ++y) {
    // Bottom-up data stores the lowest row first: for a height of 32, output row 0 comes from
    // stored row 31. The mask loop below uses the same mapping, which keeps mask and colours
    // aligned.
    const uint64_t stored = bottomUp ? uint64_t(height - 1 - y) : uint64_t(y);
    const uint8_t* row = d + pixels + stored * rowBytes;
    uint8_t* p = out->GetWritablePixels() + uint64_t(y) * out->GetStride();
    for (int32_t x = 0; x < width; ++x, p += 4) {
      if (bits == 32) {
        // The stored bytes already lie in output order. Alpha is copied as it is, and anyAlpha
        // records whether the channel holds anything but zeros, which the whole image must be read
        // to know.
        std::memcpy(p, row + 4 * x, 4);
        anyAlpha = anyAlpha || p[3] != 0;
        continue;
      }
      if (bits == 24) {
        std::memcpy(p, row + 3 * x, 3);
      } else {
        const uint32_t bit = uint32_t(x) * bits;
        // Pixels are packed from the high bits down. For 4 bits and x = 3, bit is 12, so byte 1 is
        // shifted by 8 - 4 - 4 = 0 and the low half is taken; for 1 bit and x = 10, byte 1 is
        // shifted by 5.
        const uint32_t index = (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
        // An index beyond a shortened palette falls back to entry 0, which keeps the read inside
        // the palette. Entries are 4 bytes wide, and the fourth is ignored.
        const uint8_t* c = d + palette + 4 * uint64_t(index < colours ? index : 0);
        std::memcpy(p, c, 3);
      }
      p[3] = 255;
    }
  }
  // 32-bit entries carry alpha; others (and 32-bit ones whose alpha is all zero) take the mask.
  if (hasMask && (bits != 32 || !anyAlpha)) {
    // A set mask bit makes the pixel transparent and a clear one makes it opaque, replacing
    // whatever alpha the colour pass wrote.
    for (int32_t y = 0; y < height; ++y) {
      const uint64_t stored = bottomUp ? uint64_t(height - 1 - y) : uint64_t(y);
      const uint8_t* row = d + mask + stored * maskRow;
      uint8_t* p = out->GetWritablePixels() + uint64_t(y) * out->GetStride();
      for (int32_t x = 0; x < width; ++x, p += 4)
        p[3] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
  } else if (bits == 32 && !anyAlpha) {
    // With neither alpha nor mask to go by, the icon is made opaque; its all-zero alpha would
    // otherwise leave it entirely invisible.
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = out->GetWritablePixels() + uint64_t(y) * out->GetStride();
      for (int32_t x = 0; x < width; ++x) p[4 * x + 3] = 255;
    }
  }
  if (bitsPerPixel) *bitsPerPixel = int32_t(bits);
  return 0;
}

// Lists the usable directory entries in Open and reads an entry's bytes when its frame is decoded.
// The input is held by pointer and must outlive the reader; it is set at the end of a successful
// Open, so DecodeFrame after a failed one returns 2.
class IcoFrameReader : public LSystemFrameReader {
 public:
  int Open(LProgressHandler*, const LSystemInput& in) override {
    uint8_t head[6];
    if (!in.ReadExactly(0, head, 6) || !IsIcoContent(head, 6)) {
      error = "The data is not an icon file.";
      return 2;
    }
    const uint32_t count = LoadLE16(head + 4);
    if (count == 0 || count > kMaxIcoEntries) {
      error = "The icon file lists no usable entries.";
      return 2;
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t e[16];
      // The directory follows the 6-byte header in 16-byte records, so record 2 starts at byte 38.
      // A directory that ends early keeps the records already read.
      if (!in.ReadExactly(6 + 16 * uint64_t(i), e, 16)) break;
      IcoEntry entry{LoadLE32(e + 12), LoadLE32(e + 8)};
      // Entries that are empty or reach outside the input are skipped, and frame numbers count
      // what remains: if the second of three is bad, the third becomes frame 2. Testing the offset
      // first keeps the subtraction from wrapping.
      if (entry.size == 0 || entry.offset >= in.Size() || entry.size > in.Size() - entry.offset)
        continue;
      entries.push_back(entry);
    }
    if (entries.empty()) {
      error = "The icon file lists no usable entries.";
      return 2;
    }
    input = &in;
    return 0;
  }
  uint64_t GetFrameCount() const override { return entries.size(); }
  int DecodeFrame(LProgressHandler* progress, uint64_t n, const LSystemDecodeOptions& options,
                  LImageBuffer* out, int32_t* bitsPerPixel) override {
    if (bitsPerPixel) *bitsPerPixel = 0;
    if (!input || n < 1 || n > entries.size() || !out) return 2;
    const IcoEntry& entry = entries[n - 1];
    // Open has checked this size against the input's, so a false size in the directory cannot
    // cause an allocation larger than the file.
    std::vector<uint8_t> data(entry.size);
    if (!input->ReadExactly(entry.offset, data.data(), entry.size)) return 2;
    return DecodeIcoEntry(progress, data.data(), data.size(), options, out, bitsPerPixel, error);
  }

 private:
  const LSystemInput* input = nullptr;
  std::vector<IcoEntry> entries;
};

// ---- ICNS

struct IcnsEntry {
  uint32_t type = 0;
  uint64_t offset = 0;  // of the data, after the 8-byte entry header
  uint64_t size = 0;
};

// Packs four characters with the first in the highest byte, matching what LoadBE32 reads from a
// file: Tag("is32") is 0x69733332. Being constexpr, it can fill the tables below.
constexpr uint32_t Tag(const char (&t)[5]) { return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]); }

// Ties a packed colour entry to the type of its separate mask entry and to its side in pixels. The
// reader looks kinds up by type, the writer by edge.
struct PackedKind {
  uint32_t type;
  uint32_t mask;
  uint32_t edge;
};
const PackedKind kPacked[] = {{Tag("is32"), Tag("s8mk"), 16},
                              {Tag("il32"), Tag("l8mk"), 32},
                              {Tag("ih32"), Tag("h8mk"), 48},
                              {Tag("it32"), Tag("t8mk"), 128}};
// Entries that hold a PNG or JPEG 2000 file (or, for ic04 and ic05, packed ARGB).
const uint32_t kEmbedded[] = {Tag("icp4"), Tag("icp5"), Tag("icp6"), Tag("ic04"), Tag("ic05"),
                              Tag("ic07"), Tag("ic08"), Tag("ic09"), Tag("ic10"), Tag("ic11"),
                              Tag("ic12"), Tag("ic13"), Tag("ic14")};

// Apple's packed bytes: a run of n + 1 literal bytes below 0x80, else n - 125 copies of one.
bool Unpack(const uint8_t*& in, const uint8_t* end, uint8_t* out, uint64_t count, uint64_t step) {
  // Fills one plane of count bytes, placed step bytes apart in out. in is a reference and ends
  // just after the consumed data, so the next call picks up the following plane.
  uint64_t done = 0;
  while (done < count) {
    if (in >= end) return false;
    const uint8_t code = *in++;
    if (code < 0x80) {
      const uint64_t n = code + 1u;
      // A run must fit both the rest of the plane and the rest of the input. One that would cross
      // into the next plane is refused, not split.
      if (n > count - done || uint64_t(end - in) < n) return false;
      for (uint64_t i = 0; i < n; ++i) out[(done + i) * step] = in[i];
      in += n, done += n;
    } else {
      // Code 0x80 gives 3 copies, 0x82 gives 5 and 0xFF gives 130; the repeated value is the
      // single byte that follows.
      const uint64_t n = code - 125u;
      if (n > count - done || in >= end) return false;
      for (uint64_t i = 0; i < n; ++i) out[(done + i) * step] = *in;
      ++in, done += n;
    }
  }
  return true;
}

// The inverse of Unpack for one plane, appending to out. The bytes 7 7 7 7 9 become 0x81 7 (129 -
// 125 = 4 copies) and then 0x00 9 (one literal). Packing each plane in its own call keeps runs
// from crossing planes, which Unpack would refuse.
void Pack(const uint8_t* in, uint64_t count, uint64_t step, std::vector<uint8_t>& out) {
  uint64_t i = 0;
  while (i < count) {
    uint64_t run = 1;
    while (i + run < count && run < 130 && in[(i + run) * step] == in[i * step]) ++run;
    // Three is the shortest run the code can express, and 130 the longest, as 130 + 125 = 255
    // fills the code byte. Pairs go into literals.
    if (run >= 3) {
      out.push_back(uint8_t(run + 125));
      out.push_back(in[i * step]);
      i += run;
      continue;
    }
    uint64_t literal = 0;
    while (i + literal < count && literal < 128) {
      // Stops the literal just before three equal bytes so that the next round codes them as a
      // run. This cannot happen at the first byte, since a run of 3 there was taken above, so
      // literal is at least 1 and literal - 1 cannot wrap.
      if (i + literal + 2 < count && in[(i + literal) * step] == in[(i + literal + 1) * step] &&
          in[(i + literal) * step] == in[(i + literal + 2) * step])
        break;
      ++literal;
    }
    out.push_back(uint8_t(literal - 1));
    for (uint64_t k = 0; k < literal; ++k) out.push_back(in[(i + k) * step]);
    i += literal;
  }
}

// Keeps two lists: all holds each entry found, masks included, and frames holds indexes into it
// for the types that are pictures. A packed picture searches all for its mask, so masks need no
// frame number of their own.
class IcnsFrameReader : public LSystemFrameReader {
 public:
  int Open(LProgressHandler*, const LSystemInput& in) override {
    uint8_t head[8];
    if (!in.ReadExactly(0, head, 8) || !IsIcnsContent(head, 8)) {
      error = "The data is not an ICNS file.";
      return 2;
    }
    // The smaller of the recorded and the real length bounds the walk, so a truncated file still
    // yields its complete entries and data after the recorded end is ignored.
    const uint64_t total = std::min<uint64_t>(LoadBE32(head + 4), in.Size());
    for (uint64_t at = 8; at + 8 <= total && all.size() < kMaxIcnsEntries;) {
      uint8_t e[8];
      if (!in.ReadExactly(at, e, 8)) break;
      const uint64_t length = LoadBE32(e + 4);
      // The recorded length includes the 8-byte entry header. At 8 with length 1000, the data
      // starts at 16 with 992 bytes and the next entry is at 1008. Refusing lengths under 8 also
      // guarantees that the loop advances.
      if (length < 8 || length > total - at) break;
      all.push_back({LoadBE32(e), at + 8, length - 8});
      at += length;
    }
    for (size_t i = 0; i < all.size(); ++i) {
      if (IsFrame(all[i].type)) frames.push_back(i);
    }
    if (frames.empty()) {
      error = "The ICNS file holds no icon that can be read.";
      return 2;
    }
    input = &in;
    return 0;
  }
  uint64_t GetFrameCount() const override { return frames.size(); }
  int DecodeFrame(LProgressHandler* progress, uint64_t n, const LSystemDecodeOptions& options,
                  LImageBuffer* out, int32_t* bitsPerPixel) override {
    if (bitsPerPixel) *bitsPerPixel = 0;
    if (!input || n < 1 || n > frames.size() || !out) return 2;
    const IcnsEntry& entry = all[frames[n - 1]];
    std::vector<uint8_t> data(entry.size);
    if (!input->ReadExactly(entry.offset, data.data(), entry.size)) return 2;
    // Packed kinds are recognised by type. The remaining entries are told apart by content, as
    // their types may hold packed ARGB or a complete image file.
    for (const PackedKind& kind : kPacked) {
      if (kind.type == entry.type) return DecodePacked(data, kind, out, bitsPerPixel);
    }
    if (data.size() > 4 && std::memcmp(data.data(), "ARGB", 4) == 0)
      return DecodeArgb(data, entry.type, out, bitsPerPixel);
    // This input borrows data, which lives until the embedded decode has returned.
    const LSystemInput embedded(data.data(), data.size());
    return DecodeEmbeddedFrame(progress, embedded, options, out, bitsPerPixel, error);
  }

 private:
  static bool IsFrame(uint32_t type) {
    for (const PackedKind& kind : kPacked) {
      if (kind.type == type) return true;
    }
    for (uint32_t t : kEmbedded) {
      if (t == type) return true;
    }
    return false;
  }

  // Writes colour first, then alpha. The three planes come in the order red, green, blue, and each
  // is spread over every fourth byte of the image.
  int DecodePacked(const std::vector<uint8_t>& d, const PackedKind& kind, LImageBuffer* out,
                   int32_t* bitsPerPixel) {
    const uint32_t edge = kind.edge;
    const uint64_t count = uint64_t(edge) * edge;
    if (!CreateDecodedImage(*out, edge, edge, d.size(), 1 << 20, error)) return 2;
    // The loops below treat the image as one continuous run of pixels, so they rely on a stride of
    // exactly 4 * edge.
    uint8_t* p = out->GetWritablePixels();
    // An it32 entry has four bytes ahead of its planes; EncodeIcnsFile writes them as zeros.
    const uint8_t* in = d.data() + (kind.type == Tag("it32") ? 4 : 0);
    const uint8_t* end = d.data() + d.size();
    // Uncompressed when the data is exactly three planes (small icons of old files).
    const bool raw = d.size() == 3 * count || (d.size() == 4 * count && edge < 128);
    for (int channel = 0; channel < 3; ++channel) {
      // Channel 0 is red and belongs at byte 2 of a pixel, channel 2 is blue and belongs at byte
      // 0.
      uint8_t* target = p + (2 - channel);
      if (raw) {
        // For a side of 16 there are 256 pixels: 768 bytes are three plain planes, while 1024
        // bytes are four per pixel, of which the first is skipped.
        const uint64_t step = d.size() == 4 * count ? 4 : 1;
        for (uint64_t i = 0; i < count; ++i)
          target[4 * i] = step == 4 ? d[4 * i + 1 + channel] : d[channel * count + i];
      } else if (!Unpack(in, end, target, count, 4)) {
        error = "The ICNS icon data is damaged.";
        // The planes before the damaged one are already written, so the image is cleared to keep a
        // partly coloured icon from reaching the caller.
        out->Clear();
        return 2;
      }
    }
    // Starts opaque, so an icon whose mask is absent, of the wrong size or unreadable still shows.
    for (uint64_t i = 0; i < count; ++i) p[4 * i + 3] = 255;
    // Its mask, wherever it lies in the file.
    for (const IcnsEntry& e : all) {
      // Masks are stored unpacked, one byte per pixel, so the size must equal the pixel count. The
      // first entry that matches is used.
      if (e.type != kind.mask || e.size != count) continue;
      std::vector<uint8_t> mask(count);
      if (input->ReadExactly(e.offset, mask.data(), count)) {
        for (uint64_t i = 0; i < count; ++i) p[4 * i + 3] = mask[i];
      }
      break;
    }
    if (bitsPerPixel) *bitsPerPixel = 32;
    return 0;
  }

  // Like DecodePacked, but alpha comes as the first of four packed planes, so no mask entry is
  // looked up and there is no uncompressed form. The planes share one read position and must be
  // unpacked in stored order.
  int DecodeArgb(const std::vector<uint8_t>& d, uint32_t type, LImageBuffer* out,
                 int32_t* bitsPerPixel) {
    const uint32_t edge = type == Tag("ic04") ? 16 : 32;
    const uint64_t count = uint64_t(edge) * edge;
    if (!CreateDecodedImage(*out, edge, edge, d.size(), 1 << 20, error)) return 2;
    uint8_t* p = out->GetWritablePixels();
    const uint8_t* in = d.data() + 4;
    const uint8_t* end = d.data() + d.size();
    static const int kOrder[4] = {3, 2, 1, 0};  // A, R, G, B planes into B, G, R, A bytes
    for (int plane : kOrder) {
      if (!Unpack(in, end, p + plane, count, 4)) {
        error = "The ICNS icon data is damaged.";
        out->Clear();
        return 2;
      }
    }
    if (bitsPerPixel) *bitsPerPixel = 32;
    return 0;
  }

  const LSystemInput* input = nullptr;
  std::vector<IcnsEntry> all;
  std::vector<size_t> frames;
};

// Appends one entry whose recorded length counts its own 8-byte header, as IcnsFrameReader::Open
// expects. data must not point into file, because the resize may move its storage. A size too
// large for 32 bits also pushes the whole file over the limit EncodeIcnsFile checks before
// writing.
void AppendEntry(std::vector<uint8_t>& file, uint32_t type, const uint8_t* data, uint64_t size) {
  const uint64_t at = file.size();
  file.resize(at + 8);
  StoreBE32(&file[at], type);
  StoreBE32(&file[at + 4], uint32_t(size + 8));
  file.insert(file.end(), data, data + size);
}

}  // namespace

// Accepts type 1 or 2 with a non-zero entry count. The length test comes first, so a shorter head
// is refused without being read.
bool IsIcoContent(const uint8_t* head, uint64_t length) {
  return length >= 6 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) &&
         head[3] == 0 && (head[4] | head[5]) != 0;
}

bool IsIcnsContent(const uint8_t* head, uint64_t length) {
  return length >= 8 && std::memcmp(head, "icns", 4) == 0;
}

// Takes the bytes of one entry, not of the file, and chooses by content: a PNG signature leads to
// the PNG reader, anything else is treated as a bitmap.
int DecodeIcoEntry(LProgressHandler* progress, const uint8_t* data, uint64_t size,
                   const LSystemDecodeOptions& options, LImageBuffer* out, int32_t* bitsPerPixel,
                   std::string& error) {
  if (bitsPerPixel) *bitsPerPixel = 0;
  if (!data || !out) return 2;
  if (IsPngContent(data, size)) {
    const LSystemInput embedded(data, size);
    return DecodeEmbeddedFrame(progress, embedded, options, out, bitsPerPixel, error);
  }
  return DecodeIcoBitmap(data, size, out, bitsPerPixel, error);
}

// The caller owns the reader. nothrow turns a failed allocation into null, the same value reader
// selection uses for no match.
LSystemFrameReader* NewIcoFrameReader() { return new (std::nothrow) IcoFrameReader; }
LSystemFrameReader* NewIcnsFrameReader() { return new (std::nothrow) IcnsFrameReader; }

// Collects the entire file in memory, because the total length near its start is known last, and
// writes it in one call. An icon that fails therefore leaves out untouched.
bool EncodeIcnsFile(LProgressHandler* progress, const LImageBuffer* const* icons, uint64_t count,
                    LSystemOutput& out, std::string& error) {
  std::vector<uint8_t> file = {'i', 'c', 'n', 's', 0, 0, 0, 0};
  for (uint64_t i = 0; i < count; ++i) {
    if (progress) progress->SetProgress(double(i) / count);
    const LImageBuffer* icon = icons[i];
    if (!icon || icon->GetWidth() != icon->GetHeight()) {
      error = "An ICNS icon must be square.";
      return false;
    }
    const uint32_t edge = uint32_t(icon->GetWidth());
    // Asked of the original icon, since after AsBgra the format no longer tells whether the source
    // had an alpha channel.
    const bool withAlpha = icon->GetPixelFormat() == PixelFormatBGRA32;
    LImageBuffer converted;
    const LImageBuffer* bgra = AsBgra(*icon, converted);
    if (!bgra) {
      error = "The icon could not be converted.";
      return false;
    }
    // Sides 256 and 512 are stored as PNG either way. Sides 16, 32 and 128 are PNG with alpha, and
    // without it a packed entry plus mask; 48 is packed in both cases. A type still 0 after this
    // selects the packed path.
    uint32_t pngType = 0;
    if (edge == 16 && withAlpha) pngType = Tag("icp4");
    else if (edge == 32 && withAlpha) pngType = Tag("icp5");
    else if (edge == 128 && withAlpha) pngType = Tag("ic07");
    else if (edge == 256) pngType = Tag("ic08");
    else if (edge == 512) pngType = Tag("ic09");
    if (pngType) {
      LMemoryBlock block;
      LMemoryOutput memory(&block);
      LSystemOutput png(&memory);
      LImageBuffer opaque;
      const LImageBuffer* source = bgra;
      if (!withAlpha) {
        // Icons of the opaque group carry no transparency.
        if (!opaque.CopyFrom(*bgra)) return false;
        for (int y = 0; y < int(edge); ++y) {
          uint8_t* p = opaque.GetWritablePixels() + uint64_t(y) * opaque.GetStride();
          for (uint32_t x = 0; x < edge; ++x) p[4 * x + 3] = 255;
        }
        source = &opaque;
      }
      // Progress is not passed on, as this loop reports it per icon.
      if (!EncodePngFile(nullptr, *source, 9, false, 0, png, error)) return false;
      AppendEntry(file, pngType, block.GetData(), block.GetSize());
      continue;
    }
    const PackedKind* kind = nullptr;
    for (const PackedKind& k : kPacked) {
      if (k.edge == edge) kind = &k;
    }
    if (!kind) {
      error = "ICNS icons are 16, 32, 48, 128, 256 or 512 pixels a side.";
      return false;
    }
    // Three packed planes and an 8-bit mask, rows without gaps.
    std::vector<uint8_t> pixels(uint64_t(edge) * edge * 4);
    // Copies row by row to drop any stride padding, since Pack walks a plane as one unbroken
    // sequence.
    for (uint32_t y = 0; y < edge; ++y)
      std::memcpy(&pixels[uint64_t(y) * edge * 4], bgra->GetPixels() + uint64_t(y) * bgra->GetStride(),
                  uint64_t(edge) * 4);
    std::vector<uint8_t> data;
    if (kind->type == Tag("it32")) data.assign(4, 0);
    const uint64_t n = uint64_t(edge) * edge;
    // Runs from byte 2 down to byte 0, giving the red, green, blue order that DecodePacked reads.
    for (int channel = 2; channel >= 0; --channel) Pack(&pixels[channel], n, 4, data);
    AppendEntry(file, kind->type, data.data(), data.size());
    std::vector<uint8_t> mask(n);
    // The mask is written even for an icon without alpha, then with 255 throughout, and stays
    // unpacked to match the exact size the reader asks for.
    for (uint64_t k = 0; k < n; ++k) mask[k] = withAlpha ? pixels[4 * k + 3] : 255;
    AppendEntry(file, kind->mask, mask.data(), mask.size());
  }
  if (file.size() > 0xFFFFFFFFu) {
    error = "The ICNS file would be too large.";
    return false;
  }
  // Fills the length left as zeros at the start, counting the 8-byte file header too. The check
  // above ensures that it fits in 32 bits.
  StoreBE32(&file[4], uint32_t(file.size()));
  return out.Write(file.data(), file.size());
}
