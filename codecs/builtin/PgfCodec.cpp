/*
 * Decodes and encodes PGF pictures by lending a loaded library a set of stream callbacks and a
 * pixel buffer. The four entry points differ only in the stream they wrap around the request's
 * source or output; Decode and Encode do the rest. Both call BindPgfComponent before using a
 * function pointer, because the process-wide binding starts empty. The library then pulls or
 * pushes the coded bytes through the table CallsOf builds, and reports through
 * PgfProgressCallback, which is also how a cancel reaches it. Stream and table live on the stack,
 * so no library handle may outlast the call.
 */
#include "codecs/builtin/PgfCodec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LByteOrder.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFileWriter.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LComponentStore.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/builtin/CodecByteStream.h"
#include "codecs/pgfshim/PgfStreamCalls.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr int32_t kPgfCancelled = 0x20000003;
// Pictures above this many pixels are refused before the component allocates for them.
constexpr uint64_t kMaxPixels = 268435456;

using ProgressCallback = bool (*)(double percent, bool escapeAllowed, void* data);
using LoadFunction = void* (*)(const LPgfStreamCalls* stream);
using GetImageSizeFunction = void (*)(void* handle, int32_t* width, int32_t* height,
                                      uint8_t* hasAlpha);
using GetImageFunction = int32_t (*)(void* handle, uint8_t* pixels, int32_t, ProgressCallback,
                                     void* data);
using CloseFunction = void (*)(void* handle);
using SaveFunction = int32_t (*)(const LPgfStreamCalls* stream, uint8_t* pixels, uint8_t hasAlpha,
                                 int32_t, uint32_t width, uint32_t height, uint8_t quality,
                                 ProgressCallback, void* data);

// The process's binding: every entry point or none.
struct PgfBinding {
  // Taken only in BindPgfComponent. Decode and Encode read the pointers without it, which holds
  // because their own bind call has passed through this lock first and a complete binding is not
  // changed again.
  std::mutex mutex;
  LComponentLibrary library;
  LoadFunction load = nullptr;
  GetImageSizeFunction getImageSize = nullptr;
  GetImageFunction getImage = nullptr;
  CloseFunction close = nullptr;
  SaveFunction save = nullptr;
  // One pointer stands for all five, since BindPgfComponent stores them together or not at all.
  bool IsBound() const { return load != nullptr; }
};

PgfBinding& Binding() {
  // Never destroyed: workers may still decode while the process exits.
  static PgfBinding* binding = new PgfBinding;
  return *binding;
}

// Turns the library's code into the codec's result: 0 stays 0, kPgfCancelled becomes 1, and every
// other value, negative ones included, becomes 2.
int ResultOf(int32_t code) { return code == 0 ? 0 : code == kPgfCancelled ? 1 : 2; }

// The stream as the component calls it.
LPgfStreamCalls CallsOf(LPgfStream& stream) {
  // The table borrows the stream: its address comes back as the first argument of each callback,
  // so the stream must stay in place while the library can still call. The lambdas capture
  // nothing, which is what lets them convert to plain function pointers.
  LPgfStreamCalls calls;
  calls.stream = &stream;
  calls.write = [](void* s, int32_t* count, void* data) {
    static_cast<LPgfStream*>(s)->Write(count, data);
  };
  calls.read = [](void* s, int32_t* count, void* data) {
    static_cast<LPgfStream*>(s)->Read(count, data);
  };
  calls.setPos = [](void* s, int32_t mode, int64_t offset) {
    static_cast<LPgfStream*>(s)->SetPos(mode, offset);
  };
  calls.getPos = [](void* s) { return static_cast<LPgfStream*>(s)->GetPos(); };
  calls.isValid = [](void* s) { return static_cast<LPgfStream*>(s)->IsValid(); };
  return calls;
}

// The file's size, -1 when unknown.
int64_t FileSizeOf(int fd) {
  struct stat info;
  return fd >= 0 && fstat(fd, &info) == 0 ? int64_t(info.st_size) : -1;
}

// The header's picture size must be one whose coding the memory can hold: libpgf keeps every
// channel as 32-bit coefficients and a wavelet pyramid besides our pixels.
bool HeaderFitsInMemory(LPgfStream& stream) {
  // The test reads from the live stream, so the position is noted here and restored below;
  // otherwise the library would start 20 bytes late.
  const uint64_t start = stream.GetPos();
  uint8_t header[20];
  int32_t count = sizeof header;
  stream.Read(&count, header);
  stream.SetPos(0, int64_t(start));
  // True here means "no objection", not "a good file": input that is too short or lacks the magic
  // goes on to the library, whose load decides.
  if (count != int32_t(sizeof header) || std::memcmp(header, "PGF", 3) != 0) return true;
  // Widened before multiplying: two 32-bit factors cannot overflow 64 bits, so a huge header size
  // cannot wrap to a small one and pass.
  const uint64_t pixels = uint64_t(LoadLE32(header + 8)) * LoadLE32(header + 12);
  // A channel count of 0 in the header is reckoned as 4, the larger of the two layouts Decode
  // produces.
  const uint64_t channels = header[19] ? header[19] : 4;
  // Example: 4000 x 3000 with 3 channels is 12,000,000 pixels, under the limit, at 3 * 6 + 4 = 22
  // bytes each, so 264,000,000 bytes must be allowed.
  return pixels <= kMaxPixels &&
         IsCheckedAllocationAllowed(CheckedByteCount(pixels, channels * 6 + 4));
}

int Decode(LProgressHandler* progress, LPgfStream& stream, LImageDecodeRequest* request) {
  progress->SetStatusTextFormatted(0, "Decoding %s image", "PGF");
  {
    LProgressRangeSameLine range(progress, 0, 0.2);
    if (!BindPgfComponent(&range)) return 2;
  }
  // Must precede load, which reads the header itself and may allocate by it.
  if (!stream.IsValid() || !HeaderFitsInMemory(stream)) return 2;
  PgfBinding& pgf = Binding();
  const LPgfStreamCalls calls = CallsOf(stream);
  void* handle = pgf.load(&calls);
  if (!handle) return 2;
  // From here on the handle is open, and every way out has to close it.
  if (progress->IsCancelled()) {
    pgf.close(handle);
    return 1;
  }
  int32_t width = 0, height = 0;
  uint8_t alpha = 0;
  pgf.getImageSize(handle, &width, &height, &alpha);
  // The library's alpha flag counts as 0 or 1: 1 * 8 + 24 = 32, 0 * 8 + 24 = 24.
  request->sourceBitsPerPixel = alpha * 8 + 24;
  LImageBuffer& out = *request->out;
  // Rows padded to 4 bytes, as the component lays them out: the buffer's default strides.
  if (width < 1 || height < 1 ||
      !out.Create(width, height, alpha ? PixelFormatBGRA32 : PixelFormatBGR24) ||
      out.GetStride() != out.GetDefaultStride()) {
    pgf.close(handle);
    return 2;
  }
  out.SetPixelAspectRatio({1, 1});
  LProgressRange range(progress, 0.2, 0.8);
  // The callback receives the range, not the outer handler, so the library's 0..1 lands in this
  // part of the bar. A cancel or failure leaves the buffer created, with whatever pixels were
  // written.
  const int32_t code =
      pgf.getImage(handle, out.GetWritablePixels(), 1, PgfProgressCallback, &range);
  pgf.close(handle);
  return ResultOf(code);
}

int Encode(LProgressHandler* progress, LPgfStream& stream, const LImageEncodeRequest* request) {
  progress->SetStatusTextFormatted(0, "Encoding %s image", "PGF");
  if (!BindPgfComponent(progress)) return 2;
  const LImageBuffer* image = request->image;
  if (!image || !image->IsValid() || !image->HasPixelMemory() || !request->settings) return 2;
  const int format = image->GetPixelFormat();
  const uint64_t pixels = uint64_t(image->GetWidth()) * uint64_t(image->GetHeight());
  // An estimate of eight bytes per channel: a 2000 x 1000 BGR24 picture needs 2,000,000 * 24 =
  // 48,000,000 bytes available, or it is refused before any conversion or coding.
  if (CheckedByteCount(pixels, (format == PixelFormatBGRA32 ? 4 : 3) * 8) > GetAvailableMemory())
    return 2;
  const LCODEC_PGF_EncodeSettings& settings = request->settings->pgf;
  if (settings.mode != 0 && settings.mode != 1) return 2;
  // Lossless is requested as quality 0, so in mode 0 the stored quality is ignored.
  const uint8_t quality = settings.mode == 0 ? 0 : uint8_t(settings.quality);
  // The component reads blue, green, red[, alpha] rows padded to 4 bytes: every other layout
  // is converted first, or it would read other bytes than the picture's.
  LImageBuffer converted;
  if ((format != PixelFormatBGRA32 && format != PixelFormatBGR24) ||
      image->GetStride() != image->GetDefaultStride()) {
    const int packed = PixelFormatHasAlpha(format) ? PixelFormatBGRA32 : PixelFormatBGR24;
    if (!converted.Create(image->GetWidth(), image->GetHeight(), packed) ||
        !converted.ConvertFrom(*image))
      return 2;
    // The library reads these pixels during save, which is why the buffer is declared outside this
    // block.
    image = &converted;
  }
  // Asked of the image actually passed on, as the conversion may have changed its format.
  const bool alpha = image->GetPixelFormat() == PixelFormatBGRA32;
  const LPgfStreamCalls calls = CallsOf(stream);
  // save takes a non-const pixel pointer, hence the cast on the caller's read-only image.
  const int32_t code =
      Binding().save(&calls, const_cast<uint8_t*>(image->GetPixels()), alpha ? 1 : 0, 1,
                     uint32_t(image->GetWidth()), uint32_t(image->GetHeight()), quality,
                     PgfProgressCallback, progress);
  return ResultOf(code);
}

}  // namespace

// ---- Streams

void LPgfFileReadStream::Read(int32_t* count, void* data) {
  *count = *count > 0 && reader ? int32_t(reader->Read(data, uint64_t(*count))) : 0;
}

void LPgfFileReadStream::SetPos(int mode, int64_t offset) {
  if (!reader) return;
  if (mode == 0) {
    reader->Seek(offset);
  } else if (mode == 1) {
    reader->Skip(offset);
  } else if (mode == 2) {
    // From the end, offset counts backwards: size 1000 and offset 20 seek to 980. When the size is
    // unknown the position stays as it was.
    const int64_t size = FileSizeOf(reader->fd);
    if (size >= 0) reader->Seek(size - offset);
  }
}

uint64_t LPgfFileReadStream::GetPos() const { return reader ? reader->Tell() : 0; }

bool LPgfFileReadStream::IsValid() const { return reader && reader->fd >= 0; }

void LPgfMemoryReadStream::Read(int32_t* count, void* data) {
  *count = *count > 0 && reader ? int32_t(reader->Read(data, uint64_t(*count))) : 0;
}

// Clamps every target to 0..size, so the cursor cannot leave the buffer.
void LPgfMemoryReadStream::SetPos(int mode, int64_t offset) {
  if (!reader || !reader->data) return;
  const uint64_t size = reader->size;
  const uint64_t current = uint64_t(reader->cursor - reader->data);
  uint64_t position = current;
  if (mode == 0) {
    position = offset < 0 ? 0 : uint64_t(offset) < size ? uint64_t(offset) : size;
  } else if (mode == 1) {
    if (offset < 0) {
      // Negated as unsigned, because the most negative int64_t has no positive counterpart. With
      // current 10 and offset -30, back is 30 and the position becomes 0.
      const uint64_t back = uint64_t(0) - uint64_t(offset);
      position = back < current ? current - back : 0;
    } else {
      // Compared with the bytes left rather than by adding first, so a huge offset cannot
      // overflow. With size 100, current 90 and offset 20, 20 is not below 10 and the position
      // becomes 100.
      position = uint64_t(offset) < size - current ? current + uint64_t(offset) : size;
    }
  } else if (mode == 2) {
    position = offset > 0 && uint64_t(offset) <= size ? size - uint64_t(offset) : size;
  }
  // Cursor and remaining move together: their sum must stay at the end of the data, or later reads
  // would run past it or stop early.
  reader->cursor = reader->data + position;
  reader->remaining = size - position;
}

uint64_t LPgfMemoryReadStream::GetPos() const {
  return reader && reader->data ? uint64_t(reader->cursor - reader->data) : 0;
}

bool LPgfMemoryReadStream::IsValid() const { return reader && reader->data; }

void LPgfFileWriteStream::Write(int32_t* count, void* data) {
  *count = *count > 0 && writer ? int32_t(writer->Write(data, uint64_t(*count))) : 0;
}

// Targets known to lie before the start are ignored in modes 0 and 2, leaving the position
// unchanged.
void LPgfFileWriteStream::SetPos(int mode, int64_t offset) {
  if (!writer || writer->fd < 0) return;
  if (mode == 0) {
    if (offset >= 0) writer->Seek(offset, SEEK_SET);
  } else if (mode == 1) {
    writer->Seek(offset, SEEK_CUR);
  } else if (mode == 2) {
    const int64_t size = FileSizeOf(writer->fd);
    if (size >= 0 && size - offset >= 0) writer->Seek(size - offset, SEEK_SET);
  }
}

uint64_t LPgfFileWriteStream::GetPos() const {
  // A missing writer or a failed Tell reads as position 0, since the unsigned result cannot carry
  // -1.
  const int64_t position = writer ? writer->Tell() : -1;
  return position < 0 ? 0 : uint64_t(position);
}

bool LPgfFileWriteStream::IsValid() const { return writer && writer->fd >= 0; }

void LPgfMemoryWriteStream::Write(int32_t* count, void* data) {
  *count = *count > 0 && output ? int32_t(output->writer.Write(data, uint64_t(*count))) : 0;
}

void LPgfMemoryWriteStream::SetPos(int mode, int64_t offset) {
  if (!output) return;
  LMemoryWriter& writer = output->writer;
  if (mode == 0) {
    if (offset >= 0) writer.Seek(uint64_t(offset));
  } else if (mode == 1) {
    writer.Skip(offset);
  } else if (mode == 2) {
    // Unlike the memory reader, an offset outside 0..size is ignored instead of clamped; with size
    // 100, offset 20 seeks to 80.
    if (offset >= 0 && uint64_t(offset) <= writer.GetSize())
      writer.Seek(writer.GetSize() - uint64_t(offset));
  }
}

uint64_t LPgfMemoryWriteStream::GetPos() const { return output ? output->writer.GetPosition() : 0; }

bool LPgfMemoryWriteStream::IsValid() const { return output && output->writer.IsOpen(); }

// ---- Binding

bool BindPgfComponent(LProgressHandler* progress) {
  PgfBinding& pgf = Binding();
  // Held through fetching and opening the component, so a second thread waits and then finds the
  // binding ready instead of opening the library again.
  std::lock_guard<std::mutex> lock(pgf.mutex);
  if (pgf.IsBound()) return true;
  std::string path;
  // A failure is not remembered: the next call tries again from the start.
  if (!EnsureFormatComponent(kImageCodecPGF, CodecProgressOrSilent(progress), path) ||
      !FileExists(path.c_str()) || !pgf.library.Open(path.c_str()))
    return false;
  // Resolved into locals first, so that a missing export leaves the shared binding untouched.
  LoadFunction load = nullptr;
  GetImageSizeFunction getImageSize = nullptr;
  GetImageFunction getImage = nullptr;
  CloseFunction close = nullptr;
  SaveFunction save = nullptr;
  if (!pgf.library.Resolve("Load", load) || !pgf.library.Resolve("GetImageSize", getImageSize) ||
      !pgf.library.Resolve("GetImage", getImage) || !pgf.library.Resolve("Close", close) ||
      !pgf.library.Resolve("Save", save)) {
    // The addresses resolved so far die with the library; none has been published.
    pgf.library.Close();
    return false;
  }
  pgf.getImageSize = getImageSize;
  pgf.getImage = getImage;
  pgf.close = close;
  pgf.save = save;
  pgf.load = load;
  return true;
}

// True tells the library to stop. Without a handler nothing can cancel, so the answer is false.
bool PgfProgressCallback(double percent, bool, void* handler) {
  LProgressHandler* progress = static_cast<LProgressHandler*>(handler);
  if (!progress) return false;
  progress->SetProgress(percent);
  return progress->IsCancelled();
}

// ---- Codec

int DecodePgfFile(LProgressHandler* progress, LImageDecodeRequest* request) {
  // Decode uses progress without testing it, so the substitute has to be in place before the call.
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->fileSource || !request->out) return 2;
  LPgfFileReadStream stream(request->fileSource);
  return Decode(progress, stream, request);
}

int DecodePgfMemory(LProgressHandler* progress, LImageDecodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->memorySource || !request->out) return 2;
  LPgfMemoryReadStream stream(request->memorySource);
  return Decode(progress, stream, request);
}

int EncodePgfFile(LProgressHandler* progress, const LImageEncodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  // Only the output is checked here; Encode itself tests the image and the settings.
  if (!request || !request->fileOutput) return 2;
  LPgfFileWriteStream stream(request->fileOutput);
  return Encode(progress, stream, request);
}

int EncodePgfToMemory(LProgressHandler* progress, const LImageEncodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->memoryOutput) return 2;
  LPgfMemoryWriteStream stream(request->memoryOutput);
  return Encode(progress, stream, request);
}

bool RegisterPgfCodec() {
  LImageCodecRoutes routes;
  routes.memoryDecoder = DecodePgfMemory;
  routes.fileDecoder = DecodePgfFile;
  routes.memoryEncoder = EncodePgfToMemory;
  routes.fileEncoder = EncodePgfFile;
  return RegisterImageCodec(kImageCodecPGF, routes);
}
