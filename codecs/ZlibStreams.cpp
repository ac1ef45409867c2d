#include "codecs/ZlibStreams.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"

namespace {

constexpr uint64_t kZlibStep = 1024 * 1024;
// zlib counts free space in 32 bits.
constexpr uint64_t kLargestZlibOffer = uint64_t{1} << 30;
constexpr int kZlibCancelled = 100;
constexpr int kZlibNoMemory = 101;

LProgressHandler* OrSilent(LProgressHandler* progress) {
  static LDefaultProgressHandler silent;
  return progress ? progress : &silent;
}

// Grows the block to capacity bytes keeping its first `used` bytes. Growth is geometric, so a
// long stream costs a bounded number of copies instead of one per megabyte.
bool GrowBlock(LMemoryBlock* block, uint64_t used, uint64_t* capacity) {
  uint64_t wanted = used + kZlibStep;
  const uint64_t geometric = *capacity + *capacity / 2;
  if (geometric > wanted) wanted = geometric;
  uint8_t* bigger = NewArrayChecked<uint8_t>(wanted);
  if (!bigger) return false;
  if (used) std::memcpy(bigger, block->bytes.Get(), used);
  block->bytes.Attach(bigger);
  *capacity = wanted;
  return true;
}

uint32_t Offer(uint64_t capacity, uint64_t used) {
  const uint64_t room = capacity - used;
  return static_cast<uint32_t>(room < kLargestZlibOffer ? room : kLargestZlibOffer);
}

// Calls step (a deflate or inflate with Z_FINISH) with growing room in out until the stream
// ends, fails, or a step leaves room over. The last code, or kZlibCancelled / kZlibNoMemory;
// *produced counts the bytes written.
template <class Step>
int RunZlibSteps(LProgressHandler* progress, z_stream& stream, LMemoryBlock* out,
                 uint64_t* produced, const Step& step, uint64_t limit = UINT64_MAX) {
  uint64_t capacity = 0;
  for (;;) {
    if (progress->IsCancelled()) return kZlibCancelled;
    if (*produced >= limit) return Z_OK;
    if (capacity == *produced && !GrowBlock(out, *produced, &capacity)) return kZlibNoMemory;
    const uint32_t offered =
        static_cast<uint32_t>(std::min<uint64_t>(Offer(capacity, *produced), limit - *produced));
    stream.next_out = out->bytes.Get() + *produced;
    stream.avail_out = offered;
    const int code = step(&stream);
    *produced += offered - stream.avail_out;
    if ((code != Z_OK && code != Z_BUF_ERROR) || stream.avail_out != 0) return code;
  }
}

}  // namespace

int ZlibDeflate(LProgressHandler* progress, const uint8_t* data, uint32_t length, LMemoryBlock* out) {
  progress = OrSilent(progress);
  if (!out || (!data && length)) return 2;
  if (progress->IsCancelled()) return 1;
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (deflateInit(&stream, 9) != Z_OK) return 2;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = length;
  uint64_t produced = 0;
  const int code = RunZlibSteps(progress, stream, out, &produced,
                                [](z_stream* s) { return deflate(s, Z_FINISH); });
  deflateEnd(&stream);
  // With all input given, room left over without the end is a failure.
  if (code != Z_STREAM_END) return code == kZlibCancelled ? 1 : 2;
  out->size = produced;
  return 0;
}

int ZlibInflate(LProgressHandler* progress, const uint8_t* data, uint32_t* length, LMemoryBlock* out,
                bool tolerateBadChecksum, uint64_t outputLimit) {
  progress = OrSilent(progress);
  const uint32_t inputLength = length ? *length : 0;
  if (length) *length = 0;
  if (!data || inputLength == 0 || !out) return 2;
  if (progress->IsCancelled()) return 1;
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return 2;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = inputLength;
  uint64_t produced = 0;
  const int code = RunZlibSteps(
      progress, stream, out, &produced, [](z_stream* s) { return inflate(s, Z_FINISH); },
      outputLimit);
  int result = 2;
  if (code == kZlibCancelled) {
    result = 1;
  } else if (code == Z_STREAM_END || code == Z_OK || code == Z_BUF_ERROR) {
    // Room left over without the end means the input ran out: a cut stream gives what it held.
    result = 0;
  } else if (code == Z_DATA_ERROR && tolerateBadChecksum && stream.avail_in == 0 &&
             inputLength >= 4) {
    // A stream read to its end whose stored Adler-32 disagrees: the data itself is whole.
    const uint8_t* tail = data + inputLength - 4;
    const uint32_t stored = LoadBE32(tail);
    if (stored != static_cast<uint32_t>(stream.adler)) result = 0;
  }
  const uint32_t consumed = inputLength - stream.avail_in;
  inflateEnd(&stream);
  if (result != 0) return result;
  out->size = produced;
  *length = consumed;
  return 0;
}
