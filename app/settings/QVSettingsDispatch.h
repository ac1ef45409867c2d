// The entries that choose and run the settings window of an output format: the output-format
// settings command and the format factory of the HTML5 page's settings.
#pragma once

#include <cstdint>

class AKView;
class LImageBuffer;
class LImageEncodeSettings;
struct QVImageMultiEncodeSettings;

// The encode settings window of the format on the record; true (nothing shown) for a format
// without one.
bool ShowEncodeSettingsDialog(AKView* parentView, int32_t formatId, LImageEncodeSettings* settings);
// The output-format settings command: formatId is the output's registry format or -1. PBM and
// PGM first set the PNM type to their own. True after OK, or when the format has no window.
bool ShowFormatOptionsDialog(AKView* parentView, int32_t formatId, LImageEncodeSettings* settings,
                             QVImageMultiEncodeSettings* multiFrame, bool compressMode);
// The PNM family shares one record: PBM and PGM write their own type, set here.
void ApplyFormatPnmType(int32_t formatId, LImageEncodeSettings* settings);
// The Compress command's window of the format with a picture for the projected size. PNG takes
// a smaller preview picture with the size the conversion writes (outputWidth x outputHeight);
// the other formats measure image as it is.
bool ShowCompressDialog(AKView* parentView, int32_t formatId, const LImageBuffer* image,
                        LImageEncodeSettings* settings, bool compressMode, int32_t outputWidth = 0,
                        int32_t outputHeight = 0);
