/*
 * Checks the table of image formats and what is built on it. An LImageCodec carries just an id and
 * answers from that id's record, so the tests walk the ids, and often one past either end, against
 * expected sets and rows. From there they follow the ways an id is found (file name, detected file
 * type, stored key) and the ways formats are offered: a filter decides per id and mode, an
 * iterator walks the allowed ids, and the list builders turn these into the entries and patterns
 * of a file dialog. Mode 2 stands for opening and mode 3 for saving.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../base/SettingsTestSupport.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageCodecFilter.h"

namespace {

// Copies the extensions out of the list as plain strings, in table order, so that tests can
// compare whole vectors. An id without a record gives an empty vector.
std::vector<std::string> Extensions(int32_t id) {
  LStringListTemplate<char> list;
  LImageCodec(id).GetExtensions(list);
  std::vector<std::string> out;
  for (uint64_t i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

TEST(FormatRegistry, EveryIdHasARecordAndExtensions) {
  std::set<std::string> keys;
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    SCOPED_TRACE(id);
    LImageCodec codec(id);
    ASSERT_NE(GetImageCodecRecord(id), nullptr);
    EXPECT_STRNE(codec.GetKey(), "");
    EXPECT_STRNE(codec.GetDisplayName(), "");
    EXPECT_STRNE(codec.GetDescription(), "");
    EXPECT_TRUE(keys.insert(codec.GetKey()).second) << "keys must be unique";
    // The first extension names the id back.
    LImageCodec back;
    // Fails if an extension is listed under two formats and the lookup meets the other one first,
    // since the id that comes back would then differ.
    EXPECT_TRUE(
        back.SetFromFileName((std::string("/a/b/name") + codec.GetFirstExtension()).c_str()));
    EXPECT_EQ(back.id, id);
    EXPECT_FALSE(Extensions(id).empty());
  }
  int tableEntries = 0;
  for (int32_t i = 0; i < kImageCodecExtensionCount; ++i) {
    ASSERT_NE(GetImageCodecExtension(i), nullptr);
    EXPECT_TRUE(IsValidImageCodecId(GetImageCodecExtension(i)->id));
    ++tableEntries;
  }
  EXPECT_EQ(tableEntries, 68);
  EXPECT_EQ(GetImageCodecExtension(68), nullptr);
  // Valid ids run from 0 to 54, so 55 is the first one past the table.
  EXPECT_EQ(GetImageCodecRecord(55), nullptr);
  EXPECT_EQ(GetImageCodecRecord(-1), nullptr);
}

TEST(FormatRegistry, RecordSample) {
  struct Row {
    int32_t id;
    const char *key, *display, *description;
    bool read, write, options, multi;
    int32_t component;
  };
  // The key column is what SaveToSettings stores and LoadFromSettings matches exactly. Changing
  // the spelling of a key makes settings saved under the old one fall back to the default format.
  const Row rows[] = {
      {0, "BMP", "BMP", "Microsoft Bitmap", true, true, true, false, -1},
      {1, "DNG", "DNG", "Digital Negative", true, false, false, false, 4},
      {10, "JPEG2000", "JPEG 2000", "JPEG 2000", true, true, true, false, -1},
      {13, "PDF", "PDF", "Adobe Portable Document Format", true, true, true, true, -1},
      {15, "PGF", "PGF", "Progressive Graphics File", true, true, true, false, 3},
      {40, "RawSignma", "Raw Signma", "Sigma Digital Photograph", true, false, false, false, 4},
      {43, "TIFF", "TIFF", "Tagged Image File Format", true, true, false, true, 5},
      {45, "WEBP", "WEBP", "WebP", true, true, true, true, 6},
      {47, "DJVU", "DJVU", "DjVu", true, false, false, true, 0},
      {50, "EPS", "EPS", "Encapsulated PostScript", false, true, false, false, -1},
      {53, "AVIF", "AVIF", "AVIF", true, true, true, false, 7},
      {54, "GPR", "GPR", "GPR", true, false, false, false, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    LImageCodec c(r.id);
    EXPECT_STREQ(c.GetKey(), r.key);
    EXPECT_STREQ(c.GetDisplayName(), r.display);
    EXPECT_STREQ(c.GetDescription(), r.description);
    EXPECT_EQ(c.CanRead(), r.read);
    EXPECT_EQ(c.CanWrite(), r.write);
    EXPECT_EQ(c.HasEncodeOptions(), r.options);
    EXPECT_EQ(c.IsMultiFrame(), r.multi);
    EXPECT_EQ(c.GetComponentIndex(), r.component);
  }
}

TEST(FormatRegistry, FlagColumns) {
  const std::set<int32_t> multi = {2, 3, 13, 14, 16, 43, 45, 46, 47};
  const std::set<int32_t> options = {0, 3, 4, 5, 7, 8, 10, 13, 15, 18, 19, 20, 21, 45, 53};
  const std::set<int32_t> encoderButton = {0, 4, 5, 13, 18, 19, 20, 21};
  int writable = 0;
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    LImageCodec c(id);
    EXPECT_EQ(c.IsMultiFrame(), multi.count(id) == 1) << id;
    EXPECT_EQ(c.HasEncodeOptions(), options.count(id) == 1) << id;
    // The question is the reverse of the set: the eight ids listed answer false, and all others
    // true, including the unknown ids checked below.
    EXPECT_EQ(c.UsesCompressionSettings(), encoderButton.count(id) == 0) << id;
    writable += c.CanWrite();
  }
  EXPECT_EQ(writable, 28);  // the 27 of the save list and SVG
  // Ids without a record give empty strings, not null, so the text can be compared or copied
  // without a check. The flags are false and the component index is -1.
  for (int32_t id : {-1, 55, 56, 59, 1000}) {
    LImageCodec c(id);
    EXPECT_STREQ(c.GetKey(), "");
    EXPECT_STREQ(c.GetDisplayName(), "");
    EXPECT_STREQ(c.GetFirstExtension(), "");
    EXPECT_TRUE(Extensions(id).empty());
    EXPECT_FALSE(c.CanRead() || c.CanWrite() || c.HasEncodeOptions() || c.IsMultiFrame());
    EXPECT_EQ(c.GetComponentIndex(), -1);
    EXPECT_TRUE(c.UsesCompressionSettings());
  }
}

// Every format a conversion writes has its record: the box's entry, and a settings window whose
// caption says what it sets (compression or the encoder's options) where the format has options.
// The columns of what a file holds are the formats' own: a picture with transparency, a profile,
// Exif or XMP written to a format without the column loses it.
TEST(FormatRegistry, OutputFormatRecords) {
  int writable = 0, windows = 0;
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    SCOPED_TRACE(id);
    const LImageCodec c(id);
    // The record is used without a null check, which holds only because the loop stays within 0
    // and kImageCodecCount - 1.
    const LImageCodecRecord& r = *GetImageCodecRecord(id);
    // The getter must turn the record's null caption into an empty string, because building a
    // std::string from null is undefined.
    const std::string caption = c.GetSettingsCaption();
    EXPECT_EQ(r.settingsCaption != nullptr, r.settingsWindow != LFormatSettingsWindow::kNone);
    // The rule runs one way only. FlagColumns lists 15 formats with encode options while 16
    // windows are counted below, so one format has a window without the flag.
    if (r.hasEncodeOptions) {
      EXPECT_NE(r.settingsWindow, LFormatSettingsWindow::kNone);
    }
    if (r.settingsWindow != LFormatSettingsWindow::kNone) {
      ++windows;
      EXPECT_TRUE(r.canWrite);
      // The quality window sets compression; the others the encoder's options.
      const std::string ends = r.settingsWindow == LFormatSettingsWindow::kQuality
                                   ? " Compression Settings"
                                   : " Encoding Settings";
      // The size test has to come first: with a caption shorter than the ending, the subtraction
      // would wrap and compare would throw. Being strict, it also demands some text before the
      // ending.
      EXPECT_TRUE(caption.size() > ends.size() &&
                  caption.compare(caption.size() - ends.size(), ends.size(), ends) == 0)
          << caption;
    } else {
      EXPECT_EQ(caption, "");
    }
    if (!r.canWrite) {
      EXPECT_EQ(r.boxText, nullptr);
      EXPECT_EQ(r.commandLineName, nullptr);
      // Formats that can't be written have no entry in the box, so the checks below are for
      // writable ones.
      continue;
    }
    ++writable;
    ASSERT_NE(r.boxText, nullptr);
    // "PNG - Portable Network Graphics": the box's entry begins with the format's short name.
    const std::string box = r.boxText;
    EXPECT_NE(box.find(" - "), std::string::npos) << box;
  }
  EXPECT_EQ(writable, 28);
  EXPECT_EQ(windows, 16);

  const std::set<int32_t> alpha = {0, 2, 3, 4, 5, 6, 10, 15, 16, 17, 22, 23, 41, 42, 43, 45, 53};
  const std::set<int32_t> profile = {3, 7, 8, 10, 13, 17, 22, 43, 45, 53};
  const std::set<int32_t> xmp = {7, 8, 17, 43, 45};
  const std::set<int32_t> frames = {2, 16, 45};
  // Runs from -1 to 55, so that both ids just outside the table are seen to hold nothing.
  for (int32_t id = -1; id <= kImageCodecCount; ++id) {
    const LImageCodec c(id);
    EXPECT_EQ(c.Holds(kFormatHoldsAlpha), alpha.count(id) == 1) << id;
    EXPECT_EQ(c.Holds(kFormatHoldsColourProfile), profile.count(id) == 1) << id;
    EXPECT_EQ(c.Holds(kFormatHoldsXmp), xmp.count(id) == 1) << id;
    EXPECT_EQ(c.Holds(kFormatHoldsFrames), frames.count(id) == 1) << id;
    // Exif: the formats that hold XMP, and HEIF, DNG and the camera formats but Epson and Red.
    const bool exif =
        xmp.count(id) || id == 1 || id == 3 || (id >= 25 && id <= 40 && id != 27 && id != 39);
    EXPECT_EQ(c.SupportsExif(), exif) << id;
    // An animation is a multi-frame file.
    if (c.Holds(kFormatHoldsFrames)) {
      EXPECT_TRUE(c.IsMultiFrame()) << id;
    }
  }
}

// What the program asks of an output or input format is the format's record: every id (and one
// past either end) answers from its own row, and the formats named are the only ones answering.
TEST(FormatRegistry, BehaviourFieldsAreTheRecords) {
  // The defaults are the answers of a format with no special behaviour, so kNamed needs rows only
  // for the exceptions. A new format that differs in one of these fields needs a row there, or the
  // loop below fails on it.
  struct Expected {
    int32_t id;
    bool jpeg = false;
    bool drawing = false;
    LFormatOptionsWindow options = LFormatOptionsWindow::kNone;
    LFormatFrameOptions frames = LFormatFrameOptions::kNone;
    int32_t pnmType = -1;
    const char* outputExtension = nullptr;
    int32_t refusedSide = 0, fittedSide = 0;
    int64_t refusedPixels = 0;
    LFormatOneAtATime oneAtATime = LFormatOneAtATime::kNone;
    // Only three bits are compared through this field. The other Holds bits are checked in the
    // loop by conditions on the id, so setting one of them here has no effect.
    uint16_t alsoHolds = 0;  // of the grey-profile, metadata-item and encoded-picture bits
  };
  const Expected kNamed[] = {
      {kImageCodecJPG, true},
      {kImageCodecJPEG, true},
      {kImageCodecPDF, false, true, LFormatOptionsWindow::kNone, LFormatFrameOptions::kNone, -1,
       nullptr, 0, 0, 0, LFormatOneAtATime::kDecode,
       kFormatHoldsGreyProfile | kFormatHoldsEncodedPictures},
      {kImageCodecAI, false, true},
      {kImageCodecSVG, false, true, LFormatOptionsWindow::kSvg},
      {kImageCodecGIF, false, false, LFormatOptionsWindow::kGifFrames, LFormatFrameOptions::kGif},
      {kImageCodecWEBP, false, false, LFormatOptionsWindow::kNone, LFormatFrameOptions::kWebP, -1,
       ".webp", 10000, 16383},
      {kImageCodecPBM, false, false, LFormatOptionsWindow::kNone, LFormatFrameOptions::kNone, 3},
      {kImageCodecPGM, false, false, LFormatOptionsWindow::kNone, LFormatFrameOptions::kNone, 4},
      {kImageCodecHEIF, false, false, LFormatOptionsWindow::kNone, LFormatFrameOptions::kNone, -1,
       ".heif", 0, 0, 0, LFormatOneAtATime::kNone, kFormatHoldsMetadataItems},
      {kImageCodecAVIF, false, false, LFormatOptionsWindow::kNone, LFormatFrameOptions::kNone, -1,
       ".avif", 10000, 0, 0, LFormatOneAtATime::kEncode, kFormatHoldsMetadataItems},
      {kImageCodecEPS, false, false, LFormatOptionsWindow::kNone, LFormatFrameOptions::kNone, -1,
       ".eps", 0, 0, 49000000},
  };
  for (int32_t id = -1; id <= kImageCodecCount; ++id) {
    SCOPED_TRACE(id);
    // Begins with the plain defaults for this id; a matching row then replaces the whole
    // expectation, not single fields.
    Expected e{id};
    for (const Expected& named : kNamed) {
      if (named.id == id) e = named;
    }
    const LImageCodec c(id);
    EXPECT_EQ(c.IsJpeg(), e.jpeg);
    EXPECT_EQ(c.Holds(kFormatHoldsDrawing), e.drawing);
    // A camera's sensor data: DNG, the RAW family, CR3 and GPR.
    EXPECT_EQ(c.Holds(kFormatHoldsSensorData),
              id == kImageCodecDNG || (id >= kImageCodecRAW && id <= kImageCodecRawSigma) ||
                  id == kImageCodecCR3 || id == kImageCodecGPR);
    // The RAW family's developer leaves DNG's and the family's frames off 3:2, not CR3's or GPR's.
    EXPECT_EQ(c.Holds(kFormatHoldsCameraFrame),
              id == kImageCodecDNG || (id >= kImageCodecRAW && id <= kImageCodecRawSigma));
    for (const uint16_t bit :
         {kFormatHoldsGreyProfile, kFormatHoldsMetadataItems, kFormatHoldsEncodedPictures})
      EXPECT_EQ(c.Holds(bit), (e.alsoHolds & bit) != 0) << bit;
    // Documents of pages, the locked one, the drawings by their readers, the 4:2:0 coders.
    EXPECT_EQ(c.Holds(kFormatHoldsPages), id == kImageCodecPDF || id == kImageCodecTIFF);
    EXPECT_EQ(c.Holds(kFormatHoldsPasswordLock), id == kImageCodecPDF);
    EXPECT_EQ(c.Holds(kFormatHoldsPdfDrawing), id == kImageCodecPDF || id == kImageCodecAI);
    EXPECT_EQ(c.Holds(kFormatHoldsSvgDrawing), id == kImageCodecSVG);
    EXPECT_EQ(c.Holds(kFormatHoldsYCbCr420), e.jpeg || id == kImageCodecWEBP);
    // Each reader of a drawing reads drawings only.
    if (c.Holds(kFormatHoldsPdfDrawing) || c.Holds(kFormatHoldsSvgDrawing)) {
      EXPECT_TRUE(c.Holds(kFormatHoldsDrawing));
    }
    // The animations and TIFF's pages ask for one file or a file each; PDF's and HEIF's do not.
    EXPECT_EQ(c.AsksOneFileOrEach(), id == kImageCodecGIF || id == kImageCodecAPNG ||
                                         id == kImageCodecTIFF || id == kImageCodecWEBP);
    if (c.AsksOneFileOrEach()) {
      EXPECT_TRUE(c.IsMultiFrame());
    }
    EXPECT_EQ(c.DecodesOneAtATime(), e.oneAtATime == LFormatOneAtATime::kDecode);
    EXPECT_EQ(c.EncodesOneAtATime(), e.oneAtATime == LFormatOneAtATime::kEncode);
    EXPECT_EQ(c.GetOptionsWindow(), e.options);
    EXPECT_EQ(c.GetFrameOptions(), e.frames);
    EXPECT_EQ(c.GetPnmType(), e.pnmType);
    // Files are written with the first extension unless the record names another. HEIF shows the
    // difference: its first extension is .heic, but its output gets .heif.
    EXPECT_STREQ(c.GetOutputExtension(),
                 e.outputExtension ? e.outputExtension : c.GetFirstExtension());
    const LImageCodecRecord* r = GetImageCodecRecord(id);
    // Ids -1 and 55 have no record. The questions above must still be answered for them through
    // LImageCodec, while the limits below are read straight from the record.
    if (!r) continue;
    EXPECT_EQ(r->refusedSide, e.refusedSide);
    EXPECT_EQ(r->fittedSide, e.fittedSide);
    EXPECT_EQ(r->refusedPixels, e.refusedPixels);
    // A format with frame options holds an animation.
    if (e.frames != LFormatFrameOptions::kNone) {
      EXPECT_TRUE(c.Holds(kFormatHoldsFrames));
    }
  }
}

TEST(FormatRegistry, ExtensionLookup) {
  struct Case {
    const char* path;
    int32_t id;
  };
  // Letter case is ignored and only the part after the last dot counts, so a.b.c.tiff is 43 and
  // archive.tar.gz is nothing. Both slashes separate folders: a dot before the last one, as in
  // dir.jpg\name, is not an extension. The match is on the whole extension, so .jpeg2 is not
  // .jpeg.
  const Case cases[] = {
      {"/home/u/Pictures/IMG_0001.JPG", 7},
      {"photo.jpeg", 8},
      {"photo.JpE", 8},
      {"scan.jfif", 8},
      {"C:\\dir\\pic.TiF", 43},
      {"a.b.c.tiff", 43},
      {"drawing.svgz", 41},
      {"anim.avifs", 53},
      {"stereo.jps", 9},
      {"icon.apng", 16},
      {"x.png", 17},
      {"raw.CR3", 52},
      {"archive.tar.gz", -1},
      {"README", -1},
      {"/folder.png/file", -1},
      {"dir.jpg\\name", -1},
      {"trailing.", -1},
      {"x.jpeg2", -1},
      {"", -1},
      {nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "(null)");
    // Starts from a valid id, 5, to show that a failed lookup resets it to -1 and doesn't leave
    // the old format in place.
    LImageCodec codec(5);
    EXPECT_EQ(codec.SetFromFileName(c.path), c.id != -1);
    EXPECT_EQ(codec.id, c.id);
  }
}

TEST(FormatRegistry, NameInFileIsTheExtensionsOwn) {
  struct Case {
    int32_t id;
    const char* path;
    const char* name;  // null: the record's
  };
  // A name comes back only if the extension belongs to the same format as the id. A PNG named
  // x.heic must not be reported as HEIC.
  const Case cases[] = {
      {kImageCodecHEIF, "/p/IMG_1.HEIC", "HEIC"}, {kImageCodecHEIF, "x.heic", "HEIC"},
      {kImageCodecHEIF, "x.heif", nullptr},       {kImageCodecHEIF, "x", nullptr},
      {kImageCodecPNG, "x.heic", nullptr},  // found by content: the extension names another
      {kImageCodecJPG, "x.jpg", nullptr},         {kImageCodecNone, "x.heic", nullptr},
      {kImageCodecHEIF, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "(null)");
    const char* name = LImageCodec(c.id).GetNameInFile(c.path);
    if (c.name)
      EXPECT_STREQ(name, c.name);
    else
      EXPECT_EQ(name, nullptr);
  }
}

TEST(FormatRegistry, ExtensionsInTableOrder) {
  // The order of the table rows matters: GetFirstExtension returns the first of them, and the
  // patterns of the file dialog list them in this order.
  EXPECT_EQ(Extensions(8), (std::vector<std::string>{".jpeg", ".jpe", ".jfif"}));
  EXPECT_EQ(Extensions(37), (std::vector<std::string>{".arw", ".srf", ".sr2"}));
  struct First {
    int32_t id;
    const char* extension;
  };
  for (const First& f : {First{8, ".jpeg"}, First{3, ".heic"}, First{43, ".tif"},
                         First{53, ".avif"}, First{41, ".svg"}, First{16, ".apng"}}) {
    EXPECT_STREQ(LImageCodec(f.id).GetFirstExtension(), f.extension) << f.id;
  }
}

TEST(FormatRegistry, FileTypeCodes) {
  struct Case {
    int code;
    int32_t id;
  };
  // Several codes may lead to one format: 57 and 58 both give 26, and 72, 147 and 148 all give 18.
  // Codes with no format, negative ones included, give -1.
  for (const Case& c :
       {Case{2, 10}, Case{30, 14}, Case{41, 0}, Case{57, 26}, Case{58, 26}, Case{63, 43},
        Case{72, 18}, Case{116, 29}, Case{118, 17}, Case{138, 8}, Case{140, 8}, Case{146, 48},
        Case{147, 18}, Case{148, 18}, Case{0, -1}, Case{1, -1}, Case{141, -1}, Case{-3, -1}}) {
    EXPECT_EQ(ImageCodecFromFileType(c.code), c.id) << c.code;
  }
  // Codes the map lacks are named by their extension items where those name a format.
  EXPECT_EQ(ImageCodecFromDetection(0, ".TGA\0"), kImageCodecTGA);
  // The extension items lie end to end, each closed by a null. The literal's own terminator adds
  // an empty item after the last one.
  EXPECT_EQ(ImageCodecFromDetection(103, ".XCF\0"), kImageCodecXCF);
  EXPECT_EQ(ImageCodecFromDetection(75, ".ZIP\0"), -1);
  EXPECT_EQ(ImageCodecFromDetection(133, ".COM\0.SYS\0"), -1);
  EXPECT_EQ(ImageCodecFromDetection(41, ".BMP\0.DIB\0"), kImageCodecBMP);
  // The same item names TGA with code 0 but nothing with -1: a negative code is refused before the
  // extensions are looked at.
  EXPECT_EQ(ImageCodecFromDetection(-1, ".TGA\0"), -1);
  EXPECT_TRUE(IsSvgFormatId(41));
  EXPECT_FALSE(IsSvgFormatId(42));
}

class FormatRegistrySettings : public qvtest::SettingsTest {};

TEST_F(FormatRegistrySettings, KeysRoundTrip) {
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    LImageCodec(id).SaveToSettings("Settings", "OutputFormat");
    LImageCodec loaded;
    // The default is 17, so for any other id a key that isn't found again shows up as a 17 in the
    // comparison.
    loaded.LoadFromSettings("Settings", "OutputFormat", 17);
    EXPECT_EQ(loaded.id, id);
  }
  char stored[260];
  // The loop saved the ids in turn under one name, so the key of the last, 54, is what remains.
  GetSettingString("Settings", "OutputFormat", "", stored);
  EXPECT_STREQ(stored, "GPR");

  struct Case {
    const char* text;
    int32_t defaultId;
    int32_t id;
  };
  // The last two rows show that the default is checked too: with -1 or 55 the result is -1 even
  // though PNG is a valid key. Otherwise an empty or unknown text gives the default.
  const Case cases[] = {
      {"jpeg", 17, 17},  // keys match exactly, letter case included
      {"RawSignma", 17, 40}, {"JPEG", 17, 8}, {"", 2, 2},
      {"Nonsense", 0, 0},    {"PNG", -1, -1}, {"PNG", 55, -1},
  };
  for (const Case& c : cases) {
    SetSettingString("Settings", "Format", c.text);
    // Starts from 3, which no row expects, so a load that left the id untouched would be noticed.
    LImageCodec loaded(3);
    loaded.LoadFromSettings("Settings", "Format", c.defaultId);
    EXPECT_EQ(loaded.id, c.id) << c.text << " default " << c.defaultId;
  }
  // An invalid id stores nothing.
  DeleteSetting("Settings", "Missing");
  LImageCodec(99).SaveToSettings("Settings", "Missing");
  EXPECT_FALSE(SettingExists("Settings", "Missing"));
}

TEST(FormatFilter, DefaultAnswers) {
  LImageCodecFilter filter;
  struct Case {
    int32_t id;
    int mode;
    bool allowed;
  };
  // The default filter goes by what a format can do: 23 is read but not written, 50 written but
  // not read. SVG, 41, is the exception, refused in both modes although its record says it can be
  // written. Modes other than 2 and 3 allow nothing.
  const Case cases[] = {{0, 2, true},   {0, 3, true},   {41, 2, false}, {41, 3, false},
                        {50, 2, false}, {50, 3, true},  {23, 2, true},  {23, 3, false},
                        {52, 2, true},  {52, 3, false}, {0, 1, false},  {0, 4, false},
                        {-1, 2, false}, {55, 3, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(filter.IsFormatAllowed(c.id, c.mode), c.allowed) << c.id << " mode " << c.mode;
  }
  // Without a filter nothing is refused, not even SVG or a mode that the default filter doesn't
  // know.
  EXPECT_TRUE(IsFormatAllowedBy(nullptr, 41, 7));
}

// A window that offers only a few formats.
class OnlyFilter : public LImageCodecFilter {
 public:
  explicit OnlyFilter(std::set<int32_t> ids) : ids_(std::move(ids)) {}
  bool IsFormatAllowed(LImageCodec id, int mode) override {
    // Asks the base class as well, so the set can only narrow the default answer. Listing 41
    // doesn't bring SVG back.
    return ids_.count(id.id) && LImageCodecFilter::IsFormatAllowed(id, mode);
  }

 private:
  std::set<int32_t> ids_;
};

std::vector<int32_t> Walk(LImageCodecFilter* filter, int mode) {
  std::vector<int32_t> ids;
  // The iterator must already stand on the first allowed id when it is built, because current is
  // read before the first call of Next.
  for (LImageCodecIterator it(filter, mode); !it.IsAtEnd(); it.Next()) ids.push_back(it.current);
  return ids;
}

TEST(FormatFilter, Iterator) {
  OnlyFilter few({5, 17, 41, 54});
  // SVG drops out in both modes, and 54, which is read but not written, drops out when saving.
  EXPECT_EQ(Walk(&few, 2), (std::vector<int32_t>{5, 17, 54}));
  EXPECT_EQ(Walk(&few, 3), (std::vector<int32_t>{5, 17}));
  EXPECT_TRUE(Walk(&few, 1).empty());
  LImageCodecIterator atEnd(&few, 1);
  // With nothing allowed the iterator starts at its end, 55, which is one past the last id.
  // Calling Next there must not move it further.
  EXPECT_EQ(atEnd.current, 55);
  atEnd.Next();
  EXPECT_EQ(atEnd.current, 55);
  EXPECT_EQ(Walk(nullptr, 2).size(), 55u);
}

struct ListEntry {
  int32_t id;
  std::string text, pattern;
};

// Copies the linked entries into strings and frees the list at once, so a failing assert in the
// caller can't leak it. The caller learns through ok whether the build succeeded.
std::vector<ListEntry> BuildList(int mode, LImageCodecFilter* filter, bool* ok) {
  FormatFilterEntry* list = nullptr;
  *ok = BuildFormatFilterList(list, mode, filter);
  std::vector<ListEntry> out;
  for (FormatFilterEntry* e = list; e; e = e->next) {
    out.push_back({e->id.id, e->text.CStr(), e->pattern.CStr()});
  }
  FreeFileTypeList(list);
  // FreeFileTypeList takes the pointer by reference and resets it, so no dangling list is left
  // behind.
  EXPECT_EQ(list, nullptr);
  return out;
}

TEST(FormatFilter, SaveList) {
  LImageCodecFilter filter;
  bool ok = false;
  std::vector<ListEntry> list = BuildList(3, &filter, &ok);
  ASSERT_TRUE(ok);
  std::set<int32_t> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    ids.insert(list[i].id);
    if (i) {
      // Strictly less, so two entries may not share a text. strcmp compares bytes, which puts
      // capitals before small letters: AVIF comes ahead of Adobe Portable Document Format because
      // V sorts before d.
      EXPECT_LT(strcmp(list[i - 1].text.c_str(), list[i].text.c_str()), 0);
    }
    EXPECT_EQ(list[i].text,
              std::string(LImageCodec(list[i].id).GetDescription()) + " (" + list[i].pattern + ")");
  }
  EXPECT_EQ(ids, (std::set<int32_t>{0,  2,  3,  4,  5,  6,  7,  8,  10, 12, 13, 15, 16, 17,
                                    18, 19, 20, 21, 22, 24, 42, 43, 44, 45, 49, 50, 53}));
  EXPECT_EQ(list.front().text, "AVIF (*.avif;*.avifs)");
  bool sawBmp = false;
  for (const ListEntry& e : list) sawBmp |= e.text == "Microsoft Bitmap (*.bmp)";
  EXPECT_TRUE(sawBmp);
}

TEST(FormatFilter, OpenList) {
  LImageCodecFilter filter;
  bool ok = false;
  std::vector<ListEntry> list = BuildList(2, &filter, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(list.size(), 52u);  // 55 less SVG, EPS and CR3
  for (const ListEntry& e : list) {
    // CR3 has no line of its own although the filter allows it for opening. Its extension is
    // appended to the Canon line, id 26, instead.
    EXPECT_TRUE(e.id != 41 && e.id != 50 && e.id != 52) << e.id;
    if (e.id == 26) {
      EXPECT_EQ(e.text, "Canon Digital Photograph (*.cr2;*.crw;*.cr3)");
    }
    if (e.id == 8) {
      EXPECT_EQ(e.pattern, "*.jpeg;*.jpe;*.jfif");
    }
  }
  // Without CR3 the Canon line loses its extension.
  class NoCr3 : public LImageCodecFilter {
    // The override is private here but still reached, since the call goes through the base class,
    // where the method is public.
    bool IsFormatAllowed(LImageCodec id, int mode) override {
      return id.id != 52 && LImageCodecFilter::IsFormatAllowed(id, mode);
    }
  } noCr3;
  LStringLongTemplate<char> pattern;
  EXPECT_TRUE(BuildFormatPattern(pattern, 26, 2, &noCr3));
  EXPECT_STREQ(pattern.CStr(), "*.cr2;*.crw");

  FormatFilterEntry* none = nullptr;
  // A build that finds no format returns false and leaves the pointer null, so the caller has
  // nothing to free.
  EXPECT_FALSE(BuildFormatFilterList(none, 1, &filter));
  OnlyFilter nothing({});
  EXPECT_FALSE(BuildFormatFilterList(none, 3, &nothing));
  EXPECT_EQ(none, nullptr);
}

TEST(FormatFilter, Patterns) {
  LImageCodecFilter filter;
  LStringLongTemplate<char> pattern;
  // Old text in the output shows that a refused format clears the pattern and doesn't just return
  // false.
  pattern = "stale";
  EXPECT_FALSE(BuildFormatPattern(pattern, 41, 3, &filter));
  EXPECT_TRUE(pattern.IsEmpty());
  EXPECT_TRUE(BuildFormatPattern(pattern, 17, 2, &filter));
  EXPECT_STREQ(pattern.CStr(), "*.png");

  EXPECT_TRUE(BuildFormatFilterListAll(pattern, 2, &filter));
  std::string all = pattern.CStr();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // joined pattern follows the order of the ids, not the sorted order of the list.
  EXPECT_EQ(all.rfind("*.bmp;*.dng;*.gif;*.heic;*.heif;", 0), 0u);
  EXPECT_NE(all.find(";*.cr3;"), std::string::npos);
  EXPECT_EQ(all.find("*.svg"), std::string::npos);
  EXPECT_EQ(all.find("*.eps"), std::string::npos);
  EXPECT_TRUE(BuildFormatFilterListAll(pattern, 2, nullptr));
  // Each extension contributes one star. The total equals the 68 rows of the extension table, so
  // the *.cr3 that the Canon line borrows isn't counted a second time.
  EXPECT_EQ(std::count(pattern.CStr(), pattern.CStr() + pattern.Length(), '*'), 68);
}

TEST(FormatFilter, PatternText) {
  // The ids are given as 17 and 0, but the list is sorted by text, so the Bitmap entry comes
  // first.
  OnlyFilter two({17, 0});
  FormatFilterEntry* list = nullptr;
  ASSERT_TRUE(BuildFormatFilterList(list, 3, &two));
  LStringLongTemplate<char> text;
  BuildFilterPatternText(list, text);
  const char expected[] =
      "Microsoft Bitmap (*.bmp)\0*.bmp\0Portable Network Graphics (*.png)\0*.png\0";
  // The text holds nulls between its parts, so both sides are built with explicit lengths; a plain
  // C string comparison would stop after the first description. sizeof - 1 drops the literal's own
  // terminator and keeps the null that closes the last pattern.
  EXPECT_EQ(std::string(text.CStr(), text.Length()), std::string(expected, sizeof expected - 1));
  // An entry without a pattern is left out.
  list->pattern.Clear();
  BuildFilterPatternText(list, text);
  // The length is 33 for the description, 5 for the pattern and a null after each, 40 in all. The
  // Bitmap text from the first build is gone, so the output is replaced, not appended to.
  EXPECT_EQ(std::string(text.CStr(), text.Length()),
            std::string("Portable Network Graphics (*.png)\0*.png\0", 40));
  FreeFileTypeList(list);
}

}  // namespace
