/*
 * Fixes the text rules of outgoing mail: which addresses pass, how header texts and file names are
 * encoded, how a body is cut into lines, and how server replies are read. Tables pair an input
 * with its exact expected result, so a change of a single byte shows. No connection is needed,
 * because the functions work on strings. The reply reader is the one that builds up state: it
 * takes complete lines out of the caller's buffer and gathers what they say in the same SmtpReply
 * over several calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/email/EmailAddress.h"
#include "services/email/MailText.h"
#include "services/email/SmtpReply.h"

namespace {

TEST(EmailAddress, ValidityTable) {
  // One letter over the limit for the part before the @. The row with 64 letters is accepted, so
  // the two together fix the limit at 64.
  const std::string longLocal(65, 'a');
  const struct {
    std::string address;
    bool valid;
  } cases[] = {
      {"anna@example.com", true},
      {"o'brien+photos@my-host.example.org", true},
      {"a..b@example.com", false},
      {".anna@example.com", false},
      {"anna.@example.com", false},
      {longLocal + "@example.com", false},
      {std::string(64, 'a') + "@example.com", true},
      {"anna@localhost", false},
      {"anna@-example.com", false},
      {"anna@example..com", false},
      {"anna.example.com", false},
      {"@example.com", false},
      {"an na@example.com", false},
      {"anna@exa_mple.com", false},
      {"anna\r\n@example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidEmailAddress(c.address.c_str()), c.valid) << c.address;
}

TEST(EmailAddress, ListNeedsCommas) {
  // Blanks may stand beside a comma but cannot replace it. A line end is refused even after a
  // comma, where a blank would pass, since in an SMTP dialogue it could start a command of its
  // own.
  const struct {
    const char* list;
    bool valid;
  } cases[] = {
      {"a@example.com", true},
      {"a@example.com,b@example.org", true},
      {"a@example.com ,b@example.org", true},
      {"a@example.com,  b@example.org", true},
      {"a@example.com b@example.org", false},
      {"a@example.com,", false},
      {"a@example.com,,b@example.org", false},
      {"a@example.com\r\nRCPT TO:<x@example.org>", false},
      {"a@example.com,\r\nb@example.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidEmailAddressList(c.list), c.valid) << c.list;
}

TEST(EmailAddress, TokenWalk) {
  std::vector<std::string> tokens;
  EmailAddressCursor walk;
  // An empty token marks the end of the list. Each step replaces the token, so it is copied into
  // the vector before the walk moves on.
  for (EmailAddressListFirst(&walk, "a@x.com , b@y.org,c@z.net"); walk.token[0];
       EmailAddressListNext(&walk))
    tokens.push_back(walk.token);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a@x.com", "b@y.org", "c@z.net"}));
  // Without a comma the walk stops after the first piece.
  EmailAddressListFirst(&walk, "a@x.com b@y.org");
  EXPECT_STREQ(walk.token, "a@x.com");
  EmailAddressListNext(&walk);
  EXPECT_STREQ(walk.token, "");
}

TEST(MimeHeader, EncodedWords) {
  EXPECT_EQ(EncodeMimeHeaderWord("Holiday photos 2026"), "Holiday photos 2026");
  // The characters =, ? and _ have a meaning inside an encoded word, so they are written as bytes
  // too: "=3D", "=3F" and "=5F". The letter ü is two bytes in UTF-8 and becomes "=C3=BC".
  EXPECT_EQ(EncodeMimeHeaderWord("Grüße a=b?_"), "=?utf-8?q?Gr=C3=BC=C3=9Fe=20a=3Db=3F=5F?=");
  // Line ends are encoded, so a typed text cannot start a header of its own.
  EXPECT_EQ(EncodeMimeHeaderWord("Hi\r\nBcc: x@example.com"),
            "=?utf-8?q?Hi=0D=0ABcc:=20x@example.com?=");
  // Long texts fold into words of at most 75 characters that never split a UTF-8 sequence.
  std::string longText;
  // Each letter takes six characters once encoded, so forty need 240 and cannot fit into one word
  // of 75.
  for (int i = 0; i < 40; ++i) longText += "\xC3\xA9";  // é
  const std::string encoded = EncodeMimeHeaderWord(longText.c_str());
  size_t start = 0, words = 0;
  while (start < encoded.size()) {
    size_t end = encoded.find("\r\n ", start);
    if (end == std::string::npos) end = encoded.size();
    const std::string word = encoded.substr(start, end - start);
    EXPECT_LE(word.size(), 75u);
    EXPECT_EQ(word.rfind("=?utf-8?q?", 0), 0u);
    // A word ending in "=C3" would have cut é between its two bytes.
    EXPECT_EQ(word.find("=C3?="), std::string::npos) << word;
    ++words;
    // Steps over the line end and the blank that folds the header. After the last word this goes
    // past the end of the text, which ends the loop.
    start = end + 3;
  }
  EXPECT_GE(words, 2u);
}

TEST(MimeHeader, Parameters) {
  EXPECT_EQ(EncodeMimeParameter("filename", "photo 1.jpg"), "filename=\"photo 1.jpg\"");
  EXPECT_EQ(EncodeMimeParameter("filename", "caf\xC3\xA9.jpg"), "filename*=utf-8''caf%C3%A9.jpg");
  // This name is plain ASCII, yet it takes the percent form: a quote would end a quoted value, and
  // a line end would end the header line.
  EXPECT_EQ(EncodeMimeParameter("name", "a\"b\r\n.txt"), "name*=utf-8''a%22b%0D%0A.txt");
}

// The count constructor of std::string repeats a single char, so letters of several bytes need
// this helper.
std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

TEST(SmtpBody, TransparencyAndLongLines) {
  const std::string noBlanks(1000, 'x');
  // 751 characters, over the 700 at which a line is cut. The cut goes after the blank, which stays
  // on the first line: 651 characters, then 100.
  const std::string withBlanks = std::string(650, 'a') + " " + std::string(100, 'b');
  const struct {
    std::string body, wire;
  } cases[] = {
      {"", ""},
      {".first\nsecond", "..first\r\nsecond\r\n"},
      {"a\r\n.\r\nb", "a\r\n..\r\nb\r\n"},
      {noBlanks, std::string(700, 'x') + "\r\n" + std::string(300, 'x') + "\r\n"},
      {withBlanks, std::string(650, 'a') + " \r\n" + std::string(100, 'b') + "\r\n"},
      {std::string(700, '.') + "y", "." + std::string(700, '.') + "\r\ny\r\n"},
      // Characters, not bytes: 650 letters and 100 two-byte letters break after 700 characters.
      {std::string(650, 'a') + Repeat("\xC3\xA9", 100),
       std::string(650, 'a') + Repeat("\xC3\xA9", 50) + "\r\n" + Repeat("\xC3\xA9", 50) + "\r\n"},
      // No line passes SMTP's 998 bytes, and no three-byte character is split.
      {Repeat("\xE2\x9C\x93", 400), Repeat("\xE2\x9C\x93", 332) + "\r\n" + Repeat("\xE2\x9C\x93", 68) + "\r\n"},
      {std::string(699, 'a') + "\xC3\xA9", std::string(699, 'a') + "\xC3\xA9\r\n"},
  };
  // The check mark rows show the byte limit: 998 / 3 leaves 332 whole characters, or 996 bytes,
  // and 68 of the 400 go to the next line. In the row of dots the added dot is not counted, so
  // that line has 701 characters. An empty body stays empty, while other bodies end with a line
  // end even if the input has none.
  for (const auto& c : cases) EXPECT_EQ(MailBodyLines(c.body.c_str(), "\r\n", true), c.wire) << c.body;
}

TEST(SmtpBody, BoundaryAvoidsBodyText) {
  EXPECT_EQ(ChooseMimeBoundary("hello"), "gc0p4Jq0M2Yt08jU534c0");
  // The first candidate occurs in the body, where it could be taken for the end of a part, so the
  // last digit moves from 0 to 1.
  EXPECT_EQ(ChooseMimeBoundary("see gc0p4Jq0M2Yt08jU534c0 here"), "gc0p4Jq0M2Yt08jU534c1");
}

TEST(SmtpBody, AttachmentTypesAndDate) {
  EXPECT_STREQ(AttachmentContentType("SONG.MP3"), "audio/mpeg");
  EXPECT_STREQ(AttachmentContentType("a.Wav"), "audio/wav");
  EXPECT_STREQ(AttachmentContentType("photo.jpg"), "application/octet-stream");
  EXPECT_STREQ(AttachmentContentType("noextension"), "application/octet-stream");
  const std::string id = NewMessageId("me@example.org");
  EXPECT_EQ(id.front(), '<');
  EXPECT_NE(id.find("@example.org>"), std::string::npos) << id;
  // The same sender must not get the same id twice.
  EXPECT_NE(id, NewMessageId("me@example.org"));
  // The date is written in local time, so the zone is fixed first. tzset makes the C library take
  // up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatMailDate(1797170709), "Sun, 13 Dec 2026 14:05:09 +0000");
}

}  // namespace

namespace {

TEST(SmtpReplyLines, ContinuationCodesAndLimit) {
  std::string pending = "250-mail.example.com\r\n250-STARTTLS\r\n250-AUTH PLAIN LOGIN\r\n";
  SmtpReply reply;
  // The hyphen after the code announces more lines, so the result is 0, not finished, although the
  // lines have already been taken from the buffer.
  EXPECT_EQ(TakeSmtpReplyLines(pending, &reply), 0);
  EXPECT_EQ(pending, "");
  pending = "250 SIZE 1000\r\n354 next";
  EXPECT_EQ(TakeSmtpReplyLines(pending, &reply), 1);
  EXPECT_EQ(reply.code, 250);
  EXPECT_EQ(reply.text, "SIZE 1000");
  // This was learnt from the lines of the first call, so the caller must pass the same reply
  // object until the result is no longer 0.
  EXPECT_TRUE(reply.startTls);
  EXPECT_TRUE(reply.authAdvertised);
  EXPECT_TRUE(SmtpReplyOffersAuth(reply, "LOGIN"));
  EXPECT_TRUE(SmtpReplyOffersAuth(reply, "PLAIN"));
  EXPECT_FALSE(SmtpReplyOffersAuth(reply, "CRAM-MD5"));
  // What follows the final line belongs to the next reply and stays in the buffer.
  EXPECT_EQ(pending, "354 next");
  // Mechanisms are words: the old "AUTH=" form counts, a longer keyword or a word holding LOGIN does not.
  const struct {
    const char* lines;
    bool advertised, login;
  } auths[] = {
      {"250-x\r\n250 AUTH=login\r\n", true, true},
      {"250-AUTH XLOGIN\r\n250 OK\r\n", true, false},
      {"250-AUTHENTICATE LOGIN\r\n250 OK\r\n", false, false},
      {"250-AUTH\r\n250 OK\r\n", true, false},
  };
  for (const auto& a : auths) {
    std::string text = a.lines;
    // A new object for each case, because offers gathered from earlier lines stay in the reply.
    SmtpReply offered;
    ASSERT_EQ(TakeSmtpReplyLines(text, &offered), 1) << a.lines;
    EXPECT_EQ(offered.authAdvertised, a.advertised) << a.lines;
    // The "AUTH=login" row also shows that upper and lower case do not matter. A bare AUTH
    // advertises authentication without offering a mechanism.
    EXPECT_EQ(SmtpReplyOffersAuth(offered, "LOGIN"), a.login) << a.lines;
  }
  // Short or code-less last lines end the reply with code 0.
  for (const char* text : {"25\n", "abc done\n", "-12 x\n"}) {
    // The reader removes lines from the string it is given, so it needs a copy that can change.
    std::string line = text;
    SmtpReply other;
    EXPECT_EQ(TakeSmtpReplyLines(line, &other), 1) << text;
    EXPECT_EQ(other.code, 0) << text;
  }
  // Endless continuation lines stop at the limit.
  std::string flood;
  SmtpReply flooded;
  int taken = 0;
  for (int i = 0; i < 10000 && taken == 0; ++i) {
    // Each pass adds 66 bytes. Complete lines are taken out as they come, so the limit has to hold
    // for the whole reply and not just for the buffer. The bound of 10000 passes ends the test if
    // no limit is met.
    flood += "250-" + std::string(60, 'x') + "\r\n";
    taken = TakeSmtpReplyLines(flood, &flooded);
  }
  // 2 means the reply was given up, as against 0 for more to come and 1 for complete.
  EXPECT_EQ(taken, 2);
}

}  // namespace
