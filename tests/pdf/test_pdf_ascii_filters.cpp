// ASCIIHexDecode, ASCII85Decode and RunLengthDecode: tables of inputs through the filter chain,
// a Flate and ASCII85 chain in a file, and data encoded by Python's own encoders (decoded by qpdf
// as well) for an independent check.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/filters/LPDFAsciiFilters.h"
#include "pdf/filters/LPDFStreamDecoder.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

// The pointer borrows the string's buffer, so the string must outlive every use of the result and
// stay unchanged meanwhile.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct Decoded {
  // The start value is none of the results the tests expect, which are 0 for success, 1 for
  // cancelled and 2 for failure.
  int result = -1;
  std::string data;
  std::string message;
  uint64_t consumed = 0;
};

// Runs one filter through the same chain that decodes streams of a file. The in-memory file holds
// just a 9-byte header and serves as the context that the parser and the request ask for. The
// filter is parsed from its PDF text, so short names such as /AHx are resolved by the chain
// itself.
Decoded Decode(const std::string& filter, const std::string& input,
               uint64_t limit = kPDFDefaultDecodedStreamLimit) {
  LPDFFile file;
  file.OpenMemory("%PDF-1.7\n", 9);
  LPDFHolder<LPDFObject> f(ParsePDFObject(U(filter), filter.size(), false, &file));
  LMemoryBlock output;
  // The request is given the addresses of the output, input, filter and file, so all of them are
  // kept alive until the decoding is done and its results are copied out.
  LPDFDecodeRequest request(&output, U(input), input.size(), f.Get(), nullptr, &file);
  request.outputLimit = limit;
  LDefaultProgressHandler quiet;
  Decoded d;
  d.result = DecompressStreamData(&quiet, &request);
  d.data.assign(reinterpret_cast<const char*>(output.GetData()), output.size);
  d.message = request.message;
  d.consumed = request.consumed;
  return d;
}

class CancelAfter : public LDefaultProgressHandler {
 public:
  explicit CancelAfter(int n) : left(n) {}
  // The counter drops at each poll and cancels once it is below zero: with 2, two polls answer
  // false and the third true; with 0 the very first poll cancels.
  bool IsCancelled() override { return --left < 0; }
  int left;
};

struct Case {
  const char* filter;
  std::string input;
  int result;
  std::string data;   // checked when the result is 0
  uint64_t consumed;  // checked when the result is 0
};

// Taking ints lets a list hold values such as 0xFE, which would be a narrowing error in a list of
// signed chars. Zero bytes are kept as well, since the string is built by length.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(PDFAsciiFilters, DecodeTable) {
  // An odd last hex digit is padded with 0 only before the end marker: 414> gives 41 40, but 414
  // gives just 41. The white space row passes length 10 to take in the literal's closing NUL, so
  // two NULs are skipped and 12 bytes consumed. In run lengths a byte n below 128 copies n + 1
  // bytes and one above 128 repeats the next byte 257 - n times: 0xFE gives 3 and 0x81 gives 128.
  // Consumed counts the end marker but nothing after it.
  const std::vector<Case> cases = {
      // Hex: pairs, odd digits with and without the end marker, white space, bad characters.
      {"/ASCIIHexDecode", "4142>", 0, "AB", 5},
      {"/AHx", "414>", 0, "A@", 4},
      {"/AHx", "414", 0, "A", 3},
      {"/AHx", std::string(" 4\n1\t4\r2\f", 10) + std::string(1, '\0') + ">tail", 0, "AB", 12},
      {"/AHx", "6a6B>", 0, "jk", 5},
      {"/AHx", "", 0, "", 0},
      {"/AHx", ">", 0, "", 1},
      {"/AHx", "41 G2>", 2, "", 0},
      // ASCII85: markers, z, partial groups, white space, characters outside the alphabet.
      {"/ASCII85Decode", "<~87cURD]j7BEbo7~>", 0, "Hello world", 18},
      {"/A85", "87cURD]j7BEbo7~>", 0, "Hello world", 16},
      {"/A85", "87cU RD]j\n7BEbo7", 0, "Hello world", 16},
      {"/A85", "87cURD]j7BEbo7~", 0, "Hello world", 15},
      {"/A85", "z~>", 0, std::string(4, '\0'), 3},
      {"/A85", "z@:E^~>more", 0, std::string(4, '\0') + "abc", 7},
      {"/A85", "@/~>", 0, "a", 4},
      {"/A85", "<~~>", 0, "", 4},
      {"/A85", "<~>", 2, "", 0},
      {"/A85", "!z~>", 2, "", 0},
      {"/A85", "87cURD]j7B@~>", 2, "", 0},
      {"/A85", "87cUv~>", 2, "", 0},
      {"/A85", "87cU\x01~>", 2, "", 0},
      // A group above 2^32 - 1 names no bytes.
      {"/A85", "s8W*~>", 0, "\xff\xff\xff", 6},
      {"/A85", "s8W-\"~>", 2, "", 0},
      {"/A85", "s8W-!", 0, "\xff\xff\xff\xff", 5},
      {"/A85", "uuuuu~>", 2, "", 0},
      // Run length: literals, repeats, the end code, and data that stops short.
      {"/RunLengthDecode", B({2, 'a', 'b', 'c', 0xFE, 'x', 0x80}), 0, "abcxxx", 7},
      {"/RL", B({0x81, 'q', 0x80, 'z'}), 0, std::string(128, 'q'), 3},
      {"/RL", B({0x80}), 0, "", 1},
      {"/RL", B({2, 'a', 'b', 'c', 0xFE, 'x'}), 2, "", 0},
      {"/RL", B({5, 'a', 'b'}), 2, "", 0},
      {"/RL", B({0xFE}), 2, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.input);
    const Decoded d = Decode(c.filter, c.input);
    ASSERT_EQ(d.result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(d.data, c.data);
      EXPECT_EQ(d.consumed, c.consumed);
    } else {
      // Whichever filter fails, the chain reports this one message.
      EXPECT_EQ(d.message, "Unable to decompress the data stream");
    }
  }
}

TEST(PDFAsciiFilters, PartialOutputLimitAndCancel) {
  // A run-length stream without its end code fails but keeps what it decoded.
  LPDFRunLengthDecoder rl;
  LMemoryBlock out;
  const std::string cut = B({2, 'a', 'b', 'c', 0xFE, 'x'});
  // Called directly, the decoder leaves its partial output in the block, so that can be checked
  // along with the failure. No progress handler is passed, which the decoder must cope with.
  EXPECT_EQ(rl.Decode(nullptr, U(cut), cut.size(), &out, nullptr), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.size), "abcxxx");
  EXPECT_EQ(rl.consumed, 5u);
  // Empty input has no end code either, so run length fails on it, whereas empty hex data in the
  // table above decodes to nothing.
  EXPECT_EQ(rl.Decode(nullptr, U(cut), 0, &out, nullptr), 2);
  // The chain's decode limit holds for each of them.
  EXPECT_EQ(Decode("/RL", B({0x81, 'q', 0x80}), 100).result, 2);
  // Each z stands for 4 bytes: three make 12 and break the limit of 8, while two make exactly 8
  // and pass, so the limit itself is still allowed. The hex pair checks the same edge with 3 and 2
  // bytes.
  EXPECT_EQ(Decode("/A85", "zzz~>", 8).result, 2);
  EXPECT_EQ(Decode("/A85", "zz~>", 8).result, 0);
  EXPECT_EQ(Decode("/AHx", "414243>", 2).result, 2);
  EXPECT_EQ(Decode("/AHx", "4142>", 2).result, 0);
  // Cancellation.
  LPDFASCII85Decoder a85;
  CancelAfter cancel(2);
  const std::string text = "87cURD]j7BEbo7~>";
  // Cancelling returns 1, which keeps it apart from the 2 of bad data.
  EXPECT_EQ(a85.Decode(&cancel, U(text), text.size(), &out, nullptr), 1);
  CancelAfter now(0);
  EXPECT_EQ(rl.Decode(&now, U(cut), cut.size(), &out, nullptr), 1);
  LPDFASCIIHexDecoder hex;
  // The input has to be long enough for the hex decoder to reach a poll, as it is the poll that
  // cancels.
  const std::string many(20000, 'a');
  CancelAfter hexCancel(0);
  EXPECT_EQ(hex.Decode(&hexCancel, U(many), many.size(), &out, nullptr), 1);
}

// Flate under ASCII85 in a stream of a file, the way a writer of 7-bit files stores it.
TEST(PDFAsciiFilters, FlateUnderASCII85InFile) {
  QV_REQUIRE_TOOL(python, "python3");
  const std::string text = "BT /F1 12 Tf 72 712 Td (A chain of two filters) Tj ET";
  const std::string packed = pdftest::Deflate(text);
  // With adobe=True the text is framed by its start and end markers, and the wrapping at 60
  // columns adds line breaks that the decoder has to skip.
  qvtest::ToolResult encoded = qvtest::RunTool(
      {python, "-c",
       "import sys,base64;sys.stdout.buffer.write(base64.a85encode(sys.stdin.buffer.read(),"
       "wrapcol=60,adobe=True))"},
      packed);
  ASSERT_EQ(encoded.exitCode, 0) << encoded.errorOutput;
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog >>");
  // Filters are listed in the order of decoding, so ASCII85 comes first although it was applied
  // last.
  b.Stream(2, "/Filter [/ASCII85Decode /FlateDecode]", encoded.output);
  b.ClassicXref("/Root 1 0 R");
  LPDFFile file;
  ASSERT_TRUE(file.OpenMemory(b.Bytes().data(), b.Bytes().size()));
  LDefaultProgressHandler progress;
  // The table must be read before the reference to object 2 can be followed to its stream.
  ASSERT_EQ(file.ReadCrossReference(&progress), 0);
  LPDFHolder<LPDFStream> stream(LPDFReference(&file, 2, 0).LoadStream());
  ASSERT_TRUE(stream);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->GetDecodedData()),
                        stream->GetDecodedLength()),
            text);
}

// Random data encoded by Python; qpdf decodes the same streams from a file for comparison.
TEST(PDFAsciiFilters, MatchesIndependentEncoders) {
  QV_REQUIRE_TOOL(python, "python3");
  // The fixed seed gives the same data in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string data;
  // About a quarter of the bytes are zero, which gives whole groups of four zeros, written as z, a
  // chance to occur. With the 300 bytes added below the data has 5303 bytes, or 1325 groups and 3
  // bytes over, so ASCII85 also ends in a partial group.
  for (int i = 0; i < 5003; ++i) data.push_back(static_cast<char>(rng() % 4 ? rng() : 0));
  data += std::string(300, 'r');
  // Neither encoder writes an end marker here, so the decoder must stop at the end of the input.
  // Line breaks every 75 columns and a space after every 7 bytes of hex test the skipping of white
  // space.
  const char* script =
      "import sys,base64,binascii\n"
      "d=sys.stdin.buffer.read()\n"
      "k=sys.argv[1]\n"
      "if k=='a85': o=base64.a85encode(d,wrapcol=75)\n"
      "else: o=binascii.hexlify(d,b' ',-7)\n"
      "sys.stdout.buffer.write(o)\n";
  for (const char* kind : {"a85", "hex"}) {
    SCOPED_TRACE(kind);
    qvtest::ToolResult encoded = qvtest::RunTool({python, "-c", script, kind}, data);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.errorOutput;
    const std::string filter = std::string(kind) == "a85" ? "/ASCII85Decode" : "/ASCIIHexDecode";
    const Decoded d = Decode(filter, encoded.output);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.data, data);

    const std::string qpdf = qvtest::FindTool("qpdf");
    if (qpdf.empty()) continue;
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog >>");
    // The stream stored for qpdf gets the end marker that the encoders left out.
    b.Stream(2, "/Filter " + filter, encoded.output + (kind[0] == 'h' ? ">" : "~>"));
    b.ClassicXref("/Root 1 0 R");
    qvtest::TempDir dir;
    const std::string path = dir.file("in.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, b.Bytes()));
    qvtest::ToolResult shown =
        qvtest::RunTool({qpdf, "--show-object=2", "--filtered-stream-data", path});
    ASSERT_EQ(shown.exitCode, 0) << shown.errorOutput;
    EXPECT_EQ(shown.output, data);
  }
}

}  // namespace
