// Helpers of the codec tests that read and write through one decoder and one encoder on both the
// memory and the file side: running them over byte strings, the pixels as RGBA, and ImageMagick's
// and Pillow's reading of a file for comparison.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "../../image/ImageTestUtil.h"
#include "TestSupport.h"
#include "base/files/LFileWriter.h"
#include "codecs/ImageCodecDispatch.h"

namespace rastertest {

using Bytes = std::string;

class Recorder : public imagetest::CancellingHandler {
 public:
  explicit Recorder(int cancelFrom = INT_MAX) : CancellingHandler(cancelFrom) {}
  void SetStatusText(const char* text, int line) override {
    if (line == 0) status = text;
  }
  void SetProgress(double fraction) override { reports.push_back(fraction); }

  std::string status;
  std::vector<double> reports;
};

struct Decoded {
  int result = -1;
  int bitsPerPixel = 0;
  LImageBuffer image;
};

// id: the format the request names (the dispatchers choose the decoder by it).
inline Decoded DecodeMemory(LImageDecoderFunc decoder, const Bytes& bytes,
                            LProgressHandler* progress = nullptr, int32_t id = 0) {
  Decoded d;
  LMemoryReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  LImageDecodeRequest request;
  request.memorySource = &reader;
  request.id = id;
  request.out = &d.image;
  d.result = decoder(progress, &request);
  d.bitsPerPixel = request.sourceBitsPerPixel;
  return d;
}

inline Decoded DecodeFile(LImageDecoderFunc decoder, const Bytes& bytes,
                          LProgressHandler* progress = nullptr, int32_t id = 0) {
  qvtest::TempDir dir;
  const std::string path = dir.file("in");
  EXPECT_TRUE(qvtest::WriteFile(path, bytes));
  Decoded d;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  LBufferedFileReader reader(fd);
  LImageDecodeRequest request;
  request.fileSource = &reader;
  request.id = id;
  request.out = &d.image;
  d.result = decoder(progress, &request);
  d.bitsPerPixel = request.sourceBitsPerPixel;
  close(fd);
  return d;
}

// The pixels as R, G, B, A bytes (alpha 255 for formats without it).
inline std::vector<uint8_t> Rgba(LImageBuffer& image) {
  std::vector<uint8_t> rgba;
  const bool alpha = image.GetPixelFormat() == PixelFormatBGRA32;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const uint8_t* p = imagetest::PixelAt(image, x, y);
      rgba.insert(rgba.end(), {p[2], p[1], p[0], alpha ? p[3] : uint8_t{255}});
    }
  }
  return rgba;
}

// Decodes on both sides, which must agree; the memory side's result.
inline Decoded DecodeBoth(LImageDecoderFunc decoder, const Bytes& file) {
  Decoded memory = DecodeMemory(decoder, file);
  Decoded fromFile = DecodeFile(decoder, file);
  EXPECT_EQ(memory.result, fromFile.result);
  if (memory.result == 0 && fromFile.result == 0) {
    EXPECT_EQ(Rgba(memory.image), Rgba(fromFile.image));
    EXPECT_EQ(memory.image.GetPixelFormat(), fromFile.image.GetPixelFormat());
    EXPECT_EQ(memory.bitsPerPixel, fromFile.bitsPerPixel);
  }
  return memory;
}

inline Bytes EncodeMemory(LImageEncoderFunc encoder, const LImageBuffer& image,
                          LProgressHandler* progress = nullptr, int* result = nullptr) {
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.memoryOutput = &output;
  const int r = encoder(progress, &request);
  if (result) *result = r;
  EXPECT_TRUE(r == 0 || result) << r;
  return Bytes(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}

// The file side writes the same bytes as the memory side; /dev/full takes none and fails it.
inline void ExpectFileOutputMatches(LImageEncoderFunc encoder, const LImageBuffer& image) {
  qvtest::TempDir dir;
  const std::string path = dir.file("out");
  {
    LFileWriter writer(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    LImageEncodeRequest request;
    request.image = &image;
    request.fileOutput = &writer;
    ASSERT_EQ(encoder(nullptr, &request), 0);
  }
  EXPECT_EQ(qvtest::ReadFile(path), EncodeMemory(encoder, image));
  LFileWriter full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.IsOpen());
  LImageEncodeRequest request;
  request.image = &image;
  request.fileOutput = &full;
  EXPECT_EQ(encoder(nullptr, &request), 2);
}

// Every proper prefix of a file fails alike on both sides, unless allowed(length) accepts a
// success there (for data whose tail is optional).
template <class Allowed>
void ExpectPrefixesFail(LImageDecoderFunc decoder, const Bytes& full, const Allowed& allowed) {
  for (size_t length = 0; length < full.size(); ++length) {
    const Bytes part = full.substr(0, length);
    const int memory = DecodeMemory(decoder, part).result;
    ASSERT_EQ(memory, DecodeFile(decoder, part).result) << length;
    if (!allowed(length)) {
      ASSERT_EQ(memory, 2) << "prefix of " << length << " bytes";
    }
  }
}
inline void ExpectPrefixesFail(LImageDecoderFunc decoder, const Bytes& full) {
  ExpectPrefixesFail(decoder, full, [](size_t) { return false; });
}

// Status text, progress from 0 rising to 1 about once per percent, and cancellation at once and
// part way.
inline void ExpectDecodeProgress(LImageDecoderFunc decoder, const Bytes& file,
                                 const std::string& status) {
  Recorder recorder;
  ASSERT_EQ(DecodeMemory(decoder, file, &recorder).result, 0);
  EXPECT_EQ(recorder.status, status);
  ASSERT_FALSE(recorder.reports.empty());
  EXPECT_EQ(recorder.reports.front(), 0.0);
  EXPECT_DOUBLE_EQ(recorder.reports.back(), 1.0);
  EXPECT_GE(recorder.reports.size(), 50u);
  EXPECT_LE(recorder.reports.size(), 102u);
  EXPECT_TRUE(std::is_sorted(recorder.reports.begin(), recorder.reports.end()));
  Recorder atOnce(0);
  EXPECT_EQ(DecodeMemory(decoder, file, &atOnce).result, 1);
  Recorder midway(20);
  EXPECT_EQ(DecodeMemory(decoder, file, &midway).result, 1);
  EXPECT_EQ(midway.polls, 21);
}

// After registering, the dispatchers reach the codec on both sides: what the memory encoder
// writes, the file decoder reads back to the same pixels.
inline void ExpectRegisteredOnBothSides(int32_t id, const LImageBuffer& image) {
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest encode;
  encode.image = &image;
  encode.id = id;
  encode.memoryOutput = &output;
  ASSERT_EQ(DispatchMemoryEncoder(nullptr, &encode), 0);
  qvtest::TempDir dir;
  const std::string path = dir.file("registered");
  {
    LFileWriter writer(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    LImageEncodeRequest fileEncode = encode;
    fileEncode.memoryOutput = nullptr;
    fileEncode.fileOutput = &writer;
    ASSERT_EQ(DispatchFileEncoder(nullptr, &fileEncode), 0);
  }
  const Bytes written = qvtest::ReadFile(path);
  ASSERT_EQ(written.size(), block.GetSize());
  LImageBuffer fromMemory, fromFile;
  LMemoryReader reader(block.GetData(), block.GetSize());
  LImageDecodeRequest decode;
  decode.memorySource = &reader;
  decode.id = id;
  decode.out = &fromMemory;
  ASSERT_EQ(DispatchMemoryDecoder(nullptr, &decode), 0);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  LBufferedFileReader fileReader(fd);
  LImageDecodeRequest fileDecode;
  fileDecode.fileSource = &fileReader;
  fileDecode.id = id;
  fileDecode.out = &fromFile;
  EXPECT_EQ(DispatchFileDecoder(nullptr, &fileDecode), 0);
  close(fd);
  EXPECT_EQ(imagetest::RowBytes(fromMemory), imagetest::RowBytes(image));
  EXPECT_EQ(imagetest::RowBytes(fromFile), imagetest::RowBytes(image));
}

// ImageMagick's reading of a file as R, G, B, A bytes of the expected size, after the given
// operations; empty when it fails.
inline std::vector<uint8_t> ReadWithConvert(const std::string& convert, const std::string& path,
                                            int width, int height,
                                            const std::vector<std::string>& operations = {}) {
  std::vector<std::string> argv = {convert, path};
  argv.insert(argv.end(), operations.begin(), operations.end());
  argv.insert(argv.end(), {"-depth", "8", "rgba:-"});
  const qvtest::ToolResult run = qvtest::RunTool(argv);
  if (run.exitCode != 0 || run.output.size() != size_t(width) * height * 4) return {};
  return std::vector<uint8_t>(run.output.begin(), run.output.end());
}

// Pillow's reading of a file (its first frame) as R, G, B, A bytes of the expected size; empty
// when it fails. python is Debian's python3.
inline std::vector<uint8_t> ReadWithPillow(const std::string& python, const std::string& path,
                                           int width, int height) {
  const qvtest::ToolResult run =
      qvtest::RunTool({python, "-c",
                       "import sys\nfrom PIL import Image\n"
                       "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())",
                       path});
  if (run.exitCode != 0 || run.output.size() != size_t(width) * height * 4) return {};
  return std::vector<uint8_t>(run.output.begin(), run.output.end());
}

// Whether Debian's python3 here has Pillow: the tests that compare with it skip otherwise.
inline bool HasPillow(const std::string& python) {
  return !python.empty() && qvtest::RunTool({python, "-c", "import PIL"}).exitCode == 0;
}

// Has ImageMagick write `image` (format 0) to path with the given options; true on success.
inline bool WriteWithConvert(const std::string& convert, const LImageBuffer& image,
                             const std::vector<std::string>& options, const std::string& path,
                             bool withAlpha) {
  qvtest::TempDir dir;
  const std::string source = dir.file(withAlpha ? "source.pam" : "source.ppm");
  if (!qvtest::WriteFile(source, imagetest::EncodeNetpbm(image, withAlpha))) return false;
  std::vector<std::string> argv = {convert, source};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(path);
  return qvtest::RunTool(argv).exitCode == 0;
}

// ImageMagick reads what the encoder writes of image to the pixels the decoder reads back; the
// extension names the format.
inline void ExpectConvertReadsOurs(const std::string& convert, const std::string& extension,
                                   LImageEncoderFunc encoder, LImageDecoderFunc decoder,
                                   const LImageBuffer& image) {
  qvtest::TempDir dir;
  const std::string path = dir.file("ours." + extension);
  ASSERT_TRUE(qvtest::WriteFile(path, EncodeMemory(encoder, image)));
  Decoded ours = DecodeMemory(decoder, qvtest::ReadFile(path));
  ASSERT_EQ(ours.result, 0);
  EXPECT_EQ(ReadWithConvert(convert, path, image.GetWidth(), image.GetHeight()), Rgba(ours.image));
}

// The decoder reads a file that ImageMagick wrote of image with the given options to the pixels
// ImageMagick reads from it (after the reading operations), on both sides; returns the file.
inline Bytes ExpectWeReadConvertOutput(const std::string& convert, const std::string& extension,
                                       LImageDecoderFunc decoder, const LImageBuffer& image,
                                       const std::vector<std::string>& options, bool withAlpha,
                                       const std::vector<std::string>& reading = {}) {
  qvtest::TempDir dir;
  const std::string path = dir.file("theirs." + extension);
  EXPECT_TRUE(WriteWithConvert(convert, image, options, path, withAlpha));
  const Bytes file = qvtest::ReadFile(path);
  Decoded memory = DecodeMemory(decoder, file);
  Decoded fromFile = DecodeFile(decoder, file);
  EXPECT_EQ(memory.result, 0);
  EXPECT_EQ(fromFile.result, 0);
  const std::vector<uint8_t> theirs =
      ReadWithConvert(convert, path, image.GetWidth(), image.GetHeight(), reading);
  EXPECT_FALSE(theirs.empty());
  EXPECT_EQ(Rgba(memory.image), theirs);
  EXPECT_EQ(Rgba(fromFile.image), theirs);
  return file;
}

// Encoding source converted into each pixel format and decoding the result gives the colours of
// that image (and its alpha when the codec keeps alpha and the format has it).
inline void ExpectSourceFormatsRoundTrip(LImageEncoderFunc encoder, LImageDecoderFunc decoder,
                                         const LImageBuffer& source,
                                         const std::vector<int>& formats, bool keepsAlpha) {
  for (int format : formats) {
    SCOPED_TRACE(format);
    LImageBuffer image, expected;
    ASSERT_TRUE(image.Create(source.GetWidth(), source.GetHeight(), format));
    ASSERT_TRUE(image.ConvertFrom(source));
    const bool alpha = keepsAlpha && PixelFormatHasAlpha(format);
    ASSERT_TRUE(expected.Create(source.GetWidth(), source.GetHeight(),
                                alpha ? PixelFormatBGRA32 : PixelFormatBGR24));
    ASSERT_TRUE(expected.ConvertFrom(image));
    const Bytes file = EncodeMemory(encoder, image);
    Decoded memory = DecodeMemory(decoder, file);
    Decoded fromFile = DecodeFile(decoder, file);
    ASSERT_EQ(memory.result, 0);
    ASSERT_EQ(fromFile.result, 0);
    EXPECT_EQ(imagetest::RowBytes(memory.image), imagetest::RowBytes(expected));
    EXPECT_EQ(imagetest::RowBytes(fromFile.image), imagetest::RowBytes(expected));
  }
}

// A format-0 image of the colour words 0xAARRGGBB, row after row.
inline LImageBuffer ImageFromWords(int width, int height, const std::vector<uint32_t>& words) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGRA32));
  for (int y = 0; y < height; ++y)
    memcpy(image.GetWritablePixels() + y * image.GetStride(), &words[size_t(y) * width],
           size_t(width) * 4);
  return image;
}

// A format-0 image whose pixels are all, or nearly all, of different colours.
inline LImageBuffer NoiseImage(int width, int height) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int i = 0; i < 4 * width; ++i) {
      state = state * 1664525u + 1013904223u;
      p[i] = static_cast<uint8_t>(state >> 24);
    }
  }
  return image;
}

// A format-0 image with every byte set from its position, so that misplaced bytes show.
inline LImageBuffer PatternImage(int width, int height, int pixelFormat = PixelFormatBGRA32,
                                 uint8_t seed = 11) {
  LImageBuffer image;
  image.Create(width, height, pixelFormat);
  imagetest::FillPattern(image, seed);
  return image;
}

}  // namespace rastertest
