// The compression choice of the PNG settings window. Under the newer choice (see
// LCODEC_PNG_EncodeSettings::IsNewCompressionEnabled) three radio buttons pick none, lossless
// compression or a 256-colour palette; otherwise one check box picks the palette. The window
// type only needs SetButtonCheck (id, bool), IsButtonChecked (id) and UpdateControls ().
#pragma once

#include "codecs/LImageEncodeSettings.h"

enum : int {
  PngChoiceColour256CheckBox = 10001,  // "256 color"
  PngChoiceNoneRadio = 10002,          // "None"
  // "Use lossless compression (large file, no quality loss)"
  PngChoiceLosslessRadio = 10003,
  // "Reduce color palette to 8 bit, 256 color (smaller file size)"
  PngChoicePaletteRadio = 10004,
};

template <class Dialog>
void ShowPngCompressionChoice(Dialog& dialog, const LCODEC_PNG_EncodeSettings& settings) {
  const bool palette = settings.paletteSize == kPngReducedPaletteSize;
  if (LCODEC_PNG_EncodeSettings::IsNewCompressionEnabled()) {
    dialog.SetButtonCheck(PngChoiceNoneRadio, !palette && !settings.lossless);
    dialog.SetButtonCheck(PngChoiceLosslessRadio, !palette && settings.lossless);
    dialog.SetButtonCheck(PngChoicePaletteRadio, palette);
  } else {
    dialog.SetButtonCheck(PngChoiceColour256CheckBox, palette);
  }
  dialog.UpdateControls();
}

template <class Dialog>
void ReadPngCompressionChoice(Dialog& dialog, LCODEC_PNG_EncodeSettings& settings) {
  if (LCODEC_PNG_EncodeSettings::IsNewCompressionEnabled()) {
    if (dialog.IsButtonChecked(PngChoicePaletteRadio)) {
      settings.paletteSize = kPngReducedPaletteSize;
    } else {
      settings.paletteSize = 0;
      settings.lossless = dialog.IsButtonChecked(PngChoiceLosslessRadio);
    }
  } else {
    settings.paletteSize =
        dialog.IsButtonChecked(PngChoiceColour256CheckBox) ? kPngReducedPaletteSize : 0;
  }
}
