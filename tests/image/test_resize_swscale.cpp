// Luma/chroma images scaled in their own format through FFmpeg's scaler bound at run time,
// against the ffmpeg program scaling the same bytes with the same method.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image/model/LImageBuffer.h"
#include "image/support/FFmpegComponentLibraries.h"
#include "image/support/ScaleImageWithSwscale.h"
#include "tests/image/ConversionTestImages.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kBilinear = 2;
constexpr const char* kSystemSwscale = "/usr/lib/x86_64-linux-gnu/libswscale.so.6";

// Every test process gets its own data folder whose FFmpeg component holds libswscale (a link to
// the system's), so that the record's first look is into the component folder. Set up for the
// suite, after any environment of the other files of this program has set the data folder.
struct ComponentFolder {
  ComponentFolder() {
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    component = dir.path() + "/Quorvanta/Components/ffmpeg24bx64";
    mkdir((dir.path() + "/Quorvanta").c_str(), 0700);
    mkdir((dir.path() + "/Quorvanta/Components").c_str(), 0700);
    mkdir(component.c_str(), 0700);
    linked = symlink(kSystemSwscale, (component + "/libswscale.so.6").c_str()) == 0 &&
             access(kSystemSwscale, R_OK) == 0;
  }

  qvtest::TempDir dir;
  std::string component;
  bool linked = false;
};
ComponentFolder* g_folder = nullptr;

class ResizeSwscale : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!g_folder) g_folder = new ComponentFolder;
  }
  static void TearDownTestSuite() {
    delete g_folder;
    g_folder = nullptr;
  }
};

TEST_F(ResizeSwscale, ComponentFolderComesFirst) {
  if (!g_folder->linked) GTEST_SKIP() << "libswscale is not installed";
  FFmpegComponentLibraries* libraries = FFmpegComponentLibraries::Get();
  ASSERT_NE(nullptr, libraries);
  EXPECT_EQ(libraries, FFmpegComponentLibraries::Get());
  link_map* map = nullptr;
  void* swscale = libraries->GetHandle(FFmpegComponentLibraries::SwScale);
  ASSERT_NE(nullptr, swscale);
  ASSERT_EQ(0, dlinfo(swscale, RTLD_DI_LINKMAP, &map));
  EXPECT_EQ(g_folder->component + "/libswscale.so.6", map->l_name);
  // The others are not in the component: the system's.
  void* avutil = libraries->GetHandle(FFmpegComponentLibraries::AvUtil);
  ASSERT_NE(nullptr, avutil);
  ASSERT_EQ(0, dlinfo(avutil, RTLD_DI_LINKMAP, &map));
  EXPECT_EQ(std::string::npos, std::string(map->l_name).find(g_folder->component));
  EXPECT_NE(nullptr, libraries->swsScale);
}

TEST_F(ResizeSwscale, PixelFormatNumbers) {
  const char* names[] = {"bgra",  "bgr24",   "rgb565le", "rgb555le", "rgb555le", "rgba",
                         "rgb24", "yuyv422", "yuv420p",  "yuvj420p", "nv12"};
  // The numbers of the libavutil the program runs with, checked by name through that library.
  FFmpegComponentLibraries* libraries = FFmpegComponentLibraries::Get();
  ASSERT_NE(nullptr, libraries);
  using GetFormatFunction = int (*)(const char*);
  auto getFormat = reinterpret_cast<GetFormatFunction>(
      libraries->FindSymbol(FFmpegComponentLibraries::AvUtil, "av_get_pix_fmt"));
  if (!getFormat) GTEST_SKIP() << "libavutil is not installed";
  for (int format = 0; format <= 10; ++format) {
    EXPECT_EQ(getFormat(names[format]), GetFFmpegPixelFormat(format)) << format;
  }
  for (int format : {-1, 11, 12, 1000}) EXPECT_EQ(-1, GetFFmpegPixelFormat(format));
}

TEST_F(ResizeSwscale, MatchesTheFfmpegProgram) {
  QV_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  if (!FFmpegComponentLibraries::Get()->swsScale) GTEST_SKIP() << "libswscale is not installed";
  struct Case {
    int format;
    const char* name;
    int w, h, ow, oh;
  };
  const Case cases[] = {
      {PixelFormatYUV420Video, "yuv420p", 65, 47, 41, 29},
      {PixelFormatYUV420Video, "yuv420p", 40, 30, 100, 76},
      {PixelFormatYUV420Full, "yuvj420p", 65, 47, 30, 61},
      {PixelFormatYUYV422, "yuyv422", 64, 48, 40, 30},
      {PixelFormatNV12, "nv12", 64, 48, 98, 30},
  };
  for (const Case& c : cases) {
    const auto label = testing::Message()
                       << c.name << " " << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh;
    // Planes of exactly their size with guard bytes behind: the scaler must stay inside them.
    convtest::TightImage source(c.format, c.w, c.h);
    ASSERT_TRUE(source.image.IsValid()) << label;
    convtest::FillRandom(source.image, 5);
    const std::vector<uint8_t> in = convtest::PixelBytes(source.image);
    convtest::TightImage destination(c.format, c.ow, c.oh);
    ASSERT_TRUE(ScaleImageWithSwscale(destination.image, source.image, kBilinear)) << label;
    EXPECT_TRUE(destination.GuardIntact()) << label;

    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::WriteFile(dir.file("in.raw"), std::string(in.begin(), in.end())));
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    const std::string scale =
        "scale=" + std::to_string(c.ow) + ":" + std::to_string(c.oh) + ":flags=bilinear";
    const qvtest::ToolResult run =
        qvtest::RunTool({ffmpeg, "-hide_banner", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                         c.name, "-s", size, "-i", dir.file("in.raw"), "-vf", scale, "-f",
                         "rawvideo", "-pix_fmt", c.name, dir.file("out.raw")});
    ASSERT_EQ(0, run.exitCode) << label << run.errorOutput;
    const std::string theirs = qvtest::ReadFile(dir.file("out.raw"));
    const std::vector<uint8_t> ours = convtest::PixelBytes(destination.image);
    EXPECT_EQ(theirs, std::string(ours.begin(), ours.end())) << label;
  }
}

TEST_F(ResizeSwscale, RefusesWhatItCannotScale) {
  auto planar = convtest::MakeImage(PixelFormatYUV420Video, 16, 16);
  auto full = convtest::MakeImage(PixelFormatYUV420Full, 8, 8);
  auto bgra = convtest::MakeImage(PixelFormatBGRA32, 16, 16);
  auto bgraOut = convtest::MakeImage(PixelFormatBGRA32, 8, 8);
  EXPECT_FALSE(ScaleImageWithSwscale(*full, *planar, kBilinear));   // formats differ
  EXPECT_FALSE(ScaleImageWithSwscale(*bgraOut, *bgra, kBilinear));  // packed RGB
  LImageBuffer described;
  described.SetFormat(LImageFormat(PixelFormatYUV420Video, 8, 8));
  EXPECT_FALSE(ScaleImageWithSwscale(described, *planar, kBilinear));  // no pixels
  LImageBuffer empty;
  empty.SetFormat(LImageFormat(PixelFormatYUV420Video, 16, 16));
  auto out = convtest::MakeImage(PixelFormatYUV420Video, 8, 8);
  EXPECT_FALSE(ScaleImageWithSwscale(*out, empty, kBilinear));  // source without pixels
}

}  // namespace
