/*
 * Keeps setting values enciphered under a twin key. Writing pads the text with zeros to whole
 * blocks, enciphers it, encodes it as Base64 and stores it; reading takes the same steps
 * backwards. Both directions build their schedule from the pass phrase setting at each call, so a
 * value deciphers only while that phrase is the one it was stored with.
 */
#include "base/settings/LEncipheredSettings.h"

#include <cstring>

#include "base/settings/LBase64.h"
#include "base/settings/LBlowfish.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LArray.h"
#include "base/strings/LUnicode.h"

namespace {

void InitSchedule(LBlowfishSchedule& schedule) {
  const std::string phrase = ReadSetting(SoftwareKeys::kCipherPassPhrase);
  // An empty key would leave the schedule unset.
  BlowfishInit(schedule, phrase.empty() ? SoftwareKeys::kCipherPassPhrase.absent : phrase.c_str());
}

// "Password" becomes "__Password". Reading and writing both use this, so they agree on the stored
// name.
void TwinKey(char* out, const char* key) { FormatShortString(out, "__%s", key ? key : ""); }

}  // namespace

bool EncipherSettingValue(LStringLongTemplate<char>& out, const char* text) {
  out.Clear();
  if (!text || !text[0]) return true;
  const uint64_t length = strlen(text);
  // Rounds up with room for at least one NUL: 7 bytes take 8, but 8 bytes take 16.
  const uint64_t size = (length + 8) & ~uint64_t(7);
  LArray<uint8_t> plain;
  if (!plain.Allocate(size)) return false;
  memcpy(plain.Get(), text, length);
  memset(plain.Get() + length, 0, size - length);
  LBlowfishSchedule schedule;
  InitSchedule(schedule);
  BlowfishEncryptBuffer(schedule, plain.Get(), size);
  // With no flags the text is padded and broken into lines; DecodeBase64 skips the breaks when it
  // is read back.
  return EncodeBase64(plain.Get(), size, out, 0);
}

bool DecipherSettingValueLong(const char* text, LStringLongTemplate<char>& out) {
  out.Clear();
  if (!text || !text[0]) return true;
  LByteBuffer decoded;
  const uint64_t length = strlen(text);
  if (!DecodeBase64(text, length, decoded)) return false;
  // Padded with zeros to whole blocks, and one more NUL so the text always ends.
  const uint64_t size = (decoded.length + 7) & ~uint64_t(7);
  LArray<uint8_t> plain;
  if (!plain.Allocate(size + 1)) return false;
  if (decoded.length) memcpy(plain.Get(), decoded.data.Get(), decoded.length);
  // Clears the rest of the last block and the extra byte, so there is a terminator even when the
  // deciphered bytes contain no NUL.
  memset(plain.Get() + decoded.length, 0, size + 1 - decoded.length);
  LBlowfishSchedule schedule;
  InitSchedule(schedule);
  BlowfishDecryptBuffer(schedule, plain.Get(), size);
  // The copy ends at the first NUL, which drops the zeros added when enciphering.
  return out.AssignCString(reinterpret_cast<const char*>(plain.Get()));
}

void DecipherSettingValue(char* text) {
  if (!text || !text[0]) return;
  LStringLongTemplate<char> plain;
  // The plain text is built apart from the input and copied back afterwards. When memory for
  // decoding is refused, plain stays empty and so text becomes empty.
  DecipherSettingValueLong(text, plain);
  Utf8CopyTruncated(text, plain.CStr(), kShortStringSize);
}

bool SetSettingEncrypted(const char* section, const char* key, const char* value) {
  LStringLongTemplate<char> enciphered;
  if (!EncipherSettingValue(enciphered, value)) return false;
  char twin[kShortStringSize];
  TwinKey(twin, key);
  return SetSettingString(section, twin, enciphered.CStr());
}

bool GetSettingEncryptedLong(const char* section, const char* key, LStringLongTemplate<char>& out) {
  char twin[kShortStringSize];
  TwinKey(twin, key);
  // The whole stored text: a long secret's Base64 form does not fit in 259 bytes.
  LStringLongTemplate<char> stored;
  GetSettingLongString(section, twin, "", stored);
  // An absent twin and a stored empty value look the same here: both give false.
  return DecipherSettingValueLong(stored.CStr(), out) && !out.IsEmpty();
}

void GetSettingEncrypted(const char* section, const char* key, const char*, char* out) {
  LStringLongTemplate<char> plain;
  GetSettingEncryptedLong(section, key, plain);
  // The result of the read is not needed, since a missing value leaves plain empty. The buffer
  // must hold kShortStringSize bytes.
  Utf8CopyTruncated(out, plain.CStr(), kShortStringSize);
}
