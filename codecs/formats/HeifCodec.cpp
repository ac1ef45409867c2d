/*
 * Decodes and encodes HEIF pictures through libheif, as single loads and saves or as sources and
 * sinks of several pictures. Decoding first asks for the libheif component and, without it, reads
 * the item tables and decodes the primary picture as a grid; encoding has no such second path and
 * fails. Both decode routes end in DecodePicture or DecodeHeifGrid, and both encode routes in
 * EncodePicture followed by WriteContext, which is the step that reaches the output. A source or
 * sink keeps one libheif context between calls, so it must be opened before frames are decoded or
 * added. Results are 0 for success, 1 for cancelled and 2 for failure.
 */
#include "codecs/formats/HeifCodec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/HeifComponent.h"
#include "image/conversions/PackedConversions.h"
#include "image/model/LImageBuffer.h"

namespace {

// Gives callers a handler they can use without null checks. The silent one is a single static
// object shared by all calls that pass null.
LProgressHandler* OrSilent(LProgressHandler* progress) {
  static LDefaultProgressHandler silent;
  return progress ? progress : &silent;
}

// ---- Reading a file through libheif's reader callbacks

int64_t InputPosition(void* userdata) { return static_cast<LHeifFileInput*>(userdata)->position; }

// Returns 0 only when all size bytes were read. InputSeek and this function keep position within
// 0..size, so the subtraction cannot go negative: at position 90 of 100 a request for 12 bytes
// fails because only 10 are left.
int InputRead(void* data, size_t size, void* userdata) {
  LHeifFileInput& input = *static_cast<LHeifFileInput*>(userdata);
  if (size > uint64_t(input.size - input.position)) return 1;
  uint8_t* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // pread takes its own offset and leaves the descriptor's file position alone, so the reading
    // position lives in input alone. Short reads continue from done, interrupted ones are
    // repeated, and a 0 means the file ended before the size fstat reported.
    const ssize_t n = pread(input.fd, out + done, size - done, input.position + int64_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    done += size_t(n);
  }
  // Moves on only after a complete read; a failed one leaves the position where it was.
  input.position += int64_t(size);
  return 0;
}

// The end itself is a valid position, where a read of 0 bytes succeeds and a longer one fails.
int InputSeek(int64_t position, void* userdata) {
  LHeifFileInput& input = *static_cast<LHeifFileInput*>(userdata);
  if (position < 0 || position > input.size) return 1;
  input.position = position;
  return 0;
}

// The whole file is there from the start, so there is nothing to wait for: a target is either
// within the size or past the end for good.
heif_reader_grow_status InputWaitForSize(int64_t target, void* userdata) {
  return target > static_cast<LHeifFileInput*>(userdata)->size
             ? heif_reader_grow_status_size_beyond_eof
             : heif_reader_grow_status_size_reached;
}

// The leading 1 is the version of libheif's reader structure; the callbacks must follow in the
// order it declares them. As a constant of the whole program the table outlives every context that
// reads through it.
const heif_reader kFileReader = {1, InputPosition, InputRead, InputSeek, InputWaitForSize};

// A negative descriptor, a failed fstat and an empty file all give size 0 and so false. The
// descriptor is borrowed and never closed here.
bool SetFileInput(LHeifFileInput& input, int fd) {
  struct stat info;
  input.fd = fd;
  input.position = 0;
  input.size = fd >= 0 && fstat(fd, &info) == 0 ? int64_t(info.st_size) : 0;
  return input.size > 0;
}

// A context over the memory block (read in place; it must outlive the context) or the file.
heif_context* OpenContext(LHeifComponent& heif, const LMemoryReader* memory,
                          LHeifFileInput* file) {
  heif_context* context = heif.heif_context_alloc();
  if (!context) return nullptr;
  // Sizes that would make the library allocate past any picture we can hold are refused there.
  heif.heif_context_set_maximum_image_size_limit(context, 16384);
  // A non-null memory block takes precedence over file. In the file case libheif keeps the pointer
  // and reads through it later, during decoding too, so the LHeifFileInput must live as long as
  // the context.
  const heif_error error =
      memory ? heif.heif_context_read_from_memory_without_copy(context, memory->data,
                                                               memory->size, nullptr)
             : heif.heif_context_read_from_reader(context, &kFileReader, file, nullptr);
  // The context is freed here on failure, so a caller that gets null has nothing to release.
  if (error.code != heif_error_Ok) {
    heif.heif_context_free(context);
    return nullptr;
  }
  return context;
}

// libheif's progress reports (steps of grid tiles) mapped onto 0.1..0.9.
struct ProgressRelay {
  // Must stay alive for the whole decoding call, as libheif gets its address as user data. A
  // maximum of 0 means that no total has been announced yet.
  LProgressHandler* progress;
  int maximum = 0;
};

void StartProgress(heif_progress_step, int maximum, void* data) {
  static_cast<ProgressRelay*>(data)->maximum = maximum;
}

// With 12 steps announced, the third gives 0.1 + 0.8 * 3 / 12 = 0.3; the double factor comes
// first, so the division is not cut to whole numbers. Without a positive maximum nothing is
// reported, which also avoids dividing by zero.
void OnProgress(heif_progress_step, int done, void* data) {
  ProgressRelay& relay = *static_cast<ProgressRelay*>(data);
  if (relay.maximum > 0) relay.progress->SetProgress(0.1 + 0.8 * done / relay.maximum);
}

void EndProgress(heif_progress_step, void*) {}

// One picture, upright, into out as pixel format 0.
int DecodePicture(LHeifComponent& heif, heif_context* context, heif_item_id id,
                  LProgressHandler* progress, LImageBuffer* out, int32_t* bitsPerPixel) {
  // The handle describes the picture and is released once decoding is over; the decoded picture is
  // released on each later exit. The context stays with the caller.
  heif_image_handle* handle = nullptr;
  if (heif.heif_context_get_image_handle(context, id, &handle).code != heif_error_Ok) return 2;
  const int width = heif.heif_image_handle_get_width(handle);
  const int height = heif.heif_image_handle_get_height(handle);
  const bool alpha = heif.heif_image_handle_has_alpha_channel(handle) != 0;
  const int depth = heif.heif_image_handle_get_luma_bits_per_pixel(handle);
  // The coded planes, the library's interleaved copy and ours.
  const uint64_t pixels = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
  // The size is judged before anything is decoded. A side of zero or less has already become
  // pixels 0, and 10 bytes are counted per pixel: a picture of 4000 x 3000 must be allowed
  // 120,000,000 bytes.
  if (pixels == 0 || pixels > kHeifMaxCanvasPixels ||
      !IsCheckedAllocationAllowed(CheckedByteCount(pixels, 10))) {
    heif.heif_image_handle_release(handle);
    return 2;
  }
  // An ICC profile ('prof' or 'rICC' colour box) describes the RGB the library decodes to.
  LColourProfileRef profile;
  // A missing, oversized or unreadable profile does not fail the picture; it is then decoded with
  // an empty profile reference.
  if (const size_t size = heif.heif_image_handle_get_raw_color_profile_size(handle);
      size > 0 && size <= LColourProfile::kMaxSize) {
    std::vector<uint8_t> bytes(size);
    if (heif.heif_image_handle_get_raw_color_profile(handle, bytes.data()).code == heif_error_Ok)
      profile = LColourProfile::RgbFromBytes(bytes.data(), bytes.size());
  }
  heif_decoding_options* options = heif.heif_decoding_options_alloc();
  ProgressRelay relay{progress};
  // Options that could not be allocated are no error: libheif takes null as its defaults, and only
  // the progress reports and the settings below are lost.
  if (options) {
    // With 0 the library applies the file's rotation, mirroring and cropping itself, which is what
    // makes the result upright.
    options->ignore_transformations = 0;
    options->start_progress = StartProgress;
    options->on_progress = OnProgress;
    options->end_progress = EndProgress;
    options->progress_user_data = &relay;
    // The field exists only from version 2 of the options structure, so it must not be touched in
    // an older library. It brings deeper pictures down to the 8 bits per channel that the row
    // conversion below expects.
    if (options->version >= 2) options->convert_hdr_to_8bit = 1;
  }
  heif_image* picture = nullptr;
  const heif_error error = heif.heif_decode_image(
      handle, &picture, heif_colorspace_RGB,
      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
  if (options) heif.heif_decoding_options_free(options);
  heif.heif_image_handle_release(handle);
  if (error.code != heif_error_Ok || !picture) {
    if (picture) heif.heif_image_release(picture);
    return 2;
  }
  if (progress->IsCancelled()) {
    heif.heif_image_release(picture);
    return 1;
  }
  // The library's rows may be padded, so its own stride is used, and the size is read again from
  // the decoded picture instead of being taken from the handle.
  int stride = 0;
  const uint8_t* plane = heif.heif_image_get_plane_readonly(picture, heif_channel_interleaved, &stride);
  const int pictureWidth = heif.heif_image_get_width(picture, heif_channel_interleaved);
  const int pictureHeight = heif.heif_image_get_height(picture, heif_channel_interleaved);
  // Stays 2 when the plane is missing, the buffer cannot be created or the rows cannot be
  // converted; the picture is released in each case.
  int result = 2;
  if (plane && stride > 0 && pictureWidth > 0 && pictureHeight > 0 &&
      out->Create(pictureWidth, pictureHeight, PixelFormatBGRA32) &&
      ConvertPackedRows(alpha ? PixelFormatRGBA32 : PixelFormatRGB24, plane, uint64_t(stride),
                        PixelFormatBGRA32, out->GetWritablePixels(), out->GetStride(),
                        pictureWidth, pictureHeight)) {
    out->SetPixelAspectRatio({1, 1});
    out->SetColourProfile(profile);
    // Describes the source and not the buffer, which holds 8 bits per channel: a 10-bit picture
    // with alpha gives 10 * 4 = 40, an 8-bit one without gives 24. An unknown depth counts as 8.
    if (bitsPerPixel) *bitsPerPixel = (depth > 0 ? depth : 8) * (alpha ? 4 : 3);
    result = 0;
  }
  heif.heif_image_release(picture);
  return result;
}

// The primary picture without libheif.
int DecodeThroughItemTables(LIsoByteReader& bytes, LProgressHandler* progress, LImageBuffer* out) {
  // The grid is filled from the item tables first and only then decoded, so out is not touched
  // when the tables cannot be used. A result other than 0 from the first step is passed on as it
  // is.
  LHeifGridDecoder grid;
  int result;
  {
    LProgressRange range(progress, 0.1, 0.2);
    result = PrepareHeifGrid(grid, bytes, &range);
  }
  if (result != 0) return result;
  LProgressRange range(progress, 0.3, 0.7);
  return DecodeHeifGrid(grid, &range, out);
}

// ---- Encoding

struct HeifOutput {
  // One of the two targets is set, and memory is used when both are. The flag starts false so that
  // WriteContext can tell a finished write from a callback that never ran.
  LMemoryOutput* memory = nullptr;
  LFileWriter* file = nullptr;
  bool written = false;
};

// The file writer returns a byte count, so a short write counts as failed. With neither target set
// the write fails too.
heif_error WriteOutput(heif_context*, const void* data, size_t size, void* userdata) {
  HeifOutput& output = *static_cast<HeifOutput*>(userdata);
  output.written = output.memory ? output.memory->Write(data, size)
                                 : output.file && output.file->Write(data, size) == size;
  if (output.written) return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
  return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed"};
}

// Only mode 1 is lossless; every other value is coded lossy with the quality. Lossless also asks
// for 4:4:4, since subsampled planes would lose detail even if the coding itself were exact.
bool ConfigureEncoder(LHeifComponent& heif, heif_encoder* encoder,
                      const LCODEC_HEIF_EncodeSettings& settings) {
  heif.heif_encoder_set_logging_level(encoder, 0);
  if (settings.compressionMode == 1) {
    return heif.heif_encoder_set_lossless(encoder, 1).code == heif_error_Ok &&
           heif.heif_encoder_set_parameter_string(encoder, "chroma", "444").code == heif_error_Ok;
  }
  return heif.heif_encoder_set_lossless(encoder, 0).code == heif_error_Ok &&
         heif.heif_encoder_set_lossy_quality(encoder, settings.quality).code == heif_error_Ok;
}

// Decides whether alpha is coded at all: a 32-bit picture whose alpha bytes are all 255 is stored
// without it. Formats other than BGRA32 and RGBA32 give false; EncodePicture converts other
// formats with alpha to BGRA32 before it asks.
bool HasTransparentPixel(const LImageBuffer& image) {
  const int format = image.GetPixelFormat();
  const int alphaByte = format == PixelFormatBGRA32 || format == PixelFormatRGBA32 ? 3 : -1;
  if (alphaByte < 0) return false;
  const uint8_t* pixels = image.GetPixels();
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = pixels + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (row[4 * x + alphaByte] != 255) return true;
    }
  }
  return false;
}

// Encodes the image as the next top-level picture of the context.
int EncodePicture(LHeifComponent& heif, heif_context* context, heif_encoder* encoder,
                  const LImageBuffer& image, const LCODEC_HEIF_EncodeSettings& settings) {
  const bool lossless = settings.compressionMode == 1;
  if (!image.IsValid() || !image.HasPixelMemory()) return 2;
  // The four packed 8-bit formats are read in place; any other is converted once into converted,
  // to which source then points. The rest of the function takes its pixels from source.
  const LImageBuffer* source = &image;
  LImageBuffer converted;
  const int format = image.GetPixelFormat();
  if (format != PixelFormatBGRA32 && format != PixelFormatBGR24 && format != PixelFormatRGBA32 &&
      format != PixelFormatRGB24) {
    const int packed = PixelFormatHasAlpha(format) ? PixelFormatBGRA32 : PixelFormatBGR24;
    if (!converted.Create(image.GetWidth(), image.GetHeight(), packed) ||
        !converted.ConvertFrom(image))
      return 2;
    source = &converted;
  }
  const bool alpha = HasTransparentPixel(*source);
  heif_image* picture = nullptr;
  if (heif.heif_image_create(source->GetWidth(), source->GetHeight(), heif_colorspace_RGB,
                             alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                             &picture)
          .code != heif_error_Ok)
    return 2;
  int result = 2;
  int stride = 0;
  uint8_t* plane = nullptr;
  if (heif.heif_image_add_plane(picture, heif_channel_interleaved, source->GetWidth(),
                                source->GetHeight(), 8)
          .code == heif_error_Ok)
    plane = heif.heif_image_get_plane(picture, heif_channel_interleaved, &stride);
  // Declared out here because the options may point to the profile: it has to live until the
  // encoding call is over and is freed separately at the end.
  heif_color_profile_nclx* nclx = nullptr;
  heif_encoding_options* options = heif.heif_encoding_options_alloc();
  if (plane && stride > 0 && options &&
      ConvertPackedRows(source->GetPixelFormat(), source->GetPixels(), source->GetStride(),
                        alpha ? PixelFormatRGBA32 : PixelFormatRGB24, plane, uint64_t(stride),
                        source->GetWidth(), source->GetHeight())) {
    bool ready = true;
    if (lossless) {
      // RGB coded as GBR planes, full range: no matrix, so nothing is rounded away. The
      // profile must be written, or readers would decode the planes as YCbCr.
      nclx = heif.heif_nclx_color_profile_alloc();
      ready = nclx != nullptr;
      if (ready) {
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->full_range_flag = 1;
        ready = heif.heif_image_set_nclx_color_profile(picture, nclx).code == heif_error_Ok;
        // These fields exist only from version 4 of the encoding options. Earlier versions get the
        // colour description through the picture alone.
        if (options->version >= 4) {
          options->output_nclx_profile = nclx;
          options->macOS_compatibility_workaround_no_nclx_profile = 0;
        }
      }
    }
    // Taken from the caller's image and not from source, which may be the converted copy. A
    // profile that cannot be attached fails the encoding, so no picture is coded without the
    // profile it came with.
    if (const LColourProfile* profile = RgbProfileOf(image.GetColourProfile()); ready && profile)
      ready = heif.heif_image_set_raw_color_profile(picture, "prof", profile->Data(),
                                                    size_t(profile->Size()))
                  .code == heif_error_Ok;
    // The encoding call fills this in; the Exif and XMP items are attached through it, so they can
    // only follow a successful encoding. Metadata that cannot be attached makes the whole result a
    // failure.
    heif_image_handle* handle = nullptr;
    if (ready && heif.heif_context_encode_image(context, picture, encoder, options, &handle).code ==
                     heif_error_Ok)
      result = 0;
    // The source's metadata, as items that describe this picture.
    if (result == 0 && !settings.exif.empty() &&
        heif.heif_context_add_exif_metadata(context, handle, settings.exif.data(),
                                            int(settings.exif.size()))
                .code != heif_error_Ok)
      result = 2;
    if (result == 0 && !settings.xmp.empty() &&
        heif.heif_context_add_XMP_metadata(context, handle, settings.xmp.data(),
                                           int(settings.xmp.size()))
                .code != heif_error_Ok)
      result = 2;
    if (handle) heif.heif_image_handle_release(handle);
  }
  if (options) heif.heif_encoding_options_free(options);
  if (nclx) heif.heif_nclx_color_profile_free(nclx);
  heif.heif_image_release(picture);
  return result;
}

// Both conditions are needed: the library must report success and the callback must have taken the
// bytes.
bool WriteContext(LHeifComponent& heif, heif_context* context, HeifOutput& output) {
  heif_writer writer = {1, WriteOutput};
  return heif.heif_context_write(context, &writer, &output).code == heif_error_Ok &&
         output.written;
}

bool IsValidQuality(int32_t quality) { return quality >= 1 && quality <= 100; }

}  // namespace

// Makes the component available without returning it: the path is dropped, and callers fetch the
// function table with GetHeifComponent after a 0.
int EnsureHeifComponent(LProgressHandler* progress) {
  std::string path;
  return EnsureComponentAvailable(OrSilent(progress), kHeifComponentName, path) ? 0 : 2;
}

int DecodeHeifImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  progress = OrSilent(progress);
  if (!request || !request->out) return 2;
  // The 0 marks a depth not yet known. DecodePicture replaces it, while the item table route
  // leaves it and gets 24 at the end.
  request->sourceBitsPerPixel = 0;
  // A memory source takes precedence, and the file is then not looked at.
  LMemoryReader* memory = request->memorySource;
  LBufferedFileReader* file = memory ? nullptr : request->fileSource;
  if ((!memory || !memory->data) && (!file || file->fd < 0)) return 2;
  if (progress->IsCancelled()) return 1;
  LHeifComponent* heif = nullptr;
  {
    LProgressRange range(progress, 0, 0.1);
    // A failure here is not the end: heif stays null and the item tables are used below.
    if (EnsureHeifComponent(&range) == 0) heif = GetHeifComponent();
  }
  if (progress->IsCancelled()) return 1;
  int result;
  if (heif) {
    // Declared before the context and alive until after heif_context_free, as the context reads
    // through it.
    LHeifFileInput input;
    if (!memory && !SetFileInput(input, file->fd)) return 2;
    heif_context* context = OpenContext(*heif, memory, &input);
    if (!context) return 2;
    heif_item_id primary = 0;
    result = heif->heif_context_get_primary_image_ID(context, &primary).code == heif_error_Ok
                 ? DecodePicture(*heif, context, primary, progress, request->out,
                                 &request->sourceBitsPerPixel)
                 : 2;
    heif->heif_context_free(context);
  } else if (memory) {
    LIsoMemoryByteReader bytes(memory->data, memory->size);
    result = DecodeThroughItemTables(bytes, progress, request->out);
  } else {
    LIsoFileByteReader bytes(file);
    result = DecodeThroughItemTables(bytes, progress, request->out);
  }
  if (result == 0 && request->sourceBitsPerPixel == 0) request->sourceBitsPerPixel = 24;
  if (result == 0) progress->SetProgress(1.0);
  // A cancellation seen here outweighs the result, even when the picture has been decoded
  // completely.
  return progress->IsCancelled() ? 1 : result;
}

int EncodeHeifImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  progress = OrSilent(progress);
  progress->SetStatusText("Encoding HEIF", 0);
  if (!request || !request->image || !request->settings ||
      (!request->memoryOutput && !request->fileOutput))
    return 2;
  // The quality must lie in 1..100 even for lossless coding, which does not use it.
  const LCODEC_HEIF_EncodeSettings& settings = request->settings->heif;
  if (!IsValidQuality(settings.quality)) return 2;
  LHeifComponent* heif = nullptr;
  {
    LProgressRange range(progress, 0, 0.1);
    if (EnsureHeifComponent(&range) == 0) heif = GetHeifComponent();
  }
  if (!heif) return 2;
  progress->SetProgress(0.1);
  if (progress->IsCancelled()) return 1;
  heif_context* context = heif->heif_context_alloc();
  heif_encoder* encoder = nullptr;
  int result = 2;
  if (context &&
      heif->heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
          heif_error_Ok &&
      ConfigureEncoder(*heif, encoder, settings)) {
    result = EncodePicture(*heif, context, encoder, *request->image, settings);
  }
  progress->SetProgress(0.9);
  // The last point at which a cancellation counts. The output has not been written to so far; once
  // WriteContext has run, its result stands.
  if (result == 0 && progress->IsCancelled()) result = 1;
  if (result == 0) {
    HeifOutput output;
    output.memory = request->memoryOutput;
    output.file = request->memoryOutput ? nullptr : request->fileOutput;
    result = WriteContext(*heif, context, output) ? 0 : 2;
  }
  // Reached from every outcome after the allocation, so both are checked for null.
  if (encoder) heif->heif_encoder_release(encoder);
  if (context) heif->heif_context_free(context);
  if (result == 0) progress->SetProgress(1.0);
  return result;
}

// ---- LHeifImageSource

int LHeifImageSource::Open(LProgressHandler* progress) {
  // Lists the pictures without decoding them. A source that already has frames returns at once and
  // keeps its context.
  progress = OrSilent(progress);
  if (frameCount > 0) return 0;
  if (!reader || reader->fd < 0) return 2;
  progress->SetProgress(0.05);
  LHeifComponent* heif = EnsureHeifComponent(nullptr) == 0 ? GetHeifComponent() : nullptr;
  if (!heif) {
    LIsoFileByteReader bytes(reader);
    const int result = PrepareHeifGrid(grid, bytes, progress);
    if (result != 0) return result;
    LImageFrameRecord record;
    // A quarter turn swaps the sides: a canvas of 4000 x 3000 with rotation 90 is recorded as 3000
    // x 4000.
    const bool turned = grid.rotation == 90 || grid.rotation == 270;
    record.format = LImageFormat(PixelFormatBGRA32, int(turned ? grid.canvasHeight : grid.canvasWidth),
                                 int(turned ? grid.canvasWidth : grid.canvasHeight));
    record.bitsPerPixel = 24;
    return AppendFrame(record) ? 0 : 2;
  }
  // Uses the member and not a local, because the context goes on reading through it in later
  // DecodeFrame calls.
  if (!SetFileInput(input, reader->fd)) return 2;
  context = OpenContext(*heif, nullptr, &input);
  if (!context) return 2;
  const int count = heif->heif_context_get_number_of_top_level_images(context);
  heif_item_id primary = 0;
  if (count <= 0 || !pictureIds.Allocate(uint64_t(count)) ||
      heif->heif_context_get_primary_image_ID(context, &primary).code != heif_error_Ok) {
    Close();
    return 2;
  }
  LArray<heif_item_id> ids;
  if (!ids.Allocate(uint64_t(count)) ||
      heif->heif_context_get_list_of_top_level_image_IDs(context, ids.Get(), count) != count) {
    Close();
    return 2;
  }
  // The primary picture is the one a single load shows: it comes first.
  uint64_t next = 0;
  // For ids 3, 5, 7 with primary 5 the order becomes 5, 3, 7. The check against count keeps the
  // writes inside the array should the primary be absent from the list.
  pictureIds[next++] = primary;
  for (int i = 0; i < count; ++i) {
    if (ids[i] != primary && next < uint64_t(count)) pictureIds[next++] = ids[i];
  }
  for (uint64_t i = 0; i < next; ++i) {
    if (progress->IsCancelled()) return 1;
    heif_image_handle* handle = nullptr;
    if (heif->heif_context_get_image_handle(context, pictureIds[i], &handle).code != heif_error_Ok) {
      Close();
      return 2;
    }
    LImageFrameRecord record;
    // The handle gives the size after the file's transformations, so it matches the upright
    // picture DecodeFrame delivers.
    record.format = LImageFormat(PixelFormatBGRA32, heif->heif_image_handle_get_width(handle),
                                 heif->heif_image_handle_get_height(handle));
    const int depth = heif->heif_image_handle_get_luma_bits_per_pixel(handle);
    record.bitsPerPixel =
        (depth > 0 ? depth : 8) * (heif->heif_image_handle_has_alpha_channel(handle) ? 4 : 3);
    heif->heif_image_handle_release(handle);
    if (!AppendFrame(record)) {
      Close();
      return 2;
    }
  }
  progress->SetProgress(1.0);
  return 0;
}

// Frames count from 1, and n - 1 picks the id in the order set by Open. A null context means that
// Open took the item table route, which records one frame only.
int LHeifImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  progress = OrSilent(progress);
  if (!out || n < 1 || n > frameCount) return 2;
  if (!context) return DecodeHeifGrid(grid, progress, out);
  LHeifComponent* heif = GetHeifComponent();
  if (!heif) return 2;
  return DecodePicture(*heif, context, pictureIds[n - 1], progress, out, nullptr);
}

// The context is set to null after it is freed, so a second call is harmless. The reader's
// descriptor is left open, as the source does not own it.
void LHeifImageSource::Close() {
  if (context) {
    if (LHeifComponent* heif = GetHeifComponent()) heif->heif_context_free(context);
    context = nullptr;
  }
  pictureIds.Free();
  grid.Clear();
  ClearFrames();
}

// ---- LHeifImageSink

int LHeifImageSink::Open(LProgressHandler* progress) {
  progress = OrSilent(progress);
  // Drops whatever an earlier run left behind, so each opening starts with an empty context.
  // Frames then go in through AddFrame, and Finish writes them all.
  Release();
  LHeifComponent* heif = nullptr;
  {
    LProgressRange range(progress, 0, 0.5);
    if (EnsureHeifComponent(&range) == 0) heif = GetHeifComponent();
  }
  if (!heif || !IsValidQuality(settings.quality)) return 2;
  progress->SetProgress(0.5);
  if (progress->IsCancelled()) return 1;
  context = heif->heif_context_alloc();
  if (!context ||
      heif->heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code !=
          heif_error_Ok ||
      !ConfigureEncoder(*heif, encoder, settings)) {
    Release();
    return 2;
  }
  progress->SetProgress(1.0);
  return 0;
}

int LHeifImageSink::AddFrame(LProgressHandler* progress, const LImageBuffer* image) {
  progress = OrSilent(progress);
  LHeifComponent* heif = GetHeifComponent();
  if (!context || !encoder || !heif || !image) return 2;
  if (progress->IsCancelled()) return 1;
  // The picture is encoded into the context right away, so the caller's image is not needed
  // afterwards. One encoder and the same settings, metadata included, serve every frame.
  const int result = EncodePicture(*heif, context, encoder, *image, settings);
  if (result == 0) ++frameCount;
  progress->SetProgress(1.0);
  return result;
}

// Writes nothing and returns false when no frame was added. The context is released whatever the
// outcome, so the sink must be opened again before it takes more frames.
bool LHeifImageSink::Finish() {
  LHeifComponent* heif = GetHeifComponent();
  bool ok = false;
  if (context && heif && frameCount > 0) {
    HeifOutput out;
    out.file = output;
    ok = WriteContext(*heif, context, out);
  }
  Release();
  return ok;
}

// Can be called at any time, also twice or after an opening that failed halfway: the component is
// asked for only when there is something to free.
void LHeifImageSink::Release() {
  LHeifComponent* heif = context || encoder ? GetHeifComponent() : nullptr;
  if (heif && encoder) heif->heif_encoder_release(encoder);
  if (heif && context) heif->heif_context_free(context);
  encoder = nullptr;
  context = nullptr;
  frameCount = 0;
}

// ---- Registration

namespace {

// Gives null when memory is short instead of throwing.
LImageSource* MakeHeifSource(const LImageSourceParams& params) {
  return new (std::nothrow) LHeifImageSource(params.reader);
}

LImageSink* MakeHeifSink(const LImageSinkParams& params) {
  // Static, so that the default settings remain valid after this function returns, however the
  // sink holds them.
  static const LImageEncodeSettings defaults;
  const LImageEncodeSettings& settings = params.settings ? *params.settings : defaults;
  return new (std::nothrow) LHeifImageSink(params.output, settings.heif);
}

}  // namespace

// Memory and file routes share their functions, because the request itself tells which source or
// output to use. A registration that fails stops the ones after it.
bool RegisterHeifCodec() {
  LImageCodecRoutes routes;
  routes.memoryDecoder = DecodeHeifImage;
  routes.fileDecoder = DecodeHeifImage;
  routes.memoryEncoder = EncodeHeifImage;
  routes.fileEncoder = EncodeHeifImage;
  return RegisterImageCodec(kImageCodecHEIF, routes) &&
         RegisterImageSourceFactory(kImageCodecHEIF, MakeHeifSource, false) &&
         RegisterImageSinkFactory(kImageCodecHEIF, MakeHeifSink, false);
}
