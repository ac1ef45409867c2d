// The work of the conversion task: every file announced, the output format's component made
// sure of, the multi-page choice of each multi-frame source decided (asking when the settings
// say so), each file's output folder resolved, one item queued per file, and the pool run.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LString.h"
#include "base/threads/LMemory.h"
#include "base/threads/LSignalObject.h"
#include "base/threads/LThread.h"
#include "codecs/LComponentStore.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"
#include "conversion/job/OutputFormats.h"
#include "conversion/job/QVConversionJob.h"
#include "conversion/job/QVConversionPrompts.h"
#include "conversion/job/SourceFiles.h"
#include "options/ConversionOptions.h"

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
  if (MultiFrameOptions* frames = options.multiFrame.For(outputId)) {
    MultiFrameOptions& frameOptions = *frames;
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
      // The wording PDF's question has always had (TIFF's pages are called images): not a
      // property of the format.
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

// What the queue loop needs to know of one source before it asks or queues anything: its
// format and, for outputs that ask about frames, how many it holds.
struct SourceProbe {
  int32_t inputId = -1;
  uint64_t frames = 1;
  bool failed = false;  // its frames could not be counted: status says why
  int32_t status = kFileStatusLoadFailed;
  bool cancelled = false;
};

// Probes every source on a thread of its own: opening files and reading their headers takes
// milliseconds a file (much longer for a document or on a slow disk), which on the main thread
// would hold the progress window's painting and its Cancel for the whole list. Each probe is
// published as it is made, so that the files probed are queued while the rest are read.
class SourceProbeThread final : public LThread {
 public:
  SourceProbeThread(const std::vector<std::string>& files, std::vector<std::string> passwords,
                    bool countFrames)
      : LThread("source probe"), files_(files), passwords_(std::move(passwords)),
        countFrames_(countFrames), probes(files.size()) {}
  ~SourceProbeThread() override { StopAndWait(); }

  void Run() override {
    for (size_t i = 0; i < files_.size() && !IsCancelled(); ++i) {
      Probe(files_[i], passwords_[i], probes[i]);
      probed.store(i + 1, std::memory_order_release);
      probedSignal.Set();
    }
  }

 private:
  const std::vector<std::string>& files_;
  const std::vector<std::string> passwords_;
  const bool countFrames_;

  void Probe(const std::string& file, const std::string& password, SourceProbe& probe) {
    probe.inputId = DetectSourceFormatId(file);
    if (!countFrames_) return;
    // A source that cannot be counted fails on its own; the others still convert. A pipe or a
    // folder is refused before anything opens it.
    if (!IsRegularSourceFile(file) || probe.inputId < 0) {
      probe.failed = true;
      probe.status = SourceGoneOr(kFileStatusLoadFailed, file);
      return;
    }
    // Headers only: the worker decodes the pictures once, at the size its effects need.
    LImageFileReader reader;
    const int opened = reader.CountFrames(this, file.c_str(), kImageFrameLockTimeoutMs, probe.inputId,
                                          password.c_str(), &probe.frames);
    if (opened == 1) probe.cancelled = true;
    else if (opened != 0) {
      probe.failed = true;
      probe.status = SourceOpenFailureStatus(probe.inputId, file);
    }
  }

 public:
  std::vector<SourceProbe> probes;  // one per file; the first `probed` are made
  std::atomic<size_t> probed{0};
  LSignalObject probedSignal;  // set after each probe
};

// The probes of the sources in turn, as the thread makes them; the main thread only waits,
// turning its loop meanwhile.
class SourceProbes {
 public:
  SourceProbes(const std::vector<std::string>& files, const ConversionOptions& options,
               bool countFrames)
      : thread(files, Passwords(files, options), countFrames) {
    if (!thread.Start(GetThreadPriority(pthread_self()))) {
      // No thread could be made: the probes run here rather than not at all.
      thread.Run();
    }
  }

  // The probe of file k once it is made; null when the wait was cancelled.
  const SourceProbe* Get(LProgressHandler& progress, size_t k) {
    for (;;) {
      if (thread.probed.load(std::memory_order_acquire) > k) break;
      // Reset before the check: a probe published after it sets the signal again.
      thread.probedSignal.Reset();
      if (thread.probed.load(std::memory_order_acquire) > k) break;
      if (!thread.IsRunning()) return nullptr;
      if (progress.WaitForSignal(thread.probedSignal, 100) == 1) return nullptr;
    }
    const SourceProbe& probe = thread.probes[k];
    return probe.cancelled ? nullptr : &probe;
  }

 private:
  // Read here, not on the thread: the options belong to the main thread.
  static std::vector<std::string> Passwords(const std::vector<std::string>& files,
                                            const ConversionOptions& options) {
    std::vector<std::string> passwords;
    passwords.reserve(files.size());
    for (const std::string& file : files)
      passwords.emplace_back(options.GetFileEffects(file.c_str()).password.CStr());
    return passwords;
  }

  SourceProbeThread thread;
};

// The folder each file's output goes to, decided for every file before any is queued; false
// when one cannot be had (its status is posted), which stops the batch.
bool ResolveOutputFolders(QVConversionJob& job, const std::vector<std::string>& files,
                          std::vector<std::string>& folders) {
  const ConversionOptions& options = *job.options;
  folders.reserve(files.size());
  for (const std::string& file : files) {
    std::string sourceFolder = GetPathFolder(file);
    if (options.outputFolder.empty() ||
        (options.outputToSourceFolder && IsFeatureOn(Features::kOutputFolderPullDown))) {
      folders.push_back(sourceFolder);
    } else if (!options.mirrorBaseFolder.empty()) {
      size_t at = sourceFolder.find(options.mirrorBaseFolder);
      if (at == std::string::npos) {
        job.PostFileStatus(file.c_str(), "", kFileStatusOutsideBaseFolder);
        return false;
      }
      std::string baseParent = GetPathFolder(options.mirrorBaseFolder);
      size_t tail = at + baseParent.size();
      if (baseParent == "/") tail = at;  // the base lies at the root: keep its own "/"
      std::string outputFolder = options.outputFolder + sourceFolder.substr(tail);
      if (!FolderExists(outputFolder.c_str()) && !CreateFolderRecursive(outputFolder.c_str())) {
        job.PostFileStatus(file.c_str(), "", kFileStatusSaveFailed);
        return false;
      }
      folders.push_back(std::move(outputFolder));
    } else {
      folders.push_back(options.outputFolder);
    }
  }
  return true;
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
  // The rule is the batch's, read once: a setting changed while it runs reaches the next one,
  // and the caller's options say what they said before once the batch is over.
  struct SettledRule {
    int32_t& rule;
    const int32_t chosen;
    ~SettledRule() { rule = chosen; }
  } settled{options.largerOutputRule, options.largerOutputRule};
  options.largerOutputRule = options.RefusesLargerOutput() ? 1 : 0;

  for (const std::string& file : files) {
    if (progress.IsCancelled()) return 1;
    job.PostFileStatus(file.c_str(), "", kFileStatusScheduled);
  }

  const QVImageCodec& output = options.outputFormat;
  // A kind's pictures are written by no component.
  if (!output.output.Kind()) {
    std::string componentPath;
    if (output.output.IsNone() || !EnsureFormatComponent(output.codec, &progress, componentPath)) {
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
  const int32_t outputId = output.output.Kind() ? -1 : output.codec;
  const bool framePrompting = CodecPromptsForFrames(outputId);

  std::vector<std::string> outputFolders;
  if (!ResolveOutputFolders(job, files, outputFolders)) return 2;
  // The workers start on the first file queued while the rest are probed and decided.
  job.OpenRun(&progress, uint32_t(std::min<size_t>(files.size(), UINT32_MAX)));
  SourceProbes probes(files, options, framePrompting);
  // A format's component is made sure of once a batch, not once a file: the check reads the
  // component folders, a few milliseconds each time.
  std::map<int32_t, bool> componentReady;

  bool cancelled = false;
  for (size_t k = 0; k < files.size(); ++k) {
    const std::string& file = files[k];
    const SourceProbe* probe = progress.IsCancelled() ? nullptr : probes.Get(progress, k);
    if (!probe) {
      cancelled = true;
      break;
    }
    const int32_t inputId = probe->inputId;
    const uint64_t frames = probe->frames;
    if (probe->failed) {
      job.PostFileStatus(file.c_str(), "", probe->status);
      continue;
    }

    int32_t choice = current;
    if (frames > 1) {
      choice = DecideMultiPage(job, outputId, inputId, current);
      if (choice == 0) {
        job.PostFileStatus(file.c_str(), "", kFileStatusCanceled);
        continue;
      }
    }
    if (progress.IsCancelled()) {
      cancelled = true;
      break;
    }

    if (inputId >= 0) {
      auto ready = componentReady.find(inputId);
      if (ready == componentReady.end()) {
        std::string componentPath;
        ready = componentReady.emplace(inputId, EnsureFormatComponent(inputId, &progress, componentPath)).first;
      }
      if (!ready->second) {
        job.PostFileStatus(file.c_str(), "", kFileStatusComponentFailed);
        continue;
      }
    }

    auto* item = new QVConversionJobItem;
    item->sequence = sequence++;
    item->sourcePath = file;
    item->outputFolder = outputFolders[k];
    item->options = job.options;
    item->watermarkImage = job.watermarkImage;
    item->job = &job;
    item->multiPageChoice = choice;
    // When this file starts, the other workers hold the files before it and the files up to a
    // worker's turn later were asked for: the one after those is the next to ask for.
    if (k + job.GetThreadCount() < files.size()) item->readAheadPath = &files[k + job.GetThreadCount()];
    job.Append(item);
  }
  // A cancel stops the workers too: the run answers 1.
  const int result = job.RunAndWait(&progress);
  return cancelled || progress.IsCancelled() ? 1 : result;
}
