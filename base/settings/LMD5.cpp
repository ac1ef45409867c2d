/*
 * Computes MD5 digests over input that may arrive in pieces of different sizes. Update collects
 * bytes into 64-byte blocks and passes full ones to Transform, which folds them into four running
 * state words; Final pads the message through the same Update path, then reads the digest out of
 * those words. The one-call functions run a context of their own on the stack. Words are built and
 * written by shifts, so the machine's byte order does not matter.
 */
#include "base/settings/LMD5.h"

#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// No amount is 0 or 32: RotateLeft shifts by both n and 32 - n, and shifting a 32-bit value by 32
// is undefined.
constexpr uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline uint32_t RotateLeft(uint32_t x, unsigned n) { return x << n | x >> (32 - n); }

}  // namespace

void LMD5Context::Reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  bytes_ = 0;
}

void LMD5Context::Transform(const uint8_t* block) {
  // Lowest byte first: the bytes 01 02 03 04 become 0x04030201.
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
           uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Step 16 takes word 81 & 15 = 1, step 17 word 86 & 15 = 6.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    const uint32_t rotated = RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    // The sum above needed the old a, and c must receive b before b changes.
    b += rotated;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void LMD5Context::Update(const void* data, uint64_t length) {
  if (!data || length == 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  uint64_t used = bytes_ & 63;
  bytes_ += length;
  if (used) {
    // With 60 bytes waiting and 10 arriving, 4 complete the block and the other 6 start the next
    // one.
    const uint64_t take = length < 64 - used ? length : 64 - used;
    memcpy(buffer_ + used, in, take);
    in += take;
    length -= take;
    if (used + take < 64) return;
    Transform(buffer_);
  }
  for (; length >= 64; in += 64, length -= 64) Transform(in);
  if (length) memcpy(buffer_, in, length);
}

void LMD5Context::Final(uint8_t digest[16]) {
  // Taken before padding, because Update counts the padding too.
  const uint64_t bits = bytes_ * 8;
  static const uint8_t kPadding[64] = {0x80};
  const uint64_t used = bytes_ & 63;
  // Leaves 8 bytes of the block for the length: 55 used bytes get 1 byte of padding, 56 get 64 and
  // spill into another block.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (8 * i));
  Update(length, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(state_[i] >> (8 * j));
}

void MD5Digest(const void* data, uint64_t length, uint8_t digest[16]) {
  LMD5Context context;
  context.Update(data, length);
  context.Final(digest);
}

void MD5Hex(const void* data, uint32_t length, char* out) {
  if (!out) return;
  out[0] = 0;
  if (!data) return;
  uint8_t digest[16];
  MD5Digest(data, length, digest);
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[32] = 0;
}
