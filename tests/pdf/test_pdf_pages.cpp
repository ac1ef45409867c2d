#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <thread>

#include "../image/ImageTestUtil.h"
#include "PdfFixtures.h"
#include "PdfRenderCompare.h"
#include "TestSupport.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "image/model/LImageBuffer.h"
#include "pdf/document/LPDFPasswordPrompt.h"
#include "pdf/pages/LPdfImagePages.h"
#include "tests/app/PdfFixtures.h"
#include "tests/codecs/ColourProfileFixtures.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"
#include "vector/writers/LPDFOutputContext.h"

namespace {

class PdfPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!RegisterBuiltinCodecs()) std::abort();
    ASSERT_TRUE(RegisterPdfImagePages());
  }
  void TearDown() override { SetPdfPasswordPrompter(nullptr); }
};

// Two Letter pages drawn with cairo: rectangles on whole points, so that every renderer agrees
// to the pixel at 72 dpi.
void MakeTwoPagePdf(const std::string& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
  cairo_rectangle(cr, 100, 100, 200, 150);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.2, 0.8);
  cairo_rectangle(cr, 0, 0, 50, 50);
  cairo_fill(cr);
  cairo_show_page(cr);
  cairo_set_source_rgb(cr, 0.1, 0.7, 0.2);
  cairo_rectangle(cr, 300, 400, 100, 120);
  cairo_fill(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// One page of 200 x 100 points, red on the left and blue on the right, turned by a /Rotate
// that it inherits from its page tree; creator and producer in the document information.
std::string RotatedPdf(int rotate) {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate " + std::to_string(rotate) + " >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
  b.Stream(4, "", "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 100 0 100 100 re f");
  b.Object(5, "<< /Creator (Maker) /Producer (Press) >>");
  b.ClassicXref("/Root 1 0 R /Info 5 0 R");
  return b.Bytes();
}

// pdftoppm's page n at the resolution as R, G, B bytes.
std::vector<uint8_t> Pdftoppm(const std::string& tool, const std::string& pdf, int page, int dpi,
                              int* width, int* height) {
  qvtest::TempDir dir;
  const std::string prefix = dir.file("page");
  const qvtest::ToolResult run =
      qvtest::RunTool({tool, "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                       std::to_string(page), "-singlefile", pdf, prefix});
  if (run.exitCode != 0) return {};
  return imagetest::DecodePPM(qvtest::ReadFile(prefix + ".ppm"), width, height);
}

// Every pixel within the tolerance of pdftoppm's.
void ExpectLikePdftoppm(const std::string& tool, const std::string& pdf, int page, int dpi,
                        LImageBuffer& ours) {
  int width = 0, height = 0;
  const std::vector<uint8_t> theirs = Pdftoppm(tool, pdf, page, dpi, &width, &height);
  ASSERT_EQ(width, ours.GetWidth());
  ASSERT_EQ(height, ours.GetHeight());
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = imagetest::PixelAt(ours, x, y);
      const uint8_t* q = &theirs[3 * (size_t(y) * width + x)];
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(p[2 - c]) - int(q[c])));
      ASSERT_EQ(p[3], 255);
    }
  }
  EXPECT_LE(worst, 2);
}

TEST_F(PdfPages, PagesLoadAsFramesLikePdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const std::string path = dir.file("two.pdf");
  MakeTwoPagePdf(path);
  for (int dpi : {72, 144}) {
    SCOPED_TRACE(dpi);
    LImageFileReader reader;
    reader.SetResolution(dpi, dpi);
    ASSERT_EQ(reader.Open(nullptr, path.c_str(), 1000), 0);
    ASSERT_EQ(reader.GetFrameCount(), 2u);
    for (uint64_t n = 1; n <= 2; ++n) {
      const LImageFormat info = reader.source->GetFrameInfo(n);
      EXPECT_EQ(info.GetWidth(), 612 * dpi / 72);
      EXPECT_EQ(info.GetHeight(), 792 * dpi / 72);
      EXPECT_EQ(reader.source->GetFrameBitsPerPixel(n), 24);
      LImageBuffer page;
      ASSERT_EQ(reader.DecodeFrame(nullptr, &page, n), 0);
      EXPECT_EQ(page.GetFormat().GetWidth(), info.GetWidth());
      EXPECT_EQ(page.GetResolutionX(), uint32_t(dpi / 0.0254 + 0.5));
      ExpectLikePdftoppm(pdftoppm, path, int(n), dpi, page);
    }
    LImageBuffer none;
    EXPECT_EQ(reader.DecodeFrame(nullptr, &none, 3), 2);
  }
  qvtest::SaveFuzzSeed("pdf_pages", "two-pages", qvtest::ReadFile(path));
  // An Illustrator file that is PDF inside reads the same way.
  const std::string ai = dir.file("drawing.ai");
  ASSERT_TRUE(qvtest::WriteFile(ai, qvtest::ReadFile(path)));
  LImageFileReader reader;
  ASSERT_EQ(reader.Open(nullptr, ai.c_str(), 1000), 0);
  EXPECT_EQ(reader.GetFrameCount(), 2u);
  LImageBuffer page;
  ASSERT_EQ(reader.DecodeFrame(nullptr, &page, 1), 0);
  ExpectLikePdftoppm(pdftoppm, path, 1, 72, page);
}

// Page boxes that leave no area, as some producers write them: a media box of nothing is a
// letter page, a crop box of nothing or outside the media box leaves the whole media box.
// pdftoppm draws them so, and so are they drawn here, never refused as damaged.
TEST_F(PdfPages, PageBoxesWithoutAreaDrawAsOtherReadersDrawThem) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 0] /Contents 6 0 R >>");
  b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /CropBox [0 0 0 0] "
              "/Contents 6 0 R >>");
  b.Object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] "
              "/CropBox [150 250 300 300] /Contents 6 0 R >>");
  b.Stream(6, "", "1 0 0 rg 10 10 50 40 re f 0 0 1 rg 60 50 30 30 re f");
  b.ClassicXref("/Root 1 0 R");
  qvtest::TempDir dir;
  const std::string path = dir.file("boxes.pdf");
  ASSERT_TRUE(qvtest::WriteFile(path, b.Bytes()));
  LImageFileReader reader;
  reader.SetResolution(72, 72);
  ASSERT_EQ(reader.Open(nullptr, path.c_str(), 1000), 0);
  ASSERT_EQ(reader.GetFrameCount(), 3u);
  const int sizes[3][2] = {{612, 792}, {200, 100}, {100, 200}};
  for (uint64_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    LImageBuffer page;
    ASSERT_EQ(reader.DecodeFrame(nullptr, &page, n), 0);
    EXPECT_EQ(page.GetWidth(), sizes[n - 1][0]);
    EXPECT_EQ(page.GetHeight(), sizes[n - 1][1]);
    ExpectLikePdftoppm(pdftoppm, path, int(n), 72, page);
  }
  qvtest::SaveFuzzSeed("pdf_pages", "boxes-without-area", b.Bytes());
}

// A path relative to the working folder opens as the absolute one does.
TEST_F(PdfPages, RelativePathsOpen) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  MakeTwoPagePdf(dir.file("two.pdf"));
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  LImageFileReader reader;
  const int opened = reader.Open(nullptr, "two.pdf", 1000);
  LImageBuffer page;
  const int decoded = opened == 0 ? reader.DecodeFrame(nullptr, &page, 2) : -1;
  reader.Close();
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(opened, 0);
  ASSERT_EQ(decoded, 0);
  ExpectLikePdftoppm(pdftoppm, dir.file("two.pdf"), 2, 72, page);
}

TEST_F(PdfPages, RotationInfoTextAndDamage) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  for (int rotate : {0, 90, 180, 270, -90}) {
    SCOPED_TRACE(rotate);
    const std::string path = dir.file("rotated" + std::to_string(rotate) + ".pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, RotatedPdf(rotate)));
    qvtest::SaveFuzzSeed("pdf_pages", "rotated" + std::to_string(rotate), RotatedPdf(rotate));
    LImageFileReader reader;
    ASSERT_EQ(reader.Open(nullptr, path.c_str(), 1000), 0);
    LStringLongTemplate<char> info;
    reader.GetInfoText(info);
    EXPECT_STREQ(info.CStr(), "Creator:Maker; szProducer:Press");
    LImageBuffer page;
    ASSERT_EQ(reader.DecodeFrame(nullptr, &page, 1), 0);
    const bool quarter = rotate % 180 != 0;
    EXPECT_EQ(page.GetWidth(), quarter ? 100 : 200);
    EXPECT_EQ(page.GetHeight(), quarter ? 200 : 100);
    ExpectLikePdftoppm(pdftoppm, path, 1, 72, page);
  }
  // A truncated or garbled file fails to open; it never crashes.
  const std::string good = RotatedPdf(0);
  for (size_t cut : {size_t(0), size_t(9), good.size() / 2}) {
    const std::string path = dir.file("cut.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, good.substr(0, cut)));
    LImageFileReader reader;
    const int result = reader.Open(nullptr, path.c_str(), 1000);
    if (result == 0) {
      LImageBuffer page;
      const int decoded = reader.DecodeFrame(nullptr, &page, 1);
      EXPECT_TRUE(decoded == 0 || decoded == 2);
    } else {
      EXPECT_EQ(result, 2) << cut;
    }
  }
}

// Answers the password dialog from a list, as the user would, and counts what was shown.
class ListedAnswers : public LPDFPasswordPrompter {
 public:
  explicit ListedAnswers(std::vector<std::string> list = {}) : answers(std::move(list)) {}
  bool AskPassword(const char* title, const char* message, char password[260]) override {
    EXPECT_STREQ(title, "PDF Password");
    EXPECT_NE(std::string(message).find("locked."), std::string::npos) << message;
    if (size_t(calls) >= answers.size()) return false;
    snprintf(password, 260, "%s", answers[size_t(calls++)].c_str());
    return true;
  }
  void ShowMessage(const char* headline, const char*, const char*) override {
    EXPECT_STREQ(headline, "Wrong PDF Password");
    ++wrongShown;
  }
  std::vector<std::string> answers;
  int calls = 0, wrongShown = 0;
};

TEST_F(PdfPages, EncryptedFilesAskForTheirPassword) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  const std::string plain = dir.file("plain.pdf"), locked = dir.file("locked.pdf");
  MakeTwoPagePdf(plain);
  ASSERT_EQ(qvtest::RunTool(
                {qpdf, "--encrypt", "secret", "owner", "128", "--use-aes=y", "--", plain, locked})
                .exitCode,
            0);
  // No password and nobody to ask: it fails.
  {
    LImageFileReader reader;
    EXPECT_EQ(reader.Open(nullptr, locked.c_str(), 1000), 2);
  }
  // Asked: a wrong answer, then the right one.
  ListedAnswers asked{{"wrong", "secret"}};
  SetPdfPasswordPrompter(&asked);
  {
    LImageFileReader reader;
    ASSERT_EQ(reader.Open(nullptr, locked.c_str(), 1000), 0);
    EXPECT_EQ(asked.calls, 2);
    EXPECT_EQ(asked.wrongShown, 1);
    ASSERT_EQ(reader.GetFrameCount(), 2u);
    LImageBuffer page;
    ASSERT_EQ(reader.DecodeFrame(nullptr, &page, 2), 0);
    EXPECT_EQ(page.GetWidth(), 612);
  }
  // Only wrong answers: it gives up after a few.
  ListedAnswers wrong{{"a", "", "c", "d", "e"}};
  SetPdfPasswordPrompter(&wrong);
  {
    LImageFileReader reader;
    EXPECT_EQ(reader.Open(nullptr, locked.c_str(), 1000), 2);
    EXPECT_EQ(wrong.calls, kPdfPasswordAttempts);  // an empty entry counts as one
  }
  // A password given with the request is used without asking.
  ListedAnswers never;
  SetPdfPasswordPrompter(&never);
  LImageBuffer page;
  LImageFrameRequest request;
  request.Set(locked.c_str(), 1000, 1, &page, "secret");
  EXPECT_EQ(LoadImageFrame(nullptr, &request), 0);
  EXPECT_EQ(request.frameCount, 2u);
  EXPECT_EQ(never.calls, 0);
  // So is one given for an Illustrator file that is PDF inside.
  const std::string ai = dir.file("locked.ai");
  ASSERT_TRUE(qvtest::WriteFile(ai, qvtest::ReadFile(locked)));
  LImageBuffer drawing;
  request.Set(ai.c_str(), 1000, 2, &drawing, "secret");
  EXPECT_EQ(LoadImageFrame(nullptr, &request), 0);
  EXPECT_EQ(drawing.GetHeight(), 792);
  EXPECT_EQ(never.calls, 0);
}

// A page whose drawing passes its limits (a JBIG2 image that keeps its decoder going, stopped at
// a second of processor time) fails and says why, rather than coming out blank; so does one that
// passes its wait, and a cancelled one stops at once; forms that multiply a page's operators
// past the interpreter's bound fail without a drawing. The document's next page still draws.
TEST_F(PdfPages, APageBeyondItsLimitsFailsAndTheNextStillDraws) {
  qvtest::TempDir dir;
  const std::string path = dir.file("loop.pdf");
  ASSERT_TRUE(qvtest::WriteFile(path, qvtest::LoopingJbig2Pdf(2, 40000, true)));
  LPdfImageSource source(kImageCodecPDF, path.c_str(), nullptr, 72, 72);
  source.pageLimits.cpuSeconds = 1;
  ASSERT_EQ(source.Open(nullptr), 0);
  ASSERT_EQ(source.GetFrameCount(), 2u);
  LImageBuffer page;
  EXPECT_EQ(source.DecodeFrame(nullptr, &page, 1), 2);
  EXPECT_TRUE(source.frameWorkLimitHit);
  EXPECT_FALSE(page.IsValid());

  source.pageLimits.cpuSeconds = 0;
  source.pageLimits.waitMs = 300;
  EXPECT_EQ(source.DecodeFrame(nullptr, &page, 1), 2);
  EXPECT_TRUE(source.frameWorkLimitHit);
  struct Cancelled : LDefaultProgressHandler {
    bool IsCancelled() override { return true; }
  } cancelled;
  source.pageLimits.waitMs = 60000;
  EXPECT_EQ(source.DecodeFrame(&cancelled, &page, 1), 1);
  EXPECT_FALSE(source.frameWorkLimitHit);

  // Forms fanning out past the operators a page may run are refused before any drawing.
  const std::string forms = dir.file("forms.pdf");
  ASSERT_TRUE(qvtest::WriteFile(forms, qvtest::FormChainPdf(14)));
  qvtest::SaveFuzzSeed("pdf_pages", "form-fan-out", qvtest::FormChainPdf(14));
  LPdfImageSource fanOut(kImageCodecPDF, forms.c_str(), nullptr, 72, 72);
  ASSERT_EQ(fanOut.Open(nullptr), 0);
  EXPECT_EQ(fanOut.DecodeFrame(nullptr, &page, 1), 2);
  EXPECT_TRUE(fanOut.frameWorkLimitHit);

  LImageBuffer next;
  ASSERT_EQ(source.DecodeFrame(nullptr, &next, 2), 0);
  EXPECT_FALSE(source.frameWorkLimitHit);
  ASSERT_EQ(next.GetWidth(), 300);
  const uint8_t* inside = imagetest::PixelAt(next, 150, 150);
  const uint8_t* outside = imagetest::PixelAt(next, 10, 10);
  EXPECT_NEAR(inside[0], 128, 1);
  EXPECT_EQ(outside[0], 255);
  EXPECT_EQ(inside[3], 255);
}

// The environment may only shorten a page's processor time: a larger, zero, signed or
// malformed number leaves the bound as it was.
TEST_F(PdfPages, TheEnvironmentOnlyTightensThePageBound) {
  const struct {
    const char* text;
    uint32_t seconds;
  } cases[] = {{nullptr, 10},
               {"", 10},
               {"2", 2},
               {"9", 9},
               {"10", 10},
               {"11", 10},
               {"0", 10},
               {"-1", 10},
               {"2s", 10},
               {" 2", 10},
               {"+2", 10},
               {"4294967298", 10},
               {"99999999999999999999", 10}};
  for (const auto& c : cases)
    EXPECT_EQ(TightenedPageSeconds(10, c.text), c.seconds) << (c.text ? c.text : "(unset)");
  // The hostile pages' verdicts are held at these: a bound raised or dropped fails here first.
  const LChildLimits shipped = GetShippedPdfPageLimits();
  EXPECT_EQ(shipped.cpuSeconds, 10u);
  EXPECT_EQ(shipped.waitMs, 60000u);
  EXPECT_EQ(shipped.memoryBytes, uint64_t{1} << 30);
}

// A page the platform renderer drew with errors (a form it names but does not have) and our own
// renderer could not finish (full-page fills past the work a page is given, cut after some
// five hundred of 600) fails as a page past its limits at the bounds the program ships: our
// renderer stopping is no evidence that the platform's page is whole, and whichever renderer a
// bound stops first, the page gets one verdict.
TEST_F(PdfPages, APageOurRendererCannotFinishFailsWhateverThePlatformDrew) {
  std::string content;
  for (int i = 0; i < 600; ++i) content += "0 0 2000 2000 re f\n";
  content += "/Missing Do";
  const std::string pdf = qvtest::ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2000 2000] /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
  qvtest::TempDir dir;
  const std::string path = dir.file("fills.pdf");
  ASSERT_TRUE(qvtest::WriteFile(path, pdf));
  LPdfImageSource source(kImageCodecPDF, path.c_str(), nullptr, 72, 72);
  source.pageLimits = GetShippedPdfPageLimits();
  ASSERT_EQ(source.Open(nullptr), 0);
  LImageBuffer page;
  testing::internal::CaptureStderr();
  EXPECT_EQ(source.DecodeFrame(nullptr, &page, 1), 2);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(source.frameWorkLimitHit);
  EXPECT_FALSE(page.IsValid());
  EXPECT_NE(said.find(path + ": page 1: not drawn: the platform renderer left content out"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("our own PDF renderer: it passed the time or work a page is given"),
            std::string::npos)
      << said;
}

// A document's pages are drawn by one process, which opens it once and keeps each page's
// pixels only until the next is asked for; a page past its limits ends that process, and so do
// another thread and the source's close, the next page (or our own renderer's try at the same
// page) starting another.
TEST_F(PdfPages, OneProcessDrawsEveryPageOfADocument) {
  qvtest::TempDir dir;
  const std::string path = dir.file("two.pdf");
  MakeTwoPagePdf(path);
  LPdfImageSource source(kImageCodecPDF, path.c_str(), nullptr, 72, 72);
  ASSERT_EQ(source.Open(nullptr), 0);
  EXPECT_EQ(source.GetPageDrawerPid(), -1);
  const auto red = [](LImageBuffer& page) {
    const uint8_t* p = imagetest::PixelAt(page, 150, 150);
    return p[2] > 200 && p[1] < 60 && p[0] < 60;
  };
  LImageBuffer page;
  ASSERT_EQ(source.DecodeFrame(nullptr, &page, 1), 0);
  EXPECT_TRUE(red(page));
  const pid_t drawer = source.GetPageDrawerPid();
  ASSERT_GT(drawer, 0);
  for (uint64_t n : {2, 1, 2}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(source.DecodeFrame(nullptr, &page, n), 0);
    EXPECT_EQ(red(page), n == 1);
    EXPECT_EQ(source.GetPageDrawerPid(), drawer);
  }
  EXPECT_EQ(source.GetPageDrawersStarted(), 1u);
  std::thread([&] { EXPECT_EQ(source.DecodeFrame(nullptr, &page, 1), 0); }).join();
  EXPECT_TRUE(red(page));
  ASSERT_EQ(source.DecodeFrame(nullptr, &page, 2), 0);
  EXPECT_EQ(source.GetPageDrawersStarted(), 3u);
  // One ended by someone else is started again rather than taken for a page past its limits.
  const pid_t ended = source.GetPageDrawerPid();
  ASSERT_EQ(kill(ended, SIGKILL), 0);
  siginfo_t info = {};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);
  ASSERT_EQ(source.DecodeFrame(nullptr, &page, 1), 0);
  EXPECT_FALSE(source.frameWorkLimitHit);
  EXPECT_EQ(source.GetPageDrawersStarted(), 4u);
  source.Close();
  EXPECT_EQ(source.GetPageDrawerPid(), -1);
  EXPECT_NE(kill(drawer, 0), 0);

  const std::string loop = dir.file("loop.pdf");
  ASSERT_TRUE(qvtest::WriteFile(loop, qvtest::LoopingJbig2Pdf(2, 40000, true)));
  LPdfImageSource looping(kImageCodecPDF, loop.c_str(), nullptr, 72, 72);
  looping.pageLimits.cpuSeconds = 1;
  ASSERT_EQ(looping.Open(nullptr), 0);
  ASSERT_EQ(looping.DecodeFrame(nullptr, &page, 2), 0);
  const pid_t first = looping.GetPageDrawerPid();
  EXPECT_EQ(looping.DecodeFrame(nullptr, &page, 1), 2);
  EXPECT_TRUE(looping.frameWorkLimitHit);
  // Ended at the platform renderer's limit: our own renderer's try at the page started another,
  // which stays for the next page.
  EXPECT_NE(kill(first, 0), 0);
  const pid_t second = looping.GetPageDrawerPid();
  EXPECT_NE(second, first);
  ASSERT_EQ(looping.DecodeFrame(nullptr, &page, 2), 0);
  EXPECT_EQ(looping.GetPageDrawerPid(), second);
  EXPECT_EQ(looping.GetPageDrawersStarted(), 2u);
}

// A page that failed is not drawn again by the next source that asks for it (the preview's at
// 96 dpi, then the batch's at 72) at a size down to half its own under bounds no looser: it fails
// at once with the same flags and line, and no page-drawing process starts. A page under half
// the size, looser bounds or a changed file are drawn anew.
TEST_F(PdfPages, AFailedPageIsNotDrawnTwice) {
  qvtest::TempDir dir;
  const std::string path = dir.file("loop.pdf");
  ASSERT_TRUE(qvtest::WriteFile(path, qvtest::LoopingJbig2Pdf(1, 40000)));
  const auto draw = [&](double dpi, uint32_t cpuSeconds, std::string* said) {
    LPdfImageSource source(kImageCodecPDF, path.c_str(), nullptr, dpi, dpi);
    source.pageLimits.cpuSeconds = cpuSeconds;
    EXPECT_EQ(source.Open(nullptr), 0);
    LImageBuffer page;
    testing::internal::CaptureStderr();
    EXPECT_EQ(source.DecodeFrame(nullptr, &page, 1), 2);
    *said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(source.frameWorkLimitHit);
    EXPECT_FALSE(page.IsValid());
    return source.GetPageDrawersStarted();
  };
  std::string first;
  ASSERT_GE(draw(96, 1, &first), 1u);
  ASSERT_NE(first.find(path + ": page 1: not drawn: "), std::string::npos) << first;
  struct Case {
    const char* name;
    double dpi;
    uint32_t cpuSeconds;
    bool rewrite, drawn;
  };
  for (const Case& c : {Case{"larger, same bounds", 300, 1, false, false},
                        Case{"same size, same bounds", 96, 1, false, false},
                        Case{"smaller, as the batch after the preview", 72, 1, false, false},
                        Case{"under half as large", 40, 1, false, true},
                        Case{"looser bounds", 300, 2, false, true},
                        Case{"the file rewritten", 300, 1, true, true}}) {
    SCOPED_TRACE(c.name);
    if (c.rewrite) {
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::string said;
    EXPECT_EQ(draw(c.dpi, c.cpuSeconds, &said) > 0, c.drawn);
    if (!c.drawn) {
      EXPECT_EQ(said, first);
    }
  }
}

// Whether this process maps the platform renderer's library.
bool MapsRendererLibrary() {
  const std::string maps = qvtest::ReadFile("/proc/self/maps");
  return maps.find("libpoppler") != std::string::npos;
}

// Pages of three sizes, drawn in turn by one process into the pixels it keeps between pages: each
// comes back whole in its own size and colours (a larger page than the last, then a far smaller
// one, then one as large again). The renderer and the file's parse stay in that process.
TEST_F(PdfPages, PagesOfEverySizeDrawInTheirOwnProcessAlone) {
  ASSERT_FALSE(MapsRendererLibrary());
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents 6 0 R >>");
  b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 7 0 R >>");
  b.Object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 10] /Contents 6 0 R >>");
  b.Stream(6, "", "1 0 0 rg 0 0 10 10 re f");
  b.Stream(7, "", "0 0 1 rg 0 0 300 800 re f");
  b.ClassicXref("/Root 1 0 R");
  qvtest::TempDir dir;
  const std::string path = dir.file("sizes.pdf");
  ASSERT_TRUE(qvtest::WriteFile(path, b.Bytes()));
  LPdfImageSource source(kImageCodecPDF, path.c_str(), nullptr, 144, 144);
  ASSERT_EQ(source.Open(nullptr), 0);
  struct Case {
    uint64_t page;
    int32_t width, height;
    uint32_t bottomLeft, topRight;  // 0xRRGGBB
  };
  const Case cases[] = {{1, 200, 100, 0xFF0000, 0xFFFFFF},
                        {2, 1200, 1600, 0x0000FF, 0xFFFFFF},
                        {3, 40, 20, 0xFF0000, 0xFFFFFF},
                        {2, 1200, 1600, 0x0000FF, 0xFFFFFF},
                        {1, 200, 100, 0xFF0000, 0xFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    LImageBuffer page;
    ASSERT_EQ(source.DecodeFrame(nullptr, &page, c.page), 0);
    ASSERT_EQ(page.GetWidth(), c.width);
    ASSERT_EQ(page.GetHeight(), c.height);
    const auto rgb = [&](int x, int y) {
      const uint8_t* p = imagetest::PixelAt(page, x, y);
      return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(rgb(0, c.height - 1), c.bottomLeft);
    EXPECT_EQ(rgb(c.width - 1, 0), c.topRight);
  }
  EXPECT_EQ(source.GetPageDrawersStarted(), 1u);
  EXPECT_FALSE(MapsRendererLibrary());
}

// Pages the platform renderer draws come into whole huge pages (a Letter page at 72 dpi, 1.85
// MiB, faults in once rather than some 470 times), and the next page of about the size comes
// into the block the last one freed, with its own pixels, as our own renderer's pages do.
TEST_F(PdfPages, PlatformPagesComeIntoTheBlockTheLastPageFreed) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const std::string path = dir.file("two.pdf");
  MakeTwoPagePdf(path);
  LPdfImageSource source(kImageCodecPDF, path.c_str(), nullptr, 72, 72);
  ASSERT_EQ(source.Open(nullptr), 0);
  const uint8_t* first = nullptr;
  for (uint64_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    LImageBuffer page;
    ASSERT_EQ(source.DecodeFrame(nullptr, &page, n), 0);
    EXPECT_TRUE(qvtest::AsksForHugePages(page.GetPixels(), 2u << 20));
    if (n == 1) {
      first = page.GetPixels();
    } else {
      EXPECT_EQ(page.GetPixels(), first);
    }
    ExpectLikePdftoppm(pdftoppm, path, int(n), 72, page);
  }
  EXPECT_EQ(source.GetPageDrawersStarted(), 1u);
}

// A page the platform renderer cannot draw within a page's bounds (a function-based shading
// spread far past the page) is drawn by our own renderer, as pdftoppm draws it, and standard
// error names the route. One it draws with content left out (a JBIG2 image whose region runs
// past its data: it gives up and draws the page without it) is drawn by neither and fails with
// the page named, every time; a page it draws cleanly stays its own, without a word.
TEST_F(PdfPages, APageThePlatformCannotDrawIsDrawnByOurOwnRendererOrFails) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const std::string shading = dir.file("shading.pdf");
  ASSERT_TRUE(qvtest::WriteFile(shading, qvtest::FarFunctionShadingPdf()));
  qvtest::SaveFuzzSeed("pdf_pages", "far-function-shading", qvtest::FarFunctionShadingPdf());
  LImageBuffer page;
  {
    LPdfImageSource source(kImageCodecPDF, shading.c_str(), nullptr, 72, 72);
    source.pageLimits.cpuSeconds = 2;
    ASSERT_EQ(source.Open(nullptr), 0);
    testing::internal::CaptureStderr();
    const int result = source.DecodeFrame(nullptr, &page, 1);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0) << said;
    EXPECT_FALSE(source.frameWorkLimitHit);
    EXPECT_NE(said.find(shading + ": page 1: drawn by our own PDF renderer"), std::string::npos)
        << said;
    const pdfrender::Rgb peer =
        pdfrender::RenderWithPdftoppm(pdftoppm, shading, 1, 72, dir.file("peer"));
    ASSERT_EQ(page.GetWidth(), 200);
    EXPECT_GT(pdfrender::Psnr(pdfrender::FromBuffer(page), peer), 30);
  }

  const std::string loop = dir.file("loop.pdf");
  ASSERT_TRUE(qvtest::WriteFile(loop, qvtest::LoopingJbig2Pdf(2, 2000, true)));
  LPdfImageSource looping(kImageCodecPDF, loop.c_str(), nullptr, 72, 72);
  ASSERT_EQ(looping.Open(nullptr), 0);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    testing::internal::CaptureStderr();
    const int result = looping.DecodeFrame(nullptr, &page, 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(looping.frameContentLost || looping.frameWorkLimitHit);
    EXPECT_FALSE(page.IsValid());
    EXPECT_NE(said.find(loop + ": page 1: not drawn"), std::string::npos) << said;
  }
  testing::internal::CaptureStderr();
  ASSERT_EQ(looping.DecodeFrame(nullptr, &page, 2), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(looping.frameContentLost);
  EXPECT_NEAR(imagetest::PixelAt(page, 150, 150)[0], 128, 1);

  // An operator no reader knows is passed over alike: the page stays the platform's own.
  const std::string odd = dir.file("odd.pdf");
  const std::string content = "0.5 g 50 50 200 200 re f 1 2 frob";
  ASSERT_TRUE(qvtest::WriteFile(
      odd, qvtest::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>",
                               "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                                   content + "\nendstream"})));
  LPdfImageSource oddSource(kImageCodecPDF, odd.c_str(), nullptr, 72, 72);
  ASSERT_EQ(oddSource.Open(nullptr), 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(oddSource.DecodeFrame(nullptr, &page, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NEAR(imagetest::PixelAt(page, 150, 150)[0], 128, 1);
}

// A page handed on to our own renderer is drawn in the page-drawing process too, under the page's
// bounds: a path whose stroking would take either renderer far past them fails as a page past
// its limits, with nothing of the drawing done on this thread, and the next page draws.
TEST_F(PdfPages, OurOwnRendererDrawsInThePageDrawingProcess) {
  qvtest::TempDir dir;
  const std::string path = dir.file("path.pdf");
  ASSERT_TRUE(qvtest::WriteFile(path, qvtest::HugePathPdf(50000)));
  qvtest::SaveFuzzSeed("pdf_pages", "huge-path", qvtest::HugePathPdf(2000));
  LPdfImageSource source(kImageCodecPDF, path.c_str(), nullptr, 72, 72);
  source.pageLimits.cpuSeconds = 2;
  ASSERT_EQ(source.Open(nullptr), 0);
  const auto threadSeconds = [] {
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
  };
  LImageBuffer page;
  testing::internal::CaptureStderr();
  const double before = threadSeconds();
  const int result = source.DecodeFrame(nullptr, &page, 1);
  const double spent = threadSeconds() - before;
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 2) << said;
  EXPECT_TRUE(source.frameWorkLimitHit);
  EXPECT_NE(said.find("our own PDF renderer: it passed the time or work a page is given"),
            std::string::npos)
      << said;
  // Both renderers ran to their bounds (two seconds each) elsewhere.
  EXPECT_LT(spent, 1.0);

  // A page our renderer draws comes back from that process whole.
  const std::string pattern = dir.file("pattern.pdf");
  const std::string content = "0.5 g 50 50 200 200 re f /Missing Do";
  ASSERT_TRUE(qvtest::WriteFile(
      pattern,
      qvtest::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R >>",
                          "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                              content + "\nendstream"})));
  LPdfImageSource missing(kImageCodecPDF, pattern.c_str(), nullptr, 144, 144);
  ASSERT_EQ(missing.Open(nullptr), 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(missing.DecodeFrame(nullptr, &page, 1), 0);
  const std::string drawn = testing::internal::GetCapturedStderr();
  EXPECT_NE(drawn.find("drawn by our own PDF renderer"), std::string::npos) << drawn;
  ASSERT_EQ(page.GetWidth(), 600);
  ASSERT_EQ(page.GetHeight(), 400);
  EXPECT_NEAR(imagetest::PixelAt(page, 200, 200)[0], 128, 1);
  EXPECT_EQ(imagetest::PixelAt(page, 10, 10)[0], 255);
  EXPECT_EQ(missing.GetPageDrawersStarted(), 1u);
}

namespace {

// A 200 x 200 page: a red square with a blue one inside it, drawn by content stored as given.
std::string TwoSquaresPdf(const std::string& contentEntries, const std::string& content,
                          const std::string& resources = "", const std::string& extra = "") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources +
          " >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " " + contentEntries + " >>\nstream\n" +
          content + "\nendstream"};
  if (!extra.empty()) objects.push_back(extra);
  return qvtest::ClassicPdf(objects);
}

// The file with the cross-reference entry of an object moved by some bytes.
std::string MoveXrefEntry(std::string pdf, int object, int by) {
  const size_t table = pdf.rfind("\nxref\n");
  const size_t entry = pdf.find('\n', table + 6) + 1 + 20 * size_t(object);
  char text[24];
  snprintf(text, sizeof text, "%010ld", std::stol(pdf.substr(entry, 10)) + by);
  pdf.replace(entry, 10, text);
  return pdf;
}

}  // namespace

// A page the platform renderer drew with errors that our own renderer cannot draw whole keeps
// the platform's page, as pdftoppm draws it, its errors named on standard error: content whose
// compressed data breaks off or whose hexadecimal text holds stray bytes, content under a filter
// no reader knows, an object the cross-reference table places in the middle of another. What
// every reader passes over alike (a filter nobody knows) is no error. The looping JBIG2 page of
// the test above, whose image neither route decodes, still fails.
TEST_F(PdfPages, APageThePlatformDrewWithErrorsStaysItsOwnWhereOursCannotDoBetter) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  const std::string content = "1 0 0 rg 20 20 160 160 re f 0 0 1 rg 60 60 80 80 re f";
  std::string deflated(compressBound(content.size()), '\0');
  uLongf deflatedLength = deflated.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&deflated[0]), &deflatedLength,
                     reinterpret_cast<const Bytef*>(content.data()), content.size()),
            Z_OK);
  deflated.resize(deflatedLength - 6);
  deflated += std::string("\0garbage", 8);
  // Hexadecimal content with stray bytes in it, as a damaged file carries them.
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : content) hex += std::string{kHex[uint8_t(c) >> 4], kHex[uint8_t(c) & 15]};
  hex.insert(hex.size() / 2, "\x86\xb6 x");
  hex += ">";
  const std::string image = std::string(48, '\xff');
  const struct {
    const char* name;
    std::string pdf;
    bool errors;  // whether the platform renderer reports what it left out
  } kCases[] = {
      {"damaged", TwoSquaresPdf("/Filter /FlateDecode", deflated), true},
      {"damaged hexadecimal", TwoSquaresPdf("/Filter /ASCIIHexDecode", hex), true},
      {"unknown filter", TwoSquaresPdf("/Filter /NoSuchDecode", content), false},
      {"unknown image filter",
       TwoSquaresPdf("", content + " q 16 0 0 16 2 2 cm /Im0 Do Q", "/XObject << /Im0 5 0 R >>",
                     "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                     "/BitsPerComponent 8 /Filter /NoSuchDecode /Length 48 >>\nstream\n" +
                         image + "\nendstream"),
       false},
      {"misplaced object", MoveXrefEntry(TwoSquaresPdf("", content), 4, 7), true},
  };
  qvtest::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("page.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, c.pdf));
    qvtest::SaveFuzzSeed("pdf_pages", std::string("platform errors, ") + c.name, c.pdf);
    LPdfImageSource source(kImageCodecPDF, path.c_str(), nullptr, 72, 72);
    ASSERT_EQ(source.Open(nullptr), 0);
    LImageBuffer page;
    testing::internal::CaptureStderr();
    const int result = source.DecodeFrame(nullptr, &page, 1);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0) << said;
    EXPECT_FALSE(source.frameContentLost || source.frameWorkLimitHit);
    if (c.errors) {
      EXPECT_NE(said.find(path + ": page 1: drawn"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    ExpectLikePdftoppm(pdftoppm, path, 1, 72, page);
  }
}

// A page whose boxes hold their numbers as objects of their own is measured and drawn as
// pdftoppm draws it, not refused as damaged.
TEST_F(PdfPages, BoxesOfIndirectNumbersAreRead) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  const std::string content = "0 0 1 rg 10 10 100 20 re f";
  const std::string pdf = qvtest::ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [4 0 R 5 0 R 6 0 R 7 0 R] "
       "/CropBox [4 0 R 5 0 R 6 0 R 7 0 R] /Contents 8 0 R >>",
       "0", "0", "250", "50.0",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
  qvtest::TempDir dir;
  const std::string path = dir.file("indirect.pdf");
  ASSERT_TRUE(qvtest::WriteFile(path, pdf));
  LPdfImageSource source(kImageCodecPDF, path.c_str(), nullptr, 72, 72);
  ASSERT_EQ(source.Open(nullptr), 0);
  EXPECT_EQ(source.GetFrameInfo(1).GetWidth(), 250);
  EXPECT_EQ(source.GetFrameInfo(1).GetHeight(), 50);
  LImageBuffer page;
  ASSERT_EQ(source.DecodeFrame(nullptr, &page, 1), 0);
  ExpectLikePdftoppm(pdftoppm, path, 1, 72, page);
}

namespace {

// Draws a page that keeps the renderer busy far longer than the test, under loose limits.
void DrawForLong() {
  qvtest::TempDir dir;
  const std::string path = dir.file("loop.pdf");
  if (!qvtest::WriteFile(path, qvtest::LoopingJbig2Pdf(1, 40000))) return;
  LPdfImageSource source(kImageCodecPDF, path.c_str(), nullptr, 72, 72);
  source.pageLimits.cpuSeconds = 600;
  source.pageLimits.waitMs = 600000;
  LImageBuffer page;
  if (source.Open(nullptr) == 0) source.DecodeFrame(nullptr, &page, 1);
}

}  // namespace

// The process that draws a page ends with the one that asked for it.
TEST_F(PdfPages, TheDrawingProcessEndsWithItsParent) {
  EXPECT_TRUE(qvtest::ChildEndsWithItsParent(DrawForLong));
}

TEST(PdfImagePlacement, FollowsTheLayoutRules) {
  struct Case {
    const char* name;
    int w, h;
    double margin;
    int position, scaling, rotation;
    LPdfImagePlacement expected;
  } cases[] = {
      {"actual size, centred", 600, 300, 0, 1, 0, 0, {6, 246, 600, 300}},
      {"fit, top left, 10 mm margin", 100, 50, 10, 0, 1, 0, {28, 28, 555, 277}},
      {"fit by image size enlarges less", 100, 100, 0, 1, 3, 0, {233, 323, 146, 146}},
      {"stretch, bottom left", 100, 50, 0, 2, 2, 0, {0, 0, 612, 792}},
      {"turned where it fits better",
       1000,
       200,
       0,
       0,
       1,
       1,
       {0, 0, 158, 792, false, 0, 0, 0, 0, 0.25}},
      {"not turned where it fits worse", 200, 1000, 0, 0, 1, 2, {0, 0, 158, 792}},
      {"half turn", 100, 100, 0, 0, 0, 3, {0, 0, 100, 100, false, 0, 0, 0, 0, 0.5}},
      {"too large: the part that fits",
       1000,
       1000,
       0,
       0,
       0,
       0,
       {0, 0, 612, 792, true, 0, 0, 612, 792}},
      {"too large, centred", 1000, 1000, 0, 1, 0, 0, {0, 0, 612, 792, true, 194, 104, 612, 792}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LCODEC_PDFImage_EncodeSettings s;
    s.margin = c.margin;
    s.positionMode = c.position;
    s.scalingMode = c.scaling;
    s.rotation = c.rotation;
    const LPdfImagePlacement p = PlacePdfImage(s, 612, 792, c.w, c.h, 0, 0);
    EXPECT_EQ((std::vector<int>{p.x, p.y, p.width, p.height}),
              (std::vector<int>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}));
    EXPECT_EQ(p.crop, c.expected.crop);
    if (p.crop) {
      EXPECT_EQ((std::vector<int>{p.cropX, p.cropY, p.cropWidth, p.cropHeight}),
                (std::vector<int>{c.expected.cropX, c.expected.cropY, c.expected.cropWidth,
                                  c.expected.cropHeight}));
    }
    EXPECT_EQ(p.turns, c.expected.turns);
  }
  // An image's own resolution counts: 600 x 300 pixels at 144 dpi are 300 x 150 points.
  LCODEC_PDFImage_EncodeSettings s;
  s.scalingMode = 0;
  const LPdfImagePlacement p = PlacePdfImage(s, 612, 792, 600, 300, 5669, 5669);
  EXPECT_EQ((std::vector<int>{p.x, p.y, p.width, p.height}),
            (std::vector<int>{156, 321, 300, 150}));
  EXPECT_EQ(GetLandscapePdfPaperIndex(0), 12);
  EXPECT_EQ(GetLandscapePdfPaperIndex(81), 82);
  EXPECT_EQ(GetLandscapePdfPaperIndex(3), 3);
}

LImageBuffer Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(w, h, PixelFormatBGR24));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = imagetest::PixelAt(image, x, y);
      p[0] = b, p[1] = g, p[2] = r;
    }
  }
  return image;
}

// Writes the images as pages of target with the settings; Commit's answer.
bool WritePdf(const std::string& target, const LImageEncodeSettings& settings,
              const std::vector<const LImageBuffer*>& images) {
  LImageFileWriter writer;
  if (writer.Create(nullptr, target.c_str(), kImageCodecPDF, &settings) != 0) return false;
  for (const LImageBuffer* image : images) {
    if (writer.AddFrame(nullptr, image) != 0) return false;
  }
  return writer.Commit();
}

std::string PdfInfo(const std::string& tool, const std::string& path) {
  return qvtest::RunTool({tool, path}).output;
}

TEST_F(PdfPages, ImagesBecomePagesAsPdfinfoAndPdftoppmSee) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const LImageBuffer red = Solid(600, 300, 230, 20, 20);
  LImageEncodeSettings settings;
  settings.pdf.paperSize = 1;  // Letter
  settings.pdf.scalingMode = 0;
  settings.pdf.positionMode = 1;
  const std::string letter = dir.file("letter.pdf");
  ASSERT_TRUE(WritePdf(letter, settings, {&red, &red}));
  const std::string info = PdfInfo(pdfinfo, letter);
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       612 x 792 pts"), std::string::npos) << info;
  int width = 0, height = 0;
  const std::vector<uint8_t> page = Pdftoppm(pdftoppm, letter, 2, 72, &width, &height);
  ASSERT_EQ(width, 612);
  const auto at = [&](int x, int y) {
    const uint8_t* p = &page[3 * (size_t(y) * width + x)];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const std::vector<int> white = {255, 255, 255};
  // Drawn at (6, 246), 600 x 300.
  for (auto [x, y] : {std::pair{7, 247}, {604, 247}, {7, 544}, {604, 544}, {300, 400}}) {
    const std::vector<int> c = at(x, y);
    EXPECT_NEAR(c[0], 230, 2) << x << "," << y;
    EXPECT_NEAR(c[1], 20, 2);
  }
  for (auto [x, y] : {std::pair{4, 300}, {608, 300}, {300, 243}, {300, 548}}) {
    EXPECT_EQ(at(x, y), white) << x << "," << y;
  }

  // Each page as large as its image; landscape A4.
  const LImageBuffer wide = Solid(1000, 500, 10, 10, 200);
  settings.pdf.paperSize = kPaperFormatFitToImage;
  const std::string fitted = dir.file("fitted.pdf");
  ASSERT_TRUE(WritePdf(fitted, settings, {&wide}));
  EXPECT_NE(PdfInfo(pdfinfo, fitted).find("Page size:       1000 x 500 pts"), std::string::npos);
  settings.pdf.paperSize = 0;
  settings.pdf.landscape = 1;
  const std::string turned = dir.file("landscape.pdf");
  ASSERT_TRUE(WritePdf(turned, settings, {&wide}));
  EXPECT_NE(PdfInfo(pdfinfo, turned).find("Page size:       842 x 595 pts"), std::string::npos)
      << PdfInfo(pdfinfo, turned);

  // What we write, we read back.
  LImageFileReader reader;
  ASSERT_EQ(reader.Open(nullptr, fitted.c_str(), 1000), 0);
  LImageBuffer back;
  ASSERT_EQ(reader.DecodeFrame(nullptr, &back, 1), 0);
  ASSERT_EQ(back.GetWidth(), 1000);
  const uint8_t* p = imagetest::PixelAt(back, 500, 250);
  EXPECT_NEAR(p[0], 200, 2);
  EXPECT_NEAR(p[2], 10, 2);
}

TEST_F(PdfPages, DrawingsAndImagesShareOneDocument) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  qvtest::TempDir dir;
  LDrawingPage drawing;
  drawing.width = drawing.height = 100;
  drawing.mmPerUnitX = drawing.mmPerUnitY = 25.4f / 72;
  auto* square = new LDrawingRectangle;
  square->width.value = square->height.value = 100;
  square->fill.kind = LDrawingPaint::kSolid;
  drawing.AppendItem(square);
  LImageEncodeSettings settings;
  settings.pdf.paperSize = 1;
  const std::string target = dir.file("mixed.pdf");
  LImageFileWriter writer;
  ASSERT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecPDF, &settings), 0);
  EXPECT_TRUE(writer.IsMultiFrame());
  const LImageBuffer red = Solid(50, 40, 255, 0, 0);
  ASSERT_EQ(writer.AddFrame(nullptr, &red), 0);
  ASSERT_EQ(writer.AddVectorPage(nullptr, &drawing, 1.0), 0);
  ASSERT_EQ(writer.AddFrame(nullptr, &red), 0);
  ASSERT_TRUE(writer.Commit());
  EXPECT_NE(PdfInfo(pdfinfo, target).find("Pages:           3"), std::string::npos);
  // Cancelled before drawing: the page is ended, the answer is 1.
  LPdfImageSink sink(dir.file("cancel.pdf").c_str(), settings.pdf);
  ASSERT_EQ(sink.Open(nullptr), 0);
  imagetest::CancellingHandler cancel(0);
  EXPECT_EQ(sink.AddFrame(&cancel, &red), 1);
  EXPECT_EQ(sink.framesWritten, 0u);
}

// Pictures stored in wide-gamut spaces keep their values and go with their profiles as ICCBased
// spaces (one object for pages that share a profile), so that a reader shows what ImageMagick's
// conversion of the source shows; a picture without one stays DeviceRGB, and one that the
// drawing library writes as grey goes in sRGB values, as no RGB profile fits one channel.
TEST_F(PdfPages, PicturesKeepTheirProfilesAsIccBasedSpaces) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string a98 = qvtest::ReadFile(qvcolour::IccPath("a98.icc"));
  const std::string romm = qvtest::ReadFile(qvcolour::IccPath("rommrgb.icc"));
  if (a98.empty() || romm.empty()) GTEST_SKIP() << "no ICC files in " << qvcolour::kIccFolder;
  qvtest::TempDir dir;
  struct Page {
    const char* icc;  // null: no profile
    const char* colour;
    const char* space;  // as pdfimages lists it
  } pages[] = {{"a98.icc", nullptr, "icc"},
               {"rommrgb.icc", nullptr, "icc"},
               {nullptr, nullptr, "rgb"},
               {"a98.icc", "rgb(60,60,60)", "gray"},
               {"a98.icc", nullptr, "icc"}};
  std::vector<LImageBuffer> images(std::size(pages));
  std::vector<std::vector<int>> expected;
  for (size_t i = 0; i < std::size(pages); ++i) {
    const std::string source = dir.file("source" + std::to_string(i) + ".png");
    if (pages[i].colour) {
      // Grey values in an RGB file with the profile.
      ASSERT_EQ(qvtest::RunTool({convert, "-size", "64x16", std::string("xc:") + pages[i].colour,
                                 "-define", "png:color-type=2", "-profile",
                                 qvcolour::IccPath(pages[i].icc), source})
                    .exitCode,
                0);
    } else {
      ASSERT_TRUE(qvcolour::MakeFixture(
          convert, qvcolour::IccPath(pages[i].icc ? pages[i].icc : "srgb.icc"), source));
    }
    ASSERT_GT(LoadImageFile(&images[i], source.c_str(), 1000), 0);
    if (!pages[i].icc) images[i].SetColourProfile(nullptr);
    ASSERT_EQ(bool(images[i].GetColourProfile()), pages[i].icc != nullptr);
    expected.push_back(qvcolour::MagickCentres(convert, source, pages[i].icc != nullptr));
  }
  LImageEncodeSettings settings;
  settings.pdf.paperSize = kPaperFormatFitToImage;
  const std::string target = dir.file("profiles.pdf");
  std::vector<const LImageBuffer*> frames;
  for (const LImageBuffer& image : images) frames.push_back(&image);
  ASSERT_TRUE(WritePdf(target, settings, frames));

  EXPECT_EQ(qvtest::RunTool({qpdf, "--check", target}).exitCode, 0)
      << qvtest::RunTool({qpdf, "--check", target}).output;
  std::vector<std::string> spaces, listed;
  for (const Page& p : pages) spaces.push_back(p.space);
  const auto rows = qvcolour::PdfImageRows(pdfimages, target);
  for (const auto& row : rows) listed.push_back(row[5]);
  EXPECT_EQ(listed, spaces);
  ASSERT_FALSE(rows.empty());
  // Each profile once, whole, in a stream of three components.
  const std::string plain =
      qvtest::RunTool({qpdf, "--qdf", "--object-streams=disable", target, "-"}).output;
  for (const std::string* icc : {&a98, &romm}) {
    const size_t at = plain.find(*icc);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(plain.find(*icc, at + 1), std::string::npos) << "a profile written twice";
    const size_t head = plain.rfind("obj", at);
    EXPECT_NE(plain.substr(head, at - head).find("/N 3"), std::string::npos);
  }
  for (size_t i = 0; i < std::size(pages); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(qvcolour::LargestDifference(
                  qvcolour::PdfPageCentres(convert, pdftoppm, target, int(i) + 1), expected[i]),
              2);
  }
  // The first picture's values as stored in its file.
  const std::string stored =
      qvtest::RunTool({qpdf, "--show-object=" + rows[0][10], "--filtered-stream-data", target})
          .output;
  ASSERT_EQ(stored.size(), size_t(64 * 16 * 3));
  std::vector<int> centres;
  for (size_t at = (8 * 64 + 8) * 3; at < stored.size() && centres.size() < 12; at += 16 * 3) {
    for (int c = 0; c < 3; ++c) centres.push_back(uint8_t(stored[at + c]));
  }
  EXPECT_EQ(centres, qvcolour::MagickCentres(convert, dir.file("source0.png"), false));
}

TEST_F(PdfPages, AFailedOutputIsReportedAndLeavesTheTarget) {
  qvtest::TempDir dir;
  const std::string target = dir.file("kept.pdf");
  ASSERT_TRUE(qvtest::WriteFile(target, "old"));
  LImageEncodeSettings settings;
  settings.pdf.paperSize = kPaperFormatFitToImage;
  LImageBuffer noise;
  ASSERT_TRUE(noise.Create(400, 400, PixelFormatBGR24));
  imagetest::FillPattern(noise);
  // Files may not grow past a few kilobytes: the page data cannot be written.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WritePdf(target, settings, {&noise, &noise});
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(written);
  EXPECT_EQ(qvtest::ReadFile(target), "old");
  // A sink that never got a page, and one whose folder does not exist.
  LPdfImageSink empty(dir.file("empty.pdf").c_str(), settings.pdf);
  ASSERT_EQ(empty.Open(nullptr), 0);
  EXPECT_FALSE(empty.Finish());
  LPdfImageSink nowhere(dir.file("missing/out.pdf").c_str(), settings.pdf);
  EXPECT_EQ(nowhere.Open(nullptr), 2);
  EXPECT_EQ(nowhere.AddFrame(nullptr, &noise), 2);
  EXPECT_FALSE(nowhere.Finish());
}

}  // namespace
