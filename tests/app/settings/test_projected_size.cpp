// The projected file size is the size of the file the conversion writes: a photograph measured
// with three settings per format is compared with the file the conversion's writer makes, and the
// WebP estimate thread reports failures at once and keeps its own copy of the settings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/settings/QVProjectedSize.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "pdf/pages/LPdfImagePages.h"
#include "tests/base/SettingsTestSupport.h"

namespace {

constexpr const char* kPhoto = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";

class ProjectedSize : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    RegisterPdfImagePages();
  }
  // The photograph at 800 pixels wide: large enough for real compression, small enough for the
  // sanitizer build.
  bool LoadPhoto(LImageBuffer* out) {
    LDefaultProgressHandler nobody;
    LImageBuffer full;
    if (LoadImageFileThroughCodecs(&nobody, &full, kPhoto, 5000) == 0) return false;
    full.ResizeInto(*out, 800, 800 * full.height / full.width, false, 1);
    return out->IsValid();
  }
};

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

TEST_F(ProjectedSize, MatchesTheWrittenFileWithinTwoPercent) {
  LImageBuffer photo;
  if (access(kPhoto, R_OK) != 0) GTEST_SKIP() << kPhoto << " missing (mate-backgrounds)";
  ASSERT_TRUE(LoadPhoto(&photo));
  struct Case {
    int32_t format;
    const char* name;
    void (*set)(LImageEncodeSettings&, int);
    int values[3];
  } cases[] = {
      {kImageCodecJPEG, "jpeg", [](LImageEncodeSettings& s, int v) { s.jpeg.quality = v; }, {30, 71, 100}},
      {kImageCodecPNG, "png", [](LImageEncodeSettings& s, int v) { s.png.paletteSize = v; s.png.lossless = v != 1; }, {0, 256, 1}},
      {kImageCodecWEBP, "webp", [](LImageEncodeSettings& s, int v) {
         s.webp.compressionMode = v == 0 ? 1 : 0;
         s.webp.quality = v ? v : 90;
       }, {0, 40, 90}},
      {kImageCodecAVIF, "avif", [](LImageEncodeSettings& s, int v) { s.avif.quality = v; }, {40, 70, 95}},
      {kImageCodecHEIF, "heic", [](LImageEncodeSettings& s, int v) { s.heif.quality = v; }, {40, 70, 95}},
      {kImageCodecJPEG2000, "jp2", [](LImageEncodeSettings& s, int v) {
         s.jpeg2000.mode = v ? 1 : 0;
         s.jpeg2000.quality = v ? v : 90;
       }, {0, 50, 90}},
      {kImageCodecPDF, "pdf", [](LImageEncodeSettings& s, int v) { s.pdf.quality = v; }, {30, 70, 100}},
  };
  for (const Case& c : cases) {
    if (c.format == kImageCodecHEIF &&
        !HasImageCodecRoute(kImageCodecHEIF, LImageCodecSide::MemoryEncode) &&
        !HasImageCodecRoute(kImageCodecHEIF, LImageCodecSide::FileEncode)) {
      continue;  // no HEIF encoder on this machine
    }
    uint64_t lower = 0;  // the projection at the case's previous value
    for (int v : c.values) {
      SCOPED_TRACE(testing::Message() << c.name << " " << v);
      LImageEncodeSettings settings;
      c.set(settings, v);
      uint64_t projected = 0;
      LDefaultProgressHandler nobody;
      ASSERT_EQ(MeasureEncodedSize(&nobody, c.format, photo, settings, &projected), 0);
      // The PDF's pictures are stored at its quality: the projection follows it.
      if (c.format == kImageCodecPDF) {
        EXPECT_GT(projected, lower);
      }
      lower = projected;
      const std::string path = dir.file(std::string("out_") + std::to_string(v) + "." + c.name);
      // Written as the conversion writes its outputs.
      LImageFileWriter writer;
      ASSERT_EQ(writer.Create(&nobody, path.c_str(), c.format, &settings), 0);
      ASSERT_EQ(writer.AddFrame(&nobody, &photo), 0);
      ASSERT_TRUE(writer.Commit());
      const uint64_t written = FileSize(path);
      ASSERT_GT(written, 0u);
      EXPECT_LE(std::fabs(double(projected) - double(written)), 0.02 * double(written))
          << "projected " << projected << " written " << written;
    }
  }
}

// The PNG window projects from a picture at preview resolution. A picture no larger than that is
// measured exactly; a larger output is extrapolated from two reduced measures, whose error on
// real written files is bounded, not nil: a factor of two here and in the benchmark's 12-MP
// pictures (photograph, gradient, flat graphic, truecolour and 256 colours).
TEST_F(ProjectedSize, PngProjectionFromPreviewResolution) {
  if (access(kPhoto, R_OK) != 0) GTEST_SKIP() << kPhoto << " missing (mate-backgrounds)";
  LDefaultProgressHandler nobody;
  LImageBuffer full;
  ASSERT_NE(LoadImageFileThroughCodecs(&nobody, &full, kPhoto, 5000), 0);
  auto make = [&](int kind, int w, int h) {
    LImageBuffer image;
    if (kind == 0) {
      full.ResizeInto(image, w, h, false, 1);
      return image;
    }
    image.Create(w, h, PixelFormatBGRA32);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
      for (int x = 0; x < w; ++x) {
        uint8_t* p = row + 4 * x;
        if (kind == 1) {
          p[0] = uint8_t(x * 255 / (w - 1)), p[1] = uint8_t(y * 255 / (h - 1)), p[2] = uint8_t((x + y) * 127 / (w + h));
        } else {
          const int cx = x % (w / 5) - w / 10, cy = y % (h / 5) - h / 10;
          const bool disc = cx * cx + cy * cy < (h / 15) * (h / 15), bar = (y / (h / 20)) % 4 == 0;
          p[0] = disc ? 40 : 230, p[1] = bar ? 30 : 200, p[2] = disc != bar ? 220 : 90;
        }
        p[3] = 255;
      }
    }
    return image;
  };
  auto written = [&](const LImageBuffer& image, const LImageEncodeSettings& settings) {
    const std::string path = dir.file("projection.png");
    LImageFileWriter writer;
    EXPECT_EQ(writer.Create(&nobody, path.c_str(), kImageCodecPNG, &settings), 0);
    EXPECT_EQ(writer.AddFrame(&nobody, &image), 0);
    EXPECT_TRUE(writer.Commit());
    return double(FileSize(path));
  };
  for (int kind : {0, 1, 2}) {
    for (int palette : {0, 256}) {
      SCOPED_TRACE(testing::Message() << "picture " << kind << " palette " << palette);
      LImageEncodeSettings settings;
      settings.png.paletteSize = palette;
      settings.png.lossless = true;
      // At preview resolution: the measure itself (its bands cost a few hundred bytes).
      const LImageBuffer small = make(kind, 640, 400);
      uint64_t projected = 0;
      ASSERT_EQ(ProjectEncodedSize(&nobody, kImageCodecPNG, small, 640, 400, settings, &projected), 0);
      const double smallFile = written(small, settings);
      EXPECT_LE(std::fabs(double(projected) - smallFile), std::max(0.02 * smallFile, 512.0)) << projected;
      // Six times the preview's pixels, from the picture itself and from its preview: within a
      // factor of two of the written file.
      const LImageBuffer large = make(kind, 1600, 1200);
      const double largeFile = written(large, settings);
      for (const LImageBuffer* source : {&large, &small}) {
        ASSERT_EQ(ProjectEncodedSize(&nobody, kImageCodecPNG, *source, 1600, 1200, settings, &projected), 0);
        EXPECT_GT(double(projected), largeFile / 2) << source->GetWidth() << " wide: " << projected
                                                    << " written " << largeFile;
        EXPECT_LT(double(projected), largeFile * 2) << source->GetWidth() << " wide: " << projected
                                                    << " written " << largeFile;
      }
    }
  }
}

TEST_F(ProjectedSize, SizeTextsAndRefusals) {
  EXPECT_EQ(ProjectedSizeText(1572864), "Projected File Size: 1 MB");
  EXPECT_EQ(ProjectedSizeText(1023), "Projected File Size: 1023 Bytes");
  LImageBuffer empty;
  uint64_t bytes = 0;
  LDefaultProgressHandler nobody;
  EXPECT_EQ(MeasureEncodedSize(&nobody, kImageCodecJPEG, empty, LImageEncodeSettings(), &bytes), 2);
}

// The thread reports its own copy's result; the caller's record may change under it.
TEST_F(ProjectedSize, WebPThreadUsesItsCopyAndReportsFailureAtOnce) {
  LImageBuffer photo;
  if (access(kPhoto, R_OK) != 0) GTEST_SKIP() << kPhoto << " missing (mate-backgrounds)";
  ASSERT_TRUE(LoadPhoto(&photo));
  LImageEncodeSettings record;
  record.webp.quality = 20;
  uint64_t expected = 0;
  LDefaultProgressHandler nobody;
  ASSERT_EQ(MeasureEncodedSize(&nobody, kImageCodecWEBP, photo, record, &expected), 0);
  {
    QVProjectedSizeThread thread(&photo, record, kImageCodecWEBP);
    thread.Start(20);
    record.webp.quality = 95;  // the window restoring its record meanwhile
    thread.StopAndWait();
    // Either it finished with the copy's size, or the stop cancelled it; never a running status.
    const int status = thread.GetStatus();
    EXPECT_TRUE(status == 0 || status == 1) << status;
    if (status == 0) {
      EXPECT_EQ(thread.GetSize(), expected);
    }
  }
  {
    QVProjectedSizeThread thread(&photo, record, kImageCodecWEBP);
    thread.Start(20);
    while (thread.GetStatus() == QVProjectedSizeThread::kRunning) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(thread.GetStatus(), 0);
  }
  // A failing encode (an image that is no image) is reported as failed, not as still running.
  LImageBuffer empty;
  QVProjectedSizeThread failing(&empty, record, kImageCodecWEBP);
  const auto start = std::chrono::steady_clock::now();
  failing.Start(20);
  while (failing.GetStatus() == QVProjectedSizeThread::kRunning &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(failing.GetStatus(), 2);
}

}  // namespace
