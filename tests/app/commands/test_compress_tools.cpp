// Compress PDF and Compress SVG without windows, checked by qpdf, pdfinfo, rsvg-convert and
// compare; the numbered names, the HTML5 page folder's dated name, the mirror dialog's target
// preview and the PDF compression choices kept in the settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "app/tools/QVCompressTools.h"
#include "codecs/LImageCodec.h"
#include "base/settings/LSettings.h"
#include "tests/app/PdfFixtures.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TestSupport.h"

namespace {

// Calls the compress functions directly and checks their file names, format rules, stored choices
// and output files. Questions that a window would ask go to an Answers object, which replies from
// its fields and counts the overwrite questions. The fixture's home and temporary folder are made
// anew for each test, and files are built there before a function is called on them. Tests that
// judge real output name the external tools they need at their start.
class CompressTools : public ::testing::Test {
 protected:
  qvtest::FreshHome home;
  qvtest::TempDir dir;
};

// Answers the questions in code and counts them.
class Answers : public QVCompressQuestions {
 public:
  // The tick is passed back through the pointer along with the answer, so a single reply can
  // settle the question for all remaining files.
  bool AskOverwrite(bool* doForAll) override {
    ++asked;
    *doForAll = tickForAll;
    return overwrite;
  }
  // Reports success with an empty password, which suits the unencrypted PDFs used here.
  bool EnsurePdfPassword(const std::string&, std::string* password) override {
    password->clear();
    return true;
  }
  // Counts over the object's whole life; a test that reuses the object sets it back to 0 before
  // the next count.
  int asked = 0;
  bool overwrite = true, tickForAll = false;
};

// A missing file and an empty one both give 0, which lets the same call check that no output was
// left behind.
uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The Compress command offers the writable formats whose windows set an encoder to preview;
// GIF's and SVG's options windows on their own terms, and no format its records leave out.
TEST(CompressOutputs, TheFormatsItOffersAndWhatFollows) {
  const std::set<int32_t> offered = {
      kImageCodecBMP,  kImageCodecHEIF, kImageCodecICNS, kImageCodecICO,      kImageCodecJPG,
      kImageCodecJPEG, kImageCodecJPEG2000, kImageCodecPDF, kImageCodecPGF,   kImageCodecPNM,
      kImageCodecPBM,  kImageCodecPGM,  kImageCodecPPM,  kImageCodecWEBP,     kImageCodecAVIF};
  // Runs from -1 to the count itself, so the ids just outside both ends are tried as well and must
  // be refused.
  for (int32_t id = -1; id <= kImageCodecCount; ++id) {
    EXPECT_EQ(OutputFormatSupportsCompression(id), offered.count(id) == 1) << id;
    // GIF and SVG are left out of the general rule because their answer depends on the two flags;
    // the checks after the loop cover them.
    const bool own = id == kImageCodecGIF || id == kImageCodecSVG;
    if (!own) {
      EXPECT_EQ(CompressAcceptsOutput(id, true, false), offered.count(id) == 1) << id;
    }
    // GIF yields -1, ICNS 0 and every other id 1, the ones out of range included.
    EXPECT_EQ(CompressFollowUp(id), id == kImageCodecGIF ? -1 : id == kImageCodecICNS ? 0 : 1) << id;
  }
  EXPECT_TRUE(CompressAcceptsOutput(kImageCodecGIF, false, false));
  EXPECT_FALSE(CompressAcceptsOutput(kImageCodecGIF, true, true));
  EXPECT_TRUE(CompressAcceptsOutput(kImageCodecSVG, true, true));
  // Of the combinations tried for SVG, only the first flag set without the second is refused.
  EXPECT_FALSE(CompressAcceptsOutput(kImageCodecSVG, true, false));
  EXPECT_TRUE(CompressAcceptsOutput(kImageCodecSVG, false, false));
}

// The function only picks a name and creates nothing: the test has to write a-1.pdf itself before
// the next call moves on to a-2.pdf.
TEST_F(CompressTools, NumberedNamesSkipTakenOnesAndRefuseOverlongPaths) {
  const std::string a = dir.file("a.pdf");
  qvtest::WriteFile(a, "x");
  std::string out;
  ASSERT_TRUE(MakeNumberedFileName(out, a));
  EXPECT_EQ(out, dir.file("a-1.pdf"));
  qvtest::WriteFile(out, "x");
  ASSERT_TRUE(MakeNumberedFileName(out, a));
  EXPECT_EQ(out, dir.file("a-2.pdf"));
  // One slash, 254 letters and four characters of extension make the 259; a number such as "-1"
  // would bring it to 261.
  const std::string longPath = "/" + std::string(254, 'n') + ".pdf";  // 259 bytes
  EXPECT_FALSE(MakeNumberedFileName(out, longPath));
  // The string still held a-2.pdf from the call before, so this shows that a refusal clears it.
  EXPECT_TRUE(out.empty());
}

TEST_F(CompressTools, Html5FolderNamesAreDatedAndNumberedWhenTaken) {
  std::tm t{};
  // Years count from 1900 and months from 0, so 124 and 4 stand for May 2024.
  t.tm_year = 124, t.tm_mon = 4, t.tm_mday = 1, t.tm_hour = 13, t.tm_min = 45, t.tm_sec = 10;
  EXPECT_EQ(Html5PageFolderName(t, 0), "html5 2024-05-01 13-45-10");
  EXPECT_EQ(Html5PageFolderName(t, 1), "html5 2024-05-01 13-45-10 1");
  // This call takes the time from the clock, so only the fixed start of the name can be checked.
  const std::string first = ChooseHtml5PageFolder(dir.path());
  EXPECT_EQ(first.rfind(dir.path() + "/html5 ", 0), 0u);
  // Making the folder succeeds only if it is not there yet, and it turns the first name into a
  // taken one for the second call.
  ASSERT_EQ(mkdir(first.c_str(), 0755), 0);
  const std::string second = ChooseHtml5PageFolder(dir.path());
  EXPECT_NE(second, first);  // a later second, or the same one with " 1"
}

TEST_F(CompressTools, MirrorPreviewJoinsOutputAndBaseName) {
  struct Case { const char* output; const char* base; const char* preview; };
  // The last part of the base path is joined to the output folder with exactly one slash: "/Out/"
  // and "/A/B" give "/Out/B", and "/Out" gains the slash it lacks.
  const Case cases[] = {{"/Users/ann/Out", "/Users/ann/Pictures/Trip", "/Users/ann/Out/Trip"},
                        {"/Out/", "/A/B", "/Out/B"},
                        {"/Out", "/Photos", "/Out/Photos"},
                        {"/Out/", "/Photos", "/Out/Photos"}};
  for (const Case& c : cases) EXPECT_EQ(MirrorTargetPreview(c.output, c.base), c.preview);
}

TEST_F(CompressTools, PdfChoicesReadTheirDefaultsAndOddValues) {
  QVPdfCompressionChoices c;
  // Nothing is stored yet, so this reads the defaults; the argument is the folder used when none
  // has been saved.
  c.Load("/out");
  EXPECT_EQ(c.type, 1);
  EXPECT_EQ(c.quality, 70);
  EXPECT_EQ(c.saveLocation, 2);
  EXPECT_EQ(c.folderPath, "/out");
  EXPECT_TRUE(c.appendNumber);
  // Values out of range are brought back into it when loaded: the type 5 reads as 2 and the save
  // location 0 as 1.
  SetSettingString("Compression", "Type", "5");
  SetSettingString("Compression", "SaveLocation", "0");
  SetSettingString("Compression", "AppendName", "0");
  c.Load("/out");
  EXPECT_EQ(c.type, 2);
  EXPECT_EQ(c.saveLocation, 1);
  EXPECT_FALSE(c.appendNumber);
  c.quality = 33;
  c.folderPath = "/chosen";
  c.Save();
  // A second object loads with "/out" again and must still get "/chosen", so a saved folder wins
  // over the argument.
  QVPdfCompressionChoices back;
  back.Load("/out");
  EXPECT_EQ(back.quality, 33);
  EXPECT_EQ(back.folderPath, "/chosen");
}

TEST_F(CompressTools, CompressPdfWritesAValidSmallerFileBesideTheOriginal) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  // A scan: a noisy photograph stored with little compression.
  const std::string a = dir.file("a.pdf");
  const std::string jpeg = dir.file("scan.jpg");
  // The noise and the quality of 98 make the JPEG large for its content, which leaves room for the
  // compression at quality 40 to shrink it.
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "900x1200", "plasma:fractal", "-attenuate", "0.3",
                             "+noise", "Gaussian", "-quality", "98", jpeg})
                .exitCode, 0);
  ASSERT_TRUE(qvtest::WriteFile(a, qvtest::ScanPdf(qvtest::ReadFile(jpeg), 900, 1200)));
  ASSERT_EQ(qvtest::RunTool({qpdf, "--check", a}).exitCode, 0);
  QVPdfCompressionChoices choices;
  // Location 1 writes beside the original; location 2, used further down, writes into folderPath.
  choices.saveLocation = 1;
  choices.quality = 40;
  Answers answers;
  // The name a.pdf is taken by the source itself, so the output becomes a-1.pdf.
  QVCompressOutcome o = CompressPdfFiles({a}, choices, answers);
  ASSERT_EQ(o.kind, QVCompressOutcome::kDone);
  ASSERT_EQ(o.count, 1);
  EXPECT_EQ(answers.asked, 0);  // appendNumber: no question
  const std::string out = dir.file("a-1.pdf");
  EXPECT_EQ(o.lastOutputFile, out);
  EXPECT_EQ(qvtest::RunTool({qpdf, "--check", out}).exitCode, 0);
  EXPECT_LT(FileSize(out), FileSize(a));
  EXPECT_FALSE(qvtest::RegexSearch(qvtest::RunTool({pdfinfo, out}).output, "Pages: +1\n").empty());

  // Into a folder that holds a.pdf already: a-1.pdf there, the existing file kept.
  const std::string folder = dir.file("out");
  mkdir(folder.c_str(), 0755);
  qvtest::WriteFile(folder + "/a.pdf", "keep");
  choices.saveLocation = 2;
  choices.folderPath = folder;
  o = CompressPdfFiles({a}, choices, answers);
  ASSERT_EQ(o.kind, QVCompressOutcome::kDone);
  EXPECT_EQ(o.lastOutputFile, folder + "/a-1.pdf");
  // The content is compared, not just the presence of the file, to show that the existing a.pdf
  // was not written over.
  EXPECT_EQ(qvtest::ReadFile(folder + "/a.pdf"), "keep");

  // Without numbering the question comes once for "Do this for all", and the original is
  // replaced by the compressed file.
  const std::string b = dir.file("b.pdf"), c = dir.file("c.pdf");
  ASSERT_EQ(qvtest::RunTool({"/bin/cp", a, b}).exitCode, 0);
  ASSERT_EQ(qvtest::RunTool({"/bin/cp", a, c}).exitCode, 0);
  // Taken before the run, because b.pdf itself is replaced and its old size would be gone.
  const uint64_t before = FileSize(b);
  choices.saveLocation = 1;
  choices.appendNumber = false;
  answers.tickForAll = true;
  // The object has served two runs already, so its count starts again here.
  answers.asked = 0;
  o = CompressPdfFiles({b, c}, choices, answers);
  ASSERT_EQ(o.kind, QVCompressOutcome::kDone);
  // Two files are replaced but one question is asked: the tick given for b.pdf covers c.pdf too.
  EXPECT_EQ(answers.asked, 1);
  EXPECT_LT(FileSize(b), before);
  EXPECT_EQ(qvtest::RunTool({qpdf, "--check", b}).exitCode, 0);
  EXPECT_FALSE(qvtest::ReadFile(dir.file("b-1.pdf")).size());

  // A damaged PDF fails and leaves no output.
  const std::string bad = dir.file("bad.pdf");
  // The header is that of a PDF, but no objects follow, so the failure has to come from reading
  // the body.
  qvtest::WriteFile(bad, "%PDF-1.4\nnot really\n");
  choices.appendNumber = true;
  o = CompressPdfFiles({bad}, choices, answers);
  EXPECT_EQ(o.kind, QVCompressOutcome::kFailed);
  EXPECT_EQ(FileSize(dir.file("bad-1.pdf")), 0u);
  // The outcome says which file failed and why, as the writer put it.
  EXPECT_EQ(o.reason.rfind("bad.pdf: ", 0), 0u) << o.reason;
  // The prefix "bad.pdf: " is 9 characters long, so anything above that means a reason follows the
  // name.
  EXPECT_GT(o.reason.size(), 9u);
}

// The drawing is padded with a comment, indentation and trailing zeros such as 120.000000, so it
// can shrink without any change to what is drawn.
TEST_F(CompressTools, CompressSvgNumbersTakenNamesAndRendersLikeTheOriginal) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(compare, "compare");
  const std::string src = dir.file("src/x.svg");
  mkdir(dir.file("src").c_str(), 0755);
  qvtest::WriteFile(src,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!-- drawn by hand -->\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120.000000\" height=\"80.000000\">\n"
                    "  <g>\n    <rect x=\"10.000000\" y=\"10.000000\" width=\"60.000000\" "
                    "height=\"40.000000\" style=\"fill:#ff0000;stroke:#000000;stroke-width:2.000000\"/>\n"
                    "  </g>\n  <circle cx=\"90.0000\" cy=\"50.0000\" r=\"20.0000\" fill=\"#0000ff\"/>\n"
                    "</svg>\n");
  const std::string folder = dir.file("out");
  mkdir(folder.c_str(), 0755);
  qvtest::WriteFile(folder + "/x.svg", "taken");
  // The last argument decides what happens to a taken name: 0 skips the file, while 2 in the next
  // call numbers it and gives x-1.svg.
  EXPECT_EQ(CompressSvgFiles({src}, folder, 0).kind, QVCompressOutcome::kSkipped);
  const QVCompressOutcome o = CompressSvgFiles({src}, folder, 2);
  ASSERT_EQ(o.kind, QVCompressOutcome::kDone);
  const std::string out = folder + "/x-1.svg";
  ASSERT_EQ(o.lastOutputFile, out);
  EXPECT_EQ(qvtest::ReadFile(folder + "/x.svg"), "taken");
  EXPECT_LT(qvtest::ReadFile(out).size(), qvtest::ReadFile(src).size());
  const std::string a = dir.file("a.png"), b = dir.file("b.png");
  ASSERT_EQ(qvtest::RunTool({rsvg, "-o", a, src}).exitCode, 0);
  ASSERT_EQ(qvtest::RunTool({rsvg, "-o", b, out}).exitCode, 0);
  // The AE metric counts the pixels that differ, and compare exits with 0 only when the pictures
  // match. The output "null:" discards the difference image.
  const qvtest::ToolResult diff = qvtest::RunTool({compare, "-metric", "AE", a, b, "null:"});
  EXPECT_EQ(diff.exitCode, 0) << diff.errorOutput;
}

}  // namespace
