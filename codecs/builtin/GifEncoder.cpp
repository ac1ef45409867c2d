/*
 * Turns images into GIF blocks and sends them to a byte sink frame by frame. The encoder checks a
 * frame, writes the header ahead of the first one, reduces the image to a palette and indices, and
 * LZW codes these into an image block. Finish ends the stream with the trailer and, where the
 * screen size was given as 0, patches the size the frames grew to into the header. Still images go
 * through this once with a known size; the animation sink holds one encoder for its lifetime and
 * leaves the size to Finish.
 */
#include "codecs/builtin/GifEncoder.h"

#include <cstring>
#include <new>

#include "base/files/LByteOrder.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/GifDecoder.h"
#include "codecs/builtin/LZWCoder.h"
#include "image/colour/PaletteMapping.h"
#include "image/colour/GenerateColorPalette.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr int32_t kLargestCoordinate = 65535;

}  // namespace

// A null or closed sink still gives a constructed encoder, but open stays false and both AddFrame
// and Finish then fail without touching the sink.
LGifEncoder::LGifEncoder(CodecByteSink* out, uint16_t width, uint16_t height, int32_t loops)
    : output(out),
      descriptorWidth(width),
      descriptorHeight(height),
      screenWidth(width),
      screenHeight(height),
      loopCount(loops),
      open(out && out->IsOpen()) {}

bool LGifEncoder::WriteHeader() {
  uint8_t header[13] = {'G', 'I', 'F', '8', '9', 'a'};
  // A size of 0 goes out as it is and holds the place that Finish patches later.
  StoreLE16(header + 6, descriptorWidth);
  StoreLE16(header + 8, descriptorHeight);
  // Flags, background and aspect stay 0: no global table.
  if (!output->Write(header, sizeof header)) return false;
  if (loopCount >= 0) {
    uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                        '2',  '.',  '0',  0x03, 0x01};
    // Bytes 16 and 17 carry the loop count; byte 18 stays 0 and ends the extension's sub-blocks.
    StoreLE16(loop + 16, static_cast<uint32_t>(loopCount) & 0xFFFF);
    if (!output->Write(loop, sizeof loop)) return false;
  }
  headerWritten = true;
  return true;
}

int LGifEncoder::AddFrame(LProgressHandler* progress, const LImageBuffer& image, int x, int y,
                          int32_t delayMs, uint64_t colourCount, int32_t disposal) {
  progress = CodecProgressOrSilent(progress);
  if (!open || !output->IsOpen()) return 2;
  const int width = image.GetWidth(), height = image.GetHeight();
  // The sums are made in 64 bits so that a large x or y cannot overflow int. This runs before
  // WriteHeader, so a frame refused here writes nothing.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + int64_t{width} > kLargestCoordinate ||
      y + int64_t{height} > kLargestCoordinate) {
    return 2;
  }
  if (!headerWritten && !WriteHeader()) return 2;
  if (progress->IsCancelled()) return 2;

  LColorPalette palette;
  int result;
  {
    LProgressRange range(progress, 0, 0.5);
    result = GenerateColorPalette(&range, PaletteRequest(&image, colourCount, &palette,
                                                         PaletteRequest::MethodBoxSplitting, false));
  }
  if (result != 0) return result;
  // An index must fit in one byte, and a local table cannot be empty.
  if (palette.count == 0 || palette.count > 256) return 2;
  LImageBuffer indexed;
  {
    LProgressRange range(progress, 0.5, 0.25);
    LIndexedConversionRequest request;
    request.source = &image;
    request.palette = &palette;
    request.destination = &indexed;
    request.mode = LIndexedConversionRequest::ModeErrorDiffusion;
    result = ConvertToIndexed(&range, request);
  }
  if (result != 0) return result;

  const int32_t bits = GifTableBits(palette.count);
  // GIF allows no LZW code size below 2, so a two-colour frame has a table of 1 bit but codes its
  // indices with size 2.
  const int32_t codeSize = bits < 2 ? 2 : bits;
  const bool transparent = palette.HasTransparentEntry();
  // Delays past what 16 bits of hundredths hold are clamped, not wrapped.
  int64_t hundredths = delayMs > 0 ? delayMs / 10 : 0;
  // The division drops the remainder: 15 ms becomes 1 and anything under 10 ms becomes 0.
  if (hundredths > 0xFFFF) hundredths = 0xFFFF;
  uint8_t control[8] = {0x21, 0xF9, 0x04};
  // The disposal method sits in bits 2 to 4 and the transparency flag in bit 0, so method 2 with
  // transparency gives 0x09.
  control[3] = static_cast<uint8_t>(((disposal << 2) & 0x1C) | (transparent ? 1 : 0));
  StoreLE16(control + 4, static_cast<uint32_t>(hundredths));
  control[6] = transparent ? static_cast<uint8_t>(palette.transparentIndex) : 0;
  if (!output->Write(control, sizeof control)) return 2;

  // The indices end to end: the indexed image's rows when they are packed, else a copy.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint8_t* data = indexed.GetPixels();
  LArray<uint8_t> packed;
  // LzwEncode gets one run of width x height bytes, so padding at the end of rows must not reach
  // it as pixels.
  if (indexed.GetStride() != static_cast<uint64_t>(width)) {
    if (!packed.Allocate(pixels)) return 2;
    for (int row = 0; row < height; ++row) {
      memcpy(packed.Get() + static_cast<uint64_t>(row) * width,
             data + static_cast<uint64_t>(row) * indexed.GetStride(), static_cast<size_t>(width));
    }
    data = packed.Get();
  }
  LMemoryBlock codes;
  result = LzwEncode(GifLzwParams(codeSize), progress, &codes, data, pixels);
  if (result != 0) return result;

  // Descriptor, local table padded to 2^bits entries, code size, then the sub-blocks and their
  // terminator, assembled so that they go out in one write.
  const uint64_t tableEntries = uint64_t{1} << bits;
  // Each sub-block holds up to 255 bytes and costs one length byte: 600 code bytes need (600 +
  // 254) / 255 = 3 blocks of 255, 255 and 90.
  const uint64_t blocks = (codes.GetSize() + 254) / 255;
  const uint64_t total = 10 + tableEntries * 3 + 1 + codes.GetSize() + blocks + 1;
  LArray<uint8_t> frame;
  if (!frame.Allocate(total)) return 2;
  uint8_t* p = frame.Get();
  *p++ = 0x2C;
  StoreLE16(p, static_cast<uint32_t>(x));
  StoreLE16(p + 2, static_cast<uint32_t>(y));
  StoreLE16(p + 4, static_cast<uint32_t>(width));
  StoreLE16(p + 6, static_cast<uint32_t>(height));
  // Bit 7 announces the local table and the low bits store its bit count less one. Five colours
  // need 3 bits, so the byte is 0x82 and the table has 8 entries, the last three zero.
  p[8] = static_cast<uint8_t>(0x80 | (bits - 1));
  p += 9;
  memset(p, 0, tableEntries * 3);
  for (uint64_t i = 0; i < palette.count; ++i) {
    const uint8_t* e = palette.entries + i * 3;  // blue, green, red
    p[i * 3] = e[2];
    p[i * 3 + 1] = e[1];
    p[i * 3 + 2] = e[0];
  }
  p += tableEntries * 3;
  *p++ = static_cast<uint8_t>(codeSize);
  for (uint64_t done = 0; done < codes.GetSize();) {
    const uint64_t n = codes.GetSize() - done < 255 ? codes.GetSize() - done : 255;
    *p++ = static_cast<uint8_t>(n);
    memcpy(p, codes.GetData() + done, n);
    p += n;
    done += n;
  }
  *p++ = 0;
  if (progress->IsCancelled()) return 1;
  if (!output->Write(frame.Get(), total)) return 2;

  // The screen grows only after the frame has been written, and only on an axis that was given as
  // 0.
  if (descriptorWidth == 0 && x + width > screenWidth) screenWidth = static_cast<uint16_t>(x + width);
  if (descriptorHeight == 0 && y + height > screenHeight) {
    screenHeight = static_cast<uint16_t>(y + height);
  }
  ++framesWritten;
  progress->SetProgress(1.0);
  return 0;
}

// Clearing open first makes a second call return false without another trailer, which matters
// because the animation sink's destructor calls Finish again.
bool LGifEncoder::Finish() {
  if (!open) return false;
  open = false;
  if (!output->IsOpen() || framesWritten == 0) return false;
  const uint8_t trailer = 0x3B;
  if (!output->Write(&trailer, 1)) return false;
  if (descriptorWidth != 0 && descriptorHeight != 0) return true;
  // Offset 6 holds the width and offset 8 the height, so one 32-bit patch covers both: 320 x 200
  // is 0x00C80140. An axis given at the start is rewritten with its own value.
  return output->PatchLE32(6, uint32_t{screenWidth} | uint32_t{screenHeight} << 16);
}

// ---- Still images

namespace {

int EncodeGifStream(LProgressHandler* progress, const LImageBuffer& image, CodecByteSink& output) {
  // Checked before the casts to 16 bits, where a width of 65536 would become 0 and mean that the
  // frames decide.
  if (image.GetWidth() > kLargestCoordinate || image.GetHeight() > kLargestCoordinate) return 2;
  LGifEncoder encoder(&output, static_cast<uint16_t>(image.GetWidth()),
                      static_cast<uint16_t>(image.GetHeight()), -1);
  const int result = encoder.AddFrame(progress, image, 0, 0, 100, 256, 0);
  // A file without its trailer is no GIF file: a failed trailer write fails the encode.
  const bool finished = encoder.Finish();
  return result != 0 ? result : (finished ? 0 : 2);
}

}  // namespace

int EncodeGifImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  return RunCodecEncoder(progress, request, "GIF", true, EncodeGifStream);
}

// ---- Animations

LGifAnimationSink::LGifAnimationSink(LFileWriter* fileWriter)
    : LImageSink(kImageCodecGIF),
      sink(nullptr, fileWriter),
      encoder(&sink, 0, 0, 0) {}

// Nothing is written here; the header waits for the first frame.
int LGifAnimationSink::Open(LProgressHandler*) { return sink.IsOpen() ? 0 : 2; }

int LGifAnimationSink::AddFrame(LProgressHandler* progress, const LImageBuffer* image) {
  // The default of 100 ms is stored as 10 hundredths.
  return AddFrameWithDelay(progress, image, 100, 0);
}

int LGifAnimationSink::AddFrameWithDelay(LProgressHandler* progress, const LImageBuffer* image,
                                         int32_t delayMs, int32_t disposeOp) {
  if (!image) return 2;
  LImageBuffer converted;
  const LImageBuffer* packed = CodecPackedSource(image, converted, true);
  if (!packed) return 2;
  const int result = encoder.AddFrame(progress, *packed, 0, 0, delayMs, 256, disposeOp);
  framesWritten = encoder.GetFramesWritten();
  // Only a failure is kept in status; a cancelled frame is reported through the result alone.
  if (result == 2) status = 2;
  return result;
}

bool LGifAnimationSink::Finish() { return encoder.Finish(); }

LImageSink* MakeGifAnimationSink(const LImageSinkParams& params) {
  if (!params.output) return nullptr;
  return new (std::nothrow) LGifAnimationSink(params.output);
}

bool RegisterGifCodec() {
  bool ok = RegisterCodecOnBothSides(kImageCodecGIF, DecodeGifImage, EncodeGifImage);
  // The call stands before ok so that an earlier failure does not short-circuit it and the
  // remaining registrations are still tried.
  ok = RegisterImageSourceFactory(kImageCodecGIF, MakeGifImageSource, false) && ok;
  return RegisterImageSinkFactory(kImageCodecGIF, MakeGifAnimationSink, false) && ok;
}
