// The FFmpeg libraries, bound at run time: the per-user component folder first, then the
// system's library path. One record per process, made on first use and never destroyed: it is
// the program's only binding of these libraries (the image scaler uses it here, the codecs'
// LFFmpegLibraries resolves its functions through it).
#pragma once

#include <cstdint>

#include "base/system/LSharedLibrary.h"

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
  void* GetHandle(Library library) const { return libraries[library].handle; }
  // An entry point looked up by name now; null when the library or the name is missing.
  void* FindSymbol(Library library, const char* name) const;

  // The component's name, and the file names the libraries are opened under.
  static const char* GetComponentName();

  LSharedLibrary libraries[LibraryCount];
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
