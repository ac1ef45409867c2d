// Zip archives written byte by byte (stored entries made on a Unix host), so that tests can hold
// any entry name, mode or link that a hostile archive might carry.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

// Turns a list of entries into the bytes of a complete zip archive. File, Link and Folder fill in
// an Entry with its type bits, and Build serialises the list through Put16, Put32 and Crc32.
// Nothing checks names, so duplicates, absolute paths and ".." go in unchanged, and a folder gets
// no trailing slash added.
struct Entry {
  std::string name;
  std::string data;  // a link's target for S_IFLNK
  uint32_t mode = S_IFREG | 0644;
};

inline Entry File(const std::string& name, const std::string& data, uint32_t mode = 0644) {
  return {name, data, S_IFREG | mode};
}
inline Entry Link(const std::string& name, const std::string& target) {
  return {name, target, S_IFLNK | 0777};
}
inline Entry Folder(const std::string& name) { return {name, "", S_IFDIR | 0755}; }

inline uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  // Unsigned, so that bytes from 0x80 up are not sign-extended into the upper bits of crc.
  for (unsigned char c : bytes) {
    crc ^= c;
    // The negated low bit is a mask of all ones or zeros, which applies the polynomial without a
    // branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Low byte first; bits above 16 are dropped, so a name of 65536 bytes would record length 0.
inline void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline std::string Build(const std::vector<Entry>& entries) {
  std::string body, directory;
  for (const Entry& entry : entries) {
    const uint32_t crc = Crc32(entry.data), size = uint32_t(entry.data.size());
    // Taken before the local header is appended, because the central directory must point at that
    // header's first byte.
    const uint32_t offset = uint32_t(body.size());
    Put32(body, 0x04034B50);
    Put16(body, 10);
    Put16(body, 0);     // flags
    Put16(body, 0);     // stored
    Put16(body, 0);     // time
    Put16(body, 0x21);  // 1980-01-01
    Put32(body, crc);
    // Compressed and uncompressed size are equal because the data is stored.
    Put32(body, size);
    Put32(body, size);
    Put16(body, uint32_t(entry.name.size()));
    Put16(body, 0);
    body += entry.name;
    body += entry.data;

    Put32(directory, 0x02014B50);
    Put16(directory, (3 << 8) | 30);  // made on Unix
    Put16(directory, 10);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0x21);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, uint32_t(entry.name.size()));
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    // The upper half of the external attributes holds the Unix mode: 0100644 (0x81A4) becomes
    // 0x81A40000.
    Put32(directory, entry.mode << 16);
    Put32(directory, offset);
    directory += entry.name;
  }
  std::string archive = body + directory;
  Put32(archive, 0x06054B50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, uint32_t(entries.size()));
  Put16(archive, uint32_t(entries.size()));
  Put32(archive, uint32_t(directory.size()));
  // The directory starts right where body ends.
  Put32(archive, uint32_t(body.size()));
  Put16(archive, 0);
  return archive;
}

}  // namespace ziptest
