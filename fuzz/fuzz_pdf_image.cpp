// Image XObjects from memory: the input is a PDF fragment whose object 1 is the image stream
// (its masks may be further objects); the first byte sets the pixel budget. The image is
// decoded, and decoded again as a stencil mask.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "pdf/colour/LPDFImage.h"
#include "pdf/core/LPDFFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  LPDFFile file;
  if (!file.OpenMemory(data, size)) return 0;
  LDefaultProgressHandler progress;
  file.ReadCrossReference(&progress);
  LPDFReference reference(&file, 1, 0);
  LPDFHolder<LPDFStream> stream(reference.LoadStream());
  if (!stream) return 0;
  LPDFImage image(&file);
  if (!image.LoadFromStream(stream.Get())) return 0;
  // Budgets keep every decode small: a header may claim any size.
  image.SetPixelBudget(data[0] % 2 ? 4096u : 65536u);
  LImageBuffer out;
  image.Decode(&progress, out);
  LImageBuffer stencil;
  LRGBColor fill;
  fill.red = 0xFF00;
  image.DecodeStencilMask(&progress, stencil, fill);
  return 0;
}
