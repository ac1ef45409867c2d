// CMap programs from memory: parsed, then every table asked for a range of codes; the second
// half of the input is also parsed as a CMap built on the whole one and on Identity.
#include <cstddef>
#include <cstdint>

#include "pdf/fonts/LPDFCMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LPDFCMap map;
  map.Parse(reinterpret_cast<const char*>(data), size);
  char out[260];
  uint32_t cid;
  for (uint32_t code : {0u, 1u, 0x20u, 0x41u, 0xFFu, 0x100u, 0x8140u, 0xFFFFu, 0x10000u,
                        0xFFFFFFFFu}) {
    map.Lookup(code, out);
    map.Contains(code);
    map.LookupCID(code, &cid);
  }
  map.GetCodeBytes(data, size);
  LPDFCMap child;
  child.Parse(reinterpret_cast<const char*>(data + size / 2), size - size / 2);
  if (child.GetUsedName()[0]) child.Inherit(map);
  child.InheritIdentity();
  for (uint32_t code : {0u, 0x41u, 0x8140u, 0xFFFFu, 0x10000u}) child.LookupCID(code, &cid);
  child.GetCodeBytes(data, size);
  return 0;
}
