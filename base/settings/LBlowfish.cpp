/*
 * Expands a key into a Blowfish schedule and runs the cipher on word pairs or whole buffers. A
 * schedule must be filled by one of the init functions before it is used; the expansion itself
 * runs BlowfishEncryptBlock on the half-finished schedule. Buffers are handled block by block
 * without chaining, so equal blocks give equal results under one key.
 */
#include "base/settings/LBlowfish.h"

#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/settings/LBlowfishTables.h"

namespace {

// Each byte of x picks a word from its own S-box. The sums wrap at 32 bits, and the order of + and
// ^ is part of the cipher.
inline uint32_t F(const LBlowfishSchedule& k, uint32_t x) {
  return ((k.s[0][x >> 24] + k.s[1][(x >> 16) & 0xFF]) ^ k.s[2][(x >> 8) & 0xFF]) +
         k.s[3][x & 0xFF];
}

template <bool kEncrypt>
void CipherBuffer(const LBlowfishSchedule& schedule, uint8_t* buffer, uint64_t size) {
  if (!buffer) return;
  // Only whole blocks: a trailing partial block would be read and written past the end.
  for (uint64_t offset = 0; size >= 8 && offset <= size - 8; offset += 8) {
    uint32_t left = LoadLE32(buffer + offset), right = LoadLE32(buffer + offset + 4);
    if (kEncrypt)
      BlowfishEncryptBlock(schedule, left, right);
    else
      BlowfishDecryptBlock(schedule, left, right);
    StoreLE32(buffer + offset, left);
    StoreLE32(buffer + offset + 4, right);
  }
}

}  // namespace

void BlowfishEncryptBlock(const LBlowfishSchedule& k, uint32_t& left, uint32_t& right) {
  uint32_t l = left, r = right;
  // Each pass does two rounds with l and r changing roles, which saves swapping them. That is why
  // the halves cross over when they are stored at the end.
  for (int i = 0; i < 16; i += 2) {
    l ^= k.p[i];
    r ^= F(k, l);
    r ^= k.p[i + 1];
    l ^= F(k, r);
  }
  left = r ^ k.p[17];
  right = l ^ k.p[16];
}

void BlowfishDecryptBlock(const LBlowfishSchedule& k, uint32_t& left, uint32_t& right) {
  uint32_t l = left, r = right;
  // The same network with the P words taken backwards, 17 down to 2 here and then 0 and 1, which
  // undoes encryption.
  for (int i = 17; i > 1; i -= 2) {
    l ^= k.p[i];
    r ^= F(k, l);
    r ^= k.p[i - 1];
    l ^= F(k, r);
  }
  left = r ^ k.p[0];
  right = l ^ k.p[1];
}

void BlowfishInit(LBlowfishSchedule& schedule, const char* key) {
  if (!key) return;
  BlowfishInitBytes(schedule, reinterpret_cast<const uint8_t*>(key), strlen(key));
}

void BlowfishInitBytes(LBlowfishSchedule& schedule, const uint8_t* key, uint64_t length) {
  if (!key || length == 0) return;
  // One copy fills both p and s, so the struct must match the table's 18 + 4 * 256 = 1042 words in
  // size and order.
  static_assert(sizeof(LBlowfishSchedule) == sizeof(kBlowfishInitialWords));
  memcpy(&schedule, kBlowfishInitialWords, sizeof schedule);
  uint64_t at = 0;
  for (uint32_t& word : schedule.p) {
    uint32_t data = 0;
    for (int i = 0; i < 4; ++i) {
      // The first key byte lands in the highest position, and the key repeats: "abcde" gives
      // "abcd", then "eabc". The 18 words take 72 bytes, so later key bytes have no effect.
      data = data << 8 | key[at];
      at = at + 1 == length ? 0 : at + 1;
    }
    word ^= data;
  }
  // Every result is the input of the next encryption, which already uses the words replaced so
  // far. The order, p first and then the four boxes, therefore decides the schedule.
  uint32_t left = 0, right = 0;
  for (int i = 0; i < 18; i += 2) {
    BlowfishEncryptBlock(schedule, left, right);
    schedule.p[i] = left;
    schedule.p[i + 1] = right;
  }
  for (auto& box : schedule.s) {
    for (int i = 0; i < 256; i += 2) {
      BlowfishEncryptBlock(schedule, left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void BlowfishEncryptBuffer(const LBlowfishSchedule& schedule, uint8_t* buffer, uint64_t size) {
  CipherBuffer<true>(schedule, buffer, size);
}

void BlowfishDecryptBuffer(const LBlowfishSchedule& schedule, uint8_t* buffer, uint64_t size) {
  CipherBuffer<false>(schedule, buffer, size);
}
