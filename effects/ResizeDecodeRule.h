// The decode-size rule of the Resize effect: when the effects will shrink a file's pictures as
// their first step, a decoder that can decode smaller for less work (JPEG at a reduced DCT scale)
// may skip most of what the resize throws away. The resize then continues from the smaller
// picture to the size it would have reached from the full one.
#pragma once

#include <cstdint>

#include "codecs/LDecodeSizeRule.h"
#include "options/EffectsProperties.h"

class EffectsOptions;
class LImageBuffer;

class QVResizeDecodeRule final : public LDecodeSizeRule {
 public:
  // The resize that ApplyEffectsToImage will run first with these settings. The rule asks for
  // nothing when there is none, when it enlarges, or when its target depends on the picture's
  // resolution (predefined print sizes). A shrink by point sampling, which a smaller decode
  // would smooth, asks for the samples themselves (GetSampledSize).
  explicit QVResizeDecodeRule(const EffectsOptions& options);

  // Whether handing the rule to a reader can save work at all.
  bool CanReduce() const { return smooth || sampling; }

  // Twice the target on each side, so that the resampler, not the decoder, does the last and
  // largest part of the shrink.
  void GetLeastSize(int32_t width, int32_t height, int32_t* minWidth, int32_t* minHeight) override;
  // The target itself, for the smooth shrink GetLeastSize found for the same picture.
  bool GetScaledSize(int32_t width, int32_t height, int32_t* scaledWidth,
                     int32_t* scaledHeight) override;
  // The target itself, for a nearest-neighbour shrink on both sides: the samples are what the
  // resize would keep of the full picture.
  bool GetSampledSize(int32_t width, int32_t height, int32_t* sampledWidth,
                      int32_t* sampledHeight) override;

  // Set by a caller whose every step after the decode (the resize, the encoder) works on 4:2:0
  // planes as well as on pixel format 0. The planes serve only a shrink, as GetLeastSize found
  // it: an enlargement may run super-resolution, which works on RGB.
  void SetTakesYCbCr420(bool takes) { ycbcr420 = takes; }
  bool TakesYCbCr420() const override { return ycbcr420 && shrinks; }

  // Called with a decoded frame and the caller's own copy of the settings: when the frame came
  // smaller than its picture, the resize is pinned to the pixel size computed from the full
  // picture, so that the effects give what they give after a full decode.
  void PinResize(EffectsOptions& options, const LImageBuffer& image) const;

 private:
  QVEffectsResizeProperties request;  // the request the pipeline will use, as the first one
  bool smooth = false;                // a smoothing shrink: a smaller decode may do its first part
  bool sampling = false;              // a nearest-neighbour shrink: a decoder may take its samples
  bool ycbcr420 = false;
  bool shrinks = false;  // the last GetLeastSize found a shrink on both sides

  // The target of a width x height picture, noted with it; whether it shrinks both sides.
  bool NoteTarget(int32_t width, int32_t height);
  int32_t fullWidth = 0, fullHeight = 0;
  int32_t targetWidth = 0, targetHeight = 0;
};
