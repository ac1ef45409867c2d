// Animated PNG (format 16, and PNG files whose chunk after IHDR is acTL): read frame by frame
// through LApngImageSource and written through LApngImageSink.
//
// Reading: LApngReader checks the whole chunk structure once (signature, CRCs, sequence numbers,
// frames inside the canvas, frame count) and keeps a table of frames. Each frame is cut out as a
// standalone PNG stream (the file's IHDR at the frame's size, its palette chunks, the frame's data
// as IDAT) that the PNG route decodes; LApngFrameDecoder composes it on the canvas with the
// frame's blend and dispose operations.
//
// Writing: every frame goes through the PNG route as an RGBA PNG (one colour type for all frames)
// and its image data is copied into the file: IDAT for the first frame, fdAT for the others, each
// behind its fcTL. acTL and IHDR are patched at the end; when a later frame is larger than the
// first, the first is written again on the grown canvas so that IHDR and the first frame agree.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"

class LFileWriter;
class LProgressHandler;

enum : uint8_t { kApngDisposeNone = 0, kApngDisposeBackground = 1, kApngDisposePrevious = 2 };
enum : uint8_t { kApngBlendSource = 0, kApngBlendOver = 1 };

struct LApngFrameEntry {
  uint64_t offset = 0;  // file position of the frame's fcTL chunk (its length field)
  int64_t start = 0;    // ms: the sum of the delays of the frames before
  int64_t delay = 1;    // ms, at least 1
  uint32_t x = 0, y = 0, width = 0, height = 0;
  // Decoding may start here on a cleared canvas and give the same frames as from the start.
  bool keyFrame = false;
  uint8_t disposeOp = kApngDisposeNone;  // the first frame's PREVIOUS kept as BACKGROUND
  uint8_t blendOp = kApngBlendSource;
};

// The chunk structure of one file, checked whole when opened. Reads with pread on a descriptor
// that stays the caller's.
class LApngReader {
 public:
  LApngReader() = default;
  LApngReader(const LApngReader&) = delete;
  LApngReader& operator=(const LApngReader&) = delete;

  // Scans the file. False (and invalid) for a bad signature, length, CRC or sequence number, a
  // frame outside the canvas or without data, a frame count other than acTL's, a canvas far
  // larger than the file could fill, or a read failure.
  bool Open(int fd);
  bool IsInvalid() const { return !valid; }

  uint64_t GetFrameCount() const { return valid ? frameCount : 0; }
  uint32_t GetCanvasWidth() const { return canvasWidth; }
  uint32_t GetCanvasHeight() const { return canvasHeight; }
  uint64_t GetFileSize() const { return fileSize; }
  // 0-based; null outside the table.
  const LApngFrameEntry* GetFrame(uint64_t index) const;
  // The delay of frame index in ms; 0 outside the table.
  int64_t GetFrameDelay(uint64_t index) const;
  // The start of the last frame plus its delay.
  int64_t GetDuration() const;
  // The last key frame at or before index.
  uint64_t GetKeyFrameBefore(uint64_t index) const;

  // Frame index as a standalone PNG stream (signature, IHDR at the frame's size, the file's
  // palette chunks, the frame's data as IDAT chunks, IEND). A data chunk with a bad CRC fails.
  bool ReadFrame(uint64_t index, LMemoryBlock* png) const;

 private:
  bool ReadAt(uint64_t offset, void* out, uint64_t size) const;
  bool Scan();
  bool AppendEntry(const LApngFrameEntry& entry);

  int fd = -1;
  uint64_t fileSize = 0;
  bool valid = false;
  uint8_t ihdr[25] = {};  // the whole chunk
  uint32_t canvasWidth = 0, canvasHeight = 0;
  uint32_t declaredFrames = 0, playCount = 0;
  LMemoryBlock headerChunks;  // PLTE and tRNS as stored
  LArray<LApngFrameEntry> frames;
  uint64_t frameCount = 0, frameCapacity = 0;
};

// The canvas of one animation: composes decoded frames in order.
class LApngFrameDecoder {
 public:
  // Drops the canvas: the next frame starts on a cleared one.
  void Reset() { ready = false; }
  bool IsReady() const { return ready; }

  // Decodes the frame's PNG stream and composes it; composite then holds the frame as shown and
  // the canvas the state its disposal leaves. inputBytes bounds the canvas allocation.
  bool Decode(const LApngFrameEntry& entry, const LMemoryBlock& png, uint32_t canvasWidth,
              uint32_t canvasHeight, uint64_t inputBytes);
  const LImageBuffer& GetComposite() const { return composite; }

 private:
  bool ready = false;
  LImageBuffer canvas;     // after the last disposal
  LImageBuffer composite;  // the last frame as shown
  LImageBuffer frame;      // scratch: the decoded frame
};

// Composes frame (pixel format 0) at (x, y) onto dst (pixel format 0) by blend op: SOURCE copies,
// OVER lays it over with straight alpha.
void ComposeApngFrame(LImageBuffer& dst, const LImageBuffer& frame, uint32_t x, uint32_t y,
                      uint8_t blendOp);

// The source of formats 16 and 17 over the reader's open file.
class LApngImageSource : public LImageSource {
 public:
  LApngImageSource(LBufferedFileReader* fileReader, int32_t formatId)
      : LImageSource(formatId), reader(fileReader) {}
  ~LApngImageSource() override { Close(); }

  // 2 when the file is not a valid animation.
  int Open(LProgressHandler* progress) override;
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  // n below 1 counts as 1; 0 beyond the last frame.
  int32_t GetFrameDelay(uint64_t n) override;
  void Close() override;

 private:
  LBufferedFileReader* reader;
  LApngReader apng;
  LApngFrameDecoder decoder;
  uint64_t composed = 0;  // frames composed on the decoder's canvas since its last reset
  LMemoryBlock packet;
};

LImageSource* MakeApngImageSource(const LImageSourceParams& params);

// Writes an animation into an open file (not owned), frame by frame.
class LApngWriter {
 public:
  LApngWriter(LFileWriter* output, const LImageEncodeSettings* settings);
  LApngWriter(const LApngWriter&) = delete;
  LApngWriter& operator=(const LApngWriter&) = delete;

  // The whole image at (0, 0), dispose NONE, blend SOURCE, shown for delayMs (clamped to
  // 0..65535). Frames may wait (copied) to be encoded together on all cores; false when this or
  // an earlier frame could not be encoded or written, and the writer is failed then.
  bool AddFrame(const LImageBuffer& image, int32_t delayMs);
  // Patches acTL and IHDR and ends the file. False without frames or after any failure.
  bool Finish();

  uint64_t GetFrameCount() const { return frameCount; }
  bool HasFailed() const { return failed; }

 private:
  static constexpr uint64_t kMaxPendingFrames = 16;
  static constexpr uint64_t kPendingBudget = uint64_t{256} << 20;  // bytes of waiting pixels

  struct PendingFrame {
    LImageBuffer image;
    uint16_t delay = 0;
    LMemoryBlock png;
    bool encoded = false;
  };

  bool EncodeFrame(const LImageBuffer& image, LMemoryBlock* png);
  // Encodes the waiting frames and writes them in order.
  bool Flush();
  bool WriteEncodedFrame(const LImageBuffer& image, const LMemoryBlock& png, uint16_t delay);
  bool WriteFirstFrame(const LMemoryBlock& png, uint32_t width, uint32_t height);
  bool WriteChunkFile(const char* type, const uint8_t* prefix, uint32_t prefixSize,
                      const LMemoryBlock& png);
  bool GrowFirstFrame();

  LFileWriter* output;
  int compressionLevel = 6;
  bool failed = false;
  bool finished = false;
  uint64_t frameCount = 0;
  uint32_t sequence = 0;
  uint32_t canvasWidth = 0, canvasHeight = 0;  // the largest frame extents
  uint32_t firstWidth = 0, firstHeight = 0;
  uint16_t firstDelay = 0;
  uint64_t firstFrameEnd = 0;  // file position after the first frame's IDAT
  LImageBuffer firstFrame;     // kept in case a later frame grows the canvas
  LMemoryBlock scratch;
  PendingFrame pending[kMaxPendingFrames];
  uint64_t pendingCount = 0;
};

// Format 16 over the writer's temporary file. Disposal choices are not used: frames come in
// whole, as the source composed them.
class LApngImageSink : public LImageSink {
 public:
  LApngImageSink(LFileWriter* output, const LImageEncodeSettings* settings);
  ~LApngImageSink() override = default;

  bool IsMultiFrame() override { return true; }
  int Open(LProgressHandler* progress) override;
  // 500 ms.
  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) override;
  int AddFrameWithDelay(LProgressHandler* progress, const LImageBuffer* image, int32_t delayMs,
                        int32_t disposeOp) override;
  // False without frames (no file is left then) or when a write failed.
  bool Finish() override;

 private:
  LApngWriter writer;
  bool done = false;
  bool result = false;
};

LImageSink* MakeApngImageSink(const LImageSinkParams& params);

// Registers the frame source (formats 16 and 17, the latter when animated) and the sink of 16.
bool RegisterApngCodec();
