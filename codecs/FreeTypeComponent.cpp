/*
 * Binds FreeType at run time through a table of entry points, then uses it to open fonts held in
 * memory, look up glyph indices and replay glyph outlines into a sink. A constructor fills the
 * table and creates the library handle; methods that call FreeType go through the table and give
 * up when binding did not succeed. A caller opens a face, sets its size and transform, then turns
 * a code, name or character into a glyph index whose outline is decomposed piece by piece. The
 * face carries the state shared between calls: selected charmap, size, transform and glyph slot.
 */
#include "codecs/FreeTypeComponent.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_CID_H

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/files/LPath.h"
#include "base/strings/LString.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ComponentBindings.h"
#include "codecs/LGlyphOutlineSink.h"

// clang-format off
#define QV_FREETYPE_ENTRY_POINTS(X) \
  X(FT_Init_FreeType) X(FT_Done_FreeType) X(FT_New_Face) X(FT_New_Memory_Face) \
  X(FT_Done_Face) X(FT_Set_Char_Size) X(FT_Select_Charmap) X(FT_Set_Charmap) \
  X(FT_Get_Char_Index) X(FT_Load_Glyph) X(FT_Load_Char) X(FT_Render_Glyph) X(FT_Get_Glyph) \
  X(FT_Glyph_To_Bitmap) X(FT_Done_Glyph) X(FT_Outline_Decompose) X(FT_Get_Name_Index) \
  X(FT_Set_Transform) X(FT_Get_Glyph_Name) X(FT_Get_CMap_Format) X(FT_Get_CID_From_Glyph_Index)
// clang-format on

struct LFreeTypeEntryPoints {
// decltype takes each pointer's type from the FreeType header without evaluating the name, so the
// table needs no link-time reference to the library.
#define QV_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  QV_FREETYPE_ENTRY_POINTS(QV_DECLARE_ENTRY)
#undef QV_DECLARE_ENTRY
};

namespace {

// Unhinted outlines, never embedded bitmaps.
constexpr FT_Int32 kOutlineLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// whole part x unit + fraction x unit, as the fixed-point fields expect.
FT_Fixed ToFixed(double value, double unit) {
  // Both casts cut toward zero, so the sign carries through: 12.4 with unit 64 gives 768 + 25 =
  // 793, and -1.5 gives -64 - 32 = -96.
  const double whole = std::trunc(value);
  return static_cast<FT_Fixed>(whole * unit) + static_cast<FT_Fixed>((value - whole) * unit);
}

using Point = LGlyphOutlineSink::Point;

// Outline coordinates are 26.6 fixed point, so 96 becomes 1.5.
Point ToPoint(const FT_Vector* v) {
  return Point{static_cast<double>(v->x) / 64.0, static_cast<double>(v->y) / 64.0};
}

// The decomposition's state: a conic piece needs the point it starts from.
struct OutlineWalk {
  LGlyphOutlineSink* sink;
  Point current;
  bool failed = false;

  // A nonzero result makes FT_Outline_Decompose stop. failed stays set once a piece is refused,
  // which lets LoadGlyphPath report it.
  int Done(bool taken, Point end) {
    current = end;
    if (!taken) failed = true;
    return failed ? 1 : 0;
  }
};

int MoveTo(const FT_Vector* to, void* user) {
  OutlineWalk* walk = static_cast<OutlineWalk*>(user);
  const Point end = ToPoint(to);
  return walk->Done(walk->sink->MoveTo(end), end);
}

int LineTo(const FT_Vector* to, void* user) {
  OutlineWalk* walk = static_cast<OutlineWalk*>(user);
  const Point end = ToPoint(to);
  return walk->Done(walk->sink->LineTo(end), end);
}

// The quadratic piece p0, q, p1 as the cubic with controls p0 + 2/3 (q - p0), p1 + 2/3 (q - p1).
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  // The start point must be read before Done replaces it. With p0 (0,0), q (3,3) and p1 (6,0) the
  // cubic controls come out as (2,2) and (4,2).
  OutlineWalk* walk = static_cast<OutlineWalk*>(user);
  const Point p0 = walk->current, q = ToPoint(control), p1 = ToPoint(to);
  const Point c1{p0.x + 2.0 / 3.0 * (q.x - p0.x), p0.y + 2.0 / 3.0 * (q.y - p0.y)};
  const Point c2{p1.x + 2.0 / 3.0 * (q.x - p1.x), p1.y + 2.0 / 3.0 * (q.y - p1.y)};
  return walk->Done(walk->sink->CurveTo(c1, c2, p1), p1);
}

int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
  OutlineWalk* walk = static_cast<OutlineWalk*>(user);
  const Point end = ToPoint(to);
  return walk->Done(walk->sink->CurveTo(ToPoint(control1), ToPoint(control2), end), end);
}

// The first character of well-formed UTF-8, or false.
bool FirstCodePoint(const char* text, uint32_t* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  if (!s || !s[0]) return false;
  if (s[0] < 0x80) {
    *out = s[0];
    return true;
  }
  // count is the number of continuation bytes, and minimum the smallest value that needs a
  // sequence of that length. E2 82 AC starts with value 2 and count 2, then grows to 0x82 and
  // 0x20AC.
  int count;
  uint32_t value, minimum;
  if ((s[0] & 0xE0) == 0xC0) {
    count = 1, value = s[0] & 0x1F, minimum = 0x80;
  } else if ((s[0] & 0xF0) == 0xE0) {
    count = 2, value = s[0] & 0x0F, minimum = 0x800;
  } else if ((s[0] & 0xF8) == 0xF0) {
    count = 3, value = s[0] & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte in first place, or a lead byte of F8 and above, cannot start a
    // character.
    return false;
  }
  for (int i = 1; i <= count; ++i) {
    // The terminating NUL fails this test too, so a sequence cut short never reads past the end of
    // the string.
    if ((s[i] & 0xC0) != 0x80) return false;
    value = value << 6 | (s[i] & 0x3F);
  }
  // Refuses overlong forms (C0 80 would decode to 0, below 0x80), values past the Unicode range
  // and surrogates.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *out = value;
  return true;
}

}  // namespace

// Fetches the component only when it is not already available. If that fails or is cancelled, Bind
// is not called and no library is opened.
LFreeTypeComponent::LFreeTypeComponent() {
  LDefaultProgressHandler silent;
  std::string path;
  if (!IsComponentAvailable(kFreeTypeComponentName, path)) {
    CheckComponentUpdate(&silent, kFreeTypeComponentName);
    if (!EnsureComponentAvailable(&silent, kFreeTypeComponentName, path) || silent.IsCancelled())
      return;
  }
  Bind(path.c_str());
}

LFreeTypeComponent::LFreeTypeComponent(const char* libraryPath) { Bind(libraryPath); }

LFreeTypeComponent::~LFreeTypeComponent() {
  // The call goes through entries, so it has to come before the table is deleted. It also needs
  // the library open, which holds because members are destroyed after this body. FreeType releases
  // faces still open along with the handle, so none may be used afterwards.
  if (loaded && ftLibrary) entries->FT_Done_FreeType(ftLibrary);
  delete entries;
}

bool LFreeTypeComponent::Bind(const char* path) {
  entries = new (std::nothrow) LFreeTypeEntryPoints;
  if (!entries || !library.Open(path)) return false;
#define QV_NAME_OF(name) #name,
#define QV_SLOT_OF(name) nullptr,
  // The names, the slots and the stores below all expand the same list, so position i means the
  // same function in each. A new entry point belongs in that list only.
  static const char* const names[] = {QV_FREETYPE_ENTRY_POINTS(QV_NAME_OF)};
  void* slots[] = {QV_FREETYPE_ENTRY_POINTS(QV_SLOT_OF)};
#undef QV_NAME_OF
#undef QV_SLOT_OF
  loaded = ResolveComponentEntryPoints(library, names, slots, sizeof slots / sizeof *slots,
                                       LMissingEntryPoints::StopKeepOpen);
  size_t index = 0;
// Copies the pointer's bits, since a void* does not convert implicitly to a function pointer.
#define QV_STORE(name) std::memcpy(&entries->name, &slots[index++], sizeof(void*));
  QV_FREETYPE_ENTRY_POINTS(QV_STORE)
#undef QV_STORE
  if (loaded && entries->FT_Init_FreeType(&ftLibrary) != 0) {
    // Clearing loaded turns off the methods that call FreeType and keeps the destructor from
    // releasing a handle that was not created.
    ftLibrary = nullptr;
    loaded = false;
  }
  return loaded;
}

// FreeType does not copy the bytes: data must stay valid until the face is released with DoneFace.
// The size limit matters where long has 32 bits, and the index limit keeps out the upper bits,
// which FreeType reads as a variation instance.
FT_Face LFreeTypeComponent::NewMemoryFace(const uint8_t* data, uint64_t size, long faceIndex) {
  FT_Face face = nullptr;
  if (!loaded || !data || size == 0 || size > uint64_t(LONG_MAX) || faceIndex < 0 ||
      faceIndex > 0xFFFF ||
      entries->FT_New_Memory_Face(ftLibrary, data, static_cast<FT_Long>(size), faceIndex,
                                  &face) != 0 ||
      !face)
    return nullptr;
  // An Adobe custom map is preferred to an Adobe standard one, and the first of each kind wins.
  // Without either, FreeType's own choice stands, or the first map is selected if it made none.
  FT_CharMap custom = nullptr, standard = nullptr;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    if (face->charmaps[i]->encoding == FT_ENCODING_ADOBE_CUSTOM && !custom)
      custom = face->charmaps[i];
    if (face->charmaps[i]->encoding == FT_ENCODING_ADOBE_STANDARD && !standard)
      standard = face->charmaps[i];
  }
  // Stays true for a font with no charmaps at all, which is still usable by glyph index or name.
  bool selected = true;
  if (custom || standard)
    selected = entries->FT_Set_Charmap(face, custom ? custom : standard) == 0;
  else if (!face->charmap && face->num_charmaps > 0)
    selected = entries->FT_Select_Charmap(face, face->charmaps[0]->encoding) == 0;
  if (!selected) {
    // The caller never sees this face, so it must be released here.
    entries->FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

bool LFreeTypeComponent::DoneFace(FT_Face face) {
  return loaded && face && entries->FT_Done_Face(face) == 0;
}

void LFreeTypeComponent::GetFaceStyle(FT_Face face, bool* bold, bool* italic) {
  const FT_Long flags = face ? face->style_flags : 0;
  if (bold) *bold = (flags & FT_STYLE_FLAG_BOLD) != 0;
  if (italic) *italic = (flags & FT_STYLE_FLAG_ITALIC) != 0;
}

// The ascender as a fraction of the em: 800 over 1000 units gives 0.8. Fonts without scalable
// outlines may have no em size, hence the zero test.
double LFreeTypeComponent::GetAscentRatio(FT_Face face) const {
  if (!face || face->units_per_EM == 0) return 0;
  return static_cast<double>(face->ascender) / face->units_per_EM;
}

// out must hold kShortStringSize bytes. Family "Sample" with style "Bold" gives "Sample Bold",
// while the style "Regular" is left off.
void LFreeTypeComponent::GetFaceName(FT_Face face, char* out) {
  out[0] = 0;
  if (!face) return;
  // A font's name for menus and matching: the fixed text field keeps what fits.
  CopyStringBounded(out, kShortStringSize, face->family_name ? face->family_name : "");
  const char* style = face->style_name;
  if (!style || !style[0] || std::strcmp(style, "Regular") == 0) return;
  const size_t used = std::strlen(out);
  // Needs room for the space and at least a NUL after it; otherwise the family name stands alone.
  if (used + 1 < kShortStringSize) {
    out[used] = ' ';
    CopyStringBounded(out + used + 1, kShortStringSize - used - 1, style);
  }
}

// Looks at the selected charmap only; the face may hold a Unicode map that is not selected.
bool LFreeTypeComponent::HasUnicodeCharmap(FT_Face face) const {
  return face && face->charmap && face->charmap->encoding == FT_ENCODING_UNICODE;
}

bool LFreeTypeComponent::SetCharSize(FT_Face face, double size, uint32_t horizontalDpi,
                                     uint32_t verticalDpi) {
  if (!loaded || !face || !std::isfinite(size)) return false;
  // The size is in points as 26.6 fixed point: 12.5 becomes 800. It applies to later outline loads
  // from this face.
  const FT_F26Dot6 fixed = ToFixed(size, 64.0);
  return entries->FT_Set_Char_Size(face, fixed, fixed, horizontalDpi, verticalDpi) == 0;
}

bool LFreeTypeComponent::SetTransform(FT_Face face, double a, double b, double c, double d,
                                      double e, double f) {
  if (!loaded || !face) return false;
  for (double v : {a, b, c, d, e, f}) {
    // Out-of-range values would not fit the fixed-point fields.
    if (!std::isfinite(v) || std::fabs(v) > 16000.0) return false;
  }
  FT_Matrix matrix;
  // Maps x' = a x + c y + e and y' = b x + d y + f, which is why c goes to xy and b to yx. The
  // matrix is 16.16 and the offset 26.6: a of 0.5 becomes 32768, e of 1.5 becomes 96.
  matrix.xx = ToFixed(a, 65536.0);
  matrix.xy = ToFixed(c, 65536.0);
  matrix.yx = ToFixed(b, 65536.0);
  matrix.yy = ToFixed(d, 65536.0);
  FT_Vector delta;
  delta.x = ToFixed(e, 64.0);
  delta.y = ToFixed(f, 64.0);
  entries->FT_Set_Transform(face, &matrix, &delta);
  return true;
}

// Replays the glyph at the face's current size and transform. The load overwrites the face's
// single glyph slot, and on failure the sink may already hold part of the outline.
bool LFreeTypeComponent::LoadGlyphPath(FT_Face face, uint32_t glyphIndex, LGlyphOutlineSink* path) {
  if (!loaded || !face || !path || entries->FT_Load_Glyph(face, glyphIndex, kOutlineLoadFlags) != 0)
    return false;
  FT_GlyphSlot slot = face->glyph;
  if (!slot || slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_Outline_Funcs funcs;
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  // Zero shift and delta pass coordinates on unchanged, as ToPoint expects.
  funcs.shift = 0;
  funcs.delta = 0;
  OutlineWalk walk{path, {}};
  // Each contour begins with a move, so current is set before a conic piece reads it. A blank
  // glyph such as a space has no contours and succeeds without reaching the sink.
  return entries->FT_Outline_Decompose(&slot->outline, &funcs, &walk) == 0 && !walk.failed;
}

uint32_t LFreeTypeComponent::GetCharIndex(FT_Face face, uint32_t code, bool symbolFallback) {
  if (!loaded || !face) return 0;
  FT_UInt index = entries->FT_Get_Char_Index(face, code);
  // Symbol fonts often place their characters from 0xF000 up, so a missed code 0x41 is tried again
  // as 0xF041. Index 0 means no glyph was found.
  if (index == 0 && symbolFallback && code <= 0xFF && face->charmap &&
      (face->charmap->encoding == FT_ENCODING_MS_SYMBOL ||
       face->charmap->encoding == FT_ENCODING_APPLE_ROMAN))
    index = entries->FT_Get_Char_Index(face, code + 0xF000);
  return index;
}

uint32_t LFreeTypeComponent::GetNameIndex(FT_Face face, const char* glyphName) {
  if (!loaded || !face || !glyphName || !glyphName[0] || !FT_HAS_GLYPH_NAMES(face)) return 0;
  return entries->FT_Get_Name_Index(face, glyphName);
}

uint32_t LFreeTypeComponent::GetUnicodeIndex(FT_Face face, uint32_t codePoint) {
  if (!loaded || !face) return 0;
  FT_CharMap previous = face->charmap;
  const bool switched = !HasUnicodeCharmap(face);
  if (switched && entries->FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return 0;
  const FT_UInt index = entries->FT_Get_Char_Index(face, codePoint);
  // Puts the earlier charmap back because GetCharIndex looks codes up in whichever map is
  // selected.
  if (switched && previous) entries->FT_Set_Charmap(face, previous);
  return index;
}

FT_CharMap LFreeTypeComponent::FindCmap(FT_Face face, int platformId, int encodingId) const {
  // FreeType makes up a (3,1) map from the glyph names of fonts without one: only the font's
  // own subtables (those with a format) count.
  for (FT_Int i = 0; loaded && face && i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    if (map->platform_id == platformId && map->encoding_id == encodingId &&
        entries->FT_Get_CMap_Format(map) >= 0)
      return map;
  }
  return nullptr;
}

bool LFreeTypeComponent::HasCmap(FT_Face face, int platformId, int encodingId) const {
  return FindCmap(face, platformId, encodingId) != nullptr;
}

uint32_t LFreeTypeComponent::GetCmapIndex(FT_Face face, int platformId, int encodingId,
                                          uint32_t code) {
  // A non-null result also proves that loaded is set and face is not null, so face can be used
  // below without its own test.
  FT_CharMap wanted = FindCmap(face, platformId, encodingId);
  if (!wanted) return 0;
  FT_CharMap previous = face->charmap;
  if (wanted != previous && entries->FT_Set_Charmap(face, wanted) != 0) return 0;
  const FT_UInt index = entries->FT_Get_Char_Index(face, code);
  if (wanted != previous && previous) entries->FT_Set_Charmap(face, previous);
  return index;
}

double LFreeTypeComponent::GetGlyphAdvance(FT_Face face, uint32_t glyphIndex) {
  if (!loaded || !face ||
      entries->FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
      !face->glyph)
    return 0;
  return static_cast<double>(face->glyph->metrics.horiAdvance);
}

uint32_t LFreeTypeComponent::GetUnitsPerEm(FT_Face face) const {
  return face ? face->units_per_EM : 0;
}

bool LFreeTypeComponent::HasGlyphNames(FT_Face face) const {
  return face && FT_HAS_GLYPH_NAMES(face);
}

bool LFreeTypeComponent::IsSfnt(FT_Face face) const { return face && FT_IS_SFNT(face); }

// Builds the inverse table, from CID to glyph index, with 0 for CIDs that have no glyph. Glyph 0
// is skipped, so a face with nothing beyond it gives false and an empty table.
bool LFreeTypeComponent::GetCIDGlyphIndices(FT_Face face, std::vector<uint32_t>* indices) {
  indices->clear();
  if (!loaded || !face) return false;
  for (FT_Long glyph = 1; glyph < face->num_glyphs && glyph <= 0xFFFF; ++glyph) {
    FT_UInt cid = 0;
    // Only CID-keyed CFF answers; any other face fails at its first glyph.
    if (entries->FT_Get_CID_From_Glyph_Index(face, static_cast<FT_UInt>(glyph), &cid) != 0) {
      indices->clear();
      return false;
    }
    if (cid == 0 || cid > 0xFFFF) continue;
    // Grows just far enough: if glyph 1 has CID 5, the table gets six entries and entry 5 becomes
    // 1. The 0xFFFF limit caps it at 65536 entries.
    if (indices->size() <= cid) indices->resize(cid + 1, 0);
    // When several glyphs share a CID, the lowest glyph index is kept.
    if ((*indices)[cid] == 0) (*indices)[cid] = static_cast<uint32_t>(glyph);
  }
  return !indices->empty();
}

bool LFreeTypeComponent::LoadCharPath(FT_Face face, uint32_t code, LGlyphOutlineSink* path,
                                      bool symbolFallback) {
  if (!loaded || !face) return false;
  // A code without a glyph gives index 0, so the font's missing-glyph shape is loaded rather than
  // the call failing.
  return LoadGlyphPath(face, GetCharIndex(face, code, symbolFallback), path);
}

bool LFreeTypeComponent::LoadNamedGlyphPath(FT_Face face, const char* glyphName, LGlyphOutlineSink* path) {
  if (!loaded || !face || !glyphName) return false;
  return LoadGlyphPath(face, entries->FT_Get_Name_Index(face, glyphName), path);
}

bool LFreeTypeComponent::LoadUnicodePath(FT_Face face, uint32_t codePoint, LGlyphOutlineSink* path) {
  if (!loaded || !face) return false;
  FT_CharMap previous = face->charmap;
  const bool switched = !HasUnicodeCharmap(face);
  if (switched && entries->FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return false;
  const FT_UInt index = entries->FT_Get_Char_Index(face, codePoint);
  // The index is already resolved, so the charmap can be restored before the outline is loaded,
  // whether or not that load succeeds.
  if (switched && previous) entries->FT_Set_Charmap(face, previous);
  return LoadGlyphPath(face, index, path);
}

bool LFreeTypeComponent::LoadUtf8Path(FT_Face face, const char* text, LGlyphOutlineSink* path) {
  uint32_t codePoint;
  // Only the first character of text is drawn. Empty or malformed text stops here, before
  // codePoint is read.
  return FirstCodePoint(text, &codePoint) && LoadUnicodePath(face, codePoint, path);
}
