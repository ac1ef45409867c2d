// The ICC profile a picture was stored with: what its pixel values mean. Decoders attach it to
// the buffer they fill, every step that keeps the pixels' meaning keeps it, and encoders write it
// into formats that hold one. The bytes are shared, never changed, so buffers that hand a
// picture on (moves, resized or converted copies) share one copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LColourProfile;
using LColourProfileRef = std::shared_ptr<const LColourProfile>;

class LColourProfile {
 public:
  // Colour-space signatures of the header.
  static constexpr uint32_t kSpaceRGB = 0x52474220;   // 'RGB '
  static constexpr uint32_t kSpaceGray = 0x47524159;  // 'GRAY'
  static constexpr uint32_t kSpaceCMYK = 0x434D594B;  // 'CMYK'
  // Larger profiles are not met in pictures; one this size is refused before it is copied.
  static constexpr uint64_t kMaxSize = 16u << 20;

  // A profile of the bytes when their header is an ICC header whose size fits them (extra bytes
  // after the declared size are dropped); null otherwise or when memory is short. The contents
  // past the header are judged by the colour-management library only when it converts.
  static LColourProfileRef FromBytes(const uint8_t* data, uint64_t size);
  // The same, kept only when its colour space is RGB: the decoders deliver RGB pixels, and a
  // grey or CMYK profile would misdescribe them.
  static LColourProfileRef RgbFromBytes(const uint8_t* data, uint64_t size);
  // The profile when it can describe a decoded picture of that kind: an RGB one always (a grey
  // picture is expanded to equal red, green and blue), a grey one only for a grey picture, which
  // is then read through its grey channel; null otherwise.
  static LColourProfileRef Fitting(LColourProfileRef profile, bool greyPicture);

  const uint8_t* Data() const { return bytes.data(); }
  uint64_t Size() const { return bytes.size(); }
  const std::vector<uint8_t>& Bytes() const { return bytes; }
  uint32_t ColourSpace() const;
  bool IsRgb() const { return ColourSpace() == kSpaceRGB; }
  bool IsGrey() const { return ColourSpace() == kSpaceGray; }
  // The profile's ASCII description ('desc' tag, version 2 text or version 4 first Unicode
  // record, non-ASCII characters as '?'); empty when it has none that can be read.
  std::string Description() const;

  bool SameBytes(const LColourProfile& other) const { return bytes == other.bytes; }

 private:
  std::vector<uint8_t> bytes;
};

// The profile a file of RGB values may carry: a grey picture's grey one describes no such file.
inline const LColourProfile* RgbProfileOf(const LColourProfileRef& profile) {
  return profile && profile->IsRgb() ? profile.get() : nullptr;
}

// JPEG files carry a profile in APP2 segments of at most 65519 bytes each, every one starting
// "ICC_PROFILE\0", its sequence number (from 1) and the count of segments.
constexpr uint64_t kJpegIccChunkData = 65519;
constexpr char kJpegIccSignature[] = "ICC_PROFILE";  // and its terminating zero: 12 bytes

// Collects the APP2 segments of one JPEG and joins them into a profile. Segments that are not
// profile chunks are ignored; a missing, repeated or contradicting chunk makes the whole
// profile null (a partial profile would describe nothing).
class LJpegIccAssembler {
 public:
  // The payload of one APP2 segment (after its length field).
  void AddSegment(const uint8_t* data, uint64_t size);
  LColourProfileRef Finish() const;

 private:
  struct Chunk {
    uint8_t sequence;
    const uint8_t* data;
    uint64_t size;
  };
  std::vector<Chunk> chunks;
  uint8_t count = 0;
  bool broken = false;
};

// The payloads of the APP2 segments that carry the profile, in order (empty when it needs more
// than 255 segments).
std::vector<std::vector<uint8_t>> SplitJpegIccSegments(const LColourProfile& profile);
