/*
 * Packs a command line into bytes for another process and unpacks it again. Two forms exist: a
 * record of fixed size with equal slots, used whenever the arguments fit, and a marked list of
 * NUL-ended arguments for longer lines. The reader tells them apart by the first four bytes, and
 * both readers check the length before they touch the arguments and leave the argument list empty
 * when they refuse.
 */
#include "app/shell/LCommandLineRecord.h"

#include <cstring>
#include <memory>

#include "base/strings/LUnicode.h"

void FillCommandLineRecord(LCommandLineRecord* record, const std::vector<std::string>& args) {
  // Zeroes the slots left unused too, as the whole record is sent. Arguments beyond the last slot
  // are dropped here and long ones cut, which is why EncodeCommandLineMessage checks the fit
  // first.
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
  // The size was checked against a full record, so a count capped at the slots keeps the loop
  // inside the bytes.
  if (count > kCommandLineSlots) count = kCommandLineSlots;
  const char* slots = static_cast<const char*>(bytes) + sizeof(int32_t);
  for (int i = 0; i < count; ++i) {
    const char* slot = slots + size_t(i) * kCommandLineSlotSize;
    // A slot without a NUL is cut at its last byte instead of being read into the next slot.
    args->emplace_back(slot, strnlen(slot, kCommandLineSlotSize - 1));
  }
  return true;
}

bool EncodeCommandLineMessage(const std::vector<std::string>& args, std::vector<char>* bytes,
                              std::string* problem) {
  bytes->clear();
  bool fits = !args.empty() && args.size() <= size_t(kCommandLineSlots);
  size_t listSize = 0;
  for (const std::string& a : args) {
    // A slot holds the NUL as well, so an argument exactly as long as a slot already needs the
    // list.
    fits = fits && a.size() < size_t(kCommandLineSlotSize) && a.find('\0') == std::string::npos;
    // Counts each ending NUL: "a.png" and "-Exit" make 6 + 6 = 12 bytes.
    listSize += a.size() + 1;
  }
  if (fits) {
    auto record = std::make_unique<LCommandLineRecord>();
    FillCommandLineRecord(record.get(), args);
    const char* p = reinterpret_cast<const char*>(record.get());
    bytes->assign(p, p + kCommandLineRecordSize);
    return true;
  }
  if (args.empty() || listSize > kCommandLineMessageMaxSize - kCommandLineListHeaderSize) {
    *problem = args.empty() ? "an empty command line cannot be handed over"
                            : "a command line of more than " +
                                  std::to_string(kCommandLineMessageMaxSize >> 20) +
                                  " MiB cannot be handed over";
    return false;
  }
  bytes->resize(kCommandLineListHeaderSize);
  const int32_t header[2] = {kCommandLineListMarker, int32_t(listSize)};
  std::memcpy(bytes->data(), header, sizeof header);
  bytes->reserve(kCommandLineListHeaderSize + listSize);
  for (const std::string& a : args)
    bytes->insert(bytes->end(), a.c_str(), a.c_str() + a.size() + 1);
  return true;
}

bool ReadCommandLineMessage(const void* bytes, size_t size, std::vector<std::string>* args,
                            std::string* reason) {
  int32_t marker = 0;
  if (size >= sizeof marker) std::memcpy(&marker, bytes, sizeof marker);
  if (marker != kCommandLineListMarker) return ReadCommandLineRecord(bytes, size, args, reason);
  args->clear();
  const char* p = static_cast<const char*>(bytes);
  uint32_t listSize = 0;
  if (size >= kCommandLineListHeaderSize)
    std::memcpy(&listSize, p + sizeof marker, sizeof listSize);
  const char* why = nullptr;
  // The header's size is tested first, since the unsigned subtraction would wrap round on a
  // shorter message.
  if (size < kCommandLineListHeaderSize || size - kCommandLineListHeaderSize != listSize ||
      size > kCommandLineMessageMaxSize)
    why = "a command-line list whose length is not its byte count";
  else if (listSize == 0 || p[size - 1] != '\0')
    why = "a command-line list without a terminated argument";
  if (why) {
    if (reason) *reason = why;
    return false;
  }
  // The last byte is known to be NUL, so strlen stops inside the message. An empty argument
  // survives as a lone NUL: the bytes a, NUL, NUL, b, NUL give "a", "" and "b".
  for (const char* a = p + kCommandLineListHeaderSize; a < p + size; a += std::strlen(a) + 1)
    args->emplace_back(a);
  return true;
}
