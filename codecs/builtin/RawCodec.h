// Camera RAW files (DNG, the makers' RAW formats, CR3) demosaiced by LibRaw, bound at run time as
// the RAW format's component, into pixel format 1 (blue, green, red), upright. On this system
// LibRaw is what the platform decodes RAW files with, so the decoders go to it directly.
//
// GoPro GPR files are first turned into DNG by the "gpr" component's converter and then decoded
// the same way, through an image source of their own.
//
// Results: 0 done, 1 cancelled, 2 failed; no message of their own (the dispatcher reports the
// failure).
#pragma once

#include <string>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageSource.h"

// The whole file of the request's file source (read into memory) or its memory block (read in
// place, and only when nothing of it was read yet). Status "Decoding RAW image"; the source bits
// per pixel are the processed image's bits times its samples.
int DecodeRawFile(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodeRawMemory(LProgressHandler* progress, LImageDecodeRequest* request);
// The same over bytes in memory; the core of both.
int DecodeRawBytes(LProgressHandler* progress, const uint8_t* data, uint64_t size, LImageBuffer* out,
                   int32_t* sourceBitsPerPixel);

// Converts the GPR file at path to DNG in a private folder and decodes that. 0, 1 or 2.
int ConvertGprAndDecode(LProgressHandler* progress, const char* path, LImageBuffer* out,
                        int32_t* sourceBitsPerPixel);

class LGprImageSource : public LImageSource {
 public:
  explicit LGprImageSource(const char* filePath) : LImageSource(54), path(filePath ? filePath : "") {}

  // Converts and decodes once into the cache: one frame.
  int Open(LProgressHandler* progress) override;
  // Frame 1 hands the cache over; a second decode converts again.
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  void Close() override { cache.Clear(); }

  std::string path;
  LImageBuffer cache;
};

// Registers the RAW decoders of DNG, RAW, the makers' ids 26..40 and CR3 on both sides, and the
// GPR source.
bool RegisterRawCodec();
