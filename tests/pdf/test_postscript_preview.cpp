// The preview picture of PostScript files: the thumbnail comment of the header, found before the
// end-of-comments marker wherever block boundaries fall, and clear failures for everything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/PostScriptPreview.h"
#include "image/model/LImageBuffer.h"
#include "pdf/pages/LPdfImagePages.h"

namespace {

// A 4 x 2 RGB thumbnail, hex coded: pixel n has red n, green 0x10 + n and blue 0x80.
std::string Thumbnail() {
  std::string hex;
  char byte[8];
  for (int n = 0; n < 8; ++n) {
    snprintf(byte, sizeof byte, "%02x%02x%02x", n, 0x10 + n, 0x80);
    hex += byte;
  }
  return "%AI7_Thumbnail: 4 2 24\n%%BeginData: " + std::to_string(hex.size() + 2) +
         " Hex Bytes\n%" + hex + "\n%%EndData\n";
}

// Comment lines that fill the header until the text is length bytes long.
std::string PadTo(std::string text, size_t length) {
  while (text.size() + 11 < length) text += "%%Pad: x\n";
  text.append(length - text.size() - 1, '%');  // never an empty line: that would end the header
  return text + "\n";
}

uint32_t PixelAt(const LImageBuffer& image, int x, int y) {
  const uint8_t* p = image.GetPixels() + image.GetStride() * y + 4 * x;
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Serves a text in the blocks asked for and counts the asks.
struct Served {
  std::string text;
  size_t at = 0;
  int reads = 0;
  static uint64_t Read(void* context, char* buffer, uint64_t size) {
    auto* self = static_cast<Served*>(context);
    self->reads++;
    const uint64_t n = std::min<uint64_t>(size, self->text.size() - self->at);
    std::memcpy(buffer, self->text.data() + self->at, n);
    self->at += n;
    return n;
  }
};

class PostScriptPreviewRead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPdfImagePages(); }
  qvtest::TempDir dir;
};

TEST_F(PostScriptPreviewRead, FindsTheThumbnailOrFailsClearly) {
  const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 4 2\n";
  const std::string body = "0 0 moveto showpage\n%%EOF\n";
  // The marker split by the 1024-byte boundary: it starts 6 bytes before the block ends.
  const std::string split = PadTo(head + Thumbnail(), 1018) + "%%EndComments\n" + body;
  struct Case {
    const char* label;
    std::string text;
    int result;
  } cases[] = {
      {"marker in the first block", head + Thumbnail() + "%%EndComments\n" + body, 0},
      {"marker across the block boundary", split, 0},
      {"no marker: the whole file", PadTo(head, 3000) + Thumbnail() + body, 0},
      {"no thumbnail", "%!PS-Adobe-3.0 EPSF-3.0\n%%EndComments\nshowpage\n", 2},
      {"thumbnail after the header only", head + "%%EndComments\n" + Thumbnail(), 2},
      {"not PostScript", "%PDF-1.4\n" + Thumbnail(), 2},
      {"shorter than a signature", "%!PS-Adob", 2},
      {"empty", "", 2},
      {"thumbnail cut short", head + Thumbnail().substr(0, 60), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.file("preview.eps");
    ASSERT_TRUE(qvtest::WriteFile(path, c.text));
    LImageBuffer image;
    ASSERT_EQ(ReadPostScriptPreview(nullptr, &image, path.c_str()), c.result);
    if (c.result != 0) {
      EXPECT_FALSE(image.IsValid());
      continue;
    }
    ASSERT_EQ(image.GetWidth(), 4);
    ASSERT_EQ(image.GetHeight(), 2);
    EXPECT_EQ(PixelAt(image, 0, 0), 0xFF001080u);
    EXPECT_EQ(PixelAt(image, 3, 1), 0xFF071780u);
  }
  LImageBuffer image;
  EXPECT_EQ(ReadPostScriptPreview(nullptr, &image, dir.file("missing.eps").c_str()), 2);
  EXPECT_EQ(ReadPostScriptPreview(nullptr, &image, dir.path().c_str()), 2);  // a folder

  // The split marker ends the reading: the second block is the last one asked for.
  Served served{split + std::string(8000, '\n')};
  ASSERT_EQ(ReadPostScriptPreviewFrom(nullptr, &image, &Served::Read, &served), 0);
  EXPECT_EQ(served.reads, 2);
}

TEST_F(PostScriptPreviewRead, CancelStopsTheCollecting) {
  struct Cancelled : LDefaultProgressHandler {
    bool IsCancelled() override { return true; }
  } cancelled;
  Served served{PadTo("%!PS-Adobe-3.0\n", 5000) + Thumbnail()};
  LImageBuffer image;
  EXPECT_EQ(ReadPostScriptPreviewFrom(&cancelled, &image, &Served::Read, &served), 1);
  EXPECT_EQ(served.reads, 2);
  EXPECT_FALSE(image.IsValid());
}

}  // namespace
