/*
 * Gives image readers and writers byte access by offset, picks the reader for an input and holds
 * their shared size, resolution and pixel checks. The input side clamps each read to a length
 * fixed at construction. The output side takes its starting position on first use, counts offsets
 * from there and refuses further seeks and writes once one has failed. Reader choice tries the
 * preferred registration, then built-in detection, then the other registered probes. The
 * registration table is shared between threads, so it is read and written under one mutex, while
 * probes and factories run after the mutex is released.
 */
#include "codecs/imageio/SystemFrameReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/files/LFileWriter.h"
#include "codecs/LImageCodec.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/imageio/SystemCodecs.h"
#include "image/model/LImageBuffer.h"

// ---- Input

LSystemInput::LSystemInput(int descriptor) : fd(descriptor) {
  struct stat info;
  // An empty file, a failed fstat or a negative descriptor leaves length at 0, so later reads
  // return 0 without touching the descriptor. The descriptor is borrowed: this class has no
  // destructor that closes it.
  if (descriptor >= 0 && fstat(descriptor, &info) == 0 && info.st_size > 0)
    length = static_cast<uint64_t>(info.st_size);
}

uint64_t LSystemInput::ReadAt(uint64_t offset, void* out, uint64_t count) const {
  if (offset >= length || !out) return 0;
  // Compares with length - offset because offset + count could wrap for a huge count; the line
  // above guarantees the subtraction cannot.
  if (count > length - offset) count = length - offset;
  if (bytes) {
    std::memcpy(out, bytes + offset, count);
    return count;
  }
  auto* to = static_cast<uint8_t*>(out);
  uint64_t done = 0;
  // pread may deliver fewer bytes than asked, so the loop continues from what has arrived. An
  // error or an early end of file gives a short count, which ReadExactly turns into false.
  while (done < count) {
    const ssize_t n = pread(fd, to + done, count - done, static_cast<off_t>(offset + done));
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
  return done;
}

// ---- Output

bool LSystemOutput::IsUsable() const {
  return (file && file->IsOpen()) || (memory && memory->writer.IsOpen());
}

// Fixes base once, at the first operation that needs a position. Bytes written to the file or
// memory output before then stay outside this output's offsets; if 100 bytes came first, offset 0
// here is byte 100 there.
void LSystemOutput::Start() {
  if (started) return;
  started = true;
  if (file) {
    const int64_t at = file->Tell();
    base = at > 0 ? static_cast<uint64_t>(at) : 0;
  } else if (memory) {
    base = memory->writer.GetPosition();
  }
  end = 0;
}

uint64_t LSystemOutput::Tell() {
  Start();
  if (file) {
    const int64_t at = file->Tell();
    return at >= 0 && static_cast<uint64_t>(at) >= base ? static_cast<uint64_t>(at) - base : 0;
  }
  return memory ? memory->writer.GetPosition() - base : 0;
}

bool LSystemOutput::Seek(uint64_t offset) {
  Start();
  if (failed) return false;
  // Seeking past the end leaves a gap that the next write fills with zeros.
  if (offset > end) {
    static const uint8_t zeros[4096] = {};
    // Goes to the current end first, so the padding extends the data and overwrites nothing. This
    // inner call cannot recurse again, since end is not greater than itself. With end at 10 and
    // offset at 5000, Write receives 4096 zeros, then 894, and moves end along each time.
    if (!Seek(end)) return false;
    while (end < offset) {
      const uint64_t n = offset - end < sizeof zeros ? offset - end : sizeof zeros;
      if (!Write(zeros, n)) return false;
    }
    return true;
  }
  if (file) {
    failed = file->Seek(static_cast<int64_t>(base + offset), SEEK_SET) < 0;
  } else if (memory) {
    memory->writer.Seek(base + offset);
    // The memory writer's Seek result is not used; comparing the position afterwards is what
    // detects a refused seek.
    failed = memory->writer.GetPosition() != base + offset;
  } else {
    failed = true;
  }
  return !failed;
}

bool LSystemOutput::Write(const void* data, uint64_t size) {
  Start();
  if (failed) return false;
  if (size == 0) return true;
  if (file) {
    failed = file->Write(data, size) != size;
  } else if (memory) {
    failed = !memory->Write(data, size);
  } else {
    failed = true;
  }
  if (!failed) {
    // end is the high-water mark, not the position: patching 4 bytes at offset 8 of a 1000-byte
    // output leaves end at 1000. Seek's gap filling and ReadAt's clamping both depend on it.
    const uint64_t at = Tell();
    if (at > end) end = at;
  }
  return !failed;
}

bool LSystemOutput::WriteAt(uint64_t offset, const void* data, uint64_t size) {
  return Seek(offset) && Write(data, size);
}

uint64_t LSystemOutput::ReadAt(uint64_t offset, void* out, uint64_t size) {
  Start();
  if (offset >= end) return 0;
  if (size > end - offset) size = end - offset;
  if (file) {
    auto* to = static_cast<uint8_t*>(out);
    uint64_t done = 0;
    while (done < size) {
      // pread takes an absolute file offset, hence base, and leaves the descriptor's own position
      // alone, so a following Write continues where it was.
      const ssize_t n = pread(file->GetDescriptor(), to + done, size - done,
                              static_cast<off_t>(base + offset + done));
      if (n <= 0) break;
      done += static_cast<uint64_t>(n);
    }
    return done;
  }
  if (!memory || !memory->writer.block) return 0;
  std::memcpy(out, memory->writer.block->bytes.Get() + base + offset, size);
  return size;
}

uint64_t LSystemOutput::Size() {
  Start();
  return end;
}

// ---- Registered readers

namespace {

struct RegisteredReader {
  LSystemContentProbe probe = nullptr;
  LSystemFrameReaderFactory factory = nullptr;
};

std::mutex gReadersLock;
RegisteredReader gReaders[kImageCodecCount];

constexpr uint64_t kProbeBytes = 64;

}  // namespace

bool RegisterSystemFrameReader(int32_t formatId, LSystemContentProbe probe,
                               LSystemFrameReaderFactory factory) {
  if (!IsValidImageCodecId(formatId)) return false;
  std::lock_guard<std::mutex> hold(gReadersLock);
  // A null factory stores an empty entry, dropping the probe as well, so lookups see the slot as
  // unregistered.
  gReaders[formatId] = factory ? RegisteredReader{probe, factory} : RegisteredReader{};
  return true;
}

LSystemFrameReader* CreateRegisteredFrameReader(const LSystemInput& input, int32_t formatId) {
  if (!IsValidImageCodecId(formatId)) return nullptr;
  RegisteredReader reader;
  {
    std::lock_guard<std::mutex> hold(gReadersLock);
    // Works on a copy so that the probe and factory run unlocked; std::mutex is not recursive, and
    // one that registered a reader itself would otherwise deadlock.
    reader = gReaders[formatId];
  }
  if (!reader.factory) return nullptr;
  uint8_t head[kProbeBytes] = {};
  const uint64_t length = input.ReadAt(0, head, sizeof head);
  // A missing probe accepts the input here, because the caller named the format. The search in
  // CreateSystemFrameReader skips readers without a probe, as nothing there ties them to the
  // content.
  return !reader.probe || reader.probe(head, length) ? reader.factory() : nullptr;
}

LSystemFrameReader* CreateSystemFrameReader(const LSystemInput& input, int32_t preferredFormatId) {
  if (LSystemFrameReader* preferred = CreateRegisteredFrameReader(input, preferredFormatId))
    return preferred;
  uint8_t head[kProbeBytes] = {};
  const uint64_t length = input.ReadAt(0, head, sizeof head);
  RegisteredReader readers[kImageCodecCount];
  {
    std::lock_guard<std::mutex> hold(gReadersLock);
    std::copy(std::begin(gReaders), std::end(gReaders), readers);
  }
  if (LSystemFrameReader* own = CreateOwnFrameReader(head, length)) return own;
  for (const RegisteredReader& reader : readers) {
    if (reader.factory && reader.probe && reader.probe(head, length)) return reader.factory();
  }
  return nullptr;
}

// ---- Helpers

bool IsDecodableSize(uint64_t width, uint64_t height, uint64_t inputBytes,
                     uint64_t maxPixelsPerByte, std::string& error) {
  constexpr uint64_t kAlwaysAccepted = uint64_t{64} << 20;
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    error = "The image has no size.";
    return false;
  }
  const uint64_t pixels = width * height;
  // Beyond the conversion's own limit of pixels, whatever the input: a blank fax page codes each
  // row in a bit, so a file of a kilobyte may soundly describe gigabytes of pixels.
  if (pixels / width == height && pixels > kMaxDecodedPixels) {
    error = "The image is too large to be decoded.";
    return false;
  }
  // With 8 pixels allowed per byte, 100,000,000 pixels need at least 12,500,000 input bytes. A
  // maxPixelsPerByte of 0 counts as 1, which avoids dividing by zero.
  if (pixels / width != height ||
      (pixels > kAlwaysAccepted && inputBytes < pixels / (maxPixelsPerByte ? maxPixelsPerByte : 1))) {
    error = "The image is larger than its data can describe.";
    return false;
  }
  return true;
}

bool CreateDecodedImage(LImageBuffer& out, uint64_t width, uint64_t height, uint64_t inputBytes,
                        uint64_t maxPixelsPerByte, std::string& error, int pixelFormat,
                        uint64_t stride) {
  if (!IsDecodableSize(width, height, inputBytes, maxPixelsPerByte, error)) return false;
  if (!out.CreateFromFormatWithStrides(
          LImageFormat(pixelFormat, static_cast<int>(width), static_cast<int>(height)), stride, 0,
          0) ||
      !out.GetWritablePixels()) {
    error = "There is not enough memory for the image.";
    return false;
  }
  return true;
}

uint32_t DotsPerInchToPixelsPerMetre(double dotsPerInch) {
  // Written as a negated comparison so that NaN also yields 0. The upper bound keeps the product
  // within uint32_t: 1e6 dots give about 39 million.
  if (!(dotsPerInch >= 1) || dotsPerInch > 1e6) return 0;
  const double whole = std::floor(dotsPerInch + 0.001);
  return static_cast<uint32_t>(whole * 39.3701 + 0.5);
}

uint32_t DotsPerCentimetreToPixelsPerMetre(double dotsPerCentimetre) {
  if (!(dotsPerCentimetre > 0) || dotsPerCentimetre > 1e6) return 0;
  return static_cast<uint32_t>(dotsPerCentimetre * 100.0 + 0.5);
}

void SetDecodedResolution(LImageBuffer& image, uint32_t x, uint32_t y) {
  if (x == 0 && y == 0) return;
  image.SetResolutionX(x);
  image.SetResolutionY(y);
}

double EncodedDotsPerInch(const LImageBuffer& image) { return image.GetResolutionX() * 0.0254; }

// The result points either at image or at storage, so both must outlive its use. storage is left
// untouched when no conversion is needed.
const LImageBuffer* AsBgra(const LImageBuffer& image, LImageBuffer& storage) {
  if (image.GetPixelFormat() == PixelFormatBGRA32 && image.GetPixels()) return &image;
  LImageFormat format(PixelFormatBGRA32, image.GetWidth(), image.GetHeight());
  format.SetResolutionX(image.GetResolutionX());
  format.SetResolutionY(image.GetResolutionY());
  format.SetPixelAspectRatio(image.GetPixelAspectRatio());
  if (!storage.CreateFromFormat(format) || !storage.ConvertFrom(image)) return nullptr;
  // Set again after ConvertFrom so that the copy ends with the source's resolution whatever the
  // conversion left there.
  storage.SetResolutionX(image.GetResolutionX());
  storage.SetResolutionY(image.GetResolutionY());
  return &storage;
}

bool HasTransparency(const LImageBuffer& bgra) {
  const uint8_t* pixels = bgra.GetPixels();
  if (!pixels) return false;
  for (int y = 0; y < bgra.GetHeight(); ++y) {
    const uint8_t* row = pixels + uint64_t(y) * bgra.GetStride();
    // ANDs a row's alpha bytes together: the result stays 0xFF when each is 255, and a single 254
    // clears a bit. Rows are tested one at a time, so the scan stops after the first row that is
    // not opaque.
    uint8_t all = 0xFF;
    for (int x = 0; x < bgra.GetWidth(); ++x) all &= row[4 * x + 3];
    if (all != 0xFF) return true;
  }
  return false;
}
