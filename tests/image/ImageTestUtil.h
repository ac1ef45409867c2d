// Helpers of the image tests: images with known pixels, a handler that cancels, and PPM/PAM
// files for comparisons with ImageMagick.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "tests/support/TestSupport.h"

namespace imagetest {

// Cancels from the given poll on (0: at once); counts the polls.
class CancellingHandler : public LProgressHandler {
 public:
  explicit CancellingHandler(int cancelFromPoll = 0) : cancelFrom(cancelFromPoll) {}
  bool IsCancelled() override { return polls++ >= cancelFrom; }
  int Sleep(uint32_t) override { return 1; }
  int WaitForSignal(const LSignalObject&, uint32_t) override { return 1; }
  int WaitForMultiple(LSignalSet*, uint32_t) override { return 1; }

  int cancelFrom;
  int polls = 0;
};

inline uint8_t* PixelAt(LImageBuffer& image, int x, int y) {
  return image.GetWritablePixels() + y * image.GetStride() +
         x * GetPixelFormatStep(image.GetPixelFormat());
}

// Every byte of every row's pixels set from its position, so that misplaced bytes show.
inline void FillPattern(LImageBuffer& image, uint8_t seed = 0) {
  const uint64_t rowBytes = image.GetMinimumRowBytes();
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetWritablePixels() + y * image.GetStride();
    for (uint64_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(seed + 31 * y + 7 * i);
  }
}

// The pixel bytes of every row (padding left out).
inline std::vector<uint8_t> RowBytes(const LImageBuffer& image) {
  std::vector<uint8_t> bytes;
  const uint64_t rowBytes = image.GetMinimumRowBytes();
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetPixels() + y * image.GetStride();
    bytes.insert(bytes.end(), row, row + rowBytes);
  }
  return bytes;
}

// A binary PAM (RGB_ALPHA) or PPM of a format-0 image, and the pixels of an 8-bit PPM/PAM file
// as R, G, B(, A) bytes.
inline std::string EncodeNetpbm(const LImageBuffer& image, bool withAlpha) {
  std::string out = withAlpha ? "P7\nWIDTH " + std::to_string(image.GetWidth()) + "\nHEIGHT " +
                                    std::to_string(image.GetHeight()) +
                                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                              : "P6\n" + std::to_string(image.GetWidth()) + " " +
                                    std::to_string(image.GetHeight()) + "\n255\n";
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* p = image.GetPixels() + y * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x, p += 4) {
      out += static_cast<char>(p[2]);
      out += static_cast<char>(p[1]);
      out += static_cast<char>(p[0]);
      if (withAlpha) out += static_cast<char>(p[3]);
    }
  }
  return out;
}

// The samples of a P6 file (width x height x 3 bytes); empty when it is not one.
inline std::vector<uint8_t> DecodePPM(const std::string& file, int* width, int* height) {
  int maxval = 0, consumed = 0;
  if (sscanf(file.c_str(), "P6 %d %d %d%n", width, height, &maxval, &consumed) != 3 ||
      maxval != 255) {
    return {};
  }
  const size_t start = consumed + 1;
  const size_t size = static_cast<size_t>(*width) * *height * 3;
  if (file.size() < start + size) return {};
  return std::vector<uint8_t>(file.begin() + start, file.begin() + start + size);
}

// Runs ImageMagick on a netpbm file with the given operations; the result as PPM samples.
inline std::vector<uint8_t> RunConvert(const std::string& convert, const std::string& input,
                                       const std::vector<std::string>& operations, int* width,
                                       int* height) {
  qvtest::TempDir dir;
  const std::string in = dir.file("in.pam"), out = dir.file("out.ppm");
  if (!qvtest::WriteFile(in, input)) return {};
  std::vector<std::string> argv = {convert, in};
  argv.insert(argv.end(), operations.begin(), operations.end());
  argv.push_back(out);
  if (qvtest::RunTool(argv).exitCode != 0) return {};
  return DecodePPM(qvtest::ReadFile(out), width, height);
}

}  // namespace imagetest
