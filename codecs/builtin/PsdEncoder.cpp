#include "codecs/builtin/PsdEncoder.h"

#include <climits>
#include <cstring>
#include <new>

#include "base/files/LByteOrder.h"
#include "base/strings/LFormat.h"
#include "base/strings/LUnicode.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/CodecByteStream.h"
#include "codecs/builtin/RunLengthCoding.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"

namespace {

constexpr uint64_t kLargestNameBytes = 255;  // the record stores the length in one byte
// The record's fixed bytes: rectangle 16, channel count 2, channel infos 24, blend mode 8,
// opacity to filler 4, extra data length 4, the fixed part of the extra data 45, and the four
// compression words 8.
constexpr uint64_t kLayerFixedBytes = 111;
constexpr int16_t kChannelIds[4] = {0, 1, 2, -1};

bool IsWritableImage(const LImageBuffer& image) {
  return image.HasPixelMemory() && image.IsValid() && image.StridesHoldRows();
}

// Big-endian fields gathered before one write.
class PsdBytes {
 public:
  void Put8(uint32_t v) { data[size++] = static_cast<uint8_t>(v); }
  void Put16(uint32_t v) {
    StoreBE16(data + size, v);
    size += 2;
  }
  void Put32(uint32_t v) {
    StoreBE32(data + size, v);
    size += 4;
  }
  void PutBytes(const void* bytes, uint64_t count) {
    memcpy(data + size, bytes, count);
    size += count;
  }
  void PutZeros(uint64_t count) {
    memset(data + size, 0, count);
    size += count;
  }

  // A record with the longest name: 58 fixed bytes, 45 + 255 + 3 + 2 x 255 of extra data.
  uint8_t data[1024];
  uint64_t size = 0;
};

// The name as UTF-16 units (no terminator); returns their count.
uint64_t NameToUtf16(const char* name, uint16_t* units) {
  Utf8ToUtf16(units, name, kShortStringSize);
  uint64_t count = 0;
  while (count < kShortStringSize && units[count]) ++count;
  return count;
}

uint64_t NamePadding(uint64_t nameBytes) { return (3 - nameBytes % 4) % 4; }

// Red, green, blue and alpha of rows [first, end) into the four planes.
template <int Format>
void SplitRows(const LImageBuffer& image, uint8_t* planes, uint64_t planeSize, int first, int end) {
  const uint64_t width = static_cast<uint64_t>(image.GetWidth());
  const uint64_t stride = image.GetStride();
  const uint8_t* pixels = image.GetPixels();
  const LImagePixelReader::UnpackFunction unpack = GetPixelUnpackFunction(Format);
  for (int y = first; y < end; ++y) {
    const uint8_t* p = pixels + static_cast<uint64_t>(y) * stride;
    const uint64_t at = static_cast<uint64_t>(y) * width;
    uint8_t* red = planes + at;
    uint8_t* green = red + planeSize;
    uint8_t* blue = green + planeSize;
    uint8_t* alpha = blue + planeSize;
    if constexpr (Format == PixelFormatBGRA32) {
      // One load per pixel: the colour word is the pixel's four bytes.
      for (uint64_t x = 0; x < width; ++x, p += 4) {
        uint32_t colour;
        memcpy(&colour, p, 4);
        blue[x] = static_cast<uint8_t>(colour);
        green[x] = static_cast<uint8_t>(colour >> 8);
        red[x] = static_cast<uint8_t>(colour >> 16);
        alpha[x] = static_cast<uint8_t>(colour >> 24);
      }
      continue;
    }
    for (uint64_t x = 0; x < width; ++x) {
      if constexpr (Format == PixelFormatBGR24) {
        blue[x] = p[0];
        green[x] = p[1];
        red[x] = p[2];
        alpha[x] = 255;
        p += 3;
      } else if constexpr (Format == PixelFormatRGBA32 || Format == PixelFormatRGB24) {
        red[x] = p[0];
        green[x] = p[1];
        blue[x] = p[2];
        alpha[x] = Format == PixelFormatRGBA32 ? p[3] : 255;
        p += Format == PixelFormatRGBA32 ? 4 : 3;
      } else {
        const uint32_t colour = unpack(p);
        alpha[x] = static_cast<uint8_t>(colour >> 24);
        red[x] = static_cast<uint8_t>(colour >> 16);
        green[x] = static_cast<uint8_t>(colour >> 8);
        blue[x] = static_cast<uint8_t>(colour);
        p += 2;
      }
    }
  }
}

using SplitFunction = void (*)(const LImageBuffer&, uint8_t*, uint64_t, int, int);

SplitFunction GetSplitFunction(int format) {
  switch (format) {
    case PixelFormatBGRA32:
      return SplitRows<PixelFormatBGRA32>;
    case PixelFormatBGR24:
      return SplitRows<PixelFormatBGR24>;
    case PixelFormatRGB565:
      return SplitRows<PixelFormatRGB565>;
    case PixelFormatARGB1555:
      return SplitRows<PixelFormatARGB1555>;
    case PixelFormatRGBA32:
      return SplitRows<PixelFormatRGBA32>;
    case PixelFormatRGB24:
      return SplitRows<PixelFormatRGB24>;
    default:
      // 5-5-5 with an unused top bit has no alpha to read, and the luma/chroma and indexed
      // layouts are not split.
      return nullptr;
  }
}

// Runs one step of the encode in its range: its result, or 1 when it succeeded and the caller
// cancelled meanwhile.
template <typename Step>
int RunStep(LProgressHandler* progress, double start, double scale, const Step& step) {
  LProgressRange range(progress, start, scale);
  const int result = step(&range);
  if (result) return result;
  return progress->IsCancelled() ? 1 : 0;
}

int EncodePsd(LProgressHandler* progress, CodecByteSink& sink, const LImageEncodeRequest* request) {
  progress->SetStatusTextFormatted(0, "Encoding %s image", "PSD");
  if (!request->image || !sink.IsOpen()) return 2;
  const LImageBuffer& image = *request->image;
  LPsdWriter writer(&sink);
  int result = RunStep(progress, 0, 0.1,
                       [&](LProgressHandler* p) { return writer.BeginDocument(p, image); });
  if (result) return result;
  result = RunStep(progress, 0.1, 0.3,
                   [&](LProgressHandler* p) { return writer.AddLayer(p, image, nullptr); });
  if (result) return result;
  result = RunStep(progress, 0.4, 0.3,
                   [&](LProgressHandler* p) { return writer.WriteNextLayerData(p, image); });
  if (result) return result;
  return RunStep(progress, 0.7, 0.3,
                 [&](LProgressHandler* p) { return writer.WriteMergedImage(p, image); });
}

}  // namespace

const uint8_t* PsdPlanes::Stored(int plane) const {
  const uint64_t offset =
      static_cast<uint64_t>(plane) * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return (packed[plane] ? stored.Get() : raw.Get()) + offset;
}

namespace {

// The merged image of a document with transparency is stored over white, as readers expect of
// it: each colour c of a pixel with alpha a becomes (c a + 255 (255 - a)) / 255, rounded.
void MattePlanesOnWhite(PsdPlanes& planes) {
  const uint64_t width = static_cast<uint64_t>(planes.width);
  const uint64_t planeSize = width * static_cast<uint64_t>(planes.height);
  uint8_t* raw = planes.raw.Get();
  LParallelBands::Run(
      planes.height, LParallelBands::MinRowsForBytes(4 * width), 1, [&](int first, int end) {
        const uint64_t from = static_cast<uint64_t>(first) * width;
        const uint64_t to = static_cast<uint64_t>(end) * width;
        const uint8_t* alpha = raw + 3 * planeSize;
        for (int k = 0; k < 3; ++k) {
          uint8_t* colour = raw + static_cast<uint64_t>(k) * planeSize;
          for (uint64_t i = from; i < to; ++i) {
            const uint32_t a = alpha[i];
            if (a == 255) continue;
            colour[i] = static_cast<uint8_t>((colour[i] * a + 255 * (255 - a) + 127) / 255);
          }
        }
      });
}

}  // namespace

int SplitImageIntoPsdPlanes(LProgressHandler* progress, const LImageBuffer& image,
                            PsdPlanes* planes, bool encodePlanes) {
  progress = CodecProgressOrSilent(progress);
  if (!planes || !IsWritableImage(image)) return 2;
  const int width = image.GetWidth(), height = image.GetHeight();
  const uint64_t planeSize = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t blockSize = CheckedByteCount(planeSize, 4);
  if (planes->capacity < blockSize || planes->raw.IsNull() || planes->stored.IsNull()) {
    planes->capacity = 0;
    planes->stored.Free();
    if (!planes->raw.Allocate(blockSize) || !planes->stored.Allocate(blockSize)) return 2;
    planes->capacity = blockSize;
  }
  const SplitFunction split = GetSplitFunction(image.GetPixelFormat());
  if (!split) return 2;
  planes->width = width;
  planes->height = height;

  uint8_t* raw = planes->raw.Get();
  LParallelBands::Run(height, LParallelBands::MinRowsForBytes(image.GetStride()), 1,
                      [&](int first, int end) { split(image, raw, planeSize, first, end); });
  progress->SetProgress(0.2);

  for (int k = 0; k < 4; ++k) {
    planes->packed[k] = false;
    planes->lengths[k] = planeSize;
    if (!encodePlanes) continue;
    LProgressRange range(progress, 0.2 + 0.2 * k, 0.2);
    uint64_t length = 0;
    const uint64_t offset = static_cast<uint64_t>(k) * planeSize;
    const int result = PackBitsEncodePlane(&range, raw + offset, width, height,
                                           planes->stored.Get() + offset, &length);
    if (result == 1) return 1;
    // A plane that does not shrink is stored as it is.
    if (result == 0) {
      planes->packed[k] = true;
      planes->lengths[k] = length;
    }
  }
  progress->SetProgress(1);
  return 0;
}

bool LPsdWriter::Write(const void* data, uint64_t size) {
  return output && output->Write(data, size);
}

int LPsdWriter::BeginDocument(LProgressHandler* progress, const LImageBuffer& image) {
  progress = CodecProgressOrSilent(progress);
  progress->SetProgress(0);
  if (width != -1) return 2;
  width = image.GetWidth();
  height = image.GetHeight();
  // The document's values are the picture's: its RGB profile goes with them.
  profile = image.GetColourProfile();
  if (profile && (!profile->IsRgb() || profile->Size() > UINT32_MAX - 16)) profile = nullptr;
  progress->SetProgress(1);
  return 0;
}

int LPsdWriter::AddLayer(LProgressHandler* progress, const LImageBuffer& image, const char* name) {
  progress = CodecProgressOrSilent(progress);
  if (headerWritten || !IsWritableImage(image)) return 2;
  {
    LProgressRange range(progress, 0, 0.9);
    const int result = SplitImageIntoPsdPlanes(&range, image, &planes);
    if (result) return result;
  }
  if (progress->IsCancelled()) return 1;
  PsdWriterLayer* layer = new (std::nothrow) PsdWriterLayer;
  if (!layer) return 2;
  memcpy(layer->lengths, planes.lengths, sizeof layer->lengths);
  layer->width = image.GetWidth();
  layer->height = image.GetHeight();
  char given[kShortStringSize];
  if (name) {
    Utf8CopyTruncated(given, name, sizeof given);
  } else {
    FormatString260(given, "Layer %d", static_cast<int>(layers.Count()));
  }
  // Through UTF-16 and back, as the record carries it both ways; cut to what a length byte
  // can count, at a character boundary.
  uint16_t units[kShortStringSize];
  char roundTrip[kShortStringSize];
  NameToUtf16(given, units);
  Utf16ToUtf8Short(roundTrip, units);
  Utf8CopyTruncated(layer->name, roundTrip, kLargestNameBytes + 1);
  layers.AddTail(layer);
  progress->SetProgress(1);
  return 0;
}

bool LPsdWriter::WritePsdHeader() {
  PsdBytes b;
  b.PutBytes("8BPS", 4);
  b.Put16(1);
  b.PutZeros(6);
  b.Put16(4);
  b.Put32(static_cast<uint32_t>(height));
  b.Put32(static_cast<uint32_t>(width));
  b.Put16(8);
  b.Put16(3);
  return Write(b.data, b.size);
}

int LPsdWriter::WritePsdLayerSection(LProgressHandler* progress) {
  progress = CodecProgressOrSilent(progress);
  progress->SetStatusTextFormatted(0, "Encoding %s image", "PSD");
  const uint64_t count = layers.Count();
  if (count > INT16_MAX) return 2;
  uint64_t sectionLength = 6;
  for (const PsdWriterLayer* layer = layers.First(); layer; layer = layer->next) {
    uint16_t units[kShortStringSize];
    const uint64_t nameBytes = strlen(layer->name);
    const uint64_t u = NameToUtf16(layer->name, units);
    sectionLength += kLayerFixedBytes + nameBytes + NamePadding(nameBytes) + 2 * u;
    for (uint64_t length : layer->lengths) {
      // Every channel length is a 32-bit field.
      if (length > UINT32_MAX - 2) return 2;
      sectionLength += length;
    }
  }
  // So is the section's: beyond it no reader could find the image data.
  if (sectionLength > UINT32_MAX) return 2;
  const uint64_t mergedBytes = 4 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // Header, the three lengths before the layer info, the section, the image data at most raw.
  // The profile is the one image resource (1039), unnamed, its data padded to an even length.
  const uint64_t profileBytes = profile ? profile->Size() : 0;
  const uint64_t resources = profile ? 12 + profileBytes + profileBytes % 2 : 0;
  output->Expect(26 + 12 + resources + sectionLength + 2 + mergedBytes);

  if (!WritePsdHeader()) return 2;
  PsdBytes b;
  b.Put32(0);  // colour mode data
  b.Put32(static_cast<uint32_t>(resources));
  if (profile) {
    b.PutBytes("8BIM", 4);
    b.Put16(1039);
    b.Put16(0);  // an empty name, padded to two bytes
    b.Put32(static_cast<uint32_t>(profileBytes));
    if (!Write(b.data, b.size) || !Write(profile->Data(), profileBytes)) return 2;
    b.size = 0;
    if (profileBytes % 2) b.Put8(0);
  }
  b.Put32(static_cast<uint32_t>(sectionLength));
  b.Put32(static_cast<uint32_t>(sectionLength - 4));
  // A negative count says that the merged image's first channel beyond the colours (its
  // fourth) is its transparency: readers take it as alpha and undo the white matte below.
  b.Put16(static_cast<uint16_t>(-static_cast<int32_t>(count)));
  if (!Write(b.data, b.size)) return 2;

  for (const PsdWriterLayer* layer = layers.First(); layer; layer = layer->next) {
    uint16_t units[kShortStringSize];
    const uint64_t nameBytes = strlen(layer->name);
    const uint64_t u = NameToUtf16(layer->name, units);
    const uint64_t padding = NamePadding(nameBytes);
    PsdBytes r;
    r.Put32(0);
    r.Put32(0);
    r.Put32(static_cast<uint32_t>(layer->height));
    r.Put32(static_cast<uint32_t>(layer->width));
    r.Put16(4);
    for (int k = 0; k < 4; ++k) {
      r.Put16(static_cast<uint16_t>(kChannelIds[k]));
      r.Put32(static_cast<uint32_t>(layer->lengths[k] + 2));
    }
    r.PutBytes("8BIMnorm", 8);
    r.Put8(255);  // opacity
    r.Put8(0);    // clipping: base
    r.Put8(0);    // flags: visible
    r.Put8(0);    // filler
    r.Put32(static_cast<uint32_t>(45 + nameBytes + padding + 2 * u));
    r.Put32(0);  // layer mask data
    r.Put32(0);  // blending ranges
    r.Put8(static_cast<uint32_t>(nameBytes));
    r.PutBytes(layer->name, nameBytes);
    r.PutZeros(padding);
    r.PutBytes("8BIMluni", 8);
    r.Put32(static_cast<uint32_t>(2 * u + 4));
    r.Put32(static_cast<uint32_t>(u));
    for (uint64_t i = 0; i < u; ++i) r.Put16(units[i]);
    r.PutBytes("8BIMlclr", 8);
    r.Put32(8);
    r.PutZeros(8);
    if (!Write(r.data, r.size)) return 2;
  }
  progress->SetProgress(1);
  return 0;
}

int LPsdWriter::WriteNextLayerData(LProgressHandler* progress, const LImageBuffer& image) {
  progress = CodecProgressOrSilent(progress);
  if (layers.IsEmpty() || static_cast<uint64_t>(layersWritten) >= layers.Count() ||
      !IsWritableImage(image)) {
    return 2;
  }
  if (!headerWritten) {
    LProgressRange range(progress, 0, 0.1);
    const int result = WritePsdLayerSection(&range);
    if (result) return result;
    if (progress->IsCancelled()) return 1;
    headerWritten = true;
  }
  {
    LProgressRange range(progress, 0.1, 0.8);
    const int result = SplitImageIntoPsdPlanes(&range, image, &planes);
    if (result) return result;
  }
  if (progress->IsCancelled()) return 1;
  PsdWriterLayer* layer = layers.First();
  for (int32_t i = 0; i < layersWritten; ++i) layer = layer->next;
  if (planes.width != layer->width || planes.height != layer->height ||
      memcmp(planes.lengths, layer->lengths, sizeof planes.lengths) != 0) {
    return 2;
  }
  for (int k = 0; k < 4; ++k) {
    const uint8_t compression[2] = {0, static_cast<uint8_t>(planes.IsPacked(k) ? 1 : 0)};
    if (!Write(compression, 2) || !Write(planes.Stored(k), planes.lengths[k])) return 2;
  }
  ++layersWritten;
  progress->SetProgress(1);
  return 0;
}

int LPsdWriter::WriteMergedImage(LProgressHandler* progress, const LImageBuffer& image) {
  progress = CodecProgressOrSilent(progress);
  // The image data only follows a written layer section.
  if (mergedWritten || !headerWritten || static_cast<uint64_t>(layersWritten) != layers.Count() ||
      !IsWritableImage(image) || image.GetWidth() != width || image.GetHeight() != height) {
    return 2;
  }
  {
    LProgressRange range(progress, 0, 0.3);
    const int result = SplitImageIntoPsdPlanes(&range, image, &planes, false);
    if (result) return result;
  }
  if (progress->IsCancelled()) return 1;
  MattePlanesOnWhite(planes);
  // The four planes are one plane of 4 x height rows, coded into the room of the stored forms.
  const uint64_t rawBytes = 4 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  uint64_t length = 0;
  int result = 2;
  if (static_cast<uint64_t>(height) * 4 <= INT_MAX) {
    LProgressRange range(progress, 0.3, 0.7);
    result = PackBitsEncodePlane(&range, planes.raw.Get(), width, 4 * height, planes.stored.Get(),
                                 &length);
  }
  if (result == 1) return 1;
  const uint8_t compression[2] = {0, static_cast<uint8_t>(result == 0 ? 1 : 0)};
  const bool written = result == 0 ? Write(compression, 2) && Write(planes.stored.Get(), length)
                                   : Write(compression, 2) && Write(planes.raw.Get(), rawBytes);
  if (!written) return 2;
  mergedWritten = true;
  progress->SetProgress(1);
  return 0;
}

int EncodePsdToMemory(LProgressHandler* progress, const LImageEncodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->memoryOutput) return 2;
  CodecByteSink sink(request->memoryOutput, nullptr);
  return EncodePsd(progress, sink, request);
}

int EncodePsdToFile(LProgressHandler* progress, const LImageEncodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->fileOutput) return 2;
  CodecByteSink sink(nullptr, request->fileOutput);
  return EncodePsd(progress, sink, request);
}
