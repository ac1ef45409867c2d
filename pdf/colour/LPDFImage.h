// Image XObjects and inline images: the image dictionary's values, the encoded samples, and their
// decoding into an image buffer ready for drawing: filters, unpacking of 1- to 16-bit samples,
// colour through the image colour map, soft masks (with Matte), image-mask streams, colour-key
// masks, stencil masks painted in a fill colour, and shrinking to a pixel budget while unpacking.
//
// Output formats: soft masks and image masks decode to one byte per pixel (format 12, 255 =
// opaque); colour images to BGR24 (format 1), or BGRA32 (format 0) when a mask gives them alpha.
// Results: 0 done, 1 cancelled, 2 failed ("Invalid image data" for the caller to show).
#pragma once

#include <cstdint>

#include "base/strings/LString.h"
#include "base/strings/LVector.h"
#include "base/system/LRGBColor.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"
#include "pdf/colour/LPDFImageColorMap.h"
#include "pdf/core/LPDFObject.h"

class LPDFFile;
class LPDFImageSampleRows;
class LPDFStream;
class LProgressHandler;

// Where a decode may hand its finished rows instead of keeping a whole image.
class LPDFImageRowTarget {
 public:
  virtual ~LPDFImageRowTarget() = default;
  // The decoded image's size; true takes its opaque BGR24 rows, top first, one call each.
  virtual bool Begin(int width, int height) = 0;
  virtual void Row(const uint8_t* bgr) = 0;
};

class LPDFImage {
 public:
  // Samples beyond this count are refused outright (2): a header can claim any size.
  static constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

  explicit LPDFImage(LPDFFile* owner) : file(owner) {}
  ~LPDFImage();
  LPDFImage(const LPDFImage&) = delete;
  LPDFImage& operator=(const LPDFImage&) = delete;

  // Reads the image dictionary (full or abbreviated keys) and takes the stream's bytes, with its
  // "SMask" and "Mask". colourSpace, when given, is the image's space as the caller resolved it
  // (a named resource); otherwise the "ColorSpace" value is created when it can be without
  // resources (device names, arrays, references). False when there is no stream dictionary.
  bool LoadFromStream(LPDFStream* stream, LPDFColorSpace* colourSpace = nullptr);

  // rowTarget: offered the rows of an opaque image the decoder gives a row at a time (plain
  // 8-bit JPEG); when it takes them, out is left empty.
  int Decode(LProgressHandler* progress, LImageBuffer& out,
             LPDFImageRowTarget* rowTarget = nullptr);
  // Image masks painted with a fill colour: bits 0 (after Decode) paint, bits 1 stay
  // transparent. An image that is no 1-bit image mask gives 0 and no output.
  int DecodeStencilMask(LProgressHandler* progress, LImageBuffer& out, const LRGBColor& fill);
  // Runs the filter chain when the image has filters and no decoded data yet; the encoded data
  // goes once it has run.
  int Decompress(LProgressHandler* progress);
  // Frees the encoded and decoded data when its pixels are out: the image decodes no more.
  void ReleaseSamples();

  // The filter names, one per entry of a Filter array.
  void GetFilterNames(LVector<LStringLongTemplate<char>>& names) const;

  void SetEncodedData(const uint8_t* data, uint64_t length);
  void SetDecodedData(const uint8_t* data, uint64_t length);
  // Takes ownership (deleting the previous map).
  void SetColorConverter(LPDFImageColorMap* map);
  void SetColorKeyMask(LPDFObject* mask);
  void SetApplySoftMask(bool apply) { applySoftMask = apply; }
  // 0: no limit.
  void SetPixelBudget(uint32_t pixels) { pixelBudget = pixels; }
  // Opaque colour images decode to B, G, R, 255 (format 0) rather than three bytes a pixel: what
  // a cairo surface can draw from in place. Rows then go to no row target.
  void SetOpaqueAsBGRA(bool on) { opaqueAsBGRA = on; }

  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  int GetBitsPerComponent() const { return bitsPerComponent; }
  bool IsImageMask() const { return imageMask; }
  const LPDFImageColorMap* GetColorMap() const { return colourMap; }
  const LMemoryBlock& GetDecodedData() const { return decoded; }

  // Values of the dictionary, as read.
  LStringLongTemplate<char> name;
  LStringLongTemplate<char> intent;
  bool interpolate = false;
  bool softMaskImage = false;  // this image is another image's soft mask

 private:
  // The samples after filtering.
  const uint8_t* Samples(uint64_t* length) const;
  // The data as stored, before filtering.
  const uint8_t* EncodedBytes(uint64_t* length) const;
  int DecodeGreyRamp(LProgressHandler* progress, LImageBuffer& out);
  int DecodeImageMask(LProgressHandler* progress, LImageBuffer& out);
  // One-component rows through a table of levels into grey, shrunk to the pixel budget.
  int DecodeGreyRows(LProgressHandler* progress, const uint8_t* table, int shift,
                     LImageBuffer& out);
  // Rows come from the decoded (or unfiltered) samples unless given; opaque rows may go to the
  // row target.
  int DecodeColour(LProgressHandler* progress, LImageBuffer& out,
                   LPDFImageSampleRows* given = nullptr, LPDFImageRowTarget* rowTarget = nullptr);
  // A plain Flate image (no predictor) inflated a row at a time, with no whole decoded copy.
  // -1 when the image is not one (the caller decodes it the usual way).
  int DecodeFlateRows(LProgressHandler* progress, LImageBuffer& out, LPDFImageRowTarget* rowTarget);
  // A plain 8-bit JPEG image decoded a row at a time, reduced in the decoder as far as the
  // pixel budget allows, with no whole decoded image held. -1 when the image is not one
  // (the caller decodes it the usual way).
  int DecodeJpegRows(LProgressHandler* progress, LImageBuffer& out, LPDFImageRowTarget* rowTarget);
  // True when the image has one filter, of this name (or its abbreviation).
  bool HasOnlyFilter(const char* name, const char* abbreviation) const;
  // The decode parameters of the first filter, held by the two holders; null when none.
  LPDFDictionary* FirstDecodeParms(LPDFHolder<LPDFObject>& keep, LPDFHolder<LPDFObject>& keepEntry) const;
  // Decode [d0 d1] of one-component masks: false when present with the wrong length.
  bool ReadMaskDecode(double* d0, double* d1) const;

  LMemoryBlock encoded;
  LPDFStream* rawSource = nullptr;  // one reference: its raw bytes are the encoded data
  LMemoryBlock decoded;
  bool hasDecoded = false;
  bool hasFilters = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerComponent = 0;
  LPDFImageColorMap* colourMap = nullptr;
  bool imageMask = false;
  bool jpx = false;
  LPDFImage* softMask = nullptr;
  LPDFObject* colourKey = nullptr;  // one reference
  LPDFObject* decodeArray = nullptr;
  LPDFObject* filter = nullptr;
  LPDFObject* decodeParms = nullptr;
  LPDFFile* file = nullptr;
  uint32_t pixelBudget = 0;
  bool applySoftMask = true;
  bool opaqueAsBGRA = false;
  bool isMask = false;  // built as another image's mask
  double matte[LPDFColor::kMaxComponents] = {};
  int matteCount = 0;
};

// The Matte correction of one pixel (B, G, R bytes) whose soft mask gave alpha.
void ApplyPDFMatte(uint8_t* bgr, uint8_t alpha, const double* matte, int matteCount);
