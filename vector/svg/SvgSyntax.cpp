/*
 * Turns SVG text into numbers without copying it, moving a pointer through a null-terminated
 * string. ParseSvgNumber is the core: it skips no separators and returns where the number ended,
 * or null if there was none. The Read functions add separator skipping on both sides and move the
 * caller's pointer only on success, so a failed read can be retried as something else.
 * ParseSvgNumberList instead collects the numbers between a pair of parentheses.
 */
#include "vector/svg/SvgSyntax.h"

#include <cmath>

#include "base/strings/LClassicLocale.h"

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const char* ParseSvgNumber(const char* p, double* out) {
  const char* start = p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t mantissa = 0;
  int digits = 0, scale = 0;
  bool any = false, exact = true;
  for (; IsDigit(*p); ++p, any = true) {
    if (digits < 18) {
      mantissa = mantissa * 10 + uint64_t(*p - '0');
      // Leading zeros don't count as digits, so 0.00012 uses two. The limit of 18 keeps the
      // mantissa within 64 bits.
      if (mantissa) ++digits;
    } else {
      ++scale;
      exact = false;
    }
  }
  if (*p == '.' && IsDigit(p[1])) {
    for (++p; IsDigit(*p); ++p, any = true) {
      if (digits < 18) {
        mantissa = mantissa * 10 + uint64_t(*p - '0');
        if (mantissa) ++digits;
        --scale;
      } else {
        exact = false;
      }
    }
  } else if (*p == '.' && any) {
    ++p;  // "5." is a number
  }
  if (!any) return nullptr;
  // An e without digits after it stays unread, so "2em" gives 2 and stops at the e.
  if ((*p == 'e' || *p == 'E') &&
      (IsDigit(p[1]) || ((p[1] == '+' || p[1] == '-') && IsDigit(p[2])))) {
    ++p;
    bool negativeExponent = false;
    if (*p == '+' || *p == '-') negativeExponent = *p++ == '-';
    int exponent = 0;
    for (; IsDigit(*p); ++p) {
      // The cap stops a long exponent from overflowing int.
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    scale += negativeExponent ? -exponent : exponent;
  }
  // Up to 15 digits scaled by an exact power of ten round correctly in one step; anything else
  // goes to the library's conversion.
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double value;
  if (exact && digits <= 15 && scale >= -22 && scale <= 22) {
    // "1.25e1" has mantissa 125 and scale -2 + 1 = -1, giving 125 / 10 = 12.5.
    value = scale >= 0 ? double(mantissa) * kPowers[scale] : double(mantissa) / kPowers[-scale];
    if (negative) value = -value;
  } else {
    value = ParseClassicDouble(start, nullptr);
  }
  *out = value;
  return p;
}

bool ReadSvgNumber(const char*& p, float* out) {
  const char* q = p;
  while (IsSvgSeparator(*q)) ++q;
  double value;
  const char* end = ParseSvgNumber(q, &value);
  if (!end) return false;
  // Values beyond float range become infinite and are left out where they are drawn.
  *out = float(value);
  while (IsSvgSeparator(*end)) ++end;
  p = end;
  return true;
}

bool ReadSvgNumbers(const char*& p, float* out, int count) {
  const char* q = p;
  for (int i = 0; i < count; ++i) {
    // On failure p stays put, but earlier entries of out are already overwritten.
    if (!ReadSvgNumber(q, &out[i])) return false;
  }
  p = q;
  return true;
}

bool ReadSvgFlag(const char*& p, float* out) {
  const char* q = p;
  while (IsSvgSeparator(*q)) ++q;
  // A flag is a single character, so "0110" reads as flags 0 and 1, leaving "10" for the next
  // number.
  if (*q != '0' && *q != '1') return false;
  *out = *q == '1' ? 1.0f : 0.0f;
  ++q;
  while (IsSvgSeparator(*q)) ++q;
  p = q;
  return true;
}

bool ParseSvgNumberList(const char* text, float* values, int maxCount, int* count,
                        const char** end) {
  *count = 0;
  const char* p = text;
  while (*p && *p != '(') ++p;
  if (*p != '(') return false;
  ++p;
  int n = 0;
  while (*p && *p != ')') {
    double value;
    const char* next = ParseSvgNumber(p, &value);
    if (!next) {
      // Anything that starts no number, such as a comma or unit letter, is skipped one character
      // at a time.
      ++p;
      continue;
    }
    // One number too many fails the whole list, leaving count at 0.
    if (n == maxCount) return false;
    values[n++] = float(value);
    p = next;
  }
  if (*p != ')') return false;
  *count = n;
  if (end) *end = p + 1;
  return true;
}
