// Helpers of the tests of the codecs over photographic libraries (HEIF, AVIF, RAW, PGF): photo-
// like images, PSNR, encoding and decoding through the dispatcher on both sides, damaged copies
// of a file, and a check that nothing reached the process's standard error.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/files/LBufferedFileReader.h"
#include "base/files/LFileWriter.h"
#include "base/threads/LProgressHandler.h"
#include "builtin/RasterCodecTestUtil.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"

namespace phototest {

using Bytes = std::string;

// Smooth gradients with some detail, as photographs have; alpha ramps when asked.
inline LImageBuffer MakePhoto(int width, int height, bool alpha, int pixelFormat = -1) {
  LImageBuffer image;
  const int format = pixelFormat >= 0 ? pixelFormat : alpha ? PixelFormatBGRA32 : PixelFormatBGR24;
  EXPECT_TRUE(image.Create(width, height, format));
  const int step = GetPixelFormatStep(format);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; ++x) {
      const int r = 255 * x / (width > 1 ? width - 1 : 1);
      const int g = 255 * y / (height > 1 ? height - 1 : 1);
      const int b = (128 + int(60 * std::sin(x * 0.2) * std::cos(y * 0.15))) & 255;
      const int a = alpha ? 64 + 191 * ((x + y) % 17) / 16 : 255;
      uint8_t* p = row + step * x;
      const bool rgbOrder = format == PixelFormatRGBA32 || format == PixelFormatRGB24;
      p[0] = uint8_t(rgbOrder ? r : b);
      p[1] = uint8_t(g);
      p[2] = uint8_t(rgbOrder ? b : r);
      if (step == 4) p[3] = uint8_t(a);
    }
  }
  return image;
}

// The colour word of a pixel of a packed image (formats 0, 1, 5, 6).
inline uint32_t PixelWord(const LImageBuffer& image, int x, int y) {
  const int format = image.GetPixelFormat();
  const uint8_t* p = image.GetPixels() + uint64_t(y) * image.GetStride() +
                     uint64_t(x) * GetPixelFormatStep(format);
  const bool rgbOrder = format == PixelFormatRGBA32 || format == PixelFormatRGB24;
  const uint32_t alpha = PixelFormatHasAlpha(format) ? p[3] : 255;
  const uint32_t r = rgbOrder ? p[0] : p[2], b = rgbOrder ? p[2] : p[0];
  return alpha << 24 | r << 16 | uint32_t(p[1]) << 8 | b;
}

// Over red, green and blue (and alpha when asked); infinity for equal pixels.
inline double Psnr(const LImageBuffer& a, const LImageBuffer& b, bool withAlpha = false) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 0;
  double sum = 0;
  uint64_t count = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    for (int x = 0; x < a.GetWidth(); ++x) {
      const uint32_t p = PixelWord(a, x, y), q = PixelWord(b, x, y);
      for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8) {
        const double d = double((p >> shift) & 255) - double((q >> shift) & 255);
        sum += d * d;
        ++count;
      }
    }
  }
  if (sum == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

inline bool SamePixels(const LImageBuffer& a, const LImageBuffer& b, bool withAlpha) {
  return Psnr(a, b, withAlpha) == INFINITY;
}

inline Bytes EncodeMemory(int32_t id, const LImageBuffer& image,
                          const LImageEncodeSettings& settings, int* result = nullptr,
                          LProgressHandler* progress = nullptr) {
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.id = id;
  request.settings = &settings;
  request.memoryOutput = &output;
  const int r = DispatchMemoryEncoder(progress, &request);
  if (result) *result = r;
  return r == 0 ? Bytes(reinterpret_cast<const char*>(block.GetData()), block.GetSize()) : Bytes();
}

inline Bytes EncodeFile(int32_t id, const LImageBuffer& image, const LImageEncodeSettings& settings,
                        int* result = nullptr) {
  qvtest::TempDir dir;
  const std::string path = dir.file("out");
  int r;
  {
    LFileWriter writer(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    LImageEncodeRequest request;
    request.image = &image;
    request.id = id;
    request.settings = &settings;
    request.fileOutput = &writer;
    r = DispatchFileEncoder(nullptr, &request);
  }
  if (result) *result = r;
  return r == 0 ? qvtest::ReadFile(path) : Bytes();
}

using Decoded = rastertest::Decoded;

// Through the dispatchers, by format id.
inline Decoded DecodeMemory(int32_t id, const Bytes& bytes, LProgressHandler* progress = nullptr) {
  return rastertest::DecodeMemory(DispatchMemoryDecoder, bytes, progress, id);
}

inline Decoded DecodeFile(int32_t id, const Bytes& bytes, LProgressHandler* progress = nullptr) {
  return rastertest::DecodeFile(DispatchFileDecoder, bytes, progress, id);
}

// Cut copies (at several lengths) and copies with bytes flipped all through the file.
inline std::vector<Bytes> DamagedCopies(const Bytes& file) {
  std::vector<Bytes> copies;
  for (size_t cut : {size_t(0), size_t(8), size_t(16), size_t(40), file.size() / 4, file.size() / 2,
                     file.size() * 3 / 4, file.size() - 1}) {
    if (cut < file.size()) copies.push_back(file.substr(0, cut));
  }
  for (size_t i = 0; i < 48; ++i) {
    Bytes flipped = file;
    const size_t at = (i * 2654435761u + 7) % file.size();
    flipped[at] = char(flipped[at] ^ (i % 2 ? 0xFF : 0x5A));
    if (i % 3 == 0 && at + 4 < file.size()) flipped[at + 3] = char(0x7F);
    copies.push_back(flipped);
  }
  return copies;
}

// Captures standard error for its lifetime; Text() is what arrived.
class StderrCapture {
 public:
  StderrCapture() { ::testing::internal::CaptureStderr(); }
  ~StderrCapture() {
    if (!taken) ::testing::internal::GetCapturedStderr();
  }
  std::string Text() {
    taken = true;
    return ::testing::internal::GetCapturedStderr();
  }

 private:
  bool taken = false;
};

// Collects messages, lets everything else pass.
class MessageRecorder : public LDefaultProgressHandler {
 public:
  void ShowMessage(const char* text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

}  // namespace phototest
