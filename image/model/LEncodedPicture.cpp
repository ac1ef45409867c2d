/*
 * Ties kept file data to the pixels it decoded to by hashing those pixels. Make stores the hash of
 * the freshly decoded buffer; Describes hashes a buffer again and compares, so a step that edits
 * pixels has nothing to report. Rows are hashed apart and then folded in row order, so the result
 * does not depend on how the work was divided among threads.
 */
#include "image/model/LEncodedPicture.h"

#include <cstring>
#include <new>
#include <vector>

#include "base/threads/LParallelBands.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

// bits must be 1 to 63, because a shift by 64 is undefined.
inline uint64_t Rotate(uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }
inline uint64_t Round(uint64_t lane, uint64_t word) {
  return Rotate(lane + word * kPrime2, 31) * kPrime1;
}
inline uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime1;
  return h ^ (h >> 32);
}

// One row: four lanes over its 8-byte words, the tail bytes in a last word.
uint64_t RowFingerprint(const uint8_t* row, uint64_t bytes, uint64_t seed) {
  // The seed is the row number, so equal rows at different heights start from different lanes.
  uint64_t lanes[4] = {seed + kPrime1, seed ^ kPrime2, seed - kPrime1, seed * kPrime2 + 1};
  uint64_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t word;
      // memcpy reads the word at any alignment, in the machine's own byte order.
      std::memcpy(&word, row + i + 8 * k, 8);
      lanes[k] = Round(lanes[k], word);
    }
  }
  uint64_t h =
      Rotate(lanes[0], 1) + Rotate(lanes[1], 7) + Rotate(lanes[2], 12) + Rotate(lanes[3], 18);
  for (; i + 8 <= bytes; i += 8) {
    uint64_t word;
    std::memcpy(&word, row + i, 8);
    h = Round(h, word);
  }
  // A 45-byte row takes one 32-byte step, one 8-byte word and these 5 bytes. The xor with their
  // number sets zero bytes at the end apart from the zero filling of word.
  if (i < bytes) {
    uint64_t word = 0;
    std::memcpy(&word, row + i, bytes - i);
    h = Round(h, word ^ (bytes - i));
  }
  return Mix(h ^ bytes);
}

}  // namespace

uint64_t FingerprintPixels(const LImageBuffer& image) {
  // IsValid comes first because GetPixels would give a buffer without a store new pixels.
  const uint8_t* pixels = image.IsValid() ? image.GetPixels() : nullptr;
  // Packed pixels of one plane only.
  if (!pixels || image.GetPlaneLayout() != LImageFormat::PlaneLayoutBlock ||
      !IsKernelPixelFormat(image.GetPixelFormat()))
    return 0;
  // Padding stays out, so the same pixels under another stride still match.
  const uint64_t rowBytes = image.GetMinimumRowBytes();
  const uint64_t stride = image.GetStride();
  const int height = image.GetHeight();
  if (rowBytes == 0 || height <= 0) return 0;
  // Each row has its own slot, so the bands write without a lock.
  std::vector<uint64_t> rows(static_cast<size_t>(height));
  // Rows are fingerprinted on all cores and joined in order.
  LParallelBands::Run(
      height, LParallelBands::MinRowsForBytes(rowBytes), 1, [&](int first, int end) {
        for (int y = first; y < end; ++y)
          rows[size_t(y)] = RowFingerprint(pixels + uint64_t(y) * stride, rowBytes, uint64_t(y));
      });
  uint64_t h = Mix(uint64_t(image.GetWidth()) << 32 ^ uint64_t(height)) ^
               Mix(uint64_t(image.GetPixelFormat()) + kPrime2);
  for (uint64_t row : rows) h = Round(h, row);
  return Mix(h) | 1;  // never 0, which stands for no fingerprint
}

LEncodedPictureRef LEncodedPicture::Make(Kind kind, int components, std::unique_ptr<uint8_t[]> data,
                                         uint64_t size, const LImageBuffer& decoded,
                                         int orientation, bool invertedInk,
                                         LColourProfileRef inkProfile) {
  // A zero fingerprint also refuses buffers that could never be compared later.
  const uint64_t fingerprint = FingerprintPixels(decoded);
  if (fingerprint == 0 || !data || size == 0) return nullptr;
  auto* picture = new (std::nothrow) LEncodedPicture;
  if (!picture) return nullptr;
  picture->kind = kind;
  picture->components = components;
  picture->data = std::move(data);
  picture->size = size;
  picture->fingerprint = fingerprint;
  picture->orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  picture->invertedInk = invertedInk;
  picture->inkProfile = std::move(inkProfile);
  return LEncodedPictureRef(picture);
}

bool LEncodedPicture::Describes(const LImageBuffer& image) const {
  // The zero test keeps a record without a fingerprint from matching a buffer that cannot be
  // hashed, since both would give 0.
  return fingerprint != 0 && FingerprintPixels(image) == fingerprint;
}
