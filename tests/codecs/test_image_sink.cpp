// Outputs written frame by frame through a temporary file beside the target: the generic sink
// over the real BMP encoder, sinks that formats register, and what is left after a commit, a
// failure or an abandoned output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../image/ImageTestUtil.h"
#include "ImageFileTestUtil.h"
#include "TestSupport.h"
#include "base/files/LFileSystem.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"

namespace {

using Entries = std::vector<std::string>;
using imagefiletest::FolderEntries;

// The seed varies the pattern, so two pictures can be told apart by their row bytes. A failed
// Create is only reported, not fatal, because the ASSERT macros cannot be used in a function that
// returns a value.
LImageBuffer MakeImage(uint8_t seed) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(6, 4, PixelFormatBGRA32));
  imagetest::FillPattern(image, seed);
  return image;
}

TEST(ImageSink, GenericSinkWritesTheFirstFrameOnly) {
  qvtest::TempDir dir;
  const std::string target = dir.file("out.bmp");
  const LImageEncodeSettings settings;
  const LImageBuffer first = MakeImage(1), second = MakeImage(2);
  LImageFileWriter writer;
  // A writer without an output refuses frames. Throughout these tests 0 means done, 1 cancelled
  // and 2 failed.
  EXPECT_EQ(writer.AddFrame(nullptr, &first), 2);
  ASSERT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecBMP, &settings), 0);
  EXPECT_FALSE(writer.IsMultiFrame());
  // The temporary file stands beside the target and keeps its extension.
  const std::vector<std::string> during = FolderEntries(dir.path());
  ASSERT_EQ(during.size(), 1u);
  // Named as this run's own (six random characters after the prefix).
  const std::string own = OwnTemporaryFilePrefix();
  // The length is the prefix, six random characters and the four of ".bmp", so the extension
  // starts at own.size() + 6.
  EXPECT_EQ(during[0].size(), own.size() + 6 + 4);
  EXPECT_EQ(during[0].substr(0, own.size()), own);
  EXPECT_EQ(during[0].substr(own.size() + 6), ".bmp");
  EXPECT_EQ(writer.AddFrame(nullptr, &first), 0);
  // Once the single frame is in, each further way of adding one is refused with 2, yet the Commit
  // below must still succeed: a refused extra frame does not spoil the output.
  EXPECT_EQ(writer.AddFrame(nullptr, &second), 2);
  EXPECT_EQ(writer.AddFrameWithDelay(nullptr, &second, 100, 1), 2);
  EXPECT_EQ(writer.AddVectorPage(nullptr, nullptr, 1.0), 2);
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(FolderEntries(dir.path()), Entries{"out.bmp"});
  LImageBuffer loaded;
  ASSERT_EQ(LoadImageFile(&loaded, target.c_str(), 3000), 32);
  // Comparing with the first picture shows that the refused second one left no trace in the file.
  EXPECT_EQ(imagetest::RowBytes(loaded), imagetest::RowBytes(first));
  writer.Close();
  EXPECT_EQ(FolderEntries(dir.path()), Entries{"out.bmp"});
}

// The target exists beforehand with known content. Each block ends a writer in another way, and
// its closing brace runs the destructor before the next block starts. The two checks at the end
// cover all of them together.
TEST(ImageSink, FailedOrAbandonedOutputsLeaveNothing) {
  qvtest::TempDir dir;
  const std::string target = dir.file("keep.bmp");
  ASSERT_TRUE(qvtest::WriteFile(target, "precious"));
  const LImageEncodeSettings settings;
  const LImageBuffer image = MakeImage(3);
  LImageBuffer empty;
  {
    LImageFileWriter writer;  // abandoned after a frame
    ASSERT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecBMP, &settings), 0);
    ASSERT_EQ(writer.AddFrame(nullptr, &image), 0);
  }
  {
    LImageFileWriter writer;  // the frame fails: no empty file in the target's place
    ASSERT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecBMP, &settings), 0);
    // The picture was never created, so there is nothing to encode. The failure has to stick,
    // making Commit return false as well.
    EXPECT_EQ(writer.AddFrame(nullptr, &empty), 2);
    EXPECT_FALSE(writer.Commit());
  }
  {
    imagetest::CancellingHandler cancel(0);
    LImageFileWriter writer;
    ASSERT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecBMP, &settings), 0);
    // Cancellation is reported as 1, apart from failure, but it blocks Commit in the same way.
    EXPECT_EQ(writer.AddFrame(&cancel, &image), 1);
    EXPECT_FALSE(writer.Commit());
  }
  {
    LImageFileWriter writer;
    ASSERT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecBMP, &settings), 0);
    writer.Close();
    EXPECT_FALSE(writer.IsOpen());
  }
  LImageFileWriter writer;
  // These are the ids just outside both ends of the valid range, 0 to kImageCodecCount - 1.
  for (const int32_t unknown : {-1, int32_t(kImageCodecCount)})
    EXPECT_EQ(writer.Create(nullptr, dir.file("keep.bmp").c_str(), unknown, &settings), 2);
  // The temporary file belongs beside the target, so a folder that does not exist already makes
  // Create fail.
  EXPECT_EQ(writer.Create(nullptr, dir.file("missing/keep.bmp").c_str(), kImageCodecBMP, &settings), 2);
  imagetest::CancellingHandler cancel(0);
  EXPECT_EQ(writer.Create(&cancel, dir.file("new.bmp").c_str(), kImageCodecBMP, &settings), 1);
  writer.Close();
  EXPECT_EQ(qvtest::ReadFile(target), "precious");
  // The exact listing catches both a forgotten temporary file and a new.bmp left by the cancelled
  // Create.
  EXPECT_EQ(FolderEntries(dir.path()), Entries{"keep.bmp"});
}

// An animation sink writing one line per frame, through the writer's descriptor or by path.
class LineSink : public LImageSink {
 public:
  // Inside the parentheses params is the argument, outside it is the member. The struct is copied
  // but output still points to the writer's object, which this sink uses and never closes.
  LineSink(const LImageSinkParams& params) : LImageSink(params.id), params(params) {}
  // With an output supplied there is nothing to open. Otherwise the temporary file must already
  // exist, since the flags lack O_CREAT, and a missing one gives 2.
  int Open(LProgressHandler*) override {
    if (params.output) return 0;
    fd = open(params.tempPath, O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd >= 0 ? 0 : 2;
  }
  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) override {
    return AddFrameWithDelay(progress, image, 0, 0);
  }
  int AddFrameWithDelay(LProgressHandler*, const LImageBuffer* image, int32_t delayMs,
                        int32_t disposeOp) override {
    const std::string line = std::to_string(image->GetWidth()) + " " + std::to_string(delayMs) +
                             " " + std::to_string(disposeOp) + "\n";
    const int target = params.output ? params.output->GetDescriptor() : fd;
    // A short write counts as a failure and is not retried, so framesWritten counts complete lines
    // only.
    if (write(target, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 2;
    ++framesWritten;
    return 0;
  }
  // Only the sink's own descriptor is closed, and resetting it to -1 keeps the destructor from
  // closing it twice. An output without frames is reported as a failure.
  bool Finish() override {
    if (fd >= 0) close(fd);
    fd = -1;
    return framesWritten > 0;
  }
  // Covers a sink that is destroyed without Finish having run.
  ~LineSink() override {
    if (fd >= 0) close(fd);
  }
  LImageSinkParams params;
  int fd = -1;
};

LImageSink* MakeLineSink(const LImageSinkParams& params) { return new LineSink(params); }

TEST(ImageSink, RegisteredSinksTakeEveryFrame) {
  qvtest::TempDir dir;
  ASSERT_TRUE(RegisterImageSinkFactory(kImageCodecGIF, MakeLineSink, false));
  ASSERT_TRUE(RegisterImageSinkFactory(kImageCodecTIFF, MakeLineSink, true));
  EXPECT_FALSE(RegisterImageSinkFactory(-1, MakeLineSink, false));
  const LImageEncodeSettings settings;
  LImageBuffer a, b;
  ASSERT_TRUE(a.Create(3, 1, PixelFormatBGR24));
  ASSERT_TRUE(b.Create(5, 1, PixelFormatBGR24));
  const struct {
    const char* name;
    int32_t format;
  } cases[] = {{"anim.gif", kImageCodecGIF}, {"pages.tif", kImageCodecTIFF}};
  for (const auto& [name, format] : cases) {
    SCOPED_TRACE(name);
    const std::string target = dir.file(name);
    LImageFileWriter writer;
    ASSERT_EQ(writer.Create(nullptr, target.c_str(), format, &settings), 0);
    EXPECT_TRUE(writer.IsMultiFrame());
    // The flag given at registration decides this: false (GIF) lets the sink write through the
    // writer's open output, true (TIFF) leaves that closed and the sink opens the path itself.
    EXPECT_EQ(writer.output.IsOpen(), std::string(name) == "anim.gif");
    EXPECT_EQ(writer.AddFrameWithDelay(nullptr, &a, 70, 2), 0);
    EXPECT_EQ(writer.AddFrame(nullptr, &b), 0);
    ASSERT_TRUE(writer.Commit());
    // Picture a is 3 wide with delay 70 and disposal 2, giving "3 70 2". Picture b is 5 wide and
    // came through AddFrame, which passes zeros, giving "5 0 0".
    EXPECT_EQ(qvtest::ReadFile(target), "3 70 2\n5 0 0\n");
  }
  EXPECT_EQ(FolderEntries(dir.path()).size(), 2u);
  // Registrations are not tied to this test's objects, so null factories take them back before
  // other tests use these formats.
  RegisterImageSinkFactory(kImageCodecGIF, nullptr, false);
  RegisterImageSinkFactory(kImageCodecTIFF, nullptr, false);
}

}  // namespace
