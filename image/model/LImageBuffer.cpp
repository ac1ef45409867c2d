/*
 * Manages the memory behind a picture: decides whether the held store can carry a new format,
 * allocates one block when it cannot, finds the planes inside it, and copies or hands over pixels.
 * The format is inherited and the store is a separate member, so each change has to keep the two
 * in step. The Create methods funnel into CreateFromFormatWithStrides, and the Attach methods into
 * AttachStore. The store's movable flag decides whether a move or swap passes the memory itself or
 * a copy.
 */
#include "image/model/LImageBuffer.h"

#include <cstring>
#include <new>
#include <utility>

#include "base/threads/LMemory.h"
#include "image/geometry/RowCopy.h"
#include "image/model/LImageRowIterator.h"

namespace {

constexpr uint64_t kSizeLimit = uint64_t{1} << 32;
constexpr uint32_t kMagenta = 0xFFFF00FF;

// alignment must be a power of two for the mask to work: 150 to 16 gives 165 with the low four
// bits cleared, 160.
uint64_t RoundUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// Copies rows of two plane iterators, count bytes each, until either ends.
template <typename Dst, typename Src>
void CopyPlaneRows(Dst& dst, Src& src, uint64_t count) {
  // The caller makes sure that count fits a row on both sides; nothing here compares it with the
  // strides.
  for (; dst.IsValid() && src.IsValid(); dst.Next(), src.Next()) {
    memcpy(dst.GetRow(), src.GetRow(), count);
  }
}

}  // namespace

LImageBuffer::LImageBuffer(const LImageFormat& f, bool allocate) {
  if (allocate) {
    // A constructor returns no result: after a failure the buffer is empty, and IsValid tells.
    CreateFromFormatWithStrides(f, 0, 0, 0);
  } else {
    SetFormat(f);
  }
}

LImageBuffer::LImageBuffer(LImageBuffer&& other) {
  if (other.store) {
    MoveFrom(other);
  } else {
    // A buffer with only a format still passes that format on; MoveFrom would clear it, because it
    // counts a missing store as nothing to take.
    static_cast<LImageFormat&>(*this) = other.GetFormat();
    attachments = std::move(other.attachments);
    other.ResetFormat();
  }
}

LImageBuffer::~LImageBuffer() = default;

void LImageBuffer::ResetFormat() {
  const LRational aspect = pixelAspectRatio;
  static_cast<LImageFormat&>(*this) = LImageFormat();
  pixelAspectRatio = aspect;
}

void LImageBuffer::Clear() {
  ResetFormat();
  store.Reset();
  attachments = {};
}

bool LImageBuffer::IsValid() const { return store && LImageFormat::IsValid(); }

uint64_t LImageBuffer::GetDataSize32() const {
  const uint64_t size = GetDataSize();
  return size < kSizeLimit ? size : 0;
}

uint64_t LImageBuffer::GetDataSizeClamped() const {
  const uint64_t size = GetDataSize();
  return size < 0xFFFFFFFFu ? size : 0;
}

bool LImageBuffer::Create(int newWidth, int newHeight, int newPixelFormat) {
  return CreateFromFormatWithStrides(LImageFormat(newPixelFormat, newWidth, newHeight), 0, 0, 0);
}

bool LImageBuffer::CreateFromFormat(const LImageFormat& f) {
  return CreateFromFormatWithStrides(f, 0, 0, 0);
}

bool LImageBuffer::StoreFits(const LImageFormat& f, uint64_t newStride, uint64_t newStrideU,
                             uint64_t newStrideV) const {
  if (!store || !store->data || !LImageFormat::IsValid()) return false;
  if (planeLayout == PlaneLayoutTable && !IsPlanarYUV420(f.pixelFormat)) return false;
  // The fit is judged by the present format, not by the size once allocated: after a store shrinks
  // from 1000 luma bytes to 600, a request for 1000 allocates again.
  if (planeLayout != f.planeLayout) return false;
  // Rows as the sizes count them, so an odd NV12 height keeps room for its extra row.
  const uint64_t current0 = CheckedByteCount(GetLumaRows(), stride);
  const uint64_t new0 = CheckedByteCount(f.GetLumaRows(), newStride);
  // The lower bound stops a small picture from holding on to a large block: 1,000,000 luma bytes
  // are reused for 500,000 but not for 499,999.
  if (new0 > current0 || new0 < current0 / 2) return false;
  const uint64_t rows = GetChromaRows();
  const uint64_t newRows = f.GetChromaRows();
  // Table planes are separate pieces of memory, so U and V must each fit in their own.
  if (planeLayout == PlaneLayoutTable) {
    if (CheckedByteCount(rows, strideU) < CheckedByteCount(newRows, newStrideU)) return false;
    return CheckedByteCount(rows, strideV) >= CheckedByteCount(newRows, newStrideV);
  }
  // In one block the chroma planes lie next to each other, so only their sum has to fit. Spare
  // luma bytes are not counted.
  const uint64_t have = AddSizes(CheckedByteCount(rows, strideU), CheckedByteCount(rows, strideV));
  const uint64_t need =
      AddSizes(CheckedByteCount(newRows, newStrideU), CheckedByteCount(newRows, newStrideV));
  return have >= need;
}

bool LImageBuffer::CreateFromFormatWithStrides(const LImageFormat& source, uint64_t newStride,
                                               uint64_t newStrideU, uint64_t newStrideV) {
  const LImageFormat f = source;  // source may be this buffer's own format
  if (!f.IsValid()) {
    Clear();
    return false;
  }
  if (!newStride) newStride = f.stride;
  if (!newStrideU) newStrideU = f.strideU;
  if (!newStrideV) newStrideV = f.strideV;
  if (!newStride) newStride = f.GetDefaultStride();

  // Has to run before f is copied in, as StoreFits compares f with the fields this buffer holds
  // now.
  const bool fits = StoreFits(f, newStride, newStrideU, newStrideV);
  const int32_t previousLayout = planeLayout;
  static_cast<LImageFormat&>(*this) = f;
  SetStrides(newStride, newStrideU, newStrideV);
  // A stride shorter than a row would let every row loop run past the plane.
  if (!StridesHoldRows()) {
    Clear();
    return false;
  }
  if (fits) {
    planeLayout = previousLayout;
    return true;
  }

  // The old memory goes before the new is requested, so the two are never held together; if the
  // request fails, the old pixels are gone too.
  store.Reset();
  const uint64_t size = GetDataSize();
  if (size >= kSizeLimit) {
    Clear();
    return false;
  }
  store.Reset(new (std::nothrow) LImageBufferHeapStore(size));
  // New memory is one block even when f described a plane table.
  planeLayout = PlaneLayoutBlock;
  // Catches both a store object that could not be made and a store without memory.
  if (!HasPixelMemory()) {
    Clear();
    return false;
  }
  return true;
}

bool LImageBuffer::CreateAligned(const LImageFormat& f, int alignment) {
  if (alignment <= 0) {
    Clear();
    return false;
  }
  // Takes only the pixel format and size, so strides already set in f cannot override the aligned
  // ones.
  LImageFormat aligned(f.pixelFormat, f.width, f.height);
  if (alignment == 1) return CreateFromFormatWithStrides(aligned, 0, 0, 0);

  // The smallest power of two not below alignment: 24 becomes 32.
  uint64_t a = 1;
  while (a < static_cast<uint64_t>(alignment)) a <<= 1;
  const uint64_t alignedStride = RoundUp(aligned.GetDefaultStride(), a);
  uint64_t chromaStride = 0;
  if (IsPlanarYUV420(f.pixelFormat) && f.width != 0) {
    chromaStride = RoundUp(static_cast<uint64_t>(f.width > 0 ? HalfRoundedUp(f.width) : 0), a);
  }
  aligned.stride = alignedStride;
  aligned.SetPlaneGeometry(alignedStride, chromaStride, chromaStride);
  return CreateFromFormatWithStrides(aligned, alignedStride, chromaStride, chromaStride);
}

bool LImageBuffer::SetFormat(const LImageFormat& source) {
  const LImageFormat f = source;
  // f is taken in every case, even an invalid one; this only decides whether the store survives.
  if (!f.IsValid() || f.planeLayout != planeLayout || !f.StridesHoldRows()) {
    store.Reset();
  } else {
    // A format of 2^32 bytes or more never keeps a store: loops would walk past it.
    const uint64_t newSize = f.GetDataSize();
    const uint64_t ownSize = GetDataSize();
    bool keep = false;
    if (newSize < kSizeLimit) {
      const bool sameShape = pixelFormat == f.pixelFormat && width == f.width && height == f.height;
      // With the same pixel format and size the total decides, so strides may change within it;
      // any other change must pass StoreFits. The bytes are not rearranged: the same memory is
      // read by the new strides.
      keep = (sameShape && ownSize < kSizeLimit && ownSize >= newSize) ||
             StoreFits(f, f.stride, f.strideU, f.strideV);
    }
    if (!keep) store.Reset();
  }
  static_cast<LImageFormat&>(*this) = f;
  return static_cast<bool>(store);
}

void LImageBuffer::AttachStore(const LImageFormat& f, LImageBufferStore* s) {
  static_cast<LImageFormat&>(*this) = LImageFormat(f);
  // The size of s is not compared with f, so the caller must pass a store that holds every row f
  // describes.
  store.Reset(s);
  if (s && s->kind == LImageBufferStore::KindHeap && !s->data) Clear();
}

void LImageBuffer::AttachStoreWithStride(const LImageFormat& f, LImageBufferStore* s,
                                         uint64_t newStride) {
  LImageFormat g = f;
  g.stride = newStride;
  g.SetPlaneGeometry(newStride, 0, 0);
  AttachStore(g, s);
}

void LImageBuffer::AttachStoreWithStrides(const LImageFormat& f, LImageBufferStore* s,
                                          uint64_t newStride, uint64_t newStrideU,
                                          uint64_t newStrideV) {
  static_cast<LImageFormat&>(*this) = LImageFormat(f);
  // SetStrides chooses by pixel format, so f has to be in place first.
  SetStrides(newStride, newStrideU, newStrideV);
  const LImageFormat g = *this;
  AttachStore(g, s);
}

void LImageBuffer::SetStrides(uint64_t newStride, uint64_t newStrideU, uint64_t newStrideV) {
  if (IsPlanarYUV420(pixelFormat)) {
    SetPlaneGeometry(newStride, newStrideU, newStrideV);
    return;
  }
  // Formats without separate U and V planes have these fields zeroed, so values left from an
  // earlier planar format do not count.
  stride = newStride;
  // NV12 keeps its interleaved plane's stride (see SetPlaneGeometry).
  strideU = pixelFormat == PixelFormatNV12 ? newStrideU : 0;
  strideV = 0;
  chromaWidthU = chromaWidthV = chromaHeightU = chromaHeightV = 0;
}

uint8_t* LImageBuffer::GetPlaneTableEntry(int plane) const {
  if (planeLayout != PlaneLayoutTable || !store || !store->data) return nullptr;
  // In this layout the store's data is no pixel memory but an array of plane pointers: 0 for luma,
  // 1 for U, 2 for V.
  return reinterpret_cast<uint8_t* const*>(store->data)[plane];
}

bool LImageBuffer::EnsurePixelStore() {
  if (LImageFormat::IsValid() && !store) {
    // The new strides go into a copy and are written back only once memory exists, so a failed
    // allocation leaves this buffer's description as it was.
    LImageFormat f = *this;
    f.ComputeStrides();
    f.planeLayout = PlaneLayoutBlock;
    const uint64_t size = f.GetCompactDataSize();
    LImageBuffer temporary;
    temporary.AttachStore(f,
                          new (std::nothrow) LImageBufferHeapStore(size < kSizeLimit ? size : 0));
    if (temporary.HasPixelMemory()) {
      // Formats that cannot show magenta get zeros rather than whatever the memory held.
      if (temporary.Fill(&kMagenta) != 0) memset(temporary.store->data, 0, size);
      static_cast<LImageFormat&>(*this) = f;
      store = std::move(temporary.store);
    }
  }
  return HasPixelMemory();
}

// Although const, the first call on a buffer without a store allocates and may change the strides.
// Read the stride after this call, and do not let two threads make the first call on one buffer
// together.
const uint8_t* LImageBuffer::GetPixels() const {
  if (!const_cast<LImageBuffer*>(this)->EnsurePixelStore()) return nullptr;
  return planeLayout == PlaneLayoutTable ? GetPlaneTableEntry(0) : store->data;
}

uint8_t* LImageBuffer::GetWritablePixels() {
  if (!EnsurePixelStore()) return nullptr;
  return planeLayout == PlaneLayoutTable ? GetPlaneTableEntry(0) : store->data;
}

uint8_t* LImageBuffer::GetLastRow() const {
  if (!HasPixelMemory() || height < 1) return nullptr;
  uint8_t* plane = planeLayout == PlaneLayoutTable ? GetPlaneTableEntry(0) : store->data;
  // Widened before multiplying, so the offset is computed in 64 bits: 480 rows of stride 2560 give
  // 479 * 2560 = 1,226,240.
  return plane ? plane + static_cast<uint64_t>(height - 1) * stride : nullptr;
}

uint8_t* LImageBuffer::GetPlaneUStart() const {
  if (!IsValid() || !HasPixelMemory()) return nullptr;
  if (planeLayout == PlaneLayoutTable) return GetPlaneTableEntry(1);
  // U follows all luma rows, counted by GetLumaRows so that the address agrees with the sizes for
  // an odd NV12 height.
  return store->data + stride * GetLumaRows();
}

uint8_t* LImageBuffer::GetPlaneULastRow() const {
  uint8_t* start = GetPlaneUStart();
  const uint64_t rows = GetChromaRows();
  // Without the test for rows, 0 - 1 would wrap to a huge unsigned offset.
  return start && rows ? start + (rows - 1) * strideU : nullptr;
}

uint8_t* LImageBuffer::GetPlaneVStart() const {
  if (!IsValid() || !HasPixelMemory()) return nullptr;
  if (planeLayout == PlaneLayoutTable) return GetPlaneTableEntry(2);
  // V follows U: at 640 x 480 with strides 640, 320 and 320, it starts at 640 * 480 + 240 * 320 =
  // 384,000.
  return store->data + stride * static_cast<uint64_t>(height) + GetChromaRows() * strideU;
}

uint8_t* LImageBuffer::GetPlaneVLastRow() const {
  uint8_t* start = GetPlaneVStart();
  const uint64_t rows = GetChromaRows();
  return start && rows ? start + (rows - 1) * strideV : nullptr;
}

bool LImageBuffer::CopyPixelsFrom(const LImageBuffer& src) {
  // One shared store needs no copy; two missing stores do not count as shared and fail below.
  if (store && store.Get() == src.store.Get()) return true;
  if (!HasPixelMemory() || !src.HasPixelMemory()) return false;
  if (pixelFormat != src.pixelFormat || width != src.width || height != src.height) return false;
  if (width <= 0 || height <= 0) return true;

  if (planeLayout == PlaneLayoutBlock && src.planeLayout == PlaneLayoutBlock &&
      stride == src.stride && strideU == src.strideU && strideV == src.strideV) {
    // Two stores can wrap the same memory, and then the pixels are already there. Otherwise equal
    // strides let all planes go in one copy, padding included.
    if (store->data != src.store->data) CopyBytes(store->data, src.store->data, src.GetDataSize());
    return true;
  }

  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t chromaWidth = (w + 1) / 2;
  if (!IsPlanarYUV420(pixelFormat)) {
    LImageRowIterator dst(*this);
    LImageConstRowIterator from(src);
    if (!dst.IsValid() || !from.IsValid()) return false;
    // The shorter stride is the most that stays inside a row on both sides.
    CopyRows(dst.GetRow(), dst.GetStride(), from.GetRow(), from.GetStride(),
             stride < src.stride ? stride : src.stride, static_cast<int>(height));
    // CopyRows covered only the luma rows; the interleaved chroma plane has its own stride and row
    // count.
    if (pixelFormat == PixelFormatNV12 && strideU && src.strideU) {
      LImageRowIterator dstChroma;
      LImageConstRowIterator srcChroma;
      if (dstChroma.InitPlaneU(*this) && srcChroma.InitPlaneU(src)) {
        CopyPlaneRows(dstChroma, srcChroma, strideU < src.strideU ? strideU : src.strideU);
      }
    }
    return true;
  }

  // Planar rows are copied by width, not stride, so each stride must hold its row: a width of 5
  // needs 5 luma bytes and 3 in each chroma plane.
  if (stride < w || src.stride < w || strideU < chromaWidth || strideV < chromaWidth ||
      src.strideU < chromaWidth || src.strideV < chromaWidth) {
    return false;
  }
  LImageRowIterator dst(*this);
  LImageConstRowIterator from(src);
  CopyPlaneRows(dst, from, w);
  LImageRowIterator dstU, dstV;
  LImageConstRowIterator srcU, srcV;
  dstU.InitPlaneU(*this);
  srcU.InitPlaneU(src);
  CopyPlaneRows(dstU, srcU, chromaWidth);
  dstV.InitPlaneV(*this);
  srcV.InitPlaneV(src);
  CopyPlaneRows(dstV, srcV, chromaWidth);
  return true;
}

bool LImageBuffer::CopyFrom(const LImageBuffer& src) {
  // A source with only a format is refused, not given magenta pixels.
  if (!src.store) return false;
  if (&src == this) return IsValid();
  // A buffer that already matches is written in place and keeps its strides and its store, even an
  // external one.
  if (!store || !IsValid() || pixelFormat != src.pixelFormat || width != src.width ||
      height != src.height || planeLayout == PlaneLayoutTable) {
    CreateFromFormatWithStrides(src.GetFormat(), 0, 0, 0);
    if (!IsValid()) return false;
  }
  // A copy that could not be made is a failure, not a buffer of stale pixels.
  if (!CopyPixelsFrom(src)) return false;
  // Set last, so that attachments are never paired with pixels that were not copied.
  attachments = src.attachments;
  return true;
}

bool LImageBuffer::MoveFrom(LImageBuffer& src) {
  if (&src == this) return HasPixelMemory();
  if (!src.store) {
    // A source with nothing to give is still emptied, while this buffer keeps what it had.
    src.Clear();
    return false;
  }
  if (!src.LImageFormat::IsValid()) {
    src.Clear();
    return false;
  }
  // Memory that may be handed on changes owner without a copy. Release makes src let go before
  // this store takes the pointer, so it has one owner; ResetFormat is then enough to empty src.
  if (src.store->movable) {
    static_cast<LImageFormat&>(*this) = src.GetFormat();
    store.Reset(src.store.Release());
    attachments = std::move(src.attachments);
    src.ResetFormat();
    return true;
  }
  // External memory is never handed on: take a private copy. When that fails src keeps its
  // pixels.
  if (!CopyFrom(src)) return false;
  src.Clear();
  return true;
}

bool LImageBuffer::MakeStorePrivate() {
  // No store means no external memory, so there is nothing to replace.
  if (!store || store->movable) return true;
  const uint64_t size = GetDataSize();
  if (size >= kSizeLimit) return false;
  LImageFormat f = *this;
  // The copy is one block even when the external planes came through a table.
  f.planeLayout = PlaneLayoutBlock;
  LImageBuffer copy;
  copy.AttachStore(f, new (std::nothrow) LImageBufferHeapStore(size));
  // The copy is finished before this buffer is touched, so a failure leaves it on its external
  // store.
  if (!copy.HasPixelMemory() || !copy.CopyPixelsFrom(*this)) return false;
  static_cast<LImageFormat&>(*this) = f;
  store = std::move(copy.store);
  return true;
}

bool LImageBuffer::Swap(LImageBuffer& other) {
  if (&other == this) return true;
  // Both sides are made private before anything is exchanged. If the second copy fails, the first
  // buffer may already be on heap memory, but with the same pixels.
  if (!MakeStorePrivate() || !other.MakeStorePrivate()) return false;
  std::swap(static_cast<LImageFormat&>(*this), static_cast<LImageFormat&>(other));
  // Exchanging the raw pointers swaps ownership without releasing either store.
  std::swap(store.ptr, other.store.ptr);
  std::swap(attachments, other.attachments);
  return true;
}
