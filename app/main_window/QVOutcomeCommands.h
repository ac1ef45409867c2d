// What the main window shows and does once a conversion has ended: the completion bar and its
// commands, the output sizes, the summary when nothing was converted, the size reduction of
// written SVG files and the originals moved to the Trash. The handlers work on the window's
// parts: its file list, options, conversion run and info bar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct QVMainParts;
class QVFileList;

class QVOutcomeCommands final {
 public:
  // The info bar's and the outcome's commands (open file or folder, close the bar, an offer);
  // false for other commands, and for "Open output folder" before any output (the menu's
  // command of that number then opens the folder in the box).
  static bool Handle(QVMainParts& parts, int command);
  // The bar (or box) after a run of fileCount files that converted convertedCount of them into
  // convertedOutputs files; the originals go to the Trash when the settings say so.
  static void ShowOutcome(QVMainParts& parts, uint64_t convertedCount, uint64_t convertedOutputs,
                          const std::vector<std::string>& outputs, size_t fileCount,
                          bool compressMode);
  // The box and the bar after a run that converted nothing.
  static void ShowNothingConverted(QVMainParts& parts, size_t fileCount);
  // The converted rows' originals that may go to the Trash go there, and their rows leave.
  static void CollectConvertedOriginals(QVMainParts& parts,
                                        const std::vector<std::string>& outputs);
};

// Which selected rows were not converted and why, as one sentence; empty when none failed.
// skippedOnly is set when every such row was skipped or cancelled rather than failed.
std::string DescribeNotConverted(const QVFileList& files, bool* skippedOnly = nullptr);
