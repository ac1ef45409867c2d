// Alpha flattening onto a background colour, and source-over blending of rectangles.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "base/threads/LParallelBands.h"
#include "image/geometry/CopyImageRect.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"

namespace {

constexpr uint32_t kOnlyOpaque = 0xFFFFFFFF;

// Runs rows [0, rows) in bands over all cores, or in order on this thread.
template <class F>
void ForEachRow(int rows, uint64_t rowBytes, bool parallel, const F& row) {
  auto band = [&](int first, int end) {
    for (int y = first; y < end; ++y) row(y);
  };
  if (!parallel) {
    band(0, rows);
    return;
  }
  LParallelBands::Run(rows, LParallelBands::MinRowsForBytes(rowBytes), 1, band);
}

// bg + (S - bg) x A / 255, rounded by the x 257 / 65536 rule; the shift floors negatives.
inline uint32_t Composite(int s, int bg, int a) { return bg + (((s - bg) * a * 257 + 255) >> 16); }

// Pixel access of the cursors, with format 0 inlined: it is what most images are.
struct ReadAny {
  LImagePixelReader::UnpackFunction unpack;
  uint32_t operator()(const uint8_t* p) const { return unpack(p); }
};
struct ReadBGRA32 {
  uint32_t operator()(const uint8_t* p) const {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }
};
struct WriteAny {
  LImagePixelWriter::PackFunction pack;
  void operator()(uint8_t* p, uint32_t c) const { pack(p, c); }
};
struct WriteBGRA32 {
  void operator()(uint8_t* p, uint32_t c) const { memcpy(p, &c, 4); }
};

// Composites every pixel of the source over the background into format-0 rows.
template <class Read>
void FlattenRows(const LImagePixelReader& reader, Read read, uint8_t* pixels, uint64_t stride,
                 int w, int h, uint32_t background) {
  const int bgR = background >> 16 & 0xFF, bgG = background >> 8 & 0xFF, bgB = background & 0xFF;
  ForEachRow(h, uint64_t{4} * w, true, [&](int y) {
    const uint8_t* s = reader.start + y * reader.yStep;
    uint8_t* d = pixels + y * stride;
    for (int x = 0; x < w; ++x, s += reader.xStep, d += 4) {
      const uint32_t c = read(s);
      const int a = c >> 24;
      d[0] = static_cast<uint8_t>(Composite(c & 0xFF, bgB, a));
      d[1] = static_cast<uint8_t>(Composite(c >> 8 & 0xFF, bgG, a));
      d[2] = static_cast<uint8_t>(Composite(c >> 16 & 0xFF, bgR, a));
      d[3] = 255;
    }
  });
}

// Source over destination: alpha adds up to 255, colours mix by the source's alpha.
template <class ReadSource, class ReadDestination, class Write>
void BlendRows(const LImagePixelReader& reader, const LImagePixelWriter& writer, ReadSource readS,
               ReadDestination readD, Write write, bool parallel) {
  const int width = reader.lineLength;
  ForEachRow(static_cast<int>(reader.count / width), uint64_t{4} * width, parallel, [&](int y) {
    const uint8_t* s = reader.start + y * reader.yStep;
    uint8_t* d = writer.start + y * writer.yStep;
    for (int x = 0; x < width; ++x, s += reader.xStep, d += writer.xStep) {
      const uint32_t sc = readS(s);
      const uint32_t dc = readD(d);
      const uint32_t sa = sc >> 24, da = dc >> 24;
      uint32_t out = std::min<uint32_t>(255, sa + da) << 24;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t sv = sc >> shift & 0xFF, dv = dc >> shift & 0xFF;
        out |= ((sv * sa + dv * (255 - sa)) / 255) << shift;
      }
      write(d, out);
    }
  });
}

void SetAlphaOpaque(LImageBuffer& image) {
  uint8_t* pixels = image.GetWritablePixels();
  const uint64_t stride = image.GetStride();
  const int width = image.GetWidth();
  ForEachRow(image.GetHeight(), uint64_t{4} * width, true, [&](int y) {
    uint8_t* p = pixels + y * stride + 3;
    for (int x = 0; x < width; ++x, p += 4) *p = 255;
  });
}

}  // namespace

bool LImageBuffer::IsOpaque() const {
  if (!PixelFormatHasAlpha(pixelFormat) || !HasPixelMemory()) return true;
  const uint8_t* pixels = GetPixels();
  const uint64_t stride = GetStride();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + uint64_t(y) * stride;
    if (pixelFormat == PixelFormatARGB1555) {
      uint16_t all = 0x8000;
      for (int x = 0; x < width; ++x) {
        uint16_t v;
        memcpy(&v, row + 2 * x, 2);
        all &= v;
      }
      if (!(all & 0x8000)) return false;
    } else {
      // An AND over the row eight pixels at a time, one branch per row.
      __m128i all = _mm_set1_epi8(-1);
      int x = 0;
      for (; x + 8 <= width; x += 8) {
        all = _mm_and_si128(
            all,
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x + 16))));
      }
      uint8_t last = 255;
      for (; x < width; ++x) last &= row[4 * x + 3];
      const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) != 0xFFFF ||
          last != 255)
        return false;
    }
  }
  return true;
}

bool LImageBuffer::FlattenAlphaInto(LImageBuffer& out, uint32_t background) const {
  if (&out == this) {
    LImageBuffer flat;
    return FlattenAlphaInto(flat, background) && out.MoveFrom(flat);
  }
  if (!out.Create(width, height, PixelFormatBGRA32) || !out.HasPixelMemory()) return false;
  out.SetResolutionX(resolutionX);
  out.SetResolutionY(resolutionY);
  out.pixelAspectRatio = pixelAspectRatio;
  out.SetAttachments(attachments);

  // Luma/chroma formats carry no alpha and have no cursor rule: their flat image is their
  // conversion.
  const bool noAlpha = pixelFormat >= PixelFormatYUYV422 && pixelFormat <= PixelFormatIndex4;
  if (background == kOnlyOpaque || noAlpha) {
    // A failed conversion leaves out with stale memory: never report that as success.
    if (!out.ConvertFrom(*this)) {
      out.Clear();
      return false;
    }
    SetAlphaOpaque(out);
    return true;
  }

  const LImagePixelReader reader(*this, 0);
  if (!reader.HasMore()) {
    out.Clear();
    return false;
  }
  uint8_t* pixels = out.GetWritablePixels();
  if (pixelFormat == PixelFormatBGRA32) {
    FlattenRows(reader, ReadBGRA32{}, pixels, out.GetStride(), width, height, background);
  } else {
    FlattenRows(reader, ReadAny{reader.unpack}, pixels, out.GetStride(), width, height, background);
  }
  return true;
}

void LImageBuffer::AlphaBlendRectInto(LImageBuffer& dst, int dstX, int dstY, int srcX, int srcY,
                                      int w, int h) const {
  const LImageRectRegion region = ClipImageRect(*this, dst, dstX, dstY, srcX, srcY, w, h);
  if (region.kind != LImageRectRegion::Inside) return;
  const LImagePixelReader reader(*this, region.srcX, region.srcY, region.width, region.height, 0);
  const LImagePixelWriter writer(dst, region.dstX, region.dstY, region.width, region.height, 0);
  if (!reader.HasMore() || !writer.HasMore()) return;

  // Blending an image into itself reads what earlier rows wrote: keep the rows in order.
  const bool parallel = GetPixels() != dst.GetPixels();
  if (pixelFormat == PixelFormatBGRA32 && dst.GetPixelFormat() == PixelFormatBGRA32) {
    BlendRows(reader, writer, ReadBGRA32{}, ReadBGRA32{}, WriteBGRA32{}, parallel);
  } else {
    BlendRows(reader, writer, ReadAny{reader.unpack}, ReadAny{writer.unpack}, WriteAny{writer.pack},
              parallel);
  }
}
