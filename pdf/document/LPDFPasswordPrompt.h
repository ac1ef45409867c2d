// The questions asked of a PDF before it is converted or previewed, without building a document:
// does it need a password for the access the task needs, and which password opens it (asked of
// the user until it works or the user gives up).
//
// The dialogs belong to the window layer, which implements LPDFPasswordPrompter over its parent
// window; tests answer it in code. Passwords live only in the caller's buffer and in buffers that
// are wiped as soon as a try is over; nothing here logs or keeps one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class LPDFPasswordPrompter {
 public:
  virtual ~LPDFPasswordPrompter() = default;
  // The modal password dialog (title, message) over the parent window. The entry goes into
  // password (260 bytes, NUL-terminated); false when the user cancelled.
  virtual bool AskPassword(const char* title, const char* message, char password[260]) = 0;
  // A message box over the parent window with the headline, the detail and one button.
  virtual void ShowMessage(const char* headline, const char* detail, const char* button) = 0;
};

// True when the file is encrypted and the security check fails without a password for the
// access flags (the permission bits of "P"; 0 for none in particular). False for files that
// cannot be read: opening them later reports the real error.
bool IsPDFPasswordProtected(const char* path, uint32_t access);

// A PDF that needs a password, read up to its security check: read where reading may take long
// (a worker thread), then asked on the main thread without reading the file again. Used by one
// thread at a time.
class LPDFFile;
class LPDFLock {
 public:
  explicit LPDFLock(std::unique_ptr<LPDFFile> file, const char* path, uint32_t access);
  ~LPDFLock();
  LPDFLock(const LPDFLock&) = delete;
  LPDFLock& operator=(const LPDFLock&) = delete;
  // True when the password opens the file for the access.
  bool Opens(const char* password);
  const std::string& Path() const { return path; }
  uint32_t Access() const { return access; }
  LPDFFile& File() { return *file; }

 private:
  std::unique_ptr<LPDFFile> file;
  std::string path;
  uint32_t access;
};

// True when the password (null or empty: none) opens the file but its permissions ("P") do not
// grant the access: only the owner password gives it. False for files that cannot be read, are
// not encrypted, or that the password does not open at all.
bool IsPDFAccessLimited(const char* path, uint32_t access, const char* password);

// The lock of a file that needs a password for the access; null when it opens without one, is
// not encrypted or cannot be read (as IsPDFPasswordProtected answers false).
std::unique_ptr<LPDFLock> ReadPDFLock(const char* path, uint32_t access);

// True when the file needs a password: password (260 bytes) then holds the accepted one, or is
// empty when the user cancelled or maxAttempts entries (0: no limit; an empty entry counts) did
// not unlock it. A non-empty password on entry is tried first. False when the file cannot be
// read, is not encrypted or opens without a password (password unchanged).
bool PromptForPDFPassword(LPDFPasswordPrompter* prompter, const char* path, uint32_t access,
                          char password[260], int maxAttempts = 0);
// The same for a file whose lock was read already: true (the file needs a password), with
// password as above.
bool PromptForPDFPassword(LPDFPasswordPrompter* prompter, LPDFLock& lock, char password[260],
                          int maxAttempts = 0);
