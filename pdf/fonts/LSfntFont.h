// The sfnt container of embedded TrueType and OpenType programs: the table directory, and the
// "name" and "head" tables that give the family name and the bold and italic style a platform
// font is chosen by, and whether a cmap subtable gives a code glyph 0. Nothing else is read;
// every read stays inside the program's bytes.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"
#include "base/strings/LVector.h"

struct LSfntTableRecord {
  uint32_t tag = 0;
  uint32_t checksum = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct LSfntNameRecord {
  uint16_t platform = 0;
  uint16_t encoding = 0;
  uint16_t language = 0;
  uint16_t nameId = 0;
  uint16_t length = 0;
  uint16_t offset = 0;
  uint16_t stringLength = 0;
  uint8_t string[258] = {};
};

struct LSfntHeadTable {
  uint32_t version = 0;
  uint32_t fontRevision = 0;
  uint32_t checksumAdjustment = 0;
  uint32_t magicNumber = 0;
  uint16_t flags = 0;
  uint16_t unitsPerEm = 0;
  uint64_t created = 0;
  uint64_t modified = 0;
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t macStyle = 0;
  uint16_t lowestRecPPEM = 0;
  int16_t fontDirectionHint = 0;
  int16_t indexToLocFormat = 0;
  int16_t glyphDataFormat = 0;
};

class LSfntFont {
 public:
  // Directory records beyond this many are not read (far above what fonts carry).
  static constexpr uint32_t kMaxTables = 1024;

  // Reads the container (the first font of a collection), its "name" and its "head". False
  // when either table is missing or short.
  bool Read(const uint8_t* data, uint64_t length);

  // Whether the program's cmap subtable (platform, encoding) maps the code to glyph 0 as such
  // (a format 4 segment or a format 12 group that gives it), which is not how a subtable says
  // a code is missing. Needs only the table directory and the cmap table.
  static bool MapsCodeToGlyphZero(const uint8_t* data, uint64_t length, uint16_t platform,
                                  uint16_t encoding, uint32_t code);

  // The directory record of a tag ("name" as 'n' 'a' 'm' 'e'); false when there is none.
  bool FindTable(uint32_t tag, uint32_t* offset, uint32_t* length) const;
  // The first record of the name id on platform 0 or 3 (UTF-16) or 1 (bytes), as characters
  // ending with 0 (at most 259 of them); false when none matches.
  bool FindName(uint16_t nameId, uint32_t out[260]) const;
  // Name id 1 as UTF-8 (empty when there is none).
  void GetFamilyName(LStringLongTemplate<char>& out) const;
  bool IsBold() const { return (head.macStyle & 1) != 0; }
  bool IsItalic() const { return (head.macStyle & 2) != 0; }

  static constexpr uint32_t Tag(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint8_t>(d);
  }

 private:
  bool ReadDirectory(const uint8_t* data, uint64_t length);
  bool ParseName(const uint8_t* data, uint64_t size, uint32_t offset, uint32_t length);
  bool ParseHead(const uint8_t* data, uint64_t size, uint32_t offset, uint32_t length);

  LVector<LSfntTableRecord> tables;
  LVector<LSfntNameRecord> names;
  LSfntHeadTable head;
};
