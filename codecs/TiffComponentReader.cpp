#include "codecs/TiffComponentReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/files/LFileSystem.h"
#include "base/strings/LString.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/conversions/PremultipliedAlpha.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint32_t kTagImageWidth = 256;
constexpr uint32_t kTagImageLength = 257;
constexpr uint32_t kTagCompression = 259;
constexpr uint32_t kTagSamplesPerPixel = 277;
constexpr uint32_t kTagPlanarConfig = 284;
constexpr uint32_t kLockTimeoutMs = 3000;

// What a page's data may expand to before its pixels are allocated without decoding it first:
// few compressed images exceed this, and an image read from memory gives 4 bytes a pixel for
// at most 1 bit of input, so the allocation stays within 2048 times the bytes present.
constexpr uint64_t kUncheckedExpansion = 64;
// Decoding to check the data goes one strip or tile at a time through a buffer of at most this;
// of a larger strip the first part is checked (no small file decodes that far cleanly).
constexpr uint64_t kCheckBufferLimit = uint64_t{256} << 20;

// The largest expansion of a compression whose output per input byte is bounded (none,
// PackBits: 128 bytes from a 2-byte run, LZW: at most 4096 bytes from a code of 9 bits or more,
// Deflate: 1032); 0 for the others (fax codes, JPEG, arithmetic and dictionary coders), whose
// expansion grows with the image's width or has no useful bound.
uint64_t MaximumExpansion(uint32_t compression) {
  switch (compression) {
    case 1:
      return 1;
    case 32773:
      return 64;
    case 5:
      return 4096;
    case 8:
    case 32946:
      return 1032;
    default:
      return 0;
  }
}

LProgressHandler* OrSilent(LProgressHandler* progress) {
  static LDefaultProgressHandler silent;
  return progress ? progress : &silent;
}

// libtiff's R, G, B, A bytes (alpha premultiplied) to B, G, R and straight alpha.
inline uint32_t ToStraightBgra(uint32_t rgba, const LUnpremultiplyTable& table) {
  const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
  const uint32_t a = rgba >> 24;
  if (a == 255) return b | g << 8 | r << 16 | 0xFF000000u;
  const uint8_t* row = table.Row(a);
  return row[b] | uint32_t{row[g]} << 8 | uint32_t{row[r]} << 16 | a << 24;
}

// libtiff hands the rows bottom-up: one pass swaps each pair of rows and converts both.
void ConvertAndFlipRows(uint32_t* pixels, uint32_t width, uint32_t height) {
  const LUnpremultiplyTable& table = LUnpremultiplyTable::Get();
  const int pairs = static_cast<int>((uint64_t{height} + 1) / 2);
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t{width} * 8);
  LParallelBands::Run(pairs, minRows, 1, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      uint32_t* top = pixels + uint64_t(i) * width;
      uint32_t* bottom = pixels + (uint64_t{height} - 1 - uint64_t(i)) * width;
      if (top == bottom) {
        for (uint32_t x = 0; x < width; ++x) top[x] = ToStraightBgra(top[x], table);
        continue;
      }
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t upper = top[x];
        top[x] = ToStraightBgra(bottom[x], table);
        bottom[x] = ToStraightBgra(upper, table);
      }
    }
  });
}

}  // namespace

int DecodeTiffWithLibtiff(LProgressHandler* progress, LTiffDecodeRequest* request) {
  progress = OrSilent(progress);
  progress->SetStatusTextFormatted(0, "Decoding %s image", "TIFF");
  if (!request || !request->path || !request->out) return 2;
  LTiffReader reader(request->path);
  int result;
  {
    LProgressRange range(progress, 0, 0.5);
    result = reader.Open(&range);
  }
  if (result != 0) return result;
  progress->SetProgress(0.5);
  if (progress->IsCancelled()) return 1;
  {
    LProgressRange range(progress, 0.5, 0.5);
    result = reader.ReadPage(&range, *request->out, 1);
  }
  progress->SetProgress(1.0);
  return result;
}

LTiffReader::LTiffReader(const char* filePath) : path(filePath ? filePath : "") {}

void LTiffReader::UseLibrary(const char* library) {
  libraryPath = library ? library : "";
  // An empty name must not fall back to the component.
  if (library && libraryPath.empty()) libraryPath = "/";
}

int LTiffReader::OnError(TIFF*, void* context, const char*, const char* format, va_list arguments) {
  LTiffReader* reader = static_cast<LTiffReader*>(context);
  ++reader->errorCount;
  std::vsnprintf(reader->lastError, sizeof reader->lastError, format, arguments);
  return 1;  // handled: nothing reaches libtiff's default handler
}

int LTiffReader::OnWarning(TIFF*, void* context, const char*, const char*, va_list) {
  ++static_cast<LTiffReader*>(context)->warningCount;
  return 1;
}

int LTiffReader::Open(LProgressHandler* progress) { return OpenFrom(progress, -1); }

int LTiffReader::OpenDescriptor(LProgressHandler* progress, int descriptor) {
  return descriptor < 0 ? 2 : OpenFrom(progress, descriptor);
}

int LTiffReader::OpenFrom(LProgressHandler* progress, int descriptor) {
  progress = OrSilent(progress);
  Close();
  bool bound;
  if (!libraryPath.empty()) {
    bound = binding.LoadFromPath(libraryPath.c_str());
  } else {
    LProgressRange range(progress, 0, 0.1);
    bound = binding.Load(&range);
  }
  if (!bound || (descriptor < 0 && path.empty())) {
    if (descriptor >= 0) close(descriptor);
    return 2;
  }

  const int fd = descriptor >= 0 ? descriptor : OpenFileForReading(path.c_str(), kLockTimeoutMs);
  if (fd < 0) return 2;
  errorCount = 0;
  lastError[0] = 0;
  if (binding.TIFFFdOpenExt && binding.TIFFOpenOptionsAlloc && binding.TIFFOpenOptionsFree &&
      binding.TIFFOpenOptionsSetErrorHandlerExtR && binding.TIFFOpenOptionsSetWarningHandlerExtR)
    options = binding.TIFFOpenOptionsAlloc();
  if (options) {
    binding.TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, this);
    binding.TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, this);
    tiff = binding.TIFFFdOpenExt(fd, path.c_str(), "r", options);
  } else {
    // A library without per-file handlers: its process-wide ones would print to stderr.
    if (binding.TIFFSetErrorHandler) binding.TIFFSetErrorHandler(nullptr);
    if (binding.TIFFSetWarningHandler) binding.TIFFSetWarningHandler(nullptr);
    if (binding.TIFFFdOpen) tiff = binding.TIFFFdOpen(fd, path.c_str(), "r");
  }
  struct stat info;
  fileSize = fstat(fd, &info) == 0 && info.st_size > 0 ? uint64_t(info.st_size) : 0;
  if (!tiff) {
    // The descriptor stays ours when the open fails. A library that cannot open descriptors
    // reads the path itself.
    close(fd);
    if (!options && !binding.TIFFFdOpen) tiff = binding.TIFFOpen(path.c_str(), "r");
    if (!tiff) {
      Close();
      return 2;
    }
  }
  pageCount = 1;
  while (pageCount < INT_MAX && binding.TIFFReadDirectory(tiff)) ++pageCount;
  progress->SetProgress(1.0);
  return 0;
}

int LTiffReader::ReadPage(LProgressHandler* progress, LImageBuffer& image, int page) {
  progress = OrSilent(progress);
  if (!tiff || page < 1 || page > pageCount) return 2;
  // A directory that cannot be read would leave the previous page current.
  if (!binding.TIFFSetDirectory(tiff, static_cast<uint32_t>(page - 1))) return 2;
  width = height = 0;
  uint32_t w = 0, h = 0;
  if (!binding.TIFFGetField(tiff, kTagImageWidth, &w) ||
      !binding.TIFFGetField(tiff, kTagImageLength, &h) || w == 0 || h == 0 || w > INT_MAX ||
      h > INT_MAX)
    return 2;
  width = w;
  height = h;
  const int checked = CheckPageData(progress, w, h);
  if (checked != 0) return checked;
  // libtiff fills one packed block: the rows must lie exactly width pixels apart.
  if (!image.Create(static_cast<int>(w), static_cast<int>(h), PixelFormatBGRA32) ||
      image.GetStride() != uint64_t{w} * 4 || !image.GetWritablePixels())
    return 2;
  if (progress->IsCancelled()) return 1;
  progress->SetProgress(0.5);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(image.GetWritablePixels());
  const int errorsBefore = errorCount;
  // Stopping at the first error: a strip that cannot be read must not leave old bytes behind.
  if (!binding.TIFFReadRGBAImage(tiff, w, h, pixels, 1) || errorCount != errorsBefore) return 2;
  ConvertAndFlipRows(pixels, w, h);
  progress->SetProgress(1.0);
  return 0;
}

int LTiffReader::CheckPageData(LProgressHandler* progress, uint32_t w, uint32_t h) {
  // An image the store cannot hold is refused before anything is read.
  if (uint64_t{w} * h * 4 >= (uint64_t{1} << 32)) return 2;
  const LTiffComponent& b = binding;
  const bool layout = b.TIFFIsTiled && b.TIFFNumberOfStrips && b.TIFFNumberOfTiles &&
                      b.TIFFScanlineSize64 && b.TIFFStripSize64 && b.TIFFTileSize64 &&
                      b.TIFFGetStrileOffset && b.TIFFGetStrileByteCount && b.TIFFReadEncodedStrip &&
                      b.TIFFReadEncodedTile;
  if (!layout) {
    // A library too old to tell its layout: nothing beyond the unchecked expansion of the file.
    return uint64_t{w} * h * 4 <= fileSize * kUncheckedExpansion * 32 ? 0 : 2;
  }
  const int errorsBefore = errorCount;
  uint16_t compression = 1, samples = 1, planar = 1;
  b.TIFFGetField(tiff, kTagCompression, &compression);
  b.TIFFGetField(tiff, kTagSamplesPerPixel, &samples);
  b.TIFFGetField(tiff, kTagPlanarConfig, &planar);
  const bool tiled = b.TIFFIsTiled(tiff) != 0;
  const uint32_t units = tiled ? b.TIFFNumberOfTiles(tiff) : b.TIFFNumberOfStrips(tiff);
  const uint64_t unitSize = tiled ? b.TIFFTileSize64(tiff) : b.TIFFStripSize64(tiff);
  // The bytes libtiff decodes the page to: whole tiles, or the page's rows in every plane.
  const uint64_t planes = planar == 2 ? samples : 1;
  const uint64_t decoded =
      tiled ? CheckedByteCount(units, unitSize)
            : CheckedByteCount(CheckedByteCount(b.TIFFScanlineSize64(tiff), h), planes);
  // Every offset of a strip or tile takes at least 2 bytes of the file.
  if (units == 0 || unitSize == 0 || decoded == 0 || decoded == UINT64_MAX ||
      units > fileSize / 2 + 1)
    return 2;
  // The bytes present: each strip or tile from its offset, up to its count or the file's end.
  uint64_t present = 0;
  for (uint32_t i = 0; i < units; ++i) {
    const uint64_t offset = b.TIFFGetStrileOffset(tiff, i);
    const uint64_t count = b.TIFFGetStrileByteCount(tiff, i);
    if (offset < fileSize) present += count < fileSize - offset ? count : fileSize - offset;
  }
  if (errorCount != errorsBefore) return 2;
  const uint64_t expansion = MaximumExpansion(compression);
  const uint64_t unchecked =
      expansion != 0 && expansion < kUncheckedExpansion ? expansion : kUncheckedExpansion;
  if (decoded / unchecked <= present) return 0;
  if (expansion != 0 && decoded / expansion > present) return 2;
  // More than compressed data commonly expands to: the page is decoded once, unit by unit, and
  // allocated only when every strip or tile decodes cleanly. libtiff only warns about data that
  // describes less than its strip (a JPEG smaller than the strip, a scanline cut short) and
  // fills in the rest, so a warning fails the check as well.
  const int warningsBefore = warningCount;
  const uint64_t bufferSize = unitSize < kCheckBufferLimit ? unitSize : kCheckBufferLimit;
  std::unique_ptr<uint8_t[]> buffer(NewArrayChecked<uint8_t>(bufferSize));
  if (!buffer) return 2;
  for (uint32_t i = 0; i < units; ++i) {
    if (progress->IsCancelled()) return 1;
    const int64_t got =
        tiled ? b.TIFFReadEncodedTile(tiff, i, buffer.get(), static_cast<int64_t>(bufferSize))
              : b.TIFFReadEncodedStrip(tiff, i, buffer.get(), static_cast<int64_t>(bufferSize));
    if (got <= 0 || errorCount != errorsBefore || warningCount != warningsBefore) return 2;
  }
  return 0;
}

void LTiffReader::Close() {
  if (tiff && binding.TIFFClose) binding.TIFFClose(tiff);
  tiff = nullptr;
  // The options must outlive the file that uses their handlers.
  if (options && binding.TIFFOpenOptionsFree) binding.TIFFOpenOptionsFree(options);
  options = nullptr;
  pageCount = 0;
  binding.Unload();
}
