// XMP metadata and Illustrator thumbnails: the packet and its dc:format, XMP thumbnails (a PNG
// written here by hand), the private-data thumbnail header with palette, RGB, Hex, Binary and
// run-length data, and packets or headers that give nothing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/settings/LBase64.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/document/LPDFMetadata.h"
#include "tests/pdf/PdfFixtures.h"

// The file's names stand apart from those of the files compiled with it.
namespace pdf_metadata_test {

namespace {

// PNG stores its numbers with the highest byte first. The braces build a string of exactly four
// characters, zeros included: Be32(2) is 00 00 00 02.
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The length field counts the data alone, while the checksum covers the type and the data. An IEND
// chunk with no data thus has length 0 and takes 12 bytes: length, type and checksum.
std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
  return Be32(static_cast<uint32_t>(data.size())) + body + Be32(crc);
}

// A 2 x 1 RGB PNG: red, then blue.
std::string TinyPng() {
  // Width and height are followed by bit depth 8, colour type 2 for RGB, and zeros for
  // compression, filter and interlace: 13 bytes in all. The explicit 5 is needed because the
  // literal would otherwise end at its first zero.
  const std::string header = Be32(2) + Be32(1) + std::string("\x08\x02\x00\x00\x00", 5);
  // A row starts with its filter byte, here 0 for none, followed by three bytes for each pixel: 1
  // + 2 * 3 = 7.
  const std::string raw("\x00\xFF\x00\x00\x00\x00\xFF", 7);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) +
         Chunk("IDAT", pdftest::Deflate(raw)) + Chunk("IEND", "");
}

// The result is copied into a std::string before the local buffer goes away.
std::string Base64(const std::string& bytes) {
  LStringLongTemplate<char> out;
  Base64EncodeToString(bytes.data(), bytes.size(), out, kBase64NoLineBreaks);
  return out.CStr();
}

// The body goes into the second description, where the xmp and xmpGImg prefixes are declared; in
// the first one its elements would have unbound prefixes. Both arguments are inserted as they are,
// so they have to be well-formed XML already.
std::string Packet(const std::string& descriptionBody, const std::string& format) {
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "<dc:format>" +
         format +
         "</dc:format>\n</rdf:Description>\n"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\">\n" +
         descriptionBody + "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// The fields are a list of pairs and not a map, so they are written in the order given; one of the
// thumbnail cases depends on the image coming first.
std::string Item(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out = "<rdf:li rdf:parseType=\"Resource\">";
  for (const auto& f : fields)
    out += "<xmpGImg:" + f.first + ">" + f.second + "</xmpGImg:" + f.first + ">";
  return out + "</rdf:li>";
}

// Several items are passed as one joined string, and their order there is the order in which the
// reader meets them.
std::string Thumbnails(const std::string& items) {
  return "<xmp:Thumbnails><rdf:Alt>" + items + "</rdf:Alt></xmp:Thumbnails>\n";
}

// A document whose catalog has metadataEntry and whose page has pageEntries; extra objects
// follow from number 4.
std::string MakeDocument(const std::string& metadataEntry, const std::string& pageEntries,
                         const std::vector<std::string>& extra) {
  // The first extra becomes object 4, which is why the callers refer to 4 0 R. The cross-reference
  // table is added after the objects because it records their positions.
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + metadataEntry + " >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] " + pageEntries + " >>");
  pdftest::AddObjects(b, 4, extra);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

// Keeps the bytes and the document together. The member pdf is declared before document and so is
// destroyed after it, which keeps the memory given to OpenMemory valid for the whole life of the
// document, even when the argument was a temporary.
struct Opened {
  explicit Opened(const std::string& bytes) : pdf(bytes) {
    result = document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr);
  }
  std::string pdf;
  LPDFDocument document;
  // Starts as a failure value; the tests take 0 as success.
  int result = 2;
};

// Pixels are four bytes in the order blue, green, red, alpha, and the result reads 0xAARRGGBB on
// any machine: bytes 4F 4E 4D FF give 0xFF4D4E4F. Rows are found by the stride, and nothing checks
// the range, so the image has to be valid and the point inside it.
uint32_t PixelAt(const LImageBuffer& image, int x, int y) {
  const uint8_t* p = image.GetPixels() + image.GetStride() * y + 4 * x;
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Each full line is a percent sign, 64 digits for 32 bytes and a line end, 66 characters in all. A
// shorter last line is closed as well, and a final > marks the end of the data.
std::string HexLines(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 32 == 0) out += "%";
    // The cast comes before the shift because char may be signed, and a byte from 0x80 up would
    // then give a negative index.
    out += digits[static_cast<uint8_t>(bytes[i]) >> 4];
    out += digits[static_cast<uint8_t>(bytes[i]) & 15];
    if (i % 32 == 31 || i + 1 == bytes.size()) out += "\n";
  }
  return out + ">\n";
}

// Bare digits for the ASCIIHexDecode filter, without the line prefix of HexLines; the caller adds
// the closing >.
std::string Hex(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

// Metadata that cannot be used gives an empty format and must not stop the document from opening,
// hence the result of 0 asked of every case.
TEST(PDFMetadata, PacketFormatAndIllustratorFlag) {
  // The same packet serves the good case and the one with the wrong subtype, so the stream
  // dictionary is all that can explain the different outcome.
  const std::string illustrator = Packet("", "application/vnd.adobe.illustrator");
  struct Case {
    const char* label;
    std::string entry;
    std::vector<std::string> extra;
    std::string format;
  } cases[] = {
      {"Illustrator",
       "/Metadata 4 0 R",
       {"stream:/Type /Metadata /Subtype /XML\n" + illustrator},
       "application/vnd.adobe.illustrator"},
      {"PDF",
       "/Metadata 4 0 R",
       {"stream:/Type /Metadata /Subtype /XML /Filter /ASCIIHexDecode\n" +
        Hex(Packet("", "application/pdf")) + ">"},
       "application/pdf"},
      {"subtype not XML",
       "/Metadata 4 0 R",
       {"stream:/Type /Metadata /Subtype /Text\n" + illustrator},
       ""},
      {"direct object", "/Metadata << /Type /Metadata /Subtype /XML >>", {}, ""},
      {"does not parse",
       "/Metadata 4 0 R",
       {"stream:/Type /Metadata /Subtype /XML\n<x:xmpmeta><rdf:RDF><dc:format>"
        "application/vnd.adobe.illustrator</rdf:RDF></x:xmpmeta>"},
       ""},
      {"no metadata", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Opened o(MakeDocument(c.entry, "", c.extra));
    ASSERT_EQ(o.result, 0) << o.document.GetErrorText();
    LStringLongTemplate<char> format;
    o.document.GetMetadataFormat(format);
    EXPECT_EQ(std::string(format.CStr()), c.format);
    // The flag is derived from the expected format, so a readable packet that names another type
    // has to give false too.
    EXPECT_EQ(o.document.IsIllustrator(), c.format == "application/vnd.adobe.illustrator");
  }
}

// The cases separate two outcomes for an unusable item: a zero width is passed over and the next
// item is used, while a GIF ends the search although a good PNG follows.
TEST(PDFMetadata, XmpThumbnails) {
  const std::string png = Base64(TinyPng());
  struct Case {
    const char* label;
    std::string items;
    bool image;
  } cases[] = {
      {"PNG", Item({{"width", "2"}, {"height", "1"}, {"format", "PNG"}, {"image", png}}), true},
      {"image listed first",
       Item({{"image", png}, {"format", "png"}, {"width", "2"}, {"height", "1"}}), true},
      {"GIF ends the search",
       Item({{"width", "2"}, {"height", "1"}, {"format", "GIF"}, {"image", png}}) +
           Item({{"width", "2"}, {"height", "1"}, {"format", "PNG"}, {"image", png}}),
       false},
      {"zero width is skipped",
       Item({{"width", "0"}, {"height", "1"}, {"format", "PNG"}, {"image", png}}) +
           Item({{"width", "2"}, {"height", "1"}, {"format", "PNG"}, {"image", png}}),
       true},
      {"bytes that are no PNG",
       Item({{"width", "2"}, {"height", "1"}, {"format", "PNG"}, {"image", "AAAA"}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Opened o(MakeDocument("/Metadata 4 0 R", "",
                          {"stream:/Type /Metadata /Subtype /XML\n" +
                           Packet(Thumbnails(c.items), "application/vnd.adobe.illustrator")}));
    ASSERT_EQ(o.result, 0);
    LImageBuffer image;
    // The return value and the state of the image have to agree. The image is new for each case,
    // so no earlier result can show through.
    EXPECT_EQ(o.document.GetXmpThumbnail(&image), c.image);
    EXPECT_EQ(image.IsValid(), c.image);
    if (c.image) {
      EXPECT_EQ(image.GetWidth(), 2);
      EXPECT_EQ(image.GetHeight(), 1);
    }
  }
}

TEST(PDFMetadata, IllustratorPrivateDataThumbnails) {
  // 128 x 96, 8 bits: a palette (entry i = (i, 255 - i, 7)) and indices x ^ y, as hex lines.
  std::string palette, indices;
  // Entry i holds red i, green 255 - i and blue 7, so a swap of channels changes the colour that
  // is checked.
  for (int i = 0; i < 256; ++i) palette += {static_cast<char>(i), static_cast<char>(255 - i), 7};
  // The pixel at (1, 1) has index 1 ^ 1 = 0, which selects (0, 255, 7) and so the expected
  // 0xFF00FF07.
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x) indices += static_cast<char>((x ^ y) & 0xFF);
  // The palette's 768 bytes come before the 12288 indices. Together they fill 408 lines, or 26930
  // characters with the end mark, and that text length is what the begin-data line states.
  const std::string hex = HexLines(palette + indices);
  const std::string block8 =
      "%!PS-Adobe-3.0\n%%Creator: test\n%AI7_Thumbnail: 128 96 8\n"
      "%%BeginData: " +
      std::to_string(hex.size()) + " Hex Bytes\n" + hex + "%%EndData\n";
  // 3 x 2, 24 bits, stored as bytes after the begin-data line.
  const std::string rgb = "ABCDEFGHIJKLMNOPQR";
  // Also covers CR LF line ends. Pixel (1, 1) is the fifth, at byte 12 of 3 * 2 * 3 = 18, so its
  // letters are M, N and O: 4D 4E 4F.
  const std::string block24 = "%AI7_Thumbnail: 3 2 24\r\n%%BeginData: 18 Binary\r\n" + rgb + "\r\n";
  // 4 x 1, 24 bits, run-length coded: FD 0C 41 gives twelve 0x41.
  const std::string rle = std::string("RLE") + "\xFD\x0C\x41";
  // The 6 counts the stored bytes, three letters and three coded ones, which expand to the 4 * 1 *
  // 3 = 12 the picture needs.
  const std::string blockRLE = "%AI7_Thumbnail: 4 1 24\n%%BeginData: 6 Binary\n" + rle + "\n";
  const std::string zeroWidth = "%AI7_Thumbnail: 0 96 8\n%%BeginData: 10 Hex Bytes\n%00\n";

  // A width of 0 marks the cases without an image. Unlike the XMP items above, a zero width here
  // ends the search even though a good block comes next.
  struct Case {
    const char* label;
    std::vector<std::string> blocks;
    int width, height;
    uint32_t pixel;  // at (1, 1) or (1, 0)
  } cases[] = {
      {"palette and indices", {block8}, 128, 96, 0xFF00FF07},
      {"RGB as stored", {block24}, 3, 2, 0xFF4D4E4F},
      {"run-length", {blockRLE}, 4, 1, 0xFF414141},
      {"second block", {"%nothing here\n", block24}, 3, 2, 0xFF4D4E4F},
      {"zero width ends the search", {zeroWidth, block24}, 0, 0, 0},
      {"block not starting with %", {"AI7_Thumbnail: 3 2 24\n"}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string privateEntries = "/NumBlock " + std::to_string(c.blocks.size());
    std::vector<std::string> extra;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      // The keys count from 1 and the objects from 5, since object 4 is the dictionary itself: the
      // first block gives /AIPrivateData1 5 0 R.
      privateEntries +=
          " /AIPrivateData" + std::to_string(i + 1) + " " + std::to_string(5 + i) + " 0 R";
    }
    // Has to be added before the blocks, so that it becomes object 4, the one the page refers to
    // as /Private.
    extra.push_back("<< " + privateEntries + " >>");
    for (const std::string& b : c.blocks) extra.push_back("stream:\n" + b);
    Opened o(MakeDocument("", "/PieceInfo << /Illustrator << /Private 4 0 R >> >>", extra));
    ASSERT_EQ(o.result, 0);
    LImageBuffer image;
    EXPECT_EQ(o.document.GetIllustratorThumbnail(&image), c.width > 0);
    ASSERT_EQ(image.IsValid(), c.width > 0);
    // An image that is not valid has no pixels to read.
    if (c.width == 0) continue;
    EXPECT_EQ(image.GetWidth(), c.width);
    EXPECT_EQ(image.GetHeight(), c.height);
    EXPECT_EQ(PixelAt(image, 1, c.height > 1 ? 1 : 0), c.pixel);
  }
}

TEST(PDFMetadata, RunLengthAndHeaderEdges) {
  // FD starts a run of a count and a value, and FD FD stands for one FD. A count of 0 writes
  // nothing, an escape cut off by the end is dropped without an error, and empty input is refused
  // with 2.
  struct Case {
    std::string in;
    std::string out;
    int result;
  } cases[] = {
      {"\xFD\x03\x41", "AAA", 0},
      {"\xFD\xFD", "\xFD", 0},
      {std::string("x\xFD\x00\x41y", 5), "xy", 0},
      {"ab\xFD", "ab", 0},  // an escape cut off by the end
      {"", "", 2},
  };
  for (const Case& c : cases) {
    LMemoryBlock out;
    EXPECT_EQ(DecodeIllustratorRLE(nullptr, &out, reinterpret_cast<const uint8_t*>(c.in.data()),
                                   c.in.size()),
              c.result);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()), c.out);
  }
  LMemoryBlock bounded;
  // Each run writes 0xFC = 252 bytes. The first fits the limit of 300 and the second would bring
  // the total to 504, so the call is refused.
  const std::string runs = "\xFD\xFC\x41\xFD\xFC\x41";
  EXPECT_EQ(DecodeIllustratorRLE(nullptr, &bounded, reinterpret_cast<const uint8_t*>(runs.data()),
                                 runs.size(), 300),
            2);

  LImageBuffer image;
  // The 53 is the full length of the text, header included. The line that does not start with a
  // percent sign comes first and ends the search, so the header is not reached.
  EXPECT_FALSE(ParseIllustratorThumbnail(
      &image, "%!PS\n%%Title: x\nnot a comment\n%AI7_Thumbnail: 1 1 24\n", 53));
  // Header found, but the size in the header is far beyond the data: no image, no huge
  // allocation.
  const std::string huge = "%AI7_Thumbnail: 2000000000 2000000000 24\n%%BeginData: 3 Binary\nabc\n";
  // True means that the header was found; whether there is a picture is told by IsValid. The byte
  // count asked for, about 1.2e19, is even beyond a signed 64-bit integer.
  EXPECT_TRUE(ParseIllustratorThumbnail(&image, huge.data(), huge.size()));
  EXPECT_FALSE(image.IsValid());
  // Hex data cut short by the end of the text.
  const std::string cut = "%AI7_Thumbnail: 1 1 24\n%%BeginData: 100 Hex Bytes\n%414243\n";
  // The six digits would be enough for the single pixel, but the stated 100 characters are not
  // there, so no image is made.
  EXPECT_TRUE(ParseIllustratorThumbnail(&image, cut.data(), cut.size()));
  EXPECT_FALSE(image.IsValid());
  // ASCII85 data (any word other than Hex and Binary), counted in lines.
  const std::string a85 = "%AI7_Thumbnail: 1 1 24\n%%BeginData: 1 ASCII Lines\n%5sdq,~>\n";
  // The five characters decode to 41 42 43 44. The pixel takes three of these bytes, and the one
  // left over does no harm.
  EXPECT_TRUE(ParseIllustratorThumbnail(&image, a85.data(), a85.size()));
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(PixelAt(image, 0, 0), 0xFF414243u);
}

}  // namespace pdf_metadata_test
