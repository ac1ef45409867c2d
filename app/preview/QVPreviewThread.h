// The decoder behind the preview pane: one file's first page into an image, on a thread of its
// own, reported back with one queued notification whose payload is the thread's address.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/threads/LThread.h"
#include "image/model/LImageBuffer.h"

class LQueuedNotifyDataHandler;
typedef struct _cairo_surface cairo_surface_t;

enum : uint32_t {
  kPreviewDecoded = 1001,
  kPreviewStopped = 1002,
  kPreviewFailed = 1003,
  kPreviewTooLarge = 1004,
  kPreviewEncrypted = 1005,
};

// Images above this many pixels are not shown.
constexpr uint64_t kPreviewPixelLimit = 550000000;

class QVPreviewThread : public LThread {
 public:
  // The pane's size: raster pictures are decoded no larger than they need to be to fill it.
  QVPreviewThread(std::string path, int targetWidth, int targetHeight);
  ~QVPreviewThread() override;

  void Run() override;

  std::atomic<LQueuedNotifyDataHandler*> notify{nullptr};
  std::string path;
  std::string password;
  bool needsPassword = false;  // the pane found the PDF encrypted
  int targetWidth, targetHeight;
  // Results, read by the pane after the notification.
  LImageBuffer image;
  uint64_t bitsPerPixel = 0;
  uint64_t pageCount = 0;
  int fullWidth = 0, fullHeight = 0;  // the picture's own size, before a reduced decode
  // Set before the start: the decoded picture is also copied into spare here, for the effects
  // that will run on it, so that the main thread need not copy a full-size picture.
  bool makeSpare = false;
  LImageBuffer spare;
  // A plain preview's picture as the surface the pane paints, made here so that the first paint
  // after a decode does not convert the picture on the main thread; null with effects to come.
  // The pane takes it over; otherwise the thread destroys it.
  cairo_surface_t* surface = nullptr;

 private:
  uint32_t Decode();
  // After a failed decode: whether the picture's size is past the preview's limit.
  bool DecodedSizeTooLarge();
  void Post(uint32_t code);
};
