// The stream the program hands the PGF component: plain functions over an object of the
// program's, so that neither side calls into a class the other declares.
#pragma once

#include <cstdint>

extern "C" {

struct LPgfStreamCalls {
  void* stream;
  // count in: bytes offered or wanted; out: bytes moved.
  void (*write)(void* stream, int32_t* count, void* data);
  void (*read)(void* stream, int32_t* count, void* data);
  // mode 0 from the start, 1 from the current position, 2 from the end.
  void (*setPos)(void* stream, int32_t mode, int64_t offset);
  uint64_t (*getPos)(void* stream);
  bool (*isValid)(void* stream);
};

}  // extern "C"
