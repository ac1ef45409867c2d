#include <gtest/gtest.h>

#include "RasterCodecTestUtil.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/GifDecoder.h"
#include "codecs/builtin/GifEncoder.h"
#include "codecs/builtin/LZWCoder.h"

// The file's names stand apart from those of the files compiled with it.
namespace gif_codec_test {

namespace {

using namespace rastertest;

struct FrameSpec {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint32_t> local;  // 0xRRGGBB entries; empty: no local table
  bool interlaced = false;
  bool control = true;
  int disposal = 0;
  int delay = 0;         // hundredths
  int transparent = -1;  // -1: none
  std::vector<uint8_t> indices;  // row order
  int codeSize = 2;
};

void Put16(Bytes& b, int v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}

void PutTable(Bytes& b, const std::vector<uint32_t>& table) {
  for (uint32_t c : table) {
    b += char(c >> 16);
    b += char(c >> 8);
    b += char(c);
  }
}

int TableExponent(size_t entries) {
  int e = 0;
  while ((2u << e) < entries) ++e;
  return e;
}

// A GIF file assembled byte by byte, the image data coded with our LZW encoder (interlaced frames
// store their rows in pass order).
Bytes GifFile(int width, int height, const std::vector<uint32_t>& global, int background,
              const std::vector<FrameSpec>& frames, bool trailer = true,
              const char* version = "GIF89a") {
  Bytes b(version);
  Put16(b, width);
  Put16(b, height);
  b += char(global.empty() ? 0 : 0x80 | TableExponent(global.size()));
  b += char(background);
  b += '\0';
  PutTable(b, global);
  for (const FrameSpec& f : frames) {
    if (f.control) {
      b += "\x21\xF9\x04";
      b += char((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0));
      Put16(b, f.delay);
      b += char(f.transparent >= 0 ? f.transparent : 0);
      b += '\0';
    }
    b += ',';
    Put16(b, f.left);
    Put16(b, f.top);
    Put16(b, f.width);
    Put16(b, f.height);
    b += char((f.local.empty() ? 0 : 0x80 | TableExponent(f.local.size())) |
              (f.interlaced ? 0x40 : 0));
    PutTable(b, f.local);
    std::vector<uint8_t> stored;
    if (f.interlaced) {
      for (int start : {0, 4, 2, 1}) {
        const int step = start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2;
        for (int y = start; y < f.height; y += step)
          stored.insert(stored.end(), f.indices.begin() + y * f.width,
                        f.indices.begin() + (y + 1) * f.width);
      }
    } else {
      stored = f.indices;
    }
    LMemoryBlock codes;
    EXPECT_EQ(LzwEncode(GifLzwParams(f.codeSize), nullptr, &codes, stored.data(), stored.size()),
              0);
    b += char(f.codeSize);
    for (uint64_t done = 0; done < codes.GetSize();) {
      const uint64_t n = std::min<uint64_t>(255, codes.GetSize() - done);
      b += char(n);
      b.append(reinterpret_cast<const char*>(codes.GetData()) + done, n);
      done += n;
    }
    b += '\0';
  }
  if (trailer) b += ';';
  return b;
}

std::vector<uint8_t> Pattern(int count, int modulo, int multiplier = 1) {
  std::vector<uint8_t> v(count);
  for (int i = 0; i < count; ++i) v[i] = uint8_t((i * multiplier + i / 5) % modulo);
  return v;
}

// Five frames on an 8 x 6 screen mixing disposal 0/1/2/3, local tables, transparency, an
// interlaced frame, and last a frame without a graphic control after one with transparency (it
// must not take that transparency over).
Bytes Animation() {
  std::vector<FrameSpec> frames(5);
  frames[0] = {0, 0, 8, 6, {}, false, true, 1, 10, -1, Pattern(48, 4)};
  frames[1] = {1, 1, 4, 3, {0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF}, false, true, 2, 20, 0,
               Pattern(12, 4)};
  frames[2] = {3, 2, 4, 4, {}, true, true, 3, 30, 1, Pattern(16, 4, 3)};
  frames[3] = {5, 0, 3, 2, {0x102030, 0x405060}, false, true, 0, 50, 1, Pattern(6, 2)};
  frames[4] = {0, 3, 3, 3, {}, false, false, 0, 0, -1, Pattern(9, 4, 2)};
  return GifFile(8, 6, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, 2, frames);
}

struct Source {
  explicit Source(const Bytes& bytes) : path(dir.file("in.gif")) {
    EXPECT_TRUE(qvtest::WriteFile(path, bytes));
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    reader = std::make_unique<LBufferedFileReader>(fd);
    source = std::make_unique<LGifImageSource>(reader.get());
  }
  ~Source() {
    source.reset();
    close(fd);
  }
  qvtest::TempDir dir;
  std::string path;
  int fd;
  std::unique_ptr<LBufferedFileReader> reader;
  std::unique_ptr<LGifImageSource> source;
};

TEST(GifFrames, ComposeAsImageMagickCoalesces) {
  QV_REQUIRE_TOOL(convert, "convert");
  Source s(Animation());
  ASSERT_EQ(s.source->Open(nullptr), 0);
  ASSERT_EQ(s.source->GetFrameCount(), 5u);
  const std::string pattern = s.dir.file("frame-%d.rgba");
  auto made = qvtest::RunTool(
      {convert, s.path, "-coalesce", "+adjoin", "-depth", "8", "rgba:" + pattern});
  ASSERT_EQ(made.exitCode, 0) << made.errorOutput;
  // Walked forwards, then backwards (which starts over), the frames agree with the reference.
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 5; ++k) {
      const int n = pass == 0 ? k : 4 - k;
      LImageBuffer frame;
      ASSERT_EQ(s.source->DecodeFrame(nullptr, &frame, uint64_t(n + 1)), 0);
      ASSERT_EQ(frame.GetWidth(), 8);
      ASSERT_EQ(frame.GetHeight(), 6);
      const std::vector<uint8_t> ours = Rgba(frame);
      const std::string theirs = qvtest::ReadFile(s.dir.file("frame-" + std::to_string(n) + ".rgba"));
      ASSERT_EQ(theirs.size(), ours.size());
      for (size_t i = 0; i < ours.size(); i += 4) {
        const uint8_t alpha = uint8_t(theirs[i + 3]);
        ASSERT_EQ(ours[i + 3], alpha) << "frame " << n << " pixel " << i / 4;
        if (alpha == 255) {
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(ours[i + c], uint8_t(theirs[i + c])) << "frame " << n << " pixel " << i / 4;
        }
      }
    }
  }
  // Delays and disposal are each frame's own: the frame without a control has neither.
  const int32_t delays[] = {100, 200, 300, 500, 0};
  const int32_t disposals[] = {1, 2, 3, 0, 0};
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(s.source->GetFrameDelay(n), delays[n - 1]) << n;
    EXPECT_EQ(s.source->GetFrameDisposeOp(n), disposals[n - 1]) << n;
  }
  EXPECT_EQ(s.source->GetFrameBitsPerPixel(2), 2);
  EXPECT_EQ(s.source->GetFrameBitsPerPixel(4), 1);
  LImageBuffer none;
  EXPECT_EQ(s.source->DecodeFrame(nullptr, &none, 0), 2);
  EXPECT_EQ(s.source->DecodeFrame(nullptr, &none, 6), 2);
}

TEST(GifFrames, FileCutShortKeepsTheCompleteFrames) {
  std::vector<FrameSpec> specs(5);
  specs[0] = {0, 0, 8, 6, {}, false, true, 1, 10, -1, Pattern(48, 4)};
  specs[1] = {1, 1, 4, 3, {}, false, true, 0, 20, 0, Pattern(12, 4)};
  specs[2] = {3, 2, 4, 4, {}, true, true, 0, 30, 1, Pattern(16, 4, 3)};
  specs[3] = {5, 0, 3, 2, {0x102030, 0x405060}, false, true, 0, 50, 1, Pattern(6, 2)};
  specs[4] = {0, 3, 3, 3, {}, false, false, 0, 0, -1, Pattern(9, 4, 2)};
  const std::vector<uint32_t> global = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  const Bytes full = GifFile(8, 6, global, 2, specs);
  // Where each frame's blocks end (its control extension first): a cut before the end leaves
  // the frames before it.
  std::vector<size_t> ends;
  for (size_t n = 1; n <= specs.size(); ++n)
    ends.push_back(GifFile(8, 6, global, 2, {specs.begin(), specs.begin() + n}, false).size());
  Source whole(full);
  ASSERT_EQ(whole.source->Open(nullptr), 0);
  std::vector<std::vector<uint8_t>> expected;
  for (uint64_t n = 1; n <= 5; ++n) {
    LImageBuffer frame;
    ASSERT_EQ(whole.source->DecodeFrame(nullptr, &frame, n), 0);
    expected.push_back(Rgba(frame));
  }
  for (size_t length = ends[0] - 3; length < full.size(); ++length) {
    const uint64_t complete =
        static_cast<uint64_t>(std::upper_bound(ends.begin(), ends.end(), length) - ends.begin());
    Source cut(full.substr(0, length));
    // Cut inside the first frame's data, that frame alone is kept for the rows it gives.
    ASSERT_EQ(cut.source->Open(nullptr), 0) << length;
    ASSERT_EQ(cut.source->GetFrameCount(), std::max<uint64_t>(complete, 1)) << length;
    for (uint64_t n = 1; n <= complete; ++n) {
      LImageBuffer frame;
      ASSERT_EQ(cut.source->DecodeFrame(nullptr, &frame, n), 0) << length;
      ASSERT_EQ(Rgba(frame), expected[n - 1]) << length << " frame " << n;
    }
  }
  // Pillow loads as many frames from a file cut inside the fourth frame's data.
  const std::string python = qvtest::FindTool("python3");
  if (!HasPillow(python)) GTEST_SKIP() << "Pillow is not installed";
  Source cut(full.substr(0, ends[3] - 4));
  qvtest::SaveFuzzSeed("gif", "cut-in-fourth-frame.gif", full.substr(0, ends[3] - 4));
  ASSERT_EQ(cut.source->Open(nullptr), 0);
  const auto loaded =
      qvtest::RunTool({python, "-c",
                       "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nn = 0\n"
                       "try:\n  while True:\n    im.seek(n)\n    im.load()\n    n += 1\n"
                       "except Exception:\n  pass\nprint(n)",
                       cut.path});
  EXPECT_EQ(loaded.output, "3\n") << loaded.errorOutput;
  EXPECT_EQ(cut.source->GetFrameCount(), 3u);
}

TEST(GifDecode, SingleImagesAndTheirEdges) {
  const std::vector<uint32_t> grey = {0x000000, 0x808080, 0xFFFFFF, 0xFF0000};
  FrameSpec whole{0, 0, 3, 2, {}, false, true, 0, 0, -1, {0, 1, 2, 3, 2, 1}};
  // Lower-case signature and version, and no trailer: both as real files have them.
  Decoded d = DecodeBoth(DecodeGifImage, GifFile(3, 2, grey, 0, {whole}, false, "gif87a"));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bitsPerPixel, 2);
  EXPECT_EQ(Rgba(d.image), (std::vector<uint8_t>{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255,
                                                 255, 255, 0, 0, 255, 255, 255, 255, 255, 128, 128,
                                                 128, 255}));
  // A transparent pixel of the first frame shows the background colour with alpha 0; where no
  // frame draws, the same.
  FrameSpec part{1, 0, 2, 1, {}, false, true, 0, 0, 2, {2, 3}};
  Decoded partial = DecodeBoth(DecodeGifImage, GifFile(3, 2, grey, 1, {part}));
  ASSERT_EQ(partial.result, 0);
  const std::vector<uint8_t> rgba = Rgba(partial.image);
  EXPECT_EQ(rgba[3], 0);
  EXPECT_EQ(rgba[4 + 3], 0);
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 8, rgba.begin() + 12),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  // Indices past a two-entry table are black; an interlaced frame of one row reads it.
  FrameSpec past{0, 0, 4, 1, {0x00FF00, 0x0000FF}, true, false, 0, 0, -1, {0, 1, 2, 3}};
  Decoded black = DecodeBoth(DecodeGifImage, GifFile(4, 1, {}, 0, {past}));
  ASSERT_EQ(black.result, 0);
  EXPECT_EQ(Rgba(black.image), (std::vector<uint8_t>{0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255,
                                                 0, 0, 0, 255}));
  // A screen given as 0 x 0 takes the frames' extent.
  FrameSpec placed{2, 1, 3, 2, {}, false, true, 0, 0, -1, {0, 1, 2, 3, 2, 1}};
  Decoded grown = DecodeBoth(DecodeGifImage, GifFile(0, 0, grey, 0, {placed}));
  ASSERT_EQ(grown.result, 0);
  EXPECT_EQ(grown.image.GetWidth(), 5);
  EXPECT_EQ(grown.image.GetHeight(), 3);
}

TEST(GifDecode, DamagedAndHostileFilesFail) {
  const std::vector<uint32_t> grey = {0x000000, 0x808080};
  FrameSpec frame{0, 0, 16, 16, {}, false, true, 0, 0, -1, Pattern(256, 2)};
  const Bytes good = GifFile(16, 16, grey, 0, {frame});
  ASSERT_EQ(DecodeBoth(DecodeGifImage, good).result, 0);
  Bytes badVersion = good;
  badVersion[4] = '8';  // "GIF88a"
  Bytes hugeScreen = good;  // a 65535 x 65535 screen on a file of a few hundred bytes
  hugeScreen[6] = hugeScreen[7] = hugeScreen[8] = hugeScreen[9] = char(0xFF);
  FrameSpec wideCodes = frame;
  wideCodes.codeSize = 12;
  Bytes bigFrame = good;  // the frame claims 65535 x 65535 pixels from a few bytes of data
  const size_t descriptor = good.find(',', 13 + 6 + 8);
  bigFrame[descriptor + 5] = bigFrame[descriptor + 6] = char(0xFF);
  bigFrame[descriptor + 7] = bigFrame[descriptor + 8] = char(0xFF);
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"version 88a", badVersion},
      {"header and trailer only", GifFile(4, 4, grey, 0, {})},
      {"huge screen", hugeScreen},
      {"huge frame", bigFrame},
      {"code size 12", GifFile(16, 16, grey, 0, {[&] {
                                 FrameSpec f = frame;
                                 f.codeSize = 11;
                                 return f;
                               }()}).replace(0, 0, "")},
  };
  // Code size 11 is still a usable LZW setting; make the stored byte 12.
  Bytes& wide = cases[4].file;
  wide[wide.find(',', 13 + 6 + 8) + 10] = 12;
  for (const Case& c : cases) EXPECT_EQ(DecodeBoth(DecodeGifImage, c.file).result, 2) << c.name;
  // Cut anywhere before the image data, the file fails on both sides; cut inside it, it shows
  // what decodes (below).
  const size_t firstData = good.find(',', 13 + 6 + 8) + 12;
  ExpectPrefixesFail(DecodeGifImage, good, [&](size_t length) { return length > firstData; });
}

// A picture whose only frame is damaged part-way shows the pixels decoded before the damage, as
// browsers and ffmpeg show them; the rest stays the transparent background. With the data short
// of the pixels, with the file cut inside its data, interlaced or not.
TEST(GifDecode, AFrameDamagedPartWayShowsWhatDecoded) {
  const std::vector<uint32_t> colours = {0x102030, 0xF08010, 0x20C040, 0x5060F0};
  const int w = 16, h = 12;
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    const FrameSpec whole{0, 0, w, h, {}, interlaced, false, 0, 0, -1, Pattern(w * h, 4, 3)};
    Decoded reference = DecodeBoth(DecodeGifImage, GifFile(w, h, colours, 0, {whole}));
    ASSERT_EQ(reference.result, 0);
    const std::vector<uint8_t> full = Rgba(reference.image);
    // Short of the pixels: the first five stored rows (with interlacing rows 0 and 8 of the first
    // pass, 4 of the second, 2 and 6 of the third) and nothing more.
    FrameSpec shortSpec = whole;
    shortSpec.indices.clear();
    for (int stored = 0; stored < 5; ++stored) {
      const int y = interlaced ? std::vector<int>{0, 8, 4, 2, 6}[stored] : stored;
      shortSpec.indices.insert(shortSpec.indices.end(), whole.indices.begin() + y * w,
                               whole.indices.begin() + (y + 1) * w);
    }
    // The builder stores interlaced rows in pass order from rows in picture order: give it the
    // short frame as stored, not interlaced, then mark it interlaced.
    FrameSpec asStored = shortSpec;
    asStored.interlaced = false;
    asStored.height = 5;
    Bytes shortFile = GifFile(w, h, colours, 0, {asStored});
    const size_t descriptor = shortFile.find(',', 13 + 12);
    shortFile[descriptor + 7] = char(h);
    if (interlaced) shortFile[descriptor + 9] = char(0x40);
    qvtest::SaveFuzzSeed("gif", interlaced ? "short-interlaced.gif" : "short.gif", shortFile);
    Decoded shortOne = DecodeBoth(DecodeGifImage, shortFile);
    ASSERT_EQ(shortOne.result, 0);
    const std::vector<uint8_t> ours = Rgba(shortOne.image);
    ASSERT_EQ(ours.size(), full.size());
    const std::vector<int> shown =
        interlaced ? std::vector<int>{0, 2, 4, 6, 8} : std::vector<int>{0, 1, 2, 3, 4};
    for (int y = 0; y < h; ++y) {
      const bool decoded = std::find(shown.begin(), shown.end(), y) != shown.end();
      for (int x = 0; x < w; ++x) {
        const size_t at = (size_t(y) * w + x) * 4;
        if (decoded) {
          EXPECT_EQ(std::vector<uint8_t>(ours.begin() + at, ours.begin() + at + 4),
                    std::vector<uint8_t>(full.begin() + at, full.begin() + at + 4))
              << x << "," << y;
        } else {
          EXPECT_EQ(ours[at + 3], 0) << x << "," << y;
        }
      }
    }
    // ffmpeg draws the same rows.
    const std::string ffmpeg = qvtest::FindTool("ffmpeg");
    if (!ffmpeg.empty() && !interlaced) {
      qvtest::TempDir dir;
      const std::string path = dir.file("short.gif");
      ASSERT_TRUE(qvtest::WriteFile(path, shortFile));
      const auto run = qvtest::RunTool({ffmpeg, "-v", "error", "-i", path, "-frames:v", "1",
                                        "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
      ASSERT_EQ(run.output.size(), full.size()) << run.errorOutput;
      for (size_t at = 0; at < size_t(5 * w * 4); ++at)
        ASSERT_EQ(uint8_t(run.output[at]), ours[at]) << at;
    }

    // Cut inside its data: what shows is a start of the whole picture in stored order, the rest
    // transparent; more of the file shows no less.
    const Bytes file = GifFile(w, h, colours, 0, {whole});
    const size_t dataStart = file.find(',', 13 + 12) + 12;
    size_t previous = 0;
    for (size_t length = dataStart + 1; length < file.size() - 2; ++length) {
      Decoded cut = DecodeBoth(DecodeGifImage, file.substr(0, length));
      ASSERT_EQ(cut.result, 0) << length;
      const std::vector<uint8_t> part = Rgba(cut.image);
      size_t count = 0;
      bool ended = false;
      for (int stored = 0; stored < h; ++stored) {
        int y = stored;
        if (interlaced) {
          static const int order[12] = {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9, 11};
          y = order[stored];
        }
        for (int x = 0; x < w; ++x) {
          const size_t at = (size_t(y) * w + x) * 4;
          if (part[at + 3] == 0) {
            ended = true;
            continue;
          }
          ASSERT_FALSE(ended) << length << " at " << x << "," << y;
          ASSERT_EQ(std::vector<uint8_t>(part.begin() + at, part.begin() + at + 4),
                    std::vector<uint8_t>(full.begin() + at, full.begin() + at + 4));
          ++count;
        }
      }
      EXPECT_GE(count, previous) << length;
      previous = count;
    }
    EXPECT_GT(previous, size_t(w * h / 2));
  }
}

TEST(GifEncode, StillImagesRoundTrip) {
  // Three colours: a 4-entry table ending in a zero entry, flags 0x81, code size 2, no looping
  // extension.
  const LImageBuffer three = ImageFromWords(3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF,
                                          0xFF00FF00, 0xFFFF0000});
  const Bytes file = EncodeMemory(EncodeGifImage, three);
  ASSERT_GT(file.size(), 13u);
  EXPECT_EQ(file.substr(0, 6), "GIF89a");
  EXPECT_EQ(file.find("NETSCAPE"), Bytes::npos);
  const size_t descriptor = file.find(',', 13 + 8);
  ASSERT_NE(descriptor, Bytes::npos);
  EXPECT_EQ(uint8_t(file[descriptor + 9]), 0x81);
  EXPECT_EQ(file.substr(descriptor + 10 + 9, 3), Bytes(3, '\0'));
  EXPECT_EQ(file[descriptor + 10 + 12], 2);
  EXPECT_EQ(file.back(), ';');
  Decoded d = DecodeBoth(DecodeGifImage, file);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Rgba(d.image), (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                                 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255}));
  ExpectFileOutputMatches(EncodeGifImage, three);

  // Fully transparent pixels get the appended entry, named by the graphic control.
  const LImageBuffer holes = ImageFromWords(2, 2, {0x00123456, 0xFFFFFFFF, 0xFF000000, 0x00000000});
  const Bytes clear = EncodeMemory(EncodeGifImage, holes);
  const size_t control = clear.find("\x21\xF9\x04");
  ASSERT_NE(control, Bytes::npos);
  EXPECT_EQ(clear[control + 3] & 1, 1);
  Decoded holed = DecodeBoth(DecodeGifImage, clear);
  ASSERT_EQ(holed.result, 0);
  const std::vector<uint8_t> rgba = Rgba(holed.image);
  EXPECT_EQ(rgba[3], 0);
  EXPECT_EQ(rgba[7], 255);
  EXPECT_EQ(rgba[11], 255);
  EXPECT_EQ(rgba[15], 0);

  QV_REQUIRE_TOOL(identify, "identify");
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("a.gif"), file));
  auto seen = qvtest::RunTool({identify, "-format", "%m %w %h %n", dir.file("a.gif")});
  EXPECT_EQ(seen.output, "GIF 3 2 1");

  LImageBuffer wide;
  ASSERT_TRUE(wide.Create(65536, 1, PixelFormatBGR24));
  int result = 0;
  EncodeMemory(EncodeGifImage, wide, nullptr, &result);
  EXPECT_EQ(result, 2);
}

TEST(GifEncode, AnimationsKeepFramesDelaysAndLoops) {
  QV_REQUIRE_TOOL(identify, "identify");
  qvtest::TempDir dir;
  const std::string target = dir.file("anim.gif");
  LImageEncodeSettings settings;
  const int32_t delays[] = {5, 1000, 700000};
  {
    LImageFileWriter writer;
    ASSERT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecGIF, &settings), 0);
    ASSERT_TRUE(writer.IsMultiFrame());
    const LImageBuffer a = ImageFromWords(4, 2, std::vector<uint32_t>(8, 0xFFFF0000));
    const LImageBuffer b = ImageFromWords(2, 5, std::vector<uint32_t>(10, 0xFF00FF00));
    const LImageBuffer c = ImageFromWords(3, 3, {0xFF0000FF, 0, 0xFF0000FF, 0, 0xFF0000FF, 0, 0xFF0000FF,
                                        0, 0xFF0000FF});
    ASSERT_EQ(writer.AddFrameWithDelay(nullptr, &a, delays[0], 0), 0);
    ASSERT_EQ(writer.AddFrameWithDelay(nullptr, &b, delays[1], 2), 0);
    ASSERT_EQ(writer.AddFrameWithDelay(nullptr, &c, delays[2], 2), 0);
    ASSERT_TRUE(writer.Commit());
  }
  const Bytes file = qvtest::ReadFile(target);
  // The screen grew to the largest width and height; the animation loops for ever.
  EXPECT_EQ(uint8_t(file[6]) | uint8_t(file[7]) << 8, 4);
  EXPECT_EQ(uint8_t(file[8]) | uint8_t(file[9]) << 8, 5);
  EXPECT_EQ(file.substr(13, 19), Bytes("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
  // Disposal 2 with a transparent entry: flags 0x09.
  EXPECT_NE(file.find("\x21\xF9\x04\x09"), Bytes::npos);
  auto seen = qvtest::RunTool({identify, "-format", "%T %w %h\n", target});
  EXPECT_EQ(seen.output, "0 4 2\n100 2 5\n65535 3 3\n");
  Source s(file);
  ASSERT_EQ(s.source->Open(nullptr), 0);
  EXPECT_EQ(s.source->GetFrameCount(), 3u);
  EXPECT_EQ(s.source->GetFrameDelay(2), 1000);

  // An encoder whose output is gone by the end reports that the file could not be completed.
  LMemoryBlock block;
  LMemoryOutput output(&block);
  CodecByteSink sink(&output, nullptr);
  LGifEncoder encoder(&sink, 0, 0, 0);
  EXPECT_FALSE(LGifEncoder(&sink, 1, 1, -1).Finish());  // no frame, no file
  ASSERT_EQ(encoder.AddFrame(nullptr, ImageFromWords(1, 1, {0xFF000000}), 0, 0, 0, 256, 0), 0);
  output.writer.Close();
  EXPECT_FALSE(encoder.Finish());
}

}  // namespace

}  // namespace gif_codec_test
