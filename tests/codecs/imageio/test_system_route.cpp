// The route's entry points as the dispatchers call them: both sides of every writable format
// reach the same codec, status texts name the format, progress runs and cancellation stops a
// decode with 1, and the memory and file decoders agree.
#include <gtest/gtest.h>

#include <string>

#include "ImageioTestUtil.h"
#include "codecs/imageio/SystemImageRoute.h"

namespace {

using imageiotest::Photo;

TEST(SystemRouteDispatch, LosslessFormatsOnBothSides) {
  const LImageBuffer image = Photo(61, 37, true);
  for (int32_t id : {kImageCodecPNG, kImageCodecTIFF}) {
    SCOPED_TRACE(id);
    rastertest::ExpectRegisteredOnBothSides(id, image);
  }
}

TEST(SystemRouteDispatch, StatusProgressAndCancellation) {
  qvtest::TempDir dir;
  struct Case {
    const char* extension;
    LImageDecoderFunc decoder, fileDecoder;
    const char* status;
  };
  const Case cases[] = {{"jpg", DecodeJPEGImage, DecodeJPEGImageFile, "Decoding JPEG image"},
                        {"png", DecodePNGImage, DecodePNGImageFile, "Decoding PNG image"},
                        {"tif", DecodeTIFFImage, DecodeTIFFImageFile, "Decoding TIFF image"},
                        {"jp2", DecodeJPEG2000Image, DecodeJPEG2000ImageFile,
                         "Decoding JPEG 2000 image"}};
  const LImageBuffer image = Photo(64, 512);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string path = dir.file(std::string("p.") + c.extension);
    ASSERT_TRUE(imageiotest::Save(image, path));
    const std::string file = qvtest::ReadFile(path);
    rastertest::Recorder recorder;
    rastertest::Decoded memory = rastertest::DecodeMemory(c.decoder, file, &recorder);
    ASSERT_EQ(0, memory.result);
    EXPECT_EQ(c.status, recorder.status);
    EXPECT_FALSE(recorder.reports.empty());
    rastertest::Decoded fromFile = rastertest::DecodeFile(c.fileDecoder, file);
    ASSERT_EQ(0, fromFile.result);
    EXPECT_EQ(rastertest::Rgba(memory.image), rastertest::Rgba(fromFile.image));
    EXPECT_EQ(memory.bitsPerPixel, fromFile.bitsPerPixel);
    rastertest::Recorder atOnce(0);
    EXPECT_EQ(1, rastertest::DecodeMemory(c.decoder, file, &atOnce).result);
    // Row by row decoders stop in the middle too (JPEG 2000 decodes in one call of its library,
    // this TIFF in two strips).
    if (c.decoder == DecodeJPEGImage || c.decoder == DecodePNGImage) {
      rastertest::Recorder midway(3);
      EXPECT_EQ(1, rastertest::DecodeMemory(c.decoder, file, &midway).result);
    }
  }
}

}  // namespace
