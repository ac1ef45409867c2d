// The decoder behind the preview pane: one file's first page into an image, on a thread of its
// own, reported back with one queued notification whose payload is the thread's address.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/threads/LThread.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsOptions.h"

class LPDFLock;
class LQueuedNotifyDataHandler;
typedef struct _cairo_surface cairo_surface_t;

enum : uint32_t {
  kPreviewDecoded = 1001,
  kPreviewStopped = 1002,
  kPreviewFailed = 1003,
  kPreviewTooLarge = 1004,
  kPreviewEncrypted = 1005,
  // A PDF that needs a password the thread was not given (or a wrong one): lock holds it.
  kPreviewNeedsPassword = 1006,
  // A page that could not be drawn within the bounds a page is given.
  kPreviewPageNotDrawn = 1007,
  // The pane's own: a drawing shown at another size than it was drawn for is drawn again.
  kPreviewRedrawForPlace = 1008,
  // A PDF opened by its password whose permissions withhold drawing its pages.
  kPreviewAccessLimited = 1009,
  // A PDF the reader refuses undamaged: its version, its kind of encryption.
  kPreviewVersionUnsupported = 1010,
  kPreviewEncryptionUnsupported = 1011,
};
// The resolution a PDF's page is drawn at for the preview.
constexpr double kPreviewPdfDpi = 96;

// Images above this many pixels are not shown.
constexpr uint64_t kPreviewPixelLimit = 550000000;
// The largest picture the preview holds at its own size for its effects: the picture, its
// effects' source, the surface painted and their result stand in memory together (four copies
// of 64 Mpx, a gigabyte), more than a camera's photograph and less than a PNG bomb's.
constexpr uint64_t kPreviewWholePixelLimit = 64u << 20;

class QVPreviewThread : public LThread {
 public:
  // The box the pane shows the picture in: raster pictures are decoded no larger than they need
  // to be to fill it and vector ones drawn to fit it, unless whole is set.
  QVPreviewThread(std::string path, int targetWidth, int targetHeight);
  ~QVPreviewThread() override;

  void Run() override;

  std::atomic<LQueuedNotifyDataHandler*> notify{nullptr};
  std::string path;
  std::string password;
  bool needsPassword = false;  // the PDF is known to be encrypted
  // Set before the start: a PDF's security is checked here first, so that reading a large or
  // hostile file never holds the main thread.
  bool checkLock = false;
  std::unique_ptr<LPDFLock> lock;
  bool foundUnlocked = false;  // checked: the PDF opens without a password
  int targetWidth, targetHeight;
  // Set before the start: the picture is wanted at its own size (or the size its effects'
  // resize keeps), for its effects, up to kPreviewWholePixelLimit; a larger one is decoded for
  // the pane alone, its effects left out (effectsLeftOut set).
  bool whole = false;
  bool effectsLeftOut = false;
  // Results, read by the pane after the notification.
  LImageBuffer image;
  uint64_t bitsPerPixel = 0;
  uint64_t pageCount = 0;
  int fullWidth = 0, fullHeight = 0;  // the picture's own size, before a reduced decode
  bool drawnForBox = false;           // a drawing drawn to fit the target box
  // Set before the start: the file's effects, which will run on the picture. It is then decoded
  // as a conversion decodes it for them (no larger than their resize keeps), and their resize is
  // pinned here to the size it gives the whole picture, so that the preview's picture takes the
  // memory the conversion's takes.
  std::unique_ptr<EffectsOptions> effects;
  // Set before the start: the decoded picture is also copied into spare here, for the effects
  // that will run on it, so that the main thread need not copy a full-size picture.
  bool makeSpare = false;
  LImageBuffer spare;
  // Set before the start: the file's effects result kept in the temporary store, read here with
  // the picture (into cached) rather than on the main thread.
  int32_t cachedImageId = -1;
  LImageBuffer cached;
  // The shown picture (cached when read, else image) as the surface the pane paints, made here
  // so that the first paint after a decode does not convert the picture on the main thread (the
  // picture shows while its effects run). The pane takes it over; otherwise the thread destroys
  // it.
  cairo_surface_t* surface = nullptr;

 private:
  uint32_t Decode();
  // The size a vector page that measures width x height at 96 dpi is drawn at, as the preview
  // shows it: for its effects, the size their resize gives it (true: the resize is then pinned
  // to it), else its own up to what the preview holds whole (past that its effects are left
  // out); for the pane alone, fitted into the target box, larger or smaller.
  bool ChooseVectorSize(int32_t& width, int32_t& height);
  // An SVG file's drawing into image at that size: 0, 1 cancelled, 2 failed.
  int DrawSvg();
  // After a failed decode: whether the picture's size is past the preview's limit.
  bool DecodedSizeTooLarge();
  void Post(uint32_t code);
};
