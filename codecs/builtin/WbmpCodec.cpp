#include "codecs/builtin/WbmpCodec.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "base/strings/LTextUtils.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

namespace {

// Four 7-bit groups is all the writer can express.
constexpr uint32_t kLargestWritableSize = (1u << 28) - 1;

uint64_t RowBytes(uint64_t width) { return (width + 7) / 8; }

int DecodeWbmp(CodecByteSource& in, LProgressHandler* progress, LImageDecodeRequest* request) {
  uint32_t type = 0, width = 0, height = 0;
  if (ReadWbmpInteger(in, &type) != 0 || type != 0) return 2;
  if (in.Next() != 0) return 2;
  if (ReadWbmpInteger(in, &width) != 0 || ReadWbmpInteger(in, &height) != 0) return 2;
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return 2;
  const uint64_t rowBytes = RowBytes(width);
  // A header alone must not make a large image allocate.
  if (!in.Holds(CheckedByteCount(rowBytes, height))) return 2;

  progress->SetProgress(0);
  if (progress->IsCancelled()) return 1;
  LImageBuffer& out = *request->out;
  if (!out.Create(static_cast<int>(width), static_cast<int>(height), PixelFormatBGR24)) return 2;
  out.SetResolutionX(0);
  out.SetResolutionY(0);
  out.SetPixelAspectRatio({1, 1});

  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  const int result = CodecDecodeRows(
      progress, out, rowBytes,
      [&](uint64_t bytes, uint8_t* scratch) { return in.Take(bytes, scratch); },
      [&](const uint8_t* src, int y) {
        uint8_t* dst = pixels + static_cast<uint64_t>(y) * stride;
        for (uint32_t x = 0; x < width; ++x, dst += 3) {
          const uint8_t value = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFF : 0x00;
          dst[0] = dst[1] = dst[2] = value;
        }
        return true;
      });
  if (result == 0) request->sourceBitsPerPixel = 2;
  return result;
}

// A small generator per row stands in for the process-wide one, so that rows can be decided on
// all cores without taking its lock for every pixel; each encode starts from a fresh seed.
class RowRandom {
 public:
  // Each row starts its sequence at a hashed place, far from every other row's.
  RowRandom(uint64_t seed, uint64_t row) : state(Mix(seed ^ Mix(row + 1))) {}
  uint64_t Next() { return Mix(state += 0x9E3779B97F4A7C15ull); }

 private:
  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  uint64_t state;
};

// Whether a pixel at running position pos comes out white. r is drawn for every pixel; the bit
// only for middle tones.
bool IsWhite(double luminance, uint64_t pos, RowRandom& random) {
  const uint64_t drawn = random.Next();
  const uint32_t r = static_cast<uint32_t>(drawn & 0x7FFFFFFF);
  if (luminance <= 0.1) return false;
  if (luminance >= 0.9) return true;
  double p, q;
  if (luminance < 0.5) {
    p = 1;
    q = (1 - luminance) / luminance;
  } else {
    p = luminance / (1 - luminance);
    q = 1;
  }
  if ((drawn >> 40) & 1) {
    // The remainder after the integer quotient: where pos falls within its period of p + q.
    const double period = p + q;
    const double at = static_cast<double>(pos);
    return at - std::trunc(at / period) * period < p;
  }
  return luminance > ((r % 1000) / 999.0 - 0.5) * 0.5 + 0.5;
}

// The three terms of the luminance 0.3 x red / 255 + 0.59 x green / 255 + 0.11 x blue / 255,
// each as that expression gives it, for every byte value.
struct LuminanceTerms {
  LuminanceTerms() {
    for (int v = 0; v < 256; ++v) {
      red[v] = 0.3 * v / 255;
      green[v] = 0.59 * v / 255;
      blue[v] = 0.11 * v / 255;
    }
  }
  double red[256], green[256], blue[256];
};

void EncodeRow(uint8_t* dst, const uint8_t* src, int width, int step, uint64_t firstPos,
               RowRandom& random) {
  static const LuminanceTerms terms;
  memset(dst, 0, RowBytes(static_cast<uint64_t>(width)));
  for (int x = 0; x < width; ++x, src += step) {
    const double luminance = terms.red[src[2]] + terms.green[src[1]] + terms.blue[src[0]];
    if (IsWhite(luminance, firstPos + static_cast<uint64_t>(x), random)) {
      dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
}

int EncodeWbmp(LProgressHandler*, const LImageBuffer& image, CodecByteSink& output) {
  const int width = image.GetWidth(), height = image.GetHeight();
  // Larger sizes would lose their top bits in the header.
  if (static_cast<uint32_t>(width) > kLargestWritableSize ||
      static_cast<uint32_t>(height) > kLargestWritableSize) {
    return 2;
  }
  if (WriteWbmpInteger(output, 0) != 0 || !output.Write("", 1) ||
      WriteWbmpInteger(output, static_cast<uint32_t>(width)) != 0 ||
      WriteWbmpInteger(output, static_cast<uint32_t>(height)) != 0) {
    return 2;
  }

  const uint64_t rowBytes = RowBytes(static_cast<uint64_t>(width));
  output.Expect(CheckedByteCount(rowBytes, static_cast<uint64_t>(height)));
  const int rowStep = CodecRowStep(height, rowBytes);
  LArray<uint8_t> block;
  if (!block.Allocate(CheckedByteCount(static_cast<uint64_t>(rowStep), rowBytes))) return 2;
  const uint64_t seed =
      static_cast<uint64_t>(RandomInt()) << 32 ^ static_cast<uint64_t>(RandomInt());
  const int step = GetPixelFormatStep(image.GetPixelFormat());
  const uint8_t* pixels = image.GetPixels();
  const uint64_t stride = image.GetStride();
  const int minRows = LParallelBands::MinRowsForBytes(static_cast<uint64_t>(width) * 32);
  for (int y = 0; y < height; y += rowStep) {
    const int count = rowStep < height - y ? rowStep : height - y;
    LParallelBands::Run(count, minRows, 1, [&](int first, int end) {
      for (int r = first; r < end; ++r) {
        const uint64_t row = static_cast<uint64_t>(y + r);
        RowRandom random(seed, row);
        EncodeRow(block.Get() + static_cast<uint64_t>(r) * rowBytes, pixels + row * stride, width,
                  step, row * static_cast<uint64_t>(width), random);
      }
    });
    if (!output.Write(block.Get(), static_cast<uint64_t>(count) * rowBytes)) return 2;
  }
  return 0;
}

}  // namespace

int ReadWbmpInteger(CodecByteSource& source, uint32_t* value) {
  uint32_t result = 0;
  for (;;) {
    const int byte = source.Next();
    if (byte < 0) return 2;
    // Leading empty groups are allowed; bits beyond 32 are not.
    if (result >> 25) return 2;
    result = result << 7 | (static_cast<uint32_t>(byte) & 0x7F);
    if (!(byte & 0x80)) break;
  }
  *value = result;
  return 0;
}

int WriteWbmpInteger(CodecByteSink& output, uint32_t value) {
  uint8_t bytes[4];
  int count = 0;
  for (int shift = 21; shift > 0; shift -= 7) {
    const uint8_t group = (value >> shift) & 0x7F;
    if (group || count) bytes[count++] = static_cast<uint8_t>(group | 0x80);
  }
  bytes[count++] = value & 0x7F;
  return output.Write(bytes, static_cast<uint64_t>(count)) ? 0 : 2;
}

int DecodeWbmpImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  return RunCodecDecoder(progress, request, "WBMP", DecodeWbmp);
}

int EncodeWbmpImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  return RunCodecEncoder(progress, request, "WBMP", false, EncodeWbmp);
}

bool RegisterWbmpCodec() {
  return RegisterCodecOnBothSides(kImageCodecWBMP, DecodeWbmpImage, EncodeWbmpImage);
}
