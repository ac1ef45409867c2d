// Effects that change each row of a picture by itself alone (colour adjustments, a mirror image)
// made on a decoder's rows on their way into the output, so that neither the picture nor an
// adjusted copy of it is held whole.
#pragma once

#include <cstdint>
#include <memory>

#include "image/geometry/FilteredScaler.h"

class EffectsOptions;
class LProgressHandler;

// Whether every effect the options turn on works row by row, giving the pixels the whole
// picture's pipeline gives; resized: the Resize effect is made before the rows come (a decoder
// that scales as it reads) and counts as done.
bool EffectsWorkByRows(const EffectsOptions& options, bool resized);

// Takes a picture's rows (four bytes a pixel, opaque), makes the row effects of the options on
// them and hands them on to the next target (PassTo) in the same order and steps. When an effect
// fails the rows stop there: the next target never completes, so its file is not taken for a
// finished one.
class LEffectRows final : public LScaledRowTarget {
 public:
  // Null when working memory cannot be had. The options must pass EffectsWorkByRows; progress
  // is asked whether to stop and told of failures, not of progress.
  static std::unique_ptr<LEffectRows> Make(const EffectsOptions& options, int width, int height,
                                           LProgressHandler* progress);
  // Before the first row.
  void PassTo(LScaledRowTarget* next);
  ~LEffectRows();
  LEffectRows(const LEffectRows&) = delete;
  LEffectRows& operator=(const LEffectRows&) = delete;

  uint8_t* Row(int y) override;
  void RowsDone(int end) override;
  bool Failed() const { return failed; }

 private:
  struct State;
  explicit LEffectRows(std::unique_ptr<State> state);
  std::unique_ptr<State> state;
  bool failed = false;
};
