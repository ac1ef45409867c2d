// The filter chain with its registry, Flate and LZW with PNG and TIFF predictors, the Flate
// encoder, and what damaged or hostile streams do. Decoded data is checked against ImageMagick
// (PNG and TIFF files it wrote) and qpdf (streams we encoded).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/filters/LPDFFlateFilters.h"
#include "pdf/filters/LPDFStreamDecoder.h"
#include "tests/codecs/builtin/TiffStripReader.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace pdf_filters_test {

namespace {

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct Decoded {
  int result = -1;
  std::string data;
  std::string message;
  std::string detail;
  uint64_t consumed = 0;
};

// A file for the parsed Filter and DecodeParms values to belong to.
struct ValueFile {
  LPDFFile file;
  ValueFile() { file.OpenMemory("%PDF-1.7\n", 9); }
  LPDFHolder<LPDFObject> Parse(const std::string& text) {
    if (text.empty()) return {};
    return LPDFHolder<LPDFObject>(ParsePDFObject(U(text), text.size(), false, &file));
  }
};

Decoded DecodeWith(const std::string& filter, const std::string& parms, const std::string& data,
                   LProgressHandler* progress = nullptr,
                   uint64_t limit = kPDFDefaultDecodedStreamLimit) {
  ValueFile values;
  LPDFHolder<LPDFObject> f = values.Parse(filter), p = values.Parse(parms);
  LMemoryBlock output;
  LPDFDecodeRequest request(&output, U(data), data.size(), f.Get(), p.Get(), &values.file);
  request.outputLimit = limit;
  LDefaultProgressHandler quiet;
  Decoded d;
  d.result = DecompressStreamData(progress ? progress : &quiet, &request);
  d.data.assign(reinterpret_cast<const char*>(output.GetData()), output.size);
  d.message = request.message;
  d.detail = request.detail;
  d.consumed = request.consumed;
  return d;
}

std::string Parms(int predictor, int colours, int bits, int columns) {
  return "<< /Predictor " + std::to_string(predictor) + " /Colors " + std::to_string(colours) +
         " /BitsPerComponent " + std::to_string(bits) + " /Columns " + std::to_string(columns) +
         " >>";
}

// LZW data that holds every byte as a literal code (most significant bit first), widening as
// the decoder does with the given early change.
std::string LiteralLzw(const std::string& data, int early = 1) {
  std::string out;
  uint64_t bits = 0;
  int count = 0, width = 9, next = 258;
  auto put = [&](uint32_t code) {
    bits = (bits << width) | code;
    count += width;
    while (count >= 8) {
      out += static_cast<char>(bits >> (count - 8));
      count -= 8;
    }
  };
  put(256);
  bool first = true;
  for (char c : data) {
    put(static_cast<uint8_t>(c));
    // The decoder adds an entry for every code but the first after a clear.
    if (!first) {
      ++next;
      if (width < 12 && next + early == (1 << width)) ++width;
    }
    first = false;
    if (next >= 4000) {
      put(256);
      width = 9;
      next = 258;
      first = true;
    }
  }
  put(257);
  if (count) out += static_cast<char>(bits << (8 - count));
  return out;
}

// Equal bytes, or where they first differ (binary data makes unreadable messages).
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  auto hex = [&](const std::string& bytes) {
    std::string out;
    char two[4];
    for (size_t i = at; i < bytes.size() && i < at + 8; ++i) {
      snprintf(two, sizeof two, "%02x", static_cast<uint8_t>(bytes[i]));
      out += two;
    }
    return out;
  };
  return ::testing::AssertionFailure()
         << got.size() << " bytes against " << want.size() << ", first difference at " << at << ": "
         << hex(got) << " against " << hex(want);
}

class CancelAfter : public LDefaultProgressHandler {
 public:
  explicit CancelAfter(int n) : left(n) {}
  bool IsCancelled() override { return --left < 0; }
  int left;
};

std::string EncodeFlate(const LPDFPredictorParms* parms, const std::string& data) {
  LPDFFlateEncoder encoder(parms);
  LMemoryBlock out;
  LDefaultProgressHandler quiet;
  EXPECT_EQ(encoder.Encode(&quiet, &out, U(data), data.size()), 0) << encoder.GetErrorText();
  return std::string(reinterpret_cast<const char*>(out.GetData()), out.size);
}

std::string Pattern(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i % 7 == 0 ? random() : i / 3 + (i % 5) * 11) & 0xFF);
  return s;
}

}  // namespace

TEST(PDFFilterChain, RegistryNamesAndChains) {
  const std::string packed = pdftest::Deflate("some text");
  // Abbreviations name the same decoder; unknown names and "Default" fail differently.
  EXPECT_EQ(DecodeWith("/Fl", "", packed).data, "some text");
  EXPECT_EQ(DecodeWith("/FlateDecode", "", packed).data, "some text");
  Decoded unknown = DecodeWith("/NoSuchDecode", "", packed);
  EXPECT_EQ(unknown.result, 2);
  EXPECT_EQ(unknown.message, "An unsupported filter was used");
  Decoded fallback = DecodeWith("/Default", "", packed);
  EXPECT_EQ(fallback.message, "Unable to decompress the data stream");
  EXPECT_EQ(fallback.detail, "");
  // The image filters are there, abbreviated or not: data that is no JPEG fails to decode
  // rather than being refused as unsupported.
  EXPECT_NE(DecodeWith("/CCF", "", "41>").message, "An unsupported filter was used");
  EXPECT_EQ(DecodeWith("[/FlateDecode /DCTDecode]", "", packed).message,
            "Unable to decompress the data stream");
  EXPECT_EQ(DecodeWith("/JBIG2Decode", "", packed).message,
            "Unable to decompress the data stream");
  // No filter and an empty array copy the data and consume all of it.
  Decoded copy = DecodeWith("[]", "", "raw bytes");
  EXPECT_EQ(copy.data, "raw bytes");
  EXPECT_EQ(copy.consumed, 9u);
  EXPECT_EQ(DecodeWith("null", "", "raw").data, "raw");
  // An empty input leaves everything alone.
  EXPECT_EQ(DecodeWith("/Nope", "", "").result, 0);

  // Predictor parameters go with their own filter only: a chain of LZW and Flate with a
  // parameter array, and a one-element array with a plain dictionary (which it ignores).
  const std::string rows("\x02\x01\x02\x03\x02\x01\x01\x01", 8);
  const std::string chained = LiteralLzw(pdftest::Deflate(rows));
  Decoded both =
      DecodeWith("[/LZWDecode /FlateDecode]", "[null " + Parms(12, 1, 8, 3) + "]", chained);
  ASSERT_EQ(both.result, 0) << both.message << both.detail;
  EXPECT_EQ(both.data, std::string("\x01\x02\x03\x02\x03\x04", 6));
  EXPECT_EQ(both.consumed, chained.size());
  EXPECT_EQ(DecodeWith("[/FlateDecode]", Parms(12, 1, 8, 3), pdftest::Deflate(rows)).data, rows);
  // The Identity crypt filter passes data through; a named one is refused.
  EXPECT_EQ(DecodeWith("[/Crypt /Fl]", "[<< /Name /Identity >> null]", packed).data, "some text");
  EXPECT_EQ(DecodeWith("/Crypt", "<< /Name /StdCF >>", "x").result, 2);
  // A first filter that produces nothing ends the chain with nothing.
  Decoded empty = DecodeWith("[/Fl /Fl]", "", pdftest::Deflate(""));
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.data, "");
  // Cancellation between the filters.
  CancelAfter cancel(0);
  EXPECT_EQ(DecodeWith("[/Fl /Fl]", "", pdftest::Deflate(packed), &cancel).result, 1);
}

// Indirect Filter and DecodeParms values, read from a file.
TEST(PDFFilterChain, IndirectValuesFromFile) {
  const std::string twice = pdftest::Deflate(pdftest::Deflate("inner"));
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog >>");
  b.Object(2, "[/FlateDecode /FlateDecode]");
  b.Object(3, "[null]");
  b.Object(4, "[null null]");
  b.Stream(5, "/Filter 2 0 R /DecodeParms 4 0 R", twice);
  b.Stream(6, "/Filter [/Fl /Fl] /DecodeParms 3 0 R", twice);
  b.Stream(7, "/Filter 99 0 R", twice);
  b.ClassicXref("/Root 1 0 R");
  LPDFFile file;
  ASSERT_TRUE(file.OpenMemory(b.Bytes().data(), b.Bytes().size()));
  LDefaultProgressHandler progress;
  ASSERT_EQ(file.ReadCrossReference(&progress), 0);
  LPDFHolder<LPDFStream> good(LPDFReference(&file, 5, 0).LoadStream());
  ASSERT_TRUE(good);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(good->GetDecodedData()), good->GetDecodedLength()),
      "inner");
  // An indirect parameter array must match the filter array's length.
  LPDFHolder<LPDFStream> mismatched(LPDFReference(&file, 6, 0).LoadStream());
  EXPECT_FALSE(mismatched);
  EXPECT_STREQ(file.GetErrorText(), "Unable to decompress the data stream");
  LPDFHolder<LPDFStream> missing(LPDFReference(&file, 7, 0).LoadStream());
  EXPECT_FALSE(missing);
  EXPECT_STREQ(file.GetErrorText(), "An unsupported filter was used");
}

TEST(PDFPredictors, PngAndTiffEdges) {
  // A final short PNG record counts as padded with zeros: a whole row comes out.
  Decoded shortRow = DecodeWith("/Fl", Parms(12, 1, 8, 4),
                                pdftest::Deflate(std::string("\x00\x01\x02\x03\x04\x02\x05", 7)));
  ASSERT_EQ(shortRow.result, 0);
  EXPECT_EQ(shortRow.data, std::string("\x01\x02\x03\x04\x06\x02\x03\x04", 8));
  // A tag above 4 fails with the predictor's text under the Flate text.
  Decoded badTag =
      DecodeWith("/Fl", Parms(10, 1, 8, 2), pdftest::Deflate(std::string("\x05\x01\x02")));
  EXPECT_EQ(badTag.result, 2);
  EXPECT_EQ(badTag.detail,
            "An error occurred with the Flate Decoder: Unsupported PNG Predictive Filter used");
  // Predictors the decoders do not know.
  EXPECT_EQ(DecodeWith("/Fl", "<< /Predictor 5 >>", pdftest::Deflate("ab")).detail,
            "Unsupported filter predictor");
  EXPECT_EQ(DecodeWith("/LZW", "<< /Predictor 7 >>", LiteralLzw("ab")).detail,
            "Unsupported filter predictor");
  // LZW with Predictor 16 runs the PNG predictor (no upper bound there).
  Decoded lzwPng = DecodeWith("/LZWDecode", Parms(16, 1, 8, 2),
                              LiteralLzw(std::string("\x01\x05\x06\x02\x01\x01", 6)));
  ASSERT_EQ(lzwPng.result, 0);
  EXPECT_EQ(lzwPng.data, std::string("\x05\x0B\x06\x0C", 4));

  // TIFF, 16 bits: the low byte's carry goes into the high byte.
  Decoded carry =
      DecodeWith("/Fl", Parms(2, 1, 16, 2), pdftest::Deflate(std::string("\x01\xFF\x00\x02", 4)));
  ASSERT_EQ(carry.result, 0);
  EXPECT_EQ(carry.data, std::string("\x01\xFF\x02\x01", 4));
  // TIFF, 4 bits: nibble samples with the row's last byte padded with zero bits; 3 bits fail.
  // Row of 3 samples: 1, +2, +15 -> 1, 3, 2 (mod 16).
  Decoded nibbles =
      DecodeWith("/Fl", Parms(2, 1, 4, 3), pdftest::Deflate(std::string("\x12\xF7", 2)));
  ASSERT_EQ(nibbles.result, 0);
  EXPECT_EQ(nibbles.data, std::string("\x13\x20", 2));
  EXPECT_EQ(DecodeWith("/Fl", Parms(2, 1, 3, 3), pdftest::Deflate("abc")).result, 2);
  // Two colours of 8 bits: each sample adds the same sample of the pixel to the left.
  Decoded colours = DecodeWith("/Fl", Parms(2, 2, 8, 3),
                               pdftest::Deflate(std::string("\x10\x20\x01\x02\x01\x02", 6)));
  EXPECT_EQ(colours.data, std::string("\x10\x20\x11\x22\x12\x24", 6));
}

TEST(PDFPredictors, EncoderRoundTripsAndChoices) {
  LDefaultProgressHandler quiet;
  // Every PNG code and the TIFF predictor at several depths come back through the decoders.
  for (int bits : {1, 2, 4, 8, 16}) {
    for (int predictor : {2, 10, 11, 12, 13, 14, 15}) {
      if (predictor == 2 && bits > 16) continue;
      LPDFPredictorParms p;
      p.predictor = predictor;
      p.colours = 3;
      p.bitsPerComponent = bits;
      p.columns = 37;
      const uint64_t rowBytes = (37 * 3 * bits + 7) / 8;
      std::string data = Pattern(rowBytes * 23, bits * 100 + predictor);
      // Sub-byte samples come back with the bits after a row's last sample cleared.
      const int spare = static_cast<int>(rowBytes * 8 - 37 * 3 * bits);
      for (uint64_t r = 0; spare && r < 23; ++r)
        data[(r + 1) * rowBytes - 1] &= static_cast<char>(0xFF << spare);
      const std::string encoded = EncodeFlate(&p, data);
      Decoded d = DecodeWith("/FlateDecode", Parms(predictor, 3, bits, 37), encoded);
      ASSERT_EQ(d.result, 0) << bits << " " << predictor << d.detail;
      EXPECT_TRUE(SameBytes(d.data, data)) << "bits " << bits << ", predictor " << predictor;
    }
  }
  // Optimum with fewer than 8 bits writes tag 0 on every row.
  LPNGPredictor optimum(16, 1, 1, LPNGPredictor::kOptimum);
  const std::string bilevel("\xF0\x0F\xAA\x55\x01\x80", 6);
  LMemoryBlock tagged;
  ASSERT_EQ(optimum.Encode(&quiet, &tagged, U(bilevel), bilevel.size()), 0);
  ASSERT_EQ(tagged.size, 9u);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(tagged.GetData()[r * 3], 0);
  // A row that Paeth and Sub score alike keeps Paeth (tried first).
  LPNGPredictor tie(4, 8, 1, LPNGPredictor::kOptimum);
  const std::string ramp("\x01\x02\x03\x04", 4);
  ASSERT_EQ(tie.Encode(&quiet, &tagged, U(ramp), ramp.size()), 0);
  EXPECT_EQ(tagged.GetData()[0], LPNGPredictor::kPaeth);
  LPNGPredictor bad(4, 8, 1, 6);
  EXPECT_EQ(bad.Encode(&quiet, &tagged, U(ramp), ramp.size()), 2);
  EXPECT_STREQ(bad.errorText.CStr(), "Unsupported PNG Predictive Filter used");

  // The parameters kept with the stream.
  LPDFPredictorParms p;
  p.predictor = 15;
  p.colours = 3;
  p.columns = 100;
  LPDFFlateEncoder encoder(&p);
  EXPECT_EQ(encoder.GetKind(), 3);
  EXPECT_STREQ(encoder.GetName(true), "Fl");
  LPDFDictionary* parms = nullptr;
  encoder.MakeDecodeParms(&parms);
  LPDFHolder<LPDFDictionary> keep(parms);
  ASSERT_TRUE(parms);
  int v = 0;
  EXPECT_TRUE(parms->GetInt("Predictor", &v) && v == 15);
  EXPECT_TRUE(parms->GetInt("Colors", &v) && v == 3);
  EXPECT_TRUE(parms->GetInt("Columns", &v) && v == 100);
  EXPECT_FALSE(parms->HasKey("BitsPerComponent"));
  LPDFFlateEncoder plain(nullptr);
  LPDFDictionary* none = nullptr;
  plain.MakeDecodeParms(&none);
  EXPECT_EQ(none, nullptr);
  LMemoryBlock out;
  EXPECT_EQ(plain.Encode(&quiet, &out, U(ramp), 0), 2);
  p.predictor = 7;
  LPDFFlateEncoder unsupported(&p);
  EXPECT_EQ(unsupported.Encode(&quiet, &out, U(ramp), ramp.size()), 2);
  EXPECT_STREQ(unsupported.GetErrorText(), "Unsupported filter predictor");
}

TEST(PDFFlate, DamagedAndHostileStreams) {
  const std::string whole = pdftest::Deflate(Pattern(200000, 1));
  // Cut short: what was inflated so far, as success, and the whole input consumed.
  Decoded cut = DecodeWith("/Fl", "", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(cut.result, 0);
  EXPECT_GT(cut.data.size(), 0u);
  EXPECT_LT(cut.data.size(), 200000u);
  // A wrong checksum alone is accepted; damage in the middle is not.
  std::string badSum = whole;
  badSum.back() = static_cast<char>(badSum.back() ^ 0x5A);
  EXPECT_EQ(DecodeWith("/Fl", "", badSum).data.size(), 200000u);
  std::string damaged = whole;
  for (size_t i = 100; i < 140; ++i) damaged[i] = '\xFF';
  Decoded broken = DecodeWith("/Fl", "", damaged);
  EXPECT_EQ(broken.result, 2);
  EXPECT_EQ(broken.message, "Unable to decompress the data stream");
  EXPECT_EQ(broken.detail, "An error occurred with the Flate Decoder");
  // Trailing bytes after the compressed data are not consumed.
  Decoded padded = DecodeWith("/Fl", "", whole + "\r\n\r\n");
  EXPECT_EQ(padded.consumed, whole.size());

  // Decompression bombs stop at the limit: one layer, two layers, and a predictor whose rows
  // would be huge.
  const std::string zeros = pdftest::Deflate(std::string(64 << 20, '\0'));
  Decoded bomb = DecodeWith("/Fl", "", zeros, nullptr, 1 << 20);
  EXPECT_EQ(bomb.result, 2);
  EXPECT_EQ(bomb.detail,
            "An error occurred with the Flate Decoder: The decoded data is larger than allowed");
  EXPECT_EQ(DecodeWith("[/Fl /Fl]", "", pdftest::Deflate(zeros), nullptr, 1 << 20).result, 2);
  EXPECT_EQ(DecodeWith("/Fl", "", zeros, nullptr, 64 << 20).data.size(), size_t{64} << 20);
  EXPECT_EQ(DecodeWith("/Fl", Parms(12, 4, 8, 1 << 30), pdftest::Deflate("\x02")).result, 2);
  EXPECT_EQ(DecodeWith("/LZW", "", LiteralLzw(std::string(5000, 'a')), nullptr, 100).result, 2);

  // The file's own limit applies to the streams it loads.
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog >>");
  b.Stream(2, "/Filter /FlateDecode", zeros);
  b.ClassicXref("/Root 1 0 R");
  LPDFFile file;
  ASSERT_TRUE(file.OpenMemory(b.Bytes().data(), b.Bytes().size()));
  LDefaultProgressHandler progress;
  ASSERT_EQ(file.ReadCrossReference(&progress), 0);
  file.decodedStreamLimit = 1 << 20;
  EXPECT_FALSE(LPDFHolder<LPDFStream>(LPDFReference(&file, 2, 0).LoadStream()));
  EXPECT_NE(std::string(file.GetErrorText()).find("larger than allowed"), std::string::npos);
  file.decodedStreamLimit = kPDFDefaultDecodedStreamLimit;
  LPDFHolder<LPDFStream> loaded(LPDFReference(&file, 2, 0).LoadStream());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetDecodedLength(), uint64_t{64} << 20);

  // Random damage anywhere in Flate, LZW and predictor data never crashes.
  std::mt19937 random(9);
  const std::string lzw = LiteralLzw(Pattern(3000, 2));
  for (int round = 0; round < 200; ++round) {
    std::string f = whole.substr(0, 3000), l = lzw;
    for (int k = 0; k < 3; ++k) {
      f[random() % f.size()] = static_cast<char>(random());
      l[random() % l.size()] = static_cast<char>(random());
    }
    DecodeWith("/Fl", Parms(15, 3, 8, 17), f);
    DecodeWith("/LZW", Parms(2, 3, 4, 17), l);
  }
}

namespace {

// The zlib stream of a PNG file (its IDAT chunks joined) and its header fields.
struct PngData {
  std::string zlib;
  int width = 0, height = 0, bitDepth = 0, colourType = -1;
};

bool ReadPng(const std::string& png, PngData* out) {
  if (png.size() < 8 || png.compare(1, 3, "PNG") != 0) return false;
  auto u32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
           (static_cast<uint8_t>(png[at + 1]) << 16) | (static_cast<uint8_t>(png[at + 2]) << 8) |
           static_cast<uint8_t>(png[at + 3]);
  };
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = u32(at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      out->width = static_cast<int>(u32(at + 8));
      out->height = static_cast<int>(u32(at + 12));
      out->bitDepth = static_cast<uint8_t>(png[at + 16]);
      out->colourType = static_cast<uint8_t>(png[at + 17]);
    } else if (type == "IDAT") {
      out->zlib += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  return !out->zlib.empty();
}

}  // namespace

// PNG image data is zlib data with PNG row tags: files ImageMagick wrote, with adaptive row
// filters, decode through FlateDecode with Predictor 15 to the samples ImageMagick reports.
TEST(PDFPredictors, PngFilesFromImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  struct Case {
    const char* type;  // ImageMagick's PNG options
    const char* raw;   // its raw output format
    int depth, colours, colourType;
  };
  const Case cases[] = {
      {"2", "rgb", 8, 3, 2},  {"2", "rgb", 16, 3, 2}, {"0", "gray", 16, 1, 0},
      {"6", "rgba", 8, 4, 6}, {"0", "gray", 1, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string png = dir.file("image.png");
    const std::string depth = std::to_string(c.depth);
    std::vector<std::string> args{convert, "-seed", "4", "-size", "45x31", "plasma:fractal"};
    if (c.colours == 1) {
      args.push_back("-colorspace");
      args.push_back("Gray");
    }
    if (c.colours == 4) {
      for (const char* a : {"-alpha", "set", "-channel", "A", "-fx", "(i+j)%7/7", "+channel"})
        args.push_back(a);
    }
    for (const std::string& a :
         {std::string("-depth"), depth, std::string("-define"),
          std::string("png:color-type=") + c.type, std::string("-define"), "png:bit-depth=" + depth,
          std::string("-define"), std::string("png:compression-filter=5"), png})
      args.push_back(a);
    qvtest::ToolResult made = qvtest::RunTool(args);
    ASSERT_EQ(made.exitCode, 0) << made.errorOutput;
    PngData data;
    ASSERT_TRUE(ReadPng(qvtest::ReadFile(png), &data));
    ASSERT_EQ(data.bitDepth, c.depth) << c.raw;
    ASSERT_EQ(data.colourType, c.colourType) << c.raw;
    qvtest::ToolResult raw = qvtest::RunTool(
        {convert, png, "-endian", "MSB", "-depth", depth, std::string(c.raw) + ":-"});
    ASSERT_EQ(raw.exitCode, 0) << raw.errorOutput;
    Decoded d = DecodeWith("/FlateDecode", Parms(15, c.colours, c.depth, data.width), data.zlib);
    ASSERT_EQ(d.result, 0) << d.detail;
    EXPECT_TRUE(SameBytes(d.data, raw.output)) << c.raw << " " << c.depth;
  }
}

// TIFF strips with LZW and horizontal differencing, as ImageMagick writes them, decode through
// LZWDecode with Predictor 2, alone and below a Flate layer.
TEST(PDFPredictors, TiffStripsFromImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  for (const auto& [raw, depth, colours] :
       {std::tuple{"gray", 8, 1}, std::tuple{"rgb", 16, 3}, std::tuple{"rgb", 8, 3}}) {
    const std::string tif = dir.file("image.tif");
    qvtest::ToolResult made =
        qvtest::RunTool({convert, "-seed", "2", "-size", "53x29", "plasma:fractal", "-depth",
                         std::to_string(depth), "-type", colours == 1 ? "Grayscale" : "TrueColor",
                         "-define", "tiff:endian=msb", "-compress", "LZW", "-define",
                         "tiff:predictor=2", "-define", "tiff:rows-per-strip=29", tif});
    ASSERT_EQ(made.exitCode, 0) << made.errorOutput;
    qvtest::TiffStrip tiff;
    ASSERT_TRUE(qvtest::ReadTiffStrip(qvtest::ReadFile(tif), &tiff));
    ASSERT_EQ(tiff.predictor, 2);
    const std::string& strip = tiff.data;
    qvtest::ToolResult samples = qvtest::RunTool(
        {convert, tif, "-endian", "MSB", "-depth", std::to_string(depth), std::string(raw) + ":-"});
    ASSERT_EQ(samples.exitCode, 0);
    const std::string parms = Parms(2, colours, depth, 53);
    Decoded d = DecodeWith("/LZWDecode", parms, strip);
    ASSERT_EQ(d.result, 0) << d.detail;
    EXPECT_TRUE(SameBytes(d.data, samples.output)) << raw << depth;
    Decoded chained =
        DecodeWith("[/FlateDecode /LZWDecode]", "[null " + parms + "]", pdftest::Deflate(strip));
    EXPECT_TRUE(SameBytes(chained.data, samples.output));
  }
}

// Streams we encoded (each predictor) decode in qpdf to the data we started from.
TEST(PDFFlate, QpdfDecodesOurEncoding) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  struct Case {
    int predictor, colours, bits, columns;
  };
  const Case cases[] = {{1, 1, 8, 1},  {15, 3, 8, 40}, {12, 1, 8, 64},
                        {2, 3, 8, 21}, {2, 1, 16, 30}, {14, 4, 16, 9}};
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::vector<std::string> originals;
  int number = 3;
  for (const Case& c : cases) {
    LPDFPredictorParms p;
    p.predictor = c.predictor;
    p.colours = c.colours;
    p.bitsPerComponent = c.bits;
    p.columns = c.columns;
    const uint64_t rowBytes = (static_cast<uint64_t>(c.columns) * c.colours * c.bits + 7) / 8;
    originals.push_back(Pattern(rowBytes * 50, number));
    const std::string parms =
        c.predictor == 1 ? "" : " /DecodeParms " + Parms(c.predictor, c.colours, c.bits, c.columns);
    b.Stream(number++, "/Filter /FlateDecode" + parms, EncodeFlate(&p, originals.back()));
  }
  b.ClassicXref("/Root 1 0 R");
  const std::string path = dir.file("ours.pdf");
  ASSERT_TRUE(qvtest::WriteFile(path, b.Bytes()));
  for (size_t i = 0; i < originals.size(); ++i) {
    qvtest::ToolResult shown = qvtest::RunTool(
        {qpdf, "--show-object=" + std::to_string(3 + i), "--filtered-stream-data", path});
    ASSERT_EQ(shown.exitCode, 0) << shown.errorOutput;
    EXPECT_TRUE(SameBytes(shown.output, originals[i])) << "case " << i;
  }
}

}  // namespace pdf_filters_test
