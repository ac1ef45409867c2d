/*
 * Exercises the run-time codec library bindings and the zlib stream functions against what is
 * installed on the system. The first tests cover how entry points are resolved and what a binding
 * looks like after a failed load; the later ones push data through and compare the result with the
 * input, with a known shape or with what an outside tool makes of it. An absent library, font or
 * required tool leads to a skip, while python3 and convert merely add a cross-check when found.
 * The libjpeg code has to set its error handlers and jump target before the first call that can
 * fail.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include "base/threads/LProgressHandler.h"
#include "codecs/AvifComponent.h"
#include "codecs/ComponentBindings.h"
#include "codecs/ZlibStreams.h"
#include "codecs/FFmpegComponent.h"
#include "codecs/FreeTypeComponent.h"
#include "codecs/LMemoryOutput.h"
#include "pdf/content/LPDFGlyphPath.h"
#include "tests/base/SettingsTestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace component_bindings_test {

namespace {

// Reports cancellation from the first query on, so an operation given this handler has to stop
// with its cancelled result.
class CancelledHandler : public LDefaultProgressHandler {
 public:
  bool IsCancelled() override { return true; }
};

// Turns a failed lookup into an empty string, which the tests take as the sign to skip.
std::string SystemPath(const char* component) {
  std::string path;
  return IsComponentAvailable(component, path) ? path : std::string();
}

// A linear congruential generator, so the same seed gives the same bytes on each run. The state
// wraps modulo 2^32, and the top byte is taken because the low bits of such a generator repeat
// quickly. With seed 5 the first state is 5 * 1664525 + 1013904223 = 1022226848, whose top byte is
// 60.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return bytes;
}

// Copies the contents out, so the result can be altered or compared without touching the block.
std::vector<uint8_t> Bytes(const LMemoryBlock& block) {
  return std::vector<uint8_t>(block.GetData(), block.GetData() + block.GetSize());
}

// Each test sees an empty Components folder and no component server, so a component the
// system lacks is missing.
class ComponentBindingsTest : public qvtest::SettingsTest {
 protected:
  // Names a path in the test's own folder at which no test puts a library, so loading from it has
  // to fail.
  std::string EmptyFolderLibrary(const char* name) { return dir.file(name); }
};

// ---- The binding pattern

TEST_F(ComponentBindingsTest, MissingEntryPointPolicies) {
  const std::string zlib = SystemPath(kZlibComponentName);
  if (zlib.empty()) GTEST_SKIP() << "libz.so.1 is not installed";
  // The unknown name stands in the middle, so slot 0 shows what happens to a pointer already found
  // and slot 2 whether the search went on after the miss.
  const char* names[] = {"deflate", "no_such_entry_point", "inflate"};
  struct Case {
    LMissingEntryPoints policy;
    bool firstKept, lastKept, open;
  };
  // Both closing policies also clear the pointer found before the miss, since it would point into
  // a closed library. StopKeepOpen keeps deflate, never fills inflate and leaves the library open.
  for (const Case& c : {Case{LMissingEntryPoints::ClearAllAndClose, false, false, false},
                        Case{LMissingEntryPoints::StopAndClose, false, false, false},
                        Case{LMissingEntryPoints::StopKeepOpen, true, false, true}}) {
    LComponentLibrary library;
    ASSERT_TRUE(library.Open(zlib.c_str()));
    // The slots start uninitialised, so the checks on slots 0 and 2 count on the resolver writing
    // them even when it stops at slot 1.
    void* slots[3];
    EXPECT_FALSE(ResolveComponentEntryPoints(library, names, slots, 3, c.policy));
    EXPECT_EQ(c.firstKept, slots[0] != nullptr);
    EXPECT_EQ(c.lastKept, slots[2] != nullptr);
    EXPECT_EQ(c.open, library.IsOpen());
  }
  LComponentLibrary library;
  ASSERT_TRUE(library.Open(zlib.c_str()));
  const char* present[] = {"deflate", "inflate"};
  void* slots[2];
  // With no name missing, even the policy that clears everything must leave the pointers in place.
  EXPECT_TRUE(ResolveComponentEntryPoints(library, present, slots, 2,
                                          LMissingEntryPoints::ClearAllAndClose));
  EXPECT_TRUE(slots[0] && slots[1]);
}

TEST_F(ComponentBindingsTest, EachBindingResolvesItsDebianLibrary) {
  struct Case {
    const char* component;
    bool (*load)();
  };
  // The lambdas capture nothing, which lets them convert to plain function pointers. Each returns
  // true when its binding loads and a few chosen entry points are there.
  const Case cases[] = {
      {kJpegComponentName,
       [] {
         LJpegComponent jpeg;
         return jpeg.IsLoaded() && jpeg.jpeg_free_large && jpeg.jpeg_mem_dest;
       }},
      {"libraw",
       [] {
         LLibRawComponent raw;
         return raw.Load(nullptr) && raw.libraw_dcraw_clear_mem;
       }},
      {"libtiff5x64",
       [] {
         LTiffComponent tiff;
         return tiff.Load(nullptr) && tiff.TIFFReadRGBAImage && tiff.TIFFFdOpenExt;
       }},
      {kAvifComponentName,
       [] {
         LAvifComponent* avif = GetAvifComponent();
         // Calls into the library instead of just looking at pointers: the version must begin with
         // "0." and the result text must match. The second GetAvifComponent call has to return the
         // same shared object.
         return avif && std::strncmp(avif->avifVersion(), "0.", 2) == 0 &&
                std::string("OK") == avif->avifResultToString(AVIF_RESULT_OK) &&
                avif->avifPeekCompatibleFileType && avif == GetAvifComponent();
       }},
      {kFreeTypeComponentName, [] { return LFreeTypeComponent().IsLoaded(); }},
      {"ffmpeg",
       [] {
         LFFmpegLibraries* ffmpeg = GetFFmpegLibraries();
         // Registration and lock managers are gone from current versions; what remains is
         // found.
         return ffmpeg && ffmpeg->GetDecoderEntryPoints() && ffmpeg->GetFunction("sws_scale") &&
                ffmpeg->GetFunction("swr_convert") && !ffmpeg->GetFunction("no_such_name") &&
                ffmpeg->Find(LFFmpegLibraries::AvCodec, "avcodec_version");
       }},
  };
  // Counts the libraries tried, so a machine without any of them reports a skip and not an empty
  // pass.
  int bound = 0;
  for (const Case& c : cases) {
    if (SystemPath(c.component).empty()) {
      std::printf("skipped: the Debian library of component %s is not installed\n", c.component);
      continue;
    }
    EXPECT_TRUE(c.load()) << c.component;
    ++bound;
  }
  if (bound == 0) GTEST_SKIP() << "no component library is installed";
}

TEST_F(ComponentBindingsTest, MissingLibrariesLeaveBindingsUnloaded) {
  const std::string none = EmptyFolderLibrary("libnone.so.1");
  const std::string zlib = SystemPath(kZlibComponentName);
  // Ways to fail: a file that is not there, an empty path and, if zlib is installed, a library
  // that opens but has none of the wanted names.
  std::vector<std::string> paths = {none, ""};
  // A library that is there but is the wrong one lacks every entry point.
  if (!zlib.empty()) paths.push_back(zlib);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    LJpegComponent jpeg(path.c_str());
    EXPECT_FALSE(jpeg.IsLoaded());
    // After a failed load the function pointers must be null, so a caller that tests a pointer
    // sees the same answer as one that asks IsLoaded.
    EXPECT_EQ(nullptr, jpeg.jpeg_std_error);
    EXPECT_EQ(nullptr, jpeg.jpeg_free_large);
    LTiffComponent tiff;
    EXPECT_FALSE(tiff.LoadFromPath(path.c_str()));
    EXPECT_EQ(nullptr, tiff.TIFFOpen);
    LLibRawComponent raw;
    EXPECT_FALSE(raw.LoadFromPath(path.c_str()));
    EXPECT_FALSE(LAvifComponent(path.c_str()).IsLoaded());
    EXPECT_FALSE(LFreeTypeComponent(path.c_str()).IsLoaded());
    LJbig2EncoderComponent jbig2(path.c_str());
    EXPECT_FALSE(jbig2.IsLoaded());
  }
  // The JBIG2 encoder is no Debian library: its component is missing and no server is set.
  EXPECT_EQ(2, EnsureJbig2EncoderComponent(nullptr));
  LJbig2EncoderComponent jbig2;
  EXPECT_FALSE(jbig2.IsLoaded());
  uint8_t row[4] = {};
  // Starts at a value other than 0, so the check below proves that Encode writes the length even
  // when it cannot encode.
  int encodedLength = 7;
  EXPECT_EQ(nullptr, jbig2.Encode(32, 1, 1, row, &encodedLength));
  EXPECT_EQ(0, encodedLength);
  // Freeing null on an unloaded binding must be harmless, so callers can clean up after a failed
  // Encode without a test of their own.
  jbig2.Free(nullptr);
}

// ---- zlib (linked)

TEST_F(ComponentBindingsTest, ZlibDeflateAndInflate) {
  // Incompressible data larger than the first output block.
  const std::vector<uint8_t> noise = Noise(3 * 1024 * 1024 + 17, 5);
  LMemoryBlock packed, unpacked;
  ASSERT_EQ(0, ZlibDeflate(nullptr, noise.data(), uint32_t(noise.size()), &packed));
  // Noise does not shrink, so the stream holds the data plus the header, block and checksum bytes.
  EXPECT_GT(packed.GetSize(), noise.size());
  // The length is passed both ways: it goes in as the number of compressed bytes available and
  // comes back as the number consumed.
  uint32_t length = uint32_t(packed.GetSize());
  ASSERT_EQ(0, ZlibInflate(nullptr, packed.GetData(), &length, &unpacked, false));
  EXPECT_EQ(packed.GetSize(), length);
  EXPECT_EQ(noise, Bytes(unpacked));

  std::string text;
  // The lines repeat after 97 numbers, so this text compresses well, in contrast to the noise
  // above.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i % 97) + "\n";
  const uint8_t* textBytes = reinterpret_cast<const uint8_t*>(text.data());
  LMemoryBlock small;
  ASSERT_EQ(0, ZlibDeflate(nullptr, textBytes, uint32_t(text.size()), &small));
  std::vector<uint8_t> stream = Bytes(small);
  // An independent inflater reads what we wrote.
  const std::string python = qvtest::FindTool("python3");
  if (!python.empty()) {
    const std::string path = dir.file("stream.z");
    qvtest::WriteFile(path, std::string(stream.begin(), stream.end()));
    qvtest::ToolResult result = qvtest::RunTool(
        {python, "-c",
         "import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))",
         path});
    EXPECT_EQ(text, result.output);
  }

  // Only the checksum is wrong: accepted when asked to tolerate it.
  std::vector<uint8_t> badSum = stream;
  // A zlib stream ends with a four-byte Adler-32 checksum. XOR with a nonzero value is certain to
  // change its last byte, while the compressed data before it stays intact.
  badSum.back() ^= 0x5A;
  for (bool tolerate : {true, false}) {
    LMemoryBlock out;
    length = uint32_t(badSum.size());
    const int result = ZlibInflate(nullptr, badSum.data(), &length, &out, tolerate);
    EXPECT_EQ(tolerate ? 0 : 2, result);
    // A failed call reports 0 bytes consumed; a tolerated checksum error still reports the whole
    // stream.
    EXPECT_EQ(tolerate ? badSum.size() : 0u, length);
    if (tolerate) {
      EXPECT_EQ(text, std::string(out.GetData(), out.GetData() + out.GetSize()));
    }
  }
  // Damage inside the data is never tolerated.
  std::vector<uint8_t> badData = stream;
  // Bytes 0 and 1 are the zlib header, so byte 2 begins the first deflate block. The low three
  // bits of 0xFF mean "last block" and block type 3, which deflate reserves as invalid, so
  // inflating fails at once.
  badData[2] = 0xFF;
  badData[3] = 0xFF;
  LMemoryBlock out;
  length = uint32_t(badData.size());
  EXPECT_EQ(2, ZlibInflate(nullptr, badData.data(), &length, &out, true));

  // A stream cut in the middle gives what it holds.
  LMemoryBlock partial;
  length = uint32_t(stream.size() / 2);
  ASSERT_EQ(0, ZlibInflate(nullptr, stream.data(), &length, &partial, false));
  // Running out of input is no error here: the call returns 0, having consumed the bytes it was
  // given, and the output is a true prefix of the text.
  EXPECT_EQ(stream.size() / 2, length);
  ASSERT_GT(partial.GetSize(), 0u);
  EXPECT_LT(partial.GetSize(), text.size());
  EXPECT_EQ(0, std::memcmp(text.data(), partial.GetData(), partial.GetSize()));

  // With a limit the inflating stops there: the first bytes, no more.
  for (uint64_t limit : {uint64_t{1}, uint64_t{1000}, uint64_t{text.size()}}) {
    // The last limit equals the full size, which checks that a limit reached exactly at the end
    // loses nothing.
    LMemoryBlock bounded;
    // Set again in each round because the call before has overwritten it with the bytes it
    // consumed.
    length = uint32_t(stream.size());
    ASSERT_EQ(0, ZlibInflate(nullptr, stream.data(), &length, &bounded, false, limit)) << limit;
    ASSERT_EQ(limit, bounded.GetSize());
    EXPECT_EQ(0, std::memcmp(text.data(), bounded.GetData(), limit));
  }

  CancelledHandler cancelled;
  length = uint32_t(stream.size());
  // Result 1 means cancelled, as opposed to 2 for bad data or input.
  EXPECT_EQ(1, ZlibInflate(&cancelled, stream.data(), &length, &out, false));
  // Ten bytes are enough to show that the handler is asked even when there is hardly any work.
  EXPECT_EQ(1, ZlibDeflate(&cancelled, textBytes, 10, &out));
  length = 0;
  // Zero length and null data are refused when inflating, whereas deflating accepts both, as shown
  // next.
  EXPECT_EQ(2, ZlibInflate(nullptr, stream.data(), &length, &out, false));
  EXPECT_EQ(2, ZlibInflate(nullptr, nullptr, &length, &out, false));
  // Empty input still makes a valid stream.
  LMemoryBlock empty, back;
  ASSERT_EQ(0, ZlibDeflate(nullptr, nullptr, 0, &empty));
  length = uint32_t(empty.GetSize());
  EXPECT_EQ(0, ZlibInflate(nullptr, empty.GetData(), &length, &back, false));
  EXPECT_EQ(0u, back.GetSize());
}

// ---- libjpeg

struct JpegErrors {
  // Must stay the first member: libjpeg hands back a pointer to the manager, and LeaveOnError
  // casts it to the whole struct to reach the jump target.
  jpeg_error_mgr manager;
  jmp_buf leave;
};

// libjpeg expects error_exit not to return. The jump makes the setjmp call that filled the buffer
// return a second time, now with 1, so that function must still be running.
void LeaveOnError(j_common_ptr info) {
  longjmp(reinterpret_cast<JpegErrors*>(info->err)->leave, 1);
}
// Replaces libjpeg's default, which prints to stderr, so the expected failures leave no noise in
// the test log.
void NoMessage(j_common_ptr) {}

// Decodes through the binding; false when libjpeg reported an error.
bool DecodeJpeg(const LJpegComponent& jpeg, const std::vector<uint8_t>& file,
                std::vector<uint8_t>* rgb) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  // The error manager has to be in place before CreateDecompress, because creating the object can
  // already report an error through it.
  info.err = jpeg.jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveOnError;
  errors.manager.output_message = NoMessage;
  // Returns 0 when first called and 1 after an error, which may come from any libjpeg call below.
  // The object is then destroyed here, since the normal clean-up at the end is never reached.
  if (setjmp(errors.leave)) {
    jpeg.jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg.CreateDecompress(&info);
  jpeg.jpeg_mem_src(&info, file.data(), file.size());
  jpeg.jpeg_read_header(&info, TRUE);
  // Belongs between reading the header, which sets a default colour space, and starting the
  // decompression, which fixes the output format.
  info.out_color_space = JCS_RGB;
  jpeg.jpeg_start_decompress(&info);
  // The output size is known only after jpeg_start_decompress. For the 40 by 30 test image this
  // gives 40 * 30 * 3 = 3600 bytes.
  rgb->assign(size_t(info.output_width) * info.output_height * 3, 0);
  // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out afresh
  // from it in each round.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb->data() + size_t(info.output_scanline) * info.output_width * 3;
    jpeg.jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg.jpeg_finish_decompress(&info);
  jpeg.jpeg_destroy_decompress(&info);
  return true;
}

TEST_F(ComponentBindingsTest, JpegRoundTripThroughTheBinding) {
  LJpegComponent jpeg;
  if (!jpeg.IsLoaded()) GTEST_SKIP() << "libjpeg.so.62 is not installed";
  const int width = 40, height = 30;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  // A smooth gradient, which JPEG keeps closely. Here i % 3 is the channel, i / 3 the pixel, and
  // the highest value is 2 * 40 + 39 * 3 + 29 * 2 = 255, so no byte wraps round and makes a hard
  // edge.
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = uint8_t((i % 3) * 40 + (i / 3) % width * 3 + (i / 3) / width * 2);

  jpeg_compress_struct info;
  JpegErrors errors;
  info.err = jpeg.jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveOnError;
  // An error in any compression step below comes back to this line with 1 and fails the test here.
  ASSERT_EQ(0, setjmp(errors.leave));
  jpeg.CreateCompress(&info);
  // A null buffer with size 0 tells jpeg_mem_dest to allocate the memory itself and to let it
  // grow.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg.jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Reads in_color_space, so that is set before. It also resets the quantisation tables, so the
  // quality has to be set after it.
  jpeg.jpeg_set_defaults(&info);
  jpeg.SetQuality(&info, 250);  // clamped to 100
  jpeg.jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = rgb.data() + size_t(info.next_scanline) * width * 3;
    jpeg.jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg.jpeg_finish_compress(&info);
  // Buffer and size are final only after jpeg_finish_compress, and the bytes must be copied before
  // the buffer is freed below.
  const std::vector<uint8_t> file(buffer, buffer + size);
  jpeg.FreeMemDestBuffer(&info, buffer, size);
  jpeg.jpeg_destroy_compress(&info);

  std::vector<uint8_t> decoded;
  ASSERT_TRUE(DecodeJpeg(jpeg, file, &decoded));
  ASSERT_EQ(rgb.size(), decoded.size());
  int worst = 0;
  // The bytes are promoted to int before the subtraction, so a negative difference does not wrap.
  for (size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(rgb[i] - decoded[i]));
  EXPECT_LE(worst, 8);  // quality 100

  const std::string convert = qvtest::FindTool("convert");
  if (!convert.empty()) {
    const std::string path = dir.file("out.jpg");
    qvtest::WriteFile(path, std::string(file.begin(), file.end()));
    qvtest::ToolResult result = qvtest::RunTool({convert, path, "-depth", "8", "rgb:-"});
    // Compares byte for byte, with no tolerance: both sides decode the same file, so the loss from
    // compression is the same.
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), result.output);
  }

  // Damaged data leaves through the error handler, and the next use works.
  std::vector<uint8_t> cut(file.begin(), file.begin() + 100);
  // The start-of-image marker in bytes 0 and 1 stays whole, so libjpeg accepts the beginning and
  // has to fail on what follows.
  cut[2] = 0x00;
  std::vector<uint8_t> none;
  EXPECT_FALSE(DecodeJpeg(jpeg, cut, &none));
  EXPECT_TRUE(DecodeJpeg(jpeg, file, &none));
}

// ---- LibRaw

TEST_F(ComponentBindingsTest, LibRawRejectsWhatIsNoRawFile) {
  LLibRawComponent raw;
  if (SystemPath("libraw").empty()) GTEST_SKIP() << "libraw.so.20 is not installed";
  ASSERT_TRUE(raw.Load(nullptr));
  const std::vector<uint8_t> noise = Noise(4096, 9);
  EXPECT_FALSE(raw.OpenBuffer(noise.data(), noise.size()));
  // A failed open releases the library handle: the binding is unloaded.
  EXPECT_FALSE(raw.IsLoaded());
  // On an unloaded binding these must return false and not call through pointers that are gone.
  EXPECT_FALSE(raw.Unpack());
  EXPECT_FALSE(raw.MakeImage());
}

// ---- FreeType

struct Box {
  // The limits start inverted, so the first point measured replaces all four. A path without
  // segments leaves x0 greater than x1.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  int moves = 0, curves = 0;
};

// Takes in the end point of each segment but not the control points of curves, which may lie
// outside the outline.
Box Measure(const LPDFPath& path) {
  Box box;
  for (uint64_t i = 0; i < path.segments.Size(); ++i) {
    const LPDFPathSegment& s = path.segments.data[i];
    box.moves += s.kind == LPDFPathSegment::Move;
    box.curves += s.kind == LPDFPathSegment::Curve;
    const LPDFPoint& p = s.End();
    box.x0 = std::min(box.x0, p.x), box.x1 = std::max(box.x1, p.x);
    box.y0 = std::min(box.y0, p.y), box.y1 = std::max(box.y1, p.y);
  }
  return box;
}

// A PDF path with the adapter that takes outlines into it.
struct GlyphPath {
  // The sink is given the address of this path, so a GlyphPath is used where it stands and not
  // copied.
  LPDFPath path;
  LPDFGlyphPathSink sink{&path};
};

TEST_F(ComponentBindingsTest, FreeTypeOutlinesBecomePaths) {
  const std::string font = qvtest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const std::string bold = qvtest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  if (font.empty() || bold.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  LFreeTypeComponent freetype;
  if (!freetype.IsLoaded()) GTEST_SKIP() << "libfreetype.so.6 is not installed";
  // FreeType reads a memory face in place, so the font string has to outlive the face, up to
  // DoneFace.
  FT_Face face = freetype.NewMemoryFace(reinterpret_cast<const uint8_t*>(font.data()), font.size());
  ASSERT_NE(nullptr, face);
  char name[260];
  freetype.GetFaceName(face, name);
  EXPECT_STREQ("DejaVu Sans Book", name);
  // Both start as true, so the false results prove that GetFaceStyle wrote them.
  bool isBold = true, isItalic = true;
  freetype.GetFaceStyle(face, &isBold, &isItalic);
  EXPECT_FALSE(isBold);
  EXPECT_FALSE(isItalic);
  EXPECT_TRUE(freetype.HasUnicodeCharmap(face));

  // 1000 points at 72 dpi: coordinates in pixels of a 1000-pixel em.
  ASSERT_TRUE(freetype.SetCharSize(face, 1000, 72, 72));
  GlyphPath letter;
  ASSERT_TRUE(freetype.LoadCharPath(face, 'O', &letter.sink, false));
  const Box o = Measure(letter.path);
  EXPECT_EQ(2, o.moves);  // outer and inner contour
  EXPECT_GT(o.curves, 4);
  // Round letters dip slightly below the baseline, hence a tolerance instead of an exact 0.
  EXPECT_NEAR(0, o.y0, 20);
  EXPECT_NEAR(740, o.y1, 40);  // about the cap height of the face
  EXPECT_GT(o.x1 - o.x0, 600);

  // The same glyph by name, by UTF-8 and through a transform that doubles and moves it.
  GlyphPath named, viaUtf8, moved;
  ASSERT_TRUE(freetype.LoadNamedGlyphPath(face, "O", &named.sink));
  EXPECT_EQ(letter.path.segments.Size(), named.path.segments.Size());
  // The string holds O followed by U+00C5, encoded as C3 85. The segment count equals that of O
  // alone, so one call takes the first character and leaves the rest.
  ASSERT_TRUE(freetype.LoadUtf8Path(face, "O\xC3\x85", &viaUtf8.sink));
  EXPECT_EQ(letter.path.segments.Size(), viaUtf8.path.segments.Size());
  // C3 opens a two-byte sequence, so without its second byte there is no character to load.
  EXPECT_FALSE(freetype.LoadUtf8Path(face, "\xC3", &viaUtf8.sink));
  // Maps x to 2x + 10.5 and y to 2y - 4, so a top edge at 740 would land at 1476. The offsets are
  // in pixels and are not doubled. The checks allow a difference of 1 for rounding.
  ASSERT_TRUE(freetype.SetTransform(face, 2, 0, 0, 2, 10.5, -4));
  ASSERT_TRUE(freetype.LoadCharPath(face, 'O', &moved.sink, false));
  const Box m = Measure(moved.path);
  EXPECT_NEAR(2 * o.x0 + 10.5, m.x0, 1);
  EXPECT_NEAR(2 * o.y1 - 4, m.y1, 1);
  // FreeType holds matrix entries as 16.16 fixed-point numbers, which cannot represent 1e30, so
  // the call must refuse it.
  EXPECT_FALSE(freetype.SetTransform(face, 1e30, 0, 0, 1, 0, 0));
  EXPECT_TRUE(freetype.DoneFace(face));

  FT_Face boldFace =
      freetype.NewMemoryFace(reinterpret_cast<const uint8_t*>(bold.data()), bold.size());
  ASSERT_NE(nullptr, boldFace);
  freetype.GetFaceStyle(boldFace, &isBold, &isItalic);
  EXPECT_TRUE(isBold);
  freetype.GetFaceName(boldFace, name);
  EXPECT_STREQ("DejaVu Sans Bold", name);
  EXPECT_TRUE(freetype.DoneFace(boldFace));

  const std::string junk(500, 'x');
  EXPECT_EQ(nullptr,
            freetype.NewMemoryFace(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()));
}

// ---- FFmpeg

TEST_F(ComponentBindingsTest, PixelFormatsAndDecoderThreads) {
  // Pairs an FFmpeg pixel format with this program's own number for it. Formats without a
  // counterpart, such as GRAY8, must give -1.
  const std::pair<int, int> formats[] = {
      {AV_PIX_FMT_YUV420P, 8}, {AV_PIX_FMT_YUYV422, 7},  {AV_PIX_FMT_RGB24, 6},
      {AV_PIX_FMT_BGR24, 1},   {AV_PIX_FMT_YUVJ420P, 9}, {AV_PIX_FMT_RGBA, 5},
      {AV_PIX_FMT_BGRA, 0},    {AV_PIX_FMT_RGB565LE, 2}, {AV_PIX_FMT_RGB555LE, 4},
      {AV_PIX_FMT_GRAY8, -1},  {AV_PIX_FMT_NONE, -1}};
  for (const auto& [av, ours] : formats) EXPECT_EQ(ours, FromCodecPixelFormat(av)) << av;

  // 8 GiB and 600 MiB. The same MPEG-2 case gets 8 threads with the first and 1 with the second.
  const uint64_t plenty = uint64_t{8} << 30, little = uint64_t{600} << 20;
  struct Case {
    int codec, processors, open;
    bool normal;
    uint64_t memory;
    int threads;
  };
  // With 8 processors and normal set, the thread count falls from 8 to 7 to 4 as open goes from 0
  // to 2; without normal it is 4 for open 1 and 1 for open 2. The processor count is no upper
  // bound: MPEG-4 with 1 processor still expects 2 threads.
  const Case cases[] = {
      {AV_CODEC_ID_HEVC, 8, 0, true, plenty, 1},  // only the older codecs run threaded
      {AV_CODEC_ID_H264, 8, 0, true, plenty, 1},
      {AV_CODEC_ID_MPEG2VIDEO, 8, 0, true, little, 1},
      {AV_CODEC_ID_MPEG2VIDEO, 8, 0, true, plenty, 8},
      {AV_CODEC_ID_MPEG2VIDEO, 8, 1, true, plenty, 7},
      {AV_CODEC_ID_MPEG2VIDEO, 8, 1, false, plenty, 4},
      {AV_CODEC_ID_MPEG2VIDEO, 8, 2, true, plenty, 4},
      {AV_CODEC_ID_MPEG2VIDEO, 8, 2, false, plenty, 1},
      {AV_CODEC_ID_MPEG4, 8, 3, false, plenty, 2},
      {AV_CODEC_ID_MPEG4, 1, 1, true, plenty, 2},
      {AV_CODEC_ID_H263P, 2, 1, false, plenty, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.threads,
              ChooseDecoderThreadCount(c.codec, c.processors, c.open, c.normal, c.memory))
        << c.codec << " " << c.open;
}

TEST_F(ComponentBindingsTest, VideoDecoderHandsOutPicturesWithoutCopying) {
  QV_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  if (!GetFFmpegLibraries()) GTEST_SKIP() << "the FFmpeg libraries are not installed";
  const std::string jpeg = dir.file("frame.jpg");
  qvtest::ToolResult made =
      qvtest::RunTool({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=1",
                       "-frames:v", "1", "-pix_fmt", "yuvj420p", "-c:v", "mjpeg", "-y", jpeg});
  ASSERT_EQ(0, made.exitCode) << made.errorOutput;
  // Lets the ffmpeg tool decode the same file to bare planes without padding, as the reference for
  // the picture from the binding.
  qvtest::ToolResult raw = qvtest::RunTool(
      {ffmpeg, "-v", "error", "-i", jpeg, "-f", "rawvideo", "-pix_fmt", "yuvj420p", "-"});
  // 4:2:0 halves the chroma planes in both directions: 64 * 48 = 3072 bytes of Y, then 32 * 24 =
  // 768 each of U and V, 4608 in total.
  ASSERT_EQ(size_t(64 * 48 + 2 * 32 * 24), raw.output.size());
  const std::string file = qvtest::ReadFile(jpeg);

  LAVCodecVideoDecoder decoder(AV_CODEC_ID_MJPEG, 64, 48, nullptr, 0, PixelFormatBGR24);
  ASSERT_TRUE(decoder.IsOpen());
  EXPECT_EQ(1, decoder.GetThreadCount());
  LVideoPacket packet;
  packet.data = reinterpret_cast<const uint8_t*>(file.data());
  packet.size = int32_t(file.size());
  // With a time base of 1/25 s one unit lasts 40 ms, so pts 3 starts at 120 ms and a duration of 1
  // ends at 160 ms, the two values checked below.
  packet.pts = 3;
  packet.duration = 1;
  packet.timeBaseNumerator = 1;
  packet.timeBaseDenominator = 25;
  EXPECT_FALSE(decoder.DecodePacket(LVideoPacket()));  // no time base
  ASSERT_TRUE(decoder.DecodePacket(packet));
  LVideoPicture picture;
  ASSERT_TRUE(decoder.GetPicture(&picture));
  // The decoder was opened with PixelFormatBGR24, yet the picture keeps the planar format of the
  // JPEG.
  EXPECT_EQ(PixelFormatYUV420Full, picture.image.GetPixelFormat());
  EXPECT_EQ(64, picture.image.GetWidth());
  EXPECT_EQ(48, picture.image.GetHeight());
  EXPECT_EQ(120, picture.timeMs);
  EXPECT_EQ(160, decoder.GetLastEndTimeMs());
  // Compared row by row because the stride of a decoded plane may be larger than its visible
  // width.
  for (int y = 0; y < 48; ++y) {
    ASSERT_EQ(0, std::memcmp(raw.output.data() + y * 64,
                             picture.image.GetPixels() + y * picture.image.GetStride(), 64));
  }
  // In the reference, U starts at byte 3072 and V at 3072 + 768 = 3840.
  for (int y = 0; y < 24; ++y) {
    ASSERT_EQ(0, std::memcmp(raw.output.data() + 64 * 48 + y * 32,
                             picture.image.GetPlaneUStart() + y * picture.image.GetStrideU(), 32));
    ASSERT_EQ(0, std::memcmp(raw.output.data() + 64 * 48 + 32 * 24 + y * 32,
                             picture.image.GetPlaneVStart() + y * picture.image.GetStrideV(), 32));
  }
  // One packet gave one picture, so a second request finds nothing, and neither does one after the
  // end of the stream is announced.
  EXPECT_FALSE(decoder.GetPicture(&picture));
  decoder.SetEndOfStream();
  EXPECT_FALSE(decoder.GetPicture(&picture));
  decoder.Flush();
  // Flush forgets the timing as well: -1 stands for no end time known.
  EXPECT_EQ(-1, decoder.GetLastEndTimeMs());
  // Damaged data is refused or gives no picture; nothing else happens.
  packet.size = 40;
  // Both results are ignored on purpose, since a refusal and an accepted packet without a picture
  // are equally valid. The point is that the calls return.
  decoder.DecodePacket(packet);
  LVideoPicture none;
  decoder.GetPicture(&none);

  // An id that FFmpeg does not know leaves the decoder closed, and its methods must then return
  // false even when called without checking IsOpen.
  LAVCodecVideoDecoder unknown(999999, 64, 48, nullptr, 0, PixelFormatBGR24);
  EXPECT_FALSE(unknown.IsOpen());
  EXPECT_FALSE(unknown.DecodePacket(packet));
  EXPECT_FALSE(unknown.GetPicture(&none));
}

}  // namespace

}  // namespace component_bindings_test
