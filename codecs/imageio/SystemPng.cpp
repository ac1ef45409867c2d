// PNG through libpng: every colour type and bit depth decoded straight into pixel-format-0 rows
// by the library's own transforms (palettes and transparency expanded, grey widened, 16-bit
// samples scaled with rounding), interlaced files passed into the same rows; encoding from the
// buffer's rows, with alpha only when the image has transparency, or from their indices into a
// palette of the image's colours (colour type 3, the transparent entry named by tRNS). Truecolour
// rows are filtered and deflated band by band beside libpng (PngImageData), which writes the
// chunks as the bands come.
//
// libpng leaves on errors through longjmp (our error function jumps to a jmp_buf of ours): the
// functions that call it keep only plain data in their frames.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ColourConversion.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/PngComponent.h"
#include "codecs/imageio/PngImageData.h"
#include "codecs/imageio/SystemCodecs.h"
#include "image/colour/GenerateColorPalette.h"
#include "image/colour/PaletteMapping.h"
#include "image/geometry/FilteredScaler.h"
#include "image/geometry/RowBoxReducer.h"
#include "image/geometry/RowPointSampler.h"
#include "image/model/LColourProfile.h"
#include "image/model/LImageBuffer.h"

namespace {

// Filtered, deflated rows need at least a few bits per row and pixel group; a far larger claim
// is refused before the picture is allocated.
constexpr uint64_t kMaxPixelsPerByte = 8192;
constexpr uint32_t kPngStreamBuffer = uint32_t(LPngImageStream::kPieceBytes);
// libpng reads a text, EXIF or palette-suggestion chunk whole into a cleared buffer of the length
// the chunk declares, with no limit of its own: a few bytes claiming hundreds of megabytes had it
// allocate and clear them before the read failed. The decoder asks only for the chunks below
// (besides the palette and transparency, whose sizes libpng checks); every other one is skipped
// unread, and a profile is held to the size every other route keeps.
constexpr png_byte kChunksRead[] = "cHRM\0gAMA\0iCCP\0pHYs\0sRGB";
constexpr uint64_t kMaxChunkBytes = LColourProfile::kMaxSize;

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

// The rows of a smooth shrink straight into the picture at its scaled size.
class RowsIntoPicture final : public LScaledRowTarget {
 public:
  LImageBuffer* out = nullptr;
  uint8_t* Row(int y) override { return out->GetWritablePixels() + uint64_t(y) * out->GetStride(); }
  void RowsDone(int) override {}
};

struct DecodeState {
  const LSystemDecodeOptions* options = nullptr;
  LImageBuffer* out = nullptr;
  std::string* error = nullptr;
  uint32_t xPixelsPerMetre = 0;
  uint32_t yPixelsPerMetre = 0;
  int32_t bitsPerPixel = 0;
  LColourProfileRef profile;
  bool grey = false;  // stored as grey, expanded to equal red, green and blue
  // A picture the caller will shrink goes through one row into the reducer, or into the point
  // sampler for a nearest-neighbour shrink, instead of being held whole (only rows that come
  // once: interlaced files keep the whole picture).
  LRowBoxReducer reducer;
  LRowPointSampler sampler;
  bool sampling = false;
  std::vector<uint8_t> row;
  // An opaque picture the caller shrinks smoothly by less than the reducer's least factor goes
  // through the row scaler into the picture at its scaled size: neither the decoded picture nor
  // a second copy of it is held whole.
  std::unique_ptr<LRowScaler> scaler;
  RowsIntoPicture scaledRows;
};

// The whole factor the caller's size rule allows for a width x height picture; 1 for none.
uint32_t ReductionFactor(const LSystemDecodeOptions& options, uint32_t width, uint32_t height) {
  if (!options.sizeRule) return 1;
  int32_t minWidth = options.minWidth, minHeight = options.minHeight;
  options.sizeRule->GetLeastSize(int32_t(width), int32_t(height), &minWidth, &minHeight);
  return LRowBoxReducer::FactorCovering(width, height, minWidth, minHeight);
}

// The size a caller that shrinks by point sampling takes the picture to; false for none.
bool SampledSize(const LSystemDecodeOptions& options, uint32_t width, uint32_t height,
                 int32_t& sampledWidth, int32_t& sampledHeight) {
  return options.sizeRule &&
         options.sizeRule->GetSampledSize(int32_t(width), int32_t(height), &sampledWidth,
                                          &sampledHeight) &&
         sampledWidth > 0 && sampledHeight > 0 && uint32_t(sampledWidth) <= width &&
         uint32_t(sampledHeight) <= height;
}

// The size a caller that shrinks smoothly takes the picture to, smaller on both sides; false for
// none.
bool ScaledSize(const LSystemDecodeOptions& options, uint32_t width, uint32_t height,
                int32_t& scaledWidth, int32_t& scaledHeight) {
  return options.sizeRule &&
         options.sizeRule->GetScaledSize(int32_t(width), int32_t(height), &scaledWidth,
                                         &scaledHeight) &&
         scaledWidth > 0 && scaledHeight > 0 && uint32_t(scaledWidth) < width &&
         uint32_t(scaledHeight) < height;
}

// Called between libpng calls: the scaler and the scaled picture are made here, out of the
// jump's way. The scaled rows go to the caller's target when it took them, else into the picture.
bool StartScaledRows(DecodeState& state, uint32_t width, uint32_t height, int32_t scaledWidth,
                     int32_t scaledHeight, uint64_t inputBytes, LScaledRowTarget* target) {
  if (!target && !CreateDecodedImage(*state.out, uint32_t(scaledWidth), uint32_t(scaledHeight),
                                     inputBytes, kMaxPixelsPerByte, *state.error))
    return false;
  state.scaledRows.out = state.out;
  state.scaler = LRowScaler::Make(int(width), int(height), scaledWidth, scaledHeight,
                                  target ? target : &state.scaledRows);
  if (state.scaler) return true;
  *state.error = "There is not enough memory for the image.";
  return false;
}

// Called between libpng calls: the reducer's or sampler's rows are allocated here, out of the
// jump's way. The output is outWidth x outHeight.
bool StartReducedRows(DecodeState& state, uint32_t width, uint32_t height, uint32_t factor,
                      uint32_t outWidth, uint32_t outHeight, uint64_t inputBytes) {
  if (!IsDecodableSize(width, height, inputBytes, kMaxPixelsPerByte, *state.error)) return false;
  if (!CreateDecodedImage(*state.out, outWidth, outHeight, inputBytes, kMaxPixelsPerByte,
                          *state.error))
    return false;
  try {
    state.row.resize(uint64_t{width} * 4);
  } catch (const std::bad_alloc&) {
    *state.error = "There is not enough memory for the image.";
    return false;
  }
  if (state.sampling ? state.sampler.Start(state.out, width, height)
                     : state.reducer.Start(state.out, width, height, factor))
    return true;
  *state.error = "There is not enough memory for the image.";
  return false;
}

// Called between libpng calls: nothing here can be left by a jump.
void KeepEmbeddedProfile(const LPngComponent& lib, png_structp png, png_infop info,
                         DecodeState& state) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (lib.png_get_iCCP(png, info, &name, &compression, &profile, &length) & PNG_INFO_iCCP) {
    state.profile = LColourProfile::FromBytes(profile, length);
    return;
  }
  // Without a profile the sRGB chunk says sRGB; else gAMA, with cHRM's primaries when present,
  // describes the values.
  int intent = 0;
  double gamma = 0;
  if (lib.png_get_sRGB(png, info, &intent) & PNG_INFO_sRGB ||
      !(lib.png_get_gAMA(png, info, &gamma) & PNG_INFO_gAMA))
    return;
  double xy[8];
  const bool primaries = lib.png_get_cHRM(png, info, &xy[0], &xy[1], &xy[2], &xy[3], &xy[4],
                                          &xy[5], &xy[6], &xy[7]) &
                         PNG_INFO_cHRM;
  state.profile = ProfileOfGammaAndPrimaries(gamma, primaries ? xy : nullptr);
}

// The caller's target for the rows, asked between libpng calls, when the picture is checked as
// the whole one would be; null to decode the picture whole.
LScaledRowTarget* OfferRows(const LPngComponent& lib, png_structp png, png_infop info,
                            uint32_t width, uint32_t height, int colour, uint64_t inputBytes,
                            DecodeState& state) {
  LDecodeSizeRule* rule = state.options->sizeRule;
  // A claim beyond the bounds fails as the whole picture's allocation does.
  if (!rule || width > INT32_MAX || height > INT32_MAX ||
      !IsDecodableSize(width, height, inputBytes, kMaxPixelsPerByte, *state.error))
    return nullptr;
  LDecodedRowsFacts facts;
  facts.width = int32_t(width);
  facts.height = int32_t(height);
  facts.opaque = !(colour & PNG_COLOR_MASK_ALPHA) && !lib.png_get_valid(png, info, PNG_INFO_tRNS);
  facts.xPixelsPerMetre = state.xPixelsPerMetre;
  facts.yPixelsPerMetre = state.yPixelsPerMetre;
  facts.profile = LColourProfile::Fitting(state.profile, state.grey);
  return rule->TakeRows(facts);
}

bool AllocateRows(DecodeState& state, uint32_t width, uint32_t height, uint64_t inputBytes) {
  return CreateDecodedImage(*state.out, width, height, inputBytes, kMaxPixelsPerByte,
                            *state.error);
}

// The rows through the scaler, a step's worth at a time. Only plain data lives in this frame;
// the scaler is the caller's.
void ReadScaledRows(const LPngComponent& lib, png_structp png, PngContext& context,
                    LProgressHandler* progress, uint32_t height, LRowScaler& scaler,
                    volatile bool& cancelled) {
  uint8_t* rows[LRowScaler::kRowsPerStep];
  for (uint32_t done = 0; done < height;) {
    if (progress) {
      progress->SetProgress(double(done) / height);
      if (progress->IsCancelled()) {
        cancelled = true;
        longjmp(context.leave, 1);
      }
    }
    const int count = scaler.NextRows(rows);
    for (int i = 0; i < count; ++i) lib.png_read_row(png, rows[i], nullptr);
    if (count <= 0 || !scaler.AddRows(count)) {
      std::snprintf(context.message, sizeof context.message,
                    "There is not enough memory for the image.");
      longjmp(context.leave, 1);
    }
    done += uint32_t(count);
  }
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
  lib.png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  lib.png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kChunksRead,
                                  int(sizeof kChunksRead / 5));
  lib.png_set_chunk_malloc_max(png, kMaxChunkBytes);
  // Ancillary chunks with bad checksums are skipped, as other readers do; critical ones fail.
  lib.png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
  lib.png_read_info(png, info);
  KeepEmbeddedProfile(lib, png, info, state);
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
  state.grey = colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA;
  if (state.grey) lib.png_set_gray_to_rgb(png);
  lib.png_set_bgr(png);
  lib.png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = lib.png_set_interlace_handling(png);
  lib.png_read_update_info(png, info);
  if (lib.png_get_rowbytes(png, info) != uint64_t{width} * 4) {
    std::snprintf(context.message, sizeof context.message, "The PNG layout is not supported.");
    longjmp(context.leave, 1);
  }
  const uint32_t factor = passes == 1 ? ReductionFactor(*state.options, width, height) : 1;
  int32_t sampledWidth = 0, sampledHeight = 0;
  state.sampling = passes == 1 && factor == 1 &&
                   SampledSize(*state.options, width, height, sampledWidth, sampledHeight);
  const bool opaque =
      !(colour & PNG_COLOR_MASK_ALPHA) && !lib.png_get_valid(png, info, PNG_INFO_tRNS);
  int32_t scaledWidth = 0, scaledHeight = 0;
  const bool scaled = passes == 1 && factor == 1 && !state.sampling && opaque &&
                      ScaledSize(*state.options, width, height, scaledWidth, scaledHeight);
  if (scaled) {
    // Checked as the whole picture would be, before a caller that writes the scaled picture as
    // it is takes its rows as they come.
    if (!IsDecodableSize(width, height, input.Size(), kMaxPixelsPerByte, *state.error))
      longjmp(context.leave, 1);
    LScaledRowTarget* const target = OfferRows(lib, png, info, uint32_t(scaledWidth),
                                               uint32_t(scaledHeight), colour, input.Size(), state);
    if (!StartScaledRows(state, width, height, scaledWidth, scaledHeight, input.Size(), target))
      longjmp(context.leave, 1);
    ReadScaledRows(lib, png, context, progress, height, *state.scaler, cancelled);
    state.scaler.reset();
    lib.png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  const bool byRows = factor > 1 || state.sampling;
  const uint32_t outWidth =
      state.sampling ? uint32_t(sampledWidth) : LRowBoxReducer::ReducedSide(width, factor);
  const uint32_t outHeight =
      state.sampling ? uint32_t(sampledHeight) : LRowBoxReducer::ReducedSide(height, factor);
  // A caller that writes the picture as it is may take the rows as they come.
  LScaledRowTarget* const target =
      byRows || passes != 1 ? nullptr
                            : OfferRows(lib, png, info, width, height, colour, input.Size(), state);
  if (!target &&
      !(byRows ? StartReducedRows(state, width, height, factor, outWidth, outHeight, input.Size())
               : AllocateRows(state, width, height, input.Size())))
    longjmp(context.leave, 1);
  uint8_t* pixels = target ? nullptr : byRows ? state.row.data() : state.out->GetWritablePixels();
  const uint64_t stride = byRows || target ? 0 : state.out->GetStride();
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
      if (target) {
        lib.png_read_row(png, target->Row(int(y)), nullptr);
        target->RowsDone(int(y + 1));
        continue;
      }
      // Later passes of an interlaced file fill in the rows the earlier ones began.
      lib.png_read_row(png, pixels + uint64_t{y} * stride, nullptr);
      if (state.sampling) {
        state.sampler.AddRow(pixels, y);
      } else if (factor > 1) {
        state.reducer.AddRow(pixels, y);
      }
    }
  }
  // Chunks after the picture are not needed: the picture is complete.
  lib.png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

struct EncodeJob {
  const LImageBuffer* image = nullptr;  // pixel format 0, or 12 with the palette
  const ColorPalette* palette = nullptr;
  uint32_t width = 0;
  int level = 6;
  bool alpha = false;
  uint32_t pixelsPerMetre = 0;
  const LColourProfile* profile = nullptr;  // written as an iCCP chunk
  // The rows written: all, or a band of them as a picture of its own.
  uint32_t firstRow = 0;
  uint32_t rowCount = 0;
  double progressStart = 0;  // the rows' share of the progress starts here
};

// Palette entries as few bits as hold their indices.
int PaletteBitDepth(uint64_t count) { return count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8; }

// The bytes of the PLTE and tRNS chunks of a palette (none without one).
uint64_t PaletteChunkBytes(const ColorPalette* palette) {
  if (!palette) return 0;
  const uint64_t plte = 12 + 3 * palette->count;
  return plte + (palette->HasTransparentEntry() ? 12 + (palette->transparentIndex + 1) : 0);
}

void SetPngPalette(const LPngComponent& lib, png_structp png, png_infop info,
                   const ColorPalette& palette) {
  png_color entries[256];
  png_byte alpha[256];
  for (uint64_t i = 0; i < palette.count; ++i) {
    entries[i].red = palette.entries[3 * i + 2];
    entries[i].green = palette.entries[3 * i + 1];
    entries[i].blue = palette.entries[3 * i];
    alpha[i] = 255;
  }
  lib.png_set_PLTE(png, info, entries, int(palette.count));
  if (palette.HasTransparentEntry()) {
    // Entries past the transparent one stay opaque without being listed.
    alpha[palette.transparentIndex] = 0;
    lib.png_set_tRNS(png, info, alpha, int(palette.transparentIndex + 1), nullptr);
  }
}

EncodeJob MakeEncodeJob(const LImageBuffer& image, const LImageBuffer& bgra, int level, bool keepAlpha) {
  EncodeJob job;
  job.image = &bgra;
  job.width = static_cast<uint32_t>(bgra.GetWidth());
  job.level = level < 0 ? 6 : level > 9 ? 9 : level;
  job.alpha = keepAlpha || HasTransparency(bgra);
  // The horizontal resolution serves both directions, as for every format of the route.
  job.pixelsPerMetre = image.GetResolutionX();
  job.profile = RgbProfileOf(image.GetColourProfile());
  job.rowCount = static_cast<uint32_t>(bgra.GetHeight());
  return job;
}

// The file through libpng: the signature and the chunks before the image data, then, with
// rows, the rows filtered and deflated by libpng and the end.
bool RunPngEncode(const LPngComponent& lib, LProgressHandler* progress, const EncodeJob& job,
                  LSystemOutput& out, std::string& error, bool withRows) {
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
  const uint32_t width = job.width;
  const uint32_t height = job.rowCount;
  lib.png_set_write_fn(png, &context, WritePngBytes, FlushPng);
  lib.png_set_compression_level(png, job.level);
  lib.png_set_compression_buffer_size(png, kPngStreamBuffer);
  // Stored rows gain nothing from filters.
  if (job.level == 0) lib.png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  const int colour = job.palette ? PNG_COLOR_TYPE_PALETTE
                     : job.alpha  ? PNG_COLOR_TYPE_RGB_ALPHA
                                  : PNG_COLOR_TYPE_RGB;
  lib.png_set_IHDR(png, info, width, height, job.palette ? PaletteBitDepth(job.palette->count) : 8,
                   colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (job.palette) SetPngPalette(lib, png, info, *job.palette);
  if (job.pixelsPerMetre)
    lib.png_set_pHYs(png, info, job.pixelsPerMetre, job.pixelsPerMetre, PNG_RESOLUTION_METER);
  if (job.profile && job.profile->Size() <= 0xFFFFFFFFu) {
    // A profile libpng finds unfit is left out with a warning, never a failed file.
    lib.png_set_benign_errors(png, 1);
    lib.png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, job.profile->Data(),
                     png_uint_32(job.profile->Size()));
  }
  lib.png_write_info(png, info);
  if (withRows) {
    if (job.palette) {
      lib.png_set_packing(png);
    } else {
      lib.png_set_bgr(png);
      if (!job.alpha) lib.png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    const uint64_t stride = job.image->GetStride();
    const uint8_t* pixels = job.image->GetPixels() + uint64_t{job.firstRow} * stride;
    const double rowShare = 1 - job.progressStart;
    for (uint32_t y = 0; y < height; ++y) {
      if (progress && (y & 63) == 0)
        progress->SetProgress(job.progressStart + rowShare * y / height);
      lib.png_write_row(png, const_cast<png_bytep>(pixels + uint64_t{y} * stride));
    }
    lib.png_write_end(png, info);
  }
  lib.png_destroy_write_struct(&png, &info);
  return !out.HasFailed();
}

// One chunk: its length, type, data and the check sum of type and data.
bool WritePngChunk(LSystemOutput& out, const char* type, const uint8_t* data, uint64_t length) {
  uint8_t head[8] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                     uint8_t(length)};
  std::memcpy(head + 4, type, 4);
  uint32_t crc = uint32_t(crc32(0, head + 4, 4));
  if (length) crc = uint32_t(crc32(crc, data, uInt(length)));
  const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  return out.Write(head, 8) && (!length || out.Write(data, length)) && out.Write(tail, 4);
}

// The pieces of the stream made so far as IDAT chunks, and the end chunk after its last piece
// (once: `ended` says it is written). False when the stream or the output fails.
bool WriteImageChunks(LPngImageStream& stream, LSystemOutput& out, bool& ended,
                      std::string& error) {
  const uint8_t* piece = nullptr;
  uint64_t length = 0;
  for (;;) {
    if (!stream.Next(&piece, &length)) {
      error = "There is not enough memory to write the PNG file.";
      return false;
    }
    if (length == 0) break;
    if (!WritePngChunk(out, "IDAT", piece, length)) {
      error = "The PNG file could not be written.";
      return false;
    }
  }
  if (ended || !stream.Ended()) return true;
  ended = true;
  if (WritePngChunk(out, "IEND", nullptr, 0)) return true;
  error = "The PNG file could not be written.";
  return false;
}

// Truecolour rows are filtered and deflated beside libpng, which writes the chunks before them;
// the rest goes through libpng.
bool EncodePng(const LPngComponent& lib, LProgressHandler* progress, const EncodeJob& job,
               LSystemOutput& out, std::string& error) {
  LPngImageStream stream;
  if (!job.palette && job.level > 0) {
    LPngRowSource source;
    source.pixels = job.image->GetPixels() + uint64_t{job.firstRow} * job.image->GetStride();
    source.stride = uint64_t(job.image->GetStride());
    source.width = job.width;
    source.rows = job.rowCount;
    source.alpha = job.alpha;
    if (stream.Start(progress, job.progressStart, source, job.level)) {
      bool ended = false;
      return RunPngEncode(lib, progress, job, out, error, false) &&
             WriteImageChunks(stream, out, ended, error) && ended && !out.HasFailed();
    }
  }
  return RunPngEncode(lib, progress, job, out, error, true);
}

// The rows of a picture as a decoder reads them, written as they come: the chunks before the
// image data at once, then each band's as its rows are in.
class PngRowWriter final : public LPngRowWriter {
 public:
  explicit PngRowWriter(LSystemOutput& out) : out_(out) {}
  uint8_t* Row(int y) override { return stream.RowRoom(uint32_t(y)); }
  void RowsDone(int end) override {
    if (failed_) return;
    stream.RowsArrived(uint32_t(end));
    failed_ = !WriteImageChunks(stream, out_, ended_, error_);
  }
  bool Complete() const override { return !failed_ && ended_ && !out_.HasFailed(); }

  LPngImageStream stream;

 private:
  LSystemOutput& out_;
  bool failed_ = false, ended_ = false;
  std::string error_;
};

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
    DecodeState state;
    state.options = &options;
    state.out = out;
    state.error = &error;
    const int result = RunPngDecode(*lib, progress, *input, state);
    if (result != 0) {
      out->Clear();
      return result;
    }
    SetDecodedResolution(*out, state.xPixelsPerMetre, state.yPixelsPerMetre);
    out->SetColourProfile(LColourProfile::Fitting(state.profile, state.grey));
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

LPngRowWriter* NewPngRowWriter(const LDecodedRowsFacts& facts, int level, uint32_t paletteColours,
                               LSystemOutput& out) {
  // A palette and stored rows need libpng's rows, transparency a look at every pixel first.
  if (paletteColours || level <= 0 || !facts.opaque || facts.width <= 0 || facts.height <= 0)
    return nullptr;
  const LPngComponent* lib = GetSharedPngComponent();
  if (!lib) return nullptr;
  EncodeJob job;
  job.width = uint32_t(facts.width);
  job.rowCount = uint32_t(facts.height);
  job.level = level > 9 ? 9 : level;
  job.pixelsPerMetre = facts.xPixelsPerMetre;
  job.profile = RgbProfileOf(facts.profile);
  std::unique_ptr<PngRowWriter> writer(new (std::nothrow) PngRowWriter(out));
  std::string error;
  if (!writer ||
      !writer->stream.StartRows(job.width, job.rowCount, false, job.level,
                                LRowScaler::kRowsPerStep) ||
      !RunPngEncode(*lib, nullptr, job, out, error, false))
    return nullptr;
  return writer.release();
}

namespace {

// Palette steps take this share of the encoder's progress.
constexpr double kPaletteShare = 0.5;

// A palette step's part of the encoder's progress: like the encoder it is never stopped, and its
// messages are left to the dispatcher, which reports the failure.
class PaletteStepProgress : public LProgressRange {
 public:
  PaletteStepProgress(LProgressHandler* parent, double start, double scale)
      : LProgressRange(parent, start, scale) {}
  bool IsCancelled() override { return false; }
  void ShowMessage(const char*) override {}
};

// The rows an encode writes: the image's own in pixel format 0, or their indices into a palette
// of its colours.
struct PngRows {
  LImageBuffer converted;
  LImageBuffer indexed;
  ColorPalette palette;
  const LImageBuffer* bgra = nullptr;
  bool paletted = false;
};

bool HasPartialTransparency(const LImageBuffer& bgra) {
  for (int y = 0; y < bgra.GetHeight(); ++y) {
    const uint8_t* row = bgra.GetPixels() + uint64_t(y) * bgra.GetStride();
    for (int x = 0; x < bgra.GetWidth(); ++x) {
      if (uint8_t(row[4 * x + 3] - 1) < 254) return true;
    }
  }
  return false;
}

// A palette has one transparent entry, which the mapping gives only to pixels of alpha 0: the
// pixels under half opaque are made fully transparent and the others opaque first, so that soft
// edges and shadows are not drawn solid.
bool MakeTransparencyBinary(PngRows& rows) {
  if (!HasPartialTransparency(*rows.bgra)) return true;
  if (rows.bgra != &rows.converted) {
    if (!rows.converted.CopyFrom(*rows.bgra)) return false;
    rows.bgra = &rows.converted;
  }
  LImageBuffer& image = rows.converted;
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x) row[4 * x + 3] = row[4 * x + 3] < 128 ? 0 : 255;
  }
  return true;
}

// Reduces the rows to a palette of at most paletteColours entries (box splitting, the mapping
// diffusing its error as the GIF encoder does); a transparent image gives one entry to its
// transparent pixels.
bool ReduceToPalette(LProgressHandler* progress, uint32_t paletteColours, PngRows& rows) {
  static LDefaultProgressHandler nobody;
  LProgressHandler* parent = progress ? progress : &nobody;
  const bool transparent = HasTransparency(*rows.bgra);
  if (transparent && !MakeTransparencyBinary(rows)) return false;
  {
    PaletteStepProgress step(parent, 0, kPaletteShare / 2);
    const PaletteRequest request(rows.bgra, paletteColours, &rows.palette,
                                 PaletteRequest::MethodBoxSplitting, !transparent);
    if (GenerateColorPalette(&step, request) != 0) return false;
  }
  const ColorPalette& palette = rows.palette;
  if (palette.count == 0 || palette.count > 256 ||
      (palette.HasTransparentEntry() && palette.transparentIndex >= palette.count)) {
    return false;
  }
  PaletteStepProgress step(parent, kPaletteShare / 2, kPaletteShare / 2);
  LIndexedConversionRequest request;
  request.source = rows.bgra;
  request.palette = &rows.palette;
  request.destination = &rows.indexed;
  request.mode = LIndexedConversionRequest::ModeErrorDiffusion;
  if (ConvertToIndexed(&step, request) != 0) return false;
  rows.paletted = true;
  return true;
}

// The library and the rows to write; null with the reason in error when either is missing.
const LPngComponent* PrepareEncode(LProgressHandler* progress, const LImageBuffer& image,
                                   uint32_t paletteColours, PngRows& rows, std::string& error) {
  const LPngComponent* lib = GetSharedPngComponent();
  if (!lib) {
    error = "The PNG library is not available.";
    return nullptr;
  }
  rows.bgra = AsBgra(image, rows.converted);
  if (!rows.bgra) {
    error = "The image could not be converted for PNG.";
    return nullptr;
  }
  if (paletteColours && !ReduceToPalette(progress, paletteColours, rows)) {
    error = "The colours of the image could not be reduced for PNG.";
    return nullptr;
  }
  return lib;
}

EncodeJob MakeEncodeJob(const LImageBuffer& image, const PngRows& rows, int level,
                        bool keepAlpha) {
  EncodeJob job = MakeEncodeJob(image, *rows.bgra, level, keepAlpha);
  if (rows.paletted) {
    job.image = &rows.indexed;
    job.palette = &rows.palette;
    job.progressStart = kPaletteShare;
  }
  return job;
}

}  // namespace

bool EncodePngFile(LProgressHandler* progress, const LImageBuffer& image, int level,
                   bool keepAlpha, uint32_t paletteColours, LSystemOutput& out,
                   std::string& error) {
  PngRows rows;
  const LPngComponent* lib = PrepareEncode(progress, image, paletteColours, rows, error);
  if (!lib) return false;
  return EncodePng(*lib, progress, MakeEncodeJob(image, rows, level, keepAlpha), out, error);
}

bool MeasurePngFileSize(const LImageBuffer& image, int level, bool keepAlpha,
                        uint32_t paletteColours, uint64_t* bytes, std::string& error) {
  PngRows rows;
  const LPngComponent* lib = PrepareEncode(nullptr, image, paletteColours, rows, error);
  if (!lib) return false;
  const EncodeJob whole = MakeEncodeJob(image, rows, level, keepAlpha);
  std::atomic<uint64_t> total{0};
  std::atomic<int> bands{0};
  std::atomic<bool> failed{false};
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t(whole.image->GetStride()));
  LParallelBands::Run(int(whole.rowCount), minRows, 1, [&](int firstRow, int endRow) {
    EncodeJob band = whole;
    band.firstRow = uint32_t(firstRow);
    band.rowCount = uint32_t(endRow - firstRow);
    // The file holds the profile once.
    if (firstRow != 0) band.profile = nullptr;
    LMemoryBlock block;
    LMemoryOutput memory(&block);
    LSystemOutput out(&memory);
    std::string bandError;
    if (!EncodePng(*lib, nullptr, band, out, bandError)) failed = true;
    memory.writer.Close();
    total += block.GetSize();
    ++bands;
  });
  if (failed) {
    error = "The PNG data could not be measured.";
    return false;
  }
  // Every band but one repeats the signature and the header, palette, resolution and end chunks.
  const uint64_t repeated =
      8 + 25 + 12 + (whole.pixelsPerMetre ? 21 : 0) + PaletteChunkBytes(whole.palette);
  *bytes = total - uint64_t(std::max(0, bands - 1)) * repeated;
  return true;
}
