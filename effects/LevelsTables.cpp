/*
 * Turns five levels points into a 256-byte table. Every table comes out of ComputeLevelsTable: the
 * record supplies an exponent derived from its midtone, and the brightness table is a record with
 * only the midtone varied. A record's table holds zeros until ComputeTable runs, and changing a
 * point afterwards calls for another run.
 */
#include "effects/LevelsTables.h"

#include <cmath>

void ComputeLevelsTable(uint8_t inputBlack, uint8_t inputWhite, double exponent,
                        uint8_t outputBlack, uint8_t outputWhite, uint8_t table[256]) {
  const float black = outputBlack;
  const float white = outputWhite;
  const float span = float(int(inputWhite) - int(inputBlack));
  for (int i = 0; i < 256; ++i) {
    // Testing black first means that with white at or below black every level takes a flat branch,
    // so a zero or negative span never divides: both at 100 give output black at 100 and output
    // white at 101.
    if (i <= inputBlack) {
      table[i] = outputBlack;
    } else if (i >= inputWhite) {
      table[i] = outputWhite;
    } else {
      const float t = float(i - inputBlack) / span;
      const float p = exponent == 1.0 ? t : float(std::pow(double(t), exponent));
      // Each step rounded to single precision on its own: the tables depend on it.
      const float low = 1.0f - p;
      const float a = low * black;
      const float b = p * white;
      const float v = a + b;
      float rounded = std::floor(v + 0.5f);
      // A NaN exponent (from a NaN brightness) must not reach the integer conversion.
      if (!(rounded >= 0.0f)) rounded = 0.0f;
      if (rounded > 255.0f) rounded = 255.0f;
      table[i] = uint8_t(int(rounded));
    }
  }
}

double LevelsExponentForMidtone(float midtone) {
  if (midtone == 0.5f) return 1.0;
  const float power = (midtone - 0.5f) * 6.0f;
  return float(std::pow(double(2.2f), double(power)));
}

LLevelsSettings::LLevelsSettings(uint8_t inputBlack, uint8_t inputWhite, float midtone,
                                 uint8_t outputBlack, uint8_t outputWhite)
    : inputBlack(inputBlack),
      inputWhite(inputWhite),
      midtone(midtone),
      outputBlack(outputBlack),
      outputWhite(outputWhite) {}

void LLevelsSettings::ComputeTable() {
  ComputeLevelsTable(inputBlack, inputWhite, LevelsExponentForMidtone(midtone), outputBlack,
                     outputWhite, table);
}

bool LLevelsSettings::IsIdentity() const {
  return inputBlack == 0 && inputWhite == 255 && midtone == 0.5f && outputBlack == 0 &&
         outputWhite == 255;
}

void ComputeBrightnessToneTable(double brightness, uint8_t table[256]) {
  // Brightness is flipped into a midtone: 1 gives midtone 0 and an exponent of about 0.094, which
  // lifts entry 64 to 224.
  LLevelsSettings record(0, 255, 1.0f - float(brightness), 0, 255);
  record.ComputeTable();
  for (int i = 0; i < 256; ++i) table[i] = record.table[i];
}
