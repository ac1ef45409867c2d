// quorvanta-effects [--effect N] [--output FOLDER] FILE...: the Image Effects dialog on its own,
// editing the stored default effects for the given files. When it closes the effects are saved;
// with --output every file is then converted to PNG there with those effects and each written
// path is printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/effects_dialog/EffectsDlg.h"
#include "base/files/LPath.h"
#include "codecs/LImageCodec.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/job/QVConversionJob.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "services/help/HelpLinks.h"

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string outputFolder;
  int effect = EffectsDlg::kNoDialogEffectIndex;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--effect") == 0 && i + 1 < argc) {
      effect = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc) {
      outputFolder = argv[++i];
    } else {
      files.push_back(argv[i]);
    }
  }
  if (effect < 0 || effect > EffectsDlg::kNoDialogEffectIndex) effect = EffectsDlg::kNoDialogEffectIndex;
  if (!AKInstallGtkHost()) {
    std::fprintf(stderr, "quorvanta-effects: no display could be opened (is DISPLAY set?)\n");
    return 1;
  }
  if (!RegisterBuiltinCodecs()) {
    std::fprintf(stderr, "quorvanta-effects: the image codecs could not be set up\n");
    return 1;
  }
  // Help opens the topic pages; the watermark chooser offers every format that can be opened.
  RegisterHelpTopics();
  ConversionOptions options;
  options.Load();
  EffectsOptions& effects = options.defaultEffects;
  if (files.size() == 1) {
    effects.sourceFolder = GetPathFolder(files[0]);
    effects.sourceFileName = GetPathFileName(files[0]);
  } else {
    effects.sourceFolder.clear();
    effects.sourceFileName.clear();
  }
  int current = 0;
  int result;
  {
    EffectsDlg dialog(&effects, &options.outputFormat, &files, &options.fileEffects, &current, false);
    dialog.selectedEffect = effect;
    result = dialog.Run(nullptr);
  }
  options.Save();
  std::printf("%s\n", result == kCommandOK ? "ok" : "cancel");
  if (outputFolder.empty()) return 0;
  options.outputFolder = outputFolder;
  options.outputFormat = QVImageCodec::OfFormat(kImageCodecPNG);
  int failures = 0;
  for (const std::string& file : files) {
    QVConversionJobItem item;
    item.sourcePath = file;
    item.outputFolder = outputFolder;
    item.options = &options;
    LDefaultProgressHandler progress;
    const int32_t status = ConvertFile(progress, item);
    if (status == 10) std::printf("%s\n", item.outputPath.c_str());
    else ++failures;
  }
  std::fflush(stdout);
  return failures == 0 ? 0 : 2;
}
