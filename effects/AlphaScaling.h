// Making an overlay partly transparent: every alpha of a format-0 image multiplied by an
// opacity. The colour bytes are straight (not premultiplied), so they stay as they are.
#pragma once

class LImageBuffer;
class LProgressHandler;

// Alpha becomes alpha x opacity (limited to 0..1) rounded half away from zero. The work is done
// in a copy that replaces the pixels at the end, so a cancelled run leaves the image as it was.
// 0 done, 1 cancelled (asked every 10,000 pixels), 2 refused: a format other than 0, no pixels,
// or no memory for the copy.
int ScaleImageAlphaWithProgress(LProgressHandler& progress, LImageBuffer& image, double opacity);
int ScaleImageAlpha(LImageBuffer& image, double opacity);
