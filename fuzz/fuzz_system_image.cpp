// The photographic formats of the system image route from memory: the reader chosen by content
// (JPEG, PNG, TIFF, JPEG 2000, OpenEXR, ICO, ICNS), every frame up to a few, upright and at a
// reduced scale too: by a fixed least size or by a rule that asks for a share of the full size
// (the last byte of the input picks which), the rule taking a JPEG's own 4:2:0 planes or not, and
// asking for a smoothed reduction (its rows scaled to an eighth or not) or for point samples, and
// the file's own data kept with the picture or not (bits of the byte before it pick): kept data is
// a prefix of the input and still describes the pixels it was kept with. With bit 16 of that byte
// the first frame's rows may go straight into a PNG as they are read: that file, when the decode
// completes, is the one the whole picture's encoder writes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/imageio/SystemCodecs.h"
#include "codecs/imageio/SystemFrameReader.h"
#include "codecs/imageio/SystemImageRoute.h"
#include "image/model/LImageBuffer.h"

namespace {

// Asks for a quarter of whatever size the header declares, as a least size or as samples; or,
// slight, for a smooth shrink by an eighth with no smaller decode, as a resize to 99 % asks.
class QuarterRule final : public LDecodeSizeRule {
 public:
  QuarterRule(bool planes, bool sampling, bool scaling, bool slight)
      : planes(planes), sampling(sampling), scaling(scaling), slight(slight) {}
  void GetLeastSize(int32_t width, int32_t height, int32_t* minWidth,
                    int32_t* minHeight) override {
    if (sampling || slight) return;
    *minWidth = width / 4;
    *minHeight = height / 4;
  }
  bool GetSampledSize(int32_t width, int32_t height, int32_t* sampledWidth,
                      int32_t* sampledHeight) override {
    if (!sampling) return false;
    *sampledWidth = width / 4;
    *sampledHeight = height / 4;
    return true;
  }
  bool GetScaledSize(int32_t width, int32_t height, int32_t* scaledWidth,
                     int32_t* scaledHeight) override {
    if (sampling || !scaling) return false;
    *scaledWidth = slight ? width - width / 8 : width / 8;
    *scaledHeight = slight ? height - height / 8 : height / 8;
    return true;
  }
  bool TakesYCbCr420() const override { return planes; }

 private:
  bool planes, sampling, scaling, slight;
};

// Takes the rows into a PNG in memory.
class RowsIntoPng final : public LDecodeSizeRule {
 public:
  void GetLeastSize(int32_t, int32_t, int32_t*, int32_t*) override {}
  LScaledRowTarget* TakeRows(const LDecodedRowsFacts& facts) override {
    if (writer) return nullptr;
    writer.reset(NewPngRowWriter(facts, 6, 0, out));
    return writer.get();
  }
  bool TookRows() const override { return writer != nullptr; }

  LMemoryBlock block;
  LMemoryOutput memory{&block};
  LSystemOutput out{&memory};
  std::unique_ptr<LPngRowWriter> writer;
};

// Whether the rows the decoder wrote into a PNG as it read them make the file the whole
// picture's encoder writes.
bool RowsMakeTheWholePicturesFile(LSystemFrameReader& reader) {
  LDefaultProgressHandler progress;
  RowsIntoPng rows;
  LSystemDecodeOptions options;
  options.sizeRule = &rows;
  LImageBuffer none;
  int32_t bits = 0;
  if (reader.DecodeFrame(&progress, 1, options, &none, &bits) != 0 || !rows.TookRows()) return true;
  if (!rows.writer->Complete()) return false;
  LImageBuffer image;
  if (reader.DecodeFrame(&progress, 1, LSystemDecodeOptions(), &image, &bits) != 0) return false;
  LMemoryBlock block;
  LMemoryOutput memory(&block);
  LSystemOutput out(&memory);
  std::string error;
  if (!EncodePngFile(nullptr, image, 6, false, 0, out, error)) return true;  // memory refused
  return block.GetSize() == rows.block.GetSize() &&
         std::memcmp(block.GetData(), rows.block.GetData(), block.GetSize()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterSystemImageRoute();
  (void)registered;
  LDefaultProgressHandler progress;
  const LSystemInput input(data, size);
  std::unique_ptr<LSystemFrameReader> reader(CreateSystemFrameReader(input, -1));
  if (!reader || reader->Open(&progress, input) != 0) return 0;
  const uint64_t frames = reader->GetFrameCount();
  QuarterRule rule(size > 1 && (data[size - 2] & 1), size > 1 && (data[size - 2] & 2),
                   size > 1 && (data[size - 2] & 8), size > 1 && (data[size - 2] & 32));
  if (frames > 0 && size > 1 && (data[size - 2] & 16) && !RowsMakeTheWholePicturesFile(*reader))
    __builtin_trap();
  const int reduced = size > 0 ? data[size - 1] % 3 : 0;
  for (uint64_t n = 1; n <= frames && n <= 3; ++n) {
    LSystemDecodeOptions options;
    if (reduced == 1) options.minWidth = 8;  // a reduced decode where the format has one
    if (reduced == 2) options.sizeRule = &rule;
    options.keepEncodedData = size > 1 && (data[size - 2] & 4);
    LImageBuffer image;
    int32_t bits = 0;
    const int decoded = reader->DecodeFrame(&progress, n, options, &image, &bits);
    const LEncodedPictureRef& kept = image.GetEncodedPicture();
    if (kept && (decoded != 0 || !options.keepEncodedData || kept->size > size ||
                 std::memcmp(kept->data.get(), data, kept->size) != 0 || !kept->Describes(image)))
      __builtin_trap();
  }
  return 0;
}
