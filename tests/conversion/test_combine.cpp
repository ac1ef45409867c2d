// Combining files into one document: page sources, the output writers, statuses and what is
// left on disk when a combine fails or is cancelled. Outputs are checked with tiffinfo and
// pdfinfo; fixtures are made here.
#include <cairo-pdf.h>
#include <cairo.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/files/LFileSystem.h"
#include "base/threads/LThread.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "conversion/combine/CombineImageList.h"
#include "conversion/combine/CombineJob.h"
#include "conversion/combine/CombinePageSource.h"
#include "conversion/docx/DocxPictureDocument.h"
#include "conversion/job/DrawingDocuments.h"
#include "conversion/job/FileStatus.h"
#include "conversion/job/OutputFormats.h"
#include "conversion/job/PixelLimits.h"
#include "effects/EffectsLoading.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "pdf/pages/LPdfImagePages.h"
#include "platform/LRunLoop.h"
#include "tests/app/PdfFixtures.h"
#include "tests/codecs/ColourProfileFixtures.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/conversion/JobTestSupport.h"
#include "tests/conversion/JpegInPdf.h"
#include "tests/support/TestSupport.h"
#include "vector/svg/SvgCodec.h"

namespace {

// Every report of the run, and a cancellation that strikes when a chosen status text appears.
class CombineProgress : public LDefaultProgressHandler {
 public:
  bool IsCancelled() override { return cancelled.load(); }
  void SetStatusText(const char* text, int line) override {
    std::lock_guard<std::mutex> hold(lock);
    const std::string s = text ? text : "";
    (line == 0 ? line0 : line1).push_back(s);
    if (!cancelOn.empty() && s.find(cancelOn) != std::string::npos) cancelled = true;
  }
  void SetProgress(double fraction) override {
    std::lock_guard<std::mutex> hold(lock);
    values.push_back(fraction);
  }
  void ShowMessage(const char* text) override {
    std::lock_guard<std::mutex> hold(lock);
    messages.push_back(text ? text : "");
  }
  bool SawLine1(const std::string& text) const {
    return std::find(line1.begin(), line1.end(), text) != line1.end();
  }

  std::mutex lock;
  std::atomic<bool> cancelled{false};
  std::string cancelOn;
  std::vector<std::string> line0, line1, messages;
  std::vector<double> values;
};

// A w x h picture in format 0: a colour ramp, transparent left half when asked.
bool WritePng(const std::string& path, int w, int h, bool transparentLeft = false) {
  LImageBuffer image;
  if (!image.Create(w, h, PixelFormatBGRA32)) return false;
  uint8_t* pixels = image.GetWritablePixels();
  for (int y = 0; y < h; ++y) {
    uint8_t* row = pixels + uint64_t(y) * image.GetStride();
    for (int x = 0; x < w; ++x) {
      row[4 * x + 0] = uint8_t(x * 255 / std::max(1, w - 1));
      row[4 * x + 1] = uint8_t(y * 255 / std::max(1, h - 1));
      row[4 * x + 2] = 200;
      row[4 * x + 3] = transparentLeft && x < w / 2 ? 0 : 255;
    }
  }
  return SaveImageFile(&image, path.c_str());
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// "Image Width: W Image Length: H" of every directory, in order.
std::vector<std::string> TiffPageSizes(const std::string& tiffinfo, const std::string& path) {
  const qvtest::ToolResult r = qvtest::RunTool({tiffinfo, path});
  std::vector<std::string> sizes;
  size_t at = 0;
  while ((at = r.output.find("Image Width:", at)) != std::string::npos) {
    const size_t end = r.output.find('\n', at);
    std::string line = r.output.substr(at, end - at);
    // Trailing blanks differ between libtiff versions.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    sizes.push_back(line);
    at = end;
  }
  return sizes;
}

// The "Pages:" figure of pdfinfo's report; -1 without one.
int PdfPageCount(const std::string& report) {
  const size_t at = report.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + 6);
}

// The PDF sink is wired by the codec registration: without it PDF output is not available.
bool PdfOutputAvailable(const std::string& folder) {
  LImageFileWriter writer;
  LImageEncodeSettings settings;
  if (writer.Create(nullptr, (folder + "/probe.pdf").c_str(), kImageCodecPDF, &settings) != 0) return false;
  const bool available = dynamic_cast<LGenericImageSink*>(writer.sink) == nullptr;
  writer.Close();
  return available;
}

// A GIF whose screen and only image are width x height, its pixels no more than a clear code
// and the end: only a reader that trusts the size would go on to decode it.
std::string HugeGif(uint16_t width, uint16_t height) {
  std::string out = "GIF89a";
  const auto put16 = [&out](uint16_t v) { out.append({char(v & 255), char(v >> 8)}); };
  put16(width);
  put16(height);
  out.append({char(0x80), 0, 0});  // a global table of two colours
  out.append({0, 0, 0, char(255), char(255), char(255)});
  out.push_back(',');
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  out.push_back(0);
  out.append({2, 2, char(0x44), 0x01, 0, ';'});  // minimum code size 2: clear, end
  return out;
}

class CombineFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(RegisterSvgCodec());
    RegisterPdfImagePages();
    RegisterConversionDrawingRoutes();
  }

  void SetUp() override {
    options.backgroundColor = 0x00FF00;
    job.options = &options;
    job.notifyTarget = &log;
  }

  std::string Fixture(const std::string& name, int w, int h, bool transparentLeft = false) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(WritePng(path, w, h, transparentLeft));
    return path;
  }

  int Run() {
    return qvtest::RunWithMainLoop([this] { return RunCombineJob(job, progress); });
  }

  qvtest::TempDir dir;
  ConversionOptions options;
  QVCombineJob job;
  qvtest::StatusLog log;
  CombineProgress progress;
};

TEST(CombineLimitPixelCount, ShrinksToThePixelLimitAndTheWebpSide) {
  const QVImageCodec tiff = QVImageCodec::OfFormat(kImageCodecTIFF);
  const QVImageCodec webp = QVImageCodec::OfFormat(kImageCodecWEBP);
  const QVImageCodec webpAsDocx{kImageCodecWEBP, QVOutputKind::kDocx};
  struct Case {
    int w, h;
    QVImageCodec codec;
    int expectW, expectH;
  } cases[] = {
      {30000, 30000, tiff, 23452, 23452},
      {40000, 20000, tiff, 33166, 16583},
      {20000, 20000, tiff, 20000, 20000},  // 400 MP: within the limit
      {20000, 10000, webp, 16383, 8191},
      {10000, 30000, webp, 5461, 16383},
      // The pixel limit first (23452 x 23452), then the side: truncation keeps it below 16383.
      {30000, 30000, webp, 16382, 16382},
      {20000, 10000, webpAsDocx, 20000, 10000},  // judged by its pictures' PNG: no side limit
      {16383, 16383, webp, 16383, 16383},
  };
  for (const Case& c : cases) {
    int w = c.w, h = c.h;
    LimitPixelCount(w, h, c.codec);
    EXPECT_EQ(w, c.expectW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.expectH) << c.w << "x" << c.h;
  }
}

// The documents of pages lead, DOCX follows, then every other format that takes several pictures.
TEST(CombineOutputFormats, DocumentsOfPagesThenDocxThenTheOthers) {
  std::vector<QVOutput> outputs;
  std::vector<int32_t> kinds;
  for (const QVImageCodec& format : CombineOutputFormats()) {
    outputs.push_back(format.output);
    kinds.push_back(format.output.FormatId());
  }
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds[0], kImageCodecPDF);
  EXPECT_EQ(kinds[1], kImageCodecTIFF);
  EXPECT_EQ(outputs[2], QVOutput(QVOutputKind::kDocx));
  for (size_t i = 3; i < kinds.size(); ++i) {
    const LImageCodec codec(kinds[i]);
    EXPECT_TRUE(codec.IsMultiFrame() && codec.CanWrite()) << kinds[i];
    EXPECT_FALSE(codec.Holds(kFormatHoldsPages)) << kinds[i];
    if (i > 3) {
      EXPECT_LT(kinds[i - 1], kinds[i]);
    }
  }
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), kImageCodecGIF), kinds.end());
}

TEST(CombineOutputCodec, FromTheDocumentPath) {
  struct Case {
    const char* path;
    int32_t codec;
    QVOutput output;
    bool keepsAlpha;
  } cases[] = {
      {"/a/out.pdf", kImageCodecPDF, QVOutput::Format(kImageCodecPDF), false},
      {"/a/out.TIF", kImageCodecTIFF, QVOutput::Format(kImageCodecTIFF), true},
      {"/a/out.docx", -1, QVOutputKind::kDocx, true},
      {"/a/out.html5", -1, QVOutputKind::kHtml5, false},
      {"/a/out.xyz", -1, QVOutput(), false},
      {"/a/out.jpg", kImageCodecJPG, QVOutput::Format(kImageCodecJPG), false},
      // HEIF's other name and the camera family are formats before they are kinds.
      {"/a/out.heic", kImageCodecHEIF, QVOutput::Format(kImageCodecHEIF), true},
      {"/a/out.raw", kImageCodecRAW, QVOutput::Format(kImageCodecRAW), false},
  };
  for (const Case& c : cases) {
    const QVImageCodec codec = GetCombineOutputCodec(c.path);
    EXPECT_EQ(codec.codec, c.codec) << c.path;
    EXPECT_TRUE(codec.output == c.output) << c.path;
    EXPECT_EQ(OutputKeepsAlpha(codec), c.keepsAlpha) << c.path;
  }
}

TEST_F(CombineFilesTest, ThreeImagesBecomeAThreePageTiff) {
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  job.files = {Fixture("first.png", 40, 30), Fixture("second.png", 50, 20),
               Fixture("third.png", 16, 16)};
  job.outputPath = dir.file("all.tif");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(job.result, kFileStatusConverted);
  EXPECT_TRUE(job.failedPath.empty());
  EXPECT_EQ(TiffPageSizes(tiffinfo, job.outputPath),
            (std::vector<std::string>{"Image Width: 40 Image Length: 30",
                                      "Image Width: 50 Image Length: 20",
                                      "Image Width: 16 Image Length: 16"}));
  for (const std::string& f : job.files) {
    EXPECT_EQ(log.StatusesOf(f), (std::vector<int32_t>{kFileStatusScheduled, kFileStatusCombining,
                                                       kFileStatusCombined}))
        << f;
  }
  EXPECT_EQ(progress.line0.front(), "Combining image file first.png (1/3)......");
  EXPECT_TRUE(progress.SawLine1("Opening file second.png ..."));
  EXPECT_TRUE(progress.SawLine1("Loading image data of the file third.png ..."));
  EXPECT_TRUE(progress.SawLine1("Saving page 3 ..."));
  EXPECT_TRUE(progress.SawLine1("Closing the output file ..."));
  EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
  EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);
  // Nothing but the sources and the document.
  EXPECT_EQ(FolderEntries(dir.path()).size(), 4u);
}

TEST_F(CombineFilesTest, PagesOfAMultiPageSourceAreNumberedAcrossTheRun) {
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  job.files = {Fixture("p1.png", 20, 10), Fixture("p2.png", 21, 11), Fixture("p3.png", 22, 12)};
  job.outputPath = dir.file("three.tiff");
  ASSERT_EQ(Run(), 0);

  QVCombineJob second;
  second.options = &options;
  second.files = {job.outputPath, Fixture("last.png", 9, 9)};
  second.outputPath = dir.file("four.tif");
  CombineProgress steps;
  ASSERT_EQ(CombineFiles(second, steps), kFileStatusConverted);
  for (const char* line :
       {"File three.tiff : Loading page 0 ...", "File three.tiff : Loading page 2 ...",
        "Saving page 4 ...", "Loading image data of the file last.png ..."}) {
    EXPECT_TRUE(steps.SawLine1(line)) << line;
  }
  EXPECT_FALSE(steps.SawLine1("File three.tiff : Loading page 3 ..."));
  EXPECT_EQ(TiffPageSizes(tiffinfo, second.outputPath).size(), 4u);
  EXPECT_EQ(TiffPageSizes(tiffinfo, second.outputPath).back(), "Image Width: 9 Image Length: 9");
}

TEST_F(CombineFilesTest, OtherMultiFrameOutputsHoldEveryPage) {
  QV_REQUIRE_TOOL(identify, "identify");
  job.files = {Fixture("g1.png", 30, 20), Fixture("g2.png", 30, 20, true),
               Fixture("g3.png", 30, 20)};
  for (const char* name : {"pages.gif", "pages.tiff"}) {
    job.outputPath = dir.file(name);
    ASSERT_EQ(Run(), 0) << name;
    const qvtest::ToolResult r = qvtest::RunTool({identify, job.outputPath});
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 3) << name << "\n" << r.output;
  }
  // A format of one picture takes the first page and refuses the second: the run fails and
  // leaves nothing.
  job.outputPath = dir.file("single.bmp");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(job.result, kFileStatusSaveFailed);
  EXPECT_EQ(job.failedPath, job.files[1]);
  EXPECT_FALSE(FileExists(job.outputPath.c_str()));

  QV_REQUIRE_TOOL(webpmux, "webpmux");
  job.outputPath = dir.file("pages.webp");
  ASSERT_EQ(Run(), 0);
  const qvtest::ToolResult webp = qvtest::RunTool({webpmux, "-info", job.outputPath});
  EXPECT_NE(webp.output.find("Number of frames: 3"), std::string::npos) << webp.output;
}

TEST_F(CombineFilesTest, ThreeImagesBecomeAThreePagePdf) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  ASSERT_TRUE(PdfOutputAvailable(dir.path())) << "no PDF output is wired";
  job.files = {Fixture("a.png", 300, 200), Fixture("b.png", 200, 300), Fixture("c.png", 64, 64)};
  job.outputPath = dir.file("all.pdf");
  options.encodeSettings.pdf.paperSize = 80;  // each page as large as its picture
  ASSERT_EQ(Run(), 0);
  const qvtest::ToolResult info = qvtest::RunTool({pdfinfo, "-f", "1", "-l", "3", job.outputPath});
  ASSERT_EQ(info.exitCode, 0) << info.errorOutput;
  EXPECT_EQ(PdfPageCount(info.output), 3) << info.output;
  // Pictures without a resolution are taken at 72 dpi: a pixel per point.
  for (const char* size : {"Page    1 size:  300 x 200 pts", "Page    2 size:  200 x 300 pts",
                           "Page    3 size:  64 x 64 pts"}) {
    EXPECT_NE(info.output.find(size), std::string::npos) << size << "\n" << info.output;
  }
}

// Pictures of different spaces share a PDF document each with its own profile, their values
// as stored: a reader shows the colours of ImageMagick's conversion of each source.
TEST_F(CombineFilesTest, PdfPagesKeepTheProfileOfTheirPicture) {
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(convert, "convert");
  ASSERT_TRUE(PdfOutputAvailable(dir.path())) << "no PDF output is wired";
  for (const char* icc : {"a98.icc", "rommrgb.icc"}) {
    if (qvtest::ReadFile(qvcolour::IccPath(icc)).empty()) GTEST_SKIP() << "no " << icc;
  }
  job.files = {dir.file("adobe.png"), dir.file("prophoto.jpg"), Fixture("plain.png", 64, 16)};
  ASSERT_TRUE(qvcolour::MakeFixture(convert, qvcolour::IccPath("a98.icc"), job.files[0]));
  ASSERT_TRUE(qvcolour::MakeFixture(convert, qvcolour::IccPath("rommrgb.icc"), job.files[1]));
  job.outputPath = dir.file("all.pdf");
  options.encodeSettings.pdf.paperSize = 80;
  ASSERT_EQ(Run(), 0);
  const auto rows = qvcolour::PdfImageRows(pdfimages, job.outputPath);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][5], "icc");
  EXPECT_EQ(rows[1][5], "icc");
  EXPECT_EQ(rows[2][5], "rgb");
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    EXPECT_LE(qvcolour::LargestDifference(
                  qvcolour::PdfPageCentres(convert, pdftoppm, job.outputPath, page),
                  qvcolour::MagickCentres(convert, job.files[size_t(page - 1)])),
              3);
  }
}

// Photographs combined into a PDF keep their own JPEG data, page by page, unless an effect
// changed their pixels: the document is about as large as the photographs, not several times it.
TEST_F(CombineFilesTest, PdfPagesHoldUnchangedPhotographsAsTheirOwnData) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  ASSERT_TRUE(PdfOutputAvailable(dir.path())) << "no PDF output is wired";
  const std::string png = dir.file("ramp.png");
  ASSERT_TRUE(qvjpegpdf::WriteRampPng(png, 200, 150));
  job.files = {dir.file("a.jpg"), dir.file("b.jpg"), Fixture("c.png", 64, 48)};
  ASSERT_TRUE(qvjpegpdf::MakeJpeg(convert, png, job.files[0], {}));
  ASSERT_TRUE(qvjpegpdf::MakeJpeg(convert, png, job.files[1], {"-colorspace", "Gray"}));
  job.outputPath = dir.file("all.pdf");
  options.encodeSettings.pdf.paperSize = 80;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(qvjpegpdf::PictureEncodings(pdfimages, job.outputPath),
            (std::vector<std::string>{"jpeg", "jpeg", "image"}));
  qvtest::TempDir streams;
  const auto dct = qvjpegpdf::DctStreams(pdfimages, job.outputPath, streams.path());
  ASSERT_EQ(dct.size(), 2u);
  uint64_t photographs = 0;
  for (size_t i = 0; i < 2; ++i) {
    const std::string data = qvtest::ReadFile(job.files[i]);
    photographs += data.size();
    EXPECT_TRUE(dct[i] == qvjpegpdf::UpToEndMarker(data)) << "page " << i + 1;
    EXPECT_GT(qvjpegpdf::PagePsnrAgainst(pdftoppm, job.outputPath, int(i) + 1, job.files[i],
                                         dir.file("page")),
              35)
        << "page " << i + 1;
  }
  // The photographs, the small picture's pixels at most, and the document's own objects.
  EXPECT_LT(qvtest::ReadFile(job.outputPath).size(), photographs + 64 * 48 * 3 + 8192);

  // An effect on a photograph changes its pixels: they go in deflated.
  EffectsOptions flipped;
  flipped.SetDefaults();
  flipped.flip = 1;
  options.SetFileEffects(job.files[0].c_str(), flipped);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(qvjpegpdf::PictureEncodings(pdfimages, job.outputPath),
            (std::vector<std::string>{"image", "jpeg", "image"}));
}

// Phone photographs (orientations 1, 3, 6 and 8, with an Adobe RGB profile or none) combined on
// the default page layout go in as their own data, each turned by its page's matrix (drawn
// upright as the batch's test shows): the document is at most a tenth larger than the
// photographs.
TEST_F(CombineFilesTest, PhonePhotographsCombineIntoAPdfHardlyLargerThanThemselves) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  ASSERT_TRUE(PdfOutputAvailable(dir.path())) << "no PDF output is wired";
  uint64_t photographs = 0;
  static constexpr int kOrientations[] = {1, 3, 6, 8, 6, 1, 8, 6, 3, 6};
  for (int i = 0; i < 10; ++i) {
    const std::string jpeg = dir.file("phone" + std::to_string(i) + ".jpg");
    const int o = kOrientations[i];
    // Stored turned the other way, as a phone held upright stores it.
    const char* rotate = o == 3 ? "180" : o == 6 ? "270" : o == 8 ? "90" : "0";
    std::vector<std::string> args = {convert,   "-seed",   std::to_string(i + 1),
                                     "-size",   "640x480", "plasma:fractal",
                                     "-rotate", rotate,    "-quality",
                                     "90"};
    if (i % 2) args.insert(args.end(), {"-profile", qvcolour::IccPath("a98.icc")});
    args.push_back(jpeg);
    ASSERT_EQ(qvtest::RunTool(args).exitCode, 0);
    ASSERT_EQ(qvtest::RunTool({exiftool, "-q", "-overwrite_original",
                               "-Orientation#=" + std::to_string(o), jpeg})
                  .exitCode,
              0);
    photographs += qvtest::ReadFile(jpeg).size();
    job.files.push_back(jpeg);
  }
  job.outputPath = dir.file("phone.pdf");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(qvjpegpdf::PictureEncodings(pdfimages, job.outputPath),
            std::vector<std::string>(10, "jpeg"));
  const uint64_t document = qvtest::ReadFile(job.outputPath).size();
  const double ratio = double(document) / double(photographs);
  std::printf("combined %llu bytes of photographs into %llu bytes: %.3fx\n",
              (unsigned long long)photographs, (unsigned long long)document, ratio);
  EXPECT_LE(ratio, 1.1);
}

TEST_F(CombineFilesTest, PdfSourcePagesArePrintResolutionRasters) {
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  ASSERT_TRUE(PdfOutputAvailable(dir.path())) << "no PDF pages are wired";
  job.files = {Fixture("w.png", 144, 72), Fixture("x.png", 72, 144), Fixture("y.png", 72, 72)};
  job.outputPath = dir.file("three.pdf");
  options.encodeSettings.pdf.paperSize = 80;
  ASSERT_EQ(Run(), 0);

  QVCombineJob again;
  again.options = &options;
  again.files = {job.outputPath};
  again.outputPath = dir.file("pages.tif");
  CombineProgress steps;
  ASSERT_EQ(CombineFiles(again, steps), kFileStatusConverted);
  for (const char* line :
       {"File three.pdf : Loading page 0 ...", "File three.pdf : Loading page 1 ...",
        "File three.pdf : Loading page 2 ..."}) {
    EXPECT_TRUE(steps.SawLine1(line)) << line;
  }
  // Two inches by one at 300 dpi, and so on.
  EXPECT_EQ(TiffPageSizes(tiffinfo, again.outputPath),
            (std::vector<std::string>{"Image Width: 600 Image Length: 300",
                                      "Image Width: 300 Image Length: 600",
                                      "Image Width: 300 Image Length: 300"}));
}

TEST_F(CombineFilesTest, SvgPagesStayVectorsInPdf) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  ASSERT_TRUE(PdfOutputAvailable(dir.path())) << "no PDF output is wired";
  const std::string svg = dir.file("drawing.svg");
  ASSERT_TRUE(qvtest::WriteFile(svg,
                                "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='48'>"
                                "<circle cx='24' cy='24' r='20' fill='#ff0000'/></svg>"));
  job.files = {svg, Fixture("photo.png", 60, 40)};
  job.outputPath = dir.file("mixed.pdf");
  ASSERT_EQ(Run(), 0);
  const qvtest::ToolResult info = qvtest::RunTool({pdfinfo, job.outputPath});
  EXPECT_EQ(PdfPageCount(info.output), 2) << info.output;
  // The drawing's page holds no picture; the raster page holds one.
  const qvtest::ToolResult first =
      qvtest::RunTool({pdfimages, "-list", "-f", "1", "-l", "1", job.outputPath});
  const qvtest::ToolResult second =
      qvtest::RunTool({pdfimages, "-list", "-f", "2", "-l", "2", job.outputPath});
  const auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_EQ(lines(first.output), 2) << first.output;  // the two heading lines only
  EXPECT_GE(lines(second.output), 3) << second.output;
}

TEST_F(CombineFilesTest, IllustratorPagesStayVectorsInPdf) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  ASSERT_TRUE(PdfOutputAvailable(dir.path())) << "no PDF output is wired";
  // A two-page Illustrator file with PDF content, written by cairo.
  const std::string ai = dir.file("art.ai");
  {
    cairo_surface_t* surface = cairo_pdf_surface_create(ai.c_str(), 100, 80);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < 2; ++page) {
      cairo_set_source_rgb(cr, page, 0, 1 - page);
      cairo_arc(cr, 50, 40, 30, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
  job.files = {ai, Fixture("photo.png", 60, 40)};
  job.outputPath = dir.file("mixed.pdf");
  ASSERT_EQ(Run(), 0);
  const qvtest::ToolResult info = qvtest::RunTool({pdfinfo, job.outputPath});
  EXPECT_EQ(PdfPageCount(info.output), 3) << info.output;
  const auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  for (const char* page : {"1", "2"}) {
    const qvtest::ToolResult list =
        qvtest::RunTool({pdfimages, "-list", "-f", page, "-l", page, job.outputPath});
    EXPECT_EQ(lines(list.output), 2) << list.output;  // no picture on a drawing's page
  }
}

// A file that cannot be read is left out with its reason on its row, as a batch names it, and
// the others are combined; a run where no file can be read writes nothing and keeps the target.
TEST_F(CombineFilesTest, AFailingSourceIsLeftOutAndTheOthersCombined) {
  QV_REQUIRE_TOOL(identify, "identify");
  job.files = {Fixture("good.png", 8, 8), dir.file("broken.png"), Fixture("late.png", 8, 8)};
  const std::string png = qvtest::ReadFile(job.files[0]);
  ASSERT_TRUE(qvtest::WriteFile(job.files[1], png.substr(0, png.size() / 2)));
  job.outputPath = dir.file("out.tif");
  ASSERT_TRUE(qvtest::WriteFile(job.outputPath, "an earlier document"));

  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(job.result, kFileStatusConverted);
  EXPECT_TRUE(job.failedPath.empty());
  ASSERT_EQ(job.leftOut.size(), 1u);
  EXPECT_EQ(job.leftOut[0].path, job.files[1]);
  EXPECT_EQ(job.leftOut[0].page, 0u);
  EXPECT_EQ(job.leftOut[0].status, kFileStatusLoadFailed);
  const qvtest::ToolResult pages = qvtest::RunTool({identify, job.outputPath});
  EXPECT_EQ(std::count(pages.output.begin(), pages.output.end(), '\n'), 2) << pages.output;
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::vector<std::string>{"broken.png", "good.png", "late.png", "out.tif"}));
  for (const size_t i : {size_t(0), size_t(2)}) {
    EXPECT_EQ(
        log.StatusesOf(job.files[i]),
        (std::vector<int32_t>{kFileStatusScheduled, kFileStatusCombining, kFileStatusCombined}));
  }
  EXPECT_EQ(
      log.StatusesOf(job.files[1]),
      (std::vector<int32_t>{kFileStatusScheduled, kFileStatusCombining, kFileStatusLoadFailed}));
  EXPECT_EQ(DescribeCombineLeftOut(job),
            "The document was written without 1 of 3 files: broken.png (Corrupted or invalid "
            "file, load failed).");

  // Nothing to place: no document, the earlier one kept, the file's own reason on its row.
  job.files = {job.files[1]};
  ASSERT_TRUE(qvtest::WriteFile(job.outputPath, "an earlier document"));
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(job.result, kFileStatusLoadFailed);
  EXPECT_EQ(job.failedPath, job.files[0]);
  EXPECT_EQ(qvtest::ReadFile(job.outputPath), "an earlier document");
  EXPECT_EQ(log.LastStatusOf(job.files[0]), kFileStatusLoadFailed);
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::vector<std::string>{"broken.png", "good.png", "late.png", "out.tif"}));
}

// A PDF the reader refuses (version 2.0) among five pictures: the list keeps its row, the run
// leaves it out with the reason a batch gives and combines the five.
TEST_F(CombineFilesTest, ARefusedPdfAmongPicturesIsLeftOutWithItsReason) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  ASSERT_TRUE(PdfOutputAvailable(dir.path())) << "no PDF output is wired";
  std::string newer = qvtest::FarFunctionShadingPdf();
  newer.replace(0, 8, "%PDF-2.0");
  const std::string refused = dir.file("newer.pdf");
  ASSERT_TRUE(qvtest::WriteFile(refused, newer));
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(Fixture("p" + std::to_string(i) + ".png", 16, 12));
  files.insert(files.begin() + 2, refused);
  std::vector<QVCombineImageRow> rows;
  LDefaultProgressHandler listing;
  ASSERT_EQ(AddImageFilesToList(listing, files, options, rows), 0);
  ASSERT_EQ(rows.size(), 6u);
  for (const QVCombineImageRow& row : rows) job.files.push_back(row.path);
  job.outputPath = dir.file("six.pdf");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(job.result, kFileStatusConverted);
  ASSERT_EQ(job.leftOut.size(), 1u);
  EXPECT_EQ(job.leftOut[0].status, kFileStatusVersionUnsupported);
  EXPECT_EQ(PdfPageCount(qvtest::RunTool({pdfinfo, job.outputPath}).output), 5);
  EXPECT_EQ(DescribeCombineLeftOut(job),
            "The document was written without 1 of 6 files: newer.pdf (This version of the PDF "
            "file is not supported).");
}

// Hostile files among good ones, on a fresh home's resize method (point sampling, 25 %): each is
// read under a batch's bounds and named as a batch names it, and the others are combined. The
// PNG bomb (16384 x 16384 pixels, a gigabyte decoded) is read by rows at the size the resize
// keeps; a page whose forms fan out past a page's work and a header of 50,000 x 50,000 pixels
// are left out with their own reasons.
TEST_F(CombineFilesTest, HostileFilesKeepABatchsBoundsAndTheOthersAreCombined) {
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  const std::string bomb = dir.file("bomb.png"), forms = dir.file("forms.pdf"),
                    huge = dir.file("huge.png");
  ASSERT_TRUE(qvtest::WriteHugePng(bomb, 16384, 16384, true));
  ASSERT_TRUE(qvtest::WriteFile(forms, qvtest::FormChainPdf(14)));
  ASSERT_TRUE(qvtest::WriteHugePng(huge, 50000, 50000));
  job.files = {bomb, forms, huge, Fixture("good.png", 64, 48)};
  job.outputPath = dir.file("hostile.tif");
  options.defaultEffects.SetDefaults();
  QVEffectsResizeProperties& resize = options.defaultEffects.resize;
  resize.enabled = true;
  resize.scaleApplyEffects = true;
  resize.resize.scaleOptions = ResizeModePercentage;
  resize.resize.percent = 25;
  ASSERT_EQ(resize.resize.downscale, 0);

  ASSERT_TRUE(qvtest::ResetPeakResident());
  const uint64_t before = qvtest::PeakResidentBytes();
  EXPECT_EQ(Run(), 2);
  const uint64_t growth = qvtest::PeakResidentBytes() - before;
  EXPECT_LT(growth, uint64_t(600) << 20) << growth;
  EXPECT_EQ(job.result, kFileStatusConverted);
  EXPECT_EQ(log.LastStatusOf(bomb), kFileStatusCombined);
  EXPECT_EQ(log.LastStatusOf(forms), kFileStatusPageNotDrawn);
  EXPECT_EQ(log.LastStatusOf(huge), kFileStatusImageTooLarge);
  EXPECT_EQ(log.LastStatusOf(job.files[3]), kFileStatusCombined);
  ASSERT_EQ(job.leftOut.size(), 2u);
  EXPECT_EQ(job.leftOut[0].path, forms);
  EXPECT_EQ(job.leftOut[1].path, huge);
  EXPECT_EQ(TiffPageSizes(tiffinfo, job.outputPath),
            (std::vector<std::string>{"Image Width: 4096 Image Length: 4096",
                                      "Image Width: 16 Image Length: 12"}));
}

// Three pages of 200 x 150 points, grey fills, the second drawing forms that fan out past the
// work a page is given.
std::string PdfWithAnUndrawablePage() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 7 0 R "
      "/Resources << /XObject << /N 8 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 6 0 R >>",
      "<< /Length 22 >>\nstream\n0.5 g 0 0 200 150 re f\nendstream",
      "<< /Length 5 >>\nstream\n/N Do\nendstream"};
  constexpr int kLevels = 14;
  for (int i = 0; i < kLevels; ++i) {
    const std::string data =
        i == kLevels - 1 ? "0.5 g 0 0 200 150 re f" : "/N Do /N Do /N Do /N Do";
    objects.push_back(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /XObject << /N " +
        std::to_string(9 + i) + " 0 R >> >> /Length " + std::to_string(data.size()) +
        " >>\nstream\n" + data + "\nendstream");
  }
  return qvtest::ClassicPdf(objects);
}

// A page no route can draw is left out of its file, named by its number; the file's other pages
// and the other files are placed, and the file's row says what became of the page.
TEST_F(CombineFilesTest, APageThatCannotBeDrawnIsNamedAndTheOtherPagesPlaced) {
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  const std::string pdf = dir.file("three.pdf");
  ASSERT_TRUE(qvtest::WriteFile(pdf, PdfWithAnUndrawablePage()));
  job.files = {pdf, Fixture("after.png", 20, 10)};
  job.outputPath = dir.file("placed.tif");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(job.result, kFileStatusConverted);
  ASSERT_EQ(job.leftOut.size(), 1u);
  EXPECT_EQ(job.leftOut[0].path, pdf);
  EXPECT_EQ(job.leftOut[0].page, 2u);
  EXPECT_EQ(job.leftOut[0].status, kFileStatusPageNotDrawn);
  EXPECT_EQ(log.LastStatusOf(pdf), kFileStatusPageNotDrawn);
  EXPECT_EQ(log.LastStatusOf(job.files[1]), kFileStatusCombined);
  EXPECT_EQ(TiffPageSizes(tiffinfo, job.outputPath),
            (std::vector<std::string>{"Image Width: 833 Image Length: 625",
                                      "Image Width: 833 Image Length: 625",
                                      "Image Width: 20 Image Length: 10"}));
  EXPECT_EQ(DescribeCombineLeftOut(job),
            "The document was written without 1 of 2 files: three.pdf, page 2 (A page takes more "
            "time or memory to draw than a page is given).");
}

// Called on the main thread, as the window's progress task calls it, the run goes on a thread of
// its own while the caller's handler waits (and its window answers); a cancel while it waits
// stops the run and leaves no document.
TEST_F(CombineFilesTest, TheRunLeavesTheCallingMainThreadFree) {
  ASSERT_TRUE(IsMainThread());
  struct Waiter : CombineProgress {
    int WaitForSignal(const LSignalObject& signal, uint32_t ms) override {
      ++waits;
      if (cancelWait) return 1;
      return CombineProgress::WaitForSignal(signal, ms);
    }
    int waits = 0;
    bool cancelWait = false;
  } waiter;
  const auto flush = [] {
    std::atomic<bool> flushed{false};
    LRunLoop::Post([&] { flushed = true; });
    LRunLoop::RunUntil([](void* c) { return static_cast<std::atomic<bool>*>(c)->load(); }, &flushed,
                       10000);
  };
  job.files = {Fixture("m1.png", 8, 8), Fixture("m2.png", 8, 8)};
  job.outputPath = dir.file("main.tif");
  EXPECT_EQ(RunCombineJob(job, waiter), 0);
  flush();
  EXPECT_GE(waiter.waits, 1);
  EXPECT_TRUE(FileExists(job.outputPath.c_str()));
  for (const std::string& f : job.files) EXPECT_EQ(log.LastStatusOf(f), kFileStatusCombined);

  // Long enough that the stop comes while it runs.
  waiter.cancelWait = true;
  for (int i = 0; i < 60; ++i) job.files.push_back(job.files[i % 2]);
  job.outputPath = dir.file("stopped.tif");
  EXPECT_EQ(RunCombineJob(job, waiter), 1);
  flush();
  EXPECT_EQ(job.result, kFileStatusCanceled);
  EXPECT_FALSE(FileExists(job.outputPath.c_str()));
  for (const std::string& f : job.files) EXPECT_EQ(log.LastStatusOf(f), kFileStatusCanceled);
}

TEST_F(CombineFilesTest, CancellingLeavesNoDocumentAndMarksEveryFile) {
  job.files = {Fixture("one.png", 8, 8), Fixture("two.png", 8, 8)};
  job.outputPath = dir.file("never.tif");
  progress.cancelOn = "Saving page 1";
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(job.result, kFileStatusCanceled);
  for (const std::string& f : job.files) EXPECT_EQ(log.LastStatusOf(f), kFileStatusCanceled);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"one.png", "two.png"}));
}

TEST_F(CombineFilesTest, EveryExitSetsTheResult) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string output;
    int32_t expect;
  } cases[] = {
      {"empty list", {}, dir.file("x.tif"), kFileStatusLoadFailed},
      {"unknown extension", {Fixture("u.png", 4, 4)}, dir.file("x.xyz"), kFileStatusSaveFailed},
      {"not a writable format",
       {Fixture("v.png", 4, 4)},
       dir.file("x.html5"),
       kFileStatusSaveFailed},
      {"missing folder",
       {Fixture("w.png", 4, 4)},
       dir.file("nowhere/x.tif"),
       kFileStatusSaveFailed},
      // As a batch says it.
      {"missing source", {dir.file("gone.png")}, dir.file("y.tif"), kFileStatusSourceGone},
  };
  for (Case& c : cases) {
    QVCombineJob run;
    run.options = &options;
    run.files = c.files;
    run.outputPath = c.output;
    run.result = -1;
    CombineProgress quiet;
    EXPECT_EQ(CombineFiles(run, quiet), c.expect) << c.name;
    EXPECT_EQ(run.result, c.expect) << c.name;
    EXPECT_FALSE(FileExists(c.output.c_str())) << c.name;
  }
}

TEST_F(CombineFilesTest, APageAboveThePixelLimitIsRefusedBeforeDecoding) {
  const std::string huge = dir.file("huge.gif");
  ASSERT_TRUE(qvtest::WriteFile(huge, HugeGif(30000, 20000)));
  job.files = {Fixture("small.png", 8, 8), huge};
  job.outputPath = dir.file("limit.tif");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(job.result, kFileStatusConverted);
  ASSERT_EQ(job.leftOut.size(), 1u);
  EXPECT_EQ(job.leftOut[0].path, huge);
  EXPECT_EQ(job.leftOut[0].status, kFileStatusImageTooLarge);
  EXPECT_EQ(log.LastStatusOf(huge), kFileStatusImageTooLarge);
  EXPECT_EQ(log.LastStatusOf(job.files[0]), kFileStatusCombined);
  EXPECT_TRUE(FileExists(job.outputPath.c_str()));
}

TEST_F(CombineFilesTest, OutputWithoutAlphaGetsTheBackgroundColour) {
  job.files = {Fixture("half.png", 40, 20, true)};
  job.outputPath = dir.file("flat.jpg");
  ASSERT_EQ(Run(), 0);
  LImageBuffer decoded;
  LImageFrameRequest request;
  request.Set(job.outputPath.c_str(), 3000, 1, &decoded, nullptr);
  ASSERT_EQ(LoadImageFrame(nullptr, &request), 0);
  LImageBuffer flat;
  ASSERT_TRUE(decoded.FlattenAlphaInto(flat, 0xFFFFFFFF));
  const uint8_t* p = flat.GetPixels() + 10 * flat.GetStride() + 4 * 5;  // left, was transparent
  EXPECT_LT(p[0], 40);
  EXPECT_GT(p[1], 215);
  EXPECT_LT(p[2], 40);
  const uint8_t* q = flat.GetPixels() + 10 * flat.GetStride() + 4 * 35;  // right, opaque
  EXPECT_GT(q[2], 160);                                                  // the fixture's red 200
}

TEST_F(CombineFilesTest, TheEffectsReachDrawingsThroughTheWiredRoutes) {
  const std::string svg = dir.file("routes.svg");
  ASSERT_TRUE(qvtest::WriteFile(svg,
                                "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='48'>"
                                "<rect width='96' height='48' fill='#00ff00'/></svg>"));
  LImageBuffer image;
  CombineProgress quiet;
  ASSERT_EQ(LoadImageForEffects(quiet, svg.c_str(), image, options), 0);
  EXPECT_EQ(image.GetWidth(), 96);
  EXPECT_EQ(image.GetHeight(), 48);
}

TEST_F(CombineFilesTest, SvgPagesAreRasterisedAtPrintResolutionForRasterOutputs) {
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  const std::string svg = dir.file("shape.svg");
  ASSERT_TRUE(qvtest::WriteFile(svg,
                                "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='48'>"
                                "<rect x='0' y='0' width='96' height='48' fill='#0000ff'/></svg>"));
  job.files = {svg, Fixture("after.png", 5, 5)};
  job.outputPath = dir.file("mixed.tif");
  ASSERT_EQ(Run(), 0);
  // One inch by half an inch at 300 dpi.
  EXPECT_EQ(TiffPageSizes(tiffinfo, job.outputPath),
            (std::vector<std::string>{"Image Width: 300 Image Length: 150",
                                      "Image Width: 5 Image Length: 5"}));
}

// Of row 100 and column 100 of a page of black lines on white, the pixels that are neither: a
// line drawn at the page's pixels has none, one resampled has them at both its edges.
int PixelsBetweenBlackAndWhite(const pdfrender::Rgb& page) {
  int between = 0;
  for (int x = 0; x < page.width; ++x) {
    for (int y = 0; y < page.height; ++y) {
      if (x != 100 && y != 100) continue;
      const uint8_t* p = &page.pixels[(size_t(y) * size_t(page.width) + size_t(x)) * 3];
      const bool white = p[0] > 250 && p[1] > 250 && p[2] > 250;
      const bool black = p[0] < 5 && p[1] < 5 && p[2] < 5;
      if (!white && !black) ++between;
    }
  }
  return between;
}

// An SVG combined at a pixel size is drawn at that size, not drawn at print resolution and
// resampled: its one-unit lines, five pixels wide at the size asked, keep hard edges (no pixel
// between black and white across them) and the page matches what librsvg draws at that size.
TEST_F(CombineFilesTest, SvgPagesAreDrawnAtTheSizeTheResizeAsks) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string svg = dir.file("lines.svg");
  ASSERT_TRUE(
      qvtest::WriteFile(svg,
                        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                        "<rect width='100' height='100' fill='#ffffff'/>"
                        "<rect x='50' y='0' width='1' height='100' fill='#000000'/>"
                        "<rect x='0' y='30' width='100' height='1' fill='#000000'/></svg>"));
  QVEffectsResizeProperties& resize = options.defaultEffects.resize;
  resize.enabled = true;
  resize.scaleApplyEffects = true;
  resize.resize.scaleOptions = ResizeModeOriginalAspectRatio;
  resize.resize.width = 500;
  resize.resize.height = 500;
  job.files = {svg};
  job.outputPath = dir.file("lines.tif");
  ASSERT_EQ(Run(), 0);
  const pdfrender::Rgb page =
      pdfrender::ReadPpm(qvtest::RunTool({convert, job.outputPath + "[0]", "ppm:-"}).output);
  ASSERT_EQ(page.width, 500);
  ASSERT_EQ(page.height, 500);
  EXPECT_EQ(PixelsBetweenBlackAndWhite(page), 0);
  const std::string reference = dir.file("reference.png");
  ASSERT_EQ(qvtest::RunTool({rsvg, "-w", "500", "-h", "500", "-o", reference, svg}).exitCode, 0);
  const pdfrender::Rgb drawn = pdfrender::ReadPpm(
      qvtest::RunTool({convert, reference, "-background", "white", "-flatten", "ppm:-"}).output);
  EXPECT_GE(pdfrender::Psnr(page, drawn), 40.0);
}

// A PDF's pages combined at a pixel size are drawn at that size, each its own (the second page
// half as tall as the first), not drawn at print resolution and resampled: their three-point
// lines, 25 pixels wide at the size asked, keep hard edges and each page matches what pdftoppm
// draws at that size.
TEST_F(CombineFilesTest, PdfPagesAreDrawnAtTheSizeTheResizeAsks) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(convert, "convert");
  const auto page = [](int height, int object) {
    const std::string lines = "1 g 0 0 72 " + std::to_string(height) + " re f 0 g 36 0 3 " +
                              std::to_string(height) + " re f 0 " + std::to_string(height - 21) +
                              " 72 3 re f";
    return std::vector<std::string>{
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 " + std::to_string(height) +
            "] /Contents " + std::to_string(object) + " 0 R >>",
        "<< /Length " + std::to_string(lines.size()) + " >>\nstream\n" + lines + "\nendstream"};
  };
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"};
  for (const std::string& object : page(72, 4)) objects.push_back(object);
  for (const std::string& object : page(36, 6)) objects.push_back(object);
  const std::string pdf = dir.file("lines.pdf");
  ASSERT_TRUE(qvtest::WriteFile(pdf, qvtest::ClassicPdf(objects)));
  QVEffectsResizeProperties& resize = options.defaultEffects.resize;
  resize.enabled = true;
  resize.scaleApplyEffects = true;
  resize.resize.scaleOptions = ResizeModeLongSide;
  resize.resize.longSide = 600;
  job.files = {pdf};
  job.outputPath = dir.file("lines.tif");
  ASSERT_EQ(Run(), 0);
  const struct {
    int number, height;
  } pages[] = {{1, 600}, {2, 300}};
  for (const auto& [number, height] : pages) {
    SCOPED_TRACE(number);
    const pdfrender::Rgb combined = pdfrender::ReadPpm(
        qvtest::RunTool({convert, job.outputPath + "[" + std::to_string(number - 1) + "]", "ppm:-"})
            .output);
    ASSERT_EQ(combined.width, 600);
    ASSERT_EQ(combined.height, height);
    EXPECT_EQ(PixelsBetweenBlackAndWhite(combined), 0);
    const std::string prefix = dir.file("reference" + std::to_string(number));
    ASSERT_EQ(qvtest::RunTool({pdftoppm, "-scale-to-x", "600", "-scale-to-y",
                               std::to_string(height), "-f", std::to_string(number), "-l",
                               std::to_string(number), "-singlefile", pdf, prefix})
                  .exitCode,
              0);
    EXPECT_GE(pdfrender::Psnr(combined, pdfrender::ReadPpm(qvtest::ReadFile(prefix + ".ppm"))),
              40.0);
  }
}

// Records what the DOCX seam receives.
struct FakeDocx : QVCombineDocument {
  static std::vector<std::pair<double, double>>& Pages() {
    static std::vector<std::pair<double, double>> pages;
    return pages;
  }
  static std::string& WrittenTo() {
    static std::string path;
    return path;
  }
  static std::vector<std::string>& Pngs() {
    static std::vector<std::string> pngs;
    return pngs;
  }
  bool AddPngImage(const uint8_t* data, uint64_t size, double w, double h) override {
    if (size < 8 || memcmp(data, "\x89PNG", 4) != 0) return false;
    Pages().emplace_back(w, h);
    Pngs().emplace_back(reinterpret_cast<const char*>(data), size_t(size));
    return true;
  }
  bool Write(LProgressHandler*, const char* path) override {
    WrittenTo() = path;
    return true;
  }
};

TEST_F(CombineFilesTest, DocxPagesGoThroughTheDocumentSeam) {
  job.files = {Fixture("d1.png", 144, 72)};
  job.outputPath = dir.file("doc.docx");
  SetCombineDocxFactory(nullptr);
  EXPECT_EQ(CombineFiles(job, progress), kFileStatusSaveFailed);

  FakeDocx::Pages().clear();
  SetCombineDocxFactory([]() -> QVCombineDocument* { return new FakeDocx; });
  EXPECT_EQ(CombineFiles(job, progress), kFileStatusConverted);
  SetCombineDocxFactory(NewDocxPictureDocument);
  ASSERT_EQ(FakeDocx::Pages().size(), 1u);
  // No resolution in the picture: 72 dpi.
  EXPECT_DOUBLE_EQ(FakeDocx::Pages()[0].first, 2.0);
  EXPECT_DOUBLE_EQ(FakeDocx::Pages()[0].second, 1.0);
  EXPECT_EQ(FakeDocx::WrittenTo(), job.outputPath);
}

// Pages of a TIFF document keep each its own profile (a TIFF holds one per page), as PDF pages
// do; pages of a word processor document are read as sRGB: the Adobe RGB and ProPhoto pictures
// are converted on their way in. Either way the colours are those ImageMagick's conversion of
// the sources gives.
TEST_F(CombineFilesTest, TiffPagesKeepTheirProfilesAndDocxPagesAreSrgb) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  for (const char* icc : {"a98.icc", "rommrgb.icc"}) {
    if (qvtest::ReadFile(qvcolour::IccPath(icc)).empty()) GTEST_SKIP() << "no " << icc;
  }
  job.files = {dir.file("adobe.png"), dir.file("prophoto.jpg")};
  ASSERT_TRUE(qvcolour::MakeFixture(convert, qvcolour::IccPath("a98.icc"), job.files[0]));
  ASSERT_TRUE(qvcolour::MakeFixture(convert, qvcolour::IccPath("rommrgb.icc"), job.files[1]));
  std::vector<std::vector<int>> expected;
  for (const std::string& source : job.files) {
    expected.push_back(qvcolour::MagickCentres(convert, source));
    // Taken as sRGB, the stored values would be far off.
    ASSERT_GT(qvcolour::LargestDifference(qvcolour::MagickCentres(convert, source, false),
                                          expected.back()),
              5);
  }
  job.outputPath = dir.file("pages.tif");
  ASSERT_EQ(Run(), 0);
  const std::string identify = qvtest::FindTool("identify");
  ASSERT_FALSE(identify.empty());
  // Each page's profile by its description (the tool pads them with spaces).
  std::string described =
      qvtest::RunTool({identify, "-format", "%[icc:description];", job.outputPath}).output;
  described.erase(std::remove(described.begin(), described.end(), ' '), described.end());
  EXPECT_EQ(described, "ArtifexSoftwareA98ICCProfile;ArtifexSoftwareROMMRGBICC;");
  for (size_t page = 0; page < expected.size(); ++page) {
    SCOPED_TRACE(page);
    const std::string png = dir.file("tiff-page" + std::to_string(page) + ".png");
    ASSERT_EQ(
        qvtest::RunTool({convert, job.outputPath + "[" + std::to_string(page) + "]", png}).exitCode,
        0);
    EXPECT_LE(qvcolour::LargestDifference(qvcolour::MagickCentres(convert, png), expected[page]),
              2);
  }

  FakeDocx::Pngs().clear();
  SetCombineDocxFactory([]() -> QVCombineDocument* { return new FakeDocx; });
  job.outputPath = dir.file("pages.docx");
  EXPECT_EQ(CombineFiles(job, progress), kFileStatusConverted);
  SetCombineDocxFactory(NewDocxPictureDocument);
  ASSERT_EQ(FakeDocx::Pngs().size(), expected.size());
  for (size_t page = 0; page < expected.size(); ++page) {
    SCOPED_TRACE(page);
    const std::string png = dir.file("docx-page" + std::to_string(page) + ".png");
    ASSERT_TRUE(qvtest::WriteFile(png, FakeDocx::Pngs()[page]));
    EXPECT_EQ(qvcolour::ProfileDescriptionOf(exiftool, png), "");
    EXPECT_LE(qvcolour::LargestDifference(qvcolour::MagickCentres(convert, png), expected[page]),
              2);
  }
}

}  // namespace
