// The translation between the program's pixel-format codes and the pixel formats of the FFmpeg
// libraries the program binds at run time (the scaler and the video decoder), by the
// AV_PIX_FMT_* names of the installed libavutil headers: the numbers behind those names move
// between library versions, the names do not.
#pragma once

class LImageFormat;

// The libavutil pixel format of codes 0..10: BGRA, BGR24, RGB565LE, RGB555LE (codes 3 and 4),
// RGBA, RGB24, YUYV422, YUV420P, YUVJ420P, NV12. -1 for any other code.
int ToCodecPixelFormat(int code);
// The program's code of a libavutil pixel format: the reverse of the list above, RGB555LE giving
// 4 (its top bit is not alpha) and NV12 none. -1 for every other format.
int FromCodecPixelFormat(int codecPixelFormat);
// Sets the row layout of a decoded frame from its line sizes, keeping the code, width and
// height: the planar 4:2:0 codes (8, 9) get the three plane strides, held apart (plane table);
// every other code the single stride |lineSizes[0]| (a bottom-up frame has a negative one).
void SetFormatFromFrameLineSizes(const int lineSizes[3], LImageFormat& format);
