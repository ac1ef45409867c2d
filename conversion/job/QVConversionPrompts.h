// The questions the batch asks the user while it prepares a run. The window layer answers them
// with its dialogs; tests answer them in code. Every call comes from the driver's thread.
#pragma once

#include <cstdint>

class LImageEncodeSettings;
struct MultiFrameOptions;

class QVConversionPrompts {
 public:
  virtual ~QVConversionPrompts() = default;

  // The multi-frame options dialog of WebP (formatId 45) or GIF (2) for a multi-frame source:
  // may change the options and the encode settings; false when the user cancelled.
  virtual bool AskMultiFrameOptions(int32_t formatId, MultiFrameOptions& options,
                                    LImageEncodeSettings& settings) = 0;
  // The multi-page dialog: two choices, the first preset from multiPage; returns false on
  // Cancel, else the choice in multiPage and the "Apply to all multipage files" box.
  virtual bool AskMultiPageDialog(const char* firstChoice, const char* secondChoice,
                                  bool& multiPage, bool& applyToAll) = 0;
  // The three-button question; 1, 2 or 3 for the button chosen, checked in and out.
  virtual int AskMultiPageQuestion(const char* informativeText, const char* messageText,
                                   const char* checkText, bool& checked, const char* button1,
                                   const char* button2, const char* button3) = 0;
};
