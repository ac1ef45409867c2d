// One record per image format id 0..54: its names, what its files can hold, the settings window
// that sets its encoder and the name a command line gives it. Every reader of a format fact (the
// codec registry, the batch, the output-format box, the settings windows and the command line,
// whose launcher links no library above the base) reads it here, so the table is a header's.
#pragma once

#include <cstdint>

constexpr int32_t kImageCodecCount = 55;

// What a format's files can hold, beside pixels; pages are the record's multiFrame.
enum : uint16_t {
  kFormatHoldsAlpha = 1,          // transparency: pictures written keep alpha, not flattened
  kFormatHoldsColourProfile = 2,  // the picture's profile; the others get sRGB pixels
  kFormatHoldsExif = 4,
  kFormatHoldsXmp = 8,
  kFormatHoldsFrames = 16,  // an animation
  // A drawing, rendered at a resolution chosen when read (PDF, AI, SVG); an output of one keeps
  // a drawing drawn. EPS, written only and from pixels, is none.
  kFormatHoldsDrawing = 32,
  // A camera's sensor data, developed when read: the picture's size comes of the development,
  // so its decode is never reduced ahead.
  kFormatHoldsSensorData = 64,
  // A grey picture in one grey channel with its grey profile (PDF's page pictures).
  kFormatHoldsGreyProfile = 128,
  // Exif and XMP as items its encoder writes beside the picture (HEIF, AVIF), handed to the
  // encoder with the settings rather than put into the finished file.
  kFormatHoldsMetadataItems = 256,
  // A photograph as its own encoded data, kept when nothing changes its pixels (PDF's pages).
  kFormatHoldsEncodedPictures = 512,
  // A document of pages, each a picture of its own with its own profile (PDF, TIFF): combined
  // pictures go into one as its pages, and a drawing of pages is rendered page by page.
  kFormatHoldsPages = 1024,
  // A lock its owner sets with a password, asked for before the file is read (PDF).
  kFormatHoldsPasswordLock = 2048,
  // A drawing in PDF's language, read by the PDF reader (PDF, and AI, which is PDF inside).
  kFormatHoldsPdfDrawing = 4096,
  // A drawing in SVG's XML text, read by the SVG reader and made smaller by the SVG reducer.
  kFormatHoldsSvgDrawing = 8192,
  // Pictures coded as 4:2:0 YCbCr planes, which its encoder takes as they are (JPEG, and WebP
  // unless its lossless option is chosen).
  kFormatHoldsYCbCr420 = 16384,
  // A camera's whole sensor frame as the RAW family's developer gives it (DNG and the RAW
  // family; CR3 and GPR are developed otherwise): a few pixels off 3:2, cut to it when read.
  kFormatHoldsCameraFrame = 32768,
};

// The settings window of a format's encoder. The quality window sets compression; the others
// set encoder options, and the main window's button names them so.
enum class LFormatSettingsWindow : uint8_t { kNone, kQuality, kBmp, kIco, kIcns, kPdf, kPng, kPnm };
// The window the output-format options and Compress commands open for a format whose encoder
// has none: GIF's frame timing, SVG's tracing.
enum class LFormatOptionsWindow : uint8_t { kNone, kGifFrames, kSvg };
// Whose frame options (timing, one file or a file per frame) an animation output takes.
enum class LFormatFrameOptions : uint8_t { kNone, kGif, kWebP };
// Work of a format's library that two workers never enter at once: PDF interpretation, the
// AVIF encoder. Both take one lock.
enum class LFormatOneAtATime : uint8_t { kNone, kDecode, kEncode };

struct LImageCodecRecord {
  const char* key;          // persisted name, matched exactly when read back
  const char* displayName;  // shown to the user
  const char* description;  // long name of the file-type lists
  uint8_t canRead;
  uint8_t canWrite;
  uint8_t hasEncodeOptions;
  // Pages or frames: N, Y, or C where a source of several goes into one file or a file each as
  // the user answers (GIF, APNG, TIFF, WebP); a Y format always takes them all.
  uint8_t multiFrame;
  int32_t componentIndex;  // the component that reading needs, -1 for none
  uint16_t holds;          // kFormatHolds...
  LFormatSettingsWindow settingsWindow;
  const char* settingsCaption;  // that window's title; null without one
  const char* boxText;          // the output-format box's descriptive entry; null for none
  const char* commandLineName;  // what -OutputFormat takes (any case); null when it takes none
  LFormatOptionsWindow optionsWindow = LFormatOptionsWindow::kNone;
  // A PNM-family member that always writes one type (PBM 3, PGM 4); -1 for the type chosen.
  int8_t pnmType = -1;
  // JPG and JPEG: two names of one encoder, whose options and window are JPEG's.
  bool jpeg = false;
  // The extension a written file takes when it is not the first the format answers to (HEIF
  // writes ".heif": ".heic" is the HEIC output's); null for the first.
  const char* outputExtension = nullptr;
  // An output picture wider or taller than refusedSide, or of more pixels than refusedPixels,
  // is refused (0: no limit of the format's own); one past fittedSide is scaled down to it.
  int32_t refusedSide = 0;
  int64_t refusedPixels = 0;
  int32_t fittedSide = 0;
  LFormatFrameOptions frameOptions = LFormatFrameOptions::kNone;
  LFormatOneAtATime oneAtATime = LFormatOneAtATime::kNone;
  // One of the camera makers' raw photographs (the RAW developer's own family; DNG, CR3 and
  // GPR are not), which the list of popular formats and the watermark's box leave out.
  bool rawFamily = false;
  // Whether the image watermark takes a file of it as its picture: documents and drawings have
  // no one picture, and a few camera and multi-picture files are read as none the watermark
  // can use.
  bool watermarkPicture = true;
};

namespace image_format_records {
constexpr uint8_t Y = 1;
constexpr uint8_t N = 0;
constexpr uint8_t C = 2;
constexpr uint16_t A = kFormatHoldsAlpha, P = kFormatHoldsColourProfile, E = kFormatHoldsExif,
                   X = kFormatHoldsXmp, F = kFormatHoldsFrames, D = kFormatHoldsDrawing,
                   S = kFormatHoldsSensorData, G = kFormatHoldsGreyProfile,
                   M = kFormatHoldsMetadataItems, K = kFormatHoldsEncodedPictures,
                   Pg = kFormatHoldsPages, Lk = kFormatHoldsPasswordLock,
                   Pd = kFormatHoldsPdfDrawing, Sd = kFormatHoldsSvgDrawing,
                   Yc = kFormatHoldsYCbCr420, Cf = kFormatHoldsCameraFrame;
using W = LFormatSettingsWindow;
using O = LFormatOptionsWindow;
using FO = LFormatFrameOptions;
using L = LFormatOneAtATime;

constexpr LImageCodecRecord RawFamily(LImageCodecRecord record) {
  record.rawFamily = true;
  return record;
}
constexpr LImageCodecRecord NoWatermark(LImageCodecRecord record) {
  record.watermarkPicture = false;
  return record;
}

// Keys are stored in users' settings: "RawSignma" must stay as it is.
// clang-format off
inline constexpr LImageCodecRecord kRecords[kImageCodecCount] = {
    {"BMP", "BMP", "Microsoft Bitmap", Y, Y, Y, N, -1, A, W::kBmp, "BMP Encoding Settings",
     "BMP - Windows Bitmap", "BMP"},
    {"DNG", "DNG", "Digital Negative", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr, nullptr,
     nullptr},
    {"GIF", "GIF", "Graphics Interchange Format", Y, Y, N, C, -1, A | F, W::kNone, nullptr,
     "GIF - Compuserve GIF", "GIF", O::kGifFrames, -1, false, nullptr, 0, 0, 0, FO::kGif},
    {"HEIF", "HEIF", "High Efficiency Image File Format", Y, Y, Y, Y, -1, A | P | E | M,
     W::kQuality, "HEIF Compression Settings", "HEIF - High Efficiency Image File", "HEIC", O::kNone, -1,
     false, ".heif"},
    {"ICNS", "ICNS", "Apple Icon Image Format", Y, Y, Y, N, -1, A, W::kIcns,
     "ICNS Encoding Settings", "ICNS - Apple Icon", nullptr},
    {"ICO", "ICO", "Microsoft Icon", Y, Y, Y, N, -1, A, W::kIco, "ICO Encoding Settings",
     "ICO - Windows Icon", "ICO"},
    {"Maya IFF", "Maya IFF", "Maya IFF", Y, Y, N, N, -1, A, W::kNone, nullptr,
     "IFF - Maya Image File Format", "Maya IFF"},
    {"JPG", "JPG", "Joint Photographic Experts Group", Y, Y, Y, N, -1, P | E | X | Yc, W::kQuality,
     "JPEG Compression Settings", "JPG - JPEG Format (.jpg)", "JPG", O::kNone, -1, true},
    {"JPEG", "JPEG", "Joint Photographic Experts Group", Y, Y, Y, N, -1, P | E | X | Yc, W::kQuality,
     "JPEG Compression Settings", "JPEG - JPEG Format (.jpeg)", "JPEG", O::kNone, -1, true},
    {"JPEG Stereoscopic", "JPEG Stereoscopic", "JPEG Stereoscopic", Y, N, N, N, -1, 0, W::kNone,
     nullptr, nullptr, nullptr},
    {"JPEG2000", "JPEG 2000", "JPEG 2000", Y, Y, Y, N, -1, A | P, W::kQuality,
     "JPEG 2000 Compression Settings", "JPEG 2000 - JPEG 2000 Format", nullptr},
    {"OpenEXR", "OpenEXR", "Industrial Light and Magic (ILM) OpenEXR", Y, N, N, N, -1, 0, W::kNone,
     nullptr, nullptr, nullptr},
    {"PCX", "PCX", "Personal Computer Exchange", Y, Y, N, N, -1, 0, W::kNone, nullptr,
     "PCX - Personal Computer eXchange", "PCX"},
    NoWatermark({"PDF", "PDF", "Adobe Portable Document Format", Y, Y, Y, Y, -1, P | D | G | K | Pg | Lk | Pd, W::kPdf,
     "PDF Encoding Settings", "PDF - Portable Document Format", "PDF", O::kNone, -1, false,
     nullptr, 0, 0, 0, FO::kNone, L::kDecode}),
    NoWatermark({"AI", "AI", "Adobe Illustrator Format", Y, N, N, Y, -1, D | Pd, W::kNone, nullptr, nullptr,
     nullptr}),
    {"PGF", "PGF", "Progressive Graphics File", Y, Y, Y, N, 3, A, W::kQuality,
     "PGF Compression Settings", "PGF - Progressive Graphics File", "PGF"},
    {"APNG", "APNG", "Animated Portable Network Graphics", Y, Y, N, C, -1, A | F, W::kNone, nullptr,
     "APNG - Animated Portable Network Graphics", nullptr},
    {"PNG", "PNG", "Portable Network Graphics", Y, Y, N, N, -1, A | P | E | X, W::kPng,
     "PNG Encoding Settings", "PNG - Portable Network Graphics", "PNG"},
    {"PNM", "PNM", "Portable Anymap", Y, Y, Y, N, -1, 0, W::kPnm, "PNM Encoding Settings",
     "PNM - Portable Image", "PNM"},
    {"PBM", "PBM", "Portable Anymap", Y, Y, Y, N, -1, 0, W::kPnm, "PNM Encoding Settings",
     "PBM - Portable BitMap", "PBM", O::kNone, 3},
    {"PGM", "PGM", "Portable Anymap", Y, Y, Y, N, -1, 0, W::kPnm, "PNM Encoding Settings",
     "PGM - Portable GrayMap", "PGM", O::kNone, 4},
    {"PPM", "PPM", "Portable Anymap", Y, Y, Y, N, -1, 0, W::kPnm, "PNM Encoding Settings",
     "PPM - Portable PixelMap", "PPM"},
    {"PSD", "PSD", "Adobe Photoshop Document", Y, Y, N, N, -1, A | P, W::kNone, nullptr,
     "PSD - Adobe Photoshop", nullptr},
    {"PSB", "PSB", "Adobe Photoshop Large Document", Y, N, N, N, -1, A, W::kNone, nullptr, nullptr,
     nullptr},
    {"RAS", "RAS", "Sun Raster", Y, Y, N, N, -1, 0, W::kNone, nullptr, "RAS - Sun Raster", "RAS"},
    RawFamily({"RAW", "RAW", "Raw Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr, nullptr,
     nullptr}),
    RawFamily({"RawCanon", "Raw Canon", "Canon Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr,
     nullptr, nullptr}),
    NoWatermark(RawFamily({"RawEpson", "Raw Epson", "Epson Digital Photograph", Y, N, N, N, 4, S | Cf, W::kNone, nullptr,
     nullptr, nullptr})),
    RawFamily({"RawFuji", "Raw Fuji", "Fuji Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr, nullptr,
     nullptr}),
    NoWatermark(RawFamily({"RawKodak", "Raw Kodak", "Kodak Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr,
     nullptr, nullptr})),
    NoWatermark(RawFamily({"RawLeaf", "Raw Leaf", "Leaf Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr, nullptr,
     nullptr})),
    NoWatermark(RawFamily({"RawMinolta", "Raw Minolta", "Minolta Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr,
     nullptr, nullptr})),
    RawFamily({"RawNikon", "Raw Nikon", "Nikon Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr,
     nullptr, nullptr}),
    RawFamily({"RawOlympus", "Raw Olympus", "Olympus Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr,
     nullptr, nullptr}),
    RawFamily({"RawPanasonic", "Raw Panasonic", "Panasonic Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone,
     nullptr, nullptr, nullptr}),
    RawFamily({"RawPentax", "Raw Pentax", "Pentax Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr,
     nullptr, nullptr}),
    RawFamily({"RawSamsung", "Raw Samsung", "Samsung Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr,
     nullptr, nullptr}),
    RawFamily({"RawSony", "Raw Sony", "Sony Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr, nullptr,
     nullptr}),
    RawFamily({"RawMamiya", "Raw Mamiya", "Mamiya Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr,
     nullptr, nullptr}),
    NoWatermark(RawFamily({"RawRed", "Raw Red", "Red Digital Photograph", Y, N, N, N, 4, S | Cf, W::kNone, nullptr, nullptr,
     nullptr})),
    NoWatermark(RawFamily({"RawSignma", "Raw Signma", "Sigma Digital Photograph", Y, N, N, N, 4, E | S | Cf, W::kNone, nullptr,
     nullptr, nullptr})),
    {"SVG", "SVG", "Scalable Vector Graphics", Y, Y, N, N, -1, A | D | Sd, W::kNone, nullptr,
     "SVG - Scalable Vector Graphics", "SVG", O::kSvg},
    {"TGA", "TGA", "Avid TARGA", Y, Y, N, N, -1, A, W::kNone, nullptr, "TGA - Truvision Targa",
     "TGA"},
    {"TIFF", "TIFF", "Tagged Image File Format", Y, Y, N, C, 5, A | P | E | X | Pg, W::kNone, nullptr,
     "TIFF - Tagged Image File Format", "TIFF"},
    {"WBMP", "WBMP", "Wireless Bitmap", Y, Y, N, N, -1, 0, W::kNone, nullptr,
     "WBMP - Wireless Bitmap", "WBMP"},
    {"WEBP", "WEBP", "WebP", Y, Y, Y, C, 6, A | P | E | X | F | Yc, W::kQuality,
     "WebP Compression Settings", "WEBP - WebP Image File Format", "WEBP", O::kNone, -1,
     false, nullptr, 10000, 0, 16383, FO::kWebP},
    NoWatermark({"MPO", "MPO", "Multi-Picture Format", Y, N, N, Y, -1, 0, W::kNone, nullptr, nullptr, nullptr}),
    NoWatermark({"DJVU", "DJVU", "DjVu", Y, N, N, Y, 0, 0, W::kNone, nullptr, nullptr, nullptr}),
    {"DDS", "DDS", "DDS", Y, N, N, N, -1, 0, W::kNone, nullptr, nullptr, nullptr},
    {"DIB", "DIB", "DIB", Y, Y, N, N, -1, 0, W::kNone, nullptr, "DIB - Microsoft Bitmap", "DIB"},
    {"EPS", "EPS", "Encapsulated PostScript", N, Y, N, N, -1, 0, W::kNone, nullptr,
     "EPS - Encapsulated PostScript", "EPS", O::kNone, -1, false, nullptr, 0, 49000000},
    {"XCF", "XCF", "XCF", Y, N, N, N, -1, 0, W::kNone, nullptr, nullptr, nullptr},
    {"CR3", "CR3", "CR3", Y, N, N, N, -1, S, W::kNone, nullptr, nullptr, nullptr},
    {"AVIF", "AVIF", "AVIF", Y, Y, Y, N, 7, A | P | M, W::kQuality, "AVIF Compression Settings",
     "AVIF - AV1 Image File Format", "AVIF", O::kNone, -1, false, nullptr, 10000, 0, 0,
     FO::kNone, L::kEncode},
    {"GPR", "GPR", "GPR", Y, N, N, N, 8, S, W::kNone, nullptr, nullptr, nullptr},
};
// clang-format on
}  // namespace image_format_records

inline constexpr const LImageCodecRecord (&kImageFormatRecords)[kImageCodecCount] =
    image_format_records::kRecords;
