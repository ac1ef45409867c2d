// A picture point-sampled to a smaller size while its rows arrive one by one, for decoders that
// can hand over rows but would otherwise hold the whole picture only for a nearest-neighbour
// shrink to keep a few of its pixels: the output holds exactly the pixels NearestResamplePixels
// takes from the whole picture.
#pragma once

#include <cstdint>
#include <vector>

class LImageBuffer;

class LRowPointSampler {
 public:
  // out must be pixel format 0 of the sampled size, no larger than width x height; it is filled
  // row by row as input arrives. False when the index maps cannot be made.
  bool Start(LImageBuffer* out, uint32_t width, uint32_t height);
  // Takes input row y (rows in order, pixel format 0, width pixels).
  void AddRow(const uint8_t* row, uint32_t y);

 private:
  LImageBuffer* out_ = nullptr;
  std::vector<int32_t> columns_, rows_;
  uint32_t nextRow_ = 0;  // the first output row not yet written
};
