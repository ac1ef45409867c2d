#include "codecs/builtin/TgaCodec.h"

#include <algorithm>
#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint64_t kHeaderSize = 18;
constexpr uint32_t kLongestPacket = 128;
constexpr uint64_t kWritePiece = 8192;
constexpr int kLargestSize = 65535;

enum TgaForm : uint8_t { kColorMapped = 1, kTrueColor = 2, kGrey = 3 };
constexpr uint8_t kRunLengthBit = 8;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kTopToBottom = 0x20;

// What one stored pixel value is.
enum TgaPixelKind { kIndex, kGrey8, kGrey16, kColor16, kColor24, kColor32 };

uint32_t Widen5(uint32_t c) { return (c << 3) + (c >> 2); }
// Five bits each of blue, green and red; the top bit is not alpha.
uint32_t Color16(const uint8_t* p) {
  const uint32_t v = LoadLE16(p);
  return 0xFF000000 | Widen5((v >> 10) & 31) << 16 | Widen5((v >> 5) & 31) << 8 | Widen5(v & 31);
}

// ---- Decoding ----

struct TgaLayout {
  TgaPixelKind kind;
  uint64_t valueBytes;
  int pixelFormat;  // of the output
};

// The table of accepted images; false for everything else.
bool LayoutOf(const TgaHeader& h, TgaLayout* layout) {
  const int depth = h.pixelDepth;
  const int alphaBits = h.imageDescriptor & 15;
  switch (h.imageType & 7) {
    case kColorMapped:
      if (depth != 8 || h.colorMapType != 1 || h.colorMapLength == 0) return false;
      *layout = {kIndex, 1, h.colorMapEntrySize == 32 ? PixelFormatBGRA32 : PixelFormatBGR24};
      return true;
    case kTrueColor:
      if (depth == 15 || depth == 16)
        *layout = {kColor16, 2, PixelFormatBGR24};
      else if (depth == 24)
        *layout = {kColor24, 3, PixelFormatBGR24};
      else if (depth == 32 && alphaBits == 0)
        *layout = {kColor32, 4, PixelFormatBGR24};
      else if (depth == 32 && alphaBits == 8)
        *layout = {kColor32, 4, PixelFormatBGRA32};
      else
        return false;
      return true;
    case kGrey:
      if (depth == 8)
        *layout = {kGrey8, 1, PixelFormatBGR24};
      else if (depth == 16)
        *layout = {kGrey16, 2, PixelFormatBGRA32};
      else
        return false;
      return true;
    default:
      return false;
  }
}

// Palette entries sit at their own indices: the stored map begins at colorMapFirstIndex, and only
// indices inside [first, end) have an entry.
struct TgaPalette {
  uint32_t colours[256] = {};
  uint32_t first = 0;
  uint32_t end = 0;
};

bool ReadPalette(CodecByteSource& in, const TgaHeader& h, TgaPalette* palette) {
  const uint32_t size = h.colorMapEntrySize;
  if (size != 15 && size != 16 && size != 24 && size != 32) return false;
  const uint64_t entryBytes = (size + 7) / 8;
  palette->first = h.colorMapFirstIndex;
  const uint32_t end = palette->first + h.colorMapLength;
  palette->end = end < 256 ? end : 256;
  for (uint32_t i = palette->first; i < end; ++i) {
    uint8_t p[4];
    if (!in.Read(p, entryBytes)) return false;
    if (i >= 256) continue;  // beyond what an 8-bit index reaches, read only to pass over it
    palette->colours[i] =
        entryBytes == 2 ? Color16(p)
        : entryBytes == 3
            ? 0xFF000000 | LoadLE16(p) | uint32_t{p[2]} << 16
            : LoadLE32(p);
  }
  return true;
}

// The run-length packets as a stream of plain pixel values; a packet may run on into the next
// row, so what is left of it is kept.
class TgaPacketStream {
 public:
  TgaPacketStream(CodecByteSource& source, uint64_t valueBytes) : in(source), bytes(valueBytes) {}

  // Fills out with count pixel values; false when the data ends first.
  bool Fill(uint8_t* out, uint64_t count) {
    while (count) {
      if (!left) {
        const int header = in.Next();
        if (header < 0) return false;
        left = (static_cast<uint32_t>(header) & 127) + 1;
        run = header & 128;
        if (run && !in.Read(value, bytes)) return false;
      }
      const uint64_t n = left < count ? left : count;
      if (run && bytes == 1) {
        memset(out, value[0], n);
        out += n;
      } else if (run) {
        for (uint64_t i = 0; i < n; ++i, out += bytes) memcpy(out, value, bytes);
      } else {
        if (!in.Read(out, n * bytes)) return false;
        out += n * bytes;
      }
      left -= static_cast<uint32_t>(n);
      count -= n;
    }
    return true;
  }

 private:
  CodecByteSource& in;
  uint64_t bytes;
  uint32_t left = 0;
  bool run = false;
  uint8_t value[4] = {};
};

void Store(uint8_t* dst, uint32_t colour, bool withAlpha) {
  dst[0] = static_cast<uint8_t>(colour);
  dst[1] = static_cast<uint8_t>(colour >> 8);
  dst[2] = static_cast<uint8_t>(colour >> 16);
  if (withAlpha) dst[3] = static_cast<uint8_t>(colour >> 24);
}

// One stored row into the output row: dst is the output pixel of the first value and step the
// bytes to the next (negative right to left). False at an index without a palette entry.
bool ConvertRow(const TgaLayout& layout, const TgaPalette& palette, const uint8_t* src,
                uint8_t* dst, int64_t step, int width) {
  const bool alpha = layout.pixelFormat == PixelFormatBGRA32;
  // Addressed from the first pixel each time, so that no pointer steps out of the row.
  auto at = [&](int x) { return dst + static_cast<int64_t>(x) * step; };
  switch (layout.kind) {
    case kIndex:
      for (int x = 0; x < width; ++x) {
        const uint32_t index = src[x];
        if (index < palette.first || index >= palette.end) return false;
        Store(at(x), palette.colours[index], alpha);
      }
      return true;
    case kGrey8:
      for (int x = 0; x < width; ++x) {
        uint8_t* d = at(x);
        d[0] = d[1] = d[2] = src[x];
      }
      return true;
    case kGrey16:
      for (int x = 0; x < width; ++x, src += 2) {
        uint8_t* d = at(x);
        d[0] = d[1] = d[2] = src[0];
        d[3] = src[1];
      }
      return true;
    case kColor16:
      for (int x = 0; x < width; ++x, src += 2) Store(at(x), Color16(src), false);
      return true;
    case kColor24:
      for (int x = 0; x < width; ++x, src += 3) memcpy(at(x), src, 3);
      return true;
    default:
      for (int x = 0; x < width; ++x, src += 4) memcpy(at(x), src, alpha ? 4 : 3);
      return true;
  }
}

int DecodeTga(CodecByteSource& in, LProgressHandler* progress, LImageDecodeRequest* request) {
  TgaHeader h;
  TgaLayout layout;
  if (ReadTgaHeader(in, &h) != 0 || !LayoutOf(h, &layout)) return 2;
  if (!in.Skip(h.idLength)) return 2;
  if (h.colorMapType > 1 || (h.colorMapType == 0 && h.colorMapLength != 0)) return 2;
  TgaPalette palette;
  if (h.colorMapType == 1 && h.colorMapLength != 0) {
    if (layout.kind == kIndex) {
      if (!ReadPalette(in, h, &palette)) return 2;
    } else if (!in.Skip(uint64_t{h.colorMapLength} * ((h.colorMapEntrySize + 7u) / 8))) {
      return 2;
    }
  }

  const int width = h.width, height = h.height;
  const uint64_t pixelCount = uint64_t{h.width} * h.height;
  const bool packets = h.imageType & kRunLengthBit;
  // A packet of up to 128 pixels takes a header byte and at least one value.
  const uint64_t least = packets ? pixelCount / kLongestPacket * (1 + layout.valueBytes)
                                 : pixelCount * layout.valueBytes;
  if (!in.Holds(least)) return 2;

  LImageBuffer& out = *request->out;
  if (!out.Create(width, height, layout.pixelFormat)) return 2;
  out.SetResolutionX(0);
  out.SetResolutionY(0);
  out.SetPixelAspectRatio({1, 1});
  progress->SetProgress(0);
  if (progress->IsCancelled()) return 1;

  const bool topDown = h.imageDescriptor & kTopToBottom;
  const bool rightToLeft = h.imageDescriptor & kRightToLeft;
  const int64_t pixelBytes = GetPixelFormatStep(layout.pixelFormat);
  const int64_t step = rightToLeft ? -pixelBytes : pixelBytes;
  const uint64_t firstOffset = rightToLeft ? static_cast<uint64_t>(width - 1) * pixelBytes : 0;
  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  const uint64_t rowBytes = static_cast<uint64_t>(width) * layout.valueBytes;
  TgaPacketStream stream(in, layout.valueBytes);
  const int result = CodecDecodeRows(
      progress, out, rowBytes,
      [&](uint64_t bytes, uint8_t* scratch) -> const uint8_t* {
        if (!packets) return in.Take(bytes, scratch);
        return stream.Fill(scratch, bytes / layout.valueBytes) ? scratch : nullptr;
      },
      [&](const uint8_t* src, int fileRow) {
        const uint64_t y = static_cast<uint64_t>(topDown ? fileRow : height - 1 - fileRow);
        return ConvertRow(layout, palette, src, pixels + y * stride + firstOffset, step, width);
      });
  if (result == 0) request->sourceBitsPerPixel = h.pixelDepth;
  return result;
}

// ---- Encoding ----

// The colour of a pixel of format 0 or 1 as 0xAARRGGBB.
uint32_t ColourAt(const uint8_t* p, bool withAlpha) {
  if (withAlpha) return LoadLE32(p);
  return 0xFF000000 | LoadLE16(p) | uint32_t{p[2]} << 16;
}

// Up to 256 distinct colours sorted ascending, with a hash from colour to index for the passes.
class TgaColorTable {
 public:
  static constexpr uint32_t kGivenUp = 0xFFFFFFFF;

  // Adds a colour not seen yet; false at the 257th, which gives the table up.
  bool Add(uint32_t colour) {
    if (count == kGivenUp) return false;
    uint32_t slot = Hash(colour);
    while (used[slot]) {
      if (keys[slot] == colour) return true;
      slot = (slot + 1) & (kSlots - 1);
    }
    if (count == 256) {
      count = kGivenUp;
      return false;
    }
    used[slot] = true;
    keys[slot] = colour;
    colours[count++] = colour;
    return true;
  }
  // Sorts the colours and numbers the hash entries by their place.
  void Sort() {
    std::sort(colours, colours + count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t slot = Hash(colours[i]);
      while (keys[slot] != colours[i]) slot = (slot + 1) & (kSlots - 1);
      indices[slot] = static_cast<uint8_t>(i);
    }
  }
  // The index of a colour of the table.
  uint8_t IndexOf(uint32_t colour) const {
    uint32_t slot = Hash(colour);
    while (keys[slot] != colour) slot = (slot + 1) & (kSlots - 1);
    return indices[slot];
  }
  bool IsGivenUp() const { return count == kGivenUp; }

  uint32_t count = 0;
  uint32_t colours[256];

 private:
  static constexpr uint32_t kSlots = 1024;
  static uint32_t Hash(uint32_t colour) { return (colour * 0x9E3779B1u) >> 22; }

  bool used[kSlots] = {};
  uint32_t keys[kSlots] = {};
  uint8_t indices[kSlots] = {};
};

struct TgaAnalysis {
  bool alpha = false;
  bool grey = true;
};

// Walks the pixels until nothing more can change the choice: the table given up, not grey, and
// alpha found or impossible. Returns the number of colours, or kGivenUp.
uint32_t CollectTgaColors(const LImageBuffer& image, TgaColorTable* table, TgaAnalysis* analysis) {
  const bool withAlpha = image.GetPixelFormat() == PixelFormatBGRA32;
  const int step = withAlpha ? 4 : 3;
  const int width = image.GetWidth(), height = image.GetHeight();
  uint32_t last = 0;
  bool haveLast = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = image.GetPixels() + static_cast<uint64_t>(y) * image.GetStride();
    for (int x = 0; x < width; ++x, p += step) {
      const uint32_t colour = ColourAt(p, withAlpha);
      if (haveLast && colour == last) continue;
      last = colour;
      haveLast = true;
      if ((colour >> 24) < 255) analysis->alpha = true;
      if (p[0] != p[1] || p[1] != p[2]) analysis->grey = false;
      table->Add(colour);
    }
    if (table->IsGivenUp() && !analysis->grey && (analysis->alpha || !withAlpha)) break;
  }
  if (!table->IsGivenUp()) table->Sort();
  return table->count;
}

struct TgaPlan {
  TgaForm form;
  bool alpha;
  uint64_t valueBytes;
  uint64_t limit;  // the plain data's size: coded data must come out smaller
};

TgaPlan ChooseForm(uint64_t pixels, const TgaColorTable& table, const TgaAnalysis& analysis) {
  const uint64_t b = analysis.alpha ? 4 : 3;
  const uint64_t trueColour = b * pixels;
  const uint64_t mapped = table.IsGivenUp() ? UINT64_MAX : pixels + b * table.count;
  const uint64_t grey = !analysis.grey ? UINT64_MAX : analysis.alpha ? 2 * pixels : pixels;
  TgaPlan plan = {kTrueColor, analysis.alpha, b, 0};
  uint64_t size = trueColour;
  if (mapped <= trueColour) plan.form = kColorMapped, plan.valueBytes = 1, size = mapped;
  if (grey < size) plan.form = kGrey, plan.valueBytes = analysis.alpha ? 2 : 1;
  // Packets pay only when the data comes out smaller than the plain data; the colour map, which
  // comes before either, plays no part in that.
  plan.limit = plan.valueBytes * pixels;
  return plan;
}

// The stored bytes of one value.
inline uint8_t* PutValue(uint8_t* out, uint32_t colour, const TgaPlan& plan,
                         const TgaColorTable& table) {
  switch (plan.form) {
    case kColorMapped:
      *out++ = table.IndexOf(colour);
      break;
    case kGrey:
      *out++ = static_cast<uint8_t>(colour >> 16);
      if (plan.alpha) *out++ = static_cast<uint8_t>(colour >> 24);
      break;
    default:
      out[0] = static_cast<uint8_t>(colour);
      out[1] = static_cast<uint8_t>(colour >> 8);
      out[2] = static_cast<uint8_t>(colour >> 16);
      if (plan.alpha) out[3] = static_cast<uint8_t>(colour >> 24);
      out += plan.alpha ? 4 : 3;
      break;
  }
  return out;
}

// The packets of one row of pixels (format 0 when withAlpha, else 1): written to out when
// kWrite, else only counted; returns their bytes. Packets take up to 128 pixels and never cross
// the row's end: three equal pixels at the start of a group make a run of all the equal ones,
// otherwise the pixels before the next such three form a raw packet.
template <bool kWrite>
uint64_t TgaRowPackets(const uint8_t* row, int width, bool withAlpha, const TgaPlan& plan,
                       const TgaColorTable& table, uint8_t* out) {
  const int step = withAlpha ? 4 : 3;
  auto at = [&](int x) { return ColourAt(row + static_cast<int64_t>(x) * step, withAlpha); };
  uint64_t bytes = 0;
  for (int x = 0; x < width;) {
    const int end = width - x < static_cast<int>(kLongestPacket) ? width : x + kLongestPacket;
    int i = x;
    uint32_t a = at(i), b = i + 1 < end ? at(i + 1) : 0;
    while (i + 2 < end) {
      const uint32_t c = at(i + 2);
      if (a == b && b == c) break;
      a = b, b = c, ++i;
    }
    const bool run = i + 2 < end && i == x;
    int count;
    if (run) {
      count = 3;
      while (x + count < end && at(x + count) == a) ++count;
    } else {
      count = (i + 2 < end ? i : end) - x;
    }
    const int values = run ? 1 : count;
    bytes += 1 + static_cast<uint64_t>(values) * plan.valueBytes;
    if constexpr (kWrite) {
      *out++ = static_cast<uint8_t>((run ? 0x80 : 0) | (count - 1));
      for (int v = 0; v < values; ++v) out = PutValue(out, at(x + v), plan, table);
    }
    x += count;
  }
  return bytes;
}

// Calls rowWork(row, firstRow, endRow) for all rows, a step at a time on all cores, reporting
// progress from start to start + span of the handler's range and asking for cancellation after
// each step. 0 done, 1 cancelled.
template <class RowWork>
int ForTgaRowSteps(LProgressHandler* progress, const LImageBuffer& image, double start, double span,
                   const RowWork& rowWork) {
  const int height = image.GetHeight();
  const uint64_t rowBytes = static_cast<uint64_t>(image.GetWidth()) * 4;
  const int rowStep = CodecRowStep(height, rowBytes);
  const int minRows = LParallelBands::MinRowsForBytes(rowBytes, 64 * 1024);
  for (int y = 0; y < height; y += rowStep) {
    const int count = rowStep < height - y ? rowStep : height - y;
    LParallelBands::Run(count, minRows, 1, [&](int first, int end) {
      for (int r = y + first; r < y + end; ++r) {
        rowWork(image.GetPixels() + static_cast<uint64_t>(r) * image.GetStride(), r);
      }
    });
    progress->SetProgress(start + span * (y + count) / height);
    if (progress->IsCancelled()) return 1;
  }
  return 0;
}

// 0 coded (length in *used), 1 cancelled, 2 not smaller than the plain data. The rows' coded
// sizes are counted first, so that packets that do not pay cost no writing, and rows that do
// are then coded straight to their places.
int EncodeTgaRunLength(LProgressHandler* progress, const LImageBuffer& image, const TgaPlan& plan,
                       const TgaColorTable& table, uint8_t* buffer, uint64_t* used) {
  const bool withAlpha = image.GetPixelFormat() == PixelFormatBGRA32;
  const int width = image.GetWidth(), height = image.GetHeight();
  LArray<uint64_t> offsets;
  if (!offsets.Allocate(static_cast<uint64_t>(height) + 1)) return 2;
  uint64_t* const place = offsets.Get();
  if (ForTgaRowSteps(progress, image, 0, 0.5, [&](const uint8_t* row, int y) {
        place[y + 1] = TgaRowPackets<false>(row, width, withAlpha, plan, table, nullptr);
      }) != 0) {
    return 1;
  }
  // The total only grows, so comparing it at the end gives up exactly where a check before each
  // packet would.
  place[0] = 0;
  for (int y = 0; y < height; ++y) place[y + 1] += place[y];
  if (place[height] >= plan.limit) return 2;
  if (ForTgaRowSteps(progress, image, 0.5, 0.5, [&](const uint8_t* row, int y) {
        TgaRowPackets<true>(row, width, withAlpha, plan, table, buffer + place[y]);
      }) != 0) {
    return 1;
  }
  *used = place[height];
  return 0;
}

// Every value in row order. 0 or 1.
int EncodeTgaUncompressed(LProgressHandler* progress, const LImageBuffer& image,
                          const TgaPlan& plan, const TgaColorTable& table, uint8_t* buffer) {
  const bool withAlpha = image.GetPixelFormat() == PixelFormatBGRA32;
  const int step = withAlpha ? 4 : 3;
  const int width = image.GetWidth();
  const uint64_t rowBytes = static_cast<uint64_t>(width) * plan.valueBytes;
  return ForTgaRowSteps(progress, image, 0, 1, [&](const uint8_t* p, int y) {
    uint8_t* out = buffer + static_cast<uint64_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x, p += step)
      out = PutValue(out, ColourAt(p, withAlpha), plan, table);
  });
}

int WriteTgaColorMap(CodecByteSink& output, const TgaPlan& plan, const TgaColorTable& table) {
  uint8_t bytes[256 * 4];
  uint8_t* out = bytes;
  const TgaPlan trueColour = {kTrueColor, plan.alpha, plan.alpha ? 4u : 3u, 0};
  for (uint32_t i = 0; i < table.count; ++i)
    out = PutValue(out, table.colours[i], trueColour, table);
  return output.Write(bytes, static_cast<uint64_t>(out - bytes)) ? 0 : 2;
}

int WriteTgaData(LProgressHandler* progress, CodecByteSink& output, const uint8_t* data,
                 uint64_t total) {
  output.Expect(total);
  for (uint64_t done = 0; done < total;) {
    const uint64_t piece = total - done < kWritePiece ? total - done : kWritePiece;
    if (!output.Write(data + done, piece)) return 2;
    done += piece;
    progress->SetProgress(1 - static_cast<double>(total - done) / total);
    if (progress->IsCancelled()) return 1;
  }
  return 0;
}

int EncodeTga(LProgressHandler* progress, const LImageBuffer& image, CodecByteSink& output) {
  const int width = image.GetWidth(), height = image.GetHeight();
  if (width > kLargestSize || height > kLargestSize) return 2;
  TgaColorTable table;
  TgaAnalysis analysis;
  CollectTgaColors(image, &table, &analysis);
  const TgaPlan plan = ChooseForm(uint64_t{static_cast<uint32_t>(width)} * height, table, analysis);

  LArray<uint8_t> buffer;
  if (!buffer.Allocate(plan.limit)) return 2;
  uint64_t used = plan.limit;
  int result;
  {
    LProgressRange range(progress, 0, 0.333);
    result = EncodeTgaRunLength(&range, image, plan, table, buffer.Get(), &used);
  }
  if (result == 1) return 1;
  const bool packets = result == 0;
  if (!packets) {
    used = plan.limit;
    LProgressRange range(progress, 0.333, 0.333);
    if (EncodeTgaUncompressed(&range, image, plan, table, buffer.Get()) != 0) return 1;
  }

  TgaHeader h;
  h.width = static_cast<uint16_t>(width);
  h.height = static_cast<uint16_t>(height);
  h.imageType = static_cast<uint8_t>(plan.form | (packets ? kRunLengthBit : 0));
  h.imageDescriptor = static_cast<uint8_t>(kTopToBottom | (plan.alpha ? 8 : 0));
  if (plan.form == kColorMapped) {
    h.colorMapType = 1;
    h.colorMapLength = static_cast<uint16_t>(table.count);
    h.colorMapEntrySize = plan.alpha ? 32 : 24;
    h.pixelDepth = 8;
  } else {
    h.pixelDepth = static_cast<uint8_t>(8 * plan.valueBytes);
  }
  if (WriteTgaHeader(output, h) != 0) return 2;
  if (plan.form == kColorMapped && WriteTgaColorMap(output, plan, table) != 0) return 2;
  LProgressRange range(progress, 0.666, 0.333);
  return WriteTgaData(&range, output, buffer.Get(), used);
}

}  // namespace

int ReadTgaHeader(CodecByteSource& input, TgaHeader* header) {
  uint8_t b[kHeaderSize];
  if (!input.Read(b, kHeaderSize)) return 2;
  header->idLength = b[0];
  header->colorMapType = b[1];
  header->imageType = b[2];
  header->colorMapFirstIndex = LoadLE16(b + 3);
  header->colorMapLength = LoadLE16(b + 5);
  header->colorMapEntrySize = b[7];
  header->xOrigin = LoadLE16(b + 8);
  header->yOrigin = LoadLE16(b + 10);
  header->width = LoadLE16(b + 12);
  header->height = LoadLE16(b + 14);
  header->pixelDepth = b[16];
  header->imageDescriptor = b[17];
  return header->imageType > 15 || header->width == 0 || header->height == 0 ? 2 : 0;
}

int WriteTgaHeader(CodecByteSink& output, const TgaHeader& header) {
  uint8_t b[kHeaderSize];
  b[0] = header.idLength;
  b[1] = header.colorMapType;
  b[2] = header.imageType;
  StoreLE16(b + 3, header.colorMapFirstIndex);
  StoreLE16(b + 5, header.colorMapLength);
  b[7] = header.colorMapEntrySize;
  StoreLE16(b + 8, header.xOrigin);
  StoreLE16(b + 10, header.yOrigin);
  StoreLE16(b + 12, header.width);
  StoreLE16(b + 14, header.height);
  b[16] = header.pixelDepth;
  b[17] = header.imageDescriptor;
  return output.Write(b, kHeaderSize) ? 0 : 2;
}

int DecodeTgaImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  return RunCodecDecoder(progress, request, "TGA", DecodeTga);
}

int EncodeTgaImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  return RunCodecEncoder(progress, request, "TGA", true, EncodeTga);
}

bool RegisterTgaCodec() {
  return RegisterCodecOnBothSides(kImageCodecTGA, DecodeTgaImage, EncodeTgaImage);
}
