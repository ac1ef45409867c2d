/*
 * Turns the one-byte codes of a simple font into glyph names and Unicode values. An encoding is a
 * base, which points into constant tables of names and values, overlaid by a linked list of
 * differences that replace the glyph names of single codes. Load fills both from a PDF value;
 * look-ups then ask the differences first and the base second. Unicode values go through the glyph
 * name once there are differences: the name is sought in the base, then in the other tables and
 * the glyph list.
 */
#include "pdf/fonts/LPDFFontEncoding.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pdf/core/LPDFObject.h"
#include "pdf/core/LPDFValues.h"
#include "pdf/fonts/LPDFFontTables.h"
#include "pdf/fonts/LPDFGlyphList.h"

namespace {

// An encoding kind without tables maps its codes to nothing.
const char* const kNoNames[256] = {};
const uint16_t kNoUnicode[256] = {};

// The Unicode value a glyph name states itself: "uniXXXX" or "uXXXX" (to "uXXXXXX" within the
// basic plane), a name one of the Latin tables carries, or one of the glyph list. 0 when the
// name says nothing.
uint16_t UnicodeOfGlyphName(const char* name) {
  // Reads exactly count digits, and leaves *out untouched when one of them is not hexadecimal. The
  // callers pass at most six digits, so the value fits 32 bits.
  auto hex = [](const char* digits, int count, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      const char c = digits[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
      if (d < 0) return false;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
  };
  const size_t length = strlen(name);
  uint32_t v = 0;
  // "uni0041" gives 0x41. Zero and the surrogates D800 to DFFF are refused here and below, and
  // such a name goes on to the tables.
  if (length == 7 && strncmp(name, "uni", 3) == 0 && hex(name + 3, 4, &v) && v > 0 &&
      (v < 0xD800 || v > 0xDFFF))
    return static_cast<uint16_t>(v);
  // Four to six digits follow the "u": "u0041" gives 0x41, while "u1F600" exceeds the 16-bit
  // result and falls through.
  if (length >= 5 && length <= 7 && name[0] == 'u' && hex(name + 1, static_cast<int>(length - 1), &v) &&
      v > 0 && v <= 0xFFFF && (v < 0xD800 || v > 0xDFFF))
    return static_cast<uint16_t>(v);
  const char* const* tables[] = {kWinAnsiGlyphNames, kStandardGlyphNames, kMacRomanGlyphNames,
                                 kPDFDocGlyphNames};
  const uint16_t* values[] = {kWinAnsiUnicode, kStandardUnicode, kMacRomanUnicode,
                              kPDFDocUnicode};
  // Table order decides when several tables carry the name. Codes up to 32 are not searched, so a
  // name found only there is left to the glyph list. In the WinAnsi table "bullet" counts at code
  // 149 alone, so that no other code bearing that name can answer for it.
  for (int t = 0; t < 4; ++t) {
    for (int c = 33; c < 256; ++c) {
      if (tables[t][c] && values[t][c] && strcmp(tables[t][c], name) == 0 &&
          !(t == 0 && strcmp(name, "bullet") == 0 && c != 149))
        return values[t][c];
    }
  }
  const LPDFListedGlyph* end = kListedGlyphs + kListedGlyphCount;
  // The binary search needs kListedGlyphs sorted by name in strcmp order; each entry holds its
  // name as an offset into kListedGlyphNames. It yields the first name not below the key, hence
  // the test for equality afterwards.
  const LPDFListedGlyph* listed = std::lower_bound(
      kListedGlyphs, end, name,
      [](const LPDFListedGlyph& g, const char* key) { return strcmp(kListedGlyphNames + g.name, key) < 0; });
  return listed != end && strcmp(kListedGlyphNames + listed->name, name) == 0 ? listed->unicode : 0;
}

}  // namespace

LPDFBaseEncoding::LPDFBaseEncoding(Kind which) {
  switch (which) {
    case kWinAnsi:
      names = kWinAnsiGlyphNames;
      unicode = kWinAnsiUnicode;
      break;
    case kMacRoman:
      names = kMacRomanGlyphNames;
      unicode = kMacRomanUnicode;
      break;
    case kMacExpert:
      names = kMacExpertGlyphNames;
      unicode = kMacExpertUnicode;
      break;
    case kStandard:
      names = kStandardGlyphNames;
      unicode = kStandardUnicode;
      break;
    case kPDFDoc:
      names = kPDFDocGlyphNames;
      unicode = kPDFDocUnicode;
      break;
    case kSymbol:
      names = kSymbolGlyphNames;
      unicode = kSymbolUnicode;
      break;
    case kZapfDingbats:
      names = kZapfDingbatsGlyphNames;
      unicode = kZapfDingbatsUnicode;
      break;
    // Both pointers are set for any kind, which lets the getters index them without a null check.
    default:
      names = kNoNames;
      unicode = kNoUnicode;
      break;
  }
}

uint16_t LPDFBaseEncoding::GetUnicode(uint8_t code) const { return unicode[code]; }

const char* LPDFBaseEncoding::GetGlyphName(uint8_t code) const { return names[code]; }

LPDFFontEncoding::~LPDFFontEncoding() {
  ClearDifferences();
  delete base;
}

void LPDFFontEncoding::ClearDifferences() {
  while (differences) {
    // The link must be read before its node is deleted. The list ends up empty and can be filled
    // again.
    Difference* next = differences->next;
    delete differences;
    differences = next;
  }
}

// Takes ownership and deletes the previous base; null leaves the encoding without one. Setting the
// same object again must return early, or the base being kept would be deleted.
void LPDFFontEncoding::SetBase(LPDFBaseEncoding* baseEncoding) {
  if (baseEncoding == base) return;
  delete base;
  base = baseEncoding;
}

// The caller owns the result. Null means an unknown name or a failed allocation; Symbol and
// ZapfDingbats cannot be reached by name here.
LPDFBaseEncoding* LPDFFontEncoding::CreateBase(const char* name) {
  if (!name) return nullptr;
  struct Named {
    const char* name;
    LPDFBaseEncoding::Kind kind;
  };
  static constexpr Named kNames[] = {
      {"WinAnsiEncoding", LPDFBaseEncoding::kWinAnsi},
      {"MacRomanEncoding", LPDFBaseEncoding::kMacRoman},
      {"MacExpertEncoding", LPDFBaseEncoding::kMacExpert},
      {"StandardEncoding", LPDFBaseEncoding::kStandard},
      {"PDFDocEncoding", LPDFBaseEncoding::kPDFDoc},
  };
  for (const Named& n : kNames) {
    if (strcmp(name, n.name) == 0) return new (std::nothrow) LPDFBaseEncoding(n.kind);
  }
  return nullptr;
}

// Keeps one node per code, so a later name for a code replaces the earlier one. A null name is
// stored as an empty string, which still hides the base's name.
void LPDFFontEncoding::SetDifference(int code, const char* glyphName) {
  const auto low = static_cast<uint8_t>(code & 0xFF);
  for (Difference* d = differences; d; d = d->next) {
    if (d->code == low) {
      d->name.AssignCString(glyphName ? glyphName : "");
      return;
    }
  }
  auto* d = new (std::nothrow) Difference{differences, low, {}};
  if (!d) return;
  d->name.AssignCString(glyphName ? glyphName : "");
  differences = d;
}

// False reports a malformed part, but what was read before it stays in place. A null value, or a
// reference that resolves to neither a dictionary nor a name, changes nothing and counts as
// success.
bool LPDFFontEncoding::Load(LPDFObject* value) {
  if (!value) return true;
  LPDFHolder<LPDFObject> keep;
  if (value->GetKind() == kPDFKindReference) {
    // The holder keeps the resolved object alive while value, a plain pointer, is used below.
    keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->ResolveDictionary());
    if (!keep) {
      // A reference to a name is as good as the name.
      keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->ResolveWord());
      if (!keep) return true;
    }
    value = keep.Get();
  }
  bool result = true;
  LPDFHolder<LPDFObject> keepBase;
  if (LPDFDictionary* dict = AsPDFDictionary(value)) {
    LPDFHolder<LPDFObject> keepDifferences;
    LPDFArray* list = AsPDFArray(ResolvePDFValue(dict->GetNoRef("Differences"), keepDifferences));
    if (list) {
      // Counted wide: a run may start at any number written, and only its names on codes of
      // one byte name glyphs (a code past 255 is no other code's alias).
      int64_t code = -1;
      // A number sets the code and each name after it takes the next one: [65 /A /B 200 /Euro]
      // names 65, 66 and 200. A name before the first number, or any other kind of element, ends
      // the list with false; BaseEncoding is still read.
      for (uint64_t i = 0; i < list->GetCount(); ++i) {
        LPDFObject* element = list->GetAtNoRef(static_cast<int64_t>(i));
        if (element && element->GetKind() == kPDFKindInteger) {
          code = static_cast<LPDFInteger*>(element)->value;
        } else if (element && element->GetKind() == kPDFKindName && code >= 0) {
          if (code <= 255) SetDifference(int(code), static_cast<LPDFString*>(element)->GetText());
          ++code;
        } else {
          result = false;
          break;
        }
      }
    }
    // From here a dictionary's BaseEncoding takes the same path as an encoding given directly as a
    // name. Without that entry the present base stays.
    value = ResolvePDFValue(dict->GetNoRef("BaseEncoding"), keepBase);
  }
  if (value && value->GetKind() == kPDFKindName) {
    const char* name = static_cast<LPDFString*>(value)->GetText();
    if (name && (strcmp(name, "Identity-H") == 0 || strcmp(name, "Identity-V") == 0)) {
      // With the base gone, GetUnicode returns codes unchanged.
      identity = 1;
      SetBase(nullptr);
    } else if (LPDFBaseEncoding* chosen = CreateBase(name)) {
      SetBase(chosen);
    } else {
      result = false;
    }
  }
  return result;
}

const LPDFFontEncoding::Difference* LPDFFontEncoding::FindDifference(uint8_t code) const {
  for (const Difference* d = differences; d; d = d->next) {
    if (d->code == code) return d;
  }
  return nullptr;
}

bool LPDFFontEncoding::HasDifference(uint8_t code) const { return FindDifference(code) != nullptr; }

uint16_t LPDFFontEncoding::UnicodeOfName(const char* glyphName) {
  return glyphName ? UnicodeOfGlyphName(glyphName) : 0;
}

const char* LPDFFontEncoding::GetGlyphName(uint8_t code) const {
  // A difference wins even when its name is empty, so callers must expect "" as well as null. The
  // text belongs to the node and lasts only until that difference is changed or cleared.
  if (const Difference* d = FindDifference(code)) return d->name.CStr();
  return base ? base->GetGlyphName(code) : nullptr;
}

uint16_t LPDFFontEncoding::GetUnicode(uint32_t code) const {
  // Without a base the differences are not consulted: the code's low 16 bits are the answer. With
  // one, only the low byte counts.
  if (!base) return static_cast<uint16_t>(code);
  auto byte = static_cast<uint8_t>(code & 0xFF);
  if (differences) {
    // A glyph name of a difference answers with the base's value of the code that carries the
    // name there.
    const char* name = GetGlyphName(byte);
    if (name && name[0]) {
      bool found = false;
      // With code 65 renamed "B" over WinAnsiEncoding, the search stops at 66 and the answer is
      // U+0042. The lowest code carrying the name wins. If neither this search nor the name itself
      // gives a value, the code keeps the base's own value.
      for (int c = 0; c < 256 && !found; ++c) {
        const char* baseName = base->GetGlyphName(static_cast<uint8_t>(c));
        if (baseName && strcmp(baseName, name) == 0) {
          byte = static_cast<uint8_t>(c);
          found = true;
        }
      }
      // A name the base does not carry still says what it is when it is a Unicode name or a
      // Latin glyph of another table ("Euro" over StandardEncoding); answering the code's own
      // value there would give a wrong character.
      if (!found) {
        if (const uint16_t named = UnicodeOfGlyphName(name)) return named;
      }
    }
  }
  return base->GetUnicode(byte);
}
