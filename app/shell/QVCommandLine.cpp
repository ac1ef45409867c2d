/*
 * Turns the conversion command line into commands with their texts, checks it, and prints its
 * help, all from the same option tables. ParseSpans walks the arguments once and notes for each
 * item where its text stands; the public functions then copy those texts, rewrite paths in place
 * or check values against the rows. Parsing alone passes over what it cannot use, so
 * CheckConversionCommandLine has to run first for a mistake to be reported. The number, colour and
 * format readers at the end turn the texts into settings. Feature flags are left out of the plain
 * check and are asked only where a format's availability matters.
 */
#include "app/shell/QVCommandLine.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/settings/QVFeatures.h"
#include "base/strings/LUnicode.h"
#include "codecs/LEncoderOptions.h"
#include "codecs/LImageCodec.h"
#include "options/ConversionOptions.h"

namespace {

// What an option's value may be: a usage error names any other value before anything is done.
enum class Value : uint8_t {
  kNone,         // a flag
  kPath,         // a file or folder, never empty
  kText,         // any text
  kFormat,       // an output format name
  kInteger,      // any whole number
  kRange,        // a whole number from min to max
  kReal,         // a number from min to max
  kColour,       // #RRGGBB
  kColourOrOff,  // "0" or #RRGGBB
};

// The names of an option's numbered values, from the table where the setting is declared: the
// first names the option's lowest value (0 for an option without a range).
struct ValueNames {
  const char* const* names = nullptr;
  size_t count = 0;
  bool bits = false;  // name i is bit i of a mask, not the value i
};
// The count comes from the array's own type, so a name added to the table reaches the help text
// without a second edit.
template <size_t N>
constexpr ValueNames Named(const char* const (&names)[N]) {
  return {names, N};
}
// As Named, but the help text numbers the names 1, 2, 4, 8 and so on, for a value that is a sum of
// them.
template <size_t N>
constexpr ValueNames Bits(const char* const (&names)[N]) {
  return {names, N, true};
}

struct Option {
  const char* name;  // without the dash
  int32_t command;
  Value value;
  int32_t min, max;  // for kRange and kReal
  const char* help;  // for "--help": the value it takes unless a range says it, a tab, what it does
  ValueNames values = {};
};

// What "-PDF_PaperSize n" chooses, by n from 1: the PDF paper index and the paper's name.
struct PaperChoice {
  int32_t index;
  const char* name;
};
constexpr PaperChoice kPaperChoices[] = {{18, "A1"}, {20, "A2"}, {22, "A3"}, {0, "A4"}, {2, "Legal"}, {1, "Letter"}};
// A plain array of the names, since Named takes no array of structs. The assertion stops the build
// when a paper is added to one array and not to the other.
constexpr const char* kPaperNames[] = {kPaperChoices[0].name, kPaperChoices[1].name, kPaperChoices[2].name,
                                       kPaperChoices[3].name, kPaperChoices[4].name, kPaperChoices[5].name};
static_assert(std::size(kPaperNames) == std::size(kPaperChoices));

// An encoder option's row: its name, command, range, help and value names are its descriptor's.
constexpr Option Encoder(const LEncoderOption& e) {
  // An encoder option without a range accepts any whole number; its limits are then 0 and unused,
  // and its names count from 0.
  const bool range = e.value == LEncoderOptionValue::kRange;
  return {e.commandLineName,
          e.command,
          range ? Value::kRange : Value::kInteger,
          range ? e.setting.low : 0,
          range ? e.setting.high : 0,
          e.help,
          {e.valueNames, e.valueCount}};
}

// Options that are read and then ignored: a script written for another system keeps running.
constexpr const char* kNoEffect = "<n>\taccepted, no effect";

constexpr Value kNone = Value::kNone, kPath = Value::kPath, kText = Value::kText,
                kFormat = Value::kFormat, kInteger = Value::kInteger, kRange = Value::kRange,
                kReal = Value::kReal, kColour = Value::kColour, kColourOrOff = Value::kColourOrOff;
// The upper limit for the pixel sizes, and for the absolute watermark text size, which is in
// points.
constexpr int32_t kPixels = 32767;

// Without an argument.
const Option kFlagRows[] = {
    {"Exit", kCommandLineExit, kNone, 0, 0, "\tquit once the conversions have ended"},
    {"Convert", kCommandLineConvert, kNone, 0, 0, "\tconvert the selected files"},
    {"SelectAll", kCommandLineSelectAll, kNone, 0, 0,
     "\tselect every listed file (handed to a running copy after adding files: those files)"},
    {"SelectNone", kCommandLineSelectNone, kNone, 0, 0, "\tclear the selection"},
    {"UseInputFolder", kCommandLineUseInputFolder, kNone, 0, 0,
     "\tsave each output beside its source"},
    {"RemoveAll", kCommandLineRemoveAll, kNone, 0, 0, "\tremove every file from the list"},
};
// With an argument: the undashed form is accepted too.
const Option kValueRows[] = {
    {"Add", kCommandLineAdd, kPath, 0, 0, "<file or folder>\tadd to the list"},
    {"Remove", kCommandLineRemove, kPath, 0, 0, "<file>\tremove a listed file"},
    {"Select", kCommandLineSelect, kPath, 0, 0, "<file>\tselect a listed file"},
    {"Upscale", kCommandLineUpscale, kRange, 0, 2, "\tupscale method", Named(kResampleMethodNames)},
    {"Downscale", kCommandLineDownscale, kRange, 0, 1, "\tdownscale method",
     Named(kResampleMethodNames)},
    {"Height", kCommandLineHeight, kRange, 0, kPixels, "<pixels>\tresize height"},
    {"LongSide", kCommandLineLongSide, kRange, 0, kPixels, "<pixels>\tresize the long side"},
    {"Percent", kCommandLinePercent, kRange, 1, 10000, "\tresize by percent"},
    {"Scaling", kCommandLineScaling, kRange, 0, 4,
     "\tturn resizing on: 0 percent, 1 long side, 2 width or height, 3 preset, 4 custom"},
    {"Width", kCommandLineWidth, kRange, 0, kPixels, "<pixels>\tresize width"},
    Encoder(EncoderOptions::kJpegQuality),
    {"OutputFolder", kCommandLineOutputFolder, kPath, 0, 0, "<folder>\tthe output folder"},
    {"OutputFormat", kCommandLineOutputFormat, kFormat, 0, 0,
     "<name>\tthe output format (JPG, PNG, ...)"},
    {"Overwrite", kCommandLineOverwrite, kRange, 0, 3,
     "\texisting outputs: 0 skip, 1 overwrite, 2 number (photo-1, photo-2, ...), 3 new names "
     "(converted, converted1, converted2, ...)"},
    {"ProhibitLargerOutput", kCommandLineProhibitLargerOutput, kRange, 0, 1,
     "\t0: keep an output larger than its source in this run (the setting of that name)"},
    {"TextSizeMode", kCommandLineTextSizeMode, kRange, 0, 1, "\twatermark text size in",
     Named(kTextSizeModeNames)},
    {"TextSizeDimension", kCommandLineTextSizeDimension, kRange, 0, 1,
     "\tthe picture's side a relative watermark text size is of", Named(kTextSizeDimensionNames)},
    {"Rotation", kCommandLineRotation, kRange, 0, 9,
     "\trotation clockwise in eighths of a turn: 0 none, 2 a quarter turn, 4 a half turn, 6 three "
     "quarters; an odd value turns by 45 degrees more, on a canvas grown to hold the turned "
     "picture; 8 and 9 as 0 and 1"},
    {"Flip", kCommandLineFlip, kRange, 0, 3, "\tflip", Named(kFlipNames)},
    {"TextVisible", kCommandLineTextVisible, kRange, 0, 1, "\twatermark text on or off"},
    {"Text", kCommandLineText, kText, 0, 0, "<text>\twatermark text (50 characters)"},
    {"TextAlignment", kCommandLineTextAlignment, kRange, 0, 8, "\twatermark text alignment",
     Named(kWatermarkAnchorNames)},
    {"TextBackground", kCommandLineTextBackground, kColourOrOff, 0, 0,
     "<0|#RRGGBB>\twatermark text background"},
    {"TextBold", kCommandLineTextBold, kRange, 0, 1, "\tbold watermark text"},
    {"TextColor", kCommandLineTextColor, kColour, 0, 0, "<#RRGGBB>\twatermark text colour"},
    {"TextFont", kCommandLineTextFont, kText, 0, 0, "<font>\twatermark text font"},
    {"TextItalic", kCommandLineTextItalic, kRange, 0, 1, "\titalic watermark text"},
    {"TextUnderline", kCommandLineTextUnderline, kRange, 0, 1, "\tunderlined watermark text"},
    {"TextOffsetX", kCommandLineTextOffsetX, kRange, 0, 99, "\twatermark text offset X in percent"},
    {"TextOffsetY", kCommandLineTextOffsetY, kRange, 0, 99, "\twatermark text offset Y in percent"},
    {"TextOpacity", kCommandLineTextOpacity, kRange, 0, 100, "\twatermark text opacity"},
    {"TextSizeAbsolute", kCommandLineTextSizeAbsolute, kRange, 1, kPixels,
     "<points>\twatermark text size in points"},
    {"TextSizeRelative", kCommandLineTextSizeRelative, kRange, 1, 100,
     "\twatermark text size relative to the image"},
    {"TransparencyColor", kCommandLineTransparencyColor, kColour, 0, 0,
     "<#RRGGBB>\tcolour behind transparent parts"},
    {"Image", kCommandLineImage, kText, 0, 0, "<file>\twatermark image (empty: none)"},
    {"ImageAlignment", kCommandLineImageAlignment, kRange, 0, 8, "\twatermark image alignment",
     Named(kWatermarkAnchorNames)},
    {"ImageFilter", kCommandLineImageFilter, kRange, 0, 1, "\twatermark image filter",
     Named(kResampleMethodNames)},
    {"ImageOffsetX", kCommandLineImageOffsetX, kRange, 0, 99,
     "\twatermark image offset X in percent"},
    {"ImageOffsetY", kCommandLineImageOffsetY, kRange, 0, 99,
     "\twatermark image offset Y in percent"},
    {"ImageOpacity", kCommandLineImageOpacity, kRange, 0, 100, "\twatermark image opacity"},
    {"ImageSize", kCommandLineImageSize, kRange, 5, 100,
     "\twatermark image size in percent of the picture's width and height"},
    {"ImageVisible", kCommandLineImageVisible, kRange, 0, 1, "\twatermark image on or off"},
};
// Encoder options: dashed only, in both forms.
const Option kListedEncoders[] = {
    Encoder(EncoderOptions::kBmpPixelFormat),
    {"ICO_Preset", kCommandLineIcoPreset, kRange, 0, 1, "\tICO size preset",
     Named(kIcoPresetNames)},
    {"ICO_Formats", kCommandLineIcoFormats, kInteger, 0, 0, "<mask>\tICO entries, the sum of",
     Bits(kIcoKindNames)},
    {"PDF_PaperSize", kCommandLinePdfPaperSize, kRange, 1, 6, "\tPDF paper size",
     Named(kPaperNames)},
    {"PDF_Orientation", kCommandLinePdfOrientation, kInteger, 0, 0, "<n>\tPDF orientation",
     Named(kPdfOrientationNames)},
    {"PDF_Margin", kCommandLinePdfMargin, kReal, 0, 20, "\tPDF margin in millimetres"},
    Encoder(EncoderOptions::kPdfScalingMode),
    Encoder(EncoderOptions::kPdfPositionMode),
    Encoder(EncoderOptions::kPdfImageQuality),
    Encoder(EncoderOptions::kPdfRotation),
    Encoder(EncoderOptions::kPnmType),
    {"TIFF_Color", kCommandLineTiffColor, kInteger, 0, 0, kNoEffect},
    {"WMF_Format", kCommandLineWmfFormat, kInteger, 0, 0, kNoEffect},
    {"JPEGXR_CompressionMode", kCommandLineJpegXrCompressionMode, kInteger, 0, 0, kNoEffect},
    {"JPEGXR_CompressionQuality", kCommandLineJpegXrCompressionQuality, kInteger, 0, 0, kNoEffect},
    Encoder(EncoderOptions::kJpeg2000Mode),
    Encoder(EncoderOptions::kJpeg2000Quality),
    Encoder(EncoderOptions::kPgfMode),
    Encoder(EncoderOptions::kPgfQuality),
    {"PNG_Color", kCommandLinePngColor, kInteger, 0, 0, kNoEffect},
    Encoder(EncoderOptions::kWebPMode),
    Encoder(EncoderOptions::kWebPQuality),
};

// A half-open run of rows, so that the fixed arrays and the vector of encoder rows are searched by
// the same code.
struct OptionTable {
  const Option* begin;
  const Option* end;
};

// The encoder options in the order above, then every other option with a command-line name
// that is declared with the encoders.
std::vector<Option> EncoderRows() {
  std::vector<Option> rows(std::begin(kListedEncoders), std::end(kListedEncoders));
  for (const LEncoderOption* e : EncoderOptions::kAll) {
    // Options are compared by command, not by name. JpegQuality already stands among the value
    // rows and so is not added a second time. As the test also looks at the rows added so far, two
    // descriptors with one command give one row.
    const auto listed = [e](const Option& o) { return o.command == e->command; };
    if (e->commandLineName && std::none_of(std::begin(kValueRows), std::end(kValueRows), listed) &&
        std::none_of(rows.begin(), rows.end(), listed))
      rows.push_back(Encoder(*e));
  }
  return rows;
}
// Has to be defined before kEncoders, which points into it, and kEncoders before kTables, which
// copies it: objects in one source file are initialised in the order written. The vector is const,
// so those pointers stay valid.
const std::vector<Option> kEncoderRows = EncoderRows();

const OptionTable kFlags = {std::begin(kFlagRows), std::end(kFlagRows)};
const OptionTable kValues = {std::begin(kValueRows), std::end(kValueRows)};
const OptionTable kEncoders = {kEncoderRows.data(), kEncoderRows.data() + kEncoderRows.size()};
// The order here is also the order of the help text and of the search in OptionOf.
const OptionTable kTables[] = {kFlags, kValues, kEncoders};

// Gives the command of the matching row, or 0 for none, so no command in the tables may be 0. With
// dashed set, exactly one dash is removed: "-add" finds Add, while "--add" is compared as "-add"
// and finds nothing. Without it the name is compared as it stands, so a dash makes it fail.
int32_t Find(const OptionTable& table, const std::string& name, bool dashed) {
  if (dashed && (name.empty() || name[0] != '-')) return 0;
  const char* bare = name.c_str() + (dashed ? 1 : 0);
  for (const Option* o = table.begin; o != table.end; ++o) {
    if (strcasecmp(o->name, bare) == 0) return o->command;
  }
  return 0;
}

// The way back from a command to its row, for the kind and limits of its value. Null when no table
// has the command, which callers must allow for.
const Option* OptionOf(int32_t command) {
  for (const OptionTable& table : kTables) {
    for (const Option* o = table.begin; o != table.end; ++o) {
      if (o->command == command) return o;
    }
  }
  return nullptr;
}

// Arguments that the program's start-up reads before the conversion command line.
bool IsStartupFlag(const std::string& arg) {
  // Compared exactly, case included, unlike the conversion options. ParseSpans passes over these
  // without an item and without calling them unknown.
  return arg == "-installer" || arg == "-scheduled_launch" || arg == "-surveysched";
}

// Takes the whole argument as the name: "-Exit" is one, "Exit" and "-ICO_Preset=1" are not.
bool IsDashedOption(const std::string& arg) {
  return Find(kFlags, arg, true) || Find(kValues, arg, true) || Find(kEncoders, arg, true);
}

// A '.' after the first character: "a.png" and "./a.png" are files, ".hidden" is not.
bool LooksLikeFile(const std::string& text) { return text.find('.', 1) != std::string::npos; }

std::string Cut259(const std::string& text) {
  // The terminator takes one of the 260 bytes, which leaves 259 for the text.
  char out[260];
  Utf8CopyTruncated(out, text.c_str(), sizeof out);
  return out;
}

// Where an item's text stands: the argument at index from byte offset on; index 0 for an item
// without text (args[0] is never a value).
struct ItemSpan {
  int32_t command;
  size_t index;
  // Above 0 when the value shares its argument with something before it: 6 for "Width=640", 1 for
  // "=640" after a separate "Width".
  size_t offset;
};

// The first argument that cannot be used as written goes to problem, when given.
std::vector<ItemSpan> ParseSpans(const std::vector<std::string>& args,
                                 std::string* problem = nullptr) {
  std::vector<ItemSpan> spans;
  const size_t n = args.size();
  auto fail = [&](const std::string& text) {
    // Keeps the first problem and lets parsing go on, so the spans are the same whether or not a
    // caller asks for problems.
    if (problem && problem->empty()) *problem = text;
  };
  // The next argument as the value (none when there is no next one). A path is never one of
  // our dashed options: "-Add -Convert" lacks its file rather than adding one named "-Convert".
  auto next = [&](size_t& i, int32_t command) -> size_t {
    const Option* option = OptionOf(command);
    // Only rows of kind kPath refuse a dashed option as their value. Text rows take it, so "-Text
    // -Convert" sets the watermark text to "-Convert".
    const bool path = option && option->value == Value::kPath;
    // Moves the caller's index onto the value, so the loop does not read that argument again as an
    // option or a file.
    if (i + 1 < n && !(path && IsDashedOption(args[i + 1]))) return ++i;
    // The index stays where it is, so the option that stood in the value's place is still parsed
    // in its own right.
    fail(args[i] + " needs a value");
    return 0;
  };
  for (size_t i = 1; i < n; ++i) {
    const std::string& a = args[i];
    // Dashed names are tried first, then files, then the undashed and "=" forms. The first that
    // fits takes the argument, so changing the order changes what a line means.
    if (int32_t c = Find(kFlags, a, true)) {
      spans.push_back({c, 0, 0});
      continue;
    }
    int32_t c = Find(kValues, a, true);
    if (!c) c = Find(kEncoders, a, true);
    if (c) {
      // A dashed option takes the whole next argument, so its text starts at offset 0.
      spans.push_back({c, next(i, c), 0});
      continue;
    }
    if (LooksLikeFile(a)) {
      spans.push_back({kCommandLineFile, i, 0});
      continue;
    }
    if (int32_t f = Find(kFlags, a, false)) {
      spans.push_back({f, 0, 0});
      continue;
    }
    const size_t equals = a.find('=');
    // Without a '=' this is the whole argument, as substr stops at the end when the position is
    // npos.
    const std::string name = a.substr(0, equals);
    c = Find(kValues, name, false);
    // Value options are looked up without the dash and encoder options with it: "Width=640" and
    // "-ICO_Preset=1" are found, "-Width=640" and "ICO_Preset=1" are unknown options. Flags are
    // not looked up here, so "Exit=1" is unknown too.
    if (!c) c = Find(kEncoders, name, true);
    if (!c) {
      if (LooksLikeFile(name)) spans.push_back({kCommandLineFile, i, 0});
      else if (a.find('/') != std::string::npos)
        fail("\"" + a +
             "\" is neither an option nor a file name with an extension (a folder is added with "
             "-Add)");
      else if (!IsStartupFlag(a))
        fail("unknown option \"" + a + "\"");
      continue;
    }
    // The accepted spellings, by where the '=' falls: "Width=640", then "Width=" "640", then
    // "Width" "=640", then "Width" "=" "640", and last "Width" "640". For the first, the '=' is at
    // 5 and the value begins at 6.
    if (equals != std::string::npos && equals + 1 < a.size()) {
      spans.push_back({c, i, equals + 1});
    } else if (equals != std::string::npos) {
      // Nothing follows the '=' in this argument, so the value is the next one.
      spans.push_back({c, next(i, c), 0});
    } else if (i + 1 < n && args[i + 1].size() > 1 && args[i + 1][0] == '=') {
      // The value shares the next argument with the '=', hence offset 1. The size test above
      // leaves a lone "=" to the following branch.
      spans.push_back({c, ++i, 1});
    } else if (i + 1 < n && args[i + 1] == "=") {
      // Steps onto the lone "=" first, so that next takes the argument after it.
      ++i;
      spans.push_back({c, next(i, c), 0});
    } else {
      spans.push_back({c, next(i, c), 0});
    }
  }
  return spans;
}

// The format a name gives before the feature flags have their say (they are drawn and stored on
// first use, which a launch that only checks its command line must not do).
QVOutput FormatNameValue(const char* name) {
  if (!name) return {};
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    // A codec may have no command-line name; strcasecmp must not be given that null.
    const char* own = kImageFormatRecords[id].commandLineName;
    if (own && strcasecmp(own, name) == 0) return QVOutput::Format(id);
  }
  for (const QVOutputKindRecord& kind : kOutputKindRecords) {
    if (kind.offered && strcasecmp(kind.name, name) == 0) return kind.kind;
  }
  return {};
}

// A whole number and nothing else, within int32_t.
bool ReadWholeNumber(const std::string& text, int32_t* value) {
  // strtoll would skip leading blanks and read an empty text as 0, so both are turned away first.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  // errno catches a number too large for long long, *end anything after the digits, as in "12px",
  // and the comparisons what does not fit int32_t. On failure the caller's value is left as it
  // was.
  if (errno || *end || n < INT32_MIN || n > INT32_MAX) return false;
  *value = int32_t(n);
  return true;
}

// What is wrong with an option's value; empty when it can be used.
std::string CheckValue(const Option& o, const std::string& text) {
  const std::string name = std::string("-") + o.name;
  const std::string quoted = "\"" + text + "\"";
  int32_t n = 0, colour = 0;
  // Reads "0 or 1" for two neighbouring values and "0 to 9" for a longer range.
  const std::string range =
      std::to_string(o.min) + (o.max == o.min + 1 ? " or " : " to ") + std::to_string(o.max);
  switch (o.value) {
    case Value::kNone:
    case Value::kText:
      return {};
    case Value::kPath:
      return text.empty() ? name + " needs a value" : std::string();
    case Value::kFormat:
      // Asks whether the name is known, not whether this installation writes the format;
      // CheckCommandLineFormatsAvailable answers that separately.
      return FormatNameValue(text.c_str()).IsNone()
                 ? "unknown output format " + quoted + " for " + name
                 : std::string();
    case Value::kInteger:
      return ReadWholeNumber(text, &n) ? std::string()
                                       : name + " takes a whole number, not " + quoted;
    case Value::kRange:
      // Two different messages: "-Rotation x" is told that a whole number is wanted, "-Rotation
      // 12" that it is out of range (0 to 9).
      if (!ReadWholeNumber(text, &n))
        return name + " takes a whole number from " + range + ", not " + quoted;
      return n < o.min || n > o.max ? name + " " + text + " is out of range (" + range + ")"
                                    : std::string();
    case Value::kReal: {
      char* end = nullptr;
      // An empty text becomes NAN to share the message below; end is then still null, hence the
      // test before it is read.
      const double real = text.empty() ? NAN : std::strtod(text.c_str(), &end);
      // strtod also reads "inf" and "nan", which isfinite turns away; *end catches a number with
      // something after it.
      if (!std::isfinite(real) || (end && *end))
        return name + " takes a number from " + range + ", not " + quoted;
      return real < o.min || real > o.max ? name + " " + text + " is out of range (" + range + ")"
                                          : std::string();
    }
    case Value::kColourOrOff:
      // Only the exact text "0" switches the colour off; "00" goes on to the colour check and
      // fails there.
      if (text == "0") return {};
      [[fallthrough]];
    case Value::kColour:
      return ParseCommandLineColor(text.c_str(), &colour)
                 ? std::string()
                 : name + " takes a colour #RRGGBB, not " + quoted;
  }
  return {};
}

// "<min-max>" or "<min|max>" for a range without a placeholder of its own.
std::string Placeholder(const Option& o) {
  // The help text has to contain a tab, here and in What. What stands before it is the
  // placeholder, as "<pixels>" for Height. With nothing before it, the range is used: "<1-10000>"
  // for Percent, "<0|1>" for TextBold.
  const char* tab = std::strchr(o.help, '\t');
  if (tab != o.help) return std::string(o.help, tab);
  if (o.value != Value::kRange && o.value != Value::kReal) return {};
  return "<" + std::to_string(o.min) + (o.max == o.min + 1 ? "|" : "-") + std::to_string(o.max) +
         ">";
}

// What an option does, with the meaning of each of its numbered values: "PDF paper size: 1 A1,
// 2 A2, ...".
std::string What(const Option& o) {
  std::string what = std::strchr(o.help, '\t') + 1;
  const int32_t first = o.value == Value::kRange ? o.min : 0;
  // A table of names may be longer than the option's range. Downscale, from 0 to 1, uses the same
  // table as Upscale, from 0 to 2, and lists at most its first two names.
  const size_t count = o.value == Value::kRange ? std::min(o.values.count, size_t(o.max - o.min + 1)) : o.values.count;
  for (size_t i = 0; i < count; ++i) {
    // For a mask, name 3 is shown as 8. Otherwise numbering starts at the lowest value, so the
    // paper sizes start at 1.
    const int64_t value = o.values.bits ? int64_t{1} << i : first + int32_t(i);
    what += (i ? ", " : ": ") + std::to_string(value) + " " + o.values.names[i];
  }
  return what;
}

}  // namespace

// Says which texts are kept whole and made absolute. This is not the same set as the rows of kind
// kPath: Image is a text row, because it may be empty, yet it names a file, and kCommandLineFile
// stands for a bare file argument.
bool IsCommandLinePathItem(int32_t command) {
  switch (command) {
    case kCommandLineAdd:
    case kCommandLineFile:
    case kCommandLineRemove:
    case kCommandLineSelect:
    case kCommandLineOutputFolder:
    case kCommandLineImage:
      return true;
    default:
      return false;
  }
}

std::vector<QVCommandItem> ParseConversionCommandLine(const std::vector<std::string>& args) {
  std::vector<QVCommandItem> items;
  for (const ItemSpan& span : ParseSpans(args)) {
    // Index 0 marks an item without text, so the program's own name never ends up as a value.
    std::string text = span.index ? args[span.index].substr(span.offset) : std::string();
    // A path cut short would name another file: paths are kept whole.
    if (!IsCommandLinePathItem(span.command)) text = Cut259(text);
    items.push_back({span.command, std::move(text)});
  }
  return items;
}

// Rewrites relative paths in the list so that they mean the same to a process with another working
// folder. When folder is not absolute it gives false and leaves the list unchanged.
bool MakeCommandLinePathsAbsolute(std::vector<std::string>* args, const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  // The spans hold indexes, not pointers, and arguments are replaced without adding or removing
  // any, so the remaining spans stay right while the list changes.
  for (const ItemSpan& span : ParseSpans(*args)) {
    if (!span.index || !IsCommandLinePathItem(span.command)) continue;
    std::string& arg = (*args)[span.index];
    std::string path = arg.substr(span.offset);
    // An empty text stays empty: for Image it means no picture, and a folder put in its place
    // would not.
    if (path.empty() || path[0] == '/') continue;
    while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
    // What stands before the path is kept: with the folder "/home/u", "OutputFolder=out" has
    // offset 13 and becomes "OutputFolder=/home/u/out". A leading "./" is gone by now, while ".."
    // is left in the path.
    arg = arg.substr(0, span.offset) + base + path;
  }
  return true;
}

bool ParseCommandLineColor(const char* text, int32_t* color) {
  // Seven characters are the '#' and six digits, so the short form "#FFF" is refused.
  if (!text || std::strlen(text) != 7 || text[0] != '#') return false;
  int32_t value = 0;
  for (int i = 1; i < 7; ++i) {
    const char ch = text[i];
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else return false;
    // Red ends up in the highest of the three bytes: "#FF8000" gives 0xFF8000, which is 16744448.
    // Six digits cannot overflow int32_t. The caller's colour is written only after the last digit
    // has been read.
    value = value * 16 + digit;
  }
  *color = value;
  return true;
}

// Makes no complaint: a text that does not start with a number gives 0. Whether it is a number
// within range is settled earlier, by CheckValue.
int32_t CommandLineNumber(const std::string& text) { return int32_t(std::strtol(text.c_str(), nullptr, 10)); }

std::string CommandLineWatermarkText(const std::string& text) {
  // The limit counts characters while substr counts bytes, hence the conversion: in UTF-8, fifty
  // two-byte letters take 100 bytes.
  return text.substr(0, Utf8CharsToBytes(text.c_str(), 50));
}

int32_t CommandLinePdfPaperSize(int32_t number) {
  // Number 4 gives index 0, A4, and number 6 gives index 1, Letter. A number outside 1 to 6 gives
  // 16 and never reads past the table.
  return number >= 1 && number <= int32_t(std::size(kPaperChoices)) ? kPaperChoices[number - 1].index : 16;
}

double CommandLinePdfMargin(const std::string& text) {
  const double margin = std::strtod(text.c_str(), nullptr);
  // Written as a negated comparison so that NaN, which is not above 0, also gives 0.
  if (!(margin > 0)) return 0;
  // A margin of 25 becomes 20, the same upper limit as in the option's row.
  return margin > 20 ? 20 : margin;
}

std::string CommandLineHelpText() {
  std::string text =
      "Usage: quorvanta [option...] [file...]\n"
      "Converts the listed image files as the main window does; a copy already running takes the\n"
      "command line over (a line with -Exit runs beside its window, with its own options alone).\n"
      "A run with -Exit needs no display and connects to none; without -Exit the window opens,\n"
      "which needs one. Options are matched without case; those with a value may also be\n"
      "written without the dash as Name=value, encoder options only with it.\n"
      "An option applies to the files added since the option before it and to every file added\n"
      "after it, so options written after the files (as a shell's *.jpg gives them) apply to\n"
      "them all. A line with -Exit converts every file it added unless it chooses with -Select,\n"
      "-SelectNone or -Remove, and is refused when a file comes after its last -Convert.\n"
      "A run with -Exit ends with status 0 when every file was converted, else 1, naming each\n"
      "file that was not on standard error; it asks no question. An unknown option, a missing\n"
      "value, an unknown format or a value out of range ends the launch with status 2 before\n"
      "anything is done, as does a launch that cannot start (no display for the window, no\n"
      "folder for its settings or caches, a home folder that does not exist while one of\n"
      "XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_HOME is not set: a home is never made).\n"
      "Stopped by a signal, a run says how many files it did not convert and ends with 128 +\n"
      "the signal: 143 SIGTERM, 130 SIGINT, 129 SIGHUP, 131 SIGQUIT.\n\n";
  // Writes one line of the option list, adding a single dash to the name.
  auto add = [&text](const char* name, const std::string& value, const char* what) {
    std::string left = std::string("  -") + name;
    if (!value.empty()) left += " " + value;
    if (!*what) {
      text += left + "\n";
      return;
    }
    // Descriptions start at column 32. A left part that is already that long gets two blanks
    // instead, since resize would cut it short.
    if (left.size() < 32)
      left.resize(32, ' ');
    else
      left += "  ";
    text += left + what + "\n";
  };
  // The name carries one dash and add puts another before it, which prints "--help".
  add("-help", "", "print this text and end");
  add("-version", "", "print the version and end");
  for (const OptionTable& table : kTables) {
    // Rows without effect are recognised by the address of kNoEffect, not by its text, so such a
    // row has to use that very constant. They are left for the second pass below.
    for (const Option* o = table.begin; o != table.end; ++o)
      if (o->help != kNoEffect) add(o->name, Placeholder(*o), What(*o).c_str());
  }
  text += "  Any other argument with a '.' after its first character is a file to add.\n";
  text += "  A file or folder named like an option is written with its folder: ./-Convert.\n\n";
  text += "Accepted for scripts written for other systems, with no effect here:\n";
  for (const OptionTable& table : kTables) {
    for (const Option* o = table.begin; o != table.end; ++o)
      if (o->help == kNoEffect) add(o->name, Placeholder(*o), "");
  }
  return text;
}

bool CommandLineQuitsByItself(const std::vector<std::string>& args) {
  // Goes through the parser, not a search for "-Exit", because the word may be a value: in "-Text
  // -Exit" it is the watermark text and the run does not quit.
  for (const ItemSpan& span : ParseSpans(args)) {
    if (span.command == kCommandLineExit) return true;
  }
  return false;
}

std::string CheckConversionCommandLine(const std::vector<std::string>& args) {
  std::string problem;
  const std::vector<ItemSpan> spans = ParseSpans(args, &problem);
  // Problems of form, such as an unknown option, come before problems of value wherever they stand
  // in the line. Past this point each option that needs a value has one.
  if (!problem.empty()) return problem;
  bool exits = false, converts = false;
  std::string unconverted;
  for (const ItemSpan& span : spans) {
    exits = exits || span.command == kCommandLineExit;
    // Both commands leave nothing waiting: -Convert because it converts, -RemoveAll because it
    // empties the list. Only the first counts as a conversion, which decides between the two
    // messages at the end.
    if (span.command == kCommandLineConvert || span.command == kCommandLineRemoveAll) {
      converts = converts || span.command == kCommandLineConvert;
      unconverted.clear();
    }
    // Remembers the first addition since the last clearing. For "a.png -Convert b.png -Exit",
    // a.png is noted and cleared, b.png is noted, and the message names b.png.
    if ((span.command == kCommandLineAdd || span.command == kCommandLineFile) &&
        unconverted.empty())
      unconverted = args[span.index].substr(span.offset);
    const Option* o = OptionOf(span.command);
    // A flag has no text, and an item without a row, such as a bare file, has no rule to be
    // checked against.
    if (!o || !span.index) continue;
    problem = CheckValue(*o, args[span.index].substr(span.offset));
    if (!problem.empty()) return problem;
  }
  // A run that ends by itself and converts nothing of what it adds did not do what it was
  // written for; the window keeps what a line adds for the user to convert.
  if (exits && !unconverted.empty())
    return converts ? "\"" + unconverted +
                          "\" is added after the last -Convert, so it would not be converted"
                    : "files are added but the line has no -Convert, so nothing would be converted";
  return {};
}

std::string CheckCommandLineFormatsAvailable(const std::vector<std::string>& args) {
  for (const QVCommandItem& item : ParseConversionCommandLine(args)) {
    // Only a name that a flag may turn off asks for a flag: JPEG's flag chooses between two
    // formats that are both written.
    if (item.command != kCommandLineOutputFormat) continue;
    // The name is looked up without flags first, and the test below asks OutputFormatFromName only
    // for a kind that stands behind the flag. The flags are drawn and stored on first use, so
    // other formats should not touch them here.
    const QVOutputKindRecord* kind = FormatNameValue(item.text.c_str()).Kind();
    if (kind && kind->behindHtml5Flag && OutputFormatFromName(item.text.c_str()).IsNone())
      return "the output format \"" + item.text + "\" is not available in this installation";
  }
  return {};
}

QVOutput OutputFormatFromName(const char* name) {
  const QVOutput value = FormatNameValue(name);
  // With the flag on, either JPEG name gives the JPG format. IsJpeg is tested first, so another
  // format does not ask for this flag.
  if (LImageCodec(value.FormatId()).IsJpeg() && IsFeatureOn(Features::kJpegAndJpgAsOneFormat))
    return QVOutput::Format(kImageCodecJPG);
  const QVOutputKindRecord* kind = value.Kind();
  // A kind switched off gives the same empty value as an unknown name, so a caller that must tell
  // them apart uses FormatNameValue first.
  if (kind && kind->behindHtml5Flag && !IsFeatureOn(Features::kHtml5Output)) return {};
  return value;
}
