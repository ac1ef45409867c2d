#include "codecs/builtin/PnmCodec.h"

#include <climits>
#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/strings/LArray.h"
#include "base/strings/LFormat.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LDecodeSizeRule.h"
#include "codecs/builtin/CodecByteStream.h"
#include "image/conversions/PixelChannels.h"
#include "image/geometry/FilteredScaler.h"
#include "image/model/LImageBuffer.h"

namespace {

enum PnmKind : int {
  kPlainBitmap = 0,
  kPlainGrey = 1,
  kPlainColor = 2,
  kBinaryBitmap = 3,
  kBinaryGrey = 4,
  kBinaryColor = 5,
};

constexpr int32_t kLargestMaxval = 65535;
// Row work is split finer than the default so that one percent of a large image, the unit
// between two cancellation checks, still spreads over the cores.
constexpr uint64_t kMinBandBytes = 64 * 1024;

bool IsBinaryKind(int kind) { return kind >= kBinaryBitmap; }
bool IsBitmapKind(int kind) { return kind == kPlainBitmap || kind == kBinaryBitmap; }

// Rows between two progress reports: about a hundred reports per image.
int RowStep(int height) { return static_cast<int>((int64_t{height} + 99) / 100); }

// The tables hold every byte value; those above maxval never reach a pixel (SamplesFit).
uint8_t ScaleSample(uint64_t value, uint64_t maxval) {
  const uint64_t scaled = value * 255 / maxval;
  return static_cast<uint8_t>(scaled > 255 ? 255 : scaled);
}

bool ReadPnmMagic(CodecByteSource& in, int* kind) {
  const int p = in.Next();
  const int digit = in.Next();
  if (p != 'P' || digit < '1' || digit > '6') return false;
  *kind = digit - '1';
  return true;
}

// Skips bytes of value 32 or less and comments ("#" up to and with the next line feed). True at
// the next other byte or at the end of the data; false when the data ends inside a comment.
bool SkipPnmSeparators(CodecByteSource& in) {
  for (;;) {
    int c = in.Peek();
    if (c < 0) return true;
    if (c == '#') {
      do {
        c = in.Next();
        if (c < 0) return false;
      } while (c != '\n');
      continue;
    }
    if (c > 32) return true;
    in.Advance();
  }
}

// Unsigned decimal digits; the byte after them stays unread. A number beyond the 32-bit range is
// refused rather than wrapped.
bool ReadPnmNumber(CodecByteSource& in, int* value) {
  int c = in.Peek();
  if (c < '0' || c > '9') return false;
  int64_t number = 0;
  while ((c = in.Peek()) >= '0' && c <= '9') {
    number = number * 10 + (c - '0');
    if (number > INT32_MAX) return false;
    in.Advance();
  }
  *value = static_cast<int>(number);
  return true;
}

// A sample above maxval is no value the file can hold: damaged data, which clamped would fill
// its pixels flat white. Such a file fails, as netpbm's own readers refuse it.
bool SampleFits(int value, int maxval) { return value <= maxval; }

// The same for a run of binary samples, one or two bytes each (most significant first); maxval
// 0 for bits, which need no check.
bool SamplesFit(const uint8_t* samples, uint64_t bytes, int maxval) {
  if (maxval == 0 || maxval == 255 || maxval == 65535) return true;
  unsigned most = 0;
  if (maxval < 256) {
    for (uint64_t i = 0; i < bytes; ++i) most = samples[i] > most ? samples[i] : most;
  } else {
    for (uint64_t i = 0; i + 1 < bytes; i += 2) {
      const unsigned v = LoadBE16(samples + i);
      most = v > most ? v : most;
    }
  }
  return SampleFits(int(most), maxval);
}

struct PnmHeader {
  int kind = 0;
  int width = 0;
  int height = 0;
  int maxval = 1;
};

bool ReadPnmHeader(CodecByteSource& in, PnmHeader* header) {
  if (!ReadPnmMagic(in, &header->kind) || !SkipPnmSeparators(in) ||
      !ReadPnmNumber(in, &header->width) || !SkipPnmSeparators(in) ||
      !ReadPnmNumber(in, &header->height)) {
    return false;
  }
  if (!IsBitmapKind(header->kind)) {
    if (!SkipPnmSeparators(in) || !ReadPnmNumber(in, &header->maxval)) return false;
    // A maxval of 0 leaves nothing to scale by.
    if (header->maxval > kLargestMaxval || header->maxval == 0) return false;
  }
  if (IsBinaryKind(header->kind)) {
    const int c = in.Next();
    return c >= 0 && c <= 32;
  }
  return SkipPnmSeparators(in);
}

int SourceBitsPerPixel(const PnmHeader& header) {
  const int sampleBits = header.maxval < 256 ? 8 : 16;
  switch (header.kind) {
    case kPlainGrey:
    case kBinaryGrey:
      return sampleBits;
    case kPlainColor:
    case kBinaryColor:
      return 3 * sampleBits;
    default:
      return 1;
  }
}

uint64_t BinaryRowBytes(const PnmHeader& header) {
  const uint64_t width = static_cast<uint64_t>(header.width);
  const uint64_t sampleBytes = header.maxval < 256 ? 1 : 2;
  switch (header.kind) {
    case kBinaryBitmap:
      return (width + 7) / 8;
    case kBinaryGrey:
      return width * sampleBytes;
    default:
      return 3 * width * sampleBytes;
  }
}

// The fewest bytes that can hold the pixels: text numbers need a separator between them. Checked
// before the image is made, so that a short file never makes a header's size allocate.
uint64_t LeastPixelBytes(const PnmHeader& header) {
  const uint64_t pixels =
      CheckedByteCount(static_cast<uint64_t>(header.width), static_cast<uint64_t>(header.height));
  switch (header.kind) {
    case kPlainBitmap:
      return pixels;
    case kPlainGrey:
      return CheckedByteCount(pixels, 2) - 1;
    case kPlainColor:
      return CheckedByteCount(pixels, 6) - 1;
    default:
      return CheckedByteCount(BinaryRowBytes(header), static_cast<uint64_t>(header.height));
  }
}

// Cancellation checks and progress after each step of rows.
class RowProgress {
 public:
  RowProgress(LProgressHandler* handler, int rows)
      : progress(handler), height(rows), step(RowStep(rows)) {}

  // False when cancelled.
  bool StepDone(int rowsDone) {
    if (progress->IsCancelled()) return false;
    progress->SetProgress(static_cast<double>(rowsDone) / height);
    return true;
  }
  int Finish() {
    progress->SetProgress(1.0);
    return 0;
  }

  LProgressHandler* progress;
  int height;
  int step;
};

// The text kinds: one pixel at a time, separators after each.
template <typename ReadPixel>
int DecodeTextPixels(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& out,
                     const ReadPixel& readPixel) {
  const int width = out.GetWidth(), height = out.GetHeight();
  const uint64_t stride = out.GetStride();
  uint8_t* pixels = out.GetWritablePixels();
  RowProgress rows(progress, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* pixel = pixels + static_cast<uint64_t>(y) * stride;
    for (int x = 0; x < width; ++x, pixel += 3) {
      if (!readPixel(pixel)) return 2;
      // Data that ends inside a comment stops the reading; fine once every pixel is in.
      if (!SkipPnmSeparators(in)) return y == height - 1 && x == width - 1 ? rows.Finish() : 2;
    }
    if ((y + 1) % rows.step == 0 && !rows.StepDone(y + 1)) return 1;
  }
  return rows.Finish();
}

void SetGrey(uint8_t* pixel, uint8_t value) { pixel[0] = pixel[1] = pixel[2] = value; }

int DecodePnmPlainBitmap(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& out, int) {
  return DecodeTextPixels(in, progress, out, [&](uint8_t* pixel) {
    const int c = in.Next();
    if (c != '0' && c != '1') return false;
    SetGrey(pixel, c == '0' ? 255 : 0);
    return true;
  });
}

int DecodePnmPlainGrey(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& out,
                       int maxval) {
  return DecodeTextPixels(in, progress, out, [&](uint8_t* pixel) {
    int value;
    if (!ReadPnmNumber(in, &value) || !SampleFits(value, maxval)) return false;
    SetGrey(pixel, ScaleSample(static_cast<uint64_t>(value), static_cast<uint64_t>(maxval)));
    return true;
  });
}

int DecodePnmPlainColor(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& out,
                        int maxval) {
  return DecodeTextPixels(in, progress, out, [&](uint8_t* pixel) {
    int red, green, blue;
    if (!ReadPnmNumber(in, &red) || !SkipPnmSeparators(in) || !ReadPnmNumber(in, &green) ||
        !SkipPnmSeparators(in) || !ReadPnmNumber(in, &blue) || !SampleFits(red, maxval) ||
        !SampleFits(green, maxval) || !SampleFits(blue, maxval)) {
      return false;
    }
    const uint64_t m = static_cast<uint64_t>(maxval);
    pixel[0] = ScaleSample(static_cast<uint64_t>(blue), m);
    pixel[1] = ScaleSample(static_cast<uint64_t>(green), m);
    pixel[2] = ScaleSample(static_cast<uint64_t>(red), m);
    return true;
  });
}

// One row of a binary kind into blue, green, red pixels; table maps samples to 8 bits.
using BinaryRowFunction = void (*)(uint8_t* dst, const uint8_t* src, int width,
                                   const uint8_t* table);

void BitmapRow(uint8_t* dst, const uint8_t* src, int width, const uint8_t*) {
  for (int x = 0; x < width; ++x, dst += 3) {
    SetGrey(dst, (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255);
  }
}

void Grey8Row(uint8_t* dst, const uint8_t* src, int width, const uint8_t* table) {
  for (int x = 0; x < width; ++x, dst += 3) SetGrey(dst, table[src[x]]);
}

void Grey16Row(uint8_t* dst, const uint8_t* src, int width, const uint8_t* table) {
  for (int x = 0; x < width; ++x, dst += 3, src += 2) SetGrey(dst, table[LoadBE16(src)]);
}

void Color8Row(uint8_t* dst, const uint8_t* src, int width, const uint8_t* table) {
  for (int x = 0; x < width; ++x, dst += 3, src += 3) {
    dst[0] = table[src[2]];
    dst[1] = table[src[1]];
    dst[2] = table[src[0]];
  }
}

// maxval 255: the samples are the bytes.
void Color8FullRangeRow(uint8_t* dst, const uint8_t* src, int width, const uint8_t*) {
  for (int x = 0; x < width; ++x, dst += 3, src += 3) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
  }
}

void Color16Row(uint8_t* dst, const uint8_t* src, int width, const uint8_t* table) {
  for (int x = 0; x < width; ++x, dst += 3, src += 6) {
    dst[0] = table[LoadBE16(src + 4)];
    dst[1] = table[LoadBE16(src + 2)];
    dst[2] = table[LoadBE16(src)];
  }
}

// Binary kinds: a step of rows at a time (read whole, converted on all cores), then progress.
int DecodeBinaryRows(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& out,
                     uint64_t srcRowBytes, BinaryRowFunction convert, const uint8_t* table,
                     int maxval) {
  const int width = out.GetWidth(), height = out.GetHeight();
  const uint64_t stride = out.GetStride();
  uint8_t* pixels = out.GetWritablePixels();
  RowProgress rows(progress, height);
  LArray<uint8_t> scratch;
  if (!in.IsMemory() &&
      !scratch.Allocate(CheckedByteCount(static_cast<uint64_t>(rows.step), srcRowBytes))) {
    return 2;
  }
  const int minRows = LParallelBands::MinRowsForBytes(srcRowBytes, kMinBandBytes);
  for (int y = 0; y < height; y += rows.step) {
    const int count = rows.step < height - y ? rows.step : height - y;
    const uint8_t* src = in.Take(static_cast<uint64_t>(count) * srcRowBytes, scratch.Get());
    if (!src || !SamplesFit(src, static_cast<uint64_t>(count) * srcRowBytes, maxval)) return 2;
    uint8_t* dst = pixels + static_cast<uint64_t>(y) * stride;
    LParallelBands::Run(count, minRows, 1, [&](int first, int end) {
      for (int r = first; r < end; ++r) {
        convert(dst + static_cast<uint64_t>(r) * stride,
                src + static_cast<uint64_t>(r) * srcRowBytes, width, table);
      }
    });
    if (!rows.StepDone(y + count)) return 1;
  }
  return rows.Finish();
}

int DecodePnmBinaryBitmap(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& out, int) {
  const uint64_t rowBytes = (static_cast<uint64_t>(out.GetWidth()) + 7) / 8;
  return DecodeBinaryRows(in, progress, out, rowBytes, BitmapRow, nullptr, 0);
}

// 8-bit samples: every byte value has its entry, those above maxval too.
void FillSampleTable8(uint8_t* table, int maxval) {
  for (uint64_t v = 0; v < 256; ++v) table[v] = ScaleSample(v, static_cast<uint64_t>(maxval));
}

int DecodePnmBinaryGrey8(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& out,
                         int maxval) {
  uint8_t table[256];
  FillSampleTable8(table, maxval);
  return DecodeBinaryRows(in, progress, out, static_cast<uint64_t>(out.GetWidth()), Grey8Row, table,
                          maxval);
}

int DecodePnmBinaryColor8(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& out,
                          int maxval) {
  uint8_t table[256];
  FillSampleTable8(table, maxval);
  return DecodeBinaryRows(in, progress, out, 3 * static_cast<uint64_t>(out.GetWidth()),
                          maxval == 255 ? Color8FullRangeRow : Color8Row, table, maxval);
}

// 16-bit samples (maxval above 255), most significant byte first.
bool MakeSampleTable16(LArray<uint8_t>& table, int maxval) {
  if (!table.Allocate(65536)) return false;
  for (uint64_t v = 0; v < 65536; ++v) table[v] = ScaleSample(v, static_cast<uint64_t>(maxval));
  return true;
}

int DecodePnmBinaryGrey16(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& out,
                          int maxval) {
  LArray<uint8_t> table;
  if (!MakeSampleTable16(table, maxval)) return 2;
  return DecodeBinaryRows(in, progress, out, 2 * static_cast<uint64_t>(out.GetWidth()), Grey16Row,
                          table.Get(), maxval);
}

int DecodePnmBinaryColor16(CodecByteSource& in, LProgressHandler* progress, LImageBuffer& out,
                           int maxval) {
  LArray<uint8_t> table;
  if (!MakeSampleTable16(table, maxval)) return 2;
  return DecodeBinaryRows(in, progress, out, 6 * static_cast<uint64_t>(out.GetWidth()), Color16Row,
                          table.Get(), maxval);
}

// A binary kind's rows as a caller that writes them as they come takes them (pixel format 0,
// LDecodeSizeRule::TakeRows), a step of rows at a time, converted as the picture's rows are.
int DecodeBinaryRowsInto(CodecByteSource& in, LProgressHandler* progress, const PnmHeader& header,
                         LScaledRowTarget& target) {
  uint8_t table8[256];
  LArray<uint8_t> table16;
  const bool wide = header.maxval > 255;
  const uint8_t* table = table8;
  if (wide) {
    if (!MakeSampleTable16(table16, header.maxval)) return 2;
    table = table16.Get();
  } else {
    FillSampleTable8(table8, header.maxval);
  }
  BinaryRowFunction convert = BitmapRow;
  if (header.kind == kBinaryGrey) {
    convert = wide ? Grey16Row : Grey8Row;
  } else if (header.kind == kBinaryColor) {
    convert = wide ? Color16Row : header.maxval == 255 ? Color8FullRangeRow : Color8Row;
  }
  const int width = header.width, height = header.height;
  const int checkedMaxval = header.kind == kBinaryBitmap ? 0 : header.maxval;
  const uint64_t srcRowBytes = BinaryRowBytes(header);
  const uint64_t bgrRowBytes = 3 * static_cast<uint64_t>(width);
  constexpr int kStep = LRowScaler::kRowsPerStep;
  LArray<uint8_t> scratch, bgr;
  if ((!in.IsMemory() &&
       !scratch.Allocate(CheckedByteCount(static_cast<uint64_t>(kStep), srcRowBytes))) ||
      !bgr.Allocate(bgrRowBytes)) {
    return 2;
  }
  for (int y = 0; y < height; y += kStep) {
    if (progress->IsCancelled()) return 1;
    progress->SetProgress(static_cast<double>(y) / height);
    const int count = kStep < height - y ? kStep : height - y;
    const uint8_t* src = in.Take(static_cast<uint64_t>(count) * srcRowBytes, scratch.Get());
    if (!src || !SamplesFit(src, static_cast<uint64_t>(count) * srcRowBytes, checkedMaxval))
      return 2;
    for (int r = 0; r < count; ++r, src += srcRowBytes) {
      convert(bgr.Get(), src, width, table);
      uint8_t* dst = target.Row(y + r);
      const uint8_t* p = bgr.Get();
      for (int x = 0; x < width; ++x, p += 3, dst += 4) {
        dst[0] = p[0], dst[1] = p[1], dst[2] = p[2], dst[3] = 255;
      }
    }
    target.RowsDone(y + count);
  }
  progress->SetProgress(1.0);
  return 0;
}

int DecodePnm(CodecByteSource& in, LProgressHandler* progress, LImageDecodeRequest* request) {
  PnmHeader header;
  if (!ReadPnmHeader(in, &header)) return 2;
  request->sourceBitsPerPixel = SourceBitsPerPixel(header);
  const uint64_t least = LeastPixelBytes(header);
  if (least == UINT64_MAX || in.Remaining() < least) return 2;
  if (request->sizeRule && IsBinaryKind(header.kind)) {
    LDecodedRowsFacts facts;
    facts.width = header.width;
    facts.height = header.height;
    facts.opaque = true;
    if (LScaledRowTarget* target = request->sizeRule->TakeRows(facts))
      return DecodeBinaryRowsInto(in, progress, header, *target);
  }
  LImageBuffer& out = *request->out;
  if (!out.Create(header.width, header.height, PixelFormatBGR24)) return 2;
  progress->SetProgress(0);
  if (progress->IsCancelled()) return 1;
  const bool wide = header.maxval > 255;
  switch (header.kind) {
    case kPlainBitmap:
      return DecodePnmPlainBitmap(in, progress, out, header.maxval);
    case kPlainGrey:
      return DecodePnmPlainGrey(in, progress, out, header.maxval);
    case kPlainColor:
      return DecodePnmPlainColor(in, progress, out, header.maxval);
    case kBinaryBitmap:
      return DecodePnmBinaryBitmap(in, progress, out, header.maxval);
    case kBinaryGrey:
      return wide ? DecodePnmBinaryGrey16(in, progress, out, header.maxval)
                  : DecodePnmBinaryGrey8(in, progress, out, header.maxval);
    default:
      return wide ? DecodePnmBinaryColor16(in, progress, out, header.maxval)
                  : DecodePnmBinaryColor8(in, progress, out, header.maxval);
  }
}

// ---- Encoding ----

// Per-pixel reads of the source formats the encoder walks directly: the packed formats 0..6, and
// format 12 taken as grey levels.
template <int F>
constexpr int SourceStep() {
  return F == PixelFormatIndex8 ? 1 : pixelchannels::BytesPerPixel(F);
}

template <int F>
inline pixelchannels::Channels ReadSourcePixel(const uint8_t* p) {
  if constexpr (F == PixelFormatIndex8) {
    return {p[0], p[0], p[0], 255};
  } else {
    return pixelchannels::ReadPixel<F>(p);
  }
}

inline uint32_t GreyOfChannels(const pixelchannels::Channels& c) {
  return (c.r * 76 + c.g * 155 + c.b * 25) >> 8;
}

// The grey value the in-place conversion leaves in the pixel, read back: 16-bit formats keep
// only its top five bits in the red field.
template <int F>
inline uint32_t GreyOf(const uint8_t* p) {
  if constexpr (F == PixelFormatIndex8) {
    return p[0];
  } else {
    const uint32_t grey = GreyOfChannels(pixelchannels::ReadPixel<F>(p));
    if constexpr (F >= PixelFormatRGB565 && F <= PixelFormatXRGB1555) {
      return pixelchannels::Widen5(grey >> 3);
    }
    return grey;
  }
}

// Row producers: red, green, blue bytes; grey bytes; bitmap values 0 (white) or 1 (black); and
// bitmap values packed eight to a byte, first pixel in the top bit.
using EncodeRowFunction = void (*)(uint8_t* dst, const uint8_t* src, int width, int threshold);

template <int F>
void RgbRow(uint8_t* dst, const uint8_t* src, int width, int) {
  for (int x = 0; x < width; ++x, src += SourceStep<F>(), dst += 3) {
    const pixelchannels::Channels c = ReadSourcePixel<F>(src);
    dst[0] = static_cast<uint8_t>(c.r);
    dst[1] = static_cast<uint8_t>(c.g);
    dst[2] = static_cast<uint8_t>(c.b);
  }
}

template <int F>
void GreyRow(uint8_t* dst, const uint8_t* src, int width, int) {
  for (int x = 0; x < width; ++x, src += SourceStep<F>()) {
    dst[x] = static_cast<uint8_t>(GreyOf<F>(src));
  }
}

template <int F>
void BitRow(uint8_t* dst, const uint8_t* src, int width, int threshold) {
  for (int x = 0; x < width; ++x, src += SourceStep<F>()) {
    dst[x] = static_cast<int>(GreyOf<F>(src)) < threshold ? 1 : 0;
  }
}

template <int F>
void PackedBitRow(uint8_t* dst, const uint8_t* src, int width, int threshold) {
  memset(dst, 0, (static_cast<uint64_t>(width) + 7) / 8);
  for (int x = 0; x < width; ++x, src += SourceStep<F>()) {
    if (static_cast<int>(GreyOf<F>(src)) < threshold) dst[x >> 3] |= 0x80 >> (x & 7);
  }
}

template <int F>
void GreyRowInPlace(uint8_t* p, int width) {
  for (int x = 0; x < width; ++x, p += pixelchannels::BytesPerPixel(F)) {
    const pixelchannels::Channels c = pixelchannels::ReadPixel<F>(p);
    const uint32_t grey = GreyOfChannels(c);
    // 5-5-5 with alpha turns opaque; 5-5-5 without keeps its top bit as stored.
    pixelchannels::WritePixel<F>(p, grey, grey, grey, F == PixelFormatARGB1555 ? 255 : c.a);
  }
}

struct PnmRowFunctions {
  EncodeRowFunction rgb = nullptr;
  EncodeRowFunction grey = nullptr;
  EncodeRowFunction bits = nullptr;
  EncodeRowFunction packedBits = nullptr;
  void (*greyInPlace)(uint8_t* row, int width) = nullptr;  // packed formats 0..6 only
};

template <int F>
constexpr PnmRowFunctions RowFunctionsOf() {
  if constexpr (F == PixelFormatIndex8) {
    return {RgbRow<F>, GreyRow<F>, BitRow<F>, PackedBitRow<F>, nullptr};
  } else {
    return {RgbRow<F>, GreyRow<F>, BitRow<F>, PackedBitRow<F>, GreyRowInPlace<F>};
  }
}

// Null members for formats the encoder does not walk directly.
PnmRowFunctions GetPnmRowFunctions(int pixelFormat) {
  switch (pixelFormat) {
    case PixelFormatBGRA32:
      return RowFunctionsOf<PixelFormatBGRA32>();
    case PixelFormatBGR24:
      return RowFunctionsOf<PixelFormatBGR24>();
    case PixelFormatRGB565:
      return RowFunctionsOf<PixelFormatRGB565>();
    case PixelFormatARGB1555:
      return RowFunctionsOf<PixelFormatARGB1555>();
    case PixelFormatXRGB1555:
      return RowFunctionsOf<PixelFormatXRGB1555>();
    case PixelFormatRGBA32:
      return RowFunctionsOf<PixelFormatRGBA32>();
    case PixelFormatRGB24:
      return RowFunctionsOf<PixelFormatRGB24>();
    case PixelFormatIndex8:
      return RowFunctionsOf<PixelFormatIndex8>();
    default:
      return {};
  }
}

char* AppendDecimal(char* out, uint32_t value) {
  if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}

// Text forms: one line of decimal numbers per row, one write per line.
int EncodeTextRows(LProgressHandler* progress, const LImageBuffer& image, CodecByteSink& output,
                   EncodeRowFunction produce, uint64_t valuesPerPixel, int threshold) {
  const int width = image.GetWidth(), height = image.GetHeight();
  const uint64_t valueCount = valuesPerPixel * static_cast<uint64_t>(width);
  LArray<uint8_t> values;
  LArray<char> line;
  // Each value takes at most three digits and a blank; the last blank becomes the line feed.
  if (!values.Allocate(valueCount) || !line.Allocate(CheckedByteCount(valueCount, 4))) return 2;
  const uint8_t* pixels = image.GetPixels();
  for (int y = 0; y < height; ++y) {
    produce(values.Get(), pixels + static_cast<uint64_t>(y) * image.GetStride(), width, threshold);
    char* text = line.Get();
    for (uint64_t i = 0; i < valueCount; ++i) {
      if (i) *text++ = ' ';
      text = AppendDecimal(text, values[i]);
    }
    *text++ = '\n';
    if (!output.Write(line.Get(), static_cast<uint64_t>(text - line.Get()))) return 2;
    progress->SetProgress(static_cast<double>(y + 1) / height);
    if (progress->IsCancelled()) return 1;
  }
  return 0;
}

// Binary forms: a step of rows at a time, produced on all cores and written in one piece.
int EncodeBinaryRows(LProgressHandler* progress, const LImageBuffer& image, CodecByteSink& output,
                     EncodeRowFunction produce, uint64_t rowBytes, int threshold) {
  const int width = image.GetWidth(), height = image.GetHeight();
  const int step = RowStep(height);
  LArray<uint8_t> block;
  if (!block.Allocate(CheckedByteCount(static_cast<uint64_t>(step), rowBytes))) return 2;
  const uint8_t* pixels = image.GetPixels();
  const uint64_t stride = image.GetStride();
  output.Expect(CheckedByteCount(static_cast<uint64_t>(height), rowBytes));
  const int minRows = LParallelBands::MinRowsForBytes(rowBytes, kMinBandBytes);
  for (int y = 0; y < height; y += step) {
    const int count = step < height - y ? step : height - y;
    const uint8_t* src = pixels + static_cast<uint64_t>(y) * stride;
    uint8_t* dst = block.Get();
    LParallelBands::Run(count, minRows, 1, [&](int first, int end) {
      for (int r = first; r < end; ++r) {
        produce(dst + static_cast<uint64_t>(r) * rowBytes, src + static_cast<uint64_t>(r) * stride,
                width, threshold);
      }
    });
    if (!output.Write(dst, static_cast<uint64_t>(count) * rowBytes)) return 2;
    progress->SetProgress(static_cast<double>(y + count) / height);
    if (progress->IsCancelled()) return 1;
  }
  return 0;
}

}  // namespace

int DecodePnmImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  return RunCodecDecoder(progress, request, "PNM", DecodePnm);
}

int EncodePnmImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->image) return 2;
  progress->SetStatusTextFormatted(0, "Encoding %s image", "PNM");
  CodecByteSink output(*request);
  if (!output.IsOpen()) return 2;
  const LCODEC_PNM_EncodeSettings defaults;
  const LCODEC_PNM_EncodeSettings& settings = request->settings ? request->settings->pnm : defaults;
  // A stored type outside P1..P6 would write a magic no reader knows.
  if (settings.type < 0 || settings.type > 5) return 2;

  const LImageBuffer* image = request->image;
  if (!image->HasPixelMemory() || !image->IsValid() || !image->StridesHoldRows()) return 2;
  PnmRowFunctions rows = GetPnmRowFunctions(image->GetPixelFormat());
  LImageBuffer converted;
  if (!rows.rgb) {
    // Luma/chroma layouts go through the system's converters first.
    if (!converted.Create(image->GetWidth(), image->GetHeight(), PixelFormatRGB24) ||
        !converted.ConvertFrom(*image)) {
      return 2;
    }
    image = &converted;
    rows = GetPnmRowFunctions(PixelFormatRGB24);
  }

  const int magic = settings.type + 1;
  const int form = magic % 3;  // 1 bitmap, 2 grey map, 0 pixel map
  const int width = image->GetWidth(), height = image->GetHeight();
  char header[kShortStringSize];
  const uint64_t headerLength = FormatString260(
      header, form == 1 ? "P%d\n%d %d\n" : "P%d\n%d %d\n255\n", magic, width, height);
  if (!output.Write(header, headerLength)) return 2;

  const uint64_t w = static_cast<uint64_t>(width);
  const int threshold = settings.threshold;
  int result;
  switch (settings.type) {
    case kPlainBitmap:
      result = EncodeTextRows(progress, *image, output, rows.bits, 1, threshold);
      break;
    case kPlainGrey:
      result = EncodeTextRows(progress, *image, output, rows.grey, 1, threshold);
      break;
    case kPlainColor:
      result = EncodeTextRows(progress, *image, output, rows.rgb, 3, threshold);
      break;
    case kBinaryBitmap:
      result = EncodeBinaryRows(progress, *image, output, rows.packedBits, (w + 7) / 8, threshold);
      break;
    case kBinaryGrey:
      result = EncodeBinaryRows(progress, *image, output, rows.grey, w, threshold);
      break;
    default:
      result = EncodeBinaryRows(progress, *image, output, rows.rgb, 3 * w, threshold);
      break;
  }
  return result;
}

int ConvertImageToGreyInPlace(LImageBuffer& image) {
  if (!image.HasPixelMemory() || !image.IsValid() || !image.StridesHoldRows()) return 2;
  // Format 6 (red, green, blue bytes) takes the same weights, so that it is not left in colour.
  const auto greyRow = GetPnmRowFunctions(image.GetPixelFormat()).greyInPlace;
  if (!greyRow) return 0;
  uint8_t* pixels = image.GetWritablePixels();
  const uint64_t stride = image.GetStride();
  const int width = image.GetWidth();
  LParallelBands::Run(image.GetHeight(), LParallelBands::MinRowsForBytes(stride), 1,
                      [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                          greyRow(pixels + static_cast<uint64_t>(y) * stride, width);
                        }
                      });
  return 0;
}

bool RegisterPnmCodec() {
  LImageCodecRoutes routes;
  routes.memoryDecoder = DecodePnmImage;
  routes.fileDecoder = DecodePnmImage;
  routes.memoryEncoder = EncodePnmImage;
  routes.fileEncoder = EncodePnmImage;
  bool all = true;
  constexpr int32_t kIds[] = {kImageCodecPNM, kImageCodecPBM, kImageCodecPGM, kImageCodecPPM};
  for (int32_t id : kIds) {
    all = RegisterImageCodec(id, routes) && all;
  }
  return all;
}
