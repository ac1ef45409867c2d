/*
 * Keeps two things in the settings: an installation id made of random bytes, and the referral data
 * and country taken from a reply. GetInstallationId makes and stores an id on first use and
 * replaces one derived from the network address. StoreReferralReply removes one layer of
 * percent-encoding from the referral data, so that the lookups can split it into pairs; each value
 * is decoded again when it is looked up.
 */
#include "app/shell/LInstallationId.h"

#include <sys/random.h>

#include <cstring>
#include <string>

#include "base/network/LNetworkIdentity.h"
#include "base/network/LUrl.h"
#include "base/settings/LBase64.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LTextUtils.h"

uint64_t Base64EncodeToBuffer(const void* bytes, uint64_t count, char* out, uint64_t capacity,
                              unsigned flags) {
  if (!out || capacity == 0) return 0;
  LStringLongTemplate<char> text;
  // Set before encoding, so a failed encoding leaves an empty string and not old bytes.
  out[0] = 0;
  if (!EncodeBase64(bytes, count, text, flags)) return 0;
  uint64_t n = text.Length() < capacity - 1 ? text.Length() : capacity - 1;
  std::memcpy(out, text.CStr(), n);
  out[n] = 0;
  return n;
}

// Eight bytes are 64 bits, which at six bits a character need 11 characters; with the terminator
// they fill the 12 bytes exactly.
void MakeInstallationId(const uint8_t bytes[8], char out[12]) {
  Base64EncodeToBuffer(bytes, 8, out, 12, kBase64NoPadding | kBase64NoLineBreaks);
  for (char* p = out; *p; ++p) {
    if (*p == '+' || *p == '/') *p = '0';
  }
}

void GenerateInstallationId() {
  uint8_t bytes[8];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    SeedRandom();
    for (uint8_t& b : bytes) b = uint8_t(RandomInt());
  }
  char id[12];
  MakeInstallationId(bytes, id);
  WriteSetting(SoftwareKeys::kInstallationId, id);
}

bool IsHardwareAddressId(const char* id, const uint8_t address[6]) {
  if (!id || std::strlen(id) != 11 || !IsMacAddressSet(address)) return false;
  // The old form: two clock bytes, then the address last byte first. Characters 3 to 10 hold
  // address bits only.
  uint8_t bytes[8] = {};
  // Address 01 02 03 04 05 06 gives 00 00 06 05 04 03 02 01. The first three characters cover 18
  // bits and so take in both clock bytes, which is why the comparison starts at character 3.
  for (int i = 0; i < 6; ++i) bytes[2 + i] = address[5 - i];
  char old[12];
  MakeInstallationId(bytes, old);
  return std::strcmp(id + 3, old + 3) == 0;
}

void GetInstallationId(char out[260]) {
  std::snprintf(out, 260, "%s", ReadSetting(SoftwareKeys::kInstallationId).c_str());
  uint8_t address[6];
  if (out[0]) {
    GetMacAddress(address);
    if (!IsHardwareAddressId(out, address)) return;
  }
  GenerateInstallationId();
  std::snprintf(out, 260, "%s", ReadSetting(SoftwareKeys::kInstallationId).c_str());
}

namespace {

// The text after `name` in the reply up to the next '&' or the end; null when absent.
const char* FindReplyValue(const char* reply, const char* name, size_t* length) {
  const char* p = std::strstr(reply, name);
  if (!p) return nullptr;
  p += std::strlen(name);
  const char* end = std::strchr(p, '&');
  *length = end ? size_t(end - p) : std::strlen(p);
  return p;
}

}  // namespace

void StoreReferralReply(const char* reply) {
  if (!reply) return;
  size_t length = 0;
  // The reply "refdata=kw%3Dabc&country=US" stores "kw=abc" and "US". An '&' inside the referral
  // data has to arrive as %26, or it would end the value.
  if (const char* value = FindReplyValue(reply, "refdata=", &length)) {
    std::string raw(value, length);
    LStringLongTemplate<char> decoded;
    UrlDecode(&decoded, raw.c_str());
    WriteSetting(SoftwareKeys::kReferralData, decoded.CStr());
  }
  if (const char* value = FindReplyValue(reply, "country=", &length)) {
    if (length > 259) length = 259;
    // An empty country leaves the stored one as it is, while empty referral data above replaces
    // what was stored.
    if (length) WriteSetting(SoftwareKeys::kInstallCountry, std::string(value, length));
  }
}

void GetRefDataValueFrom(const char* refData, const char* key, char out[260]) {
  out[0] = 0;
  if (!refData || !key) return;
  const char* p = refData;
  while (*p) {
    const char* equals = std::strchr(p, '=');
    const char* amp = std::strchr(p, '&');
    // A piece without '=' is skipped. In "a&kw=x%20y" the first '&' comes before the first '=', so
    // the scan moves on to "kw" and returns "x y".
    if (!equals || (amp && amp < equals)) {
      if (!amp) return;
      p = amp + 1;
      continue;
    }
    size_t keyLength = size_t(equals - p);
    if (keyLength <= 259 && keyLength == std::strlen(key) && std::strncmp(p, key, keyLength) == 0) {
      const char* value = equals + 1;
      size_t valueLength = amp ? size_t(amp - value) : std::strlen(value);
      if (valueLength > 259) valueLength = 259;
      std::string raw(value, valueLength);
      LStringLongTemplate<char> decoded;
      UrlDecode(&decoded, raw.c_str());
      CopyStringBounded(out, 260, decoded.CStr());
      return;
    }
    if (!amp) return;
    p = amp + 1;
  }
}

void GetRefDataValue(const char* key, char out[260]) {
  GetRefDataValueFrom(ReadLongSetting(SoftwareKeys::kReferralData).c_str(), key, out);
}

bool RefDataKeywordContains(const char* text) {
  char keywords[260];
  GetRefDataValue("kw", keywords);
  return text && std::strstr(keywords, text) != nullptr;
}

bool GetEncodedRefData(LStringLongTemplate<char>& out) {
  const std::string refData = ReadLongSetting(SoftwareKeys::kReferralData);
  out.Clear();
  // The cast keeps bytes above 127 from turning negative where char is signed.
  for (const char* p = refData.c_str(); *p; ++p) AppendUrlEncodedChar(&out, uint8_t(*p));
  return out.Length() > 0;
}
