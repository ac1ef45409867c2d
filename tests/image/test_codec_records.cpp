/*
 * Checks the exact bytes of the GIF screen and image descriptors, then the BMP encoder defaults,
 * the range check on a mode value and the mapping from memory image types to codec numbers. The
 * descriptors are compared as raw memory, so field order, packing and byte order are all part of
 * the expectation. The remaining checks go through return values and fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/model/GIFDescriptors.h"
#include "image/model/LCODEC_BMP_EncodeSettings.h"
#include "image/model/MemoryImageType.h"

namespace {

template <typename T>
std::vector<uint8_t> Bytes(const T& record) {
  // Copies the whole object, padding included, so a record whose size is not the expected 7 or 9
  // bytes also fails the comparison.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + sizeof(T));
}

TEST(CodecRecords, GifDescriptors) {
  struct Case {
    uint64_t colours, bits;
    uint8_t screenPacked, imagePacked;
  };
  // For 17 colours 5 bits are needed, stored as 4: 0x80 | 4 << 4 | 4 = 0xC4 for the screen and
  // 0x80 | 4 = 0x84 for the image. Zero colours mean no table flag.
  const Case cases[] = {{0, 0, 0x00, 0x00},  {1, 1, 0x80, 0x80},  {2, 1, 0x80, 0x80},
                        {3, 2, 0x91, 0x81},  {16, 4, 0xB3, 0x83}, {17, 5, 0xC4, 0x84},
                        {256, 8, 0xF7, 0x87}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours);
    EXPECT_EQ(BitsForColourCount(c.colours), c.bits);
    GIFScreenDescriptor screen;
    screen.Init(100, 50, c.colours, 3);
    EXPECT_EQ(Bytes(screen), (std::vector<uint8_t>{0x64, 0, 0x32, 0, c.screenPacked, 3, 0}));
    GIFImageDescriptor image;
    image.Init(1, 0x102, 10, 10, c.colours);
    EXPECT_EQ(Bytes(image), (std::vector<uint8_t>{1, 0, 2, 1, 10, 0, 10, 0, c.imagePacked}));
    screen.Clear();
    image.Clear();
    EXPECT_EQ(Bytes(screen), std::vector<uint8_t>(7, 0));
    EXPECT_EQ(Bytes(image), std::vector<uint8_t>(9, 0));
  }
}

TEST(CodecRecords, BmpSettingsAndMemoryTypes) {
  LCODEC_BMP_EncodeSettings settings;
  // Both values are changed first so that SetDefaults has something to overwrite.
  settings.depth = 1;
  settings.GetBackgroundColour()->red = 0;
  settings.SetDefaults();
  EXPECT_EQ(settings.GetPixelFormat(), 3);
  EXPECT_EQ(settings.GetBackgroundColour()->ToWord(), 0xFFFFFFFFu);
  struct Mode {
    int32_t before;
    uint32_t value;
    int32_t after;
  };
  // Values up to 3 are taken; 4 and 0xFFFFFFFF, which would be -1 if read as signed, leave the old
  // mode.
  for (const Mode& m : {Mode{2, 0, 0}, Mode{2, 3, 3}, Mode{2, 4, 2}, Mode{2, 0xFFFFFFFF, 2}}) {
    int32_t depth = m.before;
    SetModeIfInRange(&depth, m.value);
    EXPECT_EQ(depth, m.after) << m.value;
  }
  struct Type {
    int type, codec;
  };
  for (const Type& t : {Type{0, 7}, Type{2, 0}, Type{7, 17}, Type{18, 45}, Type{19, -1},
                        Type{20, -1}, Type{21, 44}, Type{22, -1}, Type{-1, -1}}) {
    EXPECT_EQ(MemoryImageTypeToCodec(t.type), t.codec) << t.type;
  }
}

}  // namespace
