// The preferences domains: one XML property-list file per domain (a dictionary of texts) in the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config). Several processes share a
// domain safely: readers hold a shared lock, a change is a read-modify-write under an exclusive
// lock, and the file is replaced in one step (written beside it, synced, renamed over it). Each
// process keeps the parsed dictionary and reuses it while nobody changed the file, so a read
// always sees what another process wrote.
#pragma once

#include <cstdint>
#include <string>

#include "base/strings/LString.h"

class LPlistValue;

// The application's own domain.
extern const char kPreferencesDomain[];

// Domains are plain names: letters, digits, '.', '-' and '_', not beginning with '.'.
bool IsValidPreferencesDomain(const char* domain);
// The domain's file; false (out empty) for an invalid domain.
bool GetPreferencesFilePath(const char* domain, LStringLongTemplate<char>& out);

// Removes the replacements of settings files that processes killed while saving left in the
// settings folder (RemoveStaleTemporaryFiles); the program calls it as it starts. The count.
int RemoveStalePreferencesFiles();

using LPreferencesReader = void (*)(const LPlistValue& dictionary, void* context);
// Returns true when it changed the dictionary.
using LPreferencesWriter = bool (*)(LPlistValue& dictionary, void* context);

// Runs the reader on the domain's current dictionary (empty when there is no readable file).
// False only for an invalid domain.
bool ReadPreferences(const char* domain, LPreferencesReader reader, void* context);
// Runs the writer on the current dictionary under the domain's exclusive lock and, when it
// changed something, stores the result before the lock is let go. False when the domain is
// invalid or the change could not be stored (the file then stays as it was).
bool UpdatePreferences(const char* domain, LPreferencesWriter writer, void* context);

// While one lives, changes to the domain stay in this process's copy (which every read of the
// process sees) and are stored once, when the outermost batch of the domain ends: one file
// replacement for a whole record instead of one per key. No lock is held in between, so a batch
// may span a wait: at its end its changes (each key it set or removed) go onto the file as it is
// then, under the exclusive lock. Until then another process reads the file as it was, and a
// crash loses the batch's changes, never the file; a store that fails at the end is lost too.
class LPreferencesBatch {
 public:
  explicit LPreferencesBatch(const char* domain);
  ~LPreferencesBatch();
  LPreferencesBatch(const LPreferencesBatch&) = delete;
  LPreferencesBatch& operator=(const LPreferencesBatch&) = delete;

 private:
  std::string domain;  // empty for an invalid domain
};

// While one lives on a thread, that thread's reads of the domain look at the file once (the
// first read) and then read the copy as it was: a record read key by key costs one look instead
// of hundreds, and sees one state of the file. Changes this process makes meanwhile are read at
// once; another process's, after the outermost snapshot of the thread ends. Other threads read
// as usual. One domain a thread: a snapshot of another domain inside it changes nothing.
class LPreferencesSnapshot {
 public:
  explicit LPreferencesSnapshot(const char* domain);
  ~LPreferencesSnapshot();
  LPreferencesSnapshot(const LPreferencesSnapshot&) = delete;
  LPreferencesSnapshot& operator=(const LPreferencesSnapshot&) = delete;

 private:
  bool held = false;
};

// The same with any callable.
template <class F>
bool ReadPreferencesWith(const char* domain, F&& function) {
  return ReadPreferences(
      domain, [](const LPlistValue& d, void* c) { (*static_cast<F*>(c))(d); }, &function);
}
template <class F>
bool UpdatePreferencesWith(const char* domain, F&& function) {
  return UpdatePreferences(
      domain, [](LPlistValue& d, void* c) -> bool { return (*static_cast<F*>(c))(d); }, &function);
}
