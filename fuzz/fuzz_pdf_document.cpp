// A whole document from memory: open (header, cross-reference data or the recovery scan,
// security check with an empty password, catalog, metadata, page tree), both thumbnails, then
// every page's content and every object the index names, as a value, a dictionary and a stream.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/document/LPDFDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LPDFDocument document;
  LDefaultProgressHandler progress;
  const int opened = document.OpenMemory(&progress, data, size, 0, nullptr);
  LPDFFile* file = document.GetFile();
  if (!file) return 0;
  if (opened == 0) {
    LImageBuffer thumbnail;
    document.GetXmpThumbnail(&thumbnail);
    document.GetIllustratorThumbnail(&thumbnail);
    for (uint64_t p = 1; p <= document.GetPageCount() && p <= 1000; ++p) {
      LPDFObject* page = document.GetPage(p);
      if (!page || page->GetKind() != kPDFKindDictionary) continue;
      LPDFObject* contents = static_cast<LPDFDictionary*>(page)->GetNoRef("Contents");
      if (contents && contents->GetKind() == kPDFKindReference) {
        LPDFHolder<LPDFStream> stream(static_cast<LPDFReference*>(contents)->LoadStream());
      }
    }
  }
  const int32_t highest = file->GetMaxObjectNumber();
  for (int32_t n = 1; n <= highest && n <= 2000; ++n) {
    LPDFReference ref(file, n, 0);
    LPDFHolder<LPDFObject> object(ref.Resolve());
    LPDFHolder<LPDFDictionary> dict(ref.ResolveDictionary());
    LPDFHolder<LPDFStream> stream(ref.LoadStream());
  }
  return 0;
}
