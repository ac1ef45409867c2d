// One source file of a combine seen as pages: an SVG file as one drawing page and, for vector
// outputs, an Illustrator file as its drawing pages (kept as vectors there), every other file
// through the image file reader, one page per frame.
// Pages are taken in order; the source knows which one is current and how many are done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/LImageSource.h"
#include "options/ConversionOptions.h"

class LDrawingDocument;
class LDrawingPage;
class LImageBuffer;
class LProgressHandler;

// The output format of a document path: a registry format's extension gives its id for both
// members, another an output kind's ({-1, kind}); an unknown one {-1, none}.
QVImageCodec GetCombineOutputCodec(const char* path);

// The documents a combine can write here, in the order a save dialog offers them: PDF, TIFF,
// the document kinds, then every other writable format that holds several pages or frames.
std::vector<QVImageCodec> CombineOutputFormats();
// Whether output is one of those.
bool CanCombineInto(const QVImageCodec& output);

class QVCombinePageSource {
 public:
  QVCombinePageSource();
  ~QVCombinePageSource();
  QVCombinePageSource(const QVCombinePageSource&) = delete;
  QVCombinePageSource& operator=(const QVCombinePageSource&) = delete;

  // Opens the file for an output: 0 opened (pageCount set), 1 cancelled, 2 failed. SVG files
  // that do not read as drawings are tried through the reader, which takes sizeRule when set.
  int Open(LProgressHandler* progress, const char* path, const ConversionOptions* conversion,
           const QVImageCodec& output, const char* password);
  // The current page's size as the reader describes it (0 x 0 for drawings and unknown frames).
  LImageFormat GetCurrentFrameInfo();
  // The current page as pixels: a drawing rendered at the source's resolution (shrunk by
  // LimitPixelCount), a frame decoded; pages with alpha flattened onto background 0xRRGGBB
  // unless keepAlpha; in sRGB unless keepProfile, when a picture keeps the profile it was
  // stored with. A frame is decoded under a conversion's bounds (DecodeSourceFrame). A file
  // status: kFileStatusConverted when loaded, else why not (cancelled, too large, ...).
  int32_t LoadRasterPage(LProgressHandler* progress, LImageBuffer* out, bool keepAlpha,
                         bool keepProfile, uint32_t background);
  // The size the resize gives a vector page of width x height, within the output's pixel
  // limits; false where it changes nothing or the page is not to be drawn at it.
  bool GetDrawingTarget(int32_t& width, int32_t& height) const;
  // Counts the current page as done and moves to the next frame.
  void NextPage();
  bool HasMorePages() const { return pagesDone < pageCount; }
  // Releases the drawing and closes the reader.
  void Close();

  std::unique_ptr<LDrawingPage> drawing;  // the current page of a file that loaded as drawings
  std::unique_ptr<LDrawingDocument> drawings;  // its pages still to come
  LImageFileReader reader;
  LDecodeSizeRule* sizeRule = nullptr;  // handed to the reader; not owned
  // The file's resize, as asked and as the pipeline will run it (not owned): a drawing's or a
  // document's vector page that it would resample is drawn at its target instead, and the
  // resize pinned to that size.
  QVEffectsResizeProperties resizeAsked;
  QVEffectsResizeProperties* resizeRun = nullptr;
  std::string path;
  double dpi = 300;  // the resolution of vector pages
  LImageFrameSet frames;
  uint64_t frame = 1;
  int status = 0;  // 0 ok, 1 cancelled, 2 failed
  uint64_t pageCount = 0;
  uint64_t pagesDone = 0;
  bool isVector = false;
  const ConversionOptions* options = nullptr;
  QVImageCodec codec;        // the source's own format
  QVImageCodec outputCodec;  // the format its pages are written to
};
