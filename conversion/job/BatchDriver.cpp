// The work of the conversion task: every file announced, the output format's component made
// sure of, the multi-page choice of each multi-frame source decided (asking when the settings
// say so), each file's output folder resolved, one item queued per file, and the pool run.
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LString.h"
#include "base/threads/LMemory.h"
#include "codecs/LComponentStore.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"
#include "conversion/job/QVConversionJob.h"
#include "conversion/job/QVConversionPrompts.h"
#include "conversion/job/SourceFiles.h"
#include "conversion/options/ConversionOptions.h"

namespace {


std::string Format1(const char* format, const char* value) {
  char text[1024];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The choice for one multi-frame source: 1 one file, 3 a file per frame, 0 the user cancelled
// (the file is skipped). current is the choice carried from file to file.
int32_t DecideMultiPage(QVConversionJob& job, int32_t outputId, int32_t inputId, int32_t& current) {
  ConversionOptions& options = *job.options;
  QVConversionPrompts* prompts = job.prompts;
  if (outputId == kImageCodecWEBP || outputId == kImageCodecGIF) {
    MultiFrameOptions& frameOptions =
        outputId == kImageCodecWEBP ? options.multiFrame.webp : options.multiFrame.gif;
    frameOptions.Load();
    if (frameOptions.prompt && prompts &&
        !prompts->AskMultiFrameOptions(outputId, frameOptions, options.encodeSettings)) {
      return 0;
    }
    current = frameOptions.animated ? kMultiPageOneFile : kMultiPageFilePerPage;
    return current;
  }
  if (!ReadSetting(ConvertKeys::kMultiPagePrompt)) return current;

  const char* formatName = LImageCodec(outputId).GetDisplayName();
  if (IsFeatureOn(Features::kMultiPageChoice)) {
    bool multiPage = ReadSetting(ConvertKeys::kMultiPage);
    bool applyToAll = false;
    std::string first = Format1("Convert as multipage %s file", formatName);
    std::string second = Format1("Convert every page as separate %s files", formatName);
    if (prompts &&
        !prompts->AskMultiPageDialog(first.c_str(), second.c_str(), multiPage, applyToAll)) {
      return 0;
    }
    WriteSetting(ConvertKeys::kMultiPage, multiPage);
    current = multiPage ? kMultiPageOneFile : kMultiPageFilePerPage;
    WriteSetting(ConvertKeys::kMultiPagePrompt, !applyToAll);
    return current;
  }

  std::string informative =
      std::string(inputId == kImageCodecPDF
                      ? "The file you are converting contains multiple pages."
                      : "The file you are converting contains multiple images.") +
      " " +
      Format1("Would you like to convert to multi-page %s or convert each to its own file?",
              formatName);
  std::string button1 = Format1("Multi-Frame %s", formatName);
  std::string button3 = Format1("Multiple %s Files", formatName);
  bool checked = false;
  int button = current == kMultiPageFilePerPage ? 3 : 1;
  if (prompts) {
    button = prompts->AskMultiPageQuestion(informative.c_str(), "Quorvanta", "Apply to All",
                                           checked, button1.c_str(), "Cancel", button3.c_str());
  }
  WriteSetting(ConvertKeys::kMultiPage, button == 1);
  if (button != 1 && button != 3) {
    current = kMultiPageCancel;
    return 0;
  }
  current = button;
  WriteSetting(ConvertKeys::kMultiPagePrompt, !checked);
  return current;
}

}  // namespace

int RunBatchConversion(LProgressHandler& progress, QVConversionJob& job) {
  KeepFreedBlocksForReuse();
  progress.SetStatusText("Converting image(s)", 0);
  progress.SetProgress(0);
  static const std::vector<std::string> kNoFiles;
  const std::vector<std::string>& files = job.fileList ? *job.fileList : kNoFiles;
  if (!job.options) return 2;
  ConversionOptions& options = *job.options;

  for (const std::string& file : files) {
    if (progress.IsCancelled()) return 1;
    job.PostFileStatus(file.c_str(), "", kFileStatusScheduled);
  }

  const QVImageCodec& output = options.outputFormat;
  if (output.outputIndex != OutputIndexDOCX) {
    std::string componentPath;
    if (output.outputIndex >= OutputIndexDOCX || output.outputIndex < 0 ||
        !EnsureFormatComponent(output.codec, &progress, componentPath)) {
      for (const std::string& file : files) {
        if (progress.IsCancelled()) return 1;
        job.PostFileStatus(file.c_str(), "", kFileStatusComponentFailed);
      }
      return 2;
    }
  }

  job.ClearQueue();
  int32_t current =
      !ReadSetting(ConvertKeys::kMultiPage) ? kMultiPageFilePerPage : kMultiPageOneFile;
  int32_t sequence = 0;
  const int32_t outputId = output.outputIndex < OutputIndexDOCX ? output.codec : -1;
  const bool framePrompting = outputId == kImageCodecGIF || outputId == kImageCodecAPNG ||
                              outputId == kImageCodecTIFF || outputId == kImageCodecWEBP;

  for (const std::string& file : files) {
    if (progress.IsCancelled()) return 1;
    int32_t inputId = DetectSourceFormatId(file);
    const EffectsOptions& effects = options.GetFileEffects(file.c_str());

    uint64_t frames = 1;
    if (framePrompting) {
      // A source that cannot be counted fails on its own; the others still convert. A pipe or
      // a folder is refused before anything opens it.
      if (!IsRegularSourceFile(file) || inputId < 0) {
        job.PostFileStatus(file.c_str(), "", SourceGoneOr(kFileStatusLoadFailed, file));
        continue;
      }
      // Headers only: the worker decodes the pictures once, at the size its effects need.
      LImageFileReader reader;
      int opened = reader.CountFrames(&progress, file.c_str(), kImageFrameLockTimeoutMs, inputId,
                                      effects.password.CStr(), &frames);
      if (opened == 1) return 1;
      if (opened != 0) {
        job.PostFileStatus(file.c_str(), "", SourceOpenFailureStatus(inputId, file));
        continue;
      }
    }
    if (progress.IsCancelled()) return 1;

    int32_t choice = current;
    if (frames > 1) {
      choice = DecideMultiPage(job, outputId, inputId, current);
      if (choice == 0) {
        job.PostFileStatus(file.c_str(), "", kFileStatusCanceled);
        continue;
      }
    }
    if (progress.IsCancelled()) return 1;

    if (inputId >= 0) {
      std::string componentPath;
      if (!EnsureFormatComponent(inputId, &progress, componentPath)) {
        job.PostFileStatus(file.c_str(), "", kFileStatusComponentFailed);
        continue;
      }
    }

    std::string sourceFolder = GetPathFolder(file);
    std::string outputFolder;
    if (options.outputFolder.empty() ||
        (options.outputToSourceFolder && IsFeatureOn(Features::kOutputFolderPullDown))) {
      outputFolder = sourceFolder;
    } else if (!options.mirrorBaseFolder.empty()) {
      size_t at = sourceFolder.find(options.mirrorBaseFolder);
      if (at == std::string::npos) {
        job.PostFileStatus(file.c_str(), "", kFileStatusOutsideBaseFolder);
        return 2;
      }
      std::string baseParent = GetPathFolder(options.mirrorBaseFolder);
      size_t tail = at + baseParent.size();
      if (baseParent == "/") tail = at;  // the base lies at the root: keep its own "/"
      outputFolder = options.outputFolder + sourceFolder.substr(tail);
      if (!FolderExists(outputFolder.c_str()) && !CreateFolderRecursive(outputFolder.c_str())) {
        job.PostFileStatus(file.c_str(), "", kFileStatusSaveFailed);
        return 2;
      }
    } else {
      outputFolder = options.outputFolder;
    }

    auto* item = new QVConversionJobItem;
    item->sequence = sequence++;
    item->sourcePath = file;
    item->outputFolder = outputFolder;
    item->options = job.options;
    item->watermarkImage = job.watermarkImage;
    item->job = &job;
    item->multiPageChoice = choice;
    job.Append(item);
  }
  return job.RunAndWait(&progress);
}
