/*
 * Translates stored character settings into generator options, checks custom sets and offers a
 * one-call generation.
 */
#include "app/tools/ascii/QVASCIIImageSettings.h"

#include <algorithm>

#include "app/tools/ascii/AsciiArtSaving.h"

int ClampAsciiWidth(int width) { return std::clamp(width, 20, 250); }

// Any set other than simplified or custom keeps the default characters. Custom characters are
// copied unchecked, so callers run CheckCustomCharacters first.
QVASCIIImageOptions QVASCIIImageSettings::ToOptions() const {
  QVASCIIImageOptions options;
  options.width = uint64_t(ClampAsciiWidth(width));
  options.highDetail = highDetail;
  options.invert = invert;
  if (characterSet == kAsciiSetSimplified) {
    options.characters = " .,:;ox%#@";
  } else if (characterSet == kAsciiSetCustom) {
    options.characters = customCharacters;
  }
  options.fontName = AsciiArtFontName(fontIndex);
  return options;
}

// Length is tested first: "aaaa" gives 1, "aaaaa" gives 2. In UTF-8, accented letters can share a
// lead byte and so count as duplicates.
int CheckCustomCharacters(const std::string& characters) {
  if (characters.size() < 5) return 1;
  bool seen[256] = {};
  // Unsigned, so bytes from 0x80 up do not become negative indexes.
  for (unsigned char c : characters) {
    if (seen[c]) return 2;
    seen[c] = true;
  }
  return 0;
}

const char* CustomCharactersProblem(int check) {
  switch (check) {
    case 1: return "At least 5 characters are needed for custom set.\r\nPlease add more characters.";
    case 2:
      return "Duplicate custom characters cannot generate ASCII.\r\nPlease input at least 5 unique "
             "characters.";
    default: return nullptr;
  }
}

const char* CustomCharactersHint(int check) {
  switch (check) {
    case 1: return "Add custom characters here";
    case 2: return "Please remove duplicate characters.";
    default: return nullptr;
  }
}

// Measures the glyphs anew on each call; for many pictures with one setting, BuildTables and
// repeated Convert calls avoid that.
int GenerateASCIIImage(std::string& text, LProgressHandler& progress, const LImageBuffer& image,
                       const QVASCIIImageSettings& settings) {
  QVASCIIImageGenerator generator;
  generator.SetOptions(settings.ToOptions());
  return generator.Generate(progress, image, text);
}
