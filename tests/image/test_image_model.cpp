/*
 * Checks the pixel buffer model from the arithmetic upwards: strides and sizes of a format, then
 * the store behind a buffer, then copying, moving, swapping and attaching pixels. Sizes are
 * compared with numbers worked out by hand. Ownership is followed by comparing store and pixel
 * addresses before and after a call, with a store over the test's own memory to show when pixels
 * must be copied instead of handed on. Several tests reuse one buffer, so the order of their steps
 * matters: what an earlier step left behind is part of what the next one checks.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/LImageRowIterator.h"
#include "tests/image/ImageTestUtil.h"

namespace {

// A missing store and a store of another kind both give 0, so an expected capacity also proves a
// heap store.
uint64_t HeapCapacity(const LImageBuffer& image) {
  auto* heap = static_cast<LImageBufferHeapStore*>(image.GetStore());
  return heap && heap->kind == LImageBufferStore::KindHeap ? heap->capacity : 0;
}

TEST(ImageFormat, DefaultStridesAndSizes) {
  struct Case {
    int format, width, height;
    uint64_t stride, size;
  };
  // Packed and indexed rows are rounded up to 4 bytes: three BGR24 pixels take 9, so 12, and five
  // rows 60. Planar rows are not: 3 x 5 gives 15 luma bytes and two chroma planes of 2 x 3. The
  // last two formats have no default stride and report 0.
  const Case cases[] = {
      {PixelFormatBGRA32, 1, 1, 4, 4},
      {PixelFormatBGR24, 3, 5, 12, 60},
      {PixelFormatRGB565, 3, 5, 8, 40},
      {PixelFormatRGB24, 1, 1, 4, 4},
      {PixelFormatYUYV422, 3, 5, 8, 40},
      {PixelFormatYUV420Video, 3, 5, 3, 15 + 2 * 3 * 2},
      {PixelFormatYUV420Full, 1, 1, 1, 3},
      {PixelFormatIndex4, 3, 5, 4, 20},
      {PixelFormatIndex8, 5, 3, 8, 24},
      {PixelFormatNV12, 3, 5, 0, 0},
      {13, 3, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
    const LImageFormat f(c.format, c.width, c.height);
    EXPECT_EQ(f.GetStride(), c.stride);
    EXPECT_EQ(f.GetDataSize(), c.size);
    EXPECT_EQ(f.GetCompactDataSize(), c.size);
  }
  // NV12 counts an odd height's extra luma row and its interleaved chroma rows.
  LImageFormat nv12(PixelFormatNV12, 3, 5, 4);
  nv12.SetPlanarGeometry(PixelFormatNV12, 3, 5, 4, 4, 0, 0);
  // Five rows count as 6 of luma and 3 of chroma, 4 bytes each: 24 + 12 = 36.
  EXPECT_EQ(nv12.GetDataSize(), 4u * 6 + 4u * 3);
  // A stride that would wrap the size saturates instead.
  const LImageFormat huge(PixelFormatBGRA32, 10, 4, uint64_t{1} << 63);
  // 2^63 * 4 would wrap to 0 and pass as a tiny image.
  EXPECT_EQ(huge.GetDataSize(), UINT64_MAX);
  // Sizes as large as a file header can claim: halving them must not overflow.
  const LImageFormat tall(PixelFormatIndex8, 1, INT32_MAX);
  EXPECT_EQ(tall.GetDataSize(), uint64_t{4} * INT32_MAX);
  const LImageFormat wide(PixelFormatYUV420Video, INT32_MAX, INT32_MAX);
  // Adding 1 to INT32_MAX before halving would overflow an int; the rounded-up half is 2^30.
  EXPECT_EQ(wide.GetChromaWidthU(), 1 << 30);
  EXPECT_EQ(wide.GetChromaHeight(), 1 << 30);
  EXPECT_EQ(wide.GetStrideU(), uint64_t{1} << 30);
  LImageBuffer refused;
  EXPECT_FALSE(refused.Create(INT32_MAX, INT32_MAX, PixelFormatYUV420Video));
  EXPECT_FALSE(refused.CreateAligned(LImageFormat(PixelFormatYUV420Video, INT32_MAX, 2), 64));
}

TEST(ImageFormat, ValidityAndAspect) {
  EXPECT_FALSE(LImageFormat().IsValid());
  EXPECT_FALSE(LImageFormat(PixelFormatBGRA32, 0, 10).IsValid());
  EXPECT_FALSE(LImageFormat(-1, 10, 10).IsValid());
  LImageFormat planar(PixelFormatYUV420Video, 4, 4);
  EXPECT_TRUE(planar.IsValid());
  planar.strideU = 0;
  EXPECT_FALSE(planar.IsValid());

  struct Case {
    LRational in, out;
  };
  // Ratios are reduced, and one with a zero term or a negative numerator falls back to 1:1.
  for (const Case& c : {Case{{6, 4}, {3, 2}}, Case{{0, 1}, {1, 1}}, Case{{-1, 2}, {1, 1}},
                        Case{{5, 0}, {1, 1}}, Case{{100, 100}, {1, 1}}}) {
    LImageFormat f;
    f.SetPixelAspectRatio(c.in);
    EXPECT_EQ(f.GetPixelAspectRatio(), c.out) << c.in.numerator << "/" << c.in.denominator;
  }
}

TEST(ImageBuffer, CreationRefusesBadFormats) {
  LImageBuffer image;
  EXPECT_FALSE(image.Create(0, 10, PixelFormatBGRA32));
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.GetStore(), nullptr);
  EXPECT_FALSE(image.Create(10, 10, -1));
  EXPECT_EQ(image.GetStore(), nullptr);
  // NV12 needs strides from its creator.
  EXPECT_FALSE(image.CreateFromFormat(LImageFormat(PixelFormatNV12, 4, 4)));

  // 2^32 bytes and more are refused, never allocated short: neither exactly 2^32, nor a stride
  // whose size would wrap to a small number.
  ASSERT_TRUE(image.Create(8, 8, PixelFormatBGRA32));
  // 32768 * 32768 * 4 is exactly 2^32. The buffer held an 8 x 8 image until here, so the checks
  // also show that a refusal drops the old store and format.
  EXPECT_FALSE(image.Create(32768, 32768, PixelFormatBGRA32));
  EXPECT_EQ(image.GetStore(), nullptr);
  EXPECT_EQ(image.GetPixelFormat(), PixelFormatNone);
  EXPECT_FALSE(image.CreateFromFormat(LImageFormat(PixelFormatBGRA32, 10, 2, uint64_t{1} << 63)));
  EXPECT_EQ(image.GetStore(), nullptr);
  EXPECT_FALSE(image.CreateFromFormatWithStrides(LImageFormat(PixelFormatBGR24, 3, 5),
                                                 uint64_t{1} << 62, 0, 0));
  // A stride shorter than a row would let row loops run past the plane.
  EXPECT_FALSE(image.CreateFromFormat(LImageFormat(PixelFormatBGRA32, 10, 2, 16)));
  LImageFormat planar(PixelFormatYUV420Video, 9, 3);
  // Nine pixels need 5 chroma bytes a row, so the U stride of 4 is one short.
  EXPECT_FALSE(image.CreateFromFormatWithStrides(planar, 9, 4, 5));
}

TEST(ImageBuffer, AlignedMemoryAndStoreReuse) {
  for (int width : {1, 3, 17, 1000}) {
    LImageBuffer image;
    ASSERT_TRUE(image.Create(width, 5, PixelFormatBGR24));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.GetPixels()) % 64, 0u);
  }
  LImageBuffer image;
  ASSERT_TRUE(image.Create(100, 100, PixelFormatBGRA32));
  const uint8_t* memory = image.GetPixels();
  // 24000 bytes fit the 40000 allocated, so the store and its address stay. Shrinking to 16000
  // below gets a smaller store instead, so a pointer to the pixels cannot be relied on after
  // Create.
  ASSERT_TRUE(image.Create(100, 60, PixelFormatBGRA32));
  EXPECT_EQ(image.GetPixels(), memory);
  EXPECT_EQ(HeapCapacity(image), 40000u);
  LImageBuffer shrunk;
  ASSERT_TRUE(shrunk.Create(100, 100, PixelFormatBGRA32));
  ASSERT_TRUE(shrunk.Create(100, 40, PixelFormatBGRA32));
  EXPECT_EQ(HeapCapacity(shrunk), 16000u);

  // Aligned rows; a 3-pixel 4:2:0 image gets 16-byte luma and chroma rows.
  ASSERT_TRUE(image.CreateAligned(LImageFormat(PixelFormatYUV420Video, 3, 5), 10));
  EXPECT_EQ(image.GetStride(), 16u);
  EXPECT_EQ(image.GetStrideU(), 16u);
  EXPECT_EQ(image.GetStrideV(), 16u);
  EXPECT_FALSE(image.CreateAligned(LImageFormat(PixelFormatBGRA32, 3, 5), 0));
}

TEST(ImageBuffer, DescribedBufferMaterialisesMagenta) {
  for (int format : {0, 1, 2, 3, 4, 5, 6, 12}) {
    SCOPED_TRACE(format);
    LImageBuffer image(LImageFormat(format, 3, 5), false);
    // The order matters: a described buffer has no memory, and the iterator and reader must not
    // bring it about. GetPixels allocates and fills, so it comes after them.
    EXPECT_EQ(image.GetStore(), nullptr);
    EXPECT_FALSE(LImageRowIterator(image).IsValid());
    EXPECT_FALSE(LImagePixelReader(image, 0).HasMore());
    ASSERT_NE(image.GetPixels(), nullptr);
    const uint32_t expected = format == PixelFormatIndex8 ? 0xFF : 0xFFFF00FF;
    int pixels = 0;
    for (LImagePixelReader in(image, 0); in.HasMore(); in.Next(), ++pixels) {
      EXPECT_EQ(in.GetPixel(), expected);
    }
    EXPECT_EQ(pixels, 15);
  }
  // Without a fill rule the pixels come out zero, not as stale memory.
  LImageBuffer index4(LImageFormat(PixelFormatIndex4, 3, 5), false);
  ASSERT_NE(index4.GetPixels(), nullptr);
  for (uint8_t byte : imagetest::RowBytes(index4)) EXPECT_EQ(byte, 0);
  // A described format with its own stride gets the default one.
  LImageBuffer padded(LImageFormat(PixelFormatBGRA32, 3, 5, 64), false);
  ASSERT_NE(padded.GetPixels(), nullptr);
  EXPECT_EQ(padded.GetStride(), 12u);
}

TEST(ImageBuffer, PlaneAddressesAndRowIterators) {
  LImageBuffer image;
  ASSERT_TRUE(image.Create(3, 5, PixelFormatYUV420Video));
  const uint8_t* base = image.GetPixels();
  // The planes follow one another: 15 luma bytes, then U as 3 rows of 2 bytes, then V at 15 + 6 =
  // 21. A last row starts four luma strides, or two chroma strides, after the start of its plane.
  EXPECT_EQ(image.GetLastRow(), base + 4 * 3);
  EXPECT_EQ(image.GetPlaneUStart(), base + 15);
  EXPECT_EQ(image.GetPlaneULastRow(), base + 15 + 2 * 2);
  EXPECT_EQ(image.GetPlaneVStart(), base + 15 + 3 * 2);
  EXPECT_EQ(image.GetPlaneVLastRow(), base + 21 + 2 * 2);

  struct Plane {
    int which;
    int rows;
  };
  for (const Plane& p : {Plane{0, 5}, Plane{1, 3}, Plane{2, 3}}) {
    LImageConstRowIterator it;
    if (p.which == 0) it = LImageConstRowIterator(image);
    if (p.which == 1) it.InitPlaneU(image);
    if (p.which == 2) it.InitPlaneV(image);
    int rows = 0;
    for (; it.IsValid(); it.Next()) ++rows;
    EXPECT_EQ(rows, p.rows) << "plane " << p.which;
  }
  LImageRowIterator it(image);
  EXPECT_TRUE(it.Advance(4));
  // Stepping past the end fails, yet the iterator must still be able to go back. At the first row
  // there is nothing before it, and Previous fails.
  EXPECT_FALSE(it.Advance(1));
  EXPECT_TRUE(it.Previous());
  LImageRowIterator start(image);
  EXPECT_FALSE(start.Previous());
  // An empty buffer gives empty iterators and null planes.
  LImageBuffer empty;
  EXPECT_FALSE(LImageRowIterator(empty).IsValid());
  EXPECT_EQ(empty.GetPlaneUStart(), nullptr);
  EXPECT_EQ(empty.GetLastRow(), nullptr);
}

TEST(ImageBuffer, SetFormatKeepsOnlyAFittingStore) {
  LImageBuffer image;
  ASSERT_TRUE(image.Create(100, 100, PixelFormatBGRA32));
  EXPECT_TRUE(image.SetFormat(LImageFormat(PixelFormatBGRA32, 100, 60)));
  // 61 rows need 24400 bytes. That is refused although the image began with 40000, so a buffer set
  // to a smaller format cannot be expected to grow back into its memory. The format is taken even
  // so, as the height of 61 shows; the result has to be checked.
  EXPECT_FALSE(image.SetFormat(LImageFormat(PixelFormatBGRA32, 100, 61)));
  EXPECT_EQ(image.GetHeight(), 61);
  ASSERT_TRUE(image.Create(100, 100, PixelFormatBGRA32));
  // Same shape but a stride whose size reaches 2^32: the store would not hold it.
  LImageFormat wide(PixelFormatBGRA32, 100, 100, uint64_t{1} << 40);
  EXPECT_FALSE(image.SetFormat(wide));
  EXPECT_EQ(image.GetStore(), nullptr);
}

TEST(ImageBuffer, CopyPixelsBetweenLayouts) {
  // Different strides of every plane, odd sizes; the copy must carry each plane's pixels.
  for (int format : {PixelFormatBGRA32, PixelFormatBGR24, PixelFormatRGB565, PixelFormatYUYV422,
                     PixelFormatIndex8, PixelFormatYUV420Video}) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 5}}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " " << w << "x" << h);
      LImageBuffer src, dst;
      ASSERT_TRUE(src.Create(w, h, format));
      // The 32-byte alignment gives the destination longer rows than the source, so one block copy
      // of the whole image would put rows in wrong places.
      ASSERT_TRUE(dst.CreateAligned(LImageFormat(format, w, h), 32));
      uint8_t* block = src.GetWritablePixels();
      // No image here exceeds 60 bytes, and an odd factor keeps those values distinct, so a
      // displaced byte shows.
      for (uint64_t i = 0; i < src.GetDataSize(); ++i) block[i] = static_cast<uint8_t>(7 * i + 1);
      ASSERT_TRUE(dst.CopyPixelsFrom(src));
      EXPECT_EQ(imagetest::RowBytes(dst), imagetest::RowBytes(src));
      if (format == PixelFormatYUV420Video) {
        for (int plane = 1; plane <= 2; ++plane) {
          // Chroma is also compared through its own addresses and strides, since the planes are
          // padded differently in the two images.
          const uint8_t* a = plane == 1 ? src.GetPlaneUStart() : src.GetPlaneVStart();
          uint8_t* b = plane == 1 ? dst.GetPlaneUStart() : dst.GetPlaneVStart();
          const uint64_t sa = plane == 1 ? src.GetStrideU() : src.GetStrideV();
          const uint64_t sb = plane == 1 ? dst.GetStrideU() : dst.GetStrideV();
          for (uint64_t y = 0; y < src.GetChromaRows(); ++y) {
            for (int x = 0; x < (w + 1) / 2; ++x) {
              EXPECT_EQ(b[y * sb + x], a[y * sa + x]);
            }
          }
        }
      }
    }
  }
  // NV12 of an odd height: the interleaved chroma rows travel with the luma.
  LImageBuffer nv12, nv12Wide;
  // The V stride is 0 because NV12 keeps both chroma components in one interleaved plane.
  ASSERT_TRUE(nv12.CreateFromFormatWithStrides(LImageFormat(PixelFormatNV12, 3, 5), 4, 4, 0));
  ASSERT_TRUE(nv12Wide.CreateFromFormatWithStrides(LImageFormat(PixelFormatNV12, 3, 5), 8, 16, 0));
  uint8_t* block = nv12.GetWritablePixels();
  for (uint64_t i = 0; i < nv12.GetDataSize(); ++i) block[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(nv12Wide.CopyPixelsFrom(nv12));
  EXPECT_EQ(imagetest::RowBytes(nv12Wide), imagetest::RowBytes(nv12));
  // Five rows need 3 chroma rows, and three pixels need two Cb/Cr pairs, which is 4 bytes.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(nv12Wide.GetPlaneUStart()[y * 16 + x], nv12.GetPlaneUStart()[y * 4 + x]);
    }
  }

  LImageBuffer a, b;
  ASSERT_TRUE(a.Create(3, 5, PixelFormatBGRA32));
  ASSERT_TRUE(b.Create(5, 3, PixelFormatBGRA32));
  imagetest::FillPattern(b, 9);
  const std::vector<uint8_t> before = imagetest::RowBytes(b);
  // Both images take 60 bytes, so a comparison of sizes in bytes would let this copy through; the
  // shapes have to match.
  EXPECT_FALSE(b.CopyPixelsFrom(a));
  EXPECT_EQ(imagetest::RowBytes(b), before);
  EXPECT_TRUE(a.CopyPixelsFrom(a));
}

TEST(ImageBuffer, CopyFromKeepsOrTakesTheDescription) {
  LImageBuffer src, dst;
  ASSERT_TRUE(src.Create(3, 5, PixelFormatBGR24));
  src.SetResolutionX(3937);
  src.SetPixelAspectRatio({2, 1});
  imagetest::FillPattern(src);
  ASSERT_TRUE(dst.Create(3, 5, PixelFormatBGR24));
  dst.SetResolutionX(100);
  // dst already has the source's shape and format, so it takes the pixels and keeps its own
  // resolution and aspect ratio. A buffer of another shape, below, takes over the source's
  // description.
  ASSERT_TRUE(dst.CopyFrom(src));
  EXPECT_EQ(dst.GetResolutionX(), 100u);
  EXPECT_EQ(dst.GetPixelAspectRatio(), (LRational{1, 1}));
  EXPECT_EQ(imagetest::RowBytes(dst), imagetest::RowBytes(src));

  LImageBuffer other;
  ASSERT_TRUE(other.Create(7, 7, PixelFormatBGRA32));
  ASSERT_TRUE(other.CopyFrom(src));
  EXPECT_EQ(other.GetPixelFormat(), PixelFormatBGR24);
  EXPECT_EQ(other.GetResolutionX(), 3937u);
  EXPECT_EQ(imagetest::RowBytes(other), imagetest::RowBytes(src));
  LImageBuffer empty;
  EXPECT_FALSE(other.CopyFrom(empty));
}

// Memory that belongs to the test: the buffers must neither free nor hand it on.
struct ExternalPixels {
  alignas(64) std::array<uint8_t, 3 * 4 * 5> bytes{};
  LImageFormat format{PixelFormatBGRA32, 3, 5};

  LImageBufferStore* NewStore() { return new LImageBufferExternalStore(bytes.data()); }
};

TEST(ImageBuffer, MovesNeverHandOnExternalMemory) {
  ExternalPixels external;
  for (size_t i = 0; i < external.bytes.size(); ++i) external.bytes[i] = static_cast<uint8_t>(i);
  const std::array<uint8_t, 60> original = external.bytes;

  LImageBuffer wrapper, dst;
  wrapper.AttachStore(external.format, external.NewStore());
  ASSERT_TRUE(wrapper.IsValid());
  ASSERT_TRUE(dst.Create(2, 2, PixelFormatBGR24));
  // The external memory cannot be handed over, so dst must come out with a copy in a store that
  // can itself be moved on.
  ASSERT_TRUE(dst.MoveFrom(wrapper));
  EXPECT_EQ(wrapper.GetStore(), nullptr);
  EXPECT_NE(dst.GetPixels(), external.bytes.data());
  EXPECT_TRUE(dst.GetStore()->movable);
  EXPECT_EQ(imagetest::RowBytes(dst), std::vector<uint8_t>(original.begin(), original.end()));

  // Moving a heap buffer hands over its store; moving nothing changes nothing.
  LImageBuffer target;
  // dst now owns heap memory, so the same call must pass the store on by pointer and leave dst
  // empty.
  LImageBufferStore* store = dst.GetStore();
  ASSERT_TRUE(target.MoveFrom(dst));
  EXPECT_EQ(target.GetStore(), store);
  EXPECT_FALSE(dst.IsValid());
  LImageBuffer empty;
  EXPECT_FALSE(target.MoveFrom(empty));
  EXPECT_EQ(target.GetStore(), store);

  // Re-creating a wrapper in a fitting format writes into the external memory in place.
  wrapper.AttachStore(external.format, external.NewStore());
  // 48 bytes fit the 60 behind the wrapper. Creation changes neither the address nor the bytes,
  // and Clear must let go without freeing them.
  ASSERT_TRUE(wrapper.Create(3, 4, PixelFormatBGRA32));
  EXPECT_EQ(wrapper.GetPixels(), external.bytes.data());
  wrapper.Clear();
  EXPECT_EQ(external.bytes, original);
}

TEST(ImageBuffer, SwapGivesPrivateCopies) {
  ExternalPixels external;
  external.bytes.fill(0x5A);
  struct Case {
    bool otherHasPixels;
  };
  for (const Case& c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.otherHasPixels);
    LImageBuffer wrapper, other;
    wrapper.AttachStore(external.format, external.NewStore());
    if (c.otherHasPixels) {
      ASSERT_TRUE(other.Create(1, 1, PixelFormatBGR24));
      imagetest::FillPattern(other);
    }
    const std::vector<uint8_t> otherBytes =
        c.otherHasPixels ? imagetest::RowBytes(other) : std::vector<uint8_t>{};
    // `other` must receive a copy of the external pixels, whether it held an image or not.
    ASSERT_TRUE(wrapper.Swap(other));
    EXPECT_TRUE(other.IsValid());
    EXPECT_NE(other.GetPixels(), external.bytes.data());
    EXPECT_EQ(imagetest::RowBytes(other), std::vector<uint8_t>(60, 0x5A));
    // The former wrapper holds what the other buffer held, and never the external memory.
    EXPECT_EQ(wrapper.IsValid(), c.otherHasPixels);
    if (c.otherHasPixels) {
      EXPECT_EQ(imagetest::RowBytes(wrapper), otherBytes);
    }
    EXPECT_NE(wrapper.GetPixels(), external.bytes.data());
  }
  LImageBuffer a, b;
  ASSERT_TRUE(a.Create(1, 1, PixelFormatBGRA32));
  ASSERT_TRUE(b.Create(3, 5, PixelFormatBGR24));
  LImageBufferStore* storeA = a.GetStore();
  ASSERT_TRUE(a.Swap(b));
  // Between two heap buffers the stores change places without a copy.
  EXPECT_EQ(b.GetStore(), storeA);
  EXPECT_EQ(a.GetWidth(), 3);
}

TEST(ImageBuffer, AttachingStores) {
  LImageBuffer image;
  // A store with no capacity is not kept, so the buffer stays invalid.
  image.AttachStore(LImageFormat(PixelFormatBGRA32, 3, 5), new LImageBufferHeapStore(0));
  EXPECT_EQ(image.GetStore(), nullptr);
  EXPECT_FALSE(image.IsValid());
  image.AttachStoreWithStride(LImageFormat(PixelFormatBGRA32, 3, 5),
                              new LImageBufferHeapStore(32 * 5), 32);
  EXPECT_TRUE(image.IsValid());
  EXPECT_EQ(image.GetStride(), 32u);
  // 64 * 9 = 576 bytes cover the planes: 5 * 64 + 3 * 32 + 3 * 16 = 464.
  image.AttachStoreWithStrides(LImageFormat(PixelFormatYUV420Full, 3, 5),
                               new LImageBufferHeapStore(64 * 9), 64, 32, 16);
  EXPECT_EQ(image.GetStrideU(), 32u);
  EXPECT_EQ(image.GetStrideV(), 16u);
  EXPECT_EQ(image.GetChromaHeight(), 3);
  // A plane table: plane 0 is the table's first entry.
  std::array<uint8_t, 16> y{}, u{}, v{};
  uint8_t* table[3] = {y.data(), u.data(), v.data()};
  LImageFormat f(PixelFormatYUV420Video, 4, 4);
  // With this layout the store's address is read as a list of plane addresses instead of as
  // pixels, so the planes need not lie together.
  f.planeLayout = LImageFormat::PlaneLayoutTable;
  image.AttachStore(f, new LImageBufferExternalStore(table));
  EXPECT_EQ(image.GetPixels(), y.data());
  EXPECT_EQ(image.GetPlaneUStart(), u.data());
  EXPECT_EQ(image.GetPlaneVStart(), v.data());
}

}  // namespace
