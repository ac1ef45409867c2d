// Platform images handed to the image model: pixels in memory described the way a cairo image
// surface or a decoder hands them over (colour model, sample sizes, alpha kind, byte order), and
// their conversion into format-0 buffers with straight alpha.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProgressHandler;

struct LPlatformImage {
  enum : int32_t { ColourRGB = 0, ColourGrey = 1, ColourCMYK = 2, ColourAlphaOnly = 3 };
  // Bitmap information: an alpha kind in the low bits, a byte order above.
  enum : uint32_t {
    AlphaNone = 0,
    AlphaPremultipliedLast = 1,
    AlphaPremultipliedFirst = 2,
    AlphaLast = 3,
    AlphaFirst = 4,
    AlphaNoneSkipLast = 5,
    AlphaNoneSkipFirst = 6,
    AlphaInfoMask = 0x1F,
    ByteOrderDefault = 0,  // big-endian samples and words
    ByteOrder16Little = 0x1000,
    ByteOrder32Little = 0x2000,
    ByteOrder16Big = 0x3000,
    ByteOrder32Big = 0x4000,
    ByteOrderMask = 0x7000,
  };

  // The data of a cairo image surface by its format number (0 ARGB32, 1 RGB24, 2 A8; the other
  // formats have no description here and leave data null).
  static LPlatformImage FromCairoData(const uint8_t* data, int cairoFormat, int width, int height,
                                      int stride);

  const uint8_t* data = nullptr;  // the caller's; never freed here
  int32_t width = 0;
  int32_t height = 0;
  uint64_t bytesPerRow = 0;
  int32_t bitsPerComponent = 8;  // 8 or 16 (5 for 16-bit x-5-5-5 RGB)
  int32_t bitsPerPixel = 32;
  int32_t colourModel = ColourRGB;
  uint32_t bitmapInfo = AlphaNoneSkipLast;
  bool invertedCMYK = false;  // CMYK stored as 255 - ink (as many JPEG writers do)
};

// out = the image as a format-0 buffer of its size (reused when it already is one). Supported:
// RGB 8 bits per component at 24 or 32 bits per pixel (any alpha kind and byte order), RGB 16
// bits at 48 or 64, x-5-5-5 RGB at 16, grey 8 or 16 bits with or without alpha, alpha-only 8
// bits (black), CMYK 8 bits. Premultiplied colours are divided back; skipped alpha reads as
// opaque. 0 done, 1 cancelled (out partly written), 2 failed (an unsupported or inconsistent
// description, or out could not be made).
int ConvertCGImageToBufferWithProgress(LProgressHandler* progress, LImageBuffer* out,
                                       const LPlatformImage& image);
// True when the conversion gave 0.
bool ConvertCGImageToBuffer(LImageBuffer* out, const LPlatformImage& image);
