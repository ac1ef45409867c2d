/*
 * Loads and saves single images by picking a codec from the file name or a memory type and handing
 * a request to the codec dispatch. A load opens the file under a shared lock, decodes through a
 * buffered reader and then closes the descriptor. A save encodes into a locked temporary file,
 * closes it and only then moves it onto the target; failures on the way remove the temporary file.
 * The memory functions fill the same request types with a memory reader or output, and bundle
 * resources are read whole and decoded through them.
 */
#include "codecs/LImageFileIO.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFileWriter.h"
#include "base/files/LFolderTree.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/strings/LTextShorten.h"
#include "base/system/LSystemInfo.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ExternalTools.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageCodecFilter.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "image/support/LMemoryReader.h"

void LImageLoadRequest::SetPath(const char* source) { path = source ? source : ""; }
void LImageSaveRequest::SetPath(const char* source) { path = source ? source : ""; }

// ---- Temporary files and moving results into place

int CreateTemporaryFileIn(const char* folder, const char* suffix, std::string& pathOut) {
  pathOut.clear();
  const size_t suffixLength = suffix ? strlen(suffix) : 0;
  if (!folder || !folder[0]) return -1;
  // Named as ours, so that one left by a killed run is known and removed at the next.
  std::string name = JoinPath(folder, OwnTemporaryFilePrefix() + "XXXXXX", suffix ? suffix : "");
  // mkostemps replaces the six X characters inside the string itself, so name holds the real path
  // afterwards. The suffix length tells it where the X characters end: with a suffix of 4
  // characters it leaves the last 4 alone.
  const int fd = mkostemps(name.data(), static_cast<int>(suffixLength), O_CLOEXEC);
  if (fd < 0) return -1;
  // mkostemps makes 0600; results renamed onto a target should look like any file we create.
  fchmod(fd, ModeUnderUmask());
  pathOut = std::move(name);
  return fd;
}

int CreateCachesTemporaryFile(std::string& pathOut) {
  return CreateTemporaryFileIn(GetCachesFolder().c_str(), "", pathOut);
}

bool MoveFileOntoTarget(const char* source, const char* target) {
  if (rename(source, target) == 0) return true;
  // Only a move across file systems is worth a copy. After other rename errors the source stays in
  // place and the caller decides what becomes of it.
  if (errno != EXDEV) return false;
  if (!CopyFileReplacing(source, target)) return false;
  return unlink(source) == 0;
}

int OpenImageFileShared(const char* path, uint32_t lockTimeoutMs) {
  if (!path || !path[0]) return -1;
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before its type could
  // be tested.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  // The order matters: the type is tested first, then blocking reads are restored for the regular
  // file, and the lock comes last. Closing the descriptor gives up the lock, so callers keep it
  // open for as long as they read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      FlockWithTimeout(fd, LOCK_SH | LOCK_NB, lockTimeoutMs) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// ---- Gzip test and single-file archives

bool IsGzipFile(LBufferedFileReader* reader) {
  if (!reader || reader->fd == -1) return false;
  const uint64_t position = reader->Tell();
  uint8_t magic[3] = {};
  const bool isGzip =
      reader->Read(magic, 3) == 3 && magic[0] == 0x1F && magic[1] == 0x8B && magic[2] == 0x08;
  // The position is put back after a short read too, so the caller can go on reading from where it
  // was.
  reader->Seek(static_cast<int64_t>(position));
  return isGzip;
}

bool IsGzipFilePath(const char* path) {
  const int fd = OpenImageFileShared(path, kImageFileLockTimeoutMs);
  if (fd < 0) return false;
  LBufferedFileReader reader(fd);
  const bool isGzip = IsGzipFile(&reader);
  close(fd);
  return isGzip;
}

int ExtractSingleFileToTemp(LProgressHandler* progress, const char* archivePath,
                            const char* targetPath) {
  LPrivateTempFolder temporary;
  if (!temporary.IsReady()) return 2;
  const std::string& folder = temporary.GetPath();
  int result = Extract7Zip(progress, archivePath, folder.c_str());
  if (result == 0) {
    std::string found;
    int files = 0;
    // A folder that cannot be opened leaves files at 0, which ends as result 2 below.
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        if (progress && progress->IsCancelled()) {
          result = 1;
          break;
        }
        std::string entryPath = JoinPath(folder, entry->d_name);
        struct stat info;
        // Only the top level is searched; folders are neither counted nor entered.
        if (lstat(entryPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        // Counting goes on after the first hit, since a second file must turn the result into a
        // failure: one file gives files == 1 and is moved, two give 2 and nothing is moved.
        if (++files == 1) found = std::move(entryPath);
      }
      closedir(dir);
    }
    // A cancel inside the loop has already set 1 and must not be overwritten here.
    if (result == 0) result = (files == 1 && MoveFileOntoTarget(found.c_str(), targetPath)) ? 0 : 2;
  }
  return result;
}

// ---- Loading

int LoadImageFromRequest(LProgressHandler* progress, LImageLoadRequest* request) {
  // Used when the caller passes no handler, so that the code below can call progress without
  // testing it each time.
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (progress->IsCancelled()) return 1;
  if (!request || !request->out) return 2;
  // A status line shows the name shortened in its middle; the path itself stays whole.
  char shortName[kShortStringSize];
  ShortenTextMiddle(shortName, GetPathFileName(request->path).c_str(), 40);
  progress->SetStatusTextFormatted(0, "Loading %s", shortName);
  const char* path = request->path.c_str();
  if (!FileExists(path)) {
    progress->ShowMessage("The file could not be found.");
    return 2;
  }
  LImageCodec id;
  // The name decides before the file is opened, so an unknown or filtered format is refused
  // without taking a lock.
  id.SetFromFileName(path);
  if (progress->IsCancelled()) return 1;
  if (!id.IsValid()) {
    progress->ShowMessage("The file type is not recognized.");
    return 2;
  }
  if (!IsFormatAllowedBy(request->filter, id, kImageCodecModeOpen)) {
    progress->ShowMessage("The file format is not supported.");
    return 2;
  }
  if (progress->IsCancelled()) return 1;

  // A gzip-compressed SVG goes to its decoder as it is: the decoder unpacks it in memory.
  const char* readPath = path;
  double base = 0;
  const int fd = OpenImageFileShared(readPath, static_cast<uint32_t>(request->lockTimeoutMs));
  // Failure is the starting value, so the branch for a failed open only has to show its message.
  int result = 2;
  if (fd < 0) {
    progress->ShowMessage("The file could not be opened.");
  } else if (progress->IsCancelled()) {
    result = 1;
  } else {
    // Opening counts as the first tenth and the decoder reports into the remaining 0.9: a decode
    // that is half done stands at 0.1 + 0.5 * 0.9 = 0.55.
    base += 0.1;
    progress->SetProgress(base);
    LBufferedFileReader reader(fd);
    LImageDecodeRequest decode;
    decode.fileSource = &reader;
    decode.id = id;
    decode.out = request->out;
    decode.minWidth = request->minWidth;
    decode.minHeight = request->minHeight;
    decode.sizeRule = request->sizeRule;
    LProgressRange range(progress, base, 1 - base);
    result = DispatchFileDecoder(&range, &decode);
    // Copied whatever the decoder answered, so the value counts only together with result 0.
    request->sourceBitsPerPixel = decode.sourceBitsPerPixel;
  }
  // The reader has gone out of scope by now; this close also ends the shared lock.
  if (fd >= 0) close(fd);
  return result;
}

int LoadImageFileThroughCodecs(LProgressHandler* progress, LImageBuffer* out, const char* path,
                               int lockTimeoutMs) {
  LImageLoadRequest request;
  request.SetPath(path);
  request.lockTimeoutMs = lockTimeoutMs;
  request.out = out;
  // Failure and cancel both become 0 here; a caller that must tell them apart uses
  // LoadImageFromRequest.
  return LoadImageFromRequest(progress, &request) == 0 ? request.sourceBitsPerPixel : 0;
}

// ---- Saving

int SaveImageFromRequest(LProgressHandler* progress, const LImageSaveRequest* request) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!request) return 2;
  // A status line: the handler keeps what fits its text field.
  progress->SetStatusTextFormatted(0, "Saving %s", GetPathFileName(request->path).c_str());
  // Name and filter are checked before a temporary file exists, so these refusals have nothing to
  // clean up.
  LImageCodec id;
  id.SetFromFileName(request->path.c_str());
  if (!id.IsValid()) {
    progress->ShowMessage("The file type is not recognized.");
    return 2;
  }
  if (!IsFormatAllowedBy(request->filter, id, kImageCodecModeSave)) {
    progress->ShowMessage("The file format is not supported.");
    return 2;
  }
  std::string tempPath;
  // The caches folder may be on another file system than the target, in which case
  // MoveFileOntoTarget copies instead of renaming.
  const int fd = CreateCachesTemporaryFile(tempPath);
  if (fd < 0 ||
      FlockWithTimeout(fd, LOCK_EX | LOCK_NB, static_cast<uint32_t>(request->lockTimeoutMs))) {
    progress->ShowMessage("The file could not be opened.");
    // With no descriptor there is no file either, and tempPath is empty.
    if (fd >= 0) {
      close(fd);
      unlink(tempPath.c_str());
    }
    return 2;
  }
  int result = 2;
  {
    // The writer lives in its own block so that it is closed and gone before the file is moved or
    // removed. Its Close runs after a failed encode too, but only turns a 0 into 2; a cancel keeps
    // its 1.
    LFileWriter writer(fd);
    if (ftruncate(fd, 0) == 0) {
      LImageEncodeRequest encode;
      encode.image = request->image;
      encode.id = id;
      encode.settings = request->settings;
      encode.fileOutput = &writer;
      LProgressRange range(progress, 0, 1);
      result = DispatchFileEncoder(&range, &encode);
    }
    // A file whose last bytes could not be written is no result.
    if (!writer.Close() && result == 0) result = 2;
  }
  // The target has not been touched yet, so dropping the temporary file is all the undoing needed.
  if (result != 0) {
    unlink(tempPath.c_str());
    return result;
  }
  if (!MoveFileOntoTarget(tempPath.c_str(), request->path.c_str())) {
    progress->ShowMessage("File could not be written.");
    unlink(tempPath.c_str());
    return 2;
  }
  return 0;
}

bool SaveImageFileWithSettings(const LImageBuffer* image, const char* path,
                               const LImageEncodeSettings* settings, int lockTimeoutMs) {
  LImageSaveRequest request;
  request.image = image;
  request.SetPath(path);
  request.settings = settings;
  request.lockTimeoutMs = lockTimeoutMs;
  LDefaultProgressHandler nobody;
  // A cancelled and a failed save both answer false.
  return SaveImageFromRequest(&nobody, &request) == 0;
}

bool SaveImageFile(const LImageBuffer* image, const char* path) {
  const LImageEncodeSettings defaults;
  return SaveImageFileWithSettings(image, path, &defaults, kImageFileLockTimeoutMs);
}

// ---- Memory

int DecodeImageFromMemory(LImageBuffer* out, const void* data, uint64_t size, int memoryType) {
  const LImageCodec id(MemoryImageTypeToCodec(memoryType));
  // An unknown type, missing data, zero size or missing target image ends here, before a reader is
  // set up.
  if (!id.IsValid() || !data || size == 0 || !out) return 0;
  LMemoryReader reader(static_cast<const uint8_t*>(data), size);
  LImageDecodeRequest request;
  request.memorySource = &reader;
  request.id = id;
  request.out = out;
  LDefaultProgressHandler nobody;
  return DispatchMemoryDecoder(&nobody, &request) == 0 ? request.sourceBitsPerPixel : 0;
}

int EncodeImageToMemoryWithSettings(const LImageBuffer* image, LMemoryBlock* block, int memoryType,
                                    const LImageEncodeSettings* settings) {
  const LImageCodec id(MemoryImageTypeToCodec(memoryType));
  // The type must be checked before the writer opens the block: this keeps the block untouched for
  // a type that names no format.
  if (!id.IsValid() || !block) return 2;
  LMemoryOutput output;
  if (!output.writer.Open(block)) return 2;
  LImageEncodeRequest request;
  request.image = image;
  request.id = id;
  request.settings = settings;
  request.memoryOutput = &output;
  LDefaultProgressHandler nobody;
  return DispatchMemoryEncoder(&nobody, &request);
}

int EncodeImageToMemory(const LImageBuffer* image, LMemoryBlock* block, int memoryType) {
  // The request holds only a pointer to the settings, so they have to live until the encode
  // returns.
  const LImageEncodeSettings defaults;
  return EncodeImageToMemoryWithSettings(image, block, memoryType, &defaults);
}

int LoadBundleResourceImage(LImageBuffer* out, int number, int memoryType) {
  const char* extension = nullptr;
  // The extension names both the folder and the file ending: number 5 with type 17 becomes
  // "/resources/tiff/5.tiff" below the bundle's resources.
  switch (memoryType) {
    case 1:
      extension = "jpg";
      break;
    case 2:
      extension = "bmp";
      break;
    case 3:
      extension = "gif";
      break;
    case 7:
      extension = "png";
      break;
    case 17:
      extension = "tiff";
      break;
    default:
      return 0;
  }
  const std::string resources = GetBundleResourcesPath();
  const std::string path =
      resources + "/resources/" + extension + "/" + std::to_string(number) + "." + extension;
  // With an empty resources folder the path would start at the root of the file system, so that
  // case is refused before the file is looked for.
  if (resources.empty() || !FileExists(path.c_str())) return 0;
  const int fd = OpenImageFileShared(path.c_str(), kImageFileLockTimeoutMs);
  if (fd < 0) return 0;
  struct stat info;
  int bits = 0;
  // An empty file is left out, and the positive size makes the cast to unsigned exact.
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    uint8_t* bytes = NewArrayChecked<uint8_t>(size);
    // A file that yields fewer bytes than its stated size is not decoded, and bits stays 0.
    if (bytes && ReadFully(fd, bytes, size) == size) {
      bits = DecodeImageFromMemory(out, bytes, size, memoryType);
    }
    delete[] bytes;
  }
  close(fd);
  return bits;
}
