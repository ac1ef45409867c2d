/*
 * Converts between the program's packed 8-bit pixels and AVIF by calling libavif through the
 * object that GetAvifComponent returns. DecodeAvifImage and EncodeAvifImage handle one picture per
 * call, while the source and the sink keep a decoder or encoder open across frames. Both ways meet
 * in AvifImageToBuffer and AvifImageFromBuffer, which do the colour conversion. The component has
 * to be made available first, a decoder needs its input before it parses, and a picture's size is
 * checked before its pixels are decoded. Error texts go into 260-byte buffers, where an empty text
 * means there is nothing to report.
 */
#include "codecs/formats/AvifCodec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "base/strings/LArray.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/AvifComponent.h"
#include "image/geometry/ImageFlip.h"
#include "image/geometry/ImageRotate.h"
#include "image/model/LImageBuffer.h"

namespace {

// Indexed directly by libavif's result code, so the order has to follow the library's numbering.
// AvifResultText guards the index with 25, the last entry here, and that bound must move with the
// table.
const char* const kResultTexts[] = {"",
                                    "Unknown error",
                                    "Invalid file type",
                                    "No content",
                                    "No YUV format selected",
                                    "Failed to reformat",
                                    "Unsupported depth",
                                    "Failed to encode color data",
                                    "Failed to encode alpha data",
                                    "Failed to parse BMFF",
                                    "No AV1 items found",
                                    "Failed to decode color data",
                                    "Failed to decode alpha data",
                                    "Color and alpha planes size mismatch",
                                    "Plane sizes don't match ispe values",
                                    "No codec available",
                                    "No images remaining",
                                    "Invalid EXIF payload",
                                    "Invalid image grid",
                                    "Invalid codec specific option",
                                    "Truncated data",
                                    "IO is notset",
                                    "IO error",
                                    "Waiting on IO",
                                    "Invalid argument",
                                    "Not implemented"};

// The limit of a picture's pixels (16384 x 16384).
constexpr uint32_t kImageSizeLimit = 268435456;
// Ticks per second of an encoded sequence. The sink counts frame durations in these ticks, so 100
// ms becomes 100 * 30 / 1000 = 3.
constexpr uint64_t kTimescale = 30;
constexpr int32_t kSinkFrameDelayMs = 50;

// Gives callers that passed no handler a shared one, so the code after it can report progress and
// ask for cancellation without testing for null.
LProgressHandler* OrSilent(LProgressHandler* progress) {
  static LDefaultProgressHandler silent;
  return progress ? progress : &silent;
}

// The buffer must hold 260 bytes and the format must contain exactly one %s. A longer text is cut
// and still ends with a zero, and callers later test the first character to see whether an error
// was recorded.
void FormatMessage(char* buffer, const char* format, int code) {
  std::snprintf(buffer, 260, format, AvifResultText(code));
}

// ---- Streaming input over a file

// The avifIO record with what its read function needs. libavif frees it through destroy.
struct FileInput {
  // The record handed to libavif; its data field points back to this structure, which is how the
  // two callbacks find the rest.
  avifIO io;
  // Borrowed from the file reader: nothing here closes it, so it has to stay open as long as the
  // decoder may read.
  int fd = -1;
  // Holds the bytes of the latest read and is overwritten by the next one.
  LArray<uint8_t> buffer;
  // Bytes the buffer can take. It grows to the largest read asked for so far and falls back to 0
  // when an allocation fails.
  uint64_t capacity = 0;
};

// Frees the structure through the back pointer and leaves the descriptor open for its owner.
void DestroyFileInput(avifIO* io) { delete static_cast<FileInput*>(io->data); }

// Serves one block of the file at an absolute offset. A request running past the end is shortened,
// not refused: with a size of 1000, asking for 200 bytes at 900 yields 100, and libavif sees from
// the smaller count that the input ended.
avifResult ReadFileInput(avifIO* io, uint32_t flags, uint64_t offset, size_t size,
                         avifROData* out) {
  FileInput* input = io ? static_cast<FileInput*>(io->data) : nullptr;
  if (!input || flags != 0 || !out) return AVIF_RESULT_IO_ERROR;
  // An offset equal to the size passes and gives an empty block; a larger one is an error, which
  // also keeps the subtraction below from wrapping round.
  if (offset > io->sizeHint) return AVIF_RESULT_IO_ERROR;
  const uint64_t left = io->sizeHint - offset;
  if (size > left) size = size_t(left);
  if (size > input->capacity) {
    if (!input->buffer.Allocate(size)) {
      // Forgetting the capacity makes the next call allocate again instead of writing into a
      // buffer that could not be made.
      input->capacity = 0;
      return AVIF_RESULT_IO_ERROR;
    }
    input->capacity = size;
  }
  size_t done = 0;
  while (done < size) {
    // pread takes its own offset and leaves the descriptor's position alone, so other users of the
    // descriptor are not disturbed. It may deliver less than asked, hence the loop.
    const ssize_t n =
        pread(input->fd, input->buffer.Get() + done, size - done, off_t(offset + done));
    // A signal interrupted the call before any byte arrived, so the same read is repeated.
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both stop here; the bytes gathered so far are returned as a
    // short block.
    if (n <= 0) break;
    done += size_t(n);
  }
  // Points into the reused buffer, so the block is valid until the next read.
  out->data = input->buffer.Get();
  out->size = done;
  return AVIF_RESULT_OK;
}

// A reader over the file's descriptor, its size the file's; null when the file has none.
FileInput* MakeFileInput(int fd) {
  struct stat info;
  // An empty file is refused here too, so the callers need no separate test for it.
  if (fd < 0 || fstat(fd, &info) != 0 || info.st_size <= 0) return nullptr;
  FileInput* input = new (std::nothrow) FileInput;
  if (!input) return nullptr;
  // Once avifDecoderSetIO has taken the record, libavif calls this when the decoder is destroyed.
  // Until then the caller owns the structure and must delete it.
  input->io.destroy = DestroyFileInput;
  input->io.read = ReadFileInput;
  input->io.write = nullptr;
  // The size of the whole input: libavif checks the sizes boxes claim against it.
  input->io.sizeHint = uint64_t(info.st_size);
  // Tells libavif that returned blocks do not stay valid, so it copies what it wants to keep.
  // Claiming persistence would leave it with pointers into a buffer that later reads overwrite.
  input->io.persistent = AVIF_FALSE;
  input->io.data = input;
  input->fd = fd;
  return input;
}

// Has to run before avifDecoderParse, since parsing already obeys the size limit and the
// strictness flags.
void ApplyDecoderSettings(avifDecoder* decoder, int threads) {
  // libaom's decoder reports faults through results only; dav1d and libgav1, which libavif would
  // pick first, print every fault of a damaged file to standard error and cannot be told not to.
  decoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  decoder->maxThreads = threads > 0 ? threads : 1;
  decoder->imageSizeLimit = kImageSizeLimit;
  // Files that break libavif's optional strict checks are still opened.
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  // A picture stored in progressive layers then counts as one picture, not as one per layer.
  decoder->allowProgressive = AVIF_FALSE;
}

// The pictures' pixels must fit: libavif's planes, the RGB conversion and our copy.
bool FitsInMemory(const avifImage* image) {
  // Widened before multiplying: two 32-bit sides can give a product that does not fit in 32 bits.
  const uint64_t pixels = uint64_t(image->width) * image->height;
  // A picture of 16384 x 16384 is exactly at the limit and still passes; at 12 bytes a pixel it
  // asks for 3,221,225,472 bytes. An empty picture fails.
  return pixels > 0 && pixels <= kImageSizeLimit &&
         IsCheckedAllocationAllowed(CheckedByteCount(pixels, 12));
}

// Describes the file's depth, not the 8-bit buffer made from it: 10 bits with alpha gives 40. An
// unset depth counts as 8.
int32_t BitsPerPixel(const avifImage* image, bool alpha) {
  return int32_t(image->depth ? image->depth : 8) * (alpha ? 4 : 3);
}

// ---- Encoder settings

int Quantizer(int quality, int low) {
  // Maps quality 100 to 0 and quality 1 to 99 * 63 / 200 = 31, so lossy encoding stays in the
  // finer half of AV1's 0 to 63 scale.
  int q = ((100 - quality) * 63) / 200;
  if (q > 63) q = 63;
  // The floor keeps the two ends of the range apart at high quality: 90 gives 3, which becomes 4
  // for the minimum and 8 for the maximum.
  return q < low ? low : q;
}

void ApplyEncoderSettings(avifEncoder* encoder, const LCODEC_AVIF_EncodeSettings& settings) {
  encoder->maxThreads = 1;
  if (settings.compressionMode == 1) {
    // Quantizer 0 at both ends is one part of lossless output; the other is the 4:4:4
    // identity-matrix image that MakeAvifImage prepares for the same mode.
    encoder->minQuantizer = encoder->maxQuantizer = 0;
    encoder->speed = 5;
  } else {
    encoder->minQuantizer = Quantizer(settings.quality, 4);
    encoder->maxQuantizer = Quantizer(settings.quality, 8);
    // Lower quality is encoded faster: 100 gives speed 5, 50 gives 7 and 1 gives 9.
    encoder->speed = (100 - settings.quality) / 20 + 5;
  }
  // Alpha gets quantizer 0 in lossy mode as well, so edges of transparency are not smeared.
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = 0;
  encoder->timescale = kTimescale;
}

// An image of the source's size filled from it; null with the code in *code.
avifImage* MakeAvifImage(LAvifComponent& avif, const LImageBuffer& source,
                         const LCODEC_AVIF_EncodeSettings& settings, int* code) {
  const bool lossless = settings.compressionMode == 1;
  // The caller owns the returned image and must destroy it through the component.
  avifImage* image = avif.avifImageCreateEmpty();
  if (!image) {
    *code = AVIF_RESULT_OUT_OF_MEMORY;
    return nullptr;
  }
  // A negative size becomes 0 instead of wrapping to a huge unsigned one.
  image->width = uint32_t(source.GetWidth() > 0 ? source.GetWidth() : 0);
  image->height = uint32_t(source.GetHeight() > 0 ? source.GetHeight() : 0);
  // Depth, YUV format, range and matrix must stand before AvifImageFromBuffer runs, because the
  // conversion lays out the planes and computes their values from them.
  image->depth = 8;
  image->yuvFormat = lossless ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420;
  image->yuvRange = AVIF_RANGE_FULL;
  image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  // Lossless keeps RGB as GBR planes: any matrix would round the colours.
  image->matrixCoefficients =
      lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT601;
  *code = AvifImageFromBuffer(image, source);
  if (*code != AVIF_RESULT_OK) {
    // The half-made image is released here, since a null result leaves the caller nothing to
    // destroy.
    avif.avifImageDestroy(image);
    return nullptr;
  }
  if (!settings.exif.empty())
    avif.avifImageSetMetadataExif(image, settings.exif.data(), settings.exif.size());
  if (!settings.xmp.empty()) {
    avif.avifImageSetMetadataXMP(image, reinterpret_cast<const uint8_t*>(settings.xmp.data()),
                                 settings.xmp.size());
  }
  return image;
}

// Memory output takes precedence when both are set. The file output counts as written when it took
// the full number of bytes.
bool WriteAll(const LImageEncodeRequest& request, const avifRWData& data) {
  if (request.memoryOutput) return request.memoryOutput->Write(data.data, data.size);
  return request.fileOutput && request.fileOutput->Write(data.data, data.size) == data.size;
}

}  // namespace

// Negative codes and those past the table share one text, so the result is never null.
const char* AvifResultText(int code) {
  return code >= 0 && code <= 25 ? kResultTexts[code] : "Unknown error";
}

// The update check comes first and its outcome is not consulted. A component found locally ends
// the test, and a download is tried when none is found.
int CheckAvifComponent(LProgressHandler* progress) {
  progress = OrSilent(progress);
  CheckComponentUpdate(progress, kAvifComponentName);
  std::string path;
  return IsComponentAvailable(kAvifComponentName, path) ||
                 EnsureComponentAvailable(progress, kAvifComponentName, path)
             ? 0
             : 2;
}

// Hands libavif a view of the source's own pixels, so nothing is copied before the conversion. The
// image's size must already match the source.
int AvifImageFromBuffer(avifImage* image, const LImageBuffer& source) {
  LAvifComponent* avif = GetAvifComponent();
  if (!avif) return AVIF_RESULT_NO_CODEC_AVAILABLE;
  avifRGBFormat layout;
  switch (source.GetPixelFormat()) {
    case PixelFormatBGRA32:
      layout = AVIF_RGB_FORMAT_BGRA;
      break;
    case PixelFormatBGR24:
      layout = AVIF_RGB_FORMAT_BGR;
      break;
    case PixelFormatRGBA32:
      layout = AVIF_RGB_FORMAT_RGBA;
      break;
    case PixelFormatRGB24:
      layout = AVIF_RGB_FORMAT_RGB;
      break;
    default:
      // Other pixel formats are refused, not converted; the caller has to bring the buffer into
      // one of the four above.
      return AVIF_RESULT_REFORMAT_FAILED;
  }
  // libavif stores the row length in 32 bits, so a larger stride would be cut short and the rows
  // read from wrong places.
  if (!image || !source.HasPixelMemory() || source.GetStride() > UINT32_MAX)
    return AVIF_RESULT_REFORMAT_FAILED;
  avifRGBImage rgb;
  // Fills the whole record from the image first; the assignments below then override single
  // fields, so they must stay after it.
  avif->avifRGBImageSetDefaults(&rgb, image);
  rgb.width = uint32_t(source.GetWidth());
  rgb.height = uint32_t(source.GetHeight());
  rgb.depth = 8;
  rgb.format = layout;
  rgb.ignoreAlpha = AVIF_FALSE;
  rgb.alphaPremultiplied = AVIF_FALSE;
  // The record has one pixel pointer for both directions. avifImageRGBToYUV only reads through it,
  // so dropping const changes nothing in the source.
  rgb.pixels = const_cast<uint8_t*>(source.GetPixels());
  rgb.rowBytes = uint32_t(source.GetStride());
  // The profile is attached as it is and the pixel values are not converted to another colour
  // space.
  if (const LColourProfile* profile = RgbProfileOf(source.GetColourProfile()))
    avif->avifImageSetProfileICC(image, profile->Data(), size_t(profile->Size()));
  return avif->avifImageRGBToYUV(image, &rgb);
}

namespace {

// The picture as it is meant to be shown: libavif leaves the file's rotation ("irot", a turn
// anticlockwise) and mirror ("imir": mode 0 exchanges top and bottom, 1 left and right) to its
// callers; the rotation comes first.
bool Upright(LImageBuffer& picture, const avifImage* image) {
  // Quarter turns anticlockwise are passed as the rest of a full turn: angle 1 gives 0.75, 2 gives
  // 0.5 and 3 gives 0.25. Angle 0 is skipped.
  if ((image->transformFlags & AVIF_TRANSFORM_IROT) && (image->irot.angle & 3) != 0) {
    if (RotateImage(picture, picture, 1.0 - (image->irot.angle & 3) / 4.0) != 0) return false;
  }
  if (image->transformFlags & AVIF_TRANSFORM_IMIR) {
    const ImageFlip flip(image->imir.mode == 0 ? FlipVertical : FlipHorizontal);
    if (FlipImageBufferInPlace(flip, nullptr, picture) != 0) return false;
  }
  return true;
}
}  // namespace

// Re-creates the destination, converts, then turns the result upright. The image still belongs to
// its decoder, so this has to finish before the decoder is destroyed or moved to another picture.
int AvifImageToBuffer(LImageBuffer& destination, const avifImage* image) {
  LAvifComponent* avif = GetAvifComponent();
  if (!avif) return AVIF_RESULT_NO_CODEC_AVAILABLE;
  if (!image || !FitsInMemory(image)) return AVIF_RESULT_REFORMAT_FAILED;
  // Premultiplied alpha is still alpha: libavif divides it out into straight values.
  const bool alpha = image->alphaPlane != nullptr;
  if (!destination.Create(int(image->width), int(image->height),
                          alpha ? PixelFormatBGRA32 : PixelFormatBGR24) ||
      destination.GetStride() > UINT32_MAX)
    return AVIF_RESULT_REFORMAT_FAILED;
  destination.SetPixelAspectRatio({1, 1});
  avifRGBImage rgb;
  avif->avifRGBImageSetDefaults(&rgb, image);
  // Pictures of 10 or 12 bits are brought down to 8 here; their real depth survives in the bits
  // per pixel the callers report.
  rgb.depth = 8;
  rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_AUTOMATIC;
  rgb.ignoreAlpha = AVIF_FALSE;
  rgb.alphaPremultiplied = AVIF_FALSE;
  rgb.pixels = destination.GetWritablePixels();
  rgb.rowBytes = uint32_t(destination.GetStride());
  const int code = avif->avifImageYUVToRGB(image, &rgb);
  if (code != AVIF_RESULT_OK) return code;
  destination.SetColourProfile(LColourProfile::RgbFromBytes(image->icc.data, image->icc.size));
  // Comes last because it works on the converted pixels. After an odd number of quarter turns the
  // buffer's width and height are exchanged against the image's.
  return Upright(destination, image) ? AVIF_RESULT_OK : AVIF_RESULT_REFORMAT_FAILED;
}

// Runs fetch, parse, decode and convert in turn, with a cancellation check between the stages. A
// memory block in the request takes precedence over a file.
int DecodeAvifImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  progress = OrSilent(progress);
  progress->SetStatusText("Decoding AVIF image", 0);
  if (!request || !request->out) return 2;
  // Reset first, so a failed or cancelled call reports 0 and not the value of an earlier picture.
  request->sourceBitsPerPixel = 0;
  LMemoryReader* memory = request->memorySource;
  LBufferedFileReader* file = memory ? nullptr : request->fileSource;
  if ((!memory || !memory->data) && (!file || file->fd < 0)) return 2;
  bool present;
  {
    // The first tenth of the progress belongs to fetching the component; the inner block ends this
    // sub-range before the handler is used directly again.
    LProgressRange range(progress, 0, 0.1);
    std::string path;
    present = EnsureComponentAvailable(&range, kAvifComponentName, path);
  }
  if (!present) return 2;
  progress->SetProgress(0.1);
  if (progress->IsCancelled()) return 1;
  LAvifComponent* avif = GetAvifComponent();
  if (!avif) return 2;
  progress->SetProgress(0.15);
  if (progress->IsCancelled()) return 1;
  // Up to here a plain return is enough. From here on the function has to run to
  // avifDecoderDestroy, so later stages are skipped by conditions and not left by returns.
  avifDecoder* decoder = avif->avifDecoderCreate();
  if (!decoder) return 2;
  ApplyDecoderSettings(decoder, 1);
  int code = AVIF_RESULT_OK;
  char message[260] = {};
  if (memory) {
    // libavif reads from the caller's block without copying it, so the block must outlive the
    // decoder.
    code = avif->avifDecoderSetIOMemory(decoder, memory->data, size_t(memory->size));
  } else if (FileInput* input = MakeFileInput(file->fd)) {
    // The decoder owns the input from this call on and frees it when it is destroyed.
    avif->avifDecoderSetIO(decoder, &input->io);
  } else {
    code = AVIF_RESULT_IO_ERROR;
  }
  progress->SetProgress(0.2);
  bool cancelled = progress->IsCancelled();
  if (code == AVIF_RESULT_OK && !cancelled) {
    code = avif->avifDecoderParse(decoder);
    if (code != AVIF_RESULT_OK) FormatMessage(message, "Failed to parse image: %s", code);
    progress->SetProgress(0.4);
    cancelled = progress->IsCancelled();
  }
  // An error or a cancellation in the stage before leaves this one out.
  if (code == AVIF_RESULT_OK && !cancelled) {
    // The sizes come from the file: they are checked before anything is decoded.
    code = FitsInMemory(decoder->image) ? avif->avifDecoderNthImage(decoder, 0)
                                        : AVIF_RESULT_OUT_OF_MEMORY;
    if (code == AVIF_RESULT_OK && !decoder->image) code = AVIF_RESULT_NO_CONTENT;
    if (code != AVIF_RESULT_OK) FormatMessage(message, "Failed to decode image: %s", code);
    progress->SetProgress(0.7);
    cancelled = progress->IsCancelled();
  }
  if (code == AVIF_RESULT_OK && !cancelled) {
    code = AvifImageToBuffer(*request->out, decoder->image);
    if (code != AVIF_RESULT_OK) {
      FormatMessage(message, "Failed to convert image: %s", code);
    } else {
      // Taken while decoder->image still exists; the decoder goes away a few lines below.
      request->sourceBitsPerPixel = BitsPerPixel(decoder->image, decoder->image->alphaPlane);
    }
    progress->SetProgress(0.9);
  }
  avif->avifDecoderDestroy(decoder);
  // Asked afresh after the work, so cancelling wins over an error and also keeps its message from
  // being shown.
  if (progress->IsCancelled()) return 1;
  if (message[0]) progress->ShowMessage(message);
  return code == AVIF_RESULT_OK ? 0 : 2;
}

int EncodeAvifImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  progress = OrSilent(progress);
  progress->SetStatusText("Encoding AVIF image", 0);
  if (!request || !request->image || !request->settings ||
      (!request->memoryOutput && !request->fileOutput))
    return 2;
  const LCODEC_AVIF_EncodeSettings& settings = request->settings->avif;
  // Checked in lossless mode too, although the quantizers do not use the quality there.
  if (settings.quality < 1 || settings.quality > 100) return 2;
  bool present;
  {
    LProgressRange range(progress, 0, 0.1);
    std::string path;
    present = EnsureComponentAvailable(&range, kAvifComponentName, path);
  }
  LAvifComponent* avif = present ? GetAvifComponent() : nullptr;
  if (!avif) return 2;
  progress->SetProgress(0.1);
  if (progress->IsCancelled()) return 1;
  avifEncoder* encoder = avif->avifEncoderCreate();
  if (!encoder) return 2;
  ApplyEncoderSettings(encoder, settings);
  progress->SetProgress(0.2);
  if (progress->IsCancelled()) {
    // The encoder already exists at this point, so an early return has to release it.
    avif->avifEncoderDestroy(encoder);
    return 1;
  }
  char message[260] = {};
  int code = AVIF_RESULT_OK;
  avifImage* image = MakeAvifImage(*avif, *request->image, settings, &code);
  if (!image) FormatMessage(message, "Failed to convert image: %s", code);
  progress->SetProgress(0.4);
  // Starts empty, so freeing it below is harmless when encoding stopped before avifEncoderFinish
  // filled it.
  avifRWData data = {nullptr, 0};
  if (image && !progress->IsCancelled()) {
    // The single-image flag makes the file a still; the duration of one tick has no effect on it.
    code = avif->avifEncoderAddImage(encoder, image, 1, AVIF_ADD_IMAGE_FLAG_SINGLE);
    if (code != AVIF_RESULT_OK) FormatMessage(message, "Failed to encode image: %s", code);
    progress->SetProgress(0.8);
    if (code == AVIF_RESULT_OK && !progress->IsCancelled()) {
      code = avif->avifEncoderFinish(encoder, &data);
      if (code != AVIF_RESULT_OK) FormatMessage(message, "Failed to finish encoding : %s", code);
      progress->SetProgress(0.9);
      if (code == AVIF_RESULT_OK && !progress->IsCancelled()) {
        // The output is touched once the complete file is in memory, so an encoding error leaves
        // it unwritten.
        if (!WriteAll(*request, data)) code = AVIF_RESULT_IO_ERROR;
        progress->SetProgress(1.0);
      }
    }
  }
  avif->avifRWDataFree(&data);
  if (image) avif->avifImageDestroy(image);
  avif->avifEncoderDestroy(encoder);
  if (progress->IsCancelled()) return 1;
  if (message[0]) progress->ShowMessage(message);
  return image && code == AVIF_RESULT_OK ? 0 : 2;
}

// ---- LAvifImageSource

LAvifImageSource::LAvifImageSource(LBufferedFileReader* fileReader)
    : LImageSource(53), reader(fileReader) {}

LAvifImageSource::~LAvifImageSource() { Close(); }

// Can be called again: it first drops the decoder and frames of an earlier opening. Parsing reads
// the structure and the timing, and pixels wait for DecodeFrame.
int LAvifImageSource::Open(LProgressHandler* progress) {
  progress = OrSilent(progress);
  message[0] = 0;
  Close();
  {
    LProgressRange range(progress, 0, 0.1);
    if (CheckAvifComponent(&range) != 0) return 2;
  }
  LAvifComponent* avif = GetAvifComponent();
  if (!avif) return 2;
  progress->SetProgress(0.1);
  if (progress->IsCancelled()) return 1;
  FileInput* file = MakeFileInput(reader ? reader->fd : -1);
  decoder = file ? avif->avifDecoderCreate() : nullptr;
  if (!decoder) {
    // No decoder took the input over, so it is still ours to delete; it may be null.
    delete file;
    return 2;
  }
  avif->avifDecoderSetIO(decoder, &file->io);
  ApplyDecoderSettings(decoder, threadCount);
  const int code = avif->avifDecoderParse(decoder);
  if (code != AVIF_RESULT_OK) {
    FormatMessage(message, "Failed to parse image: %s", code);
    // The decoder stays in the member and is destroyed by Close or the destructor. Without frames,
    // DecodeFrame refuses each number until then.
    return 2;
  }
  if (!decoder->image) return 0;
  LImageFrameRecord record;
  // One record serves the whole sequence: size, format and depth come from the image as parsed,
  // and just the delay changes from frame to frame.
  record.format = LImageFormat(decoder->alphaPresent ? PixelFormatBGRA32 : PixelFormatBGR24,
                               int(decoder->image->width), int(decoder->image->height));
  record.bitsPerPixel = BitsPerPixel(decoder->image, decoder->alphaPresent);
  for (int i = 0; i < decoder->imageCount; ++i) {
    // Each picture shows for its own duration: an animation keeps its timing.
    avifImageTiming timing;
    record.delayMs = 0;
    // Durations outside 0 to 86400 seconds leave the delay at 0. The upper bound also keeps the
    // milliseconds below 86,400,000, which fits in 32 bits. One thirtieth of a second is rounded
    // to 33 ms.
    if (avif->avifDecoderNthImageTiming(decoder, uint32_t(i), &timing) == AVIF_RESULT_OK &&
        timing.duration > 0 && timing.duration < 86400.0)
      record.delayMs = int32_t(timing.duration * 1000.0 + 0.5);
    if (!AppendFrame(record)) return 2;
  }
  progress->SetProgress(1.0);
  return 0;
}

// Frame numbers start at 1 and libavif's at 0. Frames may be asked for in any order, as
// avifDecoderNthImage goes back to a key frame when it has to.
int LAvifImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  progress = OrSilent(progress);
  LAvifComponent* avif = GetAvifComponent();
  if (!avif || !decoder || !out || n < 1 || n > frameCount) return 2;
  int code = FitsInMemory(decoder->image) ? avif->avifDecoderNthImage(decoder, uint32_t(n - 1))
                                          : AVIF_RESULT_OUT_OF_MEMORY;
  if (code != AVIF_RESULT_OK) {
    FormatMessage(message, "Failed to decode image: %s", code);
    return 2;
  }
  progress->SetProgress(0.5);
  if (progress->IsCancelled()) return 1;
  code = AvifImageToBuffer(*out, decoder->image);
  if (code != AVIF_RESULT_OK) {
    FormatMessage(message, "Failed to decode image: %s", code);
    return 2;
  }
  progress->SetProgress(1.0);
  return 0;
}

// Destroying the decoder also frees its file input through DestroyFileInput. The pointer is
// cleared, so closing twice does nothing more.
void LAvifImageSource::Close() {
  if (decoder) {
    if (LAvifComponent* avif = GetAvifComponent()) avif->avifDecoderDestroy(decoder);
    decoder = nullptr;
  }
  ClearFrames();
}

// ---- LAvifImageSink

LAvifImageSink::~LAvifImageSink() { Release(); }

// Frees the held picture and the encoder separately, as each was created on its own, and resets
// the counter so that the sink can be opened again.
void LAvifImageSink::Release() {
  LAvifComponent* avif = encoder || held ? GetAvifComponent() : nullptr;
  if (avif && held) avif->avifImageDestroy(held);
  if (avif && encoder) avif->avifEncoderDestroy(encoder);
  held = nullptr;
  encoder = nullptr;
  frameCounter = 0;
}

int LAvifImageSink::Open(LProgressHandler* progress) {
  progress = OrSilent(progress);
  message[0] = 0;
  // Drops whatever an unfinished earlier run left behind.
  Release();
  LProgressRange range(progress, 0, 0.5);
  if (CheckAvifComponent(&range) != 0) return 2;
  LAvifComponent* avif = GetAvifComponent();
  if (!avif || settings.quality < 1 || settings.quality > 100) return 2;
  if (range.IsCancelled()) return 1;
  encoder = avif->avifEncoderCreate();
  if (!encoder) return 2;
  ApplyEncoderSettings(encoder, settings);
  range.SetProgress(1.0);
  return 0;
}

int LAvifImageSink::AddFrame(LProgressHandler* progress, const LImageBuffer* image) {
  return AddFrameWithDelay(progress, image, kSinkFrameDelayMs, kFrameDisposeUnspecified);
}

// Does nothing once the held frame is gone, so callers need not track whether it was handed over.
int LAvifImageSink::AddHeldFrame(bool single) {
  LAvifComponent* avif = GetAvifComponent();
  if (!held) return AVIF_RESULT_OK;
  const int code = avif ? avif->avifEncoderAddImage(
                              encoder, held, heldDuration,
                              single ? AVIF_ADD_IMAGE_FLAG_SINGLE : AVIF_ADD_IMAGE_FLAG_NONE)
                        : AVIF_RESULT_NO_CODEC_AVAILABLE;
  // Released even when adding failed; the encoder keeps no reference to it after the call.
  if (avif) avif->avifImageDestroy(held);
  held = nullptr;
  return code;
}

// The first frame is merely stored. The second sends the stored one and then itself, and later
// ones go straight to the encoder.
int LAvifImageSink::AddFrameWithDelay(LProgressHandler* progress, const LImageBuffer* image,
                                      int32_t delayMs, int32_t) {
  progress = OrSilent(progress);
  LAvifComponent* avif = GetAvifComponent();
  if (!image || !image->IsValid() || !avif || !encoder) return 2;
  if (progress->IsCancelled()) return 1;
  ++frameCounter;
  int code = AVIF_RESULT_OK;
  avifImage* frame = MakeAvifImage(*avif, *image, settings, &code);
  if (!frame) {
    FormatMessage(message, "Failed to convert image: %s", code);
    return 2;
  }
  // Multiplied before dividing to keep the fraction: 100 ms gives 3 ticks, while 20 ms gives 0 and
  // is raised to 1 below. A negative delay counts as 0.
  const uint64_t ticks = uint64_t(delayMs > 0 ? delayMs : 0) * kTimescale / 1000;
  const uint64_t duration = ticks > 1 ? ticks : 1;
  if (frameCounter == 1) {
    held = frame;
    heldDuration = duration;
  } else {
    // Sends frame 1 without the single flag when frame 2 arrives; for later frames nothing is held
    // and the call returns at once.
    code = AddHeldFrame(false);
    if (code == AVIF_RESULT_OK)
      code = avif->avifEncoderAddImage(encoder, frame, duration, AVIF_ADD_IMAGE_FLAG_NONE);
    avif->avifImageDestroy(frame);
    if (code != AVIF_RESULT_OK) FormatMessage(message, "Failed to encode image: %s", code);
  }
  progress->SetProgress(1.0);
  if (progress->IsCancelled()) return 1;
  return code == AVIF_RESULT_OK ? 0 : 2;
}

// A frame still held here is the sole one, so it goes out as a still; after a sequence the call
// has nothing to add. Without frames nothing is written and the result is false.
bool LAvifImageSink::Finish() {
  LAvifComponent* avif = GetAvifComponent();
  bool ok = false;
  if (avif && encoder && frameCounter > 0) {
    int code = AddHeldFrame(true);
    if (code != AVIF_RESULT_OK) FormatMessage(message, "Failed to encode image: %s", code);
    avifRWData data = {nullptr, 0};
    if (code == AVIF_RESULT_OK) {
      code = avif->avifEncoderFinish(encoder, &data);
      if (code != AVIF_RESULT_OK) {
        FormatMessage(message, "Failed to finish encoding : %s", code);
      } else {
        ok = output && output->Write(data.data, data.size) == data.size;
      }
    }
    avif->avifRWDataFree(&data);
  }
  // Runs on success and failure alike, so the sink needs Open before it takes further frames.
  Release();
  return ok;
}

// ---- Registration

namespace {

LImageSource* MakeAvifSource(const LImageSourceParams& params) {
  return new (std::nothrow) LAvifImageSource(params.reader);
}

LImageSink* MakeAvifSink(const LImageSinkParams& params) {
  // Stands in when the caller gave no settings. The sink copies its part, so the caller's record
  // need not outlive the call.
  static const LImageEncodeSettings defaults;
  const LImageEncodeSettings& settings = params.settings ? *params.settings : defaults;
  return new (std::nothrow) LAvifImageSink(params.output, settings.avif);
}

}  // namespace

// The same function serves memory and file, since each picks its input or output from the request.
// The chain stops at the first registration that fails.
bool RegisterAvifCodec() {
  LImageCodecRoutes routes;
  routes.memoryDecoder = DecodeAvifImage;
  routes.fileDecoder = DecodeAvifImage;
  routes.memoryEncoder = EncodeAvifImage;
  routes.fileEncoder = EncodeAvifImage;
  return RegisterImageCodec(kImageCodecAVIF, routes) &&
         RegisterImageSourceFactory(kImageCodecAVIF, MakeAvifSource, false) &&
         RegisterImageSinkFactory(kImageCodecAVIF, MakeAvifSink, false);
}
