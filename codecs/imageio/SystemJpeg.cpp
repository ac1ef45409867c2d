// JPEG through libjpeg-turbo: decoding straight into pixel-format-0 rows (the library converts
// YCbCr, RGB and grey itself; CMYK and YCCK are converted here as the common readers do), or,
// for a caller that takes them, a subsampled YCbCr file's own planes as full-range 4:2:0 without
// any colour conversion; at a reduced DCT scale when the caller will shrink the picture anyway, and
// for a caller that shrinks it smoothly, scaled by rows to the caller's size (as 4:2:0 planes for
// one that takes them) without holding the decoded picture whole; upright by the Exif orientation,
// a progressive file's coefficients in fresh mappings (JpegCoefficientMemory.h); encoding from the
// buffer's own rows or its 4:2:0 planes.
//
// libjpeg leaves on errors through longjmp. The functions that call it keep only plain data in
// their frames, and everything they allocate is reachable from that data, so that the jump
// skips no destructor and frees nothing twice.
#include <emmintrin.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "base/threads/LProgressHandler.h"
#include "codecs/ColourConversion.h"
#include "codecs/ComponentBindings.h"
#include "codecs/formats/ExifMetadata.h"
#include "codecs/imageio/JpegCoefficientMemory.h"
#include "codecs/imageio/SystemCodecs.h"
#include "image/conversions/YUVConversions.h"
#include "image/geometry/FilteredScaler.h"
#include "image/model/LImageBuffer.h"
#include "image/support/ExifOrientation.h"

namespace {

constexpr uint64_t kJpegBufferSize = 64 * 1024;
// libjpeg decodes an MCU by its fast Huffman path only while the buffer holds 512 bytes per
// block of it (3 KiB for 4:2:0) and by the slow path otherwise: the tail of every fill. With
// 64 KiB fills that was one MCU in twenty of a baseline photograph.
constexpr uint64_t kJpegInputBufferSize = 256 * 1024;
// A progressive file can hold any number of scans, each a pass over the whole picture; files
// with more than this are damaged or made to stall a reader.
constexpr int kMaxScans = 500;
// A JPEG needs at least a few bits for every 8 x 8 block; a file that claims far more pixels than
// its bytes can carry is refused before the picture is allocated.
constexpr uint64_t kMaxPixelsPerByte = 4096;
// A caller that may write the file's own data asks for it to be kept; larger files are decoded
// as usual and their data is not kept.
constexpr uint64_t kMaxKeptJpegBytes = uint64_t(256) << 20;

struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg sees only this part
  jmp_buf leave;
  char message[JMSG_LENGTH_MAX];
  LProgressHandler* progress;
  bool cancelled;
  // Set once the pixels are read and the rest is read only to find the end of the data: a
  // missing end marker then only says so.
  bool finishing;
  bool endMissing;
  // libjpeg's resynchronisation at an unexpected restart marker, which OnRestartResync wraps.
  boolean (*resync)(j_decompress_ptr, int);
};

[[noreturn]] void LeaveWithError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  longjmp(errors->leave, 1);
}

// Warnings that lose nothing are kept quiet; one that loses pixels (JpegWarningLosesPixels)
// fails the picture, as a file cut short does, instead of giving it with grey or garbled blocks.
// Once the pixels are read the rest is read only to find the end of the data, and a missing end
// marker only says so.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (info->err->msg_code == JWRN_JPEG_EOF) {
    if (!errors->finishing) LeaveWithError(info);
    errors->endMissing = true;
  } else if (!errors->finishing) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    if (JpegWarningLosesPixels(text)) LeaveWithError(info);
    // The reason, should the resynchronisation drop a segment (OnRestartResync).
    if (info->err->msg_code == JWRN_MUST_RESYNC) std::memcpy(errors->message, text, sizeof text);
  }
  ++info->err->num_warnings;
}

// A restart marker other than the expected one: libjpeg drops a misnumbered marker and decodes
// the next segment whole, which loses nothing; a marker it leaves in place (the expected one
// missing, or the end of the scan) makes the segment due next, or the rest of the scan, empty:
// blocks that would come out grey.
boolean OnRestartResync(j_decompress_ptr info, int desired) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  const boolean resumed = errors->resync(info, desired);
  if (info->unread_marker != 0 && !errors->finishing) longjmp(errors->leave, 1);
  return resumed;
}

void OnJpegProgress(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (info->is_decompressor) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
      std::snprintf(errors->message, sizeof errors->message,
                    "The JPEG data has more than %d scans.", kMaxScans);
      longjmp(errors->leave, 1);
    }
  }
  if (errors->progress && errors->progress->IsCancelled()) {
    errors->cancelled = true;
    longjmp(errors->leave, 1);
  }
}

// A source that pulls the file through the input in large blocks.
struct InputSource {
  jpeg_source_mgr manager;  // first
  const LSystemInput* input;
  uint64_t offset;
  JOCTET buffer[kJpegInputBufferSize];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<InputSource*>(info->src);
  const uint64_t got = source->input->ReadAt(source->offset, source->buffer, kJpegInputBufferSize);
  source->offset += got;
  if (got == 0) {
    // As libjpeg's own sources do: an end marker, and the warning that makes this a failure.
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = 2;
    info->err->msg_code = JWRN_JPEG_EOF;
    info->err->emit_message(reinterpret_cast<j_common_ptr>(info), -1);
    return TRUE;
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<InputSource*>(info->src);
  if (count <= 0) return;
  const uint64_t skip = static_cast<uint64_t>(count);
  if (skip <= source->manager.bytes_in_buffer) {
    source->manager.next_input_byte += skip;
    source->manager.bytes_in_buffer -= skip;
    return;
  }
  source->offset += skip - source->manager.bytes_in_buffer;
  source->manager.bytes_in_buffer = 0;
  source->manager.next_input_byte = source->buffer;
}

// The Exif block of the first APP1 segment that holds one ("Exif\0\0" and a TIFF structure).
jpeg_saved_marker_ptr FindExif(j_decompress_ptr info) {
  for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 14 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return m;
  }
  return nullptr;
}

// The largest reduction (8, 4, 2) that still gives at least the asked size, else 1.
unsigned ChooseScaleDenominator(uint32_t width, uint32_t height, int32_t minWidth,
                                int32_t minHeight) {
  if (minWidth <= 0 && minHeight <= 0) return 1;
  for (unsigned d : {8u, 4u, 2u}) {
    const uint32_t w = (width + d - 1) / d, h = (height + d - 1) / d;
    if (int64_t{w} >= minWidth && int64_t{h} >= minHeight) return d;
  }
  return 1;
}

// What the decode learns besides the pixels, filled between the calls into libjpeg.
struct JpegFacts {
  int orientation = 1;
  unsigned denominator = 1;
  // The file's planes go out as 4:2:0 (raw_data_out); each chroma plane as libjpeg gives it is
  // the output's chroma size times chromaStep (1 or 2) on each axis.
  bool planar = false;
  int chromaStepX = 1, chromaStepY = 1;
  // The rows go through a LRowScaler to the size the caller's rule scales to.
  bool scaled = false;
  uint32_t xPixelsPerMetre = 0;
  uint32_t yPixelsPerMetre = 0;
  // CMYK rows left as the file's ink values (for its profile to convert), and whether they are
  // stored inverted (an Adobe marker).
  bool keepsInk = false;
  bool inkInverted = false;
  // One grey component, expanded to equal red, green and blue: a grey profile describes it.
  bool grey = false;
  // The data up to its end marker describes the pixels exactly as other readers draw it: this
  // many bytes of it (0: it is not kept), of this many components.
  uint64_t keptBytes = 0;
  int keptComponents = 0;
};

// Reads the markers libjpeg kept: orientation, then the resolution of the JFIF header or, when
// that has none, of the Exif block.
void ReadJpegFacts(j_decompress_ptr info, JpegFacts& facts) {
  const jpeg_saved_marker_ptr exif = FindExif(info);
  if (exif) {
    const int orientation = ReadExifOrientationFromMemory(exif->data, exif->data_length);
    if (orientation >= 1 && orientation <= 8) facts.orientation = orientation;
  }
  if (info->saw_JFIF_marker && (info->density_unit == 1 || info->density_unit == 2)) {
    const auto convert = info->density_unit == 2 ? DotsPerCentimetreToPixelsPerMetre
                                                 : DotsPerInchToPixelsPerMetre;
    facts.xPixelsPerMetre = convert(info->X_density);
    facts.yPixelsPerMetre = convert(info->Y_density);
  } else if (exif) {
    double x = 0, y = 0;
    if (ReadExifResolutionFromMemory(exif->data, exif->data_length, &x, &y)) {
      facts.xPixelsPerMetre = DotsPerInchToPixelsPerMetre(x);
      facts.yPixelsPerMetre = DotsPerInchToPixelsPerMetre(y);
    }
  }
}

// The rows of a scaled decode into the picture: straight into its rows, or for 4:2:0 planes
// through a few rows of pixel format 0, converted a pair at a time as they are done.
class ScaledRowsInto final : public LScaledRowTarget {
 public:
  // Rows handed out but not yet converted: a step's worth and the odd row before it.
  static constexpr int kStagedRows = LRowScaler::kRowsPerStep + 2;

  bool Start(LImageBuffer* out) {
    out_ = out;
    rowBytes_ = uint64_t(out->GetWidth()) * 4;
    if (out->GetPixelFormat() == PixelFormatBGRA32) return true;
    staged_.reset(new (std::nothrow) uint8_t[kStagedRows * rowBytes_]);
    return staged_ != nullptr;
  }
  uint8_t* Row(int y) override {
    if (!staged_) return out_->GetWritablePixels() + uint64_t(y) * out_->GetStride();
    return staged_.get() + uint64_t(y % kStagedRows) * rowBytes_;
  }
  void RowsDone(int end) override {
    if (!staged_) return;
    const int height = out_->GetHeight();
    for (; 2 * pairs_ < end && (2 * pairs_ + 2 <= end || end == height); ++pairs_) {
      const int y = 2 * pairs_, rows = y + 1 < height ? 2 : 1;
      const uint8_t* const bgra[2] = {Row(y), Row(y + rows - 1)};
      uint8_t* const luma[2] = {
          out_->GetWritablePixels() + uint64_t(y) * out_->GetStride(),
          out_->GetWritablePixels() + uint64_t(y + rows - 1) * out_->GetStride()};
      ConvertBGRARowsToFullYUV420(
          bgra, rows, luma, out_->GetPlaneUStart() + uint64_t(pairs_) * out_->GetStrideU(),
          out_->GetPlaneVStart() + uint64_t(pairs_) * out_->GetStrideV(), out_->GetWidth());
    }
  }

 private:
  LImageBuffer* out_ = nullptr;
  uint64_t rowBytes_ = 0;
  std::unique_ptr<uint8_t[]> staged_;
  int pairs_ = 0;  // chroma rows written
};

// Steps of one decode that do C++ work between libjpeg calls (each returns normally).
struct DecodeSteps {
  const LSystemDecodeOptions* options;
  LImageBuffer* out;
  uint64_t inputBytes;
  std::string* error;
  JpegFacts facts;
  LColourProfileRef profile;  // embedded in APP2 segments, whatever its colour space
  // A scaled decode's rows: kept here, outside the frames a jump leaves.
  ScaledRowsInto scaledRows;
  std::unique_ptr<LRowScaler> scaler;
  // The caller's target for the full picture's rows (LDecodeSizeRule::TakeRows), else null.
  LScaledRowTarget* rowTarget = nullptr;
};

// Called between libjpeg calls: nothing here can be left by a jump.
void KeepEmbeddedProfile(j_decompress_ptr info, DecodeSteps& steps) {
  LJpegIccAssembler assembler;
  for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 2) assembler.AddSegment(m->data, m->data_length);
  }
  steps.profile = assembler.Finish();
}

// 1 or 2 when a chroma plane of `given` samples reaches `wanted` by averaging that many, else 0.
int ChromaStep(JDIMENSION given, uint64_t wanted) {
  if (given == wanted) return 1;
  return given == 2 * wanted || given + 1 == 2 * wanted ? 2 : 0;
}

// Whether the picture can go out as the file's own planes: three YCbCr components of 8 bits,
// chroma subsampled (luma 2x1 or 2x2, chroma 1x1), nothing to turn, and chroma planes (after the
// DCT scaling libjpeg chose) at once or twice the 4:2:0 chroma size. A 4:4:4 file keeps the RGB
// route: halving its full chroma both ways before the resize lost up to 0.6 dB on photographs
// against the RGB route, which averages chroma only at the output's size.
bool ChoosePlanarOutput(const DecodeSteps& steps, j_decompress_ptr info, JpegFacts& facts) {
  const LDecodeSizeRule* rule = steps.options->sizeRule;
  if (!rule || !rule->TakesYCbCr420() || info->jpeg_color_space != JCS_YCbCr ||
      info->num_components != 3 || info->data_precision != 8 ||
      (steps.options->applyOrientation && facts.orientation != 1))
    return false;
  const jpeg_component_info* c = info->comp_info;
  const int h = c[0].h_samp_factor, v = c[0].v_samp_factor;
  if (h != 2 || (v != 1 && v != 2)) return false;
  if (c[0].downsampled_width != info->output_width ||
      c[0].downsampled_height != info->output_height)
    return false;
  const uint64_t chromaWidth = (uint64_t{info->output_width} + 1) / 2;
  const uint64_t chromaHeight = (uint64_t{info->output_height} + 1) / 2;
  const int stepX = ChromaStep(c[1].downsampled_width, chromaWidth);
  const int stepY = ChromaStep(c[1].downsampled_height, chromaHeight);
  for (int k = 1; k < 3; ++k) {
    if (c[k].h_samp_factor != 1 || c[k].v_samp_factor != 1 ||
        c[k].downsampled_width != c[1].downsampled_width ||
        c[k].downsampled_height != c[1].downsampled_height)
      return false;
  }
  if (stepX == 0 || stepY == 0) return false;
  facts.chromaStepX = stepX;
  facts.chromaStepY = stepY;
  return true;
}

// The samples libjpeg may write into one raw row of the luma plane: its blocks and a spare MCU.
uint64_t LumaRowWidth(j_decompress_ptr info) {
  const jpeg_component_info& luma = info->comp_info[0];
  return (uint64_t{luma.width_in_blocks} + info->max_h_samp_factor) * luma.DCT_scaled_size;
}

// A caller that shrinks smoothly takes the rows scaled to its size (turned back to the file's
// orientation, which is applied to the small picture), as 4:2:0 planes when it takes them and
// nothing is to be turned. CMYK keeps the whole-picture route, converted once read.
bool PrepareScaledOutput(DecodeSteps& steps, j_decompress_ptr info, int32_t uprightWidth,
                         int32_t uprightHeight, bool turned, bool cmyk) {
  LDecodeSizeRule* rule = steps.options->sizeRule;
  int32_t width = 0, height = 0;
  if (cmyk || !rule || !rule->GetScaledSize(uprightWidth, uprightHeight, &width, &height))
    return true;
  if (turned) std::swap(width, height);
  if (width <= 0 || height <= 0 || uint32_t(width) >= info->output_width ||
      uint32_t(height) >= info->output_height)
    return true;
  const bool unturned = !steps.options->applyOrientation || steps.facts.orientation == 1;
  const bool planar = rule->TakesYCbCr420() && unturned;
  if (!IsDecodableSize(info->output_width, info->output_height, steps.inputBytes, kMaxPixelsPerByte,
                       *steps.error) ||
      !CreateDecodedImage(*steps.out, uint32_t(width), uint32_t(height), steps.inputBytes,
                          kMaxPixelsPerByte, *steps.error,
                          planar ? PixelFormatYUV420Full : PixelFormatBGRA32))
    return false;
  steps.scaler = LRowScaler::Make(int(info->output_width), int(info->output_height), width, height,
                                  &steps.scaledRows);
  if (!steps.scaler || !steps.scaledRows.Start(steps.out)) {
    *steps.error = "There is not enough memory for the image.";
    return false;
  }
  steps.facts.scaled = true;
  return true;
}

// A caller that writes the picture as it is takes the rows as they come, at full size, as
// stored (nothing to turn, no ink to convert); checked as the whole picture would be.
bool OfferRows(DecodeSteps& steps, j_decompress_ptr info, bool cmyk) {
  LDecodeSizeRule* rule = steps.options->sizeRule;
  if (!rule || cmyk || steps.facts.denominator != 1 ||
      (steps.options->applyOrientation && steps.facts.orientation != 1) ||
      info->output_width > INT32_MAX || info->output_height > INT32_MAX)
    return false;
  std::string ignored;
  if (!IsDecodableSize(info->output_width, info->output_height, steps.inputBytes, kMaxPixelsPerByte,
                       ignored))
    return false;
  LDecodedRowsFacts facts;
  facts.width = int32_t(info->output_width);
  facts.height = int32_t(info->output_height);
  facts.opaque = true;
  facts.xPixelsPerMetre = steps.facts.xPixelsPerMetre;
  facts.yPixelsPerMetre = steps.facts.yPixelsPerMetre;
  facts.profile = LColourProfile::Fitting(steps.profile, info->jpeg_color_space == JCS_GRAYSCALE);
  steps.rowTarget = rule->TakeRows(facts);
  return steps.rowTarget != nullptr;
}

bool PrepareOutput(DecodeSteps& steps, j_decompress_ptr info, const LJpegComponent& jpeg,
                   bool cmyk) {
  ReadJpegFacts(info, steps.facts);
  int32_t minWidth = steps.options->minWidth, minHeight = steps.options->minHeight;
  const bool turned = steps.options->applyOrientation && steps.facts.orientation >= 5;
  const uint32_t uprightWidth = turned ? info->image_height : info->image_width;
  const uint32_t uprightHeight = turned ? info->image_width : info->image_height;
  if (LDecodeSizeRule* rule = steps.options->sizeRule)
    rule->GetLeastSize(int32_t(uprightWidth), int32_t(uprightHeight), &minWidth, &minHeight);
  if (turned) std::swap(minWidth, minHeight);
  steps.facts.denominator =
      ChooseScaleDenominator(info->image_width, info->image_height, minWidth, minHeight);
  info->scale_num = 1;
  info->scale_denom = steps.facts.denominator;
  jpeg.jpeg_calc_output_dimensions(info);
  if (!PrepareScaledOutput(steps, info, int32_t(uprightWidth), int32_t(uprightHeight), turned,
                           cmyk))
    return false;
  if (steps.facts.scaled) return true;
  steps.facts.planar = ChoosePlanarOutput(steps, info, steps.facts);
  if (!steps.facts.planar && OfferRows(steps, info, cmyk)) return true;
  uint64_t lumaStride = 0;
  if (steps.facts.planar) {
    info->raw_data_out = TRUE;
    info->out_color_space = JCS_YCbCr;
    // Room for the whole blocks libjpeg writes into a luma row, which then goes straight there.
    lumaStride = (LumaRowWidth(info) + 15) / 16 * 16;
  }
  return CreateDecodedImage(*steps.out, info->output_width, info->output_height, steps.inputBytes,
                            kMaxPixelsPerByte, *steps.error,
                            steps.facts.planar ? PixelFormatYUV420Full : PixelFormatBGRA32,
                            lumaStride);
}

// Tells how far the decode is and leaves when the user cancelled.
void TellProgress(j_decompress_ptr info, JpegErrors& errors, LProgressHandler* progress) {
  if (!progress) return;
  progress->SetProgress(double(info->output_scanline) / info->output_height);
  if (progress->IsCancelled()) {
    errors.cancelled = true;
    longjmp(errors.leave, 1);
  }
}

// One chroma row as libjpeg gave it, summed over `step` (1 or 2) samples per output sample (the
// last one repeated where the row is one short), into sums or added to them. Sixteen bytes at a
// time: the compiler left these loops scalar.
void SumChromaRow(const uint8_t* row, JDIMENSION given, int step, uint32_t width,
                  uint16_t* sums, bool add) {
  uint32_t x = 0;
  if (step == 1) {
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
      if (add) {
        low = _mm_add_epi16(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x)));
        high = _mm_add_epi16(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x + 8)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x + 8), high);
    }
    for (; x < width; ++x) sums[x] = uint16_t((add ? sums[x] : 0) + row[x]);
    return;
  }
  // Pairs that lie wholly in the row: eight from sixteen bytes.
  const uint32_t pairs = std::min<uint64_t>(width, given / 2);
  const __m128i evenBytes = _mm_set1_epi16(0x00FF);
  for (; x + 8 <= pairs; x += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
    __m128i pair = _mm_add_epi16(_mm_and_si128(v, evenBytes), _mm_srli_epi16(v, 8));
    if (add) pair = _mm_add_epi16(pair, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), pair);
  }
  for (; x < width; ++x) {
    const JDIMENSION second = 2 * x + 1 < given ? 2 * x + 1 : given - 1;
    sums[x] = uint16_t((add ? sums[x] : 0) + row[2 * x] + row[second]);
  }
}

// The rounded means of sums over count (1, 2 or 4) samples each: a shift, where a division by
// a count known only at run time cost a divide instruction per sample.
void StoreChromaRow(const uint16_t* sums, uint32_t width, int count, uint8_t* out) {
  const int shift = count == 4 ? 2 : count == 2 ? 1 : 0;
  const int half = count / 2;
  const __m128i halves = _mm_set1_epi16(int16_t(half));
  const __m128i shiftCount = _mm_cvtsi32_si128(shift);
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i low = _mm_srl_epi16(
        _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x)), halves),
        shiftCount);
    const __m128i high = _mm_srl_epi16(
        _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x + 8)), halves),
        shiftCount);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
  for (; x < width; ++x) out[x] = uint8_t((sums[x] + half) >> shift);
}

// The picture as pixel-format-0 rows, CMYK and YCCK converted here. Only plain data lives in
// this frame (see the top of the file).
void ReadPixelRows(const LJpegComponent& jpeg, j_decompress_ptr info, JpegErrors& errors,
                   LProgressHandler* progress, LImageBuffer& out, bool cmyk, bool keepInk) {
  if (info->output_components != 4 || info->output_width != uint32_t(out.GetWidth()) ||
      info->output_height != uint32_t(out.GetHeight())) {
    std::snprintf(errors.message, sizeof errors.message, "The JPEG data is inconsistent.");
    longjmp(errors.leave, 1);
  }
  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  const bool inverted = info->saw_Adobe_marker;
  JSAMPROW rows[16];
  while (info->output_scanline < info->output_height) {
    TellProgress(info, errors, progress);
    const uint32_t first = info->output_scanline;
    uint32_t count = info->output_height - first;
    if (count > 16) count = 16;
    for (uint32_t i = 0; i < count; ++i) rows[i] = pixels + uint64_t(first + i) * stride;
    const JDIMENSION got = jpeg.jpeg_read_scanlines(info, rows, count);
    if (got == 0) {
      std::snprintf(errors.message, sizeof errors.message, "The JPEG data ends early.");
      longjmp(errors.leave, 1);
    }
    if (cmyk && !keepInk) {
      for (uint32_t i = 0; i < got; ++i) InkRowToBgra(rows[i], info->output_width, inverted);
    }
  }
}

// The planes of a YCbCr file into the 4:2:0 image, an iMCU row per call. Chroma rows are
// averaged over chromaStepX x chromaStepY (JPEG's chroma is sited at the centre of the luma it
// covers, as 4:2:0 planes are), the last row or column repeated where a plane is one short.
// Only plain data lives in this frame; the rows are libjpeg's, freed with its object.
void ReadPlanarRows(const LJpegComponent& jpeg, j_decompress_ptr info, JpegErrors& errors,
                    LProgressHandler* progress, LImageBuffer& out, const JpegFacts& facts) {
  const int lumaRows = info->max_v_samp_factor * info->min_DCT_scaled_size;
  JSAMPARRAY rows[3];
  int componentRows[3];
  for (int k = 0; k < 3; ++k) {
    const jpeg_component_info& c = info->comp_info[k];
    componentRows[k] = c.v_samp_factor * c.DCT_scaled_size;
    const JDIMENSION width = (c.width_in_blocks + info->max_h_samp_factor) * c.DCT_scaled_size;
    rows[k] = info->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, width,
                                      JDIMENSION(componentRows[k]));
  }
  // Luma rows inside the picture are decoded straight into the plane when its rows have room
  // for what libjpeg writes; rows past the picture's end go to libjpeg's own rows.
  JSAMPARRAY const spareLuma = rows[0];
  JSAMPROW lumaInPlane[2 * DCTSIZE];
  const bool lumaDirect =
      out.GetStride() >= LumaRowWidth(info) && lumaRows <= int(sizeof lumaInPlane / sizeof(JSAMPROW));
  const uint32_t chromaWidth = (info->output_width + 1) / 2;
  const uint32_t chromaHeight = (info->output_height + 1) / 2;
  const JDIMENSION givenWidth = info->comp_info[1].downsampled_width;
  const JDIMENSION givenHeight = info->comp_info[1].downsampled_height;
  auto* sums = static_cast<uint16_t*>(info->mem->alloc_large(
      reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, 2 * sizeof(uint16_t) * chromaWidth));
  uint16_t* pending[2] = {sums, sums + chromaWidth};
  uint8_t* planes[3] = {out.GetWritablePixels(), out.GetPlaneUStart(), out.GetPlaneVStart()};
  const uint64_t strides[3] = {out.GetStride(), out.GetStrideU(), out.GetStrideV()};
  const int count = facts.chromaStepX * facts.chromaStepY;
  JDIMENSION chromaDone = 0;  // chroma rows as given, consumed
  while (info->output_scanline < info->output_height) {
    TellProgress(info, errors, progress);
    const JDIMENSION first = info->output_scanline;
    if (lumaDirect) {
      for (int i = 0; i < lumaRows; ++i)
        lumaInPlane[i] = first + i < info->output_height
                             ? planes[0] + uint64_t(first + i) * strides[0]
                             : spareLuma[i];
      rows[0] = lumaInPlane;
    }
    if (jpeg.jpeg_read_raw_data(info, rows, JDIMENSION(lumaRows)) == 0) {
      std::snprintf(errors.message, sizeof errors.message, "The JPEG data ends early.");
      longjmp(errors.leave, 1);
    }
    for (int i = 0; !lumaDirect && i < lumaRows && first + i < info->output_height; ++i)
      std::memcpy(planes[0] + uint64_t(first + i) * strides[0], rows[0][i], info->output_width);
    for (int i = 0; i < componentRows[1] && chromaDone < givenHeight; ++i, ++chromaDone) {
      const bool second = facts.chromaStepY == 2 && chromaDone % 2 == 1;
      const bool last = chromaDone + 1 == givenHeight;
      const uint32_t target = facts.chromaStepY == 2 ? chromaDone / 2 : chromaDone;
      if (target >= chromaHeight) break;
      for (int k = 1; k < 3; ++k) {
        uint16_t* row = pending[k - 1];
        const bool adding = facts.chromaStepY == 2 && second;
        SumChromaRow(rows[k][i], givenWidth, facts.chromaStepX, chromaWidth, row, adding);
        // A plane one row short repeats its last row.
        if (facts.chromaStepY == 2 && last && !second)
          SumChromaRow(rows[k][i], givenWidth, facts.chromaStepX, chromaWidth, row, true);
        if (facts.chromaStepY == 1 || second || last)
          StoreChromaRow(row, chromaWidth, count, planes[k] + uint64_t(target) * strides[k]);
      }
    }
  }
}

// The row readers below take four bytes a pixel, and count rows read into rows or leave at a
// file that ends first. Only plain data lives in these frames.
void RequireFourBytePixels(j_decompress_ptr info, JpegErrors& errors) {
  if (info->output_components == 4) return;
  std::snprintf(errors.message, sizeof errors.message, "The JPEG data is inconsistent.");
  longjmp(errors.leave, 1);
}
void ReadRowsOrLeave(const LJpegComponent& jpeg, j_decompress_ptr info, JpegErrors& errors,
                     JSAMPROW* rows, uint32_t count) {
  for (uint32_t got = 0; got < count;) {
    const JDIMENSION read = jpeg.jpeg_read_scanlines(info, rows + got, JDIMENSION(count - got));
    if (read == 0) {
      std::snprintf(errors.message, sizeof errors.message, "The JPEG data ends early.");
      longjmp(errors.leave, 1);
    }
    got += read;
  }
}

// The rows through the scaler, a step's worth at a time. Only plain data lives in this frame;
// the scaler is the caller's.
void ReadScaledRows(const LJpegComponent& jpeg, j_decompress_ptr info, JpegErrors& errors,
                    LProgressHandler* progress, LRowScaler& scaler) {
  RequireFourBytePixels(info, errors);
  JSAMPROW rows[LRowScaler::kRowsPerStep];
  while (info->output_scanline < info->output_height) {
    TellProgress(info, errors, progress);
    const int count = scaler.NextRows(rows);
    ReadRowsOrLeave(jpeg, info, errors, rows, uint32_t(std::max(count, 0)));
    if (count == 0 || !scaler.AddRows(count)) {
      std::snprintf(errors.message, sizeof errors.message,
                    "There is not enough memory for the image.");
      longjmp(errors.leave, 1);
    }
  }
}

// The rows into the caller's target, as many at a time as it takes ahead. Only plain data lives
// in this frame; the target is the caller's.
void ReadTargetRows(const LJpegComponent& jpeg, j_decompress_ptr info, JpegErrors& errors,
                    LProgressHandler* progress, LScaledRowTarget& target) {
  RequireFourBytePixels(info, errors);
  JSAMPROW rows[LRowScaler::kRowsPerStep];
  while (info->output_scanline < info->output_height) {
    TellProgress(info, errors, progress);
    const uint32_t first = info->output_scanline;
    const uint32_t count =
        std::min<uint32_t>(info->output_height - first, LRowScaler::kRowsPerStep);
    for (uint32_t i = 0; i < count; ++i) rows[i] = target.Row(int(first + i));
    ReadRowsOrLeave(jpeg, info, errors, rows, count);
    target.RowsDone(int(first + count));
  }
}

// Whether the pixels are the file's data as any reader of its kind draws it, so that the data can
// stand for them: eight-bit grey or YCbCr, Huffman-coded, decoded whole, at full size, without a
// warning. A turn the decoder applied travels with the data (LEncodedPicture::orientation). CMYK
// data goes with how its inks were converted (its profile, or the plain conversion), which the
// output then tells every reader.
bool CanKeepJpegData(const DecodeSteps& steps, j_decompress_ptr info) {
  const bool grey = info->jpeg_color_space == JCS_GRAYSCALE && info->num_components == 1;
  const bool colour = info->jpeg_color_space == JCS_YCbCr && info->num_components == 3;
  const bool ink = (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) &&
                   info->num_components == 4;
  return steps.options->keepEncodedData && (grey || colour || ink) && info->data_precision == 8 &&
         !info->arith_code && !steps.facts.planar && !steps.facts.scaled && !steps.rowTarget &&
         steps.facts.denominator == 1 && info->err->num_warnings == 0;
}

// 0, 1 or 2. Only plain data lives in this frame (see the top of the file).
int RunJpegDecode(const LJpegComponent& jpeg, LProgressHandler* progress,
                  const LSystemInput& input, DecodeSteps& steps, int32_t* bitsPerPixel) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  jpeg_progress_mgr monitor;
  LJpegCoefficientMemory coefficients;
  // Made before the jump point: a pointer set after it could be lost by the jump.
  InputSource* const source = input.Data() ? nullptr : new (std::nothrow) InputSource;
  if (!input.Data() && !source) {
    *steps.error = "There is not enough memory.";
    return 2;
  }
  std::memset(&info, 0, sizeof info);
  errors.progress = progress;
  errors.cancelled = false;
  errors.finishing = false;
  errors.endMissing = false;
  errors.resync = jpeg.jpeg_resync_to_restart;
  errors.message[0] = 0;
  info.err = jpeg.jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveWithError;
  errors.manager.emit_message = OnJpegMessage;
  if (setjmp(errors.leave)) {
    jpeg.jpeg_destroy_decompress(&info);
    delete source;
    if (errors.cancelled) return 1;
    *steps.error = errors.message[0] ? errors.message : "The JPEG data is damaged.";
    return 2;
  }
  jpeg.CreateDecompress(&info);
  UseFreshCoefficientMemory(reinterpret_cast<j_common_ptr>(&info), coefficients);
  monitor.progress_monitor = OnJpegProgress;
  info.progress = &monitor;
  if (input.Data()) {
    jpeg.jpeg_mem_src(&info, input.Data(), static_cast<unsigned long>(input.Size()));
    info.src->resync_to_restart = OnRestartResync;
  } else {
    source->manager.init_source = InitSource;
    source->manager.fill_input_buffer = FillInput;
    source->manager.skip_input_data = SkipInput;
    source->manager.resync_to_restart = OnRestartResync;
    source->manager.term_source = TermSource;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    source->input = &input;
    source->offset = 0;
    info.src = &source->manager;
  }
  jpeg.jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg.jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
  jpeg.jpeg_read_header(&info, TRUE);
  KeepEmbeddedProfile(&info, steps);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  if (cmyk) {
    info.out_color_space = JCS_CMYK;
  } else if (info.jpeg_color_space == JCS_GRAYSCALE || info.jpeg_color_space == JCS_YCbCr ||
             info.jpeg_color_space == JCS_RGB) {
    info.out_color_space = JCS_EXT_BGRA;
  } else {
    std::snprintf(errors.message, sizeof errors.message,
                  "The JPEG colour model (%d components) is not supported.", info.num_components);
    longjmp(errors.leave, 1);
  }
  if (!PrepareOutput(steps, &info, jpeg, cmyk)) longjmp(errors.leave, 1);
  // A CMYK picture with its own profile is converted through it once read.
  steps.facts.keepsInk = cmyk && !steps.facts.planar && steps.profile &&
                         steps.profile->ColourSpace() == LColourProfile::kSpaceCMYK;
  steps.facts.inkInverted = info.saw_Adobe_marker;
  steps.facts.grey = info.jpeg_color_space == JCS_GRAYSCALE;
  jpeg.jpeg_start_decompress(&info);
  if (steps.facts.scaled)
    ReadScaledRows(jpeg, &info, errors, progress, *steps.scaler);
  else if (steps.rowTarget)
    ReadTargetRows(jpeg, &info, errors, progress, *steps.rowTarget);
  else if (steps.facts.planar)
    ReadPlanarRows(jpeg, &info, errors, progress, *steps.out, steps.facts);
  else
    ReadPixelRows(jpeg, &info, errors, progress, *steps.out, cmyk, steps.facts.keepsInk);
  *bitsPerPixel = info.num_components * info.data_precision;
  // Read on to the end marker: a file that libjpeg ends with an error is no picture. What
  // follows the end marker belongs to no picture; a missing end marker only says so.
  errors.finishing = true;
  jpeg.jpeg_finish_decompress(&info);
  if (input.Data() && CanKeepJpegData(steps, &info)) {
    steps.facts.keptComponents = info.num_components;
    const uint64_t left = info.src->bytes_in_buffer;
    steps.facts.keptBytes = !errors.endMissing && info.err->num_warnings == 0 && left < input.Size()
                                ? input.Size() - left
                                : 0;
  }
  jpeg.jpeg_destroy_decompress(&info);
  delete source;
  return 0;
}

// ---- Writing

struct OutputDestination {
  jpeg_destination_mgr manager;  // first
  LSystemOutput* output;
  JOCTET buffer[kJpegBufferSize];
};

void InitDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<OutputDestination*>(info->dest);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = kJpegBufferSize;
}

boolean EmptyDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<OutputDestination*>(info->dest);
  if (!d->output->Write(d->buffer, kJpegBufferSize)) {
    std::snprintf(reinterpret_cast<JpegErrors*>(info->err)->message, JMSG_LENGTH_MAX,
                  "The JPEG file could not be written.");
    longjmp(reinterpret_cast<JpegErrors*>(info->err)->leave, 1);
  }
  InitDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<OutputDestination*>(info->dest);
  const uint64_t used = kJpegBufferSize - d->manager.free_in_buffer;
  if (!d->output->Write(d->buffer, used)) {
    std::snprintf(reinterpret_cast<JpegErrors*>(info->err)->message, JMSG_LENGTH_MAX,
                  "The JPEG file could not be written.");
    longjmp(reinterpret_cast<JpegErrors*>(info->err)->leave, 1);
  }
}

J_COLOR_SPACE InputSpaceOf(int pixelFormat) {
  switch (pixelFormat) {
    case PixelFormatBGRA32:
      return JCS_EXT_BGRX;  // alpha is not written
    case PixelFormatBGR24:
      return JCS_EXT_BGR;
    case PixelFormatRGBA32:
      return JCS_EXT_RGBX;
    case PixelFormatRGB24:
      return JCS_EXT_RGB;
    default:
      return JCS_UNKNOWN;
  }
}

// The rows of one plane that the next raw row group takes, `count` of them from `first`, into
// `rows` of `width` samples: the plane's own rows where they hold the whole blocks, else copies
// in `spare` with the last sample repeated; rows past the plane's end repeat its last row.
// libjpeg reads whole 8 x 8 blocks and leaves their padding to a raw caller: repeated edges keep
// the quantisation's ringing out of the picture's edge.
void PlaneRowGroup(const uint8_t* plane, uint64_t stride, uint32_t planeWidth, uint32_t planeRows,
                   uint32_t first, int count, uint32_t width, uint8_t* spare, JSAMPROW* rows) {
  for (int i = 0; i < count; ++i) {
    const uint32_t y = std::min(first + uint32_t(i), planeRows - 1);
    const uint8_t* row = plane + uint64_t(y) * stride;
    uint8_t* copy = spare + uint64_t(i) * width;
    std::memcpy(copy, row, planeWidth);
    std::memset(copy + planeWidth, row[planeWidth - 1], width - planeWidth);
    rows[i] = copy;
  }
}

// Writes full-range 4:2:0 planes as they are, a row group per call: the library neither
// converts nor subsamples, which it would do to every pixel of a BGRA copy made for it.
// Only plain data lives in this frame; the spare rows are libjpeg's, freed with its object.
void WritePlanarRows(const LJpegComponent& jpeg, j_compress_ptr info, LProgressHandler* progress,
                     const LImageBuffer& image) {
  const uint32_t width = info->image_width, height = info->image_height;
  const uint32_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const jpeg_component_info* c = info->comp_info;
  const uint32_t lumaSamples = c[0].width_in_blocks * DCTSIZE;
  const uint32_t chromaSamples = c[1].width_in_blocks * DCTSIZE;
  auto* spare = static_cast<uint8_t*>(info->mem->alloc_large(
      reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
      2 * DCTSIZE * size_t(lumaSamples) + 2 * DCTSIZE * size_t(chromaSamples)));
  JSAMPROW luma[2 * DCTSIZE], cb[DCTSIZE], cr[DCTSIZE];
  JSAMPARRAY group[3] = {luma, cb, cr};
  const uint8_t* planes[3] = {image.GetPixels(), image.GetPlaneUStart(), image.GetPlaneVStart()};
  const uint64_t strides[3] = {image.GetStride(), image.GetStrideU(), image.GetStrideV()};
  uint8_t* const spareCb = spare + 2 * DCTSIZE * size_t(lumaSamples);
  uint8_t* const spareCr = spareCb + DCTSIZE * size_t(chromaSamples);
  while (info->next_scanline < height) {
    if (progress) progress->SetProgress(double(info->next_scanline) / height);
    const uint32_t first = info->next_scanline;
    PlaneRowGroup(planes[0], strides[0], width, height, first, 2 * DCTSIZE, lumaSamples, spare,
                  luma);
    PlaneRowGroup(planes[1], strides[1], chromaWidth, chromaHeight, first / 2, DCTSIZE,
                  chromaSamples, spareCb, cb);
    PlaneRowGroup(planes[2], strides[2], chromaWidth, chromaHeight, first / 2, DCTSIZE,
                  chromaSamples, spareCr, cr);
    jpeg.jpeg_write_raw_data(info, group, 2 * DCTSIZE);
  }
}

// app1Segments: two whole APP1 segments or nulls; profileSegments: the APP2 payloads of the
// picture's profile; both made outside this frame.
bool RunJpegEncode(const LJpegComponent& jpeg, LProgressHandler* progress,
                   const LImageBuffer& image, int quality,
                   const std::vector<uint8_t>* const* app1Segments,
                   const std::vector<std::vector<uint8_t>>* profileSegments, LSystemOutput& out,
                   std::string& error) {
  jpeg_compress_struct info;
  JpegErrors errors;
  OutputDestination* const destination = new (std::nothrow) OutputDestination;
  if (!destination) {
    error = "There is not enough memory.";
    return false;
  }
  std::memset(&info, 0, sizeof info);
  errors.progress = nullptr;
  errors.cancelled = false;
  errors.finishing = false;
  errors.endMissing = false;
  errors.resync = nullptr;
  errors.message[0] = 0;
  info.err = jpeg.jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveWithError;
  errors.manager.emit_message = OnJpegMessage;
  if (setjmp(errors.leave)) {
    jpeg.jpeg_destroy_compress(&info);
    delete destination;
    error = errors.message[0] ? errors.message : "The JPEG file could not be written.";
    return false;
  }
  jpeg.CreateCompress(&info);
  destination->manager.init_destination = InitDestination;
  destination->manager.empty_output_buffer = EmptyDestination;
  destination->manager.term_destination = TermDestination;
  destination->output = &out;
  info.dest = &destination->manager;
  info.image_width = static_cast<JDIMENSION>(image.GetWidth());
  info.image_height = static_cast<JDIMENSION>(image.GetHeight());
  const bool planar = image.GetPixelFormat() == PixelFormatYUV420Full;
  info.in_color_space = planar ? JCS_YCbCr : InputSpaceOf(image.GetPixelFormat());
  info.input_components = planar ? 3 : GetPixelFormatStep(image.GetPixelFormat());
  jpeg.jpeg_set_defaults(&info);
  jpeg.SetQuality(&info, quality);
  if (planar) {
    // The defaults' sampling (luma 2 x 2, chroma 1 x 1) is the planes' own.
    info.raw_data_in = TRUE;
  }
  const double dpi = EncodedDotsPerInch(image);
  if (dpi >= 1) {
    const long rounded = static_cast<long>(dpi + 0.5);
    info.density_unit = 1;
    info.X_density = info.Y_density = static_cast<UINT16>(rounded > 65535 ? 65535 : rounded);
  }
  jpeg.jpeg_start_compress(&info, TRUE);
  for (int k = 0; app1Segments && k < 2; ++k) {
    const std::vector<uint8_t>* segment = app1Segments[k];
    if (segment && segment->size() > 4)
      jpeg.jpeg_write_marker(&info, JPEG_APP0 + 1, segment->data() + 4, unsigned(segment->size() - 4));
  }
  if (profileSegments) {
    for (const std::vector<uint8_t>& segment : *profileSegments)
      jpeg.jpeg_write_marker(&info, JPEG_APP0 + 2, segment.data(), unsigned(segment.size()));
  }
  const uint8_t* pixels = image.GetPixels();
  const uint64_t stride = image.GetStride();
  JSAMPROW rows[16];
  if (planar) WritePlanarRows(jpeg, &info, progress, image);
  while (info.next_scanline < info.image_height) {
    if (progress) progress->SetProgress(double(info.next_scanline) / info.image_height);
    const uint32_t first = info.next_scanline;
    uint32_t count = info.image_height - first;
    if (count > 16) count = 16;
    for (uint32_t i = 0; i < count; ++i)
      rows[i] = const_cast<JSAMPROW>(pixels + uint64_t(first + i) * stride);
    jpeg.jpeg_write_scanlines(&info, rows, count);
  }
  jpeg.jpeg_finish_compress(&info);
  jpeg.jpeg_destroy_compress(&info);
  delete destination;
  return !out.HasFailed();
}

class JpegFrameReader : public LSystemFrameReader {
 public:
  int Open(LProgressHandler*, const LSystemInput& in) override {
    input = &in;
    uint8_t head[3];
    if (!in.ReadExactly(0, head, 3) || !IsJpegContent(head, 3)) {
      error = "The data is not a JPEG file.";
      return 2;
    }
    return 0;
  }
  uint64_t GetFrameCount() const override { return input ? 1 : 0; }
  int DecodeFrame(LProgressHandler* progress, uint64_t n, const LSystemDecodeOptions& options,
                  LImageBuffer* out, int32_t* bitsPerPixel) override {
    if (!input || n != 1 || !out) return 2;
    return DecodeJpegFrame(progress, *input, options, out, bitsPerPixel, error);
  }

 private:
  const LSystemInput* input = nullptr;
};

}  // namespace

bool JpegWarningLosesPixels(const char* text) {
  static const char* const kLosing[] = {
      "Corrupt JPEG data: premature end of data segment", "Corrupt JPEG data: bad Huffman code",
      "Corrupt JPEG data: bad arithmetic code", "Inconsistent progression sequence",
      "Premature end of JPEG file"};
  for (const char* losing : kLosing)
    if (std::strncmp(text, losing, std::strlen(losing)) == 0) return true;
  unsigned count = 0, marker = 0;
  return std::sscanf(text, "Corrupt JPEG data: %u extraneous bytes before marker 0x%x", &count,
                     &marker) == 2 &&
         marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7;
}

bool IsJpegContent(const uint8_t* head, uint64_t length) {
  return length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

LSystemFrameReader* NewJpegFrameReader() { return new (std::nothrow) JpegFrameReader; }

int DecodeJpegFrame(LProgressHandler* progress, const LSystemInput& input,
                    const LSystemDecodeOptions& options, LImageBuffer* out, int32_t* bitsPerPixel,
                    std::string& error) {
  int32_t bits = 0;
  if (bitsPerPixel) *bitsPerPixel = 0;
  const LJpegComponent* jpeg = GetSharedJpegComponent();
  if (!jpeg) {
    error = "The JPEG library is not available.";
    return 2;
  }
  if (!out) return 2;
  // The data that may be kept is read whole first, so that it is exactly what was decoded.
  std::unique_ptr<uint8_t[]> whole;
  LSystemInput inMemory;
  const LSystemInput* from = &input;
  if (options.keepEncodedData && !input.Data() && input.Size() > 0 &&
      input.Size() <= kMaxKeptJpegBytes) {
    whole.reset(new (std::nothrow) uint8_t[input.Size()]);
    if (whole && input.ReadExactly(0, whole.get(), input.Size())) {
      inMemory = LSystemInput(whole.get(), input.Size());
      from = &inMemory;
    } else {
      whole.reset();
    }
  }
  DecodeSteps steps{&options, out, input.Size(), &error, {}, {}, {}, {}, nullptr};
  const int result = RunJpegDecode(*jpeg, progress, *from, steps, &bits);
  if (result != 0) {
    out->Clear();
    return result;
  }
  // With a rule the caller resizes to a size it took from the full picture, and a resize keeps
  // the resolution.
  const unsigned d = options.sizeRule ? 1 : steps.facts.denominator;
  SetDecodedResolution(*out, steps.facts.xPixelsPerMetre / d, steps.facts.yPixelsPerMetre / d);
  // A profile that cannot convert leaves the common readers' plain conversion.
  const bool inkThroughProfile = steps.facts.keepsInk &&
                                 InkToSRGB(*out, steps.profile, steps.facts.inkInverted);
  // CMYK pictures are RGB by now: their own profile no longer describes them.
  out->SetColourProfile(LColourProfile::Fitting(steps.profile, steps.facts.grey));
  if (options.applyOrientation) {
    const int turned = ApplyImageOrientation(progress, steps.facts.orientation, *out);
    if (turned != 0) {
      if (turned == 2) error = "There is not enough memory to turn the image upright.";
      out->Clear();
      return turned;
    }
  }
  if (steps.facts.keptBytes > 0) {
    std::unique_ptr<uint8_t[]> kept = std::move(whole);
    if (!kept) {
      kept.reset(new (std::nothrow) uint8_t[steps.facts.keptBytes]);
      if (kept) std::memcpy(kept.get(), from->Data(), steps.facts.keptBytes);
    }
    const int orientation = options.applyOrientation ? steps.facts.orientation : 1;
    out->SetEncodedPicture(LEncodedPicture::Make(
        LEncodedPicture::kJpeg, steps.facts.keptComponents, std::move(kept), steps.facts.keptBytes,
        *out, orientation, steps.facts.keptComponents == 4 && steps.facts.inkInverted,
        inkThroughProfile ? steps.profile : nullptr));
  }
  if (bitsPerPixel) *bitsPerPixel = bits;
  return 0;
}

bool EncodeJpegFile(LProgressHandler* progress, const LImageBuffer& image, int quality,
                    LSystemOutput& out, std::string& error,
                    const std::vector<uint8_t>* const* app1Segments, bool withProfile) {
  const LJpegComponent* jpeg = GetSharedJpegComponent();
  if (!jpeg) {
    error = "The JPEG library is not available.";
    return false;
  }
  LImageBuffer converted;
  const LImageBuffer* source = &image;
  const bool planar = image.GetPixelFormat() == PixelFormatYUV420Full && image.GetPixels() &&
                      image.GetPlaneUStart() && image.GetPlaneVStart();
  if (!planar && (InputSpaceOf(image.GetPixelFormat()) == JCS_UNKNOWN || !image.GetPixels())) {
    source = AsBgra(image, converted);
    if (!source) {
      error = "The image could not be converted for JPEG.";
      return false;
    }
    converted.SetResolutionX(image.GetResolutionX());
  }
  std::vector<std::vector<uint8_t>> segments;
  if (const LColourProfile* profile =
          withProfile ? RgbProfileOf(image.GetColourProfile()) : nullptr)
    segments = SplitJpegIccSegments(*profile);
  return RunJpegEncode(*jpeg, progress, *source, quality, app1Segments,
                       segments.empty() ? nullptr : &segments, out, error);
}
