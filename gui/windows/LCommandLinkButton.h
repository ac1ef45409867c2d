// The command-link button: a flat button with a bullet, a title in a larger font and a note in a
// smaller one below it. A click (press and release on the button) posts the control's id to its
// window as a command. Sizes follow the window's average character size. Main thread only.
#pragma once

#include "gui/framework/LPaintControl.h"

class LCommandLinkButton : public LPaintControl {
 public:
  LCommandLinkButton() = default;
  ~LCommandLinkButton() override = default;

  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  // Return, Enter or Space on the focused button sends its command, as a click does.
  bool OnKeyDown(LKey key) override;
  void Paint(LPaintContext* context) override;

  // The size that shows the title on one line and the note wrapped at 62 characters at most;
  // 0 x 0 without a window.
  void GetIdealSize(int* width, int* height) const;

  bool hover = false;
  bool pressed = false;
  char title[260] = {};
  char note[260] = {};
};

// Makes the button's view in the window and binds a new button to it (the window deletes it with
// itself); null when the view cannot be found by its id.
LCommandLinkButton* CreateCommandLinkButton(LWindow* window, int controlId, const char* title,
                                            const char* note);
// 0 x 0 unless the control is a command-link button.
void GetCommandLinkButtonIdealSize(LWindow* window, int controlId, int* width, int* height);
// Copies at most 259 bytes, never splitting a UTF-8 character.
void CopyTextCut259(char* out, const char* text);
