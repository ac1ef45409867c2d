// Tree operations on folders: making a tree writable, copying, deleting, deleting old files, and
// the text for file sizes. Links inside a tree are entries of their own: never followed, so no
// operation reaches outside the tree it was given; a link given as the root of a deletion is not
// followed either.
#pragma once

#include <cstdint>
#include <string>

class LProgressHandler;

// Gives the owner write access (and folders search access) to the path and everything below it,
// and takes write access away from group and others.
void MakeTreeWritable(const char* path);
// Copies the source folder's tree into the destination folder, creating it when needed. Single
// entries that fail are passed over; callers test the destination afterwards. A destination
// inside the source is not copied into itself.
void CopyFolderRecursive(const char* source, const char* destination);
// Deletes the folder and everything in it; true when the folder itself was removed.
bool DeleteFolderRecursive(const char* path);
// The same, first giving the owner write access to every folder of the tree, so read-only
// folders go too.
bool DeleteFolderRecursiveClearFlags(const char* path);
// Deletes the entries of the folder that are not folders, then the folder; true when that
// last step succeeds (false while subfolders remain).
bool DeleteFilesInFolder(const char* path);
// Deletes files modified at least maxAgeSeconds ago in the tree (0: every file, whatever its
// time), removing subfolders that end up empty. 0 done, 1 cancelled, 2 the folder does not exist.
int DeleteOldFiles(LProgressHandler* progress, const char* folder, uint64_t maxAgeSeconds);
// DeleteOldFiles, then removes the folder: 0 when it went, 2 when newer files keep it.
int DeleteOldFilesAndEmptyFolder(LProgressHandler* progress, const char* folder,
                                 uint64_t maxAgeSeconds);

// "<n> TB", "GB", "MB", "KB" or "Bytes" in the largest unit (powers of 1024) whose count is not
// 0, rounded down, into a 260-byte buffer. Returns the text's length.
uint64_t FormatFileSize(uint64_t bytes, char* text);

// A private folder (mode 0700) "0XXXXXX" in the user's caches folder for the files of one
// operation, deleted with everything in it when the object goes or Remove is called.
class LPrivateTempFolder {
 public:
  // IsReady tells whether the folder was made.
  LPrivateTempFolder();
  ~LPrivateTempFolder() { Remove(); }
  LPrivateTempFolder(const LPrivateTempFolder&) = delete;
  LPrivateTempFolder& operator=(const LPrivateTempFolder&) = delete;

  bool IsReady() const { return !path.empty(); }
  const std::string& GetPath() const { return path; }
  void Remove();

 private:
  std::string path;
};
