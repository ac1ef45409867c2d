// Enumerates the entries of one folder, optionally filtered by a wildcard pattern that is
// compared without case.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>

// True for ".", ".." and names that begin with "__MACOSX" (archive debris); false for null.
bool IsSkippedFolderEntry(const char* name);
// Whole-name match: "*" matches any run of bytes (none included), "?" exactly one byte, every
// other byte itself. Runs in time proportional to pattern x name, whatever the stars.
bool MatchWildcard(const char* pattern, const char* name);

class LFileFinder {
 public:
  LFileFinder() = default;
  // An empty finder followed by FindFirst (path).
  explicit LFileFinder(const char* path);
  virtual ~LFileFinder();
  LFileFinder(const LFileFinder&) = delete;
  LFileFinder& operator=(const LFileFinder&) = delete;

  // A path naming a regular file enumerates its folder with the file name as the pattern;
  // anything else is taken as a folder enumerated with "*". True when an entry was accepted.
  bool FindFirst(const char* path);
  bool FindFirstInFolder(const char* folderPath, const char* wildcard);
  // Moves to the next accepted entry; false at the end of the folder (the stream is closed).
  bool FindNext();
  // One entry, accepted or not; false at the end (or on an error), which closes the stream.
  bool ReadNextEntry();
  // Whether an entry is reported: skipped entries never are, others when the pattern matches.
  virtual bool Accept(const char* entryName);

  // The current entry: its name, whether it is a folder (links are not), its full path.
  const char* GetName() const { return name; }
  bool IsFolder() const;
  // JoinPath of folder and name.
  std::string GetPath() const;
  void Close();

  DIR* dir = nullptr;
  char name[256] = {};
  unsigned char type = DT_UNKNOWN;
  std::string folder;
  std::string pattern;
};

// Accepts every entry, "." and ".." included.
class LFileFinderAll : public LFileFinder {
 public:
  LFileFinderAll() = default;
  explicit LFileFinderAll(const char* path) { FindFirst(path); }
  bool Accept(const char*) override { return true; }
};
