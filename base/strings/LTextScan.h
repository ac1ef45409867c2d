// Small scanners over NUL-terminated 8-bit text: comma-separated fields, copying up to a stop
// character, splitting at a pattern, and a one-character UTF-16 string.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

// Reads comma-separated fields. A field in double quotes may hold commas and blanks, and a
// doubled quote inside it stands for one quote; blanks around unquoted fields are dropped.
class LCommaFieldReader {
 public:
  // Starts at text (kept alive by the caller) and reads the first field.
  void Begin(const char* text);
  // Reads the next field into field, or sets atEnd (field then empty) when no text is left.
  void NextField();

  const char* cursor = "";
  LStringLongTemplate<char> field;
  bool atEnd = false;
};

// Replaces out (260 bytes reserved first, then growing fourfold) with text up to the first stop
// character or the end; returns the index of that character (or of the terminator).
uint64_t CopyTextUntilChar(const char* text, char stop, LStringLongTemplate<char>* out);

// When pattern occurs at *cursor or after it, out (260 bytes) receives the text before it, cut
// at 259 bytes, and *cursor moves to the start of the pattern; otherwise (also for an empty
// pattern) out receives the rest and *cursor moves to the end.
void SplitAtPattern(const char** cursor, const char* pattern, char* out);

// out[0] = the character's low 16 bits, out[1] = 0.
void MakeChar16String(int character, uint16_t* out);
