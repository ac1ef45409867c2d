// The update check: version numbers compared number by number, version files parsed within their
// limits, links other than web pages refused, and the file fetched over verified TLS from a
// loopback HTTPS server (newer, current, no information; an untrusted certificate gives none).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "base/network/LSocketConnection.h"
#include "base/settings/LSettings.h"
#include "services/update/UpdateCheck.h"
#include "tests/base/NetTestSupport.h"
#include "tests/services/HttpsTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(UpdateCheck, VersionsCompareNumberByNumber) {
  struct Case {
    const char *a, *b;
    int sign;
  };
  // Parts compare as whole numbers: 3.10 ranks above 3.9 because 10 > 9, though as text or as a
  // decimal it would rank below. A missing part counts as zero (2 equals 2.0), and so does an
  // empty version. Letters after a number are ignored. The twenty nines exceed 64 bits and must
  // still rank above 1, not wrap around.
  const Case cases[] = {
      {"3.10", "3.9", 1},  {"3.9", "3.10", -1}, {"12.49", "12.49", 0}, {"12.49", "12.5", 1},
      {"12.49", "13.0", -1}, {"2", "2.0", 0},   {"2.0.1", "2", 1},      {"10.0", "9.99", 1},
      {"", "0", 0},         {"1.2beta", "1.2", 0}, {"99999999999999999999", "1", 1},
  };
  for (const Case& c : cases) {
    // Only the sign is compared, so CompareVersions may return any positive or negative value.
    const int r = CompareVersions(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(UpdateCheck, VersionFilesAndLinks) {
  QVVersionInfo info;
  ASSERT_EQ(ParseVersionFile("version=12.50&info=https://example.org/new.html&download=https://x/y\n", &info), 0);
  EXPECT_EQ(info.version, "12.50");
  EXPECT_EQ(info.info, "https://example.org/new.html");
  EXPECT_EQ(info.download, "https://x/y");
  // A missing or empty field gives 2, even when the other fields are good.
  for (const char* bad : {"", "version=&info=a&download=b", "version=1&download=b", "info=a&version=1",
                          "version=1&info=a&download="}) {
    EXPECT_EQ(ParseVersionFile(bad, &info), 2) << bad;
  }
  // An overlong value is cut to 259 characters, not refused: the result is still 0.
  ASSERT_EQ(ParseVersionFile("version=1&info=" + std::string(1000, 'i') + "&download=d", &info), 0);
  EXPECT_EQ(info.info.size(), 259u);
  for (const char* link : {"https://example.org/a", "HTTP://example.org/"}) EXPECT_TRUE(IsWebLink(link)) << link;
  for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x/", "https://a b/", ""})
    EXPECT_FALSE(IsWebLink(link)) << link;
}

TEST(UpdateCheck, PublishedVersionOverVerifiedTls) {
  qvtest::FreshHome home;
  qvtest::TempDir dir;
  nettest::TestHandler handler;
  QVVersionInfo info;
  // No server named: no information, and nothing is fetched.
  EXPECT_EQ(GetVersionFileUrl(), "");
  EXPECT_EQ(DownloadVersionInfo(&handler, &info), 2);
  httpstest::Server server(dir.path());
  // The checks without a server come first, so they run even where this skips the rest.
  if (!server.ok()) GTEST_SKIP() << "no loopback HTTPS server (openssl, python3)";
  // The setting ends in a slash, yet the expected URL has just one before "versions".
  SetSettingString(kUpdateSettingsSection, kUpdateServerKey, (server.base() + "/").c_str());
  EXPECT_EQ(GetVersionFileUrl(), server.base() + "/versions/quorvanta_linux.txt");
  struct Case {
    const char* file;  // null: no file on the server
    UpdateState state;
  };
  // Against 12.49, 12.5 is older (5 < 49) and an older published version still counts as current,
  // while 12.100 is newer (100 > 49).
  const Case cases[] = {
      {"version=12.5&info=https://example.org/new.html&download=https://example.org/get", UpdateState::kCurrent},
      {"version=12.100&info=https://example.org/new.html&download=https://example.org/get", UpdateState::kNewer},
      {"version=12.49&info=https://example.org/new.html&download=https://example.org/get", UpdateState::kCurrent},
      {"no version here", UpdateState::kNoInformation},
      {nullptr, UpdateState::kNoInformation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(none)");
    // Removing the file keeps the null case from being served the text of the case before.
    if (c.file) server.Serve("/versions/quorvanta_linux.txt", c.file); else server.Remove("/versions/quorvanta_linux.txt");
    // Emptied so that fields from the previous case cannot pass for this one's.
    info = QVVersionInfo();
    const int result = DownloadVersionInfo(&handler, &info);
    EXPECT_EQ(CompareWithPublished("12.49", result, info), c.state);
  }
  // Trusting nothing of ours: the same server gives no information.
  server.Serve("/versions/quorvanta_linux.txt", "version=13&info=https://e.org/&download=x");
  // The file now served is well formed, so the 2 below comes from the lost trust, not from
  // parsing.
  SetTlsExtraTrustFile(nullptr);
  EXPECT_EQ(DownloadVersionInfo(&handler, &info), 2);
}

}  // namespace
