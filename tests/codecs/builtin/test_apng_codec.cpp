#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "RasterCodecTestUtil.h"
#include "base/files/LByteOrder.h"
#include "base/threads/LParallelBands.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/ApngCodec.h"

namespace {

using namespace rastertest;

// ---- An independent APNG assembler: raw rows (filter 0) deflated by zlib, chunks by hand.

struct FrameSpec {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  uint16_t delayNum = 1, delayDen = 10;
  uint8_t dispose = 0, blend = 0;
  std::vector<uint32_t> words;  // 0xAARRGGBB, row order
};

Bytes Be32(uint32_t v) {
  uint8_t b[4];
  StoreBE32(b, v);
  return Bytes(reinterpret_cast<char*>(b), 4);
}

Bytes Chunk(const char* type, const Bytes& data) {
  const Bytes body = Bytes(type, 4) + data;
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
  return Be32(uint32_t(data.size())) + body + Be32(crc);
}

Bytes Deflated(const FrameSpec& f) {
  Bytes raw;
  for (uint32_t y = 0; y < f.height; ++y) {
    raw += '\0';
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint32_t w = f.words[y * f.width + x];
      raw += char(w >> 16);
      raw += char(w >> 8);
      raw += char(w);
      raw += char(w >> 24);
    }
  }
  uLongf size = compressBound(raw.size());
  Bytes out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           raw.size());
  out.resize(size);
  return out;
}

Bytes Ihdr(uint32_t width, uint32_t height) {
  return Chunk("IHDR", Be32(width) + Be32(height) + Bytes("\x08\x06\x00\x00\x00", 5));
}

Bytes FcTL(uint32_t sequence, const FrameSpec& f) {
  Bytes d = Be32(sequence) + Be32(f.width) + Be32(f.height) + Be32(f.x) + Be32(f.y);
  d += char(f.delayNum >> 8);
  d += char(f.delayNum);
  d += char(f.delayDen >> 8);
  d += char(f.delayDen);
  d += char(f.dispose);
  d += char(f.blend);
  return Chunk("fcTL", d);
}

// The first frame is the default image; the others follow as fcTL + fdAT. frameCount overrides
// acTL's count when not 0.
Bytes ApngFile(uint32_t width, uint32_t height, const std::vector<FrameSpec>& frames,
               uint32_t frameCount = 0) {
  Bytes b("\x89PNG\r\n\x1a\n", 8);
  b += Ihdr(width, height);
  b += Chunk("acTL", Be32(frameCount ? frameCount : uint32_t(frames.size())) + Be32(0));
  uint32_t sequence = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    b += FcTL(sequence++, frames[i]);
    const Bytes data = Deflated(frames[i]);
    if (i == 0) {
      // Split in two, as encoders with small buffers write it.
      b += Chunk("IDAT", data.substr(0, data.size() / 2));
      b += Chunk("IDAT", data.substr(data.size() / 2));
    } else {
      b += Chunk("fdAT", Be32(sequence++) + data);
    }
  }
  return b + Chunk("IEND", "");
}

FrameSpec Solid(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t word) {
  FrameSpec f;
  f.x = x;
  f.y = y;
  f.width = w;
  f.height = h;
  f.words.assign(size_t(w) * h, word);
  return f;
}

std::vector<uint32_t> Words(const LImageBuffer& image) {
  std::vector<uint32_t> words;
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetPixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x) words.push_back(LoadLE32(row + 4 * x));
  }
  return words;
}

// The file opened through the frame reader, as the conversion job opens it.
struct Opened {
  explicit Opened(const Bytes& file, const char* name = "anim.png") {
    path = dir.file(name);
    EXPECT_TRUE(qvtest::WriteFile(path, file));
    result = reader.Open(nullptr, path.c_str(), 1000);
  }
  std::vector<uint32_t> Frame(uint64_t n, int* result = nullptr) {
    LImageBuffer out;
    const int r = reader.DecodeFrame(nullptr, &out, n);
    if (result) *result = r;
    return r == 0 ? Words(out) : std::vector<uint32_t>{};
  }

  qvtest::TempDir dir;
  std::string path;
  LImageFileReader reader;
  int result = -1;
};

// A 4 x 3 animation that uses every blend and dispose operation, frames of several sizes.
std::vector<FrameSpec> MixedFrames() {
  std::vector<FrameSpec> frames;
  FrameSpec first = Solid(0, 0, 4, 3, 0xFF102030);
  first.words[5] = 0x00000000;  // a hole in the default image
  first.dispose = 2;            // PREVIOUS on the first frame: BACKGROUND
  frames.push_back(first);
  FrameSpec over = Solid(1, 1, 2, 2, 0x80FF0000);  // half red over
  over.blend = 1;
  over.dispose = 2;  // PREVIOUS: the canvas returns
  over.delayNum = 1;
  over.delayDen = 0;  // 10 ms
  frames.push_back(over);
  FrameSpec source = Solid(2, 0, 2, 1, 0x4000FF00);  // replaces, alpha kept
  source.dispose = 1;                                 // BACKGROUND
  source.delayNum = 0;                                // 1 ms
  frames.push_back(source);
  FrameSpec blue = Solid(0, 2, 3, 1, 0xFF0000FF);
  blue.blend = 1;
  blue.delayNum = 1;
  blue.delayDen = 3;  // 333 ms
  frames.push_back(blue);
  FrameSpec last = Solid(1, 0, 1, 3, 0x80FFFFFF);
  last.blend = 1;
  frames.push_back(last);
  return frames;
}

TEST(ApngRead, FramesDelaysAndDisposalFromTheChunks) {
  const Bytes file = ApngFile(4, 3, MixedFrames());
  qvtest::SaveFuzzSeed("apng", "mixed.png", file);
  Opened opened(file);
  ASSERT_EQ(opened.result, 0);
  LImageSource* source = opened.reader.source;
  ASSERT_EQ(source->GetFrameCount(), 5u);
  const int32_t delays[] = {100, 10, 1, 333, 100};
  const int32_t disposal[] = {kFrameDisposeBackground, kFrameDisposePrevious,
                              kFrameDisposeBackground, kFrameDisposeNone, kFrameDisposeNone};
  for (uint64_t n = 1; n <= 5; ++n) {
    EXPECT_EQ(source->GetFrameDelay(n), delays[n - 1]) << n;
    EXPECT_EQ(source->GetFrameDisposeOp(n), disposal[n - 1]) << n;
    EXPECT_EQ(source->GetFrameInfo(n).width, 4) << n;
    EXPECT_EQ(source->GetFrameBitsPerPixel(n), 32);
  }
  EXPECT_EQ(source->GetFrameDelay(0), 100);
  EXPECT_EQ(source->GetFrameDelay(6), 0);
  // A still PNG is not an animation: it goes the single-image way.
  const Bytes still = Bytes("\x89PNG\r\n\x1a\n", 8) + Ihdr(1, 1) +
                      Chunk("IDAT", Deflated(Solid(0, 0, 1, 1, 0xFF000000))) + Chunk("IEND", "");
  Opened single(still);
  ASSERT_EQ(single.result, 0);
  EXPECT_EQ(dynamic_cast<LApngImageSource*>(single.reader.source), nullptr);
}

TEST(ApngRead, ComposesAsApngdisDoes) {
  QV_REQUIRE_TOOL(apngdis, "apngdis");
  const Bytes file = ApngFile(4, 3, MixedFrames());
  Opened opened(file);
  ASSERT_EQ(opened.result, 0);
  const auto run = qvtest::RunTool({apngdis, opened.path, "f"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (uint64_t n = 1; n <= 5; ++n) {
    LImageBuffer expected;
    const Bytes png = qvtest::ReadFile(opened.dir.file("f" + std::to_string(n) + ".png"));
    ASSERT_GT(DecodeImageFromMemory(&expected, png.data(), png.size(), 7), 0) << n;
    const std::vector<uint32_t> ours = opened.Frame(n);
    const std::vector<uint32_t> theirs = Words(expected);
    ASSERT_EQ(ours.size(), theirs.size()) << n;
    for (size_t i = 0; i < ours.size(); ++i) {
      // Both sides blend in integers; fully transparent pixels may differ in colour only.
      const uint32_t a = ours[i], b = theirs[i];
      if ((a >> 24) == 0 && (b >> 24) == 0) continue;
      for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(int(a >> shift & 0xFF), int(b >> shift & 0xFF), 1)
            << "frame " << n << " pixel " << i;
    }
  }
}

TEST(ApngRead, AnyFrameOrderGivesTheSameFrames) {
  Opened opened(ApngFile(4, 3, MixedFrames()));
  ASSERT_EQ(opened.result, 0);
  std::vector<std::vector<uint32_t>> inOrder;
  for (uint64_t n = 1; n <= 5; ++n) inOrder.push_back(opened.Frame(n));
  // Known values: the hole of frame 1; frame 1 (PREVIOUS, taken as BACKGROUND) cleared the
  // canvas, so half red lies over nothing; PREVIOUS brings back that cleared canvas.
  EXPECT_EQ(inOrder[0][5], 0u);
  EXPECT_EQ(inOrder[1][6], 0x80FF0000u);
  EXPECT_EQ(inOrder[2][6], 0u);
  EXPECT_EQ(inOrder[2][3], 0x4000FF00u);
  EXPECT_EQ(inOrder[3][3], 0u);  // disposed to background
  EXPECT_EQ(inOrder[3][8], 0xFF0000FFu);
  for (uint64_t n : {5, 3, 2, 4, 1, 5, 5}) EXPECT_EQ(opened.Frame(n), inOrder[n - 1]) << n;
}

// The chunks of a PNG file with acTL moved behind the chunk named after (its first one).
Bytes MoveActlBehind(const Bytes& file, const char* after) {
  Bytes actl, rest = file.substr(0, 8);
  std::vector<Bytes> chunks;
  for (size_t pos = 8; pos + 12 <= file.size();) {
    const size_t size = 12 + LoadBE32(reinterpret_cast<const uint8_t*>(file.data() + pos));
    const Bytes chunk = file.substr(pos, size);
    if (chunk.compare(4, 4, "acTL") == 0) {
      actl = chunk;
    } else {
      chunks.push_back(chunk);
    }
    pos += size;
  }
  bool placed = false;
  for (const Bytes& chunk : chunks) {
    rest += chunk;
    if (!placed && chunk.compare(4, 4, after) == 0) {
      rest += actl;
      placed = true;
    }
  }
  return rest;
}

// acTL need only come before the image data: palette animations (PLTE and tRNS first) and
// files with the first fcTL ahead of acTL animate as apngdis shows them.
TEST(ApngRead, ActlAfterPaletteOrFirstFrameControl) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(apngasm, "apngasm");
  QV_REQUIRE_TOOL(apngdis, "apngdis");
  qvtest::TempDir dir;
  const std::string first = dir.file("f1.png"), second = dir.file("f2.png");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "8x6", "xc:red", "PNG8:" + first}).exitCode, 0);
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "8x6", "xc:blue", "-fill", "yellow", "-draw",
                             "rectangle 2,2 5,4", "PNG8:" + second})
                .exitCode,
            0);
  const std::string made = dir.file("made.png");
  ASSERT_EQ(qvtest::RunTool({apngasm, made, first, second, "1", "10"}).exitCode, 0);
  const Bytes original = qvtest::ReadFile(made);
  ASSERT_NE(original.find("PLTE"), Bytes::npos);
  ASSERT_EQ(qvtest::RunTool({apngdis, made, "e"}).exitCode, 0);
  std::vector<std::vector<uint32_t>> expected;
  for (int n = 1; n <= 2; ++n) {
    LImageBuffer frame;
    const Bytes png = qvtest::ReadFile(dir.file("e" + std::to_string(n) + ".png"));
    ASSERT_GT(DecodeImageFromMemory(&frame, png.data(), png.size(), 7), 0);
    expected.push_back(Words(frame));
  }
  for (const char* after : {"PLTE", "tRNS", "fcTL"}) {
    SCOPED_TRACE(after);
    Opened opened(MoveActlBehind(original, after));
    ASSERT_EQ(opened.result, 0);
    ASSERT_NE(dynamic_cast<LApngImageSource*>(opened.reader.source), nullptr);
    ASSERT_EQ(opened.reader.GetFrameCount(), 2u);
    for (uint64_t n = 1; n <= 2; ++n) EXPECT_EQ(opened.Frame(n), expected[n - 1]) << n;
  }
  // After the data it is no animation: the still picture is read.
  Opened late(MoveActlBehind(original, "IDAT"));
  ASSERT_EQ(late.result, 0);
  EXPECT_EQ(dynamic_cast<LApngImageSource*>(late.reader.source), nullptr);
}

TEST(ApngRead, DamagedAndHostileFilesFail) {
  const std::vector<FrameSpec> frames = MixedFrames();
  const Bytes good = ApngFile(4, 3, frames);
  struct Case {
    const char* what;
    Bytes file;
  };
  std::vector<Case> cases = {
      {"acTL counts more frames than there are", ApngFile(4, 3, frames, 6)},
      {"acTL counts fewer", ApngFile(4, 3, frames, 4)},
      {"a frame past the canvas", ApngFile(4, 3, {frames[0], Solid(3, 0, 2, 1, 0xFF000000)})},
      {"a default-image frame smaller than the canvas",
       ApngFile(4, 3, {Solid(0, 0, 2, 2, 0xFF000000)})},
  };
  // A sequence number out of order.
  Bytes reordered = good;
  const size_t fdat = reordered.find("fdAT");
  reordered[fdat + 7] = char(reordered[fdat + 7] + 1);
  cases.push_back({"a sequence number out of order", reordered});
  // A huge canvas claimed by a tiny file.
  Bytes huge = ApngFile(4, 3, frames);
  huge.replace(8, 25, Ihdr(1u << 20, 1u << 20));
  cases.push_back({"a canvas no file data could fill", huge});
  for (const Case& c : cases) {
    Opened opened(c.file);
    EXPECT_EQ(opened.result, 2) << c.what;
  }
  // Every cut of the file and a flipped byte in every place: an error or frames, never a crash.
  for (size_t cut = 8; cut < good.size(); cut += 7) {
    Opened opened(good.substr(0, cut));
    EXPECT_EQ(opened.result, 2) << "a file cut at " << cut;
  }
  int decoded = 0;
  for (size_t at = 8; at < good.size(); at += 3) {
    Bytes flipped = good;
    flipped[at] = char(flipped[at] ^ 0x5A);
    Opened opened(flipped);
    if (opened.result != 0) continue;
    bool all = true;
    for (uint64_t n = 1; n <= opened.reader.GetFrameCount(); ++n) {
      int result = 0;
      opened.Frame(n, &result);
      all = all && result == 0;
    }
    decoded += all;
  }
  // Every chunk carries a CRC: a flip shows everywhere but in the CRC-free signature.
  EXPECT_EQ(decoded, 0);
}

TEST(ApngCompose, OverLaysStraightAlphaOnTheCanvas) {
  struct Case {
    uint32_t canvas, frame, expected;
  };
  const Case cases[] = {
      {0xFF000000, 0xFFABCDEF, 0xFFABCDEF},  // opaque frame pixel: taken as it is
      {0xFF123456, 0x00FFFFFF, 0xFF123456},  // transparent frame pixel: canvas kept
      {0x00000000, 0x80FF0000, 0x80FF0000},  // over nothing: the frame's own alpha
      {0xFF0000FF, 0x80FF0000,
       0xFF000000u | (255u * 128 / 255) << 16 | (255u * 127 / 255)},  // 50 % over opaque
      {0x80000000, 0x80FFFFFF, 0xBFAAAAAA},                            // both half
  };
  for (const Case& c : cases) {
    LImageBuffer canvas = ImageFromWords(1, 1, {c.canvas});
    ComposeApngFrame(canvas, ImageFromWords(1, 1, {c.frame}), 0, 0, kApngBlendOver);
    EXPECT_EQ(Words(canvas)[0], c.expected) << std::hex << c.canvas << " " << c.frame;
  }
  LImageBuffer canvas = ImageFromWords(1, 1, {0xFF0000FF});
  ComposeApngFrame(canvas, ImageFromWords(1, 1, {0x10FF0000}), 0, 0, kApngBlendSource);
  EXPECT_EQ(Words(canvas)[0], 0x10FF0000u);
}

// ---- Writing

std::string WriteAnimation(const std::string& target, const std::vector<LImageBuffer>& frames,
                           const std::vector<int32_t>& delays) {
  LImageEncodeSettings settings;
  LImageFileWriter writer;
  EXPECT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecAPNG, &settings), 0);
  EXPECT_TRUE(writer.IsMultiFrame());
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(writer.AddFrameWithDelay(nullptr, &frames[i], delays[i], 0), 0);
  EXPECT_TRUE(writer.Commit());
  return qvtest::ReadFile(target);
}

TEST(ApngWrite, FramesOfDifferentSizesRoundTrip) {
  qvtest::TempDir dir;
  const std::string target = dir.file("anim.apng");
  // The first frame is smaller than the canvas the later ones make; frame 2 is opaque, the
  // others have transparency: one colour type must still serve all.
  std::vector<LImageBuffer> frames;
  frames.push_back(ImageFromWords(2, 2, {0xFFFF0000, 0x00000000, 0x80FF0000, 0xFFFF0000}));
  frames.push_back(ImageFromWords(3, 1, {0xFF00FF00, 0xFF00FF00, 0xFF00FF00}));
  frames.push_back(ImageFromWords(1, 4, {0x400000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}));
  const std::vector<int32_t> delays = {100, 200, 700000};
  const Bytes file = WriteAnimation(target, frames, delays);
  qvtest::SaveFuzzSeed("apng", "written.png", file);
  // IHDR holds the canvas, and so does the first frame's fcTL that the IDAT belongs to.
  ASSERT_GT(file.size(), 70u);
  EXPECT_EQ(LoadBE32(reinterpret_cast<const uint8_t*>(file.data()) + 16), 3u);
  EXPECT_EQ(LoadBE32(reinterpret_cast<const uint8_t*>(file.data()) + 20), 4u);
  const size_t fctl = file.find("fcTL");
  ASSERT_NE(fctl, Bytes::npos);
  EXPECT_EQ(file.substr(fctl + 8, 8), Be32(3) + Be32(4));
  // Sequence numbers: fcTL 0, then 1 and 2 for frame 2, 3 and 4 for frame 3.
  std::vector<uint32_t> sequence;
  for (size_t at = file.find("fcTL"); at != Bytes::npos; at = file.find("fcTL", at + 1))
    sequence.push_back(LoadBE32(reinterpret_cast<const uint8_t*>(file.data()) + at + 4));
  for (size_t at = file.find("fdAT"); at != Bytes::npos; at = file.find("fdAT", at + 1))
    sequence.push_back(LoadBE32(reinterpret_cast<const uint8_t*>(file.data()) + at + 4));
  EXPECT_EQ(sequence, (std::vector<uint32_t>{0, 1, 3, 2, 4}));

  Opened opened(file, "back.png");
  ASSERT_EQ(opened.result, 0);
  ASSERT_EQ(opened.reader.GetFrameCount(), 3u);
  // The last frame keeps its delay; one over 65535 ms is clamped, not wrapped.
  EXPECT_EQ(opened.reader.source->GetFrameDelay(1), 100);
  EXPECT_EQ(opened.reader.source->GetFrameDelay(2), 200);
  EXPECT_EQ(opened.reader.source->GetFrameDelay(3), 65535);
  // Whole frames replace what is under them; the rest of the canvas keeps earlier frames.
  const uint32_t T = 0;
  EXPECT_EQ(opened.Frame(1), (std::vector<uint32_t>{0xFFFF0000, T, T, 0x80FF0000, 0xFFFF0000, T,
                                                    T, T, T, T, T, T}));
  EXPECT_EQ(opened.Frame(2), (std::vector<uint32_t>{0xFF00FF00, 0xFF00FF00, 0xFF00FF00,
                                                    0x80FF0000, 0xFFFF0000, T, T, T, T, T, T, T}));
  EXPECT_EQ(opened.Frame(3), (std::vector<uint32_t>{0x400000FF, 0xFF00FF00, 0xFF00FF00,
                                                    0xFF0000FF, 0xFFFF0000, T, 0xFF0000FF, T, T,
                                                    0xFF0000FF, T, T}));

  // Independent readers accept the file and see the same frames and delays.
  const std::string pngcheck = qvtest::FindTool("pngcheck");
  if (!pngcheck.empty()) {
    const auto run = qvtest::RunTool({pngcheck, "-v", target});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("No errors"), std::string::npos) << run.output;
  }
  QV_REQUIRE_TOOL(apngdis, "apngdis");
  const std::string copy = dir.file("copy.png");
  ASSERT_TRUE(qvtest::WriteFile(copy, file));
  const auto run = qvtest::RunTool({apngdis, copy, "frame"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("extracting frame 3 of 3"), std::string::npos) << run.output;
  EXPECT_EQ(qvtest::ReadFile(dir.file("frame3.txt")), "delay=65535/1000\n");
  EXPECT_EQ(qvtest::ReadFile(dir.file("frame1.txt")), "delay=100/1000\n");
  LImageBuffer third;
  const Bytes png = qvtest::ReadFile(dir.file("frame3.png"));
  ASSERT_GT(DecodeImageFromMemory(&third, png.data(), png.size(), 7), 0);
  EXPECT_EQ(Words(third), opened.Frame(3));
}

TEST(ApngWrite, ReadFramesWrittenAgainShowTheSame) {
  // Frames composed from blend and dispose operations, written whole with their delays, read
  // back to the very same frames.
  Opened first(ApngFile(4, 3, MixedFrames()));
  ASSERT_EQ(first.result, 0);
  LImageSource* source = first.reader.source;
  std::vector<LImageBuffer> frames(5);
  std::vector<int32_t> delays;
  for (uint64_t n = 1; n <= 5; ++n) {
    ASSERT_EQ(source->DecodeFrame(nullptr, &frames[n - 1], n), 0);
    delays.push_back(source->GetFrameDelay(n));
  }
  qvtest::TempDir dir;
  const Bytes file = WriteAnimation(dir.file("again.apng"), frames, delays);
  Opened second(file);
  ASSERT_EQ(second.result, 0);
  ASSERT_EQ(second.reader.GetFrameCount(), 5u);
  for (uint64_t n = 1; n <= 5; ++n) {
    EXPECT_EQ(second.Frame(n), Words(frames[n - 1])) << n;
    EXPECT_EQ(second.reader.source->GetFrameDelay(n), delays[n - 1]) << n;
  }
}

TEST(ApngWrite, OneCoreWritesTheSameFileAsAll) {
  // Frames wait to be encoded side by side on several cores; on one they go straight through.
  std::vector<LImageBuffer> frames;
  std::vector<int32_t> delays;
  for (int i = 0; i < 11; ++i) {
    frames.push_back(PatternImage(5 + i, 7, i % 2 ? PixelFormatBGR24 : PixelFormatBGRA32, i));
    delays.push_back(10 * i);
  }
  qvtest::TempDir dir;
  Bytes files[2];
  for (int threads : {1, 0}) {
    LParallelBands::SetThreadLimit(threads);
    files[threads == 0] = WriteAnimation(dir.file("t" + std::to_string(threads) + ".apng"), frames,
                                         delays);
  }
  LParallelBands::SetThreadLimit(0);
  ASSERT_FALSE(files[0].empty());
  EXPECT_EQ(files[0], files[1]);
  Opened opened(files[1]);
  ASSERT_EQ(opened.result, 0);
  EXPECT_EQ(opened.reader.GetFrameCount(), 11u);
}

TEST(ApngWrite, SinkEdgesAndOpaqueAnimations) {
  qvtest::TempDir dir;
  // No frame: no file, and a target that was there stays as it was.
  const std::string target = dir.file("none.apng");
  ASSERT_TRUE(qvtest::WriteFile(target, "old"));
  {
    LImageEncodeSettings settings;
    LImageFileWriter writer;
    ASSERT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecAPNG, &settings), 0);
    EXPECT_FALSE(writer.Commit());
  }
  EXPECT_EQ(qvtest::ReadFile(target), "old");
  // AddFrame without a delay shows each frame for 500 ms; opaque frames of one size stream out
  // without the first being written again.
  const std::string plain = dir.file("plain.apng");
  {
    LImageEncodeSettings settings;
    LImageFileWriter writer;
    ASSERT_EQ(writer.Create(nullptr, plain.c_str(), kImageCodecAPNG, &settings), 0);
    const LImageBuffer a = PatternImage(16, 9, PixelFormatBGR24, 3);
    const LImageBuffer b = PatternImage(16, 9, PixelFormatBGR24, 9);
    EXPECT_EQ(writer.AddFrame(nullptr, &a), 0);
    EXPECT_EQ(writer.AddFrame(nullptr, &b), 0);
    ASSERT_TRUE(writer.Commit());
  }
  Opened opened(qvtest::ReadFile(plain));
  ASSERT_EQ(opened.result, 0);
  ASSERT_EQ(opened.reader.GetFrameCount(), 2u);
  EXPECT_EQ(opened.reader.source->GetFrameDelay(2), 500);
  LImageBuffer expected;
  ASSERT_TRUE(expected.Create(16, 9, PixelFormatBGRA32));
  ASSERT_TRUE(expected.ConvertFrom(PatternImage(16, 9, PixelFormatBGR24, 9)));
  EXPECT_EQ(opened.Frame(2), Words(expected));
}

}  // namespace
