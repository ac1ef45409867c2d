// WebP from memory and from a file: the still decoder on both sides (which must agree), and the
// frame source over the file: every frame of the first few in order, then the first again (the
// animation decoder starting over).
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "codecs/WebPComponent.h"
#include "codecs/formats/WebPCodec.h"
#include "fuzz/FuzzSupport.h"

namespace {

int DecodeEitherSide(LProgressHandler* progress, LImageDecodeRequest* request) {
  return request->memorySource ? DecodeWebPImage(progress, request)
                               : DecodeWebPImageFile(progress, request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LWebPComponent* webp = GetWebPComponent();
  if (!webp) return 0;
  WebPBitstreamFeatures features;
  // Large pictures are legal (up to 16383 on a side) but only slow the search.
  if (webp->WebPGetFeaturesInternal(data, size, &features, WEBP_DECODER_ABI_VERSION) !=
          VP8_STATUS_OK ||
      uint64_t(features.width) * uint64_t(features.height) > (1u << 18))
    return 0;
  qvfuzz::DecodeBothSides(DecodeEitherSide, kImageCodecWEBP, data, size);
  qvfuzz::MemoryFile file(data, size);
  if (!file.IsOpen()) return 0;
  LBufferedFileReader reader(file.fd);
  LWebPImageSource source(&reader);
  LDefaultProgressHandler progress;
  if (source.Open(&progress) == 0) {
    const uint64_t frames = source.GetFrameCount() < 6 ? source.GetFrameCount() : 6;
    LImageBuffer image;
    for (uint64_t n = 1; n <= frames; ++n) source.DecodeFrame(&progress, &image, n);
    if (frames > 1) source.DecodeFrame(&progress, &image, 1);
  }
  source.Close();
  reader.fd = -1;  // the memory file's
  return 0;
}
