// The orientation that cameras record in EXIF (JPEG) and TIFF files, and turning decoded images
// upright by it.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProgressHandler;

// The orientation code (1 to 8) of a JPEG's EXIF block or of a TIFF's first directory; 0 when
// the file records none, records a value outside 1..8, or cannot be read.
int ReadExifOrientation(const char* path, uint32_t lockTimeoutMs = 1000);
// The same over bytes in memory: a JPEG or TIFF file, or an EXIF block as other containers
// carry it ("Exif\0\0" and a TIFF header, or the TIFF header alone).
int ReadExifOrientationFromMemory(const uint8_t* data, uint64_t size);

// Turns the image upright for an orientation code (2 mirrored, 3 half turn, 4 upside-down
// mirror, 5 transposed, 6 quarter turn clockwise, 7 transversed, 8 three quarters); other codes
// change nothing. The resolution goes with the pixels. 0 done, 1 cancelled, 2 failed (the image
// unchanged).
int ApplyImageOrientation(LProgressHandler* progress, int orientation, LImageBuffer& image);
// The orientation read from the file at path, applied as above.
int ApplyExifOrientation(LProgressHandler* progress, const char* path, LImageBuffer& image);
