// The FFmpeg libraries, bound at run time: the per-user component folder first, then the
// system's library path. One record per process, made on first use and never destroyed: it is
// the program's only binding of these libraries (the image scaler uses it here, the codecs'
// LFFmpegLibraries resolves its functions through it).
#pragma once

#include <cstdint>

class FFmpegComponentLibraries {
 public:
  // In the order they are opened: each finds the ones it needs already loaded when the
  // component is a private copy outside the system's library path.
  enum Library { AvUtil, SwResample, SwScale, AvCodec, AvFormat, LibraryCount };

  using SwsScaleFunction = int (*)(void* context, const uint8_t* const source[],
                                   const int sourceStrides[], int sliceY, int sliceHeight,
                                   uint8_t* const destination[], const int destinationStrides[]);

  // The record, made under the process-wide component mutex when it does not exist yet.
  static FFmpegComponentLibraries* Get();

  // The library's handle; null when it could not be opened.
  void* GetHandle(Library library) const { return handles[library]; }
  // An entry point looked up by name now; null when the library or the name is missing.
  void* FindSymbol(Library library, const char* name) const;

  // The component's name, and the file names the libraries are opened under.
  static const char* GetComponentName();
  static const char* GetLibraryFileName(Library library);

  void* handles[LibraryCount] = {};
  // Resolved when the record was made, once libavformat, libavcodec, libavutil and libswscale
  // were all open; null otherwise.
  SwsScaleFunction swsScale = nullptr;
  // Whether those four are open: the libraries are set up (registered, a lock manager for the
  // versions that want one, their own logging silenced) only then.
  bool HasRequiredLibraries() const;

 private:
  FFmpegComponentLibraries();
  FFmpegComponentLibraries(const FFmpegComponentLibraries&) = delete;
  FFmpegComponentLibraries& operator=(const FFmpegComponentLibraries&) = delete;
};

// The translations between the program's pixel formats and libavutil's, made by the AV_PIX_FMT_*
// names of the headers the program is built with (their numbers differ between versions).
//
// The libavutil pixel format of pixel formats 0..10 (BGRA, BGR24, RGB565LE, RGB555LE twice,
// RGBA, RGB24, YUYV422, YUV420P, YUVJ420P, NV12); -1 for any other value.
int ToCodecPixelFormat(int pixelFormat);
// The program's pixel format of a libavutil one: YUV420P 8, YUYV422 7, RGB24 6, BGR24 1,
// YUVJ420P 9, RGBA 5, BGRA 0, RGB565LE 2, RGB555LE 4 (so 3 comes back as 4, and NV12 not at
// all); -1 for any other.
int FromCodecPixelFormat(int codecPixelFormat);
// The row layout of a decoded frame: for the 4:2:0 planar formats (8 and 9) the three plane
// strides, held apart; for the others the one stride. The format's code and size stay. A frame
// stored bottom-up has a negative first line size: its stride is the size without the sign
// (whoever reads the rows starts from the frame's last row then).
class LImageFormat;
void SetFormatFromFrameLineSizes(const int lineSizes[3], LImageFormat& format);
