/*
 * Splits the bytes received from the server into lines and gathers one reply from them. The caller
 * appends to pending and calls TakeSmtpReplyLines with the same reply for as long as it returns 0.
 * Capabilities and the byte count build up in that reply across the calls, so the next reply needs
 * a fresh one.
 */
#include "services/email/SmtpReply.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace {

// The mechanisms of an "AUTH PLAIN LOGIN" (or "AUTH=LOGIN") line after its code.
void TakeAuthLine(std::string_view keyword, SmtpReply* reply) {
  if (keyword.size() < 4 || strncasecmp(keyword.data(), "AUTH", 4) != 0) return;
  if (keyword.size() > 4 && keyword[4] != ' ' && keyword[4] != '=') return;  // another keyword
  reply->authAdvertised = true;
  // Drops AUTH and its separator; a bare AUTH has only four characters.
  keyword.remove_prefix(std::min<size_t>(5, keyword.size()));
  while (!keyword.empty()) {
    const size_t blank = keyword.find(' ');
    std::string word(keyword.substr(0, blank));
    keyword.remove_prefix(blank == std::string_view::npos ? keyword.size() : blank + 1);
    if (word.empty()) continue;
    for (char& c : word) c = char(std::toupper(uint8_t(c)));
    // LOGIN from both an AUTH and an AUTH= line is kept once. The comparison is exact, hence the
    // upper case first.
    if (!SmtpReplyOffersAuth(*reply, word.c_str())) reply->authMechanisms.push_back(word);
  }
}

}  // namespace

bool SmtpReplyOffersAuth(const SmtpReply& reply, const char* mechanism) {
  return std::find(reply.authMechanisms.begin(), reply.authMechanisms.end(), mechanism) !=
         reply.authMechanisms.end();
}

int TakeSmtpReplyLines(std::string& pending, SmtpReply* reply) {
  size_t start = 0, end;
  int result = 0;
  while ((end = pending.find('\n', start)) != std::string::npos) {
    std::string_view line(pending.data() + start, end - start);
    reply->bytes += line.size() + 1;
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > 4 && line.substr(4, 8) == "STARTTLS") reply->startTls = true;
    if (line.size() > 4) TakeAuthLine(line.substr(4), reply);
    // Only the closing line sets code and text.
    if (line.size() >= 4 && line[3] == '-') continue;
    reply->code = 0;
    if (line.size() >= 3 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9' &&
        line[2] >= '0' && line[2] <= '9')
      reply->code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    reply->text = line.size() > 4 ? std::string(line.substr(4)) : std::string();
    result = 1;
    break;
  }
  // Bytes after the closing line stay for the next reply.
  pending.erase(0, start);
  // The unfinished line counts too, so one that never ends still reaches the limit.
  if (result == 0 && reply->bytes + pending.size() > kMaxSmtpReplyBytes) return 2;
  return result;
}
