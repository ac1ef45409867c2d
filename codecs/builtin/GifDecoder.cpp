#include "codecs/builtin/GifDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/files/LByteOrder.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

constexpr int kBlockImage = 0x2C;
constexpr int kBlockExtension = 0x21;
constexpr int kBlockTrailer = 0x3B;
constexpr int kLabelGraphicControl = 0xF9;
// What ReadFrame returns when the file ends inside the frame's data (what was read kept).
constexpr int kFrameCut = 4;

// A canvas of this many pixels is always allowed; a larger one only when the file is big enough
// to plausibly fill it (one byte of LZW data yields at most a few thousand pixels), so that a
// tiny file declaring a 65535 x 65535 screen cannot make the decoder allocate 16 GB.
constexpr uint64_t kCanvasPixelsAlwaysAllowed = uint64_t{1} << 22;
constexpr uint64_t kCanvasPixelsPerFileByte = 4096;

bool Cancelled(LProgressHandler* progress) { return progress && progress->IsCancelled(); }

bool ReadTable(CodecByteSource& in, uint8_t flags, LGifColorTable* table) {
  table->count = 2u << (flags & 7);
  return in.Read(table->rgb, uint64_t{table->count} * 3);
}

bool EqualsIgnoringCase(const uint8_t* bytes, const char* text) {
  for (int i = 0; text[i]; ++i) {
    uint8_t c = bytes[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    if (c != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

// The most indices data of this many bytes can give: every code holds at least minimum + 1 bits
// and stands for at most 4096 indices.
uint64_t MostIndices(uint64_t dataLength, int32_t minimumCodeSize) {
  return (dataLength * 8 / static_cast<uint64_t>(minimumCodeSize + 1) + 1) * 4096;
}

// The stored row of canvas row r of a frame: interlaced frames store rows 0, 8, 16... first, then
// 4, 12..., then 2, 6, 10..., then the odd rows.
uint64_t StoredRow(uint64_t r, uint64_t height, bool interlaced) {
  if (!interlaced) return r;
  const uint64_t pass2 = (height + 7) >> 3;
  const uint64_t pass3 = pass2 + ((height + 3) >> 3);
  const uint64_t pass4 = pass3 + ((height + 1) >> 2);
  if (r % 8 == 0) return r / 8;
  if (r % 8 == 4) return pass2 + r / 8;
  if (r % 4 == 2) return pass3 + r / 4;
  return pass4 + r / 2;
}

}  // namespace

int32_t GifTableBits(uint64_t count) {
  if (count == 0) return 0;
  int32_t bits = 1;
  while (((count - 1) >> bits) != 0) ++bits;
  return bits;
}

// ---- Parsing

bool LGifDecoder::SkipSubBlocks() {
  for (;;) {
    const int length = in->Next();
    if (length < 0) return false;
    if (length == 0) return true;
    if (!in->Skip(static_cast<uint64_t>(length))) return false;
  }
}

bool LGifDecoder::AppendFrame(LGifFrame&& frame) {
  if (frameCount == frameCapacity) {
    const uint64_t capacity = frameCapacity ? frameCapacity * 2 : 8;
    LGifFrame* grown = NewArrayChecked<LGifFrame>(capacity);
    if (!grown) return false;
    for (uint64_t i = 0; i < frameCount; ++i) grown[i] = std::move(frames[i]);
    frames.Attach(grown);
    frameCapacity = capacity;
  }
  frames[frameCount++] = std::move(frame);
  return true;
}

int LGifDecoder::ReadFrame(LProgressHandler* progress, LGifFrame* frame) {
  uint8_t d[10];
  if (!in->Read(d, sizeof d)) return 2;  // descriptor after the separator, and the code size
  frame->left = LoadLE16(d);
  frame->top = LoadLE16(d + 2);
  frame->width = LoadLE16(d + 4);
  frame->height = LoadLE16(d + 6);
  frame->flags = d[8];
  if (frame->flags & 0x80) {
    // The table sits between the flags and the code size byte.
    LGifColorTable& table = frame->localTable;
    table.count = 2u << (frame->flags & 7);
    table.rgb[0] = d[9];
    if (!in->Read(table.rgb + 1, uint64_t{table.count} * 3 - 1)) return 2;
    const int size = in->Next();
    if (size < 0) return 2;
    frame->minimumCodeSize = static_cast<uint8_t>(size);
  } else {
    frame->minimumCodeSize = d[9];
  }
  frame->dataPosition = in->Tell();
  // The data grows only by bytes actually read, so its size is bounded by the file's.
  uint64_t capacity = 0;
  for (;;) {
    if (Cancelled(progress)) return 1;
    const int length = in->Next();
    if (length < 0) return kFrameCut;
    if (length == 0) break;
    if (frame->dataLength + 255 > capacity) {
      const uint64_t grown = capacity ? capacity * 2 : 4096;
      uint8_t* bytes = NewArrayChecked<uint8_t>(grown);
      if (!bytes) return 2;
      if (frame->dataLength) memcpy(bytes, frame->data.Get(), frame->dataLength);
      frame->data.Attach(bytes);
      capacity = grown;
    }
    const uint64_t read =
        in->ReadSome(frame->data.Get() + frame->dataLength, static_cast<uint64_t>(length));
    frame->dataLength += read;
    if (read < static_cast<uint64_t>(length)) return kFrameCut;
  }
  return 0;
}

int LGifDecoder::Parse(LProgressHandler* progress) {
  if (parsed || !in || !in->IsReady()) return 2;
  uint8_t header[13];
  if (!in->Read(header, sizeof header)) return 2;
  if (!EqualsIgnoringCase(header, "gif")) return 2;
  if (EqualsIgnoringCase(header + 3, "87a")) {
    version = 1;
  } else if (EqualsIgnoringCase(header + 3, "89a")) {
    version = 2;
  } else {
    return 2;
  }
  screenWidth = LoadLE16(header + 6);
  screenHeight = LoadLE16(header + 8);
  screenFlags = header[10];
  backgroundIndex = header[11];
  aspect = header[12];
  if ((screenFlags & 0x80) && !ReadTable(*in, screenFlags, &globalTable)) return 2;

  bool pendingControl = false;
  LGifGraphicControl control;
  // 2 when the file ends without a trailer or inside a block: the frames complete before the end
  // are kept, as viewers show them. 3 when memory runs out.
  const auto readBlocks = [&]() -> int {
    for (;;) {
      if (Cancelled(progress)) return 1;
      const int block = in->Next();
      if (block == kBlockTrailer) return 0;
      if (block < 0) return 2;  // no trailer: fine when the file ends between blocks after a frame
      if (block == kBlockImage) {
        LGifFrame frame;
        int result = ReadFrame(progress, &frame);
        // A file cut inside its first frame's data still shows the rows that data gives, as
        // viewers show them; one cut in a later frame ends with the frames complete before it.
        if (result == kFrameCut && frameCount == 0 && frame.dataLength > 0) {
          frame.hasControl = pendingControl;
          frame.control = control;
          return AppendFrame(std::move(frame)) ? 2 : 3;
        }
        if (result == kFrameCut) result = 2;
        if (result != 0) return result;
        // A graphic control extension governs the one image that follows it.
        frame.hasControl = pendingControl;
        frame.control = control;
        pendingControl = false;
        if (!AppendFrame(std::move(frame))) return 3;
        continue;
      }
      if (block != kBlockExtension) continue;  // a stray byte between blocks
      const int label = in->Next();
      if (label < 0) return 2;
      if (label == kLabelGraphicControl) {
        // The first sub-block holds the four control bytes; any other size carries nothing usable.
        const int size = in->Next();
        if (size < 0) return 2;
        if (size == 4) {
          uint8_t c[4];
          if (!in->Read(c, 4)) return 2;
          control.flags = c[0];
          control.delay = LoadLE16(c + 1);
          control.transparentIndex = c[3];
          pendingControl = true;
        } else if (size && !in->Skip(static_cast<uint64_t>(size))) {
          return 2;
        }
        if (size != 0 && !SkipSubBlocks()) return 2;
        continue;
      }
      // Comments, plain text, application data (the loop count included) and extensions this
      // reader does not know: their blocks are passed over.
      if (!SkipSubBlocks()) return 2;
    }
  };
  const int blocks = readBlocks();
  if (blocks == 1) return 1;
  // Running out of memory is no damage of the file: the frames read so far are not the picture.
  if (blocks == 3 || (blocks == 2 && frameCount == 0)) return 2;

  canvasWidth = screenWidth;
  canvasHeight = screenHeight;
  if (canvasWidth == 0 || canvasHeight == 0) {
    // Some writers leave the screen at 0: the frames say how big the picture is.
    int right = 0, bottom = 0;
    for (uint64_t i = 0; i < frameCount; ++i) {
      const LGifFrame& f = frames[i];
      if (f.left + f.width > right) right = f.left + f.width;
      if (f.top + f.height > bottom) bottom = f.top + f.height;
    }
    if (canvasWidth == 0) canvasWidth = right;
    if (canvasHeight == 0) canvasHeight = bottom;
  }
  parsed = true;
  return 0;
}

// ---- Queries

bool LGifDecoder::GetFrameInfo(uint64_t index, int* left, int* top, int* width, int* height,
                               int32_t* bits) const {
  if (index >= frameCount) return false;
  const LGifFrame& f = frames[index];
  if (left) *left = f.left;
  if (top) *top = f.top;
  if (width) *width = f.width;
  if (height) *height = f.height;
  if (bits) {
    const LGifColorTable* table = TableOf(f);
    *bits = table ? GifTableBits(table->count) : 0;
  }
  return true;
}

bool LGifDecoder::GetFrameDelay(uint64_t index, int32_t* milliseconds) const {
  *milliseconds = 0;
  if (index >= frameCount || !frames[index].hasControl) return false;
  *milliseconds = int32_t{frames[index].control.delay} * 10;
  return true;
}

int32_t LGifDecoder::GetFrameDisposal(uint64_t index) const {
  if (index >= frameCount || !frames[index].hasControl) return 0;
  return frames[index].control.Disposal();
}

const LGifColorTable* LGifDecoder::TableOf(const LGifFrame& frame) const {
  if (frame.flags & 0x80) return &frame.localTable;
  return globalTable.count ? &globalTable : nullptr;
}

// ---- Composition

uint32_t LGifDecoder::Background() const {
  if (globalTable.count && backgroundIndex < globalTable.count) {
    const uint8_t* e = globalTable.rgb + backgroundIndex * 3;
    return uint32_t{e[0]} << 16 | uint32_t{e[1]} << 8 | e[2];
  }
  return 0x00FFFFFF;
}

bool LGifDecoder::StartCanvas(LImageBuffer* canvas) const {
  if (!canvas->Create(canvasWidth, canvasHeight, PixelFormatBGRA32)) return false;
  const uint32_t background = Background();
  return canvas->Fill(&background) == 0;
}

void LGifDecoder::ClearRect(const LGifFrame& frame, LImageBuffer* canvas) const {
  const uint32_t background = Background();
  const int x0 = frame.left, y0 = frame.top;
  const int x1 = std::min(canvasWidth, x0 + int{frame.width});
  const int y1 = std::min(canvasHeight, y0 + int{frame.height});
  uint8_t* pixels = canvas->GetWritablePixels();
  const uint64_t stride = canvas->GetStride();
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels + static_cast<uint64_t>(y) * stride);
    for (int x = x0; x < x1; ++x) row[x] = background;
  }
}

int LGifDecoder::DrawFrame(const LGifFrame& frame, LImageBuffer* canvas) {
  const uint64_t width = frame.width, height = frame.height;
  const uint64_t count = width * height;
  if (count == 0) return 0;
  // Code sizes 1..11 describe codes the 12-bit table can hold; files keep to 2..8.
  if (frame.minimumCodeSize < 1 || frame.minimumCodeSize > 11) return 2;
  if (count > MostIndices(frame.dataLength, frame.minimumCodeSize)) return 2;
  uint64_t consumed = 0;
  const int decoded = LzwDecode(GifLzwParams(frame.minimumCodeSize), nullptr, frame.data.Get(),
                                frame.dataLength, &indices, &consumed, true, count, true);
  if (decoded == 1) return 1;
  // Data damaged or short part-way gives the pixels decoded before the damage, as viewers show
  // them; the rest of the frame leaves the canvas as it was. Nothing decoded is no picture.
  const uint64_t available = std::min<uint64_t>(indices.GetSize(), count);
  if (available == 0) return 2;

  // Colour words by index: entries past the table (and every index without a table) are black.
  uint32_t colours[256];
  const LGifColorTable* table = TableOf(frame);
  const uint32_t entries = table ? table->count : 0;
  for (uint32_t i = 0; i < 256; ++i) {
    if (i < entries) {
      const uint8_t* e = table->rgb + i * 3;
      colours[i] = 0xFF000000 | uint32_t{e[0]} << 16 | uint32_t{e[1]} << 8 | e[2];
    } else {
      colours[i] = 0xFF000000;
    }
  }
  const bool transparent = frame.hasControl && frame.control.HasTransparency();
  const uint8_t clear = frame.control.transparentIndex;
  const int x1 = std::min<int>(canvasWidth, frame.left + static_cast<int>(width));
  const int y1 = std::min<int>(canvasHeight, frame.top + static_cast<int>(height));
  const int runs = x1 - frame.left;
  uint8_t* pixels = canvas->GetWritablePixels();
  const uint64_t stride = canvas->GetStride();
  const uint8_t* source = indices.GetData();
  for (int y = frame.top; y < y1; ++y) {
    const uint64_t stored =
        StoredRow(static_cast<uint64_t>(y - frame.top), height, frame.IsInterlaced()) * width;
    if (stored >= available) continue;
    const uint8_t* in = source + stored;
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels + static_cast<uint64_t>(y) * stride) +
                    frame.left;
    const int decodedRuns =
        runs > 0 ? static_cast<int>(std::min<uint64_t>(runs, available - stored)) : 0;
    if (transparent) {
      for (int x = 0; x < decodedRuns; ++x) {
        if (in[x] != clear) row[x] = colours[in[x]];
      }
    } else {
      for (int x = 0; x < decodedRuns; ++x) row[x] = colours[in[x]];
    }
  }
  return 0;
}

int LGifDecoder::ComposeFrame(LProgressHandler* progress, LImageBuffer* out, int32_t* bits,
                              uint64_t index) {
  if (bits) *bits = 0;
  if (!parsed || !out || index >= frameCount) return 2;
  if (canvasWidth <= 0 || canvasHeight <= 0) return 2;
  const uint64_t pixels = static_cast<uint64_t>(canvasWidth) * static_cast<uint64_t>(canvasHeight);
  const uint64_t fileSize = in->Size() == CodecByteSource::kUnknown ? 0 : in->Size();
  if (pixels > kCanvasPixelsAlwaysAllowed && pixels / kCanvasPixelsPerFileByte > fileSize) return 2;

  // Go on from the kept canvas when it lies at or before the frame, else from the start.
  if (!stateValid || stateIndex > index) {
    if (!StartCanvas(&state)) return 2;
    stateIndex = 0;
    stateValid = true;
  }
  const double step = 1.0 / static_cast<double>(index + 1 - stateIndex);
  double done = 0;
  for (uint64_t i = stateIndex; i <= index; ++i) {
    if (Cancelled(progress)) return 1;
    const LGifFrame& frame = frames[i];
    const int32_t disposal = frame.hasControl ? frame.control.Disposal() : 0;
    stateIndex = i + 1;
    // A frame whose canvas is restored right after it leaves no trace on the later ones.
    if (disposal == 3 && i < index) continue;
    int drawn;
    if (disposal == 3) {
      drawn = out->CopyFrom(state) ? DrawFrame(frame, out) : 2;
    } else {
      drawn = DrawFrame(frame, &state);
      if (drawn == 0 && i == index && !out->CopyFrom(state)) drawn = 2;
      if (disposal == 2) ClearRect(frame, &state);
    }
    if (drawn != 0) {
      stateValid = false;
      return drawn;
    }
    if (i == index && bits) {
      const LGifColorTable* table = TableOf(frame);
      *bits = table ? GifTableBits(table->count) : 0;
    }
    done += step;
    if (progress) progress->SetProgress(done);
  }
  return 0;
}

// ---- Image source

LGifImageSource::LGifImageSource(LBufferedFileReader* fileReader)
    : LImageSource(kImageCodecGIF), reader(fileReader) {}

int LGifImageSource::Open(LProgressHandler* progress) {
  if (source || !reader) return 2;
  reader->Seek(0);
  source = new (std::nothrow) CodecByteSource(reader);
  if (!source) return 2;
  decoder = new (std::nothrow) LGifDecoder(source);
  if (!decoder || !source->IsReady()) {
    Close();
    return 2;
  }
  const int result = decoder->Parse(progress);
  if (result != 0) {
    Close();
    return result;
  }
  for (uint64_t i = 0; i < decoder->GetFrameCount(); ++i) {
    LImageFrameRecord record;
    record.format = LImageFormat(PixelFormatBGR24, decoder->GetCanvasWidth(),
                                 decoder->GetCanvasHeight());
    int left = 0, top = 0;
    decoder->GetFrameInfo(i, &left, &top, nullptr, nullptr, &record.bitsPerPixel);
    record.x = left;
    record.y = top;
    decoder->GetFrameDelay(i, &record.delayMs);
    record.disposeOp = decoder->GetFrameDisposal(i);
    if (!AppendFrame(record)) {
      Close();
      return 2;
    }
  }
  return 0;
}

int LGifImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  if (!decoder || n == 0) return 2;
  int32_t bits = 0;
  return decoder->ComposeFrame(progress, out, &bits, n - 1);
}

void LGifImageSource::Close() {
  delete decoder;
  decoder = nullptr;
  delete source;
  source = nullptr;
}

LImageSource* MakeGifImageSource(const LImageSourceParams& params) {
  if (!params.reader) return nullptr;
  return new (std::nothrow) LGifImageSource(params.reader);
}

// ---- Single images

namespace {

int DecodeGifStream(CodecByteSource& in, LProgressHandler* progress,
                    LImageDecodeRequest* request) {
  LGifDecoder decoder(&in);
  int result;
  {
    LProgressRange range(progress, 0, 0.3);
    result = decoder.Parse(&range);
  }
  if (result != 0) return result;
  if (decoder.GetFrameCount() == 0) return 2;
  LProgressRange range(progress, 0.3, 0.7);
  int32_t bits = 0;
  result = decoder.ComposeFrame(&range, request->out, &bits, 0);
  if (result == 0) request->sourceBitsPerPixel = bits;
  return result;
}

}  // namespace

int DecodeGifImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  return RunCodecDecoder(progress, request, "GIF", DecodeGifStream);
}
