// Base64 with the standard alphabet: encoding in lines of 76 characters ended by CR LF (unless
// asked otherwise) with '=' padding, and a forgiving decoder that skips every character outside
// the alphabet.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"
#include "base/strings/LString.h"

// Decoded bytes: length valid bytes at the start of data.
struct LByteBuffer {
  LArray<unsigned char> data;
  uint64_t length = 0;
};

enum : unsigned {
  kBase64NoPadding = 1,
  kBase64NoLineBreaks = 2,
};

// Appends the Base64 text of the bytes to the sink. False (sink unchanged) when memory ran out.
bool EncodeBase64(const void* data, uint64_t length, LStringLongTemplate<char>& sink,
                  unsigned flags);
// Empties out, then (for non-null data) encodes into it.
bool Base64EncodeToString(const void* data, uint64_t length, LStringLongTemplate<char>& out,
                          unsigned flags);
// A capacity that holds the encoded text: whole quartets, 2 per line break, 2 more unless
// kBase64NoLineBreaks.
uint64_t Base64EncodedLength(uint64_t length, unsigned flags);

// Decodes the first length characters (a NUL where a group starts ends the text). A group of
// four characters gives three bytes, of three two, of two one, of one none. False when memory
// for the result was refused (out is then empty).
bool DecodeBase64(const char* text, uint64_t length, LByteBuffer& out);

// 0-63 for the characters of the alphabet, -1 for anything else.
int Base64CharValue(char c);
