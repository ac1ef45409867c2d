#include "pdf/document/LPDFPasswordPrompt.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/document/LPDFSecurityHandler.h"

namespace {

constexpr char kTitle[] = "PDF Password";
constexpr char kProtected[] =
    "The PDF file (%s) is protected. Please enter a password to open the file.";
constexpr char kLimited[] =
    "The expected access to the PDF file (%s) is limited by PDF access permissions. Please enter "
    "correct owner password.";
constexpr char kWrongHeadline[] = "Wrong PDF Password";
constexpr char kWrongDetail[] =
    "The PDF password is not correct. Please check the state of the key Caps Lock and try again.";
constexpr char kNotOwnerHeadline[] = "Owner Password Needed";
constexpr char kNotOwnerDetail[] =
    "This password opens the PDF file, but does not allow what the task needs. Please enter the "
    "owner password.";

// The file read up to its security check without a password; null when it cannot be read (or
// memory ran out). *opens tells whether the check passed.
std::unique_ptr<LPDFFile> PrepareFile(const char* path, uint32_t access, bool* opens) {
  std::unique_ptr<LPDFFile> file(new (std::nothrow) LPDFFile);
  if (!file || !file->Open(path)) return nullptr;
  int32_t major = 0, minor = 0;
  FindPDFHeader(*file, &major, &minor);
  if (!IsPDFVersionSupported(major, minor)) return nullptr;
  LDefaultProgressHandler progress;
  if (file->ReadCrossReference(&progress) != 0) return nullptr;
  *opens = file->CheckSecurity(access, nullptr);
  return file;
}

// The part after the last "/" or "\", at most 259 bytes.
void FileNameOf(const char* path, char out[260]) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  snprintf(out, 260, "%s", name);
}

}  // namespace

bool IsPDFPasswordProtected(const char* path, uint32_t access) { return ReadPDFLock(path, access) != nullptr; }

LPDFLock::LPDFLock(std::unique_ptr<LPDFFile> f, const char* p, uint32_t a)
    : file(std::move(f)), path(p ? p : ""), access(a) {}

LPDFLock::~LPDFLock() = default;

bool LPDFLock::Opens(const char* password) {
  return password && password[0] && file->CheckSecurity(access, password);
}

bool IsPDFAccessLimited(const char* path, uint32_t access, const char* password) {
  if (!path || !path[0]) return false;
  bool opens = false;
  std::unique_ptr<LPDFFile> file = PrepareFile(path, access, &opens);
  if (!file || opens || !file->encrypted) return false;
  if (password && password[0] && !file->CheckSecurity(access, password))
    return file->authenticated != 0;
  return !(password && password[0]) && file->authenticated;
}

std::unique_ptr<LPDFLock> ReadPDFLock(const char* path, uint32_t access) {
  if (!path || !path[0]) return nullptr;
  bool opens = false;
  std::unique_ptr<LPDFFile> file = PrepareFile(path, access, &opens);
  // Encryption this reader does not open asks no password: none would help.
  if (!file || opens || !file->encrypted || !file->unsupportedEncryption.IsEmpty()) return nullptr;
  return std::unique_ptr<LPDFLock>(new (std::nothrow) LPDFLock(std::move(file), path, access));
}

bool PromptForPDFPassword(LPDFPasswordPrompter* prompter, const char* path, uint32_t access,
                          char password[260], int maxAttempts) {
  if (!path || !password) return false;
  std::unique_ptr<LPDFLock> lock = ReadPDFLock(path, access);
  return lock && PromptForPDFPassword(prompter, *lock, password, maxAttempts);
}

bool PromptForPDFPassword(LPDFPasswordPrompter* prompter, LPDFLock& lock, char password[260],
                          int maxAttempts) {
  if (!password) return false;
  password[259] = 0;
  if (lock.Opens(password)) return true;

  // Which text: a handler whose permissions grant the access asks for any password; otherwise
  // only the owner password can give what the task needs.
  LPDFFile& file = lock.File();
  const uint32_t access = lock.Access();
  const bool granted = file.securityHandler && file.securityHandler->GrantsAccess(access);
  char name[260];
  FileNameOf(lock.Path().c_str(), name);
  char message[520];
  snprintf(message, sizeof message, granted ? kProtected : kLimited, name);

  WipeSecret(password, 260);
  // Without a window layer to ask there is no password: the caller treats it as cancelled.
  if (!prompter) return true;
  for (int attempt = 1; maxAttempts <= 0 || attempt <= maxAttempts; ++attempt) {
    if (!prompter->AskPassword(kTitle, message, password)) break;
    password[259] = 0;
    if (!password[0]) continue;
    if (file.CheckSecurity(access, password)) return true;
    WipeSecret(password, 260);
    // A password that opens the file is never called wrong.
    if (file.authenticated)
      prompter->ShowMessage(kNotOwnerHeadline, kNotOwnerDetail, "OK");
    else
      prompter->ShowMessage(kWrongHeadline, kWrongDetail, "OK");
  }
  WipeSecret(password, 260);
  return true;
}
