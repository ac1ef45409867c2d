// What counts as an e-mail address, the token walk over a typed address list, and the encoding
// of header texts and attachment names so that no typed text can end a header line.
#pragma once

#include <string>

bool IsValidEmailAddress(const char* text);
// Addresses must be separated by commas (blanks around them allowed); an empty piece fails.
bool IsValidEmailAddressList(const char* text);

// Tokens are separated by blanks, tabs and commas; an empty token ends the walk.
struct EmailAddressCursor {
  const char* cursor = nullptr;
  char token[260] = {};
};
void EmailAddressListFirst(EmailAddressCursor* walk, const char* list);
void EmailAddressListNext(EmailAddressCursor* walk);

// Plain printable ASCII stays as it is; anything else (non-ASCII, control characters, CR, LF)
// becomes RFC 2047 "Q" words of at most 75 characters, folded onto continuation lines, never
// splitting a UTF-8 sequence.
std::string EncodeMimeHeaderWord(const char* text);

// A MIME parameter: `name="value"` for printable ASCII without quotes or backslashes, else the
// RFC 2231 form `name*=utf-8''%XX...`.
std::string EncodeMimeParameter(const char* name, const char* value);
