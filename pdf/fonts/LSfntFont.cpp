/*
 * Parses the parts of an sfnt font program needed for its family name and style, and answers
 * whether its "cmap" explicitly sends a code to glyph 0. Read goes through the table directory,
 * then "name", then "head", and needs all three; FindName and GetFamilyName work on the records it
 * stored. MapsCodeToGlyphZero reads only the directory and "cmap", so it also works on programs
 * without the other two tables. Offsets from the font are not checked when stored: each parser
 * follows them through a Reader, whose bounds checks turn bad ones into failures.
 */
#include "pdf/fonts/LSfntFont.h"

#include <cstring>

namespace {

// A big-endian cursor that never reads past its end: a field that does not fit fails.
class Reader {
 public:
  Reader(const uint8_t* bytes, uint64_t count) : data(bytes), size(count) {}
  // Seek clamps so that position never exceeds size. The subtractions in U16, U32 and Remaining
  // rely on this, since they are unsigned and would wrap to a huge count.
  void Seek(uint64_t to) { position = to > size ? size : to; }
  uint64_t Position() const { return position; }
  bool U16(uint16_t* v) {
    if (size - position < 2) return Exhaust();
    *v = static_cast<uint16_t>(data[position] << 8 | data[position + 1]);
    position += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    if (size - position < 4) return Exhaust();
    *v = static_cast<uint32_t>(data[position]) << 24 | static_cast<uint32_t>(data[position + 1])
         << 16 | static_cast<uint32_t>(data[position + 2]) << 8 | data[position + 3];
    position += 4;
    return true;
  }
  bool U64(uint64_t* v) {
    uint32_t high, low;
    if (!U32(&high) || !U32(&low)) return false;
    *v = uint64_t{high} << 32 | low;
    return true;
  }
  bool I16(int16_t* v) {
    uint16_t u;
    if (!U16(&u)) return false;
    *v = static_cast<int16_t>(u);
    return true;
  }
  uint64_t Remaining() const { return size - position; }
  const uint8_t* Here() const { return data + position; }

 private:
  // Moving to the end makes later reads fail too, until the next Seek, so a chain of reads cannot
  // pick up again in the middle of a field.
  bool Exhaust() {
    position = size;
    return false;
  }
  const uint8_t* data;
  uint64_t size;
  uint64_t position = 0;
};

// The zero-filled fifth byte ends even a four-byte sequence, as Append takes a C string. U+00E9
// becomes C3 A9 and U+20AC becomes E2 82 AC. Callers must not pass more than 0x10FFFF, the most a
// surrogate pair can give.
void AppendUtf8(LStringLongTemplate<char>& out, uint32_t c) {
  char b[5] = {0};
  if (c < 0x80) {
    b[0] = static_cast<char>(c);
  } else if (c < 0x800) {
    b[0] = static_cast<char>(0xC0 | c >> 6);
    b[1] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    b[0] = static_cast<char>(0xE0 | c >> 12);
    b[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    b[2] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    b[0] = static_cast<char>(0xF0 | c >> 18);
    b[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    b[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    b[3] = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.Append(b);
}

}  // namespace

// Earlier results are cleared first, so one object can read several programs in turn. After false,
// some tables or names may already be filled in and should not be used.
bool LSfntFont::Read(const uint8_t* data, uint64_t length) {
  names.size = 0;
  head = LSfntHeadTable();
  if (!ReadDirectory(data, length)) return false;
  uint32_t offset, size;
  if (!FindTable(Tag('n', 'a', 'm', 'e'), &offset, &size) || !ParseName(data, length, offset, size))
    return false;
  if (!FindTable(Tag('h', 'e', 'a', 'd'), &offset, &size) || !ParseHead(data, length, offset, size))
    return false;
  return true;
}

bool LSfntFont::ReadDirectory(const uint8_t* data, uint64_t length) {
  tables.size = 0;
  if (!data || length < 12) return false;
  Reader in(data, length);
  uint32_t tag = 0;
  // The result needs no check, because at least 12 bytes are known to be there.
  in.U32(&tag);
  if (tag == Tag('t', 't', 'c', 'f')) {
    // A collection: only the first font's offset matters, whatever count the header gives.
    uint32_t version = 0, count = 0, first = 0;
    if (!in.U32(&version)) return false;
    if (version == 0x00010000 || version == 0x00020000) {
      if (!in.U32(&count) || count == 0 || !in.U32(&first)) return false;
      in.Seek(first);
    }
  } else {
    // The word just read was the font's own version field, so the header is read again from its
    // start.
    in.Seek(0);
  }
  uint32_t version;
  uint16_t count, searchRange, entrySelector, rangeShift;
  // The three search fields are read only to move the cursor on to the first table record.
  if (!in.U32(&version) || !in.U16(&count) || !in.U16(&searchRange) || !in.U16(&entrySelector) ||
      !in.U16(&rangeShift))
    return false;
  const uint32_t records = count < kMaxTables ? count : kMaxTables;
  for (uint32_t i = 0; i < records; ++i) {
    LSfntTableRecord r;
    // A directory cut short keeps the records read so far and still succeeds; whether a needed
    // table is among them shows in FindTable.
    if (!in.U32(&r.tag) || !in.U32(&r.checksum) || !in.U32(&r.offset) || !in.U32(&r.length)) break;
    if (!tables.Add(r)) return false;
  }
  return true;
}

namespace {

// Format 4: a segment whose range holds the code gives glyph 0 by its delta, or by a nonzero
// array entry plus the delta; a zero entry is how the format says "missing". The last segment
// (0xFFFF) only ends the list.
bool Format4MapsToZero(Reader& in, uint64_t start, uint32_t code) {
  // The cursor must stand just after the format field, while start is the beginning of the
  // subtable, format included.
  uint16_t length, language, segCountX2;
  if (code >= 0xFFFF || !in.U16(&length) || !in.U16(&language) || !in.U16(&segCountX2))
    return false;
  const uint64_t segments = segCountX2 / 2;
  // The end codes follow 14 bytes of header, and two bytes of padding separate them from the start
  // codes. With segCountX2 of 8 the four arrays begin at start + 14, + 24, + 32 and + 40.
  const uint64_t ends = start + 14, starts = ends + 2 * segments + 2;
  const uint64_t deltas = starts + 2 * segments, rangeOffsets = deltas + 2 * segments;
  for (uint64_t i = 0; i < segments; ++i) {
    uint16_t end, first, delta, rangeOffset;
    in.Seek(ends + 2 * i);
    if (!in.U16(&end)) return false;
    // Segments are sorted by end code, so the first one ending at or after the code is the only
    // one that can hold it; if it starts later, the code lies in a gap.
    if (code > end) continue;
    in.Seek(starts + 2 * i);
    if (!in.U16(&first) || code < first) return false;
    in.Seek(deltas + 2 * i);
    if (!in.U16(&delta)) return false;
    in.Seek(rangeOffsets + 2 * i);
    if (!in.U16(&rangeOffset)) return false;
    // The sum is taken modulo 65536: code 0x41 with delta 0xFFBF gives 0x10000, which is glyph 0.
    if (rangeOffset == 0) return static_cast<uint16_t>(code + delta) == 0;
    uint16_t glyph;
    // The range offset counts from the place of its own entry, not from the start of the subtable.
    // For i = 1, a range offset of 6 and the third code of the segment, the glyph lies at
    // rangeOffsets + 2 + 6 + 4.
    in.Seek(rangeOffsets + 2 * i + rangeOffset + 2 * uint64_t{code - first});
    return in.U16(&glyph) && glyph != 0 && static_cast<uint16_t>(glyph + delta) == 0;
  }
  return false;
}

// Format 12: a group that holds the code names its glyph outright.
bool Format12MapsToZero(Reader& in, uint32_t code) {
  uint16_t reserved;
  uint32_t length, language, groups;
  if (!in.U16(&reserved) || !in.U32(&length) || !in.U32(&language) || !in.U32(&groups))
    return false;
  // The group count comes from the font and may be far too large, but the loop ends at the first
  // group that does not fit in the data.
  for (uint32_t i = 0; i < groups; ++i) {
    uint32_t first, last, glyph;
    if (!in.U32(&first) || !in.U32(&last) || !in.U32(&glyph)) return false;
    // In a group from 0x20 with first glyph 0, code 0x20 gives true and 0x21 gives false, as it
    // maps to glyph 1.
    if (code >= first && code <= last) return glyph + (code - first) == 0;
  }
  return false;
}

}  // namespace

// True only for an explicit mapping to glyph 0. A code that is absent, a subtable that is absent
// or unreadable, and a format other than 4 or 12 all give false.
bool LSfntFont::MapsCodeToGlyphZero(const uint8_t* data, uint64_t length, uint16_t platform,
                                    uint16_t encoding, uint32_t code) {
  LSfntFont font;
  uint32_t offset, size;
  if (!font.ReadDirectory(data, length) || !font.FindTable(Tag('c', 'm', 'a', 'p'), &offset, &size))
    return false;
  Reader in(data, length);
  in.Seek(offset);
  uint16_t version, count;
  if (!in.U16(&version) || !in.U16(&count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t p, e;
    uint32_t subtable;
    // Encoding records are 8 bytes each after a 4-byte header, so record 2 starts at offset + 20.
    // The sum is made in 64 bits so that a large offset cannot wrap round to the front of the
    // data.
    in.Seek(uint64_t{offset} + 4 + 8 * uint64_t{i});
    if (!in.U16(&p) || !in.U16(&e) || !in.U32(&subtable)) return false;
    // The first record with this platform and encoding decides; later ones are not tried.
    if (p != platform || e != encoding) continue;
    const uint64_t start = uint64_t{offset} + subtable;
    uint16_t format;
    in.Seek(start);
    if (!in.U16(&format)) return false;
    if (format == 4) return Format4MapsToZero(in, start, code);
    if (format == 12) return Format12MapsToZero(in, code);
    return false;
  }
  return false;
}

// With duplicate tags the first record wins. The offset and length are passed on as the font
// states them, so the caller has to read through a bounds check.
bool LSfntFont::FindTable(uint32_t tag, uint32_t* offset, uint32_t* length) const {
  for (const LSfntTableRecord& r : tables) {
    if (r.tag == tag) {
      *offset = r.offset;
      *length = r.length;
      return true;
    }
  }
  *offset = *length = 0;
  return false;
}

bool LSfntFont::ParseName(const uint8_t* data, uint64_t size, uint32_t offset, uint32_t) {
  Reader in(data, size);
  in.Seek(offset);
  uint16_t format, count, stringOffset;
  if (!in.U16(&format) || !in.U16(&count) || !in.U16(&stringOffset)) return false;
  // Records that lie beyond the data are not there: the count cannot ask for more.
  if (static_cast<uint64_t>(count) * 12 > in.Remaining()) return false;
  if (!names.SetCapacity(count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    LSfntNameRecord r;
    if (!in.U16(&r.platform) || !in.U16(&r.encoding) || !in.U16(&r.language) ||
        !in.U16(&r.nameId) || !in.U16(&r.length) || !in.U16(&r.offset))
      return false;
    if (!names.Add(r)) return false;
  }
  for (LSfntNameRecord& r : names) {
    Reader s(data, size);
    // String offsets count from the storage area, whose own offset counts from the start of the
    // table, so three values are added.
    s.Seek(uint64_t{offset} + stringOffset + r.offset);
    // A string is cut to the record's buffer and to the end of the data, not rejected, and
    // stringLength holds what was really copied, so readers of the record stay within it.
    uint64_t n = r.length < sizeof r.string ? r.length : sizeof r.string;
    if (n > s.Remaining()) n = s.Remaining();
    memcpy(r.string, s.Here(), n);
    r.stringLength = static_cast<uint16_t>(n);
  }
  return true;
}

bool LSfntFont::ParseHead(const uint8_t* data, uint64_t size, uint32_t offset, uint32_t length) {
  // The fields below add up to exactly 54 bytes: four of 4 bytes, two of 2, two of 8 and nine of
  // 2.
  if (length < 54) return false;
  Reader in(data, size);
  in.Seek(offset);
  // Parsing into a local copy leaves head at its defaults when a field is missing. The chain
  // follows the order of the fields in the table, so it must not be rearranged.
  LSfntHeadTable h;
  const bool ok = in.U32(&h.version) && in.U32(&h.fontRevision) &&
                  in.U32(&h.checksumAdjustment) && in.U32(&h.magicNumber) && in.U16(&h.flags) &&
                  in.U16(&h.unitsPerEm) && in.U64(&h.created) && in.U64(&h.modified) &&
                  in.I16(&h.xMin) && in.I16(&h.yMin) && in.I16(&h.xMax) && in.I16(&h.yMax) &&
                  in.U16(&h.macStyle) && in.U16(&h.lowestRecPPEM) &&
                  in.I16(&h.fontDirectionHint) && in.I16(&h.indexToLocFormat) &&
                  in.I16(&h.glyphDataFormat);
  if (!ok) return false;
  head = h;
  return true;
}

// The first record with this id on platform 0, 1 or 3 is taken, whatever its language. The output
// holds UTF-16 units or single bytes, one per element, ended by 0; surrogates are not joined here.
bool LSfntFont::FindName(uint16_t nameId, uint32_t out[260]) const {
  out[0] = 0;
  for (const LSfntNameRecord& r : names) {
    if (r.nameId != nameId) continue;
    int n = 0;
    if (r.platform == 0 || r.platform == 3) {
      // Two bytes make a unit, so an odd last byte is dropped. The limit of 129 units leaves room
      // for the closing zero.
      const int units = r.stringLength / 2 < 129 ? r.stringLength / 2 : 129;
      for (int i = 0; i < units; ++i)
        out[n++] = static_cast<uint32_t>(r.string[2 * i]) << 8 | r.string[2 * i + 1];
    } else if (r.platform == 1) {
      for (int i = 0; i < r.stringLength && n < 259; ++i) out[n++] = r.string[i];
    } else {
      continue;
    }
    out[n] = 0;
    return true;
  }
  return false;
}

void LSfntFont::GetFamilyName(LStringLongTemplate<char>& out) const {
  out.AssignCString("");
  uint32_t text[260];
  if (!FindName(1, text)) return;
  for (int i = 0; text[i]; ++i) {
    uint32_t c = text[i];
    // UTF-16 surrogate pairs of the Unicode platforms become one character.
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Looking at the next element is always
      // in bounds, because the closing zero follows the last unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Half a pair, for instance one split by the length limit in FindName, has no valid UTF-8
      // form and becomes the replacement character.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
}
