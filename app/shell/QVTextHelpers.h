// Text helpers of the shell: appending formatted text to a growable string, and what a numeric
// entry field accepts with the user's decimal separator.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/strings/LString.h"

// Appends printf-style text (the base library's engine: numbers always with '.') and returns
// the string's length afterwards; a null format appends nothing.
uint64_t AppendFormatToLongString(LStringLongTemplate<char>* target, const char* format,
                                  va_list args);

// The decimal separator of the user's locale (LC_NUMERIC, else LC_ALL/LANG) as UTF-8 text in 6
// bytes; "." when the locale names none.
void GetDecimalSeparator(char out[6]);
// The separator of a named locale ("de_DE.UTF-8"); "." when it cannot be loaded.
void GetDecimalSeparatorOfLocale(const char* localeName, char out[6]);

// Digits with at most one separator and one leading '-'; a lone '-' counts, the empty text not.
bool IsNumericText(const char* text);
bool IsNumericTextWithSeparator(const char* text, char separator);
