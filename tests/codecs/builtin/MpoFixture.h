// MPO files made as cameras write them, for the MPO reader's tests and the batch's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mpofixture {

using Bytes = std::string;

inline void Put16(Bytes& s, uint32_t v, bool little) {
  const char a = char(v >> 8), b = char(v);
  s += little ? b : a;
  s += little ? a : b;
}
inline void Put32(Bytes& s, uint32_t v, bool little) {
  Put16(s, little ? v & 0xFFFF : v >> 16, little);
  Put16(s, little ? v >> 16 : v & 0xFFFF, little);
}

struct MpoLayout {
  bool little = true;
  bool app1First = false;    // an Exif-like APP1 before the index
  bool entriesApart = false;  // padding between the directory and the entries, found by the tag
  uint32_t declaredCount = 0;  // 0: the real count
};

// The pictures joined as a camera writes them: the index in an APP2 segment of the first one,
// sizes and offsets (from the index's byte-order mark) of every picture.
inline Bytes MakeMpo(const std::vector<Bytes>& pictures, const MpoLayout& layout = {}) {
  const bool le = layout.little;
  const uint32_t count = uint32_t(pictures.size());
  const uint32_t gap = layout.entriesApart ? 6 : 0;
  // Body of the segment after "MPF\0": header 8, directory 2 + 3 x 12 + 4, gap, entries.
  const uint32_t entriesAt = 8 + 2 + 36 + 4 + gap;
  Bytes body = le ? Bytes("II*\0", 4) : Bytes("MM\0*", 4);
  Put32(body, 8, le);
  Put16(body, 3, le);
  Put16(body, 0xB000, le), Put16(body, 7, le), Put32(body, 4, le), body += "0100";
  Put16(body, 0xB001, le), Put16(body, 4, le), Put32(body, 1, le);
  Put32(body, layout.declaredCount ? layout.declaredCount : count, le);
  Put16(body, 0xB002, le), Put16(body, 7, le), Put32(body, 16 * count, le), Put32(body, entriesAt, le);
  Put32(body, 0, le);
  body += Bytes(gap, '\xEE');
  const size_t entriesPos = body.size();
  body += Bytes(16 * count, '\0');

  Bytes app1;
  if (layout.app1First) {
    const Bytes exif = Bytes("Exif\0\0", 6) + Bytes(300, 'x');
    app1 = "\xFF\xE1";
    Put16(app1, uint32_t(exif.size() + 2), false);
    app1 += exif;
  }
  Bytes app2 = "\xFF\xE2";
  Put16(app2, uint32_t(body.size() + 6), false);
  app2 += Bytes("MPF\0", 4);
  const size_t base = 2 + app1.size() + app2.size();  // where body starts in the file
  app2 += body;
  Bytes file = pictures[0].substr(0, 2) + app1 + app2 + pictures[0].substr(2);
  const uint32_t firstSize = uint32_t(file.size());
  std::vector<uint32_t> offsets = {0};
  for (uint32_t i = 1; i < count; ++i) {
    offsets.push_back(uint32_t(file.size() - base));
    file += pictures[i];
  }
  for (uint32_t i = 0; i < count; ++i) {
    Bytes entry;
    Put32(entry, i == 0 ? 0x20030000 : 0x00020002, le);
    Put32(entry, i == 0 ? firstSize : uint32_t(pictures[i].size()), le);
    Put32(entry, offsets[i], le);
    Put32(entry, 0, le);
    file.replace(base + entriesPos + 16 * i, 16, entry);
  }
  return file;
}

}  // namespace mpofixture
