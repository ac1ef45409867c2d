// An advisory lock on a file beside the data it guards, held for one read or one
// read-modify-write. The data file itself is replaced by rename, so it cannot carry the lock.
#pragma once

#include <cstdint>

class LLockFile {
 public:
  // Opens (an exclusive holder creates it, mode 0600) and locks the file, waiting up to
  // waitMs for a busy lock in short rounds; waiters get it in turn, before a holder's next go.
  LLockFile(const char* path, bool exclusive, uint32_t waitMs = 10000);
  ~LLockFile();
  LLockFile(const LLockFile&) = delete;
  LLockFile& operator=(const LLockFile&) = delete;

  int fd() const { return fd_; }
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};
