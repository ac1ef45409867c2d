// Multi-picture files (format 46 "MPO"): complete JPEG pictures one after another, the first of
// which carries in an APP2 "MPF" segment the index of every picture's size and position. Each
// picture is handed whole to the JPEG decoder of the system image route. A single image is the
// first picture (the primary image, which is what a viewer shows of a stereo pair); the image
// source gives every picture as a frame.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/CodecByteStream.h"

class LProgressHandler;

// No real file holds more pictures than this; a larger count is damage.
constexpr uint32_t kMpoMaxPictures = 4096;

struct LMpoIndex {
  bool parsed = false;
  uint32_t count = 0;
  LArray<uint32_t> sizes;
  // Absolute positions: 0 for the first picture, else the stored offset plus the position of the
  // index's byte-order mark.
  LArray<uint64_t> offsets;
};

// Reads the index from the start of the data. Fails (2) without FF D8, without an "MPF" segment
// before the picture data starts, with a picture count of 0 or above kMpoMaxPictures, or when
// the index runs past its segment or the data.
int ParseMpoIndex(CodecByteSource& in, LMpoIndex* index, LProgressHandler* progress);

// Decodes picture `picture` (from 0) into out. A picture that does not lie wholly inside the
// data, or is empty, fails with 2. bitsPerPixel (may be null) takes the JPEG decoder's report.
int DecodeMpoPicture(CodecByteSource& in, const LMpoIndex& index, LProgressHandler* progress,
                     LImageBuffer* out, uint32_t picture, int32_t* bitsPerPixel);

// The first picture, both sides of the dispatch.
int DecodeMpoImage(LProgressHandler* progress, LImageDecodeRequest* request);

// Every picture as one frame, over the reader's open file.
class LMpoImageSource : public LImageSource {
 public:
  explicit LMpoImageSource(LBufferedFileReader* reader);
  ~LMpoImageSource() override { Close(); }
  int Open(LProgressHandler* progress) override;
  LImageFormat GetFrameInfo(uint64_t n) override;
  int32_t GetFrameBitsPerPixel(uint64_t n) override;
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  void Close() override;

 private:
  // Frames report their size after the JPEG decoder has turned them upright, so a frame's
  // format is known only from its decode; the picture is kept for the DecodeFrame that follows.
  int DecodeCached(LProgressHandler* progress, uint64_t n);

  LBufferedFileReader* reader;
  CodecByteSource* source = nullptr;
  LMpoIndex index;
  LImageBuffer cache;
  uint64_t cachedFrame = 0;
  int32_t cachedBits = 0;
};

LImageSource* MakeMpoImageSource(const LImageSourceParams& params);

// The decoder of format 46 on both sides and its image source.
bool RegisterMpoCodec();
