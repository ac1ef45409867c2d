// The last block of a raw deflate stream: the first four bytes give the length it must inflate
// to, the rest is the stream. Wherever zlib inflates the stream whole to that length, the blocks'
// codes read alone must find its last block where zlib's own reading does; whatever they find
// lies within the stream.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/imageio/DeflateBlocks.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Keeps a run inside the fuzzer's memory and time.
constexpr uint64_t kInflatedLimit = uint64_t{16} << 20;

// zlib's account: the bit where the last block's header begins and the bit after its end.
bool ZlibLastBlock(const uint8_t* stream, size_t size, uint64_t inflated, uint64_t* header,
                   uint64_t* end) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(stream);
  z.avail_in = uInt(size);
  std::vector<uint8_t> out(64 << 10);
  *header = *end = 0;
  int result = Z_OK;
  while (result == Z_OK && z.total_out <= inflated) {
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    result = inflate(&z, Z_BLOCK);
    if (result != Z_OK || !(z.data_type & 128)) continue;
    const uint64_t bit = uint64_t(z.total_in) * 8 - uint64_t(z.data_type & 7);
    (z.data_type & 64 ? *end : *header) = bit;
  }
  const bool whole = result == Z_STREAM_END && z.total_out == inflated && z.total_in == size;
  inflateEnd(&z);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint64_t inflated = (uint64_t{data[0]} | uint64_t{data[1]} << 8 | uint64_t{data[2]} << 16 |
                             uint64_t{data[3]} << 24) %
                            kInflatedLimit;
  const uint8_t* stream = data + 4;
  const size_t bytes = size - 4;
  uint64_t header = 0, end = 0, zlibHeader = 0, zlibEnd = 0;
  const bool found = FindLastDeflateBlock(stream, bytes, inflated, &header, &end);
  if (found && (header >= end || end > uint64_t(bytes) * 8))
    qvfuzz::Disagree("the last block found lies outside the stream");
  if (ZlibLastBlock(stream, bytes, inflated, &zlibHeader, &zlibEnd) &&
      (!found || header != zlibHeader || end != zlibEnd))
    qvfuzz::Disagree("the last block found is not where zlib finds it");
  return 0;
}
