// AVIF (format id 53) through libavif, bound at run time as the component "libavif": the
// decoders and encoders of both sides, the conversion between the program's packed pixels and
// libavif's YUV images, the multi-frame source and the sink that writes a still picture or an
// image sequence.
//
// Every decoder, encoder and frame operation returns 0 done, 1 cancelled, 2 failed. A library
// error is reported as one of "Failed to parse image: %s", "Failed to decode image: %s",
// "Failed to convert image: %s", "Failed to encode image: %s" or "Failed to finish encoding :
// %s" with the text of its code (AvifResultText): through the handler's ShowMessage for the
// decoders and encoders, into GetMessage for the source and the sink.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"

struct avifDecoder;
struct avifEncoder;
struct avifImage;
struct avifIO;

// The program's text of a libavif result code: "" for 0, "Unknown error" above 25.
const char* AvifResultText(int code);

// 0 when the "libavif" component is there (checked against the server once, fetched when
// missing), else 2.
int CheckAvifComponent(LProgressHandler* progress);

// Pixel formats 0, 1, 5 and 6 into the YUV planes of an image whose size, depth and YUV format
// are set: a libavif result code (5 for another format, 15 without the component).
int AvifImageFromBuffer(avifImage* image, const LImageBuffer& source);
// The picture into destination, re-created as pixel format 1 without alpha or 0 with it
// (premultiplied alpha comes out straight): a libavif result code (5 when destination cannot be
// made).
int AvifImageToBuffer(LImageBuffer& destination, const avifImage* image);

// The first picture of the request's memory block or file. Status "Decoding AVIF image".
int DecodeAvifImage(LProgressHandler* progress, LImageDecodeRequest* request);
// The image as one still AVIF into the request's output. Status "Encoding AVIF image"; a quality
// outside 1..100 fails without a message. Mode 1 is lossless: 4:4:4, RGB kept as GBR planes
// (no matrix), quantizers 0.
int EncodeAvifImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// A file read in its own streaming input: frame n is picture n - 1 of the sequence, with its
// duration as the frame's delay.
class LAvifImageSource : public LImageSource {
 public:
  explicit LAvifImageSource(LBufferedFileReader* fileReader);
  ~LAvifImageSource() override;

  int Open(LProgressHandler* progress) override;
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  void Close() override;

  LBufferedFileReader* reader;
  int threadCount = 1;

 private:
  avifDecoder* decoder = nullptr;
  char message[260] = {};
};

// Frames become one file: a still picture when only one arrives, an image sequence (each frame
// lasting its delay, in 1/30 s, at least one tick) otherwise.
class LAvifImageSink : public LImageSink {
 public:
  LAvifImageSink(LFileWriter* writer, const LCODEC_AVIF_EncodeSettings& settings)
      : LImageSink(53), output(writer), settings(settings) {}
  ~LAvifImageSink() override;

  int Open(LProgressHandler* progress) override;
  // A frame of 50 ms.
  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) override;
  int AddFrameWithDelay(LProgressHandler* progress, const LImageBuffer* image, int32_t delayMs,
                        int32_t disposeOp) override;
  bool Finish() override;

  LFileWriter* output;  // the writer's; not closed here
  LCODEC_AVIF_EncodeSettings settings;
  uint64_t frameCounter = 0;

 private:
  // Hands the held frame to the encoder; its flag says whether it is the only one.
  int AddHeldFrame(bool single);
  void Release();

  avifEncoder* encoder = nullptr;
  // The first frame waits until the second shows whether the file is a still or a sequence.
  avifImage* held = nullptr;
  uint64_t heldDuration = 1;
  char message[260] = {};
};

// Registers the decoders and encoders of format 53 on both sides, its source and its sink.
bool RegisterAvifCodec();
