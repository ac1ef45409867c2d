// Whole-row copies and fills of large images, spread over all cores; small ones stay on the
// calling thread. Source and destination must not overlap.
#pragma once

#include <cstdint>

void CopyBytes(uint8_t* dst, const uint8_t* src, uint64_t count);
void SetBytes(uint8_t* dst, uint8_t value, uint64_t count);
// rowBytes from each of rows rows; a source stride of 0 repeats one row.
void CopyRows(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride,
              uint64_t rowBytes, int rows);
