// TIFF through the libtiff component: the reader opens the file by its path, counts the pages
// and reads them (the first few) into images. The system's libtiff stands in for the component,
// so that nothing is looked up or installed (the component is that library on Debian).
#include <cstddef>
#include <cstdint>

#include "codecs/TiffComponentReader.h"
#include "fuzz/FuzzSupport.h"
#include "image/model/LImageBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::MemoryFile file(data, size);
  if (!file.IsOpen()) return 0;
  LTiffReader reader(file.path);
  reader.UseLibrary("/usr/lib/x86_64-linux-gnu/libtiff.so.6");
  if (reader.Open(nullptr) != 0) return 0;
  const int pages = reader.GetPageCount() < 3 ? reader.GetPageCount() : 3;
  for (int page = 1; page <= pages; ++page) {
    LImageBuffer image;
    reader.ReadPage(nullptr, image, page);
  }
  return 0;
}
