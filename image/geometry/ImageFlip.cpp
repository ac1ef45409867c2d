/*
 * Mirrors pixel rows through tables of three row routines (copy, in place, swap), chosen by the
 * bytes of a unit or by the packed 4:2:2 layout. An entry point picks the route from the pixel
 * format, the route describes the buffers as Plane values, and FlipPlane or FlipPlaneInPlace walks
 * their rows in parallel bands. Two buffers over the same pixels are sent to the in-place form
 * before the two-buffer loops start, because those loops would read rows they had already
 * overwritten. A mode above FlipBoth comes back as 2.
 */
#include "image/geometry/ImageFlip.h"

#include <algorithm>
#include <cstring>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/conversions/ImagePlanes.h"
#include "image/model/LImageBuffer.h"

namespace {

// Pixels of one plane: rows of `width` units starting at `first`.
struct Plane {
  // Null marks a plane that cannot be used; the flips test it before they touch a row.
  uint8_t* first = nullptr;
  // Being 64 bits wide, it makes y * stride in Row a 64-bit product, which large images need.
  int64_t stride = 0;
  int rows = 0;
  // Counts pixels, or samples in a chroma plane, and steers the mirror routines; plain row copies
  // and swaps go by rowBytes instead.
  int width = 0;
  uint64_t rowBytes = 0;

  uint8_t* Row(int y) const { return first + y * stride; }
};

// How the rows of one layout are mirrored; a width counts pixels.
struct RowOps {
  void (*mirror)(uint8_t* dst, const uint8_t* src, int width);  // distinct rows
  void (*mirrorInPlace)(uint8_t* row, int width);
  // Pixel x of a exchanged with pixel width - 1 - x of b (distinct rows).
  void (*mirrorSwap)(uint8_t* a, uint8_t* b, int width);
};

// Goes through a small stack buffer, so no allocation is needed on the band threads: 2500 bytes
// are exchanged as 1024, 1024 and 452. The two ranges must not overlap.
void SwapBytes(uint8_t* a, uint8_t* b, uint64_t count) {
  uint8_t chunk[1024];
  while (count) {
    const uint64_t n = std::min<uint64_t>(count, sizeof chunk);
    memcpy(chunk, a, n);
    memcpy(a, b, n);
    memcpy(b, chunk, n);
    a += n, b += n, count -= n;
  }
}

// Writes forward while reading backward from the last unit: with N = 4 and width 3 the source
// offsets are 8, 4, 0. Bytes within a unit keep their order. The rows must be distinct, or units
// would be overwritten before they are read.
template <int N>
void MirrorUnits(uint8_t* dst, const uint8_t* src, int width) {
  const uint8_t* s = src + static_cast<int64_t>(width - 1) * N;
  for (int x = 0; x < width; ++x, dst += N, s -= N) memcpy(dst, s, N);
}

// One pass settles both rows, since each step puts a unit of a into b's mirrored place and the
// unit found there into a.
template <int N>
void MirrorSwapUnits(uint8_t* a, uint8_t* b, int width) {
  uint8_t* q = b + static_cast<int64_t>(width - 1) * N;
  for (int x = 0; x < width; ++x, a += N, q -= N) {
    uint8_t t[N];
    memcpy(t, a, N);
    memcpy(a, q, N);
    memcpy(q, t, N);
  }
}

// Treats the two halves of a row as the two rows of a swap. For width 5 the second half starts at
// unit 3, so units 0 and 4, then 1 and 3, change places, and the middle unit 2 stays where it is.
template <int N>
void MirrorUnitsInPlace(uint8_t* row, int width) {
  MirrorSwapUnits<N>(row, row + static_cast<int64_t>(width - width / 2) * N, width / 2);
}

// Packed 4:2:2: groups of Y0, Cb, Y1, Cr; a mirrored group exchanges its two lumas.
void MirrorGroup(uint8_t* d, const uint8_t* s) {
  // The whole group is gathered before d is written, so d and s may be the same group. Cb and Cr
  // keep their places because both pixels share them.
  const uint8_t g[4] = {s[2], s[1], s[0], s[3]};
  memcpy(d, g, 4);
}

// Reverses the order of the groups and the lumas within each; an odd last pixel would be left out,
// so callers refuse odd widths.
void Mirror422(uint8_t* dst, const uint8_t* src, int width) {
  const int groups = width / 2;
  for (int i = 0; i < groups; ++i) MirrorGroup(dst + 4 * i, src + 4 * (groups - 1 - i));
}

// The mirrored p waits in t while p receives the mirrored q; t then needs only a plain copy, as
// its lumas are already exchanged.
void MirrorSwap422(uint8_t* a, uint8_t* b, int width) {
  const int groups = width / 2;
  for (int i = 0; i < groups; ++i) {
    uint8_t* p = a + 4 * i;
    uint8_t* q = b + 4 * (groups - 1 - i);
    uint8_t t[4];
    MirrorGroup(t, p);
    MirrorGroup(p, q);
    memcpy(q, t, 4);
  }
}

// Works like the in-place unit mirror, but on groups. With 5 groups the pairs are 0 and 4, then 1
// and 3. Group 2 keeps its place, yet its two lumas must still change sides, which the last step
// does.
void Mirror422InPlace(uint8_t* row, int width) {
  const int groups = width / 2;
  MirrorSwap422(row, row + 4 * (groups - groups / 2), groups / 2 * 2);
  if (groups % 2) {
    uint8_t* middle = row + 4 * (groups / 2);
    std::swap(middle[0], middle[2]);
  }
}

// Indexed by bytes per unit. Entry 0 holds null routines and must not be called; entry 1 serves
// the planes of 4:2:0.
constexpr RowOps kUnitOps[5] = {
    {},
    {MirrorUnits<1>, MirrorUnitsInPlace<1>, MirrorSwapUnits<1>},
    {MirrorUnits<2>, MirrorUnitsInPlace<2>, MirrorSwapUnits<2>},
    {MirrorUnits<3>, MirrorUnitsInPlace<3>, MirrorSwapUnits<3>},
    {MirrorUnits<4>, MirrorUnitsInPlace<4>, MirrorSwapUnits<4>},
};
constexpr RowOps kPacked422Ops = {Mirror422, Mirror422InPlace, MirrorSwap422};

// Zero rows are filtered out here because the in-place vertical flip passes half the row count,
// which is 0 for an image one row high.
template <class F>
void ForRows(int rows, uint64_t rowBytes, const F& band) {
  if (rows > 0) LParallelBands::Run(rows, LParallelBands::MinRowsForBytes(rowBytes), 1, band);
}

// Source rows in order into the destination, from its last row upward for a vertical part,
// mirrored for a horizontal part.
void FlipPlane(FlipMode mode, const Plane& dst, const Plane& src, const RowOps& ops) {
  // Different y write different destination rows and the source is only read, so bands need no
  // locking. With 4 rows and a vertical part, source row 0 lands in row 3. FlipNone also works
  // here and becomes a row by row copy.
  const bool vertical = mode & FlipVertical, horizontal = mode & FlipHorizontal;
  ForRows(src.rows, src.rowBytes, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      uint8_t* d = dst.Row(vertical ? src.rows - 1 - y : y);
      if (horizontal) {
        ops.mirror(d, src.Row(y), src.width);
      } else {
        // Copies the pixels of the row but not the padding up to the stride.
        memcpy(d, src.Row(y), src.rowBytes);
      }
    }
  });
}

// Without a vertical part each row is handled alone; with one, rows are handled as pairs from the
// two ends.
void FlipPlaneInPlace(FlipMode mode, const Plane& p, const RowOps& ops) {
  const bool horizontal = mode & FlipHorizontal;
  if (!(mode & FlipVertical)) {
    if (!horizontal) return;
    ForRows(p.rows, p.rowBytes, [&](int first, int end) {
      for (int y = first; y < end; ++y) ops.mirrorInPlace(p.Row(y), p.width);
    });
    return;
  }
  // Each step touches two rows, hence the doubled byte count for the band size. Running over the
  // upper half alone keeps a pair from being exchanged twice, which would undo the flip, and keeps
  // two bands from meeting on one row.
  ForRows(p.rows / 2, 2 * p.rowBytes, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      if (horizontal) {
        ops.mirrorSwap(p.Row(y), p.Row(p.rows - 1 - y), p.width);
      } else {
        SwapBytes(p.Row(y), p.Row(p.rows - 1 - y), p.rowBytes);
      }
    }
  });
  // With 5 rows the pairs are 0 and 4, 1 and 3; row 2 has no partner and needs its own mirroring
  // in a half turn. In a purely vertical flip it already lies right.
  if (horizontal && p.rows % 2) ops.mirrorInPlace(p.Row(p.rows / 2), p.width);
}

// Plane 0 of a buffer; empty (null first) when its row cursor is not valid.
// Plane i of a buffer (0 the luma or pixels, 1 and 2 the chroma planes of 4:2:0); empty (null
// first) when the buffer's planes cannot hold their rows. Writable even for a const buffer: the
// two-buffer flips only read the source.
Plane PlaneOf(const LImageBuffer& image, int i) {
  Plane p;
  ImagePlanes planes;
  if (!GetImagePlanes(image, planes) || !planes.first[i]) return p;
  p.first = planes.first[i];
  p.stride = planes.stride[i];
  // Chroma sides round up: a 5 x 3 image has chroma planes of 3 x 2.
  p.rows = i ? (image.GetHeight() + 1) / 2 : image.GetHeight();
  p.width = i ? (image.GetWidth() + 1) / 2 : image.GetWidth();
  // An odd-width 4:2:2 row ends in a whole group whose Cr belongs to the last pixel.
  p.rowBytes = i ? static_cast<uint64_t>(p.width)
                 : GetConvertedRowBytes(image.GetPixelFormat(), image.GetWidth());
  return p;
}

Plane MainPlane(const LImageBuffer& image) { return PlaneOf(image, 0); }

// Fails as soon as one of the three planes is unusable, so a flip does not start on part of an
// image.
bool PlanarPlanes(const LImageBuffer& image, Plane planes[3]) {
  for (int i = 0; i < 3; ++i) {
    planes[i] = PlaneOf(image, i);
    if (!planes[i].first) return false;
  }
  return true;
}

bool SameShape(const LImageBuffer& a, const LImageBuffer& b) {
  return a.GetPixelFormat() == b.GetPixelFormat() && a.HasSameSize(b);
}

// The planes of both buffers of a two-buffer flip, or false when they do not match.
bool PairPlanes(LImageBuffer& destination, const LImageBuffer& source, int count, Plane dst[],
                Plane src[]) {
  // The loops take their row count and width from the source alone, so equal format and size is
  // what keeps writes inside the destination.
  if (!destination.IsValid() || !source.IsValid() || !SameShape(destination, source)) return false;
  if (count == 1) {
    dst[0] = MainPlane(destination);
    src[0] = MainPlane(source);
    return dst[0].first && src[0].first;
  }
  return PlanarPlanes(destination, dst) && PlanarPlanes(source, src);
}

int FlipPacked422InPlace(FlipMode mode, LImageBuffer& image) {
  if (mode > FlipBoth) return 2;
  if (mode == FlipNone) return 0;
  const Plane p = MainPlane(image);
  if (!p.first) return 2;
  // In an odd-width row the last group carries a single real pixel; reversing whole groups would
  // bring its filler luma to the left edge.
  if ((mode & FlipHorizontal) && image.GetWidth() % 2) return 2;
  FlipPlaneInPlace(mode, p, kPacked422Ops);
  return 0;
}

int FlipPacked422(FlipMode mode, LImageBuffer& destination, const LImageBuffer& source) {
  if (mode > FlipBoth) return 2;
  if (SharePixels(destination, source)) return FlipPacked422InPlace(mode, destination);
  Plane dst, src;
  if (!PairPlanes(destination, source, 1, &dst, &src)) return 2;
  if ((mode & FlipHorizontal) && source.GetWidth() % 2) return 2;
  FlipPlane(mode, dst, src, kPacked422Ops);
  return 0;
}

int FlipPlanar420InPlace(FlipMode mode, LImageBuffer& image) {
  if (mode > FlipBoth) return 2;
  if (mode == FlipNone) return 0;
  Plane planes[3];
  if (!image.IsValid() || !PlanarPlanes(image, planes)) return 2;
  for (const Plane& p : planes) FlipPlaneInPlace(mode, p, kUnitOps[1]);
  return 0;
}

int FlipPlanar420(FlipMode mode, LImageBuffer& destination, const LImageBuffer& source) {
  if (mode > FlipBoth) return 2;
  // Must come before the refusal below: a horizontal flip is available when the buffers share
  // their pixels.
  if (SharePixels(destination, source)) return FlipPlanar420InPlace(mode, destination);
  if (mode & FlipHorizontal) return 2;
  Plane dst[3], src[3];
  if (!PairPlanes(destination, source, 3, dst, src)) return 2;
  for (int i = 0; i < 3; ++i) FlipPlane(mode, dst[i], src[i], kUnitOps[1]);
  return 0;
}

// The position is the pixel format, 0 to 5, and the value its unitBytes, which in turn selects the
// entry of kUnitOps.
constexpr PixelFlipKernel kKernels[] = {{4}, {3}, {2}, {2}, {2}, {4}};

}  // namespace

// The result points into a static table: callers do not free it and may keep it.
const PixelFlipKernel* PixelFlipKernel::ForFormat(int pixelFormat) {
  return pixelFormat >= 0 && pixelFormat <= 5 ? &kKernels[pixelFormat] : nullptr;
}

int PixelFlipKernel::TwoBuffers(FlipMode mode, LImageBuffer& destination,
                                const LImageBuffer& source) const {
  if (mode > FlipBoth) return 2;
  if (SharePixels(destination, source)) return InPlace(mode, destination);
  // Nothing moves, so the buffer's own copy does the work and its failure is reported as 2.
  if (mode == FlipNone) {
    return destination.IsValid() && source.IsValid() && destination.CopyPixelsFrom(source) ? 0 : 2;
  }
  Plane dst, src;
  if (!PairPlanes(destination, source, 1, &dst, &src)) return 2;
  FlipPlane(mode, dst, src, kUnitOps[unitBytes]);
  return 0;
}

int PixelFlipKernel::InPlace(FlipMode mode, LImageBuffer& image) const {
  if (mode > FlipBoth) return 2;
  if (mode == FlipNone) return 0;
  if (!image.IsValid()) return 2;
  const Plane p = MainPlane(image);
  if (!p.first) return 2;
  FlipPlaneInPlace(mode, p, kUnitOps[unitBytes]);
  return 0;
}

int PixelFlipKernel::Apply(FlipMode mode, LImageBuffer& destination,
                           const LImageBuffer& source) const {
  return TwoBuffers(mode, destination, source);
}
int PixelFlipKernel::ApplyInPlace(FlipMode mode, LImageBuffer& image) const {
  return InPlace(mode, image);
}
int PixelFlipKernel::Horizontal(LImageBuffer& destination, const LImageBuffer& source) const {
  return TwoBuffers(FlipHorizontal, destination, source);
}
int PixelFlipKernel::Vertical(LImageBuffer& destination, const LImageBuffer& source) const {
  return TwoBuffers(FlipVertical, destination, source);
}
int PixelFlipKernel::Both(LImageBuffer& destination, const LImageBuffer& source) const {
  return TwoBuffers(FlipBoth, destination, source);
}
int PixelFlipKernel::HorizontalInPlace(LImageBuffer& image) const {
  return InPlace(FlipHorizontal, image);
}
int PixelFlipKernel::VerticalInPlace(LImageBuffer& image) const {
  return InPlace(FlipVertical, image);
}
int PixelFlipKernel::BothInPlace(LImageBuffer& image) const { return InPlace(FlipBoth, image); }

// The source's format selects the route; the two-buffer routes compare it with the destination's
// before they mirror rows.
int ImageFlip::Apply(LImageBuffer& destination, const LImageBuffer& source) const {
  if (!destination.IsValid() || !source.IsValid()) return 2;
  const int format = source.GetPixelFormat();
  if (const PixelFlipKernel* kernel = PixelFlipKernel::ForFormat(format)) {
    return kernel->Apply(mode, destination, source);
  }
  if (format == PixelFormatYUYV422) return FlipPacked422(mode, destination, source);
  if (IsPlanarYUV420(format)) return FlipPlanar420(mode, destination, source);
  return 2;
}

int ImageFlip::ApplyInPlace(LImageBuffer& image) const {
  if (!image.IsValid()) return 2;
  const int format = image.GetPixelFormat();
  if (const PixelFlipKernel* kernel = PixelFlipKernel::ForFormat(format)) {
    return kernel->ApplyInPlace(mode, image);
  }
  if (format == PixelFormatYUYV422) return FlipPacked422InPlace(mode, image);
  if (IsPlanarYUV420(format)) return FlipPlanar420InPlace(mode, image);
  return 2;
}

// Compares where the stores' data starts. Buffers without a store or with null data do not count
// as sharing, even though their pointers would be equal.
bool SharePixels(const LImageBuffer& a, const LImageBuffer& b) {
  if (&a == &b) return true;
  return a.GetStore() && b.GetStore() && a.GetStore()->data &&
         a.GetStore()->data == b.GetStore()->data;
}

int FlipImageBuffer(const ImageFlip& flip, LProgressHandler* progress, LImageBuffer& destination,
                    const LImageBuffer& source) {
  if (progress && progress->IsCancelled()) return 1;
  return flip.Apply(destination, source);
}

int FlipImageBufferInPlace(const ImageFlip& flip, LProgressHandler* progress, LImageBuffer& image) {
  if (progress && progress->IsCancelled()) return 1;
  return flip.ApplyInPlace(image);
}
