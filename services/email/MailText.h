// The outgoing message as text, shared by the SMTP client and the sendmail route: headers with
// encoded subject, the body as safe lines, and attachments streamed from their files in Base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class LProgressHandler;

// "gc0p4Jq0M2Yt08jU534c" and the first index 0 to 99 whose text does not occur in the body.
std::string ChooseMimeBoundary(const char* body);

// A body line holds at most this many characters, and never more bytes than SMTP allows.
constexpr size_t kMaxBodyLineCharacters = 700;
constexpr size_t kMaxBodyLineBytes = 998;

// Line ends become lineEnd, longer lines are broken after their last blank within the first 700
// characters (else after the last whole character that fits; a UTF-8 character is never split),
// and with dotStuff a line that begins with "." gets a second one. The text ends with lineEnd
// unless it is empty.
std::string MailBodyLines(const char* body, const char* lineEnd, bool dotStuff);

// "Sun, 13 Dec 2026 14:05:09 +0100" in local time, English names whatever the locale.
std::string FormatMailDate(time_t when);

// "<random.time@sender's domain>", unique for every message.
std::string NewMessageId(const std::string& sender);

// "audio/wav", "audio/mpeg" or "application/octet-stream" by the extension.
const char* AttachmentContentType(const char* fileName);

struct OutgoingMail {
  std::string sender;                   // a validated address
  std::vector<std::string> recipients;  // validated addresses
  const char* subject = "";
  const char* body = "";
  const char* const* attachmentPaths = nullptr;
  uint64_t attachmentCount = 0;
};

// Where the text goes: 0 taken, 1 cancelled, 2 failed. It is called with pieces of bounded size.
using MailSink = std::function<int(const std::string&)>;

// Writes the whole message (without the SMTP end-of-data line). Between attachment chunks a
// cancellation ends it with 1 and nothing more is written; an attachment that cannot be read
// ends it with 2 after a message. Progress runs from 0.2 to 0.9.
int ComposeMail(LProgressHandler* handler, const OutgoingMail& mail, const char* lineEnd,
                bool dotStuff, const MailSink& sink);

// Every attachment must be a readable file before anything is sent: a part left empty would be
// lost without a word. False after a message otherwise.
bool AttachmentsReadable(LProgressHandler* handler, const char* const* paths, uint64_t count);
