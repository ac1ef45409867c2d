/*
 * Shortens, cuts and decodes text into buffers of fixed size, mostly destinations of 260 bytes
 * that the caller must provide in full, since their size is not passed. The copying functions
 * empty the destination first and return a position in the source text, so a parser can go on from
 * there even when the copy was cut.
 */
#include "base/strings/LTextShorten.h"

#include <cstring>

#include "base/strings/LString.h"
#include "base/strings/LTextUtils.h"
#include "base/strings/LUnicode.h"

namespace {

constexpr uint64_t kDestinationSize = 260;

// Appends bytes to a 260-byte destination holding `used` bytes, cutting before an unfinished
// UTF-8 character; returns the new length.
uint64_t AppendCut(char* destination, uint64_t used, const char* text, uint64_t bytes) {
  if (used + 1 >= kDestinationSize) return used;
  // Room left beside the terminator: with 250 bytes used, 260 - 1 - 250 leaves 9.
  uint64_t take = kDestinationSize - 1 - used;
  if (bytes <= take)
    take = bytes;
  else
    take -= Utf8CharStartOffset(text + take, text);  // never split a character
  std::memcpy(destination + used, text, take);
  destination[used + take] = 0;
  return used + take;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

void AppendByte(LBoundedBytes* buffer, uint8_t byte) {
  if (buffer->bytes != nullptr && buffer->length < buffer->capacity)
    buffer->bytes[buffer->length++] = byte;
}

}  // namespace

void ShortenTextMiddle(char* destination, const char* text, int n) {
  destination[0] = 0;
  if (text == nullptr) text = "";
  const uint64_t count = Utf8CharCount(text);
  // A text of exactly n characters is not returned here and goes on to be shortened.
  if (n > 0 && count < uint64_t(n)) {
    Utf8CopyTruncated(destination, text, kDestinationSize);
    return;
  }
  // There is no room for text on both sides of the dots. An n of 1 or less leaves the destination
  // empty.
  if (n <= 4) {
    if (n > 1) CopyStringBounded(destination, uint64_t(n), "...");
    return;
  }
  // Head, dots and tail add up to n characters: n = 10 gives 3 + 3 + 4, and n = 11 gives 4 + 3 +
  // 4.
  const uint64_t head = uint64_t((n - 4) / 2 + (n % 2 != 0 ? 1 : 0));
  const uint64_t tail = uint64_t(n) - 3 - head;
  uint64_t used = AppendCut(destination, 0, text, Utf8CharsToBytes(text, head));
  used = AppendCut(destination, used, "...", 3);
  // The count is at least n here, so subtracting the tail cannot go below zero.
  const char* tailStart = text + Utf8CharsToBytes(text, count - tail);
  AppendCut(destination, used, tailStart, std::strlen(tailStart));
}

uint64_t CopyUntilAny(const char* text, const char* delimiters, char* destination) {
  destination[0] = 0;
  if (text == nullptr) return 0;
  const uint64_t stop = delimiters != nullptr ? std::strcspn(text, delimiters) : std::strlen(text);
  const uint64_t keep = stop < kDestinationSize - 1 ? stop : kDestinationSize - 1;
  std::memcpy(destination, text, keep);
  destination[keep] = 0;
  return stop;
}

uint64_t ExtractToken(const char* text, char* destination) {
  destination[0] = 0;
  if (text == nullptr) return 0;
  // Read as unsigned, the bytes of non-ASCII UTF-8 characters are above 32 and belong to the
  // token. Leading blanks are not skipped first: " ab" gives an empty token and returns 1.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  uint64_t i = 0;
  while (p[i] > 32) {
    if (i < kDestinationSize - 1) destination[i] = char(p[i]);
    ++i;
  }
  destination[i < kDestinationSize - 1 ? i : kDestinationSize - 1] = 0;
  while (p[i] != 0 && p[i] <= 32) ++i;
  return i;
}

void MenuTextWithoutShortcut(char* destination, const char* text) {
  StripMnemonics(destination, text, kDestinationSize);
  // This cut is the one difference from MenuTextWithoutMnemonic, which keeps the tab and what
  // follows it.
  if (char* tab = std::strchr(destination, '\t')) *tab = 0;
}

void MenuTextWithoutMnemonic(char* destination, const char* text) {
  StripMnemonics(destination, text, kDestinationSize);
}

uint64_t UrlDecodeBounded(LBoundedBytes* buffer, const char* text) {
  if (buffer == nullptr || text == nullptr) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  uint64_t i = 0;
  while (p[i] != 0) {
    const unsigned char c = p[i];
    if (c == '%') {
      // The first test keeps the second from reading past the terminator. The returned index is
      // that of the '%', so "a%2" returns 1.
      if (p[i + 1] == 0 || p[i + 2] == 0) break;
      const uint8_t byte = uint8_t(HexValue(p[i + 1]) << 4 | HexValue(p[i + 2]));
      if (byte != 0) AppendByte(buffer, byte);
      i += 3;
      continue;
    }
    // The scan goes on when the buffer is full, so the return value does not tell how much was
    // stored; the buffer's length does.
    AppendByte(buffer, c == '+' ? uint8_t(' ') : c);
    ++i;
  }
  return i;
}
