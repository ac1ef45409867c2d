// The PGF component's five entry points over libpgf. The program hands in its stream as a table
// of plain functions (PgfStreamCalls.h) and pixel rows in its buffer order: blue, green, red[,
// alpha], each row padded to a multiple of 4 bytes. libpgf reports failures by exceptions; none
// leaves this library, every one becomes an error code (0 done, 0x20000003 cancelled by the
// callback).
#include <PGFimage.h>
#include <PGFstream.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "PgfStreamCalls.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using ProgressCallback = bool (*)(double percent, bool escapeAllowed, void* data);

class StreamAdapter : public CPGFStream {
 public:
  explicit StreamAdapter(const LPgfStreamCalls& calls) : calls(calls) {}
  void Write(int* count, void* buffer) override {
    int32_t n = *count;
    calls.write(calls.stream, &n, buffer);
    *count = n;
  }
  void Read(int* count, void* buffer) override {
    int32_t n = *count;
    calls.read(calls.stream, &n, buffer);
    *count = n;
  }
  void SetPos(short mode, INT64 offset) override { calls.setPos(calls.stream, mode, offset); }
  UINT64 GetPos() const override { return calls.getPos(calls.stream); }
  bool IsValid() const override { return calls.isValid(calls.stream); }

 private:
  LPgfStreamCalls calls;  // a copy: the picture reads on after Load returns
};

bool Complete(const LPgfStreamCalls* calls) {
  return calls && calls->write && calls->read && calls->setPos && calls->getPos && calls->isValid;
}

uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// libpgf trusts the header it opens: a channel count above its channel table makes even the
// clean-up after a failed open run off that table, so only the layouts read here reach it (8-bit
// grey, RGB, RGBA) with a level count and quality it can code. The stream is left at its start.
bool HeaderIsReadable(const LPgfStreamCalls& calls) {
  const uint64_t start = calls.getPos(calls.stream);
  uint8_t bytes[PreHeaderSize + HeaderSize];
  int32_t count = sizeof bytes;
  calls.read(calls.stream, &count, bytes);
  calls.setPos(calls.stream, FSFromStart, int64_t(start));
  if (count != int32_t(sizeof bytes) || std::memcmp(bytes, "PGF", 3) != 0) return false;
  // Before version 6 the header size field held 16 bits.
  const uint8_t* header = bytes + ((bytes[3] & Version6) ? 8 : 6);
  const uint32_t width = LoadLE32(header), height = LoadLE32(header + 4);
  const uint8_t levels = header[8], quality = header[9], bpp = header[10], channels = header[11],
                mode = header[12];
  const bool layout = (mode == ImageModeGrayScale && channels == 1 && bpp == 8) ||
                      (mode == ImageModeRGBColor && channels == 3 && bpp == 24) ||
                      (mode == ImageModeRGBA && channels == 4 && bpp == 32);
  return layout && width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
         levels <= MaxLevel && quality <= MaxQuality;
}

struct Picture {
  explicit Picture(const LPgfStreamCalls& calls) : adapter(calls) {}
  StreamAdapter adapter;
  CPGFImage image;
};

// The contract's codes (libpgf numbers them from 0x2000 on this system, from 0x20000000 on
// others).
constexpr int32_t kUnknownError = 0x20000000;
constexpr int32_t kOutOfMemory = 0x20000001;
constexpr int32_t kCancelled = 0x20000003;

int32_t ContractCode(OSError error) {
  if (error == EscapePressed) return kCancelled;
  if (error == InsufficientMemory) return kOutOfMemory;
  return kUnknownError;
}

// The work's code: 0, or the contract's code for the exception libpgf threw (none leaves here).
template <class Work>
int32_t Guarded(Work work) {
  try {
    return work();
  } catch (const IOException& exception) {
    return ContractCode(exception.error);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kUnknownError;
  }
}

bool HasAlpha(const CPGFImage& image) { return image.Mode() == ImageModeRGBA; }

uint64_t RowBytes(uint32_t width, bool alpha) {
  return (uint64_t(width) * (alpha ? 4 : 3) + 3) & ~uint64_t(3);
}

}  // namespace

// An opened picture of a kind the program reads (8-bit grey, RGB, RGBA), or null.
QV_EXPORT void* Load(const LPgfStreamCalls* stream) {
  if (!Complete(stream) || !HeaderIsReadable(*stream)) return nullptr;
  Picture* picture = new (std::nothrow) Picture(*stream);
  if (!picture) return nullptr;
  try {
    picture->image.Open(&picture->adapter);
    const BYTE mode = picture->image.Mode();
    if (mode == ImageModeRGBColor || mode == ImageModeRGBA || mode == ImageModeGrayScale)
      return picture;
  } catch (...) {
  }
  delete picture;
  return nullptr;
}

QV_EXPORT void GetImageSize(void* handle, int32_t* width, int32_t* height, uint8_t* hasAlpha) {
  const Picture* picture = static_cast<Picture*>(handle);
  *width = picture ? int32_t(picture->image.Width()) : 0;
  *height = picture ? int32_t(picture->image.Height()) : 0;
  *hasAlpha = picture && HasAlpha(picture->image) ? 1 : 0;
}

QV_EXPORT int32_t GetImage(void* handle, uint8_t* pixels, int32_t, ProgressCallback callback,
                           void* data) {
  Picture* picture = static_cast<Picture*>(handle);
  if (!picture || !pixels) return kUnknownError;
  return Guarded([&] {
    CPGFImage& image = picture->image;
    image.Read(0, callback, data);
    const bool alpha = HasAlpha(image);
    const uint32_t width = image.Width(), height = image.Height();
    const uint64_t pitch = RowBytes(width, alpha);
    if (image.Mode() != ImageModeGrayScale) {
      image.GetBitmap(int(pitch), pixels, alpha ? 32 : 24);
      return 0;
    }
    // Grey rows come out one byte a pixel, then spread to three, last pixel first, in place.
    image.GetBitmap(int(pitch), pixels, 8);
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = pixels + y * pitch;
      for (uint32_t x = width; x-- > 0;) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = row[x];
    }
    return 0;
  });
}

QV_EXPORT void Close(void* handle) { delete static_cast<Picture*>(handle); }

QV_EXPORT int32_t Save(const LPgfStreamCalls* stream, uint8_t* pixels, uint8_t hasAlpha, int32_t,
                       uint32_t width, uint32_t height, uint8_t quality, ProgressCallback callback,
                       void* data) {
  if (!Complete(stream) || !pixels || width == 0 || height == 0 || width > INT32_MAX ||
      height > INT32_MAX)
    return kUnknownError;
  return Guarded([&] {
    StreamAdapter adapter(*stream);
    CPGFImage image;
    PGFHeader header;
    header.width = width;
    header.height = height;
    header.nLevels = 0;  // as many as the size allows
    header.quality = quality;
    header.bpp = hasAlpha ? 32 : 24;
    header.channels = hasAlpha ? 4 : 3;
    header.mode = hasAlpha ? ImageModeRGBA : ImageModeRGBColor;
    image.SetHeader(header);
    image.ImportBitmap(int(RowBytes(width, hasAlpha)), pixels, header.bpp, nullptr, callback, data);
    UINT32 written = 0;
    image.Write(&adapter, &written, callback, data);
    return 0;
  });
}
