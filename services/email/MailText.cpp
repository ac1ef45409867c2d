/*
 * Turns an OutgoingMail into message text and hands it to a MailSink piece by piece. ComposeMail
 * builds the headers and the text part and sends them in one call when there are no attachments;
 * otherwise it opens a multipart message and lets SendAttachment stream each file in turn. The two
 * share one string of text the sink has not had yet, so a part's header waits there until the
 * first chunk of its file goes out. A nonzero status from the sink or from an attachment ends the
 * message and is returned to the caller as it is.
 */
#include "services/email/MailText.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/settings/LBase64.h"
#include "base/threads/LProgressHandler.h"
#include "services/email/EmailAddress.h"

namespace {

// 57 bytes make one Base64 line of 76 characters; 1024 lines per read.
constexpr size_t kAttachmentChunk = 57 * 1024;

// The leading nl sets the delimiter off from what the part before wrote, and the blank line at the
// end closes the part's headers so that the Base64 text can follow. Directories are left out of
// the name: "/home/a/x.wav" is announced as "x.wav".
std::string AttachmentPartHeader(const std::string& boundary, const char* path, const char* nl) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return std::string(nl) + "--" + boundary + nl + "Content-Type: " + AttachmentContentType(name) +
         "; " + EncodeMimeParameter("name", name) + nl +
         "Content-Transfer-Encoding: base64" + nl + "Content-Disposition: attachment; " +
         EncodeMimeParameter("filename", name) + nl + nl;
}

// Expects the part's header in pending, appends the encoded file and empties pending into the sink
// once per chunk. Progress moves from start towards start + span. An empty file returns 0 without
// a call of the sink, so its header stays in pending for the caller's next send.
int SendAttachment(LProgressHandler* handler, const char* path, double start, double span,
                   const char* nl, std::string& pending, const MailSink& sink) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    handler->ShowMessageFormatted("The attachment \"%s\" could not be read.", path);
    return 2;
  }
  struct stat info;
  // An unknown or zero size becomes 1.0, which keeps the division in the progress report defined.
  const double size = fstat(fd, &info) == 0 && info.st_size > 0 ? double(info.st_size) : 1.0;
  handler->SetProgress(start);
  std::vector<char> chunk(kAttachmentChunk);
  LStringLongTemplate<char> encoded;
  uint64_t done = 0;
  auto lastReport = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    // Whole 57-byte groups per read so every line but the last has 76 characters.
    size_t filled = 0;
    ssize_t got = 0;
    // A read may return less than was asked for, so it is repeated until the chunk is full or the
    // file ends. A short chunk in mid-file could put Base64 padding inside the text; a full one of
    // 58368 bytes gives exactly 1024 lines of 76 characters without padding.
    while (filled < chunk.size() &&
           (got = read(fd, chunk.data() + filled, chunk.size() - filled)) > 0)
      filled += size_t(got);
    if (got < 0) {
      handler->ShowMessageFormatted("The attachment \"%s\" could not be read.", path);
      status = 2;
      break;
    }
    // Reached when the file's size is an exact multiple of the chunk, or zero: the chunk before
    // was full, so only this empty read shows the end.
    if (filled == 0) break;
    Base64EncodeToString(chunk.data(), filled, encoded, kBase64NoLineBreaks);
    const char* text = encoded.CStr();
    const size_t length = encoded.Length();
    // The encoder was told to leave out line breaks, so the lines are cut here and end in the
    // caller's nl.
    for (size_t at = 0; at < length; at += 76) {
      pending.append(text + at, length - at < 76 ? length - at : 76);
      pending += nl;
    }
    status = sink(pending);
    pending.clear();
    if (status != 0) break;
    if (handler->IsCancelled()) {
      status = 1;
      break;
    }
    done += filled;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport > std::chrono::milliseconds(500)) {
      handler->SetProgress(start + double(done) * span / size);
      lastReport = now;
    }
    if (filled < chunk.size()) break;
  }
  close(fd);
  return status;
}

}  // namespace

// The domain is what follows the sender's last "@". A sender without one gets a fixed name under
// .invalid, a top-level domain reserved so that it belongs to no real host.
std::string NewMessageId(const std::string& sender) {
  std::random_device random;
  char unique[64];
  snprintf(unique, sizeof unique, "%08x%08x.%lld", random(), random(), (long long)time(nullptr));
  const size_t at = sender.rfind('@');
  return std::string("<") + unique + "@" +
         (at == std::string::npos ? std::string("quorvanta.invalid") : sender.substr(at + 1)) + ">";
}

// Only the body has to be searched. Attachments travel as Base64, whose alphabet has no hyphen, so
// none of their lines can pass for a delimiter, which begins with "--".
std::string ChooseMimeBoundary(const char* body) {
  for (int index = 0; index < 100; ++index) {
    const std::string boundary = "gc0p4Jq0M2Yt08jU534c" + std::to_string(index);
    if (!strstr(body, boundary.c_str())) return boundary;
  }
  return "gc0p4Jq0M2Yt08jU534c99";
}

namespace {

// A UTF-8 continuation byte: a cut before one would split a character.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes of the first piece of a line too long for one: at most kMaxBodyLineCharacters
// characters and kMaxBodyLineBytes bytes (SMTP's limit for a line of 8-bit text), ending just after
// the last blank past the first character, else after the last whole character that fits.
size_t FirstLinePiece(std::string_view line) {
  // end and afterBlank are byte offsets, while characters counts whole UTF-8 characters. With
  // three-byte characters the byte limit comes first: 332 of them take 996 bytes, and one more
  // would make 999.
  size_t end = 0, characters = 0, afterBlank = 0;
  while (end < line.size() && characters < kMaxBodyLineCharacters) {
    size_t next = end + 1;
    while (next < line.size() && IsContinuationByte(line[next])) ++next;
    if (next > kMaxBodyLineBytes) break;
    // The blank stays at the end of its piece. One at the very start is passed over, else a piece
    // of nothing but that blank could be split off.
    if (line[end] == ' ' && characters >= 1) afterBlank = next;
    end = next;
    ++characters;
  }
  if (end == line.size()) return end;
  if (end == 0) end = 1;  // a lone run of continuation bytes is not a character: cut anyway
  return afterBlank ? afterBlank : end;
}

}  // namespace

// CR LF, a lone CR and a lone LF each count as one line end.
std::string MailBodyLines(const char* body, const char* lineEnd, bool dotStuff) {
  std::string out;
  const char* p = body;
  while (*p) {
    const char* end = p;
    while (*end && *end != '\r' && *end != '\n') ++end;
    std::string_view line(p, size_t(end - p));
    // Runs once even for an empty line, which then yields a bare lineEnd. Each piece becomes an
    // output line of its own, so the dot is checked for every piece and not just at the start of
    // the source line.
    do {
      std::string_view piece = line;
      size_t cut = FirstLinePiece(line);
      if (cut < line.size()) piece = line.substr(0, cut);
      if (dotStuff && !piece.empty() && piece[0] == '.') out += '.';
      out.append(piece);
      out += lineEnd;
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
  // Minutes east of UTC. The sign is split off first, because quotient and remainder of a negative
  // number would both carry it: -12600 seconds are -210 minutes, printed as "-0330".
  const long offset = local.tm_gmtoff / 60;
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

// A directory can be opened for reading too, hence the test for a regular file. Null paths count
// as no attachments.
bool AttachmentsReadable(LProgressHandler* handler, const char* const* paths, uint64_t count) {
  for (uint64_t j = 0; paths && j < count; ++j) {
    const int fd = open(paths[j], O_RDONLY | O_CLOEXEC);
    struct stat info;
    const bool file = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (fd >= 0) close(fd);
    if (!file) {
      handler->ShowMessageFormatted("The attachment \"%s\" does not exist or cannot be read.",
                                    paths[j]);
      return false;
    }
  }
  return true;
}

int ComposeMail(LProgressHandler* handler, const OutgoingMail& mail, const char* nl,
                bool dotStuff, const MailSink& sink) {
  handler->SetProgress(0.2);
  handler->SetStatusText("Sending Message Text", 1);
  std::string to;
  for (const std::string& recipient : mail.recipients) to += (to.empty() ? "" : ", ") + recipient;
  std::string subject = EncodeMimeHeaderWord(mail.subject);
  // Skipped for CR LF, where replacing each pair by itself would find the same pair again without
  // end.
  if (strcmp(nl, "\r\n") != 0) {
    // Folded encoded words continue on lines that end like every other.
    for (size_t at; (at = subject.find("\r\n")) != std::string::npos;) subject.replace(at, 2, nl);
  }
  std::string out = std::string("MIME-Version: 1.0") + nl + "From: " + mail.sender + nl +
                    "To: " + to + nl + "Subject: " + subject + nl +
                    "Date: " + FormatMailDate(time(nullptr)) + nl +
                    "Message-ID: " + NewMessageId(mail.sender) + nl + "X-Mailer: Quorvanta" + nl;
  // This part brings its own content headers, so it fits both shapes: without attachments they
  // continue the message's headers, with attachments they head the first part.
  std::string textPart = std::string("Content-Type: text/plain; charset=\"utf-8\"") + nl;
  for (const char* p = mail.body; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) {
      textPart += std::string("Content-Transfer-Encoding: 8bit") + nl;
      break;
    }
  textPart += nl + MailBodyLines(mail.body, nl, dotStuff);
  const uint64_t count = mail.attachmentPaths ? mail.attachmentCount : 0;
  if (count == 0) return sink(out + textPart);
  const std::string boundary = ChooseMimeBoundary(mail.body);
  out += "Content-Type: multipart/mixed; boundary=" + boundary + nl + nl + "--" + boundary + nl +
         textPart;
  handler->SetProgress(0.3);
  handler->SetStatusText("Sending Message Attachment(s)", 1);
  // Each attachment gets an equal share of the range 0.3 to 0.9 whatever its size: three of them
  // start at 0.3, 0.5 and 0.7.
  for (uint64_t j = 0; j < count; ++j) {
    out += AttachmentPartHeader(boundary, mail.attachmentPaths[j], nl);
    const int status = SendAttachment(handler, mail.attachmentPaths[j],
                                      0.3 + 0.6 * double(j) / double(count), 0.6 / double(count),
                                      nl, out, sink);
    if (status != 0) return status;
  }
  // If the last file was empty, out still holds its header, which goes out here with the closing
  // delimiter.
  return sink(out + nl + "--" + boundary + "--" + nl);
}
