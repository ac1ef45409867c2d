// Pages written by an independent office suite (its PDF export with embedded subset fonts):
// a document made here in its flat XML format, converted once, then checked for the kinds of
// fonts it embeds, rendered against pdftoppm and read against pdftotext. The suite starts cold
// for the conversion (several seconds), so one test makes every check on one file.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "base/settings/LBase64.h"
#include "base/strings/LString.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

namespace {

// A 24 x 16 RGB picture as PNG, through cairo.
std::string GradientPng() {
  // RampSurface hands over a surface that this function has to release; the matching destroy comes
  // once the PNG is complete.
  cairo_surface_t* image = pdfrender::RampSurface(24, 16);
  std::string png;
  // cairo passes the PNG to the callback piece by piece, so each call appends rather than assigns.
  // The target string travels through the closure pointer, because a lambda that captured it could
  // not turn into the plain C function pointer cairo takes.
  cairo_surface_write_to_png_stream(
      image,
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        // The length is passed on explicitly since PNG data holds zero bytes, the first of them
        // right after the eight-byte signature; an append that took the bytes as a C string would
        // stop there.
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
        // Any other status would make cairo give up writing and return that status as an error.
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  // The stream call returns after the last piece has been appended, so the surface can go now
  // while the string stays whole.
  cairo_surface_destroy(image);
  return png;
}

// Two pages: a TrueType serif with bold and italic, an OpenType (CFF outlines) serif and sans,
// coloured text, a bordered table with shaded cells, a filled and stroked shape, a PNG picture,
// a turned text frame and a PDF picture (which the export keeps as vectors, with its own CFF
// font); then monospaced text with underlines and a line, Greek, Cyrillic and
// symbols, a superscript, highlighted and struck words, ligatures, letter spacing, widened,
// outlined, shadowed, small-capital and turned letters, a link, a bulleted list, linear and
// radial gradients, a dashed outline and a half-transparent shape.
std::string FlatDocument(const std::string& vectorPicture) {
  // Both pictures are binary and have to sit inside XML text, so each is turned into base64 before
  // the document is put together.
  const std::string png = GradientPng();
  // Two buffers, because both texts are still needed when the single return expression joins them.
  LStringLongTemplate<char> base64, vector64;
  // Every three bytes become four characters, none of which is special in XML, so the result goes
  // between the binary-data tags with no escaping.
  Base64EncodeToString(png.data(), png.size(), base64, kBase64NoLineBreaks);
  // The size comes from the string and not from a terminator, because a PDF may hold zero bytes in
  // its compressed streams.
  Base64EncodeToString(vectorPicture.data(), vectorPicture.size(), vector64, kBase64NoLineBreaks);
  // The raw strings use the delimiter X because the XML itself holds a closing parenthesis
  // followed by a quote, in the transform of the turned box, which would end a plain raw string.
  // The XML declaration has to be the very first text, so nothing may come between the opening
  // parenthesis and it. The turn of 0.5236 is in radians, about 30 degrees. Style P5 carries the
  // page break that makes the second page, which the page count in the test relies on.
  return std::string(R"X(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'"/>
 <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"/>
 <style:font-face style:name="Liberation Mono" svg:font-family="'Liberation Mono'"/>
 <style:font-face style:name="C059" svg:font-family="C059"/>
 <style:font-face style:name="Nimbus Sans" svg:font-family="'Nimbus Sans'"/>
 <style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'"/>
</office:font-face-decls>
<office:styles>
 <style:default-style style:family="paragraph"><style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt" fo:language="en" fo:country="US"/></style:default-style>
 <draw:gradient draw:name="g1" draw:style="linear" draw:start-color="#ffcc00" draw:end-color="#0033aa" draw:angle="300" draw:border="0%"/>
 <draw:gradient draw:name="g2" draw:style="radial" draw:cx="50%" draw:cy="50%" draw:start-color="#ffffff" draw:end-color="#008040" draw:border="0%"/>
 <draw:stroke-dash draw:name="d1" draw:style="rect" draw:dots1="1" draw:dots1-length="0.1in" draw:distance="0.05in"/>
</office:styles>
<office:automatic-styles>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="5in" fo:page-height="6in" fo:margin-top="0.4in" fo:margin-bottom="0.4in" fo:margin-left="0.4in" fo:margin-right="0.4in"/></style:page-layout>
 <style:style style:name="P1" style:family="paragraph"><style:text-properties style:font-name="Liberation Serif" fo:font-size="14pt"/></style:style>
 <style:style style:name="P2" style:family="paragraph"><style:text-properties style:font-name="C059" fo:font-size="13pt"/></style:style>
 <style:style style:name="P3" style:family="paragraph"><style:text-properties style:font-name="Nimbus Sans" fo:font-size="11pt" fo:color="#1f4e9a"/></style:style>
 <style:style style:name="P4" style:family="paragraph"><style:text-properties style:font-name="Liberation Sans" fo:font-size="10pt"/></style:style>
 <style:style style:name="P5" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/><style:text-properties style:font-name="Liberation Mono" fo:font-size="11pt"/></style:style>
 <style:style style:name="P6" style:family="paragraph"><style:text-properties style:font-name="Liberation Mono" fo:font-size="11pt"/></style:style>
 <style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="T2" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
 <style:style style:name="T3" style:family="text"><style:text-properties style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color" fo:color="#a02060"/></style:style>
 <style:style style:name="Tab" style:family="table"><style:table-properties style:width="3.5in" table:align="left"/></style:style>
 <style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:border="0.03in solid #000000" fo:padding="0.04in" fo:background-color="#e8f0d8"/></style:style>
 <style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#d03020" draw:stroke="solid" svg:stroke-color="#203080" svg:stroke-width="0.03in" style:wrap="none"/></style:style>
 <style:style style:name="gr2" style:family="graphic"><style:graphic-properties draw:stroke="solid" svg:stroke-color="#208040" svg:stroke-width="0.02in" style:wrap="none"/></style:style>
 <style:style style:name="P7" style:family="paragraph"><style:text-properties style:font-name="DejaVu Sans" fo:font-size="10pt"/></style:style>
 <style:style style:name="T4" style:family="text"><style:text-properties style:text-position="super 58%"/></style:style>
 <style:style style:name="T5" style:family="text"><style:text-properties fo:background-color="#ffff00"/></style:style>
 <style:style style:name="T6" style:family="text"><style:text-properties style:text-line-through-style="solid" fo:font-weight="bold" fo:font-style="italic"/></style:style>
 <style:style style:name="gr3" style:family="graphic"><style:graphic-properties draw:fill="gradient" draw:fill-gradient-name="g1" draw:stroke="none" style:wrap="none"/></style:style>
 <style:style style:name="gr4" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#2040c0" draw:opacity="50%" draw:stroke="none" style:wrap="none"/></style:style>
 <style:style style:name="gr5" style:family="graphic"><style:graphic-properties draw:fill="gradient" draw:fill-gradient-name="g2" draw:stroke="dash" draw:stroke-dash="d1" svg:stroke-color="#800000" svg:stroke-width="0.02in" style:wrap="none"/></style:style>
 <style:style style:name="T7" style:family="text"><style:text-properties fo:letter-spacing="0.05in"/></style:style>
 <style:style style:name="T8" style:family="text"><style:text-properties style:text-scale="150%"/></style:style>
 <style:style style:name="T9" style:family="text"><style:text-properties style:text-outline="true"/></style:style>
 <style:style style:name="T10" style:family="text"><style:text-properties fo:text-shadow="1pt 1pt" fo:color="#3060c0"/></style:style>
 <style:style style:name="T11" style:family="text"><style:text-properties fo:font-variant="small-caps"/></style:style>
 <style:style style:name="T12" style:family="text"><style:text-properties style:font-name="C059" style:text-rotation-angle="90"/></style:style>
 <text:list-style style:name="LS1"><text:list-level-style-bullet text:level="1" text:bullet-char="•"><style:list-level-properties text:space-before="0.2in" text:min-label-width="0.2in"/></text:list-level-style-bullet></text:list-style>
 <style:style style:name="fr1" style:family="graphic"><style:graphic-properties style:wrap="none" draw:fill="none" draw:stroke="none"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
 <text:p text:style-name="P1">Serif text with <text:span text:style-name="T1">bold</text:span> and <text:span text:style-name="T2">italic</text:span> words.</text:p>
 <text:p text:style-name="P2">Outlines in CFF: Quick brown fox 0123 <text:span text:style-name="T1">Bold</text:span> <text:span text:style-name="T2">Italic</text:span></text:p>
 <text:p text:style-name="P3">Sans in colour, jumps over lazy dogs!</text:p>
 <table:table table:name="T" table:style-name="Tab"><table:table-column table:number-columns-repeated="2"/>
  <table:table-row><table:table-cell table:style-name="Cell"><text:p text:style-name="P4">Alpha</text:p></table:table-cell><table:table-cell table:style-name="Cell"><text:p text:style-name="P4">Beta 12.5</text:p></table:table-cell></table:table-row>
  <table:table-row><table:table-cell table:style-name="Cell"><text:p text:style-name="P4">Gamma</text:p></table:table-cell><table:table-cell table:style-name="Cell"><text:p text:style-name="P4">Delta 7</text:p></table:table-cell></table:table-row>
 </table:table>
 <text:p text:style-name="P4"><draw:rect draw:style-name="gr1" text:anchor-type="paragraph" svg:x="0.1in" svg:y="0.1in" svg:width="1.2in" svg:height="0.6in" draw:z-index="0"/><draw:frame draw:style-name="fr1" text:anchor-type="paragraph" svg:x="1.8in" svg:y="0.1in" svg:width="0.8in" svg:height="0.6in" draw:z-index="1"><draw:image><office:binary-data>)X") +
         base64.CStr() + R"X(</office:binary-data></draw:image></draw:frame><draw:frame draw:style-name="fr1" text:anchor-type="paragraph" svg:width="1.5in" svg:height="0.4in" draw:transform="rotate (0.5236) translate (2.9in 1.2in)" draw:z-index="2"><draw:text-box><text:p text:style-name="P3">Turned box</text:p></draw:text-box></draw:frame></text:p>
 <text:p text:style-name="P4"><draw:frame draw:style-name="fr1" text:anchor-type="paragraph" svg:x="0.1in" svg:y="0.05in" svg:width="2.5in" svg:height="0.75in" draw:z-index="7"><draw:image draw:mime-type="application/pdf"><office:binary-data>)X" +
         vector64.CStr() + R"X(</office:binary-data></draw:image></draw:frame></text:p>
 <text:p text:style-name="P5">Second page, <text:span text:style-name="T3">underlined words</text:span> in mono.</text:p>
 <text:p text:style-name="P6"><draw:line draw:style-name="gr2" text:anchor-type="paragraph" svg:x1="0.2in" svg:y1="0.3in" svg:x2="3.8in" svg:y2="1.4in" draw:z-index="3"/>Résumé naïve café – 3½ € “quoted”</text:p>
 <text:p text:style-name="P7">x<text:span text:style-name="T4">2</text:span>, <text:span text:style-name="T5">highlighted</text:span>, <text:span text:style-name="T6">struck</text:span>: ΑΒΓ ЖЗИ ←→ ∑ √</text:p>
 <text:p text:style-name="P1">office affine <text:span text:style-name="T7">spaced</text:span> <text:span text:style-name="T8">wide</text:span> <text:span text:style-name="T9">Outline</text:span> <text:span text:style-name="T10">Shadow</text:span> <text:span text:style-name="T11">Small Caps</text:span> <text:span text:style-name="T12">Up</text:span> <text:a xlink:type="simple" xlink:href="https://example.org/">a link</text:a></text:p>
 <text:list text:style-name="LS1"><text:list-item><text:p text:style-name="P7">First bullet</text:p></text:list-item><text:list-item><text:p text:style-name="P7">Second bullet</text:p></text:list-item></text:list>
 <text:p text:style-name="P7"><draw:rect draw:style-name="gr3" text:anchor-type="paragraph" svg:x="0.1in" svg:y="0.1in" svg:width="1.5in" svg:height="0.8in" draw:z-index="4"/><draw:ellipse draw:style-name="gr5" text:anchor-type="paragraph" svg:x="1.8in" svg:y="0.1in" svg:width="1.2in" svg:height="0.9in" draw:z-index="5"/><draw:rect draw:style-name="gr4" text:anchor-type="paragraph" svg:x="1in" svg:y="0.5in" svg:width="1.2in" svg:height="0.8in" draw:z-index="6"/></text:p>
</office:text></office:body></office:document>
)X";
}

// The steps form a chain: PostScript becomes a PDF picture, the picture goes into the flat XML,
// and the converter makes doc.pdf from that. The three blocks after it read this one file and
// change nothing in it. A failed ASSERT ends the whole test, later blocks included, while a failed
// EXPECT lets the rest go on, so ASSERT guards the results that later lines build on.
TEST(PdfLibreOfficePages, EmbeddedFontsRenderAndReadLikePoppler) {
  // Each of these lines makes its first argument a name that the calls below use as the program to
  // run. ps2pdf serves the input side, soffice the conversion, and the other three are the
  // references for the checks.
  QV_REQUIRE_TOOL(soffice, "soffice");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(pdftotext, "pdftotext");
  QV_REQUIRE_TOOL(pdffonts, "pdffonts");
  QV_REQUIRE_TOOL(ps2pdf, "ps2pdf");
  // The inputs, the converter's profile and its output all lie in this directory, and the
  // rendering check gets it too, so it has to live until the end of the test.
  qvtest::TempDir dir;
  // The picture: a line of Times-Bold, embedded as a CFF subset.
  qvtest::WriteFile(dir.file("picture.ps"),
                    "%!PS\n<< /PageSize [200 60] >> setpagedevice\n/Times-Bold findfont 20 scalefont "
                    "setfont 0.6 0 0 setrgbcolor 10 20 moveto (Vector picture) show showpage\n");
  // The prepress settings embed the standard fonts as well, Times-Bold among them. Without an
  // embedded font program in the picture there would be no CFF font for the export to carry over,
  // and the Type 1C check would have nothing to find.
  const auto picture = qvtest::RunTool(
      {ps2pdf, "-dPDFSETTINGS=/prepress", dir.file("picture.ps"), dir.file("picture.pdf")});
  // Checked before the picture is read, so that a failed run is reported here with its own error
  // text and not later as a missing font.
  ASSERT_EQ(picture.exitCode, 0) << picture.errorOutput;
  // The stem of this file name decides the name of the converted file, so it has to agree with the
  // path built after the conversion.
  qvtest::WriteFile(dir.file("doc.fodt"), FlatDocument(qvtest::ReadFile(dir.file("picture.pdf"))));
  // A private profile, so that conversions running side by side never share one.
  const auto converted =
      qvtest::RunTool({soffice, "-env:UserInstallation=file://" + dir.file("profile"), "--headless",
                       "--convert-to", "pdf", "--outdir", dir.path(), dir.file("doc.fodt")});
  // The converter is given a directory and no file name: it keeps the stem and changes the
  // extension, so doc.fodt becomes doc.pdf.
  const std::string pdf = dir.file("doc.pdf");
  ASSERT_EQ(converted.exitCode, 0) << converted.errorOutput;
  // An exit code of zero does not prove that a document was written, so the content is looked at
  // too. Both output streams go into the message, as the reason may stand in either.
  ASSERT_FALSE(qvtest::ReadFile(pdf).empty()) << converted.output << converted.errorOutput;

  {
    // The trace lasts until the closing brace, so each block puts its own label on its failures
    // and on no others.
    SCOPED_TRACE("embedded fonts");
    // The export keeps TrueType programs as TrueType, writes the CFF outlines of OpenType fonts
    // as Type 1, and keeps the PDF picture's CFF font.
    const auto fonts = qvtest::RunTool({pdffonts, pdf});
    // The searches below go through the whole listing and not row by row: they show that a name
    // and a type occur somewhere, not that they belong to the same font.
    ASSERT_EQ(fonts.exitCode, 0);
    // An embedded subset is listed with a six-letter tag and a plus sign before its name, which a
    // search inside the text passes over. The blank at the end closes the name, so
    // LiberationSerif-BoldItalic would not count as a match.
    EXPECT_NE(fonts.output.find("LiberationSerif-Bold "), std::string::npos) << fonts.output;
    // The blanks on both sides keep the word apart from font names that contain it. A row of type
    // CID TrueType matches as well.
    EXPECT_NE(fonts.output.find(" TrueType "), std::string::npos) << fonts.output;
    // No blank follows this name, because the faces of the family carry endings such as -Roman or
    // -Bold; one face is enough to pass.
    EXPECT_NE(fonts.output.find("C059"), std::string::npos) << fonts.output;
    // The blank after the 1 matters: without it a row of type Type 1C would satisfy this check,
    // and the loss of the Type 1 fonts would go unseen.
    EXPECT_NE(fonts.output.find(" Type 1 "), std::string::npos) << fonts.output;
    // Type 1C is the listing's word for a bare CFF font program. If the export turned the PDF
    // picture into pixels, its font would be gone and this search would fail.
    EXPECT_NE(fonts.output.find(" Type 1C "), std::string::npos) << fonts.output;
  }
  {
    SCOPED_TRACE("renders");
    // The call below fills this in through the pointer and returns the quality figure. Both are
    // checked, since a good figure alone would not reveal a wrong number of pages.
    int pages = 0;
    const double psnr = pdfrender::WorstPagePsnr(pdftoppm, dir, pdf, &pages);
    // One page comes from the text up to the forced break and one from the rest. Content that
    // grows past the small 5 by 6 inch page would spill over and make a third, so additions to the
    // document have to fit.
    EXPECT_EQ(pages, 2);
    // For 8-bit samples 30 dB means a root mean square difference of about 8 levels: 255 divided
    // by 10 to the power 1.5 is 8.06. That leaves room for differences in edge smoothing, while
    // text that is missing or displaced costs far more.
    EXPECT_GE(psnr, 30.0);
    // Printed on success as well, so that a slow drift towards the limit shows in the log before
    // the check fails.
    printf("[ psnr ] office suite: %d pages, worst %.2f dB\n", pages, psnr);
  }
  {
    SCOPED_TRACE("text");
    // With -raw the text keeps the order of the content stream instead of being rearranged by
    // layout, which matters because whole strings are compared. The encoding is named outright so
    // that it does not hang on the environment, and the final dash sends the text to standard
    // output.
    const auto theirs = qvtest::RunTool({pdftotext, "-raw", "-enc", "UTF-8", pdf, "-"});
    ASSERT_EQ(theirs.exitCode, 0);
    // Readers infer blanks from the gaps between glyphs, and letter-spaced or widened words leave
    // room for different answers. Both sides therefore drop their spaces, which also means that
    // word breaks are not tested here.
    const std::string expected = pdfrender::WithoutSpace(theirs.output);
    // This keeps the comparison below from passing on two empty texts. The document has a blank
    // between ½ and €, which is gone here because the spaces were removed; the characters outside
    // ASCII are matched as UTF-8 bytes.
    EXPECT_NE(expected.find("3½€“quoted”"), std::string::npos) << expected;
    // Equality is exact, so one glyph that is lost, doubled, out of order or mapped to another
    // character fails the test.
    EXPECT_EQ(pdfrender::WithoutSpace(pdfrender::GlyphText(pdf)), expected);
  }
}

}  // namespace
