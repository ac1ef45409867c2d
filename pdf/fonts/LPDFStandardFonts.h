// The fourteen standard fonts: their names, the faces and styles they are drawn with, their
// built-in encodings and their advance widths, and the normalisation of font names to them.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"
#include "pdf/fonts/LPDFFontEncoding.h"
#include "pdf/fonts/LPDFFontTables.h"

enum : uint32_t {
  kPDFFontStyleBold = 1u << 0,
  kPDFFontStyleItalic = 1u << 4,
};

struct LPDFStandardFont {
  const char* name;
  const char* faceName;
  uint32_t style;
  LPDFBaseEncoding::Kind encoding;  // the built-in encoding
  const LPDFGlyphWidth* widths;
  int widthCount;

  // A new encoding object owning the built-in base encoding (null when memory ran out).
  LPDFFontEncoding* CreateEncoding() const;
  // The width of the glyph name; 0 for a name the font lacks.
  uint16_t GetGlyphWidth(const char* glyphName) const;
  // The width of a code through an encoding (the built-in one when null); 0 above 255 and for
  // codes without glyph name.
  uint16_t GetWidth(uint32_t code, const LPDFFontEncoding* encoding = nullptr) const;
};

// The standard font of exactly this name, or null.
const LPDFStandardFont* FindStandardFont(const char* name);
// All fourteen, in the font list's order.
const LPDFStandardFont* GetStandardFonts(int* count);

// Binary search in a width table sorted by byte order; 0 for null, empty or missing names.
uint16_t FindGlyphWidth(const LPDFGlyphWidth* table, int count, const char* name);

// The name a font is looked up under among the standard fonts: a subset prefix ("ABCDEF+")
// dropped, then the common aliases (ArialMT, TimesNewRomanPS-BoldMT, ...) replaced by the
// standard names. Other names stay as they are.
void NormalizeFontName(const char* name, LStringLongTemplate<char>& out);
