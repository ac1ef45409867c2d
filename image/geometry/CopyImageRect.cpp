/*
 * Copies a rectangle between two images, converting the pixels when the formats differ. The
 * request is first clipped to both images; equal formats then move as raw bytes, row by row, while
 * different ones go through a table of row loops chosen by source and destination format. The
 * table is empty for equal formats, so the raw path has to be taken first. Only a conversion asks
 * about cancellation while rows are moving.
 */
#include "image/geometry/CopyImageRect.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LThread.h"
#include "image/conversions/PixelChannels.h"
#include "image/geometry/RowCopy.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"

namespace {

using pixelchannels::Channels;

// As the whole-image converters, except that format 4 always gets bit 15 set.
template <int D>
inline void WriteChannels(uint8_t* p, const Channels& c) {
  if constexpr (D == PixelFormatXRGB1555) {
    // Keeps the top five bits of each colour and ignores the alpha read: 255, 128, 8 become 31,
    // 16, 1 and are stored as 0xFE01.
    pixelchannels::Store16(p, 0x8000 | (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
  } else {
    pixelchannels::WritePixel<D>(p, c.r, c.g, c.b, c.a);
  }
}

// Both formats are template arguments, so the pixel steps and the choice of reader and writer are
// settled at compile time, not per pixel.
template <int S, int D>
void ConvertRow(uint8_t* dst, const uint8_t* src, int count) {
  constexpr int srcStep = pixelchannels::BytesPerPixel(S);
  constexpr int dstStep = pixelchannels::BytesPerPixel(D);
  for (int i = 0; i < count; ++i, src += srcStep, dst += dstStep) {
    WriteChannels<D>(dst, pixelchannels::ReadPixel<S>(src));
  }
}

using RowFunction = void (*)(uint8_t* dst, const uint8_t* src, int count);

// One loop for each ordered pair of different kernel formats: [source][destination].
template <size_t S, size_t... D>
constexpr std::array<RowFunction, 7> RowsFrom(std::index_sequence<D...>) {
  return {(S == D ? nullptr : &ConvertRow<S, D>)...};
}
template <size_t... S>
constexpr std::array<std::array<RowFunction, 7>, 7> MakeRowTable(std::index_sequence<S...>) {
  return {RowsFrom<S>(std::make_index_sequence<7>())...};
}
// Indexed by format number without a bounds check, so both formats must have passed
// IsKernelPixelFormat.
constexpr auto kConvertRow = MakeRowTable(std::make_index_sequence<7>());

// Converts the rows of the region between two cursors, polling cancellation about every 100 ms:
// the first row is timed to find how many rows that is.
int ConvertRegion(LProgressHandler* progress, const LImagePixelReader& reader,
                  const LImagePixelWriter& writer, RowFunction convert) {
  // Tested before the line length is used as a divisor.
  if (!reader.HasMore() || !writer.HasMore()) return 2;
  const int w = reader.lineLength;
  const int rows = static_cast<int>(reader.count / w);
  auto band = [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      convert(writer.start + y * writer.yStep, reader.start + y * reader.yStep, w);
    }
  };
  const uint32_t before = GetMicroseconds();
  band(0, 1);
  // Unsigned subtraction keeps the difference right if the 32-bit value wraps between the two
  // reads.
  const uint32_t elapsed = GetMicroseconds() - before;
  // A first row of 50 microseconds gives 2000 rows between polls. A time of 0 is taken as 1, and a
  // row slower than 100 ms gives 0, raised to 1 below.
  uint32_t interval = elapsed ? 100000 / elapsed : 100000;
  if (interval < 1) interval = 1;
  if (progress->IsCancelled()) return 1;

  const uint64_t rowBytes = static_cast<uint64_t>(w) * 4;
  const int minRows = LParallelBands::MinRowsForBytes(rowBytes);
  // Polls come after `interval` more rows, then after every interval + 1 rows.
  uint64_t chunk = interval;
  for (int y = 1; y < rows;) {
    // With an interval of 2000 and 5000 rows, the groups end at rows 2001, 4002 and 5000. The sum
    // is made in 64 bits so it cannot overflow near the end.
    const int end = static_cast<int>(std::min<uint64_t>(rows, y + chunk));
    LParallelBands::Run(end - y, minRows, 1,
                        [&](int first, int last) { band(y + first, y + last); });
    y = end;
    // Not asked after the final group, so a conversion completed in this loop returns 0.
    if (y < rows && progress->IsCancelled()) return 1;
    chunk = uint64_t{interval} + 1;
  }
  return 0;
}

// Rows whose first byte lies within the buffer's clamped size.
int64_t RowsWithinSize(const LImageBuffer& image, uint64_t firstOffset, int rows) {
  const uint64_t size = image.GetDataSizeClamped();
  if (firstOffset > size) return 0;
  // For size 1000, stride 100 and first offset 250 this gives 750 / 100 + 1 = 8 rows, the last
  // starting at 950.
  return std::min<int64_t>(rows, (size - firstOffset) / image.GetStride() + 1);
}

}  // namespace

LImageRectRegion ClipImageRect(const LImageFormat& source, const LImageFormat& destination,
                               int dstX, int dstY, int srcX, int srcY, int w, int h) {
  LImageRectRegion region;
  // Widened to 64 bits so that sums of extreme coordinates and sizes cannot overflow.
  const int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY;
  // A rectangle that merely touches an edge of the source passes this test and comes out as Empty
  // below, as does one with a negative size.
  if (sx + w < 0 || sy + h < 0 || sx > source.GetWidth() || sy > source.GetHeight()) {
    return region;
  }
  // Source coordinates, bounded by the source and by the destination moved onto it.
  const int64_t x0 = std::max({sx, int64_t{0}, sx - dx});
  const int64_t y0 = std::max({sy, int64_t{0}, sy - dy});
  // With srcX 10, dstX -5, w 50, a source 100 wide and a destination 30 wide, x runs from 15 to
  // 45: the five columns left of the destination are dropped, and the copy lands at x 0, 30 wide.
  const int64_t x1 =
      std::min({sx + w, int64_t{source.GetWidth()}, sx - dx + destination.GetWidth()});
  const int64_t y1 =
      std::min({sy + h, int64_t{source.GetHeight()}, sy - dy + destination.GetHeight()});
  region.kind = LImageRectRegion::Empty;
  if (x1 <= x0 || y1 <= y0) return region;
  region.kind = LImageRectRegion::Inside;
  region.srcX = static_cast<int>(x0);
  region.srcY = static_cast<int>(y0);
  region.dstX = static_cast<int>(x0 - sx + dx);
  region.dstY = static_cast<int>(y0 - sy + dy);
  region.width = static_cast<int>(x1 - x0);
  region.height = static_cast<int>(y1 - y0);
  return region;
}

int CopyImageRect(const LImageBuffer& source, LImageBuffer& destination, int dstX, int dstY,
                  int srcX, int srcY, int w, int h) {
  LDefaultProgressHandler progress;
  return CopyImageRectWithProgress(&progress, source, destination, dstX, dstY, srcX, srcY, w, h);
}

// Returns 0 when the rectangle is copied or nothing of it remains, 1 when cancelled, and 2 when an
// image is unusable or its format is not a kernel one. A conversion cancelled part way leaves the
// rows already converted in the destination.
int CopyImageRectWithProgress(LProgressHandler* progress, const LImageBuffer& source,
                              LImageBuffer& destination, int dstX, int dstY, int srcX, int srcY,
                              int w, int h) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  for (const LImageBuffer* image : {&source, static_cast<const LImageBuffer*>(&destination)}) {
    if (!image->IsValid() || !image->HasPixelMemory() ||
        !IsKernelPixelFormat(image->GetPixelFormat()) || !image->StridesHoldRows()) {
      return 2;
    }
  }
  const LImageRectRegion region = ClipImageRect(source, destination, dstX, dstY, srcX, srcY, w, h);
  // Outside answers before the handler is asked, whereas Empty can still report a cancellation.
  if (region.kind == LImageRectRegion::Outside) return 0;
  if (progress->IsCancelled()) return 1;
  if (region.kind == LImageRectRegion::Empty) return 0;
  // The destination side gives the same rectangle; its cancellation check stays.
  if (progress->IsCancelled()) return 1;

  const int srcFormat = source.GetPixelFormat();
  const int dstFormat = destination.GetPixelFormat();
  if (srcFormat != PixelFormatBGRA32 || dstFormat != PixelFormatBGRA32) {
    if (progress->IsCancelled()) return 1;
  }

  if (srcFormat == dstFormat) {
    const uint64_t bpp = GetPixelFormatStep(srcFormat);
    const uint64_t srcOffset = region.srcY * source.GetStride() + region.srcX * bpp;
    const uint64_t dstOffset = region.dstY * destination.GetStride() + region.dstX * bpp;
    // Both buffers limit the rows, and the smaller count wins.
    const int rows =
        static_cast<int>(std::min(RowsWithinSize(source, srcOffset, region.height),
                                  RowsWithinSize(destination, dstOffset, region.height)));
    const uint8_t* from = source.GetPixels() + srcOffset;
    uint8_t* to = destination.GetWritablePixels() + dstOffset;
    const int64_t srcStride = static_cast<int64_t>(source.GetStride());
    const int64_t dstStride = static_cast<int64_t>(destination.GetStride());
    const uint64_t rowBytes = bpp * region.width;
    // Pixel memory is compared, not the image objects, so two images over the same pixels also
    // take the overlap path.
    if (source.GetPixels() != destination.GetPixels()) {
      CopyRows(to, dstStride, from, srcStride, rowBytes, rows);
      return 0;
    }
    // Within one image the two rectangles may overlap: walk rows away from the overlap.
    const bool upwards = to > from;
    for (int i = 0; i < rows; ++i) {
      // Moving rows 0 to 9 down by 2 starts with row 9; starting with row 0 would overwrite row 2
      // before it was read.
      const int y = upwards ? rows - 1 - i : i;
      // memmove, because a sideways shift makes a row overlap itself.
      memmove(to + y * dstStride, from + y * srcStride, rowBytes);
    }
    return 0;
  }

  LImagePixelReader reader(source, region.srcX, region.srcY, region.width, region.height, 0);
  LImagePixelWriter writer(destination, region.dstX, region.dstY, region.width, region.height, 0);
  // The formats differ here, so the table entry is never null.
  return ConvertRegion(progress, reader, writer, kConvertRow[srcFormat][dstFormat]);
}
