// What the command line's option items do to a window's conversion options: resize and
// watermark values of the default effects, the overwrite mode, the background colour and the
// encoders' settings. The items that act on the window itself (files, selection, output folder
// and format, Convert, Exit) are the window's.
#pragma once

#include <cstdint>
#include <string>

class ConversionOptions;

enum class QVOptionItemResult {
  kNotAnOption,    // no option item: the caller acts on it or ignores it
  kApplied,        // stored; the effects stay as they were
  kEffectsChanged  // stored in the default effects, which the selected files then receive
};

QVOptionItemResult ApplyCommandLineOption(ConversionOptions& options, int32_t command,
                                          const std::string& text);
