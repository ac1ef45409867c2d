// A PNG written from a picture with nothing to do on it takes the decoder's rows as they come:
// the conversion never holds the whole picture, and writes the file the whole picture's encoder
// writes. Pictures that need the whole picture first (transparency to look for, interlaced
// rows) keep that route, with the same pixels.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "TestSupport.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "conversion/job/QVConversionJob.h"
#include "effects/EffectsPipeline.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/codecs/ColourProfileFixtures.h"

namespace {

// A page's worth of detail that deflates as photographs do: gradients under a little noise.
LImageBuffer DetailedPicture(int width, int height, bool transparent = false) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGRA32));
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; ++x, p += 4) {
      noise = noise * 1103515245u + 12345u;
      const int jitter = int(noise >> 28) - 8;
      p[0] = uint8_t(std::clamp(255 * x / width + jitter, 0, 255));
      p[1] = uint8_t(std::clamp(255 * y / height - jitter, 0, 255));
      p[2] = uint8_t(((x / 16 + y / 16) & 1) ? 200 : 40);
      p[3] = transparent && x < width / 4 ? uint8_t(x % 256) : 255;
    }
  }
  image.SetResolutionX(11811);  // 300 dpi
  image.SetResolutionY(11811);
  return image;
}

// A batch of the files into outDir as PNG, with no effect.
ConversionOptions PngOptions(const std::string& outDir) {
  ConversionOptions options;
  options.defaultEffects.SetDefaults();
  options.outputFolder = outDir;
  options.overwrite = 1;
  options.largerOutputRule = 0;
  options.outputFormat = QVImageCodec::OfFormat(kImageCodecPNG);
  return options;
}

bool RunBatch(const std::vector<std::string>& files, ConversionOptions& options,
              uint64_t* converted) {
  QVConversionJob job(&files, &options, nullptr, 2);
  LDefaultProgressHandler progress;
  const bool ran = RunBatchConversion(progress, job) == 0;
  *converted = job.convertedCount;
  return ran;
}

// The file the whole picture's encoder writes of path's picture with the batch's settings.
std::string WholePictureFile(const std::string& path, const ConversionOptions& options,
                             const std::string& written) {
  LImageBuffer image;
  if (LoadImageFile(&image, path.c_str(), 3000) <= 0) return "";
  if (!SaveImageFileWithSettings(&image, written.c_str(), &options.encodeSettings, 3000)) return "";
  return qvtest::ReadFile(written);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(d);
  }
  return names;
}

class PngRowsOutput : public qvtest::SettingsTest {
 protected:
  void TearDown() override { LParallelBands::SetThreadLimit(0); }
};

// A Letter page at 300 dpi, from a PNG, a JPEG, a PPM and a TIFF of it: the conversion's own
// allocations stay far under its picture, which the whole picture's route held (with the
// encoder's bands beside it), and the file is the one that route wrote.
TEST_F(PngRowsOutput, ALargePictureIsWrittenWithoutHoldingItsPicture) {
  LParallelBands::SetThreadLimit(2);
  const int width = 2550, height = 3300;
  const uint64_t pictureBytes = uint64_t(width) * height * 4;
  const LImageBuffer picture = DetailedPicture(width, height);
  for (const char* extension : {".png", ".jpg", ".ppm", ".tif"}) {
    const bool lossless = std::string(extension) != ".jpg";
    SCOPED_TRACE(extension);
    const std::string outDir = dir.file(std::string("out") + extension);
    const std::string source = dir.file(std::string("page") + extension);
    ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
    ASSERT_TRUE(SaveImageFile(&picture, source.c_str()));
    ConversionOptions options = PngOptions(outDir);
    // A TIFF's tags go on as Exif, which the picture's own encoder does not write.
    options.preserveMetadata = std::string(extension) != ".tif";
    uint64_t converted = 0, peak = 0;
    {
      qvtest::AllocationPeak counted;
      ASSERT_TRUE(RunBatch({source}, options, &converted));
      peak = counted.PeakBytes();
      ASSERT_TRUE(counted.IsComplete());
    }
    EXPECT_EQ(1u, converted);
    RecordProperty(std::string("peak_bytes") + extension, std::to_string(peak));
    EXPECT_LT(peak, pictureBytes / 2)
        << peak / 1024 << " KiB for a picture of " << pictureBytes / 1024 << " KiB";
    const std::string output = outDir + "/page.png";
    EXPECT_EQ(WholePictureFile(source, options, dir.file("whole.png")), qvtest::ReadFile(output));
    LImageBuffer read;
    ASSERT_GT(LoadImageFile(&read, output.c_str(), 3000), 0);
    ASSERT_EQ(width, read.GetWidth());
    ASSERT_EQ(height, read.GetHeight());
    // A PPM holds no resolution.
    EXPECT_EQ(std::string(extension) == ".ppm" ? 0u : 11811u, read.GetResolutionX());
    for (int y = 0; y < height && lossless; ++y) {
      ASSERT_EQ(0,
                std::memcmp(picture.GetPixels() + uint64_t(y) * picture.GetStride(),
                            read.GetPixels() + uint64_t(y) * read.GetStride(), size_t(width) * 4))
          << "row " << y;
    }
  }
}

// A Letter page at 300 dpi with effects that move, scale or adjust its pixels: a smooth shrink
// by less than half, a mirror image and colour adjustments are made on the decoder's rows as they
// come (neither the page nor a changed copy of it is held), and a half turn is made in place
// (the page is held once, never beside its turned copy). Each file is the one the whole
// picture's route writes: the page decoded whole, its effects applied, the result encoded.
TEST_F(PngRowsOutput, OneEffectKeepsAtMostOnePicture) {
  LParallelBands::SetThreadLimit(2);
  const int width = 2550, height = 3300;
  const uint64_t pictureBytes = uint64_t(width) * height * 4;
  const LImageBuffer picture = DetailedPicture(width, height);
  const std::string source = dir.file("page.png");
  ASSERT_TRUE(SaveImageFile(&picture, source.c_str()));
  struct Case {
    const char* name;
    int percent;   // a smooth shrink to this, 0 for none
    int rotation;  // eighths of a turn
    int flip;
    uint64_t limit;  // of the conversion's own allocations
    void (*adjust)(EffectsOptions&) = nullptr;
  };
  const Case cases[] = {
      {"shrink to 99 %", 99, 0, 0, pictureBytes / 2},
      {"shrink to 70 %", 70, 0, 0, pictureBytes / 2},
      {"half turn", 0, 4, 0, pictureBytes * 3 / 2},
      {"flip both ways", 0, 0, 3, pictureBytes * 3 / 2},
      {"mirror image, brighter", 0, 0, 1, pictureBytes / 2,
       [](EffectsOptions& e) {
         e.brightness = {{true, 0.3}};
       }},
      {"contrast, saturation and curves", 0, 0, 0, pictureBytes / 2,
       [](EffectsOptions& e) {
         e.contrast = {{true, -0.4}};
         e.saturation.enabled = true;
         e.saturation.value = 0.35;
         e.colorCurves.enabled = true;
         e.colorCurves.red.InsertPoint(90, 150);
         e.colorCurves.red.ComputeTable();
       }},
      {"shrink to 90 %, mirrored, exposed and warmed", 90, 0, 1, pictureBytes / 2,
       [](EffectsOptions& e) {
         e.exposure = {{true, 0.15}};
         e.temperature = {{true, 0.6}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outDir = dir.file(std::string("out ") + c.name);
    ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
    ConversionOptions options = PngOptions(outDir);
    EffectsOptions& effects = options.defaultEffects;
    if (c.percent) {
      effects.resize.enabled = true;
      effects.resize.scaleApplyEffects = true;
      effects.resize.resize.scaleOptions = ResizeModePercentage;
      effects.resize.resize.percent = c.percent;
      effects.resize.resize.downscale = 1;
    }
    effects.rotation = c.rotation;
    effects.flip = c.flip;
    if (c.adjust) c.adjust(effects);
    uint64_t converted = 0, peak = 0;
    {
      qvtest::AllocationPeak counted;
      ASSERT_TRUE(RunBatch({source}, options, &converted));
      peak = counted.PeakBytes();
      ASSERT_TRUE(counted.IsComplete());
    }
    EXPECT_EQ(1u, converted);
    EXPECT_LT(peak, c.limit) << peak / 1024 << " KiB for a picture of " << pictureBytes / 1024
                             << " KiB";
    LImageBuffer whole;
    ASSERT_GT(LoadImageFile(&whole, source.c_str(), 3000), 0);
    LDefaultProgressHandler progress;
    ASSERT_EQ(
        kConversionStatusConverted,
        ApplyEffectsToImage(progress, whole, effects, options.outputFormat, LImageBuffer(), 1.0f));
    const std::string expected = dir.file("whole.png");
    ASSERT_TRUE(SaveImageFileWithSettings(&whole, expected.c_str(), &options.encodeSettings, 3000));
    EXPECT_TRUE(qvtest::ReadFile(expected) == qvtest::ReadFile(outDir + "/page.png"));
  }
}

// Every kind of PNG, and JPEGs, come out with their pixels (ImageMagick's count of differing
// pixels is 0) and as the whole picture's encoder writes them, chunks before the image data
// included.
TEST_F(PngRowsOutput, EveryKindOfSourceKeepsItsPixelsAndItsFile) {
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string outDir = dir.file("out"), inDir = dir.file("in");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  ASSERT_EQ(0, mkdir(inDir.c_str(), 0755));
  const std::string opaque = dir.file("opaque.png"), transparent = dir.file("transparent.png");
  const LImageBuffer base = DetailedPicture(700, 500), clear = DetailedPicture(700, 500, true);
  ASSERT_TRUE(SaveImageFile(&base, opaque.c_str()));
  ASSERT_TRUE(SaveImageFile(&clear, transparent.c_str()));
  struct Kind {
    const char* name;
    const std::string* from;
    std::vector<std::string> arguments;
    const char* format;
    // A profile made from gAMA carries the time it was made: its file differs from run to run.
    bool sameFile = true;
    // ImageMagick's own 8-bit reference of 16-bit grey is a level low where the sample rounds up
    // (13844 gives it 53; 13844 / 257 is 53.87): one level (0.4 %) is let through there.
    const char* fuzz = "0";
  };
  // ImageMagick describes grey by a gamma of its own, which the conversion's colour management
  // would follow: these greys are plain.
  const std::string plain = "png:exclude-chunk=gAMA,cHRM";
  const std::vector<Kind> kinds = {
      {"rgb8", &opaque, {}, "PNG24"},
      {"rgb16", &opaque, {"-depth", "16"}, "PNG48"},
      {"grey8", &opaque, {"-colorspace", "Gray", "-depth", "8", "-define", plain}, "PNG"},
      {"grey16",
       &opaque,
       {"-colorspace", "Gray", "-depth", "16", "-define", plain},
       "PNG",
       true,
       "0.5%"},
      {"grey4", &opaque, {"-colorspace", "Gray", "-depth", "4", "-define", plain}, "PNG"},
      {"palette", &opaque, {"-colors", "60"}, "PNG8"},
      {"palette-transparent",
       &transparent,
       {"-channel", "A", "-threshold", "50%", "+channel", "-colors", "60"},
       "PNG8"},
      {"rgba8", &transparent, {}, "PNG32"},
      {"rgba16", &transparent, {"-depth", "16"}, "PNG64"},
      {"grey-alpha",
       &transparent,
       {"-colorspace", "Gray", "-type", "GrayscaleAlpha", "-define", plain},
       "PNG"},
      {"interlaced", &opaque, {"-interlace", "PNG"}, "PNG24"},
      {"interlaced-palette", &opaque, {"-interlace", "PNG", "-colors", "60"}, "PNG8"},
      {"profile", &opaque, {"-profile", qvcolour::IccPath("a98.icc")}, "PNG24"},
      {"gamma", &opaque, {"-set", "gamma", "0.5"}, "PNG24", false},
      {"jpeg", &opaque, {"-quality", "90"}, "JPG"},
      {"jpeg-grey", &opaque, {"-colorspace", "Gray", "-quality", "90"}, "JPG"},
  };
  std::vector<std::string> files;
  for (const Kind& kind : kinds) {
    files.push_back(inDir + "/" + kind.name + (kind.format[0] == 'J' ? ".jpg" : ".png"));
    std::vector<std::string> argv = {convert, *kind.from};
    argv.insert(argv.end(), kind.arguments.begin(), kind.arguments.end());
    argv.push_back(std::string(kind.format) + ":" + files.back());
    ASSERT_EQ(0, qvtest::RunTool(argv).exitCode) << kind.name;
  }
  ConversionOptions options = PngOptions(outDir);
  uint64_t converted = 0;
  ASSERT_TRUE(RunBatch(files, options, &converted));
  EXPECT_EQ(kinds.size(), converted);
  for (size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i].name);
    const std::string output = outDir + "/" + kinds[i].name + ".png";
    // Samples of 16 bits come out as 8, rounded.
    const std::string reference = dir.file("reference.png");
    ASSERT_EQ(0, qvtest::RunTool({convert, files[i], "-depth", "8", reference}).exitCode);
    EXPECT_EQ("0", qvtest::RunTool({convert, reference, output, "-fuzz", kinds[i].fuzz, "-metric",
                                    "AE", "-compare", "-format", "%[distortion]", "info:"})
                       .output);
    if (kinds[i].sameFile) {
      EXPECT_EQ(WholePictureFile(files[i], options, dir.file("whole.png")),
                qvtest::ReadFile(output));
    }
  }
}

// A TIFF of two pages goes to a PNG for each page with that page's pixels: the first page's rows
// are not taken for the whole file.
TEST_F(PngRowsOutput, EveryPageOfATiffIsWritten) {
  const std::string outDir = dir.file("out"), source = dir.file("two.tif");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  const LImageBuffer first = DetailedPicture(300, 200), second = DetailedPicture(200, 300);
  {
    LImageEncodeSettings settings;
    LImageFileWriter writer;
    ASSERT_EQ(0, writer.Create(nullptr, source.c_str(), kImageCodecTIFF, &settings));
    ASSERT_EQ(0, writer.AddFrame(nullptr, &first));
    ASSERT_EQ(0, writer.AddFrame(nullptr, &second));
    ASSERT_TRUE(writer.Commit());
  }
  ConversionOptions options = PngOptions(outDir);
  uint64_t converted = 0;
  ASSERT_TRUE(RunBatch({source}, options, &converted));
  EXPECT_EQ(1u, converted);
  int n = 0;
  for (const LImageBuffer* page : {&first, &second}) {
    SCOPED_TRACE(++n);
    LImageBuffer read;
    ASSERT_GT(
        LoadImageFile(&read, (outDir + "/two-page" + std::to_string(n) + ".png").c_str(), 3000), 0);
    ASSERT_EQ(page->GetWidth(), read.GetWidth());
    ASSERT_EQ(page->GetHeight(), read.GetHeight());
    for (int y = 0; y < read.GetHeight(); ++y) {
      ASSERT_EQ(0, std::memcmp(page->GetPixels() + uint64_t(y) * page->GetStride(),
                               read.GetPixels() + uint64_t(y) * read.GetStride(),
                               size_t(read.GetWidth()) * 4))
          << "row " << y;
    }
  }
}

// A source that ends part way fails while its rows are being written, also with effects made on
// them: the output it would replace stays as it was, and no piece of the new one is left beside
// it.
TEST_F(PngRowsOutput, ATruncatedSourceLeavesNoDamagedOutput) {
  const std::string outDir = dir.file("out"), source = dir.file("page.png");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  const LImageBuffer picture = DetailedPicture(1200, 1600);
  ASSERT_TRUE(SaveImageFile(&picture, source.c_str()));
  const std::string whole = qvtest::ReadFile(source);
  ASSERT_GT(whole.size(), 1000000u);
  ConversionOptions options = PngOptions(outDir);
  const std::string target = outDir + "/page.png";
  ASSERT_TRUE(qvtest::WriteFile(target, "the earlier output"));
  for (const bool adjusted : {false, true}) {
    options.defaultEffects.flip = adjusted ? 1 : 0;
    options.defaultEffects.contrast = {{adjusted, 0.3}};
    for (const double kept : {0.1, 0.6, 0.97}) {
      SCOPED_TRACE(testing::Message() << kept << (adjusted ? " adjusted" : ""));
      ASSERT_TRUE(qvtest::WriteFile(source, whole.substr(0, size_t(double(whole.size()) * kept))));
      uint64_t converted = 0;
      ASSERT_TRUE(RunBatch({source}, options, &converted));
      EXPECT_EQ(0u, converted);
      EXPECT_EQ("the earlier output", qvtest::ReadFile(target));
      EXPECT_EQ(std::vector<std::string>{"page.png"}, FolderNames(outDir));
    }
  }
  options.defaultEffects.SetDefaults();
  // A small one is the fuzz seed of the rows route (the byte before the last asks for it).
  const std::string seed = dir.file("seed.png");
  const LImageBuffer small = DetailedPicture(60, 40);
  ASSERT_TRUE(SaveImageFile(&small, seed.c_str()));
  qvtest::SaveFuzzSeed("system_image", "rows-into-png.png",
                       qvtest::ReadFile(seed) + std::string{'\x10', '\x00'});
  // And of the batch's row effects: to PNG, on a plain background, mirrored and brighter.
  qvtest::SaveFuzzSeed("batch_convert", "png_rows_mirrored_brighter",
                       std::string{'\x27'} + qvtest::ReadFile(seed));
  // The whole file replaces it.
  ASSERT_TRUE(qvtest::WriteFile(source, whole));
  uint64_t converted = 0;
  ASSERT_TRUE(RunBatch({source}, options, &converted));
  EXPECT_EQ(1u, converted);
  EXPECT_EQ(WholePictureFile(source, options, dir.file("whole.png")), qvtest::ReadFile(target));
}

}  // namespace
