/*
 * Carries typed values to and from the settings store, where each is kept as text. Writer and
 * reader hold only a section name; the field passed to each call supplies the key and, when
 * reading, the value to use if nothing is stored. Numbers are formatted into a short local buffer
 * before they are stored, and floats are read back as doubles and then narrowed.
 */
#include "options/SettingsFields.h"

#include <cfloat>
#include <cmath>

#include "base/settings/LSettings.h"
#include "base/strings/LFormat.h"

// NaN fails both comparisons and passes through the cast as NaN.
float NarrowToFloat(double value) {
  if (value > FLT_MAX) return HUGE_VALF;
  if (value < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(value);
}

// The limits are tested before the cast, which is undefined outside the range. Both are exact in a
// double; -2.9 gives -2.
int32_t SaturateToInt32(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

namespace {

// The floating-point writers share this and differ only in the format they pass; a float argument
// arrives here already widened to double.
void WriteFormatted(const char* section, const char* key, const char* format, double value) {
  char text[kShortStringSize];
  FormatShortString(text, format, value);
  SetSettingString(section, key, text);
}

}  // namespace

void QVSettingsWriter::Int(const LSectionSetting<int32_t>& field, int32_t value) const {
  char text[kShortStringSize];
  FormatShortString(text, "%d", value);
  SetSettingString(section, field.key, text);
}

void QVSettingsWriter::Double(const LSectionSetting<double>& field, double value) const {
  WriteFormatted(section, field.key, "%.16f", value);
}

void QVSettingsWriter::FloatWide(const LSectionSetting<float>& field, float value) const {
  WriteFormatted(section, field.key, "%.16f", value);
}

void QVSettingsWriter::FloatShort(const LSectionShortFloatSetting& field, float value) const {
  WriteFormatted(section, field.key, "%.8f", value);
}

void QVSettingsWriter::Flag(const LSectionSetting<bool>& field, bool value) const {
  SetSettingString(section, field.key, value ? "1" : "0");
}

void QVSettingsWriter::Text(const LSectionSetting<const char*>& field,
                            const LStringShortTemplate<char>& value) const {
  SetSettingString(section, field.key, value.CStr());
}

void QVSettingsWriter::Text(const LSectionSetting<const char*>& field,
                            const std::string& value) const {
  SetSettingString(section, field.key, value.c_str());
}

void QVSettingsReader::Int(const LSectionSetting<int32_t>& field, int32_t& value) const {
  value = GetSettingInt(section, field.key, field.absent);
}

void QVSettingsReader::Double(const LSectionSetting<double>& field, double& value) const {
  value = GetSettingDouble(section, field.key, field.absent);
}

void QVSettingsReader::FloatWide(const LSectionSetting<float>& field, float& value) const {
  value = NarrowToFloat(GetSettingDouble(section, field.key, field.absent));
}

void QVSettingsReader::FloatShort(const LSectionShortFloatSetting& field, float& value) const {
  value = NarrowToFloat(GetSettingDouble(section, field.key, field.absent));
}

// The store is asked with an empty default, so a missing key and an empty value look alike, and
// both readings then give field.absent. Only the first character decides otherwise: "0" is off and
// "1" is on for either kind of field.
void QVSettingsReader::Flag(const LSectionSetting<bool>& field, bool& value) const {
  char text[kShortStringSize];
  GetSettingString(section, field.key, "", text);
  value = field.absent ? SettingTextOnUnlessOff(text) : SettingTextOnOnlyWhenOn(text);
}

void QVSettingsReader::Text(const LSectionSetting<const char*>& field,
                            LStringShortTemplate<char>& value) const {
  GetSettingString(section, field.key, field.absent, value.Data());
}

// Passes the field's own default on to the overload below, which does the reading.
void QVSettingsReader::Text(const LSectionSetting<const char*>& field, std::string& value) const {
  Text(field, value, field.absent);
}

void QVSettingsReader::Text(const LSectionSetting<const char*>& field, std::string& value,
                            const char* absent) const {
  // Goes through the long-string buffer, so paths are not cut at the short string's length.
  LStringLongTemplate<char> text;
  GetSettingLongString(section, field.key, absent, text);
  value = text.CStr();
}
