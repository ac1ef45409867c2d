/*
 * Moves bytes between the codecs and a memory block or a file. The source keeps a window: reads
 * take from cur up to end, and when that is used up Refill loads the next file chunk, while a
 * memory block is one chunk that is never refilled. ClampEnd sets end again after a refill, a seek
 * or a new limit, so the read loops only compare cur with end. The sink forwards writes and can
 * patch earlier bytes, and the functions at the end build the common frame around a decoder or
 * encoder.
 */
#include "codecs/builtin/CodecByteStream.h"

#include <sys/stat.h>

#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

CodecByteSource::CodecByteSource(LMemoryReader* source) { OpenMemory(source); }

CodecByteSource::CodecByteSource(LBufferedFileReader* source) { OpenFile(source); }

CodecByteSource::CodecByteSource(const LImageDecodeRequest& request) {
  if (request.memorySource) {
    OpenMemory(request.memorySource);
  } else {
    OpenFile(request.fileSource);
  }
}

void CodecByteSource::OpenMemory(LMemoryReader* source) {
  memory = source;
  if (!memory) return;
  // A reader built by hand may carry only its cursor: the block then starts there. Positions
  // count from the block's first byte; the data ends where the reader's remaining bytes end.
  const uint8_t* base = memory->data ? memory->data : memory->cursor;
  if (!base) return;
  uint64_t at = memory->data && memory->cursor ? static_cast<uint64_t>(memory->cursor - base) : 0;
  // With 100 bytes of data, the cursor at 20 and 50 remaining, at is 20 and total 70. Had the
  // reader claimed 90 remaining, total would be 110 and is cut to 100.
  uint64_t total = memory->cursor ? at + memory->remaining : memory->size;
  if (memory->data && total > memory->size) total = memory->size;
  if (at > total) at = total;
  chunkStart = base;
  chunkEnd = base + total;
  cur = base + at;
  size = total;
  ready = true;
  ClampEnd();
}

void CodecByteSource::OpenFile(LBufferedFileReader* source) {
  file = source;
  if (!file || file->fd == -1 || !chunk.Allocate(kFileChunkSize)) return;
  struct stat info;
  // Only a regular file has its size recorded; a pipe keeps kUnknown, which makes Skip read its
  // way forward instead of seeking.
  if (fstat(file->fd, &info) == 0 && S_ISREG(info.st_mode)) {
    size = static_cast<uint64_t>(info.st_size);
  }
  chunkPosition = file->Tell();
  chunkStart = chunkEnd = cur = end = chunk.Get();
  ready = true;
}

CodecByteSource::~CodecByteSource() {
  if (memory && ready) {
    memory->cursor = cur;
    // Counted to chunkEnd and not to end, so bytes held back by a limit still count as remaining.
    memory->remaining = static_cast<uint64_t>(chunkEnd - cur);
  }
}

uint64_t CodecByteSource::Remaining() const {
  if (size == kUnknown) return kUnknown;
  const uint64_t at = Tell();
  return size > at ? size - at : 0;
}

// Subtracting chunkPosition from the limit avoids a sum that could overflow. With a chunk at 65536
// holding 65536 bytes, a limit of 70000 puts end 4464 bytes in.
void CodecByteSource::ClampEnd() {
  end = chunkEnd;
  if (limit == kUnknown) return;
  const uint64_t held = static_cast<uint64_t>(chunkEnd - chunkStart);
  if (limit <= chunkPosition) {
    end = chunkStart;
  } else if (limit - chunkPosition < held) {
    end = chunkStart + (limit - chunkPosition);
  }
  // A position past the limit gets an empty window; end below cur would make end - cur wrap to a
  // huge count.
  if (cur > end) end = cur;
}

void CodecByteSource::SetLimit(uint64_t position) {
  limit = position;
  if (ready) ClampEnd();
}

bool CodecByteSource::Refill() {
  // The block of a memory input is all there is; a chunk cut by the limit ends the reading too.
  if (!file || !ready || end < chunkEnd) return false;
  // Taken before the pointers are reset, because Tell derives from them. The file already stands
  // at this offset, where the last chunk ended, so no seek is needed.
  const uint64_t position = Tell();
  if (limit != kUnknown && position >= limit) return false;
  const uint64_t got = file->Read(chunk.Get(), kFileChunkSize);
  chunkPosition = position;
  chunkStart = cur = chunk.Get();
  chunkEnd = chunkStart + got;
  ClampEnd();
  return cur < end;
}

bool CodecByteSource::Seek(uint64_t position) {
  if (!ready || (size != kUnknown && position > size)) return false;
  const uint64_t held = static_cast<uint64_t>(chunkEnd - chunkStart);
  if (position >= chunkPosition && position - chunkPosition <= held) {
    cur = chunkStart + (position - chunkPosition);
    ClampEnd();
    return true;
  }
  if (!file || position > static_cast<uint64_t>(INT64_MAX)) return false;
  file->Seek(static_cast<int64_t>(position));
  // The chunk is emptied at the offset the file reached, so that Tell agrees with the file even
  // when the result is false.
  const uint64_t reached = file->Tell();
  chunkPosition = reached;
  chunkStart = chunkEnd = cur = chunk.Get();
  ClampEnd();
  return reached == position;
}

// A memory source that is too short gives null without moving, while a file source has then used
// up what was left. A pointer into the chunk holds only until the next refill.
const uint8_t* CodecByteSource::Take(uint64_t count, uint8_t* scratch) {
  const uint64_t buffered = static_cast<uint64_t>(end - cur);
  if (buffered >= count) {
    const uint8_t* bytes = cur;
    cur += count;
    return bytes;
  }
  return file && Read(scratch, count) ? scratch : nullptr;
}

uint64_t CodecByteSource::ReadSome(void* out, uint64_t count) {
  uint8_t* dst = static_cast<uint8_t*>(out);
  uint64_t done = 0;
  while (done < count) {
    if (cur >= end && !Refill()) break;
    const uint64_t held = static_cast<uint64_t>(end - cur);
    const uint64_t step = count - done < held ? count - done : held;
    memcpy(dst + done, cur, step);
    cur += step;
    done += step;
  }
  return done;
}

bool CodecByteSource::Read(void* out, uint64_t count) { return ReadSome(out, count) == count; }

bool CodecByteSource::Skip(uint64_t count) {
  if (size != kUnknown) {
    const uint64_t left = Remaining();
    const uint64_t step = count < left ? count : left;
    return Seek(Tell() + step) && step == count;
  }
  // A pipe cannot seek: pass over the bytes.
  while (count) {
    if (cur >= end && !Refill()) return false;
    const uint64_t held = static_cast<uint64_t>(end - cur);
    const uint64_t step = count < held ? count : held;
    cur += step;
    count -= step;
  }
  return true;
}

// On a short read the value stays unchanged, although the bytes that were there are used up; the
// wider reads below do the same.
bool CodecByteSource::ReadBE16(uint16_t* value) {
  uint8_t b[2];
  if (!Read(b, 2)) return false;
  *value = LoadBE16(b);
  return true;
}

bool CodecByteSource::ReadBE32(uint32_t* value) {
  uint8_t b[4];
  if (!Read(b, 4)) return false;
  *value = LoadBE32(b);
  return true;
}

bool CodecByteSource::ReadBE64(uint64_t* value) {
  uint8_t b[8];
  if (!Read(b, 8)) return false;
  *value = LoadBE64(b);
  return true;
}

bool CodecByteSink::IsOpen() const {
  return (memory && memory->writer.IsOpen()) || (file && file->IsOpen());
}

void CodecByteSink::Expect(uint64_t count) {
  const uint64_t at = memory ? memory->writer.GetPosition() : 0;
  // Only a hint: a total that would overflow is not reserved, and Write later tells whether the
  // bytes were taken.
  if (memory && count <= UINT64_MAX - at) memory->Reserve(at + count);
}

bool CodecByteSink::Write(const void* data, uint64_t size) {
  if (size == 0) return true;
  if (memory) return memory->Write(data, size);
  return file && file->Write(data, size) == size;
}

uint64_t CodecByteSink::Tell() const {
  if (memory) return memory->writer.GetPosition();
  const int64_t position = file ? file->Tell() : -1;
  return position < 0 ? 0 : static_cast<uint64_t>(position);
}

bool CodecByteSink::Seek(uint64_t position) {
  if (memory) {
    memory->writer.Seek(position);
    return memory->writer.GetPosition() == position;
  }
  return file && position <= static_cast<uint64_t>(INT64_MAX) &&
         file->Seek(static_cast<int64_t>(position), SEEK_SET) == static_cast<int64_t>(position);
}

bool CodecByteSink::Patch(uint64_t position, const uint8_t bytes[4]) {
  // The output must stand at its end here, since this position bounds the patch and is the one
  // returned to. With 54 bytes written, position 50 is the last that fits.
  const uint64_t end = Tell();
  if (position + 4 > end || !Seek(position)) return false;
  const bool written = Write(bytes, 4);
  // Seek comes first in the condition so that the position is restored even when the write failed.
  return Seek(end) && written;
}

bool CodecByteSink::PatchLE32(uint64_t position, uint32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, value);
  return Patch(position, bytes);
}

bool CodecByteSink::PatchBE32(uint64_t position, uint32_t value) {
  uint8_t bytes[4];
  StoreBE32(bytes, value);
  return Patch(position, bytes);
}

LProgressHandler* CodecProgressOrSilent(LProgressHandler* progress) {
  static LDefaultProgressHandler silent;
  return progress ? progress : &silent;
}

const LImageBuffer* CodecPackedSource(const LImageBuffer* image, LImageBuffer& converted,
                                      bool keepAlpha) {
  if (!image || !image->HasPixelMemory() || !image->IsValid() || !image->StridesHoldRows()) {
    return nullptr;
  }
  const int format = image->GetPixelFormat();
  // keepAlpha has no say here: a 32-bit image is handed on with its alpha, so an encoder that
  // asked for none must still accept four bytes per pixel.
  if (format == PixelFormatBGRA32 || format == PixelFormatBGR24) return image;
  const int target =
      keepAlpha && PixelFormatHasAlpha(format) ? PixelFormatBGRA32 : PixelFormatBGR24;
  if (!converted.Create(image->GetWidth(), image->GetHeight(), target) ||
      !converted.ConvertFrom(*image)) {
    return nullptr;
  }
  return &converted;
}

int CodecRowStep(int height, uint64_t rowBytes) {
  constexpr uint64_t kMaxStepBytes = 4 * 1024 * 1024;
  int step = static_cast<int>((int64_t{height} + 99) / 100);
  // For 1000 rows the step is 10; with 1,000,000 bytes per row only 4 fit in 4 MiB, so it becomes
  // 4. Rows above 4 MiB give a fit of 0, which the return raises to 1.
  const uint64_t fit = rowBytes ? kMaxStepBytes / rowBytes : kMaxStepBytes;
  if (static_cast<uint64_t>(step) > fit) step = static_cast<int>(fit);
  return step < 1 ? 1 : step;
}

int RunCodecDecoder(LProgressHandler* progress, LImageDecodeRequest* request, const char* name,
                    CodecStreamDecoder decode) {
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->out) return 2;
  progress->SetStatusTextFormatted(0, "Decoding %s image", name);
  CodecByteSource in(*request);
  if (!in.IsReady()) return 2;
  return decode(in, progress, request);
}

int RunCodecEncoder(LProgressHandler* progress, const LImageEncodeRequest* request,
                    const char* name, bool keepAlpha, CodecStreamEncoder encode) {
  progress = CodecProgressOrSilent(progress);
  if (!request) return 2;
  progress->SetStatusTextFormatted(0, "Encoding %s image", name);
  CodecByteSink output(*request);
  if (!output.IsOpen()) return 2;
  // Lives in this frame because the image pointer may refer to it until encode returns.
  LImageBuffer converted;
  const LImageBuffer* image = CodecPackedSource(request->image, converted, keepAlpha);
  return image ? encode(progress, *image, output) : 2;
}

// One function can serve both sides because the source and sink choose memory or file from the
// request.
bool RegisterCodecOnBothSides(int32_t id, LImageDecoderFunc decoder, LImageEncoderFunc encoder) {
  LImageCodecRoutes routes;
  routes.memoryDecoder = decoder;
  routes.fileDecoder = decoder;
  routes.memoryEncoder = encoder;
  routes.fileEncoder = encoder;
  return RegisterImageCodec(id, routes);
}
