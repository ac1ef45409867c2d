// WebP (format 45) through libwebp and its mux and demux libraries, bound at run time
// (codecs/WebPComponent.h): still pictures by the codec entries, every WebP file read as frames
// through LWebPImageSource (animations composed by the library's animation decoder), and
// animations written through LWebPImageSink (each frame a still WebP, joined as ANMF chunks).
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"

class LBufferedFileReader;
class LFileWriter;
class LProgressHandler;
class LWebPComponent;
class LWebPMuxComponent;
class LWebPDemuxComponent;
struct WebPMux;
struct WebPAnimDecoder;

// Codec entries: status "Decoding WebP image" / "Encoding WebP image" on line 0. Decoding gives
// pixel format 0 (32 bits per pixel) for pictures with alpha, else 1 (24); an animated file is
// not a still picture (2). Encoding takes the request's WebP settings: mode 1 lossless, any other
// lossy at the quality.
int DecodeWebPImage(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodeWebPImageFile(LProgressHandler* progress, LImageDecodeRequest* request);
int EncodeWebPImage(LProgressHandler* progress, const LImageEncodeRequest* request);
int EncodeWebPImageFile(LProgressHandler* progress, const LImageEncodeRequest* request);

// The whole input into out (its size the input's).
int ReadMemoryReaderFully(LProgressHandler* progress, LMemoryReader* reader, LMemoryBlock* out);
int ReadFileFully(LProgressHandler* progress, LBufferedFileReader* reader, LMemoryBlock* out);

// One still bitstream into out, decoded straight into its pixels. A bitstream that ends before
// the picture is complete fails: its missing rows are never handed on.
int DecodeWebPStill(LProgressHandler* progress, const uint8_t* data, uint64_t size,
                    LImageBuffer* out);
// The RGB profile of a WebP file's ICCP chunk; null when it has none.
LColourProfileRef FindWebPColourProfile(const uint8_t* data, uint64_t size);
// One picture as a still WebP into exactly one of the outputs, with the picture's profile.
int EncodeWebPStill(LProgressHandler* progress, const LImageBuffer& image,
                    const LCODEC_WebP_EncodeSettings& settings, LMemoryOutput* memoryOutput,
                    LFileWriter* fileOutput);

class LWebPImageSource : public LImageSource {
 public:
  explicit LWebPImageSource(LBufferedFileReader* fileReader)
      : LImageSource(kImageCodecWEBP), reader(fileReader) {}
  ~LWebPImageSource() override { Close(); }

  int Open(LProgressHandler* progress) override;
  // Frames of an animation are composed by the animation decoder, going on from the last one
  // delivered and starting again only for an earlier frame.
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  void Close() override;

 private:
  LBufferedFileReader* reader;
  const LWebPComponent* webp = nullptr;
  const LWebPMuxComponent* mux = nullptr;
  const LWebPDemuxComponent* demux = nullptr;
  LMemoryBlock bytes;
  bool animated = false;
  WebPMux* muxHandle = nullptr;
  uint32_t featureFlags = 0;
  int canvasWidth = 0, canvasHeight = 0;
  uint64_t delivered = 0;
  uint8_t* currentFrame = nullptr;  // the decoder's canvas of the last delivered frame
  WebPAnimDecoder* decoder = nullptr;
};

LImageSource* MakeWebPImageSource(const LImageSourceParams& params);

class LWebPImageSink : public LImageSink {
 public:
  LWebPImageSink(LFileWriter* output, const LCODEC_WebP_EncodeSettings& settings,
                 bool growCanvas);
  ~LWebPImageSink() override;

  bool IsMultiFrame() override { return true; }
  int Open(LProgressHandler* progress) override;
  // 50 ms, no disposal choice.
  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) override;
  // Every frame at (0, 0), blended over the canvas and disposed to the background unless its
  // choice is 1 (none). Frames may wait (copied) to be encoded together on all cores; a frame
  // that then fails fails the call that encodes it, or Finish.
  int AddFrameWithDelay(LProgressHandler* progress, const LImageBuffer* image, int32_t delayMs,
                        int32_t disposeOp) override;
  // One frame: a still WebP; more: an animation looping for ever. False without frames or when
  // the file could not be assembled or written.
  bool Finish() override;

 private:
  static constexpr uint64_t kMaxPendingFrames = 16;
  static constexpr uint64_t kPendingBudget = uint64_t{256} << 20;  // bytes of waiting pixels

  struct PendingFrame {
    LImageBuffer image;
    int32_t delay = 0;
    int32_t dispose = 0;
    LMemoryBlock encoded;
    int result = 2;
  };

  int EncodeFrame(LProgressHandler* progress, const LImageBuffer& image, LMemoryBlock* out);
  // Encodes the waiting frames and joins them in order. 0, 1 or 2.
  int Flush(LProgressHandler* progress);
  // The encoded frame joins the file: held while it is the first, pushed into the mux after.
  bool CommitFrame(LMemoryBlock& encoded, int32_t delayMs, int32_t disposeOp);
  bool PushFrame(const LMemoryBlock& frame, int32_t delayMs, int32_t disposeOp);
  void DeleteMux();

  LFileWriter* output;
  LCODEC_WebP_EncodeSettings settings;
  const LWebPComponent* webp = nullptr;
  const LWebPMuxComponent* mux = nullptr;
  WebPMux* muxHandle = nullptr;
  uint64_t frameCount = 0;
  int32_t firstDelay = 0;
  int32_t firstDispose = 0;
  LMemoryBlock firstFrame;
  LColourProfileRef profile;  // the first frame's: an animation holds one
  int canvasWidth = 0, canvasHeight = 0;
  bool growCanvas = true;
  bool failed = false;
  PendingFrame pending[kMaxPendingFrames];
  uint64_t pendingCount = 0;
};

LImageSink* MakeWebPImageSink(const LImageSinkParams& params);

// The codec entries on all four sides, the frame source and the sink of format 45.
bool RegisterWebPCodec();
