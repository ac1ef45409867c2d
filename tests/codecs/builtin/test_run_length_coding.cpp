/*
 * Checks two run-length codings: PackBits, read by PackBitsReader and written by
 * PackBitsEncodePlane, and the high-bit coding of EncodeIffRle and DecodeIffRle. Decoding stacks a
 * PackBitsReader on a CodecByteSource on a memory or file reader, each handed on by pointer, so a
 * test keeps all three in scope while it reads. Encoder output is compared with packets written by
 * hand or decoded back to the input. Random data comes from fixed seeds, so a failure repeats. The
 * plane encoder's result is 0 for success, 1 when cancelled and 2 when it declines the plane.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../../image/ImageTestUtil.h"
#include "codecs/builtin/RunLengthCoding.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a PackBits stream decodes to, byte by byte, until the reader fails or count bytes are in.
struct Pulled {
  Bytes bytes;
  bool failed = false;
};

// Starts a fresh reader at the first header on each call. With sixteen set, count is in samples,
// and each takes two decoded bytes but adds one to the result. Bytes read before a failure are
// kept, so a test can check both how far the reader came and that it stopped.
Pulled PullBytes(const Bytes& stream, size_t count, bool sixteen = false) {
  LMemoryReader memory(stream.data(), stream.size());
  CodecByteSource source(&memory);
  PackBitsReader reader(&source, sixteen);
  Pulled pulled;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b;
    if (!(sixteen ? reader.ReadSample(&b) : reader.ReadByte(&b))) {
      pulled.failed = true;
      break;
    }
    pulled.bytes.push_back(b);
  }
  return pulled;
}

TEST(PackBitsReader, DecodesPacketsOneByteAtATime) {
  // A header h below 0x80 brings h + 1 literal bytes, one above 0x80 brings 257 - h copies of the
  // next byte. So 0xFE (254) gives 3 copies, 0xFF gives 2 and 0x81 (129) gives 128, the longest
  // run.
  const struct {
    const char* what;
    Bytes stream;
    size_t pull;
    Bytes expected;
    bool fails;
  } cases[] = {
      {"no-op header skipped", {0x80, 0x00, 0x41}, 1, {0x41}, false},
      {"repeat of three", {0xFE, 0x41}, 3, {0x41, 0x41, 0x41}, false},
      {"literal cut short", {0x05, 0x41, 0x42, 0x43}, 4, {0x41, 0x42, 0x43}, true},
      {"repeat without its byte", {0xFE}, 1, {}, true},
      {"header 0 is one literal", {0x00, 0x07, 0xFF, 0x09}, 3, {0x07, 0x09, 0x09}, false},
      {"runs continue across rows", {0x81, 0x05}, 128, Bytes(128, 0x05), false},
      {"empty input", {}, 1, {}, true},
  };
  for (const auto& c : cases) {
    const Pulled pulled = PullBytes(c.stream, c.pull);
    EXPECT_EQ(pulled.bytes, c.expected) << c.what;
    EXPECT_EQ(pulled.failed, c.fails) << c.what;
  }
}

TEST(PackBitsReader, SixteenBitSamplesAreTheHighBytes) {
  // A literal of four bytes (two big-endian samples), then a repeated pair.
  const Pulled pulled = PullBytes({0x03, 0x12, 0x34, 0xAB, 0xCD, 0x01, 0x77, 0x01}, 3, true);
  // Header 0x03 brings 12 34 AB CD and header 0x01 the two literals 77 01. The second byte of each
  // pair (34, CD, 01) is consumed but not returned.
  EXPECT_FALSE(pulled.failed);
  EXPECT_EQ(pulled.bytes, (Bytes{0x12, 0xAB, 0x77}));
}

TEST(PackBitsReader, RawBudgetPassesBytesAsTheyAre) {
  const Bytes stream = {0x80, 0xFE, 0x00, 0x03};
  LMemoryReader memory(stream.data(), stream.size());
  CodecByteSource source(&memory);
  PackBitsReader reader(&source, false);
  // Taken as packets these bytes would be a no-op, three zeros and a literal without data. The raw
  // budget of 4 covers the whole stream, so no byte is taken for a header.
  reader.ResetRaw(4);
  Bytes out(4);
  ASSERT_TRUE(reader.ReadSamples(out.data(), out.size()));
  EXPECT_EQ(out, stream);
}

// A random stream of packets (runs, literals, no-ops) and what it decodes to.
Bytes RandomPackBits(std::mt19937& rng, size_t packets, Bytes* decoded) {
  Bytes stream;
  for (size_t p = 0; p < packets; ++p) {
    // Out of five draws one is a no-op, two are literals and two are runs. The decoded bytes are
    // appended, so the caller passes an empty vector.
    const int kind = rng() % 5;
    if (kind == 0) {
      stream.push_back(0x80);
    } else if (kind < 3) {
      const int n = 1 + rng() % 128;
      stream.push_back(static_cast<uint8_t>(n - 1));
      for (int i = 0; i < n; ++i) {
        stream.push_back(static_cast<uint8_t>(rng()));
        // Copies the byte just stored, since another call of rng() would give a different one.
        decoded->push_back(stream.back());
      }
    } else {
      // Lengths 2 to 128 give headers 255 down to 129, so a run never gets the no-op header 0x80.
      const int n = 2 + rng() % 127;
      const uint8_t v = static_cast<uint8_t>(rng());
      stream.push_back(static_cast<uint8_t>(257 - n));
      stream.push_back(v);
      decoded->insert(decoded->end(), n, v);
    }
  }
  return stream;
}

TEST(PackBitsReader, BulkReadsMatchSingleReadsFromMemoryAndFile) {
  std::mt19937 rng(7);
  Bytes decoded;
  const Bytes stream = RandomPackBits(rng, 3000, &decoded);
  qvtest::TempDir dir;
  const std::string path = dir.file("stream.bin");
  ASSERT_TRUE(qvtest::WriteFile(path, std::string(stream.begin(), stream.end())));

  for (bool sixteen : {false, true}) {
    // Halving drops an odd last byte, which cannot make a sample.
    const size_t samples = decoded.size() / (sixteen ? 2 : 1);
    Bytes expected;
    for (size_t i = 0; i < samples; ++i) expected.push_back(decoded[sixteen ? 2 * i : i]);
    EXPECT_EQ(PullBytes(stream, samples, sixteen).bytes, expected);

    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LBufferedFileReader file(fd);
    CodecByteSource source(&file);
    PackBitsReader reader(&source, sixteen);
    Bytes bulk(samples);
    // Uneven pieces, so that pieces end inside packets and inside file chunks.
    for (size_t at = 0, piece = 1; at < samples; at += piece, piece = piece * 3 % 1000 + 1) {
      const size_t n = std::min(piece, samples - at);
      ASSERT_TRUE(reader.ReadSamples(bulk.data() + at, n)) << at;
    }
    // Everything whole has been read by now; a lone odd byte left over in the sixteen-bit pass
    // must not count as a sample either.
    uint8_t extra;
    EXPECT_FALSE(reader.ReadSamples(&extra, 1));
    close(fd);
    EXPECT_EQ(bulk, expected) << sixteen;
  }
}

TEST(CodecByteSourcePositions, SeeksSkipsAndLimitsAlikeOnBothSides) {
  Bytes data(200000);
  // i * 13 alone repeats every 256 bytes; adding the block number makes a read that is off by one
  // block show different values.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + i / 256);
  qvtest::TempDir dir;
  const std::string path = dir.file("data.bin");
  ASSERT_TRUE(qvtest::WriteFile(path, std::string(data.begin(), data.end())));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  LBufferedFileReader file(fd);
  LMemoryReader memory(data.data(), data.size());
  CodecByteSource fromFile(&file), fromMemory(&memory);

  for (CodecByteSource* source : {&fromMemory, &fromFile}) {
    ASSERT_TRUE(source->IsReady());
    EXPECT_EQ(source->Size(), data.size());
    uint8_t b[4];
    ASSERT_TRUE(source->Seek(150000));
    ASSERT_TRUE(source->Read(b, 4));
    EXPECT_EQ(b[0], data[150000]);
    // Back into an earlier chunk, then on across a chunk boundary.
    ASSERT_TRUE(source->Seek(65530));
    ASSERT_TRUE(source->Read(b, 4));
    EXPECT_EQ(b[3], data[65533]);
    uint32_t word;
    // Starts at 65534, where the last read ended, so two of its bytes lie on each side of 65536.
    // The first byte is the most significant.
    ASSERT_TRUE(source->ReadBE32(&word));
    EXPECT_EQ(word, uint32_t{data[65534]} << 24 | uint32_t{data[65535]} << 16 |
                        uint32_t{data[65536]} << 8 | data[65537]);
    EXPECT_EQ(source->Tell(), 65538u);
    // A limit ends the reading; lifting it goes on.
    source->SetLimit(65540);
    EXPECT_EQ(source->ReadSome(b, 4), 2u);  // what there is before the limit
    EXPECT_EQ(b[1], data[65539]);
    EXPECT_FALSE(source->ReadByte(b));
    source->SetLimit(CodecByteSource::kUnknown);
    EXPECT_TRUE(source->ReadByte(b));
    EXPECT_EQ(b[0], data[65540]);
    // Never beyond the end.
    EXPECT_FALSE(source->Seek(data.size() + 1));
    EXPECT_TRUE(source->Seek(data.size() - 2));
    EXPECT_EQ(source->ReadSome(b, 4), 2u);
    EXPECT_EQ(b[1], data.back());
    EXPECT_TRUE(source->Seek(data.size() - 2));
    // A skip that is too long fails but still moves to the end, as the position checked next
    // shows.
    EXPECT_FALSE(source->Skip(5));
    EXPECT_EQ(source->Tell(), data.size());
    EXPECT_FALSE(source->ReadByte(b));
    EXPECT_EQ(source->Remaining(), 0u);
  }
  close(fd);
}

// ---- PackBits encoding ----

struct Encoded {
  // A value that none of the tests expects from the encoder.
  int result = -1;
  Bytes bytes;
};

Encoded EncodePlane(const Bytes& plane, int width, int rows, LProgressHandler* progress = nullptr) {
  Encoded e;
  // The output gets no more room than the plane itself. The filler makes a byte that was counted
  // but not written show up in a comparison.
  e.bytes.assign(plane.size(), 0xEE);
  uint64_t length = 0;
  e.result = PackBitsEncodePlane(progress, plane.data(), width, rows, e.bytes.data(), &length);
  // Anything but success leaves no bytes, so such cases compare with an empty list.
  e.bytes.resize(e.result == 0 ? length : 0);
  return e;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(PackBitsEncodePlane, WritesCountsThenPackets) {
  const Bytes literalThenRun = Concat({{0x41, 0x42, 0x43, 0x44, 0x45}, Bytes(11, 0x46)});
  // Each row here is the only one, so two bytes of big-endian count come first. The run of 200
  // splits into 128 (0x81) and 72 (0xB9, 257 - 185), four bytes in all. Eight different bytes
  // would need 2 + 1 + 8 = 11, more than the plane.
  const struct {
    const char* what;
    Bytes plane;
    int width;
    int result;
    Bytes expected;
  } cases[] = {
      {"a run of eight", Bytes(8, 0x41), 8, 0, {0x00, 0x02, 0xF9, 0x41}},
      {"a run of 200", Bytes(200, 0x41), 200, 0, {0x00, 0x04, 0x81, 0x41, 0xB9, 0x41}},
      {"literal then run",
       literalThenRun,
       16,
       0,
       {0x00, 0x08, 0x04, 0x41, 0x42, 0x43, 0x44, 0x45, 0xF6, 0x46}},
      {"nothing to gain", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}, 8, 2, {}},
      {"narrower than five", Bytes(4, 0x41), 4, 2, {}},
      // A pair inside a literal stays literal; three equal bytes end it.
      {"pairs and triples",
       {1, 2, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
       16,
       0,
       {0x00, 0x07, 0x03, 1, 2, 2, 3, 0xF5, 4}},
  };
  for (const auto& c : cases) {
    const Encoded e = EncodePlane(c.plane, c.width, static_cast<int>(c.plane.size()) / c.width);
    EXPECT_EQ(e.result, c.result) << c.what;
    EXPECT_EQ(e.bytes, c.expected) << c.what;
  }
}

// A plane of runs and noise that many rows share.
Bytes MixedPlane(int width, int rows, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes plane(static_cast<size_t>(width) * rows);
  // Pieces of 1 to 300 bytes ignore row ends, so runs cross from row to row. About two in three
  // are runs; the noise has just four values and so holds short repeats too.
  for (size_t i = 0; i < plane.size();) {
    const size_t n = std::min<size_t>(1 + rng() % 300, plane.size() - i);
    const bool run = rng() % 3 != 0;
    const uint8_t v = static_cast<uint8_t>(rng());
    for (size_t k = 0; k < n; ++k) plane[i + k] = run ? v : static_cast<uint8_t>(rng() % 4);
    i += n;
  }
  return plane;
}

TEST(PackBitsEncodePlane, RowsDecodeBackFromTheirCounts) {
  const int width = 777, rows = 333;
  const Bytes plane = MixedPlane(width, rows, 3);
  const Encoded e = EncodePlane(plane, width, rows);
  ASSERT_EQ(e.result, 0);
  ASSERT_LT(e.bytes.size(), plane.size());
  // Each row's packets end exactly at its count.
  size_t at = 2 * rows;
  for (int r = 0; r < rows; ++r) {
    const size_t count = size_t{e.bytes[2 * r]} << 8 | e.bytes[2 * r + 1];
    const Bytes row(e.bytes.begin() + at, e.bytes.begin() + at + count);
    const Pulled pulled = PullBytes(row, width);
    ASSERT_FALSE(pulled.failed) << r;
    ASSERT_TRUE(std::equal(pulled.bytes.begin(), pulled.bytes.end(), plane.begin() + r * width));
    // Asking for one byte more must fail, which shows that the row's packets decode to exactly its
    // width.
    EXPECT_TRUE(PullBytes(row, width + 1).failed) << "row " << r << " holds more";
    at += count;
  }
  EXPECT_EQ(at, e.bytes.size());
}

TEST(PackBitsEncodePlane, RefusesNoiseAndRowsBeyondASixteenBitCount) {
  std::mt19937 rng(11);
  Bytes noise(5000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  EXPECT_EQ(EncodePlane(noise, 100, 50).result, 2);
  // One row of noise 70,000 bytes wide codes to more than 65,535 bytes, though the plane as a
  // whole would shrink.
  Bytes wide(140000, 0x20);
  // Literals hold at most 128 bytes, so this row needs about 547 headers on top of its 70,000
  // bytes. The even second row takes only about 1,100 bytes.
  for (size_t i = 0; i < 70000; ++i) wide[i] = static_cast<uint8_t>(rng());
  EXPECT_EQ(EncodePlane(wide, 70000, 2).result, 2);
}

TEST(PackBitsEncodePlane, StopsWhenCancelled) {
  const Bytes plane(100 * 400, 0x33);
  imagetest::CancellingHandler cancelAtOnce(0);
  EXPECT_EQ(EncodePlane(plane, 100, 400, &cancelAtOnce).result, 1);
  // The same plane now encodes, so the result 1 above came from the handler and not from the data.
  imagetest::CancellingHandler never(INT32_MAX);
  EXPECT_EQ(EncodePlane(plane, 100, 400, &never).result, 0);
  EXPECT_GE(never.polls, 100) << "about a poll per percent of the rows";
}

// ---- The high-bit coding ----

TEST(IffRle, EncodesAsTheExamplesShow) {
  // Here a set top bit means a run of the low seven bits plus one: 0x82 is 3 copies and 0xFF is
  // 128, unlike PackBits, where 0xFF is 2. Of 129 equal bytes one is left after the longest run
  // and becomes a literal.
  const struct {
    Bytes input;
    Bytes expected;
  } cases[] = {
      {{0x41, 0x41, 0x41, 0x42}, {0x82, 0x41, 0x00, 0x42}},
      {{0x41, 0x42, 0x42, 0x42, 0x43}, {0x00, 0x41, 0x82, 0x42, 0x00, 0x43}},
      {{0x41, 0x42, 0x42, 0x43}, {0x03, 0x41, 0x42, 0x42, 0x43}},
      {{0x41, 0x41, 0x42, 0x42, 0x43, 0x43}, {0x81, 0x41, 0x81, 0x42, 0x81, 0x43}},
      {Bytes(130, 0x41), {0xFF, 0x41, 0x81, 0x41}},
      {Bytes(129, 0x41), {0xFF, 0x41, 0x00, 0x41}},
  };
  for (const auto& c : cases) {
    Bytes out(256);
    const uint64_t n = EncodeIffRle(out.data(), out.size(), c.input.data(), c.input.size());
    out.resize(n);
    EXPECT_EQ(out, c.expected);
  }
  Bytes out(16);
  const uint8_t one = 0x41;
  // Zero means nothing was coded: a single byte is turned down even with room to spare, and two
  // different bytes need three.
  EXPECT_EQ(EncodeIffRle(out.data(), out.size(), &one, 1), 0u);
  const uint8_t two[2] = {1, 2};
  EXPECT_EQ(EncodeIffRle(out.data(), 1, two, 2), 0u);
}

TEST(IffRle, RoundTripsAndReportsDataThatDoesNotFit) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    const Bytes plane = MixedPlane(1 + rng() % 600, 1, rng());
    Bytes coded(plane.size() * 2 + 2);
    const uint64_t n = EncodeIffRle(coded.data(), coded.size(), plane.data(), plane.size());
    if (plane.size() < 2) {
      EXPECT_EQ(n, 0u);
      continue;
    }
    ASSERT_GT(n, 0u);
    Bytes decoded(plane.size());
    // The decoder returns the coded bytes it consumed, not the bytes it wrote.
    EXPECT_EQ(DecodeIffRle(decoded.data(), decoded.size(), coded.data(), n), n);
    EXPECT_EQ(decoded, plane);
    // One byte less room than it took: not written.
    EXPECT_EQ(EncodeIffRle(coded.data(), n - 1, plane.data(), plane.size()), 0u) << n;
  }
}

TEST(IffRle, DecodingStopsAtEitherEnd) {
  const uint8_t run[] = {0x83, 0x41};
  Bytes out(8, 0);
  // 0x83 is a run of 4; the output behind it stays untouched.
  EXPECT_EQ(DecodeIffRle(out.data(), out.size(), run, sizeof run), 2u);
  EXPECT_EQ(out, (Bytes{0x41, 0x41, 0x41, 0x41, 0, 0, 0, 0}));
  // Without an output only the packets are walked.
  EXPECT_EQ(DecodeIffRle(nullptr, 100, run, sizeof run), 2u);
  // A run larger than the room left is cut at the end of the output.
  Bytes small(3, 0);
  EXPECT_EQ(DecodeIffRle(small.data(), small.size(), run, sizeof run), 2u);
  EXPECT_EQ(small, Bytes(3, 0x41));
  // A literal that runs past the input takes what there is.
  const uint8_t cut[] = {0x05, 1, 2};
  Bytes literal(8, 0);
  // The header asks for six bytes and two are there, so header and data make 3 consumed.
  EXPECT_EQ(DecodeIffRle(literal.data(), literal.size(), cut, sizeof cut), 3u);
  EXPECT_EQ(literal, (Bytes{1, 2, 0, 0, 0, 0, 0, 0}));
  // A run header without its byte stops.
  const uint8_t lone[] = {0x00, 9, 0x85};
  // The last header is counted although its value is absent: 2 bytes for the literal and 1 for it.
  EXPECT_EQ(DecodeIffRle(literal.data(), literal.size(), lone, sizeof lone), 3u);
}

}  // namespace
