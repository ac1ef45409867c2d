// XML property lists: what the reader accepts is written out, read again and written again;
// the second text must equal the first, and so must the text of a deep copy.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/settings/LPropertyList.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool SameText(const LStringLongTemplate<char>& a, const LStringLongTemplate<char>& b) {
  return a.Length() == b.Length() && memcmp(a.CStr(), b.CStr(), a.Length()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes a C string: the input ends at its first NUL or its end.
  char* text = new char[size + 1];
  memcpy(text, data, size);
  text[size] = 0;
  LPlistHolder list(ParsePropertyListXml(text));
  delete[] text;
  if (list.IsNull()) return 0;

  LStringLongTemplate<char> first;
  WritePropertyListXml(*list, first);
  LPlistHolder again(ParsePropertyListXml(first.CStr()));
  if (again.IsNull()) qvfuzz::Disagree("a written property list does not read back");
  LStringLongTemplate<char> second;
  WritePropertyListXml(*again, second);
  if (!SameText(first, second)) qvfuzz::Disagree("a property list changes when read back");

  LPlistHolder copy(list->Copy());
  if (!copy.IsNull()) {
    LStringLongTemplate<char> copied;
    WritePropertyListXml(*copy, copied);
    if (!SameText(first, copied)) qvfuzz::Disagree("a copied property list differs");
  }
  return 0;
}
