/*
 * Passes questions about one document's fonts to its font list and to the fonts that list returns.
 * A string is decoded one character at a time into glyph records, whose byte count tells how far
 * the character reaches. The record's code then leads to an outline or, in a Type 3 font, to a
 * glyph procedure.
 */
#include "pdf/content/LPDFDocumentFonts.h"

#include <cstring>

LPDFFont* LPDFDocumentFonts::FindOrLoadFont(const char* name, LPDFObject* entry) {
  // A font chosen by its dictionary alone (an ExtGState "Font") is cached under its object.
  return list.FindOrLoadFont(name ? name : "#ExtGState", entry);
}

void LPDFDocumentFonts::DecodeNextCharacter(LPDFFont* font, const uint8_t* bytes,
                                            uint64_t remaining, LPDFGlyphRecord& record) {
  uint32_t code = 0;
  int used = font->NextCode(bytes, remaining, &code);
  // A code the font cannot read still uses up one byte, so a loop over the string always moves on.
  // This reads bytes[0], so at least one byte must remain.
  if (used < 1) {
    used = 1;
    code = bytes[0];
  }
  record.byteCount = static_cast<uint8_t>(used);
  record.code = code;
  char text[260];
  if (font->GetUnicodeText(code, text)) {
    const size_t length = strnlen(text, sizeof record.text - 1);
    memcpy(record.text, text, length);
    record.text[length] = 0;
  }
  record.width = font->GetWidth(code);
  record.widthStated = font->StatesWidth(code);
  // Word spacing applies to code 32 read as one byte: in a simple font, or in a composite font
  // whose CMap has one-byte codes.
  record.wordSpace = used == 1 && code == 32;
  // The vertical fields are written for vertical fonts only; otherwise they keep what the caller's
  // record held.
  if (font->IsVertical()) {
    record.vertical = true;
    font->GetVerticalMetrics(code, &record.advanceY, &record.originX, &record.originY);
  }
}

bool LPDFDocumentFonts::IsVertical(LPDFFont* font) { return font && font->IsVertical(); }

bool LPDFDocumentFonts::IsType3(LPDFFont* font) {
  return font && font->GetTypeCode() == kPDFFontType3;
}

bool LPDFDocumentFonts::GetFontMatrix(LPDFFont* font, LPDFMatrix& out) {
  const LPDFType3Info* info = font ? font->GetType3Info() : nullptr;
  if (!info) return false;
  memcpy(out.m, info->fontMatrix, sizeof out.m);
  return true;
}

LPDFStream* LPDFDocumentFonts::GetCharProc(LPDFFont* font, uint32_t code) {
  if (!font) return nullptr;
  LPDFObject* procedure = nullptr;
  // Only the low byte selects the procedure: code 0x141 asks for 0x41.
  font->GetCharProc(&procedure, static_cast<uint8_t>(code & 0xFF));
  if (!procedure) return nullptr;
  if (procedure->GetKind() == kPDFKindStream) return static_cast<LPDFStream*>(procedure);
  LPDFStream* stream = nullptr;
  if (procedure->GetKind() == kPDFKindReference) {
    stream = static_cast<LPDFReference*>(procedure)->LoadStream();
    if (stream) TakeFirstRef(stream);
  }
  // Only the reference object is let go here; a stream loaded through it is returned with a
  // reference of its own.
  ReleaseRef(&procedure);
  return stream;
}

LPDFDictionary* LPDFDocumentFonts::GetFontDictionary(LPDFFont* font) {
  return font ? font->GetFontDictionary() : nullptr;
}

bool LPDFDocumentFonts::AppendGlyphOutline(LPDFFont* font, const LPDFGlyphRecord& record,
                                           LPDFPath& out) {
  return font && font->LoadGlyphPath(record.code, &out);
}
