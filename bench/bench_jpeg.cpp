// JPEG through the system image route against libjpeg-turbo driven as its own tools drive it
// (djpeg into RGB rows, cjpeg from them), both in this process on one thread: a 12-megapixel
// picture decoded and encoded again at quality 85, and the decode at a reduced DCT scale that
// callers which shrink the picture use. Medians of repetitions run in random interleaved order;
// before timing, both sides' pictures and files are checked against each other (largest pixel
// difference of the decodes, PSNR of each re-encoded file against the decode, sizes).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "BenchSystemImage.h"
#include "codecs/LMemoryOutput.h"
#include "BenchTimes.h"
#include "codecs/builtin/BuiltinCodecs.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kQuality = 85;

const LMemoryBlock& Source() {
  static LMemoryBlock file;
  if (file.GetSize() == 0) {
    const LImageBuffer photo = qvbench::MakePhoto(kWidth, kHeight, false);
    qvbench::EncodeThroughRoute(photo, kSystemEncodeJPEG, kQuality, 6, file);
  }
  return file;
}

void Ours(benchmark::State& state) {
  LImageBuffer image;
  LMemoryBlock out;
  for (auto _ : state) {
    if (qvbench::DecodeThroughRoute(Source(), image) != 0 ||
        !qvbench::EncodeThroughRoute(image, kSystemEncodeJPEG, kQuality, 6, out)) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(out.GetData());
  }
  state.counters["bytes_out"] = double(out.GetSize());
}

void OursDecodeOnly(benchmark::State& state) {
  LImageBuffer image;
  for (auto _ : state) {
    if (qvbench::DecodeThroughRoute(Source(), image, int32_t(state.range(0))) != 0) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(image.GetPixels());
  }
}

struct PeerErrors {
  jpeg_error_mgr manager;
  jmp_buf leave;
};
void PeerLeave(j_common_ptr info) { longjmp(reinterpret_cast<PeerErrors*>(info->err)->leave, 1); }

// djpeg's decode: RGB rows, default settings, scaled by 1/denominator.
bool PeerDecode(const LMemoryBlock& file, std::vector<uint8_t>& rgb, unsigned denominator,
                JDIMENSION& width, JDIMENSION& height) {
  jpeg_decompress_struct info;
  PeerErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = PeerLeave;
  if (setjmp(errors.leave)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.GetData(), static_cast<unsigned long>(file.GetSize()));
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = denominator;
  jpeg_start_decompress(&info);
  width = info.output_width;
  height = info.output_height;
  rgb.resize(size_t(width) * height * 3);
  while (info.output_scanline < height) {
    JSAMPROW row = &rgb[size_t(info.output_scanline) * width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// cjpeg's encode: RGB rows at the quality, default settings.
bool PeerEncode(const std::vector<uint8_t>& rgb, JDIMENSION width, JDIMENSION height,
                unsigned char** bytes, unsigned long* size) {
  jpeg_compress_struct info;
  PeerErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = PeerLeave;
  if (setjmp(errors.leave)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, bytes, size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(info.next_scanline) * width * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

void Peer(benchmark::State& state) {
  std::vector<uint8_t> rgb;
  unsigned long size = 0;
  for (auto _ : state) {
    JDIMENSION width = 0, height = 0;
    unsigned char* bytes = nullptr;
    size = 0;
    if (!PeerDecode(Source(), rgb, 1, width, height) ||
        !PeerEncode(rgb, width, height, &bytes, &size)) {
      state.SkipWithError("libjpeg failed");
      return;
    }
    benchmark::DoNotOptimize(bytes);
    free(bytes);
  }
  state.counters["bytes_out"] = double(size);
}

void PeerDecodeOnly(benchmark::State& state) {
  std::vector<uint8_t> rgb;
  for (auto _ : state) {
    JDIMENSION width = 0, height = 0;
    if (!PeerDecode(Source(), rgb, unsigned(state.range(0)), width, height)) {
      state.SkipWithError("libjpeg failed");
      return;
    }
    benchmark::DoNotOptimize(rgb.data());
  }
}

// R, G, B of our picture at (x, y), whatever its packing.
const uint8_t* OurPixel(const LImageBuffer& image, int x, int y) {
  const int bytes = image.GetPixelFormat() == PixelFormatBGR24 ? 3 : 4;
  return image.GetPixels() + uint64_t(y) * image.GetStride() + uint64_t(x) * bytes;
}

// Largest difference and PSNR of our picture against RGB rows of the same size; false when
// the sizes differ.
bool Compare(const LImageBuffer& ours, const std::vector<uint8_t>& rgb, JDIMENSION width,
             JDIMENSION height, int* largest, double* psnr) {
  if (ours.GetWidth() != int(width) || ours.GetHeight() != int(height)) return false;
  double sum = 0;
  *largest = 0;
  for (int y = 0; y < ours.GetHeight(); ++y) {
    for (int x = 0; x < ours.GetWidth(); ++x) {
      const uint8_t* p = OurPixel(ours, x, y);
      const uint8_t* q = &rgb[(size_t(y) * width + x) * 3];
      for (int c = 0; c < 3; ++c) {
        const int d = int(p[2 - c]) - int(q[c]);
        *largest = std::max(*largest, std::abs(d));
        sum += double(d) * d;
      }
    }
  }
  const double mse = sum / (3.0 * width * height);
  *psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  return true;
}

// Both sides decode the source alike (full size and reduced) and write files of like quality
// and size; false, with the reason printed, when they do not.
bool CheckOutputs() {
  LImageBuffer ours;
  std::vector<uint8_t> rgb;
  JDIMENSION width = 0, height = 0;
  int largest = 0;
  double psnr = 0;
  if (qvbench::DecodeThroughRoute(Source(), ours) != 0 || !PeerDecode(Source(), rgb, 1, width, height) ||
      !Compare(ours, rgb, width, height, &largest, &psnr) || largest > 2) {
    std::fprintf(stderr, "check: the full-size decodes differ (largest %d)\n", largest);
    return false;
  }
  std::printf("check: full-size decodes differ by at most %d (PSNR %.1f dB)\n", largest, psnr);
  // Each side's q85 file against the decode it was made from.
  LMemoryBlock ourFile;
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  if (!qvbench::EncodeThroughRoute(ours, kSystemEncodeJPEG, kQuality, 6, ourFile) ||
      !PeerEncode(rgb, width, height, &bytes, &size)) {
    return false;
  }
  LMemoryBlock theirFile;
  {
    LMemoryWriter writer;
    writer.Open(&theirFile);
    writer.Write(bytes, size);
    writer.Close();
  }
  free(bytes);
  double psnrs[2] = {0, 0};
  const LMemoryBlock* files[2] = {&ourFile, &theirFile};
  for (int side = 0; side < 2; ++side) {
    LImageBuffer back;
    if (qvbench::DecodeThroughRoute(*files[side], back) != 0 ||
        !Compare(back, rgb, width, height, &largest, &psnrs[side])) {
      return false;
    }
  }
  std::printf("check: q85 files ours %.0f KiB PSNR %.2f dB, libjpeg %.0f KiB PSNR %.2f dB\n",
              ourFile.GetSize() / 1024.0, psnrs[0], theirFile.GetSize() / 1024.0, psnrs[1]);
  if (std::fabs(psnrs[0] - psnrs[1]) > 0.5) return false;
  // The reduced decodes: the same scale on both sides.
  if (qvbench::DecodeThroughRoute(Source(), ours, 1000) != 0 ||
      !PeerDecode(Source(), rgb, 4, width, height) ||
      !Compare(ours, rgb, width, height, &largest, &psnr) || largest > 2) {
    std::fprintf(stderr, "check: the reduced decodes differ\n");
    return false;
  }
  std::printf("check: 1/4 decodes (%ux%u) differ by at most %d\n", width, height, largest);
  return true;
}

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nour time / libjpeg-turbo's (djpeg | cjpeg work in-process), one thread each "
              "(at most 1.10 wanted)\n");
  auto ratio = [&](const char* label, const std::string& ours, const std::string& theirs) {
    const double o = times.Find(ours), t = times.Find(theirs);
    if (o > 0 && t > 0) std::printf("  %-36s %6.2f\n", label, o / t);
  };
  ratio("decode + encode q85, 12 MP", "jpeg_decode_encode/ours", "jpeg_decode_encode/libjpeg");
  ratio("decode only, full size", "jpeg_decode/ours/0", "jpeg_decode/libjpeg/1");
  ratio("decode at 1/4 (for a 1000 px target)", "jpeg_decode/ours/1000", "jpeg_decode/libjpeg/4");
}

}  // namespace

int main(int argc, char** argv) {
  RegisterBuiltinCodecs();
  // Freed buffers up to 64 MB stay with the process, so that our picture, made anew by each
  // decode, reuses pages as the peer's reused row buffer does: neither side is timed faulting
  // fresh pages in.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  if (Source().GetSize() == 0 || !CheckOutputs()) return 1;  // before any timing
  benchmark::RegisterBenchmark("jpeg_decode_encode/ours", Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("jpeg_decode_encode/libjpeg", Peer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("jpeg_decode/ours", OursDecodeOnly)
      ->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("jpeg_decode/libjpeg", PeerDecodeOnly)
      ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
  std::vector<char*> args = InterleavedArguments(argc, argv);
  return RunBenchmarksAndPrintRatios(int(args.size()) - 1, args.data(), PrintRatios);
}
