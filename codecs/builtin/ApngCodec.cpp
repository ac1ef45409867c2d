/*
 * Reads and writes animated PNG files as sequences of whole-canvas BGRA images. For reading, a
 * single scan checks the chunks and builds a frame table; each frame is then repacked as a
 * standalone PNG, decoded by the ordinary decoder and composed over the canvas its predecessors
 * left. For writing, frames are encoded as separate PNG streams, in parallel where memory allows,
 * and their data is repacked into one file in order. Frame count and canvas size are known only at
 * the end, so Finish patches the start of the file, and its descriptor must allow reading as well
 * as writing.
 */
#include "codecs/builtin/ApngCodec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "base/files/LByteOrder.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFileWriter.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LCrc32.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/imageio/SystemFrameReader.h"
#include "codecs/imageio/SystemImageRoute.h"

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A complete empty chunk with its constant CRC. The writer stores it as it is, and Scan compares a
// file's IEND checksum with the last four bytes.
const uint8_t kIendChunk[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;  // the PNG limit of lengths and sizes
// The data alone. With length, type and CRC the whole chunk takes 4 + 4 + 26 + 4 = 38 bytes, the
// size of the fcTL buffers in the writer.
constexpr uint32_t kFcTLLength = 26;
constexpr uint32_t kMaxDelayMs = 65535;  // delay_num over 1000 in 16 bits
// Palette chunks are small; anything larger is damage, not a palette.
constexpr uint32_t kMaxHeaderChunk = 1024;
// As for single PNG files: deflated rows hold at least one byte per this many pixels.
constexpr uint64_t kMaxPixelsPerByte = 8192;

bool IsType(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

uint32_t ChunkCrc(const uint8_t* typeAndData, uint64_t size) {
  return ComputeCrc32(typeAndData, size);
}

// fcTL data (26 bytes) -> entry fields; false for a frame that cannot be drawn on the canvas.
bool ParseFcTL(const uint8_t* d, uint32_t canvasWidth, uint32_t canvasHeight,
               LApngFrameEntry* entry) {
  entry->width = LoadBE32(d + 4);
  entry->height = LoadBE32(d + 8);
  entry->x = LoadBE32(d + 12);
  entry->y = LoadBE32(d + 16);
  const uint32_t num = LoadBE16(d + 20);
  uint32_t den = LoadBE16(d + 22);
  // A zero denominator counts hundredths of a second, so 5 over 0 becomes 50 ms.
  if (den == 0) den = 100;
  entry->disposeOp = d[24];
  entry->blendOp = d[25];
  if (entry->width == 0 || entry->height == 0 || entry->disposeOp > kApngDisposePrevious ||
      entry->blendOp > kApngBlendOver)
    return false;
  // Added in 64 bits, since an offset near the 32-bit limit would otherwise wrap and pass.
  // ComposeApngFrame and ClearRect do no bounds checks and depend on this one.
  if (uint64_t{entry->x} + entry->width > canvasWidth ||
      uint64_t{entry->y} + entry->height > canvasHeight)
    return false;
  // Rounded to the nearest millisecond, halves away from zero; never 0.
  const int64_t ms = (int64_t{num} * 2000 + den) / (int64_t{den} * 2);
  // With 1 over 30 the division is 2030 / 60, giving 33 ms; with 0 over 100 it gives 0, which is
  // raised to 1 so that start times strictly increase.
  entry->delay = ms < 1 ? 1 : ms;
  return true;
}

bool CoversCanvas(const LApngFrameEntry& e, uint32_t width, uint32_t height) {
  return e.x == 0 && e.y == 0 && e.width == width && e.height == height;
}

}  // namespace

// ---- LApngReader

bool LApngReader::ReadAt(uint64_t offset, void* out, uint64_t size) const {
  // The size is compared with what is left after the offset instead of adding the two, so a huge
  // offset or size cannot wrap around.
  return offset <= fileSize && size <= fileSize - offset &&
         ReadFullyAt(fd, offset, out, size);
}

bool LApngReader::AppendEntry(const LApngFrameEntry& entry) {
  if (frameCount == frameCapacity) {
    // The table grows 16, 32, 64 and so on. Entries are copied before Attach replaces the old
    // array, and a failed allocation leaves the old table as it was.
    const uint64_t capacity = frameCapacity ? frameCapacity * 2 : 16;
    LApngFrameEntry* grown = NewArrayChecked<LApngFrameEntry>(capacity);
    if (!grown) return false;
    for (uint64_t i = 0; i < frameCount; ++i) grown[i] = frames[i];
    frames.Attach(grown);
    frameCapacity = capacity;
  }
  frames[frameCount++] = entry;
  return true;
}

// Keeps the descriptor for the later ReadFrame calls, so it must stay open as long as frames are
// read. Opening again starts from an empty table but reuses its storage. After a failed scan the
// frame count is 0, and no half-built table can be seen.
bool LApngReader::Open(int descriptor) {
  valid = false;
  fd = descriptor;
  frameCount = 0;
  headerChunks.Free();
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || info.st_size < 0) return false;
  fileSize = static_cast<uint64_t>(info.st_size);
  valid = Scan();
  if (!valid) frameCount = 0;
  return valid;
}

// Walks the chunks once from the signature to IEND. A frame is held in `current` from its fcTL
// until the next fcTL or IEND shows that it is complete, and only then goes into the table. Pixel
// data is not read here; ReadFrame checks the fdAT checksums when a frame is wanted.
bool LApngReader::Scan() {
  uint8_t head[8];
  if (!ReadAt(0, head, 8) || std::memcmp(head, kPngSignature, 8) != 0) return false;
  // The 25 bytes are length, type, 13 bytes of data and CRC; the CRC covers the 17 bytes of type
  // and data. They are kept whole because ReadFrame reuses them as the template of each frame's
  // header.
  if (!ReadAt(8, ihdr, 25) || LoadBE32(ihdr) != 13 || !IsType(ihdr + 4, "IHDR") ||
      ChunkCrc(ihdr + 4, 17) != LoadBE32(ihdr + 21))
    return false;
  canvasWidth = LoadBE32(ihdr + 8);
  canvasHeight = LoadBE32(ihdr + 12);
  if (canvasWidth == 0 || canvasHeight == 0 || canvasWidth > kMaxChunkLength ||
      canvasHeight > kMaxChunkLength)
    return false;
  // The default image fills the canvas, so a canvas far beyond what the file's data could
  // describe is damage; refusing it here keeps every later allocation plausible.
  const uint64_t pixels = uint64_t{canvasWidth} * canvasHeight;
  // Canvases up to 67,108,864 pixels pass whatever the file size. Beyond that, 100,000 x 100,000
  // pixels need a file of at least 10,000,000,000 / 8192 = 1,220,703 bytes.
  if (pixels > (uint64_t{1} << 26) && pixels / kMaxPixelsPerByte > fileSize) return false;

  LMemoryWriter header;
  if (!header.Open(&headerChunks)) return false;
  bool seenActl = false, seenData = false, frameHasData = false, seenFdat = false;
  int64_t lastSequence = -1;
  LApngFrameEntry current;
  bool haveFrame = false;
  bool clearBefore = true;  // the canvas before the next frame is all transparent
  uint64_t pos = 33;
  for (;;) {
    uint8_t c[12];
    if (!ReadAt(pos, c, 8)) return false;
    const uint32_t length = LoadBE32(c);
    if (length > kMaxChunkLength) return false;
    // Length, type and CRC add 12 bytes to the data. The sum is made in 64 bits, and a chunk
    // reaching past the end of the file fails the scan, so cut files are refused.
    const uint64_t end = pos + 12 + uint64_t{length};
    if (end > fileSize) return false;
    const uint8_t* type = c + 4;
    if (IsType(type, "acTL")) {
      uint8_t chunk[16];
      // Read from the type on: 4 bytes of type, 8 of data and 4 of CRC.
      if (seenActl || seenData || length != 8 || !ReadAt(pos + 4, chunk, 16) ||
          ChunkCrc(chunk, 12) != LoadBE32(chunk + 12))
        return false;
      declaredFrames = LoadBE32(chunk + 4);
      playCount = LoadBE32(chunk + 8);
      if (declaredFrames == 0) return false;
      seenActl = true;
    } else if (IsType(type, "IDAT")) {
      // IDAT belongs to the first frame when its fcTL came first; a default image outside the
      // animation comes before every fcTL. Nothing else may hold IDAT.
      if (!seenActl || seenFdat || (haveFrame && frameCount > 0)) return false;
      seenData = true;
      if (haveFrame) frameHasData = true;
    } else if (IsType(type, "fcTL")) {
      uint8_t chunk[4 + kFcTLLength + 4];
      // acTL may still follow: it need only come before the data.
      if (length != kFcTLLength || !ReadAt(pos + 4, chunk, sizeof chunk) ||
          ChunkCrc(chunk, 4 + kFcTLLength) != LoadBE32(chunk + 4 + kFcTLLength))
        return false;
      // fcTL and fdAT share one numbering that starts at 0 and has no gaps, for example fcTL 0,
      // IDAT, fcTL 1, fdAT 2, fdAT 3, fcTL 4. A lost, repeated or swapped chunk breaks it and
      // fails the file.
      if (int64_t{LoadBE32(chunk + 4)} != lastSequence + 1) return false;
      lastSequence = LoadBE32(chunk + 4);
      if (haveFrame) {
        // A new fcTL ends the frame before it, which must have had data by now.
        if (!frameHasData || !AppendEntry(current)) return false;
        // The canvas is known to be clear after a frame that covered it and was disposed to
        // background, or after one that put back a canvas already clear. A smaller frame disposed
        // to background counts as not clear, which at worst costs a key frame.
        clearBefore =
            (current.disposeOp == kApngDisposeBackground &&
             CoversCanvas(current, canvasWidth, canvasHeight)) ||
            (current.disposeOp == kApngDisposePrevious && clearBefore);
      }
      LApngFrameEntry next;
      if (!ParseFcTL(chunk + 4, canvasWidth, canvasHeight, &next)) return false;
      // The position of the fcTL chunk itself; ReadFrame steps over it to reach the frame's data.
      next.offset = pos;
      if (!haveFrame) {
        // The first frame has nothing to return to.
        if (next.disposeOp == kApngDisposePrevious) next.disposeOp = kApngDisposeBackground;
        // A first frame made of the default image is that image, canvas-sized.
        if (!seenData && !CoversCanvas(next, canvasWidth, canvasHeight)) return false;
        next.start = 0;
      } else {
        // Start times are running sums of the delays: delays of 40, 40 and 100 ms give starts of
        // 0, 40 and 80.
        next.start = current.start + current.delay;
      }
      // A key frame can be composed on an empty canvas without its predecessors: either the canvas
      // is clear anyway, or the frame replaces all of it. A covering frame disposed to PREVIOUS is
      // left out, because the canvas it returns to comes from earlier frames.
      next.keyFrame = clearBefore || (next.blendOp == kApngBlendSource &&
                                      next.disposeOp != kApngDisposePrevious &&
                                      CoversCanvas(next, canvasWidth, canvasHeight));
      current = next;
      haveFrame = true;
      frameHasData = false;
    } else if (IsType(type, "fdAT")) {
      uint8_t sequence[4];
      if (!seenActl || !haveFrame || length < 4 || !ReadAt(pos + 8, sequence, 4)) return false;
      // The sequence number is the first four bytes of the fdAT data, so it is checked in the same
      // count as the fcTL numbers.
      if (int64_t{LoadBE32(sequence)} != lastSequence + 1) return false;
      lastSequence = LoadBE32(sequence);
      frameHasData = true;
      seenFdat = true;
    } else if (IsType(type, "IEND")) {
      uint8_t crc[4];
      if (length != 0 || !ReadAt(pos + 8, crc, 4) || std::memcmp(crc, kIendChunk + 8, 4) != 0)
        return false;
      // No further fcTL will come, so the last frame is added here.
      if (!haveFrame || !frameHasData || !AppendEntry(current)) return false;
      header.Close();
      // A table shorter or longer than acTL promised fails the whole file.
      return frameCount == declaredFrames;
    } else if ((IsType(type, "PLTE") || IsType(type, "tRNS")) && !seenData && !seenFdat) {
      // What the frames' standalone streams need besides IHDR and their data.
      if (length > kMaxHeaderChunk) return false;
      // Stored whole, with length and CRC, so that ReadFrame can put the chunks unchanged behind
      // each frame's IHDR.
      uint8_t chunk[12 + kMaxHeaderChunk];
      if (!ReadAt(pos, chunk, 12 + uint64_t{length}) ||
          ChunkCrc(chunk + 4, 4 + uint64_t{length}) != LoadBE32(chunk + 8 + length) ||
          header.Write(chunk, 12 + uint64_t{length}) != 12 + uint64_t{length})
        return false;
    }
    // Chunks of other types are passed over without a look at their CRC.
    pos = end;
  }
}

const LApngFrameEntry* LApngReader::GetFrame(uint64_t index) const {
  return valid && index < frameCount ? &frames[index] : nullptr;
}

int64_t LApngReader::GetFrameDelay(uint64_t index) const {
  const LApngFrameEntry* e = GetFrame(index);
  return e ? e->delay : 0;
}

int64_t LApngReader::GetDuration() const {
  // Start times are sums of all earlier delays, so the last frame's end is the length of the whole
  // animation.
  return valid && frameCount ? frames[frameCount - 1].start + frames[frameCount - 1].delay : 0;
}

// An index past the end is taken as the last frame. With key frames 0 and 5, index 7 gives 5 and
// index 4 gives 0. Frame 0 is a key frame in each scanned table, since the canvas starts out
// clear, so the walk back ends on one.
uint64_t LApngReader::GetKeyFrameBefore(uint64_t index) const {
  if (!valid || frameCount == 0) return 0;
  if (index >= frameCount) index = frameCount - 1;
  while (index > 0 && !frames[index].keyFrame) --index;
  return index;
}

// Builds a PNG file of the one frame: signature, IHDR with the frame's size and a new CRC, the
// shared palette chunks, the data as IDAT, and IEND. On failure the block may hold part of a
// stream and must not be used.
bool LApngReader::ReadFrame(uint64_t index, LMemoryBlock* png) const {
  const LApngFrameEntry* e = GetFrame(index);
  if (!e || !png) return false;
  LMemoryWriter out;
  if (!out.Open(png)) return false;
  uint8_t frameIhdr[25];
  std::memcpy(frameIhdr, ihdr, 25);
  StoreBE32(frameIhdr + 8, e->width);
  StoreBE32(frameIhdr + 12, e->height);
  StoreBE32(frameIhdr + 21, ChunkCrc(frameIhdr + 4, 17));
  if (out.Write(kPngSignature, 8) != 8 || out.Write(frameIhdr, 25) != 25 ||
      (headerChunks.size &&
       out.Write(headerChunks.GetData(), headerChunks.size) != headerChunks.size))
    return false;
  bool hasData = false;
  // Just behind the frame's fcTL chunk. The data runs up to the next fcTL or IEND, and other
  // chunks in between are skipped.
  uint64_t pos = e->offset + 12 + kFcTLLength;
  for (;;) {
    uint8_t c[8];
    if (!ReadAt(pos, c, 8)) return false;
    const uint32_t length = LoadBE32(c);
    const uint64_t end = pos + 12 + uint64_t{length};
    if (length > kMaxChunkLength || end > fileSize) return false;
    const bool idat = IsType(c + 4, "IDAT");
    const bool fdat = IsType(c + 4, "fdAT");
    if (IsType(c + 4, "fcTL") || IsType(c + 4, "IEND")) break;
    if (idat) {
      // Copied as stored: the PNG decoder checks its CRC.
      uint8_t piece[65536];
      for (uint64_t done = 0, total = end - pos; done < total;) {
        const uint64_t step = total - done < sizeof piece ? total - done : sizeof piece;
        if (!ReadAt(pos + done, piece, step) || out.Write(piece, step) != step) return false;
        done += step;
      }
      hasData = true;
    } else if (fdat) {
      // Becomes IDAT without its sequence number: the stored CRC is checked over what was read
      // (nobody else sees it), the new one computed over the new type and the data.
      if (length < 4) return false;
      uint8_t chunkHead[8];
      // The sequence number falls away, so an fdAT of 1004 bytes becomes an IDAT of 1000.
      StoreBE32(chunkHead, length - 4);
      std::memcpy(chunkHead + 4, "IDAT", 4);
      if (out.Write(chunkHead, 8) != 8) return false;
      uint32_t storedCrc = ComputeCrc32(c + 4, 4);
      uint32_t newCrc = ComputeCrc32(chunkHead + 4, 4);
      uint8_t piece[65536];
      for (uint64_t done = 0; done < length;) {
        const uint64_t step = length - done < sizeof piece ? length - done : sizeof piece;
        if (!ReadAt(pos + 8 + done, piece, step)) return false;
        storedCrc = ComputeCrc32(piece, step, storedCrc);
        // Both checksums run along with the copy, so a chunk of any length needs just one small
        // buffer. The stored CRC includes the sequence number; the new CRC and the output leave
        // out those first 4 bytes, which lie in the first piece.
        const uint64_t from = done < 4 ? 4 - done : 0;
        if (from < step) {
          newCrc = ComputeCrc32(piece + from, step - from, newCrc);
          if (out.Write(piece + from, step - from) != step - from) return false;
        }
        done += step;
      }
      uint8_t crc[4];
      if (!ReadAt(end - 4, crc, 4) || LoadBE32(crc) != storedCrc) return false;
      StoreBE32(crc, newCrc);
      if (out.Write(crc, 4) != 4) return false;
      hasData = true;
    }
    pos = end;
  }
  if (!hasData || out.Write(kIendChunk, 12) != 12) return false;
  // DecodeFrame passes the same block for one frame after another, so the size is set to what this
  // call wrote.
  png->size = out.GetPosition();
  out.Close();
  return true;
}

// ---- Composition

void ComposeApngFrame(LImageBuffer& dst, const LImageBuffer& frame, uint32_t x, uint32_t y,
                      uint8_t blendOp) {
  // Both images must be 4 bytes per pixel with alpha last, and the frame must fit into dst at (x,
  // y); nothing here checks it. Decode has the fit from ParseFcTL and its own size test,
  // GrowFirstFrame from a canvas at least as large as the first frame.
  const uint64_t dstStride = dst.GetStride(), srcStride = frame.GetStride();
  uint8_t* dstBase = dst.GetWritablePixels() + uint64_t{y} * dstStride + uint64_t{x} * 4;
  const uint8_t* srcBase = frame.GetPixels();
  const int width = frame.GetWidth(), height = frame.GetHeight();
  for (int row = 0; row < height; ++row) {
    uint8_t* d = dstBase + uint64_t(row) * dstStride;
    const uint8_t* s = srcBase + uint64_t(row) * srcStride;
    // SOURCE replaces the pixels along with their alpha, so transparent parts of the frame erase
    // what was there.
    if (blendOp == kApngBlendSource) {
      std::memcpy(d, s, uint64_t(width) * 4);
      continue;
    }
    for (int i = 0; i < width; ++i, d += 4, s += 4) {
      const uint32_t a = s[3];
      // Opaque and fully transparent pixels need no arithmetic: the first replace the backdrop,
      // the second leave it alone.
      if (a == 255) {
        std::memcpy(d, s, 4);
        continue;
      }
      if (a == 0) continue;
      const uint32_t b = d[3];
      const uint32_t u = 255 - a;
      const uint32_t v = u * b;
      const uint32_t o = a + v / 255;
      if (o == 0) {
        std::memset(d, 0, 4);
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        // On an opaque backdrop this is a plain weighted mean: 200 at alpha 128 over 100 gives
        // (200 * 128 + 100 * 127) / 255 = 150, and the alpha stays 128 + 127 = 255.
        d[k] = b == 255 ? uint8_t((s[k] * a + d[k] * u) / 255)
                        : uint8_t((s[k] * a * 255 + d[k] * v) / (o * 255));
      }
      d[3] = uint8_t(o);
    }
  }
}

namespace {

void ClearRect(LImageBuffer& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const uint64_t stride = image.GetStride();
  uint8_t* base = image.GetWritablePixels() + uint64_t{y} * stride + uint64_t{x} * 4;
  for (uint32_t row = 0; row < height; ++row) std::memset(base + row * stride, 0, uint64_t{width} * 4);
}

}  // namespace

// Two canvases are kept: `composite` is the picture to show for this frame, `canvas` is what the
// next frame is drawn on after disposal. Frames must therefore come in file order, starting at a
// key frame after Reset. After a failure the caller has to reset and begin again at a key frame.
bool LApngFrameDecoder::Decode(const LApngFrameEntry& entry, const LMemoryBlock& png,
                               uint32_t canvasWidth, uint32_t canvasHeight, uint64_t inputBytes) {
  if (DecodeImageFromMemory(&frame, png.GetData(), png.size, 7) <= 0 || !frame.GetPixels())
    return false;
  // The entry's size was checked against the canvas, the decoded image's was not. A mismatch would
  // let the composition write outside the canvas.
  if (uint32_t(frame.GetWidth()) != entry.width || uint32_t(frame.GetHeight()) != entry.height)
    return false;
  if (frame.GetPixelFormat() != PixelFormatBGRA32) {
    LImageBuffer converted;
    if (!converted.Create(frame.GetWidth(), frame.GetHeight(), PixelFormatBGRA32) ||
        !converted.ConvertFrom(frame) || !frame.MoveFrom(converted))
      return false;
  }
  // The canvases are made with the first frame after a reset, and the canvas starts out
  // transparent, the state that key frames rely on.
  if (!ready) {
    std::string error;
    if (!CreateDecodedImage(canvas, canvasWidth, canvasHeight, inputBytes, kMaxPixelsPerByte,
                            error) ||
        !CreateDecodedImage(composite, canvasWidth, canvasHeight, inputBytes, kMaxPixelsPerByte,
                            error))
      return false;
    canvas.ZeroPixels();
    ready = true;
  }
  if (!composite.CopyPixelsFrom(canvas)) {
    ready = false;
    return false;
  }
  ComposeApngFrame(composite, frame, entry.x, entry.y, entry.blendOp);
  switch (entry.disposeOp) {
    case kApngDisposeNone:
      if (!canvas.CopyPixelsFrom(composite)) ready = false;
      break;
    case kApngDisposeBackground:
      if (!canvas.CopyPixelsFrom(composite)) ready = false;
      // Only the frame's own rectangle is cleared; the rest of the canvas keeps what earlier
      // frames drew.
      ClearRect(canvas, entry.x, entry.y, entry.width, entry.height);
      break;
    default:
      // PREVIOUS: the composite differs from the canvas only inside the frame, which goes back.
      break;
  }
  return ready;
}

// ---- LApngImageSource

int LApngImageSource::Open(LProgressHandler* progress) {
  // Fills the frame records from the scanned table without decoding a picture. Each record has the
  // size of the canvas, not of the frame's rectangle, because DecodeFrame hands out composed
  // pictures.
  Close();
  if (!reader || reader->fd < 0 || !apng.Open(reader->fd)) return 2;
  for (uint64_t i = 0; i < apng.GetFrameCount(); ++i) {
    const LApngFrameEntry* e = apng.GetFrame(i);
    LImageFrameRecord record;
    record.format = LImageFormat(PixelFormatBGRA32, int(apng.GetCanvasWidth()),
                                 int(apng.GetCanvasHeight()));
    record.bitsPerPixel = 32;
    record.x = int32_t(e->x);
    record.y = int32_t(e->y);
    record.delayMs = e->delay > INT32_MAX ? INT32_MAX : int32_t(e->delay);
    record.disposeOp = e->disposeOp + 1;  // NONE, BACKGROUND, PREVIOUS -> 1, 2, 3
    if (!AppendFrame(record)) {
      // Takes back the records added so far, so a failed open leaves no partial list.
      Close();
      return 2;
    }
  }
  if (progress) progress->SetProgress(1.0);
  return 0;
}

// Frames are numbered from 1 here and from 0 in the table. `composed` counts the frames already
// drawn, so it is also the index of the next one to draw. Playing forward costs one decode per
// step, while a jump costs the frames from the nearest key frame on.
int LApngImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  if (!out || n < 1 || n > apng.GetFrameCount()) return 2;
  const uint64_t target = n - 1;
  // Going on from the canvas in hand is cheaper than starting again at the key frame, unless
  // the key frame lies past it; asking for an earlier frame starts again.
  const uint64_t key = apng.GetKeyFrameBefore(target);
  uint64_t next = composed;
  // With 5 frames composed, asking for index 7 goes on at 5 if its key frame is 3, but restarts at
  // 6 if that is the key frame. Index 4 is the picture in hand, and index 2 restarts at its key
  // frame.
  if (!decoder.IsReady() || composed == 0 || composed > target + 1 || composed < key) {
    decoder.Reset();
    next = key;
  } else if (composed == target + 1) {
    return out->CopyFrom(decoder.GetComposite()) ? 0 : 2;
  }
  const uint64_t first = next;
  for (; next <= target; ++next) {
    if (progress) {
      progress->SetProgress(double(next - first) / double(target + 1 - first));
      if (progress->IsCancelled()) {
        // A cancelled or failed run drops the canvas and the count together, so the next call
        // cannot go on from a half-drawn state.
        decoder.Reset();
        composed = 0;
        return 1;
      }
    }
    if (!apng.ReadFrame(next, &packet) ||
        !decoder.Decode(*apng.GetFrame(next), packet, apng.GetCanvasWidth(),
                        apng.GetCanvasHeight(), apng.GetFileSize())) {
      decoder.Reset();
      composed = 0;
      return 2;
    }
    composed = next + 1;
  }
  // The compressed frame is no longer needed, while the canvases stay for the next call.
  packet.Free();
  if (!out->CopyFrom(decoder.GetComposite())) return 2;
  if (progress) progress->SetProgress(1.0);
  return 0;
}

int32_t LApngImageSource::GetFrameDelay(uint64_t n) {
  // Frame numbers below 1 are taken as the first frame; one past the end gives a delay of 0.
  if (n < 1) n = 1;
  const int64_t delay = apng.GetFrameDelay(n - 1);
  return delay > INT32_MAX ? INT32_MAX : int32_t(delay);
}

void LApngImageSource::Close() {
  ClearFrames();
  decoder.Reset();
  composed = 0;
  packet.Free();
}

LImageSource* MakeApngImageSource(const LImageSourceParams& params) {
  if (!params.reader) return nullptr;
  // A failed allocation gives null, as a missing reader does.
  return new (std::nothrow) LApngImageSource(params.reader, params.id);
}

// ---- LApngWriter

namespace {

// The parts of one PNG stream that a frame needs: its size and where its IDAT data lie.
struct PngFrameParts {
  uint32_t width = 0, height = 0;
  uint64_t dataSize = 0;
};

// Walks the chunks of a PNG the route wrote; false when it is not the RGBA stream asked for.
template <typename OnData>
bool WalkPng(const LMemoryBlock& png, PngFrameParts* parts, OnData onData) {
  // Calls onData for each IDAT piece in order, before the rest of the stream has been checked.
  // Callers therefore walk twice: once with an empty callback to check the stream and get its data
  // size, then again to copy.
  const uint8_t* p = png.GetData();
  const uint64_t size = png.size;
  if (!p || size < 33 || std::memcmp(p, kPngSignature, 8) != 0 || !IsType(p + 12, "IHDR") ||
      LoadBE32(p + 8) != 13)
    return false;
  parts->width = LoadBE32(p + 16);
  parts->height = LoadBE32(p + 20);
  // Every frame of one file shares IHDR's depth, colour type and interlace method.
  if (p[24] != 8 || p[25] != 6 || p[28] != 0) return false;
  parts->dataSize = 0;
  for (uint64_t pos = 33; pos + 12 <= size;) {
    const uint64_t length = LoadBE32(p + pos);
    if (length > size - pos - 12) return false;
    if (IsType(p + pos + 4, "IDAT")) {
      onData(p + pos + 8, length);
      parts->dataSize += length;
    } else if (IsType(p + pos + 4, "IEND")) {
      // The 4 bytes kept free are for the sequence number that an fdAT chunk puts before the data.
      return parts->dataSize > 0 && parts->dataSize <= kMaxChunkLength - 4;
    }
    pos += 12 + length;
  }
  return false;
}

// Writes the whole 38-byte chunk, CRC included. Frames are placed at (0, 0) and replace the pixels
// below them, and the delay counts thousandths of a second.
void PutFcTL(uint8_t* chunk, uint32_t sequence, uint32_t width, uint32_t height,
             uint16_t delay) {
  StoreBE32(chunk, kFcTLLength);
  std::memcpy(chunk + 4, "fcTL", 4);
  uint8_t* d = chunk + 8;
  StoreBE32(d, sequence);
  StoreBE32(d + 4, width);
  StoreBE32(d + 8, height);
  StoreBE32(d + 12, 0);
  StoreBE32(d + 16, 0);
  StoreBE16(d + 20, delay);
  StoreBE16(d + 22, 1000);
  d[24] = kApngDisposeNone;
  d[25] = kApngBlendSource;
  StoreBE32(chunk + 8 + kFcTLLength, ChunkCrc(chunk + 4, 4 + kFcTLLength));
}

// A delay of -5 becomes 0 and one of 70,000 becomes 65,535. The reader in turn shows a stored 0 as
// 1 ms.
uint16_t ClampDelay(int32_t delayMs) {
  return uint16_t(delayMs < 0 ? 0 : uint32_t(delayMs) > kMaxDelayMs ? kMaxDelayMs : delayMs);
}

// The start of a file and its first frame: signature, IHDR of the first frame's stream (its size
// patched to width x height), a zeroed acTL, fcTL 0 and one IDAT with all of the frame's data.
bool BuildHead(const LMemoryBlock& png, uint32_t width, uint32_t height, uint16_t delay,
               LMemoryBlock* head) {
  PngFrameParts parts;
  if (!WalkPng(png, &parts, [](const uint8_t*, uint64_t) {})) return false;
  // The encoded stream must have the size the caller is about to put into fcTL, or the two headers
  // would contradict each other.
  if (parts.width != width || parts.height != height) return false;
  LMemoryWriter out;
  // Signature, IHDR, acTL, fcTL and the frame of one IDAT chunk take 103 bytes, and the pixel data
  // comes on top.
  if (!out.Open(head) || !out.Reserve(8 + 25 + 20 + 38 + 12 + parts.dataSize)) return false;
  uint8_t ihdr[25];
  std::memcpy(ihdr, png.GetData() + 8, 25);
  // Holds the place of the real acTL: the frame count and the CRC stay zero until Finish knows
  // them.
  uint8_t actl[20] = {0, 0, 0, 8, 'a', 'c', 'T', 'L'};
  uint8_t fctl[38];
  PutFcTL(fctl, 0, width, height, delay);
  uint8_t idat[8];
  StoreBE32(idat, uint32_t(parts.dataSize));
  std::memcpy(idat + 4, "IDAT", 4);
  bool ok = out.Write(kPngSignature, 8) == 8 && out.Write(ihdr, 25) == 25 &&
            out.Write(actl, 20) == 20 && out.Write(fctl, 38) == 38 && out.Write(idat, 8) == 8;
  uint32_t crc = ComputeCrc32(idat + 4, 4);
  // The encoder's IDAT chunks are joined into one, so the CRC runs on across the pieces. Once a
  // write fails, `ok` stays false and later pieces are not written.
  WalkPng(png, &parts, [&](const uint8_t* data, uint64_t length) {
    crc = ComputeCrc32(data, length, crc);
    ok = ok && out.Write(data, length) == length;
  });
  uint8_t tail[4];
  StoreBE32(tail, crc);
  ok = ok && out.Write(tail, 4) == 4;
  out.Close();
  return ok;
}

// Moves bytes [from, end) of the file to start at `to`, in blocks, in the order that never
// overwrites bytes still to be moved.
bool MoveFileBytes(int fd, uint64_t from, uint64_t end, uint64_t to) {
  constexpr uint64_t kBlock = 1 << 20;
  LArray<uint8_t> buffer;
  if (!buffer.Allocate(kBlock)) return false;
  const uint64_t total = end - from;
  for (uint64_t done = 0; done < total;) {
    const uint64_t step = total - done < kBlock ? total - done : kBlock;
    // Growing moves from the end backwards, shrinking from the start forwards.
    const uint64_t offset = to > from ? total - done - step : done;
    if (!ReadFullyAt(fd, from + offset, buffer.Get(), step) ||
        !WriteFullyAt(fd, to + offset, buffer.Get(), step))
      return false;
    done += step;
  }
  return true;
}

}  // namespace

LApngWriter::LApngWriter(LFileWriter* out, const LImageEncodeSettings* settings) : output(out) {
  // The PNG settings' "None" compression stores; otherwise zlib's default level.
  if (settings && !settings->png.lossless) compressionLevel = 0;
  // A missing or closed output is remembered here, and AddFrame and Finish then report the
  // failure.
  failed = !output || !output->IsOpen();
}

bool LApngWriter::EncodeFrame(const LImageBuffer& image, LMemoryBlock* png) {
  LMemoryOutput memory(png);
  LSystemEncodeRequest request;
  request.image = &image;
  request.type = kSystemEncodePNG;
  request.compressionLevel = compressionLevel;
  request.keepAlpha = true;
  request.memoryOutput = &memory;
  return SystemEncodeToMemory(&request);
}

bool LApngWriter::WriteFirstFrame(const LMemoryBlock& png, uint32_t width, uint32_t height) {
  LMemoryBlock head;
  if (!BuildHead(png, width, height, firstDelay, &head)) return false;
  if (output->Write(head.GetData(), head.size) != head.size) return false;
  // Marks where the second frame will begin, the point from which GrowFirstFrame moves the rest of
  // the file.
  firstFrameEnd = head.size;
  return true;
}

// Either writes the frame at once or queues a copy, so true does not yet mean that the frame is in
// the file; an error may show up in a later call or in Finish. After a failure no more frames are
// taken.
bool LApngWriter::AddFrame(const LImageBuffer& image, int32_t delayMs) {
  if (failed || finished) return false;
  if (!image.IsValid() || !image.GetPixels()) {
    failed = true;
    return false;
  }
  const uint16_t delay = ClampDelay(delayMs);
  const uint64_t frameBytes = CheckedByteCount(uint64_t(image.GetWidth()) * 4, image.GetHeight());
  // As many frames as the cores can encode at once wait here, within a memory budget; one core
  // or one huge frame goes straight through.
  uint64_t limit = uint64_t(LParallelBands::GetThreadCount());
  if (limit > kMaxPendingFrames) limit = kMaxPendingFrames;
  // Large frames lower the number that may wait, down to 0 when a single one exceeds the budget.
  if (frameBytes && limit * frameBytes > kPendingBudget) limit = kPendingBudget / frameBytes;
  // The direct way is open only while nothing waits, otherwise this frame would overtake the
  // queued ones. A huge frame behind smaller ones takes a slot and causes a flush at once.
  if (limit <= 1 && pendingCount == 0) {
    failed = true;  // until the frame is completely written
    if (!EncodeFrame(image, &scratch) || !WriteEncodedFrame(image, scratch, delay)) return false;
    failed = false;
    return true;
  }
  PendingFrame& slot = pending[pendingCount];
  // The pixels are copied because encoding happens after this call has returned, when the caller
  // may have reused the image.
  if (!slot.image.CopyFrom(image)) {
    failed = true;
    return false;
  }
  slot.delay = delay;
  ++pendingCount;
  return pendingCount < limit ? true : Flush();
}

bool LApngWriter::Flush() {
  if (pendingCount == 0) return !failed;
  const int count = int(pendingCount);
  pendingCount = 0;
  // Frames are encoded side by side and written in order.
  LParallelBands::Run(count, 1, 1, [this](int first, int end) {
    for (int i = first; i < end; ++i)
      pending[i].encoded = EncodeFrame(pending[i].image, &pending[i].png);
  });
  for (int i = 0; i < count && !failed; ++i) {
    // Set before the attempt and cleared on success, so the loop stops at the first bad frame and
    // the writer stays failed.
    failed = true;
    if (pending[i].encoded && WriteEncodedFrame(pending[i].image, pending[i].png, pending[i].delay))
      failed = false;
  }
  // Only the sizes are reset; the storage is kept for the next batch and freed in Finish.
  for (int i = 0; i < count; ++i) pending[i].png.size = 0;
  return !failed;
}

bool LApngWriter::WriteEncodedFrame(const LImageBuffer& image, const LMemoryBlock& png,
                                    uint16_t delay) {
  const uint32_t width = uint32_t(image.GetWidth()), height = uint32_t(image.GetHeight());
  if (frameCount == 0) {
    // Kept for GrowFirstFrame, which has to write the first frame's fcTL again.
    firstDelay = delay;
    if (!WriteFirstFrame(png, width, height)) return false;
    // Kept whole in pixel format 0: the first frame is written again if the canvas grows.
    if (!firstFrame.Create(int(width), int(height), PixelFormatBGRA32) ||
        !firstFrame.ConvertFrom(image))
      return false;
    firstWidth = width;
    firstHeight = height;
    // The first frame uses number 0 for its fcTL and none for its data, which is IDAT.
    sequence = 1;
  } else {
    uint8_t fctl[38];
    PutFcTL(fctl, sequence, width, height, delay);
    uint8_t sequenceBytes[4];
    StoreBE32(sequenceBytes, sequence + 1);
    if (output->Write(fctl, 38) != 38 || !WriteChunkFile("fdAT", sequenceBytes, 4, png))
      return false;
    // Each later frame uses two numbers, one for fcTL and one for its single fdAT: the second
    // frame has 1 and 2, the third 3 and 4.
    sequence += 2;
  }
  // The canvas is the largest width and the largest height seen, perhaps from different frames:
  // 100 x 50 and 80 x 70 give 100 x 70.
  if (width > canvasWidth) canvasWidth = width;
  if (height > canvasHeight) canvasHeight = height;
  ++frameCount;
  return true;
}

bool LApngWriter::WriteChunkFile(const char* type, const uint8_t* prefix, uint32_t prefixSize,
                                 const LMemoryBlock& png) {
  // The length stands before the data, so a first walk adds up the IDAT sizes. The second writes
  // the pieces as one chunk: pieces of 8192 and 100 bytes behind a 4-byte prefix make a length of
  // 8296.
  PngFrameParts parts;
  if (!WalkPng(png, &parts, [](const uint8_t*, uint64_t) {})) return false;
  uint8_t head[8];
  StoreBE32(head, uint32_t(parts.dataSize + prefixSize));
  std::memcpy(head + 4, type, 4);
  uint32_t crc = ComputeCrc32(head + 4, 4);
  crc = ComputeCrc32(prefix, prefixSize, crc);
  bool ok = output->Write(head, 8) == 8 && output->Write(prefix, prefixSize) == prefixSize;
  WalkPng(png, &parts, [&](const uint8_t* data, uint64_t length) {
    crc = ComputeCrc32(data, length, crc);
    ok = ok && output->Write(data, length) == length;
  });
  uint8_t tail[4];
  StoreBE32(tail, crc);
  return ok && output->Write(tail, 4) == 4;
}

// Needed when a later frame was wider or higher, because a first frame stored as IDAT must fill
// the canvas, as Scan also demands. The padded frame compresses to another length, so everything
// behind it has to move.
bool LApngWriter::GrowFirstFrame() {
  // The first frame on the whole canvas, transparent where it did not reach: composed at (0, 0)
  // on a cleared canvas it shows exactly as before.
  LImageBuffer grown;
  if (!grown.Create(int(canvasWidth), int(canvasHeight), PixelFormatBGRA32)) return false;
  grown.ZeroPixels();
  ComposeApngFrame(grown, firstFrame, 0, 0, kApngBlendSource);
  LMemoryBlock png, head;
  if (!EncodeFrame(grown, &png) || !BuildHead(png, canvasWidth, canvasHeight, firstDelay, &head))
    return false;
  const int fd = output->GetDescriptor();
  const int64_t end = output->Seek(0, SEEK_END);
  if (end < 0 || uint64_t(end) < firstFrameEnd) return false;
  // The later frames move before the new head is written; a longer head would otherwise overwrite
  // the start of the second frame.
  if (!MoveFileBytes(fd, firstFrameEnd, uint64_t(end), head.size)) return false;
  const uint64_t newEnd = uint64_t(end) - firstFrameEnd + head.size;
  // If the new head is shorter, the old tail would remain behind the moved frames, so it is cut
  // off.
  if (newEnd < uint64_t(end) && ftruncate(fd, static_cast<off_t>(newEnd)) != 0) return false;
  if (!WriteFullyAt(fd, 0, head.GetData(), head.size)) return false;
  firstFrameEnd = head.size;
  // The positioned writes went through the descriptor, so the writer is set to the new end for
  // what follows.
  return output->Seek(static_cast<int64_t>(newEnd), SEEK_SET) == int64_t(newEnd);
}

// Works once; a second call gives false whatever the first one gave. A file without frames is a
// failure.
bool LApngWriter::Finish() {
  if (finished) return false;
  finished = true;
  const bool ok = [&] {
    // Waiting frames go out first, since the frame count and the canvas size are final only when
    // they are written.
    if (!Flush() || frameCount == 0) return false;
    if ((canvasWidth != firstWidth || canvasHeight != firstHeight) && !GrowFirstFrame())
      return false;
    const int fd = output->GetDescriptor();
    uint8_t actl[20] = {0, 0, 0, 8, 'a', 'c', 'T', 'L'};
    StoreBE32(actl + 8, uint32_t(frameCount));
    StoreBE32(actl + 12, 0);  // for ever
    StoreBE32(actl + 16, ChunkCrc(actl + 4, 12));
    uint8_t ihdr[25];
    // Read back from the file so that depth, colour type and the other fields stay as the encoder
    // wrote them; just the size and the CRC change.
    if (!ReadFullyAt(fd, 8, ihdr, 25)) return false;
    StoreBE32(ihdr + 8, canvasWidth);
    StoreBE32(ihdr + 12, canvasHeight);
    StoreBE32(ihdr + 21, ChunkCrc(ihdr + 4, 17));
    return output->Seek(0, SEEK_END) >= 0 && output->Write(kIendChunk, 12) == 12 &&
           WriteFullyAt(fd, 33, actl, 20) && WriteFullyAt(fd, 8, ihdr, 25);
  }();
  // Picture memory is released on success and failure alike.
  firstFrame.Clear();
  scratch.Free();
  for (PendingFrame& slot : pending) {
    slot.image.Clear();
    slot.png.Free();
  }
  failed = failed || !ok;
  return ok;
}

// ---- LApngImageSink

LApngImageSink::LApngImageSink(LFileWriter* output, const LImageEncodeSettings* settings)
    : LImageSink(kImageCodecAPNG), writer(output, settings) {}

int LApngImageSink::Open(LProgressHandler* progress) {
  if (progress) progress->SetProgress(1.0);
  return writer.HasFailed() ? 2 : 0;
}

int LApngImageSink::AddFrame(LProgressHandler* progress, const LImageBuffer* image) {
  // Frames without a delay of their own are shown for half a second.
  return AddFrameWithDelay(progress, image, 500, kFrameDisposeUnspecified);
}

int LApngImageSink::AddFrameWithDelay(LProgressHandler* progress, const LImageBuffer* image,
                                      int32_t delayMs, int32_t) {
  // The disposal wish is ignored: the writer stores each frame with disposal NONE.
  if (!image || done || !writer.AddFrame(*image, delayMs)) return 2;
  ++framesWritten;
  if (progress) progress->SetProgress(1.0);
  return 0;
}

bool LApngImageSink::Finish() {
  // The writer can finish only once, so its answer is kept and repeated calls return the same
  // result.
  if (!done) {
    done = true;
    result = writer.Finish();
  }
  return result;
}

LImageSink* MakeApngImageSink(const LImageSinkParams& params) {
  if (!params.output) return nullptr;
  return new (std::nothrow) LApngImageSink(params.output, params.settings);
}

bool RegisterApngCodec() {
  // If the source cannot be registered, the sink is not tried.
  return RegisterImageSourceFactory(kImageCodecAPNG, MakeApngImageSource, false) &&
         RegisterImageSinkFactory(kImageCodecAPNG, MakeApngImageSink, false);
}
