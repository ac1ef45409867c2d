// Tone curves: a 256-entry table computed from control points, and the pool that runs red,
// green and blue of an image through a master curve and one curve per channel on all cores.
#pragma once

#include <cstdint>

#include "base/strings/LList.h"

class LImageBuffer;
class LProgressHandler;

struct LCurvePoint {
  LCurvePoint* next = nullptr;
  int32_t x = 0;
  int32_t y = 0;
};

class LCurveSettings {
 public:
  // The identity: table[i] = i, points (0, 0) and (255, 255).
  LCurveSettings();
  LCurveSettings(const LCurveSettings& other);
  LCurveSettings& operator=(const LCurveSettings& other);

  // Links a new point after every point whose x is not larger. False when memory ran out.
  bool InsertPoint(int32_t x, int32_t y);
  // Redraws the table from the points by centripetal Catmull-Rom segments (Barry-Goldman form,
  // phantom points continuing the first and last segment), sampled at whole x: each segment
  // starts exactly on its control point, and a later sample on the column of the one before
  // merges with the value there. x before the first point and from the last on takes that
  // point's y.
  // Entries no segment or fill reaches keep their values; fewer than two points change nothing.
  void ComputeTable();
  bool IsIdentity() const;

  uint8_t table[256];
  LList<LCurvePoint> points;
};

// The curve worker pool of the tone effects. Its bands go through the process-wide band pool
// (base/threads/LParallelBands.h), whose workers stay parked between runs, so a pool costs no
// threads of its own.
class LRowWorkerPool {
 public:
  // The master curve is copied; red, green and blue start as the identity.
  explicit LRowWorkerPool(const LCurveSettings& master);
  // All four curves are copied.
  LRowWorkerPool(const LCurveSettings& master, const LCurveSettings& red,
                 const LCurveSettings& green, const LCurveSettings& blue);

  // Maps red, green and blue of every pixel through its channel curve and then the master
  // curve; alpha stays. Formats 0 to 6. Cancellation is asked between blocks of rows. 0 done,
  // 1 cancelled (rows done so far stay changed), 2 no pixels or another format.
  int Run(LImageBuffer& image, LProgressHandler* progress) const;

  LCurveSettings master;
  LCurveSettings red;
  LCurveSettings green;
  LCurveSettings blue;
};

using CurveApplyJob = LRowWorkerPool;

// Maps red, green and blue of every pixel of a working format through tables[0], [1] and [2] on
// all cores; alpha (and format 4's spare bit) stays. Cancellation is asked before each block of
// rows. 0 done, 1 cancelled (the blocks done stay changed), 2 no pixels or another format.
int MapChannelTables(LImageBuffer& image, const uint8_t* const tables[3],
                     LProgressHandler* progress);

// pool.Run(image, &progress): the image is changed in place and may be partly processed unless
// the result is 0, so callers that must not leave half an image work on a copy.
int ApplyCurvesInParallel(LImageBuffer& image, const LRowWorkerPool& pool,
                          LProgressHandler& progress);
