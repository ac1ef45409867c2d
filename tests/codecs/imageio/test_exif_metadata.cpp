// Exif carried from a camera JPEG into converted JPEG, PNG and TIFF files, checked with exiftool:
// the tags survive, Orientation becomes 1 when the pixels were turned, a TIFF keeps its later
// pages and pixels; damaged trees (pointer loops, oversized blocks) are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageioTestUtil.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageSink.h"
#include "codecs/formats/ExifMetadata.h"

namespace {

using imageiotest::Load;
using imageiotest::Photo;

// A camera's JPEG: ours, then tagged by exiftool.
std::string CameraJpeg(const std::string& exiftool, const qvtest::TempDir& dir) {
  const std::string path = dir.file("camera.jpg");
  EXPECT_TRUE(imageiotest::Save(Photo(48, 32), path));
  const qvtest::ToolResult tagged = qvtest::RunTool(
      {exiftool, "-q", "-overwrite_original", "-n", "-Make=Quill Optics", "-Model=QX 100",
       "-DateTimeOriginal=2024:05:06 07:08:09", "-Orientation=6", "-GPSLatitude=48.5",
       "-GPSLatitudeRef=N", "-GPSLongitude=11.25", "-GPSLongitudeRef=E", path});
  EXPECT_EQ(0, tagged.exitCode) << tagged.errorOutput;
  return path;
}

std::string Tags(const std::string& exiftool, const std::string& path) {
  return qvtest::RunTool({exiftool, "-s3", "-n", "-Make", "-Model", "-DateTimeOriginal",
                          "-Orientation", "-GPSLatitude", "-GPSLongitude", path})
      .output;
}

TEST(ExifCarry, CameraTagsReachJpegPngAndTiff) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  qvtest::TempDir dir;
  const std::string camera = CameraJpeg(exiftool, dir);
  imageiotest::Loaded upright = Load(camera);
  ASSERT_EQ(0, upright.result);
  ASSERT_EQ(32, upright.image.GetWidth());  // turned by orientation 6
  for (const char* extension : {"jpg", "png", "tif"}) {
    SCOPED_TRACE(extension);
    const std::string out = dir.file(std::string("converted.") + extension);
    ASSERT_TRUE(imageiotest::Save(upright.image, out));
    ASSERT_TRUE(CarryExifMetadata(camera.c_str(), out.c_str(), true, 11811, 11811));
    EXPECT_EQ("Quill Optics\nQX 100\n2024:05:06 07:08:09\n1\n48.5\n11.25\n", Tags(exiftool, out));
    const qvtest::ToolResult resolution =
        qvtest::RunTool({exiftool, "-s3", "-n", "-EXIF:XResolution", "-EXIF:ResolutionUnit", out});
    EXPECT_EQ("300\n2\n", resolution.output);
    // The pixels are untouched and the file still loads upright (orientation 1 now).
    imageiotest::Loaded back = Load(out);
    ASSERT_EQ(0, back.result);
    EXPECT_EQ(32, back.image.GetWidth());
    if (std::string(extension) != "jpg") {
      EXPECT_EQ(99.0, imageiotest::Psnr(upright.image, back.image));
    }
  }
  // Pixels not turned: the orientation stays as the camera wrote it.
  const std::string kept = dir.file("kept.jpg");
  ASSERT_TRUE(imageiotest::Save(Photo(48, 32), kept));
  ASSERT_TRUE(CarryExifMetadata(camera.c_str(), kept.c_str(), false, 0, 0));
  EXPECT_EQ("Quill Optics\nQX 100\n2024:05:06 07:08:09\n6\n48.5\n11.25\n", Tags(exiftool, kept));
}

TEST(ExifCarry, TiffKeepsEveryPageAndItsPixels) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  qvtest::TempDir dir;
  const std::string camera = CameraJpeg(exiftool, dir);
  const std::string out = dir.file("doc.tif");
  {
    LImageEncodeSettings settings;
    LImageFileWriter writer;
    ASSERT_EQ(0, writer.Create(nullptr, out.c_str(), &settings));
    for (int k = 0; k < 3; ++k) {
      const LImageBuffer page = Photo(30 + k, 20, k == 2);
      ASSERT_EQ(0, writer.AddFrame(nullptr, &page));
    }
    ASSERT_TRUE(writer.Commit());
  }
  ASSERT_TRUE(CarryExifMetadata(camera.c_str(), out.c_str(), true, 0, 0));
  const qvtest::ToolResult info = qvtest::RunTool({tiffinfo, out});
  EXPECT_EQ(0, info.exitCode) << info.errorOutput;
  EXPECT_EQ("Quill Optics\nQX 100\n2024:05:06 07:08:09\n1\n48.5\n11.25\n", Tags(exiftool, out));
  for (uint64_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    uint64_t count = 0;
    imageiotest::Loaded frame = imageiotest::LoadFrame(out, n, &count);
    ASSERT_EQ(0, frame.result);
    EXPECT_EQ(3u, count);
    const LImageBuffer expected = Photo(30 + int(n) - 1, 20, n == 3);
    EXPECT_EQ(99.0, imageiotest::Psnr(expected, frame.image, true));
  }
}

// A little-endian Exif block with one directory whose Exif pointer leads back to itself.
std::vector<uint8_t> LoopingBlock() {
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
  put16(2);
  put16(kExifTagOrientation), put16(3), put32(1), put32(3);
  put16(0x8769), put16(4), put32(1), put32(8);  // the Exif directory: the first one again
  put32(8);                                     // and the next directory: the first one again
  return b;
}

TEST(ExifRead, LoopsAndOversizedBlocksAreRefused) {
  const std::vector<uint8_t> looping = LoopingBlock();
  LExifTagList tags;
  // Read once, without following the loop forever.
  ReadExifFromMemory(looping.data(), looping.size(), tags);
  ASSERT_LE(tags.size(), 2u);
  for (const LExifTag& tag : tags) EXPECT_LE(tag.children.size(), 2u);
  // An APP1 segment never passes the 64 KiB its length field can say: an entry too large for it
  // is left out, or the tree refused.
  LExifTagList big;
  LExifTag comment;
  comment.tag = 0x010E;  // ImageDescription
  comment.type = 2;
  comment.count = 70000;
  comment.data.assign(70000, 'x');
  big.push_back(comment);
  std::vector<uint8_t> segment;
  if (BuildExifApp1Segment(big, segment)) {
    ASSERT_GE(segment.size(), 4u);
    EXPECT_LE(segment.size(), 65537u);
    EXPECT_EQ(segment.size() - 2, size_t(segment[2]) << 8 | segment[3]);
  }
  // A JPEG whose APP1 claims more bytes than the file holds still loads (its Exif is ignored).
  qvtest::TempDir dir;
  const std::string path = dir.file("claim.jpg");
  ASSERT_TRUE(imageiotest::Save(Photo(16, 16), path));
  std::string file = qvtest::ReadFile(path);
  const std::string app1 = std::string("\xFF\xE1\xFF\xFF", 4) + "Exif" + std::string(2, '\0') +
                           std::string(reinterpret_cast<const char*>(looping.data()) + 6,
                                       looping.size() - 6);
  file.insert(2, app1);
  ASSERT_TRUE(qvtest::WriteFile(path, file));
  EXPECT_EQ(2, Load(path).result);  // the segment swallows the picture: a damaged file
}

}  // namespace
