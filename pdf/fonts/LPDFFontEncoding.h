// Simple-font encodings: the base encodings (WinAnsi, MacRoman, MacExpert, Standard,
// PDFDocEncoding, and the built-in encodings of Symbol and ZapfDingbats) with their glyph names
// and Unicode values, and a font's encoding: a base plus "Differences".
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

class LPDFObject;

class LPDFBaseEncoding {
 public:
  enum Kind { kWinAnsi, kMacRoman, kMacExpert, kStandard, kPDFDoc, kSymbol, kZapfDingbats };

  explicit LPDFBaseEncoding(Kind which);
  virtual ~LPDFBaseEncoding() = default;

  // 0 for none.
  virtual uint16_t GetUnicode(uint8_t code) const;
  // Null for none.
  virtual const char* GetGlyphName(uint8_t code) const;
  // The code itself throughout.
  virtual uint16_t MapCode(uint16_t code) const { return code; }

 private:
  const char* const* names;
  const uint16_t* unicode;
};

class LPDFFontEncoding {
 public:
  LPDFFontEncoding() = default;
  // Takes ownership of the base.
  explicit LPDFFontEncoding(LPDFBaseEncoding* baseEncoding) : base(baseEncoding) {}
  ~LPDFFontEncoding();
  LPDFFontEncoding(const LPDFFontEncoding&) = delete;
  LPDFFontEncoding& operator=(const LPDFFontEncoding&) = delete;

  // Fills the encoding from a font's "Encoding" value: a base name, a dictionary with
  // "BaseEncoding" and "Differences", or a reference to one. False for a name this system does
  // not know and for a "Differences" array it cannot read (what was read stays).
  bool Load(LPDFObject* value);
  void SetDifference(int code, const char* glyphName);
  // Takes ownership, replacing the base.
  void SetBase(LPDFBaseEncoding* baseEncoding);

  uint16_t GetUnicode(uint32_t code) const;
  const char* GetGlyphName(uint8_t code) const;
  uint16_t MapCode(uint16_t code) const { return base ? base->MapCode(code) : code; }

  const LPDFBaseEncoding* GetBase() const { return base; }
  bool HasDifferences() const { return differences != nullptr; }
  bool HasDifference(uint8_t code) const;
  bool IsIdentity() const { return identity != 0; }

  // The base encoding a name selects, or null.
  static LPDFBaseEncoding* CreateBase(const char* name);
  // The Unicode value a glyph name states itself ("uniXXXX", "uXXXX") or that the Latin tables
  // or the glyph list give it; 0 when the name says nothing.
  static uint16_t UnicodeOfName(const char* glyphName);

 private:
  struct Difference {
    Difference* next;
    uint8_t code;
    LStringLongTemplate<char> name;
  };
  void ClearDifferences();
  const Difference* FindDifference(uint8_t code) const;

  LPDFBaseEncoding* base = nullptr;
  Difference* differences = nullptr;
  uint8_t identity = 0;
};
