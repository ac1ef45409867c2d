// GIF files (format 2 "GIF", versions 87a and 89a). The whole file is parsed once: every frame's
// compressed data is kept in memory, and any frame is composed on request onto a canvas the size
// of the logical screen, after the frames before it with their disposal methods and transparency.
// A single image is the first composed frame; animations are read frame by frame through
// LGifImageSource.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/CodecByteStream.h"
#include "codecs/builtin/LZWCoder.h"

class LProgressHandler;

struct LGifColorTable {
  uint32_t count = 0;  // entries (2..256); 0 when there is no table
  uint8_t rgb[768];    // red, green, blue per entry, as stored
};

// The colour-table bit count of a table of count entries: the smallest b >= 1 with
// (count - 1) >> b == 0 (2 entries: 1, 16: 4, 256: 8); 0 for no table.
int32_t GifTableBits(uint64_t count);

struct LGifGraphicControl {
  uint8_t flags = 0;       // bits 2..4 disposal method, bit 0 transparent index given
  uint16_t delay = 0;      // hundredths of a second
  uint8_t transparentIndex = 0;

  int32_t Disposal() const { return (flags >> 2) & 7; }
  bool HasTransparency() const { return (flags & 1) != 0; }
};

struct LGifFrame {
  uint16_t left = 0, top = 0, width = 0, height = 0;
  uint8_t flags = 0;  // bit 7 local table, bit 6 interlaced
  LGifColorTable localTable;
  uint8_t minimumCodeSize = 0;
  uint64_t dataPosition = 0;  // file position of the first data sub-block
  LArray<uint8_t> data;       // the data sub-blocks joined end to end
  uint64_t dataLength = 0;
  // The graphic control extension read right before this frame; it belongs to this frame only.
  bool hasControl = false;
  LGifGraphicControl control;

  bool IsInterlaced() const { return (flags & 0x40) != 0; }
};

class LGifDecoder {
 public:
  // Reads through the source (not owned), from its current position.
  explicit LGifDecoder(CodecByteSource* source) : in(source) {}
  LGifDecoder(const LGifDecoder&) = delete;
  LGifDecoder& operator=(const LGifDecoder&) = delete;

  // Reads the whole file once. Stray bytes between blocks and unknown extensions are passed over,
  // as readers of real files do; a file without a trailer is accepted when it ends at a block
  // boundary after at least one frame, and a file cut inside its first frame's data keeps that
  // frame with the data there is. A file with no frame parses with a frame count of 0.
  int Parse(LProgressHandler* progress);

  uint64_t GetFrameCount() const { return frameCount; }
  int32_t GetVersion() const { return version; }  // 1 for 87a, 2 for 89a
  // The canvas: the logical screen, or the extent of the frames where the screen says 0.
  int GetCanvasWidth() const { return canvasWidth; }
  int GetCanvasHeight() const { return canvasHeight; }

  // Frame index is 0-based. bits: the frame's colour-table bits (local, else global, else 0).
  bool GetFrameInfo(uint64_t index, int* left, int* top, int* width, int* height,
                    int32_t* bits) const;
  // The frame's own graphic control delay x 10; false and 0 without one.
  bool GetFrameDelay(uint64_t index, int32_t* milliseconds) const;
  // The frame's own graphic control disposal method 0..7; 0 without one.
  int32_t GetFrameDisposal(uint64_t index) const;

  // The canvas of frame index in pixel format 0 (blue, green, red, alpha; straight alpha) at the
  // canvas size. Before the first frame the canvas holds the background colour with alpha 0.
  // After a frame, disposal 2 puts its rectangle back to that background and disposal 3 restores
  // the canvas from before the frame; 0, 1 and 4..7 leave it. A sequential walk draws one frame
  // per request. A frame whose data is damaged or short part-way draws the pixels decoded before
  // that point and leaves the rest of its rectangle; one of which nothing decodes fails.
  // bits: the requested frame's table bits.
  int ComposeFrame(LProgressHandler* progress, LImageBuffer* out, int32_t* bits, uint64_t index);

 private:
  int ReadFrame(LProgressHandler* progress, LGifFrame* frame);
  bool SkipSubBlocks();
  bool AppendFrame(LGifFrame&& frame);
  const LGifColorTable* TableOf(const LGifFrame& frame) const;
  // The global table's background entry with alpha 0 (0x00RRGGBB); white without one.
  uint32_t Background() const;
  bool StartCanvas(LImageBuffer* canvas) const;
  int DrawFrame(const LGifFrame& frame, LImageBuffer* canvas);
  void ClearRect(const LGifFrame& frame, LImageBuffer* canvas) const;

  CodecByteSource* in;
  bool parsed = false;
  uint64_t frameCount = 0;
  int32_t version = 0;
  uint16_t screenWidth = 0, screenHeight = 0;
  uint8_t screenFlags = 0;
  uint8_t backgroundIndex = 0;
  uint8_t aspect = 0;
  LGifColorTable globalTable;
  int canvasWidth = 0, canvasHeight = 0;
  LArray<LGifFrame> frames;
  uint64_t frameCapacity = 0;
  // The canvas before frame stateIndex is drawn, kept so that the next request goes on from it.
  LImageBuffer state;
  uint64_t stateIndex = 0;
  bool stateValid = false;
  LMemoryBlock indices;
};

// The image source of format 2 over the reader's open file.
class LGifImageSource : public LImageSource {
 public:
  explicit LGifImageSource(LBufferedFileReader* reader);
  ~LGifImageSource() override { Close(); }
  int Open(LProgressHandler* progress) override;
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  void Close() override;

 private:
  LBufferedFileReader* reader;
  CodecByteSource* source = nullptr;
  LGifDecoder* decoder = nullptr;
};

LImageSource* MakeGifImageSource(const LImageSourceParams& params);

// The first frame, composed, as a single image; sourceBitsPerPixel is its table bits.
int DecodeGifImage(LProgressHandler* progress, LImageDecodeRequest* request);
