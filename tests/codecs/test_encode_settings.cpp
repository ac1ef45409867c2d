/*
 * Tests the image encoder settings: their defaults, the range rules of their setters, and how they
 * are saved to and loaded from the settings store. The plain tests work on objects in memory,
 * while the fixture tests write text under one section and check what a load makes of it. Setters
 * and loading treat bad values differently from member to member, some clamping, some falling back
 * to a default and some keeping the old value, so the expected values are spelled out case by
 * case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "../base/SettingsTestSupport.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageEncodeSettings.h"

namespace {

constexpr const char* kSection = "ImageEncode";

TEST(EncodeSettings, Defaults) {
  LImageEncodeSettings s;
  EXPECT_EQ(s.icns.formats, 0x200);
  // Bits 0, 4 and 8, the same value as ICO preset 0.
  EXPECT_EQ(s.ico.value, 0x111);
  EXPECT_EQ(s.jpeg.quality, 100);
  EXPECT_EQ(s.jpeg2000.mode, 1);
  EXPECT_EQ(s.jpeg2000.quality, 90);
  EXPECT_EQ(s.pdf.paperSize, 0);
  EXPECT_EQ(s.pdf.landscape, 0);
  EXPECT_EQ(s.pdf.margin, 0.0);
  EXPECT_EQ(s.pdf.resolutionX, 72.0);
  EXPECT_EQ(s.pdf.resolutionY, 72.0);
  EXPECT_EQ(s.pdf.positionMode, 1);
  EXPECT_EQ(s.pdf.scalingMode, 1);
  EXPECT_EQ(s.pdf.rotation, 0);
  EXPECT_EQ(s.pdf.quality, 100);
  EXPECT_FALSE(s.pdf.flag);
  EXPECT_EQ(s.bmp.GetPixelFormat(), 3);
  EXPECT_EQ(s.bmp.GetColour().ToWord(), 0xFFFFFFFFu);
  EXPECT_EQ(s.png.paletteSize, 0u);
  EXPECT_TRUE(s.png.flag);
  EXPECT_EQ(s.png.colour.ToWord(), 0xFFFFFFFFu);
  EXPECT_TRUE(s.png.GetExtraFlag());
  EXPECT_EQ(s.pnm.type, 5);
  EXPECT_EQ(s.pnm.threshold, 32);
  EXPECT_EQ(s.webp.compressionMode, 0);
  EXPECT_EQ(s.webp.quality, 90);
  EXPECT_EQ(s.pgf.mode, 0);
  EXPECT_EQ(s.pgf.quality, 1);
  EXPECT_EQ(s.avif.GetCompressionMode(), 0);
  EXPECT_EQ(s.avif.GetQuality(), 90);
  EXPECT_EQ(s.heif.GetCompressionMode(), 0);
  EXPECT_EQ(s.heif.GetQuality(), 90);
}

TEST(EncodeSettings, SettersClamp) {
  LCODEC_JPEG_EncodeSettings jpeg;
  // SetQuality returns the value it stored, so the return value shows the effect of the limit. The
  // argument is unsigned: 0xFFFFFFFF counts as too large and becomes 100.
  EXPECT_EQ(jpeg.SetQuality(250), 100);
  EXPECT_EQ(jpeg.SetQuality(0), 0);
  EXPECT_EQ(jpeg.SetQuality(0xFFFFFFFFu), 100);
  EXPECT_EQ(jpeg.SetQuality(55), 55);
  EXPECT_EQ(jpeg.GetQuality(), 55);

  LCODEC_JPEG2000_EncodeSettings j2k;
  j2k.SetMode(0);
  EXPECT_EQ(j2k.GetMode(), 0);
  j2k.SetMode(2);
  // An unknown mode is ignored and the earlier 0 stays; it does not go back to the default of 1.
  EXPECT_EQ(j2k.GetMode(), 0);
  EXPECT_EQ(j2k.SetQuality(100), 100);
  // Unlike JPEG, a quality above 100 is not clamped but replaced by the default, 90.
  EXPECT_EQ(j2k.SetQuality(101), 90);
  EXPECT_EQ(j2k.SetQuality(0), 0);
  j2k.SetDefaults();
  EXPECT_EQ(j2k.GetMode(), 1);
  EXPECT_EQ(j2k.GetQuality(), 90);

  LCODEC_BMP_EncodeSettings bmp;
  bmp.SetPixelFormat(1);
  bmp.SetPixelFormat(4);
  EXPECT_EQ(bmp.GetPixelFormat(), 1);

  struct Preset {
    int index;
    int32_t value;
  };
  for (const Preset& p : {Preset{0, 0x111}, Preset{1, 0x311}, Preset{2, 0}, Preset{-1, 0}}) {
    EXPECT_EQ(LCODEC_ICO_EncodeSettings::PresetValue(p.index), p.value) << p.index;
  }
  EXPECT_EQ(LCODEC_ICO_EncodeSettings::PresetIndex(0x111), 0);
  EXPECT_EQ(LCODEC_ICO_EncodeSettings::PresetIndex(0x311), 1);
  // The preset must match exactly: 0x113 holds all bits of 0x111 plus one more and is therefore no
  // preset.
  EXPECT_EQ(LCODEC_ICO_EncodeSettings::PresetIndex(0x113), -1);
  EXPECT_STREQ(GetIcoEntryKindName(9), "ICO256x256_32bpp_PNG");
  EXPECT_STREQ(GetIcoEntryKindName(12), "ICO24x24_32bpp");
  // Kinds run from 0 to 12, and 13 is the first without a name. The kind number is also the bit
  // number in the ICO value, so kind 9 is 0x200.
  EXPECT_EQ(GetIcoEntryKindName(13), nullptr);
}

class EncodeSettingsStore : public qvtest::SettingsTest {
 protected:
  // The fallback text makes a missing key distinguishable from one stored with an empty value.
  std::string Stored(const char* key) {
    char text[260];
    GetSettingString(kSection, key, "<absent>", text);
    return text;
  }
};

TEST_F(EncodeSettingsStore, PersistedMembersRoundTrip) {
  // The values set here differ from the constructor's defaults, so a member that is not saved or
  // not loaded shows up in the comparison.
  LImageEncodeSettings s;
  s.icns.formats = 0x0C3;
  s.ico.value = 0x1A05;
  s.jpeg.quality = 42;
  s.jpeg2000.mode = 0;
  s.jpeg2000.quality = 77;
  s.pdf.paperSize = 80;
  s.pdf.landscape = 1;
  s.pdf.margin = 12.0;
  s.pdf.positionMode = 2;
  s.pdf.scalingMode = 0;
  s.pdf.rotation = 3;
  s.pdf.quality = 60;
  s.pgf.mode = 1;
  s.pgf.quality = 9;
  s.bmp.depth = 2;
  s.pnm.type = 1;
  s.pnm.threshold = 200;
  s.webp.compressionMode = 1;
  s.webp.quality = 33;
  s.heif.compressionMode = 1;
  s.heif.quality = 44;
  // Kept by their own windows, not by Save.
  s.png.paletteSize = 256;
  s.avif.quality = 12;
  s.bmp.background.red = 0;
  s.Save();

  EXPECT_EQ(Stored("JPEGQuality"), "42");
  // The key holds the opposite of the member: landscape 1 is stored as portrait 0.
  EXPECT_EQ(Stored("PDFPaperPortrait"), "0");
  EXPECT_EQ(Stored("PDFMargin"), "12");
  // 0x1A05 has bits 0, 2, 9, 11 and 12 set, and each bit is stored under its own key. Bit 0 is the
  // 4bpp 16x16 entry.
  EXPECT_EQ(Stored("ICO16x16_4bpp_Legacy"), "1");
  EXPECT_EQ(Stored("ICO16x16_8bpp_Legacy"), "0");

  LImageEncodeSettings t;
  t.Load();
  EXPECT_EQ(t.icns.formats, 0x0C3);
  EXPECT_EQ(t.ico.value, 0x1A05);
  EXPECT_EQ(t.jpeg.quality, 42);
  EXPECT_EQ(t.jpeg2000.mode, 0);
  EXPECT_EQ(t.jpeg2000.quality, 77);
  EXPECT_EQ(t.pdf.paperSize, 80);
  EXPECT_EQ(t.pdf.landscape, 1);
  EXPECT_EQ(t.pdf.margin, 12.0);
  EXPECT_EQ(t.pdf.positionMode, 2);
  EXPECT_EQ(t.pdf.scalingMode, 0);
  EXPECT_EQ(t.pdf.rotation, 3);
  EXPECT_EQ(t.pdf.quality, 60);
  EXPECT_EQ(t.pgf.mode, 1);
  EXPECT_EQ(t.pgf.quality, 9);
  EXPECT_EQ(t.bmp.depth, 2);
  EXPECT_EQ(t.pnm.type, 1);
  EXPECT_EQ(t.pnm.threshold, 200);
  EXPECT_EQ(t.webp.compressionMode, 1);
  EXPECT_EQ(t.webp.quality, 33);
  EXPECT_EQ(t.heif.compressionMode, 1);
  EXPECT_EQ(t.heif.quality, 44);
  // These three were changed before Save but are not part of it, so the fresh object still has its
  // defaults.
  EXPECT_EQ(t.png.paletteSize, 0u);
  EXPECT_EQ(t.avif.quality, 90);
  EXPECT_EQ(t.bmp.background.ToWord(), 0xFFFFFFFFu);

  // Saving the quality alone touches nothing else.
  t.jpeg.quality = 7;
  // Changed in memory only; the stored value must remain 9 after the quality is saved.
  t.pgf.quality = 3;
  t.SaveJpegQuality();
  EXPECT_EQ(Stored("JPEGQuality"), "7");
  EXPECT_EQ(Stored("PGFQuality"), "9");
}

TEST_F(EncodeSettingsStore, EmptyStoreLoadsDefaults) {
  LImageEncodeSettings s;
  // Set away from the default so that the load has to write 0x111 itself, even though no key
  // exists.
  s.ico.value = 0;
  s.pdf.scalingMode = 1;
  s.Load();
  LImageEncodeSettings d;
  EXPECT_EQ(s.icns.formats, 512);
  EXPECT_EQ(s.ico.value, 0x111);
  EXPECT_EQ(s.jpeg.quality, 100);
  EXPECT_EQ(s.pdf.scalingMode, 3);  // the load default differs from the constructor's
  EXPECT_EQ(s.pdf.landscape, 0);
  EXPECT_EQ(s.bmp.depth, d.bmp.depth);
  EXPECT_EQ(s.pnm.type, d.pnm.type);
  EXPECT_EQ(s.heif.quality, 90);
}

TEST_F(EncodeSettingsStore, LoadChecksStoredValues) {
  struct Case {
    const char* key;
    const char* text;
    // A getter per case lets one loop check members of different structs; the ICNS getter casts so
    // that it fits the common return type.
    std::function<int32_t(const LImageEncodeSettings&)> field;
    int32_t expected;
  };
  auto jpegQ = [](const LImageEncodeSettings& s) { return s.jpeg.quality; };
  auto j2kQ = [](const LImageEncodeSettings& s) { return s.jpeg2000.quality; };
  auto j2kM = [](const LImageEncodeSettings& s) { return s.jpeg2000.mode; };
  auto pgfQ = [](const LImageEncodeSettings& s) { return s.pgf.quality; };
  auto pgfM = [](const LImageEncodeSettings& s) { return s.pgf.mode; };
  auto bmp = [](const LImageEncodeSettings& s) { return s.bmp.depth; };
  auto pnm = [](const LImageEncodeSettings& s) { return s.pnm.type; };
  auto paper = [](const LImageEncodeSettings& s) { return s.pdf.paperSize; };
  auto icns = [](const LImageEncodeSettings& s) { return int32_t(s.icns.formats); };
  // An out-of-range text usually gives the default and not the nearest limit: PGF quality 16
  // becomes 1, not 15. Empty text counts as missing and gives JPEG quality 100, while "abc" is
  // read as the number 0, which is a valid quality.
  const Case cases[] = {
      {"JPEGQuality", "250", jpegQ, 100},
      {"JPEGQuality", "-5", jpegQ, 100},
      {"JPEGQuality", "0", jpegQ, 0},
      {"JPEGQuality", "99", jpegQ, 99},
      {"JPEGQuality", "", jpegQ, 100},
      {"JPEGQuality", "abc", jpegQ, 0},
      {"JPEG2000Quality", "101", j2kQ, 90},
      {"JPEG2000Quality", "100", j2kQ, 100},
      {"JPEG2000Mode", "7", j2kM, 1},
      {"JPEG2000Mode", "0", j2kM, 0},
      {"PGFQuality", "0", pgfQ, 1},
      {"PGFQuality", "16", pgfQ, 1},
      {"PGFQuality", "15", pgfQ, 15},
      {"PGFMode", "2", pgfM, 0},
      {"BMPPixelFormat", "7", bmp, 3},
      {"BMPPixelFormat", "-1", bmp, 3},
      {"BMPPixelFormat", "0", bmp, 0},
      {"PNMType", "6", pnm, 5},
      {"PNMType", "0", pnm, 0},
      {"PDFPaperSize", "83", paper, 0},
      {"PDFPaperSize", "82", paper, 82},
      {"PDFPaperSize", "-1", paper, 0},
      {"ICNSFormat", "4095", icns, 4095},
  };
  for (const Case& c : cases) {
    SetSettingString(kSection, c.key, c.text);
    LImageEncodeSettings s;
    s.Load();
    EXPECT_EQ(c.field(s), c.expected) << c.key << " = \"" << c.text << "\"";
    // Removed so that the next case loads with only its own key present.
    DeleteSetting(kSection, c.key);
  }
}

TEST_F(EncodeSettingsStore, IcoBits) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> stored;
    int32_t value;
  };
  // Each case starts from 0x111 and changes single bits. In the fourth, "yes" sets bit 12 and "0x"
  // reads as zero and clears bit 8: 0x111 - 0x100 + 0x1000 = 0x1011.
  const Case cases[] = {
      {{}, 0x111},
      {{{"ICO256x256_32bpp_PNG", "1"}}, 0x311},
      {{{"ICO16x16_4bpp_Legacy", "0"}}, 0x110},
      {{{"ICO24x24_32bpp", "yes"}, {"ICO48x48_32bpp_Legacy", "0x"}}, 0x1011},
      {{{"ICO32x32_8bpp_Legacy", ""}}, 0x111},
  };
  for (const Case& c : cases) {
    // Clears all 13 keys, because a key left by an earlier case would change the bits of this one.
    for (int kind = 0; kind < 13; ++kind) DeleteSetting(kSection, GetIcoEntryKindName(kind));
    for (const auto& [key, text] : c.stored) SetSettingString(kSection, key, text);
    LImageEncodeSettings s;
    s.ico.value = 0;
    s.Load();
    EXPECT_EQ(s.ico.value, c.value) << std::hex << c.value;
  }
}

TEST_F(EncodeSettingsStore, PdfMember) {
  SetSettingString(kSection, "PDFPaperPortrait", "1");
  LCODEC_PDFImage_EncodeSettings pdf;
  // Starts at the opposite of the expected value, so the check fails if the load leaves the member
  // alone.
  pdf.landscape = 1;
  LoadPdfImageSettings(pdf);
  EXPECT_EQ(pdf.landscape, 0);
  SetSettingString(kSection, "PDFPaperPortrait", "0");
  LoadPdfImageSettings(pdf);
  EXPECT_EQ(pdf.landscape, 1);

  // Margins persist as whole millimetres, and no double breaks the conversion.
  for (double margin : {7.9, -3.5, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
    pdf.margin = margin;
    SavePdfImageSettings(pdf);
    LCODEC_PDFImage_EncodeSettings back;
    LoadPdfImageSettings(back);
    // Only NaN differs from itself, so the first test picks it out and expects 0. Huge values must
    // stop at the int32 limits, and these are tested before the cast, which is undefined outside
    // that range. The rest are cut towards zero: 7.9 gives 7 and -3.5 gives -3.
    EXPECT_EQ(back.margin, margin != margin         ? 0.0
                           : margin > 2147483647.0  ? 2147483647.0
                           : margin < -2147483648.0 ? -2147483648.0
                                                    : double(int32_t(margin)))
        << margin;
  }
}

TEST_F(EncodeSettingsStore, PngFeatureFlags) {
  struct Case {
    const char* svar;
    bool newCompression, replace;
  };
  // In the first case replace is on in the text but expected off: the new compression takes
  // precedence, and replace counts only while it is off.
  const Case cases[] = {
      {"QUORVANTAPngnewcompressiontxtv2onQUORVANTAPngreplacetxton", true, false},
      {"QUORVANTAPngnewcompressiontxtv2offQUORVANTAPngreplacetxton", false, true},
      {"QUORVANTAPngnewcompressiontxtv2offQUORVANTAPngreplacetxtoff", false, false},
  };
  for (const Case& c : cases) {
    // Reset before each new text and once more after the loop, so the flags of one case do not
    // carry over into the next case or test.
    ResetSVar();
    SetSettingString("Software", "SVar", c.svar);
    EXPECT_EQ(LCODEC_PNG_EncodeSettings::IsNewCompressionEnabled(), c.newCompression) << c.svar;
    EXPECT_EQ(LCODEC_PNG_EncodeSettings::IsReplaceEnabled(), c.replace) << c.svar;
  }
  ResetSVar();
}

}  // namespace
