/*
 * Checks that file types are recognised from content: byte strings go through detection in memory,
 * by path and through an open reader, and the numeric code, the flags and the list of extensions
 * are compared. A large table of small samples covers the signatures, near misses and the order
 * among overlapping ones. Further tests cover large files, unreadable and locked paths, the limits
 * of the extension buffer, and real files written by ImageMagick. The helpers fill their output
 * variables with junk beforehand, so a result that detection forgets to write shows up as a
 * mismatch.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "base/files/LBufferedFileReader.h"
#include "codecs/FileTypeDetection.h"
#include "codecs/LImageCodec.h"

namespace {

using Bytes = std::string;

// Builds the string byte by byte, so zeros and values above 127 are kept; a string literal turned
// into a std::string would stop at its first NUL.
Bytes Hex(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// The extension items as one readable text: ".PDF|.FDF|.AI|".
std::string Items(const char* extensions) {
  std::string text;
  // The list is a run of NUL-terminated names closed by an empty one, so each step skips a name
  // and its NUL. For ".TIF", NUL, ".TIFF", NUL, NUL it moves by 5 and then by 6. Without the
  // second closing NUL the walk would leave the list.
  for (const char* item = extensions; *item; item += strlen(item) + 1)
    text += std::string(item) + "|";
  return text;
}

struct Detected {
  int code = -2;
  // A value that no test expects. Failed detection must set the flags to 0, and starting from 0
  // would hide a call that left them alone.
  uint8_t flags = 0xEE;
  std::string items;
};

Detected DetectMemory(const Bytes& bytes) {
  Detected d;
  char extensions[kShortStringSize];
  // Fills the buffer with a character that is not NUL, so that both closing NULs have to come from
  // the function under test.
  memset(extensions, 'x', sizeof extensions);
  d.code = DetectFileTypeOfMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  &d.flags, extensions);
  d.items = Items(extensions);
  return d;
}

// Prepares everything as DetectMemory does, so the two results for the same bytes can be held
// against the same expectations.
Detected DetectPath(const std::string& path) {
  Detected d;
  char extensions[kShortStringSize];
  memset(extensions, 'x', sizeof extensions);
  d.code = DetectFileTypeOfPath(path.c_str(), &d.flags, extensions);
  d.items = Items(extensions);
  return d;
}

const Bytes kPngEnd = Hex({0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82});
const Bytes kPngHead = Hex({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
// The literal has 17 characters and the footer ends in a NUL that belongs to it, which the
// std::string constructor would drop. Added separately, it makes 18 bytes, and the table checks
// that 17 are not enough.
const Bytes kTgaFooter = Bytes("TRUEVISION-XFILE.") + '\0';

// A 128-byte PCX header of the given depth and planes for a 4 x 2 image, then a little data.
Bytes PcxHeader(int bits, int planes) {
  Bytes h(128, '\0');
  h[0] = 0x0A, h[1] = 5, h[2] = 1, h[3] = static_cast<char>(bits);
  // The minimum coordinates stay 0 and the maxima are inclusive, so 3 and 1 mean 4 by 2 pixels.
  h[8] = 3, h[10] = 1;  // xMax, yMax
  h[12] = h[14] = 72;   // dots per inch
  h[65] = static_cast<char>(planes);
  // Bytes per line and plane, rounded up: 4 pixels of 8 bits take 4 bytes, of 4 bits 2, and of 1
  // bit (4 + 7) / 8 = 1.
  h[66] = static_cast<char>((4 * bits + 7) / 8);
  return h + Bytes(16, 'p');
}

// An 18-byte TGA header; the pixels of an uncompressed image follow when `data`.
Bytes TgaHeader(int idLength, int mapType, int type, int depth, int width, int height,
                bool data = true) {
  // The two-byte numbers are stored low byte first: a width of 200 becomes 200, 0. With a colour
  // map the header announces 2 entries of 24 bits, and without one these fields stay 0.
  Bytes h = Hex({idLength, mapType, type, 0, 0, mapType ? 2 : 0, 0, mapType ? 24 : 0, 0, 0, 0, 0,
                 width & 255, width >> 8, height & 255, height >> 8, depth, 0x20});
  // The parts follow the header in file order. The map's 6 bytes are its 2 entries of 3 bytes
  // each, matching what the header announces.
  h += Bytes(idLength, 'i') + Bytes(mapType ? 6 : 0, 'm');
  // Whole bytes per pixel: 24 bits take 3, so 3 x 2 pixels need 18 bytes, and a depth of 12 rounds
  // up to 2. Leaving the pixels out lets a row supply compressed data or too little of it.
  if (data) h += Bytes(size_t(width) * height * ((depth + 7) / 8), 'x');
  return h;
}

struct SignatureCase {
  const char* name;
  Bytes bytes;
  // A code of -1 stands for an unknown type and goes with flags of 0 and an empty item list in
  // every such row.
  int code;
  uint8_t flags;
  const char* items;
};

std::vector<SignatureCase> SignatureCases() {
  // Neutral filler that keeps a sample's start and end patterns apart, so that each is tested at
  // its own place.
  const Bytes body(40, 'q');
  // Many rows are pairs that differ in one detail, so the second shows which detail decides. The
  // ten-byte PDF passes and the nine-byte one, lacking the line feed before its marker, does not.
  // A TGA header for 30 x 20 pixels of 3 bytes needs 1,800 bytes and is refused with 99, whereas
  // the run-length row passes with 16, since its packed size does not follow from the dimensions.
  // Rows named "before" fix which of two fitting signatures wins; changing the order of the checks
  // would break them.
  return {
      {"png", kPngHead + body + kPngEnd, 118, 0x09, ".PNG|"},
      {"png without IEND at the end", kPngHead + body + kPngEnd + "x", -1, 0, ""},
      {"png signature alone", kPngHead, -1, 0, ""},
      {"jpeg jfif", Hex({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}) + "JFIF" + '\0' + body + Hex({0xFF, 0xD9}),
       138, 0x0B, ".JFIF|.JPE|.JPEG|.JPG|"},
      {"jpeg exif",
       Hex({0xFF, 0xD8, 0xFF, 0xE1, 0x12, 0x34}) + "Exif" + '\0' + body + Hex({0xFF, 0xD9}), 139,
       0x09, ".JPG|"},
      {"jpeg spiff",
       Hex({0xFF, 0xD8, 0xFF, 0xE8, 0, 0}) + "SPIFF" + '\0' + body + Hex({0xFF, 0xD9}), 140, 0x09,
       ".JPG|"},
      {"truncated jpeg", Hex({0xFF, 0xD8, 0xFF, 0xE1, 0, 0}) + "Exif" + '\0' + body, -1, 0, ""},
      {"gif87a", "GIF87a" + body + Hex({0x00, 0x3B}), 51, 0x09, ".GIF|"},
      {"gif89a", "GIF89a" + body + Hex({0x00, 0x3B}), 51, 0x09, ".GIF|"},
      {"gif without trailer", "GIF89a" + body, -1, 0, ""},
      {"pdf", "%PDF-1.4\n" + body + "\n%%EOF\n", 30, 0x03, ".PDF|.FDF|.AI|"},
      {"pdf with CR LF and NUL padding", "%PDF-1.7" + body + "\r\n%%EOF\r\n" + Bytes(5, '\0'), 30,
       0x03, ".PDF|.FDF|.AI|"},
      {"pdf marker at the window start", "%PDF-1.4" + body + "xxx%%EOFabcd", -1, 0, ""},
      {"pdf marker not after a line end", "%PDF-1.4" + body + "xx %%EOF\n", -1, 0, ""},
      {"pdf of ten bytes", "%PDF\n%%EOF", 30, 0x03, ".PDF|.FDF|.AI|"},
      {"pdf of nine bytes", "%PDF%%EOF", -1, 0, ""},
      {"webp", "RIFF" + Hex({1, 2, 3, 4}) + "WEBPVP8 " + body, 89, 0x08, ".WEBP|"},
      {"riff wave", "RIFF" + Hex({1, 2, 3, 4}) + "WAVEfmt " + body, -1, 0, ""},
      {"pcx bilevel", Hex({0x0A, 0x05, 0x01, 0x01}) + body, 23, 0x0B, ".PCX|"},
      // Other depths by their header: 8 bits in one or three planes, 4 bits in four.
      {"pcx 8 bits", PcxHeader(8, 1), 23, 0x0B, ".PCX|"},
      {"pcx 24 bits", PcxHeader(8, 3), 23, 0x0B, ".PCX|"},
      {"pcx 16 colours in planes", PcxHeader(1, 4), 23, 0x0B, ".PCX|"},
      {"pcx 4 bits", PcxHeader(4, 1), 23, 0x0B, ".PCX|"},
      {"pcx header of 7 bits", PcxHeader(7, 1), -1, 0, ""},
      {"pcx header cut short", PcxHeader(8, 1).substr(0, 100), -1, 0, ""},
      {"text starting with a line feed", "\n" + Bytes(200, 'a'), -1, 0, ""},
      {"dds", "DDS " + Hex({0x7C, 0, 0, 0}) + body, 146, 0x08, ".DDS|"},
      {"dds of another header size", "DDS " + Hex({0x7D, 0, 0, 0}) + body, -1, 0, ""},
      {"tga footer", Hex({0, 0, 10, 0}) + body + Bytes(8, '\0') + kTgaFooter, 0, 0x08, ".TGA|"},
      {"tga footer alone", kTgaFooter, 0, 0x08, ".TGA|"},
      {"seventeen footer bytes", kTgaFooter.substr(1), -1, 0, ""},
      // Without the footer, by a header that holds together and data enough for it: true colour
      // (which begins like a cursor directory of no images), grey, colour-mapped, run-length.
      {"tga true colour", TgaHeader(0, 0, 2, 24, 3, 2), 0, 0x08, ".TGA|"},
      {"tga with an identification field", TgaHeader(5, 0, 2, 32, 3, 2), 0, 0x08, ".TGA|"},
      {"tga grey", TgaHeader(0, 0, 3, 8, 3, 2), 0, 0x08, ".TGA|"},
      {"tga colour-mapped", TgaHeader(0, 1, 1, 8, 3, 2), 0, 0x08, ".TGA|"},
      {"tga run-length", TgaHeader(0, 0, 10, 24, 200, 2, false) + Bytes(16, 'r'), 0, 0x08, ".TGA|"},
      {"tga header with too little data", TgaHeader(0, 0, 2, 24, 30, 20, false) + Bytes(99, 'x'),
       -1, 0, ""},
      {"tga depth 12", TgaHeader(0, 0, 2, 12, 3, 2), -1, 0, ""},
      {"tga mapped without a map", TgaHeader(0, 0, 1, 8, 3, 2), -1, 0, ""},
      {"cursor directory of one image", Hex({0, 0, 2, 0, 1, 0}) + body, 13, 0x08, ".CUR|"},
      {"ax before exe", Hex({0x4D, 0x5A, 0x90, 0, 3, 0, 0, 0}) + body, 68, 0x00, ".AX|"},
      {"exe", Hex({0x4D, 0x5A, 0x50, 0}) + body, 67, 0x02,
       ".COM|.DLL|.DRV|.EXE|.PIF|.QTS|.QTX|.SYS|"},
      {"cr2 before tiff", Hex({0x49, 0x49, 0x2A, 0, 0x10, 0, 0, 0x0C, 0x52, 0}) + body, 58, 0x08,
       ".CR2|"},
      {"tiff little endian", Hex({0x49, 0x49, 0x2A, 0, 8, 0, 0, 0}) + body, 54, 0x0A,
       ".TIF|.TIFF|"},
      {"tiff big endian", Hex({0x4D, 0x4D, 0, 0x2A}) + body, 54, 0x0A, ".TIF|.TIFF|"},
      {"bigtiff", Hex({0x4D, 0x4D, 0, 0x2B}) + body, 63, 0x0A, ".TIF|.TIFF|"},
      {"zip", Hex({0x50, 0x4B, 0x03, 0x04, 0x14, 0, 0, 0}) + body, 75, 0x00, ".ZIP|"},
      {"office zip", Hex({0x50, 0x4B, 0x03, 0x04, 0x14, 0, 0x06, 0}) + body, 78, 0x02,
       ".DOCX|.PPTX|.XLSX|"},
      {"pklite in a zip", Hex({0x50, 0x4B, 0x03, 0x04, 0x14, 0, 0, 0}) + Bytes(22, 'z') + "PKLITE",
       75, 0x00, ".ZIP|"},
      {"pklite", Bytes(30, 'Z') + "PKLITE" + body, 82, 0x00, ".ZIP|"},
      {"pdb by offset", "name-of-db-" + Bytes(24, '\0') + body, 1, 0x00, ".PDB|"},
      {"qbm by offset", Bytes(512, 'Z') + Hex({0xFD, 0xFF, 0xFF, 0xFF, 0x04}), 135, 0x00, ".QBM|"},
      {"rtf shorter than its end test", "{\\rtf1", 113, 0x01, ".RTF|"},
      {"rtf", "{\\rtf1 hello\\par }}", 113, 0x01, ".RTF|"},
      {"rtf with a wrong end", "{\\rtf1 hello\\par }", -1, 0, ""},
      {"art v4", Hex({0x4A, 0x47, 0x04, 0x0E}) + body + Hex({0xCF, 0xC7, 0xCB}), 61, 0x09, ".ART|"},
      {"art v3", Hex({0x4A, 0x47, 0x03, 0x0E}) + body + Hex({0xD0, 0xCB, 0, 0}), 61, 0x09, ".ART|"},
      {"art v3 with the v4 end", Hex({0x4A, 0x47, 0x03, 0x0E}) + body + Hex({0xCF, 0xC7, 0xCB}), -1,
       0, ""},
      {"com", Hex({0xEB, 0x10}) + body, 133, 0x02, ".COM|.SYS|"},
      {"disk image before com", Hex({0xEB, 0x3C, 0x90, 0x2A}) + body, 134, 0x08, ".IMG|"},
      {"pgm binary", "P5\n3 2\n255\n" + Bytes(6, 'a'), 72, 0x08, ".PGM|"},
      // Any separator or a comment after the magic, and the size as numbers.
      {"pgm binary after a space", "P5 3 2 255\n" + Bytes(6, 'a'), 72, 0x08, ".PGM|"},
      {"pgm text", "P2\r\n3 2\r\n255\r\n1 2 3 4 5 6\n", 72, 0x08, ".PGM|"},
      {"ppm", "P6\n1 1\n255\nabc", 148, 0x08, ".PPM|"},
      {"ppm text with a comment", "P3 # made by hand\n# more\n1 1 255 1 2 3\n", 148, 0x08, ".PPM|"},
      {"pbm", "P4\t8 1\n\xAA", 147, 0x08, ".PBM|"},
      {"pbm text", "P1\f2 1 0 1", 147, 0x08, ".PBM|"},
      {"p7 is no netpbm image here", "P7\nWIDTH 1\n", -1, 0, ""},
      {"text that starts like netpbm", "P1 is the first point", -1, 0, ""},
      {"netpbm magic without a size", "P6\n# only a comment", -1, 0, ""},
      {"nothing known", "hello world", -1, 0, ""},
      {"one byte", "\x01", -1, 0, ""},
  };
}

TEST(FileTypeDetection, SignatureTableInMemoryAndInFiles) {
  qvtest::TempDir dir;
  int n = 0;
  for (const SignatureCase& c : SignatureCases()) {
    // Adds the row's name to each failure message, as the checks below share the same source lines
    // for the whole table.
    SCOPED_TRACE(c.name);
    // Only samples with a known type are handed on as seeds; the rejected ones are skipped.
    if (c.code >= 0) qvtest::SaveFuzzSeed("file_type", c.name, c.bytes);
    const Detected memory = DetectMemory(c.bytes);
    EXPECT_EQ(memory.code, c.code);
    EXPECT_EQ(memory.flags, c.flags);
    EXPECT_EQ(memory.items, c.items);
    // Each row gets its own numbered file, because the row names contain spaces and are meant for
    // reading.
    const std::string path = dir.file("case" + std::to_string(n++));
    ASSERT_TRUE(qvtest::WriteFile(path, c.bytes));
    const Detected file = DetectPath(path);
    EXPECT_EQ(file.code, c.code);
    EXPECT_EQ(file.flags, c.flags);
    EXPECT_EQ(file.items, c.items);
  }
}

TEST(FileTypeDetection, LargeFilesAreJudgedByTheirFirstAndLastBlocks) {
  qvtest::TempDir dir;
  // Much longer than two blocks, so bytes placed between head and tail are out of reach of a check
  // that reads only those.
  const std::string middle(100000, 'm');
  // The last two rows sit on the border. With 8 + 4,080 + 8 = 4,096 bytes the file is exactly one
  // block; with one byte more the last block begins at offset 1 and overlaps the first almost
  // completely. Both must still be found to be PNG.
  struct {
    Bytes bytes;
    int code;
  } cases[] = {
      {kPngHead + middle + kPngEnd, 118},
      // The IEND bytes lie inside the first block but not at the end.
      {kPngHead + kPngEnd + middle, -1},
      {"%PDF-1.5" + middle + "\n%%EOF\n", 30},
      {"%PDF-1.5\n%%EOF\n" + middle, -1},
      {"zzzz" + middle + Bytes(8, '\0') + kTgaFooter, 0},
      // Exactly one block: head and tail are the same bytes.
      {kPngHead + Bytes(4096 - 16, 'm') + kPngEnd, 118},
      {kPngHead + Bytes(4097 - 16, 'm') + kPngEnd, 118},
  };
  for (const auto& c : cases) {
    // Only the two samples of about one block pass this limit; those with the long middle part are
    // kept out of the seeds.
    if (c.bytes.size() < 5000) qvtest::SaveFuzzSeed("file_type", "png of one block", c.bytes);
    // The same name serves every round, so each write has to replace the earlier content
    // completely, even when the new sample is shorter.
    const std::string path = dir.file("big");
    ASSERT_TRUE(qvtest::WriteFile(path, c.bytes));
    EXPECT_EQ(DetectPath(path).code, c.code) << c.bytes.size();
    // The bytes in memory are all at hand, but the verdict must be the same as for the file,
    // including the refusal when the end marker lies in the middle.
    EXPECT_EQ(DetectMemory(c.bytes).code, c.code) << c.bytes.size();
  }
}

TEST(FileTypeDetection, ReaderIsReadFromItsStartWhereverItStood) {
  qvtest::TempDir dir;
  const std::string path = dir.file("gif");
  ASSERT_TRUE(qvtest::WriteFile(path, "GIF89a" + Bytes(5000, 'g') + Hex({0x00, 0x3B})));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  LBufferedFileReader reader(fd);
  uint8_t skipped[100];
  // Moves the reader 100 bytes on, into the filler. Detection that continued from there would see
  // neither the GIF signature nor any other and return -1.
  ASSERT_EQ(reader.Read(skipped, sizeof skipped), sizeof skipped);
  uint8_t flags = 0;
  char extensions[kShortStringSize];
  EXPECT_EQ(DetectFileType(&reader, &flags, extensions), 51);
  EXPECT_EQ(flags, 0x09);
  EXPECT_EQ(Items(extensions), ".GIF|");
  close(fd);

  LBufferedFileReader closed;
  // Flags and extensions still hold the GIF result from above, so the checks that follow show that
  // a reader without a file clears both, including the second NUL that closes an empty list.
  EXPECT_EQ(DetectFileType(&closed, &flags, extensions), -1);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(extensions[0], 0);
  EXPECT_EQ(extensions[1], 0);
  // The output parameters may be null; the call must still return its code.
  EXPECT_EQ(DetectFileType(nullptr, nullptr, nullptr), -1);
}

TEST(FileTypeDetection, PathsThatCannotBeRead) {
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("empty"), ""));
  EXPECT_EQ(DetectPath(dir.file("empty")).code, -1);
  EXPECT_EQ(DetectPath(dir.file("missing")).code, -1);
  // A folder can be opened for reading, but it holds no bytes to judge and has to end as unknown
  // like the empty and the missing file.
  EXPECT_EQ(DetectPath(dir.path()).code, -1);
  EXPECT_EQ(DetectPath("").code, -1);
  EXPECT_EQ(DetectFileTypeOfPath(nullptr, nullptr, nullptr), -1);
  // The length claims ten bytes, so the null pointer must be noticed before any of them is read.
  EXPECT_EQ(DetectFileTypeOfMemory(nullptr, 10, nullptr, nullptr), -1);

  // A FIFO without a writer must neither block the open nor count as a file.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Detected d = DetectPath(fifo);
  EXPECT_EQ(d.code, -1);
  // DetectPath started with 0xEE, so 0 means that the early way out still sets the outputs.
  EXPECT_EQ(d.flags, 0);
  EXPECT_EQ(d.items, "");
}

TEST(FileTypeDetection, ExclusivelyLockedFileGivesUpAfterTheTimeOut) {
  qvtest::TempDir dir;
  const std::string path = dir.file("locked.png");
  ASSERT_TRUE(qvtest::WriteFile(path, kPngHead + kPngEnd));
  const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // An flock lock belongs to the opened file and not to the process, so this descriptor conflicts
  // with the one that detection opens itself, even though both are in the same process.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_EQ(DetectPath(path).code, -1);
  flock(holder, LOCK_UN);
  // The same file is recognised as soon as the lock is gone, which shows that the lock caused the
  // -1 and not the content, a bare signature and end of 16 bytes.
  EXPECT_EQ(DetectPath(path).code, 118);
  close(holder);
}

TEST(FileTypeDetection, ExtensionListsStopAtTheBufferSize) {
  char out[kShortStringSize];
  // Bit 0x02 is what marks the names as a list; 0x08 does not, so a single name with one NUL is
  // enough here.
  FormatExtensionList(out, "TGA", 0x08);
  EXPECT_EQ(memcmp(out, ".TGA\0\0", 6), 0);
  // Without the list bit only the first name counts.
  FormatExtensionList(out, "ONE\0TWO\0", 0x00);
  EXPECT_EQ(Items(out), ".ONE|");
  FormatExtensionList(out, "ONE\0TWO\0", 0x02);
  // Compares 11 bytes: two items of 4 characters with a NUL each, and the closing NUL. Items alone
  // would not show an item boundary written wrongly beyond the end of the list.
  EXPECT_EQ(memcmp(out, ".ONE\0.TWO\0\0", 11), 0);

  // Items of 52 bytes: four fit with the closing NUL (209 bytes), a fifth would need 261.
  const std::string name(50, 'N');
  std::string list;
  for (int i = 0; i < 6; ++i) list += name + '\0';
  // The string's own terminator follows the NUL of the sixth name and closes the input list.
  FormatExtensionList(out, list.c_str(), 0x02);
  EXPECT_EQ(Items(out),
            std::string("." + name + "|") + "." + name + "|." + name + "|." + name + "|");
  // Four items take 208 bytes, so the closing NUL is at offset 208. The item that does not fit is
  // left out whole instead of being cut.
  EXPECT_EQ(out[4 * 52], 0);

  // The buffer still holds the four long items, so two NULs at its start prove that a null list is
  // written as an empty one.
  FormatExtensionList(out, nullptr, 0x02);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
}

// Files written by ImageMagick, detected from their bytes; a renamed file keeps its type.
TEST(FileTypeDetection, FilesWrittenByImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  struct {
    const char* output;
    std::vector<std::string> options;
    int code;
    // Here -1 means that the code alone leads to no codec, although the type itself is recognised.
    int32_t id;  // ImageCodecFromFileType of the code
  } cases[] = {
      {"a.png", {}, 118, kImageCodecPNG},
      {"a.gif", {}, 51, kImageCodecGIF},
      {"a.jpg", {}, 138, kImageCodecJPEG},
      {"a.bmp", {}, 41, kImageCodecBMP},
      {"a.tif", {"-define", "tiff:endian=lsb"}, 54, kImageCodecTIFF},
      {"b.tif", {"-define", "tiff:endian=msb"}, 54, kImageCodecTIFF},
      {"a.psd", {}, 38, kImageCodecPSD},
      {"a.webp", {}, 89, kImageCodecWEBP},
      {"a.ras", {}, 95, kImageCodecRAS},
      {"a.jp2", {}, 2, kImageCodecJPEG2000},
      {"a.ico", {}, 10, kImageCodecICO},
      {"a.hdr", {}, 28, -1},
      {"a.sgi", {"-depth", "8", "-compress", "RLE"}, 22, -1},
      {"a.dpx", {}, 92, -1},
      {"a.cin", {}, 116, kImageCodecRawKodak},
      {"a.dcx", {}, 121, -1},
      {"a.cals", {}, 109, -1},
      {"a.pgm", {"-depth", "8"}, 72, kImageCodecPNM},
      {"b.pgm", {"-depth", "8", "-compress", "none"}, 72, kImageCodecPNM},
      // PCX of every depth, by its header (before the database signature that its zeros from
      // offset 11 on would make).
      {"a.pcx", {}, 23, kImageCodecPCX},
      {"b.pcx", {"-monochrome"}, 23, kImageCodecPCX},
      {"c.pcx", {"-type", "palette"}, 23, kImageCodecPCX},
      {"a.ppm", {}, 148, kImageCodecPNM},
      {"b.ppm", {"-compress", "none"}, 148, kImageCodecPNM},
      {"a.pbm", {}, 147, kImageCodecPNM},
      {"a.dds", {}, 146, kImageCodecDDS},
      {"b.dds", {"-define", "dds:compression=none"}, 146, kImageCodecDDS},
      // No footer: known by the header, and named by the extension items.
      {"a.tga", {}, 0, -1},
      {"b.tga", {"-compress", "RLE"}, 0, -1},
  };
  // The files are written side by side: each run of the tool mostly waits for its start.
  constexpr size_t kCaseCount = sizeof cases / sizeof cases[0];
  // Sized before any thread starts: each writer fills only its own element, so no lock is needed,
  // and the vector does not grow and move while they run.
  std::vector<qvtest::ToolResult> runs(kCaseCount);
  std::vector<std::thread> writers;
  for (size_t i = 0; i < kCaseCount; ++i) {
    // The index is captured by value because the loop changes it while the threads run. Everything
    // else is captured by reference and must outlive them, which the joins below ensure.
    writers.emplace_back([&, i] {
      std::vector<std::string> argv = {convert, "-size", "24x16", "gradient:red-blue"};
      // The options stand after the generated image and before the output name, so they act on how
      // that image is written. The output's extension then selects the format.
      argv.insert(argv.end(), cases[i].options.begin(), cases[i].options.end());
      argv.push_back(dir.file(cases[i].output));
      runs[i] = qvtest::RunTool(argv);
    });
  }
  // All writers must have finished before the first result is read or the first file is examined.
  for (std::thread& writer : writers) writer.join();
  for (size_t i = 0; i < kCaseCount; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.output);
    const qvtest::ToolResult& run = runs[i];
    if (run.exitCode != 0) {
      // A coder that this ImageMagick build lacks says nothing about detection.
      std::printf("convert cannot write %s here: %s\n", c.output, run.errorOutput.c_str());
      // Skips this row only; the remaining formats are still checked.
      continue;
    }
    const Detected d = DetectPath(dir.file(c.output));
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(ImageCodecFromFileType(d.code), c.id);
  }

  // A PNG under a JPEG name: the name says JPG, the bytes say PNG.
  const std::string renamed = dir.file("holiday.jpg");
  // Takes a.png away from its old name, so it has to come after the loop that examines that file.
  ASSERT_EQ(rename(dir.file("a.png").c_str(), renamed.c_str()), 0);
  LImageCodec byName;
  ASSERT_TRUE(byName.SetFromFileName(renamed.c_str()));
  EXPECT_EQ(byName.id, kImageCodecJPG);
  const Detected d = DetectPath(renamed);
  EXPECT_EQ(d.code, 118);
  EXPECT_EQ(ImageCodecFromFileType(d.code), kImageCodecPNG);
  EXPECT_EQ(d.items, ".PNG|");

  // A TGA file is named by its extension items, which the detected-format look-up follows.
  const Detected tga = DetectPath(dir.file("a.tga"));
  EXPECT_EQ(tga.items, ".TGA|");
  // Detected keeps only the joined text with bars, but the look-up needs the raw NUL-separated
  // list, so the file is examined again into a plain buffer.
  char items[kShortStringSize] = {};
  DetectFileTypeOfPath(dir.file("a.tga").c_str(), nullptr, items);
  // Code 0 by itself gave no codec in the table above; together with the item ".TGA" it leads to
  // the TGA codec.
  EXPECT_EQ(ImageCodecFromDetection(tga.code, items), kImageCodecTGA);
}

}  // namespace
