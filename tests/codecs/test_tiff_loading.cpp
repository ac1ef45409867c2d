/*
 * Writes a small TIFF byte by byte, loads it with LoadImageFile and compares the pixels with those
 * put in. BuildTiff turns a TiffFields and the bytes from PatternRgb into the file, and AsRgba
 * brings the loaded image to the same channel order for the comparison. The same path is then
 * overwritten with a shortened copy, which the loader must refuse with 0 instead of a bit count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/model/LImageBuffer.h"
#include "image/support/LoadImageFile.h"
#include "tests/base/SettingsTestSupport.h"

namespace {

// Our BGRA pixels as R, G, B, A bytes, rows packed.
std::vector<uint8_t> AsRgba(const LImageBuffer& image) {
  std::vector<uint8_t> out;
  for (int y = 0; y < image.GetHeight(); ++y) {
    // Indexing by stride steps over any padding at the row end. The fixed four bytes per pixel
    // mean the image must be 32-bit, whatever depth the file had.
    const uint8_t* row = image.GetPixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x)
      out.insert(out.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]});
  }
  return out;
}

// A baseline RGB TIFF written field by field, so that tests can damage any one of them.
struct TiffFields {
  uint32_t width = 6, height = 5;
  uint32_t ifdOffset = 8;
  int64_t stripOffset = -1;     // -1: where the pixels are
  int64_t stripByteCount = -1;  // -1: their size
  uint16_t photometric = 2, compression = 1, bitsPerSample = 8;
  uint32_t nextIfd = 0;
  bool withStripOffsets = true;
};

std::string BuildTiff(const TiffFields& f, const std::vector<uint8_t>& rgb) {
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries = {{256, 4, 1, f.width},
                                {257, 4, 1, f.height},
                                {258, 3, 3, 0},
                                {259, 3, 1, f.compression},
                                {262, 3, 1, f.photometric},
                                {273, 4, 1, 0},
                                {277, 3, 1, 3},
                                {278, 4, 1, f.height},
                                {279, 4, 1, 0}};
  // Index 5 is the entry with tag 273, so the list above must keep its order. The removal comes
  // before ifdSize is taken, so the offsets below move with it.
  if (!f.withStripOffsets) entries.erase(entries.begin() + 5);
  const uint32_t ifdSize = 2 + uint32_t(entries.size()) * 12 + 4;
  // With nine entries ifdSize is 2 + 9 * 12 + 4 = 114, which puts the three sample depths at 122
  // and the pixels at 128.
  const uint32_t bpsAt = 8 + ifdSize, pixelsAt = bpsAt + 6;
  for (Entry& e : entries) {
    if (e.tag == 258) e.value = bpsAt;
    if (e.tag == 273) e.value = f.stripOffset < 0 ? pixelsAt : uint32_t(f.stripOffset);
    if (e.tag == 279)
      e.value = f.stripByteCount < 0 ? uint32_t(rgb.size()) : uint32_t(f.stripByteCount);
  }
  std::string out;
  auto put16 = [&](uint32_t v) { out += char(v & 255), out += char(v >> 8); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  out = "II";
  put16(42);
  put32(f.ifdOffset);
  put16(uint32_t(entries.size()));
  for (const Entry& e : entries) {
    put16(e.tag), put16(e.type), put32(e.count);
    // A single short sits in the first two bytes of the four-byte value field; the three sample
    // depths need six bytes, so their entry holds an offset.
    if (e.type == 3 && e.count == 1)
      put16(e.value), put16(0);
    else
      put32(e.value);
  }
  put32(f.nextIfd);
  for (int i = 0; i < 3; ++i) put16(f.bitsPerSample);
  out.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
  return out;
}

std::vector<uint8_t> PatternRgb(int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
  return rgb;
}

class TiffLoadingTest : public qvtest::SettingsTest {};

// The program's own loading reaches libtiff through the wired TIFF route, over the descriptor
// the loader opened and locked, and reports the bits per pixel the file stores.
TEST_F(TiffLoadingTest, TiffFilesLoadThroughTheWiredRoute) {
  const std::vector<uint8_t> rgb = PatternRgb(6, 5);
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < rgb.size(); i += 3)
    expected.insert(expected.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  const std::string path = dir.file("loaded.tiff");
  ASSERT_TRUE(qvtest::WriteFile(path, BuildTiff(TiffFields(), rgb)));
  LImageBuffer loaded;
  ASSERT_EQ(24, LoadImageFile(&loaded, path.c_str(), 0));
  EXPECT_EQ(expected, AsRgba(loaded));
  // Cut inside its directory.
  ASSERT_TRUE(qvtest::WriteFile(path, BuildTiff(TiffFields(), rgb).substr(0, 60)));
  // The 60 bytes hold the header, the entry count and four of the nine entries.
  EXPECT_EQ(0, LoadImageFile(&loaded, path.c_str(), 0));
}

}  // namespace
