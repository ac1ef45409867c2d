// The byte source and sink that the built-in codecs read and write through, so that one decoder
// and one encoder serve the memory side and the file side of the codec contract alike, plus the
// small pieces every such codec needs around them (a silent handler, the percent cadence of
// progress reports, the source image in a packed 8-bit layout).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/strings/LArray.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ImageCodecDispatch.h"
#include "image/model/LImageBuffer.h"

// The bytes of a decode, the one input every built-in decoder reads through: straight from the
// memory block, or through chunks read from the file. Positions are absolute (memory: from the
// block's first byte; file: file offsets), so a decoder can also seek to offsets its format
// stores. Reads never pass the end of the data, nor the limit when one is set. A memory reader
// is left where the reading stopped when the source goes.
class CodecByteSource {
 public:
  static constexpr uint64_t kFileChunkSize = 64 * 1024;
  static constexpr uint64_t kUnknown = UINT64_MAX;

  explicit CodecByteSource(LMemoryReader* source);
  // Reads through a chunk of its own; IsReady says whether it could be had.
  explicit CodecByteSource(LBufferedFileReader* source);
  // The request's memory source when it has one, else its file source.
  explicit CodecByteSource(const LImageDecodeRequest& request);
  ~CodecByteSource();
  CodecByteSource(const CodecByteSource&) = delete;
  CodecByteSource& operator=(const CodecByteSource&) = delete;

  // A memory block or an open file (with its chunk) to read from.
  bool IsReady() const { return ready; }
  bool IsMemory() const { return memory != nullptr; }

  uint64_t Tell() const { return chunkPosition + static_cast<uint64_t>(cur - chunkStart); }
  // The size of the data; kUnknown for a file that is not a regular file.
  uint64_t Size() const { return size; }
  // Bytes from the position to the end of the data (the limit not counted); kUnknown when the
  // size is unknown.
  uint64_t Remaining() const;
  // Whether at least count bytes are still to come (true when that cannot be known), so that a
  // header's sizes are checked against the data before they make anything allocate.
  bool Holds(uint64_t count) const {
    const uint64_t left = Remaining();
    return count != UINT64_MAX && (left == kUnknown || left >= count);
  }
  // Moves to an absolute position. False when it lies beyond the end of the data, or when the
  // file is not at the position afterwards.
  bool Seek(uint64_t position);
  // Reads end at this absolute position (kUnknown: at the end of the data).
  void SetLimit(uint64_t position);

  // The next byte (-1 at the end of the data), left unread or taken.
  int Peek() { return cur < end || Refill() ? *cur : -1; }
  int Next() { return cur < end || Refill() ? *cur++ : -1; }
  // Takes the byte that Peek returned.
  void Advance() { ++cur; }
  bool ReadByte(uint8_t* out) {
    const int byte = Next();
    *out = static_cast<uint8_t>(byte);
    return byte >= 0;
  }

  // The bytes read ahead and not taken yet, read on when there are none, so that a decoder can
  // scan them in place; *count is 0 at the end of the data. Consume takes what was used.
  const uint8_t* Window(uint64_t* count) {
    if (cur == end) Refill();
    *count = static_cast<uint64_t>(end - cur);
    return cur;
  }
  void Consume(uint64_t count) { cur += count; }

  // count bytes in one piece: in the memory block or the chunk, or copied into scratch (count
  // bytes) for the file side. Null when the data ends first.
  const uint8_t* Take(uint64_t count, uint8_t* scratch);
  // Copies count bytes; false when the data ends first (what there was is consumed).
  bool Read(void* out, uint64_t count);
  // Copies up to count bytes: what there is. Returns how many.
  uint64_t ReadSome(void* out, uint64_t count);
  // Passes over count bytes, stopping at the end of the data; false when it stopped short.
  bool Skip(uint64_t count);
  // Big-endian numbers; false when the data ends first.
  bool ReadBE16(uint16_t* value);
  bool ReadBE32(uint32_t* value);
  bool ReadBE64(uint64_t* value);

 private:
  void OpenMemory(LMemoryReader* source);
  void OpenFile(LBufferedFileReader* source);
  bool Refill();
  // Sets end from the chunk's fill and the limit.
  void ClampEnd();

  LMemoryReader* memory = nullptr;
  LBufferedFileReader* file = nullptr;
  LArray<uint8_t> chunk;
  bool ready = false;
  uint64_t size = kUnknown;
  uint64_t limit = kUnknown;
  // Absolute position of chunkStart; for memory the block is one chunk at position 0.
  uint64_t chunkPosition = 0;
  const uint8_t* chunkStart = nullptr;
  const uint8_t* chunkEnd = nullptr;
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
};

// What is left of a run of one byte value, which run-length streams carry on into the next row
// or plane line.
struct CodecPendingRun {
  // Writes as much of the run as room allows; returns how many bytes that was.
  uint64_t Drain(uint8_t* out, uint64_t room) {
    const uint64_t n = left < room ? left : room;
    memset(out, value, n);
    left -= n;
    return n;
  }

  uint64_t left = 0;
  uint8_t value = 0;
};

// The output of an encode: the memory output or the file writer of the request.
class CodecByteSink {
 public:
  CodecByteSink(LMemoryOutput* memoryOutput, LFileWriter* fileOutput)
      : memory(memoryOutput), file(memoryOutput ? nullptr : fileOutput) {}
  explicit CodecByteSink(const LImageEncodeRequest& request)
      : CodecByteSink(request.memoryOutput, request.fileOutput) {}

  bool IsOpen() const;
  // A memory block that will take count more bytes grows once; files need nothing.
  void Expect(uint64_t count);
  // True when every byte was taken.
  bool Write(const void* data, uint64_t size);
  // The output position: the block's write position, or the file offset.
  uint64_t Tell() const;
  // Overwrites four bytes at an earlier position with a little-endian value (a size known only
  // at the end) and comes back to the end; false when the output cannot move there or the write
  // fails.
  bool PatchLE32(uint64_t position, uint32_t value);
  bool PatchBE32(uint64_t position, uint32_t value);

 private:
  bool Seek(uint64_t position);
  bool Patch(uint64_t position, const uint8_t bytes[4]);

  LMemoryOutput* memory;
  LFileWriter* file;
};

// The handler to report to: the caller's, or one that nobody watches.
LProgressHandler* CodecProgressOrSilent(LProgressHandler* progress);

// Reports progress, asking for cancellation first, each time it has grown by a hundredth since
// the last report.
class CodecPercentProgress {
 public:
  explicit CodecPercentProgress(LProgressHandler* handler, double start = 0)
      : progress(handler), reported(start) {}
  // False when cancelled.
  bool Update(double value) {
    if (value - reported < 0.01) return true;
    reported = value;
    if (progress->IsCancelled()) return false;
    progress->SetProgress(value);
    return true;
  }

 private:
  LProgressHandler* progress;
  double reported;
};

// The pixels an encoder walks: the image itself when it is in pixel format 0 (blue, green, red,
// alpha) or 1 (blue, green, red), else converted into `converted`, as format 0 when keepAlpha and
// the image has alpha, as format 1 otherwise. Null when the image has no usable pixels or the
// conversion fails.
const LImageBuffer* CodecPackedSource(const LImageBuffer* image, LImageBuffer& converted,
                                      bool keepAlpha);

// The frame every decoder shares: the status text "Decoding <name> image" on line 0, then
// decode over the request's source. 2 without a request, an output image or a source to read.
using CodecStreamDecoder = int (*)(CodecByteSource& in, LProgressHandler* progress,
                                   LImageDecodeRequest* request);
int RunCodecDecoder(LProgressHandler* progress, LImageDecodeRequest* request, const char* name,
                    CodecStreamDecoder decode);
// The frame every encoder shares: "Encoding <name> image" on line 0, then encode of the image in
// pixel format 0 or 1 (as CodecPackedSource gives it) into the request's output. 2 without a
// request, an output or usable pixels.
using CodecStreamEncoder = int (*)(LProgressHandler* progress, const LImageBuffer& image,
                                   CodecByteSink& output);
int RunCodecEncoder(LProgressHandler* progress, const LImageEncodeRequest* request,
                    const char* name, bool keepAlpha, CodecStreamEncoder encode);
// Registers one decoder and one encoder on the memory and the file side of a format.
bool RegisterCodecOnBothSides(int32_t id, LImageDecoderFunc decoder, LImageEncoderFunc encoder);

// Rows per step of a row-by-row decode: about a hundredth of the image, but never so many that
// the stored rows of one step pass a few megabytes; at least 1.
int CodecRowStep(int height, uint64_t rowBytes);

// Decodes the rows of out from stored rows of rowBytes each, a step of rows at a time: fetch(bytes,
// scratch) delivers the step's stored rows in one block (in scratch or elsewhere; null when the
// data ends), and convert(storedRow, rowIndex) turns each into output on all cores (false for a row
// that cannot be decoded). Progress grows with the rows done and is reported each hundredth,
// after the cancel check. 0 done, 1 cancelled, 2 failed.
template <class Fetch, class Convert>
int CodecDecodeRows(LProgressHandler* progress, const LImageBuffer& out, uint64_t rowBytes,
                    const Fetch& fetch, const Convert& convert) {
  const int height = out.GetHeight();
  const int step = CodecRowStep(height, rowBytes);
  LArray<uint8_t> scratch;
  if (!scratch.Allocate(CheckedByteCount(static_cast<uint64_t>(step), rowBytes))) return 2;
  CodecPercentProgress percent(progress);
  // The work of a row is its output more than its stored bytes.
  const uint64_t workBytes = rowBytes > out.GetStride() ? rowBytes : out.GetStride();
  const int minRows = LParallelBands::MinRowsForBytes(workBytes, 64 * 1024);
  for (int y = 0; y < height; y += step) {
    const int count = step < height - y ? step : height - y;
    const uint8_t* rows =
        static_cast<const uint8_t*>(fetch(static_cast<uint64_t>(count) * rowBytes, scratch.Get()));
    if (!rows) return 2;
    std::atomic<bool> failed{false};
    LParallelBands::Run(count, minRows, 1, [&](int first, int end) {
      for (int r = first; r < end; ++r) {
        if (!convert(rows + static_cast<uint64_t>(r) * rowBytes, y + r)) {
          failed.store(true, std::memory_order_relaxed);
        }
      }
    });
    if (failed.load()) return 2;
    if (!percent.Update(static_cast<double>(y + count) / height)) return 1;
  }
  return 0;
}
