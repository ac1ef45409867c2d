// Path arithmetic on fixed 260-byte path buffers. Both "/" and "\" count as separators wherever
// they stand. Every destination holds 260 bytes and receives at most 259 characters and a NUL;
// sources may be of any length and may be the destination itself. A null source reads as empty.
#pragma once

#include <cstdint>

constexpr uint64_t kPathSize = 260;
constexpr uint64_t kPathMaxLength = kPathSize - 1;

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// The path cut before its last separator; "/" for a path that begins with "/" when that
// separator is the first character or there is none, else empty. Returns the result's length.
uint64_t GetPathFolder(char* destination, const char* path);
// The path up to its first separator at index 2 or later ("/Users/a" gives "/Users", "C:\x" gives
// "C:", "\\srv\share" gives "\\srv"); the whole text when there is none.
uint64_t GetPathRoot(char* destination, const char* path);
// The text after the last separator.
uint64_t GetPathFileName(char* destination, const char* path);
// From the last "." of the file name to the end, the dot included; empty without a dot.
uint64_t GetPathExtension(char* destination, const char* path);
// The file name cut at its last "."; a leading dot does not cut (".profile" stays).
uint64_t GetPathFileTitle(char* destination, const char* path);

// The first 258 characters of the folder, "/" unless that is empty or already ends in a
// separator, then name and suffix. True when nothing had to be cut.
bool JoinPath(char* destination, const char* folder, const char* name, const char* suffix = "");

// JoinPath of the three; while that names an existing file (or a link, even one to nothing),
// the name becomes "<name>_<n>" for n = 0, 1, 2, ... False, with an empty destination, when a
// candidate does not fit in 259 characters: a cut path could name somebody else's file.
bool MakeUniquePath(char* destination, const char* folder, const char* name,
                    const char* suffix = "");

// The relative text resolved against a base folder: leading "./" are dropped and each "../"
// takes the last component off the base; a text that starts with a separator or whose first
// component holds ":" is taken as it stands. True when nothing had to be cut.
bool ResolveRelativePath(char* destination, const char* baseFolder, const char* relative,
                         const char* suffix = "");
