// Animated PNG from a file: the chunk scan, every frame of the first few composed in order and
// the first again (a restart at its key frame), and the writer's copy of those frames read back
// to the same pixels.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "base/files/LFileWriter.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/ApngCodec.h"
#include "codecs/imageio/SystemImageRoute.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr uint64_t kLargest = 1u << 16;  // legal beyond, but only slows the search
constexpr uint64_t kFrames = 6;

// Writes the frames as an animation and checks that it reads back to them.
void CheckWriterAgrees(const LImageBuffer* frames, uint64_t count) {
  const int fd = memfd_create("fuzz-apng-out", MFD_CLOEXEC);
  if (fd < 0) return;
  LFileWriter output(fd);
  LApngWriter writer(&output, nullptr);
  for (uint64_t i = 0; i < count; ++i)
    if (!writer.AddFrame(frames[i], 40)) qvfuzz::Disagree("the writer refused a decoded frame");
  if (!writer.Finish()) qvfuzz::Disagree("the writer could not finish");
  LBufferedFileReader in(output.GetDescriptor());
  LApngImageSource source(&in, 16);
  LDefaultProgressHandler progress;
  if (source.Open(&progress) != 0 || source.GetFrameCount() != count)
    qvfuzz::Disagree("the written animation does not open");
  for (uint64_t n = 1; n <= count; ++n) {
    LImageBuffer back;
    if (source.DecodeFrame(&progress, &back, n) != 0 || !qvfuzz::SameImage(back, frames[n - 1]))
      qvfuzz::Disagree("a written frame reads back different");
  }
  in.fd = -1;  // the writer's
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterSystemImageRoute();
  (void)registered;
  qvfuzz::MemoryFile file(data, size);
  if (!file.IsOpen()) return 0;
  LApngReader scan;
  if (!scan.Open(file.fd) ||
      uint64_t(scan.GetCanvasWidth()) * scan.GetCanvasHeight() > kLargest)
    return 0;
  LBufferedFileReader reader(file.fd);
  LApngImageSource source(&reader, 16);
  LDefaultProgressHandler progress;
  if (source.Open(&progress) != 0) return 0;
  const uint64_t frames = source.GetFrameCount() < kFrames ? source.GetFrameCount() : kFrames;
  LImageBuffer images[kFrames];
  bool all = frames > 0;
  for (uint64_t n = 1; n <= frames; ++n) all = source.DecodeFrame(&progress, &images[n - 1], n) == 0 && all;
  if (frames > 1) {
    LImageBuffer again;
    if (source.DecodeFrame(&progress, &again, 1) == 0 && all && !qvfuzz::SameImage(again, images[0]))
      qvfuzz::Disagree("frame 1 differs when decoded again");
  }
  if (frames > 2) {
    LImageBuffer again;
    if (source.DecodeFrame(&progress, &again, frames) == 0 && all &&
        !qvfuzz::SameImage(again, images[frames - 1]))
      qvfuzz::Disagree("the last frame differs when reached from its key frame");
  }
  reader.fd = -1;  // the memory file's
  if (all) CheckWriterAgrees(images, frames);
  return 0;
}
