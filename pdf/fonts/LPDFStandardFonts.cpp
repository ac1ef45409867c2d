/*
 * Turns the name a document gives a font into one row of a constant table and answers glyph widths
 * from that row. A name goes through NormalizeFontName first and then FindStandardFont, which
 * compares exactly, so an alias such as "ArialMT" handed straight to the lookup finds nothing.
 * GetWidth goes from code to glyph name through an encoding, then from glyph name to width through
 * the binary search of FindGlyphWidth. Callers get pointers into the shared rows and must not free
 * them; only the object CreateEncoding makes is theirs to delete.
 */
#include "pdf/fonts/LPDFStandardFonts.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kBold = kPDFFontStyleBold;
constexpr uint32_t kItalic = kPDFFontStyleItalic;

// The count at the end of each row bounds the binary search in its width table, so it has to
// change together with the table. Faces with equal advances share one: the Courier rows all use
// kCourierWidths, and the oblique Helvetica rows use the widths of the upright ones.
// GetStandardFonts hands out this order.
const LPDFStandardFont kFonts[] = {
    {"Times-Roman", "Times New Roman", 0, LPDFBaseEncoding::kStandard, kTimesRomanWidths, 315},
    {"Times-Bold", "Times New Roman", kBold, LPDFBaseEncoding::kStandard, kTimesBoldWidths, 315},
    {"Times-Italic", "Times New Roman", kItalic, LPDFBaseEncoding::kStandard,
     kTimesItalicWidths, 315},
    {"Times-BoldItalic", "Times New Roman", kBold | kItalic, LPDFBaseEncoding::kStandard,
     kTimesBoldItalicWidths, 315},
    {"Helvetica", "Arial", 0, LPDFBaseEncoding::kStandard, kHelveticaWidths, 315},
    {"Helvetica-Bold", "Arial", kBold, LPDFBaseEncoding::kStandard, kHelveticaBoldWidths, 315},
    {"Helvetica-Oblique", "Arial", kItalic, LPDFBaseEncoding::kStandard,
     kHelveticaWidths, 315},
    {"Helvetica-BoldOblique", "Arial", kBold | kItalic, LPDFBaseEncoding::kStandard,
     kHelveticaBoldWidths, 315},
    {"Courier", "Courier New", 0, LPDFBaseEncoding::kStandard, kCourierWidths, 315},
    {"Courier-Bold", "Courier New", kBold, LPDFBaseEncoding::kStandard, kCourierWidths, 315},
    {"Courier-Oblique", "Courier New", kItalic, LPDFBaseEncoding::kStandard, kCourierWidths,
     315},
    {"Courier-BoldOblique", "Courier New", kBold | kItalic, LPDFBaseEncoding::kStandard,
     kCourierWidths, 315},
    {"Symbol", "Symbol", 0, LPDFBaseEncoding::kSymbol, kSymbolWidths, 190},
    {"ZapfDingbats", "ZapfDingbats", 0, LPDFBaseEncoding::kZapfDingbats, kZapfDingbatsWidths,
     202},
};

// The name has to be spelled exactly like a row of kFonts, or the normalised name would find no
// font. Style suffixes on Symbol lead to plain "Symbol", since the table has no styled row for it.
struct Alias {
  const char* key;
  const char* name;
};

// Sorted by key in byte order.
const Alias kAliases[] = {
    {"Arial", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial-Bold", "Helvetica-Bold"},
    {"Arial-BoldItalic", "Helvetica-BoldOblique"},
    {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"Arial-Italic", "Helvetica-Oblique"},
    {"Arial-ItalicMT", "Helvetica-Oblique"},
    {"ArialMT", "Helvetica"},
    {"Courier,Bold", "Courier-Bold"},
    {"Courier,BoldItalic", "Courier-BoldOblique"},
    {"Courier,Italic", "Courier-Oblique"},
    {"CourierNew", "Courier"},
    {"CourierNew,Bold", "Courier-Bold"},
    {"CourierNew,BoldItalic", "Courier-BoldOblique"},
    {"CourierNew,Italic", "Courier-Oblique"},
    {"CourierNew-Bold", "Courier-Bold"},
    {"CourierNew-BoldItalic", "Courier-BoldOblique"},
    {"CourierNew-Italic", "Courier-Oblique"},
    {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"},
    {"CourierNewPS-BoldMT", "Courier-Bold"},
    {"CourierNewPS-ItalicMT", "Courier-Oblique"},
    {"CourierNewPSMT", "Courier"},
    {"Helvetica,Bold", "Helvetica-Bold"},
    {"Helvetica,BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica,Italic", "Helvetica-Oblique"},
    {"Helvetica-BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica-Italic", "Helvetica-Oblique"},
    {"Symbol,Bold", "Symbol"},
    {"Symbol,BoldItalic", "Symbol"},
    {"Symbol,Italic", "Symbol"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman-Bold", "Times-Bold"},
    {"TimesNewRoman-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman-Italic", "Times-Italic"},
    {"TimesNewRomanPS", "Times-Roman"},
    {"TimesNewRomanPS-Bold", "Times-Bold"},
    {"TimesNewRomanPS-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldMT", "Times-Bold"},
    {"TimesNewRomanPS-Italic", "Times-Italic"},
    {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"TimesNewRomanPSMT,Bold", "Times-Bold"},
    {"TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT,Italic", "Times-Italic"},
    {"ZaDb", "ZapfDingbats"},
};

}  // namespace

// Ownership moves in two steps: the base belongs to this function until the LPDFFontEncoding is
// constructed around it, and to that object afterwards.
LPDFFontEncoding* LPDFStandardFont::CreateEncoding() const {
  auto* base = new (std::nothrow) LPDFBaseEncoding(encoding);
  if (!base) return nullptr;
  auto* result = new (std::nothrow) LPDFFontEncoding(base);
  // When the second allocation fails no constructor has run, so nobody has taken the base over and
  // it must be deleted here.
  if (!result) delete base;
  return result;
}

uint16_t LPDFStandardFont::GetGlyphWidth(const char* glyphName) const {
  return FindGlyphWidth(widths, widthCount, glyphName);
}

// Differences in the given encoding count, because the glyph name is asked of it and not of the
// font's own base. A result of 0 can therefore mean no name for the code or no such glyph in this
// font.
uint16_t LPDFStandardFont::GetWidth(uint32_t code, const LPDFFontEncoding* fontEncoding) const {
  // The check has to come before the narrowing: code 321 would otherwise become byte 65 and get
  // the width of another glyph.
  if (code > 255) return 0;
  const auto byte = static_cast<uint8_t>(code);
  const char* glyph = fontEncoding ? fontEncoding->GetGlyphName(byte)
                                   : LPDFBaseEncoding(encoding).GetGlyphName(byte);
  return glyph ? GetGlyphWidth(glyph) : 0;
}

const LPDFStandardFont* FindStandardFont(const char* name) {
  if (!name) return nullptr;
  for (const LPDFStandardFont& f : kFonts) {
    if (strcmp(f.name, name) == 0) return &f;
  }
  return nullptr;
}

const LPDFStandardFont* GetStandardFonts(int* count) {
  *count = static_cast<int>(sizeof kFonts / sizeof kFonts[0]);
  return kFonts;
}

// The table must be in strcmp order, or names that are present can be missed. With 315 entries the
// first probe is index 157, and each further probe halves what is left.
uint16_t FindGlyphWidth(const LPDFGlyphWidth* table, int count, const char* name) {
  if (!table || !name || count <= 0) return 0;
  // The bounds are signed because high can reach -1: in a table of one entry, a name sorting
  // before it sets high to 0 - 1 and ends the loop.
  int low = 0, high = count - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int order = strcmp(name, table[middle].name);
    if (order == 0) return table[middle].width;
    if (order < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return 0;
}

void NormalizeFontName(const char* name, LStringLongTemplate<char>& out) {
  if (!name) {
    out.AssignCString("");
    return;
  }
  // Everything up to the first plus sign goes, whatever its length: "ABCDEF+Arial-BoldMT" becomes
  // "Arial-BoldMT", which the table then turns into "Helvetica-Bold".
  if (const char* plus = strchr(name, '+')) name = plus + 1;
  for (const Alias& a : kAliases) {
    if (strcmp(a.key, name) == 0) {
      out.AssignCString(a.name);
      return;
    }
  }
  // Names that are already standard, such as "Helvetica", have no alias row and come through here
  // unchanged.
  out.AssignCString(name);
}
