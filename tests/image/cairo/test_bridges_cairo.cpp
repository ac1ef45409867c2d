// The cairo side of the platform image bridges: surfaces drawn by cairo read back as straight
// colours, buffers made into surfaces and back, and buffers drawn opaque or faded.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/LCairoImageBridge.h"

namespace {

// Draws known colours with cairo on small surfaces, converts them into LImageBuffer and checks
// single pixels as B, G, R, A bytes. Surface ties a cairo surface to its drawing context and
// releases the context before the surface when the scope ends. Later tests go the other way, from
// a buffer to a surface or onto a context, and read the result back through the same conversion.
// The last test takes the step between straight and premultiplied channels by itself.
struct Surface {
  explicit Surface(cairo_format_t format, int w = 8, int h = 6)
      : surface(cairo_image_surface_create(format, w, h)), cr(cairo_create(surface)) {}
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

// Counts 4 bytes per pixel, so it must be given 32-bit buffers; a 24-bit one would yield the wrong
// column.
const uint8_t* At(const LImageBuffer& image, int x, int y) {
  return image.GetPixels() + y * image.GetStride() + 4 * x;
}

TEST(CairoBridge, SurfacesReadBackAsStraightColours) {
  Surface argb(CAIRO_FORMAT_ARGB32);
  // Cairo stores this colour premultiplied, about (128, 64, 0) at alpha 128. Dividing back gives
  // red 255 and green 64 * 255 / 128 = 127.5, hence the tolerance of 1.
  cairo_set_source_rgba(argb.cr, 1, 0.5, 0, 0.5);
  cairo_rectangle(argb.cr, 0, 0, 4, 6);
  cairo_fill(argb.cr);
  cairo_set_source_rgb(argb.cr, 0, 0, 1);
  cairo_rectangle(argb.cr, 4, 0, 4, 6);
  cairo_fill(argb.cr);
  LImageBuffer out;
  ASSERT_TRUE(ConvertCGImageToBuffer(&out, argb.surface));
  ASSERT_EQ(out.GetWidth(), 8);
  const uint8_t* half = At(out, 1, 1);
  EXPECT_EQ(half[2], 255);
  EXPECT_NEAR(half[1], 128, 1);
  EXPECT_EQ(half[0], 0);
  EXPECT_NEAR(half[3], 128, 1);
  EXPECT_EQ(0, memcmp(At(out, 6, 3), "\xFF\x00\x00\xFF", 4));

  // The fourth byte of an RGB24 pixel carries no alpha in cairo, so the result has to be set to
  // 255.
  Surface rgb(CAIRO_FORMAT_RGB24);
  cairo_set_source_rgb(rgb.cr, 1, 0, 0);
  cairo_paint(rgb.cr);
  ASSERT_TRUE(ConvertCGImageToBuffer(&out, rgb.surface));
  EXPECT_EQ(0, memcmp(At(out, 7, 5), "\x00\x00\xFF\xFF", 4));

  // A mask has no colour of its own: it becomes black with the mask value as alpha.
  Surface mask(CAIRO_FORMAT_A8);
  cairo_set_source_rgba(mask.cr, 0, 0, 0, 0.5);
  cairo_paint(mask.cr);
  ASSERT_TRUE(ConvertCGImageToBuffer(&out, mask.surface));
  EXPECT_EQ(At(out, 0, 0)[0], 0);
  EXPECT_NEAR(At(out, 0, 0)[3], 128, 1);

  Surface deep(CAIRO_FORMAT_RGB16_565);
  EXPECT_FALSE(ConvertCGImageToBuffer(&out, deep.surface));
  EXPECT_FALSE(ConvertCGImageToBuffer(&out, static_cast<cairo_surface_t*>(nullptr)));
}

TEST(CairoBridge, BufferToSurfaceAndBack) {
  LImageBuffer image;
  ASSERT_TRUE(image.Create(9, 7, PixelFormatBGR24));
  uint8_t* p = image.GetWritablePixels();
  for (uint64_t i = 0; i < image.GetDataSize(); ++i) p[i] = static_cast<uint8_t>(i * 37);
  cairo_surface_t* surface = CreateCGImageFromImageBuffer(&image, false);
  ASSERT_NE(surface, nullptr);
  LImageBuffer back, expected;
  ASSERT_TRUE(ConvertCGImageToBuffer(&back, surface));
  // The surface belongs to the caller. The buffer read from it is compared after this call, so it
  // must hold its own pixels.
  cairo_surface_destroy(surface);
  ASSERT_TRUE(expected.Create(9, 7, PixelFormatBGRA32));
  ASSERT_TRUE(expected.ConvertFrom(image));
  // 36 bytes are the 9 pixels of a row at 4 bytes each; row padding is not compared.
  for (int y = 0; y < 7; ++y) EXPECT_EQ(0, memcmp(At(back, 0, y), At(expected, 0, y), 36)) << y;
  LImageBuffer empty;
  EXPECT_EQ(CreateCGImageFromImageBuffer(&empty, false), nullptr);
}

TEST(CairoBridge, DrawingOpaqueAndFaded) {
  LImageBuffer red;
  ASSERT_TRUE(red.Create(2, 2, PixelFormatBGRA32));
  const uint32_t invisibleRed = 0x00FF0000;
  ASSERT_EQ(red.Fill(&invisibleRed), 0);
  Surface target(CAIRO_FORMAT_ARGB32);
  cairo_set_source_rgb(target.cr, 1, 1, 1);
  cairo_paint(target.cr);
  DrawImageBufferOpaque(target.cr, &red, 1, 1);  // format 0 drawn opaque: alpha ignored
  const uint32_t opaqueRed = 0xFFFF0000;
  ASSERT_EQ(red.Fill(&opaqueRed), 0);
  // The 2 x 2 image covers columns 5 to 6 and rows 3 to 4. Half red over white keeps red at 255
  // and leaves green and blue near 128.
  DrawImageBufferWithAlpha(target.cr, &red, 5, 3, 0.5);
  LImageBuffer out;
  ASSERT_TRUE(ConvertCGImageToBuffer(&out, target.surface));
  EXPECT_EQ(0, memcmp(At(out, 2, 2), "\x00\x00\xFF\xFF", 4));
  EXPECT_EQ(0, memcmp(At(out, 0, 0), "\xFF\xFF\xFF\xFF", 4));
  const uint8_t* faded = At(out, 6, 4);
  EXPECT_EQ(faded[2], 255);
  EXPECT_NEAR(faded[1], 128, 1);
  EXPECT_NEAR(faded[0], 128, 1);
  DrawImageBufferOpaque(target.cr, nullptr, 0, 0);  // nothing to draw
}

TEST(CairoBridge, PremultipliedValuesComeBackUnchanged) {
  // Every premultiplied value divided back and multiplied again is itself, so drawing that is
  // merged back more than once does not drift.
  for (uint32_t a = 0; a < 256; ++a) {
    // A premultiplied channel cannot exceed its alpha, so p stops at a; for alpha 0 that leaves
    // the single value 0.
    for (uint32_t p = 0; p <= a; ++p) {
      ASSERT_EQ(PremultiplyChannel(UnpremultiplyChannel(p, a), a), p) << p << "/" << a;
    }
  }
  // At alpha 128 the channels 10, 20, 30 become 5, 10, 15, and 5 * 255 / 128 = 9.96 rounds back to
  // 10. At alpha 0 the colour is lost and stays zero after the way back.
  uint8_t row[12] = {10, 20, 30, 128, 10, 20, 30, 0, 10, 20, 30, 255};
  PremultiplyAlphaRow(row, row, 3);
  EXPECT_EQ(0, memcmp(row, "\x05\x0A\x0F\x80\x00\x00\x00\x00\x0A\x14\x1E\xFF", 12));
  UnpremultiplyAlphaRow(row, 3);
  EXPECT_EQ(0, memcmp(row, "\x0A\x14\x1E\x80\x00\x00\x00\x00\x0A\x14\x1E\xFF", 12));
  // With its alpha of 1 honoured, these channels would round to 0.
  const uint8_t translucent[4] = {10, 20, 30, 1};
  PremultiplyAlphaRow(translucent, row, 1, true);  // alpha ignored: opaque
  EXPECT_EQ(0, memcmp(row, "\x0A\x14\x1E\xFF", 4));
}

}  // namespace
