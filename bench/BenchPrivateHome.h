// A benchmark's own home under /tmp: its settings, caches and data folders, so that a run never
// reads or changes the user's.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

inline std::string MakeBenchHome(const char* name) {
  std::string pattern = std::string("/tmp/") + name + ".XXXXXX";
  const char* made = mkdtemp(pattern.data());
  const std::string root = made ? made : "/tmp";
  for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    const std::string path = root + "/" + folder;
    mkdir(path.c_str(), 0700);
    setenv(folder, path.c_str(), 1);
  }
  setenv("HOME", root.c_str(), 1);
  return root;
}
