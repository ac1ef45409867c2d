#include "base/settings/LPreferences.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/files/LTextFile.h"
#include "base/settings/LLockFile.h"
#include "base/settings/LPropertyList.h"

const char kPreferencesDomain[] = "com.ostrelsoftware.quorvanta";

namespace {

constexpr uint64_t kMaxDomainLength = 200;

struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified = {};
  timespec changed = {};

  bool operator==(const FileIdentity& o) const {
    return exists == o.exists &&
           (!exists ||
            (device == o.device && inode == o.inode && size == o.size &&
             modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
             changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec));
  }
};

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity id;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return id;
  id.exists = true;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  id.size = info.st_size;
  id.modified = info.st_mtim;
  id.changed = info.st_ctim;
  return id;
}

// One domain as this process last read it. The lock file's change counter and the data file's
// identity tell whether it is still current: the counter catches every change made through this
// store (even one that reuses an inode within one clock tick), the identity a hand edit.
struct CachedDomain {
  bool valid = false;
  bool damaged = false;     // the file exists but is no property list of ours
  bool unreadable = false;  // the file exists but could not be read: never overwrite it
  uint64_t counter = 0;
  FileIdentity identity;
  LPlistHolder dictionary;
  // An LPreferencesBatch: how many are open and, once one made a change, the dictionary as it
  // was read before it (the changes not yet stored are what differs from it).
  int batches = 0;
  LPlistHolder batchBase;
};

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, CachedDomain>& Cache() {
  static std::map<std::string, CachedDomain> cache;
  return cache;
}

// The domain a thread holds snapshots of, and whether it looked at the file under them.
struct ThreadSnapshot {
  std::string file;
  int depth = 0;
  bool looked = false;
};

ThreadSnapshot& CurrentSnapshot() {
  thread_local ThreadSnapshot snapshot;
  return snapshot;
}

std::string ConfigFolder() {
  const char* value = getenv("XDG_CONFIG_HOME");
  if (value && value[0] == '/') return value;
  std::string folder = GetHomeFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + ".config";
}

struct DomainPaths {
  std::string folder, file, lock;
};

DomainPaths PathsOf(const char* domain) {
  DomainPaths paths;
  paths.folder = ConfigFolder();
  paths.file = paths.folder + "/" + domain + ".plist";
  paths.lock = paths.folder + "/." + domain + ".plist.lock";
  return paths;
}

uint64_t ReadCounter(int fd) {
  unsigned char bytes[8];
  if (fd < 0 || pread(fd, bytes, sizeof bytes, 0) != sizeof bytes) return 0;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

bool WriteCounter(int fd, uint64_t value) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return pwrite(fd, bytes, sizeof bytes, 0) == sizeof bytes;
}

// Takes the domain's exclusive lock, creating the folder first; null when it cannot be had.
LLockFile* LockForChange(const DomainPaths& paths) {
  if (!FolderExists(paths.folder.c_str()))
    CreateFolderRecursive(paths.folder.c_str(), kPrivateFolderMode);
  auto* lock = new LLockFile(paths.lock.c_str(), true);
  if (lock->locked()) return lock;
  delete lock;
  return nullptr;
}

// Makes the entry current; a missing file reads as an empty dictionary, a damaged one as what
// it still holds whole.
void Refresh(CachedDomain& entry, const std::string& file, uint64_t counter, bool trustCounter) {
  const FileIdentity before = IdentityOf(file);
  if (entry.valid && trustCounter && entry.counter == counter && entry.identity == before) return;
  LPlistValue* loaded = nullptr;
  entry.damaged = entry.unreadable = false;
  if (before.exists) {
    LStringLongTemplate<char> text;
    entry.unreadable = !ReadTextFile(file.c_str(), text);
    if (!entry.unreadable) {
      loaded = ParsePropertyListXml(text.CStr());
      if (loaded && loaded->kind != kPlistDictionary) {
        delete loaded;
        loaded = nullptr;
      }
      entry.damaged = !loaded && !text.IsEmpty();
      // A file cut short (a full disk, a crash of the machine) keeps every setting it still
      // holds whole; the file itself is set aside at the next change.
      if (entry.damaged) loaded = SalvagePropertyListXml(text.CStr());
    }
  }
  if (!loaded) loaded = NewPlistContainer(kPlistDictionary);
  entry.dictionary.Reset(loaded);
  entry.counter = counter;
  entry.identity = before;
  // Replaced while it was read (by a hand edit): read it again next time.
  entry.valid = loaded && trustCounter && !entry.unreadable && IdentityOf(file) == before;
}

}  // namespace

bool IsValidPreferencesDomain(const char* domain) {
  if (!domain || !domain[0] || domain[0] == '.') return false;
  uint64_t length = 0;
  for (const char* p = domain; *p; ++p, ++length) {
    const char c = *p;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain || length >= kMaxDomainLength) return false;
  }
  return true;
}

int RemoveStalePreferencesFiles() { return RemoveStaleTemporaryFiles(ConfigFolder().c_str()); }

bool GetPreferencesFilePath(const char* domain, LStringLongTemplate<char>& out) {
  out.Clear();
  if (!IsValidPreferencesDomain(domain)) return false;
  return out.AssignCString(PathsOf(domain).file.c_str());
}

bool ReadPreferences(const char* domain, LPreferencesReader reader, void* context) {
  if (!IsValidPreferencesDomain(domain)) return false;
  const DomainPaths paths = PathsOf(domain);
  std::lock_guard<std::mutex> guard(CacheMutex());
  CachedDomain& entry = Cache()[paths.file];
  ThreadSnapshot& snapshot = CurrentSnapshot();
  const bool held = snapshot.depth > 0 && snapshot.file == paths.file;
  if (!entry.batchBase && !(held && snapshot.looked && entry.dictionary)) {
    // Without a lock file no change was ever made through this store; replacements are atomic,
    // so reading without the lock still gives a whole file.
    LLockFile lock(paths.lock.c_str(), false);
    Refresh(entry, paths.file, ReadCounter(lock.fd()), lock.locked());
    if (held) snapshot.looked = true;
  }
  if (entry.dictionary) {
    reader(*entry.dictionary, context);
  } else {
    const LPlistValue empty(kPlistDictionary);  // memory ran out while reading
    reader(empty, context);
  }
  return true;
}

namespace {

// Stores the entry's dictionary under the lock the caller holds, the counter read under it
// being counter.
bool StoreDictionary(CachedDomain& entry, const DomainPaths& paths, const LLockFile& lock,
                     uint64_t counter) {
  LStringLongTemplate<char> text;
  WritePropertyListXml(*entry.dictionary, text);
  bool ok = true;
  if (entry.damaged) {
    // A file we cannot read is kept aside rather than overwritten.
    ok = rename(paths.file.c_str(), (paths.file + ".damaged").c_str()) == 0;
  }
  if (ok && !FileExists(paths.file.c_str())) {
    // The replacement keeps the mode of the file it replaces: private from the start.
    const int created =
        open(paths.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (created >= 0) close(created);
  }
  ok = ok && WriteTextFileLocked(paths.file.c_str(), text);
  if (ok && WriteCounter(lock.fd(), counter + 1)) {
    entry.counter = counter + 1;
    entry.identity = IdentityOf(paths.file);
    entry.damaged = false;
  } else {
    entry.valid = false;  // the dictionary holds a change that may not be on disk
  }
  return ok;
}

bool SamePlistValue(const LPlistValue& a, const LPlistValue& b) {
  if (a.kind != b.kind || a.integer != b.integer || a.boolean != b.boolean ||
      a.entries.size != b.entries.size || a.items.size != b.items.size)
    return false;
  if (a.kind == kPlistReal && !(a.real == b.real)) return false;
  const uint64_t length = a.text.Length();
  if (length != b.text.Length() || (length && memcmp(a.text.CStr(), b.text.CStr(), length) != 0))
    return false;
  for (uint64_t i = 0; i < a.entries.size; ++i) {
    if (strcmp(a.entries[i].key.CStr(), b.entries[i].key.CStr()) != 0 ||
        !SamePlistValue(*a.entries[i].value, *b.entries[i].value))
      return false;
  }
  for (uint64_t i = 0; i < a.items.size; ++i)
    if (!SamePlistValue(*a.items[i], *b.items[i])) return false;
  return true;
}

// Makes in target each change that turns base into changed; true when there was one.
bool ApplyChanges(const LPlistValue& base, const LPlistValue& changed, LPlistValue& target) {
  bool any = false;
  for (const LPlistEntry& entry : changed.entries) {
    const LPlistValue* before = base.Get(entry.key.CStr());
    if (before && SamePlistValue(*before, *entry.value)) continue;
    target.Set(entry.key.CStr(), entry.value->Copy());
    any = true;
  }
  for (const LPlistEntry& entry : base.entries) {
    if (changed.Get(entry.key.CStr())) continue;
    target.Remove(entry.key.CStr());
    any = true;
  }
  return any;
}

}  // namespace

bool UpdatePreferences(const char* domain, LPreferencesWriter writer, void* context) {
  if (!IsValidPreferencesDomain(domain)) return false;
  const DomainPaths paths = PathsOf(domain);
  std::lock_guard<std::mutex> guard(CacheMutex());
  CachedDomain& entry = Cache()[paths.file];
  if (entry.batches > 0 && entry.batchBase) {
    // The change waits in this process's copy for the batch's end.
    writer(*entry.dictionary, context);
    return true;
  }
  std::unique_ptr<LLockFile> lock(LockForChange(paths));
  if (!lock) return false;
  const uint64_t counter = ReadCounter(lock->fd());
  Refresh(entry, paths.file, counter, true);
  if (!entry.dictionary || entry.unreadable) return false;
  if (entry.batches > 0) {
    // A batch's first change: the lock is let go at once, so that a batch around a wait keeps
    // no other process waiting; the copy remembers what was read to merge with at the end.
    entry.batchBase.Reset(entry.dictionary->Copy());
    if (!entry.batchBase) return false;
    writer(*entry.dictionary, context);
    return true;
  }
  if (!writer(*entry.dictionary, context)) return true;
  return StoreDictionary(entry, paths, *lock, counter);
}

LPreferencesSnapshot::LPreferencesSnapshot(const char* domain) {
  if (!IsValidPreferencesDomain(domain)) return;
  ThreadSnapshot& snapshot = CurrentSnapshot();
  std::string file = PathsOf(domain).file;
  if (snapshot.depth == 0) {
    snapshot.file = std::move(file);
    snapshot.looked = false;
  } else if (snapshot.file != file) {
    return;
  }
  ++snapshot.depth;
  held = true;
}

LPreferencesSnapshot::~LPreferencesSnapshot() {
  if (held) --CurrentSnapshot().depth;
}

LPreferencesBatch::LPreferencesBatch(const char* domain) {
  if (!IsValidPreferencesDomain(domain)) return;
  this->domain = domain;
  std::lock_guard<std::mutex> guard(CacheMutex());
  ++Cache()[PathsOf(domain).file].batches;
}

LPreferencesBatch::~LPreferencesBatch() {
  if (domain.empty()) return;
  const DomainPaths paths = PathsOf(domain.c_str());
  std::lock_guard<std::mutex> guard(CacheMutex());
  CachedDomain& entry = Cache()[paths.file];
  if (--entry.batches > 0 || !entry.batchBase) return;
  const LPlistHolder base(entry.batchBase.Release());
  std::unique_ptr<LLockFile> lock(LockForChange(paths));
  if (!lock) {
    entry.valid = false;  // the changes are lost: read the file again
    return;
  }
  const uint64_t counter = ReadCounter(lock->fd());
  if (entry.valid && entry.counter == counter && entry.identity == IdentityOf(paths.file)) {
    if (!SamePlistValue(*base, *entry.dictionary))
      StoreDictionary(entry, paths, *lock, counter);
    return;
  }
  // Another process changed the file meanwhile: this batch's changes go onto what it wrote.
  const LPlistHolder mine(entry.dictionary.Release());
  entry.valid = false;
  Refresh(entry, paths.file, counter, true);
  if (!entry.dictionary || entry.unreadable) return;
  if (ApplyChanges(*base, *mine, *entry.dictionary)) StoreDictionary(entry, paths, *lock, counter);
}
