#include "services/email/SmtpReply.h"

int TakeSmtpReplyLines(std::string& pending, SmtpReply* reply) {
  size_t start = 0, end;
  int result = 0;
  while ((end = pending.find('\n', start)) != std::string::npos) {
    std::string_view line(pending.data() + start, end - start);
    reply->bytes += line.size() + 1;
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > 4 && line.substr(4, 8) == "STARTTLS") reply->startTls = true;
    if (line.size() > 4 && line.substr(4, 5) == "AUTH " &&
        line.find("LOGIN") != std::string_view::npos)
      reply->authLogin = true;
    if (line.size() >= 4 && line[3] == '-') continue;
    reply->code = 0;
    if (line.size() >= 3 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9' &&
        line[2] >= '0' && line[2] <= '9')
      reply->code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    reply->text = line.size() > 4 ? std::string(line.substr(4)) : std::string();
    result = 1;
    break;
  }
  pending.erase(0, start);
  if (result == 0 && reply->bytes + pending.size() > kMaxSmtpReplyBytes) return 2;
  return result;
}
