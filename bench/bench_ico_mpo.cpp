// Icons and multi-picture files: writing every ICO entry kind of a 512 x 512 image (six scalings,
// palettes for the 4- and 8-bit kinds, one PNG), reading the largest entry back, and reading the
// first picture of a two-picture MPO of 2048 x 1536 JPEGs beside decoding that JPEG alone (the
// index walk and the picture copy are all the MPO route adds).
#include <cstdlib>
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/BenchTimes.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "codecs/builtin/IcoCodec.h"
#include "codecs/builtin/MpoCodec.h"
#include "codecs/imageio/SystemImageRoute.h"
#include "image/model/LImageBuffer.h"

namespace {

// Times the ICO codec on a 512 x 512 picture and compares an MPO's first picture with the same
// JPEG decoded alone. Encode and Decode wrap a codec function in an in-memory request, and the
// files they need are built on first use and kept. The MPO is joined by hand from two JPEGs whose
// pictures differ only in the seed, which shifts the green wave. main registers the built-in
// codecs before running anything.
LImageBuffer Picture(int width, int height, int seed) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = uint8_t(x * 255 / width);
      p[1] = uint8_t(128 + 100 * std::sin((x + y + seed) * 0.02));
      p[2] = uint8_t(y * 255 / height);
      // Alpha is either 0 or 255. Pixels whose x * y leaves a remainder of 0 to 20 are
      // transparent: x = 3, y = 5 gives 15 and a hole, x = 5, y = 5 gives 25 and is opaque. The
      // first row and column are wholly transparent.
      p[3] = uint8_t((x * y) % 255 > 20 ? 255 : 0);
    }
  }
  return image;
}

LMemoryBlock Encode(LImageEncoderFunc encoder, const LImageBuffer& image,
                    const LImageEncodeSettings* settings) {
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.settings = settings;
  request.memoryOutput = &output;
  encoder(nullptr, &request);
  return block;
}

const LImageEncodeSettings& AllKinds() {
  static LImageEncodeSettings settings = [] {
    LImageEncodeSettings s;
    s.ico.SetValue(0x1FFF);
    return s;
  }();
  return settings;
}

const LMemoryBlock& IconFile() {
  static LMemoryBlock file = Encode(EncodeIcoImage, Picture(512, 512, 0), &AllKinds());
  return file;
}

void BM_IcoEncodeAllKinds(benchmark::State& state) {
  const LImageBuffer image = Picture(512, 512, 0);
  for (auto _ : state) {
    LMemoryBlock block = Encode(EncodeIcoImage, image, &AllKinds());
    if (block.GetSize() == 0) state.SkipWithError("encode failed");
    state.counters["bytes"] = double(block.GetSize());
  }
}
BENCHMARK(BM_IcoEncodeAllKinds)->Unit(benchmark::kMillisecond)->UseRealTime();

// Returns the decoder's own result, which callers compare with 0 for success. The reader only has
// to live for this one call.
int Decode(LImageDecoderFunc decoder, const uint8_t* data, uint64_t size, LImageBuffer* out) {
  LMemoryReader reader(data, size);
  LImageDecodeRequest request;
  request.memorySource = &reader;
  request.out = out;
  return decoder(nullptr, &request);
}

void BM_IcoDecodeLargestEntry(benchmark::State& state) {
  const LMemoryBlock& file = IconFile();
  for (auto _ : state) {
    // A new image in each pass, so allocating the output is part of the time.
    LImageBuffer image;
    if (Decode(DecodeIcoImage, file.GetData(), file.GetSize(), &image) != 0)
      state.SkipWithError("decode failed");
  }
}
BENCHMARK(BM_IcoDecodeLargestEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two JPEGs joined with an index in the first one's APP2 segment.
struct MpoFixture {
  // The first JPEG is kept as encoded, so the baseline decodes the same picture data that the MPO
  // carries.
  LMemoryBlock first, second;
  std::string file;
};

// Appends the highest byte first, to agree with the "MM" byte order mark: 0x00020002 becomes 00 02
// 00 02.
void Put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
}

const MpoFixture& Mpo() {
  static MpoFixture fixture = [] {
    MpoFixture f;
    f.first = Encode(EncodeJPEGImage, Picture(2048, 1536, 0), nullptr);
    f.second = Encode(EncodeJPEGImage, Picture(2048, 1536, 40), nullptr);
    const std::string a(reinterpret_cast<const char*>(f.first.GetData()), f.first.GetSize());
    const std::string b(reinterpret_cast<const char*>(f.second.GetData()), f.second.GetSize());
    // The length is given because the text holds a zero byte, where a plain literal would be cut
    // off; the same goes for the strings below.
    std::string body = std::string("MM\0*", 4);
    Put32(body, 8);
    body += std::string("\0\1", 2);
    body += std::string("\xB0\x01\0\x04\0\0\0\x01\0\0\0\x02", 12);
    Put32(body, 0);
    // Where the table starts within body: 4 + 4 + 2 + 12 + 4 = 26.
    const size_t entries = body.size();
    // Only reserves room, because the sizes and the offset are not known until the file is put
    // together.
    body += std::string(32, '\0');
    const size_t segment = 2 + 2 + 2 + 4;  // SOI, marker, length, "MPF\0"
    std::string app2 = "\xFF\xE2";
    // A JPEG segment length counts its own two bytes and the four of "MPF\0", but not the marker.
    // With a body of 26 + 32 = 58 bytes it is 64, stored as 00 40.
    app2 += char((body.size() + 6) >> 8);
    app2 += char((body.size() + 6) & 0xFF);
    app2 += std::string("MPF\0", 4) + body;
    // The segment goes right after the two SOI bytes of the first JPEG, the rest of which follows
    // unchanged.
    std::string file = a.substr(0, 2) + app2 + a.substr(2);
    // Taken before the second JPEG is appended, so it is the size of the first picture with its
    // inserted segment.
    const uint32_t firstSize = uint32_t(file.size());
    // Counted from the start of body, the "MM" mark, which lies 10 bytes into the file, and not
    // from the file's first byte.
    const uint32_t secondOffset = uint32_t(file.size() - segment);
    file += b;
    std::string table;
    Put32(table, 0x20030000), Put32(table, firstSize), Put32(table, 0), Put32(table, 0);
    Put32(table, 0x00020002), Put32(table, uint32_t(b.size())), Put32(table, secondOffset);
    Put32(table, 0);
    // Eight values of 4 bytes replace exactly the 32 reserved, at file position 10 + 26 = 36, so
    // nothing moves and the sizes and offset just computed stay true.
    file.replace(segment + entries, 32, table);
    f.file = file;
    return f;
  }();
  return fixture;
}

void BM_MpoDecodeFirstPicture(benchmark::State& state) {
  const MpoFixture& f = Mpo();
  for (auto _ : state) {
    LImageBuffer image;
    if (Decode(DecodeMpoImage, reinterpret_cast<const uint8_t*>(f.file.data()), f.file.size(),
               &image) != 0)
      state.SkipWithError("decode failed");
  }
}
BENCHMARK(BM_MpoDecodeFirstPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MpoJpegAlone(benchmark::State& state) {
  const MpoFixture& f = Mpo();
  for (auto _ : state) {
    LImageBuffer image;
    if (Decode(DecodeJPEGImage, f.first.GetData(), f.first.GetSize(), &image) != 0)
      state.SkipWithError("decode failed");
  }
}
BENCHMARK(BM_MpoJpegAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nJPEG alone / MPO first picture (1.00: the index costs nothing)\n");
  // The plain JPEG goes first: 40 ms against 42 ms gives 0.95, so a value below 1 is time spent on
  // the container.
  PrintTimeRatio(times, "2048 x 1536 picture", "BM_MpoJpegAlone", "BM_MpoDecodeFirstPicture");
}

}  // namespace

int main(int argc, char** argv) {
  // Aborts on failure, so no benchmark runs without its codecs.
  if (!RegisterBuiltinCodecs()) std::abort();
  return RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
}
