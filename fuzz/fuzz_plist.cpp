// XML property lists: what the reader accepts is written out, read again and written again;
// the second text must equal the first, and so must the text of a deep copy. What is salvaged
// of any text reads back, and of a whole dictionary it is the whole dictionary.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/settings/LPropertyList.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = qvfuzz::InputText(data, size);
  LPlistHolder list(ParsePropertyListXml(text.c_str()));
  // What a damaged list still holds is a list that reads back; of a whole dictionary it is all.
  LPlistHolder salvaged(SalvagePropertyListXml(text.c_str()));
  if (!salvaged.IsNull()) {
    LStringLongTemplate<char> kept;
    WritePropertyListXml(*salvaged, kept);
    if (LPlistHolder(ParsePropertyListXml(kept.CStr())).IsNull())
      qvfuzz::Disagree("what a damaged property list kept does not read back");
    if (!list.IsNull() && list->kind == kPlistDictionary) {
      LStringLongTemplate<char> whole;
      WritePropertyListXml(*list, whole);
      if (!qvfuzz::SameText(whole, kept))
        qvfuzz::Disagree("a whole dictionary loses entries when salvaged");
    }
  }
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
