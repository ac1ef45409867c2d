/*
 * Reads a layered XCF picture into one BGRA image per layer and blends the visible ones into a
 * flattened picture. The reader goes through the header, image properties and list of layer
 * offsets once, then seeks to each layer and from there to its 64 by 64 tiles. Each tile is
 * unpacked according to the image's compression, its values are reduced to bytes and written to
 * the layer's image. Precision, colour map and compression therefore have to be known before the
 * first layer is read. The memory and the file entry differ only in the byte source they open, and
 * results are 0 done, 1 cancelled, 2 failed.
 */
#include "codecs/builtin/XcfDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/strings/LArray.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ZlibStreams.h"
#include "codecs/builtin/CodecByteStream.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

constexpr uint32_t kTile = 64;
// A picture may hold many times the bytes of its file (zlib shrinks flat tiles a thousandfold),
// but not without bound: the picture and all its layers together get at most this many pixels
// per file byte, beyond a size every file may have, checked before anything is allocated.
constexpr uint64_t kMostPixelsPerFileByte = 1024;
// This is 4194304 pixels, for example 2048 by 2048. The per-byte allowance overtakes it once the
// file is larger than 4096 bytes.
constexpr uint64_t kPixelsAlwaysAllowed = uint64_t{1} << 22;

// The image list acts on the colour map and compression, the layer list on opacity, visibility and
// offsets. Types without a case are stepped over by their stored size.
enum : uint32_t {
  kPropEnd = 0,
  kPropColourMap = 1,
  kPropOpacity = 6,
  kPropVisible = 8,
  kPropOffsets = 15,
  kPropCompression = 17,
  kPropFloatOpacity = 33,
};

enum class Sample { Integer, Half, Float };

struct Precision {
  uint32_t bytes = 1;  // per channel
  Sample sample = Sample::Integer;
  bool linear = false;
};

// The precision field's values by file version.
bool ReadPrecision(uint32_t version, uint32_t value, Precision* p) {
  // Version 4 numbers its precisions 0 to 4, so the value indexes the table directly and has to be
  // checked first.
  if (version == 4) {
    static const Precision kV4[5] = {{1, Sample::Integer, false}, {2, Sample::Integer, false},
                                     {4, Sample::Integer, true}, {2, Sample::Half, true},
                                     {4, Sample::Float, true}};
    if (value > 4) return false;
    *p = kV4[value];
    return true;
  }
  // Later versions use multiples of 100 for linear data and other values for gamma-coded data. A
  // remainder other than 0 is folded to 50, so 150 gives 100 + 50 and selects one-byte integers
  // that are not linear.
  const bool linear = value % 100 == 0;
  switch (value / 100 * 100 + (linear ? 0 : 50)) {
    case 100: case 150: *p = {1, Sample::Integer, linear}; return true;
    case 200: case 250: *p = {2, Sample::Integer, linear}; return true;
    case 300: case 350: *p = {4, Sample::Integer, linear}; return true;
    // The meaning of 400 to 650 depends on the version: half floats are 400 up to version 6 and
    // 500 from version 7, where 32-bit floats move from 500 to 600. A code that does not belong to
    // the version makes the whole file fail.
    case 400: case 450: *p = {2, Sample::Half, linear}; return version <= 6;
    case 500: case 550:
      *p = version <= 6 ? Precision{4, Sample::Float, linear} : Precision{2, Sample::Half, linear};
      return true;
    case 600: case 650: *p = {4, Sample::Float, linear}; return version >= 7;
    default: return false;
  }
}

// Widens a 16-bit float by scaling its mantissa with a power of two. For 0x3C00 the exponent is 15
// and the mantissa 0, so 1024 is scaled by 2 to the -10 and gives 1.
float HalfToFloat(uint16_t h) {
  const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  float v;
  if (exponent == 0) {
    v = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    // Infinity becomes the largest finite half value and NaN becomes 0, so the result is always an
    // ordinary number.
    v = mantissa ? 0.0f : 65504.0f;
  } else {
    v = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
  }
  return sign ? -v : v;
}

// Clamps to 0..1, applies the sRGB curve to linear colour and rounds. An input of 0.5 gives 128 as
// it stands and 188 when it is linear.
uint8_t ToByte(float v, bool linearColour) {
  // Written as a negated comparison so that NaN, for which every ordering test is false, also ends
  // up as 0 and never reaches the cast.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  if (linearColour) v = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
  return static_cast<uint8_t>(v * 255 + 0.5f);
}

// One channel value of a pixel as a byte; colour channels of linear data are gamma-coded.
uint8_t ChannelByte(const uint8_t* p, const Precision& precision, bool colour) {
  // Alpha is coverage and not light, so it skips the gamma curve even when the colours are linear.
  const bool linear = precision.linear && colour;
  switch (precision.sample) {
    case Sample::Half: return ToByte(HalfToFloat(LoadBE16(p)), linear);
    case Sample::Float: {
      const uint32_t bits = LoadBE32(p);
      float v;
      memcpy(&v, &bits, 4);
      return ToByte(v, linear);
    }
    case Sample::Integer: break;
  }
  if (precision.bytes == 1) return linear ? ToByte(p[0] / 255.0f, true) : p[0];
  if (precision.bytes == 2) {
    const uint32_t v = LoadBE16(p);
    // Adding half the divisor rounds to nearest: 32768 gives 8388607 / 65535, which is 128. The
    // largest sum still fits in 32 bits; the four-byte case below has to widen to 64.
    return linear ? ToByte(v / 65535.0f, true) : static_cast<uint8_t>((v * 255 + 32767) / 65535);
  }
  const uint32_t v = LoadBE32(p);
  return linear ? ToByte(static_cast<float>(v / 4294967295.0), true)
                : static_cast<uint8_t>((uint64_t{v} * 255 + 2147483647u) / 4294967295u);
}

// Holds the state of one decode. The version and the pixel budget accumulate from their initial
// values and are not reset, so each picture needs a new reader and a single call to Decode.
class XcfReader {
 public:
  XcfReader(CodecByteSource& source, LProgressHandler* handler, LLayeredDecodeRequest* req)
      : in(source), progress(handler), request(req) {}
  int Decode();

 private:
  struct Layer {
    uint32_t width = 0, height = 0, type = 0;
    uint32_t opacity = 255;
    bool visible = false;
    int32_t x = 0, y = 0;
  };

  bool U32(uint32_t* v) { return in.ReadBE32(v); }
  // File positions are 64 bits wide from version 11 and 32 bits before, so the version has to be
  // parsed before the first offset is read.
  bool Offset(uint64_t* v) {
    if (version >= 11) return in.ReadBE64(v);
    uint32_t v32;
    if (!in.ReadBE32(&v32)) return false;
    *v = v32;
    return true;
  }
  // Takes the pixels of one more image from the document's budget.
  bool SizeAllowed(uint64_t width, uint64_t height) {
    if (!width || !height || width > INT32_MAX || height > INT32_MAX) return false;
    // A source of unknown size counts as empty and gets only the fixed allowance.
    const uint64_t size = in.Size() == CodecByteSource::kUnknown ? 0 : in.Size();
    const uint64_t budget = std::max(kPixelsAlwaysAllowed, size * kMostPixelsPerFileByte);
    const uint64_t pixels = width * height;
    // Comparing with budget - pixels, after checking that pixels fits, avoids a sum that could
    // wrap. The canvas and every layer draw on the same total.
    if (pixels > budget || pixelsTaken > budget - pixels) return false;
    pixelsTaken += pixels;
    return true;
  }
  int ReadImageProperties();
  int ReadLayer(uint64_t offset, Layer* layer, LImageBuffer* image);
  int ReadTile(uint64_t offset, uint64_t next, const Layer& layer, uint32_t bytesPerPixel,
               LImageBuffer* image, uint32_t x0, uint32_t y0, uint32_t tw, uint32_t th);
  void PutPixels(const uint8_t* pixels, const Layer& layer, uint32_t bytesPerPixel,
                 LImageBuffer* image, uint32_t x0, uint32_t y0, uint32_t tw, uint32_t th) const;

  CodecByteSource& in;
  LProgressHandler* progress;
  LLayeredDecodeRequest* request;
  uint32_t version = 0;
  uint64_t pixelsTaken = 0;
  Precision precision;
  // Stays 0xFF when the image has no compression property; ReadTile then refuses the first tile it
  // is given.
  uint8_t compression = 0xFF;  // none given
  // Only the first colourCount entries are valid, stored as red, green, blue; PutPixels checks
  // each index against it.
  uint32_t colourCount = 0;
  uint8_t colours[256 * 3] = {};
  // Working buffers for one tile: scratch takes its stored bytes, pixels the run-length output and
  // inflated the zlib output. The next tile overwrites them, so a tile has to be copied out before
  // another is read.
  LArray<uint8_t> scratch, pixels;
  LMemoryBlock inflated;
};

// Each property is a type, a size and a payload. After a payload has been handled the source is
// moved to its computed end, which steps over unknown types and unread remainders alike.
int XcfReader::ReadImageProperties() {
  for (;;) {
    uint32_t type, size;
    if (!U32(&type) || !U32(&size)) return 2;
    if (type == kPropEnd) return 0;
    const uint64_t end = in.Tell() + size;
    if (type == kPropColourMap) {
      uint32_t count;
      if (!U32(&count)) return 2;
      // Early writers stored a wrong size for this property: the count says how much follows.
      const uint64_t bytes = uint64_t{count} * 3;
      // Version 0 is let off this check. Elsewhere the size has to match the count: 256 colours
      // need 4 + 768 = 772 bytes.
      if (version > 0 && (size < 4 || (size - 4) / 3 != count)) return 2;
      if (!in.Holds(bytes)) return 2;
      colourCount = std::min<uint32_t>(count, 256);
      if (!in.Read(colours, uint64_t{colourCount} * 3) || !in.Skip(bytes - colourCount * 3)) return 2;
      // The position already stands after the entries, and the seek below would rely on the stored
      // size, which may be wrong here.
      continue;
    }
    if (type == kPropCompression) {
      if (size < 1 || !in.ReadByte(&compression)) return 2;
      if (compression > 3) return 2;
    }
    // Fails when a handler has read past the payload its property declared.
    if (end < in.Tell() || !in.Seek(end)) return 2;
  }
}

int XcfReader::Decode() {
  uint8_t magic[14];
  if (!in.Read(magic, sizeof magic)) return 2;
  if (memcmp(magic, "gimp", 4) != 0 || memcmp(magic + 5, "xcf", 3) != 0) return 2;
  // The tag after the space is either "file", which leaves the version at 0, or "v" and three
  // digits, so "v011" gives 11.
  if (magic[9] == 'v') {
    for (int i = 10; i < 13; ++i) {
      if (magic[i] < '0' || magic[i] > '9') return 2;
      version = version * 10 + static_cast<uint32_t>(magic[i] - '0');
    }
  }
  request->version = static_cast<int32_t>(version);
  uint32_t width, height, baseType, precisionValue = 150;
  if (!U32(&width) || !U32(&height) || !U32(&baseType)) return 2;
  if (version >= 4 && !U32(&precisionValue)) return 2;
  if (version >= 4 && !ReadPrecision(version, precisionValue, &precision)) return 2;
  if (!SizeAllowed(width, height)) return 2;
  LImageBuffer& out = *request->out;
  if (!out.Create(static_cast<int>(width), static_cast<int>(height), PixelFormatBGRA32)) return 2;
  // Layers are blended onto a fully transparent canvas, which is also the result when the file has
  // no layers.
  out.ZeroPixels();
  int result = ReadImageProperties();
  if (result != 0) return result;

  // Layer offsets up to the zero one; each takes bytes of the file, which bounds the list.
  LArray<uint64_t> offsets;
  uint64_t count = 0, capacity = 0;
  for (;;) {
    uint64_t offset;
    if (!Offset(&offset)) return 2;
    if (offset == 0) break;
    // Capacity goes 16, 32, 64 and so on. The old entries are copied before Attach puts the new
    // array in their place.
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 16;
      uint64_t* grown = NewArrayChecked<uint64_t>(capacity);
      if (!grown) return 2;
      if (count) memcpy(grown, offsets.Get(), count * sizeof(uint64_t));
      offsets.Attach(grown);
    }
    offsets[count++] = offset;
  }
  if (!request->AllocateLayers(count)) return 2;
  if (progress->IsCancelled()) return 1;
  if (count == 0) return 0;

  LArray<Layer> layers;
  if (!layers.Allocate(count)) return 2;
  for (uint64_t i = 0; i < count; ++i) {
    result = ReadLayer(offsets[i], &layers[i], &request->layers[i]);
    if (result != 0) return result;
    if (progress->IsCancelled()) return 1;
    progress->SetProgress(0.9 * static_cast<double>(i + 1) / static_cast<double>(count));
  }
  // The first layer of the file is the top one: lay them down from the last.
  for (uint64_t i = count; i-- > 0;) {
    const Layer& layer = layers[i];
    // Hidden layers are left out of the flattened picture only; their decoded images stay in the
    // request.
    if (!layer.visible || layer.opacity == 0) continue;
    const LImageBuffer& image = request->layers[i];
    // Clips the layer to the canvas in 64 bits, as position plus size can exceed 32. A layer 100
    // wide at x -10 on a canvas 50 wide covers columns 0 to 49 and is read from its own column 10.
    const int64_t x0 = std::max<int64_t>(0, layer.x), y0 = std::max<int64_t>(0, layer.y);
    const int64_t x1 = std::min<int64_t>(width, int64_t{layer.x} + layer.width);
    const int64_t y1 = std::min<int64_t>(height, int64_t{layer.y} + layer.height);
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* s = image.GetPixels() + static_cast<uint64_t>(y - layer.y) * image.GetStride() +
                         static_cast<uint64_t>(x0 - layer.x) * 4;
      uint8_t* d = out.GetWritablePixels() + static_cast<uint64_t>(y) * out.GetStride() +
                   static_cast<uint64_t>(x0) * 4;
      for (int64_t x = x0; x < x1; ++x, s += 4, d += 4) {
        // Blends source over destination with unpremultiplied colours. White at opacity 128 over
        // opaque black gives sa 128, da 127 and a 255, so each colour becomes (255 * 128 + 127) /
        // 255 = 128. Skipping sa 0 keeps the divisor a above zero.
        const uint32_t sa = s[3] * layer.opacity / 255;
        if (sa == 0) continue;
        const uint32_t da = d[3] * (255 - sa) / 255;
        const uint32_t a = sa + da;
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * sa + d[c] * da + a / 2) / a);
        d[3] = static_cast<uint8_t>(a);
      }
    }
  }
  progress->SetProgress(1);
  return 0;
}

// Follows the chain from layer header to properties, to the hierarchy, to its first level and that
// level's tile list. The layer's image is created at the layer's size, while the tile grid follows
// the level's size.
int XcfReader::ReadLayer(uint64_t offset, Layer* layer, LImageBuffer* image) {
  if (!in.Seek(offset)) return 2;
  if (!U32(&layer->width) || !U32(&layer->height) || !U32(&layer->type)) return 2;
  // The type limit also protects the lookup in kChannels further down.
  if (layer->type > 5 || !SizeAllowed(layer->width, layer->height)) return 2;
  uint32_t nameLength;
  if (!U32(&nameLength) || !in.Skip(nameLength)) return 2;
  if (progress->IsCancelled()) return 1;
  for (bool done = false; !done;) {
    uint32_t type, size;
    if (!U32(&type) || !U32(&size)) return 2;
    const uint64_t end = in.Tell() + size;
    uint32_t a = 0, b = 0;
    switch (type) {
      case kPropEnd: done = true; break;
      case kPropOpacity:
        if (!U32(&a)) return 2;
        layer->opacity = std::min<uint32_t>(a, 255);
        break;
      case kPropFloatOpacity: {
        if (!U32(&a)) return 2;
        float v;
        memcpy(&v, &a, 4);
        // NaN and negative values give 0, and values above 1 count as 1. When a layer carries both
        // opacity properties, the later one in the file wins.
        layer->opacity = v > 0 ? static_cast<uint32_t>(std::min(v, 1.0f) * 255 + 0.5f) : 0;
        break;
      }
      case kPropVisible:
        if (!U32(&a)) return 2;
        layer->visible = a == 1;
        break;
      case kPropOffsets:
        if (!U32(&a) || !U32(&b)) return 2;
        // Offsets are signed: 0xFFFFFFF6 places the layer at -10.
        layer->x = static_cast<int32_t>(a);
        layer->y = static_cast<int32_t>(b);
        break;
      default: break;
    }
    if (!done && (end < in.Tell() || !in.Seek(end))) return 2;
  }
  uint64_t hierarchy, mask;
  if (!Offset(&hierarchy) || !Offset(&mask) || !in.Seek(hierarchy)) return 2;
  uint32_t hw, hh, bytesPerPixel;
  uint64_t level;
  if (!U32(&hw) || !U32(&hh) || !U32(&bytesPerPixel) || !Offset(&level) || !in.Seek(level)) {
    return 2;
  }
  static const uint32_t kChannels[6] = {3, 4, 1, 2, 1, 2};
  const uint32_t channels = kChannels[layer->type];
  // Indexed layers are always one byte per channel; the precision tells the others.
  const uint32_t perChannel = layer->type >= 4 ? 1 : precision.bytes;
  // PutPixels steps through a tile by this value, so it has to agree with the layer type and
  // precision: 16-bit RGB with alpha needs 4 * 2 = 8.
  if (bytesPerPixel != channels * perChannel) return 2;
  uint32_t lw, lh;
  if (!U32(&lw) || !U32(&lh)) return 2;
  if (!image->Create(static_cast<int>(layer->width), static_cast<int>(layer->height),
                     PixelFormatBGRA32)) {
    return 2;
  }
  // Tiles that the list leaves out stay transparent.
  image->ZeroPixels();
  // Each layer overwrites this, so the last one in the file decides the reported depth.
  request->sourceBitsPerPixel = static_cast<int32_t>(8 * bytesPerPixel);
  if (progress->IsCancelled()) return 1;
  // Tiles beyond what the level holds are not read; the list's end is found by its zero.
  const uint64_t columns = (uint64_t{lw} + kTile - 1) / kTile;
  // A level of 100 by 70 has 2 columns and 2 rows; its tile 3 starts at 64, 64 and is 36 by 6. An
  // empty level gives 0 tiles, and the loop never divides by zero columns.
  const uint64_t tiles = columns * ((uint64_t{lh} + kTile - 1) / kTile);
  uint64_t offset0 = 0;
  if (tiles && !Offset(&offset0)) return 2;
  // The list is read one entry ahead because ReadTile needs the next offset to tell where the
  // tile's data ends. Reading a tile moves the source, hence the saved list position.
  for (uint64_t k = 0; k < tiles && offset0 != 0; ++k) {
    uint64_t next = 0;
    if (!Offset(&next)) return 2;
    const uint64_t listPosition = in.Tell();
    const uint32_t x0 = static_cast<uint32_t>(k % columns) * kTile;
    const uint32_t y0 = static_cast<uint32_t>(k / columns) * kTile;
    const int result = ReadTile(offset0, next, *layer, bytesPerPixel, image, x0, y0,
                                std::min(kTile, lw - x0), std::min(kTile, lh - y0));
    if (result != 0) return result;
    if (!in.Seek(listPosition)) return 2;
    offset0 = next;
  }
  return 0;
}

int XcfReader::ReadTile(uint64_t offset, uint64_t next, const Layer& layer,
                        uint32_t bytesPerPixel, LImageBuffer* image, uint32_t x0, uint32_t y0,
                        uint32_t tw, uint32_t th) {
  const uint64_t raw = uint64_t{tw} * th * bytesPerPixel;
  if (!in.Seek(offset)) return 2;
  // The tile's data runs to the next tile; the last one's to at most what its coding can take.
  uint64_t length = next > offset ? next - offset : raw * 2 + 1024;
  // Caps the length by what the source still holds and by twice the raw size plus 1024, so offsets
  // far apart cannot force a large read. A 64 by 64 tile of 4 bytes per pixel takes at most 33792
  // bytes.
  length = std::min(length, std::min<uint64_t>(in.Remaining(), raw * 2 + 1024));
  if (!scratch.Allocate(length ? length : 1) || !in.Read(scratch.Get(), length)) return 2;
  const uint8_t* tile = nullptr;
  if (compression == 1) {
    if (!pixels.Allocate(raw)) return 2;
    uint64_t used = 0;
    if (!DecodeXcfRle(scratch.Get(), length, pixels.Get(), raw / bytesPerPixel, bytesPerPixel,
                      &used)) {
      return 2;
    }
    tile = pixels.Get();
  } else if (compression == 2) {
    if (length > UINT32_MAX) return 2;
    uint32_t consumed = static_cast<uint32_t>(length);
    // The tile's size is known: a stream that would inflate beyond it is cut there.
    if (ZlibInflate(nullptr, scratch.Get(), &consumed, &inflated, false, raw) != 0) return 2;
    // A tile that inflates short is damaged.
    if (inflated.GetSize() < raw) return 2;
    tile = inflated.GetData();
  } else if (compression == 0) {
    if (length < raw) return 2;
    tile = scratch.Get();
  } else {
    // Reached by coding 3 and by an image that named no coding.
    return 2;
  }
  PutPixels(tile, layer, bytesPerPixel, image, x0, y0, tw, th);
  return 0;
}

void XcfReader::PutPixels(const uint8_t* data, const Layer& layer, uint32_t bytesPerPixel,
                          LImageBuffer* image, uint32_t x0, uint32_t y0, uint32_t tw,
                          uint32_t th) const {
  const uint32_t per = layer.type >= 4 ? 1 : precision.bytes;
  Precision p = precision;
  // Indexed tiles hold palette positions in single bytes, whatever precision the image has.
  if (layer.type >= 4) p = {1, Sample::Integer, false};
  // Tiles follow the level's size; what lies outside the layer is clipped away.
  const uint32_t w = x0 < layer.width ? std::min(tw, layer.width - x0) : 0;
  const uint32_t h = y0 < layer.height ? std::min(th, layer.height - y0) : 0;
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are tw pixels apart in the tile even when fewer are copied, so clipped columns are
    // stepped over.
    const uint8_t* s = data + uint64_t{y} * tw * bytesPerPixel;
    uint8_t* d = image->GetWritablePixels() + uint64_t{y0 + y} * image->GetStride() + uint64_t{x0} * 4;
    for (uint32_t x = 0; x < w; ++x, s += bytesPerPixel, d += 4) {
      uint8_t r, g, b, a = 255;
      switch (layer.type) {
        case 0: case 1:
          r = ChannelByte(s, p, true);
          g = ChannelByte(s + per, p, true);
          b = ChannelByte(s + 2 * per, p, true);
          if (layer.type == 1) a = ChannelByte(s + 3 * per, p, false);
          break;
        case 2: case 3:
          r = g = b = ChannelByte(s, p, true);
          if (layer.type == 3) a = ChannelByte(s + per, p, false);
          break;
        default: {
          const uint32_t i = s[0];
          if (i < colourCount) {
            r = colours[i * 3], g = colours[i * 3 + 1], b = colours[i * 3 + 2];
          } else {
            // An index beyond the colour map is drawn black.
            r = g = b = 0;
          }
          if (layer.type == 5) a = s[1];
          break;
        }
      }
      d[0] = b, d[1] = g, d[2] = r, d[3] = a;
    }
  }
}

}  // namespace

// Each byte position of a pixel is coded as its own plane, one after the other, and spread out at
// bytesPerPixel intervals; 16-bit RGB has six planes. It returns false when the data ends before
// every plane is full.
bool DecodeXcfRle(const uint8_t* data, uint64_t size, uint8_t* out, uint64_t pixels,
                  uint32_t bytesPerPixel, uint64_t* used) {
  uint64_t i = 0;
  for (uint32_t plane = 0; plane < bytesPerPixel; ++plane) {
    uint8_t* o = out + plane;
    uint64_t filled = 0;
    while (filled < pixels) {
      if (i >= size) return false;
      const uint32_t n = data[i++];
      uint64_t count;
      bool run = false;
      // Codes 0 to 126 repeat the next byte n + 1 times, and 129 to 255 copy 256 - n bytes. Codes
      // 127 and 128 do the same with a 16-bit count: 2, 9 gives three nines, 254, 5, 6 gives 5 and
      // 6, and 127, 1, 0, 9 gives 256 nines.
      if (n == 127 || n == 128) {
        if (size - i < 2) return false;
        count = LoadBE16(data + i);
        i += 2;
        run = n == 127;
      } else if (n < 127) {
        count = n + 1;
        run = true;
      } else {
        count = 256 - n;
      }
      // Cuts a count that passes the end of the plane, so nothing is written outside the tile. A
      // count of 0 is harmless, as the code bytes are consumed and the loop still advances.
      count = std::min(count, pixels - filled);
      if (run) {
        if (i >= size) return false;
        const uint8_t v = data[i++];
        for (uint64_t k = 0; k < count; ++k) o[(filled + k) * bytesPerPixel] = v;
      } else {
        if (size - i < count) return false;
        for (uint64_t k = 0; k < count; ++k) o[(filled + k) * bytesPerPixel] = data[i + k];
        i += count;
      }
      filled += count;
    }
  }
  if (used) *used = i;
  return true;
}

namespace {

int DecodeXcfFrom(CodecByteSource& in, LProgressHandler* progress, LLayeredDecodeRequest* request) {
  progress->SetStatusTextFormatted(0, "Decoding %s image", "XCF");
  if (!in.IsReady()) return 2;
  XcfReader reader(in, progress, request);
  return reader.Decode();
}

int DecodeXcfFromMemory(LProgressHandler* progress, LLayeredDecodeRequest* request) {
  // The reader calls the handler without testing it, so it goes through this helper first.
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->out || !request->memorySource) return 2;
  CodecByteSource in(request->memorySource);
  return DecodeXcfFrom(in, progress, request);
}

int DecodeXcfFromFile(LProgressHandler* progress, LLayeredDecodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->out || !request->fileSource) return 2;
  CodecByteSource in(request->fileSource);
  return DecodeXcfFrom(in, progress, request);
}

}  // namespace

int DecodeXcfImage(LProgressHandler* progress, LLayeredDecodeRequest* request) {
  // Memory wins when both sources are set. A null request goes to the file side, which returns 2
  // for it.
  if (request && request->memorySource) return DecodeXcfFromMemory(progress, request);
  return DecodeXcfFromFile(progress, request);
}

// Sets only the two layered decoder routes; the others keep their defaults.
bool RegisterXcfDecoder() {
  LImageCodecRoutes routes;
  routes.memoryLayeredDecoder = DecodeXcfFromMemory;
  routes.fileLayeredDecoder = DecodeXcfFromFile;
  return RegisterImageCodec(kImageCodecXCF, routes);
}
