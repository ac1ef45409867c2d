// The item tables of ISO base media files (HEIF, AVIF): the parse, every item's bytes, the Exif
// item, and the HEVC streams of the primary picture's tiles (decoding them is the video
// library's work and is left out).
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "codecs/formats/HeifGrid.h"
#include "codecs/formats/IsoMetaReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LIsoMemoryByteReader reader(data, size);
  LIsoMeta meta;
  uint32_t primary = 0;
  ParseIsoMeta(meta, reader, &primary);
  for (uint64_t i = 0; i < meta.locations.size; ++i) {
    const uint32_t id = meta.locations.data[i].itemId;
    LArray<uint8_t> bytes;
    uint64_t length = 0;
    ReadIsoItemData(meta, reader, id, bytes, &length);
    FindIsoItemFileOffset(meta, id);
    FindIsoItemInfo(meta, id);
    FindIsoItemProperties(meta, id);
    if (const LIsoItemReference* reference = FindIsoReferenceFrom(meta, id)) {
      for (uint64_t t = 0; t < reference->toCount; ++t)
        FindIsoItemInfo(meta, meta.GetTargets(*reference)[t]);
    }
  }
  LArray<uint8_t> exif;
  uint64_t exifLength = 0;
  ReadExifItem(reader, exif, &exifLength);
  LHeifGridDecoder grid;
  LDefaultProgressHandler progress;
  PrepareHeifGrid(grid, reader, &progress);
  return 0;
}
