// The preview of the effects dialog: the source with its effects fitted to the window (or at full
// size, scrolling) over a checkerboard, the crop rectangle with a darkened surround while the crop
// is being chosen, or only the watermarks when several files share the effects. It owns the
// images the preview uses; the watermark image changes only through SetWatermark, which first
// lets the dialog stop a preview run that may be reading it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "effects/EffectsImageThread.h"
#include "graphics/LCairoTypes.h"
#include "gui/framework/LScrollView.h"
#include "image/model/LImageBuffer.h"

class EffectsOptions;
class LSurfaceThread;
class QVCropTracker;

// The preview's effects run, which also makes its result ready for drawing at the size the
// control will draw it: shrunk and premultiplied on the main thread, each result held its loop
// for tens of milliseconds, hundreds beside busy processes.
class QVEffectsPreviewThread final : public QVEffectsImageThread {
 public:
  using QVEffectsImageThread::QVEffectsImageThread;
  ~QVEffectsPreviewThread() override;
  // Set before the start: the control's view size (pixels) and whether it fits the picture.
  int viewWidth = 0, viewHeight = 0;
  bool fit = true;
  // After kEffectsImageDone: the result at that size, or null; the control takes it over.
  cairo_surface_t* drawn = nullptr;
  int drawnWidth = 0, drawnHeight = 0;

 protected:
  void Post(uint32_t code) override;
};

class QVCropTrackerControl : public LScrollPaintControlCustom {
 public:
  QVCropTrackerControl(EffectsOptions* options, QVCropTracker* tracker);
  ~QVCropTrackerControl() override;
  QVCropTrackerControl(const QVCropTrackerControl&) = delete;
  QVCropTrackerControl& operator=(const QVCropTrackerControl&) = delete;

  void PaintContent(LPaintContext* context, int* height, int* width, bool measureOnly) override;
  void OnLButtonDown(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMouseLeave() override;

  // Moves the image in (an empty one clears it) after beforeImageChange has run.
  void SetWatermark(LImageBuffer&& image);
  void ClearWatermark();
  void Repaint();

  // The rectangle the image was last drawn at (content pixels), and its size before fitting.
  int imageLeft = 0, imageTop = 0, imageRight = 0, imageBottom = 0;
  int shownWidth = 0, shownHeight = 0;

  EffectsOptions* options;
  LImageBuffer watermark;
  QVCropTracker* tracker;
  bool sourceLoaded = false;
  // Said over the empty preview while no source is loaded: why there is none.
  std::string emptyReason;
  bool showCropWidget = false;
  bool fitToWindow = true;
  // The source itself is shown (the original), not a preview made of it.
  bool showSource = false;
  LImageBuffer source;
  bool fullStale = true;
  LImageBuffer fullPreview;
  bool reducedStale = true;
  LImageBuffer reducedPreview;
  // The picture's size when the crop applies (after resize and rotation), for the tracker.
  std::function<void(int* W, int* H)> pictureSize;
  // Runs before the watermark image is replaced (the dialog stops its preview run there).
  std::function<void()> beforeImageChange;
  int paints = 0;
  // Bumped whenever a preview image changes: the drawn copy is then made anew.
  void ImagesChanged() { ++generation; }
  // The picture a paint shows: the source, the fitted or the full-size preview.
  const LImageBuffer& ShownImage() const;
  // After ImagesChanged: the thread's drawn copy of its result, now held in image, is kept.
  void AdoptDrawnSurface(QVEffectsPreviewThread& thread, const LImageBuffer& image);
  // The preview images are read by a shrink in progress: the dialog stops it (and waits for it)
  // before it changes them.
  void StopShrinking();
  bool Shrinking() const { return shrink != nullptr; }
  int shrinksStarted = 0;
  // Made at a paint instead, only when no thread could be started for it.
  int shrinksOnMainThread = 0;

 private:
  void PaintWatermarksOnly(LPaintContext* context, int vw, int vh);
  // The shown image at its drawn size, made ready for drawing once per result, so that a paint
  // only copies pixels: premultiplied anew at every paint, a slider's changes held the main loop.
  // A size or picture not made yet is made on a thread of its own (a 24-megapixel original took
  // a paint 100-200 ms); until it is ready the last surface of the same picture stands in, drawn
  // to the new size, or null when there is none.
  cairo_surface_t* DrawnSurface(const LImageBuffer& image, int width, int height);
  void TakeShrunk(LSurfaceThread* job, cairo_surface_t* made);
  std::shared_ptr<LSurfaceThread> shrink;
  // What the running shrink makes: of which picture, at which size, for which generation.
  const LImageBuffer* shrinkImage = nullptr;
  int shrinkWidth = 0, shrinkHeight = 0, shrinkGeneration = -1;
  int shrinkFailedGeneration = -1;
  cairo_surface_t* drawn = nullptr;
  int drawnWidth = 0, drawnHeight = 0;
  const LImageBuffer* drawnFrom = nullptr;
  int drawnGeneration = -1;
  int generation = 0;
};

// Where a w x h picture shows in a view of vw x vh: the content's size (cw x ch) and the size it
// is drawn at (dw x dh), fitted to the view or at full size.
void FitPreviewPicture(int vw, int vh, int w, int h, bool fit, int* cw, int* ch, int* dw, int* dh);
// The picture shrunk to w x h (as it is when that is its size) and premultiplied, RGB24 when it
// is opaque; null on failure.
cairo_surface_t* MakeDrawnPreviewSurface(const LImageBuffer& image, int w, int h);

// The picture's size after the resize and rotation steps for a w x h source at dpi.
void GetSizeAfterResizeAndRotate(const EffectsOptions& options, int w, int h, int dpi, int* W,
                                 int* H);
