// Embedded colour profiles: the header check and description of the bytes as a profile, the
// colour-management library's reading of them and a conversion through them, the same bytes
// cut into JPEG profile segments (the first byte picks the cut) and joined again, and the WebP
// container's profile chunk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/ColourConversion.h"
#include "codecs/formats/WebPCodec.h"
#include "image/model/LColourProfile.h"
#include "image/model/LImageBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LColourProfileRef profile = LColourProfile::FromBytes(data, size);
  if (profile) {
    (void)profile->Description();
    LImageBuffer image;
    if (image.Create(3, 2, PixelFormatBGRA32)) {
      const uint32_t colour = 0xFF806040;
      image.Fill(&colour);
      image.SetColourProfile(profile);
      ConvertToSRGB(image);
    }
    // Back into the profile's own space from sRGB.
    LImageBuffer back;
    if (back.Create(2, 2, PixelFormatRGB24)) ConvertColourSpace(back, profile);
  }
  // Segments of the profile signature over the input, in the order the first byte says.
  if (size > 1) {
    const size_t pieces = 1 + data[0] % 4;
    const size_t step = (size - 1) / pieces + 1;
    std::vector<std::string> segments;
    for (size_t i = 0; i < pieces; ++i) {
      const size_t from = 1 + i * step;
      if (from > size) break;
      const size_t to = from + step < size ? from + step : size;
      std::string s = std::string(kJpegIccSignature, 12);
      s += char(((data[0] >> 2) & 1) ? pieces - i : i + 1);
      s += char(pieces);
      s.append(reinterpret_cast<const char*>(data + from), to - from);
      segments.push_back(s);
    }
    LJpegIccAssembler assembler;
    for (const std::string& s : segments)
      assembler.AddSegment(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    LColourProfileRef joined = assembler.Finish();
    if (joined) (void)SplitJpegIccSegments(*joined);
  }
  (void)FindWebPColourProfile(data, size);
  return 0;
}
