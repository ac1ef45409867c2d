// HEIF and AVIF pictures of 4 megapixels decoded through our routes against the same library
// called on its own into its interleaved RGB picture (one thread each side for AVIF, the
// library's defaults on both sides for HEIF): the ratio is what our side adds (component
// checks, format and orientation handling, the copy into our buffer). Our encoders for scale.
#include <avif/avif.h>
#include <benchmark/benchmark.h>
#include <libheif/heif.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "BenchCodecRoutes.h"
#include "BenchTimes.h"
#include "codecs/formats/AvifCodec.h"
#include "codecs/formats/HeifCodec.h"

namespace {

// Measures what our HEIF and AVIF routes add to the bare libraries. One synthetic picture is
// encoded by our own encoders, the files are kept in memory, and both sides of a pair decode the
// same bytes. The encode benchmarks call the same helper inside their loops. An empty block means
// a failed encode, which callers test by size. PrintRatios names the benchmarks as strings, so
// renaming a function means changing it there too.
constexpr int kWidth = 2400;
constexpr int kHeight = 1600;

// A photograph's smooth shading with some fine detail, so the encoders do real work.
const LImageBuffer& SourceImage() {
  static const LImageBuffer image = [] {
    LImageBuffer out;
    out.Create(kWidth, kHeight, PixelFormatBGR24);
    for (int y = 0; y < kHeight; ++y) {
      // Rows are addressed by stride, which may be larger than 3 * kWidth; y is widened first so
      // the product is formed in 64 bits.
      uint8_t* row = out.GetWritablePixels() + uint64_t(y) * out.GetStride();
      for (int x = 0; x < kWidth; ++x) {
        const double wave = std::sin(x * 0.013) * std::cos(y * 0.021);
        // The terms are chosen to stay within a byte: this one runs from 110 - 90 = 20 to 110 + 90
        // + 15 = 215, the next reaches at most 199 + 7 = 206 and the last 219, so no value wraps
        // into a false edge.
        row[3 * x] = uint8_t(110 + 90 * wave + ((x * 7 + y * 3) & 15));
        row[3 * x + 1] = uint8_t(x * 200 / kWidth + ((x ^ y) & 7));
        row[3 * x + 2] = uint8_t(y * 220 / kHeight);
      }
    }
    return out;
  }();
  return image;
}

LMemoryBlock Encoded(LImageEncoderFunc encoder, int id, int quality) {
  LImageEncodeSettings settings;
  // Both qualities are set, so the helper serves either encoder and the caller only picks the
  // function and id.
  settings.avif.quality = quality;
  settings.heif.quality = quality;
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &SourceImage();
  request.id = id;
  request.settings = &settings;
  request.memoryOutput = &output;
  // A failed encoder may have written some bytes already; freeing the block brings the size to 0,
  // the sign of failure that callers look for.
  if (encoder(nullptr, &request) != 0) block.Free();
  return block;
}

const LMemoryBlock& HeifFile() {
  static const LMemoryBlock file = Encoded(EncodeHeifImage, kImageCodecHEIF, 80);
  return file;
}

const LMemoryBlock& AvifFile() {
  static const LMemoryBlock file = Encoded(EncodeAvifImage, kImageCodecAVIF, 80);
  return file;
}

void SetPixelBytes(benchmark::State& state) {
  // Counts decoded pixels at 3 bytes each, 2400 * 1600 * 3 = 11,520,000 a pass, not the compressed
  // size, so rates compare across formats and sides.
  state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 3);
}

void BM_HeifDecodeOurs(benchmark::State& state) {
  if (HeifFile().GetSize() == 0) return state.SkipWithError("no HEIF file");
  // One decode ahead of the loop keeps first-call costs out of the timing. The size check above
  // has already caused the file to be encoded.
  qvbench::DecodeOnce(DecodeHeifImage, HeifFile());
  qvbench::DecodeLoop(state, DecodeHeifImage, HeifFile());
}
BENCHMARK(BM_HeifDecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeifDecodeLibheif(benchmark::State& state) {
  const LMemoryBlock& file = HeifFile();
  if (file.GetSize() == 0) return state.SkipWithError("no HEIF file");
  for (auto _ : state) {
    heif_context* context = heif_context_alloc();
    // The steps below are joined with ||, so the first failure ends the chain and later pointers
    // stay null; picture is tested before its plane is read.
    heif_image_handle* handle = nullptr;
    heif_image* picture = nullptr;
    // The context refers to the caller's bytes instead of copying them, so they must outlive it;
    // the static file does.
    if (heif_context_read_from_memory_without_copy(context, file.GetData(), file.GetSize(), nullptr)
                .code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok ||
        heif_decode_image(handle, &picture, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          nullptr)
                .code != heif_error_Ok)
      state.SkipWithError("libheif failed");
    int stride = 0;
    if (picture)
      benchmark::DoNotOptimize(
          heif_image_get_plane_readonly(picture, heif_channel_interleaved, &stride));
    // Reached after a failure as well, so a failed pass also gives back its context.
    heif_image_release(picture);
    heif_image_handle_release(handle);
    heif_context_free(context);
  }
  SetPixelBytes(state);
}
BENCHMARK(BM_HeifDecodeLibheif)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AvifDecodeOurs(benchmark::State& state) {
  if (AvifFile().GetSize() == 0) return state.SkipWithError("no AVIF file");
  qvbench::DecodeOnce(DecodeAvifImage, AvifFile());
  qvbench::DecodeLoop(state, DecodeAvifImage, AvifFile());
}
BENCHMARK(BM_AvifDecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AvifDecodeLibavif(benchmark::State& state) {
  const LMemoryBlock& file = AvifFile();
  if (file.GetSize() == 0) return state.SkipWithError("no AVIF file");
  for (auto _ : state) {
    avifDecoder* decoder = avifDecoderCreate();
    decoder->codecChoice = AVIF_CODEC_CHOICE_AOM;  // as ours: the decoder that keeps quiet
    decoder->maxThreads = 1;
    avifImage* image = avifImageCreateEmpty();
    avifRGBImage rgb;
    if (avifDecoderReadMemory(decoder, image, file.GetData(), file.GetSize()) != AVIF_RESULT_OK)
      state.SkipWithError("libavif failed");
    avifRGBImageSetDefaults(&rgb, image);
    // The defaults are taken from the decoded image and would overwrite these two fields if set
    // afterwards. Both must also be in place before the allocation, which sizes rows from them:
    // 2400 pixels at 3 bytes make 7200 bytes.
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb);
    if (avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK) state.SkipWithError("libavif failed");
    benchmark::DoNotOptimize(rgb.pixels);
    // The pixel buffer belongs to rgb, not to image, so it is freed separately.
    avifRGBImageFreePixels(&rgb);
    avifImageDestroy(image);
    avifDecoderDestroy(decoder);
  }
  SetPixelBytes(state);
}
BENCHMARK(BM_AvifDecodeLibavif)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeifEncodeOurs(benchmark::State& state) {
  for (auto _ : state) {
    LMemoryBlock block = Encoded(EncodeHeifImage, kImageCodecHEIF, 80);
    if (block.GetSize() == 0) state.SkipWithError("encode failed");
  }
  SetPixelBytes(state);
}
// Fixed at one pass, so the reported time is a single sample and not an average.
BENCHMARK(BM_HeifEncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_AvifEncodeOurs(benchmark::State& state) {
  for (auto _ : state) {
    LMemoryBlock block = Encoded(EncodeAvifImage, kImageCodecAVIF, 80);
    if (block.GetSize() == 0) state.SkipWithError("encode failed");
  }
  SetPixelBytes(state);
}
BENCHMARK(BM_AvifEncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf(
      "\nlibrary alone / our route, same file (1.00 = nothing added; above 1: ours faster)\n");
  // The library goes first and ours second: 50 ms against 52 ms gives 0.96, so a value below 1 is
  // the cost of our side.
  PrintTimeRatio(times, "HEIF decode", "BM_HeifDecodeLibheif", "BM_HeifDecodeOurs");
  PrintTimeRatio(times, "AVIF decode", "BM_AvifDecodeLibavif", "BM_AvifDecodeOurs");
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksAndPrintRatios(argc, argv, PrintRatios); }
