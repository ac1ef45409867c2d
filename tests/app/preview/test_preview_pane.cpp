// The preview pane on a headless window: statuses by file, the facts of the shown file and the
// labels assistive tools read them as, the memory of a huge picture's preview, the thread limit, a
// password-protected PDF, effects threads that outlive a cleared pane, a large picture scaled for
// the pane off the main thread, and 200 quick selections that leave no thread behind.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/preview/PreviewPane.h"
#include "app/preview/QVPreviewThread.h"
#include "gui/framework/LControlFlags.h"
#include "options/ConversionOptions.h"
#include "pdf/document/LPDFPasswordPrompt.h"
#include "pdf/pages/LPdfImagePages.h"
#include "platform/appkit/AKAccessibility.h"
#include "tests/app/PdfFixtures.h"
#include "tests/codecs/ColourProfileFixtures.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/pdf/PdfRenderCompare.h"

// The file's names stand apart from those of the files compiled with it.
namespace preview_pane_test {

namespace {

// A grey JPEG with dark stripes, encoded one row at a time.
bool WriteStripedJpeg(const std::string& path, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(size_t(width), 200);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[size_t(x)] = ((x / 500 + y / 500) & 1) ? 60 : 200;
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

class Host final : public QVPreviewHost {
 public:
  ConversionOptions& GetPreviewConversionOptions() override { return options; }
  std::string GetPreviewFilePath() override { return previewFile; }
  void ShowPreviewMessage(const char* text) override { messages.push_back(text); }
  ConversionOptions options;
  std::string previewFile;
  std::vector<std::string> messages;
};

class ScriptedPrompter final : public LPDFPasswordPrompter {
 public:
  bool AskPassword(const char*, const char* message, char password[260]) override {
    ++asked;
    question = message;
    snprintf(password, 260, "%s", answer.c_str());
    return true;
  }
  void ShowMessage(const char* headline, const char* detail, const char*) override {
    shown.push_back(std::string(headline) + "/" + detail);
  }
  std::string answer;
  std::string question;
  int asked = 0;
  std::vector<std::string> shown;
};

class PreviewPaneTest : public wintest::ControlsWindowTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RegisterPdfImagePages()); }
  void SetUp() override {
    ControlsWindowTest::SetUp();
    Build();
    Show();
    LPaintControlFlags flags;
    dialog.CreatePaintControlAt(2081, 0, 0, 300, 300, flags);
    pane = std::make_unique<PreviewPane>(&host);
    pane->Attach(&dialog, 2081);
    pane->SetPasswordPrompter(&prompter);
  }
  void TearDown() override {
    pane.reset();
    ControlsWindowTest::TearDown();
  }
  // Shows the file and waits until its decoding has been reported.
  int32_t ShowAndWait(const std::string& path) {
    host.previewFile = path;
    pane->SetPreviewParameters(path, pane->GetPreviewParameters(path));
    EXPECT_TRUE(pane->ShowFile(path, "1 KB"));
    EXPECT_TRUE(wintest::RunUntil([&] { return pane->status != PreviewPane::kLoading; }, 20000));
    return pane->status;
  }
  // The labels the pane publishes as it is drawn now, without the last one (the date, which
  // depends on the clock), each checked to lie in the pane below the picture.
  std::vector<std::string> PublishedTexts() {
    cairo_surface_destroy(wintest::Host()->RenderWindow(Native()));
    const AKAccessibleNode whole{pane->view.Get(), kAKAccessibleWhole};
    AKAccessibleInfo info, own;
    EXPECT_TRUE(AKDescribeAccessible(whole, &own));
    EXPECT_EQ(own.role, AKAccessibleRole::kPanel);
    EXPECT_EQ(own.name, "Preview");
    std::vector<std::string> texts;
    double top = 0;
    for (const AKAccessibleNode& part : AKAccessibleChildren(whole)) {
      if (!AKDescribeAccessible(part, &info)) continue;
      EXPECT_EQ(info.role, AKAccessibleRole::kLabel);
      EXPECT_GE(info.frame.MinY(), top) << info.name;
      EXPECT_LE(info.frame.MaxY(), own.frame.MaxY() + 1) << info.name;
      EXPECT_GT(info.frame.Height(), 0) << info.name;
      top = info.frame.MaxY();
      texts.push_back(info.name);
    }
    if (texts.size() > 1) {
      EXPECT_EQ(texts.back().rfind("Last modified: ", 0), 0u) << texts.back();
      texts.pop_back();
    }
    return texts;
  }
  bool WaitIdle() {
    return wintest::RunUntil([&] { return pane->LiveThreadCount() == 0; }, 60000);
  }
  Host host;
  ScriptedPrompter prompter;
  std::unique_ptr<PreviewPane> pane;
};

TEST_F(PreviewPaneTest, StatusesAndFactsByFile) {
  const std::string png = dir.file("photo.png"), tiff = dir.file("pages.tif"),
                    broken = dir.file("broken.jpg"), empty = dir.file("empty.png");
  ASSERT_TRUE(qvtest::SavePicture(png, 640, 480, 1));
  ASSERT_TRUE(qvtest::SaveFrames(tiff, kImageCodecTIFF, 3, 40, 30));
  qvtest::WriteFile(broken, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
  qvtest::WriteFile(empty, "");
  EXPECT_EQ(pane->status, PreviewPane::kNothing);

  EXPECT_EQ(ShowAndWait(png), PreviewPane::kShown);
  EXPECT_EQ(pane->shownWidth, 640);
  EXPECT_EQ(pane->shownHeight, 480);
  ASSERT_NE(pane->GetShownImage(), nullptr);
  // Decoded no larger than needed for the pane (the PNG decoder decodes whole pictures).
  EXPECT_LE(pane->GetShownImage()->GetWidth(), 640);
  EXPECT_EQ(pane->pageCount, 1u);
  EXPECT_EQ(pane->GetPreviewParameters(png).originalWidth, 640);
  // A reader hears the facts as labels, each where it is drawn, below the picture.
  EXPECT_EQ(PublishedTexts(),
            (std::vector<std::string>{"File name: photo", "Format: PNG", "Dimensions: 640 x 480",
                                      "Color depth: 24 bpp", "File size: 1 KB"}));

  EXPECT_EQ(ShowAndWait(tiff), PreviewPane::kShown);
  EXPECT_EQ(pane->pageCount, 3u);

  for (const std::string& bad : {broken, empty, dir.file("missing.png")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ShowAndWait(bad), PreviewPane::kFailed);
    EXPECT_EQ(PublishedTexts(),
              (std::vector<std::string>{"Corrupted or invalid file, load failed."}));
    EXPECT_EQ(pane->GetShownImage(), nullptr);
    EXPECT_TRUE(pane->path.empty());
  }
  // The message state paints: the header stays, the picture is gone.
  pane->Clear(true);
  EXPECT_EQ(pane->status, PreviewPane::kNothing);
  EXPECT_TRUE(WaitIdle());
}

// The window asks the pane again on every refresh of its selection: a file whose preview has
// ended, shown or failed, is decoded again only once it changes on disk.
TEST_F(PreviewPaneTest, AnEndedPreviewIsNotDecodedAgainUntilTheFileChanges) {
  const std::string png = dir.file("shown.png"), broken = dir.file("broken.jpg");
  ASSERT_TRUE(qvtest::SavePicture(png, 64, 48, 1));
  qvtest::WriteFile(broken, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
  for (const auto& [file, ended] : {std::pair{png, PreviewPane::kShown}, std::pair{broken, PreviewPane::kFailed}}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(ShowAndWait(file), ended);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(pane->ShowFile(file, "1 KB"));
    EXPECT_EQ(pane->status, ended);
    EXPECT_EQ(pane->LiveThreadCount(), 0u) << "decoded again";

    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_TRUE(pane->ShowFile(file, "1 KB"));
    EXPECT_EQ(pane->status, PreviewPane::kLoading) << "a changed file was not decoded again";
    EXPECT_TRUE(wintest::RunUntil([&, ended = ended] { return pane->status == ended; }, 20000));
  }
  EXPECT_TRUE(WaitIdle());
}

TEST_F(PreviewPaneTest, ALargeJpegIsDecodedAtAReducedScale) {
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string jpeg = dir.file("big.jpg");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "4000x3000", "gradient:red-blue", jpeg}).exitCode, 0);
  ASSERT_EQ(ShowAndWait(jpeg), PreviewPane::kShown);
  EXPECT_EQ(pane->shownWidth, 4000);  // the facts give the picture's own size
  EXPECT_EQ(pane->shownHeight, 3000);
  EXPECT_LE(pane->GetShownImage()->GetWidth(), 1000);
  EXPECT_GE(pane->GetShownImage()->GetWidth(), 300);
}

// A picture stored in a wide-gamut space is shown as its profile means it: the shown pixels
// are ImageMagick's conversion to sRGB, not the stored values.
TEST_F(PreviewPaneTest, APictureWithAProfileIsShownInSrgb) {
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string png = dir.file("adobe.png");
  if (!qvcolour::MakeFixture(convert, qvcolour::IccPath("rommrgb.icc"), png))
    GTEST_SKIP() << "no ICC profiles to make the fixture with";
  ASSERT_EQ(ShowAndWait(png), PreviewPane::kShown);
  const std::vector<int> expected = qvcolour::MagickCentres(convert, png);
  ASSERT_GT(qvcolour::LargestDifference(qvcolour::MagickCentres(convert, png, false), expected), 5);
  EXPECT_LE(qvcolour::LargestDifference(qvcolour::OwnCentres(*pane->GetShownImage()), expected), 2);
}

// A 20,000 x 20,000 JPEG, written row by row so the test never holds it: the preview reports its
// own size, shows a picture no larger than the pane needs, and the process's peak resident
// memory grows by far less than the 1.6 GB a whole decode would take.
TEST_F(PreviewPaneTest, AHugeJpegPreviewsWithinItsPixelBudget) {
  const std::string jpeg = dir.file("huge.jpg");
  ASSERT_TRUE(WriteStripedJpeg(jpeg, 20000, 20000));
  ASSERT_TRUE(qvtest::ResetPeakResident());
  const uint64_t before = qvtest::PeakResidentBytes();
  ASSERT_GT(before, 0u);
  ASSERT_EQ(ShowAndWait(jpeg), PreviewPane::kShown);
  const uint64_t growth = qvtest::PeakResidentBytes() - before;
  EXPECT_EQ(pane->shownWidth, 20000);
  EXPECT_EQ(pane->shownHeight, 20000);
  const LImageBuffer* shown = pane->GetShownImage();
  ASSERT_NE(shown, nullptr);
  EXPECT_LE(uint64_t(shown->GetWidth()) * uint64_t(shown->GetHeight()), uint64_t(2500) * 2500);
  RecordProperty("peak_growth_mb", int(growth >> 20));
  EXPECT_LT(growth, uint64_t(256) << 20) << growth / (1 << 20) << " MB";
  pane->Clear(false);
  EXPECT_TRUE(WaitIdle());
}

TEST_F(PreviewPaneTest, NoNewPreviewWhileTwiceTheProcessorCountOfThreadsAreUnreaped) {
  std::vector<std::string> files;
  for (uint64_t i = 0; i <= pane->threadLimit; ++i) {
    files.push_back(dir.file("f" + std::to_string(i) + ".png"));
    ASSERT_TRUE(qvtest::SavePicture(files.back(), 32, 24, int(i % 4)));
  }
  // Without running the loop no notification reaps a thread.
  for (uint64_t i = 0; i < pane->threadLimit; ++i) EXPECT_TRUE(pane->ShowFile(files[i], ""));
  EXPECT_EQ(pane->LiveThreadCount(), pane->threadLimit);
  EXPECT_FALSE(pane->ShowFile(files.back(), ""));
  // Selecting the file being decoded starts nothing new.
  EXPECT_TRUE(pane->ShowFile(files[pane->threadLimit - 1], ""));
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(pane->path, files[pane->threadLimit - 1]);
  EXPECT_TRUE(pane->ShowFile(files.back(), ""));
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(pane->status, PreviewPane::kShown);
}

// A PDF of three scanned pages, and the same locked with the user password "secret".
void MakePlainAndLockedPdfs(const qvtest::TempDir& dir, const std::string& convert,
                            const std::string& qpdf, std::string* plain, std::string* locked) {
  const std::string jpeg = dir.file("page.jpg");
  *plain = dir.file("plain.pdf");
  *locked = dir.file("locked.pdf");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "200x300", "gradient:white-black", "-type", "TrueColor", jpeg}).exitCode, 0);
  ASSERT_TRUE(qvtest::WriteFile(*plain, qvtest::ScanPdfPages(qvtest::ReadFile(jpeg), 200, 300, 3)));
  ASSERT_EQ(qvtest::RunTool({qpdf, "--encrypt", "secret", "owner", "128", "--use-aes=y", "--",
                             *plain, *locked}).exitCode, 0);
}

TEST_F(PreviewPaneTest, APasswordPdfAsksOnceAndAWrongAnswerSaysSo) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  std::string plain, locked;
  ASSERT_NO_FATAL_FAILURE(MakePlainAndLockedPdfs(dir, convert, qpdf, &plain, &locked));
  EXPECT_EQ(ShowAndWait(plain), PreviewPane::kShown);
  EXPECT_EQ(pane->pageCount, 3u);
  EXPECT_EQ(prompter.asked, 0);

  prompter.answer = "wrong";
  EXPECT_EQ(ShowAndWait(locked), PreviewPane::kEncrypted);
  EXPECT_EQ(prompter.asked, 1);
  // The prompt tells that the password was wrong, then the pane that the file stays locked.
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(prompter.shown[1], "Failed/This file is encrypted");
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back(), "This PDF is protected as read-only and cannot be modified.");

  // Refreshes of the same selection neither ask again nor decode again.
  EXPECT_TRUE(pane->ShowFile(locked, "1 KB"));
  EXPECT_EQ(pane->status, PreviewPane::kEncrypted);
  EXPECT_EQ(prompter.asked, 1);

  // Choosing the file anew asks anew.
  pane->Clear(false);
  prompter.answer = "secret";
  EXPECT_EQ(ShowAndWait(locked), PreviewPane::kShown);
  EXPECT_EQ(prompter.asked, 2);
  EXPECT_EQ(pane->GetPreviewParameters(locked).password, "secret");
  EXPECT_STREQ(host.options.GetFileEffects(locked.c_str()).password.CStr(), "secret");
  EXPECT_TRUE(WaitIdle());
}

// A PDF the reader refuses undamaged says why, as its batch row does: a version it does not
// read, or permissions that withhold drawing the page, for which the owner password is asked
// (and opens it).
TEST_F(PreviewPaneTest, APdfRefusedUndamagedSaysWhyAndAsksTheOwnerPassword) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  std::string plain, locked;
  ASSERT_NO_FATAL_FAILURE(MakePlainAndLockedPdfs(dir, convert, qpdf, &plain, &locked));
  std::string bytes = qvtest::ReadFile(plain);
  bytes.replace(0, 8, "%PDF-2.0");
  const std::string newer = dir.file("newer.pdf"), withheld = dir.file("withheld.pdf");
  ASSERT_TRUE(qvtest::WriteFile(newer, bytes));
  ASSERT_EQ(qvtest::RunTool({qpdf, "--allow-weak-crypto", "--encrypt", "", "owner", "40",
                             "--print=n", "--", plain, withheld})
                .exitCode,
            0);

  EXPECT_EQ(ShowAndWait(newer), PreviewPane::kVersionUnsupported);
  EXPECT_EQ(PublishedTexts(),
            (std::vector<std::string>{"This version of the PDF file is not supported"}));
  EXPECT_EQ(prompter.asked, 0);

  prompter.answer = "not the owner's";
  EXPECT_EQ(ShowAndWait(withheld), PreviewPane::kAccessLimited);
  EXPECT_EQ(prompter.asked, 1);
  EXPECT_EQ(prompter.question,
            "The expected access to the PDF file (withheld.pdf) is limited by PDF access "
            "permissions. Please enter correct owner password.");
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(prompter.shown[1],
            "Failed/Access limited by PDF access permissions, the owner password is needed");
  EXPECT_EQ(PublishedTexts(),
            (std::vector<std::string>{
                "Access limited by PDF access permissions, the owner password is needed"}));

  pane->Clear(false);
  prompter.answer = "owner";
  EXPECT_EQ(ShowAndWait(withheld), PreviewPane::kShown);
  EXPECT_EQ(prompter.asked, 2);
  EXPECT_TRUE(WaitIdle());
}

// A PDF's security is read on the preview's worker, never in the refresh of the selection (a
// large or hostile file would hold the window there): the question comes once the worker has
// read the file, a password kept for the file opens it without asking, and what the worker
// found spares a conversion reading the file again on the main thread.
TEST_F(PreviewPaneTest, APdfIsCheckedForItsPasswordOnTheWorker) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  std::string plain, locked;
  ASSERT_NO_FATAL_FAILURE(MakePlainAndLockedPdfs(dir, convert, qpdf, &plain, &locked));
  host.previewFile = locked;
  pane->SetPreviewParameters(locked, {});
  prompter.answer = "secret";
  ASSERT_TRUE(pane->ShowFile(locked, "1 KB"));
  EXPECT_EQ(prompter.asked, 0) << "the file was read in the refresh of the selection";
  EXPECT_EQ(pane->status, PreviewPane::kLoading);
  // Refreshes meanwhile start no other reading.
  EXPECT_TRUE(pane->ShowFile(locked, "1 KB"));
  EXPECT_EQ(pane->LiveThreadCount(), 1u);
  ASSERT_TRUE(wintest::RunUntil([&] { return pane->status != PreviewPane::kLoading; }, 20000));
  EXPECT_EQ(pane->status, PreviewPane::kShown);
  EXPECT_EQ(pane->pageCount, 3u);
  EXPECT_EQ(prompter.asked, 1);
  EXPECT_TRUE(prompter.shown.empty());
  EXPECT_FALSE(pane->KnownToOpenWithoutPassword(locked));

  // Chosen anew: the kept password opens it, nothing asked.
  pane->Clear(false);
  EXPECT_EQ(ShowAndWait(locked), PreviewPane::kShown);
  EXPECT_EQ(prompter.asked, 1);

  // A plain PDF is known to open without a password, until it changes on disk.
  EXPECT_FALSE(pane->KnownToOpenWithoutPassword(plain));
  EXPECT_EQ(ShowAndWait(plain), PreviewPane::kShown);
  EXPECT_TRUE(pane->KnownToOpenWithoutPassword(plain));
  struct stat st {};
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, plain.c_str(), times, 0), 0);
  EXPECT_FALSE(pane->KnownToOpenWithoutPassword(plain));
  EXPECT_TRUE(WaitIdle());
}

TEST_F(PreviewPaneTest, EffectsRunShowsTheAfterImageAndCachesIt) {
  const std::string png = dir.file("colour.png");
  ASSERT_TRUE(qvtest::SavePicture(png, 120, 80, 2));
  EffectsOptions effects;
  effects.blackAndWhite.enabled = true;
  effects.blackAndWhite.strength = 1;
  host.options.SetFileEffects(png.c_str(), effects);
  ASSERT_EQ(ShowAndWait(png), PreviewPane::kShown);
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(pane->after.IsValid());
  const QvImagePreviewParameters entry = pane->GetPreviewParameters(png);
  EXPECT_TRUE(entry.effectsCached);
  EXPECT_NE(entry.cachedImageId, -1);
  // Shown again: the cached result, no new effects run.
  pane->Clear(false);
  ASSERT_EQ(ShowAndWait(png), PreviewPane::kShown);
  EXPECT_TRUE(pane->after.IsValid());
  EXPECT_FALSE(pane->effectsRunning);
  EXPECT_TRUE(WaitIdle());
  // The shown picture is scaled for the pane once and kept for later paints: switching between
  // the picture and the stored result shows the other one at once, not what was kept.
  // The largest difference between a pixel's channels over points across the picture: 0 for grey.
  auto colourfulness = [&] {
    PixelAt(0, 0);  // lays the picture out
    const LRectangle r = pane->PictureRect();
    const double scale = dialog.GetBackingScaleFactor();
    int most = 0;
    for (int i = 1; i < 8; ++i) {
      for (int j = 1; j < 8; ++j) {
        const uint32_t p = PixelAt((r.left + (r.right - r.left) * i / 8) / scale,
                                   (r.top + (r.bottom - r.top) * j / 8) / scale);
        const int c[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        most = std::max(most, std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}));
      }
    }
    return most;
  };
  for (const bool after : {true, false, true, false}) {
    pane->SetShowAfter(after);
    const int colour = colourfulness();
    if (after)
      EXPECT_LE(colour, 2) << "the effects' black and white result";
    else
      EXPECT_GT(colour, 40) << "the picture itself";
  }
}

// A picture whose effects shrink it is decoded for the preview as a conversion decodes it, no
// larger than their resize keeps (a huge picture's preview then takes the memory its conversion
// takes), and the effects give the size the whole picture would, by either shrinking method.
TEST_F(PreviewPaneTest, ShrinkingEffectsSeeThePictureAsTheConversionDecodesIt) {
  for (const int32_t downscale : {0, 1}) {
    SCOPED_TRACE(downscale);
    const std::string png = dir.file("large-" + std::to_string(downscale) + ".png");
    ASSERT_TRUE(qvtest::SavePicture(png, 1600, 1200, 2));
    EffectsOptions effects;
    effects.resize.enabled = true;
    effects.resize.scaleApplyEffects = true;
    effects.resize.resize.scaleOptions = ResizeModePercentage;
    effects.resize.resize.percent = 25;
    effects.resize.resize.downscale = downscale;
    host.options.SetFileEffects(png.c_str(), effects);
    ASSERT_EQ(ShowAndWait(png), PreviewPane::kShown);
    ASSERT_TRUE(WaitIdle());
    EXPECT_LE(pane->before.GetWidth(), 800);
    EXPECT_LE(pane->before.GetHeight(), 600);
    ASSERT_TRUE(pane->after.IsValid());
    EXPECT_EQ(pane->after.GetWidth(), 400);
    EXPECT_EQ(pane->after.GetHeight(), 300);
  }
}

// A PNG bomb (9000 x 9000 pixels in a small file) whose effects would keep it larger than the
// preview holds whole, by leaving its size or shrinking it too little by either method, is
// decoded for the pane alone, as a picture without effects is: its effects are left out and the
// pane says why, rather than the decode holding the whole picture and its copies.
TEST_F(PreviewPaneTest, EffectsThatKeepABombLargeLeaveItsPreviewAtThePanesSize) {
  const std::string bomb = dir.file("bomb.png");
  ASSERT_TRUE(qvtest::WriteHugePng(bomb, 9000, 9000, true));
  ASSERT_GT(uint64_t{8550} * 8550, kPreviewWholePixelLimit);
  struct Case {
    const char* name;
    int32_t percent, downscale;  // percent 0: no resize
  };
  for (const Case& c : {Case{"grey, full size", 0, 0}, Case{"95 % smooth", 95, 1}, Case{"95 % sampled", 95, 0}}) {
    SCOPED_TRACE(c.name);
    EffectsOptions effects;
    effects.blackAndWhite.enabled = true;
    effects.blackAndWhite.strength = 1;
    effects.resize.enabled = c.percent != 0;
    effects.resize.scaleApplyEffects = true;
    effects.resize.resize.scaleOptions = ResizeModePercentage;
    effects.resize.resize.percent = c.percent;
    effects.resize.resize.downscale = c.downscale;
    host.options.SetFileEffects(bomb.c_str(), effects);
    host.messages.clear();
    pane->Clear(false);
    ASSERT_EQ(ShowAndWait(bomb), PreviewPane::kShown);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(pane->shownWidth, 9000);
    EXPECT_LE(pane->before.GetWidth(), 600);
    EXPECT_LE(pane->before.GetHeight(), 600);
    EXPECT_FALSE(pane->after.IsValid());
    EXPECT_FALSE(pane->effectsSpare.IsValid());
    EXPECT_EQ(host.messages, std::vector<std::string>{"The picture is too large to preview its effects."});
  }
  // Shrunk within what the preview holds, the effects run on the picture their resize keeps.
  EffectsOptions effects;
  effects.blackAndWhite.enabled = true;
  effects.blackAndWhite.strength = 1;
  effects.resize.enabled = true;
  effects.resize.scaleApplyEffects = true;
  effects.resize.resize.scaleOptions = ResizeModePercentage;
  effects.resize.resize.percent = 10;
  effects.resize.resize.downscale = 1;
  host.options.SetFileEffects(bomb.c_str(), effects);
  host.messages.clear();
  pane->Clear(false);
  ASSERT_EQ(ShowAndWait(bomb), PreviewPane::kShown);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(host.messages.empty());
  ASSERT_TRUE(pane->after.IsValid());
  EXPECT_EQ(pane->after.GetWidth(), 900);
}

// A PDF page is drawn for the preview no larger than the pane, as a picture is decoded: a page of
// 200 inches (19,200 pixels a side at the preview's 96 dpi, a gigabyte and a half) comes fitted to
// the pane, its facts giving its own size; a page whose user unit makes it miles wide is too
// large, as the batch finds it, not a damaged file.
TEST_F(PreviewPaneTest, APdfPageIsDrawnNoLargerThanThePane) {
  const std::string poster = dir.file("poster.pdf"), miles = dir.file("miles.pdf");
  const auto page = [](const std::string& unit) {
    const std::string content = "0 0 1 rg 0 0 7200 7200 re f";
    return qvtest::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] " + unit +
                                   " /Contents 4 0 R >>",
                               "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                   "\nendstream"});
  };
  ASSERT_TRUE(qvtest::WriteFile(poster, page("")));
  ASSERT_TRUE(qvtest::WriteFile(miles, page("/UserUnit 75000")));
  ASSERT_EQ(ShowAndWait(poster), PreviewPane::kShown);
  EXPECT_EQ(pane->shownWidth, 19200);
  ASSERT_NE(pane->GetShownImage(), nullptr);
  EXPECT_LE(pane->GetShownImage()->GetWidth(), 600);
  EXPECT_GE(pane->GetShownImage()->GetWidth(), 100);
  EXPECT_EQ(ShowAndWait(miles), PreviewPane::kTooLarge);
  EXPECT_TRUE(WaitIdle());
}

// A drawing of black lines on white, 100 x 100 pixels at 96 dpi, as an SVG and as a PDF page,
// with how an independent renderer draws it at a size into a PNG file (poppler through cairo, as
// the pane's pages are drawn: pdftoppm snaps thin fills to whole pixels).
struct LinesDrawing {
  const char* name;
  std::string (*make)();
  std::vector<std::string> (*reference)(const std::string& tool, const std::string& file, int w,
                                        int h, const std::string& out);
  const char* tool;
};

const std::vector<LinesDrawing>& LinesDrawings() {
  static const std::vector<LinesDrawing> drawings = {
      {"lines.svg",
       [] {
         return std::string(
             "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
             "<rect width='100' height='100' fill='#ffffff'/>"
             "<rect x='50' width='1' height='100' fill='#000000'/>"
             "<rect y='30' width='100' height='1' fill='#000000'/></svg>");
       },
       [](const std::string& tool, const std::string& file, int w, int h, const std::string& out) {
         return std::vector<std::string>{
             tool, "-w", std::to_string(w), "-h", std::to_string(h), "-b", "white", "-o",
             out,  file};
       },
       "rsvg-convert"},
      {"lines.pdf",
       [] {
         const std::string content =
             "1 g 0 0 75 75 re f 0 g 37.5 0 0.75 75 re f 0 52.5 75 0.75 re f";
         return qvtest::ClassicPdf(
             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 75 75] /Contents 4 0 R >>",
              "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                  "\nendstream"});
       },
       [](const std::string& tool, const std::string& file, int w, int h, const std::string& out) {
         return std::vector<std::string>{tool,
                                         "-png",
                                         "-scale-to-x",
                                         std::to_string(w),
                                         "-scale-to-y",
                                         std::to_string(h),
                                         "-singlefile",
                                         file,
                                         out.substr(0, out.size() - 4)};
       },
       "pdftocairo"},
  };
  return drawings;
}

// The picture against the drawing's file as its tool draws it at the picture's size, over white.
double PsnrAgainstReference(const LinesDrawing& drawing, const std::string& tool,
                            const std::string& file, const LImageBuffer& picture,
                            const std::string& convert) {
  const std::string reference = file + ".png";
  const int w = picture.GetWidth(), h = picture.GetHeight();
  if (qvtest::RunTool(drawing.reference(tool, file, w, h, reference)).exitCode != 0) return -1;
  const pdfrender::Rgb theirs = pdfrender::ReadPpm(
      qvtest::RunTool({convert, reference, "-background", "white", "-flatten", "ppm:-"}).output);
  return pdfrender::Psnr(pdfrender::FromBuffer(picture), theirs);
}

// A drawing (SVG, PDF) is drawn at the size the pane shows it, not at 96 dpi and scaled: drawn
// for the place the pane gives the picture, it lies on the pane's pixels as it is, and it is what
// librsvg or poppler's cairo route draw at that size; the facts keep its own size. With effects
// that resize it, it is drawn at the size they ask and their resize pinned to it, as a conversion
// draws it, not drawn at 96 dpi and enlarged.
TEST_F(PreviewPaneTest, DrawingsAreDrawnAtTheSizeThePaneShowsThem) {
  QV_REQUIRE_TOOL(convert, "convert");
  for (const LinesDrawing& drawing : LinesDrawings()) {
    SCOPED_TRACE(drawing.name);
    const std::string tool = qvtest::FindTool(drawing.tool);
    if (tool.empty()) GTEST_SKIP() << drawing.tool << " is not installed";
    const std::string file = dir.file(drawing.name);
    ASSERT_TRUE(qvtest::WriteFile(file, drawing.make()));
    pane->Clear(false);
    ASSERT_EQ(ShowAndWait(file), PreviewPane::kShown);
    EXPECT_EQ(pane->shownWidth, 100);
    // Painted, the pane finds the picture's place and draws it for that place.
    ASSERT_TRUE(wintest::RunUntil(
        [&] {
          cairo_surface_destroy(wintest::Host()->RenderWindow(Native()));
          const LRectangle place = pane->PictureRect();
          return pane->LiveThreadCount() == 0 && pane->status == PreviewPane::kShown &&
                 place.right - place.left == pane->before.GetWidth() &&
                 place.bottom - place.top == pane->before.GetHeight();
        },
        20000));
    EXPECT_GT(pane->before.GetWidth(), 150);
    EXPECT_EQ(pane->before.GetWidth(), pane->before.GetHeight());
    EXPECT_GE(PsnrAgainstReference(drawing, tool, file, pane->before, convert), 40.0);

    EffectsOptions effects;
    effects.resize.enabled = true;
    effects.resize.scaleApplyEffects = true;
    effects.resize.resize.scaleOptions = ResizeModeLongSide;
    effects.resize.resize.longSide = 500;
    host.options.SetFileEffects(file.c_str(), effects);
    pane->Clear(false);
    ASSERT_EQ(ShowAndWait(file), PreviewPane::kShown);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(pane->GetPreviewParameters(file).originalWidth, 100);
    EXPECT_EQ(pane->before.GetWidth(), 500);
    ASSERT_TRUE(pane->after.IsValid());
    ASSERT_EQ(pane->after.GetWidth(), 500);
    ASSERT_EQ(pane->after.GetHeight(), 500);
    EXPECT_GE(PsnrAgainstReference(drawing, tool, file, pane->after, convert), 40.0);
  }
}

TEST_F(PreviewPaneTest, ClearingWhileEffectsRunKeepsTheirImagesAliveUntilReaped) {
  const std::string png = dir.file("heavy.png");
  ASSERT_TRUE(qvtest::SavePicture(png, 1600, 1200, 3));
  EffectsOptions effects;
  effects.oilPaintEnabled = true;
  effects.oilPaintBrush = 8;
  host.options.SetFileEffects(png.c_str(), effects);
  ASSERT_EQ(ShowAndWait(png), PreviewPane::kShown);
  ASSERT_TRUE(pane->effectsRunning);
  // The images the thread started from are freed here; it reads its own copies.
  pane->Clear(true);
  EXPECT_FALSE(pane->before.IsValid());
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(pane->status, PreviewPane::kNothing);
  // Later runs start normally.
  ASSERT_EQ(ShowAndWait(png), PreviewPane::kShown);
  EXPECT_TRUE(pane->effectsRunning);
  EXPECT_TRUE(WaitIdle());
  EXPECT_TRUE(pane->after.IsValid());
}

// A picture far larger than the pane, of one-pixel black and white columns: scaled with
// filtering it is an even grey, sampled without it black or white. Its scaled copy is made off
// the main thread for every size the pane takes (the main thread never scales more pixels than
// the pane holds), and once made it is what the pane shows, across the whole picture and at both
// backing scales.
TEST_F(PreviewPaneTest, ALargePictureIsScaledOffTheMainThreadAndShownForEachSize) {
  const std::string png = dir.file("columns.png");
  {
    cairo_surface_t* columns = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1600, 1200);
    cairo_t* cr = cairo_create(columns);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int x = 0; x < 1600; x += 2) cairo_rectangle(cr, x, 0, 1, 1200);
    cairo_fill(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(columns, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(columns);
  }
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    pane.reset();
    dialog.Destroy();
    Build(scale);
    Show();
    LPaintControlFlags flags;
    dialog.CreatePaintControlAt(2081, 0, 0, 300, 300, flags);
    pane = std::make_unique<PreviewPane>(&host);
    pane->Attach(&dialog, 2081);
    ASSERT_EQ(ShowAndWait(png), PreviewPane::kShown);
    ASSERT_TRUE(WaitIdle());
    LRectangle last{};
    for (const auto& [w, h] : {std::pair{300, 300}, std::pair{420, 240}, std::pair{200, 330}}) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      dialog.MoveControl(2081, 0, 0, int(w * scale), int(h * scale));
      pane->UpdateSizeFromView();
      PixelAt(0, 0);  // a paint asks for the copy at the new size and does not wait for it
      EXPECT_TRUE(pane->FittedCopyPending());
      ASSERT_TRUE(wintest::RunUntil([&] { return !pane->FittedCopyPending(); }, 20000));
      EXPECT_LE(pane->MostPixelsScaledOnMainThread(), uint64_t(pane->width) * uint64_t(pane->height));
      PixelAt(0, 0);
      const LRectangle r = pane->PictureRect();
      EXPECT_FALSE(r.left == last.left && r.right == last.right && r.top == last.top &&
                   r.bottom == last.bottom);
      last = r;
      ASSERT_GT(r.right - r.left, 20);
      ASSERT_GT(r.bottom - r.top, 20);
      EXPECT_FALSE(pane->FittedCopyPending()) << "a paint at rest asked for another copy";
      int darkest = 255, lightest = 0;
      for (int i = 1; i < 10; ++i) {
        for (int j = 1; j < 10; ++j) {
          const int grey = GreyAt((r.left + 1 + (r.right - r.left - 3) * i / 10) / scale,
                                  (r.top + 1 + (r.bottom - r.top - 3) * j / 10) / scale);
          darkest = std::min(darkest, grey);
          lightest = std::max(lightest, grey);
        }
      }
      // Filtering beats a little against the columns where the ratio is not whole.
      EXPECT_GE(darkest, 80);
      EXPECT_LE(lightest, 175);
    }
  }
}

TEST_F(PreviewPaneTest, TwoHundredQuickSelectionsLeaveNoThreadBehind) {
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir.file("q" + std::to_string(i) + ".png"));
    ASSERT_TRUE(qvtest::SavePicture(files.back(), 400, 300, i));
  }
  EffectsOptions effects;
  effects.blackAndWhite.enabled = true;
  effects.blackAndWhite.strength = 1;
  host.options.SetFileEffects(files[1].c_str(), effects);
  host.options.SetFileEffects(files[3].c_str(), effects);
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string& f = files[size_t(i) % files.size()];
    host.previewFile = f;
    pane->SetPreviewParameters(f, pane->GetPreviewParameters(f));
    refused += !pane->ShowFile(f, "");
    if (i % 3 == 0) pane->Clear(false);
    LRunLoop::RunOnce(0);
  }
  EXPECT_LT(refused, 200);
  EXPECT_TRUE(WaitIdle());
  ASSERT_TRUE(pane->ShowFile(files[0], ""));
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(pane->status, PreviewPane::kShown);
}

}  // namespace

}  // namespace preview_pane_test
