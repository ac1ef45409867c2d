// What the file lists of the main window and of the combine dialog share with the conversion:
// free space on the output volume.
#pragma once

#include <cstdint>
#include <string>

// Free bytes for an unprivileged writer on the file system that holds folder itself (so a
// volume mounted anywhere below the root is measured, not the root's); "/" when folder is not
// an existing folder; 0 when the query fails, so a caller treats the volume as full.
uint64_t GetFreeDiskSpace(const std::string& folder);

// True when the free bytes of the file system holding path's folder (path itself when it is a
// folder) exceed 15 x required.
bool HasRoomForOutput(uint64_t required, const std::string& path);

// Whether a new file of `bytes` bytes (rounded up to 64 KiB) can be written into the folder,
// found by writing a probe file there (removed again): 0 it can, kFileStatusFolderNotWritable
// when the folder refuses new files (read-only, protected, no permission), kFileStatusNoDiskSpace
// when its disk is full, and kFileStatusSaveFailed for any other failure.
int32_t ProbeFolderWrite(const std::string& folder, size_t bytes);

// The query GetFreeDiskSpace uses; tests put a small volume in place. Null restores statvfs.
using QVFreeSpaceQuery = uint64_t (*)(const char* folder);
void SetFreeSpaceQuery(QVFreeSpaceQuery query);
