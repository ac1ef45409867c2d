/*
 * Moves pictures between PNG bytes, cairo surfaces and image buffers. Decoding checks the header's
 * dimensions first, then asks the codec table, and falls back to cairo's PNG reader, whose
 * premultiplied pixels are turned into straight alpha on the way into the buffer. Encoding runs
 * the same two routes in the same order. The cairo route reads and writes through small stream
 * callbacks, and walks the chunk structure before cairo sees any byte.
 */
#include "vector/render/LDrawingPicture.h"

#include <cairo.h>

#include <cstring>

#include "base/threads/LMemory.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LMemoryOutput.h"
#include "graphics/LCairoPixels.h"
#include "image/conversions/PremultipliedAlpha.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr int kPngMemoryType = 7;

uint32_t ReadBigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct PngSource {
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
};

cairo_status_t ReadPngBytes(void* closure, unsigned char* out, unsigned int length) {
  PngSource* source = static_cast<PngSource*>(closure);
  // Position never passes size, so the subtraction cannot wrap. A request for more than what is
  // left fails whole instead of copying a part.
  if (source->size - source->position < length) return CAIRO_STATUS_READ_ERROR;
  memcpy(out, source->data + source->position, length);
  source->position += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t WritePngBytes(void* closure, const unsigned char* data, unsigned int length) {
  LMemoryWriter* writer = static_cast<LMemoryWriter*>(closure);
  return writer->Write(data, length) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// Whether every chunk lies within the bytes, with a name of four letters, up to IEND. The PNG
// reader allocates what a chunk's length announces before reading it: a damaged length would
// cost gigabytes for a few hundred bytes of input.
bool ChunksFitTheData(const uint8_t* data, uint64_t size) {
  // Chunks start after the 8 byte signature. Each has 12 bytes around its data: length, name and
  // checksum. A 13 byte IHDR at 8 therefore leads to the next chunk at 33.
  uint64_t at = 8;
  while (at + 12 <= size) {
    const uint64_t length = ReadBigEndian32(data + at);
    for (int i = 4; i < 8; ++i) {
      const uint8_t c = data[at + i];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    // The loop condition guarantees 12 bytes from here, so this form cannot wrap, as adding the
    // length to the position might.
    if (length > size - at - 12) return false;
    if (memcmp(data + at + 4, "IEND", 4) == 0) return true;
    at += 12 + length;
  }
  return false;
}

}  // namespace

bool GetPngSize(const uint8_t* data, uint64_t size, int* width, int* height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The 24 bytes reach to the end of the height: IHDR's name is at 12, its width at 16 and its
  // height at 20.
  if (!data || size < 24 || memcmp(data, kSignature, 8) != 0 || memcmp(data + 12, "IHDR", 4) != 0)
    return false;
  const uint32_t w = ReadBigEndian32(data + 16), h = ReadBigEndian32(data + 20);
  // Both sides must fit the int results.
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  if (width) *width = int(w);
  if (height) *height = int(h);
  return true;
}

cairo_surface_t* CreateSurfaceFromPngData(const uint8_t* data, uint64_t size) {
  int w, h;
  // cairo allocates what the header announces: refuse what no picture of ours may be first.
  if (!GetPngSize(data, size, &w, &h) || uint64_t(w) * uint64_t(h) > kDrawingPictureMaxPixels ||
      !IsCheckedAllocationAllowed(uint64_t(w) * uint64_t(h) * 4) || !ChunksFitTheData(data, size)) {
    return nullptr;
  }
  PngSource source = {data, size, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPngBytes, &source);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

bool DecodeDrawingPicture(const uint8_t* data, uint64_t size, int memoryType, LImageBuffer* out) {
  if (!data || !size || !out) return false;
  int w, h;
  const bool png = GetPngSize(data, size, &w, &h);
  // Refused before the codec table is asked; only for PNG is the size known at this point.
  if (png && uint64_t(w) * uint64_t(h) > kDrawingPictureMaxPixels) return false;
  if (DecodeImageFromMemory(out, data, size, memoryType) > 0 && out->IsValid()) return true;
  if (!png) return false;
  cairo_surface_t* surface = CreateSurfaceFromPngData(data, size);
  if (!surface) return false;
  bool ok = false;
  cairo_surface_flush(surface);
  // From here the surface's own size counts, not the header's.
  w = cairo_image_surface_get_width(surface);
  h = cairo_image_surface_get_height(surface);
  if (out->Create(w, h, PixelFormatBGRA32)) {
    const uint8_t* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    uint8_t* target = out->GetWritablePixels();
    for (int y = 0; y < h && target; ++y) {
      uint8_t* row = target + uint64_t(y) * out->GetStride();
      memcpy(row, pixels + int64_t(y) * stride, uint64_t(w) * 4);
      UnpremultiplyAlphaRow(row, w);
    }
    ok = target != nullptr;
  }
  cairo_surface_destroy(surface);
  return ok;
}

bool EncodeSurfaceAsPng(cairo_surface_t* surface, LMemoryBlock* out) {
  if (!surface || !out) return false;
  LMemoryWriter writer;
  if (!writer.Open(out)) return false;
  const bool ok =
      cairo_surface_write_to_png_stream(surface, WritePngBytes, &writer) == CAIRO_STATUS_SUCCESS;
  writer.Close();
  if (!ok) out->Free();
  return ok;
}

bool EncodeDrawingPicture(const LImageBuffer& image, LMemoryBlock* out) {
  if (!out || !image.IsValid()) return false;
  // The encoder reports success as 0, whereas the decoder above reports it as a positive value.
  if (EncodeImageToMemory(&image, out, kPngMemoryType) == 0 && out->GetSize() > 0) return true;
  cairo_surface_t* surface = CreateSurfaceFromImageBuffer(image, false);
  // A surface that could not be made is null, which the call refuses, so ok ends up false.
  const bool ok = EncodeSurfaceAsPng(surface, out);
  if (surface) cairo_surface_destroy(surface);
  return ok;
}
