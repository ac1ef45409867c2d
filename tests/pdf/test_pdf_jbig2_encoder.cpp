// Our JBIG2 generic-region encoder: pages of text-like shapes, blank and black pages, widths that
// are no multiple of eight and repeated rows, decoded by the jbig2dec program and by the PDF
// JBIG2Decode filter to the very bits that were encoded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codecs/LMemoryOutput.h"
#include "pdf/filters/LPDFImageFilters.h"
#include "pdf/filters/LPDFJBIG2Encoder.h"
#include "tests/support/TestSupport.h"

namespace {

struct Bilevel {
  const char* label;
  int width, height;
  std::vector<uint8_t> samples;  // PDF samples: 0 black, rows padded to bytes
};

uint64_t RowBytes(int width) { return (static_cast<uint64_t>(width) + 7) / 8; }

// 0 black where ink(x, y) says so.
template <class Ink>
Bilevel Make(const char* label, int width, int height, Ink ink) {
  Bilevel b{label, width, height, std::vector<uint8_t>(RowBytes(width) * height, 0xFF)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (ink(x, y))
        b.samples[RowBytes(width) * y + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  return b;
}

std::vector<Bilevel> Pages() {
  std::vector<Bilevel> pages;
  // Strokes, rings and dots of a scanned page, with blank bands (typical prediction).
  pages.push_back(Make("text-like", 613, 301, [](int x, int y) {
    if (y % 40 >= 28) return false;
    const int cx = x % 23, cy = y % 40;
    const int dx = cx - 11, dy = cy - 14;
    return (dx * dx + dy * dy >= 36 && dx * dx + dy * dy <= 64) || (cx == 20 && cy < 26) ||
           ((x * 7 + y * 13) % 97 == 0);
  }));
  pages.push_back(Make("blank", 64, 40, [](int, int) { return false; }));
  pages.push_back(Make("black", 77, 33, [](int, int) { return true; }));
  pages.push_back(Make("one pixel", 1, 1, [](int, int) { return true; }));
  pages.push_back(Make("noise", 129, 67,
                       [](int x, int y) { return ((x * 2654435761u + y * 40503u) >> 13) & 1; }));
  pages.push_back(
      Make("repeated rows", 50, 200, [](int x, int y) { return y > 20 && x % 3 == 0; }));
  return pages;
}

// The PBM (P4) raster: 1 is black, rows padded to bytes.
std::vector<uint8_t> PbmRows(const std::string& pbm, int* width, int* height) {
  int w = 0, h = 0, used = 0;
  if (sscanf(pbm.c_str(), "P4 %d %d%n", &w, &h, &used) != 2) return {};
  const size_t start = static_cast<size_t>(used) + 1;
  const size_t size = RowBytes(w) * h;
  if (pbm.size() < start + size) return {};
  *width = w;
  *height = h;
  return std::vector<uint8_t>(pbm.begin() + start, pbm.begin() + start + size);
}

// Clears the padding bits past the width, which no decoder promises to keep.
void ClearPadding(std::vector<uint8_t>& rows, int width, int height, bool padWith) {
  const uint64_t rb = RowBytes(width);
  const int spare = static_cast<int>(rb * 8 - width);
  if (spare == 0) return;
  const uint8_t mask = static_cast<uint8_t>((1u << spare) - 1);
  for (int y = 0; y < height; ++y) {
    uint8_t& last = rows[rb * y + rb - 1];
    last = padWith ? (last | mask) : (last & ~mask);
  }
}

}  // namespace

TEST(PDFJBIG2Encoder, DecodersGiveBackTheBits) {
  QV_REQUIRE_TOOL(jbig2dec, "jbig2dec");
  qvtest::TempDir dir;
  for (const Bilevel& page : Pages()) {
    SCOPED_TRACE(page.label);
    LPDFJBIG2Encoder encoder(page.width, page.height);
    LMemoryBlock encoded;
    ASSERT_EQ(encoder.Encode(nullptr, &encoded, page.samples.data(), page.samples.size()), 0);
    const std::string stream(reinterpret_cast<const char*>(encoded.GetData()), encoded.GetSize());
    qvtest::SaveFuzzSeed("pdf_filters", std::string("jbig2_ours_") + page.label, stream);

    // The jbig2dec program, reading the embedded segments.
    const std::string in = dir.file("page.jb2"), out = dir.file("page.pbm");
    ASSERT_TRUE(qvtest::WriteFile(in, stream));
    const qvtest::ToolResult r =
        qvtest::RunTool({jbig2dec, "-q", "-e", "-t", "pbm", "-o", out, in});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    int w = 0, h = 0;
    std::vector<uint8_t> theirs = PbmRows(qvtest::ReadFile(out), &w, &h);
    ASSERT_EQ(w, page.width);
    ASSERT_EQ(h, page.height);
    std::vector<uint8_t> expected = page.samples;
    for (uint8_t& b : expected) b = static_cast<uint8_t>(~b);
    ClearPadding(expected, w, h, false);
    ClearPadding(theirs, w, h, false);
    EXPECT_TRUE(theirs == expected);

    // The PDF filter gives the PDF samples back.
    LPDFJBIG2Decoder decoder;
    LMemoryBlock decoded;
    ASSERT_EQ(decoder.Decode(nullptr, encoded.GetData(), encoded.GetSize(), &decoded, nullptr), 0);
    std::vector<uint8_t> ours(decoded.GetData(), decoded.GetData() + decoded.GetSize());
    std::vector<uint8_t> original = page.samples;
    ASSERT_EQ(ours.size(), original.size());
    ClearPadding(ours, w, h, true);
    ClearPadding(original, w, h, true);
    EXPECT_TRUE(ours == original);
  }
  // A text-like page codes far below its raw size.
  const Bilevel text = Pages()[0];
  LPDFJBIG2Encoder encoder(text.width, text.height);
  LMemoryBlock encoded;
  ASSERT_EQ(encoder.Encode(nullptr, &encoded, text.samples.data(), text.samples.size()), 0);
  EXPECT_LT(encoded.GetSize(), text.samples.size() / 4);
}

TEST(PDFJBIG2Encoder, RefusesMismatchedData) {
  LMemoryBlock out;
  const uint8_t rows[4] = {0, 0, 0, 0};
  LPDFJBIG2Encoder wrongSize(9, 2);  // needs 4 bytes
  EXPECT_EQ(wrongSize.Encode(nullptr, &out, rows, 3), 2);
  LPDFJBIG2Encoder empty(0, 2);
  EXPECT_EQ(empty.Encode(nullptr, &out, rows, 0), 2);
  EXPECT_EQ(wrongSize.Encode(nullptr, &out, nullptr, 4), 2);
}
