// The conversion family of the main window's commands: Convert (an HTML5 page is written
// instead of a batch), the run of the selected rows with the questions it asks first (the output
// folder, disk space, PDF passwords, the options of vector and transparent input, SVG output) and
// after (larger outputs), and each file's status on its row as the workers report it. The
// handlers work on the window's parts: its file list, options, output panel, preview and run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class QVFileList;
struct QVMainParts;
struct FileStatusRecord;
struct QVCommandFamily;

class QVConversionCommands final {
 public:
  // Convert's rows of the window's command table.
  static const QVCommandFamily& Family();
  // A run of the selected rows unless one is going on (for HTML5, the page of the selection
  // instead of a batch); command lines handed over meanwhile act once it has ended.
  static void Start(QVMainParts& parts, bool compressMode = false);
  // The conversion of the selected rows (all rows after asking when none is selected); false
  // when it stopped before the batch ran.
  static bool Run(QVMainParts& parts, bool compressMode = false);
  // Asks for an encrypted PDF's password; true when the file is a PDF that can now be opened for
  // the access (permission bits; a copy of the whole file asks for the key of its attachments
  // too).
  static bool EnsurePdfPassword(QVMainParts& parts, const std::string& path, uint32_t access = 0);
  // Whether the file goes into the run: below the low-space limit or fifteen times the file's
  // size free on the folder's own file system, the window warns and the user's answer decides
  // (false leaves the file out); with nobody to ask, true.
  static bool EnsureDiskSpace(QVMainParts& parts, uint64_t fileSize, const std::string& folder,
                              bool outputToSource);
  // A worker's status of one file, on its row.
  static void ShowFileStatus(QVMainParts& parts, const FileStatusRecord& record);
};

// The row text and image of a conversion status code; false for codes that leave a row as it is.
bool GetFileStatusRow(int32_t status, const char** text, int32_t* image);
// A row that the run settled without the batch: its status code, text and image, and what its
// tip adds (why, where the status alone does not say it).
void SetRowStatus(QVFileList& fileList, size_t row, int32_t status, std::string detail = {});

// Whether a batch should first stop the preview and release its pictures: less than 6.6 GB, or
// less than two thirds of the usable memory, is available.
bool ShouldReleasePreviewMemory(uint64_t available, uint64_t usable);
