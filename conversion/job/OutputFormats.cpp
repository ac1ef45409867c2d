#include "conversion/job/OutputFormats.h"

#include "codecs/LImageCodec.h"

bool CodecKeepsAlpha(int32_t codec) { return LImageCodec(codec).Holds(kFormatHoldsAlpha); }

bool CodecPromptsForFrames(int32_t codec) { return LImageCodec(codec).AsksOneFileOrEach(); }
