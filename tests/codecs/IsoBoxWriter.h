// Boxes of ISO base media files written by hand, so that the tests of the item-table reader and
// of the HEIF grid route can make the exact layouts they need (grids, odd box sizes, items in
// "idat", broken lengths).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace isotest {

using Bytes = std::string;

inline Bytes U8(uint32_t v) { return Bytes(1, char(v)); }
inline Bytes U16(uint32_t v) { return Bytes{char(v >> 8), char(v)}; }
inline Bytes U32(uint32_t v) { return Bytes{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline Bytes U64(uint64_t v) { return U32(uint32_t(v >> 32)) + U32(uint32_t(v)); }

inline Bytes Box(const char* type, const Bytes& body) {
  return U32(uint32_t(8 + body.size())) + Bytes(type, 4) + body;
}
inline Bytes FullBox(const char* type, int version, uint32_t flags, const Bytes& body) {
  return Box(type, U32(uint32_t(version) << 24 | flags) + body);
}

inline Bytes Ftyp() { return Box("ftyp", Bytes("heic") + U32(0) + "mif1heic"); }
inline Bytes Hdlr() {
  return FullBox("hdlr", 0, 0, U32(0) + "pict" + U32(0) + U32(0) + U32(0) + Bytes(1, '\0'));
}
// An "infe" of version 2 (16-bit id).
inline Bytes Infe(uint32_t id, const char* type) {
  return FullBox("infe", 2, 0, U16(id) + U16(0) + Bytes(type, 4) + Bytes(1, '\0'));
}
inline Bytes Iinf(const std::vector<Bytes>& entries) {
  Bytes body = U16(uint32_t(entries.size()));
  for (const Bytes& e : entries) body += e;
  return FullBox("iinf", 0, 0, body);
}
inline Bytes Ispe(uint32_t width, uint32_t height) {
  return FullBox("ispe", 0, 0, U32(width) + U32(height));
}
inline Bytes Irot(int quarterTurns) { return Box("irot", U8(uint32_t(quarterTurns))); }

struct Extent {
  uint64_t offset;
  uint64_t length;
};
struct Location {
  uint32_t id;
  int method;  // 0 file, 1 item data
  std::vector<Extent> extents;
};
// An "iloc" of version 1 with 4-byte offsets and lengths, no base offset, index_size as given.
inline Bytes Iloc(const std::vector<Location>& items, int indexSize = 0) {
  Bytes body = U8(0x44) + U8(uint32_t(indexSize)) + U16(uint32_t(items.size()));
  for (const Location& item : items) {
    body += U16(item.id) + U16(uint32_t(item.method)) + U16(0) + U16(uint32_t(item.extents.size()));
    for (const Extent& e : item.extents) {
      if (indexSize == 4) body += U32(0);
      body += U32(uint32_t(e.offset)) + U32(uint32_t(e.length));
    }
  }
  return FullBox("iloc", 1, 0, body);
}
// One reference box of each (type, from, to...) in an "iref" of version 0.
inline Bytes Iref(const std::vector<std::pair<const char*, std::vector<uint32_t>>>& references) {
  Bytes body;
  for (const auto& [type, ids] : references) {
    Bytes entry = U16(ids[0]) + U16(uint32_t(ids.size() - 1));
    for (size_t i = 1; i < ids.size(); ++i) entry += U16(ids[i]);
    body += Box(type, entry);
  }
  return FullBox("iref", 0, 0, body);
}
// "iprp" of the properties (1-based in this order) and an "ipma" of version 0 (flags as given:
// bit 0 makes the indices 16-bit).
inline Bytes Iprp(const std::vector<Bytes>& properties,
                  const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& associations,
                  uint32_t flags = 0) {
  Bytes ipco;
  for (const Bytes& p : properties) ipco += p;
  Bytes ipma = U32(uint32_t(associations.size()));
  for (const auto& [item, indices] : associations) {
    ipma += U16(item) + U8(uint32_t(indices.size()));
    for (uint32_t index : indices) ipma += (flags & 1) ? U16(index) : U8(index);
  }
  return Box("iprp", Box("ipco", ipco) + FullBox("ipma", 0, flags, ipma));
}

// Finds the first box of the type anywhere in the bytes by its name; the whole box, or empty.
inline Bytes FindBoxBytes(const Bytes& file, const char* type) {
  const size_t at = file.find(Bytes(type, 4));
  if (at == Bytes::npos || at < 4) return {};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data()) + at - 4;
  const size_t size = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
  return at - 4 + size <= file.size() ? file.substr(at - 4, size) : Bytes();
}

// A file of ftyp, the meta box made by makeMeta(offset of the mdat payload) and an mdat holding
// the payload. The meta box must not change size with the offset.
template <class MakeMeta>
Bytes FileWithPayload(const MakeMeta& makeMeta, const Bytes& payload) {
  const Bytes ftyp = Ftyp();
  const size_t metaSize = makeMeta(0).size();
  const uint64_t payloadOffset = ftyp.size() + metaSize + 8;
  return ftyp + makeMeta(payloadOffset) + Box("mdat", payload);
}

}  // namespace isotest
