/*
 * Finds font files on the system and reads facts out of font programs. FindSystemFontFile asks
 * fontconfig for the closest match, while FindStandardFontFile only checks fixed paths and costs
 * no configuration parsing. FindInstalledFamily and GetCoreTextFontAscent keep what they learn in
 * function-local statics, each behind its own mutex, for the life of the process. The ascent takes
 * the longest path: face name to file, file to memory, memory to a FreeType face, face to a ratio
 * that is then scaled by the size.
 */
#include "pdf/fonts/LPDFSystemFonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "codecs/FreeTypeComponent.h"
#include "pdf/fonts/LSfntFont.h"

namespace {

// A whole font file in memory; false for anything that is no plausible font file.
bool ReadFontFile(const std::string& path, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  // Only a regular file of at least one byte and less than 64 MiB (67108864 bytes) is accepted, so
  // the resize below has a known upper limit and a directory or device is never read.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            info.st_size < (int64_t{64} << 20);
  if (ok) {
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = read(fd, &out[done], out.size() - done);
      // A read may return fewer bytes than asked for, hence the loop; 0 means the file ended
      // before the size fstat gave.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // After a short read the buffer has its full size but only part of the content, so callers
    // must not use it when the result is false.
    ok = done == out.size();
  }
  close(fd);
  return ok;
}

}  // namespace

// Fontconfig picks the nearest font, so true does not mean that the family itself is installed.
// The path and index are written only on success.
bool FindSystemFontFile(const char* faceName, bool bold, bool italic, std::string& path,
                        int* faceIndex) {
  if (!faceName || !faceName[0]) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Both substitutions have to run before FcFontMatch: the first applies the configuration's
  // aliases and rules to the pattern, the second fills in properties still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      // The string belongs to the match pattern, so it is copied before that pattern is destroyed.
      path.assign(reinterpret_cast<const char*>(file));
      if (faceIndex) *faceIndex = index;
      found = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

bool FindStandardFontFile(const char* family, bool bold, bool italic, std::string& path,
                          int* faceIndex) {
  if (!family) return false;
  // Setting fontconfig up parses its whole configuration, which costs a one-page document more
  // than drawing it; the standard families' metric-compatible faces are fixed files.
  static const struct {
    const char* family;
    const char* files[4];  // regular, bold, italic, bold italic
  } kFaces[] = {
      {"Times",
       {"NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusRoman-BoldItalic"}},
      {"Helvetica",
       {"NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-Italic", "NimbusSans-BoldItalic"}},
      {"Courier",
       {"NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-Italic",
        "NimbusMonoPS-BoldItalic"}},
      {"Symbol", {"StandardSymbolsPS", nullptr, nullptr, nullptr}},
      {"ZapfDingbats", {"D050000L", nullptr, nullptr, nullptr}},
  };
  for (const auto& face : kFaces) {
    if (strcmp(family, face.family) != 0) continue;
    // Bold adds 1 and italic adds 2, which gives the order of the files array: bold italic is 3.
    const char* file = face.files[(bold ? 1 : 0) + (italic ? 2 : 0)];
    // Symbol and ZapfDingbats have a single face, which serves every requested style.
    if (!file) file = face.files[0];
    std::string candidate = std::string("/usr/share/fonts/opentype/urw-base35/") + file + ".otf";
    struct stat info;
    // The path is checked before it is handed out, so on false the caller's path and index are
    // untouched and another search can follow.
    if (stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    path = std::move(candidate);
    if (faceIndex) *faceIndex = 0;
    return true;
  }
  return false;
}

namespace {

// Lower case without the characters below "!" (the spaces of "Times New Roman").
std::string SquashedName(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    // The byte is taken as unsigned so that UTF-8 bytes from 0x80 up are kept; as negative chars
    // they would fall below "!" and be dropped. Only A to Z are lowered: "Times New Roman" gives
    // "timesnewroman".
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < '!') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
  }
  return out;
}

}  // namespace

// Both sides are squashed before comparing, so "timesnewroman" finds "Times New Roman", and the
// caller gets the installed spelling. The buffer is not touched when nothing matches.
bool FindInstalledFamily(const char* name, char out[260]) {
  if (!name || !name[0]) return false;
  // The installed families do not change while pages are read: listed once.
  static std::mutex lock;
  static std::vector<std::string>* families = nullptr;
  // The lock covers building and searching the list, so a second thread waits until the first has
  // filled it.
  std::lock_guard<std::mutex> hold(lock);
  if (!families) {
    families = new std::vector<std::string>;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* set = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* list = pattern && set ? FcFontList(nullptr, pattern, set) : nullptr;
    for (int i = 0; list && i < list->nfont; ++i) {
      FcChar8* family = nullptr;
      // Only the first family name of each font is kept. Families with several faces can appear
      // repeatedly, which does no harm because the search stops at the first hit.
      if (FcPatternGetString(list->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
        families->emplace_back(reinterpret_cast<const char*>(family));
    }
    if (list) FcFontSetDestroy(list);
    if (set) FcObjectSetDestroy(set);
    if (pattern) FcPatternDestroy(pattern);
  }
  const std::string wanted = SquashedName(name);
  for (const std::string& family : *families) {
    if (SquashedName(family.c_str()) == wanted) {
      const size_t n = family.size() > 259 ? 259 : family.size();
      memcpy(out, family.data(), n);
      out[n] = 0;
      return true;
    }
  }
  return false;
}

float GetCoreTextFontAscent(const char* faceName, float size, int32_t kind) {
  if (kind != 1 && kind != 2 && kind != kPDFFontSpecKindText) return 0;
  if (!faceName) return 0;
  // Pages ask for the same few faces again and again: each face's ascent (a fraction of the
  // em) is found once.
  static std::mutex lock;
  // The size is not part of the key because the ratio does not depend on it: a ratio of 0.9 gives
  // 10.8 at size 12 and 21.6 at size 24.
  static std::map<std::string, double>* ratios = new std::map<std::string, double>;
  {
    // The lock is held for the lookup only and not while the font is found and loaded. Two threads
    // may then work out the same face at once, and the later one stores its result over the other.
    std::lock_guard<std::mutex> hold(lock);
    auto known = ratios->find(faceName);
    if (known != ratios->end()) return static_cast<float>(known->second * size);
  }
  double ratio = 0;
  std::string path, bytes;
  int index = 0;
  if (FindSystemFontFile(faceName, false, false, path, &index) && ReadFontFile(path, bytes)) {
    // The face reads from the bytes buffer while it is open, so the buffer has to outlive
    // DoneFace.
    LFreeTypeComponent freetype;
    if (freetype.IsLoaded()) {
      FT_Face face = freetype.NewMemoryFace(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size());
      ratio = freetype.GetAscentRatio(face);
      if (face) freetype.DoneFace(face);
    }
  }
  // A ratio of 0 from a failed search is stored as well, so a missing face is searched for once
  // and not on each call.
  std::lock_guard<std::mutex> hold(lock);
  (*ratios)[faceName] = ratio;
  return static_cast<float>(ratio * size);
}

bool ReadSfntFaceName(const uint8_t* data, uint64_t length, char name[260], bool* bold,
                      bool* italic) {
  LSfntFont font;
  if (!font.Read(data, length)) return false;
  uint32_t text[260];
  // GetFamilyName returns nothing to tell a missing name from an empty one, so this lookup decides
  // that first; the text it yields is not used further.
  if (!font.FindName(1, text)) return false;
  LStringLongTemplate<char> family;
  font.GetFamilyName(family);
  // At most 259 bytes, cut before a character that would not fit whole.
  const char* utf8 = family.CStr();
  size_t n = strlen(utf8);
  // Stepping back while the first byte left out is a continuation byte lands on the start of a
  // character. In a name of three-byte characters, byte 259 is the second byte of the 87th, so n
  // becomes 258 and 86 whole characters remain.
  if (n > 259) {
    n = 259;
    while (n > 0 && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  memcpy(name, utf8, n);
  name[n] = 0;
  if (bold) *bold = font.IsBold();
  if (italic) *italic = font.IsItalic();
  return true;
}
