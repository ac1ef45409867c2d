// Scaling of 8-bit planes with a separable Lanczos-3 filter (the smooth route of 32-bit images
// and of planar 4:2:0 planes). Horizontal then vertical pass, fixed-point weights, parallel bands
// of destination rows.
#pragma once

#include <cstdint>
#include <memory>

struct FilterPlane {
  uint8_t* pixels = nullptr;
  int64_t stride = 0;
  int width = 0;
  int height = 0;
};

struct ConstFilterPlane {
  const uint8_t* pixels = nullptr;
  int64_t stride = 0;
  int width = 0;
  int height = 0;
};

// Scales the whole source onto the whole destination; channels is 1 or 4. With alphaWeighted
// (4 channels, byte 3 straight alpha) colours are weighted by their alpha, so that transparent
// pixels do not bleed into their neighbours, unless alpha is 0 everywhere (an unused channel).
// False for unusable planes or when working memory cannot be had.
bool ScaleFiltered(const FilterPlane& destination, const ConstFilterPlane& source, int channels,
                   bool alphaWeighted);

// Where a LRowScaler puts its rows: Row(y) is the room for output row y (four bytes a pixel),
// asked for once per row, from several threads at once; RowsDone(end) says every row before end
// is written, and the rooms of rows before it may be handed out again.
class LScaledRowTarget {
 public:
  virtual uint8_t* Row(int y) = 0;
  virtual void RowsDone(int end) = 0;

 protected:
  ~LScaledRowTarget() = default;
};

// ScaleFiltered of an opaque four-channel picture whose rows arrive in order (a decoder's),
// shrinking both sides: the same bytes, holding only the window of rows the filter reads instead
// of the whole picture. Output rows reach the target as their windows complete, at most
// kRowsPerStep between two calls of RowsDone.
class LRowScaler {
 public:
  static constexpr int kRowsPerStep = 32;
  // Null when width x height does not shrink both sides or working memory cannot be had.
  static std::unique_ptr<LRowScaler> Make(int sourceWidth, int sourceHeight, int width, int height,
                                          LScaledRowTarget* target);
  virtual ~LRowScaler() = default;
  // Room for the next source rows, up to kRowsPerStep (none once all are taken): their count,
  // rows[i] the room (sourceWidth * 4 bytes) of the i-th.
  virtual int NextRows(uint8_t** rows) = 0;
  // The first count rooms NextRows gave hold their rows; scales the rows they complete. False
  // when working memory cannot be had.
  virtual bool AddRows(int count) = 0;
};

// Keeps later calls to the loops every x86-64 processor has (the wider ones give the same
// bytes); false returns to the best loops of this processor.
void SetFilteredScalerBaseline(bool baselineOnly);
