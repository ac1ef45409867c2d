/*
 * Moves setting values between memory and the text of the settings store, one section at a time.
 * The writer turns a value into characters and hands them to SetSettingString; the reader fetches
 * what is stored under the same key and converts it back. The two number helpers above them
 * replace plain casts that would be undefined for values out of range.
 */
#include "conversion/options/SettingsFields.h"

#include <cfloat>
#include <cmath>

#include "base/settings/LSettings.h"
#include "base/strings/LFormat.h"

float NarrowToFloat(double value) {
  // NaN fails both comparisons and stays NaN through the cast, while 1e39 becomes positive
  // infinity.
  if (value > FLT_MAX) return HUGE_VALF;
  if (value < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(value);
}

int32_t SaturateToInt32(double value) {
  // NaN has to be caught first: it would fail both range tests and reach a cast that is undefined
  // for it. Inside the range 2.9 gives 2 and -2.9 gives -2.
  if (value != value) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

namespace {

void WriteFormatted(const char* section, const char* key, const char* format, double value) {
  char text[kShortStringSize];
  FormatShortString(text, format, value);
  SetSettingString(section, key, text);
}

}  // namespace

void QVSettingsWriter::Int(const char* key, int32_t value, int32_t) const {
  char text[kShortStringSize];
  FormatShortString(text, "%d", value);
  SetSettingString(section, key, text);
}

void QVSettingsWriter::Double(const char* key, double value, double) const {
  WriteFormatted(section, key, "%.16f", value);
}

void QVSettingsWriter::FloatWide(const char* key, float value, float) const {
  // Widening exposes the float's own error, so 0.1f is written as 0.1000000014901161; narrowing
  // that on reading gives 0.1f again.
  WriteFormatted(section, key, "%.16f", value);
}

void QVSettingsWriter::FloatShort(const char* key, float value, float) const {
  // Eight decimals drop very small values: 0.000000001 is stored as 0.00000000 and comes back as
  // 0.
  WriteFormatted(section, key, "%.8f", value);
}

void QVSettingsWriter::BoolOnlyWhenOn(const char* key, bool value) const {
  SetSettingString(section, key, value ? "1" : "0");
}

void QVSettingsWriter::BoolUnlessOff(const char* key, bool value) const {
  // The same text as BoolOnlyWhenOn writes; the two forms differ only in how they are read.
  SetSettingString(section, key, value ? "1" : "0");
}

void QVSettingsWriter::Text(const char* key, const LStringShortTemplate<char>& value,
                            const char*) const {
  SetSettingString(section, key, value.CStr());
}

void QVSettingsWriter::Text(const char* key, const std::string& value, const char*) const {
  SetSettingString(section, key, value.c_str());
}

void QVSettingsReader::Int(const char* key, int32_t& value, int32_t def) const {
  value = GetSettingInt(section, key, def);
}

void QVSettingsReader::Double(const char* key, double& value, double def) const {
  value = GetSettingDouble(section, key, def);
}

void QVSettingsReader::FloatWide(const char* key, float& value, float def) const {
  value = NarrowToFloat(GetSettingDouble(section, key, def));
}

void QVSettingsReader::FloatShort(const char* key, float& value, float def) const {
  FloatWide(key, value, def);
}

void QVSettingsReader::BoolOnlyWhenOn(const char* key, bool& value) const {
  char text[kShortStringSize];
  GetSettingString(section, key, "", text);
  // The test looks at the first character alone, so "0.5" reads as off and "no" as on.
  value = SettingTextOnOnlyWhenOn(text);
}

void QVSettingsReader::BoolUnlessOff(const char* key, bool& value) const {
  char text[kShortStringSize];
  GetSettingString(section, key, "", text);
  value = SettingTextOnUnlessOff(text);
}

void QVSettingsReader::Text(const char* key, LStringShortTemplate<char>& value,
                            const char* def) const {
  GetSettingString(section, key, def, value.Data());
}

void QVSettingsReader::Text(const char* key, std::string& value, const char* def) const {
  // A long string takes the text first, because the short buffer of the other overload would cut a
  // long path.
  LStringLongTemplate<char> text;
  GetSettingLongString(section, key, def, text);
  value = text.CStr();
}
