// A fresh home for one test, in one place for every fixture that needs its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace qvtest {

// HOME names a new scratch folder, and each of the XDG_*_HOME folders and XDG_RUNTIME_DIR a
// private folder in it named after its variable (<home>/XDG_CONFIG_HOME, ...): made at once, as a
// desktop session has them before a program starts, or with kLeftToTheProgram only named (but the
// runtime folder), for a test of the code that makes them. What the variables held before (the
// process's private home) comes back at the end. Libraries that read a folder once a process
// (GLib: the data folder, and so the Trash) keep the first one they saw.
class FreshHome {
 public:
  enum Folders { kMade, kLeftToTheProgram };
  explicit FreshHome(Folders folders = kMade);
  FreshHome(const FreshHome&) = delete;
  FreshHome& operator=(const FreshHome&) = delete;

  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string config() const { return file("XDG_CONFIG_HOME"); }
  std::string data() const { return file("XDG_DATA_HOME"); }
  std::string cache() const { return file("XDG_CACHE_HOME"); }
  std::string runtime() const { return file("XDG_RUNTIME_DIR"); }

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnvironment>> variables_;
};

}  // namespace qvtest
