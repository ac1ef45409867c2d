// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320, initial value all ones, final
// complement), continued from an earlier value so that a checksum can run over pieces.
#pragma once

#include <cstdint>

// crc: the value of the bytes before these (0 to start).
uint32_t ComputeCrc32(const uint8_t* data, uint64_t size, uint32_t crc = 0);
