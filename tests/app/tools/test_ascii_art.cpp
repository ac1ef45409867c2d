// ASCII art: line and column counts, the brightness ends of the tables built from the fonts
// present, inversion, transparency, and pictures that give no art.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/tools/ascii/QVASCIIImageGenerator.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

// Left half black, right half white, opaque (or fully transparent).
LImageBuffer HalfAndHalf(int w, int h, bool transparent = false) {
  LImageBuffer image;
  image.Create(w, h, PixelFormatBGRA32);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < w; ++x) {
      const uint8_t v = x < w / 2 ? 0 : 255;
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
      row[4 * x + 3] = transparent ? 0 : 255;
    }
  }
  return image;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the text ends with CR LF";
  return lines;
}

TEST(AsciiArt, LinesAndColumnsFollowTheWidth) {
  LDefaultProgressHandler quiet;
  for (bool high : {false, true}) {
    QVASCIIImageGenerator generator;
    QVASCIIImageOptions options;
    options.highDetail = high;
    generator.SetOptions(options);
    std::string text;
    ASSERT_EQ(generator.Generate(quiet, HalfAndHalf(100, 100), text), 0);
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 83u);
    for (const std::string& line : lines) EXPECT_EQ(line.size(), 150u);
    EXPECT_EQ(generator.Convert(quiet, HalfAndHalf(1000, 600), text), 0);
    EXPECT_EQ(Lines(text).size(), 50u);
  }
}

TEST(AsciiArt, TablesRunFromTheMostInkToNone) {
  LDefaultProgressHandler quiet;
  QVASCIIImageGenerator medium;
  ASSERT_EQ(medium.BuildTables(quiet), 0);
  const auto& brightness = medium.GetBrightness();
  ASSERT_EQ(brightness.size(), 95u);
  EXPECT_EQ(brightness[0], 510u);  // the space leaves no ink
  EXPECT_EQ(*std::min_element(brightness.begin(), brightness.end()), 0u);
  EXPECT_EQ(medium.GetMediumTable()[510], ' ');
  const char darkest = char(medium.GetMediumTable()[0]);
  EXPECT_NE(std::string("@#MWB%&$8QNHRgm").find(darkest), std::string::npos) << darkest;
  EXPECT_NE(medium.GetMediumTable()[255], ' ');

  QVASCIIImageGenerator high;
  QVASCIIImageOptions options;
  options.highDetail = true;
  high.SetOptions(options);
  ASSERT_EQ(high.BuildTables(quiet), 0);
  EXPECT_EQ(high.GetHighTable()[4095], ' ');
  EXPECT_NE(high.GetHighTable()[0], ' ');
  // Ink on the left only matches a character heavier on its left than on its right.
  const char left = char(high.GetHighTable()[0 * 512 + 7 * 64 + 0 * 8 + 7]);
  const char right = char(high.GetHighTable()[7 * 512 + 0 * 64 + 7 * 8 + 0]);
  EXPECT_NE(left, right);
}

TEST(AsciiArt, InversionSwapsTheEndsAndTransparencyIsWhite) {
  LDefaultProgressHandler quiet;
  QVASCIIImageGenerator generator;
  QVASCIIImageOptions options;
  options.characters = " .,:;ox%#@";
  options.width = 20;
  generator.SetOptions(options);
  std::string text;
  ASSERT_EQ(generator.Generate(quiet, HalfAndHalf(200, 100), text), 0);
  auto lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  // The column at the edge takes a blend of both halves.
  EXPECT_EQ(lines[0].substr(0, 9) + lines[0].substr(11), "@@@@@@@@@" + std::string(9, ' '));

  options.invert = true;
  generator.SetOptions(options);
  ASSERT_EQ(generator.Generate(quiet, HalfAndHalf(200, 100), text), 0);
  lines = Lines(text);
  EXPECT_EQ(lines[0].substr(0, 9) + lines[0].substr(11), std::string(9, ' ') + "@@@@@@@@@");

  options.invert = false;
  generator.SetOptions(options);
  ASSERT_EQ(generator.Generate(quiet, HalfAndHalf(200, 100, true), text), 0);
  EXPECT_EQ(Lines(text)[0], std::string(20, ' '));
}

TEST(AsciiArt, PicturesThatGiveNoArtAreRefused) {
  LDefaultProgressHandler quiet;
  QVASCIIImageGenerator generator;
  std::string text = "kept";
  EXPECT_EQ(generator.Generate(quiet, LImageBuffer(), text), 2);
  EXPECT_EQ(text, "kept");
  // 50,000 pixels wide and 10 high: no line of output.
  EXPECT_EQ(generator.Generate(quiet, HalfAndHalf(50000, 10), text), 2);
  EXPECT_EQ(text, "");
  // A set whose characters all leave the same ink cannot be told apart.
  QVASCIIImageOptions options;
  options.characters = "   ";
  generator.SetOptions(options);
  text = "kept";
  EXPECT_EQ(generator.Generate(quiet, HalfAndHalf(100, 100), text), 1);
  EXPECT_EQ(text, "kept");
  // Widths beyond what a text may hold.
  options = QVASCIIImageOptions();
  options.width = 1u << 30;
  generator.SetOptions(options);
  EXPECT_EQ(generator.Generate(quiet, HalfAndHalf(100, 100), text), 2);
}

}  // namespace
