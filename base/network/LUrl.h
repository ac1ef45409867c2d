// URL pieces for the HTTP client and for building query strings and forms.
#pragma once

#include <cstddef>
#include <cstdint>

template <typename T>
class LStringLongTemplate;
template <>
class LStringLongTemplate<char>;

// host (at most 259 characters, port included) and the path from the first single '/' (query
// included; empty when there is none), cut to pathSize - 1.
void SplitUrl(const char* url, char host[260], char* path, size_t pathSize);
// Resolves a redirect location against the request URL, which counts as a folder. False when a
// step would leave nothing but the scheme.
bool JoinUrl(LStringLongTemplate<char>* out, const char* baseUrl, const char* location);
// The URL without its last path segment; empty when only the scheme and host are left. False
// (and empty) for a URL that ends with "//".
bool GetUrlParent(char out[260], const char* url);
// The status code of a response ("HTTP/1.x nnn ..."); 0 when there is none.
int ParseHttpStatus(const char* response);

// Letters, digits and ! - . _ ~ as they are; every other byte as %XX (upper case).
void AppendUrlEncodedChar(LStringLongTemplate<char>* out, uint8_t c);
// '+' is a blank, %XX one byte (a byte 0 is dropped); a '%' without two characters after it
// ends the text. Return the characters consumed.
size_t UrlDecode(LStringLongTemplate<char>* out, const char* text);
// Stops before the first raw character found in stopChars.
size_t UrlDecodeUntil(LStringLongTemplate<char>* out, const char* text, const char* stopChars);
