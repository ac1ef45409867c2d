// TIFF through the libtiff component, by both routes the code has: the reader opening a path
// itself (then reading the first few pages), and the file-side decoder's route, where the reader
// takes over a descriptor. Both must agree on the page count and on the first page. The
// system's libtiff stands in for the component, so that nothing is looked up or installed (the
// component is that library on Debian).
#include <fcntl.h>

#include <cstddef>
#include <cstdint>

#include "codecs/TiffComponentReader.h"
#include "fuzz/FuzzSupport.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr char kLibtiff[] = "/usr/lib/x86_64-linux-gnu/libtiff.so.6";

// A fax page compresses a blank row to a bit or two, so a file of a few hundred bytes may hold a
// sound page of tens of millions of pixels. Such a page is read once; reading it again (the
// next pages, the other route) would only spend the fuzzer's time on libtiff's pixel loops.
constexpr uint64_t kComparedPixels = uint64_t{1} << 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::MemoryFile file(data, size);
  if (!file.IsOpen()) return 0;
  LTiffReader byPath(file.path);
  byPath.UseLibrary(kLibtiff);
  const int opened = byPath.Open(nullptr);
  LImageBuffer first;
  int firstResult = 2;
  const int pages = opened != 0 ? 0 : byPath.GetPageCount() < 3 ? byPath.GetPageCount() : 3;
  for (int page = 1; page <= pages; ++page) {
    LImageBuffer image;
    const int result = byPath.ReadPage(nullptr, image, page);
    if (page == 1) {
      firstResult = result;
      if (result == 0) first.MoveFrom(image);
    }
    if (uint64_t{byPath.GetWidth()} * byPath.GetHeight() > kComparedPixels) return 0;
  }

  LTiffReader byDescriptor("");
  byDescriptor.UseLibrary(kLibtiff);
  if (byDescriptor.OpenDescriptor(nullptr, fcntl(file.fd, F_DUPFD_CLOEXEC, 0)) != opened ||
      byDescriptor.GetPageCount() != byPath.GetPageCount())
    qvfuzz::Disagree("the path and descriptor routes open differently");
  if (opened != 0) return 0;
  LImageBuffer image;
  if (byDescriptor.ReadPage(nullptr, image, 1) != firstResult ||
      (firstResult == 0 && !qvfuzz::SameImage(first, image)))
    qvfuzz::Disagree("the path and descriptor routes read the first page differently");
  return 0;
}
