#include "image/filters/BoxBlur.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/PixelFormats.h"

namespace {

// Columns are blurred this many bytes wide at a time, so that a column pass walks whole cache
// lines down the image instead of one pixel per row.
constexpr int kStripBytes = 64;

// n / d by one multiply. Wide: exact for 32-bit n and d with the reciprocal ceil(2^64 / d).
// Narrow: exact for n < 2^24 and 2 <= d <= 2^17 with ceil(2^41 / d), and the product fits 64
// bits, which lets the compiler do many lanes at once.
constexpr int kNarrowShift = 41;
template <bool kNarrow>
inline uint64_t Reciprocal(uint64_t d) {
  if constexpr (kNarrow) return ((uint64_t{1} << kNarrowShift) + d - 1) / d;
  return UINT64_MAX / d + 1;
}
template <bool kNarrow>
inline uint8_t DivideBy(uint32_t n, uint64_t reciprocal) {
  if constexpr (kNarrow) return static_cast<uint8_t>(n * reciprocal >> kNarrowShift);
  return static_cast<uint8_t>((static_cast<unsigned __int128>(reciprocal) * n) >> 64);
}
// Windows of up to this many samples keep their sums below 2^24.
constexpr int64_t kMaxNarrowWindow = 65793;

// Blurs `lanes` independent byte channels along one line of `length` positions, position k at
// base + k x step, with the window radius r (at least 1, and 2r + 1 <= length). The ring keeps
// the original bytes of the last 2r + 1 positions read, so the line is blurred in place: the
// writer stays behind the reader. kLanes fixes the lane count at compile time (0: `lanes`).
template <int kLanes, bool kNarrow>
void BlurLine(uint8_t* base, int64_t step, int64_t length, int lanesAtRun, int64_t r, uint8_t* ring,
              uint32_t* sums) {
  const int lanes = kLanes ? kLanes : lanesAtRun;
  const int64_t window = 2 * r + 1;
  std::memset(sums, 0, sizeof(uint32_t) * lanes);
  for (int64_t k = 0; k <= r; ++k) {
    const uint8_t* in = base + k * step;
    uint8_t* slot = ring + k * lanes;
    for (int c = 0; c < lanes; ++c) {
      slot[c] = in[c];
      sums[c] += in[c];
    }
  }
  int64_t n = r + 1;
  uint64_t reciprocal = Reciprocal<kNarrow>(n);
  int64_t slotIndex = r + 1;  // (i + r + 1) mod window: the slot of pixel i - r
  uint8_t* out = base;
  const uint8_t* in = base + (r + 1) * step;
  for (int64_t i = 0; i < length; ++i, out += step) {
    for (int c = 0; c < lanes; ++c) out[c] = DivideBy<kNarrow>(sums[c], reciprocal);
    uint8_t* slot = ring + slotIndex * lanes;
    if (i + r + 1 >= length) {
      for (int c = 0; c < lanes; ++c) sums[c] -= slot[c];
      reciprocal = Reciprocal<kNarrow>(--n);
    } else if (n == window) {
      for (int c = 0; c < lanes; ++c) {
        sums[c] += in[c] - slot[c];  // modular: the sum itself never goes negative
        slot[c] = in[c];
      }
      in += step;
    } else {
      for (int c = 0; c < lanes; ++c) {
        slot[c] = in[c];
        sums[c] += in[c];
      }
      in += step;
      reciprocal = Reciprocal<kNarrow>(++n);
    }
    if (++slotIndex == window) slotIndex = 0;
  }
}

// The formats whose colour word is each byte of the pixel on its own (or constant alpha that
// writes ignore): averaging the bytes is averaging the channels.
int BytesPerByteChannelPixel(int format) {
  switch (format) {
    case PixelFormatBGRA32:
    case PixelFormatRGBA32:
      return 4;
    case PixelFormatBGR24:
    case PixelFormatRGB24:
      return 3;
    case PixelFormatIndex8:
      return 1;
    default:
      return 0;
  }
}

// Sums of 2r + 1 bytes stay inside 32 bits.
constexpr int64_t kMaxByteWindow = 0xFFFFFFFFll / 255;

template <bool kNarrow>
int BlurBandBytes(LProgressHandler* progress, uint8_t* pixels, uint64_t stride, int bpp,
                  bool horizontal, int64_t first, int64_t end, int64_t length, int64_t r) {
  const int64_t window = 2 * r + 1;
  const int ringLanes = horizontal ? bpp : kStripBytes;
  uint8_t* ring = NewArrayChecked<uint8_t>(static_cast<uint64_t>(window) * ringLanes);
  if (!ring) return 2;
  uint32_t sums[kStripBytes];
  int result = 0;
  if (horizontal) {
    for (int64_t y = first; y < end && result == 0; ++y) {
      uint8_t* row = pixels + static_cast<uint64_t>(y) * stride;
      switch (bpp) {
        case 4:
          BlurLine<4, kNarrow>(row, 4, length, 4, r, ring, sums);
          break;
        case 3:
          BlurLine<3, kNarrow>(row, 3, length, 3, r, ring, sums);
          break;
        default:
          BlurLine<1, kNarrow>(row, 1, length, 1, r, ring, sums);
          break;
      }
      if (progress->IsCancelled()) result = 1;
    }
  } else {
    const int64_t stripPixels = kStripBytes / bpp;
    for (int64_t x = first; x < end && result == 0; x += stripPixels) {
      const int64_t columns = std::min(stripPixels, end - x);
      uint8_t* top = pixels + x * bpp;
      const int64_t step = static_cast<int64_t>(stride);
      if (columns * bpp == kStripBytes) {
        BlurLine<kStripBytes, kNarrow>(top, step, length, kStripBytes, r, ring, sums);
      } else {
        BlurLine<0, kNarrow>(top, step, length, static_cast<int>(columns * bpp), r, ring, sums);
      }
      if (progress->IsCancelled()) result = 1;
    }
  }
  delete[] ring;
  return result;
}

// Any format the pixel cursors read and write, one colour word at a time.
int BlurBandWords(LProgressHandler* progress, LImageBuffer& image, bool horizontal, int64_t first,
                  int64_t end, int64_t length, int64_t r) {
  const int orientation = horizontal ? 0 : 4;
  LImagePixelReader reader(image, orientation);
  LImagePixelWriter writer(image, orientation);
  if (!reader.HasMore() || !writer.HasMore()) return 2;
  const int64_t window = 2 * r + 1;
  uint32_t* ring = NewArrayChecked32(static_cast<uint64_t>(window));
  if (!ring) return 2;
  for (int64_t line = first; line < end; ++line) {
    reader.MoveTo(0, static_cast<int>(line));
    writer.MoveTo(0, static_cast<int>(line));
    uint64_t sums[4] = {};
    const auto add = [&](uint32_t colour, int sign) {
      for (int c = 0; c < 4; ++c) {
        sums[c] += static_cast<uint64_t>(sign) * ((colour >> (8 * c)) & 0xFF);
      }
    };
    for (int64_t k = 0; k <= r; ++k, reader.Next()) {
      ring[k] = reader.GetPixel();
      add(ring[k], 1);
    }
    int64_t n = r + 1;
    for (int64_t i = 0; i < length; ++i) {
      uint32_t colour = 0;
      for (int c = 0; c < 4; ++c) colour |= static_cast<uint32_t>(sums[c] / n) << (8 * c);
      writer.SetPixel(&colour);
      writer.Next();
      const int64_t slot = (i + r + 1) % window;
      if (i + r + 1 >= length) {
        add(ring[slot], -1);
        --n;
      } else {
        if (n == window) add(ring[slot], -1);
        ring[slot] = reader.GetPixel();
        add(ring[slot], 1);
        reader.Next();
        if (n < window) ++n;
      }
    }
    if (progress->IsCancelled()) {
      delete[] ring;
      return 1;
    }
  }
  delete[] ring;
  return 0;
}

}  // namespace

int BoxBlurBand(LProgressHandler* progress, LImageBuffer& image, bool horizontal,
                uint64_t firstLine, uint64_t lineCount, uint64_t radius) {
  LDefaultProgressHandler unwatched;
  if (!progress) progress = &unwatched;
  if (radius == 0) return 0;
  const int format = image.GetPixelFormat();
  // The cursors read these as constant magenta and ignore writes: nothing could change.
  if (format >= PixelFormatYUYV422 && format <= PixelFormatIndex4) return 0;
  LImagePixelWriter probe(image, 0);
  if (!probe.HasMore()) return 2;
  const int64_t length = horizontal ? image.GetWidth() : image.GetHeight();
  const uint64_t lines = static_cast<uint64_t>(horizontal ? image.GetHeight() : image.GetWidth());
  if (firstLine >= lines) return 0;
  const int64_t end = static_cast<int64_t>(firstLine + std::min(lineCount, lines - firstLine));
  const int64_t first = static_cast<int64_t>(firstLine);
  const int64_t r = static_cast<int64_t>(std::min<uint64_t>(radius, (length - 1) / 2));
  // A window of one pixel leaves every pixel as it is.
  if (r == 0) return progress->IsCancelled() ? 1 : 0;
  const int bpp = BytesPerByteChannelPixel(format);
  if (bpp != 0 && 2 * r + 1 <= kMaxByteWindow) {
    const auto run = 2 * r + 1 <= kMaxNarrowWindow ? &BlurBandBytes<true> : &BlurBandBytes<false>;
    return run(progress, probe.start, image.GetStride(), bpp, horizontal, first, end, length, r);
  }
  return BlurBandWords(progress, image, horizontal, first, end, length, r);
}

LImageBandThread::LImageBandThread(LImageBuffer& image, bool horizontal, uint64_t firstLine,
                                   uint64_t lineCount, uint64_t radius)
    : LThread("LImageBandThread"),
      horizontal(horizontal),
      firstLine(firstLine),
      lineCount(lineCount),
      radius(radius),
      image(&image) {}

LImageBandThread::~LImageBandThread() { StopAndWait(); }

void LImageBandThread::Run() {
  result = BoxBlurBand(this, *image, horizontal, firstLine, lineCount, radius);
  doneSignal.Set();
}

namespace {

struct PassThreads {
  LImageBandThread* threads[kMaxBoxBlurBands] = {};
  bool started[kMaxBoxBlurBands] = {};
  uint64_t count = 0;

  ~PassThreads() { DeleteAll(); }

  // Waits for every started band to have returned (without asking it to stop), then deletes.
  void JoinAndDeleteAll() {
    LDefaultProgressHandler unwatched;
    for (uint64_t i = 0; i < count; ++i) {
      if (started[i]) unwatched.WaitForSignalInfinite(threads[i]->exitedSignal);
    }
    DeleteAll();
  }

  // Each destructor stops its thread and joins it.
  void DeleteAll() {
    for (uint64_t i = 0; i < count; ++i) {
      delete threads[i];
      threads[i] = nullptr;
      started[i] = false;
    }
    count = 0;
  }
};

}  // namespace

int RunBoxBlurPasses(LProgressHandler* progress, const BoxBlurJob& job) {
  LDefaultProgressHandler unwatched;
  if (!progress) progress = &unwatched;
  uint64_t passCount = 0;
  if (!job.image || job.bands == 0 || __builtin_mul_overflow(job.passes, 2, &passCount)) return 2;
  LImageBuffer& image = *job.image;
  // A store made on first access must not be made by several bands at once.
  image.EnsurePixelStore();
  PassThreads pass;
  for (uint64_t e = 0; e < passCount; ++e) {
    const bool horizontal = e < job.passes;
    const int64_t size = horizontal ? image.GetHeight() : image.GetWidth();
    const uint64_t lines = static_cast<uint64_t>(std::max<int64_t>(size, 0));
    // Every band gets at least one line, so no band is left without work or reaches into
    // another's lines.
    const uint64_t bands = std::max<uint64_t>(1, std::min({job.bands, kMaxBoxBlurBands, lines}));
    const uint64_t h = lines / bands;
    pass.count = lines ? bands : 0;
    for (uint64_t i = 0; i < pass.count; ++i) {
      const uint64_t count = i + 1 == bands ? lines - (bands - 1) * h : h;
      LImageBandThread* thread =
          new (std::nothrow) LImageBandThread(image, horizontal, i * h, count, job.radius);
      pass.threads[i] = thread;
      if (thread && thread->doneSignal.ReadFd() >= 0) {
        pass.started[i] = thread->Start(kDefaultThreadPriority);
      }
      // A band without a thread runs here, so the pass still blurs every line.
      if (!pass.started[i]) {
        BoxBlurBand(thread ? static_cast<LProgressHandler*>(thread) : progress, image, horizontal,
                    i * h, count, job.radius);
      }
    }
    for (uint64_t i = 0; i < pass.count; ++i) {
      if (pass.started[i] && progress->WaitForSignalInfinite(pass.threads[i]->doneSignal) != 0) {
        break;
      }
    }
    progress->SetProgress(static_cast<double>(e + 1) / static_cast<double>(passCount));
    if (progress->IsCancelled()) {
      for (uint64_t i = 0; i < pass.count; ++i) {
        if (pass.threads[i]) pass.threads[i]->RequestStop();
      }
      pass.DeleteAll();
      return 1;
    }
    // A wait that ended early without a cancellation must not let the next pass, which runs
    // across these lines, overlap bands still at work.
    pass.JoinAndDeleteAll();
  }
  return 0;
}
