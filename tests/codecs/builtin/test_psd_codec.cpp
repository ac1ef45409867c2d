#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../../image/ImageTestUtil.h"
#include "RasterCodecTestUtil.h"
#include "codecs/builtin/CodecByteStream.h"
#include "codecs/builtin/PsdDecoder.h"
#include "codecs/builtin/PsdEncoder.h"
#include "image/model/LImagePixelReader.h"

// The file's names stand apart from those of the files compiled with it.
namespace psd_codec_test {

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void Patch32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint64_t Get(const Bytes& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + i);
  return v;
}

// A plain PackBits coder of its own: runs of three or more, literals otherwise.
Bytes PackRow(const uint8_t* row, size_t width) {
  Bytes out;
  size_t x = 0;
  while (x < width) {
    size_t run = 1;
    while (x + run < width && run < 128 && row[x + run] == row[x]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[x]);
      x += run;
      continue;
    }
    size_t n = 0;
    while (x + n < width && n < 128) {
      if (x + n + 2 < width && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]) break;
      ++n;
    }
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), row + x, row + x + n);
    x += n;
  }
  return out;
}

// Planes of rows rowBytes wide as compression, counts (PackBits) and data; counts for all planes
// come first when `shared` (the image data section), else each plane has its own.
Bytes EncodePlanes(const std::vector<Bytes>& planes, size_t rowBytes, int compression,
                   int countBytes) {
  Bytes counts, data;
  for (const Bytes& plane : planes) {
    for (size_t at = 0; at < plane.size(); at += rowBytes) {
      if (compression == 1) {
        const Bytes row = PackRow(plane.data() + at, rowBytes);
        Put(counts, row.size(), countBytes);
        Append(data, row);
      } else {
        data.insert(data.end(), plane.begin() + at, plane.begin() + at + rowBytes);
      }
    }
  }
  Bytes out;
  Put(out, compression, 2);
  Append(out, counts);
  Append(out, data);
  return out;
}

struct TestLayer {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<std::pair<int16_t, Bytes>> channels;  // id, samples of the layer's rectangle
  uint8_t clipping = 0;
  uint8_t flags = 0;
  uint8_t opacity = 255;
  int compression = 0;
  const char* signature = "8BIM";
  const char* blend = "norm";
  Bytes tagged;  // tagged blocks after the name
  Bytes maskData;     // the layer mask data after its length
  // The widths of the rows of the user mask channel (-2) and of the joined mask channel (-3).
  int32_t maskWidth = 0, joinedMaskWidth = 0;
};

struct TestDoc {
  uint16_t version = 1;
  uint16_t channels = 3;
  uint32_t width = 1;
  uint32_t height = 1;
  uint16_t depth = 8;
  uint16_t mode = 3;
  Bytes colourData;
  std::vector<Bytes> planes;  // header channel order, height x width x depth / 8 bytes each
  // Instead of planes, for large documents: fills row y of channel c (8 bits).
  std::function<void(int c, uint32_t y, uint8_t* row)> rows;
  int compression = 0;
  std::vector<TestLayer> layers;
  bool negativeCount = false;
  bool emptyLayerInfo = false;  // a section whose layer info length is 0
  // The layer info in an "Lr16" block after the global layer mask info, as documents of 16 bits
  // keep it, the layer info itself left empty.
  bool taggedLayers = false;
  Bytes resources;  // image resource blocks; empty: one the decoder passes over
  Bytes globalBlocks;  // tagged blocks after the global layer mask info (patterns)

  bool Psb() const { return version == 2; }
  size_t RowBytes(uint32_t w) const { return (size_t{w} * depth + 7) / 8; }

  Bytes LayerSection() const {
    const int lengthBytes = Psb() ? 8 : 4;
    if (layers.empty() && !emptyLayerInfo) {
      Bytes b;
      Put(b, 0, lengthBytes);
      return b;
    }
    Bytes info;
    if (!emptyLayerInfo) {
      const int count = static_cast<int>(layers.size());
      Put(info, static_cast<uint16_t>(negativeCount ? -count : count), 2);
      Bytes data;
      for (size_t l = 0; l < layers.size(); ++l) {
        const TestLayer& layer = layers[l];
        Put(info, static_cast<uint32_t>(layer.top), 4);
        Put(info, static_cast<uint32_t>(layer.left), 4);
        Put(info, static_cast<uint32_t>(layer.bottom), 4);
        Put(info, static_cast<uint32_t>(layer.right), 4);
        Put(info, layer.channels.size(), 2);
        const uint32_t w = static_cast<uint32_t>(std::max(layer.right - layer.left, 0));
        for (const auto& [id, samples] : layer.channels) {
          const uint32_t rowWidth = id == -2   ? static_cast<uint32_t>(layer.maskWidth)
                                    : id == -3 ? static_cast<uint32_t>(layer.joinedMaskWidth)
                                               : w;
          const Bytes coded =
              EncodePlanes({samples}, RowBytes(rowWidth), layer.compression, Psb() ? 4 : 2);
          Put(info, static_cast<uint16_t>(id), 2);
          Put(info, coded.size(), lengthBytes);
          Append(data, coded);
        }
        info.insert(info.end(), layer.signature, layer.signature + 4);
        info.insert(info.end(), layer.blend, layer.blend + 4);
        info.insert(info.end(), {layer.opacity, layer.clipping, layer.flags, 0});
        const std::string name = "L" + std::to_string(l);
        Bytes extra;
        Put(extra, layer.maskData.size(), 4);
        Append(extra, layer.maskData);
        Put(extra, 0, 4);
        extra.push_back(static_cast<uint8_t>(name.size()));
        extra.insert(extra.end(), name.begin(), name.end());
        while ((extra.size() - 8 - layer.maskData.size()) % 4) extra.push_back(0);
        Append(extra, layer.tagged);
        Put(info, extra.size(), 4);
        Append(info, extra);
      }
      Append(info, data);
    }
    Bytes b;
    if (taggedLayers) {
      Bytes block = {'8', 'B', 'I', 'M', 'L', 'r', '1', '6'};
      Put(block, info.size(), Psb() ? 8 : 4);
      Append(block, info);
      Put(b, lengthBytes + 4 + block.size(), lengthBytes);
      Put(b, 0, lengthBytes);  // no layer info
      Put(b, 0, 4);            // global layer mask info
      Append(b, block);
      return b;
    }
    Put(b, lengthBytes + info.size() + 4 + globalBlocks.size(), lengthBytes);
    Put(b, info.size(), lengthBytes);
    Append(b, info);
    Put(b, 0, 4);  // global layer mask info
    Append(b, globalBlocks);
    return b;
  }

  Bytes Build() const {
    Bytes b = {'8', 'B', 'P', 'S'};
    Put(b, version, 2);
    Put(b, 0, 6);
    Put(b, channels, 2);
    Put(b, height, 4);
    Put(b, width, 4);
    Put(b, depth, 2);
    Put(b, mode, 2);
    Put(b, colourData.size(), 4);
    Append(b, colourData);
    // By default a resource the decoder passes over.
    const Bytes resource =
        resources.empty() ? Bytes{'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 0} : resources;
    Put(b, resource.size(), 4);
    Append(b, resource);
    Append(b, LayerSection());
    if (!rows) {
      Append(b, EncodePlanes(planes, RowBytes(width), compression, Psb() ? 4 : 2));
      return b;
    }
    Bytes counts, data, row(width);
    for (int c = 0; c < channels; ++c) {
      for (uint32_t y = 0; y < height; ++y) {
        rows(c, y, row.data());
        const Bytes packed = PackRow(row.data(), width);
        Put(counts, packed.size(), Psb() ? 4 : 2);
        Append(data, packed);
      }
    }
    Put(b, 1, 2);
    Append(b, counts);
    Append(b, data);
    return b;
  }
};

Bytes Plane(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& f,
            int bytesPerSample = 1) {
  Bytes plane;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      plane.push_back(f(x, y));
      if (bytesPerSample == 2) plane.push_back(static_cast<uint8_t>(x * 7 + y));
    }
  }
  return plane;
}
Bytes Flat(uint32_t width, uint32_t height, uint8_t v) { return Bytes(size_t{width} * height, v); }

struct Decoded {
  Decoded() = default;
  Decoded(Decoded&&) = default;
  Decoded& operator=(Decoded&& other) {
    result = other.result;
    bitsPerPixel = other.bitsPerPixel;
    image.Clear();
    image.MoveFrom(other.image);
    layerCount = other.layerCount;
    layerDecoded = std::move(other.layerDecoded);
    return *this;
  }

  int result = -1;
  int bitsPerPixel = 0;
  LImageBuffer image;
  uint64_t layerCount = 0;
  std::vector<bool> layerDecoded;
};

// Runs the decoder on a request with the given source and keeps what it left.
Decoded RunDecoder(LLayeredDecodeRequest& request, LLayeredDecoderFunc decoder,
                   LProgressHandler* progress) {
  Decoded d;
  request.out = &d.image;
  d.result = decoder(progress, &request);
  d.bitsPerPixel = request.sourceBitsPerPixel;
  d.layerCount = request.layerCount;
  for (uint64_t i = 0; i < request.layerCount; ++i) {
    d.layerDecoded.push_back(request.layers[i].IsValid());
  }
  return d;
}

Decoded DecodeMemory(const Bytes& file, LProgressHandler* progress = nullptr) {
  LMemoryReader reader(file.data(), file.size());
  LLayeredDecodeRequest request;
  request.memorySource = &reader;
  return RunDecoder(request, DecodePsdFromMemory, progress);
}

Decoded DecodePath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  LBufferedFileReader reader(fd);
  LLayeredDecodeRequest request;
  request.fileSource = &reader;
  Decoded d = RunDecoder(request, DecodePsdFromFile, nullptr);
  close(fd);
  return d;
}

Decoded DecodeFile(const Bytes& file) {
  qvtest::TempDir dir;
  const std::string path = dir.file("in.psd");
  EXPECT_TRUE(qvtest::WriteFile(path, std::string(file.begin(), file.end())));
  return DecodePath(path);
}

// The pixel as 0xAARRGGBB (formats 0 and 1).
uint32_t PixelOf(LImageBuffer& image, int x, int y) {
  const uint8_t* p = imagetest::PixelAt(image, x, y);
  const uint32_t a = image.GetPixelFormat() == PixelFormatBGRA32 ? p[3] : 255;
  return a << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

std::vector<uint32_t> Pixels(LImageBuffer& image) {
  std::vector<uint32_t> all;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) all.push_back(PixelOf(image, x, y));
  }
  return all;
}

// An RGB document whose pixels tell their position.
TestDoc RgbDoc(uint32_t w, uint32_t h, int channels = 3, int compression = 1) {
  TestDoc doc;
  doc.width = w;
  doc.height = h;
  doc.channels = static_cast<uint16_t>(channels);
  doc.compression = compression;
  for (int c = 0; c < channels; ++c) {
    doc.planes.push_back(Plane(w, h, [c](uint32_t x, uint32_t y) {
      return static_cast<uint8_t>(c == 3 ? 100 + x : c * 60 + x * 11 + y * 3);
    }));
  }
  return doc;
}

uint32_t RgbDocPixel(uint32_t x, uint32_t y) {
  const uint32_t r = (x * 11 + y * 3) & 255, g = (60 + x * 11 + y * 3) & 255,
                 b = (120 + x * 11 + y * 3) & 255;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

TEST(PsdDecode, RgbDocumentsFromMemoryAndFile) {
  for (int compression : {0, 1}) {
    for (uint16_t version : {1, 2}) {
      TestDoc doc = RgbDoc(13, 9, 3, compression);
      doc.version = version;
      const Bytes file = doc.Build();
      for (bool memory : {true, false}) {
        Decoded d = memory ? DecodeMemory(file) : DecodeFile(file);
        ASSERT_EQ(d.result, 0) << compression << version << memory;
        EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGR24);
        EXPECT_EQ(d.bitsPerPixel, 24);
        ASSERT_EQ(d.image.GetWidth(), 13);
        ASSERT_EQ(d.image.GetHeight(), 9);
        for (int y = 0; y < 9; ++y) {
          for (int x = 0; x < 13; ++x) ASSERT_EQ(PixelOf(d.image, x, y), RgbDocPixel(x, y));
        }
      }
    }
  }
}

// An image resource block with an empty name.
Bytes Resource(uint16_t id, const Bytes& data) {
  Bytes b = {'8', 'B', 'I', 'M'};
  Put(b, id, 2);
  Put(b, 0, 2);  // the empty name, padded to two bytes
  Put(b, data.size(), 4);
  Append(b, data);
  if (data.size() % 2) b.push_back(0);
  return b;
}

// The names of the channels beyond the colours (saved selections, spot colours).
Bytes ChannelNames(const std::vector<std::string>& names) {
  Bytes data;
  for (const std::string& name : names) {
    data.push_back(static_cast<uint8_t>(name.size()));
    data.insert(data.end(), name.begin(), name.end());
  }
  return Resource(1006, data);
}

// The merged image's first channel beyond the colours flagged as its transparency: a negative
// layer count, with one small layer.
void FlagTransparency(TestDoc& doc) {
  TestLayer layer;
  layer.bottom = 1, layer.right = 1;
  layer.channels = {{0, Bytes(1, 0)}};
  doc.layers = {layer};
  doc.negativeCount = true;
}

// A colour c with alpha a laid over white, as documents store their merged image.
uint8_t Matte(int c, int a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

TEST(PsdDecode, ColourModesAndDepths) {
  const uint32_t w = 5, h = 3;
  struct Case {
    const char* what;
    TestDoc doc;
    int format;
    int bits;
    uint32_t firstPixel;
  };
  std::vector<Case> cases;
  {
    // A fourth channel is the transparency only when flagged so; the colours were laid over
    // white (0, 60, 120 at alpha 100 stored as 155, 179, 202, which unmatte to 0, 61, 120: what
    // the stored bytes keep of the colours).
    TestDoc doc = RgbDoc(w, h, 4);
    doc.planes[0][0] = Matte(0, 100), doc.planes[1][0] = Matte(60, 100),
    doc.planes[2][0] = Matte(120, 100);
    cases.push_back(
        {"RGB with an unflagged fourth channel", doc, PixelFormatBGR24, 32, 0xFF9BB3CA});
    FlagTransparency(doc);
    cases.push_back({"RGB with transparency", doc, PixelFormatBGRA32, 32, 0x64003D78});
    doc = RgbDoc(w, h, 5);
    doc.planes[0][0] = Matte(0, 100), doc.planes[1][0] = Matte(60, 100),
    doc.planes[2][0] = Matte(120, 100);
    doc.planes[4] = Flat(w, h, 9);  // a saved selection, never read
    FlagTransparency(doc);
    cases.push_back(
        {"RGB with transparency and a fifth channel", doc, PixelFormatBGRA32, 40, 0x64003D78});
    // Resources that name fewer channels than there are beyond the colours: the first is the
    // unnamed transparency.
    doc.layers.clear();
    doc.negativeCount = false;
    doc.resources = ChannelNames({"Alpha 1"});
    cases.push_back(
        {"RGB with transparency and a named selection", doc, PixelFormatBGRA32, 40, 0x64003D78});
    doc.resources = ChannelNames({"Alpha 1", "Alpha 2"});
    cases.push_back({"RGB with two named selections", doc, PixelFormatBGR24, 40, 0xFF9BB3CA});
    // Display information (13 bytes a channel after a version) describes a spot channel.
    doc = RgbDoc(w, h, 4);
    doc.resources = Resource(1077, Bytes(4 + 13, 1));
    cases.push_back({"RGB with a spot channel", doc, PixelFormatBGR24, 32, 0xFF003C78});
  }
  {
    TestDoc doc;
    doc.width = w, doc.height = h, doc.depth = 16, doc.channels = 3;
    for (uint8_t v : {0x12, 0x34, 0x56}) {
      doc.planes.push_back(Plane(
          w, h, [v](uint32_t, uint32_t) { return v; }, 2));
    }
    cases.push_back({"16-bit RGB takes the high bytes", doc, PixelFormatBGR24, 48, 0xFF123456});
    // Floats of 0..1 scale to bytes; beyond that range (and not a number) they are held at its
    // ends.
    doc.depth = 32;
    doc.planes.clear();
    for (float v : {0.2f, 1.5f, -0.25f}) {
      Bytes plane;
      for (uint32_t i = 0; i < w * h; ++i) {
        const float value = i == 1 ? NAN : v;
        uint32_t bits;
        memcpy(&bits, &value, 4);
        Put(plane, bits, 4);
      }
      doc.planes.push_back(plane);
    }
    cases.push_back({"32-bit RGB of floats", doc, PixelFormatBGR24, 96, 0xFF33FF00});
  }
  {
    TestDoc doc;
    doc.width = w, doc.height = h, doc.mode = 1, doc.channels = 1;
    doc.planes = {Flat(w, h, 0x42)};
    cases.push_back({"grey", doc, PixelFormatBGR24, 8, 0xFF424242});
    doc.channels = 2;
    doc.planes.push_back(Flat(w, h, 0x80));
    cases.push_back({"grey with a second channel", doc, PixelFormatBGR24, 16, 0xFF424242});
    // 192 at alpha 128 was 129 before the white matte.
    doc.planes[0] = Flat(w, h, 192);
    FlagTransparency(doc);
    cases.push_back({"grey with transparency", doc, PixelFormatBGRA32, 16, 0x80818181});
  }
  {
    TestDoc doc;
    doc.width = w, doc.height = h, doc.mode = 2, doc.channels = 1;
    doc.colourData.assign(768, 0);
    doc.colourData[7] = 0xAA;        // red of entry 7
    doc.colourData[256 + 7] = 0xBB;  // green
    doc.colourData[512 + 7] = 0xCC;  // blue
    doc.planes = {Flat(w, h, 7)};
    cases.push_back({"indexed", doc, PixelFormatBGR24, 8, 0xFFAABBCC});
    // A transparent palette entry.
    doc.resources = Resource(1047, {0, 7});
    cases.push_back({"indexed with a transparent entry", doc, PixelFormatBGRA32, 8, 0x00AABBCC});
    doc.resources = Resource(1047, {0, 6});
    cases.push_back(
        {"indexed with another transparent entry", doc, PixelFormatBGRA32, 8, 0xFFAABBCC});
  }
  {
    TestDoc doc;
    doc.width = w, doc.height = h, doc.mode = 4, doc.channels = 4;
    // Stored inverted: 255 is no ink.
    doc.planes = {Flat(w, h, 255), Flat(w, h, 0), Flat(w, h, 255), Flat(w, h, 128)};
    cases.push_back({"CMYK", doc, PixelFormatBGR24, 32, 0xFF800080});
    // Three spot channels, named or not, leave the document opaque.
    doc.channels = 7;
    for (uint8_t v : {0x40, 0x10, 0x00}) doc.planes.push_back(Flat(w, h, v));
    cases.push_back({"CMYK with three spot channels", doc, PixelFormatBGR24, 56, 0xFF800080});
    doc.resources = ChannelNames({"PANTONE 185 C", "PANTONE 300 C", "Varnish"});
    cases.push_back({"CMYK with three named spot channels", doc, PixelFormatBGR24, 56, 0xFF800080});
    // With transparency, every ink (255 is none) was laid over white at alpha 128: unmatted
    // before black scales the colours, (255, 0, 255, 128) give 128, 0, 128 again.
    doc.resources.clear();
    doc.channels = 5;
    doc.planes = {Flat(w, h, Matte(255, 128)), Flat(w, h, Matte(0, 128)),
                  Flat(w, h, Matte(255, 128)), Flat(w, h, Matte(128, 128)), Flat(w, h, 128)};
    FlagTransparency(doc);
    cases.push_back({"CMYK with transparency", doc, PixelFormatBGRA32, 40, 0x80800080});
  }
  for (Case& c : cases) {
    qvtest::SaveFuzzSeed("psd", std::string(c.what) + ".psd", c.doc.Build());
    Decoded d = DecodeMemory(c.doc.Build());
    ASSERT_EQ(d.result, 0) << c.what;
    EXPECT_EQ(d.image.GetPixelFormat(), c.format) << c.what;
    EXPECT_EQ(d.bitsPerPixel, c.bits) << c.what;
    EXPECT_EQ(PixelOf(d.image, 0, 0), c.firstPixel) << c.what;
  }
}

TEST(PsdDecode, RefusesWhatItDoesNotRead) {
  const struct {
    const char* what;
    std::function<void(TestDoc&)> change;
    std::function<void(Bytes&)> patch;
  } cases[] = {
      {"bitmap of 8 bits", [](TestDoc& d) { d.mode = 0; }, nullptr},
      {"colour mode 5", [](TestDoc& d) { d.mode = 5; }, nullptr},
      {"colour mode 6", [](TestDoc& d) { d.mode = 6; }, nullptr},
      {"colour mode 10", [](TestDoc& d) { d.mode = 10; }, nullptr},
      {"32 bits with data for 8", nullptr, [](Bytes& b) { b[23] = 32; }},
      {"1 bit", nullptr, [](Bytes& b) { b[23] = 1; }},
      {"depth 7", nullptr, [](Bytes& b) { b[23] = 7; }},
      {"too few channels", [](TestDoc& d) { d.channels = 2, d.planes.resize(2); }, nullptr},
      {"ZIP image data", [](TestDoc& d) { d.compression = 2; }, nullptr},
      {"indexed with two channels",
       [](TestDoc& d) {
         d.mode = 2, d.channels = 2, d.colourData.assign(768, 0), d.planes.resize(2);
       },
       nullptr},
      {"indexed colour data of 767 bytes",
       [](TestDoc& d) {
         d.mode = 2, d.channels = 1, d.colourData.assign(767, 0), d.planes.resize(1);
       },
       nullptr},
      {"PSD wider than 30,000", nullptr, [](Bytes& b) { Patch32(b, 18, 30001); }},
      {"PSB wider than 300,000", [](TestDoc& d) { d.version = 2; },
       [](Bytes& b) { Patch32(b, 18, 300001); }},
      {"PSD taller than 30,000", nullptr, [](Bytes& b) { Patch32(b, 14, 30001); }},
      {"no channels", nullptr, [](Bytes& b) { b[13] = 0; }},
      {"25 channels", nullptr, [](Bytes& b) { b[13] = 25; }},
      {"height 0", nullptr, [](Bytes& b) { Patch32(b, 14, 0); }},
      {"signature", nullptr, [](Bytes& b) { b[3] = 'T'; }},
      {"version 3", nullptr, [](Bytes& b) { b[5] = 3; }},
      {"reserved byte", nullptr, [](Bytes& b) { b[11] = 1; }},
      {"layer section cut", nullptr, [](Bytes& b) { b.resize(50); }},
  };
  for (const auto& c : cases) {
    TestDoc doc = RgbDoc(4, 2);
    if (c.change) c.change(doc);
    Bytes file = doc.Build();
    if (c.patch) c.patch(file);
    EXPECT_EQ(DecodeMemory(file).result, 2) << c.what;
  }
}

TEST(PsdDecode, PsbAllowsWiderDocuments) {
  TestDoc doc;
  doc.version = 2;
  doc.width = 30001;
  doc.height = 2;
  doc.channels = 3;
  doc.compression = 1;
  for (uint8_t v : {1, 2, 3}) doc.planes.push_back(Flat(doc.width, doc.height, v));
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.image.GetWidth(), 30001);
  EXPECT_EQ(PixelOf(d.image, 30000, 1), 0xFF010203u);
}

TEST(PsdDecode, PackBitsNoOpHeaderInARow) {
  TestDoc doc;
  doc.width = 4;
  doc.height = 1;
  doc.mode = 1;
  doc.channels = 1;
  doc.planes = {Flat(4, 1, 0)};
  Bytes file = doc.Build();
  // Replace the raw image data by PackBits: a -128 header, then a literal of four.
  file.resize(file.size() - 2 - 4);
  const Bytes data = {0, 1, 0, 6, 0x80, 0x03, 10, 20, 30, 40};
  Append(file, data);
  Decoded d = DecodeMemory(file);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Pixels(d.image),
            (std::vector<uint32_t>{0xFF0A0A0A, 0xFF141414, 0xFF1E1E1E, 0xFF282828}));
}

TEST(PsdDecode, EveryCutOfAFileFails) {
  TestDoc doc = RgbDoc(6, 5, 4, 1);
  TestLayer layer;
  layer.bottom = 5, layer.right = 6, layer.compression = 1;
  for (int16_t id : {-1, 0, 1, 2}) layer.channels.push_back({id, Flat(6, 5, 0x40)});
  doc.layers = {layer};
  // The fourth channel is the transparency, so every channel of the image data is needed.
  doc.negativeCount = true;
  for (uint16_t version : {1, 2}) {
    doc.version = version;
    const Bytes file = doc.Build();
    ASSERT_EQ(DecodeMemory(file).result, 0);
    for (size_t size = 0; size < file.size(); ++size) {
      const Bytes cut(file.begin(), file.begin() + size);
      ASSERT_EQ(DecodeMemory(cut).result, 2) << size;
    }
    for (size_t size : {size_t{0}, size_t{20}, file.size() / 2, file.size() - 1}) {
      EXPECT_EQ(DecodeFile(Bytes(file.begin(), file.begin() + size)).result, 2) << size;
    }
  }
}

TEST(PsdDecode, CancelledAtTheStartOfTheImageData) {
  imagetest::CancellingHandler cancel(0);
  EXPECT_EQ(DecodeMemory(RgbDoc(8, 8).Build(), &cancel).result, 1);
  imagetest::CancellingHandler later(3);
  EXPECT_EQ(DecodeMemory(RgbDoc(300, 300).Build(), &later).result, 1);
}

// ---- Layers ----

Bytes Rect(int w, int h, const std::function<uint8_t(int, int)>& f) {
  Bytes b;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b.push_back(f(x, y));
  }
  return b;
}

TestLayer ColourLayer(int top, int left, int h, int w, uint8_t r, uint8_t g, uint8_t b,
                      const std::function<uint8_t(int, int)>& alpha) {
  TestLayer layer;
  layer.top = top, layer.left = left, layer.bottom = top + h, layer.right = left + w;
  layer.compression = 1;
  layer.channels = {{-1, Rect(w, h, alpha)},
                    {0, Bytes(size_t(w) * h, r)},
                    {1, Bytes(size_t(w) * h, g)},
                    {2, Bytes(size_t(w) * h, b)}};
  return layer;
}

// A white 8 x 6 RGB document with two visible layers: an opaque red one, and a green one, half
// transparent, over its right half.
TestDoc LayeredDoc() {
  TestDoc doc;
  doc.width = 8, doc.height = 6, doc.channels = 3, doc.compression = 1;
  doc.planes.assign(3, Flat(8, 6, 255));
  doc.layers = {ColourLayer(0, 0, 6, 8, 200, 0, 0, [](int, int) { return 255; }),
                ColourLayer(0, 4, 6, 4, 0, 255, 0, [](int, int) { return 128; })};
  return doc;
}

TEST(PsdLayers, ABlankMergedImageGivesWayToTheComposite) {
  Decoded d = DecodeMemory(LayeredDoc().Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGRA32);
  EXPECT_EQ(d.layerCount, 2u);
  // Of the layer images only the last clipping base is kept.
  EXPECT_EQ(d.layerDecoded, (std::vector<bool>{false, true}));
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFC80000u);
  // (0 x 128 + 200 x 127) / 255 = 99.6 red, 255 x 128 / 255 = 128 green.
  EXPECT_EQ(PixelOf(d.image, 5, 3), 0xFF648000u);
  EXPECT_EQ(d.bitsPerPixel, 24);
}

TEST(PsdLayers, AMergedImageThatIsNotBlankIsKept) {
  TestDoc doc = LayeredDoc();
  doc.planes[1][17] = 254;
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGR24);
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelOf(d.image, 1, 2), 0xFFFFFEFFu);
}

TEST(PsdLayers, HiddenLayersLeaveTheCompositeUntouched) {
  TestDoc doc = LayeredDoc();
  doc.layers.resize(1);
  doc.layers[0].flags = 2;
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  // The composite starts transparent: nothing was drawn.
  EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGRA32);
  EXPECT_EQ(Pixels(d.image), std::vector<uint32_t>(48, 0));
  // Also when the layer has no alpha.
  doc.layers[0].channels.erase(doc.layers[0].channels.begin());
  d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Pixels(d.image), std::vector<uint32_t>(48, 0));
  // A document with alpha: transparent black.
  doc = LayeredDoc();
  doc.channels = 4;
  doc.planes.push_back(Flat(8, 6, 255));
  doc.layers.resize(1);
  doc.layers[0].flags = 2;
  d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Pixels(d.image), std::vector<uint32_t>(48, 0));
}

// Layers are laid over a transparent start, weighed by both alphas, with their opacity.
TEST(PsdLayers, TheCompositeStartsTransparent) {
  TestDoc doc = LayeredDoc();
  // A half transparent red layer alone keeps its colour; where a half transparent blue one lies
  // over it, alpha 128 + 128 x 127 / 255 = 192 and red 255 x 64 / 192 = 85, blue 170.
  doc.layers = {ColourLayer(0, 0, 6, 8, 255, 0, 0, [](int, int) { return 128; }),
                ColourLayer(0, 4, 6, 4, 0, 0, 255, [](int, int) { return 128; })};
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0x80FF0000u);
  EXPECT_EQ(PixelOf(d.image, 5, 0), 0xC05500AAu);
  // Opacity scales a layer's alpha: an opaque green layer at 50%.
  doc.layers = {ColourLayer(0, 0, 6, 8, 0, 255, 0, [](int, int) { return 255; })};
  doc.layers[0].opacity = 128;
  d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 3, 3), 0x8000FF00u);
  // A layer without alpha at 0% shows nothing.
  doc.layers[0].channels.erase(doc.layers[0].channels.begin());
  doc.layers[0].opacity = 0;
  d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 3, 3), 0u);
}

// A document whose version information says its merged image is not real (written without it)
// shows its layers, white or not.
TEST(PsdLayers, AMergedImageThatIsNotRealGivesWay) {
  TestDoc doc = LayeredDoc();
  doc.planes[1][17] = 254;
  doc.resources = Resource(1057, {0, 0, 0, 1, 0});
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFC80000u);
  // Saying it is real, it stands.
  doc.resources = Resource(1057, {0, 0, 0, 1, 1});
  d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFFFFFFFu);
}

// A tagged block of a layer: signature, key, length and data.
Bytes TaggedBlock(const char* key, const Bytes& data) {
  Bytes b = {'8', 'B', 'I', 'M'};
  b.insert(b.end(), key, key + 4);
  Put(b, data.size(), 4);
  Append(b, data);
  return b;
}

// Fill and shape layers hold a description instead of pixels: the composite skips them and
// shows the pixel layers beside them, whether the merged image is white or said not to be real.
// Only where every layer that shows is such a layer does the merged image stand.
TEST(PsdLayers, LayersWithoutPixelsAreSkippedByTheComposite) {
  for (const char* key : {"SoCo", "GdFl", "PtFl", "vscg", "vmsk"}) {
    SCOPED_TRACE(key);
    TestLayer fill;
    fill.tagged = TaggedBlock("luni", Bytes(8, 0));
    Append(fill.tagged, TaggedBlock(key, Bytes(24, 7)));
    const TestLayer pixels = ColourLayer(0, 0, 6, 8, 200, 0, 0, [](int, int) { return 255; });
    TestLayer hiddenFill = fill, hiddenPixels = pixels;
    hiddenFill.flags = hiddenPixels.flags = 2;
    const struct {
      const char* what;
      std::vector<TestLayer> layers;
      bool real;       // the version information says the merged image is real
      uint32_t pixel;  // expected at (0, 0)
    } cases[] = {
        {"white merged image, pixel layer below the fill", {pixels, fill}, true, 0xFFC80000u},
        {"white merged image, pixel layer above the fill", {fill, pixels}, true, 0xFFC80000u},
        {"merged image not real", {pixels, fill}, false, 0xFFC80000u},
        {"only the fill layer", {fill}, true, 0xFFFFFFFFu},
        // Hidden layers do not count: a hidden fill leaves the pixel layers the picture, and
        // beside a hidden pixel layer the fill is all that shows.
        {"the fill hidden", {pixels, hiddenFill}, false, 0xFFC80000u},
        {"the pixel layer hidden", {hiddenPixels, fill}, true, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      TestDoc doc = LayeredDoc();  // white merged image
      doc.layers = c.layers;
      if (!c.real) {
        doc.planes[0] = Flat(8, 6, 10);
        doc.resources = Resource(1057, {0, 0, 0, 1, 0});
      }
      Decoded d = DecodeMemory(doc.Build());
      ASSERT_EQ(d.result, 0);
      EXPECT_EQ(Pixels(d.image), std::vector<uint32_t>(48, c.pixel));
    }
  }
  // A layer with other tagged blocks and no pixels is an empty layer: the composite stands.
  TestDoc doc = LayeredDoc();
  TestLayer empty;
  empty.tagged = TaggedBlock("luni", Bytes(8, 0));
  doc.layers.push_back(empty);
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFC80000u);
}

// Documents of 16 bits keep their layers in an "Lr16" block; its negative count flags the merged
// transparency as the layer info's would.
TEST(PsdLayers, SixteenBitLayersInTheirTaggedBlock) {
  auto wide = [](const Bytes& samples) {
    Bytes b;
    for (uint8_t v : samples) b.insert(b.end(), {v, 0x5A});
    return b;
  };
  for (uint16_t version : {1, 2}) {
    SCOPED_TRACE(version);
    TestDoc doc;
    doc.version = version;
    doc.width = 4, doc.height = 2, doc.depth = 16, doc.channels = 4, doc.compression = 1;
    doc.planes.assign(4, wide(Flat(4, 2, 255)));
    TestLayer layer = ColourLayer(0, 0, 2, 4, 10, 20, 30, [](int x, int) { return x * 80; });
    for (auto& channel : layer.channels) channel.second = wide(channel.second);
    doc.layers = {layer};
    doc.taggedLayers = true;
    doc.negativeCount = true;
    Decoded d = DecodeMemory(doc.Build());
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.layerCount, 1u);
    EXPECT_EQ(Pixels(d.image), (std::vector<uint32_t>{0, 0x500A141E, 0xA00A141E, 0xF00A141E, 0,
                                                      0x500A141E, 0xA00A141E, 0xF00A141E}));
    // A merged image that is not blank is kept, its transparency flagged by the block.
    doc.planes[0] = wide(Flat(4, 2, 254));
    d = DecodeMemory(doc.Build());
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGRA32);
    EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFFEFFFFu);
  }
}

TEST(PsdLayers, AClippedLayerShowsOnlyWhereItsBaseDoes) {
  TestDoc doc = LayeredDoc();
  doc.channels = 4;
  doc.planes.push_back(Flat(8, 6, 255));
  // The base covers the left three columns, partly outside the document on the left.
  doc.layers = {ColourLayer(0, -2, 6, 5, 200, 0, 0, [](int, int) { return 255; }),
                ColourLayer(1, 1, 4, 6, 0, 0, 250, [](int, int) { return 255; })};
  doc.layers[1].clipping = 1;
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFC80000u);  // base only
  EXPECT_EQ(PixelOf(d.image, 2, 2), 0xFF0000FAu);  // clipped layer over its base
  EXPECT_EQ(PixelOf(d.image, 4, 2), 0x00000000u);  // outside the base: clipped away
  // Unclipped, the blue layer shows there.
  doc.layers[1].clipping = 0;
  d = DecodeMemory(doc.Build());
  EXPECT_EQ(PixelOf(d.image, 4, 2), 0xFF0000FAu);
}

// Each layer mixes with what lies under it by its blend mode: over an opaque backdrop of
// (200, 100, 50) a layer of (100, 150, 250) gives the mode's mix, and a black layer in a mode for
// which black changes nothing (screen, lighten, dodges, difference) leaves the backdrop as it was
// instead of standing there as a black square.
TEST(PsdLayers, BlendModesMixWithWhatLiesUnder) {
  struct Case {
    const char* key;
    uint8_t r, g, b;    // the layer
    uint32_t expected;  // 0xAARRGGBB
  };
  const Case cases[] = {
      {"norm", 100, 150, 250, 0xFF6496FAu}, {"mul ", 100, 150, 250, 0xFF4E3B31u},
      {"scrn", 100, 150, 250, 0xFFDEBFFBu}, {"diff", 100, 150, 250, 0xFF6432C8u},
      {"dark", 100, 150, 250, 0xFF646432u}, {"lite", 100, 150, 250, 0xFFC896FAu},
      {"lddg", 100, 150, 250, 0xFFFFFAFFu}, {"smud", 100, 150, 250, 0xFF8F84CAu},
      {"fsub", 100, 150, 250, 0xFF640000u}, {"scrn", 0, 0, 0, 0xFFC86432u},
      {"lite", 0, 0, 0, 0xFFC86432u},       {"div ", 0, 0, 0, 0xFFC86432u},
      {"lddg", 0, 0, 0, 0xFFC86432u},       {"diff", 0, 0, 0, 0xFFC86432u},
      {"mul ", 255, 255, 255, 0xFFC86432u}, {"lum ", 200, 100, 50, 0xFFC86432u},
      {"diss", 100, 150, 250, 0xFF6496FAu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TestDoc doc = LayeredDoc();
    doc.layers = {ColourLayer(0, 0, 6, 8, 200, 100, 50, [](int, int) { return 255; }),
                  ColourLayer(1, 1, 4, 4, c.r, c.g, c.b, [](int, int) { return 255; })};
    doc.layers[1].blend = c.key;
    qvtest::SaveFuzzSeed("psd", std::string("blend ") + c.key + std::to_string(c.r), doc.Build());
    Decoded d = DecodeMemory(doc.Build());
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFC86432u);  // the backdrop alone
    const uint32_t got = PixelOf(d.image, 2, 2);
    for (int shift = 0; shift < 32; shift += 8) {
      EXPECT_NEAR(int(got >> shift & 255), int(c.expected >> shift & 255), 1)
          << std::hex << got << " for " << c.expected;
    }
  }
  // Over nothing a layer keeps its own colour, whatever its mode.
  TestDoc doc = LayeredDoc();
  doc.layers = {ColourLayer(1, 1, 4, 4, 100, 150, 250, [](int, int) { return 255; })};
  doc.layers[0].blend = "mul ";
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 2, 2), 0xFF6496FAu);
}

TEST(PsdLayers, CountsSectionsAndFaultyRecords) {
  TestDoc doc = LayeredDoc();
  doc.negativeCount = true;  // -2 is two layers
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.layerCount, 2u);
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFC80000u);

  // No layer info at all: the merged image stands.
  doc = LayeredDoc();
  doc.layers.clear();
  doc.emptyLayerInfo = true;
  d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFFFFFFFu);

  // A blend signature other than "8BIM": PSD keeps the merged image, PSB fails.
  doc = LayeredDoc();
  doc.layers[1].signature = "8BIX";
  d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFFFFFFFu);
  doc.version = 2;
  EXPECT_EQ(DecodeMemory(doc.Build()).result, 2);

  // A layer whose channel data is ZIP is left out; the others stay.
  doc = LayeredDoc();
  doc.layers[1].compression = 2;
  d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.layerDecoded, (std::vector<bool>{true, false}));
  EXPECT_EQ(PixelOf(d.image, 5, 3), 0xFFC80000u);

  // A count of 32,768 layers over the records of two: nothing is made for them, and the merged
  // image stands.
  doc = LayeredDoc();
  Bytes file = doc.Build();
  ASSERT_EQ(Get(file, 54, 2), 2u);
  file[54] = 0x80, file[55] = 0;
  d = DecodeMemory(file);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.layerCount, 0u);
  EXPECT_EQ(PixelOf(d.image, 0, 0), 0xFFFFFFFFu);
}

TEST(PsdLayers, LayerRectanglesBeyondTheDataMakeNothing) {
  Bytes file = LayeredDoc().Build();
  // The second record (after 56 bytes of sections and the first record of 70): a 30,000 x
  // 30,000 rectangle over a few bytes of data is refused before anything is made.
  const size_t record = 56 + 70;
  ASSERT_EQ(Get(file, record + 12, 4), 8u);
  Patch32(file, record + 8, 30000);
  Patch32(file, record + 12, 30000);
  Decoded d = DecodeMemory(file);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.layerDecoded, (std::vector<bool>{true, false}));
}

TEST(PsdLayers, MutatedFilesDecodeOrFailCleanly) {
  std::mt19937 rng(1234);
  std::vector<Bytes> seeds;
  for (uint16_t version : {1, 2}) {
    for (int compression : {0, 1}) {
      TestDoc doc = LayeredDoc();
      doc.version = version;
      doc.compression = compression;
      doc.layers[0].compression = compression;
      doc.layers[1].clipping = 1;
      seeds.push_back(doc.Build());
      if (version != compression + 1) continue;
      qvtest::SaveFuzzSeed("psd", "layered-" + std::to_string(version) + ".psd", seeds.back());
    }
  }
  for (int i = 0; i < 3000; ++i) {
    Bytes f = seeds[rng() % seeds.size()];
    // Half of the changes go to the headers and the layer records.
    for (int e = 1 + rng() % 4; e > 0; --e) {
      const size_t at = rng() % (i % 2 ? std::min<size_t>(f.size(), 160) : f.size());
      f[at] = rng() % 3 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(f[at] ^ 0x80);
    }
    const int result = DecodeMemory(f).result;
    ASSERT_TRUE(result == 0 || result == 2) << i;
  }
}

TEST(PsdReduction, FactorsByPixelCount) {
  EXPECT_EQ(PsdReductionFactor(20000, 20000), 2);
  EXPECT_EQ(PsdReductionFactor(15811, 15811), 1);
  EXPECT_EQ(PsdReductionFactor(250000000, 1), 1);
  EXPECT_EQ(PsdReductionFactor(250000001, 1), 2);
  EXPECT_EQ(PsdReductionFactor(300000, 300000), 19);
}

TEST(PsdReduction, LargeDocumentsAreReadInReducedBands) {
  // 300,000 x 834: 250,200,000 pixels, just over the limit, so halved to 150,000 x 417.
  TestDoc doc;
  doc.version = 2;
  doc.width = 300000;
  doc.height = 834;
  doc.compression = 1;
  // Bands of rows with their own colour, and another colour to the right: every band of every
  // channel lands in place.
  doc.rows = [](int c, uint32_t y, uint8_t* row) {
    memset(row, static_cast<int>((y / 100) * 20 + c), 200000);
    memset(row + 200000, static_cast<int>((y / 100) * 20 + c + 100), 100000);
  };
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  ASSERT_EQ(d.image.GetWidth(), 150000);
  ASSERT_EQ(d.image.GetHeight(), 417);
  EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGR24);
  for (uint32_t band = 0; band < 8; ++band) {
    const uint32_t v = band * 20;
    const int y = static_cast<int>(band * 50 + 25);
    EXPECT_EQ(PixelOf(d.image, 1000, y), 0xFF000000u | v << 16 | (v + 1) << 8 | (v + 2)) << band;
    EXPECT_EQ(PixelOf(d.image, 140000, y),
              0xFF000000u | (v + 100) << 16 | (v + 101) << 8 | (v + 102))
        << band;
  }
  d = Decoded();

  // A blank grey document: its one layer is decoded reduced and placed at half its position.
  doc.mode = 1;
  doc.channels = 1;
  doc.rows = [](int, uint32_t, uint8_t* row) { memset(row, 255, 300000); };
  TestLayer layer;
  layer.top = 100, layer.left = 150000, layer.bottom = 140, layer.right = 150060;
  layer.compression = 1;
  layer.channels = {{0, Bytes(40 * 60, 77)}};
  doc.layers = {layer};
  d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGRA32);
  EXPECT_EQ(PixelOf(d.image, 75010, 60), 0xFF4D4D4Du);
  EXPECT_EQ(PixelOf(d.image, 75029, 69), 0xFF4D4D4Du);
  // Transparent where the layer is not.
  EXPECT_EQ(PixelOf(d.image, 75030, 60), 0u);
  EXPECT_EQ(PixelOf(d.image, 75010, 49), 0u);
}

// ---- Encoding ----

struct Written {
  int result = -1;
  Bytes bytes;
};

Written EncodeMemory(const LImageBuffer& image, LProgressHandler* progress = nullptr) {
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.id = kImageCodecPSD;
  request.memoryOutput = &output;
  Written w;
  w.result = EncodePsdToMemory(progress, &request);
  w.bytes.assign(block.GetData(), block.GetData() + block.GetSize());
  return w;
}

LImageBuffer PatternImage(int width, int height, int format = PixelFormatBGRA32, uint8_t seed = 3) {
  LImageBuffer image;
  image.Create(width, height, format);
  imagetest::FillPattern(image, seed);
  return image;
}

// Our merged image read back: it was laid over white, so alpha is exact and the colours as near
// as the stored bytes allow (half a step of error grows by 255 / alpha when unmatted); fully
// transparent pixels keep no colour.
void ExpectUnmattedClose(const std::vector<uint32_t>& got, const std::vector<uint32_t>& expected,
                         const std::string& what = "") {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    const int a = static_cast<int>(expected[i] >> 24);
    ASSERT_EQ(static_cast<int>(got[i] >> 24), a) << what << " pixel " << i;
    if (a == 0) continue;
    const int tolerance = a == 255 ? 0 : 128 / a + 1;
    for (int shift = 0; shift < 24; shift += 8) {
      ASSERT_LE(std::abs(static_cast<int>(got[i] >> shift & 0xFF) -
                         static_cast<int>(expected[i] >> shift & 0xFF)),
                tolerance)
          << what << " pixel " << i << " alpha " << a;
    }
  }
}

// The offsets of a written single-layer document's parts.
struct Layout {
  size_t record = 44;
  size_t nameAt = 0;
  size_t channelData = 0;
  size_t imageData = 0;
  uint64_t lengths[4] = {};
};

Layout ReadLayout(const Bytes& file) {
  Layout l;
  const uint64_t sectionLength = Get(file, 34, 4);
  for (int k = 0; k < 4; ++k) l.lengths[k] = Get(file, l.record + 18 + 6 * k + 2, 4);
  const size_t extra = l.record + 58;
  l.nameAt = extra + 8;
  l.channelData = extra + Get(file, l.record + 54, 4);
  l.imageData = 38 + sectionLength;
  return l;
}

TEST(PsdEncode, OneLayerAndTheMergedImage) {
  LImageBuffer image = PatternImage(37, 23);
  const Written w = EncodeMemory(image);
  ASSERT_EQ(w.result, 0);
  const Bytes& f = w.bytes;
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 26),
            (Bytes{'8', 'B', 'P', 'S', 0,  1, 0, 0, 0,  0, 0, 0, 0,
                   4,   0,   0,   0,   23, 0, 0, 0, 37, 0, 8, 0, 3}));
  EXPECT_EQ(Get(f, 26, 4), 0u);
  EXPECT_EQ(Get(f, 30, 4), 0u);
  EXPECT_EQ(Get(f, 38, 4), Get(f, 34, 4) - 4);
  // One layer, and the merged image's fourth channel is its transparency: -1.
  EXPECT_EQ(Get(f, 42, 2), 0xFFFFu);
  const Layout l = ReadLayout(f);
  // The layer's name "Layer 0": N = 7, no padding, U = 7: extra data 66 bytes, the Unicode
  // name block 18.
  EXPECT_EQ(Get(f, l.record + 54, 4), 66u);
  EXPECT_EQ(f[l.nameAt], 7);
  EXPECT_EQ(std::string(f.begin() + l.nameAt + 1, f.begin() + l.nameAt + 8), "Layer 0");
  EXPECT_EQ(std::string(f.begin() + l.nameAt + 8, f.begin() + l.nameAt + 16), "8BIMluni");
  EXPECT_EQ(Get(f, l.nameAt + 16, 4), 18u);
  EXPECT_EQ(Get(f, l.nameAt + 20, 4), 7u);
  EXPECT_EQ(Get(f, l.nameAt + 24, 2), uint64_t{'L'});
  EXPECT_EQ(std::string(f.begin() + l.nameAt + 38, f.begin() + l.nameAt + 46), "8BIMlclr");
  // The channel ids and the section's length add up to the file.
  EXPECT_EQ(Get(f, l.record + 18, 2), 0u);
  EXPECT_EQ(Get(f, l.record + 36, 2), 0xFFFFu);
  EXPECT_EQ(l.channelData + l.lengths[0] + l.lengths[1] + l.lengths[2] + l.lengths[3], l.imageData);

  // The merged image is laid over white; alpha is as given.
  const uint64_t size = 37 * 23;
  const uint8_t* packed = nullptr;
  ASSERT_EQ(Get(f, l.imageData, 2), 0u) << "the pattern does not pack";
  packed = f.data() + l.imageData + 2;
  for (int y = 0, i = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x, ++i) {
      const uint32_t p = PixelOf(image, x, y);
      const int a = p >> 24;
      ASSERT_EQ(packed[3 * size + i], a);
      ASSERT_EQ(packed[i], Matte(p >> 16 & 0xFF, a)) << i;
      ASSERT_EQ(packed[2 * size + i], Matte(p & 0xFF, a)) << i;
    }
  }
  // Read back: the merged image, RGB with alpha.
  Decoded d = DecodeMemory(f);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGRA32);
  ExpectUnmattedClose(Pixels(d.image), Pixels(image));
}

TEST(PsdEncode, ChannelsArePackedOnlyWhereThatIsSmaller) {
  // 2 x 2: too narrow for PackBits, every channel raw.
  Written w = EncodeMemory(PatternImage(2, 2));
  ASSERT_EQ(w.result, 0);
  Layout l = ReadLayout(w.bytes);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(l.lengths[k], 4u + 2);
  for (size_t at = l.channelData, k = 0; k < 4; at += l.lengths[k++]) {
    EXPECT_EQ(Get(w.bytes, at, 2), 0u) << k;
  }
  EXPECT_EQ(Get(w.bytes, l.imageData, 2), 0u);
  EXPECT_EQ(w.bytes.size(), l.imageData + 2 + 16);

  // One colour: every channel PackBits, the merged image too.
  LImageBuffer flat;
  flat.Create(100, 100, PixelFormatBGR24);
  const uint32_t colour = 0xFF102030;
  flat.Fill(&colour);
  w = EncodeMemory(flat);
  ASSERT_EQ(w.result, 0);
  l = ReadLayout(w.bytes);
  for (size_t at = l.channelData, k = 0; k < 4; at += l.lengths[k++]) {
    EXPECT_EQ(Get(w.bytes, at, 2), 1u) << k;
    EXPECT_LT(l.lengths[k], 10000u);
  }
  EXPECT_EQ(Get(w.bytes, l.imageData, 2), 1u);
  // No alpha in the source: alpha 255 in the layer and in the merged image.
  Decoded d = DecodeMemory(w.bytes);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Pixels(d.image), std::vector<uint32_t>(10000, colour));
}

TEST(PsdEncode, PixelFormatsAndRefusals) {
  for (int format : {PixelFormatBGR24, PixelFormatRGB565, PixelFormatARGB1555, PixelFormatRGBA32,
                     PixelFormatRGB24}) {
    LImageBuffer image = PatternImage(9, 7, format);
    // Every pixel as the pixel cursors read it.
    std::vector<uint32_t> expected;
    for (LImagePixelReader in(image, 0); in.HasMore(); in.Next()) expected.push_back(in.GetPixel());
    const Written w = EncodeMemory(image);
    ASSERT_EQ(w.result, 0) << format;
    Decoded d = DecodeMemory(w.bytes);
    ASSERT_EQ(d.result, 0) << format;
    ExpectUnmattedClose(Pixels(d.image), expected, std::to_string(format));
  }
  for (int format : {PixelFormatXRGB1555, PixelFormatIndex8, PixelFormatYUV420Full}) {
    EXPECT_EQ(EncodeMemory(PatternImage(9, 7, format)).result, 2) << format;
  }
  EXPECT_EQ(EncodeMemory(LImageBuffer()).result, 2);
}

TEST(PsdEncode, FileAndMemoryWriteTheSameBytes) {
  LImageBuffer image = PatternImage(300, 41);
  const Written memory = EncodeMemory(image);
  ASSERT_EQ(memory.result, 0);
  qvtest::TempDir dir;
  const std::string path = dir.file("out.psd");
  {
    LFileWriter writer(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    LImageEncodeRequest request;
    request.image = &image;
    request.id = kImageCodecPSD;
    request.fileOutput = &writer;
    ASSERT_EQ(EncodePsdToFile(nullptr, &request), 0);
  }
  const std::string onDisk = qvtest::ReadFile(path);
  EXPECT_EQ(Bytes(onDisk.begin(), onDisk.end()), memory.bytes);
  EXPECT_EQ(DecodePath(path).result, 0);

  LFileWriter closed;
  LImageEncodeRequest request;
  request.image = &image;
  request.fileOutput = &closed;
  EXPECT_EQ(EncodePsdToFile(nullptr, &request), 2);
}

class StatusRecorder : public imagetest::CancellingHandler {
 public:
  explicit StatusRecorder(int cancelFrom) : CancellingHandler(cancelFrom) {}
  void SetStatusText(const char* text, int line) override {
    if (line == 0) status = text;
  }
  std::string status;
};

TEST(PsdEncode, ReportsAndCancels) {
  LImageBuffer image = PatternImage(200, 120);
  StatusRecorder never(INT_MAX);
  ASSERT_EQ(EncodeMemory(image, &never).result, 0);
  EXPECT_EQ(never.status, "Encoding PSD image");
  // Cancelled at any poll: 1, never more than was asked.
  for (int at : {0, 1, 3, never.polls / 2, never.polls - 1}) {
    StatusRecorder cancel(at);
    EXPECT_EQ(EncodeMemory(image, &cancel).result, 1) << at;
  }
  StatusRecorder decoding(INT_MAX);
  ASSERT_EQ(DecodeMemory(EncodeMemory(image).bytes, &decoding).result, 0);
  EXPECT_EQ(decoding.status, "Decoding PSD image");
}

TEST(PsdWriter, RefusesCallsOutOfOrder) {
  LImageBuffer image = PatternImage(10, 6), other;
  // Of the same size, but its planes pack to other lengths.
  other.Create(10, 6, PixelFormatBGRA32);
  other.ZeroPixels();
  LMemoryBlock block;
  LMemoryOutput output(&block);
  CodecByteSink sink(&output, nullptr);
  LPsdWriter writer(&sink);
  EXPECT_EQ(writer.BeginDocument(nullptr, image), 0);
  EXPECT_EQ(writer.BeginDocument(nullptr, image), 2);
  EXPECT_EQ(writer.WriteNextLayerData(nullptr, image), 2);  // no layer yet
  EXPECT_EQ(writer.WriteMergedImage(nullptr, image), 2);    // no layer section yet
  EXPECT_EQ(writer.AddLayer(nullptr, image, nullptr), 0);
  EXPECT_EQ(writer.WriteNextLayerData(nullptr, other), 2);  // splits otherwise
  EXPECT_EQ(writer.WriteMergedImage(nullptr, image), 2);
  EXPECT_EQ(writer.WriteNextLayerData(nullptr, image), 0);
  EXPECT_EQ(writer.AddLayer(nullptr, image, nullptr), 2);  // the header is out
  EXPECT_EQ(writer.WriteNextLayerData(nullptr, image), 2);
  EXPECT_EQ(writer.WriteMergedImage(nullptr, PatternImage(11, 6)), 2);
  EXPECT_EQ(writer.WriteMergedImage(nullptr, image), 0);
  EXPECT_EQ(writer.WriteMergedImage(nullptr, image), 2);
}

Written WriteLayers(const std::vector<std::pair<const LImageBuffer*, const char*>>& layers,
                    const LImageBuffer& merged) {
  LMemoryBlock block;
  LMemoryOutput output(&block);
  CodecByteSink sink(&output, nullptr);
  LPsdWriter writer(&sink);
  Written w;
  w.result = writer.BeginDocument(nullptr, merged);
  for (const auto& [image, name] : layers) {
    if (!w.result) w.result = writer.AddLayer(nullptr, *image, name);
  }
  for (const auto& layer : layers) {
    if (!w.result) w.result = writer.WriteNextLayerData(nullptr, *layer.first);
  }
  if (!w.result) w.result = writer.WriteMergedImage(nullptr, merged);
  w.bytes.assign(block.GetData(), block.GetData() + block.GetSize());
  return w;
}

TEST(PsdWriter, SeveralLayersWithNames) {
  LImageBuffer white;
  white.Create(12, 8, PixelFormatBGRA32);
  const uint32_t opaqueWhite = 0xFFFFFFFF;
  white.Fill(&opaqueWhite);
  LImageBuffer bottom = PatternImage(12, 8, PixelFormatBGR24), top = PatternImage(12, 8);
  const std::string longName(300, 'x');
  const Written w = WriteLayers({{&bottom, "Grund"}, {&top, longName.c_str()}}, white);
  ASSERT_EQ(w.result, 0);
  // The second layer's name is cut to what a length byte counts.
  const Layout first = ReadLayout(w.bytes);
  EXPECT_EQ(std::string(w.bytes.begin() + first.nameAt + 1, w.bytes.begin() + first.nameAt + 6),
            "Grund");
  const size_t second = first.record + 58 + Get(w.bytes, first.record + 54, 4);
  EXPECT_EQ(w.bytes.at(second + 66), 255);
  // The merged image is blank: what we read is the two layers blended.
  Decoded d = DecodeMemory(w.bytes);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.layerCount, 2u);
  LImageBuffer expected;
  expected.Create(12, 8, PixelFormatBGRA32);
  expected.ZeroPixels();
  bottom.AlphaBlendRectInto(expected, 0, 0, 0, 0, 12, 8);
  top.AlphaBlendRectInto(expected, 0, 0, 0, 0, 12, 8);
  // Blended with rounding, where the reference floors.
  const std::vector<uint32_t> got = Pixels(d.image), want = Pixels(expected);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      ASSERT_LE(std::abs(static_cast<int>(got[i] >> shift & 0xFF) -
                         static_cast<int>(want[i] >> shift & 0xFF)),
                1)
          << i;
    }
  }
}

TEST(PsdCodec, RegistersItsRoutes) {
  ASSERT_TRUE(RegisterPsdCodec());
  // Opaque, so that the merged image comes back as it went.
  LImageBuffer image = PatternImage(20, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) imagetest::PixelAt(image, x, y)[3] = 255;
  }
  rastertest::ExpectRegisteredOnBothSides(kImageCodecPSD, image);
  // Large documents are read, never written.
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest encode;
  encode.image = &image;
  encode.id = kImageCodecPSB;
  encode.memoryOutput = &output;
  EXPECT_EQ(DispatchMemoryEncoder(nullptr, &encode), 2);
  const Written psd = EncodeMemory(image);
  LImageBuffer out;
  LMemoryReader reader(psd.bytes.data(), psd.bytes.size());
  LImageDecodeRequest decode;
  decode.memorySource = &reader;
  decode.id = kImageCodecPSB;
  decode.out = &out;
  ASSERT_EQ(DispatchMemoryDecoder(nullptr, &decode), 0);
  EXPECT_EQ(decode.sourceBitsPerPixel, 32);
  EXPECT_EQ(imagetest::RowBytes(out), imagetest::RowBytes(image));
}

// ---- Against ImageMagick ----

// R, G, B, A bytes as colour words.
std::vector<uint32_t> Words(const std::vector<uint8_t>& rgba) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    words.push_back(uint32_t{rgba[i + 3]} << 24 | uint32_t{rgba[i]} << 16 |
                    uint32_t{rgba[i + 1]} << 8 | rgba[i + 2]);
  }
  return words;
}

// Byte by byte within tolerance.
void ExpectClose(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs,
                 int tolerance, const std::string& what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_LE(std::abs(ours[i] - theirs[i]), tolerance) << what << " byte " << i;
  }
}

TEST(PsdImageMagick, WeReadWhatItWrites) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const int w = 45, h = 31;
  LImageBuffer image = PatternImage(w, h);
  // Alpha with a spread of values.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      imagetest::PixelAt(image, x, y)[3] = static_cast<uint8_t>(x * 5 + y);
  }
  // The reference: ImageMagick's reading of what it wrote; for transparent documents the pixels
  // it was given, unmatted. It flags their transparency (a negative layer count) but stores the
  // colours as they are, not laid over white, so a reader unmattes what was never matted; its
  // own reading does too, but lets colours below 0 wrap around.
  const std::vector<uint8_t> source = rastertest::Rgba(image);
  std::vector<uint32_t> unmatted = Words(source);
  for (uint32_t& p : unmatted) {
    const int a = static_cast<int>(p >> 24);
    uint32_t out = p & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
      int v = static_cast<int>(p >> shift & 0xFF);
      if (a != 0 && a != 255) {
        v = v + a <= 255 ? 0 : std::min(255, ((v + a - 255) * 255 + a / 2) / a);
      }
      out |= static_cast<uint32_t>(v) << shift;
    }
    p = out;
  }
  const struct {
    const char* what;
    std::vector<std::string> options;
    const char* prefix;
    bool withAlpha;
    int tolerance;
  } cases[] = {
      {"RGB", {"-type", "TrueColor"}, "", false, 0},
      {"RGB raw", {"-type", "TrueColor", "-compress", "none"}, "", false, 0},
      {"RGB with alpha", {"-type", "TrueColorAlpha"}, "", true, 0},
      {"16 bits", {"-type", "TrueColor", "-depth", "16"}, "", false, 1},
      {"grey", {"-colorspace", "gray"}, "", false, 0},
      {"CMYK", {"-colorspace", "cmyk"}, "", false, 1},
      {"PSB", {"-type", "TrueColorAlpha"}, "PSB:", true, 0},
      {"PSB 16 bits raw",
       {"-type", "TrueColorAlpha", "-depth", "16", "-compress", "none"},
       "PSB:",
       true,
       0},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(std::string(c.what) + ".psd");
    ASSERT_TRUE(
        rastertest::WriteWithConvert(convert, image, c.options, c.prefix + path, c.withAlpha))
        << c.what;
    if (c.withAlpha || c.tolerance)
      qvtest::SaveFuzzSeed("psd", std::string("convert-") + c.what, qvtest::ReadFile(path));
    Decoded d = DecodePath(path);
    ASSERT_EQ(d.result, 0) << c.what;
    const std::vector<uint8_t> theirs = rastertest::ReadWithConvert(convert, path + "[0]", w, h);
    if (c.withAlpha) {
      EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGRA32) << c.what;
      EXPECT_EQ(Pixels(d.image), unmatted) << c.what;
    } else {
      ExpectClose(rastertest::Rgba(d.image), theirs, c.tolerance, c.what);
    }
  }
  // Its palette documents hold the colours of its quantisation (it cannot read them back).
  const std::string ppm = dir.file("source.ppm"), indexed = dir.file("indexed.psd");
  ASSERT_TRUE(qvtest::WriteFile(ppm, imagetest::EncodeNetpbm(image, false)));
  ASSERT_TRUE(rastertest::WriteWithConvert(convert, image, {"-colors", "50", "-type", "Palette"},
                                           indexed, false));
  qvtest::SaveFuzzSeed("psd", "convert-palette", qvtest::ReadFile(indexed));
  Decoded d = DecodePath(indexed);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bitsPerPixel, 8);
  ExpectClose(rastertest::Rgba(d.image),
              rastertest::ReadWithConvert(convert, ppm, w, h, {"-colors", "50"}), 1, "palette");
}

TEST(PsdImageMagick, ItReadsWhatWeWrite) {
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string identify = qvtest::FindTool("identify");
  qvtest::TempDir dir;
  for (int format : {PixelFormatBGRA32, PixelFormatBGR24}) {
    LImageBuffer image = PatternImage(53, 29, format);
    const std::string path = dir.file("ours.psd");
    const Written w = EncodeMemory(image);
    ASSERT_EQ(w.result, 0);
    ASSERT_TRUE(qvtest::WriteFile(path, std::string(w.bytes.begin(), w.bytes.end())));
    const std::vector<uint8_t> expected = rastertest::Rgba(image);
    EXPECT_EQ(rastertest::ReadWithConvert(convert, path + "[1]", 53, 29), expected)
        << "layer " << format;
    // The merged image carries its transparency as readers expect: flagged by the layer count,
    // its colours laid over white, which it undoes.
    ExpectUnmattedClose(Words(rastertest::ReadWithConvert(convert, path + "[0]", 53, 29)),
                        Words(expected), "merged " + std::to_string(format));
    if (!identify.empty()) {
      EXPECT_EQ(qvtest::RunTool({identify, "-format", "%A", path + "[0]"}).output, "True");
    }
  }
}

TEST(PsdImageMagick, TheCompositeOfItsLayers) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  // Over an opaque bottom layer, and over one whose alpha fades (the composite starts
  // transparent, so both alphas weigh the colours).
  for (bool opaqueBottom : {true, false}) {
    SCOPED_TRACE(opaqueBottom);
    LImageBuffer bottom = PatternImage(40, 30, PixelFormatBGRA32, 1), top = PatternImage(40, 30);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        imagetest::PixelAt(bottom, x, y)[3] = opaqueBottom ? 255 : static_cast<uint8_t>(y * 8 + 10);
        imagetest::PixelAt(top, x, y)[3] = static_cast<uint8_t>(x * 6);
      }
    }
    const std::string a = dir.file("a.pam"), b = dir.file("b.pam"), path = dir.file("layers.psd");
    ASSERT_TRUE(qvtest::WriteFile(a, imagetest::EncodeNetpbm(bottom, true)));
    ASSERT_TRUE(qvtest::WriteFile(b, imagetest::EncodeNetpbm(top, true)));
    ASSERT_EQ(qvtest::RunTool({convert, a, a, b, "-depth", "8", "-type", "TrueColorAlpha",
                               "-compress", "none", "-adjoin", path})
                  .exitCode,
              0);
    // Blank the raw merged image (the file's tail), so that the layers are composited.
    std::string file = qvtest::ReadFile(path);
    ASSERT_GT(file.size(), 40u * 30 * 4);
    std::fill(file.end() - 40 * 30 * 4, file.end(), '\xFF');
    ASSERT_TRUE(qvtest::WriteFile(path, file));
    Decoded d = DecodePath(path);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.layerCount, 2u);
    ExpectClose(rastertest::Rgba(d.image),
                rastertest::ReadWithConvert(convert, path + "[1]", 40, 30,
                                            {path + "[2]", "-background", "none", "-flatten"}),
                1, "composite");
  }
}

// A pixel layer beside an empty solid-colour fill layer: ImageMagick composites the layers of a
// document whose merged image is said not to be real as its first frame, and its flattening of
// the layers is the composite that stands in for a white merged image.
TEST(PsdImageMagick, LayersBesideAFillLayerWithoutPixels) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  // As written for a colour fill: four channels of an empty rectangle, the fill's description.
  TestLayer fill;
  fill.channels = {{-1, {}}, {0, {}}, {1, {}}, {2, {}}};
  fill.tagged = TaggedBlock("SoCo", Bytes(24, 7));
  for (bool real : {true, false}) {
    SCOPED_TRACE(real);
    TestDoc doc = LayeredDoc();
    doc.layers = {ColourLayer(1, 2, 4, 5, 200, 30, 0, [](int x, int y) { return 255 - 9 * x * y; }),
                  fill};
    if (!real) {
      doc.planes[2] = Flat(8, 6, 40);
      doc.resources = Resource(1057, {0, 0, 0, 1, 0});
    }
    const std::string path = dir.file(real ? "white.psd" : "notreal.psd");
    const Bytes file = doc.Build();
    ASSERT_TRUE(qvtest::WriteFile(path, std::string(file.begin(), file.end())));
    Decoded d = DecodePath(path);
    ASSERT_EQ(d.result, 0);
    // Its layers laid on a transparent canvas of the document's size at their offsets.
    const std::vector<uint8_t> theirs =
        real ? rastertest::ReadWithConvert(
                   convert, "-size", 8, 6,
                   {"8x6", "xc:none", path + "[1]", "-background", "none", "-layers", "flatten"})
             : rastertest::ReadWithConvert(convert, path + "[0]", 8, 6);
    ASSERT_FALSE(theirs.empty())
        << qvtest::RunTool({convert, path, "-format", "%w %h %g;", "info:"}).output;
    ExpectClose(rastertest::Rgba(d.image), theirs, 0, "composite");
  }
}

// The data of a solid colour fill: version 16 and a descriptor holding an RGB colour object.
Bytes SolidColour(double r, double g, double b) {
  auto id = [](Bytes& out, const char* key) {
    Put(out, 0, 4);
    out.insert(out.end(), key, key + 4);
  };
  auto name = [](Bytes& out) { Put(out, 1, 4), Put(out, 0, 2); };
  Bytes d;
  Put(d, 16, 4);
  name(d);
  id(d, "null");
  Put(d, 1, 4);
  id(d, "Clr ");
  d.insert(d.end(), {'O', 'b', 'j', 'c'});
  name(d);
  id(d, "RGBC");
  Put(d, 3, 4);
  for (const auto& [key, v] : {std::pair{"Rd  ", r}, std::pair{"Grn ", g}, std::pair{"Bl  ", b}}) {
    id(d, key);
    d.insert(d.end(), {'d', 'o', 'u', 'b'});
    uint64_t bits;
    memcpy(&bits, &v, 8);
    Put(d, bits, 8);
  }
  return d;
}

// Closed subpaths of cubic knots (x, y in pixels of a w x h document: the control point before,
// the anchor, the control point after), as the records of a vector mask.
using Knot = std::array<double, 6>;
Bytes VectorMask(const std::vector<std::vector<Knot>>& subpaths, int w, int h, uint32_t flags,
                 const std::vector<int16_t>& operations = {}) {
  Bytes d;
  Put(d, 3, 4);
  Put(d, flags, 4);
  auto record = [&](int selector, const Bytes& body) {
    Put(d, selector, 2);
    Append(d, body);
    d.resize(d.size() + 24 - body.size(), 0);
  };
  record(6, {});
  record(8, {0, 0});
  for (size_t i = 0; i < subpaths.size(); ++i) {
    const auto& knots = subpaths[i];
    const uint16_t op = i < operations.size() ? static_cast<uint16_t>(operations[i]) : 0;
    record(0, {static_cast<uint8_t>(knots.size() >> 8), static_cast<uint8_t>(knots.size()),
               static_cast<uint8_t>(op >> 8), static_cast<uint8_t>(op)});
    for (const Knot& k : knots) {
      Bytes body;
      for (int i = 0; i < 6; i += 2) {
        Put(body,
            static_cast<uint32_t>(static_cast<int32_t>(std::lround(k[i + 1] / h * 16777216.0))), 4);
        Put(body, static_cast<uint32_t>(static_cast<int32_t>(std::lround(k[i] / w * 16777216.0))),
            4);
      }
      record(2, body);
    }
  }
  return d;
}

// The same subpaths as SVG path data.
std::string SvgPathData(const std::vector<std::vector<Knot>>& subpaths) {
  std::string path;
  auto pt = [](double x, double y) { return std::to_string(x) + " " + std::to_string(y) + " "; };
  for (const auto& knots : subpaths) {
    path += "M" + pt(knots[0][2], knots[0][3]);
    for (size_t i = 0; i < knots.size(); ++i) {
      const Knot& a = knots[i];
      const Knot& b = knots[(i + 1) % knots.size()];
      path += "C" + pt(a[4], a[5]) + pt(b[0], b[1]) + pt(b[2], b[3]);
    }
    path += "Z ";
  }
  return path;
}

// A solid colour fill layer holds no pixels: it is drawn from its colour inside its vector mask
// (nested subpaths cut holes), over the whole document without one or with a disabled one, and
// outside the mask when the mask is inverted; a mask that is only not linked to its layer still
// limits it. rsvg-convert draws the same paths for comparison.
TEST(PsdFillLayers, SolidColourInsideItsVectorMask) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const int w = 40, h = 30;
  auto corner = [](double x, double y) { return Knot{x, y, x, y, x, y}; };
  const std::vector<std::vector<Knot>> shape = {
      {corner(3.3, 4.6), corner(29.2, 4.6), corner(29.2, 24.25), corner(3.3, 24.25)},
      {corner(8.5, 9.5), corner(14.75, 9.5), corner(11.6, 18.2)},
      // A circle of radius 8 about (27, 17) made of four curves.
      {Knot{22.6, 9, 27, 9, 31.4, 9}, Knot{35, 12.6, 35, 17, 35, 21.4},
       Knot{31.4, 25, 27, 25, 22.6, 25}, Knot{19, 21.4, 19, 17, 19, 12.6}},
  };
  const std::string path = SvgPathData(shape);
  const struct {
    const char* what;
    uint32_t flags;  // 1 inverted, 2 not linked to the layer, 4 disabled
    bool mask;
    uint8_t opacity;
    std::string svgPath;
  } cases[] = {
      {"mask", 0, true, 255, path},
      {"inverted mask at half opacity", 1, true, 128, "M0 0 H40 V30 H0 Z " + path},
      {"no mask", 0, false, 255, "M0 0 H40 V30 H0 Z"},
      {"disabled mask", 4, true, 255, "M0 0 H40 V30 H0 Z"},
      {"mask not linked", 2, true, 255, path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLayer fill;
    fill.channels = {{-1, {}}, {0, {}}, {1, {}}, {2, {}}};
    fill.opacity = c.opacity;
    fill.tagged = TaggedBlock("SoCo", SolidColour(30.2, 144, 251.7));
    if (c.mask) Append(fill.tagged, TaggedBlock("vmsk", VectorMask(shape, w, h, c.flags)));
    TestDoc doc;
    doc.width = w, doc.height = h, doc.channels = 3, doc.compression = 1;
    doc.planes.assign(3, Flat(w, h, 255));
    doc.layers = {fill};
    const Bytes file = doc.Build();
    qvtest::SaveFuzzSeed("psd", std::string("fill-") + c.what + ".psd", file);
    Decoded d = DecodeMemory(file);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.image.GetWidth(), w);

    const std::string svg = dir.file("fill.svg"), png = dir.file("fill.png");
    ASSERT_TRUE(qvtest::WriteFile(
        svg, "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><path d='" +
                 c.svgPath + "' fill='rgb(30,144,252)' fill-rule='evenodd' fill-opacity='" +
                 std::to_string(c.opacity / 255.0) + "'/></svg>"));
    ASSERT_EQ(qvtest::RunTool({rsvg, "-o", png, svg}).exitCode, 0);
    const std::vector<uint8_t> theirs = rastertest::ReadWithConvert(convert, png, w, h);
    const std::vector<uint8_t> ours = rastertest::Rgba(d.image);
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
      const int diff = std::abs(ours[i + 3] - theirs[i + 3]);
      worst = std::max(worst, diff);
      sum += diff;
      // Where anything shows, the colour is the fill's.
      if (ours[i + 3] > 0) {
        EXPECT_EQ(ours[i], 30);
        EXPECT_EQ(ours[i + 1], 144);
        EXPECT_EQ(ours[i + 2], 252);
      }
    }
    // Edges are covered alike to within a few levels.
    EXPECT_LE(worst, 12);
    EXPECT_LT(sum / (w * h), 0.6);
  }
}

// A shape layer's shapes join by the operation each records, as an independent drawing of the
// same joins shows them: combined (their overlap filled, where the even-odd rule left a hole),
// a shape filled with the one before it, subtracted, intersected, and a first shape that
// subtracts from everything.
TEST(PsdFillLayers, ShapesJoinByTheirOperations) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const int w = 40, h = 30;
  auto corner = [](double x, double y) { return Knot{x, y, x, y, x, y}; };
  const std::vector<Knot> a = {corner(3.3, 4.6), corner(24.2, 4.6), corner(24.2, 20.25),
                               corner(3.3, 20.25)};
  // A circle of radius 8 about (25, 18) made of four curves.
  const std::vector<Knot> b = {Knot{20.6, 10, 25, 10, 29.4, 10}, Knot{33, 13.6, 33, 18, 33, 22.4},
                               Knot{29.4, 26, 25, 26, 20.6, 26}, Knot{17, 22.4, 17, 18, 17, 13.6}};
  const std::string pa = SvgPathData({a}), pb = SvgPathData({b});
  const std::string all = "M0 0 H40 V30 H0 Z ";
  auto mask = [&](const std::string& id, const std::string& ground, const std::string& shape,
                  const std::string& shapeFill) {
    return "<mask id='" + id +
           "' maskUnits='userSpaceOnUse' x='0' y='0' width='40' height='30'><path d='" + all +
           "' fill='" + ground + "'/><path d='" + shape + "' fill='" + shapeFill + "'/></mask>";
  };
  const struct {
    const char* what;
    std::vector<int16_t> operations;
    std::string svg;  // the drawing of the same shapes
    // Pixels on both shapes' edges: a subtracted shape takes its coverage away (as psd-tools
    // does), where the drawing's mask multiplies by what it leaves.
    int mostApart = 12;
  } cases[] = {
      {"combined", {1, 1}, "<path d='" + pa + "'/><path d='" + pb + "'/>"},
      {"the second filled with the first",
       {1, -1},
       "<path d='" + pa + pb + "' fill-rule='evenodd'/>"},
      {"the second subtracted",
       {1, 2},
       "<defs>" + mask("m", "white", pb, "black") + "</defs><path d='" + pa + "' mask='url(#m)'/>",
       40},
      {"intersected",
       {1, 3},
       "<defs>" + mask("m", "black", pb, "white") + "</defs><path d='" + pa + "' mask='url(#m)'/>"},
      {"a first shape that subtracts, then one combined",
       {2, 1},
       "<path d='" + all + pa + "' fill-rule='evenodd'/><path d='" + pb + "'/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLayer shape;
    shape.channels = {{-1, {}}, {0, {}}, {1, {}}, {2, {}}};
    shape.tagged = TaggedBlock("SoCo", SolidColour(30.2, 144, 251.7));
    Append(shape.tagged, TaggedBlock("vmsk", VectorMask({a, b}, w, h, 0, c.operations)));
    TestDoc doc;
    doc.width = w, doc.height = h, doc.channels = 3, doc.compression = 1;
    doc.planes.assign(3, Flat(w, h, 255));
    doc.layers = {shape};
    const Bytes file = doc.Build();
    qvtest::SaveFuzzSeed("psd", std::string("shapes ") + c.what + ".psd", file);
    Decoded d = DecodeMemory(file);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.image.GetWidth(), w);
    const std::string svg = dir.file("shapes.svg"), png = dir.file("shapes.png");
    ASSERT_TRUE(qvtest::WriteFile(svg,
                                  "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                                  "<g fill='rgb(30,144,252)'>" +
                                      c.svg + "</g></svg>"));
    ASSERT_EQ(qvtest::RunTool({rsvg, "-o", png, svg}).exitCode, 0);
    const std::vector<uint8_t> theirs = rastertest::ReadWithConvert(convert, png, w, h);
    const std::vector<uint8_t> ours = rastertest::Rgba(d.image);
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
      const int diff = std::abs(ours[i + 3] - theirs[i + 3]);
      worst = std::max(worst, diff);
      sum += diff;
    }
    EXPECT_LE(worst, c.mostApart);
    EXPECT_LT(sum / (w * h), 0.6);
  }
}

// Layer mask data: the user mask's rectangle, its value outside it and its flags, then what
// follows (the joined mask's flags, value and rectangle; parameters), padded to 20 bytes.
Bytes MaskData(int top, int left, int bottom, int right, uint8_t outside, uint8_t flags,
               const Bytes& rest = {}) {
  Bytes d;
  for (int v : {top, left, bottom, right}) Put(d, static_cast<uint32_t>(v), 4);
  d.push_back(outside);
  d.push_back(flags);
  Append(d, rest);
  if (d.size() < 20) d.resize(20, 0);
  return d;
}

// Our composite against a reference's straight colour and alpha, both laid over white: the mean
// alpha error (psd-tools' own tolerance is 0.01) and the PSNR of the colours.
struct CompositeError {
  double alpha = 0, squared = 0;
  void Add(uint32_t ours, double a, const double rgb[3]) {
    const double oursA = (ours >> 24) / 255.0;
    alpha += std::abs(oursA - a);
    for (int k = 0; k < 3; ++k) {
      const double mine = ((ours >> (16 - 8 * k)) & 255) * oursA + 255 * (1 - oursA);
      const double theirs = rgb[k] * a + 255 * (1 - a);
      squared += (mine - theirs) * (mine - theirs);
    }
  }
  void Check(int w, int h, const char* what) const {
    const double alphaError = alpha / (w * h);
    const double mse = squared / (w * h * 3);
    const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    EXPECT_LE(alphaError, 0.01);
    EXPECT_GE(psnr, 40) << "alpha error " << alphaError;
    testing::Test::RecordProperty(std::string("alpha_error_") + what, std::to_string(alphaError));
    testing::Test::RecordProperty(std::string("psnr_") + what, std::to_string(psnr));
  }
};

// A layer's mask limits what shows of it, a fill layer's as a pixel layer's: the mask's values
// inside its rectangle, its outside value beyond, scaled by its density; the joined mask (-3)
// stands in for the user mask when the record says so; a disabled mask changes nothing. The
// composite is checked against the compositing of psd-tools (the layer's alpha times the mask
// times the density times the opacity, laid over what is below), worked out here in floating
// point: the alpha error within its tolerance (0.01), the colours over white within 40 dB.
TEST(PsdFillLayers, MasksLimitFillAndPixelLayers) {
  const int w = 40, h = 30;
  auto ellipse = [](int lw, int lh) {
    return [lw, lh](int x, int y) {
      const double dx = (x + 0.5) / lw * 2 - 1, dy = (y + 0.5) / lh * 2 - 1;
      const double d = std::sqrt(dx * dx + dy * dy);
      return static_cast<uint8_t>(std::clamp((1.0 - d) * 6, 0.0, 1.0) * 255 + 0.5);
    };
  };
  const auto ramp = [](int x, int y) { return static_cast<uint8_t>(40 + x * 9 + y * 4); };
  struct Mask {
    int top, left, bottom, right;
    uint8_t outside, flags;
    Bytes rest;
    std::function<uint8_t(int, int)> values;
    int16_t id;  // the channel that holds it
  };
  // The joined mask's values lie in a rectangle of their own; the user mask's, all 0, are not
  // used then.
  Bytes joined = {0x10, 0};
  for (int v : {4, 6, 24, 30}) Put(joined, static_cast<uint32_t>(v), 4);
  const struct {
    const char* what;
    bool onFill;  // else on the upper ellipse
    Mask mask;
    // The mask value at document (x, y), 0..1, as psd-tools reads it.
    std::function<double(int, int)> expected;
    // The fill's record's rectangle (top, left, bottom, right), where its paint lies: all 0 for
    // the document.
    std::array<int, 4> fillRect = {0, 0, 0, 0};
  } cases[] = {
      {"the fill inside a rectangle",
       true,
       {5, 8, 20, 30, 0, 0, {}, [](int, int) { return 255; }, -2},
       [](int x, int y) { return x >= 8 && x < 30 && y >= 5 && y < 20 ? 1.0 : 0.0; }},
      {"soft values, white outside",
       true,
       {3, 2, 13, 22, 255, 0, {}, ramp, -2},
       [&](int x, int y) {
         return x >= 2 && x < 22 && y >= 3 && y < 13 ? ramp(x - 2, y - 3) / 255.0 : 1.0;
       }},
      {"soft values, white outside, the fill in its rectangle",
       true,
       {3, 2, 13, 22, 255, 0, {}, ramp, -2},
       [&](int x, int y) {
         return x >= 2 && x < 22 && y >= 3 && y < 13 ? ramp(x - 2, y - 3) / 255.0 : 1.0;
       },
       {6, 4, 26, 36}},
      {"the joined mask stands in",
       true,
       {0, 0, 10, 10, 255, 0, joined, ramp, -3},
       [&](int x, int y) {
         return x >= 6 && x < 30 && y >= 4 && y < 24 ? ramp(x - 6, y - 4) / 255.0 : 0.0;
       }},
      {"at its density",
       true,
       {5, 8, 20, 30, 0, 0x10, {1, 128}, [](int, int) { return 255; }, -2},
       [](int x, int y) { return x >= 8 && x < 30 && y >= 5 && y < 20 ? 128 / 255.0 : 0.0; }},
      {"disabled",
       true,
       {5, 8, 20, 30, 0, 2, {}, [](int, int) { return 0; }, -2},
       [](int, int) { return 1.0; }},
      {"a pixel layer",
       false,
       {12, 16, 26, 34, 0, 0, {}, ramp, -2},
       [&](int x, int y) {
         return x >= 16 && x < 34 && y >= 12 && y < 26 ? ramp(x - 16, y - 12) / 255.0 : 0.0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Mask& m = c.mask;
    const int mw = m.right - m.left, mh = m.bottom - m.top;
    // Two ellipses, red and blue, under a green fill at 80 % opacity.
    TestLayer lower = ColourLayer(2, 2, 20, 24, 230, 20, 10, ellipse(24, 20));
    TestLayer upper = ColourLayer(10, 14, 18, 24, 20, 40, 220, ellipse(24, 18));
    TestLayer fill;
    fill.channels = {{-1, {}}, {0, {}}, {1, {}}, {2, {}}};
    fill.compression = 1;
    fill.opacity = 204;
    fill.top = c.fillRect[0], fill.left = c.fillRect[1];
    fill.bottom = c.fillRect[2], fill.right = c.fillRect[3];
    fill.tagged = TaggedBlock("SoCo", SolidColour(30, 200, 60));
    TestLayer& masked = c.onFill ? fill : upper;
    masked.maskData = MaskData(m.top, m.left, m.bottom, m.right, m.outside, m.flags, m.rest);
    masked.maskWidth = mw;
    if (m.id == -3) {
      masked.channels.push_back({-2, Bytes(size_t(mw) * mh, 0)});
      masked.joinedMaskWidth = 24;
      masked.channels.push_back({-3, Rect(24, 20, m.values)});
    } else {
      masked.channels.push_back({-2, Rect(mw, mh, m.values)});
    }
    TestDoc doc;
    doc.width = w, doc.height = h, doc.channels = 3, doc.compression = 1;
    doc.planes.assign(3, Flat(w, h, 255));
    doc.layers = {lower, upper, fill};
    const Bytes file = doc.Build();
    qvtest::SaveFuzzSeed("psd", std::string("mask-") + c.what + ".psd", file);
    Decoded d = DecodeMemory(file);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.image.GetWidth(), w);

    // The reference: straight colours and alpha, laid over one another from transparent.
    struct Layer {
      int top, left, lw, lh;
      std::function<uint8_t(int, int)> alpha;
      double rgb[3];
      double opacity;
      bool masked;
    };
    const Layer layers[] = {
        {2, 2, 24, 20, ellipse(24, 20), {230, 20, 10}, 1.0, false},
        {10, 14, 24, 18, ellipse(24, 18), {20, 40, 220}, 1.0, !c.onFill},
        {c.fillRect[2] ? c.fillRect[0] : 0,
         c.fillRect[2] ? c.fillRect[1] : 0,
         c.fillRect[2] ? c.fillRect[3] - c.fillRect[1] : w,
         c.fillRect[2] ? c.fillRect[2] - c.fillRect[0] : h,
         [](int, int) { return 255; },
         {30, 200, 60},
         204 / 255.0,
         c.onFill},
    };
    CompositeError error;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double a = 0, col[3] = {0, 0, 0};
        for (const Layer& layer : layers) {
          const int lx = x - layer.left, ly = y - layer.top;
          if (lx < 0 || ly < 0 || lx >= layer.lw || ly >= layer.lh) continue;
          double s = layer.alpha(lx, ly) / 255.0 * layer.opacity;
          if (layer.masked) s *= c.expected(x, y);
          const double out = s + a * (1 - s);
          for (int k = 0; k < 3; ++k)
            col[k] = out > 0 ? (layer.rgb[k] * s + col[k] * a * (1 - s)) / out : 0;
          a = out;
        }
        error.Add(PixelOf(d.image, x, y), a, col);
      }
    }
    error.Check(w, h, c.what);
  }
}

// A user mask whose data ends before its rows do limits nothing (only its density would): the
// rows it never reached hold nothing read, and those it did are no mask on their own.
TEST(PsdLayers, AMaskCutShortLimitsNothing) {
  const int w = 8, h = 6, maskW = 200;
  TestLayer layer = ColourLayer(0, 0, h, w, 200, 0, 0, [](int, int) { return 255; });
  layer.maskData = MaskData(0, 0, h, maskW, 0, 0);
  layer.maskWidth = maskW;
  // One row of distinct values (a literal run) where six are due.
  layer.channels.push_back({-2, Rect(maskW, 1, [](int x, int) { return uint8_t(x); })});
  TestDoc doc = LayeredDoc();
  doc.layers = {layer};
  Decoded d = DecodeMemory(doc.Build());
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Pixels(d.image), std::vector<uint32_t>(size_t{w} * h, 0xFFC80000u));
}

// A base and the layers clipped to it show together: the clipped layers are laid over the base's
// own pixels (before its mask) in their modes and opacities, and the group shows as much as the
// base does, in the base's opacity, as psd-tools composites a clipping group (worked out here in
// floating point: the alpha error within its tolerance, the colours over white within 40 dB).
// Where the base is half transparent an opaque clipped layer hides the base's colour instead of
// mixing with it; a hidden base hides its clipped layers. A layer's fill opacity scales it as its
// opacity does.
TEST(PsdLayers, ClippingGroupsShowAsMuchAsTheirBase) {
  const int w = 8, h = 6;
  struct Layer {
    int top, left, lh, lw;
    double rgb[3];
    std::function<uint8_t(int, int)> alpha;
    uint8_t opacity = 255;
    bool clipped = false, hidden = false, multiply = false, masked = false;
    uint8_t fill = 255;  // the fill opacity, 255 without its block
  };
  auto all = [](uint8_t a) { return [a](int, int) { return a; }; };
  auto halfLeft = [](int x, int) { return static_cast<uint8_t>(x < 4 ? 128 : 255); };
  auto ramp = [](int x, int y) { return static_cast<uint8_t>(30 + x * 25 + y * 5); };
  // The base's mask: a rectangle of soft values, nothing outside it.
  const int mt = 1, ml = 1, mb = 5, mr = 7;
  auto maskAt = [&](int x, int y) {
    return x >= ml && x < mr && y >= mt && y < mb ? (60 + x * 20 + y * 10) / 255.0 : 0.0;
  };
  const Layer white = {0, 0, h, w, {255, 255, 255}, all(255)};
  const Layer blue = {0, 0, h, w, {0, 0, 255}, halfLeft};
  const Layer red = {0, 0, h, w, {255, 0, 0}, all(255), 255, true};
  Layer halfRed = red;
  halfRed.opacity = 128;
  Layer halfBlue = blue;
  halfBlue.opacity = 128;
  Layer hiddenBlue = blue;
  hiddenBlue.hidden = true;
  Layer multiplied = {1, 2, 4, 5, {200, 220, 40}, ramp, 200, true, false, true};
  Layer maskedBlue = blue;
  maskedBlue.masked = true;
  const Layer green = {0, 3, 6, 8, {0, 250, 0}, ramp, 255, true};
  Layer filledBlue = blue, filledRed = red;
  filledBlue.fill = 102, filledRed.fill = 160;
  filledRed.opacity = 200;
  const struct {
    const char* what;
    std::vector<Layer> layers;
  } cases[] = {
      {"an opaque clipped layer over a half transparent base", {white, blue, red}},
      {"the base at half opacity", {white, halfBlue, red}},
      {"a clipped layer at half opacity", {white, blue, halfRed}},
      {"a base over nothing", {blue, halfRed}},
      {"two clipped layers, one multiplied, one beyond the base", {white, blue, multiplied, green}},
      {"a masked base", {white, maskedBlue, halfRed, green}},
      {"a hidden base", {white, hiddenBlue, red}},
      {"the base at a fill opacity", {white, filledBlue, red}},
      {"a clipped layer at an opacity and a fill opacity", {white, blue, filledRed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDoc doc = LayeredDoc();
    doc.layers.clear();
    for (const Layer& layer : c.layers) {
      TestLayer t = ColourLayer(layer.top, layer.left, layer.lh, layer.lw, uint8_t(layer.rgb[0]),
                                uint8_t(layer.rgb[1]), uint8_t(layer.rgb[2]), layer.alpha);
      t.opacity = layer.opacity;
      t.clipping = layer.clipped ? 1 : 0;
      t.flags = layer.hidden ? 2 : 0;
      if (layer.multiply) t.blend = "mul ";
      if (layer.fill != 255) t.tagged = TaggedBlock("iOpa", {layer.fill, 0, 0, 0});
      if (layer.masked) {
        t.maskData = MaskData(mt, ml, mb, mr, 0, 0);
        t.maskWidth = mr - ml;
        t.channels.push_back({-2, Rect(mr - ml, mb - mt, [&](int x, int y) {
                                return uint8_t(std::lround(maskAt(x + ml, y + mt) * 255));
                              })});
      }
      doc.layers.push_back(t);
    }
    const Bytes file = doc.Build();
    qvtest::SaveFuzzSeed("psd", std::string("clipping ") + c.what, file);
    Decoded d = DecodeMemory(file);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.image.GetWidth(), w);

    CompositeError error;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        auto sample = [&](const Layer& layer, double* alpha) {
          const int lx = x - layer.left, ly = y - layer.top;
          const bool inside = lx >= 0 && ly >= 0 && lx < layer.lw && ly < layer.lh;
          *alpha = inside ? layer.alpha(lx, ly) / 255.0 : 0;
        };
        // Source over, colours weighed by both alphas; multiply mixes where both show.
        auto lay = [](double* col, double& a, const double* rgb, double s, bool multiply) {
          const double out = s + a * (1 - s);
          for (int k = 0; k < 3; ++k) {
            const double mixed = multiply ? rgb[k] * col[k] / 255 : rgb[k];
            const double laid = (1 - a) * rgb[k] + a * mixed;
            col[k] = out > 0 ? (s * laid + (1 - s) * a * col[k]) / out : 0;
          }
          a = out;
        };
        double a = 0, col[3] = {0, 0, 0};
        for (size_t i = 0; i < c.layers.size(); ++i) {
          const Layer& base = c.layers[i];
          if (base.clipped) continue;
          double ab;
          sample(base, &ab);
          double group[3] = {base.rgb[0], base.rgb[1], base.rgb[2]}, ag = ab;
          for (size_t j = i + 1; j < c.layers.size() && c.layers[j].clipped; ++j) {
            double s;
            sample(c.layers[j], &s);
            const Layer& clip = c.layers[j];
            lay(group, ag, clip.rgb, s * clip.opacity / 255.0 * clip.fill / 255.0, clip.multiply);
          }
          if (base.hidden) continue;
          const double shown =
              ab * (base.masked ? maskAt(x, y) : 1.0) * base.opacity / 255.0 * base.fill / 255.0;
          lay(col, a, group, shown, false);
        }
        error.Add(PixelOf(d.image, x, y), a, col);
      }
    }
    error.Check(w, h, c.what);
  }
}

// The data of a gradient fill: version 16 and a descriptor of a gradient of custom stops, with
// its style, angle, scale and direction; colour stops (location 0..4096, RGB) and opacity stops
// (location, percent). `colourClass` names the colour objects ("RGBC" for RGB).
struct GradientStops {
  std::vector<std::array<double, 4>> colours;
  std::vector<std::array<double, 2>> opacities;
};
// Descriptor data as documents write it: ids of four characters after a zero length, longer ones
// after theirs; objects with an empty name; values after their types.
struct DescriptorBytes {
  void Id(const char* key) {
    const size_t n = strlen(key);
    Put(d, n == 4 ? 0 : n, 4);
    d.insert(d.end(), key, key + n);
  }
  void Type(const char* t) { d.insert(d.end(), t, t + 4); }
  void Object(const char* classId, uint32_t count) {
    Put(d, 1, 4), Put(d, 0, 2);
    Id(classId);
    Put(d, count, 4);
  }
  void Number(double v) {
    uint64_t bits;
    memcpy(&bits, &v, 8);
    Put(d, bits, 8);
  }
  void Key(const char* key, const char* type) { Id(key), Type(type); }
  void Double(const char* key, double v) { Key(key, "doub"), Number(v); }
  void Unit(const char* key, const char* u, double v) { Key(key, "UntF"), Type(u), Number(v); }
  void Long(const char* key, uint32_t v) { Key(key, "long"), Put(d, v, 4); }
  void Bool(const char* key, bool v) { Key(key, "bool"), d.push_back(v ? 1 : 0); }
  void Enum(const char* key, const char* t, const char* v) { Key(key, "enum"), Id(t), Id(v); }
  void Colour(const char* key, const char* colourClass, double r, double g, double b) {
    Key(key, "Objc");
    Object(colourClass, 3);
    Double("Rd  ", r), Double("Grn ", g), Double("Bl  ", b);
  }
  Bytes d;
};

Bytes GradientFill(const char* style, double angle, double scale, bool reverse,
                   const GradientStops& stops, const char* colourClass = "RGBC") {
  DescriptorBytes w;
  Put(w.d, 16, 4);
  w.Object("null", 5);
  w.Key("Grad", "Objc");
  w.Object("Grdn", 4);
  w.Enum("GrdF", "GrdF", "CstS");
  w.Double("Intr", 4096);
  w.Key("Clrs", "VlLs");
  Put(w.d, stops.colours.size(), 4);
  for (const auto& c : stops.colours) {
    w.Type("Objc");
    w.Object("Clrt", 4);
    w.Colour("Clr ", colourClass, c[1], c[2], c[3]);
    w.Enum("Type", "Clry", "UsrS");
    w.Long("Lctn", uint32_t(c[0]));
    w.Long("Mdpn", 50);
  }
  w.Key("Trns", "VlLs");
  Put(w.d, stops.opacities.size(), 4);
  for (const auto& o : stops.opacities) {
    w.Type("Objc");
    w.Object("TrnS", 3);
    w.Unit("Opct", "#Prc", o[1]);
    w.Long("Lctn", uint32_t(o[0]));
    w.Long("Mdpn", 50);
  }
  w.Enum("Type", "GrdT", style);
  w.Unit("Angl", "#Ang", angle);
  w.Unit("Scl ", "#Prc", scale);
  w.Bool("Rvrs", reverse);
  w.Bool("Algn", true);
  return w.d;
}

// A w x h RGB document of the given layers over a white merged image, decoded.
Decoded DecodeOverWhite(uint32_t w, uint32_t h, const std::vector<TestLayer>& layers) {
  TestDoc doc;
  doc.width = w, doc.height = h, doc.channels = 3, doc.compression = 1;
  doc.planes.assign(3, Flat(w, h, 255));
  doc.layers = layers;
  return DecodeMemory(doc.Build());
}

// A gradient fill layer of custom stops is drawn in each style as the compositing of psd-tools
// draws it (in its box: a shape layer's the extent of its mask's anchors, another's its record's
// rectangle, the document when that is empty; centred there; its length the scale times the
// box's width or height, or in between as the angle turns; colours and opacities taken linearly
// between stops; inside its mask): the alpha error within its tolerance (0.01), the colours over
// white within 40 dB. One whose colours are not RGB is left out.
// The record of a group (kind 1) or the one that opens it (kind 3), which come after and before
// its layers.
TestLayer GroupRecord(uint8_t kind, bool hidden = false, bool clipped = false) {
  TestLayer t;
  t.blend = kind == 3 ? "norm" : "pass";
  t.flags = hidden ? 2 : 0;
  t.clipping = clipped ? 1 : 0;
  t.tagged = TaggedBlock("lsct", {0, 0, 0, kind});
  return t;
}

// Clipping keeps to the layers of one group: a layer clipped to the group below it shows where
// the group's layers do; one at the bottom of its group has no base there and is drawn as any
// layer; a group may be clipped itself. A hidden group hides its layers.
TEST(PsdLayers, ClippingKeepsToItsGroup) {
  auto opaque = [](int, int) { return uint8_t{255}; };
  auto leftHalf = [](int x, int) { return static_cast<uint8_t>(x < 4 ? 255 : 0); };
  const TestLayer white = ColourLayer(0, 0, 6, 8, 255, 255, 255, opaque);
  const TestLayer blueLeft = ColourLayer(0, 0, 6, 8, 0, 0, 255, leftHalf);
  TestLayer blueLeftClipped = blueLeft;
  blueLeftClipped.clipping = 1;
  TestLayer redClipped = ColourLayer(0, 0, 6, 8, 255, 0, 0, opaque);
  redClipped.clipping = 1;
  const TestLayer red = ColourLayer(0, 0, 6, 8, 255, 0, 0, opaque);
  TestLayer greenRightClipped = ColourLayer(0, 4, 6, 4, 0, 255, 0, opaque);
  greenRightClipped.clipping = 1;
  const TestLayer open = GroupRecord(3), group = GroupRecord(1);
  constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF,
                     kGreen = 0xFF00FF00;
  const struct {
    const char* what;
    std::vector<TestLayer> layers;  // bottom first
    uint32_t left, right;
  } cases[] = {
      {"a layer clipped to the group below it", {white, open, blueLeft, group, redClipped}, kRed,
       kWhite},
      {"a layer clipped inside its group", {white, open, blueLeft, redClipped, group}, kRed,
       kWhite},
      {"clipped layers at the bottom of a group",
       {white, open, greenRightClipped, blueLeftClipped, group}, kBlue, kGreen},
      {"a group clipped to the layer below it",
       {white, blueLeft, open, red, GroupRecord(1, false, true)}, kRed, kWhite},
      {"a group clipped to the first layer", {blueLeft, open, red, GroupRecord(1, false, true)},
       kRed, 0},
      {"a layer clipped to a group of groups",
       {white, open, open, blueLeft, group, group, redClipped}, kRed, kWhite},
      {"a hidden group", {white, open, blueLeft, GroupRecord(1, true)}, kWhite, kWhite},
      {"a hidden group as a base", {white, open, blueLeft, GroupRecord(1, true), redClipped},
       kWhite, kWhite},
  };
  qvtest::TempDir dir;
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDoc doc = LayeredDoc();
    doc.layers = c.layers;
    // A resolution, which other readers insist on.
    doc.resources = Resource(1005, {0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1});
    const Bytes file = doc.Build();
    qvtest::SaveFuzzSeed("psd", std::string("groups ") + c.what, file);
    paths.push_back(dir.file(std::to_string(paths.size()) + ".psd"));
    qvtest::WriteFile(paths.back(), std::string(file.begin(), file.end()));
    Decoded d = DecodeMemory(file);
    ASSERT_EQ(d.result, 0);
    for (int y : {0, 5}) {
      EXPECT_EQ(PixelOf(d.image, 1, y), c.left);
      EXPECT_EQ(PixelOf(d.image, 6, y), c.right);
    }
  }
  // psd-tools composites the layers of each the same way (its words of a transparent pixel keep
  // their colour; only alpha 0 is compared there).
  const std::string python = qvtest::FindTool("python3");
  if (python.empty() || qvtest::RunTool({python, "-c", "import psd_tools"}).exitCode != 0)
    GTEST_SKIP() << "psd-tools is not installed";
  std::vector<std::string> argv = {
      python, "-c",
      "import sys\nfrom psd_tools import PSDImage\nfor p in sys.argv[1:]:\n"
      "  im = PSDImage.open(p).composite(force=True).convert('RGBA')\n"
      "  print(' '.join('%08X' % (a << 24 | r << 16 | g << 8 | b) for r, g, b, a in "
      "(im.getpixel((1, 0)), im.getpixel((6, 0)))))"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  const auto composited = qvtest::RunTool(argv);
  ASSERT_EQ(composited.exitCode, 0) << composited.errorOutput;
  std::string expected;
  char line[32];
  for (const auto& c : cases) {
    auto word = [](uint32_t v) { return v >> 24 ? v : 0x00FFFFFFu; };
    snprintf(line, sizeof line, "%08X %08X\n", word(c.left), word(c.right));
    expected += line;
  }
  EXPECT_EQ(composited.output, expected);
}

TEST(PsdFillLayers, GradientFillsInEachStyle) {
  const int w = 40, h = 30;
  const GradientStops stops = {{{0, 250, 20, 10}, {1500, 30, 200, 40}, {4096, 20, 40, 230}},
                               {{0, 100}, {2800, 30}, {4096, 90}}};
  auto corner = [](double x, double y) { return Knot{x, y, x, y, x, y}; };
  const std::vector<std::vector<Knot>> box = {
      {corner(6, 4), corner(34, 4), corner(34, 26), corner(6, 26)}};
  const struct {
    const char* what;
    const char* style;
    double angle, scale;
    bool reverse, masked;
    bool shape = false;                      // flagged as a shape layer
    std::array<int, 4> rect = {0, 0, 0, 0};  // the record's top, left, bottom, right
  } cases[] = {
      {"linear at 30 degrees", "Lnr ", 30, 100, false, false},
      {"linear upright, reversed, a shape", "Lnr ", 90, 70, true, true, true},
      {"radial", "Rdl ", 0, 80, false, false},
      {"reflected", "Rflc", 135, 100, false, false},
      {"angle", "Angl", 20, 100, true, false},
      {"diamond, a shape", "Dmnd", 45, 120, false, true, true},
      {"linear in a mask, over the document", "Lnr ", 0, 100, false, true},
      {"radial in a mask, over its rectangle", "Rdl ", 0, 80, false, true, false, {2, 3, 28, 37}},
      {"linear in its rectangle", "Lnr ", 60, 100, false, false, false, {5, 10, 25, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLayer fill;
    fill.channels = {{-1, {}}, {0, {}}, {1, {}}, {2, {}}};
    fill.top = c.rect[0], fill.left = c.rect[1], fill.bottom = c.rect[2], fill.right = c.rect[3];
    if (c.shape) fill.flags = 0x18;
    fill.tagged = TaggedBlock("GdFl", GradientFill(c.style, c.angle, c.scale, c.reverse, stops));
    if (c.masked) Append(fill.tagged, TaggedBlock("vmsk", VectorMask(box, w, h, 0)));
    TestDoc doc;
    doc.width = w, doc.height = h, doc.channels = 3, doc.compression = 1;
    doc.planes.assign(3, Flat(w, h, 255));
    doc.layers = {fill};
    const Bytes file = doc.Build();
    qvtest::SaveFuzzSeed("psd", std::string("gradient-") + c.what + ".psd", file);
    Decoded d = DecodeMemory(file);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.image.GetWidth(), w);
    ASSERT_EQ(d.image.GetPixelFormat(), PixelFormatBGRA32);

    const bool inRect = c.rect[2] > c.rect[0];
    const int x0 = c.shape ? 6 : c.rect[1], y0 = c.shape ? 4 : c.rect[0];
    const int bw = c.shape ? 28 : inRect ? c.rect[3] - c.rect[1] : w;
    const int bh = c.shape ? 22 : inRect ? c.rect[2] - c.rect[0] : h;
    auto insideMask = [&](int x, int y) {
      return !c.masked || (x >= 6 && x < 34 && y >= 4 && y < 26);
    };
    const double turn = std::fmod(c.angle, 90.0);
    const double span = c.scale / 100 * ((90 - turn) / 90 * bw + turn / 90 * bh);
    const double theta = c.angle * M_PI / 180;
    auto interpolate = [](const auto& list, double t, int k) {
      if (t <= list.front()[0] / 4096) return list.front()[k];
      for (size_t i = 1; i < list.size(); ++i) {
        const double a = list[i - 1][0] / 4096, b = list[i][0] / 4096;
        if (t <= b) return list[i - 1][k] + (list[i][k] - list[i - 1][k]) * (t - a) / (b - a);
      }
      return list.back()[k];
    };
    CompositeError error;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double a = 0, rgb[3] = {255, 255, 255};
        if (x >= x0 && y >= y0 && x < x0 + bw && y < y0 + bh && insideMask(x, y)) {
          const double u = (-1 + 2.0 * (x - x0) / (bw - 1)) * bw / span;
          const double v = (-1 + 2.0 * (y - y0) / (bh - 1)) * bh / span;
          const double along = std::cos(theta) * u - std::sin(theta) * v;
          const double across = std::sin(theta) * u + std::cos(theta) * v;
          double z = std::string(c.style) == "Rdl "   ? std::hypot(u, v)
                     : std::string(c.style) == "Rflc" ? std::fabs(along)
                     : std::string(c.style) == "Dmnd" ? std::fabs(along) + std::fabs(across)
                     : std::string(c.style) == "Angl"
                         ? std::fmod(std::fmod(std::atan2(v, u) * 180 / M_PI + c.angle, 360) + 360,
                                     360) / 360
                         : 0.5 * (along + 1);
          z = std::clamp(z, 0.0, 1.0);
          if (c.reverse) z = 1 - z;
          a = interpolate(stops.opacities, z, 1) / 100;
          for (int k = 0; k < 3; ++k) rgb[k] = interpolate(stops.colours, z, k + 1);
        }
        error.Add(PixelOf(d.image, x, y), a, rgb);
      }
    }
    error.Check(w, h, c.what);
  }
  // Colours in CMYK: left out, the white merged image stands.
  TestLayer cmyk;
  cmyk.tagged = TaggedBlock("GdFl", GradientFill("Lnr ", 0, 100, false, stops, "CMYC"));
  Decoded d = DecodeOverWhite(w, h, {cmyk});
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 20, 15), 0xFFFFFFFFu);
}

// A gradient of a vanishing scale puts the pixels of its box infinitely far along it, and those
// off its middle row at zero times infinity across: the fill still takes its colours from its own
// stops (the sanitizer build stops on any read outside them).
TEST(PsdFillLayers, AGradientOfVanishingScaleKeepsToItsStops) {
  const int w = 9, h = 5;
  const GradientStops stops = {{{0, 250, 20, 10}, {4096, 20, 40, 230}}, {{0, 100}, {4096, 100}}};
  auto corner = [](double x, double y) { return Knot{x, y, x, y, x, y}; };
  TestLayer fill;
  fill.channels = {{-1, {}}, {0, {}}, {1, {}}, {2, {}}};
  fill.tagged = TaggedBlock("GdFl", GradientFill("Lnr ", 0, 1e-320, false, stops));
  Append(fill.tagged,
         TaggedBlock("vmsk", VectorMask({{corner(0, 0), corner(w, 0), corner(w, h), corner(0, h)}},
                                        w, h, 0)));
  Decoded d = DecodeOverWhite(w, h, {fill});
  ASSERT_EQ(d.result, 0);
  // Not a number anywhere along the first row: its first stop.
  for (int x = 0; x < w; ++x) EXPECT_EQ(PixelOf(d.image, x, 0), 0xFFFA140Au) << x;
}

// A shape layer without pixels is drawn from its paint ("vscg": the paint's key, then its data)
// inside its vector mask, unless its stroke style says the shape is not filled or cannot be
// read; a paint of no known kind leaves it out.
TEST(PsdFillLayers, ShapeLayersFillTheirShape) {
  const int w = 20, h = 16;
  auto corner = [](double x, double y) { return Knot{x, y, x, y, x, y}; };
  const std::vector<std::vector<Knot>> box = {
      {corner(4, 3), corner(15, 3), corner(15, 12), corner(4, 12)}};
  auto strokeStyle = [](int fillEnabled) {
    Bytes d;
    Put(d, 16, 4);
    Put(d, 1, 4), Put(d, 0, 2);
    Put(d, 0, 4);
    d.insert(d.end(), {'s', 't', 'r', 'k'});
    Put(d, 2, 4);
    for (const auto& [key, on] : {std::pair{"strokeEnabled", 1}, std::pair{"fillEnabled", fillEnabled}}) {
      const std::string k = key;
      Put(d, k.size(), 4);
      d.insert(d.end(), k.begin(), k.end());
      d.insert(d.end(), {'b', 'o', 'o', 'l'});
      d.push_back(uint8_t(on));
    }
    if (fillEnabled < 0) d.resize(d.size() - 3);  // cut short
    return d;
  };
  Bytes solid = {'S', 'o', 'C', 'o'};
  Append(solid, SolidColour(40, 90, 200));
  Bytes pattern = {'P', 't', 'F', 'l'};
  Append(pattern, SolidColour(40, 90, 200));
  const struct {
    const char* what;
    Bytes content, stroke;
    bool drawn;
  } cases[] = {
      {"no stroke style", solid, {}, true},
      {"filled", solid, strokeStyle(1), true},
      {"not filled", solid, strokeStyle(0), false},
      {"stroke style unreadable", solid, strokeStyle(-1), false},
      {"a pattern", pattern, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLayer shape;
    shape.channels = {{-1, {}}, {0, {}}, {1, {}}, {2, {}}};
    shape.tagged = TaggedBlock("vscg", c.content);
    if (!c.stroke.empty()) Append(shape.tagged, TaggedBlock("vstk", c.stroke));
    Append(shape.tagged, TaggedBlock("vmsk", VectorMask(box, w, h, 0)));
    TestDoc doc;
    doc.width = w, doc.height = h, doc.channels = 3, doc.compression = 1;
    doc.planes.assign(3, Flat(w, h, 255));
    doc.layers = {shape};
    const Bytes file = doc.Build();
    qvtest::SaveFuzzSeed("psd", std::string("shape-") + c.what + ".psd", file);
    Decoded d = DecodeMemory(file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(PixelOf(d.image, 10, 8), c.drawn ? 0xFF285AC8u : 0xFFFFFFFFu);
    EXPECT_EQ(PixelOf(d.image, 1, 1), c.drawn ? 0u : 0xFFFFFFFFu);
  }
}

// A layer drawn from its pixels shows only inside its vector mask: a shape layer's pixels fill a
// box, and its shape's edges, smoothed, are the mask's, linked to the layer or not. A disabled
// mask limits nothing.
TEST(PsdFillLayers, AVectorMaskLimitsALayerOfPixels) {
  const int w = 20, h = 16;
  auto corner = [](double x, double y) { return Knot{x, y, x, y, x, y}; };
  const std::vector<std::vector<Knot>> box = {
      {corner(4.5, 3), corner(15, 3), corner(15, 12), corner(4.5, 12)}};
  Bytes solid = {'S', 'o', 'C', 'o'};
  Append(solid, SolidColour(40, 90, 200));
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    TestLayer shape = ColourLayer(0, 0, h, w, 40, 90, 200, [](int, int) { return 255; });
    shape.tagged = TaggedBlock("vscg", solid);
    Append(shape.tagged, TaggedBlock("vmsk", VectorMask(box, w, h, disabled ? 4 : 2)));
    TestDoc doc;
    doc.width = w, doc.height = h, doc.channels = 3, doc.compression = 1;
    doc.planes.assign(3, Flat(w, h, 255));
    doc.layers = {shape};
    const Bytes file = doc.Build();
    qvtest::SaveFuzzSeed("psd", std::string("shape pixels, mask ") + (disabled ? "off" : "on"),
                         file);
    Decoded d = DecodeMemory(file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(PixelOf(d.image, 10, 8), 0xFF285AC8u);
    EXPECT_EQ(PixelOf(d.image, 1, 1), disabled ? 0xFF285AC8u : 0u);
    // The pixel the shape's left edge halves.
    EXPECT_NEAR(int(PixelOf(d.image, 4, 8) >> 24), disabled ? 255 : 128, 1);
  }
}

// The data of a pattern fill naming the pattern by its unique id, at a scale in percent, and
// with a phase (its origin in pixels across and down: doubles, or pixel unit floats) unless
// phaseType is empty.
Bytes PatternFill(const std::string& id, double percent, const char* phaseType = "",
                  double across = 0, double down = 0) {
  auto key = [](Bytes& out, const char* k) {
    Put(out, 0, 4);
    out.insert(out.end(), k, k + 4);
  };
  auto text = [](Bytes& out, const std::string& t) {
    Put(out, t.size(), 4);
    for (char c : t) Put(out, static_cast<uint8_t>(c), 2);
  };
  auto number = [](Bytes& out, const char* type, double v) {
    out.insert(out.end(), type, type + 4);
    if (strcmp(type, "UntF") == 0) out.insert(out.end(), {'#', 'P', 'x', 'l'});
    uint64_t bits;
    memcpy(&bits, &v, 8);
    Put(out, bits, 8);
  };
  const bool phased = *phaseType != 0;
  Bytes d;
  Put(d, 16, 4);
  text(d, "");
  key(d, "null");
  Put(d, phased ? 3 : 2, 4);
  if (phased) {
    Put(d, 5, 4);
    d.insert(d.end(), {'p', 'h', 'a', 's', 'e'});
    d.insert(d.end(), {'O', 'b', 'j', 'c'});
    text(d, "");
    key(d, "Pnt ");
    Put(d, 2, 4);
    key(d, "Hrzn");
    number(d, phaseType, across);
    key(d, "Vrtc");
    number(d, phaseType, down);
  }
  key(d, "Ptrn");
  d.insert(d.end(), {'O', 'b', 'j', 'c'});
  text(d, "");
  key(d, "Ptrn");
  Put(d, 2, 4);
  key(d, "Nm  ");
  d.insert(d.end(), {'T', 'E', 'X', 'T'});
  text(d, "Checks");
  key(d, "Idnt");
  d.insert(d.end(), {'T', 'E', 'X', 'T'});
  text(d, id + std::string(1, '\0'));
  key(d, "Scl ");
  d.insert(d.end(), {'U', 'n', 't', 'F', '#', 'P', 'r', 'c'});
  uint64_t bits;
  memcpy(&bits, &percent, 8);
  Put(d, bits, 8);
  return d;
}

// A "Patt" block of one RGB pattern of w x h pixels (rgb[y][x] = 0xRRGGBB), raw or PackBits.
Bytes PatternBlock(const std::string& id, int w, int h, const std::vector<uint32_t>& rgb,
                   bool packBits) {
  Bytes p;
  Put(p, 1, 4);
  Put(p, 3, 4);
  Put(p, h, 2);
  Put(p, w, 2);
  Put(p, 0, 4);  // no name
  p.push_back(static_cast<uint8_t>(id.size()));
  p.insert(p.end(), id.begin(), id.end());
  Bytes list;
  for (int v : {0, 0, h, w}) Put(list, v, 4);
  Put(list, 3, 4);
  for (int c = 0; c < 3; ++c) {
    Bytes plane;
    for (uint32_t v : rgb) plane.push_back(static_cast<uint8_t>(v >> (16 - 8 * c)));
    Bytes array;
    Put(array, 8, 4);
    for (int v : {0, 0, h, w}) Put(array, v, 4);
    Put(array, 8, 2);
    array.push_back(packBits ? 1 : 0);
    Append(array, packBits ? EncodePlanes({plane}, size_t(w), 1, 2) : plane);
    if (packBits) array.erase(array.begin() + 23, array.begin() + 25);  // no compression field
    Put(list, 1, 4);
    Put(list, array.size(), 4);
    Append(list, array);
  }
  Put(p, 3, 4);
  Put(p, list.size(), 4);
  Append(p, list);
  Bytes pattern;
  Put(pattern, p.size(), 4);
  Append(pattern, p);
  while (pattern.size() % 4) pattern.push_back(0);
  return TaggedBlock("Patt", pattern);
}

// A pattern fill layer draws the document's pattern it names, tiled from the corner moved by
// its phase, at its scale; one naming a pattern the document lacks is left out as before.
TEST(PsdFillLayers, PatternFillsTileTheirPattern) {
  const int w = 8, h = 6;
  const std::vector<uint32_t> checks = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  const struct {
    const char* what;
    double percent;
    bool packBits;
    const char* named;
    int step;  // document pixels per pattern pixel; 0: not drawn; -1: its first pixel everywhere
    const char* phaseType = "";
    int across = 0, down = 0;
  } cases[] = {
      {"at 100 %", 100, false, "3f1c-checks", 1},
      {"at 200 %, PackBits", 200, true, "3f1c-checks", 2},
      {"a pattern the document lacks", 100, false, "another", 0},
      {"at 100 %, its origin 1 across and 3 down", 100, false, "3f1c-checks", 1, "doub", 1, 3},
      {"at 200 %, its origin 3 across and 1 up in pixel units", 200, false, "3f1c-checks", 2,
       "UntF", 3, -1},
      // Every pixel beyond any number of pattern pixels from the origin.
      {"at a vanishing scale", 1e-320, false, "3f1c-checks", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLayer fill;
    fill.channels = {{-1, {}}, {0, {}}, {1, {}}, {2, {}}};
    fill.compression = 1;
    fill.tagged =
        TaggedBlock("PtFl", PatternFill(c.named, c.percent, c.phaseType, c.across, c.down));
    TestDoc doc;
    doc.width = w, doc.height = h, doc.channels = 3, doc.compression = 1;
    doc.planes.assign(3, Flat(w, h, 255));
    doc.layers = {ColourLayer(0, 0, h, w, 9, 9, 9, [](int, int) { return 255; }), fill};
    doc.globalBlocks = PatternBlock("3f1c-checks", 2, 2, checks, c.packBits);
    const Bytes file = doc.Build();
    qvtest::SaveFuzzSeed("psd", std::string("pattern fill ") + c.what, file);
    Decoded d = DecodeMemory(file);
    ASSERT_EQ(d.result, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The pattern pixel's column and row, from the origin the phase moves.
        const int column = c.step > 0 ? ((x - c.across + 64) / c.step) % 2 : 0;
        const int row = c.step > 0 ? ((y - c.down + 64) / c.step) % 2 : 0;
        const uint32_t expected =
            c.step ? 0xFF000000u | checks[size_t(row * 2 + column)] : 0xFF090909u;
        ASSERT_EQ(PixelOf(d.image, x, y), expected) << x << ", " << y;
      }
    }
  }
}

// A fill whose mask records are damaged, or whose colour is not RGB, is left out as before.
TEST(PsdFillLayers, UnreadableDescriptionsLeaveTheLayerOut) {
  const int w = 8, h = 6;
  Bytes knotOutsideSubpath = VectorMask({}, w, h, 0);
  Bytes knot(26, 0);
  knot[1] = 2;
  Append(knotOutsideSubpath, knot);
  Bytes grey = SolidColour(1, 2, 3);
  std::replace(grey.begin(), grey.end(), uint8_t('R'), uint8_t('X'));
  Bytes cut = SolidColour(10, 20, 30);
  cut.resize(cut.size() - 3);
  const struct {
    const char* what;
    Bytes colour, mask;
  } cases[] = {
      {"knot outside a subpath", SolidColour(10, 20, 30), knotOutsideSubpath},
      {"colour not RGB", grey, {}},
      {"descriptor cut short", cut, {}},
      {"mask too short", SolidColour(10, 20, 30), Bytes(5, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLayer fill;
    fill.tagged = TaggedBlock("SoCo", c.colour);
    if (!c.mask.empty()) Append(fill.tagged, TaggedBlock("vmsk", c.mask));
    TestDoc doc = LayeredDoc();
    doc.layers = {ColourLayer(0, 0, 6, 8, 200, 0, 0, [](int, int) { return 255; }), fill};
    Decoded d = DecodeMemory(doc.Build());
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(Pixels(d.image), std::vector<uint32_t>(48, 0xFFC80000u));
  }
}

// A mask of thousands of page-high zigzags would take minutes to cover: the fill is left out, and
// the white merged image stands for the document.
TEST(PsdFillLayers, MasksTooCostlyToDrawAreLeftOut) {
  const int w = 2, h = 30000;
  std::vector<Knot> zigzag;
  for (int i = 0; i < 3000; ++i) {
    const double x = (i % 2) * 2.0, y = (i % 2) ? h : 0;
    zigzag.push_back(Knot{x, y, x, y, x, y});
  }
  TestLayer fill;
  fill.tagged = TaggedBlock("SoCo", SolidColour(10, 20, 30));
  Append(fill.tagged, TaggedBlock("vmsk", VectorMask({zigzag}, w, h, 0)));
  Decoded d = DecodeOverWhite(w, h, {fill});
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(PixelOf(d.image, 1, 15000), 0xFFFFFFFFu);
}

// A group record (kind 1) of its own blend mode and opacity, the mode in its section divider
// block, as documents keep it, its record's key normal; and the data of a user mask over the
// whole w x h document whose values run from 0 at the left to 255 at the right.
TestLayer GroupWith(const char* blend, uint8_t opacity, int maskW = 0, int maskH = 0) {
  TestLayer t = GroupRecord(1);
  t.blend = "norm";
  t.tagged = TaggedBlock("lsct", {0, 0, 0, 1, '8', 'B', 'I', 'M', uint8_t(blend[0]),
                                  uint8_t(blend[1]), uint8_t(blend[2]), uint8_t(blend[3])});
  t.opacity = opacity;
  if (maskW > 0) {
    t.maskData = MaskData(0, 0, maskH, maskW, 0, 0);
    t.maskWidth = maskW;
    t.channels = {{-2, Rect(maskW, maskH, [maskW](int x, int) {
                     return static_cast<uint8_t>(x * 255 / (maskW - 1));
                   })}};
  }
  return t;
}

// A layer's effects ("lfx2": their version, then a descriptor), switched on or not, holding a
// colour overlay in the mode of the given id at the opacity in percent.
Bytes ColourOverlayEffects(bool switchedOn, const char* mode, uint8_t r, uint8_t g, uint8_t b,
                           double opacity) {
  DescriptorBytes w;
  Put(w.d, 0, 4);
  Put(w.d, 16, 4);
  w.Object("null", 2);
  w.Bool("masterFXSwitch", switchedOn);
  w.Key("SoFi", "Objc");
  w.Object("SoFi", 4);
  w.Bool("enab", true);
  w.Enum("Md  ", "BlnM", mode);
  w.Colour("Clr ", "RGBC", r, g, b);
  w.Unit("Opct", "#Prc", opacity);
  return w.d;
}

// Documents of every colour mode, documents whose merged image keeps its transparency by what
// only some readers look at, layers in groups that psd-tools composites apart, and layers whose
// colour overlay effect paints them (over their clipped layers too), each against
// psd-tools' own composite (its merged image where that is real, a Lab one converted to sRGB by
// LittleCMS): the alpha error within its tolerance (0.01), the colours over white within 40 dB.
TEST(PsdAgainstPsdTools, ColourModesTransparencyAndGroups) {
  const std::string python = qvtest::FindTool("python3");
  if (python.empty() || qvtest::RunTool({python, "-c", "import psd_tools"}).exitCode != 0)
    GTEST_SKIP() << "psd-tools is not installed";
  const uint32_t w = 13, h = 6;
  auto ramp = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 19 + y * 7); };
  // A resolution, which psd-tools insists on.
  const Bytes resolution = Resource(1005, {0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1});
  std::vector<std::pair<const char*, TestDoc>> cases;
  {
    // Eight pixels to a byte, a set bit black; the rows padded to whole bytes (psd-tools reads
    // only whole bytes of PackBits rows).
    TestDoc doc;
    doc.width = w, doc.height = h, doc.mode = 0, doc.depth = 1, doc.channels = 1;
    auto bits = [](uint32_t x, uint32_t y) {
      return static_cast<uint8_t>(0x5A ^ (x * 0x31 + y * 0x17));
    };
    doc.planes = {Plane((w + 7) / 8, h, bits)};
    cases.push_back({"bitmap", doc});
    doc.width = 16, doc.compression = 1;
    doc.planes = {Plane(2, h, bits)};
    cases.push_back({"bitmap in PackBits", doc});
  }
  {
    TestDoc doc;
    doc.width = w, doc.height = h, doc.mode = 8, doc.channels = 1;
    doc.colourData.assign(20, 0);  // what the inks are: not needed for their greys
    doc.planes = {Plane(w, h, ramp)};
    cases.push_back({"duotone", doc});
    doc.mode = 7, doc.channels = 3, doc.colourData.clear();
    doc.planes = {Plane(w, h, ramp), Flat(w, h, 30), Flat(w, h, 200)};
    cases.push_back({"multichannel", doc});
  }
  {
    // Lightness across, a and b down and across, within the colours sRGB holds and beyond.
    TestDoc doc;
    doc.width = w, doc.height = h, doc.mode = 9, doc.channels = 3, doc.compression = 1;
    doc.planes = {
        Plane(w, h, [](uint32_t x, uint32_t) { return static_cast<uint8_t>(40 + x * 15); }),
        Plane(w, h,
              [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(70 + x * 3 + y * 20); }),
        Plane(w, h,
              [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(200 - x * 9 - y * 5); })};
    cases.push_back({"Lab", doc});
    doc.depth = 16;
    for (Bytes& plane : doc.planes) {
      Bytes wide;
      for (uint8_t v : plane) wide.insert(wide.end(), {v, static_cast<uint8_t>(v ^ 0x5C)});
      plane = wide;
    }
    cases.push_back({"Lab of 16 bits", doc});
  }
  {
    // An RGB document of one layer and a merged image with transparency, flagged only by the
    // block after the layers (as a document with a transparent background has it).
    TestDoc doc = RgbDoc(w, h, 4);
    for (uint32_t i = 0; i < w * h; ++i) {
      const int a = static_cast<int>(i * 3 % 256);
      for (int c = 0; c < 3; ++c) doc.planes[c][i] = Matte(doc.planes[c][i], a);
      doc.planes[3][i] = static_cast<uint8_t>(a);
    }
    doc.layers = {ColourLayer(0, 0, 2, 2, 1, 2, 3, [](int, int) { return 255; })};
    doc.globalBlocks = TaggedBlock("Mtrn", {});
    cases.push_back({"transparency flagged after the layers", doc});
    // Alpha identifiers: a saved selection (7), then the transparency (0), last.
    doc.channels = 5;
    doc.planes.insert(doc.planes.begin() + 3, Flat(w, h, 90));
    doc.globalBlocks.clear();
    doc.resources = Resource(1053, {0, 0, 0, 7, 0, 0, 0, 0});
    cases.push_back({"transparency named by its alpha identifier", doc});
  }
  {
    // Layers only: the version information (its version, whether the merged image is real, the
    // writer's and reader's empty names and the file version) says the merged image is not.
    auto layered = [](std::vector<TestLayer> layers) {
      TestDoc doc = LayeredDoc();
      doc.resources = Resource(1057, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
      doc.layers = std::move(layers);
      return doc;
    };
    auto opaque = [](int, int) { return uint8_t{255}; };
    auto disc = [](int x, int y) {
      const double d = std::hypot(x - 3.5, y - 2.5);
      return static_cast<uint8_t>(std::clamp(255 * (3.5 - d), 0.0, 255.0));
    };
    const TestLayer orange = ColourLayer(0, 0, 6, 8, 250, 160, 40, opaque);
    TestLayer multiply = ColourLayer(0, 0, 6, 8, 40, 90, 220, disc);
    multiply.blend = "mul ";
    TestLayer screen = ColourLayer(0, 0, 6, 8, 40, 90, 220, disc);
    screen.blend = "scrn";
    TestLayer screenClipped = screen;
    screenClipped.clipping = 1;
    const TestLayer red = ColourLayer(1, -3, 4, 8, 220, 30, 30, opaque);
    cases.push_back({"a layer off the left edge", layered({orange, red})});
    cases.push_back({"a multiply layer in an isolated group",
                     layered({orange, GroupRecord(3), multiply, GroupWith("norm", 255)})});
    cases.push_back({"a multiply layer in a group passing through",
                     layered({orange, GroupRecord(3), multiply, GroupWith("pass", 255)})});
    cases.push_back({"a group passing through at half opacity",
                     layered({orange, GroupRecord(3), red, GroupWith("pass", 128)})});
    cases.push_back({"a group with a user mask",
                     layered({orange, GroupRecord(3), red, GroupWith("pass", 255, 8, 6)})});
    cases.push_back(
        {"a screen layer clipped in a group passing through",
         layered({orange, GroupRecord(3), red, screenClipped, GroupWith("pass", 255)})});
    TestLayer overlaid = ColourLayer(1, 1, 4, 5, 0, 0, 0, opaque);
    overlaid.tagged = TaggedBlock("lfx2", ColourOverlayEffects(true, "Nrml", 30, 200, 90, 100));
    cases.push_back({"a black layer under a colour overlay", layered({orange, overlaid})});
    overlaid.tagged = TaggedBlock("lfx2", ColourOverlayEffects(true, "Scrn", 30, 200, 90, 60));
    cases.push_back({"a layer clipped to one under a colour overlay in screen mode",
                     layered({orange, overlaid, screenClipped})});
    overlaid.tagged = TaggedBlock("lfx2", ColourOverlayEffects(false, "Nrml", 30, 200, 90, 100));
    cases.push_back({"a colour overlay of effects switched off", layered({orange, overlaid})});
    cases.push_back({"a group passing through with a screen layer, clipped to its base",
                     layered({orange, red, GroupRecord(3), screen, [] {
                                TestLayer g = GroupWith("pass", 255);
                                g.clipping = 1;
                                return g;
                              }()})});
  }
  qvtest::TempDir dir;
  std::vector<std::string> argv = {
      python, "-c",
      "import sys\nfrom psd_tools import PSDImage\nfrom PIL import ImageCms\n"
      "for p in sys.argv[1:]:\n"
      "  im = PSDImage.open(p).composite()\n"
      "  if im.mode == 'LAB':\n"
      "    im = ImageCms.applyTransform(im, ImageCms.buildTransform(ImageCms.createProfile('LAB'),"
      " ImageCms.createProfile('sRGB'), 'LAB', 'RGB'))\n"
      "  open(p + '.rgba', 'wb').write(im.convert('RGBA').tobytes())\n"};
  std::vector<Decoded> ours;
  for (auto& [what, doc] : cases) {
    doc.resources.insert(doc.resources.begin(), resolution.begin(), resolution.end());
    const Bytes file = doc.Build();
    qvtest::SaveFuzzSeed("psd", std::string("psd-tools ") + what, file);
    argv.push_back(dir.file(std::to_string(ours.size()) + ".psd"));
    ASSERT_TRUE(qvtest::WriteFile(argv.back(), std::string(file.begin(), file.end())));
    ours.push_back(DecodeMemory(file));
    ASSERT_EQ(ours.back().result, 0) << what;
  }
  const auto composited = qvtest::RunTool(argv);
  ASSERT_EQ(composited.exitCode, 0) << composited.errorOutput;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    const std::string theirs = qvtest::ReadFile(argv[i + 3] + ".rgba");
    LImageBuffer& image = ours[i].image;
    const int iw = image.GetWidth(), ih = image.GetHeight();
    ASSERT_EQ(theirs.size(), size_t(iw) * ih * 4);
    CompositeError error;
    for (int y = 0; y < ih; ++y) {
      for (int x = 0; x < iw; ++x) {
        const auto* p = reinterpret_cast<const uint8_t*>(theirs.data()) + (size_t(y) * iw + x) * 4;
        const double rgb[3] = {double(p[0]), double(p[1]), double(p[2])};
        error.Add(PixelOf(image, x, y), p[3] / 255.0, rgb);
      }
    }
    error.Check(iw, ih, cases[i].first);
  }
}

}  // namespace

}  // namespace psd_codec_test
