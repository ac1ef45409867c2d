/*
 * Threads are known by their kernel thread number in a fixed table, where an entry with number -1
 * is free. Registering claims an entry, and the other calls work on the entry of the calling
 * thread alone. Each public function holds the table's lock from the search to its last use of the
 * entry.
 */
#include "services/crash/ThreadTags.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr int kFree = -1;

struct ThreadTag {
  int thread = kFree;
  char tag[5] = {};
};

struct ThreadTagTable {
  std::recursive_mutex lock;
  ThreadTag entries[kThreadTagSlots];
};

ThreadTagTable& Table() {
  static ThreadTagTable table;
  return table;
}

int CurrentThread() { return int(syscall(SYS_gettid)); }

// Clears five bytes and copies at most four, so the tag always ends in a zero: "WORKER" is kept as
// "WORK", and null gives an empty tag.
void CopyTag(char out[5], const char* tag) {
  memset(out, 0, 5);
  if (tag) memcpy(out, tag, strnlen(tag, 4));
}

ThreadTag* Find(ThreadTagTable& table, int thread) {
  for (ThreadTag& entry : table.entries)
    if (entry.thread == thread) return &entry;
  return nullptr;
}

}  // namespace

bool RegisterThreadTag(const char* tag) {
  ThreadTagTable& table = Table();
  const int self = CurrentThread();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  ThreadTag* entry = Find(table, self);
  // A free entry is sought only after the thread's own, so no thread fills two slots.
  if (!entry) entry = Find(table, kFree);
  if (!entry) return false;
  entry->thread = self;
  if (tag) {
    CopyTag(entry->tag, tag);
  } else {
    char number[8];
    // Thread 70042 gives 42 after the modulo and "0042" as its tag.
    snprintf(number, sizeof number, "%.4d", self % 10000);
    CopyTag(entry->tag, number);
  }
  return true;
}

bool SetThreadTag(const char* tag) {
  ThreadTagTable& table = Table();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  ThreadTag* entry = Find(table, CurrentThread());
  if (!entry) return false;
  CopyTag(entry->tag, tag);
  return true;
}

std::string GetThreadTag() {
  ThreadTagTable& table = Table();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  const ThreadTag* entry = Find(table, CurrentThread());
  return entry ? entry->tag : "";
}

void UnregisterThreadTag() {
  ThreadTagTable& table = Table();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  if (ThreadTag* entry = Find(table, CurrentThread())) *entry = ThreadTag();
}
