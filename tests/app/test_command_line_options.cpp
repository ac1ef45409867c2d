// What each command-line option item stores in the window's conversion options.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "../base/SettingsTestSupport.h"
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVCommandLineOptions.h"
#include "app/main_window/QVConversionCommands.h"
#include "app/main_window/QVFileCommands.h"
#include "app/shell/QVCommandLine.h"
#include "base/settings/LSettings.h"
#include "options/ConversionOptions.h"

namespace {

// Feeds command lines to the parser and the window and compares what ends up stored with fixed
// expectations. The first tests work on a bare ConversionOptions: an option is applied, then the
// touched fields are read back. Two table tests follow, one turning format names into outputs
// under different stored flags, the other turning status codes into row texts and images. The last
// test drives a whole MainDialog, where an option also has to reach the effects kept for each
// selected file. Settings and temporary folders come from the shared fixture base.
class CommandLineOptions : public qvtest::SettingsTest {};

using Check = std::function<bool(const ConversionOptions&)>;

// Each row takes the full path of a real option: its arguments are parsed into one item, the item
// is applied to fresh options, and both the returned result and the stored fields are checked. A
// new option needs just a new row.
TEST_F(CommandLineOptions, ItemsStoreTheirValues) {
  // Ten characters over the 50 that a watermark text keeps, so the cut is seen.
  const std::string sixty(60, 'x');
  const std::string accented = std::string(49, 'a') + "\xC3\xA9" + "zz";  // 52 characters
  // Numbers out of range are handled in two ways, and the rows pin down which. Some are clamped to
  // the nearest limit: -JPEG_Quality 150 becomes 100, -PDF_Margin 35 becomes 20 and -2 becomes 0.
  // Others fall back to a fixed value: -JPEG2000_CompressionQuality 101 gives 90, not 100, and
  // -PGF_CompressionQuality 16 gives 1.
  struct Case {
    std::vector<std::string> args;
    // The two -Text rows capture the strings above by reference, so those must outlive the table.
    Check check;
    // Tells the caller whether the effects changed. -TransparencyColor reports kEffectsChanged
    // although its field lies outside defaultEffects, and -Convert and -OutputFormat are parsed as
    // items but refused here as kNotAnOption.
    QVOptionItemResult result;
  } cases[] = {
      {{"-Width", "640"},
       [](auto& o) {
         auto& r = o.defaultEffects.resize;
         // A width alone is enough to switch resizing on and to pick the mode that keeps the
         // aspect ratio; no second option is needed.
         return r.enabled && r.scaleApplyEffects && r.resize.width == 640 &&
                r.resize.scaleOptions == ResizeModeOriginalAspectRatio;
       },
       QVOptionItemResult::kEffectsChanged},
      {{"Width", "=", "100"},
       [](auto& o) { return o.defaultEffects.resize.resize.width == 100; },
       QVOptionItemResult::kEffectsChanged},
      {{"-Width", "abc"},
       [](auto& o) { return o.defaultEffects.resize.resize.width == 0; },
       QVOptionItemResult::kEffectsChanged},
      {{"-Percent", "25"},
       [](auto& o) {
         auto& r = o.defaultEffects.resize;
         // The size option given last decides the mode: -Percent selects percentage scaling, just
         // as -LongSide selects its own.
         return r.enabled && r.resize.percent == 25 && r.resize.scaleOptions == ResizeModePercentage;
       },
       QVOptionItemResult::kEffectsChanged},
      {{"-LongSide", "800"},
       [](auto& o) { return o.defaultEffects.resize.resize.scaleOptions == ResizeModeLongSide; },
       QVOptionItemResult::kEffectsChanged},
      {{"-Scaling", "9"},
       [](auto& o) { return o.defaultEffects.resize.resize.scaleOptions == 0; },
       QVOptionItemResult::kEffectsChanged},
      {{"-Overwrite", "7"}, [](auto& o) { return o.overwrite == 3; }, QVOptionItemResult::kApplied},
      {{"-JPEG_Quality", "150"},
       [](auto& o) { return o.encodeSettings.jpeg.quality == 100; },
       QVOptionItemResult::kApplied},
      {{"-PDF_PaperSize", "7"},
       [](auto& o) { return o.encodeSettings.pdf.paperSize == 16; },
       QVOptionItemResult::kApplied},
      {{"-PDF_PaperSize", "2"},
       [](auto& o) { return o.encodeSettings.pdf.paperSize == 20; },
       QVOptionItemResult::kApplied},
      {{"-PDF_Margin", "35"},
       [](auto& o) { return o.encodeSettings.pdf.margin == 20.0; },
       QVOptionItemResult::kApplied},
      {{"-PDF_Margin", "-2"},
       [](auto& o) { return o.encodeSettings.pdf.margin == 0.0; },
       QVOptionItemResult::kApplied},
      {{"-PDF_ImageQuality", "-5"},
       [](auto& o) { return o.encodeSettings.pdf.quality == 0; },
       QVOptionItemResult::kApplied},
      {{"-ICO_Preset", "1"},
       [](auto& o) { return o.encodeSettings.ico.value == 0x311; },
       QVOptionItemResult::kApplied},
      {{"-BMP_PixelFormat", "9"},
       [](auto& o) { return o.encodeSettings.bmp.depth == 3; },
       QVOptionItemResult::kApplied},
      {{"-JPEG2000_CompressionQuality", "101"},
       [](auto& o) { return o.encodeSettings.jpeg2000.quality == 90; },
       QVOptionItemResult::kApplied},
      {{"-PGF_CompressionMode", "5"},
       [](auto& o) { return o.encodeSettings.pgf.mode == -1; },
       QVOptionItemResult::kApplied},
      {{"-PGF_CompressionQuality", "16"},
       [](auto& o) { return o.encodeSettings.pgf.quality == 1; },
       QVOptionItemResult::kApplied},
      {{"-TIFF_Color", "2"}, [](auto&) { return true; }, QVOptionItemResult::kApplied},
      {{"-TextBackground", "#00ff00"},
       [](auto& o) {
         // A valid colour also makes the background visible, without a separate option.
         return o.defaultEffects.textBackground == 0x00FF00 && o.defaultEffects.showTextBackground;
       },
       QVOptionItemResult::kEffectsChanged},
      {{"-TextBackground", "#00ff00x"},
       [](auto& o) {
         // One character too many spoils the whole colour: the leading #00ff00 is not used, and
         // the background stays white and hidden as the loop below sets it.
         return o.defaultEffects.textBackground == 0xFFFFFF && !o.defaultEffects.showTextBackground;
       },
       QVOptionItemResult::kEffectsChanged},
      {{"-TextColor", "#12AbCd"},
       [](auto& o) { return o.defaultEffects.textColor == 0x12ABCD; },
       QVOptionItemResult::kEffectsChanged},
      {{"-Text", sixty},
       [&](auto& o) {
         return std::string(o.defaultEffects.watermarkText.CStr()) == sixty.substr(0, 50);
       },
       QVOptionItemResult::kEffectsChanged},
      {{"-Text", accented},
       [&](auto& o) {
         // The limit counts characters, not bytes. The 49 letters and the accented one make 50
         // characters, but the accented one takes two bytes in UTF-8, so 51 bytes are kept; a cut
         // at 50 bytes would split it.
         return std::string(o.defaultEffects.watermarkText.CStr()) == accented.substr(0, 51);
       },
       QVOptionItemResult::kEffectsChanged},
      {{"-TextOffsetX", "3"},
       [](auto& o) { return o.defaultEffects.watermarkTextX == 300; },
       QVOptionItemResult::kEffectsChanged},
      // Offsets stay within 0..99 percent; numbers that would overflow when scaled included.
      {{"-TextOffsetX", "2147483647"},
       [](auto& o) { return o.defaultEffects.watermarkTextX == 9900; },
       QVOptionItemResult::kEffectsChanged},
      {{"-TextOffsetY", "21474837"},
       [](auto& o) { return o.defaultEffects.watermarkTextY == 9900; },
       QVOptionItemResult::kEffectsChanged},
      {{"-ImageOffsetX", "99999999"},
       [](auto& o) { return o.defaultEffects.watermarkImageX == 9900; },
       QVOptionItemResult::kEffectsChanged},
      {{"-ImageOffsetY", "-2147483648"},
       [](auto& o) { return o.defaultEffects.watermarkImageY == 0; },
       QVOptionItemResult::kEffectsChanged},
      {{"-TextBold", "yes"},
       [](auto& o) { return !o.defaultEffects.bold; },
       QVOptionItemResult::kEffectsChanged},
      {{"-Image", ""},
       [](auto& o) { return !o.defaultEffects.showImage; },
       QVOptionItemResult::kEffectsChanged},
      {{"-Image", "/tmp/mark.png"},
       [](auto& o) {
         // A path both stores the image and shows it, while the empty path in the row before
         // leaves it hidden.
         return o.defaultEffects.showImage && o.defaultEffects.watermarkImagePath == "/tmp/mark.png";
       },
       QVOptionItemResult::kEffectsChanged},
      {{"-TransparencyColor", "#ff0000"},
       [](auto& o) { return o.backgroundColor == 0xFF0000; },
       QVOptionItemResult::kEffectsChanged},
      {{"-Convert"}, [](auto&) { return true; }, QVOptionItemResult::kNotAnOption},
      {{"-OutputFormat", "PNG"}, [](auto&) { return true; }, QVOptionItemResult::kNotAnOption},
  };
  for (const Case& c : cases) {
    // Fresh options for every row, so no row can pass on a value left by an earlier one.
    ConversionOptions options;
    options.defaultEffects.SetDefaults();
    // A known starting point for the malformed -TextBackground row, which expects exactly these
    // two values afterwards.
    options.defaultEffects.textBackground = 0xFFFFFF;
    options.defaultEffects.showTextBackground = false;
    // The parser is given the program's name first, as in a real argument list.
    std::vector<std::string> args = {"quorvanta"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto items = ParseConversionCommandLine(args);
    // Must stop the test on failure, since items[0] is read next. It also shows that "Width", "=",
    // "100" is joined into a single item.
    ASSERT_EQ(items.size(), 1u) << c.args[0];
    EXPECT_EQ(ApplyCommandLineOption(options, items[0].command, items[0].text), c.result) << c.args[0];
    // -Convert stands alone in its row, so the second argument is printed only where there is one.
    EXPECT_TRUE(c.check(options)) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

// A watermark turned on from the command line is drawn at the window's default opacity unless
// -TextOpacity chose one: a fresh settings file holds none (-1), and it drew nothing.
TEST_F(CommandLineOptions, AWatermarkTurnedOnWithoutAnOpacityIsSeen) {
  ConversionOptions options;
  options.defaultEffects.Load();
  // The test means nothing unless both opacities start out unset, so that is checked first.
  ASSERT_LT(options.defaultEffects.textOpacity, 0);
  ASSERT_LT(options.defaultEffects.imageOpacity, 0);
  ApplyCommandLineOption(options, kCommandLineTextVisible, "1");
  ApplyCommandLineOption(options, kCommandLineImage, "/tmp/mark.png");
  EXPECT_EQ(options.defaultEffects.textOpacity, DefaultWatermarkOpacity());
  EXPECT_EQ(options.defaultEffects.imageOpacity, DefaultWatermarkOpacity());
  // An opacity chosen earlier survives when the text is turned on again: the default fills in for
  // a missing value and does not replace 30.
  ApplyCommandLineOption(options, kCommandLineTextOpacity, "30");
  ApplyCommandLineOption(options, kCommandLineTextVisible, "1");
  EXPECT_EQ(options.defaultEffects.textOpacity, 30);
  // -ImageVisible 1 on a stored path turns the image watermark on too.
  options.defaultEffects.Load();
  // The path is set directly, not through -Image, so that -ImageVisible alone has to show the
  // image and supply its opacity. The reload above drops the opacity that -Image had filled in.
  options.defaultEffects.watermarkImagePath = "/tmp/mark.png";
  ApplyCommandLineOption(options, kCommandLineImageVisible, "1");
  EXPECT_TRUE(options.defaultEffects.showImage);
  EXPECT_EQ(options.defaultEffects.imageOpacity, DefaultWatermarkOpacity());
}

// An empty value is ignored, not stored: both strings are filled beforehand and have to survive a
// command with empty text.
TEST_F(CommandLineOptions, EmptyTextAndFontKeepTheOldValues) {
  ConversionOptions options;
  options.defaultEffects.watermarkText = "kept";
  options.defaultEffects.font = "Sans";
  ApplyCommandLineOption(options, 2153, "");
  ApplyCommandLineOption(options, 2158, "");
  EXPECT_STREQ(options.defaultEffects.watermarkText.CStr(), "kept");
  EXPECT_STREQ(options.defaultEffects.font.CStr(), "Sans");
}

// Names match whatever their case, but are not trimmed: "png " with its trailing space gives no
// output. The stored flag settles two of them: "jpeg" gives JPEG under "Pz6r" and JPG under
// "Pz6f", and "html5" is known under "OElj" but not under "OElv".
TEST_F(CommandLineOptions, OutputFormatNames) {
  struct Case {
    const char* name;
    const char* svar;  // the flag pinned on, or off (fourth letter raised by 12)
    QVOutput value;
  } cases[] = {{"jpeg", "Pz6r", QVOutput::Format(kImageCodecJPEG)},
               {"JPG", "Pz6r", QVOutput::Format(kImageCodecJPG)},
               {"jpeg", "Pz6f", QVOutput::Format(kImageCodecJPG)},
               {"heic", "", QVOutput::Format(kImageCodecHEIF)},
               {"html5", "OElv", QVOutput()},
               {"HTML5", "OElj", QVOutputKind::kHtml5},
               {"maya iff", "", QVOutput::Format(kImageCodecMayaIFF)},
               {"", "", QVOutput()},
               {"png ", "", QVOutput()},
               {"WebP", "", QVOutput::Format(kImageCodecWEBP)},
               {"docx", "", QVOutputKind::kDocx},
               // Names a settings file may hold, but no command line.
               {"raw", "", QVOutput()}};
  for (const Case& c : cases) {
    // Written again for every row, so a flag from the row before cannot decide this one.
    SetSettingString("Software", "SVar", c.svar);
    EXPECT_TRUE(OutputFormatFromName(c.name) == c.value) << c.name << " " << c.svar;
  }
  // A null name is answered like an unknown one, with no output.
  EXPECT_TRUE(OutputFormatFromName(nullptr).IsNone());
  // A format its flag turns off is refused by name; the others never ask a flag.
  SetSettingString("Software", "SVar", "OElv");
  // The answer is a message for the user that repeats the name as typed; an empty string means
  // that nothing was refused.
  EXPECT_EQ(CheckCommandLineFormatsAvailable({"q", "-OutputFormat", "html5"}),
            "the output format \"html5\" is not available in this installation");
  EXPECT_EQ(CheckCommandLineFormatsAvailable({"q", "-OutputFormat", "jpeg", "-Add", "a.png"}), "");
  SetSettingString("Software", "SVar", "OElj");
  EXPECT_EQ(CheckCommandLineFormatsAvailable({"q", "-OutputFormat", "HTML5"}), "");
}

TEST(ConversionStatusRows, CodesToTextsAndImages) {
  struct Case {
    int32_t status;
    const char* text;  // null: the row stays as it is
    // 0 marks a waiting row, 1 one being worked on, 2 a finished one and 3 one that failed, was
    // skipped or was canceled.
    int32_t image;
  } cases[] = {{0, "Scheduled", 0},
               {1, "Converting", 1},
               {2, "Combining", 1},
               {3, "Combined", 2},
               {4, "Component install failed", 3},
               {5, "Corrupted or invalid file, load failed.", 3},
               {6, "This file is encrypted", 3},
               {7, "Image dimensions are too large", 3},
               {8, "Output image dimensions are too large", 3},
               {9, "Save failed", 3},
               {10, "Converted", 2},
               {11, "Replaced", 2},
               {12, "Converted and renamed", 2},
               {13, "Skipped, output file already exists", 3},
               {14, "Canceled", 3},
               {15, "File size is too large to process", 3},
               {16, "Insufficient disk space", 3},
               {17, nullptr, 0},
               {18, "Output file size larger than input", 3},
               // Refused for its size without a text of its own: the row still says why.
               {19, "Image dimensions are too large to convert at once", 3},
               {20, "This file is encrypted.", 3},
               {21, nullptr, 0},
               {22, "Watermark image failed to load.", 3},
               {23, "Output folder cannot be written", 3},
               {24, "Not converted, the disk is full", 3},
               {25, "Not converted, the file no longer exists", 3},
               {26, nullptr, 0},
               {-1, nullptr, 0}};
  for (const Case& c : cases) {
    const char* text = nullptr;
    // No row expects -1, so an image that was never written shows up as a mismatch.
    int32_t image = -1;
    EXPECT_EQ(GetFileStatusRow(c.status, &text, &image), c.text != nullptr) << c.status;
    // Codes without a text have only their return value checked; the 0 in their image column is a
    // filler.
    if (!c.text) continue;
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(image, c.image) << c.status;
  }
}

}  // namespace

namespace {

class CommandLineWindow : public qvtest::SettingsTest {};

// One window takes five command lines in turn, and its list, selection and effects carry over from
// each to the next, so the steps cannot be reordered.
TEST_F(CommandLineWindow, FolderFilesSelectionAndTheirEffects) {
  const std::string folder = dir.file("in");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
  // The files hold just "x", so what gets listed is decided by name and not by content; notes.txt
  // must stay out. The name with a dollar sign, space and quotes has to come through unchanged.
  for (const char* name : {"a.png", "b.jpg", "sub/c.png", "notes.txt", "$ 'q\".png"}) {
    ASSERT_TRUE(qvtest::WriteFile(folder + "/" + name, "x"));
  }
  // Neither a FIFO nor a link back up the tree may hang the walk or the batch.
  ASSERT_EQ(mkfifo((folder + "/pipe.png").c_str(), 0644), 0);
  // Followed, this link would list the same pictures again under sub/loop.
  ASSERT_EQ(symlink(folder.c_str(), (folder + "/sub/loop").c_str()), 0);

  MainDialog window;
  window.OnCommandLine({"quorvanta", "-Add", folder, "-Add", folder + "/missing.png", "-Width", "640"});
  // Compared as a set, because the order in which the folder is walked is not part of the promise.
  const std::set<std::string> listed(window.Files().Paths().begin(), window.Files().Paths().end());
  EXPECT_EQ(listed, (std::set<std::string>{folder + "/a.png", folder + "/b.jpg", folder + "/sub/c.png",
                                           folder + "/$ 'q\".png"}));
  // Adds side by side are one add: the option after them reaches the folder's rows too.
  EXPECT_EQ(window.Files().SelectedCount(), 4u);
  // The width goes to the window's defaults and also to the effects of each selected file, checked
  // next.
  EXPECT_EQ(window.Options().defaultEffects.resize.resize.width, 640);
  for (const std::string& path : listed)
    EXPECT_EQ(window.Options().GetFileEffects(path.c_str()).resize.resize.width, 640) << path;

  // The removed row leaves the selection too, and the width, written here without a dash and as
  // one argument, reaches the three that remain.
  window.OnCommandLine({"quorvanta", "-SelectAll", "-Remove", folder + "/b.jpg", "Width=320"});
  EXPECT_EQ(window.Files().Paths().size(), 3u);
  for (const std::string& path : window.Files().Paths()) {
    EXPECT_EQ(window.Options().GetFileEffects(path.c_str()).resize.resize.width, 320) << path;
  }
  // Clearing the selection first confines the new width to a.png; the defaults become 100 as well,
  // which matters for the next command line.
  window.OnCommandLine({"quorvanta", "-SelectNone", "-Select", folder + "/a.png", "-Width", "100"});
  EXPECT_EQ(window.Files().SelectedCount(), 1u);
  EXPECT_EQ(window.Options().GetFileEffects((folder + "/a.png").c_str()).resize.resize.width, 100);
  // Not selected, so it keeps the 320 it was given before.
  EXPECT_EQ(window.Options().GetFileEffects((folder + "/sub/c.png").c_str()).resize.resize.width, 320);
  // Once the effects were changed, any later option hands the defaults to the selection.
  window.OnCommandLine({"quorvanta", "-SelectAll", "-Overwrite", "2", "-OutputFormat", "png"});
  // No width was named this time: the 100 comes from the defaults and replaces the file's own 320.
  EXPECT_EQ(window.Options().GetFileEffects((folder + "/sub/c.png").c_str()).resize.resize.width, 100);
  EXPECT_EQ(window.Options().overwrite, 2);
  // The format is held in two places, the output and the codec, and both have to follow the
  // option.
  EXPECT_EQ(window.Options().outputFormat.output.FormatId(), kImageCodecPNG);
  EXPECT_EQ(window.Options().outputFormat.codec, kImageCodecPNG);

  window.OnCommandLine({"quorvanta", "-SelectNone", "-Select", folder + "/a.png"});
  QVFileCommands::RemoveSelected(window.Parts(), false);
  EXPECT_EQ(std::set<std::string>(window.Files().Paths().begin(), window.Files().Paths().end()),
            (std::set<std::string>{folder + "/sub/c.png", folder + "/$ 'q\".png"}));
  // Rows and paths are parallel lists, so a removal has to shorten both.
  EXPECT_EQ(window.Files().Rows().size(), 2u);
  // Removing the selected file does not move the selection to a neighbour.
  EXPECT_EQ(window.Files().SelectedCount(), 0u);
}

}  // namespace
