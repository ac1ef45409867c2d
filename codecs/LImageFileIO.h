// Single images to and from files and memory blocks: the format comes from the file name alone
// (content detection is the image sources' business), files are read under a shared lock, and a
// save is written to a temporary file in the caches folder that is renamed onto the target, so
// that the target is never seen half written and a failed save leaves it untouched.
//
// Every operation that returns a result code answers 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>
#include <string>

#include "base/files/LFolderTree.h"  // LPrivateTempFolder
#include "codecs/LDecodeSizeRule.h"
#include "codecs/LImageEncodeSettings.h"
#include "image/support/LoadImageFile.h"  // LoadImageFileWithProgress, LoadImageFile

class LBufferedFileReader;
class LImageBuffer;
class LImageCodecFilter;
class LProgressHandler;
struct LMemoryBlock;

// The lock time-out of single loads and saves.
constexpr int32_t kImageFileLockTimeoutMs = 3000;

struct LImageLoadRequest {
  // Copies the path whole; null reads as empty.
  void SetPath(const char* source);

  std::string path;
  int32_t lockTimeoutMs = kImageFileLockTimeoutMs;
  LImageCodecFilter* filter = nullptr;  // asked in mode 2
  LImageBuffer* out = nullptr;
  int32_t sourceBitsPerPixel = 0;  // set from the decode
  // The least size the caller needs (see LImageDecodeRequest); 0: full size.
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  LDecodeSizeRule* sizeRule = nullptr;
};

struct LImageSaveRequest {
  void SetPath(const char* source);

  const LImageBuffer* image = nullptr;
  std::string path;
  const LImageEncodeSettings* settings = nullptr;  // null: the defaults
  int32_t lockTimeoutMs = kImageFileLockTimeoutMs;
  LImageCodecFilter* filter = nullptr;  // asked in mode 3
};

int LoadImageFromRequest(LProgressHandler* progress, LImageLoadRequest* request);
// The loader of image/support/LoadImageFile.h: LoadImageFromRequest of the path, answering the
// source bits per pixel (0 on failure). RegisterBuiltinCodecs wires it in.
int LoadImageFileThroughCodecs(LProgressHandler* progress, LImageBuffer* out, const char* path,
                               int lockTimeoutMs);

int SaveImageFromRequest(LProgressHandler* progress, const LImageSaveRequest* request);
bool SaveImageFileWithSettings(const LImageBuffer* image, const char* path,
                               const LImageEncodeSettings* settings, int lockTimeoutMs);
bool SaveImageFile(const LImageBuffer* image, const char* path);

// The source bits per pixel, 0 on failure (memory types that name no format included).
int DecodeImageFromMemory(LImageBuffer* out, const void* data, uint64_t size, int memoryType);
// 0 on success (the block then holds exactly the encoded file), non-zero on failure; a memory
// type that names no format leaves the block untouched.
int EncodeImageToMemoryWithSettings(const LImageBuffer* image, LMemoryBlock* block, int memoryType,
                                    const LImageEncodeSettings* settings);
int EncodeImageToMemory(const LImageBuffer* image, LMemoryBlock* block, int memoryType);

// Image `number` of the program's resources ("resources/png/12.png" for 12 of type 7); memory
// types 1, 2, 3, 7 and 17 only. The source bits per pixel, 0 on failure.
int LoadBundleResourceImage(LImageBuffer* out, int number, int memoryType);

// Unpacks an archive that must hold exactly one file and moves that file onto target.
int ExtractSingleFileToTemp(LProgressHandler* progress, const char* archivePath,
                            const char* targetPath);
// True when the file starts with the gzip magic bytes 1F 8B 08.
bool IsGzipFilePath(const char* path);
// The same at the reader's current position, which is restored.
bool IsGzipFile(LBufferedFileReader* reader);

// ---- Helpers shared with the image sources and sinks

// Creates an empty file named OwnTemporaryFilePrefix() and random characters, then suffix, in the
// folder, mode 0666 less the umask. The open descriptor (read-write, close-on-exec), its path in
// pathOut, or -1 with an empty path.
int CreateTemporaryFileIn(const char* folder, const char* suffix, std::string& pathOut);
// The same in the user's caches folder, without suffix.
int CreateCachesTemporaryFile(std::string& pathOut);
// Moves a finished file onto the target: a rename, or across file systems a replacing copy and
// the removal of the source. False when neither worked (the source is then left where it was).
bool MoveFileOntoTarget(const char* source, const char* target);

// Opens a regular file read-only, close-on-exec, under a shared lock taken within the time-out;
// -1 when it cannot be opened, is not a regular file (a pipe would block the reader) or stays
// locked.
int OpenImageFileShared(const char* path, uint32_t lockTimeoutMs);
