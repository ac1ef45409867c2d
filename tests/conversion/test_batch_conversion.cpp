// The batch conversion driven through its own API as the window drives it: files in, named
// outputs out, statuses per file, multi-page sources, overwrite modes, failures that leave
// nothing half written, transparency, metadata and the free-space rule. Outputs are checked
// with ImageMagick, exiftool and tiffinfo.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "../base/SettingsTestSupport.h"
#include "../codecs/builtin/MpoFixture.h"
#include "ConversionFixtures.h"
#include "JobTestSupport.h"
#include "JpegInPdf.h"
#include "base/files/LByteOrder.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/settings/LSettings.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LCrc32.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageSink.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/LittleCmsComponent.h"
#include "codecs/ZlibStreams.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/combine/CombineJob.h"
#include "conversion/docx/DocxPictureDocument.h"
#include "conversion/job/DrawingDocuments.h"
#include "conversion/job/FileListSupport.h"
#include "conversion/job/OutputNaming.h"
#include "conversion/job/QVConversionJob.h"
#include "conversion/job/QVConversionPrompts.h"
#include "options/ConversionOptions.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/pages/LPdfImagePages.h"
#include "tests/app/PdfFixtures.h"
#include "tests/app/tools/DocxTestSupport.h"
#include "tests/support/ToolImages.h"
#include "vector/svg/SvgCodec.h"

namespace {

class BatchConversionRun : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    qvtest::SettingsTest::SetUp();
    out = dir.file("out");
    src = dir.file("src");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    options.defaultEffects.SetDefaults();
    options.outputFolder = out;
    options.overwrite = 1;
    SetOutput(kImageCodecJPG);
    options.encodeSettings.jpeg.quality = 85;
  }
  void TearDown() override {
    SetFreeSpaceQuery(nullptr);
    qvtest::SettingsTest::TearDown();
  }
  void SetOutput(int32_t id) { options.outputFormat = QVImageCodec::OfFormat(id); }

  // Runs the driver on its own thread while the main loop delivers the statuses.
  int Run(const std::vector<std::string>& files, uint32_t threads = 16,
          QVConversionPrompts* prompts = nullptr) {
    job = std::make_unique<QVConversionJob>(&files, &options, nullptr, threads, prompts);
    job->notifyTarget = &log;
    int result = qvtest::RunWithMainLoop([&] { return RunBatchConversion(progress, *job); });
    job->notifyTarget = nullptr;
    return result;
  }

  std::string Tool(const char* name) { return qvtest::FindTool(name); }
  std::string Identify(const std::string& format, const std::string& path) {
    std::string tool = Tool("identify");
    if (tool.empty()) return "";
    return qvtest::RunTool({tool, "-format", format, path}).output;
  }

  std::string out, src;
  ConversionOptions options;
  qvtest::StatusLog log;
  qvtest::RecordingProgress progress;
  std::unique_ptr<QVConversionJob> job;
};

TEST_F(BatchConversionRun, ThreePngsToJpegQuality85) {
  QV_REQUIRE_TOOL(identify, "identify");
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(src + "/p" + std::to_string(i) + ".png");
    ASSERT_TRUE(qvtest::SavePicture(files.back(), 64, 48, i));
  }
  ASSERT_EQ(Run(files), 0);
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"p0.jpg", "p1.jpg", "p2.jpg"}));
  for (const auto& f : files) {
    EXPECT_EQ(log.StatusesOf(f), (std::vector<int32_t>{0, 1, 10})) << f;
    EXPECT_STREQ(GetFileStatusText(log.LastStatusOf(f)), "Converted");
  }
  for (int i = 0; i < 3; ++i) {
    std::string path = out + "/p" + std::to_string(i) + ".jpg";
    EXPECT_EQ(
        identify.empty() ? "" : qvtest::RunTool({identify, "-format", "%m %w %h %Q", path}).output,
        "JPEG 64 48 85");
  }
  EXPECT_EQ(job->convertedCount, 3u);
  EXPECT_EQ(job->convertedOutputs, 3u);
  EXPECT_EQ(job->GetOutputFiles().size(), 3u);
  ASSERT_FALSE(progress.values.empty());
  EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);
  for (size_t i = 1; i < progress.values.size(); ++i) {
    if (progress.values[i] > progress.values[i - 1] && progress.values[i] < 1.0) {
      EXPECT_GE(progress.values[i] - progress.values[i - 1], 0.0099);
    }
  }
}

TEST_F(BatchConversionRun, CancelMarksQueuedFilesCanceledAndLeavesNoPartialFile) {
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(src + "/c" + std::to_string(i) + ".png");
    ASSERT_TRUE(qvtest::SavePicture(files.back(), 400, 300, i));
  }
  // Cancelled as the window's Cancel button would be: when the first file is reported done.
  struct CancellingLog : qvtest::StatusLog {
    void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) override {
      qvtest::StatusLog::OnQueuedNotify(code, bytes, length);
      if (!records.empty() && records.back().status == 10) progress->cancelled = true;
    }
    qvtest::RecordingProgress* progress = nullptr;
  } cancelling;
  cancelling.progress = &progress;
  job = std::make_unique<QVConversionJob>(&files, &options, nullptr, 1);
  job->notifyTarget = &cancelling;
  EXPECT_EQ(qvtest::RunWithMainLoop([&] { return RunBatchConversion(progress, *job); }), 1);
  int converted = 0, canceled = 0;
  for (const auto& f : files) {
    int32_t last = cancelling.LastStatusOf(f);
    EXPECT_TRUE(last == 10 || last == 14) << f << " " << last;
    (last == 10 ? converted : canceled)++;
  }
  EXPECT_GE(canceled, 1);
  // Exactly the converted files exist, each complete; no placeholder or temporary file is left.
  auto names = qvtest::ListFolder(out);
  EXPECT_EQ(int(names.size()), converted);
  for (const auto& name : names) {
    LImageBuffer back;
    EXPECT_GT(LoadImageFile(&back, (out + "/" + name).c_str(), 1000), 0) << name;
    EXPECT_EQ(back.GetWidth(), 400) << name;
  }
}

// What an encoder saw of the output folder while it worked.
struct EncoderWatch {
  std::vector<std::string> names;  // the final names it looked for
  int encodes = 0;
  int seen = 0;  // times one of them existed during an encode
} gEncoderWatch;

int WatchingEncoder(LProgressHandler*, const LImageEncodeRequest* request) {
  ++gEncoderWatch.encodes;
  struct stat st;
  for (const std::string& name : gEncoderWatch.names) gEncoderWatch.seen += lstat(name.c_str(), &st) == 0;
  return request->fileOutput && request->fileOutput->Write("encoded", 7) == 7 ? 0 : 2;
}

// While an output is encoded (a long trace to SVG, say) nothing stands under its name: the name
// is chosen and reserved, with the renaming modes' placeholder, only once the file is complete.
// Skip still skips before any work.
TEST_F(BatchConversionRun, NothingStandsUnderTheOutputNameWhileItIsEncoded) {
  LImageCodecRoutes routes;
  routes.fileEncoder = WatchingEncoder;
  ASSERT_TRUE(RegisterImageCodec(kImageCodecTGA, routes));
  const std::string picture = src + "/pic.png";
  ASSERT_TRUE(qvtest::SavePicture(picture, 16, 16, 1));
  SetOutput(kImageCodecTGA);
  gEncoderWatch.names = {out + "/pic.tga", out + "/pic-1.tga", out + "/converted.tga", out + "/converted1.tga"};
  for (int32_t mode : {kOverwriteEnumerate, kOverwriteChangeFileName, kOverwriteReplace}) {
    SCOPED_TRACE(mode);
    options.overwrite = mode;
    gEncoderWatch.encodes = gEncoderWatch.seen = 0;
    ASSERT_EQ(Run({picture}), 0);
    EXPECT_TRUE(IsConvertedStatus(log.LastStatusOf(picture))) << log.LastStatusOf(picture);
    EXPECT_EQ(gEncoderWatch.encodes, 1);
    EXPECT_EQ(gEncoderWatch.seen, 0);
    for (const std::string& name : gEncoderWatch.names) unlink(name.c_str());
  }
  // An existing output under Enumerate: the next free number, written whole.
  options.overwrite = kOverwriteEnumerate;
  ASSERT_TRUE(qvtest::WriteFile(out + "/pic.tga", "kept"));
  gEncoderWatch.names = {out + "/pic-1.tga"};
  gEncoderWatch.encodes = gEncoderWatch.seen = 0;
  ASSERT_EQ(Run({picture}), 0);
  EXPECT_EQ(gEncoderWatch.seen, 0);
  EXPECT_EQ(qvtest::ReadFile(out + "/pic.tga"), "kept");
  EXPECT_EQ(qvtest::ReadFile(out + "/pic-1.tga"), "encoded");
  // Skip with the output there: no encode at all.
  options.overwrite = kOverwriteSkip;
  gEncoderWatch.encodes = 0;
  ASSERT_EQ(Run({picture}), 0);
  EXPECT_EQ(log.LastStatusOf(picture), kFileStatusSkipped);
  EXPECT_EQ(gEncoderWatch.encodes, 0);
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"pic.tga", "pic-1.tga"}));
  UnregisterImageCodec(kImageCodecTGA);
  ASSERT_TRUE(RegisterBuiltinCodecs());
}

TEST_F(BatchConversionRun, MultiPageSourcesGiveNumberedPagesOrOneFile) {
  QV_REQUIRE_TOOL(identify, "identify");
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  std::string three = src + "/three.tif", twelve = src + "/twelve.tif", ten = src + "/ten.tif";
  ASSERT_TRUE(qvtest::SaveFrames(three, kImageCodecTIFF, 3));
  ASSERT_TRUE(qvtest::SaveFrames(twelve, kImageCodecTIFF, 12, 8, 8));
  ASSERT_TRUE(qvtest::SaveFrames(ten, kImageCodecTIFF, 10, 8, 8));
  {
    // Seeds of the conversion's fuzz target: a leading byte chooses the output.
    std::string gif = src + "/seed.gif", png = src + "/seed.png";
    ASSERT_TRUE(qvtest::SaveFrames(gif, kImageCodecGIF, 3, 8, 8));
    ASSERT_TRUE(qvtest::SavePicture(png, 8, 8, 1, true));
    qvtest::SaveFuzzSeed("batch_convert", "tiff_pages_to_bmp",
                         std::string(1, '\0') + qvtest::ReadFile(twelve));
    qvtest::SaveFuzzSeed("batch_convert", "gif_to_gif",
                         std::string(1, '\x01') + qvtest::ReadFile(gif));
    qvtest::SaveFuzzSeed("batch_convert", "gif_frames_to_tiff",
                         std::string(1, '\x12') + qvtest::ReadFile(gif));
    qvtest::SaveFuzzSeed("batch_convert", "alpha_png_on_checkerboard",
                         std::string(1, '\x04') + qvtest::ReadFile(png));
  }
  ASSERT_EQ(Run({three}), 0);
  SetOutput(kImageCodecPNG);
  ASSERT_EQ(Run({twelve, ten}), 0);
  std::set<std::string> expected{"three-page1.jpg", "three-page2.jpg", "three-page3.jpg"};
  for (int i = 1; i <= 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "twelve-page%02d.png", i);
    expected.insert(name);
  }
  for (int i = 1; i <= 10; ++i) expected.insert("ten-page" + std::to_string(i) + ".png");
  EXPECT_EQ(qvtest::ListFolder(out), expected);
  EXPECT_EQ(qvtest::RunTool({identify, "-format", "%m %w %h", out + "/three-page2.jpg"}).output,
            "JPEG 24 16");
  EXPECT_EQ(job->convertedOutputs, 22u);

  // TIFF to TIFF without asking: one file per page, or one multi-page file.
  SetOutput(kImageCodecTIFF);
  ASSERT_TRUE(SetSettingString("Convert", "MultiPagePrompt", "0"));
  ASSERT_TRUE(SetSettingString("Convert", "IsMultiPage", "0"));
  options.outputFolder = dir.file("split");
  mkdir(options.outputFolder.c_str(), 0755);
  ASSERT_EQ(Run({three}), 0);
  EXPECT_EQ(qvtest::ListFolder(options.outputFolder),
            (std::set<std::string>{"three-page1.tif", "three-page2.tif", "three-page3.tif"}));
  ASSERT_TRUE(SetSettingString("Convert", "IsMultiPage", "1"));
  options.outputFolder = dir.file("whole");
  mkdir(options.outputFolder.c_str(), 0755);
  ASSERT_EQ(Run({three}), 0);
  std::string info = qvtest::RunTool({tiffinfo, options.outputFolder + "/three.tif"}).output;
  size_t pages = 0;
  for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at) pages++;
  EXPECT_EQ(pages, 3u);
  EXPECT_EQ(job->convertedOutputs, 1u);
}

TEST_F(BatchConversionRun, AnimatedGifKeepsFramesAndDelaysOrTakesTheSetDuration) {
  QV_REQUIRE_TOOL(identify, "identify");
  std::string gif = src + "/anim.gif";
  ASSERT_TRUE(qvtest::SaveFrames(gif, kImageCodecGIF, 4));
  SetOutput(kImageCodecGIF);
  ASSERT_TRUE(SetSettingString("GIFMultiOpt", "Prompt", "0"));
  ASSERT_TRUE(SetSettingString("GIFMultiOpt", "Animated", "1"));
  ASSERT_EQ(Run({gif}), 0);
  EXPECT_EQ(qvtest::RunTool({identify, "-format", "%T ", out + "/anim.gif"}).output,
            "10 20 30 40 ");
  ASSERT_TRUE(SetSettingString("GIFMultiOpt", "SetDuration", "1"));
  ASSERT_TRUE(SetSettingString("GIFMultiOpt", "FrameDuration", "500"));
  ASSERT_EQ(Run({gif}), 0);
  EXPECT_EQ(qvtest::RunTool({identify, "-format", "%T ", out + "/anim.gif"}).output,
            "50 50 50 50 ");
  // Not animated: a file per frame.
  ASSERT_TRUE(SetSettingString("GIFMultiOpt", "Animated", "0"));
  options.outputFolder = dir.file("frames");
  mkdir(options.outputFolder.c_str(), 0755);
  ASSERT_EQ(Run({gif}), 0);
  EXPECT_EQ(qvtest::ListFolder(options.outputFolder).size(), 4u);
}

// Answers the questions in code and counts them.
struct ScriptedPrompts : QVConversionPrompts {
  bool AskMultiFrameOptions(int32_t, MultiFrameOptions&, LImageEncodeSettings&) override {
    return true;
  }
  bool AskMultiPageDialog(const char*, const char*, bool& multiPage, bool& all) override {
    dialogs++;
    multiPage = false;
    all = false;
    return true;
  }
  int AskMultiPageQuestion(const char* informative, const char* message, const char* check,
                           bool& checked, const char* b1, const char* b2, const char* b3) override {
    questions++;
    lastInformative = informative;
    EXPECT_STREQ(message, "Quorvanta");
    EXPECT_STREQ(check, "Apply to All");
    EXPECT_STREQ(b1, "Multi-Frame TIFF");
    EXPECT_STREQ(b2, "Cancel");
    EXPECT_STREQ(b3, "Multiple TIFF Files");
    checked = tick;
    return answers.empty() ? 1 : answers[std::min<size_t>(questions - 1, answers.size() - 1)];
  }
  int dialogs = 0, questions = 0;
  std::vector<int> answers;
  bool tick = false;
  std::string lastInformative;
};

TEST_F(BatchConversionRun, MultiPageQuestionAnswersAndCancel) {
  SetOutput(kImageCodecTIFF);
  std::vector<std::string> files = {src + "/a.tif", src + "/b.tif", src + "/c.tif"};
  for (const auto& f : files) ASSERT_TRUE(qvtest::SaveFrames(f, kImageCodecTIFF, 2));
  ASSERT_TRUE(SetSettingString("Convert", "MultiPagePrompt", "1"));
  ASSERT_TRUE(SetSettingString("Software", "SVar", "L7rs"));  // the three-button question

  // Cancel on the first, then "Multiple Files" with Apply to All: the third is not asked.
  ScriptedPrompts prompts;
  prompts.answers = {2, 3};
  prompts.tick = true;
  ASSERT_EQ(Run(files, 16, &prompts), 0);
  EXPECT_EQ(prompts.questions, 2);
  EXPECT_NE(prompts.lastInformative.find("contains multiple images."), std::string::npos);
  EXPECT_EQ(log.StatusesOf(files[0]), (std::vector<int32_t>{0, 14}));
  EXPECT_EQ(log.LastStatusOf(files[1]), 10);
  EXPECT_EQ(log.LastStatusOf(files[2]), 10);
  char value[260];
  GetSettingString("Convert", "IsMultiPage", "", value);
  EXPECT_STREQ(value, "0");
  GetSettingString("Convert", "MultiPagePrompt", "", value);
  EXPECT_STREQ(value, "0");
  EXPECT_EQ(qvtest::ListFolder(out),
            (std::set<std::string>{"b-page1.tif", "b-page2.tif", "c-page1.tif", "c-page2.tif"}));

  // The dialog form: its radio choice splits, its unticked box keeps asking.
  ASSERT_TRUE(SetSettingString("Software", "SVar", "L7rg"));
  ASSERT_TRUE(SetSettingString("Convert", "MultiPagePrompt", "1"));
  ASSERT_TRUE(SetSettingString("Convert", "IsMultiPage", "1"));
  options.outputFolder = dir.file("dialog");
  mkdir(options.outputFolder.c_str(), 0755);
  ScriptedPrompts dialog;
  ASSERT_EQ(Run({files[0], files[1]}, 16, &dialog), 0);
  EXPECT_EQ(dialog.dialogs, 2);
  EXPECT_EQ(dialog.questions, 0);
  EXPECT_EQ(qvtest::ListFolder(options.outputFolder).size(), 4u);
  GetSettingString("Convert", "MultiPagePrompt", "", value);
  EXPECT_STREQ(value, "1");
}

TEST_F(BatchConversionRun, OverwriteModesAndSourcesSharingATitle) {
  std::string photo = src + "/photo.png";
  ASSERT_TRUE(qvtest::SavePicture(photo, 32, 32, 1));
  ASSERT_TRUE(qvtest::WriteFile(out + "/photo.jpg", "old"));
  ASSERT_TRUE(qvtest::WriteFile(out + "/photo-1.jpg", "old1"));
  options.overwrite = 2;  // Enumerate
  ASSERT_EQ(Run({photo}), 0);
  EXPECT_EQ(log.LastStatusOf(photo), 10);
  EXPECT_EQ(job->GetLastOutputPath(), out + "/photo-2.jpg");
  EXPECT_EQ(qvtest::ReadFile(out + "/photo.jpg"), "old");
  EXPECT_EQ(qvtest::ReadFile(out + "/photo-1.jpg"), "old1");
  EXPECT_GT(qvtest::ReadFile(out + "/photo-2.jpg").size(), 100u);

  options.overwrite = 0;  // Skip
  ASSERT_EQ(Run({photo}), 0);
  EXPECT_EQ(log.LastStatusOf(photo), 13);
  EXPECT_EQ(qvtest::ReadFile(out + "/photo.jpg"), "old");

  // Two sources with one title in one batch, in every mode: never one target for both, and
  // never a result lost without its status saying so.
  std::string a1 = src + "/a.png", a2 = src + "/a.tif";
  ASSERT_TRUE(qvtest::SavePicture(a1, 40, 30, 1));
  ASSERT_TRUE(qvtest::SavePicture(a2, 50, 30, 2));
  for (int32_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    options.overwrite = mode;
    options.outputFolder = dir.file("same" + std::to_string(mode));
    mkdir(options.outputFolder.c_str(), 0755);
    log.records.clear();
    ASSERT_EQ(Run({a1, a2}, 2), 0);
    auto names = qvtest::ListFolder(options.outputFolder);
    int32_t s1 = log.LastStatusOf(a1), s2 = log.LastStatusOf(a2);
    if (mode == 0) {
      EXPECT_EQ(names.size(), 1u);
      EXPECT_TRUE((s1 == 10 && s2 == 13) || (s1 == 13 && s2 == 10)) << s1 << " " << s2;
    } else {
      EXPECT_EQ(names.size(), 2u);
      EXPECT_EQ(s1, 10);
      EXPECT_EQ(s2, 10);
      std::set<int> widths;
      for (const auto& name : names) {
        LImageBuffer back;
        ASSERT_GT(LoadImageFile(&back, (options.outputFolder + "/" + name).c_str(), 1000), 0);
        widths.insert(back.GetWidth());
      }
      EXPECT_EQ(widths, (std::set<int>{40, 50}));
    }
  }
}

TEST_F(BatchConversionRun, CorruptSourcesFailAloneAndTheBatchGoesOn) {
  std::string good = src + "/good.png";
  ASSERT_TRUE(qvtest::SavePicture(good, 32, 32, 1));
  std::string jpeg = src + "/whole.jpg";
  ASSERT_TRUE(qvtest::SavePicture(jpeg, 64, 64, 2));
  std::string bytes = qvtest::ReadFile(jpeg);
  std::string truncated = src + "/truncated.jpg";
  ASSERT_TRUE(qvtest::WriteFile(truncated, bytes.substr(0, bytes.size() / 3)));
  std::string empty = src + "/empty.png";
  ASSERT_TRUE(qvtest::WriteFile(empty, ""));
  std::string folder = src + "/x.png";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string fifoPng = src + "/pipe.png", fifoTif = src + "/pipe.tif";
  ASSERT_EQ(mkfifo(fifoPng.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(fifoTif.c_str(), 0644), 0);
  std::string garbage = src + "/garbage.tif";
  ASSERT_TRUE(qvtest::WriteFile(garbage, "II*\0garbage garbage garbage"));
  // Listed, then deleted before its turn: it is gone, not damaged.
  std::string gone = src + "/gone.png";
  std::vector<std::string> files = {truncated, empty,   folder, fifoPng,
                                    fifoTif,   garbage, gone,   good};
  // Through the plain path (JPEG output) and the frame-counting path (TIFF output).
  for (int32_t output : {kImageCodecJPG, kImageCodecTIFF}) {
    SCOPED_TRACE(output);
    SetOutput(output);
    log.records.clear();
    ASSERT_EQ(Run(files, 4), 0);
    for (const auto& f : {empty, folder, fifoPng, fifoTif, garbage}) {
      EXPECT_EQ(log.LastStatusOf(f), 5) << f;
      EXPECT_STREQ(GetFileStatusText(5), "Corrupted or invalid file, load failed.");
    }
    // A truncated JPEG may still decode its first rows; it is either refused or converted whole.
    int32_t t = log.LastStatusOf(truncated);
    EXPECT_TRUE(t == 5 || t == 10) << t;
    EXPECT_EQ(log.LastStatusOf(good), 10);
    EXPECT_EQ(log.LastStatusOf(gone), kFileStatusSourceGone);
    EXPECT_STREQ(GetFileStatusText(kFileStatusSourceGone),
                 "Not converted, the file no longer exists");
  }
  // Nothing half written: every output in the folder loads.
  for (const auto& name : qvtest::ListFolder(out)) {
    LImageBuffer back;
    EXPECT_GT(LoadImageFile(&back, (out + "/" + name).c_str(), 1000), 0) << name;
  }
}

// Headers of a few bytes claiming 50,000 x 50,000 pixels: each file is refused as too large, which
// it is, not as damaged, on both paths; a header within the limit is not called too large.
TEST_F(BatchConversionRun, HeadersClaimingTooManyPixelsAreTooLargeNotCorrupt) {
  auto le = [](uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
    return s;
  };
  auto be16 = [](uint32_t v) { return std::string{char(v >> 8), char(v)}; };
  auto bmp = [&](uint32_t side) {
    return "BM" + le(70, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(side, 4) + le(side, 4) +
           le(1, 2) + le(24, 2) + std::string(24, '\0') + std::string(16, '\x7f');
  };
  auto jpeg = [&](uint32_t side) {
    // Start, a baseline frame header of three components, an empty scan and the end.
    return std::string("\xff\xd8\xff\xc0", 4) + be16(17) + '\x08' + be16(side) + be16(side) +
           std::string("\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 10) +
           std::string("\xff\xda", 2) + be16(12) +
           std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 10) +
           std::string("\xff\xd9", 2);
  };
  const std::string hugeBmp = src + "/huge.bmp", hugeJpeg = src + "/huge.jpg",
                    hugePng = src + "/huge.png", emptyBmp = src + "/empty.bmp",
                    good = src + "/good.png";
  ASSERT_TRUE(qvtest::WriteFile(hugeBmp, bmp(50000)));
  ASSERT_TRUE(qvtest::WriteFile(hugeJpeg, jpeg(50000)));
  ASSERT_TRUE(qvtest::WriteHugePng(hugePng, 50000, 50000));
  ASSERT_TRUE(qvtest::WriteFile(emptyBmp, bmp(3000)));
  ASSERT_TRUE(qvtest::SavePicture(good, 16, 16, 1));
  for (int32_t output : {kImageCodecJPG, kImageCodecTIFF}) {
    SCOPED_TRACE(output);
    SetOutput(output);
    log.records.clear();
    ASSERT_EQ(Run({hugeBmp, hugeJpeg, hugePng, emptyBmp, good}, 4), 0);
    for (const auto& f : {hugeBmp, hugeJpeg, hugePng}) {
      EXPECT_EQ(log.LastStatusOf(f), kFileStatusImageTooLarge) << f;
    }
    EXPECT_STREQ(GetFileStatusText(kFileStatusImageTooLarge), "Image dimensions are too large");
    EXPECT_NE(log.LastStatusOf(emptyBmp), kFileStatusImageTooLarge);
    EXPECT_EQ(log.LastStatusOf(good), kFileStatusConverted);
  }
  for (const auto& name : qvtest::ListFolder(out)) EXPECT_NE(name.rfind("huge", 0), 0u) << name;
}

// A source whose second picture cannot be decoded fails whole: the page already encoded
// neither replaces an existing file nor is listed.
TEST_F(BatchConversionRun, ASourceFailingOnALaterPageWritesNothing) {
  const std::string red = src + "/red.jpg", blue = src + "/blue.jpg";
  ASSERT_TRUE(qvtest::SavePicture(red, 24, 16, 1));
  ASSERT_TRUE(qvtest::SavePicture(blue, 16, 24, 2));
  const std::string first = qvtest::ReadFile(red), second = qvtest::ReadFile(blue);
  const std::string pair = mpofixture::MakeMpo({first, second});
  // The index names a second picture whose bytes are missing.
  const std::string broken = src + "/pair.mpo";
  ASSERT_TRUE(qvtest::WriteFile(broken, pair.substr(0, pair.size() - second.size())));
  const std::string whole = src + "/whole.mpo";
  ASSERT_TRUE(qvtest::WriteFile(whole, pair));
  const std::string existing = out + "/pair-page1.png";
  ASSERT_TRUE(qvtest::WriteFile(existing, "kept"));
  SetOutput(kImageCodecPNG);
  ASSERT_EQ(Run({broken, whole}, 2), 0);
  EXPECT_EQ(log.LastStatusOf(broken), 5);
  EXPECT_EQ(log.LastStatusOf(whole), 10);
  EXPECT_EQ(qvtest::ReadFile(existing), "kept");
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"pair-page1.png", "whole-page1.png",
                                                            "whole-page2.png"}));
  std::vector<std::string> listed = job->GetOutputFiles();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{out + "/whole-page1.png", out + "/whole-page2.png"}));
  EXPECT_EQ(job->failedCount, 1u);
  EXPECT_EQ(Identify("%wx%h", out + "/whole-page2.png"), "16x24");
}

// Cancels at the n-th progress report of one file's conversion.
class CancelAt : public LDefaultProgressHandler {
 public:
  explicit CancelAt(int n) : left(n) {}
  bool IsCancelled() override { return left <= 0; }
  void SetProgress(double) override { left--; }
  int left;
};

TEST_F(BatchConversionRun, FailureOrCancelAtAnyStepLeavesTheTargetUntouched) {
  std::string source = src + "/t.png";
  ASSERT_TRUE(qvtest::SavePicture(source, 300, 200, 1));
  std::string target = out + "/t.jpg";
  for (int32_t mode : {1, 2}) {
    for (int n = 0; n < 40; ++n) {
      ASSERT_TRUE(qvtest::WriteFile(target, "old"));
      options.overwrite = mode;
      QVConversionJobItem item;
      item.sourcePath = source;
      item.outputFolder = out;
      item.options = &options;
      CancelAt cancel(n);
      int32_t status = ConvertFile(cancel, item);
      if (status == 10) break;  // past the last report: converted
      EXPECT_EQ(status, 14) << n;
      EXPECT_EQ(qvtest::ReadFile(target), "old") << n;
      EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{"t.jpg"}) << n;
    }
  }
  // A source that cannot be loaded touches nothing either.
  std::string broken = src + "/t.tif";
  ASSERT_TRUE(qvtest::WriteFile(broken, "not an image"));
  ASSERT_TRUE(qvtest::WriteFile(target, "old"));
  QVConversionJobItem item;
  item.sourcePath = broken;
  item.outputFolder = out;
  item.options = &options;
  LDefaultProgressHandler quiet;
  EXPECT_EQ(ConvertFile(quiet, item), 5);
  EXPECT_EQ(qvtest::ReadFile(target), "old");
}

TEST_F(BatchConversionRun, TransparencyOntoColourCheckerboardAndImage) {
  std::string source = src + "/alpha.png";
  ASSERT_TRUE(qvtest::SavePicture(source, 32, 16, 1, true));  // left 8 columns transparent
  std::string backdrop = src + "/backdrop.png";
  {
    LImageBuffer b;
    b.Create(4, 4, PixelFormatBGRA32);
    uint32_t green = 0xFF00FF00;
    b.Fill(&green);
    ASSERT_TRUE(SaveImageFile(&b, backdrop.c_str()));
  }
  SetOutput(kImageCodecBMP);
  struct Case {
    int32_t background;
    int32_t bmpDepth;
    uint32_t at0, at9;  // 0xRRGGBB expected at (0,0) and (9,0)... (9,0) in row 0 is opaque
    bool keepsAlpha;
  };
  options.backgroundColor = 0x3366CC;
  options.backgroundImagePath = backdrop;
  const Case cases[] = {
      {BackgroundSolidColor, 2, 0x3366CC, 0, false},
      {BackgroundCheckerPattern, 2, 0xFFFFFF, 0, false},
      {BackgroundImageFile, 2, 0x00FF00, 0, false},
      {BackgroundSolidColor, 3, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background * 10 + c.bmpDepth);
    options.background = c.background;
    options.encodeSettings.bmp.depth = c.bmpDepth;
    QVConversionJobItem item;
    item.sourcePath = source;
    item.outputFolder = out;
    item.options = &options;
    LDefaultProgressHandler quiet;
    ASSERT_EQ(ConvertFile(quiet, item), 10);
    LImageBuffer back;
    ASSERT_GT(LoadImageFile(&back, item.outputPath.c_str(), 1000), 0);
    LImageBuffer rgba;
    ASSERT_TRUE(rgba.Create(back.GetWidth(), back.GetHeight(), PixelFormatBGRA32));
    ASSERT_TRUE(rgba.ConvertFrom(back));
    auto pixel = [&](int x, int y) {
      const uint8_t* p = rgba.GetPixels() + uint64_t(y) * rgba.GetStride() + 4 * x;
      return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0] | (uint32_t(p[3]) << 24);
    };
    if (c.keepsAlpha) {
      EXPECT_EQ(pixel(0, 0) >> 24, 0u);
      EXPECT_EQ(pixel(20, 3) >> 24, 255u);
      continue;
    }
    EXPECT_EQ(pixel(0, 0) & 0xFFFFFF, c.at0);
    if (c.background == BackgroundCheckerPattern) {
      EXPECT_EQ(pixel(7, 7) & 0xFFFFFF, 0xFFFFFFu);
      EXPECT_EQ(pixel(0, 8) & 0xFFFFFF, 0xDFDFDFu);
      EXPECT_EQ(pixel(7, 15) & 0xFFFFFF, 0xDFDFDFu);
    }
    // Opaque pixels are the source's own.
    EXPECT_EQ(pixel(31, 0) & 0xFFFFFF, (60u << 16) | 0xFFu);
  }
}

TEST_F(BatchConversionRun, OrientationSixJpegToUprightPngWithOrientationResetAndNewDpi) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  std::string jpeg = src + "/turned.jpg";
  {
    LImageBuffer image;
    image.Create(40, 20, PixelFormatBGRA32);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) {
        uint8_t* p = image.GetWritablePixels() + y * image.GetStride() + 4 * x;
        p[0] = x < 20 ? 0 : 255;  // blue on the right
        p[1] = 0;
        p[2] = x < 20 ? 255 : 0;  // red on the left
        p[3] = 255;
      }
    ASSERT_TRUE(SaveImageFile(&image, jpeg.c_str()));
  }
  ASSERT_EQ(qvtest::RunTool({exiftool, "-q", "-overwrite_original", "-Orientation#=6",
                             "-XResolution=72", "-YResolution=72", "-ResolutionUnit=inches", jpeg})
                .exitCode,
            0);
  SetOutput(kImageCodecPNG);
  options.preserveMetadata = true;
  options.defaultEffects.resize.enabled = true;
  options.defaultEffects.resize.resize.scaleOptions = ResizeModePercentage;
  options.defaultEffects.resize.resize.percent = 100;
  options.defaultEffects.resize.resize.newDpi = 300;
  ASSERT_EQ(Run({jpeg}), 0);
  ASSERT_EQ(log.LastStatusOf(jpeg), 10);
  std::string png = out + "/turned.png";
  LImageBuffer back;
  ASSERT_GT(LoadImageFile(&back, png.c_str(), 1000), 0);
  EXPECT_EQ(back.GetWidth(), 20);
  EXPECT_EQ(back.GetHeight(), 40);
  LImageBuffer rgba;
  rgba.Create(20, 40, PixelFormatBGRA32);
  ASSERT_TRUE(rgba.ConvertFrom(back));
  const uint8_t* top = rgba.GetPixels() + 5 * rgba.GetStride() + 4 * 10;
  const uint8_t* bottom = rgba.GetPixels() + 35 * rgba.GetStride() + 4 * 10;
  EXPECT_GT(top[2], 200);     // red turned to the top
  EXPECT_GT(bottom[0], 200);  // blue to the bottom
  std::string tags = qvtest::RunTool({exiftool, "-s3", "-n", "-Orientation", "-XResolution",
                                      "-YResolution", "-ResolutionUnit", png})
                         .output;
  EXPECT_EQ(tags, "1\n300\n300\n2\n");
}

// Phone photos as they come: Exif orientation 1, 3, 6 or 8, with a wide-gamut profile (Display
// P3 made by the colour library, Adobe RGB from the system's ICC files) or none. Through every
// output format each keeps its profile and its Exif and comes out upright, its colours those of
// ImageMagick's conversion of the upright picture (ImageMagick reads HEIF and AVIF without their
// profiles: there the values as stored are compared with ours of the upright picture).
TEST_F(BatchConversionRun, PhonePhotosKeepTheirProfileAndComeOutUprightInEveryFormat) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  const LLittleCmsComponent* cms = LLittleCmsComponent::Shared();
  if (!cms) GTEST_SKIP() << "the colour library is missing";
  // Display P3: D65 white, the P3 primaries; a 2.2 curve stands in for sRGB's.
  static constexpr double kP3[8] = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
  const std::vector<uint8_t> p3 = cms->MakeRgbProfile(kP3, 2.2);
  const std::string p3Path = dir.file("p3.icc");
  ASSERT_TRUE(qvtest::WriteFile(p3Path, std::string(p3.begin(), p3.end())));
  const std::string adobe = qvcolour::IccPath("a98.icc");
  if (qvtest::ReadFile(adobe).empty()) GTEST_SKIP() << "no " << adobe;
  struct Photo {
    int orientation;
    std::string profile;  // path, or empty
    std::string name, path, upright;
  };
  std::vector<Photo> photos;
  std::vector<std::string> tagging = {exiftool};
  const std::string profiles[3] = {"", p3Path, adobe};
  for (int orientation : {1, 3, 6, 8}) {
    for (int p = 0; p < 3; ++p) {
      // Ten photos: the upright ones only with a profile.
      if (orientation == 1 && p == 0) continue;
      if (orientation == 3 && p == 0) continue;
      const std::string name = "phone-" + std::to_string(orientation) + "-" + std::to_string(p);
      Photo photo{orientation, profiles[p], name, "", ""};
      photo.path = src + "/" + name + ".jpg";
      photo.upright = dir.file(name + "-upright.jpg");
      // The blocks side by side as the viewer shows them, stored turned the other way.
      const char* rotate = orientation == 3 ? "180" : orientation == 6 ? "270" : "90";
      for (const bool turned : {false, true}) {
        if (turned && orientation == 1) continue;
        std::vector<std::string> args = {convert};
        for (const auto& b : qvcolour::kBlocks) {
          char colour[40];
          std::snprintf(colour, sizeof colour, "xc:rgb(%d,%d,%d)", b[0], b[1], b[2]);
          args.insert(args.end(), {"-size", "16x16", colour});
        }
        args.push_back("+append");
        if (turned) args.insert(args.end(), {"-rotate", rotate});
        args.insert(args.end(), {"-quality", "95"});
        if (!photo.profile.empty()) args.insert(args.end(), {"-profile", photo.profile});
        args.push_back(turned || orientation == 1 ? photo.path : photo.upright);
        ASSERT_EQ(qvtest::RunTool(args).exitCode, 0);
      }
      if (orientation == 1) {
        ASSERT_TRUE(qvtest::WriteFile(photo.upright, qvtest::ReadFile(photo.path)));
      }
      // Tagged below, every photo in one start of exiftool (a command a photo).
      tagging.insert(tagging.end(),
                     {"-q", "-overwrite_original", "-Make=Phonemaker",
                      "-Orientation#=" + std::to_string(orientation), photo.path, "-execute"});
      photos.push_back(photo);
    }
  }
  ASSERT_EQ(photos.size(), 10u);
  tagging.pop_back();
  const qvtest::ToolResult tagged = qvtest::RunTool(tagging);
  ASSERT_EQ(tagged.exitCode, 0) << tagged.errorOutput;
  std::vector<std::string> sources, uprights;
  for (const Photo& p : photos) {
    sources.push_back(p.path);
    uprights.push_back(p.upright);
  }
  const std::vector<std::string> descriptions = qvcolour::ProfileDescriptionsOf(exiftool, sources);
  const std::vector<std::vector<int>> expected = qvcolour::MagickCentresOf(uprights);
  std::vector<std::vector<int>> stored;
  for (const std::string& upright : uprights) {
    LImageBuffer image;
    ASSERT_GT(LoadImageFile(&image, upright.c_str(), 1000), 0);
    stored.push_back(qvcolour::OwnCentres(image));
  }
  options.preserveMetadata = true;
  // A JPEG output may come out larger than the photograph: it is kept all the same.
  options.largerOutputRule = 0;
  struct Output {
    int32_t codec;
    const char* extension;
    bool magickConverts;
    int tolerance;  // two lossy generations at flat centres
  };
  const Output outputs[] = {
      {kImageCodecJPG, "jpg", true, 4},    {kImageCodecPNG, "png", true, 3},
      {kImageCodecWEBP, "webp", true, 8},  {kImageCodecTIFF, "tif", true, 3},
      {kImageCodecAVIF, "avif", false, 8}, {kImageCodecHEIF, "heic", false, 8}};
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.extension);
    SetOutput(o.codec);
    ASSERT_EQ(Run(sources), 0);
    std::vector<std::string> targets;
    for (const Photo& p : photos) {
      ASSERT_EQ(log.LastStatusOf(p.path), 10) << p.path;
      targets.push_back(out + "/" + p.name + LImageCodec(o.codec).GetOutputExtension());
    }
    const auto tags =
        qvtest::ExiftoolTags({"-ProfileDescription", "-Make", "-Orientation"}, targets);
    const auto centres = qvcolour::MagickCentresOf(targets);
    for (size_t i = 0; i < photos.size(); ++i) {
      SCOPED_TRACE(targets[i]);
      ASSERT_EQ(tags[i].size(), 3u);
      EXPECT_EQ(tags[i][0], descriptions[i]);
      EXPECT_EQ(tags[i][1], "Phonemaker");
      EXPECT_TRUE(tags[i][2] == "Horizontal (normal)" || tags[i][2].empty()) << tags[i][2];
      LImageBuffer back;
      ASSERT_GT(LoadImageFile(&back, targets[i].c_str(), 1000), 0);
      EXPECT_EQ(back.GetWidth(), 64);
      EXPECT_EQ(back.GetHeight(), 16);
      if (o.magickConverts) {
        EXPECT_LE(qvcolour::LargestDifference(centres[i], expected[i]), o.tolerance);
      } else {
        EXPECT_LE(qvcolour::LargestDifference(qvcolour::OwnCentres(back), stored[i]), o.tolerance);
      }
    }
  }
}

// A PNG's texts (tEXt, zTXt, iTXt, compressed or not, in Latin-1 or UTF-8) stay texts in a PNG
// output and fill the Exif fields that hold them in the others, as exiftool reads them.
TEST_F(BatchConversionRun, PngTextsAreKeptAndCarriedIntoExifFields) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  const std::string png = src + "/texts.png";
  ASSERT_TRUE(qvtest::SavePicture(png, 32, 24, 3));
  const auto chunk = [](const char* type, const std::string& data) {
    std::string c(4, '\0');
    StoreBE32(reinterpret_cast<uint8_t*>(&c[0]), uint32_t(data.size()));
    c += type;
    c += data;
    std::string crc(4, '\0');
    StoreBE32(reinterpret_cast<uint8_t*>(&crc[0]),
              ComputeCrc32(reinterpret_cast<const uint8_t*>(c.data()) + 4, 4 + data.size()));
    return c + crc;
  };
  const auto deflated = [](const std::string& text) {
    LMemoryBlock block;
    EXPECT_EQ(ZlibDeflate(nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                          uint32_t(text.size()), &block),
              0);
    return std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
  };
  const std::string nul(1, '\0');
  const std::string chunks =
      chunk("tEXt", "Title" + nul + "Harbour at dawn") +
      chunk("zTXt", "Description" + nul + nul + deflated("Boats leaving the harbour")) +
      chunk("iTXt", "Author" + nul + std::string("\x01\x00", 2) + "en" + nul + nul +
                        deflated("Zo\xc3\xab Faur\xc3\xa9")) +
      chunk("tEXt", "Copyright" + nul + "\xa9 2024 Zo\xeb") +
      chunk("iTXt", "Comment" + nul + std::string("\x00\x00", 2) + nul + nul + "kept as it is");
  std::string bytes = qvtest::ReadFile(png);
  bytes.insert(33, chunks);
  ASSERT_TRUE(qvtest::WriteFile(png, bytes));
  qvtest::SaveFuzzSeed("png_text", "texts.png", bytes);
  options.preserveMetadata = true;

  SetOutput(kImageCodecPNG);
  ASSERT_EQ(Run({png}), 0);
  ASSERT_EQ(log.LastStatusOf(png), 10);
  const std::string pngOut = out + "/texts.png";
  EXPECT_EQ(qvtest::RunTool({exiftool, "-s3", "-PNG:Title", "-PNG:Description", "-PNG:Author",
                             "-PNG:Copyright", "-PNG:Comment", pngOut})
                .output,
            "Harbour at dawn\nBoats leaving the harbour\nZo\xc3\xab Faur\xc3\xa9\n\xc2\xa9 2024 "
            "Zo\xc3\xab\nkept as it is\n");

  SetOutput(kImageCodecJPG);
  ASSERT_EQ(Run({png}), 0);
  ASSERT_EQ(log.LastStatusOf(png), 10);
  EXPECT_EQ(qvtest::RunTool({exiftool, "-s3", "-EXIF:ImageDescription", "-EXIF:Artist",
                             "-EXIF:Copyright", out + "/texts.jpg"})
                .output,
            "Boats leaving the harbour\nZo\xc3\xab Faur\xc3\xa9\n\xc2\xa9 2024 Zo\xc3\xab\n");
}

// A JPEG output's Exif and XMP go out with its encoder's segments, in the order a rewrite of the
// finished file gave them (the JFIF header, the Exif, the XMP, the colour profile): the output is
// written once, so that no temporary copy elsewhere (in the caches folder, which cannot be made
// here) and no move over the finished file stand between the photograph and its metadata. Shrunk
// (the 4:2:0 planes' route) or not (the RGB route), the tags are the source's as exiftool reads them.
TEST_F(BatchConversionRun, JpegOutputsCarryExifAndXmpInTheirOwnSegments) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  const std::string jpeg = src + "/tagged.jpg";
  ASSERT_TRUE(qvtest::SavePicture(jpeg, 64, 48, 3));
  ASSERT_EQ(qvtest::RunTool({exiftool, "-q", "-overwrite_original", "-Make=Lensmaker", "-Model=Field 9",
                             "-XMP-dc:Title=A field at dusk", jpeg})
                .exitCode,
            0);
  // The caches folder lies under a file: nothing can be made there.
  const std::string blocker = dir.file("not a folder");
  ASSERT_TRUE(qvtest::WriteFile(blocker, "x"));
  const char* saved = getenv("XDG_CACHE_HOME");
  const std::string savedCaches = saved ? saved : "";
  setenv("XDG_CACHE_HOME", (blocker + "/cache").c_str(), 1);
  options.preserveMetadata = true;
  for (const int percent : {100, 50}) {
    SCOPED_TRACE(percent);
    options.defaultEffects.resize.enabled = percent != 100;
    options.defaultEffects.resize.scaleApplyEffects = true;
    options.defaultEffects.resize.resize.scaleOptions = ResizeModePercentage;
    options.defaultEffects.resize.resize.percent = percent;
    options.defaultEffects.resize.resize.downscale = 1;
    ASSERT_EQ(Run({jpeg}), 0);
    EXPECT_EQ(log.LastStatusOf(jpeg), 10);
    const std::string written = out + "/tagged.jpg";
    EXPECT_EQ(qvtest::RunTool({exiftool, "-s3", "-Make", "-Model", "-XMP-dc:Title", "-File:ImageWidth", written})
                  .output,
              "Lensmaker\nField 9\nA field at dusk\n" + std::to_string(64 * percent / 100) + "\n");
    // The segments in the file's order: exiftool's listing of its JPEG markers.
    const std::string markers = qvtest::RunTool({exiftool, "-v3", written}).output;
    const size_t jfif = markers.find("JPEG APP0 (14 bytes)"), exif = markers.find("APP1 ("),
                 xmp = markers.find("APP1 (", exif + 1);
    ASSERT_NE(jfif, std::string::npos) << markers;
    ASSERT_NE(xmp, std::string::npos) << markers;
    EXPECT_LT(jfif, exif);
    EXPECT_NE(markers.find("Exif", exif), std::string::npos);
    EXPECT_LT(markers.find("XMP", xmp), markers.find("JPEG DQT", xmp)) << markers;
  }
  if (saved) setenv("XDG_CACHE_HOME", savedCaches.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
}

// The free space of the output folder's own file system, as df reports it; a batch whose folder
// reports less room than its pictures' pixels take still converts: only a write that fails says
// the disk is full.
TEST_F(BatchConversionRun, FreeSpaceOfTheOutputFolderItselfRefusesNoFile) {
  QV_REQUIRE_TOOL(df, "df");
  std::string avail = qvtest::RunTool({df, "-B1", "--output=avail", out}).output;
  uint64_t reported = std::stoull(avail.substr(avail.find('\n') + 1));
  uint64_t measured = GetFreeDiskSpace(out);
  EXPECT_NEAR(double(measured), double(reported), 64.0 * 1024 * 1024);
  // Other programs write meanwhile: the two readings of one volume agree within a margin.
  EXPECT_NEAR(double(GetFreeDiskSpace(out + "/missing")), double(GetFreeDiskSpace("/")),
              64.0 * 1024 * 1024);
  EXPECT_TRUE(HasRoomForOutput(1, out));
  SetFreeSpaceQuery([](const char*) -> uint64_t { return 15000001; });
  EXPECT_TRUE(HasRoomForOutput(1000000, out + "/file.pdf"));
  SetFreeSpaceQuery([](const char*) -> uint64_t { return 15000000; });
  EXPECT_FALSE(HasRoomForOutput(1000000, out + "/file.pdf"));

  SetFreeSpaceQuery([](const char*) -> uint64_t { return 32 * 32 * 16 - 1; });
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(src + "/f" + std::to_string(i) + ".png");
    ASSERT_TRUE(qvtest::SavePicture(files.back(), 32, 32, i));
  }
  EXPECT_EQ(Run(files, 1), 0);
  for (const std::string& file : files) EXPECT_EQ(log.LastStatusOf(file), kFileStatusConverted);
  EXPECT_EQ(qvtest::ListFolder(out).size(), 4u);
  EXPECT_EQ(job->failedCount, 0u);
}

// A disk that fills up part way through a batch (a 1 MiB memory file system, in a private mount
// namespace of a child process; the free-space rule answered generously so that the writes
// themselves fail): every file under a final name is a whole picture, an earlier output that
// could not be replaced keeps its bytes, and no temporary file stays.
TEST_F(BatchConversionRun, AFullDiskKeepsFinishedOutputsWholeAndLeavesNothingBehind) {
  QV_REQUIRE_TOOL(identify, "identify");
  const std::string tiny = dir.file("tiny"), seen = dir.file("seen");
  ASSERT_EQ(mkdir(tiny.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(seen.c_str(), 0755), 0);
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(src + "/d" + std::to_string(i) + ".png");
    ASSERT_TRUE(qvtest::SavePicture(files.back(), 400, 300, i));
  }
  SetOutput(kImageCodecBMP);  // 360 KB a picture: the third does not fit
  options.outputFolder = tiny;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(77);
    SetFreeSpaceQuery([](const char*) -> uint64_t { return uint64_t{1} << 40; });
    // The first source's output exists already and is replaced (Overwrite).
    if (!qvtest::WriteFile(tiny + "/d0.bmp", "old")) _exit(1);
    std::string statuses;
    for (const std::string& file : files) {
      QVConversionJobItem item;
      item.sourcePath = file;
      item.outputFolder = tiny;
      item.options = &options;
      LDefaultProgressHandler quiet;
      statuses += std::to_string(ConvertFile(quiet, item)) + " ";
    }
    // What the memory file system holds is copied out for the checks.
    for (const std::string& name : qvtest::ListFolder(tiny)) {
      if (!qvtest::WriteFile(seen + "/" + name, qvtest::ReadFile(tiny + "/" + name))) _exit(1);
    }
    _exit(qvtest::WriteFile(dir.file("statuses"), statuses) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount a memory file system here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::istringstream read(qvtest::ReadFile(dir.file("statuses")));
  std::set<std::string> want;
  int converted = 0, failed = 0;
  for (int i = 0; i < 8; ++i) {
    int32_t result = 0;
    read >> result;
    const std::string name = "d" + std::to_string(i) + ".bmp";
    SCOPED_TRACE(name);
    if (result == kFileStatusConverted) {
      ++converted;
      want.insert(name);
      EXPECT_EQ(Identify("%m %w %h", seen + "/" + name), "BMP 400 300");
    } else {
      EXPECT_EQ(result, kFileStatusSaveFailed);
      ++failed;
      if (i == 0) want.insert(name);
    }
  }
  EXPECT_GE(converted, 1);
  EXPECT_GE(failed, 1);
  EXPECT_EQ(qvtest::ListFolder(seen), want);
  if (qvtest::ReadFile(seen + "/d0.bmp") != "old") {
    EXPECT_EQ(Identify("%m %w %h", seen + "/d0.bmp"), "BMP 400 300");
  }
}

// A disk with room for 4, 7 or 14 of a batch's outputs, its free space as the file system tells
// it: the workers' partial files fill it together, yet exactly the files that fit are written (a
// file whose write failed beside others is tried again alone), the others are named with the
// disk as their reason, and no partial file stays. No guess from the pictures' sizes (16 bytes
// a source pixel is four times what each output takes) refuses a file that fits. On a small
// memory file system mounted for the test.
TEST_F(BatchConversionRun, AFullDiskStillWritesTheFilesThatFit) {
  QV_REQUIRE_TOOL(identify, "identify");
  // 30 names of one picture of noise (links to one file), which no output packs.
  LImageBuffer noise;
  qvtest::MakeNoise(noise, 1000, 1000, 12345);
  std::vector<std::string> files;
  for (int i = 0; i < 30; ++i) {
    files.push_back(src + "/f" + std::to_string(100 + i) + ".png");
    if (i == 0) {
      ASSERT_TRUE(SaveImageFile(&noise, files.back().c_str()));
    } else {
      ASSERT_EQ(link(files[0].c_str(), files.back().c_str()), 0);
    }
  }
  // Twice as large each way, point sampled, as JPEG of the highest quality: outputs of
  // megabytes, written while they are encoded, side by side.
  SetOutput(kImageCodecJPG);
  options.encodeSettings.jpeg.SetQuality(100);
  options.largerOutputRule = 0;
  QVEffectsResizeProperties& resize = options.defaultEffects.resize;
  resize.enabled = true;
  resize.scaleApplyEffects = true;
  resize.resize.scaleOptions = ResizeModePercentage;
  resize.resize.percent = 200;
  resize.resize.upscale = 0;
  ASSERT_EQ(Run({files[0]}), 0);
  const uint64_t pages = (qvtest::ReadFile(out + "/f100.jpg").size() + 4095) / 4096;
  ASSERT_GT(pages, 512u);
  const std::string disk = dir.file("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  qvtest::MemoryDisk mounted(disk, "4m");
  if (!mounted.Mounted()) GTEST_SKIP() << "no memory file system can be mounted here";
  options.outputFolder = disk;
  for (const uint64_t fit : {4u, 7u, 14u}) {
    SCOPED_TRACE(std::to_string(fit) + " fit");
    for (const std::string& name : qvtest::ListFolder(disk)) unlink((disk + "/" + name).c_str());
    // Room for the outputs that fit and half of one more.
    ASSERT_TRUE(mounted.Resize(std::to_string((fit * pages + pages / 2) * 4) + "k"));
    ASSERT_LT(GetFreeDiskSpace(disk), uint64_t(1000) * 1000 * 16 * fit);
    log.records.clear();
    EXPECT_EQ(Run(files), 2);
    const std::set<std::string> written = qvtest::ListFolder(disk);
    EXPECT_EQ(written.size(), fit);
    EXPECT_EQ(job->convertedCount, fit);
    EXPECT_EQ(job->failedCount, 30 - fit);
    for (const std::string& name : written) {
      EXPECT_NE(name[0], '.') << name;
      EXPECT_EQ(Identify("%m %w %h", disk + "/" + name), "JPEG 2000 2000") << name;
    }
    for (const std::string& file : files) {
      const int32_t last = log.LastStatusOf(file);
      if (written.count(GetPathFileTitle(GetPathFileName(file)) + ".jpg")) {
        EXPECT_EQ(last, kFileStatusConverted) << file;
      } else {
        EXPECT_TRUE(last == kFileStatusNoDiskSpace || last == kFileStatusDiskFullNotReached)
            << file << " " << last;
      }
    }
  }
}

// A JPEG that libjpeg ends with an error part way through its data (its entropy data runs into a
// table of impossible length; the rows after it would come out grey), or whose data it loses part
// way with only a warning (the entropy data runs into an application segment: the rest of the
// picture would be grey blocks), fails the file, whether its rows go straight into a PNG, the
// whole picture into a BMP or through a resize, and the output it would replace keeps its bytes.
// Damage that loses nothing (bytes between the header's markers) still converts.
TEST_F(BatchConversionRun, AJpegThatEndsInAnErrorFailsAndKeepsTheOutput) {
  const std::string good = src + "/good.jpg";
  ASSERT_TRUE(qvtest::SavePicture(good, 400, 300, 3));
  const std::string bytes = qvtest::ReadFile(good);
  const size_t sos = bytes.find("\xFF\xDA");
  ASSERT_NE(std::string::npos, sos);
  const size_t data = sos + 2 + ((uint8_t(bytes[sos + 2]) << 8) | uint8_t(bytes[sos + 3]));
  auto damaged = [&](const std::string& name, const std::string& marker) {
    std::string file = bytes;
    file.replace((data + file.size() - 2) / 2, marker.size(), marker);
    EXPECT_TRUE(qvtest::WriteFile(src + "/" + name, file));
    return src + "/" + name;
  };
  const std::string fatal = damaged("fatal.jpg", std::string("\xFF\xC4\x00\x00", 4));
  const std::string lost = damaged("lost.jpg", std::string("\xFF\xE1\x00\x04", 4));
  const std::string padded = src + "/padded.jpg";
  ASSERT_TRUE(
      qvtest::WriteFile(padded, bytes.substr(0, sos) + std::string(4, '\0') + bytes.substr(sos)));
  struct Case {
    const char* name;
    int32_t output;
    int percent;  // 0: no resize
  } cases[] = {{"PNG, rows as read", kImageCodecPNG, 0},
               {"BMP", kImageCodecBMP, 0},
               {"PNG at half size", kImageCodecPNG, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOutput(c.output);
    options.defaultEffects.resize.enabled = c.percent != 0;
    options.defaultEffects.resize.resize.scaleOptions = ResizeModePercentage;
    options.defaultEffects.resize.resize.percent = c.percent;
    const std::string extension = c.output == kImageCodecPNG ? ".png" : ".bmp";
    for (const char* name : {"/fatal", "/lost"})
      ASSERT_TRUE(qvtest::WriteFile(out + name + extension, "old"));
    log.records.clear();
    EXPECT_EQ(Run({fatal, lost, padded}, 1), 0);
    EXPECT_EQ(log.LastStatusOf(fatal), kFileStatusLoadFailed);
    EXPECT_EQ(log.LastStatusOf(lost), kFileStatusLoadFailed);
    for (const char* name : {"/fatal", "/lost"})
      EXPECT_EQ(qvtest::ReadFile(out + name + extension), "old");
    EXPECT_TRUE(IsConvertedStatus(log.LastStatusOf(padded))) << log.LastStatusOf(padded);
    EXPECT_EQ(
        qvtest::ListFolder(out),
        (std::set<std::string>{"fatal" + extension, "lost" + extension, "padded" + extension}));
    for (const char* name : {"/fatal", "/lost", "/padded"})
      unlink((out + name + extension).c_str());
  }
}

TEST_F(BatchConversionRun, MirroredOutputFolders) {
  std::string base = src + "/b";
  std::string deep = base + "/c";
  ASSERT_TRUE(CreateFolderRecursive(deep.c_str()));
  std::string inside = deep + "/x.png", outside = src + "/y.png";
  ASSERT_TRUE(qvtest::SavePicture(inside, 8, 8, 1));
  ASSERT_TRUE(qvtest::SavePicture(outside, 8, 8, 2));
  options.mirrorBaseFolder = base;
  ASSERT_EQ(Run({inside}), 0);
  EXPECT_TRUE(FileExists((out + "/b/c/x.jpg").c_str()));
  EXPECT_EQ(Run({outside, inside}), 2);
  EXPECT_EQ(log.LastStatusOf(outside), 17);
}

}  // namespace

namespace {

const char kSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">"
    "<rect x=\"0\" y=\"0\" width=\"100\" height=\"50\" fill=\"#ff0000\"/>"
    "<circle cx=\"50\" cy=\"25\" r=\"20\" fill=\"#0000ff\"/></svg>";

class VectorConversionRun : public BatchConversionRun {
 protected:
  void SetUp() override {
    BatchConversionRun::SetUp();
    ASSERT_TRUE(RegisterSvgCodec());
    RegisterConversionDrawingRoutes();
    svg = src + "/drawing.svg";
    ASSERT_TRUE(qvtest::WriteFile(svg, kSvg));
  }
  std::string svg;
};

TEST_F(VectorConversionRun, SvgToPdfStaysVectorUnlessPixelEffectsAskForAPicture) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  SetOutput(kImageCodecPDF);
  ASSERT_EQ(Run({svg}), 0);
  ASSERT_EQ(log.LastStatusOf(svg), 10);
  std::string pdf = out + "/drawing.pdf";
  auto info = qvtest::RunTool({pdfinfo, pdf});
  EXPECT_NE(info.output.find("Pages:           1\n"), std::string::npos) << info.output;
  std::string images = qvtest::RunTool({pdfimages, "-list", pdf}).output;
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2);  // the header lines only
  EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{"drawing.pdf"});

  options.defaultEffects.filterEnabled = true;
  options.defaultEffects.filter = 1;
  options.outputFolder = dir.file("filtered");
  mkdir(options.outputFolder.c_str(), 0755);
  ASSERT_EQ(Run({svg}), 0);
  ASSERT_EQ(log.LastStatusOf(svg), 10);
  images = qvtest::RunTool({pdfimages, "-list", options.outputFolder + "/drawing.pdf"}).output;
  EXPECT_GE(std::count(images.begin(), images.end(), '\n'), 3);  // a picture of the page
}

TEST_F(VectorConversionRun, SvgToPngAtTheChosenResolution) {
  SetOutput(kImageCodecPNG);
  for (int dpi : {72, 144}) {
    options.dpi = dpi;
    options.vectorConversion = VectorConversionByDpi;
    ASSERT_EQ(Run({svg}), 0);
    ASSERT_EQ(log.LastStatusOf(svg), 10);
    LImageBuffer back;
    ASSERT_GT(LoadImageFile(&back, (out + "/drawing.png").c_str(), 1000), 0);
    EXPECT_NEAR(back.GetWidth(), 100 * dpi / 96, 1) << dpi;
  }
  options.vectorConversion = VectorConversionByPixelWidth;
  options.pixelWidth = 300;
  ASSERT_EQ(Run({svg}), 0);
  LImageBuffer back;
  ASSERT_GT(LoadImageFile(&back, (out + "/drawing.png").c_str(), 1000), 0);
  EXPECT_NEAR(back.GetWidth(), 300, 1);
}

// A vector source converted to a pixel size is drawn at that size, its page transform scaled,
// not drawn at the chosen resolution and resampled: a square whose edges fall on whole pixels at
// the size asked keeps them hard (no pixel between its colour and the white around it), for an
// SVG and a PDF source alike, and the picture keeps the resolution chosen.
TEST_F(VectorConversionRun, AVectorSourceIsDrawnAtTheSizeTheResizeAsks) {
  const std::string drawing = src + "/square.svg", page = src + "/square.pdf";
  ASSERT_TRUE(qvtest::WriteFile(
      drawing,
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
      "<rect x=\"20\" y=\"20\" width=\"60\" height=\"60\" fill=\"#0000ff\"/></svg>"));
  const std::string content = "0 0 1 rg 20 20 60 60 re f";
  ASSERT_TRUE(qvtest::WriteFile(
      page, qvtest::ClassicPdf(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
                 "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                     "\nendstream"})));
  ASSERT_TRUE(RegisterPdfImagePages());
  SetOutput(kImageCodecPNG);
  options.dpi = 300;
  options.vectorConversion = VectorConversionByDpi;
  QVEffectsResizeProperties& resize = options.defaultEffects.resize;
  resize.enabled = true;
  resize.scaleApplyEffects = true;
  resize.resize.scaleOptions = ResizeModeOriginalAspectRatio;
  resize.resize.width = 500;
  resize.resize.height = 500;
  for (const std::string& source : {drawing, page}) {
    SCOPED_TRACE(source);
    ASSERT_EQ(Run({source}), 0);
    ASSERT_EQ(log.LastStatusOf(source), kFileStatusConverted);
    LImageBuffer back;
    const std::string png = out + "/" + GetPathFileTitle(source) + ".png";
    ASSERT_GT(LoadImageFile(&back, png.c_str(), 1000), 0);
    ASSERT_EQ(back.GetWidth(), 500);
    ASSERT_EQ(back.GetHeight(), 500);
    EXPECT_NEAR(back.GetFormat().GetResolutionX() / 39.37007874015748, 300, 1);
    // Across each edge, on the row and the column through the middle.
    int between = 0;
    for (int along = 0; along < 500; ++along) {
      for (const auto& [x, y] : {std::pair{along, 250}, std::pair{250, along}}) {
        const uint8_t* p = back.GetPixels() + size_t(y) * back.GetStride() + size_t(x) * 4;
        const bool white = p[0] > 250 && p[1] > 250 && p[2] > 250;
        const bool blue = p[0] > 250 && p[1] < 5 && p[2] < 5;
        if (!white && !blue) ++between;
      }
    }
    EXPECT_EQ(between, 0);
  }
}

// A vector source whose later page cannot be written leaves none of its pages: the pages
// already exported neither replace existing files nor are listed.
TEST_F(VectorConversionRun, AMultiPageSourceFailingOnALaterPageWritesNoPage) {
  QV_REQUIRE_TOOL(xmllint, "xmllint");
  const std::string ai = src + "/art.ai";
  {
    cairo_surface_t* surface = cairo_pdf_surface_create(ai.c_str(), 120, 80);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < 3; ++page) {
      cairo_set_source_rgb(cr, page == 0, page == 1, page == 2);
      cairo_rectangle(cr, 10, 10, 50 + 10 * page, 40);
      cairo_fill(cr);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
  SetOutput(kImageCodecSVG);
  const std::string existing = out + "/art-page1.svg";
  ASSERT_TRUE(qvtest::WriteFile(existing, "kept"));
  ASSERT_EQ(mkdir((out + "/art-page2.svg").c_str(), 0755), 0);  // no file can replace it
  ASSERT_EQ(Run({ai}), 0);
  EXPECT_EQ(log.LastStatusOf(ai), 9);
  EXPECT_EQ(qvtest::ReadFile(existing), "kept");
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"art-page1.svg", "art-page2.svg"}));
  EXPECT_TRUE(job->GetOutputFiles().empty());

  ASSERT_EQ(rmdir((out + "/art-page2.svg").c_str()), 0);
  ASSERT_EQ(Run({ai}), 0);
  EXPECT_EQ(log.LastStatusOf(ai), 10);
  EXPECT_EQ(job->GetOutputFiles().size(), 3u);
  for (const char* name : {"art-page1.svg", "art-page2.svg", "art-page3.svg"}) {
    const auto lint = qvtest::RunTool({xmllint, "--noout", out + "/" + name});
    EXPECT_EQ(lint.exitCode, 0) << name << lint.errorOutput;
  }
}

// A page whose content asks more work than a page is given is written as far as it was drawn,
// and the file's status is followed by a note that says so; a page drawn whole has none.
TEST_F(VectorConversionRun, APageDrawnInPartIsConvertedWithANote) {
  SetOutput(kImageCodecSVG);
  for (const auto& [levels, partial] : {std::pair<int, bool>{8, true}, {3, false}}) {
    const std::string ai = src + "/forms" + std::to_string(levels) + ".ai";
    ASSERT_TRUE(qvtest::WriteFile(ai, qvtest::FormChainPdf(levels)));
    ASSERT_EQ(Run({ai}), 0);
    const std::vector<int32_t> statuses = log.StatusesOf(ai);
    EXPECT_EQ(log.LastStatusOf(ai), kFileStatusConverted) << levels;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kFileStatusPageIncomplete),
              partial ? 1 : 0)
        << levels;
    EXPECT_NE(qvtest::ReadFile(out + "/forms" + std::to_string(levels) + ".svg").find("<path"),
              std::string::npos);
  }
}

TEST_F(VectorConversionRun, PdfBasedIllustratorFileToSvgStaysVector) {
  QV_REQUIRE_TOOL(xmllint, "xmllint");
  // An Illustrator file saved with PDF content, here written by cairo: a red square, a blue
  // stroke and a line of text.
  const std::string ai = src + "/art.ai";
  {
    cairo_surface_t* surface = cairo_pdf_surface_create(ai.c_str(), 200, 100);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 10, 10, 60, 60);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, 90, 20);
    cairo_curve_to(cr, 120, 90, 150, 0, 190, 80);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 14);
    cairo_move_to(cr, 90, 95);
    cairo_show_text(cr, "vector");
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
  SetOutput(kImageCodecSVG);
  ASSERT_EQ(Run({ai}), 0);
  ASSERT_EQ(log.LastStatusOf(ai), 10);
  const std::string svgOut = out + "/art.svg";
  const auto lint = qvtest::RunTool({xmllint, "--noout", svgOut});
  EXPECT_EQ(lint.exitCode, 0) << lint.errorOutput;
  const std::string text = qvtest::ReadFile(svgOut);
  // Paths, not a picture of the page.
  EXPECT_NE(text.find("<path"), std::string::npos);
  EXPECT_EQ(text.find("<image"), std::string::npos);
  EXPECT_NE(text.find("fill='#ff0000'"), std::string::npos);
  EXPECT_NE(text.find("stroke='#0000ff'"), std::string::npos);
  EXPECT_NE(text.find("width='70.555556mm'"), std::string::npos);

  // Protected without the password: the file is reported as encrypted.
  const std::string qpdf = qvtest::FindTool("qpdf");
  if (qpdf.empty()) return;
  const std::string locked = src + "/locked.ai";
  ASSERT_EQ(qvtest::RunTool({qpdf, "--encrypt", "u", "o", "128", "--use-aes=y", "--", ai, locked})
                .exitCode,
            0);
  Run({locked});
  EXPECT_EQ(log.LastStatusOf(locked), 6);
}

}  // namespace

namespace {

TEST_F(BatchConversionRun, LargerSameFormatOutputIsDroppedBeforeItReplacesAnything) {
  // A small, coarse JPEG re-encoded at full quality grows.
  std::string source = src + "/grow.jpg";
  {
    LImageBuffer image;
    qvtest::MakePicture(image, 200, 150, 3);
    LImageEncodeSettings coarse;
    coarse.jpeg.quality = 20;
    ASSERT_TRUE(SaveImageFileWithSettings(&image, source.c_str(), &coarse, 1000));
  }
  options.encodeSettings.jpeg.quality = 100;
  options.outputFolder = src;  // beside the source, replacing files of that name
  options.overwrite = 1;
  std::string original = qvtest::ReadFile(source);
  ASSERT_EQ(Run({source}), 0);
  EXPECT_EQ(log.LastStatusOf(source), 18);
  EXPECT_STREQ(GetFileStatusText(18), "Output file size larger than input");
  EXPECT_EQ(qvtest::ReadFile(source), original);  // the source it would have replaced is kept
  EXPECT_EQ(qvtest::ListFolder(src), std::set<std::string>{"grow.jpg"});
  EXPECT_EQ(job->failedCount, 1u);

  // A run told to keep larger outputs keeps them whatever the settings say.
  options.largerOutputRule = 0;
  ASSERT_EQ(Run({source}), 0);
  EXPECT_EQ(log.LastStatusOf(source), 10);
  ASSERT_EQ(unlink((src + "/grow-1.jpg").c_str()), 0);
  options.largerOutputRule = -1;

  ASSERT_TRUE(SetSettingString("Options", "ProhibitLargerOutput", "0"));
  ASSERT_TRUE(SetSettingString("Options", "PromptConvertOutputLarger", "0"));
  ASSERT_EQ(Run({source}), 0);
  EXPECT_EQ(log.LastStatusOf(source), 10);
  EXPECT_EQ(options.largerOutputRule, -1);  // the batch settled its own copy of the rule
  // Replace never writes over the source itself: the output takes a numbered name beside it.
  EXPECT_EQ(qvtest::ReadFile(source), original);
  EXPECT_GT(qvtest::ReadFile(src + "/grow-1.jpg").size(), original.size());
  EXPECT_EQ(qvtest::ListFolder(src), (std::set<std::string>{"grow.jpg", "grow-1.jpg"}));
}

// A batch reads the larger-output rule once, not once a file: a setting changed while it runs
// reaches the next batch.
TEST_F(BatchConversionRun, TheLargerOutputRuleIsReadOnceABatch) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(src + "/r" + std::to_string(i) + ".png");
    ASSERT_TRUE(qvtest::SavePicture(files.back(), 32, 24, i));
  }
  const uint64_t prohibit = GetSettingReadCount("Options", "ProhibitLargerOutput");
  const uint64_t prompt = GetSettingReadCount("Options", "PromptConvertOutputLarger");
  ASSERT_EQ(Run(files), 0);
  EXPECT_EQ(job->convertedCount, files.size());
  EXPECT_LE(GetSettingReadCount("Options", "ProhibitLargerOutput") - prohibit, 1u);
  EXPECT_EQ(GetSettingReadCount("Options", "PromptConvertOutputLarger") - prompt, 1u);
}

// A photograph put into a PDF goes in as its own JPEG data while nothing changed its pixels: the
// page's picture is that data byte for byte (up to its end marker), drawn as the source, and the
// document is hardly larger than the photograph. A turned photograph is that data turned by the
// page's matrix, upright in every viewer; a CMYK one with its own profile is that data with its
// profile and the Decode array its inverted inks need, every viewer drawing what we decode; a CMYK
// one without a profile as process inks drawn as we decode them. A picture that an effect changed
// goes in as deflated pixels.
TEST_F(BatchConversionRun, UnchangedJpegsGoIntoPdfAsTheirOwnData) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  RegisterPdfImagePages();
  const std::string png = dir.file("ramp.png");
  ASSERT_TRUE(qvjpegpdf::WriteRampPng(png, 160, 120));
  struct Case {
    const char* name;
    std::vector<std::string> magick;
    const char* exif;    // exiftool option, or null
    bool trailing;       // bytes after the end marker, as motion photos carry
    bool flipped;        // an effect changes the pixels
    const char* stored;  // what pdfimages says of the page's picture
  };
  const Case cases[] = {
      {"baseline", {}, nullptr, false, false, "jpeg"},
      {"progressive", {"-interlace", "Plane"}, nullptr, false, false, "jpeg"},
      {"grey", {"-colorspace", "Gray"}, nullptr, false, false, "jpeg"},
      {"trailing data", {}, nullptr, true, false, "jpeg"},
      {"orientation 6", {}, "-Orientation#=6", false, false, "jpeg"},
      {"orientation 8", {}, "-Orientation#=8", false, false, "jpeg"},
      {"orientation 3", {}, "-Orientation#=3", false, false, "jpeg"},
      {"orientation 5, mirrored", {}, "-Orientation#=5", false, false, "jpeg"},
      {"cmyk", {"-colorspace", "CMYK"}, nullptr, false, false, "jpeg"},
      {"cmyk with its profile",
       {"-colorspace", "CMYK", "-profile", qvcolour::IccPath("ps_cmyk.icc")},
       nullptr,
       false,
       false,
       "jpeg"},
      {"cmyk with its profile, orientation 6",
       {"-colorspace", "CMYK", "-profile", qvcolour::IccPath("ps_cmyk.icc")},
       "-Orientation#=6",
       false,
       false,
       "jpeg"},
      {"flipped by an effect", {}, nullptr, false, true, "image"},
  };
  SetOutput(kImageCodecPDF);
  options.encodeSettings.pdf.paperSize = 80;  // the page as large as the picture
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = src + "/photo.jpg";
    ASSERT_TRUE(qvjpegpdf::MakeJpeg(convert, png, jpeg, c.magick));
    if (c.exif) {
      ASSERT_EQ(qvtest::RunTool({exiftool, "-q", "-overwrite_original", c.exif, jpeg}).exitCode, 0);
    }
    const std::string data = qvtest::ReadFile(jpeg);
    if (c.trailing) {
      ASSERT_TRUE(qvtest::WriteFile(jpeg, data + std::string(5000, 'v')));
    }
    qvtest::SaveFuzzSeed("system_image", std::string("pdf ") + c.name + ".jpg",
                         qvtest::ReadFile(jpeg));
    options.defaultEffects.flip = c.flipped ? 1 : 0;
    ASSERT_EQ(Run({jpeg}), 0);
    ASSERT_EQ(log.LastStatusOf(jpeg), 10);
    const std::string pdf = out + "/photo.pdf";
    EXPECT_EQ(qvjpegpdf::PictureEncodings(pdfimages, pdf), std::vector<std::string>{c.stored});
    if (std::string(c.stored) == "jpeg") {
      qvtest::TempDir streams;
      const auto dct = qvjpegpdf::DctStreams(pdfimages, pdf, streams.path());
      ASSERT_EQ(dct.size(), 1u);
      EXPECT_TRUE(dct[0] == qvjpegpdf::UpToEndMarker(data))
          << "the stream is not the source's data";
      // The document's own objects, and the ink profile of a CMYK photograph.
      EXPECT_LT(qvtest::ReadFile(pdf).size(), data.size() + 4096 + 8192 * (c.magick.size() > 2));
      EXPECT_GT(qvjpegpdf::PagePsnrAgainst(pdftoppm, pdf, 1, jpeg, dir.file("page")), 35);
      // Every viewer draws the page as we decode the photograph. CMYK inks go through their
      // profile, which a viewer without colour management cannot follow; pdftoppm smooths a
      // picture drawn at its own size, which the steep inks of a ramp make 34 to 36 dB (their
      // colours alone: InkJpegsAreDrawnInEveryViewerAsWeDecodeThem).
      const bool inks = c.magick.size() > 2;
      const bool cmyk = std::find(c.magick.begin(), c.magick.end(), "CMYK") != c.magick.end();
      if (c.exif || cmyk) {
        for (const auto& [viewer, psnr] : qvjpegpdf::ViewersPsnrAgainst(pdf, 1, jpeg, dir.path())) {
          std::printf("%s: %s %.1f dB\n", c.name, viewer.c_str(), psnr);
          if (inks && viewer.find("without colour management") != std::string::npos) continue;
          EXPECT_GE(psnr, cmyk && viewer == "pdftoppm" ? 33 : 40) << viewer;
        }
      }
    } else if (!c.flipped) {
      EXPECT_GT(qvjpegpdf::PagePsnrAgainst(pdftoppm, pdf, 1, jpeg, dir.file("page")), 35);
    }
    ASSERT_EQ(unlink(pdf.c_str()), 0);
  }
  options.defaultEffects.flip = 0;
}

// CMYK photographs go into a PDF as their own data, and every viewer shows their inks in the
// colours we decode them to: through their own profile, or without one, by the plain conversion
// (where DeviceCMYK alone is drawn in three different colours by the three viewers). Flat squares
// of inks, compared in their middles, where no viewer's smoothing reaches.
TEST_F(BatchConversionRun, InkJpegsAreDrawnInEveryViewerAsWeDecodeThem) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  RegisterPdfImagePages();
  constexpr int kCell = 16, kAcross = 12, kDown = 8;
  constexpr uint8_t kLevels[] = {0, 40, 90, 128, 170, 215, 255};
  std::string inks;
  uint32_t seed = 5;
  for (int y = 0; y < kDown * kCell; ++y) {
    for (int x = 0; x < kAcross * kCell; ++x) {
      uint32_t cell = uint32_t((y / kCell) * kAcross + x / kCell) * 2654435761u ^ seed;
      for (int ink = 0; ink < 4; ++ink, cell /= 7) inks += char(kLevels[cell % 7]);
    }
  }
  const std::string raw = dir.file("inks.cmyk");
  ASSERT_TRUE(qvtest::WriteFile(raw, inks));
  SetOutput(kImageCodecPDF);
  options.encodeSettings.pdf.paperSize = 80;
  // Ghostscript's two: a black of no ink left, and a press's grey black.
  for (const char* profile : {"", "ps_cmyk.icc", "default_cmyk.icc"}) {
    const bool profiled = *profile != 0;
    SCOPED_TRACE(profiled ? profile : "without a profile");
    const std::string jpeg = src + "/inks.jpg";
    std::vector<std::string> args = {convert, "-size", std::to_string(kAcross * kCell) + "x" +
                                                           std::to_string(kDown * kCell),
                                     "-depth", "8", "cmyk:" + raw};
    if (profiled) {
      args.push_back("-profile");
      args.push_back(qvcolour::IccPath(profile));
    }
    for (const char* more : {"-sampling-factor", "1x1", "-quality", "100"}) args.push_back(more);
    args.push_back(jpeg);
    ASSERT_EQ(qvtest::RunTool(args).exitCode, 0);
    ASSERT_EQ(Run({jpeg}), 0);
    ASSERT_EQ(log.LastStatusOf(jpeg), 10);
    const std::string pdf = out + "/inks.pdf";
    EXPECT_EQ(qvjpegpdf::PictureEncodings(pdfimages, pdf), std::vector<std::string>{"jpeg"});
    const auto figures = qvjpegpdf::ViewersPsnrAgainst(pdf, 1, jpeg, dir.path(), kCell);
    EXPECT_FALSE(figures.empty());
    for (const auto& [viewer, psnr] : figures) {
      std::printf("inks %s: %s %.1f dB\n", profiled ? profile : "without a profile",
                  viewer.c_str(), psnr);
      if (viewer.find("without colour management") != std::string::npos && profiled) continue;
      EXPECT_GE(psnr, 45) << viewer;
    }
    ASSERT_EQ(unlink(pdf.c_str()), 0);
  }
}

// Pixels a PDF must store anew (a resized photograph) go as JPEG at the PDF image quality below
// 100, deflated at 100: the quality decides the document's size, and the page still shows the
// picture.
TEST_F(BatchConversionRun, PdfImageQualityDecidesTheSizeOfPicturesStoredAnew) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  RegisterPdfImagePages();
  const std::string jpeg = src + "/photo.jpg";
  ASSERT_EQ(qvtest::RunTool({convert, "-seed", "7", "-size", "480x360", "plasma:fractal",
                             "-quality", "90", jpeg})
                .exitCode,
            0);
  SetOutput(kImageCodecPDF);
  options.encodeSettings.pdf.paperSize = 80;
  options.defaultEffects.resize.enabled = true;
  options.defaultEffects.resize.resize.scaleOptions = ResizeModePercentage;
  options.defaultEffects.resize.resize.percent = 50;
  options.defaultEffects.resize.resize.downscale = 1;
  options.defaultEffects.resize.scaleApplyEffects = true;
  const std::string pdf = out + "/photo.pdf";
  std::map<int, uint64_t> sizes;
  for (const int quality : {100, 90, 50}) {
    SCOPED_TRACE(quality);
    options.encodeSettings.pdf.quality = quality;
    ASSERT_EQ(Run({jpeg}), 0);
    ASSERT_EQ(log.LastStatusOf(jpeg), 10);
    EXPECT_EQ(qvjpegpdf::PictureEncodings(pdfimages, pdf),
              std::vector<std::string>{quality < 100 ? "jpeg" : "image"});
    sizes[quality] = qvtest::ReadFile(pdf).size();
    // The page against our own decoding of the photograph, at the page's size.
    EXPECT_GT(qvjpegpdf::PagePsnrAgainst(pdftoppm, pdf, 1, jpeg, dir.file("page")), 20);
    std::printf("PDF of a resized photograph at quality %d: %llu bytes\n", quality,
                (unsigned long long)sizes[quality]);
  }
  EXPECT_LT(sizes[90], sizes[100]);
  EXPECT_LT(sizes[50], sizes[90]);
  options.defaultEffects.resize.enabled = false;
}

// The conversion writes DOCX itself: nothing is handed in at start-up (this test wires nothing),
// and the package it writes is sound to unzip and xmllint and holds the picture.
TEST_F(BatchConversionRun, DocxOutputNeedsNoWriterHandedIn) {
  QV_REQUIRE_TOOL(identify, "identify");
  QV_REQUIRE_TOOL(unzip, "unzip");
  QV_REQUIRE_TOOL(xmllint, "xmllint");
  const std::string photo = src + "/photo.png";
  ASSERT_TRUE(qvtest::SavePicture(photo, 96, 48, 1));
  options.outputFormat = QVImageCodec{-1, QVOutputKind::kDocx};
  ASSERT_EQ(Run({photo}, 1), 0);
  EXPECT_EQ(log.LastStatusOf(photo), 10);
  const std::string parts = dir.file("parts");
  ASSERT_EQ(qvtest::CheckDocxPackage(out + "/photo.docx", parts), "");
  std::vector<std::string> media;
  qvtest::ListFilesBelow(parts + "/word/media", media);
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(qvtest::RunTool({identify, "-format", "%m %w %h", media[0]}).output, "PNG 96 48");
}

TEST_F(BatchConversionRun, SizeRefusalsCarryTheirReasonAndOtherOutputsAreRefusedCleanly) {
  // WebP holds at most 10000 pixels a side: the refusal names its reason.
  std::string wide = src + "/wide.png";
  ASSERT_TRUE(qvtest::SavePicture(wide, 10001, 2, 1));
  std::string small = src + "/small.png";
  ASSERT_TRUE(qvtest::SavePicture(small, 8, 8, 1));
  SetOutput(kImageCodecWEBP);
  Run({wide, small}, 1);
  int32_t status = log.LastStatusOf(wide);
  if (status == 4) GTEST_SKIP() << "no WebP component here";
  EXPECT_EQ(status, 8);
  ASSERT_NE(GetFileStatusReason(status), nullptr);
  EXPECT_STREQ(GetFileStatusReason(status), "Output image dimensions are too large");
  EXPECT_EQ(qvtest::ListFolder(out).count("wide.webp"), 0u);

  // An output with no writer refuses each file with "Save failed" and writes nothing.
  options.outputFormat = QVImageCodec{-1, QVOutputKind::kDocx};
  QVConversionJobItem item;
  item.sourcePath = small;
  item.outputFolder = out;
  item.options = &options;
  LDefaultProgressHandler quiet;
  SetCombineDocxFactory(nullptr);
  EXPECT_EQ(ConvertFile(quiet, item), 9);
  SetCombineDocxFactory(NewDocxPictureDocument);
  EXPECT_EQ(qvtest::ListFolder(out).count("small.docx"), 0u);
}

}  // namespace

namespace {

TEST_F(BatchConversionRun, SingleImagesToAnimatedFormats) {
  QV_REQUIRE_TOOL(identify, "identify");
  std::string png = src + "/single.png";
  ASSERT_TRUE(qvtest::SavePicture(png, 30, 20, 2, true));
  for (int32_t id : {kImageCodecGIF, kImageCodecWEBP, kImageCodecAPNG}) {
    SCOPED_TRACE(id);
    SetOutput(id);
    log.records.clear();
    ASSERT_EQ(Run({png}), 0);
    int32_t status = log.LastStatusOf(png);
    if (status == 4) continue;  // the format's component is not installed here
    // A format this build cannot write yet is refused as a failed save. Animation formats are
    // written through their sinks (APNG has no single-image encoder at all), so the probe goes
    // the way the job does.
    LImageBuffer probe;
    qvtest::MakePicture(probe, 2, 2, 1);
    std::string probePath = dir.file(std::string("probe") + LImageCodec(id).GetFirstExtension());
    LImageEncodeSettings probeSettings;
    LImageFileWriter probeWriter;
    if (probeWriter.Create(nullptr, probePath.c_str(), id, &probeSettings) != 0 ||
        probeWriter.AddFrame(nullptr, &probe) != 0 || !probeWriter.Commit()) {
      EXPECT_EQ(status, 9);
      continue;
    }
    ASSERT_EQ(status, 10);
    std::string output = job->GetLastOutputPath();
    EXPECT_EQ(qvtest::RunTool({identify, "-format", "%w %h|", output}).output.substr(0, 6),
              "30 20|");
  }
}

}  // namespace

namespace {

// An optimised animation as encoders write them: later frames cover only what changes.
TEST_F(BatchConversionRun, OptimisedGifAnimationPlaysTheSameAfterConversion) {
  QV_REQUIRE_TOOL(convert, "convert");
  std::string gif = src + "/optimised.gif";
  auto made = qvtest::RunTool({convert,
                               "-size",
                               "40x30",
                               "xc:white",
                               "(",
                               "-clone",
                               "0",
                               "-fill",
                               "red",
                               "-draw",
                               "rectangle 5,5 15,15",
                               ")",
                               "(",
                               "-clone",
                               "1",
                               "-fill",
                               "blue",
                               "-draw",
                               "rectangle 20,10 30,20",
                               ")",
                               "(",
                               "-clone",
                               "2",
                               "-fill",
                               "green",
                               "-draw",
                               "circle 10,22 14,22",
                               ")",
                               "-delete",
                               "0",
                               "-set",
                               "delay",
                               "25",
                               "-layers",
                               "optimize",
                               gif});
  ASSERT_EQ(made.exitCode, 0) << made.errorOutput;
  SetOutput(kImageCodecGIF);
  ASSERT_TRUE(SetSettingString("GIFMultiOpt", "Prompt", "0"));
  ASSERT_TRUE(SetSettingString("GIFMultiOpt", "Animated", "1"));
  // Re-encoding a hand-optimised file may grow it; keep the output regardless.
  ASSERT_TRUE(SetSettingString("Options", "ProhibitLargerOutput", "0"));
  ASSERT_TRUE(SetSettingString("Options", "PromptConvertOutputLarger", "0"));
  ASSERT_EQ(Run({gif}), 0);
  ASSERT_EQ(log.LastStatusOf(gif), 10);
  std::string converted = out + "/optimised.gif";
  // Every frame as shown, composed over the ones before it.
  ASSERT_EQ(qvtest::RunTool({convert, gif, "-coalesce", "+repage", dir.file("a-%d.png")}).exitCode,
            0);
  ASSERT_EQ(
      qvtest::RunTool({convert, converted, "-coalesce", "+repage", dir.file("b-%d.png")}).exitCode,
      0);
  std::vector<std::pair<std::string, std::string>> frames;
  for (int frame = 0; frame < 3; ++frame) {
    const std::string n = std::to_string(frame);
    frames.emplace_back(dir.file("a-" + n + ".png"), dir.file("b-" + n + ".png"));
  }
  EXPECT_EQ(qvtest::DifferingPixels(frames), (std::vector<long>{0, 0, 0}))
      << "pixels that differ, by frame";
  EXPECT_EQ(Identify("%T ", converted), "25 25 25 ");
}

}  // namespace

namespace {

// Pages as another producer writes them: different sizes and compressions in one file.
TEST_F(BatchConversionRun, ForeignMultiPageTiffPagesMatchPixelForPixel) {
  QV_REQUIRE_TOOL(convert, "convert");
  std::string tiff = src + "/foreign.tif";
  auto made = qvtest::RunTool({convert,  "-size", "31x17",     "gradient:red-blue",
                               "(",      "-size", "20x40",     "plasma:fractal",
                               "-seed",  "3",     ")",         "(",
                               "-size",  "9x9",   "xc:orange", ")",
                               "-depth", "8",     "-compress", "LZW",
                               tiff});
  ASSERT_EQ(made.exitCode, 0) << made.errorOutput;
  SetOutput(kImageCodecPNG);
  ASSERT_EQ(Run({tiff}), 0);
  ASSERT_EQ(log.LastStatusOf(tiff), 10);
  EXPECT_EQ(qvtest::ListFolder(out),
            (std::set<std::string>{"foreign-page1.png", "foreign-page2.png", "foreign-page3.png"}));
  // Each page as ImageMagick reads it from the source against ours, in one start of the tool.
  std::vector<std::pair<std::string, std::string>> pages;
  for (int page = 0; page < 3; ++page)
    pages.emplace_back(tiff + "[" + std::to_string(page) + "]",
                       out + "/foreign-page" + std::to_string(page + 1) + ".png");
  EXPECT_EQ(qvtest::DifferingPixels(pages), (std::vector<long>{0, 0, 0}))
      << "pixels that differ, by page";
}

}  // namespace

namespace {

// The processor time each PDF page is given while it lives; the limits before it afterwards.
class PdfPageSeconds {
 public:
  explicit PdfPageSeconds(uint32_t seconds) : before(GetPdfPageLimits()) {
    LChildLimits tight = before;
    tight.cpuSeconds = seconds;
    SetPdfPageLimits(tight);
  }
  ~PdfPageSeconds() { SetPdfPageLimits(before); }

 private:
  LChildLimits before;
};

// A PDF of pages 72 x 36 points, each filled with a colour of its own.
bool WriteColourPagesPdf(const std::string& path, int pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 72, 36);
  cairo_t* cr = cairo_create(surface);
  for (int n = 0; n < pages; ++n) {
    cairo_set_source_rgb(cr, (n % 3) / 2.0, (n % 4) / 3.0, 1.0 - n / double(pages));
    cairo_paint(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

class PdfConversionRun : public BatchConversionRun {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RegisterPdfImagePages()); }
  void SetUp() override {
    BatchConversionRun::SetUp();
    options.dpi = 72;
  }
  std::string PageName(const char* format, int n) {
    char name[64];
    snprintf(name, sizeof name, format, n);
    return name;
  }
};

TEST_F(PdfConversionRun, PagesBecomeNumberedFilesPaddedToThePageCount) {
  QV_REQUIRE_TOOL(identify, "identify");
  QV_REQUIRE_TOOL(pngcheck, "pngcheck");
  SetOutput(kImageCodecPNG);
  struct Case {
    int pages;
    const char* pattern;  // the name of page n
  };
  for (const Case& c : {Case{12, "doc12-page%02d.png"}, Case{10, "doc10-page%d.png"}}) {
    SCOPED_TRACE(c.pages);
    const std::string pdf = src + "/doc" + std::to_string(c.pages) + ".pdf";
    ASSERT_TRUE(WriteColourPagesPdf(pdf, c.pages));
    options.outputFolder = dir.file("pages" + std::to_string(c.pages));
    ASSERT_EQ(mkdir(options.outputFolder.c_str(), 0755), 0);
    ASSERT_EQ(Run({pdf}), 0);
    EXPECT_EQ(log.LastStatusOf(pdf), 10);
    std::set<std::string> expected;
    for (int n = 1; n <= c.pages; ++n) expected.insert(PageName(c.pattern, n));
    EXPECT_EQ(qvtest::ListFolder(options.outputFolder), expected);
    EXPECT_EQ(job->GetOutputFiles().size(), size_t(c.pages));
    for (const std::string& name : expected) {
      const std::string png = options.outputFolder + "/" + name;
      EXPECT_EQ(qvtest::RunTool({identify, "-format", "%m %w %h", png}).output, "PNG 72 36")
          << name;
      EXPECT_EQ(qvtest::RunTool({pngcheck, "-q", png}).exitCode, 0) << name;
    }
  }
  // Pages differ: the first and the last page were not drawn alike.
  const std::string first = dir.file("pages12") + "/doc12-page01.png";
  const std::string last = dir.file("pages12") + "/doc12-page12.png";
  EXPECT_NE(Identify("%[pixel:p{36,18}]", first), Identify("%[pixel:p{36,18}]", last));
}

// Encrypted PDFs whose user password is empty (AES-256, RC4 of 40 bits) convert without asking
// one; a file encrypted in a way the reader does not open says so, and one of a version it does
// not read says that, each by its status alone: which kind or version it is, the reader names
// (the command line's one line for the file gives it), and nothing else repeats it.
TEST_F(PdfConversionRun, EncryptedAndNewerPdfsConvertOrSayWhichKindIsRefused) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  SetOutput(kImageCodecPNG);
  const std::string plain = src + "/plain.pdf", aes = src + "/aes256.pdf", rc4 = src + "/rc4.pdf",
                    locked = src + "/publickey.pdf", newer = src + "/newer.pdf";
  ASSERT_TRUE(WriteColourPagesPdf(plain, 1));
  ASSERT_EQ(qvtest::RunTool({qpdf, "--encrypt", "", "owner", "256", "--", plain, aes}).exitCode, 0);
  ASSERT_EQ(qvtest::RunTool(
                {qpdf, "--allow-weak-crypto", "--encrypt", "", "master", "40", "--", plain, rc4})
                .exitCode,
            0);
  ASSERT_TRUE(qvtest::WriteFile(
      locked, qvtest::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] >>"})));
  std::string bytes = qvtest::ReadFile(locked);
  const size_t trailer = bytes.find("/Root 1 0 R");
  bytes.insert(trailer, "/Encrypt << /Filter /Adobe.PubSec /V 4 /Length 128 >> /ID [<01> <01>] ");
  ASSERT_TRUE(qvtest::WriteFile(locked, bytes));
  std::string two = qvtest::ReadFile(plain);
  two.replace(0, 8, "%PDF-2.0");
  ASSERT_TRUE(qvtest::WriteFile(newer, two));
  unlink(plain.c_str());
  testing::internal::CaptureStderr();
  const int result = Run({aes, rc4, locked, newer}, 1);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(result, 0);
  EXPECT_EQ(log.LastStatusOf(aes), kFileStatusConverted);
  EXPECT_EQ(log.LastStatusOf(rc4), kFileStatusConverted);
  EXPECT_EQ(log.LastStatusOf(locked), kFileStatusEncryptionUnsupported);
  EXPECT_STREQ(GetFileStatusText(kFileStatusEncryptionUnsupported),
               "This kind of PDF encryption is not supported");
  std::string named;
  EXPECT_EQ(GetPDFRefusal(locked.c_str(), &named), PDFRefusal::kEncryption);
  EXPECT_EQ(named, "This file's encryption is not supported (public-key)");
  EXPECT_EQ(log.LastStatusOf(newer), kFileStatusVersionUnsupported);
  EXPECT_EQ(GetPDFRefusal(newer.c_str(), &named), PDFRefusal::kVersion);
  EXPECT_EQ(named, "This version of the PDF file is not supported (PDF 2.0)");
  EXPECT_EQ(said.find("not supported"), std::string::npos) << said;
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"aes256.png", "rc4.png"}));
}

// A page whose drawing passes its limits (a JBIG2 image that keeps its decoder going) fails its
// file with that reason, counted as failed, and no blank page is written; the next file goes on.
TEST_F(PdfConversionRun, APageBeyondItsLimitsFailsItsFileWithThatReason) {
  SetOutput(kImageCodecPNG);
  const PdfPageSeconds tight(1);
  const std::string looping = src + "/looping.pdf", plain = src + "/plain.pdf";
  ASSERT_TRUE(qvtest::WriteFile(looping, qvtest::LoopingJbig2Pdf(1, 40000)));
  ASSERT_TRUE(WriteColourPagesPdf(plain, 1));
  const int result = Run({looping, plain}, 1);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(log.LastStatusOf(looping), kFileStatusPageNotDrawn);
  EXPECT_STREQ(GetFileStatusText(kFileStatusPageNotDrawn),
               "A page takes more time or memory to draw than a page is given");
  EXPECT_EQ(log.LastStatusOf(plain), kFileStatusConverted);
  EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{"plain.png"});
  EXPECT_EQ(job->failedCount, 1u);
}

// Each PDF whose page the platform renderer cannot give ends with its own reason: a page it
// cannot finish (a shading spread far past the page) is drawn by our own renderer; one whose
// image neither route can decode fails as such, not as a blank page; a file of a version the
// reader does not support says so, not that it is damaged; a page-tree root that is a page is
// one page.
TEST_F(PdfConversionRun, EachPdfPageEndsWithItsOwnReason) {
  SetOutput(kImageCodecPNG);
  const PdfPageSeconds tight(2);
  const std::string shading = src + "/shading.pdf", lost = src + "/lost.pdf",
                    newer = src + "/newer.pdf", rootPage = src + "/rootpage.pdf";
  ASSERT_TRUE(qvtest::WriteFile(shading, qvtest::FarFunctionShadingPdf()));
  ASSERT_TRUE(qvtest::WriteFile(lost, qvtest::LoopingJbig2Pdf(1, 2000)));
  std::string two = qvtest::ReadFile(shading);
  two.replace(0, 8, "%PDF-2.0");
  ASSERT_TRUE(qvtest::WriteFile(newer, two));
  const std::string content = "1 0 0 rg 0 0 100 50 re f";
  ASSERT_TRUE(qvtest::WriteFile(
      rootPage, qvtest::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Page /MediaBox [0 0 100 50] /Contents 3 0 R >>",
                                    "<< /Length " + std::to_string(content.size()) +
                                        " >>\nstream\n" + content + "\nendstream"})));
  const int result = Run({shading, lost, newer, rootPage}, 2);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(log.LastStatusOf(shading), kFileStatusConverted);
  EXPECT_EQ(log.LastStatusOf(lost), kFileStatusPageContentLost);
  EXPECT_STREQ(GetFileStatusText(kFileStatusPageContentLost), "Part of a page could not be drawn");
  EXPECT_EQ(log.LastStatusOf(newer), kFileStatusVersionUnsupported);
  EXPECT_STREQ(GetFileStatusText(kFileStatusVersionUnsupported),
               "This version of the PDF file is not supported");
  EXPECT_EQ(log.LastStatusOf(rootPage), kFileStatusConverted);
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"shading.png", "rootpage.png"}));
  EXPECT_EQ(job->failedCount, 2u);
  EXPECT_EQ(Identify("%[pixel:p{50,25}]", out + "/rootpage.png"), "srgb(255,0,0)");
}

// A PDF to a frame-prompting output asks about its pages; "Multi-Frame" keeps them in one file.
TEST_F(PdfConversionRun, PagesIntoOneMultiPageTiffWhenAsked) {
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  SetOutput(kImageCodecTIFF);
  const std::string pdf = src + "/pages.pdf";
  ASSERT_TRUE(WriteColourPagesPdf(pdf, 3));
  ASSERT_TRUE(SetSettingString("Convert", "MultiPagePrompt", "1"));
  ASSERT_TRUE(SetSettingString("Software", "SVar", "L7rs"));  // the three-button question
  ScriptedPrompts prompts;
  prompts.answers = {1};
  ASSERT_EQ(Run({pdf}, 16, &prompts), 0);
  EXPECT_EQ(prompts.questions, 1);
  EXPECT_NE(prompts.lastInformative.find("contains multiple pages."), std::string::npos);
  EXPECT_EQ(log.LastStatusOf(pdf), 10);
  ASSERT_EQ(qvtest::ListFolder(out), std::set<std::string>{"pages.tif"});
  const std::string info = qvtest::RunTool({tiffinfo, out + "/pages.tif"}).output;
  size_t directories = 0;
  for (size_t at = info.find("Image Width: 72 Image Length: 36"); at != std::string::npos;
       at = info.find("Image Width: 72 Image Length: 36", at + 1))
    ++directories;
  EXPECT_EQ(directories, 3u) << info;
}

// Pages drawn above 150 dpi ask a PDF for the right to print at high quality. For each cipher, a
// file that withholds it is refused with that reason (not as damaged), whether its user
// password is empty or given; the owner password draws it, and so does any password of a file
// that grants it. At 150 dpi printing alone is asked.
TEST_F(PdfConversionRun, PdfsWithholdingHighQualityPrintingAskTheOwnerPassword) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(identify, "identify");
  SetOutput(kImageCodecPNG);
  const std::string plain = dir.file("plain.pdf");
  ASSERT_TRUE(WriteColourPagesPdf(plain, 1));
  struct Cipher {
    const char* name;
    std::vector<std::string> options;  // after the passwords
    const char* withheld;              // the option that withholds printing at high quality
  };
  const Cipher ciphers[] = {{"rc4-40", {"40"}, "--print=n"},
                            {"rc4-128", {"128", "--use-aes=n"}, "--print=low"},
                            {"aes-128", {"128", "--use-aes=y"}, "--print=low"},
                            {"aes-256", {"256"}, "--print=low"}};
  // Per cipher: granted with an empty user password, withheld with an empty one, withheld with
  // the user password "user"; every owner password is "owner".
  std::vector<std::string> granted, withheldEmpty, withheldUser;
  for (const Cipher& c : ciphers) {
    for (int kind = 0; kind < 3; ++kind) {
      const std::string path = src + "/" + c.name + "-" + std::to_string(kind) + ".pdf";
      std::vector<std::string> argv{qpdf, "--allow-weak-crypto", "--encrypt",
                                    kind == 2 ? "user" : "", "owner"};
      argv.insert(argv.end(), c.options.begin(), c.options.end());
      if (kind > 0) argv.push_back(c.withheld);
      argv.insert(argv.end(), {"--", plain, path});
      const qvtest::ToolResult made = qvtest::RunTool(argv);
      ASSERT_EQ(made.exitCode, 0) << made.errorOutput;
      (kind == 0 ? granted : kind == 1 ? withheldEmpty : withheldUser).push_back(path);
    }
  }
  const auto all = [](std::initializer_list<const std::vector<std::string>*> lists) {
    std::vector<std::string> joined;
    for (const auto* list : lists) joined.insert(joined.end(), list->begin(), list->end());
    return joined;
  };
  const auto stem = [](const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, name.size() - 4);
  };
  options.dpi = 300;
  options.defaultEffects.password = "";
  ASSERT_EQ(Run(all({&granted, &withheldEmpty}), 2), 0);
  std::set<std::string> written;
  for (const std::string& pdf : granted) {
    EXPECT_EQ(log.LastStatusOf(pdf), kFileStatusConverted) << pdf;
    written.insert(stem(pdf) + ".png");
  }
  for (const std::string& pdf : withheldEmpty)
    EXPECT_EQ(log.LastStatusOf(pdf), kFileStatusAccessLimited) << pdf;
  EXPECT_STREQ(GetFileStatusText(kFileStatusAccessLimited),
               "Access limited by PDF access permissions, the owner password is needed");
  EXPECT_EQ(qvtest::ListFolder(out), written);

  // The user password opens the file, but gives no more right than the empty one.
  options.defaultEffects.password = "user";
  ASSERT_EQ(Run(withheldUser, 2), 0);
  for (const std::string& pdf : withheldUser)
    EXPECT_EQ(log.LastStatusOf(pdf), kFileStatusAccessLimited) << pdf;
  EXPECT_EQ(qvtest::ListFolder(out), written);

  // The owner password gives every right.
  options.defaultEffects.password = "owner";
  ASSERT_EQ(Run(all({&withheldEmpty, &withheldUser}), 2), 0);
  for (const std::string& pdf : all({&withheldEmpty, &withheldUser})) {
    EXPECT_EQ(log.LastStatusOf(pdf), kFileStatusConverted) << pdf;
    written.insert(stem(pdf) + ".png");
  }
  EXPECT_EQ(qvtest::ListFolder(out), written);
  // Drawn at 300 dpi: a 72 x 36 point page is 300 x 150 pixels.
  EXPECT_EQ(Identify("%w %h", out + "/" + stem(withheldUser[0]) + ".png"), "300 150");

  // At 150 dpi the files ask printing alone, which those of the later revisions grant; the
  // 40-bit one has no high quality to withhold and withholds printing itself.
  for (const std::string& name : qvtest::ListFolder(out)) unlink((out + "/" + name).c_str());
  options.dpi = 150;
  options.defaultEffects.password = "";
  ASSERT_EQ(Run(withheldEmpty, 2), 0);
  for (const std::string& pdf : withheldEmpty)
    EXPECT_EQ(log.LastStatusOf(pdf),
              pdf == withheldEmpty[0] ? kFileStatusAccessLimited : kFileStatusConverted)
        << pdf;
}

// An encrypted PDF without its password says so on its row (not "corrupted"), on the per-file
// road and on the driver's frame count for a multi-frame output alike; with the password of the
// file's settings it converts.
TEST_F(PdfConversionRun, EncryptedPdfNeedsItsPassword) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  const std::string plain = dir.file("plain.pdf");
  ASSERT_TRUE(WriteColourPagesPdf(plain, 2));
  const std::string pdf = src + "/locked.pdf";
  auto encrypted = qvtest::RunTool(
      {qpdf, "--encrypt", "user-pw", "owner-pw", "128", "--use-aes=y", "--", plain, pdf});
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.errorOutput;
  ASSERT_NE(qvtest::RunTool({pdfinfo, pdf}).exitCode, 0);  // really locked

  for (int32_t output : {kImageCodecPNG, kImageCodecTIFF}) {
    SCOPED_TRACE(output);
    SetOutput(output);
    // A file that needs a password stops the batch on the per-file road, so that the window can
    // ask for it; the driver's frame count refuses the file alone.
    const int stopped = output == kImageCodecPNG ? 2 : 0;
    options.defaultEffects.password = "";
    EXPECT_EQ(Run({pdf}), stopped);
    EXPECT_EQ(log.LastStatusOf(pdf), 20);
    EXPECT_TRUE(qvtest::ListFolder(out).empty());

    options.defaultEffects.password = "wrong";
    EXPECT_EQ(Run({pdf}), stopped);
    EXPECT_EQ(log.LastStatusOf(pdf), 20);

    options.defaultEffects.password = "user-pw";
    ASSERT_EQ(Run({pdf}), 0) << log.LastStatusOf(pdf);
    EXPECT_EQ(log.LastStatusOf(pdf), 10);
    EXPECT_FALSE(qvtest::ListFolder(out).empty());
    for (const std::string& name : qvtest::ListFolder(out)) unlink((out + "/" + name).c_str());
  }
}

}  // namespace
