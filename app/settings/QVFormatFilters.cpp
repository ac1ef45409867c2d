#include "app/settings/QVFormatFilters.h"

#include "codecs/LImageCodec.h"
#include "effects/EffectsLoading.h"
#include "options/ConversionOptions.h"

namespace {

QVImageCodec FromId(int32_t id) {
  QVImageCodec codec;
  codec.codec = codec.outputIndex = (id >= 0 && id < kImageCodecCount) ? id : -1;
  return codec;
}

bool IsRaw(int32_t id) { return id >= 25 && id <= 40; }

bool RefusedAsWatermark(int32_t id) {
  switch (id) {
    case -1: case 13: case 14: case 27: case 29: case 30: case 31: case 39: case 40: case 46: case 47:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool QVConvertibleFormatFilter::Allows(const QVImageCodec& codec, int mode) {
  return IsOutputCodecAllowed(codec, mode);
}

bool QVConvertibleFormatFilter::IsFormatAllowed(LImageCodec id, int mode) {
  return Allows(FromId(id.Get()), mode);
}

bool QVPopularFormatFilter::Allows(const QVImageCodec& codec, int mode) {
  int32_t id = codec.codec;
  if (id >= kImageCodecCount || IsOutputKindBeyondRegistry(codec.outputIndex)) id = -1;
  if (IsRaw(id)) return false;
  return IsOutputCodecAllowed(codec, mode);
}

bool QVPopularFormatFilter::IsFormatAllowed(LImageCodec id, int mode) {
  return Allows(FromId(id.Get()), mode);
}

bool QVWatermarkImageFilter::Allows(const QVImageCodec& codec, int mode) {
  if (RefusedAsWatermark(codec.codec)) return false;
  return IsOutputCodecAllowed(codec, mode);
}

bool QVWatermarkImageFilter::IsFormatAllowed(LImageCodec id, int mode) {
  return Allows(FromId(id.Get()), mode);
}

bool QVWatermarkDialogFilter::Allows(const QVImageCodec& codec, int mode) {
  if (IsRaw(codec.codec) || IsOutputKindBeyondRegistry(codec.outputIndex)) return false;
  return QVWatermarkImageFilter::Allows(codec, mode);
}

bool QVWatermarkDialogFilter::IsFormatAllowed(LImageCodec id, int mode) {
  return Allows(FromId(id.Get()), mode);
}

void BuildWatermarkImageFileTypes(std::string* out) {
  static const struct {
    const char* extension;
    int32_t id;
  } kTypes[] = {{".bmp", 0}, {".gif", 2}, {".jpg", 7}, {".jpeg", 8}, {".png", 17}, {".tif", 43}, {".tiff", 43}};
  for (const auto& t : kTypes) {
    if (!QVWatermarkDialogFilter::Allows(FromId(t.id), 2)) continue;
    if (!out->empty()) *out += ";";
    *out += "*";
    *out += t.extension;
  }
}
