// Turns a picture into ASCII art: how much ink each character of a set leaves in a font is
// measured, a lookup table from brightness to character is built, and the picture, shrunk to
// one pixel per character cell ("Medium") or two by two ("High"), becomes one character per
// cell. Lines stand for 1.8 times as many picture rows as a character stands for columns, and
// each ends with CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LImageBuffer;
class LProgressHandler;

struct QVASCIIImageOptions {
  uint64_t width = 150;     // characters per line
  bool highDetail = false;  // "High": four brightnesses per cell
  // In the order ties are broken; every byte is one character.
  std::string characters = DefaultCharacters();
  std::string fontName = "Courier New";
  bool invert = false;

  static std::string DefaultCharacters();  // the printable ASCII characters, space to tilde
};

class QVASCIIImageGenerator {
 public:
  void SetOptions(const QVASCIIImageOptions& options) { options_ = options; }

  // Measures the glyphs and builds the table of the chosen detail, then converts: 0 done (text
  // holds the art), 1 cancelled or every character leaves the same ink, 2 failed (the text is
  // then untouched, or empty when the conversion itself failed).
  int Generate(LProgressHandler& progress, const LImageBuffer& source, std::string& text);

  // The two halves of Generate, for callers that convert several pictures with one table.
  int BuildTables(LProgressHandler& progress);
  int Convert(LProgressHandler& progress, const LImageBuffer& source, std::string& text) const;

  // The number of lines a picture of w x h pixels gives at the width option.
  static uint64_t LineCount(uint64_t w, uint64_t h, uint64_t width);

  // Measured and built state, for tests and the options panel's preview.
  const std::vector<uint64_t>& GetBrightness() const { return brightness_; }
  const uint8_t* GetMediumTable() const { return mediumTable_; }
  const uint8_t* GetHighTable() const { return highTable_; }

 private:
  int MeasureGlyphs(LProgressHandler& progress);
  void BuildLookupTable();

  QVASCIIImageOptions options_;
  std::vector<uint64_t> brightness_;
  std::vector<uint64_t> quadrants_[4];  // top left, top right, bottom left, bottom right
  uint8_t highTable_[4096] = {};
  uint8_t mediumTable_[511] = {};
  bool tablesHighDetail_ = false;
};
