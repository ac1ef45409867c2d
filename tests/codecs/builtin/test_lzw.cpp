// The LZW coder: round trips over GIF parameters, the decoder's corner cases (a code equal to or
// above the next free one, widening points, early change), damaged and hostile input, and checks
// against ImageMagick (TIFF strips it compressed, GIF files made from our codes).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/LZWCoder.h"
#include "tests/codecs/builtin/TiffStripReader.h"
#include "tests/support/TestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace lzw_test {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const LMemoryBlock& block) {
  return Bytes(block.GetData(), block.GetData() + block.size);
}

Bytes Encode(const LzwCodeParams& p, const Bytes& data) {
  LMemoryBlock out;
  LDefaultProgressHandler progress;
  EXPECT_EQ(LzwEncode(p, &progress, &out, data.data(), data.size()), 0);
  return ToBytes(out);
}

int Decode(const LzwCodeParams& p, const Bytes& codes, Bytes* out, bool lsb,
           uint64_t* consumed = nullptr, uint64_t limit = UINT64_MAX) {
  LMemoryBlock block;
  LDefaultProgressHandler progress;
  uint64_t used = 0;
  const int result = LzwDecode(p, &progress, codes.data(), codes.size(), &block, &used, lsb, limit);
  *out = ToBytes(block);
  if (consumed) *consumed = used;
  return result;
}

// Packs codes of the given widths, least or most significant bit first.
Bytes Pack(const std::vector<std::pair<uint32_t, int>>& codes, bool lsb) {
  Bytes out;
  uint64_t bits = 0;
  int count = 0;
  for (const auto& [code, width] : codes) {
    if (lsb) {
      bits |= static_cast<uint64_t>(code) << count;
      count += width;
      while (count >= 8) {
        out.push_back(static_cast<uint8_t>(bits));
        bits >>= 8;
        count -= 8;
      }
    } else {
      bits = (bits << width) | code;
      count += width;
      while (count >= 8) {
        out.push_back(static_cast<uint8_t>(bits >> (count - 8)));
        count -= 8;
      }
    }
  }
  if (count) out.push_back(static_cast<uint8_t>(lsb ? bits : bits << (8 - count)));
  return out;
}

// The fuzz target's input: a byte choosing the parameters (bit 0 least significant bit first,
// bits 1 to 4 the GIF minimum code size, bit 5 the PDF parameters, bit 6 their early change),
// then the codes.
void SaveLzwSeed(const std::string& name, bool lsb, int minimumCodeSize, int pdfEarlyChange,
                 const Bytes& codes) {
  Bytes seed = {static_cast<uint8_t>((lsb ? 1 : 0) | minimumCodeSize << 1 |
                                     (pdfEarlyChange >= 0 ? 0x20 | pdfEarlyChange << 6 : 0))};
  seed.insert(seed.end(), codes.begin(), codes.end());
  qvtest::SaveFuzzSeed("lzw", name, seed);
}

class CancelAfter : public LDefaultProgressHandler {
 public:
  explicit CancelAfter(int n) : left(n) {}
  bool IsCancelled() override { return --left < 0; }
  int left;
};

}  // namespace

TEST(LzwCoder, RoundTripsOverGifParameters) {
  std::mt19937 random(7);
  for (int minimum = 2; minimum <= 8; ++minimum) {
    const LzwCodeParams p = GifLzwParams(minimum);
    const uint32_t symbols = 1u << minimum;
    std::vector<Bytes> inputs;
    inputs.push_back({1});
    inputs.push_back(Bytes(5000, static_cast<uint8_t>(symbols - 1)));  // long runs
    Bytes noise(60000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random() % symbols);  // many table resets
    inputs.push_back(noise);
    Bytes pattern(20000);
    for (size_t i = 0; i < pattern.size(); ++i)
      pattern[i] = static_cast<uint8_t>((i / 7 + i % 13) % symbols);
    inputs.push_back(pattern);
    SaveLzwSeed("gif-" + std::to_string(minimum), true, minimum, -1, Encode(p, pattern));
    for (const Bytes& data : inputs) {
      const Bytes codes = Encode(p, data);
      Bytes back;
      uint64_t consumed = 0;
      ASSERT_EQ(Decode(p, codes, &back, true, &consumed), 0) << minimum;
      EXPECT_EQ(back, data) << "minimum code size " << minimum << ", " << data.size() << " bytes";
      EXPECT_EQ(consumed, codes.size());
    }
  }
}

TEST(LzwCoder, EncoderEdges) {
  const LzwCodeParams gif8 = GifLzwParams(8);
  // One byte: the clear code, the byte and the end code, 9 bits each.
  EXPECT_EQ(Encode(gif8, {0x41}), Pack({{256, 9}, {0x41, 9}, {257, 9}}, true));
  // 255 distinct bytes end with the table at 512 entries: the decoder widens to 10 bits before
  // it reads the end code, so the encoder must write it that wide.
  Bytes distinct(255);
  for (int i = 0; i < 255; ++i) distinct[i] = static_cast<uint8_t>(i);
  Bytes back;
  ASSERT_EQ(Decode(gif8, Encode(gif8, distinct), &back, true), 0);
  EXPECT_EQ(back, distinct);
  // Distinct pairs fill the table: a clear code follows when the next code reaches 4095, and
  // the data still comes back whole.
  Bytes pairs;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; b += 3) {
      pairs.push_back(static_cast<uint8_t>(a));
      pairs.push_back(static_cast<uint8_t>(b));
    }
  const Bytes codes = Encode(gif8, pairs);
  ASSERT_EQ(Decode(gif8, codes, &back, true), 0);
  EXPECT_EQ(back, pairs);
  LMemoryBlock out;
  LDefaultProgressHandler quiet;
  EXPECT_EQ(LzwEncode(gif8, &quiet, &out, nullptr, 0), 2);
  CancelAfter cancel(0);
  EXPECT_EQ(LzwEncode(gif8, &cancel, &out, pairs.data(), pairs.size()), 1);
}

TEST(LzwCoder, DecoderCornerCases) {
  const LzwCodeParams gif2 = GifLzwParams(2);  // clear 4, end 5, 3-bit codes
  Bytes out;
  // 6 is the code being defined (previous string plus its own first byte): 1, then 1 1.
  ASSERT_EQ(Decode(gif2, Pack({{4, 3}, {1, 3}, {6, 3}, {5, 3}}, true), &out, true), 0);
  EXPECT_EQ(out, (Bytes{1, 1, 1}));
  // A code above the next free one reads as the next free one.
  ASSERT_EQ(Decode(gif2, Pack({{4, 3}, {2, 3}, {7, 3}, {5, 3}}, true), &out, true), 0);
  EXPECT_EQ(out, (Bytes{2, 2, 2}));
  // Codes widen from 3 to 4 bits once entry 7 is added (after the third code).
  ASSERT_EQ(Decode(gif2, Pack({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {8, 4}, {5, 4}}, true), &out,
                   true),
            0);
  EXPECT_EQ(out, (Bytes{0, 1, 2, 3, 2, 3}));
  // No end code: decoding stops at the end of the input and succeeds.
  uint64_t consumed = 0;
  ASSERT_EQ(
      Decode(gif2, Pack({{4, 3}, {3, 3}, {1, 3}, {0, 3}, {2, 4}}, true), &out, true, &consumed), 0);
  EXPECT_EQ(out, (Bytes{3, 1, 0, 2}));
  EXPECT_EQ(consumed, 2u);
  // A stream that starts with a code that is no root is damaged.
  EXPECT_EQ(Decode(gif2, Pack({{4, 3}, {7, 3}, {5, 3}}, true), &out, true), 2);
  // Sizes a file may claim that no table can hold are refused.
  EXPECT_EQ(Decode(GifLzwParams(12), Bytes{1, 2, 3}, &out, true), 2);
  EXPECT_EQ(Decode(GifLzwParams(-1), Bytes{1, 2, 3}, &out, true), 2);
}

// With early change 1 (the PDF default) codes widen to 10 bits when the next free code reaches
// 511; with early change 0 one code later, at 512.
TEST(LzwCoder, PdfEarlyChange) {
  for (int early = 0; early <= 1; ++early) {
    std::vector<std::pair<uint32_t, int>> codes{{256, 9}};
    Bytes expected;
    int nextCode = 258, width = 9;
    for (int i = 0; i < 300; ++i) {
      codes.push_back({static_cast<uint32_t>(i % 256), width});
      expected.push_back(static_cast<uint8_t>(i % 256));
      if (i > 0) {
        ++nextCode;
        if (nextCode + early == (1 << width)) ++width;
      }
    }
    EXPECT_EQ(width, 10);
    codes.push_back({257, width});
    const Bytes packed = Pack(codes, false);
    SaveLzwSeed("pdf-early-" + std::to_string(early), false, 0, early, packed);
    Bytes out;
    ASSERT_EQ(Decode(PdfLzwParams(early), packed, &out, false), 0) << early;
    EXPECT_EQ(out, expected) << early;
    // Read with the other setting, the codes after the switch come out wrong.
    Bytes other;
    Decode(PdfLzwParams(1 - early), packed, &other, false);
    EXPECT_NE(other, expected) << early;
  }
}

TEST(LzwCoder, HostileInputStaysBounded) {
  std::mt19937 random(11);
  const LzwCodeParams p = PdfLzwParams(1);
  for (int round = 0; round < 300; ++round) {
    Bytes junk(1 + random() % 3000);
    for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
    Bytes out;
    const int result = Decode(p, junk, &out, round % 2 == 0);
    EXPECT_TRUE(result == 0 || result == 2);
  }
  // A run that grows the strings to their longest, with a small output limit.
  Bytes run(200000, 0);
  const Bytes codes = Encode(GifLzwParams(8), run);
  Bytes out;
  EXPECT_EQ(Decode(GifLzwParams(8), codes, &out, true, nullptr, 1000), 2);
  EXPECT_EQ(Decode(GifLzwParams(8), codes, &out, true, nullptr, run.size()), 0);
  LMemoryBlock block;
  CancelAfter cancel(5);
  EXPECT_EQ(LzwDecode(GifLzwParams(8), &cancel, codes.data(), codes.size(), &block, nullptr, true),
            1);
}

// TIFF's LZW is the PDF flavour (most significant bit first, early change 1): strips that
// ImageMagick compressed decode to the samples it was given.
TEST(LzwCoder, DecodesStripsWrittenByImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const int width = 97, height = 61;
  std::string raw(static_cast<size_t>(width) * height, '\0');
  std::mt19937 random(3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      raw[static_cast<size_t>(y) * width + x] =
          static_cast<char>((x * 3 + y * 5 + (x / 10 == 4 ? random() % 7 : 0)) & 0xFF);
  ASSERT_TRUE(qvtest::WriteFile(dir.file("in.gray"), raw));
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  qvtest::ToolResult r =
      qvtest::RunTool({convert, "-size", size, "-depth", "8", "gray:" + dir.file("in.gray"),
                       "-compress", "LZW", "-define", "tiff:predictor=1", "-define",
                       "tiff:rows-per-strip=" + std::to_string(height), dir.file("out.tif")});
  ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
  qvtest::TiffStrip strip;
  ASSERT_TRUE(qvtest::ReadTiffStrip(qvtest::ReadFile(dir.file("out.tif")), &strip));
  ASSERT_EQ(strip.compression, 5);
  ASSERT_EQ(strip.predictor, 1);
  SaveLzwSeed("tiff-strip", false, 0, 1, Bytes(strip.data.begin(), strip.data.end()));
  Bytes out;
  ASSERT_EQ(Decode(PdfLzwParams(1), Bytes(strip.data.begin(), strip.data.end()), &out, false), 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), raw);
}

// GIF files built around our codes read back in ImageMagick as the indices we encoded.
TEST(LzwCoder, GifFromOurCodesReadsInImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const int width = 120, height = 90;
  Bytes indices(static_cast<size_t>(width) * height);
  std::mt19937 random(5);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = static_cast<uint8_t>(i % 17 < 9 ? (i / 31) & 0xFF : random() & 0xFF);
  const Bytes codes = Encode(GifLzwParams(8), indices);
  std::string gif = "GIF89a";
  auto u16 = [&](int v) {
    gif += static_cast<char>(v & 0xFF);
    gif += static_cast<char>(v >> 8);
  };
  u16(width);
  u16(height);
  gif += static_cast<char>(0xF7);  // global palette of 256 entries
  gif += '\0';
  gif += '\0';
  for (int i = 0; i < 256; ++i) gif += std::string(3, static_cast<char>(i));
  gif += ',';
  u16(0);
  u16(0);
  u16(width);
  u16(height);
  gif += '\0';
  gif += static_cast<char>(8);
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    gif += static_cast<char>(n);
    gif.append(reinterpret_cast<const char*>(codes.data()) + at, n);
  }
  gif += '\0';
  gif += ';';
  ASSERT_TRUE(qvtest::WriteFile(dir.file("ours.gif"), gif));
  qvtest::ToolResult r = qvtest::RunTool({convert, dir.file("ours.gif"), "-depth", "8", "gray:-"});
  ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
  ASSERT_EQ(r.output.size(), indices.size());
  EXPECT_EQ(r.output, std::string(indices.begin(), indices.end()));
}

}  // namespace lzw_test
