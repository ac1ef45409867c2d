// TIFF through libtiff's strip and tile interface: every page is read in its own sample layout
// (strips or tiles, contiguous or planar) straight into pixel-format-0 rows, so that a page costs
// one pass over its samples. Grey, palette, RGB, CMYK and CIELab pages of 1 to 16 bits (and
// 32-bit floating grey and RGB) convert here: CIELab properly through XYZ into sRGB, associated
// alpha divided out at 16 bits before the samples are reduced. Anything else (old-style JPEG,
// subsampled YCbCr without JPEG, ...) goes through libtiff's RGBA interface in stored order.
// Each page is turned upright by its own orientation. Writing makes one directory per page.
//
// libtiff's messages reach a handler of each open file, never the standard error stream.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ColourConversion.h"
#include "codecs/ComponentBindings.h"
#include "codecs/imageio/SystemCodecs.h"
#include "image/conversions/PremultipliedAlpha.h"
#include "image/model/LImageBuffer.h"
#include "image/support/ExifOrientation.h"

namespace {

// One allocation of libtiff's for one file: strips, tiles and tables of a sound file stay far
// below it.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{1} << 30;
// Uncompressed samples need their bytes; compressed pages may be tiny (a blank fax page), so
// only absurd claims are refused before the allocation, which is itself checked.
constexpr uint64_t kMaxPixelsPerByteRaw = 8;
constexpr uint64_t kMaxPixelsPerByteCompressed = uint64_t{1} << 20;
// JPEG codes every 8 x 8 block in a few bits at the least: a page claiming more pixels per byte
// than this is no JPEG page (a 1 KB file would otherwise be decoded as 250 megapixels).
constexpr uint64_t kMaxPixelsPerByteJpeg = uint64_t{1} << 12;
// Bilevel pages are reduced by at most this factor while they are read (a box's count of set
// bits stays far within 32 bits); a smaller picture still is left to the resampler.
constexpr uint64_t kMostBilevelReduction = 256;

inline uint8_t To8(uint32_t v16) { return static_cast<uint8_t>((v16 * 255 + 32767) / 65535); }

}  // namespace

// The open file and its client procedures are of external linkage: the page writer's state, a
// member of a class of the headers, holds one.
namespace qv_tiff_route {

// ---- Client procedures over the route's input and output

struct ReadHandle {
  const LSystemInput* input;
  uint64_t position;
};

tmsize_t ReadProc(thandle_t h, void* out, tmsize_t size) {
  auto* handle = static_cast<ReadHandle*>(h);
  if (size <= 0) return 0;
  const uint64_t got = handle->input->ReadAt(handle->position, out, uint64_t(size));
  handle->position += got;
  return static_cast<tmsize_t>(got);
}
tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t SeekInput(thandle_t h, toff_t offset, int whence) {
  auto* handle = static_cast<ReadHandle*>(h);
  uint64_t base = whence == SEEK_CUR ? handle->position
                  : whence == SEEK_END ? handle->input->Size()
                                       : 0;
  handle->position = base + offset;
  return handle->position;
}
int CloseNothing(thandle_t) { return 0; }
toff_t InputSize(thandle_t h) { return static_cast<ReadHandle*>(h)->input->Size(); }
// Memory inputs are handed to libtiff as a mapped file: it reads them in place.
int MapInput(thandle_t h, void** base, toff_t* size) {
  const LSystemInput* input = static_cast<ReadHandle*>(h)->input;
  if (!input->Data()) return 0;
  *base = const_cast<uint8_t*>(input->Data());
  *size = input->Size();
  return 1;
}
void UnmapNothing(thandle_t, void*, toff_t) {}

struct WriteHandle {
  LSystemOutput* output;
};
tmsize_t WriteProc(thandle_t h, void* data, tmsize_t size) {
  if (size < 0) return 0;
  return static_cast<WriteHandle*>(h)->output->Write(data, uint64_t(size)) ? size : 0;
}
tmsize_t ReadBackProc(thandle_t h, void* out, tmsize_t size) {
  LSystemOutput* output = static_cast<WriteHandle*>(h)->output;
  if (size <= 0) return 0;
  const uint64_t at = output->Tell();
  const uint64_t got = output->ReadAt(at, out, uint64_t(size));
  output->Seek(at + got);
  return static_cast<tmsize_t>(got);
}
toff_t SeekOutput(thandle_t h, toff_t offset, int whence) {
  LSystemOutput* output = static_cast<WriteHandle*>(h)->output;
  const uint64_t base = whence == SEEK_CUR ? output->Tell() : whence == SEEK_END ? output->Size() : 0;
  return output->Seek(base + offset) ? base + offset : toff_t(-1);
}
toff_t OutputSize(thandle_t h) { return static_cast<WriteHandle*>(h)->output->Size(); }
int NoMap(thandle_t, void**, toff_t*) { return 0; }

// The messages of one open file.
struct Messages {
  std::string* error;
  int errors = 0;
};

int OnTiffError(TIFF*, void* context, const char* module, const char* format, va_list arguments) {
  auto* messages = static_cast<Messages*>(context);
  ++messages->errors;
  if (messages->error && messages->error->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    *messages->error = module && module[0] ? std::string(module) + ": " + text : text;
  }
  return 1;  // handled: nothing reaches libtiff's default handler
}

// libtiff's JPEG codecs pass libjpeg's warnings on as their own. One that says blocks were made
// up for lost data fails the block being read, as an error does: the page would have grey rows.
// A restart marker out of place counts too: the codec of new-style JPEG pages passes on only
// libjpeg's first warning, so the one that would say whether a segment was dropped may not come.
int OnTiffWarning(TIFF*, void* context, const char* module, const char* format, va_list arguments) {
  if (!module || (std::strcmp(module, "JPEGLib") != 0 && std::strcmp(module, "LibJpeg") != 0))
    return 1;
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  if (JpegWarningLosesPixels(text) || std::strstr(text, "instead of RST")) {
    auto* messages = static_cast<Messages*>(context);
    ++messages->errors;
    if (messages->error && messages->error->empty())
      *messages->error = std::string(module) + ": " + text;
  }
  return 1;
}

// An open libtiff file with its options, closed in the destructor.
class TiffFile {
 public:
  TiffFile(const LTiffComponent& lib, std::string* error) : lib(lib) { messages.error = error; }
  ~TiffFile() {
    if (tif) lib.TIFFClose(tif);
    if (options) lib.TIFFOpenOptionsFree(options);
  }

  bool OpenRead(const LSystemInput& input) {
    readHandle = {&input, 0};
    if (!MakeOptions()) return false;
    tif = lib.TIFFClientOpenExt("input", "rh", &readHandle, ReadProc, NoWrite, SeekInput,
                                CloseNothing, InputSize, MapInput, UnmapNothing, options);
    return tif != nullptr;
  }
  bool OpenWrite(LSystemOutput& output) {
    writeHandle = {&output};
    if (!MakeOptions()) return false;
    tif = lib.TIFFClientOpenExt("output", "wm", &writeHandle, ReadBackProc, WriteProc, SeekOutput,
                                CloseNothing, OutputSize, NoMap, UnmapNothing, options);
    return tif != nullptr;
  }
  // Closes now (writing flushes the last directory); true when nothing failed.
  bool Close() {
    if (tif) lib.TIFFClose(tif);
    tif = nullptr;
    return messages.errors == 0;
  }

  TIFF* Get() const { return tif; }
  int ErrorCount() const { return messages.errors; }

 private:
  bool MakeOptions() {
    options = lib.TIFFOpenOptionsAlloc();
    if (!options) return false;
    lib.TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &messages);
    lib.TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &messages);
    lib.TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    return true;
  }

  const LTiffComponent& lib;
  TIFF* tif = nullptr;
  TIFFOpenOptions* options = nullptr;
  Messages messages;
  ReadHandle readHandle{};
  WriteHandle writeHandle{};
};

}  // namespace qv_tiff_route

namespace {

using qv_tiff_route::TiffFile;

// ---- Sample conversion

// CIE L*a*b* (D65 white, as the TIFF CIELab pages are rendered) to 8-bit sRGB.
void LabToBgr(double L, double a, double b, uint8_t* out) {
  const double fy = (L + 16.0) / 116.0;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  auto finv = [](double t) {
    return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0);
  };
  const double X = 0.950456 * finv(fx), Y = finv(fy), Z = 1.088754 * finv(fz);
  const double lin[3] = {3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
                         -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
                         0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
  uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    double c = lin[i] <= 0 ? 0 : lin[i] >= 1 ? 1 : lin[i];
    c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    rgb[i] = static_cast<uint8_t>(c * 255.0 + 0.5);
  }
  out[0] = rgb[2], out[1] = rgb[1], out[2] = rgb[0];
}

enum class Model { Grey, GreyInverted, Palette, Rgb, Cmyk, CieLab, IccLab };

struct PageLayout {
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK, orientation = ORIENTATION_TOPLEFT;
  uint16_t compression = COMPRESSION_NONE;
  Model model = Model::Grey;
  int colourSamples = 1;
  int alphaSample = -1;  // sample index, -1 for none
  bool associated = false;
  // CMYK samples delivered as ink (C, M, Y, K in the four bytes) for the page's profile to
  // convert, instead of the plain conversion.
  bool keepInk = false;
  bool tiled = false;
  uint32_t tileWidth = 0, tileHeight = 0, rowsPerStrip = 0;
  // Palette entries as 16-bit values.
  std::vector<uint16_t> red, green, blue;
};

// Reads run pixels of one row of samples (plane pointers for planar pages) into B, G, R, A.
class SampleConverter {
 public:
  explicit SampleConverter(const PageLayout& layout) : p(layout) {
    // Bilevel pages (fax, scans of text) stay bits until each row is expanded into the output:
    // the two colours are worked out once.
    bilevel =
        p.bits == 1 && p.samples == 1 && p.alphaSample < 0 &&
        (p.model == Model::Grey || p.model == Model::GreyInverted || p.model == Model::Palette);
    for (uint32_t raw = 0; bilevel && raw < 2; ++raw) {
      uint32_t v[8] = {p.model == Model::Palette ? raw : raw * 65535};
      uint8_t pixel[4];
      Pixel(v, pixel);
      std::memcpy(&bilevelColours[raw], pixel, 4);
    }
  }

  bool IsBilevel() const { return bilevel; }
  // The pixel (B, G, R, A bytes as a word) of a bilevel page's bit value.
  uint32_t BilevelColour(uint32_t bit) const { return bilevelColours[bit & 1]; }

  void Convert(const uint8_t* const* planes, uint32_t count, uint8_t* out) const {
    if (bilevel) {
      ExpandBilevel(planes[0], count, out);
      return;
    }
    if (p.bits == 8 && p.planar == PLANARCONFIG_CONTIG && p.format == SAMPLEFORMAT_UINT &&
        ConvertFast8(planes[0], count, out))
      return;
    uint32_t v[8];
    for (uint32_t i = 0; i < count; ++i, out += 4) {
      for (int s = 0; s < p.samples && s < 8; ++s) v[s] = Sample(planes, i, s);
      Pixel(v, out);
    }
  }

 private:
  // The fast paths of 8-bit contiguous samples.
  bool ConvertFast8(const uint8_t* in, uint32_t count, uint8_t* out) const {
    const int n = p.samples;
    if (p.model == Model::Rgb && p.alphaSample < 0) {
      for (uint32_t i = 0; i < count; ++i, in += n, out += 4) {
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
      }
      return true;
    }
    if (p.model == Model::Rgb && p.alphaSample == 3 && !p.associated) {
      for (uint32_t i = 0; i < count; ++i, in += n, out += 4) {
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
      }
      return true;
    }
    if (p.model == Model::Rgb && p.alphaSample == 3) {
      const LUnpremultiplyTable& table = LUnpremultiplyTable::Get();
      for (uint32_t i = 0; i < count; ++i, in += n, out += 4) {
        const uint8_t* row = table.Row(in[3]);
        out[0] = row[in[2]], out[1] = row[in[1]], out[2] = row[in[0]], out[3] = in[3];
      }
      return true;
    }
    if ((p.model == Model::Grey || p.model == Model::GreyInverted) && p.alphaSample < 0) {
      const uint8_t flip = p.model == Model::GreyInverted ? 0xFF : 0;
      for (uint32_t i = 0; i < count; ++i, in += n, out += 4) {
        const uint8_t g = in[0] ^ flip;
        out[0] = out[1] = out[2] = g;
        out[3] = 255;
      }
      return true;
    }
    return false;
  }

  // One row of bits, most significant first, as pixels of the two colours; a byte of one colour
  // (the runs of white and black that make up most of a page) is filled at once.
  void ExpandBilevel(const uint8_t* in, uint32_t count, uint8_t* out) const {
    const uint32_t whole = count / 8;
    uint32_t eight[8];
    for (uint32_t i = 0; i < whole; ++i, out += 32) {
      const uint8_t byte = in[i];
      if (byte == 0 || byte == 0xFF) {
        const uint32_t colour = bilevelColours[byte & 1];
        for (uint32_t& e : eight) e = colour;
      } else {
        for (int b = 0; b < 8; ++b) eight[b] = bilevelColours[(byte >> (7 - b)) & 1];
      }
      std::memcpy(out, eight, 32);
    }
    for (uint32_t i = whole * 8; i < count; ++i, out += 4)
      std::memcpy(out, &bilevelColours[(in[i >> 3] >> (7 - (i & 7))) & 1], 4);
  }

  // Sample s of pixel i: the raw value for palettes, else scaled to 0..65535.
  uint32_t Sample(const uint8_t* const* planes, uint32_t i, int s) const {
    const bool contiguous = p.planar == PLANARCONFIG_CONTIG;
    const uint8_t* plane = planes[contiguous ? 0 : s];
    const uint64_t k = contiguous ? uint64_t(i) * p.samples + s : i;
    uint32_t raw;
    switch (p.bits) {
      case 1:
      case 2:
      case 4: {
        const uint64_t bit = k * p.bits;
        raw = (plane[bit >> 3] >> (8 - p.bits - (bit & 7))) & ((1u << p.bits) - 1);
        if (p.model == Model::Palette) return raw;
        return raw * 65535 / ((1u << p.bits) - 1);
      }
      case 8:
        raw = plane[k];
        return p.model == Model::Palette || IsLabChroma(s) ? raw : raw * 257;
      case 16: {
        uint16_t v;
        std::memcpy(&v, plane + 2 * k, 2);
        return v;
      }
      default: {  // 32-bit floating point, 0..1
        float f;
        std::memcpy(&f, plane + 4 * k, 4);
        if (!(f > 0)) return 0;
        return f >= 1 ? 65535 : static_cast<uint32_t>(f * 65535.0f + 0.5f);
      }
    }
  }

  bool IsLabChroma(int s) const {
    return (p.model == Model::CieLab || p.model == Model::IccLab) && (s == 1 || s == 2);
  }

  void Pixel(uint32_t* v, uint8_t* out) const {
    uint32_t alpha = 65535;
    if (p.alphaSample >= 0) {
      alpha = v[p.alphaSample];
      // Associated alpha: the colours are divided back at full precision before reducing, so
      // faint pixels keep their colour.
      if (p.associated && p.model != Model::Palette) {
        for (int s = 0; s < p.colourSamples; ++s) {
          if (IsLabChroma(s)) continue;
          v[s] = alpha == 0 ? 0 : (v[s] >= alpha ? 65535 : (v[s] * 65535u + alpha / 2) / alpha);
        }
      }
    }
    out[3] = To8(alpha);
    switch (p.model) {
      case Model::Grey:
        out[0] = out[1] = out[2] = To8(v[0]);
        break;
      case Model::GreyInverted:
        out[0] = out[1] = out[2] = To8(65535 - v[0]);
        break;
      case Model::Palette: {
        const uint32_t index = v[0] < p.red.size() ? v[0] : 0;
        out[0] = To8(p.blue[index]), out[1] = To8(p.green[index]), out[2] = To8(p.red[index]);
        break;
      }
      case Model::Rgb:
        out[0] = To8(v[2]), out[1] = To8(v[1]), out[2] = To8(v[0]);
        break;
      case Model::Cmyk: {
        if (p.keepInk) {
          for (int c = 0; c < 4; ++c) out[c] = To8(v[c]);
          break;
        }
        const uint32_t k = 255 - To8(v[3]);
        out[0] = static_cast<uint8_t>(((255 - To8(v[2])) * k + 127) / 255);
        out[1] = static_cast<uint8_t>(((255 - To8(v[1])) * k + 127) / 255);
        out[2] = static_cast<uint8_t>(((255 - To8(v[0])) * k + 127) / 255);
        break;
      }
      case Model::CieLab:
      case Model::IccLab: {
        double L, a, b;
        if (p.bits == 8) {
          L = v[0] / 65535.0 * 100.0;
          a = p.model == Model::CieLab ? int8_t(v[1]) : int(v[1]) - 128;
          b = p.model == Model::CieLab ? int8_t(v[2]) : int(v[2]) - 128;
        } else if (p.model == Model::CieLab) {
          L = v[0] / 65535.0 * 100.0;
          a = int16_t(v[1]) / 256.0;
          b = int16_t(v[2]) / 256.0;
        } else {
          L = v[0] / 65280.0 * 100.0;
          a = v[1] / 256.0 - 128.0;
          b = v[2] / 256.0 - 128.0;
        }
        LabToBgr(L, a, b, out);
        break;
      }
    }
  }

  const PageLayout& p;
  bool bilevel = false;
  uint32_t bilevelColours[2] = {};
};

// ---- Reading pages

class TiffFrameReader : public LSystemFrameReader {
 public:
  int Open(LProgressHandler*, const LSystemInput& in) override {
    lib = GetSharedTiffComponent();
    if (!lib) {
      error = "The TIFF library is not available.";
      return 2;
    }
    input = &in;
    file = std::make_unique<TiffFile>(*lib, &error);
    if (!file->OpenRead(in)) {
      if (error.empty()) error = "The data is not a TIFF file.";
      file.reset();
      return 2;
    }
    pages = lib->TIFFNumberOfDirectories(file->Get());
    if (pages == 0) {
      error = "The TIFF file holds no image.";
      return 2;
    }
    return 0;
  }

  uint64_t GetFrameCount() const override { return file ? pages : 0; }

  int DecodeFrame(LProgressHandler* progress, uint64_t n, const LSystemDecodeOptions& options,
                  LImageBuffer* out, int32_t* bitsPerPixel) override {
    if (bitsPerPixel) *bitsPerPixel = 0;
    if (!file || n < 1 || n > pages || !out) return 2;
    error.clear();
    TIFF* tif = file->Get();
    if (!lib->TIFFSetDirectory(tif, static_cast<tdir_t>(n - 1))) {
      if (error.empty()) error = "The TIFF page cannot be read.";
      return 2;
    }
    PageLayout layout;
    if (!ReadLayout(tif, layout)) return 2;
    const uint32_t factor = direct ? BilevelReduction(layout, options) : 1;
    // A CMYK page with its own profile is shown through it, as viewers show ink.
    LColourProfileRef inkProfile;
    if (direct && layout.model == Model::Cmyk && layout.alphaSample < 0) {
      uint32_t length = 0;
      const uint8_t* bytes = nullptr;
      if (lib->TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &bytes))
        inkProfile = LColourProfile::FromBytes(bytes, length);
      if (inkProfile && inkProfile->ColourSpace() != LColourProfile::kSpaceCMYK)
        inkProfile = nullptr;
      layout.keepInk = inkProfile != nullptr;
    }
    // Pages read row by row are placed upright as they are read: turning them afterwards would
    // hold a second picture as large and copy every pixel once more.
    const int placed = direct && factor == 1 && options.applyOrientation &&
                               layout.orientation >= 2 && layout.orientation <= 8
                           ? layout.orientation
                           : 1;
    // A caller that writes the page as it is takes its rows as they come.
    if (LScaledRowTarget* target =
            placed == 1 && factor == 1 && !inkProfile ? OfferRows(tif, layout, options) : nullptr) {
      const int read = ReadDirect(progress, tif, layout, *out, 1, target);
      if (read == 0 && bitsPerPixel) *bitsPerPixel = layout.samples * layout.bits;
      return read;
    }
    int result = factor > 1 ? ReadBilevelReduced(progress, tif, layout, factor, *out)
                 : direct   ? ReadDirect(progress, tif, layout, *out, placed)
                            : ReadThroughRgba(progress, tif, layout, *out);
    if (result != 0) {
      out->Clear();
      return result;
    }
    if (layout.keepInk) InkToSRGB(*out, inkProfile, false);
    SetResolution(tif, *out);
    if (placed >= 5) {
      // The resolutions belong to the stored rows and columns, crosswise once turned.
      const uint32_t across = out->GetResolutionX();
      out->SetResolutionX(out->GetResolutionY());
      out->SetResolutionY(across);
    }
    if (factor > 1 && !options.sizeRule) {
      out->SetResolutionX(out->GetResolutionX() / factor);
      out->SetResolutionY(out->GetResolutionY() / factor);
    }
    SetProfile(tif, layout, *out);
    if (options.applyOrientation && placed == 1) {
      result = ApplyImageOrientation(progress, layout.orientation, *out);
      if (result != 0) {
        out->Clear();
        return result;
      }
    }
    if (bitsPerPixel) *bitsPerPixel = layout.samples * layout.bits;
    return 0;
  }

 private:
  template <typename T>
  T Field(TIFF* tif, uint32_t tag, T fallback) {
    T value = fallback;
    if (!lib->TIFFGetFieldDefaulted(tif, tag, &value)) return fallback;
    return value;
  }

  bool ReadLayout(TIFF* tif, PageLayout& p) {
    p.width = Field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    p.height = Field<uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    p.samples = Field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    p.bits = Field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    p.format = Field<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    p.planar = Field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    p.orientation = Field<uint16_t>(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    p.compression = Field<uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    uint16_t photometric = p.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    lib->TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    p.photometric = photometric;
    if (p.width == 0 || p.height == 0 || p.samples == 0) {
      error = "The TIFF page has no size.";
      return false;
    }
    p.tiled = lib->TIFFIsTiled(tif) != 0;
    if (p.tiled) {
      p.tileWidth = Field<uint32_t>(tif, TIFFTAG_TILEWIDTH, 0);
      p.tileHeight = Field<uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
    } else {
      p.rowsPerStrip = Field<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, p.height);
      if (p.rowsPerStrip == 0 || p.rowsPerStrip > p.height) p.rowsPerStrip = p.height;
    }
    direct = ChooseModel(tif, p);
    return true;
  }

  // Whether the page converts here; fills the model, the alpha sample and the palette.
  bool ChooseModel(TIFF* tif, PageLayout& p) {
    int colour = 1;
    switch (p.photometric) {
      case PHOTOMETRIC_MINISBLACK:
        p.model = Model::Grey;
        break;
      case PHOTOMETRIC_MINISWHITE:
        p.model = Model::GreyInverted;
        break;
      case PHOTOMETRIC_PALETTE:
        p.model = Model::Palette;
        break;
      case PHOTOMETRIC_RGB:
        p.model = Model::Rgb;
        colour = 3;
        break;
      case PHOTOMETRIC_SEPARATED:
        if (Field<uint16_t>(tif, TIFFTAG_INKSET, INKSET_CMYK) != INKSET_CMYK) return false;
        p.model = Model::Cmyk;
        colour = 4;
        break;
      case PHOTOMETRIC_CIELAB:
        p.model = Model::CieLab;
        colour = 3;
        break;
      case PHOTOMETRIC_ICCLAB:
        p.model = Model::IccLab;
        colour = 3;
        break;
      case PHOTOMETRIC_YCBCR:
        // JPEG-compressed YCbCr pages are turned into RGB by libtiff's JPEG codec.
        if (p.compression != COMPRESSION_JPEG || p.bits != 8) return false;
        if (!lib->TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return false;
        p.model = Model::Rgb;
        colour = 3;
        break;
      default:
        return false;
    }
    if (p.samples < colour || p.samples > 8) return false;
    p.colourSamples = colour;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (lib->TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount &&
        extra && p.samples > colour &&
        (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
      p.alphaSample = colour;
      p.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    const bool integer = p.format == SAMPLEFORMAT_UINT;
    const bool floating = p.format == SAMPLEFORMAT_IEEEFP && p.bits == 32 &&
                          (p.model == Model::Grey || p.model == Model::Rgb);
    if (!integer && !floating) return false;
    if (integer) {
      const bool small = p.bits == 1 || p.bits == 2 || p.bits == 4;
      if (!small && p.bits != 8 && p.bits != 16) return false;
      // Sub-byte samples only for single-sample grey and palette pages.
      if (small && (p.samples != 1 || (p.model != Model::Grey && p.model != Model::GreyInverted &&
                                       p.model != Model::Palette)))
        return false;
      if (p.model == Model::Palette && p.samples != 1) return false;
    }
    if (p.model == Model::Palette && !ReadPalette(tif, p)) return false;
    return true;
  }

  bool ReadPalette(TIFF* tif, PageLayout& p) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!lib->TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
    const size_t n = size_t{1} << (p.bits > 16 ? 16 : p.bits);
    p.red.assign(r, r + n), p.green.assign(g, g + n), p.blue.assign(b, b + n);
    // Some writers store 8-bit colour maps; libtiff's rule: every entry below 256 means so.
    bool eightBit = true;
    for (size_t i = 0; i < n && eightBit; ++i) eightBit = p.red[i] < 256 && p.green[i] < 256 && p.blue[i] < 256;
    if (eightBit) {
      for (size_t i = 0; i < n; ++i) p.red[i] *= 257, p.green[i] *= 257, p.blue[i] *= 257;
    }
    return true;
  }

  // Stored pixels x0 .. x0 + count - 1 of row y, four bytes each, into their places in the
  // upright page under the orientation (2 to 8).
  static void PlaceRow(const uint8_t* from, uint64_t count, uint64_t x0, uint64_t y,
                       const PageLayout& p, int orientation, uint8_t* pixels, uint64_t stride) {
    const int64_t s = int64_t(stride), right = int64_t(p.width) - 1 - int64_t(x0);
    const int64_t bottom = int64_t(p.height) - 1 - int64_t(y);
    int64_t at, step;
    switch (orientation) {
      case 2: at = int64_t(y) * s + right * 4, step = -4; break;
      case 3: at = bottom * s + right * 4, step = -4; break;
      case 4: at = bottom * s + int64_t(x0) * 4, step = 4; break;
      case 5: at = int64_t(x0) * s + int64_t(y) * 4, step = s; break;
      case 6: at = int64_t(x0) * s + bottom * 4, step = s; break;
      case 7: at = right * s + bottom * 4, step = -s; break;
      default: at = right * s + int64_t(y) * 4, step = -s; break;  // 8
    }
    for (uint64_t i = 0; i < count; ++i, at += step) std::memcpy(pixels + at, from + 4 * i, 4);
  }

  static uint64_t MaxPixelsPerByte(const PageLayout& p) {
    return p.compression == COMPRESSION_NONE ? kMaxPixelsPerByteRaw
           : p.compression == COMPRESSION_JPEG || p.compression == COMPRESSION_OJPEG
               ? kMaxPixelsPerByteJpeg
               : kMaxPixelsPerByteCompressed;
  }

  bool Allocate(const PageLayout& p, LImageBuffer& out, bool sideways = false) {
    return CreateDecodedImage(out, sideways ? p.height : p.width, sideways ? p.width : p.height,
                              input->Size(), MaxPixelsPerByte(p), error);
  }

  // The caller's target for the rows of an opaque page of strips read as stored (its colours
  // and profile as the page's own decode gives them), checked as the page would be; null to
  // read the page whole.
  LScaledRowTarget* OfferRows(TIFF* tif, const PageLayout& p, const LSystemDecodeOptions& options) {
    if (!options.sizeRule || !direct || p.tiled || p.alphaSample >= 0 ||
        (p.model != Model::Rgb && p.model != Model::Grey && p.model != Model::GreyInverted &&
         p.model != Model::Palette) ||
        p.width > INT32_MAX || p.height > INT32_MAX ||
        !IsDecodableSize(p.width, p.height, input->Size(), MaxPixelsPerByte(p), error))
      return nullptr;
    LImageBuffer described;
    SetResolution(tif, described);
    SetProfile(tif, p, described);
    LDecodedRowsFacts facts;
    facts.width = int32_t(p.width);
    facts.height = int32_t(p.height);
    facts.opaque = true;
    facts.xPixelsPerMetre = described.GetResolutionX();
    facts.yPixelsPerMetre = described.GetResolutionY();
    facts.profile = described.GetColourProfile();
    facts.onlyFrame = pages == 1;
    return options.sizeRule->TakeRows(facts);
  }

  // Reads the page into out, placed upright by the orientation (1 as stored; 5 to 8 swap the
  // sides), or, as stored, into the target's rows, said done at least every
  // LRowScaler::kRowsPerStep rows.
  int ReadDirect(LProgressHandler* progress, TIFF* tif, const PageLayout& p, LImageBuffer& out,
                 int orientation, LScaledRowTarget* target = nullptr) {
    const bool sideways = orientation >= 5 && orientation <= 8;
    if (!target && !Allocate(p, out, sideways)) return 2;
    const int planes = p.planar == PLANARCONFIG_SEPARATE ? p.samples : 1;
    const uint64_t blockSize = p.tiled ? uint64_t(lib->TIFFTileSize64(tif))
                                       : uint64_t(lib->TIFFStripSize64(tif));
    const uint64_t blockWidth = p.tiled ? p.tileWidth : p.width;
    const uint64_t blockRows = p.tiled ? p.tileHeight : p.rowsPerStrip;
    if (blockSize == 0 || blockWidth == 0 || blockRows == 0) {
      if (error.empty()) error = "The TIFF page layout is damaged.";
      return 2;
    }
    // Bytes of one row of one block in one plane.
    const uint64_t rowBits = blockWidth * p.bits * (planes == 1 ? p.samples : 1);
    const uint64_t rowBytes = (rowBits + 7) / 8;
    if (rowBytes * blockRows > blockSize) {
      error = "The TIFF page layout is damaged.";
      return 2;
    }
    std::vector<std::unique_ptr<uint8_t[]>> buffers(planes);
    for (auto& buffer : buffers) {
      buffer.reset(NewArrayChecked<uint8_t>(blockSize));
      if (!buffer) {
        error = "There is not enough memory for the TIFF page.";
        return 2;
      }
    }
    const SampleConverter converter(p);
    const uint64_t across = (p.width + blockWidth - 1) / blockWidth;
    const uint64_t down = (p.height + blockRows - 1) / blockRows;
    const uint64_t perPlane = p.tiled ? uint64_t(lib->TIFFNumberOfTiles(tif)) / planes
                                      : uint64_t(lib->TIFFNumberOfStrips(tif)) / planes;
    if (perPlane < across * down) {
      error = "The TIFF page has fewer strips or tiles than its size needs.";
      return 2;
    }
    uint8_t* pixels = target ? nullptr : out.GetWritablePixels();
    const uint64_t stride = target ? 0 : out.GetStride();
    // A turned page's rows are converted here, then each pixel goes to its upright place.
    std::vector<uint8_t> converted(orientation == 1 ? 0 : 4 * blockWidth);
    for (uint64_t by = 0; by < down; ++by) {
      if (progress) {
        progress->SetProgress(double(by) / down);
        if (progress->IsCancelled()) return 1;
      }
      for (uint64_t bx = 0; bx < across; ++bx) {
        const uint8_t* planeRows[8];
        for (int plane = 0; plane < planes; ++plane) {
          const uint32_t index = static_cast<uint32_t>(plane * perPlane + by * across + bx);
          const int before = file->ErrorCount();
          const tmsize_t got =
              p.tiled ? lib->TIFFReadEncodedTile(tif, index, buffers[plane].get(), blockSize)
                      : lib->TIFFReadEncodedStrip(tif, index, buffers[plane].get(), blockSize);
          // A block that cannot be decoded must not leave old samples behind.
          if (got < 0 || file->ErrorCount() != before) {
            if (error.empty()) error = "The TIFF data is damaged.";
            return 2;
          }
          // A short last strip holds only the rows that remain.
          const uint64_t rows = by + 1 == down ? p.height - by * blockRows : blockRows;
          if (!p.tiled && uint64_t(got) < rowBytes * rows) {
            error = "The TIFF data ends early.";
            return 2;
          }
          planeRows[plane] = buffers[plane].get();
        }
        const uint64_t x0 = bx * blockWidth, y0 = by * blockRows;
        const uint64_t w = std::min<uint64_t>(blockWidth, p.width - x0);
        const uint64_t h = std::min<uint64_t>(blockRows, p.height - y0);
        for (uint64_t r = 0; r < h; ++r) {
          const uint8_t* rows[8];
          for (int plane = 0; plane < planes; ++plane) rows[plane] = planeRows[plane] + r * rowBytes;
          if (target) {
            const uint64_t y = y0 + r + 1;
            converter.Convert(rows, static_cast<uint32_t>(w), target->Row(int(y - 1)));
            if (y % LRowScaler::kRowsPerStep == 0 || y == p.height) target->RowsDone(int(y));
          } else if (orientation == 1) {
            converter.Convert(rows, static_cast<uint32_t>(w), pixels + (y0 + r) * stride + 4 * x0);
          } else {
            converter.Convert(rows, static_cast<uint32_t>(w), converted.data());
            PlaceRow(converted.data(), w, x0, y0 + r, p, orientation, pixels, stride);
          }
        }
      }
    }
    return 0;
  }

  // The factor by which a bilevel strip page asked for at a smaller size is reduced while it is
  // read: the largest that still covers the least size asked for; 1 for the full page.
  uint32_t BilevelReduction(const PageLayout& p, const LSystemDecodeOptions& options) {
    if (p.tiled || p.bits != 1 || p.samples != 1 || !SampleConverter(p).IsBilevel()) return 1;
    // The least size is upright; orientations 5 to 8 store the page on its side.
    const bool sideways = p.orientation >= 5 && p.orientation <= 8;
    const uint32_t uprightW = sideways ? p.height : p.width;
    const uint32_t uprightH = sideways ? p.width : p.height;
    int32_t minW = options.minWidth, minH = options.minHeight;
    if (options.sizeRule)
      options.sizeRule->GetLeastSize(int32_t(uprightW), int32_t(uprightH), &minW, &minH);
    if (minW <= 0 && minH <= 0) return 1;
    uint64_t factor = kMostBilevelReduction;
    if (minW > 0) factor = std::min<uint64_t>(factor, uprightW / uint32_t(minW));
    if (minH > 0) factor = std::min<uint64_t>(factor, uprightH / uint32_t(minH));
    return factor > 1 ? uint32_t(factor) : 1;
  }

  // Reads the strips of a bilevel page one at a time, counting the set bits of each box of
  // factor x factor pixels as its rows go by, and writes each row of boxes as the two colours
  // mixed by those counts: a fax page of a hundred megapixels never exists in pixels at its
  // full size. Boxes at the right and bottom edges hold what remains of the page.
  int ReadBilevelReduced(LProgressHandler* progress, TIFF* tif, const PageLayout& p,
                         uint32_t factor, LImageBuffer& out) {
    const uint64_t pixels = uint64_t{p.width} * p.height;
    const uint64_t ratio =
        p.compression == COMPRESSION_NONE ? kMaxPixelsPerByteRaw : kMaxPixelsPerByteCompressed;
    if (pixels > kMaxDecodedPixels) {
      error = "The image is too large to be decoded.";
      return 2;
    }
    if (pixels > (uint64_t{64} << 20) && input->Size() < pixels / ratio) {
      error = "The image is larger than its data can describe.";
      return 2;
    }
    const uint32_t outW = (p.width + factor - 1) / factor;
    const uint32_t outH = (p.height + factor - 1) / factor;
    if (!CreateDecodedImage(out, outW, outH, input->Size(), ratio, error)) return 2;
    const uint64_t blockSize = uint64_t(lib->TIFFStripSize64(tif));
    const uint64_t rowBytes = (uint64_t{p.width} + 7) / 8;
    const uint64_t rowsPerStrip = p.rowsPerStrip;
    if (blockSize == 0 || rowsPerStrip == 0 || rowBytes * rowsPerStrip > blockSize) {
      error = "The TIFF page layout is damaged.";
      return 2;
    }
    const uint64_t strips = (uint64_t{p.height} + rowsPerStrip - 1) / rowsPerStrip;
    if (uint64_t(lib->TIFFNumberOfStrips(tif)) < strips) {
      error = "The TIFF page has fewer strips or tiles than its size needs.";
      return 2;
    }
    std::unique_ptr<uint8_t[]> buffer(NewArrayChecked<uint8_t>(blockSize));
    std::unique_ptr<uint32_t[]> counts(NewArrayChecked<uint32_t>(outW));
    if (!buffer || !counts) {
      error = "There is not enough memory for the TIFF page.";
      return 2;
    }
    std::fill(counts.get(), counts.get() + outW, 0u);
    const SampleConverter converter(p);
    const uint32_t zero = converter.BilevelColour(0), one = converter.BilevelColour(1);
    uint8_t* pixels8 = out.GetWritablePixels();
    const uint64_t stride = out.GetStride();
    uint32_t boxRows = 0, outY = 0;
    auto emitRow = [&]() {
      uint8_t* row = pixels8 + uint64_t{outY} * stride;
      for (uint32_t j = 0; j < outW; ++j, row += 4) {
        const uint32_t boxW = std::min<uint32_t>(factor, p.width - j * factor);
        const uint32_t total = boxW * boxRows;
        const uint32_t set = counts[j];
        for (int c = 0; c < 4; ++c) {
          const uint32_t a = (zero >> (8 * c)) & 255, b = (one >> (8 * c)) & 255;
          row[c] = uint8_t((a * (total - set) + b * set + total / 2) / total);
        }
        counts[j] = 0;
      }
      ++outY;
      boxRows = 0;
    };
    for (uint64_t s = 0; s < strips; ++s) {
      if (progress) {
        progress->SetProgress(double(s) / double(strips));
        if (progress->IsCancelled()) return 1;
      }
      const uint64_t rows = std::min<uint64_t>(rowsPerStrip, p.height - s * rowsPerStrip);
      const int before = file->ErrorCount();
      const tmsize_t got =
          lib->TIFFReadEncodedStrip(tif, uint32_t(s), buffer.get(), tmsize_t(rowBytes * rows));
      if (got < 0 || file->ErrorCount() != before) {
        if (error.empty()) error = "The TIFF data is damaged.";
        return 2;
      }
      if (uint64_t(got) < rowBytes * rows) {
        error = "The TIFF data ends early.";
        return 2;
      }
      for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t* bits = buffer.get() + r * rowBytes;
        for (uint64_t i = 0; i < rowBytes; ++i) {
          uint32_t byte = bits[i];
          const uint64_t x = i * 8;
          // The padding bits past the last pixel count for nothing.
          if (x + 8 > p.width) byte &= 0xFFu << (8 - (p.width - x)) & 0xFF;
          if (byte == 0) continue;
          const uint32_t first = uint32_t(x / factor);
          if (byte == 0xFF && (x + 7) / factor == first) {
            counts[first] += 8;
            continue;
          }
          for (int k = 0; k < 8; ++k)
            if (byte & (0x80u >> k)) ++counts[(x + k) / factor];
        }
        if (++boxRows == factor) emitRow();
      }
    }
    if (boxRows) emitRow();
    return 0;
  }

  // libtiff renders the page; it is asked for the stored order, which is then turned like every
  // other page.
  int ReadThroughRgba(LProgressHandler* progress, TIFF* tif, const PageLayout& p,
                      LImageBuffer& out) {
    char message[1024] = {};
    if (!lib->TIFFRGBAImageOK(tif, message)) {
      error = message[0] ? message : "The TIFF page's colour model is not supported.";
      return 2;
    }
    if (!Allocate(p, out)) return 2;
    if (progress && progress->IsCancelled()) return 1;
    TIFFRGBAImage image;
    std::memset(&image, 0, sizeof image);
    if (!lib->TIFFRGBAImageBegin(&image, tif, 1, message)) {
      error = message[0] ? message : "The TIFF page cannot be read.";
      return 2;
    }
    image.req_orientation = image.orientation;
    // libtiff fills one packed block, rows width pixels apart.
    if (out.GetStride() != uint64_t{p.width} * 4) {
      lib->TIFFRGBAImageEnd(&image);
      error = "The TIFF page layout is not supported.";
      return 2;
    }
    auto* raster = reinterpret_cast<uint32_t*>(out.GetWritablePixels());
    const int before = file->ErrorCount();
    const int got = lib->TIFFRGBAImageGet(&image, raster, p.width, p.height);
    lib->TIFFRGBAImageEnd(&image);
    if (!got || file->ErrorCount() != before) {
      if (error.empty()) error = "The TIFF data is damaged.";
      return 2;
    }
    // R, G, B, A bytes with alpha premultiplied to B, G, R and straight alpha.
    const LUnpremultiplyTable& table = LUnpremultiplyTable::Get();
    const uint64_t count = uint64_t{p.width} * p.height;
    for (uint64_t i = 0; i < count; ++i) {
      const uint32_t v = raster[i];
      const uint32_t a = v >> 24;
      const uint8_t* row = table.Row(a);
      const uint32_t r = a == 255 ? (v & 0xFF) : row[v & 0xFF];
      const uint32_t g = a == 255 ? ((v >> 8) & 0xFF) : row[(v >> 8) & 0xFF];
      const uint32_t b = a == 255 ? ((v >> 16) & 0xFF) : row[(v >> 16) & 0xFF];
      raster[i] = b | g << 8 | r << 16 | a << 24;
    }
    return 0;
  }

  void SetResolution(TIFF* tif, LImageBuffer& out) {
    float x = 0, y = 0;
    const uint16_t unit = Field<uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return;
    if (!lib->TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x)) x = 0;
    if (!lib->TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) y = 0;
    if (unit == RESUNIT_CENTIMETER)
      SetDecodedResolution(out, DotsPerCentimetreToPixelsPerMetre(x),
                           DotsPerCentimetreToPixelsPerMetre(y));
    else
      SetDecodedResolution(out, DotsPerInchToPixelsPerMetre(x), DotsPerInchToPixelsPerMetre(y));
  }

  // Grey, palette and CMYK pages become RGB here: an RGB page's profile describes what is
  // delivered, and a grey page's grey one still describes each of its equal channels. A page
  // stored white-is-zero is delivered turned over, its profile's values no longer.
  void SetProfile(TIFF* tif, const PageLayout& p, LImageBuffer& out) {
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    if ((p.model != Model::Rgb && p.model != Model::Grey) ||
        !lib->TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &bytes))
      return;
    out.SetColourProfile(
        LColourProfile::Fitting(LColourProfile::FromBytes(bytes, length), p.model == Model::Grey));
  }

  const LTiffComponent* lib = nullptr;
  const LSystemInput* input = nullptr;
  std::unique_ptr<TiffFile> file;
  uint64_t pages = 0;
  bool direct = false;
};

// ---- Writing

// Strips of about this many bytes: small enough to stay in cache, large enough to compress well.
constexpr uint64_t kStripBytes = 256 * 1024;

bool WritePage(const LTiffComponent& lib, TIFF* tif, const LImageBuffer& image, uint64_t page,
               uint64_t count, std::string& error) {
  const uint32_t width = static_cast<uint32_t>(image.GetWidth());
  const uint32_t height = static_cast<uint32_t>(image.GetHeight());
  const bool alpha = HasTransparency(image);
  const uint16_t samples = alpha ? 4 : 3;
  const uint64_t rowBytes = uint64_t{width} * samples;
  uint32_t rowsPerStrip = static_cast<uint32_t>(kStripBytes / (rowBytes ? rowBytes : 1));
  if (rowsPerStrip == 0) rowsPerStrip = 1;
  if (rowsPerStrip > height) rowsPerStrip = height;
  lib.TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  lib.TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  lib.TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  lib.TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  lib.TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  lib.TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  lib.TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  lib.TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  lib.TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  lib.TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  if (alpha) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    lib.TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  const double dpi = EncodedDotsPerInch(image);
  if (dpi >= 1) {
    // A whole number of dots when the pixels per metre came from one.
    const double whole = std::floor(dpi + 0.5);
    const float value = static_cast<float>(std::fabs(dpi - whole) < 0.01 ? whole : dpi);
    lib.TIFFSetField(tif, TIFFTAG_XRESOLUTION, value);
    lib.TIFFSetField(tif, TIFFTAG_YRESOLUTION, value);
    lib.TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  if (const LColourProfile* profile = RgbProfileOf(image.GetColourProfile())) {
    if (profile->Size() <= 0xFFFFFFFFu)
      lib.TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile->Size()),
                       profile->Data());
  }
  // One page of a document (several pages, or a number not known yet).
  if (count != 1) {
    lib.TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    lib.TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page),
                     static_cast<uint16_t>(count > 65535 ? 65535 : count));
  }
  std::unique_ptr<uint8_t[]> strip(NewArrayChecked<uint8_t>(rowBytes * rowsPerStrip));
  if (!strip) {
    error = "There is not enough memory for the TIFF file.";
    return false;
  }
  const uint8_t* pixels = image.GetPixels();
  for (uint32_t y = 0, index = 0; y < height; y += rowsPerStrip, ++index) {
    const uint32_t rows = std::min(rowsPerStrip, height - y);
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* in = pixels + uint64_t(y + r) * image.GetStride();
      uint8_t* out = strip.get() + r * rowBytes;
      for (uint32_t x = 0; x < width; ++x, in += 4, out += samples) {
        out[0] = in[2], out[1] = in[1], out[2] = in[0];
        if (alpha) out[3] = in[3];
      }
    }
    if (lib.TIFFWriteEncodedStrip(tif, index, strip.get(), tmsize_t(rows * rowBytes)) < 0) {
      if (error.empty()) error = "The TIFF file could not be written.";
      return false;
    }
  }
  if (!lib.TIFFWriteDirectory(tif)) {
    if (error.empty()) error = "The TIFF file could not be written.";
    return false;
  }
  return true;
}

}  // namespace

bool IsTiffContent(const uint8_t* head, uint64_t length) {
  if (length < 4) return false;
  const bool ii = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
  const bool mm = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return ii || mm;
}

LSystemFrameReader* NewTiffFrameReader() { return new (std::nothrow) TiffFrameReader; }

struct LTiffPageWriter::State {
  explicit State(const LTiffComponent& lib) : lib(lib), file(lib, &messages) {}
  const LTiffComponent& lib;
  std::string messages;
  qv_tiff_route::TiffFile file;
  LSystemOutput* output = nullptr;
};

LTiffPageWriter::LTiffPageWriter() : state(nullptr) {}
LTiffPageWriter::~LTiffPageWriter() { delete state; }

bool LTiffPageWriter::Open(LSystemOutput& output, std::string& error) {
  delete state;
  state = nullptr;
  const LTiffComponent* lib = GetSharedTiffComponent();
  if (!lib) {
    error = "The TIFF library is not available.";
    return false;
  }
  state = new (std::nothrow) State(*lib);
  if (!state || !state->file.OpenWrite(output)) {
    error = state && !state->messages.empty() ? state->messages : "The TIFF file could not be started.";
    delete state;
    state = nullptr;
    return false;
  }
  state->output = &output;
  return true;
}

bool LTiffPageWriter::AddPage(const LImageBuffer& image, uint64_t index, uint64_t total,
                              std::string& error) {
  if (!state) return false;
  LImageBuffer converted;
  const LImageBuffer* bgra = AsBgra(image, converted);
  if (!bgra) {
    error = "The image could not be converted for TIFF.";
    return false;
  }
  if (!WritePage(state->lib, state->file.Get(), *bgra, index, total, error)) {
    if (error.empty()) error = state->messages;
    return false;
  }
  return true;
}

bool LTiffPageWriter::Close() {
  if (!state) return false;
  const bool ok = state->file.Close() && !state->output->HasFailed();
  delete state;
  state = nullptr;
  return ok;
}

bool EncodeTiffFile(LProgressHandler* progress, const LImageBuffer* const* pages, uint64_t count,
                    LSystemOutput& out, std::string& error) {
  if (!pages || count == 0) return false;
  LTiffPageWriter writer;
  if (!writer.Open(out, error)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    if (progress) progress->SetProgress(double(i) / count);
    if (!pages[i] || !writer.AddPage(*pages[i], i, count, error)) return false;
  }
  return writer.Close();
}
