// The conversion command line: arguments become items {command id, text} in the order given.
// Options are matched without case: "-Name" forms; undashed "Name=value", "Name= value",
// "Name =value", "Name = value" and "Name value" forms for the options from Add to
// ImageVisible; encoder options only dashed. An argument with a '.' after its first character
// is a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/LEncoderOptions.h"

// The items' command ids, one per option; an encoder option's is its descriptor's.
enum : int32_t {
  kCommandLineAdd = 2000,
  kCommandLineFile = 2003,
  kCommandLineConvert = 2004,
  kCommandLineRemove = 2011,
  kCommandLineRemoveAll = 2012,
  kCommandLineSelect = 2014,
  kCommandLineSelectAll = 2015,
  kCommandLineSelectNone = 2016,
  kCommandLineUseInputFolder = 2027,
  kCommandLineExit = 2038,
  kCommandLineUpscale = 2137,
  kCommandLineDownscale = 2138,
  kCommandLineHeight = 2139,
  kCommandLineLongSide = 2140,
  kCommandLinePercent = 2141,
  kCommandLineScaling = 2142,
  kCommandLineWidth = 2143,
  kCommandLineJpegQuality = EncoderOptions::kJpegQuality.command,
  kCommandLineOutputFolder = 2145,
  kCommandLineOutputFormat = 2146,
  kCommandLineOverwrite = 2147,
  kCommandLineTextSizeMode = 2148,
  kCommandLineTextSizeDimension = 2149,
  kCommandLineRotation = 2150,
  kCommandLineFlip = 2151,
  kCommandLineTextVisible = 2152,
  kCommandLineText = 2153,
  kCommandLineTextAlignment = 2154,
  kCommandLineTextBackground = 2155,
  kCommandLineTextBold = 2156,
  kCommandLineTextColor = 2157,
  kCommandLineTextFont = 2158,
  kCommandLineTextItalic = 2159,
  kCommandLineTextUnderline = 2160,
  kCommandLineTextOffsetX = 2161,
  kCommandLineTextOffsetY = 2162,
  kCommandLineTextOpacity = 2163,
  kCommandLineTextSizeAbsolute = 2164,
  kCommandLineTextSizeRelative = 2165,
  kCommandLineTransparencyColor = 2166,
  kCommandLineImage = 2167,
  kCommandLineImageAlignment = 2168,
  kCommandLineImageFilter = 2169,
  kCommandLineImageOffsetX = 2170,
  kCommandLineImageOffsetY = 2171,
  kCommandLineImageOpacity = 2172,
  kCommandLineImageSize = 2173,
  kCommandLineImageVisible = 2174,
  kCommandLineBmpPixelFormat = EncoderOptions::kBmpPixelFormat.command,
  kCommandLineIcoPreset = 2176,
  kCommandLineIcoFormats = 2177,
  kCommandLinePdfPaperSize = 2178,
  kCommandLinePdfOrientation = 2179,
  kCommandLinePdfMargin = 2180,
  kCommandLinePdfScalingMode = EncoderOptions::kPdfScalingMode.command,
  kCommandLinePdfPositioningMode = EncoderOptions::kPdfPositionMode.command,
  kCommandLinePdfImageQuality = EncoderOptions::kPdfImageQuality.command,
  kCommandLinePdfRotate = EncoderOptions::kPdfRotation.command,
  kCommandLinePnmFormat = EncoderOptions::kPnmType.command,
  kCommandLineTiffColor = 2186,
  kCommandLineWmfFormat = 2187,
  kCommandLineJpegXrCompressionMode = 2188,
  kCommandLineJpegXrCompressionQuality = 2189,
  kCommandLineJpeg2000CompressionMode = EncoderOptions::kJpeg2000Mode.command,
  kCommandLineJpeg2000CompressionQuality = EncoderOptions::kJpeg2000Quality.command,
  kCommandLinePgfCompressionMode = EncoderOptions::kPgfMode.command,
  kCommandLinePgfCompressionQuality = EncoderOptions::kPgfQuality.command,
  kCommandLinePngColor = 2194,
  kCommandLineWebpCompressionMode = EncoderOptions::kWebPMode.command,
  kCommandLineWebpCompressionQuality = EncoderOptions::kWebPQuality.command,
  // Ours: the larger-output rule for this run only.
  kCommandLineProhibitLargerOutput = 2300,
};

struct QVCommandItem {
  int32_t command;
  std::string text;  // a path whole; any other text at most 259 bytes, cut on a character boundary
};

// Parses the arguments after the program path (args[0] is skipped).
std::vector<QVCommandItem> ParseConversionCommandLine(const std::vector<std::string>& args);
// The line ends its run by itself (-Exit): it needs no window, and no display.
bool CommandLineQuitsByItself(const std::vector<std::string>& args);

// Why the command line cannot be used as written: the first unknown option, option without its
// value, unknown output format, or value that is not a number, colour or within its range. Empty
// when every argument can be used.
std::string CheckConversionCommandLine(const std::vector<std::string>& args);
// Why a format the line names, though a format name, is not one this installation writes (its
// feature flag is off): the flags are drawn and stored on first use, so only the program proper
// asks this, never a launch that only hands its line over. Empty when every named one is.
std::string CheckCommandLineFormatsAvailable(const std::vector<std::string>& args);

// The output value of a format name given on a command line ("jpg", "PNG", "Maya IFF"); -1 for
// a name no format answers to.
int32_t OutputFormatFromName(const char* name);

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
