// Glyph selection of simple fonts with their own encodings, against pdftoppm and mutool: each
// case draws a row of codes with one font, and our page must match at least one of the two
// peers. The font programs are made here: TrueType and bare CFF programs by fontTools (every
// glyph a different pattern of squares, so a wrong glyph changes the picture), a Type 1
// program re-encoded from an installed one, a font Ghostscript embeds after re-encoding, Type 3
// procedures, and the standard fonts with names outside their encodings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/MadeOnce.h"
#include "tests/support/TestSupport.h"

namespace {

// Writes the font program a JSON description asks for to standard output. Glyph i of the
// order (after .notdef) shows the bits of i + 1 as squares of a 3 x 3 grid.
constexpr const char* kFontMaker = R"PY(
import io, json, sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
s = json.loads(sys.argv[1])
names = ['.notdef'] + s['glyphs']
tt = s['kind'] == 'ttf'
fb = FontBuilder(1000, isTTF=tt)
fb.setupGlyphOrder(names)
def draw(pen, i):
    xmin = 0
    for b in range(9):
        if i and ((i + 1) >> b) & 1:
            x = 100 + (b % 3) * 250
            y = (b // 3) * 250
            xmin = x if not xmin else min(xmin, x)
            pen.moveTo((x, y)); pen.lineTo((x, y + 200)); pen.lineTo((x + 200, y + 200))
            pen.lineTo((x + 200, y)); pen.closePath()
    return xmin
lsb = {}
if tt:
    glyphs = {}
    for i, n in enumerate(names):
        pen = TTGlyphPen(None); lsb[n] = draw(pen, i); glyphs[n] = pen.glyph()
    if 'notdef' in s:
        # Glyph 0 made of others, as a subset may keep an accented letter there.
        pen = TTGlyphPen(glyphs)
        for name, dx, dy in s['notdef']:
            pen.addComponent(name, (1, 0, 0, 1, dx, dy))
        glyphs['.notdef'] = pen.glyph(); lsb['.notdef'] = 100
    fb.setupGlyf(glyphs)
else:
    charStrings = {}
    for i, n in enumerate(names):
        pen = T2CharStringPen(1000, None); lsb[n] = draw(pen, i); charStrings[n] = pen.getCharString()
    fb.setupCFF('Pattern', {'FullName': 'Pattern'}, charStrings, {})
fb.setupHorizontalMetrics({n: (1000, lsb[n]) for n in names})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({'familyName': 'Pattern', 'styleName': 'Regular'})
fb.setupCharacterMap({0x41: names[1]})
fb.setupOS2()
fb.setupPost(keepGlyphNames=s.get('post', 2) == 2)
tables = []
for pid, eid, m in s.get('cmaps', []):
    st = CmapSubtable.newSubtable(6 if pid == 1 else 4)
    st.platformID, st.platEncID, st.language = pid, eid, 0
    st.cmap = {int(k): v for k, v in m.items()}
    tables.append(st)
if tables:
    fb.font['cmap'].tables = tables
else:
    del fb.font['cmap']
out = io.BytesIO()
if tt or s.get('otf'):
    fb.font.save(out)
else:
    cff = fb.font['CFF '].cff
    if 'encoding' in s:
        encoding = ['.notdef'] * 256
        for k, v in s['encoding'].items():
            encoding[int(k)] = v
        cff.topDictIndex[0].Encoding = encoding
    cff.compile(out, fb.font)
sys.stdout.buffer.write(out.getvalue())
)PY";

constexpr const char* kCidFontMaker = R"PY(
import io, sys
# An OpenType program of CID-keyed CFF whose glyph i (after .notdef) has the i-th CID of the
# list and shows the bits of i + 1 as squares of a 3 x 3 grid; with "bare", the CFF alone.
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.cffLib import FDArrayIndex, FontDict, FDSelect
cids = [int(c) for c in sys.argv[1].split(',')]   # CID of glyph 1, 2, ...
names = ['.notdef'] + ['cid%05d' % c for c in cids]
fb = FontBuilder(1000, isTTF=False)
fb.setupGlyphOrder(names)
def draw(pen, i):
    for b in range(9):
        if i and ((i + 1) >> b) & 1:
            x = 100 + (b % 3) * 250; y = (b // 3) * 250
            pen.moveTo((x, y)); pen.lineTo((x, y + 200)); pen.lineTo((x + 200, y + 200)); pen.lineTo((x + 200, y)); pen.closePath()
cs = {}
for i, n in enumerate(names):
    pen = T2CharStringPen(1000, None); draw(pen, i); cs[n] = pen.getCharString()
fb.setupCFF('Pattern', {'FullName': 'Pattern'}, cs, {})
fb.setupHorizontalMetrics({n: (1000, 0) for n in names})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({'familyName': 'Pattern', 'styleName': 'Regular'})
fb.setupCharacterMap({0x41: names[1]}); fb.setupOS2(); fb.setupPost()
cff = fb.font['CFF '].cff
td = cff.topDictIndex[0]
fd = FontDict(); fd.Private = td.Private; fd.FontName = 'Pattern'
td.FDArray = FDArrayIndex(); td.FDArray.append(fd)
td.FDArray.strings = td.strings; td.FDArray.GlobalSubrs = cff.GlobalSubrs
fd.strings = td.strings
sel = FDSelect(); sel.format = 3; sel.gidArray = [0] * len(names)
td.FDSelect = sel
td.ROS = ('Adobe', 'Identity', 0)
td.CIDCount = max(cids) + 1
del td.Private
if hasattr(td, 'Encoding'): del td.Encoding
out = io.BytesIO()
if sys.argv[2:] == ['bare']:
    cff.compile(out, fb.font)
else:
    fb.font.save(out)
sys.stdout.buffer.write(out.getvalue())
)PY";

constexpr int kFontSize = 60, kCell = 70;

std::string MakeProgram(const std::string& python, const std::string& description) {
  const qvtest::ToolResult r = qvtest::RunTool({python, "-c", kFontMaker, description});
  EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
  return r.output;
}

std::string Widths() {
  std::string widths = "[";
  for (int i = 0; i < 256; ++i) widths += "1000 ";
  return widths + "]";
}

// The catalog, the page tree and a page as wide as the codes' cells, showing font F1 = object 4
// with content 8 that draws each code (hexDigits hex digits each) in its own cell, so that a
// wrong width moves only its own glyph.
// Codes of different lengths are given separated by '|'.
void AddCodesPage(pdftest::PdfBuilder& b, const std::string& hexCodes, size_t hexDigits) {
  std::vector<std::string> cells;
  if (hexCodes.find('|') != std::string::npos) {
    for (size_t at = 0; at <= hexCodes.size();) {
      const size_t bar = std::min(hexCodes.find('|', at), hexCodes.size());
      cells.push_back(hexCodes.substr(at, bar - at));
      at = bar + 1;
    }
  } else {
    for (size_t i = 0; i + hexDigits <= hexCodes.size(); i += hexDigits)
      cells.push_back(hexCodes.substr(i, hexDigits));
  }
  const size_t codes = cells.size();
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(20 + codes * kCell) +
                  " 90] /Resources << /Font << /F1 4 0 R >> >> /Contents 8 0 R >>");
  std::string content = "BT /F1 " + std::to_string(kFontSize) + " Tf";
  for (size_t i = 0; i < codes; ++i)
    content += " 1 0 0 1 " + std::to_string(15 + i * kCell) + " 20 Tm <" + cells[i] + "> Tj";
  b.Stream(8, "", content + " ET");
}

// A one-page file: the codes (hex, one byte each) in a row, font F1 = object 4, its descriptor
// 5 (when a program or flags are given), the program 6, the widths 7, then extra objects.
std::string MakePage(const std::string& fontEntries, const std::string& program,
                     const std::string& programKey, const std::string& programEntries, int flags,
                     const std::string& hexCodes, const std::vector<std::string>& extra = {}) {
  pdftest::PdfBuilder b;
  AddCodesPage(b, hexCodes, 2);
  std::string font = "<< /Type /Font " + fontEntries;
  if (flags) font += " /FirstChar 0 /LastChar 255 /Widths 7 0 R /FontDescriptor 5 0 R";
  b.Object(4, font + " >>");
  b.Object(5, "<< /Type /FontDescriptor /FontName /Pattern /Flags " + std::to_string(flags) +
                  " /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 "
                  "/CapHeight 700 /StemV 80" +
                  (program.empty() ? "" : " /" + programKey + " 6 0 R") + " >>");
  if (!program.empty())
    b.Stream(6, "/Filter /FlateDecode " + programEntries, pdftest::Deflate(program));
  else
    b.Object(6, "null");
  b.Object(7, Widths());
  pdftest::AddObjects(b, 9, extra);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

// A one-page file showing two-byte codes (hex, four digits each) of a Type 0 font whose
// descendant (object 10) has the program; the Encoding is a CMap stream (object 9).
std::string MakeType0Page(const std::string& descendantEntries, const std::string& programKey,
                          const std::string& programEntries, const std::string& program,
                          const std::string& cmap, const std::string& hexCodes,
                          const std::string& cmapEntries = "",
                          const std::vector<std::string>& extra = {}) {
  pdftest::PdfBuilder b;
  AddCodesPage(b, hexCodes, 4);
  b.Object(4,
           "<< /Type /Font /Subtype /Type0 /BaseFont /Pattern /Encoding 9 0 R /DescendantFonts [10 "
           "0 R] >>");
  b.Object(5,
           "<< /Type /FontDescriptor /FontName /Pattern /Flags 4 /FontBBox [0 0 1000 1000] "
           "/ItalicAngle 0 "
           "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /" +
               programKey + " 6 0 R >>");
  b.Stream(6, "/Filter /FlateDecode " + programEntries, pdftest::Deflate(program));
  b.Stream(9,
           "/Type /CMap /CMapName /Test-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
           "/Supplement 0 >> " +
               cmapEntries,
           cmap);
  pdftest::AddObjects(b, 11, extra);
  b.Object(10, "<< /Type /Font " + descendantEntries +
                   " /BaseFont /Pattern /CIDSystemInfo << /Registry (Adobe) "
                   "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 5 0 R /DW 1000 >>");
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

// Codes 0041-0044 are CIDs 5-8, 0061-0062 CIDs 2-3.
constexpr const char* kTestCMap =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
    "/CMapName /Test-H def /CMapType 1 def\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "2 begincidrange <0041> <0044> 5 <0061> <0062> 2 endcidrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

struct EncodingCase {
  std::string name;
  std::string pdf;  // empty: the case could not be made here (skipped)
};

// A Type 1 program from an installed one whose built-in encoding is replaced by the given
// "dup code /name put" entries (separated by commas); the lengths of its three parts go to *lengths.
std::string ReencodedType1(const std::string& entries, std::string* lengths) {
  std::string program = qvtest::ReadFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
  const std::string standard = "/Encoding StandardEncoding def";
  const size_t at = program.find(standard);
  if (at == std::string::npos) return {};
  // One entry a line, as fonts write them (some readers take only the first of a line).
  std::string lines;
  for (char c : entries) lines += c == ',' ? '\n' : c;
  program.replace(at, standard.size(),
                  "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n" + lines +
                      "\nreadonly def");
  const size_t eexec = program.find("currentfile eexec");
  const size_t trailer = program.find(std::string(64, '0'), eexec);
  if (eexec == std::string::npos || trailer == std::string::npos) return {};
  size_t binary = eexec + 17;
  while (binary < trailer && (program[binary] == '\r' || program[binary] == '\n')) ++binary;
  *lengths = "/Length1 " + std::to_string(binary) + " /Length2 " +
             std::to_string(trailer - binary) + " /Length3 " +
             std::to_string(program.size() - trailer);
  return program;
}

// Lines of text in OpenSymbol and Standard Symbols PS, in the office suite's flat format.
std::string SymbolDocument() {
  return R"X(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="OpenSymbol" svg:font-family="OpenSymbol" style:font-charset="x-symbol"/>
 <style:font-face style:name="Standard Symbols PS" svg:font-family="'Standard Symbols PS'" style:font-charset="x-symbol"/>
</office:font-face-decls>
<office:automatic-styles>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="4in" fo:page-height="1.5in" fo:margin-top="0.2in" fo:margin-bottom="0.2in" fo:margin-left="0.2in" fo:margin-right="0.2in"/></style:page-layout>
 <style:style style:name="P1" style:family="paragraph"><style:text-properties style:font-name="OpenSymbol" fo:font-size="28pt"/></style:style>
 <style:style style:name="P2" style:family="paragraph"><style:text-properties style:font-name="Standard Symbols PS" fo:font-size="28pt"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
<text:p text:style-name="P1">&#xE00A;&#x2022;&#x2192;&#x221E;&#xE08A;</text:p>
<text:p text:style-name="P2">abcdAB&#xF061;&#xF0B7;</text:p>
</office:text></office:body></office:document>
)X";
}

std::vector<EncodingCase> Cases(const std::string& python, const std::string& gs,
                                const qvtest::TempDir& dir) {
  std::vector<EncodingCase> cases;
  auto ttf = [&](const std::string& json) { return MakeProgram(python, json); };
  const std::string tt = "/Subtype /TrueType /BaseFont /Pattern";
  const std::string glyphs = R"("glyphs": ["A", "B", "C", "D", "bullet", "Euro", "fi", "g9"])";
  // Symbolic TrueType (flag 4).
  const std::string symbol30 =
      ttf(R"({"kind": "ttf", )" + glyphs +
          R"(, "cmaps": [[3, 0, {"61505": "C", "61506": "A", "61507": "D", "61508": "B"}]]})");
  cases.push_back({"TrueType symbolic, (3,0) at F000+code, no Encoding",
                   MakePage(tt, symbol30, "FontFile2", "", 4, "41424344")});
  cases.push_back({"TrueType symbolic, (3,0), WinAnsiEncoding",
                   MakePage(tt + " /Encoding /WinAnsiEncoding", symbol30, "FontFile2", "", 4,
                            "41424344")});
  cases.push_back({"TrueType symbolic, (3,0), Differences over the cmap's codes",
                   MakePage(tt + " /Encoding << /Differences [65 /B /A 97 /Euro /fi] >>", symbol30,
                            "FontFile2", "", 4, "4142436162")});
  const std::string symbol30NoNames =
      ttf(R"({"kind": "ttf", "post": 3, )" + glyphs +
          R"(, "cmaps": [[3, 0, {"61505": "C", "61506": "A", "61507": "D"}]]})");
  cases.push_back({"TrueType symbolic, (3,0), no glyph names, Differences",
                   MakePage(tt + " /Encoding << /Differences [65 /B /A] >>", symbol30NoNames,
                            "FontFile2", "", 4, "414243")});
  const std::string symbolPlain = ttf(R"({"kind": "ttf", "post": 3, )" + glyphs +
                                      R"(, "cmaps": [[3, 0, {"65": "C", "66": "A", "67": "D"}]]})");
  cases.push_back({"TrueType symbolic, (3,0) at the codes themselves",
                   MakePage(tt + " /Encoding /WinAnsiEncoding", symbolPlain, "FontFile2", "", 4,
                            "414243")});
  cases.push_back({"TrueType nonsymbolic, (3,0) only, WinAnsiEncoding",
                   MakePage(tt + " /Encoding /WinAnsiEncoding", symbol30NoNames, "FontFile2", "",
                            32, "414243")});
  cases.push_back({"TrueType nonsymbolic, (3,0) only, Differences",
                   MakePage(tt + " /Encoding << /Differences [65 /B /uniF043 /C] >>", symbol30,
                            "FontFile2", "", 32, "41424344")});
  const std::string symbol31 = ttf(R"({"kind": "ttf", )" + glyphs +
                                   R"(, "cmaps": [[3, 1, {"65": "C", "66": "A", "67": "D"}]]})");
  cases.push_back({"TrueType symbolic, (3,1) only, no Encoding",
                   MakePage(tt, symbol31, "FontFile2", "", 4, "414243")});
  const std::string symbol10 = ttf(R"({"kind": "ttf", )" + glyphs +
                                   R"(, "cmaps": [[1, 0, {"65": "C", "66": "A", "67": "D"}]]})");
  cases.push_back({"TrueType symbolic, (1,0) only, no Encoding",
                   MakePage(tt, symbol10, "FontFile2", "", 4, "414243")});
  cases.push_back({"TrueType symbolic, (1,0) only, Differences",
                   MakePage(tt + " /Encoding << /Differences [65 /bullet] >>", symbol10,
                            "FontFile2", "", 4, "414243")});
  const std::string noCmap = ttf(R"({"kind": "ttf", "post": 3, )" + glyphs + R"(, "cmaps": []})");
  cases.push_back({"TrueType symbolic, no cmap: codes are glyph indices",
                   MakePage(tt, noCmap, "FontFile2", "", 4, "01020305")});
  // Nonsymbolic TrueType (flag 32): names through Unicode to (3,1).
  const std::string unicode31 = ttf(
      R"({"kind": "ttf", "post": 3, )" + glyphs +
      R"(, "cmaps": [[3, 1, {"65": "D", "66": "C", "8226": "A", "8364": "B", "64257": "fi", "1046": "Euro"}]]})");
  cases.push_back(
      {"TrueType nonsymbolic, (3,1), Differences by AGL and uniXXXX/uXXXX names",
       MakePage(tt + " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /bullet /Euro "
                     "/fi /uni0416 /u0041] >>",
                unicode31, "FontFile2", "", 32, "0102030405 4142"),
      });
  const std::string greek31 = ttf(
      R"({"kind": "ttf", "post": 3, )" + glyphs +
      R"(, "cmaps": [[3, 1, {"945": "A", "1040": "B", "937": "C", "65": "D", "66": "bullet"}]]})");
  cases.push_back({"TrueType nonsymbolic, (3,1), Differences by glyph-list names",
                   MakePage(tt + " /Encoding << /Differences [65 /alpha /afii10017 /Omega] >>",
                            greek31, "FontFile2", "", 32, "41424344")});
  cases.push_back({"TrueType nonsymbolic, (3,1), no Encoding",
                   MakePage(tt, unicode31, "FontFile2", "", 32, "414295")});
  const std::string named31 = ttf(
      R"({"kind": "ttf", )" + glyphs +
      R"(, "cmaps": [[3, 1, {"65": "D", "66": "C", "67": "B", "68": "A"}]]})");
  cases.push_back({"TrueType nonsymbolic, (3,1), Differences naming post-only glyphs",
                   MakePage(tt + " /Encoding << /Differences [1 /g9 /fi /A] >>", named31,
                            "FontFile2", "", 32, "01020341")});
  const std::string mac10 = ttf(
      R"({"kind": "ttf", "post": 3, )" + glyphs +
      R"(, "cmaps": [[1, 0, {"65": "D", "66": "C", "165": "A", "222": "fi", "219": "Euro"}]]})");
  cases.push_back({"TrueType nonsymbolic, (1,0) only, Differences through Mac Roman codes",
                   MakePage(tt + " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 "
                                 "/bullet /fi /Euro] >>",
                            mac10, "FontFile2", "", 32, "0102034142")});
  cases.push_back({"TrueType nonsymbolic, (1,0) only, MacRomanEncoding",
                   MakePage(tt + " /Encoding /MacRomanEncoding", mac10, "FontFile2", "", 32,
                            "4142A5DE")});
  // Type 1: the program's built-in encoding, alone and under Differences.
  std::string lengths;
  const std::string type1 = ReencodedType1(
      "dup 65 /Z put,dup 66 /ampersand put,dup 67 /Q put,dup 97 /g put,dup 200 /bullet put",
      &lengths);
  if (!type1.empty()) {
    const std::string t1 = "/Subtype /Type1 /BaseFont /NimbusSans-Regular";
    cases.push_back({"Type 1 embedded, built-in encoding, no Encoding",
                     MakePage(t1, type1, "FontFile", lengths, 4, "41424361C8")});
    cases.push_back({"Type 1 embedded, Differences over the built-in encoding",
                     MakePage(t1 + " /Encoding << /Differences [66 /R 98 /W] >>", type1,
                              "FontFile", lengths, 4, "414243C86162")});
  }
  // Bare CFF with a custom encoding of its own, and one named through its charset only.
  const std::string cff = ttf(R"({"kind": "cff", )" + glyphs +
                              R"(, "cmaps": [], "encoding": {"65": "D", "66": "fi", "67": "A", "200": "Euro"}})");
  const std::string type1c = "/Subtype /Type1 /BaseFont /Pattern";
  cases.push_back({"CFF (Type1C), custom built-in encoding, no Encoding",
                   MakePage(type1c, cff, "FontFile3", "/Subtype /Type1C", 4, "414243C8")});
  cases.push_back({"CFF (Type1C), Differences over the built-in encoding",
                   MakePage(type1c + " /Encoding << /Differences [66 /B 201 /g9] >>", cff,
                            "FontFile3", "/Subtype /Type1C", 4, "414243C8C9")});
  const std::string cffCharset = ttf(R"({"kind": "cff", )" + glyphs + R"(, "cmaps": []})");
  cases.push_back({"CFF (Type1C), standard encoding, glyphs named by Differences",
                   MakePage(type1c + " /Encoding << /Differences [1 /g9 /fi /Euro /bullet] >>",
                            cffCharset, "FontFile3", "/Subtype /Type1C", 32, "0102030441")});
  const std::string expert = ttf(
      R"({"kind": "cff", "glyphs": ["Asmall", "zerooldstyle", "dollaroldstyle", "Bsmall", "A"], "cmaps": []})");
  cases.push_back({"CFF (Type1C), MacExpertEncoding under Differences",
                   MakePage(type1c + " /Encoding << /BaseEncoding /MacExpertEncoding /Differences "
                                     "[66 /A] >>",
                            expert, "FontFile3", "/Subtype /Type1C", 32, "6130244262")});
  // A CID font whose OpenType program holds CID-keyed CFF: CIDs name glyphs through the
  // program's charset (glyph 1 is CID 5), not as glyph indices.
  const qvtest::ToolResult cid = qvtest::RunTool({python, "-c", kCidFontMaker, "5,6,7,8,2,3"});
  EXPECT_EQ(cid.exitCode, 0) << cid.errorOutput;
  cases.push_back({"CID-keyed CFF in OpenType, embedded CMap",
                   MakeType0Page("/Subtype /CIDFontType0", "FontFile3", "/Subtype /OpenType",
                                 cid.output, kTestCMap, "004100420043004400610062")});
  // The same with CIDs that are the glyph indices (as subsetters write them, which both peers
  // draw alike), under CMaps of one- and two-byte codes and CMaps built on a base.
  const qvtest::ToolResult identityCid =
      qvtest::RunTool({python, "-c", kCidFontMaker, "1,2,3,4,5,6,7,8,9,10"});
  EXPECT_EQ(identityCid.exitCode, 0) << identityCid.errorOutput;
  const std::string mixedCMap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test-H def\n"
      "2 begincodespacerange <00> <80> <8140> <FFFC> endcodespacerange\n"
      "3 begincidrange <41> <44> 5 <8141> <8142> 2 <8240> <8241> 9 endcidrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  const std::string mixedCodes = "41|8141|42|8142|43|8240|44|8241";
  cases.push_back({"CID-keyed CFF in OpenType, CMap of one- and two-byte codes",
                   MakeType0Page("/Subtype /CIDFontType0", "FontFile3", "/Subtype /OpenType",
                                 identityCid.output, mixedCMap, mixedCodes)});
  cases.push_back(
      {"CID font, CMap stream whose base is another stream",
       MakeType0Page("/Subtype /CIDFontType0", "FontFile3", "/Subtype /OpenType",
                     identityCid.output, "1 begincidrange <0043> <0043> 9 endcidrange\n",
                     "004100420043004400610062", "/UseCMap 11 0 R",
                     {std::string("stream:\n") + kTestCMap})});
  cases.push_back(
      {"CID font, CMap stream on Identity-H",
       MakeType0Page("/Subtype /CIDFontType0", "FontFile3", "/Subtype /OpenType",
                     identityCid.output, "1 begincidrange <0043> <0043> 9 endcidrange\n",
                     "000500060043000700020003", "/UseCMap /Identity-H")});
  const std::string plainOtf =
      ttf(R"({"kind": "cff", "otf": true, )" + glyphs + R"(, "cmaps": []})");
  cases.push_back({"CFF without CIDs in OpenType under a CID font, CMap of mixed codes",
                   MakeType0Page("/Subtype /CIDFontType0", "FontFile3", "/Subtype /OpenType",
                                 plainOtf, mixedCMap, "41|8141|42|8142|43|44")});
  // A CMap that maps every code to CID 0 and then the shown codes to CIDs of their own (single
  // codes, then a range): each code takes its last mapping. The programs number their glyphs
  // apart from their CIDs (scattered CIDs, so charset format 0): a bare CFF maps CIDs itself,
  // an OpenType one through its charset, never its cmap (which maps 0x41 to glyph 1).
  const std::string scattered = "5,9,7,300,2,3";
  const qvtest::ToolResult bareCff = qvtest::RunTool({python, "-c", kCidFontMaker, scattered, "bare"});
  const qvtest::ToolResult openTypeCff = qvtest::RunTool({python, "-c", kCidFontMaker, scattered});
  EXPECT_EQ(bareCff.exitCode, 0) << bareCff.errorOutput;
  EXPECT_EQ(openTypeCff.exitCode, 0) << openTypeCff.errorOutput;
  const std::string overridingCMap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test-H def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 begincidrange <0000> <FFFF> 0 endcidrange\n"
      "4 begincidchar <0041> 5 <0042> 9 <0043> 7 <0044> 300 endcidchar\n"
      "1 begincidrange <0060> <0063> 1 endcidrange 1 begincidrange <0061> <0062> 2 endcidrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  const std::string shownCids = "004100420043004400610062";
  auto overridden = [&](const char* name, const std::string& descendant, const char* subtype,
                        const std::string& program, const std::vector<std::string>& extra) {
    cases.push_back({name, MakeType0Page(descendant, "FontFile3", subtype, program, overridingCMap,
                                         shownCids, "", extra)});
  };
  overridden("Bare CID-keyed CFF (CIDFontType0C), CMap mappings overridden later",
             "/Subtype /CIDFontType0", "/Subtype /CIDFontType0C", bareCff.output, {});
  overridden("CID-keyed CFF in OpenType, CMap mappings overridden later", "/Subtype /CIDFontType0",
             "/Subtype /OpenType", openTypeCff.output, {});
  overridden("CID-keyed CFF in OpenType under CIDFontType2", "/Subtype /CIDFontType2",
             "/Subtype /OpenType", openTypeCff.output, {});
  // A CIDToGIDMap stream over the OpenType program names glyph indices, reversing the order.
  std::string reversing(2 * 301, '\0');
  const int cidsInOrder[] = {5, 9, 7, 300, 2, 3};
  for (int i = 0; i < 6; ++i) reversing[2 * cidsInOrder[i] + 1] = static_cast<char>(6 - i);
  overridden("CID-keyed CFF in OpenType under CIDFontType0 with a CIDToGIDMap stream",
             "/Subtype /CIDFontType0 /CIDToGIDMap 11 0 R", "/Subtype /OpenType", openTypeCff.output,
             {"stream:\n" + reversing});
  // Symbolic TrueType keeps its codes in one map, (3,0) (at the code or 0xF000 + code) else
  // (1,0): a code that map lacks is blank in both peers, whatever another map or the glyph
  // order would give; pdftoppm then tries the glyph's name in the program. Code 0x20 is the
  // one shown with a-umlaut in mind. The last case: a nonsymbolic font without (3,1) looks names up through (1,0) alone, where
  // "A" has no glyph, and does not take (3,0)'s glyph at 0xF041 instead.
  const std::string lacking30 = R"([3, 0, {"61505": "B"}])";
  const struct {
    const char* name;
    std::string cmaps;
    int post;  // 3: no glyph names
    const char* encoding;
    int flags;
    const char* codes;
  } umlautCases[] = {
      {"TrueType symbolic, (3,0) holds 0xF020", R"([3, 0, {"61472": "adieresis", "61505": "B"}])", 3,
       "", 4, "2041"},
      {"TrueType symbolic, (3,0) lacks the code, (1,0) has it",
       lacking30 + R"(, [1, 0, {"32": "adieresis", "65": "C"}])", 3, "", 4, "2041"},
      {"TrueType symbolic, (3,0) lacks the code, (1,0) has it, WinAnsiEncoding",
       lacking30 + R"(, [1, 0, {"32": "adieresis", "65": "C"}])", 3, " /Encoding /WinAnsiEncoding", 4,
       "2041"},
      {"TrueType without Encoding, (3,0) lacks the code, (1,0) has it",
       lacking30 + R"(, [1, 0, {"32": "adieresis", "65": "C"}])", 3, "", 32, "2041"},
      {"TrueType symbolic, (3,0) lacks the code, (3,1) has it",
       lacking30 + R"(, [3, 1, {"32": "adieresis", "65": "C"}])", 3, "", 4, "2041"},
      {"TrueType symbolic, no map has the code, which is a glyph index", lacking30, 3, "", 4, "0541"},
      {"TrueType symbolic, (3,0) lacks the code, Differences name a post glyph", lacking30, 2,
       " /Encoding << /Differences [32 /adieresis] >>", 4, "2041"},
      {"TrueType nonsymbolic, (1,0) and (3,0), WinAnsiEncoding",
       R"([1, 0, {"32": "adieresis"}], )" + lacking30, 3, " /Encoding /WinAnsiEncoding", 32, "2041"},
  };
  for (const auto& c : umlautCases) {
    const std::string program =
        ttf(R"({"kind": "ttf", "post": )" + std::to_string(c.post) +
            R"(, "glyphs": ["A", "B", "C", "D", "adieresis", "space"], "cmaps": [)" + c.cmaps + "]}");
    cases.push_back({c.name, MakePage(tt + c.encoding, program, "FontFile2", "", c.flags, c.codes)});
  }
  // A subset keeps a composite a-umlaut (a base and a diaeresis) as glyph 0, which its (3,0)
  // map names for code 0x20: both peers draw it.
  const std::string zeroComposite =
      ttf(R"({"kind": "ttf", "post": 3, "glyphs": ["A", "B", "C", "D"], "notdef": [["C", 0, 0], )"
          R"(["A", 0, 300]], "cmaps": [[3, 0, {"61472": ".notdef", "61505": "B"}]]})");
  cases.push_back({"TrueType symbolic, (3,0) names glyph 0, a composite",
                   MakePage(tt, zeroComposite, "FontFile2", "", 4, "412041")});
  // A symbolic subset whose only map is (1,0) keeps each code's glyph at the code itself: code
  // E4 (adieresis in WinAnsi) is the a-umlaut of the subset, and Mac OS Roman's code of that
  // name (138) holds another glyph.
  const std::string subset10 = ttf(
      R"({"kind": "ttf", "post": 3, "glyphs": ["A", "adieresis", "Scaron", "odieresis"], )"
      R"("cmaps": [[1, 0, {"65": "A", "228": "adieresis", "138": "Scaron", "246": "odieresis"}]]})");
  cases.push_back(
      {"TrueType symbolic subset, (1,0) only, WinAnsiEncoding",
       MakePage(tt + " /Encoding /WinAnsiEncoding", subset10, "FontFile2", "", 4, "41E48AF6")});
  cases.push_back({"TrueType symbolic subset, (1,0) only, Differences",
                   MakePage(tt + " /Encoding << /Differences [1 /adieresis /Scaron] >>", subset10,
                            "FontFile2", "", 4, "0102E48A")});
  // Type 3 with Differences.
  cases.push_back(
      {"Type 3, Differences",
       MakePage("/Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                "/CharProcs << /square 9 0 R /tri 10 0 R /bar 11 0 R >> /Encoding << /Differences "
                "[65 /tri /square 200 /bar] >> /FirstChar 0 /LastChar 255 /Widths 7 0 R",
                "", "", "", 0, "414243C8",
                {"stream:\n1000 0 0 0 800 800 d1 100 100 600 600 re f",
                 "stream:\n1000 0 0 0 800 800 d1 100 100 m 700 100 l 400 700 l f",
                 "stream:\n1000 0 0 0 800 800 d1 100 300 600 150 re f"})});
  // The standard fonts, not embedded.
  cases.push_back({"Helvetica, Differences outside StandardEncoding",
                   MakePage("/Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 "
                            "/bullet /Euro /fi /dotlessi /Zcaron] >>",
                            "", "", "", 0, "0102030405")});
  cases.push_back({"Helvetica, Differences over its own encoding",
                   MakePage("/Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 "
                            "/bullet] >>",
                            "", "", "", 0, "012760E9F5A4")});
  cases.push_back({"Times-Roman, WinAnsiEncoding under Differences",
                   MakePage("/Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding "
                            "/WinAnsiEncoding /Differences [65 /fi] >>",
                            "", "", "", 0, "41428095")});
  cases.push_back({"Times-Roman, MacRomanEncoding under Differences",
                   MakePage("/Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding "
                            "/MacRomanEncoding /Differences [65 /Euro] >>",
                            "", "", "", 0, "4142A5DEDB")});
  cases.push_back({"Times-Roman, MacExpertEncoding under Differences",
                   MakePage("/Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding "
                            "/MacExpertEncoding /Differences [65 /A] >>",
                            "", "", "", 0, "41562C")});
  cases.push_back({"Symbol, no Encoding",
                   MakePage("/Subtype /Type1 /BaseFont /Symbol", "", "", "", 0, "61624AB7")});
  cases.push_back({"Symbol, Differences",
                   MakePage("/Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences [1 "
                            "/alpha /heart /bullet] >>",
                            "", "", "", 0, "01020361")});
  cases.push_back({"Symbol, WinAnsiEncoding",
                   MakePage("/Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding", "", "",
                            "", 0, "6162")});
  cases.push_back({"ZapfDingbats, no Encoding",
                   MakePage("/Subtype /Type1 /BaseFont /ZapfDingbats", "", "", "", 0, "21344EA8")});
  cases.push_back({"ZapfDingbats, Differences",
                   MakePage("/Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /Differences [1 "
                            "/a20 /a100 /a9] >>",
                            "", "", "", 0, "01020321")});
  // Ghostscript re-encodes an installed font and embeds it as it chooses.
  if (!gs.empty()) {
    const std::string ps = dir.file("reencode.ps");
    qvtest::WriteFile(
        ps,
        "%!PS\n<< /PageSize [300 90] >> setpagedevice\n"
        "/NimbusSans-Regular findfont dup length dict begin {1 index /FID ne {def} {pop pop} "
        "ifelse} forall /Encoding 256 array 0 1 255 {1 index exch /.notdef put} for "
        "dup 1 /bullet put dup 2 /fi put dup 3 /Euro put dup 65 /Z put dup 66 /dotlessi put "
        "def currentdict end /Reencoded exch definefont pop\n"
        "/Reencoded 60 selectfont 10 20 moveto <0102034142> show showpage\n");
    const std::string out = dir.file("reencode.pdf");
    const qvtest::ToolResult r = qvtest::RunTool(
        {gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + out, ps});
    cases.push_back({"Ghostscript re-encoded font", r.exitCode == 0 ? qvtest::ReadFile(out) : ""});
  }
  // The office suite embeds symbol fonts as subsets with codes of their own: a symbolic
  // TrueType program with a (1,0) subtable and no Encoding, and a Type 1 program with its own.
  const std::string soffice = qvtest::FindTool("soffice");
  if (!soffice.empty()) {
    const std::string fodt = dir.file("symbols.fodt");
    qvtest::WriteFile(fodt, SymbolDocument());
    const qvtest::ToolResult r = qvtest::OfficePdfOnce(fodt);
    const std::string pdf = qvtest::ReadFile(dir.file("symbols.pdf"));
    cases.push_back({"office export, symbol fonts", r.exitCode == 0 ? pdf : ""});
  }
  return cases;
}

}  // namespace

// Every case must match a peer: both peers where they agree with each other, else the closer.
TEST(PDFFontEncodings, SimpleFontGlyphsMatchPeers) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(mutool, "mutool");
  QV_REQUIRE_TOOL(python, "python3");
  if (qvtest::RunTool({python, "-c", "import fontTools"}).exitCode != 0)
    GTEST_SKIP() << "fontTools is not installed";
  qvtest::TempDir dir;
  const std::vector<EncodingCase> cases = Cases(python, qvtest::FindTool("gs"), dir);
  constexpr double kSame = 30;
  int index = 0;
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++index;
    ASSERT_FALSE(c.pdf.empty());
    const std::string path = dir.file("case.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, c.pdf));
    qvtest::SaveFuzzSeed("pdf_content", "encoding_" + std::to_string(index), c.pdf);
    const pdfrender::Rgb ours = pdfrender::RenderFirstPage(path);
    const pdfrender::Rgb poppler = pdfrender::RenderWithPdftoppm(pdftoppm, path, 1, 72, dir.file("p"));
    const pdfrender::Rgb mupdf = pdfrender::RenderWithMutool(mutool, path, dir.file("m.pnm"));
    const double vsPoppler = pdfrender::Psnr(ours, poppler);
    const double vsMupdf = pdfrender::Psnr(ours, mupdf);
    const double peers = pdfrender::Psnr(poppler, mupdf);
    printf("[ glyphs ] %-72s ours/pdftoppm %5.1f  ours/mutool %5.1f  peers %5.1f dB\n",
           c.name.c_str(), vsPoppler, vsMupdf, peers);
    if (const char* dump = getenv("QV_PDF_RENDER_DUMP")) {
      const std::string base = std::string(dump) + "/enc" + std::to_string(index);
      pdfrender::WritePpm(base + "_ours.ppm", ours);
      pdfrender::WritePpm(base + "_poppler.ppm", poppler);
      pdfrender::WritePpm(base + "_mupdf.ppm", mupdf);
      qvtest::WriteFile(base + ".pdf", c.pdf);
    }
    if (peers >= kSame) {
      EXPECT_GE(std::min(vsPoppler, vsMupdf), kSame);
    } else {
      EXPECT_GE(std::max(vsPoppler, vsMupdf), kSame);
    }
  }
}

namespace {

// A 300 x 400 page showing content with F1 = a Type 0 font (object 4) over a TrueType program of
// pattern glyphs (CIDs are glyph indices), its Encoding and descendant entries as given.
std::string VerticalPage(const std::string& program, const std::string& encoding,
                         const std::string& descendantEntries, const std::string& content,
                         const std::vector<std::string>& extra = {}) {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Resources << /Font << /F1 4 0 R >> >> "
              "/Contents 8 0 R >>");
  b.Object(4, "<< /Type /Font /Subtype /Type0 /BaseFont /Pattern /Encoding " + encoding +
                  " /DescendantFonts [5 0 R] >>");
  b.Object(5, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Pattern /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R /DW 1000 /CIDToGIDMap /Identity " +
                  descendantEntries + " >>");
  b.Object(6, "<< /Type /FontDescriptor /FontName /Pattern /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
              "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>");
  b.Stream(7, "/Filter /FlateDecode", pdftest::Deflate(program));
  b.Stream(8, "", content);
  pdftest::AddObjects(b, 9, extra);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

}  // namespace

// Composite fonts of writing mode 1 (Identity-V, a CMap stream saying WMode 1) set their glyphs
// down a column: each hangs from the pen by its position vector (DW2, W2) and the pen moves by
// the vertical advance, character spacing and TJ numbers moving it down too.
TEST(PDFFontEncodings, VerticalWritingMatchesPeers) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(mutool, "mutool");
  QV_REQUIRE_TOOL(python, "python3");
  if (qvtest::RunTool({python, "-c", "import fontTools"}).exitCode != 0)
    GTEST_SKIP() << "fontTools is not installed";
  const std::string program = MakeProgram(
      python, R"({"kind": "ttf", "glyphs": ["A", "B", "C", "D", "E", "F", "G", "H"], "cmaps": []})");
  const std::string column = "<0001000200030004000500060007>";
  const std::string verticalCMap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /V def /WMode 1 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 begincidrange <0041> <0048> 1 endcidrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  const struct {
    const char* name;
    std::string pdf;
  } cases[] = {
      {"Identity-V", VerticalPage(program, "/Identity-V", "", "BT /F1 40 Tf 30 380 Td " + column + " Tj ET")},
      {"Identity-V with DW2 and W2",
       VerticalPage(program, "/Identity-V", "/DW2 [800 -900] /W2 [2 [-1200 300 900] 4 5 -700 500 880]",
                    "BT /F1 40 Tf 30 380 Td " + column + " Tj ET")},
      {"Identity-V, TJ numbers, Tc and Tz",
       VerticalPage(program, "/Identity-V", "",
                    "BT /F1 30 Tf 5 Tc 30 380 Td [<0001> 500 <0002> -200 <0003>] TJ 120 0 Td 200 Tz "
                    "<00010002> Tj ET")},
      {"a CMap stream of writing mode 1",
       VerticalPage(program, "9 0 R", "", "BT /F1 40 Tf 30 380 Td <004100420043> Tj ET",
                    {"stream:/Type /CMap /WMode 1\n" + verticalCMap})},
  };
  qvtest::TempDir dir;
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("vertical.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, c.pdf));
    qvtest::SaveFuzzSeed("pdf_content", "vertical_" + std::to_string(++index), c.pdf);
    const pdfrender::Rgb ours = pdfrender::RenderFirstPage(path);
    const double vsPoppler = pdfrender::Psnr(ours, pdfrender::RenderWithPdftoppm(pdftoppm, path, 1, 72, dir.file("p")));
    const double vsMupdf = pdfrender::Psnr(ours, pdfrender::RenderWithMutool(mutool, path, dir.file("m.pnm")));
    printf("[ vertical ] %-40s ours/pdftoppm %5.1f  ours/mutool %5.1f dB\n", c.name, vsPoppler, vsMupdf);
    EXPECT_GE(std::max(vsPoppler, vsMupdf), 30);
  }
}
