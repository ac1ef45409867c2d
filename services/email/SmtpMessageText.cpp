/*
 * Turns a message body, a time and attachment paths into the exact text that is sent. The
 * functions keep no state of their own; only the date depends on the local time zone. One boundary
 * serves the whole message, so the string ChooseMimeBoundary finds for the body is the one to hand
 * to AttachmentPartHeader.
 */
#include "services/email/SmtpMessageText.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "services/email/EmailAddress.h"

std::string ChooseMimeBoundary(const char* body) {
  for (int index = 0; index < 100; ++index) {
    const std::string boundary = "gc0p4Jq0M2Yt08jU534c" + std::to_string(index);
    // A longer number rules out its own beginning too: a body that holds index 12 also contains
    // the text of index 1.
    if (!strstr(body, boundary.c_str())) return boundary;
  }
  return "gc0p4Jq0M2Yt08jU534c99";
}

std::string SmtpBodyLines(const char* body) {
  std::string out;
  const char* p = body;
  while (*p) {
    const char* end = p;
    while (*end && *end != '\r' && *end != '\n') ++end;
    std::string_view line(p, size_t(end - p));
    // An empty line still needs one pass to get its CRLF.
    do {
      std::string_view piece = line;
      if (line.size() > 700) {
        size_t cut = 700;
        // A blank at 650 gives a cut of 651, so it stays at the end of the piece.
        for (size_t i = 699; i >= 1; --i)
          if (line[i] == ' ') {
            cut = i + 1;
            break;
          }
        piece = line.substr(0, cut);
      }
      // Tested per piece, since a break can put a dot at the start of a new line, where SMTP gives
      // it a meaning of its own.
      if (!piece.empty() && piece[0] == '.') out += '.';
      out.append(piece);
      out += "\r\n";
      line.remove_prefix(piece.size());
    } while (!line.empty());
    if (*end == '\r' && end[1] == '\n') ++end;
    p = *end ? end + 1 : end;
  }
  return out;
}

std::string FormatMailDate(time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  tm local{};
  localtime_r(&when, &local);
  const long offset = local.tm_gmtoff / 60;
  // The sign is printed apart, so -210 minutes come out as -0330.
  const long magnitude = offset < 0 ? -offset : offset;
  char text[64];
  snprintf(text, sizeof text, "%s, %.2d %s %d %.2d:%.2d:%.2d %c%.2ld%.2ld", kDays[local.tm_wday],
           local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
           local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

const char* AttachmentContentType(const char* fileName) {
  const char* dot = strrchr(fileName, '.');
  if (dot && strcasecmp(dot, ".wav") == 0) return "audio/wav";
  if (dot && strcasecmp(dot, ".mp3") == 0) return "audio/mpeg";
  return "application/octet-stream";
}

std::string AttachmentPartHeader(const std::string& boundary, const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return "\r\n--" + boundary + "\r\nContent-Type: " + AttachmentContentType(name) + "; " +
         EncodeMimeParameter("name", name) +
         "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; " +
         EncodeMimeParameter("filename", name) + "\r\n\r\n";
}
