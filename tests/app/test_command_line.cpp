/*
 * Checks the functions that read a conversion command line: splitting it into command items,
 * converting single values, making paths absolute, naming usage faults and printing the help. Most
 * tests walk a table whose rows hold the arguments and the expected result, with a program name
 * put in slot 0 as in argv. The help tests work the other way round: they read ranges and paper
 * names back out of the printed text and compare them with the functions that apply them, so the
 * text and the behaviour must be changed together. The tests share no fixture and can run in any
 * order.
 */
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "app/shell/QVCommandLine.h"
#include "codecs/PaperSizes.h"
#include "tests/support/TestSupport.h"

namespace {

// Takes the arguments by value, so putting the program path in slot 0 leaves the caller's table
// row as it was. That path looks like a file to add, yet the tables expect no item for it: parsing
// has to start at slot 1.
std::vector<QVCommandItem> Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/quorvanta");
  return ParseConversionCommandLine(args);
}

// The rows fix which spellings count. Width without a dash takes its value through "=", however
// the three parts are spaced, or as the next argument; with a dash it takes the next argument, in
// either letter case, and "-Width=100" gives no item. BMP_PixelFormat is the reverse: the "=" form
// needs the dash. A bare word with a dot inside it becomes a file item (2003), but ".hidden" does
// not, while "./a.png" does. An option at the end of the line still gives an item, with empty
// text.
TEST(CommandLine, ParsingTable) {
  struct Case {
    std::vector<std::string> args;
    std::vector<QVCommandItem> want;
  } cases[] = {
      {{"Width=100"}, {{2143, "100"}}},
      {{"Width=", "100"}, {{2143, "100"}}},
      {{"Width", "=100"}, {{2143, "100"}}},
      {{"Width", "=", "100"}, {{2143, "100"}}},
      {{"Width", "100"}, {{2143, "100"}}},
      {{"-Width", "100"}, {{2143, "100"}}},
      {{"-width", "7"}, {{2143, "7"}}},
      {{"-Width=100"}, {}},
      {{"-BMP_PixelFormat=1"}, {{2175, "1"}}},
      {{"BMP_PixelFormat=1"}, {}},
      {{"photo.jpg"}, {{2003, "photo.jpg"}}},
      {{".hidden"}, {}},
      {{"./a.png"}, {{2003, "./a.png"}}},
      {{"Convert", "exit"}, {{2004, ""}, {2038, ""}}},
      {{"-Add", "/p/a.png", "-Width", "640", "-Convert", "-Exit"},
       {{2000, "/p/a.png"}, {2143, "640"}, {2004, ""}, {2038, ""}}},
      {{"-OutputFormat"}, {{2146, ""}}},
      {{"-Unknown", "x"}, {}},
      {{"Unknown.name=3"}, {{2003, "Unknown.name=3"}}},
      {{"-TIFF_Color", "2"}, {{2186, "2"}}},
  };
  for (const Case& c : cases) {
    std::vector<QVCommandItem> got = Parse(c.args);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    // Has to be an ASSERT: the loop below indexes want by the size of got, and a longer result
    // would read past the end of want. A failure here also ends the test, so later rows are not
    // tried.
    ASSERT_EQ(got.size(), c.want.size()) << joined;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].command, c.want[i].command) << joined;
      EXPECT_EQ(got[i].text, c.want[i].text) << joined;
    }
  }
}

TEST(CommandLine, ValueRules) {
  struct Colour {
    const char* text;
    bool ok;
    // The colour is packed as 0xRRGGBB from "#" and exactly six hex digits of either case:
    // "#A0b1C2" gives 0xA0B1C2, while a seventh character or a missing "#" is refused.
    int32_t value;
  } colours[] = {{"#00ff00", true, 0x00FF00}, {"#A0b1C2", true, 0xA0B1C2}, {"#00ff00x", false, 0},
                 {"00ff00", false, 0},        {"#00fg00", false, 0},      {"", false, 0}};
  for (const Colour& c : colours) {
    // No six-digit colour equals -1, so finding it still there afterwards shows that a refused
    // text leaves the caller's value untouched.
    int32_t value = -1;
    EXPECT_EQ(ParseCommandLineColor(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -1) << c.text;
  }
  struct Paper {
    // Numbers 1 to 6 each have a code of their own, and 7, 0 and -1 fall back to 16. Code 0 is a
    // real result (paper 4), so it cannot serve as a mark for failure.
    int32_t number, code;
  } papers[] = {{1, 18}, {2, 20}, {3, 22}, {4, 0}, {5, 2}, {6, 1}, {7, 16}, {0, 16}, {-1, 16}};
  for (const Paper& p : papers) EXPECT_EQ(CommandLinePdfPaperSize(p.number), p.code) << p.number;
  struct Margin {
    const char* text;
    // Margins are held between 0 and 20: "35" becomes 20, "-2" becomes 0, and a text that is no
    // number counts as 0.
    double value;
  } margins[] = {{"35", 20}, {"-2", 0}, {"7.5", 7.5}, {"abc", 0}, {"20", 20}};
  for (const Margin& m : margins) EXPECT_DOUBLE_EQ(CommandLinePdfMargin(m.text), m.value) << m.text;
  EXPECT_EQ(CommandLineNumber("abc"), 0);
  // The conversion keeps the leading digits and drops the rest. The usage check is stricter and
  // refuses the same "640px" for -Width.
  EXPECT_EQ(CommandLineNumber("640px"), 640);
  // A 60-character text keeps its first 50 characters, cut between characters.
  std::string sixty;
  // Each of these characters takes two bytes in UTF-8, so 50 characters are 100 bytes of the 120.
  // A limit counted in bytes would keep only 25 of them.
  for (int i = 0; i < 60; ++i) sixty += "\xC3\xA9";
  EXPECT_EQ(CommandLineWatermarkText(sixty), sixty.substr(0, 100));
  EXPECT_EQ(CommandLineWatermarkText("short"), "short");
  // Over-long values reach the items cut to 259 bytes; a path cut short would name another
  // file, so paths stay whole.
  const std::string longFolder = "/" + std::string(400, 'a'), longPath = longFolder + ".png";
  // The second longPath stands alone after the value of -Text, so it is read as a file of its own;
  // that makes five items from four options.
  std::vector<QVCommandItem> items = Parse({"-Add", longPath, "-Text", std::string(400, 't'), longPath,
                                            "OutputFolder=" + longFolder, "-Image", longPath});
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, longPath);
  // The only one of the five that is cut: 400 bytes of free text come back as 259, while the paths
  // of 401 and 405 bytes around it stay whole.
  EXPECT_EQ(items[1].text.size(), 259u);
  EXPECT_EQ(items[2].text, longPath);
  EXPECT_EQ(items[3].text, longFolder);
  EXPECT_EQ(items[4].text, longPath);
}

// A second launch hands its paths to a copy running in another folder: each is made absolute in
// whichever form its option was written, and nothing else changes.
TEST(CommandLine, RelativePathsBecomeAbsolute) {
  // What counts is the option a value belongs to, not how the value looks: "pics" after -Add is
  // joined to the folder, while "x.png" after -OutputFormat and "hello.txt" after -Text stay as
  // written. A leading "./" is dropped in the joining, an empty -Image stays empty instead of
  // turning into the folder, and an -Add with nothing after it is left alone.
  struct Case {
    std::vector<std::string> args, want;
  } cases[] = {
      {{"a.png"}, {"/w/a.png"}},
      {{"./sub/a.png", "/abs/b.png"}, {"/w/sub/a.png", "/abs/b.png"}},
      {{"-Add", "pics", "-Width", "640"}, {"-Add", "/w/pics", "-Width", "640"}},
      {{"Add=pics", "Select=pics", "Remove=/abs/pics"}, {"Add=/w/pics", "Select=/w/pics", "Remove=/abs/pics"}},
      {{"Add=", "pics", "Remove", "=a.png"}, {"Add=", "/w/pics", "Remove", "=/w/a.png"}},
      {{"OutputFolder", "=", "out", "-Image", "mark.png"}, {"OutputFolder", "=", "/w/out", "-Image", "/w/mark.png"}},
      {{"-OutputFormat", "x.png", "-Text", "hello.txt", "-Image", ""},
       {"-OutputFormat", "x.png", "-Text", "hello.txt", "-Image", ""}},
      {{"-Add"}, {"-Add"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args, want = c.want;
    // Both sides get the same slot 0, so the comparison also shows that the program name is not
    // taken for a relative path.
    args.insert(args.begin(), "q");
    want.insert(want.begin(), "q");
    EXPECT_TRUE(MakeCommandLinePathsAbsolute(&args, "/w"));
    EXPECT_EQ(args, want) << c.args[0];
  }
  std::vector<std::string> args = {"q", "a.png"};
  // Joining to a folder that is itself relative could not give an absolute path, so the call
  // reports failure.
  EXPECT_FALSE(MakeCommandLinePathsAbsolute(&args, "relative"));
}

// "--help" lists every option of the table.
TEST(CommandLine, HelpNamesEveryOption) {
  const std::string help = CommandLineHelpText();
  for (const char* name : {"-Exit", "-RemoveAll", "-Add", "-ImageVisible", "-TransparencyColor", "-BMP_PixelFormat",
                           "-WEBP_CompressionQuality", "--help", "--version"}) {
    // The two spaces before the name and the one after it tie the match to an entry of the list: a
    // name that is merely the start of a longer one does not count.
    EXPECT_NE(help.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
}

// A line that cannot be used as written is named by its first fault; every line a script can
// rely on passes.
TEST(CommandLine, UsageErrorsAreNamed) {
  // Parsing drops "-Width=100" without a word; here the same argument has to be named. What may
  // follow an option depends on its kind: -Add refuses "-Convert" as its path, but -Text accepts
  // "-Exit" as its text, and -Image may be empty where -Add may not. The last rows look at the
  // line as a whole: only with -Exit do added files need a later -Convert, and -RemoveAll lifts
  // that need.
  struct Case {
    std::vector<std::string> args;
    const char* problem;  // empty: usable
  } cases[] = {
      {{"-Add", "/p/a.png", "-Width", "640", "-Convert", "-Exit"}, ""},
      {{"Width=100", "Width", "=", "100", "photo.jpg", "-TextBackground", "0", "-Image", ""}, ""},
      {{"-OutputFormat", "jpeg", "-OutputFormat", "Maya IFF", "-PDF_Margin", "7.5", "-Overwrite",
        "3"},
       ""},
      {{"-installer", "-Add", "/p"}, ""},
      {{"-Frobnicate", "3", "-Exit"}, "unknown option \"-Frobnicate\""},
      {{"Frobnicate=3"}, "unknown option \"Frobnicate=3\""},
      {{"-Width=100"}, "unknown option \"-Width=100\""},
      {{"-Exit", "-Width"}, "-Width needs a value"},
      {{"Width="}, "Width= needs a value"},
      {{"-Add", ""}, "-Add needs a value"},
      // A path option followed by one of ours lacks its path; a dashed file name is written "./-x".
      {{"-Add", "-Convert", "-Exit"}, "-Add needs a value"},
      {{"-OutputFolder", "-OutputFormat", "PNG"}, "-OutputFolder needs a value"},
      {{"Add=", "-SelectAll"}, "Add= needs a value"},
      {{"-Add", "./-Convert", "-Text", "-Exit"}, ""},
      {{"-OutputFormat", "XYZ"}, "unknown output format \"XYZ\" for -OutputFormat"},
      {{"-Overwrite", "7"}, "-Overwrite 7 is out of range (0 to 3)"},
      {{"-JPEG_Quality", "101"}, "-JPEG_Quality 101 is out of range (0 to 100)"},
      {{"-Width", "abc"}, "-Width takes a whole number from 0 to 32767, not \"abc\""},
      {{"-Width", "640px"}, "-Width takes a whole number from 0 to 32767, not \"640px\""},
      {{"-PDF_Margin", "35"}, "-PDF_Margin 35 is out of range (0 to 20)"},
      {{"-PDF_PaperSize", "7"}, "-PDF_PaperSize 7 is out of range (1 to 6)"},
      {{"-TextColor", "#00ff00x"}, "-TextColor takes a colour #RRGGBB, not \"#00ff00x\""},
      {{"-ICO_Formats", "99999999999"}, "-ICO_Formats takes a whole number, not \"99999999999\""},
      {{"-ProhibitLargerOutput", "2"}, "-ProhibitLargerOutput 2 is out of range (0 or 1)"},
      // A run that ends by itself converts what it adds; the window keeps it for the user.
      {{"-Add", "/p/a.png", "-OutputFormat", "PNG", "-OutputFolder", "/o", "-Exit"},
       "files are added but the line has no -Convert, so nothing would be converted"},
      {{"a.png", "-Convert", "b.png", "-Exit"},
       "\"b.png\" is added after the last -Convert, so it would not be converted"},
      {{"-Add", "/p/a.png", "-RemoveAll", "-Exit"}, ""},
      {{"-Exit"}, ""},
      {{"-Add", "/p/a.png", "-OutputFormat", "PNG"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "quorvanta");
    // Slot 0 holds the program name, so args[1] is the row's own first argument.
    EXPECT_EQ(CheckConversionCommandLine(args), c.problem) << args[1];
  }
}

// "--help" states each option's range as the check applies it: both ends are taken, one past
// either is refused; and every line reads as text, none as a name from the code.
TEST(CommandLine, HelpRangesAreTheCheckedRanges) {
  const std::string help = CommandLineHelpText();
  EXPECT_EQ(help.find("kCommandLine"), std::string::npos) << help;
  EXPECT_NE(help.find("-JPEG2000_CompressionMode <0|1>  JPEG 2000 mode: 0 lossless, 1 lossy\n"), std::string::npos)
      << help;
  EXPECT_NE(help.find("-ProhibitLargerOutput"), std::string::npos) << help;
  int ranges = 0;
  for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = help.substr(at, end - at);
    // Option entries begin with two spaces and one dash. Headings and the "--" entries are passed
    // over.
    if (line.compare(0, 3, "  -") != 0 || line.compare(0, 4, "  --") == 0) continue;
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    const size_t open = line.find(" <");
    // A " <" beyond column 40 is taken as part of the description, not as the option's value.
    if (open == std::string::npos || open > 40) continue;
    const std::string value = line.substr(open + 2, line.find('>', open) - open - 2);
    const size_t bar = value.find_first_of("-|", 1);
    // The order of the tests matters: value[0] is read only once value is known not to be empty,
    // and value[bar + 1] only once a separator was found. Values that are not two numbers, such as
    // names or paths, are skipped.
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) ||
        bar == std::string::npos || !std::isdigit(static_cast<unsigned char>(value[bar + 1])))
      continue;
    ++ranges;
    // stol stops at the first character that is no digit, so "0|1" gives 0 and then, from behind
    // the bar, 1. The same two calls read a range written with a dash.
    const long low = std::stol(value), high = std::stol(value.substr(bar + 1));
    // For -JPEG2000_CompressionMode <0|1> this tries 0 and 1, which must pass, then 2 and -1,
    // which must be refused.
    auto check = [&](long n) { return CheckConversionCommandLine({"q", name, std::to_string(n)}); };
    EXPECT_EQ(check(low), "") << line;
    EXPECT_EQ(check(high), "") << line;
    EXPECT_NE(check(high + 1), "") << line;
    EXPECT_NE(check(low - 1), "") << line;
  }
  // Without this count, a change in the layout of the help could make the loop skip every line and
  // the test would still pass.
  EXPECT_GT(ranges, 30);
}

// The line "--help" gives an option, empty when it has none.
std::string HelpLine(const std::string& help, const std::string& option) {
  // The search includes the newline before the entry, and at + 1 steps over it. For an entry on an
  // unfinished last line the second find gives npos, and substr then stops at the end of the text.
  const size_t at = help.find("\n  " + option + " ");
  return at == std::string::npos ? std::string() : help.substr(at + 1, help.find('\n', at + 1) - at - 1);
}

// "--help" says what each number of an option that stores a code means, as the windows name the
// choice; the options read and ignored stand apart, after every option that does something.
TEST(CommandLine, HelpNamesEachNumberedValue) {
  const std::string help = CommandLineHelpText();
  // Each text only has to occur somewhere in the option's line. The ": " before "1
  // ICO16x16_4bpp_Legacy" also makes it the first choice listed.
  const std::map<std::string, std::vector<std::string>> named = {
      {"-Upscale", {"0 Sharp square pixels", "1 Smooth blurry pixels", "2 Super Resolution"}},
      {"-Downscale", {"0 Sharp square pixels", "1 Smooth blurry pixels"}},
      {"-ImageFilter", {"0 Sharp square pixels", "1 Smooth blurry pixels"}},
      {"-Rotation",
       {"0 none", "2 a quarter turn", "4 a half turn", "6 three quarters",
        "an odd value turns by 45 degrees", "8 and 9 as 0 and 1"}},
      {"-ICO_Formats",
       {": 1 ICO16x16_4bpp_Legacy", "256 ICO48x48_32bpp_Legacy", "512 ICO256x256_32bpp_PNG",
        "4096 ICO24x24_32bpp"}},
      {"-PDF_Margin", {"millimetres"}},
      {"-ImageSize", {"in percent of the picture"}},
      {"-PGF_CompressionQuality", {"1 the least", "15 the most"}},
      {"-Overwrite", {"3 new names (converted, converted1, converted2"}},
      {"-Flip", {"0 none", "1 horizontal", "2 vertical", "3 horizontal and vertical"}},
      {"-TextSizeMode", {"0 pixels", "1 percent"}},
      {"-TextSizeDimension", {"0 Width", "1 Height"}},
      {"-TextAlignment", {"0 top left", "4 center", "8 bottom right"}},
      {"-ImageAlignment", {"0 top left", "5 center right", "6 bottom left"}},
      {"-BMP_PixelFormat", {"0 8 bits", "3 32 bits"}},
      {"-ICO_Preset", {"0 Windows 2000", "1 Windows Vista"}},
      {"-PDF_Orientation", {"0 portrait", "1 landscape"}},
      {"-PDF_ScalingMode", {"0 actual size", "1 fit", "2 stretch", "3 fit by image size"}},
      {"-PDF_PositioningMode", {"0 top left", "1 centred", "2 bottom left"}},
      {"-PDF_Rotate", {"0 none", "3 a half turn"}},
      {"-PNM_Format", {"0 Monochrome Plain", "5 RGB Binary"}},
      {"-JPEG2000_CompressionMode", {"0 lossless", "1 lossy"}},
      {"-PGF_CompressionMode", {"0 lossless", "1 lossy"}},
      {"-WEBP_CompressionMode", {"0 lossy", "1 lossless"}},
  };
  for (const auto& [option, meanings] : named) {
    const std::string line = HelpLine(help, option);
    ASSERT_FALSE(line.empty()) << option;
    for (const std::string& meaning : meanings) EXPECT_NE(line.find(meaning), std::string::npos) << line;
  }
  // Each paper named is the paper the option chooses.
  const std::string paper = HelpLine(help, "-PDF_PaperSize");
  // Follows each number the way the program does, for instance 1 to code 18, from there to a paper
  // id and to its record, and expects the help to print that record's name.
  for (int n = 1; n <= 6; ++n) {
    int32_t id = -1;
    bool turned = false;
    ASSERT_TRUE(GetPdfPaperEntry(CommandLinePdfPaperSize(n), &id, &turned)) << n;
    const LPaperRecord* record = GetPaperRecord(id);
    ASSERT_NE(record, nullptr) << n;
    const std::string said = (n == 1 ? ": " : ", ") + std::to_string(n) + " " + record->name;
    // The name must be followed by a comma or end the line, so a record name that is only the
    // beginning of the printed one does not pass.
    EXPECT_TRUE(paper.find(said + ",") != std::string::npos || paper.size() == paper.find(said) + said.size())
        << paper << " does not say " << said;
  }
  const size_t apart = help.find("with no effect here:\n");
  ASSERT_NE(apart, std::string::npos) << help;
  for (const char* ignored : {"-TIFF_Color", "-WMF_Format", "-JPEGXR_CompressionMode", "-JPEGXR_CompressionQuality",
                              "-PNG_Color"}) {
    const size_t at = help.find(std::string("\n  ") + ignored + " ");
    EXPECT_GT(at, apart) << ignored << " is listed among the options that act";
  }
  // This also fails when the option is missing from the help, since no position is greater than
  // npos.
  EXPECT_GT(apart, help.find("\n  -WEBP_CompressionQuality ")) << "an acting option follows the ignored ones";
}

}  // namespace
