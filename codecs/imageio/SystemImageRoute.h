// The system image services route: the photographic formats read and written through the
// Debian codec libraries (libjpeg-turbo, libpng, libtiff, OpenJPEG, OpenEXR) bound at run time,
// and the icon containers by our own code.
//
// Every decode delivers pixel format 0 (blue, green, red, straight alpha), upright, with the
// resolution the file records in pixels per metre. Decoders return 0 done, 1 cancelled, 2
// failed; encoders 0 done or 2 failed. The route shows no messages: the dispatchers report
// failures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/imageio/SystemFrameReader.h"

class LFileWriter;
class LMemoryOutput;

// ---- Core decoding

// The first picture of the input, whatever its format: JPEG, PNG, TIFF, JPEG 2000, OpenEXR, ICO,
// ICNS, and the formats whose readers were registered (RegisterSystemFrameReader). The memory
// side reads the request's LMemoryReader block whole, the file side its descriptor from the
// start of the file (the reader's position is left alone). Honours the request's size hint.
int SystemDecodeFromMemory(LProgressHandler* progress, LImageDecodeRequest* request);
int SystemDecodeFromFile(LProgressHandler* progress, LImageDecodeRequest* request);

// Decoder entries of the dispatch: status "Decoding %s image" on line 0 with "JPEG", "PNG",
// "JPEG 2000", "OpenEXR" or "TIFF", then the core routine. A TIFF that does not decode (and was
// not cancelled) is offered to the camera RAW decoder when one is registered.
int DecodeJPEGImage(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodeJPEGImageFile(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodePNGImage(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodePNGImageFile(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodeJPEG2000Image(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodeJPEG2000ImageFile(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodeOpenEXRImage(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodeOpenEXRImageFile(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodeTIFFImage(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodeTIFFImageFile(LProgressHandler* progress, LImageDecodeRequest* request);

// One image of an icon file, its bytes as the directory locates them: an embedded PNG, or a
// bitmap of 1, 4, 8, 24 or 32 bits (BITMAPINFOHEADER, colour table, XOR rows, then the AND mask,
// whose set bits make pixels transparent; a 32-bit bitmap keeps its own alpha unless that is all
// zero). The icon codec and the route's ICO frames share it. bitsPerPixel: as stored (the PNG
// decoder's report for PNG entries). 0, 1 or 2, with the reason in error.
int DecodeIcoEntry(LProgressHandler* progress, const uint8_t* data, uint64_t size,
                   const LSystemDecodeOptions& options, LImageBuffer* out, int32_t* bitsPerPixel,
                   std::string& error);

// ---- Encoding

// Type codes: 0 BMP, 1 HEIC, 2 JPEG, 3 JPEG 2000, 4 PNG, 5 TIFF, and (beyond the table of the
// platform) 6 OpenEXR. JPEG and BMP drop alpha; the others keep it.
enum : int32_t {
  kSystemEncodeBMP = 0,
  kSystemEncodeHEIC = 1,
  kSystemEncodeJPEG = 2,
  kSystemEncodeJPEG2000 = 3,
  kSystemEncodePNG = 4,
  kSystemEncodeTIFF = 5,
  kSystemEncodeOpenEXR = 6,
};

struct LSystemEncodeRequest {
  const LImageBuffer* image = nullptr;
  LFileWriter* fileOutput = nullptr;      // the file side
  LMemoryOutput* memoryOutput = nullptr;  // the memory side
  int32_t type = kSystemEncodePNG;
  int32_t quality = -1;          // percent, -1 for none (JPEG, JPEG 2000, HEIC)
  int32_t compressionLevel = 6;  // zlib level of PNG, 0..9
  // PNG: an alpha channel even in an opaque image, so that the frames of one animation share
  // one colour type and icon entries match their 32-bit directory entries.
  bool keepAlpha = false;
  // PNG: 0 keeps every colour; else a palette of at most that many colours (up to 256).
  uint32_t paletteColours = 0;
  // JPEG: whole APP1 segments written after the JFIF header, in order (LCODEC_JPEG_EncodeSettings).
  const std::vector<uint8_t>* app1Segments[2] = {nullptr, nullptr};
  LProgressHandler* progress = nullptr;
};

// True on success. An empty buffer, an unknown type, or a failure of the format's writer (its
// reason kept for the caller in *error when given) is false.
bool SystemEncodeToFile(const LSystemEncodeRequest* request, std::string* error = nullptr);
bool SystemEncodeToMemory(const LSystemEncodeRequest* request, std::string* error = nullptr);

// Encoder entries of the dispatch: status "Encoding %s image" on line 0. JPEG takes the JPEG
// quality of the settings; JPEG 2000 the settings' quality when their mode is not 0, else 100
// (lossless); PNG the compression level of the settings (lossless compression on: zlib's default
// level 6; off, the "None" choice: stored, level 0) and their palette size (256, the reduced
// palette: a paletted file of at most 256 colours at level 6; other sizes keep every colour).
int EncodeJPEGImage(LProgressHandler* progress, const LImageEncodeRequest* request);
int EncodeJPEGImageFile(LProgressHandler* progress, const LImageEncodeRequest* request);
int EncodePNGImage(LProgressHandler* progress, const LImageEncodeRequest* request);
int EncodePNGImageFile(LProgressHandler* progress, const LImageEncodeRequest* request);
// The number of bytes EncodePNGImage would write for the request, measured on all cores (within
// a fraction of a percent for a photograph); 0 done, 2 failed.
int MeasurePNGImageSize(const LImageEncodeRequest* request, uint64_t* bytes);
int EncodeTIFFImage(LProgressHandler* progress, const LImageEncodeRequest* request);
int EncodeTIFFImageFile(LProgressHandler* progress, const LImageEncodeRequest* request);
int EncodeJPEG2000Image(LProgressHandler* progress, const LImageEncodeRequest* request);
int EncodeJPEG2000ImageFile(LProgressHandler* progress, const LImageEncodeRequest* request);

// HEIC (type 1) is written by whoever has a HEIF encoder; without one, type 1 fails. The encoder
// writes the whole file to exactly one of the outputs; quality is 0..100.
using LSystemHeicEncoder = bool (*)(LProgressHandler* progress, const LImageBuffer& image,
                                    int32_t quality, LFileWriter* fileOutput,
                                    LMemoryOutput* memoryOutput);
void SetSystemHeicEncoder(LSystemHeicEncoder encoder);

// ---- Multi-frame sources and sinks

// The frames of DNG, ICNS, ICO, OpenEXR, TIFF and HEIF files. DNG and HEIF frames come from the
// reader registered for the format; without one, the format's file decoder gives one frame.
class LSystemImageSource : public LImageSource {
 public:
  // The source opens the file itself (shared lock, 5000 ms).
  LSystemImageSource(const char* path, int32_t formatId);
  // Reads a descriptor open for reading; the source closes it.
  LSystemImageSource(int descriptor, int32_t formatId);
  ~LSystemImageSource() override;

  int Open(LProgressHandler* progress) override;
  uint64_t GetFrameCount() override;
  // The upright frame's format (decoded once and kept for the next DecodeFrame of it).
  LImageFormat GetFrameInfo(uint64_t n) override;
  int32_t GetFrameBitsPerPixel(uint64_t n) override;
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  void Close() override;

 private:
  int DecodeCached(LProgressHandler* progress, uint64_t n);

  std::string path;
  int fd = -1;
  LSystemInput input;
  LSystemFrameReader* reader = nullptr;
  LSystemDecodeOptions options;
  LImageBuffer cache;
  uint64_t cachedFrame = 0;
  int32_t cachedBits = 0;
};

// Multi-page TIFF: each frame is written as it is added, so a long document is never held
// whole. The output file is removed when the sink goes unfinished.
class LSystemImageSink : public LImageSink {
 public:
  LSystemImageSink(int32_t formatId, const char* outputPath);
  ~LSystemImageSink() override;

  int Open(LProgressHandler* progress) override;
  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) override;
  bool Finish() override;

 protected:
  std::string path;
  LFileWriter* output = nullptr;
  // The page writer keeps writing through this between frames, so it lives as long as the
  // writer does.
  LSystemOutput* pageOutput = nullptr;
  void* writer = nullptr;  // the TIFF page writer
  std::string error;
};

// ICNS: every frame is added once per icon size the mask selects (bits 0-5 the sizes 16, 32,
// 48, 128, 256, 512 in 16-bit 5-5-5 colour without alpha, bits 6-11 the same in 32-bit colour
// with alpha), scaled to the size; the file is written when the sink finishes.
class LSystemIcnsImageSink : public LSystemImageSink {
 public:
  LSystemIcnsImageSink(const char* outputPath, uint16_t sizeMask)
      : LSystemImageSink(kImageCodecICNS, outputPath), mask(sizeMask) {}
  ~LSystemIcnsImageSink() override;

  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) override;
  bool Finish() override;

 private:
  uint16_t mask;
  std::vector<LImageBuffer*> icons;
};

// Wires the route into the dispatch (decoders of JPEG, JPEG Stereoscopic, PNG, JPEG 2000,
// OpenEXR and TIFF; encoders of JPEG, PNG, TIFF and JPEG 2000), the image sources of DNG, ICNS,
// ICO, OpenEXR, TIFF and HEIF, and the sinks of TIFF and ICNS. True when every registration was
// accepted.
bool RegisterSystemImageRoute();
