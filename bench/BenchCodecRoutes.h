// Running one codec's decoder and encoder over memory in a benchmark loop.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"

namespace qvbench {

inline LMemoryBlock EncodeWith(LImageEncoderFunc encoder, const LImageBuffer& image) {
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.memoryOutput = &output;
  if (encoder(nullptr, &request) != 0) block.Free();
  return block;
}

// Encodes the image into /dev/null on each iteration, so that the time is the encoder's own and
// not the growth of a memory block; bytes processed are the image's.
inline void EncodeLoop(benchmark::State& state, LImageEncoderFunc encoder,
                       const LImageBuffer& image) {
  LFileWriter sink(open("/dev/null", O_WRONLY | O_CLOEXEC));
  LImageEncodeRequest request;
  request.image = &image;
  request.fileOutput = &sink;
  for (auto _ : state) {
    if (encoder(nullptr, &request) != 0) state.SkipWithError("encode failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.GetDataSize()));
}

// One decode outside the timed loop: the first call of a route that binds a library at run time
// loads it, which is start-up, not the decoder's work.
inline void DecodeOnce(LImageDecoderFunc decoder, const LMemoryBlock& file) {
  LImageBuffer out;
  LMemoryReader reader(file.GetData(), file.GetSize());
  LImageDecodeRequest request;
  request.memorySource = &reader;
  request.out = &out;
  decoder(nullptr, &request);
}

// Decodes the file on each iteration; bytes processed are the decoded image's.
inline void DecodeLoop(benchmark::State& state, LImageDecoderFunc decoder,
                       const LMemoryBlock& file) {
  LImageBuffer out;
  for (auto _ : state) {
    LMemoryReader reader(file.GetData(), file.GetSize());
    LImageDecodeRequest request;
    request.memorySource = &reader;
    request.out = &out;
    if (decoder(nullptr, &request) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.GetPixels());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.GetDataSize()));
}

}  // namespace qvbench
