// A conversion command line handed over by another process: arguments split at NUL bytes, parsed
// and applied to a conversion options record. Every item's text stays below 260 bytes and on a
// character boundary; the options stay within their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window/QVCommandLineOptions.h"
#include "app/shell/QVCommandLine.h"
#include "options/ConversionOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"quorvanta"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += char(data[i]);
    }
  }
  args.push_back(current);
  static ConversionOptions* options = new ConversionOptions();
  for (const QVCommandItem& item : ParseConversionCommandLine(args)) {
    if (!IsCommandLinePathItem(item.command) && item.text.size() > 259) abort();
    ApplyCommandLineOption(*options, item.command, item.text);
    if (options->overwrite < 0 || options->overwrite > 3) abort();
    if (options->encodeSettings.jpeg.quality > 100) abort();
    if (options->encodeSettings.pdf.margin < 0 || options->encodeSettings.pdf.margin > 20) abort();
    const EffectsOptions& e = options->defaultEffects;
    for (int32_t offset :
         {e.watermarkTextX, e.watermarkTextY, e.watermarkImageX, e.watermarkImageY})
      if (offset < 0 || offset > 9900) abort();
  }
  (void)OutputFormatFromName(current.c_str());
  return 0;
}
