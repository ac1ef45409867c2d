// The pieces every codec of the system image route is made of: random-access input over a
// memory block or an open file, an output over a memory block or an open file, and the frame
// reader that one container format implements (JPEG, PNG, TIFF, JPEG 2000, OpenEXR, ICO, ICNS
// here; HEIF and camera RAW readers plug in through RegisterSystemFrameReader).
//
// Every frame reaches its caller in pixel format 0 (blue, green, red, straight alpha), turned
// upright by the frame's own orientation unless asked otherwise, with the resolution the file
// records in pixels per metre. Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>
#include <string>

#include "codecs/LDecodeSizeRule.h"
#include "image/model/PixelFormats.h"

class LFileWriter;
class LImageBuffer;
class LMemoryOutput;
class LProgressHandler;

// The bytes of one input, read at any offset without moving anything of the caller's: a memory
// block, or a file descriptor read with pread (the file is never copied whole).
class LSystemInput {
 public:
  LSystemInput() = default;
  LSystemInput(const uint8_t* data, uint64_t size) : bytes(data), length(data ? size : 0) {}
  // The file's size comes from fstat; 0 when the descriptor is -1 or fstat fails.
  explicit LSystemInput(int descriptor);

  uint64_t Size() const { return length; }
  // Copies up to count bytes from offset; the number copied (0 at or past the end, or when a
  // read fails).
  uint64_t ReadAt(uint64_t offset, void* out, uint64_t count) const;
  // True only when all count bytes were there.
  bool ReadExactly(uint64_t offset, void* out, uint64_t count) const {
    return ReadAt(offset, out, count) == count;
  }
  // The whole block for memory inputs, null for files.
  const uint8_t* Data() const { return bytes; }
  int Descriptor() const { return fd; }

 private:
  const uint8_t* bytes = nullptr;
  int fd = -1;
  uint64_t length = 0;
};

// Where an encoder writes: an open file (written in place, so containers that patch offsets can
// seek back) or a memory output. Remembers the first failed write.
class LSystemOutput {
 public:
  explicit LSystemOutput(LFileWriter* writer) : file(writer) {}
  explicit LSystemOutput(LMemoryOutput* output) : memory(output) {}

  bool Write(const void* data, uint64_t size);
  // Writes at an absolute offset (from where this output started) and leaves the position at
  // the end of what was written.
  bool WriteAt(uint64_t offset, const void* data, uint64_t size);
  // Reads back what was written (containers that rewrite a directory read it first).
  uint64_t ReadAt(uint64_t offset, void* out, uint64_t size);
  // Offsets count from the output's position when it was first used.
  uint64_t Tell();
  bool Seek(uint64_t offset);
  uint64_t Size();
  bool HasFailed() const { return failed; }
  bool IsUsable() const;

 private:
  void Start();

  LFileWriter* file = nullptr;
  LMemoryOutput* memory = nullptr;
  bool started = false;
  bool failed = false;
  uint64_t base = 0;
  uint64_t end = 0;
};

struct LSystemDecodeOptions {
  // Callers that will shrink the picture ask for at least this size (upright; 0: full size):
  // a decoder that can decode smaller for less work (JPEG at 1/2, 1/4 or 1/8 of the DCT scale,
  // JPEG 2000 at a lower resolution level) delivers the smallest such picture that still covers
  // it. Its resolution is scaled with it.
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  // Asked once the full size is known (see LDecodeSizeRule); a decoder that follows it keeps the
  // full picture's resolution instead of scaling it.
  LDecodeSizeRule* sizeRule = nullptr;
  // Frames come upright unless this is cleared.
  bool applyOrientation = true;
  // The caller may write a picture as its file's own data (a JPEG on a PDF page): a decoder
  // that can, keeps that data with the pixels (LImageBuffer::GetEncodedPicture).
  bool keepEncodedData = false;
};

// One container format's view of an input as numbered frames (1-based).
class LSystemFrameReader {
 public:
  virtual ~LSystemFrameReader() = default;

  // Reads what the frame count needs; the input outlives the reader. 0, 1 or 2.
  virtual int Open(LProgressHandler* progress, const LSystemInput& input) = 0;
  virtual uint64_t GetFrameCount() const = 0;
  // Frame n into out (pixel format 0) and its bits per pixel as stored. 0, 1 or 2.
  virtual int DecodeFrame(LProgressHandler* progress, uint64_t n,
                          const LSystemDecodeOptions& options, LImageBuffer* out,
                          int32_t* bitsPerPixel) = 0;
  // The stored bits per pixel of frame n without decoding it when the reader knows them, else 0.
  virtual int32_t GetFrameBitsPerPixel(uint64_t) { return 0; }

  // Why the last call failed, in the library's or the reader's words ("" when it did not).
  const std::string& GetError() const { return error; }

 protected:
  std::string error;
};

// Formats whose readers live outside the route (HEIF, camera RAW): the probe looks at the first
// bytes of an input (up to 64, fewer when the input is shorter) and the factory makes a reader.
using LSystemContentProbe = bool (*)(const uint8_t* head, uint64_t length);
using LSystemFrameReaderFactory = LSystemFrameReader* (*)();

// Registers (or with a null factory forgets) the reader of a format id. The core decode asks the
// registered probes, in id order, about inputs that none of the route's own formats claims, and
// LSystemImageSource uses the format's registered reader before looking at the content. False
// for an id outside 0..54.
bool RegisterSystemFrameReader(int32_t formatId, LSystemContentProbe probe,
                               LSystemFrameReaderFactory factory);

// The reader registered for the format, when there is one and its probe (if any) accepts the
// input; else null.
LSystemFrameReader* CreateRegisteredFrameReader(const LSystemInput& input, int32_t formatId);

// The reader for an input: the one registered for preferredFormatId when there is one (and its
// probe, when it has one, accepts the input), else the route's own reader of the content, else a
// registered reader whose probe accepts it. Null when nothing reads it.
LSystemFrameReader* CreateSystemFrameReader(const LSystemInput& input, int32_t preferredFormatId);

// ---- Helpers the readers and writers share

// The most pixels a reader of this route decodes into one image: 2 GiB of pixel format 0, below
// the 550 million pixels a conversion accepts.
constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 29;

// Makes out an image of the size (pixel format 0 unless told) once the size is plausible: every row must be
// backed by input, so that a small file cannot make a large allocation, and there are at most
// kMaxDecodedPixels. Images up to 64 megapixels are always accepted (the allocation itself is
// checked); larger ones need at least one input byte per maxPixelsPerByte pixels. A stride
// (of the first plane) wider than the format's own leaves room for a decoder that writes whole
// blocks into the rows.
bool CreateDecodedImage(LImageBuffer& out, uint64_t width, uint64_t height, uint64_t inputBytes,
                        uint64_t maxPixelsPerByte, std::string& error,
                        int pixelFormat = PixelFormatBGRA32, uint64_t stride = 0);
// The plausibility rule of CreateDecodedImage alone, for a decoder that reads a picture of this
// size but keeps a smaller one.
bool IsDecodableSize(uint64_t width, uint64_t height, uint64_t inputBytes,
                     uint64_t maxPixelsPerByte, std::string& error);

// Files that store dots per inch: the whole number of dots (a value within a thousandth below a
// whole number counts as that number, so that 299.9994 written for 11811 pixels per metre reads
// back as 300) times 39.3701, rounded. 0 for none.
uint32_t DotsPerInchToPixelsPerMetre(double dotsPerInch);
// Files that store dots per centimetre: that times 100, rounded (a metric resolution is kept as
// it is, not cut to whole inches). 0 for none.
uint32_t DotsPerCentimetreToPixelsPerMetre(double dotsPerCentimetre);
// Sets both resolutions when either is non-zero (the buffer keeps its own otherwise).
void SetDecodedResolution(LImageBuffer& image, uint32_t xPixelsPerMetre, uint32_t yPixelsPerMetre);
// The resolution an encoder writes, in dots per inch: the horizontal pixels per metre times
// 0.0254 (0 when the image has none).
double EncodedDotsPerInch(const LImageBuffer& image);

// A pixel-format-0 view of any image: the image itself when it already is one, else a
// converted copy held in storage. Null when the conversion fails.
const LImageBuffer* AsBgra(const LImageBuffer& image, LImageBuffer& storage);
// Whether any pixel of a format-0 image is not opaque.
bool HasTransparency(const LImageBuffer& bgra);
