// A picture shrunk by a whole factor while its rows arrive one by one, for decoders that can
// hand over rows but would otherwise hold the whole picture only for a resize to throw most of it
// away. Each output pixel is the mean of a factor x factor block of input pixels (the blocks of
// the last column and row take what is left), colours weighted by their alpha so that
// transparent pixels lend no colour to their neighbours.
#pragma once

#include <cstdint>
#include <vector>

class LImageBuffer;

class LRowBoxReducer {
 public:
  // The output size of a width x height picture reduced by factor (rounded up).
  static uint32_t ReducedSide(uint32_t side, uint32_t factor) { return (side + factor - 1) / factor; }
  // The largest factor whose output still covers minWidth x minHeight; 1 when there is none or
  // either least side is not positive.
  static uint32_t FactorCovering(uint32_t width, uint32_t height, int32_t minWidth,
                                 int32_t minHeight);

  // out must be pixel format 0 of the reduced size; it is filled row by row as input arrives.
  // False when the working row cannot be allocated.
  bool Start(LImageBuffer* out, uint32_t width, uint32_t height, uint32_t factor);
  // Takes input row y (rows in order, pixel format 0, width pixels).
  void AddRow(const uint8_t* row, uint32_t y);

 private:
  void EmitRow(uint32_t outRow, uint32_t rowsTaken);

  LImageBuffer* out_ = nullptr;
  uint32_t width_ = 0, height_ = 0, factor_ = 1;
  // Per output pixel: alpha-weighted blue, green, red, the alpha sum, and plain blue, green, red
  // for blocks that are wholly transparent.
  std::vector<uint64_t> sums_;
};
