/*
 * Reacts to native window notifications by matching them to the held window and turning them into
 * messages, commands and layout calls. A resize first offers the new frame to the window as a
 * sizing message, applies any rectangle that comes back changed, and then runs Relayout when the
 * client size differs from the last one recorded. Zoom and miniaturise requests become commands
 * when one is configured.
 */
#include "gui/framework/LResizable.h"

#include "gui/framework/LWindow.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKScreen.h"
#include "platform/appkit/AKWindow.h"

// Equal widths mean a purely vertical resize: from y 0, height 100 to y -20, height 120 the lower
// edge moved, giving 6. An unchanged frame also ends here and gives 3.
int LResizable::SizingEdge(const AKRect& previous, const AKRect& current) {
  const bool xChanged = previous.MinX() != current.MinX();
  const bool yChanged = previous.MinY() != current.MinY();
  const bool rightChanged = previous.MaxX() != current.MaxX();
  const bool topChanged = previous.MaxY() != current.MaxY();
  if (previous.Width() == current.Width()) return !yChanged && !xChanged ? 3 : 6;
  if (previous.Height() == current.Height()) return !xChanged && !yChanged ? 2 : 1;
  if (xChanged && yChanged) return 7;
  if (rightChanged && yChanged) return 8;
  if (xChanged) return topChanged ? 4 : 0;
  if (rightChanged) return topChanged ? 5 : 0;
  return 0;
}

void LResizable::OnWindowDidResize(AKWindow* nativeWindow, const AKRect& previousFrame) {
  if (!window || !window->IsValid() || window->nsWindow.Get() != nativeWindow) return;
  if (sizingMessage >= 0 && !AKScreen::GetScreens().empty() && nativeWindow->GetScreen()) {
    const AKRect current = nativeWindow->GetFrame();
    int edge = SizingEdge(previousFrame, current);
    AKRect px = ScreenRectToGlobalPixels(current, nativeWindow->GetScreen());
    LRectangle rect{int(px.MinX() + 0.5), int(px.MinY() + 0.5), int(px.MaxX() + 0.5),
                    int(px.MaxY() + 0.5)};
    SendWindowMessage(window->view, sizingMessage, uint64_t(edge),
                      reinterpret_cast<uint64_t>(&rect));
    // The message handler may have closed the window, so it is tested before the rectangle it may
    // have edited is used.
    if (!window || !window->IsValid()) return;
    AKRect back = GlobalPixelsToScreenRect(
        AKRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), nullptr);
    if (!back.IsEmpty() && back != current) nativeWindow->SetFrame(back, true);
  }
  int w = 0, h = 0;
  window->GetClientSize(&w, &h);
  if (w != lastWidth || h != lastHeight) {
    Relayout(this, window);
    lastWidth = w;
    lastHeight = h;
  }
  if (window && window->view) window->view->SetNeedsDisplay(true);
}

bool LResizable::OnWindowShouldZoom(AKWindow* nativeWindow) {
  if (!window || !window->IsValid() || window->nsWindow.Get() != nativeWindow) return true;
  int command = nativeWindow->IsZoomed() ? unzoomCommand : zoomCommand;
  // Returning true leaves the zoom to the native window; a command below 1, such as the default
  // -1, counts as none.
  if (command < 1) return true;
  window->SendCommand(command);
  return false;
}

void LResizable::OnWindowWillMiniaturize(AKWindow* nativeWindow) {
  if (!window || !window->IsValid() || window->nsWindow.Get() != nativeWindow) return;
  if (miniaturizeCommand > 0) window->SendCommand(miniaturizeCommand);
}

void LResizable::Relayout(LResizable* handler, LWindow* w) {
  if (!handler || !w || !w->ready || !w->view || !ViewIsInSuperview(w->view) || w->closing) return;
  if (AKWindow* native = w->view->GetWindow()) {
    if (AKScreen* screen = native->GetScreen()) {
      AKRect frame = native->ConstrainFrameRect(native->GetFrame(), screen);
      // Aligning inward after constraining keeps the frame from growing back over the limits just
      // applied.
      frame = screen->BackingAlignedRect(frame, kAKAlignAllEdgesInward);
      native->SetFrame(frame, true);
    }
  }
  int width = 0, height = 0;
  // Read after SetFrame so that OnSize receives the constrained size.
  w->GetClientSize(&width, &height);
  w->resizeNotify = false;
  handler->OnSize(width, height);
  w->resizeNotify = true;
}
