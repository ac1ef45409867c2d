// Cursors of the program (system shapes and cursor files of the resources), fonts made from a
// view's font, and the colour dialog.
#pragma once

#include "base/system/LRGBColor.h"
#include "graphics/LGuiColor.h"

class AKView;
class LGuiFont;
class LWindow;

void SetArrowCursor();
void SetMoveCursor();       // cursor 374 of the resources
void SetSizeNESWCursor();   // cursor 373
void SetSizeNWSECursor();   // leaves the cursor as it is
void SetWaitCursor();       // cursor 375
// The cursor file of the resources with that number; a negative hot spot coordinate takes the
// file's own hot spot, else the image's centre less one. Cursors are kept once made. False when
// the image could not be loaded (nothing is set then).
bool SetCursorResource(int id, int hotX, int hotY);
// Forgets the cursors made so far (tests that swap the resources folder).
void ForgetCursorResources();

// Sets the arrow cursor when it ends.
class LCursorScope {
 public:
  LCursorScope() = default;
  ~LCursorScope() { SetArrowCursor(); }
  LCursorScope(const LCursorScope&) = delete;
  LCursorScope& operator=(const LCursorScope&) = delete;
};

// Fonts from views. The styles are tri-states: 0 as the base font, 1 off, 2 on; sizes are the
// base font's size (the system font's without one) times the factor.
void CreateFontFromViewFont(LGuiFont* font, const AKView* view, const char* face, int bold,
                            int italic, int underline, float factor, int strikeOut);
void CreateFontForView(LGuiFont* font, const AKView* view, const char* face, int bold, int italic,
                       int underline, float factor, int strikeOut);

// Runs the colour dialog over the window's view with the colour; true and the chosen colour
// (three 16-bit channels) when the user accepted.
bool ChooseColor(LGuiColor* colour, AKView* windowOrView);

// A run of the modal colour panel: the view whose window it belongs to (set while it runs) and
// up to 16 recent colours, newest first, offered as the list "Last Used Colors".
struct ColorPanelRequest {
  AKView* owner = nullptr;
  uint64_t count = 0;
  LRGBColor colours[16];
};

// Runs the colour panel modally for the view's window with the colour (only the high byte of
// each channel reaches the panel); true and the chosen colour when the user took one, false
// when the panel was cancelled (the colour stays).
bool RunColorPanel(ColorPanelRequest* request, AKView* view, LRGBColor* colour);
