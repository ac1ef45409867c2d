// The character options of one ASCII-art generation, as the generator dialog and the save
// commands hold them, and the checks of a custom character set.
#pragma once

#include <string>

#include "app/tools/ascii/QVASCIIImageGenerator.h"

class LImageBuffer;
class LProgressHandler;

enum : int { kAsciiSetAll = 0, kAsciiSetSimplified = 1, kAsciiSetCustom = 2 };

struct QVASCIIImageSettings {
  bool highDetail = false;
  int width = 150;  // 20 to 250
  int characterSet = kAsciiSetAll;
  std::string customCharacters = QVASCIIImageOptions::DefaultCharacters();
  int fontIndex = 0;  // 0 "Courier New", 1 "Lucida Console", 2 "Consolas"
  bool invert = false;

  // The generator's options for these settings (width clamped to 20..250).
  QVASCIIImageOptions ToOptions() const;
};

// The width clamped to what the dialog accepts.
int ClampAsciiWidth(int width);

// 0 usable; 1 fewer than 5 bytes; 2 a byte occurs twice. Bytes are counted, not characters.
int CheckCustomCharacters(const std::string& characters);
// The message box's informative text for a result of CheckCustomCharacters (null for 0), and
// the hint the panel shows at its custom field.
const char* CustomCharactersProblem(int check);
const char* CustomCharactersHint(int check);

// The art of the image with the settings: the generator's result (0 done).
int GenerateASCIIImage(std::string& text, LProgressHandler& progress, const LImageBuffer& image,
                       const QVASCIIImageSettings& settings);
