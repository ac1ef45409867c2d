/*
 * Formats text into long strings and tests whether a text is a number in the user's locale. The
 * test takes the locale name from the environment and loads that locale just for the lookup, so
 * the process's own locale stays unchanged.
 */
#include "app/shell/QVTextHelpers.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>

#include "base/strings/LFormat.h"
#include "base/strings/LUnicode.h"

uint64_t AppendFormatToLongString(LStringLongTemplate<char>* target, const char* format,
                                  va_list args) {
  if (!target) return 0;
  if (!format) return target->Length();
  return FormatIntoLongStringV(*target, format, args);
}

void GetDecimalSeparatorOfLocale(const char* localeName, char out[6]) {
  // Set first, so that an unnamed or unknown locale still yields ".".
  std::strcpy(out, ".");
  if (!localeName) return;
  locale_t locale = newlocale(LC_NUMERIC_MASK, localeName, locale_t(0));
  if (!locale) return;
  const char* separator = nl_langinfo_l(RADIXCHAR, locale);
  // Copied before freelocale, since the separator's text belongs to the locale.
  if (separator && *separator) Utf8CopyTruncated(out, separator, 6);
  freelocale(locale);
}

void GetDecimalSeparator(char out[6]) {
  // The process keeps LC_NUMERIC at "C" so that files always get '.'; the user's own choice is
  // read from the environment as the C library would.
  const char* name = getenv("LC_ALL");
  // An empty variable counts as unset.
  if (!name || !*name) name = getenv("LC_NUMERIC");
  if (!name || !*name) name = getenv("LANG");
  GetDecimalSeparatorOfLocale(name && *name ? name : "C", out);
}

bool IsNumericTextWithSeparator(const char* text, char separator) {
  if (!text || !*text) return false;
  const char* p = text;
  if (*p == '-') ++p;
  bool separatorSeen = false;
  // With ',' as separator "-1,5" passes, while "1,5,0" fails at its second comma and "+1" at its
  // sign.
  for (; *p; ++p) {
    if (*p >= '0' && *p <= '9') continue;
    if (*p == separator && !separatorSeen) {
      separatorSeen = true;
      continue;
    }
    return false;
  }
  return true;
}

bool IsNumericText(const char* text) {
  char separator[6];
  GetDecimalSeparator(separator);
  return IsNumericTextWithSeparator(text, separator[0]);
}
