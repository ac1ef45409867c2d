// The least size a source must be decoded at for its file's effects: where the effects only
// shrink the image in one resize step, a decoder that can decode smaller for less work may do
// so, as long as every frame still covers the resize target.
#pragma once

#include <cstdint>
#include <string>

class EffectsOptions;

// Reads a source's upright width and height from its header without decoding pixels; false
// when it cannot tell. Wired by whoever has such a reader for the format.
using QVImageSizeProbe = bool (*)(const char* path, int32_t formatId, int32_t* width,
                                  int32_t* height);
void SetImageSizeProbe(QVImageSizeProbe probe);

// Whether the effects are one resize step and nothing else, in pixel or percentage terms (no
// physical units, whose pixels depend on the resolution only decoding tells).
bool IsSingleResizeStep(const EffectsOptions& effects);

// True, with the least width and height every frame must keep, when the effects allow decoding
// below full size and the probe knows the source's size; false (decode at full size)
// otherwise. Called before the source is opened.
bool PlanDecodeSize(const EffectsOptions& effects, int32_t inputId, const std::string& sourcePath,
                    int32_t* minWidth, int32_t* minHeight);
