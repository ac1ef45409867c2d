// A setting as one value: its section, its key, its type and the value it has while absent.
// Every setting the program keeps is declared once, in QVSettingKeys.h; code reads and writes
// it through these functions and never spells a section or key itself.
#pragma once

#include <cstdint>
#include <string>

template <class T>
struct LSetting {
  const char* section;
  const char* key;
  T absent;
};

// Stored as "1" or "0"; any text not beginning with '0' reads as on, an empty one as absent.
using LFlagSetting = LSetting<bool>;
using LIntSetting = LSetting<int32_t>;
using LInt64Setting = LSetting<int64_t>;
using LRealSetting = LSetting<double>;
using LTextSetting = LSetting<const char*>;

// A number that only a range of values makes sense for: a stored value outside [low, high] reads
// as the absent one, so an edited settings file cannot carry it to the code that indexes by it;
// or, where nearerEnd is set, as the end of the range nearer to it.
struct LIntRangeSetting {
  const char* section;
  const char* key;
  int32_t absent;
  int32_t low;
  int32_t high;
  bool nearerEnd = false;
};

// Settings whose key is made at run time within one section: the key is the prefix followed by
// a number or a name (numbered history entries, one key per item).
template <class T>
struct LSettingFamily {
  const char* section;
  const char* prefix;
  T absent;
};

// One field of the records kept under a section, one record per item: the field's section is
// "<section>/<item>".
template <class T>
struct LSettingRecordField {
  const char* section;
  const char* key;
  T absent;
};

// A setting kept in a section its owner names at run time (each window's placement, each list's
// column widths, each history box): its key, its type and the value it has while absent.
template <class T>
struct LSectionSetting {
  const char* key;
  T absent;
};
// A float of such a section kept with eight decimals; LSectionSetting<float> keeps sixteen.
struct LSectionShortFloatSetting {
  const char* key;
  float absent;
};
template <class T>
struct LSectionSettingFamily {
  const char* prefix;
  T absent;
};
template <class T>
constexpr LSetting<T> InSection(const LSectionSetting<T>& setting, const char* section) {
  return {section, setting.key, setting.absent};
}
// With an absent value the owner computes.
template <class T>
constexpr LSetting<T> InSection(const LSectionSetting<T>& setting, const char* section, T absent) {
  return {section, setting.key, absent};
}
template <class T>
constexpr LSettingFamily<T> InSection(const LSectionSettingFamily<T>& family, const char* section) {
  return {section, family.prefix, family.absent};
}

bool ReadSetting(const LFlagSetting& setting);
int32_t ReadSetting(const LIntSetting& setting);
int64_t ReadSetting(const LInt64Setting& setting);
double ReadSetting(const LRealSetting& setting);
int32_t ReadSetting(const LIntRangeSetting& setting);
// Cut at 259 bytes on a character boundary, as the store's short reads are.
std::string ReadSetting(const LTextSetting& setting);
// The stored text, or the absent value given here (one computed at run time) when not stored.
std::string ReadSetting(const LTextSetting& setting, const std::string& absent);
// The whole value.
std::string ReadLongSetting(const LTextSetting& setting);
// The stored text, or false (and out untouched) when the key is absent.
bool ReadStoredSetting(const LTextSetting& setting, std::string* out);

bool WriteSetting(const LFlagSetting& setting, bool on);
bool WriteSetting(const LIntSetting& setting, int64_t value);
bool WriteSetting(const LInt64Setting& setting, int64_t value);
bool WriteSetting(const LIntRangeSetting& setting, int64_t value);
bool WriteSetting(const LTextSetting& setting, const std::string& value);
// A value already formatted (a number written with a given precision).
bool WriteSettingText(const char* section, const char* key, const char* text);
template <class T>
bool WriteSettingText(const LSetting<T>& setting, const char* text) {
  return WriteSettingText(setting.section, setting.key, text);
}

bool SettingIsStored(const char* section, const char* key);
void ForgetSetting(const char* section, const char* key);
template <class T>
bool SettingIsStored(const LSetting<T>& setting) {
  return SettingIsStored(setting.section, setting.key);
}
template <class T>
void ForgetSetting(const LSetting<T>& setting) {
  ForgetSetting(setting.section, setting.key);
}
// Every key of the section, and of the sections below it (ASCII case ignored).
void ForgetSettingsSection(const char* section);

// Walks the records kept under a section in case-insensitive alphabetical order: the item after
// `after` (the first one when after is empty); false when there is none.
bool NextSettingRecord(const char* section, const std::string& after, std::string* item);

// Adds one to a counting setting and returns the new count (never past INT32_MAX).
int32_t CountSetting(const LIntSetting& setting);

// The members of families and records: the same operations, the name or item given beside.
template <class T>
std::string SettingFamilyKey(const LSettingFamily<T>& family, const std::string& name) {
  return family.prefix + name;
}
template <class T>
std::string SettingRecordSection(const LSettingRecordField<T>& field, const std::string& item) {
  return std::string(field.section) + "/" + item;
}
template <class T>
auto ReadSetting(const LSettingFamily<T>& family, const std::string& name) {
  const std::string key = SettingFamilyKey(family, name);
  return ReadSetting(LSetting<T>{family.section, key.c_str(), family.absent});
}
template <class T, class V>
bool WriteSetting(const LSettingFamily<T>& family, const std::string& name, const V& value) {
  const std::string key = SettingFamilyKey(family, name);
  return WriteSetting(LSetting<T>{family.section, key.c_str(), family.absent}, value);
}
template <class T>
auto ReadSetting(const LSettingRecordField<T>& field, const std::string& item) {
  const std::string section = SettingRecordSection(field, item);
  return ReadSetting(LSetting<T>{section.c_str(), field.key, field.absent});
}
template <class T, class V>
bool WriteSetting(const LSettingRecordField<T>& field, const std::string& item, const V& value) {
  const std::string section = SettingRecordSection(field, item);
  return WriteSetting(LSetting<T>{section.c_str(), field.key, field.absent}, value);
}
template <class T>
bool SettingIsStored(const LSettingRecordField<T>& field, const std::string& item) {
  return SettingIsStored(SettingRecordSection(field, item).c_str(), field.key);
}
template <class T>
void ForgetSetting(const LSettingRecordField<T>& field, const std::string& item) {
  ForgetSetting(SettingRecordSection(field, item).c_str(), field.key);
}
