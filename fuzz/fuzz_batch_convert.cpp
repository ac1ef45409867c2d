// One source file through the whole per-file conversion, identified by its content: every
// frame or page decoded, flattened onto a background and written as the first byte chooses
// (a single-image format, a page per file, or one animated or multi-page file), with or without
// effects made on the decoder's rows. Whatever the input, the call returns a status and leaves
// no temporary file behind.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/job/QVConversionJob.h"
#include "fuzz/FuzzSupport.h"
#include "options/ConversionOptions.h"

namespace {

void EmptyFolder(const std::string& folder) {
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
    }
    closedir(dir);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterBuiltinCodecs();
  // Made once and removed at exit: each replay or fuzzing process would otherwise leave an empty
  // folder in the user's caches folder, where the tests of the image files look for leftovers.
  static LPrivateTempFolder* output = [] {
    LPrivateTempFolder* folder = new LPrivateTempFolder;
    std::atexit([] { output->Remove(); });
    return folder;
  }();
  (void)registered;
  if (size < 2 || !output->IsReady()) return 0;
  static const int32_t kOutputs[] = {kImageCodecBMP, kImageCodecGIF, kImageCodecTIFF,
                                     kImageCodecPNG};
  const int32_t id = kOutputs[data[0] % 4];
  qvfuzz::MemoryFile file(data + 1, size - 1);
  if (!file.IsOpen()) return 0;

  ConversionOptions options;
  options.defaultEffects.SetDefaults();
  options.outputFormat = QVImageCodec::OfFormat(id);
  options.overwrite = 2;
  options.background = (data[0] >> 2) % 3;
  options.backgroundColor = 0x808080;
  options.preserveMetadata = false;
  if (data[0] & 0x20) {
    options.defaultEffects.flip = 1;
    options.defaultEffects.brightness.enabled = true;
    options.defaultEffects.brightness.value = 0.25;
  }
  QVConversionJobItem item;
  item.sourcePath = file.path;
  item.outputFolder = output->GetPath();
  item.options = &options;
  item.multiPageChoice = (data[0] & 0x10) ? 3 : 1;
  LDefaultProgressHandler progress;
  const int32_t status = ConvertFile(progress, item);
  if (status < 0 || status > 21) qvfuzz::Disagree("status out of range");
  EmptyFolder(output->GetPath());
  return 0;
}
