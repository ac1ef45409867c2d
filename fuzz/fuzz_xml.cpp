// The forgiving XML reader and its two writers. A document read without a syntax error is
// written compactly, read again and written again: the two texts must be the same. A copy of
// the tree must write the same text as the tree.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/settings/LXmlNode.h"
#include "fuzz/FuzzSupport.h"

namespace {

void WriteCompactDocument(const LXmlNode& document, LStringLongTemplate<char>& out) {
  for (const LXmlNode* node = document.children; node; node = node->next) node->WriteCompact(out);
}

bool SameText(const LStringLongTemplate<char>& a, const LStringLongTemplate<char>& b) {
  return a.Length() == b.Length() && memcmp(a.CStr(), b.CStr(), a.Length()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = new char[size + 1];
  memcpy(text, data, size);
  text[size] = 0;
  LXmlNode document;
  char error[260];
  const int result = ParseXmlText(document, text, nullptr, error);
  delete[] text;
  if (result != 0) return 0;

  LStringLongTemplate<char> indented, compact;
  WriteXmlDocument(document, indented);
  WriteCompactDocument(document, compact);
  const LXmlNode copy(document);
  LStringLongTemplate<char> copied;
  WriteCompactDocument(copy, copied);
  if (!SameText(compact, copied)) qvfuzz::Disagree("a copied document writes other text");

  if (error[0]) return 0;
  LXmlNode again;
  char againError[260];
  if (ParseXmlText(again, compact.CStr(), nullptr, againError) != 0 || againError[0])
    qvfuzz::Disagree("a written document does not read back");
  LStringLongTemplate<char> second;
  WriteCompactDocument(again, second);
  if (!SameText(compact, second)) qvfuzz::Disagree("a document changes when read back");
  return 0;
}
