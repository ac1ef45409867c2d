// Conversions between UTF-8 (the system's text form), UTF-16 (the platform's) and UTF-32, the
// UTF-8 character walkers and the UTF-8-safe cut copy.
//
// Sizes passed to the converters count the whole output buffer, terminator included: bytes for
// UTF-8, units for UTF-16, code points for UTF-32. Converter results: 0 done, 1 output full,
// 2 ill-formed input (the output then ends before the first bad sequence) or a code point above
// U+10FFFF (written as U+FFFD).
#pragma once

#include <cstddef>
#include <cstdint>

enum : int { kUnicodeDone = 0, kUnicodeOutputFull = 1, kUnicodeIllFormed = 2 };

// Sequence length announced by a lead byte: below 0xC0 one (continuation bytes count as one-byte
// characters), below 0xE0 two, below 0xF0 three, below 0xF8 four, below 0xFC five, else six.
// The walkers below stop at the terminating NUL, also inside an announced sequence.
int Utf8SequenceLength(unsigned char lead);
uint64_t Utf8CharCount(const char* text);
// Bytes taken by the first n characters.
uint64_t Utf8CharsToBytes(const char* text, uint64_t n);
// Characters whose lead byte lies within the first byteCount bytes.
uint64_t Utf8CharsInBytes(const char* text, uint64_t byteCount);
// The number of continuation bytes at p and immediately before it: the character holding *p
// starts that many bytes earlier. With textStart the walk never passes the start of the text;
// without it, it looks back at most 5 bytes (the longest sequence's continuation).
uint64_t Utf8CharStartOffset(const char* p, const char* textStart = nullptr);
// Copies at most size - 1 bytes and a NUL, cutting a text that does not fit before its last
// unfinished character. Returns the bytes copied. Nothing is written when size is 0.
uint64_t Utf8CopyTruncated(char* out, const char* text, uint64_t size);

// Bytes of well-formed UTF-8 at the start of text, up to the first ill-formed sequence;
// *wholeText tells whether that is the whole text.
uint64_t Utf8WellFormedLength(const char* text, bool* wholeText = nullptr);

// Encodes one code point (U+FFFD for a value above U+10FFFF) into out (at least 4 bytes);
// returns the byte count. Surrogate code points are encoded as three bytes.
size_t Utf8EncodeCodePoint(uint32_t codePoint, char* out);

// Validating decoder (well-formed UTF-8 only): status 0, 1 or 2.
int ConvertUtf8ToUtf32(uint32_t* out, const char* text, uint64_t count);
// Encoder: stops before a character that would not fit with the terminator; status 0 or 2.
int ConvertUtf32ToUtf8(char* out, const uint32_t* text, uint64_t size);
// Joins surrogate pairs; a lone surrogate becomes U+FFFD and the unit after it is read on its
// own; a high surrogate right before the terminator ends the text.
int ConvertUtf16ToUtf32(uint32_t* out, const uint16_t* text, uint64_t count);
// Writes surrogate pairs, a pair only when both units fit before the terminator.
int ConvertUtf32ToUtf16(uint16_t* out, const uint32_t* text, uint64_t count);

inline int Utf8ToUtf32(uint32_t* out, const char* text, uint64_t count) {
  return ConvertUtf8ToUtf32(out, text, count);
}
inline int Utf32ToUtf8(char* out, const uint32_t* text, uint64_t size) {
  return ConvertUtf32ToUtf8(out, text, size);
}

// UTF-8 to UTF-16, ending at the first ill-formed sequence; the output always ends with a 0
// unit (when count > 0). Status as for ConvertUtf8ToUtf32.
int Utf8ToUtf16(uint16_t* out, const char* text, uint64_t count);
// UTF-16 to UTF-8 cut at a character boundary; out[size - 1] is always 0 (when size > 0).
int Utf16ToUtf8(char* out, const uint16_t* text, uint64_t size);
// Into a 260-byte buffer.
int Utf16ToUtf8Short(char* out, const uint16_t* text);
// One UTF-16 unit as text in a 260-byte buffer.
int Utf16CharToUtf8(char* out, uint16_t unit);
