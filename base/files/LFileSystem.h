// Existence tests, folder creation, advisory locks with a time-out, replacing copies and the
// two ways the system opens files (shared lock for reading, exclusive lock for writing).
#pragma once

#include <cstdint>
#include <string>

// Modes of what the system creates: ordinary and private (umask still applies).
constexpr unsigned kFolderMode = 0755;
constexpr unsigned kPrivateFolderMode = 0700;
constexpr unsigned kFileMode = 0666;
constexpr unsigned kPrivateFileMode = 0600;

// The mode that creating with `mode` gives under the process's umask: for files made with a
// mode of their own (mkstemp's 0600) that must end up as any other file the user creates.
unsigned ModeUnderUmask(unsigned mode = kFileMode);

// True when something exists at the path (a dangling link does not count). Empty: false.
bool FileExists(const char* path);
// True when the path names a folder (following links). Empty: false.
bool FolderExists(const char* path);

// Creates the missing ancestors, then the folder itself. True only when the last mkdir
// succeeds, so an existing folder gives false; callers test FolderExists first.
bool CreateFolderRecursive(const char* path, unsigned mode = kFolderMode);
// Makes the folder and its missing ancestors so that it exists afterwards (an existing folder is
// fine). 0 on success; else the errno of the step that failed, with the path that step was to
// make in failedAt (ENOTDIR when something that is not a folder stands in the way).
int MakeFolderWithParents(const char* path, std::string* failedAt, unsigned mode = kFolderMode);
// Why MakeFolderWithParents failed, in a sentence: "“/a/file” is not a folder."
std::string DescribeFolderFailure(int error, const std::string& failedAt);

// Copies a file (a link is copied as a link) to the destination, replacing what is there in one
// rename: the destination is never seen half written. Mode, times and user attributes go along.
bool CopyFileReplacing(const char* source, const char* destination);
// The same between names relative to open folders (AT_FDCWD for plain paths).
bool CopyFileAt(int sourceFolder, const char* sourceName, int destinationFolder,
                const char* destinationName);

// flock with a time-out: retries a busy lock, sleeping timeout / 32 + 1 ms and doubling the
// sleep until it reaches the time-out. 0 on success, -1 for a lock still busy or any other
// error (at once). The lock is always requested without blocking.
int FlockWithTimeout(int descriptor, int operation, uint32_t timeoutMs);

// Opens for reading under a shared lock; -1 when the file cannot be opened or locked in time.
int OpenFileForReading(const char* path, uint32_t lockTimeoutMs);
// Opens for writing (created when missing) under an exclusive lock, then truncates it; -1 when
// it cannot be opened, locked in time or truncated (nothing is written then).
int OpenFileForWriting(const char* path, uint32_t lockTimeoutMs, unsigned mode = kFileMode);

// Writes/reads all bytes, continuing after partial transfers and interruptions. Returns the
// bytes moved: fewer on an error (or, reading, at the end of the file).
uint64_t WriteFully(int descriptor, const void* data, uint64_t size);
uint64_t ReadFully(int descriptor, void* data, uint64_t size);
// The same at an offset of the file (its position stays); true when every byte moved.
bool ReadFullyAt(int descriptor, uint64_t offset, void* data, uint64_t size);
bool WriteFullyAt(int descriptor, uint64_t offset, const void* data, uint64_t size);
// Whether a write of this thread (WriteFully, WriteFullyAt) met a full disk or quota (ENOSPC,
// EDQUOT) since the last call, which clears the mark: callers whose writes pass through layers
// that keep only success or failure learn from it why a file could not be written.
bool TakeDiskFullMark();

// Marks a file as UTF-8 text with the user attribute "user.charset" = "utf-8". False when the
// file system keeps no attributes; writers ignore that.
bool SetTextEncodingUtf8Attribute(const char* path);
bool SetTextEncodingUtf8AttributeOnDescriptor(int descriptor);

// Copies the user attributes of one open file to another; other namespaces need privileges and
// are left alone.
void CopyUserAttributes(int from, int to);

// Creates a new file of a unique name "<prefix>XXXXXX" in the folder of prefix (names relative
// to folder; AT_FDCWD for paths), open for writing. The name goes to nameOut (nameSize bytes).
// -1 when no file could be made.
int CreateUniqueFileAt(int folder, const char* prefix, char* nameOut, uint64_t nameSize,
                       unsigned mode);
// The start of a file's replacement: a new file "<target's folder>/<tag>XXXXXX" made with the
// mode, open for writing, its path in *temporary; -1 (and an empty path) when none could be made.
// Beside the target, the rename that ends the replacement never crosses file systems.
int CreateFileBeside(const char* target, const char* tag, unsigned mode, std::string* temporary);
// Temporary files that become outputs are named "<this prefix>XXXXXX<suffix>": ".qv-part-",
// the process id and "-"; the replacements of text and settings files "<text prefix>XXXXXX":
// ".qvtext-", the process id and "-". A process killed while writing leaves them;
// RemoveStaleTemporaryFiles removes those of a folder whose process no longer runs and that no
// one holds locked, and replacements named as before the process id was in the name
// (".qvtext-XXXXXX") once they are an hour old. The count removed.
std::string OwnTemporaryFilePrefix();
std::string OwnTextReplacementPrefix();
int RemoveStaleTemporaryFiles(const char* folder);
// Its end, once the file is written and closed: with written true the temporary is renamed over
// the target; otherwise, or when the rename fails, it is removed and the target stays as it was.
// True when the target now holds the new file.
bool FinishFileBeside(const std::string& temporary, const char* target, bool written);
