// The table of image formats: one record per format id 0..54 (key, names, capabilities, the
// component that reading needs) and the file-name extensions that name them. Every query on an
// id outside 0..54 answers empty text, false or -1.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"
#include "codecs/ImageFormatRecords.h"
#include "image/model/MemoryImageType.h"

constexpr int32_t kImageCodecExtensionCount = 68;

// Format ids that code elsewhere names on purpose.
enum : int32_t {
  kImageCodecNone = -1,
  kImageCodecBMP = 0,
  kImageCodecDNG = 1,
  kImageCodecGIF = 2,
  kImageCodecHEIF = 3,
  kImageCodecICNS = 4,
  kImageCodecICO = 5,
  kImageCodecMayaIFF = 6,
  kImageCodecJPG = 7,
  kImageCodecJPEG = 8,
  kImageCodecJPEGStereo = 9,
  kImageCodecJPEG2000 = 10,
  kImageCodecOpenEXR = 11,
  kImageCodecPCX = 12,
  kImageCodecPDF = 13,
  kImageCodecAI = 14,
  kImageCodecPGF = 15,
  kImageCodecAPNG = 16,
  kImageCodecPNG = 17,
  kImageCodecPNM = 18,
  kImageCodecPBM = 19,
  kImageCodecPGM = 20,
  kImageCodecPPM = 21,
  kImageCodecPSD = 22,
  kImageCodecPSB = 23,
  kImageCodecRAS = 24,
  kImageCodecRAW = 25,
  kImageCodecRawCanon = 26,
  kImageCodecRawKodak = 29,
  kImageCodecRawSigma = 40,
  kImageCodecSVG = 41,
  kImageCodecTGA = 42,
  kImageCodecTIFF = 43,
  kImageCodecWBMP = 44,
  kImageCodecWEBP = 45,
  kImageCodecMPO = 46,
  kImageCodecDJVU = 47,
  kImageCodecDDS = 48,
  kImageCodecDIB = 49,
  kImageCodecEPS = 50,
  kImageCodecXCF = 51,
  kImageCodecCR3 = 52,
  kImageCodecAVIF = 53,
  kImageCodecGPR = 54,
};

// Modes of the format filter and the file-type lists.
enum : int {
  kImageCodecModeOpen = 2,
  kImageCodecModeSave = 3,
};

struct LImageCodecExtension {
  const char* extension;  // lower case, leading dot
  int32_t id;
  // The format's name in a file of this extension, where it is another than the record's
  // (HEIC, HEIF's other name, which only the extension tells); null for the record's.
  const char* name = nullptr;
};

// The record of an id; null outside 0..54.
const LImageCodecRecord* GetImageCodecRecord(int32_t id);
// Entry `index` (0..67) of the extension table in its fixed order; null outside.
const LImageCodecExtension* GetImageCodecExtension(int32_t index);

constexpr bool IsValidImageCodecId(int32_t id) {
  return static_cast<uint32_t>(id) < uint32_t(kImageCodecCount);
}

class LImageCodec {
 public:
  LImageCodec(int32_t value = kImageCodecNone) : id(value) {}

  int32_t Get() const { return id; }
  bool IsValid() const { return IsValidImageCodecId(id); }
  bool operator==(const LImageCodec& other) const { return id == other.id; }
  bool operator==(int32_t other) const { return id == other; }

  // The id of the file name's extension (after the last separator, any letter case); -1 and
  // false when the extension is missing or unknown.
  bool SetFromFileName(const char* path);

  const char* GetKey() const;
  const char* GetDisplayName() const;
  const char* GetDescription() const;
  // The first extension of the id in table order (".jpeg" for JPEG, ".tif" for TIFF).
  const char* GetFirstExtension() const;
  // The extension a file written in the format takes: the record's, else the first.
  const char* GetOutputExtension() const;
  // Appends every extension of the id, in table order.
  void GetExtensions(LStringListTemplate<char>& list) const;
  // The name the file's extension gives the format, where it is another than the record's
  // ("HEIC" for ".heic"); null when the extension names it as the record does, or names
  // another format.
  const char* GetNameInFile(const char* path) const;

  bool CanRead() const;
  bool CanWrite() const;
  bool HasEncodeOptions() const;
  bool IsMultiFrame() const;
  // Whether a source of several frames goes into one file or a file each as the user answers.
  bool AsksOneFileOrEach() const;
  int32_t GetComponentIndex() const;
  // Whether its files can hold every one of the kFormatHolds... bits given.
  bool Holds(uint16_t what) const;
  LFormatSettingsWindow GetSettingsWindow() const;
  LFormatOptionsWindow GetOptionsWindow() const;
  LFormatFrameOptions GetFrameOptions() const;
  // Whether its decoder, or its encoder, is entered by one worker at a time.
  bool DecodesOneAtATime() const;
  bool EncodesOneAtATime() const;
  // The PNM type the format always writes; -1 for any other (PNM and PPM included).
  int32_t GetPnmType() const;
  // JPG or JPEG: one encoder under two names. Inline: the launcher links no codec library.
  bool IsJpeg() const { return IsValid() && kImageFormatRecords[id].jpeg; }
  // The settings window's title; "" for a format without one.
  const char* GetSettingsCaption() const;
  // False only for the formats whose settings window sets encoder options rather than
  // compression (BMP, ICNS, ICO, PDF and the anymap family); true otherwise, invalid ids too.
  bool UsesCompressionSettings() const;
  // One of the camera makers' raw photographs (the record's rawFamily).
  bool InRawFamily() const { return IsValid() && kImageFormatRecords[id].rawFamily; }
  // Whether the image watermark takes a file of it as its picture; never for an invalid id.
  bool MakesWatermarkPicture() const {
    return IsValid() && kImageFormatRecords[id].watermarkPicture;
  }
  // Whether its files can carry Exif metadata.
  bool SupportsExif() const { return Holds(kFormatHoldsExif); }

  // Formats persist as their keys.
  void SaveToSettings(const char* section, const char* key) const;
  // The format whose key equals the stored text exactly; the default id when nothing stored
  // matches; -1 when the default itself is invalid.
  void LoadFromSettings(const char* section, const char* key, int32_t defaultId);

  int32_t id;
};

// The format a content-detection file-type code stands for; -1 for codes that name none.
int32_t ImageCodecFromFileType(int fileType);
// The format of a file that content detection recognised: the code's own, or else the first of
// the extension items it gave (".TGA", ...) that names a format, as for the TGA code that the
// map above lacks; -1 when neither names one.
int32_t ImageCodecFromDetection(int fileType, const char* extensions);
inline bool IsSvgFormatId(int32_t id) { return id == kImageCodecSVG; }
