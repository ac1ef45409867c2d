// 256-entry byte tables in the manner of a levels control: values up to an input black point
// give the output black value, values from an input white point up give the output white value,
// and the values between follow a power curve. The arithmetic is fixed to the bit so that every
// filter that names a table by its five points gets the same bytes.
#pragma once

#include <cstdint>

// Fills table[0..255]. An input white at or below the input black gives a step.
void ComputeLevelsTable(uint8_t inputBlack, uint8_t inputWhite, double exponent,
                        uint8_t outputBlack, uint8_t outputWhite, uint8_t table[256]);

// The exponent a midtone stands for: pow(2.2, (midtone - 0.5) x 6) rounded to single precision;
// exactly 1 at 0.5.
double LevelsExponentForMidtone(float midtone);

struct LLevelsSettings {
  LLevelsSettings() = default;
  LLevelsSettings(uint8_t inputBlack, uint8_t inputWhite, float midtone, uint8_t outputBlack,
                  uint8_t outputWhite);

  // Fills the table from the points and the midtone's exponent.
  void ComputeTable();
  bool IsIdentity() const;

  uint8_t inputBlack = 0;
  uint8_t inputWhite = 255;
  float midtone = 0.5f;
  uint8_t outputBlack = 0;
  uint8_t outputWhite = 255;
  // Held inline: a table costs nothing to allocate and cannot go missing.
  uint8_t table[256] = {};
};

// The brightness tone table of the colour presets: the levels record (0, 255, 1 - brightness,
// 0, 255). Brightness 0.5 is the identity, 1 lifts the darks strongly, 0 darkens strongly.
void ComputeBrightnessToneTable(double brightness, uint8_t table[256]);
