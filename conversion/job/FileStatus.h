// The state of one source file in a batch, and the record that carries it to the main window as
// notification 1001. The job only produces the codes; the texts are what the file list shows.
#pragma once

#include <cstdint>

class LQueuedNotifyDataHandler;

enum FileStatus : int32_t {
  kFileStatusScheduled = 0,
  kFileStatusConverting = 1,
  kFileStatusCombining = 2,
  kFileStatusCombined = 3,
  kFileStatusComponentFailed = 4,
  kFileStatusLoadFailed = 5,
  kFileStatusEncrypted = 6,
  kFileStatusImageTooLarge = 7,
  kFileStatusOutputTooLarge = 8,
  kFileStatusSaveFailed = 9,
  kFileStatusConverted = 10,
  kFileStatusReplaced = 11,
  kFileStatusRenamed = 12,
  kFileStatusSkipped = 13,
  kFileStatusCanceled = 14,
  kFileStatusFileTooLarge = 15,
  kFileStatusNoDiskSpace = 16,
  kFileStatusOutsideBaseFolder = 17,
  kFileStatusOutputLarger = 18,
  kFileStatusAboveHalfLimit = 19,
  kFileStatusPasswordNeeded = 20,
  kFileStatusMetadataDropped = 21,
  kFileStatusWatermarkFailed = 22,     // the file's image watermark could not be loaded
  kFileStatusFolderNotWritable = 23,   // the output folder takes no new file (read-only, protected)
  kFileStatusDiskFullNotReached = 24,  // not started: the disk had filled up before its turn
  kFileStatusSourceGone = 25,          // the source was deleted or moved after it was listed
  // Posted beside the file's own status: its colour profile could not be read, so the pixels
  // were written as stored and no output carries the profile.
  kFileStatusColourProfileDropped = 26,
  // Posted beside the file's own status: a page's content asked more work than a page is given,
  // so what it drew is in the output and the rest is not.
  kFileStatusPageIncomplete = 27,
  // A page could not be drawn within the processor time and memory one page is given.
  kFileStatusPageNotDrawn = 28,
  // Part of a page's content (an image, say) could not be decoded by any route: the page is not
  // passed off as drawn without it.
  kFileStatusPageContentLost = 29,
  // A PDF (or Illustrator) file of a version the reader does not support (above 1.7).
  kFileStatusVersionUnsupported = 30,
  // A PDF (or Illustrator) file encrypted in a way the reader does not open (a public-key
  // handler, say): no password is asked, as none would open it.
  kFileStatusEncryptionUnsupported = 31,
  // An encrypted PDF whose password opened it but whose permissions withhold what the conversion
  // asks (drawing above 150 dpi is printing at high quality): only the owner password helps.
  kFileStatusAccessLimited = 32,
};

// The notification code of a FileStatusRecord.
constexpr uint32_t kFileStatusNotifyCode = 1001;

// The data of notification 1001, copied into the notification. The paths are texts shown in the
// file list (cut at 259 bytes); the work never takes a path from here.
struct FileStatusRecord {
  char sourcePath[260];
  char outputPath[260];  // empty when none was chosen yet
  int32_t status;
};
static_assert(sizeof(FileStatusRecord) == 524, "notification 1001 carries 524 bytes");

// Posts {source, output, status} as notification 1001 to target; nothing when target is null.
// Callable from any thread; null paths read as empty.
void PostFileStatusRecord(LQueuedNotifyDataHandler* target, const char* sourcePath,
                          const char* outputPath, int32_t status);

// The status column's text of a code ("Converted", "Canceled", ...); empty for codes that leave
// the row unchanged (17, 19, 21 and above 25).
const char* GetFileStatusText(int32_t status);
// The reason shown on a row whose conversion was refused for its size: the text of 7 and 8, and
// for 19 (which has no status text) why the file was not converted. Null for other codes.
const char* GetFileStatusReason(int32_t status);

// The note a converted file's row keeps for a code posted beside its status (26, 27): what was
// left out of the output. Null for other codes.
const char* GetFileStatusNote(int32_t status);

// Status classes of the job's counters and of its answer to the pool.
bool IsConvertedStatus(int32_t status);  // 10, 11, 12, 21
bool IsFailedStatus(int32_t status);     // 4..9, 15..18, 22..25, 28..32
// Whether a file ending with the status lets the batch go on.
bool StatusContinuesBatch(int32_t status);
