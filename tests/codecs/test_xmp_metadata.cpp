// The XMP packet carried beside the Exif from JPEG, PNG, TIFF and WebP files into each of them,
// checked with exiftool: both the packet's title and the Exif make arrive, and the picture
// still reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/LImageFileIO.h"
#include "codecs/formats/ExifMetadata.h"
#include "image/model/LImageBuffer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolImages.h"

namespace {

bool SavePlainPicture(const std::string& path) {
  LImageBuffer image;
  if (!image.Create(24, 16, PixelFormatBGRA32)) return false;
  const uint32_t colour = 0xFF3080C0;
  image.Fill(&colour);
  return SaveImageFile(&image, path.c_str());
}

TEST(XmpCarry, PacketAndExifReachEveryFormat) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  qvtest::TempDir dir;
  const char* formats[] = {"jpg", "png", "tif", "webp"};
  // exiftool tags every source in one start and reads every output in one.
  std::vector<std::string> tagging = {exiftool,
                                      "-q",
                                      "-overwrite_original",
                                      "-XMP-dc:Title=Dune at dusk",
                                      "-XMP-dc:Creator=Ines Varga",
                                      "-EXIF:Make=Quill Optics"};
  for (const char* in : formats) {
    const std::string source = dir.file(std::string("source.") + in);
    ASSERT_TRUE(SavePlainPicture(source));
    tagging.push_back(source);
  }
  const qvtest::ToolResult tagged = qvtest::RunTool(tagging);
  ASSERT_EQ(tagged.exitCode, 0) << tagged.errorOutput;
  std::vector<std::string> targets;
  for (const char* in : formats) {
    const std::string source = dir.file(std::string("source.") + in);
    qvtest::SaveFuzzSeed("xmp", std::string("tagged.") + in, qvtest::ReadFile(source));
    const std::string packet = ReadXmpFromFile(source.c_str());
    ASSERT_NE(packet.find("Dune at dusk"), std::string::npos) << in;
    for (const char* out : formats) {
      SCOPED_TRACE(std::string(in) + " -> " + out);
      const std::string target = dir.file(std::string("out-") + in + "." + out);
      ASSERT_TRUE(SavePlainPicture(target));
      ASSERT_TRUE(CarryExifMetadata(source.c_str(), target.c_str(), false, 0, 0));
      ASSERT_TRUE(WriteXmpToFile(packet, target.c_str()));
      targets.push_back(target);
      LImageBuffer back;
      EXPECT_GT(LoadImageFile(&back, target.c_str(), 1000), 0);
      EXPECT_EQ(back.GetWidth(), 24);
      // A second packet replaces the first where the container names one kind only once.
      if (std::string(out) == "jpg") {
        ASSERT_TRUE(WriteXmpToFile(packet, target.c_str()));
        EXPECT_EQ(ReadXmpFromFile(target.c_str()), packet);
      }
    }
  }
  const auto rows = qvtest::ExiftoolTags({"-XMP-dc:Title", "-XMP-dc:Creator", "-Make"}, targets);
  for (size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(rows[i], (std::vector<std::string>{"Dune at dusk", "Ines Varga", "Quill Optics"}))
        << targets[i];
  }
}

// What a conversion reads of its source in one open: Exif, PNG texts and the XMP packet of each
// container as exiftool wrote them, and nothing the request leaves out.
TEST(SourceMetadataRead, EveryContainerGivesExifTextsAndPacket) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  qvtest::TempDir dir;
  for (const char* in : {"jpg", "png", "tif", "webp"}) {
    SCOPED_TRACE(in);
    const std::string source = dir.file(std::string("source.") + in);
    ASSERT_TRUE(SavePlainPicture(source));
    std::vector<std::string> tagging = {exiftool, "-q", "-overwrite_original", "-XMP-dc:Title=Dune at dusk",
                                        "-EXIF:Make=Quill Optics"};
    const bool png = std::string(in) == "png";
    if (png) tagging.push_back("-PNG:Author=Ines Varga");
    tagging.push_back(source);
    const qvtest::ToolResult tagged = qvtest::RunTool(tagging);
    ASSERT_EQ(tagged.exitCode, 0) << tagged.errorOutput;

    LExifTagList exif;
    LPngTextList texts;
    std::string packet;
    ReadSourceMetadata(source.c_str(), {&exif, &texts, &packet});
    const LExifTag* make = FindExifTag(exif, 0x010F);
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(std::string(make->data.begin(), make->data.end()).c_str(), std::string("Quill Optics"));
    EXPECT_NE(packet.find("Dune at dusk"), std::string::npos);
    ASSERT_EQ(texts.size(), png ? 1u : 0u);
    if (png) {
      EXPECT_EQ(texts[0].text, "Ines Varga");
    }

    // Only what is asked for is read.
    LExifTagList onlyExif;
    ReadSourceMetadata(source.c_str(), {&onlyExif, nullptr, nullptr});
    EXPECT_EQ(onlyExif.size(), exif.size());
    std::string onlyPacket;
    ReadSourceMetadata(source.c_str(), {nullptr, nullptr, &onlyPacket});
    EXPECT_EQ(onlyPacket, packet);
  }
}

}  // namespace
