// Writing GIF files (format 2, always version 89a): still images through the codec dispatch and
// looping animations through LGifAnimationSink. Every frame gets its own local colour table of at
// most 256 colours (box-splitting palette, error diffusion), no global table is written, and the
// indices are LZW coded.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageSink.h"
#include "codecs/builtin/CodecByteStream.h"

class LImageBuffer;
class LProgressHandler;

class LGifEncoder {
 public:
  // Screen width or height 0: taken from the frames (the largest right and bottom edge) and
  // written into the header by Finish. loopCount -1 writes no looping extension; 0 loops for ever.
  LGifEncoder(CodecByteSink* output, uint16_t screenWidth, uint16_t screenHeight,
              int32_t loopCount);
  LGifEncoder(const LGifEncoder&) = delete;
  LGifEncoder& operator=(const LGifEncoder&) = delete;

  // One frame at (x, y) shown for delayMs (written in hundredths, at most 655.35 s), with the
  // disposal method 0..7. The header (and the looping extension) goes out with the first frame.
  // A frame reaching past 65535 pixels on either axis fails with 2.
  int AddFrame(LProgressHandler* progress, const LImageBuffer& image, int x, int y,
               int32_t delayMs, uint64_t colourCount, int32_t disposal);
  // Writes the trailer and, where the screen was given as 0, its final size. False when a write
  // fails or no frame was written (no GIF file then); the encoder is closed either way.
  bool Finish();

  uint64_t GetFramesWritten() const { return framesWritten; }

 private:
  bool WriteHeader();

  CodecByteSink* output;
  uint64_t framesWritten = 0;
  uint16_t descriptorWidth, descriptorHeight;  // as written first
  uint16_t screenWidth, screenHeight;          // grown by the frames
  int32_t loopCount;
  bool open;
  bool headerWritten = false;
};

// A still image: one frame with a 1 s delay and the trailer, without a looping extension.
int EncodeGifImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// A looping animation (loop count 0) over the writer's temporary file; the screen takes the
// largest frame.
class LGifAnimationSink : public LImageSink {
 public:
  explicit LGifAnimationSink(LFileWriter* writer);
  ~LGifAnimationSink() override { Finish(); }

  bool IsMultiFrame() override { return true; }
  int Open(LProgressHandler* progress) override;
  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) override;
  int AddFrameWithDelay(LProgressHandler* progress, const LImageBuffer* image, int32_t delayMs,
                        int32_t disposeOp) override;
  bool Finish() override;

 private:
  CodecByteSink sink;
  LGifEncoder encoder;
};

LImageSink* MakeGifAnimationSink(const LImageSinkParams& params);

// Registers format 2: the decoder and encoder on both sides, the frame source and the animation
// sink.
bool RegisterGifCodec();
