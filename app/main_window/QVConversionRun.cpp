/*
 * Keeps the record of the main window's conversion runs and answers questions about it afterwards.
 * Status records arrive through NoteStatus and fill the lists from which renamed titles, the
 * originals for the Trash and the command line's notes are taken. The lists live for different
 * spans: BeginBatch clears those of a batch except in a rerun, EndOutcome clears what has been
 * told, and the command line's lists keep growing. Nothing here takes a lock, so calls must not
 * overlap between threads.
 */
#include "app/main_window/QVConversionRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "app/main_window/QVConversionOutcome.h"
#include "base/files/LPath.h"
#include "codecs/LImageCodec.h"
#include "conversion/job/FileStatus.h"
#include "pdf/document/LPDFDocument.h"

namespace {

// Empty when the path cannot be resolved, for instance because the file is gone. Callers must test
// for that, as two unresolvable paths would otherwise compare equal.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

// Each true must be matched by End, or later runs are refused.
bool QVConversionRun::Begin() {
  if (running) return false;
  running = true;
  return true;
}

// The swap empties held before the caller acts on the lines, so one that is held meanwhile lands
// in a fresh list and is not lost.
std::vector<std::vector<std::string>> QVConversionRun::TakeHeldCommandLines() {
  std::vector<std::vector<std::string>> lines;
  lines.swap(held);
  return lines;
}

// A rerun adds to the outputs of the batch that asked for it, so BeginRerun has to come before the
// rerun's BeginBatch; otherwise the first pass's results are cleared here.
void QVConversionRun::BeginBatch() {
  if (rerunActive) return;
  metadataDroppedFiles.clear();
  leftOutFiles.clear();
  outputNameMap.clear();
  writtenOutputs.clear();
  convertedOutputs.clear();
}

// One record can enter several lists: dropped metadata is noted as such, also as something left
// out, and as a converted output if its status counts as converted.
void QVConversionRun::NoteStatus(const FileStatusRecord& record) {
  if (record.status == kFileStatusMetadataDropped) {
    writtenOutputs.insert(writtenOutputs.begin(), record.outputPath);
    metadataDroppedFiles.push_back(record.outputPath);
  }
  if (record.status == kFileStatusPageIncomplete ||
      record.status == kFileStatusColourProfileDropped ||
      record.status == kFileStatusMetadataDropped)
    leftOutFiles.emplace_back(record.sourcePath, record.status);
  // Without an output path there is no file to map a title to, nor one that could justify trashing
  // the original.
  if (!IsConvertedStatus(record.status) || !record.outputPath[0]) return;
  convertedOutputs.emplace_back(record.sourcePath, record.outputPath);
  const std::string source = GetPathFileTitle(GetPathFileName(record.sourcePath));
  const std::string output = GetPathFileTitle(GetPathFileName(record.outputPath));
  bool found = false;
  // The map is keyed by title, not path, and holds one entry per title: when a source reports
  // several outputs, the last one reported names it. convertedOutputs keeps every pair.
  for (auto& entry : outputNameMap) {
    if (entry.first != source) continue;
    entry.second = output;
    found = true;
  }
  if (!found) outputNameMap.insert(outputNameMap.begin(), {source, output});
}

std::string QVConversionRun::OutputTitle(const std::string& sourceTitle) const {
  std::string name = sourceTitle;
  for (const auto& entry : outputNameMap) {
    if (entry.first == sourceTitle) name = entry.second;
  }
  return name;
}

// Leaves convertedOutputs and leftOutFiles alone, so ChooseOriginalsToTrash and CommandLineNotes
// can still read them until the next batch begins.
void QVConversionRun::EndOutcome() {
  rerunConvertedCount = rerunConvertedOutputs = 0;
  rerunOutputFiles.clear();
  metadataDroppedFiles.clear();
  outputNameMap.clear();
}

void QVConversionRun::BeginRerun() {
  rerunActive = true;
  rerunConvertedCount = rerunConvertedOutputs = 0;
  rerunOutputFiles.clear();
}

// Ends the rerun, so the next BeginBatch starts afresh. The counts replace the old ones, while the
// files are appended to the list that BeginRerun emptied.
void QVConversionRun::AddRerunResult(uint64_t converted, uint64_t outputs, const std::vector<std::string>& files) {
  rerunActive = false;
  rerunConvertedCount = converted;
  rerunConvertedOutputs = outputs;
  rerunOutputFiles.insert(rerunOutputFiles.end(), files.begin(), files.end());
}

// Compares the text exactly: "/out" and "/out/" are two folders here.
bool QVConversionRun::Refused(const std::string& folder) const {
  return std::find(diskSpaceRefused.begin(), diskSpaceRefused.end(), folder) != diskSpaceRefused.end();
}

// paths and rows run in parallel by index. The old choice is cleared before the early return, so a
// batch that wrote nothing cannot leave an earlier batch's originals marked.
void QVConversionRun::ChooseOriginalsToTrash(const std::vector<std::string>& paths,
                                             const std::vector<QVFileRow>& rows, bool batchWroteOutputs) {
  originalsToDelete.clear();
  if (!batchWroteOutputs) return;
  for (size_t i = 0; i < rows.size() && i < paths.size(); ++i) {
    const std::string& source = paths[i];
    LImageCodec codec;
    if (!codec.SetFromFileName(source.c_str())) continue;
    // The status code, not its text: "Combined" or a text that merely contains "Converted"
    // must never send a file to the Trash.
    if (!MayTrashOriginal(source, rows[i].statusCode, convertedOutputs)) continue;
    // A path listed twice is chosen once.
    if (!TrashesOriginal(source)) originalsToDelete.push_back(source);
  }
}

bool QVConversionRun::TrashesOriginal(const std::string& path) const {
  return std::find(originalsToDelete.begin(), originalsToDelete.end(), path) != originalsToDelete.end();
}

void QVConversionRun::SetLastOutput(std::string file, std::string folder) {
  lastOutputFile = std::move(file);
  lastOutputFolder = std::move(folder);
}

// Call it after the window has tried to list the path, since it is judged against the finished
// list. A path that stat cannot reach is kept with the system's reason.
void QVConversionRun::NoteCommandLineAdd(const std::string& path, const std::vector<std::string>& listed) {
  struct stat st {};
  if (path.empty()) return;
  if (stat(path.c_str(), &st) != 0) {
    commandLineUnlisted.emplace_back(path, std::strerror(errno));
    return;
  }
  // A folder adds what it holds: only its images are asked for.
  if (S_ISDIR(st.st_mode)) return;
  for (const std::string& other : listed) {
    if (other == path) return;
  }
  // The same file may be listed under another spelling: "./a.png" and "/pics/a.png" differ as text
  // but resolve alike. The plain comparison goes first because resolving touches the disk for
  // every listed file.
  const std::string real = RealPath(path);
  for (const std::string& other : listed) {
    if (!real.empty() && RealPath(other) == real) return;
  }
  commandLineUnlisted.emplace_back(path, "not an image file that can be opened");
}

void QVConversionRun::NoteCommandLineConvert(const std::vector<std::string>& paths) {
  commandLineConverted.insert(commandLineConverted.end(), paths.begin(), paths.end());
}

// The key joins path and code, so a repeated report gives one line, while a file with two kinds of
// loss gets two.
std::vector<std::string> QVConversionRun::CommandLineNotes() const {
  std::vector<std::string> lines;
  std::unordered_set<std::string> named;
  for (const auto& [path, code] : leftOutFiles) {
    if (!named.insert(path + '\n' + std::to_string(code)).second) continue;
    // The window says it in its outcome bar, for the batch as a whole.
    const char* note = code == kFileStatusMetadataDropped
                           ? "its metadata is too large for the output format and was left out."
                           : GetFileStatusNote(code);
    lines.push_back(path + ": " + note);
  }
  return lines;
}

// Lists the paths that never got a row first, then those that were to be converted. For the latter
// the reason is the status text, replaced by a PDF's refusal where there is one, then the row's
// own status, and finally "not converted".
std::vector<std::string> QVConversionRun::CommandLineFailures(const std::vector<std::string>& paths,
                                                              const std::vector<QVFileRow>& rows) const {
  std::vector<std::string> lines;
  for (const auto& [path, reason] : commandLineUnlisted) lines.push_back(path + ": " + reason);
  std::unordered_map<std::string, size_t> rowOf;
  // emplace keeps the first row when a path is listed twice.
  for (size_t i = 0; i < paths.size() && i < rows.size(); ++i) rowOf.emplace(paths[i], i);
  std::unordered_set<std::string> named;
  for (const std::string& path : commandLineConverted) {
    if (!named.insert(path).second) continue;
    const auto found = rowOf.find(path);
    // rows.size() stands for "no row" and leads to code -1 below. IsFailedStatus has to be false
    // for -1, since the detail is read from rows[row] right after it.
    const size_t row = found == rowOf.end() ? rows.size() : found->second;
    // Removed from the list before its conversion ended: nothing says it was converted.
    const int32_t code = row < rows.size() ? rows[row].statusCode : -1;
    if (IsConvertedStatus(code)) continue;
    // Its row left the list once the original went to the Trash.
    if (row == rows.size() &&
        std::find(trashedOriginals.begin(), trashedOriginals.end(), path) != trashedOriginals.end())
      continue;
    std::string reason = code >= 0 ? GetFileStatusText(code) : "";
    // A PDF refused for its version or its encryption is named with which, in its one line.
    std::string refusal;
    if ((code == kFileStatusVersionUnsupported || code == kFileStatusEncryptionUnsupported) &&
        GetPDFRefusal(path.c_str(), &refusal) != PDFRefusal::kNone)
      reason = refusal;
    // A row the batch never reached still reads as listed, which is no reason.
    if (reason.empty() && row < rows.size() && !IsReadyStatus(rows[row].status)) reason = rows[row].status;
    // Scheduled and converting would read as if work were still going on. A path removed from the
    // list has code -1 and an empty reason, so "a.png" becomes "a.png: not converted".
    if (reason.empty() || code == kFileStatusScheduled || code == kFileStatusConverting)
      reason = "not converted";
    // A script must tell a rule it can turn off from a fault.
    if (code == kFileStatusOutputLarger)
      reason += " (setting ProhibitLargerOutput; -ProhibitLargerOutput 0 keeps such outputs)";
    // The row's own word on why, where the status alone does not say it.
    if (IsFailedStatus(code) && !rows[row].detail.empty()) reason += ": " + rows[row].detail;
    lines.push_back(path + ": " + reason);
  }
  return lines;
}

// Counts over all batches, as neither BeginBatch nor EndOutcome clears trashedOriginals.
std::string QVConversionRun::CommandLineTrashNote() const {
  return trashedOriginals.empty() ? std::string() : MovedToTrashText(trashedOriginals.size());
}

// A count of 0 would read "0 originals were moved to the Trash", which is why CommandLineTrashNote
// tests for an empty list first.
std::string MovedToTrashText(size_t count) {
  return std::to_string(count) + (count == 1 ? " original was" : " originals were") + " moved to the Trash";
}
