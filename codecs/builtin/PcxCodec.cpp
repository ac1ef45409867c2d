#include "codecs/builtin/PcxCodec.h"

#include <cfloat>
#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint64_t kHeaderSize = 128;
constexpr uint8_t kPaletteMarker = 12;
constexpr uint64_t kPaletteBytes = 768;
constexpr uint32_t kLongestRun = 63;
// Sizes the 16-bit header fields can carry: xMax = width - 1, bytesPerLine = width rounded up to
// even, yMax = height - 1.
constexpr int kLargestWidth = 65534;
constexpr int kLargestHeight = 65536;

// The decoded byte stream: a count byte (0xC0 and above, when coded) repeats the next byte by its
// low six bits, and runs go on across plane lines and rows, so what is left of one is kept.
class PcxByteStream {
 public:
  PcxByteStream(CodecByteSource& source, bool coded) : in(source), encoded(coded) {}

  // Fills count bytes; false when the data ends first, whether at a count byte or a single one.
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
      if (!encoded) {
        const uint64_t n = available < count - done ? available : count - done;
        memcpy(out + done, bytes, n);
        in.Consume(n);
        done += n;
        continue;
      }
      // Decoded in place while both bytes of a count pair are at hand.
      const uint8_t* p = bytes;
      const uint8_t* const end = bytes + available;
      while (done < count && p < end) {
        const uint8_t b = *p;
        if (b < 0xC0) {
          out[done++] = b;
          ++p;
          continue;
        }
        if (end - p < 2) break;
        const uint64_t n = b & kLongestRun;
        const uint8_t v = p[1];
        p += 2;
        const uint64_t take = n < count - done ? n : count - done;
        memset(out + done, v, take);
        done += take;
        if (take < n) {
          run.left = n - take;
          run.value = v;
        }
      }
      in.Consume(static_cast<uint64_t>(p - bytes));
      if (done < count && p < end) {
        // A count byte whose value lies beyond what was read ahead (reading on moves the window).
        const uint8_t countByte = *p;
        in.Consume(1);
        const int v = in.Next();
        if (v < 0) return false;
        run.value = static_cast<uint8_t>(v);
        run.left = countByte & kLongestRun;
      }
    }
    return true;
  }

  // Whether the last run ended with the image.
  bool RunUsedUp() const { return run.left == 0; }

 private:
  CodecByteSource& in;
  bool encoded;
  CodecPendingRun run;
};

uint32_t Gcd(uint32_t a, uint32_t b) {
  while (b) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

void SetResolution(LImageBuffer& out, const PcxHeader& h) {
  out.SetResolutionX(static_cast<uint32_t>(h.horizontalDpi / 0.0254));
  out.SetResolutionY(static_cast<uint32_t>(h.verticalDpi / 0.0254));
  LRational aspect{1, 1};
  if (h.horizontalDpi && h.verticalDpi) {
    const uint32_t g = Gcd(h.verticalDpi, h.horizontalDpi);
    aspect = {static_cast<int32_t>(h.verticalDpi / g), static_cast<int32_t>(h.horizontalDpi / g)};
  }
  out.SetPixelAspectRatio(aspect);
}

bool IsReadable(const PcxHeader& h) {
  if (h.version == 1 || h.version > 5) return false;
  if (h.xMax < h.xMin || h.yMax < h.yMin) return false;
  const uint32_t width = uint32_t{h.xMax} - h.xMin + 1;
  if (h.bitsPerPixel == 1) {
    return (h.planes == 1 || h.planes == 2 || h.planes == 4) && h.bytesPerLine >= (width + 7) / 8;
  }
  if (h.bitsPerPixel == 8) return (h.planes == 1 || h.planes == 3) && h.bytesPerLine >= width;
  return false;
}

void ConvertRow(const PcxHeader& h, int width, const uint8_t* src, uint8_t* dst) {
  if (h.bitsPerPixel == 1 && h.planes > 1) {
    // Plane p gives bit p of the index into the header's colours.
    for (int x = 0; x < width; ++x, dst += 3) {
      const uint8_t* bits = src + (x >> 3);
      const int shift = 7 - (x & 7);
      uint32_t index = 0;
      for (uint32_t p = 0; p < h.planes; ++p, bits += h.bytesPerLine)
        index |= ((*bits >> shift) & 1u) << p;
      const uint8_t* entry = h.headerPalette + 3 * index;
      dst[0] = entry[2];
      dst[1] = entry[1];
      dst[2] = entry[0];
    }
  } else if (h.bitsPerPixel == 1) {
    for (int x = 0; x < width; ++x, dst += 3) {
      dst[0] = dst[1] = dst[2] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
  } else if (h.planes == 3) {
    const uint8_t* red = src;
    const uint8_t* green = src + h.bytesPerLine;
    const uint8_t* blue = green + h.bytesPerLine;
    for (int x = 0; x < width; ++x, dst += 3) {
      dst[0] = blue[x];
      dst[1] = green[x];
      dst[2] = red[x];
    }
  } else {
    // The index waits in the red byte for the palette that follows the pixels.
    for (int x = 0; x < width; ++x, dst += 3) dst[2] = src[x];
  }
}

// The marker and up to 768 bytes of red, green, blue; entries missing at the end stay black.
int ApplyPalette(CodecByteSource& in, LImageBuffer& out) {
  if (in.Next() != kPaletteMarker) return 2;
  uint8_t palette[kPaletteBytes] = {};
  for (uint64_t i = 0; i < kPaletteBytes; ++i) {
    const int b = in.Next();
    if (b < 0) break;
    palette[i] = static_cast<uint8_t>(b);
  }
  const int width = out.GetWidth();
  const uint64_t stride = out.GetStride();
  uint8_t* pixels = out.GetWritablePixels();
  LParallelBands::Run(out.GetHeight(), LParallelBands::MinRowsForBytes(stride), 1,
                      [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                          uint8_t* p = pixels + static_cast<uint64_t>(y) * stride;
                          for (int x = 0; x < width; ++x, p += 3) {
                            const uint8_t* entry = palette + 3 * p[2];
                            p[0] = entry[2];
                            p[1] = entry[1];
                            p[2] = entry[0];
                          }
                        }
                      });
  return 0;
}

int DecodePcx(CodecByteSource& in, LProgressHandler* progress, LImageDecodeRequest* request) {
  PcxHeader header;
  if (ReadPcxHeader(in, &header) != 0 || !IsReadable(header)) return 2;
  const int width = header.xMax - header.xMin + 1;
  const int height = header.yMax - header.yMin + 1;
  const uint64_t rowBytes = uint64_t{header.bytesPerLine} * header.planes;
  const uint64_t dataBytes = rowBytes * static_cast<uint64_t>(height);
  const bool encoded = header.encoding != 0;
  // Two coded bytes give at most 63: the least data the rows can come from.
  if (!in.Holds(encoded ? dataBytes / kLongestRun * 2 : dataBytes)) return 2;

  LImageBuffer& out = *request->out;
  if (!out.Create(width, height, PixelFormatBGR24)) return 2;
  SetResolution(out, header);
  progress->SetProgress(0);
  if (progress->IsCancelled()) return 1;

  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  PcxByteStream stream(in, encoded);
  const int result = CodecDecodeRows(
      progress, out, rowBytes,
      [&](uint64_t bytes, uint8_t* scratch) {
        return stream.Fill(scratch, bytes) ? scratch : nullptr;
      },
      [&](const uint8_t* src, int y) {
        ConvertRow(header, width, src, pixels + static_cast<uint64_t>(y) * stride);
        return true;
      });
  if (result != 0) return result;
  // A run reaching beyond the last row means the data does not describe this image.
  if (!stream.RunUsedUp()) return 2;
  if (header.bitsPerPixel == 8 && header.planes == 1 && ApplyPalette(in, out) != 0) return 2;
  request->sourceBitsPerPixel = header.bitsPerPixel * header.planes;
  return 0;
}

// Codes one plane line: runs of equal bytes up to 63 long become a count byte and the value,
// except a single byte below 0xC0, which stands for itself; a line of odd length gets a 0 pad.
class PcxRunEncoder {
 public:
  explicit PcxRunEncoder(uint8_t* buffer) : start(buffer), out(buffer) {}

  void AddByte(uint8_t b) {
    ++added;
    if (count && b == value) {
      if (++count == kLongestRun) Flush();
      return;
    }
    Flush();
    value = b;
    count = 1;
  }
  void Flush() {
    if (!count) return;
    if (count == 1 && value < 0xC0) {
      *out++ = value;
    } else {
      *out++ = static_cast<uint8_t>(0xC0 | count);
      *out++ = value;
    }
    count = 0;
  }
  // The coded length of the line.
  uint64_t FinishLine() {
    Flush();
    if (added & 1) *out++ = 0;
    return static_cast<uint64_t>(out - start);
  }

 private:
  uint8_t* start;
  uint8_t* out;
  uint64_t added = 0;
  uint8_t value = 0;
  uint32_t count = 0;
};

uint16_t DpiOf(double dpi) {
  if (!(dpi > 0)) return 0;
  return dpi >= 65535 ? 65535 : static_cast<uint16_t>(dpi);
}

PcxHeader HeaderFor(const LImageBuffer& image) {
  PcxHeader h;
  const int width = image.GetWidth();
  h.xMax = static_cast<uint16_t>(width - 1);
  h.yMax = static_cast<uint16_t>(image.GetHeight() - 1);
  h.bytesPerLine = static_cast<uint16_t>(width + width % 2);
  const LRational aspect = image.GetPixelAspectRatio();
  const double vertical = image.GetResolutionY() * 0.0254;
  h.verticalDpi = DpiOf(vertical);
  // A zero denominator counts as the largest ratio, which leaves no horizontal dpi.
  const double ratio =
      aspect.denominator ? static_cast<double>(aspect.numerator) / aspect.denominator : DBL_MAX;
  if (ratio > 0) {
    h.horizontalDpi = DpiOf(vertical / ratio);
  } else {
    h.horizontalDpi = DpiOf(image.GetResolutionX() * 0.0254);
  }
  return h;
}

int EncodePcx(LProgressHandler* progress, const LImageBuffer& image, CodecByteSink& output) {
  const int width = image.GetWidth(), height = image.GetHeight();
  if (width > kLargestWidth || height > kLargestHeight) return 2;
  const PcxHeader header = HeaderFor(image);
  if (WritePcxHeader(output, header) != 0) return 2;

  // A plane line codes into at most two bytes per byte and the pad.
  const uint64_t lineMax = 2 * uint64_t{header.bytesPerLine} + 1;
  const uint64_t rowMax = 3 * lineMax;
  const int rowStep = CodecRowStep(height, rowMax);
  LArray<uint8_t> block;
  LArray<uint64_t> lengths;
  if (!block.Allocate(CheckedByteCount(static_cast<uint64_t>(rowStep), rowMax)) ||
      !lengths.Allocate(static_cast<uint64_t>(rowStep))) {
    return 2;
  }
  const int step = GetPixelFormatStep(image.GetPixelFormat());
  const uint8_t* pixels = image.GetPixels();
  const uint64_t stride = image.GetStride();
  const int minRows = LParallelBands::MinRowsForBytes(rowMax, 64 * 1024);
  for (int y = 0; y < height; y += rowStep) {
    const int count = rowStep < height - y ? rowStep : height - y;
    LParallelBands::Run(count, minRows, 1, [&](int first, int end) {
      for (int r = first; r < end; ++r) {
        const uint8_t* src = pixels + static_cast<uint64_t>(y + r) * stride;
        uint8_t* dst = block.Get() + static_cast<uint64_t>(r) * rowMax;
        uint64_t length = 0;
        // Red, green, blue: bytes 2, 1, 0 of each pixel.
        for (int channel = 2; channel >= 0; --channel) {
          PcxRunEncoder line(dst + length);
          const uint8_t* p = src + channel;
          for (int x = 0; x < width; ++x, p += step) line.AddByte(*p);
          length += line.FinishLine();
        }
        lengths[static_cast<uint64_t>(r)] = length;
      }
    });
    // The rows close up behind one another and go out in one write.
    uint64_t total = 0;
    for (int r = 0; r < count; ++r) {
      const uint64_t length = lengths[static_cast<uint64_t>(r)];
      memmove(block.Get() + total, block.Get() + static_cast<uint64_t>(r) * rowMax, length);
      total += length;
    }
    if (!output.Write(block.Get(), total)) return 2;
    progress->SetProgress(static_cast<double>(y + count) / height);
    if (progress->IsCancelled()) return 1;
  }
  return 0;
}

}  // namespace

int ReadPcxHeader(CodecByteSource& input, PcxHeader* header) {
  uint8_t b[kHeaderSize];
  if (!input.Read(b, kHeaderSize)) return 2;
  header->manufacturer = b[0];
  header->version = b[1];
  header->encoding = b[2];
  header->bitsPerPixel = b[3];
  header->xMin = LoadLE16(b + 4);
  header->yMin = LoadLE16(b + 6);
  header->xMax = LoadLE16(b + 8);
  header->yMax = LoadLE16(b + 10);
  header->horizontalDpi = LoadLE16(b + 12);
  header->verticalDpi = LoadLE16(b + 14);
  header->planes = b[65];
  header->bytesPerLine = LoadLE16(b + 66);
  header->paletteInfo = LoadLE16(b + 68);
  memcpy(header->headerPalette, b + 16, sizeof header->headerPalette);
  return 0;
}

int WritePcxHeader(CodecByteSink& output, const PcxHeader& header) {
  uint8_t b[kHeaderSize] = {};
  b[0] = header.manufacturer;
  b[1] = header.version;
  b[2] = header.encoding;
  b[3] = header.bitsPerPixel;
  StoreLE16(b + 4, header.xMin);
  StoreLE16(b + 6, header.yMin);
  StoreLE16(b + 8, header.xMax);
  StoreLE16(b + 10, header.yMax);
  StoreLE16(b + 12, header.horizontalDpi);
  StoreLE16(b + 14, header.verticalDpi);
  memcpy(b + 16, header.headerPalette, sizeof header.headerPalette);
  b[65] = header.planes;
  StoreLE16(b + 66, header.bytesPerLine);
  StoreLE16(b + 68, header.paletteInfo);
  return output.Write(b, kHeaderSize) ? 0 : 2;
}

int DecodePcxImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  return RunCodecDecoder(progress, request, "PCX", DecodePcx);
}

int EncodePcxImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  return RunCodecEncoder(progress, request, "PCX", false, EncodePcx);
}

bool RegisterPcxCodec() {
  return RegisterCodecOnBothSides(kImageCodecPCX, DecodePcxImage, EncodePcxImage);
}
