// A window that lives inside another window's content view (settings panels, property pages,
// the panels of the effects dialog): a dialog with automatic layout, optionally in a scroll
// view that grows its content to what the layout needs. Also the container of a window's flat
// ("cool") buttons, and a line reader over a memory buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/system/LDialogGenData.h"
#include "gui/framework/LDialog.h"
#include "gui/framework/LScrollView.h"

class LPaintContext;
struct AKRect;

class LEmbeddedWindow : public LDialog {
 public:
  LEmbeddedWindow(bool hScroll, bool vScroll, bool extraFlag = false);
  ~LEmbeddedWindow() override;

  // Builds the view in the parent, then initialises the window.
  bool Create(LWindow* parent);
  bool CreateWithSize(LWindow* parent, int width, int height);
  bool CreateFromTemplate(LWindow* parent, const LDialogGenData* data);
  // Leaves the parent (the view, the manager's list of embedded windows); it can be created again.
  void Destroy();

  // Places the window at a rectangle in the parent's pixels and lays it out.
  void Move(int x, int y, int width, int height);
  // The content size in pixels (0 keeps the parent's client size in that dimension).
  void SetSize(int width, int height);
  void Relayout();
  int GetVisibleWidth() const;
  int GetVisibleHeight() const;
  void GetContentSize(int* width, int* height) const;
  void EnableWindow(bool enable);

  // Marks the window ready; subclasses that override it call it first.
  void OnWindowReady() override;
  void OnHelp() override;
  void OnScrollH(int) override {}
  void OnScrollV(int) override {}
  void OnSize(int x, int y, int width, int height) override;

  LWindow* parent = nullptr;
  LScrollView scroll;
  bool hScroll;
  bool vScroll;
  bool extraFlag;
  bool opaque = true;

 private:
  bool CreateView(LWindow* parent);
  void InitialiseAtSize(int width, int height);
  void GetVisibleSize(int* width, int* height) const;
  bool ScrollerShown(bool vertical) const;
};

// The flat buttons of a window: check state, hover border, and drawing by the window's code.
class LCoolButtonContainer {
 public:
  LCoolButtonContainer() = default;
  virtual ~LCoolButtonContainer() = default;

  void Attach(LWindow* w) { window = w; }
  void Detach() { window = nullptr; }
  void SetCheckState(int controlId, bool checked);
  void Uncheck(int controlId) { SetCheckState(controlId, false); }
  void SetBorderOnlyOnHover(int controlId, bool onlyOnHover);
  void EnableCustomDraw(int controlId);
  bool IsMouseInside(int controlId) const;
  // Draws the button through OnDrawButton; false without a window or button.
  bool DrawButton(int controlId, const AKRect& rect);
  // The stock look of a flat button: a gradient by state, a border, image and title centred.
  void DrawStandardButton(LPaintContext* context, int controlId, bool checked);

  virtual void OnDrawButton(LPaintContext*, int /*controlId*/) {}

  LWindow* window = nullptr;
};

// A cursor over bytes in memory, read line by line ("\r", "\n", "\r\n" and "\n\r" end a line).
struct LMemoryLineCursor {
  const char* start = nullptr;
  size_t length = 0;
  size_t position = 0;
};

// Copies the next line (at most 259 bytes of it; the rest is skipped) into out; answers the
// bytes consumed, 0 at the end.
size_t ReadLine(LMemoryLineCursor* cursor, char out[260]);
size_t ReadLineLong(LMemoryLineCursor* cursor, std::string* out);
