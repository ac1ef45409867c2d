#include "image/support/CodecPixelFormat.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>

#include "image/model/LImageFormat.h"

namespace {

constexpr int kCodecFormats[] = {AV_PIX_FMT_BGRA,     AV_PIX_FMT_BGR24,    AV_PIX_FMT_RGB565LE,
                                 AV_PIX_FMT_RGB555LE, AV_PIX_FMT_RGB555LE, AV_PIX_FMT_RGBA,
                                 AV_PIX_FMT_RGB24,    AV_PIX_FMT_YUYV422,  AV_PIX_FMT_YUV420P,
                                 AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12};
constexpr int kCodecFormatCount = sizeof kCodecFormats / sizeof kCodecFormats[0];

uint64_t Magnitude(int value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(value))
                   : static_cast<uint64_t>(value);
}

}  // namespace

int ToCodecPixelFormat(int code) {
  return static_cast<unsigned>(code) < static_cast<unsigned>(kCodecFormatCount) ? kCodecFormats[code]
                                                                                : -1;
}

int FromCodecPixelFormat(int codecPixelFormat) {
  switch (codecPixelFormat) {
    case AV_PIX_FMT_YUV420P:
      return PixelFormatYUV420Video;
    case AV_PIX_FMT_YUYV422:
      return PixelFormatYUYV422;
    case AV_PIX_FMT_RGB24:
      return PixelFormatRGB24;
    case AV_PIX_FMT_BGR24:
      return PixelFormatBGR24;
    case AV_PIX_FMT_YUVJ420P:
      return PixelFormatYUV420Full;
    case AV_PIX_FMT_RGBA:
      return PixelFormatRGBA32;
    case AV_PIX_FMT_BGRA:
      return PixelFormatBGRA32;
    case AV_PIX_FMT_RGB565LE:
      return PixelFormatRGB565;
    case AV_PIX_FMT_RGB555LE:
      return PixelFormatXRGB1555;
    default:
      return -1;
  }
}

void SetFormatFromFrameLineSizes(const int lineSizes[3], LImageFormat& format) {
  const int code = format.GetPixelFormat();
  if (IsPlanarYUV420(code)) {
    // Only the first line size can be negative; the chroma strides are taken as they come.
    format.SetPlanarGeometry(code, format.GetWidth(), format.GetHeight(), Magnitude(lineSizes[0]),
                             static_cast<uint64_t>(static_cast<int64_t>(lineSizes[1])),
                             static_cast<uint64_t>(static_cast<int64_t>(lineSizes[2])),
                             LImageFormat::PlaneLayoutTable);
  } else {
    format.SetGeometry(code, format.GetWidth(), format.GetHeight(), Magnitude(lineSizes[0]));
  }
}
