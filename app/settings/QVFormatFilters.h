// The format filters that the main window's file dialogs, its output-format box, the conversion
// and the watermark image's chooser pass; each ends in the registry's rules for the mode
// (2 open, 3 save).
#pragma once

#include <cstdint>
#include <string>

#include "codecs/LImageCodecFilter.h"

struct QVImageCodec;

// Every format the registry allows in the mode.
class QVConvertibleFormatFilter final : public LImageCodecFilter {
 public:
  bool IsFormatAllowed(LImageCodec id, int mode) override;
  static bool Allows(const QVImageCodec& codec, int mode);
};

// The shorter "Popular images" list: no camera raw formats.
class QVPopularFormatFilter final : public LImageCodecFilter {
 public:
  bool IsFormatAllowed(LImageCodec id, int mode) override;
  static bool Allows(const QVImageCodec& codec, int mode);
};

// Images a watermark may be: no documents, multi-picture or some raw formats.
class QVWatermarkImageFilter final : public LImageCodecFilter {
 public:
  bool IsFormatAllowed(LImageCodec id, int mode) override;
  static bool Allows(const QVImageCodec& codec, int mode);
};

// The watermark chooser's "Preferred images": the watermark filter without any raw format or
// output of its own.
class QVWatermarkDialogFilter final : public LImageCodecFilter {
 public:
  bool IsFormatAllowed(LImageCodec id, int mode) override;
  static bool Allows(const QVImageCodec& codec, int mode);
};

// Appends "*.bmp;*.gif;..." of the watermark chooser's preferred images to out.
void BuildWatermarkImageFileTypes(std::string* out);
