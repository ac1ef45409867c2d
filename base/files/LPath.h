// Path arithmetic on texts of any length. Both "/" and "\" count as separators wherever they
// stand. Paths travel as std::string up to what the system accepts (PATH_MAX bytes with the NUL,
// NAME_MAX bytes per component); nothing here cuts a path short.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

// The longest path the system opens, without its NUL, and the longest single component.
constexpr uint64_t kPathMaxLength = PATH_MAX - 1;
constexpr uint64_t kPathComponentMaxLength = NAME_MAX;

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Whether the system can take the path as it stands: at most kPathMaxLength bytes and no
// component longer than kPathComponentMaxLength. Empty: true.
bool IsPathWithinLimits(std::string_view path);

// The path cut before its last separator; "/" for a path that begins with "/" when that
// separator is the first character or there is none, else empty.
std::string GetPathFolder(std::string_view path);
// The path up to its first separator at index 2 or later ("/Users/a" gives "/Users", "C:\x" gives
// "C:", "\\srv\share" gives "\\srv"); the whole text when there is none.
std::string GetPathRoot(std::string_view path);
// The text after the last separator.
std::string GetPathFileName(std::string_view path);
// From the last "." of the file name to the end, the dot included; empty without a dot.
std::string GetPathExtension(std::string_view path);
// The file name cut at its last "."; a leading dot does not cut (".profile" stays).
std::string GetPathFileTitle(std::string_view path);

// The folder, "/" unless that is empty or already ends in a separator, then name and suffix.
std::string JoinPath(std::string_view folder, std::string_view name, std::string_view suffix = {});

// JoinPath of the three; while that names an existing file (or a link, even one to nothing),
// the name becomes "<name>_<n>" for n = 0, 1, 2, ... False, with an empty destination, when a
// candidate is beyond the system's limits (IsPathWithinLimits): a shortened name could be
// somebody else's file.
bool MakeUniquePath(std::string& destination, std::string_view folder, std::string_view name,
                    std::string_view suffix = {});

// The relative text resolved against a base folder: leading "./" are dropped and each "../"
// takes the last component off the base; a text that starts with a separator or whose first
// component holds ":" is taken as it stands.
std::string ResolveRelativePath(std::string_view baseFolder, std::string_view relative,
                                std::string_view suffix = {});
