/*
 * Keeps a linked list of text pairs and joins their texts into two strings. Writers take a mutex,
 * look for an equal pair and publish a new node through the atomic head, while readers load the
 * head and follow next without locking. Nodes hold the given pointers, not copies of the texts.
 */
#include "base/system/LComponentNotices.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

bool SameText(const char* a, const char* b) {
  // Also makes two null texts equal; a null and a non-null text differ.
  if (a == b) return true;
  return a && b && std::strcmp(a, b) == 0;
}

// Created on first use (registrations may come before main's statics are ready) and freed at
// process exit.
struct NoticeList {
  std::mutex lock;  // serialises writers; readers walk the published nodes
  std::atomic<const LComponentNotice*> head{nullptr};

  ~NoticeList() {
    const LComponentNotice* node = head.exchange(nullptr);
    while (node) {
      const LComponentNotice* next = node->next;
      delete node;
      node = next;
    }
  }
};

NoticeList& Notices() {
  static NoticeList list;
  return list;
}

void AppendNotice(std::string& target, const char* text) {
  if (!text || !*text) return;
  if (!target.empty()) target += "\r\n\r\n===================\r\n\r\n";
  target += text;
}

}  // namespace

void RegisterComponentNotice(const char* firstText, const char* secondText) {
  NoticeList& list = Notices();
  std::lock_guard<std::mutex> guard(list.lock);
  // Relaxed order is enough because the mutex already orders the writers.
  const LComponentNotice* head = list.head.load(std::memory_order_relaxed);
  for (const LComponentNotice* n = head; n; n = n->next)
    if (SameText(n->firstText, firstText) && SameText(n->secondText, secondText)) return;
  // The release pairs with the acquire in GetComponentNotices, so a reader that sees the node also
  // sees its fields filled.
  list.head.store(new LComponentNotice{head, firstText, secondText}, std::memory_order_release);
}

const LComponentNotice* GetComponentNotices() {
  return Notices().head.load(std::memory_order_acquire);
}

void JoinComponentNotices(std::string& licence, std::string& credits) {
  for (const LComponentNotice* n = GetComponentNotices(); n; n = n->next) {
    AppendNotice(licence, n->firstText);
    AppendNotice(credits, n->secondText);
  }
}
