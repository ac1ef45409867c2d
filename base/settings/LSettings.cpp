/*
 * Settings are kept as text values in a preferences property list, addressed by one flat key made
 * from a section and a name. The free functions build that key, then read or change the dictionary
 * inside a callback given to ReadPreferencesWith or UpdatePreferencesWith; an update callback
 * returns whether it changed something, so an unchanged value leads to no write. Levels of the key
 * tree exist only as '/' in the keys, plus marker entries whose key ends in '/'. Deletion and
 * enumeration by level are therefore prefix scans over the entries. The read and write counters
 * are process-wide state behind one mutex.
 */
#include "base/settings/LSettings.h"

#include <stdlib.h>
#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/settings/LPreferences.h"
#include "base/settings/LPropertyList.h"
#include "base/strings/LTextUtils.h"
#include "base/strings/LUnicode.h"

namespace {

// Texts reach the store as well-formed UTF-8: an ill-formed text keeps its well-formed start.
void WellFormed(const char* text, LStringLongTemplate<char>& out) {
  // A null text counts as empty, so BuildSettingsKey accepts a null section or key.
  if (!text) text = "";
  out.AssignSubstring(text, Utf8WellFormedLength(text), 0, Utf8WellFormedLength(text));
}

// The text of a value; other tools may have stored numbers or booleans, which read as their
// decimal text. Containers, dates and data read as absent.
bool ValueText(const LPlistValue* value, LStringLongTemplate<char>& out) {
  // Returning false leaves out as it was; callers rely on the result, not on out, to detect an
  // absent value.
  if (!value) return false;
  char number[64];
  switch (value->kind) {
    case kPlistString:
      out.AssignCString(value->text.CStr());
      return true;
    case kPlistInteger:
      FormatIntoBuffer(number, 0, sizeof number - 1, "%lld",
                       static_cast<long long>(value->integer));
      break;
    case kPlistReal:
      FormatPlistReal(value->real, number, sizeof number);
      break;
    case kPlistBoolean:
      CopyStringBounded(number, sizeof number, value->boolean ? "1" : "0");
      break;
    default:
      return false;
  }
  out.AssignCString(number);
  return true;
}

bool ReadValue(const char* domain, const char* fullKey, LStringLongTemplate<char>& out) {
  // Stays false when the callback is not run, so an unreadable domain looks like an absent key.
  bool found = false;
  ReadPreferencesWith(domain,
                      [&](const LPlistValue& d) { found = ValueText(d.Get(fullKey), out); });
  return found;
}

std::mutex& CountMutex() {
  static std::mutex mutex;
  return mutex;
}

// How many times each key was read, and asked to be stored, by this process.
struct KeyCounts {
  uint64_t reads = 0, writes = 0;
};

// The map may be used only while CountMutex is held; Count and Counted both lock it first.
std::unordered_map<std::string, KeyCounts>& Counts() {
  static std::unordered_map<std::string, KeyCounts> counts;
  return counts;
}

void Count(const char* fullKey, uint64_t KeyCounts::*which) {
  std::lock_guard<std::mutex> guard(CountMutex());
  ++(Counts()[fullKey].*which);
}

// Builds the key exactly as the readers and writers do, so cut keys match too. The lookup uses
// find, since operator[] would add an entry for each key merely asked about.
uint64_t Counted(const char* section, const char* key, uint64_t KeyCounts::*which) {
  char fullKey[kSettingsKeySize];
  BuildSettingsKey(fullKey, section, key);
  std::lock_guard<std::mutex> guard(CountMutex());
  const auto found = Counts().find(fullKey);
  return found == Counts().end() ? 0 : found->second.*which;
}

bool ReadFullKey(const char* section, const char* key, LStringLongTemplate<char>& out) {
  char fullKey[kSettingsKeySize];
  BuildSettingsKey(fullKey, section, key);
  // Counted before the lookup, so a read of an absent key counts as well.
  Count(fullKey, &KeyCounts::reads);
  return ReadValue(kPreferencesDomain, fullKey, out);
}

// A null value removes the key, while an empty text is stored as an empty string value.
bool StoreValue(const char* domain, const char* fullKey, const char* value) {
  if (!value) {
    return UpdatePreferencesWith(domain, [&](LPlistValue& d) { return d.Remove(fullKey); });
  }
  LStringLongTemplate<char> text;
  WellFormed(value, text);
  return UpdatePreferencesWith(domain, [&](LPlistValue& d) {
    const LPlistValue* old = d.Get(fullKey);
    // The kind is compared too: an integer 5 left by another tool is replaced by the string "5",
    // although both read the same.
    if (old && old->kind == kPlistString && old->text.Equals(text.CStr())) return false;
    return d.SetString(fullKey, text.CStr());
  });
}

// Adds the marker value of every level of the path that has none; true when one was added.
bool AddKeyPathMarkers(LPlistValue& d, const char* path) {
  // For "A/B//C" this adds "A/" with value "A" and "A/B//" with value "B". "C" gets no marker
  // because no '/' follows it, so a path must end in '/' for its last level to be marked.
  bool changed = false;
  while (*path == '/') ++path;
  const char* nameStart = path;
  char level[kSettingsKeySize];
  char lastName[kSettingsKeySize];
  for (const char* p = path; *p;) {
    if (*p != '/') {
      ++p;
      continue;
    }
    const char* runEnd = p;
    while (*runEnd == '/') ++runEnd;
    const uint64_t levelLength = uint64_t(runEnd - path);
    const uint64_t nameLength = uint64_t(p - nameStart);
    // A level too long for a key is skipped. The name is shorter than its level, so this one check
    // covers both buffers.
    if (levelLength < kSettingsKeySize) {
      memcpy(level, path, levelLength);
      level[levelLength] = 0;
      memcpy(lastName, nameStart, nameLength);
      lastName[nameLength] = 0;
      // A marker already present keeps its value, whatever that is.
      if (!d.Get(level) && d.SetString(level, lastName)) changed = true;
    }
    nameStart = p = runEnd;
  }
  return changed;
}

}  // namespace

// "Net" and "Net/" with "Port" both give "Net/Port"; an empty section gives "/Port". Keys that
// agree in their first 519 bytes become the same key.
void BuildSettingsKey(char* out, const char* section, const char* key) {
  LStringLongTemplate<char> full;
  WellFormed(section, full);
  if (full.IsEmpty() || full.data[full.length - 1] != '/') full.AppendChar('/');
  LStringLongTemplate<char> name;
  WellFormed(key, name);
  full.AppendString(name);
  Utf8CopyTruncated(out, full.CStr(), kSettingsKeySize);
}

bool GetSettingString(const char* section, const char* key, const char* def, char* out) {
  LStringLongTemplate<char> value;
  if (ReadFullKey(section, key, value)) {
    Utf8CopyTruncated(out, value.CStr(), kShortStringSize);
    return true;
  }
  CopyStringBounded(out, kShortStringSize, def ? def : "");
  return false;
}

bool GetSettingLongString(const char* section, const char* key, const char* def,
                          LStringLongTemplate<char>& out) {
  // Reading into a local leaves out untouched until the outcome is known.
  LStringLongTemplate<char> value;
  if (ReadFullKey(section, key, value)) {
    out = static_cast<LStringLongTemplate<char>&&>(value);
    return true;
  }
  out.AssignCString(def ? def : "");
  return false;
}

bool SetSettingString(const char* section, const char* key, const char* value) {
  char fullKey[kSettingsKeySize];
  BuildSettingsKey(fullKey, section, key);
  Count(fullKey, &KeyCounts::writes);
  return StoreValue(kPreferencesDomain, fullKey, value);
}

uint64_t GetSettingReadCount(const char* section, const char* key) {
  return Counted(section, key, &KeyCounts::reads);
}

uint64_t GetSettingWriteCount(const char* section, const char* key) {
  return Counted(section, key, &KeyCounts::writes);
}

// A key holding an empty text exists; one holding a container, date or data does not. The check
// counts as a read.
bool SettingExists(const char* section, const char* key) {
  LStringLongTemplate<char> value;
  return ReadFullKey(section, key, value);
}

void DeleteSetting(const char* section, const char* key) {
  char fullKey[kSettingsKeySize], twinKey[kSettingsKeySize];
  BuildSettingsKey(fullKey, section, key);
  LStringLongTemplate<char> twinName;
  twinName.Format("__%s", key ? key : "");
  BuildSettingsKey(twinKey, section, twinName.CStr());
  // Both removals share one update, so the file is not written with just one of the pair gone.
  UpdatePreferencesWith(kPreferencesDomain, [&](LPlistValue& d) {
    const bool removed = d.Remove(fullKey);
    // Remove must stand before ||, otherwise a removed first key would keep the twin from being
    // removed.
    return d.Remove(twinKey) || removed;
  });
}

void DeleteSettingsSection(const char* section) {
  // One byte more than a short string: a section of 259 bytes still has room for the added '/' and
  // the terminator.
  char prefix[kShortStringSize + 1];
  const uint64_t length = CopyStringBounded(prefix, kShortStringSize, section ? section : "");
  if (length == 0 || prefix[length - 1] != '/') {
    prefix[length] = '/';
    prefix[length + 1] = 0;
  }
  const uint64_t prefixLength = strlen(prefix);
  UpdatePreferencesWith(kPreferencesDomain, [&](LPlistValue& d) {
    bool removed = false;
    // Walking backwards keeps the indexes still to be visited valid, since a removal shifts only
    // later entries.
    for (uint64_t i = d.entries.size; i-- > 0;) {
      if (strncasecmp(d.entries[i].key.CStr(), prefix, prefixLength) == 0) {
        removed = d.Remove(d.entries[i].key.CStr()) || removed;
      }
    }
    return removed;
  });
}

// An empty text stands for both an absent and an empty setting, so either gives def. "12abc" gives
// 12 and "abc" gives 0.
int32_t GetSettingInt(const char* section, const char* key, int32_t def) {
  char text[kShortStringSize];
  GetSettingString(section, key, "", text);
  if (!text[0]) return def;
  return static_cast<int32_t>(strtol(text, nullptr, 10));
}

int64_t GetSettingInt64(const char* section, const char* key, int64_t def) {
  char text[kShortStringSize];
  GetSettingString(section, key, "", text);
  return text[0] ? ParseInt64(text) : def;
}

double GetSettingDouble(const char* section, const char* key, double def) {
  char text[kShortStringSize];
  GetSettingString(section, key, "", text);
  return text[0] ? ParseDecimalDouble(text, nullptr) : def;
}

float GetSettingFloat(const char* section, const char* key, float def) {
  return static_cast<float>(GetSettingDouble(section, key, def));
}

// Each call scans the whole dictionary, because entries are in byte order and not in the caseless
// order wanted here. With prefix "App/" and keys "App/Alpha/x" and "App/beta/y", after "alpha"
// yields "beta". A value directly below the prefix, such as "App/z", yields its name too.
bool FindNextSettingsSubKeyName(LPreferencesUser, const char* prefix, const char* after,
                                char* out) {
  // Cleared before after is read, so after must not point to the same buffer as out.
  out[0] = 0;
  if (!prefix) return false;
  if (!after) after = "";
  const uint64_t prefixLength = strlen(prefix);
  bool found = false;
  ReadPreferencesWith(kPreferencesDomain, [&](const LPlistValue& d) {
    char component[kShortStringSize];
    for (const LPlistEntry& entry : d.entries) {
      const char* key = entry.key.CStr();
      if (strncasecmp(key, prefix, prefixLength) != 0) continue;
      const char* start = key + prefixLength;
      const char* end = strchr(start, '/');
      uint64_t length = end ? uint64_t(end - start) : strlen(start);
      // Skips the prefix's own marker, which has nothing behind the prefix.
      if (length == 0) continue;
      if (length > kShortStringLimit) length = kShortStringLimit;
      memcpy(component, start, length);
      component[length] = 0;
      // Names differing only in case count as equal here, so the walk returns one of them and
      // moves on.
      if (after[0] && strcasecmp(component, after) <= 0) continue;
      if (!found || strcasecmp(component, out) < 0) {
        memcpy(out, component, length + 1);
        found = true;
      }
    }
  });
  return found;
}

void CreateSettingsKeyPath(LPreferencesUser, const char* path) {
  if (!path) return;
  UpdatePreferencesWith(kPreferencesDomain,
                        [&](LPlistValue& d) { return AddKeyPathMarkers(d, path); });
}

bool SetForeignSetting(const char* applicationName, const char* section, const char* key,
                       const char* value) {
  char domain[kShortStringSize];
  FormatShortString(domain, "com.ostrelsoftware.%s", applicationName ? applicationName : "");
  StringToLower(domain);
  // The name becomes a file name: it must not lead anywhere else.
  if (!applicationName || !applicationName[0] || !IsValidPreferencesDomain(domain)) return false;
  char fullKey[kSettingsKeySize];
  BuildSettingsKey(fullKey, section, key);
  return StoreValue(domain, fullKey, value);
}

bool SetForeignSettingDigit(const char* applicationName, const char* section, const char* key,
                            int digit) {
  // Only one character is written, so 7 is stored as "7" and 12 is refused.
  if (digit < 0 || digit > 9) return false;
  const char text[2] = {char('0' + digit), 0};
  return SetForeignSetting(applicationName, section, key, text);
}

// ---- LSettingsKey ----------------------------------------------------------------------------

LSettingsKey::LSettingsKey(const char* rootName) {
  CopyStringBounded(name, kShortStringSize, rootName ? rootName : "");
  FormatShortString(path, "%s/", name);
}

// The parent's path is copied, so the parent need not outlive the child. "App/" and "Main" give
// "App/Main/".
LSettingsKey::LSettingsKey(const LSettingsKey& parent, const char* childName) : user(parent.user) {
  CopyStringBounded(name, kShortStringSize, childName ? childName : "");
  FormatShortString(path, "%s%s/", parent.path, name);
}

bool LSettingsKey::GetString(const char* key, const char* def, char* out) const {
  return GetSettingString(path, key, def, out);
}

// Unlike SetSettingString, a null value is stored as an empty text and does not remove the key;
// DeleteValue does that.
bool LSettingsKey::SetString(const char* key, const char* value) {
  char fullKey[kSettingsKeySize];
  BuildSettingsKey(fullKey, path, key);
  LStringLongTemplate<char> text;
  WellFormed(value, text);
  // The markers and the value go to disk together.
  return UpdatePreferencesWith(kPreferencesDomain, [&](LPlistValue& d) {
    const bool marked = AddKeyPathMarkers(d, path);
    const LPlistValue* old = d.Get(fullKey);
    // Returns marked, not false, so that newly added markers are written even when the value is
    // unchanged.
    if (old && old->kind == kPlistString && old->text.Equals(text.CStr())) return marked;
    return d.SetString(fullKey, text.CStr()) || marked;
  });
}

// Removes just this key; the level markers stay.
void LSettingsKey::DeleteValue(const char* key) {
  char fullKey[kSettingsKeySize];
  BuildSettingsKey(fullKey, path, key);
  StoreValue(kPreferencesDomain, fullKey, nullptr);
}

// For path "App/" and child "Main", "App/Main/x" and the marker "App/Main/Sub/" count as direct
// children. The child's own marker "App/Main/" does not, nor does "App/Main/Sub/x".
bool LSettingsKey::HasSubKey(const char* childName) const {
  char search[kSettingsKeySize];
  FormatIntoBuffer(search, 0, kSettingsKeySize - 1, "%s%s", path, childName ? childName : "");
  const uint64_t searchLength = strlen(search);
  bool found = false;
  ReadPreferencesWith(kPreferencesDomain, [&](const LPlistValue& d) {
    for (const LPlistEntry& entry : d.entries) {
      const char* key = entry.key.CStr();
      // An equal prefix means the key has at least searchLength characters, so the index stays
      // inside it. Requiring '/' there keeps "App/Mainframe/x" from matching "App/Main".
      if (strncasecmp(key, search, searchLength) != 0 || key[searchLength] != '/') continue;
      const char* rest = key + searchLength + 1;
      const char* slash = strchr(rest, '/');
      if (rest[0] && (!slash || !slash[1])) {
        found = true;
        // Leaves only the callback; found carries the answer out.
        return;
      }
    }
  });
  return found;
}
