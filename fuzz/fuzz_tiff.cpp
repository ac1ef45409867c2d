// TIFF through the route that reads and writes it: the input is read from memory in place (no
// file, no second open) by the route's own page reader, whose sample conversions (grey, palette,
// RGB, CMYK, CIELab, 1 to 16 bits and floats, strips and tiles, contiguous and planar), alpha
// and orientation code are ours; libtiff only parses and decompresses. A few pages are read,
// upright and as stored; a small first page is written back through the page writer and must
// read back at its size. The last byte picks whether pages are turned and whether they are asked
// for at a small least size (bilevel pages are then reduced while read), so that every way is
// reached without reading every page several times.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/imageio/SystemCodecs.h"
#include "fuzz/FuzzSupport.h"
#include "image/model/LImageBuffer.h"

namespace {

// Pages past this are read, but not written back: the writer's cost grows with the pixels, not
// with what the input can reach.
constexpr uint64_t kRewrittenPixels = uint64_t{1} << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || !IsTiffContent(data, size)) return 0;
  LDefaultProgressHandler progress;
  const LSystemInput input(data, size);
  std::unique_ptr<LSystemFrameReader> reader(NewTiffFrameReader());
  if (!reader || reader->Open(&progress, input) != 0) return 0;
  LSystemDecodeOptions options;
  options.applyOrientation = data[size - 1] % 2 == 0;
  if (data[size - 1] & 2) options.minWidth = options.minHeight = 8;
  LImageBuffer first;
  for (uint64_t n = 1; n <= reader->GetFrameCount() && n <= 3; ++n) {
    LImageBuffer image;
    int32_t bits = 0;
    if (reader->DecodeFrame(&progress, n, options, &image, &bits) != 0) continue;
    if (n == 1) first.MoveFrom(image);
  }
  if (!first.IsValid() ||
      uint64_t(first.GetWidth()) * uint64_t(first.GetHeight()) > kRewrittenPixels)
    return 0;
  LMemoryBlock block;
  LMemoryOutput memory(&block);
  LSystemOutput output(&memory);
  std::string error;
  const LImageBuffer* pages[] = {&first};
  if (!EncodeTiffFile(&progress, pages, 1, output, error))
    qvfuzz::Disagree("a page that was read cannot be written");
  const LSystemInput written(block.GetData(), block.GetSize());
  std::unique_ptr<LSystemFrameReader> again(NewTiffFrameReader());
  LImageBuffer back;
  int32_t bits = 0;
  if (!again || again->Open(&progress, written) != 0 ||
      again->DecodeFrame(&progress, 1, LSystemDecodeOptions(), &back, &bits) != 0 ||
      back.GetWidth() != first.GetWidth() || back.GetHeight() != first.GetHeight())
    qvfuzz::Disagree("a written page does not read back");
  return 0;
}
