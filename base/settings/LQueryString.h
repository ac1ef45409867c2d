// Texts of key=value pairs joined by '&' (the notification and version files fetched from the
// server), with '+' and %XX escapes decoded.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"
#include "base/strings/LStringMap.h"

// Adds every pair with a non-empty key to the map; repeated keys are all kept, in order. A key
// without '=' gets an empty value.
void ParseQueryString(LStringMap& map, const char* text);
// Decodes from the start of the text up to the stop character or the end, appending to out;
// returns the characters consumed (the stop character is not).
uint64_t UrlDecodeUntilChar(LStringLongTemplate<char>& out, const char* text, char stop);
