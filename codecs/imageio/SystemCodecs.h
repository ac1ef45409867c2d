// The codecs inside the system image route, one per container format, as the route's own files
// see them: a reader factory and a content test each, and the encoders of the writable formats.
// Not for use outside codecs/imageio: callers go through SystemImageRoute.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/LDecodeSizeRule.h"
#include "codecs/imageio/SystemFrameReader.h"
#include "image/geometry/FilteredScaler.h"

class LImageBuffer;
class LProgressHandler;

// The route's own reader for content that starts with these bytes (null for none).
LSystemFrameReader* CreateOwnFrameReader(const uint8_t* head, uint64_t length);

bool IsJpegContent(const uint8_t* head, uint64_t length);
bool IsPngContent(const uint8_t* head, uint64_t length);
bool IsTiffContent(const uint8_t* head, uint64_t length);
bool IsJpeg2000Content(const uint8_t* head, uint64_t length);
bool IsOpenExrContent(const uint8_t* head, uint64_t length);
bool IsIcoContent(const uint8_t* head, uint64_t length);
bool IsIcnsContent(const uint8_t* head, uint64_t length);

LSystemFrameReader* NewJpegFrameReader();
LSystemFrameReader* NewPngFrameReader();
LSystemFrameReader* NewTiffFrameReader();
LSystemFrameReader* NewJpeg2000FrameReader();
LSystemFrameReader* NewOpenExrFrameReader();
LSystemFrameReader* NewIcoFrameReader();
LSystemFrameReader* NewIcnsFrameReader();

// Encoders: the image in any pixel format, the whole file to out. They report progress and never
// stop early; true on success, else error says why.
// app1Segments: whole APP1 segments (FF E1, length, payload; null or empty for none) written after
// the JFIF header in this order, before the colour profile.
// withProfile false leaves the picture's RGB profile out, for a container that holds it beside
// the data (a PDF's colour space).
bool EncodeJpegFile(LProgressHandler* progress, const LImageBuffer& image, int quality,
                    LSystemOutput& out, std::string& error,
                    const std::vector<uint8_t>* const* app1Segments = nullptr,
                    bool withProfile = true);
// level: zlib 0..9. keepAlpha: RGBA even when every pixel is opaque (else RGB then).
// paletteColours: 0 keeps every colour; else the image is reduced to a palette of at most that
// many entries (up to 256) and written as palette indices, keepAlpha not applying.
bool EncodePngFile(LProgressHandler* progress, const LImageBuffer& image, int level,
                   bool keepAlpha, uint32_t paletteColours, LSystemOutput& out,
                   std::string& error);
// The size EncodePngFile would write, measured on all cores: bands of rows are encoded as
// pictures of their own and their sizes summed less the repeated chunks. Each band starts its
// filters and compression afresh, which costs a fraction of a percent on a photograph. A palette
// is made and mapped once, for the whole image.
bool MeasurePngFileSize(const LImageBuffer& image, int level, bool keepAlpha,
                        uint32_t paletteColours, uint64_t* bytes, std::string& error);
// A PNG written from an opaque picture's rows as a decoder reads them (LDecodeSizeRule::TakeRows):
// the same file EncodePngFile writes of the whole picture (of the facts' size, resolution and
// profile, keepAlpha off), holding a few bands of rows at a time. Writes into out as rows come.
class LPngRowWriter : public LScaledRowTarget {
 public:
  virtual ~LPngRowWriter() = default;
  // Whether every row came and the file is whole.
  virtual bool Complete() const = 0;
};
// Null where EncodePngFile would need the whole picture (a palette, stored rows, a picture that
// may be transparent), or when memory is refused or the first chunks cannot be written.
LPngRowWriter* NewPngRowWriter(const LDecodedRowsFacts& facts, int level, uint32_t paletteColours,
                               LSystemOutput& out);
// A TIFF written page by page: each page is a directory of its own.
class LTiffPageWriter {
 public:
  LTiffPageWriter();
  ~LTiffPageWriter();
  LTiffPageWriter(const LTiffPageWriter&) = delete;
  LTiffPageWriter& operator=(const LTiffPageWriter&) = delete;

  bool Open(LSystemOutput& output, std::string& error);
  // index counts from 0; total 0 when the number of pages is not known yet.
  bool AddPage(const LImageBuffer& image, uint64_t index, uint64_t total, std::string& error);
  // Completes the file; true when nothing failed.
  bool Close();

 private:
  struct State;
  State* state;
};

// Every page as one directory of one file.
bool EncodeTiffFile(LProgressHandler* progress, const LImageBuffer* const* pages, uint64_t count,
                    LSystemOutput& out, std::string& error);
// quality 100: reversible (lossless); below, the irreversible transform at a fixed quality.
bool EncodeJpeg2000File(LProgressHandler* progress, const LImageBuffer& image, int quality,
                        LSystemOutput& out, std::string& error);
bool EncodeOpenExrFile(LProgressHandler* progress, const LImageBuffer& image, LSystemOutput& out,
                       std::string& error);
// One icon of each image (their edges 16, 32, 48, 128, 256 or 512); 32-bit images keep alpha,
// others are written opaque.
bool EncodeIcnsFile(LProgressHandler* progress, const LImageBuffer* const* icons, uint64_t count,
                    LSystemOutput& out, std::string& error);

// Whether a warning of libjpeg's (its text) says that blocks of the picture were made up for data
// the decoder lost: entropy data that ran into a marker (the rest of its segment decodes as zeros,
// grey once a restart resets the prediction) or into the end of the file, codes no table holds,
// refinement bits of a scan that never came, or bytes left over in a scan before a restart
// marker: a segment that decodes as it was written ends at its marker, so leftover bytes there
// mean its blocks came from the wrong bits. Bytes between other markers lose nothing (padding
// after the header or after the last scan), nor does a misnumbered restart marker libjpeg drops.
bool JpegWarningLosesPixels(const char* text);
// The decoder of one JPEG stream (the JPEG reader and the ICNS reader share it).
int DecodeJpegFrame(LProgressHandler* progress, const LSystemInput& input,
                    const LSystemDecodeOptions& options, LImageBuffer* out, int32_t* bitsPerPixel,
                    std::string& error);
// One whole-input frame through the route's own reader of its content (embedded PNG and JPEG
// 2000 pictures of icon files).
int DecodeEmbeddedFrame(LProgressHandler* progress, const LSystemInput& input,
                        const LSystemDecodeOptions& options, LImageBuffer* out,
                        int32_t* bitsPerPixel, std::string& error);
