// The file types the watermark image's chooser offers, built from the format registry: one entry
// over every allowed image ("All images", or the shorter "Preferred images" when that pattern
// would pass 259 characters), then one entry per format. Each entry is a text and a pattern, both
// ended by a NUL byte. The settings dialogs' background-image chooser takes the same list.
#pragma once

#include <string>

class LImageCodecFilter;

// Which formats a watermark may be, and the preferred ones' pattern ("*.bmp;*.gif;..."): the
// program wires the main window's choices here. Without them every format that can be opened
// counts, and the preferred pattern is left out.
void SetWatermarkChooserFormats(LImageCodecFilter* filter, void (*preferredTypes)(std::string* out));

// Appends the list to out; false when it stays empty.
bool BuildWatermarkFileFilter(std::string& out);
