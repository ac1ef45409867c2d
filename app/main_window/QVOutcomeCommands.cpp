/*
 * Tells the user how a conversion run ended and acts on the result. ShowOutcome sets the order:
 * written SVG files are reduced first, then the message for an empty run or the completion bar is
 * chosen, and the originals go to the Trash last. DescribeNotConverted supplies the sentence on
 * missed rows to each of these paths. State passes through QVMainParts: the file list holds the
 * rows' status, while the conversion run holds the last output, the mail attachments and the
 * originals chosen for the Trash. Handle reads the last output back from that run when a button
 * asks to open it.
 */
#include "app/main_window/QVOutcomeCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/main_window/QVConversionOutcome.h"
#include "app/main_window/QVConversionRun.h"
#include "app/main_window/QVDesktopOpen.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVInfoBarCommands.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/settings/QVOutputFormats.h"
#include "app/shell/LInfoBar.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "codecs/LImageCodec.h"
#include "conversion/job/FileStatus.h"
#include "conversion/job/QVConversionJob.h"
#include "gui/framework/LClipboardText.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LMessageBox.h"
#include "options/ConversionOptions.h"
#include "platform/appkit/AKWindow.h"
#include "services/help/EffectsInfoBar.h"
#include "services/help/HelpLinks.h"
#include "vector/writers/LSvgReducer.h"

namespace {


// "Send by Email" on the completion bar sends the e-mail command with the run's outputs.
bool OfferEmail() { return IsFeatureOn(Features::kOfferEmail); }

// A file of its own: not the source itself under another name (same device and inode).
bool IsSeparateFile(const std::string& output, const struct stat& source) {
  // stat follows symbolic links, so an output that is a link to the source, hard or symbolic, ends
  // at the same inode and is refused. A missing output or a folder is refused as well.
  struct stat st;
  if (stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return st.st_dev != source.st_dev || st.st_ino != source.st_ino;
}

// Reduces every written SVG file through a temporary copy; a failed reduction keeps the file.
void ReduceWrittenSvgFiles(const std::vector<std::string>& outputs) {
  const std::string caches = GetCachesFolder();
  CreateFolderRecursive(caches.c_str());
  for (const std::string& output : outputs) {
    std::string temp = JoinPath(caches, "0XXXXXX");
    // mkstemp replaces the X characters in place, so temp holds the real name from here on and
    // must be a fresh template for each output.
    const int fd = mkstemp(temp.data());
    if (fd < 0) continue;
    // mkstemp creates the file readable by its owner alone, and rename would carry that mode over
    // to the user's output.
    fchmod(fd, ModeUnderUmask());
    close(fd);
    LDefaultProgressHandler silent;
    // rename cannot cross volumes and then reports EXDEV, in which case the content is copied
    // instead. errno belongs to the rename just before it, so no other call may come between the
    // two.
    if (ReduceSvgFile(&silent, output.c_str(), temp.c_str()) == 0 &&
        (rename(temp.c_str(), output.c_str()) == 0 ||
         (errno == EXDEV && CopyFileReplacing(temp.c_str(), output.c_str())))) {
      // After a rename this name is already gone and the call does nothing; after a copy it
      // removes the leftover.
      unlink(temp.c_str());
      continue;
    }
    unlink(temp.c_str());
  }
}

}  // namespace

// The titles stay index for index with outputs, which the size lookup below relies on.
std::vector<std::string> OutputFileTitles(const std::vector<std::string>& outputs) {
  std::vector<std::string> titles;
  titles.reserve(outputs.size());
  for (const std::string& output : outputs)
    titles.push_back(GetPathFileTitle(GetPathFileName(output)));
  return titles;
}

std::string FormatOutputFileSize(const std::vector<std::string>& outputs, const std::string& name) {
  return FormatOutputFileSize(outputs, OutputFileTitles(outputs), name);
}

// Gives the size of the first output whose title contains name, so a title with something added
// around the name still matches. The result is empty when no title matches, and "- MB" when the
// matching file cannot be read or has no bytes.
std::string FormatOutputFileSize(const std::vector<std::string>& outputs,
                                 const std::vector<std::string>& titles, const std::string& name) {
  for (size_t k = 0; k < outputs.size() && k < titles.size(); ++k) {
    const std::string& output = outputs[k];
    if (titles[k].find(name) == std::string::npos) continue;
    struct stat st;
    char text[64];
    if (stat(output.c_str(), &st) != 0 || st.st_size == 0) return "- MB";
    const uint64_t size = uint64_t(st.st_size);
    // The shift drops a partial kilobyte before the unit is chosen, while the KB text rounds up
    // from the full size. 1500 bytes give "2 KB", 1048575 bytes are still below 1 MB and give
    // "1024 KB", and 1572864 bytes give 1536 / 1024, "1.50 MB".
    const double megabytes = double(size >> 10) / 1024.0;
    if (megabytes < 1) {
      std::snprintf(text, sizeof text, "%d KB", int(std::ceil(double(size) / 1024.0)));
    } else {
      std::snprintf(text, sizeof text, "%.02f MB", megabytes);
    }
    return text;
  }
  return {};
}

// An original may go only when its row has a converted status, it is still a regular file, and at
// least one output recorded for exactly this path exists as a separate regular file. The output is
// checked on disk because the status alone does not prove that a second file is there.
bool MayTrashOriginal(const std::string& source, int32_t statusCode,
                      const std::vector<std::pair<std::string, std::string>>& convertedOutputs) {
  if (!IsConvertedStatus(statusCode)) return false;
  struct stat st;
  if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  for (const auto& [from, output] : convertedOutputs) {
    if (from == source && IsSeparateFile(output, st)) return true;
  }
  return false;
}

// Walks the selected rows once and groups the missed ones by the text of their reason. Three files
// stopped by a full disk out of five give "3 of 5 files were not converted: the disk is full."
std::string DescribeNotConverted(const QVFileList& fileList, bool* skippedOnly) {
  // Reasons in the order first met; the rows of one reason are named together.
  struct Reason {
    std::string text;
    std::vector<std::string> names;
    bool named;  // the reason alone says enough; no names follow it
  };
  std::vector<Reason> reasons;
  size_t total = 0, missed = 0;
  bool onlySkipped = true;
  for (size_t i = 0; i < fileList.Rows().size(); ++i) {
    if (!fileList.Rows()[i].selected) continue;
    ++total;
    // A row counts as missed by its image value and not by its status code; the code only picks
    // the wording. total has already counted the row, so it covers the converted ones too.
    if (fileList.Rows()[i].image != 3) continue;
    ++missed;
    const int32_t code = fileList.Rows()[i].statusCode;
    // Stays true when no row was missed at all, so callers must also test whether the returned
    // sentence is empty before they speak of failures.
    onlySkipped &= code == kFileStatusSkipped || code == kFileStatusCanceled;
    std::string text;
    bool alone = true;
    if (code == kFileStatusNoDiskSpace || code == kFileStatusDiskFullNotReached) {
      text = "the disk is full";
    } else if (code == kFileStatusFolderNotWritable) {
      text = "the output folder cannot be written";
    } else {
      // Trailing periods go because the reason is placed in the middle of a sentence that gets its
      // own period at the end.
      text = fileList.Rows()[i].status;
      while (!text.empty() && text.back() == '.') text.pop_back();
      // The detail becomes part of the text compared below, so two files with the same status but
      // different details are listed as separate reasons.
      if (IsFailedStatus(code) && !fileList.Rows()[i].detail.empty())
        text += ": " + fileList.Rows()[i].detail;
      alone = false;
    }
    // A linear search in a vector keeps the reasons in the order first met, which a sorted map
    // would lose.
    auto found = std::find_if(reasons.begin(), reasons.end(), [&](const Reason& r) { return r.text == text; });
    if (found == reasons.end()) found = reasons.insert(reasons.end(), {text, {}, alone});
    found->names.push_back(GetPathFileName(fileList.Paths()[i]));
  }
  if (skippedOnly) *skippedOnly = onlySkipped;
  if (missed == 0) return {};
  char head[96];
  std::snprintf(head, sizeof head, "%zu of %zu %s not converted: ", missed, total, total == 1 ? "file was" : "files were");
  std::string text = head;
  for (size_t r = 0; r < reasons.size(); ++r) {
    if (r) text += "; ";
    text += reasons[r].text;
    if (reasons[r].named) continue;
    text += " (";
    // A few names; the rows name the rest, and the bar holds 259 bytes.
    const size_t shown = std::min<size_t>(reasons[r].names.size(), 4);
    for (size_t n = 0; n < shown; ++n) text += (n ? ", " : "") + reasons[r].names[n];
    if (reasons[r].names.size() > shown) text += " and " + std::to_string(reasons[r].names.size() - shown) + " more";
    text += ")";
  }
  return text + ".";
}

// Reports a run without any converted file through a box, the bar or both. When the selected rows
// were all cancelled, the box and the bar with the reasons are both left out, since the user ended
// the run.
void QVOutcomeCommands::ShowNothingConverted(QVMainParts& parts, size_t fileCount) {
  const QVFileList& fileList = parts.files;
  ConversionOptions& options = parts.options;
  AKView* parent = parts.window.ContentView();
  // Both flags start true and are cleared by the first row that differs. Without a selected row
  // they stay true, and allCanceled then keeps the box away.
  bool allCorrupted = true, allCanceled = true;
  // The row count serves as the mark for "none found", so firstSelected must be compared with it
  // before it is used as an index.
  size_t firstSelected = fileList.Rows().size();
  for (size_t i = 0; i < fileList.Rows().size(); ++i) {
    if (!fileList.Rows()[i].selected) continue;
    if (firstSelected == fileList.Rows().size()) firstSelected = i;
    allCorrupted &= fileList.Rows()[i].statusCode == kFileStatusLoadFailed;
    allCanceled &= fileList.Rows()[i].statusCode == kFileStatusCanceled;
  }
  const std::string missed = DescribeNotConverted(fileList);
  // From a command line that quits afterwards nobody could answer a box: the rows tell.
  if (!allCanceled && parent && !parts.window.Unattended()) {
    LMessageBox box(parent, "", "");
    box.style = 2;
    CopyMessageBoxText(box.title, "Quorvanta Image Converter");
    // The first text stands only when each selected row failed to load; it goes without the hint
    // about the list. The general text is the fallback for a run in which no row was marked as
    // missed.
    const std::string text = allCorrupted ? std::string("Corrupted or invalid file, conversion failed.")
                             : missed.empty()
                                 ? std::string("Quorvanta encountered an issue during conversion.")
                                 : missed;
    box.text.AssignCString((text + (allCorrupted ? "" : " Please check the status in the list for more information.")).c_str());
    box.DoModal();
  }
  // The bar keeps naming the files once the box has gone.
  if (!allCanceled && !missed.empty()) {
    parts.infoBar.ShowMessage(missed.c_str(), nullptr, 0, nullptr, 0, nullptr, 0,
                              kCommandCloseInfoBar, 0);
  }
  // This comes after the bar above, so for a single file that is too large the resize offer is the
  // last message set.
  if (fileCount == 1 && firstSelected < fileList.Rows().size() &&
      fileList.Rows()[firstSelected].statusCode == kFileStatusOutputTooLarge &&
      IsFeatureOn(Features::kBigFileInfo)) {
    // The option changes as soon as the offer is shown, not when its button is pressed.
    options.defaultEffects.resize.resize.scaleOptions = 2;
    char bar[800];
    // The output's own name: a kind's pictures are judged as their format's, which the user
    // never chose.
    std::snprintf(bar, sizeof bar,
                  "%s is too large to convert to %s. Please resize your file and try your "
                  "conversion again.",
                  GetPathFileTitle(GetPathFileName(fileList.Paths()[firstSelected])).c_str(),
                  OutputFormatName(options.outputFormat.output).c_str());
    parts.infoBar.ShowMessage(bar, "Resize file", kCommandResizeFile, nullptr, 0, nullptr, 0, -1,
                              0);
  }
}

// Runs once the outputs are written. The three stages depend on their order: reduction changes the
// file sizes shown in the rows, and the Trash stage sets its own bar after the completion bar has
// been decided.
void QVOutcomeCommands::ShowOutcome(QVMainParts& parts, uint64_t convertedCount,
                                    uint64_t convertedOutputCount,
                                    const std::vector<std::string>& outputs, size_t fileCount,
                                    bool compressMode) {
  QVFileList& fileList = parts.files;
  const ConversionOptions& options = parts.options;
  QVConversionRun& run = parts.run;
  LInfoBar& infoBar = parts.infoBar;
  // Must precede the size lookup below, which reads the files from disk and would otherwise show
  // the sizes before reduction.
  if (ReadSetting(OptionsKeys::kSvgReduceSize) &&
      LImageCodec(options.outputFormat.output.FormatId()).Holds(kFormatHoldsSvgDrawing)) {
    ReduceWrittenSvgFiles(outputs);
  }
  if (!outputs.empty()) run.SetLastOutputFile(outputs.back());
  const bool deleteOriginals = ReadSetting(OptionsKeys::kDeleteOriginals);
  // The totals include what the run has counted for reruns, so they can be compared with fileCount
  // for the whole batch.
  const uint64_t converted = convertedCount + run.RerunConverted();
  const uint64_t outputCount = convertedOutputCount + run.RerunOutputs();
  bool skippedOnly = true;
  const std::string missed = DescribeNotConverted(fileList, &skippedOnly);
  // Files that failed are told whatever the settings say about the completion bar.
  const bool failures = !missed.empty() && !skippedOnly;

  // When originals are to be deleted the bar is left to that step, which also reads this setting
  // itself.
  const bool offerOpen = ReadSetting(OptionsKeys::kOfferOpenAfterConversion) && !deleteOriginals;
  if (converted == 0 && !run.InRerun()) {
    ShowNothingConverted(parts, fileCount);
  } else if (offerOpen || (failures && !deleteOriginals)) {
    if (offerOpen && converted > 0 && IsFeatureOn(Features::kShowOutputFileSize)) {
      // With enumeration the source's own title is looked up, and the containment match finds it
      // inside the output's title. Otherwise the run supplies the title to look for.
      const bool enumerated = options.overwrite == 2;
      // Taken once: a batch of thousands would otherwise take each title once a row.
      const std::vector<std::string> titles = OutputFileTitles(outputs);
      for (size_t i = 0; i < fileList.Rows().size(); ++i) {
        if (!fileList.Rows()[i].selected || fileList.Rows()[i].statusCode != kFileStatusConverted) continue;
        std::string name = GetPathFileTitle(GetPathFileName(fileList.Paths()[i]));
        if (!enumerated) name = run.OutputTitle(name);
        const std::string size = FormatOutputFileSize(outputs, titles, name);
        // An empty size means that no output matched, and the row then keeps its plain status.
        if (!size.empty()) fileList.SetStatus(i, "Converted (" + size + ")");
      }
    }
    const bool tqxg = compressMode && IsFeatureOn(Features::kCompressionWording);
    std::string text = tqxg ? "Compression completed successfully" : "Conversion completed successfully.";
    const bool email = OfferEmail();
    if (email) run.SetEmailAttachments(outputs);
    const char* emailButton = email ? "Send by Email" : nullptr;
    // Failures are tested first so that no success text can hide them.
    if (failures) {
      infoBar.ShowMessage(missed.c_str(), "Open Folder", kCommandOpenOutputFolder, emailButton,
                          kCommandSendByEmail, nullptr, 0, kCommandCloseInfoBar, 0);
    } else if (converted == fileCount && converted == outputCount) {
      const char* dropped = fileCount < 2 ? " Source metadata is too large and not included on the file."
                                          : " Source metadata is too large and not included on some files.";
      if (run.MetadataDropped()) text += dropped;
      if (fileCount < 2) {
        infoBar.ShowMessage(text.c_str(), "Open File", kCommandOpenOutputFile, "Open Folder",
                            kCommandOpenOutputFolder, emailButton, kCommandSendByEmail,
                            kCommandCloseInfoBar, 0);
      } else if (options.outputToSourceFolder) {
        // The note on dropped metadata takes the place of this sentence.
        if (!run.MetadataDropped()) text += " Files are found in source file directory.";
        infoBar.ShowMessage(text.c_str(), emailButton, kCommandSendByEmail, nullptr, 0, nullptr, 0,
                            kCommandCloseInfoBar, 0);
      } else {
        infoBar.ShowMessage(text.c_str(), "Open Folder", kCommandOpenOutputFolder, emailButton,
                            kCommandSendByEmail, nullptr, 0, kCommandCloseInfoBar, 0);
      }
    } else if (!run.InRerun()) {
      // In a rerun with neither failures nor matching totals, no new message is set. Equal file
      // counts keep the success text, since only the number of outputs differed.
      if (converted != fileCount) {
        text = tqxg ? "Compression completed successfully except that some files are skipped."
                    : "Conversion completed successfully except that some files are skipped.";
      }
      infoBar.ShowMessage(text.c_str(), "Open Folder", kCommandOpenOutputFolder, emailButton,
                          kCommandSendByEmail, nullptr, 0, kCommandCloseInfoBar, 0);
    }
  }
  if (deleteOriginals) {
    CollectConvertedOriginals(parts, outputs);
    // Nothing went to the Trash, yet some files failed: the bar of the deletion did not come.
    if (run.OriginalsToTrash().empty() && failures && converted > 0) {
      infoBar.ShowMessage(missed.c_str(), "Open Folder", kCommandOpenOutputFolder, nullptr, 0, nullptr, 0,
                          kCommandCloseInfoBar, 0);
    }
  }
  // Comes after the last use of the run's rerun and metadata state above. An early return added to
  // this function would skip it.
  run.EndOutcome();
}

namespace {
void DeleteConvertedOriginals(QVMainParts& parts);
}  // namespace

// The run makes the choice and keeps it; deletion then asks the run about each path. When nothing
// was chosen no bar is set here, and ShowOutcome covers failures in that case.
void QVOutcomeCommands::CollectConvertedOriginals(QVMainParts& parts,
                                                  const std::vector<std::string>& outputs) {
  parts.run.ChooseOriginalsToTrash(parts.files.Paths(), parts.files.Rows(), !outputs.empty());
  if (!parts.run.OriginalsToTrash().empty()) DeleteConvertedOriginals(parts);
}

namespace {

// Moves the chosen originals to the Trash, drops the rows of those that really moved, and sums up
// moved, kept and failed files in one message.
void DeleteConvertedOriginals(QVMainParts& parts) {
  QVFileList& fileList = parts.files;
  QVConversionRun& run = parts.run;
  LInfoBar& infoBar = parts.infoBar;
  // Counts the originals chosen, not those moved; the choice of buttons at the end depends on it.
  const size_t n = run.OriginalsToTrash().size();
  if (n == 0) return;
  // Told before the trashed rows leave the list.
  bool skippedOnly = true;
  const std::string missed = DescribeNotConverted(fileList, &skippedOnly);
  std::vector<bool> trashed(fileList.Rows().size(), false);
  std::vector<std::string> kept;  // "name (why)"
  size_t movedCount = 0;
  for (size_t i = 0; i < fileList.Rows().size(); ++i) {
    const std::string& source = fileList.Paths()[i];
    if (!fileList.Rows()[i].selected || source.empty()) continue;
    if (!run.TrashesOriginal(source)) continue;
    // A file that did not reach the Trash keeps its row, which says why.
    std::string error;
    // For a file that has vanished the move is not tried and error stays empty, which is why a
    // reason is filled in below.
    trashed[i] = access(source.c_str(), F_OK) == 0 && MoveFileToTrash(source, &error);
    if (trashed[i]) {
      run.NoteTrashed(source);
      ++movedCount;
      continue;
    }
    if (error.empty()) error = "it is no longer there";
    fileList.SetDetail(i, "The original was kept, not moved to the Trash: " + error);
    fileList.SetStatus(i, "Converted, original kept");
    kept.push_back(GetPathFileName(source) + " (" + error + ")");
  }
  // The selection is reused as the removal list, replacing the user's own. trashed is indexed by
  // the old rows, so it must not be used after RemoveSelected.
  for (size_t i = 0; i < fileList.Rows().size(); ++i) fileList.SetSelected(i, trashed[i]);
  fileList.RemoveSelected();
  fileList.ShowChanges();
  const bool failures = !missed.empty() && !skippedOnly;
  // Silence needs all three: the completion bar is switched off, no file failed and no original
  // was kept. The rows have been updated by then.
  if (!ReadSetting(OptionsKeys::kOfferOpenAfterConversion) && !failures && kept.empty()) return;
  const bool email = OfferEmail();
  if (email) {
    // The originals are in the Trash now: the mail carries what they were converted into.
    std::vector<std::string> attachments;
    // Outputs that are no longer on disk are left out, as are those of sources not chosen for the
    // Trash.
    for (const auto& [source, output] : run.ConvertedOutputs()) {
      if (!run.TrashesOriginal(source)) continue;
      if (access(output.c_str(), F_OK) == 0) attachments.push_back(output);
    }
    run.SetEmailAttachments(std::move(attachments));
  }
  std::string text = failures ? missed : "Conversion completed successfully.";
  if (movedCount > 0) text += " " + MovedToTrashText(movedCount) + ".";
  if (!kept.empty()) {
    text += " " + std::to_string(kept.size()) + (kept.size() == 1 ? " original was" : " originals were") +
            " kept, not moved to the Trash: ";
    for (size_t k = 0; k < kept.size(); ++k) text += (k ? "; " : "") + kept[k];
    text += ".";
  }
  const char* emailButton = email ? "Send by Email" : nullptr;
  if (n == 1) {
    infoBar.ShowMessage(text.c_str(), "Open File", kCommandOpenOutputFile, "Open Folder",
                        kCommandOpenFolderAfterDelete, emailButton, kCommandSendByEmail, kCommandCloseInfoBar, 0);
  } else {
    infoBar.ShowMessage(text.c_str(), "Open Folder", kCommandOpenFolderAfterDelete, emailButton,
                        kCommandSendByEmail, nullptr, 0, kCommandCloseInfoBar, 0);
  }
}

}  // namespace

// True means that the command was dealt with here, even if there was nothing to open; false lets
// the caller try elsewhere.
bool QVOutcomeCommands::Handle(QVMainParts& parts, int command) {
  const QVConversionRun& run = parts.run;
  LInfoBar& infoBar = parts.infoBar;
  switch (command) {
    case kCommandOpenOutputFile:
      if (!run.LastOutputFile().empty()) OpenUrl(run.LastOutputFile().c_str());
      return true;
    case kCommandOpenOutputFolder:
    case kCommandOpenFolderAfterDelete: {
      const std::string& lastOutputFile = run.LastOutputFile();
      // The folder remembered by the run wins; the folder of the last output is the fallback.
      const std::string folder =
          !run.LastOutputFolder().empty() ? run.LastOutputFolder() : GetPathFolder(lastOutputFile);
      // Before any output, File > "Open output folder" (the same command) opens the folder in
      // the box.
      if (folder.empty()) return command != kCommandOpenOutputFolder;
      ShowFolderInBackground(parts, folder,
                             [shown = lastOutputFile.empty() ? folder : lastOutputFile] {
                               return RevealInFinder(shown.c_str());
                             });
      return true;
    }
    case kCommandCloseInfoBar:
      infoBar.Hide();
      return true;
    case kCommandCopyFolderPath:
      SetClipboardText(infoBar.copyText.c_str());
      return true;
    default:
      if (const LInfoBarOffer* offer = FindInfoBarOffer(command)) {
        infoBar.Hide();
        OpenMakerPage(offer->page);
        return true;
      }
      return false;
  }
}
