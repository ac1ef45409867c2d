// Box blur in place: repeated moving-average passes along rows and then along columns, each pass
// cut into bands of whole lines that run on threads of their own. Several passes per direction
// approximate a Gaussian.
//
// Pixel i of a line becomes the truncated mean, per channel (alpha included), of the pixels
// i - R .. i + R of the same line clipped to the line, with R = min(radius, (length - 1) / 2).
// Every channel of the colour word 0xAARRGGBB is averaged, so a transparent area bleeds into
// opaque neighbours.
#pragma once

#include <cstdint>

#include "base/threads/LThread.h"

class LImageBuffer;
class LProgressHandler;

struct BoxBlurJob {
  LImageBuffer* image = nullptr;  // blurred in place
  uint64_t radius = 0;            // in pixels
  uint64_t bands = 1;             // bands (and threads) per pass, at least 1
  uint64_t passes = 0;            // passes per direction
};

// More threads than this gain nothing and each one holds four pipes: larger band counts are
// cut to it (the result does not depend on the banding).
constexpr uint64_t kMaxBoxBlurBands = 64;

// 0 done, 1 cancelled (the image is then partly blurred), 2 refused: no image, no bands, or a
// pass count whose double overflows. Progress is reported after each pass; the handler (null: an
// unwatched one) is asked for cancellation after each pass and while waiting for the bands.
int RunBoxBlurPasses(LProgressHandler* progress, const BoxBlurJob& job);

// Blurs the lines firstLine .. firstLine + lineCount - 1 (rows when horizontal, else columns),
// each along itself. Lines outside the image are left alone. 0 done (radius 0 changes nothing),
// 1 cancelled (checked after every line, the band left partly blurred), 2 the pixels cannot be
// walked or the working memory was refused (the band unchanged).
int BoxBlurBand(LProgressHandler* progress, LImageBuffer& image, bool horizontal,
                uint64_t firstLine, uint64_t lineCount, uint64_t radius);

// One band of one pass; its own stop signal cancels the band.
class LImageBandThread : public LThread {
 public:
  LImageBandThread(LImageBuffer& image, bool horizontal, uint64_t firstLine, uint64_t lineCount,
                   uint64_t radius);
  // Joins the thread before doneSignal goes: the body sets it as its last act.
  ~LImageBandThread() override;

  // Blurs the band, then sets doneSignal whatever the band's result.
  void Run() override;

  bool horizontal;
  uint64_t firstLine;
  uint64_t lineCount;
  uint64_t radius;
  LSignalObject doneSignal;
  LImageBuffer* image;
  int result = 0;  // the band's result, read once doneSignal is set
};
