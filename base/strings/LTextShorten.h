// Small text helpers for labels, status lines and simple parsers: shortening a name in its
// middle, copying up to a delimiter or a blank, menu texts without their mnemonics or shortcut,
// and decoding URL-encoded values into a bounded buffer.
#pragma once

#include <cstdint>

// The middle of the text replaced by "..." so that the result has exactly n UTF-8 characters
// (fewer than n characters: the text unchanged). n of 4 or less gives "..." cut to n - 1 bytes.
// destination holds 260 bytes; a result that does not fit is cut before its last whole character.
void ShortenTextMiddle(char* destination, const char* text, int n);

// Copies the text up to, not including, the first byte found in delimiters (or the end) into the
// 260-byte destination, keeping at most 259 bytes. Returns where the copying stopped in the text,
// also when the copy was cut.
uint64_t CopyUntilAny(const char* text, const char* delimiters, char* destination);

// Copies the leading run of bytes above 32 into the 260-byte destination (at most 259 kept, the
// rest of the run skipped), then skips the blank and control bytes after it. Returns the index of
// the next token, or of the end.
uint64_t ExtractToken(const char* text, char* destination);

// A menu item's text without its '&' mnemonic marks ("&&" stays one '&') and without the
// shortcut part after its first tab; destinations hold 260 bytes.
void MenuTextWithoutShortcut(char* destination, const char* text);
void MenuTextWithoutMnemonic(char* destination, const char* text);

// A caller's byte buffer: bytes are appended while length is below capacity, later ones dropped.
struct LBoundedBytes {
  uint8_t* bytes = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;
};

// Appends the decoded form of a URL-encoded text: '+' is a blank, "%XY" one byte from two hex
// digits (any other byte there counts as 0), a decoded 0 byte is dropped, a '%' with fewer than
// two bytes after it ends the decoding. Returns the number of text bytes consumed. The buffer is
// not terminated.
uint64_t UrlDecodeBounded(LBoundedBytes* buffer, const char* text);
