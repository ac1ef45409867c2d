#include "codecs/builtin/DdsCodec.h"

#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/strings/LArray.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "codecs/LImageCodec.h"
#include "codecs/builtin/CodecByteStream.h"
#include "image/model/ChannelBitMask.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint64_t kHeaderBytes = 128;
// The extended header of DX10 files, right after the first.
constexpr uint64_t kDx10HeaderBytes = 20;
// Width, height and pixel format must be given; some writers leave out the caps flags.
constexpr uint32_t kRequiredFlags = 0x1006;
constexpr uint32_t kPixelAlpha = 0x1;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;

// Blocks of colour (DXT1), explicit alpha and colour (DXT2, DXT3), interpolated alpha and colour
// (DXT4, DXT5), one interpolated channel (BC4, grey) or two (BC5, red and green); or pixels of
// masked channels, grey when luminance.
enum class DdsKind { Dxt1, Dxt3, Dxt5, Bc4, Bc5, Rgb, Luminance };

struct DdsLayout {
  DdsKind kind = DdsKind::Rgb;
  uint32_t width = 0;
  uint32_t height = 0;
  bool alpha = false;  // masked pixels: the alpha mask is used
  uint32_t bitCount = 0;
  uint32_t masks[4] = {};  // red, green, blue, alpha
};

bool IsFourCC(const uint8_t* at, const char* code) { return memcmp(at, code, 4) == 0; }

// The masked layouts of the DXGI formats that hold 8-bit or 5-6-5 channels.
bool SetDxgiPixels(uint32_t format, DdsLayout* layout) {
  struct Masks {
    uint32_t formats[3];
    uint32_t bits;
    bool alpha;
    uint32_t masks[4];
  };
  static constexpr Masks kFormats[] = {
      {{27, 28, 29}, 32, true, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},  // R8G8B8A8
      {{87, 90, 91}, 32, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},  // B8G8R8A8
      {{88, 92, 93}, 32, false, {0xFF0000, 0xFF00, 0xFF, 0}},          // B8G8R8X8
      {{85, 85, 85}, 16, false, {0xF800, 0x07E0, 0x001F, 0}},          // B5G6R5
      {{86, 86, 86}, 16, true, {0x7C00, 0x03E0, 0x001F, 0x8000}},      // B5G5R5A1
  };
  for (const Masks& m : kFormats) {
    if (format != m.formats[0] && format != m.formats[1] && format != m.formats[2]) continue;
    layout->kind = DdsKind::Rgb;
    layout->bitCount = m.bits;
    layout->alpha = m.alpha;
    memcpy(layout->masks, m.masks, sizeof m.masks);
    return true;
  }
  return false;
}

// The DX10 header names a DXGI format; the typeless, unsigned and sRGB forms of one layout read
// alike (sRGB values are kept as stored, as in the other formats).
bool ParseDx10Header(const uint8_t* h, DdsLayout* layout) {
  const uint32_t format = LoadLE32(h);
  layout->bitCount = 0;
  if (format >= 70 && format <= 72) {
    layout->kind = DdsKind::Dxt1;
  } else if (format >= 73 && format <= 75) {
    layout->kind = DdsKind::Dxt3;
  } else if (format >= 76 && format <= 78) {
    layout->kind = DdsKind::Dxt5;
  } else if (format == 79 || format == 80) {
    layout->kind = DdsKind::Bc4;
  } else if (format == 82 || format == 83) {
    layout->kind = DdsKind::Bc5;
  } else {
    return SetDxgiPixels(format, layout);
  }
  return true;
}

// hasDx10: the input holds the extended header too.
bool ParseDdsHeader(const uint8_t* h, bool hasDx10, DdsLayout* layout) {
  if (memcmp(h, "DDS ", 4) != 0 || LoadLE32(h + 4) != 124) return false;
  if ((LoadLE32(h + 8) & kRequiredFlags) != kRequiredFlags) return false;
  layout->height = LoadLE32(h + 12);
  layout->width = LoadLE32(h + 16);
  if (layout->width == 0 || layout->height == 0) return false;
  if (layout->width > INT32_MAX || layout->height > INT32_MAX) return false;
  const uint32_t pixelFlags = LoadLE32(h + 80);
  layout->bitCount = LoadLE32(h + 88);
  for (int i = 0; i < 4; ++i) layout->masks[i] = LoadLE32(h + 92 + 4 * i);
  layout->alpha = (pixelFlags & kPixelAlpha) != 0;
  if (pixelFlags & kPixelFourCC) {
    const uint8_t* code = h + 84;
    if (IsFourCC(code, "DXT1")) {
      layout->kind = DdsKind::Dxt1;
    } else if (IsFourCC(code, "DXT2") || IsFourCC(code, "DXT3")) {
      layout->kind = DdsKind::Dxt3;
    } else if (IsFourCC(code, "DXT4") || IsFourCC(code, "DXT5")) {
      layout->kind = DdsKind::Dxt5;
    } else if (IsFourCC(code, "ATI1") || IsFourCC(code, "BC4U")) {
      layout->kind = DdsKind::Bc4;
    } else if (IsFourCC(code, "ATI2") || IsFourCC(code, "BC5U")) {
      layout->kind = DdsKind::Bc5;
    } else if (IsFourCC(code, "DX10")) {
      return hasDx10 && ParseDx10Header(h + kHeaderBytes, layout);
    } else {
      return false;
    }
    // The bit count of compressed files means nothing.
    layout->bitCount = 0;
    return true;
  }
  const uint32_t bits = layout->bitCount;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (pixelFlags & kPixelRgb) {
    layout->kind = DdsKind::Rgb;
    return true;
  }
  // Grey levels in the red mask, with alpha or not.
  if (pixelFlags & kPixelLuminance) {
    layout->kind = DdsKind::Luminance;
    return true;
  }
  return false;
}

// The 5-6-5 colour as red, green, blue, each widened by copying its top bits into the bits below
// (so white stays 255, 255, 255), as other readers do.
void ExpandColour565(uint32_t c, int* rgb) {
  const uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
  rgb[0] = static_cast<int>(r << 3 | r >> 2);
  rgb[1] = static_cast<int>(g << 2 | g >> 4);
  rgb[2] = static_cast<int>(b << 3 | b >> 2);
}

// The colour half of a block. In three-colour mode (DXT1 with c0 <= c1) index 3 is transparent
// black; every other texel is opaque.
void DecodeColourBlock(const uint8_t* block, bool allowThreeColour, uint8_t rgba[64]) {
  const uint32_t c0 = LoadLE16(block);
  const uint32_t c1 = LoadLE16(block + 2);
  int ends[2][3];
  ExpandColour565(c0, ends[0]);
  ExpandColour565(c1, ends[1]);
  const bool fourColour = !allowThreeColour || c0 > c1;
  uint8_t palette[4][4];
  for (int ch = 0; ch < 3; ++ch) {
    const int a = ends[0][ch];
    const int b = ends[1][ch];
    palette[0][ch] = static_cast<uint8_t>(a);
    palette[1][ch] = static_cast<uint8_t>(b);
    if (fourColour) {
      palette[2][ch] = static_cast<uint8_t>((2 * a + b) / 3);
      palette[3][ch] = static_cast<uint8_t>((a + 2 * b) / 3);
    } else {
      palette[2][ch] = static_cast<uint8_t>((a + b) / 2);
      palette[3][ch] = 0;
    }
  }
  palette[0][3] = palette[1][3] = palette[2][3] = 255;
  palette[3][3] = fourColour ? 255 : 0;
  const uint32_t indices = LoadLE32(block + 4);
  for (int t = 0; t < 16; ++t) memcpy(rgba + 4 * t, palette[(indices >> (2 * t)) & 3], 4);
}

// One channel of 8 bytes: two end values and sixteen 3-bit indices into the values between them
// (the alpha of DXT5, the channels of BC4 and BC5). Texel t's value lands at out[stride t].
void DecodeInterpolatedChannel(const uint8_t* block, uint8_t* out, int stride) {
  const int a0 = block[0];
  const int a1 = block[1];
  uint8_t values[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
  if (a0 > a1) {
    for (int i = 2; i < 8; ++i) values[i] = static_cast<uint8_t>(((8 - i) * a0 + (i - 1) * a1) / 7);
  } else {
    for (int i = 2; i < 6; ++i) values[i] = static_cast<uint8_t>(((6 - i) * a0 + (i - 1) * a1) / 5);
    values[6] = 0;
    values[7] = 255;
  }
  uint64_t indices = 0;
  for (int i = 0; i < 6; ++i) indices |= uint64_t{block[2 + i]} << (8 * i);
  for (int t = 0; t < 16; ++t) out[stride * t] = values[(indices >> (3 * t)) & 7];
}

void DecodeBc4(const uint8_t block[8], uint8_t rgba[64]) {
  DecodeInterpolatedChannel(block, rgba, 4);
  for (int t = 0; t < 16; ++t) {
    rgba[4 * t + 1] = rgba[4 * t + 2] = rgba[4 * t];
    rgba[4 * t + 3] = 255;
  }
}

void DecodeBc5(const uint8_t block[16], uint8_t rgba[64]) {
  DecodeInterpolatedChannel(block, rgba, 4);
  DecodeInterpolatedChannel(block + 8, rgba + 1, 4);
  for (int t = 0; t < 16; ++t) {
    rgba[4 * t + 2] = 0;
    rgba[4 * t + 3] = 255;
  }
}

bool IsBlockKind(DdsKind kind) { return kind != DdsKind::Rgb && kind != DdsKind::Luminance; }
int BlockBytes(DdsKind kind) { return kind == DdsKind::Dxt1 || kind == DdsKind::Bc4 ? 8 : 16; }

uint64_t SurfaceBytes(const DdsLayout& layout) {
  if (IsBlockKind(layout.kind)) {
    const uint64_t blocksAcross = (uint64_t{layout.width} + 3) / 4;
    const uint64_t blocksDown = (uint64_t{layout.height} + 3) / 4;
    return blocksAcross * blocksDown * static_cast<uint64_t>(BlockBytes(layout.kind));
  }
  return CheckedByteCount(uint64_t{layout.width} * layout.height, layout.bitCount / 8);
}

// Rows of blocks into the output (blue, green, red, alpha), on all cores; texels beyond the
// right or bottom edge are dropped.
void DecodeBlocks(const DdsLayout& layout, const uint8_t* data, LImageBuffer& out) {
  const int blockBytes = BlockBytes(layout.kind);
  const int width = static_cast<int>(layout.width);
  const int height = static_cast<int>(layout.height);
  const int blocksAcross = (width + 3) / 4;
  const int blocksDown = (height + 3) / 4;
  const uint64_t rowBytes = static_cast<uint64_t>(blocksAcross) * blockBytes;
  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  const int minRows = LParallelBands::MinRowsForBytes(rowBytes * 8, 64 * 1024);
  LParallelBands::Run(blocksDown, minRows, 1, [&](int first, int end) {
    uint8_t rgba[64];
    for (int by = first; by < end; ++by) {
      const uint8_t* block = data + static_cast<uint64_t>(by) * rowBytes;
      const int rows = height - 4 * by < 4 ? height - 4 * by : 4;
      for (int bx = 0; bx < blocksAcross; ++bx, block += blockBytes) {
        switch (layout.kind) {
          case DdsKind::Dxt1:
            DecodeDdsDxt1(block, rgba);
            break;
          case DdsKind::Dxt3:
            DecodeDdsDxt3(block, rgba);
            break;
          case DdsKind::Dxt5:
            DecodeDdsDxt5(block, rgba);
            break;
          case DdsKind::Bc4:
            DecodeBc4(block, rgba);
            break;
          default:
            DecodeBc5(block, rgba);
            break;
        }
        const int cols = width - 4 * bx < 4 ? width - 4 * bx : 4;
        for (int r = 0; r < rows; ++r) {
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

// Masked pixels: each channel's bits scaled to 0..255 with rounding, as bitmap files do.
void DecodeMasked(const DdsLayout& layout, const uint8_t* data, LImageBuffer& out) {
  const int width = static_cast<int>(layout.width);
  const int bytesPerPixel = static_cast<int>(layout.bitCount / 8);
  const uint64_t rowBytes = static_cast<uint64_t>(width) * bytesPerPixel;
  const bool grey = layout.kind == DdsKind::Luminance;
  ChannelBitMask red, green, blue, alpha;
  red.Set(layout.masks[0]);
  green.Set(grey ? layout.masks[0] : layout.masks[1]);
  blue.Set(grey ? layout.masks[0] : layout.masks[2]);
  alpha.Set(layout.alpha ? layout.masks[3] : 0);
  const bool opaque = !alpha.IsSet();
  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  const int minRows = LParallelBands::MinRowsForBytes(rowBytes + 4ull * width, 64 * 1024);
  LParallelBands::Run(static_cast<int>(layout.height), minRows, 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint8_t* src = data + static_cast<uint64_t>(y) * rowBytes;
      uint8_t* dst = pixels + static_cast<uint64_t>(y) * stride;
      for (int x = 0; x < width; ++x, src += bytesPerPixel, dst += 4) {
        uint32_t value = 0;
        for (int i = 0; i < bytesPerPixel; ++i) value |= uint32_t{src[i]} << (8 * i);
        dst[0] = blue.ToByte(value);
        dst[1] = green.ToByte(value);
        dst[2] = red.ToByte(value);
        dst[3] = opaque ? 255 : alpha.ToByte(value);
      }
    }
  });
}

int DecodeDds(CodecByteSource& in, LImageDecodeRequest* request) {
  uint8_t header[kHeaderBytes + kDx10HeaderBytes];
  if (!in.Read(header, kHeaderBytes)) return 2;
  // The extended header follows when the FourCC says so.
  const bool dx10 = (LoadLE32(header + 80) & kPixelFourCC) && IsFourCC(header + 84, "DX10");
  if (dx10 && !in.Read(header + kHeaderBytes, kDx10HeaderBytes)) return 2;
  DdsLayout layout;
  if (!ParseDdsHeader(header, dx10, &layout)) return 2;
  // The surface must be there in full before its size makes anything allocate.
  const uint64_t surfaceBytes = SurfaceBytes(layout);
  if (!in.Holds(surfaceBytes)) return 2;
  LArray<uint8_t> scratch;
  if (!in.IsMemory() && !scratch.Allocate(surfaceBytes)) return 2;
  const uint8_t* data = in.Take(surfaceBytes, scratch.Get());
  if (!data) return 2;
  LImageBuffer& out = *request->out;
  const int width = static_cast<int>(layout.width);
  const int height = static_cast<int>(layout.height);
  if (out.GetPixelFormat() != PixelFormatBGRA32 || out.GetWidth() != width ||
      out.GetHeight() != height || !out.HasPixelMemory()) {
    if (!out.Create(width, height, PixelFormatBGRA32)) return 2;
  }
  if (!out.GetWritablePixels()) return 2;
  if (IsBlockKind(layout.kind)) {
    DecodeBlocks(layout, data, out);
  } else {
    DecodeMasked(layout, data, out);
  }
  request->sourceBitsPerPixel = static_cast<int>(layout.bitCount > 32 ? 0 : layout.bitCount);
  return 0;
}

}  // namespace

void DecodeDdsDxt1(const uint8_t block[8], uint8_t rgba[64]) {
  DecodeColourBlock(block, true, rgba);
}

void DecodeDdsDxt3(const uint8_t block[16], uint8_t rgba[64]) {
  DecodeColourBlock(block + 8, false, rgba);
  for (int t = 0; t < 16; ++t) {
    const int nibble = (block[t / 2] >> (4 * (t & 1))) & 0xF;
    rgba[4 * t + 3] = static_cast<uint8_t>(nibble * 17);
  }
}

void DecodeDdsDxt5(const uint8_t block[16], uint8_t rgba[64]) {
  DecodeColourBlock(block + 8, false, rgba);
  DecodeInterpolatedChannel(block, rgba + 3, 4);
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
