#include "image/support/LPlatformImage.h"

#include <algorithm>
#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/conversions/PremultipliedAlpha.h"
#include "image/geometry/RowCopy.h"
#include "image/model/LImageBuffer.h"

namespace {

// Where each channel of a pixel lies: sample indices (sample = 1 or 2 bytes), -1 for none.
struct Layout {
  int bytesPerPixel = 0;
  int sampleBytes = 1;
  bool littleSamples = false;
  int8_t red = -1, green = -1, blue = -1, alpha = -1;
  bool premultiplied = false;
  bool cmyk = false, invertedCMYK = false;
  bool packed555 = false;  // one 16-bit word x-R-G-B, 5 bits each
};

// Sample positions of four-sample pixels in big-endian word order, by alpha kind: "first"
// kinds put alpha (or the skipped sample) before red, "last" kinds after blue.
bool QuadLayout(uint32_t kind, bool reversed, Layout& l) {
  if (kind == LPlatformImage::AlphaNone || kind > LPlatformImage::AlphaNoneSkipFirst) return false;
  const bool first = kind == LPlatformImage::AlphaPremultipliedFirst ||
                     kind == LPlatformImage::AlphaFirst ||
                     kind == LPlatformImage::AlphaNoneSkipFirst;
  int8_t positions[4] = {0, 1, 2, 3};  // red, green, blue, alpha
  if (first) positions[0] = 1, positions[1] = 2, positions[2] = 3, positions[3] = 0;
  if (reversed) {
    for (int8_t& p : positions) p = static_cast<int8_t>(3 - p);
  }
  l.red = positions[0], l.green = positions[1], l.blue = positions[2];
  // Skipped samples are filler, whatever they hold.
  const bool skip = kind >= LPlatformImage::AlphaNoneSkipLast;
  l.alpha = skip ? -1 : positions[3];
  l.premultiplied = kind == LPlatformImage::AlphaPremultipliedFirst ||
                    kind == LPlatformImage::AlphaPremultipliedLast;
  return true;
}

// Grey with alpha: the same kinds over two samples.
bool PairLayout(uint32_t kind, Layout& l) {
  if (kind == LPlatformImage::AlphaNone || kind > LPlatformImage::AlphaNoneSkipFirst) return false;
  const bool first = kind == LPlatformImage::AlphaPremultipliedFirst ||
                     kind == LPlatformImage::AlphaFirst ||
                     kind == LPlatformImage::AlphaNoneSkipFirst;
  l.red = l.green = l.blue = first ? 1 : 0;
  l.alpha = kind >= LPlatformImage::AlphaNoneSkipLast ? -1 : (first ? 0 : 1);
  l.premultiplied = kind == LPlatformImage::AlphaPremultipliedFirst ||
                    kind == LPlatformImage::AlphaPremultipliedLast;
  return true;
}

bool Describe(const LPlatformImage& image, Layout& l) {
  const uint32_t kind = image.bitmapInfo & LPlatformImage::AlphaInfoMask;
  const uint32_t order = image.bitmapInfo & LPlatformImage::ByteOrderMask;
  const int bpc = image.bitsPerComponent, bpp = image.bitsPerPixel;
  if (bpc == 16) {
    if (order == LPlatformImage::ByteOrder32Little || order == LPlatformImage::ByteOrder32Big) {
      return false;
    }
    l.sampleBytes = 2;
    l.littleSamples = order == LPlatformImage::ByteOrder16Little;
  } else if (bpc != 8 && !(bpc == 5 && bpp == 16)) {
    return false;
  }
  l.bytesPerPixel = bpp / 8;
  if (bpp % 8 || l.bytesPerPixel % l.sampleBytes) return false;
  const int samples = l.bytesPerPixel / l.sampleBytes;

  switch (image.colourModel) {
    case LPlatformImage::ColourRGB:
      if (bpc == 5) {
        l.packed555 = true;
        l.littleSamples = order == LPlatformImage::ByteOrder16Little;
        l.sampleBytes = 2;
        return kind == LPlatformImage::AlphaNoneSkipFirst;
      }
      if (samples == 3) {
        if (kind != LPlatformImage::AlphaNone) return false;
        l.red = 0, l.green = 1, l.blue = 2;
        return true;
      }
      // 32-bit little-endian words hold their samples in reverse.
      return samples == 4 &&
             QuadLayout(kind, bpc == 8 && order == LPlatformImage::ByteOrder32Little, l);
    case LPlatformImage::ColourGrey:
      if (samples == 1) {
        l.red = l.green = l.blue = 0;
        return kind == LPlatformImage::AlphaNone;
      }
      return samples == 2 && PairLayout(kind, l);
    case LPlatformImage::ColourAlphaOnly:
      l.alpha = 0;
      return samples == 1 && bpc == 8;
    case LPlatformImage::ColourCMYK:
      l.cmyk = true;
      l.invertedCMYK = image.invertedCMYK;
      return samples == 4 && bpc == 8 && kind == LPlatformImage::AlphaNone;
    default:
      return false;
  }
}

// The layout of pixel format 0 itself: rows copy unchanged.
bool IsFormat0(const Layout& l) {
  return l.sampleBytes == 1 && l.bytesPerPixel == 4 && !l.cmyk && !l.premultiplied && l.blue == 0 &&
         l.green == 1 && l.red == 2 && l.alpha == 3;
}

void ConvertRow8(const Layout& l, const uint8_t* s, uint8_t* d, int width) {
  const LUnpremultiplyTable& unpremultiply = LUnpremultiplyTable::Get();
  for (int x = 0; x < width; ++x, s += l.bytesPerPixel, d += 4) {
    const uint32_t a = l.alpha < 0 ? 255 : s[l.alpha];
    uint32_t r = 0, g = 0, b = 0;
    if (l.cmyk) {
      uint32_t ink[4] = {s[0], s[1], s[2], s[3]};
      if (l.invertedCMYK) {
        for (uint32_t& v : ink) v = 255 - v;
      }
      const uint32_t white = 255 - ink[3];
      r = ((255 - ink[0]) * white + 127) / 255;
      g = ((255 - ink[1]) * white + 127) / 255;
      b = ((255 - ink[2]) * white + 127) / 255;
    } else if (l.red >= 0) {
      r = s[l.red], g = s[l.green], b = s[l.blue];
    }
    if (l.premultiplied && a != 255) {
      const uint8_t* row = unpremultiply.Row(a);  // row 0 gives 0
      r = row[r], g = row[g], b = row[b];
    }
    d[0] = static_cast<uint8_t>(b), d[1] = static_cast<uint8_t>(g), d[2] = static_cast<uint8_t>(r);
    d[3] = static_cast<uint8_t>(a);
  }
}

inline uint32_t Sample16(const Layout& l, const uint8_t* p, int index) {
  p += 2 * index;
  return Load16(p, l.littleSamples);
}

inline uint8_t Narrow16(uint64_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }

void ConvertRow16(const Layout& l, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x, s += l.bytesPerPixel, d += 4) {
    if (l.packed555) {
      const uint32_t w = Sample16(l, s, 0);
      const uint32_t r = w >> 10 & 31, g = w >> 5 & 31, b = w & 31;
      d[0] = static_cast<uint8_t>(b << 3 | b >> 2), d[1] = static_cast<uint8_t>(g << 3 | g >> 2);
      d[2] = static_cast<uint8_t>(r << 3 | r >> 2), d[3] = 255;
      continue;
    }
    const uint64_t a = l.alpha < 0 ? 65535 : Sample16(l, s, l.alpha);
    uint64_t c[3] = {Sample16(l, s, l.blue), Sample16(l, s, l.green), Sample16(l, s, l.red)};
    for (int i = 0; i < 3; ++i) {
      if (l.premultiplied && a != 65535) c[i] = a ? std::min<uint64_t>(65535, c[i] * 65535 / a) : 0;
      d[i] = Narrow16(c[i]);
    }
    d[3] = Narrow16(a);
  }
}

// Rows between two cancellation polls: enough to share among the cores.
constexpr int kRowsPerPoll = 256;

int ConvertInto(LProgressHandler* progress, LImageBuffer& out, const LPlatformImage& image,
                const Layout& layout) {
  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  const int width = image.width, height = image.height;
  if (IsFormat0(layout)) {
    if (progress->IsCancelled()) return 1;
    CopyRows(pixels, static_cast<int64_t>(stride), image.data,
             static_cast<int64_t>(image.bytesPerRow), uint64_t{4} * width, height);
    return 0;
  }
  const bool wide = layout.sampleBytes == 2;
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t{4} * width);
  for (int first = 0; first < height; first += kRowsPerPoll) {
    if (progress->IsCancelled()) return 1;
    const int end = std::min(height, first + kRowsPerPoll);
    LParallelBands::Run(end - first, minRows, 1, [&](int bandFirst, int bandEnd) {
      for (int y = first + bandFirst; y < first + bandEnd; ++y) {
        const uint8_t* s = image.data + y * image.bytesPerRow;
        uint8_t* d = pixels + y * stride;
        wide ? ConvertRow16(layout, s, d, width) : ConvertRow8(layout, s, d, width);
      }
    });
  }
  return 0;
}

bool Overlaps(const LImageBuffer& out, const uint8_t* data, uint64_t size) {
  if (!out.HasPixelMemory()) return false;
  const uint8_t* start = out.GetStore()->data;
  return data < start + out.GetDataSize() && start < data + size;
}

}  // namespace

LPlatformImage LPlatformImage::FromCairoData(const uint8_t* data, int cairoFormat, int width,
                                             int height, int stride) {
  LPlatformImage image;
  image.width = width;
  image.height = height;
  image.bytesPerRow = stride > 0 ? static_cast<uint64_t>(stride) : 0;
  // Cairo keeps native-endian 32-bit words; this system runs little-endian only.
  switch (cairoFormat) {
    case 0:  // ARGB32, premultiplied
      image.bitmapInfo = ByteOrder32Little | AlphaPremultipliedFirst;
      break;
    case 1:  // RGB24: the top byte is unused
      image.bitmapInfo = ByteOrder32Little | AlphaNoneSkipFirst;
      break;
    case 2:  // A8
      image.colourModel = ColourAlphaOnly;
      image.bitsPerPixel = 8;
      image.bitmapInfo = AlphaNone;
      break;
    default:
      return image;
  }
  image.data = data;
  return image;
}

int ConvertCGImageToBufferWithProgress(LProgressHandler* progress, LImageBuffer* out,
                                       const LPlatformImage& image) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (progress->IsCancelled()) return 1;
  Layout layout;
  if (!out || !image.data || image.width <= 0 || image.height <= 0 || !Describe(image, layout)) {
    return 2;
  }
  const uint64_t rowBytes = uint64_t(image.width) * layout.bytesPerPixel;
  const uint64_t rows = static_cast<uint64_t>(image.height);
  if (image.bytesPerRow < rowBytes || image.bytesPerRow > (UINT64_MAX - rowBytes) / rows) return 2;
  const uint64_t size = image.bytesPerRow * (rows - 1) + rowBytes;

  const bool reusable =
      out->IsValid() && out->HasPixelMemory() && out->GetPixelFormat() == PixelFormatBGRA32 &&
      out->GetWidth() == image.width && out->GetHeight() == image.height && out->StridesHoldRows();
  if (!Overlaps(*out, image.data, size)) {
    if (!reusable && !out->Create(image.width, image.height, PixelFormatBGRA32)) return 2;
    return ConvertInto(progress, *out, image, layout);
  }
  // The image lies in out's own pixels: convert through a second buffer.
  LImageBuffer fresh;
  if (!fresh.Create(image.width, image.height, PixelFormatBGRA32)) return 2;
  const int result = ConvertInto(progress, fresh, image, layout);
  return result == 0 && !out->MoveFrom(fresh) ? 2 : result;
}

bool ConvertCGImageToBuffer(LImageBuffer* out, const LPlatformImage& image) {
  LDefaultProgressHandler nobody;
  return ConvertCGImageToBufferWithProgress(&nobody, out, image) == 0;
}
