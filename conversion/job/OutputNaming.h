// Output names: the user's overwrite mode applied to a proposed output path, numbered names
// from the user's patterns, and the reservation of the chosen name on disk, all under one
// process-wide lock so that parallel workers never choose the same name.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "base/threads/LLockObject.h"

class ConversionOptions;

enum : int32_t {
  kOverwriteSkip = 0,
  kOverwriteReplace = 1,
  kOverwriteEnumerate = 2,
  kOverwriteChangeFileName = 3,
};

// The names one batch has claimed. Claimed names count as taken for the rest of the batch in
// every mode, so a later source with the same title neither overwrites an output of this batch
// nor writes to the same file at the same time.
struct QVOutputNameClaims {
  bool Contains(const std::string& path);
  void Add(const std::string& path);
  void Remove(const std::string& path);
  // True the first time a folder is named, for what is done once per folder and batch.
  bool FirstUseOf(const std::string& folder);

  LLockObject lock;
  std::unordered_set<std::string> paths;
  std::unordered_set<std::string> folders;
};

// How a resolved name was obtained, for undoing it when the conversion fails.
struct QVOutputReservation {
  bool createdPlaceholder = false;  // an empty file was made for the name; delete it on failure
};

// The process-wide lock of output naming (recursive; created on first use).
LLockObject& OutputNameLock();

// Applies the overwrite mode of options to path (in/out). Results: 9 no free name (path empty),
// 10 write to path, 11 path exists and will be replaced, 12 a new name was chosen, 13 path exists
// and the mode is Skip. A name to be written is reserved before the lock is released: an entry in
// claims when given, and in the renaming modes (Enumerate, ChangeFileName, or a numbered name
// chosen instead of the source) an empty placeholder (reservation->createdPlaceholder); Skip and
// Replace leave the disk alone. With claims, the first call for a folder removes the temporary
// files that killed runs left there (RemoveStaleTemporaryFiles). An unknown mode keeps the path
// with 10 and reserves nothing. The source file itself (sourcePath, when given: the same file under
// any name) is never replaced: it counts as taken, so Replace gives it a numbered name.
int32_t ResolveOutputFileName(std::string& path, const ConversionOptions& options,
                              QVOutputNameClaims* claims = nullptr,
                              QVOutputReservation* reservation = nullptr,
                              const std::string* sourcePath = nullptr);

// Whether ResolveOutputFileName would answer 13 for path now (Skip mode, the name taken), without
// claiming anything: for deciding before the work whose output would be skipped.
bool IsOutputSkipped(const std::string& path, const ConversionOptions& options,
                     QVOutputNameClaims* claims = nullptr, const std::string* sourcePath = nullptr);

// The first free candidate made from taken by the enumerate pattern ("EnumerateTEXT", default
// "%filename%-%number%") or the change-file-name pattern ("ChangeFilenameTEXT", default
// "converted%number%"), numbered 1..99999, with taken's extension. False and an empty out when
// none is free or a candidate is beyond the system's path limits. Claimed names are taken.
bool FindFreeNumberedName(std::string& out, const std::string& taken, bool enumerate,
                          QVOutputNameClaims* claims = nullptr);

// Removes what a failed conversion reserved: the claim and, when it was made for this
// conversion, the placeholder file (only while it is still empty).
void ReleaseOutputName(const std::string& path, const QVOutputReservation& reservation,
                       QVOutputNameClaims* claims);
