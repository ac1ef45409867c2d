/*
 * Turns a DirectDraw surface into 32-bit BGRA pixels. Control runs from DecodeDDSImage to
 * DecodeDds, which parses the fixed header into a DdsLayout, works out the surface's byte count,
 * obtains those bytes and only then prepares the output buffer. The layout's kind picks the path:
 * DecodeBlocks expands 4 x 4 blocks through the public per-block functions, while DecodeRgb
 * extracts channels with MaskChannel. Both split the image into bands of rows that share the input
 * and output but write separate rows. The block functions deliver red first, so DecodeBlocks swaps
 * the order when storing.
 */
#include "codecs/builtin/DdsCodec.h"

#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/strings/LArray.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "codecs/LImageCodec.h"
#include "codecs/builtin/CodecByteStream.h"
#include "image/model/LImageBuffer.h"

namespace {

// The 4 signature bytes plus the 124-byte header whose size field ParseDdsHeader checks.
constexpr uint64_t kHeaderBytes = 128;
constexpr uint32_t kRequiredFlags = 0x1007;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kPixelAlpha = 0x1;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;

enum class DdsKind { Dxt1, Dxt3, Dxt5, Rgb };

struct DdsLayout {
  DdsKind kind = DdsKind::Rgb;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pixelFlags = 0;
  uint32_t bitCount = 0;
  uint32_t masks[4] = {};  // red, green, blue, alpha
};

// Needs all kHeaderBytes at h. The layout may be partly filled when this returns false, so it
// counts only after true. A four-character code wins over the RGB flag when both are set.
bool ParseDdsHeader(const uint8_t* h, DdsLayout* layout) {
  if (memcmp(h, "DDS ", 4) != 0 || LoadLE32(h + 4) != 124) return false;
  if ((LoadLE32(h + 8) & kRequiredFlags) != kRequiredFlags) return false;
  if ((LoadLE32(h + 108) & kCapsTexture) == 0) return false;
  layout->height = LoadLE32(h + 12);
  layout->width = LoadLE32(h + 16);
  if (layout->width == 0 || layout->height == 0) return false;
  // Keeps the casts to int in the decoding functions from turning negative.
  if (layout->width > INT32_MAX || layout->height > INT32_MAX) return false;
  layout->pixelFlags = LoadLE32(h + 80);
  layout->bitCount = LoadLE32(h + 88);
  for (int i = 0; i < 4; ++i) layout->masks[i] = LoadLE32(h + 92 + 4 * i);
  if (layout->pixelFlags & kPixelFourCC) {
    if (memcmp(h + 84, "DXT", 3) != 0) return false;
    switch (h[87]) {
      case '1':
        layout->kind = DdsKind::Dxt1;
        return true;
      // The digits 2 and 3 share one block layout, as do 4 and 5; the colours are delivered as
      // stored for either digit.
      case '2':
      case '3':
        layout->kind = DdsKind::Dxt3;
        return true;
      case '4':
      case '5':
        layout->kind = DdsKind::Dxt5;
        return true;
      default:
        return false;
    }
  }
  if (!(layout->pixelFlags & kPixelRgb)) return false;
  const uint32_t bits = layout->bitCount;
  // Whole bytes only, at most four, so that DecodeRgb can gather a pixel in one uint32_t.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  layout->kind = DdsKind::Rgb;
  return true;
}

// The colour half of a block. Colours expand by shifting alone, so white is 248, 252, 248.
void DecodeColourBlock(const uint8_t* block, bool allowThreeColour, uint8_t rgba[64]) {
  // Fills bytes 0 to 2 of each texel and leaves byte 3 untouched; the calling block function
  // writes the alpha.
  const uint32_t c0 = LoadLE16(block);
  const uint32_t c1 = LoadLE16(block + 2);
  uint8_t palette[4][3];
  const uint32_t ends[2] = {c0, c1};
  for (int e = 0; e < 2; ++e) {
    palette[e][0] = static_cast<uint8_t>(((ends[e] >> 11) & 0x1F) << 3);
    palette[e][1] = static_cast<uint8_t>(((ends[e] >> 5) & 0x3F) << 2);
    palette[e][2] = static_cast<uint8_t>((ends[e] & 0x1F) << 3);
  }
  // The order of the two raw 16-bit words selects the mode, so they are compared before any
  // widening. Blocks with their own alpha half pass false and use four colours whatever the order.
  const bool fourColour = !allowThreeColour || c0 > c1;
  for (int ch = 0; ch < 3; ++ch) {
    const int a = palette[0][ch];
    const int b = palette[1][ch];
    if (fourColour) {
      // Integer division rounds down: ends of 248 and 0 give 165 and 82.
      palette[2][ch] = static_cast<uint8_t>((2 * a + b) / 3);
      palette[3][ch] = static_cast<uint8_t>((a + 2 * b) / 3);
    } else {
      palette[2][ch] = static_cast<uint8_t>((a + b) / 2);
      palette[3][ch] = 0;
    }
  }
  const uint32_t indices = LoadLE32(block + 4);
  for (int t = 0; t < 16; ++t) {
    // Two bits per texel, lowest first, row by row: texel 5 (row 1, column 1) uses bits 10 and 11.
    const uint8_t* c = palette[(indices >> (2 * t)) & 3];
    rgba[4 * t] = c[0];
    rgba[4 * t + 1] = c[1];
    rgba[4 * t + 2] = c[2];
  }
}

// The mask's value scaled so that its top bit lands on bit 7; 0 for an empty mask.
struct MaskChannel {
  // Scans down to the highest set bit. Mask 0xF800 has its top at bit 15, so shift is 8; mask 0x1F
  // has it at bit 4, so shift is -3 and a full value of 31 becomes 248.
  explicit MaskChannel(uint32_t m) : mask(m) {
    int top = 31;
    while (top >= 0 && !(m >> top)) --top;
    shift = top - 7;
  }
  uint8_t Get(uint32_t value) const {
    // An empty mask leaves shift at -8, which must not be used, hence the early return.
    if (!mask) return 0;
    const uint32_t v = value & mask;
    return static_cast<uint8_t>(shift >= 0 ? v >> shift : v << -shift);
  }
  uint32_t mask;
  int shift;
};

uint64_t SurfaceBytes(const DdsLayout& layout) {
  // Partial blocks are stored whole, so both sides round up: a 5 x 5 image takes 2 x 2 blocks, 32
  // bytes as Dxt1 and 64 as the others. Widening to 64 bits first keeps the + 3 from wrapping.
  const uint64_t blocksAcross = (uint64_t{layout.width} + 3) / 4;
  const uint64_t blocksDown = (uint64_t{layout.height} + 3) / 4;
  switch (layout.kind) {
    case DdsKind::Dxt1:
      return blocksAcross * blocksDown * 8;
    case DdsKind::Dxt3:
    case DdsKind::Dxt5:
      return blocksAcross * blocksDown * 16;
    case DdsKind::Rgb:
      break;
  }
  // Uncompressed rows are taken as tightly packed, which DecodeRgb relies on when it steps from
  // row to row.
  return CheckedByteCount(uint64_t{layout.width} * layout.height, layout.bitCount / 8);
}

// Rows of blocks into the output (blue, green, red, alpha), on all cores; texels beyond the
// right or bottom edge are dropped.
void DecodeBlocks(const DdsLayout& layout, const uint8_t* data, LImageBuffer& out) {
  const int blockBytes = layout.kind == DdsKind::Dxt1 ? 8 : 16;
  const int width = static_cast<int>(layout.width);
  const int height = static_cast<int>(layout.height);
  const int blocksAcross = (width + 3) / 4;
  const int blocksDown = (height + 3) / 4;
  const uint64_t rowBytes = static_cast<uint64_t>(blocksAcross) * blockBytes;
  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  const int minRows = LParallelBands::MinRowsForBytes(rowBytes * 8, 64 * 1024);
  LParallelBands::Run(blocksDown, minRows, 1, [&](int first, int end) {
    // Declared inside the lambda so that each band has its own texel buffer.
    uint8_t rgba[64];
    for (int by = first; by < end; ++by) {
      const uint8_t* block = data + static_cast<uint64_t>(by) * rowBytes;
      // The last row of blocks may be cut: with a height of 10, block row 2 has 10 - 8 = 2 rows
      // left.
      const int rows = height - 4 * by < 4 ? height - 4 * by : 4;
      for (int bx = 0; bx < blocksAcross; ++bx, block += blockBytes) {
        switch (layout.kind) {
          case DdsKind::Dxt1:
            DecodeDdsDxt1(block, rgba);
            break;
          case DdsKind::Dxt3:
            DecodeDdsDxt3(block, rgba);
            break;
          // Only Dxt5 gets here, since DecodeDds sends Rgb surfaces to DecodeRgb.
          default:
            DecodeDdsDxt5(block, rgba);
            break;
        }
        const int cols = width - 4 * bx < 4 ? width - 4 * bx : 4;
        for (int r = 0; r < rows; ++r) {
          // A block is 4 texels of 4 output bytes wide, hence 16 bytes per block column.
          uint8_t* dst = pixels + static_cast<uint64_t>(4 * by + r) * stride + 16ull * bx;
          const uint8_t* src = rgba + 16 * r;
          for (int c = 0; c < cols; ++c, dst += 4, src += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
          }
        }
      }
    }
  });
}

// Each pixel is read as one little-endian number, from which the masks pick the channels, so any
// channel order in the file comes out as blue, green, red, alpha.
void DecodeRgb(const DdsLayout& layout, const uint8_t* data, LImageBuffer& out) {
  const int width = static_cast<int>(layout.width);
  const int bytesPerPixel = static_cast<int>(layout.bitCount / 8);
  const uint64_t rowBytes = static_cast<uint64_t>(width) * bytesPerPixel;
  const MaskChannel red(layout.masks[0]), green(layout.masks[1]), blue(layout.masks[2]);
  const MaskChannel alpha(layout.masks[3]);
  const bool hasAlpha = (layout.pixelFlags & kPixelAlpha) != 0;
  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  const int minRows = LParallelBands::MinRowsForBytes(rowBytes + 4ull * width, 64 * 1024);
  LParallelBands::Run(static_cast<int>(layout.height), minRows, 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint8_t* src = data + static_cast<uint64_t>(y) * rowBytes;
      uint8_t* dst = pixels + static_cast<uint64_t>(y) * stride;
      for (int x = 0; x < width; ++x, src += bytesPerPixel, dst += 4) {
        uint32_t value = 0;
        // Byte by byte because a pixel may be 3 bytes long: 0x11, 0x22, 0x33 become 0x332211.
        for (int i = 0; i < bytesPerPixel; ++i) value |= uint32_t{src[i]} << (8 * i);
        dst[0] = blue.Get(value);
        dst[1] = green.Get(value);
        dst[2] = red.Get(value);
        // The alpha mask counts only when the header flags alpha; otherwise the pixel is opaque,
        // whatever the mask field holds.
        dst[3] = hasAlpha ? alpha.Get(value) : 255;
      }
    }
  });
}

int DecodeDds(CodecByteSource& in, LImageDecodeRequest* request) {
  uint8_t header[kHeaderBytes];
  if (!in.Read(header, kHeaderBytes)) return 2;
  DdsLayout layout;
  if (!ParseDdsHeader(header, &layout)) return 2;
  // The surface must be there in full before its size makes anything allocate.
  const uint64_t surfaceBytes = SurfaceBytes(layout);
  if (!in.Holds(surfaceBytes)) return 2;
  LArray<uint8_t> scratch;
  // Only a source that is not memory gets a buffer of the surface's size. It must outlive the
  // decoding below, because data may point into it.
  if (!in.IsMemory() && !scratch.Allocate(surfaceBytes)) return 2;
  const uint8_t* data = in.Take(surfaceBytes, scratch.Get());
  if (!data) return 2;
  LImageBuffer& out = *request->out;
  const int width = static_cast<int>(layout.width);
  const int height = static_cast<int>(layout.height);
  // A buffer that already has the right format, size and memory is reused; anything else is
  // created anew.
  if (out.GetPixelFormat() != PixelFormatBGRA32 || out.GetWidth() != width ||
      out.GetHeight() != height || !out.HasPixelMemory()) {
    if (!out.Create(width, height, PixelFormatBGRA32)) return 2;
  }
  if (!out.GetWritablePixels()) return 2;
  if (layout.kind == DdsKind::Rgb) {
    DecodeRgb(layout, data, out);
  } else {
    DecodeBlocks(layout, data, out);
  }
  // The field is checked only for uncompressed surfaces, so a compressed file may hold any number
  // here; values above 32 are reported as 0.
  request->sourceBitsPerPixel = static_cast<int>(layout.bitCount > 32 ? 0 : layout.bitCount);
  return 0;
}

}  // namespace

void DecodeDdsDxt1(const uint8_t block[8], uint8_t rgba[64]) {
  DecodeColourBlock(block, true, rgba);
  for (int t = 0; t < 16; ++t) rgba[4 * t + 3] = 255;
}

void DecodeDdsDxt3(const uint8_t block[16], uint8_t rgba[64]) {
  DecodeColourBlock(block + 8, false, rgba);
  for (int t = 0; t < 16; ++t) {
    // Even texels take the low nibble, odd ones the high: byte 0xA3 gives 3 and 10. Multiplying by
    // 17 spreads 0..15 over 0..255, here 51 and 170.
    const int nibble = (block[t / 2] >> (4 * (t & 1))) & 0xF;
    rgba[4 * t + 3] = static_cast<uint8_t>(nibble * 17);
  }
}

void DecodeDdsDxt5(const uint8_t block[16], uint8_t rgba[64]) {
  DecodeColourBlock(block + 8, false, rgba);
  const int a0 = block[0];
  const int a1 = block[1];
  uint8_t alphas[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
  if (a0 > a1) {
    // The weights add up to 7: with a0 = 255 and a1 = 0, entry 2 is 218 and entry 7 is 36.
    for (int i = 2; i < 8; ++i) alphas[i] = static_cast<uint8_t>(((8 - i) * a0 + (i - 1) * a1) / 7);
  } else {
    // With a0 <= a1 only four values are interpolated, with weights adding up to 5, which leaves
    // the last two entries for exact 0 and 255.
    for (int i = 2; i < 6; ++i) alphas[i] = static_cast<uint8_t>(((6 - i) * a0 + (i - 1) * a1) / 5);
    alphas[6] = 0;
    alphas[7] = 255;
  }
  uint64_t indices = 0;
  // Sixteen 3-bit indices fill 48 bits and cross byte borders (texel 5 uses bits 15 to 17), so all
  // six bytes are joined first.
  for (int i = 0; i < 6; ++i) indices |= uint64_t{block[2 + i]} << (8 * i);
  for (int t = 0; t < 16; ++t) rgba[4 * t + 3] = alphas[(indices >> (3 * t)) & 7];
}

int DecodeDDSImage(LProgressHandler* /*progress*/, LImageDecodeRequest* request) {
  if (!request || !request->out) return 2;
  CodecByteSource in(*request);
  if (!in.IsReady()) return 2;
  return DecodeDds(in, request);
}

bool RegisterDdsCodec() {
  return RegisterCodecOnBothSides(kImageCodecDDS, DecodeDDSImage, nullptr);
}
