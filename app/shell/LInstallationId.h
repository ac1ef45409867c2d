// The installation id (11 characters of Base64 with '+' and '/' as '0', kept in
// "Software"/"IID") and the stored referral data ("Software"/"RefData": key=value pairs joined
// by '&', values percent-encoded). Nothing here talks to a server.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

// The id of eight bytes: Base64 without padding, '+' and '/' turned into '0'.
void MakeInstallationId(const uint8_t bytes[8], char out[12]);
// A new id of eight random bytes, stored in the settings. The id is sent to the maker's site, so
// nothing about the machine goes into it.
void GenerateInstallationId();
// Whether a stored id was made the old way, from this hardware address and a clock (it gives the
// address away: its last eight characters spell it).
bool IsHardwareAddressId(const char* id, const uint8_t address[6]);
// The stored id, made first when none is stored or when the stored one was made from this
// machine's hardware address.
void GetInstallationId(char out[260]);

// Base64 into a bounded buffer (flags of LBase64.h); characters beyond the capacity (one byte is
// kept for the terminator) are dropped. Returns the characters written.
uint64_t Base64EncodeToBuffer(const void* bytes, uint64_t count, char* out, uint64_t capacity,
                              unsigned flags);

// Takes "refdata=" (percent-decoded) and "country=" from a referral reply and stores them;
// nothing is stored for a reply that has neither.
void StoreReferralReply(const char* reply);
// The decoded value of one key of the stored referral data; empty when absent.
void GetRefDataValue(const char* key, char out[260]);
// The same over a given text.
void GetRefDataValueFrom(const char* refData, const char* key, char out[260]);
bool RefDataKeywordContains(const char* text);
// The whole stored referral data percent-encoded once more; true when not empty.
bool GetEncodedRefData(LStringLongTemplate<char>& out);
