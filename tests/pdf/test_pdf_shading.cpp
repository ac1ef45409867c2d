// Shadings and shading patterns: reading the dictionaries, gradient paints and their stops,
// colours along axial and radial shadings, mesh triangles and rasterising.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image/model/LImageBuffer.h"
#include "pdf/colour/LPDFPattern.h"
#include "pdf/colour/LPDFShading.h"
#include "pdf/drawing/LPDFPatternPaints.h"
#include "tests/pdf/PdfObjectFixture.h"
#include "vector/LDrawingPaint.h"

namespace {

using pdftest::ObjectFile;
using namespace std::string_literals;

// With /N 1 the function is a straight blend: the colour at t is (1 - t, 0, t), so 0 is pure red,
// 1 is pure blue and 0.5 is half of each. The expected values in the tests rest on this.
constexpr char kRedToBlue[] =
    "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

// Wraps the shading in a type 2 pattern and builds it over an identity base matrix, so that the
// paint's geometry comes out in the numbers written in /Coords. Both holders end with the call,
// and the tests read the paint after that. The result is null where no paint can be made.
std::unique_ptr<LDrawingPaint> PaintOf(ObjectFile& f, const std::string& shading) {
  LPDFHolder<LPDFObject> pattern = f.Hold("<< /PatternType 2 /Shading " + shading + " >>");
  double base[16];
  SetPDFMatrixIdentity(base);
  LPDFHolder<LPDFShadingPattern> p(
      new LPDFShadingPattern(static_cast<LPDFDictionary*>(pattern.Get()), base));
  return std::unique_ptr<LDrawingPaint>(CreatePatternPaint(p.Get()));
}

}  // namespace

TEST(PDFShadingPaints, GradientStopsAndGeometry) {
  ObjectFile f;
  std::unique_ptr<LDrawingPaint> axial = PaintOf(
      f, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true false] "
         "/Function " +
             std::string(kRedToBlue) + " >>");
  ASSERT_TRUE(axial);
  EXPECT_EQ(axial->kind, LDrawingPaint::kLinearGradient);
  // A plain blend needs stops only at the two ends of its domain.
  ASSERT_EQ(axial->stops.stopCount, 2u);
  // Colour channels have 16 bits with the 8-bit value in the high byte: 255 * 256 = 65280. Alpha
  // stays on the 0 to 255 scale.
  EXPECT_EQ(axial->stops.colors[0].red, 65280);
  EXPECT_EQ(axial->stops.colors[0].blue, 0);
  EXPECT_EQ(axial->stops.colors[1].blue, 65280);
  EXPECT_EQ(axial->stops.colors[1].alpha, 255);
  EXPECT_FLOAT_EQ(axial->stops.positions[1], 1.0f);
  EXPECT_TRUE(axial->extendStart);
  EXPECT_FALSE(axial->extendEnd);

  std::unique_ptr<LDrawingPaint> radial = PaintOf(
      f, "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [10 10 5 20 20 40] /Function " +
             std::string(kRedToBlue) + " >>");
  ASSERT_TRUE(radial);
  EXPECT_EQ(radial->kind, LDrawingPaint::kRadialGradient);
  EXPECT_FLOAT_EQ(radial->geometry[0], 10);
  // The geometry is not /Coords in its written order: the third number there is 5, while the third
  // here is 40.
  EXPECT_FLOAT_EQ(radial->geometry[2], 40);
  EXPECT_FLOAT_EQ(radial->geometry[3], 40);

  // Three pieces of the same blend are joined at 0.3 and 0.7. The two bounds and the two ends of
  // the domain make four stops.
  const std::string sub = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>";
  std::unique_ptr<LDrawingPaint> stitched = PaintOf(
      f, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << "
         "/FunctionType 3 /Domain [0 1] /Bounds [0.3 0.7] /Encode [0 1 0 1 0 1] /Functions [" +
             sub + sub + sub + "] >> >>");
  ASSERT_TRUE(stitched);
  ASSERT_EQ(stitched->stops.stopCount, 4u);
  EXPECT_FLOAT_EQ(stitched->stops.positions[0], 0);
  EXPECT_FLOAT_EQ(stitched->stops.positions[1], 0.3f);
  EXPECT_FLOAT_EQ(stitched->stops.positions[2], 0.7f);
  EXPECT_FLOAT_EQ(stitched->stops.positions[3], 1.0f);

  // Five coordinates for a radial shading end the reading: no paint.
  EXPECT_FALSE(PaintOf(f, "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 1 1 1] "
                          "/Function " +
                              std::string(kRedToBlue) + " >>"));
  // A Pattern space without a pattern selected paints nothing and converts to black.
  LPDFHolder<LPDFObject> name = f.Hold("/Pattern");
  LPDFHolder<LPDFColorSpace> pattern(LPDFColorSpace::Create(name.Get()));
  ASSERT_TRUE(pattern);
  EXPECT_EQ(CreatePatternPaint(pattern.Get()), nullptr);
}

TEST(PDFShadingEvaluation, AxialRadialAndFunctionColours) {
  ObjectFile f;
  LPDFHolder<LPDFObject> axialDict = f.Hold(
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Domain [0 1] /Function " +
      std::string(kRedToBlue) + " >>");
  LPDFHolder<LPDFShading> axial(new LPDFShading(axialDict.Get()));
  EXPECT_EQ(axial->GetType(), 2);
  LRGBColor c;
  // The argument is the parameter along the axis, not a point. Half of 255 is 127.5, so the
  // tolerance of 1 lets it round either way.
  ASSERT_TRUE(axial->GetColorAt(0.5, c));
  EXPECT_NEAR(c.red >> 8, 127, 1);
  EXPECT_NEAR(c.blue >> 8, 127, 1);
  double t = -1;
  // The point is projected onto the axis from (0,0) to (10,0): x gives 2.5 / 10 = 0.25, and the 7
  // across the axis has no effect.
  ASSERT_TRUE(axial->GetParameterAt(2.5, 7, &t));
  EXPECT_DOUBLE_EQ(t, 0.25);
  EXPECT_FALSE(axial->GetParameterAt(-3, 0, &t));  // before the start, not extended

  LPDFHolder<LPDFObject> radialDict = f.Hold(
      "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 0 0 0 10] /Extend [false true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>");
  LPDFHolder<LPDFShading> radial(new LPDFShading(radialDict.Get()));
  // Both circles share a centre and the radius grows from 0 to 10, so t is the distance divided by
  // 10: (3,4) lies 5 away.
  ASSERT_TRUE(radial->GetParameterAt(3, 4, &t));
  EXPECT_NEAR(t, 0.5, 1e-9);
  // This point is 50 away, which would give 5; the extended end holds it at 1.
  ASSERT_TRUE(radial->GetParameterAt(30, 40, &t));  // extended beyond the end
  EXPECT_NEAR(t, 1, 1e-9);

  LPDFHolder<LPDFObject> functionDict = f.Hold(
      "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Function << /FunctionType 4 "
      "/Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length 0 >> >>");
  LPDFHolder<LPDFShading> byPoint(new LPDFShading(functionDict.Get()));
  EXPECT_EQ(byPoint->GetType(), 1);
}

TEST(PDFShadingMeshes, FreeFormTrianglesAndRaster) {
  // One triangle: (0,0) red, (16,0) green, (0,16) blue; 8-bit everything.
  ObjectFile f({"stream:/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
                "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 16 0 16 0 1 0 1 0 1]\n"
                "\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\xFF"s});
  // Each vertex takes six bytes: flag, x, y and three colour components, so 18 bytes make three
  // vertices. Flag 0 starts a new triangle. /Decode maps FF to 16 for a coordinate and to 1 for a
  // component. The s suffix on the literal keeps its zero bytes.
  LPDFHolder<LPDFStream> stream = f.Stream(1);
  ASSERT_TRUE(stream);
  LPDFHolder<LPDFShading> mesh(new LPDFShading(stream.Get()));
  EXPECT_EQ(mesh->GetType(), 4);
  LVector<LPDFShadingTriangle> triangles;
  ASSERT_TRUE(mesh->GetTriangles(triangles));
  ASSERT_EQ(triangles.size, 1u);
  EXPECT_DOUBLE_EQ(triangles.data[0].v[1].x, 16);
  EXPECT_DOUBLE_EQ(triangles.data[0].v[2].y, 16);
  EXPECT_DOUBLE_EQ(triangles.data[0].v[1].components[1], 1);

  LImageBuffer image;
  ASSERT_TRUE(image.Create(16, 16, PixelFormatBGRA32));
  // Alpha 0 must mean "not painted" for the last check to hold.
  image.ZeroPixels();
  const double toDevice[6] = {1, 0, 0, 1, 0, 0};
  ASSERT_EQ(mesh->Rasterize(image, toDevice, false), 0);
  // Bytes run blue, green, red, alpha. Even at the far corner of this pixel, (1,1), red weighs 1 -
  // 2/16 = 0.875, about 223, so 200 leaves room.
  const uint8_t* corner = image.GetPixels();  // near (0, 0): red
  EXPECT_GT(corner[2], 200);
  EXPECT_EQ(corner[3], 255);
  // The last pixel of the last row: x + y is at least 30 there, past the slanted edge at x + y =
  // 16.
  const uint8_t* outside = image.GetPixels() + 15 * image.GetStride() + 4 * 15;
  EXPECT_EQ(outside[3], 0);  // beyond the triangle nothing is painted
}
