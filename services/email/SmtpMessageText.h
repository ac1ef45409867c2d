// The text pieces of an outgoing message that SMTP and sendmail share: the boundary, the body as
// transparent CRLF lines, the date and the attachment headers.
#pragma once

#include <ctime>
#include <string>

// "gc0p4Jq0M2Yt08jU534c" and the first index 0 to 99 whose text does not occur in the body.
std::string ChooseMimeBoundary(const char* body);

// Line ends become CRLF, lines over 700 characters are broken after their last blank within the
// first 700 (or at 700), and a line that begins with "." gets a second one. The text ends with
// CRLF unless it is empty.
std::string SmtpBodyLines(const char* body);

// "Sun, 13 Dec 2026 14:05:09 +0100" in local time, English names whatever the locale.
std::string FormatMailDate(time_t when);

// The part headers of one attachment, from "--boundary" to the blank line, CRLF line ends.
std::string AttachmentPartHeader(const std::string& boundary, const char* path);

// "audio/wav", "audio/mpeg" or "application/octet-stream" by the extension.
const char* AttachmentContentType(const char* fileName);
