/*
 * Connects the codec registry to the system frame readers and encoders. A decode request becomes
 * an LSystemInput over memory or a descriptor, and a frame reader then opens it and decodes frame
 * 1. An encode request becomes an LSystemEncodeRequest, and RunEncode picks the encoder by type.
 * For files of several frames, sources keep a reader and one decoded frame between calls, while
 * sinks gather frames and complete the file in Finish. RegisterSystemImageRoute enters these
 * functions and factories in the registry; a HEIC encoder is set separately, through a shared
 * atomic pointer.
 */
#include "codecs/imageio/SystemImageRoute.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "base/files/LFileSystem.h"
#include "base/files/LFileWriter.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/imageio/SystemCodecs.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

// Empty until SetSystemHeicEncoder stores a function. RunEncode loads it for each HEIC request, so
// a new encoder counts from the next request on.
std::atomic<LSystemHeicEncoder> gHeicEncoder{nullptr};

// Lets the code below call progress methods without null checks. Applying it twice is harmless,
// since a non-null handler comes back unchanged: DecodeEntry and RunCoreDecode both do so.
LProgressHandler* OrSilent(LProgressHandler* progress) {
  static LDefaultProgressHandler silent;
  return progress ? progress : &silent;
}

// Passes everything on but messages: an inner decode whose failure the caller reports itself.
class LQuietProgress : public LProgressRange {
 public:
  LQuietProgress(LProgressHandler* parent, double start, double scale)
      : LProgressRange(parent, start, scale) {}
  void ShowMessage(const char*) override {}
};

// Result codes here and in the callers: 0 is success, 1 is cancelled, 2 is failure. The reader
// lives for this one call, so the whole input is opened again for the next decode. The -1 stands
// where LSystemImageSource::Open passes a codec id.
int DecodeFirstFrame(LProgressHandler* progress, const LSystemInput& input,
                     const LSystemDecodeOptions& options, LImageBuffer* out, int32_t* bits) {
  std::unique_ptr<LSystemFrameReader> reader(CreateSystemFrameReader(input, -1));
  if (!reader) return 2;
  const int opened = reader->Open(progress, input);
  if (opened != 0) return opened;
  // Opening may take a while, so a cancel that came during it is caught before the costlier pixel
  // decode.
  if (progress->IsCancelled()) return 1;
  return reader->DecodeFrame(progress, 1, options, out, bits);
}

// Common core of the single-frame decoders. The request's id is not looked at, so a request sent
// to the PNG entry is not held to PNG by this function.
int RunCoreDecode(LProgressHandler* progress, LImageDecodeRequest* request, bool memorySide) {
  progress = OrSilent(progress);
  if (progress->IsCancelled()) return 1;
  if (!request || !request->out) return 2;
  // Cleared before anything can fail and set again only on result 0, so a failed or cancelled
  // decode reports 0 bits and not a value from an earlier use of the request.
  request->sourceBitsPerPixel = 0;
  LSystemInput input;
  if (memorySide) {
    if (!request->memorySource || !request->memorySource->data) return 2;
    input = LSystemInput(request->memorySource->data, request->memorySource->size);
  } else {
    // Only the descriptor is taken from the file source; the LSystemInput reads through it, so the
    // source must stay open until the decode returns.
    if (!request->fileSource || request->fileSource->fd < 0) return 2;
    input = LSystemInput(request->fileSource->fd);
  }
  LSystemDecodeOptions options;
  options.minWidth = request->minWidth;
  options.minHeight = request->minHeight;
  options.sizeRule = request->sizeRule;
  options.keepEncodedData = request->keepEncodedData;
  int32_t bits = 0;
  const int result = DecodeFirstFrame(progress, input, options, request->out, &bits);
  if (result == 0) request->sourceBitsPerPixel = bits;
  return result;
}

// The name goes into the status text and nowhere else; it does not choose the reader.
int DecodeEntry(LProgressHandler* progress, LImageDecodeRequest* request, const char* name,
                bool memorySide) {
  progress = OrSilent(progress);
  progress->SetStatusTextFormatted(0, "Decoding %s image", name);
  return RunCoreDecode(progress, request, memorySide);
}

// A TIFF the route cannot read may be a camera RAW file of TIFF structure.
int DecodeTiffEntry(LProgressHandler* progress, LImageDecodeRequest* request, bool memorySide) {
  progress = OrSilent(progress);
  const int result = DecodeEntry(progress, request, "TIFF", memorySide);
  // Only a plain failure leads on to the RAW attempt. Success and cancellation go straight back to
  // the caller.
  if (result != 2) return result;
  if (progress->IsCancelled()) return 1;
  const LImageCodecSide side = memorySide ? LImageCodecSide::MemoryDecode : LImageCodecSide::FileDecode;
  // DecodeEntry also answers 2 for a null request, so the pointer has to be checked here before it
  // is copied. Without a RAW decoder for this side, the TIFF failure stands.
  if (!request || !HasImageCodecRoute(kImageCodecRAW, side)) return 2;
  // The copy keeps the caller's id unchanged while still pointing to the same source and the same
  // output buffer, so the RAW pixels land directly in request->out.
  LImageDecodeRequest raw = *request;
  raw.id = kImageCodecRAW;
  LQuietProgress range(progress, 0.6, 0.2);
  const int rawResult = memorySide ? DispatchMemoryDecoder(&range, &raw) : DispatchFileDecoder(&range, &raw);
  if (rawResult == 1) return 1;
  if (rawResult != 0) return 2;
  // The RAW decoder filled in the copy, not the caller's request. The depth is therefore set here,
  // from the pixel format of the decoded buffer and not from the sensor data.
  request->sourceBitsPerPixel = GetPixelFormatBits(request->out->GetPixelFormat());
  return 0;
}

// ---- Encoding

bool RunEncode(const LSystemEncodeRequest* request, LSystemOutput& output, std::string& error) {
  const LImageBuffer* image = request->image;
  if (!image || !image->IsValid() || !image->GetPixels()) {
    error = "There is no image to write.";
    return false;
  }
  LProgressHandler* progress = request->progress;
  switch (request->type) {
    case kSystemEncodeJPEG:
      return EncodeJpegFile(progress, *image, request->quality < 0 ? 100 : request->quality,
                            output, error, request->app1Segments);
    case kSystemEncodePNG:
      return EncodePngFile(progress, *image, request->compressionLevel, request->keepAlpha,
                           request->paletteColours, output, error);
    case kSystemEncodeTIFF: {
      // The TIFF encoder takes an array of pages; a single image is passed as an array of one.
      const LImageBuffer* pages[1] = {image};
      return EncodeTiffFile(progress, pages, 1, output, error);
    }
    case kSystemEncodeJPEG2000:
      return EncodeJpeg2000File(progress, *image, request->quality < 0 ? 100 : request->quality,
                                output, error);
    case kSystemEncodeOpenEXR:
      return EncodeOpenExrFile(progress, *image, output, error);
    case kSystemEncodeHEIC: {
      // Loaded once into a local, so the null check and the call use the same pointer even if
      // another thread replaces the encoder in between.
      const LSystemHeicEncoder heic = gHeicEncoder.load(std::memory_order_acquire);
      if (!heic) {
        error = "No HEIF encoder is available.";
        return false;
      }
      // This encoder gets the file or memory output itself instead of the LSystemOutput. The file
      // wins when both are set, and the memory output is then passed as null.
      return heic(progress, *image, request->quality < 0 ? 100 : request->quality,
                  request->fileOutput, request->fileOutput ? nullptr : request->memoryOutput);
    }
    case kSystemEncodeBMP:
      // BMP is written by the built-in BMP codec; the platform's type stays for callers that
      // name it, through the dispatch.
      {
        LImageEncodeRequest bmp;
        bmp.image = image;
        bmp.id = kImageCodecBMP;
        bmp.fileOutput = request->fileOutput;
        bmp.memoryOutput = request->fileOutput ? nullptr : request->memoryOutput;
        // A caller that fills its own LSystemEncodeRequest may leave progress null, and the range
        // needs a parent, hence OrSilent. Messages are held back because the failure is reported
        // through error below.
        LQuietProgress quiet(OrSilent(progress), 0, 1);
        const int result = request->fileOutput ? DispatchFileEncoder(&quiet, &bmp)
                                               : DispatchMemoryEncoder(&quiet, &bmp);
        if (result != 0) error = "The BMP file could not be written.";
        return result == 0;
      }
    default:
      error = "The image type is not known.";
      return false;
  }
}

// The reduced palette's colour count, or 0.
uint32_t PngPaletteOf(const LImageEncodeRequest* request) {
  // Only the one size kPngReducedPaletteSize counts as a reduced palette; another paletteSize in
  // the settings gives 0, as do missing settings.
  const bool reduce = request && request->settings &&
                      request->settings->png.paletteSize == kPngReducedPaletteSize;
  return reduce ? kPngReducedPaletteSize : 0u;
}

// Translates a registry request into an LSystemEncodeRequest for the side asked for. Quality and
// level are both passed for every type, but RunEncode reads only those its type uses, so callers
// fill the other with -1 or 6.
int EncodeEntry(LProgressHandler* progress, const LImageEncodeRequest* request, const char* name,
                int32_t type, int32_t quality, int32_t level, bool memorySide) {
  progress = OrSilent(progress);
  progress->SetStatusTextFormatted(0, "Encoding %s image", name);
  if (!request) return 2;
  LSystemEncodeRequest encode;
  encode.image = request->image;
  encode.type = type;
  encode.quality = quality;
  encode.compressionLevel = level;
  if (type == kSystemEncodePNG) encode.paletteColours = PngPaletteOf(request);
  // These point into the caller's settings and are not copies. That holds because the encode
  // finishes before this function returns.
  if (type == kSystemEncodeJPEG && request->settings) {
    encode.app1Segments[0] = &request->settings->jpeg.exifSegment;
    encode.app1Segments[1] = &request->settings->jpeg.xmpSegment;
  }
  encode.progress = progress;
  if (memorySide) {
    encode.memoryOutput = request->memoryOutput;
    // The encoders answer with a bool, so a cancelled encode comes back as 2 here, not as 1.
    return SystemEncodeToMemory(&encode) ? 0 : 2;
  }
  encode.fileOutput = request->fileOutput;
  return SystemEncodeToFile(&encode) ? 0 : 2;
}

// Accepts a null request because the public entries evaluate it as an argument, before EncodeEntry
// makes its own null check.
int JpegQualityOf(const LImageEncodeRequest* request) {
  return request && request->settings ? request->settings->jpeg.GetQuality() : 100;
}

int Jpeg2000QualityOf(const LImageEncodeRequest* request) {
  if (!request || !request->settings) return 100;
  const LCODEC_JPEG2000_EncodeSettings& s = request->settings->jpeg2000;
  // Mode 0 ignores the stored quality: with mode 0 and quality 40 the result is 100, with mode 1
  // and quality 40 it is 40.
  return s.GetMode() != 0 ? s.GetQuality() : 100;
}

// "Use lossless compression": zlib's default level; "None": stored. The reduced palette is
// chosen for a smaller file and compresses whatever the lossless flag says: the window's
// choices exclude each other, and the flag keeps what "None" left there.
int PngLevelOf(const LImageEncodeRequest* request) {
  if (!request || !request->settings) return 6;
  // With lossless off and no reduced palette the level is 0. With lossless off and the reduced
  // palette chosen it is 6, the same as with lossless on.
  return request->settings->png.lossless || PngPaletteOf(request) ? 6 : 0;
}

// ---- Registration helpers

LImageSource* MakeSystemSource(const LImageSourceParams& params) {
  // The factories use the non-throwing new, so running out of memory gives a null pointer and not
  // an exception.
  return new (std::nothrow) LSystemImageSource(params.path, params.id);
}

LImageSink* MakeTiffSink(const LImageSinkParams& params) {
  return new (std::nothrow) LSystemImageSink(kImageCodecTIFF, params.tempPath);
}

// PNG takes the frame whole, or its rows as a decoder reads them.
class LPngImageSink final : public LGenericImageSink {
 public:
  using LGenericImageSink::LGenericImageSink;
  // Offers the row path while no frame has been written and no rows are taken; null tells the
  // caller to deliver a whole frame. The sink keeps ownership of the returned writer, so the
  // caller must not delete it.
  LScaledRowTarget* TakeRows(const LDecodedRowsFacts& facts) override {
    if (rows || !output || framesWritten) return nullptr;
    rowOutput = std::make_unique<LSystemOutput>(output);
    // This request just carries the settings, so that the level and palette follow the same rules
    // as in EncodePNGImage.
    LImageEncodeRequest request;
    request.settings = settings;
    rows.reset(NewPngRowWriter(facts, PngLevelOf(&request), PngPaletteOf(&request), *rowOutput));
    return rows.get();
  }
  // Once rows were taken, the row writer has to complete the file; the base class saw no frame and
  // handles only the whole-frame path.
  bool Finish() override { return rows ? rows->Complete() : LGenericImageSink::Finish(); }

 private:
  // Must stay declared before rows. Members are destroyed in reverse order, so the row writer goes
  // first, while the output it was given still exists.
  std::unique_ptr<LSystemOutput> rowOutput;
  std::unique_ptr<LPngRowWriter> rows;
};

LImageSink* MakePngSink(const LImageSinkParams& params) {
  return new (std::nothrow) LPngImageSink(kImageCodecPNG, params.output, params.settings);
}

LImageSink* MakeIcnsSink(const LImageSinkParams& params) {
  // Without settings the mask is 0x200, which is the single 128-pixel BGRA32 icon in kIcnsSizes.
  const uint16_t mask = params.settings ? params.settings->icns.GetValue() : uint16_t{0x200};
  return new (std::nothrow) LSystemIcnsImageSink(params.tempPath, mask);
}

}  // namespace

// ---- Own readers by content

LSystemFrameReader* CreateOwnFrameReader(const uint8_t* head, uint64_t length) {
  if (IsJpegContent(head, length)) return NewJpegFrameReader();
  if (IsPngContent(head, length)) return NewPngFrameReader();
  if (IsTiffContent(head, length)) return NewTiffFrameReader();
  if (IsJpeg2000Content(head, length)) return NewJpeg2000FrameReader();
  if (IsOpenExrContent(head, length)) return NewOpenExrFrameReader();
  if (IsIcnsContent(head, length)) return NewIcnsFrameReader();
  if (IsIcoContent(head, length)) return NewIcoFrameReader();
  return nullptr;
}

int DecodeEmbeddedFrame(LProgressHandler* progress, const LSystemInput& input,
                        const LSystemDecodeOptions& options, LImageBuffer* out,
                        int32_t* bitsPerPixel, std::string& error) {
  uint8_t head[16] = {};
  // ReadAt may deliver fewer than 16 bytes. The real count goes to the tests, so the zeros that
  // pad head are not taken for content.
  const uint64_t length = input.ReadAt(0, head, sizeof head);
  // Only pictures embedded in icons: never another icon file.
  std::unique_ptr<LSystemFrameReader> reader;
  if (IsPngContent(head, length)) reader.reset(NewPngFrameReader());
  else if (IsJpeg2000Content(head, length)) reader.reset(NewJpeg2000FrameReader());
  if (!reader) {
    error = "The embedded picture is neither PNG nor JPEG 2000.";
    return 2;
  }
  int result = reader->Open(progress, input);
  if (result == 0) result = reader->DecodeFrame(progress, 1, options, out, bitsPerPixel);
  // The reader's text is fetched for a failure only; a cancelled decode, result 1, leaves error
  // alone.
  if (result == 2) error = reader->GetError();
  return result;
}

// ---- Public decoding

int SystemDecodeFromMemory(LProgressHandler* progress, LImageDecodeRequest* request) {
  // Unlike the format entries below, this sets no status text and has no RAW fallback for TIFF.
  return RunCoreDecode(progress, request, true);
}
int SystemDecodeFromFile(LProgressHandler* progress, LImageDecodeRequest* request) {
  return RunCoreDecode(progress, request, false);
}

int DecodeJPEGImage(LProgressHandler* p, LImageDecodeRequest* r) { return DecodeEntry(p, r, "JPEG", true); }
int DecodeJPEGImageFile(LProgressHandler* p, LImageDecodeRequest* r) { return DecodeEntry(p, r, "JPEG", false); }
int DecodePNGImage(LProgressHandler* p, LImageDecodeRequest* r) { return DecodeEntry(p, r, "PNG", true); }
int DecodePNGImageFile(LProgressHandler* p, LImageDecodeRequest* r) { return DecodeEntry(p, r, "PNG", false); }
int DecodeJPEG2000Image(LProgressHandler* p, LImageDecodeRequest* r) {
  return DecodeEntry(p, r, "JPEG 2000", true);
}
int DecodeJPEG2000ImageFile(LProgressHandler* p, LImageDecodeRequest* r) {
  return DecodeEntry(p, r, "JPEG 2000", false);
}
int DecodeOpenEXRImage(LProgressHandler* p, LImageDecodeRequest* r) {
  return DecodeEntry(p, r, "OpenEXR", true);
}
int DecodeOpenEXRImageFile(LProgressHandler* p, LImageDecodeRequest* r) {
  return DecodeEntry(p, r, "OpenEXR", false);
}
int DecodeTIFFImage(LProgressHandler* p, LImageDecodeRequest* r) { return DecodeTiffEntry(p, r, true); }
int DecodeTIFFImageFile(LProgressHandler* p, LImageDecodeRequest* r) { return DecodeTiffEntry(p, r, false); }

// ---- Public encoding

bool SystemEncodeToFile(const LSystemEncodeRequest* request, std::string* error) {
  std::string ignored;
  std::string& text = error ? *error : ignored;
  if (!request || !request->fileOutput || !request->fileOutput->IsOpen()) return false;
  LSystemOutput output(request->fileOutput);
  // Both parts are needed: the encoder may report success although a write to the output failed,
  // which HasFailed reveals.
  return RunEncode(request, output, text) && !output.HasFailed();
}

bool SystemEncodeToMemory(const LSystemEncodeRequest* request, std::string* error) {
  std::string ignored;
  std::string& text = error ? *error : ignored;
  if (!request || !request->memoryOutput || !request->memoryOutput->writer.IsOpen()) return false;
  LSystemOutput output(request->memoryOutput);
  return RunEncode(request, output, text) && !output.HasFailed();
}

int EncodeJPEGImage(LProgressHandler* p, const LImageEncodeRequest* r) {
  // The 6 fills the compression level, which the JPEG case of RunEncode does not read.
  return EncodeEntry(p, r, "JPEG", kSystemEncodeJPEG, JpegQualityOf(r), 6, true);
}
int EncodeJPEGImageFile(LProgressHandler* p, const LImageEncodeRequest* r) {
  return EncodeEntry(p, r, "JPEG", kSystemEncodeJPEG, JpegQualityOf(r), 6, false);
}
int EncodePNGImage(LProgressHandler* p, const LImageEncodeRequest* r) {
  // The -1 fills the quality, which the PNG case of RunEncode does not read.
  return EncodeEntry(p, r, "PNG", kSystemEncodePNG, -1, PngLevelOf(r), true);
}
int EncodePNGImageFile(LProgressHandler* p, const LImageEncodeRequest* r) {
  return EncodeEntry(p, r, "PNG", kSystemEncodePNG, -1, PngLevelOf(r), false);
}
// Uses the same level and palette rules as EncodePNGImage, so the measured size follows the
// settings a real encode would use. No output is needed in the request.
int MeasurePNGImageSize(const LImageEncodeRequest* request, uint64_t* bytes) {
  if (!request || !request->image || !request->image->IsValid() || !bytes) return 2;
  std::string error;
  return MeasurePngFileSize(*request->image, PngLevelOf(request), false, PngPaletteOf(request),
                            bytes, error)
             ? 0
             : 2;
}
int EncodeTIFFImage(LProgressHandler* p, const LImageEncodeRequest* r) {
  return EncodeEntry(p, r, "TIFF", kSystemEncodeTIFF, -1, 6, true);
}
int EncodeTIFFImageFile(LProgressHandler* p, const LImageEncodeRequest* r) {
  return EncodeEntry(p, r, "TIFF", kSystemEncodeTIFF, -1, 6, false);
}
int EncodeJPEG2000Image(LProgressHandler* p, const LImageEncodeRequest* r) {
  return EncodeEntry(p, r, "JPEG 2000", kSystemEncodeJPEG2000, Jpeg2000QualityOf(r), 6, true);
}
int EncodeJPEG2000ImageFile(LProgressHandler* p, const LImageEncodeRequest* r) {
  return EncodeEntry(p, r, "JPEG 2000", kSystemEncodeJPEG2000, Jpeg2000QualityOf(r), 6, false);
}

// The release store pairs with the acquire load in RunEncode: a thread that sees the new pointer
// also sees what was written before it was set. Storing null withdraws the encoder, and HEIC
// requests then fail with a message.
void SetSystemHeicEncoder(LSystemHeicEncoder encoder) {
  gHeicEncoder.store(encoder, std::memory_order_release);
}

// ---- Image source

LSystemImageSource::LSystemImageSource(const char* filePath, int32_t formatId)
    : LImageSource(formatId), path(filePath ? filePath : "") {}

// Takes over the descriptor: the destructor closes it, so the caller must not.
LSystemImageSource::LSystemImageSource(int descriptor, int32_t formatId)
    : LImageSource(formatId), fd(descriptor) {}

LSystemImageSource::~LSystemImageSource() {
  // The reader goes before the descriptor it reads through. Close leaves fd open on purpose of
  // reuse by Open, so it has to be closed here.
  Close();
  if (fd >= 0) close(fd);
}

int LSystemImageSource::Open(LProgressHandler* progress) {
  progress = OrSilent(progress);
  // Drops the reader, cached frame and count of an earlier Open. The descriptor survives, so
  // opening again does not reopen or relock the path.
  Close();
  if (fd < 0) {
    fd = OpenImageFileShared(path.c_str(), kImageFrameLockTimeoutMs);
    if (fd < 0) return 2;
  }
  input = LSystemInput(fd);
  // DNG and HEIF frames come from their own readers, never from the TIFF or ISO structure the
  // route would see; without one, the format's file decoder gives one frame.
  const bool ownFormat = id == kImageCodecDNG || id == kImageCodecHEIF;
  reader = ownFormat ? CreateRegisteredFrameReader(input, id) : CreateSystemFrameReader(input, id);
  if (!reader) {
    if (!ownFormat) return 2;
    // A null reader with a frame count of 1 is a valid open state: DecodeCached then goes through
    // the registered file decoder.
    frameCount = 1;
    return 0;
  }
  const int result = reader->Open(progress, input);
  if (result != 0) {
    delete reader;
    reader = nullptr;
    return result;
  }
  frameCount = reader->GetFrameCount();
  progress->SetProgress(1.0);
  return frameCount > 0 ? 0 : 2;
}

uint64_t LSystemImageSource::GetFrameCount() { return fd >= 0 ? frameCount : 0; }

// Makes frame n the cached one. Frames count from 1, and cachedFrame 0 means that nothing is
// cached. With 3 frames, n = 0 and n = 4 both give 2.
int LSystemImageSource::DecodeCached(LProgressHandler* progress, uint64_t n) {
  // A frame whose rows the rule took was written as it was read: there is nothing to keep.
  if (cachedFrame == n && (cache.IsValid() || (sizeRule && sizeRule->TookRows()))) return 0;
  // The old frame is forgotten before the checks and the decode, so a failure cannot leave the old
  // number beside a cleared or partly filled buffer.
  cache.Clear();
  cachedFrame = 0;
  cachedBits = 0;
  if (fd < 0 || n < 1 || n > frameCount) return 2;
  // Copied for each decode and not once in Open, so limits changed between two frames take effect
  // on the next one.
  options.minWidth = minWidth;
  options.minHeight = minHeight;
  options.sizeRule = sizeRule;
  options.keepEncodedData = keepEncodedData;
  int result;
  if (reader) {
    result = reader->DecodeFrame(progress, n, options, &cache, &cachedBits);
  } else {
    LBufferedFileReader file(fd);
    LImageDecodeRequest request;
    request.fileSource = &file;
    request.id = id;
    request.out = &cache;
    request.minWidth = minWidth;
    request.minHeight = minHeight;
    request.sizeRule = sizeRule;
    result = DispatchFileDecoder(progress, &request);
    cachedBits = request.sourceBitsPerPixel;
  }
  if (result == 0) cachedFrame = n;
  return result;
}

// Decodes the whole frame to learn its format. The pixels stay cached, so GetFrameInfo(1),
// GetFrameBitsPerPixel(1) and DecodeFrame(1) in a row normally cost one decode.
LImageFormat LSystemImageSource::GetFrameInfo(uint64_t n) {
  LDefaultProgressHandler nobody;
  if (DecodeCached(&nobody, n) != 0) return LImageFormat();
  return cache.GetFormat();
}

int32_t LSystemImageSource::GetFrameBitsPerPixel(uint64_t n) {
  if (cachedFrame == n) return cachedBits;
  LDefaultProgressHandler nobody;
  return DecodeCached(&nobody, n) == 0 ? cachedBits : 0;
}

int LSystemImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  progress = OrSilent(progress);
  if (!out) return 2;
  const int result = DecodeCached(progress, n);
  // Keeps cancellation apart from the rest; any other nonzero code becomes 2.
  if (result != 0) return result == 1 ? 1 : 2;
  // The cached picture is handed over: a second decode of the frame decodes again.
  out->MoveFrom(cache);
  cache.Clear();
  cachedFrame = 0;
  return out->IsValid() ? 0 : 2;
}

void LSystemImageSource::Close() {
  delete reader;
  reader = nullptr;
  cache.Clear();
  cachedFrame = 0;
  frameCount = 0;
}

// ---- Image sinks

LSystemImageSink::LSystemImageSink(int32_t formatId, const char* outputPath)
    : LImageSink(formatId), path(outputPath ? outputPath : "") {}

// Tears down from the top: the page writer was opened on pageOutput, which was built on output, so
// each goes before what it rests on.
LSystemImageSink::~LSystemImageSink() {
  delete static_cast<LTiffPageWriter*>(writer);
  writer = nullptr;
  delete pageOutput;
  pageOutput = nullptr;
  if (output) {
    // Never finished: no half-written file stays behind.
    delete output;
    output = nullptr;
    unlink(path.c_str());
  }
}

int LSystemImageSink::Open(LProgressHandler* progress) {
  // TIFF and ICNS share this way of opening the file; they differ in how frames are added and
  // finished.
  if (path.empty() || (id != kImageCodecTIFF && id != kImageCodecICNS)) return 2;
  delete static_cast<LTiffPageWriter*>(writer);
  writer = nullptr;
  delete pageOutput;
  pageOutput = nullptr;
  delete output;
  output = nullptr;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  if (fd < 0) return 2;
  if (FlockWithTimeout(fd, LOCK_EX | LOCK_NB, kImageFrameLockTimeoutMs) != 0) {
    close(fd);
    return 2;
  }
  // From here the writer holds the descriptor. It is closed by hand only when the writer could not
  // be created.
  output = new (std::nothrow) LFileWriter(fd);
  if (!output) {
    close(fd);
    return 2;
  }
  if (progress) progress->SetProgress(1.0);
  return 0;
}

int LSystemImageSink::AddFrame(LProgressHandler*, const LImageBuffer* image) {
  if (!output || !image || !image->IsValid()) return 2;
  auto* pages = static_cast<LTiffPageWriter*>(writer);
  // The TIFF writer is created with the first frame, so a sink that is opened but gets no frame
  // has none, and Finish then returns false.
  if (!pages) {
    if (!pageOutput) pageOutput = new (std::nothrow) LSystemOutput(output);
    pages = pageOutput ? new (std::nothrow) LTiffPageWriter : nullptr;
    if (!pages || !pages->Open(*pageOutput, error)) {
      delete pages;
      return 2;
    }
    // Stored only after Open succeeded, so a non-null writer is one that can take pages.
    writer = pages;
  }
  // The number of pages is known only at the end: the pages say "of an unknown number".
  if (!pages->AddPage(*image, framesWritten, 0, error)) return 2;
  ++framesWritten;
  return 0;
}

bool LSystemImageSink::Finish() {
  auto* pages = static_cast<LTiffPageWriter*>(writer);
  if (!output || !pages || framesWritten == 0) return false;
  const bool ok = pages->Close();
  delete pages;
  writer = nullptr;
  delete pageOutput;
  pageOutput = nullptr;
  // output stays set on this path, so the destructor still sees an unfinished file and removes it.
  if (!ok) return false;
  const bool closed = output->Close();
  delete output;
  // A null output tells the destructor that the file is finished and must not be unlinked.
  output = nullptr;
  return closed;
}

namespace {

// The icon sizes of the ICNS set: mask bit, edge, pixel format (4: 16-bit 5-5-5, no alpha).
struct IcnsSize {
  uint16_t bit;
  int edge;
  int pixelFormat;
};
// Each bit is 1 shifted by the row's index. A mask of 0x280 is 0x80 plus 0x200 and so selects the
// 32-pixel and 128-pixel BGRA32 icons.
const IcnsSize kIcnsSizes[12] = {
    {0x1, 16, PixelFormatXRGB1555},   {0x2, 32, PixelFormatXRGB1555},
    {0x4, 48, PixelFormatXRGB1555},   {0x8, 128, PixelFormatXRGB1555},
    {0x10, 256, PixelFormatXRGB1555}, {0x20, 512, PixelFormatXRGB1555},
    {0x40, 16, PixelFormatBGRA32},    {0x80, 32, PixelFormatBGRA32},
    {0x100, 48, PixelFormatBGRA32},   {0x200, 128, PixelFormatBGRA32},
    {0x400, 256, PixelFormatBGRA32},  {0x800, 512, PixelFormatBGRA32}};

}  // namespace

// The list owns its icons, including those gathered before a later size failed.
LSystemIcnsImageSink::~LSystemIcnsImageSink() {
  for (LImageBuffer* icon : icons) delete icon;
}

// Makes one icon for each size in the mask and writes nothing yet. framesWritten therefore counts
// icons, not calls: one image with mask 0x280 adds 2. A mask that selects no known size gives 2.
int LSystemIcnsImageSink::AddFrame(LProgressHandler*, const LImageBuffer* image) {
  if (!output || !image || !image->IsValid()) return 2;
  bool any = false;
  for (const IcnsSize& size : kIcnsSizes) {
    if (!(mask & size.bit)) continue;
    any = true;
    LImageBuffer scaled;
    // An image that already has the exact edge is copied without scaling, which keeps its pixels
    // as they are.
    if (image->GetWidth() == size.edge && image->GetHeight() == size.edge) {
      if (!scaled.CopyFrom(*image)) return 2;
    } else {
      image->ResizeInto(scaled, size.edge, size.edge, false, 0);
    }
    if (!scaled.IsValid()) return 2;
    auto* icon = new (std::nothrow) LImageBuffer;
    if (!icon) return 2;
    // The icon needs the format its mask bit stands for. A match is moved without a copy;
    // otherwise a buffer of the right format is created first and converted into.
    if (scaled.GetPixelFormat() == size.pixelFormat) {
      icon->MoveFrom(scaled);
    } else if (!icon->CreateFromFormat(LImageFormat(size.pixelFormat, size.edge, size.edge)) ||
               !icon->ConvertFrom(scaled)) {
      delete icon;
      return 2;
    }
    icons.push_back(icon);
    ++framesWritten;
  }
  return any ? 0 : 2;
}

// The whole file is written here in one go from the gathered icons. The result of closing counts
// too, since a write can still fail at that point.
bool LSystemIcnsImageSink::Finish() {
  if (!output || icons.empty()) return false;
  LSystemOutput out(output);
  if (!EncodeIcnsFile(nullptr, icons.data(), icons.size(), out, error) || out.HasFailed())
    return false;
  const bool closed = output->Close();
  delete output;
  output = nullptr;
  return closed;
}

// ---- Registration

bool RegisterSystemImageRoute() {
  // The formats' routes: decoders on both sides, encoders where the format is written here
  // (JPEG Stereoscopic and OpenEXR are read only).
  struct Routes {
    int32_t id;
    LImageDecoderFunc memoryDecoder, fileDecoder;
    LImageEncoderFunc memoryEncoder, fileEncoder;
  };
  static const Routes kRoutes[] = {
      {kImageCodecJPG, DecodeJPEGImage, DecodeJPEGImageFile, EncodeJPEGImage, EncodeJPEGImageFile},
      {kImageCodecJPEG, DecodeJPEGImage, DecodeJPEGImageFile, EncodeJPEGImage,
       EncodeJPEGImageFile},
      {kImageCodecJPEGStereo, DecodeJPEGImage, DecodeJPEGImageFile, nullptr, nullptr},
      {kImageCodecPNG, DecodePNGImage, DecodePNGImageFile, EncodePNGImage, EncodePNGImageFile},
      {kImageCodecJPEG2000, DecodeJPEG2000Image, DecodeJPEG2000ImageFile, EncodeJPEG2000Image,
       EncodeJPEG2000ImageFile},
      {kImageCodecOpenEXR, DecodeOpenEXRImage, DecodeOpenEXRImageFile, nullptr, nullptr},
      {kImageCodecTIFF, DecodeTIFFImage, DecodeTIFFImageFile, EncodeTIFFImage,
       EncodeTIFFImageFile},
  };
  bool all = true;
  for (const Routes& r : kRoutes) {
    LImageCodecRoutes routes;
    routes.memoryDecoder = r.memoryDecoder;
    routes.fileDecoder = r.fileDecoder;
    routes.memoryEncoder = r.memoryEncoder;
    routes.fileEncoder = r.fileEncoder;
    // The call stands before "&& all" so that it runs even after an earlier failure. The other way
    // round, one failed registration would skip the rest.
    all = RegisterImageCodec(r.id, routes) && all;
  }

  for (int32_t id : {kImageCodecDNG, kImageCodecICNS, kImageCodecICO, kImageCodecOpenEXR,
                     kImageCodecTIFF, kImageCodecHEIF}) {
    all = RegisterImageSourceFactory(id, MakeSystemSource, true) && all;
  }
  // The TIFF and ICNS sinks, registered with true, work on params.tempPath; the PNG sink,
  // registered with false, writes to params.output.
  all = RegisterImageSinkFactory(kImageCodecTIFF, MakeTiffSink, true) && all;
  all = RegisterImageSinkFactory(kImageCodecICNS, MakeIcnsSink, true) && all;
  all = RegisterImageSinkFactory(kImageCodecPNG, MakePngSink, false) && all;
  return all;
}
