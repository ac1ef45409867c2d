// The mix-in that gives a top-level window control over its own resizing: a sizing message that
// tells the window which edge is dragged and lets it change the proposed rectangle, commands for
// zoom, unzoom and miniaturise, and OnSize whenever the client size changes.
#pragma once

#include <cstdint>

#include "platform/appkit/AKGeometry.h"

class AKWindow;
class LWindow;

// Edge codes of the sizing message.
enum : int {
  kSizingEdgeNone = 0,
  kSizingEdgeLeft = 1,
  kSizingEdgeRight = 2,
  kSizingEdgeTop = 3,
  kSizingEdgeTopLeft = 4,
  kSizingEdgeTopRight = 5,
  kSizingEdgeBottom = 6,
  kSizingEdgeBottomLeft = 7,
  kSizingEdgeBottomRight = 8,
};

class LResizable {
 public:
  LResizable() = default;
  virtual ~LResizable() = default;
  LResizable(const LResizable&) = delete;
  LResizable& operator=(const LResizable&) = delete;

  virtual void OnSize(int width, int height) = 0;
  virtual void OnSizing() {}
  virtual void GetMinimumSize(int* width, int* height) {
    *width = minWidth;
    *height = minHeight;
  }

  // The delegate's notifications, with the frame recorded before the user's resize.
  void OnWindowDidResize(AKWindow* nativeWindow, const AKRect& previousFrame);
  bool OnWindowShouldZoom(AKWindow* nativeWindow);
  void OnWindowWillMiniaturize(AKWindow* nativeWindow);
  // Constrains the native frame to its screen, aligns it, and calls OnSize with the client size.
  static void Relayout(LResizable* handler, LWindow* window);
  // The edge that a resize from previous to current (platform frames, origin bottom left) moved.
  static int SizingEdge(const AKRect& previous, const AKRect& current);

  LWindow* window = nullptr;
  int lastWidth = 0;
  int lastHeight = 0;
  int sizingMessage = -1;
  int zoomCommand = -1;
  int unzoomCommand = -1;
  int miniaturizeCommand = -1;
  int minWidth = 0;
  int minHeight = 0;
};
