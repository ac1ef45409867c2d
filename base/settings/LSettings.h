// The settings store: text values addressed by a section and a key in the application's
// preferences domain (LPreferences.h). The full key is the section, '/' (not doubled when the
// section ends with one) and the key, at most 519 bytes. Every write is on disk when it returns.
// Reading and writing one key compare names exactly; section deletion and sub-key enumeration
// compare prefixes without ASCII case.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

constexpr uint64_t kSettingsKeySize = 520;

enum LPreferencesUser { kPreferencesCurrentUser = 0 };

// The full key into kSettingsKeySize bytes, cut at a character boundary.
void BuildSettingsKey(char* out, const char* section, const char* key);

// True and the value (cut at 259 bytes on a character boundary) when the key exists; otherwise
// false and the default (cut at 259 bytes).
bool GetSettingString(const char* section, const char* key, const char* def, char* out);
// The same with the whole value.
bool GetSettingLongString(const char* section, const char* key, const char* def,
                          LStringLongTemplate<char>& out);
// Stores the value (ill-formed UTF-8 keeps its well-formed start); a null value removes the
// key. False when it could not be stored.
bool SetSettingString(const char* section, const char* key, const char* value);
bool SettingExists(const char* section, const char* key);
// How many times this process read the key's value, and asked to store one (stored or not, as
// an unchanged value leaves the file as it is); tests check that an act reads and writes a
// setting once, not again for each of its parts.
uint64_t GetSettingReadCount(const char* section, const char* key);
uint64_t GetSettingWriteCount(const char* section, const char* key);
// Removes the key and its enciphered twin ("__" before the key's name).
void DeleteSetting(const char* section, const char* key);
// Removes every key beginning with the section and '/' (ASCII case ignored).
void DeleteSettingsSection(const char* section);

// An absent or empty value gives the default; otherwise the number at the start of the text
// (leading blanks and a sign allowed, 0 when there is no digit). Numbers are read with '.' as
// the decimal separator whatever the locale.
int32_t GetSettingInt(const char* section, const char* key, int32_t def);
int64_t GetSettingInt64(const char* section, const char* key, int64_t def);
double GetSettingDouble(const char* section, const char* key, double def);
float GetSettingFloat(const char* section, const char* key, float def);

// One step of walking the direct sub-keys below a prefix (normally ending in '/') in
// case-insensitive alphabetical order: the smallest component after `after` (the first one when
// after is empty) into out (260 bytes). False when there is none.
bool FindNextSettingsSubKeyName(LPreferencesUser user, const char* prefix, const char* after,
                                char* out);

// Stores the marker value of every level of the path that has none: the level's text (up to
// and including a '/') as key, its last name as value.
void CreateSettingsKeyPath(LPreferencesUser user, const char* path);

// Writes into another application's domain ("com.ostrelsoftware." and the name, lower-cased).
// False for a name that does not make a plain domain name, or when it could not be stored.
bool SetForeignSetting(const char* applicationName, const char* section, const char* key,
                       const char* value);
bool SetForeignSettingDigit(const char* applicationName, const char* section, const char* key,
                            int digit);

// A handle on one level of the key tree.
class LSettingsKey {
 public:
  // The root level of that name: path "<name>/".
  explicit LSettingsKey(const char* rootName);
  // A child level: path "<parent path><name>/".
  LSettingsKey(const LSettingsKey& parent, const char* childName);

  bool GetString(const char* key, const char* def, char* out) const;
  bool GetStringNoDefault(const char* key, char* out) const { return GetString(key, "", out); }
  // Creates the marker values of the path's levels first, then stores the value.
  bool SetString(const char* key, const char* value);
  void DeleteValue(const char* key);
  // True when some key is a direct child of path + name.
  bool HasSubKey(const char* childName) const;

  LPreferencesUser user = kPreferencesCurrentUser;
  char name[kShortStringSize] = {};
  char path[kShortStringSize] = {};
};
