// Finding a raw deflate stream's last block by reading its codes: libdeflate's streams of every
// kind of block (stored, fixed and dynamic codes, codes longer than the lookup table, many
// blocks), their last block's mark cleared where it was found and two empty blocks added, still
// inflate through zlib to their bytes; streams cut short, damaged or of another length are
// refused cleanly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "codecs/DeflateComponent.h"
#include "codecs/imageio/DeflateBlocks.h"

namespace {

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Bytes whose values fall off geometrically: a few common, many rare (codes up to 15 bits).
std::vector<uint8_t> Skewed(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    uint32_t r = Next(seed), v = 0;
    while ((r & 1) && v < 255) r >>= 1, ++v;
    b = uint8_t(v * 13);
  }
  return bytes;
}

// Words of a small vocabulary, with runs of one byte: long matches, short ones, literals.
std::vector<uint8_t> Words(size_t size, uint32_t seed) {
  static const char* kWords[] = {"band ", "row ", "filter ", "paper ", "glyph ", "\xFF\xFF\xFF"};
  std::vector<uint8_t> bytes;
  while (bytes.size() < size) {
    const char* w = kWords[Next(seed) % 6];
    for (; *w && bytes.size() < size; ++w) bytes.push_back(uint8_t(*w));
    if (Next(seed) % 9 == 0) bytes.insert(bytes.end(), Next(seed) % 300, uint8_t(Next(seed)));
  }
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(Next(seed));
  return bytes;
}

// The stream as a band the next one joins: the last block's final mark cleared, an empty stored
// block to a byte boundary, then an empty final stored block. What zlib inflates from it.
std::vector<uint8_t> InflatedAsJoined(std::vector<uint8_t> stream, uint64_t header, uint64_t end,
                                      size_t inflated) {
  stream[header / 8] &= uint8_t(~(1u << (header % 8)));
  if (stream.size() * 8 - end < 3) stream.push_back(0);
  for (uint8_t b : {0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0xFF, 0xFF}) stream.push_back(b);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return {};
  std::vector<uint8_t> out(inflated + 1);
  z.next_in = stream.data();
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const bool ended = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return ended ? out : std::vector<uint8_t>{};
}

TEST(DeflateBlocks, FindsTheLastBlockSoThatBandsJoin) {
  const LDeflateComponent* library = GetSharedDeflateComponent();
  if (!library) GTEST_SKIP() << "libdeflate is not installed";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"one byte", {42}},
      {"a short text (fixed codes)", Words(40, 1)},
      {"noise (stored blocks)", Noise(100000, 2)},
      {"skewed bytes (long codes)", Skewed(200000, 3)},
      {"words and runs (many blocks)", Words(400000, 4)},
      {"noise after words",
       [] {
         std::vector<uint8_t> b = Words(150000, 5), n = Noise(90000, 6);
         b.insert(b.end(), n.begin(), n.end());
         return b;
       }()},
  };
  for (const Case& c : cases) {
    for (int level : {1, 6, 12}) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      libdeflate_compressor* compressor = library->libdeflate_alloc_compressor(level);
      ASSERT_NE(nullptr, compressor);
      std::vector<uint8_t> stream(c.bytes.size() * 2 + 1024);
      stream.resize(library->libdeflate_deflate_compress(compressor, c.bytes.data(), c.bytes.size(),
                                                         stream.data(), stream.size()));
      library->libdeflate_free_compressor(compressor);
      ASSERT_FALSE(stream.empty());
      uint64_t header = 0, end = 0;
      ASSERT_TRUE(
          FindLastDeflateBlock(stream.data(), stream.size(), c.bytes.size(), &header, &end));
      EXPECT_EQ(c.bytes, InflatedAsJoined(stream, header, end, c.bytes.size()));
      EXPECT_EQ(1, stream[header / 8] >> (header % 8) & 1);  // the final mark
      if (stream.size() <= 16384) {
        const uint32_t n = uint32_t(c.bytes.size());
        std::string seed = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        seed.append(stream.begin(), stream.end());
        qvtest::SaveFuzzSeed("deflate_blocks",
                             std::to_string(&c - cases.data()) + "-" + std::to_string(level), seed);
      }

      // Another length, a stream cut short or followed by more: refused.
      EXPECT_FALSE(
          FindLastDeflateBlock(stream.data(), stream.size(), c.bytes.size() + 1, &header, &end));
      EXPECT_FALSE(
          FindLastDeflateBlock(stream.data(), stream.size() - 1, c.bytes.size(), &header, &end));
      std::vector<uint8_t> longer = stream;
      longer.push_back(0);
      EXPECT_FALSE(
          FindLastDeflateBlock(longer.data(), longer.size(), c.bytes.size(), &header, &end));
      // Damaged bytes are read without a fault, and whatever is found lies within the stream.
      for (size_t at = 0; at < stream.size(); at += 1 + stream.size() / 31) {
        std::vector<uint8_t> damaged = stream;
        damaged[at] ^= uint8_t(0x5A);
        if (FindLastDeflateBlock(damaged.data(), damaged.size(), c.bytes.size(), &header, &end)) {
          EXPECT_LE(end, damaged.size() * 8);
        }
      }
    }
  }
}

}  // namespace
