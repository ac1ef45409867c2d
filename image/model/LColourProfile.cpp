/*
 * Checks ICC profile bytes against their own header and keeps a copy of them, reads a description
 * back out, and carries profiles into and out of JPEG segments. Every profile made here passes
 * through FromBytes, so later readers can count on a full header and a tag table that fits. The
 * assembler only points into the caller's segments until Finish joins them, so those bytes must
 * stay alive from AddSegment to Finish. Splitting writes the layout that AddSegment reads.
 */
#include "image/model/LColourProfile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/files/LByteOrder.h"

namespace {

constexpr uint64_t kHeaderSize = 128;

// A maker's profile with a slightly wrong declared size is common: bytes past the declared
// size are dropped, and a declared size past the bytes refuses the profile.
uint64_t DeclaredSize(const uint8_t* data, uint64_t size) {
  // The 4 bytes past the header hold the tag count, so both loads below stay inside the data.
  if (!data || size < kHeaderSize + 4 || std::memcmp(data + 36, "acsp", 4) != 0) return 0;
  const uint64_t declared = LoadBE32(data);
  if (declared < kHeaderSize + 4 || declared > size) return 0;
  const uint64_t tags = LoadBE32(data + kHeaderSize);
  // Dividing the room keeps a huge count from overflowing a product: 156 declared bytes have room
  // for (156 - 128 - 4) / 12 = 2 tags, so a count of 3 refuses the profile.
  if (tags > (declared - kHeaderSize - 4) / 12) return 0;
  return declared;
}

}  // namespace

LColourProfileRef LColourProfile::FromBytes(const uint8_t* data, uint64_t size) {
  const uint64_t declared = DeclaredSize(data, size);
  if (declared == 0 || declared > kMaxSize) return nullptr;
  auto* made = new (std::nothrow) LColourProfile;
  if (!made) return nullptr;
  // The reference points to a const profile, so made stays as the only way to write the bytes.
  LColourProfileRef profile(made);
  made->bytes.assign(data, data + declared);
  return profile;
}

LColourProfileRef LColourProfile::RgbFromBytes(const uint8_t* data, uint64_t size) {
  LColourProfileRef profile = FromBytes(data, size);
  return profile && profile->IsRgb() ? profile : nullptr;
}

LColourProfileRef LColourProfile::Fitting(LColourProfileRef profile, bool greyPicture) {
  if (profile && (profile->IsRgb() || (greyPicture && profile->IsGrey()))) return profile;
  return nullptr;
}

uint32_t LColourProfile::ColourSpace() const {
  return bytes.size() >= kHeaderSize ? LoadBE32(bytes.data() + 16) : 0;
}

std::string LColourProfile::Description() const {
  const uint64_t size = bytes.size();
  if (size < kHeaderSize + 4) return {};
  const uint8_t* data = bytes.data();
  const uint64_t count = LoadBE32(data + kHeaderSize);
  for (uint64_t i = 0; i < count && kHeaderSize + 4 + 12 * (i + 1) <= size; ++i) {
    const uint8_t* entry = data + kHeaderSize + 4 + 12 * i;
    if (std::memcmp(entry, "desc", 4) != 0) continue;
    const uint64_t offset = LoadBE32(entry + 4), length = LoadBE32(entry + 8);
    // Subtracting from size needs no sum of two file values, and 12 bytes cover the word read at
    // tag + 8.
    if (offset > size || length > size - offset || length < 12) return {};
    const uint8_t* tag = data + offset;
    std::string text;
    if (std::memcmp(tag, "desc", 4) == 0) {
      const uint64_t chars = std::min<uint64_t>(LoadBE32(tag + 8), length - 12);
      for (uint64_t c = 0; c < chars && tag[12 + c]; ++c)
        text += tag[12 + c] < 0x80 ? char(tag[12 + c]) : '?';
    } else if (std::memcmp(tag, "mluc", 4) == 0 && length >= 28) {
      // Text length and offset of the first record; the offset counts from the start of the tag,
      // not of the profile.
      const uint64_t textLength = LoadBE32(tag + 20), textOffset = LoadBE32(tag + 24);
      if (textOffset > length || textLength > length - textOffset) return {};
      // Big-endian 16-bit units; an odd last byte is left unread.
      for (uint64_t c = 0; c + 1 < textLength; c += 2) {
        const uint32_t unit = uint32_t(tag[textOffset + c]) << 8 | tag[textOffset + c + 1];
        if (unit == 0) break;
        text += unit < 0x80 ? char(unit) : '?';
      }
    }
    return text;
  }
  return {};
}

void LJpegIccAssembler::AddSegment(const uint8_t* data, uint64_t size) {
  if (!data || size < 14 || std::memcmp(data, kJpegIccSignature, 12) != 0) return;
  const uint8_t sequence = data[12], total = data[13];
  // count is 0 until the first chunk arrives, so only later chunks are compared with it.
  if (sequence == 0 || total == 0 || sequence > total || (count && total != count)) {
    broken = true;
    return;
  }
  count = total;
  for (const Chunk& c : chunks) {
    if (c.sequence == sequence) broken = true;
  }
  chunks.push_back({sequence, data + 14, size - 14});
}

LColourProfileRef LJpegIccAssembler::Finish() const {
  // Sequences lie in 1 to count and none repeats, so having exactly count chunks fills every slot
  // of ordered and leaves no null to follow.
  if (broken || chunks.empty() || chunks.size() != count) return nullptr;
  std::vector<const Chunk*> ordered(count, nullptr);
  uint64_t total = 0;
  for (const Chunk& c : chunks) {
    ordered[c.sequence - 1] = &c;
    total += c.size;
  }
  if (total > LColourProfile::kMaxSize) return nullptr;
  std::vector<uint8_t> joined;
  joined.reserve(total);
  for (const Chunk* c : ordered) joined.insert(joined.end(), c->data, c->data + c->size);
  return LColourProfile::FromBytes(joined.data(), joined.size());
}

std::vector<std::vector<uint8_t>> SplitJpegIccSegments(const LColourProfile& profile) {
  std::vector<std::vector<uint8_t>> segments;
  const uint64_t size = profile.Size();
  // Rounds up: 65520 bytes need 2 segments, of 65519 bytes and 1 byte. The total has a single byte
  // in the segment, hence the limit of 255.
  const uint64_t count = (size + kJpegIccChunkData - 1) / kJpegIccChunkData;
  if (count == 0 || count > 255) return segments;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = i * kJpegIccChunkData;
    const uint64_t length = std::min(kJpegIccChunkData, size - at);
    std::vector<uint8_t> segment(14 + length);
    std::memcpy(segment.data(), kJpegIccSignature, 12);
    segment[12] = uint8_t(i + 1);
    segment[13] = uint8_t(count);
    std::memcpy(segment.data() + 14, profile.Data() + at, length);
    segments.push_back(std::move(segment));
  }
  return segments;
}
