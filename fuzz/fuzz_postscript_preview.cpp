// The header of a PostScript file searched for its preview: the signature check, the collecting
// of blocks up to the end-of-comments marker (split across blocks too) and the thumbnail inside.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/builtin/PostScriptPreview.h"
#include "image/model/LImageBuffer.h"
#include "pdf/document/LPDFMetadata.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size, at;
};

uint64_t Serve(void* context, char* buffer, uint64_t size) {
  auto* input = static_cast<Input*>(context);
  const uint64_t n = std::min<uint64_t>(size, input->size - input->at);
  if (n) std::memcpy(buffer, input->data + input->at, n);
  input->at += n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterPostScriptPreviewReader(), true);
  (void)registered;
  Input input{data, size, 0};
  LImageBuffer image;
  ReadPostScriptPreviewFrom(nullptr, &image, &Serve, &input);
  return 0;
}
