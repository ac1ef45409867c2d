// Settings that must not sit in the preferences as plain text (the SMTP password): stored
// enciphered (Blowfish, ECB) and Base64-encoded under a twin key, the key's name with "__"
// before it, in the same section. The pass phrase is itself a setting, "Software" /
// "CipherPassPhrase", whose default is the phrase every earlier version used, so that values
// stored by them still decipher. Secrets are never logged or shown.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

// Stores the enciphered value (an empty value as empty text). False when it was not stored.
bool SetSettingEncrypted(const char* section, const char* key, const char* value);
// The deciphered value into 260 bytes (cut at 259 on a character boundary); a missing twin
// gives empty text. The third argument has no effect.
void GetSettingEncrypted(const char* section, const char* key, const char* unused, char* out);
// The whole deciphered value, whatever its length; false (out empty) when there is none.
bool GetSettingEncryptedLong(const char* section, const char* key, LStringLongTemplate<char>& out);

// The Base64 text of the enciphered value: the value's bytes, a NUL and zeros up to a multiple
// of 8. A null or empty text gives empty text.
bool EncipherSettingValue(LStringLongTemplate<char>& out, const char* text);
// In place in 260 bytes: decode, decipher, keep the text before the first NUL. Null or empty
// text stays as it is.
void DecipherSettingValue(char* text);
// From any length of Base64 text into out.
bool DecipherSettingValueLong(const char* text, LStringLongTemplate<char>& out);
