// The text forms in which the conversion and effect records keep their numbers and switches in
// the settings store, as a reader and a writer with the same calls, so that one list of keys
// serves both directions: integers "%d", doubles "%.16f", the few floats kept short "%.8f",
// booleans "1" or "0". Two readings of booleans occur and are fixed per key: "unless off"
// (absent or empty counts as on) and "only when on" (absent or empty counts as off).
#pragma once

#include <cstdint>
#include <string>

#include "base/strings/LString.h"

// The nearest float, with values beyond the float range becoming infinities instead of the
// undefined narrowing.
float NarrowToFloat(double value);
// The value truncated toward zero and held within the int32 range (NaN gives 0).
int32_t SaturateToInt32(double value);

// True unless the text begins with '0' (an empty text is on).
inline bool SettingTextOnUnlessOff(const char* text) { return text[0] != '0'; }
// True when the text is not empty and does not begin with '0'.
inline bool SettingTextOnOnlyWhenOn(const char* text) { return text[0] && text[0] != '0'; }

// Writes values of one section; `def` arguments are there only to mirror the reader.
struct QVSettingsWriter {
  const char* section;

  void Int(const char* key, int32_t value, int32_t def = 0) const;
  void Double(const char* key, double value, double def = 0) const;
  // A float member written with sixteen decimals, widened first.
  void FloatWide(const char* key, float value, float def = 0) const;
  // A float member written with eight decimals.
  void FloatShort(const char* key, float value, float def = 0) const;
  void BoolOnlyWhenOn(const char* key, bool value) const;
  void BoolUnlessOff(const char* key, bool value) const;
  void Text(const char* key, const LStringShortTemplate<char>& value, const char* def = "") const;
  void Text(const char* key, const std::string& value, const char* def = "") const;
};

// Reads values of one section; an absent or empty value gives the default.
struct QVSettingsReader {
  const char* section;

  void Int(const char* key, int32_t& value, int32_t def = 0) const;
  void Double(const char* key, double& value, double def = 0) const;
  // Both float forms are read as a double and then narrowed.
  void FloatWide(const char* key, float& value, float def = 0) const;
  void FloatShort(const char* key, float& value, float def = 0) const;
  void BoolOnlyWhenOn(const char* key, bool& value) const;
  void BoolUnlessOff(const char* key, bool& value) const;
  // The stored text (cut at 259 bytes) or the default when the key is absent; a key stored
  // with an empty value gives the empty text.
  void Text(const char* key, LStringShortTemplate<char>& value, const char* def = "") const;
  // The same whole, for paths.
  void Text(const char* key, std::string& value, const char* def = "") const;
};
