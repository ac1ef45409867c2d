// The number syntax of SVG attributes and path data, read in the "C" locale whatever the
// process's own: the SVG reader and the size reduction share it.
#pragma once

#include <cstdint>

// The end of the number at p (sign, digits, point, digits, exponent when digits follow its
// sign), nullptr when p holds none; *out receives the value. "1.5.5" reads 1.5; "2em" reads 2.
const char* ParseSvgNumber(const char* p, double* out);

inline bool IsSvgSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}
inline bool IsSvgBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Skips separators, reads one number and the separators after it; false (p unchanged) when the
// next thing is not a number.
bool ReadSvgNumber(const char*& p, float* out);
// Reads count numbers; false when one is missing.
bool ReadSvgNumbers(const char*& p, float* out, int count);
// An arc flag: a single 0 or 1, which may stand right before the next number ("a5 5 0 01 9 9").
bool ReadSvgFlag(const char*& p, float* out);
// The numbers between the "(" and ")" of a functional notation at text (other characters
// separate them). False without both parentheses or with more than maxCount numbers; *end is
// after the ")".
bool ParseSvgNumberList(const char* text, float* values, int maxCount, int* count,
                        const char** end);
