// The image filters: CCITT Group 3 and 4 data made by libtiff's encoder, JBIG2 checked against
// jbig2dec (both also as image XObjects against pdfimages), JPEG against djpeg and JPEG 2000 against opj_decompress, and their failures on
// damaged data.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/colour/LPDFImage.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/filters/LPDFImageFilters.h"
#include "pdf/filters/LPDFStreamDecoder.h"
#include "tests/pdf/Jbig2Fixtures.h"
#include "tests/pdf/PdfObjectFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using pdftest::ObjectFile;

// A bi-level test picture: 1 = black.
std::vector<uint8_t> Pattern(int w, int h) {
  std::vector<uint8_t> bits(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bits[y * w + x] = ((x * x + y * 3) % 7 < 3 || (x > 10 && x < 20 && y > 5) ||
                         (y == h / 2) || (x + y) % 31 == 0)
                            ? 1
                            : 0;
  return bits;
}

std::string Pbm(const std::vector<uint8_t>& bits, int w, int h) {
  std::string out = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  const int rowBytes = (w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    std::string row(rowBytes, '\0');
    for (int x = 0; x < w; ++x)
      if (bits[y * w + x]) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    out += row;
  }
  return out;
}

// The first strip of a little-endian single-strip TIFF.
std::string TiffStrip(const std::string& tiff) {
  auto u16 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(tiff[at]) |
                                 static_cast<uint8_t>(tiff[at + 1]) << 8);
  };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (tiff.size() < 8 || tiff.compare(0, 2, "II") != 0) return "";
  const uint32_t ifd = u32(4);
  const uint32_t count = u16(ifd);
  uint32_t offset = 0, length = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t tag = u16(e), type = u16(e + 2);
    const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 273) offset = value;
    if (tag == 279) length = value;
  }
  return offset + length <= tiff.size() ? tiff.substr(offset, length) : "";
}

// libtiff's fax encoding of the pattern ("g4", "g3:1d", "g3:2d"), or "" without the tools.
std::string FaxData(const std::vector<uint8_t>& bits, int w, int h, const std::string& scheme) {
  const std::string convert = qvtest::FindTool("convert"), tiffcp = qvtest::FindTool("tiffcp");
  if (convert.empty() || tiffcp.empty()) return "";
  qvtest::TempDir dir;
  qvtest::WriteFile(dir.file("a.pbm"), Pbm(bits, w, h));
  if (qvtest::RunTool({convert, dir.file("a.pbm"), "-compress", "Group4", dir.file("a.tif")})
          .exitCode != 0)
    return "";
  if (qvtest::RunTool({tiffcp, "-c", scheme, "-r", "100000", dir.file("a.tif"), dir.file("b.tif")})
          .exitCode != 0)
    return "";
  return TiffStrip(qvtest::ReadFile(dir.file("b.tif")));
}

// Output bits of a decode (1 = white, as PDF gives them without BlackIs1) against the pattern.
int Mismatches(const LMemoryBlock& out, const std::vector<uint8_t>& bits, int w, int h) {
  const int rowBytes = (w + 7) / 8;
  if (out.GetSize() != static_cast<uint64_t>(rowBytes) * h) return -1;
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int white = out.GetData()[y * rowBytes + x / 8] >> (7 - x % 8) & 1;
      if (white == bits[y * w + x]) ++wrong;
    }
  return wrong;
}

// JBIG2 segments of an embedded stream (no file header).
std::string Be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Jbig2Segment(uint32_t number, uint8_t type, const std::string& data) {
  return Be32(number) + std::string{static_cast<char>(type), 0, 1} + Be32(data.size()) + data;
}

// An immediate lossless generic region coded with MMR (the Group 4 code).
std::string MmrRegion(const std::string& mmr, int w, int h) {
  return Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(1, '\0') + std::string(1, '\1') + mmr;
}

// Page information, the region, end of page.
std::string EmbeddedJbig2(const std::string& region, int w, int h) {
  const std::string pageInfo = Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(3, '\0');
  return Jbig2Segment(0, 48, pageInfo) + Jbig2Segment(1, 38, region) + Jbig2Segment(2, 49, "");
}

// Pixels where a P4 PBM differs from a w x h picture, black(x, y) telling its black pixels; -1
// when the PBM has another size.
template <class Black>
int PbmMismatches(const std::string& pbm, int w, int h, Black black) {
  const std::string header = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  const int rowBytes = (w + 7) / 8;
  if (pbm.compare(0, header.size(), header) != 0 || pbm.size() < header.size() + static_cast<size_t>(rowBytes) * h)
    return -1;
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (static_cast<bool>(pbm[header.size() + y * rowBytes + x / 8] >> (7 - x % 8) & 1) !=
          black(x, y))
        ++wrong;
  return wrong;
}

// A page showing a 1-bit image XObject (object 1) of the filter entries and data.
ObjectFile BitsFile(const std::string& filter, const std::string& data, int w, int h) {
  const std::string dims = "/Width " + std::to_string(w) + " /Height " + std::to_string(h);
  return ObjectFile(
      {"stream:/Type /XObject /Subtype /Image " + dims +
           " /ColorSpace /DeviceGray /BitsPerComponent 1 " + filter + "\n" + data,
       "<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
           std::to_string(h) + "] /Resources << /XObject << /Im 1 0 R >> >> /Contents 5 0 R >>",
       "stream:\nq " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im Do Q"},
      "/Root 2 0 R");
}

// The bitmap pdfimages writes for the file's image; "" when it fails.
std::string PdfimagesPbm(const std::string& pdfimages, const ObjectFile& f) {
  qvtest::TempDir dir;
  if (!qvtest::WriteFile(dir.file("bits.pdf"), f.Bytes())) return "";
  if (qvtest::RunTool({pdfimages, dir.file("bits.pdf"), dir.file("im")}).exitCode != 0) return "";
  return qvtest::ReadFile(dir.file("im-000.pbm"));
}

// Pixels where our decoding of a 1-bit image XObject (its filter entries and data) differs
// from the bitmap pdfimages writes for it; -1 when either side fails.
int PdfimagesMismatches(const std::string& pdfimages, const std::string& filter,
                        const std::string& data, int w, int h) {
  ObjectFile f = BitsFile(filter, data, w, h);
  LPDFHolder<LPDFStream> stream = f.Stream(1);
  LPDFImage image(&f.file);
  LImageBuffer out;
  if (!image.LoadFromStream(stream.Get()) || image.Decode(nullptr, out) != 0) return -1;
  if (out.GetWidth() != w || out.GetHeight() != h) return -1;
  return PbmMismatches(PdfimagesPbm(pdfimages, f), w, h, [&](int x, int y) {
    return out.GetPixels()[y * out.GetStride() + 3 * x] == 0;
  });
}

// Pixels where pdfimages draws a JBIG2 stream other than the page it codes; -1 when it fails.
int PopplerJbig2Mismatches(const std::string& pdfimages, const jbig2test::Case& c) {
  return PbmMismatches(
      PdfimagesPbm(pdfimages, BitsFile("/Filter /JBIG2Decode", c.stream, c.page.w, c.page.h)),
      c.page.w, c.page.h, [&](int x, int y) { return c.page.At(x, y) != 0; });
}

}  // namespace

TEST(PDFCCITTFax, LibtiffEncodingsDecode) {
  const int w = 77, h = 41;
  const std::vector<uint8_t> bits = Pattern(w, h);
  struct Case {
    const char* scheme;
    int k;
  } cases[] = {{"g4", -1}, {"g3:1d", 0}, {"g3:2d", 1}};
  for (const Case& c : cases) {
    const std::string data = FaxData(bits, w, h, c.scheme);
    if (data.empty()) GTEST_SKIP() << "ImageMagick or libtiff's tools are not installed";
    LPDFCCITTParms parms;
    parms.k = c.k;
    parms.columns = w;
    parms.rows = h;
    LMemoryBlock out;
    uint64_t consumed = 0;
    LDefaultProgressHandler progress;
    ASSERT_EQ(DecodeCCITTFax(&progress, reinterpret_cast<const uint8_t*>(data.data()),
                             data.size(), parms, &out, 1 << 20, &consumed),
              0)
        << c.scheme;
    EXPECT_EQ(Mismatches(out, bits, w, h), 0) << c.scheme;
    // Without Rows the data's own end (or end-of-block) ends the image.
    parms.rows = 0;
    LMemoryBlock open;
    ASSERT_EQ(DecodeCCITTFax(&progress, reinterpret_cast<const uint8_t*>(data.data()),
                             data.size(), parms, &open, 1 << 20, &consumed),
              0);
    EXPECT_EQ(Mismatches(open, bits, w, h), 0) << c.scheme << " without Rows";
    // BlackIs1 turns every bit round.
    parms.blackIs1 = true;
    LMemoryBlock inverted;
    ASSERT_EQ(DecodeCCITTFax(&progress, reinterpret_cast<const uint8_t*>(data.data()),
                             data.size(), parms, &inverted, 1 << 20, &consumed),
              0);
    ASSERT_EQ(inverted.GetSize(), out.GetSize());
    EXPECT_EQ(inverted.GetData()[0], static_cast<uint8_t>(~out.GetData()[0]));
  }
}

TEST(PDFCCITTFax, ImageMatchesPdfimages) {
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  const int w = 77, h = 41;
  const std::vector<uint8_t> bits = Pattern(w, h);
  const std::string data = FaxData(bits, w, h, "g4");
  if (data.empty()) GTEST_SKIP() << "ImageMagick or libtiff's tools are not installed";
  EXPECT_EQ(PdfimagesMismatches(pdfimages,
                                "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 77 /Rows 41 >>",
                                data, w, h),
            0);
}

TEST(PDFCCITTFax, DamagedDataStopsCleanly) {
  LPDFCCITTParms parms;
  parms.k = -1;
  parms.columns = 64;
  const uint8_t garbage[] = {0x00, 0x00, 0x00, 0x3F, 0xFF, 0x12};
  LMemoryBlock out;
  uint64_t consumed = 0;
  LDefaultProgressHandler progress;
  // An all-white row is one V0 code per row: a few bytes of ones make many rows.
  const uint8_t ones[] = {0xFF, 0xFF};
  EXPECT_EQ(DecodeCCITTFax(&progress, ones, sizeof ones, parms, &out, 1 << 20, &consumed), 0);
  EXPECT_EQ(out.GetSize(), 16u * 8);
  EXPECT_NE(DecodeCCITTFax(&progress, garbage, 3, parms, &out, 1 << 20, &consumed), 1);
  parms.columns = 0;
  EXPECT_EQ(DecodeCCITTFax(&progress, ones, sizeof ones, parms, &out, 1 << 20, &consumed), 2);
  // The output limit holds against a stream that would make endless rows.
  parms.columns = 1 << 20;
  std::vector<uint8_t> many(4096, 0xFF);
  EXPECT_EQ(DecodeCCITTFax(&progress, many.data(), many.size(), parms, &out, 1 << 16, &consumed),
            2);
}

TEST(PDFJBIG2, GenericRegionMatchesJbig2dec) {
  QV_REQUIRE_TOOL(jbig2dec, "jbig2dec");
  const int w = 77, h = 41;
  const std::vector<uint8_t> bits = Pattern(w, h);
  const std::string mmr = FaxData(bits, w, h, "g4");
  if (mmr.empty()) GTEST_SKIP() << "ImageMagick or libtiff's tools are not installed";
  const std::string region = MmrRegion(mmr, w, h);
  const std::string stream = EmbeddedJbig2(region, w, h);
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("s.jb2"), stream));
  ASSERT_EQ(qvtest::RunTool({jbig2dec, "-e", "-o", dir.file("s.pbm"), dir.file("s.jb2")}).exitCode,
            0);
  const std::string pbm = qvtest::ReadFile(dir.file("s.pbm"));
  const std::string header = "P4\n77 41\n";
  ASSERT_EQ(pbm.compare(0, header.size(), header), 0);

  LPDFJBIG2Decoder decoder;
  LMemoryBlock out;
  LDefaultProgressHandler progress;
  ASSERT_EQ(decoder.Decode(&progress, reinterpret_cast<const uint8_t*>(stream.data()),
                           stream.size(), &out, nullptr),
            0);
  ASSERT_EQ(out.GetSize(), pbm.size() - header.size());
  for (size_t i = 0; i < out.GetSize(); ++i)
    ASSERT_EQ(out.GetData()[i], static_cast<uint8_t>(~pbm[header.size() + i])) << i;
  EXPECT_EQ(Mismatches(out, bits, w, h), 0);

  // A page that claims 2^31 x 2^31 pixels is refused within the budget.
  const std::string huge = Jbig2Segment(0, 48, Be32(1u << 31) + Be32(1u << 31) + Be32(0) +
                                                   Be32(0) + std::string(3, '\0')) +
                           Jbig2Segment(1, 38, region);
  LMemoryBlock none;
  EXPECT_EQ(decoder.Decode(&progress, reinterpret_cast<const uint8_t*>(huge.data()), huge.size(),
                           &none, nullptr),
            2);

  // The same stream as an image XObject decodes to what pdfimages gives.
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  EXPECT_EQ(PdfimagesMismatches(pdfimages, "/Filter /JBIG2Decode", stream, w, h), 0);
}

namespace {

// A side x side page whose generic region (template 0, arithmetic, its four adaptive pixels)
// is coded from two bytes: the library decodes on far past the end of the data.
std::string SlowRegionStream(int side) {
  const std::string region = Be32(side) + Be32(side) + Be32(0) + Be32(0) + std::string(1, '\0') +
                             std::string(1, '\0') + "\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE" +
                             std::string(2, '\0');
  return EmbeddedJbig2(region, side, side);
}

}  // namespace

// A stream that keeps the library busy (an arithmetic-coded region of 16000 x 16000 pixels from
// two bytes of data) is stopped at the decoder's time limit and fails with a message of its own;
// a small stream decodes as ever through the same road.
TEST(PDFJBIG2, ADecodeBeyondTheTimeLimitIsStopped) {
  const std::string stream = SlowRegionStream(16000);
  qvtest::SaveFuzzSeed("pdf_filters", "jbig2-slow-region", "\x15" + stream.substr(0, 200));
  LPDFJBIG2Decoder decoder;
  decoder.timeLimit = 50;
  LMemoryBlock out;
  LDefaultProgressHandler progress;
  EXPECT_EQ(decoder.Decode(&progress, reinterpret_cast<const uint8_t*>(stream.data()), stream.size(),
                           &out, nullptr),
            2);
  EXPECT_STREQ(decoder.GetErrorText(), "The JBIG2 image takes too long to decode");
  EXPECT_EQ(out.GetSize(), 0u);

  decoder.timeLimit = LPDFJBIG2Decoder::kDefaultTimeLimit;
  // Its coded data ends in the terminating marker; without it, the decoder runs past the data
  // and makes up the rest of the region, which is refused as other readers refuse it.
  const auto smallRegion = [](const std::string& coded) {
    return EmbeddedJbig2(Be32(9) + Be32(3) + Be32(0) + Be32(0) + std::string(1, '\0') +
                             std::string(1, '\0') + "\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE" + coded,
                         9, 3);
  };
  const std::string small = smallRegion(std::string(2, '\0') + "\xFF\xAC");
  EXPECT_EQ(decoder.Decode(&progress, reinterpret_cast<const uint8_t*>(small.data()), small.size(),
                           &out, nullptr),
            0)
      << decoder.GetErrorText();
  EXPECT_EQ(out.GetSize(), 2u * 3);
  const std::string cut = smallRegion(std::string(2, '\0'));
  qvtest::SaveFuzzSeed("pdf_filters", "jbig2-region-past-its-data", "\x15" + cut);
  LMemoryBlock none;
  EXPECT_EQ(decoder.Decode(&progress, reinterpret_cast<const uint8_t*>(cut.data()), cut.size(),
                           &none, nullptr),
            2);
  EXPECT_STREQ(decoder.GetErrorText(), "The JBIG2 image's data ends before its region");
  EXPECT_EQ(none.GetSize(), 0u);
}

namespace {

// Decodes a region that keeps the library busy for far longer than the test, with a limit far
// beyond it.
void DecodeForLong() {
  const std::string stream = SlowRegionStream(40000);
  LPDFJBIG2Decoder decoder;
  decoder.timeLimit = 600000;
  LMemoryBlock out;
  LDefaultProgressHandler progress;
  decoder.Decode(&progress, reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), &out,
                 nullptr);
}

}  // namespace

// The decoding process ends with the process that started it rather than spinning on alone.
TEST(PDFJBIG2, TheDecodingProcessEndsWithItsParent) {
  EXPECT_TRUE(qvtest::ChildEndsWithItsParent(DecodeForLong));
}

// The file's time limit reaches the decoder through the filter chain: a caller that cannot wait
// for the default sets its own.
TEST(PDFJBIG2, TheFilesTimeLimitReachesTheDecoder) {
  const std::string stream = SlowRegionStream(16000);
  LPDFFile file;
  ASSERT_TRUE(file.OpenMemory(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
  file.decodeTimeLimit = 50;
  LPDFHolder<LPDFObject> filter(
      ParsePDFObject(reinterpret_cast<const uint8_t*>("/JBIG2Decode"), 12, false, &file));
  LMemoryBlock output;
  LPDFDecodeRequest request(&output, file.GetData(), stream.size(), filter.Get(), nullptr, &file);
  LDefaultProgressHandler progress;
  EXPECT_EQ(DecompressStreamData(&progress, &request), 2);
  EXPECT_NE(std::string(request.detail).find("takes too long"), std::string::npos) << request.detail;
}

// A text region of refined symbol instances, Huffman coded with refinement template 0: poppler
// (pdfimages) gives the very pixels that were coded.
TEST(PDFJBIG2, RefinedTextFixtureMatchesPoppler) {
  const jbig2test::Case c = jbig2test::RefinedTextCase();
  // The filter target reads its first byte as the chain: 0x15 is JBIG2Decode.
  qvtest::SaveFuzzSeed("pdf_filters", "jbig2-refined-text", "\x15" + c.stream);
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  EXPECT_EQ(PdfimagesMismatches(pdfimages, "/Filter /JBIG2Decode", c.stream, c.page.w, c.page.h), 0);
}

// Disabled: libjbig2dec 0.19 reads a text region's refinement adaptive pixels only under arithmetic
// coding, so under Huffman coding it misreads the instance count and the page stays blank.
TEST(PDFJBIG2, DISABLED_RefinedTextDecodesToTheCodedPixels) {
  const jbig2test::Case c = jbig2test::RefinedTextCase();
  LPDFJBIG2Decoder decoder;
  LMemoryBlock out;
  LDefaultProgressHandler progress;
  ASSERT_EQ(decoder.Decode(&progress, reinterpret_cast<const uint8_t*>(c.stream.data()), c.stream.size(), &out,
                           nullptr),
            0);
  ASSERT_EQ(out.GetSize(), c.page.Samples().size());
  EXPECT_EQ(Mismatches(out, c.page.px, c.page.w, c.page.h), 0);
}

namespace {

// Pixels where jbig2dec's own program, given the embedded segments, draws other than the page
// they code; -1 when it fails.
int Jbig2decMismatches(const std::string& jbig2dec, const jbig2test::Case& c) {
  qvtest::TempDir dir;
  if (!qvtest::WriteFile(dir.file("s.jb2"), c.stream)) return -1;
  if (qvtest::RunTool({jbig2dec, "-e", "-o", dir.file("s.pbm"), dir.file("s.jb2")}).exitCode != 0)
    return -1;
  return PbmMismatches(qvtest::ReadFile(dir.file("s.pbm")), c.page.w, c.page.h,
                       [&](int x, int y) { return c.page.At(x, y) != 0; });
}

// Pixels where our JBIG2Decode filter draws other than c.page; -1 when it fails.
int OurJbig2Mismatches(const jbig2test::Case& c) {
  LPDFJBIG2Decoder decoder;
  LMemoryBlock out;
  LDefaultProgressHandler progress;
  if (decoder.Decode(&progress, reinterpret_cast<const uint8_t*>(c.stream.data()), c.stream.size(),
                     &out, nullptr) != 0)
    return -1;
  return Mismatches(out, c.page.px, c.page.w, c.page.h);
}

}  // namespace

// Generic refinement regions of both templates, with and without typical prediction, refining
// the page or an intermediate region, each decoded to the very pixels that were coded: by poppler
// (pdfimages) without typical prediction, which it reads as a flag before every pixel instead of
// every row; by jbig2dec's program and our filter on the page, except where the test below says.
TEST(PDFJBIG2, GenericRefinementRegionsMatchPopplerAndJbig2dec) {
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QV_REQUIRE_TOOL(jbig2dec, "jbig2dec");
  for (const bool intermediate : {false, true})
    for (const int tmpl : {0, 1})
      for (const bool typical : {false, true}) {
        const jbig2test::Case c = jbig2test::GenericRefinementCase(tmpl, typical, intermediate);
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.stream.empty());
        if (tmpl == 1 && typical)
          qvtest::SaveFuzzSeed(
              "pdf_filters",
              std::string("jbig2-refinement-1-tp") + (intermediate ? "-intermediate" : ""),
              "\x15" + c.stream);
        if (!typical) {
          EXPECT_EQ(PopplerJbig2Mismatches(pdfimages, c), 0);
        }
        if (intermediate || (tmpl == 1 && typical)) continue;
        EXPECT_EQ(Jbig2decMismatches(jbig2dec, c), 0);
        EXPECT_EQ(OurJbig2Mismatches(c), 0);
      }
}

// Disabled: libjbig2dec 0.19 (jbig2_refinement.c) decodes a template-1 row's typical-prediction
// flag in its context 0x40, the reference pixel right of the coded one, where the recommendation
// (and poppler and pdfium for their part) take the reference pixel under it, 0x80 in that
// numbering; coded in 0x40 the same rows decode exactly. And it stops at an intermediate generic
// region ("unhandled segment type 'intermediate generic region' (NYI)"), so a refinement of one
// leaves the page blank.
TEST(PDFJBIG2, DISABLED_GenericRefinementRegionsDecodeWhereJbig2decFails) {
  QV_REQUIRE_TOOL(jbig2dec, "jbig2dec");
  for (const auto& [tmpl, typical, intermediate] : {std::tuple{1, true, false},
                                                    {0, false, true},
                                                    {1, false, true},
                                                    {0, true, true},
                                                    {1, true, true}}) {
    const jbig2test::Case c = jbig2test::GenericRefinementCase(tmpl, typical, intermediate);
    SCOPED_TRACE(c.label);
    EXPECT_EQ(OurJbig2Mismatches(c), 0);
    EXPECT_EQ(Jbig2decMismatches(jbig2dec, c), 0);
  }
}

TEST(PDFDCTAndJPX, MatchIndependentDecoders) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(djpeg, "djpeg");
  qvtest::TempDir dir;
  // A gradient picture, as JPEG (RGB and CMYK) and as JPEG 2000.
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "64x48", "gradient:red-blue", "-depth", "8", dir.file("g.ppm")})
                .exitCode,
            0);
  ASSERT_EQ(qvtest::RunTool({convert, dir.file("g.ppm"), "-quality", "90", dir.file("g.jpg")})
                .exitCode,
            0);
  ASSERT_EQ(qvtest::RunTool({convert, dir.file("g.ppm"), "-colorspace", "CMYK", dir.file("c.jpg")})
                .exitCode,
            0);
  const std::string jpeg = qvtest::ReadFile(dir.file("g.jpg"));
  const qvtest::ToolResult reference = qvtest::RunTool({djpeg, "-ppm", dir.file("g.jpg")});
  ASSERT_EQ(reference.exitCode, 0);
  const std::string ppmHeader = "P6\n64 48\n255\n";
  ASSERT_EQ(reference.output.compare(0, ppmHeader.size(), ppmHeader), 0);

  LPDFDCTDecoder dct;
  LMemoryBlock out;
  LDefaultProgressHandler progress;
  ASSERT_EQ(dct.Decode(&progress, reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &out,
                       nullptr),
            0);
  ASSERT_EQ(out.GetSize(), 64u * 48 * 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()),
            reference.output.substr(ppmHeader.size()));
  // Trailing bytes are not consumed.
  const std::string padded = jpeg + std::string(100, 'x');
  ASSERT_EQ(dct.Decode(&progress, reinterpret_cast<const uint8_t*>(padded.data()), padded.size(),
                       &out, nullptr),
            0);
  EXPECT_LE(dct.consumed, jpeg.size());

  const std::string cmyk = qvtest::ReadFile(dir.file("c.jpg"));
  ASSERT_EQ(dct.Decode(&progress, reinterpret_cast<const uint8_t*>(cmyk.data()), cmyk.size(), &out,
                       nullptr),
            0);
  EXPECT_EQ(out.GetSize(), 64u * 48 * 4);

  const std::string damaged = jpeg.substr(0, 200);
  LPDFDCTDecoder broken;
  const int result = broken.Decode(&progress, reinterpret_cast<const uint8_t*>(damaged.data()),
                                   damaged.size(), &out, nullptr);
  EXPECT_NE(result, 1);
  const std::string notJpeg = "this is no JPEG at all";
  EXPECT_EQ(broken.Decode(&progress, reinterpret_cast<const uint8_t*>(notJpeg.data()),
                          notJpeg.size(), &out, nullptr),
            2);
  EXPECT_STRNE(broken.GetErrorText(), "");

  const std::string opj = qvtest::FindTool("opj_decompress");
  const std::string opjCompress = qvtest::FindTool("opj_compress");
  if (opj.empty() || opjCompress.empty()) GTEST_SKIP() << "OpenJPEG's tools are not installed";
  for (const char* name : {"g.jp2", "g.j2k"}) {
    ASSERT_EQ(qvtest::RunTool({opjCompress, "-i", dir.file("g.ppm"), "-o", dir.file(name), "-n", "3"})
                  .exitCode,
              0);
    const std::string back = dir.file(std::string(name) + ".ppm");
    ASSERT_EQ(qvtest::RunTool({opj, "-i", dir.file(name), "-o", back}).exitCode, 0);
    const std::string theirs = qvtest::ReadFile(back);
    const std::string data = qvtest::ReadFile(dir.file(name));
    LPDFJPXDecoder jpx;
    LMemoryBlock pixels;
    ASSERT_EQ(jpx.Decode(&progress, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                         &pixels, nullptr),
              0)
        << name;
    ASSERT_EQ(pixels.GetSize(), 64u * 48 * 3);
    ASSERT_GE(theirs.size(), pixels.GetSize());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pixels.GetData()), pixels.GetSize()),
              theirs.substr(theirs.size() - pixels.GetSize()))
        << name;
    // As an image without ColorSpace: the codestream's own three channels are RGB.
    ObjectFile f({"stream:/Type /XObject /Subtype /Image /Width 64 /Height 48 /Filter "
                  "/JPXDecode\n" +
                  data});
    LPDFHolder<LPDFStream> stream = f.Stream(1);
    LPDFImage image(&f.file);
    ASSERT_TRUE(image.LoadFromStream(stream.Get()));
    LImageBuffer out;
    ASSERT_EQ(image.Decode(nullptr, out), 0) << name;
    const std::string rgb = theirs.substr(theirs.size() - pixels.GetSize());
    const uint8_t* p = out.GetPixels() + 5 * out.GetStride() + 3 * 7;
    EXPECT_EQ(p[2], static_cast<uint8_t>(rgb[3 * (5 * 64 + 7)]));
    EXPECT_EQ(p[0], static_cast<uint8_t>(rgb[3 * (5 * 64 + 7) + 2]));
  }
  LPDFJPXDecoder jpx;
  LMemoryBlock pixels;
  const std::string junk(64, '\x42');
  EXPECT_EQ(jpx.Decode(&progress, reinterpret_cast<const uint8_t*>(junk.data()), junk.size(),
                       &pixels, nullptr),
            2);
}
