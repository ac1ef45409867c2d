#include "codecs/imageio/DeflateBlocks.h"

#include <cstring>

namespace {

constexpr int kMaxCodeBits = 15;
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint32_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A Huffman code: its symbols by the first bits of their codes where the code is no longer
// (symbol << 4 | length, 0 where a longer code starts), the rest read a bit at a time from the
// canonical counts. Eleven bits keep the table in the first-level cache.
constexpr int kTableBits = 11;
struct LHuffmanCode {
  uint16_t entries[1 << kTableBits];
  uint16_t counts[kMaxCodeBits + 1];
  uint16_t symbols[288];
  int bits = 0;

  // False when the lengths give more codes than fit; no code at all only where allowed.
  bool Build(const uint8_t* lengths, int count, bool mayBeEmpty) {
    std::memset(counts, 0, sizeof counts);
    int most = 0;
    for (int i = 0; i < count; ++i) {
      ++counts[lengths[i]];
      if (lengths[i] > most) most = lengths[i];
    }
    counts[0] = 0;
    bits = most < kTableBits ? most : kTableBits;
    std::memset(entries, 0, sizeof(uint16_t) << bits);
    if (most == 0) return mayBeEmpty;
    int left = 1;
    uint32_t next[kMaxCodeBits + 2] = {};
    uint16_t offsets[kMaxCodeBits + 2] = {};
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = left * 2 - counts[len];
      if (left < 0) return false;
      next[len + 1] = (next[len] + counts[len]) << 1;
      offsets[len + 1] = uint16_t(offsets[len] + counts[len]);
    }
    for (int symbol = 0; symbol < count; ++symbol) {
      const int len = lengths[symbol];
      if (len == 0) continue;
      symbols[offsets[len]++] = uint16_t(symbol);
      if (len > bits) continue;
      // Codes are sent from their highest bit, the stream's bits read from the lowest.
      uint32_t code = next[len]++, reversed = 0;
      for (int i = 0; i < len; ++i, code >>= 1) reversed = reversed << 1 | (code & 1);
      const uint16_t entry = uint16_t(symbol << 4 | len);
      for (uint32_t at = reversed; at < (1u << bits); at += 1u << len) entries[at] = entry;
    }
    return true;
  }

  // The symbol whose code begins the bits (at least fifteen of them), -1 when none does; its
  // code's length in *length (0 for none).
  int Decode(uint64_t bits64, int* length) const {
    const uint16_t entry = entries[bits64 & ((1u << bits) - 1)];
    if (entry) {
      *length = entry & 15;
      return entry >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      code |= int(bits64 & 1);
      bits64 >>= 1;
      const int n = counts[len];
      if (code - n < first) {
        *length = len;
        return symbols[index + (code - first)];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    *length = 0;
    return -1;
  }
};

// The stream's bits, lowest first; past its end it reads zeros and counts them.
struct LBitReader {
  const uint8_t* start;
  const uint8_t* next;
  const uint8_t* end;
  uint64_t buffer = 0;
  int count = 0;
  uint64_t bytesPastEnd = 0;

  // At least 56 bits in the buffer.
  void Refill() {
    if (end - next >= 8) {
      uint64_t word;
      std::memcpy(&word, next, 8);
      // Little-endian loads: the bits above count are the next bytes' own (or zeros).
      buffer |= word << count;
      next += (63 - count) >> 3;
      count |= 56;
      return;
    }
    while (count <= 56) {
      if (next < end) {
        buffer |= uint64_t(*next++) << count;
      } else {
        ++bytesPastEnd;
      }
      count += 8;
    }
  }
  uint32_t Take(int n) {
    const uint32_t value = uint32_t(buffer & ((uint64_t{1} << n) - 1));
    buffer >>= n;
    count -= n;
    return value;
  }
  uint64_t Position() const { return uint64_t(next - start + bytesPastEnd) * 8 - uint64_t(count); }
  bool Overran() const { return Position() > uint64_t(end - start) * 8; }
};

struct LCodes {
  LHuffmanCode literals, distances, lengths;
};

bool FixedCodes(LCodes& codes) {
  uint8_t lengths[288 + 30];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  std::memset(lengths + 288, 5, 30);
  return codes.literals.Build(lengths, 288, false) &&
         codes.distances.Build(lengths + 288, 30, false);
}

bool DynamicCodes(LBitReader& in, LCodes& codes) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  const int literals = int(in.Take(5)) + 257, distances = int(in.Take(5)) + 1;
  const int lengthCodes = int(in.Take(4)) + 4;
  if (literals > 286 || distances > 30) return false;
  uint8_t codeLengths[19] = {};
  for (int i = 0; i < lengthCodes; ++i) {
    in.Refill();
    codeLengths[kOrder[i]] = uint8_t(in.Take(3));
  }
  if (!codes.lengths.Build(codeLengths, 19, false)) return false;
  uint8_t lengths[286 + 30];
  const int total = literals + distances;
  for (int i = 0; i < total;) {
    in.Refill();
    int n;
    const int symbol = codes.lengths.Decode(in.buffer, &n);
    if (symbol < 0) return false;
    in.Take(n);
    if (symbol < 16) {
      lengths[i++] = uint8_t(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat;
    if (symbol == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + int(in.Take(2));
    } else if (symbol == 17) {
      repeat = 3 + int(in.Take(3));
    } else {
      repeat = 11 + int(in.Take(7));
    }
    if (i + repeat > total) return false;
    std::memset(lengths + i, value, size_t(repeat));
    i += repeat;
  }
  return lengths[256] != 0 && codes.literals.Build(lengths, literals, false) &&
         codes.distances.Build(lengths + literals, distances, true);
}

// Reads a block's codes to its end code, adding what they inflate to to *out (at most limit).
bool SkipCodes(LBitReader& in, const LCodes& codes, uint64_t* out, uint64_t limit) {
  uint64_t at = *out;
  for (;;) {
    in.Refill();
    int n;
    int symbol = codes.literals.Decode(in.buffer, &n);
    in.Take(n);
    // Three codes of at most fifteen bits fit in a refill: literals go three at a time.
    if (symbol >= 0 && symbol < 256) {
      ++at;
      symbol = codes.literals.Decode(in.buffer, &n);
      in.Take(n);
      if (symbol >= 0 && symbol < 256) {
        ++at;
        symbol = codes.literals.Decode(in.buffer, &n);
        in.Take(n);
        if (symbol >= 0 && symbol < 256) {
          if (++at > limit) return false;
          continue;
        }
      }
    }
    if (symbol == 256) break;
    if (symbol < 257 || symbol > 285) return false;
    in.Refill();
    const uint32_t length = kLengthBase[symbol - 257] + in.Take(kLengthExtra[symbol - 257]);
    const int distanceSymbol = codes.distances.Decode(in.buffer, &n);
    if (distanceSymbol < 0 || distanceSymbol >= 30) return false;
    in.Take(n);
    const uint32_t distance =
        kDistanceBase[distanceSymbol] + in.Take(kDistanceExtra[distanceSymbol]);
    if (distance > at) return false;
    at += length;
    if (at > limit) return false;
  }
  *out = at;
  return at <= limit;
}

}  // namespace

bool FindLastDeflateBlock(const uint8_t* stream, uint64_t size, uint64_t inflated,
                          uint64_t* headerBit, uint64_t* endBit) {
  LBitReader in{stream, stream, stream + size};
  LCodes codes;
  uint64_t out = 0;
  for (bool last = false; !last;) {
    in.Refill();
    *headerBit = in.Position();
    last = in.Take(1) != 0;
    const uint32_t type = in.Take(2);
    if (type == 0) {
      in.Take(in.count & 7);
      const uint32_t length = in.Take(16), check = in.Take(16);
      if ((length ^ 0xFFFFu) != check || in.Overran()) return false;
      // The stored bytes: those already in the buffer, then the rest straight from the stream.
      in.Refill();
      const uint64_t held = uint64_t(in.count) / 8;
      if (length <= held) {
        in.Take(int(length) * 8);
      } else {
        const uint64_t rest = length - held;
        if (in.bytesPastEnd || uint64_t(in.end - in.next) < rest) return false;
        in.buffer = 0;
        in.count = 0;
        in.next += rest;
      }
      out += length;
      if (out > inflated) return false;
      continue;
    }
    if (type == 3 || !(type == 1 ? FixedCodes(codes) : DynamicCodes(in, codes)) ||
        !SkipCodes(in, codes, &out, inflated) || in.Overran())
      return false;
  }
  *endBit = in.Position();
  return out == inflated && !in.Overran() && (*endBit + 7) / 8 == size;
}
