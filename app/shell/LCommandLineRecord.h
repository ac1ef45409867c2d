// The messages of the single-instance pipe. The command-line record: a signed 32-bit count (host
// order) and 128 slots of 260 bytes, each a NUL-terminated argument of at most 259 bytes cut on a
// character boundary; slot 0 is the sender's program path. Copies of other versions send and
// take only that record, so a line it holds whole goes as the record. A longer line (a shell
// glob of a folder of photos, a path of more than 259 bytes) goes as the command-line list:
// kCommandLineListMarker where the record has its count, a 32-bit byte count (host order), and
// that many bytes, every argument followed by a NUL.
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

constexpr int32_t kCommandLineListMarker = -0x514C5354;
constexpr size_t kCommandLineListHeaderSize = 2 * sizeof(int32_t);
// A line's arguments are bounded by the system (ARG_MAX); a list longer than this is no line.
constexpr size_t kCommandLineMessageMaxSize = size_t(64) << 20;

// The message that hands the line over: the record when the line fits it whole, else the list.
// False (and why) for a line longer than a message may be.
bool EncodeCommandLineMessage(const std::vector<std::string>& args, std::vector<char>* bytes,
                              std::string* problem);

// Reads a received message, the record or the list. A list is taken only whole: its byte count
// is the rest of the message, its last byte a NUL, and it holds at least one argument.
bool ReadCommandLineMessage(const void* bytes, size_t size, std::vector<std::string>* args,
                            std::string* reason);

// Reads a received record. False (and the reason, for the log) when it is not exactly one
// record long or its count is below 1; a count above 128 is cut to 128 and every slot is read
// only up to its last byte, so an unterminated slot gives 259 bytes.
bool ReadCommandLineRecord(const void* bytes, size_t size, std::vector<std::string>* args,
                           std::string* reason);
