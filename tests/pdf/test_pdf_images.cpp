// Image XObjects: the colour map's tables, unpacking of every bit depth (checked against
// pdfimages), colour-key, image-mask, soft masks with Matte (against pdfimages too), stencil
// masks, the pixel budget and an sRGB-profiled image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/colour/LPDFImage.h"
#include "pdf/colour/LPDFImageColorMap.h"
#include "tests/pdf/PdfIccFixture.h"
#include "tests/pdf/PdfObjectFixture.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/TestSupport.h"

namespace {

using pdftest::ObjectFile;
using namespace std::string_literals;

std::string ImageStream(const std::string& entries, const std::string& data) {
  return "stream:/Type /XObject /Subtype /Image " + entries + "\n" + data;
}

// The pixel at (x, y) as {r, g, b, a} of a format-0 or format-1 buffer, or {v} of format 12.
std::vector<int> Pixel(const LImageBuffer& image, int x, int y) {
  const uint8_t* row = image.GetPixels() + static_cast<uint64_t>(y) * image.GetStride();
  switch (image.GetPixelFormat()) {
    case PixelFormatBGRA32:
      return {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
    case PixelFormatBGR24:
      return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    default:
      return {row[x]};
  }
}

// Decodes object 1 of the file as an image.
int DecodeImage(ObjectFile& f, LImageBuffer& out, uint32_t budget = 0, int number = 1) {
  LPDFHolder<LPDFStream> stream = f.Stream(number);
  if (!stream) return -1;
  LPDFImage image(&f.file);
  if (!image.LoadFromStream(stream.Get())) return -1;
  image.SetPixelBudget(budget);
  LDefaultProgressHandler progress;
  return image.Decode(&progress, out);
}

}  // namespace

TEST(PDFImageColorMapTables, DecodeIndexedAndSeparation) {
  ObjectFile f;
  {
    LPDFHolder<LPDFObject> cs = f.Hold("/DeviceRGB");
    LPDFHolder<LPDFColorSpace> rgb(LPDFColorSpace::Create(cs.Get()));
    LPDFHolder<LPDFObject> decode = f.Hold("[1 0 1 0 1 0]");
    LPDFImageColorMap inverted(8, decode.Get(), rgb.Get());
    ASSERT_TRUE(inverted.IsValid());
    uint8_t samples[3] = {0, 255, 128};
    LRGBColor out;
    inverted.GetRGB8(samples, out);
    EXPECT_EQ(out.red >> 8, 255);
    EXPECT_EQ(out.green >> 8, 0);
    EXPECT_EQ(out.blue >> 8, 127);
    LPDFHolder<LPDFObject> shortDecode = f.Hold("[0 1 0 1]");
    LPDFImageColorMap bad(8, shortDecode.Get(), rgb.Get());
    EXPECT_FALSE(bad.IsValid());
  }
  {
    LPDFHolder<LPDFObject> cs = f.Hold("[/Indexed /DeviceRGB 3 <000000FF000000FF000000FF>]");
    LPDFHolder<LPDFColorSpace> indexed(LPDFColorSpace::Create(cs.Get()));
    LPDFImageColorMap map(8, nullptr, indexed.Get());
    ASSERT_TRUE(map.IsValid());
    uint16_t samples[4] = {0, 1, 3, 200};
    uint8_t rgb[12];
    map.ConvertRow(samples, 4, rgb);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 12),
              (std::vector<int>{0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255}));
    LPDFImageColorMap four(4, nullptr, indexed.Get());
    EXPECT_EQ(four.GetMaxValue(), 15u);
  }
  {
    LPDFHolder<LPDFObject> cs = f.Hold(
        "[/Separation /Red /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] "
        "/N 1 >>]");
    LPDFHolder<LPDFColorSpace> sep(LPDFColorSpace::Create(cs.Get()));
    LPDFImageColorMap map(8, nullptr, sep.Get());
    ASSERT_TRUE(map.IsValid());
    uint8_t s = 255;
    LRGBColor out;
    map.GetRGB8(&s, out);
    EXPECT_EQ(out.red >> 8, 255);
    EXPECT_EQ(out.green >> 8, 0);
  }
}

TEST(PDFImageDecoding, DepthsAndSpacesMatchPdfimages) {
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QV_REQUIRE_TOOL(convert, "convert");
  struct Case {
    std::string name;
    std::string entries;
    std::string data;
    int width, height;
  };
  std::vector<Case> cases = {
      {"grey1", "/ColorSpace /DeviceGray /BitsPerComponent 1", "\xA0\x50\xFF\x00"s, 3, 4},
      {"grey2", "/ColorSpace /DeviceGray /BitsPerComponent 2", "\x1B\x00\xE4\x40"s, 3, 2},
      {"grey4", "/ColorSpace /DeviceGray /BitsPerComponent 4", "\x0F\x70\x8F\xF0", 3, 2},
      {"rgb8", "/ColorSpace /DeviceRGB /BitsPerComponent 8",
       std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x10\x20\x30", 12), 2, 2},
      {"rgb16", "/ColorSpace /DeviceRGB /BitsPerComponent 16",
       // pdfimages writes 65535 as 0; values below it compare.
       std::string("\xFE\xFF\x00\x00\x80\x00\x12\x34\x56\x78\x9A\xBC", 12), 2, 1},
      {"cmyk8", "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
       std::string("\x00\x00\x00\x00\xFF\x00\x00\x00\x00\x00\xFF\x40", 12), 3, 1},
      {"indexed4", "/ColorSpace [/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>] /BitsPerComponent 4",
       "\x01\x20\x21\x00"s, 3, 2},
      {"greyDecode", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", "\x00\x40\xFF"s,
       3, 1},
  };
  // Each also Flate-compressed: those samples are inflated a row at a time.
  for (size_t i = 0, count = cases.size(); i < count; ++i) {
    Case flate = cases[i];
    flate.name += "-flate";
    flate.entries += " /Filter /FlateDecode";
    flate.data = pdftest::Deflate(flate.data);
    cases.push_back(flate);
  }
  qvtest::TempDir dir;
  for (const Case& c : cases) {
    const std::string dims =
        " /Width " + std::to_string(c.width) + " /Height " + std::to_string(c.height) + " ";
    ObjectFile f(
        {ImageStream(dims + c.entries, c.data), "<< /Type /Catalog /Pages 3 0 R >>",
         "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Im 1 0 "
         "R >> >> /Contents 5 0 R >>",
         "stream:\nq 10 0 0 10 0 0 cm /Im Do Q"},
        "/Root 2 0 R");
    LImageBuffer ours;
    ASSERT_EQ(DecodeImage(f, ours), 0) << c.name;
    ASSERT_EQ(ours.GetWidth(), c.width);
    const std::string pdf = dir.file(c.name + ".pdf");
    ASSERT_TRUE(qvtest::WriteFile(pdf, f.Bytes()));
    const std::string prefix = dir.file(c.name);
    ASSERT_EQ(qvtest::RunTool({pdfimages, "-png", pdf, prefix}).exitCode, 0);
    qvtest::ToolResult raw =
        qvtest::RunTool({convert, prefix + "-000.png", "-depth", "8", "rgb:-"});
    ASSERT_EQ(raw.output.size(), static_cast<size_t>(c.width * c.height * 3)) << c.name;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::vector<int> p = Pixel(ours, x, y);
        for (int k = 0; k < 3; ++k) {
          const int theirs = static_cast<uint8_t>(raw.output[3 * (y * c.width + x) + k]);
          // pdfimages writes the samples it decodes; CMYK goes through its own conversion
          // (the naive complement), which is not ours.
          if (c.name.rfind("cmyk8", 0) == 0) continue;
          EXPECT_NEAR(p[k], theirs, 1) << c.name << " at " << x << "," << y << " channel " << k;
        }
      }
    }
  }
}

TEST(PDFImageDecoding, ColourKeyAndImageMaskStream) {
  ObjectFile f({
      ImageStream("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                  "/Mask [0 10 0 10 0 10]",
                  std::string("\x05\x05\x05\x05\x32\x05", 6)),
      ImageStream("/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4 "
                  "/Mask [3 5]",
                  "\x34\x69"),
      ImageStream("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 4 0 R",
                  "\x10\x20\x30\x40"),
      ImageStream("/Width 2 /Height 2 /ImageMask true", std::string("\x40\x80", 2)),
  });
  LImageBuffer keyed;
  ASSERT_EQ(DecodeImage(f, keyed), 0);
  ASSERT_EQ(keyed.GetPixelFormat(), PixelFormatBGRA32);
  EXPECT_EQ(Pixel(keyed, 0, 0)[3], 0);
  EXPECT_EQ(Pixel(keyed, 1, 0)[3], 255);

  LImageBuffer nibbles;  // the key also holds for depths below 8 bits
  ASSERT_EQ(DecodeImage(f, nibbles, 0, 2), 0);
  EXPECT_EQ(Pixel(nibbles, 0, 0)[3], 0);
  EXPECT_EQ(Pixel(nibbles, 1, 0)[3], 0);
  EXPECT_EQ(Pixel(nibbles, 2, 0)[3], 255);
  EXPECT_EQ(Pixel(nibbles, 3, 0)[3], 255);

  LImageBuffer masked;
  ASSERT_EQ(DecodeImage(f, masked, 0, 3), 0);
  EXPECT_EQ(Pixel(masked, 0, 0), (std::vector<int>{0x10, 0x10, 0x10, 255}));
  EXPECT_EQ(Pixel(masked, 1, 0)[3], 0);  // bit set: masked out
  EXPECT_EQ(Pixel(masked, 0, 1)[3], 0);
  EXPECT_EQ(Pixel(masked, 1, 1)[3], 255);
}

TEST(PDFImageDecoding, SoftMasksHalfSizeAndMatte) {
  ObjectFile f({
      ImageStream("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 2 0 R",
                  std::string(8, '\x80')),
      "stream:/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8\n\x00\xFF"s,
      ImageStream("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 4 0 R",
                  std::string("\x80\x80\x40", 3)),
      "stream:/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [1 1 0]\n"
      "\x80",
      "stream:/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 "
      "/Decode [1 0]\n\x40",
  });
  LImageBuffer half;
  ASSERT_EQ(DecodeImage(f, half), 0);
  ASSERT_EQ(half.GetWidth(), 4);
  EXPECT_EQ(Pixel(half, 0, 0)[3], 0);
  EXPECT_EQ(Pixel(half, 1, 1)[3], 0);
  EXPECT_EQ(Pixel(half, 2, 0)[3], 255);
  EXPECT_EQ(Pixel(half, 3, 1)[3], 255);

  LImageBuffer matted;
  ASSERT_EQ(DecodeImage(f, matted, 0, 3), 0);
  // (c - matte) / alpha + matte: red 0.502 over matte 1 at alpha 0.502 gives 0.008.
  const std::vector<int> p = Pixel(matted, 0, 0);
  EXPECT_EQ(p[3], 0x80);
  EXPECT_LE(p[0], 3);
  EXPECT_LE(p[1], 3);
  EXPECT_EQ(p[2], 127);

  // A 1-bit soft mask with Decode [1 0]: sample 0 is opaque, sample 1 transparent.
  LPDFHolder<LPDFStream> stream = f.Stream(5);
  LPDFImage ramp(&f.file);
  ramp.softMaskImage = true;
  ASSERT_TRUE(ramp.LoadFromStream(stream.Get()));
  LImageBuffer grey;
  ASSERT_EQ(ramp.Decode(nullptr, grey), 0);
  EXPECT_EQ(Pixel(grey, 0, 0)[0], 255);
  EXPECT_EQ(Pixel(grey, 1, 0)[0], 0);
}

TEST(PDFImageDecoding, StencilMaskAndShortData) {
  ObjectFile f({
      ImageStream("/Width 3 /Height 1 /ImageMask true /Decode [1 0]", "\xA0"),
      ImageStream("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 0 0 0 0 0]",
                  std::string("\x01\x02\x03\x04\x05\x06\x07", 7)),
      ImageStream("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", ""),
      ImageStream("/Width 100000 /Height 100000 /ColorSpace /DeviceGray /BitsPerComponent 8",
                  "xx"),
  });
  LPDFHolder<LPDFStream> stream = f.Stream(1);
  LPDFImage stencil(&f.file);
  ASSERT_TRUE(stencil.LoadFromStream(stream.Get()));
  LImageBuffer painted;
  LRGBColor fill;
  fill.red = 0xFF00;
  ASSERT_EQ(stencil.DecodeStencilMask(nullptr, painted, fill), 0);
  EXPECT_EQ(Pixel(painted, 0, 0), (std::vector<int>{255, 0, 0, 255}));  // bit 1 paints
  EXPECT_EQ(Pixel(painted, 1, 0)[3], 0);
  EXPECT_EQ(Pixel(painted, 2, 0)[3], 255);

  LImageBuffer partial;
  ASSERT_EQ(DecodeImage(f, partial, 0, 2), 0);
  EXPECT_EQ(Pixel(partial, 1, 0), (std::vector<int>{4, 5, 6, 255}));
  EXPECT_EQ(Pixel(partial, 0, 1)[3], 0);  // the data ends inside this pixel

  LImageBuffer none;
  EXPECT_EQ(DecodeImage(f, none, 0, 3), 2);
  EXPECT_FALSE(none.IsValid());
  LImageBuffer huge;
  EXPECT_EQ(DecodeImage(f, huge, 0, 4), 2);
}

TEST(PDFImageDecoding, PixelBudgetShrinksWhileUnpacking) {
  // 4000 x 3000 grey, left half black, right half white; Flate keeps the fixture small.
  std::string rows;
  rows.reserve(4000 * 3000);
  for (int y = 0; y < 3000; ++y) rows += std::string(2000, '\0') + std::string(2000, '\xFF');
  ObjectFile f({"stream:/Type /XObject /Subtype /Image /Width 4000 /Height 3000 /ColorSpace "
                "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode\n" +
                pdftest::Deflate(rows)});
  LImageBuffer out;
  ASSERT_EQ(DecodeImage(f, out, 1000000), 0);
  EXPECT_EQ(out.GetWidth(), 1000);
  EXPECT_EQ(out.GetHeight(), 750);
  EXPECT_EQ(Pixel(out, 0, 0)[0], 0);
  EXPECT_EQ(Pixel(out, 999, 749)[0], 255);
}

TEST(PDFImageDecoding, PixelBudgetHoldsForThinImages) {
  // A side shorter than the square block no longer lifts the budget: the long side shrinks the
  // rest, and rows past a one-byte stream cost nothing each.
  std::string stripes;  // 2 x 40000 grey: top half black, bottom half white
  stripes.reserve(80000);
  for (int y = 0; y < 40000; ++y) stripes += y < 20000 ? std::string(2, '\0') : std::string(2, '\xFF');
  ObjectFile f({
      ImageStream("/Width 2 /Height 50000000 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"),
      ImageStream("/Width 50000000 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"),
      "stream:/Type /XObject /Subtype /Image /Width 2 /Height 40000 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Filter /FlateDecode\n" + pdftest::Deflate(stripes),
      ImageStream("/Width 3 /Height 30000000 /ImageMask true", "\xFF"),
  });
  const struct {
    int number;
    uint32_t budget;
    int width, height;
  } cases[] = {{1, 65536, 1, 65530}, {2, 4096, 4095, 1}, {3, 1000, 1, 1000}};
  for (const auto& c : cases) {
    LImageBuffer out;
    ASSERT_EQ(DecodeImage(f, out, c.budget, c.number), 0) << c.number;
    EXPECT_LE(static_cast<uint64_t>(out.GetWidth()) * out.GetHeight(), c.budget) << c.number;
    EXPECT_EQ(out.GetWidth(), c.width) << c.number;
    EXPECT_GE(out.GetHeight(), c.height - 1) << c.number;
    EXPECT_LE(out.GetHeight(), c.height + 1) << c.number;
  }
  LImageBuffer stripesOut;
  ASSERT_EQ(DecodeImage(f, stripesOut, 1000, 3), 0);
  EXPECT_EQ(Pixel(stripesOut, 0, 0)[0], 0);
  EXPECT_EQ(Pixel(stripesOut, 0, stripesOut.GetHeight() - 1)[0], 255);
  LImageBuffer thin;
  ASSERT_EQ(DecodeImage(f, thin, 65536, 1), 0);
  // One grey pixel among 1526 white ones, then white where the data has ended.
  EXPECT_EQ(Pixel(thin, 0, 0), (std::vector<int>{254, 254, 254}));
  EXPECT_EQ(Pixel(thin, 0, thin.GetHeight() - 1), (std::vector<int>{255, 255, 255}));

  LPDFHolder<LPDFStream> stream = f.Stream(4);
  LPDFImage mask(&f.file);
  ASSERT_TRUE(mask.LoadFromStream(stream.Get()));
  mask.SetPixelBudget(65536);
  LImageBuffer painted;
  LRGBColor fill;
  ASSERT_EQ(mask.DecodeStencilMask(nullptr, painted, fill), 0);
  EXPECT_LE(static_cast<uint64_t>(painted.GetWidth()) * painted.GetHeight(), 65536u);

  // An image or a mask whose header is as wide as a picture may be and whose data is a few
  // bytes costs what its data and its output do (drawn as a picture, or as a stencil): not a
  // buffer of its width.
  ObjectFile wide({ImageStream("/Width 268435455 /Height 1 /ImageMask true", "\x0F\xF0\x00\xFF"),
                   ImageStream("/Width 268435456 /Height 1 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 2",
                               "\x1B")});
  for (const int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    const bool stencil = kind == 1;
    LPDFHolder<LPDFStream> maskStream = wide.Stream(kind == 2 ? 2 : 1);
    LPDFImage wideMask(&wide.file);
    ASSERT_TRUE(wideMask.LoadFromStream(maskStream.Get()));
    wideMask.SetPixelBudget(65536);
    LImageBuffer shown;
    uint64_t peak = 0;
    {
      qvtest::AllocationPeak counted;
      ASSERT_EQ(stencil ? wideMask.DecodeStencilMask(nullptr, shown, fill)
                        : wideMask.Decode(nullptr, shown),
                0);
      peak = counted.PeakBytes();
      ASSERT_TRUE(counted.IsComplete());
    }
    EXPECT_LT(peak, uint64_t{4} << 20);
    EXPECT_LE(static_cast<uint64_t>(shown.GetWidth()) * shown.GetHeight(), 65536u);
    // The given pixels fall in the first block; the rest is what lies past the data.
    const std::vector<int> last = Pixel(shown, shown.GetWidth() - 1, 0);
    EXPECT_EQ(last.back(), stencil ? 0 : 255);
    if (kind == 2) {
      EXPECT_LT(Pixel(shown, 0, 0)[0], 255);
    }
  }
}

TEST(PDFImageDecoding, PixelBudgetHoldsForMasks) {
  // Masks decoded on their own (a stencil, a soft mask) and through the image they mask all keep
  // to the budget: a thin 1-byte mask no longer decodes at its full size.
  std::string halves;  // 4000 x 3000 one-bit rows: left half set (masked out), right half clear
  for (int y = 0; y < 3000; ++y) halves += std::string(250, '\xFF') + std::string(250, '\0');
  std::string grey;  // 4000 x 3000 grey
  for (int y = 0; y < 3000; ++y) grey += std::string(4000, '\x40');
  ObjectFile f({
      ImageStream("/Width 3 /Height 30000000 /ImageMask true", "\xFF"),
      ImageStream("/Width 2 /Height 50000000 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"),
      "stream:/Type /XObject /Subtype /Image /Width 4000 /Height 3000 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Mask 4 0 R /Filter /FlateDecode\n" + pdftest::Deflate(grey),
      "stream:/Type /XObject /Subtype /Image /Width 4000 /Height 3000 /ImageMask true "
      "/Filter /FlateDecode\n" + pdftest::Deflate(halves),
      "stream:/Type /XObject /Subtype /Image /Width 4000 /Height 3000 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /SMask 6 0 R /Filter /FlateDecode\n" + pdftest::Deflate(grey),
      ImageStream("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\0\xFF"s),
  });
  LImageBuffer stencil;
  ASSERT_EQ(DecodeImage(f, stencil, 65536, 1), 0);
  EXPECT_LE(static_cast<uint64_t>(stencil.GetWidth()) * stencil.GetHeight(), 65536u);
  EXPECT_EQ(stencil.GetPixelFormat(), PixelFormatIndex8);
  EXPECT_LT(Pixel(stencil, 0, 0)[0], 255);  // the three masked pixels darken the first block
  EXPECT_EQ(Pixel(stencil, 0, stencil.GetHeight() - 1)[0], 255);  // past the data: shown

  LPDFHolder<LPDFStream> stream = f.Stream(2);
  LPDFImage soft(&f.file);
  soft.softMaskImage = true;
  ASSERT_TRUE(soft.LoadFromStream(stream.Get()));
  soft.SetPixelBudget(65536);
  LImageBuffer ramp;
  ASSERT_EQ(soft.Decode(nullptr, ramp), 0);
  EXPECT_LE(static_cast<uint64_t>(ramp.GetWidth()) * ramp.GetHeight(), 65536u);
  EXPECT_LT(Pixel(ramp, 0, 0)[0], 255);
  EXPECT_EQ(Pixel(ramp, 0, ramp.GetHeight() - 1)[0], 255);

  // Through the image: a stencil mask at the image's size, a soft mask smaller than it.
  const struct {
    int number;
    int leftAlpha, rightAlpha;
  } masked[] = {{3, 0, 255}, {5, 0, 255}};
  for (const auto& c : masked) {
    LImageBuffer out;
    ASSERT_EQ(DecodeImage(f, out, 1000000, c.number), 0) << c.number;
    ASSERT_EQ(out.GetPixelFormat(), PixelFormatBGRA32) << c.number;
    EXPECT_LE(static_cast<uint64_t>(out.GetWidth()) * out.GetHeight(), 1000000u) << c.number;
    EXPECT_EQ(Pixel(out, 10, 10), (std::vector<int>{0x40, 0x40, 0x40, c.leftAlpha})) << c.number;
    EXPECT_EQ(Pixel(out, out.GetWidth() - 10, out.GetHeight() - 10),
              (std::vector<int>{0x40, 0x40, 0x40, c.rightAlpha}))
        << c.number;
  }
}

TEST(PDFImageDecoding, IccBasedSrgbImageMatchesDeviceRgb) {
  // The same samples under the sRGB profile and as device RGB: within one level everywhere.
  std::string data;
  for (int i = 0; i < 64; ++i)
    data += {static_cast<char>(i * 4), static_cast<char>(255 - i * 4), static_cast<char>((i * 37) & 0xFF)};
  ObjectFile f({ImageStream("/Width 16 /Height 4 /ColorSpace [/ICCBased 2 0 R] /BitsPerComponent 8", data),
                "stream:/N 3\n" + pdftest::SrgbProfileBytes(),
                ImageStream("/Width 16 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8", data)});
  LImageBuffer icc, device;
  ASSERT_EQ(DecodeImage(f, icc, 0, 1), 0);
  ASSERT_EQ(DecodeImage(f, device, 0, 3), 0);
  ASSERT_EQ(icc.GetWidth(), 16);
  int worst = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x)
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(Pixel(icc, x, y)[k] - Pixel(device, x, y)[k]));
  EXPECT_LE(worst, 1);
}

TEST(PDFImageDecoding, HalfSizeSoftMaskWithMatteAgreesWithPdfimages) {
  // An 8 x 6 RGB image pre-blended with its matte colour, under a 4 x 3 soft mask. pdfimages
  // writes the stored colours and the mask as they are; ours takes the mask at the image's size
  // and the matte back out.
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QV_REQUIRE_TOOL(convert, "convert");
  const int w = 8, h = 6, mw = 4, mh = 3;
  const double matte[3] = {1, 0.5, 0};
  std::string mask, colours;
  for (int i = 0; i < mw * mh; ++i) mask += static_cast<char>(i * 23);  // 0 .. 253
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double a = static_cast<uint8_t>(mask[(y * mh / h) * mw + x * mw / w]) / 255.0;
      const double c[3] = {x / 7.0, y / 5.0, 0.3};
      for (int k = 0; k < 3; ++k) colours += static_cast<char>(std::lround(255 * (matte[k] + a * (c[k] - matte[k]))));
    }
  ObjectFile f({ImageStream("/Width 8 /Height 6 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R", colours),
                "<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 8 6] /Resources << /XObject << /Im 1 0 R >> >> "
                "/Contents 5 0 R >>",
                "stream:\nq 8 0 0 6 0 0 cm /Im Do Q",
                ImageStream("/Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [1 0.5 0]", mask)},
               "/Root 2 0 R");
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("m.pdf"), f.Bytes()));
  ASSERT_EQ(qvtest::RunTool({pdfimages, "-png", dir.file("m.pdf"), dir.file("im")}).exitCode, 0);
  const std::string stored = qvtest::RunTool({convert, dir.file("im-000.png"), "-depth", "8", "rgb:-"}).output;
  const std::string alpha = qvtest::RunTool({convert, dir.file("im-001.png"), "-depth", "8", "gray:-"}).output;
  ASSERT_EQ(stored.size(), static_cast<size_t>(w * h * 3));
  ASSERT_EQ(alpha.size(), static_cast<size_t>(mw * mh));

  LImageBuffer ours;
  ASSERT_EQ(DecodeImage(f, ours), 0);
  ASSERT_EQ(ours.GetWidth(), w);
  ASSERT_EQ(ours.GetHeight(), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::vector<int> p = Pixel(ours, x, y);
      const int a = static_cast<uint8_t>(alpha[(y * mh / h) * mw + x * mw / w]);
      ASSERT_EQ(p[3], a) << x << "," << y;
      if (a < 40) continue;  // too transparent for the matte to come out within a level or two
      for (int k = 0; k < 3; ++k) {
        const double s = static_cast<uint8_t>(stored[3 * (y * w + x) + k]);
        const double expected = std::clamp((s - 255 * matte[k]) * 255 / a + 255 * matte[k], 0.0, 255.0);
        EXPECT_NEAR(p[k], expected, 3) << x << "," << y << " channel " << k;
      }
    }
}
