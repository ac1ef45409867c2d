// The command-line record, the one message of the single-instance pipe: a signed 32-bit count
// (host order) and 128 slots of 260 bytes, each a NUL-terminated argument of at most 259 bytes
// cut on a character boundary; slot 0 is the sender's program path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kCommandLineSlots = 128;
constexpr int kCommandLineSlotSize = 260;

struct LCommandLineRecord {
  int32_t count;
  char slots[kCommandLineSlots][kCommandLineSlotSize];
};
constexpr size_t kCommandLineRecordSize = sizeof(LCommandLineRecord);
static_assert(kCommandLineRecordSize == 33284, "the record's size is fixed by its peers");

// Fills the record from an argument list: the count cut to 128, every argument cut to 259 bytes
// on a character boundary; unused slots are zero.
void FillCommandLineRecord(LCommandLineRecord* record, const std::vector<std::string>& args);

// Reads a received record. False (and the reason, for the log) when it is not exactly one
// record long or its count is below 1; a count above 128 is cut to 128 and every slot is read
// only up to its last byte, so an unterminated slot gives 259 bytes.
bool ReadCommandLineRecord(const void* bytes, size_t size, std::vector<std::string>* args,
                           std::string* reason);
