/*
 * Decodes hexadecimal, base-85 and run-length data into a memory block. The three decoders return
 * 0 when done, 1 when cancelled and 2 for damaged data or output above outputLimit, and report in
 * consumed how far they read. The hexadecimal decoder fills a buffer sized beforehand; the other
 * two write through Put, which applies the limit before each write.
 */
#include "pdf/filters/LPDFAsciiFilters.h"

#include <cstring>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"

namespace {

bool Cancelled(LProgressHandler* progress) { return progress && progress->IsCancelled(); }

// Vertical tab (11) is not white space in PDF, so the C library's isspace would accept too much.
bool IsPDFWhiteSpace(uint8_t c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes through the writer unless that would pass the decode limit.
bool Put(LMemoryWriter& writer, const void* data, uint64_t length, uint64_t limit) {
  // Reaching the limit exactly is allowed; a piece that would pass it is refused whole, not cut.
  if (writer.GetSize() + length > limit) return false;
  return writer.Write(data, length) == length;
}

}  // namespace

int LPDFASCIIHexDecoder::Decode(LProgressHandler* progress, const uint8_t* input,
                                uint64_t inputLength, LMemoryBlock* output, LPDFDictionary*) {
  consumed = 0;
  // A null input is accepted with length 0 and gives an empty result.
  if (!output || (!input && inputLength)) return 2;
  // Two digits make a byte, so half the input (plus a completed odd digit) is always enough.
  const uint64_t room = inputLength / 2 + 1;
  uint8_t* bytes = NewArrayChecked<uint8_t>(room);
  if (!bytes) return 2;
  // The output owns the buffer from here on, so the exits below need not free it.
  output->bytes.Attach(bytes);
  output->size = 0;
  uint64_t produced = 0;
  // The first digit of a pair while it waits for the second; -1 when none is waiting.
  int high = -1;
  uint64_t i = 0;
  int result = 0;
  while (i < inputLength) {
    const uint8_t c = input[i++];
    if (c == '>') {
      // An odd last digit counts as if 0 followed: "ABC>" gives AB C0.
      if (high >= 0) bytes[produced++] = static_cast<uint8_t>(high << 4);
      high = -1;
      break;
    }
    if (IsPDFWhiteSpace(c)) continue;
    const int v = HexValue(c);
    if (v < 0) {
      result = 2;
      break;
    }
    if (high < 0) {
      high = v;
      continue;
    }
    bytes[produced++] = static_cast<uint8_t>((high << 4) | v);
    high = -1;
    // Testing after the store is harmless because the buffer has room for the whole input. A last
    // byte completed at '>' skips this test and is covered by the one after the loop.
    if (produced > outputLimit) {
      result = 2;
      break;
    }
    if ((produced & 4095) == 0 && Cancelled(progress)) {
      result = 1;
      break;
    }
  }
  // A lone digit at the end of unterminated data is dropped: nothing says the next one was 0.
  if (result == 0 && produced > outputLimit) result = 2;
  output->size = produced;
  consumed = i;
  return result;
}

int LPDFASCII85Decoder::Decode(LProgressHandler* progress, const uint8_t* input,
                               uint64_t inputLength, LMemoryBlock* output, LPDFDictionary*) {
  consumed = 0;
  LMemoryWriter writer;
  if (!writer.Open(output)) return 2;
  if (!input && inputLength) return 2;
  uint64_t i = 0;
  // '<' is also a valid digit, but '~' is not, so the two together can only be the opening mark.
  if (inputLength >= 2 && input[0] == '<' && input[1] == '~') {
    i = 2;
    if (inputLength > 2 && input[2] == '>') return 2;
  }
  static constexpr uint32_t kWeights[5] = {52200625u, 614125u, 7225u, 85u, 1u};
  uint64_t group = 0;  // 64 bits, so that a group above 2^32 - 1 is seen rather than wrapped
  int digits = 0;
  bool ended = false;
  while (i < inputLength) {
    const uint8_t c = input[i++];
    if (Cancelled(progress)) {
      consumed = i;
      return 1;
    }
    if (IsPDFWhiteSpace(c)) continue;
    if (c == '~') {
      ended = true;
      break;
    }
    if (c == 'z') {
      // 'z' stands for a whole group of four zero bytes and cannot appear inside a group.
      if (digits != 0) return 2;
      static constexpr uint8_t kZeros[4] = {0, 0, 0, 0};
      if (!Put(writer, kZeros, 4, outputLimit)) return 2;
      continue;
    }
    if (c < '!' || c > 'u') return 2;
    // The first digit weighs 85^4 and the fifth 1, so the value builds up without multiplying the
    // earlier digits again.
    group += static_cast<uint64_t>(c - '!') * kWeights[digits];
    if (++digits == 5) {
      // Such a group names no four bytes; taking it modulo 2^32 would hand on made-up data.
      if (group > 0xFFFFFFFFu) return 2;
      const uint8_t b[4] = {static_cast<uint8_t>(group >> 24), static_cast<uint8_t>(group >> 16),
                            static_cast<uint8_t>(group >> 8), static_cast<uint8_t>(group)};
      if (!Put(writer, b, 4, outputLimit)) return 2;
      group = 0;
      digits = 0;
    }
  }
  if (ended && i < inputLength && input[i] == '>') ++i;
  consumed = i;
  // One digit holds fewer than 256 values and cannot name a byte.
  if (digits == 1) return 2;
  if (digits > 1) {
    // Fills the missing digits with the highest, 84: for two digits, 84 * (7225 + 85 + 1) =
    // 614124. This makes up for what the encoder cut off, so "5l" gives 1090685999, whose top byte
    // is 65, 'A'.
    group += kWeights[digits - 1] - 1;
    if (group > 0xFFFFFFFFu) return 2;
    const uint8_t b[4] = {static_cast<uint8_t>(group >> 24), static_cast<uint8_t>(group >> 16),
                          static_cast<uint8_t>(group >> 8), static_cast<uint8_t>(group)};
    if (!Put(writer, b, static_cast<uint64_t>(digits - 1), outputLimit)) return 2;
  }
  return 0;
}

int LPDFRunLengthDecoder::Decode(LProgressHandler* progress, const uint8_t* input,
                                 uint64_t inputLength, LMemoryBlock* output, LPDFDictionary*) {
  consumed = 0;
  if (!input || inputLength == 0) return 2;
  LMemoryWriter writer;
  if (!writer.Open(output)) return 2;
  uint64_t i = 0;
  while (i < inputLength) {
    if (Cancelled(progress)) return 1;
    const uint8_t n = input[i++];
    // Set right after the length byte, so on success it includes the closing 128, and on damage it
    // stops before the run's data.
    consumed = i;
    if (n == 128) return 0;
    if (n < 128) {
      const uint64_t count = uint64_t{n} + 1;
      if (inputLength - i < count) return 2;
      if (!Put(writer, input + i, count, outputLimit)) return 2;
      i += count;
    } else {
      if (i >= inputLength) return 2;
      uint8_t run[128];
      // Lengths 129 to 255 repeat the next byte 128 down to 2 times, so run is always large
      // enough.
      const uint64_t count = 257 - uint64_t{n};
      memset(run, input[i++], count);
      if (!Put(writer, run, count, outputLimit)) return 2;
    }
  }
  return 2;
}
