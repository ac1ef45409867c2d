#include "base/settings/LTypedSettings.h"

#include <climits>
#include <cstdio>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"

bool ReadSetting(const LFlagSetting& setting) {
  char value[260];
  if (!GetSettingString(setting.section, setting.key, "", value) || !value[0]) return setting.absent;
  return value[0] != '0';
}

int32_t ReadSetting(const LIntSetting& setting) {
  return GetSettingInt(setting.section, setting.key, setting.absent);
}

int32_t ReadSetting(const LIntRangeSetting& setting) {
  const int32_t value = GetSettingInt(setting.section, setting.key, setting.absent);
  if (value >= setting.low && value <= setting.high) return value;
  if (!setting.nearerEnd) return setting.absent;
  return value < setting.low ? setting.low : setting.high;
}

int64_t ReadSetting(const LInt64Setting& setting) {
  return GetSettingInt64(setting.section, setting.key, setting.absent);
}

double ReadSetting(const LRealSetting& setting) {
  return GetSettingDouble(setting.section, setting.key, setting.absent);
}

std::string ReadSetting(const LTextSetting& setting) {
  char value[260];
  GetSettingString(setting.section, setting.key, setting.absent, value);
  return value;
}

std::string ReadSetting(const LTextSetting& setting, const std::string& absent) {
  std::string value;
  return ReadStoredSetting(setting, &value) ? value : absent;
}

std::string ReadLongSetting(const LTextSetting& setting) {
  LStringLongTemplate<char> value;
  GetSettingLongString(setting.section, setting.key, setting.absent, value);
  return value.CStr() ? value.CStr() : "";
}

bool ReadStoredSetting(const LTextSetting& setting, std::string* out) {
  char value[260];
  if (!GetSettingString(setting.section, setting.key, "", value)) return false;
  *out = value;
  return true;
}

bool WriteSetting(const LFlagSetting& setting, bool on) {
  return SetSettingString(setting.section, setting.key, on ? "1" : "0");
}

bool WriteSetting(const LIntSetting& setting, int64_t value) {
  return SetSettingString(setting.section, setting.key, std::to_string(value).c_str());
}

bool WriteSetting(const LInt64Setting& setting, int64_t value) {
  return SetSettingString(setting.section, setting.key, std::to_string(value).c_str());
}

bool WriteSetting(const LIntRangeSetting& setting, int64_t value) {
  return SetSettingString(setting.section, setting.key, std::to_string(value).c_str());
}

bool WriteSetting(const LTextSetting& setting, const std::string& value) {
  return SetSettingString(setting.section, setting.key, value.c_str());
}

bool WriteSettingText(const char* section, const char* key, const char* text) {
  return SetSettingString(section, key, text);
}

bool SettingIsStored(const char* section, const char* key) { return SettingExists(section, key); }

void ForgetSetting(const char* section, const char* key) { DeleteSetting(section, key); }

void ForgetSettingsSection(const char* section) { DeleteSettingsSection(section); }

bool NextSettingRecord(const char* section, const std::string& after, std::string* item) {
  const std::string prefix = std::string(section) + "/";
  char child[260] = {};
  if (!FindNextSettingsSubKeyName(kPreferencesCurrentUser, prefix.c_str(), after.c_str(), child)) return false;
  *item = child;
  return true;
}

int32_t CountSetting(const LIntSetting& setting) {
  const int32_t count = ReadSetting(setting);
  const int32_t next = count < INT32_MAX ? count + 1 : count;
  WriteSetting(setting, next);
  return next;
}
