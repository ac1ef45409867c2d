// Pictures and measures for the quality checks of the neural effects, shared by their test and
// their benchmark: a picture generator, pictures of ImageMagick's built-in set, the degradations
// (area reduction to a third, a Gaussian blur), binary PPM in and out, and PSNR.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "effects/EffectDispatchers.h"
#include "effects/EffectsPipeline.h"
#include "effects/SuperResolution.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"
#include "tests/support/TestSupport.h"

namespace neuralquality {

inline uint8_t* PixelAt(LImageBuffer& image, int x, int y) {
  return image.GetWritablePixels() + uint64_t(y) * image.GetStride() + uint64_t(x) * 3;
}
inline const uint8_t* PixelAt(const LImageBuffer& image, int x, int y) {
  return image.GetPixels() + uint64_t(y) * image.GetStride() + uint64_t(x) * 3;
}

// Shapes with soft and hard edges over smooth gradients and fine texture, drawn 4 x 4
// supersampled so that edges look like a camera's. Format 1 (B, G, R).
inline LImageBuffer GeneratedPicture(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(0, 1);
  struct Shape {
    int kind;
    double cx, cy, r, angle;
    double colour[3];
  };
  std::vector<Shape> shapes;
  for (int i = 0; i < 28; ++i) {
    Shape s{int(random() % 3), u(random) * w, u(random) * h, (0.04 + 0.2 * u(random)) * w,
            u(random) * 3.14159, {u(random) * 255, u(random) * 255, u(random) * 255}};
    shapes.push_back(s);
  }
  const double fx = 0.05 + 0.2 * u(random), fy = 0.05 + 0.2 * u(random);
  LImageBuffer image;
  image.Create(w, h, PixelFormatBGR24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sum[3] = {};
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
          double c[3] = {128 + 60 * std::sin(px * 0.02), 110 + 50 * std::cos(py * 0.03),
                         90 + 40 * std::sin((px + py) * 0.015)};
          for (const Shape& s : shapes) {
            const double dx = px - s.cx, dy = py - s.cy;
            const double rx = dx * std::cos(s.angle) + dy * std::sin(s.angle);
            const double ry = -dx * std::sin(s.angle) + dy * std::cos(s.angle);
            bool inside = false;
            double shade = 1;
            if (s.kind == 0) {
              inside = dx * dx + dy * dy < s.r * s.r;
            } else if (s.kind == 1) {
              inside = std::fabs(rx) < s.r && std::fabs(ry) < s.r * 0.4;
            } else {
              // Stripes inside a disc: fine detail.
              inside = dx * dx + dy * dy < s.r * s.r;
              shade = 0.6 + 0.4 * std::sin(rx * fx * 6 + ry * fy);
            }
            if (inside) {
              for (int k = 0; k < 3; ++k) c[k] = s.colour[k] * shade;
            }
          }
          for (int k = 0; k < 3; ++k) sum[k] += c[k];
        }
      }
      uint8_t* p = PixelAt(image, x, y);
      for (int k = 0; k < 3; ++k) {
        const double v = std::clamp(sum[2 - k] / 16.0, 0.0, 255.0);
        p[k] = uint8_t(std::lround(v));
      }
    }
  }
  return image;
}

inline std::string ToPpm(const LImageBuffer& image) {
  const int w = image.GetWidth(), h = image.GetHeight();
  std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = PixelAt(image, x, y);
      out += char(p[2]);
      out += char(p[1]);
      out += char(p[0]);
    }
  }
  return out;
}

// A binary PPM (maxval 255) as format 1; empty on anything else.
inline LImageBuffer FromPpm(const std::string& data) {
  LImageBuffer image;
  int w = 0, h = 0, maxval = 0, consumed = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed) != 3 || maxval != 255 ||
      w <= 0 || h <= 0 || uint64_t(consumed) + 1 + uint64_t(w) * h * 3 > data.size())
    return image;
  image.Create(w, h, PixelFormatBGR24);
  const uint8_t* in = reinterpret_cast<const uint8_t*>(data.data()) + consumed + 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x, in += 3) {
      uint8_t* p = PixelAt(image, x, y);
      p[0] = in[2], p[1] = in[1], p[2] = in[0];
    }
  }
  return image;
}

// An ImageMagick built-in picture ("wizard:", "logo:") cut to w x h from (x, y).
inline LImageBuffer ToolPicture(const std::string& convert, const std::string& name, int x, int y,
                                int w, int h) {
  const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
                           "+" + std::to_string(y);
  const qvtest::ToolResult r =
      qvtest::RunTool({convert, name, "-crop", crop, "+repage", "-depth", "8", "ppm:-"});
  return r.exitCode == 0 ? FromPpm(r.output) : LImageBuffer();
}

// ImageMagick's Catmull-Rom enlargement to 300 %, run as its own process on a PPM file.
inline LImageBuffer CatromTriple(const std::string& convert, const LImageBuffer& small,
                                 const std::string& folder) {
  const std::string in = folder + "/catrom-in.ppm";
  qvtest::WriteFile(in, ToPpm(small));
  const qvtest::ToolResult r =
      qvtest::RunTool({convert, in, "-filter", "Catrom", "-resize", "300%", "-depth", "8", "ppm:-"});
  return r.exitCode == 0 ? FromPpm(r.output) : LImageBuffer();
}

// The mean of every 3 x 3 cell, rounded: a third of the size.
inline LImageBuffer AreaThird(const LImageBuffer& image) {
  const int w = image.GetWidth() / 3, h = image.GetHeight() / 3;
  LImageBuffer out;
  out.Create(w, h, PixelFormatBGR24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int j = 0; j < 3; ++j) {
          for (int i = 0; i < 3; ++i) sum += PixelAt(image, 3 * x + i, 3 * y + j)[k];
        }
        PixelAt(out, x, y)[k] = uint8_t((sum + 4) / 9);
      }
    }
  }
  return out;
}

// A Gaussian blur of standard deviation sigma (radius 3 sigma, edges repeated), rounded.
inline LImageBuffer GaussianBlurred(const LImageBuffer& image, double sigma) {
  const int w = image.GetWidth(), h = image.GetHeight();
  const int radius = int(std::ceil(3 * sigma));
  std::vector<double> k(2 * radius + 1);
  double total = 0;
  for (int i = -radius; i <= radius; ++i) total += k[i + radius] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& v : k) v /= total;
  std::vector<double> rows(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        double s = 0;
        for (int i = -radius; i <= radius; ++i)
          s += k[i + radius] * PixelAt(image, std::clamp(x + i, 0, w - 1), y)[c];
        rows[(size_t(y) * w + x) * 3 + c] = s;
      }
    }
  }
  LImageBuffer out;
  out.Create(w, h, PixelFormatBGR24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        double s = 0;
        for (int i = -radius; i <= radius; ++i)
          s += k[i + radius] * rows[(size_t(std::clamp(y + i, 0, h - 1)) * w + x) * 3 + c];
        PixelAt(out, x, y)[c] = uint8_t(std::clamp(std::lround(s), 0L, 255L));
      }
    }
  }
  return out;
}

inline double Psnr(double mse) { return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0; }

// PSNR of the BT.601 luma (format 1 images of one size).
inline double LumaPsnr(const LImageBuffer& a, const LImageBuffer& b) {
  double sum = 0;
  const int w = std::min(a.GetWidth(), b.GetWidth()), h = std::min(a.GetHeight(), b.GetHeight());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = PixelAt(a, x, y);
      const uint8_t* q = PixelAt(b, x, y);
      const double d = 0.114 * (p[0] - q[0]) + 0.587 * (p[1] - q[1]) + 0.299 * (p[2] - q[2]);
      sum += d * d;
    }
  }
  return Psnr(sum / (double(w) * h));
}

// PSNR over the three colour channels.
inline double RgbPsnr(const LImageBuffer& a, const LImageBuffer& b) {
  double sum = 0;
  const int w = std::min(a.GetWidth(), b.GetWidth()), h = std::min(a.GetHeight(), b.GetHeight());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = double(PixelAt(a, x, y)[c]) - PixelAt(b, x, y)[c];
        sum += d * d;
      }
    }
  }
  return Psnr(sum / (3.0 * w * h));
}

// Effects settings that enlarge three times through the resize step's super-resolution.
inline EffectsOptions TripleBySuperResolution() {
  EffectsOptions options;
  options.resize.enabled = true;
  options.resize.scaleApplyEffects = true;
  options.resize.resize.scaleOptions = ResizeModePercentage;
  options.resize.resize.percent = 300;
  options.resize.resize.upscale = kUpscaleSuperResolution;
  return options;
}

// The picture enlarged three times by the effects pipeline; its conversion status in *status.
inline LImageBuffer SuperResolve(const LImageBuffer& small, int32_t* status) {
  LImageBuffer image;
  image.CopyFrom(small);
  LDefaultProgressHandler progress;
  const QVImageCodec output{};
  const LImageBuffer none;
  *status = ApplyEffectsToImage(progress, image, TripleBySuperResolution(), output, none, 1.0f);
  return image;
}

// The picture through Unblur with its default settings; the effect's result in *result.
inline LImageBuffer DefaultUnblur(const LImageBuffer& source, int* result = nullptr) {
  LImageBuffer image;
  image.CopyFrom(source);
  QVUnblurFilter filter;
  filter.properties.enabled = true;
  filter.properties.deblurEnabled = true;
  filter.properties.deblurAmount = 50;
  LDefaultProgressHandler progress;
  const int done = ApplyUnblurEffect(progress, image, filter);
  if (result) *result = done;
  ReleaseDeblurNetwork(filter);
  return image;
}

}  // namespace neuralquality
