// The main window's conversion runs and what they leave behind: whether one is running (and the
// command lines held until it ends), the outputs its workers report, the rerun of the rows whose
// larger outputs the user allowed, the originals that go to the Trash, the last output the info
// bar opens, and what command lines asked for, for the exit status of a run that quits by itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window/QVFileRow.h"

class LQueuedNotifyDataHandler;
struct FileStatusRecord;

class QVConversionRun {
 public:
  // ---- one run at a time
  // False while a run is going on.
  bool Begin();
  void End() { running = false; }
  bool Running() const { return running; }
  // A command line handed over while a run goes on: it acts once the run has ended, so that its
  // files join no running batch and its Convert is not lost.
  void Hold(std::vector<std::string> args) { held.push_back(std::move(args)); }
  bool HoldsCommandLines() const { return !held.empty(); }
  // The command lines held, in the order handed over; none are held afterwards.
  std::vector<std::vector<std::string>> TakeHeldCommandLines();

  // ---- a batch's outputs as its workers report them
  // Where the workers of a batch (or of a combine) post each file's status.
  void SetStatusTarget(LQueuedNotifyDataHandler* target) { statusTarget = target; }
  LQueuedNotifyDataHandler* StatusTarget() const { return statusTarget; }
  // A new batch forgets the last one's outputs, unless it is the rerun that batch asked for.
  void BeginBatch();
  void NoteStatus(const FileStatusRecord& record);
  // The output's title for a source's title, when the batch renamed it (else the source's).
  std::string OutputTitle(const std::string& sourceTitle) const;
  bool MetadataDropped() const { return !metadataDroppedFiles.empty(); }
  // Source path and output path of every converted file, in the order reported.
  const std::vector<std::pair<std::string, std::string>>& ConvertedOutputs() const { return convertedOutputs; }
  // The outcome has been told: the rerun's counts, the dropped metadata and the renames go.
  void EndOutcome();

  // ---- the larger-output question, settled once a batch as the job settles its rule
  void SetAsksAboutLargerOutputs(bool asks) { asksAboutLarger = asks; }
  bool AsksAboutLargerOutputs() const { return asksAboutLarger; }

  // ---- the rerun of the rows whose larger outputs were allowed
  void BeginRerun();
  void EndRerun() { rerunActive = false; }
  bool InRerun() const { return rerunActive; }
  // The rerun's results, which the run that asked reports with its own.
  void AddRerunResult(uint64_t converted, uint64_t outputs, const std::vector<std::string>& files);
  uint64_t RerunConverted() const { return rerunConvertedCount; }
  uint64_t RerunOutputs() const { return rerunConvertedOutputs; }
  const std::vector<std::string>& RerunOutputFiles() const { return rerunOutputFiles; }

  // ---- output folders short of space that the user did not resolve in this run
  void ClearRefusedFolders() { diskSpaceRefused.clear(); }
  bool Refused(const std::string& folder) const;
  void Refuse(const std::string& folder) { diskSpaceRefused.push_back(folder); }

  // ---- the originals of converted rows that go to the Trash
  // Rows whose status code says converted and one of whose outputs is a file of its own, among
  // the listed images; empty when the batch wrote no output.
  void ChooseOriginalsToTrash(const std::vector<std::string>& paths, const std::vector<QVFileRow>& rows,
                              bool batchWroteOutputs);
  const std::vector<std::string>& OriginalsToTrash() const { return originalsToDelete; }
  bool TrashesOriginal(const std::string& path) const;
  // An original that reached the Trash: its row leaves the list, and its file counts as converted.
  void NoteTrashed(const std::string& path) { trashedOriginals.push_back(path); }

  // ---- what the info bar's buttons open
  void SetLastOutput(std::string file, std::string folder);
  void SetLastOutputFile(std::string file) { lastOutputFile = std::move(file); }
  void SetLastOutputFolder(std::string folder) { lastOutputFolder = std::move(folder); }
  const std::string& LastOutputFile() const { return lastOutputFile; }
  const std::string& LastOutputFolder() const { return lastOutputFolder; }
  // The files the bar's Send by Email sends (empty: the selection).
  void SetEmailAttachments(std::vector<std::string> files) { emailAttachments = std::move(files); }
  const std::vector<std::string>& EmailAttachments() const { return emailAttachments; }

  // ---- the SVG output options, asked once by the vectorize command
  bool SvgOptionsChosen() const { return svgOptionsChosen; }
  void SetSvgOptionsChosen(bool chosen) { svgOptionsChosen = chosen; }

  // ---- command lines
  // A path a command line named, after the window listed what it could: not being listed is
  // remembered with why (a folder adds what it holds, and is never named itself).
  void NoteCommandLineAdd(const std::string& path, const std::vector<std::string>& listed);
  // The paths a command line's Convert took.
  void NoteCommandLineConvert(const std::vector<std::string>& paths);
  // "path: reason" for every file a command line asked for that was not converted, in order.
  std::vector<std::string> CommandLineFailures(const std::vector<std::string>& paths,
                                               const std::vector<QVFileRow>& rows) const;
  // "path: note" for every file of the batch that was converted with something left out: a page
  // drawn only in part, a colour profile that could not be read, metadata the output could not
  // hold. One line a file and kind.
  std::vector<std::string> CommandLineNotes() const;
  // How many originals this run moved to the Trash; empty when none.
  std::string CommandLineTrashNote() const;

 private:
  bool running = false;
  LQueuedNotifyDataHandler* statusTarget = nullptr;
  std::vector<std::vector<std::string>> held;
  std::vector<std::string> diskSpaceRefused;
  bool svgOptionsChosen = false;
  std::vector<std::string> originalsToDelete;
  std::vector<std::string> trashedOriginals;  // of the whole run
  std::vector<std::string> emailAttachments;
  std::vector<std::string> writtenOutputs;  // newest first, of the running batch
  std::vector<std::string> metadataDroppedFiles;
  // Sources converted with something left out, and the code that says what (21, 26, 27).
  std::vector<std::pair<std::string, int32_t>> leftOutFiles;
  std::vector<std::pair<std::string, std::string>> outputNameMap;  // source title, output title
  std::vector<std::pair<std::string, std::string>> convertedOutputs;  // source path, output path
  std::string lastOutputFile, lastOutputFolder;
  std::vector<std::string> commandLineConverted;
  std::vector<std::pair<std::string, std::string>> commandLineUnlisted;  // path, reason
  bool rerunActive = false;
  bool asksAboutLarger = false;
  uint64_t rerunConvertedCount = 0, rerunConvertedOutputs = 0;
  std::vector<std::string> rerunOutputFiles;
};

// "1 original was moved to the Trash", "3 originals were moved to the Trash".
std::string MovedToTrashText(size_t count);
