// ToUnicode CMaps: the code space, character and range mappings of a CMap program, parsed once
// into tables that answer the text of a character code.
//
// The parser scans for the section keywords and reads every entry up to the section's end
// keyword, whatever count is written before it and however the entries are laid out on lines.
// Everything it stores is bounded by the text's own length; scanning never leaves the text.
#pragma once

#include <cstdint>

#include "base/strings/LVector.h"

class LPDFStream;

class LPDFCMap {
 public:
  LPDFCMap() = default;
  LPDFCMap(const LPDFCMap&) = delete;
  LPDFCMap& operator=(const LPDFCMap&) = delete;

  // A new map (owned by the caller) from the stream's decoded data, or null when it cannot be
  // decoded or memory ran out.
  static LPDFCMap* CreateFromStream(LPDFStream* stream);

  void Parse(const char* text, uint64_t length);

  // The UTF-8 text of the code into out (260 bytes, emptied first); false when not mapped.
  bool Lookup(uint32_t code, char out[260]) const;
  bool Contains(uint32_t code) const;
  bool IsEmpty() const { return singles.size == 0 && ranges.size == 0 && lists.size == 0; }
  // Hexadecimal digits of one code (even; 0 until a code space or mapping sets it).
  uint64_t GetCodeLength() const { return codeLength; }
  // Bytes of the code that starts at text: by the code-space ranges when there are several of
  // different lengths, else GetCodeLength() / 2 (at least 1).
  int GetCodeBytes(const uint8_t* text, uint64_t length) const;
  // The CID of a code from the cidrange and cidchar sections, the last written that covers it
  // (a base's come before the map's own); false when none covers it.
  bool LookupCID(uint32_t code, uint32_t* cid) const;
  bool HasCIDs() const { return cidRanges.size != 0; }
  // The name the program's "usecmap" gives its base CMap (empty when it names none).
  const char* GetUsedName() const { return usedName; }
  // The program's "WMode" (1: vertical writing), 0 when it sets none.
  int GetWritingMode() const { return writingMode; }
  // Takes the code space and CIDs of the base CMap under the map's own, which answer first.
  void Inherit(const LPDFCMap& base);
  // The same for Identity-H or Identity-V: two-byte codes that are their CIDs.
  void InheritIdentity();

 private:
  // Destinations are UTF-16 code units kept in one pool.
  struct Single {
    uint32_t code;
    uint32_t first;  // pool index
    uint32_t count;
  };
  struct Range {
    uint32_t low;
    uint32_t high;
    uint32_t first;  // pool index of the destination of low; its last unit counts up
    uint32_t count;
  };
  struct ListRange {
    uint32_t low;
    uint32_t high;
    uint32_t firstItem;  // index into listItems
    uint32_t itemCount;
  };
  struct CodeSpace {
    uint32_t low;
    uint32_t high;
    int bytes;
  };
  struct CIDRange {
    uint32_t low;
    uint32_t high;
    uint32_t cid;
  };

  bool AddUnits(const uint16_t* units, uint32_t count, uint32_t* first);
  bool PrependCIDRanges(const CIDRange* base, uint64_t count);
  void RaiseCodeLength(int hexDigits);
  void Finish();
  static void UnitsToUtf8(const uint16_t* units, uint32_t count, char out[260]);

  LVector<uint16_t> pool;
  LVector<Single> singles;  // sorted by code after parsing (first written first)
  LVector<Range> ranges;
  LVector<ListRange> lists;
  LVector<Single> listItems;
  LVector<CodeSpace> codeSpaces;
  LVector<CIDRange> cidRanges;
  uint64_t codeLength = 0;
  char usedName[64] = {0};
  int writingMode = 0;
};
