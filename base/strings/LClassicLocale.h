// Numbers in files and in our own renderings use "." whatever the user's locale: these read
// and write them through the "C" locale without touching the process's own.
#pragma once

#include <locale.h>

// The "C" locale, made once; (locale_t)0 only when it cannot be made.
locale_t ClassicLocale();

// strtod in the "C" locale.
double ParseClassicDouble(const char* text, char** end = nullptr);
