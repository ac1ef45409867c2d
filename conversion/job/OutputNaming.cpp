#include "conversion/job/OutputNaming.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/settings/LSettings.h"
#include "base/strings/LString.h"
#include "options/ConversionOptions.h"

namespace {

constexpr const char* kOverwriteSection = "Overwrite";
constexpr const char* kEnumerateKey = "EnumerateTEXT";
constexpr const char* kEnumerateDefault = "%filename%-%number%";
constexpr const char* kChangeNameKey = "ChangeFilenameTEXT";
constexpr const char* kChangeNameDefault = "converted%number%";
constexpr int kMaxNumber = 99999;

// Replaces every occurrence left to right; inserted text is not scanned again.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// Deletes until none is left, also one formed by a deletion.
void DeleteAll(std::string& text, const std::string& what) {
  size_t at;
  while ((at = text.find(what)) != std::string::npos) text.erase(at, what.size());
}

std::string ReadPattern(bool enumerate) {
  LStringLongTemplate<char> value;
  GetSettingLongString(kOverwriteSection, enumerate ? kEnumerateKey : kChangeNameKey,
                       enumerate ? kEnumerateDefault : kChangeNameDefault, value);
  return value.CStr();
}

bool IsTaken(const std::string& path, QVOutputNameClaims* claims) {
  if (claims && claims->Contains(path)) return true;
  // A dangling link is a name too: writing through it would create its target elsewhere.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Creates the empty placeholder; false when something appeared there meanwhile (another
// process), so the caller looks further. Other failures are left to the encoder to report.
bool CreatePlaceholder(const std::string& path, bool* created) {
  *created = false;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, kFileMode);
  if (fd < 0) return errno != EEXIST;
  close(fd);
  *created = true;
  return true;
}

}  // namespace

bool QVOutputNameClaims::Contains(const std::string& path) {
  LAutoLock guard(lock);
  return paths.count(path) != 0;
}

void QVOutputNameClaims::Add(const std::string& path) {
  LAutoLock guard(lock);
  paths.insert(path);
}

void QVOutputNameClaims::Remove(const std::string& path) {
  LAutoLock guard(lock);
  paths.erase(path);
}

bool QVOutputNameClaims::FirstUseOf(const std::string& folder) {
  LAutoLock guard(lock);
  return folders.insert(folder).second;
}

LLockObject& OutputNameLock() {
  static LLockObject* lock = new LLockObject;  // kept to the end of the process
  return *lock;
}

bool FindFreeNumberedName(std::string& out, const std::string& taken, bool enumerate,
                          QVOutputNameClaims* claims) {
  std::string folder = GetPathFolder(taken);
  std::string title = GetPathFileTitle(GetPathFileName(taken));
  std::string extension = GetPathExtension(GetPathFileName(taken));
  std::string pattern = ReadPattern(enumerate);
  if (enumerate) ReplaceAll(pattern, "%filename%", title);
  bool numbered = pattern.find("%number%") != std::string::npos;
  for (int n = 1; n <= kMaxNumber; ++n) {
    std::string name = pattern;
    ReplaceAll(name, "%number%", std::to_string(n));
    std::string candidate = JoinPath(folder, name, extension);
    if (!IsPathWithinLimits(candidate)) break;
    if (!IsTaken(candidate, claims)) {
      out = candidate;
      return true;
    }
    // Without a number every attempt names the same file.
    if (!numbered) break;
  }
  out.clear();
  return false;
}

namespace {

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Whether path is taken for the batch: on disk, claimed by it, or the source itself; claimed
// tells the last two apart.
bool IsOutputNameTaken(const std::string& path, QVOutputNameClaims* claims,
                       const std::string* sourcePath, bool* claimed) {
  // Writing over the source would lose it if anything after the rename goes wrong, and the
  // original is what the user may want to convert again.
  *claimed = (claims && claims->Contains(path)) || (sourcePath && IsSameFile(path, *sourcePath));
  return *claimed || IsTaken(path, nullptr);
}

}  // namespace

bool IsOutputSkipped(const std::string& path, const ConversionOptions& options,
                     QVOutputNameClaims* claims, const std::string* sourcePath) {
  // Only Skip asks the disk: the other modes never wait for the lock another worker holds
  // while it looks at the folder.
  if (options.overwrite != kOverwriteSkip) return false;
  LAutoLock guard(OutputNameLock());
  bool claimed = false;
  return IsOutputNameTaken(path, claims, sourcePath, &claimed);
}

int32_t ResolveOutputFileName(std::string& path, const ConversionOptions& options,
                              QVOutputNameClaims* claims, QVOutputReservation* reservation,
                              const std::string* sourcePath) {
  LAutoLock guard(OutputNameLock());
  // Once per batch and folder: what a killed run left half written goes.
  if (claims) {
    const std::string folder = GetPathFolder(path);
    if (claims->FirstUseOf(folder))
      RemoveStaleTemporaryFiles(folder.empty() ? "." : folder.c_str());
  }
  QVOutputReservation local;
  if (!reservation) reservation = &local;
  reservation->createdPlaceholder = false;
  int32_t mode = options.overwrite;
  if (mode < kOverwriteSkip || mode > kOverwriteChangeFileName) return 10;

  int32_t status = 10;
  if (mode == kOverwriteChangeFileName) {
    std::string pattern = ReadPattern(false);
    DeleteAll(pattern, "%number%");
    path = JoinPath(GetPathFolder(path), pattern, GetPathExtension(GetPathFileName(path)));
    status = 12;
  }
  if (!IsPathWithinLimits(path)) {
    path.clear();
    return 9;
  }

  for (int attempt = 0; attempt < 8; ++attempt) {
    bool claimed = false;
    const bool exists = IsOutputNameTaken(path, claims, sourcePath, &claimed);
    if (exists) {
      // A name this batch already claimed is never written twice: the later source gets a
      // numbered name (Overwrite) or is skipped (Skip), so no result is lost unreported.
      if (mode == kOverwriteSkip) return 13;
      if (mode == kOverwriteReplace && !claimed) {
        if (claims) claims->Add(path);
        return 11;
      }
      std::string taken = path;
      if (!FindFreeNumberedName(path, taken, mode != kOverwriteChangeFileName, claims)) {
        path.clear();
        return 9;
      }
      status = 12;
    }
    // Only a name the mode chose is reserved on disk: Skip and Replace write the proposed name
    // through a temporary file renamed over it, and an empty file there would pass for an
    // output if the run were killed.
    const bool renaming =
        mode == kOverwriteEnumerate || mode == kOverwriteChangeFileName || status == 12;
    bool created = false;
    if (renaming && !CreatePlaceholder(path, &created)) continue;  // another process took it
    reservation->createdPlaceholder = created;
    if (claims) claims->Add(path);
    return status;
  }
  path.clear();
  return 9;
}

void ReleaseOutputName(const std::string& path, const QVOutputReservation& reservation,
                       QVOutputNameClaims* claims) {
  if (path.empty()) return;
  LAutoLock guard(OutputNameLock());
  if (claims) claims->Remove(path);
  if (!reservation.createdPlaceholder) return;
  struct stat st;
  // Only our empty placeholder goes: a finished output renamed over it is kept.
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path.c_str());
}
