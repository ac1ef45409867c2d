// Small text and number functions: parsing and printing numbers, trimming, field readers,
// mnemonic stripping, the command-line tokenizer and the process-wide random numbers.
// Characters are compared as unsigned bytes: "below '!'" means the blank and control bytes
// 1-32, never the bytes of a UTF-8 sequence.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

// The blank and control bytes 1-32.
inline bool IsBlankOrControl(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

uint64_t StringLength(const char* text);
// 16-bit units before the terminating 0.
uint64_t WideStringLength(const uint16_t* text);

// The leading hexadecimal digits (no prefix, no sign) in 32-bit arithmetic (wraps).
uint32_t ParseHex(const char* text);
// Leading blanks skipped, an optional sign, decimal digits; saturates at +/-0x7FFFFFFFFFFFFFFF.
int64_t ParseInt64(const char* text);

// Buffer size that holds every text the two functions below write.
constexpr uint64_t kNumberTextSize = 24;
// "%o" for radix 8, "%x" for 16, "%d" otherwise; returns out (kNumberTextSize bytes).
char* IntToString(int32_t value, char* out, int radix);
// "%llo" for radix 8, "%llx" for 16, "%llu" (the value read as unsigned) otherwise; returns out.
char* Int64ToString(int64_t value, char* out, int radix);

// Lower-cases every byte in place with tolower; returns the text.
char* StringToLower(char* text);
// Removes trailing, then leading ' ' characters in place (tabs stay); returns the text.
char* TrimSpaces(char* text);
// Every byte up to 32 becomes a blank and each run of blanks one blank (leading and trailing
// runs shrink to one blank but stay); returns the text.
char* CollapseBlanks(char* text);

// Replaces out (260 bytes reserved) with the bytes up to the first CR, LF or NUL; returns their
// number. The line break is not consumed.
uint64_t CopyTextLine(const char* text, LStringLongTemplate<char>& out);
// When pattern occurs at or after *cursor, moves the cursor just past its first occurrence and
// returns true; otherwise moves the cursor to the end of the text and returns false.
bool SkipPastSubstring(const char** cursor, const char* pattern);
// Copies the text before the next separator (cut at 259 bytes) into out (260 bytes) and moves
// the cursor past the separator; without one (or with an empty one) copies the rest and moves
// the cursor to the end.
void ReadNextField(const char** cursor, const char* separator, char* out);
// Copies text dropping each single '&' and turning "&&" into "&"; at most size - 1 characters
// (none when size is below 2), always terminated when size > 0. Returns out.
char* StripMnemonics(char* out, const char* text, uint64_t size);

// Splits a command line: blanks separate tokens, a double quote opens a quoted part that the
// next double quote ends (together with the token), a backslash before a blank keeps the blank.
class LCommandLineTokenizer {
 public:
  explicit LCommandLineTokenizer(const char* commandLine = nullptr)
      : cursor(commandLine != nullptr ? commandLine : "") {}
  // Reads the next token into token; true when it has text.
  bool Next();

  const char* cursor;
  LStringLongTemplate<char> token;
};

// The number of tokens after the first one.
uint64_t CountCommandArguments(const char* commandLine);

// The process-wide generator (the C library's rand), seeded once on first use.
void SeedRandom();
int RandomInt();
// rand() / 2147483647.0, in [0, 1].
double RandomFraction();
// Bit 14 of rand(): 0 or 1.
int RandomBit();
// In [-1, 1].
double RandomSigned();
