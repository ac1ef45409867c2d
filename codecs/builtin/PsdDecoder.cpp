#include "codecs/builtin/PsdDecoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files/LByteOrder.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ColourConversion.h"
#include "codecs/builtin/CodecByteStream.h"
#include "codecs/builtin/PsdBlendModes.h"
#include "codecs/builtin/PsdEncoder.h"
#include "codecs/builtin/PsdFillLayer.h"
#include "codecs/builtin/RunLengthCoding.h"
#include "image/geometry/ImageResize.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint64_t kLargestUnreducedPixels = 250000000;
// The band image of a reduced read holds at most this many bytes of output pixels.
constexpr uint64_t kBandBytes = 67108864;
// Rows of a layer read channel after channel while they stay in the cache.
constexpr uint64_t kCachedBandBytes = 1 << 20;
constexpr uint32_t kPsdSideLimit = 30000;
constexpr uint32_t kPsbSideLimit = 300000;
constexpr int kLargestChannelCount = 24;
constexpr uint64_t kPaletteBytes = 768;
constexpr int kPaletteEntries = 256;

enum PsdColorMode : int32_t {
  kModeBitmap = 0,
  kModeGrey = 1,
  kModeIndexed = 2,
  kModeRGB = 3,
  kModeCMYK = 4,
  kModeMultichannel = 7,
  kModeDuotone = 8,
  kModeLab = 9,
};

struct PsdHeader {
  uint8_t signature[4];
  uint16_t version;
  uint8_t reserved[6];
  uint16_t channelCount;
  uint32_t height;
  uint32_t width;
  uint16_t depth;
  int32_t colorMode;
};

struct PsdChannelInfo {
  int16_t id;
  uint64_t length;  // the 2-byte compression field included
};

// A layer's user mask: a grey channel over a rectangle of its own (-2; -3 for the mask that joins
// the user mask with the vector mask, when the record says that one is in use), the value that
// stands for it outside that rectangle, and a density that scales it everywhere.
struct PsdUserMask {
  bool present = false;
  int16_t channelId = -2;
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  uint8_t outside = 0;
  uint8_t density = 255;
};

struct PsdLayerRecord {
  int32_t top, left, bottom, right;
  uint16_t channelCount;
  LArray<PsdChannelInfo> channels;
  uint8_t blendKey[4];
  uint8_t opacity, clipping, flags, filler;
  // The fill opacity ("iOpa"), which scales the layer's own pixels as its opacity does.
  uint8_t fillOpacity = 255;
  // A fill (colour, gradient, pattern) or shape layer: drawn from its description. Of those only
  // solid colours and gradients of custom stops, inside their vector masks, are drawn here (the
  // fill of a shape, not its stroke); without pixel data the others cannot be composited.
  bool generated = false;
  // Its flags say that its pixels do not matter, and it has a vector mask or a shape: a shape
  // layer, whose paint lies in the box of its shape.
  bool shape = false;
  PsdFillLayer fill;
  PsdUserMask mask;
  PsdColourOverlay overlay;
  // Its section divider ("lsct"): 1 or 2 the record of a group, whose layers come before it,
  // down to the record of kind 3 that opens it; 0 any other layer.
  uint8_t section = 0;
};

// A pattern of the document, for the pattern fills that name it by its unique id: its pixels in
// format 0.
struct PsdPattern {
  std::string id;
  LImageBuffer image;
};

// What the layer section left for the composite: the records, and where their channel data
// begins; and whether the layer count was negative, which says that the merged image's first
// channel beyond the colours is its transparency. The document's patterns are kept apart: a
// layer info read again leaves them.
struct PsdLayerSet {
  void Reset() {
    records.Free();
    count = 0;
    channelDataStart = 0;
    mergedTransparency = false;
  }
  const LImageBuffer* FindPattern(const std::string& id) const {
    for (const PsdPattern& p : patterns) {
      if (p.id == id) return &p.image;
    }
    return nullptr;
  }

  LArray<PsdLayerRecord> records;
  uint64_t count = 0;
  uint64_t channelDataStart = 0;
  bool mergedTransparency = false;
  std::vector<PsdPattern> patterns;
};

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

bool IsPsb(const PsdHeader& header) { return header.version == 2; }
// Widths of the section lengths and of the PackBits row byte counts.
uint64_t LengthBytes(const PsdHeader& header) { return IsPsb(header) ? 8 : 4; }
uint64_t RowCountBytes(const PsdHeader& header) { return IsPsb(header) ? 4 : 2; }
// The bytes of a stored row of width samples: bitmap documents pack eight pixels to a byte.
uint64_t StoredRowBytes(const PsdHeader& header, uint64_t width) {
  return (width * header.depth + 7) / 8;
}

// Reads samples of the document's depth as 8-bit values.
PackBitsReader PsdSampleReader(CodecByteSource& in, const PsdHeader& header) {
  PackBitsReader reader(&in, header.depth == 16);
  reader.floatSamples = header.depth == 32;
  return reader;
}

bool ReadLength(CodecByteSource& in, const PsdHeader& header, uint64_t* length) {
  if (IsPsb(header)) return in.ReadBE64(length);
  uint32_t value;
  if (!in.ReadBE32(&value)) return false;
  *length = value;
  return true;
}

int ReadPsdHeader(CodecByteSource& in, PsdHeader* header) {
  uint8_t b[26];
  if (!in.Read(b, sizeof b)) return 2;
  memcpy(header->signature, b, 4);
  header->version = LoadBE16(b + 4);
  memcpy(header->reserved, b + 6, 6);
  header->channelCount = LoadBE16(b + 12);
  header->height = LoadBE32(b + 14);
  header->width = LoadBE32(b + 18);
  header->depth = LoadBE16(b + 22);
  header->colorMode = LoadBE16(b + 24);
  if (memcmp(header->signature, "8BPS", 4) != 0) return 2;
  if (header->version != 1 && header->version != 2) return 2;
  for (uint8_t r : header->reserved) {
    if (r) return 2;
  }
  if (header->channelCount < 1 || header->channelCount > kLargestChannelCount) return 2;
  const uint32_t limit = IsPsb(*header) ? kPsbSideLimit : kPsdSideLimit;
  if (header->height < 1 || header->height > limit || header->width < 1 || header->width > limit) {
    return 2;
  }
  if (header->depth != 1 && header->depth != 8 && header->depth != 16 && header->depth != 32)
    return 2;
  return 0;
}

// 256 red bytes, 256 green, 256 blue, into entries of blue, green, red and an opaque alpha.
bool ReadPsdPalette(CodecByteSource& in, uint8_t* palette) {
  uint8_t planes[kPaletteBytes];
  if (!in.Read(planes, sizeof planes)) return false;
  for (int i = 0; i < 256; ++i) {
    palette[4 * i] = planes[512 + i];
    palette[4 * i + 1] = planes[256 + i];
    palette[4 * i + 2] = planes[i];
    palette[4 * i + 3] = 255;
  }
  return true;
}

// What the image resources say about the channels beyond the colours and the merged image.
struct PsdResources {
  // Some resource names or describes the extra channels (saved selections, spot colours); the
  // transparency of the merged image is never among them.
  bool describesChannels = false;
  uint32_t describedChannels = 0;
  bool realMergedImage = true;    // false: the merged image is a white stand-in
  int32_t transparentIndex = -1;  // indexed documents: the palette entry that is transparent
  // The alpha identifiers (1053) name the extra channels from the last backwards; an identifier
  // of 0 is the merged transparency, at this place in the list.
  uint32_t alphaIdCount = 0;
  int32_t transparencyIdAt = -1;
  LColourProfileRef profile;      // the document's ICC profile (1039)
};

// Entries of a list of Pascal strings (1006) or of Unicode strings (1045) in size bytes; a
// document has at most a few dozen channels, so the count stops there.
uint32_t CountPsdNames(CodecByteSource& in, uint64_t size, bool unicode) {
  const uint64_t end = SaturatingAdd(in.Tell(), size);
  uint32_t count = 0;
  while (count < 64 && in.Tell() < end) {
    uint64_t length;
    if (unicode) {
      uint32_t units;
      if (!in.ReadBE32(&units)) break;
      length = 2 * uint64_t{units};
    } else {
      uint8_t bytes;
      if (!in.ReadByte(&bytes)) break;
      length = bytes;
    }
    if (in.Tell() + length > end || !in.Skip(length)) break;
    ++count;
  }
  return count;
}

// The image resources section: blocks of a signature, an id, an even-padded Pascal name, a size
// and even-padded data. Only the blocks about channels and the merged image are read; the input
// ends after the section (never beyond the end of the data). False when its length is missing.
bool ReadPsdResources(CodecByteSource& in, PsdResources* resources) {
  uint32_t length;
  if (!in.ReadBE32(&length)) return false;
  const uint64_t start = in.Tell();
  const uint64_t end = start + length;
  uint64_t at = start;
  while (at + 12 <= end && in.Seek(at)) {
    uint8_t signature[4], nameLength;
    uint16_t id;
    uint32_t size;
    if (!in.Read(signature, 4) || !in.ReadBE16(&id) || !in.ReadByte(&nameLength)) break;
    if (memcmp(signature, "8BIM", 4) != 0 && memcmp(signature, "MeSa", 4) != 0) break;
    // The length byte and the name together take an even number of bytes.
    if (!in.Skip(nameLength + ((nameLength & 1) ? 0 : 1)) || !in.ReadBE32(&size)) break;
    const uint64_t data = in.Tell();
    if (data + size > end) break;
    uint32_t described = 0;
    switch (id) {
      case 1006:  // names of the extra channels
        described = CountPsdNames(in, size, false);
        break;
      case 1045:  // their names in Unicode
        described = CountPsdNames(in, size, true);
        break;
      case 1053: {  // their identifiers
        described = size / 4;
        resources->alphaIdCount = described;
        uint32_t alphaId;
        for (uint32_t i = 0; i < described && resources->transparencyIdAt < 0; ++i) {
          if (!in.ReadBE32(&alphaId)) break;
          if (alphaId == 0) resources->transparencyIdAt = static_cast<int32_t>(i);
        }
        break;
      }
      case 1007:  // their display information, 14 bytes each
        described = size / 14;
        break;
      case 1077:  // the same after a version, 13 bytes each
        described = size >= 4 ? (size - 4) / 13 : 0;
        break;
      case 1047: {  // the transparent palette entry
        uint16_t index;
        if (size >= 2 && in.ReadBE16(&index) && index < 256) resources->transparentIndex = index;
        break;
      }
      case 1039: {  // the ICC profile
        if (size > LColourProfile::kMaxSize) break;
        std::vector<uint8_t> bytes(size);
        if (in.Read(bytes.data(), size))
          resources->profile = LColourProfile::FromBytes(bytes.data(), bytes.size());
        break;
      }
      case 1057: {  // version information: whether the merged image is real
        uint8_t info[5];
        if (size >= 5 && in.Read(info, 5)) resources->realMergedImage = info[4] != 0;
        break;
      }
      default:
        break;
    }
    if (id == 1006 || id == 1045 || id == 1053 || id == 1007 || id == 1077) {
      resources->describesChannels = true;
      if (described > resources->describedChannels) resources->describedChannels = described;
    }
    at = data + size + (size & 1);
  }
  in.Seek(start);
  in.Skip(length);
  return true;
}

// The channels that make up the colour of a pixel in each mode. A multichannel document is shown
// as its first channel, a duotone one as the greys its inks print.
int ColourChannelCount(int32_t mode) {
  switch (mode) {
    case kModeRGB:
    case kModeLab:
      return 3;
    case kModeCMYK:
      return 4;
    default:
      return 1;
  }
}

// The greys that stand for a channel of the document: every mode shown as grey.
bool IsGreyMode(int32_t mode) {
  return mode == kModeGrey || mode == kModeDuotone || mode == kModeMultichannel ||
         mode == kModeBitmap;
}

// ---------------------------------------------------------------------------------------------
// Samples into pixels

// kPlaceKeep sets the sample aside (black of a matted CMYK image, which must be unmatted before
// it scales the colours).
enum PlacementKind : uint8_t {
  kPlaceNone,
  kPlaceByte,
  kPlaceGrey,
  kPlacePalette,
  kPlaceBlack,
  kPlaceKeep
};

struct PsdPlacement {
  uint8_t kind = kPlaceNone;
  uint8_t offset = 0;  // the byte of kPlaceByte
};

PsdPlacement PlaceAt(int offset, int bytesPerPixel) {
  // Alpha has no byte in a pixel of three: the channel is read and dropped.
  if (offset >= bytesPerPixel) return {};
  return {kPlaceByte, static_cast<uint8_t>(offset)};
}

// Channel j of the merged image, of its colours or its transparency; keepBlack sets black aside.
// Lab values keep their order (lightness, a, b) for their conversion.
PsdPlacement MergedPlacement(int32_t mode, int j, int bytesPerPixel, bool keepBlack) {
  if (j >= ColourChannelCount(mode)) return PlaceAt(3, bytesPerPixel);
  if (IsGreyMode(mode)) return {kPlaceGrey, 0};
  switch (mode) {
    case kModeIndexed:
      return {kPlacePalette, 0};
    case kModeRGB:
      return PlaceAt(2 - j, bytesPerPixel);
    case kModeLab:
      return PlaceAt(j, bytesPerPixel);
    default:
      if (j == 3) return {keepBlack ? kPlaceKeep : kPlaceBlack, 0};
      return PlaceAt(2 - j, bytesPerPixel);
  }
}

// A layer channel by its id (the transparency mask is -1).
PsdPlacement LayerPlacement(int32_t mode, int id, int bytesPerPixel) {
  if (id < 0) return PlaceAt(3, bytesPerPixel);
  if (IsGreyMode(mode)) return id == 0 ? PsdPlacement{kPlaceGrey, 0} : PsdPlacement{};
  switch (mode) {
    case kModeIndexed:
      return id == 0 ? PsdPlacement{kPlacePalette, 0} : PsdPlacement{};
    case kModeRGB:
      return id < 3 ? PlaceAt(2 - id, bytesPerPixel) : PsdPlacement{};
    case kModeLab:
      return id < 3 ? PlaceAt(id, bytesPerPixel) : PsdPlacement{};
    default:
      if (id == 3) return {kPlaceBlack, 0};
      return id < 3 ? PlaceAt(2 - id, bytesPerPixel) : PsdPlacement{};
  }
}

// palette: entries of blue, green, red, alpha (the alpha lands only in pixels of four bytes);
// kept: the row of samples set aside.
void PlaceSamples(uint8_t* pixels, int bytesPerPixel, const uint8_t* samples, uint64_t count,
                  PsdPlacement placement, const uint8_t* palette, uint8_t* kept) {
  const uint64_t step = static_cast<uint64_t>(bytesPerPixel);
  switch (placement.kind) {
    case kPlaceByte: {
      uint8_t* p = pixels + placement.offset;
      for (uint64_t i = 0; i < count; ++i, p += step) *p = samples[i];
      break;
    }
    case kPlaceGrey:
      for (uint64_t i = 0; i < count; ++i, pixels += step) {
        pixels[0] = pixels[1] = pixels[2] = samples[i];
      }
      break;
    case kPlacePalette:
      for (uint64_t i = 0; i < count; ++i, pixels += step) {
        memcpy(pixels, palette + 4 * samples[i], step);
      }
      break;
    case kPlaceKeep:
      if (kept) memcpy(kept, samples, count);
      break;
    case kPlaceBlack:
      // Stored values are inverted (255 = no ink), so black scales the colour in place.
      for (uint64_t i = 0; i < count; ++i, pixels += step) {
        const uint32_t v = samples[i];
        for (int c = 0; c < 3; ++c) {
          pixels[c] = static_cast<uint8_t>((v * pixels[c] * 257 + 255) >> 16);
        }
      }
      break;
    default:
      break;
  }
}

// Positions the input and the sample source at the rows of a channel that are read next.
class PsdChannelLocator {
 public:
  virtual bool Locate(int channel, int firstRow, int rows) = 0;
  // The rows asked for are read.
  virtual void Leave(int /*channel*/) {}

 protected:
  ~PsdChannelLocator() = default;
};

// The planar channels of one image (the merged image or a layer) and where they go.
struct PsdPlaneJob {
  PackBitsReader* reader;
  const PsdPlacement* placements;  // one per channel
  int channelCount;
  int width, height;  // as stored
  int factor;         // reduction
  const uint8_t* palette;
  // Layers start from opaque black, so that a channel they lack reads as 0 and no alpha as opaque.
  bool prefill;
  // Whether the channels can be read a band of rows at a time, each resuming where it stopped,
  // so that the rows being filled stay in the cache; otherwise each is read whole in turn.
  bool interleave;
  LProgressHandler* progress;
  double rowStep;  // progress per row of one channel
  // The colours were stored matted on white and are unmatted once every channel of a row is in
  // place; with a channel set aside (kPlaceKeep), that is CMYK black, applied after it.
  bool unmatte = false;
  bool keepsBlack = false;
  // Rows of one bit a pixel, eight to a byte, the first in the high bit; a set bit is black.
  bool packedBits = false;
};

// Colour v of a pixel with alpha a that was laid over white: v = c a / 255 + 255 - a, so
// c = (v - 255 + a) 255 / a, rounded and kept within 0..255. Without alpha nothing was mixed in;
// a fully transparent pixel keeps what it has.
inline uint8_t UnmatteFromWhite(uint32_t v, uint32_t a) {
  if (a == 0 || a == 255) return static_cast<uint8_t>(v);
  if (v + a <= 255) return 0;
  const uint32_t c = ((v + a - 255) * 255 + a / 2) / a;
  return static_cast<uint8_t>(c > 255 ? 255 : c);
}

// Unmattes rows of four-byte pixels (and the black set aside for them, which then scales the
// colours as it does unmatted), on all cores.
void FinishMattedRows(uint8_t* pixels, uint64_t stride, int width, int rows, const uint8_t* kept,
                      uint64_t keptStride) {
  LParallelBands::Run(rows, LParallelBands::MinRowsForBytes(stride), 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      uint8_t* p = pixels + static_cast<uint64_t>(y) * stride;
      const uint8_t* black = kept ? kept + static_cast<uint64_t>(y) * keptStride : nullptr;
      for (int x = 0; x < width; ++x, p += 4) {
        const uint32_t a = p[3];
        for (int c = 0; c < 3; ++c) p[c] = UnmatteFromWhite(p[c], a);
        if (!black) continue;
        const uint32_t k = UnmatteFromWhite(black[x], a);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((k * p[c] * 257 + 255) >> 16);
      }
    }
  });
}

// Lab values as read (lightness, a, b in the first three bytes of each pixel, each stored as
// 0..255 for 0..100 and -128..127) into sRGB (blue, green, red), on all cores: the document's
// white is D50's, adapted to sRGB's by the Bradford matrix as colour managed readers do.
void LabToSRGB(LImageBuffer& image) {
  uint8_t* pixels = image.GetWritablePixels();
  if (!pixels) return;
  const int step = GetPixelFormatStep(image.GetPixelFormat());
  const uint64_t stride = image.GetStride();
  const int width = image.GetWidth();
  // sRGB's encoding of a linear value, in 4096 steps.
  static const std::vector<uint8_t> encode = [] {
    std::vector<uint8_t> table(4097);
    for (int i = 0; i <= 4096; ++i) {
      const double v = i / 4096.0;
      const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      table[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(e * 255));
    }
    return table;
  }();
  auto inverse = [](double t) {
    constexpr double kDelta = 6.0 / 29;
    return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29);
  };
  LParallelBands::Run(
      image.GetHeight(), LParallelBands::MinRowsForBytes(stride), 1, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
          uint8_t* p = pixels + static_cast<uint64_t>(y) * stride;
          for (int x = 0; x < width; ++x, p += step) {
            const double fy = (p[0] * 100.0 / 255 + 16) / 116;
            const double X = 0.9642 * inverse(fy + (p[1] - 128) / 500.0);
            const double Y = inverse(fy);
            const double Z = 0.8249 * inverse(fy - (p[2] - 128) / 200.0);
            const double linear[3] = {3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z,
                                      -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z,
                                      0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z};
            for (int c = 0; c < 3; ++c) {
              const double v = std::clamp(linear[c], 0.0, 1.0);
              p[2 - c] = encode[static_cast<size_t>(std::lround(v * 4096))];
            }
          }
        }
      });
}

class PsdRowProgress {
 public:
  PsdRowProgress(LProgressHandler* handler, double step) : percent(handler), rowStep(step) {}
  // False when cancelled.
  bool Row() {
    running += rowStep;
    return percent.Update(running);
  }

  CodecPercentProgress percent;
  double rowStep;
  double running = 0;
};

// kept: the first of the rows set aside (width bytes each), or null.
int ReadPsdRows(const PsdPlaneJob& job, PsdPlacement placement, uint8_t* firstRow, uint64_t stride,
                int bytesPerPixel, int rows, uint8_t* scratch, uint8_t* kept,
                PsdRowProgress& progress) {
  const uint64_t width = static_cast<uint64_t>(job.width);
  for (int y = 0; y < rows; ++y) {
    if (job.packedBits) {
      // The packed bytes go to the row's end and are spread from its start: a pixel's byte never
      // lies before the packed byte it comes from.
      const uint64_t packed = (width + 7) / 8;
      uint8_t* bits = scratch + width - packed;
      if (!job.reader->ReadSamples(bits, packed)) return 2;
      for (uint64_t x = 0; x < width; ++x) {
        const uint8_t byte = bits[x / 8];
        scratch[x] = (byte >> (7 - x % 8)) & 1 ? 0 : 255;
      }
    } else if (!job.reader->ReadSamples(scratch, width)) {
      return 2;
    }
    PlaceSamples(firstRow + static_cast<uint64_t>(y) * stride, bytesPerPixel, scratch, width,
                 placement, job.palette, kept ? kept + static_cast<uint64_t>(y) * width : nullptr);
    if (!progress.Row()) return 1;
  }
  return 0;
}

bool PrefillOpaqueBlack(LImageBuffer& image) {
  const uint32_t black = 0xFF000000;
  return image.Fill(&black) == 0;
}

// Reads every channel into out, which has the reduced size ((width / n) x (height / n)) and the
// pixel format. Without reduction the rows go straight into out; with it they pass through bands
// of document rows that are resampled and copied into place.
int ReadPsdPlanes(const PsdPlaneJob& job, PsdChannelLocator& locator, LImageBuffer& out) {
  const int format = out.GetPixelFormat();
  const int bpp = GetPixelFormatStep(format);
  LArray<uint8_t> scratch;
  if (!scratch.Allocate(static_cast<uint64_t>(job.width))) return 2;
  PsdRowProgress progress(job.progress, job.rowStep);
  const int n = job.factor;

  // Rows of the channel set aside, for as many rows as are read at a time.
  LArray<uint8_t> kept;
  auto keepRows = [&](uint64_t rows) {
    return !job.keepsBlack ||
           kept.Allocate(CheckedByteCount(rows, static_cast<uint64_t>(job.width)));
  };

  if (n == 1) {
    if (job.prefill && !PrefillOpaqueBlack(out)) return 2;
    uint8_t* pixels = out.GetWritablePixels();
    const uint64_t stride = out.GetStride();
    const uint64_t cachedRows = kCachedBandBytes / stride;
    const int step = !job.interleave || cachedRows >= static_cast<uint64_t>(job.height)
                         ? job.height
                         : static_cast<int>(cachedRows > 0 ? cachedRows : 1);
    if (!keepRows(static_cast<uint64_t>(step))) return 2;
    for (int first = 0; first < job.height; first += step) {
      const int rows = step < job.height - first ? step : job.height - first;
      for (int c = 0; c < job.channelCount; ++c) {
        if (!locator.Locate(c, first, rows)) return 2;
        const int result = ReadPsdRows(job, job.placements[c], pixels + first * stride, stride, bpp,
                                       rows, scratch.Get(), kept.Get(), progress);
        if (result) return result;
        locator.Leave(c);
      }
      if (job.unmatte) {
        FinishMattedRows(pixels + first * stride, stride, job.width, rows, kept.Get(),
                         static_cast<uint64_t>(job.width));
      }
    }
    return 0;
  }

  const uint64_t rowsRead = static_cast<uint64_t>(n) * static_cast<uint64_t>(job.height / n);
  uint64_t bandRows = kBandBytes / (static_cast<uint64_t>(job.width) * bpp);
  bandRows -= bandRows % n;
  if (bandRows < static_cast<uint64_t>(n)) bandRows = n;
  // A band never needs more rows than there are; a small layer keeps a small band.
  if (bandRows > rowsRead) bandRows = rowsRead;
  LImageBuffer band, reduced;
  if (!band.Create(job.width, static_cast<int>(bandRows), format) || !band.GetWritablePixels() ||
      !keepRows(bandRows)) {
    return 2;
  }
  const int outWidth = job.width / n;
  const uint64_t outRowBytes = static_cast<uint64_t>(outWidth) * bpp;
  uint8_t* const bandPixels = band.GetWritablePixels();
  uint8_t* const outPixels = out.GetWritablePixels();
  for (uint64_t first = 0, index = 0; first < rowsRead; first += bandRows, ++index) {
    const int rows = static_cast<int>(rowsRead - first < bandRows ? rowsRead - first : bandRows);
    if (job.prefill && !PrefillOpaqueBlack(band)) return 2;
    for (int c = 0; c < job.channelCount; ++c) {
      if (!locator.Locate(c, static_cast<int>(first), rows)) return 2;
      const int result = ReadPsdRows(job, job.placements[c], bandPixels, band.GetStride(), bpp,
                                     rows, scratch.Get(), kept.Get(), progress);
      if (result) return result;
      locator.Leave(c);
    }
    if (job.unmatte) {
      FinishMattedRows(bandPixels, band.GetStride(), job.width, rows, kept.Get(),
                       static_cast<uint64_t>(job.width));
    }
    LProgressRange resampling(job.progress, progress.running, job.rowStep / 3);
    const int result =
        ResizeImageRectWithProgress(&resampling, band, reduced, 0, 0, job.width, rows, outWidth,
                                    rows / n, false, ResampleMethodSmooth);
    if (result) return result;
    if (reduced.GetWidth() != outWidth || reduced.GetHeight() != rows / n) return 2;
    const uint64_t outRow = index * (bandRows / n);
    for (int y = 0; y < rows / n; ++y) {
      memcpy(outPixels + (outRow + y) * out.GetStride(),
             reduced.GetPixels() + static_cast<uint64_t>(y) * reduced.GetStride(), outRowBytes);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The merged image

// Without reduction the channels follow one another in one stream, as stored; with it each band
// of a channel starts where the row offsets (PackBits) or the row length (raw) put it.
class MergedLocator : public PsdChannelLocator {
 public:
  MergedLocator(CodecByteSource& in, PackBitsReader& reader, const PsdHeader& header, bool packBits,
                bool reduced, uint64_t dataStart, const uint64_t* rowOffsets, int used)
      : in(in),
        reader(reader),
        packBits(packBits),
        reduced(reduced),
        dataStart(dataStart),
        rowOffsets(rowOffsets),
        height(header.height),
        rowBytes(StoredRowBytes(header, header.width)),
        used(used) {}

  bool Locate(int channel, int firstRow, int rows) override {
    if (!reduced) {
      if (channel == 0) {
        if (packBits) {
          reader.Reset();
        } else {
          reader.ResetRaw(rowBytes * height * static_cast<uint64_t>(used));
        }
      }
      return true;
    }
    const uint64_t row = static_cast<uint64_t>(channel) * height + static_cast<uint64_t>(firstRow);
    const uint64_t offset = packBits ? rowOffsets[row] : row * rowBytes;
    if (!in.Seek(SaturatingAdd(dataStart, offset))) return false;
    if (packBits) {
      reader.Reset();
    } else {
      reader.ResetRaw(rowBytes * static_cast<uint64_t>(rows));
    }
    return true;
  }

 private:
  CodecByteSource& in;
  PackBitsReader& reader;
  bool packBits;
  bool reduced;
  uint64_t dataStart;
  const uint64_t* rowOffsets;  // PackBits under reduction only
  uint64_t height;
  uint64_t rowBytes;
  int used;
};

// The PackBits row byte counts (16 bits in PSD, 32 in PSB) as the offsets of the rows from the
// end of the table: offsets[k] is the sum of the first k counts.
bool ReadPsdRowCounts(CodecByteSource& in, const PsdHeader& header, uint64_t* offsets,
                      uint64_t count) {
  offsets[0] = 0;
  for (uint64_t k = 0; k < count; ++k) {
    uint32_t rowBytes;
    if (IsPsb(header)) {
      if (!in.ReadBE32(&rowBytes)) return false;
    } else {
      uint16_t rowBytes16;
      if (!in.ReadBE16(&rowBytes16)) return false;
      rowBytes = rowBytes16;
    }
    offsets[k + 1] = offsets[k] + rowBytes;
  }
  return true;
}

// The image data section into out, which is made at the reduced size once the data is known to
// be able to fill it.
// used: the channels read, the colours and, when there is one, up to the transparency, which is
// the last of them; unmatte: the colours were laid over white by the transparency.
// rawInk: the four ink channels of a CMYK document each into a byte of its own, as stored, for
// its profile to convert.
int ReadPsdImageData(CodecByteSource& in, LProgressHandler* progress, const PsdHeader& header,
                     int pixelFormat, int used, int factor, const uint8_t* palette, bool unmatte,
                     LImageBuffer& out, bool rawInk = false) {
  uint16_t compression;
  if (!in.ReadBE16(&compression)) return 2;
  if (compression > 1) return 2;
  const bool packBits = compression == 1;
  const uint64_t height = header.height;
  const uint64_t rowBytes = StoredRowBytes(header, header.width);
  const uint64_t tableEntries = height * header.channelCount;
  const uint64_t tableBytes = tableEntries * RowCountBytes(header);

  // The least data that can hold the used channels, checked before the image is made: PackBits
  // expands at most 64-fold.
  const uint64_t sampleBytes = rowBytes * height * static_cast<uint64_t>(used);
  const uint64_t least = packBits ? tableBytes + 2 * ((sampleBytes + 127) / 128) : sampleBytes;
  if (!in.Holds(least)) return 2;
  const int outWidth = static_cast<int>(header.width / static_cast<uint32_t>(factor));
  const int outHeight = static_cast<int>(header.height / static_cast<uint32_t>(factor));
  if (!out.Create(outWidth, outHeight, pixelFormat) || !out.GetWritablePixels()) return 2;

  LArray<uint64_t> rowOffsets;
  if (packBits && factor == 1) {
    in.Skip(tableBytes);
  } else if (packBits) {
    if (!rowOffsets.Allocate(tableEntries + 1) ||
        !ReadPsdRowCounts(in, header, rowOffsets.Get(), tableEntries)) {
      return 2;
    }
  }
  const uint64_t dataStart = in.Tell();
  progress->SetProgress(0);
  if (progress->IsCancelled()) return 1;

  const int bpp = GetPixelFormatStep(pixelFormat);
  const bool keepBlack = unmatte && header.colorMode == kModeCMYK;
  // Channels between the colours and the transparency (saved selections) are read and dropped.
  PsdPlacement placements[kLargestChannelCount];
  const int colours = ColourChannelCount(header.colorMode);
  for (int j = 0; j < used; ++j) {
    placements[j] = rawInk ? PlaceAt(j, bpp) : MergedPlacement(header.colorMode, j, bpp, keepBlack);
    if (j >= colours && j != used - 1) placements[j] = {};
  }
  PackBitsReader reader = PsdSampleReader(in, header);
  MergedLocator locator(in, reader, header, packBits, factor > 1, dataStart, rowOffsets.Get(),
                        used);
  PsdPlaneJob job{&reader,
                  placements,
                  used,
                  static_cast<int>(header.width),
                  static_cast<int>(header.height),
                  factor,
                  palette,
                  false,
                  false,
                  progress,
                  1.0 / (static_cast<double>(height) * used)};
  job.unmatte = unmatte && bpp == 4;
  job.keepsBlack = keepBlack && bpp == 4;
  job.packedBits = header.depth == 1;
  return ReadPsdPlanes(job, locator, out);
}

// ---------------------------------------------------------------------------------------------
// Layers

bool ReadPsdChannelInfo(CodecByteSource& in, const PsdHeader& header, PsdChannelInfo* info) {
  uint16_t id;
  if (!in.ReadBE16(&id) || !ReadLength(in, header, &info->length)) return false;
  info->id = static_cast<int16_t>(id);
  return true;
}

// Additional layer information whose length is 64 bits wide in large documents.
bool HasLongPsbLength(const uint8_t* key) {
  static const char* const kLong[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                      "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
  for (const char* k : kLong) {
    if (memcmp(key, k, 4) == 0) return true;
  }
  return false;
}

// The layer mask data of a record, length bytes: the user mask's rectangle, outside value and
// flags, then (in records of 36 bytes or more) those of the joined mask, and the parameters when
// the flags say they apply. Leaves the input after the data; false when it is cut short.
bool ReadPsdUserMask(CodecByteSource& in, uint32_t length, PsdUserMask* mask) {
  *mask = PsdUserMask();
  if (length == 0) return true;
  // Rectangles, values, flags and parameters take at most 36 + 1 + 18 bytes.
  uint8_t b[56] = {};
  const uint32_t kept = length < sizeof b ? length : sizeof b;
  if (!in.Read(b, kept) || !in.Skip(length - kept)) return false;
  if (length < 18) return true;
  const uint8_t flags = b[17];
  // Bit 1 disables the mask; bit 4 says parameters follow.
  if (flags & 2) return true;
  auto rect = [&](const uint8_t* p) {
    mask->top = static_cast<int32_t>(LoadBE32(p));
    mask->left = static_cast<int32_t>(LoadBE32(p + 4));
    mask->bottom = static_cast<int32_t>(LoadBE32(p + 8));
    mask->right = static_cast<int32_t>(LoadBE32(p + 12));
  };
  rect(b);
  mask->outside = b[16];
  uint32_t parameters = 18;
  if (length >= 36) {
    // The joined mask stands in for the user mask when its own flags say parameters apply.
    if (b[18] & 0x10) {
      mask->channelId = -3;
      mask->outside = b[19];
      rect(b + 20);
    }
    parameters = 36;
  }
  if ((flags & 0x10) && parameters < kept) {
    const uint8_t which = b[parameters];
    uint32_t at = parameters + 1;
    // User density (1 byte), user feather (8), vector density (1), vector feather (8): the
    // user mask's density, else the vector mask's.
    int density = -1;
    if ((which & 1) && at < kept) density = b[at++];
    if (which & 2) at += 8;
    if ((which & 4) && at < kept && density < 0) density = b[at];
    if (density >= 0) mask->density = static_cast<uint8_t>(density);
  }
  mask->present = true;
  return true;
}

bool ReadPsdLayerRecord(CodecByteSource& in, const PsdHeader& header, PsdLayerRecord* record) {
  uint32_t rect[4];
  for (uint32_t& v : rect) {
    if (!in.ReadBE32(&v)) return false;
  }
  record->top = static_cast<int32_t>(rect[0]);
  record->left = static_cast<int32_t>(rect[1]);
  record->bottom = static_cast<int32_t>(rect[2]);
  record->right = static_cast<int32_t>(rect[3]);
  if (!in.ReadBE16(&record->channelCount)) return false;
  const uint64_t count = record->channelCount;
  // The infos must be in the file before their array is made.
  if (!in.Holds(count * (2 + LengthBytes(header)))) return false;
  if (count && !record->channels.Allocate(count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    if (!ReadPsdChannelInfo(in, header, &record->channels[i])) return false;
  }
  uint8_t blend[8], bytes[4];
  if (!in.Read(blend, sizeof blend) || memcmp(blend, "8BIM", 4) != 0) return false;
  memcpy(record->blendKey, blend + 4, 4);
  if (!in.Read(bytes, sizeof bytes)) return false;
  record->opacity = bytes[0];
  record->clipping = bytes[1];
  record->flags = bytes[2];
  record->filler = bytes[3];
  uint32_t extraLength, maskLength, rangesLength;
  uint8_t nameLength;
  if (!in.ReadBE32(&extraLength)) return false;
  const uint64_t extraStart = in.Tell();
  if (!in.ReadBE32(&maskLength) || !ReadPsdUserMask(in, maskLength, &record->mask) ||
      !in.ReadBE32(&rangesLength) ||
      !in.Skip(rangesLength) || !in.ReadByte(&nameLength) || !in.Skip(nameLength)) {
    return false;
  }
  // Of the tagged blocks after the name (padded with its length byte to 4) only their keys
  // are looked at, and the data of a solid colour fill and of its vector mask.
  const uint64_t extraEnd = extraStart + extraLength;
  uint64_t at = in.Tell() + (4 - (1 + nameLength) % 4) % 4;
  record->generated = false;
  record->fillOpacity = 255;
  record->overlay = PsdColourOverlay();
  record->section = 0;
  bool colour = false, mask = false, sawMask = false;
  // A shape layer's stroke style may say that its shape is not filled; one that cannot be read
  // leaves the shape undrawn.
  bool sawStroke = false, filled = false, sawShape = false;
  while (at + 12 <= extraEnd && in.Seek(at)) {
    uint8_t tag[8];
    if (!in.Read(tag, 8) || (memcmp(tag, "8BIM", 4) != 0 && memcmp(tag, "8B64", 4) != 0)) break;
    static const char* const kGenerated[] = {"SoCo", "GdFl", "PtFl", "vscg", "vmsk", "vsms"};
    for (const char* key : kGenerated) record->generated |= memcmp(tag + 4, key, 4) == 0;
    uint64_t length;
    if (IsPsb(header) && HasLongPsbLength(tag + 4)) {
      if (!in.ReadBE64(&length)) break;
    } else {
      uint32_t length32;
      if (!in.ReadBE32(&length32)) break;
      length = length32;
    }
    const uint64_t dataStart = in.Tell();
    if (memcmp(tag + 4, "iOpa", 4) == 0 && length >= 1 && dataStart < extraEnd &&
        !in.ReadByte(&record->fillOpacity))
      break;
    if ((memcmp(tag + 4, "lsct", 4) == 0 || memcmp(tag + 4, "lsdk", 4) == 0) && length >= 4 &&
        dataStart + 4 <= extraEnd) {
      uint32_t kind;
      if (!in.ReadBE32(&kind)) break;
      record->section = kind <= 3 ? static_cast<uint8_t>(kind) : 0;
      // A group's own blend mode follows when the block is long enough: a group passing
      // through may say so only here, its record's key being normal.
      uint8_t key[8];
      if (length >= 12 && dataStart + 12 <= extraEnd && in.Read(key, 8) &&
          memcmp(key, "8BIM", 4) == 0)
        memcpy(record->blendKey, key + 4, 4);
    }
    const bool isColour = memcmp(tag + 4, "SoCo", 4) == 0;
    const bool isGradient = memcmp(tag + 4, "GdFl", 4) == 0;
    const bool isPattern = memcmp(tag + 4, "PtFl", 4) == 0;
    const bool isShape = memcmp(tag + 4, "vscg", 4) == 0;
    sawShape |= isShape || memcmp(tag + 4, "vogk", 4) == 0;
    const bool isStroke = memcmp(tag + 4, "vstk", 4) == 0;
    sawStroke |= isStroke;
    const bool isMask = memcmp(tag + 4, "vmsk", 4) == 0 || memcmp(tag + 4, "vsms", 4) == 0;
    sawMask |= isMask;
    const bool isEffects = memcmp(tag + 4, "lfx2", 4) == 0;
    // A block must lie within the record's extra data before its bytes are taken.
    if ((isColour || isGradient || isPattern || isShape || isStroke || isEffects ||
         (isMask && !mask)) &&
        dataStart <= extraEnd && length <= extraEnd - dataStart && length > 0 && in.Holds(length)) {
      LArray<uint8_t> data;
      if (data.Allocate(length) && in.Read(data.Get(), length)) {
        if (isColour) colour = ReadPsdSolidColour(data.Get(), length, &record->fill);
        if (isGradient) colour = ReadPsdGradientFill(data.Get(), length, &record->fill);
        if (isPattern) colour = ReadPsdPatternFill(data.Get(), length, &record->fill);
        if (isShape) colour = ReadPsdShapeContent(data.Get(), length, &record->fill);
        if (isStroke && !ReadPsdShapeFillEnabled(data.Get(), length, &filled)) filled = false;
        if (isMask) mask = ReadPsdVectorMask(data.Get(), length, &record->fill);
        if (isEffects) ReadPsdColourOverlay(data.Get(), length, &record->overlay);
      }
    }
    at = SaturatingAdd(dataStart, length);
  }
  // Bit 3 of the flags says that bit 4 (the pixels do not matter) is meant.
  record->shape = (record->flags & 0x18) == 0x18 && (sawMask || sawStroke || sawShape);
  // A colour whose mask cannot be read is drawn nowhere rather than everywhere.
  record->fill.hasColour = colour && (mask || !sawMask) && (filled || !sawStroke);
  return in.Seek(extraEnd);
}

// The layer info at the input: the signed layer count, every layer record, then the channel
// data. 0, or 2 when the count is missing or (PSB only) a record fails; a PSD whose records fail
// goes on without layers.
int ReadPsdLayerInfo(CodecByteSource& in, const PsdHeader& header, LLayeredDecodeRequest* request,
                     PsdLayerSet* layers) {
  uint16_t storedCount;
  if (!in.ReadBE16(&storedCount)) return 2;
  // A negative count says the first alpha channel holds the merged transparency; -32768 is
  // 32,768 layers.
  const int32_t signedCount = static_cast<int16_t>(storedCount);
  layers->mergedTransparency = signedCount < 0;
  const uint64_t count = static_cast<uint64_t>(signedCount < 0 ? -signedCount : signedCount);
  if (count == 0) return 0;
  const uint64_t recordsStart = in.Tell();
  // The records must be in the data before their arrays are made: each holds at least its
  // rectangle, channel count, blend signature and key, opacity to filler, and the lengths of its
  // extra data, mask and blending ranges and its name's length byte.
  constexpr uint64_t kLeastRecordBytes = 16 + 2 + 8 + 4 + 4 + 4 + 4 + 1;
  bool read = in.Holds(count * kLeastRecordBytes) && request->AllocateLayers(count) &&
              layers->records.Allocate(count);
  for (uint64_t l = 0; read && l < count; ++l) {
    read = ReadPsdLayerRecord(in, header, &layers->records[l]);
  }
  if (read) {
    layers->count = count;
    layers->channelDataStart = in.Tell();
    return 0;
  }
  if (IsPsb(header)) return 2;
  layers->records.Free();
  in.Seek(recordsStart);
  return 0;
}

// Walks the tagged blocks after the global layer mask info up to end: visit(key, length) is
// called with the input at each block's data and returns true to stop there (the input is then
// left at that data). False when no block stopped the walk.
template <typename Visit>
bool WalkPsdTaggedBlocks(CodecByteSource& in, const PsdHeader& header, uint64_t end,
                         Visit&& visit) {
  for (int block = 0; block < 256; ++block) {
    const uint64_t at = in.Tell();
    uint8_t tag[8];
    // Some writers pad a block beyond its stated length: the next signature may come up to three
    // bytes later.
    bool found = false;
    for (uint64_t slack = 0; slack < 4 && !found; ++slack) {
      if (at + slack + 12 > end || !in.Seek(at + slack) || !in.Read(tag, 8)) return false;
      found = memcmp(tag, "8BIM", 4) == 0 || memcmp(tag, "8B64", 4) == 0;
    }
    if (!found) return false;
    uint64_t length;
    if (IsPsb(header) && HasLongPsbLength(tag + 4)) {
      if (!in.ReadBE64(&length)) return false;
    } else {
      uint32_t length32;
      if (!in.ReadBE32(&length32)) return false;
      length = length32;
    }
    const uint64_t data = in.Tell();
    if (visit(tag + 4, length)) return true;
    if (!in.Seek(SaturatingAdd(data, length))) return false;
  }
  return false;
}

// Documents of 16 bits (and some others) keep their layer info in a tagged block after the
// global layer mask info: "Lr16", "Lr32" or "Layr". Leaves the input at the data of such a
// block; false when there is none.
bool FindPsdTaggedLayerInfo(CodecByteSource& in, const PsdHeader& header, uint64_t end) {
  return WalkPsdTaggedBlocks(in, header, end, [](const uint8_t* key, uint64_t) {
    return memcmp(key, "Lr16", 4) == 0 || memcmp(key, "Lr32", 4) == 0 ||
           memcmp(key, "Layr", 4) == 0;
  });
}

// Patterns kept from one document, and the pixels of one: more and larger are met in none.
constexpr size_t kMostPatterns = 256;
constexpr uint64_t kLargestPatternPixels = uint64_t{1} << 24;

// One colour channel of a pattern (a virtual memory array), 8 bits, raw or PackBits, at the input
// (its data's first byte) into byte `offset` of the pattern's pixels (the first channel makes
// them: opaque black). False when it cannot be read or does not fit the pattern.
bool ReadPsdPatternChannel(CodecByteSource& in, uint64_t end, int offset, bool grey,
                           PsdPattern& pattern) {
  uint32_t depth, rect[4];
  uint16_t depth16;
  uint8_t compression;
  if (!in.ReadBE32(&depth)) return false;
  for (uint32_t& v : rect) {
    if (!in.ReadBE32(&v)) return false;
  }
  if (!in.ReadBE16(&depth16) || !in.ReadByte(&compression)) return false;
  const int64_t height = int64_t{static_cast<int32_t>(rect[2])} - static_cast<int32_t>(rect[0]);
  const int64_t width = int64_t{static_cast<int32_t>(rect[3])} - static_cast<int32_t>(rect[1]);
  if (depth != 8 || compression > 1 || width < 1 || height < 1 ||
      static_cast<uint64_t>(width * height) > kLargestPatternPixels)
    return false;
  // The data must be there before the pattern is made: PackBits expands at most 64-fold.
  const uint64_t samples = static_cast<uint64_t>(width * height);
  const uint64_t least = compression ? 2 * static_cast<uint64_t>(height) + samples / 64 : samples;
  if (in.Tell() + least > end || !in.Holds(least)) return false;
  LImageBuffer& image = pattern.image;
  if (!image.IsValid()) {
    if (!image.Create(static_cast<int>(width), static_cast<int>(height), PixelFormatBGRA32) ||
        !PrefillOpaqueBlack(image))
      return false;
  }
  if (image.GetWidth() != width || image.GetHeight() != height) return false;
  if (compression == 1) in.Skip(2 * static_cast<uint64_t>(height));
  in.SetLimit(end);
  PackBitsReader reader(&in, false);
  if (compression == 1) {
    reader.Reset();
  } else {
    reader.ResetRaw(samples);
  }
  LArray<uint8_t> row;
  bool read = row.Allocate(static_cast<uint64_t>(width));
  const PsdPlacement place =
      grey ? PsdPlacement{kPlaceGrey, 0} : PsdPlacement{kPlaceByte, static_cast<uint8_t>(offset)};
  for (int64_t y = 0; read && y < height; ++y) {
    read = reader.ReadSamples(row.Get(), static_cast<uint64_t>(width));
    if (read)
      PlaceSamples(image.GetWritablePixels() + static_cast<uint64_t>(y) * image.GetStride(), 4,
                   row.Get(), static_cast<uint64_t>(width), place, nullptr, nullptr);
  }
  in.SetLimit(CodecByteSource::kUnknown);
  return read;
}

// The patterns of a "Patt", "Pat2" or "Pat3" block of length bytes at the input: each its
// length, version 1, colour mode, size, Unicode name, Pascal unique id, then its channels as a
// virtual memory array list. Grey and RGB patterns of 8 bits are kept; the others are passed
// over.
void ReadPsdPatterns(CodecByteSource& in, uint64_t length, PsdLayerSet* layers) {
  const uint64_t blockEnd = SaturatingAdd(in.Tell(), length);
  uint64_t at = in.Tell();
  while (at + 4 <= blockEnd && layers->patterns.size() < kMostPatterns && in.Seek(at)) {
    uint32_t patternLength, version, mode, nameUnits, listVersion, listLength, channels;
    uint16_t h, w;
    uint8_t idLength;
    if (!in.ReadBE32(&patternLength) || patternLength == 0) return;
    const uint64_t end = std::min(SaturatingAdd(at + 4, patternLength), blockEnd);
    at = SaturatingAdd(at + 4, (uint64_t{patternLength} + 3) / 4 * 4);
    PsdPattern pattern;
    uint8_t id[256];
    if (!in.ReadBE32(&version) || !in.ReadBE32(&mode) || !in.ReadBE16(&h) || !in.ReadBE16(&w) ||
        !in.ReadBE32(&nameUnits) || !in.Skip(2 * uint64_t{nameUnits}) || !in.ReadByte(&idLength) ||
        !in.Read(id, idLength) || version != 1 ||
        (mode != uint32_t{kModeGrey} && mode != uint32_t{kModeRGB}))
      continue;
    pattern.id.assign(reinterpret_cast<const char*>(id), idLength);
    if (!in.ReadBE32(&listVersion) || !in.ReadBE32(&listLength) || !in.Skip(16) ||
        !in.ReadBE32(&channels) || listVersion != 3)
      continue;
    const int colours = ColourChannelCount(static_cast<int32_t>(mode));
    bool read = true;
    for (int c = 0; read && c < colours && in.Tell() < end; ++c) {
      uint32_t written, arrayLength;
      if (!in.ReadBE32(&written)) read = false;
      if (!read || !written) continue;
      if (!in.ReadBE32(&arrayLength)) read = false;
      if (!read || !arrayLength) continue;
      const uint64_t arrayEnd = std::min(SaturatingAdd(in.Tell(), arrayLength), end);
      read = ReadPsdPatternChannel(in, arrayEnd, 2 - c, mode == kModeGrey, pattern) &&
             in.Seek(arrayEnd);
    }
    if (read && pattern.image.IsValid()) layers->patterns.push_back(std::move(pattern));
  }
}

// Reads the section's length, the layer count and every layer record (from the layer info, or
// from the tagged block that holds it when the layer info is empty), and leaves the input at the
// end of the section. 0, or 2 when the section is cut short or (PSB only) a record fails.
int ReadPsdLayerSection(CodecByteSource& in, const PsdHeader& header,
                        LLayeredDecodeRequest* request, PsdLayerSet* layers) {
  uint64_t sectionLength;
  if (!ReadLength(in, header, &sectionLength)) return 2;
  const uint64_t sectionStart = in.Tell();
  if (sectionLength == 0) return 0;
  const uint64_t end = SaturatingAdd(sectionStart, sectionLength);
  uint64_t infoLength;
  if (!ReadLength(in, header, &infoLength)) return 2;
  const uint64_t infoStart = in.Tell();
  // Without layer info (its length 0) not even the count is there.
  if (infoLength > 0) {
    const int result = ReadPsdLayerInfo(in, header, request, layers);
    if (result) return result;
  }
  if (layers->count == 0 && !layers->mergedTransparency) {
    uint32_t maskLength;
    if (in.Seek(SaturatingAdd(infoStart, infoLength)) && in.ReadBE32(&maskLength) &&
        in.Seek(SaturatingAdd(in.Tell(), maskLength)) && FindPsdTaggedLayerInfo(in, header, end)) {
      // What the block holds is read as the layer info, with no more faults allowed than there.
      layers->Reset();
      if (ReadPsdLayerInfo(in, header, request, layers) != 0) layers->Reset();
    }
  }
  // The patterns that pattern fills name, and the blocks that say the merged image keeps its
  // transparency (whatever the sign of the layer count).
  uint32_t maskLength;
  if (in.Seek(SaturatingAdd(infoStart, infoLength)) && in.ReadBE32(&maskLength) &&
      in.Seek(SaturatingAdd(in.Tell(), maskLength))) {
    WalkPsdTaggedBlocks(in, header, end, [&](const uint8_t* key, uint64_t length) {
      const bool patterns =
          memcmp(key, "Patt", 4) == 0 || memcmp(key, "Pat2", 4) == 0 || memcmp(key, "Pat3", 4) == 0;
      if (patterns && layers->count > 0) ReadPsdPatterns(in, length, layers);
      if (memcmp(key, "Mtrn", 4) == 0 || memcmp(key, "Mt16", 4) == 0 || memcmp(key, "Mt32", 4) == 0)
        layers->mergedTransparency = true;
      return false;
    });
  }
  const uint64_t size = in.Size();
  in.Seek(size != CodecByteSource::kUnknown && end > size ? size : end);
  return 0;
}

// One layer channel as it is read: where its rows start, where its data ends, and the stream
// state between two bands.
struct PsdLayerChannel {
  uint64_t rowsStart = 0;
  uint64_t end = 0;
  bool packBits = false;
  bool started = false;
  uint64_t position = 0;
  int64_t runState = 0;
  uint8_t repeatByte = 0;
};

// Each channel is read from its own data and never beyond it; between two bands a channel keeps
// its place in its stream, so no row table is needed.
class LayerLocator : public PsdChannelLocator {
 public:
  LayerLocator(CodecByteSource& in, PackBitsReader& reader, PsdLayerChannel* channels,
               uint64_t rowBytes, uint64_t height)
      : in(in), reader(reader), channels(channels), rowBytes(rowBytes), height(height) {}

  bool Locate(int index, int, int) override {
    PsdLayerChannel& channel = channels[index];
    in.SetLimit(channel.end);
    if (!channel.started) {
      channel.started = true;
      if (channel.packBits) {
        reader.Reset();
      } else {
        reader.ResetRaw(rowBytes * height);
      }
      return in.Seek(channel.rowsStart);
    }
    reader.runState = channel.runState;
    reader.repeatByte = channel.repeatByte;
    return in.Seek(channel.position);
  }
  void Leave(int index) override {
    PsdLayerChannel& channel = channels[index];
    channel.position = in.Tell();
    channel.runState = reader.runState;
    channel.repeatByte = reader.repeatByte;
  }

 private:
  CodecByteSource& in;
  PackBitsReader& reader;
  PsdLayerChannel* channels;
  uint64_t rowBytes;
  uint64_t height;
};

// Whether the channels set every byte of a pixel before anything reads it (black scales the
// colour in place), so that nothing need be filled before them.
bool CoversEveryByte(const PsdPlacement* placements, int count, int bytesPerPixel) {
  bool set[4] = {};
  for (int i = 0; i < count; ++i) {
    const PsdPlacement& p = placements[i];
    if (p.kind == kPlaceBlack && !(set[0] && set[1] && set[2])) return false;
    if (p.kind == kPlaceGrey || p.kind == kPlacePalette) set[0] = set[1] = set[2] = true;
    if (p.kind == kPlaceByte) set[p.offset] = true;
  }
  for (int b = 0; b < bytesPerPixel; ++b) {
    if (!set[b]) return false;
  }
  return true;
}

// Reads the compression of a layer channel whose data starts at start and notes where its rows
// begin. False for ZIP data, and for data that cannot hold rows x rowBytes bytes (it would fail
// anyway: nothing is made for it).
bool PreparePsdChannelCompression(CodecByteSource& in, const PsdHeader& header,
                                  const PsdChannelInfo& info, uint64_t start, uint64_t rows,
                                  uint64_t rowBytes, PsdLayerChannel* channel) {
  uint16_t compression;
  channel->end = SaturatingAdd(start, info.length);
  in.SetLimit(channel->end);
  if (!in.Seek(start) || !in.ReadBE16(&compression) || compression > 1) return false;
  channel->packBits = compression == 1;
  const uint64_t tableBytes = channel->packBits ? rows * RowCountBytes(header) : 0;
  channel->rowsStart = start + 2 + tableBytes;
  const uint64_t sampleBytes = rowBytes * rows;
  const uint64_t least =
      2 + (channel->packBits ? tableBytes + 2 * ((sampleBytes + 127) / 128) : sampleBytes);
  return info.length >= least && in.Holds(info.length - 2);
}

// Decodes a layer of width x height pixels whose channel data starts at dataStart into image
// (reduced by factor). 0, 1 cancelled, 2 when the layer is left out.
int ReadPsdLayerChannels(CodecByteSource& in, LProgressHandler* progress,
                         const PsdHeader& header, const PsdLayerRecord& record, uint64_t dataStart,
                         int width, int height, int pixelFormat, int factor, const uint8_t* palette,
                         LImageBuffer& image) {
  progress->SetProgress(0);
  if (progress->IsCancelled()) return 1;
  const uint64_t rows = static_cast<uint64_t>(height);
  const uint64_t rowBytes = StoredRowBytes(header, static_cast<uint64_t>(width));
  const uint64_t count = record.channelCount;
  const int bpp = GetPixelFormatStep(pixelFormat);
  LArray<PsdLayerChannel> channels;
  LArray<PsdPlacement> placements;
  if (!channels.Allocate(count) || !placements.Allocate(count)) return 2;

  uint64_t position = dataStart;
  int readCount = 0;
  bool fits = true;
  for (uint64_t i = 0; i < count; ++i) {
    const PsdChannelInfo& info = record.channels[i];
    const uint64_t start = position;
    position = SaturatingAdd(start, info.length);
    // User masks (-2 and below) have a rectangle of their own, kept in the mask data this
    // decoder skips: their rows are not the layer's.
    if (info.id < -1) continue;
    if (!PreparePsdChannelCompression(in, header, info, start, rows, rowBytes,
                                      &channels[static_cast<uint64_t>(readCount)])) {
      fits = false;
      break;
    }
    placements[static_cast<uint64_t>(readCount)] = LayerPlacement(header.colorMode, info.id, bpp);
    ++readCount;
  }
  in.SetLimit(CodecByteSource::kUnknown);
  if (!fits || readCount == 0) return 2;
  const int outWidth = width / factor, outHeight = height / factor;
  if (outWidth < 1 || outHeight < 1) return 2;
  if (!image.Create(outWidth, outHeight, pixelFormat) || !image.GetWritablePixels()) return 2;

  PackBitsReader reader = PsdSampleReader(in, header);
  LayerLocator locator(in, reader, channels.Get(), rowBytes, rows);
  PsdPlaneJob job{&reader,
                  placements.Get(),
                  readCount,
                  width,
                  height,
                  factor,
                  palette,
                  !CoversEveryByte(placements.Get(), readCount, bpp),
                  true,
                  progress,
                  1.0 / (static_cast<double>(count) * static_cast<double>(rows))};
  const int result = ReadPsdPlanes(job, locator, image);
  in.SetLimit(CodecByteSource::kUnknown);
  if (result == 0 && header.colorMode == kModeLab) LabToSRGB(image);
  return result;
}

// Decodes the user mask channel of a layer whose channel data starts at dataStart into mask
// (greys in format 1, reduced by factor). 0, 1 cancelled, 2 when there is none to read (mask
// then left empty).
int ReadPsdMaskChannel(CodecByteSource& in, LProgressHandler* progress, const PsdHeader& header,
                       const PsdLayerRecord& record, uint64_t dataStart, int factor,
                       LImageBuffer& mask) {
  const PsdUserMask& m = record.mask;
  const int64_t width = int64_t{m.right} - m.left, height = int64_t{m.bottom} - m.top;
  if (width < factor || height < factor || width > INT32_MAX || height > INT32_MAX) return 2;
  uint64_t start = dataStart;
  const PsdChannelInfo* info = nullptr;
  for (uint64_t i = 0; i < record.channelCount && !info; ++i) {
    if (record.channels[i].id == m.channelId) {
      info = &record.channels[i];
    } else {
      start = SaturatingAdd(start, record.channels[i].length);
    }
  }
  if (!info) return 2;
  const uint64_t rows = static_cast<uint64_t>(height);
  const uint64_t rowBytes = StoredRowBytes(header, static_cast<uint64_t>(width));
  PsdLayerChannel channel;
  const bool fits =
      PreparePsdChannelCompression(in, header, *info, start, rows, rowBytes, &channel);
  in.SetLimit(CodecByteSource::kUnknown);
  if (!fits) return 2;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (!mask.Create(w / factor, h / factor, PixelFormatBGR24) || !mask.GetWritablePixels())
    return 2;
  PackBitsReader reader = PsdSampleReader(in, header);
  LayerLocator locator(in, reader, &channel, rowBytes, rows);
  const PsdPlacement grey{kPlaceGrey, 0};
  PsdPlaneJob job{&reader, &grey, 1,     w,    h, factor, nullptr, false, false, progress,
                  1.0 / static_cast<double>(rows)};
  const int result = ReadPsdPlanes(job, locator, mask);
  in.SetLimit(CodecByteSource::kUnknown);
  // A mask cut short is none: the rows it never reached hold nothing that was read.
  if (result != 0) mask.Clear();
  return result;
}

// Scales the alpha of a layer (format 0) lying at (x, y) by its user mask (or a vector mask's
// coverage) lying at (maskX, maskY),
// the mask's outside value beyond its rectangle, and by the density. Without mask pixels (none
// could be read) only the density applies.
void ApplyPsdUserMask(LImageBuffer& layer, int64_t x, int64_t y, const LImageBuffer& mask,
                      int64_t maskX, int64_t maskY, uint8_t outside, uint8_t density) {
  uint8_t* pixels = layer.GetWritablePixels();
  if (!pixels) return;
  const uint8_t* maskPixels = mask.IsValid() ? mask.GetPixels() : nullptr;
  const uint64_t stride = layer.GetStride(), maskStride = maskPixels ? mask.GetStride() : 0;
  const int64_t width = layer.GetWidth(), maskWidth = maskPixels ? mask.GetWidth() : 0,
                maskHeight = maskPixels ? mask.GetHeight() : 0;
  // A grey mask (format 1), or coverage as the alpha of format 0.
  const int maskStep = GetPixelFormatStep(mask.GetPixelFormat());
  const int maskByte = mask.GetPixelFormat() == PixelFormatBGRA32 ? 3 : 0;
  LParallelBands::Run(
      layer.GetHeight(), LParallelBands::MinRowsForBytes(stride), 1, [&](int first, int end) {
        for (int row = first; row < end; ++row) {
          uint8_t* p = pixels + static_cast<uint64_t>(row) * stride;
          const int64_t my = y + row - maskY;
          const uint8_t* maskRow = maskPixels && my >= 0 && my < maskHeight
                                       ? maskPixels + static_cast<uint64_t>(my) * maskStride
                                       : nullptr;
          for (int64_t i = 0; i < width; ++i, p += 4) {
            uint32_t value = 255;
            if (maskPixels) {
              const int64_t mx = x + i - maskX;
              value = maskRow && mx >= 0 && mx < maskWidth ? maskRow[mx * maskStep + maskByte]
                                                           : outside;
            }
            p[3] = static_cast<uint8_t>((p[3] * value * density + 32512) / 65025);
          }
        }
      });
}

bool ConvertToAlphaFormat(LImageBuffer& image) {
  LImageBuffer converted;
  if (!converted.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGRA32) ||
      !converted.ConvertFrom(image)) {
    return false;
  }
  return image.Swap(converted);
}

// The colours of a clipping group (its base with its clipped layers laid over it) take the
// base's own alpha: the clipped layers show only as much as the base does.
void TakeBaseAlpha(LImageBuffer& group, const LImageBuffer& base) {
  uint8_t* pixels = group.GetWritablePixels();
  const uint8_t* basePixels = base.GetPixels();
  if (!pixels || !basePixels || group.GetWidth() != base.GetWidth() ||
      group.GetHeight() != base.GetHeight())
    return;
  const uint64_t stride = group.GetStride(), baseStride = base.GetStride();
  const bool baseAlpha = base.GetPixelFormat() == PixelFormatBGRA32;
  const int baseStep = GetPixelFormatStep(base.GetPixelFormat());
  const int width = group.GetWidth();
  LParallelBands::Run(
      group.GetHeight(), LParallelBands::MinRowsForBytes(stride), 1, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
          uint8_t* row = pixels + static_cast<uint64_t>(y) * stride;
          const uint8_t* baseRow = basePixels + static_cast<uint64_t>(y) * baseStride;
          for (int x = 0; x < width; ++x)
            row[x * 4 + 3] = baseAlpha ? baseRow[x * baseStep + 3] : 255;
        }
      });
}

// Shows a group drawn over a copy of the backdrop (format 0, the composite's size, as its weight
// is) on the backdrop (format 0) lying at (x, y) on it, pixel by pixel as far as the weight's
// alpha times the opacity lets it: weighed by their alphas, the backdrop's and the drawn colours
// mix by that share. Beyond the drawn image the backdrop stays as it was.
void ShowPsdGroupOverBackdrop(const LImageBuffer& drawn, const LImageBuffer& weight,
                              uint8_t opacity, LImageBuffer& backdrop, int64_t x, int64_t y) {
  uint8_t* target = backdrop.GetWritablePixels();
  const uint8_t* source = drawn.GetPixels();
  const uint8_t* weights = weight.GetPixels();
  if (!target || !source || !weights || weight.GetWidth() != drawn.GetWidth() ||
      weight.GetHeight() != drawn.GetHeight() || backdrop.GetPixelFormat() != PixelFormatBGRA32)
    return;
  const int64_t left = std::max<int64_t>(0, -x), top = std::max<int64_t>(0, -y);
  const int64_t right = std::min<int64_t>(backdrop.GetWidth(), drawn.GetWidth() - x);
  const int64_t bottom = std::min<int64_t>(backdrop.GetHeight(), drawn.GetHeight() - y);
  if (left >= right || top >= bottom) return;
  const int width = static_cast<int>(right - left);
  const uint64_t stride = backdrop.GetStride();
  LParallelBands::Run(
      static_cast<int>(bottom - top), LParallelBands::MinRowsForBytes(stride), 1,
      [&](int first, int end) {
        for (int row = first; row < end; ++row) {
          const int64_t by = top + row;
          const uint64_t at = static_cast<uint64_t>(by + y) * drawn.GetStride() +
                              static_cast<uint64_t>(left + x) * 4;
          uint8_t* d =
              target + static_cast<uint64_t>(by) * stride + static_cast<uint64_t>(left) * 4;
          const uint8_t* s = source + at;
          const uint8_t* w = weights + at;
          for (int i = 0; i < width; ++i, d += 4, s += 4, w += 4) {
            const float share = w[3] * static_cast<float>(opacity) / (255.0f * 255.0f);
            const float under = d[3] / 255.0f, over = s[3] / 255.0f;
            const float alpha = under + share * (over - under);
            for (int c = 0; c < 3; ++c) {
              const float premultiplied = d[c] * under + share * (s[c] * over - d[c] * under);
              d[c] =
                  alpha > 0
                      ? static_cast<uint8_t>(std::clamp(premultiplied / alpha + 0.5f, 0.0f, 255.0f))
                      : 0;
            }
            d[3] = static_cast<uint8_t>(std::clamp(alpha * 255.0f + 0.5f, 0.0f, 255.0f));
          }
        }
      });
}

// Where both show, a layer of another mode lays the mode's mix M of its colour S and the
// composite's D: over a backdrop of alpha d, its colour is (1 - d) S + d M, laid over as below.
void BlendPsdPixelByMode(PsdBlendMode mode, const uint8_t* s, uint32_t sa, uint8_t* d) {
  float mixed[3];
  MixPsdPixel(mode, d, s, mixed);
  const float as = sa / 255.0f, ad = d[3] / 255.0f;
  const float total = as + ad * (1 - as);
  for (int c = 0; c < 3; ++c) {
    const float laid = (1 - ad) * s[c] + ad * mixed[c];
    const float value = (as * laid + (1 - as) * ad * d[c]) / total;
    d[c] = static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
  }
  d[3] = static_cast<uint8_t>(total * 255.0f + 0.5f);
}

// Lays a layer (pixel format 0 or 1) at (x, y) over the composite (format 0), clipped to it:
// source over, with the layer's opacity applied to its alpha. The composite starts transparent,
// so colours are weighed by both alphas: out alpha = s + d (1 - s), out colour = (S s + D d
// (1 - s)) / out alpha, rounded. Other modes mix the colours first (BlendPsdPixelByMode).
void BlendPsdLayer(const LImageBuffer& layer, uint8_t opacity, PsdBlendMode mode,
                   LImageBuffer& composite, int64_t x, int64_t y) {
  const int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
  const int64_t right = std::min<int64_t>(x + layer.GetWidth(), composite.GetWidth());
  const int64_t bottom = std::min<int64_t>(y + layer.GetHeight(), composite.GetHeight());
  if (left >= right || top >= bottom || opacity == 0) return;
  const int step = GetPixelFormatStep(layer.GetPixelFormat());
  const bool hasAlpha = layer.GetPixelFormat() == PixelFormatBGRA32;
  const uint8_t* source = layer.GetPixels();
  uint8_t* target = composite.GetWritablePixels();
  if (!source || !target) return;
  const uint64_t sourceStride = layer.GetStride(), targetStride = composite.GetStride();
  const int width = static_cast<int>(right - left);
  LParallelBands::Run(
      static_cast<int>(bottom - top), LParallelBands::MinRowsForBytes(targetStride), 1,
      [&](int first, int end) {
        for (int row = first; row < end; ++row) {
          const int64_t docY = top + row;
          const uint8_t* s = source + static_cast<uint64_t>(docY - y) * sourceStride +
                             static_cast<uint64_t>(left - x) * step;
          uint8_t* d =
              target + static_cast<uint64_t>(docY) * targetStride + static_cast<uint64_t>(left) * 4;
          for (int i = 0; i < width; ++i, s += step, d += 4) {
            const uint32_t sa = ((hasAlpha ? s[3] : 255u) * opacity + 127) / 255;
            if (sa == 0) continue;
            const uint32_t da = d[3];
            if (mode != PsdBlendMode::kNormal && da != 0) {
              BlendPsdPixelByMode(mode, s, sa, d);
              continue;
            }
            // Over nothing, or opaque: the layer's pixel as it is (what the sums below give).
            if (sa == 255 || da == 0) {
              d[0] = s[0], d[1] = s[1], d[2] = s[2];
              d[3] = static_cast<uint8_t>(sa);
              continue;
            }
            // Over an opaque pixel the total is a constant, which spares the division.
            if (da == 255) {
              const uint32_t under = 255 * (255 - sa);
              for (int c = 0; c < 3; ++c) {
                d[c] = static_cast<uint8_t>((s[c] * sa * 255 + d[c] * under + 32512) / 65025);
              }
              continue;
            }
            // Both weights in units of 1 / (255 x 255).
            const uint32_t under = da * (255 - sa);
            const uint32_t total = sa * 255 + under;
            for (int c = 0; c < 3; ++c) {
              d[c] = static_cast<uint8_t>((s[c] * sa * 255 + d[c] * under + total / 2) / total);
            }
            d[3] = static_cast<uint8_t>((total + 127) / 255);
          }
        }
      });
}

// The layer's opacity with its fill opacity.
uint8_t LayerOpacity(const PsdLayerRecord& record) {
  return static_cast<uint8_t>((record.opacity * record.fillOpacity + 127) / 255);
}

// Where the paint of a fill or shape layer without pixels lies on the composite (width x height,
// reduced by factor): a shape layer's in the box of its shape's anchors; another's in its
// record's rectangle, whose right and bottom edges stand at the document's when 0.
PsdFillBox FillLayerBox(const PsdLayerRecord& record, int width, int height, int factor) {
  if (record.shape) return PsdVectorMaskBox(record.fill, width, height);
  auto place = [factor](int32_t v, int size) {
    return static_cast<int>(std::clamp<int64_t>(v / factor, 0, size));
  };
  return {place(record.left, width), place(record.top, height),
          record.right ? place(record.right, width) : width,
          record.bottom ? place(record.bottom, height) : height};
}

// A base layer and the layers clipped to it, laid on the composite together once the last of
// them is known: the clipped layers are laid over the base's own pixels (before its masks), in
// their modes and opacities, and the group shows as much as the base does, in the base's mode
// and opacity. The request's layer list keeps the base's image.
struct PsdClippingGroup {
  // Lays what is waiting on the composite.
  void Finish(LImageBuffer& composite, LImageBuffer& base) {
    if (!waiting) return;
    waiting = false;
    if (colours.IsValid()) {
      // The base's colour overlay covers its clipped layers too.
      ApplyPsdColourOverlay(overlay, colours);
      TakeBaseAlpha(colours, base);
      BlendPsdLayer(colours, opacity, mode, composite, x, y);
      colours.Clear();
      return;
    }
    BlendPsdLayer(base, opacity, mode, composite, x, y);
  }

  bool waiting = false;
  LImageBuffer colours;  // the base's pixels with the clipped layers over them
  int64_t x = 0, y = 0;
  uint8_t opacity = 255;
  PsdBlendMode mode = PsdBlendMode::kNormal;
  PsdColourOverlay overlay;
};

// How the layers stand in their groups, in file order (bottom first). A clipped layer is clipped
// to the nearest layer or group below it in its own group; one with none there (at the bottom of
// its group) is drawn as any other layer, and so are the clipped layers above it. The layers of a
// hidden group are not drawn. A group that is the base of clipped layers, or is clipped itself,
// or blends in a mode of its own (not passing through), is drawn apart from what lies under it
// before it is laid on it as one layer. A group passing through with a mask or less than full
// opacity is drawn apart over a copy of what lies under it, which it then shows through the
// mask and opacity; one clipped to a base is drawn over a copy of the base's colours in the
// same way. The others lay their layers straight on the composite.
struct PsdLayerTree {
  static constexpr uint64_t kNone = UINT64_MAX;

  bool Build(const PsdLayerSet& layers) {
    const uint64_t count = layers.count;
    size = count;
    if (!clipped.Allocate(count) || !skipped.Allocate(count) || !partner.Allocate(count))
      return false;
    LArray<uint64_t> open;
    if (!open.Allocate(count)) return false;
    uint64_t depth = 0;
    bool orphans = false;
    for (uint64_t l = 0; l < count; ++l) {
      const PsdLayerRecord& r = layers.records[l];
      partner[l] = kNone;
      if (r.clipping == 1 && r.section != 3) {
        if (l == 0 || layers.records[l - 1].section == 3) orphans = true;
        clipped[l] = !orphans;
      } else {
        orphans = false;
        clipped[l] = false;
      }
      if (r.section == 3) {
        open[depth++] = l;
      } else if ((r.section == 1 || r.section == 2) && depth > 0) {
        partner[l] = open[--depth];
        partner[partner[l]] = l;
      }
    }
    if (!veiled.Allocate(count) || !isolated.Allocate(count)) return false;
    for (uint64_t l = 0; l < count; ++l) {
      const PsdLayerRecord& r = layers.records[l];
      const bool closes = partner[l] != kNone && partner[l] < l;
      const bool passes = memcmp(r.blendKey, "pass", 4) == 0;
      isolated[l] = closes && !passes;
      veiled[l] = closes && passes && (r.mask.present || r.opacity != 255 || r.fillOpacity != 255);
    }
    uint64_t hiddenOpen = 0;
    for (uint64_t l = 0; l < count; ++l) {
      const PsdLayerRecord& r = layers.records[l];
      const bool paired = partner[l] != kNone;
      if (paired && r.section == 3) {
        const bool hidden = (layers.records[partner[l]].flags & 2) != 0;
        skipped[l] = hiddenOpen > 0 || hidden;
        hiddenOpen += hidden ? 1 : 0;
        continue;
      }
      if (paired && (r.flags & 2)) --hiddenOpen;
      skipped[l] = hiddenOpen > 0;
    }
    return true;
  }
  // The record after l at its level: past the group that opens there.
  uint64_t NextSibling(uint64_t l) const {
    const uint64_t next = l + 1;
    return next < size && partner[next] != kNone && partner[next] > next ? partner[next] : next;
  }
  bool IsBase(uint64_t l) const {
    const uint64_t next = NextSibling(l);
    return !clipped[l] && next < size && clipped[next];
  }
  // Whether the group that record l opens is drawn apart.
  bool OpensApart(uint64_t l) const {
    const uint64_t closing = partner[l];
    return closing != kNone && closing > l &&
           (clipped[closing] || IsBase(closing) || isolated[closing] || veiled[closing]);
  }
  // Whether the group that record l opens is drawn over a copy of what lies under it (the
  // composite, or the colours of the base it is clipped to).
  bool OpensOverBackdrop(uint64_t l) const {
    const uint64_t closing = partner[l];
    return OpensApart(l) && !isolated[closing] && (veiled[closing] || clipped[closing]) &&
           !IsBase(closing);
  }

  uint64_t size = 0;
  LArray<uint8_t> clipped;   // clipped to a base
  LArray<uint8_t> isolated;  // the record closing a group that blends in a mode of its own
  LArray<uint8_t> veiled;    // the record closing a group passing through, masked or not opaque
  LArray<uint8_t> skipped;   // inside a hidden group, or opening one
  LArray<uint64_t> partner;  // a group's opening and closing records name each other
};

// The layers drawn on one surface: the composite, or a group drawn apart (its own pixels, the
// size of the composite, transparent where none of its layers shows) until the record that
// closes it.
struct PsdLayerFrame {
  LImageBuffer pixels;
  uint64_t closing = PsdLayerTree::kNone;
  PsdClippingGroup group;
  uint64_t base = PsdLayerTree::kNone;
  // Layers clipped to a base that does not show (hidden, or without pixels) do not show either.
  bool baseShown = false;
  // Drawn over a copy of what lies under the group.
  bool overBackdrop = false;
};

// Decodes the layers in file order (bottom first) and blends the visible ones into the
// composite. 0, 1 when cancelled (the current and every later layer left out), or 2 when memory
// for a group drawn apart is refused.
int ReadPsdLayers(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& composite,
                  const PsdHeader& header, const PsdLayerSet& layers, int factor,
                  const uint8_t* palette, LLayeredDecodeRequest* request, bool* onlyDescribed) {
  // Set while every layer that shows is a fill or shape layer without pixels, skipped here.
  *onlyDescribed = false;
  PsdLayerTree tree;
  if (!tree.Build(layers)) return 2;
  bool drawn = false;
  uint64_t position = layers.channelDataStart;
  std::vector<std::unique_ptr<PsdLayerFrame>> frames;
  frames.push_back(std::make_unique<PsdLayerFrame>());
  auto surface = [&]() -> LImageBuffer& {
    return frames.size() == 1 ? composite : frames.back()->pixels;
  };
  // Lays the frame's waiting clipping group on the surface.
  auto finish = [&](PsdLayerFrame& frame, LImageBuffer& on) {
    if (frame.group.waiting) frame.group.Finish(on, request->layers[frame.base]);
  };
  const double share = 1.0 / static_cast<double>(layers.count);
  for (uint64_t l = 0; l < layers.count; ++l) {
    const PsdLayerRecord& record = layers.records[l];
    uint64_t length = 0;
    for (uint64_t i = 0; i < record.channelCount; ++i) {
      length = SaturatingAdd(length, record.channels[i].length);
    }
    const uint64_t start = position;
    position = SaturatingAdd(position, length);
    if (tree.skipped[l]) continue;
    // A group drawn apart ends: its pixels are the image of its record.
    LImageBuffer apart;
    bool overBackdrop = false;
    if (frames.size() > 1 && frames.back()->closing == l) {
      PsdLayerFrame& inner = *frames.back();
      finish(inner, inner.pixels);
      if (inner.base != PsdLayerTree::kNone) request->layers[inner.base].Clear();
      apart.MoveFrom(inner.pixels);
      overBackdrop = inner.overBackdrop;
      frames.pop_back();
    }
    // A group passing through shows what its layers made of the backdrop through its mask and
    // opacity: where they hide it, the backdrop as it was.
    if (overBackdrop) {
      PsdLayerFrame& outer = *frames.back();
      // Clipped to a base that does not show, it does not show either.
      if (tree.clipped[l] && (!outer.baseShown || !outer.group.colours.IsValid())) continue;
      LImageBuffer weight;
      if (!weight.Create(apart.GetWidth(), apart.GetHeight(), PixelFormatBGRA32) ||
          !weight.GetWritablePixels())
        return 2;
      const uint32_t opaqueWhite = 0xFFFFFFFF;
      weight.Fill(&opaqueWhite);
      if (record.mask.present) {
        LProgressRange range(progress, static_cast<double>(l) * share, share);
        LImageBuffer mask;
        if (ReadPsdMaskChannel(in, &range, header, record, start, factor, mask) == 1) return 1;
        ApplyPsdUserMask(weight, 0, 0, mask, record.mask.left / factor, record.mask.top / factor,
                         record.mask.outside, record.mask.density);
      }
      if (tree.clipped[l]) {
        ShowPsdGroupOverBackdrop(apart, weight, LayerOpacity(record), outer.group.colours,
                                 outer.group.x, outer.group.y);
      } else {
        ShowPsdGroupOverBackdrop(apart, weight, LayerOpacity(record), surface(), 0, 0);
        outer.baseShown = false;
      }
      continue;
    }
    PsdLayerFrame& frame = *frames.back();
    const int64_t width = int64_t{record.right} - record.left;
    const int64_t height = int64_t{record.bottom} - record.top;
    const bool missed = !(record.flags & 2) && record.generated;
    const bool clipped = tree.clipped[l];
    const bool opensApart = tree.OpensApart(l);
    // A group clipped to the base below it leaves the base waiting while its layers are drawn.
    if (!clipped && !(opensApart && tree.clipped[tree.partner[l]])) {
      finish(frame, surface());
      frame.baseShown = false;
    }
    if (opensApart) {
      auto opened = std::make_unique<PsdLayerFrame>();
      if (!opened->pixels.Create(composite.GetWidth(), composite.GetHeight(), PixelFormatBGRA32) ||
          !opened->pixels.GetWritablePixels())
        return 2;
      opened->overBackdrop = tree.OpensOverBackdrop(l);
      if (opened->overBackdrop && !tree.clipped[tree.partner[l]]) {
        if (!opened->pixels.CopyPixelsFrom(surface())) return 2;
      } else {
        opened->pixels.ZeroPixels();
        // A group clipped to a base draws over the base's colours.
        if (opened->overBackdrop && frame.group.colours.IsValid())
          BlendPsdLayer(frame.group.colours, 255, PsdBlendMode::kNormal, opened->pixels,
                        frame.group.x, frame.group.y);
      }
      opened->closing = tree.partner[l];
      frames.push_back(std::move(opened));
      continue;
    }
    if (clipped && !frame.baseShown) continue;
    LProgressRange range(progress, static_cast<double>(l) * share, share);
    LImageBuffer image;
    int result = 2;
    const int format = ChoosePsdPixelFormat(header.colorMode, header.depth, record.channelCount);
    const bool apartDrawn = apart.IsValid();
    if (apartDrawn) {
      image.MoveFrom(apart);
      result = 0;
    } else if (width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
               format >= 0) {
      result = ReadPsdLayerChannels(in, &range, header, record, start, static_cast<int>(width),
                                    static_cast<int>(height), format, factor, palette, image);
      if (result == 1) return 1;
    }
    // A group drawn apart covers the composite.
    int64_t x = apartDrawn ? 0 : record.left / factor, y = apartDrawn ? 0 : record.top / factor;
    if (result != 0 || !image.IsValid()) {
      // A fill without pixels is drawn from its description, in its box, inside its vector
      // mask; a hidden one is not needed.
      const int cw = composite.GetWidth(), ch = composite.GetHeight();
      const bool filled =
          missed && record.fill.hasColour &&
          RenderPsdFillLayer(record.fill, cw, ch, FillLayerBox(record, cw, ch, factor), &range,
                             image, layers.FindPattern(record.fill.patternId));
      if (range.IsCancelled()) return 1;
      if (!filled) {
        *onlyDescribed |= missed && !drawn;
        continue;
      }
      x = y = 0;
    }
    // Bit 1 of the flags hides the layer; positions beyond the int range lie outside any
    // composite.
    const bool hidden = (record.flags & 2) != 0;
    if (hidden || x > INT32_MAX || x < INT32_MIN || y > INT32_MAX || y < INT32_MIN) continue;
    auto withAlpha = [&image] {
      return image.GetPixelFormat() == PixelFormatBGRA32 || ConvertToAlphaFormat(image);
    };
    // A base with layers clipped to it lays them over its own pixels, before its masks.
    const bool isBase = tree.IsBase(l);
    LImageBuffer colours;
    if (isBase && (!colours.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGRA32) ||
                   !colours.ConvertFrom(image)))
      colours.Clear();
    // The user mask limits what shows of any layer, drawn or described.
    if (record.mask.present && withAlpha()) {
      LImageBuffer mask;
      if (ReadPsdMaskChannel(in, &range, header, record, start, factor, mask) == 1) return 1;
      ApplyPsdUserMask(image, x, y, mask, record.mask.left / factor, record.mask.top / factor,
                       record.mask.outside, record.mask.density);
    }
    // So does its vector mask, also of a layer drawn from its pixels: a shape layer's pixels fill
    // the box of its shape, whose edges are the mask's.
    if (result == 0 && record.fill.hasMask && withAlpha()) {
      LImageBuffer shape;
      if (RenderPsdVectorMask(record.fill, composite.GetWidth(), composite.GetHeight(), &range,
                              shape)) {
        ApplyPsdUserMask(image, x, y, shape, 0, 0, 0, 255);
      } else if (range.IsCancelled()) {
        return 1;
      }
    }
    // A colour overlay effect paints over the layer's own colours.
    if (record.overlay.enabled && withAlpha()) ApplyPsdColourOverlay(record.overlay, image);
    drawn = true;
    *onlyDescribed = false;
    PsdClippingGroup& group = frame.group;
    if (clipped) {
      // Without the base's pixels (memory refused) the clipped layers are left out.
      if (group.colours.IsValid())
        BlendPsdLayer(image, LayerOpacity(record), PsdBlendModeOfKey(record.blendKey),
                      group.colours, x - group.x, y - group.y);
      continue;
    }
    // Only the base of later clipped layers is needed again: the other images go now rather
    // than each holding a document's worth of memory until the end.
    if (frame.base != PsdLayerTree::kNone) request->layers[frame.base].Clear();
    request->layers[l].MoveFrom(image);
    frame.base = l;
    group.waiting = true;
    group.colours.Clear();
    group.colours.MoveFrom(colours);
    group.x = x, group.y = y;
    group.opacity = LayerOpacity(record);
    group.mode = PsdBlendModeOfKey(record.blendKey);
    group.overlay = record.overlay;
    frame.baseShown = true;
  }
  finish(*frames.front(), composite);
  return 0;
}

// Every pixel opaque white: every byte of a row of format 0 or 1 is 0xFF.
bool IsBlankWhite(const LImageBuffer& image) {
  const uint8_t* pixels = image.GetPixels();
  if (!pixels) return false;
  const uint64_t stride = image.GetStride();
  const uint64_t rowBytes = image.GetMinimumRowBytes();
  std::atomic<bool> blank{true};
  LParallelBands::Run(image.GetHeight(), LParallelBands::MinRowsForBytes(rowBytes), 1,
                      [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                          if (!blank.load(std::memory_order_relaxed)) return;
                          const uint8_t* row = pixels + static_cast<uint64_t>(y) * stride;
                          uint8_t all = 0xFF;
                          for (uint64_t i = 0; i < rowBytes; ++i) all &= row[i];
                          if (all != 0xFF) {
                            blank.store(false, std::memory_order_relaxed);
                            return;
                          }
                        }
                      });
  return blank.load();
}

int DecodePsd(CodecByteSource& in, LProgressHandler* progress, LLayeredDecodeRequest* request) {
  progress->SetStatusTextFormatted(0, "Decoding %s image", "PSD");
  PsdHeader header;
  if (ReadPsdHeader(in, &header) != 0) return 2;

  uint8_t palette[kPaletteEntries * 4] = {};
  uint32_t colourDataLength;
  if (!in.ReadBE32(&colourDataLength)) return 2;
  if (header.colorMode == kModeIndexed) {
    if (colourDataLength != kPaletteBytes || !ReadPsdPalette(in, palette)) return 2;
  } else {
    in.Skip(colourDataLength);
  }
  if (ChoosePsdPixelFormat(header.colorMode, header.depth, header.channelCount) < 0) return 2;
  const int factor = PsdReductionFactor(header.width, header.height);
  PsdResources resources;
  if (!ReadPsdResources(in, &resources)) return 2;

  // The layers are only read here; their pixels are decoded once the merged image has shown
  // itself blank, since otherwise the composite is never used.
  PsdLayerSet layers;
  int result = ReadPsdLayerSection(in, header, request, &layers);
  if (result) return result;

  // Of the channels beyond the colours one can be the merged image's transparency, only when the
  // layer count, a block after the layers or the resources say so: the one whose alpha
  // identifier is 0, else the first. The others are spot colours and saved selections, which are
  // never alpha; so are all channels of a multichannel document, and bitmaps have none.
  const int colours = ColourChannelCount(header.colorMode);
  const int extra = header.channelCount - colours;
  int alphaChannel = -1;
  if (extra > 0 && header.colorMode != kModeMultichannel && header.colorMode != kModeBitmap) {
    const int64_t named =
        int64_t{header.channelCount} - resources.alphaIdCount + resources.transparencyIdAt;
    if (resources.transparencyIdAt >= 0 && named >= colours && named < header.channelCount)
      alphaChannel = static_cast<int>(named);
    else if (layers.mergedTransparency ||
             (resources.describesChannels &&
              static_cast<uint32_t>(extra) > resources.describedChannels))
      alphaChannel = colours;
  }
  const bool transparency = alphaChannel >= 0;
  const int used = transparency ? alphaChannel + 1 : colours;
  int format =
      ChoosePsdPixelFormat(header.colorMode, header.depth, colours + (transparency ? 1 : 0));
  // An opaque CMYK document with its own profile is shown through it, as viewers show ink;
  // without one the plain conversion stays.
  const bool rawInk = header.colorMode == kModeCMYK && !transparency && resources.profile &&
                      resources.profile->ColourSpace() == LColourProfile::kSpaceCMYK;
  if (rawInk) format = PixelFormatBGRA32;
  // An indexed document may name one palette entry transparent instead.
  if (header.colorMode == kModeIndexed && resources.transparentIndex >= 0) {
    palette[4 * resources.transparentIndex + 3] = 0;
    format = PixelFormatBGRA32;
  }
  LImageBuffer& out = *request->out;
  // Lab values are unmatted once they are colours.
  const bool lab = header.colorMode == kModeLab;
  result = ReadPsdImageData(in, progress, header, format, used, factor, palette,
                            transparency && !lab, out, rawInk);
  if (result) return result;
  if (rawInk) InkToSRGB(out, resources.profile, true);
  if (lab) {
    LabToSRGB(out);
    if (transparency)
      FinishMattedRows(out.GetWritablePixels(), out.GetStride(), out.GetWidth(), out.GetHeight(),
                       nullptr, 0);
  }

  // Written without its merged image (only white in its place), the document shows the layers.
  if (layers.count > 0 && (!resources.realMergedImage || IsBlankWhite(out))) {
    LImageBuffer composite;
    if (composite.Create(out.GetWidth(), out.GetHeight(), PixelFormatBGRA32) &&
        composite.GetWritablePixels()) {
      // Transparent where no layer shows.
      composite.ZeroPixels();
      bool onlyDescribed = false;
      result = ReadPsdLayers(in, progress, composite, header, layers, factor, palette, request,
                             &onlyDescribed);
      if (result) return result;
      // A layer without pixels is left out of the composite; only when the layers that show are
      // all such does the merged image stand for the document.
      if (composite.IsValid() && !onlyDescribed) out.Swap(composite);
    }
  }
  // Indexed and CMYK documents become RGB here; their profiles describe other values. A grey
  // document's greys become equal reds, greens and blues, which its grey profile still describes.
  if (header.colorMode == kModeRGB && resources.profile && resources.profile->IsRgb())
    out.SetColourProfile(resources.profile);
  if (IsGreyMode(header.colorMode) && header.colorMode != kModeMultichannel)
    out.SetColourProfile(LColourProfile::Fitting(resources.profile, true));
  request->sourceBitsPerPixel = header.depth * header.channelCount;
  return 0;
}

int DecodePsdFrom(CodecByteSource& in, LProgressHandler* progress,
                  LLayeredDecodeRequest* request) {
  if (!in.IsReady()) return 2;
  return DecodePsd(in, progress, request);
}

}  // namespace

int ChoosePsdPixelFormat(int32_t colorMode, int depth, int channelCount) {
  // Only bitmaps have one bit a pixel, and only that; they have no transparency.
  if ((depth == 1) != (colorMode == kModeBitmap)) return -1;
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return -1;
  switch (colorMode) {
    case kModeBitmap:
    case kModeMultichannel:
      return channelCount >= 1 ? PixelFormatBGR24 : -1;
    case kModeGrey:
    case kModeDuotone:
      return channelCount >= 2 ? PixelFormatBGRA32 : channelCount == 1 ? PixelFormatBGR24 : -1;
    case kModeIndexed:
      return depth == 8 && channelCount == 1 ? PixelFormatBGR24 : -1;
    case kModeRGB:
    case kModeLab:
      return channelCount >= 4 ? PixelFormatBGRA32 : channelCount == 3 ? PixelFormatBGR24 : -1;
    case kModeCMYK:
      return channelCount >= 5 ? PixelFormatBGRA32 : channelCount == 4 ? PixelFormatBGR24 : -1;
    default:
      return -1;
  }
}

int PsdReductionFactor(uint32_t width, uint32_t height) {
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels <= kLargestUnreducedPixels) return 1;
  const int n = static_cast<int>(std::ceil(
      std::sqrt(static_cast<double>(pixels) / static_cast<double>(kLargestUnreducedPixels))));
  return n >= 2 ? n : 1;
}

int DecodePsdFromMemory(LProgressHandler* progress, LLayeredDecodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->out || !request->memorySource) return 2;
  CodecByteSource in(request->memorySource);
  return DecodePsdFrom(in, progress, request);
}

int DecodePsdFromFile(LProgressHandler* progress, LLayeredDecodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->out || !request->fileSource) return 2;
  CodecByteSource in(request->fileSource);
  return DecodePsdFrom(in, progress, request);
}

bool RegisterPsdCodec() {
  LImageCodecRoutes psd;
  psd.memoryLayeredDecoder = DecodePsdFromMemory;
  psd.fileLayeredDecoder = DecodePsdFromFile;
  psd.memoryEncoder = EncodePsdToMemory;
  psd.fileEncoder = EncodePsdToFile;
  // Large documents are read only: nothing writes version 2.
  LImageCodecRoutes psb;
  psb.memoryLayeredDecoder = DecodePsdFromMemory;
  psb.fileLayeredDecoder = DecodePsdFromFile;
  const bool registeredPsd = RegisterImageCodec(kImageCodecPSD, psd);
  const bool registeredPsb = RegisterImageCodec(kImageCodecPSB, psb);
  return registeredPsd && registeredPsb;
}
