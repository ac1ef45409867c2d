/*
 * Codes single bits into bytes by arithmetic coding with adaptive contexts. Encode narrows the
 * interval, whose size is a and whose base is c, and updates the context; Renormalise then doubles
 * both until a has bit 15 again, calling ByteOut whenever ct reaches zero. Finish flushes the base
 * and writes the marker, after which Restart is needed before more bits are coded.
 */
#include "pdf/filters/LJBIG2MQEncoder.h"

namespace {

// The probability estimation of the MQ coder: Qe, next index after an MPS, after an LPS, and
// whether an LPS switches the MPS sense.
struct QeEntry {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t swap;
};

constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

}  // namespace

LJBIG2MQEncoder::LJBIG2MQEncoder(uint32_t contextCount) : index(contextCount, 0), mps(contextCount, 0) {
  out.reserve(1 << 16);
  // ByteOut reads and may increment the last byte even on its first call, so out must never be
  // empty.
  out.push_back(0);
}

void LJBIG2MQEncoder::Restart() {
  out.assign(1, 0);
  a = 0x8000;
  c = 0;
  ct = 12;
}

void LJBIG2MQEncoder::Encode(uint32_t cx, int bit) {
  const QeEntry& e = kQe[index[cx]];
  const uint32_t qe = e.qe;
  a -= qe;
  if (bit == mps[cx]) {
    if ((a & 0x8000) == 0) {
      // The more probable bit gets the larger part. From a = 0x8000 with qe = 0x5601, 0x29FF
      // remains, which is less than qe, so the two parts change places.
      if (a < qe)
        a = qe;
      else
        c += qe;
      index[cx] = e.nmps;
      Renormalise();
    } else {
      c += qe;
    }
  } else {
    if (a < qe)
      c += qe;
    else
      a = qe;
    if (e.swap) mps[cx] = static_cast<uint8_t>(1 - mps[cx]);
    index[cx] = e.nlps;
    Renormalise();
  }
}

const std::vector<uint8_t>& LJBIG2MQEncoder::Finish() {
  // Picks a value with many trailing ones that is still inside the interval: c = 0x12345 and a =
  // 0x8000 give 0x1FFFF, not below 0x1A345, hence 0x17FFF.
  const uint32_t tempc = c + a;
  c |= 0xFFFF;
  if (c >= tempc) c -= 0x8000;
  c <<= ct;
  ByteOut();
  c <<= ct;
  ByteOut();
  if (out.back() != 0xFF) out.push_back(0xFF);
  out.push_back(0xAC);
  return out;
}

void LJBIG2MQEncoder::Renormalise() {
  do {
    a <<= 1;
    c <<= 1;
    if (--ct == 0) ByteOut();
  } while ((a & 0x8000) == 0);
}

void LJBIG2MQEncoder::ByteOut() {
  // b points into out and must not be used after a push_back, which may move the bytes.
  uint8_t& b = out.back();
  if (b == 0xFF) {
    // After 0xFF only seven new bits are taken, leaving the top bit of this byte for a carry.
    out.push_back(static_cast<uint8_t>(c >> 20));
    c &= 0xFFFFF;
    ct = 7;
  } else if (c < 0x8000000) {
    out.push_back(static_cast<uint8_t>(c >> 19));
    c &= 0x7FFFF;
    ct = 8;
  } else {
    // Bit 27 of c is a carry. The byte before is below 0xFF here, so adding one cannot overflow
    // it.
    ++b;
    if (b == 0xFF) {
      c &= 0x7FFFFFF;
      out.push_back(static_cast<uint8_t>(c >> 20));
      c &= 0xFFFFF;
      ct = 7;
    } else {
      out.push_back(static_cast<uint8_t>(c >> 19));
      c &= 0x7FFFF;
      ct = 8;
    }
  }
}
