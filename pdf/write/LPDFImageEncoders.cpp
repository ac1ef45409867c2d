/*
 * Checks an encode request, copies it into the system encoder's own form and runs it into memory;
 * the JPEG 2000 entry point fills the same request and goes through the same check.
 */
#include "pdf/write/LPDFImageEncoders.h"

#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/imageio/SystemImageRoute.h"
#include "image/model/LImageBuffer.h"

bool EncodeImageWithImageIO(const LImageIOEncodeRequest& request) {
  if (!request.image || !request.output || request.kind < kSystemEncodeBMP ||
      request.kind > kSystemEncodeTIFF)
    return false;
  LSystemEncodeRequest encode;
  encode.image = request.image;
  encode.memoryOutput = request.output;
  encode.type = request.kind;
  const bool takesQuality = request.kind == kSystemEncodeHEIC ||
                            request.kind == kSystemEncodeJPEG ||
                            request.kind == kSystemEncodeJPEG2000;
  // A quality set for BMP, PNG or TIFF is dropped here, so callers may leave one in the request.
  encode.quality = takesQuality ? request.quality : -1;
  return SystemEncodeToMemory(&encode);
}

int EncodeJPEG2000Stream(LProgressHandler* progress, const LJPEG2000EncodeRequest& request) {
  LDefaultProgressHandler silent;
  // Stands in for a null handler, so the status call below needs no check.
  if (!progress) progress = &silent;
  progress->SetStatusTextFormatted(0, "Encoding %s image", "JPEG 2000");
  LImageIOEncodeRequest encode;
  encode.image = request.image;
  encode.output = request.output;
  encode.kind = kSystemEncodeJPEG2000;
  encode.quality = request.settings.GetMode() != 0 ? request.settings.GetQuality() : 100;
  return EncodeImageWithImageIO(encode) ? 0 : 2;
}
