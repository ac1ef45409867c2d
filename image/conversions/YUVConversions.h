// Converters between the luma/chroma formats (7 packed 4:2:2, 8 and 9 planar 4:2:0 in video and
// full range, 10 NV12) and the packed RGB formats, and between luma/chroma layouts. Fixed-point
// BT.601 with 10 fraction bits. Each takes (destination, source) already allocated in their
// own formats at the same size and returns false when a pair, size or plane does not suit it.
#pragma once

#include <cstdint>

class LImageBuffer;

// 8 or 9 into 0..4.
bool ConvertVideoYUV420ToBGRA(LImageBuffer& dst, const LImageBuffer& src);
bool ConvertFullYUV420ToBGRA(LImageBuffer& dst, const LImageBuffer& src);
bool ConvertYUV420ToPacked(LImageBuffer& dst, const LImageBuffer& src);
// Keeps later 4:2:0 -> 32-bit conversions to the loops every x86-64 processor has (the wider
// ones give the same bytes); false returns to the best loops of this processor.
void SetYUVToRGBBaseline(bool baselineOnly);
// 7 into 0..4.
bool ConvertYUYVToPacked(LImageBuffer& dst, const LImageBuffer& src);

// 0..6 into 7, 8 or 9.
bool ConvertPackedToYUYV(LImageBuffer& dst, const LImageBuffer& src);
bool ConvertPackedToYUV420(LImageBuffer& dst, const LImageBuffer& src);
bool ConvertBGRAToVideoYUV420(LImageBuffer& dst, const LImageBuffer& src);
bool ConvertBGRAToFullYUV420(LImageBuffer& dst, const LImageBuffer& src);
// Rows y and y + 1 of format 0 (rows 1: the last row of an odd height) into their luma rows and
// their chroma row of 9, as ConvertBGRAToFullYUV420 converts them: for a picture made by rows.
void ConvertBGRARowsToFullYUV420(const uint8_t* const bgra[2], int rows, uint8_t* const luma[2],
                                 uint8_t* cb, uint8_t* cr, int width);

// Between layouts: 8 -> 7, 7 -> 8, 8 -> 9, 9 -> 8.
bool ConvertYUV420ToYUYV(LImageBuffer& dst, const LImageBuffer& src);
bool ConvertYUYVToYUV420(LImageBuffer& dst, const LImageBuffer& src);
bool ConvertVideoToFullRange(LImageBuffer& dst, const LImageBuffer& src);
bool ConvertFullToVideoRange(LImageBuffer& dst, const LImageBuffer& src);
// 10 -> 8; re-creates dst as format 8 with strides rounded up to 16 bytes.
bool ConvertNV12ToYUV420(LImageBuffer& dst, const LImageBuffer& src);
