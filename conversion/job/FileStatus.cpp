/*
 * Turns status codes into records, texts and classes. PostFileStatusRecord packs a code with its
 * two paths into a fixed-size record and posts it as bytes. The text functions and the class tests
 * are pure lookups on the code with no shared state, so any thread may call them. Several of them
 * rely on the numeric order of the enum, so a new code belongs at its end and must be considered
 * in each function.
 */
#include "conversion/job/FileStatus.h"

#include <cstring>

#include "base/strings/LString.h"
#include "base/threads/LQueuedNotifyDataHandler.h"

void PostFileStatusRecord(LQueuedNotifyDataHandler* target, const char* sourcePath,
                          const char* outputPath, int32_t status) {
  if (!target) return;
  FileStatusRecord record;
  // The record is posted as raw bytes at its full size, so the unused tail of each path array is
  // cleared first instead of carrying leftover stack contents.
  std::memset(&record, 0, sizeof record);
  CopyStringBounded(record.sourcePath, sizeof record.sourcePath, sourcePath ? sourcePath : "");
  CopyStringBounded(record.outputPath, sizeof record.outputPath, outputPath ? outputPath : "");
  record.status = status;
  PostBytes(target, kFileStatusNotifyCode, &record, sizeof record);
}

const char* GetFileStatusText(int32_t status) {
  // Indexed directly by the code, so the entries must stay in enum order with an empty string
  // holding the place of a code without text. Codes 26 and 27 are empty here because
  // GetFileStatusNote words them.
  static const char* const kTexts[] = {
      "Scheduled",
      "Converting",
      "Combining",
      "Combined",
      "Component install failed",
      "Corrupted or invalid file, load failed.",
      "This file is encrypted",
      "Image dimensions are too large",
      "Output image dimensions are too large",
      "Save failed",
      "Converted",
      "Replaced",
      "Converted and renamed",
      "Skipped, output file already exists",
      "Canceled",
      "File size is too large to process",
      "Insufficient disk space",
      "Mismatching file path found.",
      "Output file size larger than input",
      "",
      "This file is encrypted.",
      "",
      "Watermark image failed to load.",
      "Output folder cannot be written",
      "Not converted, the disk is full",
      "Not converted, the file no longer exists",
      "",
      "",
      "A page takes more time or memory to draw than a page is given",
      "Part of a page could not be drawn",
      "This version of the PDF file is not supported",
      "This kind of PDF encryption is not supported",
      "Access limited by PDF access permissions, the owner password is needed",
  };
  // The bound follows the table's length, so a code added to the enum without a text reads as
  // empty instead of past the end.
  if (status < 0 || status >= int32_t(sizeof kTexts / sizeof kTexts[0])) return "";
  return kTexts[status];
}

const char* GetFileStatusReason(int32_t status) {
  switch (status) {
    case kFileStatusImageTooLarge:
    case kFileStatusOutputTooLarge:
      return GetFileStatusText(status);
    case kFileStatusAboveHalfLimit:
      // The code has no status text of its own; without this the row would not say why the
      // file was left out.
      return "Image dimensions are too large to convert at once";
    default:
      return nullptr;
  }
}

const char* GetFileStatusNote(int32_t status) {
  switch (status) {
    case kFileStatusColourProfileDropped:
      return "its colour profile could not be read and was left out; the colours were written as "
             "stored.";
    case kFileStatusPageIncomplete:
      return "a page asks more drawing work than a page is given and was drawn only in part; the "
             "rest of it is missing from the output.";
    default:
      return nullptr;
  }
}

bool IsConvertedStatus(int32_t status) {
  return status == kFileStatusConverted || status == kFileStatusReplaced ||
         status == kFileStatusRenamed || status == kFileStatusMetadataDropped;
}

// The ranges leave out 10 to 14, 19 to 21, 26 and 27. The last two accompany a file's own status,
// so counting them as failures would count that file twice.
bool IsFailedStatus(int32_t status) {
  return (status >= kFileStatusComponentFailed && status <= kFileStatusSaveFailed) ||
         (status >= kFileStatusFileTooLarge && status <= kFileStatusOutputLarger) ||
         (status >= kFileStatusWatermarkFailed && status <= kFileStatusSourceGone) ||
         (status >= kFileStatusPageNotDrawn && status <= kFileStatusAccessLimited);
}

// Failing and stopping are separate questions: a vanished source (25) fails but the batch goes on,
// while a full disk (16) fails and ends it.
bool StatusContinuesBatch(int32_t status) {
  switch (status) {
    case kFileStatusScheduled:
    case kFileStatusConverting:
    case kFileStatusOutsideBaseFolder:
    case kFileStatusOutputLarger:
    case kFileStatusWatermarkFailed:
    case kFileStatusFolderNotWritable:
    case kFileStatusSourceGone:
    case kFileStatusPageNotDrawn:
    case kFileStatusPageContentLost:
    case kFileStatusVersionUnsupported:
    case kFileStatusEncryptionUnsupported:
    case kFileStatusAccessLimited:
      return true;
    default:
      // Covers 4 to 13, from a component failure to a skipped file. Codes outside this range and
      // not listed above, such as Canceled (14), stop the batch.
      return status >= kFileStatusComponentFailed && status <= kFileStatusSkipped;
  }
}
