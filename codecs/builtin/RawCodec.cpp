/*
 * Decodes camera RAW data into 24-bit blue, green, red pixels through LibRaw. File and memory
 * requests both end in DecodeRawBytes, which opens the data, checks that its sizes fit in memory,
 * then unpacks, processes and makes the image in that order before ConvertProcessedImage copies it
 * out. GPR files first pass through an external converter, and the DNG it writes goes back in
 * through DecodeRawFile. The GPR image source does this work in Open and keeps the pixels for the
 * first DecodeFrame. Results travel up unchanged as 0, 1 or 2.
 */
#include "codecs/builtin/RawCodec.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/strings/LArray.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ComponentBindings.h"
#include "codecs/ExternalTools.h"
#include "codecs/LComponentStore.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/CodecByteStream.h"
#include "image/conversions/PackedConversions.h"
#include "image/model/LImageBuffer.h"

namespace {

// LibRaw's image type for plain samples; ConvertProcessedImage refuses other types, whose data
// cannot be walked as rows of pixels.
constexpr int32_t kLibRawBitmap = 2;

// LibRaw asks between its steps and inside the long ones; the answer stops it.
int OnLibRawProgress(void* data, int, int, int) {
  // data is the handler that DecodeRawBytes registers, so it has to live as long as the LibRaw
  // component may call back.
  return static_cast<LProgressHandler*>(data)->IsCancelled() ? 1 : 0;
}

// What the steps will hold at once: the raw samples, LibRaw's four-channel working image, its
// processed copy and ours.
bool FitsInMemory(LLibRawComponent& raw) {
  const int rawWidth = raw.libraw_get_raw_width(raw.handle);
  const int rawHeight = raw.libraw_get_raw_height(raw.handle);
  const int width = raw.libraw_get_iwidth(raw.handle);
  const int height = raw.libraw_get_iheight(raw.handle);
  if (rawWidth <= 0 || rawHeight <= 0 || width <= 0 || height <= 0) return false;
  const uint64_t rawBytes = CheckedByteCount(uint64_t(rawWidth) * uint64_t(rawHeight), 2);
  // Per pixel: 8 bytes for four 16-bit channels, 6 for a processed copy of three 16-bit samples, 3
  // for our own. With raw and output sizes both 6000 x 4000, that is 48,000,000 raw bytes plus
  // 408,000,000 working bytes.
  const uint64_t workBytes = CheckedByteCount(uint64_t(width) * uint64_t(height), 8 + 6 + 3);
  const uint64_t total = LImageFormat::AddSizes(rawBytes, workBytes);
  return total != UINT64_MAX && IsCheckedAllocationAllowed(total);
}

// The processed image (three samples or one per pixel, 8 or 16 bits) into pixel format 1.
bool ConvertProcessedImage(const LLibRawProcessedImage& image, LImageBuffer* out,
                           int32_t* sourceBitsPerPixel) {
  const int width = image.width, height = image.height, colors = image.colors;
  const int bytesPerSample = image.bits / 8;
  // These tests bound the code below: it knows only one or three samples per pixel, of one or two
  // bytes each.
  if (image.type != kLibRawBitmap || width < 1 || height < 1 || (colors != 1 && colors != 3) ||
      (image.bits != 8 && image.bits != 16))
    return false;
  const uint64_t rowBytes = uint64_t(width) * uint64_t(colors) * uint64_t(bytesPerSample);
  // The rows are read without further bounds tests, so the block must hold all of them before the
  // first is touched.
  if (CheckedByteCount(rowBytes, uint64_t(height)) > image.dataSize) return false;
  if (!out->Create(width, height, PixelFormatBGR24)) return false;
  out->SetPixelAspectRatio({1, 1});
  out->SetResolutionX(0);
  out->SetResolutionY(0);
  uint8_t* pixels = out->GetWritablePixels();
  const uint64_t stride = out->GetStride();
  // Three 8-bit samples need only their order turned round; 16-bit and single-sample images take
  // the loop below.
  if (colors == 3 && image.bits == 8) {
    ConvertPackedRows(PixelFormatRGB24, image.data, rowBytes, PixelFormatBGR24, pixels, stride,
                      width, height);
  } else {
    // Each band writes only its own rows of the output, so the bands need no locking between them.
    LParallelBands::Run(height, LParallelBands::MinRowsForBytes(rowBytes), 1,
                        [&](int first, int end) {
                          for (int y = first; y < end; ++y) {
                            const uint8_t* in = image.data + uint64_t(y) * rowBytes;
                            uint8_t* row = pixels + uint64_t(y) * stride;
                            for (int x = 0; x < width; ++x) {
                              uint8_t rgb[3];
                              for (int c = 0; c < 3; ++c) {
                                // With a single sample per pixel the channel offset stays 0, so
                                // the same grey value lands in red, green and blue.
                                const uint64_t at = (uint64_t(x) * colors + (colors == 3 ? c : 0));
                                if (bytesPerSample == 1) {
                                  rgb[c] = in[at];
                                } else {
                                  // Samples in the machine's order, scaled as 255 / 65535.
                                  uint16_t value;
                                  // Copied bytewise because the sample's address need not be
                                  // aligned for a 16-bit load. The scaling rounds down: 65535
                                  // gives 255, 32768 gives 127.
                                  __builtin_memcpy(&value, in + 2 * at, 2);
                                  rgb[c] = uint8_t(uint32_t(value) * 255 / 65535);
                                }
                              }
                              row[3 * x] = rgb[2];
                              row[3 * x + 1] = rgb[1];
                              row[3 * x + 2] = rgb[0];
                            }
                          }
                        });
  }
  // 8-bit results report 24 and 16-bit ones 48, single-sample images included.
  if (sourceBitsPerPixel) *sourceBitsPerPixel = int32_t(image.bits) * 3;
  return true;
}

}  // namespace

int DecodeRawBytes(LProgressHandler* progress, const uint8_t* data, uint64_t size,
                   LImageBuffer* out, int32_t* sourceBitsPerPixel) {
  progress = CodecProgressOrSilent(progress);
  if (!data || size == 0 || !out) return 2;
  LLibRawComponent raw;
  if (!raw.Load(progress)) return 2;
  if (progress->IsCancelled()) return 1;
  // Registered before the data is opened, so that cancelling can already stop LibRaw there.
  raw.libraw_set_progress_handler(raw.handle, OnLibRawProgress, progress);
  raw.LimitThreads(1);
  if (!raw.OpenBuffer(data, size)) return progress->IsCancelled() ? 1 : 2;
  progress->SetProgress(0.2);
  // Sizes come from the file: nothing is unpacked that could not be held.
  if (!FitsInMemory(raw)) return 2;
  // Each step works on what the one before it left in the component, so ok carries the first
  // failure past the remaining steps.
  bool ok = raw.Unpack();
  if (ok) progress->SetProgress(0.4);
  ok = ok && raw.Process();
  if (ok) progress->SetProgress(0.7);
  ok = ok && raw.MakeImage();
  // Asked before ok is looked at: a step stopped by the progress callback also comes back as
  // failed, and would otherwise be reported as 2 instead of 1.
  if (progress->IsCancelled()) return 1;
  if (!ok) return 2;
  progress->SetProgress(0.8);
  if (!ConvertProcessedImage(*raw.image, out, sourceBitsPerPixel)) return 2;
  progress->SetProgress(1.0);
  return 0;
}

int DecodeRawMemory(LProgressHandler* progress, LImageDecodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  progress->SetStatusTextFormatted(0, "Decoding %s image", "RAW");
  if (!request || !request->memorySource || !request->out) return 2;
  const LMemoryReader& reader = *request->memorySource;
  // LibRaw needs the whole file from its first byte.
  if (!reader.data || reader.remaining < reader.size || reader.cursor != reader.data) return 2;
  return DecodeRawBytes(progress, reader.data, reader.size, request->out,
                        &request->sourceBitsPerPixel);
}

// Reads the whole file into memory, since DecodeRawBytes takes one contiguous block. The
// descriptor stays the caller's to close.
int DecodeRawFile(LProgressHandler* progress, LImageDecodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  progress->SetStatusTextFormatted(0, "Decoding %s image", "RAW");
  if (!request || !request->fileSource || request->fileSource->fd < 0 || !request->out) return 2;
  LBufferedFileReader& reader = *request->fileSource;
  struct stat info;
  if (fstat(reader.fd, &info) != 0 || info.st_size <= 0) return 2;
  const uint64_t size = uint64_t(info.st_size);
  LArray<uint8_t> bytes;
  if (!bytes.Allocate(size)) return 2;
  // The reader may stand anywhere when it arrives here, so it is taken back to the start. A read
  // shorter than the size fstat gave counts as failure.
  reader.Seek(0);
  if (reader.Read(bytes.Get(), size) != size) return 2;
  return DecodeRawBytes(progress, bytes.Get(), size, request->out, &request->sourceBitsPerPixel);
}

// ---- GPR

int ConvertGprAndDecode(LProgressHandler* progress, const char* path, LImageBuffer* out,
                        int32_t* sourceBitsPerPixel) {
  progress = CodecProgressOrSilent(progress);
  if (!path || !path[0] || !out) return 2;
  std::string tool;
  {
    // Getting the component reports within the first fifth of the progress; the block ends that
    // range before the conversion begins.
    LProgressRangeSameLine range(progress, 0, 0.2);
    if (!EnsureFormatComponent(kImageCodecGPR, &range, tool) || !FileExists(tool.c_str()))
      return 2;
  }
  // Has to stay in scope until the end of the function, because the converter's output is read
  // back from this folder.
  LPrivateTempFolder folder;
  if (!folder.IsReady()) return 2;
  // The input as an absolute path, so that a name beginning with '-' is never an option.
  const std::string input = MakeAbsolutePath(path);
  const std::string output = JoinPath(folder.GetPath(), GetPathFileTitle(path) + ".DNG");
  const char* argv[] = {tool.c_str(), "-i", input.c_str(), "-o", output.c_str(), nullptr};
  int exitCode = -1;
  const int ran = RunToolAndWait(progress, argv, nullptr, nullptr, kRunProgramTimeoutMs, &exitCode);
  // Only cancelling ends here. Otherwise the output decides: if it cannot be opened, the result is
  // 2.
  if (ran == 1) return 1;
  const int fd = OpenImageFileShared(output.c_str(), kImageFileLockTimeoutMs);
  if (fd < 0) return 2;
  LBufferedFileReader reader(fd);
  // A request built by hand, as the dispatcher would pass it. It collects the bit depth itself,
  // which reaches the caller only when decoding succeeds.
  LImageDecodeRequest request;
  request.fileSource = &reader;
  request.id = kImageCodecDNG;
  request.out = out;
  const int result = DecodeRawFile(progress, &request);
  close(fd);
  if (result == 0 && sourceBitsPerPixel) *sourceBitsPerPixel = request.sourceBitsPerPixel;
  return result;
}

int LGprImageSource::Open(LProgressHandler* progress) {
  // A source that already has its frame refuses to be opened again, which would append a second
  // one.
  if (frameCount > 0) return 2;
  LImageFrameRecord record;
  // The frame's format and bit depth are known only after a full decode, so that is done here and
  // its pixels are kept for DecodeFrame.
  const int result = ConvertGprAndDecode(progress, path.c_str(), &cache, &record.bitsPerPixel);
  if (result != 0) {
    cache.Clear();
    return result;
  }
  record.format = cache.GetFormat();
  return AppendFrame(record) ? 0 : 2;
}

int LGprImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  if (n != 1 || !out) return 2;
  if (cache.IsValid()) {
    // Moving hands over the pixels without a second copy. Clearing afterwards makes the next call
    // find no valid cache and convert the file again.
    out->MoveFrom(cache);
    cache.Clear();
    return out->IsValid() ? 0 : 2;
  }
  return ConvertGprAndDecode(progress, path.c_str(), out, nullptr);
}

// ---- Registration

namespace {

LImageSource* MakeGprSource(const LImageSourceParams& params) {
  return new (std::nothrow) LGprImageSource(params.path);
}

}  // namespace

bool RegisterRawCodec() {
  LImageCodecRoutes routes;
  routes.memoryDecoder = DecodeRawMemory;
  routes.fileDecoder = DecodeRawFile;
  bool all = RegisterImageCodec(kImageCodecDNG, routes) &&
             RegisterImageCodec(kImageCodecCR3, routes);
  // The call stands to the left of && so that one failed id does not keep the following ones from
  // being registered; all still remembers the failure.
  for (int32_t id = kImageCodecRAW; id <= kImageCodecRawSigma; ++id)
    all = RegisterImageCodec(id, routes) && all;
  return RegisterImageSourceFactory(kImageCodecGPR, MakeGprSource, true) && all;
}
