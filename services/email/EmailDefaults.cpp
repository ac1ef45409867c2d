/*
 * Keeps the default body as a file and reads the other defaults from the settings store. The body
 * goes in and out as raw bytes, with no conversion of line ends or encoding.
 */
#include "services/email/EmailDefaults.h"

#include <unistd.h>

#include "base/files/LFileSystem.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"

namespace {

constexpr uint32_t kLockTimeoutMs = 1000;

std::string BodyPath() { return GetSharedFolder() + "/EmailDefBody.txt"; }

}  // namespace

bool ReadDefaultEmailBody(std::string* out) {
  out->clear();
  const int fd = OpenFileForReading(BodyPath().c_str(), kLockTimeoutMs);
  if (fd < 0) return false;
  char chunk[16384];
  bool ok = true;
  for (;;) {
    // Zero is the end of the file, so an empty file succeeds with an empty body.
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    out->append(chunk, size_t(n));
  }
  close(fd);
  // A read error drops the chunks already gathered, so that a partial body is not taken for the
  // whole.
  if (!ok) out->clear();
  return ok;
}

void WriteDefaultEmailBody(const std::string& body) {
  CreateFolderRecursive(GetSharedFolder().c_str());
  const int fd = OpenFileForWriting(BodyPath().c_str(), kLockTimeoutMs);
  if (fd < 0) return;
  WriteFully(fd, body.data(), body.size());
  close(fd);
}

bool IsEmailDefaultOn(const char* key) { return ReadSetting(LFlagSetting{SettingsKeys::kSection, key, false}); }

std::string GetEmailDefaultText(const char* key) { return ReadSetting(LTextSetting{SettingsKeys::kSection, key, ""}); }

std::string TrimEmailField(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  // A character that is no blank exists here, so the second search cannot fail. For "  ab " the
  // positions are 2 and 3, which gives a length of 2.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
