// The per-format builders that image sources and sinks are made from, each with one flag of its
// own; changed at registration while readers and writers on other threads look them up.
#pragma once

#include <cstdint>
#include <mutex>

#include "codecs/LImageCodec.h"

template <typename Factory>
class LFormatFactoryTable {
 public:
  struct Entry {
    Factory factory = nullptr;
    bool flag = false;
  };

  // A null factory forgets the format's entry. False for an id outside 0..54.
  bool Set(int32_t id, Factory factory, bool flag) {
    if (!IsValidImageCodecId(id)) return false;
    std::lock_guard<std::mutex> hold(lock);
    entries[id] = {factory, factory && flag};
    return true;
  }
  // An empty entry for an id outside 0..54.
  Entry Get(int32_t id) const {
    std::lock_guard<std::mutex> hold(lock);
    return IsValidImageCodecId(id) ? entries[id] : Entry{};
  }

 private:
  mutable std::mutex lock;
  Entry entries[kImageCodecCount];
};
