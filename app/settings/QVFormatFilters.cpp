/*
 * Decides which image formats a dialog or list may offer and builds the wildcard list of the
 * watermark chooser. Each filter has a static test on a codec, and its IsFormatAllowed turns an id
 * into a codec and hands it to that test, so both routes give the same answer. A test first
 * refuses what its own list leaves out, then leaves the last word for the mode to
 * IsOutputCodecAllowed.
 */
#include "app/settings/QVFormatFilters.h"

#include "codecs/LImageCodec.h"
#include "effects/EffectsLoading.h"
#include "options/ConversionOptions.h"

bool QVConvertibleFormatFilter::Allows(const QVImageCodec& codec, int mode) {
  return IsOutputCodecAllowed(codec, mode);
}

bool QVConvertibleFormatFilter::IsFormatAllowed(LImageCodec id, int mode) {
  return Allows(QVImageCodec::OfFormat(id.Get()), mode);
}

bool QVPopularFormatFilter::Allows(const QVImageCodec& codec, int mode) {
  // A raw format is refused only while the codec has no output kind; one with a non-zero kind goes
  // on to the mode's rules.
  if (!codec.output.Kind() && LImageCodec(codec.codec).InRawFamily()) return false;
  return IsOutputCodecAllowed(codec, mode);
}

bool QVPopularFormatFilter::IsFormatAllowed(LImageCodec id, int mode) {
  return Allows(QVImageCodec::OfFormat(id.Get()), mode);
}

bool QVWatermarkImageFilter::Allows(const QVImageCodec& codec, int mode) {
  if (!LImageCodec(codec.codec).MakesWatermarkPicture()) return false;
  return IsOutputCodecAllowed(codec, mode);
}

bool QVWatermarkImageFilter::IsFormatAllowed(LImageCodec id, int mode) {
  return Allows(QVImageCodec::OfFormat(id.Get()), mode);
}

bool QVWatermarkDialogFilter::Allows(const QVImageCodec& codec, int mode) {
  // Either condition alone refuses here, unlike in the popular filter, where a raw format with an
  // output kind can still pass.
  if (LImageCodec(codec.codec).InRawFamily() || codec.output.Kind()) return false;
  return QVWatermarkImageFilter::Allows(codec, mode);
}

bool QVWatermarkDialogFilter::IsFormatAllowed(LImageCodec id, int mode) {
  return Allows(QVImageCodec::OfFormat(id.Get()), mode);
}

void BuildWatermarkImageFileTypes(std::string* out) {
  // The pictures a watermark is usually made of, each with every extension that names it.
  static constexpr int32_t kTypes[] = {kImageCodecBMP,  kImageCodecGIF, kImageCodecJPG,
                                       kImageCodecJPEG, kImageCodecPNG, kImageCodecTIFF};
  for (const int32_t id : kTypes) {
    if (!QVWatermarkDialogFilter::Allows(QVImageCodec::OfFormat(id), kImageCodecModeOpen)) continue;
    for (int32_t i = 0; const LImageCodecExtension* entry = GetImageCodecExtension(i); ++i) {
      if (entry->id != id) continue;
      // Text already in out is kept and gets a separator too, so "*.bmp" followed by gif becomes
      // "*.bmp;*.gif".
      if (!out->empty()) *out += ";";
      *out += "*";
      *out += entry->extension;
    }
  }
}
