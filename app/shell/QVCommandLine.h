// The conversion command line: arguments become items {command id, text} in the order given.
// Options are matched without case: "-Name" forms; undashed "Name=value", "Name= value",
// "Name =value", "Name = value" and "Name value" forms for the options from Add to
// ImageVisible; encoder options only dashed. An argument with a '.' after its first character
// is a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/LEncoderOptions.h"
#include "options/OutputKinds.h"

// The items' command ids, one per option, in one table: an X(Name, id) row gives
// kCommandLineName (ProhibitLargerOutput is ours: the larger-output rule for this run only).
// An encoder option's id is its descriptor's, named below the table.
#define QV_COMMAND_LINE_IDS(X)      \
  X(Add, 2000)                      \
  X(File, 2003)                     \
  X(Convert, 2004)                  \
  X(Remove, 2011)                   \
  X(RemoveAll, 2012)                \
  X(Select, 2014)                   \
  X(SelectAll, 2015)                \
  X(SelectNone, 2016)               \
  X(UseInputFolder, 2027)           \
  X(Exit, 2038)                     \
  X(Upscale, 2137)                  \
  X(Downscale, 2138)                \
  X(Height, 2139)                   \
  X(LongSide, 2140)                 \
  X(Percent, 2141)                  \
  X(Scaling, 2142)                  \
  X(Width, 2143)                    \
  X(OutputFolder, 2145)             \
  X(OutputFormat, 2146)             \
  X(Overwrite, 2147)                \
  X(TextSizeMode, 2148)             \
  X(TextSizeDimension, 2149)        \
  X(Rotation, 2150)                 \
  X(Flip, 2151)                     \
  X(TextVisible, 2152)              \
  X(Text, 2153)                     \
  X(TextAlignment, 2154)            \
  X(TextBackground, 2155)           \
  X(TextBold, 2156)                 \
  X(TextColor, 2157)                \
  X(TextFont, 2158)                 \
  X(TextItalic, 2159)               \
  X(TextUnderline, 2160)            \
  X(TextOffsetX, 2161)              \
  X(TextOffsetY, 2162)              \
  X(TextOpacity, 2163)              \
  X(TextSizeAbsolute, 2164)         \
  X(TextSizeRelative, 2165)         \
  X(TransparencyColor, 2166)        \
  X(Image, 2167)                    \
  X(ImageAlignment, 2168)           \
  X(ImageFilter, 2169)              \
  X(ImageOffsetX, 2170)             \
  X(ImageOffsetY, 2171)             \
  X(ImageOpacity, 2172)             \
  X(ImageSize, 2173)                \
  X(ImageVisible, 2174)             \
  X(IcoPreset, 2176)                \
  X(IcoFormats, 2177)               \
  X(PdfPaperSize, 2178)             \
  X(PdfOrientation, 2179)           \
  X(PdfMargin, 2180)                \
  X(TiffColor, 2186)                \
  X(WmfFormat, 2187)                \
  X(JpegXrCompressionMode, 2188)    \
  X(JpegXrCompressionQuality, 2189) \
  X(PngColor, 2194)                 \
  X(ProhibitLargerOutput, 2300)

// clang-format off
enum : int32_t {
#define QV_COMMAND_LINE_ID(name, id) kCommandLine##name = id,
  QV_COMMAND_LINE_IDS(QV_COMMAND_LINE_ID)
#undef QV_COMMAND_LINE_ID
  kCommandLineJpegQuality = EncoderOptions::kJpegQuality.command,
  kCommandLineBmpPixelFormat = EncoderOptions::kBmpPixelFormat.command,
  kCommandLinePdfScalingMode = EncoderOptions::kPdfScalingMode.command,
  kCommandLinePdfPositioningMode = EncoderOptions::kPdfPositionMode.command,
  kCommandLinePdfImageQuality = EncoderOptions::kPdfImageQuality.command,
  kCommandLinePdfRotate = EncoderOptions::kPdfRotation.command,
  kCommandLinePnmFormat = EncoderOptions::kPnmType.command,
  kCommandLineJpeg2000CompressionMode = EncoderOptions::kJpeg2000Mode.command,
  kCommandLineJpeg2000CompressionQuality = EncoderOptions::kJpeg2000Quality.command,
  kCommandLinePgfCompressionMode = EncoderOptions::kPgfMode.command,
  kCommandLinePgfCompressionQuality = EncoderOptions::kPgfQuality.command,
  kCommandLineWebpCompressionMode = EncoderOptions::kWebPMode.command,
  kCommandLineWebpCompressionQuality = EncoderOptions::kWebPQuality.command,
};
// clang-format on

// Every id an item can carry, each once: the table's and the named encoder descriptors'. Two
// options with one id would share a row and one of them would be lost, so that cannot build.
constexpr bool CommandLineIdsAreUnique(const int32_t* ids, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      if (ids[i] == ids[j]) return false;
    }
  }
  return true;
}
namespace command_line_ids {
#define QV_COMMAND_LINE_ID(name, id) +1
inline constexpr size_t kOwnCount = 0 QV_COMMAND_LINE_IDS(QV_COMMAND_LINE_ID);
#undef QV_COMMAND_LINE_ID
constexpr size_t EncoderCount() {
  size_t n = 0;
  for (const LEncoderOption* option : EncoderOptions::kAll) n += option->commandLineName != nullptr;
  return n;
}
struct Ids {
  int32_t id[kOwnCount + EncoderCount()];
};
constexpr Ids All() {
  Ids all{};
  size_t n = 0;
#define QV_COMMAND_LINE_ID(name, value) all.id[n++] = value;
  QV_COMMAND_LINE_IDS(QV_COMMAND_LINE_ID)
#undef QV_COMMAND_LINE_ID
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    if (option->commandLineName) all.id[n++] = option->command;
  }
  return all;
}
inline constexpr Ids kAll = All();
}  // namespace command_line_ids
static_assert(CommandLineIdsAreUnique(command_line_ids::kAll.id,
                                      std::size(command_line_ids::kAll.id)),
              "two command-line options share a command id");

struct QVCommandItem {
  int32_t command;
  std::string text;  // a path whole; any other text at most 259 bytes, cut on a character boundary
};

// Parses the arguments after the program path (args[0] is skipped).
std::vector<QVCommandItem> ParseConversionCommandLine(const std::vector<std::string>& args);
// The line ends its run by itself (-Exit): it needs no window, and no display.
bool CommandLineQuitsByItself(const std::vector<std::string>& args);

// Why the command line cannot be used as written: the first unknown option, option without its
// value, unknown output format, or value that is not a number, colour or within its range; or, in
// a line that ends its run by itself, a file added after its last -Convert (or with none). Empty
// when every argument can be used.
std::string CheckConversionCommandLine(const std::vector<std::string>& args);
// Why a format the line names, though a format name, is not one this installation writes (its
// feature flag is off): the flags are drawn and stored on first use, so only the program proper
// asks this, never a launch that only hands its line over. Empty when every named one is.
std::string CheckCommandLineFormatsAvailable(const std::vector<std::string>& args);

// The output a format name given on a command line names ("jpg", "PNG", "Maya IFF", "DOCX");
// none for a name nothing answers to.
QVOutput OutputFormatFromName(const char* name);

// Items whose text is a path: Add, a file, Remove, Select, OutputFolder and Image.
bool IsCommandLinePathItem(int32_t command);
// Makes every relative path of the arguments absolute in folder (an absolute path), in whichever
// form its option was written ("Add=a.png" stays one argument); false when folder is not absolute.
bool MakeCommandLinePathsAbsolute(std::vector<std::string>* args, const std::string& folder);

// The options, one a line with what each does, for "--help".
std::string CommandLineHelpText();

// "#RRGGBB" exactly: true and 0xRRGGBB; anything else changes nothing.
bool ParseCommandLineColor(const char* text, int32_t* color);
// The leading base-10 number of a text (0 when it has none).
int32_t CommandLineNumber(const std::string& text);
// "-Text": 50 characters at most, cut on a character boundary.
std::string CommandLineWatermarkText(const std::string& text);
// PDF paper code of "-PDF_PaperSize" and margin of "-PDF_Margin".
int32_t CommandLinePdfPaperSize(int32_t number);
double CommandLinePdfMargin(const std::string& text);
