#include <gtest/gtest.h>

#include <vector>

#include "image/support/BitmapFileHeader.h"
#include "image/support/LMemoryReader.h"

namespace {

TEST(BitmapFileHeader, ReadsOrReportsShortData) {
  const std::vector<uint8_t> file = {'B',  'M',  0x36, 0x10, 0x0E, 0x00, 0xAA, 0xBB,
                                     0xCC, 0xDD, 0x36, 0x04, 0x00, 0x00, 0x28, 0x00};
  struct Case {
    size_t size;
    int result;
    uint16_t type;
    uint32_t fileSize, offset;
  };
  // Short fields keep the bytes that were there in their low bytes, the rest stays as it was.
  const Case cases[] = {
      {16, 0, 0x4D42, 0x000E1036, 0x436},      {14, 0, 0x4D42, 0x000E1036, 0x436},
      {13, 2, 0x4D42, 0x000E1036, 0xFF000436}, {10, 2, 0x4D42, 0x000E1036, 0xFFFFFFFF},
      {4, 2, 0x4D42, 0xFFFF1036, 0xFFFFFFFF},  {1, 2, 0xFF42, 0xFFFFFFFF, 0xFFFFFFFF},
      {0, 2, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    LMemoryReader reader(file.data(), c.size);
    BitmapFileHeader header{0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(ReadBitmapFileHeader(reader, &header), c.result);
    EXPECT_EQ(header.type, c.type);
    EXPECT_EQ(header.fileSize, c.fileSize);
    EXPECT_EQ(header.pixelDataOffset, c.offset);
    // The reader stands behind the header, or at the end of the data.
    const size_t consumed = c.size < 14 ? c.size : 14;
    EXPECT_EQ(reader.cursor, file.data() + consumed);
    EXPECT_EQ(reader.remaining, c.size - consumed);
  }
}

}  // namespace
