// The comment header of an Illustrator thumbnail (private data of a page, or the start of a
// PostScript-based file): header line, begin-data line, Hex, ASCII85 and binary data, palette and
// run-length pixels.
#include <cstddef>
#include <cstdint>

#include "image/model/LImageBuffer.h"
#include "pdf/document/LPDFMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LImageBuffer image;
  ParseIllustratorThumbnail(&image, reinterpret_cast<const char*>(data), size);
  return 0;
}
