// Turning image buffers. Quarter turns and the eight photo orientations reorder pixels without
// resampling and keep the pixel format; any other angle is resampled (bicubic, premultiplied)
// into a format-0 image on a transparent background. Results: 0 done, 1 cancelled, 2 failed.
#pragma once

class LImageBuffer;
class LProgressHandler;

// Turns source by `turns` (1.0 a full turn, positive clockwise) into destination, which is
// recreated: quarter turns keep the format, other angles give format 0 sized to hold the whole
// turned image. The resolution goes with the pixels (exchanged on quarter turns). Destination
// may be the source itself. A free angle needs a format-0 source (else 2, destination cleared).
int RotateImageBuffer(LProgressHandler* progress, const LImageBuffer& source,
                      LImageBuffer& destination, double turns);
// The same for callers nobody watches.
int RotateImage(const LImageBuffer& source, LImageBuffer& destination, double turns);

// Destination = source shown upright under an orientation code of EXIF and TIFF (1 normal,
// 2 mirrored, 3 half turn, 4 upside-down mirror, 5 transposed, 6 needs a quarter turn clockwise,
// 7 transversed, 8 needs three quarters); any other code copies. Formats 0 to 6, 8, 9 and 12
// take every code; 4:2:2 (7) only codes up to 4 (even widths for 2 and 3); 4-bit indices only 1.
int OrientImageBuffer(const LImageBuffer& source, LImageBuffer& destination, int orientation);
