/*
 * Checks the EPS encoder at three levels: the exact text of small files, the colours Ghostscript
 * renders from one, and the ASCII85 coder by itself. Rgb builds the input pictures from 0xRRGGBB
 * words, and DataOf cuts the coded pixels out of the finished file so that they can be compared as
 * text.
 */
#include <gtest/gtest.h>

#include "RasterCodecTestUtil.h"
#include "codecs/builtin/EpsEncoder.h"

// The file's names stand apart from those of the files compiled with it.
namespace eps_encoder_test {

namespace {

using namespace rastertest;

LImageBuffer Rgb(int width, int height, const std::vector<uint32_t>& rgb) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGR24));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are reached by the stride, which may exceed three bytes per pixel, and BGR24 stores
      // blue first.
      uint8_t* p = image.GetWritablePixels() + y * image.GetStride() + x * 3;
      const uint32_t c = rgb[size_t(y) * width + x];
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
    }
  }
  return image;
}

// The ASCII85 data between ">> image\n" and "\n~>".
std::string DataOf(const std::string& eps) {
  const size_t start = eps.find(">> image\n");
  const size_t end = eps.find("\n~>\ngrestore\nshowpage\n%%EOF\n");
  // The marker text makes a comparison fail readably, where npos would spoil the arithmetic below.
  // The 9 is the length of the opening marker.
  if (start == std::string::npos || end == std::string::npos) return "<no data section>";
  return eps.substr(start + 9, end - start - 9);
}

TEST(EpsEncode, LayoutAndPixelGroups) {
  // Four bytes become five characters, or a single "z" when all are zero; a rest of n bytes
  // becomes n + 1 characters. So black 3 x 1, nine bytes, is two "z" and then "!!" for the last
  // byte.
  struct Case {
    const char* name;
    int width, height;
    std::vector<uint32_t> pixels;
    std::string data;
  } cases[] = {
      // The data as Python's base64.a85encode gives it for the same bytes.
      {"1 x 1", 1, 1, {0x102030}, "&0NY"},
      {"black 4 x 1", 4, 1, {0, 0, 0, 0}, "zzz"},
      {"3 x 1 primaries", 3, 1, {0xFF0000, 0x00FF00, 0x0000FF}, "rr<$!rr<$!rr"},
      // A zero block inside a short group stays "z", and the partial block after it keeps its
      // own two characters.
      {"black 3 x 1", 3, 1, {0, 0, 0}, "zz!!"},
      {"black 2 x 1", 2, 1, {0, 0}, "z!!!"},
  };
  for (const Case& c : cases) {
    const Bytes eps = EncodeMemory(EncodeEpsImage, Rgb(c.width, c.height, c.pixels));
    EXPECT_EQ(DataOf(eps), c.data) << c.name;
    EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 ", 0), 0u) << c.name;
  }
  const Bytes eps = EncodeMemory(EncodeEpsImage, Rgb(3, 1, {0xFF0000, 0x00FF00, 0x0000FF}));
  EXPECT_NE(eps.find("%%BoundingBox: 0 0 3 1\n%%LanguageLevel: 3\n"), Bytes::npos);
  // The matrix is width, -height and height: the negative entry lets the rows be stored from the
  // top down.
  EXPECT_NE(eps.find("/ImageMatrix [ 3 0 0 -1 0 1 ]\n"), Bytes::npos);
  EXPECT_EQ(eps.substr(eps.size() - 7), "\n%%EOF\n");

  // Lines break before a group once 254 characters stand on the line.
  std::vector<uint32_t> noise(4000);
  uint32_t seed = 1;
  for (uint32_t& p : noise) p = (seed = seed * 1664525u + 1013904223u) >> 8;
  const std::string data = DataOf(EncodeMemory(EncodeEpsImage, Rgb(100, 40, noise)));
  size_t longest = 0, start = 0;
  // The last line has no newline after it, so its end is taken from the size of the data.
  for (size_t at = data.find('\n'); start < data.size(); at = data.find('\n', start)) {
    if (at == std::string::npos) at = data.size();
    longest = std::max(longest, at - start);
    start = at + 1;
  }
  EXPECT_GT(longest, 254u);
  // 269 is 254 plus 15, the characters that twelve bytes, or four pixels, take.
  EXPECT_LE(longest, 269u);

  // A write that fails is reported.
  LFileWriter full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  const LImageBuffer one = Rgb(1, 1, {0});
  LImageEncodeRequest request;
  request.image = &one;
  request.fileOutput = &full;
  EXPECT_EQ(EncodeEpsImage(nullptr, &request), 2);
}

TEST(EpsEncode, GhostscriptRendersTheSameColours) {
  QV_REQUIRE_TOOL(gs, "gs");
  qvtest::TempDir dir;
  const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF,
                                         0x204080};
  ASSERT_TRUE(qvtest::WriteFile(dir.file("in.eps"),
                                EncodeMemory(EncodeEpsImage, Rgb(3, 2, colours))));
  // At 72 dots per inch one point is one pixel, and the crop to the bounding box makes the output
  // exactly 3 x 2.
  auto run = qvtest::RunTool({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                              "-sDEVICE=ppmraw", "-r72", "-sOutputFile=" + dir.file("out.ppm"),
                              dir.file("in.eps")});
  ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
  std::string ppm = qvtest::ReadFile(dir.file("out.ppm"));
  // Ghostscript puts a comment line after the magic number.
  const size_t comment = ppm.find("\n#");
  // Removes from the '#' through the newline that ends its line, leaving the newline before it in
  // place.
  if (comment != std::string::npos) ppm.erase(comment + 1, ppm.find('\n', comment + 1) - comment);
  ASSERT_EQ(ppm.substr(0, 11), "P6\n3 2\n255\n");
  for (size_t i = 0; i < colours.size(); ++i) {
    // The pixels follow the 11 header bytes checked above, three bytes each with red first.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(ppm.data()) + 11 + i * 3;
    EXPECT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], colours[i]) << i;
  }
}

TEST(EpsEncode, Ascii85OfAnyLength) {
  LMemoryBlock out;
  const uint8_t bytes[] = {0, 0, 0, 0, 0x4D, 0x61, 0x6E};
  ASSERT_EQ(EncodeAscii85(nullptr, bytes, sizeof bytes, &out), 0);
  // The four zero bytes give "z", the three left over give four characters, and the coder adds the
  // end mark "~>" itself. Empty input is refused, as the next line shows.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()), "z9jqo~>");
  EXPECT_EQ(EncodeAscii85(nullptr, bytes, 0, &out), 2);
}

}  // namespace

}  // namespace eps_encoder_test
