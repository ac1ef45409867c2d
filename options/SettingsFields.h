// The text forms in which the conversion and effect records keep their numbers and switches in
// the settings store, as a reader and a writer with the same calls, so that one list of fields
// (declared in QVSettingKeys.h) serves both directions: integers "%d", doubles "%.16f", the few
// floats kept short "%.8f", booleans "1" or "0". Two readings of booleans occur, fixed by each
// field's absent value: "unless off" (absent or empty counts as on) and "only when on" (absent
// or empty counts as off).
#pragma once

#include <cstdint>
#include <string>

#include "base/settings/LTypedSettings.h"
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

// Writes the fields of one section.
struct QVSettingsWriter {
  const char* section;

  void Int(const LSectionSetting<int32_t>& field, int32_t value) const;
  void Double(const LSectionSetting<double>& field, double value) const;
  // A float member written with sixteen decimals, widened first.
  void FloatWide(const LSectionSetting<float>& field, float value) const;
  // A float member written with eight decimals.
  void FloatShort(const LSectionShortFloatSetting& field, float value) const;
  void Flag(const LSectionSetting<bool>& field, bool value) const;
  void Text(const LSectionSetting<const char*>& field,
            const LStringShortTemplate<char>& value) const;
  void Text(const LSectionSetting<const char*>& field, const std::string& value) const;
};

// Reads the fields of one section; an absent or empty value gives the field's absent one.
struct QVSettingsReader {
  const char* section;

  void Int(const LSectionSetting<int32_t>& field, int32_t& value) const;
  void Double(const LSectionSetting<double>& field, double& value) const;
  // Both float forms are read as a double and then narrowed.
  void FloatWide(const LSectionSetting<float>& field, float& value) const;
  void FloatShort(const LSectionShortFloatSetting& field, float& value) const;
  // A field absent on reads "unless off", one absent off "only when on".
  void Flag(const LSectionSetting<bool>& field, bool& value) const;
  // The stored text (cut at 259 bytes) or the absent one when the key is absent; a key stored
  // with an empty value gives the empty text.
  void Text(const LSectionSetting<const char*>& field, LStringShortTemplate<char>& value) const;
  // The same whole, for paths; `absent` stands in for the field's when it is known only at run
  // time.
  void Text(const LSectionSetting<const char*>& field, std::string& value) const;
  void Text(const LSectionSetting<const char*>& field, std::string& value,
            const char* absent) const;
};
