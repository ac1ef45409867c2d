/*
 * Provides helpers for parsing and printing numbers, editing text in place, scanning with a
 * cursor, splitting command lines and drawing random numbers. The in-place editors never make the
 * text longer, so they work in the caller's buffer and return it. The scanners advance the
 * caller's pointer, and ReadNextField builds on SplitAtPattern. The random functions share the
 * state of rand and a flag that makes the first draw seed it.
 */
#include "base/strings/LTextUtils.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/strings/LFormat.h"
#include "base/strings/LTextScan.h"

namespace {

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::atomic<bool> gRandomSeeded{false};

void EnsureSeeded() {
  // The acquire pairs with the release in SeedRandom: a thread that sees the flag set also sees
  // the finished seeding.
  if (!gRandomSeeded.load(std::memory_order_acquire)) SeedRandom();
}

}  // namespace

uint64_t StringLength(const char* text) { return text != nullptr ? strlen(text) : 0; }

// Counts 16-bit units, so a surrogate pair counts as two.
uint64_t WideStringLength(const uint16_t* text) {
  uint64_t length = 0;
  if (text != nullptr) {
    while (text[length] != 0) ++length;
  }
  return length;
}

uint32_t ParseHex(const char* text) {
  uint32_t value = 0;
  if (text == nullptr) return 0;
  // Stops at the first byte that is no hex digit, so "0x1F" gives 0 while "1F" gives 1 * 16 + 15 =
  // 31. Past eight digits the upper ones are shifted out: "123456789" gives 0x23456789.
  for (int digit; (digit = HexDigit(*text)) >= 0; ++text) value = value * 16 + uint32_t(digit);
  return value;
}

int64_t ParseInt64(const char* text) {
  if (text == nullptr) return 0;
  while (IsBlankOrControl(*text)) ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  constexpr uint64_t kMax = 0x7FFFFFFFFFFFFFFFULL;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const unsigned digit = unsigned(*text - '0');
    // Tested before multiplying, so value cannot overflow. The last digit may be 7 at most:
    // 9223372036854775808 is held at 9223372036854775807, and negative texts stop at minus that
    // number.
    if (value > kMax / 10 || (value == kMax / 10 && digit > kMax % 10)) {
      value = kMax;
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

char* IntToString(int32_t value, char* out, int radix) {
  if (out == nullptr) return nullptr;
  // Octal and hex print the 32 bits as unsigned, so -1 in hex is ffffffff. Any other radix prints
  // signed decimal.
  if (radix == 8) {
    FormatIntoBuffer(out, 0, kNumberTextSize - 1, "%o", static_cast<uint32_t>(value));
  } else if (radix == 16) {
    FormatIntoBuffer(out, 0, kNumberTextSize - 1, "%x", static_cast<uint32_t>(value));
  } else {
    FormatIntoBuffer(out, 0, kNumberTextSize - 1, "%d", value);
  }
  return out;
}

char* Int64ToString(int64_t value, char* out, int radix) {
  if (out == nullptr) return nullptr;
  const unsigned long long bits = static_cast<unsigned long long>(value);
  // All three formats are unsigned, so -1 in decimal gives 18446744073709551615, unlike in
  // IntToString.
  const char* format = radix == 8 ? "%llo" : radix == 16 ? "%llx" : "%llu";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  FormatIntoBuffer(out, 0, kNumberTextSize - 1, format, bits);
#pragma GCC diagnostic pop
  return out;
}

char* StringToLower(char* text) {
  if (text == nullptr) return nullptr;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and char may be signed.
  for (char* p = text; *p != 0; ++p)
    *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  return text;
}

char* TrimSpaces(char* text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  // Ending the text first makes the scan from the front stop at once when there were only spaces.
  text[length] = 0;
  size_t start = 0;
  while (text[start] == ' ') ++start;
  // The ranges overlap, hence memmove. The extra byte moves the terminator: "  ab " is cut to
  // length 4, start is 2, and 3 bytes move.
  if (start > 0) memmove(text, text + start, length - start + 1);
  return text;
}

char* CollapseBlanks(char* text) {
  if (text == nullptr || *text == 0) return text;
  char* out = text;
  bool previousBlank = false;
  // The write position never passes the read position. A run of blanks becomes one space, also at
  // either end of the text.
  for (const char* p = text; *p != 0; ++p) {
    const bool blank = IsBlankOrControl(*p);
    if (blank && previousBlank) continue;
    *out++ = blank ? ' ' : *p;
    previousBlank = blank;
  }
  *out = 0;
  return text;
}

uint64_t CopyTextLine(const char* text, LStringLongTemplate<char>& out) {
  out.Reserve(kShortStringSize);
  out.Clear();
  if (text == nullptr) return 0;
  // The count leaves out the line break, so a caller that reads on must step over it.
  const uint64_t count = strcspn(text, "\r\n");
  AppendToLongStringSink(out, text, count);
  return count;
}

bool SkipPastSubstring(const char** cursor, const char* pattern) {
  if (cursor == nullptr || *cursor == nullptr) return false;
  // An empty pattern is found at once and returns true without moving the cursor.
  const char* found = pattern != nullptr ? strstr(*cursor, pattern) : nullptr;
  if (found == nullptr) {
    *cursor += strlen(*cursor);
    return false;
  }
  *cursor = found + strlen(pattern);
  return true;
}

void ReadNextField(const char** cursor, const char* separator, char* out) {
  SplitAtPattern(cursor, separator, out);
  // The cursor rests on the separator, or on the end when there was none.
  if (cursor != nullptr && *cursor != nullptr && **cursor != 0) *cursor += strlen(separator);
}

char* StripMnemonics(char* out, const char* text, uint64_t size) {
  if (out == nullptr || size == 0) return out;
  uint64_t written = 0;
  if (text != nullptr && size >= 2) {
    for (const char* p = text; *p != 0 && written < size - 1; ++p) {
      if (*p == '&') {
        // A single '&' is dropped, also at the end of the text, and of a pair the second is kept:
        // "Save && &Exit" becomes "Save & Exit".
        if (p[1] != '&') continue;
        ++p;
      }
      out[written++] = *p;
    }
  }
  out[written] = 0;
  return out;
}

bool LCommandLineTokenizer::Next() {
  token.Clear();
  if (cursor == nullptr) return false;
  while (IsBlankOrControl(*cursor)) ++cursor;
  bool quoted = false;
  while (*cursor != 0) {
    const char c = *cursor;
    // Inside a token only a space outside quotes separates; a tab there is kept as text.
    if (c == ' ' && !quoted) {
      ++cursor;
      break;
    }
    if (c == '\\' && cursor[1] == ' ') {
      token.AppendChar(' ');
      cursor += 2;
      continue;
    }
    ++cursor;
    if (c == '"') {
      // The closing quote ends the token even with text right behind it: "a b"c gives a b, then c.
      // An opening quote in the middle does not split, so a"b c" gives ab c.
      if (quoted) break;
      quoted = true;
      continue;
    }
    token.AppendChar(c);
  }
  // False means an empty token, which an empty pair of quotes gives as well as the end of the
  // text.
  return token.length > 0;
}

uint64_t CountCommandArguments(const char* commandLine) {
  LCommandLineTokenizer tokenizer(commandLine);
  // The first token is read but not counted, so "app a b" gives 2.
  if (!tokenizer.Next()) return 0;
  uint64_t count = 0;
  while (tokenizer.Next()) ++count;
  return count;
}

void SeedRandom() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  const uint32_t seconds = static_cast<uint32_t>(time(nullptr));
  const uint32_t milliseconds =
      static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_usec) / 1000u;
  // The process id separates processes that start in the same millisecond. The products above may
  // wrap, which is well defined for unsigned values.
  srand(static_cast<uint32_t>(getpid()) ^ seconds ^ milliseconds);
  gRandomSeeded.store(true, std::memory_order_release);
}

int RandomInt() {
  EnsureSeeded();
  return rand();
}

double RandomFraction() {
  EnsureSeeded();
  // Where RAND_MAX is 2147483647 both 0 and 1 can come out, so scaling by n can yield n itself.
  return rand() / 2147483647.0;
}

int RandomBit() {
  EnsureSeeded();
  // Takes bit 14 of the number: 16383 gives 0 and 16384 gives 1.
  return (rand() >> 14) & 1;
}

// Maps 0 to -1, 0.5 to 0 and 1 to 1.
double RandomSigned() { return 2.0 * RandomFraction() - 1.0; }
