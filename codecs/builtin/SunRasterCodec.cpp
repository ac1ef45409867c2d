#include "codecs/builtin/SunRasterCodec.h"

#include <climits>
#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

namespace {

enum : uint32_t { kTypeOld = 0, kTypeStandard = 1, kTypeByteEncoded = 2, kTypeRgb = 3 };
enum : uint32_t { kMapNone = 0, kMapEqualRgb = 1 };

constexpr uint64_t kHeaderSize = 32;
constexpr uint8_t kRunMarker = 0x80;

// width x depth bits in whole bytes, then rounded up to an even count.
uint64_t RowLength(uint64_t width, uint32_t depth) {
  return ((width * depth + 7) / 8 + 1) & ~uint64_t{1};
}

// The run-length coding over the bytes of all rows as one stream; a run may go on into the next
// row, so what is left of it is kept between calls.
class SunRasterRunDecoder {
 public:
  explicit SunRasterRunDecoder(CodecByteSource& source) : in(source) {}

  // Fills count bytes; false when the data ends first.
  bool Fill(uint8_t* out, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
      if (run.left) {
        done += run.Drain(out + done, count - done);
        continue;
      }
      uint64_t available;
      const uint8_t* bytes = in.Window(&available);
      if (!available) return false;
      // Plain bytes in place, up to the next marker.
      const uint64_t limit = available < count - done ? available : count - done;
      const void* marker = memchr(bytes, kRunMarker, limit);
      const uint64_t k =
          marker ? static_cast<uint64_t>(static_cast<const uint8_t*>(marker) - bytes) : limit;
      if (k) {
        memcpy(out + done, bytes, k);
        in.Consume(k);
        done += k;
        continue;
      }
      in.Consume(1);
      const int c = in.Next();
      if (c < 0) return false;
      if (c == 0) {
        out[done++] = kRunMarker;
        continue;
      }
      const int v = in.Next();
      if (v < 0) return false;
      run.value = static_cast<uint8_t>(v);
      run.left = static_cast<uint64_t>(c) + 1;
    }
    return true;
  }

 private:
  CodecByteSource& in;
  CodecPendingRun run;
};

// The colour map as 256 entries of blue, green, red; entries the map lacks stay black, so that
// an index beyond the map reads nothing outside it.
struct SunRasterPalette {
  uint8_t bgr[256][3] = {};
};

// Three planes of mapLength / 3 bytes (red, green, blue); only the first 256 entries can be
// indexed, the rest is passed over.
bool ReadPalette(CodecByteSource& in, uint32_t mapLength, SunRasterPalette* palette) {
  const uint64_t entries = mapLength / 3;
  const uint64_t kept = entries < 256 ? entries : 256;
  uint8_t plane[256];
  for (int channel = 2; channel >= 0; --channel) {
    if (!in.Read(plane, kept) || !in.Skip(entries - kept)) return false;
    for (uint64_t i = 0; i < kept; ++i) palette->bgr[i][channel] = plane[i];
  }
  return in.Skip(mapLength - 3 * entries);
}

struct SunRasterLayout {
  uint32_t width;
  uint32_t depth;
  bool mapped;  // indices into the colour map
  bool rgb;     // colour bytes in red, green, blue order
};

bool ConvertRow(const SunRasterLayout& layout, const SunRasterPalette& palette, const uint8_t* src,
                uint8_t* dst) {
  const uint32_t width = layout.width;
  switch (layout.depth) {
    case 1:
      for (uint32_t x = 0; x < width; ++x, dst += 3) {
        const int bit = (src[x >> 3] >> (7 - (x & 7))) & 1;
        if (layout.mapped) {
          memcpy(dst, palette.bgr[bit], 3);
        } else {
          dst[0] = dst[1] = dst[2] = bit ? 0 : 255;
        }
      }
      return true;
    case 8:
      for (uint32_t x = 0; x < width; ++x, dst += 3) {
        if (layout.mapped) {
          memcpy(dst, palette.bgr[src[x]], 3);
        } else {
          dst[0] = dst[1] = dst[2] = src[x];
        }
      }
      return true;
    case 24:
      if (!layout.rgb) {
        memcpy(dst, src, 3 * uint64_t{width});
        return true;
      }
      for (uint32_t x = 0; x < width; ++x, dst += 3, src += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
      return true;
    default:
      // 32 bits: the first byte is alpha (or a pad), then the colour in the order of the type.
      for (uint32_t x = 0; x < width; ++x, dst += 4, src += 4) {
        dst[0] = layout.rgb ? src[3] : src[1];
        dst[1] = src[2];
        dst[2] = layout.rgb ? src[1] : src[3];
        dst[3] = src[0];
      }
      return true;
  }
}

// Files that keep the first byte of 32-bit pixels as a pad leave it 0: shown as stored, every
// pixel would vanish.
void OpaqueWhenAlphaAllZero(LImageBuffer& out) {
  const int width = out.GetWidth(), height = out.GetHeight();
  const uint64_t stride = out.GetStride();
  uint8_t* pixels = out.GetWritablePixels();
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = pixels + static_cast<uint64_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      if (p[4 * x + 3]) return;
    }
  }
  LParallelBands::Run(height, LParallelBands::MinRowsForBytes(stride), 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      uint8_t* p = pixels + static_cast<uint64_t>(y) * stride;
      for (int x = 0; x < width; ++x) p[4 * x + 3] = 255;
    }
  });
}

bool MapTypeFitsDepth(const SunRasterHeader& h) {
  switch (h.depth) {
    case 1:
    case 8:
      return h.mapType == kMapNone || h.mapType == kMapEqualRgb;
    case 24:
    case 32:
      return h.mapType == kMapNone;
    default:
      // Other depths have no pixel layout to decode.
      return false;
  }
}

int DecodeSunRaster(CodecByteSource& in, LProgressHandler* progress, LImageDecodeRequest* request) {
  SunRasterHeader header;
  if (ReadSunRasterHeader(in, &header) != 0) return 2;
  if (header.magic != kSunRasterMagic || header.type > kTypeRgb || !MapTypeFitsDepth(header)) {
    return 2;
  }
  if (!in.Holds(header.mapLength)) return 2;
  SunRasterPalette palette;
  if (header.mapType == kMapEqualRgb) {
    if (!ReadPalette(in, header.mapLength, &palette)) return 2;
  } else if (!in.Skip(header.mapLength)) {
    return 2;
  }

  if (header.width == 0 || header.height == 0 || header.width > INT32_MAX ||
      header.height > INT32_MAX) {
    return 2;
  }
  const uint64_t rowLength = RowLength(header.width, header.depth);
  const uint64_t dataBytes = CheckedByteCount(rowLength, header.height);
  // A run of three bytes gives at most 256: the least data the rows can come from.
  const bool encoded = header.type == kTypeByteEncoded;
  if (dataBytes == UINT64_MAX || !in.Holds(encoded ? dataBytes / 256 * 3 : dataBytes)) return 2;

  LImageBuffer& out = *request->out;
  const int width = static_cast<int>(header.width), height = static_cast<int>(header.height);
  if (!out.Create(width, height, header.depth == 32 ? PixelFormatBGRA32 : PixelFormatBGR24)) {
    return 2;
  }
  out.SetResolutionX(0);
  out.SetResolutionY(0);
  out.SetPixelAspectRatio({1, 1});
  progress->SetProgress(0);

  const SunRasterLayout layout = {header.width, header.depth, header.mapType == kMapEqualRgb,
                                  header.type == kTypeRgb};
  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  SunRasterRunDecoder runs(in);
  const int result = CodecDecodeRows(
      progress, out, rowLength,
      [&](uint64_t bytes, uint8_t* scratch) -> const uint8_t* {
        if (!encoded) return in.Take(bytes, scratch);
        return runs.Fill(scratch, bytes) ? scratch : nullptr;
      },
      [&](const uint8_t* src, int y) {
        return ConvertRow(layout, palette, src, pixels + static_cast<uint64_t>(y) * stride);
      });
  if (result != 0) return result;
  if (header.depth == 32) OpaqueWhenAlphaAllZero(out);
  request->sourceBitsPerPixel = 24;
  return 0;
}

int EncodeSunRaster(LProgressHandler*, const LImageBuffer& image, CodecByteSink& output) {
  const int width = image.GetWidth(), height = image.GetHeight();
  const uint64_t rowLength = RowLength(static_cast<uint64_t>(width), 24);
  const uint64_t dataBytes = CheckedByteCount(rowLength, static_cast<uint64_t>(height));
  SunRasterHeader header;
  header.magic = kSunRasterMagic;
  header.width = static_cast<uint32_t>(width);
  header.height = static_cast<uint32_t>(height);
  header.depth = 24;
  // Readers check the rows against this length; 0 makes them refuse the file.
  header.length = dataBytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(dataBytes);
  header.type = kTypeStandard;
  if (WriteSunRasterHeader(output, header) != 0) return 2;
  output.Expect(dataBytes);

  const int rowStep = CodecRowStep(height, rowLength);
  LArray<uint8_t> block;
  if (!block.Allocate(CheckedByteCount(static_cast<uint64_t>(rowStep), rowLength))) return 2;
  const int step = GetPixelFormatStep(image.GetPixelFormat());
  const uint8_t* pixels = image.GetPixels();
  const uint64_t stride = image.GetStride();
  for (int y = 0; y < height; y += rowStep) {
    const int count = rowStep < height - y ? rowStep : height - y;
    for (int r = 0; r < count; ++r) {
      uint8_t* dst = block.Get() + static_cast<uint64_t>(r) * rowLength;
      const uint8_t* src = pixels + static_cast<uint64_t>(y + r) * stride;
      if (step == 3) {
        memcpy(dst, src, 3 * static_cast<uint64_t>(width));
      } else {
        for (int x = 0; x < width; ++x, src += step) memcpy(dst + 3 * x, src, 3);
      }
      if (width & 1) dst[rowLength - 1] = 0;
    }
    if (!output.Write(block.Get(), static_cast<uint64_t>(count) * rowLength)) return 2;
  }
  return 0;
}

}  // namespace

int ReadSunRasterHeader(CodecByteSource& input, SunRasterHeader* header) {
  uint8_t bytes[kHeaderSize];
  if (!input.Read(bytes, kHeaderSize)) return 2;
  uint32_t* fields[] = {&header->magic,  &header->width, &header->height,  &header->depth,
                        &header->length, &header->type,  &header->mapType, &header->mapLength};
  for (int i = 0; i < 8; ++i) *fields[i] = LoadBE32(bytes + 4 * i);
  return 0;
}

int WriteSunRasterHeader(CodecByteSink& output, const SunRasterHeader& header) {
  const uint32_t fields[] = {header.magic,  header.width, header.height,  header.depth,
                             header.length, header.type,  header.mapType, header.mapLength};
  uint8_t bytes[kHeaderSize];
  for (int i = 0; i < 8; ++i) StoreBE32(bytes + 4 * i, fields[i]);
  return output.Write(bytes, kHeaderSize) ? 0 : 2;
}

int DecodeSunRasterImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  return RunCodecDecoder(progress, request, "RAS", DecodeSunRaster);
}

int EncodeSunRasterImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  return RunCodecEncoder(progress, request, "RAS", false, EncodeSunRaster);
}

bool RegisterSunRasterCodec() {
  return RegisterCodecOnBothSides(kImageCodecRAS, DecodeSunRasterImage, EncodeSunRasterImage);
}
