// The Blowfish block cipher (16 rounds) with the system's framing: in a buffer, each 8-byte
// block holds its left half as a little-endian word, then its right half likewise.
#pragma once

#include <cstdint>

// The 18-word P-array followed by the four 256-word S-boxes.
struct LBlowfishSchedule {
  uint32_t p[18];
  uint32_t s[4][256];
};

// The schedule for the key's bytes, cycled as needed. An empty key leaves the schedule as it was.
void BlowfishInit(LBlowfishSchedule& schedule, const char* key);
void BlowfishInitBytes(LBlowfishSchedule& schedule, const uint8_t* key, uint64_t length);

void BlowfishEncryptBlock(const LBlowfishSchedule& schedule, uint32_t& left, uint32_t& right);
void BlowfishDecryptBlock(const LBlowfishSchedule& schedule, uint32_t& left, uint32_t& right);

// ECB over the whole 8-byte blocks of the buffer, in place; a partial block at the end is left
// as it is.
void BlowfishEncryptBuffer(const LBlowfishSchedule& schedule, uint8_t* buffer, uint64_t size);
void BlowfishDecryptBuffer(const LBlowfishSchedule& schedule, uint8_t* buffer, uint64_t size);
