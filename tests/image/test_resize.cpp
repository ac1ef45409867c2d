// Resizing whole images and rectangles: target sizes, routes per format and method, what is
// kept, failures, and the smooth result against ImageMagick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "image/geometry/CopyImageRect.h"
#include "image/geometry/ImageResize.h"
#include "image/model/LImageBuffer.h"
#include "tests/image/ImageTestUtil.h"
#include "tests/support/FreshHome.h"

namespace {

// Planar images may fall back to FFmpeg's scaler, whose component folder is looked for (and
// made) under the data folder: the whole process gets folders of its own.
class PrivateFolders : public testing::Environment {
 public:
  // googletest calls this once before the first test of the program, so the folders exist before a
  // planar test can make the scaler look for its component.
  void SetUp() override {
    home = std::make_unique<qvtest::FreshHome>(qvtest::FreshHome::kLeftToTheProgram);
  }
  // The folders go as soon as the last test is over, not when static objects are destroyed.
  void TearDown() override { home.reset(); }

  std::unique_ptr<qvtest::FreshHome> home;
};
// Registration happens while statics are initialised, before the tests are run. googletest takes
// ownership of the pointer and deletes the environment itself, so nothing here may delete it.
testing::Environment* const g_folders = testing::AddGlobalTestEnvironment(new PrivateFolders);

// Smooth shading, a soft-edged disc and fine texture: what a photograph offers a resampler.
LImageBuffer MakePhoto(int w, int h) {
  LImageBuffer image;
  image.Create(w, h, PixelFormatBGRA32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // fx and fy run from 0 to just under 1, so the broad shading stretches with the image. The
      // sine terms that use x and y directly keep their wavelength in pixels, about 17 for x *
      // 0.37, whatever the size.
      const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
      const double r = 128 + 90 * std::sin(6.1 * fx + 2.3 * fy) * std::cos(4.7 * fy) +
                       25 * std::sin(x * 0.37) * std::sin(y * 0.29);
      const double g = 60 + 150 * fx * fy + 20 * std::sin((x + 2 * y) * 0.21);
      // Signed distance to the rim of a disc, negative inside. The radius is a quarter of the
      // shorter side: 113.25 pixels for 603 x 453.
      const double d = std::hypot(x - 0.6 * w, y - 0.4 * h) - 0.25 * std::min(w, h);
      // The rim is a ramp 1.5 pixels wide: d = -0.75 gives 1, d = 0 gives 0.5 and d = 0.75 gives
      // 0.
      const double inside = std::clamp(0.5 - d / 1.5, 0.0, 1.0);
      const double b = inside * 220 + (1 - inside) * (40 + 30 * std::cos(x * 0.11 - y * 0.07));
      uint8_t* p = imagetest::PixelAt(image, x, y);
      // Clamping comes before the cast because converting a double outside the range of uint8_t is
      // undefined. The fraction is then cut off.
      p[0] = static_cast<uint8_t>(std::clamp(b, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
      p[3] = 255;
    }
  }
  return image;
}

// Returns a copy of the image in another format at the same size. EXPECT is used because a fatal
// ASSERT cannot stand in a function that returns a value: a failed conversion marks the test as
// failed, but the caller runs on with whatever out holds.
LImageBuffer Converted(const LImageBuffer& image, int format) {
  LImageBuffer out;
  out.SetFormat(LImageFormat(format, image.GetWidth(), image.GetHeight()));
  EXPECT_TRUE(out.ConvertFrom(image));
  return out;
}

// R, G, B bytes of any packed image.
std::vector<uint8_t> RGB(const LImageBuffer& image) {
  // Filled only when a conversion is needed. It must live as long as the reference below, which
  // may point to it.
  const LImageBuffer bgra =
      image.GetPixelFormat() == PixelFormatBGRA32 ? LImageBuffer() : Converted(image, 0);
  const LImageBuffer& from = image.GetPixelFormat() == PixelFormatBGRA32 ? image : bgra;
  std::vector<uint8_t> out;
  for (int y = 0; y < from.GetHeight(); ++y) {
    // Rows are found through the stride, so padding at the end of a row never reaches the result.
    const uint8_t* p = from.GetPixels() + y * from.GetStride();
    // Memory order is B, G, R, A. The bytes are turned round to match the R, G, B order of the
    // reference, and alpha is dropped.
    for (int x = 0; x < from.GetWidth(); ++x, p += 4) out.insert(out.end(), {p[2], p[1], p[0]});
  }
  return out;
}

// Peak signal-to-noise ratio in decibels over all bytes. Images that are off by 1 everywhere score
// 48.1. Different sizes or no data score 0, below each floor used here, and identical data scores
// 99 instead of dividing by zero.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// ImageMagick's Lanczos resize of an image, as R, G, B bytes; empty when it failed.
std::vector<uint8_t> LanczosReference(const std::string& convert, const LImageBuffer& image, int w,
                                      int h) {
  int width = 0, height = 0;
  // The exclamation mark makes ImageMagick take the size literally. Without it the aspect ratio of
  // the source would be kept and the sizes could differ.
  std::vector<uint8_t> out = imagetest::RunConvert(
      convert, imagetest::EncodeNetpbm(image, false),
      {"-filter", "Lanczos", "-resize", std::to_string(w) + "x" + std::to_string(h) + "!"}, &width,
      &height);
  return width == w && height == h ? out : std::vector<uint8_t>();
}

// A fatal assertion leaves only this function, not the test that called it, so a failed fill is
// reported while the caller goes on.
void FillFlat(LImageBuffer& image, uint32_t colour) { ASSERT_EQ(0, image.Fill(&colour)); }

// Compares each pixel with the first, byte for byte and alpha included. It says nothing about
// which colour that is, and an image without rows passes too, so callers must know that the image
// is valid and check the colour separately.
bool IsFlat(const LImageBuffer& image) {
  const int step = GetPixelFormatStep(image.GetPixelFormat());
  const uint8_t* first = image.GetPixels();
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetPixels() + y * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (memcmp(first, row + x * step, step) != 0) return false;
    }
  }
  return true;
}

// keepAspect fits into the box: the rectangle resize truncates, ResizeImageInto rounds. A side
// that comes out as 0 becomes 1 and the other keeps the source's proportion, beyond the box.
TEST(Resize, TargetSizes) {
  struct Case {
    int srcW, srcH, boxW, boxH;
    bool keepAspect;
    int rectW, rectH;  // 0 x 0: empty
    int intoW, intoH;
  };
  // 200 x 300 into 100 x 100 is scaled by 1/3: the width 66.67 becomes 66 when truncated and 67
  // when rounded. 10 x 1000 into 1 x 1 would be 0.01 wide, so the width becomes 1 and the height
  // 1000 / 10 = 100. 7 x 3 into 5 x 0 gets height 1 and width 7 / 3, cut to 2.
  const Case cases[] = {
      {400, 200, 100, 100, true, 100, 50, 100, 50},
      {3, 2, 2, 2, true, 2, 1, 2, 1},
      {200, 300, 100, 100, true, 66, 100, 67, 100},
      {5, 3, 4, 4, true, 4, 2, 4, 2},
      {10, 1000, 1, 1, true, 1, 100, 1, 100},
      {1000, 10, 1, 1, true, 100, 1, 100, 1},
      {1000, 1, 10, 10, true, 1000, 1, 1000, 1},
      {7, 3, 0, 5, false, 0, 0, 0, 0},
      {7, 3, 5, 4, false, 5, 4, 5, 4},
      {7, 3, 5, 0, true, 2, 1, 2, 1},
  };
  for (const Case& c : cases) {
    LImageBuffer source, rect, into;
    ASSERT_TRUE(source.Create(c.srcW, c.srcH, PixelFormatBGRA32));
    FillFlat(source, 0xFF102030);
    const auto label = testing::Message()
                       << c.srcW << "x" << c.srcH << " into " << c.boxW << "x" << c.boxH;
    // The rectangle route reports success even for the box of width 0 and leaves an invalid image,
    // so its return value alone does not prove that there are pixels.
    EXPECT_EQ(0, ResizeImageRect(source, rect, 0, 0, c.srcW, c.srcH, c.boxW, c.boxH, c.keepAspect,
                                 ResampleMethodSmooth))
        << label;
    EXPECT_EQ(c.rectW, rect.GetWidth()) << label;
    EXPECT_EQ(c.rectH, rect.GetHeight()) << label;
    EXPECT_EQ(c.rectW > 0, rect.IsValid()) << label;

    LDefaultProgressHandler progress;
    // Here the same empty target is a failure, code 2, unlike in the rectangle route.
    EXPECT_EQ(c.intoW > 0 ? 0 : 2, ResizeImageWithProgress(&progress, source, into, c.boxW, c.boxH,
                                                           c.keepAspect, ResampleMethodSmooth))
        << label;
    EXPECT_EQ(c.intoW, into.GetWidth()) << label;
    EXPECT_EQ(c.intoH, into.GetHeight()) << label;
    if (into.IsValid()) {
      EXPECT_TRUE(IsFlat(into)) << label;
    }

    LImageBuffer viaMember;
    // The member function has to round as the whole-image route does, hence the same expected
    // sizes.
    source.ResizeInto(viaMember, c.boxW, c.boxH, c.keepAspect, ResampleMethodSmooth);
    EXPECT_EQ(c.intoW, viaMember.GetWidth()) << label;
    EXPECT_EQ(c.intoH, viaMember.GetHeight()) << label;
  }
}

TEST(Resize, KeepsResolutionAndPixelAspect) {
  LImageBuffer source = MakePhoto(30, 20);
  // The two resolutions differ so that swapped axes would show.
  source.SetResolutionX(2835);
  source.SetResolutionY(3780);
  // The ratio is not in lowest terms on purpose: 4/6 has to read back as 2/3.
  source.SetPixelAspectRatio(LRational{4, 6});
  for (int method : {ResampleMethodNearest, ResampleMethodSmooth}) {
    LImageBuffer rect, into;
    // 30 x 20 to 12 x 9 scales the sides by 0.4 and 0.45. The pixel aspect is still expected
    // unchanged, so it is not corrected for the distortion.
    ASSERT_EQ(0, ResizeImageRect(source, rect, 0, 0, 30, 20, 12, 9, false, method));
    ResizeImageInto(source, into, 12, 9, false, method);
    for (const LImageBuffer* out : {&rect, &into}) {
      ASSERT_TRUE(out->IsValid());
      EXPECT_EQ(2835u, out->GetResolutionX());
      EXPECT_EQ(3780u, out->GetResolutionY());
      EXPECT_EQ(2, out->GetPixelAspectRatio().numerator);
      EXPECT_EQ(3, out->GetPixelAspectRatio().denominator);
    }
  }
}

// Smooth resizing against ImageMagick's Lanczos filter: the filtered route of 32-bit images (and
// of 24-bit RGB, which has no kernel of its own) closely, the two-tap kernels of the other
// formats loosely, since they sample two pixels where the filter reads many.
TEST(Resize, SmoothMatchesImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  struct Case {
    int srcW, srcH, dstW, dstH;
  };
  // One reduction by exactly 3 and one enlargement by exactly 2.5, the same on both axes.
  const Case cases[] = {{603, 453, 201, 151}, {162, 122, 405, 305}};
  struct FormatCase {
    int format;
    double minPsnr;
  };
  // Floors in decibels. 45 allows a mean squared error of about 2, or 1.4 levels per byte; 23
  // allows about 326, or 18 levels.
  const FormatCase formats[] = {{0, 45}, {6, 45}, {1, 24}, {5, 24}, {2, 23}, {3, 23}, {4, 23}};
  for (const Case& c : cases) {
    const LImageBuffer photo = MakePhoto(c.srcW, c.srcH);
    // The reference is made from the 32-bit photo for all formats, so the scores of the others
    // also contain what their conversion loses.
    const std::vector<uint8_t> reference = LanczosReference(convert, photo, c.dstW, c.dstH);
    // An empty reference would make each score below 0 and hide that it was ImageMagick that
    // failed.
    ASSERT_FALSE(reference.empty());
    for (const FormatCase& f : formats) {
      const LImageBuffer source = f.format ? Converted(photo, f.format) : LImageBuffer();
      const LImageBuffer& from = f.format ? source : photo;
      LImageBuffer into;
      ResizeImageInto(from, into, c.dstW, c.dstH, false, ResampleMethodSmooth);
      ASSERT_TRUE(into.IsValid());
      EXPECT_GE(Psnr(reference, RGB(into)), f.minPsnr)
          << "format " << f.format << " " << c.srcW << " -> " << c.dstW;
      // The rectangle route answers 2 for this format, which RGB24HasNoKernelButResizesWhole
      // checks.
      if (f.format == PixelFormatRGB24) continue;  // no kernel of either method
      LImageBuffer rect;
      ASSERT_EQ(0, ResizeImageRect(from, rect, 0, 0, c.srcW, c.srcH, c.dstW, c.dstH, false,
                                   ResampleMethodSmooth));
      EXPECT_GE(Psnr(reference, RGB(rect)), f.minPsnr)
          << "format " << f.format << " " << c.srcW << " -> " << c.dstW;
    }
  }
}

// Transparent pixels carry no colour into their neighbours.
TEST(Resize, TransparentPixelsDoNotBleed) {
  LImageBuffer source;
  ASSERT_TRUE(source.Create(60, 40, PixelFormatBGRA32));
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      // Three bands: 30 columns of opaque red, 15 of fully transparent green and 15 of red at
      // alpha 128. Stored little-endian, each word lands in memory as B, G, R, A.
      const uint32_t word = x < 30 ? 0xFFFF0000u : (x < 45 ? 0x0000FF00u : 0x80FF0000u);
      memcpy(imagetest::PixelAt(source, x, y), &word, 4);
    }
  }
  // One reduction and one enlargement, since both must weight colours by alpha.
  for (const auto& size : {std::pair{20, 13}, std::pair{150, 100}}) {
    LImageBuffer out;
    ResizeImageInto(source, out, size.first, size.second, false, ResampleMethodSmooth);
    ASSERT_TRUE(out.IsValid());
    for (int y = 0; y < out.GetHeight(); ++y) {
      for (int x = 0; x < out.GetWidth(); ++x) {
        const uint8_t* p = imagetest::PixelAt(out, x, y);
        // Green exists only in the transparent band, so a trace of it means that invisible pixels
        // were averaged in.
        EXPECT_EQ(0, p[1]) << x << "," << y;
        // Colour has no meaning at alpha 0. Elsewhere red should stay 255, with 5 levels left for
        // rounding at low alpha.
        if (p[3] > 0) {
          EXPECT_GE(p[2], 250) << x << "," << y;
        }
      }
    }
  }
}

// An alpha channel that is 0 everywhere is taken as unused: the colours survive.
TEST(Resize, UnusedAlphaKeepsColours) {
  LImageBuffer source = MakePhoto(60, 40);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) imagetest::PixelAt(source, x, y)[3] = 0;
  }
  const LImageBuffer opaque = MakePhoto(60, 40);
  LImageBuffer a, b;
  ResizeImageInto(source, a, 23, 17, false, ResampleMethodSmooth);
  ResizeImageInto(opaque, b, 23, 17, false, ResampleMethodSmooth);
  // RGB drops alpha, so only colours are compared. Weighting them by an alpha of 0 would have lost
  // them.
  EXPECT_EQ(RGB(b), RGB(a));
}

// Sides of one pixel, which the two-tap kernel refuses, and factors of 256 and more still give
// a resized image with every pixel written.
TEST(Resize, ExtremeSizesResizeEveryFormat) {
  // Source width and height, then target width and height. The large factors are 300 for 2 to 600,
  // 450 for 900 to 2, 350 for 2 to 700, and 300 on both axes for 1200 x 900 to 4 x 3.
  const int sizes[][4] = {{1, 7, 5, 3},   {7, 1, 3, 5},     {6, 4, 1, 3},   {6, 4, 3, 1},
                          {1, 1, 4, 4},   {5, 5, 1, 1},     {2, 2, 600, 3}, {900, 3, 2, 2},
                          {3, 2, 2, 700}, {1200, 900, 4, 3}};
  for (const auto& s : sizes) {
    for (int format = 0; format <= 6; ++format) {
      LImageBuffer source;
      ASSERT_TRUE(source.Create(s[0], s[1], format));
      FillFlat(source, 0xFF3A7C51);
      for (int method : {ResampleMethodNearest, ResampleMethodSmooth}) {
        const auto label = testing::Message()
                           << "format " << format << " method " << method << " " << s[0] << "x"
                           << s[1] << " -> " << s[2] << "x" << s[3];
        LImageBuffer into;
        ResizeImageInto(source, into, s[2], s[3], false, method);
        ASSERT_TRUE(into.IsValid()) << label;
        EXPECT_EQ(s[2], into.GetWidth());
        EXPECT_TRUE(IsFlat(into)) << label;
        // IsFlat would accept a uniform image of the wrong colour, so the red of the first pixel
        // is compared too. The expected value is read from the source because formats with fewer
        // bits do not store the fill colour exactly.
        EXPECT_EQ(RGB(source)[0], RGB(into)[0]) << label;
        if (format == PixelFormatRGB24) continue;
        LImageBuffer rect;
        ASSERT_EQ(0, ResizeImageRect(source, rect, 0, 0, s[0], s[1], s[2], s[3], false, method))
            << label;
        EXPECT_TRUE(IsFlat(rect)) << label;
        EXPECT_EQ(RGB(source)[0], RGB(rect)[0]) << label;
      }
    }
  }
}

TEST(Resize, RGB24HasNoKernelButResizesWhole) {
  const LImageBuffer photo = Converted(MakePhoto(40, 30), PixelFormatRGB24);
  for (int method : {ResampleMethodNearest, ResampleMethodSmooth}) {
    LImageBuffer rect;
    // Code 2 means that the rectangle route has no kernel for the format; the whole-image calls
    // below still succeed.
    EXPECT_EQ(2, ResizeImageRect(photo, rect, 0, 0, 40, 30, 20, 15, false, method));
  }
  // Nearest neighbour copies whole pixels, whatever their byte order.
  LImageBuffer asBGR = Converted(MakePhoto(40, 30), PixelFormatBGR24);
  // The raw bytes are taken over without conversion, so red and blue trade places in meaning. This
  // relies on both images having the same size and 3 bytes per pixel.
  memcpy(asBGR.GetWritablePixels(), photo.GetPixels(), photo.GetDataSize());
  LImageBuffer a, b;
  ResizeImageInto(photo, a, 23, 17, false, ResampleMethodNearest);
  ResizeImageInto(asBGR, b, 23, 17, false, ResampleMethodNearest);
  ASSERT_TRUE(a.IsValid());
  EXPECT_EQ(imagetest::RowBytes(b), imagetest::RowBytes(a));
}

TEST(Resize, FailuresAreReported) {
  const LImageBuffer photo = MakePhoto(40, 30);
  LImageBuffer out;
  // Unknown methods give no image instead of unwritten memory.
  EXPECT_EQ(2, ResizeImageRect(photo, out, 0, 0, 40, 30, 20, 15, false, 7));
  EXPECT_FALSE(out.IsValid());
  // This function returns no code, so an invalid target is the only sign of failure.
  ResizeImageInto(photo, out, 20, 15, false, 7);
  EXPECT_FALSE(out.IsValid());
  // Formats without a route.
  LImageBuffer indexed;
  ASSERT_TRUE(indexed.Create(40, 30, PixelFormatIndex8));
  ResizeImageInto(indexed, out, 20, 15, false, ResampleMethodSmooth);
  EXPECT_FALSE(out.IsValid());
  EXPECT_EQ(2, ResizeImageRect(indexed, out, 0, 0, 40, 30, 20, 15, false, ResampleMethodNearest));
  // A rectangle that misses the source, and an empty source.
  EXPECT_EQ(2, ResizeImageRect(photo, out, 50, 0, 10, 10, 5, 5, false, ResampleMethodSmooth));
  EXPECT_EQ(2, ResizeImageRect(LImageBuffer(), out, 0, 0, 10, 10, 5, 5, true, 1));
  ResizeImageInto(LImageBuffer(), out, 5, 5, true, ResampleMethodSmooth);
  EXPECT_FALSE(out.IsValid());
}

TEST(Resize, CancellationIsAskedFirst) {
  const LImageBuffer photo = MakePhoto(40, 30);
  for (int method : {ResampleMethodNearest, ResampleMethodSmooth}) {
    imagetest::CancellingHandler cancelled;
    LImageBuffer rect;
    // Code 1 stands for cancelled, apart from 2 for failed.
    EXPECT_EQ(1, ResizeImageRectWithProgress(&cancelled, photo, rect, 0, 0, 40, 30, 20, 15, false,
                                             method));
    // The rectangle route has already given the target its size when it asks, so a cancelled call
    // leaves an image of the new width behind. Callers must go by the return code.
    EXPECT_EQ(20, rect.GetWidth());
    imagetest::CancellingHandler atOnce;
    LImageBuffer into;
    EXPECT_EQ(1, ResizeImageWithProgress(&atOnce, photo, into, 20, 15, false, method));
    // The whole-image route, in contrast, leaves no valid image after cancelling.
    EXPECT_FALSE(into.IsValid());
    // Without a handler nobody cancels.
    EXPECT_EQ(
        0, ResizeImageRectWithProgress(nullptr, photo, rect, 0, 0, 40, 30, 20, 15, false, method));
    EXPECT_EQ(0, ResizeImageWithProgress(nullptr, photo, into, 20, 15, false, method));
  }
}

// A rectangle reads the source in place: the same result as resizing a copy of it. One that
// runs over the source's edge is cut there.
TEST(Resize, RectanglesMatchTheirCrops) {
  const LImageBuffer photo = MakePhoto(80, 60);
  struct Case {
    int x, y, w, h;      // asked
    int cx, cy, cw, ch;  // inside the source
  };
  // The second rectangle is cut at the edges of 80 x 60: 80 - 50 = 30 wide and 60 - 20 = 40 high.
  const Case cases[] = {{3, 5, 40, 30, 3, 5, 40, 30}, {50, 20, 100, 100, 50, 20, 30, 40}};
  for (int format : {0, 1, 2, 5}) {
    const LImageBuffer source = format ? Converted(photo, format) : LImageBuffer();
    const LImageBuffer& from = format ? source : photo;
    for (const Case& c : cases) {
      LImageBuffer crop;
      ASSERT_TRUE(crop.Create(c.cw, c.ch, format));
      ASSERT_EQ(0, CopyImageRect(from, crop, 0, 0, c.cx, c.cy, c.cw, c.ch));
      for (int method : {ResampleMethodNearest, ResampleMethodSmooth}) {
        LImageBuffer a, b;
        // The scale has to come from the cut rectangle, 30 x 40 in the second case, not from the
        // 100 x 100 asked for. A filter reading source pixels just outside the rectangle would
        // also break the match with the crop.
        ASSERT_EQ(0, ResizeImageRect(from, a, c.x, c.y, c.w, c.h, 17, 13, false, method));
        ASSERT_EQ(0, ResizeImageRect(crop, b, 0, 0, c.cw, c.ch, 17, 13, false, method));
        EXPECT_EQ(imagetest::RowBytes(b), imagetest::RowBytes(a))
            << "format " << format << " method " << method << " at " << c.x << "," << c.y;
      }
    }
  }
}

TEST(Resize, IntoItself) {
  LImageBuffer image = MakePhoto(40, 30);
  LImageBuffer copy;
  // The copy is taken first because resizing the image into itself destroys the original pixels.
  ASSERT_TRUE(copy.CopyFrom(image));
  LImageBuffer expected;
  ResizeImageInto(copy, expected, 25, 19, false, ResampleMethodSmooth);
  // Source and target are one object, so the old pixels must stay readable until the new ones are
  // finished.
  ResizeImageInto(image, image, 25, 19, false, ResampleMethodSmooth);
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(imagetest::RowBytes(expected), imagetest::RowBytes(image));
  // The expected bytes came from the whole-image route, so this also requires both routes to agree
  // exactly for 32-bit images.
  EXPECT_EQ(0, ResizeImageRect(copy, copy, 0, 0, 40, 30, 25, 19, false, ResampleMethodSmooth));
  EXPECT_EQ(imagetest::RowBytes(expected), imagetest::RowBytes(copy));
}

// Planar 4:2:0 images are scaled plane by plane: each plane as ImageMagick scales it as a grey
// image.
TEST(Resize, PlanarPlanesMatchImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  // Odd sides make the chroma planes round up: 301 x 203 has planes of 151 x 102, and the target
  // 121 x 81 has planes of 61 x 41.
  const LImageBuffer photo = MakePhoto(301, 203);
  for (int format : {PixelFormatYUV420Video, PixelFormatYUV420Full}) {
    const LImageBuffer yuv = Converted(photo, format);
    LImageBuffer out;
    ResizeImageInto(yuv, out, 121, 81, false, ResampleMethodSmooth);
    ASSERT_TRUE(out.IsValid());
    ASSERT_EQ(format, out.GetPixelFormat());
    struct Plane {
      const uint8_t* in;
      uint64_t inStride;
      int w, h;
      const uint8_t* out;
      uint64_t outStride;
      int ow, oh;
    };
    const Plane planes[] = {
        {yuv.GetPixels(), yuv.GetStride(), 301, 203, out.GetPixels(), out.GetStride(), 121, 81},
        {yuv.GetPlaneUStart(), yuv.GetStrideU(), 151, 102, out.GetPlaneUStart(), out.GetStrideU(),
         61, 41},
        {yuv.GetPlaneVStart(), yuv.GetStrideV(), 151, 102, out.GetPlaneVStart(), out.GetStrideV(),
         61, 41},
    };
    for (const Plane& p : planes) {
      LImageBuffer grey;
      ASSERT_TRUE(grey.Create(p.w, p.h, PixelFormatBGRA32));
      for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
          const uint8_t v = p.in[y * p.inStride + x];
          uint8_t* q = imagetest::PixelAt(grey, x, y);
          // The plane's value goes into all three colours, so ImageMagick filters it as a plain
          // grey image with no colour conversion in between.
          q[0] = q[1] = q[2] = v;
          q[3] = 255;
        }
      }
      const std::vector<uint8_t> reference = LanczosReference(convert, grey, p.ow, p.oh);
      ASSERT_FALSE(reference.empty());
      std::vector<uint8_t> ours, theirs;
      for (int y = 0; y < p.oh; ++y) {
        for (int x = 0; x < p.ow; ++x) {
          ours.push_back(p.out[y * p.outStride + x]);
          // The reference is tightly packed with 3 bytes per pixel. The channels are equal, so the
          // first one is enough.
          theirs.push_back(reference[3 * (y * p.ow + x)]);
        }
      }
      // 38 decibels allow a mean squared error of about 10, or 3 levels per sample.
      EXPECT_GE(Psnr(theirs, ours), 38) << "format " << format << " plane " << p.w;
    }
  }
}

}  // namespace
