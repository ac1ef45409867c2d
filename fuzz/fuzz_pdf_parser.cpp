// The PDF tokenizer and object parsers on bytes from memory: every token of the input with
// look-ahead, the input as an indirect object and as a bare value, and as a dictionary.
#include <cstddef>
#include <cstdint>
#include <new>

#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LPDFFile file;
  if (!file.OpenMemory(data, size)) return 0;
  const uint8_t* bytes = file.GetData();
  {
    LPDFTokenReader reader(bytes, size);
    for (int i = 0; i < 100000; ++i) {
      reader.ResetPeek();
      reader.PeekToken();
      reader.PeekToken();
      LPDFToken* t = reader.NextToken();
      if (!t) {
        if (reader.AtEnd()) break;
        continue;
      }
      t->GetObject();
    }
  }
  for (bool header : {true, false}) {
    LPDFHolder<LPDFObject> object(ParsePDFObject(bytes, size, header, &file));
  }
  LPDFHolder<LPDFDictionary> dict(new (std::nothrow) LPDFDictionary(&file));
  if (dict) dict->Parse(bytes, size);
  LPDFHolder<LPDFArray> array(new (std::nothrow) LPDFArray(&file));
  if (array) array->Parse(bytes, size);
  int number = 0, generation = 0;
  ScanObjectHeader(bytes, size, &number, &generation);
  return 0;
}
