// A file seen as numbered frames (animation frames, document pages, pictures of a container),
// each described up front and decoded on demand. LImageFileReader opens the file, picks the
// source for its format (by extension; by content when the name has none, and once more by
// content when the first choice cannot read the file) and owns both the source and the open
// file. Frame numbers are 1-based everywhere.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>
#include <string>

#include "base/files/LBufferedFileReader.h"
#include "base/strings/LString.h"
#include "codecs/LDecodeSizeRule.h"
#include "image/model/LImageBuffer.h"

class LProgressHandler;

// The lock time-out of the conversion job's frame reader and writer.
constexpr uint32_t kImageFrameLockTimeoutMs = 5000;

// Disposal of a frame's area before the next frame, numbered as GIF numbers them.
enum : int32_t {
  kFrameDisposeUnspecified = 0,
  kFrameDisposeNone = 1,
  kFrameDisposeBackground = 2,
  kFrameDisposePrevious = 3,
};

struct LImageFrameRecord {
  LImageFrameRecord* next = nullptr;
  LImageFormat format;       // as decoded
  int32_t bitsPerPixel = 0;  // as stored in the file
  int32_t x = 0, y = 0;      // position on the canvas
  int32_t delayMs = 0;
  int32_t disposeOp = kFrameDisposeUnspecified;
};

class LImageSource;

// The start of a frame walk: the source and its first frame number.
struct LImageFrameSet {
  LImageSource* source = nullptr;
  uint64_t first = 1;
};

class LImageSource {
 public:
  explicit LImageSource(int32_t formatId) : id(formatId) {}
  // Frees the info text and every frame record.
  virtual ~LImageSource();
  LImageSource(const LImageSource&) = delete;
  LImageSource& operator=(const LImageSource&) = delete;

  virtual int Open(LProgressHandler* progress) = 0;
  LImageFrameSet GetFirstFrame() { return {this, 1}; }
  virtual uint64_t GetFrameCount() { return frameCount; }
  // An empty format outside 1..count.
  virtual LImageFormat GetFrameInfo(uint64_t n);
  // 0 outside 1..count, as are the delay and the disposal.
  virtual int32_t GetFrameBitsPerPixel(uint64_t n);
  virtual int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) = 0;
  // Sources that draw frames from vectors draw frame n at x by y dots per inch from now on, its
  // record measured again (the resolution it reports stays the one chosen at the start); false
  // where the frame has the size it has, or the source cannot draw it so.
  virtual bool SetFrameResolution(uint64_t, double, double) { return false; }
  virtual int32_t GetFrameDelay(uint64_t n);
  virtual int32_t GetFrameDisposeOp(uint64_t n);
  // Releases decoder state and cached pixels.
  virtual void Close() = 0;
  virtual int SourceHook11() { return 0; }
  const LStringLongTemplate<char>& GetInfoText() const { return info; }
  // Callers that will shrink every frame name the least size they need (upright), before
  // opening; sources whose decoders can decode smaller for less work honour it.
  void SetDecodeSizeHint(int32_t width, int32_t height) {
    minWidth = width;
    minHeight = height;
  }
  // Callers whose least size follows from the full one name the rule that gives it (not owned,
  // outlives the source; see LDecodeSizeRule). Frames decoded smaller keep the full picture's
  // resolution.
  void SetDecodeSizeRule(LDecodeSizeRule* rule) { sizeRule = rule; }
  // Callers that may write a picture as its file's own data (a JPEG on a PDF page) ask for it
  // before opening; sources whose decoders can, keep it with the pixels they give.
  void SetKeepsEncodedData(bool keep) { keepEncodedData = keep; }

  // Appends a copy of the record; false when memory is refused.
  bool AppendFrame(const LImageFrameRecord& record);
  // Deletes every record.
  void ClearFrames();
  // Record n (1-based), null outside 1..count.
  const LImageFrameRecord* GetFrameRecord(uint64_t n) const;

  int32_t id;
  // Set by a DecodeFrame that failed because the frame asked more processor time or memory than
  // one frame is given, rather than because the file is damaged.
  bool frameWorkLimitHit = false;
  // Set by a DecodeFrame that failed because part of the frame's content could not be decoded
  // (what was drawn would pass for the frame without it).
  bool frameContentLost = false;
  // Set by a DecodeFrame that failed because the frame is larger than it may be drawn.
  bool frameTooLarge = false;
  LImageFrameRecord* frames = nullptr;
  uint64_t frameCount = 0;
  LImageFrameRecord* last = nullptr;
  LStringLongTemplate<char> info;
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  LDecodeSizeRule* sizeRule = nullptr;
  bool keepEncodedData = false;
};

// The source of every format without one of its own: one frame, decoded whole by the file
// decoder when opened and handed over by the first decode of frame 1.
class QVFileImageSource : public LImageSource {
 public:
  QVFileImageSource(LBufferedFileReader* fileReader, int32_t formatId)
      : LImageSource(formatId), reader(fileReader) {}

  int Open(LProgressHandler* progress) override;
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  void Close() override {}

  LBufferedFileReader* reader;
  LImageBuffer cache;
};

// What a format's source is built from.
struct LImageSourceParams {
  const char* path = nullptr;  // the file to read (gzip-compressed SVG as it is)
  int32_t id = -1;
  const char* password = nullptr;
  double dpiX = 72, dpiY = 72;
  // The reader's open, locked file; null for sources registered as opening the file themselves.
  LBufferedFileReader* reader = nullptr;
};

// Builds a format's source (null when it cannot); the reader opens and deletes it.
using LImageSourceFactory = LImageSource* (*)(const LImageSourceParams& params);

// Formats with sources of their own register them here (PNG files are given to the APNG
// factory only when animated); every other format is read through QVFileImageSource. With
// opensFileItself the reader neither opens nor locks the file for the source. A null factory
// forgets the registration. False for an id outside 0..54.
bool RegisterImageSourceFactory(int32_t id, LImageSourceFactory factory, bool opensFileItself);

// True when the first chunk after the signature is IHDR and an acTL comes before the image
// data. The reader's position is restored.
bool IsAnimatedPngFile(LBufferedFileReader* reader);
// The width and height that a PNG header gives (signature and IHDR, the first 24 bytes); false
// when the bytes begin no PNG. Nothing of the picture is checked: a decoder may still refuse it.
bool ReadPngHeaderSize(const uint8_t* head, size_t size, uint32_t* width, uint32_t* height);
// The same for the file at the path.
bool ReadPngFileSize(const char* path, uint32_t* width, uint32_t* height);

class LImageFileReader {
 public:
  LImageFileReader() = default;
  ~LImageFileReader();
  LImageFileReader(const LImageFileReader&) = delete;
  LImageFileReader& operator=(const LImageFileReader&) = delete;

  // The resolution of vector pages; before opening.
  void SetResolution(double x, double y) {
    dpiX = x;
    dpiY = y;
  }
  // The least size the caller needs of every frame (see LImageSource::SetDecodeSizeHint);
  // before opening.
  void SetDecodeSizeHint(int32_t width, int32_t height) {
    minWidth = width;
    minHeight = height;
  }
  // See LImageSource::SetDecodeSizeRule; before opening.
  void SetDecodeSizeRule(LDecodeSizeRule* rule) { sizeRule = rule; }
  // See LImageSource::SetKeepsEncodedData; before opening.
  void SetKeepsEncodedData(bool keep) { keepEncodedData = keep; }
  int Open(LProgressHandler* progress, const char* path, uint32_t lockTimeoutMs);
  // Builds and opens the source of the given format.
  int CreateSource(LProgressHandler* progress, const char* path, uint32_t lockTimeoutMs, int32_t id,
                   const char* password);
  // Opens the file again (as CreateSource) with frame n drawn at width x height: at the
  // resolution that gives that size from the frame's size at this one, mended by DrawFrameAtSize.
  // 0 without reopening when the frame already has that size or measures none.
  int ReopenAtSize(LProgressHandler* progress, const char* path, uint32_t lockTimeoutMs, int32_t id,
                   const char* password, uint64_t n, int32_t width, int32_t height);
  // The frame count alone, for callers that decide before decoding (the file is left closed).
  // A format decoded whole is one picture: it is not decoded unless its content names another
  // format, whose own source then counts.
  int CountFrames(LProgressHandler* progress, const char* path, uint32_t lockTimeoutMs,
                  int32_t id, const char* password, uint64_t* count);
  bool IsOpen() const { return source != nullptr; }
  uint64_t GetFrameCount() const { return source ? source->GetFrameCount() : 0; }
  LImageFrameSet GetFrameSet() const {
    return source ? source->GetFirstFrame() : LImageFrameSet{nullptr, 1};
  }
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
    return source ? source->DecodeFrame(progress, out, n) : 2;
  }
  void GetInfoText(LStringLongTemplate<char>& out) const;
  // Closes and deletes the source, closes the file and removes the temporary file.
  void Close();

  double dpiX = 72, dpiY = 72;
  int32_t minWidth = 0, minHeight = 0;
  LDecodeSizeRule* sizeRule = nullptr;
  bool keepEncodedData = false;
  std::string tempPath;
  LBufferedFileReader reader;
  LImageSource* source = nullptr;

 private:
  bool countOnly = false;
  int CreateSourceChecked(LProgressHandler* progress, const char* path, uint32_t lockTimeoutMs,
                          int32_t id, const char* password, bool allowRetry, bool* retried);
  int RetryByContent(LProgressHandler* progress, const char* path, int32_t failedId,
                     uint32_t lockTimeoutMs);
};

struct LImageFrameRequest {
  // Fills the request and clears both results.
  void Set(const char* filePath, uint32_t timeoutMs, uint64_t frame, LImageBuffer* image,
           const char* filePassword);

  std::string path;
  uint32_t lockTimeoutMs = 3000;
  uint64_t frameNumber = 1;
  const char* password = nullptr;
  LImageBuffer* out = nullptr;
  uint64_t bitsPerPixel = 0;  // result
  uint64_t frameCount = 0;    // result; 0 when the file was not opened
  // The least size the caller needs (see LImageSource::SetDecodeSizeHint); 0: full size.
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  LDecodeSizeRule* sizeRule = nullptr;
};

// Draws frame n, which measures its size at dpiX by dpiY, at width x height from now on
// (SetFrameResolution), the resolution mended from what the source measures where rounding
// misses by a pixel; false, the frame left at dpiX by dpiY, where that is not to be had.
bool DrawFrameAtSize(LImageSource& source, uint64_t n, double dpiX, double dpiY, int32_t width,
                     int32_t height);

// Opens the file, decodes frame frameNumber into out and closes it again.
int LoadImageFrame(LProgressHandler* progress, LImageFrameRequest* request);
