// The forgiving XML reader and its two writers. A document read without a syntax error is
// written compactly, read again and written again: the two texts must be the same. A copy of
// the tree must write the same text as the tree.
#include <cstddef>
#include <cstdint>

#include "base/settings/LXmlNode.h"
#include "fuzz/FuzzSupport.h"

namespace {

void WriteCompactDocument(const LXmlNode& document, LStringLongTemplate<char>& out) {
  for (const LXmlNode* node = document.children; node; node = node->next) node->WriteCompact(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LXmlNode document;
  char error[260];
  const int result = ParseXmlText(document, qvfuzz::InputText(data, size).c_str(), nullptr, error);
  if (result != 0) return 0;

  LStringLongTemplate<char> indented, compact;
  WriteXmlDocument(document, indented);
  WriteCompactDocument(document, compact);
  const LXmlNode copy(document);
  LStringLongTemplate<char> copied;
  WriteCompactDocument(copy, copied);
  if (!qvfuzz::SameText(compact, copied)) qvfuzz::Disagree("a copied document writes other text");

  if (error[0]) return 0;
  LXmlNode again;
  char againError[260];
  if (ParseXmlText(again, compact.CStr(), nullptr, againError) != 0 || againError[0])
    qvfuzz::Disagree("a written document does not read back");
  LStringLongTemplate<char> second;
  WriteCompactDocument(again, second);
  if (!qvfuzz::SameText(compact, second)) qvfuzz::Disagree("a document changes when read back");
  return 0;
}
