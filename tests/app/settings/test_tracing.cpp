// Tracing pictures into SVG: a scanned-looking line drawing in the outline mode and a logo in the
// colour mode are checked by xmllint and rendered by rsvg-convert for a comparison with the
// source; awkward file names, cancelling and oversized pictures.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "base/settings/LSettings.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "tests/base/SettingsTestSupport.h"
#include "vector/writers/QVTracing.h"

namespace {

// A BGRA picture painted by a function of (x, y) giving 0xRRGGBB.
void Paint(LImageBuffer* image, int w, int h, const std::function<uint32_t(int, int)>& colour) {
  ASSERT_TRUE(image->Create(w, h, PixelFormatBGRA32));
  uint8_t* base = image->GetWritablePixels();
  for (int y = 0; y < h; ++y) {
    uint8_t* row = base + uint64_t(y) * image->GetStride();
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      row[4 * x] = c & 0xFF, row[4 * x + 1] = (c >> 8) & 0xFF, row[4 * x + 2] = (c >> 16) & 0xFF;
      row[4 * x + 3] = 0xFF;
    }
  }
}

// Rings, a thick diagonal and a frame in black on paper, with the dust of a scanner.
void LineDrawing(LImageBuffer* image) {
  std::mt19937 random(7);
  std::vector<uint8_t> dust(480 * 360);
  for (auto& d : dust) d = (random() % 997) == 0;
  Paint(image, 480, 360, [&](int x, int y) -> uint32_t {
    const double r1 = std::hypot(x - 160, y - 180), r2 = std::hypot(x - 330, y - 150);
    const bool ink = std::fabs(r1 - 90) < 4 || std::fabs(r2 - 60) < 3 ||
                     std::fabs((x - 40) * 0.6 - (y - 40)) < 5 * 1.17 ||
                     ((x > 20 && x < 460) && (y > 20 && y < 340) &&
                      (x < 26 || x > 454 || y < 26 || y > 334));
    return ink || dust[size_t(y) * 480 + size_t(x)] ? 0x000000 : 0xF8F8F4;
  });
}

// A red disc, a blue square with a hole and a yellow bar on white.
void Logo(LImageBuffer* image) {
  Paint(image, 400, 300, [](int x, int y) -> uint32_t {
    if (std::hypot(x - 120, y - 150) < 80) return 0xD02020;
    if (x > 220 && x < 360 && y > 60 && y < 200 && std::hypot(x - 290, y - 130) > 30) return 0x2040C0;
    if (x > 60 && x < 340 && y > 240 && y < 270) return 0xF0C020;
    return 0xFFFFFF;
  });
}

class Tracing : public qvtest::SettingsTest {
 protected:
  // Renders the SVG at the picture's size on white and answers the share of pixels whose
  // channels all lie within 48 levels of the source.
  double Similarity(const std::string& rsvg, const std::string& svg, const LImageBuffer& source) {
    const std::string png = dir.file("render.png");
    qvtest::ToolResult r = qvtest::RunTool({rsvg, "-b", "white", "-w",
                                            std::to_string(source.GetWidth()), "-h",
                                            std::to_string(source.GetHeight()), "-o", png, svg});
    if (r.exitCode != 0) return 0;
    LImageBuffer rendered, bgra;
    LDefaultProgressHandler nobody;
    if (LoadImageFileThroughCodecs(&nobody, &rendered, png.c_str(), 5000) == 0) return 0;
    if (!bgra.Create(rendered.GetWidth(), rendered.GetHeight(), PixelFormatBGRA32) ||
        !bgra.ConvertFrom(rendered) || bgra.GetWidth() != source.GetWidth()) {
      return 0;
    }
    uint64_t close = 0;
    for (int y = 0; y < source.GetHeight(); ++y) {
      const uint8_t* a = source.GetPixels() + uint64_t(y) * source.GetStride();
      const uint8_t* b = bgra.GetPixels() + uint64_t(y) * bgra.GetStride();
      for (int x = 0; x < source.GetWidth(); ++x) {
        bool same = true;
        for (int c = 0; c < 3; ++c) same = same && std::abs(a[4 * x + c] - b[4 * x + c]) <= 48;
        close += same;
      }
    }
    return double(close) / (double(source.GetWidth()) * source.GetHeight());
  }
  void ExpectValidSvg(const std::string& xmllint, const std::string& svg) {
    qvtest::ToolResult lint = qvtest::RunTool({xmllint, "--noout", svg});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
  }
  // The names in the folder, the ones the test made included.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.path().c_str())) {
      while (dirent* e = readdir(d)) {
        // The fresh home's runtime folder is the fixture's, not an output.
        if (e->d_name[0] != '.' && dir.file(e->d_name) != dir.runtime()) names.push_back(e->d_name);
      }
      closedir(d);
    }
    return names;
  }
};

TEST_F(Tracing, LineDrawingAndLogoRenderCloseToTheirSources) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(xmllint, "xmllint");
  LImageBuffer drawing, logo;
  LineDrawing(&drawing);
  Logo(&logo);
  const std::string outline = dir.file("drawing.svg"), colour = dir.file("logo.svg");
  LDefaultProgressHandler nobody;
  ASSERT_EQ(TraceImageWithPotrace(&nobody, drawing, outline.c_str()), 0);
  QVTraceOptions options;
  options.colour = true;
  options.detail = 30;  // a few colours are enough for a logo
  ASSERT_EQ(TraceImageToSvg(&nobody, logo, colour.c_str(), options), 0);
  ExpectValidSvg(xmllint, outline);
  ExpectValidSvg(xmllint, colour);
  const double drawingSimilarity = Similarity(rsvg, outline, drawing);
  const double logoSimilarity = Similarity(rsvg, colour, logo);
  std::printf("similarity: line drawing %.4f, logo %.4f\n", drawingSimilarity, logoSimilarity);
  EXPECT_GT(drawingSimilarity, 0.98);
  EXPECT_GT(logoSimilarity, 0.98);
  // The scanner's dust is dropped as speckles: the outline holds few more paths than the shapes.
  FILE* f = std::fopen(outline.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text(1 << 20, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  size_t moves = 0;
  for (char c : text) moves += c == 'M';
  EXPECT_LT(moves, 20u);
}

TEST_F(Tracing, ShellCharactersInTheNameRunNothing) {
  LImageBuffer logo;
  Logo(&logo);
  const std::string name = dir.file("a \"b\" $(touch ran1) `touch ran2` $HOME.svg");
  LDefaultProgressHandler nobody;
  ASSERT_EQ(TraceImageWithPotrace(&nobody, logo, name.c_str()), 0);
  EXPECT_EQ(access(name.c_str(), R_OK), 0);
  EXPECT_NE(access(dir.file("ran1").c_str(), F_OK), 0);
  EXPECT_NE(access("ran2", F_OK), 0);
  EXPECT_NE(access(dir.file("ran2").c_str(), F_OK), 0);
}

// Cancels at the nth check.
class CancelAt : public LDefaultProgressHandler {
 public:
  explicit CancelAt(int n) : n_(n) {}
  bool IsCancelled() override { return ++checks_ >= n_; }
  int checks_ = 0;

 private:
  int n_;
};

TEST_F(Tracing, CancellingLeavesNoOutputAndOversizedPicturesAreRefused) {
  LImageBuffer logo;
  Logo(&logo);
  QVTraceOptions options;
  options.colour = true;
  // Every check in turn: each run either finishes or leaves nothing behind.
  for (int n = 1; n < 40; ++n) {
    CancelAt cancel(n);
    const std::string svg = dir.file("cancelled.svg");
    const int result = TraceImageToSvg(&cancel, logo, svg.c_str(), options);
    SCOPED_TRACE(n);
    if (result == 0) {
      unlink(svg.c_str());
      break;
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(Names().empty());
  }
  EXPECT_TRUE(Names().empty());
  // A 30,000 x 30,000 picture is refused before any pixel memory is asked for.
  EXPECT_FALSE(IsTraceSizeAccepted(30000, 30000));
  EXPECT_TRUE(IsTraceSizeAccepted(2480, 3508));
  LImageBuffer huge(LImageFormat(PixelFormatBGRA32, 30000, 30000), false);
  LDefaultProgressHandler nobody;
  EXPECT_EQ(TraceImageWithPotrace(&nobody, huge, dir.file("huge.svg").c_str()), 2);
  EXPECT_TRUE(Names().empty());
}

// A photograph-like picture: smooth shading no handful of colours can follow.
TEST_F(Tracing, VectorArtFollowsShadingCloserThanFullVectorization) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(xmllint, "xmllint");
  LImageBuffer photo;
  Paint(&photo, 320, 240, [](int x, int y) -> uint32_t {
    const double shade = 0.5 + 0.5 * std::sin(x / 40.0) * std::cos(y / 30.0);
    const uint32_t r = uint32_t(40 + 200 * shade), g = uint32_t(60 + 150 * x / 320), b = uint32_t(90 + 120 * y / 240);
    return r << 16 | g << 8 | b;
  });
  struct Case {
    const char* name;
    int quality;  // "VectorizeImageQuality"; -1 for full vectorization
  } cases[] = {{"full.svg", -1}, {"art40.svg", 40}, {"art100.svg", 100}};
  LDefaultProgressHandler nobody;
  std::vector<double> similarity;
  std::vector<uint64_t> sizes;
  for (const Case& c : cases) {
    const std::string svg = dir.file(c.name);
    if (c.quality < 0) {
      ASSERT_EQ(TraceImageInColour(&nobody, photo, svg.c_str()), 0);
    } else {
      SetSettingString("Options", "VectorizeImageQuality", std::to_string(c.quality).c_str());
      ASSERT_EQ(TraceImageAsVectorArt(&nobody, photo, svg.c_str()), 0);
    }
    ExpectValidSvg(xmllint, svg);
    similarity.push_back(Similarity(rsvg, svg, photo));
    struct stat st {};
    ASSERT_EQ(stat(svg.c_str(), &st), 0);
    sizes.push_back(uint64_t(st.st_size));
  }
  std::printf("similarity: full %.4f, vector art 40 %.4f, vector art 100 %.4f\n", similarity[0],
              similarity[1], similarity[2]);
  for (size_t i = 1; i < similarity.size(); ++i) {
    EXPECT_GT(similarity[i], similarity[0]) << cases[i].name;
    EXPECT_GT(similarity[i], 0.97) << cases[i].name;
  }
  EXPECT_GT(sizes[2], sizes[0]);  // "Largest file size"
  EXPECT_EQ(VectorArtColourCount(0), 16);
  EXPECT_EQ(VectorArtColourCount(100), 64);
}

TEST(TracingOptions, DetailAndSmoothnessMapOntoTheTracer) {
  EXPECT_EQ(TraceColourCount(0), 2);
  EXPECT_EQ(TraceColourCount(100), 16);
  EXPECT_EQ(TraceSpeckleArea(100), 2);
  EXPECT_EQ(TraceSpeckleArea(0), 27);
  EXPECT_DOUBLE_EQ(TraceCornerThreshold(0), 0);
  EXPECT_NEAR(TraceCornerThreshold(100), 1.3334, 1e-9);
}

}  // namespace
