/*
 * Decodes and encodes WebP stills and animations through the libwebp, mux and demux libraries, and
 * registers these routes for the WebP codec. Integer results share one code: 0 is done, 1 is
 * cancelled, 2 is failed. The memory and file entry points meet in DecodeWebPStill and
 * EncodeWebPStill, which the animation classes use too. The source must be opened first: it loads
 * the file, lists the frames, then decodes them on request while its decoder walks forward. The
 * sink, opened likewise, encodes frames singly or in parallel batches, joins them in order and
 * writes to its output in Finish.
 */
#include "codecs/formats/WebPCodec.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LFileWriter.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/WebPComponent.h"

namespace {

constexpr char kDecodingText[] = "Decoding WebP image";
constexpr char kEncodingText[] = "Encoding WebP image";
constexpr uint64_t kCopyStep = 4096;
// The container's frame duration field is 24 bits of milliseconds.
constexpr int32_t kMaxDuration = 0xFFFFFF;

// The caller declares silent as a local before calling this, so the returned pointer stays valid
// until that function ends. After this call progress can be used without a null check.
LProgressHandler* OrSilent(LProgressHandler* progress, LDefaultProgressHandler& silent) {
  return progress ? progress : &silent;
}

// Copies size bytes from read(offset, out, count) into out in 4096-byte steps, reporting about
// once per percent. 0, 1 or 2.
template <typename ReadStep>
int CopyFully(LProgressHandler* progress, uint64_t size, LMemoryBlock* out, ReadStep read) {
  // An empty input counts as a failure, so no caller gets an empty block with result 0.
  if (size == 0 || !out) return 2;
  uint8_t* bytes = out->bytes.Allocate(size);
  if (!bytes) return 2;
  // The size stays 0 until the last byte is in. After a short read or a cancel the block may own
  // memory but reports no content.
  out->size = 0;
  progress->SetProgress(0.2);
  if (progress->IsCancelled()) return 1;
  const uint64_t percent = size / 100;
  uint64_t nextReport = percent;
  for (uint64_t done = 0; done < size;) {
    const uint64_t step = size - done < kCopyStep ? size - done : kCopyStep;
    if (read(bytes + done, step) != step) return 2;
    done += step;
    // The test for 100 bytes comes first because percent is 0 below that and the next line divides
    // by it. For 1,000,000 bytes percent is 10,000: the copy reaches 4096, 8192, then 12,288,
    // reports there and sets the next report to (1 + 1) * 10,000 = 20,000.
    if (size >= 100 && done >= nextReport) {
      nextReport = (done / percent + 1) * percent;
      progress->SetProgress(0.2 + 0.8 * double(done) / double(size));
      if (progress->IsCancelled()) return 1;
    }
  }
  out->size = size;
  progress->SetProgress(1.0);
  return 0;
}

// What custom_ptr of the picture points to while WebPEncode runs. It is a local of
// EncodeWebPBitstream, so the two writers below may use it during that call alone.
struct WriterTarget {
  LMemoryOutput* memory = nullptr;
  LFileWriter* file = nullptr;
};

// Called by libwebp for each piece of output as it is produced. Returning 0 makes WebPEncode stop
// and fail with a write error, which EncodeWebPBitstream turns into 2.
int WriteWebPToMemory(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* target = picture ? static_cast<WriterTarget*>(picture->custom_ptr) : nullptr;
  if (!target || !target->memory) return 0;
  if (size == 0) return 1;  // nothing to add is no failure
  return data && target->memory->Write(data, size) ? 1 : 0;
}

int WriteWebPToFile(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* target = picture ? static_cast<WriterTarget*>(picture->custom_ptr) : nullptr;
  if (!target || !target->file || !target->file->IsOpen()) return 0;
  if (size == 0) return 1;
  // A short write counts as a failure, because a file that lacks bytes in the middle can't be
  // completed later.
  return data && target->file->Write(data, size) == size ? 1 : 0;
}

// Returning 0 makes WebPEncode give up with VP8_ENC_ERROR_USER_ABORT. EncodeWebPBitstream looks
// for that code to tell a cancel (1) from a real failure (2).
int WebPEncodeProgressHook(int percent, const WebPPicture* picture) {
  auto* progress = static_cast<LProgressHandler*>(picture->user_data);
  if (!progress) return 1;
  progress->SetProgress((percent < 100 ? percent : 100) / 100.0);
  return progress->IsCancelled() ? 0 : 1;
}

// The picture over the image: BGRA, BGR and RGBA imported into the ARGB form for lossless
// encoding, straight into 4:2:0 planes for lossy (the encoder would convert the ARGB form to them
// anyway, through a copy); video-range 4:2:0 planes used in place, full-range ones (a JPEG's own)
// mapped to video range in storage for lossy. Other pixel formats go through a BGRA copy in
// storage. The picture borrows the planes it is given: the caller clears them before freeing it.
int ImportWebPPicture(LProgressHandler* progress, const LWebPComponent& lib,
                      const LImageBuffer& image, bool lossless, LImageBuffer& storage,
                      WebPPicture* picture) {
  if (!lib.WebPPictureInitInternal(picture, WEBP_ENCODER_ABI_VERSION)) return 2;
  progress->SetProgress(0.2);
  if (progress->IsCancelled()) return 1;
  picture->width = image.GetWidth();
  picture->height = image.GetHeight();
  const LImageBuffer* source = &image;
  const int format = image.GetPixelFormat();
  // With lossless set, a full-range picture skips this step and falls to the default case below,
  // where it becomes BGRA.
  if (format == PixelFormatYUV420Full && !lossless) {
    if (!storage.Create(image.GetWidth(), image.GetHeight(), PixelFormatYUV420Video) ||
        !storage.ConvertFrom(image))
      return 2;
    source = &storage;
  }
  // After this switch source is one of the three packed formats, either the image itself or its
  // BGRA copy. The planar case returns from inside, which is why the second switch can take RGBA
  // as its default.
  switch (source->GetPixelFormat()) {
    case PixelFormatBGRA32:
    case PixelFormatBGR24:
    case PixelFormatRGBA32:
      break;
    case PixelFormatYUV420Video:
      picture->use_argb = 0;
      picture->colorspace = WEBP_YUV420;
      // The planes are lent, not copied: image or storage must outlive the encoding. The
      // const_cast is there because libwebp declares the planes writable for its own allocations.
      picture->y = const_cast<uint8_t*>(source->GetPixels());
      picture->u = source->GetPlaneUStart();
      picture->v = source->GetPlaneVStart();
      picture->y_stride = int(source->GetStride());
      picture->uv_stride = int(source->GetStrideU());
      return picture->y && picture->u && picture->v ? 0 : 2;
    default:
      // Full-range YUV, 16-bit and indexed pictures: libwebp takes none of them as they are.
      if (!storage.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGRA32) ||
          !storage.ConvertFrom(image))
        return 2;
      source = &storage;
      break;
  }
  // This must be set before the import call, since the import functions read it to decide whether
  // to fill the ARGB buffer or the 4:2:0 planes.
  picture->use_argb = lossless ? 1 : 0;
  const int stride = int(source->GetStride());
  const uint8_t* pixels = source->GetPixels();
  int ok = 0;
  switch (source->GetPixelFormat()) {
    case PixelFormatBGRA32:
      ok = lib.WebPPictureImportBGRA(picture, pixels, stride);
      break;
    case PixelFormatBGR24:
      ok = lib.WebPPictureImportBGR(picture, pixels, stride);
      break;
    default:
      ok = lib.WebPPictureImportRGBA(picture, pixels, stride);
      break;
  }
  return ok ? 0 : 2;
}

}  // namespace

// ---- Whole inputs

int ReadMemoryReaderFully(LProgressHandler* progress, LMemoryReader* reader, LMemoryBlock* out) {
  LDefaultProgressHandler silent;
  progress = OrSilent(progress, silent);
  if (!reader) return 2;
  return CopyFully(progress, reader->remaining, out,
                   [&](uint8_t* to, uint64_t count) { return reader->Read(to, count); });
}

int ReadFileFully(LProgressHandler* progress, LBufferedFileReader* reader, LMemoryBlock* out) {
  LDefaultProgressHandler silent;
  progress = OrSilent(progress, silent);
  struct stat info;
  // The size is tested while still signed, so zero or a negative value fails here and can't become
  // a huge unsigned count in the cast below.
  if (!reader || reader->fd < 0 || fstat(reader->fd, &info) != 0 || info.st_size <= 0) return 2;
  // The whole file is wanted wherever the reader stood before. If the file shrinks after fstat,
  // the read comes up short and CopyFully returns 2.
  reader->Seek(0);
  return CopyFully(progress, uint64_t(info.st_size), out,
                   [&](uint8_t* to, uint64_t count) { return reader->Read(to, count); });
}

// ---- Stills

namespace {

// A RIFF container tells its size: data that stops short of it was cut, whatever the decoder
// makes of the part it has (its bit reader reads zeros past the end). Bare bitstreams pass.
bool HoldsWholeContainer(const uint8_t* data, uint64_t size) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
    return true;
  const uint64_t riffSize = uint64_t(data[4]) | uint64_t(data[5]) << 8 | uint64_t(data[6]) << 16 |
                            uint64_t(data[7]) << 24;
  // The stored size leaves out the first 8 bytes, the tag and the size field itself. A header that
  // says 1000 needs 1008 bytes: 1007 fail, while 1008 or more pass, so trailing bytes are
  // accepted.
  return size >= 8 + riffSize;
}

}  // namespace

// Walks the chunks of the container until it meets the profile or the picture data, and returns
// null when there is none. The 30 bytes asked for are the 12-byte RIFF header, the 8-byte chunk
// header and the 10-byte VP8X payload. Byte 20 is the first of that payload and holds the feature
// flags, with 0x20 as the profile bit.
LColourProfileRef FindWebPColourProfile(const uint8_t* data, uint64_t size) {
  // Only an extended container (VP8X) that says so holds a profile.
  if (!data || size < 30 || std::memcmp(data, "RIFF", 4) != 0 ||
      std::memcmp(data + 8, "WEBP", 4) != 0 || std::memcmp(data + 12, "VP8X", 4) != 0 ||
      !(data[20] & 0x20))
    return nullptr;
  // The position never passes size, because a chunk that reaches beyond the data ends the loop
  // before at moves. The subtraction therefore can't wrap around.
  for (uint64_t at = 12; size - at >= 8;) {
    const uint64_t length = uint64_t(data[at + 4]) | uint64_t(data[at + 5]) << 8 |
                            uint64_t(data[at + 6]) << 16 | uint64_t(data[at + 7]) << 24;
    if (std::memcmp(data + at, "ICCP", 4) == 0) {
      const uint64_t available = size - at - 8;
      // A chunk that claims more than the data holds is clipped to the bytes present, so the
      // profile parser is not sent past the end.
      return LColourProfile::RgbFromBytes(data + at + 8, length < available ? length : available);
    }
    // The profile comes before the picture's own chunks.
    if (std::memcmp(data + at, "VP8 ", 4) == 0 || std::memcmp(data + at, "VP8L", 4) == 0 ||
        std::memcmp(data + at, "ANMF", 4) == 0)
      break;
    // Chunks are padded to an even length and the padding is not counted in the stored length. A
    // chunk of 13 bytes takes 8 + 13 + 1 = 22. The sum is made in 64 bits, so the largest 32-bit
    // length doesn't overflow.
    const uint64_t next = 8 + length + (length & 1);
    if (next > size - at) break;
    at += next;
  }
  return nullptr;
}

// Decodes a whole, non-animated WebP straight into the pixels of out, as BGRA when the file has
// alpha and as BGR otherwise. It checks the container and reads the features first, sizes out from
// them, and then feeds the incremental decoder. On a failed or cancelled decode out is cleared, so
// no half-filled picture is left.
int DecodeWebPStill(LProgressHandler* progress, const uint8_t* data, uint64_t size,
                    LImageBuffer* out) {
  LDefaultProgressHandler silent;
  progress = OrSilent(progress, silent);
  const LWebPComponent* lib = GetWebPComponent();
  if (!lib || !data || size == 0 || !out || !HoldsWholeContainer(data, size)) return 2;
  WebPDecoderConfig config;
  if (!lib->WebPInitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION) ||
      lib->WebPGetFeaturesInternal(data, size, &config.input, WEBP_DECODER_ABI_VERSION) !=
          VP8_STATUS_OK ||
      config.input.has_animation)
    return 2;
  const bool alpha = config.input.has_alpha != 0;
  if (!out->Create(config.input.width, config.input.height,
                   alpha ? PixelFormatBGRA32 : PixelFormatBGR24))
    return 2;
  progress->SetProgress(0.4);
  if (progress->IsCancelled()) return 1;
  WebPDecBuffer& buffer = config.output;
  buffer.colorspace = alpha ? MODE_BGRA : MODE_BGR;
  buffer.width = config.input.width;
  buffer.height = config.input.height;
  // The decoder writes into memory it doesn't own. Therefore out must be created before the
  // decoder, must not be resized while it runs, and is left alone by WebPFreeDecBuffer below.
  buffer.is_external_memory = 1;
  buffer.u.RGBA.rgba = out->GetWritablePixels();
  buffer.u.RGBA.stride = int(out->GetStride());
  const uint64_t bytes = out->GetDataSize32();
  // The limit keeps a large byte count from being cut to a small wrong number where size_t has 32
  // bits. Such a picture is announced with size 0, which is too small for any picture.
  buffer.u.RGBA.size = bytes >= 0xFFFFFFFFu ? 0 : size_t(bytes);
  // The decoder starts without data and keeps using config and its output buffer, so both must
  // live until WebPIDelete.
  WebPIDecoder* decoder = lib->WebPIDecode(nullptr, 0, &config);
  if (!decoder) return 2;
  // Fed in steps so that a large picture reports progress and can stop; about a hundred steps,
  // none under 4096 bytes.
  const uint64_t step = size / 100 > kCopyStep ? size / 100 : kCopyStep;
  int result = 2;
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (uint64_t given = 0; given < size;) {
    given = size - given < step ? size : given + step;
    // WebPIUpdate takes the data from its start with the total given so far, not just the new
    // piece. That works because the whole input lies in one block that doesn't move.
    status = lib->WebPIUpdate(decoder, data, given);
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) break;
    progress->SetProgress(0.4 + 0.6 * double(given) / double(size));
    if (progress->IsCancelled()) {
      result = 1;
      break;
    }
  }
  // All data given and still waiting for more: the bitstream was cut short, and the rows it did
  // not reach hold nothing that belongs to the picture.
  if (result != 1 && status == VP8_STATUS_OK) result = 0;
  lib->WebPIDelete(decoder);
  lib->WebPFreeDecBuffer(&buffer);
  if (result != 0) {
    out->Clear();
    return result;
  }
  out->SetColourProfile(FindWebPColourProfile(data, size));
  progress->SetProgress(1.0);
  return 0;
}

namespace {

// The encoded picture in an extended container that carries the profile too.
bool WriteWithProfile(const LMemoryBlock& encoded, const LColourProfile& profile,
                      LMemoryOutput* memoryOutput, LFileWriter* fileOutput) {
  const LWebPComponent* lib = GetWebPComponent();
  const LWebPMuxComponent* mux = GetWebPMuxComponent();
  if (!lib || !mux) return false;
  const WebPData picture = {encoded.GetData(), size_t(encoded.size)};
  // The 0 means the bytes are not copied: encoded must stay unchanged until the mux handle is
  // deleted. The same holds for the profile bytes passed to WebPMuxSetChunk.
  WebPMux* handle = mux->WebPMuxCreateInternal(&picture, 0, WEBP_MUX_ABI_VERSION);
  const WebPData icc = {profile.Data(), size_t(profile.Size())};
  WebPData assembled = {nullptr, 0};
  // Setting the chunk makes the assembled file an extended container with the profile flag on, the
  // form FindWebPColourProfile looks for.
  bool ok = handle && mux->WebPMuxSetChunk(handle, "ICCP", &icc, 0) == WEBP_MUX_OK &&
            mux->WebPMuxAssemble(handle, &assembled) == WEBP_MUX_OK;
  if (ok) {
    // A file output is preferred when both are given, as in EncodeWebPBitstream.
    ok = fileOutput ? fileOutput->Write(assembled.bytes, assembled.size) == assembled.size
                    : memoryOutput->Write(assembled.bytes, assembled.size);
  }
  // The assembled bytes belong to this function once WebPMuxAssemble has made them, and are freed
  // whether or not the write worked.
  if (assembled.bytes) lib->WebPSafeFree(const_cast<uint8_t*>(assembled.bytes));
  if (handle) mux->WebPMuxDelete(handle);
  return ok;
}

// The picture alone, in the simplest container that holds it.
int EncodeWebPBitstream(LProgressHandler* progress, const LImageBuffer& image,
                        const LCODEC_WebP_EncodeSettings& settings, LMemoryOutput* memoryOutput,
                        LFileWriter* fileOutput) {
  const LWebPComponent* lib = GetWebPComponent();
  if (!lib || !image.IsValid() || !image.GetPixels() || (!memoryOutput && !fileOutput)) return 2;
  WebPPicture picture;
  LImageBuffer storage;
  int result;
  {
    // The import gets the first 0.4 of the progress and the encoder the remaining 0.6. The braces
    // end this range before the next one starts.
    LProgressRange range(progress, 0, 0.4);
    result = ImportWebPPicture(&range, *lib, image, settings.compressionMode == 1, storage,
                               &picture);
  }
  WebPConfig config;
  const float quality = float(settings.quality < 0 ? 0 : settings.quality > 100 ? 100
                                                                                  : settings.quality);
  // The comma expression sets lossless first and then yields the result of the validation, so the
  // check covers the configuration that is really used. After a failed import neither call is
  // made.
  if (result == 0 &&
      (!lib->WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, quality,
                                    WEBP_ENCODER_ABI_VERSION) ||
       !(config.lossless = settings.compressionMode == 1, lib->WebPValidateConfig(&config))))
    result = 2;
  if (result == 0 && progress->IsCancelled()) result = 1;
  if (result == 0) {
    LProgressRange range(progress, 0.4, 0.6);
    // Both target and range are locals the picture points to, so they must stay in scope until
    // WebPEncode returns.
    WriterTarget target{memoryOutput, fileOutput};
    picture.writer = fileOutput ? WriteWebPToFile : WriteWebPToMemory;
    picture.custom_ptr = &target;
    picture.progress_hook = WebPEncodeProgressHook;
    picture.user_data = &range;
    if (!lib->WebPEncode(&config, &picture))
      result = picture.error_code == VP8_ENC_ERROR_USER_ABORT ? 1 : 2;
  }
  // Planes of the image or of storage are not the picture's to free.
  if (!picture.use_argb && picture.y && (picture.y == image.GetPixels() ||
                                         picture.y == storage.GetPixels()))
    picture.y = picture.u = picture.v = nullptr;
  lib->WebPPictureFree(&picture);
  return result;
}

}  // namespace

// Without an RGB profile the picture is encoded straight to the output. With one it is encoded to
// memory and wrapped with the profile, so nothing reaches the output until the encoding has
// succeeded.
int EncodeWebPStill(LProgressHandler* progress, const LImageBuffer& image,
                    const LCODEC_WebP_EncodeSettings& settings, LMemoryOutput* memoryOutput,
                    LFileWriter* fileOutput) {
  LDefaultProgressHandler silent;
  progress = OrSilent(progress, silent);
  const LColourProfile* profile = RgbProfileOf(image.GetColourProfile());
  if (!profile) return EncodeWebPBitstream(progress, image, settings, memoryOutput, fileOutput);
  // The outputs are checked here because EncodeWebPBitstream is handed the local memory output and
  // would not notice that the caller gave none.
  if (!image.IsValid() || (!memoryOutput && !fileOutput)) return 2;
  // The container is made around the finished picture: encoded to memory first.
  LMemoryBlock encoded;
  LMemoryOutput memory(&encoded);
  const int result = EncodeWebPBitstream(progress, image, settings, &memory, nullptr);
  // The writer is closed before encoded is read, on the failing path as well.
  memory.writer.Close();
  if (result != 0) return result;
  return WriteWithProfile(encoded, *profile, memoryOutput, fileOutput) ? 0 : 2;
}

namespace {

// Common body of the memory and the file decoder. Loading the library takes the first 0.1 of the
// progress, reading the file the next 0.4 and decoding the last 0.5. A missing library is found
// before any byte is read.
int DecodeEntry(LProgressHandler* progress, LImageDecodeRequest* request, bool memorySide) {
  LDefaultProgressHandler silent;
  progress = OrSilent(progress, silent);
  progress->SetStatusText(kDecodingText, 0);
  if (!request || !request->out) return 2;
  {
    LProgressRange range(progress, 0, 0.1);
    if (!GetWebPComponent()) return 2;
  }
  if (progress->IsCancelled()) return 1;
  LMemoryBlock file;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  if (memorySide) {
    // The bytes are in memory already: decoded where they are.
    if (!request->memorySource) return 2;
    // The bytes are borrowed for the length of the call, and this code doesn't move the cursor. An
    // empty source is refused by DecodeWebPStill.
    data = request->memorySource->cursor;
    size = request->memorySource->remaining;
  } else {
    LProgressRange range(progress, 0.1, 0.4);
    const int read = ReadFileFully(&range, request->fileSource, &file);
    if (read != 0) return read;
    data = file.GetData();
    size = file.size;
  }
  if (progress->IsCancelled()) return 1;
  LProgressRange range(progress, 0.5, 0.5);
  const int result = DecodeWebPStill(&range, data, size, request->out);
  if (result == 0)
    request->sourceBitsPerPixel = request->out->GetPixelFormat() == PixelFormatBGRA32 ? 32 : 24;
  return result;
}

// Common body of the memory and the file encoder. It passes on the output of its own side and null
// for the other, so a request with both set still writes to one place.
int EncodeEntry(LProgressHandler* progress, const LImageEncodeRequest* request, bool memorySide) {
  LDefaultProgressHandler silent;
  progress = OrSilent(progress, silent);
  progress->SetStatusText(kEncodingText, 0);
  if (!request || !request->image) return 2;
  {
    LProgressRange range(progress, 0, 0.1);
    if (!GetWebPComponent()) return 2;
  }
  const LCODEC_WebP_EncodeSettings settings =
      request->settings ? request->settings->webp : LCODEC_WebP_EncodeSettings{};
  LProgressRange range(progress, 0.1, 0.9);
  return memorySide ? EncodeWebPStill(&range, *request->image, settings, request->memoryOutput,
                                      nullptr)
                    : EncodeWebPStill(&range, *request->image, settings, nullptr,
                                      request->fileOutput);
}

}  // namespace

int DecodeWebPImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  return DecodeEntry(progress, request, true);
}
int DecodeWebPImageFile(LProgressHandler* progress, LImageDecodeRequest* request) {
  return DecodeEntry(progress, request, false);
}
int EncodeWebPImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  return EncodeEntry(progress, request, true);
}
int EncodeWebPImageFile(LProgressHandler* progress, const LImageEncodeRequest* request) {
  return EncodeEntry(progress, request, false);
}

// ---- LWebPImageSource

int LWebPImageSource::Open(LProgressHandler* progress) {
  LDefaultProgressHandler silent;
  progress = OrSilent(progress, silent);
  // Opening again starts from an empty state. The library pointers and the reader survive Close,
  // so the components are looked up once.
  Close();
  if (!webp || !mux || !demux) {
    webp = GetWebPComponent();
    mux = GetWebPMuxComponent();
    demux = GetWebPDemuxComponent();
    if (!webp || !mux || !demux) return 2;
  }
  progress->SetProgress(0.1);
  if (progress->IsCancelled()) return 1;
  {
    LProgressRange range(progress, 0.1, 0.4);
    // The file stays in bytes for as long as the source is open. The mux handle and the animation
    // decoder both point into this block without copying it.
    const int read = ReadFileFully(&range, reader, &bytes);
    if (read != 0) return read;
  }
  WebPBitstreamFeatures features;
  if (webp->WebPGetFeaturesInternal(bytes.GetData(), bytes.size, &features,
                                    WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK)
    return 2;
  LImageFrameRecord record;
  // A still becomes a single frame with no mux handle. Since animated stays false, DecodeFrame
  // sends it to DecodeWebPStill and accepts just frame 1.
  if (!features.has_animation) {
    record.format = LImageFormat(features.has_alpha ? PixelFormatBGRA32 : PixelFormatBGR24,
                                 features.width, features.height);
    record.bitsPerPixel = features.has_alpha ? 32 : 24;
    canvasWidth = features.width;
    canvasHeight = features.height;
    if (!AppendFrame(record)) return 2;
    progress->SetProgress(1.0);
    return 0;
  }
  animated = true;
  const WebPData data = {bytes.GetData(), size_t(bytes.size)};
  muxHandle = mux->WebPMuxCreateInternal(&data, 0, WEBP_MUX_ABI_VERSION);
  if (!muxHandle) return 2;
  progress->SetProgress(0.6);
  if (progress->IsCancelled()) return 1;
  if (mux->WebPMuxGetFeatures(muxHandle, &featureFlags) != WEBP_MUX_OK || featureFlags == 0 ||
      !(featureFlags & ANIMATION_FLAG) ||
      mux->WebPMuxGetCanvasSize(muxHandle, &canvasWidth, &canvasHeight) != WEBP_MUX_OK)
    return 2;
  WebPMuxAnimParams params;
  if (mux->WebPMuxGetAnimationParams(muxHandle, &params) != WEBP_MUX_OK) return 2;
  progress->SetProgress(0.9);
  if (progress->IsCancelled()) return 1;
  int count = 0;
  if (mux->WebPMuxNumChunks(muxHandle, WEBP_CHUNK_ANMF, &count) != WEBP_MUX_OK || count < 1)
    return 2;
  const bool fileAlpha = (featureFlags & ALPHA_FLAG) != 0;
  // Frames count from 1, as in DecodeFrame; the mux gives number 0 a special meaning, the last
  // frame. A damaged frame ends the list without failing, so the frames before it remain usable.
  // The check after the loop refuses a file where none could be read.
  for (int i = 1; i <= count; ++i) {
    WebPMuxFrameInfo frame;
    if (mux->WebPMuxGetFrame(muxHandle, uint32_t(i), &frame) != WEBP_MUX_OK) break;
    WebPBitstreamFeatures own;
    const bool read = webp->WebPGetFeaturesInternal(frame.bitstream.bytes, frame.bitstream.size,
                                                    &own, WEBP_DECODER_ABI_VERSION) ==
                      VP8_STATUS_OK;
    // WebPMuxGetFrame hands over bitstream memory that the caller must free. It is released before
    // the result is tested, so the break below doesn't leak it.
    webp->WebPSafeFree(const_cast<uint8_t*>(frame.bitstream.bytes));
    if (!read) break;
    // The format follows the alpha flag of the file, the bit depth the frame's own bitstream. An
    // opaque frame in a file with alpha is listed as BGRA with 24 bits.
    record.format = LImageFormat(fileAlpha ? PixelFormatBGRA32 : PixelFormatBGR24, canvasWidth,
                                 canvasHeight);
    record.bitsPerPixel = own.has_alpha ? 32 : 24;
    // DecodeFrame delivers the full canvas, so the offset of the frame inside the canvas is
    // already applied and must not be added again.
    record.x = record.y = 0;
    record.delayMs = frame.duration;
    // Frames come out whole from the animation decoder; one with transparent parts must not be
    // laid over the one before by whoever shows them.
    record.disposeOp = own.has_alpha || frame.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND
                           ? kFrameDisposeBackground
                           : kFrameDisposeNone;
    if (!AppendFrame(record)) return 2;
  }
  if (GetFrameCount() == 0) return 2;
  progress->SetProgress(1.0);
  return 0;
}

int LWebPImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  LDefaultProgressHandler silent;
  progress = OrSilent(progress, silent);
  if (!webp || !out) return 2;
  if (!animated) {
    if (n != 1 || !bytes.size) return 2;
    return DecodeWebPStill(progress, bytes.GetData(), bytes.size, out);
  }
  if (!mux || !demux || n < 1 || !muxHandle || n > GetFrameCount()) return 2;
  // The animation decoder only moves forward, so an earlier frame means starting over. With 5
  // frames delivered, asking for 8 decodes 6, 7 and 8, asking for 5 again decodes nothing, and
  // asking for 3 resets and decodes 1 to 3.
  if (decoder && (n < delivered || (n == delivered && !currentFrame))) {
    demux->WebPAnimDecoderReset(decoder);
    delivered = 0;
    currentFrame = nullptr;
  }
  if (!decoder) {
    WebPAnimDecoderOptions options;
    if (!demux->WebPAnimDecoderOptionsInitInternal(&options, WEBP_DEMUX_ABI_VERSION)) return 2;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data = {bytes.GetData(), size_t(bytes.size)};
    decoder = demux->WebPAnimDecoderNewInternal(&data, &options, WEBP_DEMUX_ABI_VERSION);
    delivered = 0;
    currentFrame = nullptr;
  }
  progress->SetProgress(0.1);
  if (progress->IsCancelled()) return 1;
  WebPAnimInfo info;
  // The row copy below takes its width and height from the mux, so a decoder with another canvas
  // size would be read with the wrong row length.
  if (!decoder || !demux->WebPAnimDecoderGetInfo(decoder, &info) ||
      int(info.canvas_width) != canvasWidth || int(info.canvas_height) != canvasHeight)
    return 2;
  if (!out->Create(canvasWidth, canvasHeight, PixelFormatBGRA32)) return 2;
  const uint64_t start = delivered;
  double done = 0.1;
  // Progress runs from 0.1 to 0.6 in equal parts, one for each frame to decode. The divisor can't
  // be 0, because the body runs only while delivered is below n. A cancel in here leaves delivered
  // and currentFrame in step, so the next request continues from that point.
  while (delivered < n && demux->WebPAnimDecoderHasMoreFrames(decoder)) {
    done += 0.5 / double(n - start);
    progress->SetProgress(done);
    if (progress->IsCancelled()) return 1;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!demux->WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
      // The decoder stops at a damaged frame; the next request starts again from the first.
      currentFrame = nullptr;
      delivered = 0;
      demux->WebPAnimDecoderReset(decoder);
      return 2;
    }
    // This points into memory of the decoder and holds until the next frame, a reset or the
    // deletion. For that reason each reset and Close set it to null.
    currentFrame = canvas;
    ++delivered;
  }
  progress->SetProgress(0.7);
  if (progress->IsCancelled()) return 1;
  // The decoder may run out of frames before n although the mux listed them.
  if (delivered != n || !currentFrame) return 2;
  // Rows of the decoder's canvas follow each other without padding, while out has a stride of its
  // own. Hence the copy row by row.
  const uint64_t rowBytes = uint64_t(canvasWidth) * 4;
  for (int y = 0; y < canvasHeight; ++y)
    std::memcpy(out->GetWritablePixels() + uint64_t(y) * out->GetStride(),
                currentFrame + uint64_t(y) * rowBytes, rowBytes);
  progress->SetProgress(0.9);
  if (progress->IsCancelled()) return 1;
  out->SetColourProfile(FindWebPColourProfile(bytes.GetData(), bytes.size));
  // A file that doesn't declare alpha comes out opaque: the fourth byte of each BGRA pixel is set
  // to 255, whatever the decoder left there.
  if (!(featureFlags & ALPHA_FLAG)) {
    for (int y = 0; y < canvasHeight; ++y) {
      uint8_t* row = out->GetWritablePixels() + uint64_t(y) * out->GetStride();
      for (int x = 0; x < canvasWidth; ++x) row[4 * x + 3] = 255;
    }
  }
  progress->SetProgress(1.0);
  return 0;
}

// Deletes the decoder and the mux handle before freeing bytes, since both refer to that block. The
// pointers are cleared, so a second call does no harm.
void LWebPImageSource::Close() {
  if (decoder && demux) demux->WebPAnimDecoderDelete(decoder);
  decoder = nullptr;
  if (muxHandle && mux) mux->WebPMuxDelete(muxHandle);
  muxHandle = nullptr;
  ClearFrames();
  info.Clear();
  bytes.Free();
  animated = false;
  featureFlags = 0;
  canvasWidth = canvasHeight = 0;
  delivered = 0;
  currentFrame = nullptr;
}

LImageSource* MakeWebPImageSource(const LImageSourceParams& params) {
  if (!params.reader) return nullptr;
  return new (std::nothrow) LWebPImageSource(params.reader);
}

// ---- LWebPImageSink

LWebPImageSink::LWebPImageSink(LFileWriter* writer, const LCODEC_WebP_EncodeSettings& encode,
                               bool grow)
    : LImageSink(kImageCodecWEBP), output(writer), settings(encode), growCanvas(grow) {}

LWebPImageSink::~LWebPImageSink() { DeleteMux(); }

// Clears the pointer after the deletion, because Open, Finish and the destructor may each come
// here with the same handle.
void LWebPImageSink::DeleteMux() {
  if (muxHandle && mux) mux->WebPMuxDelete(muxHandle);
  muxHandle = nullptr;
}

int LWebPImageSink::Open(LProgressHandler* progress) {
  LDefaultProgressHandler silent;
  progress = OrSilent(progress, silent);
  if (!webp || !mux) {
    webp = GetWebPComponent();
    mux = GetWebPMuxComponent();
    if (!webp || !mux || !output) return 2;
  }
  progress->SetProgress(0.5);
  if (progress->IsCancelled()) return 1;
  DeleteMux();
  frameCount = 0;
  pendingCount = 0;
  // Finish leaves this flag as it is. After a failure the sink refuses frames until it is opened
  // again.
  failed = false;
  progress->SetProgress(1.0);
  return 0;
}

// The delay is 50 milliseconds. An unspecified disposal ends up as background disposal in
// PushFrame.
int LWebPImageSink::AddFrame(LProgressHandler* progress, const LImageBuffer* image) {
  return AddFrameWithDelay(progress, image, 50, kFrameDisposeUnspecified);
}

int LWebPImageSink::EncodeFrame(LProgressHandler* progress, const LImageBuffer& image,
                                LMemoryBlock* out) {
  // The result is a complete still WebP, which is why Finish can write a lone frame unchanged.
  // Flush calls this from several threads at once with a null progress, so it must not change
  // members of the sink.
  LMemoryOutput memory(out);
  return EncodeWebPStill(progress, image, settings, &memory, nullptr);
}

// Needs a mux handle. The delay is held to what the field can store: -5 becomes 0 and 20,000,000
// becomes 16,777,215. Offsets are 0, so a frame smaller than the canvas sits in its top left
// corner. The final 1 makes the mux copy the bytes, and the caller may free the block afterwards.
bool LWebPImageSink::PushFrame(const LMemoryBlock& frame, int32_t delayMs, int32_t disposeOp) {
  WebPMuxFrameInfo info;
  std::memset(&info, 0, sizeof info);
  info.bitstream.bytes = frame.GetData();
  info.bitstream.size = size_t(frame.size);
  info.x_offset = info.y_offset = 0;
  info.duration = delayMs < 0 ? 0 : delayMs > kMaxDuration ? kMaxDuration : delayMs;
  info.id = WEBP_CHUNK_ANMF;
  info.dispose_method =
      disposeOp == kFrameDisposeNone ? WEBP_MUX_DISPOSE_NONE : WEBP_MUX_DISPOSE_BACKGROUND;
  info.blend_method = WEBP_MUX_BLEND;
  return mux->WebPMuxPushFrame(muxHandle, &info, 1) == WEBP_MUX_OK;
}

int LWebPImageSink::AddFrameWithDelay(LProgressHandler* progress, const LImageBuffer* image,
                                      int32_t delayMs, int32_t disposeOp) {
  LDefaultProgressHandler silent;
  progress = OrSilent(progress, silent);
  if (!image || !image->IsValid() || !image->GetPixels() || !webp || !mux || failed) return 2;
  // A sum of 0 means this is the first frame. Its profile becomes that of the animation, and
  // profiles of later frames don't replace it.
  if (frameCount + pendingCount == 0 && RgbProfileOf(image->GetColourProfile()))
    profile = image->GetColourProfile();
  // With growCanvas each side of the canvas follows the largest frame seen. A 100x50 and an 80x90
  // frame give 100x90. Otherwise the first frame fixes both sides.
  if (frameCount + pendingCount == 0 || growCanvas) {
    if (image->GetWidth() > canvasWidth) canvasWidth = image->GetWidth();
    if (image->GetHeight() > canvasHeight) canvasHeight = image->GetHeight();
  }
  const uint64_t frameBytes =
      CheckedByteCount(uint64_t(image->GetWidth()) * 4, uint64_t(image->GetHeight()));
  // As many frames as the cores can encode at once wait here, within a memory budget; one core
  // or one huge frame goes straight through.
  uint64_t limit = uint64_t(LParallelBands::GetThreadCount());
  if (limit > kMaxPendingFrames) limit = kMaxPendingFrames;
  // If eight frames could run at once but the budget holds three of this size, the limit becomes
  // 3. A frame larger than the budget gives 0. The test for frameBytes also keeps the division
  // from meeting a zero.
  if (frameBytes && limit * frameBytes > kPendingBudget) limit = kPendingBudget / frameBytes;
  // The direct path is taken only when nobody waits, or this frame would overtake earlier ones. A
  // huge frame that arrives behind two waiting ones joins them, and the flush below encodes all
  // three.
  if (limit <= 1 && pendingCount == 0) {
    LMemoryBlock encoded;
    const int result = EncodeFrame(progress, *image, &encoded);
    // A frame that fails to encode here adds nothing, and the sink goes on accepting frames.
    // Failures in Flush or CommitFrame do set failed.
    if (result != 0) return result;
    if (!CommitFrame(encoded, delayMs, disposeOp)) return 2;
    progress->SetProgress(1.0);
    return 0;
  }
  PendingFrame& slot = pending[pendingCount];
  // The pixels are copied because the caller may reuse the image before the batch is encoded. The
  // count goes up only after the copy worked, so a failed copy leaves the queue as it was.
  if (!slot.image.CopyFrom(*image)) return 2;
  slot.delay = delayMs;
  slot.dispose = disposeOp;
  ++pendingCount;
  const int result = pendingCount < limit ? 0 : Flush(progress);
  if (result == 0) progress->SetProgress(1.0);
  return result;
}

int LWebPImageSink::Flush(LProgressHandler* progress) {
  // With nothing waiting, an earlier failure is still reported, and Finish learns of it here.
  if (pendingCount == 0) return failed ? 2 : 0;
  if (progress->IsCancelled()) return 1;
  const int count = int(pendingCount);
  // The batch leaves the queue before it is encoded, so a failure doesn't bring its frames back
  // for a second try.
  pendingCount = 0;
  // Frames are encoded side by side and joined in order.
  LParallelBands::Run(count, 1, 1, [this](int first, int end) {
    // Each index touches its own slot alone, so the threads share no data they write. The mux is
    // not used here but in the loop below, on the calling thread.
    for (int i = first; i < end; ++i)
      pending[i].result = EncodeFrame(nullptr, pending[i].image, &pending[i].encoded);
  });
  int result = 0;
  // Joining stops at the first bad frame, since later ones would close up over the gap. The rest
  // of the batch is dropped and the sink marked as failed.
  for (int i = 0; i < count && result == 0; ++i) {
    result = pending[i].result;
    if (result == 0 && !CommitFrame(pending[i].encoded, pending[i].delay, pending[i].dispose))
      result = 2;
  }
  // Runs over the whole batch, including frames that were never joined. The images stay allocated
  // in their slots until Finish.
  for (int i = 0; i < count; ++i) pending[i].encoded.Free();
  if (result != 0) failed = true;
  return result;
}

// Takes the next encoded frame in order. The first is held back, because a lone frame is written
// as a plain still; the second creates the mux and pushes both; later ones are pushed directly.
bool LWebPImageSink::CommitFrame(LMemoryBlock& encoded, int32_t delayMs, int32_t disposeOp) {
  if (frameCount == 0) {
    // Each frame keeps its own delay and disposal, the first one too, though it is pushed only
    // when the second arrives.
    firstDelay = delayMs;
    firstDispose = disposeOp;
    firstFrame.Free();
    // The buffer moves to firstFrame without a copy, and encoded is left empty. The later Free of
    // the pending slot therefore doesn't touch it.
    firstFrame.bytes.Attach(encoded.bytes.Release());
    firstFrame.size = encoded.size;
    encoded.size = 0;
    ++frameCount;
    return true;
  }
  if (frameCount == 1) {
    WebPMuxAnimParams params;
    params.bgcolor = 0;
    // A loop count of 0 stands for endless repetition in the format.
    params.loop_count = 0;
    muxHandle = mux->WebPNewInternal(WEBP_MUX_ABI_VERSION);
    // The parameters and the held first frame go in before the current one, which keeps the frames
    // in the order they were added.
    if (!muxHandle || mux->WebPMuxSetAnimationParams(muxHandle, &params) != WEBP_MUX_OK ||
        !PushFrame(firstFrame, firstDelay, firstDispose)) {
      failed = true;
      return false;
    }
    firstFrame.Free();
  }
  if (!PushFrame(encoded, delayMs, disposeOp)) {
    failed = true;
    return false;
  }
  ++frameCount;
  return true;
}

// Encodes what still waits, writes the file and empties the sink. No frames or an earlier failure
// give false, and in both cases nothing is written.
bool LWebPImageSink::Finish() {
  LDefaultProgressHandler silent;
  bool ok = false;
  if (Flush(&silent) != 0) failed = true;
  if (frameCount == 1 && !failed) {
    ok = output && output->Write(firstFrame.GetData(), firstFrame.size) == firstFrame.size;
  } else if (frameCount > 1 && muxHandle && !failed) {
    WebPData assembled = {nullptr, 0};
    // The chunk is set without a copy, so the profile must live until WebPMuxAssemble is done. It
    // is released further down.
    const WebPData icc = {profile ? profile->Data() : nullptr,
                          profile ? size_t(profile->Size()) : 0};
    // The canvas size is set this late because it may grow with each frame added. The chain stops
    // at the first step that fails, leaving assembled empty.
    ok = mux->WebPMuxSetCanvasSize(muxHandle, canvasWidth, canvasHeight) == WEBP_MUX_OK &&
         (!profile || mux->WebPMuxSetChunk(muxHandle, "ICCP", &icc, 0) == WEBP_MUX_OK) &&
         mux->WebPMuxAssemble(muxHandle, &assembled) == WEBP_MUX_OK;
    ok = ok && output && output->Write(assembled.bytes, assembled.size) == assembled.size;
    if (assembled.bytes) webp->WebPSafeFree(const_cast<uint8_t*>(assembled.bytes));
  }
  // Cleanup runs on success and failure alike, and resets the canvas so that its size doesn't
  // carry over to the next file.
  DeleteMux();
  firstFrame.Free();
  profile.reset();
  for (PendingFrame& slot : pending) slot.image.Clear();
  frameCount = 0;
  canvasWidth = canvasHeight = 0;
  return ok;
}

// Returns null without an output or when memory is refused. Sinks made here let the canvas grow,
// so later frames may be larger than the first.
LImageSink* MakeWebPImageSink(const LImageSinkParams& params) {
  if (!params.output) return nullptr;
  const LCODEC_WebP_EncodeSettings settings =
      params.settings ? params.settings->webp : LCODEC_WebP_EncodeSettings{};
  return new (std::nothrow) LWebPImageSink(params.output, settings, true);
}

bool RegisterWebPCodec() {
  LImageCodecRoutes routes;
  routes.memoryDecoder = DecodeWebPImage;
  routes.fileDecoder = DecodeWebPImageFile;
  routes.memoryEncoder = EncodeWebPImage;
  routes.fileEncoder = EncodeWebPImageFile;
  // The registrations run in order and stop at the first that fails. Those already made are not
  // taken back here.
  return RegisterImageCodec(kImageCodecWEBP, routes) &&
         RegisterImageSourceFactory(kImageCodecWEBP, MakeWebPImageSource, false) &&
         RegisterImageSinkFactory(kImageCodecWEBP, MakeWebPImageSink, false);
}
