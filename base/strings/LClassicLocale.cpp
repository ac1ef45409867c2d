/*
 * Parses doubles through one "C" locale object, created on the first call and then reused.
 */
#include "base/strings/LClassicLocale.h"

#include <stdlib.h>

locale_t ClassicLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

double ParseClassicDouble(const char* text, char** end) {
  return strtod_l(text ? text : "", end, ClassicLocale());
}
