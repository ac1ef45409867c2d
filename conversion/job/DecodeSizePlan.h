// The least size a source must be decoded at for its file's effects: where the effects shrink
// the image in one resize step, a decoder that can decode smaller for less work may do so.
#pragma once

#include <cstdint>
#include <string>

class EffectsOptions;

// True, with the least width and height every frame must keep, when the effects allow decoding
// below full size; false (decode at full size) otherwise. Called before the source is opened.
bool PlanDecodeSize(const EffectsOptions& effects, int32_t inputId, const std::string& sourcePath,
                    int32_t* minWidth, int32_t* minHeight);
