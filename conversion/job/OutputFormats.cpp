#include "conversion/job/OutputFormats.h"

#include "codecs/LImageCodec.h"

bool CodecKeepsAlpha(int32_t codec) {
  switch (codec) {
    case kImageCodecBMP:
    case kImageCodecGIF:
    case kImageCodecHEIF:
    case kImageCodecICNS:
    case kImageCodecICO:
    case kImageCodecMayaIFF:
    case kImageCodecJPEG2000:
    case kImageCodecPGF:
    case kImageCodecAPNG:
    case kImageCodecPNG:
    case kImageCodecPSD:
    case kImageCodecPSB:
    case kImageCodecSVG:
    case kImageCodecTGA:
    case kImageCodecTIFF:
    case kImageCodecWEBP:
    case kImageCodecAVIF:
      return true;
    default:
      return false;
  }
}
