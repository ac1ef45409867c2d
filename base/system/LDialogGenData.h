// The static template of a dialog: its content size, title, whether it can be closed, and the
// function that creates its controls in a window made from it.
#pragma once

class LWindow;

using LCreateControlsFunction = void (*)(LWindow* window, unsigned x, unsigned y, int asDialog);

class LDialogGenData {
 public:
  LDialogGenData() = default;
  // The title is cut at 259 bytes.
  LDialogGenData(const char* title, int width, int height, LCreateControlsFunction createControls,
                 bool closable);

  void CopyFrom(const LDialogGenData& other);

  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  const char* GetTitle() const { return title; }
  bool IsClosable() const { return closable; }
  // Creates the controls of a dialog window made from the template; nothing without a function.
  void CreateControls(LWindow* window) const;
  // The same for a window embedded in another one (a page).
  void CreateControlsEmbedded(LWindow* window) const;

  int width = 0;   // content width in points
  int height = 0;  // content height in points
  char title[260] = {};
  bool closable = false;
  LCreateControlsFunction createControls = nullptr;
};
