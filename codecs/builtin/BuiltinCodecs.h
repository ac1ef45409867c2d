// The one place that wires the codecs and routes this build has into the dispatcher: every
// built-in codec (PNM family, BMP and DIB, TGA, PCX, Sun raster, WBMP, PSD and PSB, DDS), TIFF
// through the libtiff component, and the image-file loader that libraries below the codecs load
// through (image/support/LoadImageFile.h).
//
// It sits at the top of the codec libraries, so it may see every one of them; nothing is wired
// by link order. The program calls it at start-up, the test and benchmark programs before they
// decode through the dispatcher. A codec added later gets its Register call here.
#pragma once

// Sets every route; true when each registration was accepted. Idempotent (each call sets the
// same routes again, which also restores any a test replaced) and safe while other threads
// dispatch.
bool RegisterBuiltinCodecs();
