// XML property lists: what the reader accepts is written out, read again and written again;
// the second text must equal the first, and so must the text of a deep copy.
#include <cstddef>
#include <cstdint>

#include "base/settings/LPropertyList.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LPlistHolder list(ParsePropertyListXml(qvfuzz::InputText(data, size).c_str()));
  if (list.IsNull()) return 0;

  LStringLongTemplate<char> first;
  WritePropertyListXml(*list, first);
  LPlistHolder again(ParsePropertyListXml(first.CStr()));
  if (again.IsNull()) qvfuzz::Disagree("a written property list does not read back");
  LStringLongTemplate<char> second;
  WritePropertyListXml(*again, second);
  if (!qvfuzz::SameText(first, second)) qvfuzz::Disagree("a property list changes when read back");

  LPlistHolder copy(list->Copy());
  if (!copy.IsNull()) {
    LStringLongTemplate<char> copied;
    WritePropertyListXml(*copy, copied);
    if (!qvfuzz::SameText(first, copied)) qvfuzz::Disagree("a copied property list differs");
  }
  return 0;
}
