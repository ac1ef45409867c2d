// Tiling patterns against two peers: cells holding images (own resources, inline, soft-masked,
// stencils), uncoloured patterns, pattern matrices that flip and turn, patterns used inside forms,
// on turned pages and under a changed matrix, steps apart from the box, tiny and huge cells, text
// inside a cell and text or strokes painted with a pattern; and the files cairo, LibreOffice and
// Ghostscript write for repeated images and pictures. Each page is drawn by pdftoppm and mutool
// and ours must come close to at least one of them.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/pdf/PdfDrawingCompare.h"
#include "tests/pdf/PdfProducerFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/MadeOnce.h"
#include "tests/support/TestSupport.h"

using pdfproducers::HandMadePage;
using pdfproducers::StreamBody;

namespace {

// Cases are filled in by position, so the order of the fields matters: a case that sets
// groupOpacity has to give minPsnr as well. The bound applies to the page renderer and to the
// drawing model alike.
struct TilingCase {
  std::string name;
  std::string pdf;
  // Against the closer peer, both reduced 4 times (see Coarse).
  double minPsnr = 22.0;
  // The drawing model paints a transparency group's content at full opacity.
  bool groupOpacity = false;
};

// A w x h RGB image of ramps whose corners all differ, so that any flip shows.
std::string RampSamples(int w, int h) {
  // Red rises with x from 40, green falls with y from 230 and blue rises along the diagonal from
  // 60. All three stay between 30 and 240, so nothing wraps in a byte. For w = 4 the reds are 40,
  // 90, 140 and 190.
  std::string s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s += {static_cast<char>(40 + x * 200 / w), static_cast<char>(230 - y * 200 / h),
            static_cast<char>(60 + (x + y) * 150 / (w + h))};
  return s;
}

std::string ImageBody(int w, int h, const std::string& extra = "") {
  // The extra entries end up in the image's dictionary. Where they name another object, as /SMask
  // 7 0 R does, the case has to supply that object too.
  return StreamBody("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                        std::to_string(h) + " /BitsPerComponent 8 /ColorSpace /DeviceRGB " + extra,
                    RampSamples(w, h));
}

// A 16 x 16 stencil shaped like an "F" (1-bit rows, 0 paints), so that a flip shows.
std::string StencilRows() {
  // Each row is two bytes. Rows 0 to 3 and 7 to 9 have twelve zero bits from the left and form the
  // bars; the other rows have four and form the stem. The explicit length of 2 keeps the leading
  // zero byte, at which a plain C string would end.
  std::string rows;
  for (int y = 0; y < 16; ++y)
    rows += y < 4 || (y >= 7 && y < 10) ? std::string("\x00\x0F", 2) : std::string("\x0F\xFF", 2);
  return rows;
}
std::string StencilBody() {
  return StreamBody("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ImageMask true", StencilRows());
}

// Written as a direct dictionary, so a page or a cell can name the font without using up an object
// number.
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A coloured pattern (object 5) whose 40 x 40 cell has a red bar along its top, an image (object
// 6, only in the pattern's resources) in its lower left and "Ab" beside it.
std::string CellPattern(const std::string& entries = "/BBox [0 0 40 40] /XStep 40 /YStep 40") {
  // The entries passed in replace the default ones as a whole, so they must give /BBox, /XStep and
  // /YStep again even when only a /Matrix is added. The case also has to supply the image as
  // object 6.
  return StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 " + entries +
                        " /Resources << /XObject << /Im 6 0 R >> /Font << /F1 " + kHelvetica + " >> >>",
                    "1 0 0 rg 0 32 40 6 re f q 24 0 0 24 2 2 cm /Im Do Q 0 0 0.6 rg BT /F1 12 Tf 26 6 Td (Ab) Tj ET");
}

std::string FillPage(const std::string& content, const std::vector<std::pair<int, std::string>>& objects,
                     const std::string& extraResources = "", const std::string& pageExtras = "") {
  // The pattern is object 5 in each page built here, under the name /P1. Extra resources join the
  // same dictionary, so they should not bring a second /Pattern entry.
  return HandMadePage(content, "<< /Pattern << /P1 5 0 R >> " + extraResources + " >>", objects, pageExtras);
}

std::vector<TilingCase> HandMadeCases() {
  std::vector<TilingCase> cases;
  // The usual fill: 200 by 160 units, which a 40 x 40 cell covers in five columns and four rows.
  const std::string fill = "/Pattern cs /P1 scn 0 0 200 160 re f";
  cases.push_back({"image and text from the pattern's own resources", FillPage(fill, {{5, CellPattern()}, {6, ImageBody(24, 20)}})});
  // The matrix sends the image's y to 30 - 30y, so its top edge lands on the cell's lower edge at
  // 0 and its bottom edge on 30.
  cases.push_back(
      {"an image drawn upside down in the cell",
       FillPage(fill, {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 30] /XStep 40 "
                                      "/YStep 30 /Resources << /XObject << /Im 6 0 R >> >>",
                                      "q 40 0 0 -30 0 30 cm /Im Do Q")},
                       {6, ImageBody(40, 30)}})});
  {
    // The raw samples follow ID after one space. Their length comes from the entries before it: 30
    // * 30 * 3 = 2700 bytes. An inline image needs no resource, so the pattern's /Resources can
    // stay empty.
    std::string inlineImage = "q 30 0 0 30 5 5 cm BI /W 30 /H 30 /BPC 8 /CS /RGB ID " + RampSamples(30, 30) + "\nEI Q";
    cases.push_back({"an inline image",
                     FillPage(fill, {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 40] "
                                                    "/XStep 40 /YStep 40 /Resources << >>",
                                                    "0 0.5 0 rg 0 0 40 40 re f " + inlineImage)}})});
  }
  // The yellow square beneath shows through where the mask is grey or zero, so a mask that is
  // ignored or turned over changes the picture. The mask's samples contain zero bytes, hence the
  // explicit length of 16.
  cases.push_back(
      {"an image with a soft mask",
       FillPage(fill, {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 40] /XStep 40 "
                                      "/YStep 40 /Resources << /XObject << /Im 6 0 R >> >>",
                                      "0.9 0.9 0.3 rg 0 0 40 40 re f q 36 0 0 36 2 2 cm /Im Do Q")},
                       {6, ImageBody(4, 4, "/SMask 7 0 R")},
                       {7, StreamBody("/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 "
                                      "/ColorSpace /DeviceGray",
                                      std::string("\xff\xff\x80\x00\xff\xff\x80\x00\xff\x40\x80\x00\x00\xff\x80\x00", 16))}})});
  // A stencil has no colours of its own: it takes the fill colour in force, here the green set
  // just before it, over the pale blue ground.
  cases.push_back(
      {"a stencil mask in a coloured cell",
       FillPage(fill, {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
                                      "/YStep 20 /Resources << /XObject << /Mk 6 0 R >> >>",
                                      "0.8 0.8 1 rg 0 0 20 20 re f 0 0.5 0 rg q 16 0 0 16 2 2 cm /Mk Do Q")},
                       {6, StencilBody()}})});
  // With /PaintType 2 the cell sets no colour. The colour comes from the numbers that stand before
  // the pattern's name in the page's scn operator.
  const std::string uncoloured = "/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                                 "/Resources << /XObject << /Mk 6 0 R >> >>";
  // /Cs1 is a Pattern space over DeviceRGB, which is why three numbers precede /P1.
  cases.push_back(
      {"an uncoloured stencil cell in an RGB colour",
       FillPage("/Cs1 cs 0.9 0.1 0.1 /P1 scn 0 0 200 160 re f",
                {{5, StreamBody(uncoloured, "q 16 0 0 16 2 2 cm /Mk Do Q")}, {6, StencilBody()}},
                "/ColorSpace << /Cs1 [/Pattern /DeviceRGB] >>")});
  // Red, blue, red again and green all use the same pattern object. A drawn cell kept for later
  // fills must be told apart by its colour as well as its pattern, or the second fill would come
  // out red.
  cases.push_back(
      {"one uncoloured pattern selected again in other colours before each fill",
       FillPage("/Cs1 cs 0.9 0.1 0.1 /P1 scn 0 0 100 160 re f 0.1 0.1 0.9 /P1 scn 100 0 100 160 re f "
                "0.9 0.1 0.1 /P1 scn 40 40 60 80 re f 0.1 0.6 0.1 /P1 scn 100 40 60 80 re f",
                {{5, StreamBody(uncoloured, "q 16 0 0 16 2 2 cm /Mk Do Q")}, {6, StencilBody()}},
                "/ColorSpace << /Cs1 [/Pattern /DeviceRGB] >>")});
  // Four numbers go with the DeviceCMYK base, and 1 0 0 0 is full cyan. The path and the inline
  // stencil must both take that one colour.
  cases.push_back(
      {"an uncoloured inline stencil in a CMYK colour, beside a filled square",
       FillPage("/Cs1 cs 1 0 0 0 /P1 scn 0 0 200 160 re f",
                {{5, StreamBody(uncoloured, "2 2 4 4 re f q 16 0 0 16 2 2 cm BI /W 16 /H 16 /IM true ID " + StencilRows() + "\nEI Q")}},
                "/ColorSpace << /Cs1 [/Pattern /DeviceCMYK] >>")});
  // The colour key hides samples whose red is 0 to 120, whatever their green and blue. Red is 40 +
  // x * 200 / 24, which gives 115 at column 9 and 123 at column 10, so the first ten columns
  // vanish. In the second image the stencil's zero bits mark what is painted. The blue ground
  // shows in both places.
  cases.push_back(
      {"an image under a colour-key mask and one under a stencil mask",
       FillPage(fill, {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 40] /XStep 50 /YStep 40 "
                                      "/Resources << /XObject << /Im 6 0 R /Ex 7 0 R >> >>",
                                      "0 0 0.7 rg 0 0 50 40 re f q 24 0 0 20 0 0 cm /Im Do Q q 24 0 0 20 25 20 cm /Ex Do Q")},
                       {6, ImageBody(24, 20, "/Mask [0 120 0 255 0 255]")},
                       {7, ImageBody(16, 16, "/Mask 8 0 R")},
                       {8, StencilBody()}})});
  // The plain Pattern space has no base space in which 0.6 could be read as a colour, so what to
  // expect here is simply what the two peers draw.
  cases.push_back(
      {"an uncoloured stencil cell given a colour through the plain Pattern space",
       FillPage("/Pattern cs 0.6 /P1 scn 0 0 200 160 re f",
                {{5, StreamBody(uncoloured, "q 16 0 0 16 2 2 cm /Mk Do Q")}, {6, StencilBody()}})});
  // /Mk names an RGB image this time, not a stencil, in a cell that should take its colour from
  // outside. The small square shows the selected colour beside it.
  cases.push_back(
      {"an uncoloured cell holding a colour image",
       FillPage("/Cs1 cs 0.2 0.3 0.9 /P1 scn 0 0 200 160 re f",
                {{5, StreamBody(uncoloured, "2 2 4 4 re f q 12 0 0 10 6 6 cm /Mk Do Q")}, {6, ImageBody(12, 10)}},
                "/ColorSpace << /Cs1 [/Pattern /DeviceRGB] >>")});
  // /ca sets the opacity of fills, so the finished cells must let the page show through by half.
  cases.push_back(
      {"a pattern filled at half opacity",
       FillPage("/Half gs " + fill, {{5, CellPattern()}, {6, ImageBody(24, 20)}}, "/ExtGState << /Half << /ca 0.5 >> >>")});
  // Object 5 has no /Resources entry, so /Im can be found only among the page's resources.
  cases.push_back(
      {"a pattern without resources of its own naming the page's image",
       HandMadePage(fill, "<< /Pattern << /P1 5 0 R >> /XObject << /Im 6 0 R >> >>",
                    {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 40] /XStep 40 /YStep 40",
                                    "0.2 0.6 0.2 rg 0 0 40 40 re f q 24 0 0 20 8 8 cm /Im Do Q")},
                     {6, ImageBody(24, 20)}})});
  // The matrix sends y to 160 - y. As 160 is a multiple of 40, the edges of the cells stay where
  // they were and only their content turns over.
  cases.push_back({"a pattern matrix that turns y over",
                   FillPage(fill, {{5, CellPattern("/BBox [0 0 40 40] /XStep 40 /YStep 40 /Matrix [1 0 0 -1 0 160]")},
                                   {6, ImageBody(24, 20)}})});
  // The cells shrink to 40 * 0.75 = 30 units, and the grid starts at (7,150), away from the corner
  // of the fill.
  cases.push_back({"a pattern matrix that turns y over at half size, as cairo writes",
                   FillPage(fill, {{5, CellPattern("/BBox [0 0 40 40] /XStep 40 /YStep 40 /Matrix [0.75 0 0 -0.75 7 150]")},
                                   {6, ImageBody(24, 20)}})});
  // Thin slanted edges fall on different pixels in each renderer.
  cases.push_back({"a rotated pattern matrix",
                   FillPage(fill, {{5, CellPattern("/BBox [0 0 40 40] /XStep 40 /YStep 40 /Matrix [0.866 0.5 -0.5 0.866 20 5]")},
                                   {6, ImageBody(24, 20)}}),
                   20.0});
  // The pattern's matrix is relative to the page's own space, not to the matrix in force at the
  // fill. The first rectangle lands on 0 to 180 by 5 to 155 and the second, under both matrices,
  // on -20 to 30 by -10 to 20, yet the cells stay 40 units wide and on one grid in both.
  cases.push_back({"a matrix changed before the fill leaves the pattern in place",
                   FillPage("2 0 0 1.5 -20 -10 cm /Pattern cs /P1 scn 10 10 90 100 re f 0.5 0 0 0.5 0 0 cm 0 0 50 40 re f",
                            {{5, CellPattern()}, {6, ImageBody(24, 20)}})});
  // /Rotate belongs to the page's dictionary, so the grid and the content of the cells have to
  // turn together with the page.
  cases.push_back({"a pattern on a page turned by 90 degrees",
                   FillPage("/Pattern cs /P1 scn 0 0 200 130 re f", {{5, CellPattern()}, {6, ImageBody(24, 20)}}, "",
                            "/Rotate 90")});
  // Inside a form the pattern is relative to the form's space. With the form's scale of 0.5 and
  // the page's shift, the cells are 20 units wide and their grid starts at (30,20). The page's
  // resources name only the form; the pattern is found through the form's own.
  cases.push_back(
      {"a pattern used inside a scaled and moved form",
       HandMadePage("q 1 0 0 1 30 20 cm /Fm Do Q", "<< /XObject << /Fm 7 0 R >> >>",
                    {{5, CellPattern()},
                     {6, ImageBody(24, 20)},
                     {7, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 300 260] /Matrix [0.5 0 0 0.5 0 0] "
                                    "/Resources << /Pattern << /P1 5 0 R >> >>",
                                    "/Pattern cs /P1 scn 0 0 300 260 re f")}})});
  // The form's matrix turns the cells over and the page scales them to 40 * 0.9 = 36 units, so the
  // letters must come out upside down as well as smaller.
  cases.push_back(
      {"a pattern inside a form whose matrix turns y over, with text in its cells",
       HandMadePage("q 0.9 0 0 0.9 10 8 cm /Fm Do Q", "<< /XObject << /Fm 7 0 R >> >>",
                    {{5, CellPattern()},
                     {6, ImageBody(24, 20)},
                     {7, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] /Matrix [1 0 0 -1 0 160] "
                                    "/Resources << /Pattern << /P1 5 0 R >> >>",
                                    "/Pattern cs /P1 scn 0 0 200 160 re f")}})});
  // The gaps are 55 - 40 = 15 units across and 47 - 40 = 7 units up, and nothing may be painted in
  // them.
  cases.push_back({"steps wider than the box leave gaps",
                   FillPage(fill, {{5, CellPattern("/BBox [0 0 40 40] /XStep 55 /YStep 47")}, {6, ImageBody(24, 20)}})});
  // Neighbouring boxes share 40 - 30 = 10 units. The red square at 32 falls at 2 in the next cell
  // up and across, on top of or beneath that cell's blue square from 0 to 8, so the order in which
  // cells are painted shows.
  cases.push_back(
      {"steps narrower than the box overlap",
       FillPage(fill, {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 40] /XStep 30 "
                                      "/YStep 30 /Resources << /XObject << /Im 6 0 R >> >>",
                                      "q 20 0 0 20 10 10 cm /Im Do Q 0 0 1 rg 0 0 8 8 re f 1 0 0 rg 32 32 8 8 re f")},
                       {6, ImageBody(24, 20)}})});
  // The box is 30 x 30, the same size as the steps without their sign, so the cells meet without
  // gaps. The sign changes only the direction of counting and the grid stays the same.
  cases.push_back(
      {"a box away from the origin with negative steps",
       FillPage(fill, {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [13 7 43 37] /XStep -30 "
                                      "/YStep -30 /Resources << /XObject << /Im 6 0 R >> >>",
                                      "q 30 0 0 30 13 7 cm /Im Do Q 1 0 0 rg 13 30 10 7 re f")},
                       {6, ImageBody(24, 20)}})});
  // The fill takes 50 * 40 = 2000 cells. At one pixel to a unit, each of the image's 4 x 4 samples
  // covers exactly one pixel.
  cases.push_back(
      {"a tiny image cell repeated thousands of times",
       FillPage(fill, {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 "
                                      "/YStep 4 /Resources << /XObject << /Im 6 0 R >> >>",
                                      "q 4 0 0 4 0 0 cm /Im Do Q")},
                       {6, ImageBody(4, 4)}}),
       // The image fills the cell pixel for pixel, as mutool draws it: one stretched over a
       // pixel past the cell's edge loses its last row and column in every cell.
       40.0});
  // The shift puts the part from 650 to 850 by 660 to 820 of a single cell on the page. Each of
  // the 30 samples spans 50 units, so only about four by three of them are visible.
  cases.push_back(
      {"a huge cell",
       FillPage(fill, {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1500 1500] /XStep 1500 "
                                      "/YStep 1500 /Matrix [1 0 0 1 -650 -660] /Resources << /XObject << /Im 6 0 R >> >>",
                                      "q 1500 0 0 1500 0 0 cm /Im Do Q")},
                       {6, ImageBody(30, 30)}})});
  // The matrix sends x to 50 - x, which mirrors the small red letters only. The large blue ones
  // use the same font and size in the cell and on the page, and must stay upright in both.
  cases.push_back(
      {"text mirrored in the cell after the same text upright on the page",
       FillPage("/Pattern cs /P1 scn 0 0 200 110 re f BT /F1 24 Tf 0 0 0.6 rg 10 125 Td (Ab) Tj ET",
                {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 36] /XStep 50 /YStep 36 "
                                "/Resources << /Font << /F1 " + kHelvetica + " >> >>",
                                "0 0 0.6 rg BT /F1 24 Tf 3 8 Td (Ab) Tj ET q -1 0 0 1 50 0 cm 0.6 0 0 rg BT /F1 8 Tf 2 28 Td (Ab) Tj ET Q")}},
                "/Font << /F1 " + kHelvetica + " >>")});
  // The pattern is chosen as the fill colour inside the text object. At size 90 the letters are
  // large enough to show several cells of 40 units.
  cases.push_back({"text painted with a pattern",
                   FillPage("BT /F1 90 Tf 8 40 Td /Pattern cs /P1 scn (Ab) Tj ET", {{5, CellPattern()}, {6, ImageBody(24, 20)}},
                            "/Font << /F1 " + kHelvetica + " >>")});
  // Strokes have their own colour, set by the capital CS and SCN. The line is 14 units wide so
  // that the pattern can be seen in it.
  cases.push_back({"a stroke painted with a pattern",
                   FillPage("/Pattern CS /P1 SCN 14 w 20 20 m 180 140 l 20 140 l S", {{5, CellPattern()}, {6, ImageBody(24, 20)}})});
  return cases;
}

// A photo (a JPEG of w x h pixels made by ImageMagick) as an image object.
std::string JpegBody(const qvtest::TempDir& dir, int w, int h) {
  const std::string convert = qvtest::FindTool("convert");
  // Without ImageMagick the empty string tells PhotoCases to add nothing.
  if (convert.empty()) return "";
  qvtest::WriteFile(dir.file("photo.ppm"), "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + RampSamples(w, h));
  const auto r = qvtest::RunTool({convert, dir.file("photo.ppm"), "-quality", "92", dir.file("photo.jpg")});
  // An ASSERT macro cannot be used in a function that returns a value, so a failed conversion is
  // recorded here and the work goes on.
  EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
  const std::string jpeg = qvtest::ReadFile(dir.file("photo.jpg"));
  // /DCTDecode takes JPEG data as it is, so the file's bytes become the stream unchanged.
  return StreamBody("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                        " /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode",
                    jpeg);
}

// JPEG photos in cells: drawn smaller than their pixels (decoded reduced), upright and turned
// over, as producers place them.
std::vector<TilingCase> PhotoCases(const qvtest::TempDir& dir) {
  std::vector<TilingCase> cases;
  // At 160 x 120 pixels the photo has four times as many pixels each way as the 40 x 30 cell has
  // units.
  const std::string photo = JpegBody(dir, 160, 120);
  if (photo.empty()) return cases;
  const std::string fill = "/Pattern cs /P1 scn 0 0 200 160 re f";
  // The three placements are straight, turned over in y, and with the axes swapped, where the
  // image's x runs up the cell and its y runs across. The pattern's matrix turns y over once more,
  // so it is the second that ends upright on the page.
  for (const char* place : {"q 40 0 0 30 0 0 cm /Im Do Q", "q 40 0 0 -30 0 30 cm /Im Do Q", "q 0 30 40 0 0 0 cm /Im Do Q"})
    cases.push_back({std::string("a JPEG photo reduced in the cell: ") + place,
                     FillPage(fill, {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 30] /XStep 40 "
                                                    "/YStep 30 /Matrix [1 0 0 -1 0 160] /Resources << /XObject << /Im 6 0 R >> >>",
                                                    place)},
                                     {6, photo}})});
  return cases;
}

// A repeated picture and a repeated recording of text and an image, as cairo's PDF surface
// writes them (pattern matrices that turn y over, cells in forms).
std::vector<TilingCase> CairoCases(const qvtest::TempDir& dir) {
  std::vector<TilingCase> cases;
  // Kind 0 repeats a picture, kind 1 a recording, and kind 2 a picture inside a group.
  for (int kind = 0; kind < 3; ++kind) {
    const int recording = kind == 1;
    const std::string path = dir.file("cairo" + std::to_string(kind) + ".pdf");
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 200, 160);
    cairo_t* cr = cairo_create(surface);
    cairo_surface_t* image = pdfrender::RampSurface(12, 9);
    cairo_surface_t* cell = image;
    if (recording) {
      // The extents give the recording a size of 50 x 40, which is the distance at which it
      // repeats.
      cairo_rectangle_t extents = {0, 0, 50, 40};
      cell = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
      cairo_t* rc = cairo_create(cell);
      cairo_set_source_rgb(rc, 1, 1, 0.8);
      cairo_paint(rc);
      // Under the scale of 2 the 12 x 9 image, set at (1,1), covers 2 to 26 by 2 to 20 of the
      // cell.
      cairo_scale(rc, 2, 2);
      cairo_set_source_surface(rc, image, 1, 1);
      cairo_paint(rc);
      // Back to plain units: otherwise the font size and the position of the text would be doubled
      // too.
      cairo_identity_matrix(rc);
      cairo_select_font_face(rc, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
      cairo_set_font_size(rc, 16);
      cairo_set_source_rgb(rc, 0.6, 0, 0);
      cairo_move_to(rc, 26, 34);
      cairo_show_text(rc, "Fg");
      cairo_destroy(rc);
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cell);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    // Cairo's pattern matrix leads from the page to the pattern, the opposite way to a PDF's, so a
    // scale of 0.4 enlarges: the 12 x 9 picture repeats every 30 x 22.5 units. The call made last
    // acts first on a point, so the translation puts the pattern's origin at (7,3) on the page.
    cairo_matrix_init_rotate(&m, recording ? 0.3 : 0);
    cairo_matrix_scale(&m, recording ? 1.1 : 0.4, recording ? 1.1 : 0.4);
    cairo_matrix_translate(&m, -7, -3);
    cairo_pattern_set_matrix(pattern, &m);
    // The third fills inside a group painted at partial opacity: a form under cairo's turned
    // page matrix, whose own space is the pattern's.
    if (kind == 2) cairo_push_group(cr);
    cairo_set_source(cr, pattern);
    cairo_arc(cr, 100, 80, 75, 0, 2 * M_PI);
    cairo_fill(cr);
    if (kind == 2) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, 0.7);
    }
    cairo_pattern_destroy(pattern);
    // For the plain picture, cell and image are the same surface, and releasing it here as well
    // would drop one reference too many.
    if (cell != image) cairo_surface_destroy(cell);
    cairo_surface_destroy(image);
    cairo_destroy(cr);
    // Finishing writes the end of the file, so it must come before the file is read below.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    // The bound of 22.0 is the default, given here only to reach the last field, which is true for
    // the group alone.
    cases.push_back({kind == 1   ? "cairo: a repeated recording of text and an image"
                     : kind == 2 ? "cairo: a repeated picture in a group painted at partial opacity"
                                 : "cairo: a repeated picture",
                     qvtest::ReadFile(path), 22.0, kind == 2});
  }
  return cases;
}

// PostScript patterns through Ghostscript's PDF writer: a coloured one whose PaintProc draws an
// image and text, and an uncoloured one drawing a stencil.
std::vector<TilingCase> GhostscriptCases(const qvtest::TempDir& dir) {
  std::vector<TilingCase> cases;
  const std::string ps2pdf = qvtest::FindTool("ps2pdf");
  if (ps2pdf.empty()) return cases;
  std::string hex;
  // Writes each byte as two hex digits for the PostScript string, for example 40 as "28". The
  // unsigned type keeps the index from going negative for bytes above 127.
  for (unsigned char byte : RampSamples(4, 3)) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
  // The first pattern fills the lower half of the page and the second the upper half. The image
  // matrices have a negative height, so the first row of samples is at the top. For the uncoloured
  // pattern, makepattern leaves the pattern below the three colour numbers on the stack; "4 -1
  // roll" lifts it to the top, where setcolor wants it.
  const std::string ps =
      "%!PS\n<< /PageSize [200 160] >> setpagedevice\n"
      "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 32] /XStep 40 /YStep 32\n"
      "   /PaintProc { pop 1 0 0 setrgbcolor 0 26 40 6 rectfill\n"
      "     gsave 24 24 scale 4 3 8 [4 0 0 -3 0 3] <" + hex + "> false 3 colorimage grestore\n"
      "     0 0 0.6 setrgbcolor /Helvetica findfont 11 scalefont setfont 25 4 moveto (Ab) show } >>\n"
      "matrix makepattern setpattern 0 0 200 80 rectfill\n"
      "[/Pattern /DeviceRGB] setcolorspace\n"
      "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20\n"
      "   /PaintProc { pop 16 16 scale 8 8 false [8 0 0 -8 0 8] <ffff c0c0 fcc0 c0c0> imagemask } >>\n"
      "[1 0 0 -1 0 0] makepattern 0.1 0.5 0.9 4 -1 roll setcolor 0 80 200 80 rectfill showpage\n";
  qvtest::WriteFile(dir.file("pattern.ps"), ps);
  const auto r = qvtest::RunTool({ps2pdf, dir.file("pattern.ps"), dir.file("gs.pdf")});
  EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
  cases.push_back({"Ghostscript: makepattern with an image, text and a stencil", qvtest::ReadFile(dir.file("gs.pdf"))});
  return cases;
}

// A drawing whose rectangle and ellipse are filled with a repeated bitmap, exported by
// LibreOffice.
std::vector<TilingCase> LibreOfficeCases(const qvtest::TempDir& dir) {
  std::vector<TilingCase> cases;
  const std::string soffice = qvtest::FindTool("soffice");
  if (soffice.empty()) return cases;
  cairo_surface_t* image = pdfrender::RampSurface(24, 16);
  cairo_surface_write_to_png(image, dir.file("tile.png").c_str());
  cairo_surface_destroy(image);
  const std::string png = qvtest::ReadFile(dir.file("tile.png"));
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  // Base64 packs three bytes into 24 bits and writes them as four characters of 6 bits. Missing
  // bytes at the end count as zero and their characters become "=": a single last byte 4D gives
  // "TQ==". The casts keep bytes above 127 from spreading their sign over the other bits.
  for (size_t i = 0; i < png.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(png[i]) << 16) |
                       (i + 1 < png.size() ? static_cast<uint8_t>(png[i + 1]) << 8 : 0) |
                       (i + 2 < png.size() ? static_cast<uint8_t>(png[i + 2]) : 0);
    encoded += kBase64[v >> 18 & 63];
    encoded += kBase64[v >> 12 & 63];
    encoded += i + 1 < png.size() ? kBase64[v >> 6 & 63] : '=';
    encoded += i + 2 < png.size() ? kBase64[v & 63] : '=';
  }
  // The picture is embedded in the document, so one file is enough. A tile is 0.8 by 0.53 cm,
  // close to the picture's own 24 to 16 proportion. The rectangle is 3 cm wide and holds 3.75
  // tiles, so cut tiles are part of the case, and the ellipse clips them along a curve.
  const std::string fodg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.graphics\">\n"
      "<office:styles><draw:fill-image draw:name=\"Tile\"><office:binary-data>" + encoded +
      "</office:binary-data></draw:fill-image></office:styles>\n"
      "<office:automatic-styles>"
      "<style:page-layout style:name=\"PM1\"><style:page-layout-properties fo:margin=\"0cm\" fo:page-width=\"7cm\" "
      "fo:page-height=\"5cm\" style:print-orientation=\"landscape\"/></style:page-layout>"
      "<style:style style:name=\"gr1\" style:family=\"graphic\"><style:graphic-properties draw:stroke=\"none\" "
      "draw:fill=\"bitmap\" draw:fill-image-name=\"Tile\" style:repeat=\"repeat\" draw:fill-image-width=\"0.8cm\" "
      "draw:fill-image-height=\"0.53cm\"/></style:style>"
      "</office:automatic-styles>\n"
      "<office:master-styles><style:master-page style:name=\"Default\" style:page-layout-name=\"PM1\"/></office:master-styles>\n"
      "<office:body><office:drawing><draw:page draw:name=\"p1\" draw:master-page-name=\"Default\">"
      "<draw:rect draw:style-name=\"gr1\" svg:x=\"0.5cm\" svg:y=\"0.5cm\" svg:width=\"3cm\" svg:height=\"4cm\"/>"
      "<draw:ellipse draw:style-name=\"gr1\" svg:x=\"3.8cm\" svg:y=\"0.8cm\" svg:width=\"2.8cm\" svg:height=\"3.5cm\"/>"
      "</draw:page></office:drawing></office:body></office:document>\n";
  qvtest::WriteFile(dir.file("fill.fodg"), fodg);
  const auto r = qvtest::OfficePdfOnce(dir.file("fill.fodg"));
  EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
  // The PDF is expected beside the source, under the same base name.
  const std::string pdf = qvtest::ReadFile(dir.file("fill.pdf"));
  EXPECT_FALSE(pdf.empty()) << r.output << r.errorOutput;
  // An empty result has already been recorded as a failure above; leaving it out keeps the other
  // cases running.
  if (!pdf.empty()) cases.push_back({"LibreOffice: shapes with a repeated bitmap fill", pdf});
  return cases;
}

// The page through the drawing model (vector items with image patterns), drawn by its renderer.
pdfrender::Rgb RenderThroughDrawing(const std::string& path) {
  LPDFDocument document;
  LDrawingDocument drawing;
  pdfdrawing::ConvertToDrawing(path, document, drawing);
  const LDrawingPage* page = drawing.GetPage(0);
  // The page belongs to the local drawing, so it has to be rendered before this function returns.
  // If there is no first page, an empty picture is the result.
  return page ? pdfdrawing::RenderWithDrawingRenderer(*page) : pdfrender::Rgb();
}

// The picture reduced 4 times each way by averaging: renderers place cell edges, smooth
// images and draw glyphs a pixel apart, while a black square or a flipped cell stays.
pdfrender::Rgb Coarse(const pdfrender::Rgb& image) {
  pdfrender::Rgb out;
  // Up to three pixels left over at the right and bottom edges are dropped: 200 x 160 becomes 50 x
  // 40, and 203 across also gives 50.
  out.width = image.width / 4;
  out.height = image.height / 4;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx)
            sum += image.pixels[(static_cast<size_t>(y * 4 + dy) * image.width + x * 4 + dx) * 3 + c];
        // Adding 8 before dividing by 16 rounds to the nearest value: a sum of 40, an average of
        // 2.5, gives 3. The largest sum, 16 * 255 = 4080, still gives 255, so the cast loses
        // nothing.
        out.pixels[(static_cast<size_t>(y) * out.width + x) * 3 + c] = static_cast<uint8_t>((sum + 8) / 16);
      }
  return out;
}

}  // namespace

// Ours must match pdftoppm or mutool draw, on the page renderer and through the drawing model:
// where those two agree, a black square or a flipped cell in ours is far below either bound.
TEST(PdfTilingPatterns, CellsMatchPdftoppmOrMutool) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(mutool, "mutool");
  qvtest::TempDir dir;
  std::vector<TilingCase> cases = HandMadeCases();
  // These lists can come back empty or shorter when a tool is not installed. The index below
  // counts through the joined list, so the numbers of later cases, and the names of their dumps
  // and seeds, depend on the tools present.
  for (auto* more : {&PhotoCases, &CairoCases, &GhostscriptCases, &LibreOfficeCases})
    for (TilingCase& c : more(dir)) cases.push_back(std::move(c));
  // Names the directory for the pictures and PDFs of each case; when it is unset nothing is
  // dumped.
  const char* dump = getenv("QV_PDF_RENDER_DUMP");
  int index = 0;
  for (const TilingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++index;
    // One name serves all the cases, so each overwrites the last; every renderer has to read the
    // file before the next round.
    const std::string path = dir.file("case.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, c.pdf));
    qvtest::SaveFuzzSeed("pdf_content", "tiling_" + std::to_string(index), c.pdf);
    const pdfrender::Rgb ours = pdfrender::RenderFirstPage(path);
    const pdfrender::Rgb poppler = pdfrender::RenderWithPdftoppm(pdftoppm, path, 1, 72, dir.file("pp"));
    const pdfrender::Rgb mupdf = pdfrender::RenderWithMutool(mutool, path, dir.file("mu.pnm"));
    const pdfrender::Rgb coarse = Coarse(ours), coarsePoppler = Coarse(poppler), coarseMupdf = Coarse(mupdf);
    const double againstPoppler = pdfrender::Psnr(coarse, coarsePoppler);
    const double againstMupdf = pdfrender::Psnr(coarse, coarseMupdf);
    // The third figure shows how far the two peers agree with each other, which helps in judging a
    // low value of ours.
    printf("[ psnr ] %2d %-76s pdftoppm %5.2f  mutool %5.2f  (they: %5.2f) dB\n", index, c.name.c_str(), againstPoppler,
           againstMupdf, pdfrender::Psnr(coarsePoppler, coarseMupdf));
    EXPECT_GE(std::max(againstPoppler, againstMupdf), c.minPsnr);
    const pdfrender::Rgb fullModel = RenderThroughDrawing(path);
    if (dump) pdfrender::WritePpm(std::string(dump) + "/tiling" + std::to_string(index) + "_model.ppm", fullModel);
    const pdfrender::Rgb model = Coarse(fullModel);
    const double modelPoppler = pdfrender::Psnr(model, coarsePoppler), modelMupdf = pdfrender::Psnr(model, coarseMupdf);
    printf("[ psnr ]    the same through the drawing model                                           pdftoppm %5.2f  mutool %5.2f\n",
           modelPoppler, modelMupdf);
    // For the group case the figures are printed but no bound is applied to the drawing model; the
    // page renderer is still held to it above.
    if (!c.groupOpacity) {
      EXPECT_GE(std::max(modelPoppler, modelMupdf), c.minPsnr) << "drawing model";
    }
    if (dump) {
      const std::string base = std::string(dump) + "/tiling" + std::to_string(index);
      pdfrender::WritePpm(base + "_ours.ppm", ours);
      pdfrender::WritePpm(base + "_pp.ppm", poppler);
      pdfrender::WritePpm(base + "_mu.ppm", mupdf);
      qvtest::WriteFile(base + ".pdf", c.pdf);
    }
  }
}
