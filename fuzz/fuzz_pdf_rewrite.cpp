// Compress PDF from memory to memory: the document is opened, collected and written again with
// every stream offered to re-encoding. What the rewrite writes must open again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/threads/LProgressHandler.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/write/LPDFWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LPDFWriter writer;
  auto* source = new (std::nothrow) LPDFWriterSource;
  if (!source) return 0;
  source->SetMemory(data, size);
  if (!writer.AddSource(source)) return 0;
  writer.compress = true;
  writer.lossy = size % 2 == 1;
  writer.quality = 60;
  LPDFMemorySink out;
  LDefaultProgressHandler progress;
  if (writer.WriteTo(&progress, out) != 0) return 0;
  LPDFDocument reopened;
  if (reopened.OpenMemory(&progress, out.GetData(), out.GetSize(), 0, nullptr) != 0) abort();
  return 0;
}
