// A PNG's text chunks (tEXt, zTXt, iTXt) read from memory and from a file, and the Exif fields
// they fill: both reads must give the same texts.
#include <cstddef>
#include <cstdint>

#include "base/files/LPositionedBytes.h"
#include "codecs/formats/ExifMetadata.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LPngTextList texts = ReadPngText(LPositionedBytes(data, size));
  LExifTagList tags;
  AddPngTextToExif(texts, tags);
  qvfuzz::MemoryFile file(data, size);
  if (!file.IsOpen()) return 0;
  const LPngTextList again = ReadPngTextFromFile(file.path);
  bool same = again.size() == texts.size();
  for (size_t i = 0; same && i < texts.size(); ++i)
    same = again[i].keyword == texts[i].keyword && again[i].text == texts[i].text;
  if (!same) qvfuzz::Disagree("memory and file give different texts");
  return 0;
}
