#include "codecs/builtin/CodecByteStream.h"

#include <sys/stat.h>

#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

CodecByteSource::CodecByteSource(LMemoryReader* source) : memory(source) {
  if (memory) {
    cur = memory->cursor;
    end = memory->cursor + memory->remaining;
  }
}

CodecByteSource::CodecByteSource(LBufferedFileReader* source) : file(source) {
  if (file && file->fd != -1) chunk.Allocate(kFileChunkSize);
}

CodecByteSource::CodecByteSource(const LImageDecodeRequest& request) {
  if (request.memorySource) {
    memory = request.memorySource;
    cur = memory->cursor;
    end = memory->cursor + memory->remaining;
  } else if (request.fileSource && request.fileSource->fd != -1) {
    file = request.fileSource;
    chunk.Allocate(kFileChunkSize);
  }
}

CodecByteSource::~CodecByteSource() {
  if (memory && memory->cursor) memory->Skip(static_cast<uint64_t>(cur - memory->cursor));
}

bool CodecByteSource::IsReady() const {
  if (memory) return memory->cursor != nullptr;
  return file && file->fd != -1 && !chunk.IsNull();
}

uint64_t CodecByteSource::Remaining() const {
  const uint64_t buffered = static_cast<uint64_t>(end - cur);
  if (memory || !file) return buffered;
  struct stat info;
  if (fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) return UINT64_MAX;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const uint64_t at = file->Tell();
  return (at < size ? size - at : 0) + buffered;
}

const uint8_t* CodecByteSource::Take(uint64_t count, uint8_t* scratch) {
  const uint64_t buffered = static_cast<uint64_t>(end - cur);
  if (buffered >= count) {
    const uint8_t* bytes = cur;
    cur += count;
    return bytes;
  }
  return !memory && Read(scratch, count) ? scratch : nullptr;
}

bool CodecByteSource::Read(void* out, uint64_t count) {
  uint8_t* dst = static_cast<uint8_t*>(out);
  const uint64_t buffered = static_cast<uint64_t>(end - cur);
  const uint64_t first = buffered < count ? buffered : count;
  if (first) memcpy(dst, cur, first);
  cur += first;
  if (first == count) return true;
  if (!file) return false;
  for (uint64_t done = first; done < count;) {
    const uint64_t got = file->Read(dst + done, count - done);
    if (got == 0) return false;
    done += got;
  }
  return true;
}

bool CodecByteSource::Skip(uint64_t count) {
  for (;;) {
    const uint64_t buffered = static_cast<uint64_t>(end - cur);
    if (buffered >= count) {
      cur += count;
      return true;
    }
    count -= buffered;
    cur = end;
    if (!Refill()) return false;
  }
}

bool CodecByteSource::Refill() {
  if (!file || chunk.IsNull()) return false;
  const uint64_t got = file->Read(chunk.Get(), kFileChunkSize);
  cur = chunk.Get();
  end = cur + got;
  return got > 0;
}

bool CodecByteSink::IsOpen() const {
  return (memory && memory->writer.IsOpen()) || (file && file->IsOpen());
}

void CodecByteSink::Expect(uint64_t count) {
  const uint64_t at = memory ? memory->writer.GetPosition() : 0;
  if (memory && count <= UINT64_MAX - at) memory->Reserve(at + count);
}

bool CodecByteSink::Write(const void* data, uint64_t size) {
  if (size == 0) return true;
  if (memory) return memory->Write(data, size);
  return file && file->Write(data, size) == size;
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
  LImageBuffer converted;
  const LImageBuffer* image = CodecPackedSource(request->image, converted, keepAlpha);
  return image ? encode(progress, *image, output) : 2;
}

bool RegisterCodecOnBothSides(int32_t id, LImageDecoderFunc decoder, LImageEncoderFunc encoder) {
  LImageCodecRoutes routes;
  routes.memoryDecoder = decoder;
  routes.fileDecoder = decoder;
  routes.memoryEncoder = encoder;
  routes.fileEncoder = encoder;
  return RegisterImageCodec(id, routes);
}
