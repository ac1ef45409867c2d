/*
 * Answers capability questions from the codec's record, except that an output with a kind record
 * takes its alpha answer from there and ignores the codec.
 */
#include "conversion/job/OutputFormats.h"

#include "codecs/LImageCodec.h"
#include "options/ConversionOptions.h"

bool CodecKeepsAlpha(int32_t codec) { return LImageCodec(codec).Holds(kFormatHoldsAlpha); }

bool OutputKeepsAlpha(const QVImageCodec& output) {
  if (const QVOutputKindRecord* kind = output.output.Kind()) return kind->keepsAlpha;
  return CodecKeepsAlpha(output.codec);
}

bool CodecPromptsForFrames(int32_t codec) { return LImageCodec(codec).AsksOneFileOrEach(); }
