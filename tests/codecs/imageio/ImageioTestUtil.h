// Helpers of the system image route's tests: photograph-like pictures, netpbm files for the
// independent tools, loading and saving through the program's own entry points, and a watch on
// the standard error stream (no library may print there).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../../codecs/builtin/RasterCodecTestUtil.h"
#include "TestSupport.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"
#include "image/model/LImageBuffer.h"

namespace imageiotest {

// Smooth gradients with a few hard edges: what photographs look like to a codec.
inline LImageBuffer Photo(int width, int height, bool alpha = false) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int x = 0; x < width; ++x, p += 4) {
      const double u = double(x) / width, v = double(y) / height;
      p[2] = uint8_t(127.5 + 127.5 * std::sin(6.0 * u + 1.0));
      p[1] = uint8_t(255.0 * v);
      p[0] = uint8_t((x / 16 + y / 16) % 2 ? 200 : 40);
      p[3] = alpha ? uint8_t(255.0 * u) : 255;
    }
  }
  return image;
}

// A TIFF of the old JPEG kind, as early scanners and cameras wrote them: a whole JPEG stream
// (4:2:0 YCbCr) is the page's one strip.
inline std::string OldStyleJpegTiff(const std::string& jpeg, uint32_t width, uint32_t height) {
  std::string out("II*\0", 4);
  const auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
  };
  const uint32_t entries = 14, bitsAt = 8 + 2 + entries * 12 + 4, dataAt = bitsAt + 8;
  const uint32_t size = uint32_t(jpeg.size());
  const uint32_t fields[][4] = {{256, 4, 1, width},       {257, 4, 1, height}, {258, 3, 3, bitsAt},
                                {259, 3, 1, 6},           {262, 3, 1, 6},      {273, 4, 1, dataAt},
                                {277, 3, 1, 3},           {278, 4, 1, height}, {279, 4, 1, size},
                                {284, 3, 1, 1},           {513, 4, 1, dataAt}, {514, 4, 1, size},
                                {530, 3, 2, 2 | 2 << 16}, {531, 3, 1, 1}};
  put(8, 4);
  put(entries, 2);
  for (const auto& f : fields) {
    put(f[0], 2), put(f[1], 2), put(f[2], 4), put(f[3], 4);
  }
  put(0, 4);
  put(8, 2), put(8, 2), put(8, 2), put(0, 2);
  return out + jpeg;
}

// A netpbm file's samples (P5 grey or P6 RGB, 8 bits) as R, G, B bytes.
struct Pnm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
inline Pnm ParsePnm(const std::string& file) {
  Pnm pnm;
  char kind = 0;
  int maxval = 0, consumed = 0;
  if (sscanf(file.c_str(), "P%c %d %d %d%n", &kind, &pnm.width, &pnm.height, &maxval,
             &consumed) != 4 ||
      maxval != 255 || (kind != '5' && kind != '6'))
    return {};
  const size_t channels = kind == '6' ? 3 : 1;
  const size_t start = consumed + 1, size = size_t(pnm.width) * pnm.height * channels;
  if (file.size() < start + size) return {};
  for (size_t i = 0; i < size_t(pnm.width) * pnm.height; ++i) {
    for (size_t c = 0; c < 3; ++c)
      pnm.rgb.push_back(uint8_t(file[start + i * channels + (channels == 3 ? c : 0)]));
  }
  return pnm;
}

// The largest difference of any R, G or B sample; 1000 when the sizes differ.
inline int MaxDifference(const LImageBuffer& image, const Pnm& pnm) {
  if (image.GetWidth() != pnm.width || image.GetHeight() != pnm.height) return 1000;
  int worst = 0;
  for (int y = 0; y < pnm.height; ++y) {
    const uint8_t* p = image.GetPixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < pnm.width; ++x, p += 4) {
      const uint8_t* q = &pnm.rgb[3 * (size_t(y) * pnm.width + x)];
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(p[2 - c]) - int(q[c])));
    }
  }
  return worst;
}

inline double Psnr(const LImageBuffer& a, const LImageBuffer& b, bool withAlpha = false) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 0;
  double sum = 0;
  uint64_t n = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    const uint8_t* p = a.GetPixels() + uint64_t(y) * a.GetStride();
    const uint8_t* q = b.GetPixels() + uint64_t(y) * b.GetStride();
    for (int x = 0; x < a.GetWidth() * 4; ++x) {
      if (!withAlpha && x % 4 == 3) continue;
      const double d = double(p[x]) - q[x];
      sum += d * d;
      ++n;
    }
  }
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / n));
}

struct Loaded {
  int result = -1;
  int bitsPerPixel = 0;
  LImageBuffer image;
};

// Through LoadImageFromRequest, as the program loads single pictures.
inline Loaded Load(const std::string& path, int minWidth = 0, int minHeight = 0) {
  Loaded loaded;
  LImageLoadRequest request;
  request.SetPath(path.c_str());
  request.out = &loaded.image;
  request.minWidth = minWidth;
  request.minHeight = minHeight;
  loaded.result = LoadImageFromRequest(nullptr, &request);
  loaded.bitsPerPixel = request.sourceBitsPerPixel;
  return loaded;
}

// Frame n through LoadImageFrame, as the conversion job reads.
inline Loaded LoadFrame(const std::string& path, uint64_t n, uint64_t* count = nullptr) {
  Loaded loaded;
  LImageFrameRequest request;
  request.Set(path.c_str(), 3000, n, &loaded.image, nullptr);
  loaded.result = LoadImageFrame(nullptr, &request);
  loaded.bitsPerPixel = int(request.bitsPerPixel);
  if (count) *count = request.frameCount;
  return loaded;
}

inline bool Save(const LImageBuffer& image, const std::string& path,
                 const LImageEncodeSettings* settings = nullptr) {
  const LImageEncodeSettings defaults;
  return SaveImageFileWithSettings(&image, path.c_str(), settings ? settings : &defaults, 3000);
}

// The pixels of our file as a tool reads them into a PPM.
inline Pnm ReadWith(const std::vector<std::string>& argv) {
  const qvtest::ToolResult run = qvtest::RunTool(argv);
  return run.exitCode == 0 ? ParsePnm(run.output) : Pnm();
}

// Whatever reaches file descriptor 2 while this lives.
class StderrWatch {
 public:
  StderrWatch() {
    fflush(stderr);
    path = dir.file("stderr");
    saved = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrWatch() { Restore(); }
  std::string Text() {
    Restore();
    return qvtest::ReadFile(path);
  }

 private:
  void Restore() {
    if (saved < 0) return;
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    saved = -1;
  }
  qvtest::TempDir dir;
  std::string path;
  int saved = -1;
};

// Cuts and flipped bytes of a file: each must load or fail cleanly, never crash or hang, and
// the cut ones must fail (but for the last byte: a picture may be whole without it).
inline void ExpectDamageHandled(const std::string& file, const std::string& extension,
                                bool cutsFail = true) {
  qvtest::TempDir dir;
  const std::string path = dir.file("damaged." + extension);
  StderrWatch watch;
  for (size_t cut : {size_t(0), size_t(1), file.size() / 8, file.size() / 2, file.size() * 9 / 10,
                     file.size() - 1}) {
    ASSERT_TRUE(qvtest::WriteFile(path, file.substr(0, cut)));
    const Loaded loaded = Load(path);
    if (cutsFail && cut + 1 < file.size()) {
      EXPECT_EQ(2, loaded.result) << "cut at " << cut;
    }
    EXPECT_TRUE(loaded.result == 0 || loaded.result == 2);
  }
  uint32_t state = 7;
  for (int round = 0; round < 24; ++round) {
    std::string flipped = file;
    for (int k = 0; k < 4; ++k) {
      state = state * 1664525u + 1013904223u;
      flipped[(state >> 8) % flipped.size()] ^= char(1 + (state >> 24) % 255);
    }
    ASSERT_TRUE(qvtest::WriteFile(path, flipped));
    const Loaded loaded = Load(path);
    EXPECT_TRUE(loaded.result == 0 || loaded.result == 2) << "round " << round;
  }
  EXPECT_EQ("", watch.Text());
}

}  // namespace imageiotest
