// PNG through libpng: every colour type and bit depth decoded straight into pixel-format-0 rows
// by the library's own transforms (palettes and transparency expanded, grey widened, 16-bit
// samples scaled with rounding), interlaced files passed into the same rows; encoding from the
// buffer's rows, with alpha only when the image has transparency.
//
// libpng leaves on errors through longjmp (our error function jumps to a jmp_buf of ours): the
// functions that call it keep only plain data in their frames.
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/PngComponent.h"
#include "image/model/LImageBuffer.h"
#include "platform/imageio/SystemCodecs.h"

namespace {

// Filtered, deflated rows need at least a few bits per row and pixel group; a far larger claim
// is refused before the picture is allocated.
constexpr uint64_t kMaxPixelsPerByte = 8192;
constexpr uint32_t kPngStreamBuffer = 256 * 1024;

struct PngContext {
  jmp_buf leave;
  char message[256];
  const LSystemInput* input;
  uint64_t offset;
  LSystemOutput* output;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp text) {
  auto* context = static_cast<PngContext*>(GetSharedPngComponent()->png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", text ? text : "PNG error");
  longjmp(context->leave, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
  auto* context = static_cast<PngContext*>(GetSharedPngComponent()->png_get_io_ptr(png));
  const uint64_t got = context->input->ReadAt(context->offset, out, count);
  context->offset += got;
  if (got != count) OnPngError(png, "The PNG data ends early.");
}

void WritePngBytes(png_structp png, png_bytep data, size_t count) {
  auto* context = static_cast<PngContext*>(GetSharedPngComponent()->png_get_io_ptr(png));
  if (!context->output->Write(data, count)) OnPngError(png, "The PNG file could not be written.");
}

void FlushPng(png_structp) {}

struct DecodeState {
  const LSystemDecodeOptions* options;
  LImageBuffer* out;
  std::string* error;
  uint32_t xPixelsPerMetre = 0;
  uint32_t yPixelsPerMetre = 0;
  int32_t bitsPerPixel = 0;
};

bool AllocateRows(DecodeState& state, uint32_t width, uint32_t height, uint64_t inputBytes) {
  return CreateDecodedImage(*state.out, width, height, inputBytes, kMaxPixelsPerByte,
                            *state.error);
}

int RunPngDecode(const LPngComponent& lib, LProgressHandler* progress, const LSystemInput& input,
                 DecodeState& state) {
  PngContext context;
  context.message[0] = 0;
  context.input = &input;
  context.offset = 0;
  context.output = nullptr;
  png_structp png = lib.png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError,
                                               OnPngWarning);
  if (!png) {
    *state.error = "The PNG library could not start.";
    return 2;
  }
  png_infop info = lib.png_create_info_struct(png);
  volatile bool cancelled = false;
  if (!info || setjmp(context.leave)) {
    lib.png_destroy_read_struct(&png, &info, nullptr);
    if (cancelled) return 1;
    *state.error = context.message[0] ? context.message : "The PNG data is damaged.";
    return 2;
  }
  lib.png_set_read_fn(png, &context, ReadPngBytes);
  // Ancillary chunks with bad checksums are skipped, as other readers do; critical ones fail.
  lib.png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
  lib.png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  lib.png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  const int channels = lib.png_get_channels(png, info);
  state.bitsPerPixel = channels * depth;
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (lib.png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    state.xPixelsPerMetre = resX;
    state.yPixelsPerMetre = resY;
  }
  // To 8-bit B, G, R, A whatever the file holds.
  lib.png_set_expand(png);
  if (depth == 16) lib.png_set_scale_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
    lib.png_set_gray_to_rgb(png);
  lib.png_set_bgr(png);
  lib.png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = lib.png_set_interlace_handling(png);
  lib.png_read_update_info(png, info);
  if (lib.png_get_rowbytes(png, info) != uint64_t{width} * 4) {
    std::snprintf(context.message, sizeof context.message, "The PNG layout is not supported.");
    longjmp(context.leave, 1);
  }
  if (!AllocateRows(state, width, height, input.Size())) longjmp(context.leave, 1);
  uint8_t* pixels = state.out->GetWritablePixels();
  const uint64_t stride = state.out->GetStride();
  const uint64_t total = uint64_t{height} * passes;
  uint64_t done = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y, ++done) {
      if (progress && (y & 63) == 0) {
        progress->SetProgress(double(done) / total);
        if (progress->IsCancelled()) {
          cancelled = true;
          longjmp(context.leave, 1);
        }
      }
      // Later passes of an interlaced file fill in the rows the earlier ones began.
      lib.png_read_row(png, pixels + uint64_t{y} * stride, nullptr);
    }
  }
  // Chunks after the picture are not needed: the picture is complete.
  lib.png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

struct EncodeJob {
  const LImageBuffer* image;  // pixel format 0
  int level;
  bool alpha;
  uint32_t pixelsPerMetre;
  // The rows written: all, or a band of them as a picture of its own.
  uint32_t firstRow = 0;
  uint32_t rowCount = 0;
};

EncodeJob MakeEncodeJob(const LImageBuffer& image, const LImageBuffer& bgra, int level, bool keepAlpha) {
  EncodeJob job;
  job.image = &bgra;
  job.level = level < 0 ? 6 : level > 9 ? 9 : level;
  job.alpha = keepAlpha || HasTransparency(bgra);
  // The horizontal resolution serves both directions, as for every format of the route.
  job.pixelsPerMetre = image.GetResolutionX();
  job.rowCount = static_cast<uint32_t>(bgra.GetHeight());
  return job;
}

bool RunPngEncode(const LPngComponent& lib, LProgressHandler* progress, const EncodeJob& job,
                  LSystemOutput& out, std::string& error) {
  PngContext context;
  context.message[0] = 0;
  context.input = nullptr;
  context.offset = 0;
  context.output = &out;
  png_structp png = lib.png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError,
                                                OnPngWarning);
  if (!png) {
    error = "The PNG library could not start.";
    return false;
  }
  png_infop info = lib.png_create_info_struct(png);
  if (!info || setjmp(context.leave)) {
    lib.png_destroy_write_struct(&png, &info);
    error = context.message[0] ? context.message : "The PNG file could not be written.";
    return false;
  }
  const LImageBuffer& image = *job.image;
  const uint32_t width = static_cast<uint32_t>(image.GetWidth());
  const uint32_t height = job.rowCount;
  lib.png_set_write_fn(png, &context, WritePngBytes, FlushPng);
  lib.png_set_compression_level(png, job.level);
  lib.png_set_compression_buffer_size(png, kPngStreamBuffer);
  // Stored rows gain nothing from filters.
  if (job.level == 0) lib.png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  lib.png_set_IHDR(png, info, width, height, 8,
                   job.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (job.pixelsPerMetre)
    lib.png_set_pHYs(png, info, job.pixelsPerMetre, job.pixelsPerMetre, PNG_RESOLUTION_METER);
  lib.png_write_info(png, info);
  lib.png_set_bgr(png);
  if (!job.alpha) lib.png_set_filler(png, 0, PNG_FILLER_AFTER);
  const uint64_t stride = image.GetStride();
  const uint8_t* pixels = image.GetPixels() + uint64_t{job.firstRow} * stride;
  for (uint32_t y = 0; y < height; ++y) {
    if (progress && (y & 63) == 0) progress->SetProgress(double(y) / height);
    lib.png_write_row(png, const_cast<png_bytep>(pixels + uint64_t{y} * stride));
  }
  lib.png_write_end(png, info);
  lib.png_destroy_write_struct(&png, &info);
  return !out.HasFailed();
}

class PngFrameReader : public LSystemFrameReader {
 public:
  int Open(LProgressHandler*, const LSystemInput& in) override {
    uint8_t head[8];
    if (!in.ReadExactly(0, head, 8) || !IsPngContent(head, 8)) {
      error = "The data is not a PNG file.";
      return 2;
    }
    input = &in;
    return 0;
  }
  uint64_t GetFrameCount() const override { return input ? 1 : 0; }
  int DecodeFrame(LProgressHandler* progress, uint64_t n, const LSystemDecodeOptions& options,
                  LImageBuffer* out, int32_t* bitsPerPixel) override {
    if (bitsPerPixel) *bitsPerPixel = 0;
    if (!input || n != 1 || !out) return 2;
    const LPngComponent* lib = GetSharedPngComponent();
    if (!lib) {
      error = "The PNG library is not available.";
      return 2;
    }
    DecodeState state{&options, out, &error};
    const int result = RunPngDecode(*lib, progress, *input, state);
    if (result != 0) {
      out->Clear();
      return result;
    }
    SetDecodedResolution(*out, state.xPixelsPerMetre, state.yPixelsPerMetre);
    if (bitsPerPixel) *bitsPerPixel = state.bitsPerPixel;
    return 0;
  }

 private:
  const LSystemInput* input = nullptr;
};

}  // namespace

bool IsPngContent(const uint8_t* head, uint64_t length) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return length >= 8 && std::memcmp(head, kSignature, 8) == 0;
}

LSystemFrameReader* NewPngFrameReader() { return new (std::nothrow) PngFrameReader; }

namespace {

// The library and the rows in pixel format 0 (in converted when the image has another one); null
// with the reason in error when either is missing.
const LPngComponent* PrepareEncode(const LImageBuffer& image, LImageBuffer& converted,
                                   const LImageBuffer** bgra, std::string& error) {
  const LPngComponent* lib = GetSharedPngComponent();
  if (!lib) {
    error = "The PNG library is not available.";
    return nullptr;
  }
  *bgra = AsBgra(image, converted);
  if (!*bgra) {
    error = "The image could not be converted for PNG.";
    return nullptr;
  }
  return lib;
}

}  // namespace

bool EncodePngFile(LProgressHandler* progress, const LImageBuffer& image, int level,
                   bool keepAlpha, LSystemOutput& out, std::string& error) {
  LImageBuffer converted;
  const LImageBuffer* bgra = nullptr;
  const LPngComponent* lib = PrepareEncode(image, converted, &bgra, error);
  if (!lib) return false;
  const EncodeJob job = MakeEncodeJob(image, *bgra, level, keepAlpha);
  return RunPngEncode(*lib, progress, job, out, error);
}

bool MeasurePngFileSize(const LImageBuffer& image, int level, bool keepAlpha, uint64_t* bytes,
                        std::string& error) {
  LImageBuffer converted;
  const LImageBuffer* bgra = nullptr;
  const LPngComponent* lib = PrepareEncode(image, converted, &bgra, error);
  if (!lib) return false;
  const EncodeJob whole = MakeEncodeJob(image, *bgra, level, keepAlpha);
  std::atomic<uint64_t> total{0};
  std::atomic<int> bands{0};
  std::atomic<bool> failed{false};
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t(bgra->GetWidth()) * 4);
  LParallelBands::Run(int(whole.rowCount), minRows, 1, [&](int firstRow, int endRow) {
    EncodeJob band = whole;
    band.firstRow = uint32_t(firstRow);
    band.rowCount = uint32_t(endRow - firstRow);
    LMemoryBlock block;
    LMemoryOutput memory(&block);
    LSystemOutput out(&memory);
    std::string bandError;
    if (!RunPngEncode(*lib, nullptr, band, out, bandError)) failed = true;
    memory.writer.Close();
    total += block.GetSize();
    ++bands;
  });
  if (failed) {
    error = "The PNG data could not be measured.";
    return false;
  }
  // Every band but one repeats the signature and the header, resolution and end chunks.
  const uint64_t repeated = 8 + 25 + 12 + (whole.pixelsPerMetre ? 21 : 0);
  *bytes = total - uint64_t(std::max(0, bands - 1)) * repeated;
  return true;
}
