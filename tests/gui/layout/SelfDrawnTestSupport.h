// Sending events and messages to self-drawn controls in tests.
#pragma once

#include <cstdint>

#include "gui/layout/LSelfDrawnMessage.h"

namespace sdtest {

inline int Send(LSelfDrawnControl* c, int32_t code, uint64_t value = 0, uint64_t size = 0) {
  LSelfDrawnMessage m(code, value, size);
  return c->DispatchInputEvent(m);
}

inline int Message(LSelfDrawnControl* c, int32_t code, uint64_t value = 0, uint64_t size = 0) {
  LSelfDrawnMessage m(code, value, size);
  return c->HandleMessage(m);
}

// A coordinate as an event packs it.
inline uint64_t Point(int v) { return uint64_t(uint32_t(v)); }

}  // namespace sdtest
