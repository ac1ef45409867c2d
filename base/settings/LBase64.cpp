/*
 * Converts bytes to Base64 text and back. The encoder computes the exact output size, reserves it
 * once, writes through a raw pointer and only then raises the sink's length. The decoder gathers
 * six bits per character and writes three bytes for each full group. Both directions rest on
 * kAlphabet: the encoder indexes it, and kDecode is its inverse, built at compile time.
 */
#include "base/settings/LBase64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 19 groups of four characters fill a line of 76.
constexpr uint64_t kGroupsPerLine = 19;

struct DecodeTable {
  int8_t value[256];
  constexpr DecodeTable() : value() {
    // Everything starts as -1, so '=', line breaks and other characters outside the alphabet stay
    // recognisable to the decoder.
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
  }
};
constexpr DecodeTable kDecode;

// The exact number of characters EncodeBase64 writes.
uint64_t EncodedSize(uint64_t length, unsigned flags) {
  const uint64_t groups = length / 3, tail = length % 3;
  uint64_t size = groups * 4;
  // A break follows each full line, even the last, but not a shorter one: 57 bytes give 76 + 2 =
  // 78 characters, 58 bytes give 82. This must agree with the loop in EncodeBase64, which adds
  // this size to the sink's length.
  if (!(flags & kBase64NoLineBreaks)) size += 2 * (groups / kGroupsPerLine);
  // Without padding, one left-over byte takes two characters and two bytes take three.
  if (tail) size += (flags & kBase64NoPadding) ? tail + 1 : 4;
  return size;
}

}  // namespace

int Base64CharValue(char c) { return kDecode.value[static_cast<unsigned char>(c)]; }

uint64_t Base64EncodedLength(uint64_t length, unsigned flags) {
  uint64_t quartets = (length + 2) / 3 * 4;
  // An upper bound, not the exact size: 57 bytes give 80 here, where 78 are written.
  if (!(flags & kBase64NoLineBreaks)) quartets += 2 * (quartets / 76) + 2;
  return quartets;
}

bool EncodeBase64(const void* data, uint64_t length, LStringLongTemplate<char>& sink,
                  unsigned flags) {
  if (!data || length == 0) return true;
  const uint64_t size = EncodedSize(length, flags);
  // For very large lengths the computed size may have wrapped, so they are refused before it is
  // used. The extra character is for the terminator.
  if (length > (UINT64_MAX >> 3) || !sink.Reserve(sink.length + size + 1)) return false;
  const unsigned char* in = static_cast<const unsigned char*>(data);
  char* out = sink.data + sink.length;
  const uint64_t groups = length / 3;
  const bool breaks = !(flags & kBase64NoLineBreaks);
  for (uint64_t g = 0; g < groups; ++g, in += 3) {
    // Three bytes form 24 bits, read as four six-bit indexes: "Man" is 0x4D616E, indexes 19, 22, 5
    // and 46, written "TWFu".
    const uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
    out += 4;
    if (breaks && (g + 1) % kGroupsPerLine == 0) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
  }
  const uint64_t tail = length % 3;
  if (tail) {
    // Absent bytes count as zero bits: "M" becomes "TQ==".
    const uint32_t v = uint32_t(in[0]) << 16 | (tail == 2 ? uint32_t(in[1]) << 8 : 0);
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    if (tail == 2) *out++ = kAlphabet[(v >> 6) & 63];
    if (!(flags & kBase64NoPadding)) {
      *out++ = '=';
      if (tail == 1) *out++ = '=';
    }
  }
  sink.length += size;
  sink.data[sink.length] = 0;
  return true;
}

bool Base64EncodeToString(const void* data, uint64_t length, LStringLongTemplate<char>& out,
                          unsigned flags) {
  out.Clear();
  if (!data) return true;
  if (!out.Reserve(Base64EncodedLength(length, flags) + 1)) return false;
  return EncodeBase64(data, length, out, flags);
}

bool DecodeBase64(const char* text, uint64_t length, LByteBuffer& out) {
  out.length = 0;
  if (!text || length == 0) {
    out.data.Free();
    return true;
  }
  // Room for three bytes per started group of four. Skipped characters only make the result
  // shorter, so the writes below stay inside it.
  if (length > UINT64_MAX - 3 || !out.data.Allocate((length + 3) / 4 * 3)) return false;
  unsigned char* bytes = out.data.Get();
  uint64_t written = 0;
  uint32_t group = 0;
  int count = 0;
  for (uint64_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Inside a group a NUL is skipped like any other character outside the alphabet.
    if (c == 0 && count == 0) break;
    const int v = kDecode.value[c];
    if (v < 0) continue;
    group = group << 6 | uint32_t(v);
    if (++count == 4) {
      bytes[written++] = uint8_t(group >> 16);
      bytes[written++] = uint8_t(group >> 8);
      bytes[written++] = uint8_t(group);
      group = 0;
      count = 0;
    }
  }
  // A short last group: its characters carry count * 6 bits, whole bytes of them count.
  if (count >= 2) {
    // Moves the bits to where a full group would have them: "TQ" gives 0x4D0, shifted by 12 to
    // 0x4D0000, whose top byte is "M". A lone character has only six bits and gives nothing.
    group <<= 6 * (4 - count);
    bytes[written++] = uint8_t(group >> 16);
    if (count == 3) bytes[written++] = uint8_t(group >> 8);
  }
  out.length = written;
  return true;
}
