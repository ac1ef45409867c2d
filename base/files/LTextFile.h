// Whole-file reading, text files with byte-order marks, and replacing a text file's contents.
#pragma once

#include <cstdint>

template <typename T>
class LStringLongTemplate;
template <>
class LStringLongTemplate<char>;

// The whole file as bytes, read under a shared lock (waiting up to 5 s). Files above
// 3,000,000,000 bytes fail. On failure the output is unchanged.
bool ReadFileToString(const char* path, LStringLongTemplate<char>& out);
// The whole file as UTF-8: UTF-16 with either byte-order mark is converted, a UTF-8 mark
// dropped, anything else taken as it is. On failure the output is unchanged.
bool ReadTextFile(const char* path, LStringLongTemplate<char>& out);

// Replaces the file's contents by the bytes, marked as UTF-8 text. The old contents stay until
// the new ones are complete on disk (written beside it and renamed over it) under an exclusive
// lock on the file (waiting up to 500 ms). False when the lock was not had in time or a write
// failed; the old file is then as it was.
bool WriteTextFileLocked(const char* path, const char* bytes, uint64_t length);
bool WriteTextFileLocked(const char* path, const LStringLongTemplate<char>& text);
