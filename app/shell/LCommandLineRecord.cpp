#include "app/shell/LCommandLineRecord.h"

#include <cstring>

#include "base/strings/LUnicode.h"

void FillCommandLineRecord(LCommandLineRecord* record, const std::vector<std::string>& args) {
  std::memset(record, 0, sizeof *record);
  const int count = args.size() < size_t(kCommandLineSlots) ? int(args.size()) : kCommandLineSlots;
  record->count = count;
  for (int i = 0; i < count; ++i) Utf8CopyTruncated(record->slots[i], args[i].c_str(), kCommandLineSlotSize);
}

bool ReadCommandLineRecord(const void* bytes, size_t size, std::vector<std::string>* args,
                           std::string* reason) {
  args->clear();
  if (size != kCommandLineRecordSize) {
    if (reason) *reason = size < kCommandLineRecordSize ? "short record" : "oversized record";
    return false;
  }
  int32_t count;
  std::memcpy(&count, bytes, sizeof count);
  if (count < 1) {
    if (reason) *reason = count < 0 ? "negative argument count" : "no arguments";
    return false;
  }
  if (count > kCommandLineSlots) count = kCommandLineSlots;
  const char* slots = static_cast<const char*>(bytes) + sizeof(int32_t);
  for (int i = 0; i < count; ++i) {
    const char* slot = slots + size_t(i) * kCommandLineSlotSize;
    args->emplace_back(slot, strnlen(slot, kCommandLineSlotSize - 1));
  }
  return true;
}
