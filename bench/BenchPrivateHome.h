// A benchmark's own home under /tmp: its settings, caches and data folders, so that a run never
// reads or changes the user's. The folder goes with all in it when the process that made it ends.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qvbench_home {

struct Made {
  pid_t owner = 0;
  std::vector<std::string> folders;
};
// Never destroyed: the removal at exit may run after the static objects are gone.
inline Made& MadeHomes() {
  static Made* made = new Made;
  return *made;
}
inline int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }
inline void RemoveMadeHomes() {
  Made& made = MadeHomes();
  // A child forked by the benchmark that ends with exit() runs this too: the homes are its parent's.
  if (getpid() != made.owner) return;
  for (const std::string& folder : made.folders) nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  made.folders.clear();
}

}  // namespace qvbench_home

inline std::string MakeBenchHome(const char* name) {
  std::string pattern = std::string("/tmp/") + name + ".XXXXXX";
  const char* made = mkdtemp(pattern.data());
  const std::string root = made ? made : "/tmp";
  if (made) {
    qvbench_home::Made& homes = qvbench_home::MadeHomes();
    if (homes.owner != getpid()) {
      homes.owner = getpid();
      atexit(qvbench_home::RemoveMadeHomes);
    }
    homes.folders.push_back(root);
  }
  for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    const std::string path = root + "/" + folder;
    mkdir(path.c_str(), 0700);
    setenv(folder, path.c_str(), 1);
  }
  setenv("HOME", root.c_str(), 1);
  return root;
}
