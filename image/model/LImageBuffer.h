// The in-memory raster of the whole system: a format plus the store that holds its pixels.
//
// The buffer solely owns its store; copies between buffers are explicit deep copies. A store over
// external memory is never freed or handed on: moves and swaps give the receiver a private copy.
// A buffer that has a format but no store yet gets opaque magenta pixels on first access.
// Byte sizes stay below 2^32; creating anything larger leaves the buffer empty.
#pragma once

#include <cstdint>

#include "base/strings/LPtr.h"
#include "image/model/LColourProfile.h"
#include "image/model/LEncodedPicture.h"
#include "image/model/LImageBufferStore.h"
#include "image/model/LImageFormat.h"

class LProgressHandler;

// What a picture carries beside its format and pixels. Every step that makes a new buffer of
// the same picture (a copy, a move, a pixel-format conversion, a turn, a resize) hands all of it
// on at once, so that nothing attached is lost where one step forgets one member.
struct LImageAttachments {
  // The ICC profile the pixel values are in; null for sRGB or unknown.
  LColourProfileRef colourProfile;
  // The file data the pixels were decoded from, when the decoder kept it. Whether it still
  // describes the pixels is LEncodedPicture::Describes.
  LEncodedPictureRef encodedPicture;
};

class LImageBuffer : public LImageFormat {
 public:
  LImageBuffer() = default;
  // allocate: pixels for f with its strides (0: defaults); otherwise the format only.
  LImageBuffer(const LImageFormat& f, bool allocate);
  static LImageBuffer LImageBufferFromFormat(const LImageFormat& f, bool allocate) {
    return LImageBuffer(f, allocate);
  }
  // Starts empty and moves from other (a private copy when other wraps external memory).
  LImageBuffer(LImageBuffer&& other);
  LImageBuffer(const LImageBuffer&) = delete;
  LImageBuffer& operator=(const LImageBuffer&) = delete;
  ~LImageBuffer();

  const LImageFormat& GetFormat() const { return *this; }

  // Creation: true when the buffer holds pixels for the format afterwards. The current memory
  // is reused when it still fits; otherwise new memory is allocated (not cleared).
  bool Create(int width, int height, int pixelFormat);  // note the argument order
  bool CreateFromFormat(const LImageFormat& f);
  // Strides of 0 take f's own, then the default.
  bool CreateFromFormatWithStrides(const LImageFormat& f, uint64_t stride, uint64_t strideU,
                                   uint64_t strideV);
  // Every row length rounded up to a multiple of alignment (rounded up to a power of two).
  bool CreateAligned(const LImageFormat& f, int alignment);

  // Takes every field of f, keeping the store only when it can carry f. True when a store is
  // still held.
  bool SetFormat(const LImageFormat& f);
  // Takes f and the store s (may be null), releasing the held store. A heap store without
  // memory clears the buffer.
  void AttachStore(const LImageFormat& f, LImageBufferStore* s);
  void AttachStoreWithStride(const LImageFormat& f, LImageBufferStore* s, uint64_t stride);
  void AttachStoreWithStrides(const LImageFormat& f, LImageBufferStore* s, uint64_t stride,
                              uint64_t strideU, uint64_t strideV);
  void SetStrides(uint64_t stride, uint64_t strideU, uint64_t strideV);
  // Empty buffer (the pixel aspect ratio stays), store, colour profile and encoded data released.
  void Clear();

  // Moves, swaps, copies, pixel-format conversions, turns, resizes and flattened copies carry
  // the attachments whole.
  const LImageAttachments& GetAttachments() const { return attachments; }
  void SetAttachments(const LImageAttachments& a) { attachments = a; }
  const LColourProfileRef& GetColourProfile() const { return attachments.colourProfile; }
  void SetColourProfile(LColourProfileRef profile) {
    attachments.colourProfile = std::move(profile);
  }
  const LEncodedPictureRef& GetEncodedPicture() const { return attachments.encodedPicture; }
  void SetEncodedPicture(LEncodedPictureRef picture) {
    attachments.encodedPicture = std::move(picture);
  }

  // A store is held and the format is valid.
  bool IsValid() const;
  bool HasPixelMemory() const { return store && store->data; }
  LImageBufferStore* GetStore() const { return store.Get(); }
  // GetDataSize when below 2^32, else 0.
  uint64_t GetDataSize32() const;
  // GetDataSize when below 0xFFFFFFFF, else 0: the bound the row copies respect.
  uint64_t GetDataSizeClamped() const;

  // First byte of plane 0; materialises a missing store. Null when there are no pixels.
  const uint8_t* GetPixels() const;
  uint8_t* GetWritablePixels();
  // True when pixel memory exists afterwards (a described buffer gets magenta pixels).
  bool EnsurePixelStore();

  // Plane addresses; null without a store, without a valid format or without memory. They do
  // not materialise a store.
  uint8_t* GetLastRow() const;
  uint8_t* GetPlaneUStart() const;
  uint8_t* GetPlaneULastRow() const;
  uint8_t* GetPlaneVStart() const;
  uint8_t* GetPlaneVLastRow() const;

  // Copies the pixels of a buffer of the same code and size; false when they differ or a store
  // is missing.
  bool CopyPixelsFrom(const LImageBuffer& src);
  // Deep copy: re-creates this buffer like src when needed. A buffer that already matches keeps
  // its resolution and aspect ratio.
  bool CopyFrom(const LImageBuffer& src);
  // Takes src's pixels and leaves src empty. True when this buffer took something.
  bool MoveFrom(LImageBuffer& src);
  // Exchanges the contents of two buffers; external memory is replaced by a private copy.
  // False (nothing changed) when that copy cannot be made.
  bool Swap(LImageBuffer& other);

  // Converts source into this buffer's own pixel format (image/conversions).
  bool ConvertFrom(const LImageBuffer& source);
  // out = this image at width x height (keepAspect: fitted into that box) in this pixel format,
  // by method 0 (nearest) or 1 (smooth); out ends valid, or empty when it could not be resized
  // (image/geometry/ImageResize.h).
  void ResizeInto(LImageBuffer& out, int width, int height, bool keepAspect, int method) const;

  // Fills with a colour word 0xAARRGGBB: 0 done, 1 cancelled, 2 no pixels or a format that
  // cannot be filled.
  int Fill(const uint32_t* colour);
  int FillWithProgress(LProgressHandler* progress, const uint32_t* colour);
  // Every pixel to zero (luma/chroma formats get black).
  void ZeroPixels();

  // out = an opaque format-0 copy composited over background 0x..RRGGBB; the value 0xFFFFFFFF
  // only makes every pixel opaque. False when out cannot be made or the pixels cannot be read.
  bool FlattenAlphaInto(LImageBuffer& out, uint32_t background) const;
  // True when no pixel lets a background show through: a format without alpha, or every alpha
  // at its full value. Answers at the first pixel that is not, so images with alpha pay a full
  // read only when they are opaque after all (as decoded JPEGs are).
  bool IsOpaque() const;
  // Source-over blends a rectangle of this image into dst, clipped to both images.
  void AlphaBlendRectInto(LImageBuffer& dst, int dstX, int dstY, int srcX, int srcY, int w,
                          int h) const;

 private:
  bool StoreFits(const LImageFormat& f, uint64_t stride, uint64_t strideU, uint64_t strideV) const;
  // Plane-table entry of layout 1, or null.
  uint8_t* GetPlaneTableEntry(int plane) const;
  // Replaces an external store by a heap copy of its pixels; false when that copy fails.
  bool MakeStorePrivate();
  void ResetFormat();

  LPtr<LImageBufferStore> store;
  LImageAttachments attachments;
};
