// Each numbered encoder option is declared once (codecs/LEncoderOptions.h): the command line, the
// settings store, the settings windows and --help all take its key, range and default from there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../base/SettingsTestSupport.h"
#include "app/main_window/QVCommandLineOptions.h"
#include "app/settings/QVEncoderPresets.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "app/shell/QVCommandLine.h"
#include "base/settings/LSettings.h"
#include "codecs/LEncoderOptions.h"
#include "codecs/LImageCodec.h"
#include "options/ConversionOptions.h"

namespace {

using OptionField = int32_t& (*)(LImageEncodeSettings&);

// Where each option's value lives in the encode settings.
struct OptionMember {
  const LEncoderOption* option;
  OptionField field;
};
const OptionMember kOptionMembers[] = {
    {&EncoderOptions::kJpegQuality,
     [](LImageEncodeSettings& s) -> int32_t& { return s.jpeg.quality; }},
    {&EncoderOptions::kJpeg2000Mode,
     [](LImageEncodeSettings& s) -> int32_t& { return s.jpeg2000.mode; }},
    {&EncoderOptions::kJpeg2000Quality,
     [](LImageEncodeSettings& s) -> int32_t& { return s.jpeg2000.quality; }},
    {&EncoderOptions::kPgfMode, [](LImageEncodeSettings& s) -> int32_t& { return s.pgf.mode; }},
    {&EncoderOptions::kPgfQuality,
     [](LImageEncodeSettings& s) -> int32_t& { return s.pgf.quality; }},
    {&EncoderOptions::kWebPMode,
     [](LImageEncodeSettings& s) -> int32_t& { return s.webp.compressionMode; }},
    {&EncoderOptions::kWebPQuality,
     [](LImageEncodeSettings& s) -> int32_t& { return s.webp.quality; }},
    {&EncoderOptions::kHeifMode,
     [](LImageEncodeSettings& s) -> int32_t& { return s.heif.compressionMode; }},
    {&EncoderOptions::kHeifQuality,
     [](LImageEncodeSettings& s) -> int32_t& { return s.heif.quality; }},
    {&EncoderOptions::kAvifMode,
     [](LImageEncodeSettings& s) -> int32_t& { return s.avif.compressionMode; }},
    {&EncoderOptions::kAvifQuality,
     [](LImageEncodeSettings& s) -> int32_t& { return s.avif.quality; }},
    {&EncoderOptions::kBmpPixelFormat,
     [](LImageEncodeSettings& s) -> int32_t& { return s.bmp.depth; }},
    {&EncoderOptions::kPnmType, [](LImageEncodeSettings& s) -> int32_t& { return s.pnm.type; }},
    {&EncoderOptions::kPnmThreshold,
     [](LImageEncodeSettings& s) -> int32_t& { return s.pnm.threshold; }},
    {&EncoderOptions::kPdfImageQuality,
     [](LImageEncodeSettings& s) -> int32_t& { return s.pdf.quality; }},
    {&EncoderOptions::kPdfScalingMode,
     [](LImageEncodeSettings& s) -> int32_t& { return s.pdf.scalingMode; }},
    {&EncoderOptions::kPdfPositionMode,
     [](LImageEncodeSettings& s) -> int32_t& { return s.pdf.positionMode; }},
    {&EncoderOptions::kPdfRotation,
     [](LImageEncodeSettings& s) -> int32_t& { return s.pdf.rotation; }},
};

const char* OptionName(const LEncoderOption& o) {
  return o.commandLineName ? o.commandLineName : o.setting.key;
}

// The line "--help" gives an option, empty when it has none.
std::string OptionHelpLine(const std::string& help, const std::string& option) {
  const size_t at = help.find("\n  " + option + " ");
  return at == std::string::npos ? std::string()
                                 : help.substr(at + 1, help.find('\n', at + 1) - at - 1);
}

class EncoderOptionDescriptors : public qvtest::SettingsTest {};

TEST_F(EncoderOptionDescriptors, EveryDescriptorHasOneMember) {
  ASSERT_EQ(std::size(kOptionMembers), std::size(EncoderOptions::kAll));
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    int found = 0;
    for (const OptionMember& m : kOptionMembers) found += m.option == option;
    EXPECT_EQ(found, 1) << OptionName(*option);
    // The descriptor reads and writes the member, and no other.
    for (const OptionMember& m : kOptionMembers) {
      if (m.option != option) continue;
      LImageEncodeSettings s;
      m.field(s) = 12345;
      EXPECT_EQ(option->get(s), 12345) << OptionName(*option);
      option->set(s, 54321);
      EXPECT_EQ(m.field(s), 54321) << OptionName(*option);
    }
    EXPECT_LE(option->setting.low, option->setting.absent) << OptionName(*option);
    EXPECT_GE(option->setting.high, option->setting.absent) << OptionName(*option);
    EXPECT_TRUE(LImageCodec(option->formatId).CanWrite()) << OptionName(*option);
    // A numbered value has a name for every number of the range.
    if (option->valueCount) {
      EXPECT_EQ(option->valueCount, size_t(option->setting.high - option->setting.low + 1))
          << OptionName(*option);
    }
  }
}

// The command line takes both ends of each option's range into the option's member, and refuses
// one past either end of a checked range, naming the range.
// The lossless and transparency questions of the batch are the descriptors' values.
TEST_F(EncoderOptionDescriptors, LosslessAndAlphaAreTheOptionsValues) {
  struct Case {
    int32_t formatId;
    void (*set)(LImageEncodeSettings&);
    bool lossless, keepsAlpha;
  };
  const Case cases[] = {
      {kImageCodecWEBP, [](LImageEncodeSettings& s) { s.webp.compressionMode = 0; }, false, true},
      {kImageCodecWEBP, [](LImageEncodeSettings& s) { s.webp.compressionMode = 1; }, true, true},
      {kImageCodecWEBP, [](LImageEncodeSettings& s) { s.webp.compressionMode = 7; }, false, true},
      {kImageCodecHEIF, [](LImageEncodeSettings& s) { s.heif.compressionMode = 1; }, true, true},
      {kImageCodecAVIF, [](LImageEncodeSettings& s) { s.avif.compressionMode = 0; }, false, true},
      {kImageCodecJPEG2000, [](LImageEncodeSettings& s) { s.jpeg2000.mode = 0; }, true, true},
      {kImageCodecJPEG2000, [](LImageEncodeSettings& s) { s.jpeg2000.mode = 1; }, false, true},
      {kImageCodecPGF, [](LImageEncodeSettings& s) { s.pgf.mode = 0; }, true, true},
      {kImageCodecJPG, [](LImageEncodeSettings& s) { s.jpeg.quality = 100; }, false, true},
      {kImageCodecBMP, [](LImageEncodeSettings& s) { s.bmp.depth = 3; }, false, true},
      {kImageCodecBMP, [](LImageEncodeSettings& s) { s.bmp.depth = 2; }, false, false},
      {kImageCodecBMP, [](LImageEncodeSettings& s) { s.bmp.depth = 0; }, false, false},
      // Another format's option has no say.
      {kImageCodecPNG, [](LImageEncodeSettings& s) { s.bmp.depth = 0; }, false, true},
      {kImageCodecJPEG, [](LImageEncodeSettings& s) { s.webp.compressionMode = 1; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formatId);
    LImageEncodeSettings settings;
    c.set(settings);
    EXPECT_EQ(EncodesLossless(c.formatId, settings), c.lossless);
    EXPECT_EQ(EncoderKeepsAlpha(c.formatId, settings), c.keepsAlpha);
  }
  // The lossless value is one its names call so.
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    if (option->losslessAt < 0) continue;
    ASSERT_LT(size_t(option->losslessAt), option->valueCount) << OptionName(*option);
    EXPECT_STREQ(option->valueNames[option->losslessAt], "lossless") << OptionName(*option);
    // The window's choice sets it and its other value, the lossy one.
    LImageEncodeSettings settings;
    option->SetLossless(settings, true);
    EXPECT_TRUE(option->IsLossless(settings)) << OptionName(*option);
    option->SetLossless(settings, false);
    EXPECT_FALSE(option->IsLossless(settings)) << OptionName(*option);
    EXPECT_STREQ(option->valueNames[option->get(settings)], "lossy") << OptionName(*option);
  }
}

TEST_F(EncoderOptionDescriptors, CommandLineTakesTheRange) {
  int named = 0;
  for (const OptionMember& m : kOptionMembers) {
    const LEncoderOption& o = *m.option;
    if (!o.commandLineName) continue;
    ++named;
    const std::string name = std::string("-") + o.commandLineName;
    for (int32_t n : {o.setting.low, o.setting.high}) {
      const std::vector<std::string> args = {"quorvanta", name, std::to_string(n)};
      EXPECT_EQ(CheckConversionCommandLine(args), "") << name << " " << n;
      const std::vector<QVCommandItem> items = ParseConversionCommandLine(args);
      ASSERT_EQ(items.size(), 1u) << name;
      ConversionOptions options;
      EXPECT_EQ(ApplyCommandLineOption(options, items[0].command, items[0].text),
                QVOptionItemResult::kApplied);
      EXPECT_EQ(m.field(options.encodeSettings), n) << name;
    }
    if (o.value != LEncoderOptionValue::kRange) continue;
    const std::string range = std::to_string(o.setting.low) +
                              (o.setting.high == o.setting.low + 1 ? " or " : " to ") +
                              std::to_string(o.setting.high);
    for (int32_t n : {o.setting.low - 1, o.setting.high + 1}) {
      EXPECT_EQ(CheckConversionCommandLine({"quorvanta", name, std::to_string(n)}),
                name + " " + std::to_string(n) + " is out of range (" + range + ")");
    }
  }
  EXPECT_EQ(named, 13);
}

// Every descriptor with a command-line name has its own row: the name parses to an item with the
// descriptor's id, and --help names it. An id shared with another option would lose one of the two
// rows, which the id table refuses to build.
TEST_F(EncoderOptionDescriptors, EveryNamedOptionHasItsRow) {
  constexpr int32_t kShared[] = {2144, 2145, 2144};
  static_assert(!CommandLineIdsAreUnique(kShared, std::size(kShared)));
  const std::string help = CommandLineHelpText();
  for (const LEncoderOption* o : EncoderOptions::kAll) {
    if (!o->commandLineName) continue;
    const std::string name = std::string("-") + o->commandLineName;
    const std::vector<QVCommandItem> items =
        ParseConversionCommandLine({"quorvanta", name, std::to_string(o->setting.low)});
    ASSERT_EQ(items.size(), 1u) << name;
    EXPECT_EQ(items[0].command, o->command) << name;
    EXPECT_FALSE(OptionHelpLine(help, name).empty()) << name;
  }
}

// The store keeps each option under its key: an empty store gives the default, both ends of the
// range read back, a value outside it reads as the default (or the nearer end, where the key says
// so), and a save writes the number.
TEST_F(EncoderOptionDescriptors, SettingsKeepTheRange) {
  for (const OptionMember& m : kOptionMembers) {
    const LIntRangeSetting& key = m.option->setting;
    if (!key.section) continue;
    SCOPED_TRACE(key.key);
    LImageEncodeSettings fresh;
    fresh.Load();
    EXPECT_EQ(m.field(fresh), key.absent);
    const std::pair<int32_t, int32_t> cases[] = {{key.low, key.low},
                                                 {key.high, key.high},
                                                 {key.low - 1, key.nearerEnd ? key.low : key.absent},
                                                 {key.high + 1, key.nearerEnd ? key.high : key.absent}};
    for (const auto& [stored, read] : cases) {
      SetSettingString(key.section, key.key, std::to_string(stored).c_str());
      LImageEncodeSettings s;
      s.Load();
      EXPECT_EQ(m.field(s), read) << "stored " << stored;
    }
    LImageEncodeSettings s;
    m.field(s) = key.low;
    s.Save();
    char text[64];
    GetSettingString(key.section, key.key, "", text);
    EXPECT_EQ(std::string(text), std::to_string(key.low));
    // Save wrote every option: the next starts from an empty store again.
    DeleteSettingsSection(key.section);
  }
}

// The presets bring a record into each option's range.
TEST_F(EncoderOptionDescriptors, PresetsClampToTheRange) {
  for (const OptionMember& m : kOptionMembers) {
    const LIntRangeSetting& key = m.option->setting;
    for (const auto& [value, clamped] :
         {std::pair{key.low - 5, key.low}, std::pair{key.high + 5, key.high}}) {
      LImageEncodeSettings s;
      m.field(s) = value;
      ClampEncodeSettings(s);
      // WebP's encoder takes no quality 0: its floor is 1.
      const int32_t expected =
          m.option == &EncoderOptions::kWebPQuality && clamped == 0 ? 1 : clamped;
      EXPECT_EQ(m.field(s), expected) << OptionName(*m.option) << " " << value;
    }
  }
}

// The quality window of each format that has one is titled by the format's record and slides
// over the format's quality option, the one its descriptor names the window's slider: a format
// comes to the window by its record and that descriptor alone.
TEST_F(EncoderOptionDescriptors, QualityWindowsSlideOverTheOption) {
  struct Quality {
    int32_t id;
    const LEncoderOption* option;
    const char* help;
    bool slow, centred;
  };
  const std::vector<Quality> qualities = {
      {kImageCodecJPG, &EncoderOptions::kJpegQuality, "imageencodesettings_jpeg", false, true},
      {kImageCodecJPEG, &EncoderOptions::kJpegQuality, "imageencodesettings_jpeg", false, true},
      {kImageCodecJPEG2000, &EncoderOptions::kJpeg2000Quality, "imageencodesettings_jpeg2000", false, false},
      {kImageCodecWEBP, &EncoderOptions::kWebPQuality, "imageencodesettings_webp", true, false},
      {kImageCodecPGF, &EncoderOptions::kPgfQuality, "imageencodesettings_pgf", false, false},
      {kImageCodecAVIF, &EncoderOptions::kAvifQuality, "imageencodesettings_avif", false, true},
      {kImageCodecHEIF, &EncoderOptions::kHeifQuality, "imageencodesettings_heif", false, true}};
  // Only the options above are a window's slider.
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    bool listed = false;
    for (const Quality& q : qualities) listed = listed || q.option == option;
    EXPECT_EQ(option->slider != LQualitySlider::kNone, listed) << OptionName(*option);
  }
  int windows = 0;
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    const LImageCodec codec(id);
    const QVQualityFormat* format = FindQualityFormat(id);
    EXPECT_EQ(format != nullptr, codec.GetSettingsWindow() == LFormatSettingsWindow::kQuality)
        << id;
    if (!format) continue;
    ++windows;
    EXPECT_STREQ(format->title, codec.GetSettingsCaption());
    const Quality* expected = nullptr;
    for (const Quality& q : qualities) {
      if (q.id == id) expected = &q;
    }
    ASSERT_NE(expected, nullptr) << id;
    const LEncoderOption* quality = expected->option;
    EXPECT_EQ(format->quality, quality) << id;
    EXPECT_EQ(format->sliderMin, quality->setting.low) << id;
    EXPECT_EQ(format->sliderMax, quality->setting.high) << id;
    EXPECT_EQ(format->helpTopic, expected->help) << id;
    EXPECT_EQ(format->slowEncoder, expected->slow) << id;
    EXPECT_EQ(format->centred, expected->centred) << id;
    EXPECT_EQ(format->scale == QVSliderScale::PgfRate, id == kImageCodecPGF) << id;
    // The slider's ends store as they read, but WebP's 0, which its encoder takes as 1.
    LImageEncodeSettings s;
    quality->SetForEncoder(s, format->sliderMin);
    EXPECT_EQ(quality->get(s), id == kImageCodecWEBP ? 1 : format->sliderMin) << id;
    quality->SetForEncoder(s, format->sliderMax);
    EXPECT_EQ(quality->get(s), format->sliderMax) << id;
    // The lossless choice is the format's option with a lossless value, if it has one.
    const LEncoderOption* mode = nullptr;
    for (const LEncoderOption* option : EncoderOptions::kAll) {
      if (option->formatId == EncoderOptionsFormat(id) && option->losslessAt >= 0) mode = option;
    }
    EXPECT_EQ(format->mode, mode) << id;
  }
  EXPECT_EQ(windows, 7);
}

// Each option's --help line is its descriptor's: the range or placeholder, what it does and the
// name of every numbered value.
TEST_F(EncoderOptionDescriptors, HelpLinesAreTheDescriptors) {
  const std::string help = CommandLineHelpText();
  for (const LEncoderOption* o : EncoderOptions::kAll) {
    if (!o->commandLineName) continue;
    const std::string line = OptionHelpLine(help, std::string("-") + o->commandLineName);
    ASSERT_FALSE(line.empty()) << o->commandLineName;
    const std::string declared = o->help;
    const std::string placeholder = declared.substr(0, declared.find('\t'));
    const std::string what = declared.substr(declared.find('\t') + 1);
    std::string value = placeholder;
    if (value.empty()) {
      const char* between = o->setting.high == o->setting.low + 1 ? "|" : "-";
      value =
          "<" + std::to_string(o->setting.low) + between + std::to_string(o->setting.high) + ">";
    }
    EXPECT_EQ(line.compare(0, line.find(' ', 3), std::string("  -") + o->commandLineName), 0)
        << line;
    EXPECT_NE(line.find(" " + value + " "), std::string::npos) << line;
    EXPECT_NE(line.find(" " + what), std::string::npos) << line;
    const int32_t first = o->value == LEncoderOptionValue::kRange ? o->setting.low : 0;
    for (size_t i = 0; i < o->valueCount; ++i)
      EXPECT_NE(line.find(std::to_string(first + int32_t(i)) + " " + o->valueNames[i]),
                std::string::npos)
          << line;
  }
}

}  // namespace
