// System fonts for text whose font is not embedded: the installed font file a face name and
// style stand for (through fontconfig, so that the standard fonts' faces find their
// metric-compatible Liberation and URW families), the ascent of such a font, and the family name
// and style an embedded TrueType or OpenType program gives itself.
#pragma once

#include <cstdint>
#include <string>

// The installed font file (and face index within it) fontconfig chooses for the face name and
// style; false when fontconfig offers nothing.
bool FindSystemFontFile(const char* faceName, bool bold, bool italic, std::string& path,
                        int* faceIndex);

// The installed file of a standard font's family ("Times", "Helvetica", "Courier", "Symbol" or
// "ZapfDingbats") and style, looked up without fontconfig: the URW faces fontconfig's own aliases
// choose for them, where the system keeps them. false for other families or when the file is
// missing (then FindSystemFontFile decides).
bool FindStandardFontFile(const char* family, bool bold, bool italic, std::string& path,
                          int* faceIndex);

// The first installed family (in fontconfig's list order) whose name, without the characters
// below "!", equals the text regardless of case; false when none does.
bool FindInstalledFamily(const char* name, char out[260]);

// Font-spec kinds of the drawing model whose text the ascent is asked for.
enum : int32_t {
  kPDFFontSpecKindText = 4,
};

// The ascent, in points, of the system font of the face name at size; 0 for kinds other than 1,
// 2 and 4, and when no font or no FreeType is found. Answers are kept per face name.
float GetCoreTextFontAscent(const char* faceName, float size, int32_t kind);

// The family name (name id 1, UTF-8, at most 259 bytes) and the bold and italic bits of an sfnt
// program's "head" table; false (nothing changed) when the program cannot be read.
bool ReadSfntFaceName(const uint8_t* data, uint64_t length, char name[260], bool* bold,
                      bool* italic);
