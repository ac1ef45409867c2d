// Exif carried from a camera JPEG into converted JPEG, PNG and TIFF files, checked with exiftool:
// the tags survive, Orientation becomes 1 when the pixels were turned, a TIFF keeps its later
// pages and pixels; damaged trees (pointer loops, oversized blocks) are refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ImageioTestUtil.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageSink.h"
#include "codecs/formats/ExifMetadata.h"

namespace {

using imageiotest::Load;
using imageiotest::Photo;

// A camera's JPEG: ours, then tagged by exiftool.
std::string CameraJpeg(const std::string& exiftool, const qvtest::TempDir& dir) {
  const std::string path = dir.file("camera.jpg");
  EXPECT_TRUE(imageiotest::Save(Photo(48, 32), path));
  const qvtest::ToolResult tagged = qvtest::RunTool(
      {exiftool, "-q", "-overwrite_original", "-n", "-Make=Quill Optics", "-Model=QX 100",
       "-DateTimeOriginal=2024:05:06 07:08:09", "-Orientation=6", "-GPSLatitude=48.5",
       "-GPSLatitudeRef=N", "-GPSLongitude=11.25", "-GPSLongitudeRef=E", path});
  EXPECT_EQ(0, tagged.exitCode) << tagged.errorOutput;
  return path;
}

std::string Tags(const std::string& exiftool, const std::string& path) {
  return qvtest::RunTool({exiftool, "-s3", "-n", "-Make", "-Model", "-DateTimeOriginal",
                          "-Orientation", "-GPSLatitude", "-GPSLongitude", path})
      .output;
}

TEST(ExifCarry, CameraTagsReachJpegPngAndTiff) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  qvtest::TempDir dir;
  const std::string camera = CameraJpeg(exiftool, dir);
  imageiotest::Loaded upright = Load(camera);
  ASSERT_EQ(0, upright.result);
  ASSERT_EQ(32, upright.image.GetWidth());  // turned by orientation 6
  for (const char* extension : {"jpg", "png", "tif"}) {
    SCOPED_TRACE(extension);
    const std::string out = dir.file(std::string("converted.") + extension);
    ASSERT_TRUE(imageiotest::Save(upright.image, out));
    ASSERT_TRUE(CarryExifMetadata(camera.c_str(), out.c_str(), true, 11811, 11811));
    EXPECT_EQ("Quill Optics\nQX 100\n2024:05:06 07:08:09\n1\n48.5\n11.25\n", Tags(exiftool, out));
    const qvtest::ToolResult resolution =
        qvtest::RunTool({exiftool, "-s3", "-n", "-EXIF:XResolution", "-EXIF:ResolutionUnit", out});
    EXPECT_EQ("300\n2\n", resolution.output);
    // The pixels are untouched and the file still loads upright (orientation 1 now).
    imageiotest::Loaded back = Load(out);
    ASSERT_EQ(0, back.result);
    EXPECT_EQ(32, back.image.GetWidth());
    if (std::string(extension) != "jpg") {
      EXPECT_EQ(99.0, imageiotest::Psnr(upright.image, back.image));
    }
  }
  // Pixels not turned: the orientation stays as the camera wrote it.
  const std::string kept = dir.file("kept.jpg");
  ASSERT_TRUE(imageiotest::Save(Photo(48, 32), kept));
  ASSERT_TRUE(CarryExifMetadata(camera.c_str(), kept.c_str(), false, 0, 0));
  EXPECT_EQ("Quill Optics\nQX 100\n2024:05:06 07:08:09\n6\n48.5\n11.25\n", Tags(exiftool, kept));
}

TEST(ExifCarry, TiffKeepsEveryPageAndItsPixels) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  qvtest::TempDir dir;
  const std::string camera = CameraJpeg(exiftool, dir);
  const std::string out = dir.file("doc.tif");
  {
    LImageEncodeSettings settings;
    LImageFileWriter writer;
    ASSERT_EQ(0, writer.Create(nullptr, out.c_str(), kImageCodecTIFF, &settings));
    for (int k = 0; k < 3; ++k) {
      const LImageBuffer page = Photo(30 + k, 20, k == 2);
      ASSERT_EQ(0, writer.AddFrame(nullptr, &page));
    }
    ASSERT_TRUE(writer.Commit());
  }
  ASSERT_TRUE(CarryExifMetadata(camera.c_str(), out.c_str(), true, 0, 0));
  const qvtest::ToolResult info = qvtest::RunTool({tiffinfo, out});
  EXPECT_EQ(0, info.exitCode) << info.errorOutput;
  EXPECT_EQ("Quill Optics\nQX 100\n2024:05:06 07:08:09\n1\n48.5\n11.25\n", Tags(exiftool, out));
  for (uint64_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    uint64_t count = 0;
    imageiotest::Loaded frame = imageiotest::LoadFrame(out, n, &count);
    ASSERT_EQ(0, frame.result);
    EXPECT_EQ(3u, count);
    const LImageBuffer expected = Photo(30 + int(n) - 1, 20, n == 3);
    EXPECT_EQ(99.0, imageiotest::Psnr(expected, frame.image, true));
  }
}

// A little-endian Exif block with one directory whose Exif pointer leads back to itself.
std::vector<uint8_t> LoopingBlock() {
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
  put16(2);
  put16(kExifTagOrientation), put16(3), put32(1), put32(3);
  put16(0x8769), put16(4), put32(1), put32(8);  // the Exif directory: the first one again
  put32(8);                                     // and the next directory: the first one again
  return b;
}

TEST(ExifRead, LoopsAndOversizedBlocksAreRefused) {
  const std::vector<uint8_t> looping = LoopingBlock();
  LExifTagList tags;
  // Read once, without following the loop forever.
  ReadExifFromMemory(looping.data(), looping.size(), tags);
  ASSERT_LE(tags.size(), 2u);
  for (const LExifTag& tag : tags) EXPECT_LE(tag.children.size(), 2u);
  // An APP1 segment never passes the 64 KiB its length field can say: an entry too large for it
  // is left out, or the tree refused.
  LExifTagList big;
  LExifTag comment;
  comment.tag = 0x010E;  // ImageDescription
  comment.type = 2;
  comment.count = 70000;
  comment.data.assign(70000, 'x');
  big.push_back(comment);
  std::vector<uint8_t> segment;
  if (BuildExifApp1Segment(big, segment)) {
    ASSERT_GE(segment.size(), 4u);
    EXPECT_LE(segment.size(), 65537u);
    EXPECT_EQ(segment.size() - 2, size_t(segment[2]) << 8 | segment[3]);
  }
  // A JPEG whose APP1 claims more bytes than the file holds still loads (its Exif is ignored).
  qvtest::TempDir dir;
  const std::string path = dir.file("claim.jpg");
  ASSERT_TRUE(imageiotest::Save(Photo(16, 16), path));
  std::string file = qvtest::ReadFile(path);
  const std::string app1 = std::string("\xFF\xE1\xFF\xFF", 4) + "Exif" + std::string(2, '\0') +
                           std::string(reinterpret_cast<const char*>(looping.data()) + 6,
                                       looping.size() - 6);
  file.insert(2, app1);
  ASSERT_TRUE(qvtest::WriteFile(path, file));
  EXPECT_EQ(2, Load(path).result);  // the segment swallows the picture: a damaged file
}

// ---- Exif trees as phone cameras write them, and damaged ones

// One directory of a little-endian Exif block being built: entries with their values in file
// order, sub-directories hung below pointer entries. A pointer's `at` overrides where it points.
struct Dir;
struct Entry {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  std::string bytes;  // the values, little-endian
  int child = -1;     // index of the sub-directory a pointer leads to
  int64_t at = -1;    // a pointer's own target instead of the sub-directory's place
};
struct Dir {
  std::vector<Entry> entries;
};

std::string Le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
  return s;
}
Entry Ascii(uint16_t tag, const std::string& text, bool nul = true) {
  return {tag, 2, uint32_t(text.size() + nul), text + (nul ? std::string(1, '\0') : "")};
}
Entry Shorts(uint16_t tag, std::vector<uint16_t> values, uint16_t type = 3) {
  Entry e{tag, type, uint32_t(values.size()), ""};
  for (uint16_t v : values) e.bytes += Le(v, 2);
  return e;
}
Entry Long(uint16_t tag, uint32_t v) { return {tag, 4, 1, Le(v, 4)}; }
Entry Rationals(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> values) {
  Entry e{tag, 5, uint32_t(values.size()), ""};
  for (auto [n, d] : values) e.bytes += Le(n, 4) + Le(d, 4);
  return e;
}
Entry Undefined(uint16_t tag, const std::string& bytes) {
  return {tag, 7, uint32_t(bytes.size()), bytes};
}
Entry Pointer(uint16_t tag, int child) { return {tag, 4, 1, Le(0, 4), child}; }

// The TIFF structure of dirs[0] and the directories below it: each directory, then its values,
// then its sub-directories, as cameras lay them out.
std::string BuildBlock(std::vector<Dir> dirs) {
  std::string out = "II" + Le(42, 2) + Le(8, 4);
  std::vector<std::pair<size_t, int>> patches;  // pointer value slot, directory index
  std::vector<size_t> placed(dirs.size(), 0);
  std::function<void(int)> put = [&](int index) {
    const Dir& dir = dirs[size_t(index)];
    if (out.size() & 1) out.push_back(0);
    placed[size_t(index)] = out.size();
    const size_t table = out.size();
    out += Le(dir.entries.size(), 2) + std::string(12 * dir.entries.size(), '\0') + Le(0, 4);
    for (size_t i = 0; i < dir.entries.size(); ++i) {
      const Entry& e = dir.entries[i];
      std::string slot = Le(e.tag, 2) + Le(e.type, 2) + Le(e.count, 4);
      if (e.bytes.size() <= 4) {
        slot += e.bytes + std::string(4 - e.bytes.size(), '\0');
      } else {
        if (out.size() & 1) out.push_back(0);
        slot += Le(out.size(), 4);
        out += e.bytes;
      }
      out.replace(table + 2 + 12 * i, 12, slot);
      if (e.at >= 0)
        out.replace(table + 2 + 12 * i + 8, 4, Le(uint64_t(e.at), 4));
      else if (e.child >= 0)
        patches.emplace_back(table + 2 + 12 * i + 8, e.child);
    }
    for (const Entry& e : dir.entries) {
      if (e.at < 0 && e.child >= 0 && !placed[size_t(e.child)]) put(e.child);
    }
  };
  put(0);
  for (auto [slot, index] : patches) out.replace(slot, 4, Le(placed[size_t(index)], 4));
  return out;
}

// What an Android camera writes: make, model and software, long texts, the Exif directory with
// its maker note and Interoperability directory, GPS with its processing method.
std::vector<Dir> PhoneTree() {
  std::vector<Dir> d(4);
  d[0].entries = {Shorts(256, {4032}),
                  Shorts(257, {3024}),
                  Ascii(271, "Quill Optics"),
                  Ascii(272, "QX 100 Pro"),
                  Shorts(274, {6}),
                  Rationals(282, {{72, 1}}),
                  Rationals(283, {{72, 1}}),
                  Shorts(296, {2}),
                  Ascii(305, "HDR+ 1.0.620048750zd " + std::string(300, 'v')),
                  Ascii(306, "2024:05:06 07:08:09"),
                  Shorts(531, {1}),
                  Pointer(34665, 1),
                  Pointer(34853, 2)};
  std::string maker = "QuillMakerNote";
  for (int i = 0; i < 20000; ++i) maker.push_back(char(i * 7));
  d[1].entries = {Rationals(33434, {{1, 120}}),
                  Rationals(33437, {{180, 100}}),
                  Shorts(34855, {100}),
                  Undefined(36864, "0232"),
                  Ascii(36867, "2024:05:06 07:08:09"),
                  Ascii(36868, "2024:05:06 07:08:09"),
                  Ascii(36880, "+02:00"),
                  Undefined(37121, std::string("\1\2\3\0", 4)),
                  Rationals(37386, {{4380, 1000}}),
                  Undefined(37500, maker),
                  Undefined(37510, std::string("ASCII\0\0\0", 8) + std::string(600, 'c')),
                  Ascii(37520, "620048"),
                  Undefined(40960, "0100"),
                  Shorts(40961, {65535}),
                  Long(40962, 4032),
                  Long(40963, 3024),
                  Pointer(40965, 3),
                  Ascii(42016, std::string(32, 'f'))};
  d[2].entries = {{0, 1, 4, std::string("\2\2\0\0", 4)},
                  Ascii(1, "N"),
                  Rationals(2, {{48, 1}, {30, 1}, {0, 1}}),
                  Ascii(3, "E"),
                  Rationals(4, {{11, 1}, {15, 1}, {0, 1}}),
                  {5, 1, 1, std::string(1, '\0')},
                  Rationals(6, {{519, 1}}),
                  Rationals(7, {{5, 1}, {8, 1}, {9, 1}}),
                  Undefined(27, std::string("ASCII\0\0\0", 8) + "GPS"),
                  Ascii(29, "2024:05:06")};
  d[3].entries = {Ascii(1, "R98"), Undefined(2, "0100")};
  return d;
}

// An XMP packet of a depth photo, whose depth map lies in extended XMP segments.
std::string DepthXmp(const std::string& guid) {
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
         "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
         "xmlns:GDepth='http://ns.google.com/photos/1.0/depthmap/' "
         "xmlns:xmpNote='http://ns.adobe.com/xmp/note/' GDepth:Format='RangeInverse' "
         "GDepth:Near='0.25' GDepth:Far='4.5' GDepth:Mime='image/jpeg' xmpNote:HasExtendedXMP='" +
         guid + "'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

std::string Segment(uint8_t marker, const std::string& payload) {
  return std::string{char(0xFF), char(marker), char((payload.size() + 2) >> 8),
                     char((payload.size() + 2) & 0xFF)} +
         payload;
}

// Our JPEG with the phone's segments after SOI and a second JPEG (the depth map) after its end.
std::string PhoneJpeg(const std::string& plain, const std::string& block,
                      const std::string& depth) {
  const std::string guid(32, 'A');
  std::string extended =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description GDepth:Data='";
  for (int i = 0; i < 40000; ++i) extended.push_back("QUJD"[i % 4]);
  extended += "'/></rdf:RDF></x:xmpmeta>";
  std::string segments =
      Segment(0xE1, std::string("Exif\0\0", 6) + block) +
      Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + DepthXmp(guid));
  constexpr size_t kChunk = 65000;
  for (size_t at = 0; at < extended.size(); at += kChunk) {
    const std::string part = extended.substr(at, kChunk);
    segments += Segment(
        0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35) + guid +
                  std::string{char(extended.size() >> 24), char(extended.size() >> 16),
                              char(extended.size() >> 8), char(extended.size())} +
                  std::string{char(at >> 24), char(at >> 16), char(at >> 8), char(at)} + part);
  }
  return plain.substr(0, 2) + segments + plain.substr(2) + depth;
}

// What libtiff says of a file but for the Interoperability pointer, which its Exif field table
// does not name.
std::string LibtiffComplaints(const std::string& errors) {
  std::string kept;
  for (size_t at = 0, end; at < errors.size(); at = end + 1) {
    end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    const std::string line = errors.substr(at, end - at);
    if (line.find("Unknown field with tag 40965 ") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

// Exif trees of phones and damaged ones, carried into a TIFF: every directory written reads
// back in libtiff (tiffinfo walks the Exif and GPS directories) and passes exiftool's checks.
TEST(ExifCarry, PhoneAndDamagedTreesGiveValidTiffDirectories) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  QV_REQUIRE_TOOL(tiffdump, "tiffdump");
  qvtest::TempDir dir;
  const std::string plainPath = dir.file("plain.jpg");
  ASSERT_TRUE(imageiotest::Save(Photo(64, 48), plainPath));
  const std::string plain = qvtest::ReadFile(plainPath);
  ASSERT_TRUE(imageiotest::Save(Photo(16, 12), dir.file("depth.jpg")));
  const std::string depth = qvtest::ReadFile(dir.file("depth.jpg"));
  using Edit = std::function<void(std::vector<Dir>&)>;
  const std::vector<std::pair<const char*, Edit>> cases = {
      {"phone", [](std::vector<Dir>&) {}},
      {"Interoperability pointer past the end",
       [](std::vector<Dir>& d) { d[1].entries[16].at = 0x7FFFFF00; }},
      {"Interoperability pointer back to the first directory",
       [](std::vector<Dir>& d) { d[1].entries[16].at = 8; }},
      {"GPS of signed values only",
       [](std::vector<Dir>& d) {
         d[2].entries = {Shorts(6, {5}, 8), Shorts(7, {1, 2, 3}, 8)};
       }},
      {"GPS directory of no entries", [](std::vector<Dir>& d) { d[2].entries.clear(); }},
      {"maker notes only in the Interoperability directory",
       [](std::vector<Dir>& d) { d[3].entries = {Undefined(2, std::string(40, 'm'))}; }},
      {"text past 16384 bytes without its zero",
       [](std::vector<Dir>& d) { d[0].entries[8] = Ascii(305, std::string(20000, 's'), false); }},
      {"short text without its zero",
       [](std::vector<Dir>& d) { d[0].entries[3] = Ascii(272, "QX 100 Pro", false); }},
      {"more than 16384 values",
       [](std::vector<Dir>& d) {
         d[1].entries[10] =
             Undefined(37510, std::string("ASCII\0\0\0", 8) + std::string(20000, 'u'));
       }},
  };
  for (const auto& [name, edit] : cases) {
    SCOPED_TRACE(name);
    std::vector<Dir> tree = PhoneTree();
    edit(tree);
    const std::string block = BuildBlock(tree);
    if (std::string(name) == "phone")
      qvtest::SaveFuzzSeed("exif", "phone.bin", "Exif" + std::string(2, '\0') + block);
    const std::string camera = dir.file("camera.jpg");
    ASSERT_TRUE(qvtest::WriteFile(camera, PhoneJpeg(plain, block, depth)));
    imageiotest::Loaded upright = Load(camera);
    ASSERT_EQ(0, upright.result);
    const std::string out = dir.file("converted.tif");
    ASSERT_TRUE(imageiotest::Save(upright.image, out));
    ASSERT_TRUE(CarryExifMetadata(camera.c_str(), out.c_str(), true, 11811, 11811));
    ASSERT_TRUE(WriteXmpToFile(ReadXmpFromFile(camera.c_str()), out.c_str()));
    const qvtest::ToolResult info = qvtest::RunTool({tiffinfo, out});
    EXPECT_EQ(0, info.exitCode);
    EXPECT_EQ("", LibtiffComplaints(info.errorOutput));
    const qvtest::ToolResult dump = qvtest::RunTool({tiffdump, out});
    EXPECT_EQ(0, dump.exitCode);
    EXPECT_EQ("", dump.errorOutput);
    const qvtest::ToolResult check =
        qvtest::RunTool({exiftool, "-validate", "-warning", "-error", "-a", "-s3", out});
    EXPECT_EQ("OK\n", check.output);
    EXPECT_EQ("Quill Optics\n", qvtest::RunTool({exiftool, "-s3", "-Make", out}).output);
    imageiotest::Loaded back = Load(out);
    ASSERT_EQ(0, back.result);
    EXPECT_EQ(99.0, imageiotest::Psnr(upright.image, back.image));
  }
}

}  // namespace
